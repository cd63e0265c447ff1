#include "core/options/xml_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/rtl/strings.h"

namespace pw {

namespace {

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Printable ASCII other than the markup characters (and a space, where runs of them count) is
// written as it is.
bool Plain(char16_t c, bool spaceRuns) {
  return c > u' ' ? c < 0x7F && c != u'&' && c != u'<' && c != u'>' && c != u'"' && c != u'\''
                  : c == u' ' && !spaceRuns;
}

// How many code units from p on (n in all) are Plain: eight at a time where the processor has
// the vector instructions, as a long value is mostly such text.
std::size_t PlainPrefix(const char16_t* p, std::size_t n, bool spaceRuns) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const short low = spaceRuns ? 0x21 : 0x20;
  const __m128i first = _mm_set1_epi16(low);
  const __m128i span = _mm_set1_epi16(static_cast<short>(0x7E - low));
  const __m128i zero = _mm_setzero_si128();
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Inside [low, 0x7E] exactly when (v - low) does not pass the span, unsigned.
    const __m128i inside = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, first), span), zero);
    __m128i markup = _mm_cmpeq_epi16(v, _mm_set1_epi16('&'));
    markup = _mm_or_si128(markup, _mm_cmpeq_epi16(v, _mm_set1_epi16('<')));
    markup = _mm_or_si128(markup, _mm_cmpeq_epi16(v, _mm_set1_epi16('>')));
    markup = _mm_or_si128(markup, _mm_cmpeq_epi16(v, _mm_set1_epi16('"')));
    markup = _mm_or_si128(markup, _mm_cmpeq_epi16(v, _mm_set1_epi16('\'')));
    const int stop = _mm_movemask_epi8(_mm_andnot_si128(markup, inside)) ^ 0xFFFF;
    if (stop) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(stop))) / 2;
  }
#endif
  while (i < n && Plain(p[i], spaceRuns)) ++i;
  return i;
}

// Copies n ASCII code units as bytes.
void Narrow(char* to, const char16_t* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + i), _mm_packus_epi16(v, v));
  }
#endif
  for (; i < n; ++i) to[i] = static_cast<char>(p[i]);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

template <class T>
std::optional<T> ParseInteger(std::string_view text) {
  using U = std::make_unsigned_t<T>;
  std::string_view s = text;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s.front() == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;
  U magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  if (base == 16) {
    T v = static_cast<T>(magnitude);
    return negative ? static_cast<T>(U(0) - static_cast<U>(v)) : v;
  }
  const U limit = static_cast<U>(std::numeric_limits<T>::max()) + (negative ? 1u : 0u);
  if (magnitude > limit) return std::nullopt;
  return negative ? static_cast<T>(U(0) - magnitude) : static_cast<T>(magnitude);
}

}  // namespace

char32_t AppendXmlAttributeTextOrRefused(std::string& out, WideStringView s, bool spaceRuns) {
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (const std::size_t run = PlainPrefix(s.data() + i, n - i, spaceRuns)) {
      const std::size_t at = out.size();
      out.resize(at + run);
      Narrow(out.data() + at, s.data() + i, run);
      i += run - 1;
      continue;
    }
    char16_t c = s[i];
    if (const char* reference = XmlMarkupReference(c)) {
      out += reference;
      continue;
    }
    switch (c) {
      case u'\t': out += "&#9;"; continue;
      case u'\n': out += "&#10;"; continue;
      case u'\r': out += "&#13;"; continue;
      case u' ':
        if (spaceRuns && ((i > 0 && s[i - 1] == u' ') || (i + 1 < n && s[i + 1] == u' '))) out += "&#32;";
        else out += ' ';
        continue;
      default: break;
    }
    if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) return c;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (s[i + 1] - 0xDC00));
        ++i;
        continue;
      }
      return c;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) return c;
    AppendUtf8(out, c);
  }
  return kNoRefusedCharacter;
}

char32_t AppendXmlAttributeAsciiOrRefused(std::string& out, std::string_view s) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // The plain run from i: sixteen bytes at a time where the processor has the vector
    // instructions (the same rule as Plain, for bytes).
    std::size_t end = i;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi8(0x20), high = _mm_set1_epi8(0x7E);
    for (; end + 16 <= n; end += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + end));
      // Signed bytes: ASCII is 0..0x7F, so inside [0x20, 0x7E] is not below 0x20 and not above 0x7E.
      __m128i stop = _mm_or_si128(_mm_cmplt_epi8(v, low), _mm_cmpgt_epi8(v, high));
      stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
      stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
      stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
      stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
      stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8('\'')));
      if (const int mask = _mm_movemask_epi8(stop)) {
        end += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        break;
      }
    }
#endif
    while (end < n && Plain(static_cast<unsigned char>(s[end]), false)) ++end;
    out.append(s.data() + i, end - i);
    if (end == n) break;
    const char c = s[end];
    if (const char* reference = XmlMarkupReference(static_cast<unsigned char>(c))) out += reference;
    else if (c == '\t') out += "&#9;";
    else if (c == '\n') out += "&#10;";
    else if (c == '\r') out += "&#13;";
    else if (static_cast<unsigned char>(c) < 0x20) return static_cast<unsigned char>(c);
    else out += c;  // the apostrophe and DEL stand as they are
    i = end + 1;
  }
  return kNoRefusedCharacter;
}

WideString CharacterName(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return AsciiToWide(buf);
}

std::string FormatDouble(double value) {
  std::string out;
  AppendDouble(out, value);
  return out;
}

void AppendDouble(std::string& out, double value) {
  // A NaN keeps its sign; its payload is not written.
  if (std::isnan(value)) {
    out += std::signbit(value) ? "-NAN" : "NAN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-INF" : "INF";
    return;
  }
  // The fewest digits that read back to the same value, as [-]d.ddde(+|-)xx.
  char buf[64];
  const char* const end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
  const char* e = end - 1;
  while (*e != 'e') --e;
  const char* mantissa = buf;
  const bool negative = *mantissa == '-';
  if (negative) ++mantissa;
  // The significant digits without the point: at most 17 of them.
  char digits[32];
  std::size_t count = 0;
  for (const char* c = mantissa; c < e; ++c)
    if (*c != '.') digits[count++] = *c;
  int exponent = 0;
  for (const char* c = e + 2; c < end; ++c) exponent = exponent * 10 + (*c - '0');
  if (e[1] == '-') exponent = -exponent;

  // The text is put together here and added at once (at most 24 characters).
  char text[48];
  char* at = text;
  if (negative) *at++ = '-';
  auto put = [&](const char* from, std::size_t n) {
    std::memcpy(at, from, n);
    at += n;
  };
  // The general format: fixed notation while the value has at most 15 digits before the
  // decimal point and is at least 0.0001, else d.dddE[-]x.
  if (exponent >= -4 && exponent < 15) {
    if (exponent < 0) {
      put("0.000", static_cast<std::size_t>(1 - exponent));  // "0." and the zeros after the point
      put(digits, count);
    } else {
      const auto whole = static_cast<std::size_t>(exponent) + 1;
      if (count <= whole) {
        put(digits, count);
        std::memset(at, '0', whole - count);
        at += whole - count;
      } else {
        put(digits, whole);
        *at++ = '.';
        put(digits + whole, count - whole);
      }
    }
  } else {
    *at++ = digits[0];
    if (count > 1) {
      *at++ = '.';
      put(digits + 1, count - 1);
    }
    *at++ = 'E';
    at = std::to_chars(at, text + sizeof text, exponent).ptr;
  }
  out.append(text, static_cast<std::size_t>(at - text));
}

std::optional<std::int32_t> ParseInt32(std::string_view text) { return ParseInteger<std::int32_t>(text); }
std::optional<std::int64_t> ParseInt64(std::string_view text) { return ParseInteger<std::int64_t>(text); }

std::optional<double> ParseDouble(std::string_view text) {
  std::string_view s = TrimBlanks(text);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (end != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too small underflows to zero, too large overflows to infinity, as the runtime reads.
    const bool negative = s.front() == '-';
    const auto e = s.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && s.substr(e + 1).starts_with('-');
    value = tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return value;
}

std::optional<bool> ParseBoolean(std::string_view text) {
  std::string_view s = TrimBlanks(text);
  if (SameTextIgnoringCase(s, std::string_view("true"))) return true;
  if (SameTextIgnoringCase(s, std::string_view("false"))) return false;
  if (auto d = ParseDouble(s)) return *d != 0;
  return std::nullopt;
}

}  // namespace pw
