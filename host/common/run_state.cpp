/*
 * Answers which state the run is in and whether it should end, from a state kept under a lock and
 * two atomics that are written without waiting.
 */
#include "host/common/run_state.h"

#include "platform/kernel/clock.h"

namespace pw::host {

GUID TRunState::State() const {
  std::lock_guard guard(lock_);
  return state_;
}

void TRunState::SetState(const GUID& state) {
  std::lock_guard guard(lock_);
  state_ = state;
}

bool TRunState::Stopping() const { return stopping_.load() || DeadlinePassed(); }

void TRunState::SetStopping(bool stopping) noexcept { stopping_.store(stopping); }

void TRunState::SetStopDeadline(std::uint64_t deadlineMs) noexcept { deadline_.store(deadlineMs); }

bool TRunState::DeadlinePassed() const {
  const std::uint64_t deadline = deadline_.load();
  // With a deadline of 5000 this is false at 4999 and true from 5000 on.
  return deadline != 0 && CurrentClock().NowMs() >= deadline;
}

HRESULT TRunState::GetRunState(GUID* state) {
  return SafeCall([&] { SetOutValue(state, State()); });
}

VARIANT_BOOL TRunState::IsStopping() { return Stopping() ? VARIANT_TRUE : VARIANT_FALSE; }

ScopedRunState::ScopedRunState(TRunState& run, const GUID& state) : run_(run), before_(run.State()) {
  // Cleared before the new state shows, so a stop requested during that state is kept.
  run_.SetStopping(false);
  run_.SetStopDeadline(0);
  run_.SetState(state);
}

ScopedRunState::~ScopedRunState() {
  run_.SetState(before_);
  run_.SetStopping(false);
  run_.SetStopDeadline(0);
}

}  // namespace pw::host
