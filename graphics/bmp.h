// BMP files and packed DIBs (an info header, its colour table and masks, then the pixels, as
// the editor's rich-text pictures carry them).
//
// Read: the 12-byte core header (1, 4, 8 or 24 bits, colour entries of three bytes) and info
// headers of 40 (masks after it for bit fields: three, or four with the alpha form, compression
// 6), 52, 56, 108 and 124 bytes; uncompressed and bit-field pixels of 1, 4, 8, 16, 24 and 32
// bits, rows bottom-up or top-down (negative height); RLE8 and RLE4 run-length pixels with
// their end-of-row, end-of-bitmap, move and absolute codes (pixels no code sets stay index 0; a run
// going on into the row's padding is clipped at the width).
// Colour tables may be shorter than the bit count allows (the header's count, or what fits
// before a file's pixel offset). 32-bit pixels have alpha only when the header gives an alpha
// mask; 16-bit pixels with an alpha mask (4-4-4-4, 1-5-5-5) are read as 32-bit pixels with
// alpha. Every header field is checked against the data's size (and the pixel cap) before
// anything is allocated; a colour index past the table, a run past the padded row, a move past
// the bitmap and run-length data without its end code are errors. Errors raise GraphicsError with a message
// that starts "Bad BMP data: " and says what is wrong.
//
// Write: the bitmap's own format, rows bottom-up: a 40-byte header for uncompressed pixels (and
// 16-bit BitFields, masks after it), a 108-byte header for 32-bit pixels with alpha. Writing
// what was read gives the same bytes again (run-length and core-header files are written
// uncompressed with the 40-byte header).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "graphics/bitmap.h"

namespace pw::graphics {

Bitmap ReadBmp(std::span<const std::uint8_t> file);
Bitmap ReadPackedDib(std::span<const std::uint8_t> dib);
std::vector<std::uint8_t> WriteBmp(const Bitmap& bitmap);
std::vector<std::uint8_t> WritePackedDib(const Bitmap& bitmap);
// Whether the data starts with the BMP file signature "BM".
bool LooksLikeBmp(std::span<const std::uint8_t> data);

}  // namespace pw::graphics
