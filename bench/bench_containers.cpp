// The hash tables against std::unordered_map, for integer, GUID and UTF-16 keys at 1e3 to 1e6
// entries:
//   Insert   n new keys into a table made big enough never to rehash (unordered_map: reserve);
//   Rehash   n new keys into an 11-bucket table, which rehashes all the way up (unordered_map:
//            no reserve); the difference to Insert is the cost of growing;
//   Find     every key once, in an order other than the insertion order;
//   Iterate  every value once: the table's own walk (ForEachEntry) against a range-for;
//   IterateThroughIterator  the same through the table's iterator object (two virtual calls a
//            value), against the same range-for.
//
// Goals: Iterate and Rehash at most 1.0x. Figures (8 cores, load 4-8, medians of 5, microseconds,
// ours/std): Iterate at 1e3 integer 0.61-0.63/1.44 (0.43x), GUID 0.78/1.75 (0.45x), UTF-16
// 0.79/4.22 (0.19x); at 1e4 8.1-9.7/40-52 (0.2x), at 1e5-1e6 0.1-0.26x. Before, the same machine:
// integer at 1e3 1.53/1.42 (1.08x), GUID 1.51/1.79, UTF-16 1.54/4.21, 1e4 about 0.4x. Rehash of
// UTF-16 keys (nothing else running, medians of 9 interleaved at random, three runs): 1e3
// 75-87/82 us (0.92-1.07x, the median of the runs 0.93x), 1e4 0.90-0.93x, 1e5 0.63-0.67x, 1e6
// 0.50-0.69x; before the hash took four code units a step, 1e3 76-83/74-81 (0.97-1.04x). Find of
// UTF-16 keys at 1e3 16.6 us against 20-21 before (std 22-23).
// Rehash then (three runs, load 16-23): integer keys at 1e4 1.38-5.48x and 1e5 1.34-3.25x,
// UTF-16 at 1e3 0.41-2.39x. Most of that was the order of the rows, not the table: the heap's
// thresholds follow the largest block freed so far, so the rows that ran first (our integer rows)
// had their larger arrays mapped afresh and the heap's top given back after every iteration, each
// page touched again costing a fault, while std's rows after them did not (std's integer rows run
// alone: 1e4 586 us against 360 after ours, 1e5 14.4 ms against 6.8). The program now fixes the thresholds
// (kSteadyHeap). With them fixed, nothing else running, medians of 5: integer 1e4 313/335 us (0.93x), 1e5 6.11/6.54 ms
// (0.93x), but 1.01x at 1e4 in a later run. A table whose entries were carved from blocks it owns (and a bucket found
// by two multiplications) measured 0.14-0.60x here, but made the options rows over these tables slower in programs that
// keep glibc's thresholds (LoadAll of 1 000 nodes 113-134 ms against 88-100 with a heap block per entry, the raw parse
// 66-70): it was not kept. What was kept instead (medians of 7, nothing else running, two runs): the bucket found by
// two multiplications instead of a division, a rehash that reads only the filled buckets, and the ownership check of an
// insert inlined. Integer keys 1e3 0.88-0.92x, 1e4 0.74-0.77x, 1e5 0.69-0.73x, 1e6 0.61x; GUID 0.36-0.57x; UTF-16
// 0.47-0.89x (1e3 the highest). What the walk costs: std walks one list of nodes made in insertion order, a chain of
// dependent loads (about 4.5 cycles a node). The table reads only its filled buckets, found by their bits, and the
// bucket heads are independent loads. A bucket's bit counts from the top of its word, so the next bucket down is the
// lowest bit set (one count of trailing zeros and one clearing of the lowest bit); counted from the bottom it took ten
// instructions a bucket (a count of leading zeros turned into an index and a mask), and with the fetch of the entries
// 32 buckets ahead, which a table that stays in the cache does not need (only tables of 16 383 buckets or more fetch
// ahead), the integer walk at 1e3 stood at 1.03-1.08x.
// Then, on a machine where the integer Rehash at 1e3 sat on its line (0.83-1.17x in six runs,
// pinned to one processor): perf showed a third of the row in the heap, a block per entry and
// the consolidation of the blocks the table before had freed. Entries are now carved from
// blocks the table owns, as many entries a block as the table holds (8 to 256: small tables keep
// small blocks, and none is large enough to be mapped apart, which is what had made the options
// rows slower with the blocks tried before). The whole program's goals, medians of 5, rows in
// turns: Rehash integer 0.35-0.50x, GUID 0.23-0.33x, UTF-16 0.45-0.69x; Iterate unchanged; the
// options rows over these tables unchanged (LoadAll of 1 000 nodes 1.27x the raw parse, 1.31x
// before; the memory held per file byte 1.71-1.72 both).
// Built with clang -O2, Iterate missed its goal at every integer and GUID size (1.20-2.54x, a quiet
// machine): the walk's count of trailing zeros waited for the previous bucket's entries (the
// comment of ForEachFilledBucket). With a word's buckets listed first, medians of 5 (tests
// running beside): integer 1.15/1.61 us at 1e3 (0.71x), 0.39x at 1e4, 0.36x at 1e5, 0.16x at 1e6;
// GUID 0.58x, 0.34x, 0.28x, 0.13x; UTF-16 0.43x to 0.09x.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/containers/hash_tables.h"
#include "bench/support/bench_goals.h"
#include "bench/support/steady_heap.h"

namespace pw {
namespace {

// The heap's thresholds fixed for the whole program (bench/support/steady_heap.h): std's integer
// Rehash at 1e4 and 1e5, run alone, took 1.6x and 2.1x what it took after our rows had run.
PW_BENCH_STEADY_HEAP();

using IntegerKey = std::intptr_t;

// Distinct random keys, made once per type and count.
std::vector<IntegerKey> MakeKeys(std::size_t n, IntegerKey*) {
  std::mt19937_64 rng(n);
  std::vector<IntegerKey> keys(n);
  for (auto& k : keys) k = static_cast<IntegerKey>(rng());
  return keys;
}
std::vector<GUID> MakeKeys(std::size_t n, GUID*) {
  std::mt19937_64 rng(n);
  std::vector<GUID> keys(n);
  for (auto& g : keys) {
    const std::uint64_t a = rng(), b = rng();
    g.Data1 = static_cast<std::uint32_t>(a);
    g.Data2 = static_cast<std::uint16_t>(a >> 32);
    g.Data3 = static_cast<std::uint16_t>(a >> 48);
    for (int i = 0; i < 8; ++i) g.Data4[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(b >> (8 * i));
  }
  return keys;
}
std::vector<WideString> MakeKeys(std::size_t n, WideString*) {
  std::mt19937_64 rng(n);
  std::vector<WideString> keys(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Identifier-like names of 8 to 23 code units, made distinct by a numbered tail.
    WideString s(8 + rng() % 8, u'a');
    for (char16_t& c : s) c = static_cast<char16_t>(u'a' + rng() % 26);
    for (std::size_t v = i; v; v /= 26) s.push_back(static_cast<char16_t>(u'A' + v % 26));
    keys[i] = std::move(s);
  }
  return keys;
}

template <class K>
const std::vector<K>& Keys(std::size_t n) {
  static std::map<std::size_t, std::vector<K>> cache;
  auto it = cache.find(n);
  if (it == cache.end()) it = cache.emplace(n, MakeKeys(n, static_cast<K*>(nullptr))).first;
  return it->second;
}

template <class K>
const std::vector<K>& LookupOrder(std::size_t n) {
  static std::map<std::size_t, std::vector<K>> cache;
  auto it = cache.find(n);
  if (it == cache.end()) {
    std::vector<K> keys = Keys<K>(n);
    std::shuffle(keys.begin(), keys.end(), std::mt19937_64(n + 1));
    it = cache.emplace(n, std::move(keys)).first;
  }
  return it->second;
}

template <class K>
struct TableOf;
template <>
struct TableOf<IntegerKey> {
  static auto Make(std::int32_t buckets) { return std::make_unique<TcvTable>(ioNone, ioNone, buckets); }
};
template <>
struct TableOf<GUID> {
  static auto Make(std::int32_t buckets) { return std::make_unique<TcvGUIDTable>(ioNone, buckets); }
};
template <>
struct TableOf<WideString> {
  static auto Make(std::int32_t buckets) { return std::make_unique<TcvWideStringTable>(ioNone, buckets); }
};

// The two contenders behind one small face.
template <class K>
class Tcv {
 public:
  using Key = K;
  Tcv(std::size_t expected, bool presize)
      : table_(TableOf<K>::Make(presize ? static_cast<std::int32_t>(2 * expected + 1) : 11)) {}
  void Put(const K& k, void* v) { table_->SetValue(k, v); }
  void* Get(const K& k) const { return table_->GetValue(k); }
  template <class F>
  void ForEach(F f) const {
    table_->ForEachEntry([&](const auto& e) { f(e.value); });
  }
  template <class F>
  void ForEachThroughIterator(F f) const {
    auto it = table_->GetIterator(imValue);
    while (it->HasNext()) f(it->Next());
  }

 private:
  decltype(TableOf<K>::Make(1)) table_;
};

template <class K>
class Std {
 public:
  using Key = K;
  Std(std::size_t expected, bool presize) {
    if (presize) map_.reserve(expected);
  }
  void Put(const K& k, void* v) { map_[k] = v; }
  void* Get(const K& k) const {
    auto it = map_.find(k);
    return it == map_.end() ? nullptr : it->second;
  }
  template <class F>
  void ForEach(F f) const {
    for (const auto& [k, v] : map_) f(v);
  }
  template <class F>
  void ForEachThroughIterator(F f) const {
    ForEach(f);
  }

 private:
  std::unordered_map<K, void*> map_;
};

using Tcv_Integer = Tcv<IntegerKey>;
using Std_Integer = Std<IntegerKey>;
using Tcv_GUID = Tcv<GUID>;
using Std_GUID = Std<GUID>;
using Tcv_UTF16 = Tcv<WideString>;
using Std_UTF16 = Std<WideString>;

void* ValueOf(std::size_t i) { return reinterpret_cast<void*>(i + 1); }

template <class C>
void Fill(C& c, std::size_t n) {
  const auto& keys = Keys<typename C::Key>(n);
  for (std::size_t i = 0; i < n; ++i) c.Put(keys[i], ValueOf(i));
}

template <class C, bool Presize>
void InsertKeys(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  Keys<typename C::Key>(n);
  for (auto _ : state) {
    auto c = std::make_unique<C>(n, Presize);
    Fill(*c, n);
    benchmark::DoNotOptimize(c.get());
    state.PauseTiming();
    c.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

template <class C>
void BM_Insert(benchmark::State& state) {
  InsertKeys<C, true>(state);
}

template <class C>
void BM_Rehash(benchmark::State& state) {
  InsertKeys<C, false>(state);
}

template <class C>
void BM_Find(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  C c(n, false);
  Fill(c, n);
  const auto& lookups = LookupOrder<typename C::Key>(n);
  for (auto _ : state)
    for (const auto& k : lookups) benchmark::DoNotOptimize(c.Get(k));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

template <class C>
void BM_Iterate(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  C c(n, false);
  Fill(c, n);
  for (auto _ : state) c.ForEach([](void* v) { benchmark::DoNotOptimize(v); });
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

template <class C>
void BM_IterateThroughIterator(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  C c(n, false);
  Fill(c, n);
  for (auto _ : state) c.ForEachThroughIterator([](void* v) { benchmark::DoNotOptimize(v); });
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

// 1e3 to 1e6 entries, each size measured briefly.
void Sizes(benchmark::internal::Benchmark* b) {
  b->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond)->MinTime(0.05);
}

#define PW_BENCH_ALL(op)                               \
  BENCHMARK_TEMPLATE(op, Tcv_Integer)->Apply(Sizes);   \
  BENCHMARK_TEMPLATE(op, Std_Integer)->Apply(Sizes);   \
  BENCHMARK_TEMPLATE(op, Tcv_GUID)->Apply(Sizes);      \
  BENCHMARK_TEMPLATE(op, Std_GUID)->Apply(Sizes);      \
  BENCHMARK_TEMPLATE(op, Tcv_UTF16)->Apply(Sizes);     \
  BENCHMARK_TEMPLATE(op, Std_UTF16)->Apply(Sizes)

PW_BENCH_ALL(BM_Insert);
PW_BENCH_ALL(BM_Rehash);
PW_BENCH_ALL(BM_Find);
PW_BENCH_ALL(BM_Iterate);
PW_BENCH_ALL(BM_IterateThroughIterator);

}  // namespace
}  // namespace pw

// The goals of this program's pairs (bench/support/bench_goals.h; scripts/bench-check.sh): the
// table's walk and its growth from 11 buckets at most as long as std's.
PW_GOAL_RATIO("BM_Iterate<Tcv_Integer>/1000/min_time:0.050", "BM_Iterate<Std_Integer>/1000/min_time:0.050", 1);
PW_GOAL_RATIO("BM_Iterate<Tcv_Integer>/10000/min_time:0.050", "BM_Iterate<Std_Integer>/10000/min_time:0.050", 1);
PW_GOAL_RATIO("BM_Iterate<Tcv_Integer>/100000/min_time:0.050", "BM_Iterate<Std_Integer>/100000/min_time:0.050", 1);
PW_GOAL_RATIO("BM_Iterate<Tcv_Integer>/1000000/min_time:0.050", "BM_Iterate<Std_Integer>/1000000/min_time:0.050", 1);
PW_GOAL_RATIO("BM_Iterate<Tcv_GUID>/1000/min_time:0.050", "BM_Iterate<Std_GUID>/1000/min_time:0.050", 1);
PW_GOAL_RATIO("BM_Iterate<Tcv_GUID>/10000/min_time:0.050", "BM_Iterate<Std_GUID>/10000/min_time:0.050", 1);
PW_GOAL_RATIO("BM_Iterate<Tcv_GUID>/100000/min_time:0.050", "BM_Iterate<Std_GUID>/100000/min_time:0.050", 1);
PW_GOAL_RATIO("BM_Iterate<Tcv_GUID>/1000000/min_time:0.050", "BM_Iterate<Std_GUID>/1000000/min_time:0.050", 1);
PW_GOAL_RATIO("BM_Iterate<Tcv_UTF16>/1000/min_time:0.050", "BM_Iterate<Std_UTF16>/1000/min_time:0.050", 1);
PW_GOAL_RATIO("BM_Iterate<Tcv_UTF16>/10000/min_time:0.050", "BM_Iterate<Std_UTF16>/10000/min_time:0.050", 1);
PW_GOAL_RATIO("BM_Iterate<Tcv_UTF16>/100000/min_time:0.050", "BM_Iterate<Std_UTF16>/100000/min_time:0.050", 1);
PW_GOAL_RATIO("BM_Iterate<Tcv_UTF16>/1000000/min_time:0.050", "BM_Iterate<Std_UTF16>/1000000/min_time:0.050", 1);
PW_GOAL_RATIO("BM_Rehash<Tcv_Integer>/1000/min_time:0.050", "BM_Rehash<Std_Integer>/1000/min_time:0.050", 1);
PW_GOAL_RATIO("BM_Rehash<Tcv_Integer>/10000/min_time:0.050", "BM_Rehash<Std_Integer>/10000/min_time:0.050", 1);
PW_GOAL_RATIO("BM_Rehash<Tcv_Integer>/100000/min_time:0.050", "BM_Rehash<Std_Integer>/100000/min_time:0.050", 1);
PW_GOAL_RATIO("BM_Rehash<Tcv_Integer>/1000000/min_time:0.050", "BM_Rehash<Std_Integer>/1000000/min_time:0.050", 1);
PW_GOAL_RATIO("BM_Rehash<Tcv_GUID>/1000/min_time:0.050", "BM_Rehash<Std_GUID>/1000/min_time:0.050", 1);
PW_GOAL_RATIO("BM_Rehash<Tcv_GUID>/10000/min_time:0.050", "BM_Rehash<Std_GUID>/10000/min_time:0.050", 1);
PW_GOAL_RATIO("BM_Rehash<Tcv_GUID>/100000/min_time:0.050", "BM_Rehash<Std_GUID>/100000/min_time:0.050", 1);
PW_GOAL_RATIO("BM_Rehash<Tcv_GUID>/1000000/min_time:0.050", "BM_Rehash<Std_GUID>/1000000/min_time:0.050", 1);
PW_GOAL_RATIO("BM_Rehash<Tcv_UTF16>/1000/min_time:0.050", "BM_Rehash<Std_UTF16>/1000/min_time:0.050", 1);
PW_GOAL_RATIO("BM_Rehash<Tcv_UTF16>/10000/min_time:0.050", "BM_Rehash<Std_UTF16>/10000/min_time:0.050", 1);
PW_GOAL_RATIO("BM_Rehash<Tcv_UTF16>/100000/min_time:0.050", "BM_Rehash<Std_UTF16>/100000/min_time:0.050", 1);
PW_GOAL_RATIO("BM_Rehash<Tcv_UTF16>/1000000/min_time:0.050", "BM_Rehash<Std_UTF16>/1000000/min_time:0.050", 1);
