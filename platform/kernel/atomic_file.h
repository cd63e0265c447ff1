// The one way a file of the module is replaced: its new bytes go to a temporary file in the same
// folder (".NAME.XXXXXXXX.tmp", eight hex digits), which is synced to the disk, given the old
// file's owner, group and mode, renamed over the target, and then the folder is synced, so a
// crash, a kill or a full disk leaves either the old file whole or the new one whole, never a
// mix. Temporary files that killed saves left beside a target are removed by its next save.
//
// Failures raise EFCreateError "Cannot create file "TARGET". REASON" and leave the target as it
// was (except a failure to sync the folder, which comes after the rename: the new file is in
// place then, but the save reports that it may not survive a crash).
//
// A failure hook lets tests make a save fail at any one step with the errno they choose.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/types.h"

namespace pw {

// The file that a save of `path` replaces: symbolic links are followed, also a dangling one,
// whose target is then created (up to 40 links; a loop is answered as a link, which a save
// refuses: "Too many levels of symbolic links").
std::string ResolveSaveTarget(const std::string& path);

// Refuses, raising EFCreateError, a target that a save by temporary file and rename cannot
// replace without changing what it is: one that is not a regular file, or that has more than
// one hard link (the rename would split them). A missing target is fine.
void CheckReplaceableTarget(const std::string& target);

// Checks, without creating anything, that a missing `target` could be created: its folder
// exists and takes new files. Raises EFCreateError with the system's reason otherwise.
void CheckCreatableTarget(const std::string& target);

// An advisory lock held across a read-modify-write of `target`: an exclusive lock on the lock
// file beside it ("." + name + ".lock", made when missing and removed when the lock is let
// go), so that writers of the same file that take it take turns. Where the lock file cannot be
// made (a missing or read-only folder) or is no file that can be locked (a symbolic link, a FIFO,
// a folder) no lock is held: Fault() says why, and every caller refuses to go on without its turn,
// naming the lock file and the fault: a turn that cannot be taken is no turn.
class TFileUpdateLock {
 public:
  // Waits for the lock as long as it takes.
  explicit TFileUpdateLock(const std::string& target);
  // Waits at most `timeoutMs` of the current clock; TimedOut() then tells that another writer
  // kept it (Held() is false).
  TFileUpdateLock(const std::string& target, std::uint64_t timeoutMs);
  ~TFileUpdateLock();
  TFileUpdateLock(const TFileUpdateLock&) = delete;
  TFileUpdateLock& operator=(const TFileUpdateLock&) = delete;
  bool Held() const { return fd_ >= 0; }
  bool TimedOut() const { return timedOut_; }
  const std::string& LockFile() const { return lock_; }
  // Why no lock is held when the wait did not time out: "it is a symbolic link", "it is not a
  // regular file" or the system's reason; empty while the lock is held.
  const std::string& Fault() const { return fault_; }

 private:
  void Take(bool bounded, std::uint64_t timeoutMs);

  std::string lock_;
  int fd_ = -1;
  bool timedOut_ = false;
  std::string fault_;
};

// The steps of a save, in their order, as the failure hook sees them.
enum class TAtomicFileStep {
  Create,      // the temporary file is made
  Write,       // bytes go to it
  Keep,        // it takes the old file's owner, group and mode
  SyncFile,    // it is synced to the disk
  Close,       // it is closed
  Rename,      // it replaces the target
  SyncFolder,  // the folder that holds both is synced
  Wait,        // a TFileUpdateLock found its lock held by another and is about to wait for it (the
               // target is the lock file; an errno fails the lock, Fault() its reason)
};

// Called before each step of every save with the step and the target; a nonzero answer is the
// errno that step fails with. Nil (the default) lets every step run.
using TAtomicFileFailureHook = std::function<int(TAtomicFileStep step, const std::string& target)>;
void SetAtomicFileFailureHook(TAtomicFileFailureHook hook);

// What tells one file from another for as long as it lives, and one state of its content from a
// later one written in place: its device and inode, its birth time where the file system keeps one
// (0 elsewhere: then a later file given the same inode cannot be told apart), and its write time
// and size.
struct TFileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t bornNs = 0;
  std::int64_t modifiedNs = 0;
  std::uint64_t size = 0;
  bool operator==(const TFileIdentity&) const = default;
};
// The identity of the open file `fd`; false (and `identity` untouched) when it cannot be read.
bool FileIdentityOf(int fd, TFileIdentity& identity);
// The identity of the file at `path`, a link not followed (its own identity); false when there is
// none or it cannot be read.
bool FileIdentityAt(const std::string& path, TFileIdentity& identity);
// Called with every identity FileIdentityOf reads, before it is answered, to change it: tests stand
// in for a file system that keeps no birth times (bornNs 0), or for a later file given a recorded
// inode. Nil (the default) changes nothing.
using TFileIdentityHook = std::function<void(TFileIdentity& identity)>;
void SetFileIdentityHook(TFileIdentityHook hook);

// Called by every save just before its temporary file is renamed over the target, with the target
// (as resolved) and the identity the target will then have: a record of the files a program made
// can name each by an identity that is written down before the file is in place. A failure it
// raises fails the save and leaves the target as it was. Nil (the default) calls nothing.
using TAtomicFileCommitObserver = std::function<void(const std::string& target, const TFileIdentity& identity)>;
void SetAtomicFileCommitObserver(TAtomicFileCommitObserver observer);

// A file that a program found missing and is about to make (a new item's file): while the claim
// lives, the first save of its target puts the file in place without replacing an entry
// (MoveWithoutReplacing, declared below), so a file that
// another program put under the name meanwhile stays as it is and that save fails with EEXIST
// ("Cannot create file "TARGET". Another program made a file of that name meanwhile; it is
// kept."). Once a save made the file, later saves replace it as usual and the claim follows the
// identity of the file each one put in place. The claim names the target as a save resolves it
// (ResolveSaveTarget).
class TNewFileClaim {
 public:
  explicit TNewFileClaim(const std::string& path);
  ~TNewFileClaim();
  TNewFileClaim(const TNewFileClaim&) = delete;
  TNewFileClaim& operator=(const TNewFileClaim&) = delete;
  const std::string& Target() const { return target_; }
  // Whether a save made the file, and the identity of the file the last save put in place.
  bool Made() const;
  TFileIdentity MadeIdentity() const;
  // Whether the file at the target now is the one the last save of it put in place.
  bool HoldsMadeFile() const;

 private:
  friend class TAtomicFileWriter;
  std::string target_;
  bool made_ = false;  // guarded by the claims' lock
  TFileIdentity identity_;
};

// Whether two identities name one file (device, inode and birth time), whatever its content now.
bool SameFile(const TFileIdentity& a, const TFileIdentity& b);

// The calls by which a file takes a name without replacing an entry there, which a volume may lack
// (a FAT volume, a FUSE pass-through: no rename that never replaces, no hard links).
enum class TVolumeCall { RenameNoReplace, HardLink };
// Called before each such call; a nonzero answer is the errno the call fails with, as on a volume
// without it (EINVAL for the rename, EPERM for the link): tests stand in for such a volume. Nil (the
// default) lets every call run.
using TVolumeCallHook = std::function<int(TVolumeCall call)>;
void SetVolumeCallHook(TVolumeCallHook hook);

// Puts the file `from` under the name `to` unless an entry is there: 0, or the errno of the failure
// (EEXIST when the name is taken). By a rename that never replaces; where the volume has none, by a
// hard link and the removal of `from`; where it has neither, `to` is first made as a new empty file,
// only where no entry is (O_EXCL), and the rename replaces only that file (a program that renames
// its own file over the name in the moment between is the one case such a volume cannot tell).
int MoveWithoutReplacing(const std::string& from, const std::string& to);

// The steps of a checked removal (RemoveCheckedFile), as its hook sees them.
enum class TCheckedRemovalStep {
  Move,     // the name is about to be moved aside (the aside name is not chosen yet: empty)
  Check,    // the file is under its aside name, about to be checked
  Unlink,   // it is the one, about to be removed
  PutBack,  // it is not the one (or would not go), about to go back under its name
};
// Called at each step with the path and the aside name: tests make another program act between the
// steps, or stop a process there. Nil (the default) calls nothing.
using TCheckedRemovalHook =
    std::function<void(TCheckedRemovalStep step, const std::string& path, const std::string& aside)>;
void SetCheckedRemovalHook(TCheckedRemovalHook hook);

// What RemoveCheckedFile did.
enum class TCheckedRemoval {
  Removed,   // the file was the one and is gone
  Missing,   // nothing was at the name
  Kept,      // another file was at the name: it is there again, as it was
  Stranded,  // another file was at the name and could not go back (a file came under the name
             // meanwhile, or the folder refused): it is kept under its aside name, in Aside
  Failed,    // the name could not be moved aside (the folder refused): nothing was removed
};
struct TCheckedRemovalResult {
  TCheckedRemoval what = TCheckedRemoval::Missing;
  std::string aside;  // the hidden name a stranded file is kept under
  int error = 0;      // the errno of a failure
  std::string why;    // a Failed removal that did not start for a reason that is no errno (its turn)
};
// Removes the entry at `path` only when it is the file the caller checked: the name is first moved
// aside to a new hidden name of the same folder (".NAME.XXXXXXXX.aside", by a rename that never
// replaces), the moved entry is opened as a path (O_PATH, a link not followed: a symbolic link is
// checked and removed as itself, never through it, and nothing is opened for reading) and
// `isTheOne` asked about that descriptor; the one is removed, any other goes back under its name
// (MoveWithoutReplacing, so also on a volume without such renames and without links). So a file
// that another program renamed over the name after the caller's check is never removed. (Between
// the move and the removal only a program that guessed the aside name could change what is
// removed.) The caller holds the update lock of `path` (TFileUpdateLock) throughout, so that
// TakeBackAsideFiles never takes back a file of a removal under way.
TCheckedRemovalResult RemoveCheckedFile(const std::string& path, const std::function<bool(int fd)>& isTheOne);
// The same for the file whose identity the caller checked (SameFile).
TCheckedRemovalResult RemoveCheckedFile(const std::string& path, const TFileIdentity& checked);

// Whether `name` (a bare file name) is an aside name that RemoveCheckedFile gives
// (".NAME.XXXXXXXX.aside", eight lowercase hex digits); `original` gets NAME.
bool IsCheckedRemovalAsideName(std::string_view name, std::string* original = nullptr);

// A file found under an aside name in a folder, and what became of it.
struct TAsideTakeBack {
  std::string aside;  // its path under the aside name
  std::string path;   // the name it had, in the same folder
  int error = 0;      // 0: it is back under that name; else why it stays aside (EEXIST: the name is taken)
  std::string why;    // why it stays aside when that is no errno: a lock that cannot be used (error ENOLCK)
};
// Puts every file that a checked removal left under an aside name in `folder` (a process killed
// between its steps, or a name taken meanwhile) back under the name it had, by MoveWithoutReplacing:
// only while no entry is at the name, and only while no removal of that name is under way (the
// update locks of the name and of the aside name, taken without waiting: a file whose removal holds
// one is left to that removal and not answered; one whose lock name cannot be locked stays aside,
// answered with ENOLCK and the lock's fault in `why`). The answer lists every file found, in name
// order.
std::vector<TAsideTakeBack> TakeBackAsideFiles(const std::string& folder);

// Installs a failure hook for the life of a scope.
class TScopedAtomicFileFailure {
 public:
  explicit TScopedAtomicFileFailure(TAtomicFileFailureHook hook) { SetAtomicFileFailureHook(std::move(hook)); }
  ~TScopedAtomicFileFailure() { SetAtomicFileFailureHook(nullptr); }
  TScopedAtomicFileFailure(const TScopedAtomicFileFailure&) = delete;
  TScopedAtomicFileFailure& operator=(const TScopedAtomicFileFailure&) = delete;
};

// How a large file's later pieces reach it: in turn (no memory beyond the buffer of small
// pieces), or, for a save whose making costs about as much as its writing (many small records
// turned into text), by a thread of the save's own while the next pieces are made (up to 4 MB
// more while it saves).
enum class TAtomicWrites { InTurn, Behind };

class TAtomicFileWriter {
 public:
  // Creates the temporary file beside `target` (a UTF-8 path resolved by ResolveSaveTarget, so
  // the file a link names is replaced) and removes the stale temporary files of the target that
  // no running save holds; while the target exists, only its maker may read the temporary
  // file. Raises EFCreateError on failure, and for a target that CheckReplaceableTarget
  // refuses.
  explicit TAtomicFileWriter(std::string target, TAtomicWrites writes = TAtomicWrites::InTurn);
  // Without Commit the temporary file is removed and the target stays as it was.
  ~TAtomicFileWriter();
  TAtomicFileWriter(const TAtomicFileWriter&) = delete;
  TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

  // Small pieces are buffered (up to 1 MB); a piece of 64 KB or more is written at once, without
  // a copy, and the disk's write-back starts whenever 1 MB of written bytes waits for it, so a
  // large file goes to the disk while its later pieces are made. With TAtomicWrites::Behind,
  // once 2 MB are written, the later pieces are gathered into buffers of 1 MB that a thread of the save's own writes
  // while the next ones are made (at most two wait for it); a failure there is raised by the next Write or by Commit.
  void Write(std::string_view bytes);
  // Writes out what is buffered and puts the file in place of the target, keeping the target's
  // permissions, owner and group; when the owner or group cannot be kept (a process that may
  // not give files away), the target stays as it was and EFCreateError says so.
  void Commit();

  const std::string& Target() const { return target_; }
  const std::string& TempName() const { return temp_; }

 private:
  class Behind;
  void Flush();
  // With the writer thread: adds bytes to the buffer, handing each full one over.
  void Gather(std::string_view bytes);
  void HandOver();
  // Waits for the writer thread to write what it was given and ends it; raises its failure.
  void FinishBehind();
  // Writes bytes to the temporary file.
  void WriteOut(std::string_view bytes);
  // Removes the temporary file (while this save made it) and closes it.
  void Discard();
  [[noreturn]] void Fail(int error);

  std::string target_;
  std::string temp_;
  std::string buffer_;
  int fd_ = -1;
  bool created_ = false;
  std::int64_t written_ = 0;      // bytes written to the temporary file
  std::int64_t startedUpTo_ = 0;  // where the write-back started so far ends
  TAtomicWrites writes_;
  std::unique_ptr<Behind> behind_;  // the writer thread of a large file's later pieces
};

// Replaces `target` with `bytes` through a TAtomicFileWriter (the target itself is never opened:
// a FIFO or a device there is refused, never waited on).
void WriteFileAtomically(const std::string& target, std::string_view bytes);
void WriteFileAtomically(const std::string& target, std::span<const std::uint8_t> bytes);
// The same answering the failure's message (UTF-8) instead of raising; empty when written.
std::string WriteFileAtomicallyOrReason(const std::string& target, std::span<const std::uint8_t> bytes);

// True for the name of one of the temporary files of a save of `targetName` (a bare file name).
bool IsAtomicTemporaryName(std::string_view name, std::string_view targetName);

}  // namespace pw
