/*
 * Builds a fixed tree of processes and windows under a test host's Sys node, with identification
 * data and screen rectangles. AddSampleDesktop creates parents before children, because each
 * helper hangs its new node under an existing one, and then gives the form and the two buttons
 * their naming rules through Provide. The returned struct keeps pointers to the nodes, so a caller
 * can reach them without searching the tree.
 */
#include "host/samples/sample_desktop.h"

#include "host/name_mapping.h"
#include "host/test_host.h"
#include "interfaces/ProbewrightHost.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/kernel/kernel.h"

namespace pw::host {

namespace {

const GUID kNameTextKey = keys::kNodeNameText;

// The one name serves as creation argument, display text and ProcessName value. The identification
// pair refers to that member by name, so the spellings must agree.
ComPtr<TSysNode> AddProcess(TSysNode& sys, DWORD id, WideStringView name) {
  auto node = sys.AddChild(u"Process", {OleVariant(name)});
  node->SetProcess(static_cast<std::int32_t>(id), name, name);
  node->SetProperty(kNameTextKey, OleVariant(name));
  node->SetMemberValue(u"ProcessName", OleVariant(name));
  auto own = MakeObject<THostNodeIdentification>();
  own->properties = {{u"ProcessName", u"ProcessName"}};
  node->SetInterfaceObject(IpwNodeIdentification::iid, static_cast<IpwNodeIdentification*>(own.Get()));
  return node;
}

// Class, caption and index are both creation arguments and member values, and the identification
// pairs refer to those members. The display name is separate: the panels have an empty caption but
// are named "Panel".
ComPtr<TSysNode> AddWindow(TSysManager& tree, TSysNode& parent, WideStringView className, WideStringView caption,
                           std::int32_t index, WideStringView name, TSysManager::ScreenRect rect) {
  auto node = parent.AddChild(u"Window", {OleVariant(className), OleVariant(caption), OleVariant(index)});
  node->SetObjectType(kTestedWindowTypeKey);
  node->SetProperty(kNameTextKey, OleVariant(name));
  node->SetMemberValue(u"WndClass", OleVariant(className));
  node->SetMemberValue(u"WndCaption", OleVariant(caption));
  node->SetMemberValue(u"Index", OleVariant(index));
  auto own = MakeObject<THostNodeIdentification>();
  own->properties = {{u"WndClass", u"WndClass"}, {u"WndCaption", u"WndCaption"}, {u"Index", u"Index"}};
  node->SetInterfaceObject(IpwNodeIdentification::iid, static_cast<IpwNodeIdentification*>(own.Get()));
  // The tree holds the rectangle under the node's key, so the node must exist first.
  tree.SetScreenRect(node->Key(), rect);
  return node;
}

// The provider is registered in a services object, and that object on the node, so reaching the
// provider takes two lookups by interface id.
void Provide(TSysNode& node, std::vector<WideString> names, std::vector<WideString> extra, bool search, bool root) {
  auto provider = MakeObject<THostIdentificationProvider>();
  provider->identificationNames = std::move(names);
  provider->extraNames = std::move(extra);
  provider->searchCollisions = search;
  provider->isSearchRoot = root;
  auto services = MakeObject<THostNodeServices>();
  services->Set(IpwIdentificationProvider::iid, static_cast<IpwIdentificationProvider*>(provider.Get()));
  node.SetInterfaceObject(IpwSysNodeServices::iid, static_cast<IpwSysNodeServices*>(services.Get()));
}

}  // namespace

SampleDesktop AddSampleDesktop(TestHost& host) {
  TSysManager& tree = host.ObjectTree();
  TSysNode& sys = host.Sys();
  SampleDesktop d;
  sys.SetProperty(kNameTextKey, OleVariant(u"Sys"));
  d.process = AddProcess(sys, 4301, u"orders");
  // The rectangles nest: the form spans 100 to 500 across, its panels 110 to 290 and 300 to 490,
  // and each button lies inside its own panel.
  d.form = AddWindow(tree, *d.process, u"TOrderForm", u"Orders", 1, u"Orders", {100, 100, 500, 400});
  d.leftPanel = AddWindow(tree, *d.form, u"TPanel", u"", 1, u"Panel", {110, 150, 290, 390});
  d.rightPanel = AddWindow(tree, *d.form, u"TPanel", u"", 2, u"Panel", {300, 150, 490, 390});
  d.leftButton = AddWindow(tree, *d.leftPanel, u"TButton", u"OK", 1, u"OK", {120, 350, 200, 380});
  d.rightButton = AddWindow(tree, *d.rightPanel, u"TButton", u"OK", 1, u"OK", {310, 350, 390, 380});
  // Both buttons have the same class, caption and index 1, so only ControlId, the extra name given
  // below, tells them apart.
  d.leftButton->SetMemberValue(u"ControlId", OleVariant(11));
  d.rightButton->SetMemberValue(u"ControlId", OleVariant(12));
  Provide(*d.form, {u"WndClass", u"WndCaption"}, {}, false, true);
  for (auto* button : {d.leftButton.Get(), d.rightButton.Get()})
    Provide(*button, {u"WndClass", u"WndCaption", u"Index"}, {u"ControlId"}, true, false);
  // This node carries the running process's real id, unlike the fixed 4301 and 4302.
  d.ownProcess = AddProcess(sys, GetCurrentProcessId(), u"pwhost");
  d.ownWindow = AddWindow(tree, *d.ownProcess, u"TpwMain", u"pwhost", 1, u"pwhost", {600, 100, 900, 300});
  d.pdaProcess = AddProcess(sys, 4302, u"pda");
  d.screenPanel = AddWindow(tree, *d.pdaProcess, u"TpwPDAScreenPanel", u"", 1, u"Screen", {600, 400, 900, 700});
  return d;
}

}  // namespace pw::host
