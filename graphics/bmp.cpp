/*
 * Turns BMP files and packed DIBs into bitmaps and back. Reading goes through ReadDib, which
 * checks the header, then the masks or colour table, and lastly the size of the pixel data before
 * it creates the bitmap; a running offset carries the end of each part to the next. Rows are then
 * copied or run-length decoded, colour indexes checked, and 16-bit pixels with alpha rebuilt as
 * 32-bit ones. Writing goes through AppendDib, which appends header, masks, colour table and rows
 * to one byte vector; WriteBmp puts the 14-byte file header in front.
 */
#include "graphics/bmp.h"

#include <bit>
#include <cstring>
#include <string>

namespace pw::graphics {

namespace {

// Does not return, so the code after a check such as the one on the plane count can rely on the
// condition it tested.
[[noreturn]] void Bad(const std::string& what) {
  throw GraphicsError(GraphicsError::Kind::BadData, "Bad BMP data: " + what);
}

// Joins four bytes, lowest first, whatever the host's byte order or the alignment of the data. The
// index is not checked here: the caller must have made sure that four bytes exist from `at` on.
std::uint32_t U32(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8 |
         static_cast<std::uint32_t>(d[at + 2]) << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}
std::uint16_t U16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] | d[at + 1] << 8);
}

// Appends the lowest byte first, the mirror of U32.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

// Run-length pixels (RLE8, or RLE4 with four): counted runs of one value (RLE4: two values in
// turn), and after a zero count the codes end of row (0), end of bitmap (1), a move right and
// up (2, then the two distances) and absolute runs (3 or more values, padded to a 16-bit
// boundary). Rows go from the bottom; pixels that no code sets stay index 0. A run may go on
// into the row's padding (the row's bytes rounded up to four, as encoders write the rounded
// width): its pixels past the width are dropped. A run past the padded row, a move past the
// bitmap and data that ends before the end code are errors.
void DecodeRunLength(std::span<const std::uint8_t> data, bool four, Bitmap& bitmap) {
  const std::int64_t width = bitmap.width(), height = bitmap.height();
  // The row's width in pixels once its bytes are rounded up to four. Five RLE4 pixels take 20
  // bits, rounded up to 32, which gives 8; so x may run from 5 to 7 without an error, but nothing
  // is stored there.
  const std::int64_t bits = four ? 4 : 8, paddedWidth = (width * bits + 31) / 32 * 32 / bits;
  const std::string kind = four ? "RLE4" : "RLE8";
  std::int64_t x = 0, row = 0;
  std::size_t at = 0;
  auto need = [&](std::size_t n) {
    // The subtraction cannot wrap around, because `at` never passes data.size(): it moves on only
    // over bytes already asked for here, and the padding of an absolute run is cut back to the
    // end.
    if (data.size() - at < n) Bad("the " + kind + " data ends before its end code");
  };
  auto put = [&](std::uint8_t value) {
    if (row >= height) Bad("an " + kind + " run passes the last row");
    if (x >= paddedWidth) Bad("an " + kind + " run passes the end of row " + std::to_string(row));
    if (x >= width) {  // in the row's padding
      ++x;
      return;
    }
    // Row 0 of the data is the bottom row, while row 0 of the bitmap is the top one.
    std::uint8_t* p = bitmap.Row(static_cast<std::int32_t>(height - 1 - row));
    if (four) {
      // Two pixels share a byte, the even x in the high half. Only that half is replaced, so the
      // neighbour set before it survives.
      std::uint8_t& b = p[x / 2];
      b = x % 2 ? static_cast<std::uint8_t>((b & 0xF0) | (value & 0x0F))
                : static_cast<std::uint8_t>((b & 0x0F) | (value << 4));
    } else {
      p[x] = value;
    }
    ++x;
  };
  for (;;) {
    need(2);
    const std::uint8_t count = data[at], value = data[at + 1];
    at += 2;
    if (count > 0) {
      // With RLE4 the two halves of the byte alternate, high half first: count 3 with value 0xAB
      // gives A, B, A.
      for (unsigned i = 0; i < count; ++i)
        put(four ? static_cast<std::uint8_t>(i % 2 ? value & 0x0F : value >> 4) : value);
      continue;
    }
    if (value == 0) {  // end of row
      x = 0;
      ++row;
    } else if (value == 1) {  // end of bitmap
      return;
    } else if (value == 2) {  // a move
      need(2);
      x += data[at];
      row += data[at + 1];
      at += 2;
      // Landing exactly on the right edge or just past the last row is allowed, since an end code
      // may follow. If pixels follow instead, the checks in `put` deal with them.
      if (x > width || row > height) Bad("an " + kind + " move passes the bitmap");
    } else {  // an absolute run of `value` pixels
      // An RLE4 run of 5 pixels takes 3 bytes, and one padding byte follows to make the length
      // even.
      const std::size_t bytes = four ? (value + 1u) / 2 : value;
      need(bytes);
      for (unsigned i = 0; i < value; ++i)
        put(four ? static_cast<std::uint8_t>(i % 2 ? data[at + i / 2] & 0x0F : data[at + i / 2] >> 4) : data[at + i]);
      at += bytes + bytes % 2;
      // The padding byte may be absent at the very end of the data. Cutting `at` back keeps the
      // subtraction in `need` from wrapping around, and the next `need` then reports the absent
      // end code.
      if (at > data.size()) at = data.size();
    }
  }
}

// 16-bit bit-field pixels with an alpha mask, as 32-bit pixels with alpha.
Bitmap WithAlpha16(const Bitmap& source, std::uint32_t alphaMask) {
  Bitmap out(source.width(), source.height(), PixelFormat::Argb32());
  // The mask must be non-zero and contiguous, or the shift and the division by `most` below would
  // fail. ReadDib calls this only for a mask that has passed both tests.
  const int shift = std::countr_zero(alphaMask);
  const std::uint32_t most = alphaMask >> shift;
  std::vector<std::uint32_t> row(static_cast<std::size_t>(source.width()));
  for (std::int32_t y = 0; y < source.height(); ++y) {
    source.ReadRow(y, row.data());
    const std::uint8_t* raw = source.Row(y);
    for (std::int32_t x = 0; x < source.width(); ++x) {
      const std::uint32_t p = raw[2 * x] | static_cast<std::uint32_t>(raw[2 * x + 1]) << 8;
      // Scales the alpha to 0..255, rounded to nearest. With mask 0xF000, `most` is 15 and a
      // stored 8 becomes (8 * 255 + 7) / 15 = 136; with a one-bit mask the result is 0 or 255.
      const std::uint32_t a = (((p & alphaMask) >> shift) * 255 + most / 2) / most;
      row[static_cast<std::size_t>(x)] = (row[static_cast<std::size_t>(x)] & 0xFFFFFFu) | a << 24;
    }
    out.WriteRow(y, row.data());
  }
  return out;
}

// dib: the info header onwards; pixelsAt: where the pixel data starts inside dib, or 0 for
// "right after the colour table".
Bitmap ReadDib(std::span<const std::uint8_t> dib, std::size_t pixelsAt) {
  if (dib.size() < 4) Bad("the info header is missing");
  const std::uint32_t headerSize = U32(dib, 0);
  const bool core = headerSize == 12;
  if (!core && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 && headerSize != 124)
    Bad("unknown info header size " + std::to_string(headerSize));
  // From here on the fields inside the header can be read without further size checks, as each
  // read depends on a header size that covers it.
  if (dib.size() < headerSize) Bad("the info header is truncated");
  std::int32_t width, rawHeight;
  std::uint16_t planes, bits;
  std::uint32_t compression = 0, colorsUsed = 0;
  if (core) {
    width = U16(dib, 4);
    rawHeight = U16(dib, 6);
    planes = U16(dib, 8);
    bits = U16(dib, 10);
  } else {
    width = static_cast<std::int32_t>(U32(dib, 4));
    rawHeight = static_cast<std::int32_t>(U32(dib, 8));
    planes = U16(dib, 12);
    bits = U16(dib, 14);
    compression = U32(dib, 16);
    colorsUsed = U32(dib, 32);
  }
  if (planes != 1) Bad("the plane count is not 1");
  if (width <= 0) Bad("the width is not positive");
  // INT32_MIN has no positive counterpart in 32 bits, so it is refused before the negation below.
  if (rawHeight == 0 || rawHeight == INT32_MIN) Bad("the height is zero or out of range");
  const bool topDown = rawHeight < 0;
  const std::int32_t height = topDown ? -rawHeight : rawHeight;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    Bad("unsupported bit count " + std::to_string(bits));
  if (core && bits != 1 && bits != 4 && bits != 8 && bits != 24) Bad("the 12-byte header takes 1, 4, 8 or 24 bits");
  const bool rle = compression == kRle8 || compression == kRle4;
  if (!rle && compression != kRgb && compression != kBitFields && compression != kAlphaBitFields)
    Bad("unsupported compression " + std::to_string(compression));
  if (compression == kRle8 && bits != 8) Bad("run-length compression RLE8 needs 8 bits, not " + std::to_string(bits));
  if (compression == kRle4 && bits != 4) Bad("run-length compression RLE4 needs 4 bits, not " + std::to_string(bits));
  if (rle && topDown) Bad("run-length encoded rows cannot be top-down");
  if ((compression == kBitFields || compression == kAlphaBitFields) && bits != 16 && bits != 32)
    Bad("bit fields need 16 or 32 bits");

  PixelFormat format;
  format.bitCount = bits;
  // The end of what has been read so far; masks and colour table move it on, and it is where the
  // pixels start when no offset is given.
  std::size_t at = headerSize;
  if (compression == kBitFields || compression == kAlphaBitFields) {
    format.compression = Compression::BitFields;
    if (headerSize == 40) {
      // The masks follow the header: red, green and blue, and alpha with the alpha form.
      const std::size_t count = compression == kAlphaBitFields ? 4 : 3;
      if (dib.size() < at + 4 * count) Bad("the colour masks are truncated");
      format.redMask = U32(dib, at);
      format.greenMask = U32(dib, at + 4);
      format.blueMask = U32(dib, at + 8);
      if (count == 4) format.alphaMask = U32(dib, at + 12);
      at += 4 * count;
    } else {
      // Headers of 52 bytes and more hold the masks inside themselves, so `at` stays put. The
      // alpha mask at offset 52 exists only from 56 bytes on.
      format.redMask = U32(dib, 40);
      format.greenMask = U32(dib, 44);
      format.blueMask = U32(dib, 48);
      if (headerSize >= 56) format.alphaMask = U32(dib, 52);
    }
  } else if (bits == 32 && headerSize >= 56 && U32(dib, 52) == 0xFF000000u) {
    format.alpha = true;  // an alpha mask on uncompressed 32-bit pixels
  }
  if (format.compression == Compression::BitFields && bits == 32 && format.redMask == 0xFF0000 &&
      format.greenMask == 0xFF00 && format.blueMask == 0xFF &&
      (format.alphaMask == 0 || format.alphaMask == 0xFF000000u)) {
    // The plain 8-8-8 layout: kept as uncompressed pixels.
    format.compression = Compression::Rgb;
    format.alpha = format.alphaMask != 0;
    // The masks are cleared because the uncompressed format already implies them.
    format.redMask = format.greenMask = format.blueMask = format.alphaMask = 0;
  }
  if (format.compression == Compression::BitFields) format.alpha = format.alphaMask != 0;
  // 16-bit pixels with an alpha mask are read through their masks into 32 bits with alpha.
  const std::uint32_t alpha16 = bits == 16 && format.compression == Compression::BitFields ? format.alphaMask : 0;
  // The alpha is taken out of the format, so the bitmap is first built as plain 16-bit pixels;
  // WithAlpha16 adds it back at the end from the same raw bytes.
  if (alpha16) {
    format.alpha = false;
    format.alphaMask = 0;
  }
  if (bits <= 8) {
    const std::uint32_t most = 1u << bits;
    const std::size_t entry = core ? 3 : 4;
    // Bounds the count before it drives the loop below: 4-bit pixels can have at most 16 entries.
    if (colorsUsed > most) Bad("the colour table is longer than the bit count allows");
    if (colorsUsed == 0) {
      // A count of zero means the full table. With a 40-byte header, 8-bit pixels and pixelsAt at
      // 104, only (104 - 40) / 4 = 16 entries fit, so the table has 16 instead of 256.
      colorsUsed = most;
      // A file's pixel offset may leave room for fewer entries: the table is what fits.
      if (pixelsAt > at && (pixelsAt - at) / entry < most)
        colorsUsed = static_cast<std::uint32_t>((pixelsAt - at) / entry);
      if (colorsUsed == 0) Bad("the colour table is empty");
    }
    // Divides the bytes left instead of multiplying the count, so nothing can overflow.
    if ((dib.size() - at) / entry < colorsUsed) Bad("the colour table is truncated");
    for (std::uint32_t i = 0; i < colorsUsed; ++i) {
      const std::size_t p = at + entry * i;
      // The entries are stored blue, green, red, which gives 0xRRGGBB here. The fourth byte of the
      // longer entries is ignored.
      format.palette.push_back(static_cast<std::uint32_t>(dib[p]) | static_cast<std::uint32_t>(dib[p + 1]) << 8 |
                               static_cast<std::uint32_t>(dib[p + 2]) << 16);
    }
    at += entry * static_cast<std::size_t>(colorsUsed);
  }
  try {
    format.Check();
  } catch (const GraphicsError& e) {
    // Raised again through Bad so that a format error carries the same prefix as the other read
    // errors.
    Bad(e.what());
  }
  if (alpha16) {
    // A contiguous mask shifted down is a row of ones, which shares no bit with its successor:
    // 0xF000 gives 15, and 15 & 16 is 0. 0x5000 gives 5, and 5 & 6 is 4, so it is refused.
    const std::uint32_t shifted = alpha16 >> std::countr_zero(alpha16);
    if (alpha16 > 0xFFFF || (shifted & (shifted + 1)) != 0 ||
        (alpha16 & (format.redMask | format.greenMask | format.blueMask)) != 0)
      Bad("the alpha mask overlaps the colour masks or is not contiguous");
  }
  if (pixelsAt == 0) pixelsAt = at;
  if (pixelsAt > dib.size()) Bad("the pixel offset is outside the data");
  const std::span<const std::uint8_t> data = dib.subspan(pixelsAt);
  const std::size_t total = CheckedPixelBytes(width, height, bits);  // raises past the cap
  // Run-length data has no length that follows from the bitmap's size, so its end is checked while
  // decoding.
  if (!rle && data.size() < total) Bad("the pixel data is truncated");

  Bitmap bitmap(width, height, std::move(format));
  if (rle) {
    DecodeRunLength(data, compression == kRle4, bitmap);
  } else {
    const std::size_t stride = bitmap.stride();
    for (std::int32_t row = 0; row < height; ++row) {
      const std::int32_t y = topDown ? row : height - 1 - row;
      // Copies whole rows, padding included, so the bitmap's stride has to equal the row length in
      // the file.
      std::memcpy(bitmap.Row(y), data.data() + stride * static_cast<std::size_t>(row), stride);
    }
  }
  // With a full table every possible index is valid and the scan is skipped. With a shorter one
  // each pixel is checked, since its index would otherwise point past the palette.
  if (bits <= 8 && bitmap.format().palette.size() < (std::size_t{1} << bits)) {
    const std::size_t count = bitmap.format().palette.size();
    const int perByte = 8 / bits;
    const std::uint32_t mask = (1u << bits) - 1;
    for (std::int32_t y = 0; y < height; ++y) {
      const std::uint8_t* p = bitmap.Row(y);
      for (std::int32_t x = 0; x < width; ++x)
        if (((p[x / perByte] >> ((perByte - 1 - x % perByte) * bits)) & mask) >= count)
          Bad("a colour index is past the colour table");
    }
  }
  if (alpha16) return WithAlpha16(bitmap, alpha16);
  return bitmap;
}

void AppendDib(const Bitmap& bitmap, std::vector<std::uint8_t>& out) {
  const PixelFormat& f = bitmap.format();
  const bool alpha = bitmap.HasAlpha();
  const bool masks = f.compression == Compression::BitFields;
  // The longer header is needed for alpha because the 40-byte one has no field for an alpha mask.
  const std::uint32_t headerSize = alpha ? 108 : 40;
  const std::size_t total = bitmap.stride() * static_cast<std::size_t>(bitmap.height());
  Put32(out, headerSize);
  Put32(out, static_cast<std::uint32_t>(bitmap.width()));
  Put32(out, static_cast<std::uint32_t>(bitmap.height()));
  Put16(out, 1);
  Put16(out, static_cast<std::uint16_t>(f.bitCount));
  // Alpha pixels are declared as bit fields too, so that the masks in the header apply. ReadDib
  // turns the plain 8-8-8 layout with alpha back into uncompressed pixels.
  Put32(out, masks || alpha ? 3 : 0);
  Put32(out, static_cast<std::uint32_t>(total));
  Put32(out, 2835);  // 72 dots per inch
  Put32(out, 2835);
  Put32(out, f.IsIndexed() ? static_cast<std::uint32_t>(f.palette.size()) : 0);
  Put32(out, 0);
  if (alpha) {
    Put32(out, f.RedMask());
    Put32(out, f.GreenMask());
    Put32(out, f.BlueMask());
    Put32(out, f.AlphaMask());
    Put32(out, 0x73524742);                      // "sRGB"
    // 40 bytes of fields, 16 of masks, 4 of colour space and these 48 make up the 108 announced
    // above.
    for (int i = 0; i < 12; ++i) Put32(out, 0);  // end points and gamma
  } else if (masks) {
    // These follow the 40-byte header instead of belonging to it, which is where ReadDib looks for
    // them at that size.
    Put32(out, f.RedMask());
    Put32(out, f.GreenMask());
    Put32(out, f.BlueMask());
  }
  for (std::uint32_t c : f.palette) Put32(out, c & 0xFFFFFF);
  // The height was written as positive, which means bottom-up, so the last row goes first.
  for (std::int32_t row = bitmap.height() - 1; row >= 0; --row)
    out.insert(out.end(), bitmap.Row(row), bitmap.Row(row) + bitmap.stride());
}

}  // namespace

Bitmap ReadBmp(std::span<const std::uint8_t> file) {
  if (file.size() < 14 || file[0] != 'B' || file[1] != 'M') Bad("the file does not start with \"BM\"");
  const std::uint32_t offBits = U32(file, 10);
  // 26 is the file header plus the smallest info header. It also keeps the offset passed on above
  // zero, which ReadDib would take as "no offset given".
  if (offBits < 14 + 12 || offBits > file.size()) Bad("the pixel offset is outside the file");
  return ReadDib(file.subspan(14), offBits - 14);
}

Bitmap ReadPackedDib(std::span<const std::uint8_t> dib) { return ReadDib(dib, 0); }

bool LooksLikeBmp(std::span<const std::uint8_t> data) { return data.size() >= 2 && data[0] == 'B' && data[1] == 'M'; }

std::vector<std::uint8_t> WritePackedDib(const Bitmap& bitmap) {
  // Refused here for WriteBmp as well, since that function builds on this one.
  if (bitmap.empty()) throw GraphicsError(GraphicsError::Kind::BadArgument, "An empty bitmap cannot be written.");
  std::vector<std::uint8_t> out;
  AppendDib(bitmap, out);
  return out;
}

std::vector<std::uint8_t> WriteBmp(const Bitmap& bitmap) {
  const std::vector<std::uint8_t> dib = WritePackedDib(bitmap);
  // What remains without the pixels is the header, masks and colour table. For 256 colours that is
  // 40 + 1024 = 1064 bytes, so the pixel offset in the file becomes 1078.
  const std::size_t headerAndTables = dib.size() - bitmap.stride() * static_cast<std::size_t>(bitmap.height());
  std::vector<std::uint8_t> out;
  out.reserve(14 + dib.size());
  out.push_back('B');
  out.push_back('M');
  Put32(out, static_cast<std::uint32_t>(14 + dib.size()));
  Put32(out, 0);
  Put32(out, static_cast<std::uint32_t>(14 + headerAndTables));
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

}  // namespace pw::graphics
