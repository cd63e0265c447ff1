// The run state and the stop flag behind every question about the test run, and the
// indicator's progress bars and update brackets.
#include <gtest/gtest.h>

#include "core/host/host_services.h"
#include "host/test_host.h"
#include "platform/kernel/clock.h"
#include "platform/rtl/strings.h"

namespace pw {
namespace {

using host::TestHost;

// One snapshot of what the separate services say about the run, so a test can compare their
// answers taken at the same point.
struct RunAnswers {
  GUID engineState, runControlState, hostStateAnswer;
  bool stopping;
};

// Fetches each service anew from the host's manager on every call, so a test can call it before,
// during and after a run and get current answers.
RunAnswers AskEveryone(TestHost& host) {
  RunAnswers a{};
  auto engine = GetHostService<IpwStopRequestService>(host.Manager(), services::kStopRequest);
  a.stopping = engine->IsStopping() != VARIANT_FALSE;
  ComPtr<IpwTestEngineState> state;
  // The run state is asked of the same object that answers the stop question, through its second
  // interface; the run control and the host state are then asked on their own.
  OleCheck(engine->QueryInterface(IpwTestEngineState::iid, state.PutVoid()));
  OleCheck(state->GetRunState(&a.engineState));
  auto runControl = GetHostService<IpwTestEngineState>(host.Manager(), services::kRunControl);
  OleCheck(runControl->GetRunState(&a.runControlState));
  auto hostState = GetHostService<IpwHostState>(host.Manager(), services::kHostState);
  OleCheck(hostState->GetState(keys::kRunStateQuestion, &a.hostStateAnswer));
  return a;
}

// The run's deadline on the host clock and the run control's stop set the one stop flag, which
// every wait asks; the run's end clears both.
TEST(RunState, TheDeadlineAndTheRunControlsStopSetTheStopFlag) {
  ManualClock clock;
  // The manual clock is in place before the host is made and is declared first, so it outlives
  // both the host and this scope.
  ScopedClock useClock(clock);
  TestHost host;
  {
    host::ScopedRunState run(host.RunState(), keys::kRunStateRunning);
    // The deadline is an absolute time, and reaching it is enough: after 499 ms one is left and
    // the run goes on, after 1 more the clock equals the deadline and the stop is seen.
    host.RunState().SetStopDeadline(clock.NowMs() + 500);
    clock.Advance(499);
    EXPECT_FALSE(AskEveryone(host).stopping);
    clock.Advance(1);
    EXPECT_TRUE(AskEveryone(host).stopping);
  }
  // The clock still stands at the old deadline, so a false answer here shows that the end of the
  // scope dropped the deadline itself.
  EXPECT_FALSE(AskEveryone(host).stopping);
  {
    host::ScopedRunState run(host.RunState(), keys::kRunStateRunning);
    auto runControl = GetHostService<IpwRunControl>(host.Manager(), services::kRunControl);
    OleCheck(runControl->StopRun(0, 0));
    EXPECT_TRUE(AskEveryone(host).stopping);
    // Clears the stop while the run is still on, so the next answer does not depend on the scope's
    // end.
    host.Projects().ClearStop();
    EXPECT_FALSE(AskEveryone(host).stopping);
  }
}

TEST(RunState, EveryQuestionReadsTheOneStateAndStopFlag) {
  TestHost host;
  RunAnswers idle = AskEveryone(host);
  EXPECT_EQ(idle.engineState, GUID_NULL);
  EXPECT_EQ(idle.runControlState, GUID_NULL);
  EXPECT_EQ(idle.hostStateAnswer, GUID_NULL);
  EXPECT_FALSE(idle.stopping);

  {
    host::ScopedRunState run(host.RunState(), keys::kRunStateRunning);
    // Sets the flag directly, with neither a deadline nor a StopRun call. The scope's end must
    // reset it along with the state, as the answers after the block check.
    host.RunState().SetStopping(true);
    RunAnswers running = AskEveryone(host);
    EXPECT_EQ(running.engineState, keys::kRunStateRunning);
    EXPECT_EQ(running.runControlState, keys::kRunStateRunning);
    EXPECT_EQ(running.hostStateAnswer, keys::kRunStateRunning);
    EXPECT_TRUE(running.stopping);
  }
  RunAnswers after = AskEveryone(host);
  EXPECT_EQ(after.engineState, GUID_NULL);
  EXPECT_EQ(after.hostStateAnswer, GUID_NULL);
  EXPECT_FALSE(after.stopping);

  // The run control still answers its own interface.
  auto runControl = GetHostService<IpwRunControl>(host.Manager(), services::kRunControl);
  ComPtr<IcvKeyItem> item;
  EXPECT_EQ(runControl->GetCurrentItem(item.Put()), S_OK);
}

TEST(RunControl, StopRunRequestsTheStopUntilCleared) {
  TestHost host;
  auto runControl = GetHostService<IpwRunControl>(host.Manager(), services::kRunControl);
  // Starts as the opposite of the expected answer, so the check fails if the call leaves it
  // unwritten.
  VARIANT_BOOL requested = VARIANT_TRUE;
  ASSERT_EQ(runControl->IsStopRequested(&requested), S_OK);
  EXPECT_EQ(requested, VARIANT_FALSE);
  ASSERT_EQ(runControl->StopRun(0, 0), S_OK);
  EXPECT_TRUE(host.Projects().StopRequested());
  ASSERT_EQ(runControl->IsStopRequested(&requested), S_OK);
  EXPECT_EQ(requested, VARIANT_TRUE);
  host.Projects().ClearStop();
  EXPECT_FALSE(host.Projects().StopRequested());
}

TEST(Indicator, ProgressBarsAndUpdateBrackets) {
  TestHost host;
  ComPtr<IUnknown> object;
  auto provider = GetHostService<IpwHostObjectProvider>(host.Manager(), services::kHostObjects);
  OleCheck(provider->GetIndicator(object.Put()));
  ComPtr<IpwIndicatorInternal> indicator;
  OleCheck(object->QueryInterface(IpwIndicatorInternal::iid, indicator.PutVoid()));

  // Brackets nest: two begins give level 2, and it takes as many ends to come back to 0.
  OleCheck(indicator->BeginUpdate());
  OleCheck(indicator->BeginUpdate());
  EXPECT_EQ(host.Indicator().UpdateLevel(), 2);
  BString text(u"Waiting");
  std::int32_t first = indicator->StartProgress(text.Get(), 0, 3000);
  std::int32_t second = indicator->StartProgress(text.Get(), 10, 20);
  OleCheck(indicator->EndUpdate());
  OleCheck(indicator->EndUpdate());
  // The level stays at 0 instead of going to -1, which would unbalance the next bracket.
  OleCheck(indicator->EndUpdate());  // one too many: ignored
  EXPECT_EQ(host.Indicator().UpdateLevel(), 0);
  EXPECT_NE(first, second);
  // Callers can tell a started bar's id from 0 and -1, and two bars with the same text still get
  // different ids.
  for (auto id : {first, second}) {
    EXPECT_NE(id, 0);
    EXPECT_NE(id, -1);
  }

  indicator->UpdateProgress(first, 1500);
  // The second bar runs from 10 to 20, so 99 is stored as 20.
  indicator->UpdateProgress(second, 99);  // beyond the range: kept at its end
  indicator->UpdateProgress(12345, 1);    // unknown: ignored
  auto bars = host.Indicator().Bars();
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].text, u"Waiting");
  EXPECT_EQ(bars[0].position, 1500);
  EXPECT_EQ(bars[1].position, 20);

  indicator->StopProgress(first);
  indicator->StopProgress(first);  // twice: nothing more to remove
  ASSERT_EQ(host.Indicator().Bars().size(), 1u);
  // Removing the first bar moves the second to index 0 but leaves its id as it was.
  EXPECT_EQ(host.Indicator().Bars()[0].id, second);
  // The two BeginUpdate calls take entries 0 and 1, so the first start is entry 2, written as id,
  // text, then the range's two ends.
  EXPECT_EQ(host.Indicator().Events()[2], u"start " + Utf8ToWide(std::to_string(first)) + u" Waiting 0 3000");
}

}  // namespace
}  // namespace pw
