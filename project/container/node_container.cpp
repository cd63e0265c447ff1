/*
 * Implements the container node of the project tree, which turns the entries of its "Child List"
 * into child nodes and writes them back. Loading sorts the entries, creates a node for each
 * through the registered factories and puts an Unavailable node where that fails; saving walks the
 * children in order and renumbers their entries. The link between child and entry lives in
 * entryNames_, with duplicateNames_ for skipped entries and maxIndex_ for the highest position in
 * use, so add, remove and replace must keep these in step with childs_. The interface methods for
 * adding, removing and replacing post the work when called off the main thread.
 */
#include "project/container/node_container.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/host/host_services.h"
#include "platform/automation/out_params.h"
#include "project/actions/project_actions.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "project/nodes/node_helpers.h"
#include "project/nodes/project_helpers.h"
#include "project/nodes/small_services.h"
#include "project/nodes/thread_events.h"
#include "project/container/project_item.h"
#include "project/storage/item_files.h"
#include "project/storage/node_file_helpers.h"
#include "project/storage/node_storage.h"

namespace pw::project {

namespace {

const WideString kDuplicateKeyText =
    u"Two or more child elements of the '%s' node have the same identifier. Only one element will be created.";
const WideString kSingleInstanceText =
    u"The type of the element you are trying to add is '%s'. An element of this type already exists.\r\nThere can "
    u"be only one element of this type in the parent node.";
const WideString kInitializationError = u"Initialization error.";
const WideString kFactoryNotInstalled = u"The factory is not installed.";
const WideString kLoadTestingNotice =
    u"Cannot load data for HTTP load testing.\r\nHTTP load testing is not supported in %s. Data will be unavailable.";
const WideString kLoadTestingError = u"Load testing is not supported in %s";
const WideString kCopyQuestion = u"Unable to copy the %s item. Do you want to continue?";
const WideString kReplacedText = u"The %s node will be replaced with the Unavailable node.";
const WideString kRestoredText = u"The %s node has been restored.";
const WideString kFinalizeErrorText =
    u"An exception occurred while finalizing the %s [%s] child project node of the %s [%s] container project node : ";

// The load-testing notice is shown once per process.
std::atomic<bool> loadTestingNoticeShown{false};

ComPtr<IcvOptionsNode> SubNode(IcvOptionsNode* node, WideStringView name) {
  ComPtr<IcvOptionsNode> sub;
  SafeCallCheck(node->GetNode(name, sub.Put()));
  return sub;
}

WideString ReadString(IcvOptionsNode* node, WideStringView name, WideStringView defaultValue) {
  WideString value;
  SafeCallCheck(PropertiesOf(node)->GetString(name, defaultValue, &value));
  return value;
}

WideString NodeNameOf(IcvOptionsNode* node) {
  WideString name;
  SafeCallCheck(node->GetName(&name));
  return name;
}

bool NodeExists(IcvOptionsNode* node, WideStringView name) {
  WordBool exists = 0;
  SafeCallCheck(node->NodeExists(name, &exists));
  return exists != 0;
}

// "Item" and ten digits (option names compare ignoring case).
bool IsCurrentEntryName(WideStringView name) {
  // Four letters and ten digits make 14 characters, so "Item0000000003" passes and "Item3" does
  // not.
  if (name.size() != 14 || !SameTextIgnoringCase(name.substr(0, 4), u"Item")) return false;
  return std::all_of(name.begin() + 4, name.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// The detail goes in brackets after the general text: " bad file " gives "Initialization error.
// [bad file]", and a blank detail gives the general text alone.
WideString ErrorTextFor(WideStringView detail) {
  WideString trimmed = WideTrim(detail);
  if (trimmed.empty()) return kInitializationError;
  return kInitializationError + u" [" + trimmed + u"]";
}

// One object, whichever of its interfaces each pointer is.
bool SameNode(IUnknown* a, IUnknown* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  // Two interface pointers of one COM object may differ, but a query for IUnknown gives the same
  // pointer for the same object, so that is what is compared.
  return QueryAs<IUnknown>(a).Get() == QueryAs<IUnknown>(b).Get();
}

// Used for nodes that did not get into the container. The result of Finalize is ignored, so a
// failure code from it does not cover up the reason for the refusal.
void ReleaseNode(IpwProjectNode* node) {
  if (auto internal = QueryAs<IpwProjectNodeInternal>(node)) internal->Finalize();
}

// Product name and major version with a space between, as "Name 7"; empty when the host gives no
// information.
WideString ProductText(IcvBaseManager* manager) {
  ComPtr<IpwHostInformation> info;
  if (!manager || Failed(manager->GetInformation(info.Put())) || !info) return WideString();
  BString name;
  std::int32_t version = 0;
  info->GetProductName(name.Put());
  info->GetMajorVersion(&version);
  return name.Str() + u" " + IntToWide(version);
}

}  // namespace

// Null when the host has no such service; callers test for that before they use the registry.
ComPtr<IpwProjectNodeTypeRegistry> GetNodeTypeRegistry(IcvBaseManager* manager) {
  return GetHostService<IpwProjectNodeTypeRegistry>(manager, services::kNodeRegistry);
}

void ReportToUser(IcvBaseManager* manager, WideStringView text, std::int32_t style, std::int32_t helpContext) {
  // Exceptions stop here, so trouble in showing a message cannot break off the load, save or
  // replacement that reports it.
  try {
    if (auto messenger = GetMessenger(manager)) messenger->Report(BString(text).Get(), style, helpContext);
  } catch (...) {
  }
}

WideString FormatMissingFactoryMessage(WideStringView typeName, WideStringView pluginName) {
  if (pluginName.empty())
    return WideFormat(u"Cannot load data for %s.\r\n\r\nMake sure the appropriate plug-in is installed.", {typeName});
  return WideFormat(u"Cannot load data for %s.\r\n\r\nMake sure the '%s' plug-in is installed.",
                    {typeName, pluginName});
}

// A null manager or a failed call answers False. LoadChildren asks this to decide whether a
// child's error ends the whole load or only puts an Unavailable node in the child's place.
bool IsHostModeWithoutDialogs(IcvBaseManager* manager) {
  std::int32_t mode = 0;
  return manager && Succeeded(manager->GetHostMode(&mode)) && mode == 3;
}

std::int32_t GetProjectOwnerKind(IcvBaseManager* manager) {
  // A registry service that does not answer the question is an owner of no particular kind.
  auto service =
      QueryAs<IpwProjectNodeRegistryService>(GetHostService<IUnknown>(manager, services::kNodeRegistry).Get());
  std::int32_t kind = 0;
  if (service) SafeCallCheck(service->GetOwnerKind(&kind));
  return kind;
}

// Without a state service the owner counts as not busy, so the add actions are not disabled for
// that reason.
bool IsProjectOwnerBusy(IcvBaseManager* manager) {
  auto state = GetHostState(manager);
  if (!state) return false;
  GUID answer{};
  SafeCallCheck(state->GetState(keys::kHostModeQuestion, &answer));
  return answer == keys::kHostModeRunning;
}

// The thread that constructs the container is recorded as its main thread. A virtual container is
// stored in its parent, any other in a file.
TpwProjectNodeContainer::TpwProjectNodeContainer(IpwProjectNode* parent, const GUID& typeKey, const GUID& key,
                                                 bool isVirtual)
    : Implements(parent, typeKey, key, isVirtual ? kParentStorageKind : kFileStorageKind),
      mainThread_(std::this_thread::get_id()) {}

TpwProjectNodeContainer::~TpwProjectNodeContainer() = default;

void* TpwProjectNodeContainer::GetInterface(const IID& riid) noexcept {
  // The folders are asked first, so an interface that both sides could answer comes from folders_.
  if (void* p = folders_.InterfaceFor(riid)) return p;
  return Implements::GetInterface(riid);
}

// An index out of range gives null instead of raising. Hidden children are still answered here,
// unlike in Children.
IpwProjectNode* TpwProjectNodeContainer::ChildAt(std::int32_t index) const {
  if (!childs_ || index < 0 || index >= childs_->Count()) return nullptr;
  return childs_->Get(index);
}

ComPtr<IpwProjectNodeIterator> TpwProjectNodeContainer::Children() {
  // A hide count above zero makes the container look empty from outside, while childs_ keeps its
  // nodes.
  if (!childs_ || hideCount_ > 0) return MakeEmptyNodeIterator();
  return childs_->GetIterator(static_cast<IpwProjectNodeContainer*>(this));
}

// ---- Entries

ComPtr<IcvOptionsNode> TpwProjectNodeContainer::ChildList() {
  auto data = DataNode();
  // A container without a data node has no entries. LoadChildren takes a null list as nothing to
  // load, and Save then skips the children.
  if (!data) return nullptr;
  return SubNode(data.Get(), u"Child List");
}

ComPtr<IcvOptionsNode> TpwProjectNodeContainer::EntryOf(const GUID& key) {
  auto at = entryNames_.find(key);
  if (at == entryNames_.end()) return nullptr;
  auto list = ChildList();
  // The table may still name an entry that has since gone from the list, so its presence is
  // checked before the node is asked for.
  if (!list || !NodeExists(list.Get(), at->second)) return nullptr;
  return SubNode(list.Get(), at->second);
}

ComPtr<IcvOptionsNode> TpwProjectNodeContainer::NewEntry(IcvOptionsNode* list) {
  // The search starts behind both the highest known index and the number of children. With
  // maxIndex_ 4 and three children it starts at max(5, 3) = 5, and if position 5 is taken it goes
  // on to 6.
  std::int32_t position = std::max(maxIndex_ + 1, ChildCount());
  // A position whose entry still has the older unpadded name is taken too: asking for its entry
  // would move that entry to the padded name and hand it out.
  while (NodeExists(list, ChildEntryName(position)) || NodeExists(list, OlderChildEntryName(position))) ++position;
  // Recorded at once, so a second new entry made before the next save starts behind this one.
  maxIndex_ = std::max(maxIndex_, position);
  return project::GetChildEntry(list, position);
}

ComPtr<IcvOptionsNode> TpwProjectNodeContainer::EntryForSave(IpwProjectNode* child, IcvOptionsNode* list,
                                                             std::int32_t position) {
  GUID key = NodeKey(child);
  auto at = entryNames_.find(key);
  // A child without a recorded entry, or whose entry has gone from the list, gets a new one, and
  // its name is recorded under the child's key.
  if (at == entryNames_.end() || !NodeExists(list, at->second)) {
    auto entry = NewEntry(list);
    entryNames_[key] = NodeNameOf(entry.Get());
    return entry;
  }
  // An entry of the older unpadded name moves to the padded name of its position when that is
  // free (its whole content is copied, the old node removed).
  if (!IsCurrentEntryName(at->second) && SameTextIgnoringCase(at->second, OlderChildEntryName(position)) &&
      !NodeExists(list, ChildEntryName(position))) {
    auto entry = project::GetChildEntry(list, position);
    at->second = NodeNameOf(entry.Get());
    return entry;
  }
  // In the remaining cases the entry keeps its name even when that no longer agrees with the
  // position; the order at the next load comes from the Index value, not from the name.
  return SubNode(list, at->second);
}

void TpwProjectNodeContainer::ForgetEntry(const GUID& key, bool deleteIt) {
  auto at = entryNames_.find(key);
  if (at == entryNames_.end()) return;
  // Without deleteIt only the row in the table goes: the stored entry and the record of its
  // duplicates stay.
  if (deleteIt) {
    if (auto list = ChildList()) {
      SafeCallCheck(list->DeleteNode(at->second));
      // The entries skipped for this key would otherwise bring the child back at the next load.
      auto [first, last] = duplicateNames_.equal_range(key);
      for (auto it = first; it != last; ++it)
        if (NodeExists(list.Get(), it->second)) SafeCallCheck(list->DeleteNode(it->second));
    }
    duplicateNames_.erase(key);
  }
  // Erased last, because the deletion above still reads the entry's name through this iterator.
  entryNames_.erase(at);
}

void TpwProjectNodeContainer::PlaceDuplicatesAfter(const GUID& key, std::int32_t index, IcvOptionsNode* list) {
  // At load the first entry of a key in index order becomes the child, so skipped entries must
  // sort behind the live one. With the child saved at 2, a duplicate at index 1 moves to 3, while
  // one at index 5 stays where it is.
  auto [first, last] = duplicateNames_.equal_range(key);
  for (auto it = first; it != last; ++it) {
    if (!NodeExists(list, it->second)) continue;
    auto entry = SubNode(list, it->second);
    if (GetEntryIndex(entry.Get()) > index) continue;
    SafeCallCheck(PropertiesOf(entry.Get())->SetInteger(u"Index", index + 1));
    maxIndex_ = std::max(maxIndex_, index + 1);
  }
}

bool TpwProjectNodeContainer::EntryMatchesNode(IcvOptionsNode* entry, IpwProjectNode* child) {
  GUID type = NodeTypeKey(child);
  // An Unavailable node is compared by the type it represents, because that is the type
  // WriteChildEntry stores for it.
  if (type == kUnavailableNodeType) {
    if (auto fake = QueryAs<IpwFakeProjectNode>(child)) SafeCallCheck(fake->GetRepresentedTypeKey(&type));
  }
  // Texts that are no GUID read as the null GUID, as they do when the children load.
  auto stored = GuidFromString(ReadString(entry, u"Type", GuidToWideString(GUID_NULL))).value_or(GUID_NULL);
  auto key = GuidFromString(ReadString(entry, u"Key", GuidToWideString(GUID_NULL))).value_or(GUID_NULL);
  return stored == type && key == NodeKey(child);
}

void TpwProjectNodeContainer::WriteChildEntry(IpwProjectNode* child, IcvOptionsNode* entry, std::int32_t index) {
  auto p = PropertiesOf(entry);
  SafeCallCheck(p->SetString(u"Key", GuidToWideString(NodeKey(child))));
  GUID type = NodeTypeKey(child);
  // For an Unavailable node the represented type and its names are written, not its own. The entry
  // so keeps naming the real type, and a later load can make the real node when the factory is
  // there again.
  auto fake = type == kUnavailableNodeType ? QueryAs<IpwFakeProjectNode>(child) : nullptr;
  if (fake) {
    GUID represented{};
    BString typeName, pluginName;
    SafeCallCheck(fake->GetRepresentedTypeKey(&represented));
    SafeCallCheck(fake->GetRepresentedTypeName(typeName.Put()));
    SafeCallCheck(fake->GetRepresentedPluginName(pluginName.Put()));
    SafeCallCheck(p->SetString(u"Type", GuidToWideString(represented)));
    SafeCallCheck(p->SetString(u"TypeName", typeName.Str()));
    SafeCallCheck(p->SetString(u"PluginName", pluginName.Str()));
  } else {
    SafeCallCheck(p->SetString(u"Type", GuidToWideString(type)));
    SafeCallCheck(p->SetString(u"TypeName", GetNodeTypeName(Manager(), child)));
    SafeCallCheck(p->SetString(u"PluginName", GetNodeTypePluginName(Manager(), type)));
  }
  SafeCallCheck(p->SetInteger(u"Index", index));
  // Keeps maxIndex_ at or above each written index, which NewEntry relies on to find a position at
  // the end.
  maxIndex_ = std::max(maxIndex_, index);
  if (auto persistent = QueryAs<IpwPersistentProjectNode>(child)) {
    auto itemData = SubNode(entry, u"Item Data");
    // While copying, the item data is emptied instead of written. Data of a parent-stored child is
    // not written here but by SaveChildData, which runs earlier in a save.
    if (copyCount_ > 0) SafeCallCheck(itemData->Clear());
    else SafeCallCheck(persistent->WriteItemData(entry));
  }
}

bool TpwProjectNodeContainer::LoadChildData(IpwProjectNode* child, IcvOptionsNode* entry) {
  auto itemData = SubNode(entry, u"Item Data");
  VARIANT_BOOL loaded = VARIANT_FALSE;
  // A persistent child receives the whole entry, a parent-stored child only its "Item Data" node.
  // A child that is neither answers False, which the callers treat as a failed load.
  if (auto persistent = QueryAs<IpwPersistentProjectNode>(child)) {
    SafeCallCheck(persistent->LoadItemData(entry, &loaded));
  } else if (auto stored = QueryAs<IpwParentStoredNode>(child)) {
    SafeCallCheck(stored->LoadFromDataNode(itemData.Get(), &loaded));
  }
  return loaded != VARIANT_FALSE;
}

namespace {
// The child's configurations of the keys that it has and that are modified are saved.
void SaveChildConfigs(IpwProjectNode* child, const std::vector<GUID>& keys) {
  auto config = QueryAs<IpwProjectNodeWithConfig>(child);
  if (!config) return;
  for (const GUID& key : keys) {
    VARIANT_BOOL has = VARIANT_FALSE, modified = VARIANT_FALSE;
    // Asked first, so a child is not questioned about, or made to save, a key it does not have.
    SafeCallCheck(config->HasConfigKey(key, &has));
    if (!has) continue;
    SafeCallCheck(config->IsConfigKeyModified(key, &modified));
    if (modified) SafeCallCheck(config->SaveConfigKey(key));
  }
}
}  // namespace

std::int32_t TpwProjectNodeContainer::SaveChild(IpwProjectNode* child, IcvOptionsNode* entry) {
  std::int32_t code = SaveChildData(child, entry);
  // Configurations follow only a complete save outside a copy; after an incomplete or cancelled
  // save they are left as they are.
  if (code == kSaveDone && copyCount_ == 0) SaveChildConfigs(child, GetConfigKeys());
  return code;
}

std::int32_t TpwProjectNodeContainer::SaveChildData(IpwProjectNode* child, IcvOptionsNode* entry) {
  // In a copy the child itself is not saved. Without copyFlag_ the step counts as done; with it
  // the answer to the question decides between incomplete and cancelled.
  if (copyCount_ > 0) {
    if (!copyFlag_) return kSaveDone;
    // No node here copies itself: the user decides whether the copy goes on without it.
    auto messenger = GetMessenger(Manager());
    // No is the preset answer, so without a messenger the copy is cancelled.
    VARIANT_BOOL yes = VARIANT_FALSE;
    if (messenger)
      SafeCallCheck(messenger->Confirm(BString(WideFormat(kCopyQuestion, {GetNodeDisplayPath(child)})).Get(),
                                       kStyleCopyQuestion, 0, 0, &yes));
    return yes != VARIANT_FALSE ? kSaveIncomplete : kSaveCancelled;
  }
  // The order of these queries matters for a child with several of the interfaces: its own file
  // comes first, then SaveNode, then storage in the parent's entry.
  if (auto file = QueryAs<IpwFileNode>(child)) {
    std::int32_t result = 0;
    SafeCallCheck(file->SaveToOwnFile(&result));
    return result;
  }
  // A failing SaveNode becomes an incomplete result instead of an exception, so Save goes on with
  // the remaining children.
  if (auto persistent = QueryAs<IpwPersistentProjectNode>(child))
    return Succeeded(persistent->SaveNode()) ? kSaveDone : kSaveIncomplete;
  if (auto stored = QueryAs<IpwParentStoredNode>(child)) {
    std::int32_t result = 0;
    SafeCallCheck(stored->SaveToDataNode(SubNode(entry, u"Item Data").Get(), VARIANT_TRUE, &result));
    return result;
  }
  return kSaveIncomplete;
}

// ---- Load and save

namespace {
// The folders translate their references against the children, hidden or not.
struct ChildrenShown {
  std::int32_t& count;
  std::int32_t saved;
  // Sets the hide count to zero for the scope and puts the old value back in the destructor, so it
  // is restored after an exception too.
  explicit ChildrenShown(std::int32_t& c) : count(c), saved(std::exchange(c, 0)) {}
  ~ChildrenShown() { count = saved; }
};
}  // namespace

bool TpwProjectNodeContainer::Load() {
  if (!LoadChildren()) return false;
  ChildrenShown shown(hideCount_);
  // Must follow the children, since the folders' references are resolved against them.
  folders_.Load(DataNode().Get(), SupportsFolders());
  return true;
}

bool TpwProjectNodeContainer::LoadChildren() {
  if (!TpwProjectNode::Load()) return false;
  auto list = ChildList();
  if (!list) return true;
  // The children's files are asked about once each while they load.
  TpwFileReloadBatch batch(Manager());
  // Resets the loading state on every way out, including the early return for a critical error and
  // an exception, so that later name searches go to childs_ again.
  struct Loading {
    TpwProjectNodeContainer& self;
    ~Loading() {
      self.loading_ = false;
      self.loadNames_.clear();
    }
  } loading{*this};
  loading_ = true;
  // Name searches during the load are answered from this index; AddChildNode extends it child by
  // child.
  IndexChildNames();

  struct Entry {
    std::int32_t index;
    WideString name;
    ComPtr<IcvOptionsNode> node;
  };
  // The entries are gathered completely before any child is made, because adding a child can write
  // new entries into the same list.
  std::vector<Entry> entries;
  ComPtr<IcvOptionsNodeIterator> it;
  SafeCallCheck(list->GetNodes(it.Put()));
  while (it->HasNext()) {
    ComPtr<IcvOptionsNode> node;
    it->Next(node);
    // Names are lowered because option names compare ignoring case; otherwise the order of ties
    // would depend on how a name was written.
    entries.push_back({GetEntryIndex(node.Get()), WideLowerCase(NodeNameOf(node.Get())), node});
  }
  // Ties keep the stored order: the file holds the entries sorted by name (the tree's walk has
  // an order of its own).
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.index != b.index ? a.index < b.index : a.name < b.name; });
  // The tables are rebuilt from the list alone, so nothing from an earlier load can claim an
  // entry.
  entryNames_.clear();
  duplicateNames_.clear();
  maxIndex_ = -1;
  // Taken over all entries before the first child is made, so an entry added during the loop gets
  // a position behind each stored one, skipped ones included.
  for (const auto& e : entries) maxIndex_ = std::max(maxIndex_, e.index);

  IcvBaseManager* manager = Manager();
  bool duplicateReported = false;
  std::set<GUID> singlesMade;
  for (const auto& e : entries) {
    IcvOptionsNode* entry = e.node.Get();
    WideString typeText = ReadString(entry, u"Type", GuidToWideString(GUID_NULL));
    // A text that is no GUID becomes the null GUID. The entry is still handled, and when TypeName
    // is empty the raw text serves as the name in messages.
    GUID type = GuidFromString(typeText).value_or(GUID_NULL);
    WideString typeName = ReadString(entry, u"TypeName", u"");
    if (typeName.empty()) typeName = typeText;
    WideString pluginName = ReadString(entry, u"PluginName", u"");
    GUID key = GuidFromString(ReadString(entry, u"Key", GuidToWideString(GUID_NULL))).value_or(GUID_NULL);

    // The first entry of a key in sorted order has already become a child. Later ones are skipped
    // but remembered, so that Save can keep them behind the child and a removal can delete them.
    // The user is told once for each load.
    if (ChildByKey(key)) {
      duplicateNames_.emplace(key, NodeNameOf(entry));
      if (!duplicateReported) {
        duplicateReported = true;
        ReportToUser(manager, WideFormat(kDuplicateKeyText, {GetNodeDisplayPath(AsNode())}), kStyleDuplicateKey);
      }
      continue;
    }
    const WideString entryName = NodeNameOf(entry);
    // Recorded before the node exists: AddChildNode finds the entry through this row, sees that it
    // matches and reuses it instead of writing a second one.
    entryNames_[key] = entryName;
    bool found = false;
    ComPtr<IpwProjectNode> made;
    bool critical = false;
    // The callback answers False to go on with the next registered type and True to end the walk.
    ForEachNodeType([&](IpwProjectItemTypeProvider* factory, IpwProjectNodeInfo* info) {
      GUID infoKey{};
      SafeCallCheck(info->GetKey(&infoKey));
      if (infoKey != type) return false;
      found = true;
      WideString detail;
      // A second entry of a single-instance type is not created as a real node; it becomes an
      // Unavailable node further down, so its stored data stays represented in the tree.
      if (IsSingleInstance(info) && singlesMade.contains(type)) {
        OleVariant caption;
        SafeCallCheck(info->GetProperty(2, caption.Put()));
        detail = WideFormat(kSingleInstanceText, {caption.AsString()});
        ReportToUser(manager, detail, 0);
      } else {
        ComPtr<IpwProjectNode> node;
        // The node is created with the entry's key, so it keeps its identity from one load to the
        // next. No creation parameters are passed, as its data comes from the entry.
        HRESULT hr = factory->CreateItem(type, key, nullptr, manager, AsNode(), node.Put());
        if (Succeeded(hr) && node) {
          bool accepted = false;
          try {
            // The data is loaded before the add, so a node that cannot read its entry is not
            // listed even for a moment.
            accepted = LoadChildData(node.Get(), entry) && AddChildNode(node.Get());
          } catch (const Exception& ex) {
            // The text is kept for the Unavailable node. Exceptions of other kinds are not caught
            // here and end the load.
            detail = ex.Message();
          }
          if (accepted) {
            made = node;
            if (IsSingleInstance(info)) singlesMade.insert(type);
          } else {
            std::int32_t code = 0;
            BString message;
            if (auto error = QueryAs<IpwNodeLastError>(node.Get())) {
              error->GetErrorCode(&code);
              error->GetErrorMessage(message.Put());
            }
            // Only in the host mode without dialogs do these two codes end the load. In other
            // modes the same errors lead to an Unavailable node, and the load goes on.
            if (code != 0 && IsHostModeWithoutDialogs(manager) && (code == kErrFileMissing || code == kErrCritical)) {
              // The error is put on the container itself, because the child is released next and
              // its own error would be lost. Only a missing file gets the "Critical error: "
              // prefix.
              SetNodeError(
                  kErrCritical,
                  BString(code == kErrFileMissing ? u"Critical error: " + message.Str() : message.Str()).Get());
              ReleaseNode(node.Get());
              critical = true;
              return true;
            }
            // The node's own message, when it has one, replaces the text of a caught exception.
            if (!message.Str().empty()) detail = message.Str();
            ReleaseNode(node.Get());
          }
        }
      }
      // Reached when no real node came about. If the Unavailable node cannot be made either, the
      // answer is False and the walk goes on, so another factory with the same type gets its try.
      if (!made) made = CreateUnavailableNode(type, key, entry, typeName, pluginName, ErrorTextFor(detail));
      return made != nullptr;
    });
    // Children made before this point stay in childs_; only the row of the failing entry is taken
    // back.
    if (critical) {
      entryNames_.erase(key);
      return false;
    }
    if (!found) {
      if (type == kHttpLoadTestingType) {
        WideString product = ProductText(manager);
        // exchange sets the flag and returns its old value in one step, so two loads at the same
        // time cannot both show the notice. The Unavailable node is made in either case.
        if (!loadTestingNoticeShown.exchange(true))
          ReportToUser(manager, WideFormat(kLoadTestingNotice, {product}), 0, kHelpContextLoadTesting);
        made = CreateUnavailableNode(type, key, entry, typeName, pluginName, WideFormat(kLoadTestingError, {product}));
      } else {
        ReportToUser(manager, FormatMissingFactoryMessage(typeName, pluginName), kStyleMissingFactory);
        made = CreateUnavailableNode(type, key, entry, typeName, pluginName, kFactoryNotInstalled);
      }
    }
    // An entry that became no node stays as read, unclaimed by any child.
    if (!made) entryNames_.erase(key);
  }
  return true;
}

std::int32_t TpwProjectNodeContainer::Save() {
  std::int32_t remembered = kSaveDone;
  if (auto list = ChildList()) {
    std::int32_t position = 0;
    if (childs_) {
      // A snapshot: a child's save may not change the list, but the walk must not depend on it.
      std::vector<ComPtr<IpwProjectNode>> children;
      // Hidden children are left out: the snapshot stays empty and their entries are not touched.
      if (hideCount_ == 0)
        for (std::int32_t i = 0; i < childs_->Count(); ++i) children.emplace_back(childs_->Get(i));
      for (const auto& child : children) {
        auto entry = EntryForSave(child.Get(), list.Get(), position);
        std::int32_t code = SaveChild(child.Get(), entry.Get());
        // A cancelled child ends the save at once, before the remaining children, the folders and
        // the container's own data are written.
        if (code == kSaveCancelled) return kSaveCancelled;
        // The entry's fields are written for a complete or incomplete save only. After another
        // code the entry keeps its old fields, yet its position is still used up.
        if (code == kSaveDone || code == kSaveIncomplete) {
          WriteChildEntry(child.Get(), entry.Get(), position);
          // Follows the new index of the child; otherwise a skipped entry could sort ahead of it
          // at the next load and take its place.
          PlaceDuplicatesAfter(NodeKey(child.Get()), position, list.Get());
          if (code == kSaveIncomplete) remembered = kSaveIncomplete;
        }
        ++position;
      }
    }
  }
  {
    ChildrenShown shown(hideCount_);
    folders_.Save(DataNode().Get());
  }
  std::int32_t own = TpwProjectNode::Save();
  // The larger code wins, compared as unsigned: a negative code such as -1 counts as 4294967295
  // and so outranks the small positive ones.
  return static_cast<std::uint32_t>(own) > static_cast<std::uint32_t>(remembered) ? own : remembered;
}

void TpwProjectNodeContainer::Unload() {
  // Every child is finalised even when one fails; the first failure is raised once the
  // container is unloaded (each was already written to the diagnostic log by FinalizeChild).
  std::exception_ptr first;
  folders_.Unload();
  if (childs_) {
    // During finalisation the children are asked to go through FinalizeNode, during a plain unload
    // through Finalize; see FinalizeChild.
    const bool deleteFiles = Finalizing();
    // The list is moved out first, so code that runs while a child is finalised finds a container
    // without children. The vector below keeps the nodes alive after Clear.
    std::unique_ptr<TProjectNodeChilds> childs = std::move(childs_);
    std::vector<ComPtr<IpwProjectNode>> children;
    for (std::int32_t i = 0; i < childs->Count(); ++i) children.emplace_back(childs->Get(i));
    childs->Clear();
    for (const auto& child : children) {
      try {
        FinalizeChild(child.Get(), deleteFiles);
      } catch (...) {
        if (!first) first = std::current_exception();
      }
    }
  }
  entryNames_.clear();
  duplicateNames_.clear();
  maxIndex_ = -1;
  // Runs even when a child failed; the stored exception is raised only after it.
  TpwProjectNode::Unload();
  if (first) std::rethrow_exception(first);
}

// ---- Types

bool TpwProjectNodeContainer::ForEachNodeType(
    const std::function<bool(IpwProjectItemTypeProvider*, IpwProjectNodeInfo*)>& f) {
  // Without a registry there are no types and the answer is False, as it is when f accepts none.
  // Types of one factory are visited one after another, which AddExistingFile relies on.
  auto registry = GetNodeTypeRegistry(Manager());
  if (!registry) return false;
  std::int32_t factories = 0;
  SafeCallCheck(registry->GetFactoryCount(&factories));
  for (std::int32_t i = 0; i < factories; ++i) {
    ComPtr<IpwProjectItemTypeProvider> factory;
    SafeCallCheck(registry->GetFactory(i, factory.Put()));
    if (!factory) continue;
    std::int32_t count = 0;
    SafeCallCheck(factory->GetItemTypeCount(&count));
    for (std::int32_t j = 0; j < count; ++j) {
      ComPtr<IpwProjectNodeInfo> info;
      SafeCallCheck(factory->GetItemTypeInfo(j, info.Put()));
      if (info && f(factory.Get(), info.Get())) return true;
    }
  }
  return false;
}

bool TpwProjectNodeContainer::IsSingleInstance(IpwProjectNodeInfo* info) {
  OleVariant value;
  // A type that cannot answer the property counts as one that may occur several times.
  if (!info || Failed(info->GetProperty(9, value.Put()))) return false;
  return value.AsBool();
}

// An Unavailable child has the Unavailable type here, so it does not count as an instance of the
// type it represents.
bool TpwProjectNodeContainer::HasChildOfType(const GUID& type) {
  if (!childs_) return false;
  for (std::int32_t i = 0; i < childs_->Count(); ++i)
    if (NodeTypeKey(childs_->Get(i)) == type) return true;
  return false;
}

bool TpwProjectNodeContainer::SupportsFolders() {
  // True as soon as one registered type names this container's type as its parent.
  return ForEachNodeType([&](IpwProjectItemTypeProvider*, IpwProjectNodeInfo* info) {
    GUID parent{};
    SafeCallCheck(info->GetParentTypeKey(&parent));
    return parent == TypeKey();
  });
}

bool TpwProjectNodeContainer::HasChildTypes() {
  return ForEachNodeType([&](IpwProjectItemTypeProvider*, IpwProjectNodeInfo* info) {
    GUID parent{}, key{};
    SafeCallCheck(info->GetParentTypeKey(&parent));
    SafeCallCheck(info->GetKey(&key));
    if (parent != TypeKey()) return false;
    // A single-instance type that already has its child no longer counts, since nothing more of it
    // could be added.
    return !IsSingleInstance(info) || !HasChildOfType(key);
  });
}

// The result is ignored: a node without the property keeps the text it has.
void TpwProjectNodeContainer::SetUnavailableError(IpwProjectNode* node, WideStringView text) {
  if (auto owner = QueryAs<IpwPropertyObjectOwner>(node)) owner->SetPropertyValue(1, OleVariant(text).Get());
}

ComPtr<IpwProjectNode> TpwProjectNodeContainer::CreateUnavailableNode(const GUID& typeKey, const GUID& key,
                                                                      IcvOptionsNode* entry, WideStringView typeName,
                                                                      WideStringView pluginName,
                                                                      WideStringView errorText) {
  auto registry = GetNodeTypeRegistry(Manager());
  if (!registry) return nullptr;
  ComPtr<IpwProjectNode> node;
  if (Failed(registry->CreateUnavailableNode(typeKey, BString(typeName).Get(), BString(pluginName).Get(), key, AsNode(),
                                             node.Put())) ||
      !node)
    return nullptr;
  bool ok = false;
  try {
    // The Unavailable node takes over the entry's data and passes through the same add as a real
    // node, so the checks for keys and the registry's veto apply to it too.
    ok = LoadChildData(node.Get(), entry) && AddChildNode(node.Get());
  } catch (const Exception&) {
    ok = false;
  }
  if (!ok) {
    ReleaseNode(node.Get());
    return nullptr;
  }
  // Set only after the add, when the node is certain to stay.
  SetUnavailableError(node.Get(), errorText);
  return node;
}

// ---- Child operations

bool TpwProjectNodeContainer::CanAcceptChild(IpwProjectNode* child) {
  // Without a data node there would be no list to hold the child's entry; AddChildNode relies on
  // this check when it uses the list.
  if (!child || !DataNode()) return false;
  GUID type = NodeTypeKey(child);
  // Unavailable nodes are accepted without a look at the type they represent, because that type is
  // often not registered.
  if (type == kUnavailableNodeType) return true;
  auto info = GetNodeInfo(Manager(), type);
  if (!info) return false;
  GUID parent{};
  SafeCallCheck(info->GetParentTypeKey(&parent));
  // The type must belong under this container, and the child needs a way to store its data, in a
  // file of its own or in its entry.
  return parent == TypeKey() &&
         (QueryAs<IpwPersistentProjectNode>(child) != nullptr || QueryAs<IpwParentStoredNode>(child) != nullptr);
}

// The checks come first and change nothing; then the entry is claimed or written, the node is
// listed, and the others are told. False means the caller still holds a node it has to release.
bool TpwProjectNodeContainer::AddChildNode(IpwProjectNode* child) {
  if (!CanAcceptChild(child)) return false;
  GUID key = NodeKey(child), type = NodeTypeKey(child);
  if (ChildByKey(key)) return false;
  if (type != kUnavailableNodeType) {
    auto info = GetNodeInfo(Manager(), type);
    if (IsSingleInstance(info.Get()) && HasChildOfType(type)) {
      ReportToUser(Manager(), WideFormat(kSingleInstanceText, {GetNodeTypeNameByKey(Manager(), type)}), 0);
      return false;
    }
  }
  auto registry = GetNodeTypeRegistry(Manager());
  if (registry) {
    VARIANT_BOOL allowed = VARIANT_TRUE;
    // Asked after the container's own checks and before anything is written, so a veto leaves no
    // trace in the list.
    SafeCallCheck(registry->BeforeAdd(AsNode(), child, &allowed));
    if (!allowed) return false;
  }
  auto list = ChildList();
  bool written = false;
  auto existing = EntryOf(key);
  // During a load the entry matches and is kept as it was read. Otherwise a new one is written; an
  // entry with the same key but another type only loses its claim and stays in the list.
  if (!existing || !EntryMatchesNode(existing.Get(), child)) {
    if (existing) entryNames_.erase(key);
    auto entry = NewEntry(list.Get());
    entryNames_[key] = NodeNameOf(entry.Get());
    // NewEntry has already raised maxIndex_ to the new position. With maxIndex_ 2 and three
    // children the position is 3, so the index written is at least 3 and the child sorts last.
    WriteChildEntry(child, entry.Get(), std::max(GetEntryIndex(entry.Get()), maxIndex_));
    written = true;
  }
  if (!childs_) childs_ = std::make_unique<TProjectNodeChilds>(TypeKey());
  bool added = childs_->Add(GetNodeRegistry(Manager()).Get(), QueryAs<IpwProjectNode>(child).Get());
  if (!added) {
    // Takes back the claim when the list refuses the node. The entry is deleted only if it was
    // written above; one that was read from the file stays.
    ForgetEntry(key, written);
    return false;
  }
  // While loading, the name index is extended and no change is signalled, because reading the
  // stored children does not alter the container.
  if (loading_) loadNames_.try_emplace(NodeName(child), child);
  else DoChanged(true);
  NotifyProjectNodeAttached(child);
  return true;
}

void TpwProjectNodeContainer::IndexChildNames() {
  loadNames_.clear();
  if (!childs_) return;
  for (std::int32_t i = 0; i < childs_->Count(); ++i) {
    IpwProjectNode* child = childs_->Get(i);
    // try_emplace keeps the child already recorded, so among children of one name the first in the
    // list is found.
    if (child) loadNames_.try_emplace(NodeName(child), child);
  }
}

HRESULT TpwProjectNodeContainer::FindChildByName(const char16_t* name, std::size_t length, IpwProjectNode** child) {
  if (!child) return E_POINTER;
  *child = nullptr;
  // Hidden children are none (Children answers no node).
  if (hideCount_ > 0) return S_OK;
  return SafeCall([&] {
    // Until the load ends the index answers the search, so children that look each other up do not
    // walk the list each time. Detach hands the caller a reference of its own.
    if (loading_) {
      auto it = loadNames_.find(WideStringView(name, length));
      if (it != loadNames_.end()) *child = ComPtr<IpwProjectNode>(it->second).Detach();
    } else if (childs_) {
      *child = ComPtr<IpwProjectNode>(childs_->FindByName(WideStringView(name, length))).Detach();
    }
  });
}

void TpwProjectNodeContainer::FinalizeChild(IpwProjectNode* child, bool deleteFiles) {
  WideString childName, childType;
  try {
    // The names are read before the finalisation, since the error text needs them and a finalised
    // child may no longer answer.
    childName = GetNodeDisplayPath(child);
    childType = GetNodeTypeName(Manager(), child);
    // The child lets go of its configuration before it is finalised.
    if (auto config = QueryAs<IpwProjectNodeWithConfig>(child)) SafeCallCheck(config->SetConfig(nullptr));
    auto internal = QueryAs<IpwProjectNodeInternal>(child);
    if (internal) SafeCallCheck(deleteFiles ? internal->FinalizeNode() : internal->Finalize());
  } catch (const Exception& ex) {
    WideString text = WideFormat(kFinalizeErrorText, {childName, childType, GetNodeDisplayPath(AsNode()),
                                                      GetNodeTypeName(Manager(), AsNode())}) +
                      u"\"" + ex.Message() + u"\"";
    WriteDiagnostic(Manager(), text);
    // The failure goes on to the caller after it is logged. Unload catches it to finish the other
    // children; RemoveChildNode and PutInPlace let it through.
    throw;
  }
}

bool TpwProjectNodeContainer::RemoveChildNode(IpwProjectNode* node, bool deleteFiles) {
  IpwProjectNode* child = node ? ChildByKey(NodeKey(node)) : nullptr;
  // The key alone is not enough: another object with the same key, such as a second copy of the
  // node, is not taken for the child.
  if (!child || !SameNode(child, node)) return false;
  // Holds the child past its removal from the list, as it is still needed for the finalisation at
  // the end.
  ComPtr<IpwProjectNode> held(child);
  TpwFileReloadBatch batch(Manager());
  // A child whose files stay loses what it holds unsaved: the host decides whether it may.
  if (!deleteFiles && !MayDropChildData(child)) return false;
  // The project hears of it while the container still lists the child (its walk up checks that).
  NotifyProjectNodeDetached(child, true);
  GUID key = NodeKey(child);
  // Deletes the stored entry together with the skipped entries of the same key. This needs the key
  // read before the child is let go.
  ForgetEntry(key, true);
  childs_->Remove(child);
  folders_.ChildRemoved(child);
  // The index would otherwise go on naming the removed child until the load ends.
  if (loading_) IndexChildNames();
  DoChanged(true);
  // Last, when list, folders and entry no longer refer to the child, so a failure here leaves the
  // container consistent.
  FinalizeChild(child, deleteFiles);
  return true;
}

// Exchanges two nodes at the same place in the list. Both have the same key, so the entry and its
// row in entryNames_ stay valid and are not touched. The old node is held until it is finalised.
void TpwProjectNodeContainer::PutInPlace(IpwProjectNode* oldNode, IpwProjectNode* newNode) {
  ComPtr<IpwProjectNode> held(oldNode);
  NotifyProjectNodeDetached(oldNode, true);
  if (!childs_->Replace(oldNode, newNode)) throw EOleSysError(u"The node is not a child of the container.", E_FAIL);
  NotifyProjectNodeAttached(newNode);
  folders_.ChildReplaced(oldNode, newNode);
  if (loading_) IndexChildNames();
  DoChanged(true);
  // Finalised without deleting files: the node is replaced, not removed from the project.
  FinalizeChild(oldNode, false);
}

bool TpwProjectNodeContainer::ReplaceOnFakeNode(IpwProjectNode* node, ComPtr<IpwProjectNode>& fake) {
  fake = nullptr;
  IpwProjectNode* child = node ? ChildByKey(NodeKey(node)) : nullptr;
  if (!child || !SameNode(child, node)) return false;
  ComPtr<IpwProjectNode> held(child);
  ReportToUser(Manager(), WideFormat(kReplacedText, {NodeName(child)}), kStyleReplacedByUnavailable);
  GUID key = NodeKey(child), type = NodeTypeKey(child);
  // The entry carries the data from the old node to the new one, so without it the exchange cannot
  // be made.
  auto entry = EntryOf(key);
  if (!entry) return false;
  // The child's present data goes into its entry first.
  if (auto persistent = QueryAs<IpwPersistentProjectNode>(child)) {
    SafeCallCheck(persistent->WriteItemData(entry.Get()));
  } else if (auto stored = QueryAs<IpwParentStoredNode>(child)) {
    std::int32_t result = 0;
    SafeCallCheck(stored->SaveToDataNode(SubNode(entry.Get(), u"Item Data").Get(), VARIANT_TRUE, &result));
  }
  auto registry = GetNodeTypeRegistry(Manager());
  if (!registry) return false;
  ComPtr<IpwProjectNode> made;
  // The new node gets the child's type, names and key, so it can later be exchanged back by
  // ReplaceOnRealNode or FactoryAdded.
  SafeCallCheck(registry->CreateUnavailableNode(type, BString(GetNodeTypeName(Manager(), child)).Get(),
                                                BString(GetNodeTypePluginName(Manager(), type)).Get(), key, AsNode(),
                                                made.Put()));
  if (!made) return false;
  // Until this load succeeds the old child is still in its place; a failure releases only the new
  // node.
  if (!LoadChildData(made.Get(), entry.Get())) {
    ReleaseNode(made.Get());
    return false;
  }
  PutInPlace(child, made.Get());
  fake = made;
  return true;
}

ComPtr<IpwProjectNode> TpwProjectNodeContainer::MakeRealNode(IpwProjectItemTypeProvider* factory, const GUID& type,
                                                             const GUID& key, IcvOptionsNode* entry,
                                                             WideString& detail) {
  // Creates and loads a node without adding it to the container; the caller puts it in place. On
  // failure the result is null and detail holds the reason, if there was one.
  ComPtr<IpwProjectNode> node;
  if (Failed(factory->CreateItem(type, key, nullptr, Manager(), AsNode(), node.Put())) || !node) return nullptr;
  bool loaded = false;
  try {
    loaded = LoadChildData(node.Get(), entry);
  } catch (const Exception& ex) {
    detail = ex.Message();
  }
  if (loaded) return node;
  BString message;
  if (auto error = QueryAs<IpwNodeLastError>(node.Get())) error->GetErrorMessage(message.Put());
  // As in LoadChildren, the node's own message is preferred to the text of the exception.
  if (!message.Str().empty()) detail = message.Str();
  ReleaseNode(node.Get());
  return nullptr;
}

bool TpwProjectNodeContainer::ReplaceOnRealNode(IpwFakeProjectNode* fake, ComPtr<IpwProjectNode>& real) {
  real = nullptr;
  auto asNode = QueryAs<IpwProjectNode>(fake);
  IpwProjectNode* stored = asNode ? ChildByKey(NodeKey(asNode.Get())) : nullptr;
  if (!stored || !SameNode(stored, asNode.Get())) return false;
  // Keeps the Unavailable node alive through the exchange, since stored is only a plain pointer to
  // it.
  ComPtr<IpwProjectNode> fakeNode(stored);
  GUID type{};
  SafeCallCheck(fake->GetRepresentedTypeKey(&type));
  GUID key = NodeKey(fakeNode.Get());
  auto entry = EntryOf(key);
  if (!entry) return false;
  // The Unavailable node's data is the entry's "Item Data" as read: it writes it back first.
  std::int32_t result = 0;
  if (auto stored = QueryAs<IpwParentStoredNode>(fakeNode.Get()))
    SafeCallCheck(stored->SaveToDataNode(SubNode(entry.Get(), u"Item Data").Get(), VARIANT_TRUE, &result));
  WideString detail;
  bool tried = false;
  ForEachNodeType([&](IpwProjectItemTypeProvider* factory, IpwProjectNodeInfo* info) {
    GUID infoKey{};
    SafeCallCheck(info->GetKey(&infoKey));
    if (infoKey != type) return false;
    tried = true;
    real = MakeRealNode(factory, type, key, entry.Get(), detail);
    // Ends the walk at the first factory with the type, whether or not it could make the node.
    return true;
  });
  if (!real) {
    // The error text changes only if a factory was there and failed. Without one the node keeps
    // its earlier text, which still holds.
    if (tried) SetUnavailableError(fakeNode.Get(), ErrorTextFor(detail));
    return false;
  }
  PutInPlace(fakeNode.Get(), real.Get());
  ReportToUser(Manager(), WideFormat(kRestoredText, {NodeName(real.Get())}), 0);
  return true;
}

void TpwProjectNodeContainer::FactoryRemoved(IpwProjectItemTypeProvider* factory) {
  if (!factory || !childs_) return;
  std::int32_t count = 0;
  SafeCallCheck(factory->GetItemTypeCount(&count));
  // The types are collected once up front, so each child needs only a lookup in the set.
  std::set<GUID> types;
  for (std::int32_t j = 0; j < count; ++j) {
    ComPtr<IpwProjectNodeInfo> info;
    SafeCallCheck(factory->GetItemTypeInfo(j, info.Put()));
    GUID key{};
    if (info && Succeeded(info->GetKey(&key))) types.insert(key);
  }
  // If the container's own type goes with the factory, its children are left alone here.
  if (types.contains(TypeKey())) return;
  // Collected before the exchange, because each replacement changes childs_ while the loop runs.
  std::vector<ComPtr<IpwProjectNode>> affected;
  for (std::int32_t i = 0; i < childs_->Count(); ++i)
    if (types.contains(NodeTypeKey(childs_->Get(i)))) affected.emplace_back(childs_->Get(i));
  for (const auto& child : affected) {
    ComPtr<IpwProjectNode> fake;
    if (ReplaceOnFakeNode(child.Get(), fake)) SetUnavailableError(fake.Get(), kFactoryNotInstalled);
  }
}

void TpwProjectNodeContainer::FactoryAdded(IpwProjectItemTypeProvider* factory) {
  if (!factory || !childs_) return;
  // Collected first for the same reason as in FactoryRemoved: PutInPlace alters the list.
  std::vector<ComPtr<IpwFakeProjectNode>> fakes;
  for (std::int32_t i = 0; i < childs_->Count(); ++i)
    if (NodeTypeKey(childs_->Get(i)) == kUnavailableNodeType)
      if (auto fake = QueryAs<IpwFakeProjectNode>(childs_->Get(i))) fakes.push_back(fake);
  std::int32_t count = 0;
  SafeCallCheck(factory->GetItemTypeCount(&count));
  for (const auto& fake : fakes) {
    GUID type{};
    SafeCallCheck(fake->GetRepresentedTypeKey(&type));
    for (std::int32_t j = 0; j < count; ++j) {
      ComPtr<IpwProjectNodeInfo> info;
      SafeCallCheck(factory->GetItemTypeInfo(j, info.Put()));
      GUID key{};
      if (!info || Failed(info->GetKey(&key)) || key != type) continue;
      GUID nodeKey = NodeKey(QueryAs<IpwProjectNode>(fake.Get()).Get());
      // Looked up afresh, since an earlier exchange in this loop may have led to the removal of
      // this node.
      ComPtr<IpwProjectNode> fakeNode(ChildByKey(nodeKey));
      if (!fakeNode) break;
      auto entry = EntryOf(nodeKey);
      if (!entry) break;
      std::int32_t result = 0;
      // The stored data goes back into the entry first, because the real node is loaded from
      // there.
      if (auto stored = QueryAs<IpwParentStoredNode>(fakeNode.Get()))
        SafeCallCheck(stored->SaveToDataNode(SubNode(entry.Get(), u"Item Data").Get(), VARIANT_TRUE, &result));
      WideString detail;
      auto real = MakeRealNode(factory, type, nodeKey, entry.Get(), detail);
      if (real) {
        PutInPlace(fakeNode.Get(), real.Get());
        ReportToUser(Manager(), WideFormat(kRestoredText, {NodeName(real.Get())}), 0);
      } else {
        SetUnavailableError(fakeNode.Get(), ErrorTextFor(detail));
      }
      // One matching type settles this node, whether the exchange worked or not.
      break;
    }
  }
}

// ---- User-level operations

namespace {
const WideString kOutsideChangeText =
    u"Unable to add the item to the project, because one of the parent project items, the project or project suite "
    u"was changed outside of Probewright. Probewright has reloaded it. Please add the item again.";
constexpr std::int32_t kStyleOutsideChange = 0x10E8;
constexpr std::int32_t kStyleFileMissing = 0x1006;
constexpr std::int32_t kStyleKeyExists = 0x1009;

// A parameter's GUID: a by-reference value is taken as its value; a text converts; anything
// else (an omitted parameter, a text that is no GUID) is the null GUID.
GUID ParamGuid(const VARIANT& param) {
  VARIANT copy;
  VariantInit(&copy);
  if (Failed(VariantCopyInd(&copy, &param))) return GUID_NULL;
  // Attach takes over the copied value, so it is released with the OleVariant and needs no
  // VariantClear here.
  OleVariant value = OleVariant::Attach(copy);
  if (value.Type() != VT_BSTR) return GUID_NULL;
  return GuidFromString(value.AsString()).value_or(GUID_NULL);
}

// A parameter's text: empty for an omitted parameter and for anything that does not convert.
WideString ParamText(const VARIANT& param) {
  VARIANT copy;
  VariantInit(&copy);
  if (Failed(VariantCopyInd(&copy, &param))) return WideString();
  OleVariant value = OleVariant::Attach(copy);
  if (value.Type() == VT_ERROR || value.IsEmpty() || value.IsNull()) return WideString();
  try {
    return value.AsString();
  } catch (...) {
    return WideString();
  }
}

// File names one a line (CR LF, or LF alone, between): the lines that are not blank, trimmed.
std::vector<WideString> SplitFileNames(WideStringView text) {
  std::vector<WideString> names;
  std::size_t start = 0;
  // Start may equal the length, which yields one last blank line that is dropped; then end + 1
  // passes the length and the loop ends. The text "a.sj", CR LF, LF, "b.sj" gives the two names
  // "a.sj" and "b.sj", as the trim removes the CR.
  while (start <= text.size()) {
    std::size_t end = text.find(u'\n', start);
    if (end == WideStringView::npos) end = text.size();
    WideString line = WideTrim(text.substr(start, end - start));
    if (!line.empty()) names.push_back(std::move(line));
    start = end + 1;
  }
  return names;
}

// The extension with its dot; empty for a name without one.
WideStringView ExtensionOf(WideStringView name) {
  std::size_t dot = name.rfind(u'.');
  std::size_t slash = name.rfind(u'/');
  // A dot before the last slash belongs to a folder: "dir.v1/readme" has its dot at 3 and its
  // slash at 6, so the result is empty, while "a/b.sj" gives ".sj".
  if (dot == WideStringView::npos || (slash != WideStringView::npos && dot < slash)) return {};
  return name.substr(dot);
}

bool HasExtension(const std::vector<WideString>& extensions, WideStringView name) {
  WideStringView extension = ExtensionOf(name);
  if (extension.empty()) return false;
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](const WideString& e) { return SameTextIgnoringCase(e, extension); });
}

// A node, or a node below it that is no container, answers attribute 7 True. A container
// below answers for its own sub-tree.
bool SubtreeAnswersAttribute7(IpwProjectNode* node) {
  bool found = false;
  ForEachChild(node, [&](IpwProjectNode* child) {
    OleVariant value;
    // Only a real Boolean True counts; a failed call or a value of another type leads on into the
    // child's own children, unless the child is a container.
    if (Succeeded(child->GetAttribute(7, value.Put())) && value.Type() == VT_BOOL && value.AsBool()) found = true;
    else if (!QueryAs<IpwProjectNodeContainer>(child)) found = SubtreeAnswersAttribute7(child);
    return !found;
  });
  return found;
}

// The node's own key comes first, then those of its whole sub-tree, depth first.
void CollectKeys(IpwProjectNode* node, std::vector<GUID>& keys) {
  keys.push_back(NodeKey(node));
  ForEachChild(node, [&](IpwProjectNode* child) {
    CollectKeys(child, keys);
    return true;
  });
}
}  // namespace

// False while the node is being reloaded or its children are hidden, and when no further child
// could be added by type.
bool TpwProjectNodeContainer::CanHaveFolders() { return ReloadCount() == 0 && hideCount_ == 0 && HasChildTypes(); }

bool TpwProjectNodeContainer::CanAddNewItem() {
  return (VirtualStorage() || DataNode()) && GetDialogService(Manager()) && CanHaveFolders();
}

void TpwProjectNodeContainer::UpdateAction(const GUID& action) {
  if (action != kNewItemAction && action != kExistingItemAction) return TpwProjectNode::UpdateAction(action);
  auto actions = GetHostService<IpwActionService>(Manager(), services::kActions);
  if (!actions) return;
  ComPtr<IpwAction> found;
  if (Failed(actions->FindAction(action, found.Put())) || !found) return;
  // A busy owner disables both actions, whatever the container itself would allow.
  const bool busy = IsProjectOwnerBusy(Manager());
  bool enabled = false;
  if (action == kNewItemAction) {
    ResetNewItemActionTitle(found.Get());
    enabled = CanAddNewItem() && !busy;
  } else {
    enabled = CanAddExistingItem() && !busy;
  }
  SafeCallCheck(found->SetProperty(0, OleVariant(enabled).Get()));
}

bool TpwProjectNodeContainer::CanAcceptFiles(WideStringView fileNames) {
  if (!CanHaveFolders() || IsProjectOwnerBusy(Manager())) return false;
  auto extensions = GetSupportedChildExtensions(Manager(), AsNode());
  if (extensions.empty()) return false;
  for (const auto& name : SplitFileNames(fileNames))
    if (HasExtension(extensions, name)) return true;
  return false;
}

void TpwProjectNodeContainer::AcceptFiles(WideStringView fileNames) {
  TpwProjectNode::AcceptFiles(fileNames);
  auto extensions = GetSupportedChildExtensions(Manager(), AsNode());
  WideString taken;
  for (const auto& name : SplitFileNames(fileNames)) {
    if (!HasExtension(extensions, name)) continue;
    // The accepted names are joined one a line again, the form AddExistingChild splits.
    if (!taken.empty()) taken += kCrLf;
    taken += name;
  }
  // The check keeps an empty text away from AddExistingChild, which would report it as a file that
  // does not exist.
  if (!WideTrim(taken).empty()) AddExistingChild(taken);
}

OleVariant TpwProjectNodeContainer::Attribute(std::int32_t id) {
  // Only a container stored in its parent works out attribute 7 from its sub-tree; one with a file
  // of its own answers for itself.
  if (id != 7 || FileStorage()) return TpwProjectNode::Attribute(id);
  return OleVariant(SubtreeAnswersAttribute7(AsNode()));
}

// Holds a reference to each child, so the loops over it survive changes to childs_. Hidden
// children give an empty result, so configuration calls skip them.
std::vector<ComPtr<IpwProjectNode>> TpwProjectNodeContainer::ChildSnapshot() const {
  std::vector<ComPtr<IpwProjectNode>> children;
  if (!childs_ || hideCount_ > 0) return children;
  for (std::int32_t i = 0; i < childs_->Count(); ++i) children.emplace_back(childs_->Get(i));
  return children;
}

ComPtr<IUnknown> TpwProjectNodeContainer::GetChildConfigStore(IpwProjectNode* child) {
  ComPtr<IcvOptionsNode> store;
  IUnknown* own = GetConfig();
  if (!own || Failed(own->QueryInterface(IcvOptionsNode::iid, store.PutVoid())) || !store) return nullptr;
  // Each child's settings sit in a node named by the child's key inside the container's own
  // configuration. If that is not an options node, the child gets null.
  return ComPtr<IUnknown>(SubNode(store.Get(), GuidToWideString(NodeKey(child))));
}

HRESULT TpwProjectNodeContainer::IsConfigKeyModified(const GUID& key, VARIANT_BOOL* result) {
  return SafeCall([&] {
    if (!result) throw EOleSysError(u"Invalid pointer", E_POINTER);
    *result = VARIANT_FALSE;
    if (hideCount_ > 0) return;
    // The container's own state is asked first, and the children only until one answers True.
    bool modified = ConfigKeyModified(key);
    for (const auto& child : ChildSnapshot()) {
      if (modified) break;
      auto config = QueryAs<IpwProjectNodeWithConfig>(child.Get());
      VARIANT_BOOL answer = VARIANT_FALSE;
      if (config) SafeCallCheck(config->IsConfigKeyModified(key, &answer));
      modified = answer != VARIANT_FALSE;
    }
    *result = ToWordBool(modified);
  });
}

HRESULT TpwProjectNodeContainer::SetConfig(IUnknown* config) {
  return SafeCall([&] {
    // Must come first: GetChildConfigStore takes each child's part from the configuration that
    // this call sets.
    SafeCallCheck(TpwProjectNode::SetConfig(config));
    for (const auto& child : ChildSnapshot())
      if (auto childConfig = QueryAs<IpwProjectNodeWithConfig>(child.Get()))
        SafeCallCheck(childConfig->SetConfig(GetChildConfigStore(child.Get()).Get()));
  });
}

HRESULT TpwProjectNodeContainer::SaveConfigKey(const GUID& key) {
  return SafeCall([&] {
    SafeCallCheck(TpwProjectNode::SaveConfigKey(key));
    // Children that lack the key or have not changed it are skipped by SaveChildConfigs.
    for (const auto& child : ChildSnapshot()) SaveChildConfigs(child.Get(), {key});
  });
}

HRESULT TpwProjectNodeContainer::LoadConfigKey(const GUID& key) {
  return SafeCall([&] {
    SafeCallCheck(TpwProjectNode::LoadConfigKey(key));
    for (const auto& child : ChildSnapshot())
      if (auto childConfig = QueryAs<IpwProjectNodeWithConfig>(child.Get()))
        SafeCallCheck(childConfig->LoadConfigKey(key));
  });
}

namespace {
const GUID kContainerActions[] = {kNewItemAction, kExistingItemAction};
}

void TpwProjectNodeContainer::DoInitialize(IcvBaseManager* manager) {
  TpwProjectNode::DoInitialize(manager);
  // The actions are registered only for this kind of owner and only when the host has an action
  // service.
  if (manager && GetProjectOwnerKind(manager) == 3 && GetHostService<IUnknown>(manager, services::kActions))
    RegisterContextActions(manager, InstanceKey(), kContainerActions, static_cast<IpwProjectActionHandler*>(this));
}

void TpwProjectNodeContainer::DoFinalize() {
  // Unregistered whatever the owner's kind; the node's own finalisation runs also when that fails.
  std::exception_ptr failure;
  try {
    if (Manager() && GetHostService<IUnknown>(Manager(), services::kActions))
      UnregisterContextActions(Manager(), InstanceKey(), kContainerActions);
  } catch (...) {
    failure = std::current_exception();
  }
  TpwProjectNode::DoFinalize();
  if (failure) std::rethrow_exception(failure);
}

bool TpwProjectNodeContainer::MayDropChildData(IpwProjectNode* child) {
  // Only a persistent child is put to the project service; for others, or without the service, the
  // answer is True.
  if (!QueryAs<IpwPersistentProjectNode>(child)) return true;
  auto service = GetProjectService(Manager());
  if (!service) return true;
  VARIANT_BOOL may = VARIANT_TRUE;
  SafeCallCheck(service->MayDropNodeData(child, &may));
  return may != VARIANT_FALSE;
}

ComPtr<IpwProjectNode> TpwProjectNodeContainer::CreateChild(const GUID& typeKey) {
  auto items = GetDialogService(Manager());
  if (!items) return nullptr;
  ComPtr<IpwProjectNode> node;
  VARIANT_BOOL made = VARIANT_FALSE;
  // The host's dialog service makes the node and also says whether it counts as made. A node that
  // comes back with a False answer is released.
  SafeCallCheck(items->NewItem(AsNode(), typeKey, node.Put(), &made));
  if (made) return node;
  if (node) ReleaseNode(node.Get());
  return nullptr;
}

bool TpwProjectNodeContainer::AddChild(const GUID& typeKey, IInterfaceList* added) {
  TpwFileReloadBatch batch(Manager());
  auto registry = GetNodeTypeRegistry(Manager());
  if (registry) {
    VARIANT_BOOL allowed = VARIANT_TRUE;
    // Asked before a node is made, so a refusal spares the user the dialog. AddChildNode asks
    // again, then with the node itself.
    SafeCallCheck(registry->BeforeAdd(AsNode(), added, &allowed));
    if (!allowed) return false;
  }
  ComPtr<IpwProjectNode> node;
  try {
    // The null GUID makes no node: the call then tells the registry that nothing was added and
    // answers False.
    if (typeKey != GUID_NULL) node = CreateChild(typeKey);
  } catch (...) {
    // The registry hears of the failed add before the failure goes on.
    if (registry) registry->AfterAdd(nullptr, -1);
    throw;
  }
  // A file another program made after the name was checked is theirs: the new child is not made.
  if (const WideString fault = node ? NewItemFileFault(Manager(), node.Get()) : WideString(); !fault.empty()) {
    ReleaseNode(node.Get());
    if (registry) registry->AfterAdd(nullptr, -1);
    throw Exception(fault);
  }
  bool done = node && AddChildNode(node.Get());
  // A reload count above zero after the add means the container's data is being replaced, so the
  // new child is taken out again together with its files.
  if (done && ReloadCount() > 0) {
    RemoveChildNode(node.Get(), true);
    ReportToUser(Manager(), kOutsideChangeText, kStyleOutsideChange);
    done = false;
  } else if (node && !done) {
    ReleaseNode(node.Get());
  }
  if (!done) {
    if (registry) SafeCallCheck(registry->AfterAdd(nullptr, -1));
    return false;
  }
  if (auto persistent = QueryAs<IpwPersistentProjectNode>(node.Get())) {
    try {
      // The new child is saved at once, after its entry is in the list, so that its file exists
      // before others hear of it.
      SafeCallCheck(persistent->SaveNode());
    } catch (const Exception&) {
      // Its first save found a file that another program made meanwhile: the child goes, the
      // file stays.
      const WideString fault = NewItemFileFault(Manager(), node.Get());
      // A failure that has nothing to do with a foreign file is passed on unchanged.
      if (fault.empty()) throw;
      RemoveChildNode(node.Get(), false);
      if (registry) registry->AfterAdd(nullptr, -1);
      throw Exception(fault);
    }
  }
  // Only a child that has been added and saved reaches the caller's list.
  if (added) added->Add(node.Get());
  NotifyChildAdded(node.Get());
  return true;
}

void TpwProjectNodeContainer::NotifyChildAdded(IpwProjectNode* node) {
  // The provider registered for the type (an editor of new items) is asked for and let go.
  GetRegisteredObject(Manager(), NodeTypeKey(node));
  if (auto registry = GetNodeTypeRegistry(Manager())) SafeCallCheck(registry->AfterAdd(node, -1));
}

ComPtr<IUnknown> TpwProjectNodeContainer::AddExistingChild(WideStringView fileNames) {
  TpwFileReloadBatch batch(Manager());
  if (auto registry = GetNodeTypeRegistry(Manager())) {
    VARIANT_BOOL allowed = VARIANT_TRUE;
    SafeCallCheck(registry->BeforeAdd(AsNode(), nullptr, &allowed));
    if (!allowed) return nullptr;
  }
  std::vector<WideString> names = SplitFileNames(fileNames);
  // An empty text is one file name that does not exist.
  if (names.empty()) names.emplace_back();
  std::vector<GUID> keys;
  bool any = false;
  // The call stands before the "|| any", so every name is tried even after one has succeeded.
  for (const auto& name : names) any = AddExistingFile(name, keys) || any;
  if (!any) return nullptr;
  return ComPtr<IUnknown>(static_cast<IpwGUIDIterator*>(TpwGUIDIterator::FromKeys(keys).Get()));
}

bool TpwProjectNodeContainer::AddExistingFile(WideStringView fileName, std::vector<GUID>& addedKeys) {
  IcvBaseManager* manager = Manager();
  if (IsFolderName(fileName)) {
    ReportToUser(manager, FolderInPlaceText(fileName), kStyleFileMissing);
    return false;
  }
  if (KindOfName(fileName) == TNameKind::Unusable) {
    ReportToUser(manager, UnusableNameText(fileName), kStyleFileMissing);
    return false;
  }
  if (fileName.empty() || !FileExistsName(fileName)) {
    ReportToUser(manager, WideFormat(u"The '%s' file does not exist.", {fileName}), kStyleFileMissing);
    return false;
  }
  ComPtr<IpwProjectNode> node;
  // Each factory's loader is asked once, whatever number of types it makes.
  IpwProjectItemTypeProvider* asked = nullptr;
  ForEachNodeType([&](IpwProjectItemTypeProvider* factory, IpwProjectNodeInfo*) {
    // Comparing with the last factory alone is enough, because ForEachNodeType visits the types of
    // one factory in a row.
    if (factory == asked) return false;
    asked = factory;
    auto loader = QueryAs<IpwProjectItemFileLoader>(factory);
    if (!loader) return false;
    SafeCallCheck(loader->LoadItemFromFile(manager, AsNode(), BString(fileName).Get(), node.Put()));
    // The first loader that makes a node from the file ends the search.
    return node != nullptr;
  });
  if (!node) {
    ReportToUser(manager, WideFormat(u"Could not add a child element from the '%s' file.", {fileName}), 0);
    return false;
  }
  std::vector<GUID> keys;
  // All keys of the loaded sub-tree are checked, not just the top one, since a copied item brings
  // its children's keys along. First the container's own children are looked at, then the node
  // registry.
  CollectKeys(node.Get(), keys);
  bool known = false;
  for (const auto& key : keys)
    if (ChildByKey(key)) known = true;
  if (!known) {
    if (auto nodes = GetNodeRegistry(manager)) {
      for (const auto& key : keys) {
        ComPtr<IpwProjectNode> existing;
        if (Succeeded(nodes->GetNodeByKey(key, existing.Put())) && existing) known = true;
      }
    }
  }
  if (known) {
    ReportToUser(manager,
                 WideFormat(u"Unable to add an element from the '%s' file, because this element or its child element "
                            u"already exists in the project suite, or it is a copy of an existing element.",
                            {fileName}),
                 kStyleKeyExists);
    // The node was not listed yet, so releasing it is enough and there is no entry to delete.
    ReleaseNode(node.Get());
    return false;
  }
  if (!AddChildNode(node.Get())) {
    ReleaseNode(node.Get());
    ReportToUser(manager, WideFormat(u"Could not add a child element from the '%s' file.", {fileName}), 0);
    return false;
  }
  if (ReloadCount() > 0) {
    // Unlike in AddChild the files are kept, since the item was loaded from a file that existed
    // before the call.
    RemoveChildNode(node.Get(), false);
    ReportToUser(manager, kOutsideChangeText, kStyleOutsideChange);
    return false;
  }
  NotifyChildAdded(node.Get());
  // The keys of the whole sub-tree are handed on, so the caller's iterator covers more than the
  // added items themselves.
  addedKeys.insert(addedKeys.end(), keys.begin(), keys.end());
  return true;
}

WideString FindChildFault(IcvBaseManager* manager, IpwProjectNode* container,
                          const std::vector<IpwProjectNode*>& children) {
  auto described = [&](IpwProjectNode* node) {
    return u"[" + GetNodeTypeName(manager, node) + u":" + GuidToWideString(NodeTypeKey(node)) + u"]";
  };
  const WideString where = u" Container: " + GetNodeDisplayPath(container) + u" " + described(container) + u".";
  // Returns the text for the first fault only, or an empty text when there is none. Positions
  // count from zero, so a null second child reads "The 1 child is nil."
  for (std::size_t i = 0; i < children.size(); ++i) {
    IpwProjectNode* child = children[i];
    const WideString position = IntToWide(static_cast<std::int32_t>(i));
    if (!child) return u"The " + position + u" child is nil." + where;
    if (!QueryAs<IpwProjectNode>(child))
      return u"The " + position + u" child does not support the IpwProjectNode interface." + where;
    if (!QueryAs<IpwProjectContextItem>(child))
      return u"The " + position + u" " + NodeName(child) + u" " + described(child) +
             u" child project node does not support the IpwProjectContextItem interface." + where;
  }
  return {};
}

bool TpwProjectNodeContainer::CheckChildren() {
  if (!childs_) return true;
  // Collected even while the children are hidden, so the check covers those too.
  std::vector<IpwProjectNode*> children;
  for (std::int32_t i = 0; i < childs_->Count(); ++i) children.push_back(childs_->Get(i));
  WideString fault = FindChildFault(Manager(), AsNode(), children);
  if (fault.empty()) return true;
  ReportToUser(Manager(), fault, 0);
  return false;
}

std::int32_t TpwProjectNodeContainer::ExecuteAction(const GUID& action, const VARIANT& param, VARIANT* result) {
  if (action == kNewItemAction) {
    bool added = AddChild(ParamGuid(param), nullptr);
    if (result) {
      // Frees what the caller's variant held before the new value is written over it.
      VariantClear(result);
      *result = OleVariant(added).Detach();
    }
    // Here and for the existing-item action, 0 means that something was added and 2 that nothing
    // was.
    return added ? 0 : 2;
  }
  if (action == kExistingItemAction) {
    bool added = AddExistingChild(ParamText(param)) != nullptr;
    return added ? 0 : 2;
  }
  if (result) VariantClear(result);
  return TpwProjectNode::ExecuteAction(action, param, result);
}

// ---- IpwProjectNodeContainer: off the main thread each call is posted to it.

HRESULT TpwProjectNodeContainer::GetChildEntry(IpwProjectNode* child, IUnknown** entry, VARIANT* value) {
  return SafeCall([&] {
    // Both results are set first, so a node that is not a child leaves null and an empty value
    // behind with a success code. The variant is initialised, not cleared: what it held before is
    // not released.
    if (entry) *entry = nullptr;
    if (value) VariantInit(value);
    if (!child || !SameNode(ChildByKey(NodeKey(child)), child)) return;
    auto node = EntryOf(NodeKey(child));
    if (!node) return;
    if (value) *value = OleVariant(GetEntryIndex(node.Get())).Detach();
    // Detach passes the reference to the caller, who has to release it.
    if (entry) *entry = node.Detach();
  });
}

HRESULT TpwProjectNodeContainer::AddChild(IpwProjectNode* child, VARIANT_BOOL* added) {
  return SafeCall([&] {
    // The answer is needed in both cases, so the posted call hands back its result just as the
    // direct one does.
    bool done = OnMainThread() ? AddChildNode(child) : PostAddChild(Manager(), AsContainer(), child);
    if (added) *added = ToWordBool(done);
  });
}

HRESULT TpwProjectNodeContainer::RemoveChild(IpwProjectNode* child, VARIANT_BOOL deleteFiles) {
  return SafeCall([&] {
    if (OnMainThread()) RemoveChildNode(child, deleteFiles != VARIANT_FALSE);
    else PostRemoveChild(Manager(), AsContainer(), child, deleteFiles != VARIANT_FALSE);
  });
}

HRESULT TpwProjectNodeContainer::GetChildCount(std::int32_t* count) {
  return SafeCall([&] { SetOutValue<std::int32_t>(count, ChildCount()); });
}

HRESULT TpwProjectNodeContainer::GetChildAt(std::int32_t index, IpwProjectNode** child) {
  if (!child) return E_POINTER;
  *child = nullptr;
  // A bad index is an error here, while ChildAt answers it with a plain null.
  if (index < 0 || index >= ChildCount()) return E_INVALIDARG;
  return SafeCall([&] { *child = ComPtr<IpwProjectNode>(childs_->Get(index)).Detach(); });
}

HRESULT TpwProjectNodeContainer::ReplaceOnFake(IpwProjectNode* child, IpwProjectNode** newNode,
                                               VARIANT_BOOL* replaced) {
  return SafeCall([&] {
    // Cleared before the work starts, so an exception turned into an error code leaves no stale
    // pointer with the caller.
    if (newNode) *newNode = nullptr;
    ComPtr<IpwProjectNode> made;
    bool done =
        OnMainThread() ? ReplaceOnFakeNode(child, made) : PostReplaceOnFake(Manager(), AsContainer(), child, made);
    if (replaced) *replaced = ToWordBool(done);
    if (newNode) *newNode = made.Detach();
  });
}

HRESULT TpwProjectNodeContainer::ReplaceOnReal(IpwFakeProjectNode* fake, IpwProjectNode** newNode,
                                               VARIANT_BOOL* replaced) {
  return SafeCall([&] {
    // As in ReplaceOnFake, the caller's pointer is cleared first and is filled only after the
    // exchange has returned.
    if (newNode) *newNode = nullptr;
    ComPtr<IpwProjectNode> made;
    bool done =
        OnMainThread() ? ReplaceOnRealNode(fake, made) : PostReplaceOnReal(Manager(), AsContainer(), fake, made);
    if (replaced) *replaced = ToWordBool(done);
    if (newNode) *newNode = made.Detach();
  });
}

}  // namespace pw::project
