/*
 * Shared ground for the web controls: reaching the native object and the host's services,
 * reporting and performing clicks, and writing log entries. Free functions serve callers that have
 * only a manager or a dispatch object, while the class methods start from the control's node and
 * context. A logged action is split in two, PrepareLogEntry before it and WriteLogEntry after it,
 * with a single pending entry shared between them. Host failures and missing required services
 * raise exceptions, whereas a missing node or point sink mostly makes a step do nothing.
 */
#include "web/controls/web_custom_control.h"

#include "core/automation/dispatch_helpers.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "openapps/extensions/node_utils.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "web/navigation/node_facts.h"
#include "web/navigation/page_search.h"
#include "web/navigation/window_helpers.h"
#include "web/page/page_side.h"

namespace pw::web {

bool CallGetLineRect(IDispatch* native, std::int32_t index, bool activate, std::int32_t& window, TRect& rect) {
  return page_side::GetLineRect(native, index, activate, window, rect);
}

// Arguments are stored last to first, as DISPPARAMS requires; swapping args[0] and args[2] would
// send the shift state as the X coordinate. No result is asked for, and a failing Invoke raises.
void CallPointAction(IDispatch* actions, DISPID action, std::int32_t x, std::int32_t y, std::int32_t shift) {
  VARIANT args[3];
  for (auto& a : args) VariantInit(&a);
  args[2].vt = VT_I4, args[2].lVal = x;  // call order: ClientX, ClientY, Shift
  args[1].vt = VT_I4, args[1].lVal = y;
  args[0].vt = VT_I4, args[0].lVal = shift;
  DISPPARAMS params{args, nullptr, 3, 0};
  OleCheck(actions->Invoke(action, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr));
}

ComPtr<IDispatch> WindowActionsOf(IcvBaseManager* manager, std::int32_t window) {
  ComPtr<IUnknown> service;
  SafeCallCheck(manager->GetService(services::kInput, service.Put()));
  auto input = QueryAs<IpwInputService>(service.Get());
  if (!input) throw EOleSysError(u"The host has no input service.", E_NOINTERFACE);
  ComPtr<IDispatch> actions;
  SafeCallCheck(input->GetWindowObject(window, actions.Put()));
  if (!actions) throw EOleSysError(u"The host gave no actions object for the window.", E_FAIL);
  return actions;
}

// Unlike WindowActionsOf, this asks for an action object tied to the node's key as well as the
// window, so it needs a live node and raises without one. The message then names the object from
// its reference, or has an empty name when there is no reference either.
ComPtr<IDispatch> TpwWebCustomControl::GetWindowActionObject(std::int32_t window) {
  auto node = GetSliceNode();
  if (!node) {
    WideString name;
    if (auto reference = NodeReference()) GetObjectFullName(manager_.Get(), reference.Get(), name);
    throw EOleSysError(WideFormat(kObjectNotFoundText, {name}), E_FAIL);
  }
  // A node without IcvKeyItem leaves the key at GUID_NULL, and the request is still made with it.
  GUID key = GUID_NULL;
  if (auto item = QueryAs<IcvKeyItem>(node.Get())) SafeCallCheck(item->GetKey(&key));
  ComPtr<IUnknown> service;
  SafeCallCheck(manager_->GetService(services::kInput, service.Put()));
  auto input = QueryAs<IpwInputService>(service.Get());
  if (!input) throw EOleSysError(u"The host has no input service.", E_NOINTERFACE);
  ComPtr<IDispatch> actions;
  SafeCallCheck(input->GetActionObject(key, window, actions.Put()));
  if (!actions) throw EOleSysError(u"The host gave no action object for the window.", E_FAIL);
  return actions;
}

TpwWebCustomControl::TpwWebCustomControl(IcvBaseManager* manager, IpwObjectContext2* context, std::span<const IID> iids)
    : TpwNodeSlice(iids), manager_(manager), context_(context) {}

// Null when the control was made without a context or the context gives no object, so callers that
// use the result directly must test it.
ComPtr<IDispatch> TpwWebCustomControl::GetNativeObject() {
  ComPtr<IDispatch> object;
  if (context_) SafeCallCheck(context_->GetObject(object.Put()));
  return object;
}

// Forwards to the script member "Click" of the node itself, found by name, rather than computing a
// point here. A missing node counts as success with no click; a node without script members is an
// error.
HRESULT TpwWebCustomControl::Click(std::int32_t x, std::int32_t y, std::int32_t shift) {
  return SafeCall([&] {
    auto node = GetSliceNode();
    if (!node) return;
    auto target = DispatchOf(node.Get());
    if (!target) throw EOleSysError(u"The control's node has no script members.", E_NOINTERFACE);
    const OleVariant args[] = {OleVariant(x), OleVariant(y), OleVariant(shift)};  // by reference
    DispInvoke(target.Get(), u"Click", args, DISPATCH_METHOD);
  });
}

void TpwWebCustomControl::ActivateWindow() {
  if (auto node = GetSliceNode()) ActivateNodeWindow(manager_.Get(), node.Get());
}

void TpwWebCustomControl::ReportActionTarget() {
  auto sink = QueryAs<IpwActionPointSink>(GetActionPointSink(manager_.Get()).Get());
  if (!sink) return;
  GUID key = GUID_NULL;
  try {
    if (auto item = QueryAs<IcvKeyItem>(GetSliceNode().Get())) SafeCallCheck(item->GetKey(&key));
  } catch (const std::exception&) {
    key = GUID_NULL;  // a key that cannot be read reports nothing
  }
  if (key != GUID_NULL) SafeCallCheck(sink->ReportKey(key));
}

void TpwWebCustomControl::ControlCentreAction() {
  auto native = GetNativeObject();
  if (!native) return;
  page_side::CentreAction(native.Get());
}

// The manager is fetched on first use and kept in windows_. The returned pointer is borrowed from
// that field, so callers must not release it or keep it beyond the control's life. A failed query
// leaves the field null, and the next call tries again.
IcvWindowsManager* TpwWebCustomControl::WindowsManager() {
  if (!windows_) {
    ComPtr<IUnknown> service;
    SafeCallCheck(manager_->GetService(services::kWindowsManager, service.Put()));
    windows_ = QueryAs<IcvWindowsManager>(service.Get());
    if (!windows_) throw EOleSysError(u"The host has no windows manager.", E_NOINTERFACE);
  }
  return windows_.Get();
}

// The window's top left corner is added to a real point: (60, 20) in a window at (100, 200) is
// reported as (160, 220). If either coordinate is -1, the offsets stay 0 and the pair is passed on
// unchanged, so the -1 marker survives.
void TpwWebCustomControl::ReportActionPoint(std::int32_t window, std::int32_t x, std::int32_t y, std::int32_t flag) {
  auto sink = QueryAs<IpwActionPointSink>(GetActionPointSink(manager_.Get()).Get());
  if (!sink) return;
  std::int32_t left = 0, top = 0;
  if (x != -1 && y != -1) {
    std::int32_t right = 0, bottom = 0;
    SafeCallCheck(WindowsManager()->GetWindowRect(window, &left, &top, &right, &bottom));
  }
  SafeCallCheck(sink->ReportPoint(window, x + left, y + top, flag));
}

// Refuses only on a value that converts to False. One that cannot be converted, such as Null,
// counts as enabled, while Empty converts to False and is refused. The refusal logs its own error,
// so callers need only stop.
bool TpwWebCustomControl::CheckEnabled() {
  OleVariant enabled = page_side::Enabled(GetNativeObject().Get());
  OleVariant asBool;
  if (Succeeded(VariantChangeType(asBool.Ptr(), enabled.Ptr(), 0, VT_BOOL)) && asBool.Get().boolVal == VARIANT_FALSE) {
    PostLog(kWebControlDisabledText, {}, u"", {}, TpwWebLogKind::Error);
    return false;
  }
  return true;
}

void TpwWebCustomControl::PostLog(WideStringView message, TpwLogArgs messageArgs, WideStringView details,
                                  TpwLogArgs detailsArgs, TpwWebLogKind kind) {
  // Errors get through even when logging is switched off for the control; the other kinds are
  // dropped.
  if (!IsLogEnabled() && kind != TpwWebLogKind::Error) return;
  auto node = GetSliceNode();
  if (!node) return;
  LogNodeMessage(manager_.Get(), node.Get(), message, messageArgs, details, detailsArgs, kind);
}

// Formats at once, so later changes to the arguments or the page do not alter the entry. There is
// one slot, and a second call replaces an entry not yet written. Details "abc" become "abc", a
// blank line and the node's full name; empty details become the name alone.
void TpwWebCustomControl::PrepareLogEntry(WideStringView message, TpwLogArgs messageArgs, WideStringView details,
                                          TpwLogArgs detailsArgs, TpwWebLogKind kind) {
  auto node = GetSliceNode();
  if (!node) return;
  WideString name;
  GetSysNodeFullName(manager_.Get(), node.Get(), name);
  pending_.message = WideFormat(message, messageArgs);
  pending_.details = WideFormat(details, detailsArgs);
  if (!pending_.details.empty()) pending_.details += u"\r\n\r\n";
  pending_.details += name;
  pending_.kind = static_cast<std::uint8_t>(kind);
}

void TpwWebCustomControl::WriteLogEntry() {
  if (IsLogEnabled()) {
    auto log = GetLogObject(manager_.Get());
    if (!log) return;  // the entry stays pending
    // The details already end with the node's full name: they go as the object name, the
    // message as the one argument of a bare format.
    const PendingEntry entry = pending_;
    // The slot is emptied before writing, so an exception from the log cannot leave the same entry
    // to be written again. The message travels as an argument of "%s" because it is already
    // formatted: a caption such as "50% off" would otherwise be read as a format.
    pending_ = {};
    WriteWebLogTo(log.Get(), entry.details, u"%s", {entry.message}, u"", {}, static_cast<TpwWebLogKind>(entry.kind),
                  nullptr);
    return;
  }
  // With logging off the entry is discarded, so it cannot surface after a later action.
  pending_ = {};
}

}  // namespace pw::web
