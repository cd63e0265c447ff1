/*
 * Brings messages to a thread's windows from posts, sends, paint, timers and the input source. A
 * retrieval first runs what other threads have sent, then looks at posted messages, dirty windows
 * and due timers, and turns to input only when those yield nothing. The local queue, dirty list
 * and timers are used by their own thread without the lock, while the inbox, sent list, capture
 * and source are shared under the layer's lock. Window procedures are called with that lock
 * released, because they may call back into these functions.
 */
#include "platform/ui/message_queue.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/library.h"
#include "platform/ui/painting.h"
#include "platform/ui/window_state.h"

namespace pw {

using namespace window_layer;  // the layer's shared state (window_state.h)

namespace {

// The next window of the queue with something to paint; 0 when none.
HWND NextToPaint(Queue* q) {
  if (q->dirty.empty()) return 0;
  if (!q->dirtySorted) {
    // Descending order puts the lowest handle at the back, where removal is cheap: 3, 7, 5 becomes
    // 7, 5, 3 and window 3 paints first.
    std::sort(q->dirty.begin(), q->dirty.end(), std::greater<>());
    q->dirtySorted = true;
  }
  while (!q->dirty.empty()) {
    const HWND h = q->dirty.back();
    Window* w = Mine(h);
    // The handle stays in the list when returned; it leaves on a later call, once the window has
    // nothing to paint, is hidden or is gone.
    if (w && (!w->update.Empty() || w->frame) && Visible(w)) return h;
    q->dirty.pop_back();
    if (w) w->dirty = false;
  }
  return 0;
}

bool DueTimer(Queue* q, MSG* out, bool remove) {
  if (q->timers.empty()) return false;
  const std::uint64_t now = CurrentClock().NowMs();
  Timer* best = nullptr;
  // The timer overdue the longest wins; on equal times the earlier entry does, as the comparison
  // is strict.
  for (Timer& t : q->timers)
    if (t.due <= now && (!best || t.due < best->due)) best = &t;
  if (!best) return false;
  if (out) *out = {best->window, WM_TIMER, best->id, 0, L().cursorPos};
  // Counts from now, not from the missed time, so a late timer fires once instead of in a burst:
  // 10 ms due at 100 but seen at 135 is next due at 145. The minimum of 1 keeps a zero period from
  // being due again at once.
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
    // Taking the whole list lets the procedures run without the lock. A message sent during them
    // lands in the emptied list and sets the flag again.
    taken.swap(q->sent);
    q->sentWaiting.store(false, std::memory_order_release);
  }
  for (auto& item : taken) {
    const LRESULT r = Deliver(item->window, item->message, item->wParam, item->lParam);
    // Result and flag change under the lock the waiting sender holds when it reads them, so it
    // cannot see done without the result.
    std::lock_guard guard(l.lock);
    item->result = r;
    item->done = true;
  }
  l.sentDone.notify_all();
}

// Even a call that does not remove runs sent messages and moves the inbox. Posts from other
// threads join behind what is already in the local queue.
bool NextQueued(Queue* q, MSG* out, bool remove) {
  RunSent(q);
  if (q->inboxFull.load(std::memory_order_acquire)) {
    Layer& l = L();
    std::lock_guard guard(l.lock);
    while (!q->inbox.Empty()) {
      q->local.Push(q->inbox.Front());
      q->inbox.Pop();
    }
    // Cleared while the lock is still held, so a post cannot slip in between the emptying and the
    // clearing and go unnoticed.
    q->inboxFull.store(false, std::memory_order_release);
  }
  if (!q->local.Empty()) {
    if (out) *out = q->local.Front();
    if (remove) q->local.Pop();
    return true;
  }
  // Paint is not taken off here even with remove set: the same window comes back until its update
  // region and frame flag are cleared.
  if (HWND h = NextToPaint(q)) {
    if (out) *out = {h, WM_PAINT, 0, 0, L().cursorPos};
    return true;
  }
  return DueTimer(q, out, remove);
}

HWND InputTarget(const InputEvent& event, POINT at) {
  Layer& l = L();
  {
    std::lock_guard guard(l.lock);
    // The capture comes before the test for keys, so it receives keys as well as the pointer;
    // without it a key has no target and is dropped.
    if (l.capture) return l.capture;
  }
  if (event.kind == InputEvent::Kind::Key) return 0;
  return WindowAt(at);
}

// Turns the next input event into a message (true). False with `drained` when the source has
// no more; false without it when the event made no message (the capture moved, nothing under
// the pointer): the caller looks at its queue again first, where the event may have posted.
bool NextInput(MSG* out, bool& drained) {
  Layer& l = L();
  {
    InputSource source;
    {
      std::lock_guard guard(l.lock);
      // Copied so that the source runs outside the lock and may itself post messages or install
      // another source.
      source = l.source;
    }
    InputEvent event;
    if (!source || !source(event)) {
      drained = true;
      return false;
    }
    POINT at;
    {
      std::lock_guard guard(l.lock);
      // Keys and capture changes leave the pointer where it was, and their messages use the last
      // known position.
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
    // The parameter holds client coordinates while the message's own point stays in screen ones:
    // with the client origin at (100, 50), a click at (130, 70) gives (30, 20). A message-only
    // window gets the screen point in both.
    if (Window* w = Find(target); w && !w->messageOnly) {
      ScreenToClientOf(target, local);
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
    if (out) *out = {target, msg, wParam, lParam, at};
    return true;
  }
}

}  // namespace

// ---- Messages -------------------------------------------------------------------------------

bool PostMessage(HWND window, unsigned message, WPARAM wParam, LPARAM lParam) {
  Layer& l = L();
  // The thread's own window needs no lock; a window of another thread goes through that queue's
  // inbox below.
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
    // The quit message is picked up on the next turn. Timers not yet due are not waited for once
    // the source runs dry.
    if (drained) PostQuitMessage(0);
  }
}

bool PeekMessage(MSG* message, HWND, unsigned, unsigned, unsigned remove) {
  Queue* q = MyQueue();
  if (NextQueued(q, message, (remove & PM_REMOVE) != 0)) return true;
  // An event pulled from the source could not be put back, so a look without removal stops at the
  // queue.
  if (!(remove & PM_REMOVE)) return false;
  for (;;) {
    bool drained = false;
    if (NextInput(message, drained)) return true;
    if (drained) return false;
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
  if (Mine(window)) return Deliver(window, message, wParam, lParam);
  Layer& l = L();
  // Shared ownership keeps the record alive for the receiver after a sender has given up.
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
    // Called before the lock is taken, since it takes the lock itself and runs procedures.
    RunSent(self);
    std::unique_lock guard(l.lock);
    if (item->done) return item->result;
    const std::uint64_t now = clock.NowMs();
    if (now >= deadline) {
      // Given up: the receiver that still holds it answers into the shared record.
      if (Slot* s = SlotOf(window); s && s->queue.load()) std::erase(s->queue.load()->sent, item);
      // Tells a timeout apart from a procedure that answered 0.
      SetLastError(ERROR_TIMEOUT);
      return 0;
    }
    // The wait can end because another sender's message was answered, hence the loop. The
    // difference cannot wrap, as a passed deadline has already returned.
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

void SetMessageTap(MessageTap tap) {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  // Read before the move below, which may leave the parameter empty.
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
  const std::uint64_t due = CurrentClock().NowMs() + std::max(1u, elapseMs);
  // Setting an existing timer restarts it with the new period instead of adding a second one.
  for (Timer& t : w->queue->timers)
    if (t.window == window && t.id == id) {
      t.elapse = elapseMs;
      t.due = due;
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

// ---- Capture and the input source ----------------------------------------------------------

HWND SetCapture(HWND window) {
  Layer& l = L();
  HWND previous;
  {
    std::lock_guard guard(l.lock);
    previous = l.capture;
    l.capture = window;
  }
  // Sent after the lock is released, because sending to another thread's window takes it again.
  // The parameter names the new holder, 0 on release; capturing the same window again sends
  // nothing.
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

// An empty source counts as drained, so GetMessage then ends its loop with WM_QUIT.
void SetInputSource(InputSource source) {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  l.source = std::move(source);
}

}  // namespace pw
