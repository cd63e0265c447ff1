// TpwWebAccProjectItem: a WebAccessibility element of the WebTesting collection, an item with a
// file of its own that stores its task list (the keys of the selected checks, in the order added)
// and its page moniker; and its run-time object, whose Check and Compare run the selected checks
// on the page (accessibility_checker.h) and post the result to the host's test log.
//
// Stored data (the item's data node): child "Tasks" with string properties "Task1".."TaskN"
// (the braced upper-case GUIDs in task order); child "Page" with "Moniker". Reading takes the
// "TaskN" properties in the order of N (others after them, in property order: options files
// keep names sorted, so "Task10" would come before "Task2"); a value that is no GUID is skipped;
// a GUID met again is skipped; the next save numbers them from 1 again.
//
// The page of a run: the given page object, else the moniker's. The moniker is masked (the
// text of its Page("...") with the dynamic URL parameters "*" when the web option says so) and
// evaluated by the host's run control (slot 20) in the context of the project above (its
// language key). A page that does not exist, or is no web page ("page" or "frame" whose URL has
// no "mhtml:{"), is posted and the run ends there: no update, no checks, no pass message.
//
// IDispatch is the run-time object's (IpwWebCheckpointRuntimeObjectAccessability); the item
// holds it for its life and the object reaches the item only while it lives. Its use counter
// (IpwItemUseCounter) decides whether an outside change of its file is reloaded silently (not in
// use) or after the user's answer.
#pragma once

#include <mutex>
#include <vector>

#include "core/automation/automation.h"
#include "interfaces/ProbewrightHost.h"
#include "interfaces/pwWebTesting.h"
#include "checkpoints/item_uses.h"
#include "checkpoints/common/run_page.h"
#include "project/storage/project_node.h"

namespace pw::checkpoints {

class TpwWebAccProjectItem;

class TpwWebAccessibilityRuntimeObject final
    : public AutoImplements<TCVAAutoIntfObject, IpwWebCheckpointRuntimeObjectAccessability> {
 public:
  explicit TpwWebAccessibilityRuntimeObject(TpwWebAccProjectItem* item);
  void Detach();

  HRESULT Compare(const VARIANT& pageObject, const VARIANT& reportDifference, const VARIANT& timeout,
                  const VARIANT& messageType, VARIANT_BOOL* retVal) override;
  HRESULT Check(const VARIANT& pageObject, const VARIANT& timeout, VARIANT_BOOL* retVal) override;

 private:
  std::mutex lock_;
  TpwWebAccProjectItem* item_;
};

class TpwWebAccProjectItem final : public Implements<project::TpwProjectNode, IpwEditableItem, IpwWebAccessibilityItem,
                                                     IpwEditItem, IpwItemUseCounter> {
 public:
  TpwWebAccProjectItem(IpwProjectNode* parent, const GUID& typeKey, const GUID& key);
  ~TpwWebAccProjectItem() override;

  const std::vector<GUID>& Tasks() const { return tasks_; }
  const WideString& PageMoniker() const { return moniker_; }
  IDispatch* RuntimeObject() const;

  // The run-time object's handlers (any argument may be Empty or missing).
  bool RunCompare(IUnknown* page, bool reportDifference, std::int32_t messageType);
  bool RunCheck(IUnknown* page);
  // The moniker with its page address masked by the web option (unchanged when it is off).
  WideString MaskedMoniker();
  // The page the moniker names now; nil when none.
  ComPtr<IUnknown> FindPage();

  // IpwEditableItem: method 4 makes the docked editor (accessibility/acc_item_editor.h).
  HRESULT GetEditorKey(GUID* key) override;
  HRESULT CreateEditor(IUnknown** editor) override;
  // IpwWebAccessibilityItem
  void SetPageMoniker(BSTR value) override;
  void GetPageMoniker(BSTR* value) override;
  void ClearTasks() override;
  VARIANT_BOOL HasTask(const GUID& task) override;
  void AddTask(const GUID& task) override;
  void RemoveTask(const GUID& task) override;
  // IpwEditItem
  HRESULT GetItemKey(GUID* key) override;
  HRESULT GetItemName(BSTR* name) override;
  HRESULT WriteData() override;
  HRESULT ReadData() override;
  HRESULT GetErrorCode(std::int32_t* code) override;
  HRESULT GetChangeCount(std::int32_t* count) override;
  HRESULT GetProjectNode(IUnknown** node) override;
  // IpwItemUseCounter: an item in use is asked about before an outside change reloads it.
  HRESULT IncrementUse() override { return uses_.Increment(); }
  HRESULT DecrementUse() override { return uses_.Decrement(); }
  HRESULT InUse(VARIANT_BOOL* used) override { return uses_.InUse(used); }

 protected:
  bool Load() override;
  std::int32_t Save() override;
  HRESULT QueryMissingInterface(const IID& riid, void** ppv) noexcept override;

 private:
  void WriteFields();
  void ReadFields();
  // Posts an error or a message with the details (the page's full name, else Fallback, when
  // empty).
  void Post(bool error, WideStringView message, WideStringView details, IUnknown* page, WideStringView fallback);
  // The page to run on, or the text that says why there is none ("The page does not exist." or
  // the invalid-argument text).
  ComPtr<IpwSysNode> ResolvePage(IUnknown* given, WideString& problem);

  TItemUses uses_;
  std::vector<GUID> tasks_;
  WideString moniker_;
  ComPtr<TpwWebAccessibilityRuntimeObject> runtime_;
};

}  // namespace pw::checkpoints
