// The accessibility checker: the ten checks of a web page (checkpoint_keys.h gives their keys
// and order) over the host's object tree, and where their problems go.
//
// A check walks the page node's children depth first (pre-order, the tree's order, the page
// itself not visited), reads element members late-bound on the unwrapped node
// (SafeUnwrapSysNode) and reports each problem through AddProblem. Each member is read from what
// the element has: a value (tagName, alt, href, src, type, tabindex, outerHTML) is the element's
// property where it has one whose value is no object, else its attribute of that name (the
// engine's applet element has no "alt"; an SVG link's "href" is an object), and one it has
// neither of reads as the empty string; an image without getAttributeNode is judged by its
// outerHTML. Whether the element has a member is what the read answers, not the name's look-up:
// the host's element objects answer some names before they know (a read of a member the element
// lacks then answers DISP_E_MEMBERNOTFOUND). The checks of one run (RunAccessibilityChecks) walk
// the page once: the first keeps the elements with their tagName, the later ones go over that list
// (a link's href, which three checks read, is read once a run). A walk begins with the page's one
// read of what the checks judge of all its elements where the page node offers one
// (IpwElementsReader, its context object under that interface's key: the host's pages read them in
// one call, none while the page node's tree read still holds); each element the read met answers
// the checks' reads from it (IpwElementsRead::ElementOf) for the whole run, the others and any
// other read go to the element's own object. So a run on a page of any size costs at most that
// call and the title's, and judges the page as it was at the run's start. The name in a
// message is the element node's name in the object tree (Image("logo")), read from the node. Each check answers a
// status (an exception inside becomes its failure status, its own code or E_UNEXPECTED) and writes Passed first.
//
// TpwWebAccessibilityCheckpoints posts each problem to the host's test log by message kind
// (1 message, 2 warning, 3 error; other kinds and a disabled posting post nothing), with the
// details followed by two line breaks and the element's full name (the full name alone without
// details), priority 300. TpwWebAccessibilityCheckpoints2 collects instead: per problem the
// message, a blank, the full name and CR LF. Informational notes go nowhere in both.
//
// The link check requests each distinct address (exact case) once over libcurl
// (link_requests.h); the indicator shows "Loading ADDRESS" meanwhile and is restored on every
// path.
//
// A page that shows another document at the end of a check than the one its elements came from
// (it navigated meanwhile: during the link check's requests, say) fails the check with the
// problem kPageChangedText on the page: what was checked is not the page's content any more,
// and the rest was never seen. The page keeps its document object while it shows that document,
// so the comparison costs no round trip. The title is read through the page side
// (web::page_side::DocumentTitle): on the host's pages the page's document answers the title that
// came with its element nodes' last read of the document's change count while that read holds,
// and else reads it in one call that also confirms that count, so a run of the ten checks on an
// unchanged page costs no round trip (one when the count is due for confirmation).
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "checkpoints/common/checkpoint_keys.h"
#include "interfaces/ProbewrightHost.h"
#include "interfaces/ProbewrightInternal.h"
#include "platform/com/comptr.h"
#include "platform/rtl/strings.h"

namespace pw::checkpoints {

struct TLinkRequester;

inline constexpr const char16_t* kPageChangedText = u"The page changed during the check.";

// The document the page shows (its object is the same while the page shows that document); nil
// when the page has none.
ComPtr<IDispatch> PageDocument(IpwSysNode* page);

// The page's one read of what the checks judge of all its elements, where its node offers one
// (its context object under IpwElementsReader's key); nil where it offers none or the read failed
// (the elements then answer every read themselves).
ComPtr<IpwElementsRead> ReadElements(IpwSysNode* page);
// The element of a node below the page as a walk reads it: the one the read answers for it (its
// reads of the checks from the read), else the node's unwrapped element.
ComPtr<IDispatch> ReadElementOf(IpwElementsRead* read, IpwSysNode* node);

// One element of a walk: its node, the node's unwrapped element and the element's tagName.
struct TWalkedElement {
  ComPtr<IpwSysNode> node;
  ComPtr<IDispatch> element;
  WideString tag;
};
using TElementStep = std::function<void(IpwSysNode* node, IDispatch* element, const WideString& tag)>;

class TpwWebAccessibilityCheckpoints {
 public:
  TpwWebAccessibilityCheckpoints(IcvBaseManager* manager, bool posting, std::int32_t messageKind);
  virtual ~TpwWebAccessibilityCheckpoints();
  TpwWebAccessibilityCheckpoints(const TpwWebAccessibilityCheckpoints&) = delete;
  TpwWebAccessibilityCheckpoints& operator=(const TpwWebAccessibilityCheckpoints&) = delete;

  virtual void AddProblem(IUnknown* element, WideStringView message, WideStringView details, bool informational);

  HRESULT CheckAltAttributes(IpwSysNode* page, VARIANT_BOOL* passed);
  HRESULT CheckMailToLinks(IpwSysNode* page, VARIANT_BOOL* passed);
  HRESULT CheckImageSizes(IpwSysNode* page, VARIANT_BOOL* passed);
  HRESULT CheckTitle(IpwSysNode* page, VARIANT_BOOL* passed);
  HRESULT CheckTabIndexes(IpwSysNode* page, VARIANT_BOOL* passed);
  HRESULT CheckLinks(IpwSysNode* page, VARIANT_BOOL* passed);
  HRESULT CheckActiveXObjects(IpwSysNode* page, VARIANT_BOOL* passed);
  HRESULT CheckApplets(IpwSysNode* page, VARIANT_BOOL* passed);
  HRESULT CheckMultimediaLinks(IpwSysNode* page, VARIANT_BOOL* passed);
  HRESULT CheckServerSideImages(IpwSysNode* page, VARIANT_BOOL* passed);
  // The check of an index of kAccessibilityChecks.
  HRESULT RunCheck(std::size_t index, IpwSysNode* page, VARIANT_BOOL* passed);

  // The link requests (tests put a stand-in; the default is libcurl's).
  void SetLinkRequester(std::shared_ptr<TLinkRequester> requester) { links_ = std::move(requester); }
  // When the run's stop ended a link request, the link check answers E_ABORT, posts nothing about
  // that link (nor the ones after it) and this says so: "The link check was stopped: the "URL" URL
  // was not checked."; empty otherwise.
  const WideString& StopText() const { return stopText_; }
  IcvBaseManager* Manager() const { return manager_.Get(); }

  // While it lives, the checks of `page` walk its elements once: the first walk keeps them (with
  // each element's tagName) and the later checks go over that list.
  class TRunScope {
   public:
    TRunScope(TpwWebAccessibilityCheckpoints& checker, IpwSysNode* page) : checker_(checker) {
      checker_.run_ = std::make_unique<TRun>();
      checker_.run_->page = page;
    }
    ~TRunScope() { checker_.run_.reset(); }
    TRunScope(const TRunScope&) = delete;
    TRunScope& operator=(const TRunScope&) = delete;

   private:
    TpwWebAccessibilityCheckpoints& checker_;
  };

 protected:
  // The element's full name for log texts.
  WideString FullName(IUnknown* element) const;

  ComPtr<IcvBaseManager> manager_;
  bool posting_;
  std::int32_t messageKind_;
  std::shared_ptr<TLinkRequester> links_;
  WideString stopText_;

 private:
  struct TRun {
    ComPtr<IpwSysNode> page;
    ComPtr<IDispatch> document;  // the page's when its elements were walked
    bool walked = false;
    std::vector<TWalkedElement> elements;
    std::unordered_map<IDispatch*, WideString> hrefs;  // of the walked elements, read once a run
  };
  // The page's elements, depth first (pre-order, the page itself not visited), with their tags.
  void ForEachElement(IpwSysNode* page, const TElementStep& step);
  // The element's href (the mail, link and multimedia checks read it): read once a run for the
  // run's walked elements.
  WideString Href(IpwSysNode* page, IDispatch* element);
  // A check's body (CheckBody's), failed with kPageChangedText when the page's document changed
  // under it.
  template <class F>
  HRESULT CheckPage(IpwSysNode* page, VARIANT_BOOL* passed, F&& body);
  std::unique_ptr<TRun> run_;
};

class TpwWebAccessibilityCheckpoints2 final : public TpwWebAccessibilityCheckpoints {
 public:
  explicit TpwWebAccessibilityCheckpoints2(IcvBaseManager* manager)
      : TpwWebAccessibilityCheckpoints(manager, true, 1) {}
  void AddProblem(IUnknown* element, WideStringView message, WideStringView details, bool informational) override;
  const WideString& CollectedText() const { return text_; }

 private:
  WideString text_;
};

// Runs the selected checks in their order on the page; every selected check runs, and the
// answer is whether all passed. A check's failure status raises at once (EOleSysError).
bool RunAccessibilityChecks(TpwWebAccessibilityCheckpoints& checker, const std::function<bool(const GUID&)>& selected,
                            IpwSysNode* page);

// The extension of an address as the multimedia check takes it: the text after its last "."
// that no "\" or ":" follows, lower-cased, without the dot; empty when none.
WideString LinkExtension(WideStringView href);

}  // namespace pw::checkpoints
