#include "editor/control/editor_clipboard.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "editor/rtf/rtf_exporter.h"
#include "editor/text/text_encoding.h"
#include "platform/kernel/global_memory.h"
#include "platform/rtl/codepage.h"
#include "platform/ui/clipboard.h"

namespace pw::editor {

// Helpers of this file (named: the unity build joins files).
namespace clipboard_steps {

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

}  // namespace clipboard_steps

using namespace clipboard_steps;

// ---- The RTF document of a range ----------------------------------------------------------------

void TateEditorClipboard::ExportRtf(const TRect& range, TMemoryStream& stream) {
  WriteAllBytes(stream, ExportRtf(range));
}

std::string TateEditorClipboard::ExportRtf(const TRect& range) {
  std::string document;
  ExportRtfTo(range, [&](TateRTF_Exporter& exporter) { document = exporter.Document(); });
  return document;
}

void TateEditorClipboard::ExportRtfTo(const TRect& range, const std::function<void(TateRTF_Exporter&)>& done) {
  TMemoryStream unused;  // the writer's stream: the document is answered, not written there
  auto& source = site_.GetSource();
  auto& strings = source.Strings();
  TateHighLighter* highlighter = site_.Highlighter();
  forms::TFont& controlFont = site_.Control().Font();
  TateCustomEditorAttributes font;
  font.SetName(controlFont.Name());
  font.SetSize(controlFont.Size());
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
      if (highlighter && style >= 0 && highlighter->GetStyles().GetCount() > 0) {
        if (const auto* s = highlighter->GetStyles().GetStyleSafe(style)) {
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
      attributes->SetName(controlFont.Name());
      attributes->SetSize(controlFont.Size());
      attributes->SetColor(color);
      attributes->SetBackColor(back);
      attributes->SetStyle(fontStyle);
      return attributes;
    };
    const bool ownStyles = site_.OwnCharStyles();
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
      // The control's own styles are read from the line's row (what GetCharStyle does, without
      // finding the row again for every character); a derived control is asked its own.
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
        const std::int32_t style = !ownStyles    ? site_.GetCharStyle(y, at)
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

// ---- Copy, cut and paste ------------------------------------------------------------------------

// The selected text in a block of its units and a zero unit. A stream selection over several
// lines is written straight from the lines into a block of the size they tell (no copy of the
// text between); any other selection is taken whole first.
HGLOBAL TateEditorClipboard::SelectedTextBlock(std::size_t& units) {
  const TRect range = selection_.GetSelectionRect();
  if (selection_.SelectionMode() == 1 && range.Top != range.Bottom && lines_.GetCount() > 0) {
    units = static_cast<std::size_t>(std::max(lines_.GetTextLength() - 2, 0));
    TOwnedBlock owned;
    owned.block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, (units + 1) * sizeof(char16_t));
    if (auto* out = owned.block ? static_cast<char16_t*>(GlobalLock(owned.block)) : nullptr) {
      std::size_t written = 0;
      const std::int32_t count = lines_.GetCount();
      for (std::int32_t i = 0; i < count && written <= units; ++i) {
        const WideString part = lines_.Get(i);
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
  const WideString text = lines_.GetSelText();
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

void TateEditorClipboard::CopyToClipboard() {
  const HWND window = site_.Window();
  if (!selection_.SelAvail()) {
    if ((site_.Options() & 1) && OpenClipboard(window)) {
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
  ExportRtfTo(selection_.GetSelectionRect(), [&](TateRTF_Exporter& exporter) {
    const std::size_t size = exporter.DocumentSize();
    TOwnedBlock block;
    block.block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, 2 * size + 2);
    if (auto* out = block.block ? static_cast<char*>(GlobalLock(block.block)) : nullptr) {
      exporter.WriteDocument(out);
      GlobalUnlock(block.block);
      std::swap(rtf.block, block.block);
    }
  });
  if (!OpenClipboard(window)) return;
  struct Close {
    ~Close() { CloseClipboard(); }
  } close;
  EmptyClipboardFormats();
  if (!ansi.Place(CF_TEXT) || !unicode.Place(CF_UNICODETEXT)) return;
  if (rtf.block) rtf.Place(RegisterClipboardFormatW(u"Rich Text Format"));
}

void TateEditorClipboard::CutToClipboard() {
  if (site_.GetSource().GetReadOnly()) return;
  CopyToClipboard();
  lines_.DeleteSelected();
}

bool TateEditorClipboard::CanPaste() const { return IsClipboardFormatAvailable(CF_TEXT); }

void TateEditorClipboard::PasteFromClipboard() {
  const HWND window = site_.Window();
  WideString text;
  if (IsClipboardFormatAvailable(CF_UNICODETEXT)) {
    if (OpenClipboard(window)) {
      text = ClipboardText<char16_t>(CF_UNICODETEXT);
      CloseClipboard();
    }
  } else if (IsClipboardFormatAvailable(CF_TEXT)) {
    if (OpenClipboard(window)) {
      text = SystemCodePageToWide(ClipboardText<char>(CF_TEXT));
      CloseClipboard();
    }
  }
  edits_.SetSelText(text);
  view_.MakeVisible(selection_.Caret());
}

}  // namespace pw::editor
