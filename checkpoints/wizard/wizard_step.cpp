/*
 * Steps a wizard through one provider's pages and turns page tables into settings groups and
 * settings of the host. Construction only stores the manager and owner; Register enters the
 * provider with the host's services, and Dispose undoes what the two flags record. HasPage and
 * NextPage share one cursor, currentPage_, which SetCurrentPage can overwrite. The free functions
 * read the manager and category from the provider, so they need Register to have run and Dispose
 * not yet.
 */
#include "checkpoints/wizard/wizard_step.h"

#include "core/host/host_services.h"
#include "core/host/host_settings.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/automation/bstr.h"
#include "platform/automation/out_params.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "platform/ui/resources.h"

namespace pw::wizard {

TcvRTDDWizardStepProvider::TcvRTDDWizardStepProvider(IcvBaseManager* manager, IUnknown* owner)
    : manager_(manager), owner_(owner) {}

void TcvRTDDWizardStepProvider::Register(const GUID& key, const GUID& category) {
  key_ = key;
  category_ = category;
  // A host without the action service is accepted: registered_ stays false and Dispose then has
  // nothing to withdraw there.
  if (auto registry = GetHostService<IpwActionService>(manager_.Get(), services::kActions)) {
    SafeCallCheck(registry->RegisterActionProvider(static_cast<IpwActionRegistrar*>(this)));
    registered_ = true;
  }
  if (!listening_ && GetSettingsManager(manager_.Get())) {
    // Set before the call, so the provider already counts as listening if the service calls back
    // into it while adding it.
    listening_ = true;
    AddSettingsListener(manager_.Get(), static_cast<IpwSettingsListener*>(this));
  }
}

HRESULT TcvRTDDWizardStepProvider::GetDisposableName(BSTR* name) {
  return SafeCallBoundary([&] { SetOut(name, WideString(u"TcvRTDDWizardStepProvider")); });
}

HRESULT TcvRTDDWizardStepProvider::Dispose() {
  return SafeCallBoundary([&] {
    // The local reference keeps the manager usable for both withdrawals below and drops it when
    // the lambda ends.
    auto manager = std::move(manager_);
    actions_.clear();
    if (registered_ && manager) {
      registered_ = false;
      if (auto registry = GetHostService<IpwActionService>(manager.Get(), services::kActions))
        SafeCallCheck(registry->UnregisterActionProvider(key_));
    }
    if (listening_ && manager) {
      listening_ = false;
      RemoveSettingsListener(manager.Get(), static_cast<IpwSettingsListener*>(this));
    }
  });
}

HRESULT TcvRTDDWizardStepProvider::CanLeave(std::int32_t, VARIANT_BOOL* result) {
  return SafeCallBoundary([&] { SetOutValue(result, VARIANT_TRUE); });
}

bool TcvRTDDWizardStepProvider::HasPageNow() {
  if (currentPage_ == GUID_NULL) return firstPage_ != GUID_NULL;
  return GetNextPage() != GUID_NULL;
}

HRESULT TcvRTDDWizardStepProvider::HasPage(VARIANT_BOOL* result) {
  return SafeCallBoundary([&] { SetOutValue(result, HasPageNow() ? VARIANT_TRUE : VARIANT_FALSE); });
}

HRESULT TcvRTDDWizardStepProvider::NextPage(GUID* page) {
  return SafeCallBoundary([&] {
    // GetNextPage runs twice per step, once inside HasPageNow and once here, so an override must
    // give the same answer until currentPage_ changes. With no further page the cursor stays put
    // and the last page is returned again: a base provider with first page P answers P, then P
    // once more, while HasPage is already false.
    if (HasPageNow()) currentPage_ = currentPage_ == GUID_NULL ? firstPage_ : GetNextPage();
    SetOutValue(page, currentPage_);
  });
}

HRESULT TcvRTDDWizardStepProvider::SetCurrentPage(const GUID& page) {
  currentPage_ = page;
  return S_OK;
}

HRESULT TcvRTDDWizardStepProvider::CanFinish(VARIANT_BOOL* result) {
  return SafeCallBoundary([&] { SetOutValue(result, VARIANT_FALSE); });
}

HRESULT TcvRTDDWizardStepProvider::IsComplete(VARIANT_BOOL* result) {
  return SafeCallBoundary([&] { SetOutValue(result, VARIANT_TRUE); });
}

HRESULT TcvRTDDWizardStepProvider::GetKey(GUID* key) {
  return SafeCallBoundary([&] { SetOutValue(key, key_); });
}

HRESULT TcvRTDDWizardStepProvider::ActionRegistrarOperation6() {
  actions_.clear();
  return S_OK;
}

HRESULT TcvRTDDWizardStepProvider::GetActionItemCount(std::int32_t* count) {
  return SafeCallBoundary([&] { SetOutValue(count, static_cast<std::int32_t>(actions_.size())); });
}

HRESULT TcvRTDDWizardStepProvider::GetActionItem(std::int32_t index, IUnknown** item) {
  return SafeCallBoundary([&] {
    // Valid indexes run from 0 to size - 1; with three actions, 3 and -1 both raise.
    if (index < 0 || static_cast<std::size_t>(index) >= actions_.size())
      throw EOleSysError(u"List index out of bounds", E_INVALIDARG);
    SetOut(item, actions_[static_cast<std::size_t>(index)]);
  });
}

std::int32_t TcvRTDDWizardStepProvider::ExecuteAction(const GUID&, const VARIANT&, VARIANT* result) {
  // VariantInit marks the result empty without freeing earlier contents, so the caller must pass a
  // variant that owns nothing.
  if (result) VariantInit(result);
  return 0;
}

void RegisterWizardPage(TcvRTDDWizardStepProvider& provider, IUnknown* owner, const TcvRTDDWizardPageDesc& page) {
  IcvBaseManager* manager = provider.Manager();
  auto settings = GetSettingsManager(manager);
  if (!settings) throw EOleSysError(u"The host has no settings service", E_NOINTERFACE);
  const WideString title(page.Title ? page.Title : u"");
  HBITMAP bitmap = page.Bitmap ? LoadModuleBitmap(page.Bitmap) : 0;
  // The GUID text in front of the title keeps the names of two pages with the same title apart.
  RegisterSettingsGroup(manager, page.PageID, GuidToWideString(page.PageID) + title, title, page.Number, bitmap,
                        page.Hint ? page.Hint : u"");
  ComPtr<IpwSettingsGroup> group;
  // The group is looked up again by its key because category and subtitle are set through its
  // internal interface, after registration.
  SafeCallCheck(CastHostObject<IpwSettingsGroups>(settings.Get())->FindGroup(page.PageID, group.Put()));
  if (!group) throw EOleSysError(u"The page's settings group was not made", E_FAIL);
  auto internal = CastHostObject<IcvSettingsGroupInternal>(group.Get());
  BString category(GuidToWideString(provider.Category()));
  BString subtitle(page.Description ? page.Description : u"");
  SafeCallCheck(internal->SetCategory(category.Get()));
  SafeCallCheck(internal->SetSubtitle(subtitle.Get()));
  if (page.SettingCaption)
    AddPageSetting(owner, pkInteger, kPageSettingParamID, false, OleVariant(page.Number),
                   page.SettingDescription ? page.SettingDescription : u"", page.SettingCaption, page.PageID);
}

void RegisterWizardPages(TcvRTDDWizardStepProvider& provider, IUnknown* owner,
                         std::span<const TcvRTDDWizardPageEntry> table) {
  auto item = CastHostObject<IpwSettingsItem>(owner);
  for (const auto& entry : table) {
    // A skipped entry's records are not registered either, whatever its Count.
    if (!entry.Page) continue;
    RegisterWizardPage(provider, owner, *entry.Page);
    for (std::int32_t i = 0; i < entry.Count; ++i) {
      // The record keeps a pointer into the page description, not a copy, so the description must
      // outlive the record's use of it.
      entry.Items[i].Page = &entry.Page->PageID;
      RegisterWizardParam(item.Get(), entry.Items[i]);
    }
  }
}

ComPtr<IpwSetting> AddPageSetting(IUnknown* owner, std::int32_t kind, const GUID& paramId, bool flag,
                                  const OleVariant& defaultValue, WideStringView description, WideStringView caption,
                                  const GUID& page) {
  auto item = CastHostObject<IpwSettingsItem>(owner);
  if (!item) throw EOleSysError(u"Invalid pointer", E_POINTER);
  // Each call makes a new key, so repeating it adds another setting; paramId is what stays the
  // same between them.
  GUID key{};
  OleCheck(CreateGuid(key));
  // Caption goes before description here, the reverse of this function's own parameters. Both are
  // text, so the compiler would not notice a swap.
  auto setting = RegisterSetting(item.Get(), kind, key, page, caption, description, defaultValue.Get(), u"", flag);
  if (!setting) throw EOleSysError(u"The host made no setting for the page", E_FAIL);
  BString id(GuidToWideString(paramId));
  CastHostObject<IcvSettingInternal>(setting.Get())->SetParamID(id.Get());
  return setting;
}

bool UseClassicWizardFor(const std::optional<WideString>& style, std::int32_t majorVersion, bool themesActive) {
  // A missing style counts as themed, but a present empty text does not. For example, no style
  // with version 10 and themes on gives false, while version 5 gives true.
  const bool themed = !style || SameTextIgnoringCase(*style, u"Themed");
  const bool classic = majorVersion < 6 || !themesActive;
  return themed ? classic : true;
}

bool UseClassicWizard(IcvBaseManager* manager) {
  std::optional<WideString> style;
  // Without the setting, style stays empty, which UseClassicWizardFor takes as a wish for the
  // themed window.
  if (auto setting = GetSetting(manager, kWizardStyleSettingKey)) {
    OleVariant value;
    SafeCallCheck(setting->get_Value(value.Ptr()));
    style = value.AsString();
  }
  // This platform reports a current system version and no visual themes.
  constexpr std::int32_t kPlatformMajorVersion = 10;
  constexpr bool kPlatformThemesActive = false;
  // With themes off, the version test 10 < 6 no longer matters: classic is true, so both a themed
  // and any other style yield true.
  return UseClassicWizardFor(style, kPlatformMajorVersion, kPlatformThemesActive);
}

}  // namespace pw::wizard
