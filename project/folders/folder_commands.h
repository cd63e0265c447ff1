// The project explorer's folder commands on a project that keeps its data in a file of its own
// (the entry of `pwhost project folder`): a logical folder added (at the top or inside a
// folder), renamed, moved to another level, made to refer to an item or no longer, removed.
// Each does the whole change in the project's folder collection, saves the project and answers a
// status (core/status.h) with its reasons; a refusal (no such folder or item, a name the folder
// refuses, a change the collection did not make, a failure the messenger raised) is Failed and
// saves nothing. The messages the host's messenger showed are the host's: the caller prints them
// before the reasons.
//
// A removed folder takes the items it holds out of the project; with DeleteFiles their files go
// only once the project that no longer names them is saved (each item's files are listed before
// the removal, while the item can still say which they are).
//
// Paths are folder captions joined by "/" (compared exactly); "/" or "" is the top level.
#pragma once

#include <string>

#include "core/status.h"
#include "project/container/item_commands.h"

namespace pw::project {

class TpwProjectNodeContainer;

enum class TFolderVerb { Add, Rename, Move, Ref, Unref, Remove };

struct TFolderCommand {
  TFolderVerb verb = TFolderVerb::Add;
  std::string folder;        // the folder's path (add: the new folder's name)
  std::string other;         // rename: the new name; move: the target level's path; ref, unref: an item's name
  std::string in = "/";      // add: the level the new folder goes to
  bool deleteFiles = false;  // remove: the removed items' files go after the save
};

TStatus RunFolderCommand(TpwProjectNodeContainer& project, const TFolderCommand& command,
                         TItemChange* change = nullptr);

}  // namespace pw::project
