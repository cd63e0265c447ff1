#include "tools/pwhost/pick_command.h"

#include "openapps/host/sample_picks.h"
#include "host/samples/screen_point.h"

namespace pw::host {

int RunPickCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  bool map = false;
  std::vector<ScreenPoint> points;
  for (const auto& a : args) {
    if (a == "--map") {
      map = true;
      continue;
    }
    auto point = ParseScreenPoint(a);
    if (!point) {
      std::fprintf(err, "%s: not a point (X,Y: two whole numbers)\nusage: pwhost pick %s\n", a.c_str(), kPickUsage);
      return 2;
    }
    points.push_back(*point);
  }
  if (map && points.empty()) {
    std::fprintf(err, "--map needs points\nusage: pwhost pick %s\n", kPickUsage);
    return 2;
  }

  return PickOnSampleDesktop(points, map, out, err);
}

}  // namespace pw::host
