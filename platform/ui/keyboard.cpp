#include "platform/ui/keyboard.h"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <map>
#include <mutex>

#include "platform/rtl/strings.h"

namespace pw::ui {

namespace {

// Virtual keys -> evdev key codes (the positions of a US keyboard).
constexpr std::array<std::pair<int, int>, 70> kPositions = {{
    {'A', 30},   {'B', 48},   {'C', 46},   {'D', 32},   {'E', 18},   {'F', 33},   {'G', 34},  {'H', 35},
    {'I', 23},   {'J', 36},   {'K', 37},   {'L', 38},   {'M', 50},   {'N', 49},   {'O', 24},  {'P', 25},
    {'Q', 16},   {'R', 19},   {'S', 31},   {'T', 20},   {'U', 22},   {'V', 47},   {'W', 17},  {'X', 45},
    {'Y', 21},   {'Z', 44},   {'1', 2},    {'2', 3},    {'3', 4},    {'4', 5},    {'5', 6},   {'6', 7},
    {'7', 8},    {'8', 9},    {'9', 10},   {'0', 11},   {0x20, 57},  // space
    {0x0D, 28},                                                      // enter
    {0x09, 15},                                                      // tab
    {0x08, 14},                                                      // backspace
    {0x1B, 1},                                                       // escape
    {0xBA, 39},  {0xBB, 13},  {0xBC, 51},  {0xBD, 12},  {0xBE, 52},  {0xBF, 53},  {0xC0, 41}, {0xDB, 26},
    {0xDC, 43},  {0xDD, 27},  {0xDE, 40},  {0xE2, 86},  {0x10, 42},  // shift
    {0xA0, 42},  {0xA1, 54},  {0x11, 29},                            // control
    {0xA2, 29},  {0xA3, 97},  {0x12, 56},                            // alt
    {0xA4, 56},  {0xA5, 100},                                        // right alt: AltGr
    {0x14, 58},                                                      // caps lock
    {0x2E, 111},                                                     // delete
    {0x24, 102}, {0x23, 107}, {0x25, 105}, {0x27, 106}, {0x26, 103}, {0x28, 108},
}};

constexpr int kEvdevOffset = 8;

}  // namespace

int KeyCodeOf(int virtualKey) {
  for (const auto& [vk, code] : kPositions)
    if (vk == virtualKey) return code;
  return 0;
}

// A layout's compiled key map and the compose table, read from the system's files once per
// process (compiling them takes tens of milliseconds, and every editor window and replay makes a
// layout) and never changed after. The library counts its objects' references without atomics, so
// every call that counts one (a key map's state, a compose table's state) runs under XkbLock(),
// which also guards the cache.
struct CompiledKeyboardLayout {
  xkb_context* context = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_compose_table* compose = nullptr;
  CompiledKeyboardLayout() = default;
  CompiledKeyboardLayout(const CompiledKeyboardLayout&) = delete;
  CompiledKeyboardLayout& operator=(const CompiledKeyboardLayout&) = delete;
  ~CompiledKeyboardLayout() {
    if (compose) xkb_compose_table_unref(compose);
    if (keymap) xkb_keymap_unref(keymap);
    if (context) xkb_context_unref(context);
  }
};

namespace {

std::mutex& XkbLock() {
  static std::mutex lock;
  return lock;
}

// The compiled layouts by name, kept for the process's life. With XkbLock() held.
std::shared_ptr<const CompiledKeyboardLayout> CompiledLayout(const std::string& layout, const std::string& variant,
                                                             const std::string& name) {
  static auto* cache = new std::map<std::string, std::shared_ptr<const CompiledKeyboardLayout>>;
  if (auto found = cache->find(name); found != cache->end()) return found->second;
  auto made = std::make_shared<CompiledKeyboardLayout>();
  // The system's key maps only: no environment names, no user's include paths.
  made->context = xkb_context_new(
      static_cast<xkb_context_flags>(XKB_CONTEXT_NO_ENVIRONMENT_NAMES | XKB_CONTEXT_NO_DEFAULT_INCLUDES));
  if (made->context) xkb_context_set_log_level(made->context, XKB_LOG_LEVEL_CRITICAL);
  if (!made->context || !xkb_context_include_path_append(made->context, "/usr/share/X11/xkb"))
    throw KeyboardError("no key maps: /usr/share/X11/xkb cannot be read");
  xkb_rule_names names{"evdev", "pc105", layout.c_str(), variant.c_str(), nullptr};
  made->keymap = xkb_keymap_new_from_names(made->context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!made->keymap) throw KeyboardError("no key map for the layout \"" + name + "\"");
  made->compose = xkb_compose_table_new_from_locale(made->context, "en_US.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
  cache->emplace(name, made);
  return made;
}

}  // namespace

struct KeyboardLayout::Impl {
  std::shared_ptr<const CompiledKeyboardLayout> compiled;
  xkb_compose_state* composing = nullptr;  // this layout's own: a dead key waiting
  ~Impl() {
    std::lock_guard guard(XkbLock());
    if (composing) xkb_compose_state_unref(composing);
    compiled.reset();
  }
};

KeyboardLayout::KeyboardLayout(const std::string& layout, const std::string& variant)
    : name_(variant.empty() ? layout : layout + "(" + variant + ")"), impl_(std::make_unique<Impl>()) {
  std::lock_guard guard(XkbLock());
  impl_->compiled = CompiledLayout(layout, variant, name_);
  if (impl_->compiled->compose)
    impl_->composing = xkb_compose_state_new(impl_->compiled->compose, XKB_COMPOSE_STATE_NO_FLAGS);
}

KeyboardLayout::~KeyboardLayout() = default;

void KeyboardLayout::Reset() {
  std::lock_guard guard(XkbLock());
  if (impl_->composing) xkb_compose_state_reset(impl_->composing);
}

KeyboardLayout::Result KeyboardLayout::Press(int virtualKey, bool shift, bool altGr, bool capsLock) {
  Result out;
  const int code = KeyCodeOf(virtualKey);
  if (!code) return out;
  std::lock_guard guard(XkbLock());
  xkb_state* state = xkb_state_new(impl_->compiled->keymap);
  if (!state) return out;
  if (shift) xkb_state_update_key(state, 42 + kEvdevOffset, XKB_KEY_DOWN);
  if (altGr) xkb_state_update_key(state, 100 + kEvdevOffset, XKB_KEY_DOWN);
  if (capsLock) {
    xkb_state_update_key(state, 58 + kEvdevOffset, XKB_KEY_DOWN);
    xkb_state_update_key(state, 58 + kEvdevOffset, XKB_KEY_UP);
  }
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, static_cast<xkb_keycode_t>(code + kEvdevOffset));
  char32_t plain = xkb_state_key_get_utf32(state, static_cast<xkb_keycode_t>(code + kEvdevOffset));
  xkb_state_unref(state);
  // Modifier keys themselves type nothing and leave a dead key waiting.
  if (sym == XKB_KEY_NoSymbol || xkb_keysym_to_utf32(sym) == 0) {
    const bool modifier = (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) || sym == XKB_KEY_ISO_Level3_Shift ||
                          sym == XKB_KEY_Caps_Lock;
    if (modifier) return out;
  }
  auto append = [&](char32_t c) {
    if (c == 0) return;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.text += static_cast<char16_t>(0xD800 + (c >> 10));
      out.text += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out.text += static_cast<char16_t>(c);
    }
  };
  if (impl_->composing && xkb_compose_state_feed(impl_->composing, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
    switch (xkb_compose_state_get_status(impl_->composing)) {
      case XKB_COMPOSE_COMPOSING: out.dead = true; return out;
      case XKB_COMPOSE_COMPOSED: {
        char buffer[64];
        xkb_compose_state_get_utf8(impl_->composing, buffer, sizeof buffer);
        xkb_compose_state_reset(impl_->composing);
        out.text = Utf8ToWide(buffer);
        return out;
      }
      case XKB_COMPOSE_CANCELLED: xkb_compose_state_reset(impl_->composing); break;
      case XKB_COMPOSE_NOTHING: break;
    }
  }
  append(plain);
  return out;
}

}  // namespace pw::ui
