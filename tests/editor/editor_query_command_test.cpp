// pwhost editor query, run in-process: messages by name, the report of the view, bad input.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"
#include "tools/pwhost/command_line.h"
#include "tools/pwhost/editor_command.h"

namespace pw::host {
namespace {

// Runs the query subcommand inside the test process and compares its exit code, its output and its
// error text. A test writes a small text file into the scratch directory, passes the path and a
// list of message arguments to Run, then reads out and err, which each Run overwrites. The command
// prints one line per message in the order given and then the state of the view, so that report
// shows the effect of the whole list.
class EditorQueryCommandTest : public ::testing::Test {
 protected:
  std::string Write(const char* name, const std::string& bytes) {
    const std::string p = scratch.Utf8File(name);
    test::WriteFileBytes(p, bytes);
    return p;
  }
  int Run(const std::vector<std::string>& args) {
    const auto r = test::CaptureRun([&](std::FILE* o, std::FILE* e) { return RunPwhostCommand("editor", args, o, e); });
    out = r.out;
    err = r.err;
    return r.code;
  }
  test::ScratchDir scratch;
  std::string out, err;
};

TEST_F(EditorQueryCommandTest, MessagesAndTheView) {
  const auto file = Write("a.txt", "first line\r\nsecond\r\nthird");
  ASSERT_EQ(Run({"query", file, "EM_UNDO", "WM_GETTEXT:64", "EM_GETLINECOUNT", "EM_LINEINDEX:1", "EM_SETSEL:0:-1",
                 "EM_GETSEL", "EM_EXGETSEL", "WM_GETTEXT:4"}),
            0)
      << err;
  // EM_GETSEL packs the end into the high word: 25 * 65536 + 0 = 1638400. WM_GETTEXT:4 leaves room
  // for three characters and the terminator.
  EXPECT_EQ(out,
            "EM_UNDO\t0\n"
            "WM_GETTEXT\t9\t\"TcvEditor\"\n"
            "EM_GETLINECOUNT\t3\n"
            "EM_LINEINDEX\t12\n"
            "EM_SETSEL\t25\n"
            "EM_GETSEL\t1638400\n"
            "EM_EXGETSEL\t0\t0\t25\n"
            "WM_GETTEXT\t3\t\"Tcv\"\n"
            "client\t640\t480\n"
            "top\t0\n"
            "left\t0\n"
            "lines\t3\n"
            "display-rows\t3\n"
            "vscroll\t0\t2\t3\t0\n"
            "hscroll\t0\t512\t76\t1\n"
            "selection\t1\t0\t0\t5\t2\n");
}

TEST_F(EditorQueryCommandTest, ScrollWheelAndSize) {
  std::string text;
  // The text ends with a line break, so an empty last line follows the 200 written ones: 201
  // lines, the last with index 200.
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + "\r\n";
  const auto file = Write("b.txt", text);
  ASSERT_EQ(Run({"query", file, "--size", "400x300", "WM_VSCROLL:SB_PAGEDOWN", "WM_VSCROLL:SB_LINEUP",
                 "WM_MOUSEWHEEL:-120", "WM_VSCROLL:SB_BOTTOM", "WM_HSCROLL:SB_RIGHT", "WM_SIZE:300x200"}),
            0)
      << err;
  EXPECT_NE(out.find("WM_VSCROLL\t1\n"), std::string::npos);
  // SB_BOTTOM comes after the other vertical scrolls, so the final top does not depend on how far
  // the page, line and wheel steps went.
  EXPECT_NE(out.find("top\t200\n"), std::string::npos) << out;
  EXPECT_NE(out.find("lines\t201\n"), std::string::npos) << out;
  // The window shrank to 300 x 200 with its edge and both bars.
  EXPECT_NE(out.find("client\t" + std::to_string(300 - 4 - 17) + "\t" + std::to_string(200 - 4 - 17) + "\n"),
            std::string::npos)
      << out;
}

TEST_F(EditorQueryCommandTest, BadInputIsRefused) {
  const auto file = Write("a.txt", "abc");
  // Code 2 stands for arguments that cannot be understood; the readable file makes sure that the
  // argument after it is the cause.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"query", file, "EM_NOSUCH"},
           {"query", file, "WM_VSCROLL:SB_SIDEWAYS"},
           {"query", file, "EM_LINEINDEX"},
           {"query", file, "EM_LINEINDEX:x"},
           {"query", file, "WM_SIZE:0x10"},
           {"query", file, "--size", "1"},
           {"query"},
       })
    EXPECT_EQ(Run(args), 2) << args.back();
  // The arguments are well formed here and only the file is absent, which gives 1 instead of 2.
  EXPECT_EQ(Run({"query", scratch.Utf8File("missing.txt"), "EM_GETLINECOUNT"}), 1);
}

}  // namespace
}  // namespace pw::host
