#include "project/container/child_items.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "core/options/options_xml_storage.h"
#include "platform/automation/variant.h"
#include "platform/kernel/atomic_file.h"
#include "platform/kernel/regular_file.h"
#include "platform/com/guid.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "project/container/item_helpers.h"
#include "project/nodes/project_helpers.h"
#include "project/storage/node_storage.h"
#include "project/storage/shared_files.h"
#include "project/types/name_rules.h"
#include "project/types/node_info.h"

namespace pw::project {

namespace {

// Whether the file holds the text. Read in blocks, so a large file costs no more memory, and no
// further than the limit of a file to read (one that never ends does not hold it).
bool HoldsText(int fd, const std::string& wanted) {
  std::string window;
  char block[1 << 16];
  std::uintmax_t read = 0;
  for (;;) {
    std::size_t n = 0;
    try {
      n = ReadUpTo(fd, block, sizeof block);
    } catch (const FileReadError&) {
      return false;
    }
    if (n == 0) return false;
    read += n;
    if (read > kMaxInputFileBytes) return false;
    window.append(block, n);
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

using RecordEntry = TNewItemRecordEntry;

// An identity as the record writes it: "/" (which no path from the project's folder begins with)
// and the device, inode, birth time, write time and size in decimal, split by ":".
std::string IdentityText(const TFileIdentity& id) {
  return "/" + std::to_string(id.device) + ":" + std::to_string(id.inode) + ":" + std::to_string(id.bornNs) + ":" +
         std::to_string(id.modifiedNs) + ":" + std::to_string(id.size);
}

// The identity IdentityText wrote; false for anything else (signs, blanks, numbers out of range,
// the three fields of an older record, which tell nothing of the file's content).
bool ParseIdentity(std::string_view field, TFileIdentity& id) {
  if (field.empty() || field.front() != '/') return false;
  const char* at = field.data() + 1;
  const char* end = field.data() + field.size();
  TFileIdentity read;
  const auto number = [&](auto& value, bool last) {
    if (at == end || *at == '+') return false;
    const auto [next, error] = std::from_chars(at, end, value);
    if (error != std::errc() || (last ? next != end : (next == end || *next != ':'))) return false;
    at = last ? next : next + 1;
    return true;
  };
  if (!number(read.device, false) || !number(read.inode, false) || !number(read.bornNs, false) ||
      !number(read.modifiedNs, false) || !number(read.size, true))
    return false;
  id = read;
  return true;
}

// Whether the record is there as a regular file of its own (not a link that leads elsewhere).
bool RecordThere(const std::filesystem::path& record) {
  struct stat st {};
  return ::lstat(record.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Why the record cannot be used ("is no regular file", "cannot be read: REASON"), so that nothing
// is made for the project; empty when it can (or is missing).
WideString RecordFault(const std::filesystem::path& record, std::string* bytes = nullptr) {
  struct stat st {};
  if (::lstat(record.c_str(), &st) != 0) return {};
  const WideString name = u"The record of the project's new item files '" + Utf8ToWide(record.string()) + u"'";
  if (!S_ISREG(st.st_mode)) return name + u" is no regular file; nothing is made.";
  try {
    const std::string read = ReadRegularTextFile(record.string(), kMaxNewItemRecordBytes);
    if (bytes) *bytes = read;
  } catch (const FileReadError& e) {
    return name + u" cannot be used: " + Utf8ToWide(e.what()) +
           u" (it holds a few names of files). Nothing is made; remove it while no command works on the project.";
  }
  return {};
}

// The record's entries: every path followed by its identities; empty fields and paths without an
// identity (nothing proves them) are skipped. None when there is no record or it cannot be used
// (then nothing is provably the project's own).
std::vector<RecordEntry> ReadRecord(const std::filesystem::path& record) {
  std::vector<RecordEntry> entries;
  std::string bytes;
  if (!RecordThere(record) || !RecordFault(record, &bytes).empty()) return entries;
  return ParseNewItemRecord(bytes);
}

// Replaces the record with the entries (through the atomic writer); no entries remove it.
void WriteRecord(const std::filesystem::path& record, const std::vector<RecordEntry>& entries) {
  if (entries.empty()) {
    ::unlink(record.c_str());
    return;
  }
  const std::string bytes = NewItemRecordBytes(entries);
  if (bytes.size() > kMaxNewItemRecordBytes)
    throw Exception(u"The record of the project's new item files '" + Utf8ToWide(record.string()) + u"' would pass " +
                    IntToWide(static_cast<long long>(kMaxNewItemRecordBytes)) + u" bytes; nothing is made.");
  WriteFileAtomically(record.string(), bytes);
}

// The new item files this process is making, by the project file whose record is to name them:
// each enters the record when a save is about to put it in place (the commit observer), with the
// identity it then has, so that the record names only files the project wrote.
struct NewItemWatch {
  std::mutex lock;
  std::map<std::string, std::set<std::string>> files;  // project file -> its new items' files
};

NewItemWatch& Watch() {
  static NewItemWatch watch;
  return watch;
}

// The path as the system finds it now: its folder resolved as far as it exists.
std::string Resolved(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p(path);
  const std::filesystem::path folder = std::filesystem::weakly_canonical(p.parent_path(), ec);
  return ec ? p.lexically_normal().string() : (folder / p.filename()).string();
}

// Before a save puts `target` in place: every project whose new item the target is enters it in
// its record with the identity it will have (and the one it has now, when the record named that
// already: a kill between the two leaves either one in place, and both are the project's own).
void EnterCommittedFile(const std::string& target, const TFileIdentity& identity) {
  std::vector<std::pair<std::string, std::string>> owners;  // project file, the new item's file
  {
    std::lock_guard guard(Watch().lock);
    if (Watch().files.empty()) return;
    const std::string resolved = Resolved(target);
    for (const auto& [projectFile, files] : Watch().files)
      for (const auto& file : files)
        if (file == target || Resolved(file) == resolved) owners.emplace_back(projectFile, file);
  }
  for (const auto& [projectFile, file] : owners) {
    const std::filesystem::path record = RecordFileOf(projectFile);
    if (const WideString fault = RecordFault(record); !fault.empty()) throw Exception(fault);
    std::vector<RecordEntry> entries = ReadRecord(record);
    const std::string path = RecordEntryOf(projectFile, Utf8ToWide(file));
    TFileIdentity now;
    const bool there = FileIdentityAt(target, now);
    // Entries whose files are gone prove nothing any more.
    const std::filesystem::path folder = std::filesystem::path(projectFile).parent_path();
    std::erase_if(entries, [&](const RecordEntry& e) {
      struct stat st {};
      return e.path != path && ::lstat((folder / e.path).c_str(), &st) != 0;
    });
    auto it = std::find_if(entries.begin(), entries.end(), [&](const RecordEntry& e) { return e.path == path; });
    if (it == entries.end()) it = entries.insert(entries.end(), {path, {}});
    std::vector<TFileIdentity> kept;
    if (there && std::find(it->identities.begin(), it->identities.end(), now) != it->identities.end())
      kept.push_back(now);
    if (std::find(kept.begin(), kept.end(), identity) == kept.end()) kept.push_back(identity);
    it->identities = kept;
    WriteRecord(record, entries);
  }
}

// Watches the new child's file of the project: a save that puts it in place first enters it into
// the project's record. Raises when the record cannot be used (then nothing is made).
void RecordNewItemFile(IpwProjectNode* project, WideStringView file) {
  const std::filesystem::path projectFile = ProjectFileOf(project);
  if (projectFile.empty()) return;
  if (const WideString fault = RecordFault(RecordFileOf(projectFile)); !fault.empty()) throw Exception(fault);
  static std::once_flag observing;
  std::call_once(observing, [] { SetAtomicFileCommitObserver(EnterCommittedFile); });
  std::lock_guard guard(Watch().lock);
  Watch().files[projectFile.string()].insert(std::filesystem::path(WideToUtf8(file)).lexically_normal().string());
}

// The refusal of a new child whose file `path` is taken by an entry that is no provable orphan of
// the project; empty when nothing is there or an orphan is (then *orphan is set, when given).
WideString RefusalAt(IcvBaseManager* manager, IpwProjectNode* project, const GUID& typeKey, IpwProjectNodeInfo* info,
                     WideStringView path, bool* orphan = nullptr, TFileIdentity* orphanIdentity = nullptr) {
  if (orphan) *orphan = false;
  if (const std::filesystem::path projectFile = ProjectFileOf(project); !projectFile.empty())
    if (WideString fault = RecordFault(RecordFileOf(projectFile)); !fault.empty()) return fault;
  struct stat st {};
  if (path.empty() || ::lstat(WideToUtf8(path).c_str(), &st) != 0) return {};
  if (IsOrphanedItemFile(manager, project, typeKey, path, orphanIdentity)) {
    if (orphan) *orphan = true;
    return {};
  }
  OleVariant caption;
  if (info) info->GetProperty(kInfoCaption, caption.Put());
  return WideFormat(kItemFileExistsMessage, {caption.Type() == VT_BSTR ? caption.AsString() : WideString(), path}) +
         WideString(kItemFileKeptAdvice);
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

std::vector<TNewItemRecordEntry> ParseNewItemRecord(std::string_view bytes) {
  std::vector<TNewItemRecordEntry> entries;
  for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string_view::npos; start = end + 1) {
    const std::string field(bytes.substr(start, end - start));
    TFileIdentity id;
    if (field.empty()) continue;
    if (field.front() != '/') entries.push_back({field, {}});
    else if (!entries.empty() && ParseIdentity(field, id)) entries.back().identities.push_back(id);
  }
  std::erase_if(entries, [](const TNewItemRecordEntry& e) { return e.identities.empty(); });
  return entries;
}

std::string NewItemRecordBytes(const std::vector<TNewItemRecordEntry>& entries) {
  std::string bytes;
  for (const auto& entry : entries) {
    bytes += entry.path + '\0';
    for (const auto& id : entry.identities) bytes += IdentityText(id) + '\0';
  }
  return bytes;
}

bool IsOrphanedItemFile(IcvBaseManager* manager, IpwProjectNode* project, const GUID& typeKey, WideStringView file,
                        TFileIdentity* checked) {
  const std::string name = WideToUtf8(file);
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  TFileIdentity identity;
  const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && FileIdentityOf(fd, identity);
  const bool ofType = plain && HoldsSignatureOf(fd, typeKey);
  ::close(fd);
  // Without a birth time a later file given the recorded inode (and by chance its write time and
  // size) would pass for the recorded one: nothing proves it the project's own then.
  if (!ofType || identity.bornNs == 0 || FindNodeByFileName(manager, file, project)) return false;
  const std::filesystem::path projectFile = ProjectFileOf(project);
  if (projectFile.empty()) return false;
  // Only the file the project's command put there, unchanged since: its identity as recorded, not
  // its name alone.
  const std::string path = RecordEntryOf(projectFile, file);
  bool recorded = false;
  for (const auto& entry : ReadRecord(RecordFileOf(projectFile)))
    recorded = recorded || (entry.path == path && std::find(entry.identities.begin(), entry.identities.end(),
                                                            identity) != entry.identities.end());
  if (!recorded || ProjectNamingFile(projectFile, std::filesystem::path(name).lexically_normal()).Found()) return false;
  if (checked) *checked = identity;
  return true;
}

void ForgetSavedNewItemFiles(IcvBaseManager* manager, IpwProjectNode* project) {
  const std::filesystem::path projectFile = ProjectFileOf(project);
  if (projectFile.empty()) return;
  const std::filesystem::path record = RecordFileOf(projectFile);
  {
    // The files the save named are the project's now, and those it does not name were taken back:
    // no later save of a file of that name (another command's in this process) enters it again.
    std::lock_guard guard(Watch().lock);
    Watch().files.erase(projectFile.string());
  }
  if (!RecordThere(record) || !RecordFault(record).empty()) return;
  const std::vector<RecordEntry> entries = ReadRecord(record);
  std::vector<RecordEntry> left;
  struct stat st {};
  for (const auto& entry : entries) {
    const std::string file = (projectFile.parent_path() / entry.path).lexically_normal().string();
    if (::lstat(file.c_str(), &st) == 0 && !FindNodeByFileName(manager, Utf8ToWide(file), project))
      left.push_back(entry);
  }
  if (left.size() != entries.size() || left.empty()) {
    try {
      WriteRecord(record, left);
    } catch (const Exception&) {
      // The save succeeded; a record that could not be shortened names no more than it did.
    }
  }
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
      bool orphan = false;
      TFileIdentity orphanIdentity;
      if (const WideString refusal =
              RefusalAt(manager, project, typeKey, info.Get(), path.View(), &orphan, &orphanIdentity);
          !refusal.empty()) {
        reasons.push_back(refusal);
        return nullptr;
      }
      // Only the orphan that was checked goes: a file renamed over the name meanwhile stays.
      if (orphan) RemoveCheckedFileInTurn(WideToUtf8(path.View()), orphanIdentity);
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
  // The new child's file is made now, where it was not yet (a host item is written by its first
  // save), so that a file another program made there meanwhile refuses the child here.
  if (auto* storage = NodeFileStorage(node.Get());
      storage && storage->NewFileClaim() && !storage->NewFileClaim()->Made())
    if (auto persistent = QueryAs<IpwPersistentProjectNode>(node.Get())) persistent->SaveNode();
  // Another program (another project of the folder) made the file after the check: it is theirs.
  if (const WideString fault = NewItemFileFault(manager, node.Get()); !fault.empty()) {
    if (auto internal = QueryAs<IpwProjectNodeInternal>(node.Get())) internal->Finalize();  // its files stay
    reasons.push_back(fault);
    return nullptr;
  }
  if (!AddNodeToParent(parent, node.Get())) {
    reasons.push_back(u"The item was not added.");
    return nullptr;
  }
  return node;
}

}  // namespace pw::project
