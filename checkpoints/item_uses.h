// The use counter of a checkpoint item (IpwItemUseCounter): raised and lowered atomically by the
// item's users (an editor open on it), "in use" while above 0. Lowering below 0 is refused
// (E_UNEXPECTED) and leaves the counter at 0, so an unbalanced release cannot hide a later use.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com/types.h"
#include "platform/automation/variant.h"

namespace pw::checkpoints {

class TItemUses {
 public:
  HRESULT Increment() {
    count_.fetch_add(1, std::memory_order_acq_rel);
    return S_OK;
  }
  HRESULT Decrement() {
    std::int32_t n = count_.load(std::memory_order_acquire);
    do {
      if (n <= 0) return E_UNEXPECTED;
    } while (!count_.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel));
    return S_OK;
  }
  HRESULT InUse(VARIANT_BOOL* used) const {
    if (!used) return E_POINTER;
    *used = count_.load(std::memory_order_acquire) > 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 private:
  std::atomic<std::int32_t> count_{0};
};

}  // namespace pw::checkpoints
