#include "checkpoints/wizard/wizard_step.h"

#include "core/host/host_services.h"
#include "core/host/host_settings.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/automation/out_params.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw::wizard {

TcvRTDDWizardStepProvider::TcvRTDDWizardStepProvider(IcvBaseManager* manager, IUnknown* owner)
    : manager_(manager), owner_(owner) {}

void TcvRTDDWizardStepProvider::Register(const GUID& key, const GUID& category) {
  key_ = key;
  category_ = category;
  if (auto registry = GetHostService<IpwActionService>(manager_.Get(), services::kActions)) {
    SafeCallCheck(registry->RegisterActionProvider(static_cast<IpwActionRegistrar*>(this)));
    registered_ = true;
  }
}

HRESULT TcvRTDDWizardStepProvider::GetDisposableName(BSTR* name) {
  return SafeCallBoundary([&] { SetOut(name, WideString(u"TcvRTDDWizardStepProvider")); });
}

HRESULT TcvRTDDWizardStepProvider::Dispose() {
  return SafeCallBoundary([&] {
    auto manager = std::move(manager_);
    actions_.clear();
    if (registered_ && manager) {
      registered_ = false;
      if (auto registry = GetHostService<IpwActionService>(manager.Get(), services::kActions))
        SafeCallCheck(registry->UnregisterActionProvider(key_));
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
    if (index < 0 || static_cast<std::size_t>(index) >= actions_.size())
      throw EOleSysError(u"List index out of bounds", E_INVALIDARG);
    SetOut(item, actions_[static_cast<std::size_t>(index)]);
  });
}

std::int32_t TcvRTDDWizardStepProvider::ExecuteAction(const GUID&, const VARIANT&, VARIANT* result) {
  if (result) VariantInit(result);
  return 0;
}

bool UseClassicWizardFor(const std::optional<WideString>& style, std::int32_t majorVersion, bool themesActive) {
  const bool themed = !style || SameTextIgnoringCase(*style, u"Themed");
  const bool classic = majorVersion < 6 || !themesActive;
  return themed ? classic : true;
}

bool UseClassicWizard(IcvBaseManager* manager) {
  std::optional<WideString> style;
  if (auto setting = GetSetting(manager, kWizardStyleSettingKey)) {
    OleVariant value;
    SafeCallCheck(setting->get_Value(value.Ptr()));
    style = value.AsString();
  }
  // This platform reports a current system version and no visual themes.
  constexpr std::int32_t kPlatformMajorVersion = 10;
  constexpr bool kPlatformThemesActive = false;
  return UseClassicWizardFor(style, kPlatformMajorVersion, kPlatformThemesActive);
}

}  // namespace pw::wizard
