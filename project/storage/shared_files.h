// Item files that more than one project of a folder may name: a project takes another's file with
// "add existing item", so a file one project made may be named by another project file of its
// folder, directly or through the item files that project names (a collection's elements). What
// moves or deletes an item file asks first whether another project names it, and a deletion or a
// move of a file and another project's add of that file take turns on the file (its update lock,
// platform/kernel/atomic_file.h), so that a file is never taken from under a project that names it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/atomic_file.h"

namespace pw::project {

// The most files a look for another project that names a file reads (a folder of a few projects
// and their item files); past it the file counts as named, since nothing proves it is not.
inline constexpr std::size_t kMaxNamingFilesRead = 4096;

// Another project file (".pwp") in the folder of `projectFile` or in the file's own folder that
// names `file` (the same device and inode), itself or through the item files it names ("RelPath"
// properties, paths from that project's folder); empty when none does or `file` is missing. The
// project file itself (by identity, or by name while it is missing) is never the answer. Past
// kMaxNamingFilesRead files read, the project being read is answered.
std::filesystem::path ProjectNamingFile(const std::filesystem::path& projectFile, const std::filesystem::path& file);

// "The 'FILE' file is named by the project 'OTHER' too" and what that means for the action.
std::string NamedByOtherProjectText(const std::filesystem::path& file, const std::filesystem::path& other);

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

}  // namespace pw::project
