/*
 * Answers the COM interfaces of a project tree node from plain fields that its owner fills through
 * the class's own setters. Which interfaces a node offers depends on those fields, so the type key
 * and the event sets decide what a query finds. References run both down to the children and up to
 * the parent, which makes the teardown at the end part of the node's normal use.
 */
#include "tests/support/host_project_node.h"

#include "platform/com/safecall.h"
#include "project/nodes/base_node.h"

namespace pw::host {

THostProjectNode::THostProjectNode(IpwProjectNode* parent, const GUID& typeKey, WideStringView name, const GUID& key)
    : parent_(parent), typeKey_(typeKey), key_(key), name_(name) {
  // GUID_NULL stands for "no key given" and gets a fresh one. The instance key is new for each
  // object, so two nodes built with the same key still differ by it.
  if (key_ == GUID_NULL) OleCheck(CreateGuid(key_));
  OleCheck(CreateGuid(instanceKey_));
}

void* THostProjectNode::GetInterface(const IID& riid) noexcept {
  // Only Project nodes answer the project interface.
  if (riid == IpwProject::iid && typeKey_ != keys::kProjectNodeType) return nullptr;
  // Only nodes given event sets are event controls.
  if (riid == IpwEventControl::iid && eventSets_.empty()) return nullptr;
  return Implements::GetInterface(riid);
}

HRESULT THostProjectNode::GetEventSetCount(std::int32_t* count) {
  return SafeCall([&] { SetOutValue(count, static_cast<std::int32_t>(eventSets_.size())); });
}
HRESULT THostProjectNode::GetEventSet(std::int32_t index, GUID* set) {
  return SafeCall([&] {
    // The check comes ahead of the cast: -1 as a std::size_t would be a huge index far outside the
    // vector.
    CheckIndex(index, eventSets_.size());
    SetOutValue(set, eventSets_[static_cast<std::size_t>(index)]);
  });
}

HRESULT THostProjectNode::GetKey(GUID* key) {
  return SafeCall([&] { SetOutValue(key, key_); });
}
HRESULT THostProjectNode::GetName(BSTR* name) {
  return SafeCall([&] { SetOut(name, name_); });
}
HRESULT THostProjectNode::SetName(BSTR name) {
  return SafeCall([&] { name_ = WideString(BstrView(name)); });
}
HRESULT THostProjectNode::GetTypeKey(GUID* typeKey) {
  return SafeCall([&] { SetOutValue(typeKey, typeKey_); });
}
HRESULT THostProjectNode::GetAttribute(std::int32_t id, VARIANT* value) {
  auto at = attributes_.find(id);
  // An id nobody set leaves the caller's VARIANT untouched.
  if (at == attributes_.end()) return E_INVALIDARG;
  return SafeCall([&] { SetOut(value, at->second); });
}
HRESULT THostProjectNode::SetAttribute(std::int32_t, const VARIANT&) { return E_INVALIDARG; }
HRESULT THostProjectNode::GetGuidAttribute(std::int32_t, GUID*) { return E_INVALIDARG; }
HRESULT THostProjectNode::SetGuidAttribute(std::int32_t, const GUID&) { return E_INVALIDARG; }
HRESULT THostProjectNode::GetParent(IpwProjectNode** parent) {
  return SafeCall([&] { SetOut(parent, parent_); });
}
HRESULT THostProjectNode::GetChildren(IpwProjectNodeIterator** children) {
  return SafeCall([&] { SetOut(children, project::MakeNodeListIterator(children_)); });
}
HRESULT THostProjectNode::HasTests(VARIANT_BOOL* result) {
  return SafeCall([&] { SetOutValue<VARIANT_BOOL>(result, VARIANT_FALSE); });
}
HRESULT THostProjectNode::GetTestContext(IUnknown** context) {
  return SafeCall([&] { SetOut(context, ComPtr<IUnknown>()); });
}
HRESULT THostProjectNode::GetTests(IpwTestIterator** tests) {
  return SafeCall([&] { SetOut(tests, project::MakeEmptyTestIterator()); });
}
HRESULT THostProjectNode::GetInstanceKey(GUID* key) {
  return SafeCall([&] { SetOutValue(key, instanceKey_); });
}
HRESULT THostProjectNode::NodeAttached(IpwProjectNode* node) {
  return SafeCall([&] {
    BString name;
    // The name is read before anything is recorded, so a node whose GetName fails leaves no entry.
    // A null node is recorded without asking for a name.
    if (node) OleCheck(node->GetName(name.Put()));
    tracking_.push_back(u"attached " + name.Str());
  });
}
HRESULT THostProjectNode::NodeDetached(IpwProjectNode* node) {
  return SafeCall([&] {
    BString name;
    if (node) OleCheck(node->GetName(name.Put()));
    tracking_.push_back(u"detached " + name.Str());
  });
}
HRESULT THostProjectNode::GetLanguageKey(GUID* key) {
  return SafeCall([&] { SetOutValue(key, languageKey_); });
}
void THostProjectNode::ClearChildren() {
  // The list moves into a local first, so a call that comes back to this node during the walk
  // finds no children. Releasing the local at the end may drop the last reference to this node,
  // held by a child's parent_, and by then no member is in use.
  auto children = std::move(children_);
  children_.clear();
  for (auto& child : children) {
    // Children of another class are only released; their own subtrees are not walked.
    if (auto* node = dynamic_cast<THostProjectNode*>(child.Get())) node->ClearChildren();
  }
}

}  // namespace pw::host
