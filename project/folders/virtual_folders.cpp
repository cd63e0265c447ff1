/*
 * Keeps a tree of named folders over the children of a project node; a folder stores references to
 * children by instance key and does not own them. The top collection and the folders share the
 * list handling of TpwFolderLevel. A folder passes edit requests, key translation, item creation
 * and change notices up through owner_ until the collection hands them to
 * TpwFolderCollectionOwner_ProjectNode, which talks to the node. Files hold node keys while memory
 * holds instance keys, so load and save translate between the two. FinalizeFolders has to run
 * before a folder is given up, since it unregisters actions and cuts the links to controller and
 * properties.
 */
#include "project/folders/virtual_folders.h"

#include <algorithm>
#include <unordered_set>

#include "core/host/host_services.h"
#include "platform/automation/bstr.h"
#include "platform/automation/out_params.h"
#include "platform/com/guid.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "project/actions/project_actions.h"
#include "project/container/node_container.h"
#include "project/container/project_item.h"
#include "project/nodes/project_helpers.h"
#include "project/nodes/small_services.h"
#include "project/storage/node_file_helpers.h"

namespace pw::project {

namespace {

const WideString kEmptyNameText = u"A name cannot be an empty string.";
const WideString kNameExistsText = u"An element with the name '%s' already exists.";
const WideString kNameCaption = u"Name";
const WideString kDescriptionCaption = u"Description";
const WideString kGeneralCategory = u"General";
// Default given to GetString for a missing "Key"; Load parses it to GUID_NULL and skips the entry.
const WideString kNullKeyText = u"{00000000-0000-0000-0000-000000000000}";

// Marked noreturn, so callers can index a list straight after their range test without an else
// branch.
[[noreturn]] void BadIndex() { throw EOleSysError(u"The index is out of range.", E_INVALIDARG); }

// The save path calls this for names it has just cleared, so it counts on GetNode to supply a node
// that is not there yet. The load paths ask NodeExists first.
ComPtr<IcvOptionsNode> Child(IcvOptionsNode* node, WideStringView name) {
  ComPtr<IcvOptionsNode> sub;
  SafeCallCheck(node->GetNode(name, sub.Put()));
  return sub;
}

// A stored text; the default when it is missing or of another type.
WideString ReadText(IcvOptionsNode* node, WideStringView name, WideStringView defaultValue) {
  WideString value;
  if (Failed(PropertiesOf(node)->GetString(name, defaultValue, &value))) return WideString(defaultValue);
  return value;
}

// "Index" of a stored entry; -1 when missing or not an integer.
std::int32_t ReadIndex(IcvOptionsNode* node) {
  std::int32_t value = -1;
  if (Failed(PropertiesOf(node)->GetInteger(u"Index", -1, &value))) return -1;
  return value;
}

// Pads the number with zeros to ten digits, so that text order equals number order: index 12 gives
// "Folder0000000012", whereas unpadded "Folder10" would sort before "Folder2". Ten digits hold the
// largest 32-bit index, 2147483647; the size test keeps the unsigned subtraction from wrapping.
WideString TenDigits(WideStringView prefix, std::int32_t index) {
  WideString digits = IntToWide(index);
  return WideString(prefix) + WideString(digits.size() < 10 ? 10 - digits.size() : 0, u'0') + digits;
}

// The children of a node in the order of their "Index" (missing: -1); ties by entry name, the
// order in which the file keeps them. The names are read only for entries whose index another
// entry shares (a list the module wrote has none).
std::vector<ComPtr<IcvOptionsNode>> SortedEntries(IcvOptionsNode* node) {
  struct Entry {
    std::int32_t index;
    ComPtr<IcvOptionsNode> node;
  };
  std::vector<Entry> entries;
  ComPtr<IcvOptionsNodeIterator> it;
  SafeCallCheck(node->GetNodes(it.Put()));
  while (it->HasNext()) {
    ComPtr<IcvOptionsNode> child;
    it->Next(child);
    const std::int32_t index = ReadIndex(child.Get());
    entries.push_back({index, std::move(child)});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.index < b.index; });
  // Walks the runs of equal index. With indexes 0, 1, 1, 3 the first and last runs have one entry
  // and are left alone; the middle run of two is put in name order.
  for (auto run = entries.begin(); run != entries.end();) {
    auto end = std::find_if(run, entries.end(), [&](const Entry& e) { return e.index != run->index; });
    if (end - run > 1) {
      std::vector<std::pair<WideString, ComPtr<IcvOptionsNode>>> named;
      named.reserve(static_cast<std::size_t>(end - run));
      for (auto e = run; e != end; ++e) {
        WideString name;
        SafeCallCheck(e->node->GetName(&name));
        // The node is moved out of its entry for sorting and moved back below. The index can stay
        // behind, as it is the same throughout the run.
        named.emplace_back(WideLowerCase(name), std::move(e->node));
      }
      std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      // Advances run up to end while refilling the same slots, which is why run may be set to end
      // afterwards in both cases.
      for (auto& [name, child] : named) (run++)->node = std::move(child);
    }
    run = end;
  }
  std::vector<ComPtr<IcvOptionsNode>> out;
  out.reserve(entries.size());
  for (auto& e : entries) out.push_back(std::move(e.node));
  return out;
}

// Writes a list of folders under node's "Folders".
void SaveFolderList(const TpwFolderList& list, IcvOptionsNode* node) {
  auto folders = Child(node, u"Folders");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto index = static_cast<std::int32_t>(i);
    auto entry = Child(folders.Get(), TenDigits(u"Folder", index));
    list[i]->Save(entry.Get());
    // Has to follow Save, because Save begins by clearing the entry and would wipe an index
    // written earlier.
    SafeCallCheck(PropertiesOf(entry.Get())->SetInteger(u"Index", index));
  }
}

// Reads a list of folders from node's "Folders" into the level.
void LoadFolderList(IcvBaseManager* manager, TpwFolderLevel& level, IcvOptionsNode* node, const GUID& newItemKey,
                    const GUID& existingKey) {
  // A missing "Folders" node means an empty list, not an error.
  WordBool exists = 0;
  SafeCallCheck(node->NodeExists(u"Folders", &exists));
  if (!exists) return;
  auto folders = Child(node, u"Folders");
  // Each folder starts with the first default name the folders before it leave free (its stored
  // caption then replaces it). The names taken only grow, so the search goes on from the last.
  std::unordered_set<WideString, IgnoringCaseHash, IgnoringCaseEqual> taken;
  for (const auto& f : level.FolderList()) taken.insert(f->Caption());
  std::int32_t n = 1;
  // With stored captions "Docs" and "NewFolder1", the first folder starts as NewFolder1 and
  // becomes Docs, so the second may start as NewFolder1 too and keeps it. A third then starts as
  // NewFolder2.
  for (const auto& entry : SortedEntries(folders.Get())) {
    while (taken.contains(u"NewFolder" + IntToWide(n))) ++n;
    auto folder = MakeObject<TpwProjectVirtualFolder>(manager, level.AsPrivate(), &level, newItemKey, existingKey,
                                                      u"NewFolder" + IntToWide(n));
    level.FolderList().push_back(folder);
    folder->Load(entry.Get());
    // Taken only after Load, since the caption that counts is the stored one and not the default
    // the folder was made with.
    taken.insert(folder->Caption());
  }
}

// Compares object identity instead of interface pointers. A null or foreign folder becomes a null
// object, which matches no entry.
bool Contains(const TpwFolderList& list, IpwProjectVirtualFolder* folder) {
  return std::any_of(list.begin(), list.end(), [&](const auto& f) { return f.Get() == AsFolderObject(folder); });
}

// Finds the level with the context identifier in the sub-tree of list, skipping one folder and
// everything below it.
TpwFolderLevel* FindLevel(TpwFolderList& list, const GUID& id, const TpwProjectVirtualFolder* skip) {
  // Depth first, with a folder compared before its sub-folders are searched. The pointer returned
  // is borrowed and stays good only while something still holds that folder.
  for (auto& folder : list) {
    if (folder.Get() == skip) continue;
    if (folder->Key() == id) return folder.Get();
    if (auto found = FindLevel(folder->FolderList(), id, skip)) return found;
  }
  return nullptr;
}

// The bit test lets through VT_BSTR (8) and also types that share its bit, such as VT_DISPATCH
// (9). Whatever then fails to convert or to parse as a GUID ends as GUID_NULL, so callers see one
// "no type given" value instead of an exception.
GUID ParamGuid(const VARIANT& param) {
  if ((param.vt & VT_BSTR) == 0) return GUID_NULL;
  try {
    return GuidFromString(OleVariant(param).AsString()).value_or(GUID_NULL);
  } catch (const Exception&) {
    return GUID_NULL;
  }
}

// The mask picks types with both bits of 0xA set: VT_ERROR (10), which Automation uses for an
// omitted argument, and VT_BOOL (11) give empty text, while VT_BSTR (8) goes on to the conversion.
WideString ParamText(const VARIANT& param) {
  if ((param.vt & 0xA) == 0xA) return WideString();
  try {
    return OleVariant(param).AsString();
  } catch (const Exception&) {
    return WideString();
  }
}

}  // namespace

// Looks at the direct folders of this level alone, so the same caption may occur again on another
// level.
bool TpwFolderLevel::HasFolderNamed(WideStringView name) {
  const auto& list = FolderList();
  return std::any_of(list.begin(), list.end(), [&](const auto& f) { return f->Caption() == name; });
}

// The list takes a reference of its own on the folder. A folder already listed is not added twice,
// though the level is still marked modified; an outside object is ignored without a mark.
void TpwFolderLevel::AttachToList(IpwProjectVirtualFolder* folder) {
  auto object = AsFolderObject(folder);
  if (!object) return;
  if (!Contains(FolderList(), folder)) FolderList().emplace_back(object);
  AsPrivate()->MarkModified();
}

// Erasing drops the list's reference, which may be the last one, so a caller that goes on using
// the folder must hold it, as MoveTo does.
void TpwFolderLevel::DetachFromList(IpwProjectVirtualFolder* folder) {
  auto object = AsFolderObject(folder);
  std::erase_if(FolderList(), [&](const auto& f) { return f.Get() == object; });
  AsPrivate()->MarkModified();
}

// The folder is held for the whole call, because erasing it from the list could otherwise destroy
// it while the caller's raw pointer is still in use.
void TpwFolderLevel::RemoveFromList(TpwProjectVirtualFolder* folder, bool deleteItems) {
  ComPtr<TpwProjectVirtualFolder> held(folder);
  // Deleting comes first: it gathers the references of the sub-tree and sends them up through
  // owner_, and FinalizeFolders clears those references.
  folder->Deleting(deleteItems);
  folder->FinalizeFolders();
  std::erase_if(FolderList(), [&](const auto& f) { return f.Get() == folder; });
  AsPrivate()->MarkModified();
}

// Moves the folders out before finalizing them, so a call that comes back into this level
// meanwhile finds an empty list and not half-finalized folders.
void TpwFolderLevel::FinalizeList() {
  TpwFolderList old = std::move(FolderList());
  // Makes the emptiness certain, without relying on the state a move leaves behind.
  FolderList().clear();
  for (auto& f : old) f->FinalizeFolders();
}

// Finds the lowest free number, ignoring letter case: with NewFolder1 and newfolder3 present the
// answer is NewFolder2. The loop ends because the list is finite.
WideString DefaultFolderName(const TpwFolderList& list) {
  std::unordered_set<WideString, IgnoringCaseHash, IgnoringCaseEqual> taken;
  for (const auto& f : list) taken.insert(f->Caption());
  for (std::int32_t n = 1;; ++n) {
    WideString candidate = u"NewFolder" + IntToWide(n);
    if (!taken.contains(candidate)) return candidate;
  }
}

// Neither asks for edit permission nor marks the level modified; both AddFolder methods do that
// around the call.
ComPtr<TpwProjectVirtualFolder> CreateDefaultFolder(IcvBaseManager* manager, TpwFolderLevel& level,
                                                    const GUID& newItemActionKey,
                                                    const GUID& addExistingItemActionKey) {
  auto folder = MakeObject<TpwProjectVirtualFolder>(manager, level.AsPrivate(), &level, newItemActionKey,
                                                    addExistingItemActionKey, DefaultFolderName(level.FolderList()));
  level.FolderList().push_back(folder);
  return folder;
}

TpwProjectVirtualFolder* AsFolderObject(IpwProjectVirtualFolder* folder) {
  if (!folder) return nullptr;
  // Only this unit's folders answer the private interface; an outside object is no folder here.
  auto priv = QueryAs<IpwProjectVirtualFolderPrivate>(folder);
  if (!priv) return nullptr;
  // The cast gives null when the private interface belongs to an object of another class. The
  // result is borrowed: priv lets go on return, so the caller's own reference must keep the folder
  // alive.
  return dynamic_cast<TpwProjectVirtualFolder*>(priv.Get());
}

// ---- TpwFolderCollectionOwner_ProjectNode ----------------------------------------------------

TpwFolderCollectionOwner_ProjectNode::TpwFolderCollectionOwner_ProjectNode(IcvBaseManager* manager,
                                                                           IpwProjectNode* node)
    : manager_(manager), node_(node) {}

// From here on the methods that need the node find node_ null and answer GUID_NULL, false or a
// null pointer, or do nothing. Folders that outlive their project can therefore still be called.
void TpwFolderCollectionOwner_ProjectNode::Detach() {
  manager_ = nullptr;
  node_ = nullptr;
  keyToId_.clear();
  idToKey_.clear();
}

GUID TpwFolderCollectionOwner_ProjectNode::GetContextId() { return node_ ? NodeInstanceKey(node_.Get()) : GUID_NULL; }
GUID TpwFolderCollectionOwner_ProjectNode::GetNewItemActionKey() { return kNewItemAction; }
GUID TpwFolderCollectionOwner_ProjectNode::GetAddExistingItemActionKey() { return kExistingItemAction; }

ComPtr<IpwProjectVirtualFolders> TpwFolderCollectionOwner_ProjectNode::GetVirtualFoldersInterface() {
  return node_ ? QueryAs<IpwProjectVirtualFolders>(node_.Get()) : nullptr;
}

ComPtr<IpwProjectVirtualFolderHost> TpwFolderCollectionOwner_ProjectNode::GetChildFactory() {
  auto folders = GetVirtualFoldersInterface();
  return folders ? QueryAs<IpwProjectVirtualFolderHost>(folders.Get()) : nullptr;
}

// Counts nested scopes, and the outermost one alone starts with empty maps: after Begin, Begin,
// End the count is 1 and the maps remain, and the second End drops them. The maps are a snapshot
// of the node's children, so a child added or removed inside the scope is not seen once the map is
// made.
void TpwFolderCollectionOwner_ProjectNode::BeginTranslation() {
  if (translating_++ > 0) return;
  keyToId_.clear();
  idToKey_.clear();
  keysMapped_ = idsMapped_ = false;
}

void TpwFolderCollectionOwner_ProjectNode::EndTranslation() {
  // The test for a positive count keeps an unmatched End from driving it below zero, which would
  // stop the next Begin from being recognised as the outermost.
  if (translating_ > 0 && --translating_ == 0) {
    keyToId_.clear();
    idToKey_.clear();
    keysMapped_ = idsMapped_ = false;
  }
}

namespace {
// The children's pairs gathered first, so the map is made at its size at once (the first
// child of a key or identifier keeps it).
template <class Pair>
void FillMap(IpwProjectNode* parent, std::unordered_map<GUID, GUID>& map, Pair pair) {
  std::vector<std::pair<GUID, GUID>> pairs;
  ForEachChild(parent, [&](IpwProjectNode* child) {
    pairs.push_back(pair(child));
    return true;
  });
  map.reserve(pairs.size());
  // try_emplace leaves the first entry of a repeated key in place, which agrees with the direct
  // searches below: they stop at the first match.
  for (const auto& [from, to] : pairs) map.try_emplace(from, to);
}
}  // namespace

// While translating, each direction's map is made at its first use (a load needs only keys to
// identifiers, a save only the reverse).
GUID TpwFolderCollectionOwner_ProjectNode::ContextIdToKey(const GUID& contextId) {
  if (!node_) return GUID_NULL;
  if (translating_ > 0) {
    if (!idsMapped_) {
      // A flag and not an empty map records that the work was done; otherwise a node without
      // children would be walked again on each lookup.
      idsMapped_ = true;
      FillMap(node_.Get(), idToKey_,
              [](IpwProjectNode* child) { return std::pair(NodeInstanceKey(child), NodeKey(child)); });
    }
    auto it = idToKey_.find(contextId);
    return it == idToKey_.end() ? GUID_NULL : it->second;
  }
  // Outside a translation scope nothing is cached, so the children are walked for each call and
  // the answer reflects the node as it is now. Returning false from the callback ends the walk.
  GUID key = GUID_NULL;
  ForEachChild(node_.Get(), [&](IpwProjectNode* child) {
    if (NodeInstanceKey(child) != contextId) return true;
    key = NodeKey(child);
    return false;
  });
  return key;
}

GUID TpwFolderCollectionOwner_ProjectNode::KeyToContextId(const GUID& key) {
  if (!node_) return GUID_NULL;
  if (translating_ > 0) {
    if (!keysMapped_) {
      keysMapped_ = true;
      FillMap(node_.Get(), keyToId_,
              [](IpwProjectNode* child) { return std::pair(NodeKey(child), NodeInstanceKey(child)); });
    }
    auto it = keyToId_.find(key);
    // GUID_NULL tells the caller that no child has this key; a folder being loaded then leaves the
    // reference out.
    return it == keyToId_.end() ? GUID_NULL : it->second;
  }
  GUID id = GUID_NULL;
  ForEachChild(node_.Get(), [&](IpwProjectNode* child) {
    if (NodeKey(child) != key) return true;
    id = NodeInstanceKey(child);
    return false;
  });
  return id;
}

// More than a question: when editing is allowed it also begins the edit on the node. Callers
// should reach it only when a change is really intended, which is why several methods test for "no
// change" or "not allowed" first. Without a node registry there is nobody to ask and editing is
// allowed.
bool TpwFolderCollectionOwner_ProjectNode::RequestEdit() {
  if (!node_) return false;
  auto registry = GetNodeRegistry(manager_.Get());
  if (!registry) return true;
  VARIANT_BOOL allowed = VARIANT_FALSE;
  SafeCallCheck(registry->CanEdit(node_.Get(), &allowed));
  if (!allowed) return false;
  SafeCallCheck(registry->BeginEdit(node_.Get()));
  return true;
}

// Removes the referenced children from the node, as far as their type permits it. It works in two
// steps, collecting first and removing afterwards, so that the child list does not change while
// ForEachChild walks it.
void TpwFolderCollectionOwner_ProjectNode::DeleteReferencedItems(std::span<const GUID> references, bool deleteItems) {
  if (!node_ || references.empty()) return;
  const std::unordered_set<GUID> wanted(references.begin(), references.end());
  std::vector<ComPtr<IpwProjectNode>> collected;
  ForEachChild(node_.Get(), [&](IpwProjectNode* child) {
    if (wanted.contains(NodeInstanceKey(child))) collected.emplace_back(child);
    // Stops once as many children were found as there are references. If two folders refer to the
    // same child, the count is not reached and the walk simply runs to the end.
    return collected.size() < references.size();
  });
  auto container = QueryAs<IpwProjectNodeContainer>(node_.Get());
  if (!container) return;
  // Hold the container: a removal may be the last thing that keeps the collection's owner alive.
  ComPtr<IpwProjectNode> node = node_;
  for (const auto& child : collected) {
    // The child's own manager is preferred for looking up its type information; the collection's
    // manager serves when the child offers none.
    ComPtr<IcvBaseManager> childManager;
    if (auto access = QueryAs<IpwNodeManagerAccess>(child.Get())) access->GetManager(childManager.Put());
    auto info = GetNodeInfo(childManager ? childManager.Get() : manager_.Get(), NodeTypeKey(child.Get()));
    if (!info) continue;
    OleVariant allowed;
    SafeCallCheck(info->GetProperty(kInfoRemoveWithFolder, allowed.Put()));
    // A type that does not allow removal with its folder keeps its node in the project; only the
    // folder's reference to it disappears.
    if (!allowed.AsBool()) continue;
    SafeCallCheck(container->RemoveChild(child.Get(), ToWordBool(deleteItems)));
  }
}

void TpwFolderCollectionOwner_ProjectNode::MarkNodeModified() {
  if (!node_) return;
  // A node that offers the container interface is told directly, and the event is sent only when
  // it does not, so one change is not reported by both ways.
  if (auto change = QueryAs<IpwContainerChange>(node_.Get())) {
    SafeCallCheck(change->Changed());
    return;
  }
  NotifyNodeChanged();
}

void TpwFolderCollectionOwner_ProjectNode::NotifyNodeChanged() {
  if (!node_) return;
  auto broker = GetObjectBroker(manager_.Get());
  if (!broker) return;
  ComPtr<IUnknown> object;
  SafeCallCheck(broker->GetObject(IpwProjectNodeEvents::iid, -1, object.Put()));
  // A host object without the events interface leaves the cast empty, and the notice is then
  // dropped without an error.
  if (auto events = CastHostObject<IpwProjectNodeEvents>(object.Get()))
    SafeCallCheck(events->NodeChanged(1, node_.Get()));
}

// ---- TpwProjectVirtualFolderCollection -------------------------------------------------------

TpwProjectVirtualFolderCollection::TpwProjectVirtualFolderCollection(IcvBaseManager* manager,
                                                                     std::unique_ptr<TpwFolderCollectionOwner> owner)
    : manager_(manager), owner_(std::move(owner)) {}

TpwProjectVirtualFolderCollection::~TpwProjectVirtualFolderCollection() = default;

// The folders go first, while the owner still has its node, because finalizing them calls out to
// controllers that may still ask something of the chain above.
void TpwProjectVirtualFolderCollection::FinalizeFolders() {
  FinalizeList();
  if (owner_) owner_->Detach();
  manager_ = nullptr;
}

// The top of the chain: a change in a nested folder arrives here through each MarkModified on the
// way and is then reported to the node.
void TpwProjectVirtualFolderCollection::MarkModified() {
  modified_ = true;
  if (owner_) owner_->MarkNodeModified();
}

namespace {
// Keeps the owner's translation maps for the scope (nested scopes share them).
class TranslationScope {
 public:
  // The owner is borrowed and must outlive the scope. Null is accepted, for a collection without
  // an owner.
  explicit TranslationScope(TpwFolderCollectionOwner* owner) : owner_(owner) {
    if (owner_) owner_->BeginTranslation();
  }
  // Ending in the destructor drops the maps even when a load or save leaves by an exception.
  ~TranslationScope() {
    if (owner_) owner_->EndTranslation();
  }
  // A copy would call EndTranslation a second time for one Begin and upset the nesting count.
  TranslationScope(const TranslationScope&) = delete;
  TranslationScope& operator=(const TranslationScope&) = delete;

 private:
  TpwFolderCollectionOwner* owner_;
};
}  // namespace

void TpwProjectVirtualFolderCollection::Load(IcvOptionsNode* node) {
  // The old folders are finalized and not merely dropped, so that their registered actions are
  // released before new folders register theirs.
  FinalizeList();
  TranslationScope translation(owner_.get());
  LoadFolderList(manager_.Get(), *this, node, owner_ ? owner_->GetNewItemActionKey() : GUID_NULL,
                 owner_ ? owner_->GetAddExistingItemActionKey() : GUID_NULL);
  // Cleared last, so a load that throws does not leave the collection marked as unmodified.
  modified_ = false;
}

void TpwProjectVirtualFolderCollection::Save(IcvOptionsNode* node) {
  TranslationScope translation(owner_.get());
  // Without clearing, entries of folders removed since the last save would stay in the node and
  // come back at the next load.
  SafeCallCheck(node->Clear());
  SaveFolderList(folders_, node);
  modified_ = false;
}

bool TpwProjectVirtualFolderCollection::ReplaceReference(const GUID& oldId, const GUID& newId) {
  // Every folder that refers to the child follows it, not only the first one found.
  bool replaced = false;
  // The call stands to the left of ||, so it runs for each folder; the other way round the first
  // success would skip the rest.
  for (auto& f : folders_) replaced = f->ReplaceReference(oldId, newId) || replaced;
  return replaced;
}

bool TpwProjectVirtualFolderCollection::DropReference(const GUID& contextId) {
  bool dropped = false;
  for (auto& f : folders_) dropped = f->DropReference(contextId) || dropped;
  // Sets the flag directly instead of calling MarkModified, so the node is not told of a change
  // and no edit is begun.
  if (dropped) modified_ = true;
  return dropped;
}

WideString TpwProjectVirtualFolderCollection::GetDefaultFolderDescription() {
  return owner_ ? owner_->GetDefaultFolderDescription() : WideString();
}

bool TpwProjectVirtualFolderCollection::NameExists(WideStringView name) { return HasFolderNamed(name); }

// A folder's translation request ends here after climbing through its parents. A collection
// without an owner answers GUID_NULL, which load and save treat as "leave this reference out".
GUID TpwProjectVirtualFolderCollection::ContextIdToKey(const GUID& contextId) {
  return owner_ ? owner_->ContextIdToKey(contextId) : GUID_NULL;
}
GUID TpwProjectVirtualFolderCollection::KeyToContextId(const GUID& key) {
  return owner_ ? owner_->KeyToContextId(key) : GUID_NULL;
}
bool TpwProjectVirtualFolderCollection::CanEdit() { return owner_ && owner_->RequestEdit(); }

void TpwProjectVirtualFolderCollection::DeleteReferencedItems(std::span<const GUID> references, bool deleteItems) {
  if (owner_) owner_->DeleteReferencedItems(references, deleteItems);
}

void TpwProjectVirtualFolderCollection::AttachFolder(IpwProjectVirtualFolder* folder) { AttachToList(folder); }
void TpwProjectVirtualFolderCollection::DetachFolder(IpwProjectVirtualFolder* folder) { DetachFromList(folder); }

void TpwProjectVirtualFolderCollection::NotifyChanged() {
  if (owner_) owner_->NotifyNodeChanged();
}

// The question goes to the node's own child factory. A node that offers none leaves the result at
// VARIANT_FALSE, so the action is shown as disabled.
bool TpwProjectVirtualFolderCollection::CanAddNewItem() {
  auto host = owner_ ? owner_->GetChildFactory() : nullptr;
  VARIANT_BOOL result = VARIANT_FALSE;
  if (host) SafeCallCheck(host->CanAddNewItem(&result));
  return result != VARIANT_FALSE;
}

bool TpwProjectVirtualFolderCollection::CanAddExistingItem() {
  auto host = owner_ ? owner_->GetChildFactory() : nullptr;
  VARIANT_BOOL result = VARIANT_FALSE;
  if (host) SafeCallCheck(host->CanAddExistingItem(&result));
  return result != VARIANT_FALSE;
}

namespace {
// gotList separates "no iterator" from "an iterator with nothing in it": AddHere reports failure
// for the first and success for the second. Identifiers are appended, and what added already holds
// stays.
void ReadIterator(IpwGUIDIterator* it, std::vector<GUID>& added, bool& gotList) {
  gotList = it != nullptr;
  if (!it) return;
  while (it->HasNext()) {
    GUID id{};
    it->Next(id);
    added.push_back(id);
  }
}
}  // namespace

bool TpwProjectVirtualFolderCollection::AddNewItem(const GUID& typeKey, std::vector<GUID>& added, bool& gotList) {
  // Set before the early return, so the caller has a defined value on each path.
  gotList = false;
  auto host = owner_ ? owner_->GetChildFactory() : nullptr;
  if (!host) return false;
  ComPtr<IpwGUIDIterator> it;
  VARIANT_BOOL success = VARIANT_FALSE;
  SafeCallCheck(host->AddNewItem(typeKey, it.Put(), &success));
  ReadIterator(it.Get(), added, gotList);
  return success != VARIANT_FALSE;
}

bool TpwProjectVirtualFolderCollection::AddExistingItem(WideStringView fileName, std::vector<GUID>& added,
                                                        bool& gotList) {
  gotList = false;
  auto host = owner_ ? owner_->GetChildFactory() : nullptr;
  if (!host) return false;
  ComPtr<IpwGUIDIterator> it;
  VARIANT_BOOL success = VARIANT_FALSE;
  // The temporary BString lives until the end of the full statement, so the pointer stays valid
  // for the whole call.
  SafeCallCheck(host->AddExistingItem(BString(fileName).Get(), it.Put(), &success));
  ReadIterator(it.Get(), added, gotList);
  return success != VARIANT_FALSE;
}

ComPtr<IpwProjectVirtualFolders> TpwProjectVirtualFolderCollection::GetFolders() {
  return ComPtr<IpwProjectVirtualFolders>(static_cast<IpwProjectVirtualFolders*>(this));
}

HRESULT TpwProjectVirtualFolderCollection::GetCount(std::int32_t* count) {
  return SafeCall([&] { SetOutValue(count, static_cast<std::int32_t>(folders_.size())); });
}

HRESULT TpwProjectVirtualFolderCollection::GetItem(std::int32_t index, IpwProjectVirtualFolder** folder) {
  return SafeCall([&] {
    // The out pointer is nulled before the range test, so a bad index leaves no stale value
    // behind. The temporary ComPtr adds a reference that Detach passes to the caller, who must
    // release it.
    CheckOut(folder);
    *folder = nullptr;
    if (index < 0 || static_cast<std::size_t>(index) >= folders_.size()) BadIndex();
    *folder = ComPtr<IpwProjectVirtualFolder>(folders_[static_cast<std::size_t>(index)].Get()).Detach();
  });
}

HRESULT TpwProjectVirtualFolderCollection::CanAddFolder(VARIANT_BOOL* result) {
  return SafeCall([&] {
    CheckOut(result);
    *result = VARIANT_FALSE;
    auto folders = owner_ ? owner_->GetVirtualFoldersInterface() : nullptr;
    // If the node hands back this very collection, asking it would enter this method again without
    // end; in that case the answer stays VARIANT_FALSE.
    if (folders && folders.Get() != static_cast<IpwProjectVirtualFolders*>(this))
      SafeCallCheck(folders->CanAddFolder(result));
  });
}

HRESULT TpwProjectVirtualFolderCollection::AddFolder(IpwProjectVirtualFolder** folder) {
  return SafeCall([&] {
    CheckOut(folder);
    *folder = nullptr;
    // A refused edit raises no error; the caller recognises it by the null folder.
    if (!CanEdit()) return;
    auto made = CreateDefaultFolder(manager_.Get(), *this, owner_ ? owner_->GetNewItemActionKey() : GUID_NULL,
                                    owner_ ? owner_->GetAddExistingItemActionKey() : GUID_NULL);
    MarkModified();
    *folder = ComPtr<IpwProjectVirtualFolder>(made.Get()).Detach();
  });
}

HRESULT TpwProjectVirtualFolderCollection::RemoveFolder(IpwProjectVirtualFolder* folder, VARIANT_BOOL deleteItems) {
  return SafeCall([&] {
    auto object = AsFolderObject(folder);
    // Accepts direct folders of the collection only. CanEdit stands last because it begins an
    // edit, which should not happen for a folder that cannot be removed here. RemoveFromList marks
    // the level modified itself.
    if (!object || !Contains(folders_, folder) || !CanEdit()) return;
    RemoveFromList(object, deleteItems != VARIANT_FALSE);
  });
}

HRESULT TpwProjectVirtualFolderCollection::GetInstanceKey(GUID* key) {
  return SafeCall([&] { SetOutValue(key, LevelContextId()); });
}

// FindTarget compares this value with the target of a move, so the project node's instance key
// names the top level there.
GUID TpwProjectVirtualFolderCollection::LevelContextId() { return owner_ ? owner_->GetContextId() : GUID_NULL; }

// ---- TpwProjectVirtualFolder -----------------------------------------------------------------

TpwProjectVirtualFolder::TpwProjectVirtualFolder(IcvBaseManager* manager, IpwProjectVirtualFolderPrivate* owner,
                                                 TpwFolderLevel* ownerLevel, const GUID& newItemActionKey,
                                                 const GUID& addExistingItemActionKey, WideStringView caption)
    : manager_(manager), owner_(owner), ownerLevel_(ownerLevel), newItemActionKey_(newItemActionKey),
      addExistingItemActionKey_(addExistingItemActionKey), caption_(caption), properties_(2) {
  // The key is new for each object and Save does not write it, so a folder's identity lasts only
  // as long as the object; after a reload the same folder has another key.
  OleCheck(CreateGuid(key_));
  // Holds only for a newly made folder, since Load replaces the description with the stored one or
  // with empty text.
  if (owner_) description_ = owner_->GetDefaultFolderDescription();
  std::int32_t mode = 0;
  // Actions are registered only when the host reports mode 3. Otherwise actionsRegistered_ stays
  // false and FinalizeFolders has no registration to undo.
  if (manager_ && Succeeded(manager_->GetHostMode(&mode)) && mode == 3) {
    auto keys = ActionKeys();
    if (!keys.empty()) {
      // The action service holds the handler until FinalizeFolders unregisters it.
      RegisterContextActions(manager_.Get(), key_, keys, static_cast<IpwProjectActionHandler*>(this));
      // Set after the registration has returned, so a registration that throws is not undone
      // later.
      actionsRegistered_ = true;
    }
  }
}

// The folder owns the handle it was given through SetBitmap and frees it here.
TpwProjectVirtualFolder::~TpwProjectVirtualFolder() {
  if (bitmap_) DeleteObject(bitmap_);
}

// Answers a second identifier with the same folder interface; other identifiers go to the base
// implementation.
void* TpwProjectVirtualFolder::GetInterface(const IID& riid) noexcept {
  if (riid == kVirtualFolderAltIid) return static_cast<IpwProjectVirtualFolder*>(this);
  return Implements::GetInterface(riid);
}

// Appends this folder's references and then those of the sub-folders, depth first. A child
// referred to by two folders appears twice, which DeleteReferencedItems absorbs by making a set.
void TpwProjectVirtualFolder::CollectReferences(std::vector<GUID>& out) const {
  out.insert(out.end(), references_.begin(), references_.end());
  for (const auto& f : subFolders_) f->CollectReferences(out);
}

// GUID_NULL stands for "no such action" and is left out. FinalizeFolders builds the list again to
// unregister, so the two keys must not change while the actions are registered.
std::vector<GUID> TpwProjectVirtualFolder::ActionKeys() const {
  std::vector<GUID> keys;
  if (newItemActionKey_ != GUID_NULL) keys.push_back(newItemActionKey_);
  if (addExistingItemActionKey_ != GUID_NULL) keys.push_back(addExistingItemActionKey_);
  return keys;
}

bool TpwProjectVirtualFolder::IsReferenced(const GUID& id) const {
  return std::find(references_.begin(), references_.end(), id) != references_.end();
}

// Without a controller everything asked through here is permitted. The callbacks may therefore use
// controller_ without a test of their own, as they run only when it is set.
bool TpwProjectVirtualFolder::ControllerSays(const std::function<HRESULT(VARIANT_BOOL*)>& ask) {
  if (!controller_) return true;
  VARIANT_BOOL result = VARIANT_FALSE;
  SafeCallCheck(ask(&result));
  return result != VARIANT_FALSE;
}

// Reads the keys from whichever controller is set at that moment, so the order matters in
// SetController: once before the swap for the old one and once after it for the new one.
std::vector<GUID> TpwProjectVirtualFolder::ControllerActions() {
  std::vector<GUID> keys;
  if (!controller_) return keys;
  std::int32_t count = 0;
  SafeCallCheck(controller_->GetActionCount(&count));
  for (std::int32_t i = 0; i < count; ++i) {
    GUID key{};
    SafeCallCheck(controller_->GetActionKey(i, &key));
    keys.push_back(key);
  }
  return keys;
}

HRESULT TpwProjectVirtualFolder::GetContextMenu(IpwMenu** menu) {
  return SafeCall([&] {
    CheckOut(menu);
    *menu = nullptr;
    auto keys = ControllerActions();
    // The menu is built from the controller's actions; the folder's own two actions are not added.
    // No controller or no actions means a null menu.
    if (keys.empty()) return;
    auto made = GetOrCreateMenu(manager_.Get(), GUID_NULL, kFolderContextMenu);
    if (!made) return;
    FillMenu(made.Get(), keys, {});
    *menu = made.Detach();
  });
}

// Takes the folder out of service and may be called again, since each part clears what it has
// undone. The controller goes first, told by Detach and then unregistered through SetController,
// which needs manager_ and key_.
void TpwProjectVirtualFolder::FinalizeFolders() {
  if (controller_) {
    SafeCallCheck(controller_->Detach(this));
    SafeCallCheck(SetController(nullptr));
  }
  if (actionsRegistered_) {
    // Cleared before the call out to the host, so coming back in here would not unregister twice.
    actionsRegistered_ = false;
    if (manager_) UnregisterContextActions(manager_.Get(), key_, ActionKeys());
  }
  for (auto& p : properties_) {
    // The property objects were given this folder as their owner, and a client may hold one longer
    // than the folder lives; Detach cuts that link.
    if (p) p->Detach();
    p = nullptr;
  }
  FinalizeList();
  references_.clear();
}

void TpwProjectVirtualFolder::MarkModified() {
  modified_ = true;
  if (owner_) owner_->MarkModified();
}

void TpwProjectVirtualFolder::Load(IcvOptionsNode* node) {
  FinalizeList();
  references_.clear();
  // The present caption is the default, so an entry without a stored caption keeps the free
  // "NewFolder" name it was created with.
  caption_ = ReadText(node, u"Caption", caption_);
  description_ = ReadText(node, u"Description", u"");
  moniker_ = ReadText(node, u"Moniker", u"");
  WordBool exists = 0;
  SafeCallCheck(node->NodeExists(u"References", &exists));
  if (exists) {
    auto refs = Child(node, u"References");
    for (const auto& entry : SortedEntries(refs.Get())) {
      WideString text;
      if (Failed(PropertiesOf(entry.Get())->GetString(u"Key", kNullKeyText, &text))) continue;
      auto key = GuidFromString(text);
      // An unreadable or null key drops this one reference, and the rest of the folder still
      // loads.
      if (!key || *key == GUID_NULL) continue;
      GUID id = KeyToContextId(*key);
      // A child that is no longer in the node translates to GUID_NULL and is dropped without a
      // message. The second test keeps an identifier from being listed twice in one folder.
      if (id != GUID_NULL && !IsReferenced(id)) references_.push_back(id);
    }
  }
  LoadFolderList(manager_.Get(), *this, node, newItemActionKey_, addExistingItemActionKey_);
}

void TpwProjectVirtualFolder::Save(IcvOptionsNode* node) {
  SafeCallCheck(node->Clear());
  SaveFolderList(subFolders_, node);
  auto refs = Child(node, u"References");
  // Counts the entries written, not the references visited, so the stored indexes have no gaps. If
  // the second of three references cannot be translated, the file holds Ref0000000000 and
  // Ref0000000001.
  std::int32_t written = 0;
  for (const auto& id : references_) {
    GUID key = ContextIdToKey(id);
    if (key == GUID_NULL) continue;
    auto entry = Child(refs.Get(), TenDigits(u"Ref", written));
    auto props = PropertiesOf(entry.Get());
    SafeCallCheck(props->SetString(u"Key", GuidToWideString(key)));
    SafeCallCheck(props->SetInteger(u"Index", written));
    ++written;
  }
  auto props = PropertiesOf(node);
  SafeCallCheck(props->SetString(u"Caption", caption_));
  SafeCallCheck(props->SetString(u"Description", description_));
  SafeCallCheck(props->SetString(u"Moniker", moniker_));
}

ComPtr<IpwProjectVirtualFolderOwner> TpwProjectVirtualFolder::GetOwner() {
  return ComPtr<IpwProjectVirtualFolderOwner>(owner_.Get());
}

// The controller hears of the removal while the items still exist. The references of the whole
// sub-tree are gathered here and sent up in one call, so the sub-folders' own Deleting is not
// needed and not called.
void TpwProjectVirtualFolder::Deleting(bool deleteItems) {
  if (controller_) SafeCallCheck(controller_->Deleting(this, ToWordBool(deleteItems)));
  std::vector<GUID> refs;
  CollectReferences(refs);
  if (owner_ && !refs.empty()) owner_->DeleteReferencedItems(refs, deleteItems);
}

bool TpwProjectVirtualFolder::ReplaceReference(const GUID& oldId, const GUID& newId) {
  auto it = std::find(references_.begin(), references_.end(), oldId);
  bool replaced = it != references_.end();
  // Replaced in place, so the reference keeps its position in the folder.
  if (replaced) *it = newId;
  for (auto& f : subFolders_) replaced = f->ReplaceReference(oldId, newId) || replaced;
  return replaced;
}

bool TpwProjectVirtualFolder::DropReference(const GUID& contextId) {
  bool dropped = std::erase(references_, contextId) > 0;
  // Marks just the folders that held the reference and does not pass the mark upwards; the
  // collection sets its own flag from the result.
  if (dropped) modified_ = true;
  for (auto& f : subFolders_) dropped = f->DropReference(contextId) || dropped;
  return dropped;
}

WideString TpwProjectVirtualFolder::GetDefaultFolderDescription() {
  return owner_ ? owner_->GetDefaultFolderDescription() : WideString();
}
// Answered on the spot and not passed up, because a name has to be free only among the direct
// sub-folders of one level.
bool TpwProjectVirtualFolder::NameExists(WideStringView name) { return HasFolderNamed(name); }
GUID TpwProjectVirtualFolder::ContextIdToKey(const GUID& contextId) {
  return owner_ ? owner_->ContextIdToKey(contextId) : GUID_NULL;
}
GUID TpwProjectVirtualFolder::KeyToContextId(const GUID& key) {
  return owner_ ? owner_->KeyToContextId(key) : GUID_NULL;
}
// A folder without an owner cannot be edited. For the others the question climbs to the
// collection, where a positive answer also begins the edit.
bool TpwProjectVirtualFolder::CanEdit() { return owner_ && owner_->CanEdit(); }
void TpwProjectVirtualFolder::DeleteReferencedItems(std::span<const GUID> references, bool deleteItems) {
  if (owner_) owner_->DeleteReferencedItems(references, deleteItems);
}
void TpwProjectVirtualFolder::AttachFolder(IpwProjectVirtualFolder* folder) { AttachToList(folder); }
void TpwProjectVirtualFolder::DetachFolder(IpwProjectVirtualFolder* folder) { DetachFromList(folder); }
void TpwProjectVirtualFolder::NotifyChanged() {
  if (owner_) owner_->NotifyChanged();
}
bool TpwProjectVirtualFolder::CanAddNewItem() { return owner_ && owner_->CanAddNewItem(); }
bool TpwProjectVirtualFolder::AddNewItem(const GUID& typeKey, std::vector<GUID>& added, bool& gotList) {
  // Set here because a missing owner ends the next expression before AddNewItem could set it.
  gotList = false;
  return owner_ && owner_->AddNewItem(typeKey, added, gotList);
}
bool TpwProjectVirtualFolder::CanAddExistingItem() { return owner_ && owner_->CanAddExistingItem(); }
bool TpwProjectVirtualFolder::AddExistingItem(WideStringView fileName, std::vector<GUID>& added, bool& gotList) {
  gotList = false;
  return owner_ && owner_->AddExistingItem(fileName, added, gotList);
}

HRESULT TpwProjectVirtualFolder::GetInstanceKey(GUID* key) {
  return SafeCall([&] { SetOutValue(key, key_); });
}
HRESULT TpwProjectVirtualFolder::GetName(BSTR* name) {
  return SafeCall([&] { SetOut(CheckOut(name), caption_); });
}
HRESULT TpwProjectVirtualFolder::GetDescription(BSTR* description) {
  return SafeCall([&] { SetOut(CheckOut(description), description_); });
}
// Lends the handle; the folder goes on owning it, so the caller must not delete it.
HRESULT TpwProjectVirtualFolder::GetBitmap(HBITMAP* bitmap) {
  return SafeCall([&] { SetOutValue(bitmap, bitmap_); });
}
HRESULT TpwProjectVirtualFolder::GetFolderCount(std::int32_t* count) {
  return SafeCall([&] { SetOutValue(count, static_cast<std::int32_t>(subFolders_.size())); });
}
HRESULT TpwProjectVirtualFolder::GetFolder(std::int32_t index, IpwProjectViewerNode** folder) {
  return SafeCall([&] {
    CheckOut(folder);
    *folder = nullptr;
    if (index < 0 || static_cast<std::size_t>(index) >= subFolders_.size()) BadIndex();
    *folder = ComPtr<IpwProjectViewerNode>(subFolders_[static_cast<std::size_t>(index)].Get()).Detach();
  });
}

// Returns true when the folder bears the wanted name afterwards, which includes an unchanged name,
// for which no edit is begun. A refused edit gives false without a message, while an empty or
// taken name is also shown to the user.
bool TpwProjectVirtualFolder::Rename(WideStringView value) {
  if (value == caption_) return true;
  if (!CanEdit()) return false;
  if (WideTrim(value).empty()) {
    ShowProjectError(manager_.Get(), kEmptyNameText, kHelpEmptyName);
    return false;
  }
  // A change of letter case alone, such as "docs" to "Docs", skips the test, as the name belongs
  // to this folder already.
  if (!SameTextIgnoringCase(value, caption_) && owner_ && owner_->NameExists(value)) {
    ShowProjectError(manager_.Get(), WideFormat(kNameExistsText, {value}), kHelpNameExists);
    return false;
  }
  caption_ = value;
  // Caption and moniker are tied together for this one folder name: the caption sets the moniker
  // here, and SetMoniker does the reverse.
  if (SameTextIgnoringCase(caption_, u"Advanced")) moniker_ = kAdvancedFolderMonikerText;
  MarkModified();
  return true;
}

HRESULT TpwProjectVirtualFolder::SetName(BSTR name, VARIANT_BOOL* success) {
  return SafeCall([&] {
    bool done = Rename(BstrView(name));
    // The success pointer is optional here; a caller that passes null simply does not learn
    // whether the rename took place.
    if (success) *success = ToWordBool(done);
  });
}

HRESULT TpwProjectVirtualFolder::SetDescription(BSTR description) {
  return SafeCall([&] {
    WideStringView value = BstrView(description);
    // The comparison comes first, so setting the same text does not begin an edit.
    if (value == description_ || !CanEdit()) return;
    description_ = value;
    MarkModified();
  });
}

HRESULT TpwProjectVirtualFolder::SetBitmap(HBITMAP bitmap) {
  return SafeCall([&] {
    // The bitmap already held stays: deleting it would leave the folder with a freed handle.
    if (bitmap == bitmap_) return;
    // The folder takes over the new handle and frees the old one, so a handle read earlier through
    // GetBitmap is no longer valid after this.
    if (bitmap_) DeleteObject(bitmap_);
    bitmap_ = bitmap;
    // A notice is enough and no modified mark is set, because Save does not write the bitmap.
    NotifyChanged();
  });
}

HRESULT TpwProjectVirtualFolder::GetMoniker(BSTR* moniker) {
  return SafeCall([&] { SetOut(CheckOut(moniker), moniker_); });
}

HRESULT TpwProjectVirtualFolder::SetMoniker(BSTR moniker) {
  return SafeCall([&] {
    WideStringView value = BstrView(moniker);
    if (value == moniker_) return;
    moniker_ = value;
    // Sets the caption directly and not through Rename, which would set the moniker and mark the
    // folder a second time. The comparison leaves a caption such as "advanced" in its present
    // spelling.
    if (SameTextIgnoringCase(moniker_, kAdvancedFolderMonikerText) && !SameTextIgnoringCase(caption_, u"Advanced"))
      caption_ = u"Advanced";
    MarkModified();
  });
}

// The four options live in memory alone; Save does not write them and Load does not read them.
HRESULT TpwProjectVirtualFolder::GetOption(std::int32_t index, VARIANT* value) {
  return SafeCall([&] {
    CheckOut(value);
    switch (index) {
      case 0: SetOut(value, OleVariant(option0_)); break;
      case 1: SetOut(value, OleVariant(option1_)); break;
      case 2: SetOut(value, OleVariant(option2_)); break;
      case 3: SetOut(value, OleVariant(option3_)); break;
      default: BadIndex();
    }
  });
}

HRESULT TpwProjectVirtualFolder::SetOption(std::int32_t index, const VARIANT& value) {
  return SafeCall([&] {
    OleVariant v(value);
    bool changed = false;
    // The conversion runs before the field is touched, so a value that cannot be read as a Boolean
    // leaves the option as it was.
    auto setBool = [&](bool& field) {
      bool b = v.AsBool();
      changed = b != field;
      field = b;
    };
    switch (index) {
      case 0: {
        WideString s = v.AsString();
        changed = s != option0_;
        option0_ = s;
        break;
      }
      case 1: setBool(option1_); break;
      case 2: setBool(option2_); break;
      case 3: setBool(option3_); break;
      default: BadIndex();
    }
    // Listeners are told only of a real change, so setting the same value again causes no refresh.
    if (changed) NotifyChanged();
  });
}

HRESULT TpwProjectVirtualFolder::CanAddFolder(VARIANT_BOOL* result) {
  return SafeCall(
      [&] { SetOutBool(result, ControllerSays([&](VARIANT_BOOL* r) { return controller_->CanAddFolder(this, r); })); });
}

HRESULT TpwProjectVirtualFolder::AddFolder(IpwProjectVirtualFolder** folder) {
  return SafeCall([&] {
    CheckOut(folder);
    *folder = nullptr;
    VARIANT_BOOL can = VARIANT_FALSE;
    // The same question that clients can ask through CanAddFolder is put again here, so a
    // controller's refusal holds even when the caller did not ask first.
    if (!CanEdit() || Failed(CanAddFolder(&can)) || !can) return;
    auto made = CreateDefaultFolder(manager_.Get(), *this, newItemActionKey_, addExistingItemActionKey_);
    MarkModified();
    // The controller is told after the folder is in the list and marked, so it can already find
    // the new folder through its parent.
    if (controller_) SafeCallCheck(controller_->FolderAdded(this, made.Get()));
    *folder = ComPtr<IpwProjectVirtualFolder>(made.Get()).Detach();
  });
}

HRESULT TpwProjectVirtualFolder::CanRemoveFolder(IpwProjectVirtualFolder* folder, VARIANT_BOOL deleteItems,
                                                 VARIANT_BOOL* result) {
  return SafeCall([&] {
    CheckOut(result);
    *result = VARIANT_FALSE;
    // Only a direct sub-folder can be removed here; for a deeper one its own parent has to be
    // asked.
    if (!Contains(subFolders_, folder)) return;
    SetOutBool(result, ControllerSays([&](VARIANT_BOOL* r) {
                 return controller_->CanRemoveFolder(this, folder, deleteItems, r);
               }));
  });
}

HRESULT TpwProjectVirtualFolder::RemoveFolder(IpwProjectVirtualFolder* folder, VARIANT_BOOL deleteItems,
                                              VARIANT_BOOL* success) {
  return SafeCall([&] {
    CheckOut(success);
    *success = VARIANT_FALSE;
    VARIANT_BOOL can = VARIANT_FALSE;
    SafeCallCheck(CanRemoveFolder(folder, deleteItems, &can));
    if (!can || !CanEdit()) return;
    // The object cannot be null at this point, because CanRemoveFolder has found the folder in
    // subFolders_.
    RemoveFromList(AsFolderObject(folder), deleteItems != VARIANT_FALSE);
    *success = VARIANT_TRUE;
  });
}

namespace {
// The level whose context identifier is the target, searched from the folder's parent upwards;
// the folder's own sub-tree is never searched.
TpwFolderLevel* FindTarget(TpwProjectVirtualFolder& self, const GUID& targetId) {
  // Take folder F inside A, with B beside A. For target B, the level A fails and so does its list
  // with F skipped; one step up, the collection does not match either, but its list holds B.
  // Nearby levels are thus found before distant ones.
  for (TpwFolderLevel* level = self.ParentLevel(); level; level = level->ParentLevel()) {
    if (level->LevelContextId() == targetId) return level;
    if (auto found = FindLevel(level->FolderList(), targetId, &self)) return found;
  }
  return nullptr;
}
}  // namespace

HRESULT TpwProjectVirtualFolder::CanMoveTo(const GUID& targetId, VARIANT_BOOL* result) {
  return SafeCall([&] {
    CheckOut(result);
    *result = VARIANT_FALSE;
    // A folder may not go into itself or below itself, as the branch would then hang on itself and
    // lose its link to the top. FindTarget leaves out the own sub-tree, so such a target counts as
    // not found.
    if (targetId == key_ || !FindTarget(*this, targetId)) return;
    SetOutBool(result, ControllerSays([&](VARIANT_BOOL* r) { return controller_->CanMoveTo(this, targetId, r); }));
  });
}

HRESULT TpwProjectVirtualFolder::MoveTo(const GUID& targetId, VARIANT_BOOL* success) {
  return SafeCall([&] {
    CheckOut(success);
    *success = VARIANT_FALSE;
    VARIANT_BOOL can = VARIANT_FALSE;
    SafeCallCheck(CanMoveTo(targetId, &can));
    if (!can || !CanEdit()) return;
    // Searched again because the controller and the edit request ran in between and may have
    // altered the tree.
    TpwFolderLevel* target = FindTarget(*this, targetId);
    if (!target) return;
    if (target->AsPrivate()->NameExists(caption_)) {
      ShowProjectError(manager_.Get(), WideFormat(kNameExistsText, {caption_}), kHelpNameExists);
      return;
    }
    // The old level's list may hold the last reference, and DetachFolder drops it before the new
    // level has taken one.
    ComPtr<TpwProjectVirtualFolder> held(this);
    if (owner_) owner_->DetachFolder(this);
    // owner_ and ownerLevel_ name the same parent in two forms, one for requests and one for the
    // upward search, so they have to change together. The old owner must be told before this,
    // while owner_ still points to it.
    owner_ = target->AsPrivate();
    ownerLevel_ = target;
    // Marks the new level modified, as the detaching did for the old one. Sub-folders and
    // references travel along untouched.
    owner_->AttachFolder(this);
    *success = VARIANT_TRUE;
  });
}

HRESULT TpwProjectVirtualFolder::CanAddReference(const GUID& contextId, VARIANT_BOOL* result) {
  return SafeCall([&] {
    CheckOut(result);
    *result = VARIANT_FALSE;
    // One folder holds a child once, though other folders may refer to the same child.
    if (IsReferenced(contextId)) return;
    SetOutBool(result,
               ControllerSays([&](VARIANT_BOOL* r) { return controller_->CanAddReference(this, contextId, r); }));
  });
}

HRESULT TpwProjectVirtualFolder::CanRemoveReference(const GUID& contextId, VARIANT_BOOL* result) {
  return SafeCall([&] {
    CheckOut(result);
    *result = VARIANT_FALSE;
    if (!IsReferenced(contextId)) return;
    SetOutBool(result,
               ControllerSays([&](VARIANT_BOOL* r) { return controller_->CanRemoveReference(this, contextId, r); }));
  });
}

HRESULT TpwProjectVirtualFolder::CanMoveReference(const GUID& contextId, const GUID& targetId, VARIANT_BOOL* result) {
  return SafeCall([&] {
    CheckOut(result);
    *result = VARIANT_FALSE;
    // Checks the reference in this folder only; whether the target is suitable is left to the
    // controller, and without one the answer is yes.
    if (!IsReferenced(contextId)) return;
    SetOutBool(result, ControllerSays([&](VARIANT_BOOL* r) {
                 return controller_->CanMoveReference(this, contextId, targetId, r);
               }));
  });
}

HRESULT TpwProjectVirtualFolder::AddReference(const GUID& contextId, VARIANT_BOOL force, VARIANT_BOOL* success) {
  return SafeCall([&] {
    CheckOut(success);
    *success = VARIANT_FALSE;
    bool can = false;
    // Force leaves out the controller's consent, but neither the test for a duplicate nor the edit
    // request.
    if (force) {
      can = !IsReferenced(contextId);
    } else {
      VARIANT_BOOL answer = VARIANT_FALSE;
      SafeCallCheck(CanAddReference(contextId, &answer));
      can = answer != VARIANT_FALSE;
    }
    if (!can || !CanEdit()) return;
    references_.push_back(contextId);
    MarkModified();
    *success = VARIANT_TRUE;
  });
}

HRESULT TpwProjectVirtualFolder::RemoveReference(const GUID& contextId, VARIANT_BOOL force, VARIANT_BOOL* success) {
  return SafeCall([&] {
    CheckOut(success);
    *success = VARIANT_FALSE;
    if (!CanEdit()) return;
    if (!force) {
      VARIANT_BOOL answer = VARIANT_FALSE;
      SafeCallCheck(CanRemoveReference(contextId, &answer));
      if (!answer) return;
    }
    // Needed on both paths: with force nothing has checked yet that the reference exists, and
    // without it the controller was called since the check.
    auto it = std::find(references_.begin(), references_.end(), contextId);
    if (it == references_.end()) return;
    references_.erase(it);
    MarkModified();
    *success = VARIANT_TRUE;
  });
}

HRESULT TpwProjectVirtualFolder::GetReferenceCount(std::int32_t* count) {
  return SafeCall([&] { SetOutValue(count, static_cast<std::int32_t>(references_.size())); });
}

HRESULT TpwProjectVirtualFolder::GetReference(std::int32_t index, GUID* contextId) {
  return SafeCall([&] {
    CheckOut(contextId);
    if (index < 0 || static_cast<std::size_t>(index) >= references_.size()) BadIndex();
    *contextId = references_[static_cast<std::size_t>(index)];
  });
}

HRESULT TpwProjectVirtualFolder::SetController(IpwProjectVirtualFolderExternalController* controller) {
  return SafeCall([&] {
    if (controller == controller_.Get()) return;
    // Must run before the assignment, because ControllerActions reads the keys from controller_.
    // Without this the host would keep routing the old controller's actions to this folder.
    if (controller_ && manager_) UnregisterContextActions(manager_.Get(), key_, ControllerActions());
    controller_ = controller;
    if (controller_ && manager_)
      RegisterContextActions(manager_.Get(), key_, ControllerActions(), static_cast<IpwProjectActionHandler*>(this));
  });
}

void TpwProjectVirtualFolder::GetPropertyValue(std::int32_t index, VARIANT* value) {
  CheckOut(value);
  if (index == 0) SetOut(value, OleVariant(caption_));
  else if (index == 1) SetOut(value, OleVariant(description_));
  else BadIndex();
}

// Only the caption can be written; the description index is refused like one out of range.
// Rename's answer is not passed on, so a caller has to read the property again to see whether the
// new name was accepted.
void TpwProjectVirtualFolder::SetPropertyValue(std::int32_t index, const VARIANT& value) {
  if (index != 0) BadIndex();
  Rename(OleVariant(value).AsString());
}

HRESULT TpwProjectVirtualFolder::GetPropertyCount(std::int32_t* count) {
  return SafeCall([&] { SetOutValue(count, 2); });
}

HRESULT TpwProjectVirtualFolder::GetProperty(std::int32_t index, IpwPropertyObject** property) {
  return SafeCall([&] {
    CheckOut(property);
    *property = nullptr;
    if (index < 0 || index > 1) BadIndex();
    // Made at the first request and then reused, so repeated calls hand out the same object until
    // FinalizeFolders detaches it.
    auto& entry = properties_[static_cast<std::size_t>(index)];
    if (!entry)
      entry = MakeObject<TpwPropertyObject>(index == 0 ? &kNameCaption : &kDescriptionCaption, &kGeneralCategory,
                                            index == 0 ? &kNameCaption : &kDescriptionCaption, index == 1, index,
                                            static_cast<IpwPropertyObjectOwner*>(this));
    *property = ComPtr<IpwPropertyObject>(entry.Get()).Detach();
  });
}

// Lets the given function create items in the project node and then refers to them from this
// folder. The work is enclosed in one project update, so that creating and referencing belong
// together.
bool TpwProjectVirtualFolder::AddHere(const std::function<bool(std::vector<GUID>&, bool&)>& add) {
  if (!owner_ || !CanEdit()) return false;
  auto update = GetBrokerObject(manager_.Get());
  if (update) SafeCallCheck(update->BeginProjectUpdate());
  // Ends the update on each way out, exceptions included. It is set up after BeginProjectUpdate
  // has succeeded, so a failed begin is not followed by an end.
  struct End {
    IpwProjectUpdate* update;
    ~End() {
      if (update) update->EndProjectUpdate();
    }
  } end{update.Get()};
  std::vector<GUID> added;
  bool gotList = false;
  bool done = add(added, gotList);
  if (!done) return false;
  // Without a list the new items are unknown and nothing can be referenced, so this counts as not
  // done; an empty list counts as done.
  if (!gotList) return false;
  for (const auto& id : added) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    // Added without force, so a controller may refuse. The item then stays in the project without
    // a reference here, and the result is still true.
    SafeCallCheck(AddReference(id, VARIANT_FALSE, &ok));
  }
  return true;
}

bool TpwProjectVirtualFolder::AddNewItemHere(const GUID& typeKey) {
  return AddHere([&](std::vector<GUID>& added, bool& gotList) { return AddNewItem(typeKey, added, gotList); });
}

bool TpwProjectVirtualFolder::AddExistingItemHere(WideStringView fileName) {
  return AddHere([&](std::vector<GUID>& added, bool& gotList) { return AddExistingItem(fileName, added, gotList); });
}

// The controller has first say, and once it reports the action as handled its code and result
// stand. Otherwise the folder's own two actions are tried, with 0 for done and 2 for not done or
// not known.
std::int32_t TpwProjectVirtualFolder::ExecuteAction(const GUID& action, const VARIANT& param, VARIANT* result) {
  if (controller_) {
    VARIANT_BOOL handled = VARIANT_FALSE;
    std::int32_t code = 2;
    SafeCallCheck(controller_->ExecuteAction(action, param, result, &handled, &code));
    if (handled) return code;
  }
  bool done = false;
  // The null test matters because an action the folder does not have is stored as GUID_NULL, which
  // a null action would otherwise match.
  if (action == newItemActionKey_ && action != GUID_NULL) done = AddNewItemHere(ParamGuid(param));
  else if (action == addExistingItemActionKey_ && action != GUID_NULL) done = AddExistingItemHere(ParamText(param));
  if (result) {
    // Frees what the caller's variant held before it is overwritten, so the caller must pass an
    // initialised one. Detach then hands the new value over to the caller.
    VariantClear(result);
    *result = OleVariant(done).Detach();
  }
  return done ? 0 : 2;
}

void TpwProjectVirtualFolder::UpdateAction(const GUID& action) {
  if (controller_) {
    VARIANT_BOOL handled = VARIANT_FALSE;
    SafeCallCheck(controller_->UpdateAction(action, &handled));
    if (handled) return;
  }
  const bool newItem = action == newItemActionKey_ && action != GUID_NULL;
  // Actions that are neither of the folder's own two are left untouched, so their state is not
  // overwritten here.
  if (!newItem && (action != addExistingItemActionKey_ || action == GUID_NULL)) return;
  auto actions = GetHostService<IpwActionService>(manager_.Get(), services::kActions);
  if (!actions) return;
  ComPtr<IpwAction> found;
  if (Failed(actions->FindAction(action, found.Put())) || !found) return;
  // One host action serves every context, and another handler may have retitled it.
  if (newItem) ResetNewItemActionTitle(found.Get());
  // The answer comes from the node's child factory by way of the owners, so folders of one project
  // agree on whether the action is enabled.
  const bool enabled = newItem ? CanAddNewItem() : CanAddExistingItem();
  SafeCallCheck(found->SetProperty(0, OleVariant(enabled).Get()));
}

}  // namespace pw::project
