// The settings helpers against the test host's settings and options services.
#include <gtest/gtest.h>

#include "core/host/host_services.h"
#include "core/host/host_settings.h"
#include "host/test_host.h"
#include "platform/automation/bstr.h"
#include "platform/rtl/strings.h"

namespace pw {
namespace {

// The keys differ in their last byte, which is what the journal lines further down print. 0xA1 of
// kSettingA shows as 161 and 0xC1 of kTable as 193, so a changed key needs its expected journal
// text changed too.
constexpr GUID kGroup = MakeGuid("{11111111-0000-0000-0000-000000000001}");
constexpr GUID kSettingA = MakeGuid("{11111111-0000-0000-0000-0000000000A1}");
constexpr GUID kSettingB = MakeGuid("{11111111-0000-0000-0000-0000000000B1}");
constexpr GUID kTable = MakeGuid("{11111111-0000-0000-0000-0000000000C1}");
constexpr GUID kWebGroup = MakeGuid("{11111111-0000-0000-0000-000000000002}");
constexpr GUID kPage = MakeGuid("{11111111-0000-0000-0000-000000000003}");
constexpr GUID kTypeKey = MakeGuid("{11111111-0000-0000-0000-000000000004}");

// Records the key of the setting behind each notification, in the order they arrive, so a test can
// check how many there were as well as their order.
class Counting : public Implements<ComObject, IpwSettingsListener> {
 public:
  std::vector<GUID> changed;
  HRESULT SettingChanged(IpwSetting* setting) override {
    // Zeroed first, because the result of GetKey is not checked: a call that wrote nothing would
    // record GUID_NULL and fail the comparison instead of leaving a random key.
    GUID k{};
    setting->GetKey(&k);
    changed.push_back(k);
    return S_OK;
  }
};

// GoogleTest builds a new fixture for each test, so groups, settings and listeners registered in
// one test are not there in the next, and the same keys can be used again.
class SettingsHelpers : public ::testing::Test {
 protected:
  host::TestHost host;
  // Members are initialised in declaration order, so this has to stay below `host`. The raw
  // pointer is used only while the fixture, and with it the host, is alive.
  IcvBaseManager* manager = host.Manager();
};

TEST_F(SettingsHelpers, GroupIsCreatedOnceAndTheBitmapAlwaysPassesOn) {
  // Counted before the first bitmap is made, so that the last check sees the net result of all
  // three calls.
  std::int32_t before = GdiObjectCount();
  HBITMAP first = CreateBitmapHandle();
  auto group = RegisterSettingsGroup(manager, kGroup, u"Open Applications", u"Settings of the plug-in", 3, first, u"Cat");
  ASSERT_TRUE(group);
  EXPECT_TRUE(IsGdiObject(first));  // the host keeps it
  auto kept = host.Settings().FindGroupByKey(kGroup);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->Caption(), u"Open Applications");
  EXPECT_EQ(kept->Description(), u"Settings of the plug-in");
  EXPECT_EQ(kept->ImageIndex(), 3);
  EXPECT_EQ(kept->Category(), u"Cat");
  EXPECT_EQ(kept->Bitmap(), first);

  HBITMAP second = CreateBitmapHandle();
  auto again = RegisterSettingsGroup(manager, kGroup, u"Other", u"", 0, second, u"");
  // Two interface pointers to one COM object may differ in address, so the objects are compared by
  // identity and not by pointer.
  EXPECT_EQ(IdentityOf(again.Get()), IdentityOf(group.Get()));
  EXPECT_FALSE(IsGdiObject(second));  // freed: the group existed
  // The second call hands back the existing group and drops its own caption, description and
  // image; it does not update the group.
  EXPECT_EQ(host.Settings().FindGroupByKey(kGroup)->Caption(), u"Open Applications");

  // Without a host, nothing is registered and nothing leaks.
  HBITMAP third = CreateBitmapHandle();
  EXPECT_FALSE(RegisterSettingsGroup(nullptr, kGroup, u"x", u"", 0, third, u""));
  EXPECT_FALSE(IsGdiObject(third));
  // Of the three bitmaps the first lives on in the group, while the second and third were freed by
  // the calls that had no use for them: before + 3 - 2.
  EXPECT_EQ(GdiObjectCount(), before + 1);
}

TEST_F(SettingsHelpers, SettingsGetTheirDefaultsAndAreReadByKey) {
  auto group = RegisterSettingsGroup(manager, kGroup, u"Open Applications", u"", 0, 0, u"");
  auto a = AddSettingToGroup(group.Get(), 1, kSettingA, kTypeKey, kGroup, u"Use hooks", u"Whether hooks are used",
                             u"Open Applications", OleVariant(true).Get());
  ASSERT_TRUE(a);
  // The argument order differs from AddSettingToGroup: here the fourth argument comes back as the
  // owner key, and the category follows the default value instead of preceding it.
  auto b = RegisterSetting(group.Get(), 2, kSettingB, kPage, u"Timeout", u"ms", OleVariant(500).Get(), u"General", true);
  ASSERT_TRUE(b);

  EXPECT_EQ(GetSettingValue(manager, kSettingA).AsBool(), true);
  EXPECT_EQ(GetSettingOleValue(manager, kSettingB).AsInt(), 500);
  EXPECT_EQ(IdentityOf(GetSettingIntf(manager, kSettingA).Get()), IdentityOf(a.Get()));
  auto kept = host.Settings().FindSetting(kSettingA);
  // The path is built from captions, not keys: the group's caption, a bar, then the setting's own
  // caption.
  EXPECT_EQ(kept->Path(), u"Open Applications|Use hooks");
  EXPECT_EQ(kept->Category(), u"Open Applications");
  EXPECT_EQ(kept->Kind(), 1);
  EXPECT_EQ(kept->TypeKey(), kTypeKey);
  auto timeout = host.Settings().FindSetting(kSettingB);
  EXPECT_EQ(timeout->Caption(), u"Timeout");
  EXPECT_EQ(timeout->Description(), u"ms");
  BString description;
  // The description is read through the COM interface as well as from the host's own object, so
  // both views have to agree.
  ASSERT_EQ(b->GetDescription(description.Put()), S_OK);  // what the options object documents
  EXPECT_EQ(description.View(), u"ms");
  EXPECT_EQ(timeout->Category(), u"General");
  EXPECT_EQ(timeout->OwnerKey(), kPage);
  EXPECT_TRUE(timeout->Visible());
  // The defaults went through the setting's value writer, in order.
  auto writes = host.Settings().Writes();
  // Two registrations give two writes, so a default is written once for its setting. The size is
  // asserted because the next lines index into the list.
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].key, kSettingA);
  EXPECT_EQ(writes[1].value.AsInt(), 500);

  // Settings inside a setting.
  constexpr GUID kChild = MakeGuid("{11111111-0000-0000-0000-0000000000D1}");
  // The parent is a setting instead of a group, and the path grows by one part for it, giving
  // three captions joined by bars.
  auto child = RegisterSetting(b.Get(), 5, kChild, GUID_NULL, u"Unit", u"", OleVariant(u"ms").Get(), u"", false);
  EXPECT_EQ(host.Settings().FindSetting(kChild)->Path(), u"Open Applications|Timeout|Unit");
  EXPECT_EQ(GetSettingValue(manager, kChild).AsString(), u"ms");
}

TEST_F(SettingsHelpers, MissingHostServiceOrSettingGivesNothing) {
  constexpr GUID kUnknown = MakeGuid("{11111111-0000-0000-0000-00000000FFFF}");
  // An unknown key gives an empty value without an exception, so a caller cannot tell it from a
  // setting that holds an empty value; GetSetting below does show the difference.
  EXPECT_TRUE(GetSettingValue(manager, kUnknown).IsEmpty());
  EXPECT_FALSE(GetSetting(manager, kUnknown));
  EXPECT_TRUE(GetSettingValue(nullptr, kSettingA).IsEmpty());
  EXPECT_FALSE(RegisterSetting(nullptr, 1, kSettingA, GUID_NULL, u"", u"", OleVariant(true).Get(), u"", true));
  EXPECT_FALSE(AddSettingToGroup(nullptr, 1, kSettingA, kTypeKey, kGroup, u"", u"", u"", OleVariant().Get()));

  // With the service taken away but the manager still valid, the helpers have to cope with a
  // failed lookup, which is a different path from the null manager above.
  host.SetService(services::kSettings, nullptr);
  EXPECT_FALSE(GetSettingsManager(manager));
  EXPECT_TRUE(GetSettingValue(manager, host::kCurrentLanguageSetting).IsEmpty());
  EXPECT_FALSE(EnumSettingsGroupItems(manager, nullptr));
  auto listener = MakeObject<Counting>();
  // There is no result to check here; the call passes by returning without throwing.
  AddSettingsListener(manager, listener.Get());  // nothing to listen to: no failure

  // A service that is not what it claims to be raises the interface-cast error.
  host.SetService(services::kSettings, host.Log().Identity());
  // An absent service gives null, as checked above, while a present one without the right
  // interface throws, so callers have to be ready for both outcomes.
  EXPECT_THROW(GetSettingsManager(manager), EOleSysError);
}

TEST_F(SettingsHelpers, OptionsPagePathsAndExistingPages) {
  // The group has to exist before its pages are registered, since its caption starts their paths;
  // the next test shows what happens without it.
  host.Options().DefineGroup(kWebGroup, u"Web");
  // A leading bar adds no empty part, so "|Advanced" and "Advanced" both end up as "Web|Advanced".
  // Pages are told apart by key, which is why these two can share a path and still count as two.
  struct Case {
    const char16_t* name;
    GUID key;
    const char16_t* path;
  } cases[] = {
      {u"|Advanced", MakeGuid("{11111111-0000-0000-0000-000000000011}"), u"Web|Advanced"},
      {u"Advanced", MakeGuid("{11111111-0000-0000-0000-000000000012}"), u"Web|Advanced"},
      {u"Playback|Timing", MakeGuid("{11111111-0000-0000-0000-000000000013}"), u"Web|Playback|Timing"},
  };
  for (const auto& c : cases) {
    RegisterOptionsPage(manager, kWebGroup, c.key, c.name, 0, 2, 7, 0, u"Caption");
    auto page = host.Options().FindEntry(c.key);
    // Asserted because the lines below use the page; the name tells which case failed.
    ASSERT_TRUE(page) << WideToUtf8(c.name);
    EXPECT_EQ(page->Path(), c.path);
    EXPECT_EQ(page->Caption(), u"Caption");
    EXPECT_EQ(page->ImageIndex(), 2);
    EXPECT_EQ(page->Order(), 7);
  }
  EXPECT_EQ(host.Options().Pages().size(), 3u);

  HBITMAP bitmap = CreateBitmapHandle();
  RegisterOptionsPage(manager, kWebGroup, kPage, u"New", 0, 0, 0, bitmap, u"New page");
  EXPECT_EQ(host.Options().FindEntry(kPage)->Bitmap(), bitmap);
  HBITMAP again = CreateBitmapHandle();
  // The key decides whether a page exists. This call repeats kPage, so its bitmap is freed, its
  // caption is dropped and the count stays at 3 + 1 = 4.
  RegisterOptionsPage(manager, kWebGroup, kPage, u"New", 0, 0, 0, again, u"Other");
  EXPECT_FALSE(IsGdiObject(again));
  EXPECT_EQ(host.Options().FindEntry(kPage)->Caption(), u"New page");
  EXPECT_EQ(host.Options().Pages().size(), 4u);
}

TEST_F(SettingsHelpers, OptionsPageUnderAMissingGroupRaisesAndFreesTheBitmap) {
  HBITMAP bitmap = CreateBitmapHandle();
  // Caught by hand instead of with EXPECT_THROW, because the text of the message is checked as
  // well. FAIL leaves the test at once if nothing is thrown.
  try {
    RegisterOptionsPage(manager, kWebGroup, kPage, u"Advanced", 0, 0, 0, bitmap, u"");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find(u"'Advanced' options page"), WideString::npos) << WideToUtf8(e.Message());
  }
  EXPECT_FALSE(IsGdiObject(bitmap));
  // The failed call leaves no half-registered page behind.
  EXPECT_TRUE(host.Options().Pages().empty());
  // No host: nothing happens, the bitmap is still freed.
  HBITMAP other = CreateBitmapHandle();
  RegisterOptionsPage(nullptr, kWebGroup, kPage, u"Advanced", 0, 0, 0, other, u"");
  EXPECT_FALSE(IsGdiObject(other));
}

TEST_F(SettingsHelpers, GroupItemsAreCollectedInOrder) {
  auto group = RegisterSettingsGroup(manager, kGroup, u"G", u"", 0, 0, u"");
  for (std::uint32_t i = 0; i < 3; ++i) {
    GUID key = kSettingA;
    // Changing Data1 alone gives three distinct keys, 0x11111111 to 0x11111113, whose number tells
    // the order in which the settings were added.
    key.Data1 += i;
    AddSettingToGroup(group.Get(), 2, key, kTypeKey, kGroup, u"S" + IntToWide(i), u"", u"", OleVariant(0).Get());
  }
  auto container = EnumSettingsGroupItems(manager, group.Get());
  ASSERT_TRUE(container);
  std::int32_t count = 0;
  container->GetCount(&count);
  ASSERT_EQ(count, 3);
  for (std::int32_t i = 0; i < 3; ++i) {
    ComPtr<IUnknown> item;
    ASSERT_EQ(container->GetItem(i, item.Put()), S_OK);
    // The container hands out plain IUnknown pointers, so the item has to be asked for the
    // interface that knows its key.
    auto s = QueryAs<IpwSettingsItem>(item.Get());
    GUID key{};
    s->GetKey(&key);
    EXPECT_EQ(key.Data1, kSettingA.Data1 + static_cast<std::uint32_t>(i));
  }
  // Without a source the container stays empty.
  auto empty = EnumSettingsGroupItems(manager, nullptr);
  // A null group still gives a container, unlike a missing settings service, for which the same
  // helper gives null.
  ASSERT_TRUE(empty);
  // `count` still holds 3 from the first container, so reading 0 shows that GetCount wrote to it.
  empty->GetCount(&count);
  EXPECT_EQ(count, 0);
}

TEST_F(SettingsHelpers, ListenersHearChangesOfAllOrOfTheirKey) {
  auto group = RegisterSettingsGroup(manager, kGroup, u"G", u"", 0, 0, u"");
  auto a = AddSettingToGroup(group.Get(), 2, kSettingA, kTypeKey, kGroup, u"A", u"", u"", OleVariant(0).Get());
  auto b = AddSettingToGroup(group.Get(), 2, kSettingB, kTypeKey, kGroup, u"B", u"", u"", OleVariant(0).Get());
  auto all = MakeObject<Counting>();
  auto onlyB = MakeObject<Counting>();
  // Both listeners join after the settings got their defaults, so what they record comes from the
  // writes below.
  AddSettingsListener(manager, all.Get());
  AddSettingsKeyListener(manager, kSettingB, static_cast<IpwSettingsListener*>(onlyB.Get()));
  AddSettingsListener(manager, nullptr);  // ignored
  // Two listeners were added and the null one was not counted, so a null entry cannot be called
  // later.
  EXPECT_EQ(host.Settings().ListenerCount(), 2u);

  a->put_Value(OleVariant(1).Get());
  b->put_Value(OleVariant(2).Get());
  EXPECT_EQ(all->changed, (std::vector<GUID>{kSettingA, kSettingB}));
  EXPECT_EQ(onlyB->changed, (std::vector<GUID>{kSettingB}));

  RemoveSettingsListener(manager, all.Get());
  RemoveSettingsKeyListener(manager, kSettingB, static_cast<IpwSettingsListener*>(onlyB.Get()));
  EXPECT_EQ(host.Settings().ListenerCount(), 0u);
  // A write after both removals must reach neither listener, so the recorded sizes stay at 2 and
  // 1.
  b->put_Value(OleVariant(3).Get());
  EXPECT_EQ(all->changed.size(), 2u);
  EXPECT_EQ(onlyB->changed.size(), 1u);
}

// A validator of a key and a listener writing into one journal, so the order shows.
class Journaled : public Implements<ComObject, IpwSettingValueValidator, IpwSettingsListener> {
 public:
  // The journal is held by reference and shared with the other listeners, which puts their entries
  // into one sequence; it has to outlive this object.
  Journaled(std::vector<WideString>& journal, WideString name, HRESULT answer = S_OK)
      : journal_(journal), name_(std::move(name)), answer_(answer) {}
  // The assignment binds tighter than the comma, so the null key is stored first and S_OK is what
  // gets returned. The test still sees this object asked about kSettingA, the key it was
  // registered under.
  HRESULT GetKey(GUID* key) override { return *key = GUID_NULL, S_OK; }
  HRESULT ValidatorOperation4() override { return S_OK; }
  HRESULT ValidateSetting(IpwSetting* setting, const VARIANT& value) override {
    OleVariant v(value), text;
    // Converts a copy to text so that numbers and strings print alike, 7 becoming "7". A value
    // with no text form is written as "?" instead of ending the call.
    if (Failed(VariantChangeType(text.Ptr(), v.Ptr(), 0, VT_BSTR))) text = OleVariant(u"?");
    GUID key{};
    setting->GetKey(&key);
    journal_.push_back(name_ + u" validates " + IntToWide(static_cast<std::int32_t>(key.Data4[7])) + u" = " +
                       text.AsString());
    // The entry is written before the answer is given, so a refusing validator shows up in the
    // journal too.
    return answer_;
  }
  HRESULT ValidatorOperation6(const VARIANT&) override { return S_OK; }
  HRESULT SettingChanged(IpwSetting*) override { return S_OK; }  // never asked: it validates

 private:
  std::vector<WideString>& journal_;
  WideString name_;
  HRESULT answer_;
};
// Implements no validator interface, so SettingChanged is the call it gets, and its "told" entry
// marks where the listeners' turn begins.
class JournaledListener : public Implements<ComObject, IpwSettingsListener> {
 public:
  explicit JournaledListener(std::vector<WideString>& journal) : journal_(journal) {}
  HRESULT SettingChanged(IpwSetting*) override {
    journal_.push_back(u"told");
    return S_OK;
  }

 private:
  std::vector<WideString>& journal_;
};

// A key listener that validates is asked with the setting and its value before any listener is
// told; a failing one stops neither the others nor the listeners; a quiet setting asks nobody;
// removal goes by the object, whichever of its interfaces is handed over.
TEST_F(SettingsHelpers, ValidatorsOfAKeyAreAskedBeforeTheListenersAreTold) {
  auto group = RegisterSettingsGroup(manager, kGroup, u"G", u"", 0, 0, u"");
  auto a = AddSettingToGroup(group.Get(), 2, kSettingA, kTypeKey, kGroup, u"A", u"", u"", OleVariant(0).Get());
  auto t =
      AddSettingToGroup(group.Get(), host::kSettingTable, kTable, kTypeKey, kGroup, u"T", u"", u"", OleVariant().Get());
  auto table = QueryAs<IcvTableSetting_DVS>(t.Get());
  QueryAs<IcvTableSettingSchema_DVS>(t.Get())->AddColumn(5, nullptr, VARIANT_TRUE, VARIANT_FALSE);
  // Row 1 has to exist before it can be made current and written to further down.
  table->SetRowCount(2);
  std::vector<WideString> journal;
  auto refusing = MakeObject<Journaled>(journal, u"first", E_INVALIDARG);
  auto second = MakeObject<Journaled>(journal, u"second");
  auto told = MakeObject<JournaledListener>(journal);
  AddSettingsListener(manager, told.Get());
  AddSettingsKeyListener(manager, kSettingA, static_cast<IpwSettingValueValidator*>(refusing.Get()));
  AddSettingsKeyListener(manager, kSettingA, static_cast<IpwSettingValueValidator*>(second.Get()));
  // The same object is registered under a second key. Each registration stands alone: removing it
  // from kSettingA later leaves this one in place until it is removed as well.
  AddSettingsKeyListener(manager, kTable, static_cast<IpwSettingValueValidator*>(second.Get()));

  ASSERT_EQ(a->put_Value(OleVariant(7).Get()), S_OK);
  // Validators answer in the order they were added, and the refusal of the first holds back
  // neither the second nor the listener.
  EXPECT_EQ(journal, (std::vector<WideString>{u"first validates 161 = 7", u"second validates 161 = 7", u"told"}));
  EXPECT_EQ(host.Settings().FindSetting(kSettingA)->CurrentValue().AsInt(), 7);  // the refusal undoes nothing

  // A table's value is its current row's first cell.
  journal.clear();
  table->SetCurrentRow(1);
  // The arguments are column, then row. Row 1 was made current just before, so this cell is the
  // table's value; the move itself left no entry in the journal.
  ASSERT_EQ(table->SetCell(0, 1, OleVariant(u"picked").Get()), S_OK);
  EXPECT_EQ(journal, (std::vector<WideString>{u"second validates 193 = picked", u"told"}));

  // Quiet: nobody is asked or told.
  journal.clear();
  auto internal = QueryAs<IcvSettingInternal>(a.Get());
  internal->SetFlags(host::kSettingQuietFlag);
  a->put_Value(OleVariant(8).Get());
  EXPECT_TRUE(journal.empty());
  // Without this reset the last write to the setting would be quiet too, and its expected "told"
  // would be missing.
  internal->SetFlags(0);

  // Withdrawn through another of its interfaces.
  RemoveSettingsKeyListener(manager, kSettingA, static_cast<IpwSettingsListener*>(refusing.Get()));
  // Each interface base brings its own IUnknown, so the inner cast names the one to go through; a
  // direct cast would be ambiguous.
  RemoveSettingsKeyListener(manager, kSettingA,
                            static_cast<IUnknown*>(static_cast<IpwSettingValueValidator*>(second.Get())));
  a->put_Value(OleVariant(9).Get());
  EXPECT_EQ(journal, (std::vector<WideString>{u"told"}));
  // The journal is a local that goes away before the fixture's host, so no listener referring to
  // it may stay registered.
  RemoveSettingsListener(manager, told.Get());
  RemoveSettingsKeyListener(manager, kTable, static_cast<IpwSettingValueValidator*>(second.Get()));
  EXPECT_EQ(host.Settings().ListenerCount(), 0u);
}

// A table setting with a Boolean, an integer, a currency, a text and a free column.
class TableRows : public SettingsHelpers {
 protected:
  // Columns come first, then rows, then cells, as each needs the one before. The listener is added
  // last, so filling the table does not count as a change in the tests.
  void SetUp() override {
    auto group = RegisterSettingsGroup(manager, kGroup, u"G", u"", 0, 0, u"");
    auto s = AddSettingToGroup(group.Get(), host::kSettingTable, kTable, kTypeKey, kGroup, u"T", u"", u"",
                               OleVariant().Get());
    table = QueryAs<IpwTableSetting>(s.Get());
    ASSERT_TRUE(table);
    auto schema = QueryAs<IcvTableSettingSchema_DVS>(table.Get());
    // The -1 is VARIANT_TRUE. The order of the kinds fixes the column numbers used below: column 0
    // is the Boolean and column 4 the free one.
    for (std::int32_t kind : {1, 2, 4, 5, 10}) schema->AddColumn(kind, 0, -1, 0);
    for (std::int32_t r = 0; r < 3; ++r) {
      std::int32_t row = -1;
      table->AppendRow(&row);
      // Each cell holds text naming its origin, whatever the kind of its column. "r1c3" comes from
      // row 1, column 3, so a moved cell can be traced.
      for (std::int32_t c = 0; c < 5; ++c) table->SetCell(c, row, OleVariant(u"r" + IntToWide(r) + u"c" + IntToWide(c)).Get());
    }
    listener = MakeObject<Counting>();
    AddSettingsKeyListener(manager, kTable, static_cast<IpwSettingsListener*>(listener.Get()));
  }
  // Takes the column before the row, like the table itself. A value that is not text comes back as
  // its type number, a Boolean as "<11>", so a mismatch shows what was there instead.
  WideString Cell(std::int32_t c, std::int32_t r) {
    OleVariant v;
    EXPECT_EQ(table->GetCell(c, r, v.Put()), S_OK);
    return v.Type() == VT_BSTR ? v.AsString() : u"<" + IntToWide(v.Type()) + u">";
  }
  ComPtr<IpwTableSetting> table;
  ComPtr<Counting> listener;
};

TEST_F(TableRows, InsertAtTheTopMovesEveryRowDownAndFillsDefaults) {
  // The result is the index at which the new row ended up.
  EXPECT_EQ(InsertTableSettingRow(table.Get(), 0), 0);
  std::int32_t rows = 0;
  table->GetRowCount(&rows);
  ASSERT_EQ(rows, 4);
  // Row r now holds what row r - 1 held, so row 1 starts with "r0c0" and row 3 with "r2c0".
  for (std::int32_t r = 1; r < 4; ++r)
    for (std::int32_t c = 0; c < 5; ++c) EXPECT_EQ(Cell(c, r), u"r" + IntToWide(r - 1) + u"c" + IntToWide(c));
  OleVariant v;
  table->GetCell(0, 0, v.Put());
  EXPECT_EQ(v.Type(), VT_BOOL);
  EXPECT_FALSE(v.AsBool());
  table->GetCell(1, 0, v.Put());
  EXPECT_EQ(v.Type(), VT_I4);
  table->GetCell(2, 0, v.Put());
  EXPECT_EQ(v.Type(), VT_CY);
  EXPECT_EQ(v.Get().cyVal.int64, 0);
  EXPECT_EQ(Cell(3, 0), u"");
  table->GetCell(4, 0, v.Put());
  EXPECT_TRUE(v.IsEmpty());  // a kind without a default is left unassigned
  EXPECT_EQ(listener->changed.size(), 1u);  // one update, one notification
}

TEST_F(TableRows, InsertPastTheEndOnlyAppends) {
  // The table has rows 0 to 2, so index 7 is cut back to the end and the new row becomes row 3.
  EXPECT_EQ(InsertTableSettingRow(table.Get(), 7), 3);
  EXPECT_EQ(Cell(0, 2), u"r2c0");
  OleVariant v;
  table->GetCell(0, 3, v.Put());
  EXPECT_TRUE(v.IsEmpty());  // appended rows are not filled with defaults
  EXPECT_EQ(InsertTableSettingRow(table.Get(), -5), 0);  // a negative index inserts at the top
  EXPECT_EQ(Cell(0, 1), u"r0c0");
  // Without a table the answer is -1, which cannot be mistaken for a row index.
  EXPECT_EQ(InsertTableSettingRow(nullptr, 0), -1);
}

TEST_F(TableRows, ExchangeSwapsRowsAndLeavesTheFlagsAsTheyWere) {
  ExchangeTableSettingRows(table.Get(), 0, 2);
  for (std::int32_t c = 0; c < 5; ++c) {
    EXPECT_EQ(Cell(c, 0), u"r2c" + IntToWide(c));
    EXPECT_EQ(Cell(c, 2), u"r0c" + IntToWide(c));
    EXPECT_EQ(Cell(c, 1), u"r1c" + IntToWide(c));
  }
  // Both start at -1, so a getter that wrote nothing would fail the checks against 2 and 0.
  std::int32_t current = -1, flags = -1;
  table->GetCurrentRow(&current);
  // The exchange leaves its second index as the current row.
  EXPECT_EQ(current, 2);
  QueryAs<IcvSettingInternal>(table.Get())->GetFlags(&flags);
  EXPECT_EQ(flags, 0);
  // Ten cells changed place, yet the listener hears of it once, because the exchange is held in
  // one update.
  EXPECT_EQ(listener->changed.size(), 1u);

  // A bad row raises; the flags and the update are undone.
  EXPECT_THROW(ExchangeTableSettingRows(table.Get(), 0, 9), EOleSysError);
  QueryAs<IcvSettingInternal>(table.Get())->GetFlags(&flags);
  EXPECT_EQ(flags, 0);
  // Had the failed exchange left its update open, this write would go unheard and the count would
  // stay at 1.
  table->put_Value(OleVariant(1).Get());  // not held in an update any more
  EXPECT_EQ(listener->changed.size(), 2u);
}

}  // namespace
}  // namespace pw
