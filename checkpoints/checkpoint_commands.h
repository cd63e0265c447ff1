// The checkpoint commands of `pwhost checkpoint` as library entries over a host manager and an
// open project: the item types the plug-in describes, a new WebAccessibility element (the
// Stores item and its WebTesting collection found or made on the way) and the elements of a
// project. The caller opens the project with the plug-in's item types known to the host and
// saves it.
#pragma once

#include <optional>
#include <vector>

#include "core/status.h"
#include "interfaces/ProbewrightHost.h"
#include "platform/com/comptr.h"

namespace pw::checkpoints {

struct TCheckpointTypeRecord {
  GUID key{}, parentKey{};
  std::vector<WideString> properties;  // 0 .. 13, as texts
  WideString defaultFileName, extension, category;
};
std::vector<TCheckpointTypeRecord> ListCheckpointTypes(IcvBaseManager* manager, IpwProjectItemTypeProvider* types);

// The checks of a --checks list ("alt,mailto" or "0,1"; names and indexes mixed, in the order
// given, each once); nullopt with Error set for a word that names no check.
std::optional<std::vector<std::size_t>> ParseCheckList(WideStringView list, WideString& error);

// Why a page moniker cannot be stored (nil when it can): a moniker is one line of text, so a
// control character (a tab, a line feed, ...) in it is refused, naming the character and where
// it stands. The add entries below check it before anything is made.
std::optional<WideString> PageMonikerFault(WideStringView moniker);
// Why no element can be added to the project's WebTesting collection, before anything is made: a
// damaged Stores item or collection (common/damaged_elements.h: DamagedStoresOf), or a file in the
// way of the Stores item or the collection that is to be made (another project's, in the same
// folder: project::NewChildItemFileRefusal); nullopt when an element can be added. The add entries
// and the wizards' factories refuse with it.
std::optional<WideString> CheckpointStoresFault(IcvBaseManager* manager, IpwProjectNode* project);
// Checks the name (as below) and finds or makes the Stores item, the collection and an element of
// the type: Done with `element` set when it was made, else Failed with the reasons.
TStatus MakeCheckpointElement(IcvBaseManager* manager, IpwProjectNode* project, WideStringView name,
                              const GUID& typeKey, ComPtr<IpwProjectNode>& element);
// Checks the name first (the Stores rules: an identifier not starting with "_"; no element of
// that name ignoring case): a refused name changes nothing. Then finds or makes the Stores item,
// the collection and the element, and writes the page and the checks into it. Done with the
// element in `added` (when given), else Failed with why nothing was added (the messenger's
// messages come on their own).
TStatus AddAccessibilityCheckpoint(IcvBaseManager* manager, IpwProjectNode* project, WideStringView name,
                                   WideStringView moniker, const std::vector<std::size_t>& checks,
                                   ComPtr<IpwProjectNode>* added = nullptr);

struct TCheckpointElement {
  WideString name, typeName, file;
  // The accessibility element's page and checks (by short name); empty for others.
  WideString page;
  std::vector<WideString> checks;
  // The comparison element's fields as "key=value" texts (compare/comparison_commands.h).
  std::vector<WideString> comparison;
  // A damaged element (`damaged_elements.h`): what is wrong, by name, file and reason; empty for
  // an element that loaded.
  WideString damage;
};
// The elements of the project's WebTesting collection, in child order; none without one. Raises
// with the damage's text when the Stores item or the collection is damaged (nothing below them is
// known then).
std::vector<TCheckpointElement> ListCheckpointElements(IpwProjectNode* project);

// The project's Stores item and its WebTesting collection (nil when missing).
ComPtr<IpwProjectNode> FindWebTestingCollection(IpwProjectNode* project);

}  // namespace pw::checkpoints
