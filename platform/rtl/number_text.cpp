/*
 * Converts text with std::from_chars and then demands that it stopped at the very end of the text,
 * so trailing characters reject the input. The list form cuts the text at separators and hands
 * each piece to the single-number form. Bad input comes back as an empty optional, not as an
 * exception.
 */
#include "platform/rtl/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace pw {

std::optional<std::int64_t> ParseWholeNumber(std::string_view text, std::int64_t low, std::int64_t high) {
  // from_chars takes no "+" and no blank; a "-" alone or digits cut short leave text unread.
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
  if (text.empty() || error != std::errc() || stop != end || value < low || value > high) return std::nullopt;
  return value;
}

std::optional<std::vector<std::int64_t>> ParseWholeNumbers(std::string_view text, char separator,
                                                           std::span<const NumberRange> ranges) {
  std::vector<std::int64_t> numbers;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const bool last = i + 1 == ranges.size();
    const std::size_t stop = last ? text.size() : text.find(separator);
    if (stop == std::string_view::npos) return std::nullopt;
    const auto n = ParseWholeNumber(text.substr(0, stop), ranges[i].low, ranges[i].high);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
    // Drops the parsed piece and its separator: for "400x300" with 'x', the first pass cuts at 3
    // and leaves "300", which the last pass takes whole. With two ranges, "1x2x3" leaves "2x3" for
    // the last pass and fails there.
    text.remove_prefix(last ? stop : stop + 1);
  }
  return numbers;
}

namespace {

// Whether Text is one or more decimal digits.
bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<double> ParseDecimalNumber(std::string_view text, double low, bool lowIncluded, double high) {
  // The form first: from_chars alone would take an exponent, "inf" and "nan".
  std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
  const std::size_t point = digits.find('.');
  // Without a point the first substr takes everything, so "2" needs no fraction. ".5" and "5."
  // each leave one side empty, which AllDigits refuses.
  if (!AllDigits(digits.substr(0, point)) || (point != std::string_view::npos && !AllDigits(digits.substr(point + 1))))
    return std::nullopt;
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  if (value < low || (value == low && !lowIncluded) || value > high) return std::nullopt;
  return value;
}

}  // namespace pw
