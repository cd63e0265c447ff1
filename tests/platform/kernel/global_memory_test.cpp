// Movable memory blocks: sizes, locks, freeing, and handles that are not (or no longer) blocks.
#include "platform/kernel/global_memory.h"

#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace
}  // namespace pw
