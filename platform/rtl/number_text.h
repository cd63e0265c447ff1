// Numbers written as text by a person (a command line's values): the one reading of whole and
// decimal numbers that every pwhost command uses. A text is a number only as a whole: an optional
// "-" and decimal digits, nothing before or after (no blank, no "+", no "0x", no exponent, no
// unit), and within the range asked for; a decimal number may have a fraction, a "." between
// digits ("0.5"; not ".5", "5." or "1e3"). A whole number too large for 64 bits is out of range,
// never wrapped. Anything else is nullopt.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pw {

struct NumberRange {
  std::int64_t low, high;
};

// A whole number in [Low, High].
std::optional<std::int64_t> ParseWholeNumber(std::string_view text, std::int64_t low, std::int64_t high);

// Exactly Ranges.size() whole numbers joined by Separator ("400x300", "1,2,3,4"), each in its range.
std::optional<std::vector<std::int64_t>> ParseWholeNumbers(std::string_view text, char separator,
                                                           std::span<const NumberRange> ranges);

// A decimal number ("0.5", "2", "-1.25": digits, and a "." with digits after it) above Low (or
// equal to it when LowIncluded) and at most High, read as the nearest double.
std::optional<double> ParseDecimalNumber(std::string_view text, double low, bool lowIncluded, double high);

}  // namespace pw
