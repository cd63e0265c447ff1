/*
 * Turns mouse presses, moves and releases into caret placement, text selection, selection drags,
 * margin drags and gutter clicks. MouseDown notes the press point, takes the capture and picks a
 * gesture, held in mouseMode_ or marginDragging_. MouseMove stores the new point before anything
 * reads it and advances that gesture, and MouseUp completes it and returns to mode 0. Mode 2 owns
 * an open undo group, so code that writes mouseMode_ without SetMouseMode has to close that group
 * itself. Moves and releases end in UpdateCursor, which first refreshes the hyper string under the
 * pointer.
 */
#include "editor/control/editor_mouse.h"

#include <algorithm>
#include <cstdlib>

#include "platform/rtl/strings.h"
#include "platform/ui/window_system.h"

namespace pw::editor {

// Helpers of this file (named: the unity build joins files).
namespace mouse_steps {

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

// GetKeyState sets the high bit of its SHORT for a held key, so a held key reads as a negative
// number.
bool AltHeld() { return GetKeyState(VK_MENU) < 0; }
bool CtrlHeld() { return GetKeyState(VK_CONTROL) < 0; }

}  // namespace mouse_steps

using namespace mouse_steps;

void TateEditorMouse::SetMouseMode(std::uint8_t mode) {
  // Without this return, setting mode 2 twice would open a second drag group that a single leave
  // could not close.
  if (mode == mouseMode_) return;
  auto& undo = site_.GetSource().UndoManager();
  if (mode == 2) undo.BeginGroup(kDragGroup);
  else if (mouseMode_ == 2) undo.EndGroup();
  mouseMode_ = mode;
}

std::int32_t TateEditorMouse::GutterZone(std::int32_t x) {
  const std::int32_t numbers = painter_.LineNumbersWidth();
  if (x >= numbers) {
    // Levels count from 1, and the upper limit is the OutlineDepth the paint pass stores, so the
    // zone follows the gutter as it was last laid out. With a depth of 2, level 3 is already the
    // change bar.
    const std::int32_t level = painter_.OutlineLevelAt(x);
    if (visual_.Preferences().UseOutlining() && level >= 1 && level <= context_.OutlineDepth) return 3;
    // The bar right of the numbers (and of the outline tree) shows the changed lines.
    return 2;
  }
  return 1;
}

void TateEditorMouse::ShowMarginHint(const WideString& text, POINT client) {
  if (!marginHint_) {
    marginHint_ = new TateHint(&site_.Control());
    marginHint_->AutoHide = false;
  }
  // The point arrives in client coordinates and is converted in place, since the hint is placed on
  // the screen.
  if (const HWND window = site_.Window()) ClientToScreen(window, client);
  marginHint_->SetCaption(text);
  marginHint_->ShowAt(client);
}

void TateEditorMouse::Recover(std::int32_t depth, bool wasDragging) {
  mouseDown_ = false;
  inMouseButton_ = false;
  mouseMode_ = 0;
  auto& undo = site_.GetSource().UndoManager();
  // `depth` was taken on entry to the handler. If a drag was already running, its group is part of
  // that count and has to go too: entering at depth 2 with a drag keeps 1, entering at 1 without
  // one keeps 1. Scoped groups of the try block have already unwound by now.
  const std::int32_t keep = wasDragging ? depth - 1 : depth;
  while (undo.GroupDepth() > std::max(keep, 0)) undo.EndGroup();
  const HWND window = site_.Window();
  if (window && GetCapture() == window) ReleaseCapture();
}

void TateEditorMouse::MouseDown(forms::TMouseButton button, forms::TShiftState shift, std::int32_t x, std::int32_t y,
                                const std::function<void()>& fire) {
  auto& source = site_.GetSource();
  auto& control = site_.Control();
  const std::int32_t depth = source.UndoManager().GroupDepth();
  const bool wasDragging = mouseMode_ == 2;
  // While this is set, CancelMode returns at once, so a cancel message arriving from inside a
  // callback does not close groups the handler still uses.
  inMouseButton_ = true;
  mouseOutside_ = false;
  try {
    mouseDown_ = true;
    downPoint_ = lastMousePoint_ = {x, y};
    // With the capture, moves and the release still arrive once the pointer has left the window.
    if (const HWND window = site_.Window()) SetCapture(window);
    const POINT point{x, y};
    const bool left = button == forms::TMouseButton::mbLeft, dbl = (shift & forms::ssDouble) != 0;
    const bool inGutter = painter_.IsInGutter(point);
    // overMargin_ comes from the last move made without a button, so the margin can only be
    // grabbed after the pointer has hovered over it.
    marginDragging_ = overMargin_ && left;
    if (marginDragging_) {
      ShowMarginHint(IntToWide(visual_.RightMargin().Position()), {x, y - 24});
    } else if (!inGutter) {
      // The marker behind a collapsed block's first line expands the block.
      const TPoint at = view_.ClientToText(point);
      auto& strings = source.Strings();
      if (strings.IsValidLine(at.Y)) {
        TateCollapseBlock* block = strings.LineBlock(at.Y);
        const bool collapsedStart = block && block->IsBlock() && block->Collapsed() && block->StartLine() == at.Y;
        // Expanding changes which text lies under the point, so it precedes the caret placement,
        // which computes its text position afresh below.
        if (painter_.HitTest(point, at, source.LineWidth(at.Y), collapsedStart) == 2) block->Expand(false);
      }
    }
    fire();
    if (control.CanFocus()) {
      TateUndoGroupScope group(source, kMouseDownGroup);
      if (const HWND window = site_.Window(); window && GetFocus() != window) control.SetFocus();
      if ((button != forms::TMouseButton::mbRight || (site_.Options() & 16)) && !overMargin_) {
        TPoint pos = view_.ClientToText(point);
        // A gutter press has no column of its own; the caret goes to the leftmost visible one.
        if (inGutter) pos.X = view_.LeftChar();
        if (pos != selection_.Caret()) {
          // The caret's move must not hide the selection the press may drag.
          const auto keep = selection_.KeepSelection();
          TateUndoGroupScope caretGroup(source, kMouseCaretGroup);
          TateChangeScope update(source);
          source.SetCaretPos(pos.X, pos.Y);
        }
      }
      // Tested before the drag and selection cases, so a double click on selected text selects the
      // word and does not start a drag.
      if (left && dbl) {
        if (!inGutter) selection_.SelectWord();
      } else if (left && mouseMode_ == 0) {
        if (!marginDragging_) {
          const TPoint caret = selection_.Caret();
          // The caret was just placed at the press without hiding the selection, so finding it
          // inside the selection means the press hit selected text. If dragging is disabled or the
          // text is read-only, the press starts a new selection instead.
          if (selection_.SelAvail() && selection_.IsInSelection(caret.X, caret.Y) && properties_.EnableDragging() &&
              !source.GetReadOnly()) {
            if (shift & forms::ssShift) {
              StartMouseSelection(true);
            } else {
              // The mode is set first, so the drag's undo group is already open when the StartDrag
              // handler runs.
              SetMouseMode(2);
              if (StartDrag) StartDrag();
            }
          } else if (!inGutter) {
            StartMouseSelection((shift & forms::ssShift) != 0);
          }
        }
        // Cleared after the selection's first update, so the moves that follow can widen the
        // anchor to its word once.
        wordSelecting_ = wordSelectingDone_ = false;
      } else if (left && mouseMode_ == 4) {
        SetMouseMode(0);
      }
    }
    // Only a candidate: a move past the slop drops it, and the release must also fall in the
    // gutter.
    gutterClickPending_ = inGutter;
  } catch (...) {
    // Close what this press opened (and the drag it began), give the capture back.
    Recover(depth, wasDragging);
    throw;
  }
  inMouseButton_ = false;
}

void TateEditorMouse::StartMouseSelection(bool shift) {
  SetMouseMode(1);
  // A negative line means no anchor exists yet, in which case even a Shift press starts at the
  // caret.
  if (!shift || selectionAnchor_.Y < 0) selectionAnchor_ = selection_.Caret();
  // No text position equals this one, so the update below cannot return early, and it leaves the
  // selecting direction as it was.
  lastMousePos_ = {-1, -1};
  UpdateMouseSelection();
}

void TateEditorMouse::PlaceSelectionCaret(TPoint pos) {
  auto& source = site_.GetSource();
  TPoint target = pos;
  if (properties_.WordSelection()) {
    std::int32_t ws = 0, we = 0;
    source.GetWordBounds(pos, 0, false, ws, we);
    // Word bounds are 1-based and inclusive, so a one-character word has equal bounds above 0,
    // while 0 and 0 mean no word.
    const bool found = we > ws || (we == ws && ws > 0);
    const bool forwards = selectingForwards_;
    // Caret columns lie between characters: for a word at 5 to 9, column 4 is before it and column
    // 9 after it. Going forwards, columns 5 to 9 count as inside; going backwards, 4 to 8 do.
    const bool inside = forwards ? (ws - 1 < pos.X && pos.X <= we) : (ws - 1 <= pos.X && pos.X < we);
    const TPoint a = selectionAnchor_;
    const bool anchorInWord = a.Y == pos.Y && ws <= a.X && a.X <= we;
    // Snapping applies only while the caret moves away from the anchor. With the word at 5 to 9
    // and the anchor at 1, moving forwards to 6 puts the caret at 9; with the anchor at 20, moving
    // backwards to 6 puts it at 4. Moving back towards the anchor follows the pointer exactly.
    const bool away = a.Y == pos.Y ? ((a.X <= pos.X) == forwards) : (pos.Y > a.Y ? forwards : !forwards);
    if (found && inside && !anchorInWord && away) {
      target = forwards ? TPoint{we, pos.Y} : TPoint{ws - 1, pos.Y};
      wordSelecting_ = true;
    }
  }
  source.SetCaretPos(target.X, target.Y);
}

void TateEditorMouse::UpdateMouseSelection() {
  if ((mouseMode_ != 1 && mouseMode_ != 2) || overMargin_) return;
  auto& source = site_.GetSource();
  const TPoint pos = view_.ClientToText(lastMousePoint_);
  // Moves within one text position open no undo group and leave the selection untouched.
  if (pos == lastMousePos_) return;
  TateUndoGroupScope group(source, kMouseSelectGroup);
  if (mouseMode_ == 1) {
    const auto keep = selection_.KeepSelection();
    TateChangeScope update(source);
    // Only horizontal movement sets the direction; a purely vertical move keeps the previous one.
    if (lastMousePos_.Y >= 0 && pos.X != lastMousePos_.X) selectingForwards_ = pos.X > lastMousePos_.X;
    lastMousePos_ = pos;
    std::uint8_t mode = 1;
    // Alt is read at each update, so pressing or releasing it in mid-gesture switches between
    // stream and column at the next new position.
    if (AltHeld() && !visual_.RightMargin().WordWrap()) mode = 2;
    if (mode == 1) PlaceSelectionCaret(pos);
    else source.SetCaretPos(pos.X, pos.Y);
    const TPoint c = selection_.Caret();
    if (mode == 1) selection_.ChangeSelection(1, OrderedRange(selectionAnchor_, c));
    else selection_.ChangeSelection(2, {selectionAnchor_.X, selectionAnchor_.Y, c.X, c.Y});
    // Once the caret has snapped to a word, the anchor widens to its own word too. An anchor at 6
    // in a word at 5 to 9 becomes 4 when selecting forwards and 9 when selecting backwards. This
    // is tried once per press, whether or not a word is found.
    if (wordSelecting_ && !wordSelectingDone_ && mode == 1) {
      std::int32_t ws = 0, we = 0;
      source.GetWordBounds(selectionAnchor_, 0, false, ws, we);
      if (ws > 0 && we >= ws && selectionAnchor_.X >= ws - 1 && selectionAnchor_.X <= we) {
        TRect r = selection_.GetSelectionRect();
        if (selectingForwards_) {
          selectionAnchor_.X = ws - 1;
          r.Left = selectionAnchor_.X;
        } else {
          selectionAnchor_.X = we;
          r.Right = selectionAnchor_.X;
        }
        selection_.ChangeSelection(1, r);
      }
      wordSelectingDone_ = true;
    }
  } else if (!mouseOutside_) {
    // The caret marks the drop position; the selection stays.
    const auto keep = selection_.KeepSelection();
    TateChangeScope update(source);
    // Skipped while the pointer is outside, so the caret rests at the last drop position inside
    // the control.
    lastMousePos_ = pos;
    source.SetCaretPos(pos.X, pos.Y);
  }
}

void TateEditorMouse::MouseMove(forms::TShiftState shift, std::int32_t x, std::int32_t y,
                                const std::function<void()>& fire) {
  // Stored before `fire` and the selection update, as the update reads this field and takes no
  // point of its own.
  lastMousePoint_ = {x, y};
  // The pending click does not come back if the pointer returns: after a press at x 10, reaching
  // 13 keeps it and reaching 14 drops it for good.
  if (std::abs(x - downPoint_.x) >= kGutterClickSlop || std::abs(y - downPoint_.y) >= kGutterClickSlop)
    gutterClickPending_ = false;
  if (const HWND window = site_.Window(); window && mouseDown_) {
    RECT client;
    GetClientRect(window, client);
    // The right and bottom edges of a client rectangle are exclusive, hence the >= tests.
    mouseOutside_ = x < client.left || y < client.top || x >= client.right || y >= client.bottom;
  }
  fire();
  auto& margin = visual_.RightMargin();
  const bool buttons = (shift & (forms::ssLeft | forms::ssRight | forms::ssMiddle)) != 0;
  // Within one pixel of the line counts as over it. With a button held this turns false, so a
  // margin drag is carried by marginDragging_ alone.
  overMargin_ = !buttons && margin.CanDrag && margin.Visible() && std::abs(x - painter_.RightMarginX()) < 2;
  if (marginDragging_) {
    painter_.SetRightMarginX(x);
    // The position is read back after the painter has derived it from x, then capped: 5200 becomes
    // 5000.
    margin.SetPosition(std::min(margin.Position(), kMaxMarginPosition));
    ShowMarginHint(IntToWide(margin.Position()), {x + 8, y - 32});
    view_.Repaint();
  } else if (mouseMode_ == 1 || mouseMode_ == 2) {
    UpdateMouseSelection();
  } else if (mouseMode_ == 3) {
    SetMouseMode(0);
  }
  UpdateCursor();
}

void TateEditorMouse::MouseUp(forms::TMouseButton button, forms::TShiftState shift, std::int32_t x, std::int32_t y,
                              const std::function<void()>& fire) {
  auto& source = site_.GetSource();
  const std::int32_t depth = source.UndoManager().GroupDepth();
  const bool wasDragging = mouseMode_ == 2;
  inMouseButton_ = true;
  try {
    lastMousePoint_ = {x, y};
    if (marginDragging_) {
      if (marginHint_) marginHint_->Hide();
      marginDragging_ = false;
      // Moves only repaint; the property notice and the new reading of the rows wait for the
      // release.
      view_.PropertiesChanged();
      view_.ReadRowsAgain();
    }
    const POINT point{x, y};
    if (gutterClickPending_ && painter_.IsInGutter(point)) {
      const TPoint before = selection_.Caret();
      const TPoint at = view_.ClientToText(point);
      const std::int32_t zone = GutterZone(x);
      if (zone == 3) {
        TateCollapseBlock* block = source.Strings().LineBlock(at.Y);
        // The toggle works only on the block's first line; a click on the tree beside its other
        // lines does nothing.
        if (block && block->IsBlock() && block->StartLine() == at.Y) block->SetCollapsed(!block->Collapsed());
      } else if (GutterClicksWanted && GutterClicksWanted()) {
        GutterClick(at.Y, zone, shift, painter_.IconIndexAt(at.Y, x));
      }
      gutterClickPending_ = false;
      // If handling the click moved the caret, the old selection no longer belongs to it and its
      // mark is hidden.
      if (selection_.Caret() != before) selection_.HideSelectionMark();
    }
    gutterClickPending_ = false;
    const TPoint pos = view_.ClientToText(point);
    const bool dbl = (shift & forms::ssDouble) != 0;
    if (mouseMode_ == 0 && !selection_.IsInSelection(pos.X, pos.Y)) {
      selection_.HideSelectionMark();
    } else if (!dbl) {
      if (mouseMode_ == 2) {
        // Releasing on the exact pixel of the press makes it a plain click on the selection, so
        // nothing is dropped.
        if (downPoint_.x == x && downPoint_.y == y) {
          selection_.HideSelectionMark();
        } else if (!mouseOutside_) {
          edits_.MoveSelectionToCaret(!CtrlHeld());
        }
        // The mode changes after the move or copy, so that edit falls inside the drag's undo group
        // before it closes.
        SetMouseMode(0);
      } else if (mouseMode_ == 3) {
        SetMouseMode(0);
      }
    }
    SetMouseMode(0);
    UpdateCursor();
  } catch (...) {
    Recover(depth, wasDragging);
    throw;
  }
  mouseDown_ = false;
  inMouseButton_ = false;
  const HWND window = site_.Window();
  // The capture is kept while the left, right or middle button is still down, so its release also
  // reaches this control.
  if (window && GetCapture() == window && !(GetKeyState(0x01) < 0 || GetKeyState(0x02) < 0 || GetKeyState(0x04) < 0))
    ReleaseCapture();
  // Runs last, with the gesture finished and the button state cleared; an exception from it does
  // not pass through Recover.
  fire();
}

void TateEditorMouse::CancelMode() {
  if (inMouseButton_ || GetCapture() == site_.Window()) return;
  auto& undo = site_.GetSource().UndoManager();
  while (undo.GroupDepth() > 0) undo.EndGroup();
  // The gesture under way ends with its groups.
  CancelMouseGesture();
}

void TateEditorMouse::CancelMouseGesture() {
  // Written directly because the caller has already closed the undo groups; SetMouseMode(0) would
  // end the drag's group a second time.
  mouseMode_ = 0;
  mouseDown_ = false;
  gutterClickPending_ = false;
  if (marginDragging_) {
    marginDragging_ = false;
    if (marginHint_) marginHint_->Hide();
    view_.PropertiesChanged();
  }
}

void TateEditorMouse::UpdateHyperString() {
  if (!HyperStringsWanted || !HyperStringsWanted()) return;
  const TRect before = context_.HyperLink;
  POINT p = lastMousePoint_;
  const HWND window = site_.Window();
  // The pointer's real position is preferred here, since this also runs without a fresh move; the
  // last known point serves when there is no window.
  if (window && GetCursorPos(&p)) ScreenToClient(window, p);
  const std::int32_t lh = std::max(painter_.LineHeight(), 1);
  // A point above the client area gives a row below the top one, and the LineHeight floor of 1
  // keeps the division valid.
  const std::int32_t row = view_.StoredTopLine() + (p.y >= 0 ? p.y / lh : -1);
  if (mouseOutside_ && mouseMode_ == 0) {
    context_.HyperLink = {};
  } else if (row >= 0 && wrap_.RowsUpTo(SatAdd(row, 1)) > row && site_.GetSource().Strings().GetCount() > 0) {
    const TPoint pos = view_.ClientToText(p);
    std::int32_t ws = 0, we = 0;
    site_.GetSource().GetWordBounds(pos, 0, false, ws, we);
    TRect rect{};
    // The callback is the last condition, so it is asked only about a real word and only while no
    // gesture is running.
    if (ws > 0 && we >= ws && mouseMode_ == 0 && pos.X <= we && IsHyperString(pos.Y, ws, we)) {
      TPoint a, b;
      // ws - 1 and we are the caret columns before and after the word, turned into display rows; a
      // word broken by wrapping gets corners on different rows.
      wrap_.Rows().RealToWrap({ws - 1, pos.Y}, false, a);
      wrap_.Rows().RealToWrap({we, pos.Y}, false, b);
      rect = {a.X, a.Y, b.X, b.Y};
    }
    context_.HyperLink = rect;
  }
  // This runs on every move, so it repaints only when the rectangle changed.
  if (!(context_.HyperLink == before)) view_.Repaint();
}

void TateEditorMouse::UpdateCursor() {
  UpdateHyperString();
  auto& screen = forms::Screen();
  std::int32_t chosen = crIBeam;
  if (mouseMode_ == 2) {
    // Drag cursors are set on the screen, which overrides the control's own cursor; cursor_ keeps
    // its value for after the drag.
    if (mouseOutside_) screen.SetCursor(crNoDrop);
    else if (CtrlHeld()) screen.SetCursor(crEditorDragCopy);
    else if (mouseDown_) screen.SetCursor(crEditorDragMove);
    return;
  }
  // Removes a drag cursor left on the screen, which would otherwise hide the choice made below.
  if (screen.Cursor() != 0) screen.SetCursor(0);
  const POINT p = lastMousePoint_;
  const TRect h = context_.HyperLink;
  // An all-zero rectangle stands for no hyper string. The hand is tested first, so it wins over
  // the margin, gutter and selection cursors.
  if (mouseMode_ == 0 && !(h.Left == 0 && h.Top == 0 && h.Right == 0 && h.Bottom == 0)) {
    chosen = crEditorHand;
  } else if (overMargin_ || marginDragging_) {
    chosen = crHSplit;
  } else if (painter_.IsInGutter(p)) {
    chosen = crArrow;
  } else if (mouseMode_ == 0 && selection_.SelAvail()) {
    const TPoint pos = view_.ClientToText(p);
    if (selection_.IsInSelection(pos.X, pos.Y)) chosen = crArrow;
  }
  // Remembered even without a window, so CurrentCursor can report it.
  cursor_ = chosen;
  if (site_.Window()) ::pw::SetCursor(screen.Cursors(chosen));
}

std::int32_t TateEditorMouse::CurrentCursor() const {
  const std::int32_t screen = forms::Screen().Cursor();
  return screen != 0 ? screen : cursor_;
}

}  // namespace pw::editor
