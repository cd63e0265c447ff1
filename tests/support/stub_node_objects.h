// Stand-ins for the objects a builder or plug-in reads off a node, shared by the web tests and
// benchmarks: an element object whose members fail (to derive from), an element's control information, a request of
// call information, the window object's class, a node's context item, an element's object context and a page's native
// object.
#pragma once

#include <cstdint>
#include <utility>

#include "core/automation/automation.h"
#include "host/common/com_support.h"
#include "interfaces/ProbewrightHost.h"
#include "interfaces/pwWebTesting.h"
#include "platform/rtl/strings.h"

namespace pw::web::test {

// The control information of an element: ControlType by DISPID 0xC001.
class TControlInfo final : public Implements<ComObject, IDispatch> {
 public:
  explicit TControlInfo(WideString type) : type_(std::move(type)) {}
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, const char16_t* const*, std::uint32_t, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, std::uint32_t*) override {
    if (id != 0xC001) return DISP_E_MEMBERNOTFOUND;
    if (result) *result = OleVariant(type_).Detach();
    return S_OK;
  }

 private:
  WideString type_;
};

// A request of call information: the node's kind and its object of that kind.
class TCallRequest final : public Implements<ComObject, IpwObjectCallInfoRequest> {
 public:
  GUID kind{};
  ComPtr<IUnknown> object;
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT GetTypeKey(GUID* k) override {
    *k = kind;
    return S_OK;
  }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Reserved9() override { return E_NOTIMPL; }
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT Reserved11() override { return E_NOTIMPL; }
  HRESULT Reserved12() override { return E_NOTIMPL; }
  HRESULT GetObjectOfKind(const GUID& k, IUnknown** o) override {
    *o = k == kind ? ComPtr<IUnknown>(object).Detach() : nullptr;
    return S_OK;
  }
};

// A window object answering only its class.
class TWindowObject final : public Implements<ComObject, IpwWindowObjectInfo> {
 public:
  explicit TWindowObject(WideString cls) : class_(std::move(cls)) {}
  // clang-format off
#define PW_STUB_RESERVED(n) \
  HRESULT Reserved##n() override { return E_NOTIMPL; }
  PW_STUB_RESERVED(3) PW_STUB_RESERVED(4) PW_STUB_RESERVED(5) PW_STUB_RESERVED(6) PW_STUB_RESERVED(7)
  PW_STUB_RESERVED(8) PW_STUB_RESERVED(9) PW_STUB_RESERVED(10) PW_STUB_RESERVED(11) PW_STUB_RESERVED(12)
  PW_STUB_RESERVED(13) PW_STUB_RESERVED(14) PW_STUB_RESERVED(15) PW_STUB_RESERVED(16) PW_STUB_RESERVED(17)
  PW_STUB_RESERVED(18) PW_STUB_RESERVED(19) PW_STUB_RESERVED(20) PW_STUB_RESERVED(21)
#undef PW_STUB_RESERVED
  // clang-format on
  HRESULT GetWndClass(BSTR* c) override {
    *c = SysAllocString(class_.c_str());
    return S_OK;
  }

 private:
  WideString class_;
};

// An element object (IpwTabContext) whose members fail with E_NOTIMPL and give nothing; the
// stand-ins derive from it and answer what their tests read.
class TStubTabContext : public Implements<ComObject, IpwTabContext> {
 public:
  HRESULT GetTabObject(IDispatch** tab) override {
    *tab = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetElementValue(VARIANT* value) override {
    VariantInit(value);
    return E_NOTIMPL;
  }
  HRESULT MakeObjectContext(BSTR, const VARIANT&, IUnknown** context) override {
    *context = nullptr;
    return E_NOTIMPL;
  }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT GetObjectContext(IUnknown** context) override {
    *context = nullptr;
    return E_NOTIMPL;
  }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Reserved9() override { return E_NOTIMPL; }
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT Reserved11() override { return E_NOTIMPL; }
  HRESULT Reserved12() override { return E_NOTIMPL; }
  HRESULT Reserved13() override { return E_NOTIMPL; }
  HRESULT Reserved14() override { return E_NOTIMPL; }
  HRESULT GetControlInfo(IDispatch** info) override {
    *info = nullptr;
    return E_NOTIMPL;
  }
};

// A node's context item: hands over the object it was made with.
class TContextItem final : public Implements<ComObject, IpwOpenAppContextItem> {
 public:
  explicit TContextItem(IUnknown* object) : object_(object) {}
  HRESULT GetNativeObject(IUnknown** object) override {
    *object = ComPtr<IUnknown>(object_).Detach();
    return S_OK;
  }

 private:
  ComPtr<IUnknown> object_;
};

// An element's object context: always valid, its object the one given (or set later).
class TElementContext final : public Implements<ComObject, IpwObjectContext2> {
 public:
  TElementContext() = default;
  explicit TElementContext(ComPtr<IDispatch> element) : object(std::move(element)) {}
  HRESULT IsValid(VARIANT_BOOL* v) override {
    *v = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT Renew(IUnknown**, GUID*, IpwObjectContext2**, VARIANT_BOOL*) override { return E_NOTIMPL; }
  PW_OBJECT_CONTEXT2_DEFAULTS
  HRESULT GetObject(IDispatch** o) override {
    *o = object.Get();
    if (*o) (*o)->AddRef();
    return S_OK;
  }

  ComPtr<IDispatch> object;
};

// A late-bound object whose one member "contentDocument" is the page's document, as the engine's
// page nodes answer it.
class TPageNative final : public Implements<ComObject, IDispatch> {
 public:
  explicit TPageNative(ComPtr<IDispatch> document) : document_(std::move(document)) {}
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, const char16_t* const* names, std::uint32_t, LCID, DISPID* ids) override {
    if (WideStringView(names[0]) != u"contentDocument") return DISP_E_UNKNOWNNAME;
    ids[0] = 1;
    return S_OK;
  }
  HRESULT Invoke(DISPID, const IID&, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, std::uint32_t*) override {
    VariantInit(result);
    *result = OleVariant(document_.Get()).Detach();
    return S_OK;
  }

 private:
  ComPtr<IDispatch> document_;
};

}  // namespace pw::web::test
