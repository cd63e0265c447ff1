// PNG images on libpng. Every colour type and depth is read as 24-bit pixels, or as 32-bit
// pixels with alpha when the image has alpha (an alpha channel or a transparency chunk);
// 16-bit samples are reduced to 8. Written as 8-bit RGB, or RGBA for a bitmap with alpha, at a
// compression level 0..9. Before libpng reads anything, every chunk's declared length is
// checked against the data left and against the 16 MB chunk limit (image data aside), so no
// length field takes memory; text and time chunks are skipped unread. The reader sets libpng's
// size limits and checks the pixel cap before it allocates; errors (bad signature, bad CRC,
// truncated data, a chunk past the data) raise GraphicsError with a message that starts
// "Bad PNG data: " and says what is wrong.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "graphics/bitmap.h"

namespace pw::graphics {

Bitmap ReadPng(std::span<const std::uint8_t> data);
// level: 0 (none) .. 9 (smallest); -1 libpng's default.
std::vector<std::uint8_t> WritePng(const Bitmap& bitmap, int level = -1);
// Whether the data starts with the PNG signature.
bool LooksLikePng(std::span<const std::uint8_t> data);

}  // namespace pw::graphics
