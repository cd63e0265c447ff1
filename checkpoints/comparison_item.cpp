/*
 * Compares a web page as it is now with the HTML stored in a project element and reports the
 * outcome to the test log. A script's call reaches the run-time object, which takes a counted
 * reference to the element and hands over to RunCheck or RunCompare. Those find the page, wrap it
 * with the element in a site object, and pass both to CompareWebDocuments, which calls back for
 * fetching, waiting and posting. The collecting_ flag decides whether posted entries go to the log
 * or into a buffer. Loading and saving move the stored fields between memory and the node's option
 * properties.
 */
#include "checkpoints/comparison_item.h"

#include <climits>

#include "checkpoints/accessibility_item.h"
#include "checkpoints/common/checkpoint_keys.h"
#include "checkpoints/compare/data_files.h"
#include "checkpoints/compare/page_html.h"
#include "checkpoints/compare/report.h"
#include "checkpoints/compare/ui/cmp_item_editor.h"
#include "checkpoints/common/run_page.h"
#include "core/automation/dispatch_helpers.h"
#include "core/automation/rect.h"
#include "core/host/host_services.h"
#include "core/host/host_settings.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "openapps/extensions/node_utils.h"
#include "platform/automation/bstr.h"
#include "platform/automation/out_params.h"
#include "platform/com/guid.h"
#include "platform/com/safecall.h"
#include "platform/kernel/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/rtl_stream.h"
#include "platform/rtl/strings.h"
#include "project/nodes/project_helpers.h"
#include "project/wait/wait_helper.h"
#include "web/options/web_testing_options.h"

namespace pw::checkpoints {

// ---- The comparison's site: the page, the host's option, run state, indicator and log --------

class TItemComparisonSite final : public TComparisonSite {
 public:
  // The stop callback captures a ComPtr to the manager rather than the item, so the fetch options
  // refer to nothing but the manager when they ask whether the run was stopped.
  TItemComparisonSite(TpwWebCmpProjectItem& item, IpwSysNode* page) : item_(item), page_(page) {
    ComPtr<IcvBaseManager> manager(item.Manager());
    options_.stopped = [manager] { return RunStopRequested(manager.Get()); };
  }

  TPageText FetchActual() override { return GetPageHtml(page_.Get(), item_.data_.rawRetrieval, options_); }
  // A null page, a failing NodeExists call and a page that reports itself gone give the same
  // answer: false.
  bool PageExists() override {
    VARIANT_BOOL exists = VARIANT_FALSE;
    return page_ && Succeeded(page_->NodeExists(&exists)) && exists;
  }
  // An exception while the option is read counts as "off", as an empty or null value does, so the
  // stored page is not replaced on the strength of a setting that could not be read.
  bool UpdateOptionOn() override {
    try {
      const OleVariant value = GetSettingValue(item_.Manager(), kUpdateWebTestingElementsOption);
      return !value.IsEmpty() && !value.IsNull() && value.AsBool();
    } catch (...) {
      return false;
    }
  }
  bool TestRunning() override { return IsTestRunning(item_.Manager()); }
  bool Stopped() override { return RunStopRequested(item_.Manager()); }
  void Wait(std::uint32_t ms) override { SleepMs(ms); }
  void ShowWaiting(WideStringView text) override {
    if (auto indicator = Indicator()) {
      SafeCallCheck(indicator->PushText(BString(text).Get()));
      // Set only once a text was really pushed: without an indicator it stays false, and
      // HideWaiting then has nothing to restore.
      shown_ = true;
    }
  }
  void HideWaiting() override {
    if (!shown_) return;
    // Cleared before the restore, so a second HideWaiting cannot restore the indicator twice for
    // one pushed text.
    shown_ = false;
    if (auto indicator = Indicator()) SafeCallCheck(indicator->RestoreText());
  }
  // Goes through the item and not straight to the log, because the item decides by collecting_
  // whether the entry is posted or kept for a single result.
  void PostEntry(WideStringView message, WideStringView additional, std::int32_t type) override {
    item_.PostLogEntry(page_.Get(), message, additional, type);
  }

 private:
  // Looked up afresh for each use; null when the host offers no object provider or its indicator
  // lacks this interface, and callers then skip the display.
  ComPtr<IpwIndicatorInternal> Indicator() {
    auto provider = GetHostService<IpwHostObjectProvider>(item_.Manager(), services::kHostObjects);
    if (!provider) return nullptr;
    ComPtr<IUnknown> object;
    SafeCallCheck(provider->GetIndicator(object.Put()));
    return QueryAs<IpwIndicatorInternal>(object.Get());
  }

  // A plain reference is enough: the site is a local of RunCheck or RunCompare and ends before the
  // item's method returns.
  TpwWebCmpProjectItem& item_;
  ComPtr<IpwSysNode> page_;
  THttpGetOptions options_;
  bool shown_ = false;
};

// ---- The run-time object -----------------------------------------------------------------------

TpwWebCompareRuntimeObject::TpwWebCompareRuntimeObject(TpwWebCmpProjectItem* item)
    : AutoImplements({IpwWebCheckpointRuntimeObjectComparison::iid}), item_(item) {}

// Called from the item's destructor. A script may still hold this object afterwards; from here on
// Item() raises instead of using the dead pointer.
void TpwWebCompareRuntimeObject::Detach() {
  std::lock_guard guard(lock_);
  item_ = nullptr;
}

// The item owns this object through runtime_, so item_ is uncounted; a counted pointer would form
// a cycle and keep both alive. The lock covers just the test and the making of the counted result,
// not the comparison, which can wait for a long time.
ComPtr<TpwWebCmpProjectItem> TpwWebCompareRuntimeObject::Item() {
  std::lock_guard guard(lock_);
  if (!item_) throw EOleSysError(u"The WebComparison element no longer exists.", E_UNEXPECTED);
  return ComPtr<TpwWebCmpProjectItem>(item_);
}

HRESULT TpwWebCompareRuntimeObject::Check(const VARIANT& pageObject, const VARIANT& timeout, VARIANT_BOOL* retVal) {
  return SafeCall([&] {
    // The result is false before anything can raise, so a call that fails on a bad argument or a
    // vanished element does not leave the caller's variable unset.
    SetOutBool(retVal, false);
    auto page = PageArgument(pageObject);
    // A missing time-out becomes -1, which ResolveTimeout later replaces with the host's default
    // wait setting.
    const std::int32_t wait = ArgumentMissing(timeout) ? -1 : OleVariant(timeout).AsInt();
    auto item = Item();
    SetOutBool(retVal, item->RunCheck(page.Get(), wait));
  });
}

HRESULT TpwWebCompareRuntimeObject::Compare(const VARIANT& pageObject, const VARIANT& reportDifference,
                                            const VARIANT& timeout, const VARIANT& messageType, VARIANT_BOOL* retVal) {
  return SafeCall([&] {
    SetOutBool(retVal, false);
    auto page = PageArgument(pageObject);
    // Left-out arguments mean: report the differences, use the default wait, and post as errors
    // (3).
    const bool report = ArgumentMissing(reportDifference) ? true : OleVariant(reportDifference).AsBool();
    const std::int32_t wait = ArgumentMissing(timeout) ? -1 : OleVariant(timeout).AsInt();
    const std::int32_t kind = ArgumentMissing(messageType) ? 3 : OleVariant(messageType).AsInt();
    auto item = Item();
    SetOutBool(retVal, item->RunCompare(page.Get(), report, wait, kind));
  });
}

// ---- The item ----------------------------------------------------------------------------------

TpwWebCmpProjectItem::TpwWebCmpProjectItem(IpwProjectNode* parent, const GUID& typeKey, const GUID& key)
    : Implements(parent, typeKey, key, project::kFileStorageKind),
      runtime_(MakeObject<TpwWebCompareRuntimeObject>(this)) {}

TpwWebCmpProjectItem::~TpwWebCmpProjectItem() { runtime_->Detach(); }

// The pointer is borrowed: no reference is added, so a caller that keeps it beyond the element's
// life must add its own.
IDispatch* TpwWebCmpProjectItem::RuntimeObject() const {
  return static_cast<IpwWebCheckpointRuntimeObjectComparison*>(runtime_.Get());
}

// Scripting interfaces are answered by the run-time object, so asking the element for IDispatch
// gives the object with Check and Compare. Other interfaces go on to the base class.
HRESULT TpwWebCmpProjectItem::QueryMissingInterface(const IID& riid, void** ppv) noexcept {
  if (riid == IDispatch::iid || riid == IpwWebCheckpointRuntimeObjectComparison::iid)
    return runtime_->QueryInterface(riid, ppv);
  return Implements::QueryMissingInterface(riid, ppv);
}

bool TpwWebCmpProjectItem::Load() {
  if (!project::TpwProjectNode::Load()) return false;
  try {
    // Only damaged comparison data is turned into a node error here; another exception, such as
    // one from OleCheck, passes through to the caller.
    ReadFields();
  } catch (const EDamagedComparisonData& e) {
    SetNodeError(project::kErrInvalidFormat,
                 BString(u"Invalid format of WebComparison data: " + Utf8ToWide(e.what()) + u".").Get());
    return false;
  }
  return true;
}

std::int32_t TpwWebCmpProjectItem::Save() {
  // The fields must reach the data node before the base class saves, or the save would work with
  // the node's earlier values.
  WriteFields();
  return project::TpwProjectNode::Save();
}

void TpwWebCmpProjectItem::WriteFields() {
  if (auto data = DataNode()) {
    ComPtr<IcvOptionsProperties> properties;
    OleCheck(data->GetProperties(properties.Put()));
    WriteComparisonData(properties.Get(), data_);
  }
  ResetModified();
}

void TpwWebCmpProjectItem::ReadFields() {
  ComPtr<IcvOptionsProperties> properties;
  // Without a data node the properties pointer stays null and is handed to ReadComparisonData like
  // that.
  if (auto data = DataNode()) OleCheck(data->GetProperties(properties.Put()));
  data_ = ReadComparisonData(properties.Get());  // raises before anything changes
  ResetModified();
}

// The whitespace-collapsed copies serve the test alone; what gets stored is the page as it came,
// with its whitespace.
void TpwWebCmpProjectItem::UpdateStoredHtml(const WideString& html) {
  if (CollapseHtmlWhitespace(html) == CollapseHtmlWhitespace(data_.html)) return;
  data_.html = html;
  Changed(true);
}

// ---- IpwEditableItem, IpwWebCmpItemData, IpwEditItem --------------------------------------------

HRESULT TpwWebCmpProjectItem::GetEditorKey(GUID* key) {
  return SafeCall([&] { SetOutValue(key, kComparisonEditorKey); });
}
HRESULT TpwWebCmpProjectItem::CreateEditor(IUnknown** editor) {
  return CreateWebCmpEditor(Manager(), static_cast<IpwEditItem*>(this), editor);
}
void TpwWebCmpProjectItem::SetMode(std::int32_t value) {
  if (value == data_.mode) return;
  data_.mode = value;
  Changed(true);
}
void TpwWebCmpProjectItem::SetHTML(BSTR value) {
  if (BstrView(value) == data_.html) return;
  data_.html = WideString(BstrView(value));
  Changed(true);
}
void TpwWebCmpProjectItem::TakeHtml(WideString html) {
  // The test has to come before the move, which gives the text away. An equal page is dropped and
  // the element stays unmodified.
  if (html == data_.html) return;
  data_.html = std::move(html);
  Changed(true);
}
void TpwWebCmpProjectItem::GetHTML(BSTR* value) {
  // The string is a fresh allocation that the caller has to free.
  if (value) *value = SysAllocString(data_.html);
}
void TpwWebCmpProjectItem::SetRawRetrieval(VARIANT_BOOL value) {
  // Compared as truth values: a caller passing 1 and one passing VARIANT_TRUE (-1) both mean true,
  // and neither marks an element changed whose flag is already set.
  if ((value != 0) == data_.rawRetrieval) return;
  data_.rawRetrieval = value != 0;
  Changed(true);
}
void TpwWebCmpProjectItem::GetSourcePage(BSTR* value) {
  if (value) *value = SysAllocString(data_.sourcePage);
}
void TpwWebCmpProjectItem::SetSourcePage(BSTR value) {
  if (BstrView(value) == data_.sourcePage) return;
  data_.sourcePage = WideString(BstrView(value));
  Changed(true);
}
HRESULT TpwWebCmpProjectItem::GetItemKey(GUID* key) {
  return SafeCall([&] { SetOutValue(key, Key()); });
}
HRESULT TpwWebCmpProjectItem::GetItemName(BSTR* name) {
  return SafeCall([&] { SetOut(name, Name()); });
}
// Stops at the data node: the editor's values are put there and the modified state is reset, but
// the base class's Save is not called, as it is in Save().
HRESULT TpwWebCmpProjectItem::WriteData() {
  return SafeCall([&] { WriteFields(); });
}
HRESULT TpwWebCmpProjectItem::ReadData() {
  return SafeCall([&] {
    try {
      ReadFields();
    } catch (const EDamagedComparisonData& e) {
      // Raised again as an OLE error so that SafeCall returns a failure carrying this text; Load()
      // records the same problem as a node error instead.
      throw EOleSysError(u"Invalid format of WebComparison data: " + Utf8ToWide(e.what()) + u".", E_FAIL);
    }
  });
}
HRESULT TpwWebCmpProjectItem::GetErrorCode(std::int32_t* code) {
  return SafeCall([&] { SetOutValue(code, ErrorCode()); });
}
HRESULT TpwWebCmpProjectItem::GetChangeCount(std::int32_t* count) {
  return SafeCall([&] { SetOutValue(count, ChangeCount()); });
}
HRESULT TpwWebCmpProjectItem::GetProjectNode(IUnknown** node) {
  return SafeCall([&] { SetOut(node, ComPtr<IUnknown>(AsNode())); });
}

// ---- Runs --------------------------------------------------------------------------------------

ComPtr<IUnknown> TpwWebCmpProjectItem::FindPageBySource() {
  return FindPageByMoniker(Manager(), AsNode(), data_.sourcePage);
}

// A given page is used or refused on its own merits; the stored moniker is no fallback for a bad
// argument. It is looked up only when no page was given.
ComPtr<IpwSysNode> TpwWebCmpProjectItem::ResolvePage(IUnknown* given, WideString& problem) {
  if (given) return ResolveRunPage(given, problem);
  // The stored page not open: one entry, the lookup's reason in it.
  WideString notFound;
  auto found = FindPageByMoniker(Manager(), AsNode(), data_.sourcePage, &notFound);
  return ResolveRunPage(found.Get(), problem, notFound);
}

std::int32_t TpwWebCmpProjectItem::ResolveTimeout(std::int32_t timeoutMs) {
  if (timeoutMs >= 0) return timeoutMs;
  std::int32_t setting = 0;  // a host without the setting: no wait
  if (auto settings = GetSettingsManager(Manager())) {
    ComPtr<IpwSetting> wait;
    if (Succeeded(settings->GetSetting(project::kDefaultWaitTimeoutSetting, wait.Put())) && wait) {
      OleVariant value;
      SafeCallCheck(wait->get_Value(value.Put()));
      if (!value.IsEmpty() && !value.IsNull()) setting = value.AsInt();
    }
  }
  // For example, a time-out of 5000 is returned unchanged above; -1 with a setting of 10000 gives
  // 10000, -1 without a setting gives 0, and -1 with a setting of -1 gives INT32_MAX.
  return setting < 0 ? INT32_MAX : setting;
}

WideString TpwWebCmpProjectItem::WithFullName(IUnknown* page, WideStringView additional) {
  WideString text(additional);
  WideString name;
  if (page) GetObjectFullName(Manager(), page, name);
  if (!name.empty()) {
    // The blank line is put in only between two texts: with no additional text the name stands
    // alone, and with no name the text is unchanged.
    if (!text.empty()) text += u"\r\n\r\n";
    text += name;
  }
  return text;
}

void TpwWebCmpProjectItem::PostLogEntry(IUnknown* page, WideStringView message, WideStringView additional,
                                        std::int32_t type) {
  // This test must precede the range test: RunCheck compares with message type 0, and entries of
  // that type would otherwise be dropped instead of collected. Only the additional text is kept,
  // one line per entry; message and type are discarded.
  if (collecting_) {
    collected_ += WideString(additional) + u"\r\n";
    return;
  }
  if (type < 1 || type > 3) return;
  auto log = GetLogObject(Manager());
  if (!log) return;
  BString m(message), d(WithFullName(page, additional));
  if (type == 1) SafeCallCheck(log->Message(m.Get(), d.Get(), kCheckpointLogPriority));
  else if (type == 2) SafeCallCheck(log->Warning(m.Get(), d.Get(), kCheckpointLogPriority));
  else SafeCallCheck(log->Error(m.Get(), d.Get(), kCheckpointLogPriority));
}

WideString TpwWebCmpProjectItem::BuildReport(WideStringView additionalText) {
  // RunCheck clears actualHtml_ before comparing, so an empty page here means the run kept none,
  // and no report is built from an earlier run's page.
  if (actualHtml_.empty()) return {};
  TMemoryStream bytes;
  std::string data;
  data.reserve(actualHtml_.size() * 2);
  // Each code unit is written low byte first: U+20AC becomes AC 20. UpdateCheckpointFromLink joins
  // the bytes in the same order when the report's link is used.
  for (char16_t c : actualHtml_) {
    data += static_cast<char>(c & 0xFF);
    data += static_cast<char>(c >> 8);
  }
  bytes.WriteBuffer(data.data(), static_cast<std::int32_t>(data.size()));
  WideString file;
  // The saved file's name comes back in "file" and goes into the link; without a saved file there
  // is nothing to link to, so the report is left out.
  if (!SaveCheckpointData(Manager(), bytes, u".html", file)) return {};
  const WideString link =
      MakeCheckpointUpdateLink(project::GetProjectKey(AsNode()), kWebCompareFactoryKey, file, Name(), u"");
  return BuildComparisonReport(additionalText, link, Name());
}

void TpwWebCmpProjectItem::PostCheckpointResult(IUnknown* page, WideStringView message, WideStringView additional,
                                                bool checkpoint, std::int32_t type) {
  if (collecting_) {
    collected_ += WideString(additional) + u"\r\n";
    return;
  }
  if (type < 1 || type > 3) return;
  // Unlike PostLogEntry this needs the extended log interface; when the host's log lacks it, no
  // result entry is written.
  auto extended = QueryAs<IpwExtendedTestLog>(GetLogObject(Manager()).Get());
  if (!extended) return;
  const OleVariant text{WideString(message)}, details{WithFullName(page, additional)};
  VARIANT null{};
  null.vt = VT_NULL;
  // A pass ends here: it gets a checkpoint entry without a report, and the type selects nothing
  // beyond the range test above.
  if (checkpoint) {
    SafeCallCheck(extended->Checkpoint(text.Get(), details.Get(), kCheckpointLogPriority, null, null, -1));
    return;
  }
  const WideString report = BuildReport(additional);
  // A report that could not be built does not hold back the entry below, which is still posted
  // with its details.
  if (!report.empty()) SafeCallCheck(extended->AttachReport(BString(report).Get()));
  if (type == 1) SafeCallCheck(extended->Message(text.Get(), details.Get(), kCheckpointLogPriority, null, null, -1));
  else if (type == 2)
    SafeCallCheck(extended->Warning(text.Get(), details.Get(), kCheckpointLogPriority, null, null, -1));
  else SafeCallCheck(extended->Error(text.Get(), details.Get(), kCheckpointLogPriority, null, null, -1));
}

WideString TpwWebCmpProjectItem::StoppedText() {
  return WideFormat(u"The web comparison checkpoint \"%s\" was stopped with the run: it has no result.", {Name()});
}

bool TpwWebCmpProjectItem::RunCheck(IUnknown* given, std::int32_t timeoutMs) {
  const WideString failed =
      WideFormat(u"The web comparison checkpoint \"%s\" failed. See Additional Information for details.", {Name()});
  WideString problem;
  auto page = ResolvePage(given, problem);
  if (!page) {
    // With no page given, the stored moniker is added to the reason, so the log shows which page
    // was looked for.
    PostLogEntry(given, failed, given ? problem : problem + u"\r\n\r\n" + data_.sourcePage, 3);
    return false;
  }
  const std::int32_t timeout = ResolveTimeout(timeoutMs);
  // Left from an earlier run, this page could end up in the report of a failure that never fetched
  // one.
  actualHtml_.clear();
  collecting_ = true;
  collected_.clear();
  bool passed = false;
  try {
    TItemComparisonSite site(*this, page.Get());
    passed = CompareWebDocuments(*this, site, true, timeout, 0, true);
  } catch (...) {
    // If the flag stayed set after an exception, later entries of this element would go into the
    // buffer and not reach the log.
    collecting_ = false;
    throw;
  }
  // Must be off before anything below is posted, since both writers would otherwise append the
  // result to the buffer.
  collecting_ = false;
  const WideString details = std::move(collected_);
  // A moved-from string has no specified content, so it is emptied explicitly.
  collected_.clear();
  // Asked only when the comparison did not pass: a pass reached before the stop keeps its verdict,
  // while a false result of a stopped run says nothing about the page.
  if (!passed && RunStopRequested(Manager())) {
    PostLogEntry(page.Get(), StoppedText(), {}, 1);
    return false;
  }
  if (passed)
    PostCheckpointResult(page.Get(), WideFormat(u"The web comparison checkpoint \"%s\" passed.", {Name()}), {}, true,
                         1);
  else PostCheckpointResult(page.Get(), failed, details, false, 3);
  return passed;
}

// Works without collecting, so differences are posted while the comparison runs. messageType
// governs those entries and the missing-page entry; 0 silences the latter. The stop and success
// messages use type 1 whatever was asked.
bool TpwWebCmpProjectItem::RunCompare(IUnknown* given, bool reportDifference, std::int32_t timeoutMs,
                                      std::int32_t messageType) {
  WideString problem;
  auto page = ResolvePage(given, problem);
  if (!page) {
    PostLogEntry(given, problem, given ? WideString() : data_.sourcePage, messageType);
    return false;
  }
  TItemComparisonSite site(*this, page.Get());
  const bool passed = CompareWebDocuments(*this, site, reportDifference, ResolveTimeout(timeoutMs), messageType, false);
  if (!passed && RunStopRequested(Manager())) {
    PostLogEntry(page.Get(), StoppedText(), {}, 1);
    return false;
  }
  if (passed) PostLogEntry(page.Get(), WideFormat(u"The %s checkpoint has beed passed successfully.", {Name()}), {}, 1);
  return passed;
}

}  // namespace pw::checkpoints
