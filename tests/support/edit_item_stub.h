// An element's IpwEditItem as the editors' tests and benchmarks need it: its name, the null key,
// no project node, nothing to read or write, no error and change count 0. A stub element derives
// from it and adds its data interface: Implements<pw::test::TStubEditItem, IpwWebCmpItemData>.
#pragma once

#include <utility>

#include "interfaces/pwWebTesting.h"
#include "platform/automation/bstr.h"
#include "platform/com/comobject.h"
#include "platform/rtl/strings.h"

namespace pw::test {

class TStubEditItem : public Implements<ComObject, IpwEditItem> {
 public:
  explicit TStubEditItem(WideString name) : name_(std::move(name)) {}
  HRESULT GetItemKey(GUID* key) override { return *key = GUID_NULL, S_OK; }
  HRESULT GetItemName(BSTR* name) override { return *name = SysAllocString(name_.c_str()), S_OK; }
  HRESULT WriteData() override { return S_OK; }
  HRESULT ReadData() override { return S_OK; }
  HRESULT GetErrorCode(std::int32_t* code) override { return *code = 0, S_OK; }
  HRESULT GetChangeCount(std::int32_t* count) override { return *count = 0, S_OK; }
  HRESULT GetProjectNode(IUnknown** node) override { return *node = nullptr, S_OK; }

 private:
  WideString name_;
};

}  // namespace pw::test
