// The editor control's mouse: caret placement, mouse selections (stream, column, word bounds),
// dragging the selection to move or copy it, dragging the right margin with its hint, gutter
// clicks, hyper strings under the pointer, and the cursor of each state.
//
// The selection update reads the last point the control heard of (a press or a move) rather
// than the pointer's position on the screen: both are the same in a message loop, and a
// direct call of MouseMove behaves as its message would.
//
// The class library's mouse-up of this control once marked numeric-keypad minus as held and
// toggled in the thread's keyboard state; nothing reads that entry and this control leaves the
// keyboard state alone.
#include <algorithm>
#include <cstdlib>

#include "editor/control/editor.h"
#include "platform/rtl/strings.h"
#include "platform/ui/window_system.h"

namespace pw::editor {

namespace {

constexpr const char16_t* kMouseDownGroup = u"{D0006EF3-D52E-4D92-B634-8EFA7A5B4E6F}";
constexpr const char16_t* kMouseCaretGroup = u"{F4B74585-362D-4450-89E5-8AB2A79D037D}";
constexpr const char16_t* kMouseSelectGroup = u"{DD19A170-F1F6-4E8C-A222-D474C4CA2A91}";
constexpr const char16_t* kDragGroup = u"{B9161CEB-FA8C-463D-AD6F-203FF049DD93}";
// The margin is dragged up to this position (its setter keeps it at 200 or more).
constexpr std::int32_t kMaxMarginPosition = 5000;
// A gutter press is no click once the pointer moved this far in either direction.
constexpr std::int32_t kGutterClickSlop = 4;
// The screen's built-in cursors the control chooses.
using forms::crArrow, forms::crIBeam, forms::crNoDrop, forms::crHSplit;

// An undo group for the scope.
class MouseGroup {
 public:
  MouseGroup(TateEditorSource& source, const char16_t* tag) : undo_(source.UndoManager()) { undo_.BeginGroup(tag); }
  ~MouseGroup() { undo_.EndGroup(); }
  MouseGroup(const MouseGroup&) = delete;
  MouseGroup& operator=(const MouseGroup&) = delete;

 private:
  TateUndoManager& undo_;
};

// The source's change bracket for the scope.
class MouseUpdate {
 public:
  explicit MouseUpdate(TateEditorSource& source) : source_(source) { source_.BeginChange(); }
  ~MouseUpdate() noexcept(false) { source_.EndChange(); }
  MouseUpdate(const MouseUpdate&) = delete;
  MouseUpdate& operator=(const MouseUpdate&) = delete;

 private:
  TateEditorSource& source_;
};

// A counter raised for the scope.
class Raised {
 public:
  explicit Raised(std::int32_t& counter) : counter_(counter) { ++counter_; }
  ~Raised() { --counter_; }
  Raised(const Raised&) = delete;
  Raised& operator=(const Raised&) = delete;

 private:
  std::int32_t& counter_;
};

TRect OrderedPoints(TPoint a, TPoint b) {
  if (b.Y < a.Y || (b.Y == a.Y && b.X < a.X)) std::swap(a, b);
  return {a.X, a.Y, b.X, b.Y};
}

bool AltHeld() { return GetKeyState(VK_MENU) < 0; }
bool CtrlHeld() { return GetKeyState(VK_CONTROL) < 0; }

}  // namespace

void TcvEditor::SetMouseMode(std::uint8_t mode) {
  if (mode == mouseMode_) return;
  auto& undo = GetSource().UndoManager();
  if (mode == 2) undo.BeginGroup(kDragGroup);
  else if (mouseMode_ == 2) undo.EndGroup();
  mouseMode_ = mode;
}

std::int32_t TcvEditor::GutterZone(std::int32_t x) {
  const std::int32_t numbers = painter_->LineNumbersWidth();
  if (x >= numbers) {
    const std::int32_t level = painter_->OutlineLevelAt(x);
    if (visual_->Preferences().UseOutlining() && level >= 1 && level <= context_.OutlineDepth) return 3;
    // The bar right of the numbers (and of the outline tree) shows the changed lines.
    return 2;
  }
  return 1;
}

void TcvEditor::ShowMarginHint(const WideString& text, POINT client) {
  if (!marginHint_) {
    marginHint_ = new TateHint(this);
    marginHint_->AutoHide = false;
  }
  if (handle_) ClientToScreen(handle_, client);
  marginHint_->SetCaption(text);
  marginHint_->ShowAt(client);
}

void TcvEditor::MouseDown(forms::TMouseButton button, forms::TShiftState shift, std::int32_t x, std::int32_t y) {
  auto& source = GetSource();
  auto& undo = source.UndoManager();
  const std::int32_t depth = undo.GroupDepth();
  const bool wasDragging = mouseMode_ == 2;
  inMouseButton_ = true;
  mouseOutside_ = false;
  try {
    mouseDown_ = true;
    downPoint_ = lastMousePoint_ = {x, y};
    if (handle_) SetCapture(handle_);
    const POINT point{x, y};
    const bool left = button == forms::TMouseButton::mbLeft, dbl = (shift & forms::ssDouble) != 0;
    const bool inGutter = painter_->IsInGutter(point);
    marginDragging_ = overMargin_ && left;
    if (marginDragging_) {
      ShowMarginHint(IntToWide(visual_->RightMargin().Position()), {x, y - 24});
    } else if (!inGutter) {
      // The marker behind a collapsed block's first line expands the block.
      const TPoint at = ClientToText(point);
      auto& strings = source.Strings();
      if (strings.IsValidLine(at.Y)) {
        TateCollapseBlock* block = strings.LineBlock(at.Y);
        const bool collapsedStart = block && block->IsBlock() && block->Collapsed() && block->StartLine() == at.Y;
        if (painter_->HitTest(point, at, source.LineWidth(at.Y), collapsedStart) == 2) block->Expand(false);
      }
    }
    forms::TCustomControl::MouseDown(button, shift, x, y);
    if (CanFocus()) {
      MouseGroup group(source, kMouseDownGroup);
      if (handle_ && GetFocus() != handle_) SetFocus();
      if ((button != forms::TMouseButton::mbRight || (options_ & 16)) && !overMargin_) {
        TPoint pos = ClientToText(point);
        if (inGutter) pos.X = leftChar_;
        if (pos != caret_) {
          // The caret's move must not hide the selection the press may drag.
          Raised keep(selectionNesting_);
          MouseGroup caretGroup(source, kMouseCaretGroup);
          MouseUpdate update(source);
          source.SetCaretPos(pos.X, pos.Y);
        }
      }
      if (left && dbl) {
        if (!inGutter) SelectWord();
      } else if (left && mouseMode_ == 0) {
        if (!marginDragging_) {
          if (SelAvail() && IsInSelection(caret_.X, caret_.Y) && editorProps_->EnableDragging() &&
              !source.GetReadOnly()) {
            if (shift & forms::ssShift) {
              StartMouseSelection(true);
            } else {
              SetMouseMode(2);
              if (OnStartDrag) OnStartDrag(this);
            }
          } else if (!inGutter) {
            StartMouseSelection((shift & forms::ssShift) != 0);
          }
        }
        wordSelecting_ = wordSelectingDone_ = false;
      } else if (left && mouseMode_ == 4) {
        SetMouseMode(0);
      }
    }
    gutterClickPending_ = inGutter;
  } catch (...) {
    // Close what this press opened (and the drag it began), give the capture back.
    mouseDown_ = false;
    inMouseButton_ = false;
    mouseMode_ = 0;
    const std::int32_t keep = wasDragging ? depth - 1 : depth;
    while (undo.GroupDepth() > std::max(keep, 0)) undo.EndGroup();
    if (handle_ && GetCapture() == handle_) ReleaseCapture();
    throw;
  }
  inMouseButton_ = false;
}

void TcvEditor::StartMouseSelection(bool shift) {
  SetMouseMode(1);
  if (!shift || selectionAnchor_.Y < 0) selectionAnchor_ = caret_;
  lastMousePos_ = {-1, -1};
  UpdateMouseSelection();
}

void TcvEditor::PlaceSelectionCaret(TPoint pos) {
  auto& source = GetSource();
  TPoint target = pos;
  if (editorProps_->WordSelection()) {
    std::int32_t ws = 0, we = 0;
    source.GetWordBounds(pos, 0, false, ws, we);
    const bool found = we > ws || (we == ws && ws > 0);
    const bool forwards = selectingForwards_;
    const bool inside = forwards ? (ws - 1 < pos.X && pos.X <= we) : (ws - 1 <= pos.X && pos.X < we);
    const TPoint a = selectionAnchor_;
    const bool anchorInWord = a.Y == pos.Y && ws <= a.X && a.X <= we;
    const bool away = a.Y == pos.Y ? ((a.X <= pos.X) == forwards) : (pos.Y > a.Y ? forwards : !forwards);
    if (found && inside && !anchorInWord && away) {
      target = forwards ? TPoint{we, pos.Y} : TPoint{ws - 1, pos.Y};
      wordSelecting_ = true;
    }
  }
  source.SetCaretPos(target.X, target.Y);
}

void TcvEditor::UpdateMouseSelection() {
  if ((mouseMode_ != 1 && mouseMode_ != 2) || overMargin_) return;
  auto& source = GetSource();
  const TPoint pos = ClientToText(lastMousePoint_);
  if (pos == lastMousePos_) return;
  MouseGroup group(source, kMouseSelectGroup);
  if (mouseMode_ == 1) {
    Raised nesting(selectionNesting_);
    MouseUpdate update(source);
    if (lastMousePos_.Y >= 0 && pos.X != lastMousePos_.X) selectingForwards_ = pos.X > lastMousePos_.X;
    lastMousePos_ = pos;
    std::uint8_t mode = 1;
    if (AltHeld() && !visual_->RightMargin().WordWrap()) mode = 2;
    if (mode == 1) PlaceSelectionCaret(pos);
    else source.SetCaretPos(pos.X, pos.Y);
    const TPoint c = caret_;
    if (mode == 1) ChangeSelection(1, OrderedPoints(selectionAnchor_, c));
    else ChangeSelection(2, {selectionAnchor_.X, selectionAnchor_.Y, c.X, c.Y});
    if (wordSelecting_ && !wordSelectingDone_ && mode == 1) {
      std::int32_t ws = 0, we = 0;
      source.GetWordBounds(selectionAnchor_, 0, false, ws, we);
      if (ws > 0 && we >= ws && selectionAnchor_.X >= ws - 1 && selectionAnchor_.X <= we) {
        TRect r = GetSelectionRect();
        if (selectingForwards_) {
          selectionAnchor_.X = ws - 1;
          r.Left = selectionAnchor_.X;
        } else {
          selectionAnchor_.X = we;
          r.Right = selectionAnchor_.X;
        }
        ChangeSelection(1, r);
      }
      wordSelectingDone_ = true;
    }
  } else if (!mouseOutside_) {
    // The caret marks the drop position; the selection stays.
    Raised nesting(selectionNesting_);
    MouseUpdate update(source);
    lastMousePos_ = pos;
    source.SetCaretPos(pos.X, pos.Y);
  }
}

void TcvEditor::MouseMove(forms::TShiftState shift, std::int32_t x, std::int32_t y) {
  lastMousePoint_ = {x, y};
  if (std::abs(x - downPoint_.x) >= kGutterClickSlop || std::abs(y - downPoint_.y) >= kGutterClickSlop)
    gutterClickPending_ = false;
  if (handle_ && mouseDown_) {
    RECT client;
    GetClientRect(handle_, client);
    mouseOutside_ = x < client.left || y < client.top || x >= client.right || y >= client.bottom;
  }
  forms::TCustomControl::MouseMove(shift, x, y);
  auto& margin = visual_->RightMargin();
  const bool buttons = (shift & (forms::ssLeft | forms::ssRight | forms::ssMiddle)) != 0;
  overMargin_ = !buttons && margin.CanDrag && margin.Visible() && std::abs(x - painter_->RightMarginX()) < 2;
  if (marginDragging_) {
    painter_->SetRightMarginX(x);
    margin.SetPosition(std::min(margin.Position(), kMaxMarginPosition));
    ShowMarginHint(IntToWide(margin.Position()), {x + 8, y - 32});
    Repaint();
  } else if (mouseMode_ == 1 || mouseMode_ == 2) {
    UpdateMouseSelection();
  } else if (mouseMode_ == 3) {
    SetMouseMode(0);
  }
  UpdateCursor();
}

void TcvEditor::MouseUp(forms::TMouseButton button, forms::TShiftState shift, std::int32_t x, std::int32_t y) {
  auto& source = GetSource();
  auto& undo = source.UndoManager();
  const std::int32_t depth = undo.GroupDepth();
  const bool wasDragging = mouseMode_ == 2;
  inMouseButton_ = true;
  try {
    lastMousePoint_ = {x, y};
    if (marginDragging_) {
      if (marginHint_) marginHint_->Hide();
      marginDragging_ = false;
      VisualPropertiesChanged();
      ReadSourceAgain();
    }
    const POINT point{x, y};
    if (gutterClickPending_ && painter_->IsInGutter(point)) {
      const TPoint before = caret_;
      const TPoint at = ClientToText(point);
      const std::int32_t zone = GutterZone(x);
      if (zone == 3) {
        TateCollapseBlock* block = source.Strings().LineBlock(at.Y);
        if (block && block->IsBlock() && block->StartLine() == at.Y) block->SetCollapsed(!block->Collapsed());
      } else if (OnGutterClick) {
        OnGutterClick(this, at.Y, zone, shift, painter_->IconIndexAt(at.Y, x));
      }
      gutterClickPending_ = false;
      if (caret_ != before) HideSelectionMark();
    }
    gutterClickPending_ = false;
    const TPoint pos = ClientToText(point);
    const bool dbl = (shift & forms::ssDouble) != 0;
    if (mouseMode_ == 0 && !IsInSelection(pos.X, pos.Y)) {
      HideSelectionMark();
    } else if (!dbl) {
      if (mouseMode_ == 2) {
        if (downPoint_.x == x && downPoint_.y == y) {
          HideSelectionMark();
        } else if (!mouseOutside_) {
          MoveSelectionToCaret(!CtrlHeld());
        }
        SetMouseMode(0);
      } else if (mouseMode_ == 3) {
        SetMouseMode(0);
      }
    }
    SetMouseMode(0);
    UpdateCursor();
  } catch (...) {
    mouseDown_ = false;
    inMouseButton_ = false;
    mouseMode_ = 0;
    const std::int32_t keep = wasDragging ? depth - 1 : depth;
    while (undo.GroupDepth() > std::max(keep, 0)) undo.EndGroup();
    if (handle_ && GetCapture() == handle_) ReleaseCapture();
    throw;
  }
  mouseDown_ = false;
  inMouseButton_ = false;
  if (handle_ && GetCapture() == handle_ && !(GetKeyState(0x01) < 0 || GetKeyState(0x02) < 0 || GetKeyState(0x04) < 0))
    ReleaseCapture();
  forms::TCustomControl::MouseUp(button, shift, x, y);
}

void TcvEditor::CancelMouseGesture() {
  mouseMode_ = 0;
  mouseDown_ = false;
  gutterClickPending_ = false;
  if (marginDragging_) {
    marginDragging_ = false;
    if (marginHint_) marginHint_->Hide();
    VisualPropertiesChanged();
  }
}

void TcvEditor::UpdateHyperString() {
  if (!OnHyperString) return;
  const TRect before = context_.HyperLink;
  POINT p = lastMousePoint_;
  if (handle_ && GetCursorPos(&p)) ScreenToClient(handle_, p);
  const std::int32_t lh = std::max(painter_->LineHeight(), 1);
  const std::int32_t row = topLine_ + (p.y >= 0 ? p.y / lh : -1);
  if (mouseOutside_ && mouseMode_ == 0) {
    context_.HyperLink = {};
  } else if (row >= 0 && RowsUpTo(SatAdd(row, 1)) > row && GetStrings().GetCount() > 0) {
    const TPoint pos = ClientToText(p);
    std::int32_t ws = 0, we = 0;
    GetSource().GetWordBounds(pos, 0, false, ws, we);
    TRect rect{};
    if (ws > 0 && we >= ws && mouseMode_ == 0 && pos.X <= we && OnHyperString(this, pos.Y, ws, we)) {
      TPoint a, b;
      Wrap().RealToWrap({ws - 1, pos.Y}, false, a);
      Wrap().RealToWrap({we, pos.Y}, false, b);
      rect = {a.X, a.Y, b.X, b.Y};
    }
    context_.HyperLink = rect;
  }
  if (!(context_.HyperLink == before)) Repaint();
}

void TcvEditor::UpdateCursor() {
  UpdateHyperString();
  auto& screen = forms::Screen();
  std::int32_t chosen = crIBeam;
  if (mouseMode_ == 2) {
    if (mouseOutside_) screen.SetCursor(crNoDrop);
    else if (CtrlHeld()) screen.SetCursor(crEditorDragCopy);
    else if (mouseDown_) screen.SetCursor(crEditorDragMove);
    return;
  }
  if (screen.Cursor() != 0) screen.SetCursor(0);
  const POINT p = lastMousePoint_;
  const TRect h = context_.HyperLink;
  if (mouseMode_ == 0 && !(h.Left == 0 && h.Top == 0 && h.Right == 0 && h.Bottom == 0)) {
    chosen = crEditorHand;
  } else if (overMargin_ || marginDragging_) {
    chosen = crHSplit;
  } else if (painter_->IsInGutter(p)) {
    chosen = crArrow;
  } else if (mouseMode_ == 0 && SelAvail()) {
    const TPoint pos = ClientToText(p);
    if (IsInSelection(pos.X, pos.Y)) chosen = crArrow;
  }
  cursor_ = chosen;
  if (handle_) ::pw::SetCursor(screen.Cursors(chosen));
}

std::int32_t TcvEditor::CurrentCursor() const {
  const std::int32_t screen = forms::Screen().Cursor();
  return screen != 0 ? screen : cursor_;
}

}  // namespace pw::editor
