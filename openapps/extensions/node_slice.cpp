/*
 * Ties a slice to its node through the node's reference object, which is resolved anew at each
 * use, and answers late-bound calls for objects that are gone. The lock covers just the copying of
 * the pointer in or out; calls to the host run outside it.
 */
#include "openapps/extensions/node_slice.h"

#include "openapps/extensions/node_utils.h"
#include "platform/automation/bstr.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/automation/untyped_dispatch.h"

namespace pw {

HRESULT TpwNodeSlice::AttachNode(IUnknown* node) {
  return SafeCall([&] {
    ComPtr<IpwNodeReference> reference;
    if (auto source = QueryAs<IpwNodeReference>(node)) {
      ComPtr<IUnknown> object;
      SafeCallCheck(source->Resolve(object.Put()));
      reference = QueryAs<IpwNodeReference>(object.Get());
    }
    {
      // For a node that offers no reference the local pointer is still null, so this store also
      // detaches the slice from an earlier node.
      std::lock_guard guard(lock_);
      nodeRef_ = reference;
    }
    // Runs after the lock is released: an override may call GetSliceNode or Attached, which take
    // the same non-recursive mutex.
    DoAttachNode(node);
  });
}

ComPtr<IpwSysNode> TpwNodeSlice::GetSliceNode() {
  ComPtr<IpwNodeReference> reference;
  {
    std::lock_guard guard(lock_);
    reference = nodeRef_;
  }
  return GetReferencedNode(reference.Get());
}

ComPtr<IpwNodeReference> TpwNodeSlice::NodeReference() {
  std::lock_guard guard(lock_);
  return nodeRef_;
}

bool TpwNodeSlice::Attached() {
  std::lock_guard guard(lock_);
  return static_cast<bool>(nodeRef_);
}

HRESULT TpwObjectDisconnected::GetTypeInfoCount(std::uint32_t* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT TpwObjectDisconnected::GetTypeInfo(std::uint32_t, LCID, ITypeInfo** typeInfo) {
  if (typeInfo) *typeInfo = nullptr;
  return E_INVALIDARG;
}

HRESULT TpwObjectDisconnected::GetIDsOfNames(const IID&, const char16_t* const*, std::uint32_t, LCID, DISPID*) {
  return RPC_E_DISCONNECTED;
}

HRESULT TpwObjectDisconnected::Invoke(DISPID, const IID&, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO* excepInfo,
                                      std::uint32_t*) {
  return ExceptionRecord(excepInfo, SysErrorMessage(static_cast<DWORD>(RPC_E_DISCONNECTED)), RPC_E_DISCONNECTED);
}

}  // namespace pw
