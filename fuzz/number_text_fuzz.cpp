// Numbers of the command line (platform/rtl/number_text.h): a whole number reads exactly when the
// text is an optional "-" and decimal digits whose value fits 64 bits, agreeing with strtoll; it
// prints back as a text that reads as the same number; a range takes it exactly when it lies
// inside; a list reads as its pieces read one by one; a decimal reads exactly when it is digits
// with an optional fraction inside its range (and not lost below the smallest double), as the
// number strtod reads.
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/rtl/number_text.h"

using namespace pw;

namespace {

bool Digits(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzz::AsText(data, size));
  const auto whole = ParseWholeNumber(text, INT64_MIN, INT64_MAX);
  errno = 0;
  char* end = nullptr;
  const long long reference = std::strtoll(text.c_str(), &end, 10);
  const bool referenceReads = Digits(text) && errno != ERANGE && end == text.c_str() + text.size();
  fuzz::Check(whole.has_value() == referenceReads, "a whole number read where strtoll disagrees");
  if (whole) {
    fuzz::Check(*whole == reference, "a whole number read as another value");
    fuzz::Check(ParseWholeNumber(std::to_string(*whole), INT64_MIN, INT64_MAX) == whole, "printed, not read back");
    const std::int64_t low = -1000 + static_cast<std::int64_t>(size), high = 1000 - static_cast<std::int64_t>(size);
    fuzz::Check(ParseWholeNumber(text, low, high).has_value() == (*whole >= low && *whole <= high),
                "a range takes a number outside it or refuses one inside");
  }
  // A list of two: exactly its two pieces around the first "x", each read alone.
  const NumberRange ranges[] = {{INT32_MIN, INT32_MAX}, {0, 4000}};
  const auto list = ParseWholeNumbers(text, 'x', ranges);
  const std::size_t x = text.find('x');
  const bool piecesRead = x != std::string::npos && ParseWholeNumber(text.substr(0, x), INT32_MIN, INT32_MAX) &&
                          ParseWholeNumber(text.substr(x + 1), 0, 4000);
  fuzz::Check(list.has_value() == piecesRead, "a list read otherwise than its pieces");
  // A decimal: exactly when the text is digits with an optional fraction (a "." between digits)
  // whose value, as strtod reads it, lies inside the range; and then that value.
  const std::size_t point = text.find('.');
  const bool decimalForm = Digits(text.substr(0, point)) && text[0] != '-' &&
                           (point == std::string::npos || (Digits(text.substr(point + 1)) && text[point + 1] != '-'));
  errno = 0;
  const double referenceDecimal = decimalForm ? std::strtod(text.c_str(), nullptr) : 0;
  const bool representable = errno != ERANGE;  // not lost below the smallest double
  const auto decimal = ParseDecimalNumber(text, 0, false, 1e9);
  fuzz::Check(decimal.has_value() == (decimalForm && representable && referenceDecimal > 0 && referenceDecimal <= 1e9),
              "a decimal read where its form and range disagree");
  if (decimal) fuzz::Check(*decimal == referenceDecimal, "a decimal read as another number");
  return 0;
}
