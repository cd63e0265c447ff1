// The turn a command takes on a project file before it reads the project it will change, and
// holds until its save: the lock beside the project file (".NAME.pwp.lock", platform/kernel/
// atomic_file.h), waited for at most kProjectTurnWaitMs of the current clock. Every command that
// changes a project takes it, so two of them never read the same project and save over each
// other; one that did not get it in time refuses with ProjectBusyText and changes nothing.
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
  // False when another command kept the project past the wait.
  bool Taken() const { return !lock_.TimedOut(); }
  // "FILE: another command kept the project busy for 10 s (its lock file LOCK); nothing was
  // changed." with the file as the user named it.
  std::string BusyText(const std::string& shownFile) const;

 private:
  TFileUpdateLock lock_;
};

}  // namespace pw::project
