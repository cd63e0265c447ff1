#include "core/automation/automation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <typeinfo>

#include "core/containers/hash_tables.h"
#include "platform/rtl/exceptions.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/modules.h"
#include "platform/rtl/strings.h"

namespace pw {

namespace {

// The first seven functions of a dispatch type information are IUnknown's and IDispatch's.
constexpr std::uint32_t kInheritedFunctions = 7;

TMULTIPLY_TLB_CLASS* gTypeLibraries = nullptr;
TcvTable* gDispatchCache = nullptr;  // class -> TGuidsManager*, one reference held by the cache
CriticalSection* gDispatchCacheLock = nullptr;

// Each list of type libraries, and each after a Clear, has an epoch of its own, never reused.
std::atomic<std::uint64_t> gTypeLibraryEpochs{0};

// The lists of type informations a thread found last, by a hash of their IIDs: the entry of the
// libraries' map (no reference is held) and the libraries' epoch then. An entry is read only
// while the epoch is still the libraries' own, so nothing stays reachable past a Clear.
struct TypeInfoListSlot {
  std::uint64_t epoch;
  const std::shared_ptr<const TMULTIPLY_TLB_CLASS::TypeInfoList>* list;
};
constexpr unsigned kTypeInfoListSlotBits = 6;
thread_local TypeInfoListSlot tTypeInfoListSlots[1u << kTypeInfoListSlotBits];

TypeInfoListSlot& TypeInfoListSlotOf(std::span<const IID> iids) noexcept {
  std::uint32_t h = static_cast<std::uint32_t>(iids.size());
  if (!iids.empty()) h += iids.front().Data1 + 3 * iids.back().Data1;
  return tTypeInfoListSlots[(h * 0x9E3779B1u) >> (32 - kTypeInfoListSlotBits)];
}

}  // namespace

// --- TMULTIPLY_TLB_CLASS ---

TMULTIPLY_TLB_CLASS::TMULTIPLY_TLB_CLASS() : epoch_(++gTypeLibraryEpochs) {}

void TMULTIPLY_TLB_CLASS::Add(ITypeLib* lib) {
  if (!lib) return;
  std::lock_guard lock(lock_);
  libraries_.emplace_back(lib);
}

bool TMULTIPLY_TLB_CLASS::IsEmpty() const {
  std::lock_guard lock(lock_);
  return libraries_.empty();
}

ComPtr<ITypeInfo> TMULTIPLY_TLB_CLASS::GetTypeInfoOfGuid(const IID& iid) const {
  std::vector<ComPtr<ITypeLib>> libs;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(lock_);
    if (auto at = found_.find(iid); at != found_.end()) return at->second;
    libs = libraries_;
    generation = generation_;
  }
  // The libraries are asked outside the lock: a library may load what it refers to.
  HRESULT last = TYPE_E_ELEMENTNOTFOUND;
  for (const auto& lib : libs) {
    ComPtr<ITypeInfo> info;
    last = lib->GetTypeInfoOfGuid(iid, info.Put());
    if (Succeeded(last) && info) {
      std::lock_guard lock(lock_);
      if (generation == generation_) found_.emplace(iid, info);
      return info;
    }
  }
  OleError(last);
}

std::size_t TMULTIPLY_TLB_CLASS::IidListHash::operator()(std::span<const IID> iids) const noexcept {
  // GUIDs are random enough for their words to be mixed plainly.
  std::uint64_t h = iids.size();
  for (const IID& iid : iids) {
    const auto words = std::bit_cast<std::array<std::uint64_t, 2>>(iid);
    h = (h ^ words[0] ^ (words[1] * 0x9E3779B97F4A7C15ull)) * 0x100000001B3ull;
  }
  return static_cast<std::size_t>(h);
}

std::shared_ptr<const TMULTIPLY_TLB_CLASS::TypeInfoList> TMULTIPLY_TLB_CLASS::GetTypeInfosIfAny(
    std::span<const IID> iids) const {
  return TypeInfosOf(iids, true);
}

std::shared_ptr<const TMULTIPLY_TLB_CLASS::TypeInfoList> TMULTIPLY_TLB_CLASS::GetTypeInfosOf(
    std::span<const IID> iids) const {
  return TypeInfosOf(iids, false);
}

std::shared_ptr<const TMULTIPLY_TLB_CLASS::TypeInfoList> TMULTIPLY_TLB_CLASS::TypeInfosOf(
    std::span<const IID> iids, bool nilWithoutLibraries) const {
  // A list found before by this thread, while the libraries are the same: without the lock (an
  // entry of the map stays until Clear, which moves the epoch; a list is there only while a
  // library is).
  TypeInfoListSlot& slot = TypeInfoListSlotOf(iids);
  const std::uint64_t epoch = epoch_.load(std::memory_order_acquire);
  if (slot.list && slot.epoch == epoch && IidListEqual()((*slot.list)->iids, iids)) return *slot.list;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(lock_);
    if (nilWithoutLibraries && libraries_.empty()) return nullptr;
    if (auto at = lists_.find(iids); at != lists_.end()) {
      slot = {epoch_.load(std::memory_order_relaxed), &at->second};
      return at->second;
    }
    generation = generation_;
  }
  auto list = std::make_shared<TypeInfoList>();
  list->iids.assign(iids.begin(), iids.end());
  list->reserve(iids.size());
  for (const IID& iid : iids) list->push_back(GetTypeInfoOfGuid(iid));
  std::lock_guard lock(lock_);
  if (generation == generation_) {
    const auto at = lists_.emplace(list->iids, list).first;
    slot = {epoch_.load(std::memory_order_relaxed), &at->second};
  }
  return list;
}

void TMULTIPLY_TLB_CLASS::Clear() {
  std::vector<ComPtr<ITypeLib>> libs;
  std::unordered_map<IID, ComPtr<ITypeInfo>, GuidHash> found;
  std::unordered_map<std::vector<IID>, std::shared_ptr<const TypeInfoList>, IidListHash, IidListEqual> lists;
  std::lock_guard lock(lock_);
  libs.swap(libraries_);
  found.swap(found_);
  lists.swap(lists_);
  ++generation_;
  epoch_.store(++gTypeLibraryEpochs, std::memory_order_release);
}

// --- TGuidsManager ---

TGuidsManager::TGuidsManager(const std::vector<ComPtr<ITypeInfo>>& typeInfos, std::vector<IID> iids)
    : iids_(std::move(iids)), typeInfos_(typeInfos) {
  for (std::size_t i = 0; i < typeInfos.size(); ++i) {
    ITypeInfo* info = typeInfos[i].Get();
    const DispatchMap* own = DispatchMapOf(info);
    if (!own) callable_ = false;
    TYPEATTR* attr = nullptr;
    OleCheck(info->GetTypeAttr(&attr));
    const std::uint32_t funcs = attr->cFuncs;
    try {
      for (std::uint32_t f = kInheritedFunctions; f < funcs; ++f) {
        FUNCDESC* desc = nullptr;
        OleCheck(info->GetFuncDesc(f, &desc));
        const DISPID id = desc->memid;
        info->ReleaseFuncDesc(desc);
        if (map_.Contains(id)) continue;  // the first interface that declares a DISPID owns it
        DispatchMember& m = map_.Add(id);
        if (const DispatchMember* declared = own ? own->Find(id) : nullptr) m = *declared;
        m.owner = static_cast<std::int32_t>(i);
      }
    } catch (...) {
      info->ReleaseTypeAttr(attr);
      throw;
    }
    info->ReleaseTypeAttr(attr);
  }
  map_.Finish();
}

// --- TCustomCVAAutoIntfObject ---

HRESULT TCustomCVAAutoIntfObject::GetTypeInfoCount(std::uint32_t*) { return E_NOTIMPL; }
HRESULT TCustomCVAAutoIntfObject::GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT TCustomCVAAutoIntfObject::GetIDsOfNames(const IID&, const char16_t* const*, std::uint32_t, LCID, DISPID*) {
  return E_NOTIMPL;
}
HRESULT TCustomCVAAutoIntfObject::Invoke(DISPID, const IID&, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                         std::uint32_t*) {
  return E_NOTIMPL;
}

// --- TCVAAutoIntfObject ---

namespace {

std::shared_ptr<const TMULTIPLY_TLB_CLASS::TypeInfoList> TypeInfosIfAny(std::span<const IID> iids) {
  TMULTIPLY_TLB_CLASS* libs = TypeLibraries();
  return libs ? libs->GetTypeInfosIfAny(iids) : nullptr;
}

}  // namespace

TCVAAutoIntfObject::TCVAAutoIntfObject(std::span<const IID> iids) : TCVAAutoIntfObject(iids, TypeInfosIfAny(iids)) {}

TCVAAutoIntfObject::TCVAAutoIntfObject(std::span<const IID> iids,
                                       std::shared_ptr<const TMULTIPLY_TLB_CLASS::TypeInfoList> infos)
    : Implements(infos ? &infos->iids : nullptr, iids), typeInfos_(std::move(infos)) {}

const TMULTIPLY_TLB_CLASS::TypeInfoList& TCVAAutoIntfObject::TypeInfos() const {
  static const TMULTIPLY_TLB_CLASS::TypeInfoList none;
  return typeInfos_ ? *typeInfos_ : none;
}

TCVAAutoIntfObject::~TCVAAutoIntfObject() = default;

void TCVAAutoIntfObject::Bind() {
  if (bound_.load(std::memory_order_acquire)) return;
  std::lock_guard bindLock(bindLock_);
  if (bound_.load(std::memory_order_relaxed)) return;
  [this] {
    const std::size_t count = TypeInfos().size();
    void** itfs = interfaces_;
    if (count > kInlineInterfaces) {
      moreInterfaces_ = std::make_unique<void*[]>(count);
      itfs = moreInterfaces_.get();
    }
    for (std::size_t i = 0; i < count; ++i) itfs[i] = GetInterface(Iids()[i]);
    if (TypeInfos().size() < 2) return;
    if (!gDispatchCacheLock) {  // the module has stopped: no cache to share through
      guidsManager_ = MakeObject<TGuidsManager>(TypeInfos(), Iids());
      return;
    }
    const auto key = reinterpret_cast<std::intptr_t>(&typeid(*this));
    std::lock_guard lock(*gDispatchCacheLock);
    auto* cached = static_cast<TGuidsManager*>(gDispatchCache->GetValue(key));
    if (cached && cached->Iids() == Iids() && cached->Serves(TypeInfos())) {
      guidsManager_ = cached;
      return;
    }
    auto manager = MakeObject<TGuidsManager>(TypeInfos(), Iids());
    if (!cached) {
      manager->AddRef();  // the cache's own reference, released at unload
      gDispatchCache->SetValue(key, manager.Get());
    }
    // An object of the class that names other interfaces keeps a map of its own.
    guidsManager_ = std::move(manager);
  }();
  // Calls go through the map once the object's interface pointers are known.
  const DispatchMap* map = nullptr;
  if (!TypeInfos().empty()) map = guidsManager_ ? guidsManager_->CallMap() : DispatchMapOf(TypeInfos()[0].Get());
  if (map) {
    members_ = map->Array();
    // Invoke's own path takes every interface pointer as present: a class that does not
    // implement an interface it names has its calls served by InvokeOther, which checks.
    // Its pointers are read in the object, so it serves the first few interfaces only.
    const std::size_t count = TypeInfos().size();
    if (count <= kInlineInterfaces && std::find(interfaces_, interfaces_ + count, nullptr) == interfaces_ + count)
      memberCount_.store(map->ArrayCount(), std::memory_order_release);
    callMap_.store(map, std::memory_order_release);
  }
  bound_.store(true, std::memory_order_release);
}

const TGuidsManager* TCVAAutoIntfObject::GuidsManager() {
  if (TypeInfos().empty()) return nullptr;
  Bind();
  return guidsManager_.Get();
}

HRESULT TCVAAutoIntfObject::GetTypeInfoCount(std::uint32_t* count) {
  if (!count) return E_POINTER;
  *count = static_cast<std::uint32_t>(IidCount());
  return S_OK;
}

HRESULT TCVAAutoIntfObject::GetTypeInfo(std::uint32_t index, LCID, ITypeInfo** typeInfo) {
  if (!typeInfo) return E_POINTER;
  *typeInfo = nullptr;
  if (index >= TypeInfos().size()) return DISP_E_BADINDEX;
  *typeInfo = TypeInfos()[index].Get();
  (*typeInfo)->AddRef();
  return S_OK;
}

HRESULT TCVAAutoIntfObject::GetIDsOfNames(const IID&, const char16_t* const* names, std::uint32_t count, LCID,
                                          DISPID* dispIds) {
  if (!names || !dispIds) return E_POINTER;
  if (count == 0) return S_OK;
  // The first name is the member, the others its parameters: the first interface that knows
  // the member answers for all of them.
  for (const auto& info : TypeInfos()) {
    HRESULT hr = DispGetIDsOfNames(info.Get(), names, count, dispIds);
    if (dispIds[0] != MEMBERID_NIL) return hr;
  }
  for (std::uint32_t i = 0; i < count; ++i) dispIds[i] = MEMBERID_NIL;
  return DISP_E_UNKNOWNNAME;
}

HRESULT TCVAAutoIntfObject::InvokeOther(DISPID dispId, VARIANT* result, EXCEPINFO* excepInfo, WORD flags,
                                        DISPPARAMS* params, std::uint32_t* argErr) {
  const DispatchMap* map = callMap_.load(std::memory_order_acquire);
  if (!map) {
    if (TypeInfos().empty()) return DISP_E_MEMBERNOTFOUND;  // no interfaces, or no type information
    try {
      Bind();
    } catch (...) {
      return SafeCallException(std::current_exception());
    }
    map = callMap_.load(std::memory_order_acquire);
  }
  if (map) {
    const DispatchMember& m = map->Lookup(dispId);
    const DispatchFunction* f = m.ForAnyWrite(flags);
    if (!f) return DISP_E_MEMBERNOTFOUND;
    void* itf = InterfaceAt(static_cast<std::size_t>(m.owner));
    if (!itf) return DISP_E_MEMBERNOTFOUND;  // the class does not implement the interface it names
    return InvokeFunction(*f, itf, flags, params, result, excepInfo, argErr);
  }
  // Type informations of another implementation: their own Invoke finds the member.
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))
    flags = DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;
  std::int32_t owner = guidsManager_ ? guidsManager_->OwnerOf(dispId) : 0;
  if (owner < 0 || static_cast<std::size_t>(owner) >= TypeInfos().size()) return DISP_E_MEMBERNOTFOUND;
  void* itf = InterfaceAt(static_cast<std::size_t>(owner));
  if (!itf) return DISP_E_MEMBERNOTFOUND;  // the class does not implement the interface it names
  return TypeInfos()[static_cast<std::size_t>(owner)]->Invoke(itf, dispId, flags, params, result, excepInfo, argErr);
}

HRESULT TCVAAutoIntfObject::InterfaceSupportsErrorInfo(const IID&) { return S_FALSE; }

// --- module state ---

TMULTIPLY_TLB_CLASS* TypeLibraries() { return gTypeLibraries; }

std::int32_t DispatchCacheCount() {
  if (!gDispatchCacheLock) return 0;
  std::lock_guard lock(*gDispatchCacheLock);
  return gDispatchCache->Count();
}

ComPtr<ITypeLib> LoadModuleTypeLibrary() {
  ComPtr<ITypeLib> lib;
  std::string file = ModuleFileOfAddress(reinterpret_cast<const void*>(&LoadModuleTypeLibrary));
  if (file.empty() || Failed(LoadTypeLib(Utf8ToWide(file), lib.Put()))) return nullptr;
  return lib;
}

ComPtr<ITypeLib> LoadTypeLibraryChecked(const WideString& fileName) {
  ComPtr<ITypeLib> lib;
  OleCheck(LoadTypeLib(fileName, lib.Put()));
  return lib;
}

void StartAutomation() {
  gDispatchCacheLock = new CriticalSection;
  gDispatchCache = new TcvTable(0, 0, 10000);
  gTypeLibraries = new TMULTIPLY_TLB_CLASS;
  // The host executable's own type library, when it carries one.
  ComPtr<ITypeLib> host;
  if (Succeeded(LoadTypeLib(Utf8ToWide(ProgramFile()), host.Put()))) gTypeLibraries->Add(host.Get());
}

void StopAutomation() {
  if (gDispatchCacheLock) {
    std::lock_guard lock(*gDispatchCacheLock);
    std::vector<void*> managers;
    gDispatchCache->GetValueArray(imValue, managers);
    for (void* m : managers) static_cast<TGuidsManager*>(m)->Release();
    gDispatchCache->Clear();
  }
  delete gDispatchCache;
  gDispatchCache = nullptr;
  delete gDispatchCacheLock;
  gDispatchCacheLock = nullptr;
  if (gTypeLibraries) gTypeLibraries->Clear();
  delete gTypeLibraries;
  gTypeLibraries = nullptr;
}

}  // namespace pw
