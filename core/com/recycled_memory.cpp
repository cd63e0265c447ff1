#include "core/com/recycled_memory.h"

#include <mutex>
#include <new>

namespace pw {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRecycling = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kRecycling = false;
#else
constexpr bool kRecycling = true;
#endif
#else
constexpr bool kRecycling = true;
#endif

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

}  // namespace

bool RecyclingMemory() noexcept { return kRecycling; }

void* RecycledAllocate(std::size_t size) {
  if (!kRecycling || size == 0 || size > kRecycledMaxSize) return ::operator new(size);
  const std::size_t index = (size - 1) / kStep;
  {
    std::lock_guard guard(gLists.lock);
    if (FreeBlock* b = gLists.head[index]) {
      gLists.head[index] = b->next;
      --gLists.count[index];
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
