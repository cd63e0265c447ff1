// The files pwhost's commands are given or write, when they are no regular files: a page file
// that is a FIFO, a link to a device or a folder is refused at once (and one over the page cap
// before it is read), and a picture whose place holds a FIFO is refused by the atomic writer
// (which never opens its target) instead of waiting for a reader. Each command runs as a process
// of its own under a watch, so a command that waits on a FIFO is stopped, and fails the test, as
// soon as it is seen doing so (tests/support/watched_command.h), however slow the machine.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"
#include "tests/support/watched_command.h"

namespace pw::checkpoints {
namespace {

// The shell command run under the watch (`fifos`: the FIFOs it is given); its output, and its exit
// code (-1, and what the watch saw, when it waited or read without end).
std::string RunLimited(const std::string& command, int& code, const std::vector<std::string>& fifos = {}) {
  const test::WatchedRun run = test::RunWatchedCommand(command, fifos);
  code = run.code;
  return run.stuck.empty() ? run.printed : "stopped: " + run.stuck + "\n" + run.printed;
}

bool IsFifo(const std::filesystem::path& p) { return std::filesystem::is_fifo(std::filesystem::symlink_status(p)); }

std::string Pwhost() { return "'" + test::HostDir() + "/pwhost'"; }

TEST(CommandFiles, APageFileMustBeARegularFileWithinTheCap) {
  test::ScratchDir dir;
  const std::filesystem::path fifo = dir.Path() / "fifo.html", zero = dir.Path() / "zero.html",
                              folder = dir.Path() / "folder.html", large = dir.Path() / "large.html";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", zero);
  std::filesystem::create_directory(folder);
  {
    std::ofstream(large) << "x";
    std::filesystem::resize_file(large, (std::uintmax_t{256} << 20) + 1);  // sparse: no disk used
  }
  const struct {
    std::filesystem::path file;
    const char* reason;
  } cases[] = {{fifo, "it is not a regular file"},
               {zero, "it is not a regular file"},
               {folder, "it is not a regular file"},
               {large, "it is larger than 268435456 bytes"}};
  const std::string project = dir.Utf8File("p/P.pwp");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    int code = -1;
    const std::string out = RunLimited(Pwhost() + " checkpoint add '" + project + "' comparison Cmp --page Sys.Page" +
                                           " --html '" + c.file.string() + "'",
                                       code, {fifo.string()});
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find(c.file.string() + "\" cannot be read: " + c.reason), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(project));
  }
  EXPECT_TRUE(IsFifo(fifo));
}

// Pictures written where a FIFO is: the command says it could not write the file and ends, and
// the FIFO stays as it was.
TEST(CommandFiles, APictureIsNeverWrittenIntoAFifo) {
  test::ScratchDir dir;
  const std::filesystem::path pictures = dir.Path() / "w";
  std::filesystem::create_directories(pictures);
  const std::filesystem::path uiFifo = dir.Path() / "ui.png", wizardFifo = pictures / "1-Sample-who.png",
                              ideFifo = dir.Path() / "ide.png";
  for (const auto& f : {uiFifo, wizardFifo, ideFifo}) ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
  // The IDE's form saves its picture from a script of a run over a project with an element.
  const std::string project = dir.Utf8File("P.pwp"), script = dir.Utf8File("s.js");
  int code = -1;
  std::string out = RunLimited(Pwhost() + " checkpoint add '" + project + "' accessibility A --page Sys.Page", code);
  ASSERT_EQ(code, 0) << out;
  std::ofstream(script) << "var f = IDE.OpenEditor('A');\n"
                           "try { f.SavePicture('" +
                               ideFifo.string() + "'); } catch (e) { Log.Message(e.message); }\n";
  const struct {
    std::string command;
    std::filesystem::path fifo;
    int code;
    std::string said;
  } cases[] = {
      {Pwhost() + " ui sample --png '" + uiFifo.string() + "'", uiFifo, 1, "cannot write " + uiFifo.string()},
      {Pwhost() + " wizard sample --do 'click Cancel' --png-dir '" + pictures.string() + "'", wizardFifo, 1,
       "cannot write " + wizardFifo.string()},
      {Pwhost() + " run '" + script + "' --project '" + project + "' --ide", ideFifo, 0,
       "The picture cannot be written to " + ideFifo.string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    out = RunLimited(c.command, code, {c.fifo.string()});
    EXPECT_EQ(code, c.code) << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    EXPECT_NE(out.find("not a regular file"), std::string::npos) << out;
    EXPECT_TRUE(IsFifo(c.fifo));
  }
}

}  // namespace
}  // namespace pw::checkpoints
