// The clipboard's two text formats stand in for each other through the system code page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/clipboard.h"

namespace pw {
namespace {

class ClipboardLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
  EXPECT_EQ(std::string(ansi.begin(), ansi.end()), std::string("a\x80?\0", 4)) << "outside the code page: ?";
}

TEST_F(ClipboardLayerTest, AnsiTextIsReadAsUnicodeText) {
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
  SetClipboardText(u"other");
  std::vector<std::uint8_t> ansi;
  ASSERT_TRUE(GetClipboardData(CF_TEXT, ansi));
  EXPECT_EQ(std::string(ansi.begin(), ansi.end()), bytes);
  EmptyClipboardFormats();
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_FALSE(GetClipboardData(CF_UNICODETEXT, ansi));
}

}  // namespace
}  // namespace pw
