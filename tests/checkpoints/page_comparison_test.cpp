// CompareWebDocuments over stubs: the modes, the retry rounds on the manual clock with their
// shared deadline and indicator, KeepActual, the entries' texts and the update option.
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "checkpoints/compare/page_comparison.h"
#include "checkpoints/compare/stored_page.h"
#include "platform/kernel/clock.h"
#include "platform/rtl/strings.h"

namespace pw::checkpoints {
namespace {

struct Entry {
  WideString message, additional;
  std::int32_t type;
};

class StubItem final : public TComparisonItem {
 public:
  WideString name = u"Cmp1";
  std::int32_t mode = kCompareEntire;
  WideString html;
  WideString actualKept;
  int updates = 0, modifications = 0;

  WideString ItemName() override { return name; }
  std::int32_t ItemMode() override { return mode; }
  WideString StoredHtml() override { return html; }
  void UpdateStoredHtml(const WideString& value) override {
    ++updates;
    if (CollapseHtmlWhitespace(value) == CollapseHtmlWhitespace(html)) return;
    html = value;
    ++modifications;
  }
  void KeepActualHtml(const WideString& value) override { actualKept = value; }
};

class StubSite final : public TComparisonSite {
 public:
  explicit StubSite(ManualClock& clock) : clock_(clock) {}
  void Reset() {
    pages.clear();
    exists = updateOption = throwOnWait = false;
    exists = running = true;
    stopped = false;
    stopOnWait = 0;
    fetches = shows = hides = waits = 0;
    entries.clear();
    waitingText.clear();
  }
  // The pages the fetches give, in order; the last one stays.
  std::deque<TPageText> pages;
  bool exists = true, updateOption = false, running = true;
  int fetches = 0, shows = 0, hides = 0, waits = 0;
  bool throwOnWait = false;
  // The run is stopped: from the start, or at that wait (0: never).
  bool stopped = false;
  int stopOnWait = 0;
  std::vector<Entry> entries;
  WideString waitingText;

  TPageText FetchActual() override {
    ++fetches;
    TPageText p = pages.front();
    if (pages.size() > 1) pages.pop_front();
    return p;
  }
  bool PageExists() override { return exists; }
  bool UpdateOptionOn() override { return updateOption; }
  bool TestRunning() override { return running; }
  bool Stopped() override { return stopped; }
  void Wait(std::uint32_t ms) override {
    ++waits;
    if (stopOnWait && waits == stopOnWait) stopped = true;
    if (throwOnWait) throw std::runtime_error("stopped");
    clock_.Advance(ms);
  }
  void ShowWaiting(WideStringView text) override {
    ++shows;
    waitingText = WideString(text);
  }
  void HideWaiting() override { ++hides; }
  void PostEntry(WideStringView message, WideStringView additional, std::int32_t type) override {
    entries.push_back({WideString(message), WideString(additional), type});
  }

 private:
  ManualClock& clock_;
};

class PageComparison : public ::testing::Test {
 protected:
  ManualClock clock_{1000};
  ScopedClock scoped_{clock_};
  StubItem item_;
  StubSite site_{clock_};
};

const WideString kStored =
    u"<html><body><p>Hello</p><a href=\"a.htm\">A</a><img src=\"x.png\"><input name=q></body></html>";
const WideString kSameLooser =
    u"<HTML>\n <BODY>  <P>Hello</P>\n<A HREF=a.htm>A</A> <IMG SRC=\"x.png\"><INPUT NAME=\"q\"></BODY></HTML>";
const WideString kOtherLink =
    u"<html><body><p>Hello</p><a href=\"b.htm\">A</a><img src=\"x.png\"><input name=q></body></html>";
const WideString kOtherTags = u"<html><body><div>Hello</div></body></html>";

TEST_F(PageComparison, ModesTable) {
  struct Case {
    std::int32_t mode;
    WideString actual;
    bool passed;
    WideString message;  // of the one entry when it fails
  } cases[] = {
      {kCompareEntire, kStored, true, {}},
      {kCompareEntire | kCompareStructure, kOtherLink, false,
       u"Comparison failed (the 'Compare entire HTML' option was used)."},
      {kCompareStructure, kOtherLink, true, {}},
      {kCompareStructure | kCompareLinks, kOtherTags, false,
       u"Comparison failed (the 'Compare only tag structure' option was used)."},
      {kCompareLinks, kOtherLink, false, u"Comparison failed (the 'Compare links' option was used)."},
      {kCompareImages | kCompareInputs, kOtherLink, true, {}},
      {kCompareLinks | kCompareImages | kCompareInputs, kStored, true, {}},
      {32, kOtherTags, true, {}},  // no known bit: nothing compared
      {0, kStored, false, u"Comparison failed (the 'Compare only specified tags' option was used)."},
  };
  site_.running = false;
  for (const auto& c : cases) {
    item_.mode = c.mode;
    item_.html = kStored;
    site_.pages = {TPageText::Of(c.actual)};
    site_.entries.clear();
    EXPECT_EQ(CompareWebDocuments(item_, site_, true, 0, 3, false), c.passed) << c.mode;
    if (c.passed) {
      EXPECT_TRUE(site_.entries.empty()) << c.mode;
    } else {
      ASSERT_EQ(site_.entries.size(), 1u) << c.mode;
      EXPECT_EQ(site_.entries[0].message, c.message) << c.mode;
      EXPECT_EQ(site_.entries[0].type, 3);
    }
  }
  // Mode 28 runs all three element checks, each failing one posting its entry.
  item_.mode = kCompareLinks | kCompareImages | kCompareInputs;
  site_.pages = {TPageText::Of(u"<a href=z>Z</a><img src=y><input type=checkbox>")};
  site_.entries.clear();
  EXPECT_FALSE(CompareWebDocuments(item_, site_, true, 0, 2, true));
  ASSERT_EQ(site_.entries.size(), 3u);
  EXPECT_EQ(site_.entries[2].message, u"Comparison failed (the 'Compare input elements' option was used).");
  EXPECT_EQ(item_.actualKept, u"<a href=z>Z</a><img src=y><input type=checkbox>");
}

TEST_F(PageComparison, EntireHtmlTextsAndElementTexts) {
  site_.running = false;
  item_.html = kStored;
  site_.pages = {TPageText::Of(kSameLooser)};
  EXPECT_TRUE(CompareWebDocuments(item_, site_, true, 0, 3, false));

  site_.pages = {TPageText::Of(kOtherLink)};
  EXPECT_FALSE(CompareWebDocuments(item_, site_, true, 0, 3, false));
  ASSERT_EQ(site_.entries.size(), 1u);
  EXPECT_EQ(WideToUtf8(site_.entries[0].additional),
            "The following code:\r\n<a href=\"a.htm\">A</a><img src=\"x.png\"><input name=q></body></html>\r\n\r\n"
            "was changed to:\r\n<a href=\"b.htm\">A</a><img src=\"x.png\"><input name=q></body></html>");

  // Two equal links stored, one left: one entry under the stored heading.
  item_.mode = kCompareLinks;
  item_.html = u"<a href=x>X</a><a href=x>X</a><a href=y>Y</a>";
  site_.pages = {TPageText::Of(u"<A HREF=x>X</A><a href=z>Z</a><a href=y>Y</a>")};
  site_.entries.clear();
  EXPECT_FALSE(CompareWebDocuments(item_, site_, true, 0, 3, false));
  ASSERT_EQ(site_.entries.size(), 1u);
  EXPECT_EQ(WideToUtf8(site_.entries[0].additional),
            "The following elements exist in the stored document, but are absent from the actual document:\r\n"
            "\"<a href=x>X</a>\"\r\n\r\n"
            "The following elements exist in the actual document, but are absent from the stored document:\r\n"
            "\"<a href=z>Z</a>\"\r\n");
  // Without Log nothing is posted; KeepActual keeps the page all the same for element checks.
  site_.entries.clear();
  EXPECT_FALSE(CompareWebDocuments(item_, site_, false, 0, 3, true));
  EXPECT_TRUE(site_.entries.empty());
  EXPECT_FALSE(item_.actualKept.empty());
  // Entire mode keeps the page only when it logs.
  item_.mode = kCompareEntire;
  item_.actualKept.clear();
  EXPECT_FALSE(CompareWebDocuments(item_, site_, false, 0, 3, true));
  EXPECT_TRUE(item_.actualKept.empty());
}

TEST_F(PageComparison, RetriesUntilThePagePassesOrTheDeadline) {
  item_.html = kStored;
  // Fails twice, then passes: two rounds.
  site_.pages = {TPageText::Of(kOtherLink), TPageText::Of(kOtherLink), TPageText::Of(kStored)};
  EXPECT_TRUE(CompareWebDocuments(item_, site_, true, 5000, 3, false));
  EXPECT_EQ(site_.waits, 2);
  EXPECT_EQ(site_.shows, 2);
  EXPECT_EQ(site_.hides, 2);
  EXPECT_EQ(site_.waitingText, u"\"Cmp1\" is waiting for valid page content.");
  EXPECT_TRUE(site_.entries.empty());

  // Never passes: rounds until the clock is past the deadline (1000 ms / 100 ms steps).
  site_.Reset();
  site_.pages = {TPageText::Of(kOtherLink)};
  EXPECT_FALSE(CompareWebDocuments(item_, site_, true, 1000, 3, false));
  EXPECT_EQ(site_.waits, 11);
  EXPECT_EQ(site_.shows, site_.hides);
  EXPECT_EQ(site_.entries.size(), 1u);

  // Time-out 0: at most one round; no test running: none.
  for (bool running : {true, false}) {
    site_.Reset();
    site_.running = running;
    site_.pages = {TPageText::Of(kOtherLink)};
    EXPECT_FALSE(CompareWebDocuments(item_, site_, true, 0, 3, false));
    EXPECT_EQ(site_.waits, running ? 1 : 0);
  }

  // A page that no longer exists is not fetched again; the deadline still ends the rounds.
  site_.Reset();
  site_.exists = false;
  site_.pages = {TPageText::Of(kOtherLink), TPageText::Of(kStored)};
  EXPECT_FALSE(CompareWebDocuments(item_, site_, true, 300, 3, false));
  EXPECT_EQ(site_.fetches, 1);
  EXPECT_EQ(site_.waits, 4);
}

TEST_F(PageComparison, TheDeadlineIsSharedByTheElementChecks) {
  item_.mode = kCompareLinks | kCompareImages;
  item_.html = u"<a href=x>X</a><img src=i>";
  site_.pages = {TPageText::Of(u"<a href=y>Y</a><img src=j>")};
  EXPECT_FALSE(CompareWebDocuments(item_, site_, true, 500, 3, false));
  // Links: rounds until past 1500; images: the same deadline, already past, so no round.
  EXPECT_EQ(site_.waits, 6);
  EXPECT_EQ(site_.entries.size(), 2u);
}

TEST_F(PageComparison, TheIndicatorIsHiddenWhenARoundRaises) {
  item_.html = kStored;
  site_.pages = {TPageText::Of(kOtherLink)};
  site_.throwOnWait = true;
  EXPECT_THROW(CompareWebDocuments(item_, site_, true, 1000, 3, false), std::runtime_error);
  EXPECT_EQ(site_.shows, 1);
  EXPECT_EQ(site_.hides, 1);
}

TEST_F(PageComparison, AFailedRetrievalIsAFailureWithItsReason) {
  site_.running = false;
  item_.html = kStored;
  for (std::int32_t mode : {kCompareEntire, kCompareStructure, kCompareLinks}) {
    item_.mode = mode;
    site_.pages = {TPageText::Failure(u"the server answered 500")};
    site_.entries.clear();
    EXPECT_FALSE(CompareWebDocuments(item_, site_, true, 0, 3, true)) << mode;
    ASSERT_EQ(site_.entries.size(), 1u);
    EXPECT_EQ(site_.entries[0].additional, u"Unable to read the HTML of the page: the server answered 500");
    EXPECT_TRUE(item_.actualKept.empty());
  }
}

// A run stopped while the comparison reads or waits (the read then fails as the stop abandons
// it) ends the comparison at once: false, nothing posted, kept or stored, in every mode.
TEST_F(PageComparison, AStoppedRunGivesNoVerdict) {
  item_.html = kStored;
  for (std::int32_t mode : {kCompareEntire, kCompareStructure, kCompareLinks, kCompareImages | kCompareInputs}) {
    for (int stopAt : {0, 1, 3}) {
      for (bool update : {false, true}) {
        if (update && stopAt > 0) continue;  // the update reads once, without rounds
        SCOPED_TRACE(testing::Message() << "mode " << mode << ", stop at wait " << stopAt << ", update " << update);
        site_.Reset();
        site_.updateOption = update;
        site_.stopped = stopAt == 0;
        site_.stopOnWait = stopAt;
        site_.pages = {TPageText::Failure(u"the page's document has no root element")};
        item_.mode = mode;
        item_.actualKept.clear();
        const WideString before = item_.html;
        EXPECT_FALSE(CompareWebDocuments(item_, site_, true, 1000, 3, true));
        EXPECT_TRUE(site_.entries.empty());
        EXPECT_TRUE(item_.actualKept.empty());
        EXPECT_EQ(item_.html, before);
        EXPECT_EQ(item_.updates, 0);
        EXPECT_LE(site_.waits, stopAt);  // no round after the stop
      }
    }
  }
}

TEST_F(PageComparison, TheUpdateOptionStoresTheFetchedPage) {
  site_.updateOption = true;
  item_.html = kStored;
  // Changed: stored and passed, nothing compared or logged.
  site_.pages = {TPageText::Of(kOtherTags)};
  EXPECT_TRUE(CompareWebDocuments(item_, site_, true, 0, 3, false));
  EXPECT_EQ(item_.html, kOtherTags);
  EXPECT_EQ(item_.modifications, 1);
  // Whitespace only: unmodified.
  site_.pages = {TPageText::Of(u"  \n<html><body><div>Hello</div></body></html>\r\n")};
  EXPECT_TRUE(CompareWebDocuments(item_, site_, true, 0, 3, false));
  EXPECT_EQ(item_.modifications, 1);
  // A failed retrieval: not stored, False.
  site_.pages = {TPageText::Failure(u"no page")};
  EXPECT_FALSE(CompareWebDocuments(item_, site_, true, 0, 3, false));
  EXPECT_EQ(item_.html, kOtherTags);
  EXPECT_EQ(item_.updates, 2);
  ASSERT_EQ(site_.entries.size(), 1u);
  EXPECT_EQ(site_.entries[0].message, u"Unable to read the HTML of the page: no page");
}

}  // namespace
}  // namespace pw::checkpoints
