// The step provider base: its page walk, its defaults, its registration in the host's item
// registry, and the choice between the classic frame and the themed window.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "checkpoints/wizard/wizard_step.h"
#include "core/host/host_services.h"
#include "core/host/host_settings.h"
#include "host/settings.h"
#include "host/test_host.h"
#include "host/ui_services.h"
#include "platform/com/comobject.h"

namespace pw::wizard {
namespace {

// The tests look keys up through these constants, but the settings group test also spells out the
// text of kPage1 and kCategory as string literals, so changing either value means changing those
// literals as well.
constexpr GUID kProviderKey = MakeGuid("{5A1D0001-0000-4000-8000-000000000001}");
constexpr GUID kCategory = MakeGuid("{5A1D0001-0000-4000-8000-000000000002}");
constexpr GUID kPage1 = MakeGuid("{5A1D0001-0000-4000-8000-0000000000A1}");
constexpr GUID kPage2 = MakeGuid("{5A1D0001-0000-4000-8000-0000000000A2}");
constexpr GUID kPage3 = MakeGuid("{5A1D0001-0000-4000-8000-0000000000A3}");

// Three pages in a row.
class ThreePages : public TcvRTDDWizardStepProvider {
 public:
  using TcvRTDDWizardStepProvider::TcvRTDDWizardStepProvider;
  // The step is worked out from CurrentPage() rather than from a counter kept here, so
  // SetCurrentPage can move the walk to another page. GUID_NULL ends the walk. It is also the
  // answer when no page is current, so the first page has to come from SetFirstPage.
  GUID GetNextPage() override {
    if (CurrentPage() == kPage1) return kPage2;
    if (CurrentPage() == kPage2) return kPage3;
    return GUID_NULL;
  }
};

// VARIANT_TRUE is -1, not 1, hence the test against zero. A failed call is reported by the EXPECT
// and does not stop the test.
bool Has(IcvRTDDWizardStep* step) {
  VARIANT_BOOL b = VARIANT_FALSE;
  EXPECT_EQ(step->HasPage(&b), S_OK);
  return b != 0;
}

GUID Next(IcvRTDDWizardStep* step) {
  GUID g{};
  EXPECT_EQ(step->NextPage(&g), S_OK);
  return g;
}

TEST(WizardStep, WalksItsPagesAndRestartsWhenLeftBackwards) {
  auto step = MakeObject<ThreePages>(nullptr, nullptr);
  IcvRTDDWizardStep* s = step.Get();
  EXPECT_FALSE(Has(s));  // no first page: the frame skips the provider
  EXPECT_EQ(Next(s), GUID_NULL);

  // HasPage looks ahead without moving: the NextPage after it still returns kPage1. The walk then
  // goes kPage1, kPage2, kPage3, where GetNextPage answers GUID_NULL and HasPage turns false.
  step->SetFirstPage(kPage1);
  EXPECT_TRUE(Has(s));
  EXPECT_EQ(Next(s), kPage1);
  EXPECT_EQ(Next(s), kPage2);
  EXPECT_EQ(Next(s), kPage3);
  EXPECT_FALSE(Has(s));
  EXPECT_EQ(Next(s), kPage3);  // nothing further: the page shown last stays

  // Back to a page of this provider walks on from there.
  s->SetCurrentPage(kPage1);
  // A page set as current counts as already shown, so NextPage gives its successor, kPage2, and
  // not kPage1 again.
  EXPECT_EQ(Next(s), kPage2);
  // Left backwards: the next walk starts again at the first page.
  s->SetCurrentPage(GUID_NULL);
  // SetFirstPage is not called a second time: the provider keeps its first page after the walk has
  // passed it.
  EXPECT_EQ(Next(s), kPage1);

  // The base's own next page is none: one page only.
  auto single = MakeObject<TcvRTDDWizardStepProvider>(nullptr, nullptr);
  single->SetFirstPage(kPage1);
  EXPECT_EQ(Next(single.Get()), kPage1);
  EXPECT_FALSE(Has(single.Get()));
}

TEST(WizardStep, DefaultsLetLeaveNeverFinishAndAreComplete) {
  auto step = MakeObject<TcvRTDDWizardStepProvider>(nullptr, nullptr);
  for (std::int32_t reason : {kLeaveBack, kLeaveNext, kLeaveFinish}) {
    VARIANT_BOOL b = VARIANT_FALSE;
    ASSERT_EQ(step->CanLeave(reason, &b), S_OK);
    EXPECT_EQ(b, VARIANT_TRUE);
  }
  // The variable starts at the opposite of the expected answer, so a method that returned without
  // writing it would be caught. CanFinish leaves it false, which does the same for IsComplete
  // below.
  VARIANT_BOOL b = VARIANT_TRUE;
  step->CanFinish(&b);
  EXPECT_EQ(b, VARIANT_FALSE);
  step->IsComplete(&b);
  EXPECT_EQ(b, VARIANT_TRUE);

  // The action items: listed, and cleared through the registrar's slot 6.
  auto item = MakeObject<TcvRTDDWizardStepProvider>(nullptr, nullptr);
  // The object carries several COM interfaces, and the cast picks the one whose pointer is handed
  // over.
  step->AddAction(static_cast<IcvRTDDWizardStep*>(item.Get()));
  std::int32_t count = 0;
  step->GetActionItemCount(&count);
  EXPECT_EQ(count, 1);
  ComPtr<IUnknown> got;
  EXPECT_EQ(step->GetActionItem(0, got.Put()), S_OK);
  EXPECT_TRUE(got);
  // With one item listed, index 0 is the last valid one. An index equal to the count is refused
  // with E_INVALIDARG.
  EXPECT_EQ(step->GetActionItem(1, got.Put()), E_INVALIDARG);
  step->ActionRegistrarOperation6();
  step->GetActionItemCount(&count);
  EXPECT_EQ(count, 0);

  // Executing an action clears the result record.
  VARIANT result;
  // Filled with an integer first, so that VT_EMPTY afterwards shows the record was really cleared
  // and not just left alone.
  result.vt = VT_I4, result.lVal = 7;
  step->ExecuteAction(kPage1, OleVariant().Get(), &result);
  EXPECT_EQ(result.vt, VT_EMPTY);
}

TEST(WizardStep, RegistersInTheItemRegistryAndWithdrawsOnDispose) {
  host::TestHost host;
  auto step = MakeObject<TcvRTDDWizardStepProvider>(host.Manager(), nullptr);
  step->Register(kProviderKey, kCategory);
  EXPECT_EQ(step->Key(), kProviderKey);
  EXPECT_EQ(step->Category(), kCategory);
  GUID key{};
  // Reads the key through the IcvActionList interface as well, which has to agree with the class's
  // own Key().
  static_cast<IcvActionList*>(step.Get())->GetKey(&key);
  EXPECT_EQ(key, kProviderKey);
  auto providers = host.Actions().ActionProviders();
  ASSERT_EQ(providers.size(), 1u);
  EXPECT_EQ(providers[0].first, kProviderKey);

  // A second provider with the key replaces the first.
  auto other = MakeObject<TcvRTDDWizardStepProvider>(host.Manager(), nullptr);
  other->Register(kProviderKey, kCategory);
  providers = host.Actions().ActionProviders();
  ASSERT_EQ(providers.size(), 1u);
  // COM promises one fixed pointer per object for IUnknown alone. Pointers to two different
  // interfaces of the same object may differ, so identities are compared here instead of the raw
  // pointers.
  EXPECT_EQ(IdentityOf(providers[0].second.Get()), IdentityOf(static_cast<IpwActionRegistrar*>(other.Get())));

  // Disposing the replacement empties the list: the provider it replaced does not come back.
  EXPECT_EQ(other->Dispose(), S_OK);
  EXPECT_TRUE(host.Actions().ActionProviders().empty());
  EXPECT_EQ(other->Manager(), nullptr);
  EXPECT_EQ(other->Dispose(), S_OK);  // a second time: nothing left to do
  // This provider has already lost its entry to the other one, and its Dispose must still succeed.
  EXPECT_EQ(step->Dispose(), S_OK);
}

// A provider that records what the settings service asks of its contributor.
class Contributor final : public TcvRTDDWizardStepProvider {
 public:
  using TcvRTDDWizardStepProvider::TcvRTDDWizardStepProvider;
  // Calls are logged in order, so one comparison of the whole vector checks their number, their
  // sequence and what each was given.
  std::vector<std::string> told;
  HRESULT DeclareSettings(IUnknown* owner) override {
    GUID key{};
    // The owner passed in is a settings item. Comparing its key with the provider's own tells
    // whether the service asks within the group registered under that key.
    CastHostObject<IpwSettingsItem>(owner)->GetKey(&key);
    told.push_back(key == Key() ? "declare in own group" : "declare elsewhere");
    return S_OK;
  }
  HRESULT ReleaseSettings(IUnknown* owner) override {
    told.push_back(owner ? "release" : "release nil");
    return S_OK;
  }
};

TEST(WizardStep, ItsSettingsContributorIsAddedAtRegisterAndWithdrawnAtDispose) {
  host::TestHost host;
  // Taken before Register, so the test checks the change in the count and does not depend on how
  // many listeners the host starts with.
  const auto listeners = host.Settings().ListenerCount();
  auto step = MakeObject<Contributor>(host.Manager(), nullptr);
  step->Register(kProviderKey, kCategory);
  EXPECT_EQ(host.Settings().ListenerCount(), listeners + 1);
  EXPECT_EQ(step->told, std::vector<std::string>{"declare in own group"});  // asked at once
  EXPECT_TRUE(host.Settings().ContributorGroup(kProviderKey));
  ASSERT_EQ(step->Dispose(), S_OK);
  EXPECT_EQ(host.Settings().ListenerCount(), listeners);
  EXPECT_EQ(step->told, (std::vector<std::string>{"declare in own group", "release"}));
}

TEST(WizardStep, PagesAreRegisteredAsSettingsGroupsWithTheirRecords) {
  host::TestHost host;
  constexpr GUID kOwnerGroup = MakeGuid("{5A1D0001-0000-4000-8000-0000000000B1}");
  auto owner = RegisterSettingsGroup(host.Manager(), kOwnerGroup, u"Steps", u"", 0, 0, u"");
  auto step = MakeObject<TcvRTDDWizardStepProvider>(host.Manager(), nullptr);
  step->Register(kProviderKey, kCategory);

  // The fourth field, the caption, decides whether a page gets a setting of its own. It also
  // changes what the number in the sixth field is checked as: 6144 comes back as the help context
  // of the first page, 7 as the default value of the second page's setting.
  const TcvRTDDWizardPageDesc plain{kPage1, u"Who", u"Say who you are.", nullptr, nullptr, 6144, nullptr, u"Hint"};
  const TcvRTDDWizardPageDesc withSetting{kPage2, u"Count", u"How many.", u"Count:", u"The count", 7, nullptr, nullptr};
  TcvRTDDWizardParam items[2];
  items[0].Kind = pkBoolean, items[0].Name = u"Yes";
  items[1].Kind = pkString, items[1].Name = u"Name:";
  // The entry without a page is passed over and does not end the table: kPage2, listed after it,
  // is still registered.
  const TcvRTDDWizardPageEntry table[] = {{&plain, 2, items}, {nullptr, 0, nullptr}, {&withSetting, 0, nullptr}};
  RegisterWizardPages(*step, owner.Get(), table);

  auto first = host.Settings().FindGroupByKey(kPage1);
  ASSERT_TRUE(first);
  // The group's caption is the page's GUID text followed directly by the title, while the
  // description holds the title alone.
  EXPECT_EQ(first->Caption(), u"{5A1D0001-0000-4000-8000-0000000000A1}Who");
  EXPECT_EQ(first->Description(), u"Who");
  EXPECT_EQ(first->Category(), u"{5A1D0001-0000-4000-8000-000000000002}");  // the provider's category
  EXPECT_EQ(first->Subtitle(), u"Say who you are.");
  ComPtr<IcvSettingsGroupInternal> internal;
  ASSERT_EQ(first->QueryInterface(IcvSettingsGroupInternal::iid, internal.PutVoid()), S_OK);
  std::int32_t help = 0;
  internal->GetHelpContext(&help);
  EXPECT_EQ(help, 6144);
  // The records point at their page and were registered there.
  EXPECT_EQ(items[0].Page, &plain.PageID);
  EXPECT_EQ(items[1].Page, &plain.PageID);
  auto made = host.Settings().FindSetting(items[1].Key);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->Caption(), u"Name:");
  // A caption adds one integer setting with the page's number as its default.
  ASSERT_TRUE(host.Settings().FindGroupByKey(kPage2));
  auto children = host.Settings().FindGroupByKey(kOwnerGroup)->Children();
  ASSERT_EQ(children.size(), 3u);
  // Found by position: kPage2 is the last entry of the table, so its setting is the owner's last
  // child.
  const auto& pageSetting = children.back();
  EXPECT_EQ(pageSetting->Kind(), pkInteger);
  EXPECT_EQ(pageSetting->Caption(), u"Count:");
  EXPECT_EQ(pageSetting->Description(), u"The count");
  EXPECT_EQ(pageSetting->CurrentValue().AsInt(), 7);
  EXPECT_EQ(pageSetting->ParamID(), u"{ED1DE4A3-F003-408E-BEF9-B3F10D0D9B60}");
  // Withdraws the provider while the host it registered with still exists.
  step->Dispose();
}

TEST(WizardStep, ClassicOrThemedFrame) {
  struct Case {
    std::optional<WideString> style;
    std::int32_t version;
    bool themes, classic;
  };
  // A row expects the themed window when themes are available, the version is at least 6 and the
  // style is unset or "Themed" in any letter case. So "THEMED" with version 10 is themed, while
  // "themed" with version 5 and "Themed" without themes both fall back to classic.
  const Case cases[] = {
      {std::nullopt, 5, true, true}, {std::nullopt, 6, true, false}, {std::nullopt, 6, false, true},
      {u"Themed", 6, true, false},   {u"THEMED", 10, true, false},   {u"themed", 5, true, true},
      {u"Themed", 10, false, true},  {u"Classic", 10, true, true},   {u"", 6, true, true},
  };
  for (const auto& c : cases) {
    // The trace tells whether a style was set, not which one: the "THEMED" and "Classic" rows with
    // version 10 both print "style 10 true".
    SCOPED_TRACE(::testing::Message() << (c.style ? "style" : "none") << " " << c.version << " " << c.themes);
    EXPECT_EQ(UseClassicWizardFor(c.style, c.version, c.themes), c.classic);
  }
  // This platform has no visual themes: classic whatever the setting says.
  host::TestHost host;
  EXPECT_TRUE(UseClassicWizard(host.Manager()));
  // The style that allows the themed window in the table above makes no difference here.
  host.Settings().DefineSetting(kWizardStyleSettingKey, 5, u"Wizard style", OleVariant(u"Themed"));
  EXPECT_TRUE(UseClassicWizard(host.Manager()));
  // A null manager is accepted and gives the classic frame.
  EXPECT_TRUE(UseClassicWizard(nullptr));
}

}  // namespace
}  // namespace pw::wizard
