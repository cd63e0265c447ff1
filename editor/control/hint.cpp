/*
 * Shows a caption in a small window near the pointer and times when it appears and goes. TateHint
 * drives it: Show sizes and places the hint and starts a TateTimer, whose WM_TIMER messages call
 * Tick, and Tick moves state_ between Waiting, Shown and Hidden. The window splits the caption
 * into lines and has TateRTF_Painter measure them into runs, which painting later replays, so
 * SetCaption must come before the size is read. Two functions at the end run a whole hint, for a
 * picture or for a trace of its states.
 */
#include "editor/control/hint.h"

#include <algorithm>

#include "editor/rtf/rtf_importer.h"
#include "platform/kernel/clock.h"
#include "platform/rtl/out_of_resources.h"
#include "platform/rtl/rtl_stream.h"
#include "platform/ui/colors.h"
#include "platform/ui/message_layer.h"

namespace pw::editor {

// ---- TateTimer

TateTimer::TateTimer(TComponent* owner) : TComponent(owner) {
  window_ = CreateMessageWindow([this](HWND, unsigned message, WPARAM wParam, LPARAM) -> LRESULT {
    if (message == WM_TIMER && wParam == 1 && onTimer_) onTimer_(this);
    return 0;
  });
}

// The timer is killed while its window still exists, and the window goes before the members its
// procedure reads through the captured this.
TateTimer::~TateTimer() {
  enabled_ = false;
  if (running_) KillTimer(window_, 1);
  if (window_) DestroyMessageWindow(window_);
}

void TateTimer::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  UpdateTimer();
}

void TateTimer::SetInterval(std::uint32_t value) {
  if (value == interval_) return;
  interval_ = value;
  UpdateTimer();
}

void TateTimer::SetOnTimer(TNotifyEvent handler) {
  onTimer_ = std::move(handler);
  UpdateTimer();
}

void TateTimer::UpdateTimer() {
  if (running_) KillTimer(window_, 1);
  // Cleared before SetTimer, so that a throw leaves running_ false and the destructor does not
  // kill a timer that was never set.
  running_ = false;
  if (interval_ != 0 && enabled_ && onTimer_) {
    if (SetTimer(window_, 1, interval_) == 0) throw EOutOfResources(SNoTimers);
    running_ = true;
  }
}

// ---- TateRTF_Painter

TateRTF_Painter::TateRTF_Painter() = default;
TateRTF_Painter::~TateRTF_Painter() = default;

// runs_ owns what the lines point to, so both are emptied together. fonts_ stays, so FontCount
// goes on counting across captions.
void TateRTF_Painter::Clear() {
  lines_.clear();
  runs_.clear();
}

void TateRTF_Painter::AddRun(LineRuns& line, WideStringView text, const WideString& font, std::int32_t size,
                             std::uint8_t style, std::uint32_t colour, std::int32_t value) {
  // The font cache: name, size, style and colour all equal (searched linearly; new ones last).
  auto found = std::find_if(fonts_.begin(), fonts_.end(), [&](const std::unique_ptr<forms::TFont>& f) {
    return f->Name() == font && f->Size() == size && f->Style() == (style & 0xF) && f->Color() == colour;
  });
  if (found == fonts_.end()) {
    auto f = std::make_unique<forms::TFont>();
    f->SetName(font);
    f->SetSize(size);
    f->SetStyle(style);
    f->SetColor(colour);
    fonts_.push_back(std::move(f));
  }
  auto run = std::make_unique<TateRTF_Info>();
  run->Text = WideString(text);
  run->Width = FontManager.TextWidth(text, (style & forms::fsBold) != 0, false);
  run->Height = FontManager.LineHeight();
  run->Color = colour;
  run->Style = style;
  run->Value = value;
  line.width = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{line.width} + run->Width, INT32_MAX));
  line.height = std::max(line.height, run->Height);
  // Walks to the end of the chain, so runs keep the order they were added in. The raw pointer
  // stays good after the move into runs_, because a growing vector moves the unique_ptrs and not
  // the runs.
  TateRTF_Info** tail = &line.first;
  while (*tail) tail = &(*tail)->Next;
  *tail = run.get();
  runs_.push_back(std::move(run));
}

std::int32_t TateRTF_Painter::AddLine(WideStringView text, bool rich) {
  LineRuns line;
  if (!rich) {
    if (!text.empty()) AddRun(line, text, u"", 0, 0, forms::clInfoText, 0);
  } else {
    TateRTF_Importer importer;
    importer.OnText = [&](TateCustomImporter*, WideStringView t, const TateCustomEditorAttributes* a,
                          const TateCustomEditorObject*, const TateCustomParagraph*) {
      // Paragraph breaks end the line's text.
      WideString piece;
      for (char16_t c : t)
        if (c != u'\r' && c != u'\n') piece += c;
      if (piece.empty() || !a) return;
      AddRun(line, piece, a->Name(), a->Size(), a->Style(), static_cast<std::uint32_t>(a->Color()), a->Value());
    };
    TMemoryStream stream;
    std::string bytes;
    // The stream holds bytes: a character below 0x100 is passed as its own value, so 0xE9 stays
    // 0xE9, while a higher one such as 0x20AC becomes a question mark.
    for (char16_t c : text) bytes += c < 0x100 ? static_cast<char>(c) : '?';
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    stream.SetPosition(0);
    importer.Import(stream);
  }
  // A line without runs keeps the height of a line of text.
  if (!line.first) line.height = FontManager.LineHeight();
  lines_.push_back(line);
  return static_cast<std::int32_t>(lines_.size()) - 1;
}

void TateRTF_Painter::DrawLine(forms::TCanvas& canvas, std::int32_t index, const RECT& rect, bool fill,
                               bool withoutColour) {
  if (fill) canvas.FillRect(rect);
  HDC dc = canvas.Handle();
  SetBkMode(dc, TRANSPARENT);
  std::int32_t x = rect.left;
  // Each run starts where the measured width of the one before ends. The style is set before the
  // font handle is selected, since the handle depends on it.
  for (const TateRTF_Info* run = Line(index); run; run = run->Next) {
    canvas.Font().SetStyle(run->Style);
    if (!withoutColour) canvas.Font().SetColor(run->Color);
    SelectObject(dc, canvas.Font().Handle());
    SetTextColor(dc, ui::ColorToRGB(canvas.Font().Color()));
    if (!run->Text.empty())
      ExtTextOutW(dc, x, rect.top, ETO_CLIPPED, &rect, run->Text.data(), static_cast<std::int32_t>(run->Text.size()),
                  nullptr);
    x = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{x} + run->Width, INT32_MAX));
  }
}

// ---- TateHintWindow

TateHintWindow::TateHintWindow(TComponent* owner) : forms::THintWindow(owner) {
  ui::FontSpec spec;
  spec.Name = font_.Name();
  spec.Size = font_.Size();
  painter_.FontManager.SetFont(&spec);
}

void TateHintWindow::Measure() {
  painter_.Clear();
  std::int64_t width = 0, height = 0;
  for (const WideString& line : lines_) {
    const std::int32_t i = painter_.AddLine(line, rich_);
    width = std::max<std::int64_t>(width, painter_.LineWidth(i));
    height += painter_.LineHeight(i);
  }
  size_ = {static_cast<std::int32_t>(std::min<std::int64_t>(width + 4, INT32_MAX)),
           static_cast<std::int32_t>(std::min<std::int64_t>(height + 4, INT32_MAX))};
}

// A text of a, CR LF, CR LF, b gives three lines, the middle one empty; an empty caption gives one
// empty line. lines_ and rich_ are filled before SetText, because a CM_TEXTCHANGED arriving from
// it measures from them.
void TateHintWindow::SetCaption(const WideString& caption, bool rich) {
  lines_.clear();
  rich_ = rich;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = caption.find(u"\r\n", start);
    lines_.push_back(caption.substr(start, end == WideString::npos ? WideString::npos : end - start));
    if (end == WideString::npos) break;
    start = end + 2;
  }
  SetText(caption);  // the text changed: measured again below
  Measure();
}

void TateHintWindow::WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) {
  switch (message) {
    case WM_NCPAINT: {
      if (!handle_) break;
      HDC dc = GetWindowDC(handle_);
      RECT r{0, 0, Width(), Height()};
      DrawEdge(dc, r, BDR_RAISEDOUTER, BF_RECT);
      ReleaseDC(handle_, dc);
      result = 0;
      return;
    }
    case forms::CM_FONTCHANGED: {
      ui::FontSpec spec;
      spec.Name = font_.Name();
      spec.Size = font_.Size();
      painter_.FontManager.SetFont(&spec);
      Measure();
      break;
    }
    case forms::CM_TEXTCHANGED: Measure(); break;
    default: break;
  }
  forms::THintWindow::WndProc(message, wParam, lParam, result);
}

void TateHintWindow::PaintWindow(forms::TCanvas& canvas) {
  const RECT client = ClientRect();
  std::int32_t y = 1;
  for (std::int32_t i = 0; i < painter_.LineCount(); ++i) {
    const std::int32_t h = painter_.LineHeight(i);
    painter_.DrawLine(canvas, i, {1, y, client.right - 1, y + h}, false, false);
    y += h;
  }
}

// ---- TateHint

TateHint::TateHint(TComponent* owner) : TComponent(owner) {
  // A new TateTimer is enabled, so it is switched off first; otherwise setting the handler would
  // start it ticking.
  timer_.SetEnabled(false);
  timer_.SetInterval(50);
  timer_.SetOnTimer([this](TObject*) { Tick(); });
}

// The handler captures this, so it is taken away before the members are destroyed; removing it
// also stops a running timer.
TateHint::~TateHint() {
  timer_.SetOnTimer(nullptr);
  timer_.SetEnabled(false);
}

bool TateHint::Visible() const {
  return window_.HandleAllocated() && IsWindowVisible(const_cast<TateHintWindow&>(window_).Handle());
}

void TateHint::SetVisible(bool value) {
  if (!value) {
    Hide();
    return;
  }
  POINT p;
  GetCursorPos(&p);
  Show(p, 20);
}

// While the window is not visible only the text is stored, and Show measures it later. A visible
// hint is resized at once with its top left corner kept.
void TateHint::SetCaption(const WideString& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  if (Visible()) {
    window_.SetCaption(caption_, Rich);
    rect_.right = rect_.left + window_.CaptionSize().cx;
    rect_.bottom = rect_.top + window_.CaptionSize().cy;
    ShowWindowNow();
  }
}

void TateHint::Show(POINT screen, std::int32_t offset) {
  if (caption_.empty()) {
    Hide();
    return;
  }
  offset_ = offset;
  window_.SetCaption(caption_, Rich);
  const SIZE size = window_.CaptionSize();
  rect_ = {screen.x, screen.y, screen.x + size.cx, screen.y + size.cy};
  MONITORINFO info;
  if (GetMonitorInfoW(MonitorFromPoint(screen, MONITOR_DEFAULTTONEAREST), info) && rect_.right > info.rcWork.right) {
    // With a work area from 0 to 1920, a hint 100 wide at 1900 ends at 2000 and moves left by 80.
    // One 3000 wide at 500 passes the edge by 1580 but moves only 500, so that its start stays in
    // view.
    const std::int32_t shift = std::min(rect_.right - info.rcWork.right, std::max(rect_.left - info.rcWork.left, 0));
    rect_.left -= shift;
    rect_.right -= shift;
  }
  state_ = Waiting;
  ticks_ = 0;
  timer_.SetEnabled(true);
  if (Immediate) Tick();
}

// rect_ is kept without the offset, which is added only here, so Inside tests the place asked for
// and not the moved window.
void TateHint::ShowWindowNow() {
  const bool before = Visible();
  window_.ActivateHint({rect_.left, rect_.top + offset_, rect_.right, rect_.bottom + offset_}, caption_);
  if (!before && OnVisibleChanged) OnVisibleChanged(this);
}

void TateHint::HideWindow() {
  if (!Visible()) return;
  ShowWindow(window_.Handle(), SW_HIDE);
  if (OnVisibleChanged) OnVisibleChanged(this);
}

void TateHint::Hide() {
  HideWindow();
  ticks_ = 0;
  state_ = Hidden;
  timer_.SetEnabled(false);
}

bool TateHint::Inside() const {
  if (!HotArea) return true;
  POINT p;
  GetCursorPos(&p);
  // For a rectangle from 100 to 120 the height is 20, so y from 80 to 119 counts as inside.
  const std::int32_t h = rect_.bottom - rect_.top;
  return p.x >= rect_.left && p.x < rect_.right && p.y >= rect_.top - h && p.y < rect_.bottom;
}

void TateHint::Tick() {
  // ticks_ counts the ticks already spent in this state, so the first one sees 0. With an interval
  // of 50 and a pause of 500, ten ticks only count and the eleventh, with elapsed at 500, shows
  // the window.
  const std::int64_t elapsed = std::int64_t{ticks_} * timer_.Interval();
  const auto& app = forms::ApplicationHints();
  switch (state_) {
    case Shown:
      if (AutoHide && (!Inside() || elapsed >= app.HintHidePause)) {
        HideWindow();
        ticks_ = 0;
        state_ = Hidden;
      } else {
        ++ticks_;
      }
      break;
    // Reached on the tick after Shown or Waiting gave up, as those leave the timer running. With
    // HotArea on and the pointer still inside, it goes on until the pointer leaves.
    case Hidden:
      HideWindow();
      ticks_ = 0;
      // Outside the hot area, or without one (inside for ever): nothing more to wait for.
      if (!Inside() || !HotArea) timer_.SetEnabled(false);
      break;
    case Waiting: {
      if (AutoHide && !Inside()) {
        state_ = Hidden;
        break;
      }
      const std::int32_t pause = ShortPause || Visible() ? app.HintShortPause : app.HintPause;
      if (Immediate || elapsed >= pause) {
        ShowWindowNow();
        ticks_ = 0;
        state_ = Shown;
      } else {
        ++ticks_;
      }
      break;
    }
  }
}

// ---- the command's entries

TateHintPicture ShowHintPicture(const WideString& text, bool rich, const WideString& fontName, std::int32_t fontSize,
                                const POINT* at) {
  // Immediate is on by default, so Tick shows the window before ShowAt or SetVisible returns, and
  // no message loop is needed.
  TateHint hint;
  hint.Rich = rich;
  hint.Window().Font().SetName(fontName);
  hint.Window().Font().SetSize(fontSize);
  WideString caption;
  for (char16_t c : text) {
    if (c == u'\n') caption += u'\r';
    caption += c;
  }
  hint.SetCaption(caption);
  if (at) hint.ShowAt(*at);
  else hint.SetVisible(true);
  TateHintPicture picture;
  if (!hint.Visible()) return picture;
  HWND window = hint.Window().Handle();
  UpdateWindow(window);
  GetWindowRect(window, picture.Window);
  picture.Picture = CaptureWindow(window, false);
  hint.Hide();
  return picture;
}

std::vector<TateHintTraceStep> TraceHint(const WideString& text, std::int64_t ms, bool immediate,
                                         std::int64_t leaveAt) {
  ManualClock clock(1000);
  // Installed before the hint is made, so that its timer runs on this clock, and, being declared
  // earlier, still in place when the hint is destroyed.
  ScopedClock scoped(clock);
  std::vector<TateHintTraceStep> steps;
  auto name = [](TateHint::State s) {
    return s == TateHint::Shown ? "shown" : s == TateHint::Hidden ? "hidden" : "waiting";
  };
  TateHint hint;
  hint.Immediate = immediate;
  hint.HotArea = true;
  hint.SetCaption(text);
  MONITORINFO info;
  GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), info);
  const POINT inside{info.rcWork.left + 100, info.rcWork.top + 100};
  MouseInput(MouseAction::Move, inside);
  std::int64_t now = 0;
  std::string last = "waiting";
  auto note = [&] {
    const std::string s = name(hint.CurrentState());
    if (s != last) steps.push_back({now, s});
    last = s;
  };
  // Visible := True at the pointer: the hint waits, and an immediate one is shown at once.
  hint.SetVisible(true);
  // The starting state is entered by hand, because an immediate hint has already left it: its
  // trace begins with waiting at 0, then shown at 0.
  steps.push_back({0, "waiting"});
  note();
  MSG message;
  for (now = 0; now <= ms; ++now) {
    // Moves the pointer before the messages of the same millisecond are handled, so a tick due
    // then already sees it outside. With -1 no value of now matches.
    if (now == leaveAt) MouseInput(MouseAction::Move, {info.rcWork.right - 1, info.rcWork.bottom - 1});
    while (PeekMessage(&message, 0, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) break;
      DispatchMessage(&message);
      note();
    }
    if (now < ms) clock.Advance(1);
  }
  return steps;
}

}  // namespace pw::editor
