// Two projects in one folder: adds to both run at once never take each other's files. Each trial
// forks two children that run an add (a checkpoint, a project item, the web events) on projects
// A and B of one folder, lined up by pipes at a save step the seed picks (every save of a command
// goes through the atomic writer, whose failure hook holds the child there until both are there or
// done). Every add that reports success keeps its element and its files byte for byte, no two
// successes share a file, and an add that loses is refused as the add after the other would be.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/kernel/atomic_file.h"
#include "tests/checkpoints/checkpoint_run.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"
#include "tools/pwhost/command_line.h"
#include "tools/pwhost/project_command.h"
#include "tests/support/build_paths.h"

namespace pw::checkpoints {
namespace {

std::string ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

CommandRun Project(const std::vector<std::string>& args) {
  const test::CapturedRun r = test::CaptureRun([&](std::FILE* out, std::FILE* err) {
    return host::RunPwhostCommand("project", args, out, err, test::HostDir() + "/pwOpenApps2.so");
  });
  return {r.code, r.out, r.err};
}

enum class Kind { Checkpoint, Item, Events };

// One add of a trial: its kind, the project's file name in the folder and the element's name.
struct Add {
  Kind kind;
  std::string project;  // "A.pwp" or "B.pwp"
  std::string name;
};

CommandRun RunAdd(const std::filesystem::path& folder, const Add& add) {
  const std::string p = (folder / add.project).string();
  switch (add.kind) {
    case Kind::Checkpoint: return Command({"add", p, "accessibility", add.name, "--page", "Sys.Page"});
    case Kind::Item: return Project({"add", p, add.name});
    case Kind::Events: return Project({"events", p, "Web Testing Events"});
  }
  return {};
}

// The files a successful add leaves for its project, from the folder.
std::vector<std::string> FilesOf(const Add& add) {
  switch (add.kind) {
    case Kind::Checkpoint:
      return {add.project, "Stores.pwStores", "WebTesting/WebTesting.pwWtc", "WebTesting/" + add.name + ".pwWat"};
    case Kind::Item: return {add.project, add.name + ".pwi"};
    case Kind::Events: return {add.project, "Events.pwEvents", "EventControl1.pwEvc"};
  }
  return {};
}

// The files' bytes, by name.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder,
                                            const std::vector<std::string>& files) {
  std::map<std::string, std::string> bytes;
  for (const auto& f : files) bytes[f] = ReadBytes(folder / f);
  return bytes;
}

// Whether the project holds the add's element after the trial.
bool Holds(const std::filesystem::path& folder, const Add& add) {
  const std::string p = (folder / add.project).string();
  if (add.kind == Kind::Checkpoint) {
    const CommandRun r = Command({"list", p});
    return r.code == 0 && r.out.find(add.name + "\tWebAccessibility\t") != std::string::npos;
  }
  const CommandRun r = Project({"tree", p});
  const std::string file = (folder / FilesOf(add)[1]).string();
  return r.code == 0 && r.out.find("\t" + file + "\t") != std::string::npos;
}

// Forks a child that runs the add, stopping at save step `pauseAt` of its command (-1: before the
// command) until `go` is closed; it writes a byte to `arrived` when it stops there. Its report goes
// to `reportFile`.
pid_t StartAdd(const std::filesystem::path& folder, const Add& add, int pauseAt, int arrived[2], int go[2],
               const std::filesystem::path& reportFile) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::close(arrived[0]);
  ::close(go[1]);
  const auto stop = [&] {
    char c = 1;
    if (::write(arrived[1], &c, 1) != 1) ::_exit(3);
    ::close(arrived[1]);
    while (::read(go[0], &c, 1) > 0) {
    }
  };
  int steps = 0;
  TScopedAtomicFileFailure pause([&](TAtomicFileStep, const std::string&) {
    if (steps++ == pauseAt) stop();
    return 0;
  });
  if (pauseAt < 0) stop();
  const CommandRun r = RunAdd(folder, add);
  const bool saved = r.code == 0 && r.out.find("saved 0") != std::string::npos;
  std::ofstream(reportFile, std::ios::binary) << test::ChildReportText(
      r.code, r.out + r.err, saved ? Snapshot(folder, FilesOf(add)) : decltype(Snapshot(folder, {})){});
  ::_exit(0);
}

// Runs the two adds at once, each stopping at its step until both stopped there or ended.
std::vector<test::ChildReport> RunAtOnce(const test::ScratchDir& dir, const std::filesystem::path& folder,
                                         const std::vector<Add>& adds, const std::vector<int>& pauses) {
  const auto report = [&](std::size_t i) { return dir.Path() / ("report" + std::to_string(i)); };
  const auto statuses = test::RunChildrenAtOnce(adds.size(), [&](std::size_t i, int arrived[2], int go[2]) {
    return StartAdd(folder, adds[i], pauses[i], arrived, go, report(i));
  });
  std::vector<test::ChildReport> reports;
  for (std::size_t i = 0; i < adds.size(); ++i) {
    EXPECT_TRUE(WIFEXITED(statuses[i]) && WEXITSTATUS(statuses[i]) == 0) << statuses[i];
    reports.push_back(test::ParseChildReport(ReadBytes(report(i))));
  }
  return reports;
}

// Seeded trials of two adds at once on A and B in one folder: both of a kind (the same item name
// or another), or of two kinds; each child stops at a save step from the seed.
TEST(SharedFolder, AddsAtOnceToTwoProjectsNeverTakeEachOthersFiles) {
  constexpr int kTrials = 24;
  std::mt19937 random(117);
  int lost = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    const Kind kinds[] = {Kind::Checkpoint, Kind::Item, Kind::Events};
    const Kind first = kinds[trial % 3];
    const Kind second = random() % 4 == 0 ? kinds[random() % 3] : first;
    const std::vector<Add> adds{{first, "A.pwp", first == Kind::Item ? "X" : "CA"},
                                {second, "B.pwp", second == Kind::Item ? (random() % 4 == 0 ? "Y" : "X") : "CB"}};
    const std::vector<int> pauses{static_cast<int>(random() % 14) - 1, static_cast<int>(random() % 14) - 1};
    SCOPED_TRACE("trial " + std::to_string(trial) + ": pauses " + std::to_string(pauses[0]) + ", " +
                 std::to_string(pauses[1]) + "; kinds " + std::to_string(int(first)) + ", " +
                 std::to_string(int(second)) + "; names " + adds[0].name + ", " + adds[1].name);
    test::ScratchDir dir;
    const std::filesystem::path folder = dir.Path() / "F";
    std::filesystem::create_directories(folder);
    for (const char* p : {"A.pwp", "B.pwp"}) ASSERT_EQ(Project({"new", (folder / p).string()}).code, 0);
    const std::map<std::string, std::string> projectsBefore = Snapshot(folder, {"A.pwp", "B.pwp"});

    const std::vector<test::ChildReport> reports = RunAtOnce(dir, folder, adds, pauses);
    std::vector<std::string> successFiles;
    for (std::size_t i = 0; i < adds.size(); ++i) {
      const test::ChildReport& r = reports[i];
      SCOPED_TRACE(adds[i].project + " printed: " + r.printed);
      if (r.code == 0) {
        EXPECT_FALSE(r.files.empty());
        EXPECT_TRUE(Holds(folder, adds[i]));
        EXPECT_EQ(Snapshot(folder, FilesOf(adds[i])), r.files);
        for (const auto& f : FilesOf(adds[i])) successFiles.push_back(f);
      } else {
        ++lost;
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.printed.find("cannot be created, because the file '" + folder.string() + "/"), std::string::npos);
        EXPECT_NE(r.printed.find("' already exists."), std::string::npos);
        EXPECT_EQ(ReadBytes(folder / adds[i].project), projectsBefore.at(adds[i].project));
      }
    }
    std::sort(successFiles.begin(), successFiles.end());
    const auto shared = std::adjacent_find(successFiles.begin(), successFiles.end());
    EXPECT_TRUE(shared == successFiles.end()) << "two adds that succeeded share " << *shared;
  }
  EXPECT_GT(lost, kTrials / 2) << "the trials raced too rarely";
}

}  // namespace
}  // namespace pw::checkpoints
