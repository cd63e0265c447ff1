// The handles and colour values of the drawing layer (gdi.h), on their own so that the headers
// that only pass handles on (the window layer's records, the drawing layer's inside) need not
// take the drawing calls with them. Handles fit the 32-bit integer slots of the host's
// interfaces; 0 is no handle.
#pragma once

#include <cstdint>

namespace pw {

using HGDIOBJ = std::int32_t;
using HBITMAP = HGDIOBJ;
using HDC = HGDIOBJ;
using HPALETTE = HGDIOBJ;
using HFONT = HGDIOBJ;
using HPEN = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HRGN = HGDIOBJ;
// A colour 0x00BBGGRR.
using COLORREF = std::uint32_t;

inline constexpr COLORREF RGB(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16;
}
// 0x00BBGGRR <-> 0xAARRGGBB (alpha 255).
inline constexpr std::uint32_t ColorRefToArgb(COLORREF c) {
  return 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}
inline constexpr COLORREF ArgbToColorRef(std::uint32_t argb) {
  return (argb >> 16 & 0xFF) | (argb & 0xFF00) | (argb & 0xFF) << 16;
}

}  // namespace pw
