// A focused editor control in a host window, driven by key presses through the window layer
// (key down and up, the characters TranslateMessage makes), for the keyboard and command suites.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "editor/control/editor.h"
#include "openapps/module_resources.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/message_layer.h"
#include "platform/ui/window_system.h"

namespace pw::editor::testing {

inline LRESULT KeysHostProcedure(HWND w, unsigned m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

// The virtual key of a key name ("Left", "F5", "A", "7", "Space").
inline int VirtualKeyOf(const std::string& name) {
  static const std::map<std::string, int> keys = {
      {"Left", VK_LEFT},     {"Right", VK_RIGHT},   {"Up", VK_UP},       {"Down", VK_DOWN},
      {"Home", VK_HOME},     {"End", VK_END},       {"PageUp", 0x21},    {"PageDown", 0x22},
      {"Tab", VK_TAB},       {"Enter", VK_RETURN},  {"Space", VK_SPACE}, {"Backspace", VK_BACK},
      {"Delete", VK_DELETE}, {"Insert", VK_INSERT}, {"F5", 0x74},        {"Escape", 0x1B}};
  if (auto it = keys.find(name); it != keys.end()) return it->second;
  if (name.size() == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9'))) return name[0];
  ADD_FAILURE() << "unknown key " << name;
  return 0;
}

class EditorKeysFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSW wc;
    wc.lpfnWndProc = KeysHostProcedure;
    wc.lpszClassName = u"PwTestKeysHost";
    RegisterClassW(wc);
  }
  void SetUp() override {
    RegisterModuleResources(&ModuleResourceTable());
    host_ = CreateWindowExW(0, u"PwTestKeysHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, 0, nullptr);
    editor_ = std::make_unique<TcvEditor>(nullptr);
    editor_->ParentWindow = host_;
    editor_->SetBounds(0, 0, 600, 400);
    ASSERT_NE(editor_->Handle(), 0u);
    ShowWindow(editor_->Handle(), SW_SHOWNOACTIVATE);
    SetFocus(editor_->Handle());
    Pump();
  }
  void TearDown() override {
    for (int vk : {VK_SHIFT, VK_CONTROL, VK_MENU}) KeyInput(vk, false);
    SetFocus(0);
    Pump();
    editor_.reset();
    DestroyWindow(host_);
    Pump();
    RegisterModuleResources(nullptr);
  }
  static void Pump() {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  // Lines split at LF; the caret at (0, 0), nothing selected, the undo history empty.
  void Text(const std::u16string& text) {
    editor_->GetStrings().SetText(text);
    editor_->WordWrap().RewrapLines(0, MaxInt, 0);
    editor_->SetSelection(0, {});
    editor_->SetCaret({0, 0});
    editor_->GetSource().UndoManager().Clear();
  }
  // The text with its lines joined by LF.
  std::u16string Joined() const {
    std::u16string out;
    auto& strings = editor_->GetStrings();
    for (std::int32_t i = 0; i < strings.GetCount(); ++i) {
      if (i) out += u'\n';
      out += strings.Get(i);
    }
    return out;
  }
  // "Ctrl+Shift+End": the modifiers go down, the key is pressed and released, the modifiers go up;
  // the messages are taken after each event.
  void Press(const std::string& spec) {
    std::vector<std::string> parts;
    std::stringstream in(spec);
    for (std::string part; std::getline(in, part, '+');) parts.push_back(part);
    if (spec.size() > 1 && spec.back() == '+') parts.push_back("+");
    std::vector<int> modifiers;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      const std::string& m = parts[i];
      modifiers.push_back(m == "Ctrl" ? VK_CONTROL : m == "Shift" ? VK_SHIFT : m == "Alt" ? VK_MENU : 0);
    }
    const int key = VirtualKeyOf(parts.back());
    for (int m : modifiers) {
      KeyInput(m, true);
      Pump();
    }
    KeyInput(key, true);
    Pump();
    KeyInput(key, false);
    Pump();
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
      KeyInput(*it, false);
      Pump();
    }
  }
  // Each character by its key on the US layout where one makes it, else as a character message.
  void Type(const std::u16string& text) {
    for (char16_t c : text) {
      if (c >= u'a' && c <= u'z') {
        Press(std::string(1, static_cast<char>(c - u'a' + 'A')));
      } else if (c >= u'A' && c <= u'Z') {
        Press(std::string("Shift+") + static_cast<char>(c));
      } else if (c >= u'0' && c <= u'9') {
        Press(std::string(1, static_cast<char>(c)));
      } else if (c == u' ') {
        Press("Space");
      } else {
        PostMessage(editor_->Handle(), WM_CHAR, c, 1);
        Pump();
      }
    }
  }
  std::int32_t Chord() const {
    auto* keys = dynamic_cast<TateKeysCustomProcessor*>(editor_->KeysProcessor());
    return keys ? keys->ChordState : -1;
  }
  HWND host_ = 0;
  std::unique_ptr<TcvEditor> editor_;
};

}  // namespace pw::editor::testing
