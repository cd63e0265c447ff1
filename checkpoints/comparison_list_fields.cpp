#include "checkpoints/comparison_list_fields.h"

#include <algorithm>
#include <bit>

#include "checkpoints/compare/stored_page.h"
#include "checkpoints/comparison_item.h"
#include "core/files/crc32.h"
#include "interfaces/pwWebTesting.h"
#include "platform/automation/bstr.h"
#include "platform/rtl/strings.h"

namespace pw::checkpoints {

std::vector<WideString> ComparisonListFields(IpwProjectNode* element) {
  auto item = QueryAs<IpwWebCmpItemData>(element);
  if (!item) return {};
  // Our own element's page is read where it is: a stored page is not copied to be listed.
  BString copy, page;
  WideStringView html;
  if (const auto* own = dynamic_cast<const TpwWebCmpProjectItem*>(item.Get())) {
    html = own->Data().html;
  } else {
    item->GetHTML(copy.Put());
    html = copy.View();
  }
  item->GetSourcePage(page.Put());
  std::uint32_t crc = 0;
  Crc32Init(crc);
  if constexpr (std::endian::native == std::endian::little) {
    // The code units are their little-endian bytes; in pieces the length's type holds.
    constexpr std::size_t kPiece = std::size_t{1} << 28;
    for (std::size_t at = 0; at < html.size(); at += kPiece) {
      const std::size_t n = std::min(kPiece, html.size() - at);
      crc = Crc32Update(crc, html.data() + at, static_cast<std::int32_t>(2 * n));
    }
  } else {
    for (char16_t c : html) {
      const unsigned char bytes[2] = {static_cast<unsigned char>(c & 0xFF), static_cast<unsigned char>(c >> 8)};
      crc = Crc32Update(crc, bytes, 2);
    }
  }
  crc ^= 0xFFFFFFFFu;
  return {u"mode=" + ModeWords(item->GetMode()), WideString(u"raw=") + (item->GetRawRetrieval() ? u"1" : u"0"),
          u"page=" + WideString(page.View()), u"html=" + IntToWide(static_cast<long long>(html.size())),
          u"crc=" + IntToHexWide(crc, 8)};
}

}  // namespace pw::checkpoints
