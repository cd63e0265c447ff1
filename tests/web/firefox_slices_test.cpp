// The Firefox control slices over a described element (a scripted item table answering the
// browser-side DISPIDs), described windows of one browser process and the host's recording mouse:
// list box bounds, the combo box's drop-down click (and its search), XUL menu and tree actions.
#include "host/common/com_support.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "core/automation/dispatch_helpers.h"
#include "core/host/module_proxy.h"
#include "host/browsers/input_actions.h"
#include "host/test_host.h"
#include "openapps/extensions/node_utils.h"
#include "platform/automation/bstr.h"
#include "platform/com/comobject.h"
#include "platform/kernel/processes.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "tests/support/stepping_clock.h"
#include "tests/support/module_library.h"
#include "web/controls/control_values.h"
#include "web/firefox/firefox_slices.h"
#include "web/navigation/web_helpers.h"
#include "tests/support/stub_node_objects.h"
#include "platform/automation/untyped_dispatch.h"
#include "tests/support/build_paths.h"

namespace pw::web {
namespace {

// Checks what the Firefox slices ask of the browser, what they do with the mouse and what they
// log. TFFElement plays the native element: it answers calls from its public fields and records
// them. The FirefoxSlices fixture places it in an element context, describes the browser's windows
// and supplies a node whose Click opens the drop-down. A test sets the fields, creates a slice
// with Make, calls a script member and compares the recorded calls, mouse actions and log entries.
// Log and mouse records accumulate, so loops over cases move the start marks logFrom_ and
// mouseFrom_ first.
constexpr std::int32_t kProcessId = 4711;
// The same handles appear in the process description, the window model and the element's answers,
// and they have to agree for a click to land.
constexpr std::int32_t kControlWindow = 0x1100, kDropDown = 0x1200, kMenuWindow = 0x1300, kTreeWindow = 0x1400;

// What the element's native object answers: the items (each a 80 x 20 row of the screen at
// (150, 100 + 20 i)), the menu item and the tree item of the next call; every browser-side call is
// recorded with its arguments as text.
class TFFElement final : public TUntypedDispatch<Implements<ComObject, IDispatch>> {
 public:
  // An item's position is its zero-based number on the browser side, so "gamma" is item 2.
  std::vector<WideString> items = {u"alpha", u"beta", u"gamma", u"delta"};
  // Zero-based numbers of the items that LineDisabled reports as disabled.
  std::vector<std::int32_t> disabled;
  // With giveBounds false the bounds call succeeds as a COM call but answers False.
  bool enabled = true, giveBounds = true;
  HRESULT failWith = S_OK;  // a COM error of the browser-side calls
  // 0x0A900001 and 0x0A900002: found, window, point, flags.
  bool found = true, itemDisabled = false, canExpand = true, expanded = false, columnVisible = true;
  // The point is in screen coordinates. For a tree, x = -1 means that the browser carried out the
  // action itself and no click is needed.
  std::int32_t window = 0, x = -1, y = -1;
  // One line per browser-side call, such as "bounds 2" or "tree Inbox Name 0". Property reads are
  // not recorded.
  std::vector<WideString> calls;

  DISPID MemberId(WideStringView name) override {
    // The transparent comparator allows a lookup by view without building a string.
    static const std::map<WideString, DISPID, std::less<>> kNames = {
        {u"LineCount", 1}, {u"LineText", 2}, {u"Enabled", 3}, {u"LineDisabled", 4}};
    auto at = kNames.find(name);
    return at == kNames.end() ? DISPID_UNKNOWN : at->second;
  }
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS* p, VARIANT* result, EXCEPINFO*,
                 std::uint32_t*) override {
    OleVariant value;
    // Arguments are stored last first, so declared argument i is at cArgs - 1 - i. With five
    // arguments, arg(0) is rgvarg[4]. References are followed to the value.
    auto arg = [&](std::uint32_t i) -> const VARIANT& { return VariantDeref(p->rgvarg[p->cArgs - 1 - i]); };
    // Writes through the caller's reference, so the argument must be a 32-bit integer passed by
    // reference. setBool likewise needs a VARIANT_BOOL.
    auto setInt = [&](std::uint32_t i, std::int32_t v) {
      *static_cast<std::int32_t*>(p->rgvarg[p->cArgs - 1 - i].byref) = v;
    };
    auto setBool = [&](std::uint32_t i, bool v) {
      *static_cast<VARIANT_BOOL*>(p->rgvarg[p->cArgs - 1 - i].byref) = v ? VARIANT_TRUE : VARIANT_FALSE;
    };
    // Converts to a string, so item number 3 and the text "Inbox" can be recorded in the same way.
    auto text = [](const VARIANT& v) {
      OleVariant t;
      VariantChangeType(t.Ptr(), &v, 0, VT_BSTR);
      return WideString(BstrView(t.Get().bstrVal));
    };
    switch (id) {
      case 1: value = OleVariant(static_cast<std::int32_t>(items.size())); break;
      case 2: value = OleVariant(items.at(static_cast<std::size_t>(arg(0).lVal))); break;
      case 3: value = OleVariant(enabled); break;
      case 4: value = OleVariant(std::find(disabled.begin(), disabled.end(), arg(0).lVal) != disabled.end()); break;
      case kFFItemBoundsDispId: {
        // The item, then references for left, top, width and height.
        if (p->cArgs != 5) return DISP_E_BADPARAMCOUNT;
        // Recorded before the failure check, here and in the other two calls, so a call that fails
        // is still visible to the test.
        calls.push_back(u"bounds " + text(arg(0)));
        if (Failed(failWith)) return failWith;
        const std::int32_t i = arg(0).lVal;
        // Item 2 gets the top 100 + 20 * 2 = 140. The numbers are written even if the answer is
        // False, so a caller has to check the answer first.
        setInt(1, 150), setInt(2, 100 + 20 * i), setInt(3, 80), setInt(4, 20);
        value = OleVariant(giveBounds && i >= 0 && i < static_cast<std::int32_t>(items.size()));
        break;
      }
      case kFFMenuItemDispId: {
        // The path must be a string. An empty path is accepted and is what a point click on the
        // menu sends.
        if (p->cArgs != 5 || arg(0).vt != VT_BSTR) return DISP_E_BADPARAMCOUNT;
        calls.push_back(u"menu " + text(arg(0)));
        if (Failed(failWith)) return failWith;
        setInt(1, window), setInt(2, x), setInt(3, y), setBool(4, itemDisabled);
        value = OleVariant(found);
        break;
      }
      case kFFTreeItemDispId: {
        // In a ten-argument call rgvarg[3] is declared argument 6, which must be a reference to a
        // variant. It is checked but left unwritten.
        if (p->cArgs != 10 || p->rgvarg[3].vt != (VT_BYREF | VT_VARIANT)) return DISP_E_BADPARAMCOUNT;
        calls.push_back(u"tree " + text(arg(0)) + u" " + text(arg(1)) + u" " + text(arg(2)));
        if (Failed(failWith)) return failWith;
        // The order differs from the menu call: here the point comes before the window.
        setInt(3, x), setInt(4, y), setInt(5, window);
        setBool(7, canExpand), setBool(8, expanded), setBool(9, columnVisible);
        value = OleVariant(found);
        break;
      }
      default: return DISP_E_MEMBERNOTFOUND;
    }
    if (result) *result = value.Detach();
    return S_OK;
  }
};

using test::TElementContext;

// Builds a host with one Firefox process, its windows and an element node, in the state where the
// drop-down exists but is hidden. Tests vary this state through the element's fields, the window
// model and the click settings at the end of the class.
class FirefoxSlices : public ::testing::Test {
 protected:
  // The stepping clock is installed before the host is created, so pauses in the tested code are
  // counted by it.
  FirefoxSlices() : scopedClock_(clock_) {
    SetHostExeFolderOverride(Utf8ToWide(pw::test::HostDir()));
    host::TestHostOptions options;
    options.interactive = false;
    host_ = std::make_unique<host::TestHost>(options);
    library_ = std::make_unique<test::ScopedModuleLibrary>();
    element_ = MakeObject<TFFElement>();
    context_ = MakeObject<TElementContext>();
    context_->object = ComPtr<IDispatch>(static_cast<IDispatch*>(element_.Get()));
    // The browser's windows, in the order the process lists them: the page window, then the
    // drop-down (a text-less window) and the menu and tree windows.
    DescribeWindows({{kControlWindow, u"MozillaWindowClass"},
                     {kDropDown, u"MozillaWindowClass"},
                     {kMenuWindow, u"MozillaWindowClass"},
                     {kTreeWindow, u"MozillaWindowClass"}});
    auto& windows = host_->Windows();
    // The window rectangle comes first, then the client rectangle. The client area therefore
    // starts (108 - 100, 80 - 50) = (8, 30) inside the window.
    windows.SetWindowRects(kControlWindow, {100, 50, 900, 650}, {108, 80, 892, 642});
    // The page, menu and tree windows share the drop-down's class. Their texts keep them from
    // being taken for it.
    windows.SetWindowText(kControlWindow, u"Page - Browser");
    // 100 pixels high, which is room for five rows of 20.
    windows.SetWindowRects(kDropDown, {150, 100, 230, 200}, {150, 100, 230, 200});
    windows.SetWindowRects(kMenuWindow, {300, 200, 400, 300}, {300, 200, 400, 300});
    windows.SetWindowText(kMenuWindow, u"menu");
    windows.SetWindowRects(kTreeWindow, {0, 0, 500, 500}, {0, 0, 500, 500});
    windows.SetWindowText(kTreeWindow, u"tree");
    // The parent window node carries the control window's handle, and the element node below it is
    // the one the slices attach to.
    auto window = host_->Sys().AddChild(u"Process", {OleVariant(u"firefox")})->AddChild(u"Window");
    window->SetWindowHandle(kControlWindow);
    node_ = window->AddChild(u"Element");
    // Stands for clicking the element on the page. It records the wait timeout in force at that
    // moment, and shows the drop-down once the configured number of clicks is reached.
    node_->SetMember(u"Click", [this](std::vector<OleVariant>&) {
      ++nodeClicks_;
      timeoutsSeen_.push_back(node_->WaitTimeout());
      // Raised after counting, so a test can tell that the click was tried.
      if (clickRaises_) throw EOleSysError(u"The element cannot be clicked", E_FAIL);
      if (nodeClicks_ >= clicksToOpen_) host_->Windows().SetWindowState(kDropDown, true, true);
      return OleVariant();
    });
    // A value other than 0, so that a test can tell the slice's temporary timeout from the
    // restored one.
    node_->SetWaitTimeout(5000);
    host_->Windows().SetWindowState(kDropDown, true, false);  // closed until the element is clicked
  }
  // The process description and the folder override are set through free functions and not held by
  // the fixture, so they are undone here for the next test. The folder override goes last, after
  // the host and the helper modules.
  ~FirefoxSlices() override {
    RemoveProcessDescription(kProcessId);
    library_.reset();
    host_.reset();
    StopHelperModules();
    SetHostExeFolderOverride(u"");
  }
  // Uses the same process id on each call. The search test calls it again to put its own set of
  // windows in place.
  void DescribeWindows(std::vector<WindowDescription> windows) {
    DescribeProcess({static_cast<DWORD>(kProcessId), u"firefox.exe", {u"xul.dll"}, std::move(windows)});
  }
  // Creates a slice on the element context and attaches the node, which the slice needs for
  // clicks, the parent window and the full name in log entries.
  template <class T>
  ComPtr<T> Make() {
    auto control = MakeObject<T>(host_->Manager(), context_.Get());
    EXPECT_EQ(control->AttachNode(static_cast<IpwSysNodeEx*>(node_.Get())), S_OK);
    return control;
  }
  // The log's entries after those already looked at.
  std::vector<host::LogEntry> Entries() const {
    // Returns a copy, so entries written later do not appear in it.
    auto all = host_->Log().Entries();
    return {all.begin() + static_cast<std::ptrdiff_t>(logFrom_), all.end()};
  }
  // The mouse's actions as "window action x y shift" (action: move, click, clickM ...).
  std::vector<std::string> Mouse() const {
    // An action missing from this table makes at() throw, so an unexpected kind of mouse action
    // fails the test.
    static const std::map<DISPID, std::string> kNames = {
        {host::kActionClick, "click"},         {host::kActionClickM, "clickM"},
        {host::kActionClickR, "clickR"},       {host::kActionDblClick, "dblClick"},
        {host::kActionDblClickM, "dblClickM"}, {host::kActionDblClickR, "dblClickR"},
        {host::kActionHoverMouse, "move"}};
    std::vector<std::string> out;
    const auto actions = host_->Input().Actions();
    for (std::size_t i = mouseFrom_; i < actions.size(); ++i) {
      const auto& a = actions[i];
      // The shift state is left out for moves. A click in the drop-down, handle 0x1200, reads
      // "4608 click 40 50 0".
      out.push_back(std::to_string(a.window) + " " + kNames.at(a.action) + " " + std::to_string(a.x) + " " +
                    std::to_string(a.y) + (a.action == host::kActionHoverMouse ? "" : " " + std::to_string(a.shift)));
    }
    return out;
  }
  // The node's full name, which the slices put at the end of the additional text of their log
  // entries.
  WideString FullName() {
    WideString name;
    GetSysNodeFullName(host_->Manager(), static_cast<IpwSysNodeEx*>(node_.Get()), name);
    return name;
  }

  // Must be declared before scopedClock_, which is constructed from it and has to be destroyed
  // first.
  pw::test::SteppingClock clock_;
  ScopedClock scopedClock_;
  std::unique_ptr<host::TestHost> host_;
  std::unique_ptr<test::ScopedModuleLibrary> library_;
  ComPtr<TFFElement> element_;
  ComPtr<TElementContext> context_;
  ComPtr<host::TSysNode> node_;
  // Index of the first log entry and mouse action that Entries and Mouse return. Tests with
  // several cases move them forward between cases.
  std::size_t logFrom_ = 0, mouseFrom_ = 0;  // the mouse's actions before this one are not looked at
  // The drop-down becomes visible when nodeClicks_ reaches clicksToOpen_. A value of 2 simulates a
  // first click without effect.
  int nodeClicks_ = 0, clicksToOpen_ = 1;
  bool clickRaises_ = false;
  std::vector<std::int32_t> timeoutsSeen_;
};

std::string Text(const WideString& s) { return WideToUtf8(s); }

// Gives "left top right bottom", so a failed comparison shows the numbers.
std::string Text(const TRect& r) {
  return std::to_string(r.Left) + " " + std::to_string(r.Top) + " " + std::to_string(r.Right) + " " +
         std::to_string(r.Bottom);
}

// ---- List box -------------------------------------------------------------------------------

TEST_F(FirefoxSlices, ListBoxBoundsAreRelativeToTheWindowAndTheControlsClientArea) {
  auto box = Make<TpwFFListBoxElement>();
  TRect controlRect, windowRect;
  std::int32_t window = 0;
  ASSERT_TRUE(box->GetItemRect(OleVariant(u"gamma").Get(), controlRect, false, windowRect, window));
  EXPECT_EQ(window, kControlWindow);
  // screen (150, 140, 230, 160) less the window's corner (100, 50), then its client offset (8, 30)
  EXPECT_EQ(Text(windowRect), "50 90 130 110");
  EXPECT_EQ(Text(controlRect), "42 60 122 80");
  // The text was resolved to its number by reading the items, and the browser was asked for the
  // bounds by number.
  EXPECT_EQ(element_->calls, std::vector<WideString>{u"bounds 2"});

  // A script's wItemBounds answers the control rectangle; ClickItem clicks the window point.
  ComPtr<IDispatch> bounds;
  ASSERT_EQ(box->get_wItemBounds(OleVariant(1).Get(), bounds.Put()), S_OK);
  ASSERT_TRUE(bounds);
  // Item 1 has the screen top 120. Less the window's 50 and the client offset of 30, this leaves
  // 40.
  EXPECT_EQ(ToInt(DispGetProperty(bounds.Get(), u"Top", OleVariant()), -1), 40);
  ASSERT_EQ(box->ClickItem(OleVariant(u"alpha").Get(), 0), S_OK);
  // Item 0 has its centre at (190, 110) on screen, which is (90, 60) from the window's corner
  // (100, 50).
  EXPECT_EQ(Mouse(), std::vector<std::string>{std::to_string(kControlWindow) + " click 90 60 0"});
}

TEST_F(FirefoxSlices, ListBoxMissingItemWritesTheErrorWithTheCountAndGivesNoBounds) {
  auto box = Make<TpwFFListBoxElement>();
  TRect controlRect, windowRect;
  std::int32_t window = 0;
  EXPECT_FALSE(box->GetItemRect(OleVariant(u"omega").Get(), controlRect, false, windowRect, window));
  EXPECT_TRUE(element_->calls.empty());  // the browser is not asked for an item that is not there
  element_->giveBounds = false;
  // Item 0 exists but has no bounds. The method returns false without logging, so the one entry
  // below belongs to "omega".
  EXPECT_FALSE(box->GetItemRect(OleVariant(0).Get(), controlRect, false, windowRect, window));
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, host::LogEntry::Error);
  EXPECT_EQ(Text(entries[0].text), "The listbox item 'omega' not found.");
  EXPECT_EQ(entries[0].additionalText, u"Total number of items: 4.\r\n\r\n" + FullName());
}

// ---- Combo box ------------------------------------------------------------------------------

TEST_F(FirefoxSlices, ComboClicksTheItemInTheOpenDropDown) {
  auto combo = Make<TpwFFComboElement>();
  ASSERT_EQ(combo->ClickItem(OleVariant(u"gamma").Get()), S_OK);
  EXPECT_EQ(nodeClicks_, 1);                               // the drop-down opened at the first click
  // The timeout is 0 during the click and has its old value again afterwards, as the next check
  // shows.
  EXPECT_EQ(timeoutsSeen_, std::vector<std::int32_t>{0});  // no waiting while it opens
  EXPECT_EQ(node_->WaitTimeout(), 5000);
  // item 2's centre (190, 150) lies in the drop-down at (150, 100): its point (40, 50)
  const std::string dd = std::to_string(kDropDown);
  EXPECT_EQ(Mouse(), (std::vector<std::string>{dd + " move 40 50", dd + " click 40 50 0"}));
  EXPECT_EQ(element_->calls, std::vector<WideString>{u"bounds 2"});
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, host::LogEntry::Event);
  EXPECT_EQ(Text(entries[0].text), "The combo box item 'gamma' was selected.");
}

TEST_F(FirefoxSlices, ComboClicksOnceMoreWhenTheDropDownDidNotOpen) {
  // The first click leaves the drop-down hidden, so the slice has to try a second time, again with
  // the timeout at 0.
  clicksToOpen_ = 2;
  auto combo = Make<TpwFFComboElement>();
  ASSERT_EQ(combo->ClickItem(OleVariant(0).Get()), S_OK);
  EXPECT_EQ(nodeClicks_, 2);
  EXPECT_EQ(timeoutsSeen_, (std::vector<std::int32_t>{0, 0}));
  EXPECT_EQ(node_->WaitTimeout(), 5000);
  // The centre of item 0, (190, 110), less the drop-down's corner (150, 100).
  EXPECT_EQ(Mouse().back(), std::to_string(kDropDown) + " click 40 10 0");
}

TEST_F(FirefoxSlices, ComboPutsTheWaitTimeoutBackWhenTheOpeningClickRaises) {
  clickRaises_ = true;
  auto combo = Make<TpwFFComboElement>();
  // The exception from the node must come out as a failed result, and the timeout must be restored
  // on that path too.
  EXPECT_TRUE(Failed(combo->ClickItem(OleVariant(1).Get())));
  EXPECT_EQ(timeoutsSeen_, std::vector<std::int32_t>{0});
  EXPECT_EQ(node_->WaitTimeout(), 5000);
  EXPECT_TRUE(Mouse().empty());
}

TEST_F(FirefoxSlices, ComboClicksInItsOwnWindowWhenNoDropDownHoldsThePoint) {
  element_->items.push_back(u"far down");  // item 4 at (190, 190): below the drop-down's point test
  // The drop-down's rectangle ends at 200 and would hold (190, 190), so it is the point test that
  // rules the window out.
  host_->Windows().SetPointTest(kDropDown, [](std::int32_t x, std::int32_t y) { return y < 60; });
  auto combo = Make<TpwFFComboElement>();
  // The text "far" is enough to find the item "far down".
  ASSERT_EQ(combo->ClickItem(OleVariant(u"far").Get()), S_OK);
  // (190, 190) less the page window's corner (100, 50)
  EXPECT_EQ(Mouse().back(), std::to_string(kControlWindow) + " click 90 140 0");
}

TEST_F(FirefoxSlices, ComboRefusalsWriteOneErrorAndClickNothing) {
  // One refusal per case. They differ in how far ClickItem gets: a missing or disabled item is
  // refused before the element is clicked, while missing bounds are noticed after the drop-down
  // was opened.
  struct Case {
    const char* name;
    OleVariant item;
    std::vector<std::int32_t> disabled;
    bool giveBounds;
    const char* error;
    const char* details;  // before the node's full name; null: the name alone
  };
  const Case cases[] = {
      {"missing", OleVariant(u"omega"), {}, true, "The combo box item 'omega' not found.", "Total number of items: 4."},
      {"disabled", OleVariant(u"beta"), {1}, true, "The combo box item 'beta' is disabled.", nullptr},
      {"no bounds", OleVariant(3), {}, false, "Cannot perform the ClickItem operation.", nullptr},
  };
  auto combo = Make<TpwFFComboElement>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Moves both marks to the present end, so the checks below see this case alone.
    logFrom_ = host_->Log().Entries().size();
    mouseFrom_ = host_->Input().Actions().size();
    element_->disabled = c.disabled;
    element_->giveBounds = c.giveBounds;
    const int clicksBefore = nodeClicks_;
    // A refusal is not a COM failure. The call returns S_OK and the reason goes to the log.
    ASSERT_EQ(combo->ClickItem(c.item.Get()), S_OK);
    auto entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, host::LogEntry::Error);
    EXPECT_EQ(Text(entries[0].text), c.error);
    EXPECT_EQ(entries[0].additionalText, c.details ? Utf8ToWide(c.details) + u"\r\n\r\n" + FullName() : FullName());
    EXPECT_TRUE(Mouse().empty());
    if (!c.giveBounds) EXPECT_EQ(nodeClicks_, clicksBefore + 1);  // opened, then nothing to click
    else EXPECT_EQ(nodeClicks_, clicksBefore);
  }
}

TEST_F(FirefoxSlices, ComboWhoseWindowIsGoneDoesNothing) {
  // The window no longer exists. Even a missing item then gives no error, so the window is checked
  // before the item is looked up.
  host_->Windows().SetWindowState(kControlWindow, false, false);
  auto combo = Make<TpwFFComboElement>();
  ASSERT_EQ(combo->ClickItem(OleVariant(u"omega").Get()), S_OK);
  EXPECT_TRUE(Entries().empty());
  EXPECT_EQ(nodeClicks_, 0);
}

// The drop-down is the first window of the control window's process that is of the exact class,
// without text, visible (its visible first child instead) and whose point test answers True.
TEST_F(FirefoxSlices, DropDownSearchTakesTheFirstWindowThatPassesEveryTest) {
  constexpr std::int32_t kWrongCase = 0x2001, kWithText = 0x2002, kHidden = 0x2003, kParent = 0x2004, kChild = 0x2005,
                         kPlain = 0x2006;
  // The order matters, because the first window that passes is taken. Each window before kParent
  // fails one test: the control window and kWithText have text, kWrongCase differs in letter case
  // and kHidden is not visible.
  DescribeWindows({{kControlWindow, u"MozillaWindowClass"},
                   {kWrongCase, u"mozillawindowclass"},
                   {kWithText, u"MozillaWindowClass"},
                   {kHidden, u"MozillaWindowClass"},
                   {kParent, u"MozillaWindowClass", {{kChild, u"MozillaWindowClass"}}},
                   {kPlain, u"MozillaWindowClass"}});
  auto& windows = host_->Windows();
  // All get the same rectangle, so position does not decide between them.
  for (std::int32_t w : {kWrongCase, kWithText, kHidden, kParent, kPlain})
    windows.SetWindowRects(w, {0, 0, 100, 100}, {0, 0, 100, 100});
  windows.SetWindowRects(kChild, {10, 10, 50, 50}, {10, 10, 50, 50});
  windows.SetWindowText(kWithText, u"Title");
  windows.SetWindowState(kHidden, true, false);
  auto combo = Make<TpwFFComboElement>();
  struct Case {
    const char* name;
    std::int32_t x, y;
    bool childVisible;
    std::int32_t expected;
  };
  // The point (-1, -1) asks for the centre. A visible child replaces its parent completely: at
  // (70, 70) the child, which ends at 50, fails the point test and the search goes on to kPlain
  // without trying the parent.
  const Case cases[] = {
      {"the centre: the visible child of the first candidate", -1, -1, true, kChild},
      {"a point inside the child", 20, 20, true, kChild},
      {"a point outside the child", 70, 70, true, kPlain},
      {"a hidden child leaves its parent", 70, 70, false, kParent},
      {"a point on no window", 500, 500, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each case, since the previous one may have hidden the child.
    windows.SetWindowState(kChild, true, c.childVisible);
    EXPECT_EQ(FindFFDropDownWindow(*combo, c.x, c.y), c.expected);
  }
  // Every earlier window was a candidate the point test would have taken: only the tests above
  // left them out.
  windows.SetWindowText(kWithText, u"");
  EXPECT_EQ(FindFFDropDownWindow(*combo, -1, -1), kWithText);
}

// ---- XUL menu -------------------------------------------------------------------------------

TEST_F(FirefoxSlices, MenuClicksTheItemOfThePathAndNamesItByItsLastPart) {
  // Screen point (320, 230) less the menu window's corner (300, 200) gives the (20, 30) expected
  // below.
  element_->window = kMenuWindow, element_->x = 320, element_->y = 230;
  auto menu = Make<TpwFFXULMenuElement>();
  BString path(u"File|Open");
  ASSERT_EQ(menu->ClickItem(path.Get()), S_OK);
  EXPECT_EQ(element_->calls, std::vector<WideString>{u"menu File|Open"});
  const std::string w = std::to_string(kMenuWindow);
  EXPECT_EQ(Mouse(), (std::vector<std::string>{w + " move 20 30", w + " click 20 30 0"}));
  // The stepping clock's count shows that the click included a pause.
  EXPECT_GE(clock_.Slept(), 100u);
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, host::LogEntry::Event);
  // The browser receives the whole path "File|Open", while the log names the last part.
  EXPECT_EQ(Text(entries[0].text), "The menu item 'Open' was clicked with the left mouse button.");

  // The parent's point click: an empty path, the point added to the item's.
  mouseFrom_ = host_->Input().Actions().size();
  // The item point (20, 30) plus the offset (5, 6) gives (25, 36).
  ASSERT_EQ(menu->Click(5, 6, 0), S_OK);
  EXPECT_EQ(element_->calls.back(), u"menu ");
  EXPECT_EQ(Mouse().back(), w + " click 25 36 0");
}

TEST_F(FirefoxSlices, MenuRefusals) {
  // The element's answer and the state of the menu window together decide which error is written.
  struct Case {
    const char* name;
    bool found, disabled;
    std::int32_t window;
    bool windowVisible;
    HRESULT failWith;
    const char* error;
    const char* details;
  };
  // If the item is not found, the window decides the message. With no window or a visible one the
  // item is missing, while a hidden window means the popup was not opened. A COM error counts as
  // not found, even though the element's found field is true.
  const Case cases[] = {
      {"disabled", true, true, kMenuWindow, true, S_OK, "The menu item 'Open' is disabled.", nullptr},
      {"no window", false, false, -1, true, S_OK, "The control item 'Open' not found.", nullptr},
      {"open menu without it", false, false, kMenuWindow, true, S_OK, "The control item 'Open' not found.", nullptr},
      {"closed popup", false, false, kMenuWindow, false, S_OK, "Cannot obtain the popup menu.",
       "Possible reason: There was no click that invokes the popup menu."},
      {"COM error", true, false, kMenuWindow, true, DISP_E_EXCEPTION, "The control item 'Open' not found.", nullptr},
  };
  auto menu = Make<TpwFFXULMenuElement>();
  BString path(u"File|Open");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logFrom_ = host_->Log().Entries().size();
    element_->found = c.found, element_->itemDisabled = c.disabled, element_->window = c.window;
    element_->failWith = c.failWith;
    // The window exists in each case, and just its visibility changes.
    host_->Windows().SetWindowState(kMenuWindow, true, c.windowVisible);
    ASSERT_EQ(menu->ClickItem(path.Get()), S_OK);
    auto entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, host::LogEntry::Error);
    EXPECT_EQ(Text(entries[0].text), c.error);
    EXPECT_EQ(entries[0].additionalText, c.details ? Utf8ToWide(c.details) + u"\r\n\r\n" + FullName() : FullName());
    // The mouse mark is not moved in this loop, so this also covers the cases before.
    EXPECT_TRUE(Mouse().empty());
  }
}

TEST_F(FirefoxSlices, DisabledMenuAsksNothing) {
  // The enabled state is read first, so a disabled menu gives one log entry and no browser-side
  // call.
  element_->enabled = false;
  auto menu = Make<TpwFFXULMenuElement>();
  BString path(u"File|Open");
  ASSERT_EQ(menu->ClickItem(path.Get()), S_OK);
  EXPECT_TRUE(element_->calls.empty());
  ASSERT_EQ(Entries().size(), 1u);
  EXPECT_EQ(Entries()[0].text, kWebControlDisabledText);
}

// ---- XUL tree -------------------------------------------------------------------------------

TEST_F(FirefoxSlices, TreeMembersClickByButtonAndAction) {
  // The tree window's corner is (0, 0), so screen and window coordinates are the same here.
  element_->window = kTreeWindow, element_->x = 40, element_->y = 60;
  auto tree = Make<TpwFFXULTreeElement>();
  using Member = HRESULT (TpwFFXULTreeElement::*)(const VARIANT&, const VARIANT&, std::int32_t);
  struct Case {
    // A member pointer lets one loop run the six click members, which share a signature.
    Member member;
    OleVariant item;
    const char* action;  // the mouse action
    // The last number tells the browser-side call what is wanted: 0 for a click, 1 for a double
    // click, and in the next test 2 to expand and 3 to collapse.
    const char* call;    // the browser-side call: item, column, action
    const char* text;
  };
  // An item given as text is quoted in the message, and an item given as a number is not.
  const Case cases[] = {
      {&TpwFFXULTreeElement::ClickItem, OleVariant(u"Inbox"), "click", "tree Inbox Name 0",
       "The tree item 'Inbox' was clicked with the left mouse button."},
      {&TpwFFXULTreeElement::ClickItemR, OleVariant(3), "clickR", "tree 3 Name 0",
       "The tree item 3 was clicked with the right mouse button."},
      {&TpwFFXULTreeElement::ClickItemM, OleVariant(u"Inbox"), "clickM", "tree Inbox Name 0",
       "The tree item 'Inbox' was clicked with the middle mouse button."},
      {&TpwFFXULTreeElement::DblClickItem, OleVariant(u"Inbox"), "dblClick", "tree Inbox Name 1",
       "The tree item 'Inbox' was double-clicked with the left mouse button."},
      {&TpwFFXULTreeElement::DblClickItemR, OleVariant(u"Inbox"), "dblClickR", "tree Inbox Name 1",
       "The tree item 'Inbox' was double-clicked with the right mouse button."},
      {&TpwFFXULTreeElement::DblClickItemM, OleVariant(3), "dblClickM", "tree 3 Name 1",
       "The tree item 3 was double-clicked with the middle mouse button."},
  };
  const std::string w = std::to_string(kTreeWindow);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    logFrom_ = host_->Log().Entries().size();
    mouseFrom_ = host_->Input().Actions().size();
    element_->calls.clear();
    // The shift value 0x2000 must reach the mouse unchanged, where it is printed in decimal as
    // 8192, and must also be described in the log entry.
    ASSERT_EQ((tree.Get()->*c.member)(c.item.Get(), OleVariant(u"Name").Get(), 0x2000), S_OK);
    EXPECT_EQ(element_->calls, std::vector<WideString>{Utf8ToWide(c.call)});
    EXPECT_EQ(Mouse(), (std::vector<std::string>{w + " move 40 60", w + " " + c.action + " 40 60 8192"}));
    auto entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, host::LogEntry::Event);
    EXPECT_EQ(Text(entries[0].text), c.text);
    EXPECT_EQ(entries[0].additionalText,
              u"Click at the point (40, 60) with " + FormatShiftKeys(0x2000) + u" key pressed.\r\n\r\n" + FullName());
  }
}

TEST_F(FirefoxSlices, TreeExpandAndCollapseStates) {
  // Whether the item was found, can expand and is expanded comes from the browser's answer. The
  // slice chooses between success and the different errors from these.
  struct Case {
    const char* name;
    bool expand;
    bool canExpand, expanded, found;
    std::int32_t x;
    const char* text;
    host::LogEntry::Kind kind;
  };
  // In the first two cases x is -1, so the browser has done the work and success is logged without
  // a click. There the expanded flag holds the state before the action, as a collapse that
  // succeeds starts from true. The other cases have a real point, yet they end in an error before
  // any click.
  const Case cases[] = {
      {"expand inside the browser", true, true, false, true, -1, "The tree item 'Inbox' was expanded.",
       host::LogEntry::Event},
      {"collapse inside the browser", false, true, true, true, -1, "The tree item 'Inbox' was collapsed.",
       host::LogEntry::Event},
      {"already expanded", true, true, true, true, 40, "The tree item 'Inbox' is already expanded.",
       host::LogEntry::Error},
      {"already collapsed", false, true, false, true, 40, "The tree item 'Inbox' is already collapsed.",
       host::LogEntry::Error},
      {"a leaf", true, false, false, true, 40, "The tree item 'Inbox' cannot be expanded or collapsed.",
       host::LogEntry::Error},
      {"missing", true, true, false, false, 40, "The control item 'Inbox' not found.", host::LogEntry::Error},
  };
  auto tree = Make<TpwFFXULTreeElement>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logFrom_ = host_->Log().Entries().size();
    element_->calls.clear();
    element_->canExpand = c.canExpand, element_->expanded = c.expanded, element_->found = c.found;
    element_->window = kTreeWindow, element_->x = c.x, element_->y = c.x;
    const OleVariant item(u"Inbox");
    ASSERT_EQ(c.expand ? tree->ExpandItem(item.Get()) : tree->CollapseItem(item.Get()), S_OK);
    // The column argument carries the word "Expand" or "Collapse", since no column is involved.
    EXPECT_EQ(element_->calls, std::vector<WideString>{c.expand ? u"tree Inbox Expand 2" : u"tree Inbox Collapse 3"});
    auto entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, c.kind);
    EXPECT_EQ(Text(entries[0].text), c.text);
    EXPECT_TRUE(Mouse().empty());
  }
}

TEST_F(FirefoxSlices, TreeColumnOffScreenAndCOMErrors) {
  element_->window = kTreeWindow, element_->x = 40, element_->y = 60;
  auto tree = Make<TpwFFXULTreeElement>();
  // The item is found and has a valid point, but the hidden column alone must prevent the click.
  element_->columnVisible = false;
  ASSERT_EQ(tree->ClickItem(OleVariant(2).Get(), OleVariant(u"Size").Get(), 0), S_OK);
  element_->columnVisible = true;
  // The element still answers with a found item and a visible column, so the second error can come
  // from nothing but the failed call.
  element_->failWith = E_FAIL;
  ASSERT_EQ(tree->ClickItem(OleVariant(2).Get(), OleVariant(u"Size").Get(), 0), S_OK);
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(Text(entries[0].text), "The column 'Size' is not visible on screen.");
  EXPECT_EQ(Text(entries[1].text), "The control item 2 not found.");
  EXPECT_TRUE(Mouse().empty());
}

// ---- Creation -------------------------------------------------------------------------------

TEST_F(FirefoxSlices, CreationFunctionsGiveScriptObjectsWithTheirMembers) {
  // Pairs a creation function with the interface its object must support and a member that scripts
  // call by name.
  struct Case {
    ComPtr<IDispatch> (*create)(IcvBaseManager*, IpwObjectContext2*);
    IID iid;
    const char16_t* member;
  };
  const Case cases[] = {
      {&CreateFFListBoxElement, IpwWebListBoxControl::iid, u"wItemBounds"},
      {&CreateFFComboElement, IpwComboBoxActions::iid, u"ClickItem"},
      {&CreateFFXULMenuElement, IpwWebContainer::iid, u"ClickItem"},
      {&CreateFFXULTreeElement, IpwWebTreeControl::iid, u"ExpandItem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Text(c.member));
    auto slice = c.create(host_->Manager(), context_.Get());
    ASSERT_TRUE(slice);
    // Whatever the control type, the object must also be a node slice.
    EXPECT_TRUE(QueryAs<IpwNodeSlice>(slice.Get()));
    ComPtr<IUnknown> own;
    // The requested interface is kept in an IUnknown pointer because its type varies by case. It
    // is not called here, just released.
    EXPECT_EQ(slice->QueryInterface(c.iid, reinterpret_cast<void**>(own.Put())), S_OK);
    const char16_t* names[] = {c.member};
    DISPID id = 0;
    // Late binding by name must work as well as the interface query, because scripts reach the
    // member this way.
    EXPECT_EQ(slice->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
  }
}

}  // namespace
}  // namespace pw::web
