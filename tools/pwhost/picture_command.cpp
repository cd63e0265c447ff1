/*
 * Runs the picture commands over image files and turns their outcomes into a printed line and an
 * exit code. RunPictureCommand picks the step by the command's name; each step fills a request
 * from the arguments and makes one call to the picture library. Steps report failures by throwing,
 * and RunPictureCommand alone catches them and prints the reason.
 */
#include "tools/pwhost/picture_command.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>

#include "host/image_formats.h"
#include "openapps/picture/files/picture_files.h"
#include "openapps/picture/picture_find.h"
#include "platform/rtl/strings.h"

namespace pw::host {

namespace {

// The search goes straight to the picture library's entry; the files are read as the picture
// object reads them.
graphics::Bitmap LoadForFind(const std::string& file) {
  // Only a runtime_error is reworded, to add the file's name, as a search reads up to three files;
  // other exceptions pass unchanged to RunPictureCommand.
  try {
    return LoadImageFile(file);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("cannot load " + file + " (" + e.what() + ")");
  }
}

// The declaration checked the numbers: --left and --top of 32 bits, --pixels 0 or more, --colors
// 0-255.
std::int32_t Int32(std::int64_t n) { return static_cast<std::int32_t>(n); }

// Loads both images and the optional mask, then searches. "Not found" is a normal result with its
// reason on the output, while a file that cannot be loaded throws.
int Find(const Arguments& a, std::FILE* out) {
  TPictureFindOptions options;
  options.left = Int32(a.Number(arg::kLeft));
  options.top = Int32(a.Number(arg::kTop));
  options.pixelTolerance = Int32(a.Number(arg::kPixels));
  options.colorTolerance = Int32(a.Number(arg::kColors));
  options.transparent = a.Has(arg::kTransparent);
  graphics::Bitmap image = LoadForFind(a.Text(arg::kImage));
  graphics::Bitmap needle = LoadForFind(a.Text(arg::kNeedle));
  std::optional<graphics::Bitmap> mask;
  if (a.Has(arg::kMask)) mask = LoadForFind(a.Text(arg::kMask));
  // The options only point at the mask, so the local must stay alive and unmoved until
  // FindPictureIn returns.
  options.mask = mask ? &*mask : nullptr;
  const TPictureFindResult r = FindPictureIn(std::move(image), std::move(needle), options);
  if (!r.found) {
    std::fprintf(out, "not found: %s\n", WideToUtf8(r.Reason().message).c_str());
    return 1;
  }
  std::fprintf(out, "found: left %d, top %d, width %d, height %d\n", r.left, r.top, r.width, r.height);
  return 0;
}

// Passes file names, not loaded images, and prints both figures whether the pictures are equal or
// different.
int Compare(const Arguments& a, std::FILE* out) {
  TPictureCompareRequest request;
  request.transparent = a.Has(arg::kTransparent);
  request.pixelTolerance = Int32(a.Number(arg::kPixels));
  request.colorTolerance = Int32(a.Number(arg::kColors));
  request.mask = a.Text(arg::kMask);
  request.difference = a.Text(arg::kDiff);
  const TPictureComparison c = ComparePictureFiles(a.Text(arg::kA), a.Text(arg::kB), request);
  std::fprintf(out, "%s: %d differing pixels, largest channel difference %d\n", c.equal ? "equal" : "different",
               c.differing, c.deviation);
  return c.equal ? 0 : 1;
}

// Fills only the parts of the request that were asked for and reports failure only by throwing,
// hence the constant 0.
int Convert(const Arguments& a) {
  // The declaration checked the numbers (the rectangle's size, the new size and the stretch from
  // 1), that --halftone goes with --stretch and that OUT names a format.
  TPictureConvertRequest request;
  // An empty list means the option was not given; the field then keeps the request's own default.
  if (const auto r = a.Numbers(arg::kRect); !r.empty())
    request.rect = std::array{Int32(r[0]), Int32(r[1]), Int32(r[2]), Int32(r[3])};
  if (const auto size = a.Numbers(arg::kSize); !size.empty()) request.size = std::array{Int32(size[0]), Int32(size[1])};
  if (const auto stretch = a.Numbers(arg::kStretch); !stretch.empty())
    request.stretch = std::array{Int32(stretch[0]), Int32(stretch[1])};
  request.halftone = a.Has(arg::kHalftone);
  ConvertPictureFile(a.Text(arg::kIn), a.Text(arg::kOut), request);
  return 0;
}

}  // namespace

int RunPictureCommand(const Arguments& a, const CommandContext& context) {
  std::FILE* out = context.out;
  std::FILE* err = context.err;
  try {
    if (a.command == "picture find") return Find(a, out);
    if (a.command == "picture compare") return Compare(a, out);
    // No test for the name here: whatever is neither find nor compare is taken as convert.
    return Convert(a);
  } catch (const std::exception& e) {
    std::fprintf(err, "pwhost %s: %s\n", a.command.c_str(), FailureText(a, e).c_str());
    return 1;
  }
}

}  // namespace pw::host
