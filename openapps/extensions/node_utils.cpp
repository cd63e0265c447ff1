/*
 * Answers questions about the host's nodes and times the waits on them. Each helper asks an object
 * or the host for an optional interface and takes its absence as a plain negative answer, while a
 * failing call on an interface that is there raises. The time-out counter holds state between
 * calls: IsExpired and Wait both drive Refresh, which puts the indicator up or moves it, and Hide
 * takes down just what Refresh recorded as shown.
 */
#include "openapps/extensions/node_utils.h"

#include <algorithm>

#include "core/com/agile_objects.h"
#include "core/host/host_services.h"
#include "core/host/invoke_expressions.h"
#include "core/host/node_names.h"
#include "platform/automation/bstr.h"
#include "platform/automation/out_params.h"

namespace pw {

bool IsTestRunning(IcvBaseManager* manager) {
  auto engine = GetHostService<IpwTestEngineState>(manager, services::kRunControl);
  if (!engine) return false;
  GUID state{};
  SafeCallCheck(engine->GetRunState(&state));
  if (state != keys::kRunStateRunning && state != keys::kRunStateAlternate) return false;
  auto stop = GetHostService<IpwStopRequestService>(manager, services::kStopRequest);
  // A host without the stop service counts as one where no stop is requested, whereas a missing
  // engine above means that no test runs.
  return !stop || stop->IsStopping() == VARIANT_FALSE;
}

TpwTimeoutCounter::TpwTimeoutCounter(IcvBaseManager* manager, DWORD timeout, WideStringView text)
    : manager_(manager),
      runningAtStart_(IsTestRunning(manager)),
      start_(GetTickCount()),
      timeout_(timeout),
      text_(text) {}

TpwTimeoutCounter::~TpwTimeoutCounter() { Hide(); }

// Unsigned subtraction carries over the tick wrap: a start of 0xFFFFFFF0 and a current tick of
// 0x10 give 0x20, that is 32 ms.
DWORD TpwTimeoutCounter::Elapsed() const { return GetTickCount() - start_; }

HRESULT TpwTimeoutCounter::IsExpired(VARIANT_BOOL* expired) {
  return SafeCall([&] {
    *CheckOut(expired) = VARIANT_TRUE;
    // Leaves the preset True in place. The comparison works both ways, so a counter made outside a
    // run expires when one starts.
    if (IsTestRunning(manager_.Get()) != runningAtStart_) return;  // a run started or stopped
    // The limit itself is still in time: with a timeout of 1000, 1000 ms elapsed refreshes the
    // indicator and 1001 ms expires.
    bool over = timeout_ != kNoTimeLimit && Elapsed() > timeout_;
    if (over)
      Hide();
    else
      Refresh();
    *expired = over ? VARIANT_TRUE : VARIANT_FALSE;
  });
}

HRESULT TpwTimeoutCounter::Wait(std::int32_t interval) {
  return SafeCall([&] {
    if (interval > 0) SleepMs(static_cast<DWORD>(interval));
    Refresh();
  });
}

ComPtr<IpwIndicatorInternal> TpwTimeoutCounter::Indicator() {
  auto provider = GetHostService<IpwHostObjectProvider>(manager_.Get(), services::kHostObjects);
  if (!provider) return nullptr;
  ComPtr<IUnknown> object;
  SafeCallCheck(provider->GetIndicator(object.Put()));
  return QueryAs<IpwIndicatorInternal>(object.Get());
}

void TpwTimeoutCounter::Refresh() {
  if (!shown_) {
    if (text_.empty()) return;
    if (timeout_ == kNoTimeLimit) {
      auto indicator = Indicator();
      if (!indicator) return;
      BString text(text_);
      SafeCallCheck(indicator->PushText(text.Get()));
      shown_ = true;
      return;
    }
    // At exactly 500 ms nothing is shown yet; the first refresh at 501 ms or later starts the bar.
    if (Elapsed() <= 500) return;  // short waits never flash the indicator
    auto indicator = Indicator();
    if (!indicator) return;
    BString text(text_);
    SafeCallCheck(indicator->BeginUpdate());
    std::int32_t id = indicator->StartProgress(text.Get(), 0, static_cast<std::int32_t>(timeout_));
    SafeCallCheck(indicator->EndUpdate());
    // shown_ stays false here, so the next Refresh tries again and Hide has nothing to stop.
    if (id == 0 || id == -1) return;  // the indicator made no bar
    progress_ = id;
    shown_ = true;
    return;
  }
  // Zero while shown_ is set means that a pushed text is up, which needs no updates. For a bar the
  // position is capped at timeout_, the upper end given to StartProgress.
  if (progress_ != 0)
    if (auto indicator = Indicator())
      indicator->UpdateProgress(progress_, static_cast<std::int32_t>(std::min(Elapsed(), timeout_)));
}

void TpwTimeoutCounter::Hide() noexcept {
  if (!shown_) return;
  // Cleared before the host is called, so the destructor's Hide after an expiry does nothing, even
  // when the first attempt failed half way.
  shown_ = false;
  try {
    auto indicator = Indicator();
    if (!indicator) return;
    if (progress_ != 0)
      indicator->StopProgress(std::exchange(progress_, 0));
    else
      indicator->RestoreText();
  } catch (...) {
    // The indicator cannot be reached: nothing is left to take down.
  }
}

void GetSysNodeChildren(IpwSysNode* node, bool refresh, TpwSysNodeChildren& children) {
  children.clear();
  auto ex = QueryAs<IpwSysNodeEx>(node);
  if (!ex) return;
  std::int32_t count = 0;
  SafeCallCheck(ex->GetChildCount(&count));
  // The count before the refresh decides: a node that reports no children is neither refreshed nor
  // iterated. Afterwards the count merely sizes the reservation, and the list holds what the
  // iterator yields.
  if (count <= 0) return;
  if (refresh) SafeCallCheck(ex->Refresh());
  ComPtr<IpwSysNodeIterator> items;
  SafeCallCheck(ex->GetChildren(items.Put()));
  if (!items) return;
  children.reserve(static_cast<std::size_t>(count));
  ForEachHostItem<IpwSysNode>(items.Get(), [&](IpwSysNode* child) { children.emplace_back(child); });
}

ComPtr<IpwSysNode> GetReferencedNode(IpwNodeReference* reference) {
  if (!reference) return nullptr;
  ComPtr<IUnknown> node;
  SafeCallCheck(reference->Resolve(node.Put()));
  return QueryAs<IpwSysNode>(node.Get());
}

HRESULT TpwSysNodeSafeUnwrapper::QueryInterface(const IID& riid, void** ppv) {
  HRESULT hr = Implements::QueryInterface(riid, ppv);
  // Marshalling through the wrapped object's own marshaller would hand the other apartment that
  // object in place of this wrapper.
  if (hr != E_NOINTERFACE || IsMarshalInterfaceID(riid)) return hr;
  return wrapped_->QueryInterface(riid, ppv);
}

HRESULT TpwSysNodeSafeUnwrapper::GetTypeInfoCount(std::uint32_t* count) {
  if (count) *count = 0;
  return E_NOTIMPL;
}

HRESULT TpwSysNodeSafeUnwrapper::GetTypeInfo(std::uint32_t, LCID, ITypeInfo** typeInfo) {
  if (typeInfo) *typeInfo = nullptr;
  return E_NOTIMPL;
}

HRESULT TpwSysNodeSafeUnwrapper::GetIDsOfNames(const IID& riid, const char16_t* const* names, std::uint32_t count,
                                               LCID lcid, DISPID* dispIds) {
  return wrapped_->GetNativeIDsOfNames(riid, names, count, lcid, dispIds);
}

HRESULT TpwSysNodeSafeUnwrapper::Invoke(DISPID dispId, const IID& riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                        VARIANT* result, EXCEPINFO* excepInfo, std::uint32_t* argErr) {
  return wrapped_->InvokeNative(dispId, riid, lcid, flags, params, result, excepInfo, argErr);
}

ComPtr<IDispatch> SafeUnwrapSysNode(IUnknown* object) {
  if (!object) return nullptr;
  // Asked before IDispatch: an object that offers both must be called through its two native
  // calls, not through its own dispatch.
  if (auto invoke = QueryAs<IpwSysNodeInvoke>(object)) return MakeObject<TpwSysNodeSafeUnwrapper>(invoke.Get());
  return QueryAs<IDispatch>(object);
}

WideString GetWebObjectType(IUnknown* node) {
  auto item = GetNodeContextItem(node);
  if (!item) return {};
  ComPtr<IUnknown> native;
  SafeCallCheck(item->GetNativeObject(native.Put()));
  auto info = QueryAs<IpwObjectCallInformation>(native.Get());
  if (!info) return {};
  VARIANT_BOOL typed = VARIANT_FALSE;
  SafeCallCheck(info->GetFirstFlag(&typed));
  if (typed == VARIANT_FALSE) return {};
  BString name;
  SafeCallCheck(info->GetName(name.Put()));
  return WideString(name.View());
}

void GetSysNodeFullName(IcvBaseManager* manager, IpwSysNode* node, WideString& name) {
  if (!node) return;
  name = GenerateSysNodeFullName(manager, node, true);
}

void GetObjectFullName(IcvBaseManager* manager, IUnknown* object, WideString& name) {
  name.clear();
  if (!object) return;
  // The object's own name wins: one that is also a node or a mapping item never gets to the
  // branches below, even when that name is empty.
  if (auto named = QueryAs<IpwNamedObject>(object)) {
    BString own;
    SafeCallCheck(named->GetObjectName(own.Put()));
    name = WideString(own.View());
    return;
  }
  if (auto node = QueryAs<IpwSysNode>(object)) return GetSysNodeFullName(manager, node.Get(), name);
  if (auto item = QueryAs<IpwNameMappingItem>(object)) {
    // The item's path up the mapping tree, parents first.
    std::vector<WideString> names;
    for (ComPtr<IpwNameMappingItem> at = item; at;) {
      BString own;
      SafeCallCheck(at->GetItemName(own.Put()));
      names.emplace_back(own.View());
      ComPtr<IpwNameMappingItem> parent;
      SafeCallCheck(at->GetParentItem(parent.Put()));
      at = parent;
    }
    // The names were collected from the item upwards, so {"C", "B", "A"} is read backwards into
    // "A.B.C". A topmost item with an empty name adds no leading dot: {"C", "B", ""} gives "B.C".
    for (auto n = names.rbegin(); n != names.rend(); ++n) {
      if (!name.empty()) name += u".";
      name += *n;
    }
  }
}

}  // namespace pw
