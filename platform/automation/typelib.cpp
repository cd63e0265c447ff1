/*
 * Loads type libraries and serves their descriptions and calls. Bytes come from a library file or
 * from a section of an ELF binary, are deserialized and checked, and become a TTypeLib that owns
 * one TTypeInfo per described type. Each TTypeInfo prepares its descriptors, name table and
 * dispatch map when it is constructed, and later answers from them without allocating descriptions
 * again. Calls go through the dispatch map, whose functions are bound once, at the first use of
 * the map, to thunks looked up in a process-wide list of registered sets. A library and its type
 * informations share a single reference count, so holding one of them keeps the rest alive.
 */
#include "platform/automation/typeinfo.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/automation/dispatch_call.h"
#include "platform/automation/dispatch_thunks.h"
#include "platform/com/errorinfo.h"
#include "platform/rtl/exceptions.h"
#include "platform/com/registry.h"
#include "platform/rtl/strings.h"
#include "platform/automation/typelib_data.h"

namespace pw {

// The record is zeroed after its strings are freed, so clearing it a second time frees nothing.
void ClearExcepInfo(EXCEPINFO& info) noexcept {
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  std::memset(&info, 0, sizeof info);
}

namespace {

std::mutex gThunkLock;
// Guarded by gThunkLock. It holds views, not copies, so a registered array must stay in memory
// until it is withdrawn; pointers that FindInterfaceThunks answers lead into those arrays too.
std::vector<std::span<const InterfaceThunks>> gThunks;

const InterfaceThunks* FindIn(std::span<const InterfaceThunks> set, const GUID& iid) {
  // The binary search relies on the set being sorted by GUID; in an unsorted set an entry could be
  // missed. It stops at the first entry not less than the wanted one, so equality is still tested
  // below.
  auto it = std::lower_bound(set.begin(), set.end(), iid, [](const InterfaceThunks& e, const GUID& g) { return e.iid < g; });
  return it != set.end() && it->iid == iid ? &*it : nullptr;
}

}  // namespace

void RegisterInterfaceThunks(std::span<const InterfaceThunks> thunks) {
  std::lock_guard lock(gThunkLock);
  // Sets are told apart by the address of their array, not by their contents.
  for (const auto& s : gThunks)
    if (s.data() == thunks.data()) return;
  gThunks.push_back(thunks);
}

void UnregisterInterfaceThunks(std::span<const InterfaceThunks> thunks) {
  std::lock_guard lock(gThunkLock);
  // This affects later lookups only: type information that is already bound keeps the function
  // pointers it copied.
  std::erase_if(gThunks, [&](const auto& s) { return s.data() == thunks.data(); });
}

const InterfaceThunks* FindInterfaceThunks(const GUID& iid) noexcept {
  std::lock_guard lock(gThunkLock);
  // When two sets describe the same interface, the one registered first answers.
  for (const auto& s : gThunks)
    if (const InterfaceThunks* t = FindIn(s, iid)) return t;
  return nullptr;
}

namespace {

class TTypeLib;

// What one function needs at run time: `call` for invoking it, `elems` as the storage behind its
// FUNCDESC's parameter list. The dispatch map and the descriptors point into these objects, so
// they must not move once they are filled.
struct FuncInfo {
  DispatchFunction call;
  std::vector<ELEMDESC> elems;
};

// A nil `out` means the caller does not want the text and counts as success; false means that the
// allocation failed.
bool BstrOut(BSTR* out, WideStringView s) {
  if (!out) return true;
  *out = SysAllocStringLen(s.data(), static_cast<std::uint32_t>(s.size()));
  return *out != nullptr;
}

// The type information of one described type. The descriptors it hands out are its own members,
// valid while the caller holds a reference to it or its library. Its tables point into each other,
// so the object stays where it was built.
class TTypeInfo final : public ITypeInfo {
 public:
  TTypeInfo(TTypeLib* lib, std::uint32_t index, tlb::TypeData data, WORD major, WORD minor);

  HRESULT QueryInterface(const IID& riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IUnknown::iid || riid == ITypeInfo::iid) {
      *ppv = static_cast<ITypeInfo*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // A type information lives as long as its library: its references are the library's.
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetTypeAttr(TYPEATTR** attr) override {
    if (!attr) return E_INVALIDARG;
    *attr = &attr_;
    return S_OK;
  }
  HRESULT GetFuncDesc(std::uint32_t index, FUNCDESC** desc) override {
    if (!desc) return E_INVALIDARG;
    if (index >= descs_.size()) return TYPE_E_ELEMENTNOTFOUND;
    *desc = &descs_[index];
    return S_OK;
  }
  // Nothing to free: GetTypeAttr and GetFuncDesc hand out pointers to members, not copies.
  void ReleaseTypeAttr(TYPEATTR*) override {}
  void ReleaseFuncDesc(FUNCDESC*) override {}

  HRESULT GetNames(DISPID memid, BSTR* names, std::uint32_t maxNames, std::uint32_t* count) override;
  HRESULT GetIDsOfNames(const char16_t* const* names, std::uint32_t count, DISPID* memids) override;
  HRESULT Invoke(void* instance, DISPID memid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                 std::uint32_t* argErr) override;
  HRESULT GetDocumentation(DISPID memid, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override;
  HRESULT GetContainingTypeLib(ITypeLib** lib, std::uint32_t* index) override;
  HRESULT GetRefTypeOfImplType(std::uint32_t index, HREFTYPE* ref) override;
  HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override;

  // The reference of the base: kBaseRef; the references of VT_USERDEFINED types count from 0.
  static constexpr HREFTYPE kBaseRef = 0x80000000u;

  const tlb::TypeData& Data() const { return data_; }
  // The map, its functions bound to the interface's thunks.
  const DispatchMap& Map() const {
    BindThunks();
    return map_;
  }

 private:
  // Binds each function to its thunk once, at the first call: the owner of the interface may
  // register its thunks after the library was loaded.
  void BindThunks() const {
    // Threads that arrive during the binding wait for it to end. The one attempt counts even when
    // no thunks are found, so a set registered afterwards is not picked up by this type
    // information.
    std::call_once(thunksBound_, [this] {
      const InterfaceThunks* thunks = FindInterfaceThunks(data_.guid);
      // Thunks are matched to functions by position alone, so a set with a different number of
      // functions is ignored as a whole.
      if (!thunks || thunks->funcCount != data_.funcs.size()) return;
      for (std::size_t i = 0; i < funcs_.size(); ++i) {
        funcs_[i].call.thunk = thunks->thunks[i];
        if (data_.funcs[i].params.empty() && thunks->directs) funcs_[i].call.direct = thunks->directs[i];
      }
      // Runs after the loop, when the direct pointers are in place.
      map_.BindDirect();
    });
  }
  // The function that names a member: its method, else get, put, putref.
  const tlb::FuncData* FirstFunction(DISPID memid) const {
    const DispatchMember* m = map_.Find(memid);
    return m ? &data_.funcs[m->First()->index] : nullptr;
  }
  const TYPEDESC* MakeTypeDesc(const tlb::TypeSpec& spec, std::size_t at = 0);

  // Not counted: the library owns this object, and a counted reference back to it would keep both
  // alive forever.
  TTypeLib* lib_;
  std::uint32_t index_;
  tlb::TypeData data_;
  TYPEATTR attr_{};
  // Runs parallel to data_.funcs and funcs_: the same index means the same function in all three.
  std::vector<FUNCDESC> descs_;
  std::map<DISPID, std::size_t> namedBy_;  // the function whose names GetNames answers
  mutable std::vector<FuncInfo> funcs_;  // thunks bound by BindThunks
  mutable std::once_flag thunksBound_;
  std::deque<TYPEDESC> typeDescs_;  // stable addresses for nested descriptions
  // A type's position here is its HREFTYPE, so entries are only ever appended.
  std::vector<GUID> refs_;          // VT_USERDEFINED references
  mutable DispatchMap map_;         // its members' direct flags set by BindThunks
  // By name ignoring case: a script's name is looked up as it comes, without a lower-cased copy.
  std::unordered_map<WideString, DISPID, IgnoringCaseHash, IgnoringCaseEqual> names_;
};

// Owns the type informations behind unique_ptr, so the plain pointers in byGuid_ stay valid as
// long as the library does.
class TTypeLib final : public Implements<ComObject, ITypeLib> {
 public:
  explicit TTypeLib(tlb::LibraryData data) : guid_(data.guid), major_(data.major), minor_(data.minor),
                                              name_(std::move(data.name)), doc_(std::move(data.doc)) {
    infos_.reserve(data.types.size());
    for (std::size_t i = 0; i < data.types.size(); ++i) {
      // The library is still under construction here, so the TTypeInfo constructor may store the
      // pointer to it but not call through it.
      infos_.push_back(std::make_unique<TTypeInfo>(this, static_cast<std::uint32_t>(i), std::move(data.types[i]),
                                                   major_, minor_));
      // When two types carry the same GUID, emplace keeps the first.
      byGuid_.emplace(infos_.back()->Data().guid, infos_.back().get());
    }
  }

  std::uint32_t GetTypeInfoCount() override { return static_cast<std::uint32_t>(infos_.size()); }
  HRESULT GetTypeInfo(std::uint32_t index, ITypeInfo** info) override {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
    *info = infos_[index].get();
    (*info)->AddRef();
    return S_OK;
  }
  HRESULT GetTypeInfoType(std::uint32_t index, TYPEKIND* kind) override {
    if (!kind) return E_INVALIDARG;
    if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
    *kind = static_cast<TYPEKIND>(infos_[index]->Data().kind);
    return S_OK;
  }
  HRESULT GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** info) override {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    auto it = byGuid_.find(guid);
    if (it == byGuid_.end()) return TYPE_E_ELEMENTNOTFOUND;
    *info = it->second;
    (*info)->AddRef();
    return S_OK;
  }
  HRESULT GetLibAttr(TLIBATTR** attr) override {
    if (!attr) return E_INVALIDARG;
    *attr = &libAttr_;
    return S_OK;
  }
  void ReleaseTLibAttr(TLIBATTR*) override {}
  HRESULT GetDocumentation(std::int32_t index, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override {
    if (index == -1) {
      if (helpContext) *helpContext = 0;
      if (!BstrOut(name, name_) || !BstrOut(doc, doc_) || !BstrOut(helpFile, u"")) return E_OUTOFMEMORY;
      return S_OK;
    }
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    if (index < 0 || static_cast<std::size_t>(index) >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
    return infos_[static_cast<std::size_t>(index)]->GetDocumentation(MEMBERID_NIL, name, doc, helpContext, helpFile);
  }

  const std::u16string& Name() const { return name_; }
  // The library's type of that name; nil when it has none.
  TTypeInfo* InfoNamed(const std::u16string& name) const {
    // Compares names exactly, case included, and answers the first match in library order;
    // BasesFormCycle resolves names by the same rule.
    for (const auto& info : infos_)
      if (info->Data().name == name) return info.get();
    return nullptr;
  }
  TTypeInfo* InfoOfGuid(const GUID& guid) const {
    auto it = byGuid_.find(guid);
    return it == byGuid_.end() ? nullptr : it->second;
  }

 private:
  GUID guid_;
  WORD major_, minor_;
  std::u16string name_, doc_;
  // Initialized from guid_, major_ and minor_, so it has to be declared after them.
  TLIBATTR libAttr_{guid_, 0, SYS_WIN64, major_, minor_, 0};
  std::vector<std::unique_ptr<TTypeInfo>> infos_;
  std::unordered_map<GUID, TTypeInfo*> byGuid_;
};

ULONG TTypeInfo::AddRef() { return lib_->AddRef(); }
ULONG TTypeInfo::Release() { return lib_->Release(); }

// Turns a type chain into linked descriptions: {VT_PTR, VT_BSTR} becomes a VT_PTR whose lptdesc
// leads to a VT_BSTR. The reference `d` must survive the recursive call, which adds to the same
// container; a deque keeps its elements in place, a vector would not.
const TYPEDESC* TTypeInfo::MakeTypeDesc(const tlb::TypeSpec& spec, std::size_t at) {
  TYPEDESC& d = typeDescs_.emplace_back();
  d.vt = spec.chain[at];
  d.lptdesc = nullptr;
  if ((d.vt == VT_PTR || d.vt == VT_SAFEARRAY) && at + 1 < spec.chain.size()) {
    d.lptdesc = MakeTypeDesc(spec, at + 1);
  } else if (d.vt == VT_USERDEFINED) {
    auto it = std::find(refs_.begin(), refs_.end(), spec.ref);
    // Computed before the append, which may invalidate the iterator. For a GUID not found, the
    // distance equals the current size, which is the position it is about to get: with two
    // references stored, the new one is 2.
    d.hreftype = static_cast<HREFTYPE>(it - refs_.begin());
    if (it == refs_.end()) refs_.push_back(spec.ref);
  }
  return &d;
}

// Translates a parameter's type chain into the form used for calls: {VT_PTR, VT_I4} becomes ByRef
// with VT_I4, {VT_SAFEARRAY, VT_UI1} an Array with VT_UI1, and {VT_PTR, VT_USERDEFINED} an
// Interface with its GUID. The interface test must precede the general pointer test, which would
// match it as well. The last field is false only for a parameter flagged out but not in.
DispatchParam MakeDispatchParam(const tlb::ParamData& p) {
  DispatchParam info{ParamMode::Value, VT_EMPTY, (p.flags & PARAMFLAG_FOPT) != 0, GUID{},
                     (p.flags & PARAMFLAG_FIN) != 0 || !(p.flags & PARAMFLAG_FOUT)};
  // Element 0 is read without a check; LoadTypeLibFromMemory refuses libraries with empty chains.
  const auto& c = p.type.chain;
  if (c[0] == VT_VARIANT) {
    info.mode = ParamMode::Variant;
  } else if (c[0] == VT_PTR && c.size() > 1 && c[1] == VT_USERDEFINED) {
    info.mode = ParamMode::Interface;
    info.iid = p.type.ref;
  } else if (c[0] == VT_PTR && c.size() > 1) {
    info.mode = ParamMode::ByRef;
    info.vt = c[1];
  } else if (c[0] == VT_SAFEARRAY && c.size() > 1) {
    info.mode = ParamMode::Array;
    info.vt = c[1];
  } else {
    info.vt = c[0];
  }
  return info;
}

TTypeInfo::TTypeInfo(TTypeLib* lib, std::uint32_t index, tlb::TypeData data, WORD major, WORD minor)
    : lib_(lib), index_(index), data_(std::move(data)) {
  attr_.guid = data_.guid;
  attr_.typekind = static_cast<TYPEKIND>(data_.kind);
  attr_.cFuncs = static_cast<WORD>(data_.funcs.size());
  attr_.cImplTypes = data_.baseName.empty() ? 0 : 1;
  attr_.wTypeFlags = data_.flags;
  attr_.wMajorVerNum = major;
  attr_.wMinorVerNum = minor;
  attr_.memidConstructor = attr_.memidDestructor = MEMBERID_NIL;
  attr_.cbAlignment = alignof(void*);
  int slots = 0;
  // Sized once, before the loop, because the map keeps the address of each `call` and a later
  // resize would leave it dangling.
  funcs_.resize(data_.funcs.size());
  descs_.resize(data_.funcs.size());
  for (std::size_t i = 0; i < data_.funcs.size(); ++i) {
    const auto& f = data_.funcs[i];
    FuncInfo& fi = funcs_[i];
    FUNCDESC& d = descs_[i];
    // Slots need not come in order, so the table size follows from the highest one: a highest slot
    // of 9 gives 10 slots, and with 8-byte pointers a cbSizeVft of 80.
    slots = std::max(slots, f.slot + 1);
    fi.call.index = static_cast<std::uint16_t>(i);
    for (const auto& p : f.params) {
      fi.call.params.push_back(MakeDispatchParam(p));
      ELEMDESC e{};
      // Only the outermost description is copied; its nested ones stay in typeDescs_, which this
      // object keeps.
      e.tdesc = *MakeTypeDesc(p.type);
      e.paramdesc.wParamFlags = p.flags;
      fi.elems.push_back(e);
    }
    d.memid = f.memid;
    // Taken after the parameter loop, since push_back may move the buffer.
    d.lprgelemdescParam = fi.elems.empty() ? nullptr : fi.elems.data();
    d.funckind = data_.kind == TKIND_DISPATCH ? FUNC_DISPATCH : FUNC_PUREVIRTUAL;
    d.invkind = static_cast<INVOKEKIND>(f.invkind);
    d.callconv = CC_STDCALL;
    d.cParams = static_cast<std::int16_t>(f.params.size());
    // Optional parameters show only through PARAMFLAG_FOPT in their own flags, not in this count.
    d.cParamsOpt = 0;
    // A byte offset, not an index: slot 7 is 56 with 8-byte pointers.
    d.oVft = static_cast<std::int16_t>(f.slot * static_cast<int>(sizeof(void*)));
    d.elemdescFunc.tdesc = *MakeTypeDesc(f.result);
    d.wFuncFlags = f.flags;

    DispatchMember& m = map_.Add(f.memid);
    m.owner = 0;
    m.Add(f.invkind, &fi.call);
    // The first function with a name decides its id, so a property's get and put share one entry.
    // This is the reverse of namedBy_ below, where the last function wins.
    names_.try_emplace(f.name, f.memid);
    // A member of the interface itself hides an inherited one of the same id (an event set
    // numbers its members from the id the dispatch members of a dual interface start at).
    namedBy_[f.memid] = i;
  }
  // Called once, after the last function has been added and before any lookup.
  map_.Finish();
  attr_.cbSizeVft = static_cast<WORD>(slots * static_cast<int>(sizeof(void*)));
}

// Fills the member's name first, then parameter names in order, until `maxNames` is reached: with
// room for 2, a function of three parameters yields its own name and the first parameter's. If an
// allocation fails, `*count` tells how many strings were written and are the caller's to free.
HRESULT TTypeInfo::GetNames(DISPID memid, BSTR* names, std::uint32_t maxNames, std::uint32_t* count) {
  if (!names || !count) return E_INVALIDARG;
  *count = 0;
  auto named = namedBy_.find(memid);
  if (named == namedBy_.end()) return TYPE_E_ELEMENTNOTFOUND;
  const tlb::FuncData* f = &data_.funcs[named->second];
  // With no room for names the call still tells whether the member exists.
  if (maxNames == 0) return S_OK;
  if (!BstrOut(&names[0], f->name)) return E_OUTOFMEMORY;
  *count = 1;
  for (std::size_t k = 0; k < f->params.size() && *count < maxNames; ++k) {
    if (!BstrOut(&names[*count], f->params[k].name)) return E_OUTOFMEMORY;
    ++*count;
  }
  return S_OK;
}

HRESULT TTypeInfo::GetIDsOfNames(const char16_t* const* names, std::uint32_t count, DISPID* memids) {
  if (!names || !memids) return E_INVALIDARG;
  if (count == 0) return S_OK;
  // Set up front, so the ids are defined for names that are not found, including when the member
  // itself is unknown.
  for (std::uint32_t i = 0; i < count; ++i) memids[i] = MEMBERID_NIL;
  auto it = names_.find(names[0] ? WideStringView(names[0]) : WideStringView());
  if (it == names_.end()) return DISP_E_UNKNOWNNAME;
  memids[0] = it->second;
  HRESULT result = S_OK;
  // Not nil: the constructor enters a function into the map and the name table together.
  const DispatchMember* m = map_.Find(it->second);
  for (std::uint32_t n = 1; n < count; ++n) {
    WideStringView wanted = names[n] ? WideStringView(names[n]) : WideStringView();
    // The member's functions can differ in their parameters, as a property's put takes a value
    // that its get does not, so a name is looked for in each of them. The first match stands.
    for (const DispatchFunction* fi : {m->Method(), m->Get(), m->Put(), m->PutRef()}) {
      if (!fi) continue;
      const auto& params = data_.funcs[fi->index].params;
      for (std::size_t k = 0; k < params.size() && memids[n] == MEMBERID_NIL; ++k)
        if (SameTextIgnoringCase(params[k].name, wanted)) memids[n] = static_cast<DISPID>(k);
    }
    // The loop goes on, so names after an unknown one still get their ids. For a member with the
    // parameters a and b, asking for {member, b, x} stores its id, 1 and MEMBERID_NIL, and answers
    // DISP_E_UNKNOWNNAME.
    if (memids[n] == MEMBERID_NIL) result = DISP_E_UNKNOWNNAME;
  }
  return result;
}

HRESULT TTypeInfo::GetDocumentation(DISPID memid, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) {
  const std::u16string* n = &data_.name;
  const std::u16string* d = &data_.doc;
  if (memid != MEMBERID_NIL) {
    // Takes the text from the method, else the get, put or putref, whereas GetNames uses the
    // function last described with that id.
    const tlb::FuncData* f = FirstFunction(memid);
    if (!f) return TYPE_E_ELEMENTNOTFOUND;
    n = &f->name;
    d = &f->doc;
  }
  if (helpContext) *helpContext = 0;
  if (!BstrOut(name, *n) || !BstrOut(doc, *d) || !BstrOut(helpFile, u"")) return E_OUTOFMEMORY;
  return S_OK;
}

HRESULT TTypeInfo::GetContainingTypeLib(ITypeLib** lib, std::uint32_t* index) {
  if (!lib) return E_INVALIDARG;
  *lib = lib_;
  // The caller gets a reference of its own, to be released like any other.
  lib_->AddRef();
  if (index) *index = index_;
  return S_OK;
}

// The type information of IUnknown and IDispatch: attributes and a name, no functions of their
// own. They live for the process: references are not counted.
class TBuiltinTypeInfo final : public ITypeInfo {
 public:
  TBuiltinTypeInfo(const GUID& guid, const char16_t* name, ITypeInfo* base) : name_(name), base_(base) {
    attr_.guid = guid;
    attr_.typekind = TKIND_INTERFACE;
    attr_.cImplTypes = base ? 1 : 0;
    attr_.memidConstructor = attr_.memidDestructor = MEMBERID_NIL;
    attr_.cbAlignment = alignof(void*);
    // IUnknown has 3 methods and IDispatch adds 4, so a type with a base has 7 slots: 56 bytes
    // with 8-byte pointers.
    attr_.cbSizeVft = static_cast<WORD>((base ? 7 : 3) * sizeof(void*));
  }
  HRESULT QueryInterface(const IID& riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IUnknown::iid || riid == ITypeInfo::iid) {
      *ppv = static_cast<ITypeInfo*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The objects are function-local statics, so the count is a constant and no Release destroys
  // them.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeAttr(TYPEATTR** attr) override {
    if (!attr) return E_INVALIDARG;
    *attr = &attr_;
    return S_OK;
  }
  HRESULT GetFuncDesc(std::uint32_t, FUNCDESC** desc) override {
    if (desc) *desc = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetNames(DISPID, BSTR*, std::uint32_t, std::uint32_t* count) override {
    if (count) *count = 0;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetIDsOfNames(const char16_t* const*, std::uint32_t count, DISPID* memids) override {
    // The nil test sits in the loop condition, so a call without an id array still gets the plain
    // answer.
    for (std::uint32_t i = 0; memids && i < count; ++i) memids[i] = MEMBERID_NIL;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(void*, DISPID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, std::uint32_t*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT GetDocumentation(DISPID memid, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override {
    if (memid != MEMBERID_NIL) return TYPE_E_ELEMENTNOTFOUND;
    if (helpContext) *helpContext = 0;
    if (!BstrOut(name, name_) || !BstrOut(doc, u"") || !BstrOut(helpFile, u"")) return E_OUTOFMEMORY;
    return S_OK;
  }
  HRESULT GetContainingTypeLib(ITypeLib** lib, std::uint32_t* index) override {
    if (lib) *lib = nullptr;
    if (index) *index = 0;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  void ReleaseTypeAttr(TYPEATTR*) override {}
  void ReleaseFuncDesc(FUNCDESC*) override {}
  HRESULT GetRefTypeOfImplType(std::uint32_t index, HREFTYPE* ref) override {
    if (!ref) return E_INVALIDARG;
    *ref = 0;
    if (!base_ || index != 0) return TYPE_E_ELEMENTNOTFOUND;
    *ref = TTypeInfo::kBaseRef;
    return S_OK;
  }
  HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    if (!base_ || ref != TTypeInfo::kBaseRef) return TYPE_E_ELEMENTNOTFOUND;
    *info = base_;
    // No AddRef, because the base is itself a built-in object whose references are not counted.
    return S_OK;
  }

 private:
  const char16_t* name_;
  ITypeInfo* base_;
  TYPEATTR attr_{};
};

// The built-in type information that a base of this name resolves to; nil for other names.
ITypeInfo* BuiltinTypeInfoNamed(const std::u16string& name) {
  if (name == u"IUnknown") return BuiltinTypeInfoOfIUnknown();
  if (name == u"IDispatch") return BuiltinTypeInfoOfIDispatch();
  return nullptr;
}

HRESULT TTypeInfo::GetRefTypeOfImplType(std::uint32_t index, HREFTYPE* ref) {
  if (!ref) return E_INVALIDARG;
  *ref = 0;
  if (data_.baseName.empty() || index != 0) return TYPE_E_ELEMENTNOTFOUND;
  *ref = kBaseRef;
  return S_OK;
}

// A reference is either kBaseRef, resolved by the base's name, or an index into refs_, resolved by
// GUID. The high bit of kBaseRef keeps it apart from the indices, which count up from 0.
HRESULT TTypeInfo::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = nullptr;
  ITypeInfo* found = nullptr;
  if (ref == kBaseRef) {
    if (data_.baseName.empty()) return TYPE_E_ELEMENTNOTFOUND;
    // The library's own type of that name comes before the built-in one.
    found = lib_->InfoNamed(data_.baseName);
    if (!found) found = BuiltinTypeInfoNamed(data_.baseName);
  } else if (ref < refs_.size()) {
    found = lib_->InfoOfGuid(refs_[ref]);
    if (!found && refs_[ref] == IDispatch::iid) found = BuiltinTypeInfoOfIDispatch();
    if (!found && refs_[ref] == IUnknown::iid) found = BuiltinTypeInfoOfIUnknown();
  }
  if (!found) return TYPE_E_ELEMENTNOTFOUND;
  found->AddRef();
  *info = found;
  return S_OK;
}

HRESULT TTypeInfo::Invoke(void* instance, DISPID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                          EXCEPINFO* excepInfo, std::uint32_t* argErr) {
  if (!instance) return E_INVALIDARG;
  // Map() binds the thunks before the lookup, so the function found here already carries its thunk
  // if a matching set was registered.
  const DispatchMember* m = Map().Find(memid);
  const DispatchFunction* f = m ? m->For(flags) : nullptr;
  if (!f) return DISP_E_MEMBERNOTFOUND;
  return InvokeFunction(*f, instance, flags, params, result, excepInfo, argErr);
}

// The bytes of the section that holds an executable's or shared object's type library.
bool ReadElfSection(std::ifstream& file, const char* wanted, std::vector<std::uint8_t>& out) {
  // Reads the file header, then the section table, then the table of section names, and finally
  // the section whose name matches. Any short read or inconsistent header answers false.
  Elf64_Ehdr eh{};
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(&eh), sizeof eh)) return false;
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return false;
  // Entries are read straight into Elf64_Shdr, so their size must agree, and e_shstrndx must be in
  // range because it indexes the table below.
  if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum) return false;
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  file.seekg(static_cast<std::streamoff>(eh.e_shoff));
  if (!file.read(reinterpret_cast<char*>(sections.data()),
                 static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr))))
    return false;
  const Elf64_Shdr& names = sections[eh.e_shstrndx];
  // 1 << 24 is 16 MiB: the size comes from the file, and the bound keeps a damaged one from
  // causing a huge allocation.
  if (names.sh_size > (1u << 24)) return false;
  std::string strtab(names.sh_size, '\0');
  file.seekg(static_cast<std::streamoff>(names.sh_offset));
  if (!file.read(strtab.data(), static_cast<std::streamsize>(strtab.size()))) return false;
  for (const auto& s : sections) {
    // The offset is checked before it is used. The std::string adds a terminator after its
    // contents, so strcmp stops even if the last name in the table has none.
    if (s.sh_name >= strtab.size() || std::strcmp(strtab.c_str() + s.sh_name, wanted) != 0) continue;
    // A SHT_NOBITS section occupies no bytes in the file, so there is nothing to read.
    if (s.sh_type == SHT_NOBITS || s.sh_size > (1u << 28)) return false;
    out.resize(s.sh_size);
    file.seekg(static_cast<std::streamoff>(s.sh_offset));
    return static_cast<bool>(file.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(s.sh_size)));
  }
  return false;
}

// Whether following the bases of the library's interfaces (by name, inside the library) comes
// back to an interface already on the way.
bool BasesFormCycle(const tlb::LibraryData& lib) {
  std::unordered_map<std::u16string, std::size_t> byName;
  // With duplicate names the first type counts, as in InfoNamed, so the check walks the same bases
  // that GetRefTypeInfo will later resolve.
  for (std::size_t i = 0; i < lib.types.size(); ++i) byName.try_emplace(lib.types[i].name, i);
  // 0 not seen, 1 on the current path, 2 done (no cycle from it).
  std::vector<std::uint8_t> state(lib.types.size(), 0);
  for (std::size_t start = 0; start < lib.types.size(); ++start) {
    std::vector<std::size_t> path;
    // A type has at most one base, so a plain walk is enough. With A based on B and B on A, the
    // walk marks A and B, reaches A again in state 1 and reports the cycle.
    for (std::size_t at = start;;) {
      if (state[at] == 2) break;
      if (state[at] == 1) return true;
      state[at] = 1;
      path.push_back(at);
      if (lib.types[at].baseName.empty()) break;
      auto next = byName.find(lib.types[at].baseName);
      // A base that the library does not describe, such as IDispatch, ends the chain.
      if (next == byName.end()) break;
      at = next->second;
    }
    // Later walks stop at these types, so each type is walked over only once.
    for (std::size_t p : path) state[p] = 2;
  }
  return false;
}

}  // namespace

ITypeInfo* BuiltinTypeInfoOfIUnknown() {
  static TBuiltinTypeInfo info(IUnknown::iid, u"IUnknown", nullptr);
  return &info;
}

ITypeInfo* BuiltinTypeInfoOfIDispatch() {
  // Asking for the base here constructs the IUnknown object first. Initialization of a local
  // static happens once, even when several threads make the first call.
  static TBuiltinTypeInfo info(IDispatch::iid, u"IDispatch", BuiltinTypeInfoOfIUnknown());
  return &info;
}

// Deserializes, checks and only then builds the objects; `*lib` stays nil unless the whole load
// succeeds. The checks belong here, since the constructors take the content as valid.
HRESULT LoadTypeLibFromMemory(const void* data, std::size_t size, ITypeLib** lib) {
  if (!lib) return E_INVALIDARG;
  *lib = nullptr;
  if (!data) return E_INVALIDARG;
  try {
    tlb::LibraryData content;
    switch (tlb::Deserialize(static_cast<const std::uint8_t*>(data), size, content)) {
      case tlb::ReadResult::Ok: break;
      case tlb::ReadResult::NotALibrary: return TYPE_E_CANTLOADLIBRARY;
      case tlb::ReadResult::NewerFormat: return TYPE_E_UNSUPFORMAT;
      case tlb::ReadResult::Damaged: return TYPE_E_INVDATAREAD;
    }
    for (const auto& t : content.types)
      for (const auto& f : t.funcs) {
        // MakeTypeDesc and MakeDispatchParam read the first element of a chain unconditionally.
        if (f.result.chain.empty()) return TYPE_E_INVDATAREAD;
        for (const auto& p : f.params)
          if (p.type.chain.empty()) return TYPE_E_INVDATAREAD;
      }
    // Without this, a caller that follows bases through GetRefTypeInfo might never reach an end.
    if (BasesFormCycle(content)) return TYPE_E_INVDATAREAD;
    // The new object's reference is detached into `*lib`, so the caller has to release it.
    auto obj = MakeObject<TTypeLib>(std::move(content));
    *lib = static_cast<ITypeLib*>(obj.Detach());
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT LoadTypeLib(const std::u16string& fileName, ITypeLib** lib) {
  if (!lib) return E_INVALIDARG;
  *lib = nullptr;
  try {
    std::ifstream file(WideToUtf8(fileName), std::ios::binary);
    if (!file) return TYPE_E_CANTLOADLIBRARY;
    char head[4] = {};
    file.read(head, 4);
    std::vector<std::uint8_t> bytes;
    // The first four bytes decide: the library's magic means a plain library file, anything else
    // is tried as an ELF binary.
    if (file.gcount() == 4 && std::memcmp(head, tlb::kMagic, 4) == 0) {
      file.seekg(0, std::ios::end);
      auto size = static_cast<std::size_t>(file.tellg());
      // 1 << 28 is 256 MiB, the same limit as for an embedded library.
      if (size > (1u << 28)) return TYPE_E_INVDATAREAD;
      bytes.resize(size);
      file.seekg(0);
      if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        return TYPE_E_CANTLOADLIBRARY;
    } else {
      // A file shorter than four bytes has left the stream in a failed state, in which the reads
      // that follow could not work.
      file.clear();
      // An executable or shared object: its type library resource.
      if (!ReadElfSection(file, ".pwtypelib", bytes)) return TYPE_E_CANTLOADLIBRARY;
    }
    return LoadTypeLibFromMemory(bytes.data(), bytes.size(), lib);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT RegisterTypeLib(ITypeLib* lib, const std::u16string& fullPath) {
  if (!lib) return E_INVALIDARG;
  try {
    TLIBATTR* attr = nullptr;
    HRESULT hr = lib->GetLibAttr(&attr);
    if (Failed(hr)) return hr;
    // The attributes belong to the library, so what is needed later is turned into strings before
    // they are released.
    const WideString libGuid = GuidToWideString(attr->guid);
    const WideString version = IntToWide(attr->wMajorVerNum) + u"." + IntToWide(attr->wMinorVerNum);
    lib->ReleaseTLibAttr(attr);
    TRegistry reg(RootKey::ClassesRoot);
    BString name;
    // The result is not checked: a library without a readable name is still registered.
    lib->GetDocumentation(-1, name.Put(), nullptr, nullptr, nullptr);
    // The key ends in the version, so versions 1.0 and 1.1 of a library stand side by side. Its
    // default value is the library's name; the path goes into the win32 key below.
    reg.OpenKey(u"Typelib\\" + libGuid + u"\\" + version, true);
    reg.WriteString(u"", name.View());
    reg.OpenKey(u"Typelib\\" + libGuid + u"\\" + version + u"\\0\\win32", true);
    reg.WriteString(u"", fullPath);
    for (std::uint32_t i = 0; i < lib->GetTypeInfoCount(); ++i) {
      ComPtr<ITypeInfo> info;
      // A type that cannot be read is skipped, and the others are still registered.
      if (Failed(lib->GetTypeInfo(i, info.Put()))) continue;
      TYPEATTR* ta = nullptr;
      if (Failed(info->GetTypeAttr(&ta))) continue;
      // Copied out first, because `ta` must not be used after ReleaseTypeAttr.
      const GUID iid = ta->guid;
      const TYPEKIND kind = ta->typekind;
      info->ReleaseTypeAttr(ta);
      if (kind != TKIND_INTERFACE && kind != TKIND_DISPATCH) continue;
      reg.OpenKey(u"Interface\\" + GuidToWideString(iid) + u"\\Typelib", true);
      reg.WriteString(u"", libGuid);
      reg.WriteString(u"Version", version);
    }
    reg.CloseKey();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    // Other exceptions, such as those from the registry, end here as a plain failure; entries
    // written up to then are not taken back.
    return E_FAIL;
  }
}

const DispatchMap* DispatchMapOf(ITypeInfo* info) noexcept {
  // Nil for the built-in type informations, for other implementations of ITypeInfo and for a nil
  // `info`. For the rest, Map() binds the thunks, so this counts as the first use and the set must
  // be registered before it.
  const auto* own = dynamic_cast<const TTypeInfo*>(info);
  return own ? &own->Map() : nullptr;
}

HRESULT DispGetIDsOfNames(ITypeInfo* info, const char16_t* const* names, std::uint32_t count, DISPID* dispIds) {
  if (!info) return E_INVALIDARG;
  return info->GetIDsOfNames(names, count, dispIds);
}

}  // namespace pw
