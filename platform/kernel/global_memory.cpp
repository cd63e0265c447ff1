#include "platform/kernel/global_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_set>

#include "platform/rtl/sanitizers.h"

namespace pw {

namespace {

// Blocks of this size and more get a mapping of their own; a freed one is kept for the next
// large block (the clipboard replaces its blocks with ones of about the same sizes at each copy),
// its pages marked free for the system to take back when it needs them. At most four are kept,
// together at most 256 MiB; the oldest go first.
// Under AddressSanitizer every block comes from the heap, where the sanitizer checks its bounds.
#if PW_ADDRESS_SANITIZER
constexpr std::size_t kOwnMapping = static_cast<std::size_t>(-1);
#else
constexpr std::size_t kOwnMapping = std::size_t{1} << 20;
#endif
constexpr std::size_t kKeptMappings = 4;
constexpr std::size_t kKeptBytes = std::size_t{256} << 20;

struct Mapping {
  void* start = nullptr;
  std::size_t length = 0;
};

struct KeptMappings {
  std::mutex lock;
  std::array<Mapping, kKeptMappings> mappings;  // the most recently freed first
  std::size_t count = 0;
};

KeptMappings& Kept() {
  static KeptMappings* kept = new KeptMappings;
  return *kept;
}

std::size_t PageRounded(std::size_t bytes) {
  static const std::size_t page = [] {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : std::size_t{4096};
  }();
  return (bytes + page - 1) / page * page;
}

// A mapping of at least `length` bytes (page-rounded), a kept one when one fits without wasting
// more than half of it; `fresh` tells that its bytes are the system's zeros.
Mapping TakeMapping(std::size_t length, bool& fresh) {
  {
    KeptMappings& kept = Kept();
    std::lock_guard guard(kept.lock);
    std::size_t best = kept.count;
    for (std::size_t i = 0; i < kept.count; ++i) {
      const std::size_t have = kept.mappings[i].length;
      if (have >= length && have / 2 <= length && (best == kept.count || have < kept.mappings[best].length)) best = i;
    }
    if (best != kept.count) {
      const Mapping mapping = kept.mappings[best];
      std::move(kept.mappings.begin() + static_cast<std::ptrdiff_t>(best) + 1,
                kept.mappings.begin() + static_cast<std::ptrdiff_t>(kept.count),
                kept.mappings.begin() + static_cast<std::ptrdiff_t>(best));
      --kept.count;
      fresh = false;
      return mapping;
    }
  }
  void* start = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) throw std::bad_alloc();
  fresh = true;
  return {start, length};
}

void KeepMapping(Mapping mapping) noexcept {
  // The pages stay mapped for a next block; the system may take them back meanwhile (they read
  // as zeros then). Where that cannot be said, the mapping goes.
  if (mapping.length > kKeptBytes || ::madvise(mapping.start, mapping.length, MADV_FREE) != 0) {
    ::munmap(mapping.start, mapping.length);
    return;
  }
  std::array<Mapping, kKeptMappings> dropped;
  std::size_t drops = 0;
  {
    KeptMappings& kept = Kept();
    std::lock_guard guard(kept.lock);
    std::size_t total = mapping.length, keep = 0;
    while (keep < kept.count && keep + 1 < kKeptMappings && total + kept.mappings[keep].length <= kKeptBytes)
      total += kept.mappings[keep++].length;
    for (std::size_t i = keep; i < kept.count; ++i) dropped[drops++] = kept.mappings[i];
    std::move_backward(kept.mappings.begin(), kept.mappings.begin() + static_cast<std::ptrdiff_t>(keep),
                       kept.mappings.begin() + static_cast<std::ptrdiff_t>(keep) + 1);
    kept.mappings[0] = mapping;
    kept.count = keep + 1;
  }
  for (std::size_t i = 0; i < drops; ++i) ::munmap(dropped[i].start, dropped[i].length);
}

}  // namespace

struct GlobalMemoryBlock {
  GlobalMemoryBlock() = default;
  GlobalMemoryBlock(const GlobalMemoryBlock&) = delete;
  GlobalMemoryBlock& operator=(const GlobalMemoryBlock&) = delete;
  ~GlobalMemoryBlock() {
    if (mapped) KeepMapping({bytes, mapped});
    else delete[] bytes;
  }

  std::byte* bytes = nullptr;
  std::size_t size = 0;
  std::size_t mapped = 0;  // the length of the block's own mapping; 0: from the heap
  unsigned locks = 0;
  bool held = false;
};

namespace {

struct Blocks {
  std::mutex lock;
  std::unordered_set<HGLOBAL> live;
};

Blocks& AllBlocks() {
  static Blocks* blocks = new Blocks;
  return *blocks;
}

}  // namespace

HGLOBAL GlobalAlloc(unsigned flags, std::size_t bytes) {
  if (flags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE)) return nullptr;
  try {
    auto block = std::make_unique<GlobalMemoryBlock>();
    // Zero-filled only when asked (GMEM_ZEROINIT): a caller that writes the block whole does not
    // pay for it twice.
    const bool zeros = flags & GMEM_ZEROINIT;
    if (bytes >= kOwnMapping) {
      bool fresh = false;
      const Mapping mapping = TakeMapping(PageRounded(bytes), fresh);
      block->bytes = static_cast<std::byte*>(mapping.start);
      block->mapped = mapping.length;
      if (zeros && !fresh) std::memset(block->bytes, 0, bytes);
    } else if (bytes) {
      block->bytes = zeros ? new std::byte[bytes]() : new std::byte[bytes];
    }
    block->size = bytes;
    Blocks& all = AllBlocks();
    std::lock_guard guard(all.lock);
    all.live.insert(block.get());
    return block.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void* GlobalLock(HGLOBAL block) {
  Blocks& all = AllBlocks();
  std::lock_guard guard(all.lock);
  if (!all.live.contains(block) || !block->size) return nullptr;
  ++block->locks;
  return block->bytes;
}

bool GlobalUnlock(HGLOBAL block) {
  Blocks& all = AllBlocks();
  std::lock_guard guard(all.lock);
  if (!all.live.contains(block) || !block->locks) return false;
  return --block->locks > 0;
}

std::size_t GlobalSize(HGLOBAL block) {
  Blocks& all = AllBlocks();
  std::lock_guard guard(all.lock);
  return all.live.contains(block) ? block->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL block) {
  Blocks& all = AllBlocks();
  std::unique_lock guard(all.lock);
  if (!all.live.contains(block) || block->held) return block;
  all.live.erase(block);
  guard.unlock();
  delete block;
  return nullptr;
}

bool GlobalHandOver(HGLOBAL block) {
  Blocks& all = AllBlocks();
  std::lock_guard guard(all.lock);
  if (!all.live.contains(block) || block->held) return false;
  block->held = true;
  return true;
}

bool GlobalReleaseHeld(HGLOBAL block) {
  Blocks& all = AllBlocks();
  std::unique_lock guard(all.lock);
  if (!all.live.contains(block) || !block->held) return false;
  all.live.erase(block);
  guard.unlock();
  delete block;
  return true;
}

}  // namespace pw
