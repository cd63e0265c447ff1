#include "platform/kernel/made_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pw {

namespace {

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes `dir` (no trailing "/") after its parents; each folder this call made goes to `made`.
bool MakeFolder(const std::string& dir, std::vector<std::string>& made, std::error_code& error) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    error = std::make_error_code(std::errc::not_a_directory);
    return false;
  }
  const auto slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    std::string parent = dir.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    if (parent != dir && !MakeFolder(parent, made, error)) return false;
  }
  if (::mkdir(dir.c_str(), 0777) == 0) {
    made.push_back(dir);
    return true;
  }
  // Made meanwhile by another program: there, and not this command's to take back.
  if (errno == EEXIST && IsFolder(dir)) return true;
  error = std::error_code(errno, std::generic_category());
  return false;
}

}  // namespace

bool TMadeFolders::Make(const std::string& folder, std::error_code& error) {
  error.clear();
  std::string dir = folder;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) return true;
  return MakeFolder(dir, made_, error);
}

void TMadeFolders::TakeBack() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::rmdir(it->c_str());
  made_.clear();
}

}  // namespace pw
