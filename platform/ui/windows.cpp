/*
 * Makes, arranges, shows and destroys the layer's windows and moves the keyboard focus between
 * them. Handles lead through slots to heap-allocated windows, which are also listed in their
 * thread's queue and, unless message-only, in their parent's children or the top-level list, front
 * first. Functions that change a window generally look it up with Mine, for the calling thread;
 * readers use Find, or Any under the layer lock. The lock is dropped before a message is
 * delivered, because a procedure can call back into these functions, so creation checks the handle
 * again after delivering.
 */
#include "platform/ui/windows.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/kernel/library.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/window_state.h"
#include "platform/ui/window_system.h"

namespace pw {

using namespace window_layer;  // the layer's shared state (window_state.h)

namespace {

// The window table (window_system.h) asks the layer about its windows from the first window on.
void InstallWindowTable() {
  // The static's initializer runs once even when several threads make their first windows
  // together; later calls skip it.
  static const bool installed = [] {
    SetWindowTableProcs({IsMessageWindow, DestroyMessageWindow});
    return true;
  }();
  (void)installed;
}

void DestroyTree(Window* w) {
  const HWND h = w->handle;
  if (GetCapture() == h) ReleaseCapture();
  // Children first, each told.
  const std::vector<HWND> children = w->children;
  // Walks a copy, because each child's DestroyTree erases its handle from w->children. Mine skips
  // a child that a handler has already destroyed.
  for (HWND c : children)
    if (Window* cw = Mine(c)) DestroyTree(cw);
  // Delivered while the slot still holds the window, so the procedure can still use its handle.
  Deliver(h, WM_DESTROY, 0, 0);
  if (!w->messageOnly) Deliver(h, WM_NCDESTROY, 0, 0);
  Layer& l = L();
  std::unique_ptr<Window> gone;
  {
    std::lock_guard guard(l.lock);
    Slot* s = SlotOf(h);
    // Ownership comes back from the slot, which is emptied under the same lock, so lookups of the
    // handle fail from here on. The Window itself lives until the function returns, as the queue
    // and context cleanup below still reads it.
    gone.reset(s->window.load());
    s->window.store(nullptr, std::memory_order_release);
    s->queue.store(nullptr, std::memory_order_release);
    if (Window* p = gone->parent ? Any(gone->parent) : nullptr) std::erase(p->children, h);
    // Removes nothing for a child or message-only window, which is not in this list.
    std::erase(l.topLevel, h);
    if (l.capture == h) l.capture = 0;
    if (l.focus == h) l.focus = 0;
  }
  Queue* q = gone->queue;
  // Messages still queued for the window go with it (the handle is never used again).
  q->local.RemoveIf([&](const MSG& m) { return m.hwnd == h; });
  {
    std::lock_guard guard(l.lock);
    // The inbox is edited under the layer lock, the local queue above without it: this code runs
    // on the thread that owns the window.
    q->inbox.RemoveIf([&](const MSG& m) { return m.hwnd == h; });
  }
  std::erase(q->windows, h);
  std::erase_if(q->timers, [&](const Timer& t) { return t.window == h; });
  if (gone->cachedDc) {
    gone->cachedInUse = false;
    const HDC dc = gone->cachedDc;
    // The context is detached from the window first, then released against window 0, since the
    // handle no longer leads anywhere.
    gone->cachedDc = 0;
    ReleaseDC(static_cast<std::int32_t>(0), dc);
  }
}

}  // namespace

// ---- Classes --------------------------------------------------------------------------------

ATOM RegisterClassW(const WNDCLASSW& wc) {
  if (!wc.lpszClassName || !*wc.lpszClassName) {
    SetLastError(EINVAL);
    return 0;
  }
  Layer& l = L();
  std::lock_guard guard(l.lock);
  // The upper-cased name is the key, so "Edit" and "EDIT" collide; the spelling given is kept in
  // c->name.
  auto key = Upper(wc.lpszClassName);
  if (l.classes.contains(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto c = std::make_shared<Class>();
  c->name = wc.lpszClassName;
  c->wc = wc;
  // The copied record still points at the caller's string. It is redirected to the class's own
  // copy, which stays put because only the shared pointer moves into the map.
  c->wc.lpszClassName = c->name.c_str();
  l.classes.emplace(std::move(key), std::move(c));
  return l.nextAtom++;
}

bool UnregisterClassW(const char16_t* className) {
  if (!className) return false;
  Layer& l = L();
  std::lock_guard guard(l.lock);
  // Only the table entry goes; existing windows keep the cls and procedure they took at creation.
  return l.classes.erase(Upper(className)) > 0;
}

// ---- Windows --------------------------------------------------------------------------------

HWND CreateMessageWindow(WindowProcedure procedure) {
  InstallWindowTable();
  Queue* q = MyQueue();
  auto w = std::make_unique<Window>();
  w->function = std::move(procedure);
  w->messageOnly = true;
  w->queue = q;
  Layer& l = L();
  std::lock_guard guard(l.lock);
  // On failure the unique_ptr still owns the window and frees it. On success release() below
  // leaves it to the slot, from which DestroyTree takes it back.
  const HWND h = NewHandle(l, w.get(), q);
  if (!h) return 0;
  w->handle = h;
  q->windows.push_back(h);
  w.release();
  return h;
}

HWND CreateWindowExW(DWORD exStyle, const char16_t* className, const char16_t* windowName, DWORD style, std::int32_t x,
                     std::int32_t y, std::int32_t width, std::int32_t height, HWND parent, void* param) {
  InstallWindowTable();
  Queue* q = MyQueue();
  Layer& l = L();
  auto w = std::make_unique<Window>();
  {
    std::lock_guard guard(l.lock);
    auto c = className ? l.classes.find(Upper(className)) : l.classes.end();
    if (c == l.classes.end()) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return 0;
    }
    w->cls = c->second;
    w->procedure = c->second->wc.lpfnWndProc;
    if (parent && !Any(parent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
  }
  if ((style & WS_CHILD) && !parent) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Negative sizes are refused before the casts, which would turn them into huge values. In 64
  // bits the product cannot overflow even for two maximal sides; 1920 by 1080 gives 8 294 400
  // bytes at 4 per pixel.
  if (width < 0 || height < 0 ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 > graphics::kMaxPixelBytes) {
    SetLastError(ENOMEM);
    return 0;
  }
  // WS_VISIBLE is held back until the end: ShowWindow does nothing for a window already marked
  // visible, so setting it here would suppress WM_SHOWWINDOW and the first invalidation.
  w->style = style & ~WS_VISIBLE;
  w->exStyle = exStyle;
  w->parent = parent;
  w->queue = q;
  w->rect = {x, y, x + width, y + height};
  if (windowName) w->text = windowName;
  Window* raw = w.get();
  {
    std::lock_guard guard(l.lock);
    const HWND h = NewHandle(l, raw, q);
    if (!h) {
      SetLastError(ENOMEM);
      return 0;
    }
    raw->handle = h;
    q->windows.push_back(h);
    if ((style & WS_CHILD) && parent) {
      // The front of the list is the top of the z-order, so a new child starts above its siblings.
      Any(parent)->children.insert(Any(parent)->children.begin(), h);
    } else {
      auto at = l.topLevel.begin();
      // An ordinary window goes below the leading topmost ones: with T1, T2, A in the list, a new
      // B gives T1, T2, B, A. A new topmost window goes to the very front.
      if (!(exStyle & WS_EX_TOPMOST))
        while (at != l.topLevel.end() && Any(*at) && (Any(*at)->exStyle & WS_EX_TOPMOST)) ++at;
      l.topLevel.insert(at, h);
    }
    w.release();
  }
  const HWND h = raw->handle;
  // From here the window is in the tables, so failures must go through DestroyWindow. The error is
  // set after that call so that nothing in the teardown can replace it.
  if (!SizeBacking(raw)) {
    DestroyWindow(h);
    SetLastError(ENOMEM);
    return 0;
  }
  // Carries the caller's style, WS_VISIBLE included, although the window's own style lacks that
  // bit for now.
  CREATESTRUCTW cs{param, parent, x, y, width, height, style, exStyle, windowName, className};
  if (!Deliver(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyWindow(h);
    return 0;
  }
  // The procedure may have destroyed the window while handling the message, which would leave raw
  // dangling; the handle tells whether it still exists. The same check follows WM_CREATE.
  if (!Mine(h)) return 0;
  ComputeInsets(raw);
  if (Deliver(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return 0;
  }
  if (!Mine(h)) return 0;
  SendSizeAndMove(raw, true, true);
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  return h;
}

bool IsMessageWindow(HWND window) { return Find(window) != nullptr; }

bool DestroyMessageWindow(HWND window) {
  Window* w = Mine(window);
  if (!w) {
    // A window that Find knows but Mine does not belongs to another thread, hence access denied
    // rather than a bad handle.
    SetLastError(Find(window) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  ForgetWindowInput(window);
  // The parent's area the window covered is painted again.
  if (!w->messageOnly && (w->style & WS_CHILD) && (w->style & WS_VISIBLE)) {
    // Must come before DestroyTree, which frees w and its rectangle. The rectangle is passed as it
    // stands because a child's position is in its parent's client coordinates.
    if (Window* p = Mine(w->parent)) {
      const RECT r = w->rect;
      Invalidate(p, &r, true, false);
    }
  }
  DestroyTree(w);
  return true;
}

HWND GetParent(HWND window) {
  Window* w = Find(window);
  // A popup may have a parent stored too, but only WS_CHILD windows report it, so IsChild's climb
  // also stops at a popup.
  return w && (w->style & WS_CHILD) ? w->parent : 0;
}

bool IsChild(HWND parent, HWND window) {
  if (!parent) return false;
  for (HWND at = GetParent(window); at; at = GetParent(at))
    if (at == parent) return true;
  return false;
}

HWND GetAncestorRoot(HWND window) {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  Window* w = Any(window);
  if (!w) return 0;
  return Root(w)->handle;
}

HWND GetWindow(HWND window, unsigned relation) {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  Window* w = Any(window);
  if (!w) return 0;
  if (relation == GW_CHILD) return w->children.empty() ? 0 : w->children.front();
  const std::vector<HWND>* list = &l.topLevel;
  if ((w->style & WS_CHILD) && w->parent)
    if (Window* p = Any(w->parent)) list = &p->children;
  // With A, B, C in the list, B has C next and A previous. A message-only window is in no list, so
  // the search ends at end() and both neighbours are 0.
  auto at = std::find(list->begin(), list->end(), window);
  switch (relation) {
    case GW_HWNDFIRST: return list->empty() ? 0 : list->front();
    case GW_HWNDLAST: return list->empty() ? 0 : list->back();
    case GW_HWNDNEXT: return at == list->end() || at + 1 == list->end() ? 0 : *(at + 1);
    case GW_HWNDPREV: return at == list->begin() || at == list->end() ? 0 : *(at - 1);
    default: return 0;
  }
}

std::intptr_t GetWindowLongPtrW(HWND window, int index) {
  Window* w = Find(window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWL_STYLE: return static_cast<std::intptr_t>(w->style);
    case GWL_EXSTYLE: return static_cast<std::intptr_t>(w->exStyle);
    case GWLP_WNDPROC: return reinterpret_cast<std::intptr_t>(w->procedure);
    case GWLP_USERDATA: return w->userData;
    case GWLP_ID: return w->id;
    default: SetLastError(EINVAL); return 0;
  }
}

std::intptr_t SetWindowLongPtrW(HWND window, int index, std::intptr_t value) {
  // Reading works on any thread's window, but changing is limited to the owning thread; another
  // thread's window is reported as an invalid handle.
  Window* w = Mine(window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  std::intptr_t before = 0;
  switch (index) {
    case GWL_STYLE:
      before = static_cast<std::intptr_t>(w->style);
      // Only the bits are stored: nothing is repainted and the insets stay as they were until
      // SetWindowPos is called with SWP_FRAMECHANGED.
      w->style = static_cast<DWORD>(value);
      return before;
    case GWL_EXSTYLE:
      before = static_cast<std::intptr_t>(w->exStyle);
      w->exStyle = static_cast<DWORD>(value);
      return before;
    case GWLP_WNDPROC:
      before = reinterpret_cast<std::intptr_t>(w->procedure);
      w->procedure = reinterpret_cast<WNDPROC>(value);
      return before;
    case GWLP_USERDATA: return std::exchange(w->userData, value);
    case GWLP_ID: return std::exchange(w->id, value);
    default: SetLastError(EINVAL); return 0;
  }
}

bool SetWindowPos(HWND window, HWND insertAfter, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
                  unsigned flags) {
  Window* w = Mine(window);
  if (!w || w->messageOnly) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  const RECT before = w->rect;
  RECT after = before;
  if (!(flags & SWP_NOMOVE)) after = {x, y, x + before.Width(), y + before.Height()};
  // Measured from the corner that the move has already set, with negative sizes taken as 0. From
  // {10, 10, 110, 60}, moving to 20, 30 with size 200 by 80 gives {20, 30, 220, 110}.
  if (!(flags & SWP_NOSIZE)) after.right = after.left + std::max(0, cx), after.bottom = after.top + std::max(0, cy);
  if (static_cast<std::uint64_t>(after.Width()) * static_cast<std::uint64_t>(after.Height()) * 4 >
      graphics::kMaxPixelBytes) {
    SetLastError(ENOMEM);
    return false;
  }
  Layer& l = L();
  if (!(flags & SWP_NOZORDER)) {
    std::lock_guard guard(l.lock);
    std::vector<HWND>* list = &l.topLevel;
    if ((w->style & WS_CHILD) && w->parent) list = &Any(w->parent)->children;
    if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
    if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
    // Taken out before the new place is sought, so the iterator stays valid for the insert and the
    // window is never listed twice.
    std::erase(*list, window);
    auto at = list->begin();
    if (insertAfter == HWND_BOTTOM) {
      at = list->end();
    } else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
      if (list == &l.topLevel && !(w->exStyle & WS_EX_TOPMOST))
        while (at != list->end() && Any(*at) && (Any(*at)->exStyle & WS_EX_TOPMOST)) ++at;
    } else {
      // Goes directly below insertAfter: moving C after A turns A, B, C into A, C, B. A handle
      // that is not a sibling leaves the position at the end, the bottom.
      at = std::find(list->begin(), list->end(), insertAfter);
      if (at != list->end()) ++at;
    }
    list->insert(at, window);
  }
  w->rect = after;
  const bool moved = after.left != before.left || after.top != before.top;
  const bool sized = after.Width() != before.Width() || after.Height() != before.Height();
  if (sized || (flags & SWP_FRAMECHANGED)) ComputeInsets(w);
  if (sized && !SizeBacking(w)) {
    // The new rectangle was stored before sizing the backing, so a failed allocation has to put
    // the old one back.
    w->rect = before;
    SetLastError(ENOMEM);
    return false;
  }
  if (flags & SWP_SHOWWINDOW) ShowWindow(window, SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
  if (!(flags & SWP_NOREDRAW) && (moved || sized || !(flags & SWP_NOZORDER) || (flags & SWP_FRAMECHANGED))) {
    if ((w->style & WS_CHILD) && w->parent)
      if (Window* p = Mine(w->parent)) {
        // Both areas of the parent are repainted: the old one shows what the window uncovered, the
        // new one what it now covers.
        Invalidate(p, &before, true, false);
        Invalidate(p, &after, true, false);
      }
    w->frame = true;
    Invalidate(w, nullptr, true, true);
    MarkDirty(w);
    // The descendants show another part of themselves: a frame that reached past this window's
    // old edge draws its newly shown part too, not only its client area.
    if (sized) InvalidateFrames(w);
  }
  // Sent last, so handlers see the final rectangle, order and visibility.
  SendSizeAndMove(w, moved, sized);
  return true;
}

bool MoveWindow(HWND window, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, bool repaint) {
  // The 0 for insertAfter would mean HWND_TOP, but SWP_NOZORDER keeps it from being used.
  return SetWindowPos(window, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

bool ShowWindow(HWND window, int command) {
  Window* w = Mine(window);
  if (!w || w->messageOnly) return false;
  const bool was = (w->style & WS_VISIBLE) != 0;
  const bool show = command != SW_HIDE;
  if (was == show) return was;
  // Sent before the style bit changes, so during this message the window still counts as it was.
  Deliver(window, WM_SHOWWINDOW, show ? 1 : 0, 0);
  if (show) {
    w->style |= WS_VISIBLE;
    w->frame = true;
    Invalidate(w, nullptr, true, true);
    MarkDirty(w);
  } else {
    w->style &= ~WS_VISIBLE;
    // A hidden window has nothing to paint, so its pending update area is dropped; showing it
    // again invalidates the whole window.
    w->update.Clear();
    if (GetFocus() == window) SetFocus(0);
    if ((w->style & WS_CHILD) && w->parent)
      if (Window* p = Mine(w->parent)) {
        const RECT r = w->rect;
        Invalidate(p, &r, true, false);
      }
  }
  return was;
}

bool IsWindowVisible(HWND window) {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  Window* w = Any(window);
  return w && !w->messageOnly && Visible(w);
}

bool EnableWindow(HWND window, bool enable) {
  Window* w = Mine(window);
  if (!w) return false;
  const bool wasDisabled = (w->style & WS_DISABLED) != 0;
  // Equal means the window is already in the requested state, so no WM_ENABLE is sent.
  if (wasDisabled == !enable) return wasDisabled;
  if (enable) w->style &= ~WS_DISABLED;
  else w->style |= WS_DISABLED;
  // The disabled bit is already set here, so a handler of WM_KILLFOCUS cannot give the focus
  // straight back to this window.
  if (!enable && GetFocus() == window) SetFocus(0);
  Deliver(window, WM_ENABLE, enable ? 1 : 0, 0);
  return wasDisabled;
}

bool IsWindowEnabled(HWND window) {
  Window* w = Find(window);
  return w && !(w->style & WS_DISABLED);
}

bool SetWindowTextW(HWND window, const char16_t* text) {
  if (!Find(window)) return false;
  return Deliver(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) != 0;
}

WideString GetWindowTextW(HWND window) {
  if (!Find(window)) return {};
  const auto n = static_cast<std::size_t>(std::max<LRESULT>(0, Deliver(window, WM_GETTEXTLENGTH, 0, 0)));
  // One extra character leaves room for the terminator, and the result is cut to the smaller of
  // both answers. For a length of 5 the buffer holds 6 and at most 5 are kept, whatever count the
  // procedure returns.
  WideString out(n + 1, u'\0');
  const auto got = static_cast<std::size_t>(
      std::max<LRESULT>(0, Deliver(window, WM_GETTEXT, n + 1, reinterpret_cast<LPARAM>(out.data()))));
  out.resize(std::min(got, n));
  return out;
}

bool GetWindowRect(HWND window, RECT& rect) {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  Window* w = Any(window);
  if (!w || w->messageOnly) return false;
  Window* root = nullptr;
  const POINT c = CornerInRoot(w, &root);
  // The corner is relative to the root window, so the root's screen position is added: a corner at
  // 15, 40 in a root at 100, 100 starts at 115, 140.
  rect = Offset({0, 0, w->rect.Width(), w->rect.Height()}, c.x + root->rect.left, c.y + root->rect.top);
  return true;
}

bool GetClientRect(HWND window, RECT& rect) {
  Window* w = Find(window);
  if (!w || w->messageOnly) return false;
  rect = ClientOf(w);
  return true;
}

bool ClientToScreen(HWND window, POINT& point) {
  POINT c;
  if (!ClientCornerOnScreen(window, c)) return false;
  point = {point.x + c.x, point.y + c.y};
  return true;
}

bool ScreenToClient(HWND window, POINT& point) { return ScreenToClientOf(window, point); }

std::int32_t MapWindowPoints(HWND from, HWND to, POINT* points, unsigned count) {
  POINT a{0, 0}, b{0, 0};
  if (from && !ClientToScreen(from, a)) return 0;
  if (to && !ClientToScreen(to, b)) return 0;
  // A null window keeps the origin 0, 0, the screen. With from at 100, 50 and to at 30, 20 the
  // shift is 70, 30, so the point 5, 5 becomes 75, 35.
  const std::int32_t dx = a.x - b.x, dy = a.y - b.y;
  for (unsigned i = 0; i < count && points; ++i) points[i] = {points[i].x + dx, points[i].y + dy};
  // Packs the shift with x in the low 16 bits and y in the high ones: 70, 30 gives 0x001E0046. A
  // result of 0 means either no shift or a bad handle.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(dx & 0xFFFF) | static_cast<std::uint32_t>(dy & 0xFFFF)
                                                                                 << 16);
}

HWND WindowFromPoint(POINT point) { return WindowAt(point); }

// ---- Focus ------------------------------------------------------------------------------------

HWND SetFocus(HWND window) {
  Layer& l = L();
  HWND before;
  {
    std::lock_guard guard(l.lock);
    before = l.focus;
    if (window) {
      Window* w = Any(window);
      if (!w || w->messageOnly || !Visible(w)) return 0;
      // A disabled ancestor refuses the focus as well; the climb follows WS_CHILD links and ends
      // at the top-level window or popup.
      for (Window* at = w; at; at = (at->style & WS_CHILD) && at->parent ? Any(at->parent) : nullptr)
        if (at->style & WS_DISABLED) return 0;
    }
    if (before == window) return before;
    l.focus = window;
  }
  // The focus has already changed and the lock is released, so GetFocus inside either handler
  // works and names the new window.
  if (before) SendMessage(before, WM_KILLFOCUS, window, 0);
  if (window) SendMessage(window, WM_SETFOCUS, before, 0);
  return before;
}

HWND GetFocus() {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  return l.focus;
}

}  // namespace pw
