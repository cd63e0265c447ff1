/*
 * Makes COM objects callable from any apartment by putting a wrapper in front of them. MakeGlobal
 * chooses the wrapper; TableWrapper tries the global interface table first and falls back to
 * holding the object directly. Queries on a wrapper pass from its marshaler to its own interfaces
 * and then to the wrapped object, while IDispatch calls go through ForwardedDispatch, which
 * fetches the target anew for each call. Table wrappers share the module's table object, so
 * StartGlobalTable has to run before one can be created; until then MakeGlobal yields direct
 * wrappers.
 */
#include "core/com/agile_objects.h"

#include "platform/automation/bstr.h"
#include "platform/automation/untyped_dispatch.h"

namespace pw {

namespace {

constexpr IID IID_IIdentityUnmarshal = MakeGuid("{0000001B-0000-0000-C000-000000000046}");
constexpr IID IID_IStdMarshalInfo = MakeGuid("{00000018-0000-0000-C000-000000000046}");

// Aggregates a free-threaded marshaler into `outer`; raises when that fails.
void AggregateMarshaler(IUnknown* outer, ComPtr<IUnknown>& marshaler, IMarshal*& marshal) {
  OleCheck(CoCreateFreeThreadedMarshaler(outer, marshaler.Put()));
  void* p = nullptr;
  OleCheck(marshaler->QueryInterface(IMarshal::iid, &p));
  marshal = static_cast<IMarshal*>(p);
  // Querying the aggregated marshaler added a reference to the outer object; keeping it would make
  // the object hold itself alive forever. The raw pointer stays usable because the marshaler
  // argument still owns the inner object.
  marshal->Release();  // the reference was the outer object's own
}

// Answers IMarshal from the aggregated marshaler; false for other interfaces.
bool AnswerMarshal(IMarshal* marshal, const IID& riid, void** ppv) {
  if (riid != IMarshal::iid || !marshal) return false;
  marshal->AddRef();
  *ppv = marshal;
  return true;
}

// A wrapper's QueryInterface: IMarshal from the aggregated marshaler, else the wrapper's own
// interfaces, else the wrapped object's (the wrapper's QueryWrapped).
template <class Wrapper>
HRESULT QueryWrapperInterface(Wrapper& wrapper, IMarshal* marshal, const IID& riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // IMarshal has to be settled first: it makes COM hand the wrapper itself to other apartments.
  // With no marshaler the request falls through and ends in QueryWrapped, which refuses it.
  if (AnswerMarshal(marshal, riid, ppv)) return S_OK;
  // The qualified call reaches the base version; an unqualified one would come back through the
  // wrapper's override into this function without end.
  if (wrapper.ComObject::QueryInterface(riid, ppv) == S_OK) return S_OK;
  return wrapper.QueryWrapped(riid, ppv);
}

// A wrapper's QueryWrapped: the marshaling interfaces are refused, the others go to Query; any
// exception gives E_NOINTERFACE.
template <class Query>
HRESULT QueryWrappedFiltered(const IID& riid, void** ppv, Query&& query) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Marshaling data from the wrapped object would describe that object, so other apartments would
  // bypass the wrapper. The refusal comes before the query runs, so the wrapped object is not even
  // asked.
  if (IsMarshalInterfaceID(riid)) return E_NOINTERFACE;
  try {
    return query();
  } catch (...) {
    return E_NOINTERFACE;
  }
}

// What a wrapper's Invoke answers for the wrapped object's answer.
HRESULT TimeOutMapped(HRESULT hr, EXCEPINFO* excepInfo) {
  // Only these two codes are replaced; a DISP_E_EXCEPTION from the callee, for instance, keeps the
  // record it filled. With no record to fill, a time-out becomes plain E_FAIL.
  if (hr != RPC_E_TIMEOUT && hr != RPC_E_RETRY) return hr;
  try {
    throw Exception(kInvokeTimeoutMessage);
  } catch (const Exception& e) {
    if (!excepInfo) return E_FAIL;
    return ExceptionRecord(excepInfo, e.Message(), E_FAIL);
  }
}

template <class F>
HRESULT Guarded(F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return E_FAIL;
  }
}

// The wrappers' IDispatch: each call goes to the wrapped object's IDispatch for the calling
// apartment, which Fetch answers (nil when the object offers none: RPC_E_DISCONNECTED), and its
// answer comes back unchanged but for a time-out of Invoke; an exception inside answers E_FAIL.
template <class Fetch>
class ForwardedDispatch {
 public:
  explicit ForwardedDispatch(Fetch fetch) : fetch_(std::move(fetch)) {}

  // NoDispatch: the answer without a wrapped IDispatch (count 0 unless it is a failure).
  HRESULT GetTypeInfoCount(std::uint32_t* count, HRESULT noDispatch) {
    return Guarded([&] {
      ComPtr<IDispatch> d = fetch_();
      if (!d) {
        if (Succeeded(noDispatch)) *count = 0;
        return noDispatch;
      }
      HRESULT hr = d->GetTypeInfoCount(count);
      if (Failed(hr)) *count = 0;
      return hr;
    });
  }
  HRESULT GetTypeInfo(std::uint32_t index, LCID lcid, ITypeInfo** typeInfo) {
    return Forward([&](IDispatch* d) { return d->GetTypeInfo(index, lcid, typeInfo); });
  }
  HRESULT GetIDsOfNames(const IID& riid, const char16_t* const* names, std::uint32_t count, LCID lcid,
                        DISPID* dispIds) {
    return Forward([&](IDispatch* d) { return d->GetIDsOfNames(riid, names, count, lcid, dispIds); });
  }
  HRESULT Invoke(DISPID dispId, const IID& riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, std::uint32_t* argErr) {
    return Forward([&](IDispatch* d) {
      return TimeOutMapped(d->Invoke(dispId, riid, lcid, flags, params, result, excepInfo, argErr), excepInfo);
    });
  }

 private:
  template <class Call>
  HRESULT Forward(Call&& call) {
    return Guarded([&] {
      ComPtr<IDispatch> d = fetch_();
      return d ? call(d.Get()) : RPC_E_DISCONNECTED;
    });
  }

  Fetch fetch_;
};

ComPtr<TcvGlobalTable> gGlobalTable;

}  // namespace

// The module's own markers are in the list because MakeGlobal and GlobalToDispatch decide by them:
// if forwarded, the wrapped object's marker would be read as the wrapper's.
bool IsMarshalInterfaceID(const IID& iid) {
  return iid == IMarshal::iid || iid == IID_IIdentityUnmarshal || iid == IID_IStdMarshalInfo ||
         iid == IExternalConnection::iid || iid == IcvGlobalObject::iid || iid == IcvFreeMarshaled::iid;
}

// ---- agile objects --------------------------------------------------------------------------

TcvFreeMarshaledObject::TcvFreeMarshaledObject() { AggregateMarshaler(Identity(), freeThreadedMarshaler_, marshal_); }

void* TcvFreeMarshaledObject::GetInterface(const IID& riid) noexcept {
  if (riid == IMarshal::iid && marshal_) return marshal_;
  return Implements::GetInterface(riid);
}

void* TcvFreeMarshaledAutoIntfObject::GetInterface(const IID& riid) noexcept {
  if (riid == IMarshal::iid) {
    try {
      // Waiting for the first request lets a derived class's UseFreeThreadedMarshaler be reached,
      // which a base constructor could not do. An answer of False sticks: marshal_ stays null and
      // every IMarshal request is refused. If aggregation raises, the flag stays unset and the
      // next request tries again.
      std::call_once(made_, [&] {
        if (UseFreeThreadedMarshaler()) AggregateMarshaler(Identity(), freeThreadedMarshaler_, marshal_);
      });
    } catch (...) {
      return nullptr;
    }
    return marshal_;
  }
  return Implements::GetInterface(riid);
}

// ---- the table ------------------------------------------------------------------------------

namespace {

// COM keeps one such table per process, so a cookie registered through one pointer is valid
// through another. Raises when the table cannot be obtained.
ComPtr<IGlobalInterfaceTable> StandardTable() {
  ComPtr<IGlobalInterfaceTable> table;
  OleCheck(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IGlobalInterfaceTable::iid,
                            table.PutVoid()));
  return table;
}

}  // namespace

bool TcvGlobalTable::Register(IUnknown* object, DWORD* cookie) {
  *cookie = 0;
  return Succeeded(StandardTable()->RegisterInterfaceInGlobal(object, IUnknown::iid, cookie));
}

void TcvGlobalTable::Revoke(DWORD cookie) {
  // Revoke runs from TcvGlobalObject's destructor, where an escaping exception would end the
  // process; a failed revoke is therefore dropped.
  try {
    StandardTable()->RevokeInterfaceFromGlobal(cookie);
  } catch (...) {
  }
}

bool TcvGlobalTable::GetInterface(DWORD cookie, const IID& riid, void** ppv) {
  return Succeeded(StandardTable()->GetInterfaceFromGlobal(cookie, riid, ppv));
}

IcvGlobalTable* GlobalTable() { return gGlobalTable.Get(); }
void StartGlobalTable() { gGlobalTable = MakeObject<TcvGlobalTable>(); }
void StopGlobalTable() { gGlobalTable = nullptr; }

// ---- the table wrapper ----------------------------------------------------------------------

TcvGlobalObject::TcvGlobalObject(IUnknown* wrapped) {
  IcvGlobalTable* table = GlobalTable();
  if (!table || !table->Register(wrapped, &cookie_)) throw EOleGITError(E_FAIL);
  try {
    AggregateMarshaler(Identity(), freeThreadedMarshaler_, marshal_);
  } catch (...) {
    // The destructor does not run for an object whose constructor raises, so the registration has
    // to be undone here.
    table->Revoke(cookie_);
    throw;
  }
}

TcvGlobalObject::~TcvGlobalObject() {
  if (IcvGlobalTable* table = GlobalTable()) table->Revoke(cookie_);
}

HRESULT TcvGlobalObject::QueryInterface(const IID& riid, void** ppv) {
  return QueryWrapperInterface(*this, marshal_, riid, ppv);
}

HRESULT TcvGlobalObject::QueryWrapped(const IID& riid, void** ppv) {
  return QueryWrappedFiltered(riid, ppv, [&] { return QueryWrappedUnfiltered(riid, ppv); });
}

HRESULT TcvGlobalObject::QueryWrappedUnfiltered(const IID& riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  IcvGlobalTable* table = GlobalTable();
  if (!table) return E_NOINTERFACE;
  // The table is asked for riid directly; if that fails, the object's IUnknown is fetched for this
  // apartment and asked instead, and its own HRESULT goes back to the caller.
  if (table->GetInterface(cookie_, riid, ppv)) return S_OK;
  ComPtr<IUnknown> unknown;
  if (!table->GetInterface(cookie_, IUnknown::iid, unknown.PutVoid()) || !unknown) return E_NOINTERFACE;
  return unknown->QueryInterface(riid, ppv);
}

HRESULT TcvGlobalObject::GetWrappedUnknown(IUnknown** object) {
  // Asking the wrapper for IUnknown through QueryInterface gives the wrapper's identity; this path
  // skips it and gives the wrapped object's, as a pointer for the calling apartment.
  return QueryWrappedUnfiltered(IUnknown::iid, reinterpret_cast<void**>(object));
}

// ---- the dispatch wrapper -------------------------------------------------------------------

void TcvGlobalDispatch::GetWrappedDispatch(ComPtr<IDispatch>& dispatch) {
  if (Failed(QueryWrapped(IDispatch::iid, dispatch.PutVoid()))) dispatch = nullptr;
}

namespace {

// Going through the virtual GetWrappedDispatch lets a derived class supply another target. The
// lambda keeps a bare wrapper pointer, which is enough because the helper lives only for the one
// call.
auto Forwarded(TcvGlobalDispatch* wrapper) {
  return ForwardedDispatch([wrapper] {
    ComPtr<IDispatch> d;
    wrapper->GetWrappedDispatch(d);
    return d;
  });
}

}  // namespace

HRESULT TcvGlobalDispatch::GetTypeInfoCount(std::uint32_t* count) {
  // With no IDispatch to ask, the answer is S_OK and a count of 0: the object simply has no type
  // information.
  return Forwarded(this).GetTypeInfoCount(count, S_OK);
}

HRESULT TcvGlobalDispatch::GetTypeInfo(std::uint32_t index, LCID lcid, ITypeInfo** typeInfo) {
  return Forwarded(this).GetTypeInfo(index, lcid, typeInfo);
}

HRESULT TcvGlobalDispatch::GetIDsOfNames(const IID& riid, const char16_t* const* names, std::uint32_t count, LCID lcid,
                                         DISPID* dispIds) {
  return Forwarded(this).GetIDsOfNames(riid, names, count, lcid, dispIds);
}

HRESULT TcvGlobalDispatch::Invoke(DISPID dispId, const IID& riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                  VARIANT* result, EXCEPINFO* excepInfo, std::uint32_t* argErr) {
  return Forwarded(this).Invoke(dispId, riid, lcid, flags, params, result, excepInfo, argErr);
}

// ---- the direct wrapper ---------------------------------------------------------------------

TcvFakeObject::TcvFakeObject(IUnknown* wrapped) : wrapped_(wrapped) {
  AggregateMarshaler(Identity(), freeThreadedMarshaler_, marshal_);
}

HRESULT TcvFakeObject::QueryInterface(const IID& riid, void** ppv) {
  return QueryWrapperInterface(*this, marshal_, riid, ppv);
}

HRESULT TcvFakeObject::QueryWrapped(const IID& riid, void** ppv) {
  return QueryWrappedFiltered(riid, ppv, [&] { return QueryWrappedDirect(riid, ppv); });
}

HRESULT TcvFakeObject::QueryWrappedDirect(const IID& riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // The unfiltered query reaches this method without QueryWrappedFiltered around it, so exceptions
  // are caught here too.
  try {
    return wrapped_ ? wrapped_->QueryInterface(riid, ppv) : E_NOINTERFACE;
  } catch (...) {
    return E_NOINTERFACE;
  }
}

namespace {

// The wrapped object's IDispatch is taken through QueryWrapped.
auto Forwarded(TcvFakeObject* wrapper) {
  return ForwardedDispatch([wrapper] {
    ComPtr<IDispatch> d;
    if (Failed(wrapper->QueryWrapped(IDispatch::iid, d.PutVoid()))) d = nullptr;
    return d;
  });
}

}  // namespace

HRESULT TcvFakeObject::GetTypeInfoCount(std::uint32_t* count) {
  // E_NOTIMPL instead of S_OK: this class declares IDispatch whatever it wraps, so a missing one
  // shows up as a failure here, and count stays untouched.
  return Forwarded(this).GetTypeInfoCount(count, E_NOTIMPL);
}

HRESULT TcvFakeObject::GetTypeInfo(std::uint32_t index, LCID lcid, ITypeInfo** typeInfo) {
  return Forwarded(this).GetTypeInfo(index, lcid, typeInfo);
}

HRESULT TcvFakeObject::GetIDsOfNames(const IID& riid, const char16_t* const* names, std::uint32_t count, LCID lcid,
                                     DISPID* dispIds) {
  return Forwarded(this).GetIDsOfNames(riid, names, count, lcid, dispIds);
}

HRESULT TcvFakeObject::Invoke(DISPID dispId, const IID& riid, LCID lcid, WORD flags, DISPPARAMS* params,
                              VARIANT* result, EXCEPINFO* excepInfo, std::uint32_t* argErr) {
  return Forwarded(this).Invoke(dispId, riid, lcid, flags, params, result, excepInfo, argErr);
}

// ---- making objects global ------------------------------------------------------------------

namespace {

ComPtr<IUnknown> TableWrapper(IUnknown* object) {
  try {
    if (auto dispatch = QueryAs<IDispatch>(object)) {
      return ComPtr<IUnknown>(MakeObject<TcvGlobalDispatch>(object)->Identity());
    }
    return ComPtr<IUnknown>(MakeObject<TcvGlobalObject>(object)->Identity());
  } catch (const EOleGITError&) {
    return ComPtr<IUnknown>(MakeObject<TcvFakeObject>(object)->Identity());
  }
}

}  // namespace

void MakeGlobal(IUnknown* object, ComPtr<IUnknown>& result) {
  result = nullptr;
  if (!object) return;
  // A proxy is tested before the markers because a query on it is answered by the object behind
  // it: that object may be agile while its proxy is still bound to one apartment.
  if (IsComProxy(object)) {
    result = TableWrapper(object);
  } else if (QueryAs<IcvGlobalObject>(object)) {
    result = object;
  } else if (QueryAs<IcvFreeMarshaled>(object)) {
    result = ComPtr<IUnknown>(MakeObject<TcvFakeObject>(object)->Identity());
  } else {
    result = TableWrapper(object);
  }
}

void GlobalToDispatch(IUnknown* object, ComPtr<IDispatch>& dispatch) {
  dispatch = nullptr;
  if (!object) return;
  if (!IsComProxy(object)) {
    if (auto global = QueryAs<IcvGlobalObject>(object)) {
      // A direct wrapper offers an IDispatch even when the object it holds has none. QueryWrapped
      // asks that object, so the caller gets nil rather than an IDispatch whose calls would fail.
      if (Failed(global->QueryWrapped(IDispatch::iid, dispatch.PutVoid()))) dispatch = nullptr;
      return;
    }
  }
  dispatch = QueryAs<IDispatch>(object);
}

}  // namespace pw
