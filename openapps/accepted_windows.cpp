/*
 * Sets up the options pages for MSAA and UI Automation and turns the table rows marked as accepted
 * into one text for the hooks. RegisterPage creates the settings that later calls read back, and
 * SetSettingsGroup stores the group key against which SettingChanged filters. Both notifications
 * go through SendFor, which picks the value to send; it leaves only if it differs from the last
 * one the service took. HookParameters takes a separate road: it computes the values again and
 * neither reads nor changes that last-sent state.
 */
#include "openapps/accepted_windows.h"

#include "core/host/host_services.h"
#include "core/host/host_settings.h"
#include "platform/automation/bstr.h"
#include "platform/ui/resources.h"

namespace pw {

namespace {

// Rows go into the table in this order, and the hook text keeps it. Ten of the twelve are
// accepted, so the untouched table yields a text that starts with MsoCommandBar*, _Ww* and OpusApp
// on separate lines.
constexpr AcceptedWindowsRow kMSAADefaults[] = {
    {false, u"*"},
    {true, u"MsoCommandBar*"},
    {true, u"_Ww*"},
    {true, u"OpusApp"},
    {true, u"Vfp*"},
    {true, u"bosa_sdm_Microsoft Word *"},
    {false, u"Internet Explorer_Server"},
    {true, u"XTPToolBar"},
    {true, u"XTPDockingPaneTabbedContainer"},
    {true, u"XTPTaskPanel"},
    {true, u"XTPReport"},
    {true, u"XTPPopupBar"},
};

// The only row is not accepted, so the untouched table yields an empty text, not "*".
constexpr AcceptedWindowsRow kUiaDefaults[] = {{false, u"*"}};

constexpr const char16_t* kCategory = u"Open Applications";
constexpr const char16_t* kTableCaption = u"List of &accepted windows";

// Setting and column kinds of the page.
constexpr std::int32_t kKindBoolean = 1;
constexpr std::int32_t kKindText = 5;
constexpr std::int32_t kKindTable = 6;

// A value that cannot be converted to a Boolean counts as false, so such a row is left out instead
// of raising.
bool IsTrue(const VARIANT& v) {
  OleVariant b;
  if (Failed(VariantChangeType(b.Ptr(), &v, 0, VT_BOOL))) return false;
  return b.Ptr()->boolVal != VARIANT_FALSE;
}

// Returns a string of its own, because the converted BSTR is released with the local variant. A
// failed conversion gives an empty text.
WideString TextOf(const VARIANT& v) {
  OleVariant s;
  if (Failed(VariantChangeType(s.Ptr(), &v, 0, VT_BSTR))) return {};
  return WideString(BstrView(s.Ptr()->bstrVal));
}

}  // namespace

// A page keeps only a reference to its info, so the info has to outlive it; the function-local
// static does.
const AcceptedWindowsPageInfo& MSAAPageInfo() {
  static const AcceptedWindowsPageInfo info{"MSAA_SETTINGS_IMAGE",
                                            6087,
                                            6063,
                                            u"MSAA",
                                            kMSAAAcceptedWindowsSetting,
                                            u"A list of windows that will be shown as MSAA objects.",
                                            kMSAADefaults,
                                            kMSAAAcceptedWindowsParameter,
                                            true};
  return info;
}

const AcceptedWindowsPageInfo& UiaPageInfo() {
  static const AcceptedWindowsPageInfo info{"UIA_SETTINGS_IMAGE",
                                            6130,
                                            6131,
                                            u"UI Automation",
                                            kUiaAcceptedWindowsSetting,
                                            u"A list of windows that will be shown as UIA objects.",
                                            kUiaDefaults,
                                            kUiaAcceptedWindowsParameter,
                                            false};
  return info;
}

void TAcceptedWindowsPage::RegisterPage(IcvBaseManager* manager, const GUID& pluginKey, IpwSettingsGroup* group) {
  // Checked first, so that a missing group raises before the page is registered with the host.
  if (!group) OleError(E_INVALIDARG);
  HBITMAP image = LoadModuleBitmap(info_.image);
  RegisterOptionsPage(manager, keys::kOpenApplicationsOptions, pluginKey, info_.pageName, 0, info_.value1, info_.value2,
                      image, info_.pageName);

  auto factory = CastHostObject<IpwSettingsGroupFactory>(group);
  ComPtr<IpwSetting> setting;
  BString caption(kTableCaption), description(info_.tableDescription), category(kCategory);
  SafeCallCheck(factory->CreateSetting(kKindTable, keys::kProjectNodeType, info_.tableKey, pluginKey, caption.Get(),
                                       description.Get(), category.Get(), 0, -1, setting.Put()));
  auto table = CastHostObject<IcvTableSetting_DVS>(setting.Get());
  auto schema = CastHostObject<IcvTableSettingSchema_DVS>(setting.Get());
  if (!table || !schema) RaiseInterfaceCastError();
  // The order of these two calls fixes the column numbers: 0 is the accepted flag and 1 the mask.
  // The SetCell calls below and AcceptedWindowsText rely on the same numbers.
  SafeCallCheck(schema->AddColumn(kKindBoolean, 0, -1, 0));
  SafeCallCheck(schema->AddColumn(kKindText, 0, -1, 0));
  for (const auto& row : info_.defaults) {
    std::int32_t index = -1;
    SafeCallCheck(table->AppendRow(&index));
    SafeCallCheck(table->SetCell(0, index, OleVariant(row.accepted).Get()));
    SafeCallCheck(table->SetCell(1, index, OleVariant(row.mask).Get()));
  }

  if (info_.hasCompatibility) {
    // Matches the default of false given to the setting below, so a first notification with the
    // flag still off sends nothing.
    compatibilitySent_ = false;
    AddSettingToGroup(group, kKindBoolean, kMSAACompatibilitySetting, keys::kProjectNodeType, pluginKey,
                      u"Work with MSAA objects in mode compatible with Probewright 6 and earlier",
                      u"Enables the Probewright 6 MSAA compatibility mode.", kCategory, OleVariant(false).Get());
  }
}

void TAcceptedWindowsPage::SetSettingsGroup(IcvBaseManager* manager, IpwSetting* setting, const GUID& groupKey) {
  settingsGroupKey_ = groupKey;
  SendFor(manager, setting);
}

void TAcceptedWindowsPage::SettingChanged(IcvBaseManager* manager, IpwSetting* setting, const GUID& groupKey) {
  // The stored key comes from SetSettingsGroup, so that call has to come before changes of the
  // page's settings can get through.
  if (groupKey != settingsGroupKey_) return;
  SendFor(manager, setting);
}

void TAcceptedWindowsPage::SendFor(IcvBaseManager* manager, IpwSetting* setting) {
  if (!info_.hasCompatibility) {
    SendAcceptedWindows(manager);
    return;
  }
  GUID key{};
  // Without a setting the key matches neither branch below, and nothing is sent.
  if (setting) SafeCallCheck(setting->GetKey(&key));
  if (key == kMSAAAcceptedWindowsSetting)
    SendAcceptedWindows(manager);
  else if (key == kMSAACompatibilitySetting)
    SendCompatibility(manager);
}

WideString TAcceptedWindowsPage::AcceptedWindowsText(IcvBaseManager* manager) const {
  auto setting = GetSettingIntf(manager, info_.tableKey);
  auto table = QueryAs<IcvTableSetting_DVS>(setting.Get());
  // A missing table accepts every window with "*", whereas a table with no accepted row gives an
  // empty text.
  if (!table) return u"*";
  WideString text;
  std::int32_t rows = 0;
  SafeCallCheck(table->GetRowCount(&rows));
  for (std::int32_t row = 0; row < rows; ++row) {
    OleVariant flag;
    SafeCallCheck(table->GetCell(0, row, flag.Ptr()));
    if (!IsTrue(*flag.Ptr())) continue;
    OleVariant mask;
    SafeCallCheck(table->GetCell(1, row, mask.Ptr()));
    // The separator goes before each mask but the first, so the text never ends in a line break.
    // Two accepted rows OpusApp and Vfp* give "OpusApp\r\nVfp*".
    if (!text.empty()) text += u"\r\n";
    text += TextOf(*mask.Ptr());
  }
  return text;
}

bool TAcceptedWindowsPage::CompatibilityFlag(IcvBaseManager* manager) const {
  OleVariant value = GetSettingValue(manager, kMSAACompatibilitySetting);
  return IsTrue(*value.Ptr());
}

bool TAcceptedWindowsPage::Send(IcvBaseManager* manager, const GUID& key, const OleVariant& value) {
  auto service = GetHostService<IpwHookParameterService>(manager, services::kHookParameters);
  if (!service) return false;
  // A refusal by the service raises here, so the callers skip storing the value as sent.
  SafeCallCheck(service->SetHookParameter(key, *value.Ptr()));
  return true;
}

// A value counts as sent only once the service took it, so a send that failed (or found no
// service) is made again at the next notification.
void TAcceptedWindowsPage::SendAcceptedWindows(IcvBaseManager* manager) {
  WideString text = AcceptedWindowsText(manager);
  // The last-sent text starts out empty, so a table with no accepted row sends nothing at first.
  // Clearing the last accepted row later does send the empty text, since it then differs from the
  // stored one.
  if (text == acceptedWindowsSent_) return;
  if (Send(manager, info_.parameterKey, OleVariant(text))) acceptedWindowsSent_ = text;
}

void TAcceptedWindowsPage::SendCompatibility(IcvBaseManager* manager) {
  bool flag = CompatibilityFlag(manager);
  if (flag == compatibilitySent_) return;
  if (Send(manager, kMSAACompatibilityParameter, OleVariant(flag))) compatibilitySent_ = flag;
}

std::vector<std::pair<GUID, OleVariant>> TAcceptedWindowsPage::HookParameters(IcvBaseManager* manager) const {
  std::vector<std::pair<GUID, OleVariant>> parameters;
  // Added even when the value equals the last one sent, because that record concerns the service
  // and not the process about to be hooked.
  parameters.emplace_back(info_.parameterKey, OleVariant(AcceptedWindowsText(manager)));
  if (info_.hasCompatibility)
    parameters.emplace_back(kMSAACompatibilityParameter, OleVariant(CompatibilityFlag(manager)));
  return parameters;
}

}  // namespace pw
