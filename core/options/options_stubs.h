// The value objects of option properties. A property that is new, changed, Binary or not
// stored has a stub, remembering its storage identity, whether it is present or deleted, and
// both its current value and the value last read from or written to the storage, so that a
// save sends only what changed. A property of any other type that holds what its stored record
// holds (read from the storage and not changed since, or saved) has none: see
// TcvStoredProperty.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>

#include "core/options/options_intf.h"
#include "platform/rtl/rtl.h"

namespace pw {

// What a property table keeps, instead of a stub, for an Integer, String, Double, Int64 or
// Boolean property that holds what its stored record holds: the record's identity, the type and
// whether the property is present, packed into the bits of the table's value pointer (the
// lowest bit set, which no stub's address has). The tree keeps no copy of such a value: it is
// read from the storage each time it is asked for, so an unchanged String is held once, by the
// storage, in its own form. The property gets a stub when a setter reaches it, and loses it
// again at the next save.
struct TcvStoredProperty {
  static_assert(sizeof(std::uintptr_t) >= 8, "the identity takes the upper 32 bits of a pointer");

  static bool Is(const void* value) { return (Bits(value) & 1) != 0; }
  static void* Pack(TcvCookie cookie, TcvPropertyType type, bool present) {
    return reinterpret_cast<void*>(std::uintptr_t{cookie} << 32 | static_cast<std::uintptr_t>(type) << 2 |
                                   std::uintptr_t{present} << 1 | 1);
  }
  static TcvCookie Cookie(const void* value) { return static_cast<TcvCookie>(Bits(value) >> 32); }
  static TcvPropertyType Type(const void* value) { return static_cast<TcvPropertyType>(Bits(value) >> 2 & 7); }
  static bool Present(const void* value) { return (Bits(value) & 2) != 0; }
  static void* Deleted(const void* value) { return reinterpret_cast<void*>(Bits(value) & ~std::uintptr_t{2}); }
  // Whether a property of the type can be kept so.
  static bool Holds(TcvPropertyType type) { return type >= ptInteger && type <= ptBoolean && type != ptBinary; }

 private:
  static std::uintptr_t Bits(const void* value) { return reinterpret_cast<std::uintptr_t>(value); }
};

class TcvPropertyStub : public TObject {
 public:
  TcvCookie Cookie = 0;
  std::uint8_t State = 1;  // 1 present, 0 deleted

  // Deleted but still stored, present but not stored yet, or a changed value.
  virtual bool IsModified() const { return (State == 0 && Cookie != 0) || (State == 1 && Cookie == 0); }
  // Writes the current value through the storage's typed setter; it becomes the stored one.
  virtual void SaveTo(IcvOptionsReader* reader) = 0;
  virtual TcvPropertyType GetType() const = 0;

 protected:
  explicit TcvPropertyStub(TcvCookie cookie) : Cookie(cookie) {}
};

// Integer, String, Double, Int64 (the Long stub) and Boolean values. The stored value is kept
// apart only while the current one differs from it, so an unchanged string is held once.
template <class T, TcvPropertyType Code>
class TcvScalarPropertyStub final : public TcvPropertyStub {
 public:
  using ValueType = T;
  static constexpr TcvPropertyType kType = Code;
  TcvScalarPropertyStub(TcvCookie cookie, T value) : TcvPropertyStub(cookie), current_(std::move(value)) {}

  const T& Value() const { return current_; }
  void Assign(T value) {
    if (!stored_) {
      if constexpr (kStoredOnHeap) stored_ = std::make_unique<T>(std::move(current_));
      else stored_ = std::move(current_);
    }
    current_ = std::move(value);
    if (Same(*stored_, current_)) stored_.reset();
  }

  bool IsModified() const override { return TcvPropertyStub::IsModified() || static_cast<bool>(stored_); }
  void SaveTo(IcvOptionsReader* reader) override {
    if constexpr (Code == ptInteger) reader->SetInteger(Cookie, current_);
    else if constexpr (Code == ptString) reader->SetString(Cookie, current_);
    else if constexpr (Code == ptDouble) reader->SetDouble(Cookie, current_);
    else if constexpr (Code == ptInt64) reader->SetInt64(Cookie, current_);
    else reader->SetBoolean(Cookie, current_ != 0);
    stored_.reset();
  }
  TcvPropertyType GetType() const override { return Code; }

 private:
  // Doubles compare by their bits: an unchanged NaN is unchanged, and -0 differs from 0.
  static bool Same(const T& a, const T& b) {
    if constexpr (std::is_same_v<T, double>) return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    else return a == b;
  }

  // The stored value while it differs from the current one: a string's on the heap (a pointer in
  // every stub instead of room for a second string), a number's in place.
  static constexpr bool kStoredOnHeap = !std::is_trivially_copyable_v<T>;
  T current_;
  std::conditional_t<kStoredOnHeap, std::unique_ptr<T>, std::optional<T>> stored_;
};

using TcvIntegerPropertyStub = TcvScalarPropertyStub<std::int32_t, ptInteger>;
using TcvStringPropertyStub = TcvScalarPropertyStub<WideString, ptString>;
using TcvDoublePropertyStub = TcvScalarPropertyStub<double, ptDouble>;
using TcvLongPropertyStub = TcvScalarPropertyStub<std::int64_t, ptInt64>;
using TcvBooleanPropertyStub = TcvScalarPropertyStub<std::uint8_t, ptBoolean>;

}  // namespace pw
