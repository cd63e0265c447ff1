// The bridge from a type information's Invoke to the C++ implementation of an interface.
//
// The interface generator writes, for every dual interface it describes, one thunk per
// function of the dispatch view. A thunk receives the interface pointer, the arguments already
// converted to the parameter types (in parameter order: scalars in their union field, by
// reference and interface parameters in `byref`, arrays in `parray`, VARIANT parameters as
// they are) and a result variant that holds nothing to free; it calls the method through the
// interface's method table and answers the method's HRESULT. When the call succeeds, the
// thunk overwrites the whole result with the [out, retval] value (VT_EMPTY for a function
// without one); when it fails, the result is left as it was and whatever the method left in
// its [out, retval] value (a VARIANT, string, object or array) is freed.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "platform/automation/dispatch.h"

namespace pw {

using DispatchThunk = HRESULT (*)(void* instance, VARIANTARG* args, VARIANT* result);

// What a thunk writes for a value of a scalar type (a number, a date, a string, ...): the
// whole result, the type with zeros and the value with zeros after it, in two stores.
template <class T>
inline void SetScalarResult(VARIANT* result, VARTYPE vt, T value) noexcept {
  static_assert(sizeof(VARIANT) == 16 && offsetof(VARIANT, llVal) == 8 && sizeof(T) <= 8 &&
                std::is_trivially_copyable_v<T> && std::endian::native == std::endian::little);
  const std::uint64_t head = vt;  // the type, then the three reserved words
  std::uint64_t body = 0;
  std::memcpy(&body, &value, sizeof value);
  std::memcpy(static_cast<void*>(result), &head, sizeof head);
  std::memcpy(&result->llVal, &body, sizeof body);
}

// A failure of the implementation: its error information becomes the exception record and
// stays the thread's error information. Answers DISP_E_EXCEPTION.
HRESULT FailedCall(HRESULT hr, EXCEPINFO* excepInfo) noexcept;

// The call of a function without arguments as Invoke answers it: the thunk, then S_OK when it
// succeeds (the result written), else FailedCall. Invoke jumps to it after its checks, with
// nothing left to do after the call. `result` holds nothing to free.
using DirectThunk = HRESULT (*)(void* instance, VARIANT* result, EXCEPINFO* excepInfo);
template <DispatchThunk thunk>
HRESULT DirectCall(void* instance, VARIANT* result, EXCEPINFO* excepInfo) {
  // Read only when the call fails: kept in the frame, not in a register the call must preserve.
  EXCEPINFO* volatile kept = excepInfo;
  const HRESULT hr = thunk(instance, nullptr, result);
  if (Succeeded(hr)) [[likely]]
    return S_OK;
  return FailedCall(hr, kept);
}

struct InterfaceThunks {
  GUID iid;
  std::uint32_t funcCount;      // functions of the dispatch view, the seven inherited ones included
  const DispatchThunk* thunks;  // one per function; nil for the seven inherited ones
  const DirectThunk* directs;   // one per function: DirectCall of its thunk when it has no arguments, else nil
};

// The platform holds no thunks of its own: the binary that owns an interface description
// compiles its generated thunks (<Library>InterfaceThunks(), sorted by GUID) and registers them
// at its start: the module in its unit table, the host when it starts, tests and benchmarks
// before they call. Registering a set twice keeps one. A type information binds to the thunks
// of its interface at its first call, so a set is registered before the first call through
// one of its interfaces (the library itself may be loaded earlier).
void RegisterInterfaceThunks(std::span<const InterfaceThunks> thunks);
// Withdraws a registered set (a module that is unloaded withdraws its own).
void UnregisterInterfaceThunks(std::span<const InterfaceThunks> thunks);
// The thunks of an interface, nil when none were generated for it.
const InterfaceThunks* FindInterfaceThunks(const GUID& iid) noexcept;

}  // namespace pw
