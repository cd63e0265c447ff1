// The web examples through pwhost run against the real engine: the plug-in's builders attach the
// slices the scripts call (no slice is attached by hand), and the log is what the example says.
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "graphics/png.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"
#include "tests/support/build_paths.h"

namespace {

TEST(RealEngineExamples, WebFindLogsItsLookupsInOrder) {
  const std::string source = pw::test::SourceDir();
  int status = 0;
  const std::string out =
      pw::test::RunCommand(pw::test::HostDir() + "/pwhost run " + source +
                               "/examples/web-find.js --browser chrome --url " + source + "/examples/web/find.html",
                           status);
  EXPECT_EQ(status, 0) << out;
  const char* expected[] = {"Message: Sys.Browser(\"chrome\")\nMessage: 3\n",
                            "Message: first second third\n",
                            "Message: 4\n",
                            "Message: second\n",
                            "Message: third\n",
                            "Message: null\n",
                            "Message: 2\n",
                            "Message: True\n",
                            "Message: False\nMessage: False\n"};
  std::size_t at = 0;
  for (const char* line : expected) {
    const std::size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << out;
    at = found + 1;
  }
}

// The page-objects example: numeric indexes and methods of the page's own objects, and the one
// kind of answer (the test object, with the element's text) of the four lookups, on a page of
// thousands of links, 27 nested lists and non-ASCII text; the test object's reads, writes and
// calls of its element's other members, the page's document, an unknown member refused; after a
// NavigateTo that fails, URL and document agree.
TEST(RealEngineExamples, WebPagesBehaveAsInThePage) {
  const std::string source = pw::test::SourceDir();
  int status = 0;
  const std::string out =
      pw::test::RunCommand(pw::test::HostDir() + "/pwhost run " + source +
                               "/examples/web-pages.js --browser chrome --url " + source + "/examples/web/pages.html",
                           status);
  EXPECT_EQ(status, 0) << out;
  const char* expected[] = {"Message: 3000 link5 link6\n",
                            "Message: function link7\n",
                            "Message: #part8 3000\n",
                            "/examples/web/pages.html\").List(\"links\").ListItem(9).Link(\"link9\")\n",
                            "Message: true true true\n",
                            ("Message: \xe7\xac\xac"
                             "9\xe7\xab\xa0 \xe7\xac\xac"
                             "9\xe7\xab\xa0 #part9\n"),
                            "Message: \xe6\x9c\x80\xe4\xb8\x8b\xe5\xb1\xa4 \xe7\x9b\xae\xe6\xac\xa1 (Contents)\n",
                            ("Message: <a id=\"link9\" class=\"toc\" href=\"#part9\">\xe7\xac\xac"
                             "9\xe7\xab\xa0</a> toc true ListItem 3000\n"),
                            "Message: red 5 red\n",
                            "Message: Object doesn't support this property or method: noSuchMember\n",
                            "Message: NavigateTo failed\n",
                            "Message: no-such-page.html null true\n"};
  std::size_t at = 0;
  for (const char* line : expected) {
    const std::size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << out;
    at = found + 1;
  }
}

// The form example: the builders attach the check-box, list-box and combo-box slices to the
// host's element nodes, value is read from the page and written to it, and the two boxes that
// cannot be set are the run's two errors.
TEST(RealEngineExamples, WebFormRunsThroughTheBuilders) {
  const std::string source = pw::test::SourceDir();
  pw::test::ScratchDir dir;  // the script saves its picture in the current folder
  int status = 0;
  const std::string out =
      pw::test::RunCommand("cd '" + dir.Path().string() + "' && " + pw::test::HostDir() + "/pwhost run " + source +
                               "/examples/web-form.js --browser iexplore --url " + source + "/examples/web/form.html",
                           status);
  EXPECT_EQ(status, 1) << out;  // the run's two errors fail the test
  const char* expected[] = {"Message: The name field holds Ann\n",
                            "Message: Now it holds Bob\n",
                            "Event: The check box was clicked with the left mouse button. (",
                            "Event: The check box was clicked with the left mouse button. (",
                            "Error: The check box was clicked, but the specified state was not set up. (",
                            "Error: Unable to perform the action because the control is disabled. (",
                            "Event: The listbox item 'Green' was selected. (",
                            "Message: Selected colours: Green\n",
                            "Event: The combo box item 'Large' was selected. (",
                            "Message: The size is Large (item 2)\n",
                            "Message: The page is ",
                            "Message: The page picture is saved: true\n",
                            "Message: An element 'nothing' exists: false\n",
                            "Event: Errors so far: 2\n"};
  std::size_t at = 0;
  for (const char* line : expected) {
    const std::size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << out;
    at = found + 1;
  }
  // The picture is the whole page: its size is the page's scroll size, as the page wrote it.
  int width = 0, height = 0;
  const std::size_t size = out.find("Message: The page is ");
  ASSERT_EQ(std::sscanf(out.c_str() + size, "Message: The page is %d x %d", &width, &height), 2) << out;
  std::ifstream file(dir.Path() / "web-form.png", std::ios::binary);
  ASSERT_TRUE(file) << out;
  const std::string png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto picture = pw::graphics::ReadPng(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
  EXPECT_EQ(picture.width(), width);
  EXPECT_EQ(picture.height(), height);
  EXPECT_GT(height, 1600);  // taller than a viewport: stitched from several shots
}

// The navigation example: the builders attach the navigation slice to the host's page node (its
// URL and NavigateTo reach the slice, relative URLs against the page's), and the process's
// IEFrame slice and the frame window's Page slice to the "iexplore" process and its frame window;
// the page's own window ("Internet Explorer_Server") reads and navigates the page.
TEST(RealEngineExamples, WebNavigateRunsThroughTheBuilders) {
  const std::string source = pw::test::SourceDir();
  int status = 0;
  const std::string out = pw::test::RunCommand(pw::test::HostDir() + "/pwhost run " + source +
                                                   "/examples/web-navigate.js --browser iexplore --url " + source +
                                                   "/examples/web/form.html",
                                               status);
  EXPECT_EQ(status, 0) << out;
  const char* expected[] = {"Message: The page shows form.html\n",
                            "Message: Now it shows find.html\n",
                            "Message: Loaded: form.html?step=2\n",
                            "Event: Navigating to the find.html page. (",
                            "Message: ToUrl answered a page that shows find.html\n",
                            "Message: The frame window exists: true\n",
                            "Message: The frame shows find.html\n",
                            "Message: The frame shows form.html: false\n",
                            "Message: The page window shows find.html\n",
                            "Event: Navigating to the form.html page. (",
                            "Message: Now the frame shows form.html: true\n"};
  std::size_t at = 0;
  for (const char* line : expected) {
    const std::size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << out;
    at = found + 1;
  }
  EXPECT_EQ(out.find("Error:"), std::string::npos) << out;
}

// The web events example: a project made by pwhost handles "Web Testing Events", and each
// navigation of the run prints its four events (delivered unordered, one worker each, all of them
// before the run ends).
TEST(RealEngineExamples, WebEventsPrintsTheNavigationsEvents) {
  const std::string source = pw::test::SourceDir(), host = pw::test::HostDir() + "/pwhost";
  pw::test::ScratchDir dir;
  const std::string project = dir.Utf8File("p/P.pwp");
  int status = 0;
  std::string out = pw::test::RunCommand(host + " project new " + project, status);
  ASSERT_EQ(status, 0) << out;
  out = pw::test::RunCommand(host + " project events " + project + " 'Web Testing Events'", status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, "handles Web Testing Events\nsaved 0\n");
  out = pw::test::RunCommand(host + " run " + source + "/examples/web-events.js --project " + project +
                           " --browser iexplore --url " + source + "/examples/web/form.html",
                       status);
  EXPECT_EQ(status, 0) << out;
  const std::string base = "file://" + source + "/examples/web/";
  for (const std::string& target : {std::string("find.html"), std::string("form.html?step=2")}) {
    for (const std::string& line : {"Web Testing Events.OnWebBeforeNavigate(object, \"" + base + target + "\")\n",
                                    std::string("Web Testing Events.OnWebDownloadStarted(object)\n"),
                                    std::string("Web Testing Events.OnWebDownloadFinished(object)\n"),
                                    "Web Testing Events.OnWebPageDownloaded(object, \"" + base + target + "\")\n"})
      EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_NE(out.find("Message: Now it shows " + target + "\n"), std::string::npos) << out;
  }
  // Two navigations, four events each, and nothing else of the set.
  std::size_t events = 0;
  for (std::size_t at = out.find("Web Testing Events."); at != std::string::npos;
       at = out.find("Web Testing Events.", at + 1))
    ++events;
  EXPECT_EQ(events, 8u) << out;

  // Without the Events item the same run prints no web event.
  const std::string plain = dir.Utf8File("q/Q.pwp");
  out = pw::test::RunCommand(host + " project new " + plain, status);
  ASSERT_EQ(status, 0) << out;
  out = pw::test::RunCommand(host + " run " + source + "/examples/web-events.js --project " + plain +
                           " --browser iexplore --url " + source + "/examples/web/form.html",
                       status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out.find("Web Testing Events."), std::string::npos) << out;
}

}  // namespace
