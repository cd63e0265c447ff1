/*
 * Converts text between UTF-8 and UTF-16, folds case without a locale, and trims, formats and
 * prints values as text. The decoding functions share one decoder, DecodeUtf8Into, and differ in
 * whether surrogates survive and in who provides the buffer. Case mapping rests on three constant
 * tables that WideLowerChar and WideUpperChar read in opposite directions. The wide comparison and
 * the hash both fold through WideLowerChar, so a change to the tables changes order and lookup in
 * containers built on them. Malformed text is replaced or reported by its position, not raised as
 * an error.
 */
#include "platform/rtl/strings.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pw {

namespace {

// The surrogate halves of UTF-16: a high one at `i` followed by a low one is a pair.
constexpr bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool PairAt(WideStringView s, std::size_t i) {
  // The bound is tested before s[i + 1] is read, so a high surrogate at the very end is unpaired.
  // The index i itself must be inside the text.
  return s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF;
}

// Each byte gives at most one UTF-16 unit (a four-byte sequence gives two), so the text is
// written into a string of the input's length and cut to what was written; runs of ASCII bytes
// are widened sixteen (SSE2) or eight at a time (a page of megabytes is mostly ASCII).
char16_t* DecodeUtf8Into(std::string_view s, bool keepSurrogates, char16_t* out) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < n) {
#if defined(__SSE2__)
    // No step of the decoder writes more units than it consumes bytes, so `out` is never further
    // along than `i`, and sixteen more units fit whenever sixteen more bytes are left.
    for (; i + 16 <= n; i += 16, out += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
      // The mask collects the top bit of each byte; a set bit means a byte outside ASCII, and the
      // block is left to the slower loops.
      if (_mm_movemask_epi8(bytes) != 0) break;
      const __m128i zero = _mm_setzero_si128();
      // Interleaving with zero bytes puts the zero in the high half of each little-endian unit:
      // 0x41 becomes 0x0041.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
    }
#endif
    // Also picks up the first half of a sixteen-byte block whose non-ASCII byte lies in the second
    // half.
    for (; i + 8 <= n; i += 8, out += 8) {
      std::uint64_t word;
      // A copy, because the text may start at an address not aligned for a 64-bit read.
      std::memcpy(&word, s.data() + i, 8);
      if (word & 0x8080808080808080ull) break;
      for (std::size_t k = 0; k < 8; ++k) out[k] = static_cast<char16_t>(byte(i + k));
    }
    // The block loops may have used up the text, and byte(i) would then read past its end.
    if (i >= n) break;
    unsigned char c = byte(i);
    char32_t cp;
    std::size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else {
      *out++ = u'\uFFFD';
      // A continuation byte or an impossible lead byte costs one U+FFFD, and decoding resumes at
      // the very next byte.
      ++i;
      continue;
    }
    // A sequence cut off by the end of the text gives one U+FFFD for its lead, then its remaining
    // bytes are judged on their own: E2 82 at the end gives two.
    if (i + len > n) {
      *out++ = u'\uFFFD';
      ++i;
      continue;
    }
    bool ok = true;
    for (std::size_t k = 1; k < len; ++k) {
      unsigned char cc = byte(i + k);
      if ((cc & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The smallest code point that needs each length, indexed by length. A smaller value is an
    // overlong form: C0 AF decodes to 0x2F, below 0x80, and is refused.
    static const char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || cp < minimum[len] || cp > 0x10FFFF || (!keepSurrogates && IsSurrogate(cp))) {
      *out++ = u'\uFFFD';
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // The 20 bits left are split into two halves of ten: U+1F600 leaves 0xF600, giving 0xD800 +
      // 0x3D = D83D and 0xDC00 + 0x200 = DE00.
      cp -= 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

WideString DecodeUtf8(std::string_view s, bool keepSurrogates) {
  WideString result(s.size(), u'\0');
  result.resize(static_cast<std::size_t>(DecodeUtf8Into(s, keepSurrogates, result.data()) - result.data()));
  return result;
}

}  // namespace

WideString Utf8ToWide(std::string_view s) { return DecodeUtf8(s, false); }
char16_t* Utf8ToWideInto(std::string_view s, char16_t* out) { return DecodeUtf8Into(s, false, out); }
WideString Utf8ToWideKeepingSurrogates(std::string_view s) { return DecodeUtf8(s, true); }

// Separators are held back in `gap` until another kept character arrives, so a run of them yields
// one hyphen and a trailing run none. A title with nothing to keep, or made of dots and hyphens
// alone, gives an empty word, which the caller has to expect.
std::string FileNameWord(std::string_view title) {
  std::string word;
  bool gap = false;
  for (const char c : title) {
    const auto b = static_cast<unsigned char>(c);
    // A hyphen before the first kept character counts as a gap, so the word can't begin like a
    // command-line option.
    const bool kept = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                      c == '_' || (c == '-' && !word.empty()) || b >= 0x80;
    if (kept) {
      if (gap && !word.empty()) word += '-';
      word += c;
      gap = false;
    } else {
      gap = true;
    }
  }
  while (!word.empty() && (word.back() == '.' || word.back() == '-')) word.pop_back();
  return word;
}

// Gives the index of the lead byte of the bad sequence, not of the byte inside it that broke the
// rule: for 'a' E2 41 the answer is 1.
std::size_t FirstNonUtf8Byte(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    const auto b = static_cast<unsigned char>(line[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    // C0 and C1 are left out because they could start only overlong forms. The narrowed
    // second-byte ranges below do the rest: E0 and F0 exclude overlong forms, ED excludes
    // surrogates, and F4 excludes values past U+10FFFF.
    if (b >= 0xC2 && b <= 0xDF) length = 2;
    else if (b >= 0xE0 && b <= 0xEF) length = 3, low = b == 0xE0 ? 0xA0 : 0x80, high = b == 0xED ? 0x9F : 0xBF;
    else if (b >= 0xF0 && b <= 0xF4) length = 4, low = b == 0xF0 ? 0x90 : 0x80, high = b == 0xF4 ? 0x8F : 0xBF;
    else return i;
    if (i + length > line.size()) return i;
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(line[i + k]);
      if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return i;
    }
    i += length;
  }
  return std::string_view::npos;
}

std::size_t FirstUnpairedSurrogate(WideStringView s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!IsSurrogate(s[i])) continue;
    // PairAt wants a high half at i, so a low half met here has no partner before it; the low half
    // of a good pair is stepped over below.
    if (!PairAt(s, i)) return i;
    ++i;
  }
  return WideStringView::npos;
}

std::string WideToUtf8(WideStringView s) {
  // Two passes, the length first: no growth of the text and no call per character (file names
  // are converted at every system call that takes one).
  std::size_t length = 0;
  // This pass must choose the same sizes as the writing pass, which stores through a bare pointer
  // with no bounds check.
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c < 0x80) length += 1;
    else if (c < 0x800) length += 2;
    else if (PairAt(s, i)) length += 4, ++i;
    else length += 3;  // the rest of the plane, and an unpaired surrogate's U+FFFD
  }
  std::string out(length, '\0');
  char* p = out.data();
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp < 0x80) {
      *p++ = static_cast<char>(cp);
      continue;
    }
    if (PairAt(s, i)) {
      // The reverse of the split in DecodeUtf8Into: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
      // = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (IsSurrogate(cp)) {
      cp = 0xFFFD;
    }
    if (cp < 0x800) {
      *p++ = static_cast<char>(0xC0 | (cp >> 6));
      *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *p++ = static_cast<char>(0xE0 | (cp >> 12));
      *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *p++ = static_cast<char>(0xF0 | (cp >> 18));
      *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

namespace {

// Ranges where upper and lower case alternate: even code = upper, odd = lower (or the
// reverse when `oddUpper`).
struct PairRange {
  char16_t first, last;
  bool oddUpper;
};
// A range's parity holds from end to end, so a letter that breaks the alternation must stay
// outside: 0x0130, 0x0131 and 0x0138 fall between ranges and map to themselves.
constexpr PairRange kPairRanges[] = {
    {0x0100, 0x012F, false}, {0x0132, 0x0137, false}, {0x0139, 0x0148, true},  {0x014A, 0x0177, false},
    {0x0179, 0x017E, true},  {0x0182, 0x0185, false}, {0x01A0, 0x01A5, false}, {0x01DE, 0x01EF, false},
    {0x01F8, 0x021F, false}, {0x0222, 0x0233, false}, {0x0246, 0x024F, false}, {0x03D8, 0x03EF, false},
    {0x0460, 0x0481, false}, {0x048A, 0x04BF, false}, {0x04C1, 0x04CE, true},  {0x04D0, 0x052F, false},
    {0x1E00, 0x1E95, false}, {0x1EA0, 0x1EFF, false}, {0x2C80, 0x2CE3, false}, {0xA640, 0xA66D, false},
    {0xA680, 0xA69B, false}, {0xA722, 0xA72F, false}, {0xA732, 0xA76F, false}, {0xA77E, 0xA787, false},
    {0xA790, 0xA793, false}, {0xA796, 0xA7A9, false},
};

// Ranges where the lower case letter lies at a fixed distance from the upper case one.
struct ShiftRange {
  char16_t first, last;  // upper-case range
  int delta;             // lower = upper + delta
};
// Gaps matter here too: 0x00D7, the multiplication sign, is left out, and with it 0x00F7, the
// division sign, 32 above it.
constexpr ShiftRange kShiftRanges[] = {
    {0x0041, 0x005A, 32},  {0x00C0, 0x00D6, 32},  {0x00D8, 0x00DE, 32},  {0x0391, 0x03A1, 32},
    {0x03A3, 0x03AB, 32},  {0x0388, 0x038A, 37},  {0x038E, 0x038F, 63},  {0x0410, 0x042F, 32},
    {0x0400, 0x040F, 80},  {0x0531, 0x0556, 48},  {0x10A0, 0x10C5, 7264}, {0x1F08, 0x1F0F, -8},
    {0x1F18, 0x1F1D, -8},  {0x1F28, 0x1F2F, -8},  {0x1F38, 0x1F3F, -8},  {0x1F48, 0x1F4D, -8},
    {0x1F68, 0x1F6F, -8},  {0x2160, 0x216F, 16},  {0x24B6, 0x24CF, 26},  {0x2C00, 0x2C2E, 48},
    {0xFF21, 0xFF3A, 32},
};

// A pair that fits neither kind of range, such as 0x01C4 and 0x01C6, which have the title-case
// form 0x01C5 between them.
struct Single {
  char16_t upper, lower;
};
constexpr Single kSingles[] = {
    {0x0178, 0x00FF}, {0x0386, 0x03AC}, {0x038C, 0x03CC}, {0x0181, 0x0253}, {0x0186, 0x0254},
    {0x0187, 0x0188}, {0x018B, 0x018C}, {0x0191, 0x0192}, {0x0198, 0x0199}, {0x01A7, 0x01A8},
    {0x01AC, 0x01AD}, {0x01AF, 0x01B0}, {0x01B3, 0x01B4}, {0x01B5, 0x01B6}, {0x01B8, 0x01B9},
    {0x01BC, 0x01BD}, {0x01C4, 0x01C6}, {0x01C7, 0x01C9}, {0x01CA, 0x01CC}, {0x01CD, 0x01CE},
    {0x01CF, 0x01D0}, {0x01D1, 0x01D2}, {0x01D3, 0x01D4}, {0x01D5, 0x01D6}, {0x01D7, 0x01D8},
    {0x01D9, 0x01DA}, {0x01DB, 0x01DC}, {0x01F1, 0x01F3}, {0x01F4, 0x01F5},
};

}  // namespace

// ASCII is answered without the tables. A code found in no table comes back unchanged.
char16_t WideLowerChar(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  for (const auto& r : kShiftRanges)
    if (c >= r.first && c <= r.last) return static_cast<char16_t>(c + r.delta);
  for (const auto& r : kPairRanges)
    if (c >= r.first && c <= r.last) {
      // In 0x0139..0x0148 odd codes are upper case, so 0x0139 gives 0x013A and 0x013A stays.
      bool isUpper = ((c & 1) != 0) == r.oddUpper;
      return isUpper ? static_cast<char16_t>(c + 1) : c;
    }
  for (const auto& s : kSingles)
    if (s.upper == c) return s.lower;
  return c;
}

char16_t WideUpperChar(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  for (const auto& r : kShiftRanges) {
    // The lower-case range is derived in int, since delta may be negative: 0x1F08..0x1F0F with -8
    // is matched as 0x1F00..0x1F07.
    int lo = r.first + r.delta, hi = r.last + r.delta;
    if (c >= lo && c <= hi) return static_cast<char16_t>(c - r.delta);
  }
  for (const auto& r : kPairRanges)
    if (c >= r.first && c <= r.last) {
      bool isUpper = ((c & 1) != 0) == r.oddUpper;
      return isUpper ? c : static_cast<char16_t>(c - 1);
    }
  for (const auto& s : kSingles)
    if (s.lower == c) return s.upper;
  // Two lower-case letters share this capital, and the shift table leads back to 0x03C3 alone, so
  // upper-casing and then lower-casing 0x03C2 gives 0x03C3.
  if (c == 0x03C2) return 0x03A3;  // final sigma
  return c;
}

WideString WideLowerCase(WideStringView s) {
  WideString r(s);
  for (auto& c : r) c = WideLowerChar(c);
  return r;
}

WideString WideUpperCase(WideStringView s) {
  WideString r(s);
  for (auto& c : r) c = WideUpperChar(c);
  return r;
}

// When one text is the beginning of the other, the shorter comes first. Folding to lower case
// decides the order around the letters: '_' (0x5F) sorts before 'A', which counts as 0x61.
int CompareTextIgnoringCase(WideStringView a, WideStringView b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    char16_t x = a[i], y = b[i];
    if (x == y) continue;
    x = WideLowerChar(x);
    y = WideLowerChar(y);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int CompareTextIgnoringCase(std::string_view a, std::string_view b) {
  // Taken as unsigned, so bytes of 0x80 and above sort after ASCII whether or not plain char is
  // signed.
  auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    int x = lower(static_cast<unsigned char>(a[i])), y = lower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Folds with the same function as the comparison, so texts that compare equal get equal hashes, as
// unordered containers require.
std::size_t IgnoringCaseHash::operator()(WideStringView s) const noexcept {
  std::size_t h = 1469598103934665603ull;
  for (char16_t c : s) h = (h ^ WideLowerChar(c)) * 1099511628211ull;
  return h;
}

// The trimmed temporary lives until the end of the full expression, long enough for WideTrimLeft
// to copy from its view.
WideString WideTrim(WideStringView s) { return WideTrimLeft(WideTrimRight(s)); }

WideString WideTrimRight(WideStringView s) {
  std::size_t e = s.size();
  while (e > 0 && s[e - 1] <= u' ') --e;
  return WideString(s.substr(0, e));
}

WideString WideTrimLeft(WideStringView s) {
  std::size_t b = 0;
  while (b < s.size() && s[b] <= u' ') ++b;
  return WideString(s.substr(b));
}

namespace {

// CR and LF are single units in UTF-16 and single bytes in UTF-8: one walk serves both.
template <typename Char>
std::basic_string<Char> LinesOf(std::basic_string_view<Char> s) {
  std::basic_string<Char> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A CR before LF is dropped and the LF is copied in the next round: "a\r\r\nb" becomes
    // "a\n\nb". The result can't outgrow the input, so the reservation suffices.
    if (s[i] != Char('\r')) out += s[i];
    else if (i + 1 == s.size() || s[i + 1] != Char('\n')) out += Char('\n');
  }
  return out;
}

}  // namespace

WideString WithLineFeeds(WideStringView s) { return LinesOf(s); }

std::string WithLineFeeds(std::string_view s) { return LinesOf(s); }

WideString IntToWide(long long v) { return AsciiToWide(std::to_string(v)); }

// There is no escape for a percent sign: "%%s" with the argument "x" gives "%x". Arguments left
// over are ignored.
WideString WideFormat(WideStringView pattern, std::initializer_list<WideStringView> args) {
  WideString out;
  auto arg = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u's' && arg != args.end()) {
      out += *arg++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::string HexBytes(std::span<const std::uint8_t> bytes, bool lower) {
  const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string HexCode(std::uint32_t code) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(code));
  return buffer;
}

// The width is a minimum and cuts nothing off: 0xABC gives "ABC" for 2 digits and "00ABC" for 5.
WideString IntToHexWide(unsigned long long v, int minDigits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llX", minDigits, v);
  return AsciiToWide(buf);
}

}  // namespace pw
