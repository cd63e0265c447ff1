/*
 * Exercises the helpers that work on automation objects by name or DISPID, and two helpers beside
 * them that find the host's log and look up file versions. Dispatch calls come in two families:
 * the Disp* reads and calls hand back the caller's default on failure, while DispInvoke and
 * DispInvokeId raise. Variant comparison is checked alone in a table, then through a property read
 * that resolves an object to its default member. The log test supplies its own host object, and
 * the described file versions are shared state that outlives a single call, so that test removes
 * what it adds.
 */
#include "core/automation/dispatch_helpers.h"

#include <functional>

#include "automation_fixture.h"
#include "platform/com/comobject.h"
#include "platform/rtl/strings.h"
#include "tests/support/variant_refs.h"

namespace pw::test {
namespace {

using DispatchHelpers = AutomationTest;

TEST_F(DispatchHelpers, VarToDispatchFollowsVariantReferencesOnly) {
  auto obj = MakeObject<TFirst>();
  OleVariant direct(obj->Dispatch());
  EXPECT_EQ(VarToDispatch(direct.Get()).Get(), obj->Dispatch());
  // Two levels of reference: ref2 points to ref1, which points to the variant holding the object,
  // so the helper has to keep following until it meets a plain value.
  VARIANT ref1 = ByRef(VT_VARIANT, &direct.Get());
  VARIANT ref2 = ByRef(VT_VARIANT, &ref1);
  EXPECT_EQ(VarToDispatch(ref2).Get(), obj->Dispatch());
  IDispatch* raw = obj->Dispatch();
  // Holds the address of an interface pointer instead of a variant. The object is reachable
  // through it, yet the helper answers nothing, because VT_DISPATCH by reference is not a
  // reference to a variant.
  VARIANT byRefDispatch = ByRef(VT_DISPATCH, &raw);
  EXPECT_FALSE(VarToDispatch(byRefDispatch));
  EXPECT_FALSE(VarToDispatch(OleVariant(3).Get()));
  VARIANT self = ByRef(VT_VARIANT, nullptr);
  self.pvarVal = &self;  // a reference to itself ends, with nothing
  EXPECT_FALSE(VarToDispatch(self));
}

TEST_F(DispatchHelpers, ReadsAndCallsWithDefaults) {
  auto obj = MakeObject<TFirst>();
  IDispatch* d = obj->Dispatch();
  EXPECT_TRUE(DispHasMember(d, u"Count"));
  EXPECT_FALSE(DispHasMember(d, u"Nothing"));
  EXPECT_FALSE(DispHasMember(nullptr, u"Count"));
  EXPECT_EQ(DispGetProperty(d, u"Name", OleVariant(u"dflt")).AsString(), u"first");
  EXPECT_EQ(DispGetProperty(d, u"Nothing", OleVariant(u"dflt")).AsString(), u"dflt");
  EXPECT_EQ(DispGetProperty(nullptr, u"Name", OleVariant(u"dflt")).AsString(), u"dflt");
  // Flags 3 reach a method without arguments too, and a failing call gives the default.
  EXPECT_EQ(DispGetProperty(d, u"Partner", OleVariant()).Type(), VT_DISPATCH);
  // Subtract exists but gets no arguments here, so the failed call must yield the default -1, just
  // as an unknown name does.
  EXPECT_EQ(DispGetProperty(d, u"Subtract", OleVariant(-1)).AsInt(), -1);

  // The callee receives the arguments in the order given.
  OleVariant args[] = {OleVariant(10), OleVariant(3)};
  // 10 - 3 gives 7, and swapped arguments would give -7. IDispatch::Invoke takes its argument
  // array last to first, so the order has to be turned round on the way.
  EXPECT_EQ(DispCallMethod(d, u"Subtract", args, OleVariant()).AsInt(), 7);
  // "x" cannot become a number, so the call fails on its argument types and the default comes
  // back, here even of another type than the method's result.
  OleVariant bad[] = {OleVariant(u"x"), OleVariant(3)};
  EXPECT_EQ(DispCallMethod(d, u"Subtract", bad, OleVariant(u"dflt")).AsString(), u"dflt");
  EXPECT_EQ(DispCallMethodByID(d, 3, args, OleVariant()).AsInt(), 7);
}

// The raising calls name what failed: the callee's own exception, a nil object, an unknown name
// or DISPID; integers passed by reference reach a typed member as their values.
TEST_F(DispatchHelpers, RaisingCallsRaiseWhatFailed) {
  auto obj = MakeObject<TFirst>();
  IDispatch* d = obj->Dispatch();
  const OleVariant args[] = {OleVariant(10), OleVariant(3)};
  EXPECT_EQ(DispInvoke(d, u"Subtract", args).AsInt(), 7);
  // The DISPID selects the member. The name passed beside it serves the error text, as the
  // "unknown id" row below shows.
  EXPECT_EQ(DispInvokeId(d, 3, u"Subtract", args).AsInt(), 7);
  EXPECT_EQ(DispInvoke(d, u"Name", {}, DISPATCH_PROPERTYGET).AsString(), u"first");

  const OleVariant message[] = {OleVariant(u"broken")};
  struct Case {
    const char* what;
    // The lambdas capture by reference, so the object, the arguments and the message must stay
    // alive until the loop below has run them.
    std::function<void()> call;
    WideString text;
    HRESULT code;
    // True where the error must arrive as EOleException, which carries what the callee itself
    // raised. The other failures must be plain EOleSysError.
    bool calleeException;
  };
  const Case cases[] = {
      {"callee", [&] { DispInvoke(d, u"Fail", message); }, u"broken", E_FAIL, true},
      {"nil by name", [&] { DispInvoke(nullptr, u"Name", {}); }, u"No object to call Name", E_POINTER, false},
      {"nil by id", [&] { DispInvokeId(nullptr, 1, u"Name", {}); }, u"No object to call Name", E_POINTER, false},
      {"unknown name", [&] { DispInvoke(d, u"Nothing", {}); }, u"Unknown name: Nothing", DISP_E_UNKNOWNNAME, false},
      {"unknown id", [&] { DispInvokeId(d, 4711, u"Missing", {}); }, u"The call of Missing failed",
       DISP_E_MEMBERNOTFOUND, false},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      // Records the failure without leaving the test, so the remaining rows still run.
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const EOleSysError& e) {
      EXPECT_EQ(WideToUtf8(e.Message()), WideToUtf8(c.text)) << c.what;
      EXPECT_EQ(e.ErrorCode(), c.code) << c.what;
      // The handler catches the base class to take both kinds of error, so the dynamic type has to
      // be checked separately.
      EXPECT_EQ(dynamic_cast<const EOleException*>(&e) != nullptr, c.calleeException) << c.what;
    }
  }
}

TEST(VariantsMatch, Table) {
  // The two sides are not interchangeable: wanted may be a mask and is converted to the type of
  // found. A wanted "7" therefore matches the number 7, while "x" against 7 is a mismatch and not
  // an exception.
  struct Case {
    OleVariant wanted, found;
    bool match;
  };
  // In "S?b**" the "?" takes the "u" and the doubled star stands for one literal star, so it
  // matches the text "Sub*". True matches -1 because VARIANT_TRUE is stored as -1.
  const Case cases[] = {
      {OleVariant(5), OleVariant(u"5"), true},         // converted to the found type
      {OleVariant(u"5"), OleVariant(), false},          // a found Empty never matches another type
      {OleVariant(u"5"), OleVariant::Null(), false},
      {OleVariant(u"Sub*"), OleVariant(u"Submit"), true},
      {OleVariant(u"sub*"), OleVariant(u"Submit"), false},  // masks are case-sensitive
      {OleVariant(u"SUBMIT"), OleVariant(u"submit"), true}, // equality ignores case
      {OleVariant(u"S?b**"), OleVariant(u"Sub*"), true},
      {OleVariant(u"Sub?"), OleVariant(u"Sub"), true},      // "?" also matches the end
      {OleVariant(u"a*c"), OleVariant(u"abXbc"), true},
      {OleVariant(u"a*c"), OleVariant(u"abXbd"), false},
      {OleVariant(u"7"), OleVariant(7), true},
      {OleVariant(u"x"), OleVariant(7), false},             // no conversion: types differ
      {OleVariant(true), OleVariant(-1), true},
      {OleVariant(2.5), OleVariant(2.5), true},
      {OleVariant(), OleVariant(), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VariantsMatch(c.wanted.Get(), c.found.Get()), c.match)
        << WideToUtf8(OleVariant(c.wanted).Type() == VT_BSTR ? c.wanted.AsString() : u"") << " vs type "
        << c.found.Type();
}

TEST_F(DispatchHelpers, PropertyMatchesThroughDefaultMember) {
  auto obj = MakeObject<TFirst>();
  auto holder = MakeObject<TFirst>();
  // The holder's Item now yields another automation object, which cannot be compared as it stands,
  // so the helper has to read that object's default member first.
  holder->item = obj->Dispatch();
  obj->name = u"inner";
  // Item is an object: its default member (Value) is compared.
  EXPECT_TRUE(DispPropertyMatches(holder->Dispatch(), u"Item", OleVariant(u"default:inner").Get()));
  // The bare name must not match: the comparison uses the default member's "default:inner", not
  // the object's Name.
  EXPECT_FALSE(DispPropertyMatches(holder->Dispatch(), u"Item", OleVariant(u"inner").Get()));
  EXPECT_TRUE(DispPropertyMatches(holder->Dispatch(), u"Count", OleVariant(u"0").Get()));
  // Empty matches Empty in the table above, yet this is false: a member that cannot be read is a
  // mismatch, not an Empty value.
  EXPECT_FALSE(DispPropertyMatches(holder->Dispatch(), u"Nothing", OleVariant().Get()));
  EXPECT_FALSE(DispPropertyMatches(nullptr, u"Count", OleVariant(0).Get()));
}

// A host manager whose runtime-object service knows a test log, or something else as "Log".
class TFakeLog : public Implements<ComObject, IpwTestLog> {
 public:
  // The log methods only succeed, since the test compares the object's identity and writes nothing
  // to it.
  HRESULT Message(BSTR, BSTR, std::int32_t) override { return S_OK; }
  HRESULT Error(BSTR, BSTR, std::int32_t) override { return S_OK; }
  HRESULT Warning(BSTR, BSTR, std::int32_t) override { return S_OK; }
  HRESULT Event(BSTR, BSTR, std::int32_t) override { return S_OK; }
};

// Plays both roles of the lookup: GetService hands out the object as the runtime-object service,
// and GetRuntimeObject then hands out whatever the test stored in log.
class TFakeHost : public Implements<ComObject, IcvBaseManager, IpwRuntimeObjectService> {
 public:
  ComPtr<IUnknown> log;
  // When false, GetService refuses the runtime-object service, which lets the test tell a missing
  // service from a missing log.
  bool hasRuntimeService = true;
  WideString askedFor;
#define PW_RESERVED(n) \
  HRESULT Reserved##n() override { return E_NOTIMPL; }
  PW_RESERVED(3) PW_RESERVED(4) PW_RESERVED(5) PW_RESERVED(6) PW_RESERVED(7) PW_RESERVED(8) PW_RESERVED(9)
  PW_RESERVED(10) PW_RESERVED(12) PW_RESERVED(14)
#undef PW_RESERVED
  HRESULT RegisterRuntimeObject(BSTR, std::int32_t, const GUID&, IUnknown*, std::int32_t*) override {
    return E_NOTIMPL;
  }
  HRESULT UnregisterRuntimeObject(std::int32_t) override { return E_NOTIMPL; }
  HRESULT GetHostMode(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT GetInformation(IpwHostInformation**) override { return E_NOTIMPL; }
  HRESULT GetService(const GUID& service, IUnknown** result) override {
    *result = nullptr;
    // The result was cleared first, so a refusal leaves the caller with null and not with a stale
    // pointer.
    if (service != IpwRuntimeObjectService::iid || !hasRuntimeService) return E_NOINTERFACE;
    *result = static_cast<IcvBaseManager*>(this);
    // An interface pointer returned through an out parameter carries a reference of its own, which
    // the caller releases. Without this the host would be freed too early.
    AddRef();
    return S_OK;
  }
  HRESULT GetRuntimeObject(BSTR name, const GUID&, IUnknown** result) override {
    // Keeps a copy, as the string belongs to the caller and may be gone when the test looks at it.
    askedFor = WideString(BstrView(name));
    *result = log.Get();
    if (*result) (*result)->AddRef();
    return *result ? S_OK : E_FAIL;
  }
};

TEST(GetLogObject, FindsTheRuntimeObjectLog) {
  auto host = MakeObject<TFakeHost>();
  auto log = MakeObject<TFakeLog>();
  host->log = static_cast<IpwTestLog*>(log.Get());
  ComPtr<IpwTestLog> found = GetLogObject(host.Get());
  EXPECT_EQ(found.Get(), static_cast<IpwTestLog*>(log.Get()));
  EXPECT_EQ(host->askedFor, u"Log");
  EXPECT_EQ(kRuntimeObjectNames.front(), u"Log");
  EXPECT_EQ(kRuntimeObjectNames.back(), u"Item");

  // The host object is a valid IUnknown but does not implement IpwTestLog, so the lookup succeeds
  // and the result is still empty.
  host->log = static_cast<IcvBaseManager*>(host.Get());  // "Log" that is no test log
  EXPECT_FALSE(GetLogObject(host.Get()));
  host->log = nullptr;  // the lookup fails: its result is not examined
  EXPECT_FALSE(GetLogObject(host.Get()));
  // Without the service the call raises, whereas a missing or unsuitable log above only gives an
  // empty pointer.
  host->hasRuntimeService = false;
  EXPECT_THROW(GetLogObject(host.Get()), EOleSysError);
}

TEST(GetFileVersion, AnswersFalseWithZeros) {
  // Starts from nonzero fields, so the zero sum below proves that a failed lookup overwrites the
  // caller's values.
  FileVersion v{1, 2, 3, 4};
  EXPECT_FALSE(GetFileVersion("/proc/self/exe", v));
  EXPECT_EQ(v.major + v.minor + v.release + v.build, 0u);
}

// Paths are matched without regard to case or to the direction of the slashes, for storing,
// finding and removing alike.
TEST(GetFileVersion, DescribedModulesAnswerUnderEitherSpellingUntilForgotten) {
  SetDescribedFileVersion("C:\\Program Files\\Sample\\xul.dll", FileVersion{115, 0, 3, 8});
  FileVersion v;
  ASSERT_TRUE(GetFileVersion("c:/program files/sample/XUL.DLL", v));
  EXPECT_EQ(v.major, 115u);
  EXPECT_EQ(v.build, 8u);
  // The other spelling replaces the stored entry instead of adding a second one, so the first
  // spelling now answers 116.
  SetDescribedFileVersion("c:/program files/sample/xul.dll", FileVersion{116, 1, 0, 0});
  ASSERT_TRUE(GetFileVersion("C:\\Program Files\\Sample\\xul.dll", v));
  EXPECT_EQ(v.major, 116u);
  RemoveDescribedFileVersion("C:/Program Files/Sample/xul.dll");
  EXPECT_FALSE(GetFileVersion("c:/program files/sample/xul.dll", v));
  EXPECT_EQ(v.major, 0u);
  // Removing a path that has no entry must pass quietly.
  RemoveDescribedFileVersion("never described");
}

}  // namespace
}  // namespace pw::test
