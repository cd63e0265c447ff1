// TUpdateScope: holds an object's updates for the life of a scope. It calls the object's
// BeginUpdate when made and its EndUpdate when the scope ends, also when the scope ends by an
// exception, which then passes on as it was. A normal end lets EndUpdate raise; while another
// exception passes, an EndUpdate that raises is passed over (two cannot pass at once). An object
// whose BeginUpdate answers an HRESULT (an interface) has a failed begin raised (SafeCallCheck),
// and then no EndUpdate is called; its EndUpdate's answer is not looked at, nor the report of an
// EndUpdate that tells whether anything changed (EndUpdate(VARIANT_BOOL*)).
//
//   TUpdateScope update(strings);   // or a pointer: TUpdateScope update(owner_);
//   ... changes, reported once when the scope ends ...
#pragma once

#include <cstdint>
#include <exception>
#include <type_traits>

#include "platform/com/safecall.h"

namespace pw {

template <class T>
class TUpdateScope {
 public:
  explicit TUpdateScope(T& target) : target_(target) {
    if constexpr (std::is_same_v<decltype(target.BeginUpdate()), HRESULT>) SafeCallCheck(target.BeginUpdate());
    else target.BeginUpdate();
  }
  explicit TUpdateScope(T* target) : TUpdateScope(*target) {}
  TUpdateScope(const TUpdateScope&) = delete;
  TUpdateScope& operator=(const TUpdateScope&) = delete;

  ~TUpdateScope() noexcept(false) {
    if (std::uncaught_exceptions() == exceptions_) {
      End();
      return;
    }
    try {
      End();
    } catch (...) {
    }
  }

 private:
  void End() {
    if constexpr (requires { target_.EndUpdate(); }) {
      target_.EndUpdate();
    } else {
      std::int16_t changed = 0;  // a VARIANT_BOOL, false
      target_.EndUpdate(&changed);
    }
  }

  T& target_;
  const int exceptions_ = std::uncaught_exceptions();
};

template <class T>
TUpdateScope(T*) -> TUpdateScope<T>;

}  // namespace pw
