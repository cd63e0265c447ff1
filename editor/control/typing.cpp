/*
 * Turns typed UTF-16 units into insertions at the caret. InsertTypedChar holds a high surrogate in
 * pendingHigh_ and hands Typed a pair or a single unit. ImeComposition stores a result and its
 * length; ImeCharacter counts down and takes the same path, so Typed inserts nothing until the
 * count is 0, then the whole stored result.
 */
#include "editor/control/typing.h"

#include <utility>

namespace pw::editor {

// Helpers of this file (named: the unity build joins files).
namespace typing_steps {

constexpr const char16_t* kTypedGroup = u"{A8275608-AE46-4F87-A391-0BBF82AD99B3}";

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace typing_steps

using namespace typing_steps;

void TateTyping::InsertTypedChar(char16_t ch) {
  if (site_.Control().Designing()) return;
  if (IsHighSurrogate(ch)) {
    // The pair is one character: its low half completes it.
    if (pendingHigh_) Typed(WideString(1, pendingHigh_), pendingHigh_);
    pendingHigh_ = ch;
    return;
  }
  if (pendingHigh_) {
    const char16_t high = pendingHigh_;
    // Cleared before Typed runs, since Typed can throw or call TypedChar, and a stale half would
    // join the next unit.
    pendingHigh_ = 0;
    if (IsLowSurrogate(ch)) {
      Typed(WideString{high, ch}, ch);
      return;
    }
    Typed(WideString(1, high), high);
  }
  Typed(WideString(1, ch), ch);
}

void TateTyping::Typed(const WideString& text, char16_t last) {
  auto& source = site_.GetSource();
  if (TateSourceEditor& editor = site_.SourceEditor(); source.Editor() != &editor) source.SetEditor(&editor);
  if (source.GetReadOnly()) return;
  {
    TateUndoManager& undo = source.UndoManager();
    undo.BeginGroup(kTypedGroup);
    source.BeginChange();
    try {
      if (properties_.OverwiteBlock() && !properties_.PersistentBlock() && selection_.SelAvail())
        lines_.DeleteSelected();
      if (OverwriteMode) source.DeleteText(1);
      if (ImeResult.empty() || ImeCount == 0) {
        if (!ImeResult.empty()) {
          const WideString result = std::move(ImeResult);
          // Emptied before the insertion, so the next typed character is not taken for part of
          // this result.
          ImeResult.clear();
          edits_.InsertAtCaret(result);
        } else {
          edits_.InsertAtCaret(text);
        }
      }
    } catch (...) {
      source.EndChange();
      undo.EndGroup();
      throw;
    }
    source.EndChange();
    undo.EndGroup();
  }
  // Called once the undo group is closed, so the handler's own edits fall outside it. For a pair
  // it gets the low half.
  if (TypedChar) TypedChar(last);
  source.DoAfterChange();
}

void TateTyping::ImeComposition(const WideString& result) {
  ImeCount = static_cast<std::int32_t>(result.size());
  ImeResult = result;
}

void TateTyping::ImeCharacter(char16_t ch) {
  --ImeCount;
  InsertTypedChar(ch);
}

void TateTyping::FocusLost() {
  ImeCount = 0;
  ImeResult.clear();
  pendingHigh_ = 0;
}

}  // namespace pw::editor
