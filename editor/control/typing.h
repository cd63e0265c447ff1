// TateTyping: the characters typed into the editor control and the input method's results.
//
// One typed character is one undo step of the current source: a high surrogate waits for its low
// half, so a pair is one insertion and one undo step (a lone half is typed alone). A selection to
// be overwritten (OverwiteBlock without PersistentBlock) goes first; OverwriteMode replaces the
// character at the caret. An input-method result (ImeComposition) arrives as one character a
// unit (ImeCharacter): the last of them inserts the whole result. Losing the focus forgets a
// result whose characters have not all arrived, and a waiting high surrogate. Nothing on a
// read-only source.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "editor/control/caret_selection.h"
#include "editor/control/control_site.h"
#include "editor/control/selection_lines.h"
#include "editor/control/text_edits.h"
#include "editor/properties/properties.h"

namespace pw::editor {

class TateTyping {
 public:
  // A typed character makes the control (the site's SourceEditor) the current source's editor.
  TateTyping(TateControlSite& site, TateEditorProperties& properties, TateCaretSelection& selection,
             TateSelStrings& lines, TateTextEdits& edits)
      : site_(site), properties_(properties), selection_(selection), lines_(lines), edits_(edits) {}
  TateTyping(const TateTyping&) = delete;
  TateTyping& operator=(const TateTyping&) = delete;

  void InsertTypedChar(char16_t ch);
  // WM_IME_COMPOSITION with a result: ImeCount and ImeResult; WM_IME_CHAR: one of its units.
  void ImeComposition(const WideString& result);
  void ImeCharacter(char16_t ch);
  // The focus left: an unfinished input-method result and a waiting high surrogate are forgotten.
  void FocusLost();
  void ToggleOverwrite() { OverwriteMode = !OverwriteMode; }
  bool OverwriteMode = false;
  std::int32_t ImeCount = 0;
  WideString ImeResult;
  // After a typed character was inserted (the control's OnTypedChar: completion and bracket
  // handling belong to the owner).
  std::function<void(char16_t ch)> TypedChar;

 private:
  void Typed(const WideString& text, char16_t last);

  TateControlSite& site_;
  TateEditorProperties& properties_;
  TateCaretSelection& selection_;
  TateSelStrings& lines_;
  TateTextEdits& edits_;
  char16_t pendingHigh_ = 0;  // a typed high surrogate waiting for its low half
};

}  // namespace pw::editor
