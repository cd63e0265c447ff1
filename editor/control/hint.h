// The small components the editor uses around its text: a timer that owns a hidden window of
// the window layer (its ticks are WM_TIMER on the layer's clock), a hint that shows a text near
// the pointer after a pause and hides it again, the hint window that draws each line of its
// text as rich text, and the rich-text painter that turns one line into measured, coloured runs.
//
// The hint's states: 2 waiting to show, 0 shown, 1 hidden. Each tick (Interval ms, 50 by
// default) counts elapsed = ticks x Interval in the current state. Waiting: with AutoHide and
// the pointer outside, hidden; otherwise shown at once (Immediate) or after the application's
// hint pause (the short pause while the window is already visible or with ShortPause). Shown:
// with AutoHide, hidden when the pointer leaves or after the hint hide pause. Hidden: the timer
// stops (with HotArea off the pointer always counts as inside, so the timer would otherwise
// tick for ever); the next show starts it. The pointer is inside when HotArea is off, or inside
// the hint's rectangle extended upwards by its own height.
//
// Showing at a point: an empty caption hides the hint; otherwise the window is sized from the
// caption and placed at the point, moved left when it passes the right edge of the work area of
// the point's monitor (no further than the work area's left edge). Visible := True shows at the
// pointer, 20 pixels further down.
//
// The rich-text painter measures runs with its font manager (bold taken into account) and
// draws them in the canvas's font with each run's style and colour; fonts of runs are kept in a
// cache searched linearly. A line that is not rich text (rich false) is one run of its text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/text/font_manager.h"
#include "platform/rtl/rtl_component.h"
#include "platform/ui/forms/controls.h"

namespace pw::editor {

using forms::TNotifyEvent;

class TateTimer : public TComponent {
 public:
  explicit TateTimer(TComponent* owner = nullptr);
  ~TateTimer() override;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  std::uint32_t Interval() const { return interval_; }
  void SetInterval(std::uint32_t value);
  const TNotifyEvent& OnTimer() const { return onTimer_; }
  void SetOnTimer(TNotifyEvent handler);
  // The hidden window whose timer 1 ticks.
  HWND Window() const { return window_; }
  // Whether timer 1 is set.
  bool Running() const { return running_; }

 private:
  // Kills timer 1 and sets it again when enabled with an interval and a handler; a refused
  // timer raises EOutOfResources (SNoTimers) and leaves it stopped.
  void UpdateTimer();
  bool enabled_ = true;
  std::uint32_t interval_ = 1000;
  TNotifyEvent onTimer_;
  HWND window_ = 0;
  bool running_ = false;
};

// One run of a rich-text line.
struct TateRTF_Info {
  std::int32_t Width = 0, Height = 0;
  std::int32_t Value = 0;
  std::uint32_t Color = 0;
  std::uint8_t Style = 0;
  WideString Text;
  TateRTF_Info* Next = nullptr;  // the following run of the line (owned by the painter)
};

class TateRTF_Painter {
 public:
  TateRTF_Painter();
  ~TateRTF_Painter();
  TateRTF_Painter(const TateRTF_Painter&) = delete;
  TateRTF_Painter& operator=(const TateRTF_Painter&) = delete;

  TateFontManager FontManager;
  // Adds a line: rich text for the RTF reader, or plain text as one run in the default colour.
  // Answers its index.
  std::int32_t AddLine(WideStringView text, bool rich);
  void Clear();
  std::int32_t LineCount() const { return static_cast<std::int32_t>(lines_.size()); }
  // The first run of a line (nil for a line without runs).
  const TateRTF_Info* Line(std::int32_t index) const { return lines_.at(static_cast<std::size_t>(index)).first; }
  std::int32_t LineWidth(std::int32_t index) const { return lines_.at(static_cast<std::size_t>(index)).width; }
  std::int32_t LineHeight(std::int32_t index) const { return lines_.at(static_cast<std::size_t>(index)).height; }
  // Draws a line's runs from the rectangle's left, at its top; `fill` fills the rectangle in
  // the brush colour first; `withoutColour` keeps the canvas's text colour.
  void DrawLine(forms::TCanvas& canvas, std::int32_t index, const RECT& rect, bool fill, bool withoutColour);
  // The fonts of the runs met so far (name, size, style, colour).
  std::int32_t FontCount() const { return static_cast<std::int32_t>(fonts_.size()); }

 private:
  struct LineRuns {
    TateRTF_Info* first = nullptr;
    std::int32_t width = 0, height = 0;
  };
  void AddRun(LineRuns& line, WideStringView text, const WideString& font, std::int32_t size, std::uint8_t style,
              std::uint32_t colour, std::int32_t value);
  std::vector<LineRuns> lines_;
  std::vector<std::unique_ptr<TateRTF_Info>> runs_;
  std::vector<std::unique_ptr<forms::TFont>> fonts_;
};

class TateHintWindow : public forms::THintWindow {
 public:
  explicit TateHintWindow(TComponent* owner = nullptr);
  // The caption's lines (split at CR LF) as rich text or plain; sizes the window: the widest
  // line + 4 by the sum of the line heights + 4.
  void SetCaption(const WideString& caption, bool rich);
  const std::vector<WideString>& Lines() const { return lines_; }
  TateRTF_Painter& Painter() { return painter_; }
  SIZE CaptionSize() const { return size_; }
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override;

 protected:
  void PaintWindow(forms::TCanvas& canvas) override;

 private:
  void Measure();
  std::vector<WideString> lines_;
  bool rich_ = false;
  TateRTF_Painter painter_;
  SIZE size_;
};

class TateHint : public TComponent {
 public:
  enum State : std::uint8_t { Shown = 0, Hidden = 1, Waiting = 2 };
  explicit TateHint(TComponent* owner = nullptr);
  ~TateHint() override;

  bool AutoHide = true;
  bool Immediate = true;
  // The two flags that limit the hot area and select the short pause.
  bool HotArea = false;
  bool ShortPause = false;
  // Whether the caption's lines are rich text.
  bool Rich = false;
  std::int32_t Interval() const { return static_cast<std::int32_t>(timer_.Interval()); }
  void SetInterval(std::int32_t value) { timer_.SetInterval(static_cast<std::uint32_t>(value)); }
  bool Visible() const;
  void SetVisible(bool value);
  const WideString& Caption() const { return caption_; }
  void SetCaption(const WideString& caption);
  TNotifyEvent OnVisibleChanged;
  // Shows the caption at a screen point (the offset is 0).
  void ShowAt(POINT screen) { Show(screen, 0); }
  void Hide();

  State CurrentState() const { return state_; }
  RECT HintRect() const { return rect_; }
  TateHintWindow& Window() { return window_; }
  TateTimer& Timer() { return timer_; }

 private:
  void Show(POINT screen, std::int32_t offset);
  void Tick();
  bool Inside() const;
  void ShowWindowNow();
  void HideWindow();
  TateHintWindow window_;
  TateTimer timer_;
  WideString caption_;
  RECT rect_;
  State state_ = Hidden;
  std::int32_t ticks_ = 0;
  std::int32_t offset_ = 0;
};

// The hint window's picture for `pwhost editor hint`: shown with TEXT (lines separated by LF)
// at the pointer (Visible := True) or, with `at`, at that screen point; answers the window's
// rectangle and its picture, edge included.
struct TateHintPicture {
  RECT Window;
  graphics::Bitmap Picture;
};
TateHintPicture ShowHintPicture(const WideString& text, bool rich, const WideString& fontName, std::int32_t fontSize,
                                const POINT* at);

// A run of the hint's own timer on the layer's clock (a manual clock it installs for the run):
// `ms` milliseconds, the pointer leaving the hot area at `leaveAt` (-1: never), Immediate as
// given; each change of state as (time, state name: waiting, shown, hidden).
struct TateHintTraceStep {
  std::int64_t Ms;
  std::string State;
};
std::vector<TateHintTraceStep> TraceHint(const WideString& text, std::int64_t ms, bool immediate, std::int64_t leaveAt);

}  // namespace pw::editor
