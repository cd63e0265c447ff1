// The search of one picture in another, the pure work behind the picture object's Find: the
// two bitmaps are brought to a common format (AlignPixelFormats, the sought one first), the
// mask's black pixels and, when transparent, the sought picture's top-left colour do not count,
// and the answer is the place found or why nothing was (a row of PictureFindErrors).
//
// Callers with pictures (the picture object) check first what only pictures can be (a sought
// value that is no picture, a void or empty one); callers with bitmaps (`pwhost picture find`)
// call this alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/compare.h"
#include "openapps/picture/picture_errors.h"

namespace pw {

// The rows of PictureFindErrors by name.
enum class TPictureFindReason : std::size_t {
  NullSought = 0,      // "The sought-for image is null."
  VoidPicture = 1,     // "The Picture object in which the search was performed is void."
  EmptySought = 2,     // "The sought-for image is empty."
  TooLarge = 3,        // "The sought-for image was larger than ..."
  NotContained = 4,    // "The image does not contain the sought-for image."
  BadCoordinates = 5,  // a negative left or top
  Stopped = 6,         // the host's stop request ended the search
};

struct TPictureFindOptions {
  std::int32_t left = 0, top = 0;  // where the search starts
  bool transparent = false;        // the sought picture's top-left colour does not count
  std::int32_t pixelTolerance = 0;
  std::int32_t colorTolerance = 0;         // 0..255
  const graphics::Bitmap* mask = nullptr;  // nil or empty: no mask; its black pixels do not count
};

struct TPictureFindResult {
  bool found = false;
  std::int32_t left = 0, top = 0, width = 0, height = 0;         // when found
  TPictureFindReason reason = TPictureFindReason::NotContained;  // when not found
  const TpwPictureErrorInfo& Reason() const { return PictureFindErrors[static_cast<std::size_t>(reason)]; }
};

// Searches `sought` in `searched` (both taken as copies to align). A colour tolerance outside
// 0..255 raises EpwInvalidColorToleranceArgument; a bitmap that cannot be made raises
// EpwPictureSysError. `control` reports columns and asks for the stop request.
TPictureFindResult FindPictureIn(graphics::Bitmap searched, graphics::Bitmap sought, const TPictureFindOptions& options,
                                 const graphics::SearchControl& control = {});

// The colour tolerance check of Find and the comparisons: outside 0..255 raises
// EpwInvalidColorToleranceArgument.
void CheckColorTolerance(std::int32_t colorTolerance);

}  // namespace pw
