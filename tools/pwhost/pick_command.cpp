#include "tools/pwhost/pick_command.h"

#include "openapps/host/sample_picks.h"
#include "host/samples/screen_point.h"

namespace pw::host {

int RunPickCommand(const Arguments& a, const CommandContext& context) {
  const bool map = a.Has(arg::kMap);
  // The declaration checked each point (two whole numbers of 32 bits) and that --map has them.
  std::vector<ScreenPoint> points;
  for (const auto& xy : a.AllNumbers(arg::kPoints))
    points.push_back({static_cast<std::int32_t>(xy[0]), static_cast<std::int32_t>(xy[1])});
  return PickOnSampleDesktop(points, map, context.out, context.err);
}

}  // namespace pw::host
