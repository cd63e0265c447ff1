// TateEditorClipboard: the editor control's clipboard and the RTF document of a range of its text.
//
// Copy puts the selected text as CF_TEXT (the system code page), CF_UNICODETEXT and the
// registered "Rich Text Format" (the RTF exporter's document over the selection in the
// highlighter's styles, without line numbers, in a block of twice its size plus two bytes,
// zero-padded), each in a movable memory block of the platform; without a selection it empties
// the clipboard (Options bit 0). Cut copies and deletes, unless read-only. Paste prefers the
// Unicode text (read up to its first zero unit) and puts it over the selection. CanPaste: CF_TEXT
// is there (made from Unicode text too).
//
// User-interface thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "editor/control/caret_selection.h"
#include "editor/control/control_site.h"
#include "editor/control/editor_view.h"
#include "editor/control/selection_lines.h"
#include "editor/control/text_edits.h"
#include "platform/kernel/global_memory.h"
#include "platform/rtl/rtl_stream.h"

namespace pw::editor {

class TateRTF_Exporter;

class TateEditorClipboard {
 public:
  TateEditorClipboard(TateControlSite& site, TateCaretSelection& selection, TateSelStrings& lines, TateTextEdits& edits,
                      TateEditorView& view)
      : site_(site), selection_(selection), lines_(lines), edits_(edits), view_(view) {}
  TateEditorClipboard(const TateEditorClipboard&) = delete;
  TateEditorClipboard& operator=(const TateEditorClipboard&) = delete;

  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();
  bool CanPaste() const;
  // The RTF document of a range of the current source (lines in the highlighter's styles, in the
  // control's font), as text or written into a stream.
  std::string ExportRtf(const TRect& range);
  void ExportRtf(const TRect& range, TMemoryStream& stream);

 private:
  // The RTF writer fed with a range of the current source, handed to `done` before it goes.
  void ExportRtfTo(const TRect& range, const std::function<void(TateRTF_Exporter&)>& done);
  // The selected text in a new movable block with a zero unit after it; `units` receives its
  // length. Nil when the memory cannot be had.
  HGLOBAL SelectedTextBlock(std::size_t& units);

  TateControlSite& site_;
  TateCaretSelection& selection_;
  TateSelStrings& lines_;
  TateTextEdits& edits_;
  TateEditorView& view_;
};

}  // namespace pw::editor
