#include "checkpoints/comparison_commands.h"

#include <algorithm>
#include <system_error>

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

// The bytes of the link's data file, or the reason they are not taken: the file's real path (its
// links resolved) must lie inside the real path of the project's data folder, and the file must
// be a regular file of 1 to kPageBodyCap bytes, an even number of them (UTF-16 code units).
bool ReadDataFile(const std::filesystem::path& projectFolder, const std::filesystem::path& file,
                  WideStringView relative, std::vector<std::uint8_t>& bytes, WideString& reason) {
  const WideString named = u"The data file \"" + WideString(relative) + u"\"";
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(file, error);
  if (error) {
    reason = named + u" cannot be read: " + Utf8ToWide(error.message()) + u".";
    return false;
  }
  const std::filesystem::path folder =
      std::filesystem::canonical(projectFolder / std::filesystem::path(WideToUtf8(kCheckpointDataFolder)), error);
  const auto [inFolder, inFile] = std::mismatch(folder.begin(), folder.end(), real.begin(), real.end());
  if (error || inFolder != folder.end() || inFile == real.end()) {
    reason = named + u" leads to \"" + Utf8ToWide(real.string()) + u"\", outside the project's \"" +
             WideString(kCheckpointDataFolder) + u"\" folder.";
    return false;
  }
  try {
    bytes = ReadRegularFile(real.string(), kPageBodyCap);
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
  // Our own element takes the page as it is, as an add gives it.
  if (auto* own = dynamic_cast<TpwWebCmpProjectItem*>(item.Get())) own->TakeHtml(std::move(html));
  else item->SetHTML(BString(html).Get());
  return {};
}

}  // namespace pw::checkpoints
