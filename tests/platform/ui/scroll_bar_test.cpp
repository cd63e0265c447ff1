// Scroll bars of a window: range, page and position, showing and hiding with the client area
// and WM_SIZE, the bar's geometry and state, the flat bars' record, drawing; and the system's
// wheel-scroll line count; the focus as the editor control meets it.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "platform/ui/colors.h"
#include "platform/ui/message_layer.h"

namespace pw {
namespace {

// The window procedure is a plain function that cannot see the fixture, so it reaches the running
// test's list through this pointer. While it is null, nothing is logged.
std::vector<LPARAM>* g_sizes = nullptr;

// Keeps the lParam of WM_SIZE, which packs the client width in the low word and the height in the
// high word. The message still goes on to DefWindowProcW, so logging does not change how the
// window behaves.
LRESULT SizeLogging(HWND w, unsigned m, WPARAM wp, LPARAM lp) {
  if (m == WM_SIZE && g_sizes) g_sizes->push_back(lp);
  return DefWindowProcW(w, m, wp, lp);
}

class ScrollBarLayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSW wc;
    wc.lpfnWndProc = SizeLogging;
    wc.lpszClassName = u"PwTestScrollBars";
    wc.hbrBackground = GetStockObject(WHITE_BRUSH);
    RegisterClassW(wc);
  }
  void SetUp() override { g_sizes = &sizes_; }
  void TearDown() override {
    // Cleared before the windows go, so a message sent while they are being destroyed is not
    // logged.
    g_sizes = nullptr;
    for (HWND w : windows_) DestroyWindow(w);
  }
  HWND Make(DWORD style, std::int32_t width, std::int32_t height) {
    HWND w =
        CreateWindowExW(0, u"PwTestScrollBars", u"", WS_POPUP | WS_VISIBLE | style, 10, 20, width, height, 0, nullptr);
    EXPECT_NE(w, 0u);
    windows_.push_back(w);
    // Drops any WM_SIZE logged during creation, so a test counts the ones its own calls cause.
    sizes_.clear();
    return w;
  }
  static RECT Client(HWND w) {
    RECT r;
    GetClientRect(w, r);
    return r;
  }
  // Returns what SetScrollInfo answers: the position after clamping, which may differ from `pos`.
  // SIF_DISABLENOSCROLL is not in the mask, so a page that covers the range hides the bar.
  static std::int32_t Set(HWND w, int bar, std::int32_t min, std::int32_t max, unsigned page, std::int32_t pos) {
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = min;
    si.nMax = max;
    si.nPage = page;
    si.nPos = pos;
    return SetScrollInfo(w, bar, &si, true);
  }
  // Reads the first state entry, the one for the bar as a whole; 0 means it is shown and has room.
  static DWORD State(HWND w, std::int32_t object) {
    SCROLLBARINFO info;
    EXPECT_TRUE(GetScrollBarInfo(w, object, &info));
    return info.rgstate[0];
  }
  static void Pump() {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
  std::vector<HWND> windows_;
  std::vector<LPARAM> sizes_;
};

// The bar shows while max - min is greater than page - 1, with a page of 0 counting like 1. For
// -10..10 the difference is 20: a page of 20 gives 20 > 19 and shows, a page of 21 gives 20 > 20
// and hides. A range of one value hides the bar even with page 0.
TEST_F(ScrollBarLayerTest, ABarShowsWhileItsRangeExceedsItsPage) {
  struct Case {
    std::int32_t min, max;
    unsigned page;
    bool shows;
  } cases[] = {
      {0, 99, 10, true}, {0, 9, 10, false},   {0, 10, 10, true},
      {0, 0, 0, false},  {0, 5, 0, true},     {0, 99, UINT_MAX, false},  // a page of -1 hides it
      {5, 5, 1, false},  {-10, 10, 20, true}, {-10, 10, 21, false},
  };
  HWND w = Make(0, 200, 100);
  for (const Case& c : cases) {
    Set(w, SB_VERT, c.min, c.max, c.page, 0);
    EXPECT_EQ((GetWindowLongPtrW(w, GWL_STYLE) & WS_VSCROLL) != 0, c.shows) << c.min << ".." << c.max << "/" << c.page;
    EXPECT_EQ(State(w, OBJID_VSCROLL), c.shows ? 0u : STATE_SYSTEM_INVISIBLE);
  }
}

TEST_F(ScrollBarLayerTest, PagesAreClampedToTheRangeAndPositionsToTheLastPage) {
  HWND w = Make(0, 200, 100);
  // The last position is max - page + 1, here 99 - 10 + 1 = 90.
  EXPECT_EQ(Set(w, SB_VERT, 0, 99, 10, 500), 90);
  EXPECT_EQ(Set(w, SB_VERT, 0, 99, 10, -3), 0);
  // Without a page the position may go right up to the maximum.
  EXPECT_EQ(Set(w, SB_VERT, 0, 99, 0, 99), 99);
  // The page is cut to the 10 values of the range first, which leaves 9 - 10 + 1 = 0 as the last
  // position, so 5 becomes 0.
  EXPECT_EQ(Set(w, SB_VERT, 0, 9, UINT_MAX, 5), 0);
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(w, SB_VERT, &si));
  EXPECT_EQ(si.nPage, 10u);  // the range + 1
  EXPECT_EQ(si.nMax, 9);
  Set(w, SB_HORZ, 0, 50, 5, 20);
  EXPECT_EQ(GetScrollPos(w, SB_HORZ), 20);
  // SetScrollPos returns the previous position, unlike SetScrollInfo; the new one is clamped to 50
  // - 5 + 1 = 46.
  EXPECT_EQ(SetScrollPos(w, SB_HORZ, 100, true), 20);
  EXPECT_EQ(GetScrollPos(w, SB_HORZ), 46);
  // Bad windows and bars.
  EXPECT_EQ(GetScrollPos(0x7FFFFFF0, SB_VERT), 0);
  EXPECT_FALSE(GetScrollInfo(w, SB_CTL, &si));
  EXPECT_EQ(SetScrollInfo(w, SB_VERT, nullptr, true), 0);
}

TEST_F(ScrollBarLayerTest, ShowingABarShrinksTheClientAreaAndSendsWmSize) {
  HWND w = Make(WS_BORDER, 202, 102);
  EXPECT_EQ(Client(w).Width(), 200);
  Set(w, SB_VERT, 0, 99, 10, 0);
  EXPECT_EQ(Client(w).Width(), 200 - kScrollBarSize);
  EXPECT_EQ(Client(w).Height(), 100);
  Set(w, SB_HORZ, 0, 999, 100, 0);
  EXPECT_EQ(Client(w).Height(), 100 - kScrollBarSize);
  // One WM_SIZE for each bar that appeared. The second still carries the narrowed width, because
  // the vertical bar stays.
  ASSERT_EQ(sizes_.size(), 2u);
  EXPECT_EQ(sizes_[0], static_cast<LPARAM>((100 << 16) | (200 - kScrollBarSize)));
  EXPECT_EQ(sizes_[1], static_cast<LPARAM>(((100 - kScrollBarSize) << 16) | (200 - kScrollBarSize)));
  // Setting the same range again changes nothing; SIF_DISABLENOSCROLL keeps the bar.
  Set(w, SB_VERT, 0, 99, 10, 3);
  SCROLLINFO si;
  // A page of 10 covers 0..5, so without SIF_DISABLENOSCROLL this call would hide the bar and send
  // a third WM_SIZE, as the plain Set below does.
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL;
  si.nMax = 5;
  si.nPage = 10;
  SetScrollInfo(w, SB_VERT, &si, true);
  EXPECT_EQ(sizes_.size(), 2u);
  EXPECT_TRUE(GetWindowLongPtrW(w, GWL_STYLE) & WS_VSCROLL);
  Set(w, SB_VERT, 0, 5, 10, 0);
  EXPECT_EQ(Client(w).Width(), 200);
  EXPECT_EQ(sizes_.size(), 3u);
  // The vertical bar is already gone, so what changes here is the height the horizontal bar took.
  EXPECT_TRUE(ShowScrollBar(w, SB_BOTH, false));
  EXPECT_EQ(Client(w).Height(), 100);
  EXPECT_TRUE(ShowScrollBar(w, SB_VERT, true));  // whatever its range
  EXPECT_EQ(Client(w).Width(), 200 - kScrollBarSize);
  EXPECT_FALSE(ShowScrollBar(w, 7, true));
}

TEST_F(ScrollBarLayerTest, BarInfoGivesTheScreenRectangleTheButtonsAndTheThumb) {
  HWND w = Make(WS_BORDER, 202, 102);
  Set(w, SB_VERT, 0, 99, 50, 0);
  SCROLLBARINFO info;
  ASSERT_TRUE(GetScrollBarInfo(w, OBJID_VSCROLL, &info));
  EXPECT_EQ(info.rgstate[0], 0u);
  // Window at (10, 20), 1-pixel border: the bar lies right of the client area.
  EXPECT_EQ(info.rcScrollBar.left, 10 + 1 + 200 - kScrollBarSize);
  EXPECT_EQ(info.rcScrollBar.top, 21);
  EXPECT_EQ(info.rcScrollBar.right, 10 + 1 + 200);
  EXPECT_EQ(info.rcScrollBar.bottom, 121);
  EXPECT_EQ(info.dxyLineButton, kScrollBarSize);
  // Track 100 - 34 = 66; the thumb covers half of it and starts after the first button.
  EXPECT_EQ(info.xyThumbTop, kScrollBarSize);
  // The thumb's ends are measured from the top of the bar, not of the screen. Its length is 66 *
  // 50 / 100 = 33.
  EXPECT_EQ(info.xyThumbBottom - info.xyThumbTop, 33);
  // 50 is the last position (99 - 50 + 1), so the thumb must touch the second button.
  Set(w, SB_VERT, 0, 99, 50, 50);
  ASSERT_TRUE(GetScrollBarInfo(w, OBJID_VSCROLL, &info));
  EXPECT_EQ(info.xyThumbBottom, 100 - kScrollBarSize);
  EXPECT_EQ(State(w, OBJID_HSCROLL), STATE_SYSTEM_INVISIBLE);
  ShowWindow(w, SW_HIDE);
  // The hidden window's bar keeps its style, so it reports offscreen rather than invisible.
  EXPECT_EQ(State(w, OBJID_VSCROLL), STATE_SYSTEM_OFFSCREEN);
  EXPECT_FALSE(GetScrollBarInfo(w, 0, &info));
  EXPECT_FALSE(GetScrollBarInfo(0x7FFFFFF0, OBJID_VSCROLL, &info));
}

TEST_F(ScrollBarLayerTest, ABarWithoutRoomIsOffscreen) {
  // The two border pixels use up the whole width, so the bar is switched on but has nowhere to go.
  HWND w = Make(WS_BORDER, 2, 60);
  Set(w, SB_VERT, 0, 99, 10, 0);
  EXPECT_EQ(State(w, OBJID_VSCROLL), STATE_SYSTEM_OFFSCREEN);
}

TEST_F(ScrollBarLayerTest, BarsAreDrawnInTheNonClientArea) {
  HWND w = Make(0, 200, 100);
  // Both bars are needed for the corner square; each is then shortened by the other's thickness.
  Set(w, SB_VERT, 0, 99, 50, 0);
  Set(w, SB_HORZ, 0, 99, 50, 0);
  Pump();
  const graphics::Bitmap shot = CaptureWindow(w, false);
  ASSERT_EQ(shot.width(), 200);
  // Masks off the alpha byte, so only the colour is compared.
  auto pixel = [&](std::int32_t x, std::int32_t y) {
    return reinterpret_cast<const std::uint32_t*>(shot.Row(y))[x] & 0xFFFFFFu;
  };
  const std::uint32_t face = ColorRefToArgb(ui::GetSysColor(15)) & 0xFFFFFFu;
  const std::uint32_t track = ColorRefToArgb(ui::GetSysColor(0)) & 0xFFFFFFu;
  const std::uint32_t white = 0xFFFFFF;
  const std::int32_t bx = 200 - kScrollBarSize;
  EXPECT_EQ(pixel(10, 10), white);                                // the client area
  EXPECT_EQ(pixel(bx + 8, kScrollBarSize + 8), face);             // inside the thumb
  // Two pixels above the lower button. The vertical bar is 83 pixels long, its track 49, so the
  // thumb ends near 41 and this row, 64, is clear of it.
  EXPECT_EQ(pixel(bx + 8, 100 - 2 * kScrollBarSize - 2), track);  // the track below the thumb
  EXPECT_EQ(pixel(bx + 8, 100 - 8), face);                        // the corner square
  EXPECT_EQ(pixel(120, 100 - 8), track);                          // the horizontal track
}

TEST_F(ScrollBarLayerTest, FlatBarsAreTheSameBarsWithTheirStyleRecorded) {
  HWND w = Make(0, 200, 100);
  // Starts at a value no expected style has, so a getter that wrote nothing would be noticed.
  std::intptr_t style = -1;
  EXPECT_FALSE(FlatSB_SetScrollProp(w, WSB_PROP_VSTYLE, FSB_FLAT_MODE, true));
  ASSERT_TRUE(InitializeFlatSB(w));
  EXPECT_TRUE(FlatScrollBarsInitialized(w));
  EXPECT_TRUE(FlatSB_SetScrollProp(w, WSB_PROP_VSTYLE, FSB_FLAT_MODE, true));
  ASSERT_TRUE(FlatSB_GetScrollProp(w, WSB_PROP_VSTYLE, &style));
  EXPECT_EQ(style, FSB_FLAT_MODE);
  ASSERT_TRUE(FlatSB_GetScrollProp(w, WSB_PROP_HSTYLE, &style));
  EXPECT_EQ(style, FSB_REGULAR_MODE);
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  si.nMax = 99;
  si.nPage = 10;
  si.nPos = 7;
  // Written through the flat call and read back through the plain one: both reach the same bar,
  // and ending the flat mode leaves its position alone.
  EXPECT_EQ(FlatSB_SetScrollInfo(w, SB_VERT, &si, true), 7);
  EXPECT_EQ(GetScrollPos(w, SB_VERT), 7);
  EXPECT_TRUE(UninitializeFlatSB(w));
  EXPECT_FALSE(FlatScrollBarsInitialized(w));
  EXPECT_EQ(GetScrollPos(w, SB_VERT), 7);
}

TEST(WheelScrollLinesTest, AnswersThreeUntilSet) {
  unsigned lines = 0;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0));
  EXPECT_EQ(lines, 3u);
  // Setting passes the count in the second argument, while getting writes it through the pointer.
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, 7, nullptr, 0));
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0));
  EXPECT_EQ(lines, 7u);
  // The setting outlives this test, so the default is put back for whatever runs next.
  SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, 3, nullptr, 0);
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, nullptr, 0));
}

}  // namespace
}  // namespace pw

namespace pw {
namespace {

std::vector<std::pair<unsigned, WPARAM>>* g_focus = nullptr;

// The wParam of both messages names the other window: the one losing the focus for WM_SETFOCUS,
// the one gaining it for WM_KILLFOCUS. The receiving window is not recorded.
LRESULT FocusLogging(HWND w, unsigned m, WPARAM wp, LPARAM lp) {
  if ((m == WM_SETFOCUS || m == WM_KILLFOCUS) && g_focus) g_focus->push_back({m, wp});
  return DefWindowProcW(w, m, wp, lp);
}

// The focus as the editor control meets it: taken and lost with its messages, and gone with a
// window that is destroyed.
TEST(FocusLayerTest, FocusFollowsItsWindowAndGoesWithIt) {
  WNDCLASSW wc;
  wc.lpfnWndProc = FocusLogging;
  wc.lpszClassName = u"PwTestFocusLogging";
  RegisterClassW(wc);
  std::vector<std::pair<unsigned, WPARAM>> seen;
  g_focus = &seen;
  HWND a = CreateWindowExW(0, u"PwTestFocusLogging", u"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, 0, nullptr);
  HWND b = CreateWindowExW(0, u"PwTestFocusLogging", u"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, 0, nullptr);
  // Creating visible windows may already have moved the focus, so the test starts from none and an
  // empty log.
  SetFocus(0);
  seen.clear();
  EXPECT_EQ(SetFocus(a), 0u);
  EXPECT_EQ(SetFocus(a), a);  // again: no messages
  EXPECT_EQ(SetFocus(b), a);
  // The old window hears of its loss before the new one hears of its gain. The repeated
  // SetFocus(a) adds no entry.
  EXPECT_EQ(seen, (std::vector<std::pair<unsigned, WPARAM>>{{WM_SETFOCUS, 0}, {WM_KILLFOCUS, b}, {WM_SETFOCUS, a}}));
  DestroyWindow(b);
  EXPECT_EQ(GetFocus(), 0u);
  EXPECT_EQ(SetFocus(b), 0u);  // a gone window refuses it
  EXPECT_EQ(GetFocus(), 0u);
  DestroyWindow(a);
  // `seen` is a local, so the pointer must not outlive this test.
  g_focus = nullptr;
}

}  // namespace
}  // namespace pw
