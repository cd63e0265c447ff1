// The step provider base: its page walk, its defaults, its registration in the host's item
// registry, and the choice between the classic frame and the themed window.
#include <gtest/gtest.h>

#include <optional>

#include "checkpoints/wizard/wizard_step.h"
#include "core/host/host_settings.h"
#include "host/test_host.h"
#include "host/ui_services.h"
#include "platform/com/comobject.h"

namespace pw::wizard {
namespace {

constexpr GUID kProviderKey = MakeGuid("{5A1D0001-0000-4000-8000-000000000001}");
constexpr GUID kCategory = MakeGuid("{5A1D0001-0000-4000-8000-000000000002}");
constexpr GUID kPage1 = MakeGuid("{5A1D0001-0000-4000-8000-0000000000A1}");
constexpr GUID kPage2 = MakeGuid("{5A1D0001-0000-4000-8000-0000000000A2}");
constexpr GUID kPage3 = MakeGuid("{5A1D0001-0000-4000-8000-0000000000A3}");

// Three pages in a row.
class ThreePages : public TcvRTDDWizardStepProvider {
 public:
  using TcvRTDDWizardStepProvider::TcvRTDDWizardStepProvider;
  GUID GetNextPage() override {
    if (CurrentPage() == kPage1) return kPage2;
    if (CurrentPage() == kPage2) return kPage3;
    return GUID_NULL;
  }
};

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

  step->SetFirstPage(kPage1);
  EXPECT_TRUE(Has(s));
  EXPECT_EQ(Next(s), kPage1);
  EXPECT_EQ(Next(s), kPage2);
  EXPECT_EQ(Next(s), kPage3);
  EXPECT_FALSE(Has(s));
  EXPECT_EQ(Next(s), kPage3);  // nothing further: the page shown last stays

  // Back to a page of this provider walks on from there.
  s->SetCurrentPage(kPage1);
  EXPECT_EQ(Next(s), kPage2);
  // Left backwards: the next walk starts again at the first page.
  s->SetCurrentPage(GUID_NULL);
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
  VARIANT_BOOL b = VARIANT_TRUE;
  step->CanFinish(&b);
  EXPECT_EQ(b, VARIANT_FALSE);
  step->IsComplete(&b);
  EXPECT_EQ(b, VARIANT_TRUE);

  // The action items: listed, and cleared through the registrar's slot 6.
  auto item = MakeObject<TcvRTDDWizardStepProvider>(nullptr, nullptr);
  step->AddAction(static_cast<IcvRTDDWizardStep*>(item.Get()));
  std::int32_t count = 0;
  step->GetActionItemCount(&count);
  EXPECT_EQ(count, 1);
  ComPtr<IUnknown> got;
  EXPECT_EQ(step->GetActionItem(0, got.Put()), S_OK);
  EXPECT_TRUE(got);
  EXPECT_EQ(step->GetActionItem(1, got.Put()), E_INVALIDARG);
  step->ActionRegistrarOperation6();
  step->GetActionItemCount(&count);
  EXPECT_EQ(count, 0);

  // Executing an action clears the result record.
  VARIANT result;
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
  EXPECT_EQ(IdentityOf(providers[0].second.Get()), IdentityOf(static_cast<IpwActionRegistrar*>(other.Get())));

  EXPECT_EQ(other->Dispose(), S_OK);
  EXPECT_TRUE(host.Actions().ActionProviders().empty());
  EXPECT_EQ(other->Manager(), nullptr);
  EXPECT_EQ(other->Dispose(), S_OK);  // a second time: nothing left to do
  EXPECT_EQ(step->Dispose(), S_OK);
}

TEST(WizardStep, ClassicOrThemedFrame) {
  struct Case {
    std::optional<WideString> style;
    std::int32_t version;
    bool themes, classic;
  };
  const Case cases[] = {
      {std::nullopt, 5, true, true}, {std::nullopt, 6, true, false}, {std::nullopt, 6, false, true},
      {u"Themed", 6, true, false},   {u"THEMED", 10, true, false},   {u"themed", 5, true, true},
      {u"Themed", 10, false, true},  {u"Classic", 10, true, true},   {u"", 6, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.style ? "style" : "none") << " " << c.version << " " << c.themes);
    EXPECT_EQ(UseClassicWizardFor(c.style, c.version, c.themes), c.classic);
  }
  // This platform has no visual themes: classic whatever the setting says.
  host::TestHost host;
  EXPECT_TRUE(UseClassicWizard(host.Manager()));
  host.Settings().DefineSetting(kWizardStyleSettingKey, 5, u"Wizard style", OleVariant(u"Themed"));
  EXPECT_TRUE(UseClassicWizard(host.Manager()));
  EXPECT_TRUE(UseClassicWizard(nullptr));
}

}  // namespace
}  // namespace pw::wizard
