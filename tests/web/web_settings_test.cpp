// The web testing settings: what BuildSettings creates, in order; publications to the shared
// value store on load and change; the migration of old projects to the legacy features; the
// repair of the tree-model rows; the tree-model warning.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "core/host/host_settings.h"
#include "core/host/module_proxy.h"
#include "host/test_host.h"
#include "platform/com/guid.h"
#include "platform/rtl/strings.h"
#include "web/settings/dynamic_ids.h"
#include "web/settings/web_settings.h"
#include "tests/support/build_paths.h"

namespace {

using namespace pw;
using namespace pw::web;

// The group is registered under this key and looked up again by it, so the tests can count and
// order its children.
constexpr GUID kGroup = MakeGuid("{7A6C3C55-1D2E-4F3A-9B8C-0D1E2F3A4B5C}");
// Two different owner keys. The last owner a setting was loaded for is the one whose changes are
// acted on, and a load for another owner starts a new project, so the tests need a pair.
constexpr GUID kOwner = MakeGuid("{11111111-2222-3333-4444-555555555555}");
constexpr GUID kOtherOwner = MakeGuid("{66666666-2222-3333-4444-555555555555}");

// The fixture builds the settings but loads none of them. Each test makes its own SettingLoaded
// and SettingChanged calls and then looks at what reached the host's hook parameters and
// messenger.
class WebSettings : public ::testing::Test {
 protected:
  // The order matters: the folder is set before the host is created, and both the group and the
  // settings object need the host's manager.
  WebSettings() {
    SetHostExeFolderOverride(Utf8ToWide(pw::test::HostDir()));
    host::TestHostOptions options;
    options.interactive = true;
    host_ = std::make_unique<host::TestHost>(options);
    group_ = RegisterSettingsGroup(host_->Manager(), kGroup, u"Web", u"", 0, 0, u"");
    settings_ = std::make_unique<TpwWebSettings>(host_->Manager());
    settings_->BuildSettings(group_.Get(), nullptr);
  }
  // The group is released and the helper modules are stopped while host_ still exists. The members
  // go afterwards in reverse order of declaration, settings_ first and host_ last.
  ~WebSettings() override {
    group_ = nullptr;
    StopHelperModules();
  }
  ComPtr<host::TSetting> Setting(const GUID& key) { return host_->Settings().FindSetting(key); }
  // The temporary ComPtr is gone when this returns, so the raw pointer stays good only because the
  // host's settings hold the object. A key that is not found gives null.
  IpwSetting* S(const GUID& key) { return static_cast<IcvTableSetting_DVS*>(Setting(key).Get()); }
  // The order is part of the tests. The tree model goes before the legacy flag, because the
  // migration decided by the first is applied by the second, and the ignore flag goes before the
  // parameters it governs. The publications are expected in this order too.
  void LoadAll(const GUID& owner) {
    for (const GUID* k : {&kTreeModelKey, &kLegacyFeaturesKey, &kIdentificationAttributeKey, &keys::kDynamicIdSettings,
                          &kIgnoreDynamicUrlParamsKey, &kDynamicParametersKey})
      settings_->SettingLoaded(S(*k), owner);
  }
  // The list grows over the whole test and is never reset here, so the tests compare its size with
  // an earlier count or look at its last entry.
  std::vector<host::HookParameter> Published() { return host_->HookParameters().Received(); }
  // Moves the selection in the table without telling settings_, so a SettingChanged or
  // SettingLoaded call has to follow. A failed ASSERT leaves only this helper, not the calling
  // test.
  void Select(const GUID& key, std::int32_t row) {
    auto table = Setting(key);
    ASSERT_EQ(static_cast<IcvTableSetting_DVS*>(table.Get())->SetCurrentRow(row), S_OK);
  }

  // Declared first so that it is destroyed last, after the group and the settings made with its
  // manager.
  std::unique_ptr<host::TestHost> host_;
  ComPtr<IpwSettingsGroup> group_;
  std::unique_ptr<TpwWebSettings> settings_;
};

// One ordered table: each setting's key (as text, so a wrong constant shows), kind, page,
// caption, exact description, default and, for the drop-down lists, their rows; the table of
// dynamic identifiers comes last.
TEST_F(WebSettings, BuildSettingsCreatesTheNineSettingsThenTheTable) {
  // In this table kind 6 goes with drop-down rows, 5 with a text default, 1 with a Boolean and 2
  // with an integer. The rows stay empty for the kinds without a list.
  struct Row {
    const char* key;
    std::int32_t kind;
    const GUID* page;
    const char16_t* caption;
    const char16_t* description;
    OleVariant value;
    std::vector<WideString> rows;
  };
  // Compared with the group's children index by index, so moving an entry means the creation order
  // has changed.
  const Row rows[] = {
      {"{ABE9C069-5D2D-4FBA-B1B0-FF96C0F0B1F6}",
       6,
       &kWebTestingPageKey,
       u"Tree model",
       u"Specifies the object model used to present the hierarchy of web page elements.",
       OleVariant(u"Tree"),
       {u"DOM", u"Tag", u"Hybrid", u"Tree"}},
      {"{323FACDA-38E8-4C1B-B22C-99E0AB90EADC}",
       5,
       &kWebTestingPageKey,
       u"Tested host",
       u"Substring in the page URL that is replaced with strings specified by the Record Tested Host as an option "
       u"during the recording.",
       OleVariant(u""),
       {}},
      {"{E47A2931-EE5D-42D2-8CB7-3796DE597AA1}",
       5,
       &kWebTestingPageKey,
       u"Record tested host as",
       u"String that replaces a substring specified by Tested Host, in the page URL during recording.",
       OleVariant(u""),
       {}},
      {"{74CC9F3B-2E52-4B16-844A-9EE33532B51E}",
       1,
       &kWebTestingPageKey,
       u"Add comments for Wait method",
       u"Posts comments on the page for which the Wait method was generated during recording.",
       OleVariant(false),
       {}},
      {"{0787AA13-4C49-418A-A688-B23BE9F226F4}",
       1,
       &kWebTestingPageKey,
       u"Use legacy web testing features",
       u"When enabled, Probewright uses the web object hierarchy, identification and addressing used in ver. 8 and "
       u"earlier.",
       OleVariant(false),
       {}},
      {"{95E3327A-7433-4A00-9257-6E9A4B4F1795}",
       6,
       &kObjectIdentificationPageKey,
       u"Identification attribute",
       u"This option allows selecting an attribute that is used to identify web elements.",
       OleVariant(u"ID"),
       {u"ID", u"Name"}},
      {"{BC2725AB-C90D-4761-BEB2-ABACE30FE554}",
       1,
       &kUrlProcessingPageKey,
       u"Ignore dynamic URL parameters",
       u"If this option is enabled, the dynamic parameters of web pages will be replaced with an asterisk.",
       OleVariant(true),
       {}},
      {"{33C0A94E-7F58-493C-BCCC-91685352F9B4}",
       6,
       &kUrlProcessingPageKey,
       u"Dynamic parameters",
       u"The names of dynamic parameters that will be ignored during recording.",
       OleVariant(u"*"),
       {u"*"}},
      {"{542B9FA0-35EA-4C4D-BF0B-661005CB94E9}",
       2,
       &kWebTestingPageKey,
       u"Web page loading timeout, ms",
       u"The number of milliseconds to wait until the browser loads the page and is ready to accept user input before "
       u"continuing the test execution.",
       OleVariant(std::int32_t{60000}),
       {}},
  };
  auto group = host_->Settings().FindGroupByKey(kGroup);
  const auto children = group->Children();
  // Asserted, not just expected, because the loop and the check after it index the children up to
  // 9.
  ASSERT_EQ(children.size(), 10u);
  for (std::size_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(WideToUtf8(rows[i].caption));
    const auto& s = children[i];
    EXPECT_EQ(GuidToString(s->Key()), rows[i].key);
    EXPECT_EQ(s->Kind(), rows[i].kind);
    EXPECT_EQ(s->Caption(), rows[i].caption);
    EXPECT_EQ(s->Description(), rows[i].description);
    EXPECT_EQ(s->TypeKey(), keys::kProjectNodeType);
    // A setting is a child of the group but names its options page as owner, so a setting put on
    // the wrong page fails here and not in the count.
    EXPECT_EQ(s->OwnerKey(), *rows[i].page);
    // The text alone would not tell the integer 60000 from the string "60000", so the variant type
    // is compared as well.
    EXPECT_EQ(s->CurrentValue().Get().vt, rows[i].value.Get().vt);
    EXPECT_EQ(s->CurrentValue().AsString(), rows[i].value.AsString());
    std::vector<WideString> texts;
    // Rows are read for drop-down lists only. For the other kinds an empty list is compared with
    // an empty list.
    if (s->Kind() == 6)
      for (const auto& r : s->Rows()) texts.push_back(r[0].AsString());
    EXPECT_EQ(texts, rows[i].rows);
  }
  EXPECT_EQ(children[9]->Key(), keys::kDynamicIdSettings);
  // The timeout keeps to its limits.
  auto timeout = Setting(kPageLoadingTimeoutKey);
  // 999 is refused and 1000 accepted, which pins the lower limit at exactly 1000 ms.
  EXPECT_EQ(static_cast<IcvTableSetting_DVS*>(timeout.Get())->put_Value(OleVariant(std::int32_t{999}).Get()),
            E_INVALIDARG);
  EXPECT_EQ(static_cast<IcvTableSetting_DVS*>(timeout.Get())->put_Value(OleVariant(std::int32_t{1000}).Get()), S_OK);
  // The pages.
  for (const GUID* page : {&kWebTestingPageKey, &kObjectIdentificationPageKey, &kUrlProcessingPageKey})
    EXPECT_TRUE(host_->Options().FindEntry(*page));
  // These are the remembered values before any load. The text differs from the table's default
  // "*", so the first load of an untouched "*" already counts as a change.
  EXPECT_EQ(settings_->LastDynamicParameters(), u"sessionid\nuserid");
  EXPECT_TRUE(settings_->LastIgnoreFlag());
}

TEST_F(WebSettings, LoadPublishesChangedValuesAndTheLegacyFlagAlways) {
  // Nothing has been edited, so the six loads bring the defaults of BuildSettings and give three
  // publications.
  LoadAll(kOwner);
  auto p = Published();
  // Tree (3) and ID are the kept values already: not published; legacy always; patterns once;
  // the ignore flag unchanged; the parameters text "*" differs from the initial one.
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].key, kLegacyFeaturesKey);
  EXPECT_EQ(p[1].key, keys::kDynamicIdSettings);
  // 16 is the length of the expected beginning with its tab: 7 characters for "normal:", 8 for the
  // pattern and 1 for the tab.
  EXPECT_EQ(p[1].value.AsString().substr(0, 16), u"normal:yui-gen*\t");
  EXPECT_EQ(p[2].key, kDynamicParametersKey);
  EXPECT_EQ(p[2].value.AsString(), u"*");
}

TEST_F(WebSettings, ChangesPublishOnlyWhatChangedAndOnlyForTheLoadedOwner) {
  LoadAll(kOwner);
  // The loads have published already, so the counts below are relative to this one.
  const auto base = Published().size();
  Select(kTreeModelKey, 2);  // "Hybrid"
  // A change told for an owner that is not loaded is dropped completely. It is not remembered as
  // the last value either, or the same row told for kOwner next would count as unchanged.
  settings_->SettingChanged(S(kTreeModelKey), kOtherOwner);
  EXPECT_EQ(Published().size(), base);
  settings_->SettingChanged(S(kTreeModelKey), kOwner);
  ASSERT_EQ(Published().size(), base + 1);
  EXPECT_EQ(Published().back().key, kPublishedTreeModelKey);
  // The store gets the row number, 2 for "Hybrid", while the warning below names the row by its
  // text.
  EXPECT_EQ(Published().back().value.AsInt(), 2);
  ASSERT_EQ(host_->Messenger().Messages().size(), 1u);
  EXPECT_EQ(host_->Messenger().Messages()[0].text, TreeModelWarningText(u"Hybrid"));
  EXPECT_EQ(host_->Messenger().Messages()[0].helpContext, 4292);
  settings_->SettingChanged(S(kTreeModelKey), kOwner);  // unchanged
  EXPECT_EQ(Published().size(), base + 1);
  // The legacy flag is published every time; with it set the warning is suppressed.
  Setting(kLegacyFeaturesKey)->put_Value(OleVariant(true).Get());
  // Two calls with the same value add two entries, so the count goes from base + 1 to base + 3.
  settings_->SettingChanged(S(kLegacyFeaturesKey), kOwner);
  settings_->SettingChanged(S(kLegacyFeaturesKey), kOwner);
  EXPECT_EQ(Published().size(), base + 3);
  // The one message is still the warning of the change to "Hybrid".
  EXPECT_EQ(host_->Messenger().Messages().size(), 1u);
  // Identification by name.
  Select(kIdentificationAttributeKey, 1);
  settings_->SettingChanged(S(kIdentificationAttributeKey), kOwner);
  EXPECT_EQ(Published().back().key, kPublishedIdentifyByNameKey);
  // The attribute is published as a Boolean: row 1, "Name", gives True.
  EXPECT_TRUE(Published().back().value.AsBool());
  // Ignore off: False, not the text; on again: the text only when it differs.
  const auto before = Published().size();
  Setting(kIgnoreDynamicUrlParamsKey)->put_Value(OleVariant(false).Get());
  settings_->SettingChanged(S(kIgnoreDynamicUrlParamsKey), kOwner);
  ASSERT_EQ(Published().size(), before + 1);
  // With the flag off a Boolean False takes the place of the text of names.
  EXPECT_FALSE(Published().back().value.AsBool());
  Setting(kIgnoreDynamicUrlParamsKey)->put_Value(OleVariant(true).Get());
  settings_->SettingChanged(S(kIgnoreDynamicUrlParamsKey), kOwner);
  // Switching on again adds one entry though the rows were not touched: before + 1 for off, before
  // + 2 for on.
  EXPECT_EQ(Published().size(), before + 2);  // the text "*" is the last one
  // A change of the patterns.
  auto table = static_cast<IcvTableSetting_DVS*>(Setting(keys::kDynamicIdSettings).Get());
  // The column comes first, then the row. Row 1 holds the pattern that headed the text after the
  // load, so with it disabled the text starts with the next one, "*yui_3_*".
  table->SetCell(kDiEnabled, 1, OleVariant(false).Get());
  settings_->SettingChanged(S(keys::kDynamicIdSettings), kOwner);
  EXPECT_EQ(Published().back().key, keys::kDynamicIdSettings);
  EXPECT_EQ(Published().back().value.AsString().substr(0, 16), u"normal:*yui_3_*\t");
}

TEST_F(WebSettings, WithoutTheStoreValuesAreKeptButNothingIsPublished) {
  // The service is taken away before the first load, so no value can have reached the store
  // earlier.
  host_->SetService(kSharedValueStoreService, nullptr);
  // Row 0 differs from the initial row 3, so this load is a real change and would be published if
  // there were a store.
  Select(kTreeModelKey, 0);
  LoadAll(kOwner);
  EXPECT_EQ(settings_->TreeModel(), 0);
  EXPECT_FALSE(settings_->LastPatterns().empty());
  EXPECT_EQ(Published().size(), 0u);
  // Unlike the tree row and the patterns, the parameters text is not taken over without the store:
  // "*" was loaded, yet the initial names remain.
  EXPECT_EQ(settings_->LastDynamicParameters(), u"sessionid\nuserid");
}

TEST_F(WebSettings, OldProjectsWithAnotherTreeModelSwitchToLegacyFeatures) {
  // An empty `stored` means the settings were never saved with a version. `treeFirst` picks which
  // of the two settings is loaded first.
  struct Case {
    std::optional<std::pair<std::int32_t, std::int32_t>> stored;
    std::int32_t treeRow;
    bool treeFirst;
    bool legacyAfter;
  };
  // The first case is the only one that migrates. Each of the others changes one condition of it:
  // the load order, the row or the stored version.
  const Case cases[] = {
      {std::pair{8, 0}, 2, true, true},    // older, Hybrid, tree first: switched on
      {std::pair{8, 0}, 2, false, false},  // legacy loaded first: the flag comes too late
      {std::pair{8, 0}, 3, true, false},   // Tree: nothing to migrate
      {std::nullopt, 2, true, false},      // never stored: this version's
      {std::pair{9, 0}, 2, true, false},   // stored by this version
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    // The cases share one fixture, and the first one leaves the legacy flag on, so it is switched
    // off again for each case.
    Setting(kLegacyFeaturesKey)->put_Value(OleVariant(false).Get());
    for (const GUID* k : {&kTreeModelKey, &kLegacyFeaturesKey}) Setting(*k)->SetStoredVersion(c.stored);
    Select(kTreeModelKey, c.treeRow);
    // Without this load for another owner, kOwner would still be loaded from the case before and
    // the next load would not start a new project. The setting used here has no part in the
    // migration.
    settings_->SettingLoaded(S(kIdentificationAttributeKey), kOtherOwner);  // a new project
    if (c.treeFirst) settings_->SettingLoaded(S(kTreeModelKey), kOwner);
    settings_->SettingLoaded(S(kLegacyFeaturesKey), kOwner);
    if (!c.treeFirst) settings_->SettingLoaded(S(kTreeModelKey), kOwner);
    EXPECT_EQ(Setting(kLegacyFeaturesKey)->CurrentValue().AsBool(), c.legacyAfter);
    // When the tree model is loaded first, the load of the legacy flag must leave no migration
    // pending. With the other order the condition is false whatever the flag says, so nothing is
    // checked there.
    EXPECT_FALSE(settings_->MigrationFlag() && c.treeFirst);
  }
}

TEST_F(WebSettings, TreeModelRowsAreRepairedOnLoad) {
  auto table = static_cast<IcvTableSetting_DVS*>(Setting(kTreeModelKey).Get());
  // Only the spelling is wrong here. The row has to be recognised regardless of case and then
  // written back as "DOM".
  table->SetCell(0, 0, OleVariant(u"dom").Get());
  Select(kTreeModelKey, 0);
  settings_->SettingLoaded(S(kTreeModelKey), kOwner);
  EXPECT_EQ(settings_->TreeModel(), 0);
  EXPECT_EQ(Setting(kTreeModelKey)->Rows()[0][0].AsString(), u"DOM");
  // Three rows: rebuilt with the four, the selection kept.
  table->SetRowCount(3);
  // Row 1 is chosen because it is not the default. A rebuild that lost the selection and fell back
  // to the default would give "Tree" instead of "Tag".
  Select(kTreeModelKey, 1);
  settings_->SettingLoaded(S(kTreeModelKey), kOwner);
  const auto rows = Setting(kTreeModelKey)->Rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[3][0].AsString(), u"Tree");
  EXPECT_EQ(Setting(kTreeModelKey)->CurrentValue().AsString(), u"Tag");
  EXPECT_TRUE(host_->Messenger().Messages().empty());  // loads never warn
}

TEST_F(WebSettings, PatternsOfAnotherHostVersionLoadDisabled) {
  // The stored version decides here: the rows themselves are the ones BuildSettings made, and
  // after a load without this line the patterns are published enabled.
  Setting(keys::kDynamicIdSettings)->SetStoredVersion(std::pair{8, 5});
  settings_->SettingLoaded(S(keys::kDynamicIdSettings), kOwner);
  // Disabled rows add nothing to the text, so with the whole table disabled it is empty.
  EXPECT_EQ(settings_->LastPatterns(), u"");
  for (const auto& r : Setting(keys::kDynamicIdSettings)->Rows()) EXPECT_FALSE(r[kDiEnabled].AsBool());
  EXPECT_EQ(Setting(keys::kDynamicIdSettings)->Rows().size(), 27u);  // flags only, nothing deleted
}

// The "Web" object: the three options of the web settings, a drop-down for the tables.
TEST_F(WebSettings, TheWebObjectReadsAndWritesTheWebSettings) {
  auto web = settings_->Objects().web;
  ASSERT_TRUE(web);
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(web->QueryInterface(IDispatch::iid, dispatch.PutVoid()), S_OK);
  // Names are resolved through GetIDsOfNames on each call, as a script would do it, so the lookup
  // is tested along with the property.
  auto id = [&](const char16_t* name) {
    DISPID d = DISPID_UNKNOWN;
    EXPECT_EQ(dispatch->GetIDsOfNames(GUID_NULL, &name, 1, 0, &d), S_OK) << WideToUtf8(name);
    return d;
  };
  auto get = [&](const char16_t* name) {
    DISPPARAMS none{};
    OleVariant result;
    EXPECT_EQ(dispatch->Invoke(id(name), GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.Put(), nullptr, nullptr),
              S_OK);
    return result;
  };
  // A property put must pass its value as an argument named DISPID_PROPERTYPUT, hence one argument
  // and one named argument. The value is taken by copy, so the pointer in params stays valid
  // during Invoke.
  auto put = [&](const char16_t* name, OleVariant value, EXCEPINFO* info) {
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{value.Ptr(), &named, 1, 1};
    return dispatch->Invoke(id(name), GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, info, nullptr);
  };
  EXPECT_EQ(get(u"TreeModel").AsString(), u"Tree");
  EXPECT_EQ(get(u"IdentificationAttribute").AsString(), u"ID");
  EXPECT_EQ(get(u"WebPageLoadingTimeout").AsInt(), 60000);
  EXCEPINFO info{};
  ASSERT_EQ(put(u"TreeModel", OleVariant(u"dom"), &info), S_OK);
  // Two things are checked at once: property names are found regardless of case, and "dom" was
  // matched to its row and reads back in the spelling of the list.
  EXPECT_EQ(get(u"treemodel").AsString(), u"DOM");
  ASSERT_EQ(put(u"IdentificationAttribute", OleVariant(u"NAME"), &info), S_OK);
  // Read through the host and not through the object, to show that the write reached the setting
  // itself.
  EXPECT_EQ(GetSettingValue(host_->Manager(), kIdentificationAttributeKey).AsString(), u"Name");
  ASSERT_EQ(put(u"WebPageLoadingTimeout", OleVariant(std::int32_t{5000}), &info), S_OK);
  EXPECT_EQ(GetSettingValue(host_->Manager(), kPageLoadingTimeoutKey).AsInt(), 5000);
  // A text that matches no row raises an exception, and its description lists the possible rows.
  ASSERT_EQ(put(u"TreeModel", OleVariant(u"x"), &info), DISP_E_EXCEPTION);
  EXPECT_EQ(BstrView(info.bstrDescription),
            u"Unable to apply the \"x\" value.\r\n\r\nPossible values: \"DOM\", \"Tag\", \"Hybrid\", \"Tree\"");
  // The caller owns the strings in EXCEPINFO, so they are freed here, after the description has
  // been read.
  ClearExcepInfo(info);
  // The refused value left the earlier selection in place.
  EXPECT_EQ(get(u"TreeModel").AsString(), u"DOM");
  // Without creators the other three objects are not made.
  EXPECT_FALSE(settings_->Objects().ieSettings);
  EXPECT_FALSE(settings_->Objects().ieZoneSettings);
  EXPECT_FALSE(settings_->Objects().flashSettings);
}

// What a creator makes in these tests.
class TFakeSettingsObject final : public ComObject {};

// The IE, zone and Flash objects come from the creators, after the nine settings and before the
// table of dynamic identifiers; the IE class follows the browser's major version.
TEST_F(WebSettings, TheOtherSettingsObjectsComeFromTheCreators) {
  // An empty `major` means that no version function is given to the settings at all, which leads
  // to the Base class.
  struct Case {
    std::optional<std::int32_t> major;
    TpwIESettingsClass expected;
  };
  // 8 and 11 both give the IE8 class, so a version above 8 needs no class of its own.
  const Case cases[] = {{6, TpwIESettingsClass::Base},
                        {7, TpwIESettingsClass::IE7},
                        {8, TpwIESettingsClass::IE8},
                        {11, TpwIESettingsClass::IE8},
                        {std::nullopt, TpwIESettingsClass::Base}};
  for (const auto& c : cases) {
    // A host of its own, so the settings are created anew.
    host::TestHost host{host::TestHostOptions{}};
    auto group = RegisterSettingsGroup(host.Manager(), kGroup, u"Web", u"", 0, 0, u"");
    std::vector<WideString> calls;
    TpwSettingsObjectCreators creators;
    if (c.major) creators.ieMajorVersion = [major = *c.major] { return major; };
    // Called from inside BuildSettings, so the two lookups show the moment of creation: the
    // timeout, last of the nine settings, is there already and the table of dynamic identifiers is
    // not yet.
    auto made = [&](const char16_t* what, IcvBaseManager* manager) {
      EXPECT_EQ(manager, host.Manager());
      EXPECT_TRUE(host.Settings().FindSetting(kPageLoadingTimeoutKey));
      EXPECT_FALSE(host.Settings().FindSetting(keys::kDynamicIdSettings));
      calls.push_back(what);
      return ComPtr<IUnknown>(MakeObject<TFakeSettingsObject>()->Identity());
    };
    std::optional<TpwIESettingsClass> madeClass;
    creators.ieSettings = [&](IcvBaseManager* m, TpwIESettingsClass cls) {
      madeClass = cls;
      return made(u"IESettings", m);
    };
    creators.ieZoneSettings = [&](IcvBaseManager* m) { return made(u"IEZoneSettings", m); };
    creators.flashSettings = [&](IcvBaseManager* m) { return made(u"FlashSettings", m); };
    // Declared after the objects that the creators capture by reference, so it is destroyed before
    // them.
    TpwWebSettings settings(host.Manager(), creators);
    settings.BuildSettings(group.Get(), nullptr);
    // The whole list is compared, so a creator called twice, left out or called out of turn fails.
    EXPECT_EQ(calls, (std::vector<WideString>{u"IESettings", u"IEZoneSettings", u"FlashSettings"}));
    ASSERT_TRUE(madeClass);
    EXPECT_EQ(*madeClass, c.expected);
    EXPECT_TRUE(settings.Objects().web);
    EXPECT_TRUE(settings.Objects().ieSettings);
    EXPECT_TRUE(settings.Objects().ieZoneSettings);
    EXPECT_TRUE(settings.Objects().flashSettings);
  }
}

// A second build (the host answers the settings it already has) leaves every table as it is:
// the same columns and rows, a row the user added among them.
TEST_F(WebSettings, BuildingTwiceKeepsTheTablesAsTheyAre) {
  auto ids = Setting(keys::kDynamicIdSettings);
  auto idTable = static_cast<IcvTableSetting_DVS*>(ids.Get());
  std::int32_t rows = 0;
  ASSERT_EQ(idTable->GetRowCount(&rows), S_OK);
  // The added row takes the place of one made by the user. A second build that filled the table
  // anew would lose it or add the default rows again.
  ASSERT_EQ(idTable->SetRowCount(rows + 1), S_OK);
  const auto columns = ids->Columns().size();
  // Copies taken before the second build, so that they cannot follow the table when it changes.
  const auto idRows = ids->Rows();
  const auto treeRows = Setting(kTreeModelKey)->Rows();
  const auto treeColumns = Setting(kTreeModelKey)->Columns().size();
  settings_->BuildSettings(group_.Get(), nullptr);
  EXPECT_EQ(ids->Columns().size(), columns);
  EXPECT_EQ(ids->Rows().size(), idRows.size());
  EXPECT_EQ(Setting(kTreeModelKey)->Columns().size(), treeColumns);
  EXPECT_EQ(Setting(kTreeModelKey)->Rows().size(), treeRows.size());
  // Settings added once more would show up here as more than ten children.
  EXPECT_EQ(host_->Settings().FindGroupByKey(kGroup)->Children().size(), 10u);
}

// An object whose creator raises (its type library not loaded here, say) is left out; the other
// objects and the settings after it are made all the same.
TEST_F(WebSettings, AnObjectThatCannotBeMadeIsLeftOut) {
  // The fixture's own host has its settings already, so a fresh one is needed to see a first
  // build.
  host::TestHost host{host::TestHostOptions{}};
  auto group = RegisterSettingsGroup(host.Manager(), kGroup, u"Web", u"", 0, 0, u"");
  TpwSettingsObjectCreators creators;
  // The return type is written out because a body that only throws would be deduced as void.
  creators.ieSettings = [](IcvBaseManager*, TpwIESettingsClass) -> ComPtr<IUnknown> {
    throw EOleSysError(u"Element not found", static_cast<HRESULT>(0x8002802B));
  };
  // Flash is made after IE, so its presence shows that the build went on past the exception.
  creators.flashSettings = [](IcvBaseManager*) {
    return ComPtr<IUnknown>(MakeObject<TFakeSettingsObject>()->Identity());
  };
  TpwWebSettings settings(host.Manager(), creators);
  settings.BuildSettings(group.Get(), nullptr);
  EXPECT_TRUE(settings.Objects().web);
  EXPECT_FALSE(settings.Objects().ieSettings);
  // Empty for another reason than the IE object: no creator was given for it.
  EXPECT_FALSE(settings.Objects().ieZoneSettings);
  EXPECT_TRUE(settings.Objects().flashSettings);
  // The table is the last thing built, so finding it shows that the build reached its end.
  EXPECT_TRUE(host.Settings().FindSetting(keys::kDynamicIdSettings));
}

}  // namespace
