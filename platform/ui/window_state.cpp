/*
 * Holds the window layer's shared state and the routines built on it: handle lookup, geometry,
 * message delivery, update regions and input state. A handle leads to a slot with the window and
 * its owner's queue; NewHandle fills the slot, and the end of the owning thread empties it.
 * Geometry climbs the parent chain, since a child's rectangle is relative to its parent's client
 * area, while invalidation descends the same tree and collects windows on their queue's dirty
 * list. The layer's lock is not recursive, so WindowAt, ClientCornerOnScreen and Deliver must be
 * called without it.
 */
#include "platform/ui/window_state.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/ui/colors.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window_system.h"

namespace pw::window_layer {

Layer& L() {
  static Layer* layer = [] {
    auto* l = new Layer;  // process-wide, never destroyed (windows may outlive statics)
    SetKeyStateProc(LayerKeyDown);
    return l;
  }();
  return *layer;
}

bool LayerKeyDown(int virtualKey) {
  // The range test comes first because the number indexes a table of 256 keys.
  return virtualKey >= 0 && virtualKey < 256 && (L().keys[static_cast<std::size_t>(virtualKey)].load() & 0x80) != 0;
}

constinit thread_local Queue* t_queue = nullptr;

// The window for the layer's own use on the calling thread: its own, or (under the lock) any.
Window* Find(HWND h) {
  if (Window* w = Mine(h)) return w;
  Layer& l = L();
  std::lock_guard guard(l.lock);
  return Any(h);
}

namespace {

// A thread that ends takes its windows and its queue with it.
struct ThreadEnd {
  ~ThreadEnd() {
    Queue* q = t_queue;
    if (!q) return;
    Layer& l = L();
    std::vector<std::unique_ptr<Window>> gone;  // freed outside the lock
    {
      std::lock_guard guard(l.lock);
      for (HWND h : q->windows) {
        Slot* s = SlotOf(h);
        if (!s) continue;
        Window* w = s->window.load();
        // Cleared under the lock, so from here on Any gives other threads nil for this handle.
        s->window.store(nullptr);
        s->queue.store(nullptr);
        if (!w) continue;
        if (l.capture == h) l.capture = 0;
        std::erase(l.topLevel, h);
        gone.emplace_back(w);
      }
      // From here on Mine answers nil on this thread as well.
      t_queue = nullptr;
    }
    {
      std::lock_guard guard(l.lock);
      for (auto& item : q->sent) item->done = true;  // their window is gone: 0
      q->sent.clear();
    }
    l.sentDone.notify_all();
    for (auto& w : gone)
      if (w->cachedDc) ReleaseDC(static_cast<std::int32_t>(0), w->cachedDc);
    delete q;
  }
};

}  // namespace

Queue* MyQueue() {
  // Constructed when a thread first gets here, which registers its destructor for the thread's
  // end; a thread that never asks for a queue has nothing to clean up.
  static thread_local ThreadEnd end;
  if (!t_queue) {
    auto* q = new Queue;
    q->thread = std::this_thread::get_id();
    t_queue = q;
  }
  return t_queue;
}

LPARAM PointParam(POINT p) {
  // Each coordinate is cut to 16 bits, so a negative x cannot spill into y's half: (-5, 20) gives
  // 0x0014FFFB.
  return static_cast<LPARAM>((static_cast<std::uint32_t>(p.y & 0xFFFF) << 16) |
                             static_cast<std::uint32_t>(p.x & 0xFFFF));
}

WideString Upper(WideStringView s) {
  WideString out(s);
  for (auto& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return out;
}

HWND NewHandle(Layer& l, Window* w, Queue* q) {
  const std::size_t index = l.next;
  if (index >= kChunk * kChunks) return 0;
  auto& chunk = l.chunks[index / kChunk];
  // Chunks are made as needed and published with release order, so SlotOf can read them without
  // the lock. The index is advanced only afterwards, so a failed allocation uses up no handle.
  // Index 4096, for example, is slot 0 of chunk 1, with handle 0x7F001010.
  if (!chunk.load()) chunk.store(new Slot[kChunk], std::memory_order_release);
  ++l.next;
  const HWND h = kBase + index;
  Slot* s = SlotOf(h);
  // The window goes in before the queue because Mine reads them the other way round: a thread that
  // sees its queue in the slot also sees the window.
  s->window.store(w, std::memory_order_release);
  s->queue.store(q, std::memory_order_release);
  return h;
}

// ---- Geometry ------------------------------------------------------------------------------

bool Visible(const Window* w) {
  // Follows every parent link, also that of a window without WS_CHILD, so a popup under a hidden
  // parent counts as hidden. A parent that no longer exists ends the walk without hiding the
  // window.
  for (const Window* at = w; at; at = at->parent ? Any(at->parent) : nullptr)
    if (!(at->style & WS_VISIBLE)) return false;
  return true;
}

// Stops at the first window without WS_CHILD even if it has a parent; nil when a parent on the way
// is gone.
Window* Root(Window* w) {
  while (w && w->parent && (w->style & WS_CHILD)) w = Any(w->parent);
  return w;
}

// The window's corner in its top-level window's bitmap, and the top-level window.
POINT CornerInRoot(const Window* w, Window** root) {
  // Adds up each window's corner and its parent's border. A child at (10, 20) in a top-level
  // window with a border of 4 left and 24 on top gives (14, 44). The top-level window's own
  // position is left out, so for it the result is (0, 0).
  POINT p{0, 0};
  const Window* at = w;
  while (at->parent && (at->style & WS_CHILD)) {
    p.x += at->rect.left;
    p.y += at->rect.top;
    const Window* parent = Any(at->parent);
    if (!parent) break;
    p.x += parent->insets.left;
    p.y += parent->insets.top;
    at = parent;
  }
  if (root) *root = const_cast<Window*>(at);
  return p;
}

POINT ClientOnScreen(const Window* w) {
  Window* root = nullptr;
  POINT p = CornerInRoot(w, &root);
  return {p.x + root->rect.left + w->insets.left, p.y + root->rect.top + w->insets.top};
}

RECT ClientOf(const Window* w) {
  // A window smaller than its border gets an empty client area, not a negative one.
  return {0, 0, std::max(0, w->rect.Width() - w->insets.left - w->insets.right),
          std::max(0, w->rect.Height() - w->insets.top - w->insets.bottom)};
}

RECT Offset(RECT r, std::int32_t dx, std::int32_t dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// The part of a window (its whole rectangle or its client area) that shows, in its top-level
// window's bitmap coordinates.
ui::Region VisiblePart(const Window* w, bool client) {
  // Works in two passes: the first cuts the rectangle to the ancestors' client areas and notes
  // whether anything may overlap, the second takes the overlapping windows out of the region.
  if (!Visible(w)) return ui::Region();
  Window* root = nullptr;
  const POINT corner = CornerInRoot(w, &root);
  RECT r = Offset(
      client ? Offset(ClientOf(w), w->insets.left, w->insets.top) : RECT{0, 0, w->rect.Width(), w->rect.Height()},
      corner.x, corner.y);
  // Inside every ancestor's client area (rectangles: no region until something is taken out).
  bool clipped = client && (w->style & WS_CLIPCHILDREN) && !w->children.empty();
  // With the corner at (14, 44) and the window at (10, 20) in its parent, this is (4, 24).
  POINT at{corner.x - w->rect.left, corner.y - w->rect.top};  // the parent's client corner
  for (const Window* c = w; c->parent && (c->style & WS_CHILD);) {
    const Window* parent = Any(c->parent);
    if (!parent) break;
    const RECT parentClient = Offset(ClientOf(parent), at.x, at.y);
    r = {std::max(r.left, parentClient.left), std::max(r.top, parentClient.top), std::min(r.right, parentClient.right),
         std::min(r.bottom, parentClient.bottom)};
    // The front child has no sibling above it, so it needs no second pass on this account.
    if (c->style & WS_CLIPSIBLINGS) clipped = clipped || parent->children.front() != c->handle;
    // Steps from this parent's client corner to the client corner of its own parent, undoing the
    // border and position that CornerInRoot added.
    at = {at.x - parent->insets.left - parent->rect.left, at.y - parent->insets.top - parent->rect.top};
    c = parent;
  }
  ui::Region region(r);
  if (!clipped || r.Empty()) return region;
  // Siblings above clip when asked for; children clip a client area with WS_CLIPCHILDREN.
  at = {corner.x - w->rect.left, corner.y - w->rect.top};
  for (const Window* c = w; c->parent && (c->style & WS_CHILD);) {
    const Window* parent = Any(c->parent);
    if (!parent) break;
    if (c->style & WS_CLIPSIBLINGS) {
      for (HWND sibling : parent->children) {
        // Children are listed from the top down, so the siblings before this one lie above it and
        // those after it cannot cover it.
        if (sibling == c->handle) break;
        const Window* s = Any(sibling);
        if (s && (s->style & WS_VISIBLE)) region.Subtract(Offset(s->rect, at.x, at.y));
      }
    }
    at = {at.x - parent->insets.left - parent->rect.left, at.y - parent->insets.top - parent->rect.top};
    c = parent;
  }
  if (client && (w->style & WS_CLIPCHILDREN)) {
    const POINT cc{corner.x + w->insets.left, corner.y + w->insets.top};
    for (HWND child : w->children) {
      const Window* c = Any(child);
      if (c && (c->style & WS_VISIBLE)) region.Subtract(Offset(c->rect, cc.x, cc.y));
    }
  }
  return region;
}

HWND WindowAt(POINT point) {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  auto inside = [](const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; };
  // The list runs from the top down, so the first visible window that contains the point wins.
  for (HWND top : l.topLevel) {
    Window* w = Any(top);
    if (!w || !(w->style & WS_VISIBLE) || !inside(w->rect, point)) continue;
    // Descend into the children under the point.
    POINT local{point.x - w->rect.left, point.y - w->rect.top};
    for (;;) {
      Window* hit = nullptr;
      // From the window's corner to its client area: a screen point (114, 144) over a window at
      // (100, 100) with a border of 4 and 24 is (14, 44) in the window and (10, 20) in its client
      // area, where the children's rectangles are measured.
      const POINT client{local.x - w->insets.left, local.y - w->insets.top};
      for (HWND c : w->children) {
        Window* cw = Any(c);
        if (cw && (cw->style & WS_VISIBLE) && inside(cw->rect, client)) {
          hit = cw;
          break;
        }
      }
      // No child contains the point, so the window itself is the answer, also when the point is on
      // its border.
      if (!hit) return w->handle;
      local = {client.x - hit->rect.left, client.y - hit->rect.top};
      w = hit;
    }
  }
  return 0;
}

bool ClientCornerOnScreen(HWND window, POINT& corner) {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  Window* w = Any(window);
  if (!w || w->messageOnly) return false;
  corner = ClientOnScreen(w);
  return true;
}

bool ScreenToClientOf(HWND window, POINT& point) {
  POINT c;
  if (!ClientCornerOnScreen(window, c)) return false;
  point = {point.x - c.x, point.y - c.y};
  return true;
}

// ---- Dispatch ------------------------------------------------------------------------------

LRESULT Deliver(HWND h, unsigned message, WPARAM wParam, LPARAM lParam) {
  Layer& l = L();
  // The flag spares ordinary messages the lock. The tap is copied under the lock and called
  // outside it, so it may use the layer itself.
  if (l.tapped.load(std::memory_order_relaxed)) {
    MessageTap tap;
    {
      std::lock_guard guard(l.lock);
      tap = l.tap;
    }
    if (tap) tap(h, message, wParam, lParam);
  }
  if (Window* w = Mine(h)) {
    if (w->procedure) return w->procedure(h, message, wParam, lParam);
    if (w->function) return w->function(h, message, wParam, lParam);
    return DefWindowProc(h, message, wParam, lParam);
  }
  WNDPROC procedure = nullptr;
  WindowProcedure function;
  {
    // For another thread's window the procedure is copied under the lock and then run on the
    // calling thread without it. A handle without a window answers 0.
    std::lock_guard guard(l.lock);
    Window* w = Any(h);
    if (!w) return 0;
    procedure = w->procedure;
    if (!procedure) function = w->function;
  }
  if (procedure) return procedure(h, message, wParam, lParam);
  return function ? function(h, message, wParam, lParam) : DefWindowProc(h, message, wParam, lParam);
}

void MarkDirty(Window* w) {
  // The flag keeps a window from being listed twice.
  if (w->dirty || !w->queue) return;
  w->dirty = true;
  Queue* q = w->queue;
  // Kept in descending order while it can be: the oldest handle (parents first) at the back.
  if (!q->dirty.empty() && q->dirty.back() < w->handle) q->dirtySorted = false;
  q->dirty.push_back(w->handle);
}

// Adds a rectangle (client coordinates; nil: all) to the update regions of a window and its
// visible descendants.
void Invalidate(Window* w, const RECT* rect, bool erase, bool children) {
  if (!(w->style & WS_VISIBLE) || w->messageOnly) return;
  const RECT client = ClientOf(w);
  RECT r = rect ? *rect : client;
  r = {std::max(r.left, client.left), std::max(r.top, client.top), std::min(r.right, client.right),
       std::min(r.bottom, client.bottom)};
  // Nothing left inside the client area also ends the descent, so children receive only what shows
  // through their parent.
  if (r.Empty()) return;
  w->update.Union(r);
  // Once asked for, erasing stays asked for: a later call without it does not cancel it.
  w->erase = w->erase || erase;
  MarkDirty(w);
  if (!children) return;
  for (HWND child : w->children) {
    Window* c = Any(child);
    if (!c || !(c->style & WS_VISIBLE)) continue;
    // The child's client coordinates: minus its corner and border.
    const RECT inChild = Offset(r, -c->rect.left - c->insets.left, -c->rect.top - c->insets.top);
    Invalidate(c, &inChild, erase, true);
  }
}

// Marks the frames of a window's visible descendants to be drawn again.
void InvalidateFrames(Window* w) {
  // The window itself is not marked, and a hidden child is skipped with everything below it.
  for (HWND child : w->children) {
    Window* c = Any(child);
    if (!c || !(c->style & WS_VISIBLE) || c->messageOnly) continue;
    c->frame = true;
    MarkDirty(c);
    InvalidateFrames(c);
  }
}

void SendSizeAndMove(Window* w, bool moved, bool sized) {
  WINDOWPOS pos{w->handle, 0, w->rect.left, w->rect.top, w->rect.Width(), w->rect.Height(), 0};
  // Sent even when neither flag is set. The structure lives on this stack, so the receiver may use
  // the pointer only during the call.
  Deliver(w->handle, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  // Carries the corner of the client area, not of the window: a window at (100, 100) with a border
  // of 4 and 24 reports (104, 124).
  if (moved) Deliver(w->handle, WM_MOVE, 0, PointParam({w->rect.left + w->insets.left, w->rect.top + w->insets.top}));
  if (sized) {
    const RECT c = ClientOf(w);
    Deliver(w->handle, WM_SIZE, 0, PointParam({c.right, c.bottom}));
  }
}

void ComputeInsets(Window* w) {
  // The procedure shrinks this copy to the client area in place; what it took off each side
  // becomes the border. A left edge moved from 100 to 104 gives 4, an untouched rectangle gives
  // none, and an edge moved outwards counts as 0.
  RECT r = w->rect;
  Deliver(w->handle, WM_NCCALCSIZE, 0, reinterpret_cast<LPARAM>(&r));
  w->insets = {std::max(0, r.left - w->rect.left), std::max(0, r.top - w->rect.top),
               std::max(0, w->rect.right - r.right), std::max(0, w->rect.bottom - r.bottom)};
}

// A top-level window's bitmap, its size; new pixels in the window colour, old ones kept.
bool SizeBacking(Window* w) {
  // Child and message windows get no bitmap, which counts as success.
  if ((w->style & WS_CHILD) || w->messageOnly) return true;
  // An empty window still gets a bitmap of one pixel each way.
  const std::int32_t width = std::max(1, w->rect.Width()), height = std::max(1, w->rect.Height());
  if (w->backing && w->backing->width() == width && w->backing->height() == height) return true;
  try {
    auto b = std::make_shared<graphics::Bitmap>(width, height, graphics::PixelFormat::Rgb32());
    const std::uint32_t colour = ColorRefToArgb(ui::GetSysColor(5)) & 0xFFFFFFu;
    for (std::int32_t y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(b->Row(y));
      std::fill(row, row + width, colour);
    }
    if (w->backing) {
      gdi_internal::FlushAllText();
      // Only the part both sizes share is copied, from the top left corner, at 4 bytes a pixel.
      const std::int32_t cw = std::min(width, w->backing->width()), ch = std::min(height, w->backing->height());
      for (std::int32_t y = 0; y < ch; ++y)
        std::copy_n(w->backing->Row(y), static_cast<std::size_t>(cw) * 4, b->Row(y));
    }
    // Replaced only when the new bitmap is complete, so a failure on the way leaves the old one in
    // place.
    w->backing = std::move(b);
    return true;
  } catch (const graphics::GraphicsError&) {
  } catch (const std::bad_alloc&) {
  }
  return false;
}

void SetKey(int vk, bool down) {
  auto& k = L().keys[static_cast<std::size_t>(vk)];
  std::uint8_t v = k.load();
  // Only a press of a key that was up toggles, so a repeated press changes nothing: from 0, press
  // gives 0x81, repeat 0x81, release 0x01, and the next press 0x80. The key must be from 0 to 255,
  // as it indexes the table directly.
  if (down && !(v & 0x80)) v ^= 1;
  v = static_cast<std::uint8_t>(down ? (v | 0x80) : (v & ~0x80));
  k.store(v);
}

constinit thread_local Caret tCaret;
std::mutex gImeLock;
std::map<HWND, InputContext> gInputContexts;

void ForgetWindowInput(HWND window) {
  // The caret belongs to the calling thread, so this resets it only when called on the thread that
  // set it; the input context goes from whichever thread calls.
  if (tCaret.window == window) tCaret = Caret{};
  std::lock_guard guard(gImeLock);
  gInputContexts.erase(window);
}

}  // namespace pw::window_layer
