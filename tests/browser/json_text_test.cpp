// The fast JSON reader reads what nlohmann reads: the same values for the texts it accepts, the
// same refusals (as a discarded value or a parse_error) for the rest, on hand-picked texts and on
// random ones made from a fixed seed, with large texts read by a reader of their own.
#include "browser/json_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

namespace pw::browser {
namespace {

using Json = nlohmann::json;

// The kinds of a value's members in order (an unsigned and a signed integer differ).
std::string Kinds(const Json& value) {
  std::string kinds(1, static_cast<char>('a' + static_cast<int>(value.type())));
  if (value.is_structured())
    for (const auto& member : value) kinds += Kinds(member);
  return kinds;
}

TEST(JsonText, ReadsWhatNlohmannReadsAndRefusesWhatItRefuses) {
  const std::string texts[] = {
      R"({"id":7,"result":{"result":{"type":"string","value":"\u0001pwFound:{\"found\":[]}"}}})",
      R"([1,-1,-0,0.5,1e2,1E-2,18446744073709551615,-9223372036854775808])",
      R"([18446744073709551616,-9223372036854775809,1e400,123456789012345678901234567890])",
      R"({"a":1,"a":2,"b":{"a":[true,false,null]}})",
      R"(["\ud83d\ude00","\u00e9","caf)"
      "\xc3\xa9"
      R"(","\"\\\/\b\f\n\r\t"])",
      "  {\"x\": [ ]  }\n",
      std::string(1100, '[') + std::string(1100, ']'),
      // refused by both
      "",
      "1 2",
      "[1,]",
      "{\"a\" 1}",
      "[\"\xff\"]",
      "[\"\\ud800\"]",
      "[\"\\ud800x\"]",
      "nul",
      "[\"a\nb\"]",
      std::string("[1]\0", 4),
      "{\"a\":1",
      "01",
      "-",
      "1.",
      "[1e]",
  };
  for (const auto& text : texts) {
    const Json expected = Json::parse(text, nullptr, false);
    const Json read = ParseJsonText(text, kJsonRefused);
    ASSERT_EQ(read.is_discarded(), expected.is_discarded()) << text.substr(0, 80);
    if (expected.is_discarded()) {
      EXPECT_THROW(ParseJsonText(text), Json::exception) << text.substr(0, 80);
      continue;
    }
    EXPECT_EQ(read, expected) << text.substr(0, 80);
    EXPECT_EQ(Kinds(read), Kinds(expected)) << text.substr(0, 80);
    EXPECT_EQ(ParseJsonText(text), expected);
  }
}

// Random documents (nested arrays and objects of strings with escapes and any code point,
// integers of every size and sign, fractions and exponents, repeated keys, extra spaces), and
// each with a byte changed: both readers agree on every one.
TEST(JsonText, RandomTextsReadAlike) {
  std::mt19937 random(20261213);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::function<void(std::string&, int)> value = [&](std::string& out, int depth) {
    switch (depth > 4 ? pick(4) : pick(6)) {
      case 0: {
        out += '"';
        for (int i = pick(12); i > 0; --i) {
          switch (pick(6)) {
            case 0: out += "\\u" + std::string(1, "0d8a"[pick(4)]) + "0" + std::string(1, "0e3f"[pick(4)]) + "1"; break;
            case 1: out += "\\n\\\"\\\\"; break;
            case 2: out += "\xe4\xb8\xad"; break;
            case 3: out += "\\ud83d\\ude00"; break;
            default: out += static_cast<char>('a' + pick(26));
          }
        }
        out += '"';
        break;
      }
      case 1: {
        const std::int64_t big = static_cast<std::int64_t>(random()) << pick(40);
        out += (pick(2) ? "-" : "") + std::to_string(big);
        if (pick(3) == 0) out += "99999999999";
        break;
      }
      case 2:
        out += std::to_string(pick(1000)) + "." + std::to_string(pick(1000)) +
               (pick(2) ? "e" + std::to_string(pick(700) - 350) : "");
        break;
      case 3: {
        const int k = pick(3);
        out += k == 0 ? "true" : k == 1 ? "false" : "null";
        break;
      }
      case 4: {
        out += '[';
        for (int i = pick(5); i > 0; --i) {
          value(out, depth + 1);
          if (i > 1) out += pick(4) ? "," : " , ";
        }
        out += ']';
        break;
      }
      default: {
        out += '{';
        for (int i = pick(5); i > 0; --i) {
          out += "\"k" + std::to_string(pick(3)) + "\":";
          value(out, depth + 1);
          if (i > 1) out += ',';
        }
        out += '}';
      }
    }
  };
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    value(text, 0);
    std::string changed = text;
    if (!changed.empty())
      changed[static_cast<std::size_t>(pick(static_cast<int>(changed.size())))] = "[]{}\",:0e-\\ \x80"[pick(13)];
    for (const auto& t : {text, changed}) {
      const Json expected = Json::parse(t, nullptr, false);
      const Json read = ParseJsonText(t, kJsonRefused);
      ASSERT_EQ(read.is_discarded(), expected.is_discarded()) << t;
      if (!expected.is_discarded()) {
        ASSERT_EQ(read, expected) << t;
        ASSERT_EQ(Kinds(read), Kinds(expected)) << t;
      }
    }
  }
}

// A text past the size each thread's reader keeps for later texts is read by a reader of its
// own; the kept one then reads small texts as before.
TEST(JsonText, ReadsLargeTextsAndSmallOnesAfter) {
  std::string large = "[";
  for (int i = 0; i < 800000; ++i) large += "\"item " + std::to_string(i) + "          \",";
  large += "0]";
  ASSERT_GT(large.size(), 16u << 20);
  const Json read = ParseJsonText(large);
  ASSERT_EQ(read.size(), 800001u);
  EXPECT_EQ(read[699999], "item 699999          ");
  EXPECT_EQ(ParseJsonText(R"({"a":[1]})"), Json::parse(R"({"a":[1]})"));
}

}  // namespace
}  // namespace pw::browser
