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
// turn, before the project that takes the file is saved. A file left under an aside name by a
// removal that was stopped is taken back by the next command of a project of its folder.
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
// own that `file` is in, or that a link on the way to it is in: called by an add-existing that holds
// the file's turn, before the project is saved. Entries of projects that are gone, and entries of the
// file's name whose project no longer names it, leave the record as it is written. A folder that takes
// no new file gets no record (nothing there can be moved or deleted either). The refusal, or empty:
// a record that cannot be used (damaged, no regular file, busy past the turn's wait, not writable).
std::string RecordTakingProject(const std::filesystem::path& projectFile, const std::filesystem::path& file);

// Drops the entries of `file`'s name from its folder's record once the file went (removed, or renamed
// away) under its turn; an empty record is removed.
void ForgetOtherProjectsOf(const std::filesystem::path& file);

// ---- Looks for a project that names a file

// What a look for another project that names a file found.
struct TNamingProject {
  std::filesystem::path project;  // the other project that names the file; empty when none does
  std::string recordFault;        // why the folder's record of other projects cannot be read, when it cannot
  bool Found() const { return !project.empty() || !recordFault.empty(); }
  // Why the file stays: "The 'FILE' file is named by the project 'OTHER' too" or "Nothing proves
  // that no project of another folder names the 'FILE' file: REASON", then `tail` (and, for a
  // record that cannot be used, when it may be removed).
  std::string Text(const std::filesystem::path& file, std::string_view tail) const;
};

// Another project file (".pwp") that names `file`, itself or through the item files it names
// ("RelPath" properties, paths from that project's folder): one of the folder of `projectFile`, of
// the file's folder, or one that the file's folder's record lists. A name leads to the file when it
// leads to the same device and inode; when `file` is a symbolic link, which is what goes when it
// goes, only a name that passes through that link leads to it. None when none does or nothing is at
// `file`. The project file itself (by identity, or by name while it is missing) is never the answer.
// Past kMaxNamingFilesRead files read, the project being read is answered; a record that cannot be
// read is answered as its fault.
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
// clock. A file whose lock cannot be made (a read-only folder) is taken without one: nothing
// there can be moved or deleted anyway.
class TItemFileTurns {
 public:
  TItemFileTurns(std::vector<std::string> files, std::uint64_t timeoutMs);
  // The file whose turn another command kept past the wait; empty when all were taken.
  const std::string& Busy() const { return busy_; }

 private:
  std::vector<std::unique_ptr<TFileUpdateLock>> locks_;
  std::string busy_;
};

// RemoveCheckedFile under the file's turn, for a caller that does not hold it; a turn another
// command kept past the wait removes nothing (the answer is Failed, EBUSY).
TCheckedRemovalResult RemoveCheckedFileInTurn(const std::string& path, const std::function<bool(int fd)>& isTheOne);
TCheckedRemovalResult RemoveCheckedFileInTurn(const std::string& path, const TFileIdentity& checked);

// What a command says of a checked removal of `path` that did not remove the file it meant to: for a
// file left under an aside name (Stranded) which and where, and the status fails (the user's file is
// not where it was); for a file that could not be deleted (Failed) which and why, and the status
// fails; for another program's file found at the name and put back (Kept) that it is kept. Removed
// and Missing say nothing.
void SayCheckedRemoval(const std::string& path, const TCheckedRemovalResult& result, TStatus& status);

// Takes back what removals that were stopped left under aside names in the project's folder and in
// the folders of the files the project file names (TakeBackAsideFiles): each file found is named, as
// back under its name or as staying aside with the reason. Called by a command that opens the
// project, before it reads the project's items.
std::vector<std::string> TakeBackLeftAsideFiles(const std::filesystem::path& projectFile);

}  // namespace pw::project
