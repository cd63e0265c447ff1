/*
 * Checks that a save builds its bytes in a temporary in the target's folder and renames it into
 * place, so that the target holds either its old or its new content. Forced failures, a commit
 * observer, a claim on a new name and leftover temporaries are set around saves, then the target's
 * bytes and the folder's listing are compared. The failure hook and the observer capture locals of
 * the test, so they must be gone before those locals are. The lock tests run a second thread
 * against a held update lock, on a clock moved by hand.
 */
#include "platform/kernel/atomic_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/kernel/clock.h"
#include "platform/rtl/rtl_stream.h"
#include "tests/support/scratch_dir.h"

namespace pw {
namespace {

using test::ReadFileBytes;
using test::ScratchDir;
using test::WriteFileBytes;

TEST(AtomicFile, ReplacesTheTargetKeepingItsModeAndLeavesNothingElse) {
  ScratchDir dir;
  const std::string target = dir.Utf8File("t.txt");
  WriteFileBytes(target, "old");
  // The rename brings in another file with a mode of its own, so 0640 survives only if the save
  // copies it over.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  WriteFileAtomically(target, "new");
  EXPECT_EQ(ReadFileBytes(target), "new");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits: a regular file's st_mode of 0100640 becomes 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"t.txt"});
  // A new file is made too.
  WriteFileAtomically(dir.Utf8File("n.txt"), "made");
  EXPECT_EQ(ReadFileBytes(dir.Utf8File("n.txt")), "made");
}

// SyncFolder comes after the rename, so its failure is still raised though the new bytes are
// already in place; the steps before it leave "old".
TEST(AtomicFile, AFailureAtAnyStepBeforeTheRenameLeavesTheTargetAsItWas) {
  const struct {
    TAtomicFileStep step;
    bool replaced;
  } cases[] = {
      {TAtomicFileStep::Create, false},    {TAtomicFileStep::Write, false}, {TAtomicFileStep::Keep, false},
      {TAtomicFileStep::SyncFile, false},  {TAtomicFileStep::Close, false}, {TAtomicFileStep::Rename, false},
      {TAtomicFileStep::SyncFolder, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    ScratchDir dir;
    const std::string target = dir.Utf8File("t.txt");
    WriteFileBytes(target, "old");
    {
      // The hook's answer is taken as the step's errno, and 0 lets the step run. With c.step at
      // Close, for example, Create to SyncFile pass and Close fails with ENOSPC.
      TScopedAtomicFileFailure failure(
          [&](TAtomicFileStep step, const std::string&) { return step == c.step ? ENOSPC : 0; });
      try {
        WriteFileAtomically(target, "new");
        ADD_FAILURE() << "the save succeeded";
      } catch (const EFCreateError& e) {
        EXPECT_NE(WideToUtf8(e.Message()).find("t.txt"), std::string::npos);
      }
    }
    EXPECT_EQ(ReadFileBytes(target), c.replaced ? "new" : "old");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"t.txt"});
  }
}

// The commit observer hears each save just before its rename, with the target and the identity the
// target has once the save is done; an observer that raises fails the save naming the target and
// the reason, and the target stays as it was, with no temporary file left.
TEST(AtomicFile, TheCommitObserverHearsTheIdentityBeforeTheRename) {
  ScratchDir dir;
  const std::string target = dir.Utf8File("t.txt");
  WriteFileBytes(target, "old");
  struct Heard {
    std::string target, content;
    TFileIdentity identity;
  };
  std::vector<Heard> heard;
  // The target is read inside the callback, which is what shows whether the rename has happened
  // yet.
  SetAtomicFileCommitObserver([&](const std::string& t, const TFileIdentity& id) {
    heard.push_back({t, ReadFileBytes(t), id});
  });
  WriteFileAtomically(target, "new");
  WriteFileAtomically(dir.Utf8File("n.txt"), "made");
  // The observer holds a reference to heard, and would hear later saves too if it stayed set.
  SetAtomicFileCommitObserver(nullptr);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].target, target);
  EXPECT_EQ(heard[0].content, "old");  // not yet renamed
  for (const auto& h : heard) {
    const int fd = ::open(h.target.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    TFileIdentity now;
    EXPECT_TRUE(FileIdentityOf(fd, now));
    ::close(fd);
    // The observer got the identity while the file was still a temporary; a rename keeps it, so
    // the file now under the name must match.
    EXPECT_EQ(now, h.identity) << h.target;
  }
  EXPECT_NE(heard[0].identity, heard[1].identity);

  SetAtomicFileCommitObserver([](const std::string&, const TFileIdentity&) { throw Exception(u"Not now."); });
  try {
    WriteFileAtomically(target, "newer");
    ADD_FAILURE() << "the save succeeded";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(WideToUtf8(e.Message()), "Cannot create file \"" + target + "\". Not now.");
  }
  SetAtomicFileCommitObserver(nullptr);
  EXPECT_EQ(ReadFileBytes(target), "new");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"n.txt", "t.txt"}));
}

// A claimed new file is made by its first save and never put over a file another program made
// meanwhile (made here between the writer's start and its commit, where another process's would
// land): that save fails with EEXIST and the other file stays; once made, saves replace it and the
// claim follows the file each put in place. A loop of links is no target.
TEST(AtomicFile, AClaimedNewFileIsMadeNeverPutOverAnother) {
  ScratchDir dir;
  const std::string target = dir.Utf8File("new.pwi");
  {
    TNewFileClaim claim(target);
    // The order matters: the writer starts while the name is free, so the clash can only come to
    // light in Commit.
    TAtomicFileWriter writer(target);
    writer.Write("mine");
    WriteFileBytes(target, "theirs");
    try {
      writer.Commit();
      ADD_FAILURE() << "put over another program's file";
    } catch (const EFCreateError& e) {
      EXPECT_EQ(e.ErrorCode(), static_cast<DWORD>(EEXIST));
      EXPECT_EQ(e.Message(), u"Cannot create file \"" + Utf8ToWide(target) +
                                 u"\". Another program made a file of that name meanwhile; it is kept.");
    }
    EXPECT_EQ(ReadFileBytes(target), "theirs");
    EXPECT_FALSE(claim.Made());
    EXPECT_FALSE(claim.HoldsMadeFile());
    // The writer is still in scope here, so the refused Commit itself has removed the temporary,
    // not the writer's destructor.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"new.pwi"});
  }
  ASSERT_EQ(::unlink(target.c_str()), 0);
  TNewFileClaim claim(target);
  WriteFileAtomically(target, "made");
  EXPECT_TRUE(claim.Made());
  EXPECT_TRUE(claim.HoldsMadeFile());
  // This save puts a different file under the name, so the claim holds only if it takes over the
  // new identity.
  WriteFileAtomically(target, "saved again");
  EXPECT_EQ(ReadFileBytes(target), "saved again");
  EXPECT_TRUE(claim.HoldsMadeFile());
  WriteFileBytes(target + ".other", "another");
  // The name is still taken, but by a file no save of this claim put there.
  ASSERT_EQ(::rename((target + ".other").c_str(), target.c_str()), 0);
  EXPECT_FALSE(claim.HoldsMadeFile());

  ASSERT_EQ(::symlink("loopB", dir.Utf8File("loopA").c_str()), 0);
  ASSERT_EQ(::symlink("loopA", dir.Utf8File("loopB").c_str()), 0);
  try {
    WriteFileAtomically(dir.Utf8File("loopA"), "x");
    ADD_FAILURE() << "replaced a loop of links";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), u"Cannot create file \"" + dir.File("loopA") + u"\". Too many levels of symbolic links");
  }
  struct stat st;
  // lstat looks at the link itself; stat would follow the loop and fail.
  ASSERT_EQ(::lstat(dir.Utf8File("loopA").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(AtomicFile, TheNextSaveRemovesTheTemporariesOfKilledSavesButNotThoseOfLiveOnes) {
  ScratchDir dir;
  const std::string target = dir.Utf8File("p.pwp");
  WriteFileBytes(target, "old");
  // What a killed save leaves: nobody holds it.
  WriteFileBytes(dir.Utf8File(".p.pwp.0badf00d.tmp"), "stale");
  // Files of other names stay.
  WriteFileBytes(dir.Utf8File(".q.pwp.0badf00d.tmp"), "another file's");
  WriteFileBytes(dir.Utf8File(".p.pwp.xyz.tmp"), "no temporary of a save");
  // The live writer must exist before the next save, whose cleanup has to tell its temporary from
  // the stale one, though both names have the same form.
  TAtomicFileWriter live(target);
  const std::string liveTemp = live.TempName();
  WriteFileAtomically(target, "new");
  EXPECT_EQ(ReadFileBytes(target), "new");
  std::vector<std::string> kept{".p.pwp.xyz.tmp", liveTemp.substr(liveTemp.rfind('/') + 1), ".q.pwp.0badf00d.tmp",
                                "p.pwp"};
  // Where the live temporary sorts depends on the digits in its name, so the list is sorted rather
  // than written in order.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(dir.Entries(), kept);
  live.Write("live");
  live.Commit();
  EXPECT_EQ(ReadFileBytes(target), "live");
}

TEST(AtomicFile, TemporaryNamesAreTheSavesOwn) {
  // A temporary is a dot, the target's name, a dot, eight lower-case hex digits and ".tmp"; the
  // refused names break one part of that or are the lock file.
  const struct {
    const char* name;
    bool temporary;
  } cases[] = {
      {".a.pwp.0123abcd.tmp", true}, {".a.pwp.0123ABCD.tmp", false}, {".a.pwp.0123abc.tmp", false},
      {"a.pwp.0123abcd.tmp", false}, {".b.pwp.0123abcd.tmp", false}, {".a.pwp.0123abcd.tmq", false},
      {".a.pwp.lock", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAtomicTemporaryName(c.name, "a.pwp"), c.temporary) << c.name;
}

TEST(FileUpdateLock, ABoundedWaitEndsAtItsDeadlineOnTheClock) {
  ScratchDir dir;
  const std::string target = dir.Utf8File("p.pwp");
  ManualClock clock;
  ScopedClock scoped(clock);
  TFileUpdateLock held(target);
  ASSERT_TRUE(held.Held());
  // Both start as the opposite of what is expected, so a waiter that set nothing would fail the
  // test.
  bool timedOut = false, got = true;
  // Counted after the first lock is taken, so that only the waiter's reads make up the two waited
  // for.
  const std::uint64_t reads = clock.ReadCount();
  std::thread waiter([&] {
    TFileUpdateLock waiting(target, 5000);
    timedOut = waiting.TimedOut();
    got = waiting.Held();
  });
  // The waiter has taken its deadline and asked once more: its time runs out.
  clock.WaitForReads(reads + 2);
  // Moved before the waiter read the clock, the time would be 5000 and the deadline 10000, which
  // nothing would ever reach, and join would hang. Moved after, the clock stands exactly at the
  // deadline, which already counts as run out.
  clock.Advance(5000);
  waiter.join();
  EXPECT_TRUE(timedOut);
  EXPECT_FALSE(got);
}

TEST(FileUpdateLock, ABoundedWaitTakesTheLockOnceItIsLetGo) {
  ScratchDir dir;
  const std::string target = dir.Utf8File("p.pwp");
  ManualClock clock;
  ScopedClock scoped(clock);
  // On the heap, so that the lock can be let go in the middle of the test while the waiter runs.
  auto held = std::make_unique<TFileUpdateLock>(target);
  bool got = false;
  const std::uint64_t reads = clock.ReadCount();
  std::thread waiter([&] {
    TFileUpdateLock waiting(target, 5000);
    got = waiting.Held() && !waiting.TimedOut();
  });
  // Two reads show that the waiter met the held lock and is waiting, rather than finding it free
  // at once.
  clock.WaitForReads(reads + 2);
  held.reset();
  // The clock is never advanced here, so the wait can end only by getting the lock.
  waiter.join();
  EXPECT_TRUE(got);
  // Neither lock leaves a lock file behind, and locking does not create the target.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace pw
