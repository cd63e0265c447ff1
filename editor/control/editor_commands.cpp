// The editor control's command executors, its caret movements, the selection operations they
// use, the line operations (indent, unindent, case) and the bracket pair around the caret.
#include <algorithm>
#include <functional>

#include "editor/control/editor.h"
#include "editor/text/wide_strings.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/update_scope.h"

namespace pw::editor {

// Helpers of this file (named: the unity build joins files).
namespace command_steps {

constexpr const char16_t* kMoveGroup = u"{BA80EA4B-832D-41AC-9288-71C1C203D748}";
constexpr const char16_t* kSelectGroup = u"{2974D0CC-C829-4746-BEAB-EC93D821C1D5}";
constexpr const char16_t* kDeleteGroup = u"{BA564F29-0595-440B-9EE4-59BBFD9283EC}";
constexpr const char16_t* kNewLineGroup = u"{300D9419-16B0-4AF8-A99D-28A4BCE2F09E}";
constexpr const char16_t* kTabGroup = u"{BDD59C48-886A-423F-8C5B-8BFD6731E413}";
constexpr const char16_t* kBackTabGroup = u"{5731B911-8B6D-459F-BE47-C4A06984027F}";
constexpr const char16_t* kEditGroup = u"{41FABD18-7E37-4DD2-926E-C28376547902}";
constexpr const char16_t* kLinesGroup = u"{706CB514-82A9-4170-86F3-98F50528E6E6}";
constexpr const char16_t* kSetSelectionGroup = u"{15977EBF-F1AB-470D-BFC0-7098B8B8C8AD}";
constexpr const char16_t* kReplaceSelectionGroup = u"{25BEFC5B-C22B-45FE-AD21-A6A6DF0CDF77}";
constexpr const char16_t* kMoveSelectionGroup = u"{5B53D982-426F-483E-9ABC-2E23B214B7A9}";
constexpr const char16_t* kTakeBlockGroup = u"{6107E85A-CC1E-45E9-A628-7C88D18A6E37}";
constexpr const char16_t* kInsertBlockGroup = u"{B5A8BF92-5510-48FA-BD83-4867B5F5F481}";
constexpr const char16_t* kAddBlockGroup = u"{FA1FBA99-D979-41E0-A1DE-9E41AE7A0ECA}";
constexpr const char16_t* kRemoveBlocksGroup = u"{3D2993DE-94ED-44B2-9EA0-5A53D63E88EB}";
constexpr const char16_t* kCaretXGroup = u"{F610AC81-4D74-467A-BEDA-EC20E8084010}";
constexpr const char16_t* kCaretYGroup = u"{7E912568-1BB5-4FCA-89E0-735F2B2CAD43}";

// An undo group of a source, open for the scope.
class Group {
 public:
  Group(TateEditorSource& source, const char16_t* tag) : undo_(source.UndoManager()) { undo_.BeginGroup(tag); }
  ~Group() { undo_.EndGroup(); }
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;

 private:
  TateUndoManager& undo_;
};

// The source's change bracket for the scope: its listeners hear the changes when it closes.
class Update {
 public:
  explicit Update(TateEditorSource& source) : source_(source) { source_.BeginChange(); }
  ~Update() noexcept(false) { source_.EndChange(); }
  Update(const Update&) = delete;
  Update& operator=(const Update&) = delete;

 private:
  TateEditorSource& source_;
};

bool IsBlankUnit(char16_t c) { return c <= 32 && c != 1; }

bool IsBlankText(WideStringView s) {
  return std::all_of(s.begin(), s.end(), [](char16_t c) { return IsBlankUnit(c); });
}

TRect Ordered(TPoint a, TPoint b) {
  if (b.Y < a.Y || (b.Y == a.Y && b.X < a.X)) std::swap(a, b);
  return {a.X, a.Y, b.X, b.Y};
}

// Line breaks in a text as the line store cuts it: CR LF, a lone CR and a lone LF.
std::int32_t LineBreaks(WideStringView text) {
  std::int32_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      ++n;
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else if (text[i] == u'\n') {
      ++n;
    }
  }
  return n;
}

}  // namespace command_steps

using namespace command_steps;

// ---- Movements ----------------------------------------------------------------------------------

void TcvEditor::VerticalMove(std::int32_t rows) {
  auto& source = GetSource();
  TPoint screen;
  Wrap().RealToWrap(caret_, false, screen);
  if (!goalValid_) {
    goalX_ = screen.X;
    goalValid_ = true;
  }
  screen.X = goalX_;
  screen.Y = SatAdd(screen.Y, rows);
  if (screen.Y < 0) screen.Y = 0;
  else if (!source.HasOption(srBeyondEof)) screen.Y = ClampRow(screen.Y, 1);
  TPoint real;
  Wrap().WrapToReal(screen, real);
  inVerticalMove_ = true;
  try {
    source.SetCaretXY(real.X, real.Y);
  } catch (...) {
    inVerticalMove_ = false;
    throw;
  }
  inVerticalMove_ = false;
}

void TcvEditor::WordLeft() {
  auto& source = GetSource();
  auto& strings = source.Strings();
  const TPoint c = caret_;
  if (!strings.IsValidLine(c.Y)) {
    source.SetCaretXY(0, c.Y);
    return;
  }
  const WideString line = source.TabStops().ExpandTabs(strings.Get(c.Y));
  std::int32_t x = std::min(c.X, static_cast<std::int32_t>(line.size()));
  if (x > 0) {
    auto at = [&](std::int32_t i) { return line[static_cast<std::size_t>(i)]; };
    const bool delimiterFirst = source.IsBreakChar(at(x - 1));
    bool first = true;
    while (x > 0 && !source.IsBreakChar(at(x - 1))) {
      if (at(x - 1) == 1) {
        if (first) --x;
        break;
      }
      --x;
      first = false;
    }
    if (delimiterFirst)
      while (x > 0 && source.IsBreakChar(at(x - 1))) --x;
    source.SetCaretXY(x, c.Y);
  } else if (c.Y > 0) {
    source.SetCaretXY(0, c.Y - 1);
    SmartEnd();
  } else {
    source.SetCaretXY(0, 0);
  }
}

void TcvEditor::WordRight() {
  auto& source = GetSource();
  auto& strings = source.Strings();
  const TPoint c = caret_;
  if (!strings.IsValidLine(c.Y)) {
    source.SetCaretXY(0, c.Y);
    return;
  }
  const WideString line = source.TabStops().ExpandTabs(strings.Get(c.Y));
  const auto n = static_cast<std::int32_t>(line.size());
  std::int32_t x = c.X;
  if (x >= n) {
    if (strings.IsValidLine(c.Y + 1)) source.SetCaretXY(0, c.Y + 1);
    return;
  }
  auto at = [&](std::int32_t i) { return line[static_cast<std::size_t>(i)]; };
  const bool delimiterFirst = source.IsBreakChar(at(x));
  bool first = true;
  while (x < n && !source.IsBreakChar(at(x))) {
    if (at(x) == 1) {
      if (first) ++x;
      break;
    }
    ++x;
    first = false;
  }
  if (delimiterFirst)
    while (x < n && source.IsBreakChar(at(x))) ++x;
  source.SetCaretXY(x, c.Y);
}

void TcvEditor::SmartHome() {
  auto& source = GetSource();
  const TPoint c = caret_;
  if (!source.Strings().IsValidLine(c.Y)) {
    source.SetCaretXY(0, c.Y);
    return;
  }
  const WideString line = source.TabStops().ExpandTabs(source.Strings().Get(c.Y));
  std::int32_t first = 0;
  while (first < static_cast<std::int32_t>(line.size()) && IsBlankUnit(line[static_cast<std::size_t>(first)])) ++first;
  if (first == static_cast<std::int32_t>(line.size())) first = 0;
  source.SetCaretXY(c.X >= 1 && c.X <= first ? 0 : first, c.Y);
}

void TcvEditor::SmartEnd() {
  auto& source = GetSource();
  const TPoint c = caret_;
  if (!source.Strings().IsValidLine(c.Y)) {
    source.SetCaretXY(0, c.Y);
    return;
  }
  const WideString line = source.TabStops().ExpandTabs(source.Strings().Get(c.Y));
  const auto all = static_cast<std::int32_t>(line.size());
  std::int32_t text = all;
  while (text > 0 && IsBlankUnit(line[static_cast<std::size_t>(text - 1)])) --text;
  source.SetCaretXY(text <= c.X && c.X < all ? all : text, c.Y);
}

void TcvEditor::Move(TateCommand command) {
  auto& source = GetSource();
  auto& strings = source.Strings();
  switch (command) {
    case TateCommand::LineUp:
    case TateCommand::LineDown:
      if (ScrollLockMode) SetTopLine(topLine_ + (command == TateCommand::LineUp ? -1 : 1));
      else VerticalMove(command == TateCommand::LineUp ? -1 : 1);
      break;
    case TateCommand::CharLeft:
    case TateCommand::CharRight:
      if (ScrollLockMode) {
        SetLeftChar(leftChar_ + (command == TateCommand::CharLeft ? -1 : 1));
      } else {
        goalValid_ = false;
        if (command == TateCommand::CharLeft) source.CaretLeft();
        else source.CaretRight();
      }
      break;
    case TateCommand::PageUp:
    case TateCommand::PageDown: {
      const std::int32_t step = std::max(VisibleRows() - 1, 1) * (command == TateCommand::PageUp ? -1 : 1);
      SetTopLine(topLine_ + step);
      VerticalMove(step);
      break;
    }
    case TateCommand::WordLeft:
    case TateCommand::WordRight:
      if (ScrollLockMode) SetLeftChar(leftChar_ + (command == TateCommand::WordLeft ? -1 : 1));
      else if (command == TateCommand::WordLeft) WordLeft();
      else WordRight();
      break;
    case TateCommand::LineStart: SmartHome(); break;
    case TateCommand::LineEnd: SmartEnd(); break;
    case TateCommand::TextStart: source.SetCaretXY(0, 0); break;
    case TateCommand::TextEnd: {
      const std::int32_t last = strings.GetCount() - 1;
      if (last < 0) source.SetCaretXY(0, 0);
      else source.SetCaretXY(source.LineWidth(last), last);
      break;
    }
    case TateCommand::FirstVisibleRow:
    case TateCommand::LastVisibleRow: {
      const std::int32_t row =
          ClampRow(command == TateCommand::FirstVisibleRow ? topLine_ : topLine_ + VisibleRows() - 1, 1);
      TPoint real;
      Wrap().WrapToReal({0, row}, real);
      source.SetCaretXY(real.X, real.Y);
      break;
    }
    case TateCommand::SelectionStart:
    case TateCommand::SelectionEnd:
      if (SelAvail()) {
        const TRect r = GetSelectionRect();
        if (command == TateCommand::SelectionStart) source.SetCaretXY(r.Left, r.Top);
        else source.SetCaretXY(r.Right, r.Bottom);
      }
      break;
    case TateCommand::ScrollLineUp:
    case TateCommand::ScrollLineDown: {
      SetTopLine(topLine_ + (command == TateCommand::ScrollLineUp ? -1 : 1));
      TPoint row;
      Wrap().RealToWrap(caret_, false, row);
      const std::int32_t inside = std::clamp(row.Y, topLine_, std::max(topLine_ + VisibleRows() - 1, topLine_));
      if (inside != row.Y) VerticalMove(inside - row.Y);
      break;
    }
    default: break;
  }
  if (command != TateCommand::ScrollLineUp && command != TateCommand::ScrollLineDown) source.MarkChange(ckCaret);
  if (command != TateCommand::LineUp && command != TateCommand::LineDown && command != TateCommand::PageUp &&
      command != TateCommand::PageDown)
    goalValid_ = false;
}

// Page up and down (PageUp and PageDown) run with Paging set, around their update bracket, so the
// source's change notification at its end sees it.
struct TcvEditor::PagingScope {
  TcvEditor& editor;
  const bool was;
  PagingScope(TcvEditor& e, TateCommand command) : editor(e), was(e.paging_) {
    if (command == TateCommand::PageUp || command == TateCommand::PageDown) editor.paging_ = true;
  }
  ~PagingScope() { editor.paging_ = was; }
};

void TcvEditor::ExecuteMoveCommand(TateCommand command) {
  auto& source = GetSource();
  PagingScope paging(*this, command);
  Group group(source, kMoveGroup);
  Update update(source);
  Move(command);
}

void TcvEditor::ExtendSelection(TateCommand command, std::uint8_t mode) {
  auto& source = GetSource();
  if (mode == 2 && visual_->RightMargin().WordWrap()) mode = 1;
  PagingScope paging(*this, command);
  Group group(source, kSelectGroup);
  Update update(source);
  const TPoint anchor = caret_;
  TPoint fixed = anchor;
  if (SelAvail()) {
    const TRect r = GetSelectionRect();
    if (selMode_ == 2) {
      if ((anchor.X == r.Left || anchor.X == r.Right) && (anchor.Y == r.Top || anchor.Y == r.Bottom))
        fixed = {anchor.X == r.Left ? r.Right : r.Left, anchor.Y == r.Top ? r.Bottom : r.Top};
    } else if (anchor == TPoint{r.Left, r.Top}) {
      fixed = {r.Right, r.Bottom};
    } else if (anchor == TPoint{r.Right, r.Bottom}) {
      fixed = {r.Left, r.Top};
    }
  }
  Move(command);
  const TPoint c = caret_;
  ChangeSelection(mode, mode == 1 ? Ordered(fixed, c) : TRect{fixed.X, fixed.Y, c.X, c.Y});
}

void TcvEditor::ExecuteSelectCommand(TateCommand command) { ExtendSelection(command, 1); }
void TcvEditor::ExecuteBlockSelectCommand(TateCommand command) { ExtendSelection(command, 2); }

// ---- Selection operations -----------------------------------------------------------------------

void TcvEditor::ChangeSelection(std::uint8_t mode, const TRect& range) {
  auto& source = GetSource();
  TRect r = range;
  const std::int32_t last = std::max(source.Strings().GetCount() - 1, 0);
  r.Top = std::clamp(r.Top, 0, last);
  r.Bottom = std::clamp(r.Bottom, 0, last);
  r.Left = std::max(r.Left, 0);
  r.Right = std::max(r.Right, 0);
  if (mode == selMode_ && r == selection_) return;
  Group group(source, kSetSelectionGroup);
  Update update(source);
  if (source.UndoManager().AllowUndo()) source.UndoManager().AddSelection(selMode_, selection_);
  SetSelection(mode, r);
  source.MarkSelectionChanged();
}

void TcvEditor::HideSelectionMark() {
  if (!SelAvail()) return;
  auto& source = GetSource();
  if (source.UndoManager().AllowUndo() && !source.UndoManager().InUndoRedo())
    source.UndoManager().AddSelection(selMode_, selection_);
  selMode_ = 0;
  selection_ = {};
  Repaint();
}

void TcvEditor::SelectLine() {
  auto& source = GetSource();
  const std::int32_t y = caret_.Y;
  // The last line has no line after it: its text is the line.
  if (y >= source.Strings().GetCount() - 1) ChangeSelection(1, {0, y, source.LineWidth(y), y});
  else ChangeSelection(1, {0, y, 0, y + 1});
}

void TcvEditor::SelectWord() {
  auto& source = GetSource();
  std::int32_t start = 0, end = 0;
  source.GetWordBounds(caret_, 0, false, start, end);
  // The bounds are 1-based positions of the word's first and last character. Punctuation ends a
  // word: of "hello," or "f(a);" the run without punctuation at the caret is taken ("hello",
  // "f"); a caret among punctuation alone keeps the whole run.
  if (end >= start && start > 0 && source.Strings().IsValidLine(caret_.Y)) {
    const WideString text = source.TabStops().ExpandTabs(source.Strings().Get(caret_.Y));
    auto delimiter = [&text](std::int32_t position) {
      const char16_t c = position >= 1 && position <= static_cast<std::int32_t>(text.size())
                             ? text[static_cast<std::size_t>(position - 1)]
                             : u' ';
      return c < 128 && DelimiterChars.Contains(static_cast<std::uint8_t>(c));
    };
    // The character right of the caret, else the one left of it.
    std::int32_t at = std::clamp(caret_.X + 1, start, end);
    if (delimiter(at) && at - 1 >= start && !delimiter(at - 1)) --at;
    if (!delimiter(at)) {
      while (start < at && !delimiter(at - 1)) --at;
      start = at;
      std::int32_t e = start;
      while (e < end && !delimiter(e + 1)) ++e;
      end = e;
    }
  }
  if (end >= start && start > 0) ChangeSelection(1, {start - 1, caret_.Y, end, caret_.Y});
}

void TcvEditor::SelectWholeLines() {
  if (!SelAvail()) return;
  const TRect r = GetSelectionRect();
  std::int32_t bottom = r.Bottom;
  if (r.Right == 0 && r.Bottom > r.Top) --bottom;
  ChangeSelection(1, {0, r.Top, MaxInt, bottom});
}

void TcvEditor::RunCommandSequence(std::optional<TateCommand> before, std::optional<TateCommand> move,
                                   bool restoreCaret, std::optional<TateCommand> after) {
  auto& source = GetSource();
  const TPoint saved = caret_;
  Update update(source);
  if (before) ExecuteCommand(*before);
  if (move) {
    Move(*move);
    ChangeSelection(1, Ordered(saved, caret_));
    if (after) ExecuteCommand(*after);
    HideSelectionMark();
  } else if (after) {
    ExecuteCommand(*after);
  }
  if (restoreCaret) source.SetCaretXY(saved.X, saved.Y);
}

void TcvEditor::InsertAtCaret(const WideString& text) {
  if (text.empty()) return;
  auto& source = GetSource();
  auto& strings = source.Strings();
  const TPoint c = caret_;
  std::int32_t suffix = 0;
  if (strings.IsValidLine(c.Y)) {
    const auto size = static_cast<std::int32_t>(strings.Get(c.Y).size());
    suffix = size - std::clamp(source.ColumnToCharIndex(c.Y, c.X), 0, size);
  }
  source.InsertText(text, 0);
  const std::int32_t y = c.Y + LineBreaks(text);
  if (!strings.IsValidLine(y)) return;
  const auto size = static_cast<std::int32_t>(strings.Get(y).size());
  source.SetCaretXY(source.CharIndexToColumn(y, std::max(size - suffix, 0)), y);
}

void TcvEditor::SetSelText(const WideString& text) {
  auto& source = GetSource();
  if (source.GetReadOnly()) return;
  Group group(source, kReplaceSelectionGroup);
  {
    Update update(source);
    // The text goes in in the selection's mode: over a column, one line of it per line.
    const bool column = SelAvail() && selMode_ == 2;
    if (SelAvail()) ClearSelection();
    if (column) {
      TWideStrings pieces;
      pieces.SetTextStr(text);
      std::vector<WideString> lines;
      for (std::int32_t i = 0; i < pieces.GetCount(); ++i) lines.push_back(pieces.Get(i));
      if (lines.empty()) lines.emplace_back();
      InsertBlock(lines, 2, 0);
    } else {
      InsertAtCaret(text);
    }
  }
  MakeVisible(caret_);
}

void TcvEditor::InsertBlock(const std::vector<WideString>& lines, std::uint8_t mode, std::int32_t) {
  auto& source = GetSource();
  if (source.GetReadOnly() || lines.empty()) return;
  Group group(source, kInsertBlockGroup);
  {
    Update update(source);
    if (mode == 2) {
      // A column: each piece into its own line at the caret's column, lines added past the end.
      const TPoint c = caret_;
      auto& strings = source.Strings();
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::int32_t y = c.Y + static_cast<std::int32_t>(i);
        while (strings.GetCount() <= y) {
          const std::int32_t last = strings.GetCount() - 1;
          if (last >= 0) source.SetCaretXY(source.LineWidth(last), last);
          source.NewLine();
        }
        source.SetCaretXY(c.X, y);
        source.InsertText(lines[i], 0);
      }
      source.SetCaretXY(c.X, c.Y);
    } else {
      WideString text;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += u"\r\n";
        text += lines[i];
      }
      InsertAtCaret(text);
    }
  }
  MakeVisible(caret_);
}

bool TcvEditor::MoveSelectionToCaret(bool move) {
  if (!SelAvail() || IsInSelection(caret_.X, caret_.Y)) return false;
  auto& source = GetSource();
  if (source.GetReadOnly() && move) return false;
  Group group(source, kMoveSelectionGroup);
  Update update(source);
  std::vector<WideString> lines;
  const std::uint8_t mode = selMode_;
  {
    Group take(source, kTakeBlockGroup);
    for (std::int32_t i = 0; i < selStrings_.GetCount(); ++i) lines.push_back(selStrings_.Get(i));
  }
  if (move) {
    // The target where it stands once the selection's text is gone.
    const TRect r = GetSelectionRect();
    TPoint target = caret_;
    if (mode == 2) {
      if (target.Y >= r.Top && target.Y <= r.Bottom && target.X >= r.Right) target.X -= r.Right - r.Left;
    } else if (target.Y == r.Bottom) {
      target = {r.Left + (target.X - r.Right), r.Top};
    } else if (target.Y > r.Bottom) {
      target.Y -= r.Bottom - r.Top;
    }
    ClearSelection();
    source.SetCaretXY(target.X, target.Y);
  } else {
    HideSelectionMark();
  }
  InsertBlock(lines, mode, 0);
  return true;
}

void TcvEditor::BlockMark(bool begin) {
  const TPoint p = caret_;
  if (!SelAvail() && blockAnchor_.Y < 0) {
    blockAnchor_ = p;
    return;
  }
  TRect range;
  std::uint8_t mode = 1;
  if (SelAvail()) {
    range = GetSelectionRect();
    mode = selMode_;
    if (begin) range.Left = p.X, range.Top = p.Y;
    else range.Right = p.X, range.Bottom = p.Y;
  } else {
    range = begin ? TRect{p.X, p.Y, blockAnchor_.X, blockAnchor_.Y} : TRect{blockAnchor_.X, blockAnchor_.Y, p.X, p.Y};
    blockAnchor_ = p;
  }
  ChangeSelection(mode, range);
}

// ---- Line operations ----------------------------------------------------------------------------

void TcvEditor::ApplyToSelectedLines(bool restoreCaret, const std::function<void(WideString&)>& transform) {
  auto& source = GetSource();
  if (!SelAvail() || source.GetReadOnly()) return;
  const TPoint caret = caret_;
  const TRect selection = selection_;
  const std::uint8_t mode = selMode_;
  const TRect r = GetSelectionRect();
  {
    TUpdateScope update(*this);
    Group group(source, kLinesGroup);
    {
      Update update(source);
      const std::int32_t count = selStrings_.GetCount();
      if (count > 0) {
        for (std::int32_t i = 0; i < count; ++i) {
          WideString line = selStrings_.Get(i);
          transform(line);
          selStrings_.Put(i, line);
        }
        source.SetCaretXY(r.Left, r.Top);
      }
      if (restoreCaret) source.SetCaretXY(caret.X, caret.Y);
    }
    // The selection shows again over the changed lines.
    SetSelection(mode, selection);
  }
  Repaint();
}

void TcvEditor::IndentLine(WideString& line) {
  if (IsBlankText(line)) return;
  auto& source = GetSource();
  WideString indent(static_cast<std::size_t>(std::max(source.SourceProperties().BlockIndent(), 0)), u' ');
  source.OptimalFill(indent, 0);
  line = indent + line;
}

void TcvEditor::UnindentLine(WideString& line) {
  if (IsBlankText(line)) return;
  auto& tabs = GetSource().TabStops();
  const std::int32_t limit = std::min(GetSource().SourceProperties().BlockIndent(),
                                      tabs.IndexToColumn(line, static_cast<std::int32_t>(line.size())));
  std::int32_t taken = 0;
  while (taken < static_cast<std::int32_t>(line.size()) &&
         (line[static_cast<std::size_t>(taken)] == u' ' || line[static_cast<std::size_t>(taken)] == u'\t') &&
         tabs.IndexToColumn(line, taken) < limit)
    ++taken;
  line.erase(0, static_cast<std::size_t>(taken));
}

void TcvEditor::IndentBlock(bool indent) {
  if (GetSource().GetReadOnly()) return;
  SelectWholeLines();
  IndentString.clear();
  ApplyToSelectedLines(false, [this, indent](WideString& line) {
    if (indent) IndentLine(line);
    else UnindentLine(line);
  });
}

void TcvEditor::SetCaretX(std::int32_t column) {
  auto& source = GetSource();
  Group group(source, kCaretXGroup);
  source.SetCaretXY(column, caret_.Y);
}

void TcvEditor::SetCaretY(std::int32_t line) {
  auto& source = GetSource();
  Group group(source, kCaretYGroup);
  source.SetCaretXY(caret_.X, line);
}

bool TcvEditor::BlockTabCondition() const {
  if (!(options_ & 64) || !SelAvail()) return false;
  const TRect r = GetSelectionRect();
  if (r.Top != r.Bottom) return true;
  return r.Left == 0 && r.Right >= GetSource().LineWidth(r.Top) - 1;
}

void TcvEditor::TabCommand(bool back) {
  auto& source = GetSource();
  if (BlockTabCondition()) {
    IndentBlock(!back);
    return;
  }
  if (back) {
    source.SetCaretXY(source.TabStops().PrevTabStop(caret_.X), caret_.Y);
    return;
  }
  if (editorProps_->OverwiteBlock() && !editorProps_->PersistentBlock() && SelAvail()) ClearSelection();
  const std::int32_t target = source.TabTarget(false);
  if (target <= caret_.X) return;
  WideString blanks(static_cast<std::size_t>(target - caret_.X), u' ');
  source.OptimalFill(blanks, caret_.X);
  InsertAtCaret(blanks);
}

std::int32_t TcvEditor::IndentColumn(std::int32_t line) const {
  auto& source = GetSource();
  const auto& strings = source.Strings();
  for (std::int32_t y = std::min(line, strings.GetCount() - 1); y >= 0; --y) {
    const WideString s = source.TabStops().ExpandTabs(strings.Get(y));
    const auto first = std::find_if(s.begin(), s.end(), [](char16_t ch) { return !IsBlankUnit(ch); });
    if (first != s.end()) return static_cast<std::int32_t>(first - s.begin());
  }
  return 0;
}

void TcvEditor::BuildIndentString() {
  const std::int32_t width = IndentColumn(caret_.Y) - caret_.X;
  IndentString.assign(static_cast<std::size_t>(std::max(width, 0)), u' ');
  GetSource().OptimalFill(IndentString, caret_.X);
}

void TcvEditor::NewLineCommand() {
  auto& source = GetSource();
  auto& strings = source.Strings();
  if (editorProps_->OverwiteBlock() && !editorProps_->PersistentBlock() && SelAvail()) ClearSelection();
  const TPoint c = caret_;
  if (!strings.IsValidLine(c.Y)) {
    source.NewLine();
    source.SetCaretXY(c.X, c.Y + 1);
    return;
  }
  const WideString line = source.TabStops().ExpandTabs(strings.Get(c.Y));
  const std::size_t x = std::min(static_cast<std::size_t>(std::max(c.X, 0)), line.size());
  const bool inLeading = !IsBlankText(WideStringView(line).substr(x)) && IsBlankText(WideStringView(line).substr(0, x));
  const std::int32_t indent = IndentColumn(c.Y);
  TPoint at = c;
  TateCollapseBlock* block = strings.LineBlock(c.Y);
  if (c.X >= source.LineWidth(c.Y) && block && block->IsBlock()) {
    if (TateCollapseBlock* outer = block->CollapsedOuterBlock(); outer && outer->StartLine() == c.Y)
      at = {source.LineWidth(outer->EndLine()), outer->EndLine()};
  }
  source.BreakLine(at);
  source.SetCaretXY(0, at.Y + 1);
  if (!source.SourceProperties().AutoIndentMode()) return;
  const std::int32_t width = inLeading ? c.X : indent;
  if (width <= 0) return;
  WideString blanks(static_cast<std::size_t>(width), u' ');
  source.OptimalFill(blanks, 0);
  InsertAtCaret(blanks);
}

// ---- Executors ----------------------------------------------------------------------------------

void TcvEditor::ExecuteDeleteCommand(TateCommand command) {
  auto& source = GetSource();
  auto& strings = source.Strings();
  if (source.GetReadOnly()) return;
  if (SelAvail() && !editorProps_->PersistentBlock() && command != TateCommand::DeleteLine) {
    ClearSelection();
    return;
  }
  {
    Group group(source, kDeleteGroup);
    Update update(source);
    const TPoint c = caret_;
    switch (command) {
      case TateCommand::CharLeft:  // backspace
        if (c.X == 0) {
          if (c.Y == 0) break;
          const std::int32_t previous = c.Y - 1;
          if (!strings.IsValidLine(c.Y)) {
            source.SetCaretXY(source.LineWidth(previous), previous);
            break;
          }
          if (TateCollapseBlock* block = strings.LineBlock(previous); block && block->IsBlock())
            if (TateCollapseBlock* outer = block->CollapsedOuterBlock()) outer->Expand(false);
          std::int32_t x = source.LineWidth(previous);
          if (!source.HasOption(srLeaveTrailSpaces)) {
            const WideString text = source.TabStops().ExpandTabs(strings.Get(previous));
            std::int32_t end = static_cast<std::int32_t>(text.size());
            while (end > 0 && IsBlankUnit(text[static_cast<std::size_t>(end - 1)])) --end;
            x = end;
          }
          source.SetCaretXY(x, previous);
          source.DeleteText(MaxInt);
        } else if (strings.IsValidLine(c.Y)) {
          source.BackSpace();
        } else {
          Move(TateCommand::CharLeft);
        }
        break;
      case TateCommand::CharRight:  // delete
        if (c.X >= source.LineWidth(c.Y) && strings.IsValidLine(c.Y) && strings.IsValidLine(c.Y + 1))
          source.JoinLines(0);
        else source.DeleteText(1);
        break;
      case TateCommand::WordLeft:
      case TateCommand::WordRight:
      case TateCommand::LineStart:
      case TateCommand::LineEnd: RunCommandSequence({}, command, false, TateCommand::DeleteSelection); break;
      case TateCommand::DeleteLine:
        RunCommandSequence(TateCommand::SelectLine, {}, false, TateCommand::DeleteSelection);
        break;
      case TateCommand::DeleteAll:
        RunCommandSequence(TateCommand::SelectAll, {}, false, TateCommand::DeleteSelection);
        break;
      default: break;
    }
  }
  source.DoAfterChange();
}

void TcvEditor::ExecuteLineCommand(TateCommand command) {
  auto& source = GetSource();
  if (source.GetReadOnly()) return;
  const char16_t* tag = command == TateCommand::NewLine   ? kNewLineGroup
                        : command == TateCommand::Tab     ? kTabGroup
                        : command == TateCommand::BackTab ? kBackTabGroup
                                                          : nullptr;
  if (!tag) return;
  {
    Group group(source, tag);
    Update update(source);
    if (command == TateCommand::NewLine) NewLineCommand();
    else TabCommand(command == TateCommand::BackTab);
  }
  source.DoAfterChange();
}

void TcvEditor::ExecuteCommand(TateCommand command) {
  auto& source = GetSource();
  // Undo and redo replay the history: a group opened for them would be the step they replay.
  if (command == TateCommand::Undo) {
    source.Undo();
    return;
  }
  if (command == TateCommand::Redo) {
    source.Redo();
    return;
  }
  // Without a selection, indent and unindent are the tab and back tab at the caret.
  if ((command == TateCommand::Indent || command == TateCommand::Unindent) && !SelAvail()) {
    ExecuteLineCommand(command == TateCommand::Indent ? TateCommand::Tab : TateCommand::BackTab);
    return;
  }
  Group group(source, kEditGroup);
  auto perLine = [this](char16_t (*map)(char16_t)) {
    ApplyToSelectedLines(true, [map](WideString& line) {
      for (char16_t& c : line) c = map(c);
    });
  };
  switch (command) {
    case TateCommand::Copy: CopyToClipboard(); break;
    case TateCommand::Cut: CutToClipboard(); break;
    case TateCommand::Paste: PasteFromClipboard(); break;
    case TateCommand::DeleteSelection:
    case TateCommand::ClearSelection: ClearSelection(); break;
    case TateCommand::BlockBegin: BlockMark(true); break;
    case TateCommand::BlockEnd: BlockMark(false); break;
    case TateCommand::CopyBlock:
      if (SelAvail() && !source.GetReadOnly()) {
        std::vector<WideString> lines;
        for (std::int32_t i = 0; i < selStrings_.GetCount(); ++i) lines.push_back(selStrings_.Get(i));
        const std::uint8_t mode = selMode_;
        HideSelectionMark();
        InsertBlock(lines, mode, 0);
      }
      break;
    case TateCommand::WordLowerCase:
      RunCommandSequence(TateCommand::SelectWord, {}, true, TateCommand::LowerCase);
      break;
    case TateCommand::WordUpperCase:
      RunCommandSequence(TateCommand::SelectWord, {}, true, TateCommand::UpperCase);
      break;
    case TateCommand::Indent: IndentBlock(true); break;
    case TateCommand::Unindent: IndentBlock(false); break;
    case TateCommand::SelectLine: SelectLine(); break;
    case TateCommand::UpperCase: perLine(&WideUpperChar); break;
    case TateCommand::LowerCase: perLine(&WideLowerChar); break;
    case TateCommand::SelectWord: SelectWord(); break;
    case TateCommand::MoveSelectionToCaret: MoveSelectionToCaret(true); break;
    case TateCommand::SelectAll:
      if (source.Strings().GetCount() > 0) {
        const std::int32_t last = source.Strings().GetCount() - 1;
        ChangeSelection(1, {0, 0, source.LineWidth(last), last});
      }
      break;
    case TateCommand::ToggleCase:
      perLine([](char16_t c) {
        const char16_t upper = WideUpperChar(c);
        return upper != c ? upper : WideLowerChar(c);
      });
      break;
    case TateCommand::HideSelection: HideSelectionMark(); break;
    case TateCommand::Capitalise:
      ApplyToSelectedLines(true, [this](WideString& line) {
        bool start = true;
        for (char16_t& c : line) {
          c = start ? WideUpperChar(c) : WideLowerChar(c);
          start = GetSource().IsBreakChar(c);
        }
      });
      break;
    default: break;
  }
}

void TcvEditor::ExecuteInsertModeCommand(TateCommand command) {
  if (command != TateCommand::ToggleOverwrite) return;
  OverwriteMode = !OverwriteMode;
  UpdateCaret(false);
  Repaint();
}

// ---- Collapsible blocks -------------------------------------------------------------------------

void TcvEditor::AddCollapseBlock(std::int32_t fromLine, std::int32_t toLine) {
  auto& source = GetSource();
  Group group(source, kAddBlockGroup);
  {
    Update update(source);
    fromLine = std::max(fromLine, 0);
    if (toLine < fromLine) std::swap(fromLine, toLine);
    // One level below the innermost block that holds both lines.
    auto& strings = source.Strings();
    if (!strings.IsValidLine(fromLine) || !strings.IsValidLine(toLine) || toLine == fromLine)
      throw Exception(u"Invalid range.");
    TateCollapseBlock* parent = strings.LineBlock(fromLine);
    while (parent && parent->IsBlock() && (parent->StartLine() > fromLine || parent->EndLine() < toLine))
      parent = parent->Parent();
    const std::int32_t level = parent && parent->IsBlock() ? parent->Level() + 1 : 1;
    source.ChangeOutline(fromLine, level, toLine, fromLine);
  }
  MakeVisible({0, fromLine});
}

void TcvEditor::RemoveCollapseBlocks(std::int32_t line) {
  auto& source = GetSource();
  Group group(source, kRemoveBlocksGroup);
  Update update(source);
  TateCollapseBlock* block = source.Strings().IsValidLine(line) ? source.Strings().LineBlock(line) : nullptr;
  if (block && block->IsBlock()) source.RemoveOutline(block->StartLine(), block->Level());
}

// ---- The bracket pair ---------------------------------------------------------------------------

void TcvEditor::UpdateBrackets() {
  auto& source = GetSource();
  auto& strings = source.Strings();
  if (strings.GetCount() == 0) return;
  const TPoint old1 = context_.Bracket1, old2 = context_.Bracket2;
  context_.Bracket1 = context_.Bracket2 = {-1, -1};
  static constexpr char16_t kOpeners[] = u"{[(", kClosers[] = u"}])";
  auto& tabs = source.TabStops();
  // The bracket token kind: BracketStyle when set, else the style the highlighter gives code
  // punctuation (its "Symbol" state's, or without one the style of the state its root hands "("
  // to), so brackets in strings and comments stay out. Without a highlighter every character
  // counts.
  std::int32_t kind = BracketStyle;
  if (kind < 0 && highlighter_) {
    const auto* root = static_cast<const TateHLRootState*>(highlighter_->Root());
    const TateHLStateBase* symbols = highlighter_->FindState(u"Symbol");
    if (!symbols) symbols = root->Table[static_cast<std::uint8_t>('(')];
    if (auto* state = dynamic_cast<const TateHLState*>(symbols)) kind = state->StyleIndex;
    // The lines searched have their styles (the caret may stand outside the lines in view).
    if (kind >= 0) source.ScanRows(std::max(caret_.Y - 100, 0), SatAdd(caret_.Y, 100), false);
  }
  auto counts = [&](std::int32_t line, std::int32_t column) { return kind < 0 || GetCharStyle(line, column) == kind; };
  // The closer of the opener at (column, line), searched up to 100 lines below it.
  auto forward = [&](std::int32_t column, std::int32_t line, std::size_t kind) {
    const std::int32_t lastLine = std::min(strings.GetCount(), line + 100);
    std::int32_t depth = 0;
    for (std::int32_t y = line; y < lastLine; ++y) {
      const WideString text = tabs.ExpandTabs(strings.Get(y));
      for (std::int32_t x = y == line ? column + 1 : 0; x < static_cast<std::int32_t>(text.size()); ++x) {
        const char16_t c = text[static_cast<std::size_t>(x)];
        if (c != kClosers[kind] && c != kOpeners[kind]) continue;
        if (!counts(y, x)) continue;
        if (c == kClosers[kind]) {
          if (depth == 0) {
            context_.Bracket1 = {column, line};
            context_.Bracket2 = {x, y};
            return true;
          }
          --depth;
        } else {
          ++depth;
        }
      }
    }
    return false;
  };
  const TPoint caret = caret_;
  if (strings.IsValidLine(caret.Y)) {
    std::int32_t depth = 0;
    bool done = false;
    const std::int32_t firstLine = std::max(0, caret.Y - 100);
    for (std::int32_t y = caret.Y; y >= firstLine && !done && depth <= 10; --y) {
      const WideString text = tabs.ExpandTabs(strings.Get(y));
      if (y == caret.Y && static_cast<std::int32_t>(text.size()) <= caret.X) break;
      for (std::int32_t x = (y == caret.Y ? caret.X : static_cast<std::int32_t>(text.size())) - 1; x >= 0; --x) {
        const char16_t c = text[static_cast<std::size_t>(x)];
        const char16_t* closer = std::char_traits<char16_t>::find(kClosers, 3, c);
        const char16_t* opener = std::char_traits<char16_t>::find(kOpeners, 3, c);
        if ((!closer && !opener) || !counts(y, x)) continue;
        if (closer) {
          if (++depth > 10) break;
        } else if (depth == 0) {
          if (forward(x, y, static_cast<std::size_t>(opener - kOpeners))) {
            done = true;
            break;
          }
          depth = 0;
        } else {
          --depth;
        }
      }
    }
  }
  if (context_.Bracket1 != old1 || context_.Bracket2 != old2) Repaint();
}

// ---- The caret reactions of the source change handler -------------------------------------------

bool TcvEditor::CaretReactions(std::intptr_t flags) {
  auto& source = GetSource();
  const bool caretMoved = (flags & (1 << ckCaret)) != 0, selectionSet = (flags & (1 << ckSelection)) != 0;
  if (caretMoved && !selectionSet) UpdateBrackets();
  const bool active = source.Editor() == this;
  if (!((caretMoved && active) || (flags & (1 << ckLines)))) return false;
  if (selectionNesting_ > 0 || editorProps_->PersistentBlock() || selectionSet) return false;
  selectionAnchor_ = caret_;
  lastMousePos_ = caret_;
  HideSelectionMark();
  return true;
}

}  // namespace pw::editor
