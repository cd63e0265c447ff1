// The fields `pwhost checkpoint list` shows of a WebComparison element (ListCheckpointElements,
// checkpoint_commands.h): "mode=WORDS", "raw=0|1", "page=MONIKER", "html=LENGTH" (UTF-16 code
// units), "crc=XXXXXXXX" (the CRC-32 of the HTML's UTF-16 little-endian bytes); empty for other
// elements.
#pragma once

#include <vector>

#include "interfaces/ProbewrightHost.h"

namespace pw::checkpoints {

std::vector<WideString> ComparisonListFields(IpwProjectNode* element);

}  // namespace pw::checkpoints
