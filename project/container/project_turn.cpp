#include "project/container/project_turn.h"

#include <filesystem>

namespace pw::project {

std::string ResolveProjectFile(const std::string& file) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
  if (ec) return file;
  std::filesystem::path folder = std::filesystem::weakly_canonical(absolute.parent_path(), ec);
  if (ec) folder = absolute.parent_path().lexically_normal();
  return (folder / absolute.filename()).string();
}

TProjectTurn::TProjectTurn(const std::string& projectFile)
    : lock_(ResolveProjectFile(projectFile), kProjectTurnWaitMs) {}

std::string TProjectTurn::RefusalText(const std::string& shownFile) const {
  if (!lock_.TimedOut())
    return shownFile + ": the project's lock file " + lock_.LockFile() + " cannot be used: " + lock_.Fault() +
           "; nothing was changed.";
  return shownFile + ": another command kept the project busy for " + std::to_string(kProjectTurnWaitMs / 1000) +
         " s (its lock file " + lock_.LockFile() + "); nothing was changed.";
}

}  // namespace pw::project
