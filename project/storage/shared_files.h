// Item files that more than one project may name: a project takes another's file with "add
// existing item", so a file one project made may be named by another project file, directly or
// through the item files that project names (a collection's elements). What moves or deletes an
// item file asks first whether another project names it, and a deletion or a move of a file and
// another project's add of that file take turns on the file (its update lock,
// platform/kernel/atomic_file.h), so that a file is never taken from under a project that names it.
//
// The projects of the file's folder and of the folder of the project that acts are read; a project
// of any other folder is known by the folder's record of the projects of other folders that took its
// files (".pwp.others" in the file's folder, below), which an add-existing writes, under the file's
// turn, before the project that takes the file is saved, and a rename by such a project writes for
// the file's new name before its save names that. A file left under an aside name by a removal that
// was stopped is taken back by the next command of a project of its folder.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "platform/kernel/atomic_file.h"

namespace pw::project {

// The most files a look for another project that names a file reads (a folder of a few projects
// and their item files); past it the file counts as named, since nothing proves it is not.
inline constexpr std::size_t kMaxNamingFilesRead = 4096;

// ---- The record of the projects of other folders

// The record beside the files of a folder (its name in that folder) of the projects of other folders
// that took a file of the folder with add-existing (by the file's name in the folder, and through
// each link on the way to it: a link's folder records it under the link's name).
inline constexpr std::string_view kOtherProjectsRecordName = ".pwp.others";
// A record larger than this counts as damaged: it holds a line per file and project that took it
// (a name and a path, some hundred bytes), so thousands of entries fit.
inline constexpr std::size_t kMaxOtherProjectsRecordBytes = 1 << 20;

// One entry: the file's name in the folder and the project file (an absolute path, its folder
// resolved) that took it.
struct TOtherProjectEntry {
  std::string name;
  std::string project;
  auto operator<=>(const TOtherProjectEntry&) const = default;
};
// The record's bytes, every field ended by a NUL: "others:" and the CRC-32 of the bytes after that
// field (eight lowercase hex digits), then a name and a project file per entry, sorted, each once.
// A name is one name (no "/", not "." or ".."), a project file an absolute path ending in ".pwp".
std::string OtherProjectsRecordBytes(std::vector<TOtherProjectEntry> entries);
// The entries the bytes hold; nothing when they are damaged: no header, a CRC that does not match,
// a field out of the rules, a name without its project, bytes after the last NUL, more than
// kMaxOtherProjectsRecordBytes. A damaged record proves nothing (a file of its folder counts as
// named by a project of another folder), and is never written over.
std::optional<std::vector<TOtherProjectEntry>> ParseOtherProjectsRecord(std::string_view bytes);

// Enters the project (`projectFile`, its project file) in the record of every folder other than its
// own that `file` is in, or that a link on the way to it is in: called by a command that holds the
// file's turn before the project's save names the file (an add-existing; a rename by a project of
// another folder, for the file's new name). Entries leave a record only on evidence, as it is written:
// an entry of the file's name (whose turn the caller holds) whose project file is there, reads, and no
// longer names the file; an entry of a name that no longer has an entry in the folder (the file went)
// while no command holds that name's turn. An entry whose project cannot be read now (on a volume
// that is not mounted, in a folder that cannot be read or that was moved away) stays. The refusal, or
// empty: a record that cannot be used (damaged, no regular file), busy past the turn's wait, whose
// lock name cannot be locked (a folder that takes no new file, a FIFO, a folder) or that cannot be
// written: a project of another folder takes a file only where its take is recorded.
std::string RecordTakingProject(const std::filesystem::path& projectFile, const std::filesystem::path& file);

// The project let `file` go (the project file on disk no longer names it: an item removed, or renamed
// away, or a save of a take or a rename that failed): its own entries leave the records on the way
// to the file (called before the file itself goes, so that a link on the way is still there), each
// only while the project file on disk does not name that entry's file. Empty, or why a record kept
// them (it cannot be used, or its lock cannot be taken): that loses nothing, as an entry of a project
// that no longer names the file keeps nothing.
std::string ForgetTakingProject(const std::filesystem::path& projectFile, const std::filesystem::path& file);

// Drops the entries of `file`'s name from its folder's record once the file went: removed under its
// turn after every project that the record lists for it was read and found not to name it. An empty
// record is removed.
void ForgetOtherProjectsOf(const std::filesystem::path& file);

// ---- Looks for a project that names a file

// What a look for another project that names a file found.
struct TNamingProject {
  std::filesystem::path project;  // the other project that names the file; empty when none does
  std::string recordFault;        // why the folder's record of other projects cannot be read, when it cannot
  std::filesystem::path unseen;   // a project the record lists for the file that cannot be read now
  std::string unseenFault;        // why it cannot be read
  bool Found() const { return !project.empty() || !recordFault.empty() || !unseen.empty(); }
  // Why the file stays: "The 'FILE' file is named by the project 'OTHER' too", "Nothing proves that
  // no project of another folder names the 'FILE' file: REASON" or "Nothing proves that the project
  // 'OTHER', which took the 'FILE' file, no longer names it: that project cannot be read now
  // (REASON)", then `tail` (and what the user may do about a record or a project that cannot be read).
  std::string Text(const std::filesystem::path& file, std::string_view tail) const;
};

// Another project file (".pwp") that names `file`, itself or through the item files it names
// ("RelPath" properties, paths from that project's folder): one of the folder of `projectFile`, of
// the file's folder, or one that the file's folder's record lists. A name leads to the file when it
// leads to the same device and inode; when `file` is a symbolic link, which is what goes when it
// goes, only a name that passes through that link leads to it. None when none does or nothing is at
// `file`. The project file itself (by identity, or by name while it is missing) is never the answer.
// Past kMaxNamingFilesRead files read, the project being read is answered; a record that cannot be
// read is answered as its fault; a project that the record lists for the file's name and that
// cannot be read now (missing, unreadable, damaged) is answered as unseen: a project that cannot be
// seen is never taken for one that no longer names the file.
TNamingProject ProjectNamingFile(const std::filesystem::path& projectFile, const std::filesystem::path& file);

// Whether the project file on disk names `file` (as ProjectNamingFile reads another project): a
// project saved without an item may still name its file by another of its entries.
bool ProjectNamesFile(const std::filesystem::path& projectFile, const std::filesystem::path& file);
// "The 'FILE' file is still named by the project 'PROJECT' (another of its entries); it is kept."
std::string StillNamedText(const std::filesystem::path& file, const std::filesystem::path& projectFile);

// ---- Turns, checked removals and what they left aside

// How long a command waits for another's turn on an item file.
inline constexpr std::uint64_t kItemFileTurnWaitMs = 10000;

// The turns on item files that a command takes before it moves, deletes or adds them (sorted, so
// two commands never wait on each other crosswise). Each waits at most `timeoutMs` of the current
// clock. A file whose lock name cannot be locked (a folder that takes no new file, a FIFO, a folder,
// a link) gives no turn, and then none is held: the command refuses rather than go on without it.
class TItemFileTurns {
 public:
  TItemFileTurns(std::vector<std::string> files, std::uint64_t timeoutMs);
  bool Taken() const { return refusal_.empty(); }
  // Whether a turn was refused because another command kept it past the wait.
  bool Busy() const { return busy_; }
  // Why the turns were not taken: "The 'FILE' file is busy: another command kept it past 10 s" or
  // "The turn on the 'FILE' file cannot be taken: its lock file LOCK cannot be used (REASON)";
  // empty when all were taken.
  const std::string& Refusal() const { return refusal_; }

 private:
  std::vector<std::unique_ptr<TFileUpdateLock>> locks_;
  std::string refusal_;
  bool busy_ = false;
};

// RemoveCheckedFile under the file's turn, for a caller that does not hold it; a turn that is not
// taken removes nothing (the answer is Failed: EBUSY for one another command kept past the wait,
// ENOLCK for a lock name that cannot be locked, with the turn's refusal in `why`).
TCheckedRemovalResult RemoveCheckedFileInTurn(const std::string& path, const std::function<bool(int fd)>& isTheOne);
TCheckedRemovalResult RemoveCheckedFileInTurn(const std::string& path, const TFileIdentity& checked);

// What a command says of a checked removal of `path` that did not remove the file it meant to: for a
// file left under an aside name (Stranded) which and where, and the status fails (the user's file is
// not where it was); for a file that could not be deleted (Failed) which and why, and the status
// fails; for another program's file found at the name and put back (Kept) that it is kept. Removed
// and Missing say nothing.
void SayCheckedRemoval(const std::string& path, const TCheckedRemovalResult& result, TStatus& status);

// How RemoveLeavingFile takes a file that left a project.
struct TLeavingFile {
  // The project the file left (its project file); empty: no project, so no other project is asked.
  std::filesystem::path project;
  // The project's save no longer names the file's item: the saved project file is asked too.
  bool afterSave = false;
  // The caller holds the file's turn (TItemFileTurns); otherwise it is taken here.
  bool turnHeld = false;
  // Only this file goes (SameFile): a file that took the name since stays. Nil: the file found
  // under the turn.
  const TFileIdentity* only = nullptr;
};

// The one sequence that decides whether a file that left a project (a removed item's file, a renamed
// item's old file) is deleted or kept, and says so in `status`: under the file's turn (a file another
// command keeps busy is kept and said; one whose turn cannot be taken is kept and fails the status,
// naming the lock), a file another project names (ProjectNamingFile: of either folder, listed by the
// record, or a listed project that cannot be read now) is kept and said, and so is one the saved
// project still names by another entry (afterSave: ProjectNamesFile); otherwise only the file that
// was checked goes (RemoveCheckedFile, SayCheckedRemoval), and then its name leaves its folder's
// record (ForgetOtherProjectsOf). A missing file is no matter. The answer: whether it was removed.
bool RemoveLeavingFile(const std::string& file, const TLeavingFile& how, TStatus& status);

// Takes back what removals that were stopped left under aside names in the project's folder and in
// the folders of the files the project file names (TakeBackAsideFiles): each file found is named, as
// back under its name or as staying aside with the reason. Called by the one opening of a project
// that every command uses (host/node_type_registry.h, OpenHostProject), before it reads the items.
std::vector<std::string> TakeBackLeftAsideFiles(const std::filesystem::path& projectFile);

}  // namespace pw::project
