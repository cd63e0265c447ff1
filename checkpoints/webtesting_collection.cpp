/*
 * Lets scripts reach a project's web checkpoint elements as properties of one runtime object.
 * Loading the item registers it with two host services. A script's name then goes through
 * GetIDsOfNames to an identifier, and Invoke turns that back into the name, finds the child again
 * and hands out its IDispatch. The name table between those two calls is shared state under lock_.
 * Type information is a separate object with its own numbering, so its member numbers mean nothing
 * to the collection's Invoke.
 */
#include "checkpoints/webtesting_collection.h"

#include <atomic>
#include <utility>

#include "checkpoints/common/damaged_elements.h"
#include "core/host/host_services.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/automation/bstr.h"
#include "platform/automation/out_params.h"
#include "platform/com/guid.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "project/container/item_helpers.h"
#include "project/nodes/project_helpers.h"
#include "platform/automation/untyped_dispatch.h"

namespace pw::checkpoints {

namespace {

constexpr const char* kIconName = "ICON_WEBCONT";

// The next block of identifiers: bases run from the first block up to the last whole block
// below 2^31 and start again (a DISPID is only asked of the collection that gave it).
DISPID NextDispIdBase() {
  // Block 0 is left out, so no identifier is 0 (DISPID_VALUE) or negative. 0x7FFFFFFF / 0x10000 is
  // 32767, less one gives 32766 blocks: counter 0 yields base 0x10000, counter 32765 yields
  // 0x7FFE0000, and counter 32766 is back at 0x10000.
  static std::atomic<std::uint32_t> counter{0};
  constexpr std::uint32_t kBlocks = 0x7FFFFFFFu / kCollectionDispIdBlock - 1;
  return static_cast<DISPID>((counter.fetch_add(1) % kBlocks + 1) * kCollectionDispIdBlock);
}

}  // namespace

TpwWebCheckpointsProjectItem::TpwWebCheckpointsProjectItem(IpwProjectNode* parent, const GUID& typeKey, const GUID& key)
    : Implements(parent, typeKey, key), base_(NextDispIdBase()) {}

bool TpwWebCheckpointsProjectItem::Load() {
  if (!project::TpwProjectItem::Load()) return false;
  RegisterRuntimeObject();
  return true;
}

void TpwWebCheckpointsProjectItem::Unload() {
  UnregisterRuntimeObject();
  project::TpwProjectItem::Unload();
}

void TpwWebCheckpointsProjectItem::RegisterRuntimeObject() {
  IcvBaseManager* manager = Manager();
  if (!manager || cookie_ != 0) return;
  const GUID projectKey = project::GetProjectKey(AsNode());
  if (auto objects = GetHostService<IpwRuntimeObjectService>(manager, services::kRuntimeObjects)) {
    std::int32_t cookie = 0;
    SafeCallCheck(objects->RegisterRuntimeObject(BString(kWebTestingObjectName).Get(), 0, projectKey,
                                                 static_cast<IpwRuntimeObjectSource*>(this), &cookie));
    cookie_ = cookie;
    registeredProject_ = projectKey;
  }
  if (auto information = GetHostService<IpwObjectInformationService>(manager, services::kObjectInformation)) {
    SafeCallCheck(information->AddObjectInfo(static_cast<IpwRuntimeObjectInfo*>(this), projectKey));
    infoAdded_ = true;
  }
}

void TpwWebCheckpointsProjectItem::UnregisterRuntimeObject() {
  IcvBaseManager* manager = Manager();
  if (!manager) return;
  // The key serves RemoveObjectInfo below. With a cookie it is the one remembered at registration,
  // even if the project answers another by now; without one the present key is used.
  const GUID projectKey = cookie_ != 0 ? registeredProject_ : project::GetProjectKey(AsNode());
  if (auto objects = GetHostService<IpwRuntimeObjectService>(manager, services::kRuntimeObjects)) {
    // Cleared before the call, so a service that fails is not given the same cookie a second time.
    const std::int32_t cookie = std::exchange(cookie_, 0);
    if (cookie != 0) SafeCallCheck(objects->UnregisterRuntimeObject(cookie));
  }
  if (!std::exchange(infoAdded_, false)) return;
  if (auto information = GetHostService<IpwObjectInformationService>(manager, services::kObjectInformation))
    SafeCallCheck(information->RemoveObjectInfo(Key(), projectKey));
}

// ---- IDispatch ---------------------------------------------------------------------------------

HRESULT TpwWebCheckpointsProjectItem::GetTypeInfoCount(std::uint32_t* count) {
  if (count) *count = 0;
  return E_NOTIMPL;
}

HRESULT TpwWebCheckpointsProjectItem::GetTypeInfo(std::uint32_t, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT TpwWebCheckpointsProjectItem::GetIDsOfNames(const IID&, const char16_t* const* names, std::uint32_t count, LCID,
                                                    DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  if (count != 1) return E_INVALIDARG;
  *ids = -1;
  try {
    const WideString name = names[0] ? WideString(names[0]) : WideString();
    // The project tree is searched before the lock is taken, so lock_ covers only names_ and
    // next_, and a name without a child uses up no identifier.
    if (!project::FindChildItemByName(AsNode(), name)) return DISP_E_UNKNOWNNAME;
    std::lock_guard guard(lock_);
    auto it = names_.find(name);
    if (it == names_.end()) {
      // next_ may run from 0 to 0xFFFF: with base 0x10000 the last identifier is 0x1FFFF, and one
      // more new name is refused, since 0x20000 belongs to another block.
      if (next_ >= kCollectionDispIdBlock) return E_OUTOFMEMORY;
      it = names_.emplace(name, base_ + next_++).first;
    }
    *ids = it->second;
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT TpwWebCheckpointsProjectItem::Invoke(DISPID id, const IID&, LCID, WORD flags, DISPPARAMS* params,
                                             VARIANT* result, EXCEPINFO* excepInfo, std::uint32_t*) {
  // Script engines that cannot tell a property read from a call send both flags, so 3 (method and
  // get) passes as 2 (get) does; 1 (method alone) and 4 (put) are refused.
  const bool propertyGet =
      (flags & DISPATCH_PROPERTYGET) != 0 && (flags & ~(DISPATCH_PROPERTYGET | DISPATCH_METHOD)) == 0;
  const bool noArguments = !params || params->cArgs == 0;
  if (!propertyGet || !noArguments || !result) return E_INVALIDARG;
  try {
    WideString name;
    {
      // The map is keyed by name, so the way back is a linear search. The name is copied out so
      // that the lock is free again before the child is asked for anything.
      std::lock_guard guard(lock_);
      for (const auto& [n, d] : names_)
        if (d == id) {
          name = n;
          break;
        }
    }
    if (name.empty()) return DISP_E_MEMBERNOTFOUND;
    ComPtr<IDispatch> element;
    if (auto child = project::FindChildItemByName(AsNode(), name)) {
      element = QueryAs<IDispatch>(child.Get());
      // A damaged element fails its script name with what is wrong with it.
      if (const auto damaged = DamagedElementOf(child.Get())) {
        // Answered ahead of the null check below, so a damaged element without an IDispatch still
        // reports its damage and keeps its name in the table.
        return ExceptionRecord(excepInfo, damaged->Text(), E_FAIL, kWebTestingObjectName);
      }
    }
    if (!element) {
      std::lock_guard guard(lock_);
      // next_ does not go back, so a child made later under the same name gets a new identifier,
      // say base + 5 where it was base + 2, and the old one stays unknown.
      names_.erase(name);
      return DISP_E_MEMBERNOTFOUND;
    }
    // VariantInit does not release what the slot held, so the caller must pass an empty one.
    // Detach hands over the reference, which the caller drops with VariantClear.
    VariantInit(result);
    result->vt = VT_DISPATCH;
    result->pdispVal = element.Detach();
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// ---- IpwRuntimeObjectInfo, IpwRuntimeObjectSource ----------------------------------------------

HRESULT TpwWebCheckpointsProjectItem::GetObjectKey(GUID* key) {
  return SafeCall([&] { SetOutValue(key, Key()); });
}
HRESULT TpwWebCheckpointsProjectItem::GetObjectName(BSTR* name) {
  return SafeCall([&] { SetOut(name, kWebTestingObjectName); });
}
HRESULT TpwWebCheckpointsProjectItem::GetObjectDescription(BSTR* text) {
  return SafeCall([&] { SetOut(text, kWebTestingObjectDescription); });
}
HRESULT TpwWebCheckpointsProjectItem::GetObjectIconName(BSTR* name) {
  return SafeCall([&] { SetOut(name, Utf8ToWide(kIconName)); });
}
HRESULT TpwWebCheckpointsProjectItem::CreateTypeInfo(IUnknown** typeInfo) {
  return SafeCall([&] {
    ComPtr<ITypeInfo> info = MakeObject<TpwWebTestingROTypeInfo>(AsNode());
    SetOut(typeInfo, ComPtr<IUnknown>(info.Get()));
  });
}
HRESULT TpwWebCheckpointsProjectItem::GetDispatch(IDispatch** object) {
  return SafeCall([&] { SetOut(object, ComPtr<IDispatch>(static_cast<IDispatch*>(this))); });
}

// ---- TpwWebTestingROTypeInfo -------------------------------------------------------------------

TpwWebTestingROTypeInfo::TpwWebTestingROTypeInfo(IpwProjectNode* collection) : collection_(collection) {}
TpwWebTestingROTypeInfo::~TpwWebTestingROTypeInfo() = default;

// Takes the snapshot of child names once. GetTypeAttr and GetFuncDesc give out addresses inside
// attr_ and functions_, so building these again would pull them from under the caller; the release
// methods can be empty because the object owns both.
void TpwWebTestingROTypeInfo::Prepare() {
  if (prepared_) return;
  prepared_ = true;
  project::ForEachChild(collection_.Get(), [&](IpwProjectNode* child) {
    members_.push_back(project::NodeName(child));
    return true;
  });
  attr_ = TYPEATTR{};
  OleCheck(CreateGuid(attr_.guid));
  attr_.typekind = TKIND_DISPATCH;
  attr_.cFuncs = static_cast<WORD>(members_.size());
  functions_.resize(members_.size());
  for (std::size_t i = 0; i < members_.size(); ++i) {
    FUNCDESC& f = functions_[i];
    f = FUNCDESC{};
    // Numbers start at 1, as 0 is DISPID_VALUE: of three children the last has 3, and its name is
    // members_[2].
    f.memid = static_cast<DISPID>(i + 1);
    f.funckind = FUNC_DISPATCH;
    f.invkind = INVOKE_PROPERTYGET;
    f.callconv = CC_STDCALL;
    f.elemdescFunc.tdesc.vt = VT_DISPATCH;
  }
}

HRESULT TpwWebTestingROTypeInfo::GetTypeAttr(TYPEATTR** attr) {
  return SafeCall([&] {
    if (!attr) OleError(E_POINTER);
    Prepare();
    *attr = &attr_;
  });
}

HRESULT TpwWebTestingROTypeInfo::GetFuncDesc(std::uint32_t index, FUNCDESC** desc) {
  return SafeCall([&] {
    if (!desc) OleError(E_POINTER);
    *desc = nullptr;
    Prepare();
    if (index >= functions_.size()) OleError(E_INVALIDARG);
    *desc = &functions_[index];
  });
}

HRESULT TpwWebTestingROTypeInfo::GetNames(DISPID memid, BSTR* names, std::uint32_t maxNames, std::uint32_t* count) {
  return SafeCall([&] {
    if (count) *count = 0;
    Prepare();
    // 0 has to be refused by the first test: it would pass the second and index members_ below its
    // start.
    if (memid < 1 || static_cast<std::size_t>(memid) > members_.size()) OleError(E_INVALIDARG);
    if (maxNames >= 1 && names) {
      names[0] = SysAllocString(members_[static_cast<std::size_t>(memid - 1)]);
      if (count) *count = 1;
    }
  });
}

HRESULT TpwWebTestingROTypeInfo::GetIDsOfNames(const char16_t* const* names, std::uint32_t count, DISPID* memids) {
  if (!names || !memids) return E_POINTER;
  if (count != 1) return E_INVALIDARG;
  return SafeCall([&] {
    *memids = -1;
    Prepare();
    const WideStringView name = names[0] ? WideStringView(names[0]) : WideStringView();
    for (std::size_t i = 0; i < members_.size(); ++i)
      if (SameTextIgnoringCase(members_[i], name)) {
        *memids = static_cast<DISPID>(i + 1);
        return;
      }
    OleError(DISP_E_UNKNOWNNAME);
  });
}

HRESULT TpwWebTestingROTypeInfo::GetDocumentation(DISPID memid, BSTR* name, BSTR* docString, DWORD* helpContext,
                                                  BSTR* helpFile) {
  return SafeCall([&] {
    Prepare();
    // The type as a whole (MEMBERID_NIL, -1) is refused like any other number out of range, before
    // an out parameter is written.
    if (memid < 1 || static_cast<std::size_t>(memid) > members_.size()) OleError(E_INVALIDARG);
    if (name) *name = SysAllocString(members_[static_cast<std::size_t>(memid - 1)]);
    if (docString) *docString = SysAllocString(WideString(u"The Web Testing checkpoint object"));
    if (helpContext) *helpContext = 0;
    if (helpFile) *helpFile = nullptr;
  });
}

HRESULT TpwWebTestingROTypeInfo::GetContainingTypeLib(ITypeLib** lib, std::uint32_t* index) {
  if (lib) *lib = nullptr;
  if (index) *index = 0;
  return E_NOTIMPL;
}

}  // namespace pw::checkpoints
