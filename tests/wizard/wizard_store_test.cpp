// The host's wizard parameter store: nodes are registry keys under HKCU\Software\Probewright,
// reads answer their default for a missing value or one of the other type.
#include <gtest/gtest.h>

#include "core/host/host_services.h"
#include "host/test_host.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/automation/bstr.h"
#include "platform/com/registry.h"

namespace pw::host {
namespace {

// A child key of its own, removed before and after, so that runs never see each other's values.
constexpr char16_t kChild[] = u"{5A1D0002-0000-4000-8000-000000000001}";
constexpr char16_t kChildPath[] = u"Software\\Probewright\\WizardParameters\\{5A1D0002-0000-4000-8000-000000000001}";

class WizardStore : public ::testing::Test {
 protected:
  void SetUp() override { TRegistry().DeleteKey(kChildPath); }
  void TearDown() override { TRegistry().DeleteKey(kChildPath); }

  ComPtr<IcvParameterValues> Values() {
    auto service = GetHostService<IcvRTDDWindowService>(host.Manager(), services::kWizardWindows);
    EXPECT_TRUE(service);
    ComPtr<IcvParameterNode> store, child;
    BString store_name(u"WizardParameters"), child_name(kChild);
    EXPECT_EQ(service->OpenParameterStore(store_name.Get(), store.Put()), S_OK);
    EXPECT_EQ(store->Child(child_name.Get(), child.Put()), S_OK);
    ComPtr<IcvParameterValues> values;
    EXPECT_EQ(child->Values(values.Put()), S_OK);
    return values;
  }

  TestHost host;
};

TEST_F(WizardStore, ValuesRoundTripThroughTheRegistryKey) {
  auto values = Values();
  BString height(u"ClassicWizardHeight"), name(u"WizardName"), none(u""), ann(u"Ann");
  std::int32_t n = 0;
  ASSERT_EQ(values->ReadInteger(height.Get(), 442, &n), S_OK);
  EXPECT_EQ(n, 442);                                // missing: the default
  EXPECT_FALSE(TRegistry().KeyExists(kChildPath));  // reading makes nothing

  ASSERT_EQ(values->WriteInteger(height.Get(), 500), S_OK);
  ASSERT_EQ(values->WriteString(name.Get(), ann.Get()), S_OK);
  // A second opening (a later run) reads them back.
  auto again = Values();
  ASSERT_EQ(again->ReadInteger(height.Get(), 442, &n), S_OK);
  EXPECT_EQ(n, 500);
  BString text;
  ASSERT_EQ(again->ReadString(name.Get(), none.Get(), text.Put()), S_OK);
  EXPECT_EQ(text.View(), u"Ann");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kChildPath));
  EXPECT_EQ(reg.ReadInteger(u"ClassicWizardHeight"), 500);

  // A value of the other type answers the default.
  ASSERT_EQ(again->ReadInteger(name.Get(), 7, &n), S_OK);
  EXPECT_EQ(n, 7);
  BString fallback(u"x");
  ASSERT_EQ(again->ReadString(height.Get(), fallback.Get(), text.Put()), S_OK);
  EXPECT_EQ(text.View(), u"x");
}

TEST_F(WizardStore, StoreAndChildNamesAreOneKeyName) {
  auto service = GetHostService<IcvRTDDWindowService>(host.Manager(), services::kWizardWindows);
  ComPtr<IcvParameterNode> node;
  for (const char16_t* bad : {u"", u"a\\b"}) {
    BString n(bad);
    EXPECT_EQ(service->OpenParameterStore(n.Get(), node.Put()), E_INVALIDARG);
  }
  BString store(u"WizardParameters"), bad(u"x\\y");
  ASSERT_EQ(service->OpenParameterStore(store.Get(), node.Put()), S_OK);
  ComPtr<IcvParameterNode> child;
  EXPECT_EQ(node->Child(bad.Get(), child.Put()), E_INVALIDARG);
  EXPECT_EQ(ParameterStorePath(u"WizardParameters"), u"Software\\Probewright\\WizardParameters");
}

}  // namespace
}  // namespace pw::host
