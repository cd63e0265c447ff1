// A project's Events item and its event controls, the host's answer to which event sets a
// project handles. The Events item (type project::kEventsItemType, "Events.pwEvents", one per
// project) is a container of event controls; an event control (type kEventControlType,
// "EventControl.pwEvc", numbered names) is an IpwEventControl naming the event sets it handles,
// by interface id, in the order added. Its file keeps them as the properties "Set1", "Set2", ...
// of its "Event Sets" node; a value that is no GUID is skipped, a set named twice is kept once.
//
// HandleEventSet is the work behind `pwhost project events`: the project's Events item and its
// first event control are made when missing, and the set added to that control. Nothing is
// saved; the caller saves the project.
#pragma once

#include <vector>

#include "core/status.h"
#include "host/common/com_support.h"
#include "interfaces/ProbewrightHost.h"
#include "project/storage/project_node.h"
#include "project/types/event_items.h"
#include "project/types/node_info.h"

namespace pw::host {

inline constexpr GUID kEventControlType = MakeGuid("{5A3A8003-D32E-4A71-9A13-80EDE89D7E06}");

class THostEventControl final : public Implements<project::TpwProjectNode, IpwEventControl> {
 public:
  THostEventControl(IpwProjectNode* parent, const GUID& key);

  const std::vector<GUID>& Sets() const { return sets_; }
  // False (and nothing changed) when the set is handled already.
  bool AddSet(const GUID& set);

  // IpwEventControl
  HRESULT GetEventSetCount(std::int32_t* count) override;
  HRESULT GetEventSet(std::int32_t index, GUID* set) override;

 protected:
  bool Load() override;
  std::int32_t Save() override;

 private:
  std::vector<GUID> sets_;
};

// The records of the two types for the host's item-type list.
project::TProjectNodeInfo EventsTypeInfo();
project::TProjectNodeInfo EventControlTypeInfo();

// Makes the project handle the event set: the Events item and its first event control are made
// when missing and the set added. Done when the project handles the set now (Added: and did not
// before), else Failed with why not. Made: the items made, each after its parent (for the save:
// project::SaveProjectWithNewItems).
TStatus HandleEventSet(IcvBaseManager* manager, IpwProjectNode* project, const GUID& eventSet, bool* added = nullptr,
                       std::vector<ComPtr<IpwProjectNode>>* made = nullptr);

}  // namespace pw::host
