#include "tools/pwhost/pick_command.h"

#include "openapps/host/sample_picks.h"
#include "host/samples/screen_point.h"
#include "tools/pwhost/arguments.h"

namespace pw::host {

int RunPickCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Arguments a;
  if (const int code = ParseArguments("pick", args, a, out, err); code >= 0) return code;
  const bool map = a.Has("--map");
  std::vector<ScreenPoint> points;
  for (const auto& text : a.All("POINT")) {
    auto point = ParseScreenPoint(text);
    if (!point) return WrongArguments(err, a.command, text + ": not a point (X,Y: two whole numbers)");
    points.push_back(*point);
  }
  if (map && points.empty()) return WrongArguments(err, a.command, "--map needs points");

  return PickOnSampleDesktop(points, map, out, err);
}

}  // namespace pw::host
