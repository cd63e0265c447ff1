/*
 * Looks for one bitmap inside another under tolerance, transparency and mask rules. Bad options
 * and impossible sizes are answered first, then the two copies are aligned and searched. A failed
 * search comes back as a reason in the result, whereas a bad colour tolerance or a graphics
 * failure is thrown.
 */
#include "openapps/picture/picture_find.h"

#include <new>

#include "openapps/picture/bitmap_utils.h"

namespace pw {

void CheckColorTolerance(std::int32_t colorTolerance) {
  if (colorTolerance < 0 || colorTolerance > 255) throw EpwInvalidColorToleranceArgument();
}

TPictureFindResult FindPictureIn(graphics::Bitmap searched, graphics::Bitmap sought, const TPictureFindOptions& options,
                                 const graphics::SearchControl& control) {
  CheckColorTolerance(options.colorTolerance);
  TPictureFindResult result;
  auto notFound = [&](TPictureFindReason reason) {
    result.reason = reason;
    return result;
  };
  if (options.left < 0 || options.top < 0) return notFound(TPictureFindReason::BadCoordinates);
  if (searched.empty()) return notFound(TPictureFindReason::VoidPicture);
  if (sought.empty()) return notFound(TPictureFindReason::EmptySought);
  // Also catches a sought picture larger than the searched one: the difference is then negative
  // and below any left or top, which are known to be at least 0 here. With widths 100 and 30, left
  // 70 still fits and 71 is TooLarge.
  if (searched.width() - sought.width() < options.left || searched.height() - sought.height() < options.top)
    return notFound(TPictureFindReason::TooLarge);

  AlignPixelFormats(sought, searched);
  graphics::MatchRules rules;
  rules.pixelTolerance = options.pixelTolerance;
  rules.colorTolerance = options.colorTolerance;
  rules.transparent = options.transparent;
  rules.mask = options.mask;
  graphics::SearchResult r;
  try {
    r = graphics::FindBitmap(searched, sought, options.left, options.top, rules, control);
  } catch (const graphics::GraphicsError&) {
    throw EpwPictureSysError(false);
  } catch (const std::bad_alloc&) {
    throw EpwPictureSysError(false);
  }
  // The result's position comes from the search, its size from the sought bitmap.
  switch (r.status) {
    case graphics::SearchResult::Status::Found:
      result.found = true;
      result.left = r.x;
      result.top = r.y;
      result.width = sought.width();
      result.height = sought.height();
      return result;
    case graphics::SearchResult::Status::Stopped: return notFound(TPictureFindReason::Stopped);
    case graphics::SearchResult::Status::OutOfRange: return notFound(TPictureFindReason::TooLarge);
    case graphics::SearchResult::Status::NotFound: break;
  }
  return notFound(TPictureFindReason::NotContained);
}

}  // namespace pw
