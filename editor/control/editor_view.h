// TateEditorView: what of the text the editor control shows, and where. It keeps the top row
// (TopLine: the first display row shown) and the left column (LeftChar), the scroll bars, the
// wheel and the scroll messages, maps text positions to client points and back, brings a
// position into view and asks the window to repaint.
//
// The visible size is ((client width - gutter) div character width, client height div line
// height), each at least 1; MaxTopLine = max(display rows - 1, 0). `SetTopLine` clamps to
// 0 .. display rows - visible rows + 1 and `SetLeftChar` to 0 .. `GetMaxLeftChar`: the greatest
// of 512 and the tab-expanded lengths of the lines TopLine .. `GetBottomLine`. The window's
// scroll bars follow `UpdateScrollBars`: the vertical bar's range is the last row a top row may
// be (while lines are left to wrap: the rows made plus the estimate of the rest, unless the rest
// is short, which is wrapped for it); its position stops at its last page while TopLine may go
// to the last row. With word wrap on, the bars of a stale index wait for it to be made.
//
// Text positions and client points come from the line's table of character offsets (the one
// the painter draws with, `LayoutX`; past a line's end at the average width), so proportional
// and wide characters agree with the picture.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "editor/control/control_site.h"
#include "editor/control/painter.h"
#include "editor/control/word_wrap.h"
#include "editor/properties/properties.h"

namespace pw::editor {

inline constexpr std::int32_t kMinMaxLeftChar = 512;

class TateEditorView : private TateTopRowKeeper {
 public:
  // Registers itself as the keeper of the wrap's top line.
  TateEditorView(TateControlSite& site, TatePainter& painter, TateVisualProperties& visual, TateWordWrap& wrap);
  TateEditorView(const TateEditorView&) = delete;
  TateEditorView& operator=(const TateEditorView&) = delete;

  // The display row at the top (the index made first when it is stale, so the row is of the
  // current width).
  std::int32_t TopLine() const {
    wrap_.Rows();
    return topLine_;
  }
  // The top row as stored (the index is not made for it).
  std::int32_t StoredTopLine() const override { return topLine_; }
  void SetTopLine(std::int32_t row);
  std::int32_t LeftChar() const { return leftChar_; }
  void SetLeftChar(std::int32_t column);
  std::int32_t GetMaxLeftChar();
  std::int32_t GetBottomLine();
  std::int32_t VisibleRows();
  std::int32_t VisibleColumns();
  // The line of the top row (EM_GETFIRSTVISIBLELINE).
  std::int32_t FirstVisibleLine() const;

  // Scrolls (a scroll bar's code and thumb position) as WM_VSCROLL and WM_HSCROLL ask: the rows
  // stop at row 0 and at the last row, SB_RIGHT at the widest visible line minus the visible
  // columns, a thumb track only with Options bit 3. Each fires Scrolled; nothing while the bars
  // are being set or for SB_ENDSCROLL.
  void Scroll(bool vertical, std::int32_t code, std::int32_t pos);
  // EM_LINESCROLL: the rows (clamped) and columns (at least 0) moved without the setters' events.
  void ScrollBy(std::int32_t columns, std::int32_t rows);
  // Adds a wheel delta (120 a notch): whole notches scroll by the system's wheel lines.
  void MouseWheel(std::int32_t delta);
  std::int16_t WheelDelta() const { return wheelDelta_; }
  // Scrolls so that the text position shows (past the right edge a quarter of the width further).
  void MakeVisible(const TPoint& pos);

  std::uint8_t ScrollBars() const { return scrollBars_; }
  void SetScrollBars(std::uint8_t value);
  bool HideScrollBars() const { return hideScrollBars_; }
  void SetHideScrollBars(bool value);
  void UpdateScrollBars();
  // The scroll position of a bar (SB_HORZ, SB_VERT); 0 without a window.
  std::int32_t GetScrollPos(int bar);
  // While updates are held the scroll bars are not set.
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate() { --updateCount_; }

  // The client point where a text position is drawn, and the text position at a client point
  // (never between the halves of a surrogate pair: the pair's end).
  POINT TextToClient(const TPoint& pos);
  TPoint ClientToText(const POINT& point);
  // The x offset of `column` of `line` from the line's start (past its end at the average
  // character width).
  std::int64_t LayoutX(std::int32_t line, std::int32_t column);

  void Repaint();
  // Invalidates the rows of the lines from .. to that are in view.
  void RepaintLines(std::int32_t from, std::int32_t to);
  // The lines in view and the next 105 are scanned where their scan is out of date.
  void ScanVisibleLines();
  // Makes the rows of every line again, keeps TopLine in range, repaints, updates the bars.
  void ReadRowsAgain();
  // After a change of lines, of their count or of the rows: TopLine kept in range; the rows of the
  // changed lines from .. to repaint when only their text changed (`sameLines`) and nothing above
  // them moved (the top row, the rows known before: `rowsBefore`), else the whole view.
  void RowsChanged(bool sameLines, std::int32_t from, std::int32_t to, std::int32_t rowsBefore);
  // After a change of the visual properties: when the right margin's or the preferences'
  // settings were modified (their flags read and cleared), every line is wrapped again at the
  // next read; the view is repainted and its scroll bars updated.
  void PropertiesChanged();

  // Told of each change of the top row and of the left column through their setters, and of
  // each scroll (the control's OnTopLine, OnLeftChar and OnScroll).
  std::function<void()> TopLineMoved, LeftCharMoved;
  std::function<void(bool vertical, std::int32_t code)> Scrolled;
  // Counters of the reactions (scroll-bar updates, repaints), for tests.
  std::int32_t ScrollBarUpdates = 0, Repaints = 0;

 private:
  void RowsRestarted(std::int32_t row) override;
  void DoScroll(bool vertical, std::int32_t code) {
    if (Scrolled) Scrolled(vertical, code);
  }

  TateControlSite& site_;
  TatePainter& painter_;
  TateVisualProperties& visual_;
  TateWordWrap& wrap_;
  std::int32_t topLine_ = 0, leftChar_ = 0;
  std::int16_t wheelDelta_ = 0;
  std::int32_t updateCount_ = 0;
  std::uint8_t scrollBars_ = 3;
  bool hideScrollBars_ = true, scrollUpdating_ = false;
  bool scrollBarsPending_ = false;  // the bars wait for the stale index to be made
};

}  // namespace pw::editor
