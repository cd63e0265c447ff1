// The test host's one run state and stop flag. Every question about the test run reads them:
// the test-engine state (IpwTestEngineState, answered by the run-control service too), the
// host state's run-state question and the stop-request service (IpwStopRequestService).
// Tests and pwhost set them; reading and setting are safe from any thread.
//
// The stop flag is set by a stop request (`SetStopping`, also from a signal handler: it only
// stores an atomic) or by the run's deadline on the host clock (`SetStopDeadline`): from that
// moment on `Stopping` answers true, so every wait that asks whether the test still runs ends,
// and so does the script. ScopedRunState clears both at its two ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "host/common/com_support.h"
#include "interfaces/ProbewrightHost.h"
#include "interfaces/ProbewrightHost_ids.h"

namespace pw::host {

class TRunState final : public Implements<ComObject, IpwTestEngineState, IpwStopRequestService> {
 public:
  GUID State() const;
  void SetState(const GUID& state);
  // True once a stop was requested or the deadline was reached.
  bool Stopping() const;
  void SetStopping(bool stopping) noexcept;
  // The moment (host clock, ms) from which the run is stopping; 0: none.
  void SetStopDeadline(std::uint64_t deadlineMs) noexcept;
  // Whether the stop came from the deadline rather than a request.
  bool DeadlinePassed() const;

  // IpwTestEngineState
  HRESULT GetRunState(GUID* state) override;
  // IpwStopRequestService
  PW_HOST_RESERVED(3)
  VARIANT_BOOL IsStopping() override;

 private:
  mutable std::mutex lock_;
  GUID state_{};
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> deadline_{0};
};

// Sets a run state for its lifetime and puts back the one before (the stop flag and the deadline
// are cleared at both ends).
class ScopedRunState {
 public:
  ScopedRunState(TRunState& run, const GUID& state);
  ~ScopedRunState();
  ScopedRunState(const ScopedRunState&) = delete;
  ScopedRunState& operator=(const ScopedRunState&) = delete;

 private:
  TRunState& run_;
  GUID before_;
};

}  // namespace pw::host
