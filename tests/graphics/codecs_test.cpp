/*
 * Checks the BMP and PNG readers and writers in two ways: bitmaps are written and read back, and
 * files assembled byte by byte are read and compared with pixels worked out by hand. The BMP
 * inputs come from two builders here, one for plain 40-byte headers and one for other header
 * sizes, masks and run-length data; the PNG inputs come from a shared builder. Damaged files must
 * end in a GraphicsError of the right kind whose message contains a given text, so rewording a
 * message in the codecs can break these tests. The last test checks the pixel size cap directly.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/bmp.h"
#include "graphics/png.h"
#include "png_builder.h"

namespace pw::graphics {
namespace {

using testing::MakePng;
using testing::PngSpec;

// A bitmap of a format whose pixels use every part of it: a gradient with an alpha ramp.
Bitmap Sample(const PixelFormat& format, std::int32_t w = 13, std::int32_t h = 7) {
  // At the default 13 x 7 the first three arguments stay within a byte, with largest values 220,
  // 228 and 222. Only the last product, up to 504, needs its mask. A width above 15 would push the
  // first one past 255.
  Bitmap b(w, h, format);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x)
      b.SetPixel(x, y,
                 Argb(static_cast<std::uint32_t>(40 + 15 * x), static_cast<std::uint32_t>(x * 19),
                      static_cast<std::uint32_t>(y * 37), static_cast<std::uint32_t>((x * y * 7) & 0xFF)));
  return b;
}

// The 4-bit and 8-bit palettes hold five colours, fewer than 16 or 256, so colour tables shorter
// than the bit depth allows go through the round trips as well.
std::vector<PixelFormat> AllFormats() {
  return {PixelFormat::Indexed(1, {0x000000, 0xFFFFFF}),
          PixelFormat::Indexed(4, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x808080}),
          PixelFormat::Indexed(8, {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xFFFFFF}),
          PixelFormat::Rgb555(),
          PixelFormat::Rgb565(),
          PixelFormat::Rgb24(),
          PixelFormat::Rgb32(),
          PixelFormat::Argb32()};
}

TEST(BmpCodec, SecondPassIsByteIdenticalAndPixelsSurvive) {
  for (const auto& format : AllFormats()) {
    SCOPED_TRACE(format.bitCount);
    // The comparisons below use what this bitmap gives back, not the colours passed to SetPixel,
    // so any precision lost in storing them in a 16-bit or indexed format does not count as a
    // codec error.
    const Bitmap original = Sample(format);
    const std::vector<std::uint8_t> first = WriteBmp(original);
    const Bitmap read = ReadBmp(first);
    EXPECT_TRUE(read.format().SameAs(original.format()));
    EXPECT_EQ(read.HasAlpha(), original.HasAlpha());
    EXPECT_EQ(read.ToArgb(), original.ToArgb());
    // Equal bytes on the second pass mean that the reader keeps whatever the writer bases its
    // output on: format, palette and pixels.
    EXPECT_EQ(WriteBmp(read), first);
    // The packed form carries the same.
    EXPECT_EQ(ReadPackedDib(WritePackedDib(original)).ToArgb(), original.ToArgb());
  }
}

// A 40-byte header file written by hand.
std::vector<std::uint8_t> HandBmp(std::int32_t w, std::int32_t h, std::uint16_t bits, std::uint32_t compression,
                                  const std::vector<std::uint32_t>& tables, const std::vector<std::uint8_t>& pixels,
                                  std::uint32_t colorsUsed = 0) {
  // The output is the 14-byte file header, the 40-byte info header, the tables and the pixels.
  // Nothing is checked or padded, so callers supply rows already padded to four bytes and can pass
  // inconsistent values on purpose.
  std::vector<std::uint8_t> out = {'B', 'M'};
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  // Pixels start right after the tables. With two palette entries that is 14 + 40 + 8 = 62.
  const std::uint32_t offset = 14 + 40 + 4 * static_cast<std::uint32_t>(tables.size());
  put32(offset + static_cast<std::uint32_t>(pixels.size()));
  put32(0);
  put32(offset);
  put32(40);
  put32(static_cast<std::uint32_t>(w));
  // A negative height keeps its two's complement bits, which is how a BMP marks rows stored from
  // the top: -2 becomes 0xFFFFFFFE.
  put32(static_cast<std::uint32_t>(h));
  out.push_back(1);
  out.push_back(0);
  out.push_back(static_cast<std::uint8_t>(bits));
  out.push_back(0);
  put32(compression);
  put32(static_cast<std::uint32_t>(pixels.size()));
  put32(0);
  put32(0);
  put32(colorsUsed);
  put32(0);
  // The same loop serves palettes and bit masks. A colour 0x112233 goes out as 33 22 11 00, the
  // blue, green, red, zero order of a BMP colour entry.
  for (auto t : tables) put32(t);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

TEST(BmpCodec, HandMadeFiles) {
  // Top-down 24-bit 2 x 2: rows as stored are the rows from the top.
  const Bitmap topDown =
      ReadBmp(HandBmp(2, -2, 24, 0, {}, {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0}));
  // A row is two pixels of three bytes plus two padding bytes, 8 in all. Its bytes are in blue,
  // green, red order, so 0, 0, 255 is red.
  EXPECT_EQ(topDown.GetPixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(topDown.GetPixel(1, 0), 0xFF00FF00u);
  EXPECT_EQ(topDown.GetPixel(0, 1), 0xFF0000FFu);
  EXPECT_EQ(topDown.GetPixel(1, 1), 0xFFFFFFFFu);
  // Bottom-up, the same bytes: the rows swap.
  const Bitmap bottomUp =
      ReadBmp(HandBmp(2, 2, 24, 0, {}, {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0}));
  EXPECT_EQ(bottomUp.GetPixel(0, 1), 0xFFFF0000u);
  // 16-bit bit fields 5-6-5 (masks after the 40-byte header): pure green.
  const Bitmap fields = ReadBmp(HandBmp(1, 1, 16, 3, {0xF800, 0x07E0, 0x001F}, {0xE0, 0x07, 0, 0}));
  EXPECT_TRUE(fields.format().Is565());
  // The bytes E0 07 are the value 0x07E0: all six green bits are set, and they must widen to a
  // full 255.
  EXPECT_EQ(fields.GetPixel(0, 0), 0xFF00FF00u);
  // An 8-bit file with a two-colour table.
  const Bitmap palette = ReadBmp(HandBmp(2, 1, 8, 0, {0x112233, 0x445566}, {1, 0, 0, 0}, 2));
  // The first pixel byte is 1, so the second table entry comes first; swapped indexes would show
  // here.
  EXPECT_EQ(palette.GetPixel(0, 0), 0xFF445566u);
  EXPECT_EQ(palette.GetPixel(1, 0), 0xFF112233u);
}

// Passes only if reading throws a GraphicsError of this kind with the text somewhere in its
// message. ADD_FAILURE does not throw, so the catch below does not swallow it, and an exception of
// another type leaves the function and fails the test.
void ExpectBad(const std::vector<std::uint8_t>& bytes, GraphicsError::Kind kind, const char* text, bool png) {
  try {
    if (png)
      ReadPng(bytes);
    else
      ReadBmp(bytes);
    ADD_FAILURE() << "read " << text;
  } catch (const GraphicsError& e) {
    EXPECT_EQ(e.kind(), kind) << text << ": " << e.what();
    EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
  }
}

TEST(BmpCodec, BadInputIsAClearError) {
  // Two rows of 6 bytes padded to 8 make the 16 pixel bytes, so the file is exactly complete and
  // cutting off 3 bytes is enough to make it truncated.
  const auto good = HandBmp(2, 2, 24, 0, {}, std::vector<std::uint8_t>(16, 7));
  auto truncated = good;
  truncated.resize(truncated.size() - 3);
  auto magic = good;
  magic[0] = 'X';
  auto zeroWidth = HandBmp(0, 2, 24, 0, {}, {});
  // 100000 x 100000 at four bytes a pixel is 40 GB. Only 64 pixel bytes follow, yet the expected
  // error is OutOfMemory, so the size cap must be tested before the data length.
  auto huge = HandBmp(100000, 100000, 32, 0, {}, std::vector<std::uint8_t>(64));
  // The byte count is just under 2^64, beyond a signed 64-bit number, so a cap check that
  // multiplies carelessly could wrap and let it through.
  auto overflowing = HandBmp(0x7FFFFFFF, 0x7FFFFFFF, 32, 0, {}, std::vector<std::uint8_t>(64));
  // Four end-of-row codes for two rows: the third row is past the bitmap.
  auto rle = HandBmp(2, 2, 8, 1, {0, 0xFFFFFF}, {0, 0, 0, 0, 1, 1, 0, 1}, 2);
  // Index 5 in a table of two must be refused, not read as some default colour.
  auto index = HandBmp(2, 1, 8, 0, {0x112233, 0x445566}, {1, 5, 0, 0}, 2);
  // One bit per pixel can address two colours, so a declared table of three is an error.
  auto longTable = HandBmp(1, 1, 1, 0, {0, 1, 2}, {0, 0, 0, 0}, 3);
  ExpectBad(truncated, GraphicsError::Kind::BadData, "truncated", false);
  ExpectBad(magic, GraphicsError::Kind::BadData, "BM", false);
  ExpectBad(zeroWidth, GraphicsError::Kind::BadData, "width", false);
  ExpectBad(huge, GraphicsError::Kind::OutOfMemory, "memory", false);
  ExpectBad(overflowing, GraphicsError::Kind::OutOfMemory, "memory", false);
  ExpectBad(rle, GraphicsError::Kind::BadData, "RLE8", false);
  ExpectBad(index, GraphicsError::Kind::BadData, "colour index", false);
  ExpectBad(longTable, GraphicsError::Kind::BadData, "colour table", false);
  ExpectBad({}, GraphicsError::Kind::BadData, "BM", false);
}

// A file with any header size written by hand: the header's fields (a core header takes the
// 16-bit ones), then the tables (colour entries or masks, as bytes), then the pixels.
struct HandDib {
  // The cases below fill this struct by position, so the order of the fields is part of its use:
  // header size, width, height, bits, compression, colour count, masks, tables, pixels.
  std::uint32_t header = 40;
  std::int32_t width = 1, height = 1;
  std::uint16_t bits = 24;
  std::uint32_t compression = 0, colorsUsed = 0;
  std::vector<std::uint32_t> masks;  // in the header (52 bytes and up)
  std::vector<std::uint8_t> tables, pixels;
  std::vector<std::uint8_t> Build() const {
    std::vector<std::uint8_t> dib;
    // Writes the low n bytes of v, lowest first. A negative height passed with n = 4 keeps its
    // sign bits.
    auto put = [&](std::uint32_t v, int n) {
      for (int i = 0; i < n; ++i) dib.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(header, 4);
    // The 12-byte core header has room for just the size, two 16-bit dimensions, the plane count
    // and the bit count. Compression, colorsUsed and masks are ignored for it.
    if (header == 12) {
      put(static_cast<std::uint32_t>(width), 2);
      put(static_cast<std::uint32_t>(height), 2);
      put(1, 2);
      put(bits, 2);
    } else {
      put(static_cast<std::uint32_t>(width), 4);
      put(static_cast<std::uint32_t>(height), 4);
      put(1, 2);
      put(bits, 2);
      put(compression, 4);
      put(static_cast<std::uint32_t>(pixels.size()), 4);
      put(0, 4);
      put(0, 4);
      put(colorsUsed, 4);
      put(0, 4);
      // Fills the header from byte 40 up to its declared size, masks first and zeros after. A
      // 56-byte header takes four masks; a 124-byte one takes 21 values, most of them zero. At 40
      // bytes nothing is added, so masks for that header go into tables instead.
      for (std::size_t i = 0; 40 + 4 * i < header; ++i) put(i < masks.size() ? masks[i] : 0, 4);
    }
    dib.insert(dib.end(), tables.begin(), tables.end());
    std::vector<std::uint8_t> file = {'B', 'M'};
    // Tables are already in dib, so the offset marks where they end. A reader can tell from it how
    // many entries a table really has when colorsUsed is 0.
    const auto offset = static_cast<std::uint32_t>(14 + dib.size());
    // These are the file size, the reserved field and the pixel offset, in the order of the file
    // header.
    for (std::uint32_t v : {offset + static_cast<std::uint32_t>(pixels.size()), 0u, offset})
      for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    file.insert(file.end(), dib.begin(), dib.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
  }
};

// Colour entries of four bytes (blue, green, red, 0), or three for the core header.
std::vector<std::uint8_t> Entries(const std::vector<std::uint32_t>& colors, bool core = false) {
  // 0xFF0000 becomes 00 00 FF 00, or 00 00 FF with core set. The top byte of the input is dropped.
  std::vector<std::uint8_t> out;
  for (std::uint32_t c : colors) {
    out.insert(out.end(),
               {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c >> 16)});
    if (!core) out.push_back(0);
  }
  return out;
}

std::vector<std::uint8_t> Masks(const std::vector<std::uint32_t>& masks) {
  // Keeps all four bytes of a value, unlike Entries, which writes 0 for the fourth.
  std::vector<std::uint8_t> out;
  for (std::uint32_t m : masks)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(m >> (8 * i)));
  return out;
}

// Every form a user may meet reads to the pixels it holds (rows from the top).
TEST(BmpCodec, EveryFormReads) {
  // The letters are the opaque results of the palette rgbw below, whose indexes 0, 1, 2, 3 stand
  // for R, G, B, W.
  constexpr std::uint32_t R = 0xFFFF0000u, G = 0xFF00FF00u, B = 0xFF0000FFu, W = 0xFFFFFFFFu, K = 0xFF000000u;
  const std::vector<std::uint32_t> rgbw = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  // clang-format off
  const std::vector<std::uint8_t> rle8 = {
      2, 1, 0, 0,              // bottom row: two green, end of row
      0, 3, 0, 2, 3, 0, 0, 0,  // middle row: absolute 0 2 3 (padded), end of row
      0, 2, 1, 0, 1, 3, 0, 1,  // a move right by 1, one white, end of bitmap
  };
  // A run's byte holds two colour indexes used in turn, so 5 pixels of 0x12 are 1 2 1 2 1. Three
  // absolute pixels fill a byte and a half; the last nibble is ignored. The two pixels that the
  // top row leaves unwritten read as index 0, which is red.
  const std::vector<std::uint8_t> rle4 = {
      5, 0x12, 0,    0,     // bottom row: 1 2 1 2 1, end of row
      0, 3,    0x30, 0x10,  // top row: absolute 3 0 1 (padded)
      0, 1,                 // end of bitmap
  };
  // clang-format on
  struct Case {
    const char* name;
    HandDib dib;
    std::vector<std::uint32_t> pixels;
    bool alpha;
  };
  // Channels are widened to eight bits: in the 4-4-4-4 case 0x8F00 has alpha 8 and red 15, giving
  // 0x88FF0000. The next pixel, 0x000F, keeps its blue at alpha 0, so colours are not multiplied
  // by alpha. In the case of a table cut short, colorsUsed is 0, which would mean 256 entries, but
  // the pixel offset leaves room for two. The zero alpha mask in the 124-byte header means opaque
  // pixels and no alpha.
  const Case cases[] = {
      {"core 24-bit", {12, 2, 1, 24, 0, 0, {}, {}, {0, 0, 255, 0, 255, 0, 0, 0}}, {R, G}, false},
      {"core 8-bit, three-byte entries", {12, 2, 1, 8, 0, 0, {}, Entries(rgbw, true), {3, 2, 0, 0}}, {W, B}, false},
      {"core 1-bit", {12, 3, 1, 1, 0, 0, {}, Entries({0, 0xFFFFFF}, true), {0xA0, 0, 0, 0}}, {W, K, W}, false},
      {"4-bit, a table of two",
       {40, 3, 1, 4, 0, 2, {}, Entries({0xFF0000, 0x0000FF}), {0x01, 0x00, 0, 0}},
       {R, B, R},
       false},
      {"8-bit, a table cut short by the pixel offset",
       {40, 2, 1, 8, 0, 0, {}, Entries({0xFF0000, 0x00FF00}), {1, 0, 0, 0}},
       {G, R},
       false},
      {"RLE8: runs, end of row, a move, absolute, end of bitmap",
       {40, 4, 3, 8, 1, 4, {}, Entries(rgbw), rle8},
       {R, W, R, R, R, B, W, R, G, G, R, R},
       false},
      {"RLE4: alternating runs, absolute with an odd count",
       {40, 5, 2, 4, 2, 4, {}, Entries(rgbw), rle4},
       {W, R, G, R, R, G, B, G, B, G},
       false},
      {"16-bit 5-5-5 plain", {40, 1, 1, 16, 0, 0, {}, {}, {0x00, 0x7C, 0, 0}}, {R}, false},
      {"16-bit 4-4-4-4 with alpha (56-byte header)",
       {56, 2, 1, 16, 3, 0, {0x0F00, 0x00F0, 0x000F, 0xF000}, {}, {0x00, 0x8F, 0x0F, 0x00}},
       {0x88FF0000u, 0x000000FFu},
       true},
      {"16-bit 1-5-5-5 with alpha (108-byte header)",
       {108, 2, 1, 16, 3, 0, {0x7C00, 0x03E0, 0x001F, 0x8000}, {}, {0xE0, 0x83, 0xE0, 0x03}},
       {0xFF00FF00u, 0x0000FF00u},
       true},
      {"16-bit alpha bit fields after the 40-byte header",
       {40, 1, 1, 16, 6, 0, {}, Masks({0x0F00, 0x00F0, 0x000F, 0xF000}), {0xF0, 0xF0, 0, 0}},
       {0xFF00FF00u},
       true},
      {"32-bit bit fields, 124-byte header",
       {124, 1, 1, 32, 3, 0, {0x000000FF, 0x0000FF00, 0x00FF0000, 0}, {}, {0x11, 0x22, 0x33, 0}},
       {0xFF112233u},
       false},
      {"32-bit with an alpha mask, 108-byte header",
       {108, 1, 1, 32, 3, 0, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}, {}, {0x33, 0x22, 0x11, 0x80}},
       {0x80112233u},
       true},
      {"24-bit top-down", {40, 1, -2, 24, 0, 0, {}, {}, {0, 0, 255, 0, 255, 0, 0, 0}}, {R, B}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> file = c.dib.Build();
    Bitmap b;
    // The bitmap is declared outside the macro because it is used afterwards. A throw ends the
    // whole test here, since the checks below would otherwise run on an empty bitmap.
    ASSERT_NO_THROW(b = ReadBmp(file));
    EXPECT_EQ(b.HasAlpha(), c.alpha);
    EXPECT_EQ(b.ToArgb(), c.pixels);
    // What was read writes and reads back the same.
    EXPECT_EQ(ReadBmp(WriteBmp(b)).ToArgb(), c.pixels);
  }
}

// Encoders write a run-length row of the rounded width (a 61-pixel row as runs of 61 and 3):
// the runs' pixels in the row's padding are dropped, and the picture reads pixel-identical to
// the same picture stored uncompressed.
TEST(BmpCodec, RunsIntoTheRowPaddingAreClippedAtTheWidth) {
  const std::vector<std::uint8_t> table = Entries({0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
  struct Case {
    const char* name;
    std::int32_t width;
    std::uint16_t bits;
    std::vector<std::uint8_t> runs;   // two rows, bottom first
    std::vector<std::uint8_t> plain;  // the same rows uncompressed (rows padded to four bytes)
  };
  // 61 one-byte pixels pad to 64, so the two rows take 128 bytes: 64 ones, then resize appends 64
  // threes. The padding holds colour values too, and must not show in the picture.
  std::vector<std::uint8_t> plain61(64, 1);
  plain61.resize(128, 3);
  // In the first case the 3 pixels past column 60 have another colour than the run before them, so
  // they would be seen if they wrapped into the next row. In the RLE4 case width 5 pads to 8
  // pixels: the run of 8 gives 1 2 1 2 1 and loses three, and the absolute 3 0 1 2 3 0 1 loses
  // two.
  const Case cases[] = {
      {"RLE8, runs of 61 and 3", 61, 8, {61, 1, 3, 2, 0, 0, 61, 3, 3, 0, 0, 1}, plain61},
      {"RLE8, absolute into the padding", 3, 8, {0, 4, 1, 2, 3, 0, 0, 0, 4, 3, 0, 1}, {1, 2, 3, 0, 3, 3, 3, 0}},
      {"RLE4, a run into the padding",
       5,
       4,
       {8, 0x12, 0, 0, 0, 7, 0x30, 0x12, 0x30, 0x10, 0, 1},
       {0x12, 0x12, 0x10, 0, 0x30, 0x12, 0x30, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 1 is the BMP code for RLE8 and 2 the one for RLE4, so it has to follow the bit count.
    const std::uint32_t compression = c.bits == 8 ? 1 : 2;
    Bitmap runs, plain;
    ASSERT_NO_THROW(runs = ReadBmp(HandDib{40, c.width, 2, c.bits, compression, 4, {}, table, c.runs}.Build()));
    ASSERT_NO_THROW(plain = ReadBmp(HandDib{40, c.width, 2, c.bits, 0, 4, {}, table, c.plain}.Build()));
    EXPECT_EQ(runs.ToArgb(), plain.ToArgb());
  }
}

// A damaged run-length file is refused, saying which form and what is wrong.
TEST(BmpCodec, DamagedRunLengthIsAClearError) {
  const std::vector<std::uint8_t> table = Entries({0, 0xFFFFFF});
  struct Case {
    HandDib dib;
    const char* text;
  };
  // Padding is granted to runs but not to moves: at width 2 a move right by 3 is refused, although
  // a run may reach column 3. With one row, an end-of-row code followed by a run already passes
  // the last row. The RLE4 absolute of 4 pixels needs two bytes and finds one. In the last case
  // the alpha mask repeats the red mask.
  const Case cases[] = {
      // Width 2 pads to 4 pixels (RLE4: 8): a run into the padding is clipped, past it refused.
      {{40, 2, 1, 8, 1, 2, {}, table, {5, 1, 0, 1}}, "RLE8 run passes the end of row 0"},
      {{40, 2, 1, 8, 1, 2, {}, table, {0, 5, 1, 1, 1, 1, 1, 0, 0, 1}}, "RLE8 run passes the end of row 0"},
      {{40, 2, 1, 4, 2, 2, {}, table, {9, 0x11, 0, 1}}, "RLE4 run passes the end of row 0"},
      {{40, 2, 1, 8, 1, 2, {}, table, {0, 0, 1, 1, 0, 1}}, "RLE8 run passes the last row"},
      {{40, 2, 1, 8, 1, 2, {}, table, {1, 1}}, "RLE8 data ends before its end code"},
      {{40, 2, 1, 8, 1, 2, {}, table, {0, 2, 3, 0, 0, 1}}, "RLE8 move passes the bitmap"},
      {{40, 2, 1, 4, 2, 2, {}, table, {0, 4, 0x10}}, "RLE4 data ends before its end code"},
      {{40, 2, 1, 8, 2, 2, {}, table, {0, 1}}, "RLE4 needs 4 bits"},
      {{40, 2, -1, 8, 1, 2, {}, table, {0, 1}}, "cannot be top-down"},
      {{40, 2, 1, 8, 1, 2, {}, table, {2, 5, 0, 1}}, "colour index is past the colour table"},
      {{56, 1, 1, 16, 3, 0, {0x0F00, 0x00F0, 0x000F, 0x0F00}, {}, {0, 0, 0, 0}}, "alpha mask overlaps"},
  };
  for (const auto& c : cases) {
    try {
      ReadBmp(c.dib.Build());
      ADD_FAILURE() << "read: " << c.text;
    } catch (const GraphicsError& e) {
      EXPECT_EQ(e.kind(), GraphicsError::Kind::BadData) << e.what();
      const std::string what = e.what();
      // Searching backwards from position 0 can match only at the start, so this tests that the
      // message begins with the prefix.
      EXPECT_EQ(what.rfind("Bad BMP data: ", 0), 0u) << what;
      EXPECT_NE(what.find(c.text), std::string::npos) << what;
    }
  }
}

TEST(PngCodec, WrittenPixelsReadBackTheSame) {
  for (const auto& format : AllFormats()) {
    SCOPED_TRACE(format.bitCount);
    const Bitmap original = Sample(format);
    // -1 is zlib's default level, 0 stores without compressing and 9 compresses hardest; the level
    // may change the file but not the pixels. The pixel format is not compared, as it is for BMP.
    for (int level : {-1, 0, 9}) {
      const Bitmap read = ReadPng(WritePng(original, level));
      EXPECT_EQ(read.HasAlpha(), original.HasAlpha());
      EXPECT_EQ(read.ToArgb(), original.ToArgb());
    }
  }
}

TEST(PngCodec, HandMadeFilesOfEveryKind) {
  struct Case {
    const char* name;
    PngSpec spec;
    std::vector<std::uint32_t> pixels;
    bool alpha;
  };
  // Packed samples start at the high bit: 0x40 in 1-bit grey is 0 then 1, black then white, and
  // 0x10 in the 4-bit palette is index 1 then 0. Samples of 16 bits come down to 8, so 0x8080
  // reads as 0x80. With tRNS {255, 7}, index 1 gets alpha 7.
  const Case cases[] = {
      {"grey 1-bit", {2, 1, 1, 0, {0x40}}, {0xFF000000u, 0xFFFFFFFFu}, false},
      {"grey 8-bit", {2, 1, 8, 0, {0x00, 0x80}}, {0xFF000000u, 0xFF808080u}, false},
      {"grey 16-bit", {1, 1, 16, 0, {0xFF, 0xFF}}, {0xFFFFFFFFu}, false},
      {"grey alpha", {1, 1, 8, 4, {0x80, 0x40}}, {0x40808080u}, true},
      {"rgb 16-bit", {1, 1, 16, 2, {0xFF, 0xFF, 0x00, 0x00, 0x80, 0x80}}, {0xFFFF0080u}, false},
      {"rgba", {1, 1, 8, 6, {1, 2, 3, 4}}, {0x04010203u}, true},
      {"palette 4-bit", {2, 1, 4, 3, {0x10}, {10, 20, 30, 40, 50, 60}}, {0xFF28323Cu, 0xFF0A141Eu}, false},
      {"palette with tRNS", {1, 1, 8, 3, {1}, {10, 20, 30, 40, 50, 60}, {255, 7}}, {0x0728323Cu}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap b = ReadPng(MakePng(c.spec));
    EXPECT_EQ(b.HasAlpha(), c.alpha);
    EXPECT_EQ(b.ToArgb(), c.pixels);
  }
}

TEST(PngCodec, BadInputIsAClearError) {
  const auto good = MakePng({2, 2, 8, 2, std::vector<std::uint8_t>(12, 9)});
  auto truncated = good;
  // The closing IEND chunk takes 12 bytes, so cutting 20 also damages the chunk before it.
  truncated.resize(truncated.size() - 20);
  auto badCrc = good;
  // The 8-byte signature, 8 bytes of chunk length and type and 13 bytes of header data come first,
  // so index 29 is the first byte of the checksum.
  badCrc[8 + 8 + 13] ^= 0xFF;  // IHDR's CRC
  auto magic = good;
  magic[1] = 'Q';
  ExpectBad(truncated, GraphicsError::Kind::BadData, "PNG", true);
  ExpectBad(badCrc, GraphicsError::Kind::BadData, "CRC", true);
  ExpectBad(magic, GraphicsError::Kind::BadData, "signature", true);
  ExpectBad(MakePng({0, 2, 8, 2, {}}), GraphicsError::Kind::BadData, "PNG", true);
  // 100000 x 100000 passes libpng's side limit but not the pixel cap.
  ExpectBad(MakePng({100000, 100000, 8, 6, std::vector<std::uint8_t>(100000 * 4, 0)}), GraphicsError::Kind::OutOfMemory,
            "memory", true);
  // A single row of 2000000 pixels is only 6 MB, well below the cap, so this one is refused for
  // its side length and has the kind BadData.
  ExpectBad(MakePng({2000000, 1, 8, 2, {}}), GraphicsError::Kind::BadData, "PNG", true);
}

// A chunk's declared length is checked against the data and the chunk limit before libpng
// takes memory for it: a 141-byte file whose text chunk claims 2 GB is refused at once.
TEST(PngCodec, ChunkLengthsAreCheckedBeforeMemoryIsTaken) {
  const std::vector<std::uint8_t> good = MakePng({1, 1, 8, 2, {1, 2, 3}});
  // The image with one more chunk after IHDR (at 8 + 25), its length field as given.
  auto withChunk = [&](const char* type, std::uint32_t claimed, std::size_t actual) {
    std::vector<std::uint8_t> chunk;
    testing::Chunk(chunk, type, std::vector<std::uint8_t>(actual, 'x'));
    // Overwrites the length that Chunk wrote, highest byte first as PNG stores it. A PNG checksum
    // covers the type and data but not the length, so it stays valid and the length is the only
    // thing wrong.
    for (int i = 0; i < 4; ++i) chunk[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(claimed >> (24 - 8 * i));
    std::vector<std::uint8_t> out(good.begin(), good.begin() + 33);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), good.begin() + 33, good.end());
    return out;
  };
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* text;
  };
  // 0x7FFFFFFF is the largest length PNG allows, so it gets as far as the chunk limit, while
  // 0x80000000 is out of range by itself. For IDAT the claim of 2^30 bytes is measured against the
  // data that is there and not reported against the chunk limit; 1000 is small enough for the
  // limit but longer than the file.
  const Case cases[] = {
      {withChunk("tEXt", 0x7FFFFFFFu, 20), "the tEXt chunk claims 2147483647 bytes, past the chunk limit"},
      {withChunk("zTXt", 0x80000000u, 20), "the zTXt chunk's length 2147483648 is out of range"},
      {withChunk("IDAT", 1u << 30, 20), "the IDAT chunk claims 1073741824 bytes, past the end of the data"},
      {withChunk("iTXt", 1000, 20), "the iTXt chunk claims 1000 bytes, past the end of the data (60 bytes left)"},
  };
  for (const auto& c : cases) ExpectBad(c.bytes, GraphicsError::Kind::BadData, c.text, true);
  // A text chunk that fits is skipped: the image reads.
  const Bitmap read = ReadPng(withChunk("tEXt", 5, 5));
  EXPECT_EQ(read.GetPixel(0, 0), 0xFF010203u);
}

TEST(BitmapCap, CreationPastTheCapFailsBeforeAllocating) {
  EXPECT_THROW(Bitmap(100000, 100000, PixelFormat::Rgb32()), GraphicsError);
  EXPECT_THROW(Bitmap(0x7FFFFFFF, 0x7FFFFFFF, PixelFormat::Rgb32()), GraphicsError);
  EXPECT_THROW(Bitmap(-1, 5, PixelFormat::Rgb24()), GraphicsError);
  EXPECT_NO_THROW(CheckedPixelBytes(1920, 30000, 32));
  // 1920 x 140000 x 4 is 1,075,200,000 bytes and must fail, while the 230,400,000 bytes of the
  // line above must pass; the cap has to stay between the two.
  EXPECT_THROW(CheckedPixelBytes(1920, 140000, 32), GraphicsError);
}

}  // namespace
}  // namespace pw::graphics
