#include "host/browsers/child_calls.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include "host/common/code_model.h"
#include "platform/automation/untyped_dispatch.h"
#include "platform/automation/variant.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw::host {

namespace {

// The index in kElementNodeTypes of the type a name calls (ignoring case); nullopt for any other
// name.
std::optional<std::size_t> CalledType(WideStringView name) {
  for (std::size_t i = 0; i < kElementNodeTypes.size(); ++i)
    if (name.size() == kElementNodeTypes[i].size() && SameTextIgnoringCase(name, kElementNodeTypes[i])) return i;
  return std::nullopt;
}

bool IsNumber(VARTYPE type) {
  constexpr VARTYPE kNumbers[] = {VT_I1,  VT_I2,  VT_I4,  VT_I8,   VT_UI1, VT_UI2,
                                  VT_UI4, VT_UI8, VT_INT, VT_UINT, VT_R4,  VT_R8};
  return std::find(std::begin(kNumbers), std::end(kNumbers), type) != std::end(kNumbers);
}

// Whether a child's identifier is the argument: the same text, or the same number.
bool SameIdentifier(const VARIANT& identifier, const VARIANT& argument) {
  if (identifier.vt == VT_BSTR)
    return argument.vt == VT_BSTR && BstrView(identifier.bstrVal) == BstrView(argument.bstrVal);
  if (!IsNumber(identifier.vt) || !IsNumber(argument.vt)) return false;
  OleVariant a, b;
  if (Failed(VariantChangeType(a.Ptr(), &identifier, 0, VT_R8)) ||
      Failed(VariantChangeType(b.Ptr(), &argument, 0, VT_R8)))
    return false;
  return a.Get().dblVal == b.Get().dblVal;
}

// The node's fallback: its children's names as calls, every other name its members'.
class TChildCalls final : public TUntypedDispatch<Implements<ComObject, IDispatch>> {
 public:
  TChildCalls(ComPtr<IpwNodeReference> node, ComPtr<IDispatch> members)
      : node_(std::move(node)), members_(std::move(members)) {}

  HRESULT GetIDsOfNames(const IID& riid, const char16_t* const* names, std::uint32_t count, LCID lcid,
                        DISPID* ids) override {
    if (!names || !ids) return E_POINTER;
    const auto type = count > 0 && names[0] ? CalledType(names[0]) : std::nullopt;
    if (!type) {
      if (members_) return members_->GetIDsOfNames(riid, names, count, lcid, ids);
      return TUntypedDispatch::GetIDsOfNames(riid, names, count, lcid, ids);
    }
    // A name the element has, not spelled as the type, is the element's.
    if (WideStringView(names[0]) != kElementNodeTypes[*type] && members_ &&
        Succeeded(members_->GetIDsOfNames(riid, names, count, lcid, ids)))
      return S_OK;
    for (std::uint32_t k = 0; k < count; ++k) ids[k] = DISPID_UNKNOWN;
    ids[0] = kFirstType + static_cast<DISPID>(*type);
    return count > 1 ? DISP_E_UNKNOWNNAME : S_OK;  // named arguments are not taken
  }

  HRESULT Invoke(DISPID id, const IID& riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, std::uint32_t* argErr) override {
    if (id < kFirstType || id >= kFirstType + static_cast<DISPID>(kElementNodeTypes.size())) {
      if (members_) return members_->Invoke(id, riid, lcid, flags, params, result, excepInfo, argErr);
      return DISP_E_MEMBERNOTFOUND;
    }
    const std::uint32_t count = params ? params->cArgs : 0;
    // Read as a property (or called without arguments), a child's name is a method: a script
    // sees a function to call.
    if (!(flags & DISPATCH_METHOD) || count == 0 || params->cNamedArgs != 0) return DISP_E_MEMBERNOTFOUND;
    try {
      std::vector<OleVariant> args;
      for (std::uint32_t i = count; i-- > 0;) {
        OleVariant v;
        if (Failed(VariantCopyInd(v.Put(), &VariantDeref(params->rgvarg[i])))) return DISP_E_TYPEMISMATCH;
        args.push_back(std::move(v));
      }
      auto [child, asked] = FindChild(kElementNodeTypes[static_cast<std::size_t>(id - kFirstType)], args);
      if (!child) return ExceptionRecord(excepInfo, u"The object " + asked + u" was not found.", E_FAIL);
      if (result) {
        VariantClear(result);
        *result = OleVariant(static_cast<IDispatch*>(static_cast<IpwSysNodeEx*>(child.Get()))).Detach();
      }
      return S_OK;
    } catch (const EOleSysError& e) {
      return ExceptionRecord(excepInfo, e.Message(), e.ErrorCode());
    } catch (const std::exception&) {
      return ExceptionRecord(excepInfo, u"The children could not be read", E_UNEXPECTED);
    }
  }

 private:
  // The DISPIDs of the types' calls, in the order of kElementNodeTypes (the element's members
  // have DISPIDs of the browser's name table, far below).
  static constexpr DISPID kFirstType = 0x7C000000;

  ComPtr<TSysNode> Node() const {
    ComPtr<IUnknown> alive;
    if (!node_ || Failed(node_->Resolve(alive.Put())) || !alive) return nullptr;
    auto ex = QueryAs<IpwSysNodeEx>(alive.Get());
    return ex ? ComPtr<TSysNode>(static_cast<TSysNode*>(ex.Get())) : nullptr;
  }

  // The child named TYPE(args) (the children read as due, once more with a refresh when none
  // is), and the full name the call asked for.
  std::pair<ComPtr<TSysNode>, WideString> FindChild(WideStringView type, const std::vector<OleVariant>& args) const {
    WideString called(type);
    try {
      called = RenderInvokeName(MakeInvokeExpression(type, args).Get(), kJavaScriptLanguageKey);
    } catch (const EOleSysError&) {
      // an argument without a source form: the type alone names the call
    }
    auto node = Node();
    if (!node) return {nullptr, called};
    const WideString asked = node->FullNameText() + u"." + called;
    if (args.size() != 1) return {nullptr, asked};
    const auto named = [&](const TSysNode& child) {
      const WideString& name = child.NameText();
      return name.size() == type.size() && SameTextIgnoringCase(name, type) &&
             SameIdentifier(child.MemberValue(u"ObjectIdentifier").Get(), args[0].Get());
    };
    std::int32_t children = 0;
    OleCheck(node->GetChildCount(&children));
    if (auto child = node->FindChild(named)) return {child, asked};
    OleCheck(node->Refresh());
    return {node->FindChild(named), asked};
  }

  ComPtr<IpwNodeReference> node_;
  ComPtr<IDispatch> members_;
};

}  // namespace

ComPtr<IDispatch> ChildCallsOver(TSysNode& node, ComPtr<IDispatch> members) {
  ComPtr<IUnknown> reference;
  OleCheck(node.Resolve(reference.Put()));
  return MakeObject<TChildCalls>(QueryAs<IpwNodeReference>(reference.Get()), std::move(members));
}

}  // namespace pw::host
