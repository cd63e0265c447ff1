/*
 * Runs the project commands against a test host created inside the process: listing item types,
 * checking a new item's name, opening or renaming one item file, and watching files for changes.
 * RunProjectCommand picks the step by the command's name and hands the remaining names to
 * RunProjectTreeCommand. Each step here creates its own host with interaction off; nodes opened on
 * it must be finalized before it goes, which guard objects declared after the host ensure. Results
 * go to the output stream and reasons for refusal to the error stream, while raised errors that a
 * step does not handle end in RunProjectCommand.
 */
#include "tools/pwhost/project_command.h"

#include "tools/pwhost/project_tree_command.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "host/node_type_registry.h"
#include "host/plugin_host.h"
#include "host/test_host.h"
#include "platform/com/guid.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "platform/kernel/clock.h"
#include "platform/ui/resources.h"
#include "project/container/project_turn.h"
#include "project/nodes/node_helpers.h"
#include "project/storage/item_files.h"
#include "project/storage/node_file_helpers.h"
#include "project/storage/node_storage.h"
#include "project/storage/project_node.h"
#include "project/types/new_item_check.h"
#include "tools/pwhost/commands.h"

namespace pw::host {

namespace {

// What the host's messenger showed, a line each.
void PrintMessages(TestHost& host, std::FILE* err) { host.Messenger().PrintTexts(err); }

// Prints one line per item type with tabs between the fields, the two flags written as 0 or 1.
int Types(std::FILE* out) {
  TestHostOptions options;
  options.interactive = false;
  TestHost host(options);
  for (const auto& t : project::ListItemTypes(host.Manager()))
    std::fprintf(out, "%s\t%s\t%s\t%s\t%s\tsingle=%d\tnumbered=%d\n", GuidToString(t.key).c_str(),
                 WideToUtf8(t.caption).c_str(), WideToUtf8(t.typeName).c_str(), WideToUtf8(t.extension).c_str(),
                 GuidToString(t.parentKey).c_str(), t.singleInstance ? 1 : 0, t.numberedNames ? 1 : 0);
  return 0;
}

// Checks a name for a new item of the given type without creating a node. The parameters and file
// name that the check produced are printed before the verdict, so they also appear for a refused
// name.
int Validate(const Arguments& a, std::FILE* out, std::FILE* err) {
  TestHostOptions options;
  options.interactive = false;
  TestHost host(options);
  auto info = project::FindItemType(host.Manager(), Utf8ToWide(a.Text(arg::kType)));
  if (!info) {
    std::fprintf(err, "The host knows no item type \"%s\".\n", a.Text(arg::kType).c_str());
    return 1;
  }
  // Stays nullopt without the option, so the check can tell "no location given" from an empty one.
  std::optional<WideString> location;
  if (a.Has(arg::kLocation)) location = Utf8ToWide(a.Text(arg::kLocation));
  auto check = project::CheckNewItem(host.Manager(), info.Get(), nullptr, Utf8ToWide(a.Text(arg::kName)), location);
  for (std::size_t i = 0; i < check.params.size(); ++i)
    std::fprintf(out, "%zu\t%s\t%s\n", i, WideToUtf8(check.params[i].first).c_str(),
                 WideToUtf8(check.params[i].second).c_str());
  if (!check.fileName.empty()) std::fprintf(out, "file\t%s\n", WideToUtf8(check.fileName).c_str());
  if (check.valid) {
    std::fputs("valid\n", out);
    return 0;
  }
  // A refusal without a message still prints a line, "invalid", so the output ends in a verdict
  // either way.
  std::fprintf(out, "%s\n", check.message.empty() ? "invalid" : WideToUtf8(WithLineFeeds(check.message)).c_str());
  return 1;
}
// The module is not loaded in this process: the watch command carries the one bitmap of the
// module's resource script that the not-reloaded mark draws (as the script declares it).
const BitmapResource kMarkerBitmap[] = {{"ICON_NONRELOADED_MARKER", 8, 8, 0x800000, 0xFFD0D0, 0xC00000}};
// Kept at namespace scope because RegisterModuleResources is given its address, which must stay
// valid while registered.
const ResourceTable kMarkerResources{{}, kMarkerBitmap};
// Registers the bitmap for its own lifetime. On the way out the marker is released first, while
// the table it was drawn from is still registered, and only then is the table withdrawn.
struct MarkerResources {
  MarkerResources() { RegisterModuleResources(&kMarkerResources); }
  ~MarkerResources() {
    project::ReleaseNotReloadedMarker();
    RegisterModuleResources(nullptr);
  }
};

// Makes an unopened item node with a fresh key and initializes it on the host's manager; a failure
// throws through OleCheck. The caller must call Finalize on the node it gets.
ComPtr<project::TpwProjectNode> NewItemNode(TestHost& host) {
  GUID key{};
  OleCheck(CreateGuid(key));
  auto node = MakeObject<project::TpwProjectNode>(nullptr, kItemNodeType, key, project::kFileStorageKind);
  OleCheck(node->Initialize(host.Manager()));
  return node;
}

// Writes nanoseconds as seconds with nine decimals, for values from zero up. Adding 1000000000 to
// the remainder keeps its leading zeros and substr drops the added 1: 5000000042 gives "5", then
// 1000000042 cut to "000000042", so "5.000000042".
std::string TimeText(std::int64_t ns) {
  return std::to_string(ns / 1000000000) + "." + std::to_string(1000000000 + ns % 1000000000).substr(1);
}

// Prints the node's file facts from the storage's snapshot rather than by reading the file here,
// so the node must have its file storage.
void PrintItem(project::TpwProjectNode& node, std::FILE* out) {
  auto* storage = node.FileStorage();
  const auto& s = storage->Snapshot();
  std::fprintf(out, "file\t%s\n", WideToUtf8(node.FileName()).c_str());
  std::fprintf(out, "name\t%s\n", WideToUtf8(node.Name()).c_str());
  std::fprintf(out, "type\t%s\n", GuidToString(node.TypeKey()).c_str());
  // Stays empty, and is printed so, when the node has no data node or its properties cannot be
  // had.
  WideString version;
  if (auto data = node.DataNode()) {
    ComPtr<IcvOptionsProperties> properties;
    if (Succeeded(data->GetProperties(properties.Put()))) properties->GetString(u"Version", u"", &version);
  }
  std::fprintf(out, "version\t%s\n", WideToUtf8(version).c_str());
  std::fprintf(out, "read-only\t%d\n", storage->IsFileReadOnly() ? 1 : 0);
  // The high half is widened to 64 bits before the shift, otherwise its bits would be lost: high 1
  // and low 5 give 4294967301.
  std::fprintf(out, "size\t%llu\n",
               static_cast<unsigned long long>((static_cast<std::uint64_t>(s.sizeHigh) << 32) | s.sizeLow));
  std::fprintf(out, "crc32\t%08X\n", s.crc);
  std::fprintf(out, "written\t%s\n", TimeText(s.writeTime).c_str());
  std::fprintf(out, "born\t%s\n", TimeText(s.creationTime).c_str());
}

// Prints the line for code 0 too, as Item does after a success.
void PrintError(project::TpwProjectNode& node, std::FILE* out) {
  std::fprintf(out, "error\t%d\t%s\n", node.ErrorCode(), WideToUtf8(WithLineFeeds(node.ErrorMessage())).c_str());
}

// Why a step was refused: what the messenger showed, else the raised error's text, else the
// node's last error, else Fallback.
void PrintReason(TestHost& host, project::TpwProjectNode& node, WideStringView raised, const char* fallback,
                 std::FILE* err) {
  // The sources are tried in order and only the first that has something to say is printed, so one
  // refusal is not explained twice.
  if (!host.Messenger().Messages().empty()) PrintMessages(host, err);
  else if (!raised.empty()) std::fprintf(err, "%s\n", WideToUtf8(WithLineFeeds(raised)).c_str());
  else if (node.ErrorCode() != 0 && !node.ErrorMessage().empty())
    std::fprintf(err, "%s\n", WideToUtf8(WithLineFeeds(node.ErrorMessage())).c_str());
  else std::fprintf(err, "%s\n", fallback);
}

// Opens or creates one item file, renames it if asked, and prints its facts. Each stage that fails
// prints its reason and returns 1, so later stages can rely on an opened node whose file exists.
int Item(const Arguments& a, std::FILE* out, std::FILE* err) {
  const std::string itemFile = a.Text(arg::kItemFile);
  // A folder is no item file: a wrong argument, not a file of another format.
  std::error_code folderError;
  // With an error code passed in, a path that cannot be examined does not throw; it counts as no
  // folder and goes on to the opening below.
  if (std::filesystem::is_directory(itemFile, folderError))
    return WrongArguments(err, a.command, itemFile + " is a folder, not an item file");
  NamePoolUnit unit;
  TestHostOptions options;
  options.interactive = false;
  TestHost host(options);
  auto node = NewItemNode(host);
  // Declared after the host and the node, so it is destroyed before them and finalizes the node on
  // every return and on an exception.
  struct Finalize {
    project::TpwProjectNode& node;
    ~Finalize() { node.Finalize(); }
  } finalize{*node};
  const WideString file = Utf8ToWide(itemFile);
  WideString raised;
  bool opened = false;
  try {
    // A missing file is created under its base name: a name no item may have creates nothing.
    opened = (project::FileExistsName(file) ||
              project::CheckElementFileName(host.Manager(), node->AsNode(), project::FileBaseName(file), file, false)) &&
             node->ReloadFromFileName(file, false);
  } catch (const Exception& ex) {
    // Kept rather than passed on, so that the node's error line is still printed and PrintReason
    // can weigh this text against the messenger's.
    raised = ex.Message();
  }
  if (!opened) {
    PrintError(*node, out);
    PrintReason(host, *node, raised, "The file is not an item file of the host's Item type.", err);
    return 1;
  }
  // A new file that could not be written (a folder the user may not write) leaves no item.
  if (!project::FileExistsName(node->FileName())) {
    PrintReason(host, *node, node->FileStorage()->SaveFailure(), "The file could not be written.", err);
    std::fprintf(err, "The item file was not created.\n");
    return 1;
  }
  if (a.Has(arg::kRename)) {
    // SetName may succeed and yet leave the file name as it was, so the old name is kept for
    // comparison; an unchanged name counts as refused.
    WideString before = node->FileName();
    HRESULT hr = node->SetName(BString(Utf8ToWide(a.Text(arg::kRename))).Get());
    if (Failed(hr) || node->FileName() == before) {
      PrintReason(host, *node, Failed(hr) ? FailureText(hr) : WideString(), "The new name was refused.", err);
      std::fprintf(err, "The item was not renamed.\n");
      // The item is still open after a refused rename, so its present facts are shown although the
      // command fails.
      PrintItem(*node, out);
      return 1;
    }
  }
  PrintItem(*node, out);
  PrintError(*node, out);
  return 0;
}

// Opens the files, then polls them until the time is up, printing a line for each reload and each
// new not-reloaded mark. One file that cannot be opened sets the result to 1 but does not stop the
// others from being watched; a project that cannot be opened ends the command.
int Watch(const Arguments& a, std::FILE* out, std::FILE* err) {
  std::vector<std::string> files = a.All(arg::kFiles);
  const bool reload = a.Text(arg::kReload, "yes") == "yes";
  // The declaration checked the seconds: 0 to 1000000000.
  const std::int64_t seconds = a.Number(arg::kSeconds, 10);
  NamePoolUnit unit;
  // Declared before the host and the nodes, so the marker's bitmap outlives them.
  MarkerResources resources;
  TestHostOptions options;
  options.interactive = false;
  TestHost host(options);
  // Reload handling: the host's setting on (the file-reload manager of a host without dialogs
  // answers yes) or off (changed nodes get the not-reloaded mark).
  host.State().SetAnswer(keys::kHostModeQuestion, reload ? kHostModeInteractive : GUID_NULL);
  std::vector<ComPtr<project::TpwProjectNode>> nodes;
  // A project file: the project and its items are followed; finalising the project finalises
  // its items.
  const bool projectFile = files.size() == 1 && files[0].ends_with(".pwp");
  // Holds the list by reference, so it also covers nodes added later. For a project only the front
  // node is finalized, which relies on the project being added first.
  struct FinalizeAll {
    std::vector<ComPtr<project::TpwProjectNode>>& nodes;
    bool projectFile;
    ~FinalizeAll() {
      if (projectFile && !nodes.empty()) nodes.front()->Finalize();
      else
        for (auto& n : nodes) n->Finalize();
    }
  } finalize{nodes, projectFile};
  int rc = 0;
  // Watching opens what is there: a missing file is refused, and nothing is made.
  const auto missing = [&](const std::string& path, const std::string& shown, const char* what) {
    struct stat st {};
    // Only "no such file" and "a part of the path is no folder" count as missing. Another failure,
    // such as a denied permission, is left to the opening, which gives its own reason.
    if (::stat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return false;
    std::fprintf(err, "%s: the %s file does not exist\n", shown.c_str(), what);
    return true;
  };
  if (projectFile) {
    const std::string path = project::ResolveProjectFile(files[0]);
    if (missing(path, files[0], "project")) return 1;
    THostProjectOpening opening = OpenHostProject(host.Manager(), path, false);
    for (const auto& said : opening.said) std::fprintf(err, "%s\n", said.c_str());
    if (!opening.project) {
      std::fprintf(err, "%s: not opened (%s)\n", files[0].c_str(),
                   WideToUtf8(WithLineFeeds(opening.errorMessage)).c_str());
      return 1;
    }
    THostProject* projectNode = opening.project.Get();
    nodes.emplace_back(projectNode);
    // Takes the project's direct children; the dynamic_cast leaves out those that are not a
    // TpwProjectNode.
    for (std::int32_t i = 0; i < projectNode->ChildCount(); ++i) {
      auto* base =
          static_cast<project::TpwBaseProjectNode*>(static_cast<IpwProjectNodeInternal*>(projectNode->ChildAt(i)));
      if (auto* item = dynamic_cast<project::TpwProjectNode*>(base)) nodes.emplace_back(item);
    }
    for (auto& n : nodes) std::fprintf(out, "watching %s\n", WideToUtf8(n->FileName()).c_str());
    // Empties the list so that the loop below does not open the project file again as an item.
    files.clear();
  }
  for (const auto& f : files) {
    if (missing(f, f, "item")) {
      rc = 1;
      continue;
    }
    auto node = NewItemNode(host);
    if (!node->ReloadFromFileName(Utf8ToWide(f), false, false)) {
      std::fprintf(err, "%s: not opened (%s)\n", f.c_str(), WideToUtf8(WithLineFeeds(node->ErrorMessage())).c_str());
      // This node never enters the list, so the guard above would not finalize it.
      node->Finalize();
      rc = 1;
      continue;
    }
    std::fprintf(out, "watching %s\n", WideToUtf8(node->FileName()).c_str());
    nodes.push_back(node);
  }
  if (nodes.empty()) return rc;  // nothing opened: nothing to watch
  // Shows the "watching" lines at once, so a reader on a pipe knows that the watch is about to
  // begin.
  std::fflush(out);
  auto& clock = CurrentClock();
  const std::uint64_t end = clock.NowMs() + static_cast<std::uint64_t>(seconds) * 1000;
  for (;;) {
    // Marks and notices are recorded before CheckFiles, because only a comparison with the state
    // before it shows what this pass changed.
    std::vector<bool> marked;
    for (auto& n : nodes) marked.push_back(project::HasNotReloadedMark(n->AsNode()));
    std::vector<WideString> reloads = host.Providers().ReloadNotices();
    host.FileWatch().CheckFiles();
    std::vector<WideString> after = host.Providers().ReloadNotices();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      WideString notice = u"AfterReload " + nodes[i]->Name();
      // The notices are compared by count, since earlier ones may still be in the list: 1 before
      // and 2 after is a new reload, 1 and 1 is not.
      auto count = [&](const std::vector<WideString>& v) { return std::count(v.begin(), v.end(), notice); };
      if (count(after) > count(reloads)) std::fprintf(out, "reloaded %s\n", WideToUtf8(nodes[i]->FileName()).c_str());
      else if (!marked[i] && project::HasNotReloadedMark(nodes[i]->AsNode()))
        std::fprintf(out, "not reloaded %s\n", WideToUtf8(nodes[i]->FileName()).c_str());
    }
    std::fflush(out);
    // Tested after the pass, so even 0 seconds checks the files once.
    if (clock.NowMs() >= end) break;
    SleepMs(200);
  }
  return rc;
}

}  // namespace

// Turns an Exception raised by any of the steps into its message on the error stream and exit code
// 1.
int RunProjectCommand(const Arguments& a, const CommandContext& context) {
  std::FILE* out = context.out;
  std::FILE* err = context.err;
  try {
    if (a.command == "project types") return Types(out);
    if (a.command == "project validate") return Validate(a, out, err);
    if (a.command == "project item") return Item(a, out, err);
    if (a.command == "project watch") return Watch(a, out, err);
    return RunProjectTreeCommand(a, context);
  } catch (const Exception& e) {
    std::fprintf(err, "%s\n", WideToUtf8(WithLineFeeds(e.Message())).c_str());
    return 1;
  }
}

}  // namespace pw::host
