// The clipboard's two text formats stand in for each other through the system code page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/clipboard.h"

namespace pw {
namespace {

// Holds the clipboard open and empty around each test, so no format set by one test is seen by the
// next.
class ClipboardLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(OpenClipboard(0));
    EmptyClipboardFormats();
  }
  void TearDown() override {
    EmptyClipboardFormats();
    CloseClipboard();
  }
};

TEST_F(ClipboardLayerTest, UnicodeTextIsReadAsAnsiText) {
  ASSERT_TRUE(SetClipboardText(u"a\u20AC\u0416"));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  std::vector<std::uint8_t> ansi;
  ASSERT_TRUE(GetClipboardData(CF_TEXT, ansi));
  // The euro sign is byte 0x80 in the code page, while the Cyrillic letter has no byte there. The
  // explicit length of 4 keeps the terminating zero in the comparison.
  EXPECT_EQ(std::string(ansi.begin(), ansi.end()), std::string("a\x80?\0", 4)) << "outside the code page: ?";
}

TEST_F(ClipboardLayerTest, AnsiTextIsReadAsUnicodeText) {
  // The length of 3 counts the terminating zero, which GetClipboardText leaves out again.
  const std::string bytes("x\x80\0", 3);
  ASSERT_TRUE(SetClipboardData(CF_TEXT, std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  WideString text;
  ASSERT_TRUE(GetClipboardText(text));
  EXPECT_EQ(text, u"x\u20AC");
  std::vector<std::uint8_t> unicode;
  ASSERT_TRUE(GetClipboardData(CF_UNICODETEXT, unicode));
  EXPECT_EQ(unicode.size(), 6u) << "two units and the terminating zero";
}

TEST_F(ClipboardLayerTest, AFormatSetIsReadAsSet) {
  const std::string bytes("own\0", 4);
  SetClipboardData(CF_TEXT, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  // Adds the Unicode text without clearing the CF_TEXT already there; were that made from the
  // newer text, "other" would come back.
  SetClipboardText(u"other");
  std::vector<std::uint8_t> ansi;
  ASSERT_TRUE(GetClipboardData(CF_TEXT, ansi));
  EXPECT_EQ(std::string(ansi.begin(), ansi.end()), bytes);
  EmptyClipboardFormats();
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_FALSE(GetClipboardData(CF_UNICODETEXT, ansi));
}

// Blocks set are the store's: freed by it when emptied or replaced, refused when set twice; a
// text format made from the other is a block of the store too.
TEST_F(ClipboardLayerTest, BlocksAreHeldByTheStore) {
  // Makes a movable block that belongs to the caller until the store accepts it. The size is
  // passed separately because the contents include a zero.
  auto block = [](const char* text, std::size_t size) {
    HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size);
    std::memcpy(GlobalLock(b), text, size);
    GlobalUnlock(b);
    return b;
  };
  HGLOBAL first = block("one\0", 4);
  ASSERT_EQ(SetClipboardData(CF_TEXT, first), first);
  // GlobalFree answers null on success and the handle itself on failure, so getting `first` back
  // means that it was not freed.
  EXPECT_EQ(GlobalFree(first), first) << "the store holds it";
  EXPECT_EQ(SetClipboardData(CF_TEXT, first), nullptr) << "set twice";
  EXPECT_EQ(GetClipboardData(CF_TEXT), first);
  HGLOBAL unicode = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(unicode, nullptr);
  // Three units and the terminating zero, two bytes each.
  EXPECT_EQ(GlobalSize(unicode), 8u);
  EXPECT_EQ(std::memcmp(GlobalLock(unicode), u"one", 8), 0);
  GlobalUnlock(unicode);
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), unicode) << "made once";
  HGLOBAL second = block("two\0", 4);
  ASSERT_EQ(SetClipboardData(CF_TEXT, second), second);
  EXPECT_EQ(GlobalSize(first), 0u) << "the replaced block is freed";
  // A block made from the old text must go with it, or Unicode readers would still get "one".
  EXPECT_EQ(GlobalSize(unicode), 0u) << "the made text is dropped";
  WideString text;
  ASSERT_TRUE(GetClipboardText(text));
  EXPECT_EQ(text, u"two");
  HGLOBAL refused = block("x", 1);
  EXPECT_EQ(SetClipboardData(0, refused), nullptr);
  // Null means freed. Ownership passes only when setting succeeds, so after a refusal the caller
  // has to free the block.
  EXPECT_EQ(GlobalFree(refused), nullptr) << "a refused block stays the caller's";
  EmptyClipboardFormats();
  EXPECT_EQ(GlobalSize(second), 0u) << "emptying frees the blocks";
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
  CloseClipboard();
  HGLOBAL closed = block("z\0", 2);
  EXPECT_EQ(SetClipboardData(CF_TEXT, closed), nullptr) << "not open";
  EXPECT_EQ(GlobalFree(closed), nullptr) << "still the caller's";
  // Opened again because TearDown empties and closes the clipboard.
  ASSERT_TRUE(OpenClipboard(0));
}

}  // namespace
}  // namespace pw
