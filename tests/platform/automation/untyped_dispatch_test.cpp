/*
 * Checks the dispatch base class for objects without type information. Two small classes derive
 * from it: one answers names through MemberId and fails its calls through ExceptionRecord, the
 * other overrides Invoke alone and so knows no names. The tests ask for names, for type
 * information and for a filled exception record, whose strings the caller has to free.
 */
#include "platform/automation/untyped_dispatch.h"

#include <gtest/gtest.h>

#include "platform/automation/bstr.h"
#include "platform/com/comobject.h"
#include "platform/rtl/strings.h"

namespace pw {
namespace {

// Two named members, matched ignoring case.
class TTwoMembers final : public TUntypedDispatch<Implements<ComObject, IDispatch>> {
 public:
  DISPID MemberId(WideStringView name) override {
    if (SameTextIgnoringCase(name, u"First")) return 1;
    if (SameTextIgnoringCase(name, u"Second")) return 2;
    return DISPID_UNKNOWN;
  }
  // Fails whichever member is called. The caller gets DISP_E_EXCEPTION, and the E_FAIL travels in
  // the record's scode.
  HRESULT Invoke(DISPID, const IID&, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO* record, std::uint32_t*) override {
    return ExceptionRecord(record, u"it failed", E_FAIL, u"TTwoMembers");
  }
};

// An event sink: called by DISPID alone.
class TSink final : public TUntypedDispatch<Implements<ComObject, IDispatch>> {
 public:
  HRESULT Invoke(DISPID, const IID&, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, std::uint32_t*) override {
    return S_OK;
  }
};

TEST(UntypedDispatchTest, NamesTable) {
  auto object = MakeObject<TTwoMembers>();
  auto sink = MakeObject<TSink>();
  struct Case {
    IDispatch* target;
    std::vector<const char16_t*> names;
    HRESULT answer;
    std::vector<DISPID> ids;
  };
  // An unknown name does not spoil the ids of the others: {First, named} fails as a whole but
  // still yields {1, DISPID_UNKNOWN}.
  const Case cases[] = {
      {object.Get(), {u"first"}, S_OK, {1}},
      {object.Get(), {u"SECOND"}, S_OK, {2}},
      {object.Get(), {u"third"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
      {object.Get(), {u"First", u"named"}, DISP_E_UNKNOWNNAME, {1, DISPID_UNKNOWN}},  // no named arguments
      {object.Get(), {}, S_OK, {}},
      {sink.Get(), {u"First"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
  };
  // An empty vector's data() may be null, so these two give the call with no names valid pointers.
  const char16_t* one = u"first";
  DISPID none = 42;
  for (const Case& c : cases) {
    // The 42 matches no expected id, so an entry the call leaves unwritten shows up.
    std::vector<DISPID> ids(c.names.size(), 42);
    EXPECT_EQ(c.target->GetIDsOfNames(IID{}, c.names.empty() ? &one : c.names.data(),
                                      static_cast<std::uint32_t>(c.names.size()), 0, ids.empty() ? &none : ids.data()),
              c.answer);
    EXPECT_EQ(ids, c.ids);
  }
  EXPECT_EQ(object->GetIDsOfNames(IID{}, &one, 1, 0, nullptr), E_POINTER);
}

TEST(UntypedDispatchTest, NoTypeInformation) {
  auto object = MakeObject<TTwoMembers>();
  std::uint32_t count = 7;
  EXPECT_EQ(object->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(object->GetTypeInfoCount(nullptr), E_POINTER);
  // A non-null start value, not to be dereferenced, shows that the failing call still clears the
  // pointer.
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(&count);
  EXPECT_EQ(object->GetTypeInfo(0, 0, &info), E_NOTIMPL);
  EXPECT_EQ(info, nullptr);
}

TEST(UntypedDispatchTest, ExceptionRecordFillsWhatIsGiven) {
  auto object = MakeObject<TTwoMembers>();
  EXCEPINFO record{};
  record.bstrHelpFile = SysAllocString(u"an earlier call's");  // freed, not kept
  EXPECT_EQ(object->Invoke(1, IID{}, 0, DISPATCH_METHOD, nullptr, nullptr, &record, nullptr), DISP_E_EXCEPTION);
  EXPECT_EQ(record.scode, E_FAIL);
  EXPECT_EQ(WideString(BstrView(record.bstrDescription)), u"it failed");
  EXPECT_EQ(WideString(BstrView(record.bstrSource)), u"TTwoMembers");
  EXPECT_EQ(record.bstrHelpFile, nullptr);
  // The record is used again below, so its strings are freed first.
  ClearExcepInfo(record);

  // Without a source argument bstrSource stays null.
  EXPECT_EQ(ExceptionRecord(&record, u"no source", E_UNEXPECTED), DISP_E_EXCEPTION);
  EXPECT_EQ(record.bstrSource, nullptr);
  EXPECT_EQ(record.scode, E_UNEXPECTED);
  ClearExcepInfo(record);
  // A null record is allowed: the details are lost, the result code is the same.
  EXPECT_EQ(ExceptionRecord(nullptr, u"nowhere", E_FAIL), DISP_E_EXCEPTION);
}

}  // namespace
}  // namespace pw
