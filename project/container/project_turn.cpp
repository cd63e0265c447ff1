#include "project/container/project_turn.h"

#include <unistd.h>

#include <filesystem>

#include "interfaces/ProbewrightHost_ids.h"
#include "platform/automation/variant.h"
#include "platform/com/safecall.h"
#include "platform/rtl/strings.h"
#include "project/container/item_helpers.h"
#include "project/nodes/project_helpers.h"
#include "project/types/name_rules.h"
#include "project/types/node_info.h"

namespace pw::project {

namespace {

// The path absolute, its folder resolved as far as it exists, the rest normalised.
std::string WithFolderResolved(const std::string& file) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
  if (ec) return file;
  std::filesystem::path folder = std::filesystem::weakly_canonical(absolute.parent_path(), ec);
  if (ec) folder = absolute.parent_path().lexically_normal();
  return (folder / absolute.filename()).string();
}

}  // namespace

std::string ResolveProjectFile(const std::string& file) {
  // The file's own link is followed too (as a save follows it, a dangling one to the file it
  // names): the project's items are beside the file it leads to, not beside the link.
  return WithFolderResolved(ResolveSaveTarget(WithFolderResolved(file)));
}

std::string ProjectFileKindFault(const std::string& given, const std::string& resolved) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(resolved, ec);
  // A loop of links leads to no file, nor to a place where one could be made.
  if (ec == std::errc::too_many_symbolic_link_levels) return ec.message();
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    return std::filesystem::is_directory(status) ? "it is a folder, not a regular file" : "it is not a regular file";
  if (resolved.ends_with(".pwp")) return {};
  std::error_code linkError;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(given, linkError)))
    return "it leads to " + resolved + ", and a project file ends with .pwp";
  return "a project file ends with .pwp";
}

namespace {

// The longest name of a file the project keeps beside its file "NAME": the temporary file of a
// save of its record of new item files, "." + ".NAME.new" + "." + eight hex digits + ".tmp".
std::size_t LongestCompanionName(std::size_t nameBytes) { return 1 + (1 + nameBytes + 4) + 1 + 8 + 4; }

// The longest file name the folder of `file` (or the nearest one that exists) takes.
std::size_t LongestFileNameIn(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  std::error_code ec;
  while (!folder.empty() && !std::filesystem::is_directory(folder, ec) && folder != folder.parent_path())
    folder = folder.parent_path();
  const long longest = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return longest > 0 ? static_cast<std::size_t>(longest) : 255;
}

}  // namespace

WideString ProjectFileNameFault(IcvBaseManager* manager, const std::string& file) {
  const std::string fileName = std::filesystem::path(file).filename().string();
  const std::size_t longest = LongestFileNameIn(file);
  if (LongestCompanionName(fileName.size()) > longest) {
    const std::size_t fits = longest - LongestCompanionName(0);
    return u"The project file name is too long: it has " + IntToWide(static_cast<long long>(fileName.size())) +
           u" bytes, and at most " + IntToWide(static_cast<long long>(fits)) +
           u" can be used, since the files the project keeps beside it (its lock, its record of new item "
           u"files and their temporary files) add up to 19 bytes to it and a file name here may have " +
           IntToWide(static_cast<long long>(longest)) + u".";
  }
  std::string base = fileName;
  if (const auto dot = base.rfind('.'); dot != std::string::npos) base.erase(dot);
  const WideString name = Utf8ToWide(base);
  if (WideTrim(name).empty()) return WideString(kEmptyNameMessage);
  if (name.size() > kMaxNameLength) return WideString(kNameTooLongMessage);
  WideString corrected;
  if (CorrectFileName(name, corrected)) return {};
  // The rule's message names the project's type as the host shows it.
  WideString caption = u"Project";
  ComPtr<IpwProjectItemTypeProvider> factory;
  ComPtr<IpwProjectNodeInfo> info;
  OleVariant text;
  if (FindNodeType(manager, keys::kProjectNodeType, factory, info) &&
      Succeeded(info->GetProperty(kInfoCaption, text.Put())) && text.Type() == VT_BSTR)
    caption = text.AsString();
  return FileNameRuleMessage(name, caption);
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
