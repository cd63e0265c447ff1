// What the units of the editor control share: the site through which each reaches the control
// that holds it, the undo and change scopes of the current source, and the helpers of text
// positions (two ends in order, whole characters, a position that follows an edit, blanks).
//
// The control (TcvEditor, editor.h) holds its units and is their site. A unit holds the site and
// the units below it by reference: it reaches the window, the current source and highlighter,
// the control as its sources' editor, the control's options and its characters' styles through
// the site, never the control's own fields, and it changes no field of another unit (it calls
// what that unit declares). What the control lends a unit besides (its property objects, the
// painter and the paint context) it passes at construction.
//
// User-interface thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "editor/highlight/highlighter.h"
#include "editor/source/editor_source.h"
#include "editor/utils/ate_utils.h"
#include "platform/rtl/strings.h"
#include "platform/ui/forms/controls.h"

namespace pw::editor {

// The control as its units see it.
class TateControlSite {
 public:
  virtual ~TateControlSite() = default;
  // The windowed control itself: its client area, focus, font, visibility and state.
  virtual forms::TWinControl& Control() = 0;
  // The control's window; 0 while it has none (asking never makes it).
  virtual HWND Window() const = 0;
  // The source every text operation goes to (the attached one while there is one).
  virtual TateEditorSource& GetSource() const = 0;
  // The control as the editor of its sources (the caret and selection a source keeps, its marks):
  // a source that the control types into is made the control's.
  virtual TateSourceEditor& SourceEditor() = 0;
  // The current highlighter; nil when there is none.
  virtual TateHighLighter* Highlighter() const = 0;
  // The control's Options bits.
  virtual std::uint8_t Options() const = 0;
  // The highlight style of a character (the control's GetCharStyle, which a derived control may
  // answer itself), and whether the control's own answer holds: it reads the line's row.
  virtual std::int32_t GetCharStyle(std::int32_t line, std::int32_t column) const = 0;
  virtual bool OwnCharStyles() const = 0;
};

// An undo group of a source, open for the scope.
class TateUndoGroupScope {
 public:
  TateUndoGroupScope(TateEditorSource& source, const char16_t* tag) : undo_(source.UndoManager()) {
    undo_.BeginGroup(tag);
  }
  ~TateUndoGroupScope() { undo_.EndGroup(); }
  TateUndoGroupScope(const TateUndoGroupScope&) = delete;
  TateUndoGroupScope& operator=(const TateUndoGroupScope&) = delete;

 private:
  TateUndoManager& undo_;
};

// The source's change bracket for the scope: its listeners hear the changes when it closes.
class TateChangeScope {
 public:
  explicit TateChangeScope(TateEditorSource& source) : source_(source) { source_.BeginChange(); }
  ~TateChangeScope() noexcept(false) { source_.EndChange(); }
  TateChangeScope(const TateChangeScope&) = delete;
  TateChangeScope& operator=(const TateChangeScope&) = delete;

 private:
  TateEditorSource& source_;
};

// The range from the earlier of two text positions to the later.
inline TRect OrderedRange(TPoint a, TPoint b) {
  if (b.Y < a.Y || (b.Y == a.Y && b.X < a.X)) std::swap(a, b);
  return {a.X, a.Y, b.X, b.Y};
}

// `p`, or when it lies between the halves of a surrogate pair the pair's start (`back`) or end.
inline TPoint WholeCharacter(TateEditorSource& source, TPoint p, bool back) {
  const auto& strings = source.Strings();
  if (!strings.IsValidLine(p.Y) || p.X <= 0 || p.X == MaxInt) return p;
  const std::int32_t index = source.ColumnToCharIndex(p.Y, p.X);
  if (SplitsSurrogatePair(strings.Get(p.Y), index) && source.CharIndexToColumn(p.Y, index) == p.X)
    p.X = source.CharIndexToColumn(p.Y, back ? index - 1 : index + 1);
  return p;
}

// A kept position (x, y) after an edit at `at` that moved the text after it by dX columns (on its
// line) and dY lines: on the edited line a position at or after `at` moves by the columns (and to
// the next lines by dY), a position on a later line moves by the lines; none moves before `at`,
// and a position on no line (y < 0) stays.
inline void FollowEdit(const TPoint& at, std::int32_t dX, std::int32_t dY, std::int32_t& x, std::int32_t& y) {
  if (y < 0 || y < at.Y) return;
  if (y == at.Y) {
    if (x < at.X) return;
    if (dY > 0) x = std::max(SatAdd(x, dX), 0);
    else x = std::max(SatAdd(x, dX), at.X);
    y = SatAdd(y, std::max(dY, 0));
    return;
  }
  y = std::max(SatAdd(y, dY), at.Y);
}

// A blank UTF-16 unit (a control character or the space; never the code 1 that marks a break).
inline bool IsBlankUnit(char16_t c) { return c <= 32 && c != 1; }

inline bool IsBlankText(WideStringView s) {
  return std::all_of(s.begin(), s.end(), [](char16_t c) { return IsBlankUnit(c); });
}

}  // namespace pw::editor
