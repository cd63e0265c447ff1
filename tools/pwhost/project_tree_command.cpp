// pwhost's project explorer: a project file (.pwp) whose items are item files (.pwi) of the
// host's Item type beside it. Without dialogs: the messenger's messages go to stderr, questions
// refuse. Each changing command saves the project and prints the save code; a refusal exits 1
// and writes nothing. Changing commands take turns on a project: each holds the project's turn
// (project/container/project_turn.h) from its read to its save.
#include "tools/pwhost/project_tree_command.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "checkpoints/host/checkpoint_session.h"
#include "host/event_items.h"
#include "host/node_type_registry.h"
#include "host/plugin_host.h"
#include "host/test_host.h"
#include "platform/com/guid.h"
#include "platform/com/safecall.h"
#include "platform/kernel/atomic_file.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/made_folders.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "project/container/item_commands.h"
#include "project/container/item_helpers.h"
#include "project/container/project_turn.h"
#include "project/folders/folder_commands.h"
#include "project/folders/virtual_folders.h"
#include "project/nodes/node_helpers.h"
#include "project/nodes/project_helpers.h"
#include "project/storage/node_file_helpers.h"
#include "project/storage/node_storage.h"
#include "project/storage/project_node.h"
#include "tools/pwhost/commands.h"
#include "web/events/web_project_event_provider.h"

namespace pw::host {

namespace {

// The host, the project and everything below it for one command.
struct Session {
  NamePoolUnit unit;
  TestHost host{[] {
    TestHostOptions options;
    options.interactive = false;
    return options;
  }()};
  // The module's Web Checkpoints plug-in, when the module is there: its item types (the Stores
  // item, the collection, the elements) load as themselves, not as Unavailable nodes.
  std::optional<TCheckpointsPluginScope> checkpoints;
  // The folders made for a new project file: those left empty (its save failed) go when the
  // command ends, after the project's turn.
  TMadeFolders madeFolders;
  std::optional<project::TProjectTurn> turn;
  ComPtr<THostProject> project;

  explicit Session(const std::string& modulePath) {
    std::error_code ec;
    if (modulePath.empty() || !std::filesystem::is_regular_file(modulePath, ec)) return;
    try {
      checkpoints.emplace(host, modulePath);
    } catch (const Exception&) {
      // Without the plug-in its items load as Unavailable nodes, saying which plug-in they need.
    }
  }
  ~Session() {
    if (project) project->Finalize();
  }
  void PrintMessages(std::FILE* err) { host.Messenger().PrintTexts(err); }
  // Opens the project file (Create: written when missing; otherwise it must exist). Change:
  // the command changes the project, and holds its lock from here on.
  bool Open(const std::string& file, bool create, std::FILE* err, bool change = true) {
    const std::string path = project::ResolveProjectFile(file);
    if (const std::string fault = project::ProjectFileKindFault(file, path); !fault.empty()) {
      std::fprintf(err, "%s: %s\n", file.c_str(), fault.c_str());
      return false;
    }
    if (const WideString fault = create ? project::ProjectFileNameFault(host.Manager(), path) : WideString();
        !fault.empty()) {
      std::fprintf(err, "%s: %s\n", file.c_str(), WideToUtf8(WithLineFeeds(fault)).c_str());
      return false;
    }
    if (change) {
      // The folder of a new project first, so that the lock beside the file can be made.
      std::error_code ec;
      if (create) madeFolders.Make(std::filesystem::path(path).parent_path().string(), ec);
      turn.emplace(path);
      if (!turn->Taken()) {
        std::fprintf(err, "%s\n", turn->RefusalText(file).c_str());
        return false;
      }
    }
    if (!create && !std::filesystem::exists(path)) {
      std::fprintf(err, "%s: the project file does not exist\n", file.c_str());
      return false;
    }
    if (create && std::filesystem::exists(path)) {
      std::fprintf(err, "%s: the project file exists already\n", file.c_str());
      return false;
    }
    THostProjectOpening opening = OpenHostProject(host.Manager(), path, create);
    for (const auto& said : opening.said) std::fprintf(err, "%s\n", said.c_str());
    if (!opening.project) {
      PrintMessages(err);
      std::fprintf(err, "%s: not opened (%d %s)\n", file.c_str(), opening.errorCode,
                   WideToUtf8(WithLineFeeds(opening.errorMessage)).c_str());
      return false;
    }
    project = opening.project;
    return true;
  }
  // What a library entry answered: the messenger's messages, the reasons, the save's code.
  int Report(const TStatus& status, const project::TItemChange& change, std::FILE* out, std::FILE* err) {
    PrintMessages(err);
    status.PrintReasons(err);
    if (change.saveCode >= 0) std::fprintf(out, "saved %d\n", change.saveCode);
    return status.ExitCode();
  }
  int Save(std::FILE* out, std::FILE* err) {
    project::TItemChange change;
    const TStatus status = project::SaveProject(*project, &change);
    return Report(status, change, out, err);
  }
  // A new Item under the project: the host's New Item dialog (its name scripted) makes it from
  // the type's creation parameters and the type's provider, and the project adds it as the user's
  // New Item does (the registry's before-add and after-add, the suite's key check). False (after
  // the messages) when it was not added; a refused item has no file (the project writes an
  // item's file once it took the item).
  bool NewItem(WideStringView name, std::FILE* err) {
    const std::size_t runs = QueueNewItem(name);
    bool added = false;
    WideString raised;
    try {
      added = project->AddChild(kItemNodeType, nullptr);
    } catch (const Exception& ex) {
      raised = ex.Message();
    }
    if (added) return true;
    NotAdded(name, runs, TStatus::Failure(raised), err);
    return false;
  }
  // The project's New Item and its save (project::AddNewItem), the dialog's name scripted.
  int AddItem(WideStringView name, std::FILE* out, std::FILE* err) {
    const std::size_t runs = QueueNewItem(name);
    project::TItemChange change;
    const TStatus status = project::AddNewItem(*project, kItemNodeType, &change);
    if (change.made) return Report(status, change, out, err);
    NotAdded(name, runs, status, err);
    return 1;
  }

 private:
  // Scripts the New Item dialog's answer; the number of its runs before.
  std::size_t QueueNewItem(WideStringView name) {
    host.Dialogs().QueueNewItem({true, WideString(name)});
    return host.Dialogs().NewItems().size();
  }
  // Says why a new item was not added.
  void NotAdded(WideStringView name, std::size_t runs, const TStatus& status, std::FILE* err) {
    PrintMessages(err);
    status.PrintReasons(err);
    const auto runsNow = host.Dialogs().NewItems();
    const bool made = runsNow.size() > runs && runsNow[runs].made;
    std::fprintf(err, made ? "The item \"%s\" was not added.\n" : "The item \"%s\" was not created.\n",
                 WideToUtf8(name).c_str());
  }
};

std::string Flags(IpwProjectNode* node) {
  std::string flags;
  auto add = [&](const std::string& f) { flags += (flags.empty() ? "" : ",") + f; };
  if (project::NodeTypeKey(node) == project::kUnavailableNodeType) {
    OleVariant text;
    if (auto owner = QueryAs<IpwPropertyObjectOwner>(node)) owner->GetPropertyValue(1, text.Put());
    add("unavailable: " + WideToUtf8(WithLineFeeds(text.AsString())));
  }
  if (auto persistent = QueryAs<IpwPersistentProjectNode>(node)) {
    VARIANT_BOOL modified = VARIANT_FALSE;
    if (Succeeded(persistent->GetModified(&modified)) && modified) add("modified");
  }
  OleVariant file;
  if (Succeeded(node->GetAttribute(0, file.Put())) && file.Type() == VT_BSTR) {
    std::error_code ec;
    auto status = std::filesystem::status(WideToUtf8(file.AsString()), ec);
    if (!ec && (status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none)
      add("read-only");
  }
  if (project::HasNotReloadedMark(node)) add("not reloaded");
  if (auto error = QueryAs<IpwNodeLastError>(node)) {
    std::int32_t code = 0;
    BString message;
    error->GetErrorCode(&code);
    error->GetErrorMessage(message.Put());
    if (code != 0) add("error " + std::to_string(code) + ": " + WideToUtf8(WithLineFeeds(message.Str())));
  }
  return flags;
}

std::string Indent(int depth) { return std::string(static_cast<std::size_t>(depth) * 2, ' '); }

// A folder line: "[NAME]", "folder" and the names of the items it refers to (joined by ", ").
void PrintFolders(IpwProjectNode* container, const project::TpwFolderList& folders, int depth, std::FILE* out) {
  for (const auto& folder : folders) {
    std::string items;
    for (const GUID& id : folder->References()) {
      project::ForEachChild(container, [&](IpwProjectNode* child) {
        if (project::NodeInstanceKey(child) != id) return true;
        items += (items.empty() ? "" : ", ") + WideToUtf8(project::NodeName(child));
        return false;
      });
    }
    std::fprintf(out, "%s[%s]\tfolder\t%s\n", Indent(depth).c_str(), WideToUtf8(folder->Caption()).c_str(),
                 items.c_str());
    PrintFolders(container, const_cast<project::TpwProjectVirtualFolder&>(*folder).FolderList(), depth + 1, out);
  }
}

void PrintTree(IcvBaseManager* manager, IpwProjectNode* node, int depth, std::FILE* out) {
  GUID type = project::NodeTypeKey(node);
  OleVariant file;
  std::string fileText;
  if (Succeeded(node->GetAttribute(0, file.Put())) && file.Type() == VT_BSTR) fileText = WideToUtf8(file.AsString());
  if (auto fake = QueryAs<IpwFakeProjectNode>(node)) {
    BString name;
    fake->GetFileName(name.Put());
    fileText = WideToUtf8(name.Str());
  }
  std::fprintf(out, "%s%s\t%s %s\t%s\t%s\n", std::string(static_cast<std::size_t>(depth) * 2, ' ').c_str(),
               WideToUtf8(project::NodeName(node)).c_str(), WideToUtf8(project::GetNodeTypeName(manager, node)).c_str(),
               GuidToString(type).c_str(), fileText.c_str(), Flags(node).c_str());
  project::ForEachChild(node, [&](IpwProjectNode* child) {
    PrintTree(manager, child, depth + 1, out);
    return true;
  });
  auto internal = QueryAs<IpwProjectNodeInternal>(node);
  auto* container =
      internal
          ? dynamic_cast<project::TpwProjectNodeContainer*>(static_cast<project::TpwBaseProjectNode*>(internal.Get()))
          : nullptr;
  if (container) {
    if (auto* collection = dynamic_cast<project::TpwProjectVirtualFolderCollection*>(container->Folders().Collection()))
      PrintFolders(node, collection->FolderList(), depth + 1, out);
  }
}

int New(const Arguments& a, const std::string& module, std::FILE* out, std::FILE* err) {
  Session s(module);
  if (!s.Open(a.Text(arg::kProject), true, err)) return 1;
  for (const std::string& name : a.All(arg::kNames)) {
    if (!s.NewItem(Utf8ToWide(name), err)) {
      // A refused name leaves no project behind.
      std::vector<WideString> files;
      for (std::int32_t c = 0; c < s.project->ChildCount(); ++c) {
        OleVariant f;
        if (Succeeded(s.project->ChildAt(c)->GetAttribute(0, f.Put()))) files.push_back(f.AsString());
      }
      WideString projectFile = s.project->FileName();
      s.project->Finalize();
      s.project = nullptr;
      std::error_code ec;
      for (const auto& f : files) std::filesystem::remove(WideToUtf8(f), ec);
      std::filesystem::remove(WideToUtf8(projectFile), ec);
      return 1;
    }
  }
  return s.Save(out, err);
}

int Tree(const Arguments& a, const std::string& module, std::FILE* out, std::FILE* err) {
  Session s(module);
  if (!s.Open(a.Text(arg::kProject), false, err, false)) return 1;
  PrintTree(s.host.Manager(), s.project->AsNode(), 0, out);
  s.PrintMessages(err);
  return 0;
}

int Add(const Arguments& a, const std::string& module, std::FILE* out, std::FILE* err) {
  Session s(module);
  if (!s.Open(a.Text(arg::kProject), false, err)) return 1;
  return s.AddItem(Utf8ToWide(a.Text(arg::kName)), out, err);
}

int AddExisting(const Arguments& a, const std::string& module, std::FILE* out, std::FILE* err) {
  Session s(module);
  if (!s.Open(a.Text(arg::kProject), false, err)) return 1;
  project::TItemChange change;
  const TStatus status = project::AddExistingItem(*s.project, Utf8ToWide(a.Text(arg::kItemFile)), &change);
  return s.Report(status, change, out, err);
}

int Remove(const Arguments& a, const std::string& module, std::FILE* out, std::FILE* err) {
  Session s(module);
  if (!s.Open(a.Text(arg::kProject), false, err)) return 1;
  project::TItemChange change;
  const TStatus status =
      project::RemoveItem(*s.project, Utf8ToWide(a.Text(arg::kName)), a.Has(arg::kDeleteFiles), &change);
  return s.Report(status, change, out, err);
}

int Rename(const Arguments& a, const std::string& module, std::FILE* out, std::FILE* err) {
  Session s(module);
  if (!s.Open(a.Text(arg::kProject), false, err)) return 1;
  project::TItemChange change;
  const TStatus status =
      project::RenameItem(*s.project, Utf8ToWide(a.Text(arg::kOld)), Utf8ToWide(a.Text(arg::kNew)), &change);
  return s.Report(status, change, out, err);
}

// SET: an event set's interface id ("{...}") or the name of the one the module's web events
// use ("Web Testing Events").
int Events(const Arguments& a, const std::string& module, std::FILE* out, std::FILE* err) {
  const std::string setName = a.Text(arg::kSet);
  const WideString setText = Utf8ToWide(setName);
  // The declaration took only an interface id or that name.
  std::optional<GUID> set = GuidFromString(setText);
  if (!set) set = web::kIID_IpwWebEvent;
  Session s(module);
  if (!s.Open(a.Text(arg::kProject), false, err)) return 1;
  bool added = false;
  std::vector<ComPtr<IpwProjectNode>> made;
  const TStatus handling = HandleEventSet(s.host.Manager(), s.project->AsNode(), *set, &added, &made);
  if (!handling.IsDone()) {
    s.PrintMessages(err);
    handling.PrintReasons(err);
    std::fprintf(err, "The project does not handle \"%s\".\n", setName.c_str());
    return 1;
  }
  std::fprintf(out, added ? "handles %s\n" : "handles %s already\n", setName.c_str());
  // A failed save takes the files of the items it made away again.
  project::TItemChange change;
  const TStatus status = project::SaveProjectWithNewItems(*s.project, made, &change);
  return s.Report(status, change, out, err);
}

// ---- Folders

int FolderCommand(const Arguments& a, const std::string& module, std::FILE* out, std::FILE* err) {
  const std::string verb = a.command.substr(std::string("project folder ").size());
  project::TFolderCommand command;
  command.verb = verb == "add"      ? project::TFolderVerb::Add
                 : verb == "rename" ? project::TFolderVerb::Rename
                 : verb == "move"   ? project::TFolderVerb::Move
                 : verb == "ref"    ? project::TFolderVerb::Ref
                 : verb == "unref"  ? project::TFolderVerb::Unref
                                    : project::TFolderVerb::Remove;
  command.folder = verb == "add" ? a.Text(arg::kName) : a.Text(arg::kFolder);
  // Each verb reads the words its declaration names.
  if (verb == "rename") command.other = a.Text(arg::kNew);
  else if (verb == "move") command.other = a.Text(arg::kTarget);
  else if (verb == "ref" || verb == "unref") command.other = a.Text(arg::kItem);
  command.in = verb == "add" ? a.Text(arg::kInFolder, "/") : "/";
  command.deleteFiles = verb == "remove" && a.Has(arg::kDeleteFiles);
  Session s(module);
  if (!s.Open(a.Text(arg::kProject), false, err)) return 1;
  project::TItemChange change;
  const TStatus status = project::RunFolderCommand(*s.project, command, &change);
  return s.Report(status, change, out, err);
}

}  // namespace

int RunProjectTreeCommand(const Arguments& a, const CommandContext& context) {
  const std::string& modulePath = context.modulePath;
  std::FILE* out = context.out;
  std::FILE* err = context.err;
  const std::string& verb = a.command;
  if (verb == "project new") return New(a, modulePath, out, err);
  if (verb == "project tree") return Tree(a, modulePath, out, err);
  if (verb == "project add") return Add(a, modulePath, out, err);
  if (verb == "project add-existing") return AddExisting(a, modulePath, out, err);
  if (verb == "project remove") return Remove(a, modulePath, out, err);
  if (verb == "project rename") return Rename(a, modulePath, out, err);
  if (verb == "project events") return Events(a, modulePath, out, err);
  if (verb.rfind("project folder ", 0) == 0) return FolderCommand(a, modulePath, out, err);
  return -1;
}

}  // namespace pw::host
