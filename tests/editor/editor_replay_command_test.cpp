// pwhost editor replay, run in-process: every script line form, the state lines, the options,
// bad lines named by number; and the query's clipboard messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "editor/control/editor_replay.h"
#include "platform/ui/clipboard.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"
#include "tools/pwhost/command_line.h"
#include "tools/pwhost/editor_command.h"

namespace pw::host {
namespace {

// Feeds scripts of keys, typed text and commands to an editor inside the test process and checks
// the state it reports, the text it ends with and the messages for bad scripts. A test writes the
// text and the script to scratch files, calls Run, and picks the lines it needs from out with
// Lines. State is printed for each state line of the script and once more at the end, also when a
// bad line stopped the run, so the last match is the final state. One test calls the parser
// directly to see the steps themselves.
class EditorReplayCommandTest : public ::testing::Test {
 protected:
  // The clipboard is the process's: each test starts with it empty.
  void SetUp() override {
    // Runs once per test and not before each Run, so within a test a clipboard set by one replay
    // can still be there in the next. It is closed again so that the editor under test can open
    // it.
    OpenClipboard(0);
    EmptyClipboardFormats();
    CloseClipboard();
  }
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
  // The lines of the output that start with `key`.
  std::vector<std::string> Lines(const std::string& key) const {
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < out.size()) {
      const std::size_t end = out.find('\n', start);
      const std::string line = out.substr(start, end - start);
      // The tab belongs to the match: "line" must not pick up "lines" or "lineheight". A key
      // printed without a value, such as an empty "folded", is therefore not found.
      if (line.rfind(key + "\t", 0) == 0) found.push_back(line);
      // A last line without a break ends the loop here; npos + 1 would wrap to 0 and start over
      // for ever.
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return found;
  }
  test::ScratchDir scratch;
  std::string out, err;
};

TEST_F(EditorReplayCommandTest, TheIssuesExample) {
  const auto file = Write("a.txt", "alpha\r\nbeta\r\ngamma");
  // Shift+Down twice selects from the start to column 0 of the third line. The two-key chord then
  // indents only the lines with selected characters, so "gamma" gets no tab.
  const auto script = Write("s.txt", "key Shift+Down x2\nkey Ctrl+K\nkey I\nstate\n");
  ASSERT_EQ(Run({"replay", file, "--script", script, "--print"}), 0) << err;
  EXPECT_EQ(out,
            "caret\t0\t0\nselection\t1\t0\t0\t2147483647\t1\nmode\tinsert\nchord\t0\nmodified\t1\nundo\t1\t0\n"
            "lines\t3\ntop\t0\nbrackets\t-1\t-1\t-1\t-1\nfocus\teditor\n"
            "cursor\tIBeam\nmouse\t0\nmargin\t500\nhint\tnone\nhyper\t0\t0\t0\t0\nfolded\ntextleft\t33\n"
            "lineheight\t18\n"
            "caret\t0\t0\nselection\t1\t0\t0\t2147483647\t1\nmode\tinsert\nchord\t0\nmodified\t1\nundo\t1\t0\n"
            "lines\t3\ntop\t0\nbrackets\t-1\t-1\t-1\t-1\nfocus\teditor\n"
            "cursor\tIBeam\nmouse\t0\nmargin\t500\nhint\tnone\nhyper\t0\t0\t0\t0\nfolded\ntextleft\t33\n"
            "lineheight\t18\n"
            "line\t0\t\"\\talpha\"\nline\t1\t\"\\tbeta\"\nline\t2\t\"gamma\"\n");
}

TEST_F(EditorReplayCommandTest, EveryLineForm) {
  const auto file = Write("a.txt", "f(x)\r\nsecond");
  const auto shot = scratch.Utf8File("shot.png");
  // The doubled backslashes leave the escapes to the script parser, which turns them into
  // characters. The selection made with Shift held is released before Ctrl+End, so the typing is
  // added at the end of the text instead of replacing it.
  const auto script = Write("s.txt",
                            "# a comment\n"
                            "key Right x2\n"
                            "state\n"
                            "down Shift\n"
                            "key End\n"
                            "up Shift\n"
                            "key Ctrl+C\n"
                            "key Ctrl+End\n"
                            "type \"Ab \\u00e9\\t\"\n"  // the tab is no typed character
                            "ime \"\\u65e5\\u672c\"\n"
                            "run edit 44\n"
                            "run insert-mode 53\n"
                            "clip \"pasted\"\n"
                            "blur\n"
                            "key A\n"
                            "focus\n"
                            "wait 250\n"
                            "shot " +
                                shot + "\n");
  ASSERT_EQ(Run({"replay", file, "--script", script, "--print"}), 0) << err;
  const auto brackets = Lines("brackets");
  // One report from the state line and one from the end.
  ASSERT_EQ(brackets.size(), 2u);
  EXPECT_EQ(brackets[0], "brackets\t1\t0\t3\t0") << "the caret between the brackets";
  EXPECT_EQ(Lines("mode").back(), "mode\toverwrite");
  // The selection covers the whole text: the last line has 6 characters of "second", 4 typed and 2
  // from the input method, so it ends at column 12.
  EXPECT_EQ(Lines("selection").back(), "selection\t1\t0\t0\t12\t1");
  // The clip line replaced what Ctrl+C had copied before.
  EXPECT_EQ(Lines("clipboard").back(), "clipboard\t\"pasted\"");
  EXPECT_EQ(Lines("focus").back(), "focus\teditor");
  // The A pressed between blur and focus has no effect; with everything selected it would have
  // replaced the text.
  EXPECT_EQ(Lines("line").back(), "line\t1\t\"secondAb é日本\"");
  EXPECT_EQ(test::ReadFileBytes(shot).rfind("\x89PNG", 0), 0u);
}

TEST_F(EditorReplayCommandTest, OptionsOfTheKeysAndTheDialog) {
  // The replay leaves this file alone, so each case starts from "ab" with the caret at the start
  // unless --caret moves it.
  const auto file = Write("a.txt", "ab");
  // Each case gives the options, the script, the last line of the text and the control that has
  // the focus afterwards. A plain Tab leaves the editor unless tabs are wanted, while Ctrl+Tab
  // inserts one either way. Under the German layout the keys Y and Z are swapped, so pressing Y
  // then Z gives "zy"; a type line names characters, not keys, and is not swapped.
  struct Case {
    std::vector<std::string> options;
    std::string script, line, focus;
  } cases[] = {
      {{}, "key End\nkey Tab\n", "line\t0\t\"ab\"", "focus\tother"},
      {{"--want-tabs"}, "key End\nkey Tab\n", "line\t0\t\"ab\\t\"", "focus\teditor"},
      {{}, "key End\nkey Ctrl+Tab\n", "line\t0\t\"ab\\t\"", "focus\teditor"},
      {{"--no-want-returns"}, "key End\nkey Enter\n", "line\t0\t\"ab\"", "focus\teditor"},
      {{"--no-want-returns"}, "key End\nkey Ctrl+Enter\n", "line\t1\t\"\"", "focus\teditor"},
      {{"--keys", "custom"}, "clip \"x\"\nkey Ctrl+V\n", "line\t0\t\"ab\"", "focus\teditor"},
      {{"--keys", "default"}, "clip \"x\"\nkey Ctrl+V\n", "line\t0\t\"xab\"", "focus\teditor"},
      {{"--readonly"}, "type \"zz\"\nkey Delete\n", "line\t0\t\"ab\"", "focus\teditor"},
      {{"--layout", "de"}, "key Y\nkey Z\n", "line\t0\t\"zyab\"", "focus\teditor"},
      {{"--layout", "de"}, "type \"zy\"\n", "line\t0\t\"zyab\"", "focus\teditor"},
      {{"--caret", "2,1"}, "type \"-\"\n", "line\t0\t\"a-b\"", "focus\teditor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const auto script = Write("s.txt", c.script);
    std::vector<std::string> args = {"replay", file, "--script", script, "--print"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(Run(args), 0) << err;
    EXPECT_EQ(Lines("line").back(), c.line);
    EXPECT_EQ(Lines("focus").back(), c.focus);
  }
}

TEST_F(EditorReplayCommandTest, SaveWritesTheText) {
  const auto file = Write("a.txt", "ab");
  const auto saved = scratch.Utf8File("out.txt");
  const auto script = Write("s.txt", "key End\ntype \"c\"\nkey Enter\ntype \"d\"\n");
  ASSERT_EQ(Run({"replay", file, "--script", script, "--save", saved, "--encoding", "ansi"}), 0) << err;
  // The input has no line break to copy the style from; the one made by Enter is written as CR LF.
  EXPECT_EQ(test::ReadFileBytes(saved), "abc\r\nd");
}

TEST_F(EditorReplayCommandTest, BadLinesAndArguments) {
  const auto file = Write("a.txt", "ab");
  // The counts sit just outside the range: 0 and 1001 are refused, while 1000 is accepted by the
  // parser test below. The last three hold halves of a surrogate pair, either alone or in the
  // wrong order.
  for (const char* bad : {"nothing",        "key",          "key Ctrl+", "key Hyper+A", "key A x0",
                          "key A x1001",    "key A y2",     "type abc",  "type \"open", "type \"bad \\q\"",
                          "type \"\\u12\"", "type \"a\" b", "run edit",  "run paint 3", "run edit 256",
                          "wait -1",        "wait x",       "state now", "shot",        "down A B",
                          "type \"x\\uD83Dy\"", "type \"\\uDE00\"", "type \"\\uDE00\\uD83D\""}) {
    SCOPED_TRACE(bad);
    // The bad line stands between two good ones. End moves the caret to column 2 and A would move
    // it to 3, so a caret at 2 shows that the first line ran and the last did not.
    const auto script = Write("s.txt", "key End\n" + std::string(bad) + "\nkey A\n");
    EXPECT_EQ(Run({"replay", file, "--script", script}), 1);
    EXPECT_NE(err.find("line 2: "), std::string::npos) << err;
    EXPECT_EQ(Lines("caret").back(), "caret\t2\t0") << "the state before the bad line";
  }
  const auto script = Write("s.txt", "state\n");
  // From here on the script is good. Wrong or incomplete arguments give 2, a text or script file
  // that cannot be opened gives 1.
  EXPECT_EQ(Run({"replay", file}), 2);
  EXPECT_EQ(Run({"replay", "--script", script}), 2);
  EXPECT_EQ(Run({"replay", file, "--script", script, "--keys", "other"}), 2);
  EXPECT_EQ(Run({"replay", file, "--script", script, "--layout", "no-such-layout"}), 2);
  EXPECT_EQ(Run({"replay", file, "--script", script, "--encoding", "ebcdic"}), 2);
  EXPECT_EQ(Run({"replay", scratch.Utf8File("missing.txt"), "--script", script}), 1);
  EXPECT_EQ(Run({"replay", file, "--script", scratch.Utf8File("missing.s")}), 1);
}

// A script is UTF-8 text: a line with bytes that are not UTF-8 (a surrogate written as UTF-8, a
// UTF-16 mark, an overlong "/", a sequence cut short; in a comment too) or with a NUL is refused
// with its number and column instead of typing U+FFFD or dropping the NUL; the lines before it
// run. A UTF-8 mark at the start is no part of the first line.
TEST_F(EditorReplayCommandTest, LinesThatAreNoUtf8TextAreRefusedWithTheirNumber) {
  const auto file = Write("a.txt", "ab");
  // Columns count from 1 and name the first bad byte: the word type, a space and the quote take 6,
  // so a bad byte right after them is at 7, and at 8 with one letter before it.
  const struct {
    std::string line, error;
  } cases[] = {
      {"type \"\xED\xA0\x80\"", "line 2: bytes that are not UTF-8 at column 7 (scripts are UTF-8 text)"},
      {"type \"\xFF\xFE\"", "line 2: bytes that are not UTF-8 at column 7 (scripts are UTF-8 text)"},
      {"type \"x\xC0\xAF\"", "line 2: bytes that are not UTF-8 at column 8 (scripts are UTF-8 text)"},
      {"type \"\xE2\x82\"", "line 2: bytes that are not UTF-8 at column 7 (scripts are UTF-8 text)"},
      {"key A # \xFF", "line 2: bytes that are not UTF-8 at column 9 (scripts are UTF-8 text)"},
      {std::string("type \"a\0b\"", 10), "line 2: a NUL character at column 8"},
      {std::string("\0", 1), "line 2: a NUL character at column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const auto script = Write("s.txt", "key End\n" + c.line + "\nkey A\n");
    EXPECT_EQ(Run({"replay", file, "--script", script, "--print"}), 1);
    // The message starts with the path of the script, and the line break in the pattern makes sure
    // nothing follows the expected text.
    EXPECT_NE(err.find(script + ": " + c.error + "\n"), std::string::npos) << err;
    EXPECT_EQ(Lines("caret").back(), "caret\t2\t0") << "the state before the bad line";
    EXPECT_EQ(Lines("modified").back(), "modified\t0") << "nothing typed";
  }
  // If the mark were taken as part of the first line, "key End" would not be recognized; then the
  // accent would not land after "ab".
  const auto marked = Write("s.txt", "\xEF\xBB\xBFkey End\ntype \"\xC3\xA9\"\n");
  ASSERT_EQ(Run({"replay", file, "--script", marked, "--print"}), 0) << err;
  EXPECT_NE(out.find("line\t0\t\"ab\xC3\xA9\"\n"), std::string::npos) << out;
}

TEST_F(EditorReplayCommandTest, TheQueryAnswersTheClipboardMessages) {
  const auto file = Write("a.txt", "abc");
  // The clipboard starts empty, so the 1 from EM_CANPASTE comes from WM_COPY. The selection covers
  // "ab", and after the cut it is empty at the start of the text.
  ASSERT_EQ(Run({"query", file, "EM_SETSEL:0:2", "WM_COPY", "EM_CANPASTE:0", "WM_CUT", "EM_GETLINECOUNT"}), 0) << err;
  EXPECT_NE(out.find("EM_CANPASTE\t1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("selection\t0\t0\t0\t0\t0\n"), std::string::npos) << "the cut deleted the selection:\n" << out;
}

TEST(EditorReplayScriptTest, ParsedSteps) {
  std::vector<editor::TateReplayStep> steps;
  std::string error;
  ASSERT_TRUE(editor::ParseReplayScript("key Shift+[ x3 # comment\r\n\ntype \"a\\\"b\"\nrun line 16\n", steps, error))
      << error;
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].Keys, (std::vector<std::string>{"Shift", "["}));
  EXPECT_EQ(steps[0].Count, 3);
  EXPECT_EQ(steps[1].Text, u"a\"b");
  EXPECT_EQ(steps[1].Line, 3);
  EXPECT_EQ(steps[2].Family, "line");
  // A pair of escapes is one character; an escape of half a character is refused.
  ASSERT_TRUE(editor::ParseReplayScript("type \"\\uD83D\\uDE00\"\n", steps, error)) << error;
  // The first step is the new one: parsing replaces the steps of the earlier call instead of
  // adding to them.
  EXPECT_EQ(steps[0].Text, u"\U0001F600");
  EXPECT_FALSE(editor::ParseReplayScript("type \"a\\uD83D\"\n", steps, error));
  EXPECT_EQ(error, "line 1: \\uD83D is half of a character: a surrogate needs its partner");
  // The last argument limits the events of the whole script. Each line alone is within its own
  // limit of 1000, but the second brings the sum to 2000, over 1500, and so is the one named.
  EXPECT_FALSE(editor::ParseReplayScript("key A x1000\nkey B x1000\n", steps, error, 1500));
  EXPECT_EQ(error, "line 2: more than 1500 events");
}

}  // namespace
}  // namespace pw::host
