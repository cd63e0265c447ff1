/*
 * Runs a table of accessibility checks over the elements of a web page and reports what fails.
 * RunAccessibilityChecks goes through the table in order, and RunCheck calls the row's method,
 * which wraps its rule in CheckPage. In a run, the first check that needs elements walks the page
 * and records them; later checks replay that record and share a cache of link addresses. CheckPage
 * compares the page's document after each check, since a page that has moved on makes the record
 * stale. Problems go through AddProblem, to the test log or, in the second class, into a text.
 */
#include "checkpoints/accessibility_checker.h"

#include <array>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "checkpoints/link_requests.h"
#include "checkpoints/common/run_page.h"
#include "core/automation/dispatch_helpers.h"
#include "core/automation/rect.h"
#include "core/host/host_services.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "openapps/extensions/node_utils.h"
#include "platform/automation/bstr.h"
#include "platform/automation/variant.h"
#include "platform/com/guid.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "web/page/page_side.h"

namespace pw::checkpoints {

namespace {

// A value as text: empty for Empty, Null and values without a text form.
WideString TextOf(const OleVariant& v) {
  if (v.IsEmpty() || v.IsNull()) return {};
  // A value that cannot be converted must not end the check, so the exception becomes an empty
  // text, which the checks treat as a missing value.
  try {
    return v.AsString();
  } catch (...) {
    return {};
  }
}

// What the element answers for its member `name` (called with the argument where one is given,
// else read), nullopt where the element has no such member: its look-up fails, or the call says
// so (DISP_E_MEMBERNOTFOUND, DISP_E_UNKNOWNNAME): an element object may answer a name's look-up
// before it knows whether the element has the member, as the host's element objects do. Any
// other failure answers Empty (what the check then reads counts as missing).
std::optional<OleVariant> Member(IDispatch* element, const char16_t* name, const OleVariant* argument = nullptr) {
  DISPID id = DISPID_UNKNOWN;
  const char16_t* names[1] = {name};
  if (!element || element->GetIDsOfNames(GUID_NULL, names, 1, 0, &id) != S_OK) return std::nullopt;
  OleVariant given = argument ? *argument : OleVariant();
  // At most one positional argument and no named ones. It points into the local copy `given`,
  // since DISPPARAMS wants a pointer to non-const data; the copy lives until Invoke has returned.
  DISPPARAMS params{argument ? given.Ptr() : nullptr, nullptr, argument ? 1u : 0u, 0};
  OleVariant value;
  // Both flags are passed, so one path serves methods (getAttribute) and properties (tagName), and
  // the caller need not say which it means.
  const HRESULT hr =
      element->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, value.Put(), nullptr, nullptr);
  // The two answers lead to different places in ElementValue: nullopt makes it try the attribute,
  // while Empty is taken as the property's value and ends the search.
  if (hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_UNKNOWNNAME) return std::nullopt;
  if (Failed(hr)) return OleVariant();
  return value;
}

// A member a check reads as a value (tagName, alt, href, src, type, tabindex, outerHTML): the
// element's property where it has one whose value is no object; else (the engine's applet has
// no "alt"; an SVG link's "href" is an object) its attribute of that name, Null where it has
// none.
OleVariant ElementValue(IDispatch* element, const char16_t* name) {
  if (auto property = Member(element, name)) {
    const VARTYPE type = property->Get().vt;
    if (type != VT_DISPATCH && type != VT_UNKNOWN) return std::move(*property);
  }
  const OleVariant attribute(name);
  auto value = Member(element, u"getAttribute", &attribute);
  // An element without getAttribute, or no element at all, ends here as Empty. So a null element
  // is allowed in Prop and gives an empty text.
  return value ? std::move(*value) : OleVariant();
}

// The text of such a member (TextOf).
WideString Prop(IDispatch* element, const char16_t* name) { return TextOf(ElementValue(element, name)); }

// Whether a value's text (TextOf) is not empty; a text is not copied to be looked at.
bool HasText(const OleVariant& v) {
  if (v.Get().vt == VT_BSTR) return !BstrView(v.Get().bstrVal).empty();
  return !TextOf(v).empty();
}

// Whether a tab index is a whole number above 0 written in decimal digits alone; a number read
// as such is one above 0 (its text is its decimal form).
bool ValidTabIndex(const OleVariant& value) {
  // A number is compared directly, without a detour through text: 3 is valid, 0 and -1 are not.
  if (value.Get().vt == VT_I4) return value.Get().lVal > 0;
  const WideString text = TextOf(value);
  try {
    std::size_t used = 0;
    const long number = std::stol(WideToUtf8(text), &used, 10);
    // `used` is how many characters stol took: "12" gives 2 of 2 and passes, "5px" gives 1 of 3
    // and fails. A text without a number, or a number too large for long, makes stol throw and
    // ends as false.
    return used == text.size() && number > 0;
  } catch (...) {
    return false;
  }
}

// Compares file extensions in CheckMultimediaLinks as well as tags. The empty tag of a node
// without a tagName matches none of the names passed here, so such a node is skipped by the checks
// that look at tags.
bool TagIs(const WideString& tag, std::initializer_list<WideStringView> names) {
  // Texts of different lengths never match ignoring case (one character for one).
  for (WideStringView n : names)
    if (tag.size() == n.size() && SameTextIgnoringCase(tag, n)) return true;
  return false;
}

// The node's name in the object tree (Image("logo")); the late-bound "Name" when the node tells
// none.
WideString NodeNameOf(IUnknown* node, IDispatch* element) {
  if (auto named = QueryAs<IpwSysNodeNameText>(node)) {
    BString name;
    if (Succeeded(named->GetNameText(name.Put())) && !name.View().empty()) return WideString(name.View());
  }
  // Also reached when the node has the name interface but its call fails or gives an empty name.
  const auto name = Member(element, u"Name");
  return name ? TextOf(*name) : WideString();
}

// Puts one value in the place of %s: the pattern "%s is an APPLET element." with the value Chart
// gives "Chart is an APPLET element."
WideString Fill(WideStringView pattern, WideStringView value) { return WideFormat(pattern, {value}); }

// Depth first, pre-order, the page itself not visited; each element's tagName read once. An
// element the read met answers the checks' reads from it.
void WalkLive(IpwSysNode* node, std::vector<TWalkedElement>* list, const TElementStep& step, IpwElementsRead* read) {
  TpwSysNodeChildren children;
  GetSysNodeChildren(node, false, children);
  for (const auto& child : children) {
    if (!child) continue;
    TWalkedElement walked{child, ReadElementOf(read, child.Get()), {}};
    walked.tag = Prop(walked.element.Get(), u"tagName");
    // Must come before the push_back, which moves `walked` away and leaves its node, element and
    // tag unusable. An exception from the step ends the whole walk.
    if (step) step(walked.node.Get(), walked.element.Get(), walked.tag);
    if (list) list->push_back(std::move(walked));
    // Goes down from `child`, not from walked.node, which may have been moved into the list. The
    // recursion is as deep as the page's elements are nested.
    WalkLive(child.Get(), list, step, read);
  }
}

// Turns the outcome of a check into COM terms: a check that ran gives S_OK whether it passed or
// not, and an exception becomes a failure code. The value in `passed` is a verdict only when the
// result is S_OK, so callers look at the result first.
template <class F>
HRESULT CheckBody(VARIANT_BOOL* passed, F&& body) {
  if (!passed) return E_POINTER;
  try {
    *passed = VARIANT_TRUE;
    bool ok = true;
    body(ok);
    *passed = ok ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  } catch (const EOleSysError& e) {
    // An exception must not be reported as success, so one that carries a success code becomes
    // E_UNEXPECTED. The E_ABORT of a stopped link check goes through unchanged, and
    // RunAccessibilityChecks waits for it.
    return Failed(e.ErrorCode()) ? e.ErrorCode() : E_UNEXPECTED;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// Null when the host offers no object provider or its indicator lacks the internal interface; the
// caller then works without showing its progress. A failing GetIndicator call raises instead.
ComPtr<IpwIndicatorInternal> Indicator(IcvBaseManager* manager) {
  auto objects = GetHostService<IpwHostObjectProvider>(manager, services::kHostObjects);
  if (!objects) return nullptr;
  ComPtr<IUnknown> indicator;
  SafeCallCheck(objects->GetIndicator(indicator.Put()));
  return QueryAs<IpwIndicatorInternal>(indicator.Get());
}

// "PW" and the text of the host's instance key, the name under which CheckLinks creates its own
// requester.
std::string AgentName(IcvBaseManager* manager) {
  GUID key{};
  ComPtr<IpwHostInformation> information;
  if (manager) SafeCallCheck(manager->GetInformation(information.Put()));
  if (information) SafeCallCheck(information->GetInstanceKey(&key));
  return "PW" + GuidToString(key);
}

}  // namespace

// The bulk read is optional: a missing interface or a failed call gives null, not an exception,
// and ReadElementOf then answers with each node's own element.
ComPtr<IpwElementsRead> ReadElements(IpwSysNode* page) {
  auto ex = QueryAs<IpwSysNodeEx>(page);
  ComPtr<IUnknown> object;
  if (!ex || Failed(ex->GetContextObject(IpwElementsReader::iid, object.Put())) || !object) return nullptr;
  auto reader = QueryAs<IpwElementsReader>(object.Get());
  ComPtr<IpwElementsRead> read;
  if (!reader || Failed(reader->ReadElements(read.Put()))) return nullptr;
  return read;
}

// Prefers the element held by the read and falls back to the node's own one, so a node the read
// does not know is still checked. The result is null when the node cannot be unwrapped.
ComPtr<IDispatch> ReadElementOf(IpwElementsRead* read, IpwSysNode* node) {
  ComPtr<IDispatch> element = SafeUnwrapSysNode(node);
  if (read && element) {
    ComPtr<IDispatch> held;
    if (Succeeded(read->ElementOf(node, element.Get(), held.Put())) && held) return held;
  }
  return element;
}

// The lower-case text after the last dot: "files/clip.AVI" gives "avi". A dot in a folder name
// gives a harmless remainder: "v1.2/page" gives "2/page", which matches no known extension.
WideString LinkExtension(WideStringView href) {
  const std::size_t dot = href.rfind(u'.');
  if (dot == WideStringView::npos) return {};
  WideStringView rest = href.substr(dot + 1);
  // A backslash or a colon after the last dot means that the dot does not begin an extension:
  // "a.b\c" gives an empty text.
  if (rest.find(u'\\') != WideStringView::npos || rest.find(u':') != WideStringView::npos) return {};
  return WideLowerCase(rest);
}

TpwWebAccessibilityCheckpoints::TpwWebAccessibilityCheckpoints(IcvBaseManager* manager, bool posting,
                                                               std::int32_t messageKind)
    : manager_(manager), posting_(posting), messageKind_(messageKind) {}

TpwWebAccessibilityCheckpoints::~TpwWebAccessibilityCheckpoints() = default;

// Tries the object's Application.Document first, then its contentDocument, and gives null when
// neither answers. It asks the page anew at each call, which CheckPage needs to notice that the
// document was replaced.
ComPtr<IDispatch> PageDocument(IpwSysNode* page) {
  auto object = SafeUnwrapSysNode(page);
  if (!object) return nullptr;
  ComPtr<IDispatch> document;
  if (auto application = VarToDispatch(DispGetProperty(object.Get(), u"Application", {}).Get()))
    document = VarToDispatch(DispGetProperty(application.Get(), u"Document", {}).Get());
  if (!document) document = VarToDispatch(DispGetProperty(object.Get(), u"contentDocument", {}).Get());
  return document;
}

template <class F>
HRESULT TpwWebAccessibilityCheckpoints::CheckPage(IpwSysNode* page, VARIANT_BOOL* passed, F&& body) {
  // The document the check's elements come from: the run's walk's, or the page's now.
  const bool inRun = run_ && run_->page.Get() == page;
  // Until the elements are recorded, each check starts from the page's present document. Once they
  // are, the document stays the one they came from, so a page change between two checks is found
  // as well as one during a check.
  if (inRun && !run_->walked) run_->document = PageDocument(page);
  const ComPtr<IDispatch> document = inRun ? run_->document : PageDocument(page);
  return CheckBody(passed, [&](bool& ok) {
    body(ok);
    // Comes after the body, so a check fails when the document was replaced under it, even if no
    // element gave a problem. Documents are compared by identity. With no document at the start
    // there is nothing to compare, and the body's verdict stands.
    if (document && PageDocument(page).Get() != document.Get()) {
      AddProblem(page, kPageChangedText, {}, false);
      ok = false;
    }
  });
}

void TpwWebAccessibilityCheckpoints::ForEachElement(IpwSysNode* page, const TElementStep& step) {
  // Outside a run, or for another page than the run's, the elements are read live and nothing is
  // kept.
  if (!run_ || run_->page.Get() != page) {
    // The temporary returned by ReadElements lives until the end of this statement, so the raw
    // pointer stays valid for the whole walk.
    WalkLive(page, nullptr, step, ReadElements(page).Get());
    return;
  }
  if (!run_->walked) {
    WalkLive(page, &run_->elements, step, ReadElements(page).Get());
    // Set only after a complete walk: if a step throws, the flag stays false and a partial list is
    // not replayed as if it were the page.
    run_->walked = true;
    return;
  }
  // The nodes, their order and their tags come from the record; other members are read from the
  // element again by the step.
  for (const auto& e : run_->elements) step(e.node.Get(), e.element.Get(), e.tag);
}

WideString TpwWebAccessibilityCheckpoints::Href(IpwSysNode* page, IDispatch* element) {
  // Until the walk has ended the address is read directly. Afterwards the run's list holds the
  // elements, so a pointer used as key cannot come to mean another object. The mailto, link and
  // multimedia checks then share one read of each address.
  if (!run_ || run_->page.Get() != page || !run_->walked) return Prop(element, u"href");
  auto at = run_->hrefs.find(element);
  if (at == run_->hrefs.end()) at = run_->hrefs.emplace(element, Prop(element, u"href")).first;
  return at->second;
}

WideString TpwWebAccessibilityCheckpoints::FullName(IUnknown* element) const {
  WideString name;
  GetObjectFullName(manager_.Get(), element, name);
  return name;
}

void TpwWebAccessibilityCheckpoints::AddProblem(IUnknown* element, WideStringView message, WideStringView details,
                                                bool informational) {
  if (!posting_) return;
  auto log = GetTestLog(manager_.Get());
  if (!log) return;
  const WideString name = FullName(element);
  // The details come first, then a blank line, then the element's full name; without details the
  // text is the name alone.
  const WideString text = details.empty() ? name : WideString(details) + u"\r\n\r\n" + name;
  if (informational) return;
  BString m(message), d(text);
  // The kind given to the constructor picks the log call: 1 a message, 2 a warning, 3 an error.
  // With another value nothing is posted, though the check's verdict stays the same.
  switch (messageKind_) {
    case 1: SafeCallCheck(log->Message(m.Get(), d.Get(), kCheckpointLogPriority)); break;
    case 2: SafeCallCheck(log->Warning(m.Get(), d.Get(), kCheckpointLogPriority)); break;
    case 3: SafeCallCheck(log->Error(m.Get(), d.Get(), kCheckpointLogPriority)); break;
    default: break;
  }
}

// Collects one line per problem: the message, a space, the element's full name and a line end. The
// details are not used, and posting_ and the message kind play no part.
void TpwWebAccessibilityCheckpoints2::AddProblem(IUnknown* element, WideStringView message, WideStringView,
                                                 bool informational) {
  if (informational) return;
  text_ += WideString(message) + u" " + FullName(element) + u"\r\n";
}

HRESULT TpwWebAccessibilityCheckpoints::CheckAltAttributes(IpwSysNode* page, VARIANT_BOOL* passed) {
  return CheckPage(page, passed, [&](bool& ok) {
    ForEachElement(page, [&](IpwSysNode* node, IDispatch* element, const WideString& tag) {
      if (!TagIs(tag, {u"applet", u"area", u"img", u"input"})) return;
      // An empty alt is treated like a missing one: an img with alt="" is reported.
      if (HasText(ElementValue(element, u"alt"))) return;
      AddProblem(node,
                 Fill(u"The ALT attribute of the %s element is not properly specified.", NodeNameOf(node, element)), {},
                 false);
      ok = false;
    });
  });
}

HRESULT TpwWebAccessibilityCheckpoints::CheckMailToLinks(IpwSysNode* page, VARIANT_BOOL* passed) {
  return CheckPage(page, passed, [&](bool& ok) {
    // Starts as failed, since this check looks for one good link where the others look for bad
    // elements. A page without links therefore fails.
    ok = false;
    ForEachElement(page, [&](IpwSysNode*, IDispatch* element, const WideString& tag) {
      if (!TagIs(tag, {u"a"})) return;
      const WideString href = WideLowerCase(Href(page, element));
      // The address was made lower case above, so "MAILTO:" counts too. The walk goes on after a
      // match: in a run it may be the one that records the elements for later checks, so it has to
      // be complete.
      if (href.starts_with(u"mailto:")) ok = true;
    });
    if (!ok) AddProblem(page, u"The page contains no 'mailto' links.", {}, false);
  });
}

HRESULT TpwWebAccessibilityCheckpoints::CheckImageSizes(IpwSysNode* page, VARIANT_BOOL* passed) {
  return CheckPage(page, passed, [&](bool& ok) {
    ForEachElement(page, [&](IpwSysNode* node, IDispatch* element, const WideString& tag) {
      if (!TagIs(tag, {u"img"})) return;
      // The sizes' attribute nodes: an absent attribute answers Null (or nil): not specified. An
      // element without attribute nodes: its outerHTML names both.
      bool specified = false;
      const OleVariant width(u"width"), height(u"height");
      // The member is missing only when the element has no getAttributeNode at all; that alone
      // leads to the text search below. An absent attribute stays in this branch and fails because
      // its node is null.
      if (const auto w = Member(element, u"getAttributeNode", &width)) {
        const auto h = Member(element, u"getAttributeNode", &height);
        auto wn = VarToDispatch(w->Get()), hn = h ? VarToDispatch(h->Get()) : nullptr;
        specified = wn && hn && DispGetProperty(wn.Get(), u"specified", OleVariant(false)).AsBool() &&
                    DispGetProperty(hn.Get(), u"specified", OleVariant(false)).AsBool();
      } else {
        const WideString html = WideLowerCase(Prop(element, u"outerHTML"));
        // A plain search for both words anywhere in the element's own markup, so sizes given in a
        // style attribute are enough in this branch.
        specified = html.find(u"width") != WideString::npos && html.find(u"height") != WideString::npos;
      }
      if (specified) return;
      AddProblem(node,
                 Fill(u"The WIDTH and HEIGHT attributes of the %s image are not properly specified.",
                      NodeNameOf(node, element)),
                 {}, false);
      ok = false;
    });
  });
}

HRESULT TpwWebAccessibilityCheckpoints::CheckTitle(IpwSysNode* page, VARIANT_BOOL* passed) {
  return CheckPage(page, passed, [&](bool& ok) {
    const ComPtr<IDispatch> document = PageDocument(page);
    WideString title;
    if (document) {
      VARIANT null{};
      null.vt = VT_NULL;
      title = TextOf(web::page_side::DocumentTitle(document.Get(), OleVariant(null)));
    }
    // A missing document, a missing title and an empty one all fail alike. No elements are
    // visited, so this check alone never causes a walk of the page.
    ok = !title.empty();
    if (!ok) AddProblem(page, u"The page does not contain the TITLE element.", {}, false);
  });
}

HRESULT TpwWebAccessibilityCheckpoints::CheckTabIndexes(IpwSysNode* page, VARIANT_BOOL* passed) {
  return CheckPage(page, passed, [&](bool& ok) {
    ForEachElement(page, [&](IpwSysNode* node, IDispatch* element, const WideString& tag) {
      // Hidden inputs are left out because they cannot take the focus. The order of the conditions
      // means that "type" is read for input elements only.
      const bool looked = (TagIs(tag, {u"input"}) && !SameTextIgnoringCase(Prop(element, u"type"), u"hidden")) ||
                          TagIs(tag, {u"a", u"area", u"button", u"object", u"select", u"textarea"});
      if (!looked) return;
      if (ValidTabIndex(ElementValue(element, u"tabindex"))) return;
      AddProblem(
          node, Fill(u"The TABINDEX attribute of the %s element is not properly specified.", NodeNameOf(node, element)),
          {}, false);
      ok = false;
    });
  });
}

HRESULT TpwWebAccessibilityCheckpoints::CheckLinks(IpwSysNode* page, VARIANT_BOOL* passed) {
  // A text left by an earlier call must not remain: RunAccessibilityChecks recognizes a stop by
  // E_ABORT together with a stop text that is not empty.
  stopText_.clear();
  return CheckPage(page, passed, [&](bool& ok) {
    // Addresses already dealt with in this call. A repeated address is requested and reported
    // once, for the first element that has it.
    std::unordered_set<WideString> requested;
    // Links to the same address (a page's menus repeat theirs) are classified once.
    std::unordered_map<WideString, TLink> classified;
    // A requester already set in links_ is used as it is; otherwise one is created for this call
    // only.
    std::shared_ptr<TLinkRequester> links = links_;
    if (!links) {
      // A local copy, so the lambda holds its own reference to the manager and does not depend on
      // this object.
      ComPtr<IcvBaseManager> manager = manager_;
      links = std::make_shared<CurlLinkRequester>(AgentName(manager_.Get()),
                                                  [manager] { return RunStopRequested(manager.Get()); });
    }
    ForEachElement(page, [&](IpwSysNode* node, IDispatch* element, const WideString& tag) {
      if (!TagIs(tag, {u"a"})) return;
      const WideString href = Href(page, element);
      auto known = classified.find(href);
      if (known == classified.end()) known = classified.emplace(href, ClassifyLink(href)).first;
      const TLink& link = known->second;
      if (link.kind == TLinkKind::Skipped) return;
      // Comes before the test for repeated addresses, so AddProblem is called for every element
      // with an omitted link, not just the first.
      if (link.kind == TLinkKind::Omitted) {
        AddProblem(node, Fill(u"The \"%s\" URL is omitted.", link.address), u"The element contains an active link.",
                   true);
        return;
      }
      if (!requested.insert(link.address).second) return;
      if (link.kind == TLinkKind::Invalid) {
        AddProblem(node, Fill(u"The \"%s\" URL is invalid.", link.address), {}, false);
        return;
      }
      auto indicator = Indicator(manager_.Get());
      if (indicator) SafeCallCheck(indicator->PushText(BString(Fill(u"Loading %s", link.address)).Get()));
      // Takes the progress text back on each return below and also when a stop throws. It is set
      // up after PushText, so a failed push is not undone. The result of RestoreText is ignored
      // because a destructor must not throw.
      struct Restore {
        IpwIndicatorInternal* indicator;
        ~Restore() {
          if (indicator) indicator->RestoreText();
        }
      } restore{indicator.Get()};
      if (link.kind == TLinkKind::Unsupported) {
        AddProblem(node, Fill(u"The \"%s\" URL is omitted.", link.address),
                   u"The element contains a link of an unsupported protocol.", true);
        return;
      }
      if (link.kind == TLinkKind::File) {
        std::error_code ec;
        // The form with an error code does not throw: a path that is missing or cannot be read
        // counts as no regular file. A folder is not accessible in this sense either.
        if (std::filesystem::is_regular_file(link.path, ec)) return;
        AddProblem(node, Fill(u"The \"%s\" URL is not accessible.", link.address), {}, false);
        ok = false;
        return;
      }
      const std::int32_t status = links->Request(link.url);
      if (status == kLinkRequestStopped) {
        // Stopped: no verdict on a link that was not checked to the end.
        stopText_ = Fill(u"The link check was stopped: the \"%s\" URL was not checked.", link.address);
        // Ends the walk and leaves through CheckBody as E_ABORT; the text stays in stopText_
        // because a result code cannot carry it.
        throw EOleSysError(stopText_, E_ABORT);
      }
      // 200 and 304 pass. 404 fails and is reported with its code, while 0 fails without one, as
      // there is no status to show.
      if (status > 0 && status < 400) return;
      ok = false;
      if (status != 0)
        AddProblem(node,
                   WideFormat(u"The \"%s\" URL is not accessible. Error code: %s.", {link.address, IntToWide(status)}),
                   {}, false);
      else AddProblem(node, Fill(u"The \"%s\" URL is not accessible.", link.address), {}, false);
    });
  });
}

HRESULT TpwWebAccessibilityCheckpoints::CheckActiveXObjects(IpwSysNode* page, VARIANT_BOOL* passed) {
  return CheckPage(page, passed, [&](bool& ok) {
    ForEachElement(page, [&](IpwSysNode* node, IDispatch* element, const WideString& tag) {
      // Judged by the tag alone: each object or embed element fails the check, whatever it
      // contains.
      if (!TagIs(tag, {u"object", u"embed"})) return;
      AddProblem(node, Fill(u"%s is an ActiveX object.", NodeNameOf(node, element)), {}, false);
      ok = false;
    });
  });
}

HRESULT TpwWebAccessibilityCheckpoints::CheckApplets(IpwSysNode* page, VARIANT_BOOL* passed) {
  return CheckPage(page, passed, [&](bool& ok) {
    ForEachElement(page, [&](IpwSysNode* node, IDispatch* element, const WideString& tag) {
      if (!TagIs(tag, {u"applet"})) return;
      AddProblem(node, Fill(u"%s is an APPLET element.", NodeNameOf(node, element)), {}, false);
      ok = false;
    });
  });
}

HRESULT TpwWebAccessibilityCheckpoints::CheckMultimediaLinks(IpwSysNode* page, VARIANT_BOOL* passed) {
  return CheckPage(page, passed, [&](bool& ok) {
    ForEachElement(page, [&](IpwSysNode* node, IDispatch* element, const WideString& tag) {
      if (!TagIs(tag, {u"a"})) return;
      const WideString href = Href(page, element);
      // "files/Intro.MP3" gives "mp3", which is in the list, so the link is reported with its full
      // address as the details. A link without an extension gives an empty text and is passed
      // over.
      const WideString extension = LinkExtension(href);
      if (!TagIs(extension, {u"avi", u"swf", u"mp3", u"wav", u"asf", u"ogg"})) return;
      AddProblem(node, Fill(u"%s is a multimedia link.", NodeNameOf(node, element)), href, false);
      ok = false;
    });
  });
}

HRESULT TpwWebAccessibilityCheckpoints::CheckServerSideImages(IpwSysNode* page, VARIANT_BOOL* passed) {
  return CheckPage(page, passed, [&](bool& ok) {
    ForEachElement(page, [&](IpwSysNode* node, IDispatch* element, const WideString& tag) {
      if (!TagIs(tag, {u"img"})) return;
      const WideString src = Prop(element, u"src");
      // A question mark in the address is the sign looked for: "chart?id=3" is reported,
      // "chart.png" is not.
      if (src.find(u'?') == WideString::npos) return;
      AddProblem(node, Fill(u"%s is a server-side image.", NodeNameOf(node, element)), src, false);
      ok = false;
    });
  });
}

namespace {
using AccessibilityChecker = TpwWebAccessibilityCheckpoints;
}  // namespace

// The order of the rows is the order in which checks run and in which the editor form places its
// boxes, so moving a row moves both. Items record their checks by the key, so a changed key would
// no longer match an item's existing tasks. constinit has the table built at compile time, so code
// that runs during static initialization can already use it.
constinit const std::array<TAccessibilityCheck, kAccessibilityCheckCount> kAccessibilityChecks = {{
    {MakeGuid("{9436FEE6-DAF4-48C8-B220-642EEBF0982E}"), u"Check \"&alt\" attribute", u"alt",
     &AccessibilityChecker::CheckAltAttributes, u"cbAltProperty", u"Check \"&alt\" attribute", 241},
    {MakeGuid("{B4B5D6E3-5D2A-4489-B67A-4061605338FA}"), u"Check \"&mailto:\"", u"mailto",
     &AccessibilityChecker::CheckMailToLinks, u"cbMailTo", u"Check \"&mailto:\"", 241},
    {MakeGuid("{A430DFE7-B408-4F28-AD42-81CA317858D1}"), u"Check &image sizes", u"sizes",
     &AccessibilityChecker::CheckImageSizes, u"cbImageSize", u"Check &image sizes ", 241},
    {MakeGuid("{87965F68-DB69-4B58-A59A-940E0F6BF5F4}"), u"Check \"title\" ta&g", u"title",
     &AccessibilityChecker::CheckTitle, u"cbTitle", u"Check \"title\" ta&g", 241},
    {MakeGuid("{52B5B32D-A324-4D46-B291-2A99FF5E7178}"), u"Check &tab indexes", u"tabindex",
     &AccessibilityChecker::CheckTabIndexes, u"cbTabIndexes", u"Check ta&b indexes", 241},
    {MakeGuid("{5551917F-7AC0-4F27-BEAE-A136C4773E3F}"), u"Check &link accessibility", u"links",
     &AccessibilityChecker::CheckLinks, u"cbLinkAcc", u"Check &link accessibility", 161},
    {MakeGuid("{0307BBBC-3BD1-4EE6-B244-C9331E1C0F54}"), u"Check Active&X objects", u"activex",
     &AccessibilityChecker::CheckActiveXObjects, u"cbActiveX", u"Check Active&X objects", 145},
    {MakeGuid("{407D4337-5401-4F7F-B027-712E6A74AE6A}"), u"Check A&pplet objects", u"applets",
     &AccessibilityChecker::CheckApplets, u"cbApplet", u"Check A&pplet objects", 145},
    {MakeGuid("{5D3588B8-C9B6-46AC-9688-2A57430B7B36}"), u"Check m&ultimedia links", u"multimedia",
     &AccessibilityChecker::CheckMultimediaLinks, u"cbMultimedia", u"Check m&ultimedia links", 145},
    {MakeGuid("{08F087F0-7D8E-41A2-A869-942B1BC2E95C}"), u"Check se&rver-side images", u"serverimages",
     &AccessibilityChecker::CheckServerSideImages, u"cbServerSideImages", u"Check se&rver-side images", 145},
}};

HRESULT TpwWebAccessibilityCheckpoints::RunCheck(std::size_t index, IpwSysNode* page, VARIANT_BOOL* passed) {
  // Tested before the table is indexed, so a wrong index gives an error code and runs nothing.
  if (index >= kAccessibilityCheckCount) return E_INVALIDARG;
  return (this->*kAccessibilityChecks[index].check)(page, passed);
}

bool RunAccessibilityChecks(TpwWebAccessibilityCheckpoints& checker, const std::function<bool(const GUID&)>& selected,
                            IpwSysNode* page) {
  bool passed = true;
  // Declared before the loop so that the checks share one walk of the page and one cache of
  // addresses for as long as the loop runs.
  TpwWebAccessibilityCheckpoints::TRunScope run(checker, page);
  for (std::size_t i = 0; i < kAccessibilityCheckCount; ++i) {
    // Checks that are not selected do not count; with none selected the result is true.
    if (!selected(kAccessibilityChecks[i].key)) continue;
    VARIANT_BOOL result = VARIANT_FALSE;
    const HRESULT hr = checker.RunCheck(i, page, &result);
    // Must come before OleCheck, which knows only the code: raised here, the exception also
    // carries the text that names the link where the check stopped.
    if (hr == E_ABORT && !checker.StopText().empty()) throw EOleSysError(checker.StopText(), E_ABORT);
    OleCheck(hr);
    // A failed check does not end the loop, so the remaining selected checks still run and report
    // their problems. Only an error or a stop ends it early.
    passed = passed && result != VARIANT_FALSE;
  }
  return passed;
}

}  // namespace pw::checkpoints
