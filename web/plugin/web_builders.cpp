/*
 * Attaches script-callable slices to nodes of the host's object tree, choosing them from what a
 * node's native object answers. Except for the browser methods, a DoExtendNode wraps the node,
 * asks for the native object of its kind, returns quietly when that lacks the needed interface,
 * then tests a type, class name, process name or capability and adds the matching slices. The
 * builders share two process-wide tables, the usage counters and the slice factories, so a
 * replacement has to be in place before the builder that uses it runs. The host's manager is
 * fetched on demand and cached per builder. The element rows are sorted and indexed at compile
 * time, so a lookup compares few names.
 */
#include "web/plugin/web_builders.h"

#include <algorithm>
#include <array>

#include "core/automation/dispatch_helpers.h"
#include "core/host/host_services.h"
#include "core/host/module_proxy.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "openapps/extensions/controls.h"
#include "platform/automation/bstr.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "web/controls/edit_control.h"
#include "web/controls/page_actions.h"
#include "web/controls/page_picture_method.h"
#include "web/controls/select_elements.h"
#include "web/controls/tab_controls.h"
#include "web/navigation/browser_processes.h"
#include "web/navigation/check_box.h"
#include "web/navigation/ie_frame.h"
#include "web/navigation/object_locator.h"
#include "web/navigation/process_to_url.h"
#include "web/navigation/window_to_url.h"
#include "web/lookups/browser_methods.h"
#include "web/lookups/node_selectors.h"
#include "web/lookups/page_find_methods.h"

namespace pw::web {

namespace {

constexpr std::int32_t kNoTag = 0x7FFFFFFF;
constexpr DISPID kControlTypeDispId = dispids::IpwControlInfo::kControlType;

// Raises when no GUID can be made. The element, window and process builders call this in their
// constructors, so two instances of one class have different keys; the other two builders are
// given theirs by the caller.
GUID NewKey() {
  GUID key{};
  OleCheck(CreateGuid(key));
  return key;
}

// The node as the builders use it: its native object of a kind, and AddExtension. The host's
// reference covers the call (the node is used for it alone).
class TExtensibleNode {
 public:
  explicit TExtensibleNode(IpwExtensibleSysNode* node) : node_(node) {}
  // A failed call raises, while a success without an object comes back as an empty pointer. The
  // callers therefore test the result of the QueryAs that follows, not this one.
  ComPtr<IUnknown> NativeObject(const GUID& kind) const {
    ComPtr<IUnknown> object;
    SafeCallCheck(node_->GetNativeObject(kind, object.Put()));
    return object;
  }
  // A nil slice is skipped without an error; a node that refuses the slice raises.
  void Attach(const GUID& iid, IDispatch* slice, const GUID& group, std::int32_t tag) const {
    if (slice) SafeCallCheck(node_->AddExtension(iid, slice, group, tag));
  }

 private:
  IpwExtensibleSysNode* node_;
};

// The pointer returned holds no reference of its own. In calls such as attach(iid,
// DispatchOfSlice(MakeObject<...>(...))) the temporary ComPtr lives to the end of the whole
// statement, so the slice still exists while AddExtension runs. Storing the pointer for later use
// would need a ComPtr.
template <class T>
IDispatch* DispatchOfSlice(const ComPtr<T>& slice) {
  return static_cast<IDispatch*>(slice->Dispatch());
}

// The counter is both the index into kHtml5CounterNames and the number added to the counter key,
// so it has to stay within 0 to 15.
struct Html5Name {
  const char16_t* name;
  int counter;
};
// Names may share a counter: the first nine all count in 0, and Canvas, SVG and Math in 2. The
// numbers do not follow the order of the rows (DateTimeInput is 15, MonthInput 13, WeekInput 12),
// so set them by the text at that index, not by position here. The array size is fixed at 30: a
// missing entry would leave a null name, which Html5CounterOf would turn into a view.
constexpr std::array<Html5Name, 30> kHtml5Names = {{
    {u"Article", 0},    {u"Aside", 0},      {u"Figure", 0},         {u"Footer", 0},      {u"Header", 0},
    {u"HGroup", 0},     {u"Nav", 0},        {u"Section", 0},        {u"Time", 0},        {u"Details", 1},
    {u"Video", 3},      {u"Audio", 4},      {u"Canvas", 2},         {u"SVG", 2},         {u"Math", 2},
    {u"Output", 5},     {u"Meter", 6},      {u"Progress", 6},       {u"PhoneInput", 7},  {u"URLInput", 7},
    {u"EmailInput", 7}, {u"SearchBox", 7},  {u"DateTimeInput", 15}, {u"NumberInput", 8}, {u"Slider", 9},
    {u"ColorBox", 10},  {u"DateInput", 11}, {u"MonthInput", 13},    {u"WeekInput", 12},  {u"TimeInput", 14},
}};

// The position is the counter number. Moving a text would register it under another counter's key,
// while kHtml5Names went on counting under the old number.
constexpr std::array<const char16_t*, 16> kHtml5CounterNames = {
    u"HTML 5 semantic elements",
    u"HTML 5 Details",
    u"HTML 5 graphics elements",
    u"HTML 5 Video",
    u"HTML 5 Audio",
    u"HTML 5 Output",
    u"HTML 5 Meter or Progress",
    u"HTML 5 text inputs",
    u"HTML 5 number input",
    u"HTML 5 range input",
    u"HTML 5 color input",
    u"HTML 5 date input",
    u"HTML 5 week input",
    u"HTML 5 month input",
    u"HTML 5 time input",
    u"HTML 5 date and time input",
};

// The context capability: found, and its value converted to Boolean is True.
bool HasCapability(IpwObjectContextDetails* details, const GUID& capability) {
  // The context table builder passes nil here when the context has no details object. Answering
  // False for it is what lets that builder use the details without a check once a capability was
  // found.
  if (!details) return false;
  BString name(GuidToWideString(capability));
  OleVariant value;
  VARIANT_BOOL found = VARIANT_FALSE;
  // The capability is asked for by the text form of its GUID. A failing call raises, unlike a
  // value that cannot be converted, which below counts as not having the capability.
  SafeCallCheck(details->GetCapability(name.Get(), value.Ptr(), &found));
  if (!found) return false;
  OleVariant b;
  // The conversion accepts more than a Boolean: an integer 1 gives True, 0 gives False, and a text
  // that is neither a Boolean nor a number fails and so gives False.
  if (Failed(VariantChangeType(b.Ptr(), value.Ptr(), 0, VT_BOOL))) return false;
  return b.Ptr()->boolVal != VARIANT_FALSE;
}

// The ControlType text of a control information object, kept in `holder`; empty without one,
// when the read fails or when the value is no text. The property is read as a property get or
// method call without arguments; a value other than a text is converted.
WideStringView ReadControlType(IDispatch* info, OleVariant& holder) {
  if (!info) return {};
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // Both flags are passed so that the object may offer the value as a property or as a method. No
  // EXCEPINFO is passed: only the failure matters here, not its text.
  if (Failed(info->Invoke(kControlTypeDispId, GUID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, holder.Put(),
                          nullptr, nullptr)))
    return {};
  // Converts in place, so the holder owns the new text. An Empty value becomes an empty text,
  // while Null cannot be converted and ends here. The view returned below points into the holder,
  // so the caller has to keep the holder alive and unchanged while it uses the view.
  if (holder.Type() != VT_BSTR && Failed(VariantChangeType(holder.Ptr(), holder.Ptr(), 0, VT_BSTR))) return {};
  return BstrView(holder.Ptr()->bstrVal);
}

// The element builder's rows: a control type (compared ignoring case) and the slice it gets.
enum class ElementRow { Combo, FlashCombo, ListBox, Frame, CheckBox, TabButton, Button, Radio, TabList, IE8Edit };
// The name views a string literal, so copying or sorting rows moves no text and leaves the views
// valid.
struct ElementRowName {
  WideStringView name;
  ElementRow row;
};
// A new control type needs only a row here, since the sorted copy, the longest length and the
// ranges are computed from this table. The names have to differ ignoring case, or which row wins
// would depend on the sort. A new ElementRow value also needs a case in the element builder's
// switch.
constexpr ElementRowName kElementRows[] = {
    {u"select", ElementRow::Combo},
    {u"flash@combobox", ElementRow::FlashCombo},
    {u"multiselect", ElementRow::ListBox},
    {u"flash@list", ElementRow::ListBox},
    {u"frame", ElementRow::Frame},
    {u"iframe", ElementRow::Frame},
    {u"input@checkbox", ElementRow::CheckBox},
    {u"tabbutton", ElementRow::TabButton},
    {u"flash@button", ElementRow::Button},
    {u"button", ElementRow::Button},
    {u"input@button", ElementRow::Button},
    {u"input@submit", ElementRow::Button},
    {u"input@reset", ElementRow::Button},
    {u"input@radio", ElementRow::Radio},
    {u"flash@tablist", ElementRow::TabList},
    {u"IE8ADDRESSEDIT", ElementRow::IE8Edit},
};

// Every node asks, and most types are of no row: the rows by the length of their names, so that
// only the rows of the type's length are compared.
constexpr auto kElementRowsByLength = [] {
  std::array<ElementRowName, std::size(kElementRows)> rows{};
  std::copy(std::begin(kElementRows), std::end(kElementRows), rows.begin());
  // No two names are the same ignoring case: their order within a length does not count.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.name.size() < b.name.size(); });
  return rows;
}();
// The rows are sorted by rising length, so the last one is a longest: 14 characters, as in
// "input@checkbox".
constexpr std::size_t kLongestElementRow = kElementRowsByLength.back().name.size();
// A half-open range of indexes into kElementRowsByLength; begin equal to end means no name has
// that length. The 8-bit fields limit the table to 255 rows.
struct ElementRowRange {
  std::uint8_t begin, end;
};
// Index n holds the rows whose names have n characters, which works because the sort puts equal
// lengths side by side. With "frame" at index 0, the three names of length 6 stand at 1 to 3: the
// first sets the range to {1, 2}, the next two widen it to {1, 3} and {1, 4}. Lengths without a
// name, such as 7, stay {0, 0}.
constexpr auto kElementRowRanges = [] {
  std::array<ElementRowRange, kLongestElementRow + 1> ranges{};
  for (std::size_t i = 0; i < kElementRowsByLength.size(); ++i) {
    auto& range = ranges[kElementRowsByLength[i].name.size()];
    // An equal pair means that no row of this length was seen yet, so only the first one sets
    // begin.
    if (range.begin == range.end) range.begin = static_cast<std::uint8_t>(i);
    range.end = static_cast<std::uint8_t>(i + 1);
  }
  return ranges;
}();

// For "IFRAME" the length 6 selects three rows, and the comparison ignoring case finds Frame. An
// empty type, which is also what ReadControlType gives after a failed read, meets the empty range
// of length 0 and gets no row.
std::optional<ElementRow> ElementRowOf(WideStringView type) {
  // Has to come before the index below: the range array ends at the longest name.
  if (type.size() > kLongestElementRow) return std::nullopt;
  const ElementRowRange range = kElementRowRanges[type.size()];
  for (std::size_t i = range.begin; i < range.end; ++i)
    if (SameTextIgnoringCase(kElementRowsByLength[i].name, type)) return kElementRowsByLength[i].row;
  return std::nullopt;
}

}  // namespace

// One table for the process, made at the first call and returned by reference so that its
// functions can be replaced. A replacement for registering has to be set before a context table
// builder is constructed, as the constructor registers the names.
TpwUsageCounters& UsageCounters() {
  static TpwUsageCounters counters{
      [](const GUID& key, const char16_t* name) { RegisterStatCounter(key, name); },
      [](const GUID& key, std::int32_t amount) { IncStatCounter(key, amount); },
  };
  return counters;
}

// Made at the first call and returned by reference, so a factory can be replaced or cleared. The
// IDispatch pointer returned is made before the temporary that owns the new object ends. The XPath
// slice is made without the manager it is offered.
TpwWebSliceFactories& WebSliceFactories() {
  static TpwWebSliceFactories factories{
      [](IpwSysManager* sys) { return ComPtr<IDispatch>(MakeObject<TpwPageFindMethods>(sys)->Dispatch()); },
      [](IpwSysManager* sys) { return ComPtr<IDispatch>(MakeObject<TpwBrowserMethods>(sys)->Dispatch()); },
      [](IcvBaseManager*) { return ComPtr<IDispatch>(MakeObject<TpwEvaluateXPath>()->Dispatch()); },
      [](IcvBaseManager* host) { return ComPtr<IDispatch>(MakeObject<TpwCssSelectorMethods>(host)->Dispatch()); },
  };
  return factories;
}

// Only the first field of the GUID changes: n = 15 gives {1000000F-0930-...}. The number is not
// checked, so callers keep to 0 to 15.
GUID Html5CounterKey(int n) {
  GUID key = MakeGuid("{10000000-0930-4EFF-86D4-91607D7DD117}");
  key.Data1 += static_cast<std::uint32_t>(n);
  return key;
}

const char16_t* Html5CounterName(int n) {
  return n >= 0 && n < 16 ? kHtml5CounterNames[static_cast<std::size_t>(n)] : nullptr;
}

// The answer is the counter, not the name: "meter" and "Progress" both give 6 and cannot be told
// apart in the statistics.
std::optional<int> Html5CounterOf(WideStringView typeText) {
  for (const auto& entry : kHtml5Names) {
    const WideStringView name(entry.name);
    if (name.size() == typeText.size() && SameTextIgnoringCase(name, typeText)) return entry.counter;
  }
  return std::nullopt;
}

void RegisterHtml5Counters() {
  auto& counters = UsageCounters();
  // Calling an empty std::function throws, so a table without this function is left early instead
  // of failing 16 times.
  if (!counters.registerCounter) return;
  for (int n = 0; n < 16; ++n) {
    // The try stands inside the loop so that one counter that fails does not keep the later ones
    // from being registered.
    try {
      counters.registerCounter(Html5CounterKey(n), Html5CounterName(n));
    } catch (...) {  // the statistics service failing is ignored
    }
  }
}

// Exceptions of the increment end here because the context table builder counts before it attaches
// the page slices: a failure passed on would cost a page node its picture and actions.
void CountHtml5Usage(WideStringView typeText) {
  const auto counter = Html5CounterOf(typeText);
  auto& counters = UsageCounters();
  if (!counter || !counters.increment) return;
  try {
    counters.increment(Html5CounterKey(*counter), 1);
  } catch (...) {
  }
}

std::int32_t GetFrameProcessId(WideStringView commandLine, std::int32_t ownId) {
  return FrameProcessIdOf(commandLine).value_or(ownId);
}

// Copies the text into a string of its own, because the view points into the local holder, which
// ends with this call.
WideString GetControlType(IDispatch* info) {
  OleVariant holder;
  return WideString(ReadControlType(info, holder));
}

// The builders call this while initialising their base class, so on a host without an object tree
// the constructor raises and no builder comes to exist. The temporary pointer returned there keeps
// the tree alive until the base constructor has run.
ComPtr<IpwSysManager> RequireSysManager(IcvBaseManager* manager) {
  auto sys = GetHostService<IpwSysManager>(manager, services::kSysManager);
  if (!sys) throw EOleSysError(u"The host has no object tree", E_NOINTERFACE);
  return sys;
}

// The pointer returned is borrowed from host_ and is good as long as the builder lives. Once a
// manager is kept, calls take the path without the lock. Until then each call locks and asks the
// tree again, so a nil answer is not remembered; a failing GetManager raises and leaves nothing
// stored.
IcvBaseManager* TpwWebNodeBuilder::HostObject() {
  if (IcvBaseManager* kept = hostKept_.load(std::memory_order_acquire)) return kept;
  std::lock_guard guard(hostLock_);
  // Checked again under the lock: another thread may have set host_ while this one waited, and a
  // second Put would replace the pointer already handed out.
  if (!host_)
    if (auto sys = SysManager()) SafeCallCheck(sys->GetManager(host_.Put()));
  // Stored after host_ is set, with release to match the acquire above, so a thread that reads the
  // pointer without the lock sees a finished object. Storing nil changes nothing, and the next
  // call tries again.
  hostKept_.store(host_.Get(), std::memory_order_release);
  return host_.Get();
}

// ---- Element controls -----------------------------------------------------------------------

TpwWebElementExtenderBuilder::TpwWebElementExtenderBuilder(IcvBaseManager* manager)
    : TpwWebNodeBuilder(RequireSysManager(manager).Get(), NewKey(), kinds::kWebElement) {}

void TpwWebElementExtenderBuilder::DoExtendNode(IpwExtensibleSysNode* sysNode) {
  const TExtensibleNode node(sysNode);
  // This read stands before the try, so a failing GetNativeObject still reaches the host; only
  // what follows is swallowed.
  auto element = QueryAs<IpwTabContext>(node.NativeObject(kinds::kWebElement).Get());
  if (!element) return;
  try {
    // The control type first: an element that matches no row is left as it is, whatever its
    // other objects would answer.
    ComPtr<IDispatch> info;
    SafeCallCheck(element->GetControlInfo(info.Put()));
    // Declared on its own line because the type text read below is a view into it.
    OleVariant typeHolder;
    const auto row = ElementRowOf(ReadControlType(info.Get(), typeHolder));
    if (!row) return;
    ComPtr<IUnknown> contextObject;
    SafeCallCheck(element->GetObjectContext(contextObject.Put()));
    auto context = QueryAs<IpwObjectContext2>(contextObject.Get());
    // Tag 0 and the null key are what the slice gets when the context gives no details or its kind
    // object does not answer IpwObjectKindInfo.
    std::int32_t tag = 0;
    GUID kindKey{};
    if (auto details = QueryAs<IpwObjectContextDetails>(contextObject.Get())) {
      ComPtr<IUnknown> kindObject;
      SafeCallCheck(details->GetKindObject(kindObject.Put()));
      if (auto kind = QueryAs<IpwObjectKindInfo>(kindObject.Get())) {
        SafeCallCheck(kind->GetKindTag(&tag));
        SafeCallCheck(kind->GetKindKey(&kindKey));
      }
    }
    IcvBaseManager* host = HostObject();
    // Captures by reference, so it uses the tag as read above.
    auto attach = [&](const GUID& iid, IDispatch* slice) { node.Attach(iid, slice, kinds::kWebElement, tag); };
    // One row gives one slice. Rows that share a case differ only in the last constructor
    // argument: True for "select" but not for "flash@combobox", and True for "input@radio" but not
    // for the buttons.
    switch (*row) {
      case ElementRow::Combo:
      case ElementRow::FlashCombo:
        attach(slice_iids::kSelect,
               DispatchOfSlice(MakeObject<TpwWebComboElement>(host, context.Get(), *row == ElementRow::Combo)));
        break;
      case ElementRow::ListBox:
        attach(slice_iids::kSelect, DispatchOfSlice(MakeObject<TpwWebLstBoxElement>(host, context.Get())));
        break;
      case ElementRow::Frame:
        attach(slice_iids::kObjectLocator, DispatchOfSlice(MakeObject<TpwWebObjectLocator>(host)));
        break;
      case ElementRow::CheckBox:
        attach(slice_iids::kCheckBox, DispatchOfSlice(MakeObject<TpwWebCheckBoxControl>(host)));
        break;
      case ElementRow::TabButton:
        attach(slice_iids::kButton, DispatchOfSlice(MakeObject<TpwWebTabButtonControl>(host, kindKey, false)));
        break;
      case ElementRow::Button:
      case ElementRow::Radio:
        attach(slice_iids::kButton,
               DispatchOfSlice(MakeObject<TpwGenericButton>(host, context.Get(), *row == ElementRow::Radio)));
        break;
      case ElementRow::TabList:
        attach(slice_iids::kTabList, DispatchOfSlice(MakeObject<TpwWebTabListControl>(host, context.Get())));
        break;
      case ElementRow::IE8Edit:
        attach(slice_iids::kIE8Edit, DispatchOfSlice(MakeObject<TpwWebIE8EditControl>()));
        break;
    }
  } catch (...) {
    // The node keeps what it had: an element whose objects fail gets no slice.
  }
}

// ---- Windows --------------------------------------------------------------------------------

TpwWebWindow::TpwWebWindow(IcvBaseManager* manager)
    : TpwWebNodeBuilder(RequireSysManager(manager).Get(), NewKey(), kinds::kWindowNode) {}

void TpwWebWindow::DoExtendNode(IpwExtensibleSysNode* sysNode) {
  const TExtensibleNode node(sysNode);
  auto window = QueryAs<IpwSysObjectWindow>(node.NativeObject(kinds::kWindowNode).Get());
  if (!window) return;
  std::int32_t handle = 0;
  SafeCallCheck(window->GetHandle(&handle));
  auto windows = GetHostService<IcvWindowsManager>(Manager(), services::kWindowsManager);
  if (!windows) return;
  BString className;
  SafeCallCheck(windows->GetWindowClassName(handle, className.Put()));
  IcvBaseManager* host = HostObject();
  // The two class names exclude each other, so a window gets at most one slice here; other classes
  // get none.
  if (SameTextIgnoringCase(className.View(), u"IEFrame")) {
    auto slice = MakeObject<TpwWebIEFrameExtender>(host, kinds::kWebElement);
    node.Attach(slice_iids::kIEFrame, DispatchOfSlice(slice), kinds::kWebElement, kNoTag);
  } else if (SameTextIgnoringCase(className.View(), u"Internet Explorer_Server")) {
    auto slice = MakeObject<TpwWebToUrlMethod>(host, kinds::kWebElement, true);
    node.Attach(slice_iids::kPageLocator, DispatchOfSlice(slice), kinds::kWebElement, kNoTag);
  }
}

// ---- Processes ------------------------------------------------------------------------------

TpwWebProcess::TpwWebProcess(IcvBaseManager* manager)
    : TpwWebNodeBuilder(RequireSysManager(manager).Get(), NewKey(), kinds::kProcessNode) {}

void TpwWebProcess::DoExtendNode(IpwExtensibleSysNode* sysNode) {
  const TExtensibleNode node(sysNode);
  // Kept in a variable because it is asked for two interfaces: the process here and the tracking
  // at the end.
  const auto object = node.NativeObject(kinds::kProcessNode);
  auto process = QueryAs<IpwSysObjectProcess>(object.Get());
  if (!process) return;
  // The process name is compared without its ".exe" (this host's process names carry it).
  BString processName;
  SafeCallCheck(process->GetProcessName(processName.Put()));
  WideStringView name = processName.View();
  // Shortens only the view, not the text it points to. "Chrome.EXE" becomes "Chrome" and matches
  // below; a name that is just ".exe" is left whole by the length test.
  if (name.size() > 4 && SameTextIgnoringCase(name.substr(name.size() - 4), u".exe")) name.remove_suffix(4);
  auto nameIs = [&](const char16_t* wanted) { return SameTextIgnoringCase(name, wanted); };
  bool browser = false;
  // The whole name has to match, so "chrome_helper" is no browser and gets neither slices nor
  // tracking.
  for (const char16_t* n : {u"iexplore", u"firefox", u"chrome", u"opera", u"safari"})
    if (nameIs(n)) {
      browser = true;
      break;
    }
  if (!browser) return;
  auto sys = SysManager();
  if (const auto& make = WebSliceFactories().pageFind)
    if (auto slice = make(sys.Get())) node.Attach(slice_iids::kPageFind, slice.Get(), kinds::kWebElement, kNoTag);
  IcvBaseManager* host = HostObject();
  const bool ie = nameIs(u"iexplore");
  auto toUrl = MakeObject<TpwWebProcessToUrlMethod>(host, ie);
  node.Attach(slice_iids::kPageLocator, DispatchOfSlice(toUrl), kinds::kWebElement, kNoTag);
  // The command line and the id are read for "iexplore" alone, so another browser whose command
  // line cannot be read does not fail here.
  if (ie) {
    BString commandLine;
    SafeCallCheck(process->GetCommandLine(commandLine.Put()));
    std::int32_t id = 0;
    SafeCallCheck(process->GetProcessId(&id));
    auto frame = MakeObject<TpwWebIEFrameMethod>(host, GetFrameProcessId(commandLine.View(), id));
    node.Attach(slice_iids::kIEFrameMethod, DispatchOfSlice(frame), kinds::kWebElement, kNoTag);
  }
  // The last step: it is reached only for the browser names above, and only when nothing before it
  // raised.
  if (auto tracking = QueryAs<IpwProcessTracking>(object.Get())) SafeCallCheck(tracking->Track(-1));
}

// ---- Context table --------------------------------------------------------------------------

TpwOpenAppContextTableBuilder::TpwOpenAppContextTableBuilder(IpwSysManager* sysManager, const GUID& key,
                                                             const GUID& kind)
    : TpwWebNodeBuilder(sysManager, key, kind) {
  // Registers the names before this builder can count a node. Failures of the registration are
  // swallowed there, so they do not stop the construction.
  RegisterHtml5Counters();
}

void TpwOpenAppContextTableBuilder::DoExtendNode(IpwExtensibleSysNode* sysNode) {
  const TExtensibleNode node(sysNode);
  auto native = QueryAs<IpwNativeContext>(node.NativeObject(kContextTableKind).Get());
  if (!native) return;
  ComPtr<IUnknown> contextObject;
  SafeCallCheck(native->GetPageContext(contextObject.Put()));
  // Tested before anything is attached, so a context without this interface gets no slice at all,
  // not even those that depend on capabilities alone.
  if (!QueryAs<IpwObjectContext2>(contextObject.Get())) return;
  auto details = QueryAs<IpwObjectContextDetails>(contextObject.Get());
  IcvBaseManager* host = HostObject();
  if (HasCapability(details.Get(), keys::kXPathCapability))
    if (const auto& make = WebSliceFactories().evaluateXPath)
      if (auto slice = make(host)) node.Attach(slice_iids::kEvaluateXPath, slice.Get(), kinds::kWebElement, kNoTag);
  // Kept because it decides two things: the selector slice here and, further down, whether the
  // node's type is counted.
  const bool css = HasCapability(details.Get(), keys::kCssCapability);
  if (css)
    if (const auto& make = WebSliceFactories().cssSelector)
      if (auto slice = make(host)) node.Attach(slice_iids::kCssSelector, slice.Get(), GUID_NULL, kNoTag);
  // A True answer also proves that details is not nil, which the GetKindObject call below relies
  // on.
  if (HasCapability(details.Get(), keys::kToUrlCapability)) {
    // Stays the null GUID when the kind object does not answer IpwObjectKindInfo; the page locator
    // is attached all the same.
    GUID kindKey{};
    ComPtr<IUnknown> kindObject;
    SafeCallCheck(details->GetKindObject(kindObject.Put()));
    if (auto kind = QueryAs<IpwObjectKindInfo>(kindObject.Get())) SafeCallCheck(kind->GetKindKey(&kindKey));
    auto slice = MakeObject<TpwWebToUrlMethod>(host, kindKey, true);
    node.Attach(slice_iids::kPageLocator, DispatchOfSlice(slice), kinds::kWebElement, kNoTag);
  }
  auto context = QueryAs<IpwObjectContext2>(contextObject.Get());
  BString typeText;
  OleVariant typeValue;
  VARIANT_BOOL found = VARIANT_FALSE;
  SafeCallCheck(context->GetObjectType(typeText.Put(), typeValue.Ptr(), &found));
  // Without a type there is nothing to count and no page to recognise, but the slices attached
  // above stay.
  if (!found) return;
  if (css) CountHtml5Usage(typeText.View());
  if (SameTextIgnoringCase(typeText.View(), u"page")) {
    auto picture = MakeObject<TpwWebPagePictureMethod>(host);
    node.Attach(slice_iids::kPagePicture, DispatchOfSlice(picture), kinds::kWebElement, kNoTag);
    auto actions = MakeObject<TpwBrowserPageActions>(host);
    node.Attach(slice_iids::kPageActions, DispatchOfSlice(actions), kinds::kWebElement, kNoTag);
  }
}

// ---- Sys ------------------------------------------------------------------------------------

void TpwOpenAppSysBuilder::DoExtendNode(IpwExtensibleSysNode* node) {
  // The node's native object is not looked at, so there is no test here that could leave a node
  // out. The tree pointer passed to the factory is a temporary that lasts only for that call.
  if (const auto& make = WebSliceFactories().browserMethods)
    if (auto slice = make(SysManager().Get()))
      TExtensibleNode(node).Attach(slice_iids::kBrowserMethods, slice.Get(), GUID_NULL, kNoTag);
}

}  // namespace pw::web
