// The editor control's keys, typed characters, input-method results and clipboard.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "editor/control/editor.h"
#include "editor/rtf/rtf_exporter.h"
#include "editor/text/text_encoding.h"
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

void TcvEditor::ExportRtf(const TRect& range, TMemoryStream& stream) { WriteAllBytes(stream, ExportRtf(range)); }

std::string TcvEditor::ExportRtf(const TRect& range) {
  std::string document;
  ExportRtfTo(range, [&](TateRTF_Exporter& exporter) { document = exporter.Document(); });
  return document;
}

void TcvEditor::ExportRtfTo(const TRect& range, const std::function<void(TateRTF_Exporter&)>& done) {
  TMemoryStream unused;  // the writer's stream: the document is answered, not written there
  auto& source = GetSource();
  auto& strings = source.Strings();
  TateCustomEditorAttributes font;
  font.SetName(font_.Name());
  font.SetSize(font_.Size());
  {
    TateRTF_Exporter exporter(unused, font);
    exporter.ShowLineNumbers = false;
    const std::int32_t first = std::max(range.Top, 0);
    const std::int32_t last = std::min(range.Bottom, strings.GetCount() - 1);
    auto& tabs = source.TabStops();
    // Each style's attributes, resolved at its first run and kept for the others (the index is
    // the style + 1; styles outside the table are resolved into one scratch record each time).
    std::vector<std::unique_ptr<TateCustomEditorAttributes>> styleAttributes;
    TateCustomEditorAttributes scratch;
    auto resolve = [&](std::int32_t style) -> const TateCustomEditorAttributes* {
      constexpr std::int32_t kKept = 4096;
      const bool kept = style >= -1 && style < kKept;
      const auto at = static_cast<std::size_t>(style + 1);
      if (kept && at < styleAttributes.size() && styleAttributes[at]) return styleAttributes[at].get();
      std::int32_t color = 0, back = static_cast<std::int32_t>(clNone);
      std::uint8_t fontStyle = 0;
      if (highlighter_ && style >= 0 && highlighter_->GetStyles().GetCount() > 0) {
        if (const auto* s = highlighter_->GetStyles().GetStyleSafe(style)) {
          if (s->GetColor() != clNone) color = static_cast<std::int32_t>(s->GetColor());
          back = static_cast<std::int32_t>(s->GetBackColor());
          fontStyle = s->GetFontStyle();
        }
      }
      TateCustomEditorAttributes* attributes = &scratch;
      if (kept) {
        if (at >= styleAttributes.size()) styleAttributes.resize(at + 1);
        styleAttributes[at] = std::make_unique<TateCustomEditorAttributes>();
        attributes = styleAttributes[at].get();
      }
      attributes->SetName(font_.Name());
      attributes->SetSize(font_.Size());
      attributes->SetColor(color);
      attributes->SetBackColor(back);
      attributes->SetStyle(fontStyle);
      return attributes;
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
        if (end > runStart)
          exporter.WriteText(
              WideStringView(line).substr(static_cast<std::size_t>(runStart), static_cast<std::size_t>(end - runStart)),
              resolve(runStyle), nullptr);
      };
      // A control of this class itself reads the styles from the line's row (what GetCharStyle
      // does, without finding the row again for every character); a derived one asks its own.
      const TateHLRow* row = ownStyles ? strings.GetRow(y) : nullptr;
      const TateHLEntry* entries = row ? row->Entries.data() : nullptr;
      const std::int32_t styled = row ? row->GetCount() : 0;
      const char16_t* text = line.data();
      // The column of each character, carried along (a tab goes to the next stop).
      std::int32_t column = tabs.IndexToColumn(line, from);
      for (std::int32_t i = from; i < to; ++i) {
        const char16_t c = text[i];
        const std::int32_t at = column;
        column = c == u'\t' ? tabs.NextTabStop(column) : column + 1;
        if (c == 1) {
          flush(i);
          runStart = i + 1;
          runStyle = -2;
          continue;
        }
        const std::int32_t style = !ownStyles    ? GetCharStyle(y, at)
                                   : at < styled ? static_cast<std::int32_t>(entries[at].Style)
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
    done(exporter);
  }
}

namespace {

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

// A movable block that is freed unless it was placed on the clipboard.
struct TOwnedBlock {
  HGLOBAL block = nullptr;
  TOwnedBlock() = default;
  TOwnedBlock(const TOwnedBlock&) = delete;
  TOwnedBlock& operator=(const TOwnedBlock&) = delete;
  ~TOwnedBlock() {
    if (block) GlobalFree(block);
  }
  // Places the block as Format; false when the clipboard did not take it (it is freed then).
  bool Place(unsigned format) {
    HGLOBAL placed = std::exchange(block, nullptr);
    if (SetClipboardData(format, placed)) return true;
    GlobalFree(placed);
    return false;
  }
};

}  // namespace

// The selected text in a block of its units and a zero unit. A stream selection over several
// lines is written straight from the lines into a block of the size they tell (no copy of the
// text between); any other selection is taken whole first.
HGLOBAL TcvEditor::SelectedTextBlock(std::size_t& units) {
  const TRect range = GetSelectionRect();
  if (SelectionMode() == 1 && range.Top != range.Bottom && selStrings_.GetCount() > 0) {
    units = static_cast<std::size_t>(std::max(selStrings_.GetTextLength() - 2, 0));
    TOwnedBlock owned;
    owned.block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, (units + 1) * sizeof(char16_t));
    if (auto* out = owned.block ? static_cast<char16_t*>(GlobalLock(owned.block)) : nullptr) {
      std::size_t written = 0;
      const std::int32_t count = selStrings_.GetCount();
      for (std::int32_t i = 0; i < count && written <= units; ++i) {
        const WideString part = selStrings_.Get(i);
        if (written + part.size() + (i ? 2 : 0) > units) {
          written = units + 1;  // the lines hold more than was told: taken whole below
          break;
        }
        if (i) {
          out[written++] = u'\r';
          out[written++] = u'\n';
        }
        std::copy(part.begin(), part.end(), out + written);
        written += part.size();
      }
      out[std::min(written, units)] = 0;
      GlobalUnlock(owned.block);
      if (written == units) return std::exchange(owned.block, nullptr);
    }
  }
  const WideString text = GetSelText();
  units = text.size();
  TOwnedBlock owned;
  owned.block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, (units + 1) * sizeof(char16_t));
  auto* out = owned.block ? static_cast<char16_t*>(GlobalLock(owned.block)) : nullptr;
  if (!out) return nullptr;
  std::copy(text.begin(), text.end(), out);
  out[units] = 0;
  GlobalUnlock(owned.block);
  return std::exchange(owned.block, nullptr);
}

void TcvEditor::CopyToClipboard() {
  if (!SelAvail()) {
    if ((options_ & 1) && OpenClipboard(handle_)) {
      EmptyClipboardFormats();
      CloseClipboard();
    }
    return;
  }
  // The three formats are written into their blocks: the text's from the lines, the code page's
  // from the text's block, the document's from the RTF writer's text.
  std::size_t units = 0;
  TOwnedBlock unicode, ansi;
  unicode.block = SelectedTextBlock(units);
  if (!unicode.block) return;
  {
    ansi.block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, units + 1);
    auto* out = ansi.block ? static_cast<char*>(GlobalLock(ansi.block)) : nullptr;
    if (!out) return;
    const auto* text = static_cast<const char16_t*>(GlobalLock(unicode.block));
    const std::size_t bytes = WideToSystemCodePage(WideStringView(text, units), out);
    out[bytes] = 0;
    GlobalUnlock(unicode.block);
    GlobalUnlock(ansi.block);
    if (bytes != units) {
      // Pairs beyond the basic plane made fewer bytes: the block is made to the text's size.
      TOwnedBlock exact;
      exact.block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, bytes + 1);
      auto* to = exact.block ? static_cast<char*>(GlobalLock(exact.block)) : nullptr;
      if (!to) return;
      std::memcpy(to, GlobalLock(ansi.block), bytes + 1);
      GlobalUnlock(ansi.block);
      GlobalUnlock(exact.block);
      std::swap(ansi.block, exact.block);
    }
  }
  // The document written by the RTF writer straight into the start of a block of twice its size
  // and two bytes, asked zero-filled: a new block's pages are the system's zeros, so the padding
  // is never touched (nor faulted in) and the document is not made as a string first.
  TOwnedBlock rtf;
  ExportRtfTo(GetSelectionRect(), [&](TateRTF_Exporter& exporter) {
    const std::size_t size = exporter.DocumentSize();
    TOwnedBlock block;
    block.block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, 2 * size + 2);
    if (auto* out = block.block ? static_cast<char*>(GlobalLock(block.block)) : nullptr) {
      exporter.WriteDocument(out);
      GlobalUnlock(block.block);
      std::swap(rtf.block, block.block);
    }
  });
  if (!OpenClipboard(handle_)) return;
  struct Close {
    ~Close() { CloseClipboard(); }
  } close;
  EmptyClipboardFormats();
  if (!ansi.Place(CF_TEXT) || !unicode.Place(CF_UNICODETEXT)) return;
  if (rtf.block) rtf.Place(RegisterClipboardFormatW(u"Rich Text Format"));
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
