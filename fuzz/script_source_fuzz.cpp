// The text of a script file: decoded, it is well-formed UTF-8 without a byte-order mark that,
// written back in the file's own form (mark and encoding), gives the file's bytes again, and
// that written in each of the three marked forms decodes to itself. A UTF-16 file of an odd
// length is refused.
#include "fuzz/fuzz_support.h"
#include "host/script/script_source.h"
#include "platform/rtl/strings.h"

using namespace pw;

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF", kLittleMark = "\xFF\xFE", kBigMark = "\xFE\xFF";

std::string Utf16Bytes(std::string_view mark, const WideString& text, bool bigEndian) {
  std::string out(mark);
  for (char16_t u : text) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::AsText(data, size);
  const bool little = bytes.starts_with(kLittleMark), big = bytes.starts_with(kBigMark);
  const auto text = host::DecodeScriptSource(bytes);
  if ((little || big) && bytes.size() % 2 != 0) fuzz::Check(!text, "a UTF-16 file of an odd length decoded");
  if (!text) return 0;

  const WideString wide = Utf8ToWide(*text);
  fuzz::Check(WideToUtf8(wide) == *text, "the decoded text is no well-formed UTF-8");
  std::string back;
  if (little) back = Utf16Bytes(kLittleMark, wide, false);
  else if (big) back = Utf16Bytes(kBigMark, wide, true);
  else if (bytes.starts_with(kUtf8Mark)) back = std::string(kUtf8Mark) + *text;
  else back = *text;
  fuzz::Check(back == bytes, "the decoded text written back in the file's form differs from the file");

  for (const std::string& form :
       {std::string(kUtf8Mark) + *text, Utf16Bytes(kLittleMark, wide, false), Utf16Bytes(kBigMark, wide, true)}) {
    const auto again = host::DecodeScriptSource(form);
    fuzz::Check(again && *again == *text, "the text written with a mark decodes to another text");
  }
  return 0;
}
