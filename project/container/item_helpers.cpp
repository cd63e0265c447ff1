/*
 * Finds project item types in the factories of the host's registry, creates items of a type under
 * a parent, and looks up or adds child nodes. Creation runs in a fixed order: the type lookup, the
 * shortcut for a single-instance type, the check of the parameters, then either the factory or a
 * copy of a file read by the factory's loader, and last, on request, the add to the parent. No
 * state is kept between calls, and a null node is how a caller sees a refusal.
 */
#include "project/container/item_helpers.h"

#include <filesystem>
#include <system_error>

#include "platform/automation/variant.h"
#include "platform/com/guid.h"
#include "platform/com/safecall.h"
#include "platform/kernel/atomic_file.h"
#include "platform/kernel/made_folders.h"
#include "platform/kernel/regular_file.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "project/container/node_container.h"
#include "project/nodes/project_helpers.h"

namespace pw::project {

bool FindNodeType(IcvBaseManager* manager, const GUID& typeKey, ComPtr<IpwProjectItemTypeProvider>& factory,
                  ComPtr<IpwProjectNodeInfo>& typeInfo) {
  // Both results are cleared first, so a False answer cannot leave values of an earlier call in
  // them.
  factory = nullptr;
  typeInfo = nullptr;
  auto registry = GetNodeTypeRegistry(manager);
  if (!registry) return false;
  std::int32_t factories = 0;
  SafeCallCheck(registry->GetFactoryCount(&factories));
  for (std::int32_t i = 0; i < factories; ++i) {
    ComPtr<IpwProjectItemTypeProvider> candidate;
    SafeCallCheck(registry->GetFactory(i, candidate.Put()));
    if (!candidate) continue;
    std::int32_t count = 0;
    SafeCallCheck(candidate->GetItemTypeCount(&count));
    for (std::int32_t j = 0; j < count; ++j) {
      ComPtr<IpwProjectNodeInfo> info;
      SafeCallCheck(candidate->GetItemTypeInfo(j, info.Put()));
      GUID key{};
      // The first match wins, in factory order and then in type order. A type whose GetKey fails
      // is passed over, while a failing count or info call raises.
      if (info && Succeeded(info->GetKey(&key)) && key == typeKey) {
        factory = candidate;
        typeInfo = info;
        return true;
      }
    }
  }
  return false;
}

namespace {

// Copies Source (a regular file, read up to the limit of a file to read) to Target, a new item's
// file, through the atomic file writer: a failure leaves neither a temporary file nor a partial
// target nor a folder made for it, and a file another program made under the name meanwhile
// (another project of the folder) stays, the copy then failing.
bool CopyThroughTemporary(WideStringView source, WideStringView target) {
  namespace fs = std::filesystem;
  const fs::path to(WideToUtf8(target));
  std::vector<std::uint8_t> bytes;
  try {
    // The whole source is read into memory before any folder or target is touched, so an
    // unreadable source returns with nothing on disk to undo.
    bytes = ReadRegularFile(WideToUtf8(source));
  } catch (const FileReadError&) {
    return false;
  }
  TMadeFolders folders;
  std::error_code ec;
  if (to.has_parent_path() && !folders.Make(to.parent_path().string(), ec)) return false;
  try {
    // The claim on the name comes before the writer, and both end with this block, so they are
    // gone by the time Keep runs. Every return before Keep leaves the made folders to be taken
    // back.
    TNewFileClaim claim(to.string());
    TAtomicFileWriter writer(to.string());
    writer.Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    writer.Commit();
  } catch (const Exception&) {
    return false;
  }
  folders.Keep();
  return true;
}

}  // namespace

void CreateProjectItem(IcvBaseManager* manager, IpwProjectNode* parent, const GUID& typeKey,
                       const std::vector<GUID>& guids, WideStringView fileName, bool /*flag*/, bool addToParent,
                       ComPtr<IpwProjectNode>& node) {
  node = nullptr;
  ComPtr<IpwProjectItemTypeProvider> factory;
  ComPtr<IpwProjectNodeInfo> info;
  if (!FindNodeType(manager, typeKey, factory, info)) return;
  OleVariant single;
  // An existing child is answered before any parameter is looked at: guids, fileName and
  // addToParent have no effect then.
  if (Succeeded(info->GetProperty(9, single.Put())) && single.AsBool()) {
    if (auto existing = FindChildItemByType(parent, typeKey)) {
      node = existing;
      return;
    }
  }
  GUID key{};
  SafeCallCheck(CreateGuid(key));
  ComPtr<IpwProjectNodeConfigInfo> config;
  SafeCallCheck(info->CreateConfigInfo(parent, config.Put()));
  if (config) {
    // Position in the list is the parameter's index: for the list {A, B}, value 0 becomes the text
    // of A and value 1 the text of B.
    for (std::size_t i = 0; i < guids.size(); ++i)
      SafeCallCheck(config->SetValue(static_cast<std::int32_t>(i), OleVariant(GuidToWideString(guids[i])).Get()));
    std::int32_t bad = -1;
    VARIANT_BOOL ok = VARIANT_FALSE;
    SafeCallCheck(config->Validate(&bad, &ok));
    if (!ok) {
      OleVariant caption;
      info->GetProperty(2, caption.Put());
      ReportToUser(manager,
                   WideFormat(u"The project item \"%s\" was not created. The specified parameters are invalid.",
                              {caption.AsString()}),
                   0);
      return;
    }
  }
  // The file is used only when the configuration can name the item's own file. Otherwise a given
  // fileName has no effect and the factory creates a fresh item with the new key.
  auto fileConfig = QueryAs<IpwFileProjectNodeConfigInfo>(config.Get());
  if (!fileName.empty() && fileConfig) {
    BString path;
    SafeCallCheck(fileConfig->GetFullFileName(path.Put()));
    if (!CopyThroughTemporary(fileName, path.Str())) return;
    auto loader = QueryAs<IpwProjectItemFileLoader>(factory.Get());
    if (!loader) return;
    SafeCallCheck(loader->LoadItemFromFile(manager, parent, path.Get(), node.Put()));
  } else {
    SafeCallCheck(factory->CreateItem(typeKey, key, config.Get(), manager, parent, node.Put()));
  }
  if (addToParent && node) AddNodeToParent(parent, node.Get());
}

bool AddNodeToParent(IpwProjectNode* parent, IpwProjectNode* node) {
  auto container = QueryAs<IpwProjectNodeContainer>(parent);
  if (!container) return false;
  VARIANT_BOOL added = VARIANT_FALSE;
  SafeCallCheck(container->AddChild(node, &added));
  if (added) return true;
  if (auto internal = QueryAs<IpwProjectNodeInternal>(node)) internal->Finalize();
  return false;
}

ComPtr<IpwProjectNode> FindChildItemByName(IpwProjectNode* parent, WideStringView name) {
  ComPtr<IpwProjectNode> found;
  if (!parent) return found;
  // The callback answers True to go on and False to stop, so the walk ends at the first match.
  ForEachChild(parent, [&](IpwProjectNode* child) {
    if (!SameTextIgnoringCase(NodeName(child), name)) return true;
    found = child;
    return false;
  });
  return found;
}

ComPtr<IpwProjectNode> FindChildItemByType(IpwProjectNode* parent, const GUID& typeKey) {
  ComPtr<IpwProjectNode> found;
  if (!parent) return found;
  ForEachChild(parent, [&](IpwProjectNode* child) {
    if (NodeTypeKey(child) != typeKey) return true;
    found = child;
    return false;
  });
  return found;
}

}  // namespace pw::project
