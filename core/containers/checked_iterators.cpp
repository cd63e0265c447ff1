/*
 * Carries out the steps of the checked iterators. Where the generation is tested, the test comes
 * before the position or source is touched, so a stale iterator raises with its state unchanged.
 * The simple iterator leaves the position to its source, while the string iterator keeps an index
 * of its own.
 */
#include "core/containers/checked_iterators.h"

#include <algorithm>
#include <limits>

#include "platform/rtl/codepage.h"

namespace pw {

void TcvBaseIterator::CheckGeneration() {
  if (counter_) {
    if (*counter_ != generation_) throw EcvIteratorInvalidUsage(kInvalidIteratorUsage);
    return;
  }
  if (OnGetGeneration && OnGetGeneration() != generation_) throw EcvIteratorInvalidUsage(kInvalidIteratorUsage);
}

std::int32_t TcvBaseIterator::Advanced(std::int32_t index, std::int32_t count) {
  // Added in 64 bits because the 32-bit sum could overflow: 2147483647 plus 1 stays at 2147483647
  // instead of wrapping to a negative position.
  const std::int64_t sum = std::int64_t{index} + count;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

void TcvBaseIterator::Skip(std::int32_t) { CheckGeneration(); }

WordBool TcvBaseIterator::HasNext() {
  CheckGeneration();
  return WordFalse;
}

void TcvBaseIterator::Reset() { CheckGeneration(); }

// Container iterator.

void* TcvBaseSimpleIterator::Next() {
  CheckGeneration();
  if (!source_) throw EpfException(kNoSuchElement);
  return source_->Next();
}

void TcvBaseSimpleIterator::Skip(std::int32_t) { CheckGeneration(); }

WordBool TcvBaseSimpleIterator::HasNext() {
  CheckGeneration();
  return ToWordBool(source_ && source_->HasNext());
}

void TcvBaseSimpleIterator::Reset() {
  CheckGeneration();
  if (source_) source_->Reset();
}

// Strings.

TcvBaseStringIterator::~TcvBaseStringIterator() {
  if (ownsStrings_) {
    FreeObject(strings_);
    strings_ = nullptr;
  }
}

void TcvBaseStringIterator::Next(WideString& value) {
  if (!strings_) throw EStringListError(ListIndexErrorMessage(index_));
  value = SystemCodePageToWide(strings_->Get(index_));
  // Moves on only after the read and the conversion, so an exception from either leaves the
  // position where it was.
  ++index_;
}

void TcvBaseStringIterator::Skip(std::int32_t count) {
  CheckGeneration();
  index_ = Advanced(index_, count);
}

WordBool TcvBaseStringIterator::HasNext() {
  CheckGeneration();
  return ToWordBool(strings_ && strings_->Count() > index_);
}

void TcvBaseStringIterator::Reset() {
  CheckGeneration();
  index_ = 0;
}

}  // namespace pw
