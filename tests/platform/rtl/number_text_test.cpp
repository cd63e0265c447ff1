// Numbers written by a person (platform/rtl/number_text.h): a table of texts, and seeded trials
// that a number printed reads back as itself and that a range takes exactly what lies inside it.
#include "platform/rtl/number_text.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

namespace pw {
namespace {

TEST(NumberText, AWholeNumberIsTheWholeTextWithinItsRange) {
  const struct {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"-7", -7},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},  // beyond 64 bits: out of range, never wrapped
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5x", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"1.0", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseWholeNumber(c.text, INT64_MIN, INT64_MAX), c.value);
  }
  EXPECT_EQ(ParseWholeNumber("255", 0, 255), 255);
  EXPECT_EQ(ParseWholeNumber("256", 0, 255), std::nullopt);
  EXPECT_EQ(ParseWholeNumber("-1", 0, 255), std::nullopt);
}

TEST(NumberText, AListIsExactlyItsNumbers) {
  const NumberRange size[] = {{300, 4000}, {150, 4000}};
  EXPECT_EQ(ParseWholeNumbers("400x300", 'x', size), (std::vector<std::int64_t>{400, 300}));
  for (const char* bad : {"4294967696x300", "400x4294967596", "400junkx300", "400x300x1", "400", "x300", "400x",
                          "400 x300", "299x150", "300x149", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ParseWholeNumbers(bad, 'x', size), std::nullopt);
  }
}

// A decimal number is digits with an optional "-" and an optional fraction, a "." between digits:
// no exponent, no point at either end, nothing else.
TEST(NumberText, ADecimalIsDigitsWithAnOptionalFractionWithinItsRange) {
  EXPECT_EQ(ParseDecimalNumber("0.25", 0, false, 1e9), 0.25);
  EXPECT_EQ(ParseDecimalNumber("1000000000", 0, false, 1e9), 1e9);
  EXPECT_EQ(ParseDecimalNumber("0", 0, true, 1), 0.0);
  EXPECT_EQ(ParseDecimalNumber("5", 0, false, 1e9), 5.0);
  EXPECT_EQ(ParseDecimalNumber("007.50", 0, false, 1e9), 7.5);
  EXPECT_EQ(ParseDecimalNumber("-1.5", -2, true, 0), -1.5);
  for (const char* bad : {"0",          "-1",
                          "1e400",      "inf",
                          "nan",        "1x",
                          "",           " 1",
                          "+1",         "0x1",
                          "1000000001", "1e3",
                          "1E3",        ".5",
                          "5.",         "1e-9",
                          "+5",         "0x10",
                          "5s",         "-",
                          "-.5",        "1..5",
                          "1.5.",       "1,5",
                          "0.0",        "1000000000.000001"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ParseDecimalNumber(bad, 0, false, 1e9), std::nullopt);
  }
}

// Every 64-bit number printed reads back as itself, and a range takes it exactly when it lies
// inside (seeded trials).
TEST(NumberText, PrintedNumbersReadBackAndRangesTakeWhatIsInside) {
  std::mt19937_64 random(20261217);
  for (int trial = 0; trial < 20000; ++trial) {
    const auto n = static_cast<std::int64_t>(random() >> (random() % 64));
    const std::int64_t value = trial % 2 ? n : -n;
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, value);
    ASSERT_EQ(ParseWholeNumber(text, INT64_MIN, INT64_MAX), value) << text;
    const std::int64_t a = static_cast<std::int64_t>(random() % 2001) - 1000,
                       b = static_cast<std::int64_t>(random() % 2001) - 1000;
    const std::int64_t low = std::min(a, b), high = std::max(a, b);
    const std::int64_t small = static_cast<std::int64_t>(random() % 2401) - 1200;
    std::snprintf(text, sizeof text, "%" PRId64, small);
    EXPECT_EQ(ParseWholeNumber(text, low, high).has_value(), small >= low && small <= high) << text;
  }
}

}  // namespace
}  // namespace pw
