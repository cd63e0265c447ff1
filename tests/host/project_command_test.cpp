// pwhost project item and watch, run in this process.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/rtl/strings.h"
#include "tests/support/read_only_folder.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"
#include "tools/pwhost/command_line.h"
#include "tools/pwhost/project_command.h"

namespace pw::host {
namespace {

using Result = test::CapturedRun;

Result RunProject(std::vector<std::string> args) {
  return test::CaptureRun([&](std::FILE* out, std::FILE* err) { return RunPwhostCommand("project", args, out, err); });
}

using test::ReadFileBytes;
using test::ScratchDir;
using test::WriteFileBytes;

TEST(ProjectCommand, ItemIsCreatedOpenedAndRenamed) {
  ScratchDir dir;
  const std::string a = dir.Utf8File("A.pwi");
  auto r = RunProject({"item", a});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("name\tA\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("type\t{E96AEE9E-8FE9-4ADA-BDAB-53AEE029022E}\n"), std::string::npos);
  EXPECT_NE(r.out.find("version\t9.0\n"), std::string::npos);
  EXPECT_NE(r.out.find("read-only\t0\n"), std::string::npos);
  EXPECT_NE(r.out.find("error\t0\t\n"), std::string::npos);
  const std::string bytes = ReadFileBytes(a);
  ASSERT_FALSE(bytes.empty());
  // Opened again: nothing written.
  r = RunProject({"item", a});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(ReadFileBytes(a), bytes);
  // Renamed: the file moves.
  r = RunProject({"item", a, "--rename", "B"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("name\tB\n"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir.Utf8File("B.pwi")), bytes);
  EXPECT_TRUE(ReadFileBytes(a).empty());
}

TEST(ProjectCommand, RefusedOpenLeavesTheFile) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::string content;
    const char* error;
  } cases[] = {
      {"Junk.pwi", "<x/>", "error\t103\t"},
      {"Newer.pwi",
       "<?xml version=\"1.0\"?><Nodes version=\"1\"><Node name=\"root\"><Prp name=\"signature\" type=\"S\" "
       "value=\"{E96AEE9E-8FE9-4ADA-BDAB-53AEE029022E}\"/><Prp name=\"version\" type=\"S\" value=\"10.0\"/></Node>"
       "</Nodes>",
       "error\t106\t"},
  };
  for (const auto& c : cases) {
    WriteFileBytes(dir.Utf8File(c.name), c.content);
    auto r = RunProject({"item", dir.Utf8File(c.name)});
    EXPECT_EQ(r.code, 1) << c.name;
    EXPECT_NE(r.out.find(c.error), std::string::npos) << r.out;
    EXPECT_EQ(ReadFileBytes(dir.Utf8File(c.name)), c.content) << c.name;
    // A rename of a file that does not open touches nothing.
    r = RunProject({"item", dir.Utf8File(c.name), "--rename", "Other"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(ReadFileBytes(dir.Utf8File("Other.pwi")).empty());
  }
}

TEST(ProjectCommand, RefusalsSayWhyAndCreateNothing) {
  ScratchDir dir;
  const std::string a = dir.Utf8File("A.pwi");
  ASSERT_EQ(RunProject({"item", a}).code, 0);
  ASSERT_EQ(RunProject({"item", dir.Utf8File("B.pwi")}).code, 0);
  const std::string bytes = ReadFileBytes(a);
  WriteFileBytes(dir.Utf8File("Junk.pwi"), "<x/>");
  std::filesystem::create_directory(dir.Utf8File("Folder.pwi"));
  struct Case {
    std::vector<std::string> args;
    const char* reason;
    int code = 1;
  } cases[] = {
      // A missing file whose base name no item may have: the file-name check refuses it first.
      {{"item", dir.Utf8File("bad name?.pwi")}, "The 'bad name?' name is not valid for"},
      {{"item", dir.Utf8File("con.pwi")}, "reserved by the operating system"},
      // A file that does not open: the node's error.
      {{"item", dir.Utf8File("Junk.pwi")}, "Invalid format of Item data."},
      // A folder in an item file's place: said what it is (a wrong argument), neither read as
      // empty nor made.
      {{"item", dir.Utf8File("Folder.pwi")}, "Folder.pwi is a folder, not an item file", 2},
      {{"item", dir.Utf8File("Folder.pwi"), "--rename", "Moved"}, "Folder.pwi is a folder, not an item file", 2},
      // Renames: the name check, another item's file.
      {{"item", a, "--rename", "x:y"}, "The 'x:y' name is not valid for"},
      {{"item", a, "--rename", "B"}, "already exists on disk at this location"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " " + c.args[3] : std::string()));
    auto r = RunProject(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Utf8File("bad name?.pwi")));
  EXPECT_FALSE(std::filesystem::exists(dir.Utf8File("con.pwi")));
  EXPECT_FALSE(std::filesystem::exists(dir.Utf8File("x:y.pwi")));
  EXPECT_FALSE(std::filesystem::exists(dir.Utf8File("Moved.pwi")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.Utf8File("Folder.pwi")));
  EXPECT_EQ(ReadFileBytes(a), bytes);
  EXPECT_EQ(ReadFileBytes(dir.Utf8File("Junk.pwi")), "<x/>");
}

// In a folder the user may not write, a new item file that cannot be made fails the command with
// the system's reason (exit 1, nothing on standard output), and a rename, which makes the new
// name's file, fails the same way: the folder and the item file stay as they were.
TEST(ProjectCommand, AFolderThatCannotBeWrittenFailsNamingWhy) {
  ScratchDir dir;
  const std::string a = dir.Utf8File("A.pwi");
  ASSERT_EQ(RunProject({"item", a}).code, 0);
  const std::string bytes = ReadFileBytes(a);
  test::ReadOnlyFolder readOnly(dir.Path().string());
  if (!readOnly.Made()) GTEST_SKIP() << "the folder cannot be made read-only for this process";
  struct Case {
    std::vector<std::string> args;
    std::string says, out;
  } cases[] = {
      {{"item", dir.Utf8File("I.pwi")},
       "Cannot open the " + dir.Utf8File("I.pwi") + " file. Reason: " + readOnly.Refusal() +
           "\nThe item file was not created.\n",
       ""},
      {{"item", a, "--rename", "B"},
       "Cannot open the " + dir.Utf8File("B.pwi") + " file. Reason: " + readOnly.Refusal() +
           "\nThe item was not renamed.\n",
       "file\t" + a + "\nname\tA\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " " + c.args[3] : std::string()));
    const auto r = RunProject(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, c.says);
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"A.pwi"});
    EXPECT_EQ(ReadFileBytes(a), bytes);
  }
}

TEST(ProjectCommand, WatchOpensTheFiles) {
  ScratchDir dir;
  for (const char* name : {"A.pwi", "B.pwi"}) ASSERT_EQ(RunProject({"item", dir.Utf8File(name)}).code, 0);
  auto r = RunProject({"watch", dir.Utf8File("A.pwi"), dir.Utf8File("B.pwi"), "--reload", "no", "--seconds", "0"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "watching " + dir.Utf8File("A.pwi") + "\nwatching " + dir.Utf8File("B.pwi") + "\n");
  EXPECT_EQ(RunProject({"watch"}).code, 2);
  EXPECT_EQ(RunProject({"watch", "x", "--reload", "maybe"}).code, 2);
  EXPECT_EQ(RunProject({"item"}).code, 2);
}

// Watching opens what is there: a missing item file (a misspelt name) or project file is refused,
// "FILE: the ... file does not exist", exit 1, and nothing is made; the files that are there are
// still watched.
TEST(ProjectCommand, WatchRefusesAMissingFileAndMakesNothing) {
  ScratchDir dir;
  const std::string item = dir.Utf8File("Item1.pwi");
  ASSERT_EQ(RunProject({"item", item}).code, 0);
  const std::string typo = dir.Utf8File("Itme1.pwi"), project = dir.Utf8File("missing.pwp");
  const struct {
    std::vector<std::string> files;
    std::string out, err;
  } cases[] = {
      {{typo}, "", typo + ": the item file does not exist\n"},
      {{project}, "", project + ": the project file does not exist\n"},
      {{typo, item}, "watching " + item + "\n", typo + ": the item file does not exist\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    std::vector<std::string> args{"watch"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    args.insert(args.end(), {"--seconds", "0"});
    const Result r = RunProject(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"Item1.pwi"});
  }
}

// Wrong arguments say what is wrong (the missing words, the word too many, the value out of its
// range, the unknown subcommand with the valid ones) and then the form that would be right; exit
// 2, nothing made.
TEST(ProjectCommand, WrongArgumentsSayWhatIsWrongAndTheForm) {
  ScratchDir dir;
  const std::string f = dir.Utf8File("A.pwi"), p = dir.Utf8File("P.pwp");
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      // The subcommands there are, in lines within 100 columns.
      {{},
       "pwhost project: missing the subcommand: types, validate, item, watch, new, tree, add, add-existing,\n"
       "  remove, rename, events or folder\nusage: pwhost project types\n"},
      {{"frob"}, "pwhost project: unknown subcommand \"frob\": types, validate, item, watch, new, tree, "},
      {{"types", "x"}, "pwhost project types: unexpected argument \"x\"\nusage: pwhost project types\n"},
      {{"tyeps"}, "pwhost project: unknown subcommand \"tyeps\"; did you mean \"types\"?\n"},
      {{"tree"}, "pwhost project tree: missing P.pwp\nusage: pwhost project tree P.pwp\n"},
      {{"tree", p, "x"}, "pwhost project tree: unexpected argument \"x\"\nusage: pwhost project tree P.pwp\n"},
      {{"new"}, "pwhost project new: missing P.pwp\nusage: pwhost project new P.pwp [NAME]...\n"},
      {{"rename", p, "A"}, "pwhost project rename: missing NEW\nusage: pwhost project rename P.pwp OLD NEW\n"},
      {{"remove", p, "A", "--keep"},
       "pwhost project remove: unknown option \"--keep\"\nusage: pwhost project remove P.pwp NAME [--delete-files]\n"},
      {{"folder", p, "add"},
       "pwhost project folder add: missing NAME\nusage: pwhost project folder P.pwp add NAME [--in FOLDER]\n"},
      {{"folder", p, "ref", "Sales"},
       "pwhost project folder ref: missing ITEM\nusage: pwhost project folder P.pwp ref FOLDER ITEM\n"},
      {{"folder", p}, "pwhost project folder: missing the subcommand: add, rename, move, ref, unref or remove\n"},
      {{"validate", "Item"}, "pwhost project validate: missing NAME\nusage: pwhost project validate TYPE NAME "},
      {{"item", f, "--name", "B"}, "pwhost project item: unknown option \"--name\"; did you mean \"--rename\"?\n"},
      {{"watch", f, "--seconds", "-1"},
       "pwhost project watch: --seconds takes a whole number from 0 to 1000000000, not \"-1\"\nusage: "
       "pwhost project watch FILE...|P.pwp [--reload yes|no] [--seconds N]\n"},
      {{"watch", f, "--seconds", "soon"}, "--seconds takes a whole number from 0 to 1000000000, not \"soon\""},
      {{"watch", f, "--seconds", "99999999999999999999"}, "not \"99999999999999999999\""},
      {{"watch", f, "--seconds"}, "pwhost project watch: --seconds needs its value N\n"},
      {{"watch", f, "--reload", "maybe"}, "pwhost project watch: --reload takes yes|no, not \"maybe\"\n"},
      {{"watch", f, "--follow"}, "pwhost project watch: unknown option \"--follow\"\n"},
      {{"watch"}, "pwhost project watch: missing FILE...|P.pwp\n"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const auto r = RunProject(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
  EXPECT_TRUE(dir.Entries().empty());
  // A folder is no item file: a wrong argument (not a file of another format, error 103).
  std::filesystem::create_directory(dir.Path() / "F.pwi");
  for (const std::string& folder : {dir.Utf8File("F.pwi"), dir.Path().string()}) {
    const auto r = RunProject({"item", folder});
    EXPECT_EQ(r.code, 2) << folder;
    EXPECT_EQ(r.out, "") << folder;
    EXPECT_EQ(r.err, "pwhost project item: " + folder +
                         " is a folder, not an item file\nusage: pwhost project item FILE.pwi [--rename NAME]\n");
  }
}

}  // namespace
}  // namespace pw::host
