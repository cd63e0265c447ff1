/*
 * Runs windows, messages, painting and input in process memory: every top-level window owns a
 * bitmap and its children draw into it. A window belongs to the thread that made it, and that
 * thread's Queue holds its messages, dirty windows and timers. GetMessage and PeekMessage run what
 * other threads sent, then look for posted messages, windows to paint and due timers, and ask the
 * input source last; DispatchMessage and SendMessage reach the window procedure through Deliver.
 * Calls that change a window look it up with Mine, which takes no lock. State shared by threads
 * sits in one Layer behind a mutex that is not recursive, so procedures are called after it has
 * been released.
 */
#include "platform/ui/message_layer.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/library.h"
#include "platform/rtl/strings.h"
#include "platform/ui/colors.h"
#include "platform/ui/gdi_internal.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/region.h"
#include "platform/ui/resources.h"
#include "graphics/blit.h"

namespace pw {

namespace {

// ---- Queues --------------------------------------------------------------------------------

// A ring of posted messages that grows to the limit; no allocation per message once grown.
class Ring {
 public:
  // False once kMaxPostedMessages wait, which PostMessage hands on to its caller. The storage size
  // is a power of two (64, then doubled), so a mask wraps the index: with 64 slots, head_ 60 and
  // count_ 10, the next message goes to 70 & 63 = slot 6. A new ring has no storage; count_ equals
  // its size of 0, so the first push grows it.
  bool Push(const MSG& m) {
    if (count_ >= kMaxPostedMessages) return false;
    if (count_ == items_.size()) Grow();
    items_[(head_ + count_) & (items_.size() - 1)] = m;
    ++count_;
    return true;
  }
  bool Empty() const { return count_ == 0; }
  // Needs a ring that is not empty: before the first Push there is no storage to refer to. The
  // reference holds until the next change of the ring, so callers copy the message before Pop.
  const MSG& Front() const { return items_[head_]; }
  // Needs a ring that is not empty, since count_ is unsigned and would wrap below zero.
  void Pop() {
    head_ = (head_ + 1) & (items_.size() - 1);
    --count_;
  }
  template <class Pred>
  void RemoveIf(Pred pred) {
    // The messages to keep are copied out in order and written back from slot 0. They number at
    // most the old count, so they fit the present storage and its size, a power of two, stays as
    // it was.
    std::vector<MSG> keep;
    for (std::size_t i = 0; i < count_; ++i) {
      const MSG& m = items_[(head_ + i) & (items_.size() - 1)];
      if (!pred(m)) keep.push_back(m);
    }
    head_ = 0;
    count_ = 0;
    for (const MSG& m : keep) items_[count_++] = m;
  }

 private:
  // The mask changes with the size, so a wrapped message would be looked for in the wrong slot
  // after a plain resize. The copy therefore unrolls the ring: the oldest message lands in slot 0
  // and the head starts there again.
  void Grow() {
    std::vector<MSG> bigger(std::max<std::size_t>(64, items_.size() * 2));
    for (std::size_t i = 0; i < count_; ++i) bigger[i] = items_[(head_ + i) & (items_.size() - 1)];
    items_ = std::move(bigger);
    head_ = 0;
  }
  std::vector<MSG> items_;
  std::size_t head_ = 0, count_ = 0;
};

// A timer is known by window and id together, so two windows may use the same id. `due` is an
// absolute time on CurrentClock in milliseconds; `elapse` is kept as asked, and a 0 is raised to 1
// where the next due time is worked out.
struct Timer {
  HWND window = 0;
  std::uintptr_t id = 0;
  unsigned elapse = 0;
  std::uint64_t due = 0;
};

// A message sent from another thread: run by the window's thread when it next looks at its
// queue; the sender waits for it at most kSendTimeoutMs.
struct Sent {
  HWND window = 0;
  unsigned message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  // Stays 0 when the receiving thread ends before it answers, so the sender then gets 0.
  LRESULT result = 0;
  // Written and read under the layer's lock, together with `result`. The record is shared by
  // sender and receiver, so it outlives a sender that has stopped waiting.
  bool done = false;
};

// One thread's share of the layer. The owner works on `local`, `dirty` and `timers` without a
// lock, which holds only while no other thread touches them; others leave their messages in `sent`
// and `inbox`.
struct Queue {
  std::thread::id thread;
  std::vector<std::shared_ptr<Sent>> sent;  // under the layer's lock
  // Lets the owner skip the lock when nothing was sent. It is raised after the push and lowered
  // together with the swap, both under the lock, so a message cannot be left behind with the flag
  // down.
  std::atomic<bool> sentWaiting{false};
  Ring local;  // the owner's; posts from the owner land here without a lock
  Ring inbox;  // posts from other threads (under the layer's lock)
  std::atomic<bool> inboxFull{false};
  std::vector<HWND> windows;  // its windows, in creation order
  std::vector<HWND> dirty;    // windows that may have something to paint
  // True while `dirty` runs from the highest handle down to the lowest. NextToPaint sorts again
  // when it is false.
  bool dirtySorted = true;
  std::vector<Timer> timers;
};

// ---- Windows -------------------------------------------------------------------------------

struct Class {
  // The stored wc.lpszClassName points into this string, so a Class must stay at one address; it
  // lives behind a shared_ptr for that. Windows hold the same pointer, which keeps their class
  // alive after UnregisterClassW.
  WideString name;
  WNDCLASSW wc;
};

// The range includes both ends, so 0 to 100 has 101 positions. A page of 0 means that no page size
// is known, and the thumb then gets a fixed length.
struct Bar {
  std::int32_t min = 0, max = 100;
  unsigned page = 0;
  std::int32_t pos = 0, track = 0;
  std::intptr_t flatStyle = FSB_REGULAR_MODE;
};

// Freed by DestroyTree or at the end of its thread; until then the Slot holds the owning pointer.
// Either `procedure` or `function` answers its messages, `procedure` first when both are set.
struct Window {
  HWND handle = 0;
  Queue* queue = nullptr;
  WindowProcedure function;  // message windows
  WNDPROC procedure = nullptr;
  std::shared_ptr<Class> cls;
  bool messageOnly = false;
  DWORD style = 0, exStyle = 0;
  std::intptr_t id = 0, userData = 0;
  HWND parent = 0;
  std::vector<HWND> children;  // z-order: the first is the top one
  RECT rect;                   // in the parent's client coordinates (the screen's for a top-level)
  // Taken from the window procedure's answer to WM_NCCALCSIZE by ComputeInsets and held at 0 or
  // more. Scroll bars count as part of the right and bottom insets.
  RECT insets;                 // the non-client border on each side
  WideString text;
  ui::Region update;  // client coordinates
  // `erase` makes the next BeginPaint send WM_ERASEBKGND, and `frame` makes it send WM_NCPAINT
  // first. `dirty` says that the handle already stands in the queue's dirty list, so MarkDirty
  // adds it once.
  bool erase = false, frame = false, dirty = false, painting = false;
  std::shared_ptr<graphics::Bitmap> backing;  // top-level and popup windows
  // One drawing context is kept between paints. cachedInUse is set from BeginPaint until its
  // release; a second BeginPaint in between gets a context of its own.
  HDC cachedDc = 0;
  bool cachedInUse = false;
  std::shared_ptr<gdi_internal::DcState> cachedState;
  Bar bars[2];  // SB_HORZ, SB_VERT
  bool flatBars = false;
};

// Handles: kBase + index into chunks of slots, never reused. A window's own thread reads its
// slot without the lock (only that thread destroys it); other threads take the lock. The last
// handle stays a positive 32-bit value (the host passes window handles as 32-bit integers), so
// a process makes at most kChunk * kChunks windows (16 773 120); then CreateWindowExW fails.
constexpr HWND kBase = 0x7F000010;
constexpr std::size_t kChunk = 4096, kChunks = 4095;
static_assert(kBase + kChunk * kChunks - 1 <= 0x7FFFFFFF);
// NewHandle stores `window` before `queue`, and Mine reads them the other way round, so a thread
// that recognises its own queue also sees the window pointer. Both go back to null when the window
// is destroyed.
struct Slot {
  std::atomic<Window*> window{nullptr};
  std::atomic<Queue*> queue{nullptr};
};

// `lock` covers the window lists, capture, focus, cursors, pointer state and input source;
// `layoutLock` covers the keyboard layout and `typed`. The functions below hold one of the two at
// a time, which rules out a deadlock between them. `chunks`, `keys` and `tapped` are atomic so
// that frequent reads need no lock.
struct Layer {
  std::mutex lock;
  std::array<std::atomic<Slot*>, kChunks> chunks{};
  // The index for the next handle. It only rises, so the handle of a destroyed window keeps
  // finding an empty slot instead of a newer window.
  std::size_t next = 0;
  std::vector<HWND> topLevel;  // z-order, the first on top; topmost windows first
  std::map<WideString, std::shared_ptr<Class>, std::less<>> classes;  // by upper-cased name
  HWND capture = 0;
  POINT cursorPos;
  InputSource source;
  std::map<HCURSOR, const char*> cursors;
  HCURSOR nextCursor = 0x10;
  HCURSOR current = 0;
  MessageTap tap;
  std::atomic<bool> tapped{false};
  std::condition_variable sentDone;  // with `lock`
  RECT monitor{0, 0, 1920, 1080}, work{0, 0, 1920, 1040};
  unsigned wheelLines = 3;
  ATOM nextAtom = 0xC000;
  HWND focus = 0;
  std::array<std::atomic<std::uint8_t>, 256> keys{};  // bit 0x80 down, bit 1 toggled
  std::mutex layoutLock;
  std::unique_ptr<ui::KeyboardLayout> layout;
  // The characters of key presses, found when the key went down (with the keys held then), for
  // TranslateMessage to post when the press's message comes.
  struct Typed {
    HWND window;
    int key;
    WideString text;
  };
  // In the order of the presses. An entry is taken out by the TranslateMessage call that matches
  // its window and key; the list is capped, so a program that does not translate its messages
  // cannot make it grow for ever.
  std::vector<Typed> typed;
  // The last button press, against which the next one is tested for a double click. `pending` is
  // false after a double click, so a third quick press counts as a first one again.
  struct {
    HWND window = 0;
    std::uint64_t time = 0;
    POINT at;
    bool pending = false;
    int button = 0;
  } click;
  HWND tracking = 0;  // TrackMouseEvent's window
  // A left press on a window's scroll bar, until its release: the bar, whether it holds the
  // thumb, and for the thumb the offset pressed and the position then.
  struct {
    HWND window = 0;
    int bar = SB_VERT;
    bool thumb = false;
    std::int32_t offset = 0, startPos = 0, trackPos = 0;
  } barPress;
};

bool LayerKeyDown(int virtualKey);

// The first call also hands LayerKeyDown to SetKeyStateProc. C++ runs the initialiser of a local
// static once even when several threads arrive together.
Layer& L() {
  static Layer* layer = [] {
    auto* l = new Layer;  // process-wide, never destroyed (windows may outlive statics)
    SetKeyStateProc(LayerKeyDown);
    return l;
  }();
  return *layer;
}

bool LayerKeyDown(int virtualKey) {
  return virtualKey >= 0 && virtualKey < 256 && (L().keys[static_cast<std::size_t>(virtualKey)].load() & 0x80) != 0;
}

thread_local Queue* t_queue = nullptr;

// Null for a handle outside the table or in a chunk not made yet; a slot that is found may still
// hold no window. Example: kBase + 5000 is chunk 1, slot 904, since a chunk has 4096 slots.
Slot* SlotOf(HWND h) {
  if (h < kBase) return nullptr;
  const std::size_t index = h - kBase;
  if (index >= kChunk * kChunks) return nullptr;
  Slot* chunk = L().chunks[index / kChunk].load(std::memory_order_acquire);
  return chunk ? chunk + index % kChunk : nullptr;
}

// The window when it is the calling thread's (no lock needed); nil otherwise.
Window* Mine(HWND h) {
  Slot* s = SlotOf(h);
  // A thread without a queue owns no window. A destroyed window's slot has a null queue, so its
  // old handle fails this comparison too.
  if (!s || !t_queue || s->queue.load(std::memory_order_acquire) != t_queue) return nullptr;
  return s->window.load(std::memory_order_relaxed);
}

// The window whatever its thread; the caller holds the lock.
Window* Any(HWND h) {
  Slot* s = SlotOf(h);
  return s ? s->window.load(std::memory_order_acquire) : nullptr;
}

// The window for the layer's own use on the calling thread: its own, or (under the lock) any.
Window* Find(HWND h) {
  // Own windows are found without locking. Callers must not hold l.lock, because a handle that is
  // not the thread's own takes it here.
  if (Window* w = Mine(h)) return w;
  Layer& l = L();
  std::lock_guard guard(l.lock);
  return Any(h);
}

// A thread that ends takes its windows and its queue with it.
struct ThreadEnd {
  ~ThreadEnd() {
    Queue* q = t_queue;
    if (!q) return;
    Layer& l = L();
    // The windows of an ending thread go without WM_DESTROY. They are unlinked under the lock and
    // kept in this list, so that their destructors and ReleaseDC run after it is released.
    std::vector<std::unique_ptr<Window>> gone;  // freed outside the lock
    {
      std::lock_guard guard(l.lock);
      for (HWND h : q->windows) {
        Slot* s = SlotOf(h);
        if (!s) continue;
        Window* w = s->window.load();
        s->window.store(nullptr);
        s->queue.store(nullptr);
        if (!w) continue;
        if (l.capture == h) l.capture = 0;
        std::erase(l.topLevel, h);
        gone.emplace_back(w);
      }
      // From here Mine finds nothing on this thread, so code reached by the clean-up below cannot
      // pick up a window that is about to be freed.
      t_queue = nullptr;
    }
    {
      std::lock_guard guard(l.lock);
      // Senders still waiting on this thread are answered at once instead of running into their
      // timeout.
      for (auto& item : q->sent) item->done = true;  // their window is gone: 0
      q->sent.clear();
    }
    l.sentDone.notify_all();
    for (auto& w : gone)
      if (w->cachedDc) ReleaseDC(static_cast<std::int32_t>(0), w->cachedDc);
    delete q;
  }
};

// Makes the calling thread's queue on first use. Passing the declaration of `end` also arranges
// for ThreadEnd to run when the thread exits, so code that needs a queue must get it here rather
// than set t_queue itself.
Queue* MyQueue() {
  static thread_local ThreadEnd end;
  if (!t_queue) {
    auto* q = new Queue;
    q->thread = std::this_thread::get_id();
    t_queue = q;
  }
  return t_queue;
}

// x in the low 16 bits, y in the high 16. Each is cut to 16 bits, so (-1, 2) becomes 0x0002FFFF
// and a receiver has to sign-extend each half to get negative coordinates back.
LPARAM PointParam(POINT p) {
  return static_cast<LPARAM>((static_cast<std::uint32_t>(p.y & 0xFFFF) << 16) |
                             static_cast<std::uint32_t>(p.x & 0xFFFF));
}

// Folds the letters a to z only. Class names that differ in the case of another letter, such as an
// accented one, stay different names.
WideString Upper(WideStringView s) {
  WideString out(s);
  for (auto& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return out;
}

// The caller holds the lock. 0 when the table is full, and `next` is then left as it was.
HWND NewHandle(Layer& l, Window* w, Queue* q) {
  const std::size_t index = l.next;
  if (index >= kChunk * kChunks) return 0;
  auto& chunk = l.chunks[index / kChunk];
  // The chunk is published after its slots have been built, because SlotOf reads the pointer
  // without the lock on other threads.
  if (!chunk.load()) chunk.store(new Slot[kChunk], std::memory_order_release);
  ++l.next;
  const HWND h = kBase + index;
  Slot* s = SlotOf(h);
  s->window.store(w, std::memory_order_release);
  s->queue.store(q, std::memory_order_release);
  return h;
}

// ---- Geometry ------------------------------------------------------------------------------

bool Visible(const Window* w) {
  // The walk follows `parent` for windows without WS_CHILD as well, so a popup counts as hidden
  // while the window it was given as parent is hidden.
  for (const Window* at = w; at; at = at->parent ? Any(at->parent) : nullptr)
    if (!(at->style & WS_VISIBLE)) return false;
  return true;
}

// Stops at the first window without WS_CHILD: a popup is its own root although it has a parent,
// because it has its own bitmap.
Window* Root(Window* w) {
  while (w && w->parent && (w->style & WS_CHILD)) w = Any(w->parent);
  return w;
}

// The window's corner in its top-level window's bitmap, and the top-level window.
POINT CornerInRoot(const Window* w, Window** root) {
  // A child's rect counts from its parent's client corner, so each step adds the rect's corner and
  // the parent's insets. A child at (10, 20) in a top-level window with a border of 1 gives (11,
  // 21). The root's own position is left out, since its bitmap starts at its corner.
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

// CornerInRoot leaves out two things that are added here: the root's position on the screen and
// the window's own insets.
POINT ClientOnScreen(const Window* w) {
  Window* root = nullptr;
  POINT p = CornerInRoot(w, &root);
  return {p.x + root->rect.left + w->insets.left, p.y + root->rect.top + w->insets.top};
}

// Width and height stop at 0 when the insets are larger than the window, so callers get an empty
// rectangle and not one turned inside out.
RECT ClientOf(const Window* w) {
  return {0, 0, std::max(0, w->rect.Width() - w->insets.left - w->insets.right),
          std::max(0, w->rect.Height() - w->insets.top - w->insets.bottom)};
}

RECT Offset(RECT r, std::int32_t dx, std::int32_t dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// The part of a window (its whole rectangle or its client area) that shows, in its top-level
// window's bitmap coordinates.
ui::Region VisiblePart(const Window* w, bool client) {
  // Works in two passes up the parent chain. The first cuts a plain rectangle to each ancestor's
  // client area and notes whether siblings or children could cover part of it; the second, run
  // when they could, takes those windows out of a region.
  if (!Visible(w)) return ui::Region();
  Window* root = nullptr;
  const POINT corner = CornerInRoot(w, &root);
  RECT r = Offset(
      client ? Offset(ClientOf(w), w->insets.left, w->insets.top) : RECT{0, 0, w->rect.Width(), w->rect.Height()},
      corner.x, corner.y);
  // Inside every ancestor's client area (rectangles: no region until something is taken out).
  bool clipped = client && (w->style & WS_CLIPCHILDREN) && !w->children.empty();
  // Taking the window's rect corner from its own corner gives the parent's client corner: a child
  // drawn at (30, 40) with its rect at (20, 30) has a parent client area that starts at (10, 10).
  // Each step up then takes off the parent's insets and rect corner in the same way.
  POINT at{corner.x - w->rect.left, corner.y - w->rect.top};  // the parent's client corner
  for (const Window* c = w; c->parent && (c->style & WS_CHILD);) {
    const Window* parent = Any(c->parent);
    if (!parent) break;
    const RECT parentClient = Offset(ClientOf(parent), at.x, at.y);
    r = {std::max(r.left, parentClient.left), std::max(r.top, parentClient.top), std::min(r.right, parentClient.right),
         std::min(r.bottom, parentClient.bottom)};
    // The first child in the list is the top one and has nothing above it, so the region work is
    // needed when this window stands further down.
    if (c->style & WS_CLIPSIBLINGS) clipped = clipped || parent->children.front() != c->handle;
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
      // The list runs from top to bottom, so the siblings before this window are the ones that can
      // cover it and the loop ends on reaching it.
      for (HWND sibling : parent->children) {
        if (sibling == c->handle) break;
        const Window* s = Any(sibling);
        if (s && (s->style & WS_VISIBLE)) region.Subtract(Offset(s->rect, at.x, at.y));
      }
    }
    at = {at.x - parent->insets.left - parent->rect.left, at.y - parent->insets.top - parent->rect.top};
    c = parent;
  }
  if (client && (w->style & WS_CLIPCHILDREN)) {
    // Children are placed from the client corner, which lies the insets further in than the
    // window's corner.
    const POINT cc{corner.x + w->insets.left, corner.y + w->insets.top};
    for (HWND child : w->children) {
      const Window* c = Any(child);
      if (c && (c->style & WS_VISIBLE)) region.Subtract(Offset(c->rect, cc.x, cc.y));
    }
  }
  return region;
}

// ---- Dispatch ------------------------------------------------------------------------------

LRESULT Deliver(HWND h, unsigned message, WPARAM wParam, LPARAM lParam) {
  Layer& l = L();
  // The flag spares a lock on each message while no tap is set. The tap is copied out and called
  // without the lock, so it may itself call into the layer; it sees a message before the window
  // does.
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
  // The window is another thread's or gone. Its procedure is copied out under the lock and then
  // called on the present thread; a handle without a window answers 0. SendMessage does not come
  // here for other threads' windows but queues the message for the owner.
  WNDPROC procedure = nullptr;
  WindowProcedure function;
  {
    std::lock_guard guard(l.lock);
    Window* w = Any(h);
    if (!w) return 0;
    procedure = w->procedure;
    if (!procedure) function = w->function;
  }
  if (procedure) return procedure(h, message, wParam, lParam);
  return function ? function(h, message, wParam, lParam) : DefWindowProc(h, message, wParam, lParam);
}

// For the window's own thread, as the dirty list has no lock. Handles rise with creation, so a
// parent has a lower handle than its children and belongs nearer the back, where NextToPaint takes
// from. Adding 0x7F000012 behind 0x7F000011 breaks that order and clears dirtySorted.
void MarkDirty(Window* w) {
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
  // A hidden window collects nothing here; ShowWindow marks all of it when it appears.
  if (!(w->style & WS_VISIBLE) || w->messageOnly) return;
  const RECT client = ClientOf(w);
  RECT r = rect ? *rect : client;
  r = {std::max(r.left, client.left), std::max(r.top, client.top), std::min(r.right, client.right),
       std::min(r.bottom, client.bottom)};
  // Children are not visited either: what they show lies inside this client area, where nothing
  // has changed.
  if (r.Empty()) return;
  w->update.Union(r);
  w->erase = w->erase || erase;
  MarkDirty(w);
  if (!children) return;
  // Each child gets the rectangle in its own coordinates and clips it again. For a child at (30,
  // 30) with insets of 1, the parent's {0, 0, 100, 100} becomes {-31, -31, 69, 69}, and its client
  // area cuts off the negative part.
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
  // Only the frames are marked, and the client areas are left to Invalidate. Branches below a
  // hidden child are passed over.
  for (HWND child : w->children) {
    Window* c = Any(child);
    if (!c || !(c->style & WS_VISIBLE) || c->messageOnly) continue;
    c->frame = true;
    MarkDirty(c);
    InvalidateFrames(c);
  }
}

// The next window of the queue with something to paint; 0 when none.
HWND NextToPaint(Queue* q) {
  if (q->dirty.empty()) return 0;
  if (!q->dirtySorted) {
    std::sort(q->dirty.begin(), q->dirty.end(), std::greater<>());
    q->dirtySorted = true;
  }
  // Entries are dropped late: a window may have been destroyed, validated or hidden since it was
  // added. Dropping one also clears its flag, so that MarkDirty can add it again. The window
  // returned stays in the list until its paint is done.
  while (!q->dirty.empty()) {
    const HWND h = q->dirty.back();
    Window* w = Mine(h);
    if (w && (!w->update.Empty() || w->frame) && Visible(w)) return h;
    q->dirty.pop_back();
    if (w) w->dirty = false;
  }
  return 0;
}

// The timer that has been due longest wins, so a short timer cannot keep a longer one from its
// turn. A look that does not remove leaves the due time, and the same timer is found again.
bool DueTimer(Queue* q, MSG* out, bool remove) {
  if (q->timers.empty()) return false;
  const std::uint64_t now = CurrentClock().NowMs();
  Timer* best = nullptr;
  for (Timer& t : q->timers)
    if (t.due <= now && (!best || t.due < best->due)) best = &t;
  if (!best) return false;
  if (out) *out = {best->window, WM_TIMER, best->id, 0, L().cursorPos};
  // Counted from now and not from the missed time, so a late timer fires once instead of catching
  // up. With an elapse of 100 and a due time of 1000, a look at 1350 gives one WM_TIMER, and the
  // next is due at 1450.
  if (remove) best->due = now + std::max(1u, best->elapse);
  return true;
}

// Posted messages (the inbox moved in first), then paint, then timers.
// Runs the messages other threads sent to the queue's windows.
void RunSent(Queue* q) {
  if (!q->sentWaiting.load(std::memory_order_acquire)) return;
  Layer& l = L();
  std::vector<std::shared_ptr<Sent>> taken;
  {
    std::lock_guard guard(l.lock);
    // The list is emptied before the first message runs, and the messages run without the lock, so
    // a procedure may send and post. What arrives meanwhile waits for the next call.
    taken.swap(q->sent);
    q->sentWaiting.store(false, std::memory_order_release);
  }
  for (auto& item : taken) {
    const LRESULT r = Deliver(item->window, item->message, item->wParam, item->lParam);
    // The sender tests `done` under this lock, so the result has to be in place before the flag is
    // set and both have to change under it.
    std::lock_guard guard(l.lock);
    item->result = r;
    item->done = true;
  }
  l.sentDone.notify_all();
}

// The order is fixed: sent messages are run on the spot, then come posted ones, painting and
// timers. With `remove` false a posted message stays at the front and a timer stays due, so the
// next call finds the same one.
bool NextQueued(Queue* q, MSG* out, bool remove) {
  RunSent(q);
  if (q->inboxFull.load(std::memory_order_acquire)) {
    Layer& l = L();
    std::lock_guard guard(l.lock);
    // Messages from other threads join behind those the owner has posted so far, in their own
    // order. The flag is lowered under the same lock as the move, so a post that comes later
    // raises it again.
    while (!q->inbox.Empty()) {
      q->local.Push(q->inbox.Front());
      q->inbox.Pop();
    }
    q->inboxFull.store(false, std::memory_order_release);
  }
  if (!q->local.Empty()) {
    if (out) *out = q->local.Front();
    if (remove) q->local.Pop();
    return true;
  }
  // Painting waits until no posted message is left, which lets many invalidations end in one
  // paint. `remove` makes no difference: WM_PAINT comes back until the update region is empty and
  // the frame is drawn.
  if (HWND h = NextToPaint(q)) {
    if (out) *out = {h, WM_PAINT, 0, 0, L().cursorPos};
    return true;
  }
  return DueTimer(q, out, remove);
}

// A capture takes keys as well as pointer events. Without one a key event from the source finds no
// target, while other events go to the window under the point.
HWND InputTarget(const InputEvent& event, POINT at) {
  Layer& l = L();
  {
    std::lock_guard guard(l.lock);
    if (l.capture) return l.capture;
  }
  if (event.kind == InputEvent::Kind::Key) return 0;
  return WindowFromPoint(at);
}

void SetKey(int vk, bool down);  // the key state (below)

// Turns the next input event into a message (true). False with `drained` when the source has
// no more; false without it when the event made no message (the capture moved, nothing under
// the pointer): the caller looks at its queue again first, where the event may have posted.
bool NextInput(MSG* out, bool& drained) {
  Layer& l = L();
  {
    InputSource source;
    {
      std::lock_guard guard(l.lock);
      // Copied so that the source runs without the lock and may call into the layer itself.
      source = l.source;
    }
    InputEvent event;
    // Having no source counts the same as a source that has ended, and GetMessage then quits.
    if (!source || !source(event)) {
      drained = true;
      return false;
    }
    POINT at;
    {
      std::lock_guard guard(l.lock);
      // These two kinds of event leave the pointer where it was, and their message carries the
      // last known point.
      if (event.kind != InputEvent::Kind::Key && event.kind != InputEvent::Kind::CaptureTaken)
        l.cursorPos = {event.x, event.y};
      at = l.cursorPos;
    }
    if (event.kind == InputEvent::Kind::CaptureTaken) {
      const HWND previous = SetCapture(event.taker);
      // The window that lost it cancels what it was doing, unless it took the capture back.
      if (previous && previous != event.taker && GetCapture() != previous) SendMessage(previous, WM_CANCELMODE, 0, 0);
      return false;
    }
    // The buttons' state follows the source's events as it follows MouseInput's.
    switch (event.kind) {
      // The key state changes before the message is made, so a procedure that asks GetKeyState
      // while handling the press already sees the button down.
      case InputEvent::Kind::LeftDown: SetKey(0x01, true); break;
      case InputEvent::Kind::LeftUp: SetKey(0x01, false); break;
      case InputEvent::Kind::RightDown: SetKey(0x02, true); break;
      case InputEvent::Kind::RightUp: SetKey(0x02, false); break;
      default: break;
    }
    const HWND target = InputTarget(event, at);
    if (!target) return false;  // nothing takes it
    unsigned msg = 0;
    WPARAM wParam = 0;
    POINT local = at;
    // A message-only window has no place on the screen, so it gets the screen point unchanged.
    if (Window* w = Find(target); w && !w->messageOnly) {
      ScreenToClient(target, local);
    }
    LPARAM lParam = PointParam(local);
    switch (event.kind) {
      case InputEvent::Kind::Move: msg = WM_MOUSEMOVE; break;
      case InputEvent::Kind::LeftDown: msg = WM_LBUTTONDOWN; break;
      case InputEvent::Kind::LeftUp: msg = WM_LBUTTONUP; break;
      case InputEvent::Kind::RightDown: msg = WM_RBUTTONDOWN; break;
      case InputEvent::Kind::RightUp: msg = WM_RBUTTONUP; break;
      case InputEvent::Kind::Key:
        msg = WM_KEYDOWN;
        wParam = static_cast<WPARAM>(event.key);
        lParam = 1;
        break;
      case InputEvent::Kind::CaptureTaken: break;
    }
    // lParam holds the point in the target's client coordinates, while the MSG keeps the screen
    // point in `at`.
    if (out) *out = {target, msg, wParam, lParam, at};
    return true;
  }
}

// WM_WINDOWPOSCHANGED is sent in each case, WM_MOVE and WM_SIZE when asked for. WM_MOVE carries
// the corner of the client area in the parent's coordinates, and WM_SIZE the client size and not
// the window's. `pos` lives for this call, so a procedure must not keep the pointer.
void SendSizeAndMove(Window* w, bool moved, bool sized) {
  WINDOWPOS pos{w->handle, 0, w->rect.left, w->rect.top, w->rect.Width(), w->rect.Height(), 0};
  Deliver(w->handle, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  if (moved) Deliver(w->handle, WM_MOVE, 0, PointParam({w->rect.left + w->insets.left, w->rect.top + w->insets.top}));
  if (sized) {
    const RECT c = ClientOf(w);
    Deliver(w->handle, WM_SIZE, 0, PointParam({c.right, c.bottom}));
  }
}

// The procedure gets the outer rectangle and shrinks it in place to the client area; the
// difference on each side is the inset. {0, 0, 200, 100} returned as {1, 1, 199, 99} gives 1 all
// round. A side moved outwards counts as 0.
void ComputeInsets(Window* w) {
  RECT r = w->rect;
  Deliver(w->handle, WM_NCCALCSIZE, 0, reinterpret_cast<LPARAM>(&r));
  w->insets = {std::max(0, r.left - w->rect.left), std::max(0, r.top - w->rect.top),
               std::max(0, w->rect.right - r.right), std::max(0, w->rect.bottom - r.bottom)};
}

// A top-level window's bitmap, its size; new pixels in the window colour, old ones kept.
bool SizeBacking(Window* w) {
  // Children draw into their root's bitmap and need none, so this reports success for them.
  if ((w->style & WS_CHILD) || w->messageOnly) return true;
  // An empty window still gets one pixel, so its contexts have a bitmap to draw on.
  const std::int32_t width = std::max(1, w->rect.Width()), height = std::max(1, w->rect.Height());
  if (w->backing && w->backing->width() == width && w->backing->height() == height) return true;
  try {
    auto b = std::make_shared<graphics::Bitmap>(width, height, graphics::PixelFormat::Rgb32());
    const std::uint32_t colour = ColorRefToArgb(ui::GetSysColor(5)) & 0xFFFFFFu;
    for (std::int32_t y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(b->Row(y));
      std::fill(row, row + width, colour);
    }
    // The overlap of both sizes is copied from the top left corner at 4 bytes a pixel: going from
    // 100 x 80 to 60 x 120 keeps 60 x 80. The flush comes first so that pending text is in the old
    // pixels before they are read.
    if (w->backing) {
      gdi_internal::FlushAllText();
      const std::int32_t cw = std::min(width, w->backing->width()), ch = std::min(height, w->backing->height());
      for (std::int32_t y = 0; y < ch; ++y)
        std::copy_n(w->backing->Row(y), static_cast<std::size_t>(cw) * 4, b->Row(y));
    }
    // Put in place when it is complete, so a failed allocation above returns false and leaves the
    // old bitmap as it was.
    w->backing = std::move(b);
    return true;
  } catch (const graphics::GraphicsError&) {
  } catch (const std::bad_alloc&) {
  }
  return false;
}

void DestroyTree(Window* w);

// ---- Scroll-bar geometry ---------------------------------------------------------------------

// A bar's rectangle in window coordinates (beside the client area, inside the window); empty
// when it does not show or has no room for its thickness.
RECT BarRect(const Window* w, int bar) {
  // The bar starts where the client area ends, so it depends on WM_NCCALCSIZE having left room for
  // it. When a procedure keeps that room for the client area, the clipping below makes the bar too
  // thin and the result is empty.
  const RECT c = Offset(ClientOf(w), w->insets.left, w->insets.top);
  const RECT whole{0, 0, w->rect.Width(), w->rect.Height()};
  RECT r;
  if (bar == SB_VERT) {
    if (!(w->style & WS_VSCROLL)) return {};
    r = {c.right, c.top, c.right + kScrollBarSize, c.bottom};
  } else {
    if (!(w->style & WS_HSCROLL)) return {};
    r = {c.left, c.bottom, c.right, c.bottom + kScrollBarSize};
  }
  r = {std::max(r.left, whole.left), std::max(r.top, whole.top), std::min(r.right, whole.right),
       std::min(r.bottom, whole.bottom)};
  // A bar squeezed below its thickness has no room.
  if (r.Empty() || (bar == SB_VERT ? r.Width() : r.Height()) < kScrollBarSize) return {};
  return r;
}

// Equal thumbTop and thumbBottom mean that there is no thumb, because the bar has no track or its
// range holds a single position.
struct BarParts {
  std::int32_t length = 0, button = 0, thumbTop = 0, thumbBottom = 0;  // along the bar, from its start
};

// The arrow buttons and the thumb of a bar `length` pixels long.
BarParts PartsOf(const Bar& b, std::int32_t length) {
  BarParts p;
  p.length = length;
  // On a short bar the two buttons share the length, so they do not overlap and the track shrinks
  // to a pixel or nothing.
  p.button = std::min(kScrollBarSize, length / 2);
  const std::int32_t track = length - 2 * p.button;
  const std::int64_t range = static_cast<std::int64_t>(b.max) - b.min;
  if (track <= 0 || range <= 0) return p;
  const std::int64_t page = b.page;
  // Example with a track of 100, range 0 to 99 and page 25: the thumb is 100 * 25 / 100 = 25 long,
  // the span of positions is 99 - 24 = 75, and position 75 puts it 75 * 75 / 75 = 75 into the
  // track, so it ends exactly at the far end.
  std::int64_t thumb = page > 0 ? track * page / (range + 1) : kScrollBarSize;
  // A huge range would shrink the thumb to nothing; it keeps 8 pixels, or the whole track where
  // that is shorter.
  thumb = std::clamp<std::int64_t>(thumb, std::min<std::int64_t>(8, track), track);
  const std::int64_t span = std::max<std::int64_t>(range - std::max<std::int64_t>(page - 1, 0), 1);
  const std::int64_t at = (track - thumb) * std::clamp<std::int64_t>(b.pos - b.min, 0, span) / span;
  p.thumbTop = p.button + static_cast<std::int32_t>(at);
  p.thumbBottom = p.thumbTop + static_cast<std::int32_t>(thumb);
  return p;
}

void FillWith(HDC dc, const RECT& r, std::int32_t sysColor) {
  HBRUSH brush = CreateSolidBrush(ui::GetSysColor(sysColor));
  FillRect(dc, r, brush);
  DeleteObject(brush);
}

void FrameWith(HDC dc, const RECT& r, std::int32_t sysColor) {
  HBRUSH brush = CreateSolidBrush(ui::GetSysColor(sysColor));
  FrameRect(dc, r, brush);
  DeleteObject(brush);
}

// A small filled triangle pointing `dir` (0 up, 1 down, 2 left, 3 right) centred in r.
void DrawArrow(HDC dc, const RECT& r, int dir) {
  HPEN pen = CreatePen(0, 1, ui::GetSysColor(18));
  HGDIOBJ old = SelectObject(dc, pen);
  const std::int32_t cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  // The triangle is n lines, each one pixel longer at both ends. A 16 x 16 button gives n = 4 and
  // lines of 1, 3, 5 and 7 pixels. LineTo leaves out its end point, hence the + 1.
  const std::int32_t n = std::max(1, std::min(r.Width(), r.Height()) / 4);
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t half = i;
    switch (dir) {
      case 0:
        MoveToEx(dc, cx - half, cy - n / 2 + i, nullptr);
        LineTo(dc, cx + half + 1, cy - n / 2 + i);
        break;
      case 1:
        MoveToEx(dc, cx - half, cy + n / 2 - i, nullptr);
        LineTo(dc, cx + half + 1, cy + n / 2 - i);
        break;
      case 2:
        MoveToEx(dc, cx - n / 2 + i, cy - half, nullptr);
        LineTo(dc, cx - n / 2 + i, cy + half + 1);
        break;
      default:
        MoveToEx(dc, cx + n / 2 - i, cy - half, nullptr);
        LineTo(dc, cx + n / 2 - i, cy + half + 1);
        break;
    }
  }
  // The old pen goes back before the new one is deleted, so the context is not left with a deleted
  // pen selected.
  SelectObject(dc, old);
  DeleteObject(pen);
}

// The bars in the window context (colours: 0 the track, 15 buttons and thumb, 16 their frame,
// 18 the arrows).
void DrawScrollBars(const Window* w, HDC dc) {
  for (int bar : {SB_HORZ, SB_VERT}) {
    const RECT r = BarRect(w, bar);
    if (r.Empty()) continue;
    const bool vertical = bar == SB_VERT;
    const BarParts p = PartsOf(w->bars[bar], vertical ? r.Height() : r.Width());
    // Turns a stretch along the bar into a rectangle across its full thickness, so the code below
    // serves both directions.
    auto part = [&](std::int32_t from, std::int32_t to) {
      return vertical ? RECT{r.left, r.top + from, r.right, r.top + to}
                      : RECT{r.left + from, r.top, r.left + to, r.bottom};
    };
    FillWith(dc, r, 0);
    const RECT first = part(0, p.button), second = part(p.length - p.button, p.length);
    for (const RECT& b : {first, second}) {
      if (b.Empty()) continue;
      FillWith(dc, b, 15);
      FrameWith(dc, b, 16);
    }
    if (!first.Empty()) DrawArrow(dc, first, vertical ? 0 : 2);
    if (!second.Empty()) DrawArrow(dc, second, vertical ? 1 : 3);
    if (p.thumbBottom > p.thumbTop) {
      const RECT thumb = part(p.thumbTop, p.thumbBottom);
      FillWith(dc, thumb, 15);
      FrameWith(dc, thumb, 16);
    }
  }
  // Each bar ends where the client area ends, which leaves a square in the corner that belongs to
  // neither. It is filled here when both bars show.
  if ((w->style & WS_VSCROLL) && (w->style & WS_HSCROLL)) {
    const RECT v = BarRect(w, SB_VERT), h = BarRect(w, SB_HORZ);
    if (!v.Empty() && !h.Empty()) FillWith(dc, RECT{v.left, h.top, v.right, h.bottom}, 15);
  }
}

// The frame changed (a bar shown or hidden): new insets, the frame and client repainted, and
// WM_SIZE when the client area changed.
void FrameChanged(Window* w) {
  const RECT before = ClientOf(w);
  // WM_NCCALCSIZE is answered from the window's style, so callers change the scroll-bar bits
  // before they come here.
  ComputeInsets(w);
  w->frame = true;
  Invalidate(w, nullptr, true, true);
  MarkDirty(w);
  const RECT after = ClientOf(w);
  if (after.Width() != before.Width() || after.Height() != before.Height()) SendSizeAndMove(w, false, true);
}

DWORD BarStyle(int bar) { return bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL; }

// A hidden window needs no mark, because ShowWindow sets `frame` when it appears.
void RedrawFrame(Window* w) {
  if (!(w->style & WS_VISIBLE)) return;
  w->frame = true;
  MarkDirty(w);
}

// The last position is the one that shows the last page: for 0 to 99 with a page of 25 it is 75,
// and without a page it is 99. When the page covers the whole range the answer is `min`. The sums
// are made in 64 bits, as max minus min may not fit in 32.
std::int32_t ClampPos(const Bar& b, std::int64_t pos) {
  const std::int64_t top = std::max<std::int64_t>(
      b.min, static_cast<std::int64_t>(b.max) - std::max<std::int64_t>(static_cast<std::int64_t>(b.page) - 1, 0));
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(pos, b.min, top));
}

}  // namespace

// ---- Default procedure ----------------------------------------------------------------------

LRESULT DefWindowProc(HWND window, unsigned message, WPARAM wParam, LPARAM lParam) {
  // Works on the calling thread's windows; for others, and for message-only windows, the answer is
  // 0.
  Window* w = Mine(window);
  if (!w || w->messageOnly) return 0;
  switch (message) {
    // Anything but 0 lets CreateWindowExW go on. A procedure that handles this message without
    // passing it on must return nonzero too.
    case WM_NCCREATE: return 1;
    case WM_NCCALCSIZE: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (!r) return 0;
      // Border and client edge add up to at most 3 pixels on each side, and the scroll bars are
      // taken off inside them. The max calls keep a window smaller than its frame at an empty
      // client area instead of a negative one.
      std::int32_t inset = 0;
      if (w->style & WS_BORDER) inset += 1;
      if (w->exStyle & WS_EX_CLIENTEDGE) inset += 2;
      *r = {r->left + inset, r->top + inset, std::max(r->left + inset, r->right - inset),
            std::max(r->top + inset, r->bottom - inset)};
      if (w->style & WS_VSCROLL) r->right = std::max(r->left, r->right - kScrollBarSize);
      if (w->style & WS_HSCROLL) r->bottom = std::max(r->top, r->bottom - kScrollBarSize);
      return 0;
    }
    // Draws from the outside in, in the order in which WM_NCCALCSIZE takes the room: the border,
    // the sunken edge within it, then the bars beside the client area.
    case WM_NCPAINT: {
      HDC dc = GetWindowDC(window);
      RECT r{0, 0, w->rect.Width(), w->rect.Height()};
      if (w->style & WS_BORDER) {
        FrameRect(dc, r, GetStockObject(BLACK_BRUSH));
        r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
      }
      if (w->exStyle & WS_EX_CLIENTEDGE) DrawEdge(dc, r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
      DrawScrollBars(w, dc);
      ReleaseDC(window, dc);
      return 0;
    }
    case WM_ERASEBKGND: {
      // Without a class brush the answer 0 tells BeginPaint that nothing was erased, and it passes
      // that on in fErase.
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
      // wParam counts the room with its terminator. For the text "Hello" and a wParam of 4 this
      // copies "Hel" and a zero and returns 3.
      const std::size_t n = std::min<std::size_t>(w->text.size(), wParam - 1);
      std::copy_n(w->text.data(), n, out);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_IME_COMPOSITION:
      // The result string arrives as one WM_IME_CHAR per unit.
      if (lParam & GCS_RESULTSTR) {
        const HIMC context = ImmGetContext(window);
        // The first call asks for the size in bytes; two bytes make one unit. An error comes back
        // negative and is treated as no text.
        const std::int32_t bytes = ImmGetCompositionStringW(context, static_cast<DWORD>(GCS_RESULTSTR), nullptr, 0);
        WideString result(static_cast<std::size_t>(std::max(bytes, 0) / 2), u'\0');
        if (bytes > 0) ImmGetCompositionStringW(context, static_cast<DWORD>(GCS_RESULTSTR), result.data(), bytes);
        ImmReleaseContext(window, context);
        // Posted and not sent, so the characters arrive one by one through the queue, behind what
        // already waits there.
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

// GetWindowLongPtrW gives 0 as the procedure of a window that runs on a function object. Passing
// that 0 on here ends in DefWindowProc instead of a call through null.
LRESULT CallWindowProcW(WNDPROC procedure, HWND window, unsigned message, WPARAM wParam, LPARAM lParam) {
  return procedure ? procedure(window, message, wParam, lParam) : DefWindowProc(window, message, wParam, lParam);
}

// ---- Classes --------------------------------------------------------------------------------

ATOM RegisterClassW(const WNDCLASSW& wc) {
  if (!wc.lpszClassName || !*wc.lpszClassName) {
    SetLastError(EINVAL);
    return 0;
  }
  Layer& l = L();
  std::lock_guard guard(l.lock);
  // Classes are found by their folded name, so "Edit" and "EDIT" are one class and the second
  // registration fails.
  auto key = Upper(wc.lpszClassName);
  if (l.classes.contains(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto c = std::make_shared<Class>();
  c->name = wc.lpszClassName;
  c->wc = wc;
  // The copied struct still points at the caller's buffer, which may go once this returns, so the
  // name is turned to the class's own string.
  c->wc.lpszClassName = c->name.c_str();
  l.classes.emplace(std::move(key), std::move(c));
  return l.nextAtom++;
}

bool UnregisterClassW(const char16_t* className) {
  if (!className) return false;
  Layer& l = L();
  std::lock_guard guard(l.lock);
  return l.classes.erase(Upper(className)) > 0;
}

// ---- Windows --------------------------------------------------------------------------------

HWND CreateMessageWindow(WindowProcedure procedure) {
  // The calling thread becomes the owner, so its message loop has to run for posted messages to
  // arrive. The window joins neither the top-level list nor a parent's children and gets no
  // creation messages.
  Queue* q = MyQueue();
  auto w = std::make_unique<Window>();
  w->function = std::move(procedure);
  w->messageOnly = true;
  w->queue = q;
  Layer& l = L();
  std::lock_guard guard(l.lock);
  const HWND h = NewHandle(l, w.get(), q);
  if (!h) return 0;
  w->handle = h;
  q->windows.push_back(h);
  // The slot owns the window from here. Until then the unique_ptr frees it when no handle is left.
  w.release();
  return h;
}

HWND CreateWindowExW(DWORD exStyle, const char16_t* className, const char16_t* windowName, DWORD style, std::int32_t x,
                     std::int32_t y, std::int32_t width, std::int32_t height, HWND parent, void* param) {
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
  // Negative sizes are refused before the casts, which would turn them into huge unsigned values.
  // The product is made in 64 bits, at 4 bytes a pixel, so it cannot wrap before the comparison.
  if (width < 0 || height < 0 ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 > graphics::kMaxPixelBytes) {
    SetLastError(ENOMEM);
    return 0;
  }
  // The window is built hidden and shown at the end. With WS_VISIBLE set from the start,
  // ShowWindow would find no change and return without WM_SHOWWINDOW or a first paint.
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
      // A new child goes on top of its siblings.
      Any(parent)->children.insert(Any(parent)->children.begin(), h);
    } else {
      auto at = l.topLevel.begin();
      // An ordinary window goes below the topmost ones: [T1, T2, A] becomes [T1, T2, new, A]. A
      // topmost window goes to the very front.
      if (!(exStyle & WS_EX_TOPMOST))
        while (at != l.topLevel.end() && Any(*at) && (Any(*at)->exStyle & WS_EX_TOPMOST)) ++at;
      l.topLevel.insert(at, h);
    }
    // The window is in its slot and the lists now, so a failure after this point has to go through
    // DestroyWindow, which unlinks and frees it.
    w.release();
  }
  const HWND h = raw->handle;
  if (!SizeBacking(raw)) {
    DestroyWindow(h);
    SetLastError(ENOMEM);
    return 0;
  }
  // Shared by WM_NCCREATE and WM_CREATE. It lives on this stack frame and points at the caller's
  // strings, so a procedure copies what it wants to keep.
  CREATESTRUCTW cs{param, parent, x, y, width, height, style, exStyle, windowName, className};
  if (!Deliver(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyWindow(h);
    return 0;
  }
  // The procedure may have destroyed the window while it handled the message, and `raw` would then
  // point at freed memory. The handle is safe to ask, since handles are not used twice.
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

namespace {

void DestroyTree(Window* w) {
  const HWND h = w->handle;
  // Released first, while the window still exists, so that it can still be told WM_CAPTURECHANGED.
  if (GetCapture() == h) ReleaseCapture();
  // Children first, each told.
  const std::vector<HWND> children = w->children;
  // Works on a copy, because each child takes itself out of the parent's list as it goes. Mine
  // passes over a child that an earlier procedure has destroyed already.
  for (HWND c : children)
    if (Window* cw = Mine(c)) DestroyTree(cw);
  // The window is still whole here: its handle works and its procedure can read its text and
  // state. Only after both messages is it unlinked.
  Deliver(h, WM_DESTROY, 0, 0);
  if (!w->messageOnly) Deliver(h, WM_NCDESTROY, 0, 0);
  Layer& l = L();
  std::unique_ptr<Window> gone;
  {
    std::lock_guard guard(l.lock);
    Slot* s = SlotOf(h);
    // Takes ownership back from the slot. The window is freed when this function returns, after
    // the lock is released and its last details have been read.
    gone.reset(s->window.load());
    s->window.store(nullptr, std::memory_order_release);
    s->queue.store(nullptr, std::memory_order_release);
    if (Window* p = gone->parent ? Any(gone->parent) : nullptr) std::erase(p->children, h);
    std::erase(l.topLevel, h);
    if (l.capture == h) l.capture = 0;
    if (l.focus == h) l.focus = 0;
  }
  // A message that another thread sent and that has not run yet is not searched for: Deliver finds
  // no window for it and answers 0.
  Queue* q = gone->queue;
  // Messages still queued for the window go with it (the handle is never used again).
  q->local.RemoveIf([&](const MSG& m) { return m.hwnd == h; });
  {
    std::lock_guard guard(l.lock);
    q->inbox.RemoveIf([&](const MSG& m) { return m.hwnd == h; });
  }
  std::erase(q->windows, h);
  std::erase_if(q->timers, [&](const Timer& t) { return t.window == h; });
  if (gone->cachedDc) {
    // The fields are cleared before the release, so the context no longer looks like a cached one
    // and is given up for good.
    gone->cachedInUse = false;
    const HDC dc = gone->cachedDc;
    gone->cachedDc = 0;
    ReleaseDC(static_cast<std::int32_t>(0), dc);
  }
}

}  // namespace

namespace {
// The caret and the input context of a window that goes (defined with them below).
void ForgetWindowInput(HWND window);
}  // namespace

bool DestroyMessageWindow(HWND window) {
  Window* w = Mine(window);
  if (!w) {
    // Tells two failures apart: the window exists but another thread owns it, or the handle has no
    // window.
    SetLastError(Find(window) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  ForgetWindowInput(window);
  // The parent's area the window covered is painted again.
  if (!w->messageOnly && (w->style & WS_CHILD) && (w->style & WS_VISIBLE)) {
    // Done before DestroyTree, which frees the window whose rect and style are read here.
    if (Window* p = Mine(w->parent)) {
      const RECT r = w->rect;
      Invalidate(p, &r, true, false);
    }
  }
  DestroyTree(w);
  return true;
}

// A window without WS_CHILD gives 0 even when it was created with a parent.
HWND GetParent(HWND window) {
  Window* w = Find(window);
  return w && (w->style & WS_CHILD) ? w->parent : 0;
}

bool IsChild(HWND parent, HWND window) {
  if (!parent) return false;
  // Starts at the window's parent, so a window is not its own child. The walk ends at a popup, for
  // which GetParent gives 0.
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
  // Siblings are the parent's children for a child window and the top-level list for others. A
  // message-only window stands in neither list, so `at` is the end and both next and previous give
  // 0.
  const std::vector<HWND>* list = &l.topLevel;
  if ((w->style & WS_CHILD) && w->parent)
    if (Window* p = Any(w->parent)) list = &p->children;
  auto at = std::find(list->begin(), list->end(), window);
  switch (relation) {
    case GW_HWNDFIRST: return list->empty() ? 0 : list->front();
    case GW_HWNDLAST: return list->empty() ? 0 : list->back();
    case GW_HWNDNEXT: return at == list->end() || at + 1 == list->end() ? 0 : *(at + 1);
    case GW_HWNDPREV: return at == list->begin() || at == list->end() ? 0 : *(at - 1);
    default: return 0;
  }
}

// 0 is also a valid value; the last error is set when the window or the index is unknown.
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

// Only the field is stored. Changed border or scroll-bar bits have no effect on the insets, and
// nothing is repainted, until SetWindowPos is called with SWP_FRAMECHANGED.
std::intptr_t SetWindowLongPtrW(HWND window, int index, std::intptr_t value) {
  Window* w = Mine(window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  std::intptr_t before = 0;
  switch (index) {
    case GWL_STYLE:
      before = static_cast<std::intptr_t>(w->style);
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
  // The size is measured from the new corner, so a move and a resize in one call combine. Moving
  // {0, 0, 50, 50} to (10, 10) with a size of 80 x 40 gives {10, 10, 90, 50}.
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
    // The style bit is settled before the place is looked for, because the search below depends on
    // it.
    if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
    if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
    std::erase(*list, window);
    auto at = list->begin();
    if (insertAfter == HWND_BOTTOM) {
      at = list->end();
    } else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
      if (list == &l.topLevel && !(w->exStyle & WS_EX_TOPMOST))
        while (at != list->end() && Any(*at) && (Any(*at)->exStyle & WS_EX_TOPMOST)) ++at;
    } else {
      // Put directly under the named window. One that is not in this list leaves `at` at the end,
      // so the window goes to the bottom.
      at = std::find(list->begin(), list->end(), insertAfter);
      if (at != list->end()) ++at;
    }
    list->insert(at, window);
  }
  w->rect = after;
  const bool moved = after.left != before.left || after.top != before.top;
  const bool sized = after.Width() != before.Width() || after.Height() != before.Height();
  // Needs the new rect, so it comes after the assignment above. A plain move keeps the insets, as
  // they depend on size and style.
  if (sized || (flags & SWP_FRAMECHANGED)) ComputeInsets(w);
  if (sized && !SizeBacking(w)) {
    w->rect = before;
    SetLastError(ENOMEM);
    return false;
  }
  if (flags & SWP_SHOWWINDOW) ShowWindow(window, SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
  if (!(flags & SWP_NOREDRAW) && (moved || sized || !(flags & SWP_NOZORDER) || (flags & SWP_FRAMECHANGED))) {
    if ((w->style & WS_CHILD) && w->parent)
      if (Window* p = Mine(w->parent)) {
        // The parent paints both what the window uncovered and what it now covers; for a move from
        // {0, 0, 50, 50} to {10, 0, 60, 50} that is the strip of 10 pixels at the left and the new
        // place.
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
  // Comes last, when the window already has its new place, bitmap and update region, so a
  // procedure that asks for its client size gets the new one.
  SendSizeAndMove(w, moved, sized);
  return true;
}

bool MoveWindow(HWND window, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, bool repaint) {
  return SetWindowPos(window, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Returns whether the window was visible before, not whether the call worked. Every command other
// than SW_HIDE shows it.
bool ShowWindow(HWND window, int command) {
  Window* w = Mine(window);
  if (!w || w->messageOnly) return false;
  const bool was = (w->style & WS_VISIBLE) != 0;
  const bool show = command != SW_HIDE;
  if (was == show) return was;
  // Sent before the style changes, so a procedure that asks still gets the old state.
  Deliver(window, WM_SHOWWINDOW, show ? 1 : 0, 0);
  if (show) {
    w->style |= WS_VISIBLE;
    w->frame = true;
    Invalidate(w, nullptr, true, true);
    MarkDirty(w);
  } else {
    w->style &= ~WS_VISIBLE;
    // What was waiting to be painted can go, because showing the window again marks all of it.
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
  // No change, no message. The result says whether the window was disabled before the call.
  if (wasDisabled == !enable) return wasDisabled;
  if (enable) w->style &= ~WS_DISABLED;
  else w->style |= WS_DISABLED;
  // KeyInput posts to the focus without asking whether it is enabled, so a disabled window must
  // not keep it.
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
  // Goes through the procedure, so a window that keeps its text elsewhere can handle it. The
  // answer is false when the procedure returns 0, and null becomes the empty string.
  return Deliver(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) != 0;
}

WideString GetWindowTextW(HWND window) {
  if (!Find(window)) return {};
  const auto n = static_cast<std::size_t>(std::max<LRESULT>(0, Deliver(window, WM_GETTEXTLENGTH, 0, 0)));
  // One unit more than the length, for the terminator the procedure writes; the final resize cuts
  // it off again. Negative answers count as 0, and a count above the announced length is brought
  // down to it.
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
  Layer& l = L();
  std::lock_guard guard(l.lock);
  Window* w = Any(window);
  if (!w || w->messageOnly) return false;
  const POINT c = ClientOnScreen(w);
  point = {point.x + c.x, point.y + c.y};
  return true;
}

bool ScreenToClient(HWND window, POINT& point) {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  Window* w = Any(window);
  if (!w || w->messageOnly) return false;
  const POINT c = ClientOnScreen(w);
  point = {point.x - c.x, point.y - c.y};
  return true;
}

// A handle of 0 stands for the screen, whose origin is (0, 0). With `from` at (100, 50) and `to`
// at (30, 20) each point moves by (70, 30) and the result is 0x001E0046. An unknown window gives 0
// and leaves the points alone, and so does a shift of nothing.
std::int32_t MapWindowPoints(HWND from, HWND to, POINT* points, unsigned count) {
  POINT a{0, 0}, b{0, 0};
  if (from && !ClientToScreen(from, a)) return 0;
  if (to && !ClientToScreen(to, b)) return 0;
  const std::int32_t dx = a.x - b.x, dy = a.y - b.y;
  for (unsigned i = 0; i < count && points; ++i) points[i] = {points[i].x + dx, points[i].y + dy};
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(dx & 0xFFFF) | static_cast<std::uint32_t>(dy & 0xFFFF)
                                                                                 << 16);
}

HWND WindowFromPoint(POINT point) {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  // The right and bottom edges lie outside, so two windows side by side do not both claim the
  // pixel where they meet.
  auto inside = [](const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; };
  for (HWND top : l.topLevel) {
    Window* w = Any(top);
    if (!w || !(w->style & WS_VISIBLE) || !inside(w->rect, point)) continue;
    // Descend into the children under the point.
    POINT local{point.x - w->rect.left, point.y - w->rect.top};
    // `local` counts from the corner of w, and its children from the client corner, so the insets
    // come off first. The first child hit is the top one. When none is hit, w is the answer, on
    // its frame as well as in its client area. Disabled windows are found too; MouseTarget deals
    // with them.
    for (;;) {
      Window* hit = nullptr;
      const POINT client{local.x - w->insets.left, local.y - w->insets.top};
      for (HWND c : w->children) {
        Window* cw = Any(c);
        if (cw && (cw->style & WS_VISIBLE) && inside(cw->rect, client)) {
          hit = cw;
          break;
        }
      }
      if (!hit) return w->handle;
      local = {client.x - hit->rect.left, client.y - hit->rect.top};
      w = hit;
    }
  }
  return 0;
}

// ---- Paint cycle ----------------------------------------------------------------------------

bool InvalidateRect(HWND window, const RECT* rect, bool erase) {
  Window* w = Mine(window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  Invalidate(w, rect, erase, true);
  return true;
}

// Children keep their own update regions. The window may stay in the dirty list with nothing to
// paint, and NextToPaint drops it there.
bool ValidateRect(HWND window, const RECT* rect) {
  Window* w = Mine(window);
  if (!w) return false;
  if (rect) w->update.Subtract(*rect);
  else w->update.Clear();
  if (w->update.Empty()) w->erase = false;
  return true;
}

// The rectangle is the box around the region, so it can be larger than what needs painting. The
// last argument is not used, and nothing is erased here.
bool GetUpdateRect(HWND window, RECT* rect, bool) {
  Window* w = Mine(window);
  if (!w) return false;
  if (rect) *rect = w->update.Extents();
  return !w->update.Empty();
}

bool UpdateWindow(HWND window) {
  Window* w = Mine(window);
  if (!w) return false;
  // Calls the procedure directly, past the queue, so the paint is done when this returns.
  if (!w->update.Empty() || w->frame) Deliver(window, WM_PAINT, 0, 0);
  // Children too, so that the whole window is up to date.
  const std::vector<HWND> children = w->children;
  // Runs over a copy, since painting may create or destroy children; for a handle that has gone
  // the call returns false.
  for (HWND c : children) UpdateWindow(c);
  return true;
}

bool RedrawWindow(HWND window, const RECT* rect, HRGN region, unsigned flags) {
  Window* w = Mine(window);
  if (!w) return false;
  RECT box;
  // A region is reduced to the box around it and then takes the place of `rect`.
  if (region && GetRgnBox(region, box) != ERROR) rect = &box;
  if (flags & RDW_INVALIDATE) {
    Invalidate(w, rect, (flags & RDW_ERASE) != 0, true);
    if (flags & RDW_FRAME) {
      w->frame = true;
      MarkDirty(w);
    }
  }
  if (flags & RDW_VALIDATE) ValidateRect(window, rect);
  if (flags & RDW_UPDATENOW) UpdateWindow(window);
  return true;
}

namespace {

// A context over the window's top-level bitmap: its client area or the whole window, clipped to
// what shows (and to `extra`, in the window's own coordinates, when given).
HDC MakeDc(Window* w, bool client, const ui::Region* extra, bool cached) {
  Window* root = nullptr;
  const POINT corner = CornerInRoot(w, &root);
  if (!root || !root->backing) return 0;
  ui::Region visible = VisiblePart(w, client);
  // The point of the bitmap that the context's (0, 0) falls on: the client corner, or the window's
  // corner for a context that includes the frame.
  const POINT origin{corner.x + (client ? w->insets.left : 0), corner.y + (client ? w->insets.top : 0)};
  if (extra) {
    // A copy is shifted from the window's coordinates to the bitmap's, where `visible` is
    // measured, so the caller's region stays as it was.
    ui::Region e = *extra;
    e.Offset(origin.x, origin.y);
    visible.Intersect(e);
  }
  // The cached context is turned to the present bitmap, origin and clip on each use, as all three
  // may have changed since the last paint.
  if (cached && w->cachedDc && !w->cachedInUse) {
    gdi_internal::SetDcTarget(*w->cachedState, root->backing, origin, std::move(visible));
    w->cachedInUse = true;
    return w->cachedDc;
  }
  auto state = gdi_internal::NewDcState();
  gdi_internal::SetDcTarget(*state, root->backing, origin, std::move(visible));
  // The first paint puts its context in the cache. When that one is still in use, the call falls
  // through to a context that is given up on release.
  if (cached && !w->cachedDc) {
    w->cachedState = state;
    w->cachedDc = gdi_internal::AddWindowDc(w->handle, state);
    w->cachedInUse = true;
    return w->cachedDc;
  }
  return gdi_internal::AddWindowDc(w->handle, std::move(state));
}

}  // namespace

namespace gdi_internal {

// ReleaseDC of a window's cached context: kept for the next paint (true); false for others.
bool ReleaseCachedWindowDc(HWND window, HDC dc) {
  Window* w = Mine(window);
  if (!w || w->cachedDc != dc || !w->cachedInUse) return false;
  // Flushed before the reset, while the state that the drawing was made with is still in place.
  FlushDc(*w->cachedState);
  w->cachedInUse = false;
  // Fonts, colours and clips do not carry over to the next use.
  ResetDcState(*w->cachedState);
  return true;
}

}  // namespace gdi_internal

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  Window* w = Mine(window);
  if (!w || w->messageOnly) return 0;
  // The flag is cleared before the message goes out, so a frame marked again during WM_NCPAINT is
  // not lost.
  if (w->frame) {
    w->frame = false;
    Deliver(window, WM_NCPAINT, 1, 0);
  }
  // The region is taken out before anything is painted. What the window invalidates while painting
  // then collects in a new region and leads to another WM_PAINT.
  ui::Region update = std::move(w->update);
  w->update = ui::Region();
  const bool erase = w->erase;
  w->erase = false;
  HDC dc = MakeDc(w, true, &update, true);
  if (!dc) return 0;
  bool erased = false;
  if (erase) erased = Deliver(window, WM_ERASEBKGND, static_cast<WPARAM>(dc), 0) != 0;
  if (paint) {
    paint->hdc = dc;
    // True when the background was due and WM_ERASEBKGND did not paint it, which leaves it to the
    // caller. rcPaint is the box around the region, while the context clips to the region itself.
    paint->fErase = erase && !erased;
    paint->rcPaint = update.Extents();
  }
  return dc;
}

bool EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (!paint) return false;
  return ReleaseDC(window, paint->hdc) != 0;
}

HDC GetDC(HWND window) {
  // The cast picks the overload that takes a 32-bit integer; with a plain HWND this would call
  // itself.
  if (window == 0) return GetDC(static_cast<std::int32_t>(0));
  Window* w = Mine(window);
  if (!w || w->messageOnly) return 0;
  return MakeDc(w, true, nullptr, false);
}

HDC GetWindowDC(HWND window) {
  Window* w = Mine(window);
  if (!w || w->messageOnly) return 0;
  return MakeDc(w, false, nullptr, false);
}

// A context from BeginPaint goes back to its window's cache; others go on to the 32-bit overload.
std::int32_t ReleaseDC(HWND window, HDC dc) {
  if (gdi_internal::ReleaseCachedWindowDc(window, dc)) return 1;
  return ReleaseDC(static_cast<std::int32_t>(0), dc);
}

// ---- The caret and the input contexts ----------------------------------------------------------

namespace {

// There is one caret for each thread. `rect` is in the window's client coordinates. `hidden`
// counts, and the caret shows at 0; it starts at 1, so a new caret needs one ShowCaret.
struct Caret {
  HWND window = 0;
  RECT rect;
  std::int32_t hidden = 1;
};
thread_local Caret tCaret;

// Kept by window. The context handle is the window handle itself, so there is nothing to free
// besides this entry.
struct InputContext {
  WideString result, font;
  COMPOSITIONFORM form;
};
std::mutex gImeLock;
std::map<HWND, InputContext> gInputContexts;

void ForgetWindowInput(HWND window) {
  if (tCaret.window == window) tCaret = Caret{};
  std::lock_guard guard(gImeLock);
  gInputContexts.erase(window);
}

}  // namespace

bool CreateCaret(HWND window, HBITMAP, std::int32_t width, std::int32_t height) {
  if (!IsWindow(window)) return false;
  // Replaces the caret the thread had, in whichever window that was. The bitmap is not used, and a
  // width or height of 0 becomes 1 so that the caret can be seen.
  tCaret = Caret{window, {0, 0, std::max(width, 1), std::max(height, 1)}, 1};
  return true;
}

bool DestroyCaret() {
  if (!tCaret.window) return false;
  tCaret = Caret{};
  return true;
}

bool SetCaretPos(std::int32_t x, std::int32_t y) {
  if (!tCaret.window) return false;
  tCaret.rect = {x, y, x + tCaret.rect.Width(), y + tCaret.rect.Height()};
  return true;
}

bool GetCaretPos(POINT* point) {
  if (!point) return false;
  *point = {tCaret.rect.left, tCaret.rect.top};
  return tCaret.window != 0;
}

bool ShowCaret(HWND window) {
  if (!tCaret.window || (window && window != tCaret.window)) return false;
  // Hides add up and shows do not: after two calls of HideCaret it takes two of ShowCaret, while a
  // ShowCaret at 0 leaves the count there. A window of 0 means the thread's caret, wherever it is.
  if (tCaret.hidden > 0) --tCaret.hidden;
  return true;
}

bool HideCaret(HWND window) {
  if (!tCaret.window || (window && window != tCaret.window)) return false;
  ++tCaret.hidden;
  return true;
}

HWND CaretWindow(RECT* rect, bool* shown) {
  if (rect) *rect = tCaret.rect;
  if (shown) *shown = tCaret.window && tCaret.hidden == 0;
  return tCaret.window;
}

HIMC ImmGetContext(HWND window) {
  if (!IsWindow(window)) return 0;
  std::lock_guard guard(gImeLock);
  // Makes the entry on first use and otherwise keeps what it holds, so asking again does not lose
  // the font or form.
  gInputContexts[window];
  return static_cast<HIMC>(window);
}

bool ImmReleaseContext(HWND window, HIMC context) { return window && static_cast<HIMC>(window) == context; }

std::int32_t ImmGetCompositionStringW(HIMC context, DWORD index, void* buffer, DWORD size) {
  if (index != static_cast<DWORD>(GCS_RESULTSTR)) return -1;
  std::lock_guard guard(gImeLock);
  const auto it = gInputContexts.find(static_cast<HWND>(context));
  if (it == gInputContexts.end()) return -1;
  // Sizes are in bytes, two for each unit: a result of "ab" gives 4. A null buffer asks for the
  // size, and no terminator is counted or written. -1 stands for another index or an unknown
  // context.
  const auto bytes = static_cast<std::int32_t>(it->second.result.size() * 2);
  if (!buffer) return bytes;
  const auto n = std::min<std::int32_t>(bytes, static_cast<std::int32_t>(size));
  std::memcpy(buffer, it->second.result.data(), static_cast<std::size_t>(std::max(n, 0)));
  return n;
}

bool ImmSetCompositionWindow(HIMC context, const COMPOSITIONFORM* form) {
  if (!form) return false;
  std::lock_guard guard(gImeLock);
  const auto it = gInputContexts.find(static_cast<HWND>(context));
  if (it == gInputContexts.end()) return false;
  it->second.form = *form;
  return true;
}

bool ImmGetCompositionWindow(HIMC context, COMPOSITIONFORM* form) {
  if (!form) return false;
  std::lock_guard guard(gImeLock);
  const auto it = gInputContexts.find(static_cast<HWND>(context));
  if (it == gInputContexts.end()) return false;
  *form = it->second.form;
  return true;
}

bool ImmSetCompositionFontW(HIMC context, const WideString& faceName) {
  std::lock_guard guard(gImeLock);
  const auto it = gInputContexts.find(static_cast<HWND>(context));
  if (it == gInputContexts.end()) return false;
  it->second.font = faceName;
  return true;
}

WideString ImmCompositionFont(HWND window) {
  std::lock_guard guard(gImeLock);
  const auto it = gInputContexts.find(window);
  return it == gInputContexts.end() ? WideString() : it->second.font;
}

bool ImeResultInput(HWND window, const WideString& result) {
  if (!IsWindow(window)) return false;
  {
    std::lock_guard guard(gImeLock);
    // Stored before the message is posted, since DefWindowProc reads the result back from the
    // context when it handles WM_IME_COMPOSITION.
    gInputContexts[window].result = result;
  }
  return PostMessage(window, WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
}

graphics::Bitmap CaptureWindow(HWND window, bool clientOnly) {
  // Flushed before the lock is taken, so the bitmap is complete when it is copied. Areas still
  // waiting for WM_PAINT are copied as they are.
  gdi_internal::FlushAllText();
  Layer& l = L();
  std::lock_guard guard(l.lock);
  Window* w = Any(window);
  if (!w || w->messageOnly) return {};
  Window* root = nullptr;
  POINT c = CornerInRoot(w, &root);
  if (!root || !root->backing) return {};
  RECT r{0, 0, w->rect.Width(), w->rect.Height()};
  if (clientOnly) r = Offset(ClientOf(w), w->insets.left, w->insets.top);
  r = Offset(r, c.x, c.y);
  graphics::Bitmap out(std::max(0, r.Width()), std::max(0, r.Height()), graphics::PixelFormat::Rgb32());
  // The pixels come from the root's bitmap, so children and windows drawn over this one are in the
  // picture.
  graphics::CopyPixels(*root->backing, r.left, r.top, r.Width(), r.Height(), out, 0, 0);
  // The thread's shown caret in this window, inverted.
  if (tCaret.window == window && tCaret.hidden == 0) {
    const RECT client = Offset(ClientOf(w), w->insets.left, w->insets.top);
    const std::int32_t dx = clientOnly ? 0 : client.left, dy = clientOnly ? 0 : client.top;
    // The caret is cut to the picture, as it may stand partly outside. Without the frame its
    // client coordinates fit directly; with the frame the insets are added.
    const std::int32_t x0 = std::max(tCaret.rect.left + dx, 0), x1 = std::min(tCaret.rect.right + dx, out.width());
    const std::int32_t y0 = std::max(tCaret.rect.top + dy, 0), y1 = std::min(tCaret.rect.bottom + dy, out.height());
    for (std::int32_t y = y0; y < y1; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(out.Row(y));
      // Flips the three colour bytes and leaves the top one, so the caret is visible on any
      // background except a middle grey, which changes little.
      for (std::int32_t x = x0; x < x1; ++x) row[x] ^= 0x00FFFFFFu;
    }
  }
  return out;
}

graphics::Bitmap CaptureScreen(const RECT& rect) {
  gdi_internal::FlushAllText();
  Layer& l = L();
  std::lock_guard guard(l.lock);
  graphics::Bitmap out(std::max(0, rect.Width()), std::max(0, rect.Height()), graphics::PixelFormat::Rgb32());
  const std::uint32_t desktop = ColorRefToArgb(ui::GetSysColor(1)) & 0xFFFFFFu;
  for (std::int32_t y = 0; y < out.height(); ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(out.Row(y));
    std::fill(row, row + out.width(), desktop);
  }
  // From the bottom window to the top one, so that upper windows overwrite what they cover.
  // Children need no step of their own, being part of their root's bitmap.
  for (auto at = l.topLevel.rbegin(); at != l.topLevel.rend(); ++at) {
    Window* w = Any(*at);
    if (!w || !(w->style & WS_VISIBLE) || !w->backing) continue;
    graphics::CopyPixels(*w->backing, 0, 0, w->backing->width(), w->backing->height(), out, w->rect.left - rect.left,
                         w->rect.top - rect.top);
  }
  return out;
}

// ---- Messages -------------------------------------------------------------------------------

bool PostMessage(HWND window, unsigned message, WPARAM wParam, LPARAM lParam) {
  Layer& l = L();
  // The owner's posts go into its own ring without a lock. Other threads go through the inbox
  // below, and false means that the window is gone or the ring is full.
  if (Mine(window)) return t_queue->local.Push({window, message, wParam, lParam, l.cursorPos});
  std::lock_guard guard(l.lock);
  Slot* s = SlotOf(window);
  Queue* q = s ? s->queue.load() : nullptr;
  if (!q || !s->window.load()) return false;
  if (!q->inbox.Push({window, message, wParam, lParam, l.cursorPos})) return false;
  q->inboxFull.store(true, std::memory_order_release);
  return true;
}

void PostQuitMessage(int code) {
  Queue* q = MyQueue();
  // Belongs to no window, so destroying windows does not remove it. It goes behind the messages
  // already queued, and these are handled first.
  q->local.Push({0, WM_QUIT, static_cast<WPARAM>(code), 0, L().cursorPos});
}

int GetMessage(MSG* message) {
  Queue* q = MyQueue();
  for (;;) {
    MSG m;
    if (NextQueued(q, &m, true)) {
      if (message) *message = m;
      return m.message == WM_QUIT ? 0 : 1;
    }
    bool drained = false;
    if (NextInput(&m, drained)) {
      if (message) *message = m;
      return 1;
    }
    // Reached when nothing is queued and the source has no more events. The loop then ends with
    // exit code 0, and timers that are not due yet do not hold it up.
    if (drained) PostQuitMessage(0);
  }
}

bool PeekMessage(MSG* message, HWND, unsigned, unsigned, unsigned remove) {
  Queue* q = MyQueue();
  if (NextQueued(q, message, (remove & PM_REMOVE) != 0)) return true;
  // An event taken from the source cannot be put back, so a look without removal stops at the
  // queue. The window and message filters are not used.
  if (!(remove & PM_REMOVE)) return false;
  for (;;) {
    bool drained = false;
    if (NextInput(message, drained)) return true;
    if (drained) return false;
    // The event gave no message of its own, but the procedures it reached may have posted some;
    // these come before the next event.
    if (NextQueued(q, message, true)) return true;
  }
}

LRESULT DispatchMessage(const MSG* message) {
  if (!message) return 0;
  if (message->message == WM_PAINT) {
    Window* w = Mine(message->hwnd);
    if (!w) return 0;
    const LRESULT r = Deliver(message->hwnd, WM_PAINT, message->wParam, message->lParam);
    // A procedure that leaves the paint validates it (as the default procedure does).
    if (Window* still = Mine(message->hwnd); still && (!still->update.Empty() || still->frame)) {
      PAINTSTRUCT ps;
      if (BeginPaint(message->hwnd, &ps)) EndPaint(message->hwnd, &ps);
    }
    return r;
  }
  return Deliver(message->hwnd, message->message, message->wParam, message->lParam);
}

LRESULT SendMessage(HWND window, unsigned message, WPARAM wParam, LPARAM lParam) {
  // For the thread's own window this is a plain call of the procedure, past anything that waits in
  // the queue.
  if (Mine(window)) return Deliver(window, message, wParam, lParam);
  Layer& l = L();
  auto item = std::make_shared<Sent>(Sent{window, message, wParam, lParam});
  Queue* self = MyQueue();
  {
    std::lock_guard guard(l.lock);
    Slot* s = SlotOf(window);
    Queue* q = s ? s->queue.load() : nullptr;
    if (!q || !s->window.load()) return 0;
    q->sent.push_back(item);
    q->sentWaiting.store(true, std::memory_order_release);
  }
  // Waits on the current clock, running what is sent to this thread meanwhile (two threads
  // that send to each other do not wait for ever).
  Clock& clock = CurrentClock();
  const std::uint64_t deadline = clock.NowMs() + kSendTimeoutMs;
  for (;;) {
    RunSent(self);
    // `done` is tested and the wait begins under one lock, so an answer between the two cannot be
    // missed. All senders share the condition, so a wake may be meant for another one and the loop
    // tests again.
    std::unique_lock guard(l.lock);
    if (item->done) return item->result;
    const std::uint64_t now = clock.NowMs();
    if (now >= deadline) {
      // Given up: the receiver that still holds it answers into the shared record.
      if (Slot* s = SlotOf(window); s && s->queue.load()) std::erase(s->queue.load()->sent, item);
      SetLastError(ERROR_TIMEOUT);
      return 0;
    }
    l.sentDone.wait_for(guard, clock.RealSlice(deadline - now));
  }
}

bool LParamIsPointer(unsigned message) {
  switch (message) {
    case WM_NCCREATE:
    case WM_CREATE:
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_WINDOWPOSCHANGED:
    case WM_NCCALCSIZE: return true;
    default: return false;
  }
}

// An empty tap switches it off. The flag is read from `tap` before the move empties it, and
// Deliver tests its copy too, since the flag and the tap are read at different moments.
void SetMessageTap(MessageTap tap) {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  l.tapped.store(static_cast<bool>(tap));
  l.tap = std::move(tap);
}

// ---- Timers ---------------------------------------------------------------------------------

std::uintptr_t SetTimer(HWND window, std::uintptr_t id, unsigned elapseMs) {
  Window* w = Mine(window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // At least one millisecond ahead, so a timer set again from its own WM_TIMER is not due at once.
  const std::uint64_t due = CurrentClock().NowMs() + std::max(1u, elapseMs);
  for (Timer& t : w->queue->timers)
    if (t.window == window && t.id == id) {
      t.elapse = elapseMs;
      t.due = due;
      // 0 would mean failure, so an id of 0 is answered with 1; the timer itself keeps 0 and sends
      // it in WM_TIMER. Setting a known id restarts that timer instead of adding one.
      return id ? id : 1;
    }
  w->queue->timers.push_back({window, id, elapseMs, due});
  return id ? id : 1;
}

bool KillTimer(HWND window, std::uintptr_t id) {
  Window* w = Mine(window);
  if (!w) return false;
  return std::erase_if(w->queue->timers, [&](const Timer& t) { return t.window == window && t.id == id; }) > 0;
}

// ---- Screen ---------------------------------------------------------------------------------

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  const RECT& m = l.monitor;
  const bool inside = point.x >= m.left && point.x < m.right && point.y >= m.top && point.y < m.bottom;
  // There is one monitor, with handle 1. A point outside it gives 0 only with
  // MONITOR_DEFAULTTONULL; other flags lead back to the monitor.
  return inside || flags != MONITOR_DEFAULTTONULL ? 1 : 0;
}

bool GetMonitorInfoW(HMONITOR monitor, MONITORINFO& info) {
  if (monitor != 1) return false;
  Layer& l = L();
  std::lock_guard guard(l.lock);
  info.rcMonitor = l.monitor;
  info.rcWork = l.work;
  info.dwFlags = 1;  // primary
  return true;
}

bool SystemParametersInfoW(unsigned action, unsigned param, void* out, unsigned) {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  switch (action) {
    case SPI_GETWORKAREA:
      if (!out) return false;
      *static_cast<RECT*>(out) = l.work;
      return true;
    case SPI_GETWHEELSCROLLLINES:
      if (!out) return false;
      *static_cast<unsigned*>(out) = l.wheelLines;
      return true;
    case SPI_SETWHEELSCROLLLINES: l.wheelLines = param; return true;
    default: return false;
  }
}

void SetVirtualScreen(const RECT& monitor, const RECT& work) {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  l.monitor = monitor;
  l.work = work;
}

// ---- Capture and cursors --------------------------------------------------------------------

HWND SetCapture(HWND window) {
  Layer& l = L();
  HWND previous;
  {
    std::lock_guard guard(l.lock);
    previous = l.capture;
    l.capture = window;
  }
  // Sent after the lock is released, when GetCapture already gives the new window. A window that
  // captures again is not told, and for another thread's window this waits for the answer.
  if (previous && previous != window) SendMessage(previous, WM_CAPTURECHANGED, 0, static_cast<LPARAM>(window));
  return previous;
}

bool ReleaseCapture() {
  SetCapture(0);
  return true;
}

HWND GetCapture() {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  return l.capture;
}

bool GetCursorPos(POINT* point) {
  if (!point) return false;
  Layer& l = L();
  std::lock_guard guard(l.lock);
  *point = l.cursorPos;
  return true;
}

HCURSOR LoadCursor(const char* name) {
  const char* found = FindModuleCursor(name);
  if (!found) return 0;
  Layer& l = L();
  std::lock_guard guard(l.lock);
  // Each load makes a new handle, even for a name loaded before, so destroying one handle leaves
  // the others.
  HCURSOR handle = l.nextCursor++;
  l.cursors[handle] = found;
  return handle;
}

HCURSOR CreateProgramCursor(const char* name) {
  if (!name || !*name) return 0;
  Layer& l = L();
  std::lock_guard guard(l.lock);
  HCURSOR handle = l.nextCursor++;
  // The pointer is stored and not the text, so the string has to live as long as the cursor;
  // CursorName gives back the same pointer.
  l.cursors[handle] = name;
  return handle;
}

HCURSOR SetCursor(HCURSOR cursor) {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  return std::exchange(l.current, cursor);
}

HCURSOR GetCursor() {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  return l.current;
}

const char* CursorName(HCURSOR cursor) {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  auto at = l.cursors.find(cursor);
  return at == l.cursors.end() ? nullptr : at->second;
}

bool DestroyCursor(HCURSOR cursor) {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  return l.cursors.erase(cursor) > 0;
}

// ---- Scroll bars ---------------------------------------------------------------------------

std::int32_t SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, bool redraw) {
  Window* w = Mine(window);
  if (!w || w->messageOnly || !info || (bar != SB_HORZ && bar != SB_VERT)) return 0;
  Bar& b = w->bars[bar];
  if (info->fMask & SIF_RANGE) {
    b.min = info->nMin;
    // A maximum below the minimum is raised to it, so later sums can count on at least one
    // position.
    b.max = std::max(info->nMin, info->nMax);
  }
  const std::int64_t span = static_cast<std::int64_t>(b.max) - b.min + 1;
  if (info->fMask & SIF_PAGE) b.page = static_cast<unsigned>(std::min<std::int64_t>(info->nPage, span));
  else b.page = static_cast<unsigned>(std::min<std::int64_t>(b.page, span));
  // Limited after range and page are in place, because both decide the last position: with 0 to 99
  // and a page of 25, a position of 90 becomes 75. It also runs without SIF_POS, since a smaller
  // range can leave the old position outside.
  b.pos = ClampPos(b, (info->fMask & SIF_POS) ? info->nPos : b.pos);
  b.track = b.pos;
  if (!(info->fMask & SIF_DISABLENOSCROLL)) {
    // A bar is needed while the page is smaller than the number of positions. With 0 to 99 a page
    // of 99 shows it and a page of 100 hides it. SIF_DISABLENOSCROLL leaves the bar as it is.
    const bool scrollable = b.max > b.min && static_cast<std::int64_t>(b.page) <= span - 1;
    const bool shown = (w->style & BarStyle(bar)) != 0;
    if (scrollable != shown) {
      // The two states are known to differ, so the toggle sets the wanted one. FrameChanged
      // repaints the frame, which makes the redraw below unnecessary.
      w->style ^= BarStyle(bar);
      FrameChanged(w);
      return b.pos;
    }
  }
  if (redraw && (w->style & BarStyle(bar))) RedrawFrame(w);
  return b.pos;
}

bool GetScrollInfo(HWND window, int bar, SCROLLINFO* info) {
  Window* w = Find(window);
  if (!w || w->messageOnly || !info || (bar != SB_HORZ && bar != SB_VERT)) return false;
  const Bar& b = w->bars[bar];
  if (info->fMask & SIF_RANGE) info->nMin = b.min, info->nMax = b.max;
  if (info->fMask & SIF_PAGE) info->nPage = b.page;
  if (info->fMask & SIF_POS) info->nPos = b.pos;
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = b.track;
  return true;
}

std::int32_t GetScrollPos(HWND window, int bar) {
  SCROLLINFO info;
  info.fMask = SIF_POS;
  return GetScrollInfo(window, bar, &info) ? info.nPos : 0;
}

std::int32_t SetScrollPos(HWND window, int bar, std::int32_t pos, bool redraw) {
  const std::int32_t before = GetScrollPos(window, bar);
  SCROLLINFO info;
  // SIF_DISABLENOSCROLL keeps a change of position from showing or hiding the bar.
  info.fMask = SIF_POS | SIF_DISABLENOSCROLL;
  info.nPos = pos;
  SetScrollInfo(window, bar, &info, redraw);
  return before;
}

bool ShowScrollBar(HWND window, int bar, bool show) {
  Window* w = Mine(window);
  if (!w || w->messageOnly) return false;
  DWORD bits = 0;
  if (bar == SB_HORZ) bits = WS_HSCROLL;
  else if (bar == SB_VERT) bits = WS_VSCROLL;
  else if (bar == SB_BOTH) bits = WS_HSCROLL | WS_VSCROLL;
  else return false;
  const DWORD style = show ? (w->style | bits) : (w->style & ~bits);
  if (style != w->style) {
    w->style = style;
    FrameChanged(w);
  }
  return true;
}

bool GetScrollBarInfo(HWND window, std::int32_t object, SCROLLBARINFO* info) {
  if (!info || (object != OBJID_HSCROLL && object != OBJID_VSCROLL)) return false;
  Layer& l = L();
  std::lock_guard guard(l.lock);
  Window* w = Any(window);
  if (!w || w->messageOnly) return false;
  const int bar = object == OBJID_VSCROLL ? SB_VERT : SB_HORZ;
  const RECT r = BarRect(w, bar);
  *info = SCROLLBARINFO{};
  std::fill(std::begin(info->rgstate), std::end(info->rgstate), 0);
  // A hidden bar is still an answer: the call succeeds, marks it invisible and leaves the
  // rectangle and thumb at their defaults.
  if (!(w->style & BarStyle(bar))) {
    info->rgstate[0] = STATE_SYSTEM_INVISIBLE;
    return true;
  }
  if (r.Empty() || !Visible(w)) info->rgstate[0] = STATE_SYSTEM_OFFSCREEN;
  if (r.Empty()) return true;
  // BarRect counts from the window's corner, which on the screen lies the insets before the client
  // corner. The thumb's ends are offsets from the start of the bar, not screen positions.
  const POINT client = ClientOnScreen(w);
  const POINT corner{client.x - w->insets.left, client.y - w->insets.top};
  info->rcScrollBar = Offset(r, corner.x, corner.y);
  const BarParts p = PartsOf(w->bars[bar], bar == SB_VERT ? r.Height() : r.Width());
  info->dxyLineButton = p.button;
  info->xyThumbTop = p.thumbTop;
  info->xyThumbBottom = p.thumbBottom;
  return true;
}

bool InitializeFlatSB(HWND window) {
  Window* w = Mine(window);
  if (!w || w->messageOnly) return false;
  // Opens FlatSB_SetScrollProp and FlatSB_GetScrollProp for this window. Range, page and position
  // are the same as those of the plain scroll-bar calls.
  w->flatBars = true;
  return true;
}

bool UninitializeFlatSB(HWND window) {
  Window* w = Mine(window);
  if (!w || w->messageOnly) return false;
  w->flatBars = false;
  for (Bar& b : w->bars) b.flatStyle = FSB_REGULAR_MODE;
  return true;
}

bool FlatScrollBarsInitialized(HWND window) {
  Window* w = Find(window);
  return w && w->flatBars;
}

bool FlatSB_SetScrollProp(HWND window, unsigned index, std::intptr_t value, bool redraw) {
  Window* w = Mine(window);
  if (!w || !w->flatBars) return false;
  if (index & WSB_PROP_HSTYLE) w->bars[SB_HORZ].flatStyle = value;
  if (index & WSB_PROP_VSTYLE) w->bars[SB_VERT].flatStyle = value;
  if (!(index & (WSB_PROP_HSTYLE | WSB_PROP_VSTYLE))) return false;
  if (redraw) RedrawFrame(w);
  return true;
}

bool FlatSB_GetScrollProp(HWND window, unsigned index, std::intptr_t* value) {
  Window* w = Find(window);
  if (!w || !w->flatBars || !value) return false;
  // Compared as a whole, so one call reads one bar. FlatSB_SetScrollProp tests single bits and can
  // set both at once.
  if (index == WSB_PROP_HSTYLE) *value = w->bars[SB_HORZ].flatStyle;
  else if (index == WSB_PROP_VSTYLE) *value = w->bars[SB_VERT].flatStyle;
  else return false;
  return true;
}

std::int32_t FlatSB_SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, bool redraw) {
  return SetScrollInfo(window, bar, info, redraw);
}

bool FlatSB_GetScrollInfo(HWND window, int bar, SCROLLINFO* info) { return GetScrollInfo(window, bar, info); }

// ---- Focus and keys -------------------------------------------------------------------------

HWND SetFocus(HWND window) {
  Layer& l = L();
  HWND before;
  {
    std::lock_guard guard(l.lock);
    before = l.focus;
    if (window) {
      Window* w = Any(window);
      // A window can take the focus when it and its ancestors are visible and neither it nor a
      // parent up to its top-level window is disabled. A refusal returns 0 and leaves the focus
      // where it was.
      if (!w || w->messageOnly || !Visible(w)) return 0;
      for (Window* at = w; at; at = (at->style & WS_CHILD) && at->parent ? Any(at->parent) : nullptr)
        if (at->style & WS_DISABLED) return 0;
    }
    if (before == window) return before;
    l.focus = window;
  }
  // The focus has moved before either message goes out, so GetFocus already gives the new window
  // while the old one handles WM_KILLFOCUS.
  if (before) SendMessage(before, WM_KILLFOCUS, window, 0);
  if (window) SendMessage(window, WM_SETFOCUS, before, 0);
  return before;
}

HWND GetFocus() {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  return l.focus;
}

std::int16_t GetKeyState(int virtualKey) {
  if (virtualKey < 0 || virtualKey >= 256) return 0;
  const std::uint8_t k = L().keys[static_cast<std::size_t>(virtualKey)].load();
  // The high bit says that the key is down, which makes the value negative; the low bit is the
  // toggle. Caps Lock held and switched on gives 0x8001.
  return static_cast<std::int16_t>(((k & 0x80) ? 0x8000 : 0) | (k & 1));
}

std::int16_t GetAsyncKeyState(int virtualKey) { return GetKeyState(virtualKey); }

bool GetKeyboardState(std::uint8_t* state) {
  if (!state) return false;
  Layer& l = L();
  for (std::size_t i = 0; i < 256; ++i) state[i] = l.keys[i].load();
  return true;
}

bool SetKeyboardState(const std::uint8_t* state) {
  if (!state) return false;
  Layer& l = L();
  // Keeps the two bits the layer uses, down and toggled.
  for (std::size_t i = 0; i < 256; ++i) l.keys[i].store(state[i] & 0x81);
  return true;
}

namespace {

bool Down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

void SetKey(int vk, bool down) {
  auto& k = L().keys[static_cast<std::size_t>(vk)];
  std::uint8_t v = k.load();
  // The toggle flips when the key goes from up to down, so a repeated press of a held key leaves
  // it alone. Caps Lock pressed and released twice runs through 0x81, 0x01, 0x80 and 0x00. Callers
  // check that vk lies within the table.
  if (down && !(v & 0x80)) v ^= 1;
  v = static_cast<std::uint8_t>(down ? (v | 0x80) : (v & ~0x80));
  k.store(v);
}

}  // namespace

namespace {

// The characters a key gives with the keys held now.
WideString CharsFor(int vk) {
  const bool control = Down(VK_CONTROL), alt = Down(VK_MENU);
  // AltGr is the right Alt key or Ctrl and Alt together. It has to be told apart from Ctrl alone,
  // which types control characters and not the layout's.
  const bool altGr = Down(VK_RMENU) || (control && alt);
  // Ctrl+A gives 1 and Ctrl+Z gives 26, whatever the layout prints on these keys.
  if (control && !altGr && vk >= 'A' && vk <= 'Z') return WideString(1, static_cast<char16_t>(vk - 'A' + 1));
  if (vk == VK_BACK || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_TAB)
    return WideString(1, static_cast<char16_t>(vk));
  if (control && !altGr) return {};
  Layer& l = L();
  std::lock_guard guard(l.layoutLock);
  try {
    // The US layout is loaded at the first key when no other was set. If it cannot be loaded, keys
    // give no text, and the next key tries again.
    if (!l.layout) l.layout = std::make_unique<ui::KeyboardLayout>("us");
  } catch (const ui::KeyboardError&) {
    return {};
  }
  // Press also moves a waiting dead key on, so one key press must come here once: a second call
  // would compose or type again.
  WideString text = l.layout->Press(vk, Down(VK_SHIFT), altGr, (GetKeyState(VK_CAPITAL) & 1) != 0).text;
  // Keys that edit (Delete) type no character.
  std::erase_if(text, [](char16_t c) { return c < 0x20 || c == 0x7F; });
  return text;
}

}  // namespace

bool KeyInput(int virtualKey, bool down) {
  if (virtualKey <= 0 || virtualKey >= 256) return false;
  // The state changes before the message is chosen, so the keys asked for below include this one.
  SetKey(virtualKey, down);
  // The sided modifiers move the plain ones too.
  if (virtualKey == 0xA0 || virtualKey == 0xA1) SetKey(VK_SHIFT, down);
  if (virtualKey == 0xA2 || virtualKey == 0xA3) SetKey(VK_CONTROL, down);
  if (virtualKey == 0xA4 || virtualKey == VK_RMENU) SetKey(VK_MENU, down);
  Layer& l = L();
  HWND target;
  {
    std::lock_guard guard(l.lock);
    target = l.capture ? l.capture : l.focus;
  }
  if (!target) return false;
  // Alt without Ctrl makes the system messages. With both held, which is AltGr, the key stays an
  // ordinary one.
  const bool sys = Down(VK_MENU) && !Down(VK_CONTROL);
  const unsigned message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  // Repeat count 1 in the low word, the key code in bits 16 to 23, and for a release bits 30 and
  // 31 as well. Key code 30 gives 0x001E0001 going down and 0xC01E0001 going up.
  const LPARAM lParam = static_cast<LPARAM>(1 | (static_cast<std::uint32_t>(ui::KeyCodeOf(virtualKey)) & 0xFF) << 16 |
                                            (down ? 0u : 0xC0000000u));
  if (!PostMessage(target, message, static_cast<WPARAM>(virtualKey), lParam)) return false;
  if (down) {
    WideString text = CharsFor(virtualKey);
    std::lock_guard guard(l.layoutLock);
    if (l.typed.size() >= kMaxPostedMessages) l.typed.erase(l.typed.begin());
    // Stored even when the text is empty: TranslateMessage then finds the press and does not ask
    // the layout a second time.
    l.typed.push_back({target, virtualKey, std::move(text)});
  }
  return true;
}

bool UnicodeInput(char16_t unit) {
  Layer& l = L();
  HWND target;
  {
    std::lock_guard guard(l.lock);
    target = l.capture ? l.capture : l.focus;
  }
  if (!target) return false;
  // VK_PACKET carries the character past the layout, so neither the key state nor a dead key is
  // touched. A character beyond 16 bits takes two calls, one for each half of its pair.
  if (!PostMessage(target, WM_KEYDOWN, VK_PACKET, 1)) return false;
  {
    std::lock_guard guard(l.layoutLock);
    if (l.typed.size() >= kMaxPostedMessages) l.typed.erase(l.typed.begin());
    l.typed.push_back({target, VK_PACKET, WideString(1, unit)});
  }
  return PostMessage(target, WM_KEYUP, VK_PACKET, static_cast<LPARAM>(1 | 0xC0000000u));
}

void SetKeyboardLayout(const std::string& layout, const std::string& variant) {
  // Built before the lock is taken. If it throws KeyboardError, the present layout stays in use. A
  // dead key waiting in the old layout goes with it.
  auto made = std::make_unique<ui::KeyboardLayout>(layout, variant);
  Layer& l = L();
  std::lock_guard guard(l.layoutLock);
  l.layout = std::move(made);
}

bool TranslateMessage(const MSG* message) {
  if (!message || (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN)) return false;
  const int vk = static_cast<int>(message->wParam);
  WideString text;
  bool found = false;
  {
    Layer& l = L();
    std::lock_guard guard(l.layoutLock);
    // The oldest match by window and key is taken, so repeated presses of one key get their texts
    // in the order they were typed.
    for (auto at = l.typed.begin(); at != l.typed.end(); ++at)
      if (at->window == message->hwnd && at->key == vk) {
        text = std::move(at->text);
        l.typed.erase(at);
        found = true;
        break;
      }
  }
  if (!found && vk != VK_PACKET) text = CharsFor(vk);  // posted by someone else: the keys held now
  if (text.empty()) return false;
  // Posted behind what already waits, each with the lParam of the key message. A dead key gives
  // text for two characters at once when it does not compose, hence the loop.
  for (char16_t c : text) PostMessage(message->hwnd, WM_CHAR, c, message->lParam);
  return true;
}

// ---- Mouse ----------------------------------------------------------------------------------

unsigned GetDoubleClickTime() { return kDoubleClickMs; }

namespace {

// The deepest visible, enabled window under a screen point: a disabled child hands the point to
// its parent; a disabled top-level window takes nothing.
HWND MouseTarget(POINT screen) {
  HWND window = WindowFromPoint(screen);
  Layer& l = L();
  std::lock_guard guard(l.lock);
  // The walk goes up to the top, and each disabled window on the way moves the answer to its
  // parent, so the highest disabled one decides. For an enabled child in a disabled panel of an
  // enabled window, the answer is that window.
  HWND enabled = window;
  for (Window* w = Any(window); w; w = w->parent ? Any(w->parent) : nullptr)
    if (w->style & WS_DISABLED) enabled = w->parent;
  if (enabled) {
    Window* w = Any(enabled);
    if (!w || (w->style & WS_DISABLED)) return 0;
  }
  return enabled;
}

WPARAM MouseKeys() {
  WPARAM keys = 0;
  if (Down(0x01)) keys |= MK_LBUTTON;
  if (Down(0x02)) keys |= MK_RBUTTON;
  if (Down(0x04)) keys |= MK_MBUTTON;
  if (Down(VK_SHIFT)) keys |= MK_SHIFT;
  if (Down(VK_CONTROL)) keys |= MK_CONTROL;
  return keys;
}

}  // namespace

namespace {

// The scroll bar of `window` under a screen point (SB_VERT, SB_HORZ; -1: none) and the point's
// offset along it.
int ScrollBarAt(HWND window, POINT screen, SCROLLBARINFO& info, std::int32_t& offset) {
  for (int bar : {SB_VERT, SB_HORZ}) {
    // `info` is left filled for the bar that is found, and the caller reads its buttons and thumb
    // from it.
    if (!GetScrollBarInfo(window, bar == SB_VERT ? OBJID_VSCROLL : OBJID_HSCROLL, &info)) continue;
    if (info.rgstate[0] & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN)) continue;
    const RECT& r = info.rcScrollBar;
    if (screen.x < r.left || screen.x >= r.right || screen.y < r.top || screen.y >= r.bottom) continue;
    offset = bar == SB_VERT ? screen.y - r.top : screen.x - r.left;
    return bar;
  }
  return -1;
}

void PostScroll(HWND window, int bar, int code, std::int32_t pos = 0) {
  PostMessage(window, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL,
              static_cast<WPARAM>(code) | static_cast<WPARAM>(static_cast<std::uint16_t>(pos)) << 16, 0);
}

// A press, move or release that belongs to a scroll bar: true when it was one.
bool ScrollBarMouse(MouseAction action, POINT screen, HWND target) {
  Layer& l = L();
  if (action == MouseAction::LeftDown) {
    SCROLLBARINFO info;
    std::int32_t offset = 0;
    const int bar = ScrollBarAt(target, screen, info, offset);
    if (bar < 0) return false;
    const std::int32_t length = bar == SB_VERT ? info.rcScrollBar.Height() : info.rcScrollBar.Width();
    int code;
    // The bar is tested from both ends inwards: the buttons, then the track before and after the
    // thumb. What is left is the thumb itself, and it scrolls nothing until it is moved.
    if (offset < info.dxyLineButton) code = SB_LINEUP;
    else if (offset >= length - info.dxyLineButton) code = SB_LINEDOWN;
    else if (offset < info.xyThumbTop) code = SB_PAGEUP;
    else if (offset >= info.xyThumbBottom) code = SB_PAGEDOWN;
    else code = -1;  // the thumb
    const std::int32_t pos = GetScrollPos(target, bar);
    {
      std::lock_guard guard(l.lock);
      // The drag is measured from this offset and position throughout. Adding up small steps
      // instead would let the rounding of each one build up.
      l.barPress = {target, bar, code < 0, offset, pos, pos};
    }
    if (code >= 0) PostScroll(target, bar, code);
    return true;
  }
  HWND window;
  int bar;
  bool thumb;
  std::int32_t start, startPos, trackPos;
  {
    std::lock_guard guard(l.lock);
    window = l.barPress.window;
    bar = l.barPress.bar;
    thumb = l.barPress.thumb;
    start = l.barPress.offset;
    startPos = l.barPress.startPos;
    trackPos = l.barPress.trackPos;
    if (action == MouseAction::LeftUp) l.barPress.window = 0;
  }
  // Nothing was pressed on a bar, or its window has gone since, so the event is an ordinary one
  // for the caller.
  if (!window || !IsWindow(window)) return false;
  if (action == MouseAction::Move) {
    // A press on a button or the track still swallows the moves, so the window does not take them
    // for its own.
    if (!thumb) return true;
    SCROLLBARINFO info;
    if (!GetScrollBarInfo(window, bar == SB_VERT ? OBJID_VSCROLL : OBJID_HSCROLL, &info)) return true;
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    GetScrollInfo(window, bar, &si);
    const std::int32_t length = bar == SB_VERT ? info.rcScrollBar.Height() : info.rcScrollBar.Width();
    const std::int32_t offset = bar == SB_VERT ? screen.y - info.rcScrollBar.top : screen.x - info.rcScrollBar.left;
    // The thumb moves over the track less its own length; the position over the range less a page.
    const std::int64_t travel = std::max<std::int64_t>(
        std::int64_t{length} - 2 * info.dxyLineButton - (info.xyThumbBottom - info.xyThumbTop), 1);
    const std::int64_t span = std::max<std::int64_t>(
        std::int64_t{si.nMax} - si.nMin - std::max<std::int64_t>(std::int64_t{si.nPage} - 1, 0), 0);
    // Example: a bar 132 long with buttons of 16 and a thumb of 25 leaves 132 - 32 - 25 = 75
    // pixels of travel. With 0 to 99 and a page of 25 the span is 75 too, so a drag of 30 pixels
    // from position 10 gives 40. The bar itself is not moved; that is up to the window, which gets
    // the message.
    const std::int64_t pos =
        std::clamp<std::int64_t>(startPos + (std::int64_t{offset} - start) * span / travel, si.nMin, si.nMin + span);
    {
      std::lock_guard guard(l.lock);
      l.barPress.trackPos = static_cast<std::int32_t>(pos);
    }
    PostScroll(window, bar, SB_THUMBTRACK, static_cast<std::int32_t>(pos));
    return true;
  }
  if (action == MouseAction::LeftUp) {
    // A thumb drag ends with the last position tracked, and each press then ends with
    // SB_ENDSCROLL, wherever the pointer is by now.
    if (thumb) PostScroll(window, bar, SB_THUMBPOSITION, trackPos);
    PostScroll(window, bar, SB_ENDSCROLL);
    return true;
  }
  return false;
}

}  // namespace

bool MouseInput(MouseAction action, POINT screen) {
  Layer& l = L();
  HWND target;
  {
    std::lock_guard guard(l.lock);
    l.cursorPos = screen;
    target = l.capture;
  }
  // The button's virtual key and whether it goes down.
  int button = 0;
  bool down = false;
  switch (action) {
    case MouseAction::Move: break;
    case MouseAction::LeftDown: button = 0x01, down = true; break;
    case MouseAction::LeftUp: button = 0x01; break;
    case MouseAction::RightDown: button = 0x02, down = true; break;
    case MouseAction::RightUp: button = 0x02; break;
    case MouseAction::MiddleDown: button = 0x04, down = true; break;
    case MouseAction::MiddleUp: button = 0x04; break;
  }
  // Set before the message is made, so the MK_ flags in wParam include a button going down and
  // leave out one going up.
  if (button) SetKey(button, down);
  if (!target) target = MouseTarget(screen);
  HWND left = 0;
  {
    std::lock_guard guard(l.lock);
    // The window is told once that the pointer has left, and tracking ends with it. To hear of it
    // again it calls TrackMouseEvent anew.
    if (l.tracking && l.tracking != target) {
      left = l.tracking;
      l.tracking = 0;
    }
  }
  if (left) PostMessage(left, WM_MOUSELEAVE, 0, 0);
  // Presses on a window's scroll bars (and what follows until the release, wherever the pointer
  // goes) scroll it.
  {
    bool captured;
    {
      std::lock_guard guard(l.lock);
      captured = l.capture != 0;
    }
    // A new press on a bar counts when no window has the capture, since a captured pointer belongs
    // to that window. Moves and releases are offered in each case, so a drag goes on outside the
    // window.
    if (action == MouseAction::LeftDown ? target && !captured && ScrollBarMouse(action, screen, target)
                                        : ScrollBarMouse(action, screen, target))
      return true;
  }
  if (!target) return false;
  POINT local = screen;
  ScreenToClient(target, local);
  unsigned message = WM_MOUSEMOVE;
  if (action == MouseAction::Move) {
    // Sent and not posted, so the cursor is settled before the move is queued. It goes out for
    // moves, not for buttons.
    SendMessage(target, WM_SETCURSOR, target, HTCLIENT | static_cast<LPARAM>(WM_MOUSEMOVE) << 16);
  } else {
    const unsigned base = button == 0x01 ? WM_LBUTTONDOWN : button == 0x02 ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
    // The message numbers run press, release, double click for each button: WM_LBUTTONDOWN is
    // 0x0201, its release 0x0202 and its double click 0x0203.
    message = down ? base : base + 1;
    if (down) {
      const std::uint64_t now = CurrentClock().NowMs();
      bool dbl = false;
      {
        std::lock_guard guard(l.lock);
        Window* w = Any(target);
        const bool wants = w && w->cls && (w->cls->wc.style & CS_DBLCLKS);
        // A double click needs a class with CS_DBLCLKS and the same button in the same window,
        // close enough in time and place. Storing !dbl makes three quick presses a press, a double
        // click and a press again.
        dbl = wants && l.click.pending && l.click.window == target && l.click.button == button &&
              now - l.click.time <= kDoubleClickMs && std::abs(screen.x - l.click.at.x) <= kDoubleClickDistance &&
              std::abs(screen.y - l.click.at.y) <= kDoubleClickDistance;
        l.click = {target, now, screen, !dbl, button};
      }
      if (dbl) message = base + 2;
    }
  }
  return PostMessage(target, message, MouseKeys(), PointParam(local));
}

bool MouseWheelInput(std::int16_t delta) {
  const HWND focus = GetFocus();
  if (!focus) return false;
  POINT at;
  GetCursorPos(&at);
  // The turn sits in the high 16 bits as a signed value: -120 becomes 0xFF88. The message goes to
  // the window with the focus, not the one under the pointer, and its point stays in screen
  // coordinates.
  const WPARAM wParam = MouseKeys() | static_cast<WPARAM>(static_cast<std::uint16_t>(delta)) << 16;
  return PostMessage(focus, WM_MOUSEWHEEL, wParam, PointParam(at));
}

bool TrackMouseEvent(TRACKMOUSEEVENT* event) {
  if (!event || event->cbSize != sizeof(TRACKMOUSEEVENT) || !IsWindow(event->hwndTrack)) return false;
  Layer& l = L();
  std::lock_guard guard(l.lock);
  // There is one tracked window for the whole process, so a new request replaces the last. A
  // cancel counts only from the window that is being tracked.
  if (event->dwFlags & TME_CANCEL) {
    if ((event->dwFlags & TME_LEAVE) && l.tracking == event->hwndTrack) l.tracking = 0;
  } else if (event->dwFlags & TME_LEAVE) {
    l.tracking = event->hwndTrack;
  }
  return true;
}

HWND MouseTrackingWindow() {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  return l.tracking;
}

void SetInputSource(InputSource source) {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  // Replaces the source from the next event on; an empty one makes NextInput report that input has
  // ended.
  l.source = std::move(source);
}

}  // namespace pw
