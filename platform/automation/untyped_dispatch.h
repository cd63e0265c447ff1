// What every hand-written IDispatch without type information shares.
//
// TUntypedDispatch<Base> derives from Base (an Implements<ComObject, ..., IDispatch, ...> or
// another class that implements IUnknown for an IDispatch) and answers:
//   GetTypeInfoCount: 0 (E_POINTER without an out-pointer);
//   GetTypeInfo: E_NOTIMPL, the out-pointer nil (there is none to give);
//   GetIDsOfNames: the first name's member through MemberId (DISPID_UNKNOWN when it has none:
//     DISP_E_UNKNOWNNAME); the further names are named arguments, which these objects do not
//     take: each is DISPID_UNKNOWN and the answer DISP_E_UNKNOWNNAME (the member's id kept). No
//     names: S_OK.
// The derived class writes Invoke, and MemberId when it has named members (an event sink, called
// by DISPID alone, has none). Whether a name is matched ignoring case is its
// choice (SameTextIgnoringCase is the house's one rule).
//
// ExceptionRecord fills the exception record of a failed Invoke (the record cleared first, then
// the description, the code and the source, when given) and answers DISP_E_EXCEPTION, which
// Invoke returns; nothing is written without a record.
#pragma once

#include <cstdint>

#include "platform/automation/dispatch.h"

namespace pw {

HRESULT ExceptionRecord(EXCEPINFO* record, WideStringView description, SCODE code, WideStringView source = {}) noexcept;

template <class Base>
class TUntypedDispatch : public Base {
 public:
  using Base::Base;

  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo** typeInfo) override {
    if (typeInfo) *typeInfo = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(const IID&, const char16_t* const* names, std::uint32_t count, LCID, DISPID* ids) override {
    if (!names || !ids) return E_POINTER;
    for (std::uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (count == 0) return S_OK;
    ids[0] = MemberId(WideStringView(names[0] ? names[0] : u""));
    return ids[0] == DISPID_UNKNOWN || count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
  }

 protected:
  // The member a name calls, or DISPID_UNKNOWN (the default: no named members).
  virtual DISPID MemberId(WideStringView) { return DISPID_UNKNOWN; }
};

}  // namespace pw
