// A child item found or made under a parent: the child of a type (or of a type and name), made
// from its type's creation parameters (the name put in the parameter named "Name") and added
// the way the project tree adds a new item. Callers: the web checkpoints (the Stores item, the
// WebTesting collection, its elements) and the host's Events item and event controls.
#pragma once

#include <vector>

#include "platform/automation/bstr.h"
#include "project/nodes/base_node.h"

namespace pw::project {

// The full file name a new child of the type named Name would be stored in under Parent (its
// creation parameters' file); empty when the type is unknown or keeps no file of its own.
WideString NewChildItemFileName(IcvBaseManager* manager, IpwProjectNode* parent, const GUID& typeKey,
                                WideStringView name);

// The child of the type under Parent, made (from its creation parameters' defaults, or with the
// name) and added when missing; with a name a new child is always made. Nil when it could not be
// made, with the reason appended to Reasons.
//
// A new item's file is written when the item is made, and its parent names it only once the
// project is saved: a command killed in between leaves an orphan. Given the Project (whose turn
// the caller holds, so that no other command is between those steps), an orphan at the new
// child's file (IsOrphanedItemFile) is replaced by the new child.
ComPtr<IpwProjectNode> FindOrMakeChildItem(IcvBaseManager* manager, IpwProjectNode* parent, const GUID& typeKey,
                                           WideStringView name, std::vector<WideString>& reasons,
                                           IpwProjectNode* project = nullptr);

// Whether `file` is provably an orphaned item file of the type: a regular file of one link (not a
// symbolic link) holding the type's signature, that no node of Project names and that no other
// project file beside Project's names, directly or through its items (another project in the same
// folder owns such a file).
bool IsOrphanedItemFile(IcvBaseManager* manager, IpwProjectNode* project, const GUID& typeKey, WideStringView file);

}  // namespace pw::project
