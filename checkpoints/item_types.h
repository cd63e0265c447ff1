// The three item types the Web Checkpoints plug-in describes to the host: the "WebTesting"
// collection of the Stores item and its two kinds of element, WebAccessibility and
// WebComparison. Each is a TProjectNodeInfo record (texts with static storage) that the
// plug-in hands out as a TpwFileProjectNodeInfo; the category the host reads is the
// record's plug-in name, "Web Checkpoints".
#pragma once

#include <array>

#include "project/types/node_info.h"

namespace pw::checkpoints {

inline constexpr std::int32_t kItemTypeCount = 3;
// The flags (property 5) of all three types.
inline constexpr std::int32_t kItemTypeFlags = 2093;

// Index 0 the collection, 1 the accessibility element, 2 the comparison element.
const project::TProjectNodeInfo& ItemTypeRecord(std::int32_t index);

}  // namespace pw::checkpoints
