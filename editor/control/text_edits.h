// TateTextEdits: the edits the editor control makes at its caret and over its selection, each an
// undo step of the current source: text inserted at the caret, text put over the selection (in
// the selection's mode), lines inserted as running text or as a column, the selection's text
// moved or copied to the caret, a transform of every selected line (case, indent, unindent), and
// the collapsible blocks made and removed. Nothing edits a read-only source.
//
// A line's indent is the column of its first non-blank character, or of the nearest such line
// above; `BuildIndentString` keeps the blanks from the caret to that indent in IndentString,
// which indenting lines clears.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "editor/control/caret_selection.h"
#include "editor/control/control_site.h"
#include "editor/control/editor_view.h"
#include "editor/control/selection_lines.h"

namespace pw::editor {

class TateTextEdits {
 public:
  TateTextEdits(TateControlSite& site, TateCaretSelection& selection, TateSelStrings& lines, TateEditorView& view)
      : site_(site), selection_(selection), lines_(lines), view_(view) {}
  TateTextEdits(const TateTextEdits&) = delete;
  TateTextEdits& operator=(const TateTextEdits&) = delete;

  // Inserts at the caret; the caret goes after the text (no undo group of its own).
  void InsertAtCaret(const WideString& text);
  // Replaces the selection with `text` (or inserts it at the caret); the caret ends after it.
  // Over a column selection the text goes in as a column, a line of it per line.
  void SetSelText(const WideString& text);
  // Inserts lines at the caret as running text (mode 1) or as a column (mode 2: each into its own
  // line at the caret's column, lines added past the end).
  void InsertBlock(const std::vector<WideString>& lines, std::uint8_t mode, std::int32_t flag);
  // Moves (or copies) the selection's text to the caret; false when the caret is inside it.
  bool MoveSelectionToCaret(bool move);
  // Runs `transform` on every line of the selection view as one undo step; the selection shows
  // again over the changed lines.
  void ApplyToSelectedLines(bool restoreCaret, const std::function<void(WideString&)>& transform);
  // Clears IndentString, then indents or unindents the whole lines of the selection.
  void IndentBlock(bool indent);
  // The indent of a line: the column of its first non-blank character (tabs expanded), or that
  // of the nearest non-blank line above it; 0 when there is none.
  std::int32_t IndentColumn(std::int32_t line) const;
  // IndentString := the blanks from the caret column to the caret line's indent column (none when
  // the caret stands at or past it), tabs where they reach a stop when the source uses tabs.
  void BuildIndentString();
  WideString IndentString;
  void IndentLine(WideString& line);
  void UnindentLine(WideString& line);
  // A collapsible block for the lines (one undo step; the first line then scrolled into view),
  // and the removal of the block of a line with the blocks inside it.
  void AddCollapseBlock(std::int32_t fromLine, std::int32_t toLine);
  void RemoveCollapseBlocks(std::int32_t line);

 private:
  TateControlSite& site_;
  TateCaretSelection& selection_;
  TateSelStrings& lines_;
  TateEditorView& view_;
};

}  // namespace pw::editor
