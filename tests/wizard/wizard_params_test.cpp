// The wizard parameter records against the test host's settings: keys, defaults, attributes,
// parameter identifiers and the table layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <tuple>

#include "checkpoints/wizard/wizard_params.h"
#include "core/host/host_services.h"
#include "core/host/host_settings.h"
#include "host/settings.h"
#include "host/test_host.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "platform/ui/resources.h"

namespace pw::wizard {
namespace {

// The five GUIDs differ only in their last byte, so a key, page or parameter identifier sent in
// place of another shows up in the comparisons.
constexpr GUID kWizardGroup = MakeGuid("{5A1D0000-0000-4000-8000-000000000001}");
constexpr GUID kWizardPage = MakeGuid("{5A1D0000-0000-4000-8000-000000000002}");
constexpr GUID kFixedKey = MakeGuid("{5A1D0000-0000-4000-8000-000000000003}");
constexpr GUID kParamId = MakeGuid("{5A1D0000-0000-4000-8000-00000000000A}");
constexpr GUID kNextGroup = MakeGuid("{5A1D0000-0000-4000-8000-00000000000B}");

// Fills a 64-bit VARIANT by hand and gives it to the wrapper with Attach. The tests compare the
// type tag as well as the number, so a VT_I4 holding the same value would not match.
OleVariant I8(std::int64_t n) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I8;
  v.llVal = n;
  return OleVariant::Attach(v);
}

// gtest builds this fixture anew for each test, so settings registered by one test are not found
// by the next.
class WizardParams : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so the tests can use the group without
  // checking it.
  void SetUp() override {
    group = RegisterSettingsGroup(host.Manager(), kWizardGroup, u"Wizard", u"", 0, 0, u"");
    ASSERT_TRUE(group);
  }
  // The record is taken by reference because registration may write a new key into it. The key is
  // asked of the made setting and not read from the record, since a record with NoKeyWriteBack
  // still holds a null key afterwards. Looking it up in the host gives the host's own object,
  // whose attributes, columns and rows can be read back.
  ComPtr<host::TSetting> Register(TcvRTDDWizardParam& param) {
    auto made = RegisterWizardParam(group.Get(), param);
    GUID key{};
    made->GetKey(&key);
    return host.Settings().FindSetting(key);
  }
  static TcvRTDDWizardParam Param(std::uint8_t kind, const char16_t* name = u"Name:") {
    TcvRTDDWizardParam p;
    p.Kind = kind;
    p.Name = name;
    return p;
  }
  // The row starts at -1 and the call's result is not checked, so a setting that reports no row
  // comes out as -1. The optional always holds a value.
  static std::optional<std::int32_t> CurrentRow(host::TSetting* s) {
    std::int32_t row = -1;
    s->GetCurrentRow(&row);
    return row;
  }

  // Declared before the group because members are destroyed in reverse order: the group's
  // reference is released while the host still exists.
  host::TestHost host;
  ComPtr<IpwSettingsGroup> group;
};

TEST_F(WizardParams, KeysAreMadeOnceAndWrittenBackUnlessTheRecordSaysNot) {
  // Null key, write-back: the second registration finds the first setting by the record's key.
  auto p = Param(pkBoolean);
  auto first = Register(p);
  EXPECT_NE(p.Key, GUID_NULL);
  EXPECT_EQ(first->Key(), p.Key);
  auto again = Register(p);
  EXPECT_EQ(again.Get(), first.Get());

  // No write-back: the record keeps its null key, and every registration makes a new setting.
  auto q = Param(pkBoolean);
  q.NoKeyWriteBack = true;
  // Both calls use the same record. Its key is still null at the second call, so there is nothing
  // to find the first setting by.
  auto a = Register(q), b = Register(q);
  EXPECT_EQ(q.Key, GUID_NULL);
  EXPECT_NE(a->Key(), b->Key());

  // A fixed key is used as it is and the record is left alone.
  auto r = Param(pkBoolean);
  r.Key = kFixedKey;
  r.Page = &kWizardPage;
  EXPECT_EQ(Register(r)->Key(), kFixedKey);
  EXPECT_EQ(r.Key, kFixedKey);
}

TEST_F(WizardParams, DefaultsFollowTheKind) {
  auto p = Param(pkNone);
  // Every value field is filled with something different, so a default taken from the wrong field
  // fails the comparison. 1 shifted left by 40 does not fit in 32 bits, which would show a 64-bit
  // value being cut short.
  p.BoolValue = true, p.IntValue = -7, p.Int64Value = 1LL << 40, p.RealValue = 2.5, p.StrValue = u"abc";
  const std::tuple<std::uint8_t, OleVariant> cases[] = {
      {pkBoolean, OleVariant(true)}, {pkInteger, OleVariant(std::int32_t{-7})},  {pkInt64, I8(std::int64_t{1} << 40)},
      {pkReal, OleVariant(2.5)},     {pkString, OleVariant(WideString(u"abc"))},
  };
  for (const auto& [kind, expected] : cases) {
    SCOPED_TRACE(kind);
    p.Kind = kind;
    OleVariant v;
    GetParamDefaultValue(p, v);
    // The type tag is compared separately because the text alone cannot tell a 32-bit integer from
    // a 64-bit one.
    EXPECT_EQ(v.Get().vt, expected.Get().vt);
    EXPECT_EQ(v.AsString(), expected.AsString());
  }
  // A nil string pointer has to give empty text and must not be read through.
  p.Kind = pkString, p.StrValue = nullptr;
  OleVariant empty;
  GetParamDefaultValue(p, empty);
  EXPECT_EQ(empty.AsString(), u"");
  // None, table and unknown kinds leave the value as given.
  for (std::uint8_t kind : {std::uint8_t{pkNone}, std::uint8_t{pkTable}, std::uint8_t{9}}) {
    p.Kind = kind;
    OleVariant given(std::int32_t{42});
    GetParamDefaultValue(p, given);
    EXPECT_EQ(given.AsInt(), 42);
  }
  // The registered setting starts at the default.
  auto q = Param(pkInteger);
  q.IntValue = 12;
  EXPECT_EQ(Register(q)->CurrentValue().AsInt(), 12);
}

TEST_F(WizardParams, LimitsAreSentOnlyWhenTheyDifferAndOnlyForNumbers) {
  struct Case {
    std::uint8_t kind;
    double min, max;
    // An empty optional means that the attribute must be absent, not that it is zero.
    std::optional<OleVariant> lower, upper;
  };
  // Equal bounds mean no limits, even when they are not zero, as with 3 and 3. Integer bounds lose
  // their fraction towards zero and go out as 64-bit values: -1.5 becomes -1 and 10.9 becomes 10.
  // Real bounds keep their fractions, and the string and boolean kinds send none although 1 and 2
  // differ.
  const Case cases[] = {
      {pkInteger, 0, 0, {}, {}},
      {pkInteger, 3, 3, {}, {}},
      {pkInteger, -1.5, 10.9, I8(-1), I8(10)},
      {pkReal, -1.5, 10.9, OleVariant(-1.5), OleVariant(10.9)},
      {pkString, 1, 2, {}, {}},
      {pkBoolean, 1, 2, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int{c.kind} << " " << c.min << " " << c.max);
    // A new record with a null key for each case, so that each gets a setting of its own and no
    // attributes carry over.
    auto p = Param(c.kind);
    p.Attributes.Min = c.min, p.Attributes.Max = c.max;
    auto attributes = Register(p)->Attributes();
    // Attribute 1 is the lower limit and attribute 2 the upper one.
    ASSERT_EQ(attributes.count(1), c.lower ? 1u : 0u);
    ASSERT_EQ(attributes.count(2), c.upper ? 1u : 0u);
    // Testing the lower limit is enough, because each case gives both limits or neither.
    if (c.lower) {
      EXPECT_EQ(attributes[1].Get().vt, c.lower->Get().vt);
      EXPECT_EQ(attributes[1].AsDouble(), c.lower->AsDouble());
      EXPECT_EQ(attributes[2].Get().vt, c.upper->Get().vt);
      EXPECT_EQ(attributes[2].AsDouble(), c.upper->AsDouble());
    }
  }
  // The integer limits hold for the value.
  auto p = Param(pkInteger);
  p.Attributes.Min = -1.5, p.Attributes.Max = 10.9;
  auto s = Register(p);
  // With limits of -1 and 10, the value 10 is still allowed, while 11 and -2 are refused. A
  // refused value leaves the stored 10 as it was.
  EXPECT_EQ(s->put_Value(OleVariant(std::int32_t{10}).Get()), S_OK);
  EXPECT_NE(s->put_Value(OleVariant(std::int32_t{11}).Get()), S_OK);
  EXPECT_NE(s->put_Value(OleVariant(std::int32_t{-2}).Get()), S_OK);
  EXPECT_EQ(s->CurrentValue().AsInt(), 10);
}

TEST_F(WizardParams, TheOtherAttributesAndTheParamIdAreSentWhenSet) {
  auto p = Param(pkString);
  EXPECT_TRUE(Register(p)->Attributes().empty());
  // An unset identifier reads as empty text, not as a GUID made of zeros.
  EXPECT_EQ(Register(p)->ParamID(), u"");

  auto q = Param(pkString);
  q.Attributes.Attr3 = u"three", q.Attributes.Attr4 = u"four", q.Attributes.Attr5 = 5;
  q.Attributes.Attr6 = &kNextGroup, q.Attributes.Attr7 = u"seven", q.Attributes.Attr9 = &kWizardPage;
  q.Attributes.Attr10 = &kFixedKey;
  q.ParamID = kParamId;
  auto s = Register(q);
  auto a = s->Attributes();
  // The seven are 3, 4, 5, 6, 7, 9 and 10. Limits 1 and 2 are not among them, as a string
  // parameter sends none.
  EXPECT_EQ(a.size(), 7u);
  EXPECT_EQ(a[3].AsString(), u"three");
  EXPECT_EQ(a[4].AsString(), u"four");
  EXPECT_EQ(a[5].Get().vt, VT_I4);
  EXPECT_EQ(a[5].AsInt(), 5);
  // Attributes 6, 9 and 10 are pointers to GUIDs in the record and reach the host as braced text.
  EXPECT_EQ(a[6].AsString(), u"{5A1D0000-0000-4000-8000-00000000000B}");
  EXPECT_EQ(a[7].AsString(), u"seven");
  EXPECT_EQ(a[9].AsString(), u"{5A1D0000-0000-4000-8000-000000000002}");
  EXPECT_EQ(a[10].AsString(), u"{5A1D0000-0000-4000-8000-000000000003}");
  EXPECT_EQ(s->ParamID(), u"{5A1D0000-0000-4000-8000-00000000000A}");
  // The formatter itself does not treat the null GUID specially, so leaving out an unset
  // identifier has to be decided before it is called.
  EXPECT_EQ(BracedGuidText(GUID_NULL), u"{00000000-0000-0000-0000-000000000000}");
}

TEST_F(WizardParams, TheHostRefusesUnknownAttributesAndCrossedLimits) {
  auto p = Param(pkInteger);
  auto s = Register(p);
  // 8 is refused although 7 and 9 are accepted: the valid numbers have a gap. The others lie just
  // outside the range or below zero.
  for (std::int32_t index : {0, 8, 11, -1}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(s->SetAttribute(index, OleVariant(u"x").Get()), E_INVALIDARG);
  }
  // The order matters, since each limit is checked against the one already stored. With a lower
  // limit of 5, an upper one of 4 is refused and 9 is taken; then a lower one of 10 is refused
  // against 9. Refused calls leave 5 and 9 in place.
  ASSERT_EQ(s->SetAttribute(1, OleVariant(std::int32_t{5}).Get()), S_OK);
  EXPECT_EQ(s->SetAttribute(2, OleVariant(std::int32_t{4}).Get()), E_INVALIDARG);
  ASSERT_EQ(s->SetAttribute(2, OleVariant(std::int32_t{9}).Get()), S_OK);
  EXPECT_EQ(s->SetAttribute(1, OleVariant(std::int32_t{10}).Get()), E_INVALIDARG);
  EXPECT_EQ(s->Attributes().at(1).AsInt(), 5);
  EXPECT_EQ(s->Attributes().at(2).AsInt(), 9);
}

TEST_F(WizardParams, ANilOwnerIsRefusedBeforeAnythingIsMade) {
  auto p = Param(pkBoolean);
  try {
    RegisterWizardParam(nullptr, p);
    FAIL() << "no error";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), E_POINTER);
    EXPECT_EQ(e.Message(), u"Invalid pointer");
  }
  // The key would have been written back had one been made, so a null key shows that the owner is
  // checked first.
  EXPECT_EQ(p.Key, GUID_NULL);
  EXPECT_TRUE(host.Settings().FindGroupByKey(kWizardGroup)->Children().empty());
}

TEST_F(WizardParams, ListsSelectTheLastRowEqualToTheSelectedText) {
  struct Case {
    const char16_t* items;
    const char16_t* selected;
    std::vector<WideString> rows;
    std::int32_t current;
  };
  // The text is split at line breaks, and a break at the very end adds no empty row. In the first
  // case "a" matches rows 0 and 2, and the later one wins. A nil selection compares as empty text,
  // and no match leaves the current row at -1.
  const Case cases[] = {
      {u"a\r\nb\r\na", u"a", {u"a", u"b", u"a"}, 2},
      {u"a\r\nb", u"B", {u"a", u"b"}, -1},             // letter case matters
      {u"a\r\n\r\nb", nullptr, {u"a", u"", u"b"}, 1},  // nil selects the empty line
      {u"one\r\n", u"one", {u"one"}, 0},
      {nullptr, u"x", {}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.items ? WideToUtf8(c.items) : "nil"));
    auto p = Param(pkTable);
    p.Table.Mode = lmList, p.Table.Items = c.items, p.Table.Selected = c.selected;
    auto s = Register(p);
    auto columns = s->Columns();
    ASSERT_EQ(columns.size(), 1u);
    // A plain list has a single text column that is visible and can be written to.
    EXPECT_EQ(columns[0].kind, pkString);
    EXPECT_TRUE(columns[0].visible);
    EXPECT_FALSE(columns[0].readOnly);
    std::vector<WideString> rows;
    for (const auto& r : s->Rows()) rows.push_back(r[0].AsString());
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(CurrentRow(s.Get()), c.current);
  }
}

// A table record registered again (a second wizard in one session) keeps its one set of
// columns and rows.
TEST_F(WizardParams, ATableRegisteredAgainKeepsItsColumnsAndRows) {
  auto p = Param(pkTable, u"Places:");
  p.Table.Mode = lmList, p.Table.Items = u"here\r\nthere", p.Table.Selected = u"there";
  auto first = Register(p);
  auto again = Register(p);
  EXPECT_EQ(first.Get(), again.Get());
  EXPECT_EQ(again->Columns().size(), 1u);
  // Two rows and not four: the key written back by the first call leads the second to the same
  // setting, which must not be filled twice.
  EXPECT_EQ(again->Rows().size(), 2u);
  EXPECT_EQ(CurrentRow(again.Get()), 1);
}

TEST_F(WizardParams, FixedLayoutsBuildTheirColumns) {
  struct Case {
    std::uint8_t mode;
    // The fields are kind, name, visible and read-only, in the order in which the loop below
    // collects them.
    std::vector<std::tuple<std::int32_t, WideString, bool, bool>> columns;
  };
  // The grouped list's columns are all read-only, with the last two hidden. The tree's are all
  // hidden but can be written to.
  const Case cases[] = {
      {lmCheckList, {{pkBoolean, u"", true, false}, {pkString, u"", true, false}}},
      {lmGroupedList,
       {{pkString, u"__Text__", true, true},
        {pkString, u"__Notes__", true, true},
        {pkInteger, u"__Image_Handle__", false, true},
        {pkString, u"__Next_Group_Key__", false, true}}},
      {lmTree,
       {{pkInteger, u"__Parent_Idx__", false, false},
        {pkInteger, u"__Image_Handle__", false, false},
        {pkBoolean, u"__Is_Group_Node__", false, false}}},
      {7, {}},  // an unknown layout adds nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.mode});
    auto p = Param(pkTable);
    p.Table.Mode = c.mode;
    auto s = Register(p);
    std::vector<std::tuple<std::int32_t, WideString, bool, bool>> columns;
    for (const auto& col : s->Columns()) columns.emplace_back(col.kind, col.name, col.visible, col.readOnly);
    EXPECT_EQ(columns, c.columns);
    EXPECT_TRUE(s->Rows().empty());
  }
}

TEST_F(WizardParams, ExplicitAndExtraColumnsCarryCaptionsAndAttributes) {
  // The second column has a nil name and caption and no attributes, so building it must cope with
  // nil text and send nothing more.
  const TcvRTDDListColumn extra[] = {
      {pkInteger, u"Count", u"Count:", true, false, {.Min = 0.9, .Max = 5.5, .Attr3 = u"x"}},
      {pkString, nullptr, nullptr, false, true, {}},
  };
  for (std::uint8_t mode : {std::uint8_t{255}, std::uint8_t{lmGroupedList}, std::uint8_t{lmTree}}) {
    SCOPED_TRACE(int{mode});
    auto p = Param(pkTable);
    // Extra columns come after the layout's own, which number four for the grouped list and three
    // for the tree. Explicit columns start at 0, as no layout columns come before them.
    const std::size_t first = mode == lmGroupedList ? 4 : mode == lmTree ? 3 : 0;
    if (mode == 255) {
      p.Table.ExplicitColumns = true, p.Table.ColumnCount = 2, p.Table.Columns = extra;
    } else {
      p.Table.Mode = mode, p.Table.ExtraColumnCount = 2, p.Table.ExtraColumns = extra;
    }
    auto columns = Register(p)->Columns();
    ASSERT_EQ(columns.size(), first + 2);
    const auto& a = columns[first];
    const auto& b = columns[first + 1];
    EXPECT_EQ(a.name, u"Count");
    EXPECT_EQ(a.caption, u"Count:");
    // Column limits follow the same rule as those of a parameter: 0.9 is cut to 0, not rounded to
    // 1, and 5.5 to 5, both as 64-bit values.
    EXPECT_EQ(a.attributes.at(1).Get().vt, VT_I8);
    EXPECT_EQ(a.attributes.at(1).AsInt(), 0);
    EXPECT_EQ(a.attributes.at(2).AsInt(), 5);
    EXPECT_EQ(a.attributes.at(3).AsString(), u"x");
    EXPECT_EQ(b.kind, pkString);
    EXPECT_FALSE(b.visible);
    EXPECT_TRUE(b.readOnly);
    EXPECT_TRUE(b.attributes.empty());
    // The grouped list's icon column and the tree's three fixed columns get the option 0.
    if (mode == lmGroupedList) {
      EXPECT_EQ(columns[2].option, 0);
    }
  }
}

// A table setting that records the updates and cells it is given and can fail a row.
class RecordingTable : public host::TSetting {
 public:
  explicit RecordingTable(host::TSettingsManager* owner)
      : TSetting(owner, host::kSettingTable, kFixedKey, u"T", u"", u"", true, u"T") {}
  // The overrides note the call before passing it on, so a call that then fails is still on the
  // list.
  HRESULT BeginUpdate() override {
    calls.push_back(u"Begin");
    return TSetting::BeginUpdate();
  }
  HRESULT EndUpdate(VARIANT_BOOL* changed) override {
    calls.push_back(u"End");
    return TSetting::EndUpdate(changed);
  }
  HRESULT SetCell(std::int32_t column, std::int32_t row, const VARIANT& value) override {
    // Column comes first, then row, each as one character added to '0', which is readable only for
    // numbers from 0 to 9.
    calls.push_back(u"Cell " + WideString(1, static_cast<char16_t>(u'0' + column)) + u"," +
                    WideString(1, static_cast<char16_t>(u'0' + row)));
    // The failure comes after the note and before the base class, so the attempt is listed but
    // nothing is stored.
    if (row == failRow) return E_FAIL;
    return TSetting::SetCell(column, row, value);
  }
  std::vector<WideString> calls;
  // -1 equals no row, so nothing fails unless a test sets it.
  std::int32_t failRow = -1;
};

TEST_F(WizardParams, GroupedListRowsFillInsideOneUpdate) {
  const TcvRTDDGroupRow rows[] = {
      {u"First", u"one", "missing icon", kNextGroup},
      {u"Second", u"two", nullptr, GUID_NULL},
  };
  auto p = Param(pkTable);
  p.Table.Mode = lmGroupedList, p.Table.RowCount = 2, p.Table.Rows = rows;
  auto table = MakeObject<RecordingTable>(&host.Settings());
  // The fill is called directly and not through registration, so that the calls land on this
  // recording object.
  FillTableSetting(table.Get(), p);
  // The group key in column 3 is written before the icon in column 2, so the calls do not run in
  // column order.
  const std::vector<WideString> expected = {u"Begin",    u"Cell 0,0", u"Cell 1,0", u"Cell 3,0", u"Cell 2,0",
                                            u"Cell 0,1", u"Cell 1,1", u"Cell 3,1", u"End"};
  EXPECT_EQ(table->calls, expected);  // no icon: column 2 of row 1 is never written
  auto cells = table->Rows();
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0][0].AsString(), u"First");
  EXPECT_EQ(cells[0][1].AsString(), u"one");
  EXPECT_EQ(cells[0][2].AsInt(), 0);  // a missing icon stores 0
  EXPECT_EQ(cells[0][3].AsString(), u"{5A1D0000-0000-4000-8000-00000000000B}");
  // A null group key is still written, as the text of zeros, whereas a nil icon name skips its
  // cell.
  EXPECT_EQ(cells[1][3].AsString(), u"{00000000-0000-0000-0000-000000000000}");
  EXPECT_EQ(CurrentRow(table.Get()), 0);

  // No rows: the columns only, and no update at all.
  auto empty = MakeObject<RecordingTable>(&host.Settings());
  // The row pointer stays set, so the count alone decides that there is nothing to fill.
  p.Table.RowCount = 0;
  FillTableSetting(empty.Get(), p);
  EXPECT_TRUE(empty->calls.empty());
  EXPECT_EQ(empty->Columns().size(), 4u);

  // A failing row passes its error on, and the update still ends.
  auto failing = MakeObject<RecordingTable>(&host.Settings());
  failing->failRow = 1;
  p.Table.RowCount = 2;
  EXPECT_THROW(FillTableSetting(failing.Get(), p), Exception);
  // Fatal, because calling back() on an empty vector is undefined.
  ASSERT_FALSE(failing->calls.empty());
  EXPECT_EQ(failing->calls.back(), u"End");
  // Row 1 fails on its first cell, and that cell is tried only once.
  EXPECT_EQ(std::count(failing->calls.begin(), failing->calls.end(), u"Cell 0,1"), 1);
}

TEST_F(WizardParams, AGroupedListRowIconIsTheModulesBitmapTakenAt32By32) {
  // A 4 x 2 bitmap: column 0 red, the rest blue; row 1 green at column 3.
  static const std::uint32_t pixels[] = {0xFF0000, 0x0000FF, 0x0000FF, 0x0000FF,
                                         0xFF0000, 0x0000FF, 0x0000FF, 0x00FF00};
  static const BitmapResource bitmaps[] = {{"ROW_ICON", 4, 2, 0, 0, 0, pixels}};
  // Static, because registration takes a pointer to this table, which in turn refers to the bitmap
  // and pixel arrays.
  static const ResourceTable resources{{}, bitmaps};
  RegisterModuleResources(&resources);
  // Takes the resources out again on every way out of the test, including the early return of a
  // failed ASSERT, so that later tests do not find them.
  struct Unregister {
    ~Unregister() { RegisterModuleResources(nullptr); }
  } unregister;
  const TcvRTDDGroupRow rows[] = {{u"Shown", u"", "ROW_ICON", GUID_NULL}, {u"Missing", u"", "NO_SUCH", GUID_NULL}};
  auto p = Param(pkTable);
  p.Table.Mode = lmGroupedList, p.Table.RowCount = 2, p.Table.Rows = rows;
  auto table = MakeObject<RecordingTable>(&host.Settings());
  FillTableSetting(table.Get(), p);
  auto cells = table->Rows();
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[1][2].AsInt(), 0);  // a missing one stores 0
  const auto icon = static_cast<HBITMAP>(cells[0][2].AsInt());
  BITMAP info;
  ASSERT_TRUE(GetObject(icon, info));
  EXPECT_EQ(info.bmWidth, 32);
  EXPECT_EQ(info.bmHeight, 32);
  const auto picture = BitmapPixels(icon);
  // The points below lie on block edges: x 7 is the last column of the first source pixel and x 8
  // the first of the next, while (24, 16) is where source pixel (3, 1) begins. The mask drops the
  // top byte, so only the colour is compared.
  ASSERT_TRUE(picture);
  // Scaled by 8 across and 16 down: each source pixel covers its block.
  for (auto [x, y, colour] : {std::tuple{0, 0, 0xFF0000u},
                              {7, 31, 0xFF0000u},
                              {8, 0, 0x0000FFu},
                              {31, 15, 0x0000FFu},
                              {24, 16, 0x00FF00u},
                              {31, 31, 0x00FF00u}})
    EXPECT_EQ(picture->GetPixel(x, y) & 0xFFFFFFu, colour) << x << "," << y;
  EXPECT_TRUE(DeleteObject(icon));  // the table's to free: a bitmap of its own
}

TEST_F(WizardParams, TheProgramsTablesAsWritten) {
  auto tables = GetCheckpointParamTables();
  ASSERT_EQ(tables.pageObject.size(), 2u);
  ASSERT_EQ(tables.stores.size(), 4u);
  ASSERT_EQ(tables.accessibilityStores.size(), 1u);
  ASSERT_EQ(tables.comparisonStores.size(), 5u);
  // The loop goes over pointers so that the four lists are checked in place and not copied.
  for (auto* list : {&tables.pageObject, &tables.stores, &tables.accessibilityStores, &tables.comparisonStores})
    for (const auto& p : *list) {
      EXPECT_FALSE(p.Flag);
      EXPECT_FALSE(p.NoKeyWriteBack);
      EXPECT_NE(p.ParamID, GUID_NULL);
    }
  EXPECT_EQ(*tables.comparisonStores[0].Page, kComparisonStoresPageKey);
  EXPECT_EQ(*tables.accessibilityStores[0].Page, kAccessibilityStoresPageKey);

  // Copies, so that the program's records keep their null keys for the other tests.
  auto mode = tables.comparisonStores[0];
  EXPECT_EQ(WideString(mode.Name), u"Mode:");
  auto s = Register(mode);
  std::vector<WideString> rows;
  for (const auto& r : s->Rows()) rows.push_back(r[0].AsString());
  EXPECT_EQ(rows, (std::vector<WideString>{u"Compare entire page", u"Compare only tag structure",
                                           u"Compare only specified tags"}));
  // The first row is already current after registration, so the record's selected text must equal
  // that item exactly.
  EXPECT_EQ(CurrentRow(s.Get()), 0);
  EXPECT_EQ(s->ParamID(), u"{198CAACE-F7D4-46FE-8DBA-C548AE829723}");
  EXPECT_EQ(s->Columns().size(), 1u);

  auto name = tables.stores[3];
  EXPECT_EQ(WideString(name.Name), u"Stores object name:");
  auto n = Register(name);
  EXPECT_EQ(n->Columns().size(), 1u);
  EXPECT_TRUE(n->Rows().empty());

  auto options = tables.accessibilityStores[0];
  EXPECT_EQ(Register(options)->Columns().size(), 2u);
}

}  // namespace
}  // namespace pw::wizard
