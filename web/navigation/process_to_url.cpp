/*
 * Sends the page that a browser process shows to a URL and hands the resulting page object to the
 * script. ToUrl fills one Call record, NavigateProcessToUrl works through it, and LogToUrlOutcome
 * turns its errorText into the log entry, an empty text meaning success. WaitForVisiblePage polls
 * for the page and CallPageNavigateTo invokes the page's own method. OpenUrlInFrameProcess types
 * into the address bar of the process that FindFrameProcess picks, when no page shows up or the
 * page did not take the call.
 */
#include "web/navigation/process_to_url.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "core/automation/dispatch_helpers.h"
#include "core/host/host_services.h"
#include "openapps/extensions/node_utils.h"
#include "platform/automation/bstr.h"
#include "platform/kernel/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "project/wait/wait_helper.h"
#include "web/navigation/browser_processes.h"
#include "web/navigation/canonical_url.h"
#include "web/navigation/indicator_bar.h"
#include "web/navigation/node_facts.h"
#include "web/navigation/page_search.h"
#include "web/navigation/to_url_log.h"
#include "web/navigation/web_helpers.h"
#include "web/navigation/web_log.h"
#include "web/navigation/window_helpers.h"

namespace pw::web {

// The state of one ToUrl call. It lives on that call's stack, so no navigation state stays behind
// in the method object.
struct TpwWebProcessToUrlMethod::Call {
  ComPtr<IpwSysNode> process;
  std::int32_t processId = 0;
  WideString url;     // as the script gave it (the log's)
  WideString target;  // where the page is sent: the URL, a relative one against the page's
  std::int32_t waitTime = -1;
  WideString errorText;
  WideString loggedException;
  WideString refusal;  // the message of the last NavigateTo that refused with E_FAIL
};

TpwWebProcessToUrlMethod::TpwWebProcessToUrlMethod(IcvBaseManager* manager, bool isInternetExplorer)
    : AutoImplements(std::array{IpwWebPageLocator2::iid}), manager_(manager), isInternetExplorer_(isInternetExplorer) {}

namespace {

// Compares without case and with or without the extension: "IEXPLORE.EXE" is lowered, loses its
// last 4 characters and matches as "iexplore".
bool IsIExploreName(WideStringView name) {
  WideString lower = WideLowerCase(name);
  if (lower.ends_with(u".exe")) lower.resize(lower.size() - 4);
  return lower == u"iexplore";
}

}  // namespace

HRESULT TpwWebProcessToUrlMethod::ToUrl(BSTR url, const VARIANT& waitTime, IDispatch** value) {
  return SafeCall([&] {
    if (!value) throw EOleSysError(u"No place for the page", E_POINTER);
    *value = nullptr;
    Call call;
    call.url = WideString(url ? WideStringView(url) : WideStringView());
    call.waitTime = OptionalIntArgument(waitTime, -1);
    call.process = GetSliceNode();
    WideString fullName;
    GetSysNodeFullName(manager_.Get(), call.process.Get(), fullName);
    ComPtr<IDispatch> page = NavigateProcessToUrl(call);
    std::optional<ToUrlProcessFacts> facts;
    // Read after the navigation, so a process that went away meanwhile gives the entry without its
    // facts.
    if (!call.errorText.empty() && call.process && NodeExists(call.process.Get()))
      facts = ToUrlProcessFacts{NodeText(call.process.Get(), u"Id"), NodeText(call.process.Get(), u"CommandLine")};
    LogToUrlOutcome(manager_.Get(), fullName, call.url, call.errorText, facts);
    *value = page.Detach();
  });
}

ComPtr<IDispatch> TpwWebProcessToUrlMethod::NavigateProcessToUrl(Call& call) {
  ComPtr<IpwSysNode> page;
  // The steps sit in a lambda so that each early return still reaches the final lookup below,
  // which may find a page although errorText is already set.
  [&] {
    if (!call.process) {
      call.errorText = kCannotGetProcessObject;
      return;
    }
    if (auto process = QueryAs<IpwSysObjectProcess>(call.process.Get()))
      SafeCallCheck(process->GetProcessId(&call.processId));
    page = WaitForVisiblePage(call);
    // A second full wait is spent only when CloseUnexpectedWindows reports true; otherwise the
    // code goes straight on to opening a blank page.
    if (!page && CloseUnexpectedWindows(manager_.Get(), call.processId)) page = WaitForVisiblePage(call);
    if (!page) {
      if (!OpenUrlInFrameProcess(call, u"about:blank")) {
        call.errorText = kNoBlankPage;
        return;
      }
      page = WaitForVisiblePage(call);
      if (!page) {
        call.errorText = kNoVisiblePage;
        return;
      }
    }
    CloseUnexpectedWindows(manager_.Get(), call.processId);
    ActivateNodeWindow(manager_.Get(), page.Get());
    if (!CallPageNavigateTo(call, page.Get())) {
      // The result is ignored on purpose of the wait that follows: even when nothing could be
      // typed, a page that is still visible gets the second NavigateTo.
      OpenUrlInFrameProcess(call, u"about:blank");
      page = WaitForVisiblePage(call);
      if (!page) {
        call.errorText = kNoBlankPage;
        return;
      }
      // Refused twice and no frame to type the URL into: nothing was opened, which is no success.
      if (!CallPageNavigateTo(call, page.Get()) && !OpenUrlInFrameProcess(call, call.target)) {
        // A refusal is not logged inside CallPageNavigateTo, because the retry may still succeed.
        // It is written here once both ways have failed, unless the same message is already in the
        // log.
        if (!call.refusal.empty() && call.refusal != call.loggedException) {
          call.loggedException = call.refusal;
          WideString pageName;
          GetObjectFullName(manager_.Get(), page.Get(), pageName);
          WriteWebLog(manager_.Get(), pageName, call.refusal, {}, u"", {}, TpwWebLogKind::Error, nullptr);
        }
        // A reason set by CallPageNavigateTo, such as the missing method, is kept in preference to
        // this general one.
        if (call.errorText.empty()) call.errorText = kErrorCallingNavigateTo;
      }
    }
    // Settle: the navigation may replace the page.
    const DWORD start = GetTickCount();
    // The unsigned difference of tick counts stays right when the counter wraps: from 0xFFFFFFF0
    // to 0x10 it is 32 ms. When the old page goes, the loop ends after one new wait, and that wait
    // may leave page null for the lookup below.
    for (;;) {
      SleepMs(kSettleStepMs);
      if (!NodeExists(page.Get())) {
        page = WaitForVisiblePage(call);
        break;
      }
      if (GetTickCount() - start > kSettleWaitMs || !IsTestRunning(manager_.Get())) break;
    }
  }();
  ComPtr<IDispatch> answer = page ? DispatchOf(page.Get()) : nullptr;
  if (!answer) {
    ComPtr<IUnknown> found =
        FindPageByIdentification(manager_.Get(), PageIdentification(call.target.empty() ? call.url : call.target));
    answer = DispatchOf(found.Get());
    // The host's placeholder for a name that denotes nothing is no page.
    if ((!answer || !NodeExists(answer.Get())) && call.errorText.empty()) call.errorText = kNoPageAfterNavigate;
  }
  return answer;
}

ComPtr<IpwSysNode> TpwWebProcessToUrlMethod::WaitForVisiblePage(Call& call) {
  if (!call.process) return nullptr;
  // The setting can only lengthen the wait: 10000 becomes 30000, while 60000 stays 60000.
  const std::int32_t limit =
      std::max(IntSetting(manager_.Get(), project::kDefaultWaitTimeoutSetting, 0), kMinimumPageWaitMs);
  const DWORD start = GetTickCount();
  std::unique_ptr<TpwIndicatorBar> bar;
  ComPtr<IpwSysNode> page;
  // The condition stands at the end, so there is one look even when the run has already stopped.
  do {
    page = FindVisibleBrowserPage(call.process.Get(), manager_.Get());
    if (page) break;
    if (!bar) bar = std::make_unique<TpwIndicatorBar>(manager_.Get(), u"Waiting for Page('*')", limit);
    // The node is fetched anew in each round to notice a process that has ended. The refresh below
    // prepares the next look.
    ComPtr<IpwSysNode> process = GetSliceNode();
    bar->Update(static_cast<std::int32_t>(GetTickCount() - start));
    if (!process || !NodeExists(process.Get())) return nullptr;
    if (auto ex = QueryAs<IpwSysNodeEx>(process.Get())) SafeCallCheck(ex->Refresh());
  } while (GetTickCount() - start <= static_cast<DWORD>(limit) && IsTestRunning(manager_.Get()));
  return page;
}

bool TpwWebProcessToUrlMethod::CallPageNavigateTo(Call& call, IUnknown* page) {
  // Set in advance and cleared once the method is found. After a false result, a non-empty
  // errorText therefore means that there was no method to call, and an empty one that the call was
  // refused with E_FAIL.
  call.errorText = kNoNavigateToMethod;
  WideString pageName;
  GetObjectFullName(manager_.Get(), page, pageName);
  auto target = DispatchOf(page);
  if (!target || !DispHasMember(target.Get(), u"NavigateTo")) return false;
  call.errorText.clear();
  // A relative URL is taken against the page's location, as a browser's address takes it.
  call.target = call.url;
  if (IsRelativeUrl(call.url)) call.target = ResolveUrl(NodeText(page, u"URL"), call.url);
  try {
    const OleVariant args[] = {OleVariant(call.target), OleVariant(call.waitTime)};
    DispInvoke(target.Get(), u"NavigateTo", args);
  } catch (const EOleSysError& e) {
    // E_FAIL alone asks the caller for a retry. Other EOleSysError codes fall through to the true
    // at the end, so the URL is not sent a second time.
    if (e.ErrorCode() == E_FAIL) {
      call.refusal = e.Message();
      return false;
    }
    // loggedException lives in Call, so the same message raised again by the retry is not written
    // twice.
    if (!e.Message().empty() && e.Message() != call.loggedException) {
      call.loggedException = e.Message();
      WriteWebLog(manager_.Get(), pageName, e.Message(), {}, u"", {}, TpwWebLogKind::Error, nullptr);
    }
  }
  return true;
}

ComPtr<IpwSysNode> TpwWebProcessToUrlMethod::FindFrameProcess(Call& call) {
  auto process = QueryAs<IpwSysObjectProcess>(call.process.Get());
  if (!process) return nullptr;
  BString name, commandLine;
  SafeCallCheck(process->GetProcessName(name.Put()));
  if (!IsIExploreName(name.View())) return nullptr;
  SafeCallCheck(process->GetCommandLine(commandLine.Put()));
  // A command line without "SCODEF:" is taken as that of the frame process itself. With it, the
  // process is a tab's and the text names the frame's process id.
  if (commandLine.View().find(u"SCODEF:") == WideStringView::npos) return call.process;
  auto frameId = FrameProcessIdOf(commandLine.View());
  if (!frameId) return nullptr;
  ComPtr<IpwSysNode> parent;
  SafeCallCheck(call.process->GetParent(parent.Put()));
  TpwSysNodeChildren siblings;
  GetSysNodeChildren(parent.Get(), false, siblings);
  // The frame is sought among the children of the tab process's parent. An entry whose id cannot
  // be read is passed over instead of ending the search.
  for (const auto& s : siblings) {
    auto p = QueryAs<IpwSysObjectProcess>(s.Get());
    std::int32_t id = 0;
    if (p && Succeeded(p->GetProcessId(&id)) && id == *frameId) return s;
  }
  return nullptr;
}

bool TpwWebProcessToUrlMethod::OpenUrlInFrameProcess(Call& call, WideStringView url) {
  if (!isInternetExplorer_) return false;
  // This lookup stands outside the try block, so a failing host call in it raises to the caller
  // instead of giving false.
  auto frame = FindFrameProcess(call);
  if (!frame) return false;
  try {
    const OleVariant index[] = {OleVariant(0)};
    OleVariant window = DispInvoke(DispatchOf(frame.Get()).Get(), u"IEFrame", index);
    const OleVariant keys[] = {OleVariant(MakeAddressBarKeys(url))};
    DispInvoke(VarToDispatch(window.Get()).Get(), u"Keys", keys);
    // True means that the keys were sent, not that a page has opened; the callers wait or look for
    // the page afterwards.
    return true;
  } catch (const EOleSysError&) {
    return false;
  }
}

}  // namespace pw::web
