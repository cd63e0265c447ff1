// Texts as the page-side helpers answer a list of them (a list's item texts, an object's member
// names: browser/page_side/dom_names.h), the bytes taken as UTF-8: read or refused; what reads
// covers the whole text (the lengths add up to what follows the semicolon) and, written back in
// the plain form, reads as the same texts. The same bytes as the digits of a BigInt the page
// answered (browser/page_side/call_values.h, PlainVariant): a whole number a script holds exactly,
// equal to the digits, or refused.
#include <cstdint>
#include <string>

#include "browser/page_side/call_values.h"
#include "browser/page_side/dom_names.h"
#include "fuzz/fuzz_support.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

using namespace pw;

namespace {

void BigInt(const std::string& digits) {
  const browser::RemoteValue value{{{"type", "bigint"}, {"unserializableValue", digits + "n"}}};
  OleVariant v;
  try {
    v = browser::page_side::PlainVariant(value);
  } catch (const EOleSysError&) {
    return;  // refused
  }
  double number = 0;
  if (v.Get().vt == VT_I4) number = v.Get().lVal;
  else if (v.Get().vt == VT_R8) number = v.Get().dblVal;
  else fuzz::Check(false, "a BigInt answered as no number");
  fuzz::Check(number >= -9007199254740991.0 && number <= 9007199254740991.0, "a BigInt beyond a script's numbers");
  // The digits are a whole number in decimal, perhaps negative, and the number is theirs.
  const bool negative = !digits.empty() && digits[0] == '-';
  fuzz::Check(digits.size() > (negative ? 1u : 0u), "no digits read as a number");
  std::int64_t expected = 0;
  for (std::size_t i = negative ? 1 : 0; i < digits.size(); ++i) {
    fuzz::Check(digits[i] >= '0' && digits[i] <= '9', "a BigInt of other characters read as a number");
    expected = expected * 10 + (digits[i] - '0');
  }
  fuzz::Check(static_cast<double>(negative ? -expected : expected) == number, "a BigInt read as another number");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(fuzz::AsText(data, size));
  BigInt(bytes);
  const WideString text = Utf8ToWide(bytes);
  const auto texts = browser::page_side::ParseItemTexts(text);
  if (!texts) return 0;
  std::u16string lengths, joined;
  for (std::size_t i = 0; i < texts->size(); ++i) {
    const std::u16string_view t = (*texts)[i];
    fuzz::Check(t.data() >= text.data() && t.data() + t.size() <= text.data() + text.size(),
                "a text outside the answer");
    if (i > 0) lengths += u',';
    lengths += Utf8ToWide(std::to_string(t.size()));
    joined += t;
  }
  fuzz::Check(text.size() >= joined.size() + 1 && text.substr(text.size() - joined.size()) == joined,
              "the texts are not what follows the lengths");
  const std::u16string written = lengths + u';' + joined;
  const auto again = browser::page_side::ParseItemTexts(written);
  fuzz::Check(again && *again == *texts, "written back, the texts read differently");
  return 0;
}
