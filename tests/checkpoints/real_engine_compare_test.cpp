// The web comparison against the real engine (CTest "checkpoints_engine"), one engine start for
// the file: the document road (the engine's own outerHTML, marked sections removed, non-Latin
// text kept), the server road of a page, the element's Check and Compare with their entries, the
// report page opened in the engine, and the example end to end through pwhost (add, a failing
// run with its report, the update from the report's link, a passing run, the docked editor's
// commands and the README's two pictures of it, compared by their pixels).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include <sys/stat.h>
#include <sys/wait.h>

#include "browser/browser.h"
#include "checkpoints/common/checkpoint_keys.h"
#include "checkpoints/compare/html_tags.h"
#include "checkpoints/compare/page_html.h"
#include "checkpoints/compare/report.h"
#include "checkpoints/comparison_item.h"
#include "core/options/options_name_pool.h"
#include "host/browsers/browsers.h"
#include "host/test_host.h"
#include "platform/automation/bstr.h"
#include "platform/com/guid.h"
#include "platform/rtl/strings.h"
#include "graphics/png.h"
#include "tests/checkpoints/engine_suite.h"
#include "tests/support/golden.h"
#include "tests/support/engine_tests.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/module_library.h"
#include "tests/support/private_volume.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stepping_clock.h"
#include "tests/support/test_process.h"
#include "tests/support/watched_command.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/kernel/clock.h"
#include "tests/support/build_paths.h"

namespace pw::checkpoints {
namespace {

class RealEngineCompare : public TEngineSuite<RealEngineCompare> {
 protected:
  // Opens a file of that text and answers the page node.
  IpwSysNode* Open(const std::string& name, const std::string& text) {
    std::ofstream(dir_->Utf8File(name), std::ios::binary) << text;
    host_->Browsers().Navigate(*browser_, "file://" + dir_->Utf8File(name));
    return static_cast<IpwSysNodeEx*>(browser_->node.Get());
  }
  static WideString EngineText(const std::string& expression) {
    const auto value = browser_->page->Evaluate(expression);
    return Utf8ToWide(value.object.value("value", std::string()));
  }
  ComPtr<TpwWebCmpProjectItem> Item(std::int32_t mode, const WideString& html) {
    GUID key{};
    EXPECT_EQ(CreateGuid(key), S_OK);
    auto item = MakeObject<TpwWebCmpProjectItem>(nullptr, kWebComparisonType, key);
    EXPECT_EQ(item->Initialize(host_->Manager()), S_OK);
    item->SetMode(mode);
    item->SetHTML(BString(html).Get());
    return item;
  }

};


// With its mark: the server road reads a file without one as ANSI.
const std::string kMarked =
    "\xEF\xBB\xBF<!DOCTYPE html><html><head><meta charset='utf-8'><title>T</title></head><body><p>\xC4\x8D "
    "\xE4\xB8\xAD</p>"
    "<!--ProbewrightHiddenNodes{{--><div id='tool'>inserted</div><!--}}ProbewrightHiddenNodes--><p>end</p>"
    "</body></html>";

TEST_F(RealEngineCompare, TheDocumentRoadIsTheEnginesOuterHtmlWithoutMarkedSections) {
  auto* page = Open("marked.html", kMarked);
  const TPageText text = GetPageOuterHtml(page);
  ASSERT_TRUE(text.ok) << WideToUtf8(text.reason);
  const WideString engine = EngineText("document.documentElement.outerHTML");
  ASSERT_NE(engine.find(u"ProbewrightHiddenNodes"), WideString::npos);
  EXPECT_EQ(text.html, RemoveMarkedSections(engine, kHiddenNodesStart, kHiddenNodesEnd));
  EXPECT_EQ(text.html.find(u"ProbewrightHiddenNodes"), WideString::npos);
  EXPECT_EQ(text.html.find(u"inserted"), WideString::npos);
  EXPECT_NE(text.html.find(u"<p>č 中</p>"), WideString::npos) << WideToUtf8(text.html);
  // The server road of the same page reads its file.
  const TPageText raw = GetRawPageHtml(page, {});
  ASSERT_TRUE(raw.ok) << WideToUtf8(raw.reason);
  EXPECT_NE(raw.html.find(u"<p>č 中</p><!--ProbewrightHiddenNodes{{-->"), WideString::npos);
  EXPECT_FALSE(GetPageOuterHtml(nullptr).ok);
}

// The document road refuses a page the engine loaded as an HTTP error, with its status, as the
// server road does; a page answered 200 or a file is read.
TEST_F(RealEngineCompare, TheDocumentRoadRefusesAnHttpErrorPage) {
  test::LoopbackHttpServer server;
  test::LoopbackHttpServer::Page missing;
  missing.status = 404;
  missing.body = "<html><body><h1>Not Found</h1></body></html>";
  test::LoopbackHttpServer::Page found;
  found.body = "<html><body><p>found</p></body></html>";
  server.Put("/missing.html", missing);
  server.Put("/found.html", found);
  auto* page = static_cast<IpwSysNodeEx*>(browser_->node.Get());
  host_->Browsers().Navigate(*browser_, server.Url("/missing.html"));
  const TPageText refused = GetPageOuterHtml(page);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.reason, u"the server answered 404 for \"" + Utf8ToWide(server.Url("/missing.html")) + u"\"");
  EXPECT_FALSE(GetRawPageHtml(page, {}).ok);  // the server road says the same
  host_->Browsers().Navigate(*browser_, server.Url("/found.html"));
  const TPageText read = GetPageOuterHtml(page);
  ASSERT_TRUE(read.ok) << WideToUtf8(read.reason);
  EXPECT_NE(read.html.find(u"<p>found</p>"), WideString::npos);
  EXPECT_TRUE(GetPageOuterHtml(Open("file.html", "<p>file</p>")).ok);
}

TEST_F(RealEngineCompare, CheckAndCompareOnAPage) {
  auto* page = Open("cmp.html",
                    "<!DOCTYPE html><html><head><title>C</title></head><body><a href='a.html'>A</a>"
                    "<img src='x.png'></body></html>");
  const WideString actual = GetPageOuterHtml(page).html;
  auto item = Item(kCompareEntire, actual);
  const std::size_t before = host_->Log().Entries().size();
  EXPECT_TRUE(item->RunCompare(page, true, 0, 3));
  EXPECT_TRUE(item->RunCheck(page, 0));
  auto entries = host_->Log().Entries();
  ASSERT_EQ(entries.size(), before + 2);
  EXPECT_EQ(entries[before].text, u"The " + item->Name() + u" checkpoint has beed passed successfully.");
  EXPECT_EQ(entries[before + 1].kind, host::LogEntry::Checkpoint);
  EXPECT_EQ(entries[before + 1].text, u"The web comparison checkpoint \"" + item->Name() + u"\" passed.");

  // A changed link: Compare posts the difference by its message type, or nothing.
  item->SetMode(kCompareLinks | kCompareImages);
  item->SetHTML(BString(u"<html><body><a href=\"b.html\">A</a><img src=\"x.png\"></body></html>").Get());
  EXPECT_FALSE(item->RunCompare(page, true, 0, 2));
  entries = host_->Log().Entries();
  ASSERT_EQ(entries.size(), before + 3);
  EXPECT_EQ(entries.back().kind, host::LogEntry::Warning);
  EXPECT_EQ(entries.back().text, u"Comparison failed (the 'Compare links' option was used).");
  EXPECT_TRUE(WideToUtf8(entries.back().additionalText)
                  .starts_with("The following elements exist in the stored document, but are absent from the actual "
                               "document:\r\n\"<a href=\"b.html\">A</a>\"\r\n\r\n"))
      << WideToUtf8(entries.back().additionalText);
  EXPECT_FALSE(item->RunCompare(page, false, 0, 3));
  EXPECT_FALSE(item->RunCompare(page, true, 0, 0));
  EXPECT_EQ(host_->Log().Entries().size(), before + 3);

  // Check: one failed entry with the differences collected; the actual page kept.
  EXPECT_FALSE(item->RunCheck(page, -1));
  entries = host_->Log().Entries();
  ASSERT_EQ(entries.size(), before + 4);
  EXPECT_EQ(entries.back().kind, host::LogEntry::Error);
  EXPECT_EQ(entries.back().text,
            u"The web comparison checkpoint \"" + item->Name() + u"\" failed. See Additional Information for details.");
  EXPECT_NE(entries.back().additionalText.find(u"\"<a href=\"a.html\">A</a>\""), WideString::npos);
  EXPECT_EQ(item->ActualHtml(), actual);

  // A run stopped (its time-out, the run control) while Check and Compare read the page: each
  // says so in a message and posts no verdict.
  host_->Projects().RequestStop();
  const std::size_t beforeStop = host_->Log().Entries().size();
  EXPECT_FALSE(item->RunCheck(page, -1));
  EXPECT_FALSE(item->RunCompare(page, true, 0, 3));
  host_->Projects().ClearStop();
  entries = host_->Log().Entries();
  ASSERT_EQ(entries.size(), beforeStop + 2);
  for (std::size_t i = beforeStop; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].kind, host::LogEntry::Message);
    EXPECT_EQ(entries[i].text,
              u"The web comparison checkpoint \"" + item->Name() + u"\" was stopped with the run: it has no result.");
  }

  // No page object and no source page; then a page object that is no page.
  EXPECT_FALSE(item->RunCheck(nullptr, 0));
  entries = host_->Log().Entries();
  EXPECT_EQ(entries.back().additionalText, u"The page does not exist.\r\n\r\n");
  EXPECT_FALSE(item->RunCompare(nullptr, true, 0, 3));
  EXPECT_EQ(host_->Log().Entries().back().text, u"The page does not exist.");
  auto process = browser_->node->Parent();
  ASSERT_TRUE(process);
  EXPECT_FALSE(item->RunCompare(static_cast<IpwSysNodeEx*>(process.Get()), true, 0, 3));
  EXPECT_EQ(host_->Log().Entries().back().text, u"Invalid argument. The supplied object is not a web page object.");
  EXPECT_FALSE(item->RunCheck(static_cast<IpwSysNodeEx*>(process.Get()), 0));
  EXPECT_EQ(host_->Log().Entries().back().additionalText.substr(0, 63),
            u"Invalid argument. The supplied object is not a web page object.");
  item->Finalize();
}

// While a test runs a failed comparison waits for the page in rounds of 100 ms of the clock
// (a stepping clock: no real time), the indicator showing the wait each round and hidden again;
// with "Update WebTesting elements" on, the page becomes the stored HTML and the answer is True.
TEST_F(RealEngineCompare, RoundsWhileARunGoesOnAndTheUpdateOption) {
  auto* page = Open("rounds.html", "<!DOCTYPE html><html><body><a href='now.html'>N</a></body></html>");
  auto item = Item(kCompareLinks, u"<html><body><a href=\"then.html\">N</a></body></html>");
  {
    test::SteppingClock clock;
    ScopedClock scoped(clock);
    host::ScopedRunState running(host_->RunState(), keys::kRunStateRunning);
    const std::size_t events = host_->Indicator().Events().size();
    EXPECT_FALSE(item->RunCompare(page, true, 350, 3));
    const auto all = host_->Indicator().Events();
    const std::vector<WideString> rounds(all.begin() + static_cast<std::ptrdiff_t>(events), all.end());
    const WideString push = u"push \"" + item->Name() + u"\" is waiting for valid page content.";
    ASSERT_EQ(rounds.size(), 8u);  // rounds at 0, 100, 200 and 300 ms
    for (std::size_t i = 0; i < rounds.size(); ++i) EXPECT_EQ(rounds[i], i % 2 ? u"restore" : push) << i;
    EXPECT_EQ(clock.Slept(), 400u);
  }
  auto option = host_->Settings().DefineSetting(kUpdateWebTestingElementsOption, host::kSettingBoolean,
                                                u"Update WebTesting elements", OleVariant(true));
  const std::size_t before = host_->Log().Entries().size();
  EXPECT_TRUE(item->RunCheck(page, 0));
  EXPECT_NE(item->Data().html.find(u"now.html"), WideString::npos);
  EXPECT_TRUE(item->IsModified());
  ASSERT_EQ(option->put_Value(OleVariant(false).Get()), S_OK);
  EXPECT_TRUE(item->RunCheck(page, 0));
  EXPECT_EQ(host_->Log().Entries().size(), before + 2);
  item->Finalize();
}

TEST_F(RealEngineCompare, TheReportOpensAsTextWithItsLinkAndRunsNoScript) {
  const WideString report = BuildComparisonReport(u"\"<a href=\"x\">x</a>\"</xml><script>alert('ran')</script>",
                                                  u"checkpointupdate://1|{01234567-89AB-CDEF-0123-456789ABCDEF}|"
                                                  u"{17BF34D0-AE47-4FF1-8EF5-3372ED65F4B0}|CheckpointData/c.html|Cmp1|",
                                                  u"Cmp1");
  Open("report.html", "\xEF\xBB\xBF" + WideToUtf8(report));
  EXPECT_EQ(browser_->dialogWindow, HWND(0));
  EXPECT_EQ(EngineText("document.scripts.length + ''"), u"0");
  EXPECT_EQ(EngineText("document.getElementById('container').innerText"),
            u"\"<a href=\"x\">x</a>\"</xml><script>alert('ran')</script>");
  EXPECT_EQ(EngineText("document.links[0].textContent"), u"Update the \"Cmp1\" checkpoint.");
  EXPECT_EQ(EngineText("document.links[0].getAttribute('href')").substr(0, 21), u"checkpointupdate://1|");
}

// A run whose reports or comparison data cannot be written (their folder on a full volume, a
// private tmpfs filled to its last block) fails naming the reason and leaves nothing on the volume:
// no report, no data file, no folder made for them, and the project there as it was.
TEST(RealEngineCompareExample, OnAFullVolumeTheRunsReportsAndDataLeaveNothingBehind) {
  if (!test::EngineTestsWanted()) GTEST_SKIP() << "the engine tests run in the test checkpoints_engine";
  test::ScratchDir dir;
  const std::string host = test::HostDir(), source = test::SourceDir(), project = dir.Utf8File("c/C.pwp");
  const std::string volume = dir.Utf8File("volume");
  std::filesystem::create_directories(volume);
  int status = 0;
  const std::string out =
      test::RunCommand(host + "/pwhost checkpoint add " + project +
                           " comparison Cmp1 --page 'Sys.Browser(\"chrome\").Page(\"*compare.html\")'"
                           " --browser chrome --url " +
                           source + "/examples/web/compare.html --mode links,images",
                       status);
  ASSERT_EQ(status, 0) << out;
  const auto run = [&](const std::string& projectFile, const std::string& reports) {
    return host + "/pwhost run " + source + "/examples/web-compare.js --project " + projectFile +
           " --browser chrome --url " + source + "/examples/web/compare.html --reports " + reports;
  };
  // Each run's exit, what it printed and what changed on the volume, a field each.
  const test::PrivateVolumeRun full = test::RunOnPrivateVolume(volume, 4 << 20, [&](const std::string& top) {
    std::filesystem::copy(dir.Utf8File("c"), top + "/c", std::filesystem::copy_options::recursive);
    if (const std::string why = test::FillVolume(top + "/.fill"); !why.empty()) return "not filled: " + why;
    std::string report;
    for (const std::string& command : {run(project, top + "/r"), run(top + "/c/C.pwp", dir.Utf8File("r2"))}) {
      const auto before = test::TreeEntries(top);
      int code = -1;
      const std::string printed = test::RunCommand(command, code);
      std::string changes;
      for (const auto& [name, what] : test::TreeChanges(before, test::TreeEntries(top)))
        changes += name + " " + what + "\n";
      report += std::to_string(code) + '\x1F' + printed + '\x1F' + changes + '\x1E';
    }
    return report;
  });
  if (!full.skipped.empty()) GTEST_SKIP() << "no private volume: " << full.skipped;
  ASSERT_TRUE(full.ended) << full.report;
  std::vector<std::string> fields;
  for (std::size_t at = 0; at < full.report.size();) {
    const std::size_t end = full.report.find_first_of("\x1E\x1F", at);
    fields.push_back(full.report.substr(at, end - at));
    at = end == std::string::npos ? full.report.size() : end + 1;
  }
  ASSERT_EQ(fields.size(), 6u) << full.report;
  const char* what[] = {"the reports", "the comparison's data file"};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(what[i]);
    EXPECT_EQ(fields[3 * i], "3") << fields[3 * i + 1];
    EXPECT_NE(fields[3 * i + 1].find("No space left on device"), std::string::npos) << fields[3 * i + 1];
    EXPECT_EQ(fields[3 * i + 2], "") << fields[3 * i + 1];
  }
}

TEST(RealEngineCompareExample, TheComparisonExampleEndToEnd) {
  if (!test::EngineTestsWanted()) GTEST_SKIP() << "the engine tests run in the test checkpoints_engine";
  test::ScratchDir dir;
  const std::string host = test::HostDir(), source = test::SourceDir(), project = dir.Utf8File("c/C.pwp");
  const std::string reports = dir.Utf8File("c/r");
  int status = 0;
  std::string out =
      test::RunCommand(host + "/pwhost checkpoint add " + project +
                                " comparison Cmp1 --page 'Sys.Browser(\"chrome\").Page(\"*compare.html\")'"
                                " --browser chrome --url " +
                                source + "/examples/web/compare.html --mode links,images",
                            status);
  ASSERT_EQ(status, 0) << out;
  const std::string run = host + "/pwhost run " + source + "/examples/web-compare.js --project " + project +
                          " --browser chrome --url " + source + "/examples/web/compare.html --reports ";
  out = test::RunCommand(run + reports, status);
  EXPECT_EQ(status, 1) << out;  // the failed checkpoint fails the test
  // The entry's details break their lines with CR LF; printed on the pipe, with LF alone.
  EXPECT_EQ(out.find('\r'), std::string::npos) << out;
  const std::string expected[] = {
      "Error: The web comparison checkpoint \"Cmp1\" failed. See Additional Information for details. (The following "
      "elements exist in the stored document, but are absent from the actual document:\n"
      "\"<a id=\"offer\" href=\"offer.html\">Today's offer</a>\"",
      "\"<img id=\"logo\" src=\"sale.png\" alt=\"Logo\">\"",
      "[report " + reports + "/1.html]\n",
      "Warning: Comparison failed (the 'Compare links' option was used).",
      "Warning: Comparison failed (the 'Compare images' option was used).",
      "Message: Check: false, Compare: false\n",
  };
  std::size_t at = 0;
  for (const auto& line : expected) {
    const std::size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << out;
    at = found + 1;
  }
  // The data file beside the project and the report's link to it.
  std::ifstream in(reports + "/1.html", std::ios::binary);
  const std::string report((std::istreambuf_iterator<char>(in)), {});
  std::smatch match;
  ASSERT_TRUE(std::regex_search(report, match, std::regex("href=\"(checkpointupdate://[^\"]*)\""))) << report;
  const std::string link = match[1];
  EXPECT_TRUE(
      std::regex_match(link, std::regex("checkpointupdate://1\\|\\{[0-9A-F-]{36}\\}\\|"
                                        "\\{17BF34D0-AE47-4FF1-8EF5-3372ED65F4B0\\}\\|"
                                        "CheckpointData/checkpoint_[0-9]{4}-[0-9]{2}-[0-9]{2}\\.html\\|Cmp1\\|")))
      << link;
  EXPECT_EQ(report.find("<script"), std::string::npos);
  // A FIFO where a report goes: the run is not held up by it (the atomic writer never opens its
  // target), and the FIFO stays.
  const std::filesystem::path fifoReports = dir.Path() / "c" / "r3";
  std::filesystem::create_directories(fifoReports);
  ASSERT_EQ(::mkfifo((fifoReports / "1.html").c_str(), 0600), 0);
  const test::WatchedRun held =
      test::RunWatchedCommand(run + fifoReports.string(), {(fifoReports / "1.html").string()});
  EXPECT_EQ(held.stuck, "") << held.printed;
  EXPECT_NE(held.printed.find("Message: Check: false, Compare: false\n"), std::string::npos) << held.printed;
  EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(fifoReports / "1.html")));
  // A reports folder that cannot be made (a file stands in its path) fails the run, naming it;
  // the entry's line says it has a report that was not written.
  const std::string unwritable = reports + "/1.html/r";
  const std::string failed = test::RunCommand(run + unwritable, status);
  EXPECT_EQ(status, 3) << failed;  // what the run keeps could not be written
  EXPECT_NE(failed.find(" [report]\n"), std::string::npos) << failed;
  EXPECT_NE(failed.find("pwhost run: could not write the report 1.html into the folder " + unwritable +
                        ": Not a directory\n"),
            std::string::npos)
      << failed;
  // The update takes the saved page; the next run passes.
  out = test::RunCommand(host + "/pwhost checkpoint update " + project + " '" + link + "'", status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("updated Cmp1 ("), std::string::npos) << out;
  out = test::RunCommand(run + dir.Utf8File("c/r2"), status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Checkpoint: The web comparison checkpoint \"Cmp1\" passed."), std::string::npos) << out;
  EXPECT_NE(out.find("Message: Check: true, Compare: true"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(dir.Utf8File("c/r2")));
  // The docked editor as the README goes on: the mode, an edit undone and redone, the update
  // from the live page, then its two pictures, which are the README's (docs/pictures) by their
  // pixels.
  const std::string edit = host + "/pwhost checkpoint edit " + project + " Cmp1 ";
  out = test::RunCommand(edit + "--do 'select cbMode 2' --do 'uncheck cbCmpLinks'", status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("mode=images"), std::string::npos) << out;
  out = test::RunCommand(edit + "--do \"type edHTML '<!-- x -->'\" --command Undo --command Redo", status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("run\tRedo\tenabled 1\tanswer 0\n"), std::string::npos) << out;
  out = test::RunCommand(
      edit + "--browser chrome --url " + source + "/examples/web/compare.html --do 'answer yes' --do 'click btnUpdate'",
      status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("The checkpoint has been updated successfully."), std::string::npos) << out;
  const std::string sourcePng = dir.Utf8File("c/source.png"), htmlPng = dir.Utf8File("c/html.png");
  out = test::RunCommand(edit + "--png " + sourcePng, status);
  ASSERT_EQ(status, 0) << out;
  out = test::RunCommand(edit + "--do 'tab cxPageControl HTML' --png " + htmlPng, status);
  ASSERT_EQ(status, 0) << out;
  for (const auto& [file, picture] :
       {std::pair{sourcePng, "comparison-editor-source.png"}, std::pair{htmlPng, "comparison-editor-html.png"}}) {
    const std::string bytes = test::ReadFileBytes(file);
    ASSERT_FALSE(bytes.empty()) << file;
    pw::testing::CheckGolden(graphics::ReadPng(std::vector<std::uint8_t>(bytes.begin(), bytes.end())), "docs/pictures",
                             picture);
  }
}

}  // namespace
}  // namespace pw::checkpoints
