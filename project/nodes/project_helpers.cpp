/*
 * Reaches host services and walks, searches and checks the project tree through the host's node
 * interfaces. Most tree searches rest on two walks: ForEachChild downwards, whose callback answers
 * true to go on and false to stop, and NodeParent upwards until it gives null. The functions keep
 * no state between calls; nodes found are returned as counted references. Failed host calls mostly
 * raise through SafeCallCheck, while optional interfaces are probed with QueryInterface and lead
 * to a fallback or an empty result. The remaining functions correct names and query the registry
 * of node types.
 */
#include "project/nodes/project_helpers.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/files/file_utils.h"
#include "core/host/host_services.h"
#include "core/host/node_names.h"
#include "platform/automation/bstr.h"
#include "platform/automation/variant.h"
#include "platform/com/safecall.h"
#include "platform/rtl/strings.h"

namespace pw::project {

ComPtr<IcvMessenger> GetMessenger(IcvBaseManager* manager) {
  return GetHostService<IcvMessenger>(manager, services::kMessenger);
}
ComPtr<IpwProjectNodeRegistry> GetNodeRegistry(IcvBaseManager* manager) {
  return GetHostService<IpwProjectNodeRegistry>(manager, services::kNodeRegistry);
}
ComPtr<IpwObjectBroker> GetObjectBroker(IcvBaseManager* manager) {
  return GetHostService<IpwObjectBroker>(manager, services::kObjectBroker);
}
ComPtr<IpwHostState> GetHostState(IcvBaseManager* manager) {
  return GetHostService<IpwHostState>(manager, services::kHostState);
}
// Unlike calls wrapped in SafeCallCheck, a failed GetService is taken here as "no dialogs" and
// gives null, so callers must test the result.
ComPtr<IpwDialogService> GetDialogService(IcvBaseManager* manager) {
  if (!manager) return nullptr;
  ComPtr<IUnknown> answer;
  if (Failed(manager->GetService(services::kDialogs, answer.Put())) || !answer) return nullptr;
  return CastHostObject<IpwDialogService>(answer.Get());
}

namespace {
// For callers that cannot go on without a messenger: a missing one raises, so a message or
// question is not silently dropped.
ComPtr<IcvMessenger> RequireMessenger(IcvBaseManager* manager) {
  auto messenger = GetMessenger(manager);
  if (!messenger) throw EOleSysError(u"The host has no messenger.", E_NOINTERFACE);
  return messenger;
}
}  // namespace

void ShowProjectError(IcvBaseManager* manager, WideStringView text, std::int32_t helpContext) {
  // The temporary BString lives until the end of the full expression, so its pointer stays valid
  // throughout the call.
  SafeCallCheck(RequireMessenger(manager)->ShowError(BString(text).Get(), helpContext, 0));
}

bool ConfirmProject(IcvBaseManager* manager, WideStringView text, std::int32_t helpContext) {
  VARIANT_BOOL yes = VARIANT_FALSE;
  SafeCallCheck(RequireMessenger(manager)->Confirm(BString(text).Get(), helpContext, 0, 0, &yes));
  // Compared with VARIANT_FALSE, so any nonzero answer counts as yes.
  return yes != VARIANT_FALSE;
}

std::int32_t AskCorrection(IcvBaseManager* manager, WideStringView text) {
  std::int32_t answer = 0;
  SafeCallCheck(RequireMessenger(manager)->Ask(BString(text).Get(), 2, 3, 1, 0, 0, &answer));
  return answer;
}

bool IsHostInteractive(IcvBaseManager* manager) {
  auto state = GetHostState(manager);
  // Without the state service the host counts as not interactive, so callers get false, not an
  // exception.
  if (!state) return false;
  GUID answer{};
  SafeCallCheck(state->GetState(keys::kHostModeQuestion, &answer));
  return answer == kHostModeInteractive;
}

GUID NodeKey(IpwProjectNode* node) {
  GUID key{};
  SafeCallCheck(node->GetKey(&key));
  return key;
}
GUID NodeTypeKey(IpwProjectNode* node) {
  GUID key{};
  SafeCallCheck(node->GetTypeKey(&key));
  return key;
}
WideString NodeName(IpwProjectNode* node) {
  BString name;
  SafeCallCheck(node->GetName(name.Put()));
  return name.Str();
}
ComPtr<IpwProjectNode> NodeParent(IpwProjectNode* node) {
  ComPtr<IpwProjectNode> parent;
  SafeCallCheck(node->GetParent(parent.Put()));
  return parent;
}
// Accepts any interface of the node and asks it for the context item. A null node or one without
// that interface is no error, but a failing GetInstanceKey raises.
GUID NodeInstanceKey(IUnknown* node) {
  GUID key{};
  if (!node) return key;
  ComPtr<IpwProjectContextItem> item;
  if (Succeeded(node->QueryInterface(IpwProjectContextItem::iid, item.PutVoid())) && item)
    SafeCallCheck(item->GetInstanceKey(&key));
  return key;
}

// A null parent, a missing iterator and an empty list all give true, because f stopped nothing.
// Null children are skipped without calling f. The pointer f receives is held only for that step,
// so a callback that keeps the child must take its own reference.
bool ForEachChild(IpwProjectNode* parent, const std::function<bool(IpwProjectNode*)>& f) {
  if (!parent) return true;
  ComPtr<IpwProjectNodeIterator> children;
  SafeCallCheck(parent->GetChildren(children.Put()));
  if (!children) return true;
  while (children->HasNext()) {
    ComPtr<IpwProjectNode> child;
    children->Next(child.Put());
    if (child && !f(child.Get())) return false;
  }
  return true;
}

namespace {
// Tests the starting node before going up, so a project node finds itself. A null start gives
// null.
ComPtr<IpwProjectNode> WalkToProject(ComPtr<IpwProjectNode> node) {
  while (node) {
    if (NodeTypeKey(node.Get()) == keys::kProjectNodeType) return node;
    node = NodeParent(node.Get());
  }
  return nullptr;
}
}  // namespace

ComPtr<IpwProjectNode> GetCurrentProject(IcvBaseManager* manager) {
  auto registry = GetNodeRegistry(manager);
  if (!registry) return nullptr;
  ComPtr<IpwProjectNode> current;
  SafeCallCheck(registry->GetCurrentNode(current.Put()));
  // The project around the current node wins. The default project is asked for only when there is
  // no current node or no project above it.
  if (auto project = WalkToProject(current)) return project;
  ComPtr<IpwProjectNode> project;
  SafeCallCheck(registry->GetDefaultProject(project.Put()));
  return project;
}

ComPtr<IpwProjectNode> FindParentProject(IpwProjectNode* node) { return WalkToProject(ComPtr<IpwProjectNode>(node)); }

GUID GetProjectKey(IpwProjectNode* node) {
  auto project = FindParentProject(node);
  return project ? NodeKey(project.Get()) : GUID_NULL;
}

// Falls back to the host's current language in three cases: a null node, no project above it, or a
// project node that does not offer IpwProject. A failing GetLanguageKey raises and does not fall
// back.
GUID GetProjectLanguage(IpwProjectNode* node, IcvBaseManager* manager) {
  if (node) {
    if (auto project = FindParentProject(node)) {
      ComPtr<IpwProject> intf;
      if (Succeeded(project->QueryInterface(IpwProject::iid, intf.PutVoid())) && intf) {
        GUID key{};
        SafeCallCheck(intf->GetLanguageKey(&key));
        return key;
      }
    }
  }
  return GetCurrentLanguageKey(manager);
}

ComPtr<IpwProjectNode> FindChildNodeByName(IpwProjectNode* parent, WideStringView name) {
  if (!parent) return nullptr;
  ComPtr<IpwChildNameLookup> lookup;
  if (Succeeded(parent->QueryInterface(IpwChildNameLookup::iid, lookup.PutVoid())) && lookup) {
    ComPtr<IpwProjectNode> found;
    HRESULT hr = lookup->FindChildByName(name.data(), name.size(), found.Put());
    // Only E_NOTIMPL leads to the walk below. S_OK with a null child is a final "no such child",
    // and any other failure raises. The name is passed with its length because a view need not end
    // in a zero.
    if (hr != E_NOTIMPL) {
      SafeCallCheck(hr);
      return found;
    }
  }
  ComPtr<IpwProjectNodeIterator> children;
  SafeCallCheck(parent->GetChildren(children.Put()));
  if (!children) return nullptr;
  BString childName;
  while (children->HasNext()) {
    ComPtr<IpwProjectNode> child;
    children->Next(child.Put());
    if (!child) continue;
    SafeCallCheck(child->GetName(childName.Put()));
    if (SameTextIgnoringCase(childName.View(), name)) return child;
  }
  return nullptr;
}

ComPtr<IpwProjectNode> FindChildByType(IpwProjectNode* parent, const GUID& typeKey) {
  ComPtr<IpwProjectNode> found;
  ForEachChild(parent, [&](IpwProjectNode* child) {
    if (NodeTypeKey(child) != typeKey) return true;
    // Assigning to the ComPtr takes a reference of its own, which keeps the child alive after
    // ForEachChild releases it.
    found = child;
    return false;
  });
  return found;
}

bool HasChildOfType(IpwProjectNode* parent, const GUID& typeKey) { return FindChildByType(parent, typeKey) != nullptr; }

bool HasChildWithInstance(IpwProjectNode* parent, IpwProjectNode* node) {
  GUID instance = NodeInstanceKey(node);
  // The callback goes on while the keys differ, so the walk is cut short exactly when a child
  // matches; the negation turns that into true.
  return !ForEachChild(parent, [&](IpwProjectNode* child) { return NodeInstanceKey(child) != instance; });
}

namespace {
// Equal texts match first, so a file that does not exist can still be found by its exact name.
// Otherwise both files must exist; stat follows symbolic links, so a link matches its target, and
// "/p/./a.txt" matches "/p/a.txt".
bool SameFile(WideStringView a, WideStringView b) {
  if (a == b) return true;
  struct stat sa {
  }, sb{};
  if (::stat(WideToUtf8(a).c_str(), &sa) != 0 || ::stat(WideToUtf8(b).c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A node that refuses the attribute, or holds an empty or null value, yields an empty text and
// does not raise. The search by file can therefore pass over nodes without a file.
WideString AttributeText(IpwProjectNode* node, std::int32_t id) {
  OleVariant value;
  if (Failed(node->GetAttribute(id, value.Put()))) return {};
  if (value.IsEmpty() || value.IsNull()) return {};
  return value.AsString();
}

// Tests the node before its children, so an ancestor wins over a descendant with the same file.
// Each unsuccessful child sets found back to null, which keeps the walk going; the first hit ends
// it at every level of the recursion.
ComPtr<IpwProjectNode> FindByFile(IpwProjectNode* node, WideStringView fileName) {
  WideString own = AttributeText(node, 0);
  if (!own.empty() && SameFile(own, fileName)) return ComPtr<IpwProjectNode>(node);
  ComPtr<IpwProjectNode> found;
  ForEachChild(node, [&](IpwProjectNode* child) {
    found = FindByFile(child, fileName);
    return !found;
  });
  return found;
}
}  // namespace

ComPtr<IpwProjectNode> FindNodeByFileName(IcvBaseManager* manager, WideStringView fileName, IpwProjectNode* root) {
  ComPtr<IpwProjectNode> start(root);
  // Manager is used only when no root is given. A missing registry, a closed suite and a missing
  // suite root then all mean "not found".
  if (!start) {
    auto registry = GetNodeRegistry(manager);
    if (!registry) return nullptr;
    VARIANT_BOOL open = VARIANT_FALSE;
    SafeCallCheck(registry->IsSuiteOpen(&open));
    if (!open) return nullptr;
    SafeCallCheck(registry->GetSuiteRoot(start.Put()));
    if (!start) return nullptr;
  }
  return FindByFile(start.Get(), fileName);
}

// Builds the path from the node upwards, putting each parent's name in front. With S above P above
// F, stopping at P gives P and F, and without a stop S, P and F. UpTo's own name is included; if
// UpTo is the node itself, the result is just its name, and if it is not an ancestor the walk ends
// at the root. Node must not be null.
WideString GetNodePath(IpwProjectNode* node, IpwProjectNode* upTo) {
  WideString path = NodeName(node);
  GUID stop = upTo ? NodeInstanceKey(upTo) : GUID_NULL;
  if (upTo && NodeInstanceKey(node) == stop) return path;
  for (auto p = NodeParent(node); p; p = NodeParent(p.Get())) {
    path = NodeName(p.Get()) + kPathDelimiter + path;
    if (upTo && NodeInstanceKey(p.Get()) == stop) break;
  }
  return path;
}

WideString GetNodeDisplayPath(IpwProjectNode* node) {
  WideString text = NodeName(node);
  for (auto p = NodeParent(node); p; p = NodeParent(p.Get())) text = NodeName(p.Get()) + u" | " + text;
  return text;
}

namespace {
// Null for a null node or one without the interface, so callers can use the result directly as a
// test.
ComPtr<IpwPersistentProjectNode> AsPersistent(IpwProjectNode* node) {
  ComPtr<IpwPersistentProjectNode> p;
  if (node && Succeeded(node->QueryInterface(IpwPersistentProjectNode::iid, p.PutVoid()))) return p;
  return nullptr;
}
}  // namespace

ComPtr<IpwPersistentProjectNode> GetParentPersistentNode(IpwProjectNode* node) {
  for (auto p = NodeParent(node); p; p = NodeParent(p.Get()))
    if (auto persistent = AsPersistent(p.Get())) return persistent;
  return nullptr;
}

WideString GetStorageFileName(IpwProjectNode* node) {
  if (!node) return {};
  // A persistent node answers for itself even when its attribute is empty; its ancestors are not
  // tried then.
  if (AsPersistent(node)) return AttributeText(node, 0);
  auto parent = GetParentPersistentNode(node);
  return parent ? AttributeText(parent.Get(), 0) : WideString();
}

// Asks the node's own flag first and goes down only if that is clear or the node is not
// persistent. The callback stops at the first modified child, hence the negation. A null node
// counts as unmodified.
bool IsNodeModified(IpwProjectNode* node) {
  if (auto persistent = AsPersistent(node)) {
    VARIANT_BOOL modified = VARIANT_FALSE;
    SafeCallCheck(persistent->GetModified(&modified));
    if (modified) return true;
  }
  return !ForEachChild(node, [](IpwProjectNode* child) { return !IsNodeModified(child); });
}

namespace {
// Groups the subtree's nodes by key. The map sorts by GUID, so order separately keeps the sequence
// in which keys were first met, parents before children.
void CollectKeys(IpwProjectNode* node, std::map<GUID, std::vector<ComPtr<IpwProjectNode>>>& keys,
                 std::vector<GUID>& order) {
  GUID key = NodeKey(node);
  auto& list = keys[key];
  // Must come before the node is added: only a still empty list shows that the key is new, and so
  // it enters order once.
  if (list.empty()) order.push_back(key);
  list.emplace_back(node);
  ForEachChild(node, [&](IpwProjectNode* child) {
    CollectKeys(child, keys, order);
    return true;
  });
}
}  // namespace

bool CheckDuplicateKeys(IcvBaseManager* manager, IpwProjectNode* root) {
  std::map<GUID, std::vector<ComPtr<IpwProjectNode>>> keys;
  std::vector<GUID> order;
  if (root) CollectKeys(root, keys, order);
  WideString report;
  for (const GUID& key : order) {
    const auto& list = keys[key];
    // A key with a single node is fine. If A has two nodes, B one and C three, the report holds a
    // block for A and one for C with the dashed line between them, each giving the key and then
    // one display path per node.
    if (list.size() < 2) continue;
    if (!report.empty()) report += u"----------------\r\n\r\n";
    report += AsciiToWide(GuidToString(key)) + WideString(kCrLf);
    for (const auto& node : list) report += GetNodeDisplayPath(node.Get()) + WideString(kCrLf);
  }
  // The report stays empty when no key repeats, which includes a null root.
  if (WideTrim(report).empty()) return true;
  // The report goes in as an argument, not as part of the format, so a percent sign in a node name
  // is not read as a placeholder.
  ShowProjectError(manager,
                   WideFormat(u"The following project elements have the same "
                              u"keys:\r\n\r\n%s\r\n\r\nThe project suite "
                              u"(or project) cannot be opened.",
                              {report}),
                   4165);
  return false;
}

// Shows a message only for duplicates inside Root's subtree; a clash with the open suite just
// gives false. The whole subtree is compared, so a root that is already in the suite is refused
// because its own keys are found there. With no suite open, only the first check counts.
bool CanAddExistingNode(IcvBaseManager* manager, IpwProjectNode* root) {
  if (!CheckDuplicateKeys(manager, root)) return false;
  std::map<GUID, std::vector<ComPtr<IpwProjectNode>>> added, suite;
  std::vector<GUID> addedOrder, suiteOrder;
  if (root) CollectKeys(root, added, addedOrder);
  auto registry = GetNodeRegistry(manager);
  VARIANT_BOOL open = VARIANT_FALSE;
  if (registry) SafeCallCheck(registry->IsSuiteOpen(&open));
  // Open can only be true when the registry exists, so the registry needs no test of its own
  // inside this block.
  if (open) {
    ComPtr<IpwProjectNode> suiteRoot;
    SafeCallCheck(registry->GetSuiteRoot(suiteRoot.Put()));
    if (suiteRoot) CollectKeys(suiteRoot.Get(), suite, suiteOrder);
  }
  return std::none_of(addedOrder.begin(), addedOrder.end(), [&](const GUID& k) { return suite.contains(k); });
}

// Replaces characters one for one, so the length stays the same. Name must not be a view into
// corrected, which is cleared before name is read.
bool CorrectFileName(WideStringView name, WideString& corrected) {
  corrected.clear();
  if (name.empty()) return false;
  corrected = WideString(name);
  bool valid = true;
  auto replace = [&](std::size_t i, WideStringView set) {
    char16_t c = corrected[i];
    // Control characters and characters above 127 are left as they are and do not make the name
    // invalid.
    if (c < 32 || c > 127) return;
    if (set.find(c) != WideStringView::npos) {
      corrected[i] = u'_';
      valid = false;
    }
  };
  // A space or dot is replaced only at the start, and a dot also as the second of two characters:
  // ".." becomes "__" and "a." becomes "a_", while "a.b" passes. Both slashes are in every set, so
  // the result stays a single path component. " a:b.txt" becomes "_a_b.txt".
  replace(0, u" \"*./:<>?\\|");
  if (corrected.size() == 2) {
    replace(1, u"\"*./:<>?\\|");
  } else {
    for (std::size_t i = 1; i < corrected.size(); ++i) replace(i, u"\"*/:<>?\\|");
  }
  return valid;
}

namespace {
bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
}  // namespace

// Only ASCII letters, digits and underscores survive; an accented letter becomes "_". As in
// CorrectFileName, name must not view corrected's own buffer.
bool CorrectIdentifier(WideStringView name, const GUID& languageKey, WideString& corrected) {
  corrected.clear();
  if (name.empty()) return false;
  corrected = WideString(name);
  bool valid = true;
  bool letterFirst = languageKey == kLetterFirstLanguageKey;
  char16_t first = corrected[0];
  if (!IsAsciiLetter(first) && (letterFirst || first != u'_')) {
    // The first character is overwritten, not prefixed: "1ab" becomes "Aab" for the letter-first
    // language and "_ab" for others. "_ab" passes unchanged for the others but becomes "Aab" for
    // the letter-first one.
    corrected[0] = letterFirst ? u'A' : u'_';
    valid = false;
  }
  for (std::size_t i = 1; i < corrected.size(); ++i) {
    char16_t c = corrected[i];
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != u'_') {
      corrected[i] = u'_';
      valid = false;
    }
  }
  return valid;
}

// The empty test comes first because name[0] is read next. "Item_1" passes; "_Item" and "1Item" do
// not.
bool IsValidItemIdent(WideStringView name) {
  if (name.empty() || name[0] == u'_' || !IsAsciiLetter(name[0])) return false;
  return std::all_of(name.begin() + 1, name.end(),
                     [](char16_t c) { return IsAsciiLetter(c) || IsAsciiDigit(c) || c == u'_'; });
}

WideString GetHostVersionText(IcvBaseManager* manager) {
  if (!manager) return {};
  ComPtr<IpwHostInformation> info;
  SafeCallCheck(manager->GetInformation(info.Put()));
  if (!info) return {};
  std::int32_t major = 0;
  SafeCallCheck(info->GetMajorVersion(&major));
  // Major version 3 gives an empty text and 5 gives "5.0"; the ".0" is fixed and no minor version
  // is asked for.
  if (major < 4) return {};
  return IntToWide(major) + u".0";
}

ComPtr<IpwProjectNodeInfo> GetNodeInfo(IcvBaseManager* manager, const GUID& typeKey) {
  auto registry = GetNodeRegistry(manager);
  if (!registry) return nullptr;
  ComPtr<IpwProjectNodeInfo> info;
  SafeCallCheck(registry->GetNodeInfo(typeKey, info.Put()));
  return info;
}

namespace {
OleVariant InfoProperty(IpwProjectNodeInfo* info, std::int32_t index) {
  OleVariant value;
  SafeCallCheck(info->GetProperty(index, value.Put()));
  return value;
}
}  // namespace

WideString GetNodeTypeNameByKey(IcvBaseManager* manager, const GUID& typeKey) {
  auto info = GetNodeInfo(manager, typeKey);
  return info ? InfoProperty(info.Get(), 2).AsString() : WideString();
}

WideString GetNodeTypeName(IcvBaseManager* manager, IpwProjectNode* node) {
  return node ? GetNodeTypeNameByKey(manager, NodeTypeKey(node)) : WideString();
}

// An unregistered type and one whose information lacks the plugin interface both give an empty
// name; only a failing GetPluginName raises.
WideString GetNodeTypePluginName(IcvBaseManager* manager, const GUID& typeKey) {
  auto info = GetNodeInfo(manager, typeKey);
  ComPtr<IpwProjectNodeInfoPlugin> plugin;
  if (!info || Failed(info->QueryInterface(IpwProjectNodeInfoPlugin::iid, plugin.PutVoid())) || !plugin) return {};
  BString name;
  SafeCallCheck(plugin->GetPluginName(name.Put()));
  return name.Str();
}

HBITMAP GetNodeTypeImage(IcvBaseManager* manager, const GUID& typeKey) {
  auto info = GetNodeInfo(manager, typeKey);
  return info ? InfoProperty(info.Get(), 1).AsInt() : 0;
}

// An entry whose GetKey fails is passed over, while a failing count or item call raises. List must
// not be null.
bool CollectionHasNodeType(IpwProjectItemTypeProvider* list, const GUID& typeKey) {
  std::int32_t count = 0;
  SafeCallCheck(list->GetItemTypeCount(&count));
  for (std::int32_t i = 0; i < count; ++i) {
    ComPtr<IpwProjectNodeInfo> info;
    SafeCallCheck(list->GetItemTypeInfo(i, info.Put()));
    GUID key{};
    if (info && Succeeded(info->GetKey(&key)) && key == typeKey) return true;
  }
  return false;
}

// Does not merge duplicates: a type that two lists offer appears twice.
std::vector<ComPtr<IpwProjectNodeInfo>> GetAllNodeInfos(IcvBaseManager* manager) {
  std::vector<ComPtr<IpwProjectNodeInfo>> result;
  auto registry = GetNodeRegistry(manager);
  if (!registry) return result;
  ComPtr<IpwNodeInfoListEnumerator> lists;
  SafeCallCheck(registry->GetNodeInfoLists(lists.Put()));
  if (!lists) return result;
  while (lists->MoveNext()) {
    ComPtr<IpwProjectItemTypeProvider> list;
    SafeCallCheck(lists->GetCurrent(list.Put()));
    if (!list) continue;
    std::int32_t count = 0;
    SafeCallCheck(list->GetItemTypeCount(&count));
    for (std::int32_t i = 0; i < count; ++i) {
      ComPtr<IpwProjectNodeInfo> info;
      SafeCallCheck(list->GetItemTypeInfo(i, info.Put()));
      if (info) result.push_back(std::move(info));
    }
  }
  return result;
}

// Asks in three steps, registered, available, then the object itself, so an unknown or unavailable
// key gives null and only a failing call raises.
ComPtr<IUnknown> GetRegisteredObject(IcvBaseManager* manager, const GUID& key) {
  auto registry = GetHostService<IpwProviderRegistry>(manager, services::kProviderRegistry);
  if (!registry) return nullptr;
  VARIANT_BOOL registered = VARIANT_FALSE, available = VARIANT_FALSE;
  SafeCallCheck(registry->IsRegistered(key, &registered));
  if (!registered) return nullptr;
  SafeCallCheck(registry->IsAvailable(key, &available));
  if (!available) return nullptr;
  ComPtr<IUnknown> object;
  SafeCallCheck(registry->GetRegisteredObject(key, object.Put(), -1));
  return object;
}

// The set drops repeats that differ only in case, keeping the spelling met first. A null parent
// selects the types whose parent key is GUID_NULL.
std::vector<WideString> GetSupportedChildExtensions(IcvBaseManager* manager, IpwProjectNode* parent) {
  std::set<WideString, IgnoringCaseLess> extensions;
  GUID parentType = parent ? NodeTypeKey(parent) : GUID_NULL;
  for (const auto& info : GetAllNodeInfos(manager)) {
    ComPtr<IpwFileProjectNodeInfo> fileInfo;
    if (Failed(info->QueryInterface(IpwFileProjectNodeInfo::iid, fileInfo.PutVoid())) || !fileInfo) continue;
    GUID parentKey{}, key{};
    SafeCallCheck(info->GetParentTypeKey(&parentKey));
    SafeCallCheck(info->GetKey(&key));
    if (parentKey != parentType) continue;
    // A type with property 9 set is left out once the parent already has a child of that type.
    if (InfoProperty(info.Get(), 9).AsBool() && HasChildOfType(parent, key)) continue;
    BString text;
    SafeCallCheck(fileInfo->GetFileExtension(text.Put()));
    WideString all = text.Str();
    std::size_t start = 0;
    // Splits the text at CR and LF and drops blank lines. "a\r\nb" gives "a", then an empty piece
    // between CR and LF that is skipped, then "b". The last piece has no line end, so its end is
    // the text's size and start moves past it, which ends the loop.
    while (start <= all.size()) {
      std::size_t end = all.find_first_of(u"\r\n", start);
      if (end == WideString::npos) end = all.size();
      WideString line = WideTrim(WideStringView(all).substr(start, end - start));
      if (!line.empty()) extensions.insert(line);
      start = end + 1;
    }
  }
  return {extensions.begin(), extensions.end()};
}

}  // namespace pw::project
