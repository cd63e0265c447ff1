// The window layer: classes, trees, z-order, the non-client area, the paint cycle over backing
// bitmaps, captures, timers on a manual clock, the screen.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/library.h"
#include "platform/ui/message_layer.h"

namespace pw {
namespace {

// Drives the window layer through window procedures of its own and checks what it reports, sends
// and draws. Two classes are registered once for the suite; their procedures append messages to
// the vector behind g_log, which SetUp points at the fixture's log, and tests clear that log just
// before the step they measure. Posted messages, queued paints and timers arrive when a test looks
// at the queue, so captures are taken after Pump. The last test stands outside the fixture and
// gives a window to a second thread to check sends that cross threads.
struct Seen {
  HWND window;
  unsigned message;
  bool operator==(const Seen&) const = default;
};

// Window procedures are plain functions without access to the fixture, so the log reaches them
// through this pointer. Null turns logging off.
std::vector<Seen>* g_log = nullptr;

LRESULT Logging(HWND w, unsigned m, WPARAM wp, LPARAM lp) {
  // Text queries stay out of the log, so reading a caption does not disturb what a test counts.
  if (g_log && m != WM_GETTEXTLENGTH && m != WM_GETTEXT) g_log->push_back({w, m});
  return DefWindowProcW(w, m, wp, lp);
}

// Paints its client area with the colour kept in its user data.
LRESULT Painting(HWND w, unsigned m, WPARAM wp, LPARAM lp) {
  if (g_log) g_log->push_back({w, m});
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    RECT r;
    GetClientRect(w, r);
    // The colour is read at paint time, so a test has to store it before the window first paints.
    HBRUSH b = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrW(w, GWLP_USERDATA)));
    FillRect(dc, r, b);
    // The brush is made anew for each paint and owned here; without this, every WM_PAINT would
    // leave one behind.
    DeleteObject(b);
    EndPaint(w, &ps);
    return 0;
  }
  return DefWindowProcW(w, m, wp, lp);
}

class WindowsTest : public ::testing::Test {
 protected:
  // Runs once for the suite because a class name can be registered only once; a repeat in SetUp
  // would fail from the second test on.
  static void SetUpTestSuite() {
    WNDCLASSW wc;
    wc.lpfnWndProc = Logging;
    wc.lpszClassName = u"PwTestLogging";
    wc.hbrBackground = GetStockObject(WHITE_BRUSH);
    RegisterClassW(wc);
    wc.lpfnWndProc = Painting;
    wc.lpszClassName = u"PwTestPainting";
    RegisterClassW(wc);
  }
  void SetUp() override {
    g_log = &log_;
    SetInputSource(nullptr);
  }
  void TearDown() override {
    // Cleared before the windows go, so their destruction is not logged and no procedure keeps a
    // pointer to a log that dies with the fixture.
    g_log = nullptr;
    // Newest first, so children go before their parents. Handles a test has already destroyed are
    // still in the list, which is why the result is ignored.
    for (auto at = windows_.rbegin(); at != windows_.rend(); ++at) DestroyWindow(*at);
    // Empties the queue, so that the next test does not find messages left by this one.
    Pump();
  }
  // The rectangle gives edges, not a size: {5, 5, 15, 10} makes a window 10 wide and 5 high. For a
  // child the edges are in the parent's client coordinates.
  HWND Make(const char16_t* cls, DWORD style, RECT r, HWND parent = 0, DWORD ex = 0) {
    HWND w = CreateWindowExW(ex, cls, u"", style, r.left, r.top, r.Width(), r.Height(), parent, nullptr);
    EXPECT_NE(w, 0u);
    windows_.push_back(w);
    return w;
  }
  static void Pump() {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
  // Keeps the order of arrival, so comparing the result with a list also checks which window came
  // first.
  std::vector<Seen> Messages(unsigned message) {
    std::vector<Seen> out;
    for (const Seen& s : log_)
      if (s.message == message) out.push_back(s);
    return out;
  }

  std::vector<Seen> log_;
  std::vector<HWND> windows_;
};

TEST_F(WindowsTest, AClassNameRegistersOnceIgnoringCase) {
  WNDCLASSW wc;
  wc.lpfnWndProc = Logging;
  // Differs from the suite's PwTestLogging in case alone, which is enough to clash.
  wc.lpszClassName = u"pwtestlogging";
  EXPECT_EQ(RegisterClassW(wc), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 1, 1, 0, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  // A child needs a parent.
  EXPECT_EQ(CreateWindowExW(0, u"PwTestLogging", u"", WS_CHILD, 0, 0, 1, 1, 0, nullptr), 0u);
  // Beyond the pictures' cap.
  EXPECT_EQ(CreateWindowExW(0, u"PwTestLogging", u"", WS_POPUP, 0, 0, 100000, 100000, 0, nullptr), 0u);
  // The last error holds an errno value here, not one of the ERROR_ constants.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOMEM));
}

TEST_F(WindowsTest, TreesZOrderAndDestructionChildrenFirst) {
  HWND top = Make(u"PwTestLogging", WS_POPUP, {0, 0, 100, 100});
  HWND a = Make(u"PwTestLogging", WS_CHILD, {0, 0, 10, 10}, top);
  HWND b = Make(u"PwTestLogging", WS_CHILD, {0, 0, 10, 10}, top);
  HWND aa = Make(u"PwTestLogging", WS_CHILD, {0, 0, 5, 5}, a);
  EXPECT_EQ(GetParent(aa), a);
  EXPECT_EQ(GetAncestorRoot(aa), top);
  EXPECT_EQ(GetWindow(top, GW_CHILD), b);  // the newest on top
  EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), a);
  // With SWP_NOMOVE and SWP_NOSIZE the four zeros are ignored and only the z-order changes.
  ASSERT_TRUE(SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(GetWindow(top, GW_CHILD), a);
  ASSERT_TRUE(SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(GetWindow(top, GW_CHILD), b);

  // Topmost top-level windows stay above the others.
  HWND t1 = Make(u"PwTestLogging", WS_POPUP, {0, 0, 10, 10}, 0, WS_EX_TOPMOST);
  HWND plain = Make(u"PwTestLogging", WS_POPUP, {0, 0, 10, 10});
  // The plain window is newer, but being newest puts it on top only among windows that are not
  // topmost.
  EXPECT_EQ(GetWindow(plain, GW_HWNDPREV), t1);
  SetWindowPos(plain, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(GetWindow(plain, GW_HWNDFIRST), plain);

  log_.clear();
  EXPECT_TRUE(DestroyWindow(top));
  // Siblings go from the top of the z-order down, each after its own children. b leads because a
  // was sent to the bottom above; then aa goes before a, and top comes last.
  EXPECT_EQ(Messages(WM_DESTROY),
            (std::vector<Seen>{{b, WM_DESTROY}, {aa, WM_DESTROY}, {a, WM_DESTROY}, {top, WM_DESTROY}}));
  // A dead handle is refused by each of these calls with a plain failure value.
  for (HWND gone : {top, a, b, aa}) {
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_FALSE(InvalidateRect(gone, nullptr, true));
    EXPECT_EQ(GetDC(gone), 0);
    EXPECT_FALSE(PostMessage(gone, WM_USER, 0, 0));
    EXPECT_EQ(SetTimer(gone, 1, 10), 0u);
  }
}

TEST_F(WindowsTest, TheBorderComesOffTheClientArea) {
  struct Case {
    DWORD style, ex;
    std::int32_t inset;
  } cases[] = {{WS_POPUP, 0, 0},
               {WS_POPUP | WS_BORDER, 0, 1},
               {WS_POPUP, WS_EX_CLIENTEDGE, 2},
               {WS_POPUP | WS_BORDER, WS_EX_CLIENTEDGE, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inset);
    HWND w = Make(u"PwTestLogging", c.style, {10, 20, 60, 50}, 0, c.ex);
    RECT client, window;
    GetClientRect(w, client);
    GetWindowRect(w, window);
    // The inset counts on both sides. With border and client edge it is 1 + 2 = 3, so the 50 by 30
    // window keeps a client area of 44 by 24, whose corner lies at (13, 23) on the screen.
    EXPECT_EQ(client, (RECT{0, 0, 50 - 2 * c.inset, 30 - 2 * c.inset}));
    EXPECT_EQ(window, (RECT{10, 20, 60, 50}));
    POINT p{0, 0};
    ClientToScreen(w, p);
    EXPECT_EQ(p, (POINT{10 + c.inset, 20 + c.inset}));
  }
}

TEST_F(WindowsTest, UpdateRegionsMergeAndPaintComesWhenTheQueueIsEmpty) {
  HWND w = Make(u"PwTestLogging", WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
  // Gets the first paint of the visible window out of the way, so the update region starts empty.
  Pump();
  RECT r;
  EXPECT_FALSE(GetUpdateRect(w, &r, false));
  const RECT a{10, 10, 20, 20}, b{50, 60, 70, 80};
  InvalidateRect(w, &a, false);
  InvalidateRect(w, &b, false);
  ASSERT_TRUE(GetUpdateRect(w, &r, false));
  // The answer is the box around both parts, although points between them, such as (30, 30), were
  // never invalidated.
  EXPECT_EQ(r, (RECT{10, 10, 70, 80}));
  ValidateRect(w, &a);
  GetUpdateRect(w, &r, false);
  // Exactly b remains, so the two parts are kept apart and not as one merged box.
  EXPECT_EQ(r, b);

  // Posted after the window was invalidated, yet it is delivered first: WM_PAINT waits until no
  // posted message is left.
  PostMessage(w, WM_USER, 0, 0);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER);
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_PAINT);
  DispatchMessage(&m);  // the default procedure leaves it: validated all the same
  EXPECT_FALSE(GetUpdateRect(w, &r, false));
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));

  // BeginPaint validates and erases when asked.
  InvalidateRect(w, nullptr, true);
  log_.clear();
  PAINTSTRUCT ps;
  ASSERT_NE(BeginPaint(w, &ps), 0);
  EXPECT_EQ(ps.rcPaint, (RECT{0, 0, 100, 100}));
  // The erase message is sent from inside BeginPaint, not through the queue.
  EXPECT_EQ(Messages(WM_ERASEBKGND).size(), 1u);
  // Checked before EndPaint, which shows that BeginPaint itself does the validating.
  EXPECT_FALSE(GetUpdateRect(w, &r, false));
  EndPaint(w, &ps);
}

TEST_F(WindowsTest, ParentsPaintBeforeChildrenIntoTheTopLevelBitmap) {
  // Created without WS_VISIBLE, so nothing paints until ShowWindow, when both colours are set.
  HWND top = Make(u"PwTestPainting", WS_POPUP | WS_BORDER, {0, 0, 40, 30});
  SetWindowLongPtrW(top, GWLP_USERDATA, RGB(255, 0, 0));
  HWND child = Make(u"PwTestPainting", WS_CHILD | WS_VISIBLE, {5, 5, 15, 10}, top);
  SetWindowLongPtrW(child, GWLP_USERDATA, RGB(0, 0, 255));
  ShowWindow(top, SW_SHOW);
  log_.clear();
  Pump();
  const auto paints = Messages(WM_PAINT);
  ASSERT_EQ(paints.size(), 2u);
  EXPECT_EQ(paints[0].window, top);
  EXPECT_EQ(paints[1].window, child);

  graphics::Bitmap shot = CaptureWindow(top, false);
  ASSERT_EQ(shot.width(), 40);
  EXPECT_EQ(shot.GetPixel(0, 0) & 0xFFFFFF, 0x000000u);          // the border
  // Pixels read back with red in the high byte, while a COLORREF has it in the low one: RGB(255,
  // 0, 0) is 0x0000FF as a COLORREF and 0xFF0000 here. The mask drops the top byte.
  EXPECT_EQ(shot.GetPixel(1, 1) & 0xFFFFFF, 0xFF0000u);          // the client area
  EXPECT_EQ(shot.GetPixel(1 + 5, 1 + 5) & 0xFFFFFF, 0x0000FFu);  // the child, at its client corner
  // Right and bottom edges are exclusive, so client point (15, 10) is the first one diagonally
  // past the child and shows the parent's red.
  EXPECT_EQ(shot.GetPixel(1 + 15, 1 + 10) & 0xFFFFFF, 0xFF0000u);
  graphics::Bitmap client = CaptureWindow(child, true);
  EXPECT_EQ(client.width(), 10);
  EXPECT_EQ(client.GetPixel(9, 4) & 0xFFFFFF, 0x0000FFu);
  graphics::Bitmap screen = CaptureScreen({0, 0, 50, 50});
  // The window's corner is the screen's corner, so (6, 6) is the same child pixel as in the window
  // capture.
  EXPECT_EQ(screen.GetPixel(6, 6) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(screen.GetPixel(45, 45) & 0xFFFFFF, 0x000000u);  // the desktop

  // A child's context draws only on its own visible part.
  HDC dc = GetDC(child);
  // The rectangle reaches far over the parent on all sides. Without clipping, the pixel just left
  // of the child would turn black too.
  FillRect(dc, {-100, -100, 100, 100}, GetStockObject(BLACK_BRUSH));
  ReleaseDC(child, dc);
  shot = CaptureWindow(top, false);
  EXPECT_EQ(shot.GetPixel(1 + 4, 1 + 5) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(shot.GetPixel(1 + 5, 1 + 5) & 0xFFFFFF, 0x000000u);

  // Moving the child repaints what it uncovered.
  MoveWindow(child, 20, 5, 10, 5, true);
  // The move only invalidates; the pixels change once the queued paints are dispatched.
  Pump();
  shot = CaptureWindow(top, false);
  EXPECT_EQ(shot.GetPixel(1 + 5, 1 + 5) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(shot.GetPixel(1 + 20, 1 + 5) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(WindowFromPoint({1 + 21, 1 + 6}), child);
  EXPECT_EQ(WindowFromPoint({2, 2}), top);
  EXPECT_EQ(WindowFromPoint({500, 500}), 0u);
  POINT p{0, 0};
  MapWindowPoints(child, top, &p, 1);
  // Both sides are client coordinates, so the parent's border of 1 does not enter into it.
  EXPECT_EQ(p, (POINT{20, 5}));
}

// A window that grows shows more of a bordered child reaching past its old edge: the child's
// frame is drawn on the newly shown part, and no pixel of what was there before stays.
TEST_F(WindowsTest, AGrownWindowDrawsTheFramesOfTheChildrenItShowsMoreOf) {
  HWND top = Make(u"PwTestPainting", WS_POPUP, {0, 0, 60, 30});
  SetWindowLongPtrW(top, GWLP_USERDATA, RGB(255, 0, 0));
  HWND box = Make(u"PwTestPainting", WS_CHILD | WS_VISIBLE, {0, 0, 20, 30}, top);
  SetWindowLongPtrW(box, GWLP_USERDATA, RGB(0, 255, 0));
  // Reaches to x = 50 in a box 20 wide, so at first only its columns 5 to 19 show, without the
  // right border.
  HWND field = Make(u"PwTestPainting", WS_CHILD | WS_VISIBLE | WS_BORDER, {5, 5, 50, 15}, box);
  SetWindowLongPtrW(field, GWLP_USERDATA, RGB(0, 0, 255));
  ShowWindow(top, SW_SHOW);
  Pump();
  // Other pixels where the box grows to (as a panel beside it left them).
  HDC dc = GetDC(top);
  // Starts at 20, the box's right edge, and uses a colour no window here paints with, so a
  // leftover pixel fails the checks below.
  FillRect(dc, {20, 0, 60, 30}, GetStockObject(WHITE_BRUSH));
  ReleaseDC(top, dc);
  MoveWindow(box, 0, 0, 60, 30, true);
  Pump();
  const graphics::Bitmap shot = CaptureWindow(top, false);
  // Column 6 was visible before the box grew; 30 and 45 are newly shown. The field covers rows 5
  // to 14, which puts its borders on those two rows.
  for (std::int32_t x : {6, 30, 45}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(shot.GetPixel(x, 5) & 0xFFFFFF, 0x000000u);   // the field's top border
    EXPECT_EQ(shot.GetPixel(x, 14) & 0xFFFFFF, 0x000000u);  // its bottom border
    EXPECT_EQ(shot.GetPixel(x, 10) & 0xFFFFFF, 0x0000FFu);  // its client area
    EXPECT_EQ(shot.GetPixel(x, 20) & 0xFFFFFF, 0x00FF00u);  // the box below it
  }
  EXPECT_EQ(shot.GetPixel(49, 10) & 0xFFFFFF, 0x000000u);  // the field's right border
  EXPECT_EQ(shot.GetPixel(55, 10) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(WindowsTest, TimersComeWhenDueOnTheClock) {
  ManualClock clock(1000);
  // Installed before SetTimer, so that the due time is counted on the manual clock: 1000 + 100 =
  // 1100. At 1099 nothing comes, at 1100 the timer does.
  ScopedClock scoped(clock);
  HWND w = Make(u"PwTestLogging", WS_POPUP, {0, 0, 10, 10});
  EXPECT_EQ(SetTimer(w, 7, 100), 7u);
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  clock.Advance(99);
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  clock.Advance(1);
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));  // next after another 100
  clock.Advance(100);
  EXPECT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_TRUE(KillTimer(w, 7));
  EXPECT_FALSE(KillTimer(w, 7));
  clock.Advance(1000);
  // Ten periods have passed since the timer was killed, and none of them yields a message.
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
}

TEST_F(WindowsTest, TheQueueHoldsAStatedNumberOfPostedMessages) {
  HWND w = Make(u"PwTestLogging", WS_POPUP, {0, 0, 10, 10});
  // Each message carries its index, which lets the loop below check the order as well as the
  // number.
  for (std::size_t i = 0; i < kMaxPostedMessages; ++i) ASSERT_TRUE(PostMessage(w, WM_USER, i, 0));
  // A full queue refuses the new message instead of dropping an old one; the loop below still
  // starts at index 0.
  EXPECT_FALSE(PostMessage(w, WM_USER, 0, 0));
  MSG m;
  std::size_t n = 0;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    EXPECT_EQ(m.wParam, n);
    ++n;
  }
  EXPECT_EQ(n, kMaxPostedMessages);
}

TEST_F(WindowsTest, TheScreenIsOneMonitor) {
  MONITORINFO info;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint({5, 5}, MONITOR_DEFAULTTONULL), info));
  EXPECT_EQ(info.rcMonitor, (RECT{0, 0, 1920, 1080}));
  EXPECT_EQ(info.rcWork, (RECT{0, 0, 1920, 1040}));
  // With MONITOR_DEFAULTTONULL a point off the screen gives no monitor, not the nearest one.
  EXPECT_EQ(MonitorFromPoint({5000, 5}, MONITOR_DEFAULTTONULL), 0u);
  SetVirtualScreen({0, 0, 800, 600}, {0, 0, 800, 570});
  RECT work;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work, (RECT{0, 0, 800, 570}));
  // The screen's size is shared by the whole process, so it is put back for the tests that follow.
  SetVirtualScreen({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
}

TEST_F(WindowsTest, ProceduresAndLongsCanBeReplaced) {
  HWND w = Make(u"PwTestLogging", WS_POPUP | WS_BORDER, {0, 0, 10, 10});
  EXPECT_EQ(GetWindowLongPtrW(w, GWL_STYLE) & WS_BORDER, static_cast<std::intptr_t>(WS_BORDER));
  // Static because the replacement procedure must convert to a plain function pointer and so
  // cannot capture. The count is reset by assignment, since an initialiser would run only the
  // first time.
  static WNDPROC previous = nullptr;
  static int calls;
  calls = 0;
  previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      w, GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(+[](HWND h, unsigned m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_USER) ++calls;
        return CallWindowProcW(previous, h, m, wp, lp);
      })));
  EXPECT_EQ(previous, &Logging);
  log_.clear();
  SendMessage(w, WM_USER, 0, 0);
  EXPECT_EQ(calls, 1);
  // One call counted and one logged: the message went through the replacement and on to the
  // procedure it replaced.
  EXPECT_EQ(Messages(WM_USER).size(), 1u);
  SetWindowTextW(w, u"Caption");
  EXPECT_EQ(GetWindowTextW(w), u"Caption");
}

}  // namespace
}  // namespace pw

namespace pw {
namespace {

// A message sent to a window of another thread runs on that thread, when it looks at its
// queue; a thread that does not look lets the sender go after the time-out.
TEST(CrossThreadSendTest, RunsOnTheWindowsThreadOrTimesOut) {
  std::atomic<HWND> window{0};
  std::atomic<bool> stop{false}, pump{true};
  std::thread::id ranOn;
  std::thread owner([&] {
    // Created inside the thread, because a window belongs to the thread that creates it, and sends
    // to it run there.
    window = CreateMessageWindow([&](HWND, unsigned m, WPARAM wp, LPARAM) -> LRESULT {
      if (m == WM_USER) ranOn = std::this_thread::get_id();
      return static_cast<LRESULT>(wp * 2);
    });
    MSG m;
    while (!stop) {
      // Looking is enough to run a sent message; PM_NOREMOVE takes nothing out of the queue.
      if (pump) PeekMessage(&m, 0, 0, 0, PM_NOREMOVE);
      std::this_thread::yield();
    }
    DestroyWindow(window);
  });
  while (!window) std::this_thread::yield();
  // The answer comes back across the threads: the owner doubles 21 to 42 while the sender waits.
  EXPECT_EQ(SendMessage(window, WM_USER, 21, 0), 42);
  EXPECT_NE(ranOn, std::this_thread::get_id());

  // The owner stops looking at its queue: the sender gives up when the clock passes the time-out.
  pump = false;
  ManualClock clock(1000);
  {
    ScopedClock scoped(clock);
    const std::uint64_t reads = clock.ReadCount();
    std::thread mover([&] {
      // The order matters. The deadline is 1000 + kSendTimeoutMs, which the advance reaches
      // exactly. Had the clock moved before the deadline was taken, the deadline would lie a full
      // time-out further on and, with nothing else moving the clock, the send would not return.
      clock.WaitForReads(reads + 2);  // the sender took its deadline and looked once
      clock.Advance(kSendTimeoutMs);
    });
    EXPECT_EQ(SendMessage(window, WM_USER, 1, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    mover.join();
  }
  stop = true;
  // The owner destroys the window on its way out, so after the join the last send is certain to
  // meet a dead handle.
  owner.join();
  EXPECT_EQ(SendMessage(window, WM_USER, 1, 0), 0);  // gone
}

}  // namespace
}  // namespace pw
