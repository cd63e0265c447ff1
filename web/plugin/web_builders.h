// The five web builders that the Web Testing plug-in hands the host. The host offers every new
// node of its object tree to each; a builder looks at the node's native object and attaches the
// script-visible slices that the node gets:
// - TpwWebElementExtenderBuilder (element kind {85B7275D-...}): an element's control slice by its
//   ControlType (select and list boxes, frames, check boxes, tab buttons and lists, buttons, the
//   IE8 address edit); an element whose type matches no row gets nothing;
// - TpwWebWindow (window kind): the IE frame slice on "IEFrame" windows, the page locator on
//   "Internet Explorer_Server" windows (the class is the windows manager's for the node's handle);
// - TpwWebProcess (process kind): page lookup (TpwPageFindMethods, made with the object tree) and
//   the process's ToUrl on the five browser processes, the IE frame method on "iexplore", and the
//   tracking call (-1) when the process object answers IpwProcessTracking;
// - TpwOpenAppContextTableBuilder (context-table kind {010C9CA9-...}): XPath, CSS selectors and
//   the page locator by the context's capabilities, the page picture and page actions on "page"
//   nodes, and the HTML 5 usage counters (registered at construction, counted per node only when
//   the CSS capability held);
// - TpwOpenAppSysBuilder: the browser methods (TpwBrowserMethods) on every node it is offered.
// Slices are made with the host's manager (the object tree's GetManager); the element slices
// carry the element kind's tag, every other slice 0x7FFFFFFF. The group of a slice is the
// NativeWebObject type key {85B7275D-...}, GUID_NULL for the browser methods and the CSS
// selector methods (the host's groups are GUIDs). A failure inside the element builder, once the
// element object is found, is swallowed (the node gets nothing); the other builders pass
// failures on to the host.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include "interfaces/ProbewrightHost.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "interfaces/pwOpenAppServices.h"
#include "interfaces/pwWebTesting.h"
#include "openapps/extensions/node_builder.h"

namespace pw::web {

inline constexpr GUID kContextTableKind = IpwOpenAppContextItem::iid;
inline constexpr GUID kSysBuilderKey = MakeGuid("{DF836F24-931E-45D1-9D09-A4E71DAFF97E}");
// The Firefox test object's type: the Firefox Support plug-in's builder (web/firefox/) gives its
// nodes this native object, and the web plug-in's waits know it as a web object.
inline constexpr GUID kFirefoxObjectType = MakeGuid("{965345DC-52EC-41E8-8815-B4BC0B41E4E0}");

// The interface GUIDs under which the builders add their slices.
namespace slice_iids {
inline constexpr GUID kSelect = MakeGuid("{77468D05-DE9C-47E4-997D-8EC4555EF486}");
inline constexpr GUID kObjectLocator = IpwWebObjectLocator::iid;
inline constexpr GUID kCheckBox = MakeGuid("{4C3AA205-4642-4493-B7B3-B9390098441D}");
inline constexpr GUID kButton = MakeGuid("{84D0550F-AE54-435F-B13F-2DEC777699F6}");
inline constexpr GUID kTabList = MakeGuid("{CAFBA2A9-8182-4B4C-85B8-B8558356D7F3}");
inline constexpr GUID kIE8Edit = MakeGuid("{CABCB848-E98E-4E3F-B171-63BFB12F4723}");
inline constexpr GUID kIEFrame = IpwWebIEFrame::iid;
inline constexpr GUID kPageLocator = IpwWebPageLocator::iid;
inline constexpr GUID kIEFrameMethod = IpwWebIEFrameMethod::iid;
inline constexpr GUID kPageFind = IpwPageFindMethods::iid;
inline constexpr GUID kBrowserMethods = IpwBrowserMethods::iid;
inline constexpr GUID kEvaluateXPath = IpwEvaluateXPathAction::iid;
inline constexpr GUID kCssSelector = IpwCssSelectorMethods::iid;
inline constexpr GUID kPagePicture = IpwWebPagePicture::iid;
inline constexpr GUID kPageActions = IpwBrowserPageActions::iid;
}  // namespace slice_iids

// The usage counters: registration by key and name, increments by key. The default goes to the
// statistics library (failures ignored); tests put their own.
struct TpwUsageCounters {
  std::function<void(const GUID& key, const char16_t* name)> registerCounter;
  std::function<void(const GUID& key, std::int32_t amount)> increment;
};
TpwUsageCounters& UsageCounters();

// The 16 HTML 5 counters ({10000000-0930-4EFF-86D4-91607D7DD117} + n) and the counter an object
// type text counts in (same length and equal ignoring case; the first of the 30 names wins).
GUID Html5CounterKey(int n);
const char16_t* Html5CounterName(int n);
std::optional<int> Html5CounterOf(WideStringView typeText);
void RegisterHtml5Counters();
void CountHtml5Usage(WideStringView typeText);

// The frame process of an IE tab process: the "SCODEF:" number of its command line, else the
// process's own id.
std::int32_t GetFrameProcessId(WideStringView commandLine, std::int32_t ownId);

// The ControlType (IpwControlInfo) of a control information object, empty without one.
WideString GetControlType(IDispatch* info);

// The host's object tree, which every node builder is made over; raises E_NOINTERFACE without one.
ComPtr<IpwSysManager> RequireSysManager(IcvBaseManager* manager);

// The base of the five: the host's manager that slices are made with, asked of the object tree
// (its GetManager) at the first node that gets a slice and kept while the answer is not nil.
class TpwWebNodeBuilder : public TpwSysNodeBuilder {
 public:
  using TpwSysNodeBuilder::TpwSysNodeBuilder;

 protected:
  IcvBaseManager* HostObject();

 private:
  std::mutex hostLock_;
  ComPtr<IcvBaseManager> host_;             // set once (while not nil), kept to the end
  std::atomic<IcvBaseManager*> hostKept_{nullptr};  // host_ once set: read without the lock
};

class TpwWebElementExtenderBuilder final : public TpwWebNodeBuilder {
 public:
  explicit TpwWebElementExtenderBuilder(IcvBaseManager* manager);

 protected:
  void DoExtendNode(IpwExtensibleSysNode* node) override;
  bool DoOperation7(IUnknown*) override { return false; }
};

class TpwWebWindow final : public TpwWebNodeBuilder {
 public:
  explicit TpwWebWindow(IcvBaseManager* manager);

 protected:
  void DoExtendNode(IpwExtensibleSysNode* node) override;
  bool DoOperation7(IUnknown*) override { return false; }
};

class TpwWebProcess final : public TpwWebNodeBuilder {
 public:
  explicit TpwWebProcess(IcvBaseManager* manager);

 protected:
  void DoExtendNode(IpwExtensibleSysNode* node) override;
  bool DoOperation7(IUnknown*) override { return false; }
};

class TpwOpenAppContextTableBuilder final : public TpwWebNodeBuilder {
 public:
  TpwOpenAppContextTableBuilder(IpwSysManager* sysManager, const GUID& key, const GUID& kind);

 protected:
  void DoExtendNode(IpwExtensibleSysNode* node) override;
  bool DoOperation7(IUnknown*) override { return false; }
};

class TpwOpenAppSysBuilder final : public TpwWebNodeBuilder {
 public:
  using TpwWebNodeBuilder::TpwWebNodeBuilder;

 protected:
  void DoExtendNode(IpwExtensibleSysNode* node) override;
  bool DoOperation7(IUnknown*) override { return false; }
};

// The slices of other parts that the builders attach, made by factories so that the builders
// do not depend on their classes: the page lookup (with the object tree), the browser methods
// (with the object tree), the XPath and the CSS selector slices (with the host's manager). A
// factory that is not set, or that answers nil, attaches nothing.
struct TpwWebSliceFactories {
  std::function<ComPtr<IDispatch>(IpwSysManager*)> pageFind;
  std::function<ComPtr<IDispatch>(IpwSysManager*)> browserMethods;
  std::function<ComPtr<IDispatch>(IcvBaseManager*)> evaluateXPath;
  std::function<ComPtr<IDispatch>(IcvBaseManager*)> cssSelector;
};
TpwWebSliceFactories& WebSliceFactories();

}  // namespace pw::web
