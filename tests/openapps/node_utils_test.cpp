// Whether a test runs, the time-out counter on the manual clock and its indicator, a node's
// children, references, a node's native object called late-bound, and the full names of objects.
#include "core/automation/dispatch_helpers.h"
#include "core/com/agile_objects.h"
#include "core/host/invoke_expressions.h"
#include "tests/openapps/test_extensions.h"

namespace pw {
namespace {

// A run counts as on only when the state equals one of the two run-state keys and the stop flag is
// clear. The rows with the foreign GUID show that a state which is merely not null is not enough.
TEST_F(ExtensionTest, IsTestRunningReadsTheRunStateAndTheStopFlag) {
  const GUID other = MakeGuid("{11111111-2222-3333-4444-555555555555}");
  struct Case {
    GUID state;
    bool stopping, running;
  } cases[] = {
      {GUID_NULL, false, false},
      {GUID_NULL, true, false},
      {keys::kRunStateRunning, false, true},
      {keys::kRunStateRunning, true, false},
      {keys::kRunStateAlternate, false, true},
      {keys::kRunStateAlternate, true, false},
      {other, false, false},
      {other, true, false},
  };
  for (const auto& c : cases) {
    // Both values are written for each row because the host is shared by the rows: a stop flag
    // left over from the row before would change the answer.
    host->RunState().SetState(c.state);
    host->RunState().SetStopping(c.stopping);
    EXPECT_EQ(IsTestRunning(Manager()), c.running) << GuidToString(c.state) << " stopping " << c.stopping;
  }
}

// Asks the counter once. The result starts as false, so a call that fails without writing reads as
// not expired, besides failing the expectation. Asking is not a pure read: the tests below show
// that it also puts the indicator up and takes it down.
bool Expired(IpwTimeoutCounter* counter) {
  VARIANT_BOOL expired = VARIANT_FALSE;
  EXPECT_EQ(counter->IsExpired(&expired), S_OK);
  return expired != VARIANT_FALSE;
}

// The blocks share one manual clock that moves only when told to, so elapsed times are exact.
// Expiry needs elapsed time strictly greater than the limit: with limit 0, an elapsed 0 is still
// in time and 1 is over.
TEST_F(ExtensionTest, CounterDeadlines) {
  {
    auto zero = MakeObject<TpwTimeoutCounter>(Manager(), 0, u"");
    EXPECT_FALSE(Expired(zero.Get()));  // equal is not yet over
    clock.Advance(1);
    EXPECT_TRUE(Expired(zero.Get()));
  }
  {
    // The tick count wraps at 32 bits during the wait.
    clock.Set(0x1'0000'0000ull - 100);
    auto wrapping = MakeObject<TpwTimeoutCounter>(Manager(), 1000, u"");
    // The start lies 100 ticks before the 32-bit wrap, so the low 32 bits now read 800, less than
    // at the start. Unsigned subtraction still gives 900, within the limit of 1000. The next step
    // makes it 1001, which is over.
    clock.Advance(900);
    EXPECT_FALSE(Expired(wrapping.Get()));
    clock.Advance(101);
    EXPECT_TRUE(Expired(wrapping.Get()));
  }
  {
    auto endless = MakeObject<TpwTimeoutCounter>(Manager(), TpwTimeoutCounter::kNoTimeLimit, u"");
    // This is the largest positive signed 32-bit value, so the special limit has to be recognised
    // as no limit instead of being compared with the elapsed time.
    clock.Advance(0x7FFF'FFFF);
    EXPECT_FALSE(Expired(endless.Get()));
  }
}

// A counter also ends when the run state differs from the one it was created under, whatever its
// time limit. The clock stands still in this test, so time cannot be the cause of either expiry.
TEST_F(ExtensionTest, CounterEndsWhenARunStartsOrStops) {
  auto idle = MakeObject<TpwTimeoutCounter>(Manager(), TpwTimeoutCounter::kNoTimeLimit, u"");
  EXPECT_FALSE(Expired(idle.Get()));
  host->RunState().SetState(keys::kRunStateRunning);
  EXPECT_TRUE(Expired(idle.Get()));

  // This counter has to be created after the state was set to running; only then does the stop
  // flag count as a change for it.
  auto running = MakeObject<TpwTimeoutCounter>(Manager(), 5000, u"");
  EXPECT_FALSE(Expired(running.Get()));
  host->RunState().SetStopping(true);
  EXPECT_TRUE(Expired(running.Get()));
}

// The inner block matters: the counter's destructor runs at its end and restores the indicator,
// which the checks after the block rely on. Two polls leave a single push in the event list.
TEST_F(ExtensionTest, CounterWithoutLimitShowsItsTextAtOnceAndTakesItDown) {
  auto& indicator = host->Indicator();
  {
    auto counter = MakeObject<TpwTimeoutCounter>(Manager(), TpwTimeoutCounter::kNoTimeLimit, u"Waiting for it");
    EXPECT_FALSE(Expired(counter.Get()));
    EXPECT_EQ(indicator.Text(), u"Waiting for it");
    EXPECT_FALSE(Expired(counter.Get()));  // shown once
  }
  EXPECT_EQ(indicator.Text(), u"");
  EXPECT_EQ(indicator.Events(), (std::vector<WideString>{u"push Waiting for it", u"restore"}));
}

TEST_F(ExtensionTest, CounterShowsProgressOnlyAfterHalfASecond) {
  auto& indicator = host->Indicator();
  auto counter = MakeObject<TpwTimeoutCounter>(Manager(), 3000, u"Loading");
  // The threshold is strict, like the deadline: at exactly 500 nothing is shown, and the poll at
  // 501 creates the bar. The clock alone shows nothing, as the work is done inside the poll.
  clock.Advance(500);
  EXPECT_FALSE(Expired(counter.Get()));
  EXPECT_TRUE(indicator.Events().empty());  // short waits never flash the indicator
  clock.Advance(1);
  EXPECT_FALSE(Expired(counter.Get()));
  ASSERT_EQ(indicator.Bars().size(), 1u);
  auto bar = indicator.Bars()[0];
  EXPECT_EQ(bar.text, u"Loading");
  // The bar's maximum is the time limit and its position the elapsed time, so both are in
  // milliseconds.
  EXPECT_EQ(bar.max, 3000);
  // Level zero means that the begin and end around the bar's creation are balanced; an open update
  // would leave it above zero.
  EXPECT_EQ(indicator.UpdateLevel(), 0);
  // 501 have passed already, so the next poll moves the same bar to 501 + 1000 = 1501.
  clock.Advance(1000);
  EXPECT_FALSE(Expired(counter.Get()));
  EXPECT_EQ(indicator.Bars()[0].position, 1501);
  // The elapsed time becomes 3501, past the limit of 3000, and the poll that reports the expiry
  // also removes the bar.
  clock.Advance(2000);
  EXPECT_TRUE(Expired(counter.Get()));  // expired: the bar goes
  EXPECT_TRUE(indicator.Bars().empty());
  auto events = indicator.Events();
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0], u"begin");
  EXPECT_EQ(events[2], u"end");
  // Dropping the last reference runs the destructor. The event count must stay at five, or the bar
  // would be taken down twice.
  counter = nullptr;  // nothing more to take down
  EXPECT_EQ(indicator.Events().size(), 5u);
}

// 600 is past the display threshold but well inside the limit, so the bar is still up when the
// counter is released and only the destructor can remove it.
TEST_F(ExtensionTest, CounterTakesItsBarDownAtDestruction) {
  auto counter = MakeObject<TpwTimeoutCounter>(Manager(), 3000, u"Loading");
  clock.Advance(600);
  EXPECT_FALSE(Expired(counter.Get()));
  EXPECT_EQ(host->Indicator().Bars().size(), 1u);
  counter = nullptr;
  EXPECT_TRUE(host->Indicator().Bars().empty());
}

TEST_F(ExtensionTest, ChildrenAndReferences) {
  auto process = host->Sys().AddChild(u"Process", {OleVariant(u"app")});
  auto a = process->AddChild(u"Window", {OleVariant(u"A")});
  auto b = process->AddChild(u"Window", {OleVariant(u"B")});
  TpwSysNodeChildren children;
  // Children arrive in the order they were added, and the parent's refresh count of one shows that
  // the list was refreshed once for this call.
  GetSysNodeChildren(Node(process), true, children);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0].Get(), static_cast<IpwSysNode*>(Node(a)));
  EXPECT_EQ(children[1].Get(), static_cast<IpwSysNode*>(Node(b)));
  EXPECT_EQ(process->RefreshCount(), 1);
  // The vector still holds the two windows from the call before, so an empty result also proves
  // that it is cleared first. The same holds for the null node further down.
  GetSysNodeChildren(Node(a), true, children);  // no children: no refresh either
  EXPECT_TRUE(children.empty());
  EXPECT_EQ(a->RefreshCount(), 0);
  GetSysNodeChildren(nullptr, true, children);
  EXPECT_TRUE(children.empty());

  ComPtr<IUnknown> ref;
  ASSERT_EQ(a->Resolve(ref.Put()), S_OK);
  auto reference = QueryAs<IpwNodeReference>(ref.Get());
  EXPECT_EQ(GetReferencedNode(reference.Get()).Get(), static_cast<IpwSysNode*>(Node(a)));
  // The test still holds the removed window through its own pointer, so the reference turns empty
  // because the node left the tree, not because the object was destroyed.
  process->RemoveChild(a.Get());
  EXPECT_FALSE(GetReferencedNode(reference.Get()));
  EXPECT_FALSE(GetReferencedNode(nullptr));
}

// An agile object with late-bound calls of its own (IpwSysNodeInvoke), nothing behind them.
class TAgileInvoke final : public Implements<TcvFreeMarshaledObject, IpwSysNodeInvoke> {
 public:
  // Both calls fail with the standard dispatch codes. That is enough here, since the test using
  // this class asks only for interfaces and calls nothing by name.
  HRESULT GetNativeIDsOfNames(const GUID&, const char16_t* const*, std::uint32_t, std::uint32_t,
                              std::int32_t*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT InvokeNative(std::int32_t, const GUID&, std::uint32_t, std::uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                       std::uint32_t*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
};

TEST_F(ExtensionTest, SafeUnwrapCallsTheNodesNativeObject) {
  auto node = host->Sys().AddChild(u"Process", {OleVariant(u"app")});
  // Without a default native object the node is its own IDispatch.
  EXPECT_FALSE(QueryAs<IpwSysNodeInvoke>(Node(node)));
  EXPECT_EQ(SafeUnwrapSysNode(Node(node)).Get(), QueryAs<IDispatch>(Node(node)).Get());
  EXPECT_FALSE(SafeUnwrapSysNode(nullptr));

  // Once a default native object is set, unwrapping gives a separate dispatch object that forwards
  // to it, so the node has to be unwrapped again.
  auto native = MakeObject<TTestSlice>();
  node->SetNativeObject(GUID_NULL, native->Identity());
  auto unwrapped = SafeUnwrapSysNode(Node(node));
  ASSERT_TRUE(unwrapped);
  EXPECT_NE(unwrapped.Get(), QueryAs<IDispatch>(Node(node)).Get());
  // Names and calls reach the native object with all their arguments.
  EXPECT_EQ(DispCallMethod(unwrapped.Get(), u"Ping", std::vector<OleVariant>{OleVariant(41)}, OleVariant()).AsInt(),
            42);
  EXPECT_FALSE(DispHasMember(unwrapped.Get(), u"Name"));  // the node's own member is not the native object's
  OleVariant failed;
  EXCEPINFO info{};
  DISPID fail = 0;
  const char16_t* names[] = {u"Fail"};
  // Invoke takes a number and not a name, so the id is looked up first through the same wrapper.
  ASSERT_EQ(unwrapped->GetIDsOfNames(GUID_NULL, names, 1, 0, &fail), S_OK);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // Invoke is called directly to see the raw result: DISP_E_EXCEPTION tells the caller that the
  // details are in the exception record, which the wrapper must therefore pass through.
  EXPECT_EQ(unwrapped->Invoke(fail, GUID_NULL, 0, DISPATCH_METHOD, &none, failed.Put(), &info, nullptr),
            DISP_E_EXCEPTION);
  EXPECT_EQ(WideString(info.bstrDescription ? info.bstrDescription : u""), u"The slice failed.");
  // The caller of Invoke owns the strings in the record and has to free them.
  ClearExcepInfo(info);
  // No type information of its own.
  std::uint32_t count = 7;
  EXPECT_EQ(unwrapped->GetTypeInfoCount(&count), E_NOTIMPL);
  ComPtr<ITypeInfo> type;
  EXPECT_EQ(unwrapped->GetTypeInfo(0, 0, type.Put()), E_NOTIMPL);
  // Its own interfaces first, then the node's; the marshalling interfaces stay its own.
  EXPECT_EQ(QueryAs<IpwSysNodeEx>(unwrapped.Get()).Get(), static_cast<IpwSysNodeEx*>(node.Get()));
  // The wrapper must answer IDispatch with itself. Handing out the node's would let a caller slip
  // past the native object after a simple query.
  EXPECT_EQ(QueryAs<IDispatch>(unwrapped.Get()).Get(), unwrapped.Get());
  auto agile = MakeObject<TAgileInvoke>();
  // This makes the check below meaningful: the object does answer the marshalling interface, so
  // the refusal comes from the wrapper.
  ASSERT_TRUE(QueryAs<IcvFreeMarshaled>(agile->Identity()));
  auto wrapper = SafeUnwrapSysNode(agile->Identity());
  ComPtr<IUnknown> marshal;
  EXPECT_EQ(wrapper->QueryInterface(IcvFreeMarshaled::iid, marshal.PutVoid()), E_NOINTERFACE);
  EXPECT_FALSE(marshal);
  EXPECT_TRUE(QueryAs<IpwSysNodeInvoke>(wrapper.Get()));
  // The native object is gone: the wrapper answers that the name is unknown.
  node->SetNativeObject(GUID_NULL, nullptr);
  // The wrapper made earlier notices the change, so it relies on the node's present native object
  // and not on one remembered from its creation.
  EXPECT_FALSE(DispHasMember(unwrapped.Get(), u"Ping"));
  EXPECT_FALSE(QueryAs<IpwSysNodeInvoke>(Node(node)));
}

// A node's entry of the context table, holding a native web object.
class TContextItem final : public Implements<ComObject, IpwOpenAppContextItem> {
 public:
  explicit TContextItem(IUnknown* native) : native_(native) {}
  // Hands out a counted reference that the caller releases. A null native object still succeeds
  // with a null result, while the exception leaves SafeCall as a failure code.
  HRESULT GetNativeObject(IUnknown** object) override {
    return SafeCall([&] {
      if (fail_) throw EOleSysError(u"The page is gone.", E_ABORT);
      *object = native_.Get();
      if (*object) (*object)->AddRef();
    });
  }
  bool fail_ = false;

 private:
  ComPtr<IUnknown> native_;
};

// Call information whose first flag (typed) a test chooses.
class TCallInformation final : public Implements<ComObject, IpwObjectCallInformation> {
 public:
  TCallInformation(WideString name, bool typed) : name_(std::move(name)), typed_(typed) {}
  // The comma expression stores the value first and then yields S_OK as the return value; the
  // methods below follow the same pattern.
  HRESULT GetFirstFlag(VARIANT_BOOL* flag) override { return *flag = typed_ ? VARIANT_TRUE : VARIANT_FALSE, S_OK; }
  HRESULT GetName(BSTR* name) override { return *name = SysAllocString(name_), S_OK; }
  HRESULT GetSecondFlag(VARIANT_BOOL* flag) override { return *flag = VARIANT_FALSE, S_OK; }
  HRESULT GetParamCount(std::int32_t* count) override { return *count = 0, S_OK; }
  HRESULT GetParamName(std::int32_t, BSTR* name) override { return *name = nullptr, S_OK; }

 private:
  WideString name_;
  bool typed_;
};

// The type is found through the context table entry, its native object, that object's call
// information, the first flag and finally the name. A missing link gives an empty string.
TEST_F(ExtensionTest, WebObjectTypeFromTheNativeWebObject) {
  auto page = host->Sys().AddChild(u"Page", {OleVariant(u"http://localhost/")});
  EXPECT_EQ(GetWebObjectType(Node(page)), u"");  // no entry in the context table
  EXPECT_EQ(GetWebObjectType(nullptr), u"");
  struct Case {
    ComPtr<IUnknown> native;
    const char16_t* type;
  } cases[] = {
      {MakeObject<TCallInformation>(u"Page", true)->Identity(), u"Page"},
      {MakeObject<TCallInformation>(u"Page", false)->Identity(), u""},  // not typed
      {MakeObject<TTestSlice>()->Identity(), u""},                      // no call information
      {nullptr, u""},
  };
  for (const auto& c : cases) {
    page->SetContextObject(kContextItemKey, MakeObject<TContextItem>(c.native.Get())->Identity());
    EXPECT_EQ(GetWebObjectType(Node(page)), c.type);
  }
  auto failing = MakeObject<TContextItem>(nullptr);
  failing->fail_ = true;
  page->SetContextObject(kContextItemKey, failing->Identity());
  // A failure is kept apart from missing data: the error of GetNativeObject reaches the caller as
  // an exception and is not turned into an empty type.
  EXPECT_THROW(GetWebObjectType(Node(page)), EOleSysError);
}

class TNamed final : public Implements<ComObject, IpwNamedObject> {
 public:
  HRESULT GetObjectName(BSTR* name) override {
    return SafeCall([&] { *name = SysAllocString(u"Aliases.app"); });
  }
};

class TMappingItem final : public Implements<ComObject, IpwNameMappingItem> {
 public:
  // Each item holds a counted reference to its parent, so a leaf keeps its whole chain alive. A
  // null parent marks the root and ends the walk upwards.
  TMappingItem(WideString name, ComPtr<IpwNameMappingItem> parent) : name_(std::move(name)), parent_(parent) {}
  HRESULT GetItemName(BSTR* name) override {
    return SafeCall([&] { *name = SysAllocString(name_); });
  }
  HRESULT GetParentItem(IpwNameMappingItem** parent) override {
    return SafeCall([&] {
      *parent = parent_.Get();
      if (*parent) (*parent)->AddRef();
    });
  }

 private:
  WideString name_;
  ComPtr<IpwNameMappingItem> parent_;
};

TEST_F(ExtensionTest, FullNamesOfObjects) {
  auto window = host->Sys().AddChild(u"Process", {OleVariant(u"app")})->AddChild(u"Window", {OleVariant(u"Main")});
  // The text is there to be overwritten: appending to it, or leaving it alone, would fail the
  // first comparison.
  WideString name = u"left over";
  GetObjectFullName(Manager(), Node(window), name);
  EXPECT_EQ(name, u"Sys.Process(\"app\").Window(\"Main\")");
  GetSysNodeFullName(Manager(), Node(window), name);
  EXPECT_EQ(name, u"Sys.Process(\"app\").Window(\"Main\")");

  GetObjectFullName(Manager(), MakeObject<TNamed>()->Identity(), name);
  EXPECT_EQ(name, u"Aliases.app");

  auto root = MakeObject<TMappingItem>(u"NameMapping", nullptr);
  auto middle = MakeObject<TMappingItem>(u"", ComPtr<IpwNameMappingItem>(root.Get()));
  auto leaf = MakeObject<TMappingItem>(u"Button", ComPtr<IpwNameMappingItem>(middle.Get()));
  // The walk goes from the leaf to the root and joins the names with dots: NameMapping, an empty
  // name and Button give two dots in a row.
  GetObjectFullName(Manager(), leaf->Identity(), name);
  EXPECT_EQ(name, u"NameMapping..Button");  // an unnamed level keeps its place

  // An object without a name source must empty the string, which still holds the mapping name from
  // the call above.
  GetObjectFullName(Manager(), MakeObject<TTestSlice>()->Identity(), name);
  EXPECT_EQ(name, u"");
}

}  // namespace
}  // namespace pw
