// The turn a command takes on a project file before it reads the project it will change, and
// holds until its save: the lock beside the project file (".NAME.pwp.lock", platform/kernel/
// atomic_file.h), waited for at most kProjectTurnWaitMs of the current clock. Every command that
// changes a project takes it, so two of them never read the same project and save over each
// other; one that did not get it in time refuses with its RefusalText and changes nothing, and so
// does one whose lock name cannot be locked (a symbolic link, a FIFO, a folder, a folder that
// takes no new file): without the lock two commands would run at once.
//
// A project file is the file the system names by the path a command was given
// (ResolveProjectFile), in every command and in the turn.
#pragma once

#include <cstdint>
#include <string>

#include "interfaces/ProbewrightHost.h"
#include "platform/com/types.h"
#include "platform/kernel/atomic_file.h"

namespace pw::project {

// How long a command waits for another that holds the project.
inline constexpr std::uint64_t kProjectTurnWaitMs = 10000;

// The project file a command names, resolved as the system resolves the path: absolute, its folder
// with its links and ".." resolved as far as the folder exists (with Y/s a link to X/sub,
// "Y/s/../A.pwp" is "X/A.pwp"), the part that does not exist yet taken as written (normalised), and
// a link at the file itself followed to the file it leads to (a dangling one to the file it names,
// which a save creates): with PL.pwp a link to real/P.pwp the project is real/P.pwp, its items,
// record and lock beside it, never beside the link.
std::string ResolveProjectFile(const std::string& file);

// Why the project file a command was given (`given`, ResolveProjectFile's `resolved`) is no project
// file, or empty: what stands there (followed through its links) is no regular file (a folder, a
// FIFO, a device: "it is not a regular file"), it is a loop of symbolic links ("Too many levels of
// symbolic links"), or the file's name does not end with ".pwp" (a link is named with the file it
// leads to). Nothing there is no fault: a command that needs the file says it does not exist.
std::string ProjectFileKindFault(const std::string& given, const std::string& resolved);

// Why the project could not open the file again by its name (the project's name rule: not empty,
// not too long, a valid file name); empty when it could. Checked before a command writes a new
// project file.
WideString ProjectFileNameFault(IcvBaseManager* manager, const std::string& file);

class TProjectTurn {
 public:
  // Takes the turn on the project file `projectFile` (ResolveProjectFile's file is locked).
  explicit TProjectTurn(const std::string& projectFile);
  // False when another command kept the project past the wait, or no lock could be held.
  bool Taken() const { return lock_.Held(); }
  // Why the turn was not taken, with the file as the user named it: "FILE: another command kept
  // the project busy for 10 s (its lock file LOCK); nothing was changed." or "FILE: the project's
  // lock file LOCK cannot be used: REASON; nothing was changed."
  std::string RefusalText(const std::string& shownFile) const;

 private:
  TFileUpdateLock lock_;
};

}  // namespace pw::project
