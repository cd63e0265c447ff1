// The web comparison's entries of `pwhost checkpoint`: a new WebComparison element with its page
// and the update of an element from a report's update link (the fields `checkpoint list` shows are
// in comparison_list_fields.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "checkpoints/checkpoint_commands.h"
#include "interfaces/ProbewrightHost.h"
#include "platform/com/comptr.h"

namespace pw::checkpoints {

// Checks the name as AddAccessibilityCheckpoint does, then makes the element and stores the
// page's HTML (moved into the element, not copied), the source page's moniker, the raw flag and
// the mode.
TStatus AddComparisonCheckpoint(IcvBaseManager* manager, IpwProjectNode* project, WideStringView name,
                                WideStringView sourcePage, WideString html, bool raw, std::int32_t mode,
                                ComPtr<IpwProjectNode>* added = nullptr);

// What an update changed: the element (named as the link names it), the page's length and the
// element's node.
struct TCheckpointUpdate {
  WideString name;
  std::size_t characters = 0;
  ComPtr<IpwProjectNode> element;
};

// The update behind a report's link: the link must name the comparison checkpoint's factory; the
// element named must exist in the project's WebTesting collection ("The checkpoint "%s" does not
// exist in the project." goes to the host's messenger otherwise); its data file must be named
// inside the project folder's "CheckpointData" folder (a relative path with "/" and without ".."
// or "." parts); it is opened below a descriptor of that folder, which may not be a link itself,
// with no link followed by the system at any step (a link on the way is followed by the update
// only while its text stays below its folder: relative, without ".."), so nothing outside the
// folder is read, also when the file is swapped for a link after it was checked. It must be a
// regular file (`platform/kernel/regular_file.h`: a folder, a FIFO or a device is refused at once)
// of 1 to kPageBodyCap bytes, an even number of them, read as UTF-16 little-endian. The page then
// becomes the element's HTML; every refusal gives its reason and changes nothing.
TStatus UpdateCheckpointFromLink(IcvBaseManager* manager, IpwProjectNode* project,
                                 const std::filesystem::path& projectFolder, WideStringView link,
                                 TCheckpointUpdate* update = nullptr);

// Called with the data file's path after the update checked it and before it opens it, so that a
// test can swap the file there at a known moment; nil (the default) does nothing.
void SetUpdateDataFileHook(std::function<void(const std::filesystem::path& file)> hook);

}  // namespace pw::checkpoints
