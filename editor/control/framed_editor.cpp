/*
 * Lays drawn scroll bars over an editor's system bars and sets that editor in a frame. The system
 * bars stay the source of truth: after a message that may have moved them, the editor copies their
 * rectangle, range, page and position to the drawn ones. A press or drag on a drawn bar goes the
 * other way, as a scroll message to the editor, whose handling then places the bars again. A drawn
 * bar's position is thus a copy that the next placing overwrites. Editor, bars and container refer
 * to one another by plain pointers, so removal notices and the order of teardown matter.
 */
#include "editor/control/framed_editor.h"

#include <algorithm>

#include "platform/ui/colors.h"
#include "platform/ui/window_system.h"

namespace pw::editor {

namespace {

// In pixels. A long range would otherwise shrink the thumb to nothing: a track of 160 with 20 of
// 10000 rows in a page gives 160 * 20 / 10000 = 0, raised to 8.
constexpr std::int32_t kMinThumb = 8;
constexpr unsigned WM_WINDOWPOSCHANGED_ = 0x0047, WM_NCPAINT_ = 0x0085;

}  // namespace

// Returns a reference so that callers can write the switch as well as read it. PlaceScrollBars
// reads it at each call, so a change counts from the next placing.
bool& VendorScrollBars() {
  static bool on = true;
  return on;
}

// ---- TcxScrollBar -------------------------------------------------------------------------------

const TClassInfo TcxScrollBar::Class{u"TcxScrollBar", &forms::TCustomControl::Class};

// Starts hidden and square; PlaceBar gives the real bounds and shows the bar once the system bar
// is known to show.
TcxScrollBar::TcxScrollBar(TComponent* owner) : forms::TCustomControl(owner) {
  bounds_ = {0, 0, kScrollBarSize, kScrollBarSize};
  visible_ = false;
}

// The order of the clamps matters, as each uses the value before it. With range 0 .. 99 and page
// 20 the last position is 99 - 19 = 80, so 95 becomes 80; with page 0 the position may reach 99. A
// max below min becomes min.
void TcxScrollBar::SetScrollParams(std::int32_t min, std::int32_t max, std::int32_t position, std::int32_t page) {
  max = std::max(max, min);
  page = std::clamp(page, 0, max - min + 1);
  position = std::clamp(position, min, std::max(min, max - std::max(page - 1, 0)));
  if (min == min_ && max == max_ && page == page_ && position == position_) return;
  min_ = min, max_ = max, page_ = page, position_ = position;
  Invalidate();
}

// Half the length at most, so on a very short bar the two buttons meet and the track is empty
// rather than negative.
std::int32_t TcxScrollBar::ButtonSize() const { return std::min(kScrollBarSize, Length() / 2); }

// Offsets run from the bar's start, buttons included. With a track of 160, range 0 .. 99 and page
// 20, the thumb is 32 long; position 40 puts its top at button + 128 * 40 / 80 = button + 64, and
// the last position, 80, ends it exactly at the track's end. The products are 64-bit so that large
// ranges do not overflow.
void TcxScrollBar::ThumbBounds(std::int32_t& top, std::int32_t& bottom) const {
  const std::int32_t button = ButtonSize(), track = std::max(Length() - 2 * button, 0);
  const std::int64_t range = std::int64_t{max_} - min_ + 1;
  std::int32_t size = page_ > 0 ? static_cast<std::int32_t>(std::int64_t{track} * page_ / range) : kMinThumb;
  size = std::min(std::max(size, kMinThumb), track);
  // At least 1, since a page that covers the whole range leaves nothing to divide by; the position
  // is then min_, so the thumb stays at the track's start.
  const std::int64_t span = std::max<std::int64_t>(range - std::max(page_, 1), 1);
  top = button + static_cast<std::int32_t>(std::int64_t{track - size} * (position_ - min_) / span);
  bottom = top + size;
}

void TcxScrollBar::PaintWindow(forms::TCanvas& canvas) {
  const RECT r = ClientRect();
  // Flat: an ultra-flat look draws no edges; the others frame each part.
  const bool edges = lookAndFeel_.EffectiveKind() != forms::lfUltraFlat;
  canvas.Brush().SetColor(forms::clBtnFace);
  canvas.FillRect(r);
  const bool vertical = Kind == TScrollBarKind::sbVertical;
  const std::int32_t button = ButtonSize();
  std::int32_t top = 0, bottom = 0;
  ThumbBounds(top, bottom);
  // Turns a stretch along the bar into a rectangle over its full thickness, so the drawing below
  // serves both kinds.
  auto part = [&](std::int32_t from, std::int32_t to) {
    return vertical ? RECT{r.left, from, r.right, to} : RECT{from, r.top, to, r.bottom};
  };
  const std::uint32_t shadow = 0xFF000010;  // clBtnShadow
  canvas.Brush().SetColor(shadow);
  canvas.FillRect(part(top, bottom));
  if (edges) {
    canvas.Pen().SetColor(shadow);
    for (const RECT& p : {part(0, button), part(Length() - button, Length())}) {
      canvas.MoveTo(p.left, p.top);
      canvas.LineTo(p.right - 1, p.top);
      canvas.LineTo(p.right - 1, p.bottom - 1);
      canvas.LineTo(p.left, p.bottom - 1);
      canvas.LineTo(p.left, p.top);
    }
  }
  // The arrows: a small triangle of the button text colour in each button.
  canvas.Pen().SetColor(forms::clBtnText);
  for (int end = 0; end < 2; ++end) {
    const RECT p = part(end ? Length() - button : 0, end ? Length() : button);
    const std::int32_t cx = (p.left + p.right) / 2, cy = (p.top + p.bottom) / 2;
    // Four strokes of 1, 3, 5 and 7 pixels make the triangle; the + 1 is there because LineTo
    // leaves out its end point. At the far end the widths run backwards.
    for (std::int32_t i = 0; i < 4; ++i) {
      const std::int32_t d = end ? 3 - i : i;  // the tip towards the end
      if (vertical) {
        canvas.MoveTo(cx - d, cy - 2 + i);
        canvas.LineTo(cx + d + 1, cy - 2 + i);
      } else {
        canvas.MoveTo(cx - 2 + i, cy - d);
        canvas.LineTo(cx - 2 + i, cy + d + 1);
      }
    }
  }
}

// The handler works on this call's copy of the position. For the thumb codes the bar then takes
// what the handler left there: asked for 90 and told 80, it shows 80. For the other codes the bar
// does not move itself; the new position comes from the handler's side through SetScrollParams.
void TcxScrollBar::Fire(int code, std::int32_t position) {
  if (OnScroll) OnScroll(static_cast<TComponent*>(this), code, position);
  if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) SetPosition(position);
}

void TcxScrollBar::MouseDown(forms::TMouseButton button, forms::TShiftState shift, std::int32_t x, std::int32_t y) {
  forms::TCustomControl::MouseDown(button, shift, x, y);
  if (button != forms::TMouseButton::mbLeft) return;
  const std::int32_t at = Along(x, y), size = ButtonSize();
  std::int32_t top = 0, bottom = 0;
  ThumbBounds(top, bottom);
  pressed_ = true;
  thumb_ = false;
  // With the mouse captured, a drag goes on when the pointer leaves the narrow bar, and the
  // release still arrives here.
  if (handle_) SetCapture(handle_);
  if (at < size) {
    Fire(SB_LINEUP, position_);
  } else if (at >= Length() - size) {
    Fire(SB_LINEDOWN, position_);
  } else if (at < top) {
    Fire(SB_PAGEUP, position_);
  } else if (at >= bottom) {
    Fire(SB_PAGEDOWN, position_);
  } else {
    // A press on the thumb fires nothing yet. It records where the drag began, and trackPosition_
    // starts at the current position so that a release without a move places the thumb where it
    // was.
    thumb_ = true;
    pressOffset_ = at;
    pressPosition_ = trackPosition_ = position_;
  }
}

void TcxScrollBar::MouseMove(forms::TShiftState shift, std::int32_t x, std::int32_t y) {
  forms::TCustomControl::MouseMove(shift, x, y);
  if (!pressed_ || !thumb_) return;
  std::int32_t top = 0, bottom = 0;
  ThumbBounds(top, bottom);
  // The pixels the thumb can travel, at least 1 because it is a divisor below.
  const std::int64_t travel = std::max<std::int64_t>(Length() - 2 * ButtonSize() - (bottom - top), 1);
  const std::int64_t span = std::max<std::int64_t>(std::int64_t{max_} - min_ - std::max(page_ - 1, 0), 0);
  // Reckoned from the press and not from the last move, so rounding does not add up over a drag.
  // With 128 pixels of travel and a span of 80, moving 16 pixels adds 16 * 80 / 128 = 10
  // positions.
  trackPosition_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(
      pressPosition_ + (std::int64_t{Along(x, y)} - pressOffset_) * span / travel, min_, min_ + span));
  Fire(SB_THUMBTRACK, trackPosition_);
}

void TcxScrollBar::MouseUp(forms::TMouseButton button, forms::TShiftState shift, std::int32_t x, std::int32_t y) {
  if (pressed_ && button == forms::TMouseButton::mbLeft) {
    pressed_ = false;
    // Released only if this bar still holds it, as another window may have taken the capture
    // since.
    if (handle_ && GetCapture() == handle_) ReleaseCapture();
    // The thumb is placed before SB_ENDSCROLL, so the end code carries the position that the
    // placing settled on.
    if (thumb_) Fire(SB_THUMBPOSITION, trackPosition_);
    thumb_ = false;
    Fire(SB_ENDSCROLL, position_);
  }
  forms::TCustomControl::MouseUp(button, shift, x, y);
}

// ---- TInnerEdit ---------------------------------------------------------------------------------

const TClassInfo TInnerEdit::Class{u"TInnerEdit", &TcvEditor::Class};

TInnerEdit::TInnerEdit(TComponent* owner) : TcvEditor(owner) {
  for (TScrollBarKind kind : {TScrollBarKind::sbHorizontal, TScrollBarKind::sbVertical}) {
    auto* bar = new TcxScrollBar(this);
    bar->Kind = kind;
    bar->LookAndFeel().Master = &lookAndFeel_;
    const bool vertical = kind == TScrollBarKind::sbVertical;
    // The position is read back after the message, because the editor may stop short of what was
    // asked; Fire hands that value to the bar. Without a window the position is left as given.
    bar->OnScroll = [this, vertical](TObject*, int code, std::int32_t& position) {
      if (!HandleAllocated()) return;
      const WPARAM wParam = static_cast<WPARAM>(code) | static_cast<WPARAM>(static_cast<std::uint16_t>(position)) << 16;
      Perform(vertical ? WM_VSCROLL : WM_HSCROLL, wParam, 0);
      position = GetScrollPos(vertical ? SB_VERT : SB_HORZ);
    };
    (vertical ? vBar_ : hBar_) = bar;
    // Asks to be told when a bar is freed, so that Notification can clear its pointer.
    FreeNotification(bar);
  }
  // The frame is the container's. Without a border the editor's scroll bars also reach the
  // window's edge, which FillCorner's arithmetic relies on.
  SetBorderStyle(0);
  controlStyle_ |= forms::csDoubleClicks;
}

TInnerEdit::~TInnerEdit() = default;

void TInnerEdit::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove) {
    if (component == hBar_) hBar_ = nullptr;
    if (component == vBar_) vBar_ = nullptr;
  }
  TcvEditor::Notification(component, operation);
}

void TInnerEdit::PlaceBar(TcxScrollBar& bar, int which) {
  SCROLLBARINFO info;
  const bool shown = ::pw::GetScrollBarInfo(handle_, which == SB_VERT ? OBJID_VSCROLL : OBJID_HSCROLL, &info) &&
                     !(info.rgstate[0] & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN));
  // Without a Container the editor's own parent takes the bars, so they lie beside the editor as
  // siblings and not inside its client area.
  forms::TWinControl* parent = Container ? static_cast<forms::TWinControl*>(Container) : Parent();
  if (!shown || !parent || !parent->HandleAllocated()) {
    bar.SetVisible(false);
    return;
  }
  if (bar.Parent() != parent) bar.SetParent(parent);
  POINT corner{info.rcScrollBar.left, info.rcScrollBar.top};
  ScreenToClient(parent->Handle(), corner);
  bar.SetBounds(corner.x, corner.y, info.rcScrollBar.Width(), info.rcScrollBar.Height());
  bar.SetVisible(true);
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  ::pw::GetScrollInfo(handle_, which, &si);
  const std::int32_t max = std::max(si.nMax, 0);
  // The page is capped while still unsigned, so a huge nPage does not turn negative in the cast:
  // with max 99 the greatest page is 100.
  bar.SetScrollParams(si.nMin, max, si.nPos, static_cast<std::int32_t>(std::min<unsigned>(si.nPage, max + 1u)));
  // Over the editor's bar: the last child made is the topmost.
  if (bar.HandleAllocated()) SetWindowPos(bar.Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  bar.Invalidate();
}

void TInnerEdit::PlaceScrollBars() {
  // placing_ stops a nested run, since showing or moving a bar can send messages that lead back
  // here. The bars are tested because either may have been freed.
  if (placing_ || barUpdates_ > 0 || !VendorScrollBars() || !hBar_ || !vBar_ || !handle_) return;
  placing_ = true;
  // Clears the flag however the function is left, so that later placings are not blocked.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{placing_};
  ++barUpdates_;
  PlaceBar(*hBar_, SB_HORZ);
  PlaceBar(*vBar_, SB_VERT);
  --barUpdates_;
  FillCorner();
}

// Paints through the window DC, whose origin is the window's top left corner, because the corner
// lies outside the client area. In a 300 by 200 window with bars 17 thick it is the square from
// (283, 183) to (300, 200).
void TInnerEdit::FillCorner() {
  if (!hBar_ || !vBar_ || !hBar_->Visible() || !vBar_->Visible() || !handle_) return;
  RECT window;
  GetWindowRect(handle_, window);
  HDC dc = GetWindowDC(handle_);
  if (!dc) return;
  const RECT corner{window.Width() - vBar_->Width(), window.Height() - hBar_->Height(), window.Width(),
                    window.Height()};
  HBRUSH brush = CreateSolidBrush(ui::ColorToRGB(forms::clBtnFace));
  FillRect(dc, corner, brush);
  DeleteObject(brush);
  ReleaseDC(static_cast<std::int32_t>(handle_), dc);
}

void TInnerEdit::WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) {
  if (Container && message == WM_GETDLGCODE_) {
    TcvEditor::WndProc(message, wParam, lParam, result);
    result |= 0x80;                                    // the characters
    if (GetKeyState(VK_CONTROL) >= 0) result |= 0x02;  // Tab, unless Ctrl is held
    return;
  }
  if (Container) {
    switch (message) {
      case WM_SETFOCUS:
      case WM_KILLFOCUS: {
        // The container hears first, unless the focus only moves within the editor's own window
        // (wParam: the window it comes from or goes to).
        const HWND other = static_cast<HWND>(wParam);
        if (!(handle_ && other && (other == handle_ || IsChild(handle_, other)))) Container->FocusChanged();
        break;
      }
      case WM_MOUSEWHEEL_: {
        // The halves are cast to signed 16 bits because screen coordinates can be negative, as on
        // a monitor left of the primary one: 0xFFF6 is -10. The wheel delta below is signed
        // likewise.
        const POINT at{static_cast<std::int16_t>(lParam & 0xFFFF), static_cast<std::int16_t>((lParam >> 16) & 0xFFFF)};
        if (Container->DoMouseWheel(forms::MouseShiftState(wParam), static_cast<std::int16_t>((wParam >> 16) & 0xFFFF),
                                    at)) {
          result = 1;  // taken by the container: the editor does not scroll
          return;
        }
        break;
      }
      default: break;
    }
  }
  // Taken before the editor handles the message, so that a difference afterwards shows that its
  // bars were updated meanwhile, whatever the message was. Placing depends on this counter, so it
  // must go on counting each update.
  const std::int32_t before = View().ScrollBarUpdates;
  TcvEditor::WndProc(message, wParam, lParam, result);
  // Drawing the non-client area paints over the corner, so it is filled again afterwards.
  if (message == WM_NCPAINT_) FillCorner();
  // A change of the editor's enabled state is drawn by the container too.
  if (message == forms::CM_ENABLEDCHANGED && Container) Container->Invalidate();
  if (View().ScrollBarUpdates != before || message == WM_WINDOWPOSCHANGED_ || message == WM_HSCROLL ||
      message == WM_VSCROLL || message == WM_MOUSEWHEEL_)
    PlaceScrollBars();
}

// ---- TcxFramedEditor ----------------------------------------------------------------------------

const TClassInfo TcxFramedEditor::Class{u"TcxFramedEditor", &forms::TcxContainer::Class};

// Container is set after the parent and the name, so messages sent by those two steps take the
// editor's plain path in WndProc.
TcxFramedEditor::TcxFramedEditor(TComponent* owner) : forms::TcxContainer(owner) {
  editor_ = new TInnerEdit(this);
  editor_->SetParent(this);
  editor_->SetName(u"cvEditor");
  editor_->Container = this;
  editor_->SetTabStop(false);
  SetInnerControl(editor_);
}

void TcxFramedEditor::WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) {
  forms::TcxContainer::WndProc(message, wParam, lParam, result);
  // The container handles the message first; the editor takes the focus only if it can, and
  // otherwise the focus stays with the container.
  if (message == WM_SETFOCUS && editor_ && editor_->CanFocus()) editor_->SetFocus();
}

// The container lets go of the inner control before it is deleted, so it keeps no pointer to a
// freed editor. Deleting it here, and not in a base destructor, means that Container is still a
// whole object while the editor goes.
TcxFramedEditor::~TcxFramedEditor() {
  SetInnerControl(nullptr);
  delete editor_;
}

}  // namespace pw::editor
