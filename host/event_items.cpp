/*
 * Keeps the event sets of an event control in a vector of GUIDs and mirrors them to numbered
 * string properties of its data node. Load refills the vector from those properties after the base
 * node has loaded, and Save rewrites them before the base node saves; AddSet changes memory only
 * and reports it through Changed. HandleEventSet ties this together: it finds or makes the Events
 * item under the project, then a control under that item, and adds the set to the control. The
 * type records mirror the same tree, the control's naming the Events type as its parent and the
 * Events record naming the project type.
 */
#include "host/event_items.h"

#include <algorithm>

#include "core/options/options_intf.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/com/guid.h"
#include "platform/com/safecall.h"
#include "platform/rtl/strings.h"
#include "project/container/child_items.h"
#include "project/container/item_helpers.h"

namespace pw::host {

namespace {
const WideString kSetsNode = u"Event Sets";
const WideString kSetPrefix = u"Set";

const GUID kEventsTypeKey = project::kEventsItemType;
const GUID kEventControlTypeKey = kEventControlType;
const GUID kProjectParentKey = keys::kProjectNodeType;
const WideString kEventsName = u"Events";
const WideString kEventsDescription = u"The events the project handles.";
const WideString kEventsExtension = u".pwEvents";
const WideString kEventControlName = u"EventControl";
const WideString kEventControlCaption = u"Event Control";
const WideString kEventControlDescription = u"An event control: the event sets the project handles.";
const WideString kEventControlExtension = u".pwEvc";
const WideString kHostPlugin = u"Probewright";
}  // namespace

THostEventControl::THostEventControl(IpwProjectNode* parent, const GUID& key)
    : Implements(parent, kEventControlType, key, project::kFileStorageKind) {}

bool THostEventControl::AddSet(const GUID& set) {
  // The search keeps the list free of duplicates and in the order added. Changed is reached only
  // by a real addition, so naming a set again reports no change.
  if (std::find(sets_.begin(), sets_.end(), set) != sets_.end()) return false;
  sets_.push_back(set);
  Changed(true);
  return true;
}

HRESULT THostEventControl::GetEventSetCount(std::int32_t* count) {
  return SafeCall([&] { SetOutCount(count, sets_); });
}
HRESULT THostEventControl::GetEventSet(std::int32_t index, GUID* set) {
  return SafeCall([&] {
    // The index counts from 0 while the stored names count from 1, so index 0 is the set saved as
    // "Set1". The check comes before the cast, which would turn a negative index into a huge one.
    CheckIndex(index, sets_.size());
    SetOutValue(set, sets_[static_cast<std::size_t>(index)]);
  });
}

bool THostEventControl::Load() {
  if (!project::TpwProjectNode::Load()) return false;
  // Emptied so that a second load replaces the sets instead of appending to them. Without a data
  // node the control ends up with none.
  sets_.clear();
  if (auto data = DataNode()) {
    ComPtr<IcvOptionsNode> node;
    OleCheck(data->GetNode(kSetsNode, node.Put()));
    ComPtr<IcvOptionsProperties> properties;
    OleCheck(node->GetProperties(properties.Put()));
    // "Set1", "Set2", ... up to the first one missing.
    for (long long n = 1;; ++n) {
      // The names must run without gaps: with "Set1", "Set2" and "Set4" stored, n = 3 finds
      // nothing, the loop ends and "Set4" is not read.
      const WideString name = kSetPrefix + IntToWide(n);
      WordBool exists = false;
      OleCheck(properties->PropertyExists(name, &exists));
      if (!exists) break;
      WideString value;
      OleCheck(properties->GetString(name, u"", &value));
      const auto set = GuidFromString(WideStringView(value));
      // A skipped value still uses up its number. Positions in sets_ can therefore differ from the
      // stored numbers until the next Save renumbers them.
      if (set && std::find(sets_.begin(), sets_.end(), *set) == sets_.end()) sets_.push_back(*set);
    }
  }
  ResetModified();
  return true;
}

std::int32_t THostEventControl::Save() {
  if (auto data = DataNode()) {
    ComPtr<IcvOptionsNode> node;
    OleCheck(data->GetNode(kSetsNode, node.Put()));
    ComPtr<IcvOptionsProperties> properties;
    OleCheck(node->GetProperties(properties.Put()));
    // Load can leave fewer sets than the file names. From Set1 = A, Set2 = A, Set3 = B it keeps A
    // and B; without the Clear, the old "Set3" would stay behind the new "Set1" and "Set2".
    OleCheck(properties->Clear());
    for (std::size_t i = 0; i < sets_.size(); ++i)
      OleCheck(
          properties->SetString(kSetPrefix + IntToWide(static_cast<long long>(i + 1)), GuidToWideString(sets_[i])));
  }
  return project::TpwProjectNode::Save();
}

project::TProjectNodeInfo EventsTypeInfo() {
  auto info = project::FileItemTypeInfo(kEventsTypeKey, kEventsName, kEventsName, kEventsDescription, kProjectParentKey,
                                        kEventsName, kEventsExtension, kHostPlugin);
  info.singleInstance = true;
  return info;
}

project::TProjectNodeInfo EventControlTypeInfo() {
  auto info = project::FileItemTypeInfo(kEventControlTypeKey, kEventControlName, kEventControlCaption,
                                        kEventControlDescription, kEventsTypeKey, kEventControlName,
                                        kEventControlExtension, kHostPlugin);
  info.numberedNames = true;
  return info;
}

TStatus HandleEventSet(IcvBaseManager* manager, IpwProjectNode* project, const GUID& eventSet, bool* added,
                       std::vector<ComPtr<IpwProjectNode>>* made) {
  TStatus status;
  std::vector<WideString> reasons;
  // Given the project, a file in the way of a new item that is no provable leftover of the
  // project's own is refused and kept (no question a command cannot answer).
  const auto findOrMake = [&](IpwProjectNode* parent, const GUID& type) {
    // Looked up before the call, because afterwards an item just made could not be told from one
    // that was there already.
    const bool there = project::FindChildItemByType(parent, type) != nullptr;
    auto child = project::FindOrMakeChildItem(manager, parent, type, {}, reasons, project);
    if (child && !there && made) made->push_back(child);
    return child;
  };
  auto events = findOrMake(project, project::kEventsItemType);
  ComPtr<IpwProjectNode> control;
  // Without an Events item there is no parent for a control, so control stays null and both
  // failures leave through the branch below with the reasons gathered so far.
  if (events) control = findOrMake(events.Get(), kEventControlType);
  if (!control) {
    status.code = StatusCode::Failed;
    status.Add(reasons);
    return status;
  }
  // AddSet belongs to the class and not to the node interface, so the concrete type is needed. On
  // this failure, as on the one above, added is not written, though made may already hold new
  // items.
  auto* own = dynamic_cast<THostEventControl*>(control.Get());
  if (!own) {
    status.Add(reasons);
    status.Fail(u"The Events item's event control is none of the host's.");
    return status;
  }
  // A set that is handled already is no failure: the status is returned as it started, and only
  // added tells the two cases apart.
  const bool addedNow = own->AddSet(eventSet);
  if (added) *added = addedNow;
  return status;
}

}  // namespace pw::host
