#include "project/container/child_items.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/automation/variant.h"
#include "platform/kernel/atomic_file.h"
#include "platform/kernel/regular_file.h"
#include "platform/com/guid.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "project/container/item_helpers.h"
#include "project/nodes/project_helpers.h"
#include "project/types/name_rules.h"
#include "project/types/node_info.h"

namespace pw::project {

namespace {

// Whether the file holds the text. Read in blocks, so a large file costs no more memory.
bool HoldsText(int fd, const std::string& wanted) {
  std::string window;
  char block[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    window.append(block, static_cast<std::size_t>(n));
    if (window.find(wanted) != std::string::npos) return true;
    window.erase(0, window.size() - std::min(window.size(), wanted.size()));
  }
}

// Whether the file holds the stored signature of the type: the options writer's property
// "signature" with the type key's text.
bool HoldsSignatureOf(int fd, const GUID& typeKey) {
  return HoldsText(fd, "<Prp name=\"signature\" type=\"S\" value=\"" + GuidToString(typeKey) + "\"");
}

// The record of new item files of the project whose file is ProjectFile.
std::filesystem::path RecordFileOf(const std::filesystem::path& projectFile) {
  return projectFile.parent_path() / ("." + projectFile.filename().string() + ".new");
}

std::filesystem::path ProjectFileOf(IpwProjectNode* project) {
  const WideString file = project ? GetStorageFileName(project) : WideString();
  return file.empty() ? std::filesystem::path() : std::filesystem::path(WideToUtf8(file)).lexically_normal();
}

// A file's entry in the record: its path from the project's folder.
std::string RecordEntryOf(const std::filesystem::path& projectFile, WideStringView file) {
  return std::filesystem::path(WideToUtf8(file))
      .lexically_normal()
      .lexically_relative(projectFile.parent_path())
      .generic_string();
}

// Whether the record is there as a regular file of its own (not a link that leads elsewhere).
bool RecordThere(const std::filesystem::path& record) {
  struct stat st {};
  return ::lstat(record.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The record's entries; none when there is no record or it is no regular file of its own (then
// nothing is provably the project's own).
std::vector<std::string> ReadRecord(const std::filesystem::path& record) {
  std::vector<std::string> entries;
  std::string bytes;
  if (!RecordThere(record)) return entries;
  try {
    bytes = ReadRegularTextFile(record.string());
  } catch (const FileReadError&) {
    return entries;
  }
  for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
    entries.push_back(bytes.substr(start, end - start));
  return entries;
}

// Replaces the record with the entries (through the atomic writer); no entries remove it.
void WriteRecord(const std::filesystem::path& record, const std::vector<std::string>& entries) {
  if (entries.empty()) {
    ::unlink(record.c_str());
    return;
  }
  std::string bytes;
  for (const auto& entry : entries) bytes += entry + '\0';
  WriteFileAtomically(record.string(), bytes);
}

// Enters the file into the project's record before it is made; raises when the record cannot be
// written (then the file is not made either).
void RecordNewItemFile(IpwProjectNode* project, WideStringView file) {
  const std::filesystem::path projectFile = ProjectFileOf(project);
  if (projectFile.empty()) return;
  const std::filesystem::path record = RecordFileOf(projectFile);
  struct stat st {};
  if (::lstat(record.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw Exception(u"The record of the project's new item files '" + Utf8ToWide(record.string()) +
                    u"' is no regular file; nothing is made.");
  std::vector<std::string> entries = ReadRecord(record);
  const std::string entry = RecordEntryOf(projectFile, file);
  if (std::find(entries.begin(), entries.end(), entry) != entries.end()) return;
  entries.push_back(entry);
  WriteRecord(record, entries);
}

// The refusal of a new child whose file `path` is taken by an entry that is no provable orphan of
// the project; empty when nothing is there or an orphan is.
WideString RefusalAt(IcvBaseManager* manager, IpwProjectNode* project, const GUID& typeKey, IpwProjectNodeInfo* info,
                     WideStringView path) {
  struct stat st {};
  if (path.empty() || ::lstat(WideToUtf8(path).c_str(), &st) != 0 ||
      IsOrphanedItemFile(manager, project, typeKey, path))
    return {};
  OleVariant caption;
  if (info) info->GetProperty(kInfoCaption, caption.Put());
  return WideFormat(kItemFileExistsMessage, {caption.Type() == VT_BSTR ? caption.AsString() : WideString(), path}) +
         u" It is kept.";
}

// The creation parameters of a new child of the type, named Name when it is not empty.
void NameConfig(IpwProjectNodeConfigInfo* config, WideStringView name) {
  if (config && !name.empty()) {
    std::int32_t count = 0;
    SafeCallCheck(config->GetCount(&count));
    for (std::int32_t i = 0; i < count; ++i) {
      BString caption;
      SafeCallCheck(config->GetName(i, caption.Put()));
      WideString plain;
      for (char16_t c : caption.View())
        if (c != u'&') plain += c;
      if (SameTextIgnoringCase(plain, u"Name")) SafeCallCheck(config->SetValue(i, OleVariant(name).Get()));
    }
  }
}

}  // namespace

bool IsOrphanedItemFile(IcvBaseManager* manager, IpwProjectNode* project, const GUID& typeKey, WideStringView file) {
  const std::string name = WideToUtf8(file);
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
  const bool ofType = plain && HoldsSignatureOf(fd, typeKey);
  ::close(fd);
  if (!ofType || FindNodeByFileName(manager, file, project)) return false;
  const std::filesystem::path projectFile = ProjectFileOf(project);
  if (projectFile.empty()) return false;
  const std::vector<std::string> entries = ReadRecord(RecordFileOf(projectFile));
  return std::find(entries.begin(), entries.end(), RecordEntryOf(projectFile, file)) != entries.end();
}

void ForgetSavedNewItemFiles(IcvBaseManager* manager, IpwProjectNode* project) {
  const std::filesystem::path projectFile = ProjectFileOf(project);
  if (projectFile.empty()) return;
  const std::filesystem::path record = RecordFileOf(projectFile);
  if (!RecordThere(record)) return;
  const std::vector<std::string> entries = ReadRecord(record);
  std::vector<std::string> left;
  struct stat st {};
  for (const auto& entry : entries) {
    const std::string file = (projectFile.parent_path() / entry).lexically_normal().string();
    if (::lstat(file.c_str(), &st) == 0 && !FindNodeByFileName(manager, Utf8ToWide(file), project))
      left.push_back(entry);
  }
  if (left != entries || left.empty()) WriteRecord(record, left);
}

WideString NewChildItemFileRefusal(IcvBaseManager* manager, IpwProjectNode* parent, const GUID& typeKey,
                                   WideStringView name, IpwProjectNode* project) {
  ComPtr<IpwProjectItemTypeProvider> factory;
  ComPtr<IpwProjectNodeInfo> info;
  if (!FindNodeType(manager, typeKey, factory, info)) return {};
  return RefusalAt(manager, project, typeKey, info.Get(), NewChildItemFileName(manager, parent, typeKey, name));
}

WideString NewChildItemFileName(IcvBaseManager* manager, IpwProjectNode* parent, const GUID& typeKey,
                                WideStringView name) {
  ComPtr<IpwProjectItemTypeProvider> factory;
  ComPtr<IpwProjectNodeInfo> info;
  if (!FindNodeType(manager, typeKey, factory, info)) return {};
  ComPtr<IpwProjectNodeConfigInfo> config;
  SafeCallCheck(info->CreateConfigInfo(parent, config.Put()));
  NameConfig(config.Get(), name);
  auto file = QueryAs<IpwFileProjectNodeConfigInfo>(config.Get());
  if (!file) return {};
  BString fileName;
  SafeCallCheck(file->GetFullFileName(fileName.Put()));
  return fileName.Str();
}

ComPtr<IpwProjectNode> FindOrMakeChildItem(IcvBaseManager* manager, IpwProjectNode* parent, const GUID& typeKey,
                                           WideStringView name, std::vector<WideString>& reasons,
                                           IpwProjectNode* project) {
  if (name.empty())
    if (auto existing = FindChildItemByType(parent, typeKey)) return existing;
  ComPtr<IpwProjectItemTypeProvider> factory;
  ComPtr<IpwProjectNodeInfo> info;
  if (!FindNodeType(manager, typeKey, factory, info)) {
    reasons.push_back(u"The host knows no item type " + GuidToWideString(typeKey) + u".");
    return nullptr;
  }
  ComPtr<IpwProjectNodeConfigInfo> config;
  SafeCallCheck(info->CreateConfigInfo(parent, config.Put()));
  NameConfig(config.Get(), name);
  BString path;
  if (auto file = QueryAs<IpwFileProjectNodeConfigInfo>(config.Get())) {
    SafeCallCheck(file->GetFullFileName(path.Put()));
    if (project) {
      // Nothing of another project is replaced: only a provable orphan of this one goes.
      if (const WideString refusal = RefusalAt(manager, project, typeKey, info.Get(), path.View()); !refusal.empty()) {
        reasons.push_back(refusal);
        return nullptr;
      }
      if (IsOrphanedItemFile(manager, project, typeKey, path.View())) ::unlink(WideToUtf8(path.View()).c_str());
      try {
        RecordNewItemFile(project, path.View());
      } catch (const Exception& e) {
        reasons.push_back(e.Message());
        return nullptr;
      }
    }
  }
  if (config) {
    std::int32_t bad = -1;
    VARIANT_BOOL ok = VARIANT_FALSE;
    SafeCallCheck(config->Validate(&bad, &ok));
    if (!ok) {
      struct stat st {};
      const bool inTheWay = !path.View().empty() && ::lstat(WideToUtf8(path.View()).c_str(), &st) == 0;
      reasons.push_back(u"The name \"" + WideString(name) + u"\" was refused" +
                        (inTheWay ? u": its file '" + WideString(path.View()) + u"' exists already." : u"."));
      return nullptr;
    }
  }
  GUID key{};
  OleCheck(CreateGuid(key));
  ComPtr<IpwProjectNode> node;
  SafeCallCheck(factory->CreateItem(typeKey, key, config.Get(), manager, parent, node.Put()));
  if (!node) {
    reasons.push_back(u"The item was not made.");
    return nullptr;
  }
  if (!AddNodeToParent(parent, node.Get())) {
    reasons.push_back(u"The item was not added.");
    return nullptr;
  }
  return node;
}

}  // namespace pw::project
