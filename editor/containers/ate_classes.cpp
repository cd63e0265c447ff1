/*
 * Keeps the editor's working collections in contiguous vectors, plus chained nodes for the hash
 * table. The pointer list and the 8-bit string list both place new items by a binary search whose
 * result doubles as the insertion index, so adding and looking up must use the same order. The
 * record list and the hash table grow on demand: one resizes a byte buffer, the other relinks its
 * nodes into a larger bucket array. The notifier list holds handlers as collection items and calls
 * them from a copy, so that subscriptions may change during a call. Stored pointers and objects
 * are not freed here; the hash table owns its nodes.
 */
#include "editor/containers/ate_classes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/rtl/rtl_lists.h"
#include "platform/rtl/strings.h"

namespace pw::editor {

// ---- TateSortedList

void* TateSortedList::Get(std::int32_t index) const {
  if (index < 0 || index >= Count()) throw EListError(ListIndexErrorMessage(index));
  return items_[static_cast<std::size_t>(index)];
}

// Searches linearly for the same pointer, even in a sorted list. An item that merely compares
// equal is not an answer.
std::int32_t TateSortedList::IndexOf(void* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<std::int32_t>(it - items_.begin());
}

// The default order is by address, compared as integers. A descendant that overrides it changes
// where Add puts items, because CompareKey ends up here.
std::int32_t TateSortedList::Compare(void* item1, void* item2) const {
  const auto a = reinterpret_cast<std::intptr_t>(item1), b = reinterpret_cast<std::intptr_t>(item2);
  return a < b ? -1 : a > b ? 1 : 0;
}

// Find compares through this method alone. A descendant may override it to search by a key of
// another kind, but Add passes the new item itself as the key, so the override must handle that
// too.
std::int32_t TateSortedList::CompareKey(void* item, void* key) const { return Compare(item, key); }

// On a miss, a sorted list answers the place where the item would keep the order, while an
// unsorted one answers -1. With Duplicates 1 a hit gives the place after the equal items, which
// may be Count() and is not the index of an equal item.
bool TateSortedList::Find(void* item, std::int32_t& index) const {
  if (!Sorted) {
    index = IndexOf(item);
    return index >= 0;
  }
  std::int32_t l = 0, h = Count() - 1;
  while (l <= h) {
    const std::int32_t i = l + (h - l) / 2;
    const std::int32_t c = CompareKey(items_[static_cast<std::size_t>(i)], item);
    if (c < 0) {
      l = i + 1;
    } else if (c == 0) {
      index = i;
      if (Duplicates == 1) {
        // Beside the equal items, after the last of them, so the list stays ordered.
        while (index < Count() && CompareKey(items_[static_cast<std::size_t>(index)], item) == 0) ++index;
      }
      return true;
    } else {
      h = i - 1;
    }
  }
  index = l;
  return false;
}

void TateSortedList::InsertRange(std::int32_t index, const std::vector<void*>& items) {
  // Clamping makes an index past the end append and a negative one insert at the front. The order
  // is not checked, even when Sorted is set.
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, items.begin(), items.end());
}

std::int32_t TateSortedList::Add(void* item) {
  if (!Sorted) {
    items_.push_back(item);
    return Count() - 1;
  }
  std::int32_t index = 0;
  // Found or not, index is now the insertion place, so Duplicates 1 simply falls through to the
  // insert below.
  if (Find(item, index)) {
    if (Duplicates == 0) return index;
    if (Duplicates == 2) throw EListError(u"Duplicates not allowed in this list");
  }
  items_.insert(items_.begin() + index, item);
  return index;
}

void TateSortedList::Insert(std::int32_t index, void* item) {
  if (Sorted) {
    Add(item);
    return;
  }
  if (index < 0 || index > Count()) throw EListError(ListIndexErrorMessage(index));
  items_.insert(items_.begin() + index, item);
}

void TateSortedList::Delete(std::int32_t index) {
  if (index < 0 || index >= Count()) throw EListError(ListIndexErrorMessage(index));
  items_.erase(items_.begin() + index);
}

void TateSortedList::DeleteRange(std::int32_t from, std::int32_t to) {
  from = std::clamp(from, 0, Count());
  // The lower bound is the clamped from, so a reversed range becomes empty. With 5 items, 3..9
  // removes items 3 and 4, and 4..2 removes nothing.
  to = std::clamp(to, from, Count());
  items_.erase(items_.begin() + from, items_.begin() + to);
}

// ---- TateRecordList

TateRecordList::TateRecordList(std::int32_t recordSize) : recordSize_(std::max(recordSize, 1)) {}

void TateRecordList::Grow() {
  // Small lists grow in fixed steps and large ones by a quarter: 0, 4, 8, 12, 28, 44, 60, 76, 95.
  const std::int32_t delta = capacity_ > 64 ? capacity_ / 4 : capacity_ > 8 ? 16 : 4;
  SetCapacity(capacity_ + delta);
}

void TateRecordList::Error(std::int32_t index) {
  throw Exception(u"List Index out of bounds Index: " + IntToWide(index));
}

std::int32_t TateRecordList::Add(const void* rec) {
  // Growing may move the buffer, so the destination address is taken afterwards. For the same
  // reason rec must not point into this list.
  if (count_ == capacity_) Grow();
  std::uint8_t* dest = data_.data() + static_cast<std::size_t>(count_) * static_cast<std::size_t>(recordSize_);
  if (rec)
    std::memcpy(dest, rec, static_cast<std::size_t>(recordSize_));
  else
    std::memset(dest, 0, static_cast<std::size_t>(recordSize_));
  return count_++;
}

void* TateRecordList::GetItem(std::int32_t index) {
  // Index = count reaches the place of the next record; it must lie inside the capacity.
  if (index < 0 || index > count_ || index >= capacity_) Error(index);
  // The address holds until the capacity next changes, since resizing may move the records.
  return data_.data() + static_cast<std::size_t>(index) * static_cast<std::size_t>(recordSize_);
}

void TateRecordList::SetCapacity(std::int32_t n) {
  n = std::max(n, 0);
  if (n == capacity_) return;
  // Bytes gained by the resize are zero. Shrinking below count_ drops the records at the end, and
  // count_ follows.
  data_.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(recordSize_));
  capacity_ = n;
  count_ = std::min(count_, n);
}

void TateRecordList::SetCount(std::int32_t n) {
  n = std::max(n, 0);
  if (n > capacity_) SetCapacity(n);
  // Raising the count within the capacity clears nothing: records dropped by an earlier, lower
  // count reappear with their old bytes.
  count_ = n;
}

void TateRecordList::Clear() {
  data_.clear();
  data_.shrink_to_fit();
  count_ = capacity_ = 0;
}

// ---- TateWideStringTable

TateWideStringTable::TateWideStringTable(std::int32_t size)
    : buckets_(static_cast<std::size_t>(std::max(size, 0)), nullptr),
      threshold_(static_cast<std::int32_t>(std::nearbyint(std::max(size, 0) * 0.5f))) {}

// A base-31 polynomial that wraps at 32 bits, then keeps the low 31: "ab" gives 97 * 31 + 98 =
// 3105. Equal keys must hash alike in GetValue, SetValue and Rehash.
std::uint32_t TateWideStringTable::Hash(WideStringView key) {
  std::uint32_t h = 0;
  for (char16_t c : key) h = h * 31u + c;
  return h & 0x7FFFFFFFu;
}

std::int32_t TateWideStringTable::GetValue(WideStringView key) const {
  if (buckets_.empty()) return 0;
  for (Node* n = buckets_[Hash(key) % buckets_.size()]; n; n = n->Next)
    if (n->Key == key) return n->Value;
  // A stored 0 gives the same answer as an absent key.
  return 0;
}

void TateWideStringTable::SetValue(WideStringView key, std::int32_t value) {
  if (!buckets_.empty())
    for (Node* n = buckets_[Hash(key) % buckets_.size()]; n; n = n->Next)
      if (n->Key == key) {
        n->Value = value;
        return;
      }
  // Rehash must run before the bucket is chosen, since the bucket index depends on the table size.
  // It also gives a table of 0 buckets its first ones, without which the modulo would divide by
  // zero.
  if (count_ >= threshold_ || buckets_.empty()) Rehash();
  auto* node = new Node{WideString(key), value, nullptr};
  Node*& head = buckets_[Hash(key) % buckets_.size()];
  node->Next = head;
  head = node;
  ++count_;
}

void TateWideStringTable::Rehash() {
  const std::size_t old = buckets_.size();
  // The sizes run 0, 10, 21, 43. At half load, and with ties rounded to even as is the default,
  // the thresholds are 5, 10 and 22.
  const std::size_t size = old == 0 ? 10 : 2 * old + 1;
  std::vector<Node*> fresh(size, nullptr);
  for (std::size_t b = old; b-- > 0;) {
    Node* n = buckets_[b];
    while (n) {
      // Next is read before the node is relinked, because the relinking overwrites it. Nodes are
      // moved, not copied.
      Node* next = n->Next;
      Node*& head = fresh[Hash(n->Key) % size];
      n->Next = head;
      head = n;
      n = next;
    }
  }
  buckets_.swap(fresh);
  threshold_ = static_cast<std::int32_t>(std::nearbyint(static_cast<float>(size) * loadFactor_));
}

void TateWideStringTable::Clear() {
  for (std::size_t b = buckets_.size(); b-- > 0;) {
    Node* n = buckets_[b];
    while (n) {
      Node* next = n->Next;
      delete n;
      n = next;
    }
    buckets_[b] = nullptr;
  }
  // The bucket array and the threshold stay, so a refilled table does not have to grow again.
  count_ = 0;
}

// ---- TFastStringList

TFastStringList::TFastStringList(bool caseSensitive) : CaseSensitive(caseSensitive) {}

const std::string& TFastStringList::Get(std::int32_t index) const {
  if (index < 0 || index >= Count()) throw EStringListError(ListIndexErrorMessage(index));
  return items_[static_cast<std::size_t>(index)].first;
}

TObject* TFastStringList::GetObject(std::int32_t index) const {
  if (index < 0 || index >= Count()) throw EStringListError(ListIndexErrorMessage(index));
  return items_[static_cast<std::size_t>(index)].second;
}

int TFastStringList::CompareItems(const std::string& a, const std::string& b) const {
  return CaseSensitive ? a.compare(b) : CompareTextIgnoringCase(a, b);
}

int TFastStringList::Bounded(const std::string& s, const char* p, std::int32_t n) const {
  return CaseSensitive ? CompareStrBounded(s, p, n) : CompareTextBounded(s, p, n);
}

std::int32_t TFastStringList::Add(std::string s, TObject* object) {
  std::int32_t index = 0;
  // Find gives the insertion place as well as the hit. With AcceptDuplicates it is the first equal
  // item, so a new duplicate goes before the older ones.
  if (Find(s, index) && !AcceptDuplicates) return index;
  items_.insert(items_.begin() + index, {std::move(s), object});
  return index;
}

bool TFastStringList::Find(std::string_view s, std::int32_t& index) const {
  // The copy supplies the terminator that MatchPrefix needs for strlen; a string_view need not
  // have one.
  const std::string copy(s);
  return FindText(copy.c_str(), static_cast<std::int32_t>(copy.size()), index);
}

std::int32_t TFastStringList::MatchPrefix(std::int32_t index, const char* p, std::int32_t& len) const {
  const std::string& item = items_[static_cast<std::size_t>(index)].first;
  const std::int32_t n = p ? static_cast<std::int32_t>(std::strlen(p)) : 0;
  // Compares at least len characters, otherwise as many as the shorter of text and item has: item
  // "end" against "end;" with len 0 gives 3.
  std::int32_t k = std::max(len, std::min(n, static_cast<std::int32_t>(item.size())));
  if (n - 1 > k && WordChars.Contains(static_cast<std::uint8_t>(p[k]))) ++k;
  const int c = Bounded(item, p, k);
  // On a mismatch len keeps the caller's value.
  if (c == 0) len = k;
  return c;
}

bool TFastStringList::FindText(const char* p, std::int32_t len, std::int32_t& index) const {
  bool result = false;
  std::int32_t l = 0, h = Count() - 1;
  while (l <= h) {
    const std::int32_t i = l + (h - l) / 2;
    int c;
    if (PartialMatch) {
      // A fresh copy for each probe, so one item's matched length does not affect the next
      // comparison. The length is not handed back to the caller.
      std::int32_t k = len;
      c = MatchPrefix(i, p, k);
    } else {
      c = Bounded(items_[static_cast<std::size_t>(i)].first, p, len);
    }
    if (c < 0) {
      l = i + 1;
    } else {
      // A hit also lowers h. With AcceptDuplicates the search goes on to the first equal item;
      // otherwise l = i ends the loop at this one.
      h = i - 1;
      if (c == 0) {
        result = true;
        if (!AcceptDuplicates) l = i;
      }
    }
  }
  index = l;
  return result;
}

void TFastStringList::Sort() {
  // Equal strings keep their relative order. The look-ups compare by CaseSensitive, so a filled
  // list must be sorted again after that flag changes.
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const auto& a, const auto& b) { return CompareItems(a.first, b.first) < 0; });
}

// ---- TateNotifierList

TateNotifierList::TateNotifierList()
    : TCollection([](TCollection* c) -> TCollectionItem* { return new TateNotifierListItem(c); }) {}

std::int32_t TateNotifierList::Find(const TateNotifyHandler& handler) const {
  // The cast relies on the constructor's factory, which makes each item a TateNotifierListItem.
  for (std::int32_t i = 0; i < Count(); ++i)
    if (static_cast<TateNotifierListItem*>(Items(i))->Handler == handler) return i;
  return -1;
}

void TateNotifierList::AddNotifier(const TateNotifyHandler& handler) {
  // Removing first keeps a handler from being called twice, and moves one that subscribes again to
  // the end of the call order.
  RemoveNotifier(handler);
  static_cast<TateNotifierListItem*>(Add())->Handler = handler;
}

void TateNotifierList::RemoveNotifier(const TateNotifyHandler& handler) {
  const std::int32_t i = Find(handler);
  if (i >= 0) Delete(i);
}

void TateNotifierList::Notify(void* a, std::intptr_t b) {
  // Handlers may change the list while they run. One removed before its turn is skipped by the
  // Find below, and one added during the run waits for the next Notify.
  std::vector<TateNotifyHandler> snapshot;
  for (std::int32_t i = 0; i < Count(); ++i) snapshot.push_back(static_cast<TateNotifierListItem*>(Items(i))->Handler);
  for (const auto& h : snapshot)
    if (Find(h) >= 0 && h.Code) h.Code(h.Object, a, b);
}

bool WideCharInString(WideStringView s, char16_t ch) { return s.find(ch) != WideStringView::npos; }

// Lists the members in ascending order, each byte value becoming the code unit of the same number
// without a code page: 'b' and 'a' give "ab".
WideString CharSetToWideString(const TCharSet& set) {
  WideString out;
  for (unsigned c = 0; c < 256; ++c)
    if (set.Contains(static_cast<std::uint8_t>(c))) out.push_back(static_cast<char16_t>(c));
  return out;
}

}  // namespace pw::editor
