/*
 * Reads facts from host objects for the other web code. Late-bound reads of Exists, Visible and
 * text members turn a missing dispatch, a missing member or an unsuitable value into a default,
 * while direct interface calls such as GetParent and Resolve raise on failure, so callers have to
 * expect both.
 */
#include "web/navigation/node_facts.h"

#include <vector>

#include "core/automation/dispatch_helpers.h"
#include "core/host/host_settings.h"
#include "platform/automation/bstr.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"

namespace pw::web {

ComPtr<IDispatch> DispatchOf(IUnknown* object) { return object ? QueryAs<IDispatch>(object) : nullptr; }

bool NodeExists(IUnknown* node) {
  auto d = DispatchOf(node);
  if (!d) return false;
  OleVariant v = DispGetProperty(d.Get(), u"Exists", OleVariant(true));
  try {
    // A value that is present but cannot be read as a Boolean counts as False, unlike a missing
    // member, which counts as True.
    return v.AsBool();
  } catch (const EOleSysError&) {
    return false;
  }
}

WideString NodeText(IUnknown* node, const char16_t* name) {
  auto d = DispatchOf(node);
  if (!d) return {};
  OleVariant v = DispGetProperty(d.Get(), name, OleVariant());
  if (v.Get().vt == VT_EMPTY || v.Get().vt == VT_NULL) return {};
  try {
    return v.AsString();
  } catch (const EOleSysError&) {
    return {};
  }
}

WideString GetNodeObjectType(IUnknown* node) { return NodeText(node, u"ObjectType"); }

bool NodeIsVisible(IUnknown* node, bool defaultValue) {
  auto d = DispatchOf(node);
  if (!d) return defaultValue;
  OleVariant v = DispGetProperty(d.Get(), u"Visible", OleVariant(defaultValue));
  // No conversion takes place: a number 1 or the text "True" gives defaultValue, not True.
  return v.Get().vt == VT_BOOL ? v.Get().boolVal != VARIANT_FALSE : defaultValue;
}

ComPtr<IpwSysNode> ParentOf(IUnknown* node) {
  auto n = QueryAs<IpwSysNode>(node);
  if (!n) return nullptr;
  ComPtr<IpwSysNode> parent;
  SafeCallCheck(n->GetParent(parent.Put()));
  return parent;
}

ComPtr<IpwSysNode> ReferencedNodeOf(IUnknown* node) {
  ComPtr<IUnknown> at(node);
  // Two hops cover a reference to a reference; the bound also ends a chain of references that
  // point at each other.
  for (int hop = 0; hop < 2; ++hop) {
    auto reference = QueryAs<IpwNodeReference>(at.Get());
    if (!reference) return nullptr;
    ComPtr<IUnknown> next;
    SafeCallCheck(reference->Resolve(next.Put()));
    if (auto found = QueryAs<IpwSysNode>(next.Get())) return found;
    at = next;
  }
  return nullptr;
}

// COM guarantees a stable pointer per object only for IUnknown, so both sides are asked for it
// before the comparison.
bool SameObject(IUnknown* a, IUnknown* b) { return QueryAs<IUnknown>(a).Get() == QueryAs<IUnknown>(b).Get(); }

std::int32_t OptionalIntArgument(const VARIANT& v, std::int32_t missing) {
  const VARIANT* at = &v;
  while (at->vt == (VT_BYREF | VT_VARIANT) && at->pvarVal) at = at->pvarVal;
  // Automation passes an omitted optional argument as VT_ERROR, so it is treated like an empty
  // one.
  if (at->vt == VT_EMPTY || at->vt == VT_ERROR || at->vt == VT_NULL) return missing;
  OleVariant copy;
  OleCheck(VariantCopyInd(copy.Put(), at));
  return copy.AsInt();
}

std::int32_t IntSetting(IcvBaseManager* manager, const GUID& key, std::int32_t missing) {
  OleVariant v = GetSettingValue(manager, key);
  return v.Get().vt == VT_EMPTY ? missing : v.AsInt();
}

TpwZeroWaitTimeout::TpwZeroWaitTimeout(IUnknown* node) : value_(QueryAs<IpwWaitTimeoutValue>(node)) {
  if (!value_) return;
  SafeCallCheck(value_->GetValue(&saved_));
  SafeCallCheck(value_->SetValue(0));
}

TpwZeroWaitTimeout::~TpwZeroWaitTimeout() {
  // The result goes unchecked because a destructor must not raise, least of all while another
  // exception unwinds the scope.
  if (value_) value_->SetValue(saved_);
}

}  // namespace pw::web
