#include "core/com/recycled_memory.h"

#include <mutex>
#include <new>

#include "platform/rtl/sanitizers.h"

namespace pw {

namespace {

constexpr bool kRecycling = !kAddressSanitizer;

constexpr std::size_t kStep = 16;
constexpr std::size_t kSizes = kRecycledMaxSize / kStep;

struct FreeBlock {
  FreeBlock* next;
};

// Constant-initialised and trivially destructible: usable by the destructors of any static
// object, before and after the closer below has run.
struct Lists {
  std::mutex lock;
  FreeBlock* head[kSizes] = {};
  std::uint32_t count[kSizes] = {};
  bool closed = false;  // the module is ending: blocks go straight back
};
constinit Lists gLists;

// At the module's end the kept blocks go back to the heap.
struct Closer {
  ~Closer() {
    std::lock_guard guard(gLists.lock);
    gLists.closed = true;
    for (std::size_t i = 0; i < kSizes; ++i) {
      for (FreeBlock* b = gLists.head[i]; b;) {
        FreeBlock* next = b->next;
        ::operator delete(b);
        b = next;
      }
      gLists.head[i] = nullptr;
      gLists.count[i] = 0;
    }
  }
} gCloser;

// The block the next allocation of its size will get: made of many objects freed long before
// (a tree's slices), it has mostly left the caches; fetched now, while the object just handed
// out is being made, its constructor then writes to lines at hand instead of waiting for each
// (a prefetch never faults: the block may change hands meanwhile).
void PrefetchForWrite(const FreeBlock* block, std::size_t size) noexcept {
  if (!block) return;
  const auto* bytes = reinterpret_cast<const char*>(block);
  for (std::size_t at = 0; at < size; at += 64) __builtin_prefetch(bytes + at, 1, 3);
}

}  // namespace

bool RecyclingMemory() noexcept { return kRecycling; }

void* RecycledAllocate(std::size_t size) {
  if (!kRecycling || size == 0 || size > kRecycledMaxSize) return ::operator new(size);
  const std::size_t index = (size - 1) / kStep;
  {
    std::lock_guard guard(gLists.lock);
    if (FreeBlock* b = gLists.head[index]) {
      FreeBlock* next = b->next;
      gLists.head[index] = next;
      --gLists.count[index];
      PrefetchForWrite(next, (index + 1) * kStep);
      return b;
    }
  }
  return ::operator new((index + 1) * kStep);
}

void RecycledFree(void* block, std::size_t size) noexcept {
  if (!block) return;
  if (!kRecycling || size == 0 || size > kRecycledMaxSize) return ::operator delete(block);
  const std::size_t index = (size - 1) / kStep;
  {
    std::lock_guard guard(gLists.lock);
    if (!gLists.closed && gLists.count[index] < kRecycledMaxKept) {
      auto* b = static_cast<FreeBlock*>(block);
      b->next = gLists.head[index];
      gLists.head[index] = b;
      ++gLists.count[index];
      return;
    }
  }
  ::operator delete(block);
}

}  // namespace pw
