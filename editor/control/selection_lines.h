// TateSelStrings: the editor control's selection presented as lines of the current source's
// text: a stream selection's lines (the first from its start column, the last up to its end
// column) or a column selection's rows (each cut at the block's columns and padded with blanks to
// the block's width). Columns are converted to characters through the tab stops in every
// operation, so `Put`(i, `Get`(i)) leaves the text as it was. It reads, writes and deletes the
// selected text and answers its text and length; it holds no state of its own.
//
// User-interface thread only.
#pragma once

#include <cstdint>

#include "editor/control/caret_selection.h"
#include "editor/control/control_site.h"
#include "editor/control/editor_view.h"
#include "editor/control/word_wrap.h"

namespace pw::editor {

class TateSelStrings {
 public:
  TateSelStrings(TateControlSite& site, TateCaretSelection& selection, TateWordWrap& wrap, TateEditorView& view)
      : site_(site), selection_(selection), wrap_(wrap), view_(view) {}
  TateSelStrings(const TateSelStrings&) = delete;
  TateSelStrings& operator=(const TateSelStrings&) = delete;

  std::int32_t GetCount() const;
  WideString Get(std::int32_t index) const;
  // Replaces the selected part of the line of `index` with `text` (the blanks that `Get`
  // padded past the line's end are not written) and tells the source the line changed.
  void Put(std::int32_t index, const WideString& text);
  // The characters of a stream selection, 2 for every line break and 2 more; 0 otherwise.
  std::int32_t GetTextLength() const;
  // Deletes the selected text (the control's ClearSelection) unless the control is being
  // destroyed.
  void Clear();
  // The lines joined by CR LF.
  WideString GetText() const;

  // Deletes the selected text as one undo step that brings the text, the caret and the selection
  // back; the caret goes to the selection's start. Nothing without a selection or on a read-only
  // source.
  void DeleteSelected();
  // The selected text; without a selection the caret's line and its line break.
  WideString GetSelText() const;
  // The length of the selected text (GetTextLength without its 2 more), and a stream selection of
  // that many characters from the selection's start (or the caret) set.
  std::int32_t GetSelLength() const { return std::max(GetTextLength() - 2, 0); }
  void SetSelLength(std::int32_t length);

 private:
  // Characters of `line` from screen column `from` up to `to` (MaxInt: the end), padded with
  // blanks past the line's end when `pad`; `padded` receives the number of blanks added.
  WideString CutColumns(const WideString& line, std::int32_t from, std::int32_t to, bool pad,
                        std::int32_t* padded = nullptr) const;
  // The line and the columns of entry `index` (false: none).
  bool Part(std::int32_t index, std::int32_t& line, std::int32_t& from, std::int32_t& to) const;

  TateControlSite& site_;
  TateCaretSelection& selection_;
  TateWordWrap& wrap_;
  TateEditorView& view_;
};

}  // namespace pw::editor
