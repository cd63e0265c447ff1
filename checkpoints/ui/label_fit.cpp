#include "checkpoints/ui/label_fit.h"

#include <array>
#include <mutex>
#include <optional>

#include "platform/ui/gdi.h"
#include "platform/ui/message_layer.h"

namespace pw::checkpoints {

namespace {

WideString CaptionWithoutMarks(const WideString& caption) {
  WideString text;
  text.reserve(caption.size());
  for (char16_t c : caption)
    if (c != u'&') text += c;
  return text;
}

// The width of `caption` without its marks in `font`, measured on `window`'s context; none when it
// has no context. A width depends on the face, size, style and caption alone: the last sixteen
// measured are kept, by the caption as it is (every editor of a kind measures the same few
// captions in the same font; the accessibility editor measured its ten check boxes' captions
// afresh each time it showed, a fifth of its work, and then made each caption's text without
// marks before it looked among the kept ones).
std::optional<std::int32_t> MeasuredCaptionWidth(forms::TFont& font, const WideString& caption, HWND window) {
  struct Measured {
    WideString face, text;
    std::int32_t size = 0, style = 0, width = 0;
    bool kept = false;
  };
  static std::mutex lock;  // forms of several threads may measure
  static std::array<Measured, 16> kept;
  static std::size_t next = 0;
  std::lock_guard guard(lock);
  for (const Measured& m : kept)
    if (m.kept && m.text == caption && m.face == font.Name() && m.size == font.Size() && m.style == font.Style())
      return m.width;
  HDC dc = GetDC(window);
  if (!dc) return std::nullopt;
  forms::TCanvas canvas;
  canvas.SetHandle(dc);
  canvas.Font().Assign(&font);
  const std::int32_t width = canvas.TextWidth(CaptionWithoutMarks(caption));
  canvas.SetHandle(0);
  ReleaseDC(window, dc);
  kept[next] = {font.Name(), caption, font.Size(), font.Style(), width, true};
  next = (next + 1) % kept.size();
  return width;
}

}  // namespace

void FitLabelToCaption(forms::TLabel& label, forms::TWinControl& window) {
  const HWND handle = window.Handle();
  if (!handle) return;
  const std::optional<std::int32_t> width = MeasuredCaptionWidth(label.Font(), label.Caption(), handle);
  if (width && *width > 0) label.SetBounds(label.Left(), label.Top(), *width, label.Height());
}

}  // namespace pw::checkpoints
