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
// the caller holds, so that no other command is between those steps), the new child's file is
// entered into the project's record of new item files before it is made; a file found at the new
// child's file is replaced only when it is provably an orphan of this project
// (IsOrphanedItemFile); any other file there refuses the child, naming the file, and is kept.
ComPtr<IpwProjectNode> FindOrMakeChildItem(IcvBaseManager* manager, IpwProjectNode* parent, const GUID& typeKey,
                                           WideStringView name, std::vector<WideString>& reasons,
                                           IpwProjectNode* project = nullptr);

// Why a new child of the type named Name (empty: its default name) cannot be made under Parent of
// Project: an entry at its file that is no provable orphan of the project ("The CAPTION cannot be
// created, because the file 'FILE' already exists. It is kept."); empty when nothing is in the way.
WideString NewChildItemFileRefusal(IcvBaseManager* manager, IpwProjectNode* parent, const GUID& typeKey,
                                   WideStringView name, IpwProjectNode* project);

// Whether `file` is provably an orphaned item file of the type that a command on Project left: a
// regular file of one link (not a symbolic link) holding the type's signature, that the project's
// record of new item files names and that no node of Project names.
bool IsOrphanedItemFile(IcvBaseManager* manager, IpwProjectNode* project, const GUID& typeKey, WideStringView file);

// The record of new item files: beside the project file ("." + its name + ".new"), the files
// that commands on the project made for new children, by their paths from the project's folder,
// each ended by a NUL. A file is entered before it is made and stays entered until a save of the
// project names it (or it is gone): what a killed or failed command left is then provably the
// project's own, and a file of another project never is. After a save of the project, the files
// it names and the files that are gone leave the record; an empty record is removed.
void ForgetSavedNewItemFiles(IcvBaseManager* manager, IpwProjectNode* project);

}  // namespace pw::project
