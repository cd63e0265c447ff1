// The mouse through the window layer: the three buttons and their double clicks, the wheel to
// the focus, disabled children passing the mouse on, leaving a tracked window, the capture taken
// away; and the controls' mouse methods with CM_MOUSEENTER and CM_MOUSELEAVE.
#include <gtest/gtest.h>

#include <vector>

#include "platform/kernel/clock.h"
#include "platform/ui/forms/controls.h"
#include "platform/ui/message_layer.h"

namespace pw {
namespace {

// Feeds mouse, wheel and key input to the window layer and checks which window gets which message,
// and in what order. The window procedure records into the fixture's got_ through g_mouse, which
// is set for the length of a test. MouseInput takes screen points and queues its messages, so
// expectations are checked after Pump, while a false answer means that no window took the input. A
// manual clock stands in for real time where double clicks matter. The last test runs the same
// input through a form and a control that records its own mouse methods.
struct MouseGot {
  HWND window;
  unsigned message;
  WPARAM wParam;
  bool operator==(const MouseGot&) const = default;
};
std::vector<MouseGot>* g_mouse = nullptr;

// The range covers moves, buttons and the wheel; WM_MOUSELEAVE lies outside it and is named
// separately. WM_SETCURSOR is left out, so the exact lists in the tests need not allow for it.
LRESULT MouseRecording(HWND w, unsigned m, WPARAM wp, LPARAM lp) {
  if (g_mouse && ((m >= WM_MOUSEMOVE && m <= WM_MOUSEWHEEL) || m == WM_MOUSELEAVE || m == WM_CANCELMODE ||
                  m == WM_CAPTURECHANGED || m == WM_VSCROLL || m == WM_HSCROLL))
    g_mouse->push_back({w, m, wp});
  return DefWindowProcW(w, m, wp, lp);
}

class MouseLayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSW wc;
    wc.lpfnWndProc = MouseRecording;
    wc.lpszClassName = u"PwTestMouseLayer";
    wc.style = CS_DBLCLKS;
    RegisterClassW(wc);
  }
  void SetUp() override {
    g_mouse = &got_;
    SetInputSource(nullptr);
    // In screen points a_ covers x 110 to 159 and b_ 200 to 249, both y 110 to 129. So (115, 115)
    // is over a_, (215, 115) over b_, and the gap between them belongs to top_.
    top_ = CreateWindowExW(0, u"PwTestMouseLayer", u"", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, 0, nullptr);
    a_ = CreateWindowExW(0, u"PwTestMouseLayer", u"", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, top_, nullptr);
    b_ = CreateWindowExW(0, u"PwTestMouseLayer", u"", WS_CHILD | WS_VISIBLE, 100, 10, 50, 20, top_, nullptr);
    Pump();
    got_.clear();
  }
  void TearDown() override {
    SetFocus(0);
    ReleaseCapture();
    DestroyWindow(top_);
    Pump();
    SetInputSource(nullptr);
    // Last, since DestroyWindow and Pump above can still call MouseRecording.
    g_mouse = nullptr;
  }
  // No TranslateMessage here: these tests look at no characters.
  static void Pump() {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
  // Keeps the order of arrival within one window but drops the order between windows.
  std::vector<unsigned> Messages(HWND window) const {
    std::vector<unsigned> out;
    for (const MouseGot& g : got_)
      if (g.window == window) out.push_back(g.message);
    return out;
  }
  std::vector<MouseGot> got_;
  HWND top_ = 0, a_ = 0, b_ = 0;
};

TEST_F(MouseLayerTest, EachButtonGoesDownAndUpAndDoubleClicksWithinTimeAndDistance) {
  ManualClock clock(1000);
  ScopedClock scoped(clock);
  struct Case {
    MouseAction down, up;
    unsigned downMessage, upMessage, dblMessage;
    WPARAM held;
  } cases[] = {
      {MouseAction::LeftDown, MouseAction::LeftUp, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, MK_LBUTTON},
      {MouseAction::RightDown, MouseAction::RightUp, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, MK_RBUTTON},
      {MouseAction::MiddleDown, MouseAction::MiddleUp, WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK, MK_MBUTTON},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.downMessage);
    // Puts the first press of each case beyond the double click time of whatever press came
    // before, so it has to be a plain one.
    clock.Advance(kDoubleClickMs + 1);
    got_.clear();
    MouseInput(c.down, {115, 115});
    MouseInput(c.up, {115, 115});
    MouseInput(c.down, {118, 112});  // the second press within 4 pixels
    MouseInput(c.up, {118, 112});
    Pump();
    // The double click message replaces the second press: down, up, double, up, not a down
    // followed by a double.
    EXPECT_EQ(Messages(a_), (std::vector<unsigned>{c.downMessage, c.upMessage, c.dblMessage, c.upMessage}));
    ASSERT_EQ(got_.size(), 4u);
    EXPECT_EQ(got_[0].wParam, c.held);  // the button is held with its own message
    // The release reports the buttons still held after it, and here there are none.
    EXPECT_EQ(got_[1].wParam, 0u);
  }
  // A press of another button between two left presses breaks the double click.
  clock.Advance(kDoubleClickMs + 1);
  got_.clear();
  // Clock and place stay the same throughout, so the right press in between is the one thing that
  // can make the second left press plain.
  MouseInput(MouseAction::LeftDown, {115, 115});
  MouseInput(MouseAction::LeftUp, {115, 115});
  MouseInput(MouseAction::RightDown, {115, 115});
  MouseInput(MouseAction::RightUp, {115, 115});
  MouseInput(MouseAction::LeftDown, {115, 115});
  MouseInput(MouseAction::LeftUp, {115, 115});
  Pump();
  EXPECT_EQ(Messages(a_), (std::vector<unsigned>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP,
                                                 WM_LBUTTONDOWN, WM_LBUTTONUP}));
}

TEST_F(MouseLayerTest, TheWheelGoesToTheFocusWithItsDeltaAndTheKeysHeld) {
  EXPECT_FALSE(MouseWheelInput(120));  // no focus
  SetFocus(b_);
  MouseInput(MouseAction::Move, {115, 115});  // the pointer over a_
  Pump();
  got_.clear();
  KeyInput(VK_CONTROL, true);
  // Two notches of 120 towards the user. Control is released again before Pump, so MK_CONTROL
  // below shows that the keys are noted when the wheel turns, not when the message is dispatched.
  EXPECT_TRUE(MouseWheelInput(-240));
  KeyInput(VK_CONTROL, false);
  Pump();
  ASSERT_EQ(Messages(b_), std::vector<unsigned>{WM_MOUSEWHEEL});
  // The delta is the signed high word: -240 is stored as 0xFF10, so it must be narrowed to 16 bits
  // before comparing. The low word holds the keys.
  EXPECT_EQ(static_cast<std::int16_t>(got_.back().wParam >> 16), -240);
  EXPECT_EQ(got_.back().wParam & 0xFFFF, MK_CONTROL);
  EXPECT_TRUE(Messages(a_).empty());
}

TEST_F(MouseLayerTest, ADisabledChildPassesTheMouseToItsParent) {
  EnableWindow(a_, false);
  MouseInput(MouseAction::LeftDown, {115, 115});
  MouseInput(MouseAction::LeftUp, {115, 115});
  Pump();
  EXPECT_TRUE(Messages(a_).empty());
  EXPECT_EQ(Messages(top_), (std::vector<unsigned>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
  EnableWindow(top_, false);  // a disabled top-level window takes nothing
  // a_ is still disabled too, so the point finds no enabled window and the input is refused.
  EXPECT_FALSE(MouseInput(MouseAction::Move, {115, 115}));
  EnableWindow(top_, true);
}

TEST_F(MouseLayerTest, LeavingATrackedWindowPostsMouseLeaveOnce) {
  TRACKMOUSEEVENT track;
  track.dwFlags = TME_LEAVE;
  track.hwndTrack = a_;
  ASSERT_TRUE(TrackMouseEvent(&track));
  EXPECT_EQ(MouseTrackingWindow(), a_);
  MouseInput(MouseAction::Move, {115, 115});  // still on a_
  MouseInput(MouseAction::Move, {215, 115});  // onto b_
  MouseInput(MouseAction::Move, {115, 115});
  // Leaving a_ a second time posts nothing, because the first leave used up the request. That is
  // why the list for a_ ends with a move.
  MouseInput(MouseAction::Move, {215, 115});  // no longer tracked
  Pump();
  EXPECT_EQ(Messages(a_), (std::vector<unsigned>{WM_MOUSEMOVE, WM_MOUSELEAVE, WM_MOUSEMOVE}));
  EXPECT_EQ(MouseTrackingWindow(), 0u);
  // A cancelled request posts nothing; a bad window is refused.
  ASSERT_TRUE(TrackMouseEvent(&track));
  // The cancel names the same window as the request it withdraws.
  track.dwFlags = TME_LEAVE | TME_CANCEL;
  ASSERT_TRUE(TrackMouseEvent(&track));
  EXPECT_EQ(MouseTrackingWindow(), 0u);
  track.hwndTrack = 0xDEAD;
  EXPECT_FALSE(TrackMouseEvent(&track));
}

TEST_F(MouseLayerTest, ACaptureTakenAwaySendsCaptureChangedAndCancelMode) {
  SetCapture(a_);
  bool given = false;
  // Gives one event and then reports itself drained; without the flag the loop below would be
  // handed the same event on every poll.
  SetInputSource([&](InputEvent& event) {
    if (given) return false;
    given = true;
    event.kind = InputEvent::Kind::CaptureTaken;
    event.taker = b_;
    return true;
  });
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  SetInputSource(nullptr);  // the source refers to this test's locals
  EXPECT_EQ(GetCapture(), b_);
  // a_ first hears that the capture is gone, then is told to cancel what it was doing. It had not
  // released the capture itself.
  EXPECT_EQ(Messages(a_), (std::vector<unsigned>{WM_CAPTURECHANGED, WM_CANCELMODE}));
}

// A suite of its own, so GoogleTest runs the inherited SetUpTestSuite again and the same class
// name is registered a second time; the result is not looked at.
class ScrollBarMouseTest : public MouseLayerTest {};

TEST_F(ScrollBarMouseTest, ArrowsTrackAndThumbScrollWithTheirCodes) {
  // A window of 100 x 200 with a vertical bar: range 0 .. 100, page 10, position 50.
  HWND w = CreateWindowExW(0, u"PwTestMouseLayer", u"", WS_POPUP | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, 400, 100, 100,
                           200, 0, nullptr);
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  si.nMax = 100;
  si.nPage = 10;
  si.nPos = 50;
  SetScrollInfo(w, SB_VERT, &si, false);
  SetScrollInfo(w, SB_HORZ, &si, false);
  SCROLLBARINFO bar;
  ASSERT_TRUE(GetScrollBarInfo(w, OBJID_VSCROLL, &bar));
  // The bar's rectangle is in screen points, but xyThumbTop and xyThumbBottom count from the bar's
  // top edge, so top is added to them below.
  const std::int32_t x = (bar.rcScrollBar.left + bar.rcScrollBar.right) / 2, top = bar.rcScrollBar.top;
  Pump();
  // Returns the wParam of everything w recorded: the scroll code in the low word and, for the
  // thumb codes, the position in the high word. A press that also reached w as a button message
  // would show up as an extra entry.
  auto press = [&](POINT p) {
    got_.clear();
    MouseInput(MouseAction::LeftDown, p);
    MouseInput(MouseAction::LeftUp, p);
    Pump();
    std::vector<WPARAM> codes;
    for (const MouseGot& g : got_)
      if (g.window == w) codes.push_back(g.wParam);
    return codes;
  };
  struct Case {
    const char* name;
    POINT at;
    std::vector<WPARAM> codes;
  } cases[] = {
      {"the top arrow", {x, top + 2}, {SB_LINEUP, SB_ENDSCROLL}},
      {"the bottom arrow", {x, bar.rcScrollBar.bottom - 2}, {SB_LINEDOWN, SB_ENDSCROLL}},
      {"the track above the thumb", {x, top + bar.xyThumbTop - 1}, {SB_PAGEUP, SB_ENDSCROLL}},
      {"the track below the thumb", {x, top + bar.xyThumbBottom + 1}, {SB_PAGEDOWN, SB_ENDSCROLL}},
      {"the thumb without a move",
       {x, top + (bar.xyThumbTop + bar.xyThumbBottom) / 2},
       {SB_THUMBPOSITION | (50u << 16), SB_ENDSCROLL}},
  };
  // Scroll messages merely ask for a change, and this window does not act on them. The position
  // therefore stays 50 through all cases, the measured thumb stays valid, and the last case still
  // reports 50.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(press(c.at), c.codes);
  }
  // The thumb dragged to the end of the track and beyond: the last position, 91 (100 less a page).
  got_.clear();
  const POINT thumb{x, top + (bar.xyThumbTop + bar.xyThumbBottom) / 2};
  MouseInput(MouseAction::LeftDown, thumb);
  // 50 pixels beside the bar and far below it: the drag goes on outside and the position stops at
  // the highest one a page allows, 100 - 10 + 1 = 91.
  MouseInput(MouseAction::Move, {x + 50, thumb.y + 1000});
  MouseInput(MouseAction::LeftUp, {x + 50, thumb.y + 1000});
  Pump();
  // Pressing the thumb sends nothing by itself. The move gives the track code, and the release
  // gives the final position and the end.
  ASSERT_EQ(got_.size(), 3u);
  EXPECT_EQ(got_[0].message, WM_VSCROLL);
  EXPECT_EQ(got_[0].wParam, SB_THUMBTRACK | (91u << 16));
  EXPECT_EQ(got_[1].wParam, SB_THUMBPOSITION | (91u << 16));
  EXPECT_EQ(got_[2].wParam, static_cast<WPARAM>(SB_ENDSCROLL));
  // The horizontal bar's left arrow; the client area takes the press as a button.
  ASSERT_TRUE(GetScrollBarInfo(w, OBJID_HSCROLL, &bar));
  got_.clear();
  MouseInput(MouseAction::LeftDown, {bar.rcScrollBar.left + 2, bar.rcScrollBar.top + 2});
  MouseInput(MouseAction::LeftUp, {bar.rcScrollBar.left + 2, bar.rcScrollBar.top + 2});
  // 10 pixels in from the window's corner at (400, 100), away from both bars. Its release comes
  // after the check, which is why the list ends with the press.
  MouseInput(MouseAction::LeftDown, {410, 110});
  Pump();
  EXPECT_EQ(Messages(w), (std::vector<unsigned>{WM_HSCROLL, WM_HSCROLL, WM_LBUTTONDOWN}));
  EXPECT_EQ(got_[0].wParam, static_cast<WPARAM>(SB_LINELEFT));
  MouseInput(MouseAction::LeftUp, {410, 110});
  // w is a top-level window of this test, so TearDown, which destroys top_, would not take it
  // along.
  DestroyWindow(w);
  Pump();
}

// A control that records its mouse methods and CM_MOUSEENTER / CM_MOUSELEAVE.
class MouseControl : public forms::TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  // Moves, enters and leaves have no button, and the last two no point either. They are recorded
  // with mbLeft and zeros so that whole calls can be compared.
  struct Call {
    char what;  // 'd' down, 'm' move, 'u' up, 'e' enter, 'l' leave
    forms::TMouseButton button;
    forms::TShiftState shift;
    std::int32_t x, y;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  // Passes the call on to the base, which the test needs because it also counts the OnMouseDown
  // event.
  void MouseDown(forms::TMouseButton b, forms::TShiftState s, std::int32_t x, std::int32_t y) override {
    calls.push_back({'d', b, s, x, y});
    TCustomControl::MouseDown(b, s, x, y);
  }
  void MouseMove(forms::TShiftState s, std::int32_t x, std::int32_t y) override {
    calls.push_back({'m', forms::TMouseButton::mbLeft, s, x, y});
  }
  void MouseUp(forms::TMouseButton b, forms::TShiftState s, std::int32_t x, std::int32_t y) override {
    calls.push_back({'u', b, s, x, y});
  }
  // Notes the two control messages and hands every message on to the base, whether noted or not.
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override {
    if (message == forms::CM_MOUSEENTER) calls.push_back({'e', forms::TMouseButton::mbLeft, 0, 0, 0});
    if (message == forms::CM_MOUSELEAVE) calls.push_back({'l', forms::TMouseButton::mbLeft, 0, 0, 0});
    TCustomControl::WndProc(message, wParam, lParam, result);
  }
};

TEST_F(MouseLayerTest, ControlsGetMouseDownMoveUpWithTheShiftSetAndEnterAndLeave) {
  ManualClock clock(1000);
  ScopedClock scoped(clock);
  forms::TForm form(nullptr);
  form.SetBounds(300, 300, 300, 200);
  auto& control = *new MouseControl(&form);
  control.SetParent(&form);
  control.SetBounds(10, 10, 100, 50);
  form.Show();
  Pump();
  int downs = 0;
  control.OnMouseDown = [&](TObject*, forms::TMouseButton, forms::TShiftState, std::int32_t, std::int32_t) { ++downs; };
  POINT origin{0, 0};
  // Turns the control's (0, 0) into a screen point once, after the form is shown. The at helper
  // relies on the form not moving afterwards.
  ClientToScreen(control.Handle(), origin);
  auto at = [&](std::int32_t x, std::int32_t y) { return POINT{origin.x + x, origin.y + y}; };
  using forms::TMouseButton;
  // Each input handled before the next, as a message loop would.
  auto Input = [&](MouseAction action, POINT p) {
    MouseInput(action, p);
    Pump();
  };
  auto Key = [&](int vk, bool down) {
    KeyInput(vk, down);
    Pump();
  };
  Input(MouseAction::Move, at(5, 6));
  Input(MouseAction::Move, at(7, 6));
  Key(VK_SHIFT, true);
  Input(MouseAction::LeftDown, at(7, 6));
  // Shift goes up between press and release, so the press carries ssShift and ssLeft and the
  // release an empty set.
  Key(VK_SHIFT, false);
  Input(MouseAction::LeftUp, at(7, 6));
  // The clock has not moved and the point is 1 pixel away, so this press reports ssDouble along
  // with ssLeft.
  Input(MouseAction::LeftDown, at(8, 6));  // a double click
  Input(MouseAction::LeftUp, at(8, 6));
  Input(MouseAction::RightDown, at(9, 9));
  Input(MouseAction::RightUp, at(9, 9));
  // The control is 100 wide, so x = 200 is over the form: the control gets a leave and no further
  // move.
  Input(MouseAction::Move, at(200, 6));  // off the control
  Pump();
  const std::vector<MouseControl::Call> expected{
      {'e', TMouseButton::mbLeft, 0, 0, 0},  {'m', TMouseButton::mbLeft, 0, 5, 6},
      {'m', TMouseButton::mbLeft, 0, 7, 6},  {'d', TMouseButton::mbLeft, forms::ssShift | forms::ssLeft, 7, 6},
      {'u', TMouseButton::mbLeft, 0, 7, 6},  {'d', TMouseButton::mbLeft, forms::ssLeft | forms::ssDouble, 8, 6},
      {'u', TMouseButton::mbLeft, 0, 8, 6},  {'d', TMouseButton::mbRight, forms::ssRight, 9, 9},
      {'u', TMouseButton::mbRight, 0, 9, 9}, {'l', TMouseButton::mbLeft, 0, 0, 0},
  };
  EXPECT_EQ(control.calls, expected);
  // The plain press, the double click and the right press: a double click counts as a press too.
  EXPECT_EQ(downs, 3);
  EXPECT_FALSE(control.MouseInClient());
}

}  // namespace
}  // namespace pw
