/*
 * Implements IUnknown for derived classes: QueryInterface gets a pointer from GetInterface and
 * adds a reference before handing it out, and Release deletes the object when the count reaches
 * zero.
 */
#include "platform/com/comobject.h"

namespace pw {

HRESULT ComObject::QueryInterface(const IID& riid, void** ppv) {
  if (!ppv) return E_POINTER;
  void* p = GetInterface(riid);
  if (!p) {
    *ppv = nullptr;
    return QueryMissingInterface(riid, ppv);
  }
  static_cast<IUnknown*>(p)->AddRef();
  *ppv = p;
  return S_OK;
}

ULONG ComObject::AddRef() { return static_cast<ULONG>(refCount_.fetch_add(1) + 1); }

ULONG ComObject::Release() {
  // Kept in a local because refCount_ is gone after the delete.
  LONG n = refCount_.fetch_sub(1) - 1;
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

void* ComObject::GetInterface(const IID& riid) noexcept {
  if (riid == IUnknown::iid) return Identity();
  return nullptr;
}

}  // namespace pw
