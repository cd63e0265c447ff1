// The editor control in a window: sources attached and detached, the view (top line, left
// column, bottom line, the widest visible line), the wheel, the setters' reactions, the
// selection length; its messages; its scroll bars.
#include "editor/control/editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "editor/highlight/factory.h"
#include "openapps/module_resources.h"
#include "platform/com/comobject.h"
#include "platform/rtl/filer.h"
#include "platform/rtl/rtl_stream.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/message_layer.h"

namespace pw::editor {
namespace {

// Runs a TcvEditor inside a plain host window and checks what callers and the window system see of
// it. The fixture makes host and control for each test; Open or OpenText loads text, makes and
// shows the window and drains the message queue, after which a test calls setters or sends raw
// messages and reads back view, selection, source or bar state. Much of the work is synchronous,
// but some is posted, so tests pump where the posted part counts. Message taps and system settings
// outlive a single call and are put back by the test that changed them.
LRESULT HostProcedure(HWND w, unsigned m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

// Shared by the three suites below through aliases. The window does not exist after SetUp: it is
// made when a test opens text or asks for the handle, so properties set before that are already in
// place at creation.
class EditorFixture : public ::testing::Test {
 protected:
  // Runs once for each suite, and three suites use this fixture, so a later call can find the
  // class name taken. The result of RegisterClassW is therefore not checked; a host that cannot be
  // made shows up in SetUp instead.
  static void SetUpTestSuite() {
    WNDCLASSW wc;
    wc.lpfnWndProc = HostProcedure;
    wc.lpszClassName = u"PwTestEditorHost";
    RegisterClassW(wc);
  }
  // The module resources are registered before the control is constructed. ParentWindow has to be
  // set before any handle is asked for, because a control without a parent window throws when its
  // handle is needed.
  void SetUp() override {
    RegisterModuleResources(&ModuleResourceTable());
    host_ = CreateWindowExW(0, u"PwTestEditorHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, 1200, 1000, 0, nullptr);
    ASSERT_NE(host_, 0u);
    editor_ = std::make_unique<TcvEditor>(nullptr);
    editor_->ParentWindow = host_;
  }
  // The control goes first, while its parent window still exists. The pump then drains what both
  // destructions left in the queue, so that no message carries over into the next test, and the
  // resources are withdrawn last.
  void TearDown() override {
    editor_.reset();
    DestroyWindow(host_);
    Pump();
    RegisterModuleResources(nullptr);
  }
  // Lines "line 0" .. "line N-1" in a window of width x height pixels (client area without bars).
  void Open(std::int32_t lines, std::int32_t width = 400, std::int32_t height = 160) {
    std::u16string text;
    for (std::int32_t i = 0; i < lines; ++i) text += (i ? u"\n" : u"") + std::u16string(u"line ") + IntToWide(i);
    OpenText(text, width, height);
  }
  // Loads into whichever source is current and may be called again in the same test to swap the
  // text. The bars are updated explicitly and the queue drained, so assertions start from a
  // settled view. The ASSERT leaves just this helper when it fails; the calling test goes on.
  void OpenText(const std::u16string& text, std::int32_t width = 400, std::int32_t height = 160) {
    editor_->GetStrings().SetText(text);
    editor_->SetBounds(0, 0, width, height);
    ASSERT_NE(editor_->Handle(), 0u);
    ShowWindow(editor_->Handle(), SW_SHOWNOACTIVATE);
    editor_->UpdateScrollBars();
    Pump();
  }
  // Asks the control each time instead of keeping the handle, since a border style change destroys
  // the window and makes another. A test that needs the old handle has to save it before the
  // change.
  HWND Window() { return editor_->Handle(); }
  LRESULT Send(unsigned m, WPARAM wp = 0, LPARAM lp = 0) { return SendMessage(Window(), m, wp, lp); }
  // Dispatches until the queue is empty. Messages that handlers post meanwhile are handled in the
  // same call, which is how the control's deferred updates are brought to completion.
  static void Pump() {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
  // Decimal digits and the minus sign are ASCII, so widening the characters one by one is a
  // correct conversion here.
  static WideString IntToWide(std::int32_t n) {
    const std::string s = std::to_string(n);
    return WideString(s.begin(), s.end());
  }
  // Reads range, page and position together. The position is the bar's own, which stops at nMax -
  // nPage + 1 and can therefore be smaller than the control's top line.
  SCROLLINFO Bar(int bar) {
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    GetScrollInfo(Window(), bar, &si);
    return si;
  }
  // Tells visibility from the window's style bits and not from the scroll range, as a hidden bar
  // may still have a range set.
  bool Shows(int bar) {
    return (GetWindowLongPtrW(Window(), GWL_STYLE) & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)) != 0;
  }

  HWND host_ = 0;
  std::unique_ptr<TcvEditor> editor_;
};

// ---- The control ------------------------------------------------------------------------------

using EditorControlTest = EditorFixture;

// An edit made through GetSource must land in the attached source while the own text stays
// untouched. The own source is kept during the attachment, so passing nullptr brings back its text
// unchanged and clears the other source's link to the control.
TEST_F(EditorControlTest, EditsGoToTheAttachedSourceAndDetachingBringsTheOwnOneBack) {
  OpenText(u"own text");
  TateEditorSource other;
  other.Strings().SetText(u"other\nsource");
  editor_->SetSource(&other);
  EXPECT_EQ(&editor_->GetSource(), &other);
  EXPECT_EQ(other.Editor(), editor_.get());
  EXPECT_EQ(editor_->GetStrings().GetCount(), 2);
  editor_->GetSource().ReplaceLine(0, u"edited");
  EXPECT_EQ(other.Strings().Get(0), u"edited");
  EXPECT_EQ(editor_->OwnSource().Strings().GetText(), u"own text");
  // The count of bar updates serves as evidence that attaching the same source again returns
  // early: a full attach would refresh the bars and raise it.
  const std::int32_t updates = editor_->View().ScrollBarUpdates;
  editor_->SetSource(&other);  // twice: nothing
  EXPECT_EQ(editor_->View().ScrollBarUpdates, updates);
  editor_->SetSource(nullptr);
  EXPECT_EQ(&editor_->GetSource(), &editor_->OwnSource());
  EXPECT_EQ(editor_->GetStrings().GetText(), u"own text");
  EXPECT_EQ(other.Editor(), nullptr);
}

// The source is destroyed while still attached. Its destruction has to clear the control's
// reference, otherwise the next GetStrings would go through a dangling pointer instead of falling
// back to the own source.
TEST_F(EditorControlTest, AFreedSourceDetachesItself) {
  OpenText(u"own");
  auto other = std::make_unique<TateEditorSource>();
  editor_->SetSource(other.get());
  other.reset();
  EXPECT_EQ(editor_->AttachedSource(), nullptr);
  EXPECT_EQ(editor_->GetStrings().GetText(), u"own");
}

// SetSource accepts any component by type but checks the class when called. The check has to come
// before the old source is let go, which is why the earlier attachment must still stand after the
// exception.
TEST_F(EditorControlTest, ASourceOfAForeignClassIsRefused) {
  OpenText(u"own");
  TateEditorSource other;
  editor_->SetSource(&other);
  TComponent foreign(nullptr);
  try {
    editor_->SetSource(&foreign);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"The instance of TateEditorSource expected");
  }
  EXPECT_EQ(editor_->AttachedSource(), &other);
  editor_->SetSource(nullptr);
}

// The largest top line is count - rows + 1, so 100 lines with, say, 10 visible rows would stop at
// 91. Negative values become 0. The bottom line is top + rows without a clamp to the text.
// Scrolling by message has a looser limit: there the top line can reach 99.
TEST_F(EditorControlTest, TopLineClampsSoThatTheLastRowStaysAtTheBottom) {
  Open(100);
  const std::int32_t rows = editor_->View().VisibleRows();
  ASSERT_GT(rows, 1);
  editor_->SetTopLine(1000);
  EXPECT_EQ(editor_->TopLine(), 100 - rows + 1);
  editor_->SetTopLine(-5);
  EXPECT_EQ(editor_->TopLine(), 0);
  EXPECT_EQ(editor_->View().GetBottomLine(), rows);
  editor_->SetTopLine(10);
  EXPECT_EQ(editor_->View().GetBottomLine(), 10 + rows);
}

// Deltas add up until a full notch of 120 is reached. The first 60 is just stored; the second
// completes the notch, scrolls 3 lines (20 to 17) and leaves a remainder of 0. A negative delta
// scrolls down.
TEST_F(EditorControlTest, WheelNotchesScrollByTheSystemsLines) {
  Open(100);
  editor_->SetTopLine(20);
  editor_->View().MouseWheel(60);
  EXPECT_EQ(editor_->TopLine(), 20);
  EXPECT_EQ(editor_->View().WheelDelta(), 60);
  editor_->View().MouseWheel(60);
  EXPECT_EQ(editor_->TopLine(), 17);
  EXPECT_EQ(editor_->View().WheelDelta(), 0);
  // With the system setting at 0 a notch still moves one line, 17 to 18. The setting is put back
  // to 3 below, as other wheel tests count on it.
  SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, 0, nullptr, 0);  // at least 1
  editor_->View().MouseWheel(-120);
  EXPECT_EQ(editor_->TopLine(), 18);
  SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, 3, nullptr, 0);
}

// The result is the longest visible line in columns, but at least 512. The tab case shows that
// columns and not characters are counted: 1 + 510 characters would stay below the minimum, while 4
// + 510 columns give 514.
TEST_F(EditorControlTest, MaxLeftCharMeasuresTheVisibleLinesWithTabsExpanded) {
  struct Case {
    std::u16string text;
    std::int32_t expected;
  } cases[] = {
      {u"short\nlines", 512},
      {std::u16string(600, u'x'), 600},  // also a single line
      {u"a\n" + std::u16string(550, u'x') + u"\nb", 550},
      {u"\t" + std::u16string(510, u'x'), 514},  // the tab expands to 4 columns
      {u"", 512},
  };
  for (const Case& c : cases) {
    OpenText(c.text);
    EXPECT_EQ(editor_->View().GetMaxLeftChar(), c.expected) << c.text.size();
  }
  OpenText(std::u16string(600, u'x'));
  // The left column is clamped to that measured width, 600 here, and not to the width less a page
  // as the scroll bar's right end is.
  editor_->SetLeftChar(700);
  EXPECT_EQ(editor_->LeftChar(), 600);
}

// Each setter is checked for its exact cost: bar updates, repaints and windows made or destroyed.
// Setting a value that is already there must cost nothing, so the order of the checks matters: the
// "again" cases rely on the call just before them.
TEST_F(EditorControlTest, SettersReactAsTheyShould) {
  Open(100);
  // Windows made and destroyed, as the layer delivers their messages.
  std::int32_t created = 0, destroyed = 0;
  // The tap captures the local counters by reference, so it has to be removed before this test
  // returns. It sees windows by their first and last messages, which counts a recreation as one of
  // each.
  SetMessageTap([&](HWND, unsigned m, WPARAM, LPARAM) {
    if (m == WM_NCCREATE) ++created;
    if (m == WM_NCDESTROY) ++destroyed;
  });
  struct Counts {
    std::int32_t bars, repaints, created, destroyed;
  };
  auto now = [&] { return Counts{editor_->View().ScrollBarUpdates, editor_->View().Repaints, created, destroyed}; };
  // Pending messages and the update region are cleared first, so whatever is found afterwards
  // comes from the change alone. There is no pump between the change and the second snapshot: the
  // counted effects must happen inside the setter itself.
  auto check = [&](const char* what, auto change, std::int32_t bars, bool repainted, std::int32_t recreated) {
    Pump();
    ValidateRect(Window(), nullptr);
    const Counts before = now();
    change();
    const Counts after = now();
    RECT update;
    EXPECT_EQ(after.bars - before.bars, bars) << what;
    EXPECT_EQ(after.repaints - before.repaints, repainted ? 1 : 0) << what;
    // A repaint leaves something to paint (a bar shown or hidden may too: the client area changed).
    if (repainted || recreated > 0) {
      EXPECT_TRUE(GetUpdateRect(Window(), &update, false)) << what;
    }
    EXPECT_EQ(after.created - before.created, recreated) << what;
    EXPECT_EQ(after.destroyed - before.destroyed, recreated) << what;
  };
  check(
      "scroll bars", [&] { editor_->SetScrollBars(2); }, 1, false, 0);
  check(
      "scroll bars again", [&] { editor_->SetScrollBars(2); }, 0, false, 0);
  check(
      "options", [&] { editor_->SetOptions(1); }, 1, true, 0);
  check(
      "hide selection", [&] { editor_->SetHideSelection(true); }, 0, true, 0);
  check(
      "hide scroll bars", [&] { editor_->SetHideScrollBars(false); }, 1, false, 0);
  // Saved because Window() will return the new handle once the border style has changed.
  const HWND before = Window();
  check(
      "border style", [&] { editor_->SetBorderStyle(0); }, 1, false, 1);
  check(
      "border style again", [&] { editor_->SetBorderStyle(0); }, 0, false, 0);
  SetMessageTap(nullptr);
  EXPECT_NE(Window(), before);
  EXPECT_FALSE(IsWindow(before));
  EXPECT_EQ(GetWindowLongPtrW(Window(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
  EXPECT_EQ(GetWindowLongPtrW(Window(), GWL_STYLE) & WS_BORDER, 0);
  // The new window shows the same view: its bars and its rows.
  EXPECT_TRUE(IsWindowVisible(Window()));
  EXPECT_EQ(Bar(SB_VERT).nMax, editor_->MaxTopLine());
  EXPECT_EQ(editor_->DisplayRowCount(), 100);
}

// The single border has two forms. With new-style controls it is the extended client edge; without
// them the control carries csFramed and its window gets WS_BORDER instead, never both.
TEST_F(EditorControlTest, TheSingleBorderIsTheClientEdgeOrAFrame) {
  Open(3);
  EXPECT_NE(GetWindowLongPtrW(Window(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
  // Without new-style controls a new control frames itself with a flat border.
  forms::NewStyleControls() = false;
  TcvEditor framed(nullptr);
  forms::NewStyleControls() = true;
  EXPECT_NE(framed.ControlStyle() & forms::csFramed, 0u);
  EXPECT_EQ(editor_->ControlStyle() & forms::csFramed, 0u);
  framed.ParentWindow = host_;
  framed.SetBounds(0, 0, 100, 100);
  ASSERT_NE(framed.Handle(), 0u);
  EXPECT_NE(GetWindowLongPtrW(framed.Handle(), GWL_STYLE) & WS_BORDER, 0);
  EXPECT_EQ(GetWindowLongPtrW(framed.Handle(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
  RECT client;
  GetClientRect(framed.Handle(), client);
  EXPECT_EQ(client.Width(), 98);  // one pixel of frame each side
}

// Enabling always reaches the window, but the repaint depends on mask 4 in Options. Setting that
// option repaints by itself, so the count is taken again before the second change to isolate the
// one repaint expected from it.
TEST_F(EditorControlTest, EnabledChangesReachTheWindowAndRepaintWithOptionBit2) {
  Open(3);
  std::vector<unsigned> seen;
  // Collects messages for the control's window alone. The vector must show no CM_ENABLEDCHANGED,
  // since that notification goes to the control directly.
  SetMessageTap([&](HWND w, unsigned m, WPARAM, LPARAM) {
    if (w == Window()) seen.push_back(m);
  });
  const std::int32_t repaints = editor_->View().Repaints;
  editor_->SetEnabled(false);
  EXPECT_FALSE(IsWindowEnabled(Window()));
  EXPECT_EQ(editor_->View().Repaints, repaints) << "option bit 2 is clear";
  editor_->SetOptions(static_cast<std::uint8_t>(editor_->Options() | 4));
  const std::int32_t withBit = editor_->View().Repaints;
  editor_->SetEnabled(true);
  SetMessageTap(nullptr);
  EXPECT_TRUE(IsWindowEnabled(Window()));
  EXPECT_EQ(editor_->View().Repaints, withBit + 1);
  // The control hears of it as a control message, not through the window.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), forms::CM_ENABLEDCHANGED), 0);
  // A control being designed keeps its window enabled.
  editor_->SetDesigning(true);
  editor_->SetEnabled(false);
  EXPECT_TRUE(IsWindowEnabled(Window()));
  // Design mode is left before enabling again, so the control is back in its normal state when the
  // fixture destroys it.
  editor_->SetDesigning(false);
  editor_->SetEnabled(true);
}

// The flat setting is made before the window exists and is applied when the window is created.
// Turning it off later is followed by a border change, because that forces a new window, which
// then starts without flat bars.
TEST_F(EditorControlTest, FlatScrollBarsFollowTheVisualProperties) {
  editor_->VisualProperties().ScrollBars().SetFlat(true);
  Open(100);
  EXPECT_TRUE(editor_->FlatScrollBarsActive());
  EXPECT_TRUE(FlatScrollBarsInitialized(Window()));
  std::intptr_t mode = 0;
  ASSERT_TRUE(FlatSB_GetScrollProp(Window(), WSB_PROP_VSTYLE, &mode));
  EXPECT_EQ(mode, FSB_FLAT_MODE);
  // The bars are set through the flat calls: the same bars.
  EXPECT_EQ(Bar(SB_VERT).nMax, editor_->MaxTopLine());
  const HWND first = Window();
  editor_->VisualProperties().ScrollBars().SetFlat(false);
  editor_->SetBorderStyle(0);  // the window is made again, now without flat bars
  EXPECT_FALSE(editor_->FlatScrollBarsActive());
  EXPECT_FALSE(FlatScrollBarsInitialized(Window()));
  EXPECT_NE(Window(), first);
}

// This control has an owner but no parent, so asking for its handle normally throws. While the
// owner is in its reading state the owner's window serves as parent instead, and the window made
// then keeps that parent after reading ends.
TEST_F(EditorControlTest, AnOwnerBeingReadLendsItsWindow) {
  forms::TForm owner(nullptr);
  ASSERT_NE(owner.Handle(), 0u);
  auto* owned = new TcvEditor(&owner);  // the owner frees it
  owned->SetBounds(0, 0, 100, 100);
  EXPECT_THROW(owned->Handle(), forms::EInvalidOperation);
  owner.SetReading(true);
  ASSERT_NE(owned->Handle(), 0u);
  owner.SetReading(false);
  EXPECT_EQ(GetParent(owned->Handle()), owner.Handle());
}

// The setter keeps the start of the selection and moves its end. Equal length leaves everything
// alone, and 0 removes the selection altogether instead of leaving an empty one.
TEST_F(EditorControlTest, SelLengthSetsAStreamSelectionFromItsStart) {
  OpenText(u"abcdef\nghi");
  editor_->SetSelection(1, {1, 0, 4, 0});
  EXPECT_EQ(editor_->SelStrings().GetSelLength(), 3);
  editor_->SelStrings().SetSelLength(3);  // the current length: nothing
  EXPECT_EQ(editor_->SelectionRect(), (TRect{1, 0, 4, 0}));
  editor_->SelStrings().SetSelLength(0);  // an empty range: no selection is left
  EXPECT_FALSE(editor_->SelAvail());
  EXPECT_EQ(editor_->SelStrings().GetSelLength(), 0);
  // Without a selection the length counts from the caret, a line break counting 2.
  editor_->SetCaretPos({1, 0});
  editor_->SelStrings().SetSelLength(9);
  EXPECT_EQ(editor_->SelectionRect(), (TRect{1, 0, 2, 1}));
  EXPECT_EQ(editor_->SelStrings().GetSelLength(), 9);
}

// The window class carries the control's class name and is registered when the first window is
// made, so registering the name again returns 0. Later controls reuse the class and are told apart
// by handle, which FindControl maps back to the control.
TEST_F(EditorControlTest, TheWindowIsAUnicodeWindowOfTheControlsClassMadeOnce) {
  Open(3);
  // The class is registered under the control's class name; a second control finds it.
  WNDCLASSW again;
  again.lpszClassName = u"TcvEditor";
  EXPECT_EQ(RegisterClassW(again), 0);
  TcvEditor second(nullptr);
  second.ParentWindow = host_;
  second.SetBounds(0, 0, 100, 100);
  ASSERT_NE(second.Handle(), 0u);
  // Subclassed: its messages reach the control through the controls' procedure.
  EXPECT_EQ(GetWindowLongPtrW(second.Handle(), GWLP_WNDPROC),
            reinterpret_cast<std::intptr_t>(&forms::ControlProcedure));
  EXPECT_EQ(forms::FindControl(second.Handle()), &second);
  EXPECT_EQ(SendMessage(second.Handle(), WM_GETTEXTLENGTH, 0, 0), 9);
  // Without a parent window the handle cannot be made, and the exception names the control so that
  // the caller can find it.
  TcvEditor orphan(nullptr);
  orphan.SetName(u"Orphan");
  try {
    orphan.Handle();
    FAIL() << "no exception";
  } catch (const forms::EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), u"Control 'Orphan' has no parent window");
  }
}

// SetFocus returns the window that had the focus before; 0 proves the control did not have it yet,
// so the first repaint comes from gaining it. Losing the focus costs one more repaint.
TEST_F(EditorControlTest, FocusRepaintsTheView) {
  Open(3);
  const std::int32_t before = editor_->View().Repaints;
  ASSERT_EQ(SetFocus(Window()), 0u);
  EXPECT_EQ(editor_->View().Repaints, before + 1);
  EXPECT_TRUE(editor_->Focused());
  SetFocus(0);
  EXPECT_EQ(editor_->View().Repaints, before + 2);
}

// Both events must fire equally often, so a listener of either one misses no source change. The
// flags are a bit set and are tested by mask, because other bits may accompany 16.
TEST_F(EditorControlTest, SourceChangesFireTheChangeEvents) {
  OpenText(u"abc\ndef");
  std::vector<std::uint16_t> changes;
  int selectionChanges = 0;
  editor_->OnChange = [&](TcvEditor*, std::uint16_t flags) { changes.push_back(flags); };
  editor_->OnSelectionChange = [&](TcvEditor*) { ++selectionChanges; };
  editor_->GetSource().ReplaceLine(1, u"changed");
  ASSERT_FALSE(changes.empty());
  EXPECT_TRUE(changes.back() & 16) << changes.back();  // lines changed
  EXPECT_EQ(selectionChanges, static_cast<int>(changes.size()));
}

// ---- The control as its source's editor, its highlighter, styles and marks -----------------------

TEST_F(EditorControlTest, TheHighlighterStartsAndScansTheCurrentSourcesLines) {
  EXPECT_EQ(editor_->Highlighter(), editor_->OwnHighlighter());
  editor_->Highlighter()->CreateBuiltInParsers(2, TateBuiltInStyleNames{});
  editor_->SetHighlighter(editor_->Highlighter());  // given again after its definitions changed
  OpenText(u"int x; // note\n\treturn 0;");
  auto& strings = editor_->GetStrings();
  EXPECT_EQ(strings.StartState(), editor_->Highlighter()->GetRootState());
  // Styles by character of the tab-expanded line; -1 past the scanned characters or the lines.
  const std::int32_t keyword = editor_->GetCharStyle(0, 0);
  EXPECT_GE(keyword, 0);
  EXPECT_EQ(editor_->GetCharStyle(0, 1), keyword);
  // In "int x; // note" the slashes are at columns 7 and 8, so column 9 lies inside the comment.
  EXPECT_NE(editor_->GetCharStyle(0, 9), keyword) << "the comment";
  EXPECT_EQ(editor_->GetCharStyle(1, 4), keyword) << "return, after the tab's four columns";
  for (auto [line, column] : {std::pair{0, -1}, std::pair{0, 500}, std::pair{2, 0}, std::pair{-1, 0}})
    EXPECT_EQ(editor_->GetCharStyle(line, column), -1) << line << "," << column;

  // Another highlighter: every row is scanned again from its root state.
  std::unique_ptr<TateHighLighter> other(CreateDefaultHighlighter());
  other->CreateBuiltInParsers(1, TateBuiltInStyleNames{});
  editor_->SetHighlighter(other.get());
  EXPECT_EQ(strings.StartState(), other->GetRootState());
  for (std::int32_t y = 0; y < strings.GetCount(); ++y) EXPECT_NE(strings.GetRow(y)->GetState(), nullptr) << y;

  // Switching the source: the new one starts with the current highlighter's root state and is
  // scanned; detaching does the same for the own source.
  TateEditorSource attached;
  attached.Strings().SetText(u"begin end;");
  editor_->SetSource(&attached);
  EXPECT_EQ(attached.Strings().StartState(), other->GetRootState());
  EXPECT_NE(attached.Strings().GetRow(0)->GetState(), nullptr);
  EXPECT_GE(editor_->GetCharStyle(0, 0), 0);
  editor_->SetSource(nullptr);
  // Goes back to the own highlighter before the local one is destroyed at the end of the test,
  // since the control does not take ownership of the one it is given.
  editor_->SetHighlighter(editor_->OwnHighlighter());
  EXPECT_EQ(strings.StartState(), editor_->OwnHighlighter()->GetRootState());
}

// Two controls of different highlighters on one source: the focused one's highlighter styles the
// lines (a gained focus scans them again from its root state).
TEST_F(EditorControlTest, TheFocusedControlsHighlighterStylesASharedSource) {
  editor_->Highlighter()->CreateBuiltInParsers(2, TateBuiltInStyleNames{});
  editor_->SetHighlighter(editor_->Highlighter());
  OpenText(u"own");
  TcvEditor plain(nullptr);
  plain.ParentWindow = host_;
  plain.SetBounds(0, 200, 400, 160);
  ASSERT_NE(plain.Handle(), 0u);
  ShowWindow(plain.Handle(), SW_SHOWNOACTIVATE);
  TateEditorSource shared;
  shared.Strings().SetText(u"int x; // note");
  editor_->SetSource(&shared);
  plain.SetSource(&shared);
  SetFocus(plain.Handle());
  Pump();
  EXPECT_EQ(shared.Editor(), &plain);
  EXPECT_EQ(shared.Strings().StartState(), plain.Highlighter()->GetRootState());
  SetFocus(editor_->Handle());
  Pump();
  EXPECT_EQ(shared.Editor(), editor_.get());
  EXPECT_EQ(shared.Strings().StartState(), editor_->Highlighter()->GetRootState());
  const std::int32_t keyword = editor_->GetCharStyle(0, 0);
  EXPECT_GE(keyword, 0);
  EXPECT_NE(editor_->GetCharStyle(0, 9), keyword) << "the comment";
  // The focus is dropped and the queue drained before the controls let go of the shared source, so
  // no focus handling runs on it during cleanup.
  SetFocus(0);
  Pump();
  plain.SetSource(nullptr);
  editor_->SetSource(nullptr);
}

TEST_F(EditorControlTest, KeptPositionsFollowTheEditsOfTheSource) {
  OpenText(u"abcdef\nghijkl\nmnopqr\nstuvwx");
  auto& source = editor_->GetSource();
  // A persistent selection stays through edits (otherwise a text change hides it).
  editor_->EditorProperties().SetPersistentBlock(true);
  editor_->SetSelection(1, {3, 0, 2, 1});
  editor_->Marks().SetBlockAnchor({4, 2});
  source.SetLineMarker(2, true);  // markers forwarded by the source
  source.SetLineMarkerKind(3, 7);
  // Two characters typed at (1, 0): the ends after them on that line move right.
  editor_->SetCaret({1, 0});
  source.InsertText(u"XY", 0);
  EXPECT_EQ(editor_->SelectionRect(), (TRect{5, 0, 2, 1}));
  // A line broken at (1, 1): what follows on that line goes down with it, later lines move down.
  editor_->SetCaret({1, 1});
  source.NewLine();
  EXPECT_EQ(editor_->SelectionRect(), (TRect{5, 0, 1, 2}));
  EXPECT_EQ(editor_->Marks().BlockAnchor(), (TPoint{-1, -1})) << "a text change unsets the anchor";
  EXPECT_TRUE(editor_->LineMarker(3));
  std::int32_t kind = 0;
  EXPECT_TRUE(editor_->LineMarker(4, &kind));
  EXPECT_EQ(kind, 7);
  EXPECT_FALSE(editor_->LineMarker(2));
  // Lines joined: later lines move up.
  editor_->SetCaret({1, 1});
  source.JoinLines(0);
  EXPECT_TRUE(editor_->LineMarker(2));
  EXPECT_TRUE(editor_->LineMarker(3));
  editor_->SetLineMarker(2, false);
  // A query that finds no marker still writes the kind, resetting the 7 left over from before to
  // 0.
  EXPECT_FALSE(editor_->LineMarker(2, &kind));
  EXPECT_EQ(kind, 0);
}

TEST_F(EditorControlTest, TheAnchorIsKeptUntilTheTextChanges) {
  OpenText(u"abc\ndef");
  editor_->Marks().SetBlockAnchor({1, 1});
  editor_->SetCaretPos({2, 0});  // a caret move keeps it
  EXPECT_EQ(editor_->Marks().BlockAnchor(), (TPoint{1, 1}));
  editor_->GetSource().ReplaceLine(0, u"changed");
  EXPECT_EQ(editor_->Marks().BlockAnchor(), (TPoint{-1, -1}));
}

// The header line of a block stays visible when it is folded. Block 2 to 8 hides 6 lines, so 20
// rows become 14; expanding brings all of them back. The row count changes without any edit to the
// text.
TEST_F(EditorControlTest, CollapsingABlockMakesTheRowsAgain) {
  Open(20);
  auto& strings = editor_->GetStrings();
  TateCollapseBlock* block = strings.AddBlock(2, 8);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(editor_->DisplayRowCount(), 20);
  block->Collapse(false);
  EXPECT_EQ(editor_->DisplayRowCount(), 14) << "lines 3 .. 8 are folded away";
  block->Expand(false);
  EXPECT_EQ(editor_->DisplayRowCount(), 20);
}

// The view follows the caret when the number of lines changes. With top = Y - rows + 1 the caret's
// line is the last full row, so the view scrolls no further than needed.
TEST_F(EditorControlTest, AChangedLineCountBringsTheCaretIntoView) {
  Open(100);
  ASSERT_EQ(editor_->TopLine(), 0);
  editor_->SetCaret({0, 90});
  editor_->GetSource().NewLine();  // one more line
  const std::int32_t rows = editor_->View().VisibleRows();
  EXPECT_EQ(editor_->TopLine(), editor_->GetCaret().Y - rows + 1);
  // A change of a line's text alone leaves the view.
  editor_->SetTopLine(0);
  editor_->GetSource().ReplaceLine(91, u"changed");
  EXPECT_EQ(editor_->TopLine(), 0);
}

// Changing a source makes the control's window on demand, because the display rows depend on it.
// When no parent window is available the failure must not reach the caller: the text is stored and
// the control simply stays without a handle.
TEST_F(EditorControlTest, ASourceChangeMakesTheMissingWindow) {
  TcvEditor later(nullptr);
  later.ParentWindow = host_;
  later.SetBounds(0, 0, 200, 100);
  ASSERT_FALSE(later.HandleAllocated());
  later.GetSource().ReplaceLine(0, u"x");
  later.GetStrings().SetText(u"one\ntwo");
  EXPECT_TRUE(later.HandleAllocated());
  EXPECT_EQ(later.DisplayRowCount(), 2);
  // Without a parent window none can be made, and the change goes on.
  TcvEditor orphan(nullptr);
  orphan.GetStrings().SetText(u"one\ntwo");
  EXPECT_FALSE(orphan.HandleAllocated());
  EXPECT_EQ(orphan.GetStrings().GetCount(), 2);
  // Nor while the parent control has no window yet.
  forms::TPanel panel(nullptr);
  TcvEditor child(nullptr);
  child.SetParent(&panel);
  EXPECT_NO_THROW(child.GetStrings().SetText(u"one\ntwo"));
  EXPECT_FALSE(child.HandleAllocated());
  child.SetParent(nullptr);
}

TEST_F(EditorControlTest, TheCursorsAreInTheScreensTable) {
  for (auto [index, name] : {std::pair{91, "HANDPT"}, std::pair{92, "DRAGMOVE"}, std::pair{93, "DRAGCOPY"}}) {
    const HCURSOR cursor = forms::Screen().Cursors(index);
    ASSERT_NE(cursor, 0u) << name;
    EXPECT_STREQ(CursorName(cursor), name);
  }
}

class NumbersByTen : public Implements<ComObject, IateLineNumberProvider> {
 public:
  std::int32_t GetLineNumber(std::int32_t line) override { return line == 1 ? -1 : line * 10; }
};

TEST_F(EditorControlTest, TheGutterShowsTheProvidersNumbers) {
  OpenText(u"a\nb\nc");
  auto provider = MakeObject<NumbersByTen>();
  editor_->SetLineNumberProvider(provider.Get());
  EXPECT_EQ(provider->RefCount(), 2) << "held while set";
  std::vector<std::string> texts;
  // A first paint is forced so that the painter's buffer DC exists; the recorder can be attached
  // to it only then, and the second paint is the one recorded.
  InvalidateRect(Window(), nullptr, false);
  UpdateWindow(Window());
  ASSERT_NE(TatePainter::BufferDC(), 0u);
  SetDrawingRecorder(TatePainter::BufferDC(), [&](const std::string& line) {
    // Keeps the quoted part of each recorded text command, quotes included, which is why the
    // expected strings below contain quotes. An exact match prevents "1" from being found within
    // "21".
    if (line.rfind("text ", 0) == 0) texts.push_back(line.substr(line.find('"')));
  });
  InvalidateRect(Window(), nullptr, false);
  UpdateWindow(Window());
  // The recorder refers to the local vector and must be gone before the test ends.
  SetDrawingRecorder(TatePainter::BufferDC(), nullptr);
  EXPECT_EQ(editor_->Context().LineNumberProvider, provider.Get());
  const auto has = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
  // Line numbers start from 1: 1 + 0, no number for line 1, 1 + 20.
  EXPECT_TRUE(has("\"1\"")) << ::testing::PrintToString(texts);
  EXPECT_TRUE(has("\"21\""));
  EXPECT_FALSE(has("\"2\""));
  editor_->SetLineNumberProvider(nullptr);
  EXPECT_EQ(provider->RefCount(), 1);
}

// The colour has to reach the drawing context and also survive streaming. The stream is rewound
// before reading, and the second control starts with the default, so the value read can only come
// from the stream.
TEST_F(EditorControlTest, TheTransparentColourIsPublished) {
  EXPECT_EQ(editor_->TransparentColor(), forms::clWindow);
  editor_->SetTransparentColor(0x123456);
  EXPECT_EQ(editor_->Context().TransparentColor, 0x123456u);
  TMemoryStream stream;
  WriteObjectToStream(stream, *editor_, "Editor");
  stream.SetPosition(0);
  TcvEditor read(nullptr);
  ReadObjectFromStream(stream, read);
  EXPECT_EQ(read.TransparentColor(), 0x123456u);
}

// ---- Messages -----------------------------------------------------------------------------------

using EditorMessagesTest = EditorFixture;

// The control answers text queries with its class name, 9 characters long, not with its text. The
// size includes the terminator: 10 holds the whole name, 4 cuts it to "Tcv", 1 leaves room for the
// terminator alone, and with 0 the buffer must not be touched.
TEST_F(EditorMessagesTest, TextQueriesAnswerTheClassName) {
  Open(3);
  char16_t buffer[16] = {u'x'};
  struct Case {
    WPARAM size;
    LRESULT result;
    std::u16string text;
  } cases[] = {{16, 9, u"TcvEditor"}, {10, 9, u"TcvEditor"}, {4, 3, u"Tcv"}, {1, 0, u""}};
  for (const Case& c : cases) {
    EXPECT_EQ(Send(WM_GETTEXT, c.size, reinterpret_cast<LPARAM>(buffer)), c.result);
    EXPECT_EQ(std::u16string(buffer), c.text);
  }
  buffer[0] = u'x';
  EXPECT_EQ(Send(WM_GETTEXT, 0, reinterpret_cast<LPARAM>(buffer)), 0);
  EXPECT_EQ(buffer[0], u'x');
  EXPECT_EQ(Send(WM_GETTEXTLENGTH), 9);
}

TEST_F(EditorMessagesTest, SelectionAndLineMessages) {
  OpenText(u"first line\r\nsecond\r\nthird");
  EXPECT_EQ(Send(0x00BA), 3);      // EM_GETLINECOUNT
  EXPECT_EQ(Send(0x00BB, 1), 12);  // EM_LINEINDEX
  EXPECT_EQ(Send(0x00BB, 2), 20);
  EXPECT_EQ(Send(0x00BB, 3), -1);  // past the text
  EXPECT_EQ(Send(0x00BB, 7), -1);
  EXPECT_EQ(Send(0x00C9, 13), 1);      // EM_LINEFROMCHAR
  EXPECT_EQ(Send(0x00C9, 500), 2);     // past the end: the last line
  EXPECT_EQ(Send(0x00B0), 0);          // EM_GETSEL without a selection
  EXPECT_EQ(Send(0x00B1, 0, -1), 25);  // EM_SETSEL all
  // EM_GETSEL packs the end into the high word and the start into the low word. EM_EXGETSEL fills
  // a structure instead and so is not bound to 16 bits.
  EXPECT_EQ(Send(0x00B0), (25 << 16) | 0);
  EXPECT_EQ(Send(0x00B1, 2, 6), 4);
  EXPECT_EQ(Send(0x00B0), (6 << 16) | 2);
  struct {
    std::int32_t cpMin, cpMax;
  } range{};
  EXPECT_EQ(Send(0x0434, 0, reinterpret_cast<LPARAM>(&range)), 0);  // EM_EXGETSEL
  EXPECT_EQ(range.cpMin, 2);
  EXPECT_EQ(range.cpMax, 6);
}

// Runs the remaining edit messages against one text. The table rows are sent in order and one of
// them sets the selection that is checked after the loop. The undo manager is cleared first so
// that the later undo answers depend on the edit made here.
TEST_F(EditorMessagesTest, TheOtherEditMessages) {
  OpenText(u"first line\r\nsecond\r\nthird");
  auto& source = editor_->GetSource();
  source.UndoManager().Clear();
  struct CharRange {
    std::int32_t cpMin, cpMax;
  };
  CharRange range{13, 16};
  // The clipboard holds text: a paste of plain or Unicode text is possible, of a picture not.
  ASSERT_TRUE(OpenClipboard(host_));
  EmptyClipboardFormats();
  SetClipboardText(u"pasted");
  CloseClipboard();
  editor_->SetCaret({0, 1});
  struct Case {
    const char* what;
    unsigned message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result;
  } cases[] = {
      {"EM_GETMODIFY after loading", 0x00B8, 0, 0, 0},
      {"EM_LINEINDEX of the caret's line", 0x00BB, static_cast<WPARAM>(-1), 0, 12},
      {"EM_EXLINEFROMCHAR", 0x0436, 0, 13, 1},
      {"EM_EXLINEFROMCHAR past the end", 0x0436, 0, 400, 2},
      {"EM_EXSETSEL: the length of the selected text", 0x0437, 0, reinterpret_cast<LPARAM>(&range), 3},
      {"EM_CANPASTE CF_TEXT", 0x0432, 1, 0, 1},
      {"EM_CANPASTE any text", 0x0432, 0, 0, 1},
      {"EM_CANPASTE a bitmap", 0x0432, 2, 0, 0},
      {"EM_GETFIRSTVISIBLELINE", 0x00CE, 0, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Send(c.message, c.wParam, c.lParam), c.result) << c.what;
  EXPECT_EQ(editor_->SelectionRect(), (TRect{1, 1, 4, 1}));
  const std::int32_t repaints = editor_->View().Repaints;
  EXPECT_EQ(Send(0x043F, 1), 0);  // EM_HIDESELECTION
  EXPECT_TRUE(editor_->HideSelection());
  EXPECT_EQ(editor_->View().Repaints, repaints + 1);
  Send(0x00B6, 0, 1);          // scrolled a row down
  EXPECT_EQ(Send(0x00CE), 1);  // EM_GETFIRSTVISIBLELINE
  // EM_CHARFROMPOS: the client point where a text position is drawn.
  const POINT at = editor_->TextToClient({2, 1});
  // The text position travels packed, line in the high word and column in the low word, and the
  // client point comes back packed in the same way. The expected point is computed after the
  // scroll, since it depends on the top line.
  EXPECT_EQ(Send(0x00D7, 0, (1 << 16) | 2), (at.y << 16) | at.x);
  // An edit: modified and undoable, until the undo buffer is emptied.
  source.ReplaceLine(2, u"changed");
  EXPECT_EQ(Send(0x00B8), 1);
  EXPECT_EQ(Send(0x00C6), 1);
  // Emptying the undo buffer forgets the edit without reverting it: nothing can be undone
  // afterwards, yet the changed line stays.
  EXPECT_EQ(Send(0x00CD), 0);  // EM_EMPTYUNDOBUFFER
  EXPECT_EQ(Send(0x00C6), 0);
  EXPECT_EQ(editor_->GetStrings().Get(2), u"changed");
  EmptyClipboardStore();
  EXPECT_EQ(Send(0x0432, 0), 0) << "nothing to paste";
}

// Each line takes 98 characters plus 2 for its break, 80000 in all, so index 70000 exists but does
// not fit in 16 bits. The selection is set in full, 70000 - 10 = 69990, and only the packed answer
// gives up and returns 0.
TEST_F(EditorMessagesTest, GetSelAnswersZeroPastIndex65535) {
  std::u16string text;
  for (int i = 0; i < 800; ++i) text += std::u16string(98, u'a') + u"\n";
  OpenText(text);
  EXPECT_EQ(Send(0x00B1, 10, 70000), 69990);
  EXPECT_EQ(Send(0x00B0), 0);
}

// With nothing to undo both messages return 0 quietly, because an exception must not leave a
// window procedure. After an edit the same message returns 1 and the old text is back.
TEST_F(EditorMessagesTest, UndoOnlyWhenThereIsSomethingToUndo) {
  OpenText(u"abc");
  editor_->GetSource().UndoManager().Clear();
  EXPECT_EQ(Send(0x00C6), 0);  // EM_CANUNDO
  EXPECT_EQ(Send(0x00C7), 0);  // EM_UNDO: no "Cannot undo." out of the window procedure
  EXPECT_EQ(Send(0x0304), 0);  // WM_UNDO
  editor_->GetSource().ReplaceLine(0, u"xyz");
  ASSERT_EQ(Send(0x00C6), 1);
  EXPECT_EQ(Send(0x00C7), 1);
  EXPECT_EQ(editor_->GetStrings().Get(0), u"abc");
}

TEST_F(EditorMessagesTest, LineScrollTakesSignedValues) {
  Open(100);
  EXPECT_EQ(Send(0x00B6, 3, 10), 1);  // EM_LINESCROLL
  EXPECT_EQ(editor_->TopLine(), 10);
  EXPECT_EQ(editor_->LeftChar(), 3);
  Send(0x00B6, static_cast<WPARAM>(static_cast<std::uint32_t>(-5)),
       static_cast<LPARAM>(static_cast<std::uint32_t>(-4)));
  EXPECT_EQ(editor_->TopLine(), 6);
  EXPECT_EQ(editor_->LeftChar(), 0);
  Send(0x00B6, 0, 1000);
  EXPECT_EQ(editor_->TopLine(), 99);
}

// The resize itself leaves the bar's page as it was. The new page size is computed when the
// control's own posted message is dispatched, so code that resizes the window must pump before it
// reads the bars.
TEST_F(EditorMessagesTest, SizeIsDeferredUntilTheControlsOwnMessage) {
  Open(100, 400, 160);
  const SCROLLINFO before = Bar(SB_VERT);
  SetWindowPos(Window(), 0, 0, 0, 400, 480, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(Bar(SB_VERT).nPage, before.nPage);
  Pump();
  EXPECT_GT(Bar(SB_VERT).nPage, before.nPage);
}

TEST_F(EditorMessagesTest, SysCharIsSwallowedAndPasteGoesToTheDefaultProcedure) {
  Open(3);
  EXPECT_EQ(Send(0x0106, 'a'), 0);  // WM_SYSCHAR
  EXPECT_EQ(Send(0x0302), 0);       // WM_PASTE: nothing pasted
  EXPECT_EQ(editor_->GetStrings().GetCount(), 3);
}

// Two nested groups are opened and neither is closed. Cancelling has to bring the depth to 0, not
// merely close the innermost group.
TEST_F(EditorMessagesTest, CancelModeClosesOpenGroups) {
  Open(3);
  auto& undo = editor_->GetSource().UndoManager();
  undo.BeginGroup(u"{00000000-0000-0000-0000-000000000001}");
  undo.BeginGroup(u"{00000000-0000-0000-0000-000000000002}");
  ASSERT_EQ(undo.GroupDepth(), 2);
  Send(0x001F);  // WM_CANCELMODE
  EXPECT_EQ(undo.GroupDepth(), 0);
}

// ---- Scrolling ----------------------------------------------------------------------------------

using EditorScrollTest = EditorFixture;

// The codes are sent in sequence and each starts from the top line the previous one left, so the
// order of the table is part of the test. Scrolling by message can bring the last line, 99, to the
// top.
TEST_F(EditorScrollTest, VerticalCodesMoveTheTopLineWithinTheText) {
  Open(100);
  const std::int32_t page = editor_->View().VisibleRows();
  std::vector<std::int32_t> scrolls;
  editor_->OnScroll = [&](TcvEditor*, bool vertical, std::int32_t code) {
    if (vertical) scrolls.push_back(code);
  };
  struct Case {
    WPARAM code;
    std::int32_t top;
  } cases[] = {
      {SB_LINEUP, 0},  // clamped at the top
      {SB_PAGEUP, 0},
      {SB_LINEDOWN, 1},
      {SB_PAGEDOWN, 1 + page},
      {SB_BOTTOM, 99},
      {SB_LINEDOWN, 99},
      {SB_PAGEDOWN, 99},
      {SB_TOP, 0},
      {static_cast<WPARAM>(SB_THUMBPOSITION | (40 << 16)), 40},
      {static_cast<WPARAM>(SB_THUMBTRACK | (50 << 16)), 50},  // Options bit 3 is set
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Send(WM_VSCROLL, c.code), 1);
    EXPECT_EQ(editor_->TopLine(), c.top) << (c.code & 0xFFFF);
    // The bar's own position stops at its last page.
    EXPECT_EQ(Bar(SB_VERT).nPos, std::min(c.top, 99 - page + 1));
  }
  EXPECT_EQ(scrolls.size(), std::size(cases));
  // The new value clears option bit 3, so dragging the thumb no longer scrolls along and the top
  // line stays at 50 despite the tracked position 10.
  editor_->SetOptions(1);
  Send(WM_VSCROLL, static_cast<WPARAM>(SB_THUMBTRACK | (10 << 16)));
  EXPECT_EQ(editor_->TopLine(), 50);
  // SB_ENDSCROLL: no repaint, no event.
  const std::int32_t repaints = editor_->View().Repaints;
  const std::size_t events = scrolls.size();
  Send(WM_VSCROLL, SB_ENDSCROLL);
  EXPECT_EQ(editor_->View().Repaints, repaints);
  EXPECT_EQ(scrolls.size(), events);
}

// The steps build on each other as in the vertical case. The right end stops at 600 - page, so the
// longest line ends at the window's right edge.
TEST_F(EditorScrollTest, HorizontalCodesMoveTheLeftColumn) {
  OpenText(std::u16string(600, u'x') + u"\nshort");
  const std::int32_t page = editor_->View().VisibleColumns();
  struct Case {
    WPARAM code;
    std::int32_t left;
  } cases[] = {
      {SB_LINELEFT, 0}, {SB_LINERIGHT, 1}, {SB_PAGERIGHT, 1 + page}, {SB_RIGHT, 600 - page}, {SB_LEFT, 0},
  };
  for (const Case& c : cases) {
    Send(WM_HSCROLL, c.code);
    EXPECT_EQ(editor_->LeftChar(), c.left) << c.code;
  }
}

// The delta is the high word of wParam. 40 and 80 stay below a notch; the third message reaches
// 120 and scrolls 3 lines at once, 10 to 7.
TEST_F(EditorScrollTest, ThreeWheelNotchesOfFortyScrollOnce) {
  Open(100);
  editor_->SetTopLine(10);
  for (int i = 0; i < 3; ++i) Send(0x020A, static_cast<WPARAM>(40u << 16));
  EXPECT_EQ(editor_->TopLine(), 7);
}

// A bar shows when its range exceeds its page. The horizontal range is at least 512 columns, so
// that bar shows even for short lines, while the vertical one needs more rows than fit. The client
// width loses 2 pixels of edge on either side plus the bar.
TEST_F(EditorScrollTest, BarsFollowTheTextAndTheWindow) {
  Open(3);
  EXPECT_FALSE(Shows(SB_VERT));  // everything fits: no page
  ASSERT_TRUE(Shows(SB_HORZ));   // 512 columns at least
  EXPECT_EQ(Bar(SB_HORZ).nMax, 512);
  Open(100);
  ASSERT_TRUE(Shows(SB_VERT));
  EXPECT_EQ(Bar(SB_VERT).nMax, 99);
  EXPECT_EQ(static_cast<std::int32_t>(Bar(SB_VERT).nPage), editor_->View().VisibleRows());
  RECT client;
  GetClientRect(Window(), client);
  EXPECT_EQ(client.right, 400 - 4 - kScrollBarSize);  // the client edge and the bar
  editor_->SetHideScrollBars(false);
  OpenText(u"a\nb");
  EXPECT_FALSE(Shows(SB_VERT)) << Bar(SB_VERT).nMax << " " << Bar(SB_VERT).nPage;  // range 0..1 within the page
  OpenText(std::u16string(600, u'x'));
  EXPECT_TRUE(Shows(SB_HORZ));
  EXPECT_EQ(Bar(SB_HORZ).nMax, 600);
  editor_->SetScrollBars(0);
  EXPECT_FALSE(Shows(SB_HORZ));
  EXPECT_FALSE(Shows(SB_VERT));
}

// Wrapped text never reaches beyond the client, so even 600 characters need no horizontal bar. A
// visible margin at column 900 does lie outside, and the range then follows the margin, not the
// text.
TEST_F(EditorScrollTest, WithWordWrapTheHorizontalBarShowsOnlyForAMarginWiderThanTheClient) {
  editor_->VisualProperties().RightMargin().SetWordWrap(true);
  OpenText(std::u16string(600, u'x'));
  EXPECT_FALSE(Shows(SB_HORZ));
  editor_->VisualProperties().RightMargin().SetVisible(true);
  editor_->VisualProperties().RightMargin().SetPosition(900);
  editor_->UpdateScrollBars();
  ASSERT_TRUE(Shows(SB_HORZ));
  EXPECT_EQ(Bar(SB_HORZ).nMax, 900);
}

// The trailing break adds an empty line, making 21 text lines; more than 21 display rows proves
// that lines were wrapped. Range, position and top line all count display rows, so a page down
// from 0 lands on the number of visible rows.
TEST_F(EditorScrollTest, WithWordWrapTheVerticalBarCountsDisplayRows) {
  editor_->VisualProperties().RightMargin().SetWordWrap(true);
  std::u16string text;
  for (int i = 0; i < 20; ++i) text += std::u16string(120, u'a' + i % 26) + u"\n";
  OpenText(text);
  ASSERT_TRUE(Shows(SB_VERT));
  EXPECT_GT(editor_->DisplayRowCount(), 21);
  EXPECT_EQ(Bar(SB_VERT).nMax, editor_->DisplayRowCount() - 1);
  Send(WM_VSCROLL, SB_PAGEDOWN);
  EXPECT_EQ(Bar(SB_VERT).nPos, editor_->TopLine());
  EXPECT_EQ(editor_->TopLine(), editor_->View().VisibleRows());
}

// A bar takes its space from the client area, and the window reports that by WM_SIZE, width in the
// low word and height in the high word. More than one such message may arrive, so the last must
// match the final client area.
TEST_F(EditorScrollTest, ABarThatShowsShrinksTheClientAndSendsWmSize) {
  Open(3);
  editor_->SetScrollBars(0);
  RECT before;
  GetClientRect(Window(), before);
  std::vector<std::pair<std::int32_t, std::int32_t>> sizes;
  SetMessageTap([&](HWND w, unsigned m, WPARAM, LPARAM lp) {
    if (w == Window() && m == WM_SIZE)
      sizes.emplace_back(static_cast<std::int32_t>(lp & 0xFFFF), static_cast<std::int32_t>((lp >> 16) & 0xFFFF));
  });
  editor_->SetScrollBars(1);  // the horizontal bar: 512 columns do not fit
  // Removed right after the change, since the tap writes to a local vector and later messages are
  // not of interest.
  SetMessageTap(nullptr);
  RECT after;
  GetClientRect(Window(), after);
  EXPECT_EQ(after.Height(), before.Height() - kScrollBarSize);
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.back(), (std::pair{after.Width(), after.Height()}));
  Pump();  // the posted update runs
  EXPECT_EQ(static_cast<std::int32_t>(Bar(SB_HORZ).nPage), editor_->View().VisibleColumns());
}

}  // namespace
}  // namespace pw::editor
