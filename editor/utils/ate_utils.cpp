/*
 * Helpers for ordering ranges, searching, comparing and padding strings, converting hex and
 * finding line breaks quickly. They keep nothing between calls and answer by value or through a
 * reference parameter. PosFrom and FirstNonBlank give positions that count from 1, with 0 for
 * nothing found, though FirstNonBlank takes its start counted from 0.
 */
#include "editor/utils/ate_utils.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/rtl/strings.h"
#include "platform/ui/window_system.h"

namespace pw::editor {

void SwapInts(std::int32_t& a, std::int32_t& b) { std::swap(a, b); }
void OrderInts(std::int32_t& a, std::int32_t& b) {
  if (a > b) std::swap(a, b);
}
void SwapRectPoints(TRect& r) {
  std::swap(r.Left, r.Right);
  std::swap(r.Top, r.Bottom);
}
bool IsRectZero(const TRect& r) { return r.Left == 0 && r.Top == 0 && r.Right == 0 && r.Bottom == 0; }
bool IsRectCollapsed(const TRect& r) { return r.Left == r.Right && r.Top == r.Bottom; }
TRect EmptyRect() { return {}; }
void NormalizeRange(const TRect& r, TRect& out) {
  out = r;
  // Only the line order counts: (8,5)-(2,3) becomes (2,3)-(8,5), while a range within one line
  // keeps its columns as given.
  if (out.Top > out.Bottom) SwapRectPoints(out);
}
void SetWideString(WideString& s, const char16_t* p, std::int32_t len) {
  len = std::max(len, 0);
  if (p)
    s.assign(p, static_cast<std::size_t>(len));
  else
    s.assign(static_cast<std::size_t>(len), u'\0');
}

std::int32_t PosFrom(std::string_view sub, std::string_view s, std::int32_t offset) {
  if (sub.empty() || s.empty() || offset < 1) return 0;
  if (static_cast<std::size_t>(offset) > s.size()) return 0;
  const std::size_t from = static_cast<std::size_t>(offset - 1);
  // The subtraction cannot wrap, as offset was checked against the size above. PosFrom("b",
  // "abcb", 3) searches from index 2, finds index 3 and answers 4.
  if (sub.size() > s.size() - from) return 0;
  const std::size_t at = s.find(sub, from);
  return at == std::string_view::npos ? 0 : static_cast<std::int32_t>(at + 1);
}

namespace {
// Bytes compare unsigned, and folding touches only ASCII a to z. After an equal common part the
// length difference decides: "ab" against the 4 bytes "abcd" gives -2. A zero byte does not end p,
// so n bytes must be readable there.
std::int32_t CompareBounded(std::string_view s, const char* p, std::int32_t n, bool fold) {
  if (!p) n = 0;
  n = std::max(n, 0);
  const std::int32_t len = static_cast<std::int32_t>(s.size());
  const std::int32_t m = std::min(len, n);
  auto up = [fold](unsigned char c) -> int { return fold && c >= 'a' && c <= 'z' ? c - 32 : c; };
  for (std::int32_t i = 0; i < m; ++i) {
    const int a = up(static_cast<unsigned char>(s[static_cast<std::size_t>(i)]));
    const int b = up(static_cast<unsigned char>(p[i]));
    if (a != b) return a - b;
  }
  return len - n;
}
}  // namespace

std::int32_t CompareTextBounded(std::string_view s, const char* p, std::int32_t n) {
  return CompareBounded(s, p, n, true);
}
std::int32_t CompareStrBounded(std::string_view s, const char* p, std::int32_t n) {
  return CompareBounded(s, p, n, false);
}

std::int32_t EnsureRange(std::int32_t value, std::int32_t low, std::int32_t high) {
  // low wins when the bounds cross: EnsureRange(5, 0, -1) gives 0.
  return std::max(low, std::min(value, high));
}

void PadRightWide(WideString& s, std::int32_t len) {
  if (len > 0 && s.size() < static_cast<std::size_t>(len)) s.resize(static_cast<std::size_t>(len), u' ');
}

std::int32_t FirstNonBlank(WideStringView s, std::int32_t from) {
  for (std::size_t i = static_cast<std::size_t>(std::max(from, 0)); i < s.size(); ++i)
    if (s[i] != u' ' && s[i] != u'\t') return static_cast<std::int32_t>(i + 1);
  return 0;
}

bool IsAltDown() { return GetAsyncKeyDown(VK_MENU); }

WideString AteWideTrimRight(WideStringView s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] <= 32 && s[n - 1] != 1) --n;
  return WideString(s.substr(0, n));
}

void BytesToHexText(WideStringView s, WideString& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // s must not view out, which is overwritten before s is read. Unit 0x4A becomes 0x4134 followed
  // by 0: '4' in the low byte, 'A' in the high one.
  out.assign(s.size() * 2, u'\0');
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned b = s[i] & 0xFF;
    // Two bytes at byte offset 4 * i: the first unit of the pair holds both digits.
    out[2 * i] = static_cast<char16_t>(static_cast<unsigned char>(kHex[b >> 4]) |
                                       (static_cast<unsigned>(static_cast<unsigned char>(kHex[b & 15])) << 8));
  }
}

std::int32_t HexDigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  // Everything else is computed as an uppercase letter: 'A' gives 10, but 'G' gives 16, so only
  // hex digits stay within 0..15.
  return static_cast<std::int32_t>(c) - 65 + 10;
}

void HexTextToBytes(WideStringView s, WideString& out) {
  out.assign(s.size() / 2, u'\0');
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
    // "4A" gives 16 * 4 + 10 = 74; an odd last character is ignored.
    const std::int32_t v = 16 * HexDigitValue(s[i]) + HexDigitValue(s[i + 1]);
    out[i / 2] = static_cast<char16_t>(v & 0xFF);
  }
}

bool IsPrintableWideChar(char16_t c) { return !(c < 32 || (c >= 127 && c <= 159)); }

WideString WideUpperCaseEx(WideStringView s) { return WideUpperCase(s); }

const char16_t* FindLineBreak(const char16_t* p, const char16_t* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi16(u'\r'), lf = _mm_set1_epi16(u'\n');
  while (end - p >= 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(x, cr), _mm_cmpeq_epi16(x, lf)));
    // The mask has two bits per unit: a break in unit 3 sets bits 6 and 7, and 6 / 2 gives 3.
    if (mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask)) / 2;
    p += 8;
  }
#else
  constexpr std::uint64_t kOnes = 0x0001000100010001ull, kHigh = 0x8000800080008000ull;
  while (end - p >= 4) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    // Flags a block when some unit is below 14, as CR (13) and LF (10) are. A tab (9) flags it
    // too, so the units are then checked one by one.
    if (((x - kOnes * 14) & ~x & kHigh) != 0) {
      for (int i = 0; i < 4; ++i)
        if (p[i] == u'\r' || p[i] == u'\n') return p + i;
    }
    p += 4;
  }
#endif
  while (p < end && *p != u'\r' && *p != u'\n') ++p;
  return p;
}

}  // namespace pw::editor
