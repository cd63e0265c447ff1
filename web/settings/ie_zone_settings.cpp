/*
 * Gives scripts get and put access to the action policies of a browser security zone. The manager
 * turns an id or a URL into a zone number, settles the browser version and calls
 * CreateIEZoneSettings, which picks one of three classes, each extending the one before. Their
 * properties are generated by two macros that bind a property name to an action id and forward to
 * four helpers, which in turn go through Policy and SetPolicy. A zone object holds just its zone
 * number and display name; policies are fetched or stored at each call, so two objects for the
 * same zone work on the same settings. A failed policy call becomes an exception inside SafeCall.
 */
#include "web/settings/ie_zone_settings.h"

#include <cstdio>

#include "core/automation/automation.h"
#include "interfaces/pwWebTesting.h"
#include "interfaces/pwWebTesting_ids.h"
#include "platform/automation/out_params.h"
#include "platform/com/url_zones.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "web/settings/ie_settings_objects.h"

namespace pw::web {

// Describes the zone properties as data: dispatch id, name, whether it is Boolean, and action id.
// The rows run from the base members through version 7 to version 8. Each row repeats the action
// id and the kind that the classes below give to PW_ZONE_BOOL or PW_ZONE_INT, so a change to one
// has to be made in the other too; the compiler does not compare them.
const std::vector<IEZonePolicyProperty>& IEZonePolicyProperties() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<IEZonePolicyProperty> t = {
      {dispids::IpwIEZoneSettings::kRunNotSignedDotNETComponents, u"RunNotSignedDotNETComponents", false, 0x2004},
      {dispids::IpwIEZoneSettings::kRunSignedDotNETComponents, u"RunSignedDotNETComponents", false, 0x2001},
      {dispids::IpwIEZoneSettings::kAutoPromptForActiveXControls, u"AutoPromptForActiveXControls", true, 0x2201},
      {dispids::IpwIEZoneSettings::kBinaryAndScriptBehaviors, u"BinaryAndScriptBehaviors", false, 0x2000},
      {dispids::IpwIEZoneSettings::kDownloadSignedActiveXControls, u"DownloadSignedActiveXControls", false, 0x1001},
      {dispids::IpwIEZoneSettings::kDownloadUnsignedActiveXControls, u"DownloadUnsignedActiveXControls", false, 0x1004},
      {dispids::IpwIEZoneSettings::kScriptNotSafeActiveXControls, u"ScriptNotSafeActiveXControls", false, 0x1201},
      {dispids::IpwIEZoneSettings::kRunActiveXControlsAndPlugIns, u"RunActiveXControlsAndPlugIns", false, 0x1200},
      {dispids::IpwIEZoneSettings::kScriptSafeActiveXControls, u"ScriptSafeActiveXControls", false, 0x1405},
      {dispids::IpwIEZoneSettings::kAutoPromptForFileDownload, u"AutoPromptForFileDownload", true, 0x2200},
      {dispids::IpwIEZoneSettings::kFileDownloadEnabled, u"FileDownloadEnabled", true, 0x1803},
      {dispids::IpwIEZoneSettings::kFontDownload, u"FontDownload", false, 0x1604},
      {dispids::IpwIEZoneSettings::kAccessDataSourcesAcrossDomains, u"AccessDataSourcesAcrossDomains", false, 0x1406},
      {dispids::IpwIEZoneSettings::kAllowMetaRefresh, u"AllowMetaRefresh", true, 0x1608},
      {dispids::IpwIEZoneSettings::kAllowScriptingOfWebbrowserControl, u"AllowScriptingOfWebbrowserControl", true,
       0x1206},
      {dispids::IpwIEZoneSettings::kAllowNotConstrainedScriptWindows, u"AllowNotConstrainedScriptWindows", true,
       0x2102},
      {dispids::IpwIEZoneSettings::kAllowRestrictedProtocolsForActiveContent,
       u"AllowRestrictedProtocolsForActiveContent", false, 0x2300},
      {dispids::IpwIEZoneSettings::kDisplayMixedContent, u"DisplayMixedContent", false, 0x1609},
      {dispids::IpwIEZoneSettings::kSuppressOddCertificateSelectionPrompt, u"SuppressOddCertificateSelectionPrompt",
       true, 0x1A04},
      {dispids::IpwIEZoneSettings::kDragAndDropFiles, u"DragAndDropFiles", false, 0x1802},
      {dispids::IpwIEZoneSettings::kInstallationOfDesktopItems, u"InstallationOfDesktopItems", false, 0x1800},
      {dispids::IpwIEZoneSettings::kLaunchingProgramsInIFrame, u"LaunchingProgramsInIFrame", false, 0x1804},
      {dispids::IpwIEZoneSettings::kNavigateSubFramesAcrossDomains, u"NavigateSubFramesAcrossDomains", false, 0x1607},
      {dispids::IpwIEZoneSettings::kOpenFilesBasedOnContent, u"OpenFilesBasedOnContent", true, 0x2100},
      {dispids::IpwIEZoneSettings::kSoftwareChannelPermissions, u"SoftwareChannelPermissions", false, 0x1E05},
      {dispids::IpwIEZoneSettings::kSubmitNonencryptedFormData, u"SubmitNonencryptedFormData", false, 0x1601},
      {dispids::IpwIEZoneSettings::kUsePopupBlocker, u"UsePopupBlocker", true, 0x1809},
      {dispids::IpwIEZoneSettings::kUserdataPersistence, u"UserdataPersistence", true, 0x1606},
      {dispids::IpwIEZoneSettings::kNavigateFromLowerZoneToThisZone, u"NavigateFromLowerZoneToThisZone", false, 0x2101},
      {dispids::IpwIEZoneSettings::kActiveScripting, u"ActiveScripting", false, 0x1400},
      {dispids::IpwIEZoneSettings::kAllowScriptPasteOperations, u"AllowScriptPasteOperations", false, 0x1407},
      {dispids::IpwIEZoneSettings::kScriptingOfJavaApplets, u"ScriptingOfJavaApplets", false, 0x1402},
      {dispids::IpwIEZoneSettings::kUserAuthentication, u"UserAuthentication", false, 0x1A00},
      {dispids::IpwIE7ZoneSettings::kAllowUnusedActiveXControlsToRunWithoutPrompt,
       u"AllowUnusedActiveXControlsToRunWithoutPrompt", true, 0x1208},
      {dispids::IpwIE7ZoneSettings::kAllowScriptlets, u"AllowScriptlets", false, 0x1209},
      {dispids::IpwIE7ZoneSettings::kDisplayDynSrcImageContent, u"DisplayDynSrcImageContent", true, 0x120A},
      {dispids::IpwIE7ZoneSettings::kJavaPermissions, u"JavaPermissions", false, 0x1C00},
      {dispids::IpwIE7ZoneSettings::kAllowWindowsWithoutAddressOrStatusBars, u"AllowWindowsWithoutAddressOrStatusBars",
       true, 0x2104},
      {dispids::IpwIE7ZoneSettings::kLaunchingApplicationsAndUnsafeFiles, u"LaunchingApplicationsAndUnsafeFiles", false,
       0x1806},
      {dispids::IpwIE7ZoneSettings::kProtectedMode, u"ProtectedMode", true, 0x2500},
      {dispids::IpwIE7ZoneSettings::kUsePhishingFilter, u"UsePhishingFilter", true, 0x2301},
      {dispids::IpwIE7ZoneSettings::kAllowScriptStatusBarUpdates, u"AllowScriptStatusBarUpdates", true, 0x2103},
      {dispids::IpwIE7ZoneSettings::kLooseXAML, u"LooseXAML", false, 0x2402},
      {dispids::IpwIE7ZoneSettings::kWinFXBrowserApplications, u"WinFXBrowserApplications", false, 0x2400},
      {dispids::IpwIE7ZoneSettings::kXPSDocuments, u"XPSDocuments", false, 0x2401},
      {dispids::IpwIE7ZoneSettings::kNetFrameworkSetupEnabled, u"NetFrameworkSetupEnabled", true, 0x2600},
      {dispids::IpwIE7ZoneSettings::kIncludeLocalPathWhenUploadingFiles, u"IncludeLocalPathWhenUploadingFiles", true,
       0x160A},
      {dispids::IpwIE7ZoneSettings::kAllowInformationPromptUsingScriptedWindows,
       u"AllowInformationPromptUsingScriptedWindows", true, 0x2105},
      {dispids::IpwIE8ZoneSettings::kAllowActiveXControlsToRunWithoutPromptInApprovedDomains,
       u"AllowActiveXControlsToRunWithoutPromptInApprovedDomains", true, 0x120B},
      {dispids::IpwIE8ZoneSettings::kEnableXSSFilter, u"EnableXSSFilter", true, 0x1409},
  };
  return t;
}

namespace {

// The two values a Boolean property writes. Reading is not symmetric: just 0 reads True, and every
// other number reads False. A stored 1 therefore reads False, and writing that False back stores
// 3, not 1.
constexpr DWORD kPolicyAllow = 0;
constexpr DWORD kPolicyDisallow = 3;

// Builds the error text and throws it with the HRESULT attached. With "Cannot read", zone 3 and
// action 0x1400 the text starts "Cannot read the policy 0x1400 of zone 3 (", followed by the
// message for hr.
[[noreturn]] void PolicyFailure(const char16_t* what, DWORD zone, DWORD action, HRESULT hr) {
  // Large enough for the longest result: "0x", eight hex digits and the terminating zero take 11
  // characters.
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(action));
  throw EOleSysError(WideString(what) + u" the policy " + AsciiToWide(hex) + u" of zone " + IntToWide(zone) + u" (" +
                         HResultMessage(hr) + u")",
                     hr);
}

// The get and put of a property that is the policy of an action in the object's zone.
#define PW_ZONE_BOOL(Name, Action)                                                  \
  HRESULT get_##Name(VARIANT_BOOL* v) override { return GetBoolPolicy(Action, v); } \
  HRESULT put_##Name(VARIANT_BOOL v) override { return PutBoolPolicy(Action, v); }
// The integer pair passes the policy number through unchanged, where the Boolean pair maps it to 0
// or 3. Because of "override", a misspelt name or the wrong macro for a property's type does not
// compile. A wrong action id does compile, and would silently read and write another policy.
#define PW_ZONE_INT(Name, Action)                                                  \
  HRESULT get_##Name(std::int32_t* v) override { return GetIntPolicy(Action, v); } \
  HRESULT put_##Name(std::int32_t v) override { return PutIntPolicy(Action, v); }

// The zone object for major versions up to 6 and the base of the later ones. It owns the zone
// number and the policy helpers; derived classes add properties and reach the zone through those
// helpers.
class TpwIEZoneSettings : public AutoImplements<TCVAAutoIntfObject, IpwIEZoneSettings> {
 public:
  // Delegates with this class's own interface list. Derived classes use the protected constructor
  // instead, so that the list is the one of the class actually created.
  explicit TpwIEZoneSettings(DWORD zone) : TpwIEZoneSettings(std::vector<IID>{IpwIEZoneSettings::iid}, zone) {}

  // Gives back the id the object was made with, even for an unknown zone: -1 is held as 0xFFFFFFFF
  // and comes back as -1.
  HRESULT get_ZoneId(std::int32_t* v) override {
    return SafeCall([&] { SetOutValue(v, static_cast<std::int32_t>(zone_)); });
  }
  // The name as it was when the object was created; it is not looked up again.
  HRESULT get_ZoneName(BSTR* v) override {
    return SafeCall([&] { SetOut(v, zoneName_); });
  }

  // These properties exist in every version. PW_ZONE_INT is used where a policy has more states
  // than a Boolean can carry, so the script sees and sets the raw number.
  PW_ZONE_INT(RunNotSignedDotNETComponents, 0x2004)
  PW_ZONE_INT(RunSignedDotNETComponents, 0x2001)
  PW_ZONE_BOOL(AutoPromptForActiveXControls, 0x2201)
  PW_ZONE_INT(BinaryAndScriptBehaviors, 0x2000)
  PW_ZONE_INT(DownloadSignedActiveXControls, 0x1001)
  PW_ZONE_INT(DownloadUnsignedActiveXControls, 0x1004)
  PW_ZONE_INT(ScriptNotSafeActiveXControls, 0x1201)
  PW_ZONE_INT(RunActiveXControlsAndPlugIns, 0x1200)
  PW_ZONE_INT(ScriptSafeActiveXControls, 0x1405)
  PW_ZONE_BOOL(AutoPromptForFileDownload, 0x2200)
  PW_ZONE_BOOL(FileDownloadEnabled, 0x1803)
  PW_ZONE_INT(FontDownload, 0x1604)
  PW_ZONE_INT(AccessDataSourcesAcrossDomains, 0x1406)
  PW_ZONE_BOOL(AllowMetaRefresh, 0x1608)
  PW_ZONE_BOOL(AllowScriptingOfWebbrowserControl, 0x1206)
  PW_ZONE_BOOL(AllowNotConstrainedScriptWindows, 0x2102)
  PW_ZONE_INT(AllowRestrictedProtocolsForActiveContent, 0x2300)
  PW_ZONE_INT(DisplayMixedContent, 0x1609)
  PW_ZONE_BOOL(SuppressOddCertificateSelectionPrompt, 0x1A04)
  PW_ZONE_INT(DragAndDropFiles, 0x1802)
  PW_ZONE_INT(InstallationOfDesktopItems, 0x1800)
  PW_ZONE_INT(LaunchingProgramsInIFrame, 0x1804)
  PW_ZONE_INT(NavigateSubFramesAcrossDomains, 0x1607)
  PW_ZONE_BOOL(OpenFilesBasedOnContent, 0x2100)
  PW_ZONE_INT(SoftwareChannelPermissions, 0x1E05)
  PW_ZONE_INT(SubmitNonencryptedFormData, 0x1601)
  PW_ZONE_BOOL(UsePopupBlocker, 0x1809)
  PW_ZONE_BOOL(UserdataPersistence, 0x1606)
  PW_ZONE_INT(NavigateFromLowerZoneToThisZone, 0x2101)
  PW_ZONE_INT(ActiveScripting, 0x1400)
  PW_ZONE_INT(AllowScriptPasteOperations, 0x1407)
  PW_ZONE_INT(ScriptingOfJavaApplets, 0x1402)
  PW_ZONE_INT(UserAuthentication, 0x1A00)

 protected:
  TpwIEZoneSettings(std::vector<IID> iids, DWORD zone) : AutoImplements(std::move(iids)), zone_(zone) {
    // An unknown zone keeps an empty name; its policy calls fail.
    WideString name;
    // The lookup fills a local first, so whatever a failed call leaves in it never reaches
    // zoneName_.
    if (Succeeded(GetZoneDisplayName(zone, name))) zoneName_ = std::move(name);
  }

  // Reads one policy of this zone or throws; both getters go through it.
  DWORD Policy(DWORD action) const {
    DWORD policy = 0;
    const HRESULT hr = GetZoneActionPolicy(zone_, action, policy);
    // This check must come before the value is used: policy starts at 0, which equals
    // kPolicyAllow, so an ignored failure could read as True.
    if (Failed(hr)) PolicyFailure(u"Cannot read", zone_, action, hr);
    return policy;
  }
  // Writes one policy of this zone or throws; both setters go through it. The number is not
  // checked here.
  void SetPolicy(DWORD action, DWORD policy) const {
    const HRESULT hr = SetZoneActionPolicy(zone_, action, policy);
    if (Failed(hr)) PolicyFailure(u"Cannot write", zone_, action, hr);
  }

  HRESULT GetBoolPolicy(DWORD action, VARIANT_BOOL* v) {
    // Policy runs before SetOutBool, so when the read throws, the output is not set from here.
    return SafeCall([&] { SetOutBool(v, Policy(action) == kPolicyAllow); });
  }
  HRESULT PutBoolPolicy(DWORD action, VARIANT_BOOL v) {
    // Any nonzero value counts as True, not just VARIANT_TRUE: a script host passing 1 stores 0
    // (allow), while VARIANT_FALSE stores 3.
    return SafeCall([&] { SetPolicy(action, v != VARIANT_FALSE ? kPolicyAllow : kPolicyDisallow); });
  }
  HRESULT GetIntPolicy(DWORD action, std::int32_t* v) {
    // The cast keeps the bits: a policy of 0x80000000 or more shows as a negative number, and
    // PutIntPolicy turns that number back into the same policy.
    return SafeCall([&] { SetOutValue(v, static_cast<std::int32_t>(Policy(action))); });
  }
  HRESULT PutIntPolicy(DWORD action, std::int32_t v) {
    return SafeCall([&] { SetPolicy(action, static_cast<DWORD>(v)); });
  }

 private:
  // Fixed for the object's life; settings of another zone need another object from the manager.
  const DWORD zone_;
  WideString zoneName_;
};

// Adds the version 7 properties to the base ones. They use the inherited helpers, so the rules for
// reading, writing and failing are the same.
class TpwIE7ZoneSettings : public AutoImplements<TpwIEZoneSettings, IpwIE7ZoneSettings> {
 public:
  // The list is cumulative: the base interface stays in it ahead of the new one, as this class
  // still implements both.
  explicit TpwIE7ZoneSettings(DWORD zone)
      : TpwIE7ZoneSettings(std::vector<IID>{IpwIEZoneSettings::iid, IpwIE7ZoneSettings::iid}, zone) {}

  PW_ZONE_BOOL(AllowUnusedActiveXControlsToRunWithoutPrompt, 0x1208)
  PW_ZONE_INT(AllowScriptlets, 0x1209)
  PW_ZONE_BOOL(DisplayDynSrcImageContent, 0x120A)
  PW_ZONE_INT(JavaPermissions, 0x1C00)
  PW_ZONE_BOOL(AllowWindowsWithoutAddressOrStatusBars, 0x2104)
  PW_ZONE_INT(LaunchingApplicationsAndUnsafeFiles, 0x1806)
  PW_ZONE_BOOL(ProtectedMode, 0x2500)
  PW_ZONE_BOOL(UsePhishingFilter, 0x2301)
  PW_ZONE_BOOL(AllowScriptStatusBarUpdates, 0x2103)
  PW_ZONE_INT(LooseXAML, 0x2402)
  PW_ZONE_INT(WinFXBrowserApplications, 0x2400)
  PW_ZONE_INT(XPSDocuments, 0x2401)
  PW_ZONE_BOOL(NetFrameworkSetupEnabled, 0x2600)
  PW_ZONE_BOOL(IncludeLocalPathWhenUploadingFiles, 0x160A)
  PW_ZONE_BOOL(AllowInformationPromptUsingScriptedWindows, 0x2105)

 protected:
  // For a derived class that brings a longer interface list; list and zone travel on to the
  // protected constructor of TpwIEZoneSettings.
  TpwIE7ZoneSettings(std::vector<IID> iids, DWORD zone) : AutoImplements(std::move(iids), zone) {}
};

// The class for version 8 and everything above it, such as 11. Being final, it passes its full
// interface list straight up and needs no protected constructor.
class TpwIE8ZoneSettings final : public AutoImplements<TpwIE7ZoneSettings, IpwIE8ZoneSettings> {
 public:
  explicit TpwIE8ZoneSettings(DWORD zone)
      : AutoImplements(std::vector<IID>{IpwIEZoneSettings::iid, IpwIE7ZoneSettings::iid, IpwIE8ZoneSettings::iid},
                       zone) {}

  // Setting EnableXSSFilter to True stores 0 under action 0x1409, and False stores 3.
  PW_ZONE_BOOL(AllowActiveXControlsToRunWithoutPromptInApprovedDomains, 0x120B)
  PW_ZONE_BOOL(EnableXSSFilter, 0x1409)
};

#undef PW_ZONE_BOOL
#undef PW_ZONE_INT

// The manager: hands out zone objects; the class follows the browser's version.
class TpwIEZoneSettingsManager final : public AutoImplements<TCVAAutoIntfObject, IpwIEZoneSettingsManager> {
 public:
  // A majorVersion of 0 leaves the choice open until a zone object is requested.
  explicit TpwIEZoneSettingsManager(int majorVersion)
      : AutoImplements(std::vector<IID>{IpwIEZoneSettingsManager::iid}), majorVersion_(majorVersion) {}

  // The id is not checked: an unknown one still yields an object, and the error appears later, at
  // its first policy call.
  HRESULT GetZoneSettingsById(std::int32_t id, IDispatch** v) override {
    return SafeCall([&] { SetOut(v, CreateIEZoneSettings(static_cast<DWORD>(id), VersionToUse())); });
  }
  HRESULT GetZoneSettingsForUrl(BSTR url, IDispatch** v) override {
    return SafeCall([&] {
      // A null BSTR stands for an empty string by COM convention, so it is mapped as empty text.
      // The initial 0 is never used as a zone after a failure, because that branch returns first.
      DWORD zone = 0;
      if (Failed(MapUrlToZone(url ? WideStringView(url) : WideStringView(), zone))) {
        // A failed mapping counts as an answer and not as an error: the lambda ends normally with
        // a null object, which the script has to test for.
        SetOut(v, ComPtr<IDispatch>());
        return;
      }
      SetOut(v, CreateIEZoneSettings(zone, VersionToUse()));
    });
  }

 private:
  // 0: asked at each call.
  int VersionToUse() const { return majorVersion_ ? majorVersion_ : GetIEMajorVersion(); }
  // When nonzero, every zone object from this manager gets the same class. When 0, objects handed
  // out at different times may differ in class if the detected version changes in between.
  const int majorVersion_;
};

}  // namespace

// Chooses the class by version. Here 0 is not "ask the browser" as in the manager: it falls under
// the first test and gives the base class, so a caller has to resolve the version beforehand. The
// zone is passed on unchecked.
ComPtr<IDispatch> CreateIEZoneSettings(DWORD zone, int majorVersion) {
  // All three branches convert through IpwIEZoneSettings, so the caller gets the IDispatch of the
  // base interface whichever class was made.
  if (majorVersion <= 6)
    return ComPtr<IDispatch>(static_cast<IpwIEZoneSettings*>(MakeObject<TpwIEZoneSettings>(zone).Get()));
  if (majorVersion == 7)
    return ComPtr<IDispatch>(static_cast<IpwIEZoneSettings*>(MakeObject<TpwIE7ZoneSettings>(zone).Get()));
  return ComPtr<IDispatch>(static_cast<IpwIEZoneSettings*>(MakeObject<TpwIE8ZoneSettings>(zone).Get()));
}

ComPtr<IDispatch> CreateIEZoneSettingsObject() { return CreateIEZoneSettingsObject(0); }

// The number is stored as given and judged when a zone object is made: 5 gives the base class, 7
// the middle one, 9 the last.
ComPtr<IDispatch> CreateIEZoneSettingsObject(int majorVersion) {
  return ComPtr<IDispatch>(
      static_cast<IpwIEZoneSettingsManager*>(MakeObject<TpwIEZoneSettingsManager>(majorVersion).Get()));
}

}  // namespace pw::web
