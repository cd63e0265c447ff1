// TateEditorMouse: the editor control's mouse: caret placement, mouse selections (stream, column,
// word bounds), dragging the selection to move or copy it, dragging the right margin with its
// hint, gutter clicks, hyper strings under the pointer, and the cursor of each state.
//
// MouseMode: 0 none, 1 selecting, 2 dragging the selection, 3 and 4 reset by the next move or
// press. Entering 2 opens the drag's undo group, leaving 2 closes it: a drop is one undo step.
// The selection update reads the last point the control heard of (a press or a move) rather
// than the pointer's position on the screen: both are the same in a message loop, and a direct
// call of MouseMove behaves as its message would.
//
// The class library's mouse-up of this control once marked numeric-keypad minus as held and
// toggled in the thread's keyboard state; nothing reads that entry and this control leaves the
// keyboard state alone.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "editor/control/caret_selection.h"
#include "editor/control/control_site.h"
#include "editor/control/editor_view.h"
#include "editor/control/hint.h"
#include "editor/control/painter.h"
#include "editor/control/text_edits.h"
#include "editor/control/word_wrap.h"
#include "editor/properties/properties.h"

namespace pw::editor {

// The screen's cursor table entries of the control: the hand, dragging text to move or copy it.
inline constexpr std::int32_t crEditorHand = 91, crEditorDragMove = 92, crEditorDragCopy = 93;

class TateEditorMouse {
 public:
  TateEditorMouse(TateControlSite& site, TatePainter& painter, TateContext& context, TateVisualProperties& visual,
                  TateEditorProperties& properties, TateWordWrap& wrap, TateEditorView& view,
                  TateCaretSelection& selection, TateTextEdits& edits)
      : site_(site), painter_(painter), context_(context), visual_(visual), properties_(properties), wrap_(wrap),
        view_(view), selection_(selection), edits_(edits) {}
  TateEditorMouse(const TateEditorMouse&) = delete;
  TateEditorMouse& operator=(const TateEditorMouse&) = delete;

  std::uint8_t MouseMode() const { return mouseMode_; }
  void SetMouseMode(std::uint8_t mode);
  // A press places the caret (a right press only with Options bit 4; not over the margin), a
  // double click selects the word, a press on the selection (EnableDragging, not read-only)
  // starts dragging it, another press outside the gutter starts a mouse selection (Shift keeps
  // the anchor). Over the margin line a left press drags the margin with its hint. A failure
  // releases the capture, closes the undo groups the press opened and leaves MouseMode 0.
  // `fire` is the control base's handling of the message (its event), run where the control
  // runs it.
  void MouseDown(forms::TMouseButton button, forms::TShiftState shift, std::int32_t x, std::int32_t y,
                 const std::function<void()>& fire);
  // Extends the mouse selection (a column with Alt unless word wrap is on; word bounds with
  // WordSelection), moves the drop position, or moves the margin (at most 5000).
  void MouseMove(forms::TShiftState shift, std::int32_t x, std::int32_t y, const std::function<void()>& fire);
  // Ends the margin drag, runs a pending gutter click (zone 3 toggles the block, others fire
  // GutterClick), drops a dragged selection (Ctrl at the release copies it; a release where
  // the press was deselects) and chooses the cursor.
  void MouseUp(forms::TMouseButton button, forms::TShiftState shift, std::int32_t x, std::int32_t y,
               const std::function<void()>& fire);
  // WM_CANCELMODE: outside a button's handling and without the capture, the open undo groups
  // close and the gesture under way ends without a drop.
  void CancelMode();
  // The pointer entered the control (CM_MOUSEENTER), or left it (CM_MOUSELEAVE): outside.
  void PointerEntered() { mouseOutside_ = false; }
  void PointerLeft() { mouseOutside_ = true; }
  // A caret move or a text change hid the selection: the next mouse selection with Shift starts
  // at the caret, and the caret's position is the last one the mouse selected.
  void FollowCaret(const TPoint& caret) {
    selectionAnchor_ = caret;
    lastMousePos_ = caret;
  }

  // The cursor for the state: the drag cursors (no-drop outside the control), the hand over a
  // hyper string, the arrow over the selection and the gutter, the split over the margin, else
  // the I-beam. The hyper string under the pointer is computed first.
  void UpdateCursor();
  // The cursor the control shows now (the screen's while it sets one, else the control's).
  std::int32_t CurrentCursor() const;
  std::int32_t Cursor() const { return cursor_; }
  // The gutter's zone at a client x: 3 on the outline tree, 2 on the change bar, 1 on the
  // numbers and icons.
  std::int32_t GutterZone(std::int32_t x);
  bool IsMouseDown() const { return mouseDown_; }
  bool MarginDragging() const { return marginDragging_; }
  bool OverMargin() const { return overMargin_; }
  bool MouseOutside() const { return mouseOutside_; }
  // The margin hint (made on first use, owned by the control as a component); nil before.
  TateHint* MarginHint() const { return marginHint_; }
  // The hyper string under the pointer as display (column, row) corners (in the paint context);
  // all 0 when none.
  TRect HyperStringRect() const { return context_.HyperLink; }
  void UpdateHyperString();

  // Told of a drag of the selection that starts and, while GutterClicksWanted, of a gutter click
  // outside the outline tree (line, zone, shift, the index of the line's icon under the point or
  // -1); asked, while HyperStringsWanted, whether the word (1-based bounds) of a line under the
  // pointer is a hyper string: the control's OnStartDrag, OnGutterClick and OnHyperString.
  std::function<void()> StartDrag;
  std::function<bool()> GutterClicksWanted, HyperStringsWanted;
  std::function<void(std::int32_t line, std::int32_t zone, forms::TShiftState shift, std::int32_t icon)> GutterClick;
  std::function<bool(std::int32_t line, std::int32_t wordStart, std::int32_t wordEnd)> IsHyperString;

 private:
  void UpdateMouseSelection();
  // The gesture ends without a drop (its undo groups already closed): MouseMode 0, no button,
  // no margin drag, the hint hidden.
  void CancelMouseGesture();
  void StartMouseSelection(bool shift);
  void ShowMarginHint(const WideString& text, POINT client);
  // The caret step of a mouse selection: the caret at `pos`, snapped to its word's bound with
  // WordSelection.
  void PlaceSelectionCaret(TPoint pos);
  // After a failure inside a button's handling: no button, MouseMode 0, the undo groups the
  // press opened (and the drag it ended) closed, the capture given back.
  void Recover(std::int32_t depth, bool wasDragging);

  TateControlSite& site_;
  TatePainter& painter_;
  TateContext& context_;
  TateVisualProperties& visual_;
  TateEditorProperties& properties_;
  TateWordWrap& wrap_;
  TateEditorView& view_;
  TateCaretSelection& selection_;
  TateTextEdits& edits_;
  std::uint8_t mouseMode_ = 0;
  bool mouseDown_ = false, marginDragging_ = false, overMargin_ = false, mouseOutside_ = false;
  bool gutterClickPending_ = false, selectingForwards_ = true, wordSelecting_ = false, wordSelectingDone_ = false;
  bool inMouseButton_ = false;
  POINT downPoint_, lastMousePoint_;
  // The anchor of a mouse selection, and the text position the mouse selected last.
  TPoint selectionAnchor_{-1, -1};
  TPoint lastMousePos_{-1, -1};
  std::int32_t cursor_ = -4;        // crIBeam
  TateHint* marginHint_ = nullptr;  // owned by the control as a component
};

}  // namespace pw::editor
