// The editor control's keys, typed characters, input-method results and clipboard.
#include <algorithm>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "editor/control/editor.h"
#include "editor/rtf/rtf_exporter.h"
#include "editor/utils/ate_utils.h"
#include "platform/kernel/global_memory.h"
#include "platform/rtl/codepage.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/message_layer.h"
#include "platform/ui/window_system.h"

namespace pw::editor {

// Helpers of this file (named: the unity build joins files).
namespace input_steps {

constexpr const char16_t* kTypedGroup = u"{A8275608-AE46-4F87-A391-0BBF82AD99B3}";

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace input_steps

using namespace input_steps;

// ---- Keys ---------------------------------------------------------------------------------------

std::uint8_t TcvEditor::KeyShiftState() {
  std::uint8_t shift = 0;
  if (GetKeyState(VK_SHIFT) < 0) shift |= kShift;
  if (GetKeyState(VK_MENU) < 0) shift |= kAlt;
  if (GetKeyState(VK_CONTROL) < 0) shift |= kCtrl;
  return shift;
}

LRESULT TcvEditor::DialogCode() const {
  constexpr LRESULT kArrows = 0x01, kTab = 0x02, kAllKeys = 0x04, kChars = 0x80;
  LRESULT code = kArrows | kChars | kAllKeys;
  if (WantTabs) code |= kTab;
  if (!WantReturns) code &= ~kAllKeys;
  return code;
}

void TcvEditor::KeyDown(std::uint16_t& key, std::uint8_t shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
  KeyHandled = false;
  if ((key == VK_RETURN && !WantReturns) || (key == VK_TAB && !WantTabs)) {
    // The dialog's key, unless Ctrl makes it the editor's plain Enter or Tab.
    if (!(shift & kCtrl)) return;
    shift = 0;
  }
  if (key == 0 || Designing()) return;
  const bool ran = keys_ && keys_->ProcessKey(key, shift);
  if (ran || (key == VK_SPACE && shift == kCtrl)) {
    KeyHandled = true;
    key = 0;
  }
}

void TcvEditor::KeyUp(std::uint16_t& key, std::uint8_t shift) {
  KeyHandled = false;
  if (OnKeyUp) OnKeyUp(this, key, shift);
}

// ---- Typed characters ---------------------------------------------------------------------------

void TcvEditor::InsertTypedChar(char16_t ch) {
  if (Designing()) return;
  if (IsHighSurrogate(ch)) {
    // The pair is one character: its low half completes it.
    if (pendingHigh_) Typed(WideString(1, pendingHigh_), pendingHigh_);
    pendingHigh_ = ch;
    return;
  }
  if (pendingHigh_) {
    const char16_t high = pendingHigh_;
    pendingHigh_ = 0;
    if (IsLowSurrogate(ch)) {
      Typed(WideString{high, ch}, ch);
      return;
    }
    Typed(WideString(1, high), high);
  }
  Typed(WideString(1, ch), ch);
}

void TcvEditor::Typed(const WideString& text, char16_t last) {
  auto& source = GetSource();
  if (source.Editor() != this) source.SetEditor(this);
  if (source.GetReadOnly()) return;
  {
    TateUndoManager& undo = source.UndoManager();
    undo.BeginGroup(kTypedGroup);
    source.BeginChange();
    try {
      if (editorProps_->OverwiteBlock() && !editorProps_->PersistentBlock() && SelAvail()) ClearSelection();
      if (OverwriteMode) source.DeleteText(1);
      if (ImeResult.empty() || ImeCount == 0) {
        if (!ImeResult.empty()) {
          const WideString result = std::move(ImeResult);
          ImeResult.clear();
          InsertAtCaret(result);
        } else {
          InsertAtCaret(text);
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
  if (OnTypedChar) OnTypedChar(this, last);
  source.DoAfterChange();
}

void TcvEditor::ImeComposition(const WideString& result) {
  ImeCount = static_cast<std::int32_t>(result.size());
  ImeResult = result;
}

// ---- The caret ----------------------------------------------------------------------------------

void TcvEditor::UpdateCaret(bool destroyIt) {
  if (destroyIt && !CaretAlwaysVisible) {
    if (CaretWindow() == handle_ && handle_) DestroyCaret();
    return;
  }
  if (Designing() || !handle_) return;
  if (!((!ScrollLockMode && GetFocus() == handle_) || CaretAlwaysVisible)) return;
  const POINT at = TextToClient(caret_);
  if (at.x < painter_->TextOrigin()) {
    if (CaretWindow() == handle_) DestroyCaret();
    return;
  }
  std::int32_t width = 2;
  if (OverwriteMode && visual_->Preferences().OverwriteCaret()) {
    // A block over the character after the caret.
    const auto& strings = GetStrings();
    char16_t next = u' ';
    if (strings.IsValidLine(caret_.Y)) {
      const WideString line = GetSource().TabStops().ExpandTabs(strings.Get(caret_.Y));
      if (caret_.X >= 0 && caret_.X < static_cast<std::int32_t>(line.size()))
        next = line[static_cast<std::size_t>(caret_.X)];
    }
    width = std::max(painter_->CharWidthOf(next, 0), 1);
  }
  ::pw::CreateCaret(handle_, 0, width, painter_->LineHeight());
  ::pw::SetCaretPos(at.x, at.y);
  ::pw::ShowCaret(handle_);
  UpdateCompositionWindow();
}

void TcvEditor::UpdateCompositionWindow() {
  if (!handle_) return;
  const HIMC context = ImmGetContext(handle_);
  if (!context) return;
  ImmSetCompositionFontW(context, font_.Name());
  COMPOSITIONFORM form;
  form.dwStyle = CFS_POINT;
  form.ptCurrentPos = TextToClient(caret_);
  ImmSetCompositionWindow(context, &form);
  ImmReleaseContext(handle_, context);
}

// ---- Clipboard ----------------------------------------------------------------------------------

std::string TcvEditor::ExportRtf(const TRect& range) {
  TMemoryStream stream;
  ExportRtf(range, stream);
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.GetSize()));
}

void TcvEditor::ExportRtf(const TRect& range, TMemoryStream& stream) {
  auto& source = GetSource();
  auto& strings = source.Strings();
  TateCustomEditorAttributes font;
  font.SetName(font_.Name());
  font.SetSize(font_.Size());
  {
    TateRTF_Exporter exporter(stream, font);
    exporter.ShowLineNumbers = false;
    const std::int32_t first = std::max(range.Top, 0);
    const std::int32_t last = std::min(range.Bottom, strings.GetCount() - 1);
    auto& tabs = source.TabStops();
    TateCustomEditorAttributes attributes;
    attributes.SetName(font_.Name());
    attributes.SetSize(font_.Size());
    auto resolve = [&](std::int32_t style) {
      std::int32_t color = 0, back = static_cast<std::int32_t>(clNone);
      std::uint8_t fontStyle = 0;
      if (highlighter_ && style >= 0 && highlighter_->GetStyles().GetCount() > 0) {
        if (const auto* s = highlighter_->GetStyles().GetStyleSafe(style)) {
          if (s->GetColor() != clNone) color = static_cast<std::int32_t>(s->GetColor());
          back = static_cast<std::int32_t>(s->GetBackColor());
          fontStyle = s->GetFontStyle();
        }
      }
      attributes.SetColor(color);
      attributes.SetBackColor(back);
      attributes.SetStyle(fontStyle);
    };
    const bool ownStyles = typeid(*this) == typeid(TcvEditor);
    for (std::int32_t y = first; y <= last; ++y) {
      const WideString& line = strings.Get(y);
      const auto size = static_cast<std::int32_t>(line.size());
      const std::int32_t from = y == range.Top ? std::clamp(source.ColumnToCharIndex(y, range.Left), 0, size) : 0;
      const std::int32_t to = y == range.Bottom && range.Right != MaxInt
                                  ? std::clamp(source.ColumnToCharIndex(y, range.Right), from, size)
                                  : size;
      std::int32_t runStart = from, runStyle = -2;
      auto flush = [&](std::int32_t end) {
        if (end > runStart) {
          resolve(runStyle);
          exporter.WriteText(
              WideStringView(line).substr(static_cast<std::size_t>(runStart), static_cast<std::size_t>(end - runStart)),
              &attributes, nullptr);
        }
      };
      // A control of this class itself reads the styles from the line's row (what GetCharStyle
      // does, without finding the row again for every character); a derived one asks its own.
      const TateHLRow* row = ownStyles ? strings.GetRow(y) : nullptr;
      const std::int32_t styled = row ? row->GetCount() : 0;
      // The column of each character, carried along (a tab goes to the next stop).
      std::int32_t column = tabs.IndexToColumn(line, from);
      for (std::int32_t i = from; i < to; ++i) {
        const std::int32_t at = column;
        column = line[static_cast<std::size_t>(i)] == u'\t' ? tabs.NextTabStop(column) : column + 1;
        if (line[static_cast<std::size_t>(i)] == 1) {
          flush(i);
          runStart = i + 1;
          runStyle = -2;
          continue;
        }
        const std::int32_t style = !ownStyles    ? GetCharStyle(y, at)
                                   : at < styled ? static_cast<std::int32_t>(row->StyleAt(at + 1))
                                                 : -1;
        if (runStyle == -2) runStyle = style;
        if (style != runStyle) {
          flush(i);
          runStart = i;
          runStyle = style;
        }
      }
      flush(to);
      if (y < last) exporter.NewLine(true, nullptr);
    }
    exporter.Finish();
  }
}

namespace {

// Places Size bytes of Data (and Zeros zero bytes after them) on the open clipboard as Format, in
// a movable block; the block is freed when it is not taken.
bool PutClipboardData(unsigned format, const void* data, std::size_t size, std::size_t zeros) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size + zeros);
  if (!block) return false;
  auto* bytes = static_cast<std::uint8_t*>(GlobalLock(block));
  if (!bytes) {
    GlobalFree(block);
    return false;
  }
  std::memcpy(bytes, data, size);
  std::memset(bytes + size, 0, zeros);
  const bool placed = SetClipboardData(format, block) != nullptr;
  GlobalUnlock(block);
  if (!placed) GlobalFree(block);
  return placed;
}

// The clipboard's text in a format (units up to the first zero); empty when it has none.
template <class Unit>
std::basic_string<Unit> ClipboardText(unsigned format) {
  std::basic_string<Unit> text;
  HGLOBAL block = GetClipboardData(format);
  const std::size_t units = GlobalSize(block) / sizeof(Unit);
  if (const auto* data = static_cast<const Unit*>(GlobalLock(block))) {
    text.assign(data, std::find(data, data + units, Unit(0)));
    GlobalUnlock(block);
  }
  return text;
}

}  // namespace

void TcvEditor::CopyToClipboard() {
  if (!SelAvail()) {
    if ((options_ & 1) && OpenClipboard(handle_)) {
      EmptyClipboardFormats();
      CloseClipboard();
    }
    return;
  }
  const WideString text = GetSelText();
  TRect range = GetSelectionRect();
  TMemoryStream rtf;
  ExportRtf(range, rtf);
  if (!OpenClipboard(handle_)) return;
  struct Close {
    ~Close() { CloseClipboard(); }
  } close;
  EmptyClipboardFormats();
  const std::string ansi = WideToSystemCodePage(text);
  if (!PutClipboardData(CF_TEXT, ansi.data(), ansi.size(), 1)) return;
  if (!PutClipboardData(CF_UNICODETEXT, text.data(), text.size() * sizeof(char16_t), sizeof(char16_t))) return;
  // The document at the start of a zero-padded block of twice its size and two bytes.
  const auto size = static_cast<std::size_t>(rtf.GetSize());
  PutClipboardData(RegisterClipboardFormatW(u"Rich Text Format"), rtf.Memory(), size, size + 2);
}

void TcvEditor::CutToClipboard() {
  if (GetSource().GetReadOnly()) return;
  CopyToClipboard();
  ClearSelection();
}

bool TcvEditor::CanPaste() const { return IsClipboardFormatAvailable(CF_TEXT); }

void TcvEditor::PasteFromClipboard() {
  WideString text;
  if (IsClipboardFormatAvailable(CF_UNICODETEXT)) {
    if (OpenClipboard(handle_)) {
      text = ClipboardText<char16_t>(CF_UNICODETEXT);
      CloseClipboard();
    }
  } else if (IsClipboardFormatAvailable(CF_TEXT)) {
    if (OpenClipboard(handle_)) {
      text = SystemCodePageToWide(ClipboardText<char>(CF_TEXT));
      CloseClipboard();
    }
  }
  SetSelText(text);
  MakeVisible(caret_);
}

}  // namespace pw::editor
