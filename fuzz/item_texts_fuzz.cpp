// A list's item texts as its page-side helper answers them (browser/page_side/dom_object.h), the
// bytes taken as UTF-8: read or refused; what reads covers the whole text (the lengths add up to
// what follows the semicolon) and, written back in the plain form, reads as the same texts.
#include <cstdint>
#include <string>

#include "browser/page_side/dom_object.h"
#include "fuzz/fuzz_support.h"
#include "platform/rtl/strings.h"

using namespace pw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const WideString text = Utf8ToWide(fuzz::AsText(data, size));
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
