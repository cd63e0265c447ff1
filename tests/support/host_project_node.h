// A plain project node of the tests and benchmarks (tests/support, the library pwtestsupport).
#pragma once

#include <map>
#include <vector>

#include "host/project_services.h"
#include "project/nodes/base_node.h"

namespace pw::host {

// A plain project node that tests and benchmarks place in the host's registry: a key, a type, a parent and, for
// Project nodes, a language.
// Its children are the ones added to it; attributes are what was set (others: E_INVALIDARG).
class THostProjectNode final : public Implements<ComObject, IpwProjectNode, IpwProject, IpwProjectContextItem,
                                                 IpwEventControl, project::IpwNodeNameView>,
                               public TNodeWithChildren {
 public:
  const WideString& NodeNameView() const override { return name_; }
  // The event sets the node handles as an event control of an Events item (IpwEventControl).
  void SetHandledEventSets(std::vector<GUID> sets) { eventSets_ = std::move(sets); }
  HRESULT GetEventSetCount(std::int32_t* count) override;
  HRESULT GetEventSet(std::int32_t index, GUID* set) override;
  THostProjectNode(IpwProjectNode* parent, const GUID& typeKey, WideStringView name, const GUID& key = GUID_NULL);
  void SetLanguageKey(const GUID& key) { languageKey_ = key; }
  void AddChild(IpwProjectNode* child) { children_.emplace_back(child); }
  // Lets the children and everything below them go (they hold their parent: the tree is a cycle
  // until then).
  void ClearChildren() override;
  // Attribute 0 is the file that keeps the node's data.
  void SetAttributeValue(std::int32_t id, const OleVariant& value) { attributes_[id] = value; }

  HRESULT GetKey(GUID* key) override;
  HRESULT GetName(BSTR* name) override;
  HRESULT SetName(BSTR name) override;
  HRESULT GetTypeKey(GUID* typeKey) override;
  HRESULT GetAttribute(std::int32_t id, VARIANT* value) override;
  HRESULT SetAttribute(std::int32_t id, const VARIANT& value) override;
  HRESULT GetGuidAttribute(std::int32_t index, GUID* value) override;
  HRESULT SetGuidAttribute(std::int32_t index, const GUID& value) override;
  HRESULT GetParent(IpwProjectNode** parent) override;
  HRESULT GetChildren(IpwProjectNodeIterator** children) override;
  HRESULT HasTests(VARIANT_BOOL* result) override;
  HRESULT GetTestContext(IUnknown** context) override;
  HRESULT GetTests(IpwTestIterator** tests) override;
  // IpwProject: attached and detached nodes are recorded.
  HRESULT GetLanguageKey(GUID* key) override;
  HRESULT NodeAttached(IpwProjectNode* node) override;
  HRESULT NodeDetached(IpwProjectNode* node) override;
  std::vector<WideString> Tracking() const { return tracking_; }
  // IpwProjectContextItem
  HRESULT GetInstanceKey(GUID* key) override;

 protected:
  void* GetInterface(const IID& riid) noexcept override;

 private:
  ComPtr<IpwProjectNode> parent_;
  GUID typeKey_, key_, instanceKey_{};
  WideString name_;
  GUID languageKey_{};
  std::vector<ComPtr<IpwProjectNode>> children_;
  std::map<std::int32_t, OleVariant> attributes_;
  std::vector<WideString> tracking_;
  std::vector<GUID> eventSets_;
};

}  // namespace pw::host
