/*
 * Reads and writes BMP and PNG files, by path through LoadImageFile and SaveImageFile, and through
 * format objects that THostImageFormatService hands out. Both ways meet in DecodeImageFile, where
 * the file's signature picks the codec, and in WriteImageFile, where the caller has already picked
 * it. Those two report failure by raising. The path functions raise again with the path in front,
 * while the format objects put the text into the message holder they share with the service and
 * answer 0 or false.
 */
#include "host/image_formats.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>

#include "platform/kernel/regular_file.h"
#include "graphics/bmp.h"
#include "graphics/png.h"
#include "platform/kernel/atomic_file.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "platform/ui/gdi.h"

namespace pw::host {

namespace {

// Files past this size are not read (a bitmap at the pixel cap fits, with its headers).
constexpr std::uintmax_t kMaxFileBytes = graphics::kMaxPixelBytes + (1u << 20);

// The atomic file writer keeps the old file whole until the new one is.
void WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // The writer's Exception carries a wide message; it becomes a std::runtime_error in UTF-8, the
  // form in which the callers here catch and report failures.
  try {
    WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const Exception& e) {
    throw std::runtime_error("cannot write " + path + ": " + WideToUtf8(e.Message()));
  }
}

const char kNoImage[] = "it is no image: it starts with neither the BMP signature \"BM\" nor the PNG one";

// The image of a file as one format reads it: the signature decides, so a file of the other
// format is left to it (nullopt, without a message) and the message of a damaged file is the
// one of the format it claims to be. Raises std::runtime_error with the reason.
std::optional<graphics::Bitmap> DecodeImageFile(TImageFormat::Kind kind, const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadRegularFile(path, kMaxFileBytes);
  const bool bmp = graphics::LooksLikeBmp(bytes), png = graphics::LooksLikePng(bytes);
  // Only the other format's signature makes this kind step aside: Kind::Bmp answers nullopt for a
  // PNG file, Kind::Png for a BMP file. A file with neither signature goes on to the throw below,
  // whichever kind asks first.
  if (kind == TImageFormat::Kind::Bmp ? png : bmp) return std::nullopt;
  if (!bmp && !png) throw std::runtime_error(kNoImage);
  graphics::Bitmap image = bmp ? graphics::ReadBmp(bytes) : graphics::ReadPng(bytes);
  if (image.empty()) throw std::runtime_error("the image is empty");
  return image;
}

// The extensions of each format's files.
constexpr struct {
  // Each extension keeps its dot, as ExtensionOf returns it, and the row order is the order
  // SavedImageExtensions lists. TImageFormat's constructor has its own list without dots, so a new
  // extension belongs in both.
  TImageFormat::Kind kind;
  const char* extension;
} kExtensions[] = {
    {TImageFormat::Kind::Bmp, ".bmp"}, {TImageFormat::Kind::Bmp, ".dib"}, {TImageFormat::Kind::Png, ".png"}};

// A path without an extension matches no row, because each row has at least its dot.
bool FormatTakesExtension(TImageFormat::Kind kind, std::string_view extension) {
  for (const auto& e : kExtensions)
    if (e.kind == kind && SameTextIgnoringCase(extension, std::string_view(e.extension))) return true;
  return false;
}

// The extension of a path with its dot ("" when it has none).
std::string_view ExtensionOf(const std::string& path) {
  // A dot before the last slash belongs to a directory: in "/a.b/c" the slash is at 4 and the dot
  // at 2, so the answer is empty, while "/a/b.png" gives ".png". The result is a view into the
  // path and must not outlive it.
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string_view()
                                                                                 : std::string_view(path).substr(dot);
}

constexpr TImageFormat::Kind kKinds[] = {TImageFormat::Kind::Bmp, TImageFormat::Kind::Png};

// Writes the bitmap in the format's codec through the atomic writer; raises std::runtime_error.
void WriteImageFile(TImageFormat::Kind kind, const graphics::Bitmap& pixels, std::int32_t level,
                    const std::string& path) {
  // An empty bitmap is refused before the writer is called, so an existing target stays untouched.
  // The level matters to PNG only.
  if (pixels.empty()) throw std::runtime_error("the picture holds no bitmap");
  WriteWholeFile(path,
                 kind == TImageFormat::Kind::Bmp ? graphics::WriteBmp(pixels) : graphics::WritePng(pixels, level));
}

}  // namespace

graphics::Bitmap LoadImageFile(const std::string& path) {
  const std::string_view extension = ExtensionOf(path);
  std::vector<TImageFormat::Kind> order;
  // Two passes put the kinds that take the extension first and keep the order of kKinds within
  // each group. A PNG file named photo.bmp is tried as Bmp, which answers nullopt, and then
  // decoded as Png.
  for (const auto kind : kKinds)
    if (FormatTakesExtension(kind, extension)) order.push_back(kind);
  for (const auto kind : kKinds)
    if (!FormatTakesExtension(kind, extension)) order.push_back(kind);
  // Only nullopt moves the loop on. A raise ends it, so a damaged file is reported by the format
  // of its signature and not retried with the other.
  try {
    for (const auto kind : order)
      if (auto image = DecodeImageFile(kind, path)) return std::move(*image);
  } catch (const std::exception& e) {
    throw std::runtime_error(path + ": " + ExceptionText(e));
  }
  throw std::runtime_error(path + ": " + kNoImage);
}

std::string SavedImageExtensions() {
  std::string text;
  // With three rows, row 0 gets no separator, row 1 a comma, and row 2 the " or ", since 2 + 1
  // equals the size. Adding 1 to the extension pointer skips its dot.
  for (std::size_t i = 0; i < std::size(kExtensions); ++i)
    text += (i == 0 ? "" : i + 1 == std::size(kExtensions) ? " or " : ", ") + std::string(kExtensions[i].extension + 1);
  return text;
}

bool SaveImageFile(const graphics::Bitmap& image, const std::string& path) {
  // False means that no kind took the extension and nothing was written; a write that was tried
  // and failed raises instead.
  for (const auto kind : kKinds) {
    if (!FormatTakesExtension(kind, ExtensionOf(path))) continue;
    try {
      WriteImageFile(kind, image, -1, path);
    } catch (const std::exception& e) {
      throw std::runtime_error(path + ": " + ExceptionText(e));
    }
    return true;
  }
  return false;
}

// SavePicture finds the format by this name, so it has to equal, apart from case, the name
// TImageFormat sets for Kind::Png.
HRESULT TPngFormatOptions::get_FormatName(BSTR* name) {
  return SafeCall([&] { SetOut(name, u"PNG"); });
}

HRESULT TPngFormatOptions::get_CompressionLevel(std::int32_t* level) {
  return SafeCall([&] { SetOutValue(level, level_); });
}

HRESULT TPngFormatOptions::put_CompressionLevel(std::int32_t level) {
  return SafeCall([&] {
    // The check comes before the assignment, so a refused level leaves the earlier one in force.
    if (level < -1 || level > 9) throw EOleSysError(u"The compression level must be -1 to 9.", E_INVALIDARG);
    level_ = level;
  });
}

// Only PNG gets an options object. For BMP options_ stays null, which GetOptions answers as null
// and Save treats as level -1.
TImageFormat::TImageFormat(Kind kind, std::shared_ptr<ImageFormatMessages> messages)
    : kind_(kind), messages_(std::move(messages)) {
  if (kind == Kind::Bmp) {
    name_ = u"BMP";
    extensions_ = {u"bmp", u"dib"};
  } else {
    name_ = u"PNG";
    extensions_ = {u"png"};
    options_ = MakeObject<TPngFormatOptions>();
  }
}

HRESULT TImageFormat::GetName(BSTR* name) {
  return SafeCall([&] { SetOut(name, name_); });
}

HRESULT TImageFormat::GetOptions(IDispatch** options) {
  return SafeCall([&] {
    // The caller gets the format's own options object, not a copy: a level set on it also applies
    // to later saves that bring no PNG options. The cast goes through IpwPngFormatOptions to name
    // the IDispatch base that is meant, and AddRef counts the caller's reference.
    if (!options) throw EOleSysError(u"Invalid pointer", E_POINTER);
    *options = options_ ? static_cast<IDispatch*>(static_cast<IpwPngFormatOptions*>(options_.Get())) : nullptr;
    if (*options) (*options)->AddRef();
  });
}

HRESULT TImageFormat::GetExtensionCount(std::int32_t* count) {
  return SafeCall([&] { SetOutCount(count, extensions_); });
}

HRESULT TImageFormat::GetExtension(std::int32_t index, BSTR* extension) {
  return SafeCall([&] {
    CheckIndex(index, extensions_.size());
    SetOut(extension, extensions_[static_cast<std::size_t>(index)]);
  });
}

HRESULT TImageFormat::Load(BSTR fileName, std::int32_t* bitmap) {
  return SafeCall([&] {
    // The handle is set to 0 first, so that each way out without an image leaves 0 behind. An
    // unreadable image is not a failed call: its reason goes to messages_. A file of the other
    // format returns early and leaves the stored message as it was.
    SetOutValue(bitmap, 0);
    const std::string path = WideToUtf8(BstrView(fileName));
    try {
      std::optional<graphics::Bitmap> image = DecodeImageFile(kind_, path);
      if (!image) return;
      const HBITMAP handle = CreateBitmapFrom(std::move(*image));
      if (!handle) throw std::runtime_error("the image is empty");
      *bitmap = handle;
    } catch (const std::exception& e) {
      messages_->Set(path + ": " + ExceptionText(e));
    }
  });
}

HRESULT TImageFormat::Save(BSTR* fileName, std::int32_t bitmap, IDispatch* options, VARIANT_BOOL* success) {
  return SafeCall([&] {
    SetOutValue(success, VARIANT_FALSE);
    if (!fileName) throw EOleSysError(u"Invalid pointer", E_POINTER);
    const std::string path = WideToUtf8(BstrView(*fileName));
    try {
      auto pixels = BitmapPixels(bitmap);
      if (!pixels) throw std::runtime_error("the picture holds no bitmap");
      // The level comes from the PNG options passed in, else from the format's own options, else
      // it is -1. A codec or write failure leaves success false and stores its message.
      std::int32_t level = options_ ? options_->Level() : -1;
      if (auto png = QueryAs<IpwPngFormatOptions>(options)) OleCheck(png->get_CompressionLevel(&level));
      WriteImageFile(kind_, *pixels, level, path);
      *success = VARIANT_TRUE;
    } catch (const std::exception& e) {
      messages_->Set(path + ": " + ExceptionText(e));
    }
  });
}

THostImageFormatService::THostImageFormatService() : messages_(std::make_shared<ImageFormatMessages>()) {
  // Both formats share the service's message holder, which is how LastError sees their failures.
  // The order here is the order in which Next hands them out.
  formats_.push_back(MakeObject<TImageFormat>(TImageFormat::Kind::Bmp, messages_));
  formats_.push_back(MakeObject<TImageFormat>(TImageFormat::Kind::Png, messages_));
}

std::string THostImageFormatService::LastError() const {
  // The holder has its own lock, apart from lock_, which guards the enumeration position. A later
  // success does not clear the message, so it tells something only after a call that reported
  // failure.
  std::lock_guard guard(messages_->lock);
  return messages_->last;
}

HRESULT THostImageFormatService::Reset() {
  std::lock_guard guard(lock_);
  // The position belongs to the service and not to a caller, so an enumeration begins with Reset.
  // With two formats, Next works at positions 0 and 1; at 2 HasNext answers false and Next fails.
  position_ = 0;
  return S_OK;
}

HRESULT THostImageFormatService::HasNext(VARIANT_BOOL* result) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOutValue(result, position_ < formats_.size() ? VARIANT_TRUE : VARIANT_FALSE);
  });
}

HRESULT THostImageFormatService::Next(IpwImageFormat** format) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    if (position_ >= formats_.size()) throw EOleSysError(u"No more image formats", E_FAIL);
    SetOut(format, formats_[position_++]);
  });
}

HRESULT THostImageFormatService::SavePicture(IpwPicture* picture, BSTR* fileName, IDispatch* options, BSTR* text,
                                             VARIANT_BOOL* success) {
  return SafeCall([&] {
    SetOutValue(success, VARIANT_FALSE);
    if (text) *text = nullptr;
    // The options are required here, unlike in TImageFormat::Save, because their format name
    // chooses the codec; the extension of the file name plays no part.
    auto formatOptions = QueryAs<IpwImageFormatOptions>(options);
    if (!picture || !formatOptions) throw EOleSysError(u"Invalid arguments.", E_INVALIDARG);
    BString name;
    OleCheck(formatOptions->get_FormatName(name.Put()));
    std::int32_t handle = 0;
    OleCheck(picture->get_Handle(&handle));
    // The list is filled in the constructor and not changed afterwards, so it is walked without
    // lock_.
    for (const auto& format : formats_) {
      if (!SameTextIgnoringCase(format->Name(), name.View())) continue;
      OleCheck(format->Save(fileName, handle, options, success));
      if (!*success && text) SetOut(text, Utf8ToWide(LastError()));
      return;
    }
    // An unknown name is told through the text, with success still false, and not as a failed
    // call.
    if (text) SetOut(text, u"Unknown image format: \"" + name.Str() + u"\"");
  });
}

}  // namespace pw::host
