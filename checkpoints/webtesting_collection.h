// TpwWebCheckpointsProjectItem: the "WebTesting" collection of the Stores item, a project item
// (a container in a file of its own) whose children are the checkpoint elements; scripts reach
// it as the runtime object "WebTesting", whose properties are the elements by name.
//
// Load registers the object with the host's runtime-object service (slot 11: "WebTesting", 0,
// the project's key, the item as IpwRuntimeObjectSource; the cookie is kept) and its
// description with the object-information service (slot 12); Unload withdraws both (slots 15
// and 13) before the container unloads. A failed service call raises.
//
// IDispatch: GetTypeInfoCount and GetTypeInfo answer E_NOTIMPL. GetIDsOfNames takes one name
// (else E_INVALIDARG), finds the child ignoring case (else DISP_E_UNKNOWNNAME) and answers the
// name's identifier: the first time a name is asked it gets base + next (the base is a block of
// 0x10000 identifiers per collection from a process-wide counter), later the same one. Invoke
// takes a property get (with or without DISPATCH_METHOD) without arguments and with a result
// slot (else E_INVALIDARG); the identifier's name is looked up among the children again: an
// existing child answers its IDispatch, a damaged element (`damaged_elements.h`) answers
// DISP_E_EXCEPTION with what is wrong with it as the description, a child that is gone (or answers
// no IDispatch) has its name forgotten and, like an identifier never given, answers
// DISP_E_MEMBERNOTFOUND.
//
// IpwRuntimeObjectInfo: the node key, "WebTesting", its description, "ICON_WEBCONT", kind 1, and
// type information (TpwWebTestingROTypeInfo): one property-get function per child in child
// order (VT_DISPATCH result, the child's name), made at first use with a new GUID.
#pragma once

#include <mutex>
#include <unordered_map>

#include "interfaces/ProbewrightHost.h"
#include "platform/automation/typeinfo.h"
#include "project/container/project_item.h"

namespace pw::checkpoints {

inline constexpr DISPID kCollectionDispIdBlock = 0x10000;
inline constexpr const char16_t* kWebTestingObjectName = u"WebTesting";
inline constexpr const char16_t* kWebTestingObjectDescription =
    u"The WebTesting object provides a scripting interface to elements of the Stores | WebTesting collection.";

class TpwWebCheckpointsProjectItem final
    : public Implements<project::TpwProjectItem, IDispatch, IpwRuntimeObjectInfo, IpwRuntimeObjectSource> {
 public:
  TpwWebCheckpointsProjectItem(IpwProjectNode* parent, const GUID& typeKey, const GUID& key);

  // The registration cookie (0 while not registered) and the identifier base.
  std::int32_t Cookie() const { return cookie_; }
  DISPID DispIdBase() const { return base_; }

  // IDispatch
  HRESULT GetTypeInfoCount(std::uint32_t* count) override;
  HRESULT GetTypeInfo(std::uint32_t index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(const IID& riid, const char16_t* const* names, std::uint32_t count, LCID lcid,
                        DISPID* ids) override;
  HRESULT Invoke(DISPID id, const IID& riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, std::uint32_t* argErr) override;
  // IpwRuntimeObjectInfo
  HRESULT GetObjectKey(GUID* key) override;
  HRESULT GetObjectName(BSTR* name) override;
  HRESULT GetObjectDescription(BSTR* text) override;
  HRESULT GetObjectIconName(BSTR* name) override;
  std::int32_t GetObjectKind() override { return 1; }
  HRESULT CreateTypeInfo(IUnknown** typeInfo) override;
  // IpwRuntimeObjectSource
  HRESULT GetDispatch(IDispatch** object) override;

 protected:
  bool Load() override;
  void Unload() override;

 private:
  void RegisterRuntimeObject();
  void UnregisterRuntimeObject();

  std::int32_t cookie_ = 0;
  bool infoAdded_ = false;
  GUID registeredProject_{};
  std::mutex lock_;
  std::unordered_map<WideString, DISPID> names_;
  DISPID base_;
  DISPID next_ = 0;
};

// The collection's type information over its children as they are at first use.
class TpwWebTestingROTypeInfo final : public Implements<ComObject, ITypeInfo> {
 public:
  explicit TpwWebTestingROTypeInfo(IpwProjectNode* collection);
  ~TpwWebTestingROTypeInfo() override;

  HRESULT GetTypeAttr(TYPEATTR** attr) override;
  HRESULT GetFuncDesc(std::uint32_t index, FUNCDESC** desc) override;
  HRESULT GetNames(DISPID memid, BSTR* names, std::uint32_t maxNames, std::uint32_t* count) override;
  HRESULT GetIDsOfNames(const char16_t* const* names, std::uint32_t count, DISPID* memids) override;
  HRESULT Invoke(void*, DISPID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetDocumentation(DISPID memid, BSTR* name, BSTR* docString, DWORD* helpContext, BSTR* helpFile) override;
  HRESULT GetContainingTypeLib(ITypeLib** lib, std::uint32_t* index) override;
  void ReleaseTypeAttr(TYPEATTR*) override {}
  void ReleaseFuncDesc(FUNCDESC*) override {}

 private:
  void Prepare();

  ComPtr<IpwProjectNode> collection_;
  bool prepared_ = false;
  std::vector<WideString> members_;
  std::vector<FUNCDESC> functions_;
  TYPEATTR attr_{};
};

}  // namespace pw::checkpoints
