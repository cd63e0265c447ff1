// How the checkpoint editors write their element: between the host's change question for the
// item (the provider registry's CanChangeItem) and its end (ItemChangeDone), with the owner told
// around the write (`saving(true)` before, `saving(false)` after, also when the write raises), so
// that it holds its refresh from the item while the item changes under it.
#pragma once

#include <functional>

#include "interfaces/ProbewrightHost.h"

namespace pw::checkpoints {

// Runs `write` as above; false, with nothing written and the host not told an end, when the
// host refused the change. Throws Exception when the host has no provider registry.
bool WriteItemChange(IcvBaseManager* manager, IUnknown* item, const std::function<void(bool saving)>& saving,
                     const std::function<void()>& write);

}  // namespace pw::checkpoints
