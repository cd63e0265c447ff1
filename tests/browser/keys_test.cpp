// The host's key strings as the engine's key presses.
#include <gtest/gtest.h>

#include "browser/errors.h"
#include "browser/keys.h"

namespace pw::browser {
namespace {

// Names in brackets match in either case and have short forms: [ESC] gives Escape, [BS] gives
// Backspace, and [Space] gives the character " " itself. A lone "]" or "%" is plain text. A
// modifier applies to the next key only, so in "[F4]^a%s" the "%" carries none.
TEST(KeyString, ReadsCharactersNamedKeysModifiersAndDoubledSpecials) {
  struct Case {
    std::u16string keys;
    std::vector<KeyStroke> strokes;
  };
  // Characters outside ASCII are expected as UTF-8, and the surrogate pair of U+1F600 must become
  // one stroke, not two.
  const Case cases[] = {
      {u"", {}},
      {u"ab", {{"a"}, {"b"}}},
      {u"[Enter]", {{"Enter"}}},
      {u"[enter][ESC][Tab][BS][Del][Ins][Space][F12][PageDown]",
       {{"Enter"}, {"Escape"}, {"Tab"}, {"Backspace"}, {"Delete"}, {"Insert"}, {" "}, {"F12"}, {"PageDown"}}},
      {u"^a", {{"a", kModifierControl}}},
      {u"~[F4]", {{"F4", kModifierAlt}}},
      {u"^~x", {{"x", kModifierControl | kModifierAlt}}},
      {u"^^~~[[", {{"^"}, {"~"}, {"["}}},
      {u"a]b", {{"a"}, {"]"}, {"b"}}},
      {u"^^a", {{"^"}, {"a"}}},  // a doubled special is text: no modifier for what follows
      {u"\u00e9\U0001F600", {{"\xc3\xa9"}, {"\xf0\x9f\x98\x80"}}},
      {u"[F4]^a%s[Enter]^0", {{"F4"}, {"a", kModifierControl}, {"%"}, {"s"}, {"Enter"}, {"0", kModifierControl}}},
  };
  for (const auto& c : cases) {
    // The label narrows each UTF-16 unit to a char, so a non-ASCII case prints garbled on failure;
    // the comparison itself is unaffected.
    EXPECT_EQ(ParseKeyString(c.keys), c.strokes) << std::string(c.keys.begin(), c.keys.end());
  }
}

// The UI action language's keys add "+" for Shift; a script's key string types it as text.
TEST(KeyString, ThePlusIsShiftOnlyWhereAskedFor) {
  struct Case {
    std::u16string keys;
    std::vector<KeyStroke> withShift, plain;
  };
  // With Shift on, "++" is a doubled special and gives one "+"; without it, each "+" is a stroke
  // of its own.
  const Case cases[] = {
      {u"+[Tab]", {{"Tab", kModifierShift}}, {{"+"}, {"Tab"}}},
      {u"++a", {{"+"}, {"a"}}, {{"+"}, {"+"}, {"a"}}},
      {u"+^a", {{"a", kModifierShift | kModifierControl}}, {{"+"}, {"a", kModifierControl}}},
      {u"a+b", {{"a"}, {"b", kModifierShift}}, {{"a"}, {"+"}, {"b"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseKeyString(c.keys, true), c.withShift) << std::string(c.keys.begin(), c.keys.end());
    EXPECT_EQ(ParseKeyString(c.keys), c.plain) << std::string(c.keys.begin(), c.keys.end());
  }
  // As plain text the same keys would end in an ordinary "+"; here it is a modifier with no key
  // left to apply to.
  EXPECT_THROW(ParseKeyString(u"a+", true), BrowserError);
}

// Positions count from 1 and point at where the faulty part starts: the "[" of "ab[Enter" has
// index 2, so position 3, and "~^" reports its first modifier, not its last.
TEST(KeyString, RefusesWhatItCannotTypeNamingWhereAndWhy) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"ab[Enter", "A \"[\" has no \"]\" at position 3 of the keys"},
      {u"[Nope]", "Unknown key name [Nope] at position 1 of the keys"},
      {u"[]", "Unknown key name [] at position 1 of the keys"},
      {u"x^", "A modifier has no key after it at position 2 of the keys"},
      {u"~^", "A modifier has no key after it at position 1 of the keys"},
  };
  for (const auto& [keys, message] : cases) {
    try {
      ParseKeyString(keys);
      // Reached only when nothing was thrown; it records the failure and lets the remaining cases
      // run.
      ADD_FAILURE() << message;
    } catch (const BrowserError& e) {
      EXPECT_EQ(e.what(), message);
      EXPECT_EQ(e.Kind(), ErrorKind::Script);
    }
  }
}

}  // namespace
}  // namespace pw::browser
