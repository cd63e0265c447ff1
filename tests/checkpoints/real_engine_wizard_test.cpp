// The checkpoint wizards end to end against the engine through `pwhost checkpoint create`: the
// accessibility and comparison elements made on the example pages by picking in the wizard, the
// printed calls run through `pwhost run`, the pictures of the two pages, the editing context's
// wizard, a case-only duplicate name refused with the files untouched, and the message of a
// page-object page left without a page.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <sys/wait.h>

#include "graphics/png.h"
#include "tests/checkpoints/checkpoint_run.h"
#include "tests/support/engine_tests.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"
#include "tests/support/build_paths.h"

namespace pw::checkpoints {
namespace {

const std::string kHost = test::HostDir(), kSource = test::SourceDir();

std::string Create(const std::string& project, const std::string& kind, const std::string& page,
                   const std::string& rest) {
  return kHost + "/pwhost checkpoint create " + project + " " + kind + " --browser chrome --url " + kSource +
         "/examples/web/" + page + " " + rest;
}

// A checkpoint whose stored page is not open: one log entry, the page lookup's reason in it
// (not the lookup's own error and then the checkpoint's).
TEST(RealEngineRun, AStoredPageThatIsNotOpenIsOneEntryWithTheReason) {
  if (!test::EngineTestsWanted()) GTEST_SKIP() << "the engine tests run in the test checkpoints_engine";
  test::ScratchDir dir;
  const std::string project = dir.Utf8File("n/P.pwp"), script = dir.Utf8File("n/s.js");
  int status = 0;
  for (const char* kind : {"accessibility", "comparison"}) {
    std::string add = kHost + "/pwhost checkpoint add " + project + " " + kind + " " + kind +
                      "Missing --page 'Sys.Browser(\"chrome\").Page(\"*nothere.html\")'";
    if (std::string(kind) == "comparison") {
      std::ofstream(dir.Utf8File("n/p.html")) << "<html><body>x</body></html>";
      add += " --html " + dir.Utf8File("n/p.html");
    }
    const std::string out = test::RunCommand(add, status);
    ASSERT_EQ(status, 0) << out;
  }
  std::ofstream(script) << "Log.Message('a ' + WebTesting.accessibilityMissing.Check());\n"
                           "Log.Message('c ' + WebTesting.comparisonMissing.Check());\n";
  const std::string out = test::RunCommand(kHost + "/pwhost run " + script + " --project " + project +
                                               " --browser chrome --url " + kSource + "/examples/web/a11y.html",
                                           status);
  EXPECT_EQ(out.find("Error: The page '*nothere.html' was not found."), std::string::npos) << out;
  for (const char* what : {"Error: The web accessibility checkpoint \"accessibilityMissing\" failed.",
                           "Error: The web comparison checkpoint \"comparisonMissing\" failed."}) {
    const std::size_t at = out.find(what);
    ASSERT_NE(at, std::string::npos) << what << "\n" << out;
    EXPECT_EQ(out.substr(out.find('(', at), 40), "(The page '*nothere.html' was not found.") << out;
  }
  EXPECT_NE(out.find("Message: a false\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Message: c false\n"), std::string::npos) << out;
}

TEST(RealEngineWizard, TheAccessibilityWizardMakesAnElementWhoseCallRuns) {
  if (!test::EngineTestsWanted()) GTEST_SKIP() << "the engine tests run in the test checkpoints_engine";
  test::ScratchDir dir;
  const std::string project = dir.Utf8File("a/A.pwp"), pictures = dir.Utf8File("a/w");
  int status = 0;
  std::string out = test::RunCommand(
      Create(project, "accessibility", "a11y.html",
             "--do 'pick Sys.Browser(\"chrome\").Page(\"*a11y.html\").Find(\"id\",\"logo\")' --do 'click Next' "
             "--do 'uncheck \"Check ActiveX objects\"' --do 'click Finish' --png-dir " +
                 pictures),
      status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("created\tWebTesting.WebAccessibility1\t{1F64F68B-7489-4F63-BAEF-EF1587C69DEC}\n"
                     "call\tWebTesting.WebAccessibility1.Check()\nsaved\t" +
                     project + "\n"),
            std::string::npos)
      << out;
  // The element: the picked element's page and nine checks (ActiveX cleared).
  out = test::RunCommand(kHost + "/pwhost checkpoint list " + project, status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("page=Sys.Browser(\"chrome\").Page(\"file://" + kSource + "/examples/web/a11y.html\")"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("checks=alt,mailto,sizes,title,tabindex,links,applets,multimedia,serverimages\n"),
            std::string::npos)
      << out;
  // The two pages' pictures, each of the frame's size.
  for (const char* name : {"1-Specify-a-web-page.png", "2-Specify-a-Stores-element-for-this-checkpoint.png"}) {
    const std::string bytes = test::ReadFileBytes((std::filesystem::path(pictures) / name).string());
    ASSERT_FALSE(bytes.empty()) << name;
    const auto picture = graphics::ReadPng(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_EQ(picture.width(), 585) << name;
    EXPECT_EQ(picture.height(), 442) << name;
  }
  // The printed call runs: the element checks the page and posts its result.
  const std::string script = dir.Utf8File("a/s.js");
  std::ofstream(script) << "WebTesting.WebAccessibility1.Check();\n";
  out = test::RunCommand(kHost + "/pwhost run " + script + " --project " + project + " --browser chrome --url " +
                                 kSource + "/examples/web/a11y.html",
                             status);
  EXPECT_EQ(status, 1) << out;  // the failed checkpoint fails the test
  EXPECT_NE(out.find("Error: The web accessibility checkpoint \"WebAccessibility1\" failed."), std::string::npos)
      << out;
  EXPECT_EQ(out.find("ActiveX"), std::string::npos) << out;  // the cleared check did not run

  // The editing context: the wizard opens for the element, the call keeps the context's page.
  out = test::RunCommand(kHost + "/pwhost checkpoint create " + project +
                                 " accessibility --context "
                                 "'WebTesting.WebAccessibility1.Check(Sys.Browser(\"chrome\").Page(\"*a11y.html\"))' "
                                 "--do 'click Next' --do 'click Finish' --png-dir " +
                                 dir.Utf8File("a/e"),
                             status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("call\tWebTesting.WebAccessibility1.Check(Sys.Browser(\"chrome\").Page(\"*a11y.html\"))\n"),
            std::string::npos)
      << out;

  // A new element named as the old one in another letter case is refused; nothing is written.
  const std::string element = dir.Utf8File("a/WebTesting/WebAccessibility1.pwWat");
  const std::string before = test::ReadFileBytes(project), elementBefore = test::ReadFileBytes(element);
  out = test::RunCommand(
      Create(project, "accessibility", "a11y.html",
             "--do 'pick Sys.Browser(\"chrome\").Page(\"*a11y.html\")' --do 'click Next' "
             "--do 'key \"Stores object name:\" ^a' --do 'type \"Stores object name:\" webaccessibility1' "
             "--do 'click Finish'"),
      status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("message Stores object name: An item with the name \"webaccessibility1\" already exists.\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("cancelled\n"), std::string::npos) << out;
  EXPECT_EQ(test::ReadFileBytes(project), before);
  EXPECT_EQ(test::ReadFileBytes(element), elementBefore);
}

// A command killed between the element's file and the collection's save left an orphan where the
// wizard's proposed name goes: the next creation replaces it. Any other file there is kept, and
// the creation says which file is in the way (not "Unspecified error"); so is a copy of an element
// file that no command of this project made.
TEST(RealEngineWizard, TheProposedNamesOrphanIsReplacedAndAFileInTheWayIsNamed) {
  if (!test::EngineTestsWanted()) GTEST_SKIP() << "the engine tests run in the test checkpoints_engine";
  test::ScratchDir dir;
  const std::string project = dir.Utf8File("a/A.pwp");
  const std::filesystem::path folder = dir.Path() / "a" / "WebTesting";
  int status = 0;
  std::string out =
      test::RunCommand(kHost + "/pwhost checkpoint add " + project + " accessibility Old --page Sys.Page", status);
  ASSERT_EQ(status, 0) << out;
  ASSERT_TRUE(AddKilledBeforeSaveOf(project, "WebAccessibility1", "WebTesting.pwWtc"));  // the orphan
  ASSERT_TRUE(std::filesystem::exists(folder / "WebAccessibility1.pwWat"));
  const std::string finish =
      "--do 'pick Sys.Browser(\"chrome\").Page(\"*a11y.html\")' --do 'click Next' --do 'click Finish'";
  out = test::RunCommand(Create(project, "accessibility", "a11y.html", finish), status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("created\tWebTesting.WebAccessibility1\t"), std::string::npos) << out;
  EXPECT_NE(test::ReadFileBytes((folder / "WebAccessibility1.pwWat").string()).find("a11y.html"), std::string::npos);

  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "a copy of an element file" : "not an item file");
    const std::string kept = copy ? test::ReadFileBytes((folder / "Old.pwWat").string()) : "not an item file";
    std::ofstream(folder / "WebAccessibility2.pwWat", std::ios::binary | std::ios::trunc) << kept;
    out = test::RunCommand(Create(project, "accessibility", "a11y.html", finish), status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("WebAccessibility2.pwWat' already exists"), std::string::npos) << out;
    EXPECT_EQ(out.find("Unspecified error"), std::string::npos) << out;
    EXPECT_EQ(test::ReadFileBytes((folder / "WebAccessibility2.pwWat").string()), kept);
  }
}

TEST(RealEngineWizard, TheComparisonWizardStoresItsModeAndThePage) {
  if (!test::EngineTestsWanted()) GTEST_SKIP() << "the engine tests run in the test checkpoints_engine";
  test::ScratchDir dir;
  const std::string project = dir.Utf8File("c/C.pwp");
  int status = 0;
  std::string out =
      test::RunCommand(Create(project, "comparison", "compare.html",
                                  "--do 'pick Sys.Browser(\"chrome\").Page(\"*compare.html\")' --do 'click Next' "
                                  "--do 'select \"Mode:\" 2' --do 'check Images' --do 'click Finish'"),
                           status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("created\tWebTesting.WebComparison1\t{744C6E7C-6CC3-4731-B0E1-4A58319782AC}\n"
                     "call\tWebTesting.WebComparison1.Check()\n"),
            std::string::npos)
      << out;
  out = test::RunCommand(kHost + "/pwhost checkpoint list " + project, status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("mode=images\traw=0\tpage=Sys.Browser(\"chrome\").Page(\"file://" + kSource +
                     "/examples/web/compare.html\")\thtml="),
            std::string::npos)
      << out;
  // The page as it was read passes the comparison.
  const std::string script = dir.Utf8File("c/s.js");
  std::ofstream(script) << "Log.Message('Check: ' + WebTesting.WebComparison1.Check());\n";
  out = test::RunCommand(kHost + "/pwhost run " + script + " --project " + project + " --browser chrome --url " +
                                 kSource + "/examples/web/compare.html",
                             status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Checkpoint: The web comparison checkpoint \"WebComparison1\" passed."), std::string::npos) << out;
  EXPECT_NE(out.find("Message: Check: true"), std::string::npos) << out;
}

// An element picked inside an iframe gives the frame as the checkpoint's page, as its name
// says (...Frame("fr").Link("inner")), not the top page.
TEST(RealEngineWizard, AnElementPickedInAFrameGivesTheFrame) {
  if (!test::EngineTestsWanted()) GTEST_SKIP() << "the engine tests run in the test checkpoints_engine";
  test::ScratchDir dir;
  const std::string project = dir.Utf8File("f/F.pwp"), page = dir.Utf8File("frames.html");
  std::ofstream(page) << "<html><body><a id='top' href='#t'>top</a>"
                         "<iframe id='fr' srcdoc=\"<a id='inner' href='#i'>inner</a>\"></iframe></body></html>";
  int status = 0;
  std::string out = test::RunCommand(
      kHost + "/pwhost checkpoint create " + project + " accessibility --browser chrome --url " + page +
          " --do 'pick Sys.Browser(\"chrome\").Page(\"*frames.html\").Find(\"id\",\"inner\")' "
          "--do 'click Next' --do 'click Finish'",
      status);
  ASSERT_EQ(status, 0) << out;
  out = test::RunCommand(kHost + "/pwhost checkpoint list " + project, status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("page=Sys.Browser(\"chrome\").Page(\"file://" + page + "\").Frame(\"fr\")\t"), std::string::npos)
      << out;
  // The call runs on the frame: its checks are made, the frame is no refused page.
  const std::string script = dir.Utf8File("f/s.js");
  std::ofstream(script) << "Log.Message('r ' + WebTesting.WebAccessibility1.Check());\n";
  out = test::RunCommand(kHost + "/pwhost run " + script + " --project " + project + " --browser chrome --url " + page,
                         status);
  EXPECT_EQ(status, 1) << out;  // the frame's checks ran and found its problems: the test failed
  EXPECT_NE(out.find("Message: r "), std::string::npos) << out;
  EXPECT_EQ(out.find("not a web page"), std::string::npos) << out;
}

TEST(RealEngineWizard, MessagesKeepThePageShown) {
  if (!test::EngineTestsWanted()) GTEST_SKIP() << "the engine tests run in the test checkpoints_engine";
  test::ScratchDir dir;
  const std::string project = dir.Utf8File("m/M.pwp");
  int status = 0;
  // Next without a page keeps the page-object page; Cancel ends the wizard.
  std::string out = test::RunCommand(
      Create(project, "accessibility", "a11y.html", "--do 'click Next' --do 'click Cancel'"), status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("message Page object: The Page object is not specified.\n\n"
                     "Please use the Finder tool to select the desired web page or its element.\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("cancelled\n"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(dir.Utf8File("m/WebTesting")));
}

}  // namespace
}  // namespace pw::checkpoints
