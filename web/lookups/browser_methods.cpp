#include "web/lookups/browser_methods.h"

#include <array>
#include <optional>

#include "core/automation/dispatch_helpers.h"
#include "core/automation/text_search.h"
#include "core/host/host_services.h"
#include "core/host/host_settings.h"
#include "core/host/invoke_expressions.h"
#include "openapps/extensions/node_utils.h"
#include "platform/automation/bstr.h"
#include "platform/com/safecall.h"
#include "platform/kernel/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "web/lookups/node_selectors.h"
#include "web/lookups/page_find_methods.h"
#include "web/navigation/node_facts.h"
#include "web/navigation/page_search.h"

namespace pw::web {

WideString BrowserNameOfKind(std::int32_t kind) {
  switch (kind) {
    case -1: return u"iexplore";
    case -2: return u"firefox";
    case -3: return u"chrome";
    case -4: return u"opera";
    case -5: return u"safari";
    default: return {};
  }
}

WideString BrowserCallText(IcvBaseManager* host, WideStringView name, std::int32_t index) {
  // DISPPARAMS hold the arguments last first.
  OleVariant args[2] = {OleVariant(index), OleVariant(name)};
  DISPPARAMS params{};
  params.cArgs = index == 1 ? 1 : 2;
  params.rgvarg = index == 1 ? args[1].Ptr() : args[0].Ptr();
  return u"Sys." + BuildInvokeExpressionText(host, u"Browser", params, static_cast<std::int32_t>(params.cArgs), false);
}

WideString AmbiguousBrowserDetails(WideStringView list) {
  return u"<html><body><p></p><p>There are several browsers running in the system. The executed test commands do "
         u"not specify the web browser to be used (this can happen, for example, when you are running part of your "
         u"test).</p><p style=\"margin-top : 12px;\"><b><u>Launched browsers:</u></b></p><div style=\"margin-left: "
         u"24px;\">" +
         WideString(list) +
         u"</div><p style=\"margin-top: 12px;\">Please close the browsers you do not want to use and run the test "
         u"again. Alternatively, you can run the test from the Run Browser or Navigate command that specifies the "
         u"desired browser (IExplore, Firefox, Chrome).</p><p style=\"margin-top: 12px;\"><a "
         u"href=\"cva-help://4297\">See Help for more information</a></p></body></html>";
}

namespace {

// The extended test log; nil without one.
ComPtr<IpwExtendedTestLog> ExtendedLog(IcvBaseManager* host) {
  try {
    return QueryAs<IpwExtendedTestLog>(GetLogObject(host).Get());
  } catch (const EOleSysError&) {
    return nullptr;
  }
}

// The host's runtime object "Browsers" (the browsers of the test run); nil without one.
ComPtr<IpwBrowserList> RunBrowsers(IcvBaseManager* host) {
  auto runtime = GetHostService<IpwRuntimeObjectService>(host, services::kRuntimeObjects);
  if (!runtime) return nullptr;
  ComPtr<IUnknown> object;
  BString name(u"Browsers");
  SafeCallCheck(runtime->GetRuntimeObject(name.Get(), GUID_NULL, object.Put()));
  return QueryAs<IpwBrowserList>(object.Get());
}

// New attributes of the log for an entry, given font style 0, as the entry's attributes value.
OleVariant NewAttributes(IpwExtendedTestLog* log) {
  ComPtr<IpwLogAttributes> attributes;
  SafeCallCheck(log->CreateAttributes(attributes.Put()));
  if (attributes) SafeCallCheck(attributes->SetFontStyle(0));
  return OleVariant(static_cast<IUnknown*>(attributes.Get()));
}

// The first pair of an identification: the Variant itself, or the first element of its array.
OleVariant FirstPart(const VARIANT& v) {
  const VARIANT& value = (v.vt == (VT_VARIANT | VT_BYREF) && v.pvarVal) ? *v.pvarVal : v;
  if (!(value.vt & VT_ARRAY)) return OleVariant(value);
  if ((value.vt & VT_BYREF) || !value.parray) return {};
  std::int32_t low = 0, high = -1;
  OleCheck(SafeArrayGetLBound(value.parray, 1, &low));
  OleCheck(SafeArrayGetUBound(value.parray, 1, &high));
  if (high < low) return {};
  OleVariant item;
  if ((value.vt & VT_TYPEMASK) == VT_VARIANT) {
    OleCheck(SafeArrayGetElement(value.parray, &low, item.Put()));
  } else if ((value.vt & VT_TYPEMASK) == VT_BSTR) {
    BSTR text = nullptr;
    OleCheck(SafeArrayGetElement(value.parray, &low, &text));
    item = OleVariant(BstrView(text));
    SysFreeString(text);
  }
  return item;
}

bool IsTextPart(const OleVariant& v, const char16_t* text) {
  return v.Type() == VT_BSTR && SameTextIgnoringCase(v.AsString(), text);
}

// Element 0 of an array value (a text), or nullopt.
std::optional<WideString> FirstElementText(const VARIANT& value) {
  if (!(value.vt & VT_ARRAY) || (value.vt & VT_BYREF) || !value.parray) return std::nullopt;
  OleVariant first = FirstPart(value);
  if (first.IsEmpty() || first.IsNull()) return std::nullopt;
  return first.AsString();
}

// The browser's process name when the node's object context is of type "browser".
std::optional<WideString> BrowserProcessName(IUnknown* node) {
  auto context = NodeObjectContext(node);
  if (!context) return std::nullopt;
  BString type;
  OleVariant value;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (Failed(context->GetObjectType(type.Put(), value.Put(), &found)) || found == VARIANT_FALSE) return std::nullopt;
  if (!SameTextIgnoringCase(type.View(), u"browser")) return std::nullopt;
  return FirstElementText(value.Get());
}

ComPtr<IDispatch> OwnObject(IpwSysNode* node) {
  ComPtr<IDispatch> own;
  SafeCallCheck(node->GetOwnObject(own.Put()));
  return own;
}

// The process name of a browser node of that index: its object context reports the type
// "browser" with the name as element 0, and its own object "ObjectType" "Browser" and
// "BrowserIndex" Index. Nullopt for any other node.
std::optional<WideString> BrowserNodeName(IpwSysNode* node, std::int32_t index) {
  auto process = BrowserProcessName(node);
  if (!process) return std::nullopt;
  auto own = OwnObject(node);
  if (!own || !SameTextIgnoringCase(NodeText(own.Get(), u"ObjectType"), u"Browser")) return std::nullopt;
  if (!DispPropertyMatches(own.Get(), u"BrowserIndex", OleVariant(index).Get())) return std::nullopt;
  return process;
}

// A process name without its ".exe" (this host's process names carry it).
WideStringView WithoutExe(WideStringView name) {
  if (name.size() > 4 && SameTextIgnoringCase(name.substr(name.size() - 4), u".exe")) name.remove_suffix(4);
  return name;
}

WideString ProcessNameOf(IpwSysObjectProcess* process) {
  BString name;
  SafeCallCheck(process->GetProcessName(name.Put()));
  return name.Str();
}

// What the run item says of the browser of the current run: the one node it names for sure
// (`definite`), or a node that fits it (`candidate`).
struct RunBrowser {
  ComPtr<IDispatch> definite, candidate;
};

// The browser of the current run among the Sys node's children (not refreshed). With process-id
// matching (the host tracks the item's process, unless the item is a version 3.6 "firefox"), a
// browser process node of the item's process id whose native object has "ToURL" is definite.
// Otherwise a browser node whose process path is the item's (ignoring case) is the candidate (at
// once definite without process-id matching), else one whose process name is the item kind's
// browser name; without process-id matching the candidate is definite at the end.
RunBrowser BrowserOfRun(IpwSysNode* sys, IpwBrowserRunItem* item, IpwProcessInfoService* processes) {
  std::int32_t itemId = 0, kind = 0;
  SafeCallCheck(item->GetBrowserProcessId(&itemId));
  SafeCallCheck(item->GetBrowserKind(&kind));
  bool byId = false;
  if (processes) {
    VARIANT_BOOL tracked = VARIANT_FALSE;
    SafeCallCheck(processes->IsProcessTracked(itemId, &tracked));
    byId = tracked != VARIANT_FALSE;
  }
  if (kind == -2) {
    ComPtr<IDispatch> versionObject;
    SafeCallCheck(item->GetBrowserVersion(versionObject.Put()));
    if (auto version = QueryAs<IpwFileVersionInfo>(versionObject.Get())) {
      std::int32_t major = 0, minor = 0;
      SafeCallCheck(version->get_MajorPart(&major));
      SafeCallCheck(version->get_MinorPart(&minor));
      if (major == 3 && minor == 6) byId = false;
    }
  }
  BString itemPath;
  SafeCallCheck(item->GetBrowserPath(itemPath.Put()));
  const WideString kindName = BrowserNameOfKind(kind);
  TpwSysNodeChildren children;
  GetSysNodeChildren(sys, false, children);
  RunBrowser found;
  bool matchedByPath = false;
  for (const auto& child : children) {
    auto process = QueryAs<IpwSysObjectProcess>(child.Get());
    if (!process) continue;
    if (byId) {
      std::int32_t id = 0;
      SafeCallCheck(process->GetProcessId(&id));
      if (id == itemId) {
        ComPtr<IUnknown> native;
        if (auto extensible = QueryAs<IpwExtensibleSysNode>(child.Get()))
          SafeCallCheck(extensible->GetNativeObject(kinds::kProcessNode, native.Put()));
        auto nativeDispatch = QueryAs<IDispatch>(native.Get());
        if (nativeDispatch && DispHasMember(nativeDispatch.Get(), u"ToURL")) {
          found.definite = DispatchOf(child.Get());
          found.candidate = nullptr;
          return found;
        }
      }
    }
    if (matchedByPath || !BrowserNodeName(child.Get(), 1)) continue;
    BString path;
    SafeCallCheck(process->GetPath(path.Put()));
    if (SameTextIgnoringCase(itemPath.View(), path.View())) {
      found.candidate = DispatchOf(child.Get());
      matchedByPath = true;
      if (!byId) break;
    } else if (!kindName.empty() && SameTextIgnoringCase(kindName, WithoutExe(ProcessNameOf(process.Get())))) {
      found.candidate = DispatchOf(child.Get());
    }
  }
  if (!byId) std::swap(found.definite, found.candidate);
  return found;
}

// Links the browser found to the run: the first of the run's items whose path contains the
// browser's process name (both in lower case) is handed to the run with its kind.
void LinkToRun(IpwBrowserList* run, IDispatch* browser) {
  auto process = QueryAs<IpwSysObjectProcess>(browser);
  if (!run || !process) return;
  const WideString processName = WideLowerCase(ProcessNameOf(process.Get()));
  ComPtr<IpwVariantEnumerator> items;
  SafeCallCheck(run->GetRunItems(items.Put()));
  if (!items) return;
  for (;;) {
    OleVariant value;
    VARIANT_BOOL fetched = VARIANT_FALSE;
    SafeCallCheck(items->Next(value.Put(), &fetched));
    if (fetched == VARIANT_FALSE) return;
    auto item = QueryAs<IpwBrowserRunItem>(VarToDispatch(value.Get()).Get());
    if (!item) continue;
    BString path;
    SafeCallCheck(item->GetBrowserPath(path.Put()));
    if (WideLowerCase(path.View()).find(processName) == WideString::npos) continue;
    std::int32_t kind = 0;
    SafeCallCheck(item->GetBrowserKind(&kind));
    SafeCallCheck(run->LinkRunItem(QueryAs<IDispatch>(item.Get()).Get(), kind));
    return;
  }
}

WideString FullNameOf(IpwSysNode* node) {
  BString name;
  SafeCallCheck(node->GetFullName(name.Put()));
  return name.Str();
}

// The host's indicator while a wait lasts: shown at the first turn that goes on waiting, moved
// each turn with a limit, taken down however the wait ends.
class WaitIndicator {
 public:
  explicit WaitIndicator(IcvBaseManager* host) : host_(host) {}
  ~WaitIndicator() {
    if (indicator_ && id_ != 0) indicator_->StopProgress(id_);
  }
  void Show(WideStringView text, std::int32_t limit) {
    if (shown_) return;
    shown_ = true;
    auto provider = GetHostService<IpwHostObjectProvider>(host_.Get(), services::kHostObjects);
    if (!provider) return;
    ComPtr<IUnknown> object;
    SafeCallCheck(provider->GetIndicator(object.Put()));
    indicator_ = QueryAs<IpwIndicatorInternal>(object.Get());
    if (!indicator_) return;
    BString caption(text);
    id_ = indicator_->StartProgress(caption.Get(), 0, limit > 0 ? limit : 0);
  }
  void Update(std::int32_t left) {
    if (indicator_ && id_ != 0) indicator_->UpdateProgress(id_, left);
  }

 private:
  ComPtr<IcvBaseManager> host_;
  ComPtr<IpwIndicatorInternal> indicator_;
  std::int32_t id_ = 0;
  bool shown_ = false;
};

}  // namespace

TpwBrowserMethods::TpwBrowserMethods(IpwSysManager* sysManager)
    : AutoImplements(std::array{IpwBrowserMethods::iid}), sysManager_(sysManager) {}

ComPtr<IcvBaseManager> TpwBrowserMethods::Host() {
  ComPtr<IcvBaseManager> host;
  if (sysManager_) SafeCallCheck(sysManager_->GetManager(host.Put()));
  return host;
}

void TpwBrowserMethods::CheckLegacy() {
  OleVariant legacy = GetSettingValue(Host().Get(), kLegacyWebTestingSetting);
  if (legacy.Type() == VT_BOOL && legacy.Get().boolVal != VARIANT_FALSE) throw EOleSysError(kLegacyBrowserText, E_FAIL);
}

HRESULT TpwBrowserMethods::Browser(BSTR name, const VARIANT& index, IDispatch** value) {
  return SafeCall([&] {
    if (!value) throw EOleSysError(u"No place for the browser", E_POINTER);
    *value = nullptr;
    CheckLegacy();
    const WideString browserName(BstrView(name));
    const std::int32_t browserIndex = OptionalIntArgument(index, 1);
    auto host = Host();
    auto found = WaitForBrowser(browserName, browserIndex, IntSetting(host.Get(), kBrowserWaitSetting, 0));
    if (!found) {
      const WideString text = BrowserCallText(host.Get(), browserName, browserIndex);
      found = DispatchOf(FindPageByIdentification(host.Get(), text).Get());
      if (auto log = ExtendedLog(host.Get())) {
        OleVariant message(WideFormat(kObjectNotFoundText, {text}));
        OleVariant details(kBrowserNotFoundDetails);
        SafeCallCheck(log->Error(message.Get(), details.Get(), 300, NewAttributes(log.Get()).Get(),
                                 OleVariant::Null().Get(), -1));
      }
    }
    *value = found.Detach();
  });
}

HRESULT TpwBrowserMethods::WaitBrowser(BSTR name, std::int32_t waitTime, const VARIANT& index, IDispatch** value) {
  return SafeCall([&] {
    if (!value) throw EOleSysError(u"No place for the browser", E_POINTER);
    *value = nullptr;
    CheckLegacy();
    const WideString browserName(BstrView(name));
    const std::int32_t browserIndex = OptionalIntArgument(index, 1);
    auto found = WaitForBrowser(browserName, browserIndex, waitTime);
    if (!found) {
      auto host = Host();
      found = DispatchOf(
          FindPageByIdentification(host.Get(), BrowserCallText(host.Get(), browserName, browserIndex)).Get());
    }
    *value = found.Detach();
  });
}

HRESULT TpwBrowserMethods::FindByIdentification(const VARIANT& names, const VARIANT& values, IDispatch** object,
                                                VARIANT_BOOL* handled) {
  return SafeCall([&] {
    if (!object || !handled) throw EOleSysError(u"No place for the object", E_POINTER);
    *object = nullptr;
    *handled = VARIANT_FALSE;
    if (!IsTextPart(FirstPart(names), u"ObjectType") || !IsTextPart(FirstPart(values), u"Browser")) return;
    *handled = VARIANT_TRUE;
    auto found = WaitForBrowser(u"*", 1, 0);
    if (found && QueryAs<IpwSysNode>(found.Get())) {
      auto wrapped = WrapBrowserProxy(found.Get(), sysManager_.Get());
      *object = QueryAs<IDispatch>(wrapped.Get()).Detach();
    }
  });
}

ComPtr<IDispatch> TpwBrowserMethods::Recognise(IpwSysNode* sys, WideStringView name, std::int32_t index,
                                               bool ambiguityCheck) {
  const WideString mask = WideLowerCase(name);
  TpwSysNodeChildren children;
  GetSysNodeChildren(sys, false, children);
  ComPtr<IDispatch> first;
  std::vector<WideString> names;
  for (const auto& child : children) {
    auto process = BrowserProcessName(child.Get());
    if (!process || !WideMatchesMask(mask, WideLowerCase(*process))) continue;
    if (!BrowserNodeName(child.Get(), index)) continue;
    if (!first) first = DispatchOf(child.Get());
    if (!ambiguityCheck) break;
    names.push_back(FullNameOf(child.Get()));
  }
  if (names.size() > 1) {
    WideString list;
    for (const auto& n : names) list += (list.empty() ? u"" : u"<br>") + n;
    if (auto log = ExtendedLog(Host().Get())) {
      OleVariant message(kAmbiguousBrowserText);
      OleVariant details(AmbiguousBrowserDetails(list));
      SafeCallCheck(log->Warning(message.Get(), details.Get(), 300, NewAttributes(log.Get()).Get(),
                                 OleVariant::Null().Get(), -1));
    }
  }
  return first;
}

ComPtr<IDispatch> TpwBrowserMethods::WaitForBrowser(WideStringView name, std::int32_t index, std::int32_t waitTime) {
  auto node = GetSliceNode();
  auto sys = QueryAs<IpwSysNodeEx>(node.Get());
  if (!sys) return nullptr;
  auto host = Host();
  const bool running = IsTestRunning(host.Get());
  if (!running) waitTime = 0;
  const bool hasLog = running && ExtendedLog(host.Get());
  const bool unlimited = waitTime < 0;
  const DWORD start = GetTickCount();
  auto run = RunBrowsers(host.Get());
  // Browser("*") looks for the browser of the current run while the run has an item.
  ComPtr<IpwBrowserRunItem> runItem;
  if (name == u"*" && run) {
    ComPtr<IDispatch> item;
    SafeCallCheck(run->GetRunItem(item.Put()));
    runItem = QueryAs<IpwBrowserRunItem>(item.Get());
  }
  const bool currentRun = runItem != nullptr;
  const bool ambiguityCheck =
      hasLog &&
      (name == u"*" ? !currentRun : name.find(u'*') != WideStringView::npos || name.find(u'?') != WideStringView::npos);
  auto processes = currentRun ? GetHostService<IpwProcessInfoService>(host.Get(), services::kProcessInfo) : nullptr;
  ComPtr<IDispatch> result;
  WaitIndicator indicator(host.Get());
  for (;;) {
    if (currentRun) {
      auto ofRun = BrowserOfRun(sys.Get(), runItem.Get(), processes.Get());
      if (ofRun.definite) {
        result = ofRun.definite;
        break;
      }
      if (ofRun.candidate) result = ofRun.candidate;
    }
    if (!result || !NodeExists(result.Get())) result = Recognise(sys.Get(), name, index, ambiguityCheck);
    if (result && !currentRun) break;
    if (IsTestRunning(host.Get()) != running) break;
    const DWORD elapsed = GetTickCount() - start;
    if (!unlimited && elapsed >= static_cast<DWORD>(waitTime)) break;
    indicator.Show(WideFormat(u"Waiting for %s", {BrowserCallText(host.Get(), name, index)}), waitTime);
    if (!unlimited) indicator.Update(waitTime - static_cast<std::int32_t>(elapsed));
    SafeCallCheck(sys->Refresh());
    SleepMs(kBrowserWaitStepMs);
  }
  if (!result) return nullptr;
  // The browser found is linked to the run before Browser("*") wraps it in the proxy.
  LinkToRun(run.Get(), result.Get());
  if (!currentRun && name == u"*") {
    auto wrapped = WrapBrowserProxy(result.Get(), sysManager_.Get());
    result = QueryAs<IDispatch>(wrapped.Get());
  }
  return result;
}

}  // namespace pw::web
