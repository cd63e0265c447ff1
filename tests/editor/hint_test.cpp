// The editor's timer, hint, hint window and rich-text painter on the layer's manual clock.
#include "editor/control/hint.h"

#include <gtest/gtest.h>

#include "platform/kernel/clock.h"
#include "platform/rtl/out_of_resources.h"
#include "platform/ui/message_layer.h"

namespace pw::editor {
namespace {

// Runs the timer, the hint and its window on a clock that moves only when a test moves it, so
// delays can be checked to the millisecond. The fixture installs the clock, and Run steps it while
// dispatching the messages that come due, which is how the timer ticks and the hint goes from
// waiting to shown to hidden. Placement is checked against the pointer and a work area set by the
// test. The last two tests use the rich-text painter alone, first for how it splits and measures
// runs, then for what it draws.
class HintTest : public ::testing::Test {
 protected:
  // The screen and its work area outlive a test, so the change made by the right-edge test must
  // not reach the next one.
  void TearDown() override { SetVirtualScreen({0, 0, 1920, 1080}, {0, 0, 1920, 1040}); }
  // Moves the clock `ms` milliseconds, one at a time, running what comes due.
  void Run(std::int64_t ms) {
    // The loop pumps once more than it advances: Run(100) moves the clock 100 times and pumps 101
    // times, so messages due before the first step and after the last are both handled.
    for (std::int64_t i = 0; i <= ms; ++i) {
      MSG m;
      while (PeekMessage(&m, 0, 0, 0, PM_REMOVE))
        if (m.message != WM_QUIT) DispatchMessage(&m);
      if (i < ms) clock.Advance(1);
    }
  }
  ManualClock clock{1000};
  // Takes the clock by reference, so it must be declared after it and is destroyed before it.
  ScopedClock scoped{clock};
};

TEST_F(HintTest, TimerTicksOnTheClockAndStops) {
  TateTimer timer;
  int ticks = 0;
  timer.SetInterval(100);
  timer.SetOnTimer([&](TObject*) { ++ticks; });
  // No call to SetEnabled was needed: a timer starts out enabled and runs once it has an interval
  // and a handler.
  EXPECT_TRUE(timer.Running());
  // Ticks come at 100, 200 and 300 ms; stopping at 350 keeps clear of the fourth.
  Run(350);
  EXPECT_EQ(ticks, 3);
  timer.SetOnTimer(nullptr);  // stops even while enabled
  EXPECT_TRUE(timer.Enabled());
  EXPECT_FALSE(timer.Running());
  Run(300);
  EXPECT_EQ(ticks, 3);
  timer.SetOnTimer([&](TObject*) { ++ticks; });
  // A zero interval stops the timer even though it is enabled and has a handler.
  timer.SetInterval(0);
  EXPECT_FALSE(timer.Running());
  timer.SetInterval(100);
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Running());
}

TEST_F(HintTest, ARefusedTimerRaisesAndStaysStopped) {
  TateTimer timer;
  // Disabled first, so that setting the handler starts nothing and the first attempt to start
  // comes after the window is gone.
  timer.SetEnabled(false);
  timer.SetOnTimer([](TObject*) {});
  DestroyMessageWindow(timer.Window());  // the layer refuses timers of a window that is gone
  try {
    timer.SetEnabled(true);
    FAIL() << "no error";
  } catch (const EOutOfResources& e) {
    EXPECT_EQ(e.Message(), SNoTimers);
  }
  EXPECT_FALSE(timer.Running());
}

TEST_F(HintTest, ShownAfterThePauseHiddenAfterTheHidePauseOrWhenThePointerLeaves) {
  struct Case {
    const char* name;
    bool immediate;
    std::int64_t leaveAt;
    std::vector<std::pair<std::int64_t, std::string>> steps;
  };
  // A leaveAt of -1 means the pointer stays. In the first two cases the hint stays up for 51 ticks
  // of 50 ms: 550 + 2550 = 3100 and 0 + 2550 = 2550.
  const Case cases[] = {
      // 10 ticks of 50 ms count the 500 ms pause; 51 ticks the 2500 ms hide pause.
      {"not immediate", false, -1, {{0, "waiting"}, {550, "shown"}, {3100, "hidden"}}},
      {"immediate", true, -1, {{0, "waiting"}, {0, "shown"}, {2550, "hidden"}}},
      {"pointer leaves while shown", true, 300, {{0, "waiting"}, {0, "shown"}, {300, "hidden"}}},
      {"pointer leaves while waiting", false, 200, {{0, "waiting"}, {200, "hidden"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::int64_t, std::string>> steps;
    // The 4000 ms go past the last expected change at 3100, and whole lists are compared, so an
    // extra state would fail the case too.
    for (const auto& s : TraceHint(u"hint", 4000, c.immediate, c.leaveAt)) steps.emplace_back(s.Ms, s.State);
    EXPECT_EQ(steps, c.steps);
  }
}

TEST_F(HintTest, HiddenStopsTheTimerWithoutAHotArea) {
  TateHint hint;
  int changes = 0;
  hint.OnVisibleChanged = [&](TObject*) { ++changes; };
  hint.SetCaption(u"x");
  hint.SetVisible(true);
  EXPECT_TRUE(hint.Visible());
  EXPECT_EQ(changes, 1);
  // The hint was visible at once, so 2600 ms covers the 2550 ms after which it hides itself.
  Run(2600);
  EXPECT_EQ(hint.CurrentState(), TateHint::Hidden);
  EXPECT_FALSE(hint.Visible());
  EXPECT_EQ(changes, 2);
  Run(100);  // the hidden state's tick
  EXPECT_FALSE(hint.Timer().Running());
  hint.SetVisible(true);  // the next show starts it again
  EXPECT_TRUE(hint.Timer().Running());
  hint.SetCaption(u"");
  hint.ShowAt({10, 10});  // an empty caption hides
  EXPECT_FALSE(hint.Visible());
  EXPECT_FALSE(hint.Timer().Running());
}

TEST_F(HintTest, TwoLinesSizeAndThePointerOffset) {
  TateHint hint;
  // The pointer is placed before the hint is shown because the window goes below it: left at 300,
  // top at 200 + 20.
  MouseInput(MouseAction::Move, {300, 200});
  hint.SetCaption(u"a short one\r\nthe longer line");
  hint.SetVisible(true);
  TateRTF_Painter& p = hint.Window().Painter();
  ASSERT_EQ(p.LineCount(), 2);
  const std::int32_t wide = p.FontManager.TextWidth(u"the longer line", false, false);
  const SIZE size = hint.Window().CaptionSize();
  // The wider line sets the width; 4 pixels are added to the text in each direction.
  EXPECT_EQ(size.cx, wide + 4);
  EXPECT_EQ(size.cy, 2 * p.FontManager.LineHeight() + 4);
  RECT r;
  GetWindowRect(hint.Window().Handle(), r);
  EXPECT_EQ(r, (RECT{300, 220, 300 + size.cx, 220 + size.cy}));
  hint.Hide();
}

TEST_F(HintTest, TheRightEdgeOfTheWorkArea) {
  SetVirtualScreen({0, 0, 800, 600}, {100, 0, 800, 560});
  TateHint hint;
  hint.SetCaption(u"near the edge");
  hint.ShowAt({780, 100});
  const std::int32_t w = hint.Window().CaptionSize().cx;
  EXPECT_EQ(hint.HintRect().right, 800);
  // Starting at 780 the hint would cross the work area's edge at 800, so it is moved left by just
  // enough to end there.
  EXPECT_EQ(hint.HintRect().left, 800 - w);
  // Wider than the work area: moved left no further than its left edge.
  hint.SetCaption(WideString(200, u'W'));
  hint.ShowAt({150, 100});
  EXPECT_EQ(hint.HintRect().left, 100);
  hint.Hide();
}

TEST(RtfPainterTest, RunsWidthsColoursAndTheFontCache) {
  TateRTF_Painter painter;
  ui::FontSpec spec;
  spec.Name = u"Tahoma";
  spec.Size = 8;
  painter.FontManager.SetFont(&spec);
  // The blank that ends a control word is not text, so the runs are "Hi " and "there". \fs20 is in
  // half points, which is 10 points.
  const WideString line =
      u"{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}\\f0\\fs20 Hi \\b\\cf1 there}";
  ASSERT_EQ(painter.AddLine(line, true), 0);
  const TateRTF_Info* run = painter.Line(0);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->Text, u"Hi ");
  EXPECT_EQ(run->Style, 0);
  EXPECT_EQ(run->Width, painter.FontManager.TextWidth(u"Hi ", false, false));
  ASSERT_NE(run->Next, nullptr);
  EXPECT_EQ(run->Next->Text, u"there");
  EXPECT_EQ(run->Next->Style, 1);
  // Windows colours keep red in the lowest byte, so \red255 reads as 0x0000FF.
  EXPECT_EQ(run->Next->Color, 0x0000FFu);
  EXPECT_EQ(run->Next->Width, painter.FontManager.TextWidth(u"there", true, false));
  EXPECT_EQ(run->Next->Next, nullptr);
  EXPECT_EQ(painter.LineWidth(0), run->Width + run->Next->Width);
  EXPECT_EQ(painter.LineHeight(0), painter.FontManager.LineHeight());
  EXPECT_EQ(painter.FontCount(), 2);
  painter.AddLine(line, true);
  EXPECT_EQ(painter.FontCount(), 2) << "equal fonts come from the cache";
  ASSERT_EQ(painter.AddLine(u"plain {text}", false), 2);
  // With false the line is taken literally, so braces stay in the text.
  EXPECT_EQ(painter.Line(2)->Text, u"plain {text}");
  EXPECT_EQ(painter.Line(2)->Next, nullptr);
  EXPECT_EQ(painter.AddLine(u"", false), 3);
  // An empty line has no run but keeps the font's height, so it still takes up room.
  EXPECT_EQ(painter.Line(3), nullptr);
  EXPECT_EQ(painter.LineHeight(3), painter.FontManager.LineHeight());
}

TEST(RtfPainterTest, DrawsRunAfterRunClipped) {
  TateRTF_Painter painter;
  ui::FontSpec spec;
  painter.FontManager.SetFont(&spec);
  painter.AddLine(u"{\\rtf1 ab\\i cd}", true);
  HDC dc = CreateCompatibleDC(0);
  HDC screen = GetDC(0);
  // In GDI a new memory DC holds a one by one monochrome bitmap, so a bitmap matching the screen
  // is made and selected.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 100, 40);
  ReleaseDC(0, screen);
  SelectObject(dc, bitmap);
  forms::TCanvas canvas;
  canvas.SetHandle(dc);
  std::vector<std::string> lines;
  SetDrawingRecorder(dc, [&](const std::string& l) {
    if (l.rfind("text ", 0) == 0 || l.rfind("font ", 0) == 0) lines.push_back(l);
  });
  painter.DrawLine(canvas, 0, {3, 4, 90, 30}, false, false);
  // The recorder refers to the local list, so it is removed before the list goes out of scope.
  SetDrawingRecorder(dc, nullptr);
  // The second run starts where the first one ends: the left edge 3 plus the first run's width.
  const std::string w = std::to_string(3 + painter.Line(0)->Width);
  EXPECT_EQ(lines, (std::vector<std::string>{"font \"Tahoma\" 8", "text 3 4 \"ab\" clipped 3 4 90 30",
                                             "font \"Tahoma\" 8 i", "text " + w + " 4 \"cd\" clipped 3 4 90 30"}));
  // The DC goes first because GDI does not delete a bitmap while it is selected into one.
  DeleteDC(dc);
  DeleteObject(bitmap);
}

}  // namespace
}  // namespace pw::editor
