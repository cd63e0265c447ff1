// A child item found or made under a parent: the child of a type (or of a type and name), made
// from its type's creation parameters (the name put in the parameter named "Name") and added
// the way the project tree adds a new item. Callers: the web checkpoints (the Stores item, the
// WebTesting collection, its elements) and the host's Events item and event controls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/bstr.h"
#include "platform/kernel/atomic_file.h"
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
// the caller holds, so that no other command is between those steps), each save that puts the
// new child's file in place first enters it, with the identity it is given, into the project's
// record of new item files; a file found at the new child's file is replaced only when it is
// provably an orphan of this project (IsOrphanedItemFile); any other file there refuses the
// child, naming the file, and is kept, and so does a record that cannot be used.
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
// record of new item files names with the identity it has (device, inode, birth time) and that no
// node of Project names. A file of the same name that another program made is never one. Checked:
// the identity of the file found an orphan, so that only that file is removed (RemoveCheckedFile).
bool IsOrphanedItemFile(IcvBaseManager* manager, IpwProjectNode* project, const GUID& typeKey, WideStringView file,
                        TFileIdentity* checked = nullptr);

// The record of new item files: beside the project file ("." + its name + ".new"), the files that
// commands on the project made for new children, by their paths from the project's folder, each
// followed by the identities the project's saves gave it ("/DEVICE:INODE:BIRTH"), every field
// ended by a NUL. A file enters it when a save is about to put it in place (the atomic writer's
// commit observer, platform/kernel/atomic_file.h), so a killed, refused or failed command leaves
// no entry for a file it did not make, and a file that another project made later under that name
// never matches. After a save of the project, the files it names and the files that are gone
// leave the record; an empty record is removed. Empty fields and paths without an identity are
// skipped; a record larger than kMaxNewItemRecordBytes (it holds a few names) is refused, naming
// it, before anything is made.
inline constexpr std::size_t kMaxNewItemRecordBytes = 64 * 1024;
void ForgetSavedNewItemFiles(IcvBaseManager* manager, IpwProjectNode* project);

// One file of the record: its path from the project's folder and the identities the project's
// saves gave it.
struct TNewItemRecordEntry {
  std::string path;
  std::vector<TFileIdentity> identities;
  bool operator==(const TNewItemRecordEntry&) const = default;
};
// The record's bytes read: each path with the identities after it; empty fields, identities that
// do not read (or come before any path) and paths without an identity are skipped.
std::vector<TNewItemRecordEntry> ParseNewItemRecord(std::string_view bytes);
// The bytes of a record that holds the entries.
std::string NewItemRecordBytes(const std::vector<TNewItemRecordEntry>& entries);

}  // namespace pw::project
