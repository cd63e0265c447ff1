#include "project/container/child_items.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/automation/variant.h"
#include "platform/com/guid.h"
#include "platform/com/safecall.h"
#include "platform/rtl/strings.h"
#include "project/container/item_helpers.h"
#include "project/nodes/project_helpers.h"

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

std::string XmlAttributeText(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Whether another project in the same folder owns the item: a project file beside this project's
// file (of its extension, not this project's own) names it by its path from the project's folder,
// as an item's "relpath" does, directly or through items that it names in turn. Files that name
// the item but are no project's (an orphaned parent left by the same killed command) do not count.
bool OwnedByAnotherProject(const std::filesystem::path& projectFile, const std::filesystem::path& item, int depth = 0) {
  std::error_code ec;
  const std::filesystem::path projectFolder = projectFile.parent_path();
  const std::filesystem::path relative = item.lexically_relative(projectFolder);
  if (depth > 8 || relative.empty() || *relative.begin() == "..") return false;
  const std::string wanted = "name=\"relpath\" type=\"S\" value=\"" + XmlAttributeText(relative.generic_string()) + "\"";
  for (const std::filesystem::path& folder : {projectFolder, item.parent_path()}) {
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::filesystem::path& namer = it->path();
      if (namer == item || namer == projectFile) continue;
      const int fd = ::open(namer.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat st {};
      const bool named = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && HoldsText(fd, wanted);
      ::close(fd);
      if (!named) continue;
      if (namer.parent_path() == projectFolder && namer.extension() == projectFile.extension()) return true;
      if (OwnedByAnotherProject(projectFile, namer, depth + 1)) return true;
    }
    if (folder == item.parent_path()) break;
  }
  return false;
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
  const WideString projectFile = GetStorageFileName(project);
  std::error_code ec;
  const auto absolute = [&](const std::string& path) { return std::filesystem::absolute(path, ec).lexically_normal(); };
  return projectFile.empty() || !OwnedByAnotherProject(absolute(WideToUtf8(projectFile)), absolute(name));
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
    if (project && IsOrphanedItemFile(manager, project, typeKey, path.View()))
      ::unlink(WideToUtf8(path.View()).c_str());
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
