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
#include "tools/pwhost/arguments.h"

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

// The options given, by their names without "--".
Options OptionsOf(const Arguments& a) {
  Options o;
  for (const auto& [name, values] : a.values)
    if (name.rfind("--", 0) == 0) o.values[name.substr(2)] = values.back();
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

int Find(const Arguments& a, std::FILE* out) {
  const Options o = OptionsOf(a);
  TPictureFindOptions options;
  options.left = o.Number("left", 0);
  options.top = o.Number("top", 0);
  options.pixelTolerance = o.Count("pixels");
  options.colorTolerance = o.ChannelTolerance("colors");
  options.transparent = o.Has("transparent");
  graphics::Bitmap image = LoadForFind(a.Text("IMAGE"));
  graphics::Bitmap needle = LoadForFind(a.Text("NEEDLE"));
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

int Compare(const Arguments& a, std::FILE* out) {
  const Options o = OptionsOf(a);
  TPictureCompareRequest request;
  request.transparent = o.Has("transparent");
  request.pixelTolerance = o.Count("pixels");
  request.colorTolerance = o.ChannelTolerance("colors");
  request.mask = o.Text("mask");
  request.difference = o.Text("diff");
  const TPictureComparison c = ComparePictureFiles(a.Text("A"), a.Text("B"), request);
  std::fprintf(out, "%s: %d differing pixels, largest channel difference %d\n", c.equal ? "equal" : "different",
               c.differing, c.deviation);
  return c.equal ? 0 : 1;
}

int Convert(const Arguments& a) {
  const Options o = OptionsOf(a);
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
  ConvertPictureFile(a.Text("IN"), a.Text("OUT"), request);
  return 0;
}

}  // namespace

int RunPictureCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Arguments a;
  if (const int code = ParseArguments("picture", args, a, out, err); code >= 0) return code;
  try {
    if (a.command == "picture find") return Find(a, out);
    if (a.command == "picture compare") return Compare(a, out);
    return Convert(a);
  } catch (const UsageError& e) {
    return WrongArguments(err, a.command, e.what());
  } catch (const std::exception& e) {
    std::fprintf(err, "pwhost %s: %s\n", a.command.c_str(), e.what());
    return 1;
  }
}

}  // namespace pw::host
