#include "host/script/engine_text.h"

namespace pw::host {

namespace {

void AppendUnit(std::string& out, char32_t unit) {
  if (unit < 0x80) {
    out.push_back(static_cast<char>(unit));
  } else if (unit < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
    out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
  } else {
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

WideString EngineTextToWide(std::string_view text) {
  WideString out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = byte(i);
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t least = 0;  // the smallest code point that needs this length (shorter forms are refused)
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07, least = 0x10000;
    }
    bool ok = len != 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) {
      const unsigned char cc = byte(i + k);
      ok = (cc & 0xC0) == 0x80;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok || cp < least || cp > 0x10FFFF) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));  // a surrogate of a pair stays a code unit
    }
    i += len;
  }
  return out;
}

std::string SourceToEngineText(std::string_view utf8) {
  // Only whole four-byte sequences change; everything else (a broken sequence too, so that the
  // bytes after it read as before) is copied as it is.
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if ((c & 0xF8) == 0xF0 && i + 4 <= utf8.size()) {
      const WideString pair = EngineTextToWide(utf8.substr(i, 4));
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
