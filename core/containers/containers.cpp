/*
 * Keeps a growable array of untyped item pointers, where the ownership flags decide what storing
 * and dropping an item does. Items leave through ReleaseItem, whether replaced, deleted or cleared
 * by the destructor. The iterators read the live list by index, so changes to the list show up in
 * a walk already under way.
 */
#include "core/containers/containers.h"

#include "core/com/interfaced_object.h"

namespace pw {

void ReleaseItem(TcvItemOwnership flags, void* item) {
  if (!item) return;
  if (flags & ioInterface) static_cast<IUnknown*>(item)->Release();
  // Freeing needs both flags: an object without ioOwned is left to whoever owns it.
  if ((flags & ioOwned) && (flags & ioObject)) FreeObject(static_cast<TObject*>(item));
}

namespace {

// Walks a list from index 0 upwards. The list is not reference-counted: it must outlive the
// iterator.
class TcvListIterator final : public Implements<TcvInterfacedObject, IcvSimpleIterator> {
 public:
  explicit TcvListIterator(TcvList* list) : list_(list) {}
  bool HasNext() override { return index_ != list_->Count(); }
  void* Next() override {
    if (list_->Count() <= index_) throw EpfException(kNoSuchElement);
    return list_->Item(index_++);
  }
  void Reset() override { index_ = 0; }

 private:
  TcvList* list_;
  std::int32_t index_ = 0;
};

class TcvListReverseIterator final : public Implements<TcvInterfacedObject, IcvSimpleIterator> {
 public:
  // An empty list gives index -1, so HasNext is false at once.
  explicit TcvListReverseIterator(TcvList* list) : list_(list), index_(list->Count() - 1) {}
  bool HasNext() override { return index_ >= 0; }
  void* Next() override {
    if (index_ < 0) throw EpfException(kNoSuchElement);
    return list_->Item(index_--);
  }
  void Reset() override { index_ = list_->Count() - 1; }

 private:
  TcvList* list_;
  std::int32_t index_;
};

}  // namespace

TcvList::TcvList(TcvItemOwnership flags, std::int32_t capacity)
    : items_(static_cast<std::size_t>(capacity > 0 ? capacity : 0), nullptr), flags_(flags) {}

TcvList::~TcvList() { Clear(); }

void TcvList::SetItem(std::int32_t index, void* item) {
  void*& slot = items_[static_cast<std::size_t>(index)];
  if (slot == item) return;  // storing what is already there must not free it
  // The new item gains its reference before the old one is released, and the slot is already
  // updated by then, so code run by that release finds the new item.
  AddRefItem(flags_, item);
  void* old = slot;
  slot = item;
  ReleaseItem(flags_, old);
}

// Zero needs its own case because doubling it would stay at zero; an empty list grows to 10, then
// 20, then 40.
void TcvList::Grow() { items_.resize(items_.empty() ? 10 : items_.size() * 2, nullptr); }

std::int32_t TcvList::Add(void* item) {
  if (count_ == Capacity()) Grow();
  AddRefItem(flags_, item);
  items_[static_cast<std::size_t>(count_)] = item;
  return count_++;
}

void TcvList::Delete(std::int32_t index) {
  auto i = static_cast<std::size_t>(index);
  void* old = items_[i];
  for (std::size_t k = i; k + 1 < static_cast<std::size_t>(count_); ++k) items_[k] = items_[k + 1];
  --count_;
  items_[static_cast<std::size_t>(count_)] = nullptr;
  // Released last, when the gap is closed and the count lowered, because the item's destructor may
  // look at this list.
  ReleaseItem(flags_, old);
}

void TcvList::Clear() {
  while (count_ > 0) Delete(count_ - 1);
}

ComPtr<IcvSimpleIterator> TcvList::GetIterator(bool reverse) {
  if (reverse) return MakeObject<TcvListReverseIterator>(this);
  return MakeObject<TcvListIterator>(this);
}

}  // namespace pw
