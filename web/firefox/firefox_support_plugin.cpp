/*
 * Decides which hook library belongs in a Firefox process, sends the settings and commands that
 * load or unload it, and answers the host's questions about builders, bitmaps, options and page
 * waits. A check of the process's module list has to come first: it stores the chosen library
 * under the process id, and InstallHook and RemoveHook look it up there and send nothing when it
 * is absent. Helpers report COM errors by throwing, and the SafeCall around them turns that into a
 * failure result. Separate locks guard the library table, the bitmap slots and the set of versions
 * already counted.
 */
#include "web/firefox/firefox_support_plugin.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/host/host_services.h"
#include "core/host/host_settings.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/automation/bstr.h"
#include "platform/automation/out_params.h"
#include "platform/com/guid.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "platform/ui/resources.h"
#include "web/controls/wait_objects.h"
#include "web/firefox/firefox_object_builder.h"
#include "web/hooks/hook_settings.h"
#include "web/settings/web_settings.h"

namespace pw::web {

namespace {

constexpr char16_t kWarningName[] =
    u"Show the 'Firefox Is Running the Flash Player Plug-In in Out-Of-Process Mode' message";
constexpr char16_t kWarningDescription[] =
    u"Specifies whether the test engine will display a special message when it detects that you are using the "
    u"out-of-process Firefox Flash Player plug-in.";

// Cuts after the last slash of either kind, so "C:\ff/xul.dll" gives "xul.dll" and a bare name
// comes back whole. The result is a view into the argument and must not outlive it.
WideStringView FileNamePart(WideStringView path) {
  const auto slash = path.find_last_of(u"/\\");
  return slash == WideStringView::npos ? path : path.substr(slash + 1);
}

// A null process gives id 0, which then serves as an ordinary key of the library table.
std::int32_t ProcessIdOf(IpwProcess* process) {
  std::int32_t id = 0;
  if (process) SafeCallCheck(process->GetProcessId(&id));
  return id;
}

// A late-bound method call with the arguments in declared order; its result is not read.
void CallMethod(IDispatch* target, DISPID id, std::vector<VARIANT> args) {
  std::reverse(args.begin(), args.end());  // DISPPARAMS holds them last first
  // The VARIANTs in the vector are plain copies that nobody clears here; the caller's OleVariants
  // own the contents and must live until Invoke returns.
  DISPPARAMS params{args.data(), nullptr, static_cast<std::uint32_t>(args.size()), 0};
  OleVariant result;
  target->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, result.Put(), nullptr, nullptr);
}

// The setting's GUID travels as text, as the first of the two arguments.
void SendSetting(IDispatch* target, const GUID& key, const OleVariant& value) {
  OleVariant keyText{WideStringView(Utf8ToWide(GuidToString(key)))};
  CallMethod(target, dispids::IpwHookCommandTarget::kSetParameter, {*keyText.Ptr(), *value.Ptr()});
}

void SendCommand(IDispatch* target, WideStringView command, WideStringView library) {
  OleVariant commandText(command), libraryText(library), reply;
  VARIANT byRef;
  // The third argument is an out VARIANT: the target may write its answer into reply, which frees
  // it on return. The answer is not looked at.
  byRef.vt = VT_BYREF | VT_VARIANT;
  byRef.pvarVal = reply.Ptr();
  CallMethod(target, dispids::IpwHookCommandTarget::kExecuteCommand, {*commandText.Ptr(), *libraryText.Ptr(), byRef});
}

// Strict on type: an integer 1 or a text "True" counts as false.
bool IsTrue(const OleVariant& v) { return v.Get().vt == VT_BOOL && v.Get().boolVal != VARIANT_FALSE; }

}  // namespace

// ---- Versions, tree model, statistics -------------------------------------------------------

std::optional<TpwFirefoxHook> FirefoxHookForVersion(const std::optional<FileVersion>& version) {
  if (!version) return TpwFirefoxHook{u"pwFF3Hook.dll", 0};
  if (version->major == 1 && version->minor == 9) return TpwFirefoxHook{u"pwFF3Hook.dll", 3};
  if (version->major == 2 && version->minor == 0) return TpwFirefoxHook{u"pwFF4Hook.dll", 4};
  // The upper bound keeps the cast to a signed 32-bit version from going negative. Major 12, for
  // example, gives "pwFF12Hook.dll" counting 12.
  if (version->major >= 5 && version->major <= 0x7FFFFFFF) {
    char name[32];
    // The longest name has ten digits, 22 characters and the terminator, so 32 bytes are enough.
    std::snprintf(name, sizeof name, "pwFF%uHook.dll", static_cast<unsigned>(version->major));
    return TpwFirefoxHook{Utf8ToWide(name), static_cast<std::int32_t>(version->major)};
  }
  return std::nullopt;
}

std::optional<TpwFirefoxHook> ChooseFirefoxHook(IpwModuleList* modules) {
  if (!modules) return std::nullopt;
  std::int32_t count = 0;
  SafeCallCheck(modules->GetCount(&count));
  for (std::int32_t i = 0; i < count; ++i) {
    BString name;
    SafeCallCheck(modules->GetName(i, name.Put()));
    // This view points into name, which is declared inside the loop body and so lives as long as
    // the view is used.
    const WideStringView file = FileNamePart(name.View());
    if (!SameTextIgnoringCase(file, u"xpcom_core.dll") && !SameTextIgnoringCase(file, u"xul.dll")) continue;
    BString folder;
    WideString path;
    if (Succeeded(modules->GetFolder(i, folder.Put()))) path = WideString(folder.View());
    // A separator is added only to a folder that has text. With no folder the path stays the bare
    // file name, not a name at the root.
    if (!path.empty() && path.back() != u'/' && path.back() != u'\\') path += u'/';
    path += file;
    FileVersion v;
    std::optional<FileVersion> version;
    if (GetFileVersion(WideToUtf8(path), v)) version = v;
    // An unreadable version still yields a hook and ends the search here. Only a version that was
    // read and does not count, such as 3.0, lets the loop go on to the next module.
    if (auto hook = FirefoxHookForVersion(version)) return hook;
  }
  return std::nullopt;
}

std::int32_t SettingToTreeModel(const VARIANT& value) {
  switch (value.vt) {
    case VT_I2: return value.iVal;
    case VT_I4: return value.lVal;
    case VT_BSTR: {
      const WideStringView text = BstrView(value.bstrVal);
      if (SameTextIgnoringCase(text, u"DOM")) return 0;
      if (SameTextIgnoringCase(text, u"Tag")) return 1;
      if (SameTextIgnoringCase(text, u"Hybrid")) return 2;
      return 3;
    }
    // Other types, an empty variant included, give the same number as "Hybrid".
    default: return 2;
  }
}

GUID TpwFirefoxStatistics::CounterKey(std::int32_t version) {
  GUID key = kFirefoxVersionCounterBase;
  // Only the first GUID field changes, so version 5 gives the key that starts with 00000005 and
  // keeps the rest of the base.
  key.Data1 = static_cast<std::uint32_t>(version);
  return key;
}

bool TpwFirefoxStatistics::CountFirefoxVersion(std::int32_t version) {
  const GUID key = CounterKey(version);
  {
    std::lock_guard guard(lock_);
    // The insert is both test and mark in one step under the lock, so of two threads meeting the
    // same version only one goes on. The mark stays even if the counters fail below, so a failed
    // count is not tried again.
    if (!met_.insert(key).second) return false;
  }
  try {
    if (counters_.registerCounter) counters_.registerCounter(key, u"Firefox version");
    if (counters_.increment) counters_.increment(key, 1);
  } catch (...) {  // the statistics library failing is ignored
  }
  return true;
}

TpwFirefoxStatistics& FirefoxStatistics() {
  static TpwFirefoxStatistics statistics(UsageCounters());
  return statistics;
}

// ---- The plug-in ----------------------------------------------------------------------------

TpwFFSupportPlugin::~TpwFFSupportPlugin() {
  // A slot is still 0 when its bitmap was never asked for, and is then skipped.
  for (HBITMAP b : {typeBitmap_, flexBitmap_, airBitmap_, flashBitmap_, xulBitmap_})
    if (b) DeleteObject(b);
}

// Takes the slot by reference so that the first request fills the member itself. The lock covers
// both test and load, so two threads cannot load the same bitmap twice and lose one handle. The
// plug-in keeps ownership of the handle it returns.
HBITMAP TpwFFSupportPlugin::Bitmap(HBITMAP& slot, const char* resource) {
  std::lock_guard guard(bitmapLock_);
  if (!slot) slot = LoadModuleBitmap(resource);
  return slot;
}

HRESULT TpwFFSupportPlugin::GetBuilder(std::int32_t, IpwSysNodeBuilder** builder) {
  return SafeCall([&] {
    CheckOut(builder);
    // The new builder is made before the old pointer is touched, so a throw here leaves the
    // caller's variable as it was. A non-null value already in that variable is released, so the
    // caller must pass null or a reference it owns.
    ComPtr<IpwSysNodeBuilder> made(MakeObject<TpwFFObjectBuilder>(Manager()).Get());
    if (*builder) (*builder)->Release();
    *builder = made.Detach();
  });
}

HRESULT TpwFFSupportPlugin::BuilderProviderOperation7(IUnknown** object) {
  return SafeCall([&] {
    CheckOut(object);
    // Leaves null in the caller's variable after releasing what it held, so it must come in as
    // null or as an owned reference.
    if (*object) (*object)->Release();
    *object = nullptr;
  });
}

HRESULT TpwFFSupportPlugin::GetCount(std::int32_t* count) {
  return SafeCall([&] { SetOutValue(count, 1); });
}
HRESULT TpwFFSupportPlugin::GetOptionKey(std::int32_t index, GUID* key) {
  return SafeCall([&] {
    CheckOut(key);
    if (index == 0) *key = kFirefoxWarningOptionKey;
  });
}
HRESULT TpwFFSupportPlugin::GetOptionName(std::int32_t index, BSTR* name) {
  return SafeCall([&] { SetOut(name, index == 0 ? WideStringView(kWarningName) : WideStringView()); });
}
HRESULT TpwFFSupportPlugin::GetOptionDescription(std::int32_t index, BSTR* description) {
  return SafeCall([&] { SetOut(description, index == 0 ? WideStringView(kWarningDescription) : WideStringView()); });
}

HRESULT TpwFFSupportPlugin::GetKindBitmap(BSTR kindName, std::int32_t* bitmap) {
  return SafeCall([&] {
    CheckOut(bitmap);
    const WideStringView name = BstrView(kindName);
    if (SameTextIgnoringCase(name, u"flexobject")) *bitmap = Bitmap(flexBitmap_, "FLEXOBJECT");
    else if (SameTextIgnoringCase(name, u"airobject")) *bitmap = Bitmap(airBitmap_, "AIROBJECT");
    else if (SameTextIgnoringCase(name, u"flashobject")) *bitmap = Bitmap(flashBitmap_, "FLASHOBJECT");
    else if (SameTextIgnoringCase(name, u"xulobject")) *bitmap = Bitmap(xulBitmap_, "XULOBJECT");
    else *bitmap = Bitmap(typeBitmap_, "FFOBJECT");
  });
}

HRESULT TpwFFSupportPlugin::GetTypeKey(GUID* key) {
  return SafeCall([&] { SetOutValue(key, kFirefoxObjectType); });
}
HRESULT TpwFFSupportPlugin::GetTypeName(BSTR* name) {
  return SafeCall([&] { SetOut(name, u"NativeFirefoxObject"); });
}
HRESULT TpwFFSupportPlugin::GetOrder(std::int32_t* order) {
  return SafeCall([&] { SetOutValue(order, 0); });
}
HRESULT TpwFFSupportPlugin::GetTag(std::int32_t* tag) {
  return SafeCall([&] { SetOutValue(tag, tag_); });
}
HRESULT TpwFFSupportPlugin::SetTag(std::int32_t tag) {
  tag_ = tag;
  return S_OK;
}
HRESULT TpwFFSupportPlugin::GetBitmap(std::int32_t* bitmap) {
  return SafeCall([&] {
    CheckOut(bitmap);
    *bitmap = Bitmap(typeBitmap_, "FFOBJECT");
  });
}

// The single item is the plug-in itself, seen as its type descriptor; the caller receives a
// reference of its own and must release it.
VARIANT_BOOL TpwFFSupportPlugin::GetItem(std::int32_t index, IUnknown** item) {
  if (!item) return VARIANT_FALSE;
  if (index != 0) {
    *item = nullptr;
    return VARIANT_FALSE;
  }
  *item = static_cast<IpwObjectTypeDescriptor*>(this);
  (*item)->AddRef();
  return VARIANT_TRUE;
}

// Answers VARIANT_TRUE only when it puts a wait object into the result. The checks inside the
// lambda leave early with the answer still empty, and the test after it turns both that and a
// failure into VARIANT_FALSE.
VARIANT_BOOL TpwFFSupportPlugin::GetCallInformation(IpwObjectCallInfoRequest* info, VARIANT* result) {
  // The result is cleared before anything can fail, so the caller never reads a stale value after
  // VARIANT_FALSE.
  if (result) VariantClear(result);
  if (!info || !result) return VARIANT_FALSE;
  OleVariant answer;
  const HRESULT hr = SafeCall([&] {
    GUID member{};
    SafeCallCheck(info->GetTypeKey(&member));
    if (member != kPageWaitMember) return;
    ComPtr<IUnknown> object;
    SafeCallCheck(info->GetObjectOfKind(member, object.Put()));
    auto window = QueryAs<IpwWindowObjectInfo>(object.Get());
    if (!window) return;
    BString className;
    SafeCallCheck(window->GetWndClass(className.Put()));
    if (!SameTextIgnoringCase(className.View(), u"MozillaWindowClass")) return;
    auto wait = MakeObject<TpwWaitPageObject>();
    answer = OleVariant(static_cast<IDispatch*>(wait.Get()));
  });
  if (Failed(hr) || answer.Get().vt == VT_EMPTY) return VARIANT_FALSE;
  *result = answer.Detach();
  return VARIANT_TRUE;
}

// ---- Hooks ----------------------------------------------------------------------------------

bool TpwFFSupportPlugin::CheckProcessModules(IpwProcess* process, IpwModuleList* modules) {
  // Shared by both ways the host asks about a process. It does more than test: an accepted process
  // gets its library stored and its version counted.
  auto hook = ChooseFirefoxHook(modules);
  if (!hook) return false;
  const std::int32_t id = ProcessIdOf(process);
  {
    std::lock_guard guard(librariesLock_);
    // A repeated check of the same process id replaces the library stored earlier.
    libraries_[id] = hook->library;
  }
  // Called after the library lock is released, since counting takes a lock of its own and calls
  // out to the counters.
  statistics_.CountFirefoxVersion(hook->version);
  return true;
}

WideString TpwFFSupportPlugin::HookLibraryOf(std::int32_t processId) const {
  // Returns a copy, so callers can make their COM calls without holding the lock.
  std::lock_guard guard(librariesLock_);
  auto at = libraries_.find(processId);
  return at == libraries_.end() ? WideString() : at->second;
}

// Here the host supplies the module list, while IsProcessSupported has to fetch it from the
// process service first.
HRESULT TpwFFSupportPlugin::IsTargetProcess(IpwProcess* process, IpwModuleList* modules, VARIANT_BOOL* result) {
  return SafeCall([&] { SetOutBool(result, CheckProcessModules(process, modules)); });
}

HRESULT TpwFFSupportPlugin::IsProcessSupported(IpwProcess* process, VARIANT_BOOL* supported) {
  return SafeCall([&] {
    CheckOut(supported);
    *supported = VARIANT_FALSE;
    auto service = GetHostService<IpwProcessInfoService>(Manager(), services::kProcessInfo);
    // Without the process service the answer stays the VARIANT_FALSE set above, and the call
    // succeeds.
    if (!service) return;
    ComPtr<IpwModuleList> modules;
    SafeCallCheck(service->GetProcessModules(process, modules.Put()));
    SetOutBool(supported, CheckProcessModules(process, modules.Get()));
  });
}

HRESULT TpwFFSupportPlugin::InstallHook(IpwProcess* process) {
  return SafeCall([&] {
    // No agent for the process means nothing to talk to; the call still succeeds.
    auto target = HookAgent(process);
    if (!target) return;
    const WideString library = HookLibraryOf(ProcessIdOf(process));
    if (library.empty()) return;  // never accepted: nothing to load
    IcvBaseManager* host = Manager();
    const OleVariant identification = GetSettingValue(host, kIdentificationAttributeKey);
    // Anything other than the text "Name", a missing or non-text setting included, is sent as
    // False.
    const bool byName =
        identification.Get().vt == VT_BSTR && SameTextIgnoringCase(BstrView(identification.Get().bstrVal), u"Name");
    // The four settings go out before the load command, so they are already with the agent when
    // the library is told to load.
    SendSetting(target.Get(), kPublishedTreeModelKey,
                OleVariant(SettingToTreeModel(GetSettingValue(host, kTreeModelKey).Get())));
    SendSetting(target.Get(), kPublishedIdentifyByNameKey, OleVariant(byName));
    SendSetting(target.Get(), kLegacyFeaturesKey, GetSettingValue(host, kLegacyFeaturesKey));
    SendSetting(target.Get(), kIgnoreDynamicUrlParamsKey,
                OleVariant(IsTrue(GetSettingValue(host, kIgnoreDynamicUrlParamsKey))));
    SendCommand(target.Get(), kLoadHookCommand, library);
  });
}

HRESULT TpwFFSupportPlugin::RemoveHook(IpwProcess* process) {
  return SafeCall([&] {
    auto target = HookAgent(process);
    if (!target) return;
    // The table entry is only read, not erased, so the same process can be hooked again without a
    // new check.
    const WideString library = HookLibraryOf(ProcessIdOf(process));
    if (library.empty()) return;
    SendCommand(target.Get(), kUnloadHookCommand, library);
  });
}

ComPtr<IcvPlugin> CreateFirefoxSupportPlugin() { return ComPtr<IcvPlugin>(MakeObject<TpwFFSupportPlugin>().Get()); }

}  // namespace pw::web
