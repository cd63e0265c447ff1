// FindPictureIn, the search behind the picture object's Find and `pwhost picture find`, on
// bitmaps alone: the place found, the reason when nothing is, formats aligned, the mask.
#include "openapps/picture/picture_find.h"

#include <array>
#include <optional>

#include "picture_fixture.h"

namespace pw::test {
namespace {

// Copies pixel by pixel into a 24-bit bitmap, whatever format from has. The part has to lie inside
// from, as nothing is clipped here.
graphics::Bitmap Part(const graphics::Bitmap& from, std::int32_t left, std::int32_t top, std::int32_t w,
                      std::int32_t h) {
  graphics::Bitmap part(w, h, graphics::PixelFormat::Rgb24());
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) part.SetPixel(x, y, from.GetPixel(left + x, top + y));
  return part;
}

// The fixture's pictures, searched as bitmaps.
class PictureFind : public PictureTest {};

TEST_F(PictureFind, PlaceOrReasonOnBitmaps) {
  const graphics::Bitmap hay = Pattern(40, 30);
  const graphics::Bitmap needle = Part(hay, 25, 12, 6, 5);
  graphics::Bitmap spoiled = needle;
  // The hay pixel under this one, (27, 14), has red 54 and not 18, so an exact search fails at
  // this one pixel.
  spoiled.SetPixel(2, 2, 0xFF123456);
  graphics::Bitmap mask = Filled(6, 5, 0xFFFFFFFF);
  mask.SetPixel(2, 2, 0xFF000000);  // the spoiled pixel does not count
  struct Case {
    const char* name;
    graphics::Bitmap searched, sought;
    TPictureFindOptions options;
    std::optional<TPictureFindReason> reason;  // nullopt: found at (25, 12)
  };
  TPictureFindOptions plain, masked, negative, beyond, toleratesOne;
  // The options keep the address of the mask, and their copies in cases share it, so mask has to
  // outlive the loop.
  masked.mask = &mask;
  negative.top = -1;
  // 34 is the last left at which 6 columns fit into 40, so 35 is one too far.
  beyond.left = 40 - 6 + 1;
  toleratesOne.pixelTolerance = 1;
  const Case cases[] = {
      {"found", hay, needle, plain, std::nullopt},
      {"found across formats", hay.Converted(graphics::PixelFormat::Rgb32()), needle, plain, std::nullopt},
      {"one pixel spoiled", hay, spoiled, plain, TPictureFindReason::NotContained},
      {"the mask leaves it out", hay, spoiled, masked, std::nullopt},
      {"the tolerance takes it", hay, spoiled, toleratesOne, std::nullopt},
      {"negative top", hay, needle, negative, TPictureFindReason::BadCoordinates},
      {"past the last column", hay, needle, beyond, TPictureFindReason::TooLarge},
      {"larger", needle, hay, plain, TPictureFindReason::TooLarge},
      {"void searched", graphics::Bitmap(), needle, plain, TPictureFindReason::VoidPicture},
      {"empty sought", hay, graphics::Bitmap(), plain, TPictureFindReason::EmptySought},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TPictureFindResult r = FindPictureIn(c.searched, c.sought, c.options);
    if (!c.reason) {
      ASSERT_TRUE(r.found);
      EXPECT_EQ((std::array<std::int32_t, 4>{r.left, r.top, r.width, r.height}),
                (std::array<std::int32_t, 4>{25, 12, 6, 5}));
    } else {
      EXPECT_FALSE(r.found);
      EXPECT_EQ(r.reason, *c.reason);
      // The enum's value is also the index into PictureFindErrors, so the two have to stay in the
      // same order.
      EXPECT_EQ(r.Reason().message, PictureFindErrors[static_cast<std::size_t>(*c.reason)].message);
    }
  }
}

TEST_F(PictureFind, ColorToleranceOutsideTheChannelRaises) {
  const graphics::Bitmap hay = Pattern(8, 8);
  for (const std::int32_t tolerance : {-1, 256}) {
    TPictureFindOptions options;
    options.colorTolerance = tolerance;
    // hay would be found in itself at (0, 0), so the exception comes from the tolerance. It is
    // thrown, not returned as a reason, for the values next to 0..255.
    EXPECT_THROW(FindPictureIn(hay, hay, options), EpwInvalidColorToleranceArgument) << tolerance;
  }
}

TEST_F(PictureFind, StopEndsTheSearch) {
  const graphics::Bitmap hay = Pattern(40, 30);
  graphics::SearchControl control;
  control.stopRequested = [] { return true; };
  // This colour is not in the pattern, whose red is even. A search that ignored the request would
  // end with NotContained, so Stopped shows that it was obeyed.
  const auto r = FindPictureIn(hay, Filled(3, 3, 0xFF010203), {}, control);
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.reason, TPictureFindReason::Stopped);
}

}  // namespace
}  // namespace pw::test
