// Keyboard layouts of the system's key maps (libxkbcommon over xkb-data): which characters a
// virtual key gives with Shift, AltGr and Caps Lock, dead keys composed with the next key
// through the system's compose table. Virtual keys name key positions as on a US keyboard
// (VK 'Q' is the key right of Tab whatever the layout prints on it), so the same key presses
// give each layout's own characters. No key map: KeyboardError naming the layout. A layout's key
// map and the compose table are compiled once per process and shared by its layouts; each layout
// keeps its own waiting dead key. Layouts may be used on any thread.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/com/types.h"

namespace pw::ui {

class KeyboardError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class KeyboardLayout {
 public:
  // layout: an xkb layout name ("us", "de", "fr"); variant: "" for the default one.
  explicit KeyboardLayout(const std::string& layout = "us", const std::string& variant = "");
  ~KeyboardLayout();
  KeyboardLayout(const KeyboardLayout&) = delete;
  KeyboardLayout& operator=(const KeyboardLayout&) = delete;

  const std::string& Name() const { return name_; }

  struct Result {
    WideString text;    // what the key types (empty: nothing, or a dead key waiting)
    bool dead = false;  // a dead key: the next key composes with it
  };
  // One key press. A dead key waits for the next press; a press that does not compose with it
  // types its own character only.
  Result Press(int virtualKey, bool shift, bool altGr, bool capsLock = false);
  // Forgets a waiting dead key.
  void Reset();

 private:
  struct Impl;
  std::string name_;
  std::unique_ptr<Impl> impl_;
};

// The evdev key code of a virtual key's position; 0 for keys without one.
int KeyCodeOf(int virtualKey);

}  // namespace pw::ui
