// Numbers of the command line (platform/rtl/number_text.h): a whole number reads exactly when the
// text is an optional "-" and decimal digits whose value fits 64 bits, agreeing with strtoll; it
// prints back as a text that reads as the same number; a range takes it exactly when it lies
// inside; a list reads as its pieces read one by one; a decimal that reads is finite, inside its
// range, and its shortest printed form reads as the same number.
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
  if (const auto decimal = ParseDecimalNumber(text, 0, false, 1e9)) {
    fuzz::Check(*decimal > 0 && *decimal <= 1e9, "a decimal outside its range");
    char printed[64];
    const auto [stop, error] = std::to_chars(printed, printed + sizeof printed, *decimal);
    fuzz::Check(error == std::errc(), "a decimal that does not print");
    fuzz::Check(ParseDecimalNumber(std::string_view(printed, static_cast<std::size_t>(stop - printed)), 0, false,
                                   1e9) == decimal,
                "a printed decimal read as another number");
  }
  return 0;
}
