/*
 * Implements an owning, ordered list whose items know their collection. Joining and leaving run
 * through InsertItem and RemoveItem, which keep the list and the item's back pointer in step and
 * then report the change. Deleting an item is enough to take it out of the list, and the loops
 * that free everything rely on that. updateCount_ holds reports back while it is above zero.
 */
#include "platform/rtl/collection.h"

#include <algorithm>

#include "platform/rtl/strings.h"
#include "platform/rtl/update_scope.h"

namespace pw {

// Joining can call Update before the derived item's constructor has run, so an override must not
// rely on a finished item.
TCollectionItem::TCollectionItem(TCollection* collection) { SetCollection(collection); }

TCollectionItem::~TCollectionItem() {
  if (collection_) collection_->RemoveItem(this);
}

void TCollectionItem::SetCollection(TCollection* collection) {
  if (collection == collection_) return;
  if (collection_) collection_->RemoveItem(this);
  if (collection) collection->InsertItem(this);
}

std::int32_t TCollectionItem::Index() const { return collection_ ? collection_->IndexOf(this) : -1; }

void TCollectionItem::SetIndex(std::int32_t index) {
  if (!collection_) return;
  auto& items = collection_->items_;
  const std::int32_t from = Index();
  // The item itself is in the list, so Count() - 1 is at least 0 and the clamp's bounds are in
  // order.
  const std::int32_t to = std::clamp(index, 0, collection_->Count() - 1);
  if (from == to) return;
  items.erase(items.begin() + from);
  // `to` is the final position: moving A to 2 in A B C leaves B C after the erase, then gives B C
  // A.
  items.insert(items.begin() + to, this);
  Changed(true);
}

void TCollectionItem::Changed(bool allItems) {
  if (collection_ && collection_->updateCount_ == 0) collection_->Update(allItems ? nullptr : this);
}

TCollection::TCollection(ItemFactory factory) : factory_(std::move(factory)) {}

TCollection::~TCollection() {
  // Holds back the reports of the dying items; the derived class and its Update are already gone
  // here.
  ++updateCount_;
  while (!items_.empty()) delete items_.back();
}

void TCollection::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TCollection*>(source);
  if (!other) return TPersistent::Assign(source);
  TUpdateScope update(*this);
  Clear();
  for (TCollectionItem* item : other->items_) Add()->Assign(item);
}

TCollectionItem* TCollection::Add() { return Insert(Count()); }

TCollectionItem* TCollection::Insert(std::int32_t index) {
  if (index < 0 || index > Count()) throw EListError(u"List index out of bounds (" + IntToWide(index) + u")");
  if (!factory_) throw EListError(u"The collection makes no items");
  TCollectionItem* item = factory_(this);
  // Covers a factory whose item did not join by itself.
  if (item->collection_ != this) item->SetCollection(this);
  const std::int32_t at = IndexOf(item);
  if (at != index) {
    items_.erase(items_.begin() + at);
    items_.insert(items_.begin() + index, item);
  }
  return item;
}

void TCollection::Delete(std::int32_t index) { delete Items(index); }

void TCollection::Clear() {
  if (items_.empty()) return;
  ++updateCount_;
  while (!items_.empty()) delete items_.back();
  --updateCount_;
  // One report for the whole clearing, and none if an outer bracket is still open.
  Changed();
}

TCollectionItem* TCollection::Items(std::int32_t index) const {
  if (index < 0 || index >= Count()) throw EListError(u"List index out of bounds (" + IntToWide(index) + u")");
  return items_[static_cast<std::size_t>(index)];
}

TCollectionItem* TCollection::FindItemID(std::int32_t id) const {
  for (TCollectionItem* item : items_)
    if (item->id_ == id) return item;
  return nullptr;
}

std::int32_t TCollection::IndexOf(const TCollectionItem* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<std::int32_t>(it - items_.begin());
}

void TCollection::EndUpdate() {
  // A surplus EndUpdate is ignored, so the count cannot go below zero.
  if (updateCount_ > 0 && --updateCount_ == 0) Changed();
}

void TCollection::Changed() {
  if (updateCount_ == 0) Update(nullptr);
}

void TCollection::InsertItem(TCollectionItem* item) {
  items_.push_back(item);
  item->collection_ = this;
  item->id_ = nextId_++;
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it != items_.end()) items_.erase(it);
  item->collection_ = nullptr;
  // Reports nil rather than the item, which may be in the middle of its destruction.
  Changed();
}

}  // namespace pw
