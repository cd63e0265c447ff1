// The Web Testing plug-in on the test host: its browser hook provider (which processes get
// "pwIEHook.dll", the two arrays, install and removal), the tree-model check of a test run (the
// log entry once per test item per run, the warning of state 12), the plug-in's tree model read
// back from the settings, the host's minor version on load, and the option pages' bitmap.
#include <gtest/gtest.h>

#include <memory>

#include "core/host/host_settings.h"
#include "core/host/module_proxy.h"
#include "host/common/com_support.h"
#include "host/test_host.h"
#include "openapps/module_resources.h"
#include "platform/automation/safearray.h"
#include "platform/rtl/strings.h"
#include "platform/ui/resources.h"
#include "web/hooks/hook_settings.h"
#include "web/plugin/web_testing_plugin.h"
#include "web/settings/dynamic_ids.h"
#include "web/settings/web_settings.h"
#include "tests/support/build_paths.h"

namespace {

using namespace pw;
using namespace pw::web;

// Drives the plug-in through its COM interfaces on a fake host and checks what reaches the
// processes, the log, the message list and the settings. The fixture initializes the plug-in,
// registers its option pages and then hands it each setting; that order matters because the
// settings are looked up in the host by key. Tests change a setting in the host and then notify
// the plug-in by hand, as the two steps are separate. Fake processes record the hook calls they
// get, and fake engine objects stand for test items. The last test builds its own hosts, since it
// needs two minor versions.
std::vector<WideString> Texts(const OleVariant& array) {
  std::vector<WideString> items;
  // Anything but an array of variants gives an empty list, which then fails the caller's check on
  // the size.
  if (array.Get().vt != (VT_ARRAY | VT_VARIANT)) return items;
  SAFEARRAY* a = array.Get().parray;
  // With these starting values the loop does not run if the bounds cannot be read. An empty array
  // ends the same way, its upper bound being one below the lower.
  std::int32_t lo = 0, hi = -1;
  SafeArrayGetLBound(a, 1, &lo);
  SafeArrayGetUBound(a, 1, &hi);
  for (std::int32_t i = lo; i <= hi; ++i) {
    OleVariant v;
    SafeArrayGetElement(a, &i, v.Put());
    OleVariant s;
    // Numbers are compared as text, so an integer 3 becomes "3". An element that cannot be
    // converted becomes "?" and keeps its place, so later indexes still match.
    items.push_back(Succeeded(VariantChangeType(s.Ptr(), v.Ptr(), 0, VT_BSTR)) ? WideString(BstrView(s.Get().bstrVal))
                                                                               : WideString(u"?"));
  }
  return items;
}

// The object of engine event 3: a test item's type and key.
class TEngineObject final : public Implements<ComObject, IpwTestEngineEventObject> {
 public:
  TEngineObject(GUID type, GUID item) : type_(type), item_(item) {}
  // The comma expression stores the key first and then yields S_OK as the result.
  HRESULT GetTypeKey(GUID* key) override { return *key = type_, S_OK; }
  PW_HOST_RESERVED(4)
  PW_HOST_RESERVED(5) PW_HOST_RESERVED(6) PW_HOST_RESERVED(7) PW_HOST_RESERVED(8) PW_HOST_RESERVED(9) HRESULT
      GetItemKey(GUID* key) override {
    return *key = item_, S_OK;
  }

 private:
  GUID type_, item_;
};

// The folder override must be in place before the host is constructed. The minor version matters
// to the stored patterns test alone; the others take 0.
std::unique_ptr<host::TestHost> MakeHost(std::int32_t minorVersion = 0) {
  SetHostExeFolderOverride(Utf8ToWide(pw::test::HostDir()));
  host::TestHostOptions options;
  options.interactive = true;
  options.folder = Utf8ToWide(pw::test::HostDir() + "/");
  options.minorVersion = minorVersion;
  return std::make_unique<host::TestHost>(options);
}

class WebPluginHooks : public ::testing::Test {
 protected:
  // The host is made in the initializer list because the body already needs its manager.
  WebPluginHooks() : host_(MakeHost()) {
    RegisterModuleResources(&ModuleResourceTable());  // as the module does at its start
    plugin_ = MakeObject<TpwWebTestingPlugin>(TpwWebTestingParts{});
    // Initialize gives the plug-in its host, and the page registration below relies on that.
    EXPECT_EQ(plugin_->Initialize(host_->Manager()), S_OK);
    group_ = RegisterSettingsGroup(host_->Manager(), keys::kWebTestingPlugin, u"Web Testing", u"", 0, 0, u"");
    EXPECT_EQ(Pages()->RegisterPage(group_.Get()), S_OK);
    // Stands in for the host telling the plug-in which group each setting belongs to. It follows
    // RegisterPage, since S looks the settings up in the host.
    for (const GUID* key : {&kTreeModelKey, &kLegacyFeaturesKey, &kIdentificationAttributeKey,
                            &keys::kDynamicIdSettings, &kIgnoreDynamicUrlParamsKey, &kDynamicParametersKey})
      Pages()->SetSettingsGroup(S(*key), keys::kWebTestingPlugin);
  }
  // Finalize runs while the host is alive, and the references to plug-in and group are dropped
  // before it is destroyed. The helper modules are stopped last.
  ~WebPluginHooks() override {
    if (plugin_) (void)plugin_->Finalize();
    plugin_ = nullptr;
    group_ = nullptr;
    host_.reset();
    StopHelperModules();
  }
  // Returns a bare pointer without a reference of its own, so it relies on the host keeping the
  // setting alive. An unknown key has no handling here.
  IpwSetting* S(const GUID& key) { return static_cast<IcvTableSetting_DVS*>(host_->Settings().FindSetting(key).Get()); }
  // This and the next three helpers view the same plug-in through one of its interfaces each,
  // without adding a reference.
  IpwSettingsPageProvider* Pages() { return static_cast<IpwSettingsPageProvider*>(plugin_.Get()); }
  IpwSettingsChangeListener* Changes() { return static_cast<IpwSettingsChangeListener*>(plugin_.Get()); }
  IpwOpenAppHookProvider2* Hooks() { return static_cast<IpwOpenAppHookProvider2*>(plugin_.Get()); }
  IpwTestEngineEvents* Engine() { return static_cast<IpwTestEngineEvents*>(plugin_.Get()); }
  // A failed assertion here leaves this helper only; the calling test goes on.
  void ChangeTreeModel(std::int32_t row) {
    auto tree = host_->Settings().FindSetting(kTreeModelKey);
    ASSERT_EQ(static_cast<IcvTableSetting_DVS*>(tree.Get())->SetCurrentRow(row), S_OK);
    // Setting the row alone is not taken as enough: the plug-in is told explicitly.
    Changes()->SettingChanged(S(kTreeModelKey), keys::kWebTestingPlugin);
  }
  // The local pointer keeps the object alive during the event. The result is that of OnEvent, so a
  // caller can tell a skipped check from a failed call.
  HRESULT ItemStarts(const GUID& type, const GUID& item) {
    auto object = MakeObject<TEngineObject>(type, item);
    // The inner cast chooses the interface whose IUnknown base goes into the variant.
    OleVariant param(static_cast<IUnknown*>(static_cast<IpwTestEngineEventObject*>(object.Get())));
    return Engine()->OnEvent(kEngineTestItemStarts, param.Get());
  }
  // Counts over the whole life of the host, so the expected numbers in a test add up and are not
  // reset by a new run.
  std::size_t Warnings() { return host_->Log().CountOf(host::LogEntry::Warning); }

  std::unique_ptr<host::TestHost> host_;
  ComPtr<TpwWebTestingPlugin> plugin_;
  ComPtr<IpwSettingsGroup> group_;
};

TEST_F(WebPluginHooks, ProcessesAreTestedByNameModulesAndWindowClass) {
  struct Case {
    const char16_t* name;
    std::vector<WideString> modules;
    const char16_t* windowClass;
    bool supported;       // IsProcessSupported (the host's module list)
    bool withoutModules;  // IsTargetProcess with no module list
  };
  const Case cases[] = {
      {u"MyIEXPLORE.EXE.copy", {}, u"IEFrame", true, true},  // upper case inside a longer name
      {u"unknown.exe", {u"KERNEL32.DLL", u"MSHTML.DLL"}, u"Main", true, false},
      {u"app.exe", {u"Adobe AIR.dll"}, u"Main", true, false},
      {u"player.exe", {u"KERNEL32.DLL"}, u"shockwaveflash", true, true},  // the window class, any case
      {u"chrome.exe", {u"chrome.dll"}, u"Chrome_WidgetWin_1", false, false},
      {u"iexplore", {}, u"Main", false, false},  // no ".exe"
  };
  DWORD id = 6101;
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.name));
    // Computed before id is raised in the next line, so window and process share a number: the
    // first case has process 6101 and window 0x61000 + 6101.
    const HWND window = 0x61000 + id;
    auto process = host_->Processes().Add({id++, c.name, c.modules, {{window, c.windowClass}}});
    // Preset to true, so a false answer must have been written by the call.
    VARIANT_BOOL supported = VARIANT_TRUE;
    ASSERT_EQ(Hooks()->IsProcessSupported(process.Get(), &supported), S_OK);
    EXPECT_EQ(supported != 0, c.supported);
    supported = VARIANT_TRUE;
    ASSERT_EQ(Hooks()->IsTargetProcess(process.Get(), nullptr, &supported), S_OK);
    EXPECT_EQ(supported != 0, c.withoutModules);
  }
  // Without a host (before Initialize) nothing is supported, and that is no failure.
  auto fresh = MakeObject<TpwWebTestingPlugin>(TpwWebTestingParts{});
  // The loop has left id one past the last used number, which makes this process id unused too.
  auto process = host_->Processes().Add({id, u"iexplore.exe", {}, {}});
  VARIANT_BOOL supported = VARIANT_TRUE;
  EXPECT_EQ(static_cast<IpwOpenAppHookProvider2*>(fresh.Get())->IsProcessSupported(process.Get(), &supported), S_OK);
  EXPECT_FALSE(supported);
  // Asking without a host is answered with a plain no, but installing without one is an error.
  EXPECT_EQ(static_cast<IpwOpenAppHookProvider2*>(fresh.Get())->InstallHook(process.Get()), E_UNEXPECTED);
}

// The tree model is changed between two installs to show that the values are read anew each time
// and not kept from the first.
TEST_F(WebPluginHooks, InstallSendsTheArraysAndLoadsTheHookRemoveUnloadsIt) {
  auto process = host_->Processes().Add({6201, u"iexplore.exe", {u"MSHTML.DLL"}, {}});
  ASSERT_EQ(Hooks()->InstallHook(process.Get()), S_OK);
  ChangeTreeModel(2);                  // "Hybrid" between the two installs
  EXPECT_EQ(plugin_->TreeModel(), 2);  // the plug-in's own model follows the settings
  ASSERT_EQ(Hooks()->InstallHook(process.Get()), S_OK);
  // The host passes the published tree model on to the running hook too (a Parameter call); here
  // only the plug-in's own calls count.
  auto Own = [&] {
    // Works on a copy of the recorded calls, so filtering leaves the process's own record whole.
    auto all = process->Hooks().Calls();
    std::erase_if(all, [](const host::HookCall& c) { return c.kind == host::HookCall::Parameter; });
    return all;
  };
  auto calls = Own();
  // Two installs of two calls each: the arrays first, then the command that loads the library.
  ASSERT_EQ(calls.size(), 4u);
  // Index 0 and 2 are where the two installs begin, and the command of each follows at 1 and 3.
  for (std::size_t i : {0u, 2u}) {
    EXPECT_EQ(calls[i].kind, host::HookCall::Parameters);
    EXPECT_EQ(calls[i + 1].kind, host::HookCall::Command);
    EXPECT_EQ(calls[i + 1].name, kLoadHookCommand);
    EXPECT_EQ(calls[i + 1].value.AsString(), kIEHookLibrary);
  }
  const auto keys = Texts(calls[0].value);
  ASSERT_EQ(keys.size(), 7u);
  EXPECT_EQ(keys, Texts(calls[2].value));  // the same keys both times
  EXPECT_EQ(keys[0], u"{66F235D3-108D-4961-A923-03333575E40E}");
  const auto first = Texts(calls[0].values), second = Texts(calls[2].values);
  ASSERT_EQ(first.size(), 7u);
  ASSERT_EQ(second.size(), 7u);
  // The model before the change was 3, and ChangeTreeModel(2) made it 2. The key at index 0
  // belongs to it.
  EXPECT_EQ(first[0], u"3");
  EXPECT_EQ(second[0], u"2");  // only the changed value differs
  for (std::size_t i = 1; i < 7; ++i) EXPECT_EQ(first[i], second[i]);
  // The target keeps each pair as a parameter.
  EXPECT_EQ(process->Hooks().Parameters().at(keys[0]).AsInt(), 2);
  // Two load commands leave one entry, so loading again does not list the library twice.
  EXPECT_EQ(process->Hooks().LoadedLibraries(), std::vector<WideString>{kIEHookLibrary});
  ASSERT_EQ(Hooks()->RemoveHook(process.Get()), S_OK);
  // The earlier list was a snapshot and has to be fetched again to show the removal.
  calls = Own();
  // Removal adds a single command at index 4 and sends no arrays.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[4].name, kUnloadHookCommand);
  EXPECT_TRUE(process->Hooks().LoadedLibraries().empty());
  // A process without a hook channel: both quietly do nothing.
  process->SetChannelState(host::HookChannelState::NoChannel);
  EXPECT_EQ(Hooks()->InstallHook(process.Get()), S_OK);
  EXPECT_EQ(Hooks()->RemoveHook(process.Get()), S_OK);
  // Still 5: without a channel neither call was recorded, although both reported success.
  EXPECT_EQ(Own().size(), 5u);
}

// The host's command target: arrays that do not pair up are recorded but change no parameter.
TEST_F(WebPluginHooks, TheCommandTargetTakesOnlyArraysThatPairUp) {
  auto process = host_->Processes().Add({6301, u"iexplore.exe", {}, {}});
  auto array = [](std::vector<OleVariant> items) {
    // The array starts at index 0, as the loop's indexes assume.
    SAFEARRAY* a = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<std::uint32_t>(items.size()));
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(items.size()); ++i)
      SafeArrayPutElement(a, &i, items[static_cast<std::size_t>(i)].Ptr());
    OleVariant v;
    // From here the variant owns the array and frees it when destroyed. The elements were copied
    // in, so items may go out of scope.
    v.Ptr()->vt = VT_ARRAY | VT_VARIANT;
    v.Ptr()->parray = a;
    return v;
  };
  const OleVariant two = array({OleVariant(u"A"), OleVariant(u"B")}), one = array({OleVariant(std::int32_t{1})});
  const OleVariant numbers = array({OleVariant(std::int32_t{1}), OleVariant(std::int32_t{2})});
  // Refused are a length mismatch (two keys, one value), keys that are numbers, and a single
  // numeric key. Two text keys with two numbers are taken.
  struct Case {
    const OleVariant* keys;
    const OleVariant* values;
    bool taken;
  } cases[] = {{&two, &one, false}, {&numbers, &two, false}, {&one, &one, false}, {&two, &numbers, true}};
  for (const auto& c : cases) {
    VARIANT_BOOL result = VARIANT_TRUE;
    // A refusal is told through result; the call itself succeeds either way.
    ASSERT_EQ(process->Hooks().SetParameters(c.keys->Get(), c.values->Get(), &result), S_OK);
    EXPECT_EQ(result != 0, c.taken);
  }
  // All four attempts were recorded, including the three refused ones.
  EXPECT_EQ(process->Hooks().Calls().size(), 4u);
  const auto parameters = process->Hooks().Parameters();
  // Just the accepted pair of arrays left a trace: A is 1 and B is 2.
  ASSERT_EQ(parameters.size(), 2u);
  EXPECT_EQ(parameters.at(u"B").AsInt(), 2);
}

TEST_F(WebPluginHooks, TreeModelCheckLogsOncePerItemPerRunAndWarnsOnState12) {
  // Two different item types from the checked list, so the check is not tied to the first one.
  const GUID test = kCheckedTestItemTypes[0], other = kCheckedTestItemTypes[1];
  const GUID a = MakeGuid("{A0000000-0000-0000-0000-000000000001}"),
             b = MakeGuid("{B0000000-0000-0000-0000-000000000002}");
  // Tree: suppressed.
  ASSERT_EQ(ItemStarts(test, a), S_OK);
  EXPECT_EQ(Warnings(), 0u);
  ChangeTreeModel(2);  // "Hybrid"
  // A baseline, because the host may already hold messages; later checks compare with this count
  // plus one.
  const auto messages = host_->Messenger().Messages().size();
  ASSERT_EQ(Engine()->OnEvent2(kEngineRunStarts), S_OK);
  ASSERT_EQ(ItemStarts(test, a), S_OK);
  // The same item starts twice within one run, and the second start must add nothing.
  ASSERT_EQ(ItemStarts(test, a), S_OK);
  ASSERT_EQ(Warnings(), 1u);
  const auto entry = host_->Log().Entries().back();
  EXPECT_EQ(entry.text, kTreeModelLogText);
  EXPECT_EQ(entry.additionalText, TreeModelLogDetails(u"Hybrid"));
  EXPECT_NE(entry.additionalText.find(u"property is <b>Hybrid</b>."), WideString::npos);
  EXPECT_EQ(entry.priority, kTreeModelLogPriority);
  ASSERT_EQ(ItemStarts(other, b), S_OK);
  // A second item in the same run gets its own warning, so the rule counts per item and not per
  // run.
  EXPECT_EQ(Warnings(), 2u);
  // Another type of object, or no object at all: no check.
  ASSERT_EQ(ItemStarts(MakeGuid("{C0000000-0000-0000-0000-000000000003}"),
                       MakeGuid("{C1000000-0000-0000-0000-000000000000}")),
            S_OK);
  // The parameter holds a number where an object is expected; the event still succeeds.
  ASSERT_EQ(Engine()->OnEvent(kEngineTestItemStarts, OleVariant(std::int32_t{5}).Get()), S_OK);
  EXPECT_EQ(Warnings(), 2u);
  // A new run reports the item again.
  ASSERT_EQ(Engine()->OnEvent2(kEngineRunEnds), S_OK);
  ASSERT_EQ(Engine()->OnEvent2(kEngineRunStarts), S_OK);
  ASSERT_EQ(ItemStarts(test, a), S_OK);
  // Three in total: item a in the first run, item b in the first run, and item a again in the
  // second.
  EXPECT_EQ(Warnings(), 3u);
  // State 12: the warning to the user.
  ASSERT_EQ(Engine()->OnEvent2(kEngineTreeModelCheck), S_OK);
  ASSERT_EQ(host_->Messenger().Messages().size(), messages + 1);
  // The user's warning names the current model by its caption, just as the log entry does.
  EXPECT_EQ(host_->Messenger().Messages().back().text, TreeModelWarningText(u"Hybrid"));
  EXPECT_EQ(host_->Messenger().Messages().back().helpContext, kTreeModelWarningHelp);
  // Legacy features suppress both.
  ASSERT_EQ(host_->Settings().FindSetting(kLegacyFeaturesKey)->put_Value(OleVariant(true).Get()), S_OK);
  // The stored value has changed already; this call makes the plug-in take notice of it.
  Changes()->SettingChanged(S(kLegacyFeaturesKey), keys::kWebTestingPlugin);
  const auto after = host_->Messenger().Messages().size();
  // Item b has not been reported in this second run, so its silence comes from the legacy setting
  // and not from the once per run rule.
  ASSERT_EQ(ItemStarts(test, b), S_OK);
  ASSERT_EQ(Engine()->OnEvent2(kEngineTreeModelCheck), S_OK);
  EXPECT_EQ(Warnings(), 3u);
  EXPECT_EQ(host_->Messenger().Messages().size(), after);
  ASSERT_EQ(Engine()->OnEvent2(kEngineRunEnds), S_OK);
}

// The fixture registers the module's resources before the pages are made.
TEST_F(WebPluginHooks, OptionPagesCarryTheirBitmap) {
  for (const GUID* key : {&kWebTestingPageKey, &kObjectIdentificationPageKey, &kUrlProcessingPageKey}) {
    auto page = host_->Options().FindEntry(*key);
    // Stops before the next line would use a null page.
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page->Bitmap(), HBITMAP{0});
  }
}

// Patterns stored by host 9.3: a host 9.3 loads them as they are, a host 9.0 with every row off.
TEST(WebPluginHostVersion, TheMinorVersionDecidesWhetherStoredPatternsLoadDisabled) {
  // 0 is older than the stored 9.3 and 3 is equal to it, which covers both outcomes.
  for (std::int32_t minor : {0, 3}) {
    SCOPED_TRACE(minor);
    auto host = MakeHost(minor);
    auto plugin = MakeObject<TpwWebTestingPlugin>(TpwWebTestingParts{});
    ASSERT_EQ(plugin->Initialize(host->Manager()), S_OK);
    {
      // The inner block drops the references to group and table before the plug-in is finalized
      // and the host destroyed.
      auto group = RegisterSettingsGroup(host->Manager(), keys::kWebTestingPlugin, u"Web Testing", u"", 0, 0, u"");
      ASSERT_EQ(static_cast<IpwSettingsPageProvider*>(plugin.Get())->RegisterPage(group.Get()), S_OK);
      auto table = host->Settings().FindSetting(keys::kDynamicIdSettings);
      // Must be set before the setting is handed over below, as the loading that follows depends
      // on this version.
      table->SetStoredVersion(std::pair{9, 3});
      static_cast<IpwSettingsPageProvider*>(plugin.Get())
          ->SetSettingsGroup(static_cast<IcvTableSetting_DVS*>(table.Get()), keys::kWebTestingPlugin);
      bool anyEnabled = false;
      for (const auto& r : table->Rows()) anyEnabled = anyEnabled || r[kDiEnabled].AsBool();
      // One enabled row is enough for minor version 3, while for 0 every row must be off.
      EXPECT_EQ(anyEnabled, minor == 3);
      // The plug-in's own patterns agree with the table: with all rows off there are none.
      EXPECT_EQ(plugin->Settings()->LastPatterns().empty(), minor == 0);
    }
    EXPECT_EQ(plugin->Finalize(), S_OK);
    // The last reference to the plug-in goes before its host does, as in the fixture's destructor.
    plugin = nullptr;
    host.reset();
    StopHelperModules();
  }
}

}  // namespace
