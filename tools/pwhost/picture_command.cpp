#include "tools/pwhost/picture_command.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>

#include "host/image_formats.h"
#include "openapps/picture/files/picture_files.h"
#include "openapps/picture/picture_find.h"
#include "platform/rtl/strings.h"

namespace pw::host {

namespace {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The words after the two file names: flags and options with a value.
struct Options {
  std::map<std::string, std::string> values;
  bool Has(const std::string& name) const { return values.count(name) != 0; }
  std::string Text(const std::string& name) const { return Has(name) ? values.at(name) : std::string(); }
  std::int32_t Number(const std::string& name, std::int32_t fallback) const {
    if (!Has(name)) return fallback;
    const std::string& v = values.at(name);
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0' || n < INT32_MIN || n > INT32_MAX)
      throw UsageError("--" + name + " takes a whole number, not \"" + v + "\"");
    return static_cast<std::int32_t>(n);
  }
  // A number that counts something (pixels): a negative one is a wrong argument.
  std::int32_t Count(const std::string& name) const {
    const std::int32_t n = Number(name, 0);
    if (n < 0) throw UsageError("--" + name + " takes a count of 0 or more, not " + std::to_string(n));
    return n;
  }
  // How far a colour channel may differ: 0-255.
  std::int32_t ChannelTolerance(const std::string& name) const {
    const std::int32_t n = Number(name, 0);
    if (n < 0 || n > 255)
      throw UsageError("--" + name + " takes how far a colour channel may differ, 0 to 255, not " + std::to_string(n));
    return n;
  }
  // "A<separator>B<separator>..." as numbers.
  std::vector<std::int32_t> Numbers(const std::string& name, char separator, std::size_t count) const {
    std::vector<std::int32_t> out;
    std::string v = values.at(name);
    std::size_t start = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t stop = i + 1 < count ? v.find(separator, start) : v.size();
      if (stop == std::string::npos) break;
      const std::string part = v.substr(start, stop - start);
      char* end = nullptr;
      const long n = std::strtol(part.c_str(), &end, 10);
      if (part.empty() || *end != '\0' || n < INT32_MIN || n > INT32_MAX) break;
      out.push_back(static_cast<std::int32_t>(n));
      start = stop + 1;
    }
    if (out.size() != count) throw UsageError("--" + name + " wants " + std::to_string(count) + " numbers");
    return out;
  }
};

Options ParseOptions(const std::vector<std::string>& args, std::size_t from, const std::vector<std::string>& flags,
                     const std::vector<std::string>& valued) {
  Options o;
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0) throw UsageError("unexpected " + a);
    const std::string name = a.substr(2);
    if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
      o.values[name] = "";
    } else if (std::find(valued.begin(), valued.end(), name) != valued.end()) {
      if (i + 1 >= args.size()) throw UsageError(a + " wants a value");
      o.values[name] = args[++i];
    } else {
      throw UsageError("unknown option " + a);
    }
  }
  return o;
}

// The search goes straight to the picture library's entry; the files are read as the picture
// object reads them.
graphics::Bitmap LoadForFind(const std::string& file) {
  try {
    return LoadImageFile(file);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("cannot load " + file + " (" + e.what() + ")");
  }
}

int Find(const std::vector<std::string>& args, std::FILE* out) {
  const Options o = ParseOptions(args, 3, {"transparent"}, {"left", "top", "pixels", "colors", "mask"});
  TPictureFindOptions options;
  options.left = o.Number("left", 0);
  options.top = o.Number("top", 0);
  options.pixelTolerance = o.Count("pixels");
  options.colorTolerance = o.ChannelTolerance("colors");
  options.transparent = o.Has("transparent");
  graphics::Bitmap image = LoadForFind(args[1]);
  graphics::Bitmap needle = LoadForFind(args[2]);
  std::optional<graphics::Bitmap> mask;
  if (o.Has("mask")) mask = LoadForFind(o.Text("mask"));
  options.mask = mask ? &*mask : nullptr;
  const TPictureFindResult r = FindPictureIn(std::move(image), std::move(needle), options);
  if (!r.found) {
    std::fprintf(out, "not found: %s\n", WideToUtf8(r.Reason().message).c_str());
    return 1;
  }
  std::fprintf(out, "found: left %d, top %d, width %d, height %d\n", r.left, r.top, r.width, r.height);
  return 0;
}

int Compare(const std::vector<std::string>& args, std::FILE* out) {
  const Options o = ParseOptions(args, 3, {"transparent"}, {"pixels", "colors", "mask", "diff"});
  TPictureCompareRequest request;
  request.transparent = o.Has("transparent");
  request.pixelTolerance = o.Count("pixels");
  request.colorTolerance = o.ChannelTolerance("colors");
  request.mask = o.Text("mask");
  request.difference = o.Text("diff");
  const TPictureComparison c = ComparePictureFiles(args[1], args[2], request);
  std::fprintf(out, "%s: %d differing pixels, largest channel difference %d\n", c.equal ? "equal" : "different",
               c.differing, c.deviation);
  return c.equal ? 0 : 1;
}

int Convert(const std::vector<std::string>& args) {
  const Options o = ParseOptions(args, 3, {"halftone"}, {"rect", "size", "stretch"});
  if (o.Has("halftone") && !o.Has("stretch")) throw UsageError("--halftone goes with --stretch");
  TPictureConvertRequest request;
  if (o.Has("rect")) {
    const auto r = o.Numbers("rect", ',', 4);
    request.rect = std::array{r[0], r[1], r[2], r[3]};
  }
  if (o.Has("size")) {
    const auto size = o.Numbers("size", 'x', 2);
    request.size = std::array{size[0], size[1]};
  }
  if (o.Has("stretch")) {
    const auto stretch = o.Numbers("stretch", 'x', 2);
    request.stretch = std::array{stretch[0], stretch[1]};
  }
  request.halftone = o.Has("halftone");
  ConvertPictureFile(args[1], args[2], request);
  return 0;
}

}  // namespace

int RunPictureCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  const bool known = !args.empty() && (args[0] == "find" || args[0] == "compare" || args[0] == "convert");
  if (!known || args.size() < 3) {
    std::fprintf(err, "usage:\n%s", kPictureUsage);
    return 2;
  }
  try {
    if (args[0] == "find") return Find(args, out);
    if (args[0] == "compare") return Compare(args, out);
    return Convert(args);
  } catch (const UsageError& e) {
    std::fprintf(err, "pwhost picture %s: %s\nusage:\n%s", args[0].c_str(), e.what(), kPictureUsage);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(err, "pwhost: %s\n", e.what());
    return 1;
  }
}

}  // namespace pw::host
