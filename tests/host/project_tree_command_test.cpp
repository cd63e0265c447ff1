// pwhost project new, tree, add, add-existing, remove, rename and watch over a project file, run
// in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <map>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/kernel/atomic_file.h"
#include "platform/kernel/clock.h"
#include "platform/rtl/strings.h"
#include "tests/support/read_only_folder.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stepping_clock.h"
#include "tests/support/test_process.h"
#include "tools/pwhost/command_line.h"
#include "tools/pwhost/project_command.h"

namespace pw::host {
namespace {

using Result = test::CapturedRun;
using test::ReadFileBytes;
using test::WriteFileBytes;
using test::ScratchDir;

Result RunProject(std::vector<std::string> args) {
  return test::CaptureRun([&](std::FILE* out, std::FILE* err) { return RunPwhostCommand("project", args, out, err); });
}

bool Exists(const std::string& file) { return std::filesystem::exists(file); }

// A flag takes no value: "--delete-files=false" (or any value) is refused with exit 2 and the
// project and its files stay as they are; given alone the flag deletes.
TEST(ProjectTreeCommand, AFlagGivenAValueChangesNothing) {
  ScratchDir dir;
  const std::string p = dir.Utf8File("P.pwp");
  ASSERT_EQ(RunProject({"new", p, "Orders", "Sales"}).code, 0);
  ASSERT_EQ(RunProject({"folder", p, "add", "F"}).code, 0);
  ASSERT_EQ(RunProject({"folder", p, "ref", "F", "Sales"}).code, 0);
  const std::string project = ReadFileBytes(p);
  for (const char* value : {"false", "no", "0", "off", "banana", "true", ""}) {
    SCOPED_TRACE(value);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"remove", p, "Orders", std::string("--delete-files=") + value},
          {"folder", p, "remove", "F", std::string("--delete-files=") + value}}) {
      const Result r = RunProject(args);
      EXPECT_EQ(r.code, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("--delete-files is a flag and takes no value"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(Exists(dir.Utf8File("Orders.pwi")));
    EXPECT_TRUE(Exists(dir.Utf8File("Sales.pwi")));
    EXPECT_EQ(ReadFileBytes(p), project);
  }
  const Result r = RunProject({"remove", p, "Orders", "--delete-files"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(Exists(dir.Utf8File("Orders.pwi")));
}

// The tree's lines without the flags column's modified mark.
std::vector<std::string> Names(const std::string& tree) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < tree.size()) {
    std::size_t end = tree.find('\n', start);
    std::string line = tree.substr(start, end - start);
    names.push_back(line.substr(0, line.find('\t')));
    start = end + 1;
  }
  return names;
}

TEST(ProjectTreeCommand, NewTreeAddRenameRemove) {
  ScratchDir dir;
  const std::string p = dir.Utf8File("Shop.pwp");
  auto r = RunProject({"new", p, "Stores", "Orders"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "saved 0\n");
  EXPECT_TRUE(Exists(dir.Utf8File("Stores.pwi")));
  EXPECT_TRUE(Exists(dir.Utf8File("Orders.pwi")));
  EXPECT_EQ(RunProject({"new", p, "Other"}).code, 1);  // the project exists

  r = RunProject({"tree", p});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Names(r.out), (std::vector<std::string>{"Shop", "  Stores", "  Orders"}));
  EXPECT_NE(r.out.find("  Stores\tItem {E96AEE9E-8FE9-4ADA-BDAB-53AEE029022E}\t" + dir.Utf8File("Stores.pwi") + "\t\n"),
            std::string::npos)
      << r.out;

  // A name the creation parameters refuse: exit 1, nothing written.
  const std::string before = ReadFileBytes(p);
  r = RunProject({"add", p, "con"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("reserved by the operating system"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileBytes(p), before);
  EXPECT_FALSE(Exists(dir.Utf8File("con.pwi")));

  r = RunProject({"add", p, "Clients"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "saved 0\n");
  r = RunProject({"rename", p, "orders", "Invoices"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(Exists(dir.Utf8File("Orders.pwi")));
  EXPECT_TRUE(Exists(dir.Utf8File("Invoices.pwi")));
  EXPECT_EQ(RunProject({"rename", p, "Nothing", "X"}).code, 1);

  // Unsaved copies beside both items (a saved item's bytes: a valid copy the load leaves alone).
  const std::string storesCopy = dir.Utf8File("Stores.pwi") + ".~$pwUnsaved$";
  const std::string clientsCopy = dir.Utf8File("Clients.pwi") + ".~$pwUnsaved$";
  WriteFileBytes(storesCopy, ReadFileBytes(dir.Utf8File("Stores.pwi")));
  WriteFileBytes(clientsCopy, ReadFileBytes(dir.Utf8File("Clients.pwi")));
  r = RunProject({"remove", p, "Stores"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Exists(dir.Utf8File("Stores.pwi")));  // kept without --delete-files
  EXPECT_TRUE(Exists(storesCopy));                   // and so is its unsaved copy
  r = RunProject({"remove", p, "Clients", "--delete-files"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(Exists(dir.Utf8File("Clients.pwi")));
  EXPECT_FALSE(Exists(clientsCopy));  // the unsaved copy goes with the file it belongs to
  std::filesystem::remove(storesCopy);

  r = RunProject({"add-existing", p, dir.Utf8File("Stores.pwi")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(RunProject({"add-existing", p, dir.Utf8File("Stores.pwi")}).code, 1);  // already there
  EXPECT_EQ(RunProject({"add-existing", p, dir.Utf8File("Missing.pwi")}).code, 1);

  r = RunProject({"tree", p});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Names(r.out), (std::vector<std::string>{"Shop", "  Invoices", "  Stores"}));

  r = RunProject({"watch", p, "--seconds", "0"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "watching " + p + "\nwatching " + dir.Utf8File("Invoices.pwi") + "\nwatching " +
                       dir.Utf8File("Stores.pwi") + "\n");
}

// A rename to the name the item has (however the old name was typed) changes nothing and says so:
// exit 1, nothing saved. Another letter case is another name: the item and its file take it.
TEST(ProjectTreeCommand, ARenameToTheNameTheItemHasIsRefused) {
  ScratchDir dir;
  const std::string p = dir.Utf8File("P.pwp");
  ASSERT_EQ(RunProject({"new", p, "A"}).code, 0);
  const std::string before = ReadFileBytes(p), item = ReadFileBytes(dir.Utf8File("A.pwi"));
  for (const char* typed : {"A", "a"}) {
    SCOPED_TRACE(typed);
    const Result r = RunProject({"rename", p, typed, "A"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "The item \"A\" has that name already; nothing was changed.\n");
    EXPECT_EQ(ReadFileBytes(p), before);
    EXPECT_EQ(ReadFileBytes(dir.Utf8File("A.pwi")), item);
  }
  const Result r = RunProject({"rename", p, "A", "a"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "saved 0\n");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"P.pwp", "a.pwi"}));
  EXPECT_EQ(Names(RunProject({"tree", p}).out), (std::vector<std::string>{"P", "  a"}));
}

// Every regular file of the folder with its bytes (a FIFO is left out: reading it would wait).
std::map<std::string, std::string> RegularFiles(const ScratchDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    if (entry.is_regular_file()) files[entry.path().string()] = ReadFileBytes(entry.path().string());
  return files;
}

// A file that cannot become an item of the project is refused with the reason: exit 1, nothing
// saved, the project file and every other file as they were.
TEST(ProjectTreeCommand, AJunkExistingItemIsRefusedWithTheReason) {
  ScratchDir dir;
  const std::string p = dir.Utf8File("P.pwp");
  ASSERT_EQ(RunProject({"new", p, "A"}).code, 0);
  ASSERT_EQ(RunProject({"new", dir.Utf8File("Other.pwp"), "B"}).code, 0);
  {
    std::ofstream(dir.Utf8File("junk.pwi")) << "not an item file";
    std::ofstream(dir.Utf8File("notes.txt")) << "notes";
  }
  ASSERT_EQ(::mkfifo(dir.Utf8File("pipe.pwi").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.Utf8File("folder.pwi"));
  std::filesystem::copy_file(dir.Utf8File("B.pwi"), dir.Utf8File("locked.pwi"));
  // Other names of the project's own item file: a symbolic and a hard link.
  std::filesystem::create_symlink(dir.Utf8File("A.pwi"), dir.Utf8File("soft.pwi"));
  std::filesystem::create_hard_link(dir.Utf8File("A.pwi"), dir.Utf8File("hard.pwi"));
  std::filesystem::permissions(dir.Utf8File("locked.pwi"), std::filesystem::perms::none);
  struct Refusal {
    std::string file, reason;
    bool needsUnprivileged = false;  // the superuser reads any file
  } refusals[] = {
      {"junk.pwi", "Invalid format of Item data."},
      {"notes.txt", "A project takes the item files of its child types (.pwEvents, .pwi, .pwStores); '" +
                        dir.Utf8File("notes.txt") + "' is none of them."},
      {"Other.pwp", "is none of them."},
      {"pipe.pwi", "Cannot open the '" + dir.Utf8File("pipe.pwi") + "' file: it is not a regular file."},
      {"missing.pwi", "The '" + dir.Utf8File("missing.pwi") + "' file does not exist."},
      {"folder.pwi", "The '" + dir.Utf8File("folder.pwi") + "' file is a folder, not a file."},
      {"A.pwi", "The '" + dir.Utf8File("A.pwi") + "' file is in the project already."},
      {"soft.pwi", "The '" + dir.Utf8File("soft.pwi") + "' file is in the project already."},
      {"hard.pwi", "The '" + dir.Utf8File("hard.pwi") + "' file is in the project already."},
      {"./A.pwi", "The '" + dir.Utf8File("A.pwi") + "' file is in the project already."},
      {"locked.pwi", "the file cannot be read: ", true},
  };
  const auto before = RegularFiles(dir);
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.file);
    if (c.needsUnprivileged && ::geteuid() == 0) continue;
    auto r = RunProject({"add-existing", p, dir.Utf8File(c.file)});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    // Said once: the host's loader, which makes its types, is asked once.
    const auto first = r.err.find(c.reason);
    EXPECT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(c.reason, first + 1), std::string::npos) << r.err;
    EXPECT_EQ(RegularFiles(dir), before);
  }
  auto r = RunProject({"tree", p});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Names(r.out), (std::vector<std::string>{"P", "  A"}));
}

// In a folder the user may not write every command that changes the project fails with the
// system's reason (exit 1) and leaves every file as it was: where it cannot take the project's lock
// file, and where the lock files are there already and the writes themselves are refused.
TEST(ProjectTreeCommand, EveryChangeInAFolderThatCannotBeWrittenFailsNamingWhy) {
  ScratchDir dir;
  const std::string p = dir.Utf8File("P.pwp");
  ASSERT_EQ(RunProject({"new", p, "A", "B"}).code, 0);
  ASSERT_EQ(RunProject({"folder", p, "add", "F"}).code, 0);
  ASSERT_EQ(RunProject({"new", dir.Utf8File("Other.pwp"), "X"}).code, 0);
  const std::vector<std::vector<std::string>> commands = {
      {"new", dir.Utf8File("Q.pwp"), "C"},
      {"add", p, "C"},
      {"add-existing", p, dir.Utf8File("X.pwi")},
      {"rename", p, "A", "C"},
      {"remove", p, "A"},
      {"remove", p, "A", "--delete-files"},
      {"events", p, "Web Testing Events"},
      {"folder", p, "add", "G"},
      {"folder", p, "rename", "F", "G"},
      {"folder", p, "ref", "F", "A"},
      {"folder", p, "remove", "F", "--delete-files"},
  };
  for (const bool locksThere : {false, true}) {
    SCOPED_TRACE(locksThere ? "the lock files there" : "no lock file");
    if (locksThere)
      for (const char* lock : {".P.pwp.lock", ".Q.pwp.lock", ".P.pwp.new"}) WriteFileBytes(dir.Utf8File(lock), "");
    const auto before = RegularFiles(dir);
    const auto entries = dir.Entries();
    test::ReadOnlyFolder readOnly(dir.Path().string());
    if (!readOnly.Made()) GTEST_SKIP() << "the folder cannot be made read-only for this process";
    for (const auto& args : commands) {
      SCOPED_TRACE(args[0] + " " + args.back());
      const Result r = RunProject(args);
      EXPECT_EQ(r.code, 1) << r.out;
      EXPECT_NE(r.err.find(readOnly.Refusal()), std::string::npos) << r.err;
      EXPECT_EQ(r.out.find("saved 0"), std::string::npos) << r.out;
      EXPECT_EQ(RegularFiles(dir), before);
      EXPECT_EQ(dir.Entries(), entries);
    }
  }
}

TEST(ProjectTreeCommand, AMissingItemFileFailsTheProjectWithoutDialogs) {
  ScratchDir dir;
  const std::string p = dir.Utf8File("P.pwp");
  ASSERT_EQ(RunProject({"new", p, "A", "B"}).code, 0);
  std::filesystem::remove(dir.Utf8File("B.pwi"));
  const std::string before = ReadFileBytes(p);
  auto r = RunProject({"tree", p});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("107 Critical error: The '" + dir.Utf8File("B.pwi") + "' file does not exist."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(RunProject({"add", p, "C"}).code, 1);
  EXPECT_EQ(ReadFileBytes(p), before);
}

TEST(ProjectTreeCommand, RemoveDeletesTheItemFileOnlyAfterTheProjectIsSaved) {
  ScratchDir dir;
  const std::string p = dir.Utf8File("P.pwp");
  ASSERT_EQ(RunProject({"new", p, "A", "B"}).code, 0);
  const std::string before = ReadFileBytes(p);
  const std::string itemBefore = ReadFileBytes(dir.Utf8File("A.pwi"));
  // A project that cannot be saved (its file is write-protected) keeps naming the item, so the
  // item's file stays as it was.
  namespace fs = std::filesystem;
  const auto writable = fs::status(p).permissions();
  fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  auto r = RunProject({"remove", p, "A", "--delete-files"});
  fs::permissions(p, writable);
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_EQ(r.out.find("saved 0"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFileBytes(p), before);
  ASSERT_TRUE(Exists(dir.Utf8File("A.pwi")));
  EXPECT_EQ(ReadFileBytes(dir.Utf8File("A.pwi")), itemBefore);

  r = RunProject({"remove", p, "A", "--delete-files"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "saved 0\n");
  EXPECT_FALSE(Exists(dir.Utf8File("A.pwi")));
  EXPECT_TRUE(Exists(dir.Utf8File("B.pwi")));
  r = RunProject({"tree", p});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Names(r.out), (std::vector<std::string>{"P", "  B"}));
}

// The tree lines of the folders: "[NAME]\tfolder\tITEMS" with their indentation.
std::vector<std::string> FolderLines(const std::string& tree) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < tree.size()) {
    std::size_t end = tree.find('\n', start);
    std::string line = tree.substr(start, end - start);
    if (line.find("\tfolder\t") != std::string::npos) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

TEST(ProjectTreeCommand, FoldersLiveInTheProjectFileOnly) {
  ScratchDir dir;
  const std::string p = dir.Utf8File("Shop.pwp");
  ASSERT_EQ(RunProject({"new", p, "Stores", "Orders", "Clients"}).code, 0);
  const std::string stores = ReadFileBytes(dir.Utf8File("Stores.pwi"));
  const std::string orders = ReadFileBytes(dir.Utf8File("Orders.pwi"));
  const std::string clients = ReadFileBytes(dir.Utf8File("Clients.pwi"));

  for (const auto& args : std::vector<std::vector<std::string>>{{"folder", p, "add", "Sales"},
                                                                {"folder", p, "add", "Archive"},
                                                                {"folder", p, "add", "Old", "--in", "Archive"},
                                                                {"folder", p, "ref", "Sales", "Orders"},
                                                                {"folder", p, "ref", "Sales", "Clients"},
                                                                {"folder", p, "ref", "Archive/Old", "Stores"},
                                                                {"folder", p, "rename", "Archive", "Attic"},
                                                                {"folder", p, "move", "Attic/Old", "/"},
                                                                {"folder", p, "unref", "Sales", "Clients"}}) {
    auto r = RunProject(args);
    ASSERT_EQ(r.code, 0) << args[2] << " " << args[3] << ": " << r.err;
    EXPECT_EQ(r.out, "saved 0\n");
  }
  auto r = RunProject({"tree", p});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(FolderLines(r.out),
            (std::vector<std::string>{"  [Sales]\tfolder\tOrders", "  [Attic]\tfolder\t", "  [Old]\tfolder\tStores"}));
  // No folder command touched an item's file.
  EXPECT_EQ(ReadFileBytes(dir.Utf8File("Stores.pwi")), stores);
  EXPECT_EQ(ReadFileBytes(dir.Utf8File("Orders.pwi")), orders);
  EXPECT_EQ(ReadFileBytes(dir.Utf8File("Clients.pwi")), clients);

  // Refusals: the message, exit 1, the project file unchanged.
  const std::string before = ReadFileBytes(p);
  struct Refusal {
    std::vector<std::string> args;
    std::string message;
  } refusals[] = {
      {{"folder", p, "rename", "Sales", "Attic"}, "An element with the name 'Attic' already exists."},
      {{"folder", p, "rename", "Sales", "  "}, "A name cannot be an empty string."},
      {{"folder", p, "add", "Sales"}, "An element with the name 'Sales' already exists."},
      {{"folder", p, "move", "Old", "Nowhere"}, "The project has no folder \"Nowhere\"."},
      {{"folder", p, "ref", "Sales", "Orders"}, "The folder refers to the item already."},
      {{"folder", p, "ref", "Sales", "Nothing"}, "The project has no item \"Nothing\"."},
      {{"folder", p, "unref", "Sales", "Stores"}, "The folder does not refer to the item."},
      {{"folder", p, "remove", "Missing"}, "The project has no folder \"Missing\"."},
  };
  for (const auto& c : refusals) {
    r = RunProject(c.args);
    EXPECT_EQ(r.code, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(p), before) << c.message;
  }

  // Removing a folder takes its items out of the project; their files stay without
  // --delete-files and go with it.
  r = RunProject({"folder", p, "remove", "Old"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Exists(dir.Utf8File("Stores.pwi")));
  EXPECT_EQ(ReadFileBytes(dir.Utf8File("Stores.pwi")), stores);
  // A project that cannot be saved keeps naming the folder's items, so their files stay.
  {
    namespace fs = std::filesystem;
    const std::string unsaved = ReadFileBytes(p);
    const auto writable = fs::status(p).permissions();
    fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    r = RunProject({"folder", p, "remove", "Sales", "--delete-files"});
    fs::permissions(p, writable);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_EQ(ReadFileBytes(p), unsaved);
    ASSERT_TRUE(Exists(dir.Utf8File("Orders.pwi")));
    EXPECT_EQ(ReadFileBytes(dir.Utf8File("Orders.pwi")), orders);
  }
  r = RunProject({"folder", p, "remove", "Sales", "--delete-files"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(Exists(dir.Utf8File("Orders.pwi")));
  EXPECT_TRUE(Exists(dir.Utf8File("Clients.pwi")));
  r = RunProject({"tree", p});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Names(r.out), (std::vector<std::string>{"Shop", "  Clients", "  [Attic]"}));
}

// ---- Saves that fail, projects changed by others, commands that run at once

// The names of a project's items, from a fresh read ("unloadable" when it does not load).
std::vector<std::string> ItemsOf(const std::string& project) {
  auto r = RunProject({"tree", project});
  if (r.code != 0) return {"unloadable: " + r.err};
  auto names = Names(r.out);
  names.erase(names.begin());
  for (auto& n : names) n.erase(0, n.find_first_not_of(' '));
  std::sort(names.begin(), names.end());
  return names;
}

// A change whose project save fails at any step leaves a project that loads and names files that
// are there with their old bytes, and prints no "saved 0": before the save's rename the project
// file and every item file are exactly as they were (a renamed item's new file and a new item's
// file are gone again, a removed item's file stays); after it (only the folder's sync failed)
// the new project is in place with the files it names.
TEST(ProjectTreeCommand, AChangeWhoseSaveFailsAtAnyStepLosesNothing) {
  const TAtomicFileStep steps[] = {TAtomicFileStep::Create,    TAtomicFileStep::Write, TAtomicFileStep::Keep,
                                   TAtomicFileStep::SyncFile,  TAtomicFileStep::Close, TAtomicFileStep::Rename,
                                   TAtomicFileStep::SyncFolder};
  const struct {
    std::vector<std::string> args;   // after the project file
    std::vector<std::string> saved;  // the items of a project saved before the failure
  } changes[] = {
      {{"rename", "A", "Renamed"}, {"B", "Renamed"}},
      {{"add", "New"}, {"A", "B", "New"}},
      {{"remove", "A", "--delete-files"}, {"B"}},
  };
  for (const auto& change : changes) {
    for (const auto step : steps) {
      SCOPED_TRACE(change.args[0] + " " + std::to_string(static_cast<int>(step)));
      ScratchDir dir;
      const std::string p = dir.Utf8File("P.pwp");
      ASSERT_EQ(RunProject({"new", p, "A", "B"}).code, 0);
      const auto before = RegularFiles(dir);
      std::vector<std::string> args{change.args[0], p};
      args.insert(args.end(), change.args.begin() + 1, change.args.end());
      Result r;
      {
        TScopedAtomicFileFailure failure([&](TAtomicFileStep at, const std::string& target) {
          return at == step && target.ends_with(".pwp") ? EIO : 0;
        });
        r = RunProject(args);
      }
      EXPECT_EQ(r.code, 1) << r.out << r.err;
      EXPECT_EQ(r.out.find("saved 0"), std::string::npos) << r.out;
      if (step != TAtomicFileStep::SyncFolder) {
        EXPECT_EQ(RegularFiles(dir), before);
        EXPECT_EQ(ItemsOf(p), (std::vector<std::string>{"A", "B"}));
      } else {
        EXPECT_EQ(ItemsOf(p), change.saved);
      }
    }
  }
}

// The temporary files that killed saves left beside the project go with its next save.
TEST(ProjectTreeCommand, TheNextSaveRemovesTheTemporariesOfKilledSaves) {
  ScratchDir dir;
  const std::string p = dir.Utf8File("P.pwp");
  ASSERT_EQ(RunProject({"new", p, "A"}).code, 0);
  test::WriteFileBytes(dir.Utf8File(".P.pwp.0badf00d.tmp"), "what a killed save wrote");
  test::WriteFileBytes(dir.Utf8File(".P.pwp.12345678.tmp"), "what another killed save wrote");
  auto r = RunProject({"add", p, "B"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"A.pwi", "B.pwi", "P.pwp"}));
}

// A project file that another program changed between the command's read and its save is not
// overwritten: the change stays, and so does every item file.
TEST(ProjectTreeCommand, ASaveNeverOverwritesAProjectChangedOnDisk) {
  ScratchDir dir;
  const std::string p = dir.Utf8File("P.pwp");
  ASSERT_EQ(RunProject({"new", p, "A", "B"}).code, 0);
  const std::string itemA = ReadFileBytes(dir.Utf8File("A.pwi"));
  std::string changed;
  Result r;
  {
    // The other program writes while the item's new file is being made, after the read.
    TScopedAtomicFileFailure outside([&](TAtomicFileStep at, const std::string& target) {
      if (at == TAtomicFileStep::Create && target.ends_with("Renamed.pwi") && changed.empty()) {
        changed = ReadFileBytes(p) + "\n";
        test::WriteFileBytes(p, changed);
      }
      return 0;
    });
    r = RunProject({"rename", p, "A", "Renamed"});
  }
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("changed on disk since it was read"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileBytes(p), changed);
  EXPECT_EQ(ReadFileBytes(dir.Utf8File("A.pwi")), itemA);
  EXPECT_FALSE(Exists(dir.Utf8File("Renamed.pwi")));
  EXPECT_EQ(ItemsOf(p), (std::vector<std::string>{"A", "B"}));
}

// A command that finds the project busy waits for it, at most its bounded time, then refuses.
TEST(ProjectTreeCommand, ABusyProjectIsRefusedAfterABoundedWait) {
  ScratchDir dir;
  const std::string p = dir.Utf8File("P.pwp");
  ASSERT_EQ(RunProject({"new", p, "A"}).code, 0);
  const std::string before = ReadFileBytes(p);
  ManualClock clock;
  ScopedClock scoped(clock);
  TFileUpdateLock busy(p);
  ASSERT_TRUE(busy.Held());
  // Time moves on only while the command runs: it waits on the lock until its time runs out.
  const Result r = test::RunWhileTheClockMoves(clock, [&] { return RunProject({"add", p, "B"}); });
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("another command kept the project busy"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileBytes(p), before);
  EXPECT_FALSE(Exists(dir.Utf8File("B.pwi")));
}

// Runs the shell lines at once as separate pwhost processes; "" when each exited 0, else what
// they printed.
std::string RunAtOnce(const ScratchDir& dir, const std::vector<std::string>& commands) {
  std::string script;
  for (const auto& c : commands) script += "('" + test::HostDir() + "/pwhost' " + c + " >/dev/null || exit 1) & ";
  script += "fail=0; for j in $(jobs -p); do wait $j || fail=1; done; exit $fail";
  std::ofstream(dir.Utf8File("at_once.sh")) << script << "\n";
  int code = -1;
  const std::string output = test::RunCommand("bash '" + dir.Utf8File("at_once.sh") + "'", code);
  std::filesystem::remove(dir.Utf8File("at_once.sh"));
  return code == 0 ? std::string() : output + " (exit " + std::to_string(code) + ")";
}

TEST(ProjectTreeCommand, CommandsRunAtOnceOnOneProjectTakeTurnsAndLoseNothing) {
  constexpr int kCommands = 8;
  ScratchDir dir;
  const std::string p = dir.Utf8File("P.pwp");
  ASSERT_EQ(RunProject({"new", p}).code, 0);
  std::vector<std::string> adds, added;
  for (int i = 0; i < kCommands; ++i) {
    adds.push_back("project add '" + p + "' Item" + std::to_string(i));
    added.push_back("Item" + std::to_string(i));
  }
  EXPECT_EQ(RunAtOnce(dir, adds), "");
  EXPECT_EQ(ItemsOf(p), added);

  std::vector<std::string> renames, renamed;
  for (int i = 0; i < kCommands; ++i) {
    renames.push_back("project rename '" + p + "' Item" + std::to_string(i) + " Moved" + std::to_string(i));
    renamed.push_back("Moved" + std::to_string(i));
  }
  EXPECT_EQ(RunAtOnce(dir, renames), "");
  EXPECT_EQ(ItemsOf(p), renamed);
  // Every item file is named by the project, and nothing else is left beside it.
  std::vector<std::string> files{"P.pwp"};
  for (const auto& n : renamed) files.push_back(n + ".pwi");
  std::sort(files.begin(), files.end());
  EXPECT_EQ(dir.Entries(), files);
}

TEST(ProjectTreeCommand, Misuse) {
  EXPECT_EQ(RunProject({"tree"}).code, 2);
  EXPECT_EQ(RunProject({"new"}).code, 2);
  EXPECT_EQ(RunProject({"remove", "p.pwp", "A", "--keep"}).code, 2);
  EXPECT_EQ(RunProject({"rename", "p.pwp", "A"}).code, 2);
  EXPECT_EQ(RunProject({"folder", "p.pwp", "add"}).code, 2);
  EXPECT_EQ(RunProject({"folder", "p.pwp", "rename", "A"}).code, 2);
  EXPECT_EQ(RunProject({"folder", "p.pwp", "remove", "A", "--keep"}).code, 2);
  EXPECT_EQ(RunProject({"folder", "p.pwp", "copy", "A", "B"}).code, 2);
  ScratchDir dir;
  EXPECT_EQ(RunProject({"tree", dir.Utf8File("none.pwp")}).code, 1);
  EXPECT_EQ(RunProject({"new", dir.Utf8File("p.txt")}).code, 1);
}

// A name is one name: a file name, an item's name or a folder's name that the project's files
// could not hold as one entry (a line break: the project keeps its files' names one a line and
// trims each; a "/" in a folder's name, which joins a folder path's names) is refused with the
// reason, and nothing is written: before, "A.pwi\nB.pwi" added the two other files A.pwi and B.pwi.
TEST(ProjectTreeCommand, ANameIsOneName) {
  ScratchDir dir;
  const std::string p = dir.Utf8File("P.pwp"), q = dir.Utf8File("Q.pwp");
  ASSERT_EQ(RunProject({"new", q, "A", "B"}).code, 0);
  for (const char* name : {"A.pwi\nB.pwi", "A.pwi\r\nB.pwi", "A.pwi "})
    std::filesystem::copy_file(dir.Utf8File("A.pwi"), dir.Utf8File(name));
  ASSERT_EQ(RunProject({"new", p}).code, 0);
  ASSERT_EQ(RunProject({"folder", p, "add", "Kept"}).code, 0);
  const struct {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{"add-existing", p, dir.Utf8File("A.pwi\nB.pwi")},
       "The file name \"" + dir.Utf8File("A.pwi\\nB.pwi") + "\" holds a line break"},
      {{"add-existing", p, dir.Utf8File("A.pwi\r\nB.pwi")}, "\" holds a line break"},
      {{"add-existing", p, dir.Utf8File("A.pwi ")}, "ends with a blank, which the project's list of files drops"},
      {{"add", p, "X\nY"}, "The name \"X\\nY\" holds a line break: the project keeps names one a line"},
      {{"add", p, "X\rY"}, "The name \"X\\rY\" holds a line break"},
      {{"folder", p, "add", "F\nG"}, "The folder name \"F\\nG\" holds a line break"},
      {{"folder", p, "add", "a/b"}, "The folder name \"a/b\" holds \"/\""},
      {{"folder", p, "rename", "Kept", "K\nept"}, "The folder name \"K\\nept\" holds a line break"},
  };
  const std::string project = ReadFileBytes(p);
  const auto entries = dir.Entries();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const Result r = RunProject(c.args);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("saved"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFileBytes(p), project);
    EXPECT_EQ(dir.Entries(), entries);
  }
  const Result made = RunProject({"new", dir.Utf8File("N.pwp"), "Q\nR"});
  EXPECT_EQ(made.code, 1) << made.out;
  EXPECT_NE(made.err.find("The name \"Q\\nR\" holds a line break"), std::string::npos) << made.err;
  EXPECT_FALSE(Exists(dir.Utf8File("Q\nR.pwi")));
}

// A project file named so that the project could not open it again (an empty name, blanks, a
// name ending in a dot) is refused before anything is written; a good one in a new folder is made.
TEST(ProjectTreeCommand, AProjectNameThatCouldNotBeOpenedAgainIsRefused) {
  for (const char* name : {".pwp", "sub/.pwp", "sub/ .pwp", "sub/x..pwp"}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    const auto r = RunProject({"new", dir.Utf8File(name), "Stores"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(dir.Utf8File(name) + ": "), std::string::npos) << r.err;
    EXPECT_TRUE(dir.Entries().empty()) << dir.Entries().front();
  }
  // A good name in a folder that is not there yet: the folder is made, the lock beside the file
  // taken, the project written.
  ScratchDir dir;
  const auto r = RunProject({"new", dir.Utf8File("sub/new/Shop.pwp"), "Stores"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Exists(dir.Utf8File("sub/new/Shop.pwp")));
}

// ".." after a linked folder is resolved as the system does: with Y/s a link to X/sub,
// "Y/s/../Shop.pwp" is X's project for every command and its turn.
TEST(ProjectTreeCommand, DotDotAfterALinkedFolderIsTheProjectTheSystemNames) {
  ScratchDir dir;
  const std::string x = dir.Utf8File("X/Shop.pwp"), viaLink = dir.Utf8File("Y/s/../Shop.pwp");
  std::filesystem::create_directories(dir.Path() / "X" / "sub");
  std::filesystem::create_directories(dir.Path() / "Y");
  std::filesystem::create_directory_symlink("../X/sub", dir.Path() / "Y" / "s");
  ASSERT_EQ(RunProject({"new", x, "Stores"}).code, 0);
  auto r = RunProject({"tree", viaLink});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Names(r.out), (std::vector<std::string>{"Shop", "  Stores"}));
  r = RunProject({"add", viaLink, "Orders"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Names(RunProject({"tree", x}).out), (std::vector<std::string>{"Shop", "  Stores", "  Orders"}));
  EXPECT_TRUE(Exists(dir.Utf8File("X/Orders.pwi")));
  EXPECT_FALSE(Exists(dir.Utf8File("Y/Shop.pwp")));
  EXPECT_FALSE(Exists(dir.Utf8File("Y/Orders.pwi")));
  EXPECT_EQ(RunProject({"new", viaLink}).code, 1);  // X's project exists
}

// A project file reached through a link in another folder is the file the link leads to: with
// PL.pwp a link to real/P.pwp and a project Z beside the link, `add PL.pwp It` writes real/It.pwi
// and real/P.pwp names it (and opens again), Z and the link's folder get nothing, the link stays.
TEST(ProjectTreeCommand, ALinkedProjectFileIsTheFileItLeadsTo) {
  ScratchDir dir;
  const std::string real = dir.Utf8File("real/P.pwp"), z = dir.Utf8File("Z.pwp"), viaLink = dir.Utf8File("PL.pwp");
  ASSERT_EQ(RunProject({"new", real, "Mine"}).code, 0);
  ASSERT_EQ(RunProject({"new", z, "Zs"}).code, 0);
  std::filesystem::create_symlink("real/P.pwp", viaLink);
  const std::string zBefore = ReadFileBytes(z), zItem = ReadFileBytes(dir.Utf8File("Zs.pwi"));
  auto r = RunProject({"tree", viaLink});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Names(r.out), (std::vector<std::string>{"P", "  Mine"}));
  r = RunProject({"add", viaLink, "It"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Exists(dir.Utf8File("real/It.pwi")));
  EXPECT_FALSE(Exists(dir.Utf8File("It.pwi")));
  r = RunProject({"tree", real});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Names(r.out), (std::vector<std::string>{"P", "  Mine", "  It"}));
  EXPECT_EQ(ReadFileBytes(z), zBefore);
  EXPECT_EQ(ReadFileBytes(dir.Utf8File("Zs.pwi")), zItem);
  EXPECT_TRUE(std::filesystem::is_symlink(viaLink));
  EXPECT_FALSE(Exists(dir.Utf8File(".PL.pwp.lock")));
  // A new project through a dangling link is made where the link leads.
  std::filesystem::create_directories(dir.Path() / "other");
  std::filesystem::create_symlink("other/N.pwp", dir.Path() / "NL.pwp");
  r = RunProject({"new", dir.Utf8File("NL.pwp"), "First"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Exists(dir.Utf8File("other/First.pwi")));
  EXPECT_FALSE(Exists(dir.Utf8File("First.pwi")));
  EXPECT_EQ(Names(RunProject({"tree", dir.Utf8File("other/N.pwp")}).out), (std::vector<std::string>{"N", "  First"}));
}

// A project file name whose companions beside it (the temporary file of a save of its record of
// new item files is the longest: "..NAME.new.XXXXXXXX.tmp") would pass the 255 bytes a file name
// may have is refused at `new`, saying how long a name may be, and nothing is written; the
// longest name that fits is made and takes an item.
TEST(ProjectTreeCommand, AProjectNameWhoseCompanionsWouldNotFitIsRefused) {
  for (const std::size_t base :
       {std::size_t{233}, std::size_t{237}, std::size_t{239}, std::size_t{241}, std::size_t{243}, std::size_t{250}}) {
    SCOPED_TRACE(base);
    ScratchDir dir;
    const std::string p = dir.Utf8File(std::string(base, 'p') + ".pwp");
    const auto r = RunProject({"new", p, "Stores"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(p + ": The project file name is too long: it has " + std::to_string(base + 4) +
                         " bytes, and at most 236 can be used"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find(".tmp"), std::string::npos) << r.err;
    EXPECT_TRUE(dir.Entries().empty()) << dir.Entries().front();
  }
  ScratchDir dir;
  const std::string p = dir.Utf8File(std::string(232, 'p') + ".pwp");
  auto r = RunProject({"new", p, "Stores"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = RunProject({"add", p, "Orders"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = RunProject({"events", p, "Web Testing Events"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Names(RunProject({"tree", p}).out),
            (std::vector<std::string>{std::string(232, 'p'), "  Stores", "  Orders", "  Events", "    EventControl1"}));
}

// The Events item: made with its first event control on the first "events", the set added once
// and kept in the control's file in the order added; what the file holds reads back (a value that
// is no GUID skipped, a set named twice kept once).
TEST(ProjectTreeCommand, EventsMakesTheEventsItemAndItsControl) {
  ScratchDir dir;
  const std::string p = dir.Utf8File("Web.pwp"), control = dir.Utf8File("EventControl1.pwEvc");
  ASSERT_EQ(RunProject({"new", p}).code, 0);
  auto r = RunProject({"events", p, "Web Testing Events"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "handles Web Testing Events\nsaved 0\n");
  EXPECT_TRUE(Exists(dir.Utf8File("Events.pwEvents")));
  const char* const kWebSet = "{17CEDA71-1EFE-4CF0-8FE3-F2B949EC7028}";
  const char* const kOther = "{0F3E0C4C-8D0B-4E43-A4B1-6A0C5F1E2D11}";
  r = RunProject({"events", p, "web testing events"});  // the name ignoring case; nothing new
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "handles web testing events already\nsaved 0\n");
  r = RunProject({"events", p, kOther});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string text = test::ReadFileBytes(control);
  const auto first = text.find(std::string("value=\"") + kWebSet), second = text.find(std::string("value=\"") + kOther);
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second) << text;
  r = RunProject({"tree", p});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Names(r.out), (std::vector<std::string>{"Web", "  Events", "    EventControl1"})) << r.out;

  // The file read back: a value that is no GUID is skipped, a repeated set kept once.
  std::string edited = text;
  const std::string set2 = std::string("name=\"set2\" type=\"S\" value=\"") + kOther + "\"";
  ASSERT_NE(edited.find(set2), std::string::npos) << edited;
  edited.replace(edited.find(set2), set2.size(),
                 std::string("name=\"set2\" type=\"S\" value=\"no guid\"/>") +
                     "<Prp name=\"set3\" type=\"S\" value=\"" + kWebSet + "\"");
  WriteFileBytes(control, edited);
  r = RunProject({"events", p, kOther});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, std::string("handles ") + kOther + "\nsaved 0\n");
  const std::string rewritten = test::ReadFileBytes(control);
  EXPECT_EQ(rewritten.find("no guid"), std::string::npos) << rewritten;
  EXPECT_NE(rewritten.find(std::string("name=\"set2\" type=\"S\" value=\"") + kOther), std::string::npos) << rewritten;
  EXPECT_EQ(rewritten.find("set3"), std::string::npos) << rewritten;
}

// `events` of "Web Testing Events" on the project PW_KILLED_EVENTS_PROJECT, run by this program as a
// fresh process of its own (this test alone, with the environment set), dies (as by a kill: no
// clean-up) at the first step of the project file's save. Skipped in an ordinary run.
TEST(ProjectTreeCommand, KilledEventsProcess) {
  const char* project = std::getenv("PW_KILLED_EVENTS_PROJECT");
  if (!project) GTEST_SKIP() << "run by EventsKeepAFileInTheWay";
  TScopedAtomicFileFailure kill([&](TAtomicFileStep, const std::string& target) {
    if (std::filesystem::path(target).filename() == std::filesystem::path(project).filename()) ::_exit(77);
    return 0;
  });
  RunProject({"events", project, "Web Testing Events"});
  ::_exit(0);
}

// A file where the Events item's file goes that the project did not make (another project's, with
// a record of the project's new item files naming it as an older command wrote it) is refused with
// the reason and kept: no question a command cannot answer. An Events file that a killed `events`
// of the project itself left is replaced.
TEST(ProjectTreeCommand, EventsKeepAFileInTheWay) {
  ScratchDir dir;
  const std::string p = dir.Utf8File("Web.pwp"), other = dir.Utf8File("o/Other.pwp");
  ASSERT_EQ(RunProject({"new", p}).code, 0);
  ASSERT_EQ(RunProject({"new", other}).code, 0);
  ASSERT_EQ(RunProject({"events", other, "Web Testing Events"}).code, 0);
  std::filesystem::rename(dir.Utf8File("o/Events.pwEvents"), dir.Utf8File("Events.pwEvents"));
  WriteFileBytes(dir.Utf8File(".Web.pwp.new"), std::string("Events.pwEvents\0", 16));
  const std::string events = ReadFileBytes(dir.Utf8File("Events.pwEvents")), project = ReadFileBytes(p);
  auto r = RunProject({"events", p, "Web Testing Events"});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.err.find("The Events cannot be created, because the file '" + dir.Utf8File("Events.pwEvents") +
                       "' already exists. It is kept."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Do you want"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileBytes(dir.Utf8File("Events.pwEvents")), events);
  EXPECT_EQ(ReadFileBytes(p), project);

  // The project's own leftover: an Events file whose command was killed before the project's save
  // (the record names it with its identity).
  std::filesystem::remove(dir.Utf8File("Events.pwEvents"));
  int code = -1;
  const std::string killed = test::RunCommand(
      "PW_KILLED_EVENTS_PROJECT='" + p + "' " + test::SelfTestCommand("ProjectTreeCommand.KilledEventsProcess"), code);
  ASSERT_EQ(code, 77) << killed;
  ASSERT_TRUE(Exists(dir.Utf8File("Events.pwEvents")));
  r = RunProject({"events", p, "Web Testing Events"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "handles Web Testing Events\nsaved 0\n");
  // (The killed command's control file keeps its number from a new control, as every file in the
  // folder does.)
  const std::vector<std::string> tree = Names(RunProject({"tree", p}).out);
  ASSERT_EQ(tree.size(), 3u);
  EXPECT_EQ(tree[1], "  Events");
}

// A save of `events` that fails at any of its files (the control's, the Events item's, the
// project's) takes the files of the items it made away again: nothing names them, and the next
// `events` makes the same names.
TEST(ProjectTreeCommand, AFailedEventsSaveTakesItsNewFilesAway) {
  for (const char* failing : {"EventControl1.pwEvc", "Events.pwEvents", "Web.pwp"}) {
    SCOPED_TRACE(failing);
    ScratchDir dir;
    const std::string p = dir.Utf8File("Web.pwp");
    ASSERT_EQ(RunProject({"new", p}).code, 0);
    const std::string project = ReadFileBytes(p);
    {
      TScopedAtomicFileFailure fails(
          [&](TAtomicFileStep, const std::string& target) { return target.ends_with(failing) ? EIO : 0; });
      EXPECT_EQ(RunProject({"events", p, "Web Testing Events"}).code, 1);
    }
    EXPECT_FALSE(Exists(dir.Utf8File("Events.pwEvents")));
    EXPECT_FALSE(Exists(dir.Utf8File("EventControl1.pwEvc")));
    EXPECT_EQ(ReadFileBytes(p), project);
    const auto r = RunProject({"events", p, "Web Testing Events"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Names(RunProject({"tree", p}).out), (std::vector<std::string>{"Web", "  Events", "    EventControl1"}));
    EXPECT_FALSE(Exists(dir.Utf8File("EventControl2.pwEvc")));
  }
}

TEST(ProjectTreeCommand, EventsRefusals) {
  ScratchDir dir;
  const std::string p = dir.Utf8File("Web.pwp");
  EXPECT_EQ(RunProject({"events", p}).code, 2);
  EXPECT_EQ(RunProject({"events", p, "Other Events"}).code, 2);        // no set of that name
  EXPECT_EQ(RunProject({"events", p, "Web Testing Events"}).code, 1);  // no project
  EXPECT_FALSE(Exists(p));
}

}  // namespace
}  // namespace pw::host
