/*
 * Keeps the list of accessibility checks chosen for a checkpoint together with the moniker of its
 * page, stores both in the project node's options data and runs the checks on request. Scripts
 * reach the item through a separate run-time object, whose Compare and Check take the item under a
 * lock and call RunCompare or RunCheck on it. Both runs resolve the page (the one given, else the
 * one the moniker finds), update it and hand it to a checker with HasTask as the filter.
 * RunCompare lets the checker post problems one by one, while RunCheck gathers them into a single
 * log entry. The task list and moniker live in memory between ReadFields and WriteFields, and both
 * of these end by resetting the modified mark.
 */
#include "checkpoints/accessibility_item.h"

#include <algorithm>
#include <map>

#include "checkpoints/accessibility/acc_item_editor.h"
#include "checkpoints/accessibility_checker.h"
#include "checkpoints/common/checkpoint_keys.h"
#include "core/automation/dispatch_helpers.h"
#include "core/automation/rect.h"
#include "core/host/host_services.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "openapps/extensions/node_utils.h"
#include "platform/automation/bstr.h"
#include "platform/automation/out_params.h"
#include "platform/com/guid.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "project/nodes/project_helpers.h"
#include "web/options/web_testing_options.h"

namespace pw::checkpoints {

namespace {

WideString Text(std::initializer_list<WideStringView> parts) {
  WideString s;
  for (auto p : parts) s += p;
  return s;
}

}  // namespace

// ---- Helpers ----------------------------------------------------------------------------------

// ---- The run-time object -----------------------------------------------------------------------

TpwWebAccessibilityRuntimeObject::TpwWebAccessibilityRuntimeObject(TpwWebAccProjectItem* item)
    : AutoImplements({IpwWebCheckpointRuntimeObjectAccessability::iid}), item_(item) {}

// Called from the item's destructor. The run-time object holds the item by a plain pointer and may
// outlive it in a script's variable; after this call its methods raise an error instead of
// following the old pointer.
void TpwWebAccessibilityRuntimeObject::Detach() {
  std::lock_guard guard(lock_);
  item_ = nullptr;
}

HRESULT TpwWebAccessibilityRuntimeObject::Compare(const VARIANT& pageObject, const VARIANT& reportDifference,
                                                  const VARIANT&, const VARIANT& messageType, VARIANT_BOOL* retVal) {
  return SafeCall([&] {
    // Written before anything can throw, so a caller that gets a failure status also finds False
    // in the result.
    SetOutBool(retVal, false);
    auto page = PageArgument(pageObject);
    // Left-out arguments mean: report the differences, as errors (kind 3). The third argument is
    // ignored.
    const bool report = ArgumentMissing(reportDifference) ? true : OleVariant(reportDifference).AsBool();
    const std::int32_t kind = ArgumentMissing(messageType) ? 3 : OleVariant(messageType).AsInt();
    ComPtr<IUnknown> hold;
    TpwWebAccProjectItem* item;
    {
      // The lock covers only the copying of the pointer, not the run, so Detach never waits for a
      // whole page check. The reference in hold outlasts the lock and keeps the item from being
      // destroyed when its other owners release it during the run.
      std::lock_guard guard(lock_);
      item = item_;
      if (item) hold = static_cast<IpwEditItem*>(item);
    }
    if (!item) throw EOleSysError(u"The WebAccessibility element no longer exists.", E_UNEXPECTED);
    SetOutBool(retVal, item->RunCompare(page.Get(), report, kind));
  });
}

HRESULT TpwWebAccessibilityRuntimeObject::Check(const VARIANT& pageObject, const VARIANT&, VARIANT_BOOL* retVal) {
  return SafeCall([&] {
    SetOutBool(retVal, false);
    auto page = PageArgument(pageObject);
    ComPtr<IUnknown> hold;
    TpwWebAccProjectItem* item;
    {
      std::lock_guard guard(lock_);
      item = item_;
      if (item) hold = static_cast<IpwEditItem*>(item);
    }
    if (!item) throw EOleSysError(u"The WebAccessibility element no longer exists.", E_UNEXPECTED);
    SetOutBool(retVal, item->RunCheck(page.Get()));
  });
}

// ---- The item ----------------------------------------------------------------------------------

TpwWebAccProjectItem::TpwWebAccProjectItem(IpwProjectNode* parent, const GUID& typeKey, const GUID& key)
    : Implements(parent, typeKey, key, project::kFileStorageKind),
      runtime_(MakeObject<TpwWebAccessibilityRuntimeObject>(this)) {}

TpwWebAccProjectItem::~TpwWebAccProjectItem() { runtime_->Detach(); }

IDispatch* TpwWebAccProjectItem::RuntimeObject() const {
  return static_cast<IpwWebCheckpointRuntimeObjectAccessability*>(runtime_.Get());
}

// Hands out the run-time object's interface, so the reference the caller gets counts on that
// object and does not keep the item alive.
HRESULT TpwWebAccProjectItem::QueryMissingInterface(const IID& riid, void** ppv) noexcept {
  if (riid == IDispatch::iid || riid == IpwWebCheckpointRuntimeObjectAccessability::iid)
    return runtime_->QueryInterface(riid, ppv);
  return Implements::QueryMissingInterface(riid, ppv);
}

bool TpwWebAccProjectItem::Load() {
  if (!project::TpwProjectNode::Load()) return false;
  ReadFields();
  return true;
}

// The fields must reach the data node before the base class saves.
std::int32_t TpwWebAccProjectItem::Save() {
  WriteFields();
  return project::TpwProjectNode::Save();
}

void TpwWebAccProjectItem::WriteFields() {
  if (auto data = DataNode()) {
    ComPtr<IcvOptionsNode> tasks, page;
    OleCheck(data->GetNode(u"Tasks", tasks.Put()));
    ComPtr<IcvOptionsProperties> properties;
    OleCheck(tasks->GetProperties(properties.Put()));
    // Without the clearing, entries of a longer earlier list would stay: going from three tasks to
    // two would leave Task3 behind, and ReadFields would bring it back.
    OleCheck(properties->Clear());
    for (std::size_t i = 0; i < tasks_.size(); ++i)
      OleCheck(properties->SetString(u"Task" + IntToWide(static_cast<long long>(i + 1)), GuidToWideString(tasks_[i])));
    OleCheck(data->GetNode(u"Page", page.Put()));
    ComPtr<IcvOptionsProperties> pageProperties;
    OleCheck(page->GetProperties(pageProperties.Put()));
    OleCheck(pageProperties->SetString(u"Moniker", moniker_));
  }
  ResetModified();
}

// Replaces the tasks and the moniker with the stored ones; without a data node both end up empty.
void TpwWebAccProjectItem::ReadFields() {
  tasks_.clear();
  moniker_.clear();
  auto data = DataNode();
  if (!data) return;
  ComPtr<IcvOptionsNode> tasks, page;
  OleCheck(data->GetNode(u"Tasks", tasks.Put()));
  ComPtr<IcvOptionsProperties> properties;
  OleCheck(tasks->GetProperties(properties.Put()));
  ComPtr<IcvPropertiesIterator> it;
  OleCheck(properties->GetIterator(it.Put()));
  // "TaskN" in the order of N, then the other names in property order.
  std::map<long long, WideString> numbered;
  std::vector<WideString> others;
  while (it && it->HasNext()) {
    CV_PROPERTY_DESCRIPTION d;
    it->Next(d);
    if (d.Type != ptString) continue;
    const WideString& name = d.Name;
    long long n = -1;
    // Only "task" in any case followed by 1 to 18 digits counts as numbered; 18 digits always fit
    // a long long, so stoll cannot overflow. Sorting by number puts Task2 before Task10, which
    // sorting by text would not.
    if (name.size() > 4 && SameTextIgnoringCase(WideStringView(name).substr(0, 4), u"task") && name.size() <= 4 + 18 &&
        std::all_of(name.begin() + 4, name.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
      n = std::stoll(WideToUtf8(WideStringView(name).substr(4)));
    // Of two names with the same number, such as Task1 and Task01, the first met keeps the number
    // and the second joins the other names, so its value is still read.
    if (n >= 0 && !numbered.contains(n)) numbered.emplace(n, name);
    else others.push_back(name);
  }
  std::vector<WideString> order;
  for (auto& [n, name] : numbered) order.push_back(name);
  order.insert(order.end(), others.begin(), others.end());
  for (const auto& name : order) {
    WideString value;
    OleCheck(properties->GetString(name, u"", &value));
    const auto parsed = GuidFromString(WideStringView(value));
    if (!parsed) continue;  // a value that is no GUID is skipped
    const GUID key = *parsed;
    // A repeated key keeps its first place. The list must hold no key twice, since RemoveTask
    // erases a single entry.
    if (std::find(tasks_.begin(), tasks_.end(), key) == tasks_.end()) tasks_.push_back(key);
  }
  OleCheck(data->GetNode(u"Page", page.Put()));
  ComPtr<IcvOptionsProperties> pageProperties;
  OleCheck(page->GetProperties(pageProperties.Put()));
  OleCheck(pageProperties->GetString(u"Moniker", u"", &moniker_));
  ResetModified();
}

// ---- IpwEditableItem, IpwWebAccessibilityItem, IpwEditItem --------------------------------------

HRESULT TpwWebAccProjectItem::GetEditorKey(GUID* key) {
  return SafeCall([&] { SetOutValue(key, kAccessibilityEditorKey); });
}
HRESULT TpwWebAccProjectItem::CreateEditor(IUnknown** editor) {
  return CreateWebAccEditor(Manager(), static_cast<IpwEditItem*>(this), editor);
}
// Setting the value it already has does not mark the item as changed.
void TpwWebAccProjectItem::SetPageMoniker(BSTR value) {
  if (BstrView(value) == moniker_) return;
  moniker_ = WideString(BstrView(value));
  Changed(true);
}
void TpwWebAccProjectItem::GetPageMoniker(BSTR* value) {
  if (value) *value = SysAllocString(moniker_);
}
// Marks the item as changed even when the list was empty, unlike AddTask and RemoveTask, which do
// so only when the list really changes.
void TpwWebAccProjectItem::ClearTasks() {
  tasks_.clear();
  Changed(true);
}
VARIANT_BOOL TpwWebAccProjectItem::HasTask(const GUID& task) {
  return std::find(tasks_.begin(), tasks_.end(), task) != tasks_.end() ? VARIANT_TRUE : VARIANT_FALSE;
}
void TpwWebAccProjectItem::AddTask(const GUID& task) {
  if (HasTask(task)) return;
  tasks_.push_back(task);
  Changed(true);
}
void TpwWebAccProjectItem::RemoveTask(const GUID& task) {
  auto it = std::find(tasks_.begin(), tasks_.end(), task);
  if (it == tasks_.end()) return;
  tasks_.erase(it);
  Changed(true);
}
HRESULT TpwWebAccProjectItem::GetItemKey(GUID* key) {
  return SafeCall([&] { SetOutValue(key, Key()); });
}
HRESULT TpwWebAccProjectItem::GetItemName(BSTR* name) {
  return SafeCall([&] { SetOut(name, Name()); });
}
// Brings the data node up to date without the base class's Save that Save goes on to.
HRESULT TpwWebAccProjectItem::WriteData() {
  return SafeCall([&] { WriteFields(); });
}
// Drops task and moniker changes not yet written to the data node.
HRESULT TpwWebAccProjectItem::ReadData() {
  return SafeCall([&] { ReadFields(); });
}
HRESULT TpwWebAccProjectItem::GetErrorCode(std::int32_t* code) {
  return SafeCall([&] { SetOutValue(code, ErrorCode()); });
}
HRESULT TpwWebAccProjectItem::GetChangeCount(std::int32_t* count) {
  return SafeCall([&] { SetOutValue(count, ChangeCount()); });
}
HRESULT TpwWebAccProjectItem::GetProjectNode(IUnknown** node) {
  return SafeCall([&] { SetOut(node, ComPtr<IUnknown>(AsNode())); });
}

// ---- Runs ------------------------------------------------------------------------------------

WideString TpwWebAccProjectItem::MaskedMoniker() { return MaskMonikerByOption(Manager(), moniker_); }

ComPtr<IUnknown> TpwWebAccProjectItem::FindPage() { return FindPageByMoniker(Manager(), AsNode(), moniker_); }

// A given page wins and the stored moniker is then not looked at. Callers take a nil answer as a
// failed run and post the text in problem.
ComPtr<IpwSysNode> TpwWebAccProjectItem::ResolvePage(IUnknown* given, WideString& problem) {
  if (given) return ResolveRunPage(given, problem);
  // The stored page not open: one entry, the lookup's reason in it.
  WideString notFound;
  auto found = FindPageByMoniker(Manager(), AsNode(), moniker_, &notFound);
  return ResolveRunPage(found.Get(), problem, notFound);
}

// The entry's details are the first non-empty of: the given details, the page's full name, the
// fallback. Without a test log nothing is posted and no error is raised.
void TpwWebAccProjectItem::Post(bool error, WideStringView message, WideStringView details, IUnknown* page,
                                WideStringView fallback) {
  auto log = GetTestLog(Manager());
  if (!log) return;
  WideString text(details);
  if (text.empty() && page) GetObjectFullName(Manager(), page, text);
  if (text.empty()) text = WideString(fallback);
  BString m(message), d(text);
  if (error) SafeCallCheck(log->Error(m.Get(), d.Get(), kCheckpointLogPriority));
  else SafeCallCheck(log->Message(m.Get(), d.Get(), kCheckpointLogPriority));
}

// reportDifference and messageType reach only the checker's own posts. An unresolved page is
// posted as an error and a passed run as a message even when reportDifference is False. A check
// that fails with a status raises out of here to Compare's SafeCall, so no success message
// follows.
bool TpwWebAccProjectItem::RunCompare(IUnknown* given, bool reportDifference, std::int32_t messageType) {
  WideString problem;
  auto page = ResolvePage(given, problem);
  if (!page) {
    Post(true, problem, {}, given, moniker_);
    return false;
  }
  SafeCallCheck(page->Update());
  TpwWebAccessibilityCheckpoints checker(Manager(), reportDifference, messageType);
  // The order of tasks_ has no effect on the run: the checker goes through the checks in its own
  // order and only asks whether each is selected.
  const bool passed = RunAccessibilityChecks(
      checker, [&](const GUID& key) { return HasTask(key) != VARIANT_FALSE; }, page.Get());
  if (passed)
    Post(false, WideFormat(u"The %s checkpoint has beed passed successfully.", {Name()}), {}, page.Get(), moniker_);
  return passed;
}

bool TpwWebAccProjectItem::RunCheck(IUnknown* given) {
  // Taken before the page is resolved, because the entry for an unresolved page must still name
  // what was asked for: the given object's full name, else the stored moniker.
  WideString name;
  if (given) GetObjectFullName(Manager(), given, name);
  else name = moniker_;
  auto verdict = [&](bool passed) {
    return passed
               ? WideFormat(u"The web accessibility checkpoint \"%s\" passed.", {Name()})
               : WideFormat(u"The web accessibility checkpoint \"%s\" failed. See Additional Information for details.",
                            {Name()});
  };
  WideString problem;
  auto page = ResolvePage(given, problem);
  if (!page) {
    Post(true, verdict(false), Text({problem, u"\r\n\r\n", name}), given, moniker_);
    return false;
  }
  SafeCallCheck(page->Update());
  // This checker posts nothing itself; its collected lines become the details of the one entry
  // below.
  TpwWebAccessibilityCheckpoints2 checker(Manager());
  const bool passed = RunAccessibilityChecks(
      checker, [&](const GUID& key) { return HasTask(key) != VARIANT_FALSE; }, page.Get());
  WideString details = checker.CollectedText();
  // No text was collected, as when all checks passed, so the page's full name stands in as the
  // details.
  if (details.empty()) GetObjectFullName(Manager(), page.Get(), details);
  auto log = GetLogObject(Manager());
  // A log that lacks the extended interface gets no entry; the verdict is then only the return
  // value.
  if (auto extended = QueryAs<IpwExtendedTestLog>(log.Get())) {
    VARIANT null{};
    null.vt = VT_NULL;
    const OleVariant text(verdict(passed)), additional(details);
    if (passed)
      SafeCallCheck(extended->Checkpoint(text.Get(), additional.Get(), kCheckpointLogPriority, null, null, -1));
    else SafeCallCheck(extended->Error(text.Get(), additional.Get(), kCheckpointLogPriority, null, null, -1));
  }
  return passed;
}

}  // namespace pw::checkpoints
