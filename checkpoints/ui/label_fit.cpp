#include "checkpoints/ui/label_fit.h"

#include "platform/ui/gdi.h"
#include "platform/ui/message_layer.h"

namespace pw::checkpoints {

void FitLabelToCaption(forms::TLabel& label, forms::TWinControl& window) {
  WideString text;
  for (char16_t c : label.Caption())
    if (c != u'&') text += c;
  const HWND handle = window.Handle();
  if (!handle) return;
  HDC dc = GetDC(handle);
  if (!dc) return;
  forms::TCanvas canvas;
  canvas.SetHandle(dc);
  canvas.Font().Assign(&label.Font());
  const std::int32_t width = canvas.TextWidth(text);
  canvas.SetHandle(0);
  ReleaseDC(handle, dc);
  if (width > 0) label.SetBounds(label.Left(), label.Top(), width, label.Height());
}

}  // namespace pw::checkpoints
