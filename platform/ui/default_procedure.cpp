// The default window procedure (declared in window_types.h): what a window leaves to the layer.
// It draws the frame (border, edge, scroll bars), erases with the class brush, keeps the text,
// turns an input-method result into WM_IME_CHAR units and sets the class cursor; the layer's
// Deliver calls it for a window without a procedure of its own.
#include <algorithm>

#include "platform/ui/cursors.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input_method.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/painting.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/window_state.h"
#include "platform/ui/window_system.h"

namespace pw {

using namespace window_layer;  // the layer's shared state (window_state.h)

// ---- Default procedure ----------------------------------------------------------------------

LRESULT DefWindowProc(HWND window, unsigned message, WPARAM wParam, LPARAM lParam) {
  Window* w = Mine(window);
  if (!w || w->messageOnly) return 0;
  switch (message) {
    case WM_NCCREATE: return 1;
    case WM_NCCALCSIZE: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (!r) return 0;
      std::int32_t inset = 0;
      if (w->style & WS_BORDER) inset += 1;
      if (w->exStyle & WS_EX_CLIENTEDGE) inset += 2;
      *r = {r->left + inset, r->top + inset, std::max(r->left + inset, r->right - inset),
            std::max(r->top + inset, r->bottom - inset)};
      if (w->style & WS_VSCROLL) r->right = std::max(r->left, r->right - kScrollBarSize);
      if (w->style & WS_HSCROLL) r->bottom = std::max(r->top, r->bottom - kScrollBarSize);
      return 0;
    }
    case WM_NCPAINT: {
      HDC dc = GetWindowDC(window);
      RECT r{0, 0, w->rect.Width(), w->rect.Height()};
      if (w->style & WS_BORDER) {
        FrameRect(dc, r, GetStockObject(BLACK_BRUSH));
        r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
      }
      if (w->exStyle & WS_EX_CLIENTEDGE) DrawEdge(dc, r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
      DrawScrollBars(window, dc);
      ReleaseDC(window, dc);
      return 0;
    }
    case WM_ERASEBKGND: {
      if (!w->cls || !w->cls->wc.hbrBackground) return 0;
      RECT r = ClientOf(w);
      FillRect(static_cast<HDC>(wParam), r, w->cls->wc.hbrBackground);
      return 1;
    }
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_SETTEXT: w->text = lParam ? WideString(reinterpret_cast<const char16_t*>(lParam)) : WideString(); return 1;
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<char16_t*>(lParam);
      if (!out || wParam == 0) return 0;
      const std::size_t n = std::min<std::size_t>(w->text.size(), wParam - 1);
      std::copy_n(w->text.data(), n, out);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_IME_COMPOSITION:
      // The result string arrives as one WM_IME_CHAR per unit.
      if (lParam & GCS_RESULTSTR) {
        const HIMC context = ImmGetContext(window);
        const std::int32_t bytes = ImmGetCompositionStringW(context, static_cast<DWORD>(GCS_RESULTSTR), nullptr, 0);
        WideString result(static_cast<std::size_t>(std::max(bytes, 0) / 2), u'\0');
        if (bytes > 0) ImmGetCompositionStringW(context, static_cast<DWORD>(GCS_RESULTSTR), result.data(), bytes);
        ImmReleaseContext(window, context);
        for (char16_t c : result) PostMessage(window, WM_IME_CHAR, c, 1);
      }
      return 0;
    case WM_SETCURSOR:
      if (w->cls && w->cls->wc.hCursor) {
        SetCursor(w->cls->wc.hCursor);
        return 1;
      }
      return 0;
    default: return 0;
  }
}

LRESULT CallWindowProcW(WNDPROC procedure, HWND window, unsigned message, WPARAM wParam, LPARAM lParam) {
  return procedure ? procedure(window, message, wParam, lParam) : DefWindowProc(window, message, wParam, lParam);
}

}  // namespace pw
