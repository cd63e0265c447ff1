// The project explorer's item commands on a project that keeps its data in a file of its own:
// add an existing item file, remove an item, rename an item. Each does the whole change,
// saves the project and answers a status with its reasons; a refusal changes nothing, in the
// tree or on disk.
//
// The save never overwrites a project file, or the file of a changed node below it (a
// collection, an item), that changed on disk since it was read (another program or command
// wrote it): it is refused with that reason, and nothing is written. Files that leave the project
// (a removed item's files, a renamed item's old file) go only once the project that no longer
// names them is saved; a failed save leaves the project file and every item file as they were.
//
// Messages the host's messenger showed are the host's: the caller prints them with the reasons.
#pragma once

#include <cstdint>
#include <vector>

#include "core/status.h"
#include "interfaces/ProbewrightHost.h"
#include "platform/com/comptr.h"
#include "platform/com/guid.h"
#include "platform/com/types.h"

namespace pw::project {

class TpwProjectNode;
class TpwProjectNodeContainer;

// What an item command did besides its status (core/status.h: Done when the change was made
// and the project saved, else Failed with the reasons, which may be none when the messenger said
// it).
struct TItemChange {
  // True when the change was made in the tree, saved or not (AddNewItem tells a refused item so).
  bool made = false;
  // The project save's code (0 saved, 1 failed, 2 cancelled); -1 when nothing was saved.
  std::int32_t saveCode = -1;
};

// The file of the first node at or below Node (children first) that a save would write, since
// the node is modified, although the file changed on disk since the node read it; empty when
// there is none.
WideString FindFileChangedOnDisk(IpwProjectNode* node);

// Saves the project to its own file unless that file, or the file of a changed node below, changed
// on disk since it was read.
TStatus SaveProject(TpwProjectNode& project, TItemChange* change = nullptr);

// Saves the project after Made was made below it (its file written when it was made). When the
// save fails while the file of Made's parent on disk is still the one from before the save (so
// nothing on disk names Made), Made's file goes again.
TStatus SaveProjectWithNewItem(TpwProjectNode& project, IpwProjectNode* made, TItemChange* change = nullptr);
// The same after several were made, each listed after its parent where both were: when the save
// fails, the file of each that nothing on disk names goes again (its parent's file is still the one
// from before the save, or went itself).
TStatus SaveProjectWithNewItems(TpwProjectNode& project, const std::vector<ComPtr<IpwProjectNode>>& made,
                                TItemChange* change = nullptr);

// The project's New Item: the container's add of a new child of the type (made by the host's
// New Item dialog), then the save. When the save fails, the new item's file goes again unless
// the project file on disk names it. Refused (made false): nothing was added and no file made
// (an item's file is written once the project took it).
TStatus AddNewItem(TpwProjectNodeContainer& project, const GUID& typeKey, TItemChange* change = nullptr);

// The project's Existing Item: the item file is opened and added as a new child. Refused: a
// file the project holds already under any name (the same device and inode: another spelling,
// a symbolic or a hard link), one no loader of the project's child types takes, one that does
// not open.
TStatus AddExistingItem(TpwProjectNodeContainer& project, WideStringView file, TItemChange* change = nullptr);

// The child of that name (ignoring case) leaves the project; with DeleteFiles its files go
// once the project is saved.
TStatus RemoveItem(TpwProjectNodeContainer& project, WideStringView name, bool deleteFiles,
                   TItemChange* change = nullptr);

// The child of that name (ignoring case) takes the new name and its file the new name's file;
// the old file goes once the project that names the new one is saved. A failed save removes
// the new file again while the project file on disk still names the old one.
TStatus RenameItem(TpwProjectNodeContainer& project, WideStringView name, WideStringView newName,
                   TItemChange* change = nullptr);

}  // namespace pw::project
