// The window layer's caret (one per thread, nested hiding, inverted in captures) and input
// contexts (a result handed to a window arrives as WM_IME_COMPOSITION, then one WM_IME_CHAR per
// unit; the composition window and font are kept).
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/message_layer.h"

namespace pw {
namespace {

// Where ImeRecording puts what it sees. It points at the running fixture's got_ between SetUp and
// TearDown and is null otherwise, as a window procedure cannot reach the fixture itself.
std::vector<std::pair<unsigned, WPARAM>>* g_ime = nullptr;

// Notes the two IME messages and hands every message on to DefWindowProcW, so recording does not
// change how the window behaves.
LRESULT ImeRecording(HWND w, unsigned m, WPARAM wp, LPARAM lp) {
  if (g_ime && (m == WM_IME_COMPOSITION || m == WM_IME_CHAR)) g_ime->push_back({m, wp});
  return DefWindowProcW(w, m, wp, lp);
}

// Gives each test a visible 100 by 50 popup on a white background and an empty message record.
class CaretLayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSW wc;
    wc.lpfnWndProc = ImeRecording;
    wc.lpszClassName = u"PwTestCaretIme";
    wc.hbrBackground = GetStockObject(WHITE_BRUSH);
    RegisterClassW(wc);
  }
  void SetUp() override {
    window_ = CreateWindowExW(0, u"PwTestCaretIme", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 50, 0, nullptr);
    g_ime = &got_;
    // Takes out what creating the window queued, so that a test reads only the messages it causes.
    Pump();
  }
  void TearDown() override {
    // Cleared first: destroying the window can still call ImeRecording, and got_ goes away with
    // the fixture.
    g_ime = nullptr;
    DestroyCaret();
    DestroyWindow(window_);
    Pump();
  }
  static void Pump() {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
  HWND window_ = 0;
  std::vector<std::pair<unsigned, WPARAM>> got_;
};

TEST_F(CaretLayerTest, CreatedHiddenShownAndMoved) {
  EXPECT_FALSE(CreateCaret(0x7FFF0, 0, 2, 10)) << "no such window";
  ASSERT_TRUE(CreateCaret(window_, 0, 2, 10));
  bool shown = true;
  RECT r;
  EXPECT_EQ(CaretWindow(&r, &shown), window_);
  EXPECT_FALSE(shown) << "hidden until shown";
  EXPECT_TRUE(ShowCaret(window_));
  CaretWindow(&r, &shown);
  EXPECT_TRUE(shown);
  // Hides are counted. From shown, two hides bring the count to 2; one show leaves 1, still
  // hidden, and the second show brings it back to 0.
  EXPECT_TRUE(HideCaret(window_));
  EXPECT_TRUE(HideCaret(window_));
  EXPECT_TRUE(ShowCaret(window_));
  CaretWindow(&r, &shown);
  EXPECT_FALSE(shown) << "hidden twice needs two shows";
  EXPECT_TRUE(ShowCaret(window_));
  EXPECT_TRUE(SetCaretPos(5, 7));
  POINT p;
  EXPECT_TRUE(GetCaretPos(&p));
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(p.y, 7);
  CaretWindow(&r, &shown);
  EXPECT_EQ(r.Width(), 2);
  EXPECT_EQ(r.Height(), 10);
  // Captures draw it inverted.
  const auto picture = CaptureWindow(window_, true);
  // Masks off the top byte, so only the 24 colour bits are compared.
  const auto at = [&](int x, int y) { return reinterpret_cast<const std::uint32_t*>(picture.Row(y))[x] & 0xFFFFFF; };
  // A 2 by 10 caret at (5, 7) covers x 5 to 6 and y 7 to 16, so (6, 16) is its last pixel and (7,
  // 7) lies just past it. White inverts to 0.
  EXPECT_EQ(at(5, 7), 0u);
  EXPECT_EQ(at(6, 16), 0u);
  EXPECT_EQ(at(7, 7), 0xFFFFFFu);
  // A new caret replaces it; destroying leaves none.
  ASSERT_TRUE(CreateCaret(window_, 0, 3, 4));
  CaretWindow(&r, &shown);
  EXPECT_EQ(r.Width(), 3);
  EXPECT_TRUE(DestroyCaret());
  EXPECT_EQ(CaretWindow(), 0u);
  EXPECT_FALSE(DestroyCaret());
  EXPECT_FALSE(SetCaretPos(1, 1));
  // A window that goes takes its caret with it.
  CreateCaret(window_, 0, 2, 2);
  HWND other = CreateWindowExW(0, u"PwTestCaretIme", u"", WS_POPUP, 0, 0, 10, 10, 0, nullptr);
  // Takes the thread's one caret away from window_. Destroying `other` therefore leaves no caret
  // at all; the earlier one does not come back.
  CreateCaret(other, 0, 2, 2);
  DestroyWindow(other);
  EXPECT_EQ(CaretWindow(), 0u);
}

using ImeLayerTest = CaretLayerTest;

TEST_F(ImeLayerTest, AResultArrivesAsCharacters) {
  ASSERT_TRUE(ImeResultInput(window_, u"日本語"));
  Pump();
  // One WM_IME_COMPOSITION and one WM_IME_CHAR for each of the three characters.
  ASSERT_EQ(got_.size(), 4u);
  EXPECT_EQ(got_[0].first, WM_IME_COMPOSITION);
  EXPECT_EQ(got_[1], (std::pair<unsigned, WPARAM>{WM_IME_CHAR, u'日'}));
  EXPECT_EQ(got_[3], (std::pair<unsigned, WPARAM>{WM_IME_CHAR, u'語'}));
  const HIMC context = ImmGetContext(window_);
  ASSERT_NE(context, 0u);
  // Without a buffer the call answers the length in bytes: three units of two bytes each.
  EXPECT_EQ(ImmGetCompositionStringW(context, static_cast<DWORD>(GCS_RESULTSTR), nullptr, 0), 6);
  char16_t buffer[2] = {};
  // A buffer too short for the whole result gets what fits, here two units, and the answer is the
  // bytes copied, not the full length of 6.
  EXPECT_EQ(ImmGetCompositionStringW(context, static_cast<DWORD>(GCS_RESULTSTR), buffer, 4), 4);
  EXPECT_EQ(buffer[1], u'本');
  EXPECT_EQ(ImmGetCompositionStringW(context, 0x8, nullptr, 0), -1) << "only the result string";
  COMPOSITIONFORM form;
  form.dwStyle = CFS_POINT;
  form.ptCurrentPos = {12, 34};
  EXPECT_TRUE(ImmSetCompositionWindow(context, &form));
  COMPOSITIONFORM back;
  EXPECT_TRUE(ImmGetCompositionWindow(context, &back));
  EXPECT_EQ(back.ptCurrentPos.y, 34);
  EXPECT_TRUE(ImmSetCompositionFontW(context, u"Courier New"));
  // Set through the context but read by window, which shows that the context belongs to that
  // window.
  EXPECT_EQ(ImmCompositionFont(window_), u"Courier New");
  EXPECT_TRUE(ImmReleaseContext(window_, context));
  EXPECT_FALSE(ImeResultInput(0x7FFF0, u"x"));
  EXPECT_EQ(ImmGetContext(0x7FFF0), 0u);
}

}  // namespace
}  // namespace pw

namespace pw {
namespace {

// What a key makes in place of WM_CHAR while Alt is held.
constexpr unsigned WM_SYSCHAR_ = 0x0106;

// The keyboard state as the layer keeps it, and the characters keys make with it.
class KeyboardLayerTest : public CaretLayerTest {
 protected:
  void TearDown() override {
    // The key state is not part of the fixture and outlives a test that stops early. A Shift left
    // down would turn the next test's 'a' into 'A'.
    for (int vk : {VK_SHIFT, VK_CONTROL, VK_MENU}) KeyInput(vk, false);
    CaretLayerTest::TearDown();
  }
};

TEST_F(KeyboardLayerTest, TheStateIsReadAndWrittenWhole) {
  // One byte for each virtual key; the 0x80 bit says that the key is down.
  std::uint8_t state[256];
  ASSERT_TRUE(GetKeyboardState(state));
  EXPECT_EQ(state[VK_SHIFT] & 0x80, 0);
  state[VK_SHIFT] = 0x80;
  ASSERT_TRUE(SetKeyboardState(state));
  // GetKeyState reports a held key in the sign bit of its result, hence the comparisons with 0.
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  EXPECT_TRUE(GetAsyncKeyDown(VK_SHIFT));
  state[VK_SHIFT] = 0;
  SetKeyboardState(state);
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
  EXPECT_FALSE(GetKeyboardState(nullptr));
}

TEST_F(KeyboardLayerTest, KeysMakeCharactersWithTheModifiersHeld) {
  SetFocus(window_);
  struct Case {
    std::vector<int> held;
    int key;
    unsigned message;
    char16_t ch;  // 0: none
  } cases[] = {
      {{}, 'A', WM_CHAR, u'a'},           {{VK_SHIFT}, 'A', WM_CHAR, u'A'},
      {{VK_CONTROL}, 'K', WM_CHAR, 0x0B}, {{VK_CONTROL}, VK_SPACE, WM_CHAR, 0},
      {{}, VK_LEFT, WM_CHAR, 0},          {{VK_MENU}, 'F', WM_SYSKEYDOWN, u'f'},
  };
  // Control with a letter gives the letter's place in the alphabet: K is the 11th, so 0x0B. Alt
  // changes the key-down message itself to WM_SYSKEYDOWN.
  for (const Case& c : cases) {
    std::vector<MSG> seen;
    for (int k : c.held) KeyInput(k, true);
    KeyInput(c.key, true);
    KeyInput(c.key, false);
    for (auto it = c.held.rbegin(); it != c.held.rend(); ++it) KeyInput(*it, false);
    // Nothing has been read yet, and by now all the keys are up again. The right characters can
    // come out only if the modifiers are judged as of each message, not as of the latest input.
    MSG m;
    std::u16string chars;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      // The characters are those of the modifiers held when the key went down.
      seen.push_back(m);
      // The character made here is queued behind the messages already waiting, so a later turn of
      // this same loop picks it up.
      TranslateMessage(&m);
      if (m.message == WM_CHAR || m.message == WM_SYSCHAR_) chars += static_cast<char16_t>(m.wParam);
    }
    EXPECT_EQ(chars, c.ch ? std::u16string(1, c.ch) : std::u16string()) << c.key;
    bool keyDown = false;
    // The message is compared as well as the number, because a character can equal a key code: 'A'
    // is both the key and what Shift makes of it.
    for (const MSG& s : seen)
      if (s.wParam == static_cast<WPARAM>(c.key))
        keyDown = keyDown || s.message == (c.message == WM_SYSKEYDOWN ? WM_SYSKEYDOWN : WM_KEYDOWN);
    EXPECT_TRUE(keyDown) << c.key;
  }
}

}  // namespace
}  // namespace pw

namespace pw {
namespace {

TEST_F(KeyboardLayerTest, APacketTypesItsUnit) {
  SetFocus(window_);
  ASSERT_TRUE(UnicodeInput(u'\u65e5'));
  std::vector<MSG> seen;
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    seen.push_back(m);
    TranslateMessage(&m);
  }
  // Key down and key up are both queued before the loop starts, so the character that translating
  // the key-down adds comes third, after the key-up.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].message, WM_KEYDOWN);
  EXPECT_EQ(seen[0].wParam, static_cast<WPARAM>(VK_PACKET));
  EXPECT_EQ(seen[1].message, WM_KEYUP);
  EXPECT_EQ(seen[2].message, WM_CHAR);
  EXPECT_EQ(seen[2].wParam, static_cast<WPARAM>(u'\u65e5'));
  SetFocus(0);
  EXPECT_FALSE(UnicodeInput(u'x')) << "no window takes it";
}

}  // namespace
}  // namespace pw
