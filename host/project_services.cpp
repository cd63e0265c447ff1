/*
 * Holds the suite state that tests and plug-ins set, answers interface calls from it, and
 * describes the host's own item types. The registry guards its lists and nodes with one mutex.
 * Item-type lists, the current-node listener, the edit hook and the evaluator are copied out under
 * that mutex and called after it is released, because such outside code may come back to the
 * registry. The notice classes further down are recorders: a notification becomes a line or record
 * under the object's own lock, and the getter hands out a copy.
 */
#include "host/project_services.h"

#include "host/event_items.h"

#include "interfaces/ProbewrightHost_ids.h"
#include "project/container/item_helpers.h"
#include "project/nodes/base_node.h"
#include "project/types/node_info.h"

namespace pw::host {

namespace {
// The texts of the host's own item types.
const GUID kProjectTypeKeyValue = keys::kProjectNodeType;
const GUID kItemTypeKeyValue = kItemNodeType;
const GUID kNoParentType = GUID_NULL;
const WideString kProjectTypeName = u"Project";
const WideString kProjectCaption = u"Project";
const WideString kProjectDescription = u"A project: test items and their settings.";
const WideString kProjectFileName = u"Project";
const WideString kProjectExtension = u".pwp";
const WideString kItemTypeName = u"Item";
const WideString kItemCaption = u"Item";
const WideString kItemDescription = u"A project item kept in a file of its own.";
const WideString kItemFileName = u"Item";
const WideString kItemExtension = u".pwi";
const WideString kHostPluginName = u"Probewright";
const GUID kStoresTypeKeyValue = keys::kStoresItemType;
const WideString kStoresTypeName(project::kStoresTexts.typeName);
const WideString kStoresCaption(project::kStoresTexts.caption);
const WideString kStoresDescription(project::kStoresTexts.description);
const WideString kStoresFileName(project::kStoresItemName);
const WideString kStoresExtension(project::kStoresTexts.extension);

// The null parent type leaves a project without a required parent type, while Item and Stores name
// the project type as theirs. Of these three, only the project passes a config info class; the
// other two leave that argument to its default.
project::TProjectNodeInfo ProjectTypeInfo() {
  auto info = project::FileItemTypeInfo(
      kProjectTypeKeyValue, kProjectTypeName, kProjectCaption, kProjectDescription, kNoParentType, kProjectFileName,
      kProjectExtension, kHostPluginName,
      &project::ConfigInfoClass<project::TpwFileProjectNodeSeparateFolderConfigInfo>);
  info.numberedNames = true;
  return info;
}

project::TProjectNodeInfo ItemTypeInfo() {
  auto info = project::FileItemTypeInfo(kItemTypeKeyValue, kItemTypeName, kItemCaption, kItemDescription,
                                        kProjectTypeKeyValue, kItemFileName, kItemExtension, kHostPluginName);
  info.numberedNames = true;
  info.flag12 = true;
  return info;
}

// The Stores item: a container of its own file under the project, one per project.
project::TProjectNodeInfo StoresTypeInfo() {
  auto info = project::FileItemTypeInfo(kStoresTypeKeyValue, kStoresTypeName, kStoresCaption, kStoresDescription,
                                        kProjectTypeKeyValue, kStoresFileName, kStoresExtension, kHostPluginName);
  info.singleInstance = true;
  return info;
}

// Walks a snapshot of the registry's lists.
class TNodeInfoListEnumerator final : public Implements<ComObject, IpwNodeInfoListEnumerator> {
 public:
  // The vector is the enumerator's own, so lists added to or removed from the registry later do
  // not disturb a walk in progress, and the references keep the lists alive until it ends.
  explicit TNodeInfoListEnumerator(std::vector<ComPtr<IpwProjectItemTypeProvider>> lists) : lists_(std::move(lists)) {}
  HRESULT Reset() override {
    position_ = -1;
    return S_OK;
  }
  VARIANT_BOOL MoveNext() override {
    // The size is cast to a signed type because position_ starts at -1: compared with an unsigned
    // size, -1 would become a huge number and the walk would never start. With two lists the calls
    // answer True at 0, True at 1 and False at 2; further calls stay at 2.
    if (position_ < static_cast<long>(lists_.size())) ++position_;
    return ToWordBool(position_ < static_cast<long>(lists_.size()));
  }
  HRESULT GetCount(std::int32_t* count) override {
    return SafeCall([&] { SetOutCount(count, lists_); });
  }
  HRESULT GetCurrent(IpwProjectItemTypeProvider** list) override {
    return SafeCall([&] { SetOutItem(list, lists_, position_); });
  }

 private:
  std::vector<ComPtr<IpwProjectItemTypeProvider>> lists_;
  long position_ = -1;
};
}  // namespace

void TProjectRegistry::SetSuiteOpen(bool open) {
  std::lock_guard guard(lock_);
  suiteOpen_ = open;
}
void TProjectRegistry::AddNode(IpwProjectNode* node) {
  std::lock_guard guard(lock_);
  // The node must not be nil, since GetNodeByKey calls GetKey on each entry. When two nodes have
  // the same key, the one added first is found.
  nodes_.emplace_back(node);
}
void TProjectRegistry::SetCurrentNode(IpwProjectNode* node) {
  // The listener is copied under the lock and called after the inner block ends. The mutex is not
  // recursive, so a listener that asks for the current node would deadlock if it were called
  // inside.
  std::function<void(IpwProjectNode*)> listener;
  {
    std::lock_guard guard(lock_);
    if (current_.Get() == node) return;
    current_ = node;
    listener = currentListener_;
  }
  if (listener) listener(node);
}
void TProjectRegistry::SetCurrentNodeListener(std::function<void(IpwProjectNode*)> listener) {
  std::lock_guard guard(lock_);
  currentListener_ = std::move(listener);
}
void TProjectRegistry::SetCurrentLanguage(const GUID& key) {
  std::lock_guard guard(lock_);
  language_ = key;
}
void TProjectRegistry::SetRunItem(IcvKeyItem* item) {
  std::lock_guard guard(lock_);
  runItem_ = item;
}
void TProjectRegistry::SetSuiteRoot(IpwProjectNode* root) {
  std::lock_guard guard(lock_);
  suiteRoot_ = root;
}
void TProjectRegistry::SetDefaultProject(IpwProjectNode* project) {
  std::lock_guard guard(lock_);
  defaultProject_ = project;
}
void TProjectRegistry::AddItemTypes(IpwProjectItemTypeProvider* list) {
  std::lock_guard guard(lock_);
  // A nil list is ignored, but a list added twice is kept twice, and GetNodeInfoLists then shows
  // it twice.
  if (list) itemTypes_.emplace_back(list);
}
void TProjectRegistry::RemoveItemTypes(IpwProjectItemTypeProvider* list) {
  std::lock_guard guard(lock_);
  // Compares interface pointers, so the caller must pass the same pointer it added. Duplicates all
  // go in one call, and an unknown pointer changes nothing.
  std::erase_if(itemTypes_, [&](const auto& l) { return l.Get() == list; });
}
std::vector<ComPtr<IpwProjectItemTypeProvider>> TProjectRegistry::ItemTypeLists() const {
  std::lock_guard guard(lock_);
  return itemTypes_;
}
void TProjectRegistry::SetCanEdit(bool canEdit) {
  std::lock_guard guard(lock_);
  canEdit_ = canEdit;
}
std::vector<ComPtr<IpwProjectNode>> TProjectRegistry::EditsBegun() const {
  std::lock_guard guard(lock_);
  return editsBegun_;
}
// Drops the suite's nodes, item-type lists and records. The language, the edit permission, the
// listener, the edit hook, the evaluator and a pending stop request stay as they were. The current
// node is reset without telling the listener.
void TProjectRegistry::Clear() {
  // These two vectors are declared before the guard, so they are destroyed after it. The
  // references they hold to lists and nodes are therefore released once the mutex is free, and a
  // destructor that calls the registry does not deadlock on them.
  std::vector<ComPtr<IpwProjectItemTypeProvider>> lists;
  std::vector<ComPtr<IpwProjectNode>> nodes;
  std::lock_guard guard(lock_);
  lists.swap(itemTypes_);
  nodes = nodes_;
  for (auto& n : nodes) {
    // Breaks the cycles between parents and children, which would otherwise keep the nodes alive.
    // Nodes that are not TNodeWithChildren are left to their owners. The call is made with the
    // lock held, so ClearChildren must not call back into the registry.
    if (auto* node = dynamic_cast<TNodeWithChildren*>(n.Get())) node->ClearChildren();
  }
  suiteRoot_ = nullptr;
  defaultProject_ = nullptr;
  editsBegun_.clear();
  sccNotices_.clear();
  nodes_.clear();
  current_ = nullptr;
  runItem_ = nullptr;
  suiteOpen_ = false;
}

HRESULT TProjectRegistry::IsSuiteOpen(VARIANT_BOOL* open) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOutValue<VARIANT_BOOL>(open, ToWordBool(suiteOpen_));
  });
}

HRESULT TProjectRegistry::GetCurrentNode(IpwProjectNode** node) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOut(node, current_);
  });
}

HRESULT TProjectRegistry::GetSuiteRoot(IpwProjectNode** root) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    // A root that has been set stays hidden while the suite is closed: the call succeeds and
    // answers nil.
    SetOut(root, suiteOpen_ ? suiteRoot_ : ComPtr<IpwProjectNode>());
  });
}

HRESULT TProjectRegistry::GetDefaultProject(IpwProjectNode** project) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOut(project, defaultProject_);
  });
}

HRESULT TProjectRegistry::GetNodeInfoLists(IpwNodeInfoListEnumerator** lists) {
  return SafeCall([&] { SetOut(lists, MakeObject<TNodeInfoListEnumerator>(ItemTypeLists())); });
}

HRESULT TProjectRegistry::GetNodeInfo(const GUID& typeKey, IpwProjectNodeInfo** info) {
  return SafeCall([&] {
    // Works on a copy of the lists, so the plug-ins' code runs without the registry's lock. The
    // first matching type wins, which gives lists added earlier precedence over later ones.
    for (const auto& list : ItemTypeLists()) {
      std::int32_t count = 0;
      OleCheck(list->GetItemTypeCount(&count));
      for (std::int32_t i = 0; i < count; ++i) {
        ComPtr<IpwProjectNodeInfo> candidate;
        OleCheck(list->GetItemTypeInfo(i, candidate.Put()));
        GUID key{};
        // A candidate that is nil or cannot tell its key is passed over, whereas a failing
        // GetItemTypeCount or GetItemTypeInfo ends the whole search with that failure.
        if (candidate && Succeeded(candidate->GetKey(&key)) && key == typeKey) return SetOut(info, candidate);
      }
    }
    SetOut(info, UnavailableTypeInfo(typeKey, nodeManager_));
  });
}

// The node is not looked at: one flag answers for all nodes.
HRESULT TProjectRegistry::CanEdit(IpwProjectNode*, VARIANT_BOOL* result) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOutValue<VARIANT_BOOL>(result, ToWordBool(canEdit_));
  });
}

HRESULT TProjectRegistry::BeginEdit(IpwProjectNode* owner) {
  return SafeCall([&] {
    std::function<void(IpwProjectNode*)> hook;
    {
      std::lock_guard guard(lock_);
      // Recorded before the hook runs, so the edit stays in the list even when the hook raises and
      // the call answers a failure.
      editsBegun_.emplace_back(owner);
      hook = beginEditHook_;
    }
    if (hook) hook(owner);
  });
}

void TProjectRegistry::SetBeginEditHook(std::function<void(IpwProjectNode*)> hook) {
  std::lock_guard guard(lock_);
  beginEditHook_ = std::move(hook);
}

HRESULT TProjectRegistry::GetNodeByKey(const GUID& key, IpwProjectNode** node) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    for (const auto& n : nodes_) {
      GUID k{};
      // GetKey runs with the registry's lock held, so a node must answer it without calling the
      // registry. A node that fails to tell its key is skipped, and a key nobody has gives nil
      // with success.
      if (Succeeded(n->GetKey(&k)) && k == key) return SetOut(node, n);
    }
    SetOut(node, ComPtr<IpwProjectNode>());
  });
}

HRESULT TProjectRegistry::GetCurrentLanguageKey(GUID* key) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOutValue(key, language_);
  });
}

HRESULT TProjectRegistry::GetOwnerKind(std::int32_t* kind) {
  return SafeCall([&] { SetOutValue<std::int32_t>(kind, ownerKind_.load()); });
}

HRESULT TProjectRegistry::StopRun(std::int32_t, std::int32_t) {
  RequestStop();
  return S_OK;
}

void TProjectRegistry::SetEvaluator(Evaluator evaluator) {
  // The evaluator is wrapped before the lock is taken, and an empty function becomes a null
  // pointer, which Evaluate reads as none set. After the swap `made` holds the old one and, being
  // declared before the guard, lets it go after unlocking.
  auto made = evaluator ? std::make_shared<const Evaluator>(std::move(evaluator)) : nullptr;
  std::lock_guard guard(lock_);
  evaluator_.swap(made);
}

HRESULT TProjectRegistry::Evaluate(BSTR text, const VARIANT& context, VARIANT* result) {
  if (!result) return E_POINTER;
  // VariantInit overwrites without freeing, so the caller must pass a variant that owns nothing.
  // It also leaves the result empty when no evaluator is set.
  VariantInit(result);
  std::shared_ptr<const Evaluator> evaluator;
  {
    std::lock_guard guard(lock_);
    // The shared pointer keeps this evaluator alive for the whole call, even if SetEvaluator
    // replaces it meanwhile. The expression runs without the lock, so it can use the registry.
    evaluator = evaluator_;
  }
  if (!evaluator) return E_NOTIMPL;
  return (*evaluator)(BstrView(text), context, result);
}

HRESULT TProjectRegistry::IsStopRequested(VARIANT_BOOL* requested) {
  if (!requested) return E_POINTER;
  // The run state's own flag counts too, so a stop set there directly is seen without RequestStop
  // having been called.
  const bool stop = stopRequested_.load() || (run_ && run_->Stopping());
  *requested = stop ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT TProjectRegistry::GetCurrentItem(IcvKeyItem** item) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOut(item, runItem_);
  });
}

HRESULT TProjectRegistry::GetRunState(GUID* state) {
  return SafeCall([&] { SetOutValue(state, run_ ? run_->State() : GUID_NULL); });
}

std::vector<TProjectRegistry::SccNotice> TProjectRegistry::SccNotices() const {
  std::lock_guard guard(lock_);
  return sccNotices_;
}
HRESULT TProjectRegistry::BeginReload(IpwProjectNode* node) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    // Notices of a reload carry the node alone, with a nil child; ChildAdded and ChildRemoved put
    // the container in the first place and the child in the second.
    sccNotices_.push_back({"BeginReload", ComPtr<IpwProjectNode>(node), nullptr});
  });
}
HRESULT TProjectRegistry::EndReload(IpwProjectNode* node) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    sccNotices_.push_back({"EndReload", ComPtr<IpwProjectNode>(node), nullptr});
  });
}
HRESULT TProjectRegistry::ChildAdded(IpwProjectNode* container, IpwProjectNode* child) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    sccNotices_.push_back({"ChildAdded", ComPtr<IpwProjectNode>(container), ComPtr<IpwProjectNode>(child)});
  });
}
HRESULT TProjectRegistry::ChildRemoved(IpwProjectNode* container, IpwProjectNode* child) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    sccNotices_.push_back({"ChildRemoved", ComPtr<IpwProjectNode>(container), ComPtr<IpwProjectNode>(child)});
  });
}

std::int32_t THostProjectUpdate::Depth() const {
  std::lock_guard guard(lock_);
  return depth_;
}
std::vector<WideString> THostProjectUpdate::Notices() const {
  std::lock_guard guard(lock_);
  return notices_;
}
HRESULT THostProjectUpdate::BeginProjectUpdate() {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    ++depth_;
    notices_.push_back(u"begin");
  });
}
HRESULT THostProjectUpdate::EndProjectUpdate() {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    // An end without a begin fails and leaves no notice, so the depth never falls below zero.
    // Brackets may nest: begin, begin, end leaves a depth of 1.
    if (depth_ == 0) throw EOleSysError(u"No project update is open.", E_UNEXPECTED);
    --depth_;
    notices_.push_back(u"end");
  });
}
HRESULT THostProjectUpdate::NodeFilesRemoved(IpwProjectNode* node, IpwStringCollection* files) {
  return SafeCall([&] {
    // The line is built before the lock is taken, so the node and the collection are called
    // without it. A node "A" with files x and y gives "removed A: x, y"; a nil node with nil files
    // gives "removed :". If a name or a file cannot be read, nothing is recorded.
    WideString line = u"removed ";
    if (node) {
      BString name;
      OleCheck(node->GetName(name.Put()));
      line += name.Str();
    }
    line += u":";
    std::int32_t count = 0;
    if (files) OleCheck(files->GetCount(&count));
    for (std::int32_t i = 0; i < count; ++i) {
      BString file;
      OleCheck(files->GetItem(i, file.Put()));
      line += (i ? u", " : u" ") + file.Str();
    }
    std::lock_guard guard(lock_);
    notices_.push_back(line);
  });
}

HRESULT THostItemTypes::GetKey(GUID* key) {
  return SafeCall([&] { SetOutValue(key, kHostItemTypesKey); });
}
HRESULT THostItemTypes::GetItemTypeCount(std::int32_t* count) {
  // This count must agree with the bound and the chain of cases in GetItemTypeInfo, since
  // GetNodeInfo walks the indexes from 0 up to it.
  return SafeCall([&] { SetOutValue<std::int32_t>(count, 5); });
}
HRESULT THostItemTypes::AddNewItem(IpwProjectNode*, const GUID&, BSTR, IpwProjectNode** node) {
  if (node) *node = nullptr;
  return E_NOTIMPL;
}
HRESULT THostItemTypes::GetItemTypeInfo(std::int32_t index, IpwProjectNodeInfo** info) {
  return SafeCall([&] {
    // Lets only 0 to 4 through, which is why the last case below needs no test of its own. A new
    // type needs a new case and a higher number both here and in GetItemTypeCount.
    CheckIndex(index, 5);
    ComPtr<IpwProjectNodeInfo> made =
        MakeObject<project::TpwFileProjectNodeInfo>(manager_, index == 0   ? ProjectTypeInfo()
                                                              : index == 1 ? ItemTypeInfo()
                                                              : index == 2 ? StoresTypeInfo()
                                                              : index == 3 ? EventsTypeInfo()
                                                                           : EventControlTypeInfo());
    SetOut(info, made);
  });
}

std::vector<THostNodeEvents::Record> THostNodeEvents::Changes() const {
  std::lock_guard guard(lock_);
  return changes_;
}
void THostNodeEvents::ClearChanges() {
  std::lock_guard guard(lock_);
  changes_.clear();
}
// The answer reports the recording alone. The listener is called even when recording failed, and
// what it raises is swallowed so that it cannot reach the node that sent the event. The listener
// is read without the lock, so it must be set before events can arrive from other threads.
HRESULT THostNodeEvents::NodeChanged(std::int32_t kind, IpwProjectNode* node) {
  const HRESULT hr = SafeCall([&] {
    std::lock_guard guard(lock_);
    changes_.push_back({kind, ComPtr<IpwProjectNode>(node)});
  });
  if (listener_) {
    try {
      listener_();
    } catch (...) {
    }
  }
  return hr;
}

std::vector<WideString> TDiagnosticLog::Lines() const {
  std::lock_guard guard(lock_);
  return lines_;
}

HRESULT TDiagnosticLog::Write(BSTR text) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    lines_.emplace_back(BstrView(text));
  });
}

// Does not raise for a nil node or a failing GetName, so a notice is still written, for example
// "BeforeLoad ?".
WideString NoticeName(IpwProjectNode* node) {
  BString name;
  if (!node || Failed(node->GetName(name.Put()))) return u"?";
  return WideString(name.View());
}

// Takes the lock itself, so a caller must not hold it already; the callers build the line,
// including the node's name, before coming here.
void TProjectService::Add(WideString line) {
  std::lock_guard guard(lock_);
  notices_.push_back(std::move(line));
}
std::vector<WideString> TProjectService::Notices() const {
  std::lock_guard guard(lock_);
  return notices_;
}
void TProjectService::ClearNotices() {
  std::lock_guard guard(lock_);
  notices_.clear();
}
HRESULT TProjectService::BeforeLoad(IpwProjectNode* node) {
  return SafeCall([&] { Add(u"BeforeLoad " + NoticeName(node)); });
}
HRESULT TProjectService::NodeUnloaded(IpwProjectNode* node) {
  return SafeCall([&] { Add(u"Unloaded " + NoticeName(node)); });
}
HRESULT TProjectService::BeforeSave(IpwProjectNode* node) {
  return SafeCall([&] { Add(u"BeforeSave " + NoticeName(node)); });
}
HRESULT TProjectService::HasUnsavedChanges(IpwProjectNode*, VARIANT_BOOL* result) {
  return SafeCall([&] { SetOutValue<VARIANT_BOOL>(result, ToWordBool(unsaved_.load())); });
}
HRESULT TProjectService::CanShowProperties(IpwProjectNode*, VARIANT_BOOL* result) {
  return SafeCall([&] { SetOutValue<VARIANT_BOOL>(result, ToWordBool(canShowProperties_.load())); });
}
void TProjectService::QueueDropAnswer(bool answer) {
  std::lock_guard guard(lock_);
  dropAnswers_.push_back(answer);
}
HRESULT TProjectService::MayDropNodeData(IpwProjectNode* node, VARIANT_BOOL* result) {
  return SafeCall([&] {
    Add(u"MayDropData " + NoticeName(node));
    VARIANT_BOOL modified = VARIANT_FALSE;
    // A node without the persistent interface leaves the flag False and counts as unmodified, so
    // its data may be dropped.
    if (auto persistent = QueryAs<IpwPersistentProjectNode>(node)) OleCheck(persistent->GetModified(&modified));
    bool answer = true;
    if (modified) {
      // Without a configuration the service behaves as if there were no dialogs: modified data is
      // kept and no queued answer is used up.
      if (!config_ || !config_->Interactive()) {
        answer = false;
      } else {
        std::lock_guard guard(lock_);
        // Only modified nodes with dialogs on take from the queue, in the order queued. With yes
        // and no queued, the first such question gets True, the second False and the third fails
        // here, although its "MayDropData" notice is already recorded.
        if (dropAnswers_.empty()) throw EOleSysError(u"No answer queued for the question about unsaved data", E_FAIL);
        answer = dropAnswers_.front();
        dropAnswers_.pop_front();
      }
    }
    SetOutValue<VARIANT_BOOL>(result, ToWordBool(answer));
  });
}
HRESULT TProjectService::ShowProperties(IpwProjectNode* node) {
  return SafeCall([&] { Add(u"Properties " + NoticeName(node)); });
}
HRESULT TProjectService::ConfirmRename(IpwProjectNode* node, BSTR newName, VARIANT_BOOL* result) {
  return SafeCall([&] {
    // The question is recorded whatever the answer, so a refused rename shows as ConfirmRename.
    Add(u"ConfirmRename " + NoticeName(node) + u" " + WideString(BstrView(newName)));
    SetOutValue<VARIANT_BOOL>(result, ToWordBool(confirmRename_.load()));
  });
}
HRESULT TProjectService::NodeRenamed(IpwProjectNode* node, BSTR newName) {
  return SafeCall([&] { Add(u"Renamed " + NoticeName(node) + u" " + WideString(BstrView(newName))); });
}

std::vector<WideString> TFileNotices::Notices() const {
  std::lock_guard guard(lock_);
  return notices_;
}
HRESULT TFileNotices::FileRenamed(IpwProjectNode* node, BSTR oldPath, BSTR newPath) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    // Unlike the project service, this class asks for the node's name while holding its lock, so
    // GetName must not call back into this object.
    notices_.push_back(u"Renamed " + NoticeName(node) + u": " + WideString(BstrView(oldPath)) + u" -> " +
                       WideString(BstrView(newPath)));
  });
}
HRESULT TFileNotices::BeforeReload(IpwProjectNode* node) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    notices_.push_back(u"BeforeReload " + NoticeName(node));
  });
}
// Reload notices are not paired or counted: an AfterReload is recorded even when no BeforeReload
// came before it.
HRESULT TFileNotices::AfterReload(IpwProjectNode* node) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    notices_.push_back(u"AfterReload " + NoticeName(node));
  });
}

}  // namespace pw::host
