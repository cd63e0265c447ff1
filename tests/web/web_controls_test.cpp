// The web controls over a stub native object: the log rules of the custom control (mute count,
// prepared entries), the select elements' item reads and lookups, the item table, and the call
// information of the wait objects.
#include "host/common/com_support.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "core/host/module_proxy.h"
#include "host/test_host.h"
#include "openapps/extensions/node_utils.h"
#include "platform/automation/bstr.h"
#include "platform/automation/safearray.h"
#include "platform/com/comobject.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "tests/support/stepping_clock.h"
#include "tests/support/module_library.h"
#include "web/controls/control_values.h"
#include "web/controls/edit_control.h"
#include "web/controls/select_elements.h"
#include "web/controls/tab_controls.h"
#include "web/controls/wait_objects.h"
#include "web/navigation/node_facts.h"
#include "core/automation/dispatch_helpers.h"
#include "tests/support/host_project_node.h"
#include "tests/support/stub_node_objects.h"
#include "platform/automation/untyped_dispatch.h"
#include "tests/support/build_paths.h"

namespace pw::web {
namespace {

// A native object of a list: items, selection, disabled state; counts the reads of each member.
class TListObject final : public TUntypedDispatch<Implements<ComObject, IDispatch>> {
 public:
  // Invoke reads these fields afresh on each call, so a test can change the list between two calls
  // and drive one control through several states without rebuilding it.
  std::vector<WideString> items;
  // Kept in the order given, not sorted: the first element is what LineSelected answers, so {3, 1}
  // makes 3 the selected item.
  std::vector<std::int32_t> selected;
  bool enabled = true, hasEditText = false, linesSelectedIsNull = false, multiSelect = true, giveRect = true;
  std::vector<std::int32_t> disabled;
  // The handle that GetLineRect hands out with the rectangle. The tests compare the window of each
  // recorded click with it, which shows that the click went where the native object said.
  std::int32_t window = 0x7001;
  int rectCalls = 0;
  WideString editText;
  // Only LineCount and LineText add to this map. Calls for the item rectangle are counted apart,
  // in rectCalls.
  std::map<WideString, int> reads;

  // Turns a name into its position in the table plus one, so LineCount is 1 and LineDisabled is 8.
  // EditableComboBoxText (position 6, id 7) is unknown until hasEditText is set, which lets a test
  // play both an editable and a plain combo box.
  DISPID MemberId(WideStringView name) override {
    // The order is bound to the case numbers in Invoke: a name inserted in the middle shifts the
    // ids after it, and the test on position 6 in the loop as well.
    static const WideString kNames[] = {u"LineCount", u"LineText",      u"LineSelected",         u"LinesSelected",
                                        u"Enabled",   u"IsMultiSelect", u"EditableComboBoxText", u"LineDisabled"};
    for (std::size_t i = 0; i < std::size(kNames); ++i)
      if (kNames[i] == name && (i != 6 || hasEditText)) return static_cast<DISPID>(i + 1);
    return DISPID_UNKNOWN;
  }
  // Plays the native side for every control of these tests. A refusal returns before the last
  // assignment, so the caller gets a failure code and an empty result. On success the value built
  // in the switch is detached into the result, which then owns it. The caller must pass a result
  // pointer, since it is written without a check.
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 std::uint32_t*) override {
    VariantInit(result);
    OleVariant value;
    switch (id) {
      case 1:
        ++reads[u"LineCount"];
        value = OleVariant(static_cast<std::int32_t>(items.size()));
        break;
      case 2: {
        ++reads[u"LineText"];
        if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
        // The index may come by reference, hence VariantDeref. The value is then read as a 32-bit
        // integer with no check of its type.
        const std::int32_t i = VariantDeref(params->rgvarg[0]).lVal;
        // With four items, 0 to 3 are accepted and 9 is refused. GetTabCaption(9) relies on this
        // refusal to show its empty default.
        if (i < 0 || i >= static_cast<std::int32_t>(items.size())) return E_INVALIDARG;
        value = OleVariant(items[static_cast<std::size_t>(i)]);
        break;
      }
      case 3: value = OleVariant(selected.empty() ? -1 : selected[0]); break;
      // Answers the selected indexes as an array of variants, or Null when linesSelectedIsNull is
      // set, so that the readers can be tested against a list that gives no array at all.
      case 4: {
        if (linesSelectedIsNull) {
          value = OleVariant::Null();
          break;
        }
        // The bounds start at 0 and the length equals the number of selected items, so an empty
        // selection gives an array of length zero and not Null.
        SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<std::uint32_t>(selected.size()));
        for (std::size_t i = 0; i < selected.size(); ++i) {
          OleVariant element(selected[i]);
          const std::int32_t at = static_cast<std::int32_t>(i);
          SafeArrayPutElement(array, &at, element.Ptr());
        }
        VARIANT v;
        VariantInit(&v);
        // The type has to name both the array flag and the element type used to create the vector.
        // With another element type a reader would misread the elements.
        v.vt = VT_ARRAY | VT_VARIANT;
        v.parray = array;
        value = OleVariant::Attach(v);
        break;
      }
      case 5: value = OleVariant(enabled); break;
      case 6: value = OleVariant(multiSelect); break;
      case 8: {
        const std::int32_t i = VariantDeref(params->rgvarg[0]).lVal;
        value = OleVariant(std::find(disabled.begin(), disabled.end(), i) != disabled.end());
        break;
      }
      // Reached by its fixed id and not through MemberId, as the name table has no entry for it.
      case 0x9001: {  // GetLineRect: item i is a 100 x 20 row at (10, 30 + 20 i) of the window
        ++rectCalls;
        if (params->cArgs != 7) return DISP_E_BADPARAMCOUNT;
        // COM passes arguments in reverse, so the first of the seven, the item index, is at
        // position 6. The five output pointers are at positions 4 down to 0; position 5 is not
        // read.
        const std::int32_t i = params->rgvarg[6].lVal;
        // This refusal is a successful call that answers False and leaves the five outputs
        // untouched, so a control has to look at the answer and not just at the HRESULT.
        if (!giveRect) {
          value = OleVariant(false);
          break;
        }
        // For item 1 this gives left 10, top 50, right 110 and bottom 70. The loop writes the
        // window first, then the four edges, in the order of the call's arguments.
        const std::int32_t out[5] = {window, 10, 30 + 20 * i, 110, 50 + 20 * i};
        for (int k = 0; k < 5; ++k) *static_cast<std::int32_t*>(params->rgvarg[4 - k].byref) = out[k];
        value = OleVariant(true);
        break;
      }
      case 7: value = OleVariant(editText); break;
      default: return DISP_E_MEMBERNOTFOUND;
    }
    *result = value.Detach();
    return S_OK;
  }
};

// Each test gets a host, a module library, one stub list and one node. Controls made in the same
// test share the list through context_, so a change to list_ is seen by all of them.
class WebControls : public ::testing::Test {
 protected:
  // The order matters: the folder override is in place before the host and the library are made,
  // and the library follows the host because the host starts the library list.
  WebControls() {
    SetHostExeFolderOverride(Utf8ToWide(pw::test::HostDir()));
    host::TestHostOptions options;
    options.interactive = false;
    host_ = std::make_unique<host::TestHost>(options);
    library_ = std::make_unique<test::ScopedModuleLibrary>();
    list_ = MakeObject<TListObject>();
    // "beta" is also the beginning of "beta two", so a loose pattern can match items 1 and 3. This
    // is what makes the rule of the first match visible in the lookups.
    list_->items = {u"alpha", u"beta", u"gamma", u"beta two"};
    context_ = MakeObject<test::TElementContext>();
    context_->object = ComPtr<IDispatch>(static_cast<IDispatch*>(list_.Get()));
    node_ = host_->Sys().AddChild(u"Process", {OleVariant(u"chrome")})->AddChild(u"Select");
  }
  // Takes things down in the reverse order of the constructor: library, host, helper modules, and
  // the folder override last. The node, the context and the list are members, so they are released
  // after this body, when the host is already gone.
  ~WebControls() override {
    library_.reset();
    host_.reset();
    StopHelperModules();  // the regular-expression library goes before the program ends
    SetHostExeFolderOverride(u"");
  }
  // Builds a control over the shared context; further arguments go to its constructor after the
  // manager and the context. With attach false the control stays without a node, which is the
  // state the detached tests need. A failed attach is reported but the control is still returned.
  template <class T, class... Args>
  ComPtr<T> Make(bool attach, Args&&... args) {
    auto control = MakeObject<T>(host_->Manager(), context_.Get(), std::forward<Args>(args)...);
    if (attach) {
      EXPECT_EQ(control->AttachNode(static_cast<IpwSysNodeEx*>(node_.Get())), S_OK);
    }
    return control;
  }
  std::vector<host::LogEntry> Entries() const { return host_->Log().Entries(); }
  // Computes the node's full name as the expected text, so the tests need not spell out how such a
  // name is built.
  WideString FullName() {
    WideString name;
    GetSysNodeFullName(host_->Manager(), static_cast<IpwSysNodeEx*>(node_.Get()), name);
    return name;
  }

  std::unique_ptr<host::TestHost> host_;
  std::unique_ptr<test::ScopedModuleLibrary> library_;  // after the host, which starts the library list
  ComPtr<TListObject> list_;
  ComPtr<test::TElementContext> context_;
  ComPtr<host::TSysNode> node_;
};

TEST_F(WebControls, MutedLogWritesOnlyErrorsAndDropsPreparedEntries) {
  // Attached on purpose: a detached control writes nothing at all, and the muting could not be
  // told apart from that.
  auto box = Make<TpwWebLstBoxElement>(true);
  box->MuteLog();
  box->PostLog(u"a message", {}, u"", {}, TpwWebLogKind::Message);
  box->PostLog(u"an event", {}, u"", {}, TpwWebLogKind::Event);
  box->PostLog(u"an error", {}, u"", {}, TpwWebLogKind::Error);
  // Prepared and written while muted. Had the entry survived, the second WriteLogEntry, after
  // UnmuteLog, would bring a second line into the log and break the count below.
  box->PrepareLogEntry(u"The listbox item %s was clicked.", {u"'b'"}, u"", {}, TpwWebLogKind::Event);
  box->WriteLogEntry();
  EXPECT_EQ(box->Pending().kind, 0);  // dropped, not kept for later
  box->UnmuteLog();
  box->WriteLogEntry();  // nothing pending: nothing written
  auto entries = Entries();
  // Five attempts to write (three posts and two WriteLogEntry calls) leave one entry, the error,
  // because muting lets errors through.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, host::LogEntry::Error);
  EXPECT_EQ(entries[0].text, u"an error");
  // The error was posted without details, so its additional text is the node's full name alone,
  // with no blank lines before it.
  EXPECT_EQ(entries[0].additionalText, FullName());
}

TEST_F(WebControls, PreparedEntryCarriesTheFullNameAfterItsDetails) {
  auto box = Make<TpwWebLstBoxElement>(true);
  struct Case {
    const char16_t* details;
    WideString expected;
  };
  // With empty details the name stands alone. Otherwise the filled-in details come first, then an
  // empty line, then the name.
  const Case cases[] = {{u"", FullName()}, {u"Click at %s.", u"Click at (1, 2).\r\n\r\n" + FullName()}};
  for (const auto& c : cases) {
    // The two argument lists are separate: the first fills the message, the second fills the
    // details. In the first case the details are empty, and the argument "(1, 2)" does not show up
    // anywhere.
    box->PrepareLogEntry(u"The listbox item %s was clicked.", {u"'b'"}, c.details, {u"(1, 2)"}, TpwWebLogKind::Message);
    EXPECT_EQ(box->Pending().details, c.expected);
    box->WriteLogEntry();
    // Kind 0 means that nothing is pending. Writing uses the entry up, so each prepared entry
    // reaches the log once and two cases give two entries.
    EXPECT_EQ(box->Pending().kind, 0);
  }
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].text, u"The listbox item 'b' was clicked.");
  EXPECT_EQ(entries[1].additionalText, cases[1].expected);
}

TEST_F(WebControls, DetachedControlWritesAndPreparesNothing) {
  auto box = Make<TpwWebLstBoxElement>(false);
  // An error passes a muted log but not this one: without a node even the errors are dropped.
  box->PostLog(u"an error", {}, u"", {}, TpwWebLogKind::Error);
  box->PrepareLogEntry(u"x", {}, u"", {}, TpwWebLogKind::Event);
  EXPECT_EQ(box->Pending().kind, 0);
  EXPECT_TRUE(Entries().empty());
}

TEST_F(WebControls, DisabledControlWritesItsErrorAlsoWhileMuted) {
  auto box = Make<TpwWebLstBoxElement>(true);
  // This first check succeeds silently; the single entry counted below belongs to the second
  // check. CheckEnabled both answers the state and writes the error when the answer is False.
  EXPECT_TRUE(box->CheckEnabled());
  list_->enabled = false;
  box->MuteLog();
  EXPECT_FALSE(box->CheckEnabled());
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, host::LogEntry::Error);
  EXPECT_EQ(entries[0].text, kWebControlDisabledText);
}

TEST_F(WebControls, ItemsAreFoundByIndexOrFirstMatchingPattern) {
  auto box = Make<TpwWebLstBoxElement>(true);
  // The expected text is how the log names the item: a found text item by its own text in quotes,
  // a text not found by the pattern in quotes, and a number as the number itself.
  struct Case {
    OleVariant item;
    std::int32_t index;
    const char16_t* designation;
  };
  // "be.*two" passes over item 1, which has no "two", and finds item 3. The indexes -1 and 4 lie
  // just outside 0 to 3 and give -1, and the floating-point 2.0 is taken as index 2.
  const Case cases[] = {
      {OleVariant(u"beta"), 1, u"'beta'"},
      {OleVariant(u"be.*two"), 3, u"'beta two'"},
      {OleVariant(u"^g"), 2, u"'gamma'"},
      {OleVariant(u"delta"), -1, u"'delta'"},
      {OleVariant(2), 2, u"2"},
      {OleVariant(-1), -1, u"-1"},
      {OleVariant(4), -1, u"4"},
      {OleVariant(2.0), 2, u"2"},
  };
  for (const auto& c : cases) {
    const std::int32_t index = box->FindItemIndex(c.item.Get());
    EXPECT_EQ(index, c.index);
    // The index from the lookup is passed back in, so the pattern "^g" with index 2 is shown as
    // 'gamma', while "delta" with -1 keeps its own text.
    EXPECT_EQ(box->FormatItemForLog(c.item.Get(), index), c.designation);
  }
}

TEST_F(WebControls, ItemReadsOutOfRangeWriteTheNotFoundErrorOfTheirKind) {
  auto box = Make<TpwWebLstBoxElement>(true);
  // Both controls stand on the same node and list; what differs is the noun in their messages,
  // "listbox item" against "combo box item".
  auto combo = Make<TpwWebComboElement>(true, false);
  EXPECT_EQ(box->GetItem(1), u"beta");
  // Index 4 equals the number of items and is the first one out of range. The read gives an empty
  // text and writes an error instead of raising one.
  EXPECT_EQ(box->GetItem(4), u"");
  EXPECT_EQ(combo->GetItem(-1), u"");
  EXPECT_FALSE(combo->GetSelected(OleVariant(u"nothing like it").Get()));
  auto entries = Entries();
  // Three failing reads give three errors. The good read of item 1 adds nothing.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].text, u"The listbox item 4 not found.");
  EXPECT_EQ(entries[0].additionalText, u"Total number of items: 4.\r\n\r\n" + FullName());
  EXPECT_EQ(entries[1].text, u"The combo box item -1 not found.");
  EXPECT_EQ(entries[2].text, u"The combo box item 'nothing like it' not found.");
}

TEST_F(WebControls, SelectionReadsAndJoinedLists) {
  auto box = Make<TpwWebLstBoxElement>(true);
  // Deliberately not in ascending order, to show that the joined list below follows the order of
  // the selection and not that of the items.
  list_->selected = {3, 1};
  EXPECT_EQ(box->GetSelectedItem(), 3);
  EXPECT_TRUE(box->GetSelected(OleVariant(1).Get()));
  EXPECT_FALSE(box->GetSelected(OleVariant(0).Get()));
  // The first match in the whole list would be "gamma", item 2, which is not selected. The answer
  // is True because the pattern is matched against the texts of the selected items, and "beta two"
  // contains "two".
  EXPECT_TRUE(box->GetSelected(OleVariant(u"gamma|two").Get()));  // matches item 3's text
  EXPECT_FALSE(box->GetSelected(OleVariant(u"alpha").Get()));
  EXPECT_EQ(box->GetSelectedItems(), u"beta two;beta");
  EXPECT_EQ(box->GetItemList(), u"alpha;beta;gamma;beta two");
  // An empty separator does not join the texts without a gap: it brings back the default ";".
  box->SetListSeparator(u"");
  EXPECT_EQ(box->GetListSeparator(), u";");
  box->SetListSeparator(u" | ");
  EXPECT_EQ(box->GetItemList(), u"alpha | beta | gamma | beta two");
  // The stub still has {3, 1} but now answers Null for the selection. The control takes that as
  // nothing selected, so item 1 counts as unselected too.
  list_->linesSelectedIsNull = true;
  EXPECT_EQ(box->GetSelectedItems(), u"");
  EXPECT_FALSE(box->GetSelected(OleVariant(1).Get()));
  list_->items.clear();
  EXPECT_EQ(box->GetItemList(), u"");
}

TEST_F(WebControls, ComboTextPrefersTheEditText) {
  // The second argument is the flag that OpenWithoutClick reads back. It tells whether the list
  // can be reached without first clicking the combo box.
  auto combo = Make<TpwWebComboElement>(true, true);
  EXPECT_TRUE(combo->OpenWithoutClick());
  EXPECT_EQ(combo->GetText(), u"");  // nothing selected
  list_->selected = {2};
  // EditableComboBoxText is still an unknown name to the stub, so the text falls back to that of
  // the selected item.
  EXPECT_EQ(combo->GetText(), u"gamma");
  list_->hasEditText = true;
  list_->editText = u"typed";
  // Item 2 is still selected, which shows that the edit text wins over the selection as soon as
  // the element offers it.
  EXPECT_EQ(combo->GetText(), u"typed");
}

TEST_F(WebControls, ItemTableIsOneValueColumn) {
  auto box = Make<TpwWebLstBoxElement>(true);
  // The cast picks one of the control's interface bases as the start of the query, and the table
  // is asked for from there, as a client holding the slice would do it.
  auto table = QueryAs<IpwItemTable>(static_cast<IpwNodeSlice*>(box.Get()));
  ASSERT_TRUE(table);
  std::int32_t rows = 0, columns = 0;
  EXPECT_EQ(table->GetRowCount(&rows), S_OK);
  EXPECT_EQ(table->GetColumnCount(&columns), S_OK);
  EXPECT_EQ(rows, 4);
  EXPECT_EQ(columns, 1);
  BString name;
  // The table has a single column, and column 7 still answers "Value". The column number is not
  // checked here, nor in the cell read below with column 99.
  EXPECT_EQ(table->GetColumnName(7, name.Put()), S_OK);
  EXPECT_EQ(name.View(), u"Value");
  OleVariant cell;
  // Cell reads are made between BeginRead and EndRead; keep to that order when adding further
  // reads.
  EXPECT_EQ(table->BeginRead(), S_OK);
  EXPECT_EQ(table->GetCellValue(2, 99, cell.Ptr()), S_OK);
  EXPECT_EQ(table->EndRead(), S_OK);
  EXPECT_EQ(BstrView(cell.Get().bstrVal), u"gamma");
}

TEST_F(WebControls, TabsAreFoundByCaptionPatternOrUncheckedIndex) {
  // The tab control works over the same stub members as the list box, so the four items serve as
  // tab captions.
  auto tabs = Make<TpwWebTabListControl>(true);
  EXPECT_EQ(tabs->GetTabCount(), 4);
  EXPECT_EQ(tabs->GetFocusedTab(), -1);  // none selected
  list_->selected = {2};
  EXPECT_EQ(tabs->GetFocusedTab(), 2);
  EXPECT_EQ(tabs->GetTabCaption(3), u"beta two");
  EXPECT_EQ(tabs->GetTabCaption(9), u"");  // the element refuses: empty by default
  struct Case {
    OleVariant item;
    std::int32_t index;
    const char16_t* designation;
  };
  // "two$" passes over "beta" and finds item 3. A text without a match gives -1, but a number is
  // handed on as it is, where FindItemIndex of the list box turns 4 into -1.
  const Case cases[] = {{OleVariant(u"two$"), 3, u"'beta two'"},
                        {OleVariant(u"Name"), -1, u"'Name'"},
                        {OleVariant(7), 7, u"7"},  // beyond the last tab, passed on unchecked
                        {OleVariant(-3), -3, u"-3"}};
  for (const auto& c : cases) {
    const std::int32_t index = tabs->FindTabIndex(c.item.Get());
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(tabs->FormatTabForLog(c.item.Get(), index), c.designation);
  }
  // ClickTab: a left click at the tab's centre, then the event; refusals click nothing.
  tabs->ClickTab(OleVariant(u"gam").Get());
  ASSERT_EQ(host_->Input().Actions().size(), 1u);
  // Item 2 is the row (10, 70) - (110, 90), so its centre is (60, 80). The extra parentheses keep
  // the commas inside the braces from being read as separators of the macro's arguments.
  EXPECT_EQ(host_->Input().Actions()[0], (host::InputAction{list_->window, 0x2028001, 60, 80, 0}));
  EXPECT_EQ(Entries().back().text, u"The tab page 'gamma' is activated.");
  tabs->ClickTab(OleVariant(u"Name").Get());
  EXPECT_EQ(Entries().back().text, u"The tab page 'Name' not found.");
  // Index 7 passes the lookup unchecked, so the refusal has to come from the missing rectangle.
  // That is why the error here speaks of the operation and not of a tab that was not found.
  list_->giveRect = false;
  tabs->ClickTab(OleVariant(7).Get());
  EXPECT_EQ(Entries().back().text, u"Cannot perform the ClickTab operation.");
  // Still the one click from the 'gamma' tab: neither refusal reached the input service.
  EXPECT_EQ(host_->Input().Actions().size(), 1u);
  // An item that is no number and no text fails the call.
  EXPECT_THROW(tabs->FindTabIndex(OleVariant(static_cast<IDispatch*>(nullptr)).Get()), EOleSysError);
}

// Runs each click kind on one known row and checks the recorded action and the log entry, then
// goes through the refusals, which must leave the number of recorded clicks unchanged.
TEST_F(WebControls, TheEightClicksOfAListBox) {
  auto box = Make<TpwWebLstBoxElement>(true);
  const WideString name = FullName();
  // The actions used are 0x2028001 and 0x2028004 for the left single and double click, and
  // 0x2028003 and 0x2028006 for the right ones. For the XY kinds the point is relative to the
  // item: (5, 7) becomes (10 + 5, 50 + 7) = (15, 57), while (-1, -1) means the centre. Key flags
  // add up: 0xA000 is 0x2000 (Shift) plus 0x8000 (Alt).
  struct Case {
    TpwListClick kind;
    std::int32_t x, y, shift;
    DISPID action;
    std::int32_t clickX, clickY;
    const char16_t* message;
    const char16_t* details;
  };
  // Item 1 ('beta') is the row (10, 50) - (110, 70): its centre is (60, 60).
  const Case cases[] = {
      {TpwListClick::Click, 0, 0, 0, 0x2028001, 60, 60,
       u"The listbox item 'beta' was clicked with the left mouse button.",
       u"Click at the point (60, 60) with no key pressed."},
      {TpwListClick::DblClick, 0, 0, 0x2000, 0x2028004, 60, 60,
       u"The listbox item 'beta' was double-clicked with the left mouse button.",
       u"Click at the point (60, 60) with the Shift key pressed."},
      {TpwListClick::ClickXY, 5, 7, 0, 0x2028001, 15, 57,
       u"The listbox item 'beta' was clicked with the left mouse button.",
       u"Click at the point (15, 57) with no key pressed."},
      {TpwListClick::DblClickXY, -1, -1, 0, 0x2028004, 60, 60,
       u"The listbox item 'beta' was double-clicked with the left mouse button.",
       u"Click at the point (60, 60) with no key pressed."},
      {TpwListClick::ClickR, 0, 0, 0x4000, 0x2028003, 60, 60,
       u"The listbox item 'beta' was clicked with the right mouse button.",
       u"Click at the point (60, 60) with the Control key pressed."},
      {TpwListClick::DblClickR, 0, 0, 0, 0x2028006, 60, 60,
       u"The listbox item 'beta' was double-clicked with the right mouse button.",
       u"Click at the point (60, 60) with no key pressed."},
      {TpwListClick::ClickRXY, 99, 19, 0, 0x2028003, 109, 69,
       u"The listbox item 'beta' was clicked with the right mouse button.",
       u"Click at the point (109, 69) with no key pressed."},
      {TpwListClick::DblClickRXY, 0, 0, 0xA000, 0x2028006, 10, 50,
       u"The listbox item 'beta' was double-clicked with the right mouse button.",
       u"Click at the point (10, 50) with the Shift + Alt key pressed."},
  };
  for (const auto& c : cases) {
    // Taken anew for each case, so that the check below proves exactly one new action and not
    // merely that the last one looks right.
    const auto before = host_->Input().Actions().size();
    // The pattern is anchored, yet the messages show 'beta': the log names the item found and not
    // the pattern asked for.
    box->ClickItemAction(c.kind, OleVariant(u"^beta$").Get(), c.x, c.y, c.shift);
    const auto actions = host_->Input().Actions();
    ASSERT_EQ(actions.size(), before + 1);
    EXPECT_EQ(actions.back(), (host::InputAction{list_->window, c.action, c.clickX, c.clickY, c.shift}));
    const auto entry = Entries().back();
    // The test host's log offers the extended interface: events are events.
    EXPECT_EQ(entry.kind, host::LogEntry::Event);
    EXPECT_EQ(entry.text, WideString(c.message));
    // Besides the message, the entry tells the click point in window coordinates and the keys
    // held, followed by the node's full name.
    EXPECT_EQ(entry.additionalText, WideString(c.details) + u"\r\n\r\n" + name);
  }

  // Refusals: one error each, no click.
  struct Refusal {
    TpwListClick kind;
    OleVariant item;
    std::int32_t x, y;
    const char16_t* error;
  };
  list_->disabled = {2};
  // The row is 100 wide and 20 high, so valid offsets are 0 to 99 and 0 to 19. The points (100, 5)
  // and (5, 20) are each one step outside, and the error repeats the offsets as they were given,
  // not converted to the window.
  const Refusal refusals[] = {
      {TpwListClick::ClickXY, OleVariant(1), 100, 5,
       u"There was an attempt to perform an action at point (100, 5), which is beyond the item's bounds."},
      {TpwListClick::ClickRXY, OleVariant(1), 5, 20,
       u"There was an attempt to perform an action at point (5, 20), which is beyond the item's bounds."},
      {TpwListClick::Click, OleVariant(2), 0, 0, u"The listbox item 2 is disabled."},
      {TpwListClick::Click, OleVariant(9), 0, 0, u"The listbox item 9 not found."},
  };
  // Sampled once before the refusals and compared at the very end, so it covers the loop as well
  // as the two refusals after it.
  const auto clicks = host_->Input().Actions().size();
  for (const auto& r : refusals) {
    box->ClickItemAction(r.kind, r.item.Get(), r.x, r.y, 0);
    EXPECT_EQ(Entries().back().kind, host::LogEntry::Error);
    EXPECT_EQ(Entries().back().text, r.error);
  }
  // The item is found and enabled but has no rectangle, which gives an error of its own, different
  // from the one for a missing item.
  list_->giveRect = false;
  box->ClickItemAction(TpwListClick::Click, OleVariant(u"alpha").Get(), 0, 0, 0);
  EXPECT_EQ(Entries().back().text, u"Cannot activate the 'alpha' item.");
  // Restored so that the next error can come from the disabled control alone.
  list_->giveRect = true;
  list_->enabled = false;
  box->ClickItemAction(TpwListClick::Click, OleVariant(0).Get(), 0, 0, 0);
  EXPECT_EQ(Entries().back().text, kWebControlDisabledText);
  EXPECT_EQ(host_->Input().Actions().size(), clicks);
}

TEST_F(WebControls, SelectItemClicksWithControlOrSaysAlready) {
  auto box = Make<TpwWebLstBoxElement>(true);
  // This stays {1} for the whole test, since the stub does not change its selection on a click.
  // Every later expectation is worked out from it.
  list_->selected = {1};
  // Asking for a state the item already has is not an error: it writes a plain message and makes
  // no click.
  box->SelectListItem(OleVariant(u"beta").Get(), true);
  EXPECT_EQ(Entries().back().text, u"The listbox item 'beta' is already selected.");
  EXPECT_EQ(Entries().back().kind, host::LogEntry::Message);
  EXPECT_TRUE(host_->Input().Actions().empty());
  box->SelectListItem(OleVariant(0).Get(), true);
  ASSERT_EQ(host_->Input().Actions().size(), 1u);
  // 0x4000 is the Control key. In a list with multiple selection, a click without it would drop
  // the items selected so far.
  EXPECT_EQ(host_->Input().Actions()[0].shift, 0x4000);
  EXPECT_EQ(Entries().back().text, u"The listbox item 0 was selected.");
  // -1: every item whose state differs (the stub's selection does not follow the clicks).
  box->SelectListItem(OleVariant(-1).Get(), false);
  EXPECT_EQ(host_->Input().Actions().size(), 2u);  // only item 1 was selected
  EXPECT_EQ(Entries().back().text, u"The listbox item 1 was unselected.");
  // From here on the list takes a single selection, so each request that would need a Control
  // click is refused.
  list_->multiSelect = false;
  box->SelectListItem(OleVariant(-1).Get(), true);
  EXPECT_EQ(Entries().back().text, u"The listbox does not support multiple selection.");
  // The state is compared before the list is asked about multiple selection. Item 2 is already
  // unselected and gets the "already" message, while item 1, whose state would have to change,
  // gets the refusal.
  box->SelectListItem(OleVariant(2).Get(), false);
  EXPECT_EQ(Entries().back().text, u"The listbox item 2 is already unselected.");
  box->SelectListItem(OleVariant(1).Get(), false);
  EXPECT_EQ(Entries().back().text, u"The listbox does not support multiple selection.");
  // The list still refuses multiple selection at this point, and yet the next call writes nothing:
  // an empty list ends the call before that check.
  list_->items.clear();
  const auto entries = Entries().size();
  box->SelectListItem(OleVariant(-1).Get(), true);  // an empty list box: nothing to do
  EXPECT_EQ(Entries().size(), entries);
  EXPECT_EQ(host_->Input().Actions().size(), 2u);
}

// MultiSelectItems clicks the listed items one after another with the log muted, then writes one
// summary. The cases check the key state of each click, and the part after them checks what
// happens when an item fails.
TEST_F(WebControls, MultiSelectClicksQuietlyAndWritesOneSummary) {
  auto box = Make<TpwWebLstBoxElement>(true);
  struct Case {
    OleVariant items;
    std::vector<std::int32_t> shifts;
    const char16_t* summary;
  };
  // The first click has no key and so replaces the old selection; the following ones hold Control
  // and add to it. In "alpha;;gamma" the empty part ends the list, so gamma is not clicked. A
  // number stands for one item and appears in the summary without quotes.
  const Case cases[] = {
      {OleVariant(u"alpha;gamma"), {0, 0x4000}, u"The list of selected items:\r\n'alpha'\r\n'gamma'\r\n."},
      {OleVariant(u"alpha;;gamma"), {0}, u"The list of selected items:\r\n'alpha'\r\n."},
      {OleVariant(3), {0}, u"The list of selected items:\r\n3\r\n."},
  };
  for (const auto& c : cases) {
    const auto before = host_->Input().Actions().size();
    const auto entriesBefore = Entries().size();
    box->MultiSelectItems(c.items.Get());
    const auto actions = host_->Input().Actions();
    ASSERT_EQ(actions.size() - before, c.shifts.size());
    for (std::size_t i = 0; i < c.shifts.size(); ++i) EXPECT_EQ(actions[before + i].shift, c.shifts[i]);
    // Two clicks still make one new entry, the summary.
    ASSERT_EQ(Entries().size(), entriesBefore + 1);  // no per-click events
    EXPECT_EQ(Entries().back().text, u"The number of selected items has changed (see details).");
    // The inner parentheses are needed: the summary and the line breaks are both plain character
    // pointers, which cannot be added, so the breaks must first be joined to the name.
    EXPECT_EQ(Entries().back().additionalText, c.summary + (u"\r\n\r\n" + FullName()));
  }
  // A failing item stops the loop: its error is written although the clicks are muted, no summary.
  const auto before = host_->Input().Actions().size();
  box->MultiSelectItems(OleVariant(u"beta;nothing;alpha").Get());
  // One new click, for 'beta'. 'nothing' fails, and 'alpha' after it is not tried.
  EXPECT_EQ(host_->Input().Actions().size(), before + 1);
  EXPECT_EQ(Entries().back().text, u"The listbox item 'nothing' not found.");
  // The muting is lifted on the failing path too. If it were not, later events of this control
  // would be lost.
  EXPECT_TRUE(box->IsLogEnabled());
  list_->multiSelect = false;
  box->MultiSelectItems(OleVariant(u"beta").Get());
  EXPECT_EQ(Entries().back().text, u"The listbox does not support multiple selection.");
}

// What a script calls by name on the node: the members of the list box's and the combo box's
// interfaces reach the control (the node answers its own members, then its slices').
TEST_F(WebControls, ScriptsReachTheListAndComboMembersThroughTheNode) {
  // Made without a node because AddExtension ties it to one. The log entries checked further down
  // prove that this happened, since a detached control writes none.
  auto box = Make<TpwWebLstBoxElement>(false);
  OleCheck(node_->AddExtension(IpwWebListBoxControl::iid, box->Dispatch(), GUID_NULL, 0));
  IDispatch* node = static_cast<IpwSysNodeEx*>(node_.Get());
  // Arguments are given in the order a script would write them.
  const auto call = [&](const char16_t* name, std::vector<OleVariant> args = {}) {
    return DispInvoke(node, name, args);
  };
  list_->selected = {1, 3};
  EXPECT_EQ(call(u"wItemCount").Get().lVal, 4);
  EXPECT_EQ(call(u"wItem", {OleVariant(2)}).AsString(), u"gamma");
  EXPECT_EQ(call(u"wSelectedItem").Get().lVal, 1);
  // Compared with VARIANT_FALSE because a true VARIANT_BOOL is -1, not 1.
  EXPECT_NE(call(u"wSelected", {OleVariant(u"^beta two$")}).Get().boolVal, VARIANT_FALSE);
  EXPECT_EQ(call(u"wItemList").AsString(), u"alpha;beta;gamma;beta two");
  // The separator is put as a property; an empty one reads back as ";".
  const auto put = [&](const char16_t* text) {
    const char16_t* names[] = {u"wListSeparator"};
    DISPID id = 0;
    OleCheck(node->GetIDsOfNames(GUID_NULL, names, 1, 0, &id));
    OleVariant value(text);
    // A property put has to pass its value as an argument named DISPID_PROPERTYPUT; this is how
    // automation tells the new value from index arguments.
    DISPID named = DISPID_PROPERTYPUT;
    // The two counts say one argument, and that one named. The structure points at the local value
    // and id, which therefore have to live until Invoke returns.
    DISPPARAMS params{value.Ptr(), &named, 1, 1};
    OleCheck(node->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr));
  };
  put(u" | ");
  EXPECT_EQ(call(u"wSelectedItems").AsString(), u"beta | beta two");
  put(u"");
  EXPECT_EQ(call(u"wListSeparator").AsString(), u";");

  // wItemBounds: the item's rectangle relative to the control (no activation: nothing is
  // reported or clicked); nil for an item that has none.
  const auto clicks = host_->Input().Actions().size();
  auto bounds = VarToDispatch(call(u"wItemBounds", {OleVariant(1)}).Get());
  ASSERT_TRUE(bounds);
  EXPECT_EQ(DispInvoke(bounds.Get(), u"Left", {}).Get().lVal, 10);
  EXPECT_EQ(DispInvoke(bounds.Get(), u"Top", {}).Get().lVal, 50);
  EXPECT_EQ(DispInvoke(bounds.Get(), u"Right", {}).Get().lVal, 110);
  EXPECT_EQ(DispInvoke(bounds.Get(), u"Bottom", {}).Get().lVal, 70);
  // No such item gives a nil object, and the failed lookup still leaves its error in the log.
  EXPECT_FALSE(VarToDispatch(call(u"wItemBounds", {OleVariant(u"nothing")}).Get()));
  EXPECT_EQ(Entries().back().text, u"The listbox item 'nothing' not found.");
  EXPECT_EQ(host_->Input().Actions().size(), clicks);

  // The clicks by name, with their arguments in order.
  call(u"ClickItemRXY", {OleVariant(u"^gamma"), OleVariant(4), OleVariant(6), OleVariant(0x2000)});
  // Item 2 begins at (10, 70), so the offset (4, 6) becomes (14, 76). Swapped arguments would show
  // in the point or in the key state 0x2000.
  EXPECT_EQ(host_->Input().Actions().back(), (host::InputAction{list_->window, 0x2028003, 14, 76, 0x2000}));
  call(u"DblClickItem", {OleVariant(0), OleVariant(0)});
  // Item 0 is the row (10, 30) - (110, 50), with its centre at (60, 40).
  EXPECT_EQ(host_->Input().Actions().back(), (host::InputAction{list_->window, 0x2028004, 60, 40, 0}));
  // A script variable comes by reference: its text is the item's pattern all the same.
  BString gamma(u"^gamma$");
  // A by-reference string holds the address of a BSTR variable, not the string itself, so this
  // variable has to outlive the call. The BString above stays the owner, as clearing a
  // by-reference variant frees nothing.
  BSTR gammaText = gamma.Get();
  VARIANT byRef;
  VariantInit(&byRef);
  byRef.vt = VT_BYREF | VT_BSTR;
  byRef.byref = &gammaText;
  call(u"ClickItem", {OleVariant::Attach(byRef), OleVariant(0)});
  EXPECT_EQ(host_->Input().Actions().back(), (host::InputAction{list_->window, 0x2028001, 60, 80, 0}));
  // An index by reference (as the node passes integers) is the index.
  call(u"SelectItem", {OleVariant(1), OleVariant(true)});
  EXPECT_EQ(Entries().back().text, u"The listbox item 1 is already selected.");
  call(u"MultiSelect", {OleVariant(u"alpha")});
  EXPECT_EQ(Entries().back().text, u"The number of selected items has changed (see details).");

  // The combo box on a node of its own.
  auto comboNode = host_->Sys().AddChild(u"Process", {OleVariant(u"chrome")})->AddChild(u"Select");
  // The combo box shares the stub list with the list box above, so the selection {1, 3} still
  // holds. The True argument lets ClickItem work without a Click member on the new node.
  auto combo = Make<TpwWebComboElement>(false, true);
  OleCheck(comboNode->AddExtension(IpwWebComboBoxControl::iid, combo->Dispatch(), GUID_NULL, 0));
  IDispatch* comboDispatch = static_cast<IpwSysNodeEx*>(comboNode.Get());
  const auto comboCall = [&](const char16_t* name, std::vector<OleVariant> args = {}) {
    return DispInvoke(comboDispatch, name, args);
  };
  list_->hasEditText = true;
  list_->editText = u"typed";
  EXPECT_EQ(comboCall(u"wText").AsString(), u"typed");
  list_->hasEditText = false;
  // Without the edit text the first selected item, 1, gives the text.
  EXPECT_EQ(comboCall(u"wText").AsString(), u"beta");
  EXPECT_EQ(comboCall(u"wItemCount").Get().lVal, 4);
  EXPECT_EQ(comboCall(u"wItem", {OleVariant(9)}).AsString(), u"");
  EXPECT_EQ(Entries().back().text, u"The combo box item 9 not found.");
  EXPECT_EQ(comboCall(u"wItemList").AsString(), u"alpha;beta;gamma;beta two");
  // No stepping clock is installed in this test, so a list window that stayed would make ClickItem
  // wait for it to close.
  host_->Windows().SetWindowState(list_->window, false, false);  // the list window goes with the click
  comboCall(u"ClickItem", {OleVariant(u"^gamma")});
  EXPECT_EQ(host_->Input().Actions().back(), (host::InputAction{list_->window, 0x2028001, 60, 80, 0}));
  EXPECT_EQ(Entries().back().text, u"The combo box item 'gamma' was selected.");
}

// The input service's action object of the control's node in a window: asked by the node's key;
// a control without a node raises the not-found text instead.
TEST_F(WebControls, WindowActionObjectIsAskedByTheNodesKey) {
  auto detached = Make<TpwWebLstBoxElement>(false);
  // Written out as try and catch because the message is checked as well, not just the type of the
  // exception.
  try {
    detached->GetWindowActionObject(list_->window);
    // Without this line the test would pass silently if nothing was thrown.
    ADD_FAILURE() << "a control without a node gave an action object";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.Message(), u"Unable to find the object . See Additional Information for details.");
  }
  // The missing node is noticed before the input service is asked.
  EXPECT_TRUE(host_->Input().ActionObjectRequests().empty());

  auto box = Make<TpwWebLstBoxElement>(true);
  auto actions = box->GetWindowActionObject(list_->window);
  ASSERT_TRUE(actions);
  GUID key = GUID_NULL;
  // The key is read from the node itself, so the check below proves that the request carried this
  // node's key together with the window.
  OleCheck(QueryAs<IcvKeyItem>(static_cast<IpwSysNodeEx*>(node_.Get()))->GetKey(&key));
  ASSERT_EQ(host_->Input().ActionObjectRequests().size(), 1u);
  EXPECT_EQ(host_->Input().ActionObjectRequests()[0], (std::pair<GUID, std::int32_t>{key, list_->window}));
  // Uses the returned object for a right click with Control, which shows that it is bound to the
  // window it was asked for.
  CallPointAction(actions.Get(), 0x2028003, 3, 4, 0x4000);
  EXPECT_EQ(host_->Input().Actions().back(), (host::InputAction{list_->window, 0x2028003, 3, 4, 0x4000}));
}

TEST(WaitObjects, AnswerTheirFixedCallInformation) {
  struct Case {
    ComPtr<IpwObjectCallInformation> info;
    const char16_t* name;
    std::int32_t params;
    const char16_t* paramName;
  };
  // The flag in the second argument of the item objects removes the parameter: True gives a count
  // of 0, False a count of 1. The parameter name is the same either way.
  auto page = MakeObject<TpwWaitPageObject>();
  auto alert = MakeObject<TpwWaitItemObject>(u"Alert", true);
  auto frame = MakeObject<TpwWaitItemObject>(u"Frame", false);
  const Case cases[] = {{ComPtr<IpwObjectCallInformation>(page.Get()), u"Page", 1, u"URL"},
                        {ComPtr<IpwObjectCallInformation>(alert.Get()), u"Alert", 0, u"IndexOrName"},
                        {ComPtr<IpwObjectCallInformation>(frame.Get()), u"Frame", 1, u"IndexOrName"}};
  for (const auto& c : cases) {
    // Each variable starts with a value other than the expected one, so a method that returns S_OK
    // without writing its output fails the checks.
    VARIANT_BOOL first = VARIANT_FALSE, second = VARIANT_TRUE;
    std::int32_t count = -1;
    BString name;
    EXPECT_EQ(c.info->GetFirstFlag(&first), S_OK);
    EXPECT_EQ(c.info->GetSecondFlag(&second), S_OK);
    EXPECT_EQ(c.info->GetName(name.Put()), S_OK);
    EXPECT_EQ(c.info->GetParamCount(&count), S_OK);
    EXPECT_EQ(first, VARIANT_TRUE);
    EXPECT_EQ(second, VARIANT_FALSE);
    EXPECT_EQ(name.View(), c.name);
    EXPECT_EQ(count, c.params);
    for (std::int32_t index : {0, 1, 5, -1}) {  // any index, also beyond the count
      BString param;
      EXPECT_EQ(c.info->GetParamName(index, param.Put()), S_OK);
      EXPECT_EQ(param.View(), c.paramName);
    }
    // Handed to the host as IDispatch: an automation object without members of its own.
    EXPECT_TRUE(QueryAs<IDispatch>(c.info.Get()));
  }
}

// The run item whose sink gets the action points, for the life of a scope.
class ScopedRunItem {
 public:
  // Creates a project node, remembers its key for the comparisons and makes it the current run
  // item of the host.
  explicit ScopedRunItem(host::TestHost& host) : host_(host) {
    item_ = MakeObject<host::THostProjectNode>(nullptr, GUID_NULL, u"Test");
    item_->GetKey(&key_);
    host_.Projects().SetRunItem(item_.Get());
  }
  // Takes the run item away before the member that holds the node is released, so the projects
  // service is not left pointing to it.
  ~ScopedRunItem() { host_.Projects().SetRunItem(nullptr); }
  const GUID& Key() const { return key_; }

 private:
  // Held by reference, so the scope must end before the host does. Declared as a local of a test
  // it does, since the fixture frees the host afterwards.
  host::TestHost& host_;
  ComPtr<host::THostProjectNode> item_;
  GUID key_{};
};

// A click made during a run writes two reports, first the target and then the point. Two clicks
// and one direct report therefore give the five entries counted below.
TEST_F(WebControls, ClicksReportTheirTargetAndPointToTheRunItemsSink) {
  auto box = Make<TpwWebLstBoxElement>(true);
  auto tabs = Make<TpwWebTabListControl>(true);
  // Without a run item nothing is reported, and the click is made all the same.
  box->ClickItemAction(TpwListClick::Click, OleVariant(1).Get(), -1, -1, 0);
  EXPECT_TRUE(host_->ActionPoints().Reports().empty());
  EXPECT_EQ(host_->Input().Actions().size(), 1u);

  ScopedRunItem run(*host_);
  // The first rectangle's corner, (100, 200), is what the points are measured from: (60, 60) in
  // the window is reported as (160, 260). The second rectangle's corner would give (164, 290).
  host_->Windows().SetWindowRects(list_->window, {100, 200, 500, 600}, {104, 230, 496, 596});
  GUID nodeKey{};
  node_->GetKey(&nodeKey);
  // With an empty key the comparisons below would also accept a report whose key was not filled
  // in.
  ASSERT_NE(nodeKey, GUID_NULL);
  box->ClickItemAction(TpwListClick::Click, OleVariant(1).Get(), -1, -1, 0);  // centre (60, 60)
  tabs->ClickTab(OleVariant(u"gam").Get());                                   // centre (60, 80)
  box->ReportActionPoint(list_->window, -1, 7, 3);                            // -1: passed as given
  const auto reports = host_->ActionPoints().Reports();
  ASSERT_EQ(reports.size(), 5u);
  // Entries 0 and 2 are the target reports of the list box and the tab click. Each names the
  // clicked node and the run item.
  for (std::size_t i : {0u, 2u}) {
    EXPECT_FALSE(reports[i].isPoint);
    EXPECT_EQ(reports[i].key, nodeKey);
    EXPECT_EQ(reports[i].item, run.Key());
  }
  EXPECT_TRUE(reports[1].isPoint);
  EXPECT_EQ((std::vector<std::int32_t>{reports[1].window, reports[1].x, reports[1].y, reports[1].flag}),
            (std::vector<std::int32_t>{list_->window, 160, 260, 1}));
  EXPECT_EQ((std::vector<std::int32_t>{reports[3].x, reports[3].y, reports[3].flag}),
            (std::vector<std::int32_t>{160, 280, 1}));
  EXPECT_EQ((std::vector<std::int32_t>{reports[4].x, reports[4].y, reports[4].flag}),
            (std::vector<std::int32_t>{-1, 7, 3}));
}

TEST_F(WebControls, ControlClickCallsTheNodesOwnClick) {
  auto detached = Make<TpwWebComboElement>(false, false);
  EXPECT_EQ(detached->Click(1, 2, 3), S_OK);  // no node: nothing to do
  // Collects the arguments as the node's Click member receives them, in call order.
  std::vector<std::int32_t> got;
  node_->SetMember(u"Click", [&](std::vector<OleVariant>& args) {
    // -99 stands in for an argument that is no number, so a wrongly typed one shows in the
    // comparison and is not mistaken for the valid -1.
    for (auto& a : args) got.push_back(ToInt(a, -99));
    return OleVariant();
  });
  auto combo = Make<TpwWebComboElement>(true, false);
  EXPECT_EQ(combo->Click(-1, -1, 0x4000), S_OK);
  // The control passes -1 on as it is and leaves its meaning to the node's own Click.
  EXPECT_EQ(got, (std::vector<std::int32_t>{-1, -1, 0x4000}));
  node_->SetMember(u"Click", [](std::vector<OleVariant>&) -> OleVariant { throw EOleSysError(u"gone", E_FAIL); });
  // The exception does not cross the COM boundary: Click catches it and returns the error code it
  // carries.
  EXPECT_EQ(combo->Click(-1, -1, 0), E_FAIL);
}

TEST_F(WebControls, ComboClickItemSelectsInTheListWindowAndWaitsForItToClose) {
  // Declared before the scope that installs it, so it is still alive when the scope puts the
  // former clock back.
  pw::test::SteppingClock clock;
  ScopedClock scoped(clock);
  int opened = 0;
  // Counts how often the combo box itself is clicked to open its list.
  node_->SetMember(u"Click", [&](std::vector<OleVariant>&) {
    ++opened;
    return OleVariant();
  });
  ScopedRunItem run(*host_);
  const WideString name = FullName();
  struct Case {
    bool openWithoutClick;
    bool listStays;
    int opens;
    std::uint64_t waited;
  };
  // The list window goes with the click (the wait ends at once) or stays (3000 ms at most).
  const Case cases[] = {{false, false, 1, 0}, {true, false, 0, 0}, {true, true, 0, 3000}};
  for (const auto& c : cases) {
    opened = 0;
    // The stub window does not react to clicks, so its state after the click is set beforehand.
    // The click is made all the same, as its point comes from GetLineRect.
    host_->Windows().SetWindowState(list_->window, !c.listStays ? false : true, true);
    auto combo = Make<TpwWebComboElement>(true, c.openWithoutClick);
    const auto before = host_->Input().Actions().size();
    // The clock runs on through all cases, so each case measures the difference from here.
    const std::uint64_t slept = clock.Slept();
    combo->ClickComboItem(OleVariant(u"^gamma").Get());
    EXPECT_EQ(opened, c.opens);
    ASSERT_EQ(host_->Input().Actions().size(), before + 1);
    EXPECT_EQ(host_->Input().Actions().back(), (host::InputAction{list_->window, 0x2028001, 60, 80, 0}));
    // The wait is polled, so it may run over a little: 100 ms of slack is allowed above the
    // expected 0 or 3000 ms.
    EXPECT_GE(clock.Slept() - slept, c.waited);
    EXPECT_LT(clock.Slept() - slept, c.waited + 100);
    EXPECT_EQ(Entries().back().text, u"The combo box item 'gamma' was selected.");
    // Unlike a list box click, the entry has no line about the point and the keys, just the node's
    // name.
    EXPECT_EQ(Entries().back().additionalText, name);
    const auto point = host_->ActionPoints().Reports().back();
    // No rectangles are set for the window in this test, so the point stays (60, 80). The flag is
    // 2 here, against 1 for clicks in a list box or on a tab.
    EXPECT_EQ((std::vector<std::int32_t>{point.window, point.x, point.y, point.flag}),
              (std::vector<std::int32_t>{list_->window, 60, 80, 2}));
  }

  // Refusals: one error each, nothing clicked, no event.
  auto combo = Make<TpwWebComboElement>(true, true);
  list_->disabled = {1};
  struct Refusal {
    OleVariant item;
    const char16_t* error;
  };
  // The combo box checks number indexes as the list box does: 7 is not found among four items, and
  // item 1 is found but disabled.
  const Refusal refusals[] = {{OleVariant(u"delta"), u"The combo box item 'delta' not found."},
                              {OleVariant(7), u"The combo box item 7 not found."},
                              {OleVariant(1), u"The combo box item 1 is disabled."}};
  const auto clicks = host_->Input().Actions().size();
  for (const auto& r : refusals) {
    combo->ClickComboItem(r.item.Get());
    EXPECT_EQ(Entries().back().kind, host::LogEntry::Error);
    EXPECT_EQ(Entries().back().text, r.error);
  }
  list_->giveRect = false;
  // Counted to prove that exactly one entry follows, the error, and no selection event beside it.
  const auto entries = Entries().size();
  combo->ClickComboItem(OleVariant(0).Get());
  ASSERT_EQ(Entries().size(), entries + 1);  // the prepared event stays unwritten
  EXPECT_EQ(Entries().back().text, u"Cannot perform the ClickItem operation.");
  // The rectangle is still refused, yet the error is now the one for a disabled control, so that
  // check comes first.
  list_->enabled = false;
  combo->ClickComboItem(OleVariant(0).Get());
  EXPECT_EQ(Entries().back().text, kWebControlDisabledText);
  EXPECT_EQ(host_->Input().Actions().size(), clicks);
}

// The native object of a browser tab: its close point and whether it is still there.
class TTabObject final : public TUntypedDispatch<Implements<ComObject, IDispatch, IpwTabPresence, IpwTabContext>> {
 public:
  bool givePoint = true;
  // The tab is reported gone from read number goneAfter on: with 1 the first look already finds it
  // gone, with 3 the first two still see it.
  int presentReads = 0, goneAfter = 1;  // -1: stays
  DISPID MemberId(WideStringView name) override { return name == u"GetCloseHitPoint" ? 1 : DISPID_UNKNOWN; }
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 std::uint32_t*) override {
    // GetCloseHitPoint is the one member here, and its four arguments are indexed directly below,
    // so another id or count is turned away first.
    if (id != 1 || params->cArgs != 4) return DISP_E_BADPARAMCOUNT;
    VariantInit(result);
    result->vt = VT_BOOL;
    result->boolVal = givePoint ? VARIANT_TRUE : VARIANT_FALSE;
    if (givePoint) {  // call order: Activate, X, Y, Window
      *static_cast<std::int32_t*>(params->rgvarg[2].byref) = 140;
      *static_cast<std::int32_t*>(params->rgvarg[1].byref) = 12;
      *static_cast<std::int32_t*>(params->rgvarg[0].byref) = 0x7002;
    }
    return S_OK;
  }
  HRESULT IsPresent(VARIANT_BOOL* present) override {
    // Counted before the comparison, so the first look is number 1.
    ++presentReads;
    *present = goneAfter < 0 || presentReads < goneAfter ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT GetTabObject(IDispatch** tab) override {
    *tab = static_cast<IDispatch*>(this);
    // The caller receives its own reference and releases it later; without this call that release
    // would take away a reference held by someone else.
    AddRef();
    return S_OK;
  }
  // This and the following members exist to complete the interface. They refuse, so a control that
  // came to depend on one would get a failure and not an invented value.
  HRESULT GetElementValue(VARIANT*) override { return E_NOTIMPL; }
  HRESULT MakeObjectContext(BSTR, const VARIANT&, IUnknown**) override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT GetObjectContext(IUnknown**) override { return E_NOTIMPL; }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Reserved9() override { return E_NOTIMPL; }
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT Reserved11() override { return E_NOTIMPL; }
  HRESULT Reserved12() override { return E_NOTIMPL; }
  HRESULT Reserved13() override { return E_NOTIMPL; }
  HRESULT Reserved14() override { return E_NOTIMPL; }
  HRESULT GetControlInfo(IDispatch**) override { return E_NOTIMPL; }
};

TEST_F(WebControls, TabButtonCloseClicksTheCloseButtonAndWaitsForTheTab) {
  pw::test::SteppingClock clock;
  ScopedClock scoped(clock);
  // The wait for the tab goes on only while a run is active. Without this state Close looks once,
  // as the next test shows.
  host::ScopedRunState running(host_->RunState(), keys::kRunStateRunning);
  const GUID contextKey = MakeGuid("{0B5C3F7E-8E4B-4C56-9D0F-3A8C2C1E7B11}");
  auto tab = MakeObject<TTabObject>();
  // Stored under the key that the button is built with, which is how Close finds the tab. The cast
  // chooses one of the object's several interface bases.
  node_->SetContextObject(contextKey, static_cast<IpwTabContext*>(tab.Get()));
  const WideString name = FullName();
  struct Case {
    bool middle;
    int goneAfter;
    bool closed;
    std::uint64_t minWait, maxWait;
  };
  // Each look is preceded by a sleep of 20 ms, so the third look comes at 3 x 20 = 60 ms. For a
  // tab that stays, one more step past the limit is allowed, hence 1020.
  const Case cases[] = {
      {false, 1, true, 20, 20},        // gone at the first look
      {true, 3, true, 60, 60},         // the middle button; gone at the third look
      {false, -1, false, 1000, 1020},  // stays: the wait ends after 1000 ms, and says so
  };
  for (const auto& c : cases) {
    // Reset because goneAfter counts the looks from the start of each Close.
    tab->presentReads = 0;
    tab->goneAfter = c.goneAfter;
    // The choice between the left and the middle button is fixed at construction, so each case
    // needs a button of its own.
    auto button = MakeObject<TpwWebTabButtonControl>(host_->Manager(), contextKey, c.middle);
    ASSERT_EQ(button->AttachNode(static_cast<IpwSysNodeEx*>(node_.Get())), S_OK);
    const std::uint64_t slept = clock.Slept();
    // S_OK also when the tab stays open: that outcome is told by the log entry and not by the
    // return code.
    EXPECT_EQ(button->Close(), S_OK);
    EXPECT_GE(clock.Slept() - slept, c.minWait);
    EXPECT_LE(clock.Slept() - slept, c.maxWait);
    EXPECT_EQ(host_->Input().Actions().back(),
              (host::InputAction{0x7002, c.middle ? 0x2028002 : 0x2028001, 140, 12, 0}));
    const auto entry = Entries().back();
    EXPECT_EQ(entry.text, c.closed ? u"The tab page was closed." : u"The tab page was not closed.");
    EXPECT_EQ(entry.kind, c.closed ? host::LogEntry::Event : host::LogEntry::Error);
    EXPECT_EQ(entry.additionalText, name);
  }

  // Without a close point: the error, and no click.
  const auto clicks = host_->Input().Actions().size();
  tab->givePoint = false;
  auto button = MakeObject<TpwWebTabButtonControl>(host_->Manager(), contextKey, false);
  ASSERT_EQ(button->AttachNode(static_cast<IpwSysNodeEx*>(node_.Get())), S_OK);
  EXPECT_EQ(button->Close(), S_OK);
  EXPECT_EQ(Entries().back().text, u"The tab page cannot be closed.");
  EXPECT_EQ(Entries().back().additionalText, u"The tab page is inactive or has no Close button.\r\n\r\n" + name);
  // A node without the tab's context, and a detached button: nothing at all.
  const auto entries = Entries().size();
  // Its key has no object on this node, so there is no tab to close. Close returns S_OK and adds
  // neither an entry nor a click.
  auto other =
      MakeObject<TpwWebTabButtonControl>(host_->Manager(), MakeGuid("{6A1D1B52-3D5B-4B39-9A0E-5C2F4B8E9D01}"), false);
  ASSERT_EQ(other->AttachNode(static_cast<IpwSysNodeEx*>(node_.Get())), S_OK);
  EXPECT_EQ(other->Close(), S_OK);
  EXPECT_EQ(MakeObject<TpwWebTabButtonControl>(host_->Manager(), contextKey, false)->Close(), S_OK);
  EXPECT_EQ(Entries().size(), entries);
  EXPECT_EQ(host_->Input().Actions().size(), clicks);
}

TEST_F(WebControls, TabButtonCloseStopsWaitingWhenTheRunStops) {
  pw::test::SteppingClock clock;
  ScopedClock scoped(clock);
  const GUID contextKey = MakeGuid("{0B5C3F7E-8E4B-4C56-9D0F-3A8C2C1E7B11}");
  auto tab = MakeObject<TTabObject>();
  // The tab stays for good, so only the missing run can end the wait after one look.
  tab->goneAfter = -1;
  node_->SetContextObject(contextKey, static_cast<IpwTabContext*>(tab.Get()));
  auto button = MakeObject<TpwWebTabButtonControl>(host_->Manager(), contextKey, false);
  ASSERT_EQ(button->AttachNode(static_cast<IpwSysNodeEx*>(node_.Get())), S_OK);
  EXPECT_EQ(button->Close(), S_OK);  // no run: one look
  EXPECT_EQ(tab->presentReads, 1);
  EXPECT_EQ(Entries().back().text, u"The tab page was not closed.");
}

TEST_F(WebControls, PostKeysHoversTheParentThenTypes) {
  std::vector<WideString> calls;
  auto parent = node_->Parent();  // the node's own "Parent"
  ASSERT_TRUE(parent);
  parent->SetMember(u"HoverMouse", [&](std::vector<OleVariant>& args) {
    // Records name and arguments in one shared list, so the comparison below also checks the order
    // of the two members. at() throws if an argument is missing.
    calls.push_back(u"HoverMouse " + ToText(args.at(0)) + u"," + ToText(args.at(1)));
    return OleVariant();
  });
  node_->SetMember(u"Keys", [&](std::vector<OleVariant>& args) {
    calls.push_back(u"Keys " + ToText(args.at(0)));
    return OleVariant();
  });
  auto edit = MakeObject<TpwWebIE8EditControl>();
  BString keys(u"abc[Enter]");
  EXPECT_EQ(edit->PostKeys(keys.Get()), S_OK);  // detached: ignored
  EXPECT_TRUE(calls.empty());
  ASSERT_EQ(edit->AttachNode(static_cast<IpwSysNodeEx*>(node_.Get())), S_OK);
  EXPECT_EQ(edit->PostKeys(keys.Get()), S_OK);
  // The parent is hovered at (0, 0) before the keys go to the node itself, and the key text
  // arrives unchanged, with "[Enter]" not yet interpreted.
  EXPECT_EQ(calls, (std::vector<WideString>{u"HoverMouse 0,0", u"Keys abc[Enter]"}));
  // Replaces the recording member by one that fails, to show that its error code becomes the
  // result of PostKeys.
  node_->SetMember(u"Keys", [](std::vector<OleVariant>&) -> OleVariant { throw EOleSysError(u"no keys", E_FAIL); });
  EXPECT_EQ(edit->PostKeys(keys.Get()), E_FAIL);
}

}  // namespace
}  // namespace pw::web
