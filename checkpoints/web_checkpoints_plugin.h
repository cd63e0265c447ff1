// TpwWebCheckpointsPlugin: the "Web Checkpoints" plug-in {54A60A13-...}, row 6 of the module's
// table, and its editor providers.
//
// Life: Initialize keeps the manager and registers the two editor providers (accessibility,
// comparison) with the host's provider registry {415B5AA1-...} (slot 20); without a registry
// nothing is registered, yet the plug-in counts as registered. Notify 4 or 5 and Finalize
// withdraw them (slot 21 with each editor key, asking for the registry again), once; after
// Notify 4 or 5 they stay withdrawn until the next Initialize. A provider edits an element whose
// editor key is its own; the comparison provider also opens a damaged WebComparison element (the
// host's stand-in, `damaged_elements.h`) in its read-only editor.
//
// Points (each answers the plug-in key):
// - IpwCheckpointFactoryList: 2 factories (accessibility, comparison) by key; GetFactory answers
//   nil until the checkpoint wizards exist (the host skips a nil factory);
// - IpwProjectItemTypeProvider: the three item types of item_types.h; CreateItem makes the
//   collection or an element for its type key (any other key: nil and S_OK), initialises it with
//   the context and, with creation parameters, asks them to validate (not valid: nil), opens the
//   item's file (created when missing) and gives it the parameters' name (refused: the node is
//   finalized, nil); the collection made with parameters is then saved (its persistent node's
//   slot 18). AddNewItem hands the plug-in itself as the factory to CreateNewChildItem;
// - IcvSettingsContributor: DeclareSettings registers "Update WebTesting elements" in the group it
//   is given; ReleaseSettings does nothing.
#pragma once

#include <array>

#include "interfaces/ProbewrightHost.h"
#include "openapps/plugin_base.h"

namespace pw::checkpoints {

struct TpwWebCheckpointEditorData {
  GUID editorKey;
  const char* iconName;
  const char16_t* caption;
};
extern const std::array<TpwWebCheckpointEditorData, 2> kWebCheckpointEditors;

// The keys of the two checkpoint factories (accessibility, comparison).
extern const std::array<GUID, 2> kWebCheckpointFactoryKeys;

class TpwWebCheckpointEditorProvider final : public Implements<TcvInterfacedObject, IpwProjectItemEditorProvider> {
 public:
  TpwWebCheckpointEditorProvider(IcvBaseManager* manager, const TpwWebCheckpointEditorData& data);

  HRESULT GetKey(GUID* key) override;
  void GetIconName(std::int8_t** name) override;
  HRESULT GetCaption(BSTR* caption) override;
  VARIANT_BOOL CanEdit(IUnknown* node) override;
  HRESULT CreateEditor(IUnknown* node, IUnknown** editor) override;
  std::int32_t GetProviderFlags() override { return 1; }

 private:
  TpwWebCheckpointEditorData data_;
  ComPtr<IcvBaseManager> manager_;
};

class TpwWebCheckpointsPlugin final
    : public Implements<TcvBasePlugin, IpwCheckpointFactoryList, IpwProjectItemTypeProvider, IcvSettingsContributor> {
 public:
  HRESULT GetKey(GUID* key) override { return TcvBasePlugin::GetKey(key); }
  bool EditorsRegistered() const { return editorsRegistered_; }

  // IpwCheckpointFactoryList
  std::int32_t GetCount() override { return 2; }
  void GetFactoryKey(std::int32_t index, GUID* key) override;
  void GetFactory(std::int32_t index, IUnknown** factory) override;
  // IpwProjectItemTypeProvider
  HRESULT GetItemTypeCount(std::int32_t* count) override;
  HRESULT CreateItem(const GUID& typeKey, const GUID& key, IpwProjectNodeConfigInfo* configInfo, IUnknown* context,
                     IpwProjectNode* parent, IpwProjectNode** node) override;
  HRESULT AddNewItem(IpwProjectNode* parent, const GUID& typeKey, BSTR name, IpwProjectNode** node) override;
  HRESULT GetItemTypeInfo(std::int32_t index, IpwProjectNodeInfo** info) override;
  // IcvSettingsContributor
  HRESULT DeclareSettings(IUnknown* group) override;
  HRESULT ReleaseSettings(IUnknown*) override { return S_OK; }

 protected:
  GUID DoGetKey() override;
  void DoInitialize(IcvBaseManager* manager) override;
  void DoFinalize() override;
  void DoNotify(std::int32_t code) override;

 private:
  void RegisterEditors();
  void UnregisterEditors();

  bool editorsRegistered_ = false;
};

ComPtr<IcvPlugin> CreateWebCheckpointsPlugin();

// A new node of one of the plug-in's item types (nil for another key), initialised with the
// manager; the collection is a container, the elements keep their data in files of their own.
ComPtr<IpwProjectNode> MakeCheckpointNode(IcvBaseManager* manager, const GUID& typeKey, const GUID& key,
                                          IpwProjectNode* parent);

}  // namespace pw::checkpoints
