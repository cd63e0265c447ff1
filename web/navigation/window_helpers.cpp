/*
 * Brings the window behind a node to the front, and dismisses the flagged windows of a process
 * with a keystroke. CloseUnexpectedWindows runs each window it picks through ActivateNodeWindow
 * first, so that the key is sent after the attempt to raise the window, and then logs and sends
 * it. Host services are fetched during the call, and nothing is kept from one call to the next.
 */
#include "web/navigation/window_helpers.h"

#include "core/host/host_services.h"
#include "openapps/extensions/node_utils.h"
#include "openapps/picture/picture.h"
#include "platform/automation/bstr.h"
#include "platform/kernel/clock.h"
#include "platform/rtl/exceptions.h"
#include "web/navigation/node_facts.h"
#include "web/navigation/page_search.h"
#include "web/navigation/web_log.h"

namespace pw::web {

bool ActivateNodeWindow(IcvBaseManager* manager, IUnknown* node) {
  if (!node || !IsTestRunning(manager)) return false;
  ComPtr<IUnknown> window;
  // The node itself is tried first, then its parents. Leaving the loop without a window means that
  // the pivot window has to be asked for.
  for (ComPtr<IUnknown> n(node); n; n = ComPtr<IUnknown>(ParentOf(n.Get()).Get())) {
    if (QueryAs<IpwSysObjectWindow>(n.Get())) {
      window = n;
      break;
    }
  }
  if (!window) {
    auto pivot = QueryAs<IpwSysObjectControlWithPivotWindow>(node);
    if (!pivot) return false;
    std::int32_t handle = 0;
    SafeCallCheck(pivot->GetPivotWindow(&handle));
    const DWORD start = GetTickCount();
    // The unsigned subtraction stays right when the tick count wraps: with a start of 0xFFFFFFF0
    // and a current count of 0x10 the elapsed time is 0x20, that is 32 ms.
    while (handle == 0 && GetTickCount() - start < kPivotWindowWaitMs) {
      SleepMs(kPivotWindowStepMs);
      SafeCallCheck(pivot->GetPivotWindow(&handle));
    }
    if (auto windows = GetHostService<IcvWindowsManager>(manager, services::kWindowsManager)) {
      std::int32_t foreground = 0;
      SafeCallCheck(windows->GetForegroundWindow(&foreground));
      // This test belongs to the pivot route alone: a window found among the ancestors goes on to
      // activation even when it is in front already.
      if (handle == foreground) return false;
    }
    auto sys = GetHostService<IpwSysManager>(manager, services::kSysManager);
    if (!sys) return false;
    ComPtr<IpwSysNode> found;
    SafeCallCheck(sys->GetWindowNode(handle, found.Put()));
    if (!found) return false;
    window = ComPtr<IUnknown>(found.Get());
  }
  for (ComPtr<IUnknown> n = window; n; n = ComPtr<IUnknown>(ParentOf(n.Get()).Get())) {
    auto actions = QueryAs<IpwSysWindowActions>(n.Get());
    if (!actions) continue;
    // Set up before the visibility test, so that reading the visibility runs under the zero
    // time-out too.
    TpwZeroWaitTimeout zero(n.Get());
    // An invisible node ends the search; its ancestors are not tried.
    if (!NodeIsVisible(n.Get(), true)) return false;
    SafeCallCheck(actions->Activate());
    return true;
  }
  return false;
}

bool CloseUnexpectedWindows(IcvBaseManager* manager, std::int32_t processId) {
  auto windows = GetHostService<IcvWindowsManager>(manager, services::kWindowsManager);
  auto sys = GetHostService<IpwSysManager>(manager, services::kSysManager);
  if (!windows || !sys) return false;
  ComPtr<IpwWindowList> list;
  SafeCallCheck(windows->GetWindowsOfProcess(processId, list.Put()));
  if (!list) return false;
  std::int32_t count = 0;
  SafeCallCheck(list->GetCount(&count));
  bool closed = false;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t handle = 0, flags = 0;
    SafeCallCheck(list->GetWindow(i, &handle));
    SafeCallCheck(windows->GetWindowStateFlags(handle, &flags));
    if (!(flags & 1)) continue;
    ComPtr<IpwSysNode> node;
    SafeCallCheck(sys->GetWindowNode(handle, node.Put()));
    if (!node || !QueryAs<IpwSysWindowActions>(node.Get())) continue;
    BString className;
    SafeCallCheck(windows->GetWindowClassName(handle, className.Put()));
    const bool opera = className.View() == kOperaWindowClass;
    // The answer is ignored: a window that could not be activated is still logged and sent its
    // key.
    ActivateNodeWindow(manager, node.Get());
    // The window's picture, when the windows manager gives one; a picture that cannot be taken
    // (a page whose dialog blocks its shots) does not keep the window from being closed.
    ComPtr<TpwPicture> picture;
    std::int32_t bitmap = 0;
    if (Succeeded(windows->GetWindowPicture(handle, 0, &bitmap)) && bitmap) {
      picture = MakeObject<TpwPicture>(manager);
      picture->SetHandle(bitmap);
    }
    LogNodeMessageWithPicture(manager, node.Get(), opera ? kCloseWithEnterText : kCloseWithEscText, {}, u"", {},
                              TpwWebLogKind::Warning,
                              picture ? static_cast<IUnknown*>(static_cast<IDispatch*>(picture->Dispatch())) : nullptr);
    TpwZeroWaitTimeout zero(node.Get());
    const OleVariant keys(opera ? u"[Enter]" : u"[Esc]");
    closed = true;
    DispInvoke(DispatchOf(node.Get()).Get(), u"Keys", std::span<const OleVariant>(&keys, 1));
  }
  return closed;
}

}  // namespace pw::web
