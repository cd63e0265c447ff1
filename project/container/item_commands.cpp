#include "project/container/item_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "platform/automation/bstr.h"
#include "platform/automation/variant.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "project/container/child_items.h"
#include "project/container/item_helpers.h"
#include "project/container/node_container.h"
#include "project/nodes/project_helpers.h"
#include "project/storage/node_storage.h"
#include "project/storage/project_node.h"
#include "project/storage/shared_files.h"
#include "project/types/name_rules.h"

namespace pw::project {

namespace {

// The device and inode of the file a name leads to (links followed); nothing when there is none.
std::optional<std::pair<dev_t, ino_t>> FileIdentity(WideStringView name) {
  struct stat st {};
  if (::stat(WideToUtf8(name).c_str(), &st) != 0) return std::nullopt;
  return std::pair{st.st_dev, st.st_ino};
}

// The file a child keeps its data in (attribute 0), empty when it has none.
WideString ChildFile(IpwProjectNode* child) {
  OleVariant file;
  if (Succeeded(child->GetAttribute(0, file.Put())) && file.Type() == VT_BSTR) return file.AsString();
  return {};
}

// The project file's path, as the look for other projects of its folder takes it.
std::filesystem::path ProjectPath(TpwProjectNode& project) {
  return std::filesystem::path(WideToUtf8(project.FileName())).lexically_normal();
}

// Why a command that needs the turns on its files did not get them; nothing was changed.
TStatus TurnRefused(const TItemFileTurns& turn) { return TStatus::Failure(turn.Refusal() + "; nothing was changed."); }

// The failures of the last saves of Node's files and the files below it, children first.
void CollectSaveFailures(IpwProjectNode* node, TStatus& status) {
  ForEachChild(node, [&](IpwProjectNode* child) {
    CollectSaveFailures(child, status);
    return true;
  });
  if (auto* storage = NodeFileStorage(node); storage && !storage->SaveFailure().empty())
    status.Add(storage->SaveFailure());
}

// Whether the project file on disk is no longer the one it was before a save answered Status:
// the save wrote it (a save that failed after its rename, before its folder's sync, also did).
bool ProjectFileReplaced(const std::optional<std::pair<dev_t, ino_t>>& before, TpwProjectNode& project,
                         const TStatus& status, const TItemChange& change) {
  if (status.IsDone()) return true;
  if (change.saveCode < 0) return false;
  return FileIdentity(project.FileName()) != before;
}

TStatus Refused(WideStringView reason) { return TStatus::Failure(reason); }

// The caller's change record, or one of the entry's own.
struct ChangeOf {
  TItemChange own;
  TItemChange& change;
  explicit ChangeOf(TItemChange* given) : change(given ? *given : own) {}
};

}  // namespace

WideString FindFileChangedOnDisk(IpwProjectNode* node) {
  WideString changed;
  ForEachChild(node, [&](IpwProjectNode* child) {
    changed = FindFileChangedOnDisk(child);
    return changed.empty();
  });
  if (!changed.empty()) return changed;
  auto* storage = NodeFileStorage(node);
  auto persistent = QueryAs<IpwPersistentProjectNode>(node);
  VARIANT_BOOL modified = VARIANT_FALSE;
  if (storage && !storage->Closed() && !storage->FileName().empty() && persistent &&
      Succeeded(persistent->GetModified(&modified)) && modified && storage->IsFileChanged())
    return storage->FileName();
  return {};
}

TStatus SaveProject(TpwProjectNode& project, TItemChange* change) {
  TStatus status;
  auto* storage = project.FileStorage();
  if (!storage) return Refused(u"The project keeps no file of its own.");
  WideString changed = !storage->FileName().empty() && storage->IsFileChanged() ? storage->FileName() : WideString();
  if (changed.empty()) changed = FindFileChangedOnDisk(project.AsNode());
  if (!changed.empty())
    return Refused(WideFormat(u"The '%s' file changed on disk since it was read; it was not overwritten.", {changed}));
  project.Changed(true);
  const std::int32_t saveCode = project.SaveToOwnFileResult();
  if (change) change->saveCode = saveCode;
  if (saveCode != 0) {
    // What the writes that failed said (the host may show no message), the files below first.
    status.code = StatusCode::Failed;
    CollectSaveFailures(project.AsNode(), status);
  } else {
    ForgetSavedNewItemFiles(project.Manager(), project.AsNode());
  }
  return status;
}

TStatus SaveProjectWithNewItems(TpwProjectNode& project, const std::vector<ComPtr<IpwProjectNode>>& made,
                                TItemChange* change) {
  ChangeOf c(change);
  std::vector<std::optional<std::pair<dev_t, ino_t>>> parentsBefore;
  for (const auto& node : made) parentsBefore.push_back(FileIdentity(GetStorageFileName(NodeParent(node.Get()).Get())));
  TStatus status = SaveProject(project, &c.change);
  if (status.IsDone()) return status;
  std::vector<IpwProjectNode*> gone;
  for (std::size_t i = 0; i < made.size(); ++i) {
    // Nothing on disk names the item when its parent's file is still the one from before the save
    // (or nothing was saved), or when that file went itself.
    const ComPtr<IpwProjectNode> parent = NodeParent(made[i].Get());
    const bool parentGone = std::find(gone.begin(), gone.end(), parent.Get()) != gone.end();
    if (!parentGone && c.change.saveCode >= 0 && FileIdentity(GetStorageFileName(parent.Get())) != parentsBefore[i])
      continue;
    RemoveMadeItemFile(made[i].Get(), &status);  // only the file the item made: one another program made stays
    gone.push_back(made[i].Get());
  }
  return status;
}

TStatus SaveProjectWithNewItem(TpwProjectNode& project, IpwProjectNode* made, TItemChange* change) {
  std::vector<ComPtr<IpwProjectNode>> list;
  if (made) list.emplace_back(made);
  return SaveProjectWithNewItems(project, list, change);
}

TStatus AddNewItem(TpwProjectNodeContainer& project, const GUID& typeKey, TItemChange* change) {
  ChangeOf c(change);
  std::vector<GUID> before;
  ForEachChild(project.AsNode(), [&](IpwProjectNode* child) {
    before.push_back(NodeInstanceKey(child));
    return true;
  });
  bool added = false;
  WideString raised;
  try {
    added = project.AddChild(typeKey, nullptr);
  } catch (const Exception& ex) {
    raised = ex.Message();
  }
  if (!added) return Refused(raised);
  ComPtr<IpwProjectNode> made;
  ForEachChild(project.AsNode(), [&](IpwProjectNode* child) {
    if (std::find(before.begin(), before.end(), NodeInstanceKey(child)) != before.end()) return true;
    made = child;
    return false;
  });
  const auto projectBefore = FileIdentity(project.FileName());
  TStatus status = SaveProject(project, &c.change);
  if (!status.IsDone() && made && !ProjectFileReplaced(projectBefore, project, status, c.change)) {
    // No project on disk names the new item: the file it made goes with the failed save.
    RemoveMadeItemFile(made.Get(), &status);
  }
  c.change.made = true;
  return status;
}

TStatus AddExistingItem(TpwProjectNodeContainer& project, WideStringView fileName, TItemChange* change) {
  const WideString file = Utf8ToWide(std::filesystem::absolute(WideToUtf8(fileName)).lexically_normal().string());
  // The container takes existing files by a list of names one a line, each trimmed: a name that
  // list would cut or trim would add other files.
  if (const WideString fault = LineBreakNameFault(file, u"file name"); !fault.empty())
    return Refused(fault + u" Rename the file to add it.");
  if (WideTrim(file) != file)
    return Refused(u"The file name \"" + file +
                   u"\" ends with a blank, which the project's list of files drops: it would stand for another file. "
                   u"Rename the file to add it.");
  // A deletion or a move of the file by another project's command and this add take turns on it:
  // the file is then either gone before this add opens it, or named by this project's saved file
  // before the other command looks whether another project names it.
  const TItemFileTurns turn({WideToUtf8(file)}, kItemFileTurnWaitMs);
  if (!turn.Taken()) return TurnRefused(turn);
  // An item file opened again is a new element with a key of its own: the suite's key check
  // cannot tell that the project holds it already, nor can its name (another spelling, a link):
  // the file's device and inode can.
  if (const auto identity = FileIdentity(file)) {
    bool held = false;
    ForEachChild(project.AsNode(), [&](IpwProjectNode* child) {
      const WideString childFile = ChildFile(child);
      held = childFile == file || (!childFile.empty() && FileIdentity(childFile) == identity);
      return !held;
    });
    if (held) return Refused(WideFormat(u"The '%s' file is in the project already.", {file}));
  }
  ComPtr<IUnknown> added;
  WideString raised;
  try {
    added = project.AddExistingChild(file);
  } catch (const Exception& ex) {
    raised = ex.Message();
  }
  if (!added) {
    TStatus status = Refused(raised);
    // What no loader of the project's child types opens is refused without a word of its own.
    const auto extensions = GetSupportedChildExtensions(project.Manager(), project.AsNode());
    const WideString extension = Utf8ToWide(std::filesystem::path(WideToUtf8(file)).extension().string());
    const bool taken = std::any_of(extensions.begin(), extensions.end(),
                                   [&](const WideString& e) { return SameTextIgnoringCase(e, extension); });
    if (!taken) {
      WideString list;
      for (const auto& e : extensions) list += (list.empty() ? u"" : u", ") + e;
      status.Add(
          WideFormat(u"A project takes the item files of its child types (%s); '%s' is none of them.", {list, file}));
    }
    return status;
  }
  // A project of another folder is known to the file's folder before its saved file names the file.
  if (const std::string refusal = RecordTakingProject(ProjectPath(project), WideToUtf8(file)); !refusal.empty())
    return Refused(Utf8ToWide(refusal));
  TStatus status = SaveProject(project, change);
  // A save that failed leaves a project that does not name the file: it let it go again.
  if (!status.IsDone()) ForgetTakingProject(ProjectPath(project), WideToUtf8(file));
  return status;
}

TStatus RemoveItem(TpwProjectNodeContainer& project, WideStringView name, bool deleteFiles, TItemChange* change) {
  auto child = FindChildItemByName(project.AsNode(), name);
  if (!child) return Refused(WideFormat(u"The project has no item \"%s\".", {name}));
  // The item's files go only once the project that no longer names them is saved: the child
  // leaves keeping its files, the project is saved, and only a saved project lets them go.
  std::vector<WideString> files, folders;
  CollectRemovedNodeFiles(child.Get(), files, folders);
  bool removed = false;
  try {
    removed = project.RemoveChildNode(child.Get(), false);
  } catch (const Exception& ex) {
    return Refused(ex.Message());
  }
  if (!removed) return Refused(WideFormat(u"The item \"%s\" was not removed.", {name}));
  TStatus status = SaveProject(project, change);
  // The saved project let the files go; with DeleteFiles they go, but a file another project names
  // stays, and the status says so.
  if (status.IsDone()) LetRemovedFilesGo(project.AsNode(), files, folders, deleteFiles, status);
  return status;
}

TStatus RenameItem(TpwProjectNodeContainer& project, WideStringView name, WideStringView newName, TItemChange* change) {
  ChangeOf c(change);
  auto child = FindChildItemByName(project.AsNode(), name);
  if (!child) return Refused(WideFormat(u"The project has no item \"%s\".", {name}));
  // A rename to the name the item has changes nothing, and nothing is saved. (Another letter case is
  // another name, and its file another file's name.)
  if (const WideString now = NodeName(child.Get()); now == newName)
    return Refused(WideFormat(u"The item \"%s\" has that name already; nothing was changed.", {now}));
  auto* storage = NodeFileStorage(child.Get());
  const std::filesystem::path projectPath = ProjectPath(project);
  // The item's file moves only while no other project names it: an item's name is its file's name
  // (a project opens the item by its file and takes the name from it), so the rename is refused
  // rather than moving the file from under that project. The rename holds the turn of the old file
  // from before its check, and that of the new one from before it makes it, until after its save
  // and the old file's removal: another project's add or removal of either waits for it, and it for
  // them.
  const std::string oldFile = storage ? WideToUtf8(storage->FileName()) : std::string();
  std::optional<TItemFileTurns> turn, newTurn;
  TFileIdentity oldIdentity;
  const bool oldThere = !oldFile.empty() && FileIdentityAt(oldFile, oldIdentity);
  if (oldThere) {
    turn.emplace(std::vector<std::string>{oldFile}, kItemFileTurnWaitMs);
    if (!turn->Taken()) return TurnRefused(*turn);
    if (const auto other = ProjectNamingFile(projectPath, std::filesystem::path(oldFile).lexically_normal());
        other.Found())
      return Refused(Utf8ToWide(other.Text(
          oldFile, other.project.empty()
                       ? "; renaming the item could move it from under such a project. The item was not renamed."
                       : "; renaming the item would move it from under that project. The item was not renamed.")));
    FileIdentityAt(oldFile, oldIdentity);  // as it is now, under the turn
  }
  if (storage) {
    storage->KeepRenamedAwayFiles(true);
    if (oldThere)
      storage->SetBeforeNewFile([&](const WideString& newPath) {
        // A name that is the old file itself (another letter case where the file system ignores
        // case) has the old file's turn already.
        TFileIdentity there;
        if (FileIdentityAt(WideToUtf8(newPath), there) && SameFile(there, oldIdentity)) return;
        newTurn.emplace(std::vector<std::string>{WideToUtf8(newPath)}, kItemFileTurnWaitMs);
        if (!newTurn->Taken()) throw EOleSysError(Utf8ToWide(newTurn->Refusal() + "; nothing was changed."), E_FAIL);
      });
  }
  WideString raised;
  try {
    SafeCallCheck(child->SetName(BString(newName).Get()));
  } catch (const Exception& ex) {
    raised = ex.Message();
  }
  std::vector<WideString> renamedAway;
  if (storage) {
    storage->SetBeforeNewFile(nullptr);
    storage->KeepRenamedAwayFiles(false);
    renamedAway = storage->TakeRenamedAwayFiles();
  }
  if (!raised.empty() || !SameTextIgnoringCase(NodeName(child.Get()), newName)) {
    TStatus status = Refused(raised);
    status.Add(u"The item was not renamed.");
    return status;
  }
  const WideString newFile = ChildFile(child.Get());
  TFileIdentity newIdentity;
  bool newThere = !newFile.empty() && FileIdentityAt(WideToUtf8(newFile), newIdentity);
  // Takes the new file away again while the project file on disk names the old one: only while it
  // is the file the item's last save wrote (its snapshot: the save may have replaced the file the
  // rename wrote), and only that file (never one renamed over it since). The project lets it go.
  const auto takeNewFileAway = [&](TStatus& status) {
    const std::string path = WideToUtf8(newFile);
    newThere = FileIdentityAt(path, newIdentity);
    // A new name that is the old file itself (another letter case where the file system ignores
    // case) is never taken away.
    if (newThere && storage && !storage->IsFileChanged() && !(oldThere && SameFile(newIdentity, oldIdentity)))
      SayCheckedRemoval(
          path, newTurn ? RemoveCheckedFile(path, newIdentity) : RemoveCheckedFileInTurn(path, newIdentity), status);
    ForgetTakingProject(projectPath, path);
  };
  // A project of another folder that renames a file it took is known to the file's folder under
  // the new name before its saved file names that (the old name's entry stays until then).
  if (newThere && !renamedAway.empty()) {
    if (const std::string refusal = RecordTakingProject(projectPath, WideToUtf8(newFile)); !refusal.empty()) {
      TStatus status = Refused(Utf8ToWide(refusal));
      takeNewFileAway(status);
      status.Add(u"The item was not renamed.");
      return status;
    }
  }
  const auto projectBefore = FileIdentity(project.FileName());
  TStatus status = SaveProject(project, &c.change);
  if (status.IsDone()) {
    // The saved project names the new file: the old one may go, only the file the item had (never
    // one renamed over its name since), and never while another project names it.
    for (const auto& old : renamedAway) {
      const std::string oldName = WideToUtf8(old);
      if (!oldThere || oldName != oldFile || (newThere && SameFile(newIdentity, oldIdentity))) continue;
      if (const std::string kept = ForgetTakingProject(projectPath, oldName); !kept.empty()) status.Add(kept);
      TLeavingFile how;
      how.project = projectPath;
      how.afterSave = true;
      how.turnHeld = true;
      how.only = &oldIdentity;
      RemoveLeavingFile(oldName, how, status);
    }
  } else if (!renamedAway.empty() && newThere && !ProjectFileReplaced(projectBefore, project, status, c.change)) {
    takeNewFileAway(status);
  }
  return status;
}

}  // namespace pw::project
