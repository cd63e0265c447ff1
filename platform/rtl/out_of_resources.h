// The runtime's out-of-resources error: a system resource (a timer, a handle) that cannot be
// had. SNoTimers is its text for a timer the window system refuses.
#pragma once

#include "platform/rtl/exceptions.h"

namespace pw {

inline constexpr const char16_t* SNoTimers = u"Not enough timers available";

class EOutOfResources : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace pw
