// Inside the platform: the window layer's shared state and the machinery its units share
// (windows.cpp, message_queue.cpp, painting.cpp, input.cpp, scroll_bars.cpp, caret.cpp,
// input_method.cpp, cursors.cpp, screen.cpp, default_procedure.cpp). Not for callers of the
// platform.
//
// One process-wide layer (L()) holds the handle slots, the top-level z-order, the classes, the
// capture, focus, key state, cursors, the screen and the input source under its lock; each
// thread has its queue (MyQueue), made at its first use and taken with its windows when the
// thread ends. A window's own thread reads its slot without the lock (Mine: only that thread
// destroys it); other threads take the lock (Any) or let Find take it. Messages reach a
// procedure through Deliver, which calls DefWindowProc (window_types.h) for a window without
// one.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "graphics/bitmap.h"
#include "platform/ui/gdi_internal.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/region.h"
#include "platform/ui/window_types.h"

// Hidden from the shared library's symbol table: the layer's units call one another directly.
#pragma GCC visibility push(hidden)
namespace pw::window_layer {

// ---- Queues --------------------------------------------------------------------------------

// A ring of posted messages that grows to the limit; no allocation per message once grown.
class Ring {
 public:
  bool Push(const MSG& m) {
    if (count_ >= kMaxPostedMessages) return false;
    if (count_ == items_.size()) Grow();
    items_[(head_ + count_) & (items_.size() - 1)] = m;
    ++count_;
    return true;
  }
  bool Empty() const { return count_ == 0; }
  const MSG& Front() const { return items_[head_]; }
  void Pop() {
    head_ = (head_ + 1) & (items_.size() - 1);
    --count_;
  }
  template <class Pred>
  void RemoveIf(Pred pred) {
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
  void Grow() {
    std::vector<MSG> bigger(std::max<std::size_t>(64, items_.size() * 2));
    for (std::size_t i = 0; i < count_; ++i) bigger[i] = items_[(head_ + i) & (items_.size() - 1)];
    items_ = std::move(bigger);
    head_ = 0;
  }
  std::vector<MSG> items_;
  std::size_t head_ = 0, count_ = 0;
};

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
  LRESULT result = 0;
  bool done = false;
};

struct Queue {
  std::thread::id thread;
  std::vector<std::shared_ptr<Sent>> sent;  // under the layer's lock
  std::atomic<bool> sentWaiting{false};
  Ring local;  // the owner's; posts from the owner land here without a lock
  Ring inbox;  // posts from other threads (under the layer's lock)
  std::atomic<bool> inboxFull{false};
  std::vector<HWND> windows;  // its windows, in creation order
  std::vector<HWND> dirty;    // windows that may have something to paint
  bool dirtySorted = true;
  std::vector<Timer> timers;
};

// ---- Windows -------------------------------------------------------------------------------

struct Class {
  WideString name;
  WNDCLASSW wc;
};

struct Bar {
  std::int32_t min = 0, max = 100;
  unsigned page = 0;
  std::int32_t pos = 0, track = 0;
  std::intptr_t flatStyle = 0;  // FSB_REGULAR_MODE (scroll_bars.h)
};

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
  RECT insets;                 // the non-client border on each side
  WideString text;
  ui::Region update;  // client coordinates
  bool erase = false, frame = false, dirty = false, painting = false;
  std::shared_ptr<graphics::Bitmap> backing;  // top-level and popup windows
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
struct Slot {
  std::atomic<Window*> window{nullptr};
  std::atomic<Queue*> queue{nullptr};
};

struct Layer {
  std::mutex lock;
  std::array<std::atomic<Slot*>, kChunks> chunks{};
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
  std::vector<Typed> typed;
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
    int bar = 1;  // SB_VERT (scroll_bars.h)
    bool thumb = false;
    std::int32_t offset = 0, startPos = 0, trackPos = 0;
  } barPress;
};

// The process's layer (made at its first use, never destroyed: windows may outlive statics).
Layer& L();
// The calling thread's queue, nil before its first use.
extern constinit thread_local Queue* t_queue;

inline Slot* SlotOf(HWND h) {
  if (h < kBase) return nullptr;
  const std::size_t index = h - kBase;
  if (index >= kChunk * kChunks) return nullptr;
  Slot* chunk = L().chunks[index / kChunk].load(std::memory_order_acquire);
  return chunk ? chunk + index % kChunk : nullptr;
}

// The window when it is the calling thread's (no lock needed); nil otherwise.
inline Window* Mine(HWND h) {
  Slot* s = SlotOf(h);
  if (!s || !t_queue || s->queue.load(std::memory_order_acquire) != t_queue) return nullptr;
  return s->window.load(std::memory_order_relaxed);
}

// The window whatever its thread; the caller holds the lock.
inline Window* Any(HWND h) {
  Slot* s = SlotOf(h);
  return s ? s->window.load(std::memory_order_acquire) : nullptr;
}

// The window for the layer's own use on the calling thread: its own, or (under the lock) any.
Window* Find(HWND h);
// The calling thread's queue, made at its first use.
Queue* MyQueue();
// A handle for a new window of queue q (the caller holds the lock); 0 when they are used up.
HWND NewHandle(Layer& l, Window* w, Queue* q);

// A point as a message's lParam (x in the low word, y in the high word).
LPARAM PointParam(POINT p);
// A class name as the class table's key.
WideString Upper(WideStringView s);

// ---- Geometry (the caller holds the lock or owns the windows) ----
// Visible with all its ancestors.
bool Visible(const Window* w);
// The top-level ancestor.
Window* Root(Window* w);
// The window's corner in its top-level window's bitmap, and the top-level window.
POINT CornerInRoot(const Window* w, Window** root);
POINT ClientOnScreen(const Window* w);
// The client rectangle (0, 0, width, height).
RECT ClientOf(const Window* w);
RECT Offset(RECT r, std::int32_t dx, std::int32_t dy);
// The part of a window (its whole rectangle or its client area) that shows, in its top-level
// window's bitmap coordinates.
ui::Region VisiblePart(const Window* w, bool client);
// The topmost visible window under a screen point, descending into children; 0 for none (takes
// the lock).
HWND WindowAt(POINT point);
// The window's client corner on the screen; false for no window of the layer or a message
// window (takes the lock).
bool ClientCornerOnScreen(HWND window, POINT& corner);
// A screen point in the window's client coordinates; false for no window of the layer or a
// message window (takes the lock).
bool ScreenToClientOf(HWND window, POINT& point);

// ---- Messages and the paint state ----
// Calls the window's procedure (after the message tap).
LRESULT Deliver(HWND h, unsigned message, WPARAM wParam, LPARAM lParam);
// Puts the window on its queue's list of windows that may have something to paint.
void MarkDirty(Window* w);
// Adds a rectangle (client coordinates; nil: all) to the update regions of a window and, with
// `children`, its visible descendants.
void Invalidate(Window* w, const RECT* rect, bool erase, bool children);
// Marks the frames of a window's visible descendants to be drawn again.
void InvalidateFrames(Window* w);
// WM_WINDOWPOSCHANGED, and WM_MOVE / WM_SIZE when moved / sized.
void SendSizeAndMove(Window* w, bool moved, bool sized);
// The non-client insets as the window's WM_NCCALCSIZE answers them.
void ComputeInsets(Window* w);
// A top-level window's bitmap, its size; new pixels in the window colour, old ones kept. False
// when it cannot be made.
bool SizeBacking(Window* w);

// ---- Input state ----
// A key (or mouse button) goes down or up in the key state (a press toggles bit 0).
void SetKey(int vk, bool down);
// Whether the key state has the key down (what GetAsyncKeyDown answers).
bool LayerKeyDown(int virtualKey);

// ---- The caret and the input contexts ----
// One caret per thread (caret.h; painting.cpp draws it into captures).
struct Caret {
  HWND window = 0;
  RECT rect;
  std::int32_t hidden = 1;
};
extern constinit thread_local Caret tCaret;
// A window's input context (input_method.h).
struct InputContext {
  WideString result, font;
  COMPOSITIONFORM form;
};
extern std::mutex gImeLock;
extern std::map<HWND, InputContext> gInputContexts;  // under gImeLock
// The caret and the input context of a window that goes.
void ForgetWindowInput(HWND window);

}  // namespace pw::window_layer
#pragma GCC visibility pop
