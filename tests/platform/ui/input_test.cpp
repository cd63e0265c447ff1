// Input through the window layer: focus, keys and their characters through real key maps, the
// mouse with double clicks and the capture, and the clipboard.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/clock.h"
#include "graphics/bmp.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/gdi.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/message_layer.h"

namespace pw {
namespace {

// Drives the window layer with synthetic focus, key, mouse and clipboard calls and checks what the
// windows were handed. The window procedure appends to the vector that g_got points at, and the
// fixture points it at its own got_ while a test runs. Key and mouse input is queued, so a test
// reads got_ after Pump has dispatched it, while focus messages arrive during SetFocus itself. The
// keyboard layout tests use no window and press keys on a layout object directly. The clipboard
// outlives the fixture, so the tests that fill it also empty it.
struct Got {
  HWND window;
  unsigned message;
  WPARAM wParam;
  bool operator==(const Got&) const = default;
};
// Null outside a test, so a message arriving then is handled but not recorded.
std::vector<Got>* g_got = nullptr;

// Keeps a chosen set of messages, so that whole-vector comparisons are not upset by others such as
// painting. Recorded or not, a message goes on to DefWindowProcW.
LRESULT Recording(HWND w, unsigned m, WPARAM wp, LPARAM lp) {
  if (g_got && (m == WM_SETFOCUS || m == WM_KILLFOCUS || m == WM_KEYDOWN || m == WM_KEYUP || m == WM_CHAR ||
                m == WM_SYSKEYDOWN || m == WM_LBUTTONDOWN || m == WM_LBUTTONDBLCLK || m == WM_LBUTTONUP ||
                m == WM_MOUSEMOVE || m == WM_SETCURSOR))
    g_got->push_back({w, m, wp});
  return DefWindowProcW(w, m, wp, lp);
}

class InputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSW wc;
    wc.lpfnWndProc = Recording;
    wc.lpszClassName = u"PwTestInput";
    // Double clicks are a class style. The two classes share one procedure and differ in this
    // alone: a_ is of this class, b_ of the one below.
    wc.style = CS_DBLCLKS;
    RegisterClassW(wc);
    wc.lpszClassName = u"PwTestInputSingle";
    wc.style = 0;
    RegisterClassW(wc);
  }
  void SetUp() override {
    g_got = &got_;
    SetInputSource(nullptr);
    // The children are placed relative to top_ at (100, 100): a_ covers screen x 110 to 159 and b_
    // 200 to 249, both y 110 to 129. Mouse input takes screen points, so (115, 115) hits a_ and
    // (205, 115) hits b_.
    top_ = CreateWindowExW(0, u"PwTestInput", u"", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, 0, nullptr);
    a_ = CreateWindowExW(0, u"PwTestInput", u"", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, top_, nullptr);
    b_ = CreateWindowExW(0, u"PwTestInputSingle", u"", WS_CHILD | WS_VISIBLE, 100, 10, 50, 20, top_, nullptr);
    Pump();
    got_.clear();
  }
  void TearDown() override {
    SetFocus(0);
    ReleaseCapture();
    DestroyWindow(top_);
    Pump();
    // Comes last because destroying the windows still runs Recording, which needs got_ alive.
    g_got = nullptr;
  }
  static void Pump() {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      // Makes the WM_CHAR messages that Chars collects; they are posted and come out in a later
      // turn of this loop.
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  std::vector<Got> Only(unsigned message) {
    std::vector<Got> out;
    for (const Got& g : got_)
      if (g.message == message) out.push_back(g);
    return out;
  }
  // Shift is already released when Pump translates the key, yet Type('A', true) must give "A". The
  // character therefore has to follow the key state at the key's place in the input, not the state
  // while pumping.
  void Type(int vk, bool shift = false) {
    if (shift) KeyInput(VK_SHIFT, true);
    KeyInput(vk, true);
    KeyInput(vk, false);
    if (shift) KeyInput(VK_SHIFT, false);
    Pump();
  }
  std::u16string Chars() {
    std::u16string out;
    for (const Got& g : Only(WM_CHAR)) out += static_cast<char16_t>(g.wParam);
    return out;
  }

  std::vector<Got> got_;
  HWND top_ = 0, a_ = 0, b_ = 0;
};

TEST_F(InputTest, FocusMovesWithItsMessagesAndDisabledOrHiddenWindowsRefuseIt) {
  EXPECT_EQ(SetFocus(a_), 0u);
  EXPECT_EQ(GetFocus(), a_);
  EXPECT_EQ(SetFocus(b_), a_);
  // No Pump before this check: the messages are sent within SetFocus. wParam names the other
  // window of the change, so a_ loses the focus to b_ and b_ gains it from a_.
  EXPECT_EQ(got_, (std::vector<Got>{{a_, WM_SETFOCUS, 0}, {a_, WM_KILLFOCUS, b_}, {b_, WM_SETFOCUS, a_}}));
  EnableWindow(a_, false);
  // A refusal answers 0, the same as having had no focus before, so GetFocus is what shows that b_
  // kept it.
  EXPECT_EQ(SetFocus(a_), 0u);
  EXPECT_EQ(GetFocus(), b_);
  // Enabled again, so that being hidden is the one reason left for the next refusal.
  EnableWindow(a_, true);
  ShowWindow(a_, SW_HIDE);
  EXPECT_EQ(SetFocus(a_), 0u);
  ShowWindow(b_, SW_HIDE);  // the focus goes with a hidden window
  EXPECT_EQ(GetFocus(), 0u);
  EXPECT_EQ(SetFocus(0x7FFFFFF0), 0u);
}

TEST_F(InputTest, KeysGoToTheFocusAndTranslateToCharacters) {
  SetFocus(a_);
  got_.clear();
  Type('A');
  Type('A', true);
  Type('1', true);
  EXPECT_EQ(Chars(), u"aA!");
  EXPECT_EQ(Only(WM_KEYDOWN).front(), (Got{a_, WM_KEYDOWN, 'A'}));
  // Control with a letter gives its control character; Alt alone makes system keys.
  got_.clear();
  KeyInput(VK_CONTROL, true);
  Type('C');
  KeyInput(VK_CONTROL, false);
  // Control maps C (0x43) to 0x43 & 0x1F = 3.
  EXPECT_EQ(Chars(), u"\x03");
  KeyInput(VK_MENU, true);
  KeyInput('F', true);
  KeyInput('F', false);
  KeyInput(VK_MENU, false);
  Pump();
  EXPECT_FALSE(Only(WM_SYSKEYDOWN).empty());
  EXPECT_FALSE(GetKeyState(VK_MENU) & 0x8000);
  KeyInput(VK_SHIFT, true);
  // Read before Pump: the key state changes with KeyInput, not when the message is dispatched.
  // 0x8000 is the bit for a key that is down.
  EXPECT_TRUE(GetKeyState(VK_SHIFT) & 0x8000);
  EXPECT_TRUE(GetAsyncKeyDown(VK_SHIFT));
  KeyInput(VK_SHIFT, false);
  Pump();
}

TEST(KeyboardLayoutTest, KeysGiveTheCharactersOfTheirLayout) {
  // A key code stands for a place on the US keyboard, so under "de" the code 'Y' types z and 'Z'
  // types y.
  ui::KeyboardLayout us("us"), de("de");
  struct Case {
    ui::KeyboardLayout* layout;
    int vk;
    bool shift, altGr;
    std::u16string text;
  } cases[] = {
      {&us, 'A', false, false, u"a"},  {&us, 'A', true, false, u"A"},  {&us, '2', true, false, u"@"},
      {&us, 0xDE, true, false, u"\""}, {&us, 0x70, false, false, u""},  // F1 types nothing
      {&de, 'Y', false, false, u"z"},  {&de, 'Z', false, false, u"y"}, {&de, 'Q', false, true, u"@"},
      {&de, 0xBA, false, false, u"ö"}, {&de, '2', true, false, u"\""}, {&de, 'E', false, true, u"€"},
  };
  // The cases share two layout objects. None of them presses a dead key, so no accent waits to
  // change the case after it.
  for (Case& c : cases) {
    SCOPED_TRACE(c.layout->Name() + " " + std::to_string(c.vk));
    EXPECT_EQ(c.layout->Press(c.vk, c.shift, c.altGr).text, c.text);
  }
  // A dead key (the German circumflex, left of 1) waits and composes with the next key.
  auto dead = de.Press(0xC0, false, false);
  EXPECT_TRUE(dead.dead);
  EXPECT_EQ(dead.text, u"");
  EXPECT_EQ(de.Press('E', false, false).text, u"ê");
  EXPECT_THROW(ui::KeyboardLayout("no-such-layout"), ui::KeyboardError);
}

// Layouts of one name share one compiled key map, but each keeps its own waiting dead key; a name
// without a key map is refused every time it is asked for.
TEST(KeyboardLayoutTest, LayoutsOfOneNameKeepTheirOwnDeadKeys) {
  ui::KeyboardLayout first("de"), second("de");
  EXPECT_TRUE(first.Press(0xC0, false, false).dead);
  // This would be "ê" if the waiting accent were kept in the shared key map instead of in the
  // layout object.
  EXPECT_EQ(second.Press('E', false, false).text, u"e");
  EXPECT_EQ(first.Press('E', false, false).text, u"ê");
  {
    ui::KeyboardLayout gone("de");
    EXPECT_TRUE(gone.Press(0xC0, false, false).dead);
  }
  // Made after a layout was dropped with its accent still waiting; the plain e shows that nothing
  // was left behind in the map.
  ui::KeyboardLayout after("de");
  EXPECT_EQ(after.Press('E', false, false).text, u"e");
  EXPECT_THROW(ui::KeyboardLayout("no-such-layout"), ui::KeyboardError);
  EXPECT_THROW(ui::KeyboardLayout("no-such-layout"), ui::KeyboardError);
}

// Layouts made, pressed and dropped on several threads at once over the same key maps.
TEST(KeyboardLayoutTest, LayoutsOfOneNameWorkOnSeveralThreadsAtOnce) {
  constexpr int kThreads = 4, kRounds = 20;
  // Sized before the threads start: each thread writes its own element, so no lock is needed as
  // long as the vector does not grow.
  std::vector<std::u16string> typed(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&typed, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Two threads use each map, and building the layout inside the loop makes creation and
        // destruction overlap with presses elsewhere.
        ui::KeyboardLayout layout(t % 2 ? "de" : "us");
        layout.Press(0xC0, false, false);  // "de": a dead circumflex; "us": a grave accent
        typed[t] += layout.Press('E', false, false).text;
      }
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    std::u16string expected;
    for (int round = 0; round < kRounds; ++round) expected += t % 2 ? u"ê" : u"e";
    EXPECT_EQ(typed[t], expected) << "thread " << t;
  }
}

TEST_F(InputTest, DoubleClicksNeedTheClassTheTimeAndTheDistance) {
  ManualClock clock(5000);
  ScopedClock scoped(clock);
  auto click = [&](POINT p) {
    MouseInput(MouseAction::LeftDown, p);
    MouseInput(MouseAction::LeftUp, p);
    Pump();
  };
  click({115, 115});
  // Exactly at the time limit, and the next press is 2 pixels right and 1 up: the limit itself
  // still counts as a double click.
  clock.Advance(kDoubleClickMs);
  click({117, 114});
  EXPECT_EQ(Only(WM_LBUTTONDBLCLK).size(), 1u);
  got_.clear();
  // Follows the double click at once and close by, yet must be a plain press: a double click uses
  // up its pair, so a third press starts anew.
  click({115, 115});
  clock.Advance(kDoubleClickMs + 1);  // too late
  click({115, 115});
  click({115 + kDoubleClickDistance + 1, 115});  // too far
  EXPECT_EQ(Only(WM_LBUTTONDBLCLK).size(), 0u);
  EXPECT_EQ(Only(WM_LBUTTONDOWN).size(), 3u);
  got_.clear();
  // Same place and same time twice, so the class style is the one thing that prevents the double
  // click.
  click({205, 115});  // a class without double clicks
  click({205, 115});
  EXPECT_EQ(Only(WM_LBUTTONDBLCLK).size(), 0u);
  EXPECT_EQ(Only(WM_LBUTTONDOWN).front().window, b_);
}

TEST_F(InputTest, TheCaptureTakesThePointerWhereverItIs) {
  MouseInput(MouseAction::Move, {115, 115});
  Pump();
  ASSERT_FALSE(Only(WM_SETCURSOR).empty());
  EXPECT_EQ(Only(WM_MOUSEMOVE).front().window, a_);
  SetCapture(a_);
  got_.clear();
  // Outside top_, which ends at (300, 200), so the capture is the only way for a_ to get this
  // move.
  MouseInput(MouseAction::Move, {500, 500});
  Pump();
  EXPECT_EQ(Only(WM_MOUSEMOVE).front().window, a_);
  ReleaseCapture();
  got_.clear();
  EXPECT_FALSE(MouseInput(MouseAction::Move, {5000, 5000}));  // no window there
}

TEST_F(InputTest, TheClipboardHasOneOpenerAndAnOwner) {
  ASSERT_TRUE(OpenClipboard(a_));
  EXPECT_FALSE(OpenClipboard(b_));
  EXPECT_EQ(GetOpenClipboardWindow(), a_);
  // Emptying makes the window that has the clipboard open its owner.
  ASSERT_TRUE(EmptyClipboardFormats());
  EXPECT_EQ(GetClipboardOwner(), a_);
  ASSERT_TRUE(SetClipboardText(u"héllo"));
  const unsigned custom = RegisterClipboardFormatW(u"Pw Test Format");
  // Format names compare without case. Registered formats are numbered from 0xC000 up, clear of
  // the predefined ones such as CF_DIB.
  EXPECT_EQ(RegisterClipboardFormatW(u"PW TEST FORMAT"), custom);
  EXPECT_GE(custom, 0xC000u);
  ASSERT_TRUE(SetClipboardData(custom, {1, 2, 3}));
  ASSERT_TRUE(CloseClipboard());
  // Setting needs an open clipboard, while asking what is available does not. The refused text
  // leaves "héllo" in place, as the read below shows.
  EXPECT_FALSE(SetClipboardText(u"closed"));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  ASSERT_TRUE(OpenClipboard(b_));
  WideString text;
  ASSERT_TRUE(GetClipboardText(text));
  EXPECT_EQ(text, u"héllo");
  std::vector<std::uint8_t> data;
  ASSERT_TRUE(GetClipboardData(custom, data));
  EXPECT_EQ(data, (std::vector<std::uint8_t>{1, 2, 3}));
  // Leaves nothing for the next test; TearDown does not touch the clipboard.
  EmptyClipboardFormats();
  CloseClipboard();
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
}

TEST_F(InputTest, OneClipboardStoreHoldsTextAndPictureFormats) {
  // Red and blue in opposite corners of an uneven size, so that flipped rows or swapped channels
  // would fail the comparison.
  graphics::Bitmap pixels(3, 2, graphics::PixelFormat::Rgb32());
  pixels.SetPixel(0, 0, 0xFFFF0000);
  pixels.SetPixel(2, 1, 0xFF0000FF);
  const HBITMAP bitmap = CreateBitmapFrom(pixels);
  ASSERT_NE(bitmap, 0);

  // A picture copied without a window replaces what the store held: the text goes.
  ASSERT_TRUE(OpenClipboard(a_));
  ASSERT_TRUE(EmptyClipboardFormats());
  ASSERT_TRUE(SetClipboardText(u"text"));
  EXPECT_FALSE(SetClipboardBitmap(bitmap));  // a window has it open
  ASSERT_TRUE(CloseClipboard());
  ASSERT_TRUE(SetClipboardBitmap(bitmap));
  EXPECT_EQ(GetClipboardOwner(), 0u);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));

  // The picture is CF_DIB bytes to a window that opens the clipboard.
  ASSERT_TRUE(OpenClipboard(b_));
  std::vector<std::uint8_t> dib;
  ASSERT_TRUE(GetClipboardData(CF_DIB, dib));
  const graphics::Bitmap read = graphics::ReadPackedDib(dib);
  EXPECT_EQ(read.ToArgb(), pixels.ToArgb());
  std::vector<std::uint8_t> none;
  EXPECT_FALSE(GetClipboardData(CF_BITMAP, none));  // a handle: GetClipboardBitmap
  EXPECT_FALSE(SetClipboardData(CF_BITMAP, {1, 2}));

  // CF_DIB bytes set beside the text are the bitmap's picture; damaged ones are refused.
  ASSERT_TRUE(EmptyClipboardFormats());
  ASSERT_TRUE(SetClipboardText(u"both"));
  graphics::Bitmap other(1, 1, graphics::PixelFormat::Rgb32());
  other.SetPixel(0, 0, 0xFF00FF00);
  ASSERT_TRUE(SetClipboardData(CF_DIB, graphics::WritePackedDib(other)));
  // Three bytes do not even fill the four-byte size field that opens a DIB header. The refusal
  // keeps the green pixel set just before.
  EXPECT_FALSE(SetClipboardData(CF_DIB, {40, 0, 0}));
  ASSERT_TRUE(CloseClipboard());
  const HBITMAP pasted = GetClipboardBitmap();
  ASSERT_NE(pasted, 0);
  BitmapData data;
  ASSERT_TRUE(GetBitmapData(pasted, data));
  // The pixel set as 0xFF00FF00 comes back without its alpha byte.
  EXPECT_EQ(data.pixels, (std::vector<std::uint32_t>{0x00FF00}));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));

  // gdi's EmptyClipboard empties every format, unless a window has the clipboard open.
  ASSERT_TRUE(OpenClipboard(a_));
  EmptyClipboard();
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
  ASSERT_TRUE(CloseClipboard());
  EmptyClipboard();
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(GetClipboardBitmap(), 0);
  // The pasted bitmap is the caller's to delete and is still valid after the store was emptied.
  EXPECT_TRUE(DeleteObject(pasted));
  EXPECT_TRUE(DeleteObject(bitmap));
}

}  // namespace
}  // namespace pw
