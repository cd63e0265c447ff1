/*
 * Carries out edits at the caret, over the selection and on the outline, all built from the
 * source's own calls. Replacing and moving end in InsertBlock or InsertAtCaret: InsertBlock places
 * a column itself and joins running text for InsertAtCaret, which works out where the caret lands.
 * Line transforms pass through ApplyToSelectedLines, which reads and writes the selection by way
 * of lines_. A method that needs both opens its undo group before its change scope, so the change
 * ends while the group is still open. Caret positions are columns, not character indexes, so the
 * two must be converted wherever tabs can occur.
 */
#include "editor/control/text_edits.h"

#include <algorithm>

#include "editor/text/wide_strings.h"
#include "platform/rtl/update_scope.h"

namespace pw::editor {

namespace edit_steps {

constexpr const char16_t* kLinesGroup = u"{706CB514-82A9-4170-86F3-98F50528E6E6}";
constexpr const char16_t* kReplaceSelectionGroup = u"{25BEFC5B-C22B-45FE-AD21-A6A6DF0CDF77}";
constexpr const char16_t* kMoveSelectionGroup = u"{5B53D982-426F-483E-9ABC-2E23B214B7A9}";
constexpr const char16_t* kTakeBlockGroup = u"{6107E85A-CC1E-45E9-A628-7C88D18A6E37}";
constexpr const char16_t* kInsertBlockGroup = u"{B5A8BF92-5510-48FA-BD83-4867B5F5F481}";
constexpr const char16_t* kAddBlockGroup = u"{FA1FBA99-D979-41E0-A1DE-9E41AE7A0ECA}";
constexpr const char16_t* kRemoveBlocksGroup = u"{3D2993DE-94ED-44B2-9EA0-5A53D63E88EB}";

// Line breaks in a text as the line store cuts it: CR LF, a lone CR and a lone LF.
std::int32_t LineBreaks(WideStringView text) {
  std::int32_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      ++n;
      // Skips the LF of a pair so that it counts once: "a\r\nb\rc" gives 2.
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else if (text[i] == u'\n') {
      ++n;
    }
  }
  return n;
}

}  // namespace edit_steps

using namespace edit_steps;

// ---- Text at the caret and over the selection ---------------------------------------------------

void TateTextEdits::InsertAtCaret(const WideString& text) {
  // The caret is found again by what follows it: the characters behind it on its line still end
  // the last inserted line. With "abcd", the caret before "c" and "X\r\nYZ" inserted, the suffix
  // is 2, the last line becomes "YZcd", and 4 - 2 puts the caret after "YZ". The suffix must be
  // measured before InsertText changes the line; a caret past the line's end gives 0.
  if (text.empty()) return;
  auto& source = site_.GetSource();
  auto& strings = source.Strings();
  const TPoint c = selection_.Caret();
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

void TateTextEdits::SetSelText(const WideString& text) {
  auto& source = site_.GetSource();
  if (source.GetReadOnly()) return;
  TateUndoGroupScope group(source, kReplaceSelectionGroup);
  {
    TateChangeScope update(source);
    // The text goes in in the selection's mode: over a column, one line of it per line.
    const bool column = selection_.SelAvail() && selection_.SelectionMode() == 2;
    // The mode is read before this deletion, since afterwards there may be no selection to ask.
    if (selection_.SelAvail()) lines_.DeleteSelected();
    if (column) {
      TWideStrings pieces;
      pieces.SetTextStr(text);
      std::vector<WideString> lines;
      for (std::int32_t i = 0; i < pieces.GetCount(); ++i) lines.push_back(pieces.Get(i));
      // InsertBlock returns at once on an empty vector, so a text without lines is passed on as
      // one empty line.
      if (lines.empty()) lines.emplace_back();
      InsertBlock(lines, 2, 0);
    } else {
      InsertAtCaret(text);
    }
  }
  // Runs after the change scope has closed, but still inside the undo group.
  view_.MakeVisible(selection_.Caret());
}

void TateTextEdits::InsertBlock(const std::vector<WideString>& lines, std::uint8_t mode, std::int32_t) {
  auto& source = site_.GetSource();
  if (source.GetReadOnly() || lines.empty()) return;
  TateUndoGroupScope group(source, kInsertBlockGroup);
  {
    TateChangeScope update(source);
    if (mode == 2) {
      // A column: each piece into its own line at the caret's column, lines added past the end.
      const TPoint c = selection_.Caret();
      auto& strings = source.Strings();
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::int32_t y = c.Y + static_cast<std::int32_t>(i);
        while (strings.GetCount() <= y) {
          const std::int32_t last = strings.GetCount() - 1;
          if (last >= 0) source.SetCaretXY(source.LineWidth(last), last);
          source.NewLine();
        }
        // Set for each piece, because NewLine and the previous insertion move the caret.
        source.SetCaretXY(c.X, y);
        source.InsertText(lines[i], 0);
      }
      source.SetCaretXY(c.X, c.Y);
    } else {
      WideString text;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        // The break goes only between lines, so {"a", "b"} becomes "a\r\nb" and the caret ends one
        // line down, not two.
        if (i) text += u"\r\n";
        text += lines[i];
      }
      InsertAtCaret(text);
    }
  }
  view_.MakeVisible(selection_.Caret());
}

bool TateTextEdits::MoveSelectionToCaret(bool move) {
  const TPoint caret = selection_.Caret();
  if (!selection_.SelAvail() || selection_.IsInSelection(caret.X, caret.Y)) return false;
  auto& source = site_.GetSource();
  if (source.GetReadOnly() && move) return false;
  TateUndoGroupScope group(source, kMoveSelectionGroup);
  TateChangeScope update(source);
  std::vector<WideString> lines;
  const std::uint8_t mode = selection_.SelectionMode();
  {
    TateUndoGroupScope take(source, kTakeBlockGroup);
    // Copied out now, because DeleteSelected below removes the text that lines_ reads.
    for (std::int32_t i = 0; i < lines_.GetCount(); ++i) lines.push_back(lines_.Get(i));
  }
  if (move) {
    // The target where it stands once the selection's text is gone.
    const TRect r = selection_.GetSelectionRect();
    TPoint target = selection_.Caret();
    if (mode == 2) {
      // Only rows crossed by the column shift. With columns 4 to 9 removed, a target at column 12
      // moves to 7.
      if (target.Y >= r.Top && target.Y <= r.Bottom && target.X >= r.Right) target.X -= r.Right - r.Left;
    } else if (target.Y == r.Bottom) {
      target = {r.Left + (target.X - r.Right), r.Top};
    } else if (target.Y > r.Bottom) {
      target.Y -= r.Bottom - r.Top;
    }
    lines_.DeleteSelected();
    source.SetCaretXY(target.X, target.Y);
  } else {
    selection_.HideSelectionMark();
  }
  InsertBlock(lines, mode, 0);
  return true;
}

// ---- Line operations ----------------------------------------------------------------------------

void TateTextEdits::ApplyToSelectedLines(bool restoreCaret, const std::function<void(WideString&)>& transform) {
  auto& source = site_.GetSource();
  if (!selection_.SelAvail() || source.GetReadOnly()) return;
  // Caret, mode and both rectangles are taken before the first Put, because the edits below move
  // the caret and the selection is set again from these values.
  const TPoint caret = selection_.Caret();
  const TRect selection = selection_.SelectionRect();
  const std::uint8_t mode = selection_.SelectionMode();
  const TRect r = selection_.GetSelectionRect();
  {
    TUpdateScope held(view_);
    TateUndoGroupScope group(source, kLinesGroup);
    {
      TateChangeScope update(source);
      const std::int32_t count = lines_.GetCount();
      if (count > 0) {
        for (std::int32_t i = 0; i < count; ++i) {
          WideString line = lines_.Get(i);
          transform(line);
          lines_.Put(i, line);
        }
        source.SetCaretXY(r.Left, r.Top);
      }
      // Without this the caret stays at the selection's top left, where the loop's end put it.
      if (restoreCaret) source.SetCaretXY(caret.X, caret.Y);
    }
    // The selection shows again over the changed lines.
    selection_.SetSelection(mode, selection);
  }
  view_.Repaint();
}

void TateTextEdits::IndentLine(WideString& line) {
  // Blank lines stay as they are, so indenting adds no trailing blanks to them.
  if (IsBlankText(line)) return;
  auto& source = site_.GetSource();
  WideString indent(static_cast<std::size_t>(std::max(source.SourceProperties().BlockIndent(), 0)), u' ');
  // The fill starts at column 0 because the indent goes in front of the whole line.
  source.OptimalFill(indent, 0);
  line = indent + line;
}

void TateTextEdits::UnindentLine(WideString& line) {
  if (IsBlankText(line)) return;
  auto& source = site_.GetSource();
  auto& tabs = source.TabStops();
  const std::int32_t limit = std::min(source.SourceProperties().BlockIndent(),
                                      tabs.IndexToColumn(line, static_cast<std::int32_t>(line.size())));
  std::int32_t taken = 0;
  // Takes leading blanks as long as they start before the limit. With a block indent of 4, six
  // leading spaces lose four. A tab that starts before the limit goes whole, even if it reaches
  // beyond it.
  while (taken < static_cast<std::int32_t>(line.size()) &&
         (line[static_cast<std::size_t>(taken)] == u' ' || line[static_cast<std::size_t>(taken)] == u'\t') &&
         tabs.IndexToColumn(line, taken) < limit)
    ++taken;
  line.erase(0, static_cast<std::size_t>(taken));
}

void TateTextEdits::IndentBlock(bool indent) {
  // Tested here as well as in ApplyToSelectedLines, since otherwise a read-only source would still
  // have its selection widened and IndentString cleared.
  if (site_.GetSource().GetReadOnly()) return;
  // The transforms work on the start of the text they get, so the selection must cover whole lines
  // first.
  selection_.SelectWholeLines();
  IndentString.clear();
  ApplyToSelectedLines(false, [this, indent](WideString& line) {
    if (indent) IndentLine(line);
    else UnindentLine(line);
  });
}

std::int32_t TateTextEdits::IndentColumn(std::int32_t line) const {
  auto& source = site_.GetSource();
  const auto& strings = source.Strings();
  // A line past the end starts the search at the last line; a negative one gives 0.
  for (std::int32_t y = std::min(line, strings.GetCount() - 1); y >= 0; --y) {
    const WideString s = source.TabStops().ExpandTabs(strings.Get(y));
    const auto first = std::find_if(s.begin(), s.end(), [](char16_t ch) { return !IsBlankUnit(ch); });
    if (first != s.end()) return static_cast<std::int32_t>(first - s.begin());
  }
  return 0;
}

void TateTextEdits::BuildIndentString() {
  const TPoint caret = selection_.Caret();
  const std::int32_t width = IndentColumn(caret.Y) - caret.X;
  // With an indent of 8 and the caret at column 2 this makes 6 blanks; with the caret at 10 the
  // width is -2 and the string stays empty.
  IndentString.assign(static_cast<std::size_t>(std::max(width, 0)), u' ');
  site_.GetSource().OptimalFill(IndentString, caret.X);
}

// ---- Collapsible blocks -------------------------------------------------------------------------

void TateTextEdits::AddCollapseBlock(std::int32_t fromLine, std::int32_t toLine) {
  auto& source = site_.GetSource();
  TateUndoGroupScope group(source, kAddBlockGroup);
  {
    TateChangeScope update(source);
    fromLine = std::max(fromLine, 0);
    if (toLine < fromLine) std::swap(fromLine, toLine);
    // One level below the innermost block that holds both lines.
    auto& strings = source.Strings();
    // Also refuses a single line. The throw unwinds through both scopes, which close on the way.
    if (!strings.IsValidLine(fromLine) || !strings.IsValidLine(toLine) || toLine == fromLine)
      throw Exception(u"Invalid range.");
    TateCollapseBlock* parent = strings.LineBlock(fromLine);
    while (parent && parent->IsBlock() && (parent->StartLine() > fromLine || parent->EndLine() < toLine))
      parent = parent->Parent();
    const std::int32_t level = parent && parent->IsBlock() ? parent->Level() + 1 : 1;
    source.ChangeOutline(fromLine, level, toLine, fromLine);
  }
  view_.MakeVisible({0, fromLine});
}

void TateTextEdits::RemoveCollapseBlocks(std::int32_t line) {
  auto& source = site_.GetSource();
  TateUndoGroupScope group(source, kRemoveBlocksGroup);
  TateChangeScope update(source);
  // An invalid line gives null, so nothing is removed.
  TateCollapseBlock* block = source.Strings().IsValidLine(line) ? source.Strings().LineBlock(line) : nullptr;
  if (block && block->IsBlock()) source.RemoveOutline(block->StartLine(), block->Level());
}

}  // namespace pw::editor
