#include "project/container/project_turn.h"

#include <filesystem>

namespace pw::project {

TProjectTurn::TProjectTurn(const std::string& projectFile)
    : lock_(std::filesystem::absolute(projectFile).lexically_normal().string(), kProjectTurnWaitMs) {}

std::string TProjectTurn::RefusalText(const std::string& shownFile) const {
  if (!lock_.TimedOut())
    return shownFile + ": the project's lock file " + lock_.LockFile() + " cannot be used: " + lock_.Fault() +
           "; nothing was changed.";
  return shownFile + ": another command kept the project busy for " + std::to_string(kProjectTurnWaitMs / 1000) +
         " s (its lock file " + lock_.LockFile() + "); nothing was changed.";
}

}  // namespace pw::project
