/*
 * Answers reads on a live page collection from batches fetched ahead, so that a loop over its
 * items needs fewer calls than it has items. Item and member reads look first in what is kept and,
 * where that does not hold, let Fetch bring a window from that index on. Fetch sizes the window
 * with NextWindow and stores items, length and one member's values under a common stamp. mutex_
 * guards the kept state and is released during the page call.
 */
#include "browser/page_side/live_collection.h"

#include <algorithm>
#include <limits>

#include "browser/page_side/answers.h"
#include "browser/page_side/helper_texts.h"
#include "platform/kernel/clock.h"

namespace pw::browser::page_side {

bool IsLiveCollectionClass(const std::string& className) {
  static const char* const kClasses[] = {"HTMLCollection",        "NodeList",
                                         "HTMLAllCollection",     "HTMLFormControlsCollection",
                                         "HTMLOptionsCollection", "RadioNodeList"};
  for (const char* c : kClasses)
    if (className == c) return true;
  return false;
}

std::optional<std::int64_t> IndexName(const std::string& name) {
  // At most 15 digits are taken, so std::stoll cannot overflow.
  if (name.empty() || name.size() > 15 || name.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  if (name.size() > 1 && name[0] == '0') return std::nullopt;
  return std::stoll(name);
}

// With last = 64 the cap is 512. An answer that took half of kWindowAnswerMs gives 128; one that
// took twice kWindowAnswerMs gives 32, raised to 64.
std::int64_t NextWindow(std::int64_t last, std::uint64_t lastMs, bool goesOn) {
  if (!goesOn || last <= 0) return kFirstWindow;
  const std::int64_t most = std::min(last * kWindowGrowth, kLargestWindow);
  const double paced = static_cast<double>(last) * static_cast<double>(kWindowAnswerMs) /
                       static_cast<double>(std::max<std::uint64_t>(lastMs, 1));
  if (paced >= static_cast<double>(most)) return most;
  // The inner min keeps the floor from passing the cap for tiny windows: last = 2 caps at 16, not
  // 64.
  return std::max(static_cast<std::int64_t>(paced), std::min(kFirstWindow, most));
}

LiveCollection::LiveCollection(std::shared_ptr<Page> page, std::function<std::string()> handle)
    : page_(std::move(page)), handle_(std::move(handle)) {}

std::optional<OleVariant> LiveCollection::Read(const std::string& name, const ItemMaker& item) {
  if (const auto index = IndexName(name)) return ItemAt(*index, item);
  if (name == "length") {
    std::lock_guard lock(mutex_);
    // length_ is -1 until a fetched answer has been parsed. No fetch is made for the length alone:
    // nullopt leaves the read to the page.
    if (length_ >= 0 && length_ <= std::numeric_limits<std::int32_t>::max() && HoldsLocked(lengthStamp_))
      return OleVariant(static_cast<std::int32_t>(length_));
  }
  return std::nullopt;
}

bool LiveCollection::HoldsLocked(const ReadStamps::Stamp& stamp) {
  return stamps_.Holds(stamp, page_->Conn().CallsSent());
}

void LiveCollection::Fetch(std::int64_t start, const std::string& name) {
  std::int64_t count = kFirstWindow;
  {
    std::lock_guard lock(mutex_);
    const auto& window = windows_[name];
    // A start inside the last window or right at its end goes on: after items 0 to 63, start 64
    // does, while 65 falls back to kFirstWindow.
    count = NextWindow(window.count, window.ms,
                       window.count > 0 && start >= window.start && start <= window.start + window.count);
  }
  // Kept on the window: a loop over a long collection calls it again and again.
  static const std::string& kept = KeptPrefetchCall();
  const std::string objectId = handle_();
  PageRead read = PageRead::Before(page_->Conn());
  const RemoteValue r =
      page_->CallOnForText(objectId, kept, Json::array({{{"value", start}}, {{"value", count}}, {{"value", name}}}));
  read.Answered(page_->Conn());
  const auto answer = ParsePrefetchedItems(r.object.value("value", std::string()));
  std::lock_guard lock(mutex_);
  windows_[name] = {start, count, CurrentClock().NowMs() - read.sentMs};
  if (!answer) return;  // not kept: the page answers each read
  const ReadStamps::Stamp stamp = stamps_.Adopt(read);
  length_ = answer->length;
  lengthStamp_ = stamp;
  // Items outside this window stay with their older stamps. An entry without an element is
  // blanked, and its empty id later makes PrefetchedItemLocked return nullopt.
  for (std::size_t k = 0; k < answer->items.size(); ++k) {
    auto& item = items_[start + static_cast<std::int64_t>(k)];
    if (answer->items[k]) item = {answer->items[k]->first, answer->items[k]->second, stamp};
    else item = {};
  }
  if (name.empty()) return;
  lastName_ = name;
  auto& values = values_[name];
  values.stamp = stamp;  // a window's values, the older ones of this member gone
  // One stamp covers the whole map, so older values left in it would pass as fresh.
  values.byIndex.clear();
  for (std::size_t k = 0; k < answer->values.size(); ++k)
    values.byIndex[start + static_cast<std::int64_t>(k)] = PrefetchedValue(answer->values[k]);
}

std::optional<OleVariant> LiveCollection::ItemAt(std::int64_t index, const ItemMaker& make) {
  std::string name;
  {
    std::lock_guard lock(mutex_);
    if (auto item = PrefetchedItemLocked(index, true, make)) return item;
    // The next items then come with the values of the member a loop last asked for.
    name = lastName_;
  }
  Fetch(index, name);
  std::lock_guard lock(mutex_);
  return PrefetchedItemLocked(index, false, make);  // as new as any read, however long the call took
}

std::optional<OleVariant> LiveCollection::PrefetchedItemLocked(std::int64_t index, bool check, const ItemMaker& make) {
  if (length_ >= 0 && index >= length_ && (!check || HoldsLocked(lengthStamp_)))
    return OleVariant();  // past the end: undefined
  auto it = items_.find(index);
  if (it == items_.end() || it->second.id.empty() || (check && !HoldsLocked(it->second.stamp))) return std::nullopt;
  // `make` runs with mutex_ held, so it must not read this collection again on the same thread.
  return OleVariant(make(it->second.id, it->second.className, index).Get());
}

std::optional<OleVariant> LiveCollection::ItemValue(std::int64_t index, const std::string& id,
                                                    const std::string& name) {
  {
    std::lock_guard lock(mutex_);
    if (auto value = PrefetchedValueLocked(index, id, name, true)) return value;
  }
  Fetch(index, name);
  std::lock_guard lock(mutex_);
  return PrefetchedValueLocked(index, id, name, false);
}

std::optional<OleVariant> LiveCollection::PrefetchedValueLocked(std::int64_t index, const std::string& id,
                                                                const std::string& name, bool check) {
  auto item = items_.find(index);
  // The id ties the value to its element: when another element now stands at the index, its value
  // must not be given for the caller's.
  if (item == items_.end() || item->second.id != id) return std::nullopt;
  auto values = values_.find(name);
  if (values == values_.end() || (check && !HoldsLocked(values->second.stamp))) return std::nullopt;
  auto value = values->second.byIndex.find(index);
  if (value == values->second.byIndex.end()) return std::nullopt;
  return value->second;
}

}  // namespace pw::browser::page_side
