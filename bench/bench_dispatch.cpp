// Invoke by DISPID on a one-interface object (200 members) and on a two-interface object
// (100 + 100 members, the DISPID owned by the second) against a direct virtual call of the
// same property. Goal: at most 3x the direct call; at the edge (2.8-3.3x with the baseline at
// its best; the machine's noise is larger than the margin).
//
// A slice's member by DISPID through the node's IDispatch (goal: at most 2x) and through a
// proxy standing in for the node (goal: at most 3x), against Invoke on the slice itself.
//
// Figures (8 cores, load 3-9, medians of 5, seven runs, ns a call): the direct call 1.15-1.52,
// Invoke one interface 3.27-4.32, two 3.29-3.90; in the six runs where the direct call stood at
// 1.15-1.35, 2.8-3.3x for either object (the median of the ratios 3.1x). Before (the
// same machine, load 4): the direct call 1.19, Invoke 5.35 and 5.37 (4.5x). The baseline is
// a fair direct call: the same property through the same interface pointer, its value read out
// through the same kind of out pointer and kept, the pointer hidden from the compiler each
// time; what it does not do is what only a call by DISPID needs (eight arguments, the checks,
// the VARIANT). Both loops and the methods they call are placed on cache lines of their own
// (bench/CMakeLists.txt): left to the linker, the direct call's five-instruction loop ran at
// 1.2 ns in one build and 1.9 ns in the next with the same code.
// Instructions per call (callgrind): the direct call 10 (the loop included); Invoke 68, 101
// before: the caller's loop 17 (eight arguments, three on the stack), the IDispatch entry's
// this-adjusting thunk 2-3, Invoke's checks and look-up 27 (50 before), the member's direct thunk
// 19 (the method called through its interface, the VARIANT written whole in two stores, S_OK
// answered; 27 before, split between the generated thunk and the frame that read its HRESULT),
// the method 6 (its own this-adjusting thunk included, as in the direct call).
// What made it shorter: Invoke keeps the caller's parameters (the entries of the dual interfaces
// reach it by a jump, without moving eight arguments), the member in the dispatch map carries
// the direct thunk and a bit for each of the flags 1-3 that reach it (one test where the flags'
// table, the function and its thunk were three loads and two tests), a class whose interface
// pointers are all present skips the test for a missing one, the general path takes its
// parameters where Invoke receives them (nothing moved that the checks do not read), and the
// direct thunk answers the call whole, so Invoke ends in a jump instead of a call. Every check
// stays: a wrong DISPID, flags, argument count or result type goes to the general path, which
// answers the error.
// The floor: without any check, a call by DISPID is still the caller's eight-argument call
// (17), the entry's thunk (3), a look-up and a jump (about 8) and a thunk that writes the
// VARIANT (about 15) before the method (6): about 50 instructions and three indirect transfers
// against 10 and one; the checks Invoke owes its caller add about 20. What is left to take is a
// few instructions of frames and moves.
// Slices (the same runs): Invoke on the slice 18.4-22.4 ns (one argument converted), through
// the node 34.6-47.9 (1.8-2.1x), through a proxy 51.2-60.9 (2.5-3.2x); the node's and the
// proxy's own paths are unchanged by this wave (the first run of the day, before it: 19.8,
// 37.3 and 60.9 ns, 1.9x and 3.1x). The last wave
// 18.1-20.7, 35.5-37.7 and 53.0-54.7; before that 21.3-32.0,
// 37.6-43.0 and 52.0-61.0. The node's share (callgrind, per call): its Invoke about 96
// instructions, the node's lock taken and released (about 70 in the C library, two atomic
// operations) and a reference on the slice for the call (two more); a proxy adds its own
// failed look-up of the DISPID (about 45), the reference on its target node (two atomic
// operations) and the node's path.
#include <benchmark/benchmark.h>

#include "core/automation/automation.h"
#include "host/test_host.h"
#include "openapps/extensions/node_proxy.h"
#include "openapps/extensions/node_slice.h"
#include "interfaces/pwAutomationTest.h"
#include "platform/automation/dispatch_thunks.h"
#include "platform/rtl/exceptions.h"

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
    OleCheck(LoadTypeLib(WideString(std::string_view(PW_TEST_TYPELIB).begin(), std::string_view(PW_TEST_TYPELIB).end()),
                         lib.Put()));
    TypeLibraries()->Add(lib.Get());
  }
};
const Setup& TheSetup() {
  static Setup s;
  return s;
}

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
BENCHMARK(BM_DirectVirtualCall);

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
BENCHMARK(BM_InvokeOneInterface);

void BM_InvokeTwoInterfaces(benchmark::State& state) {
  TheSetup();
  auto obj = MakeObject<TTwo>();
  InvokeLoop(state, obj->Dispatch(), 150);  // owned by the second interface
}
BENCHMARK(BM_InvokeTwoInterfaces);

class TBenchSlice final : public AutoImplements<TpwNodeSlice, IpwTestSlice> {
 public:
  TBenchSlice() : AutoImplements(std::vector<IID>{IpwTestSlice::iid}) {}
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
