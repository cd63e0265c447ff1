/*
 * Checks that GUIDs convert to text and back, compare by all their bytes and come out distinct
 * when created. Formatting is held against snprintf over a set of patterned values, and parts of
 * it are checked at compile time. The creation tests collect GUIDs in sets, where a repeat shows
 * as a smaller size, first from one thread and then from several; the last test compares a forked
 * child's GUID with its parent's.
 */
#include "platform/com/guid.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <thread>
#include <vector>

namespace pw {
namespace {

TEST(Guid, ParsesAndFormatsRegistryForm) {
  constexpr GUID g = MakeGuid("{82C1D57A-D575-44E4-A904-D736F8FF94B9}");
  EXPECT_EQ(g.Data1, 0x82C1D57Au);
  EXPECT_EQ(g.Data2, 0xD575);
  EXPECT_EQ(g.Data3, 0x44E4);
  // The last eight bytes stand in the order of the text: A9 04, then D7 to B9.
  EXPECT_EQ(g.Data4[0], 0xA9);
  EXPECT_EQ(g.Data4[7], 0xB9);
  EXPECT_EQ(GuidToString(g), "{82C1D57A-D575-44E4-A904-D736F8FF94B9}");
  EXPECT_EQ(GuidToWideString(g), u"{82C1D57A-D575-44E4-A904-D736F8FF94B9}");
  // Lower-case input reads the same; the text form is always upper case.
  EXPECT_EQ(GuidFromString(std::string_view("{82c1d57a-d575-44e4-a904-d736f8ff94b9}")), g);
  EXPECT_EQ(GuidFromString(std::u16string_view(u"{82C1D57A-D575-44E4-A904-D736F8FF94B9}")), g);
}

// The text form against printf's for every hex digit in every position, and back.
TEST(Guid, FormatsEveryDigitAsPrintfDoes) {
  std::vector<GUID> guids = {GUID_NULL, MakeGuid("{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}")};
  for (std::uint32_t n = 0; n < 16; ++n) {
    GUID g{};
    // The patterns move the digits about from one n to the next: n = 1 gives 0x02468ACE ^
    // 0x10000000 = 0x12468ACE.
    g.Data1 = 0x01234567u * (n + 1) ^ (n << 28);
    // The sum may pass 16 bits and is cut: n = 7 gives 0x10122, stored as 0x0122.
    g.Data2 = static_cast<std::uint16_t>(0x89AB + n * 0x1111);
    g.Data3 = static_cast<std::uint16_t>(0xCDEF - n * 0x0F0F);
    // The high digit is n and the low digit counts up and wraps: n = 1 gives 0x1E, 0x1F, 0x10 and
    // so on.
    for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<std::uint8_t>(n * 16 + (15 - n + i) % 16);
    guids.push_back(g);
  }
  for (const GUID& g : guids) {
    char expected[40];
    std::snprintf(expected, sizeof expected, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    EXPECT_EQ(GuidToString(g), expected);
    // The text has 38 characters: 32 digits, 4 dashes and 2 braces.
    EXPECT_EQ(GuidToWideString(g), std::u16string(expected, expected + 38));
    EXPECT_EQ(GuidFromString(GuidToWideString(g)), g);
    // The constant text form is the same, NUL-terminated.
    EXPECT_EQ(GuidText(g).View(), GuidToWideString(g));
    EXPECT_EQ(std::u16string(GuidText(g).Text()), GuidToWideString(g));
  }
  static_assert(GuidText(MakeGuid("{82C1D57A-D575-44E4-A904-D736F8FF94B9}")).View() ==
                u"{82C1D57A-D575-44E4-A904-D736F8FF94B9}");
}

// Equality looks at all 16 bytes: a GUID differing in any one byte is another one, also in a
// constant expression.
TEST(Guid, EqualityComparesEveryByte) {
  constexpr GUID g = MakeGuid("{82C1D57A-D575-44E4-A904-D736F8FF94B9}");
  static_assert(g == MakeGuid("{82C1D57A-D575-44E4-A904-D736F8FF94B9}"));
  static_assert(g != MakeGuid("{82C1D57A-D575-44E4-A904-D736F8FF94B8}"));
  for (std::size_t byte = 0; byte < sizeof(GUID); ++byte) {
    GUID other = g;
    reinterpret_cast<unsigned char*>(&other)[byte] ^= 0x10;
    EXPECT_NE(other, g) << byte;
    // Ordering has to agree with equality, because the sets below would drop a GUID that orders as
    // equal to another.
    EXPECT_NE(other <=> g, std::strong_ordering::equal) << byte;
  }
  EXPECT_EQ(GUID{}, GUID_NULL);
}

TEST(Guid, RejectsMalformedText) {
  // In turn: nothing, no braces, a digit short, a letter that is no hex digit, a dash out of
  // place, and the wrong brackets.
  for (const char* bad : {"", "82C1D57A-D575-44E4-A904-D736F8FF94B9", "{82C1D57A-D575-44E4-A904-D736F8FF94B}",
                          "{82C1D57A-D575-44E4-A904-D736F8FF94BG}", "{82C1D57AD575-44E4-A904-D736F8FF94B9-}",
                          "(82C1D57A-D575-44E4-A904-D736F8FF94B9)"}) {
    EXPECT_FALSE(GuidFromString(std::string_view(bad)).has_value()) << bad;
  }
  // The accented letter is one UTF-16 unit, so this text has 37. In UTF-8 it would take two bytes
  // and bring the length to the expected 38.
  EXPECT_FALSE(GuidFromString(std::u16string_view(u"{82C1D57A-D575-44E4-A904-D736F8FF94\u00E9}")).has_value());
}

TEST(Guid, CreatedGuidsAreVersion4AndDistinct) {
  std::set<GUID> seen;
  for (int i = 0; i < 1000; ++i) {
    GUID g;
    ASSERT_EQ(CreateGuid(g), S_OK);
    // The top digit of Data3 is the version, 4 for random GUIDs; the top two bits of the eighth
    // byte after it are checked next as binary 10, the standard variant.
    EXPECT_EQ(g.Data3 >> 12, 4);
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(Guid, ThreadsMakeDistinctGuids) {
  // Each thread takes its own random bytes: none hands out another's.
  constexpr int kThreads = 4, kEach = 500;
  // Sized in advance, so each thread appends to its own list and no lock is needed.
  std::vector<std::vector<GUID>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kEach; ++i) {
        GUID g;
        // A failed creation is just left out; the list then comes up short in the size check after
        // the join.
        if (CreateGuid(g) == S_OK) made[t].push_back(g);
      }
    });
  for (auto& t : threads) t.join();
  std::set<GUID> seen;
  for (const auto& list : made) {
    EXPECT_EQ(list.size(), static_cast<std::size_t>(kEach));
    seen.insert(list.begin(), list.end());
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(Guid, AForkedChildDoesNotRepeatItsParentsGuids) {
  GUID before;
  ASSERT_EQ(CreateGuid(before), S_OK);  // whatever state the creator keeps is now in use
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The child starts with a copy of the parent's memory, including any random bytes kept there,
  // and would repeat them if they were used as they are.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    GUID g;
    const bool ok = CreateGuid(g) == S_OK && ::write(fds[1], &g, sizeof g) == static_cast<ssize_t>(sizeof g);
    ::_exit(ok ? 0 : 1);
  }
  ::close(fds[1]);
  GUID inChild;
  // The parent has closed its own write end, so if the child dies without writing, the read
  // returns 0 instead of waiting for ever.
  const ssize_t got = ::read(fds[0], &inChild, sizeof inChild);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof inChild));
  GUID inParent;
  // Made after the fork, so parent and child both continue from the same state.
  ASSERT_EQ(CreateGuid(inParent), S_OK);
  EXPECT_NE(inChild, inParent);
}

}  // namespace
}  // namespace pw
