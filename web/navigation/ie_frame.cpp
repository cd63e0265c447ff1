/*
 * Answers two script questions: which window of a separate frame process is the wanted frame, and
 * which page a frame window shows. IEFrame and WaitIEFrame differ only in how they arrive at a
 * limit in milliseconds; both then run FindFrame, which polls LookForFrame. Page tries its
 * searches from narrow to wide, the last one through FramePageOfBrowser. A search that ends
 * without a node falls back to FindPageByIdentification. The interface methods run inside SafeCall
 * and clear the out parameter before they search, so a raise in between leaves nil there.
 */
#include "web/navigation/ie_frame.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/automation/dispatch_helpers.h"
#include "openapps/extensions/node_utils.h"
#include "platform/automation/bstr.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "project/wait/wait_helper.h"
#include "web/navigation/canonical_url.h"
#include "web/navigation/node_facts.h"
#include "web/navigation/page_search.h"
#include "web/navigation/window_to_url.h"

namespace pw::web {

TpwWebIEFrameMethod::TpwWebIEFrameMethod(IcvBaseManager* manager, std::int32_t frameProcessId)
    : AutoImplements(std::array{IpwWebIEFrameMethod::iid}), manager_(manager), frameProcessId_(frameProcessId) {}

HRESULT TpwWebIEFrameMethod::IEFrame(std::int32_t index, IDispatch** value) {
  return SafeCall([&] {
    if (!value) throw EOleSysError(u"No place for the frame", E_POINTER);
    *value = nullptr;
    // A missing setting counts as 0, and a negative one is lifted to 0 before the cast: -1 cast
    // straight to DWORD would become 4294967295 ms.
    const std::int32_t limit = IntSetting(manager_.Get(), project::kDefaultWaitTimeoutSetting, 0);
    *value = FindFrame(index, static_cast<DWORD>(std::max(limit, 0))).Detach();
  });
}

HRESULT TpwWebIEFrameMethod::WaitIEFrame(std::int32_t index, std::int32_t timeout, IDispatch** value) {
  return SafeCall([&] {
    if (!value) throw EOleSysError(u"No place for the frame", E_POINTER);
    *value = nullptr;
    // The test for -1 has to come before the clamp, which would turn it into 0 and make an
    // unlimited wait a single look.
    const DWORD limit = timeout == -1 ? TpwTimeoutCounter::kNoTimeLimit : static_cast<DWORD>(std::max(timeout, 0));
    *value = FindFrame(index, limit).Detach();
  });
}

namespace {

// Window("IEFrame", "*", Index + 1) of the frame process among the root's children; nil when
// the process or an existing window is not there. IEFrame counts frames from 0 (IEFrame(0) is
// the first), a process's Window counts its windows from 1.
ComPtr<IDispatch> LookForFrame(IpwSysNode* root, std::int32_t frameProcessId, std::int32_t index) {
  TpwSysNodeChildren children;
  GetSysNodeChildren(root, false, children);
  for (const auto& child : children) {
    auto process = QueryAs<IpwSysObjectProcess>(child.Get());
    std::int32_t id = 0;
    if (!process || Failed(process->GetProcessId(&id)) || id != frameProcessId) continue;
    try {
      // Adding 1 to INT32_MAX would overflow a signed integer, which is undefined, so that index
      // goes through unchanged. Index 0 asks for window 1, index 2 for window 3.
      const std::int32_t windowIndex = index < INT32_MAX ? index + 1 : index;
      const OleVariant args[] = {OleVariant(u"IEFrame"), OleVariant(u"*"), OleVariant(windowIndex)};
      OleVariant window = DispInvoke(DispatchOf(child.Get()).Get(), u"Window", args);
      auto frame = VarToDispatch(window.Get());
      // A non-null answer does not prove that the window is there; taking one whose Exists is
      // False would end the wait in FindFrame too early.
      if (frame && NodeExists(frame.Get())) return frame;
    } catch (const EOleSysError&) {
      // a process that cannot answer has no frame yet
    }
    // The first child with the matching id settles the look: its later siblings are not tried, and
    // nil lets FindFrame wait and ask again.
    return nullptr;
  }
  return nullptr;
}

// The page shown in the frame window among the pages of the browser node above the frame:
// one whose pivot window is the frame's window. Nil when the frame has no window handle or no
// browser node is above it.
ComPtr<IpwSysNode> FramePageOfBrowser(IpwSysNode* frame, const GUID& contextKey, WideStringView wanted,
                                      IcvBaseManager* manager) {
  auto window = QueryAs<IpwSysObjectWindow>(frame);
  std::int32_t handle = 0;
  // Handle 0 must stop here, or a page whose pivot window is also 0 would compare equal to the
  // frame.
  if (!window || Failed(window->GetHandle(&handle)) || handle == 0) return nullptr;
  ComPtr<IpwSysNode> browser = FindBrowserNode(frame);
  if (!browser) return nullptr;
  // The window test runs after the URL has matched, so two tabs with the same URL are told apart
  // by the window that shows them.
  return FindPageByProperty(browser.Get(), contextKey, wanted, true, manager, [handle](IpwSysNode* page) {
    auto pivot = QueryAs<IpwSysObjectControlWithPivotWindow>(page);
    std::int32_t shown = 0;
    return pivot && Succeeded(pivot->GetPivotWindow(&shown)) && shown == handle;
  });
}

}  // namespace

// The parent is read once and kept for the whole loop. A failing GetParent, IsExpired, Wait or
// Refresh raises and ends the search without the placeholder, while an EOleSysError from the frame
// process itself only counts as "not there yet" in LookForFrame.
ComPtr<IDispatch> TpwWebIEFrameMethod::FindFrame(std::int32_t index, DWORD limit) {
  ComPtr<IDispatch> answer;
  ComPtr<IpwSysNode> node = GetSliceNode();
  if (frameProcessId_ != 0 && node) {
    ComPtr<IpwSysNode> root;
    SafeCallCheck(node->GetParent(root.Put()));
    if (root) {
      auto counter = MakeObject<TpwTimeoutCounter>(manager_.Get(), limit, kWaitingForIEFrameText);
      for (;;) {
        answer = LookForFrame(root.Get(), frameProcessId_, index);
        if (answer) break;
        VARIANT_BOOL expired = VARIANT_TRUE;
        SafeCallCheck(counter->IsExpired(&expired));
        if (expired != VARIANT_FALSE || !IsTestRunning(manager_.Get())) break;
        SafeCallCheck(counter->Wait(static_cast<std::int32_t>(kIEFrameWaitStepMs)));
        // LookForFrame makes no Refresh call of its own, so this one, after the wait and before
        // the next look, is what picks up a process started meanwhile.
        if (auto ex = QueryAs<IpwSysNodeEx>(root.Get())) SafeCallCheck(ex->Refresh());
      }
    }
  }
  if (!answer) answer = DispatchOf(FindPageByIdentification(manager_.Get(), u"IEFrame").Get());
  return answer;
}

TpwWebIEFrameExtender::TpwWebIEFrameExtender(IcvBaseManager* manager, const GUID& contextKey)
    : AutoImplements(std::array{IpwWebIEFrame::iid}), manager_(manager), contextKey_(contextKey) {}

HRESULT TpwWebIEFrameExtender::Page(BSTR url, IDispatch** value) {
  return SafeCall([&] {
    if (!value) throw EOleSysError(u"No place for the page", E_POINTER);
    *value = nullptr;
    ComPtr<IpwSysNode> node = GetSliceNode();
    if (!node) return;
    const WideString given(url ? WideStringView(url) : WideStringView());
    ComPtr<IpwSysNode> page;
    try {
      const WideString wanted = given == u"*" ? given : CanonicalizeUrl(given);
      page = FindPageByProperty(node.Get(), contextKey_, wanted, true, manager_.Get());
      if (!page) {
        // A reference that leads back to the frame itself is left out, since searching it would
        // repeat the walk that has just failed.
        ComPtr<IpwSysNode> browser = ReferencedNodeOf(node.Get());
        if (browser && !SameObject(browser.Get(), node.Get()))
          page = FindPageByProperty(browser.Get(), contextKey_, wanted, true, manager_.Get());
      }
      if (!page) page = FramePageOfBrowser(node.Get(), contextKey_, wanted, manager_.Get());
    } catch (const EOleSysError&) {
      page = nullptr;  // the host's object for the name below answers instead
    }
    // The placeholder is named after the URL as the script wrote it, not after its canonical form.
    ComPtr<IDispatch> answer =
        page ? DispatchOf(page.Get())
             : DispatchOf(FindPageByIdentification(manager_.Get(), PageIdentification(given)).Get());
    *value = answer.Detach();
  });
}

}  // namespace pw::web
