/*
 * Compares and converts picture files by loading them into TpwPicture objects and calling those
 * objects' interface methods. Load and Save wrap the file work and put the file name into their
 * errors, while Check turns a failed HRESULT into std::runtime_error. Both entries clear the
 * thread's error information before their first member call, because Check takes its text from
 * there.
 */
#include "openapps/picture/files/picture_files.h"

#include <stdexcept>

#include "host/image_formats.h"
#include "openapps/picture/picture.h"
#include "platform/automation/bstr.h"
#include "platform/automation/variant.h"
#include "platform/com/errorinfo.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "platform/ui/gdi.h"

namespace pw::host {

namespace {

// A failed member call raises with the member's name and the thread's error information.
void Check(HRESULT hr, const char* member) {
  if (Succeeded(hr)) return;
  std::string text;
  ComPtr<IErrorInfo> info;
  // GetErrorInfo hands over the thread's error object and clears it, so a later failure can't
  // report this description again.
  if (GetErrorInfo(0, info.Put()) == S_OK && info) {
    BString description;
    info->GetDescription(description.Put());
    text = WideToUtf8(description.View());
  }
  // Without a description the text comes from the HRESULT itself, so the message always has a
  // reason part to look up.
  if (text.empty()) text = WideToUtf8(HResultMessage(hr));
  throw std::runtime_error(std::string(member) + ": " + text);
}

// Only the reading of the file gets the "cannot load" wording; failures in making the picture
// object pass on unchanged.
ComPtr<TpwPicture> Load(const std::string& file) {
  graphics::Bitmap image;
  try {
    image = LoadImageFile(file);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("cannot load " + file + " (" + e.what() + ")");
  }
  auto picture = MakeObject<TpwPicture>(nullptr);
  picture->SetHandle(CreateBitmapFrom(std::move(image)));
  return picture;
}

void Save(IpwPicture* picture, const std::string& file) {
  const HBITMAP handle = PictureHandle(picture);
  const auto pixels = handle ? BitmapPixels(handle) : nullptr;
  bool saved = false;
  try {
    // An exception means that writing failed and is reworded with its reason; a plain false falls
    // through to the message listing the extensions.
    saved = pixels && SaveImageFile(*pixels, file);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("cannot save " + file + " (" + e.what() + ")");
  }
  if (!saved)
    throw std::runtime_error("cannot save " + file + ": no format for its extension (it takes " +
                             SavedImageExtensions() + ")");
}

}  // namespace

TPictureComparison ComparePictureFiles(const std::string& a, const std::string& b,
                                       const TPictureCompareRequest& request) {
  auto first = Load(a);
  auto second = Load(b);
  ComPtr<TpwPicture> mask;
  if (!request.mask.empty()) mask = Load(request.mask);
  const OleVariant other(static_cast<IDispatch*>(second->Dispatch()));
  // An empty variant stands for "no mask" in both calls below.
  const OleVariant maskValue = mask ? OleVariant(static_cast<IDispatch*>(mask->Dispatch())) : OleVariant();
  const VARIANT_BOOL transparent = request.transparent ? VARIANT_TRUE : VARIANT_FALSE;
  TPictureComparison answer;
  VARIANT_BOOL equal = VARIANT_FALSE;
  // Drops error information left on this thread by earlier work, which Check would otherwise
  // report as the reason for a failure here.
  SetErrorInfo(0, nullptr);
  Check(first->Compare(*other.Ptr(), transparent, request.pixelTolerance, VARIANT_FALSE, request.colorTolerance,
                       *maskValue.Ptr(), &equal),
        "Compare");
  answer.equal = equal != VARIANT_FALSE;
  ComPtr<IpwPicture> difference;
  // Runs even when no difference file is named, because the count and the deviation come from here
  // and not from Compare.
  Check(first->DifferenceEx(*other.Ptr(), transparent, request.pixelTolerance, VARIANT_FALSE, request.colorTolerance,
                            *maskValue.Ptr(), VARIANT_FALSE, &answer.differing, &answer.deviation, difference.Put()),
        "DifferenceEx");
  if (!request.difference.empty()) {
    // A missing picture matters only when it has to be saved.
    if (!difference) throw std::runtime_error("no difference picture");
    Save(difference.Get(), request.difference);
  }
  return answer;
}

void ConvertPictureFile(const std::string& in, const std::string& out, const TPictureConvertRequest& request) {
  ComPtr<IpwPicture> picture(static_cast<IpwPicture*>(Load(in).Get()));
  SetErrorInfo(0, nullptr);
  // The order is fixed: part, size, stretch. A 100x80 picture with rect 10,10,50,40 gives a 50x40
  // part; size 60x60 then widens it and stretch 30x30 scales that, so the file is 30x30.
  if (request.rect) {
    const auto& r = *request.rect;
    ComPtr<IpwPicture> part;
    Check(picture->GetRect(r[0], r[1], r[2], r[3], part.Put()), "GetRect");
    // GetRect answers a separate picture, which replaces the loaded one for the later steps; size
    // and stretch work on `picture` in place.
    picture = part;
  }
  if (request.size) {
    auto size = MakeObject<TpwPictureSize>(nullptr, (*request.size)[0], (*request.size)[1]);
    Check(picture->put_Size(size.Get()), "Size");
  }
  if (request.stretch)
    Check(
        picture->Stretch((*request.stretch)[0], (*request.stretch)[1], request.halftone ? VARIANT_TRUE : VARIANT_FALSE),
        "Stretch");
  Save(picture.Get(), out);
}

}  // namespace pw::host
