#include "project/storage/shared_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "core/files/crc32.h"
#include "core/options/options_xml_storage.h"
#include "platform/kernel/regular_file.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw::project {

namespace {

using Path = std::filesystem::path;

// The files the options file names by "RelPath" properties (paths from `base`, the folder of its
// project's file), resolved; none when it does not read as options data (`fault`, when given, then
// says why).
std::vector<Path> RelPathsOf(const Path& file, const Path& base, std::string* fault = nullptr) {
  std::vector<Path> named;
  auto reader = MakeObject<TcvSAX2OptionsReader>(Utf8ToWide(file.string()), false);
  std::vector<TcvCookie> nodes{reader->GetRoot()};
  if (reader->GetLoadFailure().failed) {
    if (fault) *fault = WideToUtf8(reader->LoadFailureText());
    return named;
  }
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

// An entry of a folder: the folder as the system resolves it (its links and ".." resolved as far as
// it exists) and the entry's name in it.
struct FolderEntry {
  Path folder;
  std::string name;
  Path Full() const { return folder / name; }
};

FolderEntry EntryOf(const Path& path) {
  std::error_code ec;
  Path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  Path folder = std::filesystem::weakly_canonical(absolute.parent_path(), ec);
  if (ec) folder = absolute.parent_path().lexically_normal();
  return {folder, absolute.filename().string()};
}

// The entries a path passes through: the one it names, then, while that is a symbolic link, the one
// the link's text names (at most 40 links, as the system follows them).
std::vector<FolderEntry> EntriesAlong(const Path& path) {
  std::vector<FolderEntry> entries;
  Path current = path;
  for (int links = 0; links <= 40; ++links) {
    entries.push_back(EntryOf(current));
    const Path full = entries.back().Full();
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char text[4096];
    const ssize_t n = ::readlink(full.c_str(), text, sizeof text - 1);
    if (n <= 0) break;
    const Path target(std::string(text, static_cast<std::size_t>(n)));
    current = target.is_absolute() ? target : entries.back().folder / target;
  }
  return entries;
}

// The entry a removal or a move of a file takes away: its own device and inode (a link's own), and
// whether it is a link.
struct Wanted {
  dev_t device = 0;
  ino_t inode = 0;
  bool link = false;
};

bool WantedAt(const Path& file, Wanted& wanted) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return false;
  wanted = {st.st_dev, st.st_ino, S_ISLNK(st.st_mode)};
  return true;
}

// Whether the name leads to the entry: to the same file, or, for a link, through that link.
bool Leads(const Path& named, const Wanted& wanted) {
  struct stat st {};
  if (!wanted.link) return ::stat(named.c_str(), &st) == 0 && st.st_dev == wanted.device && st.st_ino == wanted.inode;
  for (const auto& entry : EntriesAlong(named))
    if (::lstat(entry.Full().c_str(), &st) == 0 && st.st_dev == wanted.device && st.st_ino == wanted.inode) return true;
  return false;
}

// What a walk of a project's names found.
enum class TWalk {
  Names,     // a name leads to the entry (or the budget ran out: nothing proves it does not)
  NamesNot,  // the project file was read, and no name leads to it
  Unread,    // the project file itself cannot be read (missing, no regular file, damaged)
};

// Reads a project file and the item files it names, itself or through them (paths from the
// project's folder), until a name leads to the entry. The files read go into `read` (each once
// across the calls of one look) and count against `budget`; past it the answer is Names. A project
// file that cannot be read is Unread (`fault`, when given, says why); an item file below that
// cannot be read names nothing.
TWalk WalkProjectNames(const Path& projectFile, const Wanted& wanted, std::set<Path>& read, std::size_t& budget,
                       std::string* fault = nullptr) {
  std::vector<Path> pending{projectFile};
  while (!pending.empty()) {
    const Path next = pending.back();
    pending.pop_back();
    if (!read.insert(next).second) continue;
    if (budget == 0) return TWalk::Names;
    --budget;
    std::string why;
    if (next == projectFile) {
      struct stat st {};
      if (::stat(next.c_str(), &st) != 0) why = std::strerror(errno);
      else if (!S_ISREG(st.st_mode)) why = "it is not a regular file";
    }
    const std::vector<Path> names =
        why.empty() ? RelPathsOf(next, projectFile.parent_path(), &why) : std::vector<Path>{};
    if (next == projectFile && !why.empty()) {
      if (fault) *fault = why;
      return TWalk::Unread;
    }
    for (const auto& named : names) {
      if (Leads(named, wanted)) return TWalk::Names;
      struct stat st {};
      if (::stat(named.c_str(), &st) == 0 && S_ISREG(st.st_mode)) pending.push_back(named);
    }
  }
  return TWalk::NamesNot;
}

bool WalkNames(const Path& projectFile, const Wanted& wanted, std::set<Path>& read, std::size_t& budget) {
  return WalkProjectNames(projectFile, wanted, read, budget) == TWalk::Names;
}

// Whether the project file on disk reads and names none of the entry's file: evidence that it no
// longer names it (a project that cannot be read proves nothing).
bool ReadAndNamesNot(const Path& projectFile, const Path& file) {
  Wanted wanted;
  if (!WantedAt(file, wanted)) return true;  // nothing there to name
  std::set<Path> read;
  std::size_t budget = kMaxNamingFilesRead;
  return WalkProjectNames(projectFile, wanted, read, budget) == TWalk::NamesNot;
}

// Whether a project file is there: a regular file (a link followed) named "*.pwp".
bool IsProjectFile(const Path& file) {
  struct stat st {};
  return file.extension() == ".pwp" && ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// ---- The record

constexpr std::string_view kHeader = "others:";

Path RecordIn(const Path& folder) { return folder / std::string(kOtherProjectsRecordName); }

std::string CrcText(std::string_view bytes) {
  std::uint32_t crc;
  Crc32Init(crc);
  crc = Crc32Update(crc, bytes.data(), static_cast<std::int32_t>(bytes.size())) ^ 0xFFFFFFFFu;
  char text[9];
  std::snprintf(text, sizeof text, "%08x", crc);
  return text;
}

bool ValidName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool ValidProject(std::string_view project) {
  return project.size() > 5 && project.front() == '/' && project.ends_with(".pwp") &&
         project.find('\0') == std::string_view::npos;
}

// A record read: its entries, or why it cannot be used (then nothing proves that no project of
// another folder names a file of its folder). A missing record has no entries.
struct RecordRead {
  std::vector<TOtherProjectEntry> entries;
  std::string fault;
  bool there = false;
};

RecordRead ReadRecord(const Path& record) {
  RecordRead read;
  struct stat st {};
  if (::lstat(record.c_str(), &st) != 0) {
    if (errno != ENOENT) read.fault = std::strerror(errno);
    return read;
  }
  read.there = true;
  if (!S_ISREG(st.st_mode)) {
    read.fault = "it is not a regular file";
    return read;
  }
  std::string bytes;
  try {
    bytes = ReadRegularTextFile(record.string(), kMaxOtherProjectsRecordBytes);
  } catch (const FileReadError& e) {
    read.fault = e.what();
    return read;
  }
  if (auto entries = ParseOtherProjectsRecord(bytes)) read.entries = std::move(*entries);
  else read.fault = "it is damaged";
  return read;
}

std::string RecordFaultText(const Path& record, const std::string& fault) {
  return "the record of the projects of other folders that name files of its folder, '" + record.string() +
         "', cannot be used (" + fault + ")";
}

constexpr std::string_view kRecordFaultAdvice =
    " Remove that record only once no project of another folder names a file of its folder.";

// Replaces the record with the entries (none remove it); the failure's text, or empty.
std::string WriteRecord(const Path& record, const std::vector<TOtherProjectEntry>& entries) {
  if (entries.empty()) {
    if (::unlink(record.c_str()) != 0 && errno != ENOENT) return std::strerror(errno);
    return {};
  }
  const std::string bytes = OtherProjectsRecordBytes(entries);
  if (bytes.size() > kMaxOtherProjectsRecordBytes)
    return "it would pass " + std::to_string(kMaxOtherProjectsRecordBytes) + " bytes";
  try {
    WriteFileAtomically(record.string(), bytes);
  } catch (const Exception& e) {
    return WideToUtf8(e.Message());
  }
  return {};
}

std::string ErrorText(int error) { return WideToUtf8(SysErrorMessage(static_cast<DWORD>(error))); }

}  // namespace

std::string OtherProjectsRecordBytes(std::vector<TOtherProjectEntry> entries) {
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  std::string body;
  for (const auto& entry : entries) {
    body += entry.name;
    body += '\0';
    body += entry.project;
    body += '\0';
  }
  return std::string(kHeader) + CrcText(body) + '\0' + body;
}

std::optional<std::vector<TOtherProjectEntry>> ParseOtherProjectsRecord(std::string_view bytes) {
  if (bytes.size() > kMaxOtherProjectsRecordBytes) return std::nullopt;
  const std::size_t headerEnd = bytes.find('\0');
  if (headerEnd == std::string_view::npos || headerEnd != kHeader.size() + 8 || !bytes.starts_with(kHeader))
    return std::nullopt;
  const std::string_view body = bytes.substr(headerEnd + 1);
  if (bytes.substr(kHeader.size(), 8) != CrcText(body)) return std::nullopt;
  if (!body.empty() && body.back() != '\0') return std::nullopt;
  std::vector<std::string_view> fields;
  for (std::size_t start = 0, end; start < body.size(); start = end + 1) {
    end = body.find('\0', start);
    fields.push_back(body.substr(start, end - start));
  }
  if (fields.size() % 2 != 0) return std::nullopt;
  std::vector<TOtherProjectEntry> entries;
  for (std::size_t i = 0; i < fields.size(); i += 2) {
    if (!ValidName(fields[i]) || !ValidProject(fields[i + 1])) return std::nullopt;
    entries.push_back({std::string(fields[i]), std::string(fields[i + 1])});
  }
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  return entries;
}

std::string RecordTakingProject(const Path& projectFile, const Path& file) {
  const FolderEntry project = EntryOf(projectFile);
  const std::string projectPath = project.Full().string();
  if (!ValidProject(projectPath)) return {};
  for (const auto& entry : EntriesAlong(file)) {
    if (entry.folder == project.folder || !ValidName(entry.name)) continue;
    const Path record = RecordIn(entry.folder);
    const TFileUpdateLock lock(record.string(), kItemFileTurnWaitMs);
    if (lock.TimedOut())
      return "The record '" + record.string() +
             "' of the projects of other folders is busy: another command kept it past " +
             std::to_string(kItemFileTurnWaitMs / 1000) + " s; nothing was changed.";
    // A record that cannot be locked (its folder takes no new file, its lock name is a FIFO or a
    // folder) cannot be written: the file would be taken unrecorded, and its folder's projects
    // would delete it from under the project that took it.
    if (!lock.Held())
      return "The '" + file.string() + "' file cannot be taken: the record '" + record.string() +
             "' of the projects of other folders cannot be locked (its lock file " + lock.LockFile() + ": " +
             lock.Fault() + "), so the take could not be recorded; nothing was changed.";
    RecordRead read = ReadRecord(record);
    if (!read.fault.empty())
      return "The '" + file.string() + "' file cannot be taken: " + RecordFaultText(record, read.fault) +
             "; nothing was changed." + std::string(kRecordFaultAdvice);
    Wanted wanted;
    const bool there = WantedAt(entry.Full(), wanted);
    std::erase_if(read.entries, [&](const TOtherProjectEntry& other) {
      if (other.project == projectPath) return false;
      // Of this name, whose turn the caller holds: only a project that reads and names it no more.
      if (other.name == entry.name) {
        std::set<Path> seen;
        std::size_t budget = kMaxNamingFilesRead;
        return there && WalkProjectNames(other.project, wanted, seen, budget) == TWalk::NamesNot;
      }
      // Of another name: only once that file went, while no command holds its turn (a removal under
      // way, or a rename putting a new file there).
      const Path name = entry.folder / other.name;
      struct stat st {};
      if (::lstat(name.c_str(), &st) == 0 || errno != ENOENT) return false;
      const TFileUpdateLock probe(name.string(), 0);
      return probe.Held() && ::lstat(name.c_str(), &st) != 0 && errno == ENOENT;
    });
    read.entries.push_back({entry.name, projectPath});
    if (const std::string fault = WriteRecord(record, read.entries); !fault.empty())
      return "The '" + file.string() + "' file cannot be taken: the record '" + record.string() +
             "' of the projects of other folders cannot be written (" + fault + "); nothing was changed.";
  }
  return {};
}

std::string ForgetTakingProject(const Path& projectFile, const Path& file) {
  const FolderEntry project = EntryOf(projectFile);
  const std::string projectPath = project.Full().string();
  std::string kept;
  for (const auto& entry : EntriesAlong(file)) {
    if (entry.folder == project.folder || !ValidName(entry.name)) continue;
    const Path record = RecordIn(entry.folder);
    struct stat st {};
    if (::lstat(record.c_str(), &st) != 0) continue;
    const TOtherProjectEntry own{entry.name, projectPath};
    const auto listed = [&](const RecordRead& read) {
      return std::find(read.entries.begin(), read.entries.end(), own) != read.entries.end();
    };
    if (!listed(ReadRecord(record))) continue;
    const TFileUpdateLock lock(record.string(), kItemFileTurnWaitMs);
    if (!lock.Held()) {
      kept += (kept.empty() ? "" : " ") + std::string("The record '") + record.string() +
              "' still lists the project '" + projectPath + "' for '" + entry.name + "': its lock file " +
              lock.LockFile() + (lock.TimedOut() ? " was kept busy" : " cannot be used: " + lock.Fault()) +
              ". The entry keeps nothing once that project no longer names the file.";
      continue;
    }
    RecordRead read = ReadRecord(record);
    if (!read.fault.empty() || !listed(read)) continue;  // a damaged record is never written over
    // The project let it go only while its file on disk names none of it.
    if (!ReadAndNamesNot(projectFile, entry.Full())) continue;
    std::erase(read.entries, own);
    WriteRecord(record, read.entries);
  }
  return kept;
}

void ForgetOtherProjectsOf(const Path& file) {
  const FolderEntry entry = EntryOf(file);
  const Path record = RecordIn(entry.folder);
  struct stat st {};
  if (::lstat(record.c_str(), &st) != 0) return;
  // Without the record's turn nothing is written; the entries of a file that went keep nothing, and
  // the record's next write drops them.
  const TFileUpdateLock lock(record.string(), kItemFileTurnWaitMs);
  if (!lock.Held()) return;
  RecordRead read = ReadRecord(record);
  if (!read.fault.empty()) return;  // a damaged record is never written over
  const std::size_t before = read.entries.size();
  std::erase_if(read.entries, [&](const TOtherProjectEntry& other) { return other.name == entry.name; });
  if (read.entries.size() != before) WriteRecord(record, read.entries);
}

std::string TNamingProject::Text(const Path& file, std::string_view tail) const {
  if (!project.empty())
    return "The '" + file.string() + "' file is named by the project '" + project.string() + "' too" +
           std::string(tail);
  if (!recordFault.empty())
    return "Nothing proves that no project of another folder names the '" + file.string() + "' file: " + recordFault +
           std::string(tail) + std::string(kRecordFaultAdvice);
  return "Nothing proves that the project '" + unseen.string() + "', which took the '" + file.string() +
         "' file, no longer names it: that project cannot be read now (" + unseenFault + ")" + std::string(tail) +
         " A project that took a file counts as naming it while it cannot be read (on a volume that is not mounted, "
         "in a folder that cannot be read or was moved away); once it can be read, it counts only while it names "
         "the file. If it is gone for good, delete the file by hand once no project needs it.";
}

TNamingProject ProjectNamingFile(const Path& projectFile, const Path& file) {
  TNamingProject answer;
  Wanted wanted;
  if (!WantedAt(file, wanted)) return answer;
  struct stat own {};
  const bool ownThere = ::stat(projectFile.c_str(), &own) == 0;
  const std::string self = EntryOf(projectFile).Full().string();
  // The projects of the two folders, then those the file's folder's record lists, each once; those
  // listed for the file's own name are known to have taken it.
  std::map<Path, bool> candidates;  // a project file, and whether the record lists it for the file's name
  for (const auto& folder : std::set<Path>{projectFile.parent_path(), file.parent_path()}) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
      if (IsProjectFile(entry.path())) candidates.emplace(entry.path(), false);
  }
  const FolderEntry at = EntryOf(file);
  const Path record = RecordIn(at.folder);
  const RecordRead listed = ReadRecord(record);
  if (!listed.fault.empty()) answer.recordFault = RecordFaultText(record, listed.fault);
  for (const auto& entry : listed.entries) {
    if (entry.project == self) continue;
    const bool tookThis = entry.name == at.name;
    if (tookThis || IsProjectFile(entry.project)) candidates[entry.project] |= tookThis;
  }
  std::set<std::pair<dev_t, ino_t>> seenProjects;
  std::set<Path> read;
  std::size_t budget = kMaxNamingFilesRead;
  for (const auto& [other, tookThis] : candidates) {
    struct stat st {};
    if (::stat(other.c_str(), &st) != 0) {
      // A project that took the file and cannot be seen now still counts.
      if (tookThis && answer.unseen.empty()) {
        answer.unseen = other;
        answer.unseenFault = std::strerror(errno);
      }
      continue;
    }
    if (!seenProjects.insert({st.st_dev, st.st_ino}).second) continue;
    if (ownThere ? (st.st_dev == own.st_dev && st.st_ino == own.st_ino) : other == projectFile) continue;
    std::string fault;
    const TWalk walk = WalkProjectNames(other, wanted, read, budget, tookThis ? &fault : nullptr);
    if (walk == TWalk::Names) {
      answer.project = other;
      return answer;
    }
    if (walk == TWalk::Unread && tookThis && answer.unseen.empty()) {
      answer.unseen = other;
      answer.unseenFault = fault;
    }
  }
  return answer;
}

bool ProjectNamesFile(const Path& projectFile, const Path& file) {
  Wanted wanted;
  if (!WantedAt(file, wanted)) return false;
  std::set<Path> read;
  std::size_t budget = kMaxNamingFilesRead;
  return WalkNames(projectFile, wanted, read, budget);
}

std::string StillNamedText(const Path& file, const Path& projectFile) {
  return "The '" + file.string() + "' file is still named by the project '" + projectFile.string() +
         "' (another of its entries); it is kept.";
}

TItemFileTurns::TItemFileTurns(std::vector<std::string> files, std::uint64_t timeoutMs) {
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  for (const auto& file : files) {
    auto lock = std::make_unique<TFileUpdateLock>(file, timeoutMs);
    if (!lock->Held()) {
      busy_ = lock->TimedOut();
      refusal_ = busy_ ? "The '" + file + "' file is busy: another command kept it past " +
                             std::to_string(timeoutMs / 1000) + " s"
                       : "The turn on the '" + file + "' file cannot be taken: its lock file " + lock->LockFile() +
                             " cannot be used (" + lock->Fault() + ")";
      locks_.clear();
      return;
    }
    locks_.push_back(std::move(lock));
  }
}

TCheckedRemovalResult RemoveCheckedFileInTurn(const std::string& path, const std::function<bool(int fd)>& isTheOne) {
  const TItemFileTurns turn({path}, kItemFileTurnWaitMs);
  if (!turn.Taken()) return {TCheckedRemoval::Failed, {}, turn.Busy() ? EBUSY : ENOLCK, turn.Refusal()};
  return RemoveCheckedFile(path, isTheOne);
}

TCheckedRemovalResult RemoveCheckedFileInTurn(const std::string& path, const TFileIdentity& checked) {
  return RemoveCheckedFileInTurn(path, [&](int fd) {
    TFileIdentity now;
    return FileIdentityOf(fd, now) && SameFile(now, checked);
  });
}

void SayCheckedRemoval(const std::string& path, const TCheckedRemovalResult& result, TStatus& status) {
  switch (result.what) {
    case TCheckedRemoval::Removed:
    case TCheckedRemoval::Missing: return;
    case TCheckedRemoval::Kept:
      status.Add("The '" + path +
                 "' file is another program's now (it was put under the name after the item's file was checked); "
                 "it is kept.");
      return;
    case TCheckedRemoval::Failed:
      if (!result.why.empty())
        status.Fail("The '" + path + "' file could not be deleted: " + result.why + "; it is kept.");
      else status.Fail("The '" + path + "' file could not be deleted (" + ErrorText(result.error) + "); it is kept.");
      return;
    case TCheckedRemoval::Stranded: {
      const Path aside(result.aside);
      status.Fail("The file that was at '" + path + "' is kept under the hidden name '" + aside.filename().string() +
                  "' in the folder '" + aside.parent_path().string() + "': it could not go back under its name (" +
                  (result.error == EEXIST ? std::string("another file came under that name meanwhile")
                                          : ErrorText(result.error)) +
                  "). Once the name is free, the next command of a project of that folder puts it back.");
      return;
    }
  }
}

bool RemoveLeavingFile(const std::string& file, const TLeavingFile& how, TStatus& status) {
  // The entry itself: a symbolic link is the item's file (never the file it leads to).
  struct stat entry {};
  if (::lstat(file.c_str(), &entry) != 0) return false;
  // Another project's add of the file waits for this one's turn on it, and this one for that add.
  std::optional<TItemFileTurns> turn;
  if (!how.turnHeld) {
    turn.emplace(std::vector<std::string>{file}, kItemFileTurnWaitMs);
    if (turn->Busy()) {
      status.Add(turn->Refusal() + "; it is kept.");
      return false;
    }
    if (!turn->Taken()) {
      status.Fail("The '" + file + "' file could not be deleted: " + turn->Refusal() + "; it is kept.");
      return false;
    }
  }
  TFileIdentity checked;
  if (!FileIdentityAt(file, checked) || (how.only && !SameFile(*how.only, checked))) return false;
  if (!how.project.empty()) {
    const Path path = Path(file).lexically_normal();
    if (const auto other = ProjectNamingFile(how.project, path); other.Found()) {
      status.Add(other.Text(path, "; it is kept."));
      return false;
    }
    // A saved project that no longer holds the item may name its file by another of its entries.
    if (how.afterSave && ProjectNamesFile(how.project, path)) {
      status.Add(StillNamedText(path, how.project));
      return false;
    }
  }
  // Only the file that was checked goes: one renamed over the name meanwhile stays. No mode is
  // changed first: a read-only file goes as it is (its folder decides), and a link is removed as
  // itself.
  const TCheckedRemovalResult result = RemoveCheckedFile(file, checked);
  SayCheckedRemoval(file, result, status);
  if (result.what != TCheckedRemoval::Removed) return false;
  ForgetOtherProjectsOf(file);
  return true;
}

std::vector<std::string> TakeBackLeftAsideFiles(const Path& projectFile) {
  std::set<Path> folders{EntryOf(projectFile).folder};
  try {
    for (const auto& named : RelPathsOf(projectFile, projectFile.parent_path())) folders.insert(EntryOf(named).folder);
  } catch (const Exception&) {
    // A project file that does not read names no folder; its own folder is still looked at.
  }
  std::vector<std::string> said;
  for (const auto& folder : folders) {
    for (const auto& back : TakeBackAsideFiles(folder.string())) {
      if (back.error == 0)
        said.push_back("The file '" + back.aside + "' that a stopped command left aside is back under its name '" +
                       back.path + "'.");
      else if (!back.why.empty())
        said.push_back("The file '" + back.aside + "' that a command left aside cannot go back under its name '" +
                       back.path + "' (" + back.why + "); it stays aside until that lock file can be used.");
      else
        said.push_back("The file '" + back.aside + "' that a command left aside cannot go back under its name '" +
                       back.path + "' (" +
                       (back.error == EEXIST ? std::string("a file of that name is there") : ErrorText(back.error)) +
                       "); it stays aside until the name is free.");
    }
  }
  return said;
}

}  // namespace pw::project
