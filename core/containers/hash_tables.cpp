/*
 * Implements the chained tables once as a template and instantiates it for integer, wide string
 * and GUID keys. A key's hash picks a bucket whose chain is searched; an insert may first move the
 * entries to a larger array. A bitmap of the filled buckets must stay exact through each link and
 * unlink, because rehashing and ForEachEntry read only the buckets it marks. Removed and replaced
 * values go through ValueRemoved, while extracted ones are handed over untouched.
 */
#include "core/containers/hash_tables.h"

#include <algorithm>
#include <new>

#include "core/com/interfaced_object.h"
#include "platform/rtl/sanitizers.h"

namespace pw {

// Shares ownership of the bucket array but not of the entries: the entry held in current_ must
// stay in the table until the iterator has moved past it.
template <class Key, class Derived>
class TcvHashTable<Key, Derived>::Iterator final : public Implements<TcvInterfacedObject, IcvSimpleIterator> {
 public:
  Iterator(std::shared_ptr<Buckets> buckets, TcvItemOwnership mode)
      : buckets_(std::move(buckets)), mode_(mode), bucket_(static_cast<std::int32_t>(buckets_->size())) {}

  bool HasNext() override { return Advance() != nullptr; }

  // A nil result does not mean the end, since a stored value may be nil and an integer key may be
  // 0; HasNext tells, and running past the end throws.
  void* Next() override {
    Entry* e = Advance();
    if (!e) throw EpfException(kNoSuchElement);
    current_ = e->next;
    if (mode_ == imValue) return e->value;
    if (mode_ == imKey) {
      if constexpr (std::is_same_v<Key, std::intptr_t>) return reinterpret_cast<void*>(e->key);
      else return &e->key;
    }
    return e;
  }

  // Back to the top of the iterator's own array (which a rehash may have left behind).
  void Reset() override {
    bucket_ = static_cast<std::int32_t>(buckets_->size());
    current_ = nullptr;
  }

 private:
  // Moves down the buckets until an entry is found; keeps the position. The entries of the
  // buckets a little further down are fetched on the way.
  Entry* Advance() {
    // A position already found is kept, so repeated HasNext calls skip nothing.
    if (current_) return current_;
    const Buckets& b = *buckets_;
    while (!current_ && bucket_ > 0) {
      const auto i = static_cast<std::size_t>(--bucket_);
      if (i >= kPrefetchDistance) __builtin_prefetch(b[i - kPrefetchDistance]);
      current_ = b[i];
    }
    return current_;
  }

  std::shared_ptr<Buckets> buckets_;
  TcvTableIterateMode mode_;
  std::int32_t bucket_;
  Entry* current_ = nullptr;
};

namespace {
// A table needs at least one bucket: the bucket of a key is its hash modulo the bucket count.
std::size_t CheckedBucketCount(std::int32_t bucketCount) {
  if (bucketCount < 1) throw EpfException(u"The bucket count of a table must be at least 1");
  return static_cast<std::size_t>(bucketCount);
}
}  // namespace

// buckets_ is declared before bucketMagic_, so a bucket count of 0 throws before MagicOf could
// divide by it. One bucket gives threshold 0, and the first insert already grows the table to 3.
template <class Key, class Derived>
TcvHashTable<Key, Derived>::TcvHashTable(TcvItemOwnership keyFlags, TcvItemOwnership valueFlags,
                                         std::int32_t bucketCount)
    : buckets_(std::make_shared<Buckets>(CheckedBucketCount(bucketCount), nullptr)), bucketCount_(bucketCount),
      threshold_(static_cast<std::int32_t>(static_cast<std::uint32_t>(bucketCount) >> 1)),
      bucketMagic_(MagicOf(bucketCount)), keyFlags_(keyFlags), valueFlags_(valueFlags) {
  // Rounds up to whole words: 64 buckets need one, kept inline, and 65 need two, taken from the
  // heap.
  const std::size_t words = (buckets_->size() + 63) / 64;
  TakeFilledBits(words, words > 1 ? std::make_unique<std::uint64_t[]>(words) : nullptr, 0);
}

namespace {
constexpr bool kCarvedEntries = !kAddressSanitizer;
}  // namespace

template <class Key, class Derived>
TcvHashTable<Key, Derived>::~TcvHashTable() {
  // The heads are cleared through the reference because an iterator may still share this array and
  // must find it empty.
  for (Entry*& head : *buckets_) {
    while (Entry* e = head) {
      head = e->next;
      DeleteEntry(e);
    }
  }
}

template <class Key, class Derived>
void* TcvHashTable<Key, Derived>::TakeEntrySlot() {
  // A vacated slot is reused to hold a FreeSlot, so an entry must be large enough for one; the
  // blocks are byte arrays and guarantee only the default new alignment.
  static_assert(sizeof(Entry) >= sizeof(FreeSlot) && alignof(Entry) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  if (FreeSlot* slot = freeSlots_) {
    freeSlots_ = slot->next;
    return slot;
  }
  if (carveLeft_ == 0) {
    // With 0 entries the block holds 8, with 100 it holds 100, with 1000 it holds 256.
    const std::size_t n = std::clamp(static_cast<std::size_t>(count_), kMinEntriesPerBlock, kMaxEntriesPerBlock);
    entryBlocks_.reserve(entryBlocks_.size() + 1);
    entryBlocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(n * sizeof(Entry)));
    carve_ = entryBlocks_.back().get();
    carveLeft_ = n;
  }
  void* slot = carve_;
  carve_ += sizeof(Entry);
  --carveLeft_;
  return slot;
}

template <class Key, class Derived>
template <class... Args>
typename TcvHashTable<Key, Derived>::Entry* TcvHashTable<Key, Derived>::NewEntry(Args&&... args) {
  if constexpr (!kCarvedEntries) return new Entry{std::forward<Args>(args)...};
  void* slot = TakeEntrySlot();
  try {
    return new (slot) Entry{std::forward<Args>(args)...};
  } catch (...) {
    // The slot has already left the free list or the block, so it is put on the free list rather
    // than lost.
    auto* free = static_cast<FreeSlot*>(slot);
    free->next = freeSlots_;
    freeSlots_ = free;
    throw;
  }
}

template <class Key, class Derived>
void TcvHashTable<Key, Derived>::DeleteEntry(Entry* e) noexcept {
  if constexpr (!kCarvedEntries) {
    delete e;
  } else {
    // The destructor must run first, because the link is written over the bytes of the key.
    e->~Entry();
    auto* free = reinterpret_cast<FreeSlot*>(e);
    free->next = freeSlots_;
    freeSlots_ = free;
  }
}

// Runs no entry destructors, so every entry must be gone already. The carve pointer and the free
// list point into the blocks and have to be reset with them.
template <class Key, class Derived>
void TcvHashTable<Key, Derived>::ReleaseEntryBlocks() noexcept {
  entryBlocks_.clear();
  carve_ = nullptr;
  carveLeft_ = 0;
  freeSlots_ = nullptr;
}

template <class Key, class Derived>
std::uint32_t TcvHashTable<Key, Derived>::Hash(KeyArg key) {
  if constexpr (std::is_same_v<Key, std::intptr_t>) {
    // Only the low 32 bits count; keys that differ above them share a bucket and are told apart by
    // Find's full comparison.
    return static_cast<std::uint32_t>(key);
  } else if constexpr (std::is_same_v<Key, WideString>) {
    // h * 31 + c over the code units, four at a time: h * 31^4 + c0 * 31^3 + c1 * 31^2 + c2 * 31
    // + c3 is the same number modulo 2^32, with one multiplication of h in the chain instead of
    // four.
    std::uint32_t h = 0;
    const char16_t* c = key.data();
    const char16_t* const end = c + key.size();
    // For "abcd" one round gives 97 * 29791 + 98 * 961 + 99 * 31 + 100 = 2987074, as four single
    // steps would.
    for (; end - c >= 4; c += 4) h = h * 923521u + c[0] * 29791u + c[1] * 961u + c[2] * 31u + c[3];
    for (; c != end; ++c) h = h * 31u + *c;
    return h;
  } else {
    return key.Data1;
  }
}

template <class Key, class Derived>
typename TcvHashTable<Key, Derived>::Entry* TcvHashTable<Key, Derived>::Find(KeyArg key, std::uint32_t hash) const {
  for (Entry* e = (*buckets_)[static_cast<std::size_t>(BucketOfHash(hash))]; e; e = e->next) {
    if constexpr (std::is_same_v<Key, WideString>) {
      if (e->hash == hash && e->key == key) return e;
    } else if (e->key == key) {
      return e;
    }
  }
  return nullptr;
}

template <class Key, class Derived>
void TcvHashTable<Key, Derived>::SetValue(KeyArg key, void* value) {
  const std::uint32_t hash = Hash(key);
  if (Entry* e = Find(key, hash)) {
    if (e->value == value) return;  // storing what is already there must not free it
    // The new value is referenced and stored before the old one is released, so code run by that
    // release or by OnRemove already finds the new value in the table.
    AddRefItem(valueFlags_, value);
    void* old = e->value;
    e->value = value;
    ValueRemoved(old);
    return;
  }
  // Growth comes before the bucket is computed, since it changes the bucket count. With 7 buckets
  // the threshold is 3, so the fourth insert grows the table to 15.
  if (count_ >= threshold_) Rehash();
  const auto bucket = static_cast<std::size_t>(BucketOfHash(hash));
  auto& head = (*buckets_)[bucket];
  Entry* e;
  // The allocation can throw, so it precedes the references, the link and the count; a failure
  // leaves no trace of the key.
  if constexpr (std::is_same_v<Key, WideString>) e = NewEntry(Key(key), value, head, hash);
  else e = NewEntry(Key(key), value, head);
  if constexpr (std::is_same_v<Key, std::intptr_t>) AddRefItem(keyFlags_, reinterpret_cast<void*>(key));
  AddRefItem(valueFlags_, value);
  head = e;
  MarkFilled(bucket);
  ++count_;
}

// `count` is the total to hold, including entries already there, and the table is not shrunk. From
// 7 buckets, 100 entries lead through 15, 31, 63 and 127 to 255, the first size whose threshold
// (127) exceeds 99.
template <class Key, class Derived>
void TcvHashTable<Key, Derived>::Reserve(std::int32_t count) {
  // An insert rehashes when the entries already there reach the threshold, half the buckets.
  std::int64_t buckets = bucketCount_;
  while (count - 1 >= (buckets >> 1) && buckets < 0x3FFFFFFF) buckets = buckets * 2 + 1;
  if (buckets != bucketCount_) RehashTo(static_cast<std::int32_t>(buckets));
}

template <class Key, class Derived>
void TcvHashTable<Key, Derived>::RehashTo(std::int32_t newCount) {
  // Both allocations are made before any member changes, so a failure leaves the table as it was.
  auto fresh = std::make_shared<Buckets>(static_cast<std::size_t>(newCount), nullptr);
  const std::size_t words = (fresh->size() + 63) / 64;
  auto heap = words > 1 ? std::make_unique<std::uint64_t[]>(words) : nullptr;
  std::uint64_t inlineWord = 0;
  std::uint64_t* filled = heap ? heap.get() : &inlineWord;
  Buckets& old = *buckets_;
  // BucketOfHash reads these members, so they must describe the new array before the entries are
  // placed.
  bucketCount_ = newCount;
  bucketMagic_ = MagicOf(newCount);
  threshold_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(newCount) >> 1);
  // The entries move to the new array and the old one is left empty: an iterator made before
  // the rehash still holds the old array and so meets no moved entry a second time.
  // Only the filled buckets are read, as ForEachEntry reads them.
  ForEachFilledBucket([&](std::size_t b) {
    Entry* e = old[b];
    old[b] = nullptr;
    while (e) {
      Entry* next = e->next;
      const auto bucket = static_cast<std::size_t>(BucketOfHash(HashOf(*e)));
      auto& head = (*fresh)[bucket];
      // Pushing at the head reverses entries that land together again: going from 7 to 15 buckets,
      // the chain 106, 1 becomes 1, 106. Iteration order depends on this.
      e->next = head;
      head = e;
      filled[bucket >> 6] |= FilledBit(bucket);
      e = next;
    }
  });
  buckets_ = std::move(fresh);
  // The old bits drive the walk above and can be replaced only once it is done.
  TakeFilledBits(words, std::move(heap), inlineWord);
}

template <class Key, class Derived>
void* TcvHashTable<Key, Derived>::ExtractEntry(KeyArg key, bool& found) {
  found = false;
  const auto bucket = static_cast<std::size_t>(BucketOf(key));
  // `link` addresses the pointer that leads to e, whether the bucket head or the previous entry's
  // next, so unlinking needs no special case for the head.
  Entry** link = &(*buckets_)[bucket];
  for (Entry* e = *link; e; link = &e->next, e = e->next) {
    if (e->key == key) {
      *link = e->next;
      // WalkFilled dereferences the head of each marked bucket without a check, so an emptied
      // bucket must lose its bit.
      if (!(*buckets_)[bucket]) MarkEmpty(bucket);
      void* value = e->value;
      DeleteEntry(e);
      --count_;
      found = true;
      return value;
    }
  }
  return nullptr;
}

template <class Key, class Derived>
void TcvHashTable<Key, Derived>::ReleaseKey(const Key& key) {
  if constexpr (std::is_same_v<Key, std::intptr_t>) ReleaseItem(keyFlags_, reinterpret_cast<void*>(key));
}

// Nil values are dropped without calling OnRemove. Under owning flags the value may already be
// destroyed when OnRemove gets it, so handlers can rely on the pointer only as an identity.
template <class Key, class Derived>
void TcvHashTable<Key, Derived>::ValueRemoved(void* value) {
  if (!value) return;
  ReleaseItem(valueFlags_, value);
  if (OnRemove) OnRemove(static_cast<Derived*>(this), value);
}

template <class Key, class Derived>
void TcvHashTable<Key, Derived>::Clear() {
  Buckets& b = *buckets_;
  for (std::size_t i = b.size(); i-- > 0;) {
    Entry* e = b[i];
    // The whole chain is detached before any key or value is released, so a handler that looks up
    // one of its keys finds nothing.
    b[i] = nullptr;
    MarkEmpty(i);
    while (e) {
      Entry* next = e->next;
      --count_;
      ReleaseKey(e->key);
      ValueRemoved(e->value);
      DeleteEntry(e);
      e = next;
    }
  }
  // Empty now, unless a value's removal put entries back (they stay, and are counted): the
  // blocks go.
  if (count_ == 0) ReleaseEntryBlocks();
}

template <class Key, class Derived>
ComPtr<IcvSimpleIterator> TcvHashTable<Key, Derived>::GetIterator(TcvTableIterateMode mode) {
  return MakeObject<Iterator>(buckets_, mode);
}

// Except for values and integer keys, the pointers lead into the entries and hold only until those
// leave the table.
template <class Key, class Derived>
void TcvHashTable<Key, Derived>::GetValueArray(TcvTableIterateMode mode, std::vector<void*>& values) {
  values.clear();
  values.reserve(static_cast<std::size_t>(count_));
  ForEachEntry([&](const Entry& e) {
    if (mode == imValue) values.push_back(e.value);
    else if (mode != imKey) values.push_back(const_cast<Entry*>(&e));
    else if constexpr (std::is_same_v<Key, std::intptr_t>) values.push_back(reinterpret_cast<void*>(e.key));
    else values.push_back(const_cast<Key*>(&e.key));
  });
}

// The member templates are defined in this source file, so another key type needs an instantiation
// here beside its extern declaration in the header.
template class TcvHashTable<std::intptr_t, TcvTable>;
template class TcvHashTable<WideString, TcvWideStringTable>;
template class TcvHashTable<GUID, TcvGUIDTable>;

void TcvTable::Remove(std::intptr_t key) {
  bool found;
  void* value = ExtractEntry(key, found);
  if (!found) return;
  // `key` is a copy, still usable after its entry is gone. It is released even when the value is
  // nil, which is why `found` is tested and not the value.
  ReleaseKey(key);
  ValueRemoved(value);
}

void TcvWideStringTable::Remove(WideStringView key) {
  bool found;
  void* value = ExtractEntry(key, found);
  if (found) ValueRemoved(value);
}

}  // namespace pw
