// The host manager's notices (IpwHostNotifications, answered by the manager itself): listeners
// subscribe to an event by its key (19) and unsubscribe (21; one that is not subscribed:
// S_FALSE); both are recorded ("subscribe NAME", "unsubscribe NAME", NAME the listener's
// number in the order first seen, "#1", "#2"). A change of a project item (its NodeChanged)
// raises keys::kItemChangedEvent: every listener of it that answers IpwItemChangeListener is told
// (3, RefreshIfChanged) in subscription order; a listener's failure is recorded ("refresh #N
// failed") and the others are still told. A listener may unsubscribe while it is told. UI thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/common/com_support.h"
#include "interfaces/ProbewrightHost.h"

namespace pw::host {

class TItemNotifications {
 public:
  HRESULT Subscribe(const GUID& event, IUnknown* listener);
  HRESULT Unsubscribe(const GUID& event, IUnknown* listener);
  // Tells the listeners of the item-changed event; answers how many were told.
  std::size_t RaiseItemChanged();
  std::size_t ListenerCount(const GUID& event) const;
  const std::vector<std::string>& Records() const { return records_; }
  void Clear();
  // Forgets the records only (the listeners stay subscribed).
  void ClearRecords() { records_.clear(); }

 private:
  std::string NameOf(IUnknown* listener);
  std::vector<std::pair<GUID, ComPtr<IUnknown>>> listeners_;
  std::map<IUnknown*, int> names_;
  std::vector<std::string> records_;
};

}  // namespace pw::host
