// A large file saved piece by piece: its later pieces are written by the save's own thread while
// the next ones are made. What lands is the bytes in their order; a failure on the way, injected
// before a hand-over or met by the thread's own write, leaves the target as it was and nothing
// beside it.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <random>
#include <string>

#include "platform/kernel/atomic_file.h"
#include "platform/rtl/rtl_stream.h"
#include "platform/rtl/strings.h"
#include "tests/support/scratch_dir.h"

namespace pw {
namespace {

using test::ReadFileBytes;
using test::ScratchDir;
using test::WriteFileBytes;

// About `total` bytes in pieces of random sizes (one byte to 300 KB), the sizes and bytes from a
// fixed seed.
std::vector<std::string> Pieces(std::size_t total, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::string> pieces;
  std::size_t made = 0;
  while (made < total) {
    const std::size_t size = random() % 4 == 0 ? 1 + random() % 64 : 1 + random() % (300 << 10);
    std::string piece(size, '\0');
    for (char& c : piece) c = static_cast<char>(random());
    made += size;
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

void Save(const std::string& target, const std::vector<std::string>& pieces) {
  TAtomicFileWriter writer(target, TAtomicWrites::Behind);
  for (const std::string& piece : pieces) writer.Write(piece);
  writer.Commit();
}

TEST(AtomicFileThreads, ALargeFileInManyPiecesLandsWholeAndInOrder) {
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    ScratchDir dir;
    const std::string target = dir.Utf8File("big.bin");
    WriteFileBytes(target, "old");
    const auto pieces = Pieces(7 << 20, seed);
    Save(target, pieces);
    std::string expected;
    for (const std::string& piece : pieces) expected += piece;
    EXPECT_TRUE(ReadFileBytes(target) == expected);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"big.bin"});
  }
}

TEST(AtomicFileThreads, AFailureAfterTheThreadTookOverLeavesTheTargetAsItWas) {
  const auto pieces = Pieces(6 << 20, 7);
  // Injected before a write: the first ones are written in turn, the later ones handed over (the
  // last at Commit).
  int steps = 0;
  {
    ScratchDir dir;
    TScopedAtomicFileFailure counting([&](TAtomicFileStep step, const std::string&) {
      steps += step == TAtomicFileStep::Write;
      return 0;
    });
    Save(dir.Utf8File("big.bin"), pieces);
  }
  ASSERT_GT(steps, 8);
  for (const int failing : {2, steps / 2, steps - 1, steps}) {
    SCOPED_TRACE(failing);
    ScratchDir dir;
    const std::string target = dir.Utf8File("big.bin");
    WriteFileBytes(target, "old");
    int writes = 0;
    {
      TScopedAtomicFileFailure failure([&](TAtomicFileStep step, const std::string&) {
        return step == TAtomicFileStep::Write && ++writes == failing ? ENOSPC : 0;
      });
      EXPECT_THROW(Save(target, pieces), EFCreateError);
    }
    EXPECT_TRUE(ReadFileBytes(target) == "old");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"big.bin"});
  }
  // Met by the thread's own write: a file size limit the save runs into past 3 MB.
  ScratchDir dir;
  const std::string target = dir.Utf8File("big.bin");
  WriteFileBytes(target, "old");
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto signalBefore = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = before;
  limited.rlim_cur = 3 << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::string message;
  try {
    Save(target, pieces);
  } catch (const EFCreateError& e) {
    message = WideToUtf8(e.Message());
  }
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, signalBefore);
  EXPECT_NE(message.find("big.bin"), std::string::npos) << message;
  EXPECT_TRUE(ReadFileBytes(target) == "old");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"big.bin"});
}

}  // namespace
}  // namespace pw
