// pwhost web ids: steps run in order on the built-in table; disabled actions and bad steps
// answer their exit codes. pwhost web settings: changes, publications, messages and questions,
// the hook arrays.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/host/module_proxy.h"
#include "platform/rtl/strings.h"
#include "tools/pwhost/command_line.h"
#include "tools/pwhost/web_command.h"
#include "tests/support/build_paths.h"

namespace {

struct Result {
  int code;
  std::string out, err;
};

// Takes over the stream: it is closed here, which also deletes a file made by tmpfile, so a caller
// can read it only once. The rewind is needed because the command leaves the position at the end
// of what it wrote.
std::string ReadAll(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, f)) text.append(buffer, n);
  std::fclose(f);
  return text;
}

// The arguments are those after the word "web". The command runs to its end before either stream
// is read, and its exit code is kept apart from the two texts, so a test can tell a refusal from a
// result.
Result RunWeb(std::vector<std::string> args) {
  pw::SetHostExeFolderOverride(pw::Utf8ToWide(pw::test::HostDir()));
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int code = pw::host::RunPwhostCommand("web", args, out, err);
  return {code, ReadAll(out), ReadAll(err)};
}

TEST(WebIdsCommand, RunsStepsAndPrintsTableAndHookText) {
  // The "yes" comes before the step that asks, so an answer waits for the next question. The
  // unanswered removal in the next test leaves 27 rows; ending at 23 here means that add-item and
  // the confirmed removal together took away four.
  const auto r = RunWeb({"ids", "row=10", "add-item", "yes", "row=9", "remove", "test=treepicker-1038-inputEl",
                         "test=j_id4", "test=plain"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Confirmation: Do you want to remove the selected group and its items?"), std::string::npos);
  EXPECT_NE(r.out.find("Dynamic Identifiers (23 rows, current 9):"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("test treepicker-1038-inputEl: row 13, treepicker-inputEl"), std::string::npos) << r.out;
  // A pattern can match an identifier and still not be used; that is reported with its row, unlike
  // "no match" for plain text.
  EXPECT_NE(r.out.find("test j_id4: row 16, not used"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("test plain: no match"), std::string::npos);
  // The tab is expected as a backslash and a t, while the line break after it is a real one.
  EXPECT_NE(r.out.find("  normal:yui-gen*\\t\n"), std::string::npos);
  EXPECT_EQ(r.out.find("ctl[0-9]+"), std::string::npos);  // the ASP.NET rows went with their group
}

TEST(WebIdsCommand, UnansweredQuestionsAreAnsweredNo) {
  // There is no "yes" step, so the removal is declined. That is not an error: the exit code stays
  // 0 and the table keeps its 27 rows.
  const auto r = RunWeb({"ids", "row=9", "remove"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("(27 rows"), std::string::npos);
}

TEST(WebIdsCommand, DisabledActionsAndBadSteps) {
  // Row 0 has nothing above it to move past. A known action that is unavailable gives 1, whereas a
  // step that cannot be understood gives 2.
  auto r = RunWeb({"ids", "row=0", "up"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("up is disabled"), std::string::npos);
  r = RunWeb({"ids", "row=0", "sideways"});
  EXPECT_EQ(r.code, 2);
  // Although row=0 is a good step, the bad one after it leaves the output empty, without even the
  // table.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(RunWeb({"ids", "row=-1"}).code, 2);
  EXPECT_EQ(RunWeb({"ids", "row=x"}).code, 2);
  EXPECT_EQ(RunWeb({"ids", "row=4294967296"}).code, 2);  // never wrapped to row 0
  // A parser that stops at the first non-digit would take this for row 0; the whole text has to be
  // a number.
  EXPECT_EQ(RunWeb({"ids", "row=0junk"}).code, 2);
  EXPECT_EQ(RunWeb({"ids", "row=99"}).code, 2);
  EXPECT_EQ(RunWeb({"nothing"}).code, 2);
  EXPECT_EQ(RunWeb({}).code, 2);
}

TEST(WebSettingsCommand, AppliesChangesAsTheUserAndPrintsPublications) {
  const auto r = RunWeb({"settings", "Tree model=hybrid", "Ignore dynamic URL parameters=false",
                         "Dynamic parameters=sid, token", "Ignore dynamic URL parameters=true"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Message: The value of the project's \"Tree model\" property is 'Hybrid'."), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("tree model = 2"), std::string::npos);
  // The last argument turns the setting on again, yet False must still be printed: each change is
  // published as it is made, not just the final state.
  EXPECT_NE(r.out.find("ignore dynamic URL parameters = False"), std::string::npos);
  // The comma list is published one name to a line, without the blank after the comma; the line
  // break is printed as a backslash and an n.
  EXPECT_NE(r.out.find("dynamic parameters = \"sid\\ntoken\""), std::string::npos) << r.out;
}

// The sample project's mapped page: a change of the parameters asks, after printing what it
// published; the question is answered no and the page keeps its URL. Turning them off asks
// nothing.
TEST(WebSettingsCommand, AChangeOfTheParametersOffersToRemapTheSamplePage) {
  const auto asked = RunWeb({"settings", "Dynamic parameters=sessionid"});
  EXPECT_EQ(asked.code, 0) << asked.err;
  // One search text covers both the publication and the question, so it also checks their order.
  EXPECT_NE(asked.out.find("Dynamic parameters:\n  publish {33C0A94E-7F58-493C-BCCC-91685352F9B4} dynamic parameters "
                           "= \"sessionid\"\nConfirmation: Remap the web pages that were mapped earlier?\n"),
            std::string::npos)
      << asked.out;
  EXPECT_NE(asked.out.find("mapped page pageCart: URL = \"http://shop.example/cart.htm?sessionid=5E1&item=7\""),
            std::string::npos);
  const auto off = RunWeb({"settings", "Ignore dynamic URL parameters=false"});
  EXPECT_EQ(off.out.find("Confirmation:"), std::string::npos) << off.out;
}

TEST(WebSettingsCommand, UnknownCaptionsAndRefusedValuesChangeNothing) {
  // The first element spells out its type because the loop cannot deduce one from nested braces
  // alone. 4294968296 is 2^32 + 1000 and would pass as 1000 if cut to 32 bits. The last row puts a
  // good change before a bad argument: the empty output shows that nothing is applied until all
  // arguments are accepted.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"settings", "Nope=1"},
                                               {"settings", "Tree model=Forest"},
                                               {"settings", "Use legacy web testing features=maybe"},
                                               {"settings", "Web page loading timeout, ms=999"},
                                               {"settings", "Web page loading timeout, ms=4294968296"},
                                               {"settings", "Web page loading timeout, ms=1000junk"},
                                               {"settings", "Web page loading timeout, ms=+1000"},
                                               {"settings", "Tree model"},
                                               {"settings", "Tree model=Tag", "Tested host"}}) {
    const auto r = RunWeb(args);
    EXPECT_EQ(r.code, 2) << args[1];
    EXPECT_EQ(r.out, "") << args[1];
  }
}

// A refusal says what would be right: a drop-down list's choices, the captions there are.
TEST(WebSettingsCommand, RefusalsListTheChoices) {
  const auto forest = RunWeb({"settings", "Tree model=Forest"});
  EXPECT_EQ(forest.code, 2);
  EXPECT_NE(forest.err.find("the value Forest is refused for Tree model (one of its choices, in any case: \"DOM\", "
                            "\"Tag\", \"Hybrid\" or \"Tree\")"),
            std::string::npos)
      << forest.err;
  const auto nope = RunWeb({"settings", "Nope=1"});
  EXPECT_EQ(nope.code, 2);
  EXPECT_NE(nope.err.find("no web setting has the caption Nope (the captions: Tree model, "), std::string::npos)
      << nope.err;
  // Checked apart from the start of the list, so captions between the two can change without
  // breaking the test.
  EXPECT_NE(nope.err.find("Web page loading timeout, ms"), std::string::npos) << nope.err;
}

// The arrays the hook of an "iexplore.exe" gets after the changes: keys always the same seven,
// values as the settings stand at the end (tree model, identify by name as 0 or -1, legacy,
// ignore, the parameters' text, the host table's flag, the identifier patterns).
TEST(WebSettingsCommand, PrintsTheHookArraysOfAnIexploreAfterTheChanges) {
  // Ends right at the opening of the values, so that keys and values are found as one unbroken
  // piece of output.
  const std::string keys =
      "hook of iexplore.exe (supported):\n  keys   [7: \"{66F235D3-108D-4961-A923-03333575E40E}\", "
      "\"{864E3A4C-B68F-4D37-84A9-3DA543AE07D4}\", \"{0787AA13-4C49-418A-A688-B23BE9F226F4}\", "
      "\"{BC2725AB-C90D-4761-BEB2-ABACE30FE554}\", \"{33C0A94E-7F58-493C-BCCC-91685352F9B4}\", "
      "\"{CC95DFE2-922E-4009-8786-5DB9446F979D}\", \"{DB42CEAB-BFC4-40DB-9F48-9197D35FB5E2}\"]\n  values [7: ";
  struct Case {
    std::vector<std::string> args;
    std::string values;
  };
  // The first row holds the defaults. In the second, hybrid becomes 2, identifying by name becomes
  // -1, and the comma at the end of "sid, token," adds no empty parameter. In the third, DOM
  // becomes 0 and the parameters stay "*" although ignoring them is off.
  const Case cases[] = {
      {{"settings"}, "3, 0, False, True, \"*\", False, \"normal:yui-gen*\\t\\nnormal:*yui_3_*\\t\\n"},
      {{"settings", "Tree model=hybrid", "Identification attribute=name", "Use legacy web testing features=true",
        "Dynamic parameters=sid, token,"},
       "2, -1, True, True, \"sid\\ntoken\", False, \"normal:yui-gen*\\t\\nnormal:*yui_3_*\\t\\n"},
      {{"settings", "Ignore dynamic URL parameters=false", "Tree model=DOM"},
       "0, 0, False, False, \"*\", False, \"normal:yui-gen*\\t\\nnormal:*yui_3_*\\t\\n"},
  };
  for (const auto& c : cases) {
    const auto r = RunWeb(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    const std::size_t at = r.out.find(keys + c.values);
    ASSERT_NE(at, std::string::npos) << c.values << "\n" << r.out;
    // The expected values stop after the second pattern. Searching from the match on ties the last
    // pattern and the command line to this hook's output.
    const std::string tail = r.out.substr(at);
    // The last pattern ends the text: no LF after it.
    EXPECT_NE(tail.find("\\nregexp:^(x-(widget)|(auto)-.*[0-9]+)([-_]{.*})?$\\t$1\"]\n  command "
                        "{31B0A848-ACBE-4675-94E4-D6DE052D1C09} \"pwIEHook.dll\"\n"),
              std::string::npos)
        << tail;
  }
  // A refused change prints no hook arrays at all, not the arrays of the unchanged settings.
  EXPECT_EQ(RunWeb({"settings", "Tree model=forest"}).out.find("hook of"), std::string::npos);
}

}  // namespace
