// The checkpoint update link (UTF-8): reading never fails; what reads is written back as the same
// link text (keys in their braced upper-case form) and reads again as the same fields; a link
// made from any texts without "|" reads back as those texts.
#include <cstdint>
#include <string_view>

#include "checkpoints/compare/data_files.h"
#include "fuzz/fuzz_support.h"
#include "platform/com/guid.h"
#include "platform/rtl/strings.h"

using namespace pw;
using namespace pw::checkpoints;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const WideString text = Utf8ToWide(fuzz::AsText(data, size));
  if (const auto link = ParseCheckpointUpdateLink(text)) {
    const WideString again = MakeCheckpointUpdateLink(link->keyA, link->keyB, link->s1, link->s2, link->s3);
    const auto reread = ParseCheckpointUpdateLink(again);
    fuzz::Check(reread && reread->keyA == link->keyA && reread->keyB == link->keyB && reread->s1 == link->s1 &&
                    reread->s2 == link->s2 && reread->s3 == link->s3,
                "a link read back differs");
    fuzz::Check(MakeCheckpointUpdateLink(reread->keyA, reread->keyB, reread->s1, reread->s2, reread->s3) == again,
                "a link written twice differs");
  }
  // The input's pieces between "|" as the three texts of a new link.
  WideString pieces[3];
  std::size_t n = 0;
  for (char16_t c : text) {
    if (c == u'|') {
      if (++n == 3) break;
      continue;
    }
    pieces[n] += c;
  }
  const GUID key = MakeGuid("{01234567-89AB-CDEF-0123-456789ABCDEF}");
  const auto made = ParseCheckpointUpdateLink(MakeCheckpointUpdateLink(key, key, pieces[0], pieces[1], pieces[2]));
  fuzz::Check(made && made->s1 == pieces[0] && made->s2 == pieces[1] && made->s3 == pieces[2],
              "a made link reads back differently");
  return 0;
}
