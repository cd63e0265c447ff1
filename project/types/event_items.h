// The type key of a project's Events item: one per project, its children are event controls
// (IpwEventControl), each naming the event sets the project handles. The host makes the item;
// plug-ins read it (the web events start only for a project whose Events item handles theirs).
#pragma once

#include "platform/com/guid.h"

namespace pw::project {

inline constexpr GUID kEventsItemType = MakeGuid("{E7ABA87F-E873-4452-9921-6F4BAAEB2BCC}");

}  // namespace pw::project
