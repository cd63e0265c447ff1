/*
 * Connects the web checkpoint items to the host: it registers editor providers, hands out
 * checkpoint factories, creates project nodes and declares one option. Initialization acquires the
 * shared settings manager and registers a provider for each row of kWebCheckpointEditors;
 * finalization undoes both in reverse order. A provider first looks for a damaged comparison and
 * otherwise lets the element itself supply its editor key and editor. CreateItem builds a node
 * through MakeCheckpointNode and fills it from the creation parameters, finalizing it when a step
 * refuses. Results leave through out parameters, often with S_OK and a null pointer meaning that
 * nothing was made.
 */
#include "checkpoints/web_checkpoints_plugin.h"

#include <cstring>
#include <optional>

#include "checkpoints/accessibility_item.h"
#include "checkpoints/checkpoint_factories.h"
#include "checkpoints/common/checkpoint_keys.h"
#include "checkpoints/compare/ui/cmp_item_editor.h"
#include "checkpoints/comparison_item.h"
#include "checkpoints/common/damaged_elements.h"
#include "checkpoints/item_types.h"
#include "checkpoints/ui/ui_settings_manager.h"
#include "checkpoints/webtesting_collection.h"
#include "core/host/host_services.h"
#include "core/host/host_settings.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "openapps/registrator.h"
#include "platform/automation/bstr.h"
#include "platform/automation/out_params.h"
#include "platform/com/safecall.h"
#include "platform/com/task_memory.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/rtl_lists.h"
#include "platform/rtl/strings.h"
#include "project/storage/node_file_helpers.h"
#include "project/storage/node_storage.h"

namespace pw::checkpoints {

// The rows hold pointers to string literals, so the copy each provider takes of its row stays
// valid without owning the text.
const std::array<TpwWebCheckpointEditorData, 2> kWebCheckpointEditors = {{
    {kAccessibilityEditorKey, "ICON_WEBACC", u"TODO: Accessibility Checkpoint Editor"},
    {kComparisonEditorKey, "ICON_WEBCMP", u"TODO: Compare Page Editor"},
}};

// GetFactoryKey and GetFactory are called with the same index, so this order has to match the one
// CreateWebCheckpointFactory uses, and the size has to match GetCount.
const std::array<GUID, 2> kWebCheckpointFactoryKeys = {kWebAccessibilityFactoryKey, kWebCompareFactoryKey};

namespace {

constexpr WideStringView kOptionName = u"Update WebTesting elements";
constexpr WideStringView kOptionDescription =
    u"If this option is set to True, the data stored in WebTesting elements will be updated when the Compare method "
    u"is called.";

// The value of the creation parameter "Name" (its caption without "&"); empty when there is none.
WideString ConfigName(IpwProjectNodeConfigInfo* config) {
  std::int32_t count = 0;
  SafeCallCheck(config->GetCount(&count));
  for (std::int32_t i = 0; i < count; ++i) {
    BString caption;
    SafeCallCheck(config->GetName(i, caption.Put()));
    WideString plain;
    // Captions may carry a "&" before their shortcut letter: "&Name" and "Na&me" both become
    // "Name" and match below.
    for (char16_t c : caption.View())
      if (c != u'&') plain += c;
    // The first matching caption wins; later parameters with the same caption are not read.
    if (!SameTextIgnoringCase(plain, u"Name")) continue;
    OleVariant value;
    SafeCallCheck(config->GetValue(i, value.Put()));
    return value.AsString();
  }
  return {};
}

// Used for a node that was initialized but will not be handed out. A node without the internal
// interface is left as it is.
void FinalizeNode(IpwProjectNode* node) {
  if (auto internal = QueryAs<IpwProjectNodeInternal>(node)) internal->Finalize();
}

}  // namespace

// ---- Editor providers --------------------------------------------------------------------------

TpwWebCheckpointEditorProvider::TpwWebCheckpointEditorProvider(IcvBaseManager* manager,
                                                               const TpwWebCheckpointEditorData& data)
    : data_(data), manager_(manager) {}

HRESULT TpwWebCheckpointEditorProvider::GetKey(GUID* key) {
  return SafeCall([&] { SetOutValue(key, data_.editorKey); });
}

void TpwWebCheckpointEditorProvider::GetIconName(std::int8_t** name) {
  if (!name) return;
  *name = nullptr;
  const std::size_t length = data_.iconName ? std::strlen(data_.iconName) : 0;
  if (length == 0) return;
  // The copy is task memory, which the caller frees. The extra byte holds the terminator:
  // "ICON_WEBACC" has 11 characters, so 12 bytes are copied. The method has no result code, so a
  // failed allocation shows as a null name.
  auto* copy = static_cast<std::int8_t*>(CoTaskMemAlloc(length + 1));
  if (!copy) return;
  std::memcpy(copy, data_.iconName, length + 1);
  *name = copy;
}

HRESULT TpwWebCheckpointEditorProvider::GetCaption(BSTR* caption) {
  return SafeCall([&] { SetOut(caption, WideStringView(data_.caption)); });
}

namespace {

// A damaged WebComparison element (its host's stand-in), which the comparison editor shows
// read-only.
std::optional<TDamagedElement> DamagedComparison(const TpwWebCheckpointEditorData& data, IUnknown* node) {
  // The accessibility provider stops here, so a damaged element is offered by the comparison
  // provider alone.
  if (data.editorKey != kComparisonEditorKey) return std::nullopt;
  auto damaged = DamagedElementOf(QueryAs<IpwProjectNode>(node).Get());
  if (damaged && damaged->typeName != u"WebComparison") return std::nullopt;
  return damaged;
}

}  // namespace

VARIANT_BOOL TpwWebCheckpointEditorProvider::CanEdit(IUnknown* node) {
  // Damaged elements are tested first, as in CreateEditor, so both methods choose the same route
  // for a node.
  if (DamagedComparison(data_, node)) return VARIANT_TRUE;
  auto editable = QueryAs<IpwEditableItem>(node);
  GUID key{};
  // The key is compared after GetEditorKey has succeeded; an element that fails to give one is not
  // editable here.
  return editable && Succeeded(editable->GetEditorKey(&key)) && key == data_.editorKey ? VARIANT_TRUE : VARIANT_FALSE;
}

HRESULT TpwWebCheckpointEditorProvider::CreateEditor(IUnknown* node, IUnknown** editor) {
  if (!editor) return E_POINTER;
  *editor = nullptr;
  if (const auto damaged = DamagedComparison(data_, node))
    return CreateDamagedWebCmpEditor(manager_.Get(), *damaged, editor);
  auto editable = QueryAs<IpwEditableItem>(node);
  // An element that offers no editor is not an error: the caller gets S_OK and a null editor, so
  // it has to test the pointer too. The editor key is not compared here; CanEdit does that.
  if (!editable) return S_OK;
  return editable->CreateEditor(editor);
}

// ---- The plug-in -------------------------------------------------------------------------------

GUID TpwWebCheckpointsPlugin::DoGetKey() { return kWebCheckpointsPluginKey; }

void TpwWebCheckpointsPlugin::DoInitialize(IcvBaseManager* manager) {
  // RegisterEditors asks Manager() for the registry, so the base class initializes first.
  TcvBasePlugin::DoInitialize(manager);
  // The module's forms follow the host's schemes through the shared settings manager, which the
  // plug-in keeps for its life (a failed creation raises and keeps nothing).
  AcquireUISettingsManager(manager);
  RegisterEditors();
}

void TpwWebCheckpointsPlugin::DoNotify(std::int32_t code) {
  TcvBasePlugin::DoNotify(code);
  // Withdrawing here clears editorsRegistered_, so the later DoFinalize does not withdraw the
  // providers a second time.
  if (code == 4 || code == 5) UnregisterEditors();
}

void TpwWebCheckpointsPlugin::DoFinalize() {
  // The editors go first, because withdrawing them needs Manager(). The settings manager is
  // released last, mirroring DoInitialize.
  UnregisterEditors();
  TcvBasePlugin::DoFinalize();
  ReleaseUISettingsManager();
}

void TpwWebCheckpointsPlugin::RegisterEditors() {
  if (editorsRegistered_) return;
  if (auto registry = GetHostService<IpwReloadNotices>(Manager(), services::kProviderRegistry)) {
    for (const auto& data : kWebCheckpointEditors) {
      // The local reference ends with each turn of the loop. The plug-in keeps no pointer to its
      // providers and withdraws them by editor key.
      auto provider = MakeObject<TpwWebCheckpointEditorProvider>(Manager(), data);
      SafeCallCheck(registry->RegisterEditorProvider(static_cast<IpwProjectItemEditorProvider*>(provider.Get())));
    }
  }
  editorsRegistered_ = true;
}

void TpwWebCheckpointsPlugin::UnregisterEditors() {
  if (!editorsRegistered_) return;
  // Cleared before the calls, so a withdrawal that raises is not tried again by the next notice or
  // by DoFinalize.
  editorsRegistered_ = false;
  if (!Manager()) return;
  if (auto registry = GetHostService<IpwReloadNotices>(Manager(), services::kProviderRegistry))
    for (const auto& data : kWebCheckpointEditors) SafeCallCheck(registry->UnregisterEditorProvider(data.editorKey));
}

void TpwWebCheckpointsPlugin::GetFactoryKey(std::int32_t index, GUID* key) {
  // An index outside 0 and 1 gives GUID_NULL, and the range is checked before the cast to an
  // unsigned index.
  if (!key) return;
  *key = index >= 0 && index < 2 ? kWebCheckpointFactoryKeys[static_cast<std::size_t>(index)] : GUID_NULL;
}

void TpwWebCheckpointsPlugin::GetFactory(std::int32_t index, IUnknown** factory) {
  if (!factory) return;
  *factory = nullptr;
  // Detach passes the reference to the caller. This method has no result code, so an exception
  // must not leave it.
  try {
    *factory = CreateWebCheckpointFactory(Manager(), index).Detach();
  } catch (...) {
    // A plain call: a factory that cannot be made is none.
  }
}

HRESULT TpwWebCheckpointsPlugin::GetItemTypeCount(std::int32_t* count) {
  return SafeCall([&] { SetOutValue(count, kItemTypeCount); });
}

HRESULT TpwWebCheckpointsPlugin::GetItemTypeInfo(std::int32_t index, IpwProjectNodeInfo** info) {
  return SafeCall([&] {
    ComPtr<IpwProjectNodeInfo> made = MakeObject<project::TpwFileProjectNodeInfo>(Manager(), ItemTypeRecord(index));
    SetOut(info, made);
  });
}

// Each branch makes the object for one type key and asks it for its node interface.
ComPtr<IpwProjectNode> MakeCheckpointNode(IcvBaseManager* manager, const GUID& typeKey, const GUID& key,
                                          IpwProjectNode* parent) {
  ComPtr<IpwProjectNodeInternal> node;
  if (typeKey == kWebTestingCollectionType)
    node = QueryAs<IpwProjectNodeInternal>(MakeObject<TpwWebCheckpointsProjectItem>(parent, typeKey, key)->AsNode());
  else if (typeKey == kWebAccessibilityType)
    node = QueryAs<IpwProjectNodeInternal>(MakeObject<TpwWebAccProjectItem>(parent, typeKey, key)->AsNode());
  else if (typeKey == kWebComparisonType)
    node = QueryAs<IpwProjectNodeInternal>(MakeObject<TpwWebCmpProjectItem>(parent, typeKey, key)->AsNode());
  // An unknown type key ends here, before Initialize. A failing Initialize raises, so callers
  // never receive a half-initialized node.
  if (!node) return nullptr;
  SafeCallCheck(node->Initialize(manager));
  return ComPtr<IpwProjectNode>(node.Get());
}

HRESULT TpwWebCheckpointsPlugin::CreateItem(const GUID& typeKey, const GUID& key, IpwProjectNodeConfigInfo* configInfo,
                                            IUnknown* context, IpwProjectNode* parent, IpwProjectNode** node) {
  return SafeCall([&] {
    // Cleared first, so every early return below leaves the caller with null and S_OK.
    SetOut(node, ComPtr<IpwProjectNode>());
    // The context's own manager takes precedence; the plug-in's manager is used when the context
    // offers none.
    ComPtr<IcvBaseManager> manager = QueryAs<IcvBaseManager>(context);
    if (!manager) manager = Manager();
    auto made = MakeCheckpointNode(manager.Get(), typeKey, key, parent);
    if (!made) return;
    // Without parameters the node is returned just initialized: no file is opened, no name set and
    // nothing saved.
    if (configInfo) {
      std::int32_t bad = -1;
      VARIANT_BOOL confirmed = VARIANT_FALSE;
      SafeCallCheck(configInfo->Validate(&bad, &confirmed));
      // The node already exists at this point, so a refusal has to finalize it before returning.
      if (!confirmed) {
        FinalizeNode(made.Get());
        return;
      }
      const WideString name = ConfigName(configInfo);
      if (auto file = QueryAs<IpwFileProjectNodeConfigInfo>(configInfo)) {
        BString path;
        SafeCallCheck(file->GetFullFileName(path.Put()));
        auto fileNode = QueryAs<IpwFileNode>(made.Get());
        VARIANT_BOOL loaded = VARIANT_FALSE;
        // Three outcomes count as refusal: the node has no file interface, the call fails, or it
        // succeeds but reports nothing loaded. The tests run in this order, so fileNode is never
        // used when null.
        if (!fileNode || Failed(fileNode->ReloadFromFile(path.Get(), VARIANT_TRUE, &loaded)) || !loaded) {
          FinalizeNode(made.Get());
          return;
        }
      }
      // An empty name, from a missing or blank parameter, leaves the node's name alone.
      if (!name.empty() && Failed(made->SetName(BString(name).Get()))) {
        FinalizeNode(made.Get());
        return;
      }
      if (typeKey == kWebTestingCollectionType)
        if (auto persistent = QueryAs<IpwPersistentProjectNode>(made.Get())) {
          try {
            // A failed save raises, and the handler then decides. If NewItemFileFault returns
            // text, the node is still handed out below; if it returns nothing, the node is
            // finalized and the error goes on.
            SafeCallCheck(persistent->SaveNode());
          } catch (const Exception&) {
            // A file another program made meanwhile is left to the caller, who refuses the node
            // naming it (project::NewItemFileFault); any other failure goes on.
            if (project::NewItemFileFault(manager.Get(), made.Get()).empty()) {
              FinalizeNode(made.Get());
              throw;
            }
          }
        }
    }
    SetOut(node, made);
  });
}

HRESULT TpwWebCheckpointsPlugin::AddNewItem(IpwProjectNode* parent, const GUID& typeKey, BSTR name,
                                            IpwProjectNode** node) {
  return SafeCall([&] {
    // The cast picks the item type interface out of the several this class implements, so the
    // plug-in itself is passed as the provider for the new child.
    SetOut(node, project::CreateNewChildItem(Manager(), static_cast<IpwProjectItemTypeProvider*>(this), parent, typeKey,
                                             BstrView(name)));
  });
}

HRESULT TpwWebCheckpointsPlugin::DeclareSettings(IUnknown* group) {
  return SafeCall([&] {
    auto owner = QueryAs<IpwSettingsItem>(group);
    // OleError has to leave by raising, since owner is used straight after; SafeCall then answers
    // the caller.
    if (!owner) OleError(E_INVALIDARG);
    RegisterSetting(owner.Get(), 1, kUpdateWebTestingElementsOption, keys::kOptionsGroup, kOptionName,
                    kOptionDescription, OleVariant(false).Get(), u"General", true);
  });
}

ComPtr<IcvPlugin> CreateWebCheckpointsPlugin() {
  // The returned pointer takes its own reference before the temporary from MakeObject releases its
  // one.
  return ComPtr<IcvPlugin>(MakeObject<TpwWebCheckpointsPlugin>().Get());
}

}  // namespace pw::checkpoints
