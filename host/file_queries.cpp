/*
 * Answers questions about files from scripted or fixed answers, and keeps registered objects and
 * editor providers by GUID key together with logs of calls made to them. Both file queries go
 * through Ask, which chooses the answer and records the question; the reload manager puts a cache
 * of answers in front of it while a batch is open. TProviderRegistry guards its maps, flags and
 * logs with one mutex and hands out copies, so callers can walk a result while other threads go on
 * registering.
 */
#include "host/file_queries.h"
#include "host/project_services.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

#include <utility>
#include "project/nodes/project_helpers.h"

namespace pw::host {

// Answers are used in the order queued, one for each question asked while the host is interactive.
// Without dialogs Ask leaves the queue untouched.
void TFileQuestions::QueueAnswer(bool answer) {
  std::lock_guard guard(lock_);
  answers_.push_back(answer);
}

std::vector<FileQuestion> TFileQuestions::Questions() const {
  std::lock_guard guard(lock_);
  return questions_;
}

bool TFileQuestions::Ask(BSTR fileName, WideString text) {
  WideString name(BstrView(fileName));
  std::lock_guard guard(lock_);
  bool answer = withoutDialogs_;
  if (config_->Interactive()) {
    // Thrown before the question is recorded, so Questions lists only questions that got an
    // answer.
    if (answers_.empty()) throw EOleSysError(u"The test host has no answer for the file " + name, E_FAIL);
    answer = answers_.front();
    answers_.pop_front();
  }
  questions_.push_back({name, answer, std::move(text)});
  return answer;
}

HRESULT TFileReloadManager::ReloadWanted(BSTR fileName, IUnknown* node, VARIANT_BOOL* reload) {
  return SafeCall([&] {
    // Checked before Ask, which takes an answer off the queue and records the question.
    CheckOut(reload);
    WideString name(BstrView(fileName));
    {
      std::lock_guard guard(batchLock_);
      auto at = batchAnswers_.find(name);
      // The cache goes by file name alone: another node asking about the same file in the batch
      // gets the first answer. The lock ends with this block, so it is not held while Ask takes
      // its own.
      if (batchDepth_ > 0 && at != batchAnswers_.end()) return SetOutBool(reload, at->second);
    }
    WideString fullName;
    // An object that is no project node leaves the name empty; the question is still asked, with
    // nothing after "Project element: ".
    if (auto projectNode = QueryAs<IpwProjectNode>(node)) fullName = project::GetNodeDisplayPath(projectNode.Get());
    WideString text = u"Project element: " + fullName + u"\r\nFile: " + name;
    bool answer = Ask(fileName, std::move(text));
    {
      std::lock_guard guard(batchLock_);
      // The depth is tested again because the batch may have ended on another thread during Ask.
      // An answer stored after that would still be there for the next batch.
      if (batchDepth_ > 0) batchAnswers_.emplace(name, answer);
    }
    SetOutBool(reload, answer);
  });
}

HRESULT TFileReloadManager::BeginReloadBatch() {
  return SafeCall([&] {
    std::lock_guard guard(batchLock_);
    ++batchDepth_;
  });
}

HRESULT TFileReloadManager::EndReloadBatch() {
  return SafeCall([&] {
    std::lock_guard guard(batchLock_);
    if (batchDepth_ == 0) throw EOleSysError(u"No reload batch is open.", E_UNEXPECTED);
    // Only the outermost end forgets the answers: after Begin, Begin, End the depth is 1 and they
    // stay; the next End brings it to 0 and clears them.
    if (--batchDepth_ == 0) batchAnswers_.clear();
  });
}

std::int32_t TFileReloadManager::BatchDepth() const {
  std::lock_guard guard(batchLock_);
  return batchDepth_;
}

HRESULT TUnsavedFileQuery::LoadFromUnsavedFile(BSTR fileName, VARIANT_BOOL* load) {
  return SafeCall([&] { SetOutValue<VARIANT_BOOL>(load, ToWordBool(Ask(fileName))); });
}

// Only unavailable keys are stored, so a key never mentioned counts as not marked. The mark is
// independent of registration: it can be set before an object is registered, and it outlasts
// UnregisterObject and Clear.
void TProviderRegistry::SetAvailable(const GUID& key, bool available) {
  std::lock_guard guard(lock_);
  if (available)
    unavailable_.erase(key);
  else
    unavailable_[key] = true;
}

void TProviderRegistry::SetRefuseChanges(bool refuse) {
  std::lock_guard guard(lock_);
  refuseChanges_ = refuse;
}

std::vector<WideString> TProviderRegistry::ChangeQuestions() const {
  std::lock_guard guard(lock_);
  return changeQuestions_;
}

void TProviderRegistry::ClearChangeQuestions() {
  std::lock_guard guard(lock_);
  changeQuestions_.clear();
}

namespace {
WideString ItemName(IUnknown* item) {
  ComPtr<IpwProjectNode> node;
  // A missing item, or one that is no project node, is logged as "?" instead of failing the call.
  if (!item || Failed(item->QueryInterface(IpwProjectNode::iid, node.PutVoid())) || !node) return u"?";
  return project::NodeName(node.Get());
}
}  // namespace

HRESULT TProviderRegistry::CanChangeItem(IUnknown* item, VARIANT_BOOL* allowed) {
  return SafeCall([&] {
    CheckOut(allowed);
    // Finding the name calls into the item, so it is done before locking: an item that called back
    // into the registry would otherwise block on the mutex, which is not recursive.
    const WideString name = ItemName(item);
    std::lock_guard guard(lock_);
    // Recorded whether the change is then allowed or refused.
    changeQuestions_.push_back(u"CanChangeItem " + name);
    *allowed = refuseChanges_ ? VARIANT_FALSE : VARIANT_TRUE;
  });
}

HRESULT TProviderRegistry::ItemChangeDone(IUnknown* item) {
  return SafeCall([&] {
    const WideString name = ItemName(item);
    std::lock_guard guard(lock_);
    changeQuestions_.push_back(u"ItemChangeDone " + name);
  });
}

void TProviderRegistry::Clear() {
  // Declared before the guard, so they are destroyed after it: the references are dropped once the
  // mutex is free, and an object whose destructor calls the registry does not deadlock. The logs,
  // the unavailable marks and the refusal flag stay as they are.
  std::map<GUID, std::vector<ComPtr<IUnknown>>> old;
  std::map<GUID, ComPtr<IpwProjectItemEditorProvider>> oldEditors;
  std::lock_guard guard(lock_);
  old.swap(objects_);
  oldEditors.swap(editors_);
}

std::vector<WideString> TProviderRegistry::EditorNotices() const {
  std::lock_guard guard(lock_);
  return editorNotices_;
}

ComPtr<IpwProjectItemEditorProvider> TProviderRegistry::EditorProvider(const GUID& key) const {
  std::lock_guard guard(lock_);
  auto it = editors_.find(key);
  return it == editors_.end() ? nullptr : it->second;
}

std::vector<ComPtr<IpwProjectItemEditorProvider>> TProviderRegistry::EditorProviders() const {
  std::lock_guard guard(lock_);
  std::vector<ComPtr<IpwProjectItemEditorProvider>> out;
  for (const auto& [key, provider] : editors_) out.push_back(provider);
  return out;
}

HRESULT TProviderRegistry::RegisterEditorProvider(IUnknown* provider) {
  return SafeCall([&] {
    auto editor = QueryAs<IpwProjectItemEditorProvider>(provider);
    if (!editor) OleError(E_INVALIDARG);
    GUID key{};
    // The provider names its own key. It is asked before the lock is taken, and a failure here
    // leaves both the notices and the map unchanged.
    OleCheck(editor->GetKey(&key));
    ComPtr<IpwProjectItemEditorProvider> replaced;
    std::lock_guard guard(lock_);
    editorNotices_.push_back(u"register " + GuidToWideString(key));
    // For a new key the map first makes an empty entry, so replaced stays null. Otherwise it takes
    // the former provider and, declared before the guard, releases it after the unlock.
    replaced = std::exchange(editors_[key], editor);
  });
}

HRESULT TProviderRegistry::UnregisterEditorProvider(const GUID& editorKey) {
  // Outlives the guard, so the provider is released outside the lock.
  ComPtr<IpwProjectItemEditorProvider> gone;
  std::lock_guard guard(lock_);
  editorNotices_.push_back(u"unregister " + GuidToWideString(editorKey));
  auto it = editors_.find(editorKey);
  if (it == editors_.end()) return S_FALSE;
  gone = std::move(it->second);
  editors_.erase(it);
  return S_OK;
}

HRESULT TProviderRegistry::GetRegisteredObject(const GUID& key, IUnknown** object, std::int32_t index) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    requests_.push_back(u"GetRegisteredObject " + GuidToWideString(key) + u" " + IntToWide(index));
    // Nulled first, so a key without objects succeeds with a null object.
    SetOut(object, ComPtr<IUnknown>());
    auto at = objects_.find(key);
    if (at == objects_.end() || at->second.empty()) return;
    const auto& list = at->second;
    // Any negative index means the object registered last: with three under the key, both -1 and
    // -5 give the third.
    if (index < 0) return SetOut(object, list.back());
    SetOutItem(object, list, index);
  });
}

HRESULT TProviderRegistry::RegisterObject(const GUID& key, IUnknown* object) {
  return SafeCall([&] {
    if (!object) throw EOleSysError(u"No object", E_INVALIDARG);
    std::lock_guard guard(lock_);
    // A key collects its objects in order of registration, repeats included; a new one does not
    // replace the earlier ones.
    objects_[key].emplace_back(object);
  });
}

HRESULT TProviderRegistry::UnregisterObject(const GUID& key) {
  return SafeCall([&] {
    // Takes all the key's objects at once and releases them after the unlock. A key that has none
    // is no error here.
    std::vector<ComPtr<IUnknown>> gone;
    std::lock_guard guard(lock_);
    auto at = objects_.find(key);
    if (at == objects_.end()) return;
    gone.swap(at->second);
    objects_.erase(at);
  });
}

HRESULT TProviderRegistry::IsRegistered(const GUID& key, VARIANT_BOOL* result) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    requests_.push_back(u"IsRegistered " + GuidToWideString(key));
    auto at = objects_.find(key);
    // The unavailable mark does not count here, so a key can be registered and still not be
    // available.
    SetOutValue<VARIANT_BOOL>(result, ToWordBool(at != objects_.end() && !at->second.empty()));
  });
}

HRESULT TProviderRegistry::IsAvailable(const GUID& key, VARIANT_BOOL* result) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    requests_.push_back(u"IsAvailable " + GuidToWideString(key));
    auto at = objects_.find(key);
    bool registered = at != objects_.end() && !at->second.empty();
    SetOutValue<VARIANT_BOOL>(result, ToWordBool(registered && unavailable_.count(key) == 0));
  });
}

std::vector<WideString> TProviderRegistry::Requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}
std::vector<WideString> TProviderRegistry::ReloadNotices() const {
  std::lock_guard guard(lock_);
  return reloadNotices_;
}
HRESULT TProviderRegistry::BeforeReload(IpwProjectNode* node) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    reloadNotices_.push_back(u"BeforeReload " + NoticeName(node));
  });
}
HRESULT TProviderRegistry::AfterReload(IpwProjectNode* node) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    reloadNotices_.push_back(u"AfterReload " + NoticeName(node));
  });
}

}  // namespace pw::host
