/*
 * Checks the drawing layer by writing known pixels into memory contexts, copying or stretching
 * them and reading the results back. A small helper ties a bitmap to a context for the length of a
 * test, and the fixture compares the number of live handles before and after, so a test also fails
 * when it forgets to free something. Further tests cover which selections and deletions are
 * refused, sizes that can't be allocated, and copies that must not change with their source.
 */
#include "platform/ui/gdi.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "graphics/blit.h"
#include "platform/kernel/library.h"
#include "platform/ui/clipboard.h"

namespace pw {
namespace {

// Every test leaves the handle table as it found it.
class GdiTest : public ::testing::Test {
 protected:
  void SetUp() override { handles_ = GdiObjectCount(); }
  // Runs after the test body's locals are destroyed, so their handles are already freed. A handle
  // made by hand must be released within the test.
  void TearDown() override { EXPECT_EQ(GdiObjectCount(), handles_) << "handles leaked"; }

  // A bitmap in a memory context, freed at the end of the test.
  struct Surface {
    HBITMAP bitmap = 0;
    HDC dc = 0;
    HGDIOBJ previous = 0;
    Surface(std::int32_t w, std::int32_t h, const graphics::PixelFormat& f) {
      // The context needs a bitmap selected before it can be drawn on; the one it held is kept for
      // the destructor.
      bitmap = CreateDIBSection(0, w, h, f);
      dc = CreateCompatibleDC(0);
      previous = SelectObject(dc, bitmap);
    }
    // The order is fixed: a selected bitmap can't be deleted, so the old one goes back in first,
    // and then the context and the bitmap are freed.
    ~Surface() {
      SelectObject(dc, previous);
      DeleteDC(dc);
      DeleteObject(bitmap);
    }
  };

 private:
  std::int32_t handles_ = 0;
};

std::vector<graphics::PixelFormat> Formats() {
  return {graphics::PixelFormat::Indexed(1, {0x000000, 0xFFFFFF}),
          graphics::PixelFormat::Indexed(4, graphics::SixteenColourPalette()),
          graphics::PixelFormat::Indexed(8, graphics::HalftonePalette()),
          graphics::PixelFormat::Rgb555(),
          graphics::PixelFormat::Rgb565(),
          graphics::PixelFormat::Rgb24(),
          graphics::PixelFormat::Rgb32(),
          graphics::PixelFormat::Argb32()};
}

TEST_F(GdiTest, BitBltConvertsBetweenEveryPairOfFormats) {
  // Colours that every format holds exactly: black, white, and for the colour formats red and
  // blue (5-bit channels hold 0 and 255 exactly).
  for (const auto& from : Formats()) {
    for (const auto& to : Formats()) {
      SCOPED_TRACE(std::to_string(from.bitCount) + " -> " + std::to_string(to.bitCount));
      // With one bit per pixel on either side, red and blue would not survive, so the last two
      // colours become black and white again.
      const bool mono = from.bitCount == 1 || to.bitCount == 1;
      const COLORREF colours[] = {RGB(0, 0, 0), RGB(255, 255, 255), mono ? RGB(0, 0, 0) : RGB(255, 0, 0),
                                  mono ? RGB(255, 255, 255) : RGB(0, 0, 255)};
      // The target is larger than the source and the copy is placed at 1, 2, so a mistake in the
      // offsets shows. Source row 1 lands in row 2 + 1 = 3, and column i in column 1 + i.
      Surface src(4, 3, from), dst(6, 5, to);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(SetPixel(src.dc, i, 1, colours[i]), colours[i]);
      ASSERT_TRUE(BitBlt(dst.dc, 1, 2, 4, 3, src.dc, 0, 0, SRCCOPY));
      for (int i = 0; i < 4; ++i) EXPECT_EQ(GetPixel(dst.dc, 1 + i, 3), colours[i]);
    }
  }
}

TEST_F(GdiTest, PixelsColourOrderAndBounds) {
  Surface s(3, 2, graphics::PixelFormat::Rgb32());
  EXPECT_EQ(SetPixel(s.dc, 2, 1, 0x00123456), 0x00123456u);  // 0x00BBGGRR: blue 0x12, red 0x56
  auto pixels = BitmapPixels(s.bitmap);
  // The bitmap's own pixels have red in the high byte, the reverse of a COLORREF, so 0x123456
  // reads back as 0x563412.
  EXPECT_EQ(pixels->GetPixel(2, 1) & 0xFFFFFF, 0x563412u);
  // The surface is 3 x 2, so x = 3 and y = 2 are the first positions outside. Reading and writing
  // there both report CLR_INVALID.
  EXPECT_EQ(GetPixel(s.dc, 3, 0), CLR_INVALID);
  EXPECT_EQ(GetPixel(s.dc, -1, 0), CLR_INVALID);
  EXPECT_EQ(SetPixel(s.dc, 0, 2, 0), CLR_INVALID);
  const HDC screen = GetDC(0);
  EXPECT_EQ(GetPixel(screen, 0, 0), CLR_INVALID);  // the screen has no pixels here
  // Balances GetDC, as the fixture counts handles at the end.
  ReleaseDC(0, screen);
}

TEST_F(GdiTest, StretchModes) {
  // COLORONCOLOR: each target pixel takes the source pixel under its centre.
  Surface src(4, 1, graphics::PixelFormat::Rgb24()), wide(8, 1, graphics::PixelFormat::Rgb24()),
      narrow(2, 1, graphics::PixelFormat::Rgb24());
  for (int x = 0; x < 4; ++x) SetPixel(src.dc, x, 0, RGB(x * 10, 0, 0));
  // The mode belongs to the target context and is therefore set on each target before its stretch.
  EXPECT_NE(SetStretchBltMode(wide.dc, COLORONCOLOR), 0);
  ASSERT_TRUE(StretchBlt(wide.dc, 0, 0, 8, 1, src.dc, 0, 0, 4, 1, SRCCOPY));
  // For x = 5 the centre 5.5 scales by 4 / 8 to 2.75, which lies in source pixel 2, so the red
  // value is 20.
  for (int x = 0; x < 8; ++x) EXPECT_EQ(GetPixel(wide.dc, x, 0), RGB(x / 2 * 10, 0, 0));
  SetStretchBltMode(narrow.dc, COLORONCOLOR);
  ASSERT_TRUE(StretchBlt(narrow.dc, 0, 0, 2, 1, src.dc, 0, 0, 4, 1, SRCCOPY));
  EXPECT_EQ(GetPixel(narrow.dc, 0, 0), RGB(10, 0, 0));  // source 1 of 0..1
  EXPECT_EQ(GetPixel(narrow.dc, 1, 0), RGB(30, 0, 0));  // source 3 of 2..3
  // HALFTONE: a flat field stays flat; 2 x 2 pixels become their mean.
  Surface flat(5, 5, graphics::PixelFormat::Rgb32()), four(2, 2, graphics::PixelFormat::Rgb32()),
      one(1, 1, graphics::PixelFormat::Rgb32()), spread(3, 3, graphics::PixelFormat::Rgb32());
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) SetPixel(flat.dc, x, y, RGB(40, 80, 120));
  SetStretchBltMode(spread.dc, HALFTONE);
  // Going from 5 to 3 pixels makes the averaged areas cut through source pixels; uneven weights
  // would show as a shift in the flat colour.
  ASSERT_TRUE(StretchBlt(spread.dc, 0, 0, 3, 3, flat.dc, 0, 0, 5, 5, SRCCOPY));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(GetPixel(spread.dc, x, y), RGB(40, 80, 120));
  SetPixel(four.dc, 0, 0, RGB(0, 0, 0));
  SetPixel(four.dc, 1, 0, RGB(100, 0, 0));
  SetPixel(four.dc, 0, 1, RGB(0, 200, 0));
  SetPixel(four.dc, 1, 1, RGB(100, 200, 40));
  SetStretchBltMode(one.dc, HALFTONE);
  ASSERT_TRUE(StretchBlt(one.dc, 0, 0, 1, 1, four.dc, 0, 0, 2, 2, SRCCOPY));
  // The mean is taken per channel: red (0 + 100 + 0 + 100) / 4 = 50, green (0 + 0 + 200 + 200) / 4
  // = 100, blue 40 / 4 = 10.
  EXPECT_EQ(GetPixel(one.dc, 0, 0), RGB(50, 100, 10));
}

TEST_F(GdiTest, ContextsHoldOneBitmapAndABitmapOneContext) {
  const HBITMAP bitmap = CreateCompatibleBitmap(0, 2, 2);
  ASSERT_NE(bitmap, 0);
  EXPECT_EQ(GetObjectType(bitmap), OBJ_BITMAP);
  BITMAP info;
  ASSERT_TRUE(GetObject(bitmap, info));
  EXPECT_EQ(info.bmBitsPixel, 32);  // the screen's format
  const HDC a = CreateCompatibleDC(0), b = CreateCompatibleDC(a);
  EXPECT_EQ(GetObjectType(a), OBJ_MEMDC);
  // A new memory context already holds a stock bitmap. It is kept because selecting it again is
  // how the test's bitmap is released.
  const HGDIOBJ stock = SelectObject(a, bitmap);
  ASSERT_NE(stock, 0);
  EXPECT_EQ(GetObjectType(stock), OBJ_BITMAP);
  EXPECT_EQ(SelectObject(b, bitmap), 0);  // already in a
  EXPECT_FALSE(DeleteObject(bitmap));     // selected bitmaps stay
  EXPECT_EQ(SelectObject(a, stock), bitmap);
  EXPECT_NE(SelectObject(b, bitmap), 0);
  // The bitmap is still selected in b at this point. Deleting the context releases it, and so the
  // DeleteObject further down succeeds.
  EXPECT_TRUE(DeleteDC(b));  // frees the bitmap's selection
  // A context is not freed through DeleteObject; the refused call leaves it intact for DeleteDC.
  EXPECT_FALSE(DeleteObject(a));
  EXPECT_TRUE(DeleteDC(a));
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_FALSE(DeleteObject(bitmap));
  EXPECT_EQ(GetObjectType(bitmap), 0);
}

TEST_F(GdiTest, CapMonochromeHalftoneAndClipboard) {
  // Cleared first, so the error read below comes from the failed allocation.
  SetLastError(0);
  // At four bytes per pixel this would be 40,000,000,000 bytes. It is refused with an error code
  // and no handle.
  EXPECT_EQ(CreateDIBSection(0, 100000, 100000, graphics::PixelFormat::Rgb32()), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOMEM));
  // The byte count comes close to 2 to the power of 64, beyond a signed 64-bit number, and must
  // not wrap round to a small size that succeeds.
  EXPECT_EQ(CreateCompatibleBitmap(0, 0x7FFFFFFF, 0x7FFFFFFF), 0);

  Surface colour(3, 1, graphics::PixelFormat::Rgb24());
  SetPixel(colour.dc, 0, 0, RGB(255, 255, 255));
  // A light grey that still becomes 0, so the conversion compares with the background colour and
  // not with a brightness limit. The third pixel is not written and stays black.
  SetPixel(colour.dc, 1, 0, RGB(200, 200, 200));
  // A width and height of 0 keep the source's size, hence three pixels in the result.
  const HBITMAP mono = CopyImage(colour.bitmap, IMAGE_BITMAP, 0, 0, LR_MONOCHROME);
  graphics::PixelFormat f;
  ASSERT_TRUE(GetBitmapFormat(mono, f));
  EXPECT_EQ(f.bitCount, 1);
  BitmapData data;
  ASSERT_TRUE(GetBitmapData(mono, data));
  EXPECT_EQ(data.pixels, (std::vector<std::uint32_t>{0xFFFFFF, 0, 0}));  // only the white background is 1
  EXPECT_TRUE(DeleteObject(mono));

  const HPALETTE palette = CreateHalftonePalette(0);
  std::vector<std::uint32_t> colours;
  ASSERT_TRUE(GetPaletteColors(palette, colours));
  EXPECT_EQ(colours.size(), 256u);
  EXPECT_TRUE(DeleteObject(palette));

  ASSERT_TRUE(SetClipboardBitmap(colour.bitmap));
  // The source changes after it was handed over; the pasted pixel must still be the earlier white.
  SetPixel(colour.dc, 0, 0, RGB(1, 2, 3));  // the clipboard keeps its own copy
  const HBITMAP pasted = GetClipboardBitmap();
  ASSERT_NE(pasted, 0);
  ASSERT_TRUE(GetBitmapData(pasted, data));
  EXPECT_EQ(data.pixels[0], 0xFFFFFFu);
  // The pasted bitmap is a handle of the caller's own, which has to be freed here.
  EXPECT_TRUE(DeleteObject(pasted));
  EmptyClipboard();
  EXPECT_EQ(GetClipboardBitmap(), 0);
}

}  // namespace
}  // namespace pw
