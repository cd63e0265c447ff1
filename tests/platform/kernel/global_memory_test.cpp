// Movable memory blocks: sizes, locks, freeing, and handles that are not (or no longer) blocks.
#include "platform/kernel/global_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace pw {
namespace {

TEST(GlobalMemoryTest, BlockKeepsItsBytesAcrossLocks) {
  HGLOBAL block = GlobalAlloc(GHND | GMEM_DDESHARE, 5);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 5u);
  auto* bytes = static_cast<char*>(GlobalLock(block));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::memcmp(bytes, "\0\0\0\0\0", 5), 0) << "zero-filled";
  std::memcpy(bytes, "hello", 5);
  EXPECT_EQ(GlobalLock(block), bytes) << "a second lock";
  EXPECT_TRUE(GlobalUnlock(block)) << "one lock remains";
  EXPECT_FALSE(GlobalUnlock(block)) << "unlocked";
  EXPECT_FALSE(GlobalUnlock(block)) << "not locked";
  EXPECT_EQ(std::memcmp(GlobalLock(block), "hello", 5), 0);
  GlobalUnlock(block);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemoryTest, RefusesWhatIsNoBlock) {
  HGLOBAL block = GlobalAlloc(GHND, 4);
  ASSERT_EQ(GlobalFree(block), nullptr);
  for (HGLOBAL bad : {HGLOBAL{}, block}) {
    EXPECT_EQ(GlobalLock(bad), nullptr);
    EXPECT_FALSE(GlobalUnlock(bad));
    EXPECT_EQ(GlobalSize(bad), 0u);
    EXPECT_EQ(GlobalFree(bad), bad) << "freed twice";
    EXPECT_FALSE(GlobalHandOver(bad));
  }
  EXPECT_EQ(GlobalAlloc(0x0100 /* not a flag taken here */, 4), nullptr);
  HGLOBAL empty = GlobalAlloc(GMEM_FIXED, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(GlobalLock(empty), nullptr) << "an empty block has no bytes";
  EXPECT_EQ(GlobalFree(empty), nullptr);
}

TEST(GlobalMemoryTest, HeldBlockIsFreedOnlyByItsHolder) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
  EXPECT_FALSE(GlobalReleaseHeld(block)) << "not held yet";
  ASSERT_TRUE(GlobalHandOver(block));
  EXPECT_FALSE(GlobalHandOver(block)) << "held already";
  EXPECT_EQ(GlobalFree(block), block) << "the holder's now";
  EXPECT_NE(GlobalLock(block), nullptr) << "still readable";
  GlobalUnlock(block);
  EXPECT_TRUE(GlobalReleaseHeld(block));
  EXPECT_EQ(GlobalSize(block), 0u);
}

// Large blocks (a mapping each, a freed one kept for the next): sizes around where that starts,
// asked zero-filled after a freed block of the same size was written, several live at once (more
// than are kept) with their own bytes, and freed and made again.
TEST(GlobalMemoryTest, LargeBlocksKeepTheirOwnBytesAndStartZeroWhenAsked) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  for (const std::size_t size : {kMiB - 1, kMiB, 3 * kMiB + 5, 40 * kMiB}) {
    SCOPED_TRACE(size);
    for (int round = 0; round < 3; ++round) {
      HGLOBAL block = GlobalAlloc(GHND, size);
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(GlobalSize(block), size);
      auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
      ASSERT_NE(bytes, nullptr);
      EXPECT_EQ(std::count(bytes, bytes + size, 0), static_cast<std::ptrdiff_t>(size)) << "zero-filled, round " << round;
      std::memset(bytes, 0xA5, size);
      GlobalUnlock(block);
      EXPECT_EQ(GlobalFree(block), nullptr);
    }
  }
  std::vector<HGLOBAL> blocks;
  for (int i = 0; i < 7; ++i) {
    blocks.push_back(GlobalAlloc(GMEM_MOVEABLE, (2 + i % 3) * kMiB));
    ASSERT_NE(blocks.back(), nullptr);
    std::memset(GlobalLock(blocks.back()), i + 1, GlobalSize(blocks.back()));
    GlobalUnlock(blocks.back());
  }
  for (int again = 0; again < 2; ++again) {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const auto* bytes = static_cast<const unsigned char*>(GlobalLock(blocks[i]));
      const std::size_t size = GlobalSize(blocks[i]);
      EXPECT_EQ(std::count(bytes, bytes + size, static_cast<unsigned char>(i + 1)), static_cast<std::ptrdiff_t>(size))
          << "block " << i;
      GlobalUnlock(blocks[i]);
    }
    // Every other block freed and made again from what was freed.
    for (std::size_t i = 0; i < blocks.size(); i += 2) {
      const std::size_t size = GlobalSize(blocks[i]);
      ASSERT_EQ(GlobalFree(blocks[i]), nullptr);
      blocks[i] = GlobalAlloc(GMEM_MOVEABLE, size);
      ASSERT_NE(blocks[i], nullptr);
      std::memset(GlobalLock(blocks[i]), static_cast<int>(i + 1), size);
      GlobalUnlock(blocks[i]);
    }
  }
  for (HGLOBAL block : blocks) EXPECT_EQ(GlobalFree(block), nullptr);
}

}  // namespace
}  // namespace pw
