#include "host/node_type_registry.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "interfaces/ProbewrightHost_ids.h"
#include "core/host/host_services.h"
#include "core/options/options_tree.h"
#include "host/event_items.h"
#include "host/project_services.h"
#include "platform/com/safecall.h"
#include "platform/rtl/strings.h"
#include "project/nodes/project_helpers.h"
#include "project/storage/node_file_helpers.h"
#include "project/storage/shared_files.h"
#include "platform/rtl/update_scope.h"

namespace pw::host {

namespace {
// A null object, a refused query and a query that succeeds without a pointer all raise
// E_INVALIDARG, so callers use the result without testing it.
ComPtr<IcvOptionsNode> OptionsNodeOf(IUnknown* object) {
  ComPtr<IcvOptionsNode> node;
  if (!object || Failed(object->QueryInterface(IcvOptionsNode::iid, node.PutVoid())) || !node)
    throw EOleSysError(u"The data is not an options node.", E_INVALIDARG);
  return node;
}

// The dot is looked for only after the last slash, so a dot in a folder name cuts nothing:
// "/work/a.b/Main.step.pwi" gives "Main.step". A name without a dot comes back whole, and ".pwi"
// gives an empty string. Only '/' separates folders here.
WideString FileBase(WideStringView path) {
  std::size_t slash = path.find_last_of(u'/');
  WideStringView name = slash == WideStringView::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.find_last_of(u'.');
  return WideString(dot == WideStringView::npos ? name : name.substr(0, dot));
}
}  // namespace

// ---- THostUnavailableNode

THostUnavailableNode::THostUnavailableNode(IpwProjectNode* parent, const GUID& key, const GUID& typeKey,
                                           WideStringView typeName, WideStringView pluginName)
    : Implements(parent, project::kUnavailableNodeType, key), representedType_(typeKey), typeName_(typeName),
      pluginName_(pluginName) {
  TUpdateScope update(*this);
  // The type's name serves until LoadFromDataNode finds a RelPath to name the node after.
  ChangeName(typeName_);
}

// Both ids are answered with the same pointer that AsNode gives. The inner cast picks the path
// through IpwProjectNodeInternal, because more than one base leads to IpwProjectNode. The result
// leaves as a bare void pointer, so the cast must name the exact interface the caller will use it
// as.
void* THostUnavailableNode::GetInterface(const IID& riid) noexcept {
  if (riid == IpwProjectNode::iid || riid == IcvKeyItem::iid)
    return static_cast<IpwProjectNode*>(static_cast<IpwProjectNodeInternal*>(this));
  return Implements::GetInterface(riid);
}

// Gives the root of the node's own copy, not of the tree it was loaded from; GetFileName relies on
// the null before a load.
ComPtr<IcvOptionsNode> THostUnavailableNode::ItemData() const { return data_ ? data_->GetRoot() : nullptr; }

// No data and no RelPath both give an empty string with success. The path is handed out as stored,
// relative, and the caller owns the returned string.
HRESULT THostUnavailableNode::GetFileName(BSTR* fileName) {
  return SafeCall([&] {
    WideString relPath;
    if (auto data = ItemData()) SafeCallCheck(project::PropertiesOf(data.Get())->GetString(u"RelPath", u"", &relPath));
    *fileName = BString(relPath).Detach();
  });
}
HRESULT THostUnavailableNode::GetRepresentedTypeKey(GUID* typeKey) {
  return SafeCall([&] { SetOutValue(typeKey, representedType_); });
}
HRESULT THostUnavailableNode::GetRepresentedTypeName(BSTR* typeName) {
  return SafeCall([&] { *typeName = BString(typeName_).Detach(); });
}
HRESULT THostUnavailableNode::GetRepresentedPluginName(BSTR* pluginName) {
  return SafeCall([&] { *pluginName = BString(pluginName_).Detach(); });
}

// The data is copied into a builder of the node's own, so the source tree may change or go
// afterwards. Each load starts a new builder, so nothing of an earlier load mixes in.
HRESULT THostUnavailableNode::LoadFromDataNode(IUnknown* source, VARIANT_BOOL* loaded) {
  return SafeCall([&] {
    auto node = OptionsNodeOf(source);
    data_ = CreateOptionsBuilder();
    SafeCallCheck(node->CopyTo(data_->GetRoot().Get()));
    // The element's name, when its data names its file.
    WideString relPath;
    SafeCallCheck(project::PropertiesOf(node.Get())->GetString(u"RelPath", u"", &relPath));
    if (!relPath.empty()) {
      TUpdateScope update(*this);
      // A RelPath of "src/Main.pwi" names the node "Main"; an empty one leaves the name as it was.
      ChangeName(FileBase(relPath));
    }
    SetOutValue<VARIANT_BOOL>(loaded, VARIANT_TRUE);
  });
}

HRESULT THostUnavailableNode::SaveToDataNode(IUnknown* target, VARIANT_BOOL, std::int32_t* result) {
  return SafeCall([&] {
    auto node = OptionsNodeOf(target);
    if (data_) {
      // The target is emptied first, or values it held that the copy lacks would survive the save.
      // A node that never loaded leaves the target untouched instead of emptying it.
      SafeCallCheck(node->Clear());
      SafeCallCheck(data_->GetRoot()->CopyTo(node.Get()));
    }
    SetOutValue<std::int32_t>(result, 0);
  });
}

HRESULT THostUnavailableNode::GetEventProvider(IUnknown** provider) {
  return SafeCall([&] { SetOut(provider, ComPtr<IUnknown>()); });
}

void THostUnavailableNode::GetPropertyValue(std::int32_t index, VARIANT* value) {
  if (index != 1) return TpwBaseProjectNode::GetPropertyValue(index, value);
  // The variant is treated as raw output: whatever it held is overwritten, not released, so the
  // caller passes an empty one.
  VariantInit(value);
  *value = OleVariant(errorText_).Detach();
}

void THostUnavailableNode::SetPropertyValue(std::int32_t index, const VARIANT& value) {
  if (index != 1) return TpwBaseProjectNode::SetPropertyValue(index, value);
  errorText_ = OleVariant(value).AsString();
}

// ---- THostProject

std::vector<WideString> THostProject::Tracking() const {
  // The list is returned as a copy made under the lock, so the caller can walk it while other
  // threads add lines.
  std::lock_guard guard(lock_);
  return tracking_;
}
// Without a registry service the answer is the zero GUID, still with success.
HRESULT THostProject::GetLanguageKey(GUID* key) {
  return SafeCall([&] {
    GUID language{};
    if (auto service = GetHostService<IpwProjectNodeRegistryService>(Manager(), services::kNodeRegistry))
      SafeCallCheck(service->GetCurrentLanguageKey(&language));
    SetOutValue(key, language);
  });
}
HRESULT THostProject::NodeAttached(IpwProjectNode* node) {
  return SafeCall([&] {
    // The name is read before the lock is taken, so the call into the node does not run with the
    // lock held. A null node leaves just the word and a space.
    WideString line = u"attached " + (node ? project::NodeName(node) : WideString());
    std::lock_guard guard(lock_);
    tracking_.push_back(line);
  });
}
HRESULT THostProject::NodeDetached(IpwProjectNode* node) {
  return SafeCall([&] {
    WideString line = u"detached " + (node ? project::NodeName(node) : WideString());
    std::lock_guard guard(lock_);
    tracking_.push_back(line);
  });
}

// The name is kept exactly as given and must be spelled as MayRemoveFile will receive it. Naming a
// file twice changes no answer.
void THostProject::KeepFile(WideStringView fileName) {
  std::lock_guard guard(lock_);
  keptFiles_.emplace_back(fileName);
}
std::vector<WideString> THostProject::RemovalQuestions() const {
  std::lock_guard guard(lock_);
  return removalQuestions_;
}
HRESULT THostProject::ChecksFileRemoval(VARIANT_BOOL* checks) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    // The answer depends on the list at this moment, so files to keep have to be named before a
    // removal asks.
    const bool answer = !keptFiles_.empty();
    removalQuestions_.push_back(answer ? u"checks yes" : u"checks no");
    SetOutValue<VARIANT_BOOL>(checks, ToWordBool(answer));
  });
}
HRESULT THostProject::MayRemoveFile(BSTR fileName, VARIANT_BOOL* allowed) {
  return SafeCall([&] {
    const WideString name(BstrView(fileName));
    std::lock_guard guard(lock_);
    // Whole strings are compared, with no path handling: with "/p/a.pwi" kept, "a.pwi" may still
    // be removed.
    const bool answer = std::find(keptFiles_.begin(), keptFiles_.end(), name) == keptFiles_.end();
    removalQuestions_.push_back(u"may remove " + name + (answer ? u" yes" : u" no"));
    SetOutValue<VARIANT_BOOL>(allowed, ToWordBool(answer));
  });
}

// ---- Host nodes

namespace {
// The single place where a type key becomes an object; MakeHostNode and LoadHostNode both come
// through here. The node returned is already initialised, so whoever drops it on a failure
// finalises it first. An unknown key raises and never gives null.
ComPtr<project::TpwProjectNode> NewHostItem(IcvBaseManager* manager, const GUID& typeKey, const GUID& key,
                                            IpwProjectNode* parent) {
  ComPtr<project::TpwProjectNode> node;
  if (typeKey == keys::kProjectNodeType) node = MakeObject<THostProject>(parent, key);
  else if (typeKey == kItemNodeType) node = MakeObject<project::TpwProjectItem>(parent, kItemNodeType, key);
  else if (typeKey == keys::kStoresItemType || typeKey == project::kEventsItemType)
    node = MakeObject<project::TpwProjectItem>(parent, typeKey, key);
  else if (typeKey == kEventControlType) node = MakeObject<THostEventControl>(parent, key);
  else throw EOleSysError(u"The host makes no nodes of the type " + GuidToWideString(typeKey), E_INVALIDARG);
  SafeCallCheck(node->Initialize(manager));
  return node;
}
}  // namespace

ComPtr<IpwProjectNode> MakeHostNode(IcvBaseManager* manager, const GUID& typeKey, const GUID& key,
                                    IpwProjectNodeConfigInfo* config, IpwProjectNode* parent) {
  auto node = NewHostItem(manager, typeKey, key, parent);
  // Creation parameters that offer no file interface skip this block, and the node is returned
  // without a file.
  if (auto file = QueryAs<IpwFileProjectNodeConfigInfo>(config)) {
    BString path;
    SafeCallCheck(file->GetFullFileName(path.Put()));
    // A new item's file is not written here: the container saves the item once it took it
    // (TpwProjectNodeContainer::AddChild), so an item it refuses leaves no file behind.
    if (!node->ReloadFromFileName(path.Str(), false, false)) {
      // The node was initialised by NewHostItem, so it is finalised by hand before its last
      // reference goes.
      node->Finalize();
      return nullptr;
    }
  }
  return ComPtr<IpwProjectNode>(node->AsNode());
}

// The ending alone picks the type, and case counts: "Main.pwi" is an item, while "Main.PWI" gives
// null. Null also stands for a file that could not be read, so a caller cannot tell the two apart
// by the result.
ComPtr<IpwProjectNode> LoadHostNode(IcvBaseManager* manager, IpwProjectNode* parent, WideStringView fileName) {
  GUID typeKey{};
  if (fileName.ends_with(u".pwp")) typeKey = keys::kProjectNodeType;
  else if (fileName.ends_with(u".pwi")) typeKey = kItemNodeType;
  else if (fileName.ends_with(u".pwStores")) typeKey = keys::kStoresItemType;
  else if (fileName.ends_with(u".pwEvents")) typeKey = project::kEventsItemType;
  else if (fileName.ends_with(u".pwEvc")) typeKey = kEventControlType;
  else return nullptr;
  GUID key{};
  SafeCallCheck(CreateGuid(key));
  auto node = NewHostItem(manager, typeKey, key, parent);
  if (!node->ReloadFromFileName(fileName, false)) {
    // A host without dialogs showed nothing: the node's error is the only word of why, and the
    // node goes now, so the messenger's report carries it.
    if (project::IsHostModeWithoutDialogs(manager) && !node->ErrorMessage().empty())
      project::ReportToUser(manager, node->ErrorMessage(), 0);
    node->Finalize();
    return nullptr;
  }
  return ComPtr<IpwProjectNode>(node->AsNode());
}

// Expected failures come back in the result, with a null project as the sign; a failing CreateGuid
// or Initialize raises instead, so callers meet both.
THostProjectOpening OpenHostProject(IcvBaseManager* manager, const std::string& path, bool create) {
  THostProjectOpening opening;
  struct stat st {};
  const bool there = ::stat(path.c_str(), &st) == 0;
  // errno is saved at once, since later library calls may overwrite it before the message is
  // built.
  const int error = there ? 0 : errno;
  // Only ENOENT and ENOTDIR mean that no such file exists. With `create` set, ENOENT goes on to a
  // new project, while EACCES stops here with the system's text; without it, both stop here.
  if (!there && (!create || (error != ENOENT && error != ENOTDIR))) {
    // A loop of links, a folder that cannot be searched: the system's reason, never a new file.
    opening.errorCode = project::kErrFileMissing;
    opening.errorMessage = error == ENOENT || error == ENOTDIR
                               ? WideFormat(u"The '%s' file does not exist.", {Utf8ToWide(path)})
                               : WideFormat(u"Cannot open the '%s' file: %s.",
                                            {Utf8ToWide(path), SysErrorMessage(static_cast<DWORD>(error))});
    return opening;
  }
  // What a stopped removal left aside comes back (or is named) before the items are read.
  if (there) opening.said = project::TakeBackLeftAsideFiles(path);
  GUID key{};
  SafeCallCheck(CreateGuid(key));
  auto node = MakeObject<THostProject>(nullptr, key);
  SafeCallCheck(node->Initialize(manager));
  if (!node->ReloadFromFileName(Utf8ToWide(path), false, create)) {
    // The code and the message are copied out before the node is finalised and released.
    opening.errorCode = node->ErrorCode();
    opening.errorMessage = node->ErrorMessage();
    node->Finalize();
    return opening;
  }
  opening.project = node;
  return opening;
}

// ---- The registry's node-type side

namespace {
// TProjectNodeInfo takes addresses, so these values live at namespace scope and not as locals of
// the function that fills it.
const GUID kUnavailableTypeValue = project::kUnavailableNodeType;
const GUID kAnyParent = GUID_NULL;
const WideString kUnavailableName = u"Unavailable";
const WideString kUnavailableDescription = u"An element whose type is not available.";
const WideString kHostPlugin = u"Probewright";
}  // namespace

// Null for every other key tells the caller that this is not the type described here.
ComPtr<IpwProjectNodeInfo> UnavailableTypeInfo(const GUID& typeKey, IcvBaseManager* manager) {
  if (typeKey != project::kUnavailableNodeType) return nullptr;
  project::TProjectNodeInfo info;
  info.typeKey = &kUnavailableTypeValue;
  info.typeName = &kUnavailableName;
  info.caption = &kUnavailableName;
  info.description = &kUnavailableDescription;
  info.parentTypeKey = &kAnyParent;
  info.pluginName = &kHostPlugin;
  return MakeObject<project::TpwProjectNodeInfo>(manager, info);
}

void TProjectRegistry::SetAddAllowed(bool allowed) {
  std::lock_guard guard(lock_);
  addAllowed_ = allowed;
}
std::vector<WideString> TProjectRegistry::AddRecords() const {
  std::lock_guard guard(lock_);
  return addRecords_;
}
HRESULT TProjectRegistry::GetFactoryCount(std::int32_t* count) {
  return SafeCall([&] { SetOutValue<std::int32_t>(count, static_cast<std::int32_t>(ItemTypeLists().size())); });
}
HRESULT TProjectRegistry::GetFactory(std::int32_t index, IpwProjectItemTypeProvider** factory) {
  return SafeCall([&] {
    // The lists are fetched anew on each call, so an index taken from GetFactoryCount holds only
    // while no provider joins or leaves; CheckIndex guards against one that no longer fits.
    auto lists = ItemTypeLists();
    CheckIndex(index, static_cast<std::int32_t>(lists.size()));
    SetOut(factory, lists[static_cast<std::size_t>(index)]);
  });
}
HRESULT TProjectRegistry::GetTypeInfo(const GUID& typeKey, IpwProjectNodeInfo** info) {
  return GetNodeInfo(typeKey, info);
}
// Each question is recorded, also when the answer is no. Adding node "Step" to "Main" records
// "before Main Step"; an object that is no node gives "before Main (list)", and null gives "before
// Main (none)".
HRESULT TProjectRegistry::BeforeAdd(IpwProjectNode* container, IUnknown* nodeOrList, VARIANT_BOOL* allowed) {
  return SafeCall([&] {
    WideString line = u"before " + (container ? project::NodeName(container) : WideString());
    if (auto node = QueryAs<IpwProjectNode>(nodeOrList)) line += u" " + project::NodeName(node.Get());
    else line += nodeOrList ? u" (list)" : u" (none)";
    std::lock_guard guard(lock_);
    addRecords_.push_back(line);
    SetOutValue<VARIANT_BOOL>(allowed, ToWordBool(addAllowed_));
  });
}
HRESULT TProjectRegistry::AfterAdd(IpwProjectNode* node, std::int32_t reserved) {
  return SafeCall([&] {
    WideString line = u"after " + (node ? project::NodeName(node) : WideString()) + u" " + IntToWide(reserved);
    std::lock_guard guard(lock_);
    addRecords_.push_back(line);
  });
}
// `typeKey` is the type the node stands for, not its own, which is always the Unavailable type.
// The node has no item data until LoadFromDataNode is called on it.
HRESULT TProjectRegistry::CreateUnavailableNode(const GUID& typeKey, BSTR typeName, BSTR pluginName, const GUID& key,
                                                IpwProjectNode* parent, IpwProjectNode** node) {
  return SafeCall([&] {
    auto made = MakeObject<THostUnavailableNode>(parent, key, typeKey, BstrView(typeName), BstrView(pluginName));
    SafeCallCheck(made->Initialize(nodeManager_));
    SetOut(node, ComPtr<IpwProjectNode>(made->AsNode()));
  });
}

// The host's item types (project_services.h) make and open their nodes here, beside the nodes.
HRESULT THostItemTypes::CreateItem(const GUID& typeKey, const GUID& key, IpwProjectNodeConfigInfo* configInfo,
                                   IUnknown*, IpwProjectNode* parent, IpwProjectNode** node) {
  // A null node passes through with success, so the caller has to test the pointer as well as the
  // HRESULT.
  return SafeCall([&] { SetOut(node, MakeHostNode(manager_, typeKey, key, configInfo, parent)); });
}
HRESULT THostItemTypes::LoadItemFromFile(IcvBaseManager* manager, IpwProjectNode* parent, BSTR fileName,
                                         IpwProjectNode** node) {
  // The caller's manager is used here, where CreateItem uses the provider's own.
  return SafeCall([&] { SetOut(node, LoadHostNode(manager, parent, BstrView(fileName))); });
}

}  // namespace pw::host
