#include "checkpoints/comparison_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <optional>
#include <system_error>
#include <utility>

#include "checkpoints/common/checkpoint_keys.h"
#include "checkpoints/compare/data_files.h"
#include "checkpoints/compare/page_html.h"
#include "checkpoints/compare/stored_page.h"
#include "checkpoints/comparison_item.h"
#include "platform/kernel/regular_file.h"
#include "interfaces/pwWebTesting.h"
#include "platform/automation/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "project/container/item_helpers.h"
#include "project/nodes/project_helpers.h"

namespace pw::checkpoints {

TStatus AddComparisonCheckpoint(IcvBaseManager* manager, IpwProjectNode* project, WideStringView name,
                                WideStringView sourcePage, WideString html, bool raw, std::int32_t mode,
                                ComPtr<IpwProjectNode>* added) {
  if (auto fault = PageMonikerFault(sourcePage)) return TStatus::Failure(*fault);
  ComPtr<IpwProjectNode> element;
  TStatus status = MakeCheckpointElement(manager, project, name, kWebComparisonType, element);
  if (!element) return status;
  auto item = QueryAs<IpwWebCmpItemData>(element.Get());
  if (!item) {
    status.Fail(u"The element is no WebComparison element.");
    return status;
  }
  item->SetMode(mode);
  // Our own element takes the page as it is; another gets it as the interface passes it.
  if (auto* own = dynamic_cast<TpwWebCmpProjectItem*>(item.Get())) own->TakeHtml(std::move(html));
  else item->SetHTML(BString(html).Get());
  item->SetSourcePage(BString(sourcePage).Get());
  item->SetRawRetrieval(raw ? VARIANT_TRUE : VARIANT_FALSE);
  if (added) *added = element;
  return status;
}

namespace {

std::function<void(const std::filesystem::path&)>& DataFileHook() {
  static std::function<void(const std::filesystem::path&)> hook;
  return hook;
}

// The data file of a link inside the project's "CheckpointData" folder, or a reason.
std::optional<std::filesystem::path> DataFileOf(const std::filesystem::path& projectFolder, WideStringView relative,
                                                WideString& reason) {
  const std::filesystem::path rel(WideToUtf8(relative));
  if (relative.empty() || rel.is_absolute() || relative.find(u'\\') != WideStringView::npos) {
    reason = u"The link's data file \"" + WideString(relative) + u"\" is not a file of the project's \"" +
             WideString(kCheckpointDataFolder) + u"\" folder.";
    return std::nullopt;
  }
  auto part = rel.begin();
  bool inside = part != rel.end() && part->string() == WideToUtf8(kCheckpointDataFolder);
  std::size_t parts = 0;
  for (; part != rel.end(); ++part, ++parts)
    if (part->string() == ".." || part->string() == "." || part->empty()) inside = false;
  if (!inside || parts < 2) {
    reason = u"The link's data file \"" + WideString(relative) + u"\" is not a file of the project's \"" +
             WideString(kCheckpointDataFolder) + u"\" folder.";
    return std::nullopt;
  }
  return projectFolder / rel;
}

struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  explicit Descriptor(int d) : fd(d) {}
  Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd, other.fd);
    return *this;
  }
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The names of a path's parts, "." parts and empty ones left out; nullopt for an absolute path or
// one with a ".." part (which could lead out of the folder it is read in).
std::optional<std::deque<std::string>> PartsBelow(const std::string& path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::deque<std::string> parts;
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

// The bytes of the link's data file, or the reason they are not taken. The file is opened below a
// descriptor of the project's own "CheckpointData" folder (a link in its place is refused), each
// part of its path without following a link (O_NOFOLLOW); a symbolic link on the way is followed
// here only while its text stays below the folder it is in (relative, no ".."), so nothing outside
// the data folder is ever read, whatever is swapped in between. The file must be a regular file
// of 1 to kPageBodyCap bytes, an even number of them (UTF-16 code units).
bool ReadDataFile(const std::filesystem::path& projectFolder, const std::filesystem::path& file,
                  WideStringView relative, std::vector<std::uint8_t>& bytes, WideString& reason) {
  const WideString named = u"The data file \"" + WideString(relative) + u"\"";
  const auto failed = [&](int error) {
    reason = named + u" cannot be read: " + SysErrorMessage(static_cast<DWORD>(error)) + u".";
    return false;
  };
  const std::string dataFolder = WideToUtf8(kCheckpointDataFolder);
  const Descriptor project(::open(projectFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (project.fd < 0) return failed(errno);
  Descriptor folder(::openat(project.fd, dataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.fd < 0) {
    const int error = errno;
    struct stat st {};
    if (::fstatat(project.fd, dataFolder.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      reason = named + u" is not read: the project's \"" + WideString(kCheckpointDataFolder) +
               u"\" folder is a symbolic link.";
      return false;
    }
    return failed(error);
  }
  std::deque<std::string> names = *PartsBelow(WideToUtf8(relative));
  names.pop_front();  // the data folder itself
  std::string name;
  for (int links = 0;;) {
    name = names.front();
    names.pop_front();
    char text[PATH_MAX];
    const ssize_t n = ::readlinkat(folder.fd, name.c_str(), text, sizeof text);
    if (n >= 0) {
      const std::string target(text, static_cast<std::size_t>(n));
      const auto below = PartsBelow(target);
      if (below && !below->empty() && ++links > 40) {
        // Links below the folder that lead to one another never reach a file.
        reason = named + u" is not read: its links inside the project's \"" + WideString(kCheckpointDataFolder) +
                 u"\" folder lead round in a cycle: 40 were followed, and \"" + Utf8ToWide(name) +
                 u"\" still leads to \"" + Utf8ToWide(target) + u"\".";
        return false;
      }
      if (!below || below->empty()) {
        reason = named + u" leads to \"" + Utf8ToWide(target) + u"\", outside the project's \"" +
                 WideString(kCheckpointDataFolder) + u"\" folder.";
        return false;
      }
      names.insert(names.begin(), below->begin(), below->end());
      continue;
    }
    if (names.empty()) break;
    Descriptor next(::openat(folder.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.fd < 0) return failed(errno);
    folder = std::move(next);
  }
  if (DataFileHook()) DataFileHook()(file);
  try {
    bytes = ReadRegularFileAt(folder.fd, name, kPageBodyCap);
  } catch (const FileReadError& e) {
    reason = named + u" cannot be read: " + Utf8ToWide(e.what()) + u".";
    return false;
  }
  if (bytes.empty()) {
    reason = named + u" is empty: it holds no page.";
    return false;
  }
  if (bytes.size() % 2 != 0) {
    reason = named + u" holds an odd number of bytes: no UTF-16 text.";
    return false;
  }
  return true;
}

}  // namespace

void SetUpdateDataFileHook(std::function<void(const std::filesystem::path& file)> hook) {
  DataFileHook() = std::move(hook);
}

TStatus UpdateCheckpointFromLink(IcvBaseManager* manager, IpwProjectNode* project,
                                 const std::filesystem::path& projectFolder, WideStringView link,
                                 TCheckpointUpdate* update) {
  TCheckpointUpdate local;
  TCheckpointUpdate& result = update ? *update : local;
  const auto parsed = ParseCheckpointUpdateLink(link);
  if (!parsed) return TStatus::Failure(u"\"" + WideString(link) + u"\" is no checkpoint update link.");
  if (parsed->keyB != kWebCompareFactoryKey)
    return TStatus::Failure(u"No checkpoint factory updates " + GuidToWideString(parsed->keyB) + u".");
  result.name = parsed->s2;
  auto collection = FindWebTestingCollection(project);
  auto element = collection ? project::FindChildItemByName(collection.Get(), parsed->s2) : nullptr;
  auto item = QueryAs<IpwWebCmpItemData>(element.Get());
  if (!item) {
    const WideString text = WideFormat(u"The checkpoint \"%s\" does not exist in the project.", {parsed->s2});
    if (auto messenger = project::GetMessenger(manager)) SafeCallCheck(messenger->ShowMessage(BString(text).Get(), 0));
    return TStatus::Failure(text);
  }
  WideString reason;
  const auto file = DataFileOf(projectFolder, parsed->s1, reason);
  if (!file) return TStatus::Failure(reason);
  std::vector<std::uint8_t> bytes;
  if (!ReadDataFile(projectFolder, *file, parsed->s1, bytes, reason)) return TStatus::Failure(reason);
  WideString html(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < html.size(); ++i)
    html[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  std::vector<std::uint8_t>().swap(bytes);
  result.characters = html.size();
  result.element = element;
  // Our own element takes the page as it is, as an add gives it.
  if (auto* own = dynamic_cast<TpwWebCmpProjectItem*>(item.Get())) own->TakeHtml(std::move(html));
  else item->SetHTML(BString(html).Get());
  return {};
}

}  // namespace pw::checkpoints
