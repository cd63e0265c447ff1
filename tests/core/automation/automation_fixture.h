// Test objects over the interfaces of tests/resources/pwAutomationTest.idl and a fixture that
// starts the automation state with the test library registered.
#pragma once

#include <gtest/gtest.h>

#include <span>

#include "core/automation/automation.h"
#include "interfaces/pwAutomationTest.h"
#include "platform/automation/dispatch_thunks.h"
#include "platform/rtl/exceptions.h"
#include "platform/automation/safearray.h"
#include "platform/rtl/strings.h"
#include "tests/support/build_paths.h"

namespace pw {

namespace test {

// These test objects implement the test interfaces with simple, predictable answers, and a fixture
// drives them through IDispatch. TFirstImpl holds the shared method bodies and takes its base as a
// parameter, so the same code serves classes with different interface lists. Its fields are
// public, so a test can set state directly and check what a dispatched call changed. Objects look
// up their type information at construction, so tests create them after SetUp has added the
// library.
class TSecond;

// Implements IpwTestFirst; its second interface is optional (TFirstAndSecond adds it).
template <class Base>
class TFirstImpl : public Base {
 public:
  using Base::Base;
  WideString name = u"first";
  std::int32_t count = 0;
  ComPtr<IDispatch> item;
  // Secret returns no value, so this count is how a test sees that the call arrived.
  int secretCalls = 0;

  // Detach passes the string to the caller, who must clear it; otherwise the temporary would free
  // it on return.
  HRESULT get_Value(VARIANT* r) override {
    *r = OleVariant(u"default:" + name).Detach();
    return S_OK;
  }
  HRESULT get_Name(BSTR* r) override {
    *r = SysAllocString(name);
    return S_OK;
  }
  HRESULT put_Name(BSTR v) override {
    name = WideString(BstrView(v));
    return S_OK;
  }
  HRESULT get_Count(std::int32_t* r) override {
    *r = count;
    return S_OK;
  }
  HRESULT put_Count(std::int32_t v) override {
    count = v;
    return S_OK;
  }
  HRESULT Subtract(std::int32_t a, std::int32_t b, std::int32_t* r) override {
    *r = a - b;
    return S_OK;
  }
  HRESULT Fail(BSTR message) override {
    // SafeCall turns the throw into a failed HRESULT, so no exception crosses the interface
    // boundary.
    return this->SafeCall([&] { throw EOleException(WideString(BstrView(message)), E_FAIL, u"TestSource", u"", 7); });
  }
  HRESULT Join(BSTR first, const VARIANT& second, BSTR* r) override {
    WideString s(BstrView(first));
    // An omitted optional argument arrives as VT_ERROR with DISP_E_PARAMNOTFOUND: "a" alone gives
    // "a|missing", "a" and 3 give "a|3".
    if (second.vt == VT_ERROR && second.scode == DISP_E_PARAMNOTFOUND) s += u"|missing";
    else s += u"|" + OleVariant(second).AsString();
    *r = SysAllocString(s);
    return S_OK;
  }
  HRESULT get_Item(IDispatch** r) override {
    *r = item.Get();
    // The caller receives its own reference; an unset item is returned as null with S_OK.
    if (*r) (*r)->AddRef();
    return S_OK;
  }
  HRESULT putref_Item(IDispatch* v) override {
    item = v;
    return S_OK;
  }
  HRESULT Swap(std::int32_t* a, std::int32_t* b) override {
    std::swap(*a, *b);
    return S_OK;
  }
  // Defined below TSecond, because creating one needs the complete type.
  HRESULT Partner(IpwTestSecond** r) override;
  HRESULT Measure(IpwTestSecond* other, double* r) override {
    // Stays -1 for a null partner, giving -0.5; the object from Partner holds 7 and gives 3.5.
    std::int32_t extra = -1;
    if (other) other->get_Extra(&extra);
    *r = extra / 2.0;
    return S_OK;
  }
  HRESULT Secret() override {
    ++secretCalls;
    return S_OK;
  }
  HRESULT Internal() override { return S_OK; }
  HRESULT Flag(VARIANT_BOOL on, VARIANT_BOOL* r) override {
    *r = on ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }
  HRESULT Sum(SAFEARRAY* values, double* r) override {
    return this->SafeCall([&] {
      // These starting bounds describe an empty range, so the loop adds nothing unless real bounds
      // replace them.
      std::int32_t lo = 0, hi = -1;
      SafeArrayGetLBound(values, 1, &lo);
      SafeArrayGetUBound(values, 1, &hi);
      double s = 0;
      for (std::int32_t i = lo; i <= hi; ++i) {
        OleVariant v;
        // A failure throws out of the loop before the result is written.
        OleCheck(SafeArrayGetElement(values, &i, v.Put()));
        s += v.AsDouble();
      }
      *r = s;
    });
  }
};

class TSecond : public AutoImplements<TCVAAutoIntfObject, IpwTestSecond> {
 public:
  explicit TSecond(std::int32_t extra = 42) : AutoImplements({IpwTestSecond::iid}), extra_(extra) {}
  HRESULT get_Name(BSTR* r) override {
    *r = SysAllocString(u"second");
    return S_OK;
  }
  HRESULT get_Extra(std::int32_t* r) override {
    *r = extra_;
    return S_OK;
  }
  HRESULT Echo(const VARIANT& v, VARIANT* r) override { return VariantCopyInd(r, &v); }

 private:
  std::int32_t extra_;
};

template <class Base>
HRESULT TFirstImpl<Base>::Partner(IpwTestSecond** r) {
  *r = MakeObject<TSecond>(7).Detach();
  return S_OK;
}

class TFirst : public TFirstImpl<AutoImplements<TCVAAutoIntfObject, IpwTestFirst>> {
 public:
  TFirst() : TFirstImpl({IpwTestFirst::iid}) {}
};

// Two interfaces: Name (DISPID 1) is declared by both and so belongs to the first.
class TFirstAndSecond : public TFirstImpl<AutoImplements<TCVAAutoIntfObject, IpwTestFirst, IpwTestSecond>> {
 public:
  TFirstAndSecond() : TFirstImpl({IpwTestFirst::iid, IpwTestSecond::iid}) {}
  HRESULT get_Name(BSTR* r) override { return TFirstImpl::get_Name(r); }
  HRESULT get_Extra(std::int32_t* r) override {
    *r = 100;
    return S_OK;
  }
  HRESULT Echo(const VARIANT& v, VARIANT* r) override { return VariantCopyInd(r, &v); }
};

// Starts the automation state with the test library registered; stops it afterwards.
class AutomationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterInterfaceThunks(pwAutomationTestInterfaceThunks());
    StartAutomation();
    OleCheck(LoadTypeLib(Utf8ToWide(test::TestTypeLibrary()), lib.Put()));
    TypeLibraries()->Add(lib.Get());
  }
  void TearDown() override {
    // Released here because the member would otherwise hold the library until the fixture is
    // destroyed, after the state has stopped.
    lib = nullptr;
    StopAutomation();
  }

  // Invoke with arguments in call order.
  static HRESULT Call(IDispatch* d, DISPID id, WORD flags, std::vector<OleVariant> args, VARIANT* result,
                      EXCEPINFO* info = nullptr, std::vector<DISPID> named = {}) {
    // The slots are plain copies that own nothing; args keeps strings and objects alive during
    // Invoke.
    std::vector<VARIANT> slots;
    // DISPPARAMS wants the last argument first, and named IDs pair with the slots from the front.
    // Arguments {3, 10} with names {1, 0} become slots {10, 3}, so parameter 1 is 10, parameter 0
    // is 3, and Subtract gives -7.
    for (auto it = args.rbegin(); it != args.rend(); ++it) slots.push_back(it->Get());
    DISPPARAMS p{slots.data(), named.data(), static_cast<std::uint32_t>(slots.size()),
                 static_cast<std::uint32_t>(named.size())};
    return d->Invoke(id, GUID_NULL, 0, flags, &p, result, info, nullptr);
  }
  static DISPID IdOf(IDispatch* d, const char16_t* name) {
    DISPID id = -1;
    const char16_t* names[] = {name};
    EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK) << "no member";
    return id;
  }

  ComPtr<ITypeLib> lib;
};

}  // namespace test
}  // namespace pw
