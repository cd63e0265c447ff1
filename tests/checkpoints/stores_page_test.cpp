// The Stores page of the checkpoint wizards over the test host's settings: the existing elements
// offered (sorted, selected ignoring case), the pair of choices and the controls they enable, the
// proposed name, and the name checks with the error interface's contexts.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "checkpoints/common/checkpoint_keys.h"
#include "checkpoints/stores_step.h"
#include "core/host/host_settings.h"
#include "host/settings.h"
#include "tests/checkpoints/wizard_project.h"

namespace pw::checkpoints {
namespace {

using wizard::TcvRTDDWizardPageDesc;
using wizard::TcvRTDDWizardPageEntry;

// These tests drive the Stores page as a user would, by changing its parameters in the host's
// settings and then applying the page. A minimal provider registers that single page, and the
// fixture ties it to a project and to the wizard data that receives the chosen name. A page test
// starts the host, opens a project, prepares the data and only then starts the provider, since the
// page's first values come from both project and data. The name check and the sorting behind the
// list are also tested directly, without a host.
constexpr GUID kProviderKey = MakeGuid("{3C0D5A21-7E44-4B0F-8D2A-6F1B9C3E7A01}");
constexpr GUID kCategory = MakeGuid("{3C0D5A21-7E44-4B0F-8D2A-6F1B9C3E7A02}");
const TcvRTDDWizardPageDesc kStoresPage{wizard::kAccessibilityStoresPageKey, u"Stores", u"Specify a Stores element."};

// The Stores page alone, offering the accessibility elements.
class TStoresOnly final : public TpwBaseCheckpointStepProvider {
 public:
  // The first page is named through the same descriptor that BuildPages registers, so the two ids
  // cannot drift apart.
  TStoresOnly(IcvBaseManager* manager, IpwCheckpointData* data, WideString prefix)
      : TpwBaseCheckpointStepProvider(manager, nullptr, data), prefix_(std::move(prefix)) {
    SetFirstPage(kStoresPage.PageID);
  }
  // The parameter count is taken from the shared table itself, so a parameter added there reaches
  // this page with no change here.
  void BuildPages(IUnknown* owner) override {
    auto stores = wizard::GetCheckpointParamTables().stores;
    const TcvRTDDWizardPageEntry entries[] = {{&kStoresPage, static_cast<std::int32_t>(stores.size()), stores.data()}};
    wizard::RegisterWizardPages(*this, owner, entries);
  }
  // The element's type decides, not its name; this keeps a comparison element in the same project
  // out of the list.
  bool AcceptsExistingItem(IpwProjectNode* node) override {
    return project::NodeTypeKey(node) == kWebAccessibilityType;
  }
  // The page appends a number to this prefix for its proposal: "WebAccessibility1", or
  // "WebAccessibility2" when the first is taken.
  WideString GetDefaultItemNamePrefix() override { return prefix_; }

 private:
  WideString prefix_;
};

class StoresPage : public WizardProject {
 protected:
  // Set the data's name and choice before calling this, because the parameters already reflect
  // them on return. The provider is also kept in providers_, so that TearDown can dispose it even
  // if a test stops early.
  ComPtr<TStoresOnly> Start(IpwCheckpointData* data, WideString prefix = u"WebAccessibility") {
    auto provider = MakeObject<TStoresOnly>(Manager(), data, std::move(prefix));
    provider->Register(kProviderKey, kCategory);  // the settings service asks it to declare its settings
    providers_.push_back(provider);
    return provider;
  }
  // Providers are disposed and released before the base class takes down its own state, as they
  // were built on its manager.
  void TearDown() override {
    for (auto& p : providers_) p->Dispose();
    providers_.clear();
    WizardProject::TearDown();
  }
  // The setting is looked up by key on each call, so the tests see the host's own setting and not
  // a copy held by the provider.
  ComPtr<host::TSetting> Param(std::size_t index) { return host_->Settings().FindSetting(StoresParam(index).Key); }
  bool Value(std::size_t index) { return Param(index)->CurrentValue().AsBool(); }
  // The project must be open by now, as the new data is bound to it.
  ComPtr<TpwBaseCheckpointWizardData> Data() {
    return MakeObject<TpwBaseCheckpointWizardData>(Project(), kWebTestingCollectionType);
  }
  std::vector<WideString> ListRows() {
    std::vector<WideString> rows;
    for (const auto& r : Param(kStoresNameList)->Rows()) rows.push_back(r.at(0).AsString());
    return rows;
  }
  // The start value -2 is no row and also differs from -1, so a call that leaves the row unset
  // shows up in the comparison.
  std::int32_t ListRow() {
    std::int32_t row = -2;
    Param(kStoresNameList)->GetCurrentRow(&row);
    return row;
  }
  std::vector<ComPtr<TStoresOnly>> providers_;
};

TEST_F(StoresPage, WithoutTheCollectionNothingIsOfferedAndANameIsProposed) {
  StartHost(false);
  Open(dir_.Utf8File("empty/E.pwp"));
  auto data = Data();
  auto provider = Start(data.Get());
  EXPECT_TRUE(ListRows().empty());
  EXPECT_FALSE(Param(kStoresUseExisting)->Enabled());
  EXPECT_TRUE(Value(kStoresCreateNew));
  EXPECT_FALSE(Value(kStoresUseExisting));
  EXPECT_EQ(Param(kStoresNameText)->CurrentValue().AsString(), u"WebAccessibility1");
  EXPECT_TRUE(Param(kStoresNameText)->Enabled());
  EXPECT_FALSE(Param(kStoresNameList)->Enabled());
  // Any identifier is free: there is no element.
  EXPECT_TRUE(provider->ApplyStoresPage());
  // The proposal reaches the data only through ApplyStoresPage; showing the page is not enough.
  EXPECT_EQ(DataElementName(data.Get()), u"WebAccessibility1");
}

TEST_F(StoresPage, OffersTheSortedElementsAndSelectsTheDatasNameIgnoringCase) {
  // The names are out of order and mixed in case, so a plain code unit sort would fail by putting
  // "Zed" before "alpha2". "Cmp" goes in as the comparison element.
  const std::string file = MakeProject({"beta", "Alpha", "alpha2", "WebAccessibility1", "Zed"}, {"Cmp"});
  StartHost(false);
  Open(file);
  auto data = Data();
  data->SetUseExisting(VARIANT_TRUE);
  data->SetElementName(BString(u"ZED").Get());
  auto provider = Start(data.Get());
  // The comparison element is not offered; case-insensitive order, the same everywhere.
  EXPECT_EQ(ListRows(), (std::vector<WideString>{u"Alpha", u"alpha2", u"beta", u"WebAccessibility1", u"Zed"}));
  // "ZED" in the data finds "Zed", the last of five rows counted from 0.
  EXPECT_EQ(ListRow(), 4);
  EXPECT_TRUE(Param(kStoresUseExisting)->Enabled());
  EXPECT_TRUE(Value(kStoresUseExisting));
  EXPECT_FALSE(Value(kStoresCreateNew));
  EXPECT_FALSE(Param(kStoresNameText)->Enabled());
  EXPECT_TRUE(Param(kStoresNameList)->Enabled());
  // The proposed name skips the element that holds it.
  EXPECT_EQ(Param(kStoresNameText)->CurrentValue().AsString(), u"WebAccessibility2");
  // Applying the list's choice takes the exact name of the row.
  EXPECT_TRUE(provider->ApplyStoresPage());
  EXPECT_EQ(DataElementName(data.Get()), u"Zed");
  EXPECT_EQ(data->GetUseExisting(), VARIANT_TRUE);
}

TEST_F(StoresPage, TheTwoChoicesArePairedAndEnableOneNameControl) {
  const std::string file = MakeProject({"One"}, {});
  StartHost(false);
  Open(file);
  auto data = Data();
  data->SetElementName(BString(u"Mine").Get());
  auto provider = Start(data.Get());
  EXPECT_EQ(Param(kStoresNameText)->CurrentValue().AsString(), u"Mine");  // the data's name over the proposal
  // "Mine" matches no element, so the list falls back to its first row.
  EXPECT_EQ(ListRow(), 0);
  // Only true is ever written, so the other choice must be cleared by the page itself. The second
  // round repeats the switch from the state the first one left, not from the initial one.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(Param(kStoresUseExisting)->put_Value(OleVariant(true).Get()), S_OK);
    EXPECT_FALSE(Value(kStoresCreateNew));
    EXPECT_FALSE(Param(kStoresNameText)->Enabled());
    EXPECT_TRUE(Param(kStoresNameList)->Enabled());
    ASSERT_EQ(Param(kStoresCreateNew)->put_Value(OleVariant(true).Get()), S_OK);
    EXPECT_FALSE(Value(kStoresUseExisting));
    EXPECT_TRUE(Param(kStoresNameText)->Enabled());
    EXPECT_FALSE(Param(kStoresNameList)->Enabled());
  }
  // The permission comes back through this variable, apart from the result code, so both are
  // checked for each reason.
  VARIANT_BOOL can = VARIANT_FALSE;
  for (std::int32_t reason : {kLeaveFinishQuestion, 2, 3, 4}) {
    EXPECT_EQ(provider->CanLeave(reason, &can), S_OK);
    EXPECT_TRUE(can) << reason;
  }
}

TEST(StoresNames, AreCheckedByLanguageAndAgainstTheElements) {
  constexpr GUID kJavaScript = MakeGuid("{1FAB7838-80A7-4CDB-A6AF-76434181E689}");
  const std::vector<WideString> existing{u"Alpha", u"Beta"};
  // The language matters only for a new name: "_x" is refused for kCallStatementLanguageKey but
  // accepted for JavaScript. A reused name skips that check, so "_odd name" is reported as not
  // found, not as invalid. Context 4199 goes with an invalid name and 0 with the other outcomes.
  struct Case {
    GUID language;
    bool useExisting;
    const char16_t* name;
    const char16_t* message;  // nil: accepted
    std::int32_t context;
  } cases[] = {
      {kCallStatementLanguageKey, false, u"_x",
       u"\"_x\" is not a valid name for a Stores item. Please specify a correct name.", 4199},
      {kJavaScript, false, u"_x", nullptr, 0},
      {kJavaScript, false, u"x1", nullptr, 0},
      {kJavaScript, false, u"1x", u"\"1x\" is not a valid name for a Stores item. Please specify a correct name.",
       4199},
      {kJavaScript, false, u"", u"\"\" is not a valid name for a Stores item. Please specify a correct name.", 4199},
      {kJavaScript, false, u"a b", u"\"a b\" is not a valid name for a Stores item. Please specify a correct name.",
       4199},
      {kJavaScript, false, u"Caf\u00e9",
       u"\"Caf\u00e9\" is not a valid name for a Stores item. Please specify a correct name.", 4199},
      {kCallStatementLanguageKey, false, u"Gamma", nullptr, 0},
      // A new element's name taken exactly or only in letter case is refused.
      {kJavaScript, false, u"Alpha", u"An item with the name \"Alpha\" already exists.", 0},
      {kJavaScript, false, u"ALPHA", u"An item with the name \"ALPHA\" already exists.", 0},
      // A reused element must be named exactly.
      {kJavaScript, true, u"Beta", nullptr, 0},
      {kJavaScript, true, u"beta", u"The \"beta\" item was not found.", 0},
      {kJavaScript, true, u"Gamma", u"The \"Gamma\" item was not found.", 0},
      {kJavaScript, true, u"_odd name", u"The \"_odd name\" item was not found.", 0},
  };
  for (const auto& c : cases) {
    const auto problem = CheckStoresName(c.language, c.useExisting, c.name, existing);
    // A null message stands for acceptance and is turned into an empty string first, because a
    // string must not be built from a null pointer.
    EXPECT_EQ(problem.message, c.message ? WideString(c.message) : WideString()) << WideToUtf8(c.name);
    EXPECT_EQ(problem.context, c.context) << WideToUtf8(c.name);
  }
}

TEST_F(StoresPage, ARefusedNameGoesToTheNameParameterAndKeepsTheData) {
  const std::string file = MakeProject({"Alpha"}, {});
  StartHost(false);
  Open(file);
  auto data = Data();
  auto provider = Start(data.Get());
  // This differs from the element "Alpha" only in case, which is enough to refuse a new name.
  ASSERT_EQ(Param(kStoresNameText)->put_Value(OleVariant(u"alpha").Get()), S_OK);
  EXPECT_FALSE(provider->ApplyStoresPage());
  // The refusal comes before anything is stored, so the name stays as empty as it was at the
  // start.
  EXPECT_TRUE(DataElementName(data.Get()).empty());
  auto errors = Param(kStoresNameText)->Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].index, -1);
  EXPECT_EQ(errors[0].message, u"An item with the name \"alpha\" already exists.");
  EXPECT_EQ(errors[0].context, 0);
  ASSERT_EQ(Param(kStoresNameText)->put_Value(OleVariant(u"9").Get()), S_OK);
  EXPECT_FALSE(provider->ApplyStoresPage());
  errors = Param(kStoresNameText)->Errors();
  // Errors add up on the parameter: the refusal of "9" is appended at index 1 and the earlier one
  // stays at index 0.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1].context, kInvalidNameHelpContext);
  // Earlier errors do not block the page; a good name is accepted on the next try.
  ASSERT_EQ(Param(kStoresNameText)->put_Value(OleVariant(u"Beta").Get()), S_OK);
  EXPECT_TRUE(provider->ApplyStoresPage());
  EXPECT_EQ(DataElementName(data.Get()), u"Beta");
}

TEST(StoresNames, SortIgnoringCaseWithTiesByCodeUnits) {
  std::vector<WideString> names{u"b", u"B", u"a", u"A2", u"a1"};
  SortItemNames(names);
  // "a1" precedes "A2" because the digits decide once case is ignored. "B" and "b" tie there, so
  // the smaller code unit, the capital, goes first.
  EXPECT_EQ(names, (std::vector<WideString>{u"a", u"a1", u"A2", u"B", u"b"}));
}

// Long shared prefixes, names that end inside the packed head, U+0000 against a shorter name,
// letters beyond ASCII; the position answered is the first equal ignoring case.
TEST(StoresNames, SortAndSelectTable) {
  struct Case {
    std::vector<WideString> names;
    WideString select;
    std::vector<WideString> sorted;
    std::ptrdiff_t selected;
  };
  // Built by count because a literal holding only U+0000 would be read as an empty string.
  const WideString nul(1, u'\0');
  // In the "WEBitem2" case three sorted names match, at 1 to 3, and the answer is 1. U+0000 counts
  // as a real character: "ab" followed by it skips both plain spellings and matches position 2. No
  // match gives -1, also for an empty list, while an empty name can be selected like any other.
  const Case cases[] = {
      {{}, u"a", {}, -1},
      {{u"Element10", u"element9", u"ELEMENT1", u"Element100"},
       u"element10",
       {u"ELEMENT1", u"Element10", u"Element100", u"element9"},
       1},
      {{u"WebItem2", u"webitem2", u"WebItem", u"WEBITEM2"},
       u"WEBitem2",
       {u"WebItem", u"WEBITEM2", u"WebItem2", u"webitem2"},
       1},
      {{u"aB" + nul, u"ab", u"AB"}, u"ab" + nul, {u"AB", u"ab", u"aB" + nul}, 2},
      {{u"abcdefgh", u"abcdefgH", u"abcdefg"}, u"x", {u"abcdefg", u"abcdefgH", u"abcdefgh"}, -1},
      {{u"\u0416x", u"\u0436a", u"zz"}, u"\u0436X", {u"zz", u"\u0436a", u"\u0416x"}, 2},
      {{u"", u"a"}, u"", {u"", u"a"}, 0},
  };
  for (const auto& c : cases) {
    // Sorting is done in place and the table is const, so each case works on a copy.
    auto names = c.names;
    // The position refers to the sorted list, not to the order the names came in.
    EXPECT_EQ(SortItemNames(names, c.select), c.selected) << WideToUtf8(c.select);
    EXPECT_EQ(names, c.sorted) << WideToUtf8(c.select);
    // The order agrees with the one helper that compares ignoring case.
    for (std::size_t i = 1; i < names.size(); ++i) EXPECT_LE(CompareTextIgnoringCase(names[i - 1], names[i]), 0);
  }
}

// Many names of a few letters in both cases (some beyond ASCII, some U+0000), often sharing a
// long prefix and often equal ignoring case: the order is the one the case-ignoring comparison
// with ties by code units gives.
TEST(StoresNames, SortAgreesWithTheComparisonOnManyNames) {
  const char16_t letters[] = {u'a', u'A', u'b', u'B', u'0', u'\0', u'\u0416', u'\u0436', u'\u00C9', u'\u00E9', u'_'};
  // The fixed seed yields the same names on every run, so a failure can be repeated.
  std::mt19937 random(55);
  for (const WideString prefix : {u"", u"WebAccessibility"}) {
    std::vector<WideString> names(3000, prefix);
    for (auto& name : names) {
      // Lengths run from 0 to 8, so about one name in nine is the bare prefix, which gives many
      // exact duplicates and, without a prefix, empty names.
      const auto length = random() % 9;
      for (std::uint32_t i = 0; i < length; ++i) name += letters[random() % std::size(letters)];
    }
    auto expected = names;
    // This is the slow but plain statement of the rule. Names still equal after both comparisons
    // are identical, so it does not matter that std::sort is unstable.
    std::sort(expected.begin(), expected.end(), [](const WideString& a, const WideString& b) {
      const int c = CompareTextIgnoringCase(a, b);
      return c != 0 ? c < 0 : a < b;
    });
    // Taken before sorting from a name in the list, so a match surely exists, and upper-cased so
    // that it often differs from the stored spelling.
    const WideString select = WideUpperCase(names[17]);
    // The call sorts names while the other operand reads only expected and select, so the order in
    // which the two are evaluated cannot change the result.
    EXPECT_EQ(SortItemNames(names, select), std::find_if(expected.begin(), expected.end(), [&](const WideString& n) {
                                              return SameTextIgnoringCase(n, select);
                                            }) - expected.begin());
    EXPECT_EQ(names, expected) << WideToUtf8(prefix);
  }
}

}  // namespace
}  // namespace pw::checkpoints
