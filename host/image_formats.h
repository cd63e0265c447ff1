// The host's image formats (service IpwImageFormatService): "BMP" (extensions bmp, dib) and
// "PNG" (png; options with the compression level, IpwPngFormatOptions). A format loads a file
// into a new bitmap handle (0 when the file is no image of the format). Only a regular file is
// read; its signature ("BM", or PNG's eight bytes) tells which format decodes it: the other
// format answers 0 without a message, so the message of a damaged file names the format of
// its signature and what is wrong ("Bad PNG data: ..."), and a file with neither signature
// says so. A format saves a bitmap in
// its codec (graphics/bmp.h, graphics/png.h), writing a temporary file beside the target and
// renaming it, so a failed save leaves the old file as it was. The last failure's message is
// kept for the command line (LastError).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/automation/automation.h"
#include "graphics/bitmap.h"
#include "host/common/com_support.h"
#include "interfaces/ProbewrightHost.h"

namespace pw::host {

inline constexpr GUID kImageFormatService = IpwImageFormatService::iid;

class TPngFormatOptions final : public AutoImplements<TCVAAutoIntfObject, IpwPngFormatOptions> {
 public:
  TPngFormatOptions() : AutoImplements({IpwPngFormatOptions::iid}) {}
  HRESULT get_FormatName(BSTR* name) override;
  HRESULT get_CompressionLevel(std::int32_t* level) override;
  // -1 (the codec's default) .. 9; anything else is refused.
  HRESULT put_CompressionLevel(std::int32_t level) override;
  std::int32_t Level() const { return level_; }

 private:
  std::int32_t level_ = -1;
};

struct ImageFormatMessages {
  std::mutex lock;
  std::string last;
  void Set(std::string message) {
    std::lock_guard guard(lock);
    last = std::move(message);
  }
};

class TImageFormat final : public Implements<ComObject, IpwImageFormat> {
 public:
  enum class Kind { Bmp, Png };
  TImageFormat(Kind kind, std::shared_ptr<ImageFormatMessages> messages);

  HRESULT GetName(BSTR* name) override;
  HRESULT GetOptions(IDispatch** options) override;
  HRESULT GetExtensionCount(std::int32_t* count) override;
  HRESULT GetExtension(std::int32_t index, BSTR* extension) override;
  HRESULT Load(BSTR fileName, std::int32_t* bitmap) override;
  HRESULT Save(BSTR* fileName, std::int32_t bitmap, IDispatch* options, VARIANT_BOOL* success) override;

  const WideString& Name() const { return name_; }

 private:
  Kind kind_;
  WideString name_;
  std::vector<WideString> extensions_;
  ComPtr<TPngFormatOptions> options_;
  std::shared_ptr<ImageFormatMessages> messages_;
};

// The image of a file read as the picture's LoadFromFile reads it through these formats: the
// formats of its extension first (ignoring case), then the others, "BMP" before "PNG". Raises
// std::runtime_error with the last format's reason ("PATH: why") when none reads it.
graphics::Bitmap LoadImageFile(const std::string& path);
// The image written to a file as the picture's SaveToFile writes it without options: in the
// format of its extension (ignoring case), PNG at the codec's default level. False when no
// format takes the extension; raises std::runtime_error ("PATH: why") when the write fails.
bool SaveImageFile(const graphics::Bitmap& image, const std::string& path);
// The extensions SaveImageFile takes, as a user reads them: "bmp, dib or png".
std::string SavedImageExtensions();

class THostImageFormatService final : public Implements<ComObject, IpwImageFormatService> {
 public:
  THostImageFormatService();

  // The message of the last load or save that failed ("" when none did).
  std::string LastError() const;

  HRESULT Reset() override;
  HRESULT HasNext(VARIANT_BOOL* result) override;
  HRESULT Next(IpwImageFormat** format) override;
  HRESULT SavePicture(IpwPicture* picture, BSTR* fileName, IDispatch* options, BSTR* text,
                      VARIANT_BOOL* success) override;

 private:
  std::shared_ptr<ImageFormatMessages> messages_;
  std::vector<ComPtr<TImageFormat>> formats_;
  std::mutex lock_;
  std::size_t position_ = 0;
};

}  // namespace pw::host
