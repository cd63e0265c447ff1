/*
 * Flashes an object on screen by alternating its own highlight call with the windows manager's
 * clearing, blocking the caller meanwhile.
 */
#include "checkpoints/ui/highlight.h"

#include <stdexcept>

#include "core/host/host_services.h"
#include "platform/kernel/clock.h"

namespace pw::checkpoints {

void HighlightObject(IcvBaseManager* manager, IUnknown* object) {
  auto highlight = QueryAs<IpwObjectHighlight>(object);
  if (!highlight) return;
  auto windows = GetHostService<IcvWindowsManagerEx>(manager, services::kWindowsManager);
  if (!windows) throw std::runtime_error("the host has no windows manager");
  for (int round = 0; round < 3; ++round) {
    SafeCallCheck(highlight->SetHighlight(255));
    SleepMs(60);
    SafeCallCheck(windows->ClearHighlight());
    // Keeps the flashes apart; without it the next round would highlight again at once.
    SleepMs(20);
  }
}

}  // namespace pw::checkpoints
