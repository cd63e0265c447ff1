/*
 * Encodes each UTF-16 unit separately, and rewrites script source by decoding its four-byte
 * sequences to surrogate pairs and sending those through the same encoder.
 */
#include "host/script/engine_text.h"

#include "platform/rtl/strings.h"

namespace pw::host {

namespace {

void AppendUnit(std::string& out, char32_t unit) {
  if (unit < 0x80) {
    out.push_back(static_cast<char>(unit));
  } else if (unit < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
    out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
  } else {
    // Surrogates land here too: U+1F600 is D83D DE00 and becomes ED A0 BD ED B8 80, six bytes.
    out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
    out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
  }
}

}  // namespace

std::string WideToEngineText(WideStringView text) {
  std::string out;
  out.reserve(text.size());
  for (const char16_t unit : text) AppendUnit(out, unit);
  return out;
}

WideString EngineTextToWide(std::string_view text) { return Utf8ToWideKeepingSurrogates(text); }

std::string SourceToEngineText(std::string_view utf8) {
  // Only whole four-byte sequences change; everything else (a broken sequence too, so that the
  // bytes after it read as before) is copied as it is.
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    // Lead bytes F0 to F7 qualify; a sequence cut off by the end of the text is copied byte by
    // byte.
    if ((c & 0xF8) == 0xF0 && i + 4 <= utf8.size()) {
      const WideString pair = EngineTextToWide(utf8.substr(i, 4));
      // Two units alone prove nothing, since malformed bytes can read as two U+FFFD; the first
      // must be a high surrogate.
      if (pair.size() == 2 && pair[0] >= 0xD800 && pair[0] < 0xDC00) {
        out += WideToEngineText(pair);
        i += 4;
        continue;
      }
    }
    out.push_back(static_cast<char>(c));
    ++i;
  }
  return out;
}

}  // namespace pw::host
