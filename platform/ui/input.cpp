/*
 * Turns keys, pointer moves, buttons and the wheel into messages posted to one chosen window.
 * KeyInput stores the key state, posts the key message and queues the text that press types;
 * TranslateMessage later takes that text off the queue and posts it as WM_CHAR. MouseInput stores
 * the pointer and button state, ends leave tracking, offers the event to the scroll bars and only
 * then posts a mouse message. l.lock guards the capture, focus, tracking, click and scroll bar
 * press, while l.layoutLock guards the layout and the typed queue. Messages are posted with
 * neither lock held.
 */
#include "platform/ui/input.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/kernel/clock.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/window_state.h"
#include "platform/ui/window_system.h"
#include "platform/ui/windows.h"

namespace pw {

using namespace window_layer;  // the layer's shared state (window_state.h)

// ---- Keys ---------------------------------------------------------------------------------

std::int16_t GetKeyState(int virtualKey) {
  if (virtualKey < 0 || virtualKey >= 256) return 0;
  const std::uint8_t k = L().keys[static_cast<std::size_t>(virtualKey)].load();
  // Widens the stored byte: bit 7 moves to bit 15 and bit 0 stays, so 0x81 answers 0x8001, which
  // is negative as a 16-bit value.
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
  // Only the down and toggle bits are kept, so 0xFF is stored as 0x81. Each key is stored on its
  // own; a reader on another thread can see a mix of old and new keys.
  for (std::size_t i = 0; i < 256; ++i) l.keys[i].store(state[i] & 0x81);
  return true;
}

namespace {

bool Down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

}  // namespace

namespace {

// The characters a key gives with the keys held now.
WideString CharsFor(int vk) {
  const bool control = Down(VK_CONTROL), alt = Down(VK_MENU);
  // Control with Alt counts as AltGr, so it reaches the layout's third level instead of giving a
  // control character.
  const bool altGr = Down(VK_RMENU) || (control && alt);
  // Control+C gives 'C' - 'A' + 1 = 3.
  if (control && !altGr && vk >= 'A' && vk <= 'Z') return WideString(1, static_cast<char16_t>(vk - 'A' + 1));
  // These keys skip the layout because the filter below would drop their codes, all under 0x20.
  // Standing before the Control test, they still type with Control held.
  if (vk == VK_BACK || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_TAB)
    return WideString(1, static_cast<char16_t>(vk));
  if (control && !altGr) return {};
  Layer& l = L();
  std::lock_guard guard(l.layoutLock);
  try {
    // The layout is made on first use. When that fails the pointer stays empty, so the next key
    // tries again.
    if (!l.layout) l.layout = std::make_unique<ui::KeyboardLayout>("us");
  } catch (const ui::KeyboardError&) {
    return {};
  }
  // Press also advances a waiting dead key, so one key press must come through here just once. For
  // Caps Lock the toggle bit counts, not whether it is held.
  WideString text = l.layout->Press(vk, Down(VK_SHIFT), altGr, (GetKeyState(VK_CAPITAL) & 1) != 0).text;
  // Keys that edit (Delete) type no character.
  std::erase_if(text, [](char16_t c) { return c < 0x20 || c == 0x7F; });
  return text;
}

}  // namespace

bool KeyInput(int virtualKey, bool down) {
  if (virtualKey <= 0 || virtualKey >= 256) return false;
  // The state changes before anything reads it: the Alt test and CharsFor below both need this key
  // included. It stays changed even when no window takes the key.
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
  // Tested after the update, so pressing Alt itself gives WM_SYSKEYDOWN, but releasing it, with
  // Alt no longer down, gives WM_KEYUP.
  const bool sys = Down(VK_MENU) && !Down(VK_CONTROL);
  const unsigned message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  // Repeat count 1 in the low word, the key code in bits 16 to 23, and bits 30 and 31 set on
  // release. For 'A' (code 30) that is 0x001E0001 down and 0xC01E0001 up.
  const LPARAM lParam = static_cast<LPARAM>(1 | (static_cast<std::uint32_t>(ui::KeyCodeOf(virtualKey)) & 0xFF) << 16 |
                                            (down ? 0u : 0xC0000000u));
  if (!PostMessage(target, message, static_cast<WPARAM>(virtualKey), lParam)) return false;
  if (down) {
    // The text is worked out now because the modifiers may have changed by the time the message is
    // translated. An empty text is queued too, so that TranslateMessage finds it and does not feed
    // a dead key to the layout twice. CharsFor takes layoutLock itself and so runs before the
    // guard.
    WideString text = CharsFor(virtualKey);
    std::lock_guard guard(l.layoutLock);
    // Programs that never translate would let the queue grow, so the oldest entry makes room.
    if (l.typed.size() >= kMaxPostedMessages) l.typed.erase(l.typed.begin());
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
  if (!PostMessage(target, WM_KEYDOWN, VK_PACKET, 1)) return false;
  {
    std::lock_guard guard(l.layoutLock);
    if (l.typed.size() >= kMaxPostedMessages) l.typed.erase(l.typed.begin());
    // Queued under VK_PACKET, the unit reaches TranslateMessage without passing through the
    // layout.
    l.typed.push_back({target, VK_PACKET, WideString(1, unit)});
  }
  return PostMessage(target, WM_KEYUP, VK_PACKET, static_cast<LPARAM>(1 | 0xC0000000u));
}

void SetKeyboardLayout(const std::string& layout, const std::string& variant) {
  // Built before the lock and the swap, so a layout that raises leaves the current one in use. A
  // dead key waiting in the old layout is lost with it; text already queued stays.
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
    // The first match is the oldest, so repeated presses of one key in a window get their texts in
    // the order they were made.
    for (auto at = l.typed.begin(); at != l.typed.end(); ++at)
      if (at->window == message->hwnd && at->key == vk) {
        text = std::move(at->text);
        l.typed.erase(at);
        found = true;
        break;
      }
  }
  if (!found && vk != VK_PACKET) text = CharsFor(vk);  // posted by someone else: the keys held now
  // A dead key ends here: its entry was found and removed, but it has no text yet.
  if (text.empty()) return false;
  // One message per UTF-16 unit; a character above 0xFFFF arrives as two.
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
  HWND enabled = window;
  // Walks up to the root, and each disabled window moves the answer to its parent. With C inside a
  // disabled B inside A, the answer is A; a disabled root leaves 0.
  for (Window* w = Any(window); w; w = w->parent ? Any(w->parent) : nullptr)
    if (w->style & WS_DISABLED) enabled = w->parent;
  if (enabled) {
    Window* w = Any(enabled);
    // The window may have gone between WindowFromPoint and taking the lock.
    if (!w || (w->style & WS_DISABLED)) return 0;
  }
  return enabled;
}

WPARAM MouseKeys() {
  WPARAM keys = 0;
  // MouseInput updates the button's state first, so a left press carries MK_LBUTTON and its
  // release does not.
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
    if (!GetScrollBarInfo(window, bar == SB_VERT ? OBJID_VSCROLL : OBJID_HSCROLL, &info)) continue;
    // Element 0 is the state of the bar as a whole. On success `info` still describes the bar
    // returned, which the caller relies on.
    if (info.rgstate[0] & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN)) continue;
    const RECT& r = info.rcScrollBar;
    if (screen.x < r.left || screen.x >= r.right || screen.y < r.top || screen.y >= r.bottom) continue;
    offset = bar == SB_VERT ? screen.y - r.top : screen.x - r.left;
    return bar;
  }
  return -1;
}

void PostScroll(HWND window, int bar, int code, std::int32_t pos = 0) {
  // The position has only 16 bits here: 70000 arrives as 4464.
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
    // The tests run from the ends inward. With length 100, buttons of 16 and the thumb from 30 to
    // 50, offset 10 is a line up, 90 a line down, 20 a page up, 60 a page down and 40 the thumb.
    if (offset < info.dxyLineButton) code = SB_LINEUP;
    else if (offset >= length - info.dxyLineButton) code = SB_LINEDOWN;
    else if (offset < info.xyThumbTop) code = SB_PAGEUP;
    else if (offset >= info.xyThumbBottom) code = SB_PAGEDOWN;
    else code = -1;  // the thumb
    const std::int32_t pos = GetScrollPos(target, bar);
    {
      std::lock_guard guard(l.lock);
      // Remembered for every part of the bar, not just the thumb, so that the moves and the
      // release that follow are taken too. The last field starts at the current position, which a
      // release without a move then reports.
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
  // No press is under way, or its window was destroyed meanwhile; the event goes on as an ordinary
  // one.
  if (!window || !IsWindow(window)) return false;
  if (action == MouseAction::Move) {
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
    // Scales the pointer's way since the press. Length 100, buttons 16 and a thumb of 20 give
    // travel 48; range 0 to 100 with page 11 gives span 90. Moving 24 pixels from position 10
    // gives 10 + 24 * 90 / 48 = 55. The floor of 1 on travel prevents a division by zero.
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
    // The final position goes out before SB_ENDSCROLL, and is the last one tracked, not one
    // computed from the release point.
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
  if (button) SetKey(button, down);
  if (!target) target = MouseTarget(screen);
  HWND left = 0;
  {
    std::lock_guard guard(l.lock);
    // Also true when there is no target at all. Clearing the request makes it good for one leave;
    // the window must ask again.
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
    // A new press needs a target and no capture. Other actions go in regardless, since a press
    // under way belongs to the window it began on.
    if (action == MouseAction::LeftDown ? target && !captured && ScrollBarMouse(action, screen, target)
                                        : ScrollBarMouse(action, screen, target))
      return true;
  }
  if (!target) return false;
  POINT local = screen;
  ScreenToClient(target, local);
  unsigned message = WM_MOUSEMOVE;
  if (action == MouseAction::Move) {
    // Sent, not posted, so the window handles the cursor before the move is queued. The low word
    // is the hit code, the high word the mouse message.
    SendMessage(target, WM_SETCURSOR, target, HTCLIENT | static_cast<LPARAM>(WM_MOUSEMOVE) << 16);
  } else {
    const unsigned base = button == 0x01 ? WM_LBUTTONDOWN : button == 0x02 ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
    // Each button's down, up and double-click messages have consecutive numbers, hence + 1 here
    // and + 2 below.
    message = down ? base : base + 1;
    if (down) {
      const std::uint64_t now = CurrentClock().NowMs();
      bool dbl = false;
      {
        std::lock_guard guard(l.lock);
        Window* w = Any(target);
        const bool wants = w && w->cls && (w->cls->wc.style & CS_DBLCLKS);
        dbl = wants && l.click.pending && l.click.window == target && l.click.button == button &&
              now - l.click.time <= kDoubleClickMs && std::abs(screen.x - l.click.at.x) <= kDoubleClickDistance &&
              std::abs(screen.y - l.click.at.y) <= kDoubleClickDistance;
        // A double click leaves nothing pending, so three quick presses give down, double click,
        // down. Both limits are inclusive.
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
  // Going through 16 bits keeps a negative delta inside the high word: -120 becomes 0xFF88.
  const WPARAM wParam = MouseKeys() | static_cast<WPARAM>(static_cast<std::uint16_t>(delta)) << 16;
  return PostMessage(focus, WM_MOUSEWHEEL, wParam, PointParam(at));
}

bool TrackMouseEvent(TRACKMOUSEEVENT* event) {
  if (!event || event->cbSize != sizeof(TRACKMOUSEEVENT) || !IsWindow(event->hwndTrack)) return false;
  Layer& l = L();
  std::lock_guard guard(l.lock);
  if (event->dwFlags & TME_CANCEL) {
    // Only the tracked window can cancel; a request from another leaves the tracking alone.
    if ((event->dwFlags & TME_LEAVE) && l.tracking == event->hwndTrack) l.tracking = 0;
  } else if (event->dwFlags & TME_LEAVE) {
    // There is one slot, so a new request replaces another window's.
    l.tracking = event->hwndTrack;
  }
  return true;
}

HWND MouseTrackingWindow() {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  return l.tracking;
}

bool GetCursorPos(POINT* point) {
  if (!point) return false;
  Layer& l = L();
  std::lock_guard guard(l.lock);
  *point = l.cursorPos;
  return true;
}

}  // namespace pw
