#include "platform/rtl/strings.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

#include "platform/rtl/codepage.h"

namespace pw {
namespace {

TEST(Utf, RoundTripsEveryPlane) {
  const WideString text = u"abc \u00E9\u00DF \u4E2D\u6587 \U0001F600 end";
  const std::string utf8 = WideToUtf8(text);
  EXPECT_EQ(utf8, "abc \xC3\xA9\xC3\x9F \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 end");
  EXPECT_EQ(Utf8ToWide(utf8), text);
}

TEST(Utf, MalformedInputBecomesReplacementCharacters) {
  struct Case {
    std::string in;
    WideString out;
  } cases[] = {
      {"a\x80z", u"a\uFFFDz"},                // stray continuation byte
      {"a\xC3", u"a\uFFFD"},                  // truncated sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD"},          // overlong encoding of '/'
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToWide(c.in), c.out) << c.in;
  // An unpaired surrogate in UTF-16 cannot be written as UTF-8.
  EXPECT_EQ(WideToUtf8(WideString(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
}

// Each unit at the edges of the encoded lengths, and the halves of a pair apart and at the end.
TEST(Utf, EncodesEachLengthAtItsEdges) {
  struct Case {
    WideString in;
    std::string out;
  } cases[] = {
      {WideString(1, char16_t(0x7F)), "\x7F"},
      {WideString(1, char16_t(0x80)), "\xC2\x80"},
      {WideString(1, char16_t(0x7FF)), "\xDF\xBF"},
      {WideString(1, char16_t(0x800)), "\xE0\xA0\x80"},
      {WideString(1, char16_t(0xFFFF)), "\xEF\xBF\xBF"},
      {u"\U00010000\U0010FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {WideString{char16_t(0xDC00), char16_t(0xD800)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {WideString{u'a', char16_t(0xDBFF)}, "a\xEF\xBF\xBD"},
      {WideString(1, char16_t(0)) + u"b", std::string("\0b", 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(WideToUtf8(c.in), c.out) << c.in.size();
}

// The decoding one byte at a time, as the rules say: a sequence of its lead byte's length whose
// continuation bytes, value range and (unless kept) surrogate rule hold gives its code point;
// anything else gives one U+FFFD for its first byte.
WideString ReferenceUtf8ToWide(const std::string& s) {
  WideString out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
    bool ok = len != 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      ok = (cc & 0xC0) == 0x80;
      cp = (cp << 6) | (cc & 0x3Fu);
    }
    const char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

// Random texts of ASCII runs of every length and alignment among valid, truncated and stray
// multi-byte sequences (a fixed seed): the decoder agrees with the byte-at-a-time rules.
TEST(Utf, RandomTextsDecodeAsTheRulesSay) {
  std::mt19937 random(90);
  const std::string pieces[] = {"\xC3\xA9",     "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\x80", "\xC3", "\xE4\xB8",
                                "\xED\xA0\x80", "\xC0\xAF",     "\xF4\x90\x80\x80", "\xFF"};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int parts = 1 + static_cast<int>(random() % 6);
    for (int p = 0; p < parts; ++p) {
      const std::size_t ascii = random() % 20;
      for (std::size_t k = 0; k < ascii; ++k) text += static_cast<char>(1 + random() % 127);
      if (random() % 4 != 0) text += pieces[random() % std::size(pieces)];
    }
    ASSERT_EQ(Utf8ToWide(text), ReferenceUtf8ToWide(text)) << round;
  }
}

// Random texts of letters, pairs and stray halves (a fixed seed): the first unpaired surrogate
// is where the round trip through UTF-8 first differs, and none is found exactly when it keeps
// the text.
TEST(Utf, FirstUnpairedSurrogateIsWhereTheRoundTripFirstDiffers) {
  EXPECT_EQ(FirstUnpairedSurrogate(u""), WideStringView::npos);
  EXPECT_EQ(FirstUnpairedSurrogate(u"a\U0001F600b"), WideStringView::npos);
  std::mt19937 random(91);
  const char16_t units[] = {u'a', u'\u00E9', u'\uFFFD', 0xD83D, 0xDE00, 0xDBFF, 0xDC00};
  for (int round = 0; round < 2000; ++round) {
    WideString text;
    const std::size_t length = random() % 12;
    for (std::size_t k = 0; k < length; ++k) text += units[random() % std::size(units)];
    const WideString back = Utf8ToWide(WideToUtf8(text));
    const std::size_t half = FirstUnpairedSurrogate(text);
    if (half == WideStringView::npos) {
      ASSERT_EQ(back, text) << round;
    } else {
      ASSERT_EQ(back.substr(0, half), text.substr(0, half)) << round;
      ASSERT_EQ(back[half], u'\uFFFD') << round;
      ASSERT_NE(back, text) << round;
    }
  }
}

TEST(IgnoringCase, FoldsBeyondAsciiWithoutLocale) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    bool same;
  } cases[] = {
      {u"Options", u"OPTIONS", true},   {u"\u00C9t\u00E9", u"\u00E9T\u00C9", true},
      {u"\u0100", u"\u0101", true},     {u"\u0139", u"\u013A", true},  // odd-upper pair range
      {u"\u0178", u"\u00FF", true},     {u"\u0391\u03A9", u"\u03B1\u03C9", true},
      {u"\u0416", u"\u0436", true},     {u"\u0401", u"\u0451", true},
      {u"\uFF21", u"\uFF41", true},     {u"a", u"b", false},
      {u"abc", u"abcd", false},         {u"\u0130", u"i", false},  // dotted capital I stays apart
  };
  for (const auto& c : cases) EXPECT_EQ(SameTextIgnoringCase(c.a, c.b), c.same) << WideToUtf8(c.a);
}

TEST(IgnoringCase, OrdersDeterministically) {
  EXPECT_LT(CompareTextIgnoringCase(u"apple", u"Banana"), 0);
  EXPECT_GT(CompareTextIgnoringCase(u"b", u"A"), 0);
  EXPECT_LT(CompareTextIgnoringCase(u"ab", u"ABC"), 0);
  EXPECT_EQ(CompareTextIgnoringCase(u"", u""), 0);
  EXPECT_EQ(IgnoringCaseHash{}(u"NoDe"), IgnoringCaseHash{}(u"node"));
  EXPECT_EQ(CompareTextIgnoringCase(std::string_view("ABC"), std::string_view("abd")), -1);
}

TEST(IgnoringCase, UpperAndLowerAreInverseOnCasedLetters) {
  for (char32_t c = 0x41; c < 0x3000; ++c) {
    auto ch = static_cast<char16_t>(c);
    char16_t lo = WideLowerChar(ch);
    if (lo != ch) {
      EXPECT_EQ(WideUpperChar(lo), ch) << std::hex << static_cast<int>(c);
    }
  }
}

TEST(Trim, RemovesControlsAndSpaces) {
  EXPECT_EQ(WideTrim(u" \t a b \r\n"), u"a b");
  EXPECT_EQ(WideTrim(u"   "), u"");
  EXPECT_EQ(WideTrimRight(u" x "), u" x");
  EXPECT_EQ(WideTrimLeft(u" x "), u"x ");
}

// A text as lines of a file or a pipe: every CR LF and every CR alone is one LF; nothing else
// changes.
TEST(WithLineFeeds, EveryBreakIsOneLineFeed) {
  const struct {
    const char16_t* text;
    const char16_t* lines;
  } cases[] = {
      {u"", u""},
      {u"plain", u"plain"},
      {u"a\r\n\r\nb", u"a\n\nb"},
      {u"a\nb\n", u"a\nb\n"},
      {u"a\rb\r", u"a\nb\n"},
      {u"\r\r\n\n\r", u"\n\n\n\n"},
      {u"from \r\nSys.Browser(\"chrome\")?", u"from \nSys.Browser(\"chrome\")?"},
  };
  // The UTF-8 text (a status's reason, an exception's what()) the same, its other characters kept.
  for (const auto& c : cases) {
    EXPECT_EQ(WithLineFeeds(c.text), c.lines) << WideToUtf8(c.text);
    EXPECT_EQ(WithLineFeeds(WideToUtf8(c.text)), WideToUtf8(c.lines)) << WideToUtf8(c.text);
    EXPECT_EQ(WithLineFeeds(WideToUtf8(c.text) + "\u00E9\u4E2D\r\n"), WideToUtf8(c.lines) + "\u00E9\u4E2D\n");
  }
}

TEST(WideFormat, FillsEachPlaceInOrderAndNeverRescans) {
  EXPECT_EQ(WideFormat(u"The file %s in %s.", {u"a", u"b"}), u"The file a in b.");
  // An argument that holds "%s" is not filled again; a place without an argument stays.
  EXPECT_EQ(WideFormat(u"%s and %s", {u"%s"}), u"%s and %s");
  EXPECT_EQ(WideFormat(u"100% sure: %s", {u"x"}), u"100% sure: x");
  EXPECT_EQ(WideFormat(u"%s", {u"a", u"b"}), u"a");
}

TEST(SystemCodePage, MapsWindows1252) {
  EXPECT_EQ(SystemCodePageToWide("\x80\x9F\xE9\x81"), u"\u20AC\u0178\u00E9\u0081");
  EXPECT_EQ(WideToSystemCodePage(u"\u20AC\u00E9\u4E2D\u0081"), "\x80\xE9?\x81");
  // A character beyond the basic plane is one '?'; a lone surrogate is one as well.
  EXPECT_EQ(WideToSystemCodePage(u"a\U0001F600b"), "a?b");
  EXPECT_EQ(WideToSystemCodePage(std::u16string(u"a\xD83D" u"b\xDE00")), "a?b?");
  // Runs of ASCII around other characters at every offset of a group of four.
  EXPECT_EQ(WideToSystemCodePage(u"abcdefg\u20ACh\U0001F600ijklmn\u00E9"), "abcdefg\x80h?ijklmn\xE9");
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(WideToSystemCodePage(SystemCodePageToWide(all)), all);
}

}  // namespace
}  // namespace pw

namespace pw {
namespace {

TEST(HexTexts, BytesAndCodes) {
  const std::uint8_t bytes[] = {0x00, 0x0F, 0xA5, 0xFF};
  EXPECT_EQ(HexBytes(bytes), "000FA5FF");
  EXPECT_EQ(HexBytes(bytes, true), "000fa5ff");
  EXPECT_EQ(HexBytes({}), "");
  EXPECT_EQ(HexCode(0x80004005u), "0x80004005");
  EXPECT_EQ(HexCode(static_cast<std::uint32_t>(E_FAIL)), "0x80004005");
  EXPECT_EQ(HexCode(0), "0x00000000");
}

}  // namespace
}  // namespace pw
