// The turn a command takes on a project file before it reads the project it will change, and
// holds until its save: the lock beside the project file (".NAME.pwp.lock", platform/kernel/
// atomic_file.h), waited for at most kProjectTurnWaitMs of the current clock. Every command that
// changes a project takes it, so two of them never read the same project and save over each
// other; one that did not get it in time refuses with its RefusalText and changes nothing, and so
// does one whose lock name cannot be locked (a symbolic link, a FIFO, a folder, a folder that
// takes no new file): without the lock two commands would run at once.
#pragma once

#include <cstdint>
#include <string>

#include "platform/kernel/atomic_file.h"

namespace pw::project {

// How long a command waits for another that holds the project.
inline constexpr std::uint64_t kProjectTurnWaitMs = 10000;

class TProjectTurn {
 public:
  // Takes the turn on the project file `projectFile` (its absolute, normalised name is locked).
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
