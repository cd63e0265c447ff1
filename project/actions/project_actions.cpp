/*
 * Connects the constant action tables to the host's action and menu services. Actions are created
 * from a table row, given their properties and then added under a context, while handlers are
 * registered separately by key. Menus are looked up first and created only when absent, then
 * emptied and refilled by one shared routine. A missing action service raises an error, whereas a
 * missing menu service yields a null result or plainer menu items.
 */
#include "project/actions/project_actions.h"

#include <vector>

#include "core/host/host_services.h"
#include "platform/automation/bstr.h"
#include "platform/automation/variant.h"
#include "platform/com/safecall.h"
#include "platform/ui/resources.h"
#include "project/nodes/project_helpers.h"
#include "platform/rtl/update_scope.h"

namespace pw::project {

namespace {
// Never returns null: a missing manager, service or interface raises instead. The caller chooses
// the interface to query, kActionRegistryIid for handlers or the service's own iid for creating
// actions, and the result is held as IpwActionService either way.
ComPtr<IpwActionService> RequireActions(IcvBaseManager* manager, const IID& iid) {
  ComPtr<IUnknown> service;
  if (!manager) throw EOleSysError(u"No host manager.", E_POINTER);
  SafeCallCheck(manager->GetService(services::kActions, service.Put()));
  ComPtr<IpwActionService> actions;
  if (!service || Failed(service->QueryInterface(iid, actions.PutVoid())) || !actions) RaiseInterfaceCastError();
  return actions;
}
}  // namespace

void RegisterContextActions(IcvBaseManager* manager, const GUID& contextKey, std::span<const GUID> actionKeys,
                            IpwProjectActionHandler* handler) {
  auto actions = RequireActions(manager, kActionRegistryIid);
  for (const GUID& key : actionKeys) SafeCallCheck(actions->RegisterHandler(key, contextKey, handler));
}

// Has to be given the same context key as the registration, since a handler is found by action key
// and context together.
void UnregisterContextActions(IcvBaseManager* manager, const GUID& contextKey, std::span<const GUID> actionKeys) {
  auto actions = RequireActions(manager, kActionRegistryIid);
  for (const GUID& key : actionKeys) SafeCallCheck(actions->UnregisterHandler(key, contextKey));
}

void ResetNewItemActionTitle(IpwAction* action) {
  if (!action) return;
  // Reads row 0 of the table, so it depends on New Item staying first there.
  SafeCallCheck(action->SetProperty(3, OleVariant(NodeActions()[0].Title).Get()));
}

// Returns null where RequireActions would raise, so callers have to test the result.
ComPtr<IpwMenuService> GetMenuService(IcvBaseManager* manager) {
  if (!manager) return nullptr;
  ComPtr<IUnknown> service;
  if (Failed(manager->GetService(services::kMenus, service.Put())) || !service) return nullptr;
  return CastHostObject<IpwMenuService>(service.Get());
}

GUID GroupKeyOf(const GUID* group) { return group ? *group : GUID_NULL; }

ComPtr<IpwAction> CreateActionFromDescription(IcvBaseManager* manager, const TActionDescription& d,
                                              const GUID& contextKey) {
  auto actions = RequireActions(manager, IpwActionService::iid);
  ComPtr<IpwAction> action;
  SafeCallCheck(actions->CreateAction(d.Kind, d.Key, BString(d.Category ? d.Category : u"").Get(),
                                      ToWordBool(d.Flag != 0), GroupKeyOf(d.Group), action.Put()));
  // A call that succeeds but hands back no object is treated as a failure, because the action is
  // dereferenced next.
  if (!action) throw EOleSysError(u"The host made no action.", E_UNEXPECTED);
  SafeCallCheck(action->SetProperty(1, OleVariant(d.Caption).Get()));
  SafeCallCheck(action->SetProperty(2, OleVariant(d.Hint).Get()));
  SafeCallCheck(action->SetProperty(3, OleVariant(d.Title).Get()));
  SafeCallCheck(action->SetProperty(4, OleVariant(d.Command).Get()));
  // The pointer is tested before its first character is read. Check Out loads "CHECKOUT", while
  // Reload, with "", skips this step.
  if (d.Kind != 0 && d.BitmapName && *d.BitmapName) {
    HBITMAP bitmap = LoadModuleBitmap(d.BitmapName);
    HRESULT hr = action->SetProperty(100, OleVariant(static_cast<std::int32_t>(bitmap)).Get());
    // If the host refuses the handle, the bitmap is freed here, before the check below raises.
    // After success it is not deleted here, as the action then refers to it.
    if (Failed(hr)) DeleteGdiObject(bitmap);
    SafeCallCheck(hr);
  }
  // Added last, so the context receives the action with its properties already set.
  SafeCallCheck(actions->AddAction(contextKey, action.Get()));
  return action;
}

ComPtr<IpwMenu> GetOrCreateMenu(IcvBaseManager* manager, const GUID& parentKey, const GUID& key) {
  auto menus = GetMenuService(manager);
  if (!menus) return nullptr;
  ComPtr<IpwMenu> menu;
  SafeCallCheck(menus->FindMenu(key, menu.Put()));
  // A successful lookup that leaves the pointer null means there is no such menu yet; a failed
  // lookup is an error and creates nothing.
  if (!menu) SafeCallCheck(menus->CreateMenu(parentKey, key, menu.Put()));
  return menu;
}

ComPtr<IpwMenu> GetOrCreateSubmenu(IcvBaseManager* manager, const GUID& parentKey, const GUID& key) {
  auto menus = GetMenuService(manager);
  if (!menus) return nullptr;
  ComPtr<IpwMenu> menu;
  SafeCallCheck(menus->FindSubmenu(key, menu.Put()));
  if (!menu) SafeCallCheck(menus->CreateSubmenu(parentKey, key, menu.Put()));
  return menu;
}

namespace {
void Fill(IpwMenu* menu, std::span<const GUID> items, std::span<const GUID> defaultItems, IpwMenuService* menus) {
  if (!menu) return;
  // Opened only after the null test, and before Clear, so that emptying and refilling fall within
  // one update.
  TUpdateScope update(menu);
  SafeCallCheck(menu->Clear());
  for (const GUID& key : items) {
    ComPtr<IpwAction> action;
    if (menus) SafeCallCheck(menus->FindAction(key, action.Put()));
    // An item is either the host's action object or, when there is no menu service or it knows no
    // such action, the key as text.
    OleVariant item = action ? OleVariant(static_cast<IUnknown*>(action.Get())) : OleVariant(GuidToWideString(key));
    SafeCallCheck(menu->AddItem(item.Get(), 3, 0));
  }
  // States are set by key, so this runs once the items are in the menu.
  for (const GUID& key : defaultItems) SafeCallCheck(menu->SetItemState(key, 2));
}
}  // namespace

void FillMenu(IpwMenu* menu, std::span<const GUID> items, std::span<const GUID> defaultItems) {
  Fill(menu, items, defaultItems, nullptr);
}

void FillMenuWithActions(IcvBaseManager* manager, IpwMenu* menu, std::span<const GUID> items,
                         std::span<const GUID> defaultItems) {
  auto menus = GetMenuService(manager);
  // Without a menu service this passes null, and each item goes in as key text.
  Fill(menu, items, defaultItems, menus.Get());
}

ComPtr<IpwMenu> BuildSourceControlMenu(IcvBaseManager* manager, IpwProjectNode* node) {
  if (!manager || !node) return nullptr;
  ComPtr<IUnknown> presence;
  // The service is only tested for being there; nothing is called on it.
  if (Failed(manager->GetService(kSccPresenceService, presence.Put())) || !presence) return nullptr;
  auto registry = GetNodeRegistry(manager);
  if (!registry) return nullptr;
  ComPtr<IpwProjectNode> current;
  SafeCallCheck(registry->GetCurrentNode(current.Put()));
  // Nodes are compared by instance key, not by interface pointer.
  if (!current || NodeInstanceKey(current.Get()) != NodeInstanceKey(node)) return nullptr;
  auto menu = GetOrCreateSubmenu(manager, kSourceControlParentMenuKey, kSourceControlMenuKey);
  if (!menu) return nullptr;
  SafeCallCheck(menu->SetCaption(BString(u"So&urce Control").Get()));
  auto manager_ = SourceControlManagerActions();
  auto item = SourceControlItemActions();
  std::vector<GUID> keys{manager_[1].Key, manager_[2].Key};
  // Together with the two manager keys this gives 12 entries; index 6, History, is left out.
  for (std::size_t i : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 10u}) keys.push_back(item[i].Key);
  const GUID defaults[] = {item[2].Key};
  // Fill clears first, so building the submenu again for a found menu does not duplicate its
  // entries.
  FillMenu(menu.Get(), keys, defaults);
  return menu;
}

ComPtr<IpwSccSupportManager> GetSccSupportManager(IcvBaseManager* manager) {
  return GetHostService<IpwSccSupportManager>(manager, kSccSupportService);
}

}  // namespace pw::project
