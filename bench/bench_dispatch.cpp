// Invoke by DISPID on a one-interface object (200 members) and on a two-interface object
// (100 + 100 members, the DISPID owned by the second) against a direct virtual call of the
// same property. Goal: at most 3x the direct call. `BM_InvokeUncheckedFloor` is the floor of
// any call by DISPID: the caller's eight-argument call of Invoke, the member found by an index
// into the same member array and its thunk on the interface pointer, without a single check.
//
// A slice's member by DISPID through the node's IDispatch (goal: at most 2x) and through a
// proxy standing in for the node (goal: at most 3x), against Invoke on the slice itself.
//
// Figures (8 cores, nothing else running, ns a call; three runs of medians of 5 and three of
// medians of 15 repetitions interleaved at random): the direct call 1.15-1.21, Invoke one
// interface 3.18-3.26 (2.66-2.80x), two 3.12-3.27 (2.64-2.77x), the unchecked floor 2.84-3.01
// (2.40-2.53x). The build before, in runs beside this one's: Invoke 3.75-3.97 (3.18-3.43x);
// the first wave 5.35 (4.5x).
// The baseline is a fair direct call: the same property through the same interface pointer,
// its value read out through the same kind of out pointer and kept, the pointer hidden from
// the compiler each time; what it does not do is what only a call by DISPID needs (eight
// arguments, the checks, the VARIANT). Both loops and the methods they call are placed on cache
// lines of their own (bench/CMakeLists.txt): left to the linker, the direct call's
// five-instruction loop ran at 1.2 ns in one build and 1.9 ns in the next with the same code.
// Instructions per call (callgrind, the loop included): the direct call 10; Invoke 64 (68 the
// wave before, 101 the one before that); the unchecked floor 46. Of Invoke's 64: the caller's
// loop 17 (eight arguments, three on the stack), the IDispatch entry with Invoke inlined into it
// 25 (the checks, the look-up and the jump; before, a jump to Invoke and 27 there), the
// member's direct thunk 17 (the method called through its interface, the VARIANT written whole
// in two stores, S_OK answered; 19 before: the exception record's pointer, needed only when
// the call fails, now waits in the frame instead of a register the call must preserve), the
// method 5 (its own this-adjusting thunk included, as in the direct call).
// What made it shorter this wave: Invoke's own path is inline, so each dual interface's entry
// holds it instead of jumping to it; the general path is declared cold, which keeps the
// compiler from spending registers on its arguments before the checks decide; the checks of
// the argument count and the result's type are one test; the object keeps the pointers of its
// first four interfaces in itself (one load less; a class of more interfaces is served by the
// general path). Every check stays: a wrong DISPID, flags, argument count or result type goes
// to the general path, which answers the error.
// What is left: the floor is already 2.40-2.53x the direct call (three indirect transfers, the
// VARIANT and eight arguments against one transfer); the checks Invoke owes its caller cost 18
// instructions and 0.2-0.4 ns above it.
// Slices (medians of 5 interleaved, each program pinned to one processor, ns). On a machine
// where an atomic read-modify-write costs about 6 ns (8-core virtual machine, AMD EPYC), a
// reference taken on the slice for each call (two of them) cost more than half of the node's
// share: the slice 17.7-18.1, through the node 39.1-39.6 (2.2x), through a proxy 59.5-61.7
// (3.3-3.4x). The node now marks the call in flight with two plain stores instead
// (host/tree/calls_in_flight.h), its own reference keeping the slice: through the node
// 29.5-30.7 (1.65-1.7x), through a proxy 50.6-51.8 (2.8-2.9x); with neither the reference nor
// the mark (unsafe, for the figure only) 23.8-24.2 and 44.6-45.5. What is left: the node's lock
// taken and released (two atomic operations), its Invoke about 96 instructions; a proxy adds its
// own failed look-up of the DISPID (about 45) and the reference on the target node that its
// GetTargetNode hands back (two atomic operations, 28 % of a proxy call in perf).
// The waves before, on another machine: the slice 18.1-22.4, through the node 34.0-47.9,
// through a proxy 51.2-63.0.
#include <array>
#include <benchmark/benchmark.h>

#include "core/automation/automation.h"
#include "host/test_host.h"
#include "openapps/extensions/node_proxy.h"
#include "openapps/extensions/node_slice.h"
#include "interfaces/pwAutomationTest.h"
#include "platform/automation/dispatch_thunks.h"
#include "platform/rtl/exceptions.h"
#include "bench/support/bench_goals.h"
#include "platform/rtl/strings.h"
#include "tests/support/build_paths.h"

namespace {

using namespace pw;

#define PW_P(n) \
  HRESULT get_P##n(std::int32_t* r) override { *r = 1##n - 1000; return S_OK; }
#define PW_P10(t) PW_P(t##0) PW_P(t##1) PW_P(t##2) PW_P(t##3) PW_P(t##4) PW_P(t##5) PW_P(t##6) PW_P(t##7) PW_P(t##8) PW_P(t##9)

class TWide : public AutoImplements<TCVAAutoIntfObject, IpwBenchWide> {
 public:
  TWide() : AutoImplements({IpwBenchWide::iid}) {}
  PW_P(001) PW_P(002) PW_P(003) PW_P(004) PW_P(005) PW_P(006) PW_P(007) PW_P(008) PW_P(009)
  PW_P10(01) PW_P10(02) PW_P10(03) PW_P10(04) PW_P10(05) PW_P10(06) PW_P10(07) PW_P10(08) PW_P10(09)
  PW_P10(10) PW_P10(11) PW_P10(12) PW_P10(13) PW_P10(14) PW_P10(15) PW_P10(16) PW_P10(17) PW_P10(18) PW_P10(19)
  PW_P(200)
};

class TTwo : public AutoImplements<TCVAAutoIntfObject, IpwBenchFirst, IpwBenchSecond> {
 public:
  TTwo() : AutoImplements({IpwBenchFirst::iid, IpwBenchSecond::iid}) {}
  PW_P(001) PW_P(002) PW_P(003) PW_P(004) PW_P(005) PW_P(006) PW_P(007) PW_P(008) PW_P(009)
  PW_P10(01) PW_P10(02) PW_P10(03) PW_P10(04) PW_P10(05) PW_P10(06) PW_P10(07) PW_P10(08) PW_P10(09)
  PW_P10(10) PW_P10(11) PW_P10(12) PW_P10(13) PW_P10(14) PW_P10(15) PW_P10(16) PW_P10(17) PW_P10(18) PW_P10(19)
  PW_P(200)
};

struct Setup {
  Setup() {
    RegisterInterfaceThunks(pwAutomationTestInterfaceThunks());
    StartAutomation();
    ComPtr<ITypeLib> lib;
    OleCheck(LoadTypeLib(Utf8ToWide(pw::test::TestTypeLibrary()), lib.Put()));
    TypeLibraries()->Add(lib.Get());
  }
};
const Setup& TheSetup() {
  static Setup s;
  return s;
}

// The rows of a few nanoseconds run 15 repetitions of 0.1 s each, whatever the repetitions asked
// for: on a virtual machine a neighbour's load slows the process for a second or more at a time
// (the direct call at 1.57 ns instead of 1.2, an Invoke row at 5.4-6.3 ns instead of 3.2-3.5,
// in one of every few processes), so of five repetitions of 0.5 s each (the default) a row's
// median fell in such a spell now and then and the ratio missed or met by chance; of fifteen
// shorter ones in turns with the other rows, a spell takes a few of each row's.
void NanosecondRow(benchmark::internal::Benchmark* row) { row->Repetitions(15)->MinTime(0.1); }

void BM_DirectVirtualCall(benchmark::State& state) {
  TheSetup();
  auto obj = MakeObject<TWide>();
  IpwBenchWide* itf = obj.Get();
  benchmark::DoNotOptimize(itf);
  std::int32_t v = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(itf);
    itf->get_P150(&v);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_DirectVirtualCall)->Apply(NanosecondRow);

void InvokeLoop(benchmark::State& state, IDispatch* d, DISPID id) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT r;
  VariantInit(&r);
  if (d->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr) != S_OK || r.lVal != id) {
    state.SkipWithError("the call failed");
    return;
  }
  for (auto _ : state) {
    d->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr);
    benchmark::DoNotOptimize(r.lVal);
  }
}

void BM_InvokeOneInterface(benchmark::State& state) {
  TheSetup();
  auto obj = MakeObject<TWide>();
  InvokeLoop(state, obj->Dispatch(), 150);
}
BENCHMARK(BM_InvokeOneInterface)->Apply(NanosecondRow);

void BM_InvokeTwoInterfaces(benchmark::State& state) {
  TheSetup();
  auto obj = MakeObject<TTwo>();
  InvokeLoop(state, obj->Dispatch(), 150);  // owned by the second interface
}
BENCHMARK(BM_InvokeTwoInterfaces)->Apply(NanosecondRow);

// The floor of a call by DISPID: the caller's call of Invoke, the member found by an index into
// the class's member array, and its thunk on the interface pointer; no check at all (a wrong
// DISPID, flags, argument count or result would be undefined behaviour).
class TUncheckedDispatch final : public IDispatch {
 public:
  TUncheckedDispatch(const DispatchMember* members, void* itf) : members_(members), itf_(itf) {}
  HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, const char16_t* const*, std::uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO* excepInfo,
                 std::uint32_t*) override {
    return members_[id].direct(itf_, result, excepInfo);
  }

 private:
  const DispatchMember* members_;
  void* itf_;
};

void BM_InvokeUncheckedFloor(benchmark::State& state) {
  TheSetup();
  auto obj = MakeObject<TWide>();
  ComPtr<ITypeInfo> info;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT r;
  VariantInit(&r);
  obj->Dispatch()->Invoke(150, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr);  // binds the thunks
  const DispatchMap* map = obj->GetTypeInfo(0, 0, info.Put()) == S_OK ? DispatchMapOf(info.Get()) : nullptr;
  if (!map || map->ArrayCount() <= 150 || !map->Array()[150].direct) {
    state.SkipWithError("no member array");
    return;
  }
  TUncheckedDispatch floor(map->Array(), static_cast<IpwBenchWide*>(obj.Get()));
  InvokeLoop(state, &floor, 150);
}
BENCHMARK(BM_InvokeUncheckedFloor)->Apply(NanosecondRow);

class TBenchSlice final : public AutoImplements<TpwNodeSlice, IpwTestSlice> {
 public:
  TBenchSlice() : AutoImplements(std::array{IpwTestSlice::iid}) {}
  HRESULT Ping(std::int32_t value, std::int32_t* result) override {
    *result = value + 1;
    return S_OK;
  }
  HRESULT get_NodeName(BSTR* result) override { return E_NOTIMPL; }
  HRESULT Fail() override { return E_FAIL; }
};

class TBenchProxy final : public TpwSysNodeProxy {
 public:
  explicit TBenchProxy(IpwSysNode* target) : target_(target) {}
  ComPtr<IpwSysNode> GetTargetNode() override { return target_; }

 private:
  ComPtr<IpwSysNode> target_;
};

// A test host with one node that carries a slice.
struct SliceSetup {
  SliceSetup() {
    node = host.Sys().AddChild(u"Window");
    slice = MakeObject<TBenchSlice>();
    OleCheck(node->AddExtension(IpwTestSlice::iid, slice->Dispatch(), GUID_NULL, 0));
    proxy = MakeObject<TBenchProxy>(static_cast<IpwSysNodeEx*>(node.Get()));
  }
  const Setup& setup = TheSetup();  // before the host, which then finds the automation started
  host::TestHost host;
  ComPtr<host::TSysNode> node;
  ComPtr<TBenchSlice> slice;
  ComPtr<TBenchProxy> proxy;
};

void PingLoop(benchmark::State& state, IDispatch* d) {
  DISPID id = 0;
  const char16_t* names[] = {u"Ping"};
  if (d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id) != S_OK) {
    state.SkipWithError("no Ping");
    return;
  }
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = 41;
  DISPPARAMS one{&arg, nullptr, 1, 0};
  VARIANT r;
  VariantInit(&r);
  if (d->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &one, &r, nullptr, nullptr) != S_OK || r.lVal != 42) {
    state.SkipWithError("the call failed");
    return;
  }
  for (auto _ : state) {
    d->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &one, &r, nullptr, nullptr);
    benchmark::DoNotOptimize(r.lVal);
  }
}

void BM_SliceInvoke(benchmark::State& state) {
  SliceSetup s;
  PingLoop(state, s.slice->Dispatch());
}
BENCHMARK(BM_SliceInvoke);

void BM_SliceInvokeThroughNode(benchmark::State& state) {
  SliceSetup s;
  PingLoop(state, s.node->Dispatch());
}
BENCHMARK(BM_SliceInvokeThroughNode);

void BM_SliceInvokeThroughProxy(benchmark::State& state) {
  SliceSetup s;
  PingLoop(state, s.proxy->Dispatch());
}
BENCHMARK(BM_SliceInvokeThroughProxy);

}  // namespace

// The goals of this program's pairs (bench/support/bench_goals.h; scripts/bench-check.sh).
PW_GOAL_RATIO("BM_InvokeOneInterface/min_time:0.100/repeats:15", "BM_DirectVirtualCall/min_time:0.100/repeats:15", 3);
PW_GOAL_RATIO("BM_InvokeTwoInterfaces/min_time:0.100/repeats:15", "BM_DirectVirtualCall/min_time:0.100/repeats:15", 3);
PW_GOAL_RATIO("BM_SliceInvokeThroughNode", "BM_SliceInvoke", 2);
PW_GOAL_RATIO("BM_SliceInvokeThroughProxy", "BM_SliceInvoke", 3);
