// Chained hash tables keyed by integer (or pointer), wide string and GUID.
//
// Each table has a bucket count given at creation, rehashes to twice the buckets plus one when
// an insertion finds the count at half the buckets, and keeps the ownership rules of TcvList
// for its values (TcvTable also for its keys). Iteration visits the buckets from the highest
// index down and each chain from its head, so the most recently inserted entry of a bucket
// comes first. The order is part of the contract: callers rely on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/containers/containers.h"
#include "platform/com/guid.h"

namespace pw {

// What a table iterator yields: 0 keys, 1 values, anything else (2 in use) entries.
using TcvTableIterateMode = std::uint8_t;
inline constexpr TcvTableIterateMode imKey = 0;
inline constexpr TcvTableIterateMode imValue = 1;
inline constexpr TcvTableIterateMode imEntry = 2;

template <class Key>
struct TcvTableEntry {
  Key key;  // first field: a pointer to the entry is a pointer to its key
  void* value;
  TcvTableEntry* next;
};
// A string key's entry also keeps the key's hash: a rehash places it without reading the text,
// and a look-up compares the text only of entries with the same hash.
template <>
struct TcvTableEntry<WideString> {
  WideString key;
  void* value;
  TcvTableEntry* next;
  std::uint32_t hash;
};

// The frame the three tables share. `Derived` is the concrete table, handed to OnRemove.
template <class Key, class Derived>
class TcvHashTable : public TObject {
 public:
  using Entry = TcvTableEntry<Key>;
  using KeyArg = std::conditional_t<std::is_same_v<Key, WideString>, WideStringView, const Key&>;
  // Called with the table and every value that left it (after the ownership rules ran).
  std::function<void(Derived* table, void* value)> OnRemove;

  bool Exists(KeyArg key) const { return Find(key) != nullptr; }
  // The value, or nil when the key is absent (Exists tells a stored nil apart).
  void* GetValue(KeyArg key) const {
    Entry* e = Find(key);
    return e ? e->value : nullptr;
  }
  // Replaces the value of a present key (the old value goes to ValueRemoved; storing the value
  // that is already there changes nothing) or inserts a new entry.
  void SetValue(KeyArg key, void* value);
  // Empties the table from the last bucket to the first; the bucket count stays.
  void Clear();
  // Gives the table at once the buckets that inserting `count` entries one by one would grow it
  // to (a table about to be filled with a known number of entries rehashes once, not each
  // time the count passes the threshold).
  void Reserve(std::int32_t count);

  ComPtr<IcvSimpleIterator> GetIterator(TcvTableIterateMode mode);
  // What an iterator in `mode` yields, in iteration order.
  void GetValueArray(TcvTableIterateMode mode, std::vector<void*>& values);
  // Calls f(entry) for every entry in iteration order, without an iterator object; f must not
  // change the table.
  template <class F>
  void ForEachEntry(F&& f) const {
    // Only the filled buckets are read, found by their bits from the highest down: the empty
    // ones (at least half the buckets) cost neither a read nor a mispredicted branch.
    // A table whose entries stay in the cache walks without fetching ahead.
    if (bucketCount_ >= kPrefetchFrom) WalkFilled<true>(f);
    else WalkFilled<false>(f);
  }

  std::int32_t Count() const { return count_; }
  std::int32_t BucketCount() const { return bucketCount_; }
  std::int32_t Threshold() const { return threshold_; }

  static std::uint32_t Hash(KeyArg key);

 protected:
  // A bucket count below 1 raises EpfException.
  TcvHashTable(TcvItemOwnership keyFlags, TcvItemOwnership valueFlags, std::int32_t bucketCount);
  // Frees the entries without the ownership rules; a table's own destructor calls Clear first
  // (and so must a descendant that overrides ValueRemoved, in its destructor).
  ~TcvHashTable() override;

  // Every value that leaves the table except through Extract: released by the value flags,
  // then handed to OnRemove.
  virtual void ValueRemoved(void* value);
  // Unlinks and frees the entry; returns its value without any ownership rule.
  void* ExtractEntry(KeyArg key, bool& found);
  void ReleaseKey(const Key& key);
  // The entry of a key, or nil. Entries keep their address until they leave the table.
  Entry* FindEntry(KeyArg key) const { return Find(key); }

 private:
  using Buckets = std::vector<Entry*>;
  class Iterator;
  // How many buckets ahead a walk fetches the entries (about one entry in three buckets is
  // there at the highest load), from which bucket count on (about 8 000 entries and more).
  static constexpr std::size_t kPrefetchDistance = 32;
  static constexpr std::int32_t kPrefetchFrom = 16383;

  // Calls f(i) for every filled bucket i, from the highest down. A bucket's bit counts from the
  // top of its word (FilledBit), so the lowest bit set is the highest bucket of the word: one
  // count of trailing zeros and one clearing of the lowest bit a bucket. A word's buckets are
  // listed before f runs on them: the count of trailing zeros (bsf) keeps its destination when the
  // word is zero, so the processor waits for that register's last value, and clang gave it the
  // register that had just held f's last load: each bucket's count then waited for the previous
  // bucket's entries to arrive (the walk of 1 000 entries 3.2 us against 1.4 us listed first).
  template <class F>
  void ForEachFilledBucket(F&& f) const {
    std::size_t at[64];
    for (std::size_t w = filledWords_; w-- > 0;) {
      const std::size_t top = w * 64 + 63;
      std::size_t n = 0;
      for (std::uint64_t bits = filled_[w]; bits; bits &= bits - 1)
        at[n++] = top - static_cast<std::size_t>(__builtin_ctzll(bits));
      for (std::size_t k = 0; k < n; ++k) f(at[k]);
    }
  }
  // ForEachEntry's walk.
  template <bool Prefetch, class F>
  void WalkFilled(F& f) const {
    const Buckets& b = *buckets_;
    ForEachFilledBucket([&](std::size_t i) {
      // The entries of the buckets a little further down are fetched while this one is read.
      if constexpr (Prefetch)
        if (i >= kPrefetchDistance) __builtin_prefetch(b[i - kPrefetchDistance]);
      const Entry* e = b[i];
      do f(*e);
      while ((e = e->next) != nullptr);
    });
  }
  static std::uint64_t FilledBit(std::size_t bucket) { return std::uint64_t{1} << (63 - (bucket & 63)); }

  Entry* Find(KeyArg key) const { return Find(key, Hash(key)); }
  Entry* Find(KeyArg key, std::uint32_t hash) const;
  // (hash & 0x7FFFFFFF) modulo the bucket count, by two multiplications with bucketMagic_
  // instead of a division: exact for every 32-bit dividend and divisor.
  std::int32_t BucketOfHash(std::uint32_t hash) const {
    const std::uint64_t low = bucketMagic_ * (hash & 0x7FFFFFFFu);
    return static_cast<std::int32_t>((static_cast<unsigned __int128>(low) * static_cast<std::uint32_t>(bucketCount_)) >>
                                     64);
  }
  static std::uint64_t MagicOf(std::int32_t bucketCount) {
    return ~std::uint64_t{0} / static_cast<std::uint32_t>(bucketCount) + 1;
  }
  std::int32_t BucketOf(KeyArg key) const { return BucketOfHash(Hash(key)); }
  static std::uint32_t HashOf(const Entry& e) {
    if constexpr (std::is_same_v<Key, WideString>) return e.hash;
    else return Hash(e.key);
  }
  void Rehash() { RehashTo(bucketCount_ * 2 + 1); }
  void RehashTo(std::int32_t newCount);

  void MarkFilled(std::size_t bucket) { filled_[bucket >> 6] |= FilledBit(bucket); }
  void MarkEmpty(std::size_t bucket) { filled_[bucket >> 6] &= ~FilledBit(bucket); }
  // Takes the bits of a new bucket array: kept in the table itself for at most 64
  // buckets, so a small table costs no allocation for them.
  void TakeFilledBits(std::size_t words, std::unique_ptr<std::uint64_t[]> heap, std::uint64_t inlineWord) {
    filledHeap_ = std::move(heap);
    filledInline_ = inlineWord;
    filled_ = filledHeap_ ? filledHeap_.get() : &filledInline_;
    filledWords_ = words;
  }

  // Entries are carved from blocks the table owns: a heap block of its own for each entry cost
  // as much as the rest of an insert. A block holds as many entries as the table already has
  // (8 at least, 256 at most), so a small table keeps small blocks and none is large enough to
  // be mapped apart by the heap. An entry that leaves the table goes to the free slots; the
  // blocks go when the table is destroyed or a Clear leaves it empty. Under the address
  // sanitizer every entry is a heap block of its own (a use after its removal stays visible).
  struct FreeSlot {
    FreeSlot* next;
  };
  static constexpr std::size_t kMinEntriesPerBlock = 8;
  static constexpr std::size_t kMaxEntriesPerBlock = 256;
  template <class... Args>
  Entry* NewEntry(Args&&... args);
  void DeleteEntry(Entry* e) noexcept;
  void* TakeEntrySlot();
  void ReleaseEntryBlocks() noexcept;
  std::vector<std::unique_ptr<std::byte[]>> entryBlocks_;
  std::byte* carve_ = nullptr;  // the unused end of the newest block
  std::size_t carveLeft_ = 0;   // entries there
  FreeSlot* freeSlots_ = nullptr;

  // Shared with iterators, which keep the array they were made on.
  std::shared_ptr<Buckets> buckets_;
  // One bit a bucket of the current array (FilledBit), set while the bucket holds an entry: filledWords_
  // words at filled_, which is &filledInline_ for one word and filledHeap_ for more.
  std::uint64_t* filled_ = &filledInline_;
  std::size_t filledWords_ = 1;
  std::unique_ptr<std::uint64_t[]> filledHeap_;
  std::uint64_t filledInline_ = 0;
  std::int32_t count_ = 0;
  std::int32_t bucketCount_;
  std::int32_t threshold_;
  // MagicOf(bucketCount_), which BucketOfHash multiplies by.
  std::uint64_t bucketMagic_;
  TcvItemOwnership keyFlags_, valueFlags_;
};

// Keys are 32-bit integers or pointers (pointer-sized here); the hash is the key itself.
class TcvTable : public TcvHashTable<std::intptr_t, TcvTable> {
 public:
  TcvTable(TcvItemOwnership keyFlags, TcvItemOwnership valueFlags, std::int32_t bucketCount)
      : TcvHashTable(keyFlags, valueFlags, bucketCount) {}
  ~TcvTable() override { Clear(); }
  // Mode 0 of an iterator yields the key itself.
  // Unlinks the key's entry and hands its value to the caller without any ownership rule and
  // without ValueRemoved (the key's own reference, under key ownership, goes with it); nil when
  // the key is absent.
  void* Extract(std::intptr_t key) {
    bool found;
    return ExtractEntry(key, found);
  }
  // Extract; then the key is released by the key flags and the value goes to ValueRemoved.
  void Remove(std::intptr_t key);
};

// Keys compare exactly (case-sensitive); the hash is h * 31 + c over the UTF-16 code units.
// Mode 0 of an iterator yields a pointer to the key (const WideString*).
class TcvWideStringTable : public TcvHashTable<WideString, TcvWideStringTable> {
 public:
  TcvWideStringTable(TcvItemOwnership valueFlags, std::int32_t bucketCount)
      : TcvHashTable(0, valueFlags, bucketCount) {}
  ~TcvWideStringTable() override { Clear(); }
  // As TcvTable::Extract.
  void* Extract(WideStringView key) {
    bool found;
    return ExtractEntry(key, found);
  }
  void Remove(WideStringView key);
};

// The hash is the GUID's Data1. Mode 0 of an iterator yields a pointer to the key (const GUID*).
// Single keys cannot be removed.
class TcvGUIDTable : public TcvHashTable<GUID, TcvGUIDTable> {
 public:
  TcvGUIDTable(TcvItemOwnership valueFlags, std::int32_t bucketCount) : TcvHashTable(0, valueFlags, bucketCount) {}
  ~TcvGUIDTable() override { Clear(); }
};

extern template class TcvHashTable<std::intptr_t, TcvTable>;
extern template class TcvHashTable<WideString, TcvWideStringTable>;
extern template class TcvHashTable<GUID, TcvGUIDTable>;

}  // namespace pw
