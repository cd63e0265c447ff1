// The dynamic identifier table: the built-in table and its hook text, the seven actions with
// the table's two-level invariant checked after each step, their enabled states, the wizard and
// test dialogs, and the validator of edited cells.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/host/host_settings.h"
#include "core/host/module_proxy.h"
#include "host/test_host.h"
#include "platform/rtl/strings.h"
#include "web/settings/dynamic_ids.h"
#include "tests/support/build_paths.h"

namespace {

using namespace pw;
using namespace pw::web;

// Private keys for these tests: the first names the settings group that holds the table, the
// second is the context the seven actions are registered under and later looked up by.
constexpr GUID kGroupKey = MakeGuid("{4F2B0B7E-93D1-4A7C-8F0C-0E7D2C5D1A11}");
constexpr GUID kContext = MakeGuid("{9D1E6F1A-2B3C-4D5E-8F90-A1B2C3D4E5F6}");

// Cuts the text at each LF and puts the pieces into lines, which is cleared first. The result is
// never empty: an empty text gives one empty piece, and a trailing LF gives an empty last piece. A
// line count of 18 therefore also shows that no stray line end was written. The returned string is
// just the input again.
std::u16string Split(const std::u16string& text, std::vector<std::u16string>& lines) {
  lines.clear();
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(u'\n', start);
    // For the last piece end is npos, so the count is far larger than what remains, and substr
    // cuts it down to the rest of the text.
    lines.push_back(text.substr(start, end - start));
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  return text;
}

// Each test gets a fresh host with the built-in table already filled in, so the fixed row numbers
// in the tests hold from the start. Row 0 is the first group; the other groups stand at 3, 5, 7,
// 9, 13, 18, 23 and 26, with their items directly below them. Every insert, removal or move shifts
// the numbers after it, and later steps of a test count from the shifted table.
class DynamicIds : public ::testing::Test {
 protected:
  DynamicIds() {
    SetHostExeFolderOverride(Utf8ToWide(pw::test::HostDir()));
    host::TestHostOptions options;
    options.interactive = true;
    host_ = std::make_unique<host::TestHost>(options);
    auto group = RegisterSettingsGroup(Root(), kGroupKey, u"Web Testing", u"", 0, 0, u"");
    // The table is created inside the group just registered, so the group must come first.
    table_ = CreateDynamicIdSetting(group.Get(), keys::kDynamicIdSettings);
    RegisterDynamicIdActions(Root(), kContext);
  }
  // The helper library is unloaded while the test still runs; left to the exit-time destructors,
  // the proxy would be torn down after the library it points into.
  ~DynamicIds() override {
    // The pointer is dropped by hand because members are destroyed only after this body ends,
    // which would be after the helper modules have stopped.
    table_ = nullptr;
    StopHelperModules();
  }

  IcvBaseManager* Root() { return host_->Manager(); }
  // Looks the setting up again and returns the rows by value. A result kept in a variable is a
  // snapshot that later actions do not change, so tests call this again after each step. The
  // setting must exist, as the lookup is not checked.
  std::vector<std::vector<OleVariant>> Rows() {
    return host_->Settings().FindSetting(keys::kDynamicIdSettings)->Rows();
  }
  std::int32_t Current() {
    // Starts at -1, so a call that leaves the value untouched cannot pass for row 0.
    std::int32_t r = -1;
    table_->GetCurrentRow(&r);
    return r;
  }
  // A failed ASSERT leaves only this helper, not the test that called it. The test goes on with
  // the old current row, and the failure is still reported.
  void Select(std::int32_t row) { ASSERT_EQ(table_->SetCurrentRow(row), S_OK); }
  static bool IsGroup(const std::vector<OleVariant>& row) { return row[kDiIsGroup].AsBool(); }
  static std::u16string Description(const std::vector<OleVariant>& row) { return row[kDiDescription].AsString(); }
  // Descriptions in table order, groups marked with "#".
  std::vector<std::u16string> Outline() {
    std::vector<std::u16string> out;
    for (const auto& r : Rows()) out.push_back((IsGroup(r) ? u"#" : u"") + Description(r));
    return out;
  }
  // The two-level invariant: row 0 a group; groups have parent -1; items the nearest group above.
  void CheckInvariant() {
    const auto rows = Rows();
    // Holds the row of the nearest group seen so far. Parents are row numbers, so they must be
    // renumbered whenever rows shift. In the built-in table rows 1 and 2 must hold 0; row 3 is a
    // group and sets this to 3, so row 4 must hold 3.
    std::int32_t group = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(rows[i].size(), 10u);
      if (IsGroup(rows[i])) {
        EXPECT_EQ(rows[i][kDiParent].AsInt(), -1);
        group = static_cast<std::int32_t>(i);
      } else {
        ASSERT_GE(group, 0) << "an item before any group";
        EXPECT_EQ(rows[i][kDiParent].AsInt(), group);
      }
      EXPECT_EQ(rows[i][kDiImage].AsInt(), -1);
      EXPECT_EQ(rows[i][kDiPatternTypes].AsString(), u"Wildcard\r\nRegExp");
    }
  }
  // Executes one action on the current row, as the host would, and then checks the whole table.
  // Tests that expect an action to do nothing also go through here, so a refused or impossible
  // move must still return 0 and leave a well-formed table.
  void Run(const GUID& action) {
    auto a = host_->Actions().Find(action);
    ASSERT_TRUE(a);
    // Starts as a real key, so that the later comparison with GUID_NULL proves the action wrote to
    // it.
    GUID out = kContext;
    EXPECT_EQ(ExecuteDynamicIdAction(Root(), a.Get(), OleVariant().Get(), &out), 0);
    EXPECT_EQ(out, GUID_NULL);
    CheckInvariant();
  }
  // Asks for the state the updater gives an action on the current row. The action must be
  // registered, as the lookup is not checked.
  bool Enabled(const GUID& action) {
    auto a = host_->Actions().Find(action);
    // Property 0 is forced to true first, so a false result can only come from the updater and not
    // from an earlier call.
    a->SetProperty(0, OleVariant(true).Get());
    UpdateDynamicIdAction(Root(), a.Get());
    return a->Property(0).AsBool();
  }
  std::int32_t RowOf(std::u16string_view description) {
    const auto rows = Rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (Description(rows[i]) == description) return static_cast<std::int32_t>(i);
    return -1;
  }

  // Declared before the table pointer, so the host outlives it when members are destroyed in
  // reverse order.
  std::unique_ptr<host::TestHost> host_;
  ComPtr<IcvTableSetting_DVS> table_;
};

TEST_F(DynamicIds, BuiltInTableHasTenColumnsEighteenPatternsNineGroups) {
  auto setting = host_->Settings().FindSetting(keys::kDynamicIdSettings);
  ASSERT_TRUE(setting);
  EXPECT_EQ(setting->Caption(), u"Dynamic Identifiers");
  EXPECT_EQ(setting->Description(), kDynamicIdSettingDescription);
  EXPECT_EQ(setting->Kind(), 6);
  EXPECT_EQ(setting->TypeKey(), keys::kProjectNodeType);
  EXPECT_EQ(setting->OwnerKey(), kDynamicIdSettingOwnerKey);
  const auto columns = setting->Columns();
  const std::vector<std::pair<std::int32_t, std::u16string>> expected = {
      {2, u"__Parent_Idx__"}, {2, u"__Image_Handle__"}, {1, u"__Is_Group_Node__"}, {1, u"Enabled"},
      {5, u"Description"},    {5, u"Pattern Type"},     {5, u"ID Pattern"},        {5, u"Stable ID Template"},
      {5, u"Pattern Types"},  {2, u"Tree control"}};
  ASSERT_EQ(columns.size(), expected.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    EXPECT_EQ(columns[i].kind, expected[i].first);
    EXPECT_EQ(columns[i].name, expected[i].second);
    // Only the description, pattern type, pattern and template columns are shown; the enabled flag
    // and the structural columns stay hidden.
    EXPECT_EQ(columns[i].visible, i >= 4 && i <= 7);
  }
  CheckInvariant();
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 27u);
  // Filling the table leaves its last row current, here the empty "Custom" group.
  EXPECT_EQ(Current(), 26);
  const std::vector<std::u16string> groups = {
      u"Yahoo! UI library", u"jQuery UI library", u"Dojo toolkit",       u"Other", u"ASP.NET",
      u"Sencha ExtJS",      u"JavaServer Faces",  u"Google Web Toolkit", u"Custom"};
  std::vector<std::u16string> seen;
  // Walks the built-in list in step with the item rows. Group rows have no entry there and do not
  // advance it, so this also checks that the items keep the order of the list.
  std::size_t item = 0;
  for (const auto& r : rows) {
    if (IsGroup(r)) {
      seen.push_back(Description(r));
      EXPECT_TRUE(r[kDiEnabled].AsBool());
      EXPECT_EQ(r[kDiPattern].AsString(), u"");
      continue;
    }
    const auto& d = BuiltInDynamicIds()[item++];
    EXPECT_EQ(Description(r), d.Description);
    EXPECT_EQ(r[kDiPattern].AsString(), d.IdPattern);
    EXPECT_EQ(r[kDiTemplate].AsString(), d.StableIdTemplate);
    EXPECT_EQ(r[kDiPatternType].AsString(), d.IsRegExp ? u"RegExp" : u"Wildcard");
    EXPECT_TRUE(r[kDiEnabled].AsBool());
    // Follows the parent number back to its row: it must be the group that the built-in entry
    // names, not just any group.
    EXPECT_EQ(Description(rows[static_cast<std::size_t>(r[kDiParent].AsInt())]), d.Group);
  }
  EXPECT_EQ(item, 18u);
  EXPECT_EQ(seen, groups);
  EXPECT_EQ(Description(rows.back()), u"Custom");
}

TEST_F(DynamicIds, HookTextHasOneLinePerEnabledPattern) {
  const std::u16string text = GetDynamicIdPatterns(Root(), false);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), u'\n');
  std::vector<std::u16string> lines;
  Split(text, lines);
  ASSERT_EQ(lines.size(), 18u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& d = BuiltInDynamicIds()[i];
    // The wildcard patterns are listed by position instead of read from the entry's own flag, so a
    // flag changed by mistake in the built-in list fails here. Entry 10 is the one wildcard after
    // the first four.
    const bool normal = i <= 3 || i == 10;
    EXPECT_EQ(lines[i], std::u16string(normal ? u"normal:" : u"regexp:") + d.IdPattern + u"\t" + d.StableIdTemplate);
  }
  EXPECT_EQ(lines[0], u"normal:yui-gen*\t");
  EXPECT_EQ(text.find(u'\r'), std::u16string::npos);
}

TEST_F(DynamicIds, HookTextCleansCellsAndSkipsDisabledAndGroupRows) {
  // Pattern with TAB, CR and LF; template with TAB, CR and LF: each becomes "_".
  ASSERT_EQ(table_->SetCell(kDiPattern, 1, OleVariant(u"a\tb\rc\nd").Get()), S_OK);
  // TAB separates pattern from template and LF separates lines, so either one inside a cell would
  // break the text apart. Each character is replaced on its own: CR LF becomes two underscores,
  // and this cell ends in three.
  ASSERT_EQ(table_->SetCell(kDiTemplate, 1, OleVariant(u"$1\t\r\n").Get()), S_OK);
  ASSERT_EQ(table_->SetCell(kDiEnabled, 2, OleVariant(false).Get()), S_OK);          // "*yui_3_*" off
  ASSERT_EQ(table_->SetCell(kDiPatternType, 8, OleVariant(u"regexp").Get()), S_OK);  // not exactly "RegExp"
  std::vector<std::u16string> lines;
  Split(GetDynamicIdPatterns(Root(), false), lines);
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[0], u"normal:a_b_c_d\t$1___");
  EXPECT_EQ(lines[1], u"normal:ui-id-*\t");
  // The type is compared exactly, and anything but "RegExp" counts as a wildcard, even when the
  // pattern itself is plainly an expression.
  EXPECT_EQ(lines[3], u"normal:\\h+-\\h+-\\h+-\\h+-\\h+\t");
  for (const auto& l : lines) EXPECT_EQ(l.find(u"yui_3_"), std::u16string::npos);
}

TEST_F(DynamicIds, DisableAllTurnsEveryRowOffAndGivesNoText) {
  const auto writesBefore = host_->Settings().Writes().size();
  EXPECT_EQ(GetDynamicIdPatterns(Root(), true), u"");
  for (const auto& r : Rows()) EXPECT_FALSE(r[kDiEnabled].AsBool());
  // One write for each of the 27 rows, groups included.
  EXPECT_EQ(host_->Settings().Writes().size(), writesBefore + 27);
  // Turning off is stored in the table, not limited to that one call: a later call without the
  // flag still finds no enabled row.
  EXPECT_EQ(GetDynamicIdPatterns(Root(), false), u"");
}

TEST_F(DynamicIds, NoTableGivesEmptyTextAndDisabledEditing) {
  host::TestHostOptions options;
  // A second host beside the fixture's, without the table registered. Reading the patterns must
  // cope with that and give an empty text, while adding a group has nothing to write to and
  // throws.
  host::TestHost bare(options);
  EXPECT_EQ(GetDynamicIdPatterns(bare.Manager(), false), u"");
  EXPECT_EQ(GetDynamicIdPatterns(bare.Manager(), true), u"");
  EXPECT_FALSE(IsDynamicIdActionEnabled(bare.Manager(), kDynamicIdRemove));
  EXPECT_TRUE(IsDynamicIdActionEnabled(bare.Manager(), kDynamicIdAddGroup));
  EXPECT_THROW(AddDynamicIdGroup(bare.Manager()), Exception);
}

TEST_F(DynamicIds, ActionsInHostOrderAndRegistrationOrder) {
  // Two different orders are checked. This one is the order by index; the descriptions below
  // follow the order of registration, where the test action comes last instead of sixth.
  const GUID order[] = {kDynamicIdAddByWizard, kDynamicIdAddGroup, kDynamicIdRemove, kDynamicIdMoveUp,
                        kDynamicIdMoveDown,    kDynamicIdTest,     kDynamicIdAddItem};
  ASSERT_EQ(GetDynamicIdActionCount(), 7);
  for (std::int32_t i = 0; i < 7; ++i) EXPECT_EQ(GetDynamicIdActionId(i), order[i]);
  // An index outside 0 to 6 gives the null key on either side, not an error.
  EXPECT_EQ(GetDynamicIdActionId(7), GUID_NULL);
  EXPECT_EQ(GetDynamicIdActionId(-1), GUID_NULL);
  const auto actions = host_->Actions().ActionsOf(kContext);
  ASSERT_EQ(actions.size(), 7u);
  const auto descriptions = DynamicIdActionDescriptions();
  for (std::size_t i = 0; i < 7; ++i) {
    GUID key;
    actions[i]->GetKey(&key);
    EXPECT_EQ(key, descriptions[i].Key);
    EXPECT_EQ(actions[i]->Property(1).AsString(), descriptions[i].Caption);
  }
  EXPECT_EQ(descriptions[6].Caption, std::u16string(u"Test..."));
}

TEST_F(DynamicIds, AddItemInsideAspNetAppendsToItAndShiftsLaterParents) {
  Select(10);  // the first ASP.NET item
  Run(kDynamicIdAddItem);
  // ASP.NET is row 9 with items 10 to 12, so the new item goes to 13, behind the last of them and
  // not behind the current row.
  EXPECT_EQ(Current(), 13);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 28u);
  EXPECT_EQ(Description(rows[13]), u"Custom");
  EXPECT_EQ(rows[13][kDiParent].AsInt(), 9);
  // A plain added item starts disabled, so it adds no line to the hook text until it is turned on.
  EXPECT_FALSE(rows[13][kDiEnabled].AsBool());
  EXPECT_EQ(rows[13][kDiPatternType].AsString(), u"Wildcard");
  EXPECT_EQ(Description(rows[14]), u"Sencha ExtJS");
  // The next group moved from 13 to 14, so the parent number of its items has to grow with it.
  EXPECT_EQ(rows[15][kDiParent].AsInt(), 14);
  // On an empty trailing group: the item goes into it.
  Select(27);
  Run(kDynamicIdAddItem);
  EXPECT_EQ(Current(), 28);
  EXPECT_EQ(Rows()[28][kDiParent].AsInt(), 27);
}

TEST_F(DynamicIds, AddGroupAppendsAnEnabledCustomGroup) {
  // The current row has no influence here: the new group goes to the end of the table, not next to
  // the selected one.
  Select(3);
  Run(kDynamicIdAddGroup);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 28u);
  EXPECT_EQ(Current(), 27);
  EXPECT_TRUE(IsGroup(rows[27]));
  EXPECT_EQ(Description(rows[27]), u"Custom");
}

TEST_F(DynamicIds, RemovingAGroupWithItemsAsksFirst) {
  Select(9);  // ASP.NET with three items
  host_->Messenger().QueueConfirmation(false);
  Run(kDynamicIdRemove);
  // A refusal leaves all rows in place.
  EXPECT_EQ(Rows().size(), 27u);
  ASSERT_EQ(host_->Messenger().Messages().size(), 1u);
  EXPECT_EQ(host_->Messenger().Messages()[0].text, kDynamicIdRemoveGroupQuestion);
  host_->Messenger().QueueConfirmation(true);
  Run(kDynamicIdRemove);
  // The group goes together with its three items, four rows in all, from 27 to 23. The selection
  // keeps its number, 9, which is now the next group.
  EXPECT_EQ(Rows().size(), 23u);
  EXPECT_EQ(Description(Rows()[9]), u"Sencha ExtJS");
  EXPECT_EQ(Current(), 9);
  // An empty group and an item go without a question.
  const auto asked = host_->Messenger().Messages().size();
  // The empty group was row 26 and has moved up by the four removed rows.
  Select(22);  // "Custom", empty
  Run(kDynamicIdRemove);
  EXPECT_EQ(Rows().size(), 22u);
  Select(1);
  Run(kDynamicIdRemove);
  EXPECT_EQ(Rows().size(), 21u);
  EXPECT_EQ(host_->Messenger().Messages().size(), asked);
}

TEST_F(DynamicIds, RemovingTheLastItemOfAGroupSelectsTheRowAbove) {
  Select(4);  // the one jQuery item; row 5 is the next group
  Run(kDynamicIdRemove);
  // Keeping the number 4 would select the "Dojo toolkit" group, so the selection steps back to the
  // item's own group instead.
  EXPECT_EQ(Current(), 3);
  EXPECT_EQ(Outline()[3], u"#jQuery UI library");
  EXPECT_EQ(Outline()[4], u"#Dojo toolkit");
}

TEST_F(DynamicIds, EnabledStatesFollowTheCurrentRow) {
  struct Case {
    std::int32_t row;
    bool up, down;
  };
  // Rows 0 and 1 cannot go up: one is the first group, the other the first item of that group,
  // with no group above to enter. Row 25 is the last item of its group but can go down, as
  // "Custom" follows. Row 26 is the last row.
  const Case cases[] = {{0, false, true}, {1, false, true}, {2, true, true},
                        {25, true, true}, {23, true, true}, {26, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    Select(c.row);
    EXPECT_EQ(Enabled(kDynamicIdMoveUp), c.up);
    EXPECT_EQ(Enabled(kDynamicIdMoveDown), c.down);
    EXPECT_TRUE(Enabled(kDynamicIdRemove));
    EXPECT_TRUE(Enabled(kDynamicIdTest));
  }
  // An item in the last row is last; a group followed only by items is last.
  Select(26);
  // The item goes to row 27 under "Custom" and becomes current, which makes it the last row for
  // the check that follows.
  Run(kDynamicIdAddItem);
  EXPECT_FALSE(Enabled(kDynamicIdMoveDown));
  Select(26);
  EXPECT_FALSE(Enabled(kDynamicIdMoveDown));
  // An empty table disables the four, never the three adds.
  ASSERT_EQ(table_->SetRowCount(0), S_OK);
  for (const GUID& a : {kDynamicIdRemove, kDynamicIdTest, kDynamicIdMoveUp, kDynamicIdMoveDown})
    EXPECT_FALSE(Enabled(a));
  for (const GUID& a : {kDynamicIdAddByWizard, kDynamicIdAddGroup, kDynamicIdAddItem}) EXPECT_TRUE(Enabled(a));
  // With no group to go into, the action first makes one, so that the item does not break the rule
  // that row 0 is a group.
  Run(kDynamicIdAddItem);  // into a new "Custom" group
  EXPECT_EQ(Outline(), (std::vector<std::u16string>{u"#Custom", u"Custom"}));
}

TEST_F(DynamicIds, MovingItemsWithinAndAcrossGroups) {
  // Within ASP.NET: rows 10 and 11 exchange, the moved item stays current.
  Select(10);
  Run(kDynamicIdMoveDown);
  EXPECT_EQ(Current(), 11);
  // The item that was row 10 is the sixth built-in pattern, index 5; finding it in row 11 shows
  // the contents moved, not only the selection.
  EXPECT_EQ(Description(Rows()[11]), BuiltInDynamicIds()[5].Description);
  // The first ASP.NET item up, confirmed: the last item of "Other".
  Select(10);
  // Row 10 now holds the item that was exchanged upwards, so its description is noted before it
  // crosses the border.
  const std::u16string moved = Description(Rows()[10]);
  host_->Messenger().QueueConfirmation(true);
  Run(kDynamicIdMoveUp);
  EXPECT_EQ(host_->Messenger().Messages().back().text, kDynamicIdMoveItemQuestion);
  EXPECT_EQ(Current(), 9);
  EXPECT_EQ(Description(Rows()[9]), moved);
  // Crossing a border amounts to exchanging the item with the group row: the item takes row 9 and
  // "ASP.NET" row 10, so the nearest group above the item is now "Other" in row 7.
  EXPECT_EQ(Rows()[9][kDiParent].AsInt(), 7);
  EXPECT_EQ(Description(Rows()[10]), u"ASP.NET");
  // Refused: nothing moves.
  Select(11);  // now the first ASP.NET item
  host_->Messenger().QueueConfirmation(false);
  const auto before = Outline();
  Run(kDynamicIdMoveUp);
  EXPECT_EQ(Outline(), before);
  // The last GWT item down, confirmed: the first item of "Custom".
  Select(25);
  host_->Messenger().QueueConfirmation(true);
  Run(kDynamicIdMoveDown);
  // The same exchange downwards: the group row goes from 26 to 25 and the item lands below it as
  // its first.
  EXPECT_EQ(Outline()[25], u"#Custom");
  EXPECT_EQ(Current(), 26);
  EXPECT_EQ(Rows()[26][kDiParent].AsInt(), 25);
  // The first item of the first group cannot leave it: there is no group above.
  Select(1);
  // A yes is queued so that an unchanged table cannot be put down to a refusal.
  host_->Messenger().QueueConfirmation(true);
  const auto top = Outline();
  Run(kDynamicIdMoveUp);
  EXPECT_EQ(Outline(), top);
}

TEST_F(DynamicIds, MovingGroupsExchangesWholeBlocks) {
  Select(9);  // ASP.NET (4 rows) up over "Other" (2 rows)
  Run(kDynamicIdMoveUp);
  // The blocks 7 to 8 and 9 to 12 trade places: "ASP.NET" now takes 7 to 10 and "Other" 11 to 12.
  // The selection follows the moved group, which the move back relies on, as nothing is selected
  // in between.
  EXPECT_EQ(Current(), 7);
  auto outline = Outline();
  EXPECT_EQ(outline[7], u"#ASP.NET");
  EXPECT_EQ(outline[11], u"#Other");
  Run(kDynamicIdMoveDown);  // and back
  EXPECT_EQ(Current(), 9);
  EXPECT_EQ(Outline()[7], u"#Other");
  // The first group cannot go up, the last cannot go down.
  Select(0);
  // One snapshot serves both attempts, since neither may change anything.
  const auto before = Outline();
  Run(kDynamicIdMoveUp);
  Select(26);
  Run(kDynamicIdMoveDown);
  EXPECT_EQ(Outline(), before);
  // "Custom" up over GWT.
  Run(kDynamicIdMoveUp);
  // The move down before this did nothing, so "Custom" was still current. It takes row 23, and the
  // three rows of the other group shift down by one.
  EXPECT_EQ(Outline()[23], u"#Custom");
  EXPECT_EQ(Outline()[24], u"#Google Web Toolkit");
  EXPECT_EQ(Current(), 23);
}

TEST_F(DynamicIds, WizardAddsIntoTheCurrentGroupOrSelectsADuplicate) {
  // The values queued here are handed to the next wizard run. A run with nothing queued counts as
  // cancelled, which the last step uses.
  host_->Dialogs().QueuePatternWizard({true, true, u"^{ID}-\\d+$", u"$1", u"Numbered IDs"});
  Select(14);  // inside "Sencha ExtJS"
  Run(kDynamicIdAddByWizard);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 28u);
  // The group in row 13 has items 14 to 17, so the new one becomes row 18, at the end of the group
  // and not behind row 14.
  EXPECT_EQ(Current(), 18);
  EXPECT_EQ(Description(rows[18]), u"Numbered IDs");
  EXPECT_EQ(rows[18][kDiPatternType].AsString(), u"RegExp");
  EXPECT_EQ(rows[18][kDiTemplate].AsString(), u"$1");
  // Unlike a plain added item, one from the wizard is enabled at once.
  EXPECT_TRUE(rows[18][kDiEnabled].AsBool());
  EXPECT_EQ(rows[18][kDiParent].AsInt(), 13);
  // The same pattern in other case: the existing row is selected, nothing added.
  host_->Dialogs().QueuePatternWizard({true, false, u"YUI-GEN*", u"", u"again"});
  // Moves the selection away from row 1 first, so that finding row 1 current afterwards must be
  // the work of the duplicate check. That check ignores case, although matching itself does not.
  Select(26);
  Run(kDynamicIdAddByWizard);
  EXPECT_EQ(Rows().size(), 28u);
  EXPECT_EQ(Current(), 1);
  // Cancelled: nothing.
  Run(kDynamicIdAddByWizard);
  EXPECT_EQ(Rows().size(), 28u);
  // The duplicate and the cancelled run count too: each did open the wizard.
  EXPECT_EQ(host_->Dialogs().PatternWizardRuns(), 3u);
}

TEST_F(DynamicIds, TestDialogMatchesTheEnabledRows) {
  host_->Dialogs().QueuePatternTest(u"treepicker-1038-inputEl");
  host_->Dialogs().QueuePatternTest(u"yui-gen7");
  host_->Dialogs().QueuePatternTest(u"plainId");
  // The current row is still the "Custom" group, so the dialog tries the table's enabled patterns
  // and not just the selected row. The queued texts are used in order.
  for (int i = 0; i < 3; ++i) Run(kDynamicIdTest);
  const auto tests = host_->Dialogs().PatternTests();
  ASSERT_EQ(tests.size(), 3u);
  // This is a table row, not a line of the hook text. The pattern is number 11 among the items,
  // and the six groups above it bring it to row 17.
  EXPECT_EQ(tests[0].row, 17);
  EXPECT_EQ(tests[0].shown, u"treepicker-inputEl");
  EXPECT_EQ(tests[1].row, 1);
  EXPECT_EQ(tests[1].shown, u"not used");
  EXPECT_EQ(tests[2].row, -1);
  EXPECT_EQ(tests[2].shown, u"no match");
}

TEST_F(DynamicIds, ValidatorReportsBadExpressionsAndMisplacedTemplates) {
  auto setting = host_->Settings().FindSetting(keys::kDynamicIdSettings);
  // Imitates an edit by the user. The validator is given only the setting, not the cell, so the
  // current row and column are set to the edited cell before the value is written, and the
  // validator is called by hand afterwards.
  auto edit = [&](std::int32_t column, std::int32_t row, const OleVariant& value) {
    ASSERT_EQ(table_->SetCurrentRow(row), S_OK);
    ASSERT_EQ(table_->SetCurrentColumn(column), S_OK);
    ASSERT_EQ(table_->SetCell(column, row, value.Get()), S_OK);
    DynamicIdSettingChanged(Root(), setting.Get());
  };
  // Reads the list anew at each call. It is not cleared during the test, so the expected sizes are
  // running totals: an unchanged total means that the edit raised nothing.
  auto messages = [&] { return host_->Messenger().Messages(); };
  edit(kDiPattern, 8, OleVariant(u"{unclosed"));  // a RegExp row
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].kind, host::MessageRecord::Message);
  EXPECT_EQ(messages()[0].text, kDynamicIdInvalidRegExpr);
  EXPECT_EQ(messages()[0].helpContext, 4327);
  EXPECT_EQ(Rows()[8][kDiPattern].AsString(), u"{unclosed");  // kept as entered
  edit(kDiEnabled, 8, OleVariant(false));                     // turned off: not checked
  EXPECT_EQ(messages().size(), 1u);
  // Turning the row back on checks the pattern again, though the pattern cell was not the one
  // edited, and reports the bad expression a second time.
  edit(kDiEnabled, 8, OleVariant(true));
  EXPECT_EQ(messages().size(), 2u);
  edit(kDiPatternType, 8, OleVariant(u"Wildcard"));  // a wildcard is never an expression
  EXPECT_EQ(messages().size(), 2u);
  edit(kDiPattern, 10, OleVariant(u""));  // empty: not checked
  // A valid expression raises nothing, which shows that the earlier messages came from the syntax
  // and not from editing a RegExp row.
  edit(kDiPattern, 10, OleVariant(u"^ok{\\d}$"));
  EXPECT_EQ(messages().size(), 2u);
  // A template on a wildcard row.
  edit(kDiTemplate, 1, OleVariant(u"$1"));
  ASSERT_EQ(messages().size(), 3u);
  EXPECT_EQ(messages()[2].kind, host::MessageRecord::Information);
  EXPECT_EQ(messages()[2].text, kDynamicIdMisplacedTemplate);
  EXPECT_EQ(messages()[2].helpContext, 4328);
  edit(kDiTemplate, 10, OleVariant(u"$1"));  // RegExp row: fine
  // Clearing the template on a wildcard row is accepted silently.
  edit(kDiTemplate, 1, OleVariant(u""));
  EXPECT_EQ(messages().size(), 3u);
  // Only cell changes (bit 2) are looked at: a row appended is not.
  ASSERT_EQ(table_->SetCurrentColumn(kDiTemplate), S_OK);
  // Written without calling the validator, so a misplaced template is waiting in the table. The
  // append is then the last change, and silence shows that the kind of change decided it, not a
  // faultless table.
  ASSERT_EQ(table_->SetCell(kDiTemplate, 1, OleVariant(u"$1").Get()), S_OK);
  std::int32_t appended = 0;
  ASSERT_EQ(table_->AppendRow(&appended), S_OK);
  DynamicIdSettingChanged(Root(), setting.Get());
  EXPECT_EQ(messages().size(), 3u);
  // Another setting's change is ignored.
  auto other =
      host_->Settings().DefineSetting(MakeGuid("{0787AA13-4C49-418A-A688-B23BE9F226F4}"), 1, u"x", OleVariant(true));
  // The misplaced template is still there, so only the different setting can explain that no
  // message follows.
  DynamicIdSettingChanged(Root(), other.Get());
  EXPECT_EQ(messages().size(), 3u);
}

}  // namespace
