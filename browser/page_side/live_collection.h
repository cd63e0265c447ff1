// The engine's live collections as the page objects keep them (HTMLCollection, NodeList and the
// like: the same object at each read), and what one collection prefetched of its items.
//
// A collection's item read by index is an element known by its identifier: one call brings the
// identifiers of the items from that index on (a window of kFirstWindow, larger while a loop goes
// on where the last one ended, NextWindow), and an item's member read brings the same member of
// the window's items while they are plain values (texts, numbers, Booleans, null, undefined);
// with them the collection's length. Each member's last window is kept, the items and the length
// with the fetch that brought them, and each answers only as fresh_reads.h allows (read less than
// kFreshReadMs ago, no other engine call since); else the read fetches a window from its index on.
// An index past the end answers Empty.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "browser/browser.h"
#include "browser/page_side/fresh_reads.h"
#include "platform/automation/dispatch.h"
#include "platform/com/comptr.h"

namespace pw::browser::page_side {

// Whether objects of the class are the engine's live collections (HTMLCollection, NodeList and the
// like): a member whose value is one gives the same collection at each read, so it is kept.
bool IsLiveCollectionClass(const std::string& className);
// The index a member name stands for on a collection ("0", "17"; not "07" or "-1").
std::optional<std::int64_t> IndexName(const std::string& name);

// The first window of a prefetch (a collection's items, a member read across a search's elements),
// and the largest: a loop that goes on where the last window ended makes the next one as large as
// the last one's pace lets its answer come within kWindowAnswerMs, at most eight times the last
// (a loop over 2 000 items costs three or four windows, over 20 000 five to eight; a single read
// costs the first window's reads in the page, well below a round trip). An answer that comes late
// is old before the loop reads its values (fresh_reads.h), so the windows follow the page's pace.
// A large window's answer comes in chunks (Page::CallOnForText).
inline constexpr std::int64_t kFirstWindow = 64;
inline constexpr std::int64_t kWindowGrowth = 8;
inline constexpr std::int64_t kLargestWindow = 8192;
inline constexpr std::uint64_t kWindowAnswerMs = kFreshReadMs * 2 / 5;
// The size of a loop's next window: kFirstWindow for a read that does not go on from the last
// window (`last` items, whose answer came `lastMs` after its call was sent); else the items the
// last one's pace reads in kWindowAnswerMs, at most kWindowGrowth times the last (and
// kLargestWindow), at least kFirstWindow.
std::int64_t NextWindow(std::int64_t last, std::uint64_t lastMs, bool goesOn);

// What one live collection prefetched: its length, its items and one window of values per member,
// each with the stamp of the fetch that brought it (fresh_reads.h).
class LiveCollection {
 public:
  // Makes the object of an item: an element known by its identifier `id`, of class `className`,
  // read at `index`.
  using ItemMaker =
      std::function<ComPtr<IDispatch>(const std::string& id, const std::string& className, std::int64_t index)>;

  // `handle` gives the collection's handle in the world apart.
  LiveCollection(std::shared_ptr<Page> page, std::function<std::string()> handle);

  // A read without arguments of the collection's member `name` answered from what is kept: an item
  // (an element known by its identifier, Empty past the end; fetched with the next items where
  // what is kept does not hold) or the length. Nullopt: the page answers.
  std::optional<OleVariant> Read(const std::string& name, const ItemMaker& item);
  // The member `name` of item `index` (the element `id`) as prefetched, fetched with the next
  // items' when it is not; nullopt when it is no plain value or the item is another element now.
  std::optional<OleVariant> ItemValue(std::int64_t index, const std::string& id, const std::string& name);

 private:
  struct Item {
    std::string id, className;  // no identifier: an item that is no element
    ReadStamps::Stamp stamp;
  };
  struct Values {
    ReadStamps::Stamp stamp;
    std::unordered_map<std::int64_t, OleVariant> byIndex;
  };
  // Per member: the last window's start and size, and how long its answer took.
  struct Window {
    std::int64_t start = 0, count = 0;
    std::uint64_t ms = 0;
  };

  // Whether what a fetch brought may answer now (fresh_reads.h): read less than kFreshReadMs ago,
  // and no other call went to the engine since (a write may change a value the page does not
  // count as a change, such as scrollTop). Else the page answers anew.
  bool HoldsLocked(const ReadStamps::Stamp& stamp);
  // One call: the items from `start` on with the member `name` of each (PrefetchHelper).
  void Fetch(std::int64_t start, const std::string& name);
  // Item `index`: an element known by its identifier (no call while the prefetched items hold),
  // Empty past the end; nullopt for an item that is no element.
  std::optional<OleVariant> ItemAt(std::int64_t index, const ItemMaker& make);
  std::optional<OleVariant> PrefetchedItemLocked(std::int64_t index, bool check, const ItemMaker& make);
  std::optional<OleVariant> PrefetchedValueLocked(std::int64_t index, const std::string& id, const std::string& name,
                                                  bool check);

  std::shared_ptr<Page> page_;
  std::function<std::string()> handle_;
  std::mutex mutex_;
  std::int64_t length_ = -1;
  ReadStamps::Stamp lengthStamp_;
  std::unordered_map<std::int64_t, Item> items_;
  std::map<std::string, Values> values_;  // by member name
  std::string lastName_;                  // the member the last item read asked for, fetched with the next items
  std::map<std::string, Window> windows_;
  ReadStamps stamps_;
};

}  // namespace pw::browser::page_side
