// CompareWebDocuments: whether a page still matches the HTML stored in a WebComparison element,
// by the element's mode, with retries while a test runs, the failure entries and the update
// option. What it needs of its surroundings (the page, the host's option, run state, indicator
// and log) comes through TComparisonSite; the element's side through TComparisonItem, so the
// decision runs alike against the host and against stubs.
//
// The order: fetch the actual HTML (a failed fetch is a failed comparison with its reason, never
// an empty page); with the option "Update WebTesting elements" on, a fetched page becomes the
// stored HTML (unless it differs only in whitespace) and the answer is True. Otherwise by mode:
// 0 fails with the "no objects" entry; bit 1 the entire HTML; else bit 2 the tag structure; else
// the element checks of bits 4 (links with content), 8 (images) and 16 (inputs), all of them
// run; no known bit passes.
//
// Retry after a failure: the deadline is the clock (CurrentClock) at the call's first failure
// plus the time-out, shared by the later element checks. Each round shows ""NAME" is waiting
// for valid page content.", waits 100 ms (the site's Wait), refetches when the page exists,
// compares again, and hides the indicator (also when the round raises). Rounds go on while the
// comparison fails, a test runs and the clock is not past the deadline; a time-out of 0 gives at
// most one round.
#pragma once

#include <cstdint>

#include "checkpoints/compare/html_compare.h"

namespace pw::checkpoints {

// A page's HTML, or why there is none.
struct TPageText {
  bool ok = false;
  WideString html;
  WideString reason;
  static TPageText Of(WideString html) { return {true, std::move(html), {}}; }
  static TPageText Failure(WideString reason) { return {false, {}, std::move(reason)}; }
};

class TComparisonSite {
 public:
  virtual ~TComparisonSite() = default;
  virtual TPageText FetchActual() = 0;
  virtual bool PageExists() = 0;
  virtual bool UpdateOptionOn() = 0;
  virtual bool TestRunning() = 0;
  // Whether the run was stopped (its time-out, Ctrl+C, the run control): a stopped comparison
  // ends at once with no verdict, since what it read may be the stop's and not the page's.
  virtual bool Stopped() { return false; }
  virtual void Wait(std::uint32_t ms) = 0;
  virtual void ShowWaiting(WideStringView text) = 0;
  virtual void HideWaiting() = 0;
  // An entry of the log-entry writer: message, additional text, message type (0 posts nothing).
  virtual void PostEntry(WideStringView message, WideStringView additional, std::int32_t messageType) = 0;
};

class TComparisonItem {
 public:
  virtual ~TComparisonItem() = default;
  virtual WideString ItemName() = 0;
  virtual std::int32_t ItemMode() = 0;
  virtual WideString StoredHtml() = 0;
  // The update option's store: unchanged up to whitespace leaves the element unmodified.
  virtual void UpdateStoredHtml(const WideString& html) = 0;
  virtual void KeepActualHtml(const WideString& html) = 0;
};

inline constexpr std::uint32_t kRetryStepMs = 100;

// False, storing and posting nothing, when the site says the run was stopped.
bool CompareWebDocuments(TComparisonItem& item, TComparisonSite& site, bool log, std::int32_t timeoutMs,
                         std::int32_t messageType, bool keepActual);

// The texts of the entries.
WideString UnreadablePageText(WideStringView reason);  // "Unable to read the HTML of the page: REASON"
WideString ElementListsText(const TTagList& stored, const TTagList& actual);

}  // namespace pw::checkpoints
