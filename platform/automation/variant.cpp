/*
 * Implements the lifetime, copying, comparison and type conversion of VARIANT values, and the
 * OleVariant class that owns one. A conversion first resolves references into a borrowed plain
 * variant. Numeric conversions then go through a Number, which keeps integers, currency and reals
 * apart so that 64-bit values aren't squeezed through a double. Results are built in a separate
 * variant, and the destination is released only once its replacement exists. A variant with
 * VT_BYREF set owns nothing, while plain strings, arrays and interface pointers belong to the
 * variant that holds them. The raw functions report failure by HRESULT, and OleVariant turns those
 * codes into exceptions.
 */
#include "platform/automation/variant.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "platform/com/comptr.h"
#include "platform/automation/dispatch.h"
#include "platform/rtl/exceptions.h"
#include "platform/automation/safearray.h"
#include "platform/rtl/strings.h"

// Coercion table of VariantChangeType (source down, target across):
//
//   from \ to       integers         R4/R8/DATE    CY            BOOL        BSTR            DISPATCH/UNKNOWN
//   EMPTY           0                0             0             False       ""              nil
//   NULL            mismatch         mismatch      mismatch      mismatch    mismatch        mismatch
//   integers        range-checked    value         value*10000   <> 0        decimal         mismatch
//   BOOL            True = -1 (*)    -1 / 0        -1 / 0        copy        "True"/"False"  mismatch
//   R4/R8/DATE      round half even  value (**)    rounded       <> 0        "%.7G"/"%.15G"  mismatch
//   CY              round half even  value         copy          <> 0        fixed point     mismatch
//   BSTR            parsed           parsed        parsed        word/number copy            mismatch
//   DISPATCH        its default value (DISPID_VALUE), converted; with VARIANT_NOVALUEPROP mismatch
//   UNKNOWN         mismatch, except to DISPATCH/UNKNOWN by interface query
//   ERROR           only to ERROR
//
// (*) to an unsigned type True wraps (255 for UI1). (**) R4 overflows past FLT_MAX; DATE past
// its range (-657434 .. 2958465). Out-of-range values give DISP_E_OVERFLOW, unconvertible ones
// DISP_E_TYPEMISMATCH. DATE values convert as numbers only: date texts are not read or written.
// EMPTY and NULL convert only among themselves. Texts are read and written locale-neutrally.

namespace pw {

namespace {

// Accepts the base types that may stand alone in a variant. VT_VARIANT is left out because it is
// valid only behind VT_BYREF or as an array element type, which IsValidType checks itself.
bool IsKnownScalar(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN: case VT_I1: case VT_UI1:
    case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}

bool IsValidType(VARTYPE vt) {
  // Arrays are tested first and lose both flags, so a reference to an array is judged by its
  // element type as well. EMPTY and NULL carry no data and therefore can't be elements or
  // reference targets.
  if (vt & VT_ARRAY) {
    VARTYPE base = vt & ~(VT_ARRAY | VT_BYREF);
    return base == VT_VARIANT || (IsKnownScalar(base) && base != VT_EMPTY && base != VT_NULL);
  }
  if (vt & VT_BYREF) {
    VARTYPE base = vt & ~VT_BYREF;
    return base == VT_VARIANT || (IsKnownScalar(base) && base != VT_EMPTY && base != VT_NULL);
  }
  return IsKnownScalar(vt);
}

// Size of the value a by-reference variant points to.
std::size_t ScalarSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: return 8;
    case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN: return sizeof(void*);
    // Zero means that the type has no fixed-size payload. ShallowDeref turns it into
    // DISP_E_BADVARTYPE instead of copying nothing.
    default: return 0;
  }
}

// A number on its way between two types.
struct Number {
  // Tells which field is live: i for Signed and Currency, u for Unsigned, d for Real. The other
  // fields keep their defaults and mean nothing.
  enum Kind { Signed, Unsigned, Real, Currency } kind = Signed;
  std::int64_t i = 0;  // Signed, Currency (scaled by 10000)
  std::uint64_t u = 0;
  double d = 0;
  // Remembers that -1 came from a Boolean True, since only then may a negative value go into an
  // unsigned type.
  bool fromBool = false;
};

// Integer division by 10000 rounding half to even.
std::int64_t CurrencyToInteger(std::int64_t c) {
  std::int64_t q = c / 10000, r = c % 10000;
  std::int64_t twice = (r < 0 ? -r : r) * 2;
  // An exact half moves only when q is odd: 25000 (2.5) stays 2, 35000 (3.5) becomes 4, and -15000
  // (-1.5) becomes -2. The direction comes from c, not q, because q has no sign when it is 0:
  // -6000 gives q = 0 and must become -1.
  if (twice > 10000 || (twice == 10000 && (q & 1))) q += (c < 0 ? -1 : 1);
  return q;
}

// A decimal number: an optional sign, digits with an optional '.' (at least one digit), and an
// optional exponent. Nothing else reads as a number: no "inf" or "nan", no hexadecimal.
bool IsDecimalNumber(std::string_view t) {
  // The bounds test is part of the lambda, so the scans below can run to the end of the text
  // without checks of their own.
  auto digit = [&](std::size_t i) { return i < t.size() && t[i] >= '0' && t[i] <= '9'; };
  std::size_t i = 0, digits = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  for (; digit(i); ++i) ++digits;
  if (i < t.size() && t[i] == '.')
    for (++i; digit(i); ++i) ++digits;
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
  // "+" fail.
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  return i == t.size();
}

// Tries the narrowest exact form first: signed 64-bit, then unsigned 64-bit, then double. "42"
// becomes Signed, "18446744073709551615" becomes Unsigned, and "1e3" or "1.5" becomes Real. The
// out parameter is written only on success.
bool ParseNumber(WideStringView text, Number& out) {
  std::string s;
  s.reserve(text.size());
  for (char16_t c : text) {
    // The grammar is pure ASCII, so rejecting other characters here makes the narrowing cast below
    // lossless.
    if (c > 0x7F) return false;
    s.push_back(static_cast<char>(c));
  }
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  // Checking the grammar first keeps out forms that from_chars would accept, such as "inf". It
  // also guarantees at least one character, so reading *first below stays in bounds.
  if (!IsDecimalNumber(std::string_view(s).substr(b, e - b))) return false;
  const char* first = s.data() + b;
  const char* last = s.data() + e;
  // std::from_chars takes a leading minus but not a plus.
  if (*first == '+') ++first;
  std::int64_t iv = 0;
  auto ri = std::from_chars(first, last, iv);
  // Both tests are needed: "1.5" parses without error as 1 but stops at the point, and a value
  // that is too large consumes all its digits but reports an error. Either case moves on to the
  // next form.
  if (ri.ec == std::errc() && ri.ptr == last) {
    out.kind = Number::Signed;
    out.i = iv;
    return true;
  }
  std::uint64_t uv = 0;
  auto ru = std::from_chars(first, last, uv);
  if (ru.ec == std::errc() && ru.ptr == last) {
    out.kind = Number::Unsigned;
    out.u = uv;
    return true;
  }
  double dv = 0;
  auto rd = std::from_chars(first, last, dv, std::chars_format::general);
  if (rd.ptr != last) return false;
  if (rd.ec == std::errc::result_out_of_range) {
    // Too large a magnitude overflows; too small a one (a negative exponent) reads as zero.
    std::string_view num(first, static_cast<std::size_t>(last - first));
    auto e = num.find_first_of("eE");
    bool tiny = e != std::string_view::npos && e + 1 < num.size() && num[e + 1] == '-';
    if (!tiny) {
      out.kind = Number::Real;
      // Infinity marks a text whose magnitude doesn't fit. The range checks for integers, currency
      // and dates reject it, and the R4 and R8 cases of ConvertScalar test for it explicitly. The
      // sign is dropped because the outcome is an overflow either way.
      out.d = std::numeric_limits<double>::infinity();
      return true;
    }
    dv = 0;
  } else if (rd.ec != std::errc()) {
    return false;
  }
  out.kind = Number::Real;
  out.d = dv;
  return true;
}

// Reads a scalar variant as a number. S_OK, or DISP_E_TYPEMISMATCH.
HRESULT ToNumber(const VARIANT& v, Number& n) {
  switch (v.vt) {
    case VT_EMPTY: n.kind = Number::Signed; n.i = 0; return S_OK;
    // The signed and Boolean cases don't set kind and rely on its default, so n must be freshly
    // constructed.
    case VT_I1: n.i = v.cVal; return S_OK;
    case VT_I2: n.i = v.iVal; return S_OK;
    case VT_I4: case VT_INT: n.i = v.lVal; return S_OK;
    case VT_I8: n.i = v.llVal; return S_OK;
    case VT_UI1: n.kind = Number::Unsigned; n.u = v.bVal; return S_OK;
    case VT_UI2: n.kind = Number::Unsigned; n.u = v.uiVal; return S_OK;
    case VT_UI4: case VT_UINT: n.kind = Number::Unsigned; n.u = v.ulVal; return S_OK;
    case VT_UI8: n.kind = Number::Unsigned; n.u = v.ullVal; return S_OK;
    case VT_BOOL: n.i = v.boolVal ? -1 : 0; n.fromBool = true; return S_OK;
    case VT_R4: n.kind = Number::Real; n.d = v.fltVal; return S_OK;
    case VT_R8: n.kind = Number::Real; n.d = v.dblVal; return S_OK;
    case VT_DATE: n.kind = Number::Real; n.d = v.date; return S_OK;
    case VT_CY: n.kind = Number::Currency; n.i = v.cyVal.int64; return S_OK;
    case VT_BSTR: return ParseNumber(BstrView(v.bstrVal), n) ? S_OK : DISP_E_TYPEMISMATCH;
    default: return DISP_E_TYPEMISMATCH;
  }
}

// The two limits have different types so that one struct can hold both the lowest I8 and the
// highest UI8 value. A signed value must therefore be known to be non-negative before it is
// compared with max.
struct IntRange {
  std::int64_t min;
  std::uint64_t max;
  bool isUnsigned;
};

IntRange RangeOf(VARTYPE vt) {
  switch (vt) {
    case VT_I1: return {-128, 127, false};
    case VT_UI1: return {0, 255, true};
    case VT_I2: return {-32768, 32767, false};
    case VT_UI2: return {0, 65535, true};
    case VT_I4: case VT_INT: return {std::numeric_limits<std::int32_t>::min(), 0x7FFFFFFF, false};
    case VT_UI4: case VT_UINT: return {0, 0xFFFFFFFFu, true};
    case VT_I8: return {std::numeric_limits<std::int64_t>::min(), 0x7FFFFFFFFFFFFFFFull, false};
    default: return {0, 0xFFFFFFFFFFFFFFFFull, true};  // VT_UI8
  }
}

// Keeps the low bytes of bits and does no range check, so callers must check first when truncation
// matters. Signed values arrive in two's complement: -1 stored as VT_I2 keeps 0xFFFF and reads
// back as -1.
void StoreInteger(VARIANT& out, VARTYPE vt, std::uint64_t bits) {
  out.vt = vt;
  switch (vt) {
    case VT_I1: out.cVal = static_cast<std::int8_t>(bits); break;
    case VT_UI1: out.bVal = static_cast<std::uint8_t>(bits); break;
    case VT_I2: out.iVal = static_cast<std::int16_t>(bits); break;
    case VT_UI2: out.uiVal = static_cast<std::uint16_t>(bits); break;
    case VT_I4: case VT_INT: out.lVal = static_cast<std::int32_t>(bits); break;
    case VT_UI4: case VT_UINT: out.ulVal = static_cast<std::uint32_t>(bits); break;
    default: out.ullVal = bits; break;
  }
}

HRESULT NumberToInteger(const Number& n, VARTYPE vt, VARIANT& out) {
  IntRange r = RangeOf(vt);
  switch (n.kind) {
    case Number::Signed:
    case Number::Currency: {
      // Currency is rounded to whole units first and then shares the signed range checks. 2555000
      // (255.5) rounds to 256 and so overflows UI1.
      std::int64_t v = n.kind == Number::Currency ? CurrencyToInteger(n.i) : n.i;
      if (v < 0) {
        if (r.isUnsigned) {
          if (!n.fromBool) return DISP_E_OVERFLOW;
          StoreInteger(out, vt, static_cast<std::uint64_t>(v));  // True wraps to all ones
          return S_OK;
        }
        if (v < r.min) return DISP_E_OVERFLOW;
      } else if (static_cast<std::uint64_t>(v) > r.max) {
        return DISP_E_OVERFLOW;
      }
      StoreInteger(out, vt, static_cast<std::uint64_t>(v));
      return S_OK;
    }
    case Number::Unsigned:
      if (n.u > r.max) return DISP_E_OVERFLOW;
      StoreInteger(out, vt, n.u);
      return S_OK;
    case Number::Real: {
      // Rounding comes before the range check, so 255.4 fits UI1 as 255 while 255.5 becomes 256
      // and overflows. A value of -0.4 becomes negative zero, which passes the d < 0 test and is
      // stored as 0.
      double d = std::nearbyint(n.d);  // the default rounding mode: half to even
      if (std::isnan(d)) return DISP_E_OVERFLOW;
      if (r.isUnsigned) {
        // The explicit 2^64 bound matters for UI8: its maximum rounds up to 2^64 as a double, so
        // the comparison with r.max alone would let 2^64 through to a cast that is undefined.
        if (d < 0 || d >= 18446744073709551616.0 || d > static_cast<double>(r.max)) return DISP_E_OVERFLOW;
        StoreInteger(out, vt, static_cast<std::uint64_t>(d));
      } else {
        // Casting a double outside the 64-bit range is undefined, so this is tested before the
        // cast. The narrower limits of the target are then compared exactly as integers.
        if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return DISP_E_OVERFLOW;
        auto v = static_cast<std::int64_t>(d);
        if (v < r.min || v > static_cast<std::int64_t>(r.max)) return DISP_E_OVERFLOW;
        StoreInteger(out, vt, static_cast<std::uint64_t>(v));
      }
      return S_OK;
    }
  }
  return DISP_E_TYPEMISMATCH;
}

// Integers beyond 2^53 in magnitude may lose their low digits here, which is why the integer and
// currency conversions don't route them through a double.
double NumberToDouble(const Number& n) {
  switch (n.kind) {
    case Number::Signed: return static_cast<double>(n.i);
    case Number::Unsigned: return static_cast<double>(n.u);
    case Number::Currency: return static_cast<double>(n.i) / 10000.0;
    default: return n.d;
  }
}

HRESULT NumberToCurrency(const Number& n, CY& out) {
  // The largest whole number that can be scaled by 10000 without overflowing, 922337203685477.
  // Checking against it before multiplying avoids signed overflow.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() / 10000;
  switch (n.kind) {
    case Number::Currency: out.int64 = n.i; return S_OK;
    case Number::Signed:
      if (n.i > kMax || n.i < -kMax) return DISP_E_OVERFLOW;
      out.int64 = n.i * 10000;
      return S_OK;
    case Number::Unsigned:
      if (n.u > static_cast<std::uint64_t>(kMax)) return DISP_E_OVERFLOW;
      out.int64 = static_cast<std::int64_t>(n.u) * 10000;
      return S_OK;
    default: {
      // Scales first and rounds afterwards, so four decimals survive: 1.23456 becomes 12345.6 and
      // then 12346, which is 1.2346.
      double d = std::nearbyint(n.d * 10000.0);
      if (std::isnan(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return DISP_E_OVERFLOW;
      out.int64 = static_cast<std::int64_t>(d);
      return S_OK;
    }
  }
}

bool NumberIsZero(const Number& n) {
  switch (n.kind) {
    case Number::Unsigned: return n.u == 0;
    case Number::Real: return n.d == 0;
    default: return n.i == 0;
  }
}

WideString FormatReal(double d, int digits) {
  // NaN and the infinities get fixed spellings here. ParseNumber doesn't accept these words, so
  // such a text can't be converted back to a number.
  if (std::isnan(d)) return u"NaN";
  if (std::isinf(d)) return d < 0 ? u"-INF" : u"INF";
  char buf[64];
  // General format switches to an exponent for very large or small values and omits trailing
  // zeros: 0.5 gives "0.5" and 1e20 gives "1e+20", whose e is then capitalised. At the 7 or 15
  // digits used here the result fits the buffer easily.
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, digits);  // locale-free
  std::string s(buf, r.ptr);
  for (char& c : s)
    if (c == 'e') c = 'E';
  return AsciiToWide(s);
}

WideString FormatCurrency(std::int64_t c) {
  bool neg = c < 0;
  // Negating in unsigned arithmetic also works for the lowest 64-bit value, whose positive
  // counterpart doesn't fit a signed integer.
  std::uint64_t a = neg ? 0 - static_cast<std::uint64_t>(c) : static_cast<std::uint64_t>(c);
  std::string s = std::to_string(a / 10000);
  std::uint64_t frac = a % 10000;
  if (frac) {
    char buf[8];
    // Padding to four digits keeps the place value: 50 gives ".0050", trimmed to ".005". Since
    // frac isn't zero, the trimming loop meets a non-zero digit before the point. For -12500 the
    // whole result is "-1.25".
    std::snprintf(buf, sizeof buf, ".%04u", static_cast<unsigned>(frac));
    std::string f(buf);
    while (f.back() == '0') f.pop_back();
    s += f;
  }
  return AsciiToWide(neg ? "-" + s : s);
}

HRESULT ToText(const VARIANT& v, WideString& out) {
  switch (v.vt) {
    case VT_EMPTY: out.clear(); return S_OK;
    case VT_BOOL: out = v.boolVal ? u"True" : u"False"; return S_OK;
    case VT_R4: out = FormatReal(v.fltVal, 7); return S_OK;
    case VT_R8: out = FormatReal(v.dblVal, 15); return S_OK;
    case VT_CY: out = FormatCurrency(v.cyVal.int64); return S_OK;
    case VT_BSTR: out = WideString(BstrView(v.bstrVal)); return S_OK;
    case VT_I1: case VT_I2: case VT_I4: case VT_INT: case VT_I8: case VT_UI1: case VT_UI2: case VT_UI4:
    case VT_UINT: case VT_UI8: {
      Number n;
      // The result needs no check, because ToNumber succeeds for each of the integer types listed
      // in these cases.
      ToNumber(v, n);
      out = n.kind == Number::Unsigned ? AsciiToWide(std::to_string(n.u)) : IntToWide(n.i);
      return S_OK;
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

HRESULT TextToBool(WideStringView text, VARIANT_BOOL& out) {
  WideString t = WideTrim(text);
  // The words are tried before the number, after trimming: " TRUE " gives True, "0.0" gives False,
  // "2" gives True, and "yes" is a type mismatch.
  if (SameTextIgnoringCase(t, u"True")) {
    out = VARIANT_TRUE;
    return S_OK;
  }
  if (SameTextIgnoringCase(t, u"False")) {
    out = VARIANT_FALSE;
    return S_OK;
  }
  Number n;
  if (!ParseNumber(t, n)) return DISP_E_TYPEMISMATCH;
  out = NumberIsZero(n) ? VARIANT_FALSE : VARIANT_TRUE;
  return S_OK;
}

// Converts a plain (not by-reference) scalar. `out` is a fresh variant.
HRESULT ConvertScalar(const VARIANT& src, VARTYPE vt, std::uint16_t flags, VARIANT& out) {
  if (src.vt == VT_DISPATCH && vt != VT_DISPATCH && vt != VT_UNKNOWN) {
    // An object converts through its default value.
    if ((flags & VARIANT_NOVALUEPROP) || !src.pdispVal) return DISP_E_TYPEMISMATCH;
    VARIANT value;
    VariantInit(&value);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    HRESULT hr = src.pdispVal->Invoke(DISPID_VALUE, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr,
                                      nullptr);
    // A default value that is itself an object isn't followed any further. The value is cleared on
    // this path as well, because Invoke may already have filled it.
    if (Failed(hr) || value.vt == VT_DISPATCH) {
      VariantClear(&value);
      return DISP_E_TYPEMISMATCH;
    }
    // Goes through the public function, not ConvertScalar, because the returned value may be
    // by-reference and must be resolved first.
    hr = VariantChangeType(&out, &value, flags | VARIANT_NOVALUEPROP, vt);
    VariantClear(&value);
    return hr;
  }
  // Must come before the target switch, where the Boolean and text cases would otherwise handle
  // NULL by themselves. The same-type case doesn't get here, since VariantChangeType copies it
  // directly.
  if (src.vt == VT_NULL) {
    if (vt != VT_NULL && vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
    out.vt = vt;
    return S_OK;
  }
  if (src.vt == VT_ERROR) {
    if (vt != VT_ERROR) return DISP_E_TYPEMISMATCH;
    out = src;
    return S_OK;
  }
  if (src.vt == VT_UNKNOWN || src.vt == VT_DISPATCH) {
    if (vt != VT_UNKNOWN && vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    if (!src.punkVal) {
      out.vt = vt;
      out.punkVal = nullptr;
      return S_OK;
    }
    void* p = nullptr;
    // QueryInterface hands back a reference of its own, which the result takes over. No further
    // AddRef is needed, and the source keeps its reference.
    if (Failed(src.punkVal->QueryInterface(vt == VT_DISPATCH ? IDispatch::iid : IUnknown::iid, &p)))
      return DISP_E_TYPEMISMATCH;
    out.vt = vt;
    out.byref = p;
    return S_OK;
  }
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
      if (src.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
      out.vt = vt;
      return S_OK;
    case VT_ERROR:
      return DISP_E_TYPEMISMATCH;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (src.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
      out.vt = vt;
      out.punkVal = nullptr;
      return S_OK;
    case VT_BSTR: {
      WideString text;
      if (src.vt == VT_DATE) return DISP_E_TYPEMISMATCH;
      if (HRESULT hr = ToText(src, text); Failed(hr)) return hr;
      BSTR b = SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()));
      if (!b) return E_OUTOFMEMORY;
      out.vt = VT_BSTR;
      out.bstrVal = b;
      return S_OK;
    }
    case VT_BOOL: {
      VARIANT_BOOL b = VARIANT_FALSE;
      if (src.vt == VT_BSTR) {
        if (HRESULT hr = TextToBool(BstrView(src.bstrVal), b); Failed(hr)) return hr;
      } else {
        Number n;
        if (HRESULT hr = ToNumber(src, n); Failed(hr)) return hr;
        b = NumberIsZero(n) ? VARIANT_FALSE : VARIANT_TRUE;
      }
      out.vt = VT_BOOL;
      out.boolVal = b;
      return S_OK;
    }
    default:
      break;
  }
  // ToNumber would read "45000" as a day number, so the refusal of texts as dates has to happen
  // before it.
  if (src.vt == VT_BSTR && vt == VT_DATE) return DISP_E_TYPEMISMATCH;
  Number n;
  if (HRESULT hr = ToNumber(src, n); Failed(hr)) return hr;
  switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT: case VT_UINT:
    case VT_I8: case VT_UI8:
      return NumberToInteger(n, vt, out);
    case VT_R4: {
      double d = NumberToDouble(n);
      // Only finite values are tested, so an infinity or NaN held by a numeric source passes into
      // the float as it is. The next test rejects an infinity that came from a text, where it
      // stands for a magnitude too large to parse.
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
      if (std::isinf(d) && n.kind == Number::Real && src.vt == VT_BSTR) return DISP_E_OVERFLOW;
      out.vt = VT_R4;
      out.fltVal = static_cast<float>(d);
      return S_OK;
    }
    case VT_R8: {
      double d = NumberToDouble(n);
      if (std::isinf(d) && src.vt == VT_BSTR) return DISP_E_OVERFLOW;
      out.vt = VT_R8;
      out.dblVal = d;
      return S_OK;
    }
    case VT_DATE: {
      double d = NumberToDouble(n);
      // Written as a negated range so that NaN, which fails every comparison, is rejected too. The
      // upper bound is exclusive and one day past the last date, so 2958465.75, a time on the last
      // day, is still accepted.
      if (!(d >= -657434.0 && d < 2958466.0)) return DISP_E_OVERFLOW;
      out.vt = VT_DATE;
      out.date = d;
      return S_OK;
    }
    case VT_CY: {
      CY c;
      if (HRESULT hr = NumberToCurrency(n, c); Failed(hr)) return hr;
      out.vt = VT_CY;
      out.cyVal = c;
      return S_OK;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
}

}  // namespace

// Releases by type and then resets the variant to EMPTY, so a second call does nothing. If the
// array can't be destroyed, the function returns early and the variant still holds it.
HRESULT VariantClear(VARIANT* v) noexcept {
  if (!v) return E_INVALIDARG;
  if (!IsValidType(v->vt)) return DISP_E_BADVARTYPE;
  if (VariantOwnsValue(v->vt)) {
    if (v->vt & VT_ARRAY) {
      if (v->parray) {
        HRESULT hr = SafeArrayDestroy(v->parray);
        if (Failed(hr)) return hr;
      }
    } else if (v->vt == VT_BSTR) {
      SysFreeString(v->bstrVal);
    } else if (v->punkVal) {
      v->punkVal->Release();
    }
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) noexcept {
  if (!dest || !src) return E_INVALIDARG;
  if (!IsValidType(src->vt)) return DISP_E_BADVARTYPE;
  if (dest == src) return S_OK;
  // The duplicate is completed before dest is touched. A failed allocation therefore leaves dest
  // as it was, and src may live inside something that dest owns, such as an element of its array.
  VARIANT copy = *src;
  if (!(src->vt & VT_BYREF)) {
    if (src->vt & VT_ARRAY) {
      if (src->parray) {
        HRESULT hr = SafeArrayCopy(src->parray, &copy.parray);
        if (Failed(hr)) return hr;
      }
    } else if (src->vt == VT_BSTR) {
      if (src->bstrVal) {
        copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
      }
    } else if ((src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN) && src->punkVal) {
      src->punkVal->AddRef();
    }
  }
  HRESULT hr = VariantClear(dest);
  if (Failed(hr)) {
    // dest couldn't be released, so the finished duplicate has no owner and must be freed here.
    VariantClear(&copy);
    return hr;
  }
  *dest = copy;
  return S_OK;
}

const VARIANT& VariantDeref(const VARIANT& v) noexcept {
  const VARIANT* p = &v;
  // Follows only references to variants; a reference to a plain value, such as VT_BYREF | VT_I4,
  // is returned as it stands. A nil pointer also ends the walk, so the result can still be a
  // reference and callers must check for that.
  for (int depth = 0; depth < kMaxVariantReferenceDepth && p->vt == (VT_BYREF | VT_VARIANT) && p->pvarVal; ++depth)
    p = p->pvarVal;
  return *p;
}

namespace {

// The plain variant a by-reference one stands for, without owning anything (shallow).
HRESULT ShallowDeref(const VARIANT& src, VARIANT& out) {
  const VARIANT& v = VariantDeref(src);
  if (!(v.vt & VT_BYREF)) {
    // This is a bitwise copy: out shares the string, array or interface with its owner. It must
    // not be cleared and is valid only while the source stays unchanged.
    out = v;
    return S_OK;
  }
  if (v.vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;  // a nil variant reference
  VARTYPE base = v.vt & ~VT_BYREF;
  if (!v.byref) return E_INVALIDARG;
  VariantInit(&out);
  out.vt = base;
  if (base & VT_ARRAY) {
    out.parray = *static_cast<SAFEARRAY**>(v.byref);
    return S_OK;
  }
  std::size_t size = ScalarSize(base);
  if (!size) return DISP_E_BADVARTYPE;
  // Copies just the bytes of the base type into the start of the union. VariantInit has zeroed the
  // rest, so nothing beyond the referenced value is read or left undefined.
  std::memcpy(&out.llVal, v.byref, size);
  return S_OK;
}

}  // namespace

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) noexcept {
  if (!dest || !src) return E_INVALIDARG;
  if (!IsValidType(src->vt)) return DISP_E_BADVARTYPE;
  VARIANT plain;
  HRESULT hr = ShallowDeref(*src, plain);
  if (Failed(hr)) return hr;
  if (dest == src) {
    VARIANT copy;
    VariantInit(&copy);
    hr = VariantCopy(&copy, &plain);
    if (Failed(hr)) return hr;
    *dest = copy;
    return S_OK;
  }
  // VariantCopy turns the borrowed value into an owned one, so dest no longer depends on what src
  // referred to.
  return VariantCopy(dest, &plain);
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, std::uint16_t flags, VARTYPE vt) noexcept {
  if (!dest || !src) return E_INVALIDARG;
  if (!IsValidType(src->vt)) return DISP_E_BADVARTYPE;
  // The result is stored by value, so a reference can't be a target. A bare VT_VARIANT isn't a
  // type of value either, though an array of variants passes.
  if ((vt & VT_BYREF) || vt == VT_VARIANT) return DISP_E_BADVARTYPE;
  if (!IsValidType(vt)) return DISP_E_BADVARTYPE;
  VARIANT plain;
  HRESULT hr = ShallowDeref(*src, plain);
  if (Failed(hr)) return hr;
  VARIANT result;
  VariantInit(&result);
  if ((vt & VT_ARRAY) || (plain.vt & VT_ARRAY)) {
    // Arrays aren't converted element by element: they are copied when the types match exactly and
    // refused otherwise.
    if (vt != plain.vt) return DISP_E_TYPEMISMATCH;
    hr = VariantCopy(&result, &plain);
  } else if (vt == plain.vt) {
    hr = VariantCopy(&result, &plain);
  } else {
    // Building texts can throw, and an exception leaving this noexcept function would end the
    // process, so it is turned into an error code.
    try {
      hr = ConvertScalar(plain, vt, flags, result);
    } catch (...) {
      hr = E_OUTOFMEMORY;
    }
  }
  // ConvertScalar and VariantCopy fill result only when they succeed, so there is nothing to free
  // here and dest hasn't been touched.
  if (Failed(hr)) return hr;
  if (dest != src) {
    hr = VariantClear(dest);
    if (Failed(hr)) {
      VariantClear(&result);
      return hr;
    }
  } else if (!(src->vt & VT_BYREF)) {
    VariantClear(dest);
  }
  *dest = result;
  return S_OK;
}

// The locale is ignored because texts are read and written the same way everywhere.
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID, std::uint16_t flags, VARTYPE vt) noexcept {
  return VariantChangeType(dest, src, flags, vt);
}

bool VariantValuesEqual(const VARIANT& a0, const VARIANT& b0) noexcept {
  const VARIANT& a = VariantDeref(a0);
  const VARIANT& b = VariantDeref(b0);
  // Nothing is converted for the comparison, so an I2 of 5 and an I4 of 5 are unequal.
  if (a.vt != b.vt) return false;
  switch (a.vt) {
    case VT_EMPTY: case VT_NULL: return true;
    case VT_BSTR: return BstrView(a.bstrVal) == BstrView(b.bstrVal);
    case VT_DISPATCH: case VT_UNKNOWN: return IdentityOf(a.punkVal) == IdentityOf(b.punkVal);
    // Compares truth, not bits, so a True stored as 1 equals one stored as -1.
    case VT_BOOL: return (a.boolVal != 0) == (b.boolVal != 0);
    case VT_ERROR: return a.scode == b.scode;
    case VT_R4: return a.fltVal == b.fltVal;
    case VT_R8: return a.dblVal == b.dblVal;
    case VT_DATE: return a.date == b.date;
    case VT_CY: return a.cyVal.int64 == b.cyVal.int64;
    default:
      // Arrays and remaining references are compared by address: two arrays with equal elements
      // are different unless they are the same array.
      if (a.vt & (VT_ARRAY | VT_BYREF)) return a.byref == b.byref;
      Number na, nb;
      if (Failed(ToNumber(a, na)) || Failed(ToNumber(b, nb))) return false;
      // Currency and reals were handled above, so only Signed and Unsigned remain, and equal types
      // give both numbers the same kind.
      return na.kind == Number::Unsigned ? na.u == nb.u : na.i == nb.i;
  }
}

// --- OleVariant ---

OleVariant::OleVariant(const OleVariant& o) : OleVariant() {
  // VariantCopy clears its destination, so v_ has to be a valid empty variant already; the
  // delegated default constructor sees to that. Running out of memory is reported as
  // std::bad_alloc, other failures through OleCheck.
  HRESULT hr = VariantCopy(&v_, &o.v_);
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  OleCheck(hr);
}

OleVariant::OleVariant(const VARIANT& v) : OleVariant() {
  HRESULT hr = VariantCopy(&v_, &v);
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  OleCheck(hr);
}

OleVariant::OleVariant(WideStringView s) : OleVariant() {
  // The type is set only after the allocation, so until then the destructor would find an empty
  // variant.
  v_.bstrVal = SysAllocString(s);
  v_.vt = VT_BSTR;
}

// Takes a reference of its own, which the destructor releases; the caller keeps the one it had. A
// null pointer gives a VT_DISPATCH variant with no object.
OleVariant::OleVariant(IDispatch* d) noexcept : OleVariant() {
  v_.vt = VT_DISPATCH;
  v_.pdispVal = d;
  if (d) d->AddRef();
}

OleVariant::OleVariant(IUnknown* u) noexcept : OleVariant() {
  v_.vt = VT_UNKNOWN;
  v_.punkVal = u;
  if (u) u->AddRef();
}

// Truncates to the given type without a range check: 300 as VT_UI1 is stored as 44.
OleVariant OleVariant::Of(VARTYPE vt, std::int64_t value) noexcept {
  OleVariant r;
  StoreInteger(r.v_, vt, static_cast<std::uint64_t>(value));
  return r;
}

namespace {
// The returned VARIANT is raw and has no destructor. Callers asking for a number or Boolean can
// drop it, but one asking for a text must clear it, as AsString does.
VARIANT Converted(const VARIANT& v, VARTYPE vt) {
  VARIANT out;
  VariantInit(&out);
  OleCheck(VariantChangeType(&out, &v, 0, vt));
  return out;
}
}  // namespace

// Follows the conversion rules, so 2.5 gives 2, 3.5 gives 4, and an empty variant gives 0.
std::int32_t OleVariant::AsInt() const { return Converted(v_, VT_I4).lVal; }
double OleVariant::AsDouble() const { return Converted(v_, VT_R8).dblVal; }
bool OleVariant::AsBool() const { return Converted(v_, VT_BOOL).boolVal != 0; }
WideString OleVariant::AsString() const {
  if (v_.vt == VT_BSTR) return WideString(BstrView(v_.bstrVal));  // a text already: no converted copy
  VARIANT out = Converted(v_, VT_BSTR);
  WideString s(BstrView(out.bstrVal));
  // The string was copied into s, so the converted BSTR is released here.
  VariantClear(&out);
  return s;
}

}  // namespace pw
