/*
 * Decides whether a page still matches its stored HTML and words the log entries for a mismatch.
 * One run object holds the last fetched page and a deadline, and each comparison goes through its
 * retry loop, which replaces that page before comparing again. Later element checks therefore
 * start from the page the earlier ones ended with and use up the same time-out. The update option
 * is handled before the mode is read, and a stop of the run ends the work without an entry.
 */
#include "checkpoints/compare/page_comparison.h"

#include <algorithm>
#include <optional>

#include "checkpoints/compare/stored_page.h"
#include "platform/kernel/clock.h"
#include "platform/rtl/strings.h"

namespace pw::checkpoints {

namespace {

// One row per element kind: the mode bit that turns it on, what ExtractElements is asked for, and
// the entry's message. The rows' order is the order of the checks and of their entries; mode 20 (4
// + 16) runs links, then inputs.
struct TElementCheck {
  std::int32_t bit;
  WideStringView tag;
  bool withContent;
  WideStringView message;
};
constexpr TElementCheck kElementChecks[] = {
    {kCompareLinks, u"a", true, u"Comparison failed (the 'Compare links' option was used)."},
    {kCompareImages, u"img", false, u"Comparison failed (the 'Compare images' option was used)."},
    {kCompareInputs, u"input", false, u"Comparison failed (the 'Compare input elements' option was used)."},
};

// One call's state: the actual page and the deadline shared by its retries.
class TComparisonRun {
 public:
  // A negative time-out counts as 0: left as it is, -5 would wrap in the unsigned sum of
  // WithRetries to a deadline 5 ms in the past, and not even one round would run.
  TComparisonRun(TComparisonItem& item, TComparisonSite& site, std::int32_t timeoutMs)
      : item_(item), site_(site), timeoutMs_(std::max<std::int32_t>(timeoutMs, 0)) {}

  TPageText actual;

  // compareOnce() against the current actual page; on failure the rounds described in the
  // header. True once a comparison passes.
  template <class F>
  bool WithRetries(F&& compareOnce) {
    // The first try costs no wait and sets no deadline, so checks that pass at once leave the
    // whole time-out to a later one.
    if (compareOnce()) return true;
    Clock& clock = CurrentClock();
    if (!deadline_) deadline_ = clock.NowMs() + static_cast<std::uint64_t>(timeoutMs_);
    const WideString waiting = WideFormat(u"\"%s\" is waiting for valid page content.", {item_.ItemName()});
    // The deadline is tested only before a round, so the last one may end after it: with 250 ms
    // and instant fetches, rounds start at 0, 100 and 200 and the last comparison is made at 300.
    while (site_.TestRunning() && !site_.Stopped() && clock.NowMs() <= *deadline_) {
      site_.ShowWaiting(waiting);
      bool passed;
      try {
        site_.Wait(kRetryStepMs);
        // When the page is gone for the moment, the text fetched before stays and is compared
        // again.
        if (site_.PageExists()) actual = site_.FetchActual();
        passed = compareOnce();
      } catch (...) {
        site_.HideWaiting();
        throw;
      }
      site_.HideWaiting();
      if (passed) return true;
    }
    return false;
  }

 private:
  TComparisonItem& item_;
  TComparisonSite& site_;
  std::int32_t timeoutMs_;
  std::optional<std::uint64_t> deadline_;
};

}  // namespace

WideString UnreadablePageText(WideStringView reason) {
  return u"Unable to read the HTML of the page: " + WideString(reason);
}

// Each element stands quoted on its own line. An empty list leaves out its heading too, so two
// empty lists give an empty text.
WideString ElementListsText(const TTagList& stored, const TTagList& actual) {
  WideString text;
  auto entries = [&](const TTagList& list) {
    for (const auto& e : list) text += u"\"" + e + u"\"\r\n";
  };
  if (!stored.empty()) {
    text += u"The following elements exist in the stored document, but are absent from the actual document:\r\n";
    entries(stored);
    text += u"\r\n";
  }
  if (!actual.empty()) {
    text += u"The following elements exist in the actual document, but are absent from the stored document:\r\n";
    entries(actual);
  }
  return text;
}

bool CompareWebDocuments(TComparisonItem& item, TComparisonSite& site, bool log, std::int32_t timeoutMs,
                         std::int32_t messageType, bool keepActual) {
  TComparisonRun run(item, site, timeoutMs);
  run.actual = site.FetchActual();
  // Tested before the update option, so that a fetch cut short by a stop cannot replace the stored
  // HTML.
  if (site.Stopped()) return false;

  if (site.UpdateOptionOn()) {
    if (!run.actual.ok) {
      if (log) site.PostEntry(UnreadablePageText(run.actual.reason), {}, messageType);
      return false;
    }
    item.UpdateStoredHtml(run.actual.html);
    return true;
  }

  const std::int32_t mode = item.ItemMode();
  if (mode == 0) {
    site.PostEntry(u"Comparison failed (the 'Compare only specified tags' option was used).",
                   u"Invalid options were specified. Please select the objects to be compared.", messageType);
    return false;
  }
  const WideString stored = item.StoredHtml();
  auto keep = [&] {
    if (keepActual && run.actual.ok) item.KeepActualHtml(run.actual.html);
  };

  if (mode & (kCompareEntire | kCompareStructure)) {
    const bool entire = (mode & kCompareEntire) != 0;
    TSnippets snippets;
    const bool passed = run.WithRetries([&] {
      // A page that could not be read counts as a failed try, so a later round may still fetch it;
      // the snippets are then unset, and the entry gives the reason instead.
      if (!run.actual.ok) return false;
      return entire ? CompareHtmlTexts(stored, run.actual.html, &snippets)
                    : CompareTagSequences(stored, run.actual.html, &snippets);
    });
    if (passed) return true;
    if (site.Stopped()) return false;
    if (log) {
      keep();
      const WideString message = entire ? u"Comparison failed (the 'Compare entire HTML' option was used)."
                                        : u"Comparison failed (the 'Compare only tag structure' option was used).";
      const WideString additional = run.actual.ok
                                        ? WideFormat(u"The following code:\r\n%s\r\n\r\nwas changed to:\r\n%s",
                                                     {snippets.stored, snippets.actual})
                                        : UnreadablePageText(run.actual.reason);
      site.PostEntry(message, additional, messageType);
    }
    return false;
  }

  bool result = true;
  for (const auto& check : kElementChecks) {
    if (!(mode & check.bit)) continue;
    TTagList storedList, actualList;
    const bool passed = run.WithRetries([&] {
      // Emptied for each try, so the entry shows only what the last try left in the lists.
      storedList.clear();
      actualList.clear();
      if (!run.actual.ok) return false;
      ExtractElements(stored, check.tag, check.withContent, storedList);
      ExtractElements(run.actual.html, check.tag, check.withContent, actualList);
      return CompareElementLists(storedList, actualList);
    });
    if (passed) continue;
    // A failure under a stop is no verdict: the remaining checks are dropped and nothing is posted
    // for this one.
    if (site.Stopped()) return false;
    if (log) {
      site.PostEntry(check.message,
                     run.actual.ok ? ElementListsText(storedList, actualList) : UnreadablePageText(run.actual.reason),
                     messageType);
    }
    keep();
    result = false;
  }
  return result;
}

}  // namespace pw::checkpoints
