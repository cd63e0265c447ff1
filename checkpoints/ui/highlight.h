// HighlightObject: the on-screen highlight of an object the finder tools picked. Nothing for an
// object without IpwObjectHighlight (the windows manager is not asked then); otherwise three
// rounds of: the highlight on (26 with 255), 60 ms, the windows manager's ClearHighlight
// (IcvWindowsManagerEx 90, the service {463D5E7A-...}), 20 ms. The waits are on the injectable
// clock (SleepMs), so on the real clock the calling (UI) thread is held about 240 ms. A host
// without the windows manager, or one that does not answer IcvWindowsManagerEx, raises.
#pragma once

#include "interfaces/ProbewrightHost.h"

namespace pw::checkpoints {

void HighlightObject(IcvBaseManager* manager, IUnknown* object);

}  // namespace pw::checkpoints
