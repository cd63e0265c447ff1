/*
 * Publishes a COM dispatch object under a numbered shared memory name, so that a reader can find
 * it by instance number, and copies byte arrays put to that object into another shared memory. A
 * publishing object starts a thread that registers the dispatch object in the global interface
 * table, packs the registration into a token and writes length and token to the memory. The
 * finding function reads that layout back, and the unmarshalling function turns a token into an
 * interface again, within the same process only. State, name, mapping and registration are shared
 * between thread and owner under one lock.
 */
#include "web/flash/flash_local_connection.h"

#include <cstring>

#include "core/com/kernel_object_names.h"
#include "platform/automation/safearray.h"
#include "platform/com/apartment.h"
#include "platform/com/marshal.h"
#include "platform/kernel/kernel.h"
#include "platform/rtl/strings.h"

namespace pw::web {

namespace {

constexpr std::uint8_t kTokenMagic[4] = {'P', 'W', 'M', 'I'};

// Writes the low byte first whatever the machine's own order: 0x12345678 becomes 78 56 34 12.
// GetLe32 is the exact reverse.
void PutLe32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t GetLe32(const std::uint8_t* at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(at[i]) << (8 * i);
  return v;
}

// Returns null when the table cannot be created; callers test the pointer and do not see the
// HRESULT. COM must be initialised on the calling thread.
ComPtr<IGlobalInterfaceTable> GlobalTable() {
  ComPtr<IGlobalInterfaceTable> table;
  CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IGlobalInterfaceTable::iid,
                   table.PutVoid());
  return table;
}

}  // namespace

std::optional<TLCInterfaceMapping> FindLCInterfaceMapping(std::int32_t instance, std::u16string_view namePrefix) {
  const std::u16string plain = std::u16string(namePrefix) + Utf8ToWide(std::to_string(instance));
  // Same order as in Publish: the global name first, then the plain one. Only a name that does not
  // open leads to the next; once one opens, a failed read ends the search.
  for (const std::u16string& name : {Utf8ToWide(MakeGlobalObjectName(plain, true)), plain}) {
    auto head = TNamedSharedMemory::Open(name, 4);
    if (!head) continue;
    // Read through the descriptor, never the mapping: the publisher may cut the object short
    // meanwhile (a touch past its end would be a bus error), and that reads as no mapping.
    TLCInterfaceMapping found;
    found.name = name;
    std::uint8_t length[4];
    if (!head->Read(0, length)) return std::nullopt;
    found.length = GetLe32(length);
    // The sum is formed in size_t, so on a 64-bit build a huge length read from the memory cannot
    // wrap to a small size.
    auto whole = TNamedSharedMemory::Open(name, std::size_t{4} + found.length);
    if (!whole) return std::nullopt;
    // A token of another size or with another magic still counts as a mapping; only the process id
    // stays unset.
    if (found.length == kInterfaceTokenSize) {
      std::uint8_t token[kInterfaceTokenSize];
      if (!whole->Read(4, token)) return std::nullopt;
      if (std::memcmp(token, kTokenMagic, 4) == 0) found.processId = GetLe32(token + 4);
    }
    return found;
  }
  return std::nullopt;
}

HRESULT MarshalInterfaceToken(IUnknown* object, const IID& riid, std::vector<std::uint8_t>* token, DWORD* cookie) {
  if (!object || !token || !cookie) return E_POINTER;
  auto table = GlobalTable();
  if (!table) return E_UNEXPECTED;
  DWORD registered = 0;
  // The table holds its own reference to the object from here on, until ReleaseInterfaceToken is
  // called with the cookie.
  const HRESULT hr = table->RegisterInterfaceInGlobal(object, riid, &registered);
  if (Failed(hr)) return hr;
  token->assign(kInterfaceTokenSize, 0);
  // Token layout: magic in bytes 0 to 3, process id in 4 to 7, cookie in 8 to 11, both numbers
  // little-endian.
  std::memcpy(token->data(), kTokenMagic, 4);
  PutLe32(token->data() + 4, GetCurrentProcessId());
  PutLe32(token->data() + 8, registered);
  *cookie = registered;
  return S_OK;
}

HRESULT UnmarshalInterfaceToken(std::span<const std::uint8_t> token, const IID& riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (token.size() != kInterfaceTokenSize || std::memcmp(token.data(), kTokenMagic, 4) != 0) return E_INVALIDARG;
  // A cookie means something only in the process whose table issued it, so a foreign token is
  // refused before the lookup.
  if (GetLe32(token.data() + 4) != GetCurrentProcessId()) return CO_E_OBJNOTCONNECTED;
  auto table = GlobalTable();
  if (!table) return E_UNEXPECTED;
  const HRESULT hr = table->GetInterfaceFromGlobal(GetLe32(token.data() + 8), riid, ppv);
  // The token's form was already checked above, so E_INVALIDARG from the table is reported as a
  // lost connection and callers can tell it from a malformed token.
  return hr == E_INVALIDARG ? CO_E_OBJNOTCONNECTED : hr;  // withdrawn
}

HRESULT ReleaseInterfaceToken(DWORD cookie) {
  auto table = GlobalTable();
  return table ? table->RevokeInterfaceFromGlobal(cookie) : E_UNEXPECTED;
}

// ---- The dispatch object ----------------------------------------------------------------------

HRESULT TMacromediaLCDispatch::Invoke(DISPID dispId, const IID&, LCID, WORD flags, DISPPARAMS* params, VARIANT*,
                                      EXCEPINFO*, std::uint32_t*) {
  if (dispId != 0) return DISP_E_MEMBERNOTFOUND;
  // Only a property put of the default member with exactly one argument is accepted; a plain
  // method call or a get is refused.
  if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) == 0 || !params || params->cArgs != 1 ||
      !params->rgvarg)
    return E_INVALIDARG;
  const VARIANT& argument = params->rgvarg[0];
  constexpr VARTYPE kBytes = VT_ARRAY | VT_UI1;
  if ((argument.vt & kBytes) != kBytes || (argument.vt & VT_BYREF) || !argument.parray) return E_INVALIDARG;
  SAFEARRAY* array = argument.parray;
  if (SafeArrayGetDim(array) < 1) return E_INVALIDARG;
  // Byte count is element size times element count: 40 one-byte elements give 40.
  const std::size_t size = static_cast<std::size_t>(SafeArrayGetElemsize(array)) * array->rgsabound[0].cElements;
  // A memory smaller than the array is refused whole; the bytes go through the descriptor, so a
  // memory its owner cuts short meanwhile is no bus error.
  auto memory = TNamedSharedMemory::Open(flashName_, size);
  if (!memory) return E_FAIL;
  // The lock keeps the array's data in place while it is copied; it is released before the result
  // is judged, so a failed write does not leave it locked.
  const HRESULT locked = SafeArrayLock(array);
  if (Failed(locked)) return locked;
  const bool written = memory->Write(0, {static_cast<const std::uint8_t*>(array->pvData), size});
  SafeArrayUnlock(array);
  return written ? S_OK : E_FAIL;
}

// ---- The publishing object --------------------------------------------------------------------

TMacromediaLCInterface::TMacromediaLCInterface(std::int32_t instance, TMacromediaLCOptions options)
    : instance_(instance), options_(std::move(options)) {
  // Started in the body and not in the initialiser list, because Publish uses the members and they
  // must all exist first.
  thread_ = std::thread([this] { Publish(); });
}

TMacromediaLCInterface::~TMacromediaLCInterface() {
  // The thread must end first, since it fills the fields used below; after the join they can be
  // read without the lock. The name goes next, so that no new reader finds a token about to be
  // withdrawn, then the registration, then remaining outside connections.
  Wait();
  mapping_.reset();  // unlinks the name
  if (registered_) ReleaseInterfaceToken(cookie_);
  if (dispatch_) CoDisconnectObject(dispatch_.Get(), 0);
  dispatch_ = nullptr;
}

void TMacromediaLCInterface::Wait() {
  // May be called again: after the first join the thread is no longer joinable.
  if (thread_.joinable()) thread_.join();
}

TMacromediaLCInterface::State TMacromediaLCInterface::GetState() const {
  std::lock_guard guard(lock_);
  return state_;
}

std::u16string TMacromediaLCInterface::PublishedName() const {
  std::lock_guard guard(lock_);
  return published_;
}

std::u16string TMacromediaLCInterface::PlainName() const {
  return options_.namePrefix + Utf8ToWide(std::to_string(instance_));
}

std::u16string TMacromediaLCInterface::GlobalName() const {
  return Utf8ToWide(MakeGlobalObjectName(PlainName(), true));
}

void TMacromediaLCInterface::Publish() {
  auto finish = [this](State state) {
    std::lock_guard guard(lock_);
    state_ = state;
  };
  if (Failed(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return finish(State::Failed);
  // Declared before the COM pointers, so it is destroyed after them and COM is left only when they
  // have been released.
  struct Leave {
    ~Leave() { CoUninitialize(); }
  } leave;
  ComPtr<IDispatch> dispatch(MakeObject<TMacromediaLCDispatch>(options_.flashName).Get());
  std::vector<std::uint8_t> token;
  DWORD cookie = 0;
  if (Failed(MarshalInterfaceToken(dispatch.Get(), IDispatch::iid, &token, &cookie))) return finish(State::Failed);
  {
    // Recorded before the memory is created, so the destructor withdraws the registration even
    // when publishing fails later.
    std::lock_guard guard(lock_);
    dispatch_ = dispatch;
    cookie_ = cookie;
    registered_ = true;
  }
  if (options_.beforePublish) options_.beforePublish();

  const auto create = options_.create
                          ? options_.create
                          : [](std::u16string_view name, std::size_t size, TNamedSharedMemory::Outcome* outcome) {
                              return TNamedSharedMemory::Create(name, size, outcome);
                            };
  const std::size_t length = token.size();
  std::u16string name = GlobalName();
  TNamedSharedMemory::Outcome outcome = TNamedSharedMemory::Outcome::Refused;
  auto mapping = create(name, length + 4, &outcome);
  // Only a refusal leads to the plain name. A live object under the global name ends the attempt
  // as Kept, because another publisher already serves this instance.
  if (!mapping && outcome == TNamedSharedMemory::Outcome::Refused) {
    name = PlainName();
    mapping = create(name, length + 4, &outcome);
  }
  if (!mapping) return finish(outcome == TNamedSharedMemory::Outcome::ExistsLive ? State::Kept : State::Failed);
  // The bytes first, the length last: a reader that finds the length finds the whole token, and
  // the write of the length wakes the watches of shared memory (TSharedMemoryWatch).
  std::uint8_t lengthBytes[4];
  PutLe32(lengthBytes, static_cast<std::uint32_t>(length));
  if (!mapping->Write(4, token) || !mapping->Write(0, lengthBytes)) return finish(State::Failed);
  // Mapping, name and state change under one lock, so whoever sees Published can also read the
  // name.
  std::lock_guard guard(lock_);
  mapping_ = std::move(mapping);
  published_ = std::move(name);
  state_ = State::Published;
}

}  // namespace pw::web
