/*
 * Saves checkpoint data as a new dated file beside the project, and builds and reads links that
 * carry two keys and three texts. The manager form of SaveCheckpointData asks the host for the
 * project folder and hands over to the folder form, which creates the file, copies the stream and
 * only then marks the results as kept. Until that point the destructors of its local objects undo
 * the work, so the order of their declarations matters.
 */
#include "checkpoints/compare/data_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>
#include <system_error>
#include <vector>

#include "core/host/host_services.h"
#include "interfaces/ProbewrightHost.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/automation/bstr.h"
#include "platform/com/guid.h"
#include "platform/kernel/made_folders.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw::checkpoints {

namespace {

std::filesystem::path PathOf(WideStringView text) { return std::filesystem::path(WideToUtf8(text)); }

}  // namespace

WideString CheckpointDateText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Ten characters and the NUL need 11 of the 16 units; localtime_r fills the caller's own struct,
  // so threads share no buffer.
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return AsciiToWide(text);
}

// Given "12/31/2026" this yields "checkpoint_12_31_2026"; a date from CheckpointDateText holds
// none of the characters and passes unchanged.
WideString CheckpointBaseNameFor(WideStringView date) {
  WideString name = u"checkpoint_" + WideString(date);
  for (char16_t c : WideStringView(u"\\/:*?\"<>|.,"))
    for (auto& ch : name)
      if (ch == c) ch = u'_';
  return name;
}

WideString MakeCheckpointBaseName() { return CheckpointBaseNameFor(CheckpointDateText()); }

namespace {

// The name numbered N (0: none) of a data file in the folder.
WideString NumberedName(WideStringView base, long long n, WideStringView extension) {
  return WideString(kCheckpointDataFolder) + u"/" + WideString(base) + (n == 0 ? WideString() : u"_" + IntToWide(n)) +
         WideString(extension);
}

// An entry of that name exists: a file, a folder or a link, dangling or not.
bool EntryExists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

WideString MakeCheckpointDataFileName(const std::filesystem::path& projectFolder, WideStringView extension) {
  const WideString base = MakeCheckpointBaseName();
  WideString name = NumberedName(base, 0, extension);
  for (long long n = 1; EntryExists(projectFolder / PathOf(name)); ++n) name = NumberedName(base, n, extension);
  return name;
}

bool SaveCheckpointData(const std::filesystem::path& projectFolder, TStream& data, WideStringView extension,
                        WideString& fileName) {
  fileName.clear();
  std::error_code error;
  const std::filesystem::path folder = projectFolder / PathOf(kCheckpointDataFolder);
  // A save that fails takes back what it made: the folder (while empty) and the file.
  TMadeFolders folders;
  folders.Make(folder.string(), error);
  // The folder itself, never a link that leads elsewhere; the file is made in it without following
  // a link and only where no entry of its name exists.
  Fd dir;
  dir.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir.fd < 0) return false;
  const WideString base = MakeCheckpointBaseName();
  Fd file;
  // O_EXCL makes the test for a free name and the creation one step, so two saves at once cannot
  // get the same file; EEXIST moves on to the next number. The base name is fixed before the loop,
  // so midnight cannot change it halfway.
  for (long long n = 0; file.fd < 0; ++n) {
    fileName = NumberedName(base, n, extension);
    const std::string leaf = PathOf(fileName).filename().string();
    file.fd = ::openat(dir.fd, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file.fd < 0 && errno != EEXIST && errno != EINTR)
      throw EOleSysError(u"Cannot create the file \"" + Utf8ToWide((projectFolder / PathOf(fileName)).string()) +
                             u"\". " + SysErrorMessage(static_cast<DWORD>(errno)),
                         E_FAIL);
  }
  const std::filesystem::path target = projectFolder / PathOf(fileName);
  // Declared only once the file exists, so an entry that was there before is not removed. It is
  // destroyed before dir, whose descriptor unlinkat needs, and before folders, which can take back
  // only an empty folder.
  struct MadeFile {
    int folder;
    std::string leaf;
    bool kept = false;
    ~MadeFile() {
      if (!kept) ::unlinkat(folder, leaf.c_str(), 0);
    }
  } made{dir.fd, PathOf(fileName).filename().string()};
  data.SetPosition(0);
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const std::int32_t n = data.Read(buffer.data(), static_cast<std::int32_t>(buffer.size()));
    if (n <= 0) break;
    for (std::int32_t done = 0; done < n;) {
      // A write may take less than asked: of 65536 bytes perhaps 40960, and the next turn then
      // writes the other 24576.
      const ssize_t written = ::write(file.fd, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (written < 0 && errno == EINTR) continue;
      // A write of zero bytes sets no errno, so EIO is reported for it.
      if (written <= 0)
        throw EOleSysError(u"Cannot write the file \"" + Utf8ToWide(target.string()) + u"\". " +
                               SysErrorMessage(static_cast<DWORD>(written < 0 ? errno : EIO)),
                           E_FAIL);
      done += static_cast<std::int32_t>(written);
    }
  }
  // A delayed write error may surface only at close, so the file is kept only after this succeeds.
  // The exchange leaves -1 behind, which stops the destructor of Fd from closing the same number a
  // second time.
  if (::close(std::exchange(file.fd, -1)) != 0)
    throw EOleSysError(u"Cannot write the file \"" + Utf8ToWide(target.string()) + u"\". " +
                           SysErrorMessage(static_cast<DWORD>(errno)),
                       E_FAIL);
  made.kept = true;
  folders.Keep();
  return true;
}

std::filesystem::path RunProjectFolder(IcvBaseManager* manager) {
  auto service = GetHostService<IpwProjectPathService>(manager, services::kProjectPath);
  if (!service) throw EOleSysError(u"The host has no project path service.", E_NOINTERFACE);
  BString file;
  OleCheck(service->GetProjectFileName(file.Put()));
  // Both an empty name and one without a folder part, such as "a.prj", lead to an empty path,
  // which SaveCheckpointData answers with false.
  if (file.View().empty()) return {};
  return PathOf(file.View()).parent_path();
}

bool SaveCheckpointData(IcvBaseManager* manager, TStream& data, WideStringView extension, WideString& fileName) {
  fileName.clear();
  const std::filesystem::path folder = RunProjectFolder(manager);
  if (folder.empty()) return false;
  return SaveCheckpointData(folder, data, extension, fileName);
}

WideString MakeCheckpointUpdateLink(const GUID& keyA, const GUID& keyB, WideStringView s1, WideStringView s2,
                                    WideStringView s3) {
  // The texts are joined without escaping; a "|" in one would make a seventh field, and
  // ParseCheckpointUpdateLink would refuse the link.
  return u"checkpointupdate://1|" + GuidToWideString(keyA) + u"|" + GuidToWideString(keyB) + u"|" + WideString(s1) +
         u"|" + WideString(s2) + u"|" + WideString(s3);
}

std::optional<TCheckpointUpdateLink> ParseCheckpointUpdateLink(WideStringView link) {
  constexpr WideStringView kScheme = u"checkpointupdate://";
  if (link.size() < kScheme.size() || !SameTextIgnoringCase(link.substr(0, kScheme.size()), kScheme))
    return std::nullopt;
  std::vector<WideString> fields;
  WideStringView rest = link.substr(kScheme.size());
  for (;;) {
    const std::size_t bar = rest.find(u'|');
    // With no bar left, bar is npos and substr takes the rest, so five bars make six fields and
    // empty ones are kept: "1|A|B|x||z" has an empty fifth field.
    fields.emplace_back(rest.substr(0, bar));
    if (bar == WideStringView::npos) break;
    rest = rest.substr(bar + 1);
  }
  if (fields.size() != 6 || fields[0] != u"1") return std::nullopt;
  const auto a = GuidFromString(WideStringView(fields[1]));
  const auto b = GuidFromString(WideStringView(fields[2]));
  if (!a || !b) return std::nullopt;
  return TCheckpointUpdateLink{*a, *b, fields[3], fields[4], fields[5]};
}

}  // namespace pw::checkpoints
