/*
 * Carries out one folder command on a project: it checks a new name, finds the folders by path,
 * lets the collection or a folder make the change, then saves. Every refusal returns before the
 * save, so the project file is not written. Two results are tested for most changes, the HRESULT
 * for a failure and an out value for a change that was declined without one. Remove does its own
 * save, because the removed items' files may be dealt with only after it succeeds.
 */
#include "project/folders/folder_commands.h"

#include <vector>

#include "platform/automation/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "project/container/item_helpers.h"
#include "project/container/node_container.h"
#include "project/folders/virtual_folders.h"
#include "project/nodes/node_helpers.h"
#include "project/nodes/project_helpers.h"
#include "project/storage/node_file_helpers.h"
#include "project/types/name_rules.h"

namespace pw::project {

namespace {

// The level a path names: "/" (or empty) the top, else folder names joined by "/" (exact).
TpwFolderLevel* FindFolderLevel(TpwProjectVirtualFolderCollection& collection, const std::string& path) {
  // For "A/B" the first pass takes "A" and moves start to 2, the second takes "B" and sets start
  // to 4, past the end, which stops the loop.
  TpwFolderLevel* level = &collection;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    start = end + 1;
    // Skipping empty names makes "/A//B/" the same as "A/B", and leaves "/" at the top level.
    if (name.empty()) continue;
    TpwFolderLevel* next = nullptr;
    for (auto& f : level->FolderList())
      if (WideToUtf8(f->Caption()) == name) next = f.Get();
    if (!next) return nullptr;
    level = next;
  }
  return level;
}

}  // namespace

TStatus RunFolderCommand(TpwProjectNodeContainer& project, const TFolderCommand& command, TItemChange* change) {
  // The cast reaches the concrete class, whose levels can be walked; it also gives null when the
  // container has no collection.
  auto* collection = dynamic_cast<TpwProjectVirtualFolderCollection*>(project.Folders().Collection());
  if (!collection) return TStatus::Failure("The project keeps no folders.");
  TStatus status;
  // Null for the top level as well as for an unknown path, since the top is no folder that could
  // be renamed, moved, removed or given references.
  auto folderAt = [&](const std::string& path) -> TpwProjectVirtualFolder* {
    auto* level = FindFolderLevel(*collection, path);
    return level == collection ? nullptr : dynamic_cast<TpwProjectVirtualFolder*>(level);
  };
  // A refusal the messenger raised (a host without dialogs) comes back as a failure.
  auto ok = [&](HRESULT hr) {
    if (Succeeded(hr)) return true;
    status.Fail(FailureText(hr));
    return false;
  };
  auto noFolder = [](const std::string& path) {
    return TStatus::Failure("The project has no folder \"" + path + "\".");
  };
  const std::string& path = command.folder;
  const std::string& other = command.other;
  // A folder's new name is one name: no line break, and no "/", which joins the names of a path.
  if (command.verb == TFolderVerb::Add || command.verb == TFolderVerb::Rename) {
    // For an add, the folder field is the new name and the place is in the separate field "in";
    // for a rename the new name is in "other". The check runs before anything is changed.
    const WideString name = Utf8ToWide(command.verb == TFolderVerb::Add ? path : other);
    if (const WideString fault = LineBreakNameFault(name, u"folder name"); !fault.empty())
      return TStatus::Failure(fault);
    if (name.find(u'/') != WideString::npos)
      return TStatus::Failure(
          u"The folder name \"" + name +
          u"\" holds \"/\", which joins the names of a folder's path: it would stand for two names.");
  }
  switch (command.verb) {
    case TFolderVerb::Add: {
      auto* level = FindFolderLevel(*collection, command.in);
      if (!level) return noFolder(command.in);
      ComPtr<IpwProjectVirtualFolder> made;
      HRESULT hr = level == collection ? collection->AddFolder(made.Put())
                                       : dynamic_cast<TpwProjectVirtualFolder*>(level)->AddFolder(made.Put());
      if (!ok(hr)) return status;
      // AddFolder can succeed and give no folder, when the container may not change now.
      if (!made) return TStatus::Failure("The folder was not added.");
      VARIANT_BOOL renamed = VARIANT_FALSE;
      if (!ok(made->SetName(BString(Utf8ToWide(path)).Get(), &renamed))) return status;
      if (!renamed) return TStatus::Failure("The folder was not added.");
      break;
    }
    case TFolderVerb::Rename: {
      auto* folder = folderAt(path);
      if (!folder) return noFolder(path);
      VARIANT_BOOL renamed = VARIANT_FALSE;
      if (!ok(folder->SetName(BString(Utf8ToWide(other)).Get(), &renamed))) return status;
      if (!renamed) return TStatus::Failure("The folder was not renamed.");
      break;
    }
    case TFolderVerb::Move: {
      auto* folder = folderAt(path);
      if (!folder) return noFolder(path);
      // Uses the level search, not folderAt, because the top level is a valid target for a move.
      auto* target = FindFolderLevel(*collection, other);
      if (!target) return noFolder(other);
      VARIANT_BOOL moved = VARIANT_FALSE;
      if (!ok(folder->MoveTo(target->LevelContextId(), &moved))) return status;
      if (!moved) return TStatus::Failure("The folder was not moved.");
      break;
    }
    case TFolderVerb::Ref:
    case TFolderVerb::Unref: {
      const bool ref = command.verb == TFolderVerb::Ref;
      auto* folder = folderAt(path);
      if (!folder) return noFolder(path);
      auto child = FindChildItemByName(project.AsNode(), Utf8ToWide(other));
      // An unknown name and an item without an instance key both end as GUID_NULL, and are refused
      // alike.
      const GUID id = child ? NodeInstanceKey(child.Get()) : GUID_NULL;
      if (id == GUID_NULL) return TStatus::Failure("The project has no item \"" + other + "\".");
      VARIANT_BOOL done = VARIANT_FALSE;
      HRESULT hr =
          ref ? folder->AddReference(id, VARIANT_FALSE, &done) : folder->RemoveReference(id, VARIANT_FALSE, &done);
      if (!ok(hr)) return status;
      if (!done)
        return TStatus::Failure(ref ? "The folder refers to the item already."
                                    : "The folder does not refer to the item.");
      break;
    }
    case TFolderVerb::Remove: {
      auto* folder = folderAt(path);
      if (!folder) return noFolder(path);
      // The parent is read while the folder is still attached. The extra reference keeps the
      // folder alive through its removal, so the later pointer comparison cannot match a new
      // object at a reused address.
      auto* parent = folder->ParentLevel();
      ComPtr<IpwProjectVirtualFolder> held(folder);
      // The items the folder takes with it leave keeping their files; their files go only once
      // the project that no longer names them is saved. Each child's files are listed now, while
      // the child can still say which they are.
      struct Held {
        ComPtr<IpwProjectNode> node;
        std::vector<WideString> files, folders;
      };
      // All children are listed, as it is not yet known which will leave. Holding each node keeps
      // its pointer valid for the comparison after the save.
      std::vector<Held> before;
      for (std::int32_t i = 0; i < project.ChildCount(); ++i) {
        Held h{ComPtr<IpwProjectNode>(project.ChildAt(i)), {}, {}};
        CollectRemovedNodeFiles(h.node.Get(), h.files, h.folders);
        before.push_back(std::move(h));
      }
      if (parent == collection) {
        if (!ok(collection->RemoveFolder(folder, VARIANT_FALSE))) return status;
      } else {
        VARIANT_BOOL removed = VARIANT_FALSE;
        if (!ok(dynamic_cast<TpwProjectVirtualFolder*>(parent)->RemoveFolder(folder, VARIANT_FALSE, &removed)))
          return status;
      }
      // The collection's RemoveFolder gives no success flag, so both cases are settled by looking
      // the path up again; comparing pointers keeps another folder with the same caption from
      // counting as this one.
      if (FindFolderLevel(*collection, path) == folder) return TStatus::Failure("The folder was not removed.");
      status = SaveProject(project, change);
      // If the save failed, the file may still name the items, so their files are left alone.
      if (!status.IsDone()) return status;
      for (auto& h : before) {
        // If the project had P, Q and R and the folder took Q, then P and R are found again and
        // only Q's files are let go.
        bool stays = false;
        for (std::int32_t i = 0; i < project.ChildCount() && !stays; ++i) stays = project.ChildAt(i) == h.node.Get();
        if (!stays) LetRemovedFilesGo(project.AsNode(), h.files, h.folders, command.deleteFiles, status);
      }
      return status;
    }
  }
  return SaveProject(project, change);
}

}  // namespace pw::project
