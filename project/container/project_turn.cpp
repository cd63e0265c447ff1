#include "project/container/project_turn.h"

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

std::string ResolveProjectFile(const std::string& file) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
  if (ec) return file;
  std::filesystem::path folder = std::filesystem::weakly_canonical(absolute.parent_path(), ec);
  if (ec) folder = absolute.parent_path().lexically_normal();
  return (folder / absolute.filename()).string();
}

WideString ProjectFileNameFault(IcvBaseManager* manager, const std::string& file) {
  std::string base = std::filesystem::path(file).filename().string();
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
