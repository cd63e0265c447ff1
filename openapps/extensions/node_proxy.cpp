/*
 * Passes calls made on the proxy to the node that GetTargetNode supplies at that moment. Typed
 * node methods first clear their out value and then go through Forward, so a missing target reads
 * as success with an empty answer. Late-bound calls try the proxy's own type information first and
 * fall back to the target. No target is kept between calls, so two calls in a row may reach
 * different nodes.
 */
#include "openapps/extensions/node_proxy.h"

#include "platform/com/safecall.h"

namespace pw {

// The local ComPtr holds the target for the length of the call, even if the tree lets go of it
// meanwhile. A failure of the target is raised by SafeCallCheck and becomes the HRESULT of the
// surrounding SafeCall. Callers must have cleared their out values already, because both early
// returns succeed without touching them.
template <class I, class F>
HRESULT TpwSysNodeProxy::Forward(F&& call) {
  return SafeCall([&] {
    ComPtr<IpwSysNode> node = GetTargetNode();
    if (!node) return;
    ComPtr<I> target = QueryAs<I>(node.Get());
    if (!target) return;  // a target without the extended interface: nothing to do
    SafeCallCheck(call(target.Get()));
  });
}

namespace {

// False means a null out pointer, which lets each method refuse it and clear the value in a single
// test.
template <class T>
bool Clear(T** out) {
  if (!out) return false;
  *out = nullptr;
  return true;
}

// T{} gives 0 for counts, VARIANT_FALSE for flags and an all-zero GUID for keys.
template <class T>
bool ClearValue(T* out) {
  if (!out) return false;
  *out = T{};
  return true;
}

}  // namespace

HRESULT TpwSysNodeProxy::QueryMissingInterface(const IID& riid, void** ppv) noexcept {
  ComPtr<IpwSysNode> target;
  try {
    target = GetTargetNode();
  } catch (...) {
    // The method is noexcept, so an exception from GetTargetNode must end here; it reads as an
    // interface that is not supported.
    return E_NOINTERFACE;
  }
  if (!target) return E_NOINTERFACE;
  return target->QueryInterface(riid, ppv);
}

HRESULT TpwSysNodeProxy::GetTypeInfoCount(std::uint32_t* count) {
  if (count) *count = 0;
  // The answer is carried out in hr and SafeCall's own result is ignored, so E_FAIL stands both
  // when there is no target and when GetTargetNode raises.
  HRESULT hr = E_FAIL;
  SafeCall([&] {
    if (auto target = GetTargetNode()) hr = target->GetTypeInfoCount(count);
  });
  return hr;
}

HRESULT TpwSysNodeProxy::GetTypeInfo(std::uint32_t index, LCID lcid, ITypeInfo** typeInfo) {
  if (typeInfo) *typeInfo = nullptr;
  HRESULT hr = E_FAIL;
  SafeCall([&] {
    if (auto target = GetTargetNode()) hr = target->GetTypeInfo(index, lcid, typeInfo);
  });
  return hr;
}

HRESULT TpwSysNodeProxy::GetIDsOfNames(const IID& riid, const char16_t* const* names, std::uint32_t count, LCID lcid,
                                       DISPID* dispIds) {
  HRESULT hr = TcvFreeMarshaledAutoIntfObject::GetIDsOfNames(riid, names, count, lcid, dispIds);
  if (Succeeded(hr)) return hr;
  ComPtr<IpwSysNode> target;
  SafeCall([&] { target = GetTargetNode(); });
  // The whole array goes to the target, including names the proxy knows itself, so one foreign
  // name among several makes the target resolve them all. Without a target the first failure is
  // answered.
  return target ? target->GetIDsOfNames(riid, names, count, lcid, dispIds) : hr;
}

HRESULT TpwSysNodeProxy::Invoke(DISPID dispId, const IID& riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                VARIANT* result, EXCEPINFO* excepInfo, std::uint32_t* argErr) {
  HRESULT hr = TcvFreeMarshaledAutoIntfObject::Invoke(dispId, riid, lcid, flags, params, result, excepInfo, argErr);
  // Only an unknown member moves on. A known member that fails, for example with
  // DISP_E_TYPEMISMATCH, is not tried again on the target. This order relies on the target's
  // DISPIDs differing from the proxy's own, since a shared one is answered here.
  if (hr != DISP_E_MEMBERNOTFOUND) return hr;
  ComPtr<IpwSysNode> target;
  SafeCall([&] { target = GetTargetNode(); });
  return target ? target->Invoke(dispId, riid, lcid, flags, params, result, excepInfo, argErr) : hr;
}

HRESULT TpwSysNodeProxy::GetExtensionCount(std::int32_t* count) {
  if (!ClearValue(count)) return E_POINTER;
  return Forward<IpwSysNode>([&](IpwSysNode* t) { return t->GetExtensionCount(count); });
}
HRESULT TpwSysNodeProxy::GetExtension(std::int32_t index, IpwSysNode** extension) {
  if (!Clear(extension)) return E_POINTER;
  return Forward<IpwSysNode>([&](IpwSysNode* t) { return t->GetExtension(index, extension); });
}
HRESULT TpwSysNodeProxy::GetParent(IpwSysNode** parent) {
  if (!Clear(parent)) return E_POINTER;
  return Forward<IpwSysNode>([&](IpwSysNode* t) { return t->GetParent(parent); });
}

#define PW_PROXY_RESERVED(n)                                                     \
  HRESULT TpwSysNodeProxy::Reserved##n() {                                       \
    return Forward<IpwSysNode>([&](IpwSysNode* t) { return t->Reserved##n(); }); \
  }
PW_PROXY_RESERVED(9)
PW_PROXY_RESERVED(11)
PW_PROXY_RESERVED(12)
PW_PROXY_RESERVED(14)
PW_PROXY_RESERVED(15)
PW_PROXY_RESERVED(17)
PW_PROXY_RESERVED(21)
PW_PROXY_RESERVED(22)
PW_PROXY_RESERVED(23)
PW_PROXY_RESERVED(24)
#undef PW_PROXY_RESERVED

HRESULT TpwSysNodeProxy::NodeExists(VARIANT_BOOL* exists) {
  if (!ClearValue(exists)) return E_POINTER;
  return Forward<IpwSysNode>([&](IpwSysNode* t) { return t->NodeExists(exists); });
}
HRESULT TpwSysNodeProxy::GetOwnObject(IDispatch** object) {
  if (!Clear(object)) return E_POINTER;
  return Forward<IpwSysNode>([&](IpwSysNode* t) { return t->GetOwnObject(object); });
}
HRESULT TpwSysNodeProxy::Update() {
  return Forward<IpwSysNode>([&](IpwSysNode* t) { return t->Update(); });
}
HRESULT TpwSysNodeProxy::GetFullName(BSTR* name) {
  if (!Clear(name)) return E_POINTER;
  return Forward<IpwSysNode>([&](IpwSysNode* t) { return t->GetFullName(name); });
}
HRESULT TpwSysNodeProxy::GetMappedName(BSTR* name) {
  if (!Clear(name)) return E_POINTER;
  return Forward<IpwSysNode>([&](IpwSysNode* t) { return t->GetMappedName(name); });
}

// Kept out of the macro above because it belongs to IpwSysNodeEx: a target that offers only
// IpwSysNode makes it succeed with nothing done.
HRESULT TpwSysNodeProxy::Reserved28() {
  return Forward<IpwSysNodeEx>([&](IpwSysNodeEx* t) { return t->Reserved28(); });
}

HRESULT TpwSysNodeProxy::GetPropertyValue(const GUID& key, VARIANT* value) {
  if (!value) return E_POINTER;
  // Initialised and not cleared: the incoming variant counts as raw out storage, and anything it
  // held is not released.
  VariantInit(value);
  value->vt = VT_NULL;
  return Forward<IpwSysNodeEx>([&](IpwSysNodeEx* t) {
    // Turns the Null preset back to empty before the target writes. Null therefore remains only
    // when no target with the extended interface was reached.
    VariantClear(value);
    return t->GetPropertyValue(key, value);
  });
}
HRESULT TpwSysNodeProxy::GetMappedNameElement(IcvSyntaxCodeInvokeExpression** element) {
  if (!Clear(element)) return E_POINTER;
  return Forward<IpwSysNodeEx>([&](IpwSysNodeEx* t) { return t->GetMappedNameElement(element); });
}
HRESULT TpwSysNodeProxy::GetChildren(IpwSysNodeIterator** children) {
  if (!Clear(children)) return E_POINTER;
  return Forward<IpwSysNodeEx>([&](IpwSysNodeEx* t) { return t->GetChildren(children); });
}
HRESULT TpwSysNodeProxy::GetNodeKey(GUID* key) {
  if (!ClearValue(key)) return E_POINTER;
  return Forward<IpwSysNodeEx>([&](IpwSysNodeEx* t) { return t->GetNodeKey(key); });
}
HRESULT TpwSysNodeProxy::GetContextObject(const GUID& key, IUnknown** object) {
  if (!Clear(object)) return E_POINTER;
  return Forward<IpwSysNodeEx>([&](IpwSysNodeEx* t) { return t->GetContextObject(key, object); });
}
HRESULT TpwSysNodeProxy::GetChildCount(std::int32_t* count) {
  if (!ClearValue(count)) return E_POINTER;
  return Forward<IpwSysNodeEx>([&](IpwSysNodeEx* t) { return t->GetChildCount(count); });
}
HRESULT TpwSysNodeProxy::Refresh() {
  return Forward<IpwSysNodeEx>([&](IpwSysNodeEx* t) { return t->Refresh(); });
}
HRESULT TpwSysNodeProxy::GetObjectTypeKey(GUID* typeKey) {
  if (!ClearValue(typeKey)) return E_POINTER;
  return Forward<IpwSysNodeEx>([&](IpwSysNodeEx* t) { return t->GetObjectTypeKey(typeKey); });
}

// Does not use Forward, because a missing target still needs an answer here and not just a cleared
// value.
HRESULT TpwSysNodeProxy::GetKey(GUID* key) {
  if (!ClearValue(key)) return E_POINTER;
  return SafeCall([&] {
    ComPtr<IpwSysNode> node = GetTargetNode();
    if (auto item = QueryAs<IcvKeyItem>(node.Get())) return static_cast<void>(SafeCallCheck(item->GetKey(key)));
    // Two calls without a target give two different keys, so such a key must not be stored or
    // compared as the node's identity.
    OleCheck(CreateGuid(*key));
  });
}

}  // namespace pw
