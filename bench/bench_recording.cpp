// The recording analyzer over 100 000 recorded actions (clicks, keys, selects, check boxes,
// navigations) against the baseline of a plain pass over the same list (Reset, HasNext, Next
// and GetKind per action); Describe is measured beside them. Each iteration gets a fresh
// recording, built outside the timing.
#include <benchmark/benchmark.h>

#include "host/recording.h"
#include "host/test_host.h"
#include "web/recording/recorded_actions.h"
#include "web/recording/web_event_analyzer.h"

namespace {

using namespace pw;
using namespace pw::web;

// Must stay a multiple of 10: MakeRecording appends ten actions a turn and stops at the first
// total that reaches this, while the rows report exactly this many items.
constexpr int kActions = 100000;

// Maps a non-negative n onto the fifty identifiers 1 to 50, so 49 gives 50 and 50 gives 1 again.
// MakeRecording registers an object for each of them, so every action's target is in the list.
GUID Target(int n) {
  GUID g{};
  g.Data1 = static_cast<std::uint32_t>(n % 50 + 1);
  return g;
}

// Each turn appends ten actions over seven neighbouring targets. Two pairs share a target on
// purpose: the click marked kSelectPending with the selection change (t + 2), and the space key
// with the check box change (t + 3). Changing one half of a pair changes what the analyzer has to
// work on.
ComPtr<host::TRecordedActionList> MakeRecording() {
  auto list = MakeObject<host::TRecordedActionList>();
  for (int i = 1; i <= 50; ++i) list->AddObject(MakeObject<host::TRecordedObject>(Target(i), u"Sys.Page.Control").Get());
  int n = 0;
  while (n < kActions) {
    int t = n;
    auto click = list->Append(kinds::kClick, Target(t));
    click->SetParamValue(keys::kMethodName, OleVariant(u"ClickButton"));
    auto key = list->Append(kinds::kKeyPress, Target(t + 1));
    key->SetParamValue(keys::kKeyText, OleVariant(u"a"));
    auto open = list->Append(kinds::kClick, Target(t + 2));
    open->SetParamValue(keys::kSelectPending, OleVariant(true));
    auto changed = list->Append(kinds::kSelectChanged, Target(t + 2));
    changed->SetParamValue(keys::kItem, OleVariant(u"Blue"));
    auto space = list->Append(kinds::kKeyPress, Target(t + 3));
    space->SetParamValue(keys::kKeyText, OleVariant(u" "));
    list->Append(kinds::kCheckChanged, Target(t + 3))->SetParamValue(keys::kChecked, OleVariant(true));
    auto navigate = list->Append(kinds::kNavigateAction, Target(t + 4));
    navigate->SetParamValue(keys::kBrowserId, OleVariant(1));
    navigate->SetParamValue(keys::kUrl, OleVariant(u"http://shop.test/"));
    auto plain = list->Append(kinds::kClickAction, Target(t + 5));
    // The largest value is 99 990 * 1000 = 99 990 000, which still fits a 32-bit integer.
    plain->SetParamValue(keys::kTimeStamp, OleVariant(n * 1000));
    list->Append(kinds::kRefreshEvent, Target(t + 6));
    list->Append(kinds::kWaitAction, Target(t + 6));
    n += 10;
  }
  return list;
}

void BM_PlainPass(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto list = MakeRecording();
    state.ResumeTiming();
    list->Reset();
    std::size_t count = 0;
    while (list->HasNext()) {
      ComPtr<IpwRecordedAction> action;
      list->Next(action.Put());
      GUID kind{};
      action->GetKind(&kind);
      // Uses the kind that was read, so that the pass has a result for DoNotOptimize to keep.
      count += kind.Data1 & 1;
    }
    benchmark::DoNotOptimize(count);
    state.PauseTiming();
    // Dropping the list here keeps the release of its actions out of the measured time.
    list = nullptr;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kActions);
}
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond);

void BM_Analyze(benchmark::State& state) {
  host::TestHost host;
  // One analyzer serves all iterations, so its construction is not timed and later iterations run
  // on an object already used.
  auto analyzer = MakeObject<TpwWebEventAnalyzer>(host.Manager());
  for (auto _ : state) {
    state.PauseTiming();
    auto list = MakeRecording();
    state.ResumeTiming();
    if (Failed(analyzer->Analyze(list.Get()))) state.SkipWithError("Analyze failed");
    state.PauseTiming();
    list = nullptr;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kActions);
}
BENCHMARK(BM_Analyze)->Unit(benchmark::kMillisecond);

void BM_Describe(benchmark::State& state) {
  host::TestHost host;
  auto analyzer = MakeObject<TpwWebEventAnalyzer>(host.Manager());
  for (auto _ : state) {
    state.PauseTiming();
    auto list = MakeRecording();
    // Analyze comes first on the same list and stays untimed, so the row holds Describe alone.
    analyzer->Analyze(list.Get());
    // A new writer for each iteration keeps the output of one from piling up in the next.
    auto writer = MakeObject<host::TRecordedCodeWriter>();
    state.ResumeTiming();
    if (Failed(analyzer->Describe(writer.Get(), list.Get()))) state.SkipWithError("Describe failed");
    state.PauseTiming();
    list = nullptr;
    writer = nullptr;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kActions);
}
BENCHMARK(BM_Describe)->Unit(benchmark::kMillisecond);

}  // namespace
