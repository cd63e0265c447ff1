// pwhost editor load and save, run in-process.
#include "tools/pwhost/command_line.h"
#include "tools/pwhost/editor_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace pw::host {
namespace {

// A test writes its inputs into dir, calls Run and then checks the exit code, out and err. Run
// overwrites both strings, so they have to be checked before the next call.
class EditorCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time, or in separate
    // processes, out of each other's files.
    dir = std::filesystem::temp_directory_path() / ("pw_editor_cmd_" + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Write(const char* name, const std::string& bytes) {
    auto p = dir / name;
    // The unnamed stream is closed at the end of this statement, so the bytes are on disk before
    // the path is handed to a command. Binary mode keeps "\r\n" and zero bytes as given.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  static std::string Read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  int Run(std::vector<std::string> args) {
    std::FILE* o = std::tmpfile();
    std::FILE* e = std::tmpfile();
    // Temporary files stand in for stdout and stderr, so the command can run inside the test
    // process. Slurp reads and closes each one, so neither may be used afterwards.
    const int rc = RunPwhostCommand("editor", args, o, e);
    out = Slurp(o);
    err = Slurp(e);
    return rc;
  }
  static std::string Slurp(std::FILE* f) {
    // The command leaves the position at the end of what it wrote; without the rewind nothing
    // would be read.
    std::rewind(f);
    std::string s;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
  }
  std::filesystem::path dir;
  std::string out, err;
};

TEST_F(EditorCommandTest, LoadReportsEncodingLinesAndExpandedText) {
  // The a is written as \x61 because a plain a after \xBF would be read as another hex digit of
  // that escape.
  const auto f = Write("a.txt", "\xEF\xBB\xBF\x61\tb\r\nc\xC3\xA9");
  for (const char* mode : {"--print", "--list"}) {
    std::vector<std::string> args{"load", f, "--print", "--tabs", "3"};
    // The second round has both --print and --list and expects the same output. With stops every 3
    // columns the tab after "a" runs from column 1 to 3, so it becomes two blanks.
    if (std::string(mode) == "--list") args.push_back("--list");
    ASSERT_EQ(Run(args), 0) << err;
    EXPECT_EQ(out, "encoding\tutf-8\nlines\t2\na  b\nc\xC3\xA9\n");
  }
  // Without a byte order mark the plain text is reported as ansi, and without --print the output
  // ends after the two header lines.
  ASSERT_EQ(Run({"load", Write("b.txt", "x")}), 0);
  EXPECT_EQ(out, "encoding\tansi\nlines\t1\n");
}

TEST_F(EditorCommandTest, SaveConvertsAndKeeps) {
  const auto in = Write("in.txt", "h\xE9");
  const auto outFile = (dir / "out.txt").string();
  ASSERT_EQ(Run({"save", in, outFile, "--encoding", "utf16"}), 0) << err;
  // The length of 6 is needed because the UTF-16 text holds zero bytes, at which a plain literal
  // would end: FF FE, then 68 00 and E9 00.
  EXPECT_EQ(Read(outFile), std::string("\xFF\xFEh\0\xE9\0", 6));
  // Input and output are the same file here, so it must be read completely before it is
  // overwritten.
  ASSERT_EQ(Run({"save", outFile, outFile, "--encoding", "keep", "--list"}), 0) << err;
  EXPECT_EQ(Read(outFile), std::string("\xFF\xFEh\0\xE9\0", 6));
  ASSERT_EQ(Run({"save", in, outFile, "--encoding", "utf8"}), 0);
  EXPECT_EQ(Read(outFile), "\xEF\xBB\xBFh\xC3\xA9");
}

TEST_F(EditorCommandTest, BadInputAndArguments) {
  // The explicit length keeps the zero byte, which makes both load and save refuse the file as
  // text.
  const auto bin = Write("bin.dat", std::string("ab\0cd", 5));
  const auto outFile = (dir / "out.txt").string();
  EXPECT_EQ(Run({"save", bin, outFile, "--encoding", "ansi"}), 1);
  EXPECT_NE(err.find(bin), std::string::npos);
  // A refused input must not leave an output file behind.
  EXPECT_FALSE(std::filesystem::exists(outFile));
  EXPECT_EQ(Run({"load", bin, "--list"}), 1);
  EXPECT_EQ(Run({"load", (dir / "missing").string()}), 1);
  // Tab stops the editor refuses are refused before the file is read, naming --tabs and the value.
  EXPECT_EQ(Run({"load", bin, "--tabs", "8 4"}), 2);
  // rfind from position 0 returns 0 only when err starts with this text, so the rest of the usage
  // line may change freely.
  EXPECT_EQ(err.rfind("pwhost editor load: --tabs takes tab stops: whole numbers from 1 to 255 in ascending order, "
                      "separated by blanks (\"4\", \"4 8 16\"), not \"8 4\"\nusage: pwhost editor load ",
                      0),
            0u)
      << err;
  // The same input gave 1 with a valid encoding; 2 here shows that a bad argument wins over a bad
  // file.
  EXPECT_EQ(Run({"save", bin, outFile, "--encoding", "latin1"}), 2);
  EXPECT_EQ(Run({"frobnicate"}), 2);
  EXPECT_EQ(Run({}), 2);
}

}  // namespace
}  // namespace pw::host

namespace pw::host {
namespace {

TEST_F(EditorCommandTest, HighlightPrintsRunsAndRejectsUnknownSchemes) {
  const auto f = Write("a.pas", "begin x\r\n{ c\r\n}");
  ASSERT_EQ(Run({"highlight", "--scheme", "pascal", f}), 0) << err;
  EXPECT_EQ(out, "1\t1\t5\tKeyword\n1\t6\t1\tSpace\n1\t7\t1\tIdentifier\n2\t1\t3\tComment\n3\t1\t1\tComment\n");
  EXPECT_EQ(Run({"highlight", "--scheme", "cobolx", f}), 2);
  EXPECT_EQ(Run({"highlight", "--scheme", "cpp", Write("b.bin", std::string("ab\0", 3))}), 1);
}

TEST_F(EditorCommandTest, ToRtfWritesAParagraphPerLineInTheSchemesStyles) {
  const auto f = Write("a.cpp", "int x;\r\n\t{}");
  ASSERT_EQ(Run({"to-rtf", f, "--scheme", "cpp"}), 0) << err;
  // Each role in its colour: the keyword navy (and bold, as the scheme has it), symbols maroon.
  EXPECT_EQ(out,
            "{\\rtf1\\ansi {\\fonttbl\r\n{\\f0\\fnil\\fcharset0 Courier New;}}{\\colortbl\r\n\\red0\\green0\\blue0;"
            "\\red0\\green0\\blue128;\\red128\\green0\\blue0;}\\cf1\\f0\\fs20\\b\\nosupersub int\\cf0\\b0  x\\cf2 ;\r\n"
            "\\par\\cf0 \\tab \\cf2 \\{\\}}");
  const auto g = Write("b.cpp", "x = \"s\" + 1; // c\r\n#if");
  ASSERT_EQ(Run({"to-rtf", g, "--scheme", "cpp"}), 0) << err;
  for (const char* colour : {"\\red0\\green0\\blue255;", "\\red0\\green128\\blue128;", "\\red0\\green128\\blue0;",
                             "\\red128\\green128\\blue0;"})
    EXPECT_NE(out.find(colour), std::string::npos) << colour;  // string, number, comment, preprocessor
  // Without a scheme the colour table has just the black entry, and the numbers are written as
  // ordinary text before each line.
  ASSERT_EQ(Run({"to-rtf", f, "--line-numbers"}), 0) << err;
  EXPECT_EQ(out,
            "{\\rtf1\\ansi {\\fonttbl\r\n{\\f0\\fnil\\fcharset0 Courier New;}}{\\colortbl\r\n\\red0\\green0\\blue0;}"
            "\\cf0\\f0\\fs20\\nosupersub  1    int x;\r\n\\par  2    \\tab \\{\\}}");
  EXPECT_EQ(Run({"to-rtf", f, "--scheme", "lisp"}), 2);
  EXPECT_EQ(Run({"to-rtf"}), 2);
}

TEST_F(EditorCommandTest, FromRtfPrintsTextOrEvents) {
  const auto f = Write("a.rtf", "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255;}\\f0\\fs20 Hi \\cf1\\b there\\par "
                                "\\u8364?{\\pict\\emfblip 00}}");
  ASSERT_EQ(Run({"from-rtf", f}), 0) << err;
  EXPECT_EQ(out, "Hi there\r\n\xE2\x82\xAC");
  ASSERT_EQ(Run({"from-rtf", f, "--runs"}), 0) << err;
  // Colour and bold are not reset by \par, so the euro sign in the second paragraph still carries
  // both.
  EXPECT_EQ(out,
            "run\t\"Hi \"\tArial\t10\tnone\tnone\t-\n"
            "run\t\"there\"\tArial\t10\tFF0000\tnone\tb\n"
            "paragraph\tbreak\t0\t0\t0\t0\t0\n"
            "run\t\"\xE2\x82\xAC\"\tArial\t10\tFF0000\tnone\tb\n");
  EXPECT_EQ(Run({"from-rtf", Write("b.rtf", "plain text")}), 1);
  EXPECT_NE(err.find("not an RTF document"), std::string::npos) << err;
  EXPECT_EQ(Run({"from-rtf", (dir / "missing.rtf").string()}), 1);
  EXPECT_NE(err.find("missing.rtf"), std::string::npos) << err;
}

}  // namespace
}  // namespace pw::host
