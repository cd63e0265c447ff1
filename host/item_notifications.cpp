/*
 * Keeps the list of event listeners and a readable record of what happened to them. Listeners are
 * stored and compared by COM identity, so one object can subscribe through one interface and
 * unsubscribe through another. The list holds a reference to each listener until it is
 * unsubscribed or cleared.
 */
#include "host/item_notifications.h"

#include <algorithm>

#include "interfaces/ProbewrightHost_ids.h"

namespace pw::host {

namespace {
IUnknown* IdentityOf(IUnknown* object) {
  ComPtr<IUnknown> identity;
  if (!object || Failed(object->QueryInterface(IUnknown::iid, identity.PutVoid()))) return object;
  return identity.Get();  // the object stays alive through the caller's reference
}
}  // namespace

std::string TItemNotifications::NameOf(IUnknown* listener) {
  // The size is read before the insertion, so the first listener gets 1 and the second 2. For a
  // known listener emplace changes nothing and the old number is used again.
  auto [at, added] = names_.emplace(listener, static_cast<int>(names_.size()) + 1);
  return "#" + std::to_string(at->second);
}

HRESULT TItemNotifications::Subscribe(const GUID& event, IUnknown* listener) {
  if (!listener) return E_INVALIDARG;
  IUnknown* identity = IdentityOf(listener);
  records_.push_back("subscribe " + NameOf(identity));
  listeners_.emplace_back(event, ComPtr<IUnknown>(identity));
  return S_OK;
}

HRESULT TItemNotifications::Unsubscribe(const GUID& event, IUnknown* listener) {
  if (!listener) return E_INVALIDARG;
  IUnknown* identity = IdentityOf(listener);
  records_.push_back("unsubscribe " + NameOf(identity));
  // Only the first match is removed: a listener subscribed twice to an event needs two calls.
  auto it = std::find_if(listeners_.begin(), listeners_.end(),
                         [&](const auto& l) { return l.first == event && l.second.Get() == identity; });
  if (it == listeners_.end()) return S_FALSE;  // an editor that never made its form never subscribed
  listeners_.erase(it);
  return S_OK;
}

std::size_t TItemNotifications::RaiseItemChanged() {
  // Walking a copy that holds references lets a listener unsubscribe during its call without
  // upsetting the loop or being freed.
  std::vector<ComPtr<IUnknown>> told;
  for (const auto& [event, listener] : listeners_)
    if (event == keys::kItemChangedEvent) told.push_back(listener);
  std::size_t count = 0;
  for (const auto& listener : told) {
    ComPtr<IpwItemChangeListener> changes;
    if (Failed(listener->QueryInterface(IpwItemChangeListener::iid, changes.PutVoid())) || !changes) continue;
    // Counted before the call, so a listener whose refresh fails still counts as told.
    ++count;
    if (Failed(changes->RefreshIfChanged())) records_.push_back("refresh " + NameOf(listener.Get()) + " failed");
  }
  return count;
}

std::size_t TItemNotifications::ListenerCount(const GUID& event) const {
  return static_cast<std::size_t>(
      std::count_if(listeners_.begin(), listeners_.end(), [&](const auto& l) { return l.first == event; }));
}

void TItemNotifications::Clear() {
  listeners_.clear();
  names_.clear();
  records_.clear();
}

}  // namespace pw::host
