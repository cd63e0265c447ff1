// The five Open-Applications plug-ins, each a row of the tables below: interfaces, object
// types, call information, which processes they serve and the exact hook command sequences.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "openapps/open_app_plugins.h"
#include "openapps/registrator.h"
#include "openapps_fixture.h"
#include "platform/automation/safearray.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stub_node_objects.h"

namespace pw {
namespace {

// The values serve as indexes into the names below and into OpenAppsPluginTable, so the order here
// must match both.
enum Kind { MSVC, Delphi, MSAA, UIA, VB };
const char* const kKindNames[] = {"MSVC", "Delphi", "MSAA", "UIA", "VB"};

// Creates a plug-in that is not yet initialized, which some tests rely on. The returned pointer
// takes its own reference before the temporary one goes away. Null comes back only for a value
// outside the enum.
ComPtr<IcvPlugin> Make(Kind k) {
  switch (k) {
    case MSVC: return ComPtr<IcvPlugin>(MakeObject<TpwMSVCPlugin>().Get());
    case Delphi: return ComPtr<IcvPlugin>(MakeObject<TpwDelphiPlugin>().Get());
    case MSAA: return ComPtr<IcvPlugin>(MakeObject<TpwMSAAPlugin>().Get());
    case UIA: return ComPtr<IcvPlugin>(MakeObject<TpwUiaSupportPlugin>().Get());
    case VB: return ComPtr<IcvPlugin>(MakeObject<TpwVBAppPlugin>().Get());
  }
  return nullptr;
}

// What the host asks call information for: an object of a type (the shared request stand-in
// with that type and no object).
ComPtr<web::test::TCallRequest> CallInfoRequest(const GUID& type) {
  auto request = MakeObject<web::test::TCallRequest>();
  request->kind = type;
  return request;
}

// Reads the name and on the way checks the answers that are the same for each call information
// object. An object without the interface gives a marker text, so a comparison fails readably
// instead of crashing.
WideString CallInfoName(IUnknown* object) {
  auto info = QueryAs<IpwObjectCallInformation>(object);
  if (!info) return u"(none)";
  // The flags and the count start at values other than the expected ones, so a getter that returns
  // S_OK without writing is caught.
  VARIANT_BOOL first = VARIANT_FALSE, second = VARIANT_TRUE;
  std::int32_t count = 0;
  BString name, param;
  EXPECT_EQ(info->GetFirstFlag(&first), S_OK);
  EXPECT_EQ(info->GetSecondFlag(&second), S_OK);
  EXPECT_EQ(info->GetParamCount(&count), S_OK);
  EXPECT_EQ(info->GetParamName(7, param.Put()), S_OK);  // "Name" for any index
  EXPECT_EQ(first, VARIANT_TRUE);
  EXPECT_EQ(second, VARIANT_FALSE);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(param.View(), u"Name");
  EXPECT_EQ(info->GetName(name.Put()), S_OK);
  return WideString(name.View());
}

// The call information a variant carries, as a list of names ("" for an empty variant).
std::vector<WideString> CallInfoNames(const OleVariant& v) {
  // Three shapes are understood: empty for no information, a dispatch pointer for a single object
  // and an array of variants for several. Anything else becomes a marker text that matches no
  // expected list.
  const VARIANT& x = *v.Ptr();
  if (x.vt == VT_EMPTY) return {};
  if (x.vt == VT_DISPATCH) return {CallInfoName(x.pdispVal)};
  if (x.vt == (VT_ARRAY | VT_VARIANT)) {
    std::vector<WideString> names;
    // With these starting bounds the loop does not run if the bounds cannot be read, and the list
    // stays empty.
    std::int32_t lo = 0, hi = -1;
    SafeArrayGetLBound(x.parray, 1, &lo);
    SafeArrayGetUBound(x.parray, 1, &hi);
    for (std::int32_t i = lo; i <= hi; ++i) {
      // Getting an element copies it and adds a reference to the object inside. Declaring the
      // variant within the loop releases that reference before the next element is read.
      OleVariant item;
      SafeArrayGetElement(x.parray, &i, item.Ptr());
      EXPECT_EQ(item.Ptr()->vt, VT_UNKNOWN);
      names.push_back(CallInfoName(item.Ptr()->punkVal));
    }
    return names;
  }
  return {u"(unexpected variant)"};
}

class Plugins : public OpenAppsTest {
 protected:
  // Runs the two start-up steps in the order the plug-ins expect. The checks are EXPECT because
  // the fatal ASSERT forms cannot be used in a function that returns a value.
  ComPtr<IcvPlugin> Started(Kind k) {
    auto p = Make(k);
    EXPECT_EQ(p->Initialize(host->Manager()), S_OK);
    EXPECT_EQ(p->PostInitialize(), S_OK);
    return p;
  }
};

struct DescriptorRow {
  Kind kind;
  const char* typeKey;
  const char16_t* typeName;
  std::int32_t order;
  // Interfaces beyond the common ones. In each row the two lists together cover the same six
  // optional interfaces, so a new optional interface belongs in one list of every row.
  std::vector<IID> answers, refuses;
};

// The plug-ins are only created here, not initialized, so interfaces, keys, type data and bitmaps
// must be available without a manager.
TEST_F(Plugins, DescribeTheirObjectTypesAndAnswerTheirInterfaces) {
  const IID hook = IpwOpenAppHookProvider::iid, hook2 = IpwOpenAppHookProvider2::iid;
  const IID page = IpwSettingsPageProvider::iid, listener = IpwSettingsChangeListener::iid;
  const IID kinds = IpwObjectKindProvider::iid, a = IpwSettingValueValidator::iid, b = IcvSettingsContributor::iid;
  const std::vector<IID> common = {IcvPlugin::iid, IcvKeyItem::iid, IpwObjectTypeDescriptor::iid,
                                   IpwSubProviderList::iid, IpwObjectCallProvider::iid, hook};
  const std::vector<DescriptorRow> rows = {
      {MSVC, "{CA743EE8-5C5E-4DBD-A181-C9237877D4C1}", u"NativeCPPObject", 0, {}, {hook2, page, listener, kinds, a, b}},
      {Delphi, "{2675B1F0-347D-4847-A3A3-EF9C7E645BA7}", u"NativeDelphiObject", 0, {}, {hook2, page, listener, kinds, a, b}},
      {MSAA, "{29A12FDA-8C07-40A5-9C08-2588BCE9AA97}", u"NativeMSAA", -1000, {page, listener, a, b}, {hook2, kinds}},
      {UIA, "{F9475F9C-D137-4928-A5B1-FF98C1443C52}", u"NativeUIAObject", -999, {hook2, page, listener, kinds}, {a, b}},
      {VB, "{543EA129-115D-4E1C-BA3A-AD1FDBEB67D4}", u"NativeVBObject", 0, {hook2}, {page, listener, kinds, a, b}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(kKindNames[row.kind]);
    // Counted before the plug-in exists. The inner block then releases the plug-in and the
    // interface pointers, so the count at the end shows whether the bitmap was freed.
    const std::int32_t handlesBefore = GdiObjectCount();
    {
      auto p = Make(row.kind);
      for (const auto& iid : common) {
        ComPtr<IUnknown> i;
        EXPECT_EQ(p->QueryInterface(iid, i.PutVoid()), S_OK) << GuidToString(iid);
      }
      for (const auto& iid : row.answers) {
        ComPtr<IUnknown> i;
        EXPECT_EQ(p->QueryInterface(iid, i.PutVoid()), S_OK) << GuidToString(iid);
      }
      for (const auto& iid : row.refuses) {
        ComPtr<IUnknown> i;
        EXPECT_EQ(p->QueryInterface(iid, i.PutVoid()), E_NOINTERFACE) << GuidToString(iid);
      }
      // Every interface's key is the plug-in's key.
      GUID pluginKey{}, hookKey{};
      ASSERT_EQ(p->GetKey(&pluginKey), S_OK);
      ASSERT_EQ(QueryAs<IpwOpenAppHookProvider>(p.Get())->GetKey(&hookKey), S_OK);
      EXPECT_EQ(hookKey, pluginKey);
      EXPECT_EQ(GuidToString(pluginKey), GuidToString(OpenAppsPluginTable()[row.kind].key));
      // Calls a key getter through a member pointer, so one helper serves interfaces whose getters
      // have different names. A null interface gives a zero key instead of a crash.
      auto keyOf = [](auto* intf, auto getter) {
        GUID key{};
        if (intf) (intf->*getter)(&key);
        return key;
      };
      if (auto page = QueryAs<IpwSettingsPageProvider>(p.Get())) {
        EXPECT_EQ(keyOf(page.Get(), &IpwSettingsPageProvider::GetPageKey), pluginKey);
        EXPECT_EQ(keyOf(QueryAs<IpwSettingsChangeListener>(p.Get()).Get(), &IpwSettingsChangeListener::GetListenerKey),
                  pluginKey);
      }
      // Of the plug-ins in the table only MSAA answers this interface, so the block runs for that
      // row alone. Its operations accept a null setting and an empty variant and report success.
      if (auto extA = QueryAs<IpwSettingValueValidator>(p.Get())) {
        EXPECT_EQ(keyOf(extA.Get(), &IpwSettingValueValidator::GetKey), pluginKey);
        EXPECT_EQ(keyOf(QueryAs<IcvSettingsContributor>(p.Get()).Get(), &IcvSettingsContributor::GetKey), pluginKey);
        VARIANT v{};
        EXPECT_EQ(extA->ValidatorOperation4(), S_OK);
        EXPECT_EQ(extA->ValidateSetting(nullptr, v), S_OK);
        EXPECT_EQ(extA->ValidatorOperation6(v), S_OK);
      }

      auto d = QueryAs<IpwObjectTypeDescriptor>(p.Get());
      GUID type{};
      BString name;
      // Neither starting value is expected in a row, so a getter that succeeds without writing its
      // result is noticed.
      std::int32_t order = 1, tag = -1;
      ASSERT_EQ(d->GetTypeKey(&type), S_OK);
      ASSERT_EQ(d->GetTypeName(name.Put()), S_OK);
      ASSERT_EQ(d->GetOrder(&order), S_OK);
      EXPECT_EQ(GuidToString(type), row.typeKey);
      EXPECT_EQ(name.View(), row.typeName);
      EXPECT_EQ(order, row.order);
      ASSERT_EQ(d->GetTag(&tag), S_OK);
      EXPECT_EQ(tag, 0);
      ASSERT_EQ(d->SetTag(42), S_OK);
      ASSERT_EQ(d->GetTag(&tag), S_OK);
      EXPECT_EQ(tag, 42);

      // The bitmap is loaded once and stays the plug-in's.
      std::int32_t first = 0, second = 0;
      ASSERT_EQ(d->GetBitmap(&first), S_OK);
      ASSERT_EQ(d->GetBitmap(&second), S_OK);
      EXPECT_EQ(first, second);
      // Two requests may add only one graphics object. The handle remains the plug-in's property,
      // so a caller must not delete it.
      EXPECT_EQ(GdiObjectCount(), handlesBefore + 1);
      BitmapData data;
      ASSERT_TRUE(GetBitmapData(first, data));
      EXPECT_EQ(data.width, 16);
      EXPECT_EQ(data.height, 16);

      // The one-item list answers the descriptor; the UI Automation plug-in only at index 0.
      auto list = QueryAs<IpwSubProviderList>(p.Get());
      EXPECT_EQ(list->GetCount(), 1);
      for (std::int32_t index : {0, 5}) {
        // The pointer starts as a non-null dummy so that a refusal has to write null. It is not
        // used as an object: on success it has been replaced, and on refusal it is only compared.
        IUnknown* item = reinterpret_cast<IUnknown*>(0x1);
        const bool expected = index == 0 || row.kind != UIA;
        EXPECT_EQ(list->GetItem(index, &item), expected ? VARIANT_TRUE : VARIANT_FALSE) << index;
        if (expected) {
          // Different interface pointers of one COM object may have different addresses, so the
          // objects are compared by their identity.
          EXPECT_EQ(IdentityOf(item), IdentityOf(d.Get()));
          // The item is a raw pointer with a counted reference. Without this release the plug-in
          // would outlive the block and its bitmap would still be counted below.
          item->Release();
        } else {
          EXPECT_EQ(item, nullptr);
        }
      }
    }
    EXPECT_EQ(GdiObjectCount(), handlesBefore);  // the plug-in freed its bitmap
  }
}

TEST_F(Plugins, MissingBitmapResourceFailsAndIsNotCached) {
  auto p = Make(VB);
  auto d = QueryAs<IpwObjectTypeDescriptor>(p.Get());
  // Takes the resource table away so that loading fails. The registration is global, so the table
  // has to be put back, here also to show that the same plug-in then succeeds.
  RegisterModuleResources(nullptr);
  std::int32_t bitmap = -1;
  EXPECT_TRUE(Failed(d->GetBitmap(&bitmap)));
  // The error must name the resource that could not be found, which tells a maintainer which
  // bitmap is missing.
  EXPECT_NE(LastErrorText().find(u"VB_OBJECT"), WideString::npos);
  RegisterModuleResources(&ModuleResourceTable());
  ASSERT_EQ(d->GetBitmap(&bitmap), S_OK);
  EXPECT_TRUE(IsGdiObject(bitmap));
}

// Kind names are matched without regard to case, and a kind other than Silverlight shares the
// bitmap of the object type.
TEST_F(Plugins, UiaKindBitmapsForSilverlightAndTheRest) {
  const std::int32_t handlesBefore = GdiObjectCount();
  {
    auto p = Make(UIA);
    auto kinds = QueryAs<IpwObjectKindProvider>(p.Get());
    std::int32_t type = 0, silver = 0, again = 0, other = 0;
    ASSERT_EQ(QueryAs<IpwObjectTypeDescriptor>(p.Get())->GetBitmap(&type), S_OK);
    BString s1(u"SilverLight"), s2(u"silverlight"), button(u"Button");
    ASSERT_EQ(kinds->GetKindBitmap(s1.Get(), &silver), S_OK);
    ASSERT_EQ(kinds->GetKindBitmap(s2.Get(), &again), S_OK);
    ASSERT_EQ(kinds->GetKindBitmap(button.Get(), &other), S_OK);
    EXPECT_NE(silver, type);
    EXPECT_EQ(silver, again);
    EXPECT_EQ(other, type);
    // Four requests end in two handles: the type and Button share one, and the two spellings of
    // Silverlight share the other.
    EXPECT_EQ(GdiObjectCount(), handlesBefore + 2);  // each loaded once
  }
  EXPECT_EQ(GdiObjectCount(), handlesBefore);  // both freed with the plug-in
}

struct CallRow {
  Kind kind;
  GUID type;
  // Kept apart from the names because a plug-in can accept a type and still have no call
  // information: the UI Automation row answers true with an empty list.
  bool answer;
  std::vector<WideString> names;
};

TEST_F(Plugins, CallInformationByObjectType) {
  const GUID common = kCallTypeCommon, windowed = kCallTypeWindowed, other = MakeGuid("{00000000-0000-0000-0000-000000000001}");
  const GUID delphi = MakeGuid("{2675B1F0-347D-4847-A3A3-EF9C7E645BA7}"), msaa = MakeGuid("{29A12FDA-8C07-40A5-9C08-2588BCE9AA97}");
  const GUID vb = MakeGuid("{543EA129-115D-4E1C-BA3A-AD1FDBEB67D4}");
  // The rows pin the differences: Delphi and Visual Basic accept the common, the windowed and
  // their own type, MSAA refuses the windowed one, and MSVC refuses both shared types.
  const std::vector<CallRow> rows = {
      {MSVC, common, false, {}},
      {MSVC, windowed, false, {}},
      {Delphi, windowed, true, {u"VCLObject", u"CLXObject"}},
      {Delphi, common, true, {u"VCLObject", u"CLXObject"}},
      {Delphi, delphi, true, {u"VCLObject", u"CLXObject"}},
      {Delphi, other, false, {}},
      {MSAA, common, true, {u"MSAAObject"}},
      {MSAA, msaa, true, {u"MSAAObject"}},
      {MSAA, windowed, false, {}},
      {UIA, other, true, {}},
      {VB, windowed, true, {u"VBObject"}},
      {VB, common, true, {u"VBObject"}},
      {VB, vb, true, {u"VBObject"}},
      {VB, other, false, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(kKindNames[row.kind]) + " " + GuidToString(row.type));
    auto p = Make(row.kind);
    auto request = CallInfoRequest(row.type);
    OleVariant result(u"stale");  // cleared first
    VARIANT_BOOL answer = QueryAs<IpwObjectCallProvider>(p.Get())->GetCallInformation(request.Get(), result.Ptr());
    EXPECT_EQ(answer, row.answer ? VARIANT_TRUE : VARIANT_FALSE);
    // Had the old string survived, the variant would still be a BSTR and the helper would return
    // its marker text, so the refused rows check the clearing as well.
    EXPECT_EQ(CallInfoNames(result), row.names);
  }
}

// The service is checked in PostInitialize, not in Initialize. The plug-in is first started with
// the proper service, so the later failure can only come from the replacement.
TEST_F(Plugins, MSVCAndDelphiNeedTheHookParameterService) {
  for (Kind k : {MSVC, Delphi}) {
    SCOPED_TRACE(kKindNames[k]);
    auto p = Make(k);
    ASSERT_EQ(p->Initialize(host->Manager()), S_OK);
    EXPECT_EQ(p->PostInitialize(), S_OK);
    // A service that does not answer the hook parameter interface is refused.
    auto wrong = CallInfoRequest(GUID_NULL);
    host->SetService(services::kHookParameters, wrong->Identity());
    EXPECT_TRUE(Failed(p->PostInitialize()));
    // Restores the real service before the next pass; otherwise the first PostInitialize of the
    // Delphi plug-in would already fail.
    host->SetService(services::kHookParameters, host->HookParameters().Identity());
    EXPECT_EQ(p->Finalize(), S_OK);
  }
}

// ---- Processes ------------------------------------------------------------------------------

struct ServedRow {
  const char* what;
  std::vector<WideString> modules, windows;
  bool hostFlag;
  bool vb;
};

// Three conditions must hold together: the runtime module is loaded, the main window class is
// present and the host has not flagged the process. Both names are compared without regard to
// case.
TEST_F(Plugins, VisualBasicServesVisualBasic6ProcessesOnly) {
  const std::vector<ServedRow> rows = {
      {"runtime and main window", {u"app.exe", u"MSVBVM60.DLL"}, {u"ThunderRT6Main"}, false, true},
      {"names in other case", {u"msvbvm60.DLL"}, {u"Other", u"thunderrt6main"}, false, true},
      {"runtime without main window", {u"msvbvm60.DLL"}, {u"ThunderRT6FormDC"}, false, false},
      {"main window without runtime", {u"app.exe"}, {u"ThunderRT6Main"}, false, false},
      {"flagged by the host", {u"MSVBVM60.DLL"}, {u"ThunderRT6Main"}, true, false},
      {"nothing", {}, {}, false, false},
  };
  auto vb = Started(VB);
  auto msvc = Started(MSVC);
  // The counter gives each row a process of its own, so the plug-ins, which are shared by the
  // rows, cannot answer from an earlier process.
  DWORD id = 100;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto process = AddProcess(++id, u"app.exe", row.modules, row.windows);
    process->SetHostFlag(row.hostFlag);
    VARIANT_BOOL served = VARIANT_FALSE;
    ASSERT_EQ(QueryAs<IpwOpenAppHookProvider>(vb.Get())->IsProcessSupported(process.Get(), &served), S_OK);
    EXPECT_EQ(served != VARIANT_FALSE, row.vb);
    // IsTargetProcess with the host's module list answers the same.
    ComPtr<IpwModuleList> modules;
    ComPtr<IUnknown> service;
    // The module list comes from the host's own service, so both questions are answered from the
    // same data and must agree.
    ASSERT_EQ(host->Manager()->GetService(services::kProcessInfo, service.Put()), S_OK);
    ASSERT_EQ(QueryAs<IpwProcessInfoService>(service.Get())->GetProcessModules(process.Get(), modules.Put()), S_OK);
    VARIANT_BOOL target = VARIANT_FALSE;
    ASSERT_EQ(QueryAs<IpwOpenAppHookProvider2>(vb.Get())->IsTargetProcess(process.Get(), modules.Get(), &target), S_OK);
    EXPECT_EQ(target, served);
    // The Visual C++ plug-in serves every process.
    ASSERT_EQ(QueryAs<IpwOpenAppHookProvider>(msvc.Get())->IsProcessSupported(process.Get(), &served), S_OK);
    EXPECT_EQ(served, VARIANT_TRUE);
  }
  // Without a manager nothing is served.
  auto idle = Make(VB);
  // The process meets the conditions of the first row, so the refusal can only come from the
  // missing manager. The call still returns S_OK, and the result starts as true so that false has
  // to be written.
  auto process = AddProcess(++id, u"app.exe", {u"MSVBVM60.DLL"}, {u"ThunderRT6Main"});
  VARIANT_BOOL served = VARIANT_TRUE;
  ASSERT_EQ(QueryAs<IpwOpenAppHookProvider>(idle.Get())->IsProcessSupported(process.Get(), &served), S_OK);
  EXPECT_EQ(served, VARIANT_FALSE);
}

TEST_F(Plugins, UiAutomationServesProcessesOnlyWhenItsLibraryIsOnTheSearchPath) {
  namespace fs = std::filesystem;
  test::ScratchDir scratch;
  fs::path folder = scratch.Path() / "uia-search";
  fs::create_directories(folder);
  auto process = AddProcess(7, u"app.exe", {}, {});
  for (bool present : {false, true}) {
    SCOPED_TRACE(present);
    // Removing a file that is not there is no error, so both passes start from the same empty
    // folder.
    fs::remove(folder / "UIAutomationCore.dll");
    // The temporary stream is closed at the end of the statement, so the file exists before the
    // plug-in searches for it.
    if (present) std::ofstream(folder / "UIAutomationCore.dll") << "library";
    // The missing folder comes first to show that the search goes on past it. The path must be set
    // before the plug-in starts.
    SetSystemSearchPath({"/nonexistent", folder.string()});
    auto p = Started(UIA);  // the search runs at Initialize
    VARIANT_BOOL served = VARIANT_FALSE, target = VARIANT_FALSE;
    ASSERT_EQ(QueryAs<IpwOpenAppHookProvider>(p.Get())->IsProcessSupported(process.Get(), &served), S_OK);
    // Null arguments are accepted because the answer depends on the library and the manager, not
    // on the process.
    ASSERT_EQ(QueryAs<IpwOpenAppHookProvider2>(p.Get())->IsTargetProcess(nullptr, nullptr, &target), S_OK);
    EXPECT_EQ(served != VARIANT_FALSE, present);
    EXPECT_EQ(target, served);
    EXPECT_EQ(p->Finalize(), S_OK);
    ASSERT_EQ(QueryAs<IpwOpenAppHookProvider2>(p.Get())->IsTargetProcess(nullptr, nullptr, &target), S_OK);
    EXPECT_EQ(target, VARIANT_FALSE);  // no manager
  }
  // A folder of that name is not the library.
  fs::remove(folder / "UIAutomationCore.dll");
  fs::create_directories(folder / "UIAutomationCore.dll");
  EXPECT_EQ(SearchPathA("UIAutomationCore.dll", 1024), "");
  fs::remove_all(folder);
  // The search path is global state, so it is emptied again and the deleted folder does not stay
  // on it for later tests.
  SetSystemSearchPath({});
}

// The calls a hook command target got, as text lines.
std::vector<std::string> CallLines(host::TProcess& process, std::size_t from = 0) {
  std::vector<std::string> lines;
  // The target keeps adding to its record of calls. A caller that wants only the newer ones passes
  // the count it saw before, as the removal check does.
  auto calls = process.Hooks().Calls();
  for (std::size_t i = from; i < calls.size(); ++i) {
    const auto& c = calls[i];
    // Gives null, Boolean and string values as readable text. Another type shows its number, so a
    // 32-bit integer would read vt3 and fail the comparison visibly.
    std::string value;
    const VARIANT& v = *c.value.Ptr();
    if (v.vt == VT_NULL) value = "Null";
    else if (v.vt == VT_BOOL) value = v.boolVal ? "True" : "False";
    else if (v.vt == VT_BSTR) value = Narrow(BstrView(v.bstrVal));
    else value = "vt" + std::to_string(v.vt);
    lines.push_back(std::string(c.kind == host::HookCall::Command ? "command " : "parameter ") + Narrow(c.name) + " " + value);
  }
  return lines;
}

struct HookRow {
  Kind kind;
  std::vector<std::string> install, remove;
};

TEST_F(Plugins, InstallAndRemoveSendTheExactCommands) {
  const std::string load = "command {31B0A848-ACBE-4675-94E4-D6DE052D1C09} ";
  const std::string unload = "command {C9657614-62FE-4DDD-AD5F-6AB17BD0FB96} ";
  // Whole lists are compared, so the order counts as well: MSAA and UI Automation send their
  // parameters before the load command, while Visual Basic sends its extra command after loading
  // and again after unloading.
  const std::vector<HookRow> rows = {
      {MSVC, {load + "pwMSVCHook.dll"}, {unload + "pwMSVCHook.dll"}},
      {Delphi, {load + "pwDelphiHook.dll"}, {unload + "pwDelphiHook.dll"}},
      // Without a page the accepted-windows setting is missing: "*"; the flag reads false.
      {MSAA,
       {"parameter {113608F6-48E7-4F3E-9C3D-E51E3D827266} *", "parameter {3BAA9083-AE46-48CE-BFF4-A656DECF8E2F} False",
        load + "pwMSAAAppHook.dll"},
       {unload + "pwMSAAAppHook.dll"}},
      {UIA, {"parameter {B936A2DA-76A8-4474-8B06-6D013115C353} *", load + "pwUiaHook.dll"}, {unload + "pwUiaHook.dll"}},
      {VB,
       {load + "pwVBHook.dll", "command {AD8C67D0-2765-461C-B3FD-089F2483D207} Null"},
       {unload + "pwVBHook.dll", "command {03AEE08F-351A-4D0C-AA18-588992B94152} Null"}},
  };
  DWORD id = 200;
  for (const auto& row : rows) {
    SCOPED_TRACE(kKindNames[row.kind]);
    auto p = Started(row.kind);
    auto hooks = QueryAs<IpwOpenAppHookProvider>(p.Get());
    auto process = AddProcess(++id, u"app.exe", {}, {});
    ASSERT_EQ(hooks->InstallHook(process.Get()), S_OK);
    EXPECT_EQ(CallLines(*process), row.install);
    EXPECT_EQ(process->Hooks().LoadedLibraries().size(), 1u);
    // What one process got does not count as broadcast to the running hooks.
    if (row.kind == MSAA) {
      // The settings page is reached through the concrete class, not an interface. The cast is
      // valid because the plug-in was created from this same kind.
      auto& page = static_cast<TpwMSAAPlugin*>(p.Get())->Page();
      EXPECT_EQ(page.AcceptedWindowsSent(), u"");
      EXPECT_FALSE(page.CompatibilitySent());
    } else if (row.kind == UIA) {
      EXPECT_EQ(static_cast<TpwUiaSupportPlugin*>(p.Get())->Page().AcceptedWindowsSent(), u"");
    }
    // Remembers how many calls installation made, so that the next comparison sees only what
    // removal added.
    std::size_t seen = process->Hooks().Calls().size();
    ASSERT_EQ(hooks->RemoveHook(process.Get()), S_OK);
    EXPECT_EQ(CallLines(*process, seen), row.remove);
    EXPECT_TRUE(process->Hooks().LoadedLibraries().empty());
    EXPECT_TRUE(host->HookParameters().Received().empty());  // only the process's own target
  }
}

struct ChannelRow {
  Kind kind;
  host::HookChannelState state;
  // Each tells whether at least one call reaches the process; the exact commands are checked in
  // the test above.
  bool installs, removes;
};

TEST_F(Plugins, ProcessesWithoutAUsableChannelAreLeftAlone) {
  using S = host::HookChannelState;
  // MSVC and Delphi install on the channel's Boolean and remove on its reference; MSAA and UIA
  // use the reference both ways, VB the Boolean both ways.
  const std::vector<ChannelRow> rows = {
      {MSVC, S::NotAvailable, false, true},  {MSVC, S::NoChannel, false, false},  {MSVC, S::NoTarget, false, false},
      {Delphi, S::NotAvailable, false, true}, {Delphi, S::NoChannel, false, false},
      {MSAA, S::NotAvailable, true, true},   {MSAA, S::NoChannel, false, false},  {MSAA, S::NoTarget, false, false},
      {UIA, S::NotAvailable, true, true},    {UIA, S::NoChannel, false, false},
      {VB, S::NotAvailable, false, false},   {VB, S::NoChannel, false, false},    {VB, S::NoTarget, false, false},
      // A channel reported available but not handed out is not called, whichever answer counts.
      {MSVC, S::AvailableWithoutChannel, false, false}, {MSAA, S::AvailableWithoutChannel, false, false},
      {VB, S::AvailableWithoutChannel, false, false},
  };
  DWORD id = 300;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(kKindNames[row.kind]) + " state " + std::to_string(static_cast<int>(row.state)));
    auto p = Started(row.kind);
    auto hooks = QueryAs<IpwOpenAppHookProvider>(p.Get());
    auto process = AddProcess(++id, u"app.exe", {}, {});
    // The state is set before the first call, as both installing and removing look at the channel.
    process->SetChannelState(row.state);
    // A channel that cannot be used is no error: the call returns S_OK and simply sends nothing.
    ASSERT_EQ(hooks->InstallHook(process.Get()), S_OK);
    EXPECT_EQ(!process->Hooks().Calls().empty(), row.installs);
    std::size_t seen = process->Hooks().Calls().size();
    ASSERT_EQ(hooks->RemoveHook(process.Get()), S_OK);
    // The count has to grow, since calls from installing stay recorded. For MSVC with a channel
    // reported as not available it goes from zero upwards: removal sends its command although
    // installation sent none.
    EXPECT_EQ(process->Hooks().Calls().size() > seen, row.removes);
  }
  // A nil process is refused instead of being called.
  auto p = Started(MSVC);
  EXPECT_EQ(QueryAs<IpwOpenAppHookProvider>(p.Get())->InstallHook(nullptr), E_INVALIDARG);
}

// A channel that fails is treated differently from one that is merely unusable: installing and
// removing return E_FAIL, and the last error text carries the channel's own reason unchanged.
TEST_F(Plugins, AFailingChannelFailsInstallAndRemoveWithItsReason) {
  using S = host::HookChannelState;
  const std::vector<std::pair<S, WideString>> failures = {
      {S::ChannelFails, u"The process has ended"},
      {S::QueryFails, u"The hook channel does not answer"},
  };
  DWORD id = 400;
  // Crosses the plug-ins with the failures, so the ones that go by the Boolean and the ones that
  // go by the reference must both report the failure.
  for (Kind k : {MSVC, Delphi, MSAA, UIA, VB})
    for (const auto& [state, reason] : failures) {
      SCOPED_TRACE(std::string(kKindNames[k]) + " state " + std::to_string(static_cast<int>(state)));
      auto p = Started(k);
      auto hooks = QueryAs<IpwOpenAppHookProvider>(p.Get());
      auto process = AddProcess(++id, u"app.exe", {}, {});
      process->SetChannelState(state);
      EXPECT_EQ(hooks->InstallHook(process.Get()), E_FAIL);
      EXPECT_EQ(LastErrorText(), reason);
      EXPECT_EQ(hooks->RemoveHook(process.Get()), E_FAIL);
      EXPECT_EQ(LastErrorText(), reason);
      // The failure has to stop the work before a parameter or command is sent, so a process is
      // not left with half an installation.
      EXPECT_TRUE(process->Hooks().Calls().empty());
    }
}

}  // namespace
}  // namespace pw
