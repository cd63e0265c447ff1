// Comparison and search of pictures: the preparation of the two bitmaps (common format, fast
// byte-wise paths) and the search with its tolerances, progress and stop.
#include <algorithm>

#include "core/host/host_services.h"
#include "openapps/picture/bitmap_utils.h"
#include "openapps/picture/picture.h"
#include "openapps/picture/picture_errors.h"
#include "openapps/picture/picture_find.h"
#include "platform/automation/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/com/safecall.h"
#include "platform/kernel/clock.h"

namespace pw {

namespace {

template <class T>
void PutValue(T* out, T value) {
  if (!out) throw EOleSysError(u"Invalid pointer", E_POINTER);
  *out = value;
}

// Repeats one tolerance in the three colour bytes: 10 becomes 10 + 2560 + 655360 = 0x0A0A0A. A
// value above 255 would carry into the next byte, so the tolerance is checked before this is used.
std::uint32_t Packed(std::int32_t t) {
  const auto v = static_cast<std::uint32_t>(t);
  return v + v * 256 + v * 65536;
}

// A copy of a bitmap's pixels as a class-library bitmap.
graphics::Bitmap CopyOf(HBITMAP handle) {
  auto pixels = BitmapPixels(handle);
  if (!pixels) throw EpwInvalidPicture();
  try {
    return *pixels;
  } catch (const std::bad_alloc&) {
    throw EpwPictureSysError(true);
  }
}

// The mask argument: nil or an empty picture is no mask; a handle that is no bitmap raises.
HBITMAP MaskHandle(IcvBaseManager* manager, const VARIANT& mask) {
  auto picture = PictureFromVariant(manager, mask, false);
  const HBITMAP handle = PictureHandle(picture.Get());
  // A handle of 0 skips the type check and tells both callers that there is no mask.
  if (handle && GetObjectType(handle) != OBJ_BITMAP) throw EpwInvalidPicture();
  return handle;
}

// Sets the thread's error information to a reason of PictureFindErrors; nothing when it cannot
// be made.
void SetFindError(std::size_t index) {
  ComPtr<ICreateErrorInfo> create;
  if (Failed(CreateErrorInfo(create.Put())) || !create) return;
  const TpwPictureErrorInfo& row = PictureFindErrors[index];
  create->SetGUID(row.guid);
  create->SetSource(u"");
  create->SetDescription(row.message);
  create->SetHelpFile(u"");
  create->SetHelpContext(0);
  if (auto info = create.As<IErrorInfo>()) SetErrorInfo(0, info.Get());
}

// The search's item in the host's indicator (asked for at the first report), removed at the end.
class SearchProgress {
 public:
  explicit SearchProgress(IcvBaseManager* manager) : manager_(manager) {}
  // Results are not checked here, because an exception leaving a destructor would end the program.
  // An item of 0 means that none was started.
  ~SearchProgress() {
    if (!indicator_ || item_ == 0) return;
    indicator_->BeginUpdate();
    indicator_->StopProgress(item_);
    indicator_->EndUpdate();
  }
  SearchProgress(const SearchProgress&) = delete;
  SearchProgress& operator=(const SearchProgress&) = delete;

  // The first call looks for the indicator and starts the item; later ones move it. A host without
  // an indicator is no error.
  void Report(std::int32_t min, std::int32_t max, std::int32_t position) {
    if (item_ == 0) {
      // The host is asked once. If that gave no item, further reports return here at once.
      if (asked_) return;
      asked_ = true;
      auto provider = GetHostService<IpwHostObjectProvider>(manager_, IpwHostObjectProvider::iid);
      if (!provider) return;
      ComPtr<IUnknown> indicator;
      SafeCallCheck(provider->GetIndicator(indicator.Put()));
      indicator_ = QueryAs<IpwIndicatorInternal>(indicator.Get());
      if (!indicator_) return;
      BString caption(u"Picture.Find");
      SafeCallCheck(indicator_->BeginUpdate());
      item_ = indicator_->StartProgress(caption.Get(), min, max);
      SafeCallCheck(indicator_->EndUpdate());
      if (item_ == 0) return;
    }
    indicator_->UpdateProgress(item_, position);
  }

 private:
  IcvBaseManager* manager_;
  bool asked_ = false;
  ComPtr<IpwIndicatorInternal> indicator_;
  std::int32_t item_ = 0;
};

}  // namespace

// Resolves the arguments, brings both bitmaps to a comparable format, tries a byte-wise answer and
// leaves the rest to the pixel comparison. Compare answers false for a missing picture or another
// size, where the two difference kinds raise or go on. The result pointer may be null for Compare
// alone, which returns before it is used.
bool TpwPicture::CompareCore(CompareKind kind, const VARIANT& picture, bool transparent, std::int32_t pixelTolerance,
                             bool captureFlag, std::int32_t colorTolerance, const VARIANT& mask, bool option,
                             std::int32_t* statistic, std::int32_t* deviation, ComPtr<IpwPicture>* result) {
  CheckColorTolerance(colorTolerance);
  const bool raise = kind != CompareKind::Compare;
  // Cleared before anything else can raise, apart from the tolerance check, so that callers do not
  // see old values after a failure.
  if (statistic) *statistic = 0;
  if (deviation) *deviation = 0;
  auto other = PictureFromVariant(Manager_.Get(), picture, captureFlag);
  if (!other) {
    if (raise) throw EpwNullPictureArgument();
    return false;
  }
  const HBITMAP otherHandle = PictureHandle(other.Get());
  if (!otherHandle) {
    if (raise) throw EpwEmptyPicture();
    // Two empty pictures are equal; an empty one and a filled one are not.
    return Bitmap_ == 0;
  }
  if (!Bitmap_) {
    if (raise) throw EpwEmptyPicture();
    return false;
  }
  if (GetObjectType(Bitmap_) != OBJ_BITMAP || GetObjectType(otherHandle) != OBJ_BITMAP) throw EpwInvalidPicture();
  const HBITMAP maskHandle = MaskHandle(Manager_.Get(), mask);
  // The pixels are read from the handle next, which GDI does not support while the bitmap is
  // selected into a context.
  ReleaseSelection();

  BITMAP a{}, b{};
  GetObject(Bitmap_, a);
  GetObject(otherHandle, b);
  const bool sameSize = a.bmWidth == b.bmWidth && a.bmHeight == b.bmHeight;
  if (!sameSize && kind == CompareKind::Compare) return false;
  // Equal bytes can settle the matter only when no transparency, colour tolerance or mask changes
  // what counts as equal.
  const bool fast = sameSize && !transparent && colorTolerance == 0 && maskHandle == 0;

  graphics::PixelFormat fa, fb;
  GetBitmapFormat(Bitmap_, fa);
  GetBitmapFormat(otherHandle, fb);
  TQuickBitmap quickA, quickB;
  // Pairs of 24-bit and 32-bit bitmaps are attached without conversion where their depths agree.
  // Other formats go through copies that are aligned to each other.
  const bool direct = (fa.bitCount == 24 || fa.bitCount == 32) && (fb.bitCount == 24 || fb.bitCount == 32);
  if (direct) {
    // A 24-bit side against a 32-bit one is compared as a 32-bit copy.
    if (fa.bitCount != fb.bitCount && fa.bitCount == 24) {
      graphics::Bitmap copy = CopyOf(Bitmap_);
      SetBitmapPixelFormat(copy, TPixelFormat::pf32bit);
      quickA.Attach(std::move(copy));
    } else {
      quickA.Attach(Bitmap_);
    }
    if (fa.bitCount != fb.bitCount && fb.bitCount == 24) {
      graphics::Bitmap copy = CopyOf(otherHandle);
      SetBitmapPixelFormat(copy, TPixelFormat::pf32bit);
      quickB.Attach(std::move(copy));
    } else {
      quickB.Attach(otherHandle);
    }
    if (fast && kind == CompareKind::Compare && quickA.AreBitsExtracted() && quickB.AreBitsExtracted()) {
      // Equal bytes prove equal pictures, but different bytes are not always proof of a
      // difference: some pixels may be allowed to differ, and in 32-bit bitmaps the fourth byte
      // can differ while the colours agree. Those cases go on to the pixel comparison.
      if (quickA.CompareBytewise(quickB)) return true;
      if (pixelTolerance == 0 && quickA.Bits()->format().bitCount != 32) return false;
    }
  } else {
    graphics::Bitmap copyA = CopyOf(Bitmap_), copyB = CopyOf(otherHandle);
    const bool aligned = AlignPixelFormats(copyA, copyB);
    quickA.Attach(std::move(copyA));
    quickB.Attach(std::move(copyB));
    // Rows must have the same stride for a byte-wise run over both. Unequal bytes give a final no
    // only when the two formats are really the same after aligning.
    if (aligned && fast && kind == CompareKind::Compare && quickA.Bits()->stride() == quickB.Bits()->stride()) {
      if (quickA.CompareBytewise(quickB)) return true;
      if (pixelTolerance == 0 && quickA.Bits()->format().SameAs(quickB.Bits()->format())) return false;
    }
  }
  // Declared at this level because maskView points to it until the comparison below has finished.
  TQuickBitmap quickMask;
  if (maskHandle) quickMask.Attach(maskHandle);
  const TQuickBitmap* maskView = maskHandle ? &quickMask : nullptr;
  if (kind == CompareKind::Compare)
    return CompareUniformSizedBitmaps(quickA, quickB, pixelTolerance, Packed(colorTolerance), transparent, maskView);

  HBITMAP difference = 0;
  std::int32_t first = 0;
  std::uint32_t packedDeviation = 0;
  const bool equal =
      CreateResultPicture(quickA, quickB, pixelTolerance, Packed(colorTolerance), transparent, maskView, true,
                          &difference, &first, &packedDeviation, kind == CompareKind::DifferenceEx && option);
  // For Difference, equal pictures give no result, so the bitmap just made is deleted.
  // DifferenceEx hands its picture out even when they are equal.
  if (equal && kind == CompareKind::Difference) {
    DeleteObject(difference);
  } else {
    auto made = MakeObject<TpwPicture>(Manager_.Get());
    made->SetHandle(difference);
    *result = ComPtr<IpwPicture>(static_cast<IpwPicture*>(made.Get()));
  }
  if (statistic) *statistic = first;
  // The three channel deviations come packed in one number, and the largest is reported: 0x051220
  // holds 32, 18 and 5, so the result is 32.
  if (deviation)
    *deviation = static_cast<std::int32_t>(
        std::max({packedDeviation & 0xFF, (packedDeviation >> 8) & 0xFF, (packedDeviation >> 16) & 0xFF}));
  return equal;
}

HRESULT TpwPicture::Compare(const VARIANT& picture, VARIANT_BOOL transparent, std::int32_t pixelTolerance,
                            VARIANT_BOOL captureFlag, std::int32_t colorTolerance, const VARIANT& mask,
                            VARIANT_BOOL* equal) {
  return SafeCall([&] {
    const bool same = CompareCore(CompareKind::Compare, picture, transparent != VARIANT_FALSE, pixelTolerance,
                                  captureFlag != VARIANT_FALSE, colorTolerance, mask, false, nullptr, nullptr, nullptr);
    PutValue(equal, same ? VARIANT_TRUE : VARIANT_FALSE);
  });
}

// Success with a nil result means that the pictures are equal, which is why the returned flag is
// not used. The pointer is checked first, before any file is loaded or comparison made.
HRESULT TpwPicture::Difference(const VARIANT& picture, VARIANT_BOOL transparent, std::int32_t pixelTolerance,
                               VARIANT_BOOL captureFlag, std::int32_t colorTolerance, const VARIANT& mask,
                               IpwPicture** result) {
  return SafeCall([&] {
    if (!result) throw EOleSysError(u"Invalid pointer", E_POINTER);
    ComPtr<IpwPicture> made;
    CompareCore(CompareKind::Difference, picture, transparent != VARIANT_FALSE, pixelTolerance,
                captureFlag != VARIANT_FALSE, colorTolerance, mask, false, nullptr, nullptr, &made);
    *result = made.Detach();
  });
}

HRESULT TpwPicture::DifferenceEx(const VARIANT& picture, VARIANT_BOOL transparent, std::int32_t pixelTolerance,
                                 VARIANT_BOOL captureFlag, std::int32_t colorTolerance, const VARIANT& mask,
                                 VARIANT_BOOL option, std::int32_t* statistic, std::int32_t* deviation,
                                 IpwPicture** result) {
  return SafeCall([&] {
    // All three outputs are required here, while CompareCore itself accepts null for the two
    // numbers.
    if (!result || !statistic || !deviation) throw EOleSysError(u"Invalid pointer", E_POINTER);
    ComPtr<IpwPicture> made;
    CompareCore(CompareKind::DifferenceEx, picture, transparent != VARIANT_FALSE, pixelTolerance,
                captureFlag != VARIANT_FALSE, colorTolerance, mask, option != VARIANT_FALSE, statistic, deviation,
                &made);
    *result = made.Detach();
  });
}

// A nil rectangle with success means not found; failure results are kept for errors. The output is
// cleared first, so it is nil in both cases.
HRESULT TpwPicture::Find(const VARIANT& picture, std::int32_t left, std::int32_t top, VARIANT_BOOL transparent,
                         std::int32_t pixelTolerance, VARIANT_BOOL captureFlag, std::int32_t colorTolerance,
                         const VARIANT& mask, IDispatch** rect) {
  if (!rect) return E_POINTER;
  *rect = nullptr;
  ComPtr<IDispatch> found;
  const HRESULT hr = SafeCall([&] {
    found = DoFind(picture, left, top, transparent != VARIANT_FALSE, pixelTolerance, captureFlag != VARIANT_FALSE,
                   colorTolerance, mask);
  });
  if (Succeeded(hr)) *rect = found.Detach();
  return hr;
}

// Ordinary misses, such as an empty picture or a negative start, go through notFound and give nil
// with a reason. Handles that are no bitmaps, and bad arguments, raise.
ComPtr<IDispatch> TpwPicture::DoFind(const VARIANT& picture, std::int32_t left, std::int32_t top, bool transparent,
                                     std::int32_t pixelTolerance, bool captureFlag, std::int32_t colorTolerance,
                                     const VARIANT& mask) {
  CheckColorTolerance(colorTolerance);
  auto notFound = [](std::size_t reason) {
    SetFindError(reason);
    return ComPtr<IDispatch>();
  };
  // Answered before the picture argument is resolved, so no file is loaded and no object is asked
  // for its picture in vain.
  if (left < 0 || top < 0) return notFound(5);
  auto sought = PictureFromVariant(Manager_.Get(), picture, captureFlag);
  if (!sought) return notFound(0);
  if (!Bitmap_) return notFound(1);
  const HBITMAP soughtHandle = PictureHandle(sought.Get());
  if (!soughtHandle) return notFound(2);
  const HBITMAP maskHandle = MaskHandle(Manager_.Get(), mask);
  if (GetObjectType(Bitmap_) != OBJ_BITMAP || GetObjectType(soughtHandle) != OBJ_BITMAP) throw EpwInvalidPicture();
  ReleaseSelection();
  graphics::Bitmap searched = CopyOf(Bitmap_), soughtCopy = CopyOf(soughtHandle);
  TQuickBitmap quickMask;
  if (maskHandle) quickMask.Attach(maskHandle);
  TPictureFindOptions options;
  options.left = left;
  options.top = top;
  options.transparent = transparent;
  options.pixelTolerance = pixelTolerance;
  options.colorTolerance = colorTolerance;
  // Points into quickMask, which therefore has to live until the search has returned.
  options.mask = maskHandle ? quickMask.Bits() : nullptr;

  // Progress at most once a second, in the host's indicator from the first report on; the
  // host's stop request after every position that does not match.
  const std::int32_t last = searched.width() - soughtCopy.width();
  // Counting starts now, so a search that ends within a second shows no item in the indicator. The
  // last position was taken above, before the copies are moved away: 100 columns searched for 30
  // give 70.
  std::uint64_t reported = CurrentClock().NowMs();
  SearchProgress progress(Manager_.Get());
  auto stop = GetHostService<IpwStopRequestService>(Manager_.Get(), IpwStopRequestService::iid);
  graphics::SearchControl control;
  control.onColumn = [&](std::int32_t x) {
    const std::uint64_t now = CurrentClock().NowMs();
    if (now - reported < 1000) return;
    reported = now;
    // The item's range runs from the starting column to the last one at which the sought picture
    // still fits.
    progress.Report(left, last, x);
  };
  // Without the host's stop service the callback stays unset and the search runs to its end.
  if (stop) control.stopRequested = [&] { return stop->IsStopping() != VARIANT_FALSE; };

  // Both copies are given up to the search. The callbacks refer to locals of this method, so they
  // are valid for this call and must not be kept.
  const TPictureFindResult r = FindPictureIn(std::move(searched), std::move(soughtCopy), options, control);
  // The search's own reasons are rows of the same table as the fixed numbers used above.
  if (!r.found) return notFound(static_cast<std::size_t>(r.reason));
  auto found = MakeObject<TPictureRect>(r.left, r.top, r.width, r.height);
  return ComPtr<IDispatch>(static_cast<IDispatch*>(static_cast<IpwRect*>(found.Get())));
}

}  // namespace pw
