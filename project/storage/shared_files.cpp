#include "project/storage/shared_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "core/options/options_xml_storage.h"
#include "platform/rtl/strings.h"

namespace pw::project {

namespace {

// The files the options file names by "RelPath" properties (paths from `base`, the folder of its
// project's file), resolved; none when it does not read as options data.
std::vector<std::filesystem::path> RelPathsOf(const std::filesystem::path& file, const std::filesystem::path& base) {
  std::vector<std::filesystem::path> named;
  auto reader = MakeObject<TcvSAX2OptionsReader>(Utf8ToWide(file.string()), false);
  std::vector<TcvCookie> nodes{reader->GetRoot()};
  TPropertyCookiesArray list;
  while (!nodes.empty()) {
    const TcvCookie node = nodes.back();
    nodes.pop_back();
    reader->GetPropertyList(node, list);
    for (const TcvCookie property : list) {
      WideString name;
      if (reader->GetPropertyNameAndType(property, name) != ptString || !SameTextIgnoringCase(name, u"RelPath"))
        continue;
      TPropertyDescription value;
      reader->GetPropertyValue(property, value);
      if (!value.StrValue.empty()) named.push_back((base / WideToUtf8(value.StrValue)).lexically_normal());
    }
    reader->GetChildNodes(node, list);
    nodes.insert(nodes.end(), list.begin(), list.end());
  }
  return named;
}

}  // namespace

std::filesystem::path ProjectNamingFile(const std::filesystem::path& projectFile, const std::filesystem::path& file) {
  struct stat wanted {};
  struct stat own {};
  if (::stat(file.c_str(), &wanted) != 0) return {};
  const bool ownThere = ::stat(projectFile.c_str(), &own) == 0;
  std::set<std::filesystem::path> folders{projectFile.parent_path(), file.parent_path()}, read;
  std::size_t budget = kMaxNamingFilesRead;
  for (const auto& folder : folders) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      const std::filesystem::path other = entry.path();
      struct stat st {};
      if (other.extension() != ".pwp" || ::stat(other.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (ownThere ? (st.st_dev == own.st_dev && st.st_ino == own.st_ino) : other == projectFile) continue;
      std::vector<std::filesystem::path> pending{other};
      while (!pending.empty()) {
        const std::filesystem::path next = pending.back();
        pending.pop_back();
        if (!read.insert(next).second) continue;
        if (budget-- == 0) return other;
        for (const auto& named : RelPathsOf(next, other.parent_path())) {
          if (::stat(named.c_str(), &st) != 0) continue;
          if (st.st_dev == wanted.st_dev && st.st_ino == wanted.st_ino) return other;
          if (S_ISREG(st.st_mode)) pending.push_back(named);
        }
      }
    }
  }
  return {};
}

std::string NamedByOtherProjectText(const std::filesystem::path& file, const std::filesystem::path& other) {
  return "The '" + file.string() + "' file is named by the project '" + other.string() + "' too";
}

TItemFileTurns::TItemFileTurns(std::vector<std::string> files, std::uint64_t timeoutMs) {
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  for (const auto& file : files) {
    auto lock = std::make_unique<TFileUpdateLock>(file, timeoutMs);
    if (lock->TimedOut()) {
      busy_ = file;
      locks_.clear();
      return;
    }
    if (lock->Held()) locks_.push_back(std::move(lock));
  }
}

}  // namespace pw::project
