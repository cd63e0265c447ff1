#include "platform/kernel/global_memory.h"

#include <memory>
#include <mutex>
#include <new>
#include <unordered_set>

namespace pw {

struct GlobalMemoryBlock {
  std::unique_ptr<std::byte[]> bytes;
  std::size_t size = 0;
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
    if (bytes)
      block->bytes = flags & GMEM_ZEROINIT ? std::make_unique<std::byte[]>(bytes)
                                           : std::make_unique_for_overwrite<std::byte[]>(bytes);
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
  return block->bytes.get();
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
