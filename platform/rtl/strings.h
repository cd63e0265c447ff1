// Wide-string helpers: UTF-8 at the operating-system boundary and the one locale-independent
// "ignoring case" comparison used everywhere in the module.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/com/types.h"

namespace pw {

// UTF-8 <-> UTF-16. Malformed input and unpaired surrogates become U+FFFD.
WideString Utf8ToWide(std::string_view s);
// The same, written at `out`, which has room for s.size() units (each byte gives at most one);
// the end of what was written.
char16_t* Utf8ToWideInto(std::string_view s, char16_t* out);
// The same, but a surrogate written as its own three-byte sequence stays that code unit (text
// kept as UTF-8 of UTF-16 code units, as the script engine holds it).
WideString Utf8ToWideKeepingSurrogates(std::string_view s);
std::string WideToUtf8(WideStringView s);
// Where the first byte stands that is not part of well-formed UTF-8 (a sequence cut short,
// overlong, a surrogate or past U+10FFFF: what Utf8ToWide would turn into U+FFFD); npos when
// every byte is.
std::size_t FirstNonUtf8Byte(std::string_view s);
// Where the first surrogate stands that is not half of a pair (a high one not followed by a low
// one, or a low one not after a high one: what WideToUtf8 would turn into U+FFFD); npos when
// there is none.
std::size_t FirstUnpairedSurrogate(WideStringView s);
// A title as a word of a file name that a shell takes without quotes ("Sample: who" ->
// "Sample-who"): letters, digits, '.', '_', '-' and the bytes of characters beyond ASCII are
// kept, every run of other characters becomes one '-', and none stands at either end (nor a
// dot at the end).
std::string FileNameWord(std::string_view title);

// Simple (one-to-one) case mapping of a UTF-16 code unit, independent of any locale.
char16_t WideLowerChar(char16_t c);
char16_t WideUpperChar(char16_t c);
WideString WideLowerCase(WideStringView s);
WideString WideUpperCase(WideStringView s);

// Ordinal comparison after lower-casing each code unit; -1, 0 or 1.
int CompareTextIgnoringCase(WideStringView a, WideStringView b);
inline bool SameTextIgnoringCase(WideStringView a, WideStringView b) {
  return a.size() == b.size() && CompareTextIgnoringCase(a, b) == 0;
}
// The same for 8-bit (ASCII-compatible) text: only A-Z fold.
int CompareTextIgnoringCase(std::string_view a, std::string_view b);
inline bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareTextIgnoringCase(a, b) == 0;
}

struct IgnoringCaseLess {
  using is_transparent = void;
  bool operator()(WideStringView a, WideStringView b) const { return CompareTextIgnoringCase(a, b) < 0; }
};
struct IgnoringCaseEqual {
  using is_transparent = void;
  bool operator()(WideStringView a, WideStringView b) const { return SameTextIgnoringCase(a, b); }
};
struct IgnoringCaseHash {
  using is_transparent = void;
  std::size_t operator()(WideStringView s) const noexcept;
};

// Trims characters with code 32 or lower, as the runtime's Trim does.
WideString WideTrim(WideStringView s);
WideString WideTrimRight(WideStringView s);
WideString WideTrimLeft(WideStringView s);

// A text as lines of a file or a pipe: each CR LF, and a CR alone, as LF (the system's messages
// break their lines with CR LF, as its dialogs show them). Every road that prints a message (to
// a terminal, a file or a pipe) goes through it; a dialog and the log keep the CR LF.
WideString WithLineFeeds(WideStringView s);
// The same of a UTF-8 text (a status's reason, an exception's what()).
std::string WithLineFeeds(std::string_view s);

// Pattern with each "%s", in order, replaced by the next argument; a "%s" beyond the arguments
// stays as it is. Inserted texts are not searched again.
WideString WideFormat(WideStringView pattern, std::initializer_list<WideStringView> args);

// Conversions of numbers, locale-neutral.
WideString IntToWide(long long v);
WideString IntToHexWide(unsigned long long v, int minDigits = 0);
// Bytes as two hexadecimal digits each, upper case unless `lower`.
std::string HexBytes(std::span<const std::uint8_t> bytes, bool lower = false);
// A code as "0x" and eight upper-case hexadecimal digits (0x80004005).
std::string HexCode(std::uint32_t code);

// Short conversions for ASCII-only literals and diagnostics.
inline WideString AsciiToWide(std::string_view s) { return WideString(s.begin(), s.end()); }

}  // namespace pw
