// TpwWebCmpProjectItem: a WebComparison element of the WebTesting collection, an item with a file
// of its own that stores a page's HTML, the comparison mode, the page it was taken from and
// whether the page is read from the server (compare/stored_page.h has the stored data); and its
// run-time object, whose Check and Compare compare the page now with the stored one
// (compare/page_comparison.h) and post the result to the host's test log.
//
// Setters mark the element changed only when the value changes: the mode and the source page
// exactly, the raw flag as a truth value, the HTML exactly (the editor writes through it; a
// whitespace edit is an edit). The update option's store (UpdateStoredHtml) keeps the
// whitespace-insensitive test, so a page that changed only in whitespace leaves the element
// unmodified. A load of damaged data fails with the node's data-format error and changes nothing.
//
// Check: the page (the given page object, else the one the source page's moniker names) is
// compared with the failure entries collected, not posted; then one entry: a checkpoint entry
// when it passed, else an error with the collected text as additional information and the
// report page attached (compare/report.h). The report's data file is the actual page as UTF-16
// bytes, saved under the run's project's "CheckpointData" folder; its update link is
// "checkpointupdate://1|{project key}|{factory key}|CheckpointData/NAME.html|ELEMENT|".
// Compare: the entries posted by MessageType (0 nothing; 1 message, 2 warning, 3 error) when
// ReportDifference is set, a message when it passed. Timeout below 0 reads the default wait
// setting {9EB8E8E6-...} (a negative setting waits without a limit while the run goes on).
#pragma once

#include <mutex>

#include "checkpoints/common/checkpoint_keys.h"
#include "checkpoints/compare/page_comparison.h"
#include "checkpoints/compare/stored_page.h"
#include "checkpoints/item_uses.h"
#include "core/automation/automation.h"
#include "interfaces/ProbewrightHost.h"
#include "interfaces/pwWebTesting.h"
#include "project/storage/project_node.h"

namespace pw::checkpoints {

class TpwWebCmpProjectItem;

class TpwWebCompareRuntimeObject final
    : public AutoImplements<TCVAAutoIntfObject, IpwWebCheckpointRuntimeObjectComparison> {
 public:
  explicit TpwWebCompareRuntimeObject(TpwWebCmpProjectItem* item);
  void Detach();

  HRESULT Check(const VARIANT& pageObject, const VARIANT& timeout, VARIANT_BOOL* retVal) override;
  HRESULT Compare(const VARIANT& pageObject, const VARIANT& reportDifference, const VARIANT& timeout,
                  const VARIANT& messageType, VARIANT_BOOL* retVal) override;

 private:
  ComPtr<TpwWebCmpProjectItem> Item();

  std::mutex lock_;
  TpwWebCmpProjectItem* item_;
};

class TpwWebCmpProjectItem final
    : public Implements<project::TpwProjectNode, IpwEditableItem, IpwWebCmpItemData, IpwEditItem, IpwItemUseCounter>,
      public TComparisonItem {
 public:
  TpwWebCmpProjectItem(IpwProjectNode* parent, const GUID& typeKey, const GUID& key);
  ~TpwWebCmpProjectItem() override;

  const TWebCmpData& Data() const { return data_; }
  // SetHTML's rule without a copy of the page: the text moves into the element.
  void TakeHtml(WideString html);
  const WideString& ActualHtml() const { return actualHtml_; }
  IDispatch* RuntimeObject() const;

  // The run-time object's handlers (timeout already resolved when >= 0; below 0 reads the setting).
  // A run stopped while they wait or read posts StoppedText (a message) and no verdict.
  bool RunCheck(IUnknown* page, std::int32_t timeoutMs);
  bool RunCompare(IUnknown* page, bool reportDifference, std::int32_t timeoutMs, std::int32_t messageType);
  // The retry time of a run: a time-out of 0 or more as given; below 0 the default wait setting
  // (0 without it; a negative setting waits without a limit, INT32_MAX).
  std::int32_t ResolveTimeout(std::int32_t timeoutMs);
  WideString StoppedText();
  // The report page of a failure with this additional text (empty when the actual page is empty
  // or its data file cannot be saved).
  WideString BuildReport(WideStringView additionalText);

  // TComparisonItem
  WideString ItemName() override { return Name(); }
  std::int32_t ItemMode() override { return data_.mode; }
  WideString StoredHtml() override { return data_.html; }
  void UpdateStoredHtml(const WideString& html) override;
  void KeepActualHtml(const WideString& html) override { actualHtml_ = html; }

  // IpwEditableItem: method 4 makes the docked editor (compare/ui/cmp_item_editor.h).
  HRESULT GetEditorKey(GUID* key) override;
  HRESULT CreateEditor(IUnknown** editor) override;
  // IpwWebCmpItemData
  void SetMode(std::int32_t value) override;
  std::int32_t GetMode() override { return data_.mode; }
  void SetHTML(BSTR value) override;
  void GetHTML(BSTR* value) override;
  void SetRawRetrieval(VARIANT_BOOL value) override;
  VARIANT_BOOL GetRawRetrieval() override { return data_.rawRetrieval ? VARIANT_TRUE : VARIANT_FALSE; }
  void GetSourcePage(BSTR* value) override;
  void SetSourcePage(BSTR value) override;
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
  // The stored page is never taken from bad hexadecimal digits: such a file is damaged.
  bool TakesBadHexDigits() override { return false; }
  std::int32_t Save() override;
  HRESULT QueryMissingInterface(const IID& riid, void** ppv) noexcept override;

 private:
  friend class TItemComparisonSite;
  void WriteFields();
  void ReadFields();
  // The page object to run on, or the reason there is none.
  ComPtr<IpwSysNode> ResolvePage(IUnknown* given, WideString& problem);
  ComPtr<IUnknown> FindPageBySource();
  // The log-entry writer and the result writer.
  void PostLogEntry(IUnknown* page, WideStringView message, WideStringView additional, std::int32_t type);
  void PostCheckpointResult(IUnknown* page, WideStringView message, WideStringView additional, bool checkpoint,
                            std::int32_t type);
  WideString WithFullName(IUnknown* page, WideStringView additional);

  TItemUses uses_;
  TWebCmpData data_;
  WideString actualHtml_;
  bool collecting_ = false;
  WideString collected_;
  ComPtr<TpwWebCompareRuntimeObject> runtime_;
};

}  // namespace pw::checkpoints
