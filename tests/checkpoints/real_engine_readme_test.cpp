// The README's checkpoint walk-through run as written, against the engine: every `$ build/bin/pwhost
// ...` command (and the shell commands between them) of the "Web checkpoints" section and of the
// `checkpoint create` examples, in their order, and what each prints checked against the lines the
// README shows. So an example can no longer drift from what the commands do.
//
// The commands run in a scratch folder that links the source tree's `examples/`; "build/bin/" (also
// as "$PWD/build/bin/") is the built programs' folder, "/tmp/pw" a folder of the scratch folder,
// and "/home/me/pwOpenApps2" (the clone's top, where the README's user runs the commands) is the
// scratch folder itself. Each command runs in a shell of its own, after the shell variables the
// commands before set (a command that begins with NAME=, such as the update link's, taken from the
// report the run before wrote). In the lines shown, "..." stands for any text (a line "..." for
// any lines). (The CTest test readme_examples runs every example of the READMEs in one session.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/engine_tests.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"

namespace pw::checkpoints {
namespace {

struct Step {
  std::string command;               // as written, continuation lines joined
  std::vector<std::string> printed;  // the lines shown after it
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The commands of the README's code blocks that belong to the walk-through: those of the "Web
// checkpoints" section and the blocks elsewhere that run `pwhost checkpoint create`.
std::vector<Step> WalkThrough(const std::string& readme) {
  std::vector<Step> steps;
  bool inSection = false, inBlock = false;
  std::vector<std::string> block;
  for (const std::string& line : Lines(readme)) {
    if (!inBlock && line.starts_with("## ")) inSection = line == "## Web checkpoints";
    if (line.starts_with("```")) {
      if (inBlock) {
        bool wanted = inSection;
        for (const auto& l : block) wanted = wanted || l.find("pwhost checkpoint create") != std::string::npos;
        for (std::size_t i = 0; wanted && i < block.size(); ++i) {
          if (!block[i].starts_with("$ ")) {
            if (!steps.empty()) steps.back().printed.push_back(block[i]);
            continue;
          }
          Step step{block[i].substr(2), {}};
          while (step.command.ends_with("\\") && i + 1 < block.size()) {
            step.command.pop_back();
            const std::string& next = block[++i];
            step.command += next.substr(next.find_first_not_of(' '));
          }
          steps.push_back(std::move(step));
        }
        block.clear();
      }
      inBlock = !inBlock;
      continue;
    }
    if (inBlock) block.push_back(line);
  }
  return steps;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// Whether the printed text holds the lines shown, in their order and one after the other, where
// "..." (a line of its own, or within a line) stands for any text, line ends included. The
// printed text's CR LF line ends (the log's entries hold them) count as LF.
bool Shows(std::string printed, const std::vector<std::string>& shown) {
  printed = Replaced(printed, "\r", "");
  std::string pattern;
  for (const auto& line : shown) pattern += (line == "..." ? "..." : line + "\n");
  pattern = Replaced(pattern, "\n...", "...");
  std::size_t at = 0;
  for (std::size_t start = 0; start <= pattern.size();) {
    const std::size_t stop = std::min(pattern.find("...", start), pattern.size());
    const std::string piece = pattern.substr(start, stop - start);
    if (!piece.empty()) {
      const std::size_t found = printed.find(piece, at);
      if (found == std::string::npos) return false;
      at = found + piece.size();
    }
    start = stop + 3;
  }
  return true;
}

TEST(RealEngineReadme, TheCheckpointWalkThroughRunsAsWritten) {
  if (!test::EngineTestsWanted()) GTEST_SKIP() << "the engine tests run in the test checkpoints_engine";
  test::ScratchDir dir;
  const std::string home = dir.Path().string();
  std::filesystem::create_directory_symlink(std::filesystem::path(test::SourceDir()) / "examples",
                                            dir.Path() / "examples");
  std::filesystem::create_directory(dir.Path() / "pw");
  const std::vector<Step> steps = WalkThrough(test::ReadFileBytes(test::SourceDir() + "/README.md"));
  ASSERT_GE(steps.size(), 20u);
  const auto local = [&](std::string text) {
    text = Replaced(text, "$PWD/build/bin/", "build/bin/");
    text = Replaced(text, "build/bin/", test::HostDir() + "/");
    // /tmp/pw first: the scratch folder's own name begins with it.
    text = Replaced(text, "/tmp/pw", home + "/pw");
    text = Replaced(text, "/home/me/pwOpenApps2", home);
    return text;
  };
  int creates = 0;
  std::string variables;  // the commands that set shell variables, run again before each command
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    const std::string command = local(step.command);
    if (command.find("checkpoint create") != std::string::npos) ++creates;
    int status = -1;
    // The command line as a script, whose two streams are read together; its standard output is
    // line-buffered as on the README's terminal, so what it prints comes in the order shown.
    std::ofstream(home + "/step.sh") << variables << command << "\n";
    const std::string out = test::RunCommand("cd '" + home + "' && stdbuf -oL bash step.sh", status);
    if (std::regex_search(step.command, std::regex("^[A-Za-z_]+="))) variables += "{ " + command + "; } >/dev/null; ";
    EXPECT_EQ(status, 0) << out;
    std::vector<std::string> shown;
    for (const auto& line : step.printed) shown.push_back(local(line));
    if (!shown.empty()) {
      EXPECT_TRUE(Shows(out, shown)) << out;
    }
  }
  EXPECT_EQ(creates, 3);
}

}  // namespace
}  // namespace pw::checkpoints
