// The folders a command makes for the files it writes, so that a command that fails leaves none of
// them behind empty: Make makes the missing folders of a path, parents first, and remembers each
// one it made itself (one that was there, or that another program made meanwhile, is not its own);
// TakeBack removes them again, deepest first, while they are empty (one that holds anything, a
// file the command wrote or another program's, stays). The destructor takes back what Keep did not
// keep.
#pragma once

#include <string>
#include <system_error>
#include <vector>

namespace pw {

class TMadeFolders {
 public:
  TMadeFolders() = default;
  ~TMadeFolders() { TakeBack(); }
  TMadeFolders(const TMadeFolders&) = delete;
  TMadeFolders& operator=(const TMadeFolders&) = delete;

  // Makes `folder` (a UTF-8 path) and its missing parents; false, with the system's error, when
  // one could not be made or a file stands where a folder goes (ENOTDIR).
  bool Make(const std::string& folder, std::error_code& error);
  // The folders made so far stay.
  void Keep() { made_.clear(); }
  // Removes the folders made so far that are empty, deepest first.
  void TakeBack();

 private:
  std::vector<std::string> made_;  // parents first
};

}  // namespace pw
