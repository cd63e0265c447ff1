/*
 * Works out file names for project nodes, checks and announces changes to them, and stores or
 * restores the path from which a node is created. Attribute 0 of a node serves throughout as its
 * file's path, and paths in creation info are relative to the folder of the parent project. While
 * files are being moved, a node has an old and a new name; the pending-name functions look these
 * up along the parent chain. Optional host services are fetched softly, so a missing one means
 * that a notice is skipped, while a failing call on one that is present raises.
 */
#include "project/storage/node_file_helpers.h"

#include <cstdio>

#include "core/files/file_utils.h"
#include "platform/automation/bstr.h"
#include "platform/automation/variant.h"
#include "platform/com/safecall.h"
#include "platform/rtl/strings.h"
#include "project/actions/project_actions.h"
#include "project/nodes/project_helpers.h"
#include "project/nodes/small_services.h"
#include "project/storage/item_files.h"
#include "project/types/node_info.h"

namespace pw::project {

namespace {

// Gives null instead of raising when there is no manager, the service is refused or it lacks the
// interface. Callers must test the result.
template <class I>
ComPtr<I> SoftService(IcvBaseManager* manager, const GUID& service) {
  if (!manager) return nullptr;
  ComPtr<IUnknown> answer;
  if (Failed(manager->GetService(service, answer.Put()))) return nullptr;
  return QueryAs<I>(answer.Get());
}

WideString AttributeText(IpwProjectNode* node, std::int32_t id) {
  OleVariant value;
  // A missing node, a failed read and an empty or null value all give an empty text, so callers
  // cannot tell them apart.
  if (!node || Failed(node->GetAttribute(id, value.Put())) || value.IsEmpty() || value.IsNull()) return {};
  return value.AsString();
}

WideString TypeCaption(IcvBaseManager* manager, IpwProjectNode* node) {
  // The caption only fills in messages, so a failure to get it must not replace the error being
  // reported.
  try {
    return GetNodeTypeName(manager, node);
  } catch (...) {
    return {};
  }
}

WideString PendingName(IpwProjectNode* node, bool source) {
  // The nearest node with a non-blank name wins: a child without a name of its own gets that of
  // the file-saving ancestor that contains it. A failed call or a blank name sends the search one
  // parent up.
  for (ComPtr<IpwProjectNode> at(node); at; at = NodeParent(at.Get())) {
    if (auto save = QueryAs<IpwFileSaveSupport>(at.Get())) {
      BString name;
      if (Succeeded(source ? save->GetOldFileName(name.Put()) : save->GetNewFileName(name.Put()))) {
        WideString trimmed = WideTrim(name.View());
        if (!trimmed.empty()) return trimmed;
      }
    }
  }
  // No node on the way up is being saved to another name, so the starting node's storage file
  // counts.
  return GetStorageFileName(node);
}

}  // namespace

ComPtr<IcvOptionsProperties> PropertiesOf(IcvOptionsNode* node) {
  ComPtr<IcvOptionsProperties> properties;
  SafeCallCheck(node->GetProperties(properties.Put()));
  return properties;
}

ComPtr<IpwProjectService> GetProjectService(IcvBaseManager* manager) {
  return SoftService<IpwProjectService>(manager, services::kOptions);
}
ComPtr<IpwReloadNotices> GetReloadNotices(IcvBaseManager* manager) {
  return SoftService<IpwReloadNotices>(manager, services::kProviderRegistry);
}
ComPtr<IpwFileNotices> GetFileNotices(IcvBaseManager* manager) {
  return SoftService<IpwFileNotices>(manager, services::kFileNotices);
}

bool CheckElementFileName(IcvBaseManager* manager, IpwProjectNode* node, WideStringView name, WideStringView fileName,
                          bool always) {
  if (!IsValidFileName(name)) {
    WideString text = WideFormat(u"The '%s' name is not valid for %s.", {name, TypeCaption(manager, node)});
    text += kCrLf;
    text += u"The name cannot start with a dot or a space or have any of the following characters:";
    text += kCrLf;
    text += u"/ \\ : * ? \" < > |";
    ShowProjectError(manager, text, 4008);
    return false;
  }
  if (IsReservedDeviceName(name)) {
    ShowProjectError(manager,
                     WideFormat(u"The \"%s\" name cannot be used. It is reserved by the operating system as a "
                                u"device name.",
                                {name}),
                     0);
    return false;
  }
  // Folder and extension stay and only the base name changes: "/p/a.x" with the name "b" gives
  // "/p/b.x".
  WideString newPath = WideExtractFilePath(fileName) + WideString(name) + FileExtension(fileName);
  // Without `always`, a new path that is still the node's own file passes, so keeping the name is
  // no clash. With `always`, an existing file refuses the name even if it is the node's own.
  if ((always || !SameFileName(newPath, fileName)) && FileExistsName(newPath)) {
    ShowProjectError(manager,
                     WideFormat(u"A file with the name '%s' already exists on disk at this location.", {newPath}), 0);
    return false;
  }
  return true;
}

void NotifyFileRenamed(IcvBaseManager* manager, IpwProjectNode* node, WideStringView oldPath, WideStringView newPath) {
  if (auto notices = GetFileNotices(manager))
    SafeCallCheck(notices->FileRenamed(node, BString(oldPath).Get(), BString(newPath).Get()));
}

void NotifyBeforeReload(IcvBaseManager* manager, IpwProjectNode* node) {
  // The reload notices go first, then the file notices. A failure of the first raises, so the
  // second is then not told.
  if (auto notices = GetReloadNotices(manager)) SafeCallCheck(notices->BeforeReload(node));
  if (auto files = GetFileNotices(manager)) SafeCallCheck(files->BeforeReload(node));
}

void NotifyAfterReload(IcvBaseManager* manager, IpwProjectNode* node) {
  if (auto notices = GetReloadNotices(manager)) SafeCallCheck(notices->AfterReload(node));
  if (auto files = GetFileNotices(manager)) SafeCallCheck(files->AfterReload(node));
}

bool IsReloadSettingOn(IcvBaseManager* manager) { return IsHostInteractive(manager); }

bool IsSecondReloadSettingOn(IcvBaseManager* manager) {
  auto state = GetHostState(manager);
  if (!state) return false;
  GUID answer{};
  SafeCallCheck(state->GetState(keys::kHostModeQuestion, &answer));
  // True only while the host runs tests; without a state service the setting counts as off.
  return answer == keys::kHostModeRunning;
}

WideString ChildEntryName(std::int32_t index) {
  char text[32];
  // Ten digits with leading zeros make the names sort as text in the order of their indexes: 2
  // gives "Item0000000002", which comes before "Item0000000010".
  std::snprintf(text, sizeof text, "Item%.10d", index);
  return AsciiToWide(text);
}

WideString OlderChildEntryName(std::int32_t index) { return u"Item" + IntToWide(index); }

// Moves an entry stored under the older name to the padded one while fetching it, so reading can
// change the list. For index 3, "Item3" is copied into "Item0000000003" and then deleted.
ComPtr<IcvOptionsNode> GetChildEntry(IcvOptionsNode* childList, std::int32_t index) {
  WideString oldName = OlderChildEntryName(index);
  WideString newName = ChildEntryName(index);
  ComPtr<IcvOptionsNode> old;
  WordBool exists = 0;
  // From ten digits on, as in 1234567890, both names are the same. Without this test the entry
  // would be copied onto itself and then deleted.
  if (oldName != newName) {
    SafeCallCheck(childList->NodeExists(oldName, &exists));
    if (exists) SafeCallCheck(childList->GetNode(oldName, old.Put()));
  }
  ComPtr<IcvOptionsNode> entry;
  SafeCallCheck(childList->GetNode(newName, entry.Put()));
  if (old) {
    // The copy comes before the deletion, so a copy that fails and raises leaves the old entry in
    // place.
    SafeCallCheck(old->CopyTo(entry.Get()));
    SafeCallCheck(childList->DeleteNode(oldName));
  }
  return entry;
}

std::int32_t GetEntryIndex(IcvOptionsNode* entry) {
  std::int32_t value = -1;
  // An entry without an index counts as -1 and so sorts before those numbered from 0.
  SafeCallCheck(PropertiesOf(entry)->GetInteger(u"Index", -1, &value));
  return value;
}

int CompareEntryIndex(IcvOptionsNode* a, IcvOptionsNode* b) {
  std::int32_t x = GetEntryIndex(a), y = GetEntryIndex(b);
  // Comparing instead of subtracting avoids overflow, as with 2147483647 and -1.
  return x < y ? -1 : (x > y ? 1 : 0);
}

std::int32_t FindNameParam(IpwProjectNodeConfigInfo* config) {
  std::int32_t count = 0;
  SafeCallCheck(config->GetCount(&count));
  for (std::int32_t i = 0; i < count; ++i) {
    BString caption;
    SafeCallCheck(config->GetName(i, caption.Put()));
    // The caption is matched with its "&" shortcut mark and without regard to case; the first
    // match wins.
    if (SameTextIgnoringCase(caption.View(), u"&Name")) return i;
  }
  return -1;
}

// Finds where a node's file goes when its parent's file moves. The file follows only if it now
// lies at its default place beside the parent; otherwise it keeps its old path. Suppose the parent
// moves from "/a/P.x" to "/b/P.x" and the config keeps files in the parent's folder: then "/a/T.y"
// of node T becomes "/b/T.y", while "/c/T.y" stays.
WideString GetDefaultNodeFileName(IcvBaseManager* manager, IpwProjectNode* node) {
  WideString old;
  if (auto save = QueryAs<IpwFileSaveSupport>(node)) {
    BString name;
    if (Succeeded(save->GetOldFileName(name.Put()))) old = WideTrim(name.View());
  }
  // A node whose file is not moving: its old file is its file.
  if (old.empty()) old = AttributeText(node, 0);
  auto info = GetNodeInfo(manager, NodeTypeKey(node));
  // From here on, lacking type information or a file configuration means that no default place can
  // be worked out, so the old path stands.
  if (!info) return old;
  ComPtr<IpwProjectNodeConfigInfo> config;
  SafeCallCheck(info->CreateConfigInfo(nullptr, config.Put()));
  auto fileConfig = QueryAs<IpwFileProjectNodeConfigInfo>(config.Get());
  if (!fileConfig) return old;
  OleVariant numbered;
  SafeCallCheck(info->GetProperty(11, numbered.Put()));
  WideString name = NodeName(node);
  if (!numbered.IsEmpty() && numbered.AsBool()) {
    std::int32_t i = FindNameParam(config.Get());
    // The name has to be set before GetFullFileName is asked below, since the extension is taken
    // from that answer.
    if (i != -1) SafeCallCheck(config->SetValue(i, OleVariant(name).Get()));
  }
  ComPtr<IpwProjectNode> parent = NodeParent(node);
  BString full, sourceFolder, targetFolder;
  SafeCallCheck(fileConfig->GetFullFileName(full.Put()));
  WideString extension = FileExtension(full.View());
  SafeCallCheck(fileConfig->GetFileFolder(BString(WideExtractFilePath(GetPendingSourceFileName(parent.Get()))).Get(),
                                          sourceFolder.Put()));
  WideString candidate = WideIncludeTrailingBackslash(sourceFolder.View()) + name + extension;
  // The candidate is built from the parent's old folder. If it is not the present file, the file
  // was placed elsewhere on purpose or under another name, and it is left there.
  if (!SameFileName(old, candidate)) return old;
  SafeCallCheck(fileConfig->GetFileFolder(BString(WideExtractFilePath(GetPendingFileName(parent.Get()))).Get(),
                                          targetFolder.Put()));
  return WideIncludeTrailingBackslash(targetFolder.View()) + name + extension;
}

WideString GetPendingFileName(IpwProjectNode* node) { return node ? PendingName(node, false) : WideString(); }
WideString GetPendingSourceFileName(IpwProjectNode* node) { return node ? PendingName(node, true) : WideString(); }

GUID GetSourceControlMenuKey(IcvBaseManager* manager, IpwProjectNode* node) {
  auto menu = BuildSourceControlMenu(manager, node);
  if (!menu) return GUID_NULL;
  ComPtr<IpwMenuItems> items;
  if (Failed(menu->GetItems(items.Put())) || !items) return GUID_NULL;
  VARIANT_BOOL has = VARIANT_FALSE;
  // A menu without items counts as no menu, so its key is not handed out.
  if (Failed(items->HasItems(&has)) || !has) return GUID_NULL;
  GUID key{};
  SafeCallCheck(menu->GetKey(&key));
  return key;
}

WideString GetProjectFolder(IpwProjectNode* node) {
  auto project = FindParentProject(node);
  // A node outside a project has no folder; the empty text is passed on to the callers' path
  // functions.
  if (!project) return {};
  return WideExtractFilePath(AttributeText(project.Get(), 0));
}

// Tries each offered type whose key matches until one yields a loaded node. A type that cannot
// create or load its item is passed over without a message, but a clash with a sibling is shown
// and ends the search. The result is null in both cases, so a caller cannot tell from it whether
// the user has seen an error.
ComPtr<IpwProjectNode> CreateNewChildItem(IcvBaseManager* manager, IpwProjectItemTypeProvider* types,
                                          IpwProjectNode* parent, const GUID& typeKey, WideStringView params) {
  std::int32_t count = 0;
  SafeCallCheck(types->GetItemTypeCount(&count));
  for (std::int32_t i = 0; i < count; ++i) {
    ComPtr<IpwProjectNodeInfo> info;
    if (Failed(types->GetItemTypeInfo(i, info.Put())) || !info) continue;
    GUID key{};
    SafeCallCheck(info->GetKey(&key));
    if (key != typeKey) continue;
    OleVariant single, typeName, display;
    SafeCallCheck(info->GetProperty(9, single.Put()));
    SafeCallCheck(info->GetProperty(0, typeName.Put()));
    SafeCallCheck(info->GetProperty(2, display.Put()));
    bool unique = !single.IsEmpty() && single.AsBool();
    // Types limited to a single item are skipped before creation if the parent already has a child
    // with the type's name.
    if (unique && FindChildNodeByName(parent, typeName.AsString())) continue;
    GUID newKey{};
    OleCheck(CreateGuid(newKey));
    ComPtr<IpwProjectNode> node;
    if (Failed(types->CreateItem(typeKey, newKey, nullptr, manager, parent, node.Put())) || !node) continue;
    // A rejected node has already been created under the parent, so it is finalized explicitly,
    // not merely dropped.
    auto refuse = [&] {
      if (auto internal = QueryAs<IpwProjectNodeInternal>(node.Get())) internal->Finalize();
    };
    auto fileNode = QueryAs<IpwFileNode>(node.Get());
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // `params` is used as the path of the file to load. A call that succeeds but reports nothing
    // loaded is also a rejection.
    if (!fileNode || Failed(fileNode->ReloadFromFile(BString(params).Get(), VARIANT_TRUE, &loaded)) || !loaded) {
      refuse();
      continue;
    }
    WideString fileName = AttributeText(node.Get(), 0);
    WideString name = NodeName(node.Get());
    bool clash = false;
    ForEachChild(parent, [&](IpwProjectNode* sibling) {
      // The new node may already be listed among the children, and it must not clash with itself.
      if (sibling == node.Get()) return true;
      // File names are compared for all types, but only with siblings that are file nodes; the
      // check of node names below applies only to single-item types.
      if (QueryAs<IpwFileNode>(sibling) && SameFileName(AttributeText(sibling, 0), fileName)) {
        ShowProjectError(manager, WideFormat(u"A child element with the '%s' file name already exists.", {fileName}),
                         0);
        clash = true;
        return false;
      }
      if (unique && SameTextIgnoringCase(NodeName(sibling), name)) {
        ShowProjectError(manager,
                         WideFormat(u"The %s '%s' cannot be added to the current %s, because an item with the "
                                    u"same name already exists.",
                                    {display.AsString(), name, TypeCaption(manager, parent)}),
                         0);
        clash = true;
        return false;
      }
      return true;
    });
    // The callback's return value ends only its own step, so the flag carries the clash out to
    // here.
    if (clash) {
      refuse();
      return nullptr;
    }
    return node;
  }
  return nullptr;
}

// Loads the node from the path stored in its creation info. When the node can keep its last error,
// the reason is recorded there and no message is shown; otherwise the user is told at once. The
// result is False in either case.
bool CreateFromInfo(IcvBaseManager* manager, IpwProjectNode* node, IcvOptionsNode* info) {
  WideString relPath;
  SafeCallCheck(PropertiesOf(info)->GetString(u"RelPath", u"", &relPath));
  auto lastError = QueryAs<IpwNodeLastError>(node);
  WideString display = TypeCaption(manager, node);
  if (WideTrim(relPath).empty()) {
    if (lastError) lastError->SetNodeError(0, BString(u"Information needed to create the element is invalid.").Get());
    else
      ShowProjectError(manager,
                       WideFormat(u"Unable to create the '%s' element, because information needed to create it is "
                                  u"invalid.",
                                  {display}),
                       4010);
    return false;
  }
  // The stored path is expanded against the project's folder, the same base that WriteCreationInfo
  // makes it relative to. For "/p/main.x" as the project file, "sub/t.y" becomes "/p/sub/t.y".
  WideString path = ExpandFileNameRelative(GetProjectFolder(node), relPath);
  // The kind is looked up once and then reused, so the branches below cannot disagree if the disk
  // changes meanwhile.
  const TNameKind kind = KindOfName(path);
  if (kind == TNameKind::Folder || kind == TNameKind::Unusable) {
    const WideString text = kind == TNameKind::Folder ? FolderInPlaceText(path) : UnusableNameText(path);
    if (lastError) lastError->SetNodeError(103, BString(text).Get());
    else ShowProjectError(manager, WideFormat(u"Unable to create the '%s' element: %s", {display, text}), 0);
    return false;
  }
  if (kind == TNameKind::Missing) {
    if (lastError) lastError->SetNodeError(101, BString(WideFormat(u"The '%s' file does not exist.", {path})).Get());
    else
      ShowProjectError(manager,
                       WideFormat(u"Unable to create the '%s' element, because the '%s' file needed to create it "
                                  u"does not exist.",
                                  {display, path}),
                       0);
    return false;
  }
  auto fileNode = QueryAs<IpwFileNode>(node);
  // A node that does not load from files is refused without a message.
  if (!fileNode) return false;
  VARIANT_BOOL loaded = VARIANT_FALSE;
  SafeCallCheck(fileNode->ReloadFromFile(BString(path).Get(), VARIANT_FALSE, &loaded));
  return loaded != VARIANT_FALSE;
}

void WriteCreationInfo(IpwProjectNode* node, IcvOptionsNode* info) {
  WideString base = GetProjectFolder(node);
  WideString file = AttributeText(node, 0);
  SafeCallCheck(PropertiesOf(info)->SetString(u"RelPath", WideExtractRelativePath(base, file, false)));
}

void WriteCreationInfoFor(IcvBaseManager* manager, IpwProjectNode* node, IcvOptionsNode* info) {
  WideString file;
  if (auto save = QueryAs<IpwFileSaveSupport>(node)) {
    BString name;
    // A node being saved under a new name is recorded with that name, since the old path may no
    // longer fit when the info is read back.
    if (Succeeded(save->GetNewFileName(name.Put()))) file = WideTrim(name.View());
  }
  // A failed call or a blank name falls back to the default place, which takes a move of the
  // parent into account.
  if (file.empty()) file = GetDefaultNodeFileName(manager, node);
  SafeCallCheck(
      PropertiesOf(info)->SetString(u"RelPath", WideExtractRelativePath(GetProjectFolder(node), file, false)));
}

}  // namespace pw::project
