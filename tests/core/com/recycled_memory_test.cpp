#include "core/com/recycled_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace pw {
namespace {

// An object of a class that recycles its blocks, with a virtual destructor as the slices have.
struct TRecycled {
  PW_RECYCLED_ALLOCATION
  virtual ~TRecycled() = default;
  char bytes[40] = {};
};
struct TRecycledLarger : TRecycled {
  char more[200] = {};
};

TEST(RecycledMemory, BlocksAreWholeAndReusedBySizeOnTheFreeingThread) {
  // Every size of each step, and sizes past the recycled ones, hold their bytes.
  for (std::size_t size : {std::size_t{1}, std::size_t{16}, std::size_t{17}, kRecycledMaxSize, kRecycledMaxSize + 1,
                           4 * kRecycledMaxSize}) {
    void* block = RecycledAllocate(size);
    std::memset(block, 0xA5, size);
    RecycledFree(block, size);
  }
  RecycledFree(nullptr, 8);
  if (!RecyclingMemory()) GTEST_SKIP() << "blocks are not recycled under the sanitizers";
  void* first = RecycledAllocate(40);
  RecycledFree(first, 40);
  EXPECT_EQ(RecycledAllocate(33), first) << "the same 16-byte step";
  void* other = RecycledAllocate(50);
  EXPECT_NE(other, first);
  RecycledFree(other, 50);
  RecycledFree(first, 33);
  // A class and its subclass: the sized delete gets the object's own size.
  auto* larger = static_cast<TRecycled*>(new TRecycledLarger);
  void* largerBlock = larger;
  delete larger;
  auto* again = new TRecycledLarger;
  EXPECT_EQ(static_cast<void*>(static_cast<TRecycled*>(again)), largerBlock);
  delete again;
}

TEST(RecycledMemory, ObjectsMadeOnOneThreadAreFreedOnOthers) {
  std::vector<TRecycled*> made;
  std::thread maker([&] {
    for (int i = 0; i < 1000; ++i) made.push_back(i % 2 ? new TRecycledLarger : new TRecycled);
  });
  maker.join();
  std::thread freer([&] {
    for (TRecycled* object : made) delete object;
    // Made again from the kept blocks, half freed again; the other half freed by the main thread.
    for (auto*& object : made) object = new TRecycled;
    for (std::size_t i = 0; i < made.size(); i += 2) delete made[i];
  });
  freer.join();
  for (std::size_t i = 1; i < made.size(); i += 2) {
    std::memset(made[i]->bytes, 1, sizeof made[i]->bytes);
    delete made[i];
  }
}

}  // namespace
}  // namespace pw
