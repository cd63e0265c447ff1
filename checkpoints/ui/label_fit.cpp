#include "checkpoints/ui/label_fit.h"

#include <mutex>

#include "platform/ui/gdi.h"
#include "platform/ui/message_layer.h"

namespace pw::checkpoints {

void FitLabelToCaption(forms::TLabel& label, forms::TWinControl& window) {
  WideString text;
  for (char16_t c : label.Caption())
    if (c != u'&') text += c;
  const HWND handle = window.Handle();
  if (!handle) return;
  // A width depends on the face, size, style and text alone: the last one measured is kept
  // (every editor of a kind measures the same caption in the same font).
  struct Measured {
    WideString face, text;
    std::int32_t size = 0, style = 0, width = 0;
  };
  static std::mutex lock;  // forms of several threads may measure
  static Measured last;
  std::lock_guard guard(lock);
  const forms::TFont& font = label.Font();
  if (last.text != text || last.face != font.Name() || last.size != font.Size() || last.style != font.Style()) {
    HDC dc = GetDC(handle);
    if (!dc) return;
    forms::TCanvas canvas;
    canvas.SetHandle(dc);
    canvas.Font().Assign(&label.Font());
    const std::int32_t width = canvas.TextWidth(text);
    canvas.SetHandle(0);
    ReleaseDC(handle, dc);
    last = {font.Name(), text, font.Size(), font.Style(), width};
  }
  if (last.width > 0) label.SetBounds(label.Left(), label.Top(), last.width, label.Height());
}

void FitCheckBoxToCaption(forms::TCheckBox& box) {
  WideString text;
  for (char16_t c : box.Caption())
    if (c != u'&') text += c;
  const HWND handle = box.Handle();
  if (!handle) return;
  HDC dc = GetDC(handle);
  if (!dc) return;
  forms::TCanvas canvas;
  canvas.SetHandle(dc);
  canvas.Font().Assign(&box.Font());
  // The box (13 pixels), the gap before the caption (4) and room for the focus line (2).
  const std::int32_t needed = 13 + 4 + canvas.TextWidth(text) + 2;
  canvas.SetHandle(0);
  ReleaseDC(handle, dc);
  if (needed > box.Width()) box.SetBounds(box.Left(), box.Top(), needed, box.Height());
}

}  // namespace pw::checkpoints
