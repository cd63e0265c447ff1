/*
 * Exposes Internet Explorer's registry settings to scripts as plain properties. A setting is a
 * table row naming a key, a value and an encoding; the class for a browser version binds its get
 * and put methods to rows by number, and these go through GetBool, PutBool, GetInt or PutInt to
 * the four functions that turn the stored form into a bool or an integer and back. Settings are
 * read and written in the current user's registry at each call, with nothing cached. The browser's
 * version comes from the local machine's registry or the executable and decides which of three
 * classes CreateIESettingsObject makes.
 */
#include "web/settings/ie_settings.h"

#include <optional>

#include "core/automation/automation.h"
#include "core/automation/dispatch_helpers.h"
#include "interfaces/pwWebTesting.h"
#include "interfaces/pwWebTesting_ids.h"
#include "platform/automation/out_params.h"
#include "platform/com/registry.h"
#include "platform/kernel/processes.h"
#include "platform/rtl/strings.h"
#include "platform/ui/window_messages.h"
#include "web/settings/ie_settings_objects.h"

namespace pw::web {

// A row's position is its identity: the PW_IE_BOOL and PW_IE_INT lines further down reach it as
// Table()[Row], with no check of range or name. UrlEncoding is row 6, for instance, and a row
// inserted before it would make get_UrlEncoding read another setting. New rows therefore go at the
// end, or the lines that follow are renumbered. The third field is true in the rows bound by
// PW_IE_BOOL and false in the two bound by PW_IE_INT.
const std::vector<IESettingsProperty>& IESettingsProperties() {
  // Built at the first call and kept, so the references handed out stay valid. The keys have no
  // root here; the read and write helpers open them under the current user. The last field is a
  // bit mask where settings share one value: SSL2Enabled, SSL3Enabled and TLS1Enabled each own one
  // bit of SecureProtocols.
  static const std::vector<IESettingsProperty> t = {
      {dispids::IpwIESettings::kExpandAltText, u"ExpandAltText", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Main", u"Expand Alt Text", IEEncoding::YN, 0},
      {dispids::IpwIESettings::kMoveSystemCaret, u"MoveSystemCaret", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Main", u"Move System Caret", IEEncoding::YN, 0},
      {dispids::IpwIESettings::kHTTP11Enabled, u"HTTP11Enabled", true,
       u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", u"EnableHttp1_1", IEEncoding::D1, 0},
      {dispids::IpwIESettings::kHTTP11ProxyEnabled, u"HTTP11ProxyEnabled", true,
       u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", u"ProxyHttp1.1", IEEncoding::D1, 0},
      {dispids::IpwIESettings::kPrintBackground, u"PrintBackground", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Main", u"Print_Background", IEEncoding::YN, 0},
      {dispids::IpwIESettings::kAddressBarAutoSearch, u"AddressBarAutoSearch", false,
       u"\\Software\\Microsoft\\Internet Explorer\\Main", u"AutoSearch", IEEncoding::AutoSearch, 0},
      {dispids::IpwIESettings::kUrlEncoding, u"UrlEncoding", true,
       u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", u"UrlEncoding", IEEncoding::D1Not, 0},
      {dispids::IpwIESettings::kUpdatesCheck, u"UpdatesCheck", true, u"\\Software\\Microsoft\\Internet Explorer\\Main",
       u"NoUpdateCheck", IEEncoding::D1Not, 0},
      {dispids::IpwIESettings::kCloseUnusedFolders, u"CloseUnusedFolders", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Main", u"NscSingleExpand", IEEncoding::D1, 0},
      {dispids::IpwIESettings::kDisableScriptDebuggerIE, u"DisableScriptDebuggerIE", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Main", u"DisableScriptDebuggerIE", IEEncoding::YN, 0},
      {dispids::IpwIESettings::kDisableScriptDebugger, u"DisableScriptDebugger", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Main", u"Disable Script Debugger", IEEncoding::YN, 0},
      {dispids::IpwIESettings::kErrorDlgDisplayedOnEveryError, u"ErrorDlgDisplayedOnEveryError", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Main", u"Error Dlg Displayed On Every Error", IEEncoding::YN, 0},
      {dispids::IpwIESettings::kFolderViewForFTP, u"FolderViewForFTP", true, u"\\Software\\Microsoft\\FTP",
       u"Use Web Based FTP", IEEncoding::YNNot, 0},
      {dispids::IpwIESettings::kSetupOnDemandIE, u"SetupOnDemandIE", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Main", u"NoJITSetup", IEEncoding::D1Not, 0},
      {dispids::IpwIESettings::kSetupOnDemandWeb, u"SetupOnDemandWeb", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Main", u"NoWebJITSetup", IEEncoding::D1Not, 0},
      {dispids::IpwIESettings::kScheduledUpdates, u"ScheduledUpdates", true,
       u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Webcheck", u"NoScheduledUpdates", IEEncoding::D1Not, 0},
      {dispids::IpwIESettings::kPageTransitions, u"PageTransitions", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Main", u"Page_Transitions", IEEncoding::D1, 0},
      {dispids::IpwIESettings::kPersonalizedFavMenu, u"PersonalizedFavMenu", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Main", u"FavIntelliMenus", IEEncoding::YN, 0},
      {dispids::IpwIESettings::kBrowserExtensions, u"BrowserExtensions", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Main", u"Enable Browser Extensions", IEEncoding::YN, 0},
      {dispids::IpwIESettings::kVisualThemes, u"VisualThemes", true, u"\\Software\\Microsoft\\Internet Explorer\\Main",
       u"UseThemes", IEEncoding::D1, 0},
      {dispids::IpwIESettings::kForceOffscreenComposition, u"ForceOffscreenComposition", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Main", u"Force Offscreen Composition", IEEncoding::D1, 0},
      {dispids::IpwIESettings::kNotifyDownloadComplete, u"NotifyDownloadComplete", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Main", u"NotifyDownloadComplete", IEEncoding::YN, 0},
      {dispids::IpwIESettings::kAllowWindowReuse, u"AllowWindowReuse", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Main", u"AllowWindowReuse", IEEncoding::D1, 0},
      {dispids::IpwIESettings::kShowFriendlyHTTPErrors, u"ShowFriendlyHTTPErrors", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Main", u"Friendly http errors", IEEncoding::YN, 0},
      {dispids::IpwIESettings::kShowFriendlyURLs, u"ShowFriendlyURLs", true,
       u"\\Software\\Microsoft\\Internet Explorer", u"Show_FullURL", IEEncoding::D1, 0},
      {dispids::IpwIESettings::kShowGoButton, u"ShowGoButton", true, u"\\Software\\Microsoft\\Internet Explorer\\Main",
       u"ShowGoButton", IEEncoding::YN, 0},
      {dispids::IpwIESettings::kUnderlineLinks, u"UnderlineLinks", false,
       u"\\Software\\Microsoft\\Internet Explorer\\Main", u"Anchor Underline", IEEncoding::Underline, 0},
      {dispids::IpwIESettings::kUseAutoComplete, u"UseAutoComplete", true,
       u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoComplete", u"Append Completion", IEEncoding::YN,
       0},
      {dispids::IpwIESettings::kUsePassiveFTP, u"UsePassiveFTP", true, u"\\Software\\Microsoft\\FTP", u"Use PASV",
       IEEncoding::YN, 0},
      {dispids::IpwIESettings::kUseSmoothScrolling, u"UseSmoothScrolling", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Main", u"SmoothScroll", IEEncoding::D1, 0},
      {dispids::IpwIESettings::kAutoImageResize, u"AutoImageResize", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Main", u"Enable AutoImageResize", IEEncoding::YN, 0},
      {dispids::IpwIESettings::kShowImageToolbar, u"ShowImageToolbar", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Main", u"Enable_MyPics_Hoverbar", IEEncoding::YN, 0},
      {dispids::IpwIESettings::kPlayAnimations, u"PlayAnimations", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Main", u"Play_Animations", IEEncoding::YN, 0},
      {dispids::IpwIESettings::kPlaySounds, u"PlaySounds", true, u"\\Software\\Microsoft\\Internet Explorer\\Main",
       u"Play_Background_Sounds", IEEncoding::YN, 0},
      {dispids::IpwIESettings::kPlayVideos, u"PlayVideos", true, u"\\Software\\Microsoft\\Internet Explorer\\Main",
       u"Display Inline Videos", IEEncoding::YN, 0},
      {dispids::IpwIESettings::kShowImagePlaceholders, u"ShowImagePlaceholders", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Main", u"Show image placeholders", IEEncoding::D1, 0},
      {dispids::IpwIESettings::kShowPictures, u"ShowPictures", true, u"\\Software\\Microsoft\\Internet Explorer\\Main",
       u"Display Inline Images", IEEncoding::YN, 0},
      {dispids::IpwIESettings::kSmartDithering, u"SmartDithering", true, u"\\Software\\Microsoft\\Internet Explorer",
       u"SmartDithering", IEEncoding::D1, 0},
      {dispids::IpwIESettings::kAllowActiveContentFromCDs, u"AllowActiveContentFromCDs", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_LOCALMACHINE_LOCKDOWN\\Settings",
       u"LOCALMACHINE_CD_UNLOCK", IEEncoding::D1, 0},
      {dispids::IpwIESettings::kAllowActiveContentInFiles, u"AllowActiveContentInFiles", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_LOCALMACHINE_LOCKDOWN",
       u"iexplore.exe", IEEncoding::D1Not, 0},
      {dispids::IpwIESettings::kRunInvalidSignatures, u"RunInvalidSignatures", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Download", u"RunInvalidSignatures", IEEncoding::D1, 0},
      {dispids::IpwIESettings::kCheckPublisherCertificateRevocation, u"CheckPublisherCertificateRevocation", true,
       u"\\Software\\Microsoft\\Windows\\CurrentVersion\\WinTrust\\Trust Providers\\Software Publishing", u"State",
       IEEncoding::PublisherRevocation, 0},
      {dispids::IpwIESettings::kCheckServerCertificateRevocation, u"CheckServerCertificateRevocation", true,
       u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", u"CertificateRevocation", IEEncoding::D1,
       0},
      {dispids::IpwIESettings::kCheckProgramSignatures, u"CheckProgramSignatures", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Download", u"CheckExeSignatures", IEEncoding::YN, 0},
      {dispids::IpwIESettings::kDoNotCacheEncryptedPages, u"DoNotCacheEncryptedPages", true,
       u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", u"DisableCachingOfSSLPages",
       IEEncoding::D1, 0},
      {dispids::IpwIESettings::kEmptyCacheOnClose, u"EmptyCacheOnClose", true,
       u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Cache", u"Persistent", IEEncoding::D1Not,
       0},
      {dispids::IpwIESettings::kIntegratedWindowsAuthentication, u"IntegratedWindowsAuthentication", true,
       u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", u"EnableNegotiate", IEEncoding::D1, 0},
      {dispids::IpwIESettings::kProfileAssistantEnabled, u"ProfileAssistantEnabled", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Security\\P3Global", u"Enabled", IEEncoding::D1, 0},
      {dispids::IpwIESettings::kSSL2Enabled, u"SSL2Enabled", true,
       u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", u"SecureProtocols",
       IEEncoding::SecureProtocol, 0x08},
      {dispids::IpwIESettings::kSSL3Enabled, u"SSL3Enabled", true,
       u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", u"SecureProtocols",
       IEEncoding::SecureProtocol, 0x20},
      {dispids::IpwIESettings::kTLS1Enabled, u"TLS1Enabled", true,
       u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", u"SecureProtocols",
       IEEncoding::SecureProtocol, 0x80},
      {dispids::IpwIESettings::kWarnOnBadCertificates, u"WarnOnBadCertificates", true,
       u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", u"WarnonBadCertRecving", IEEncoding::D1,
       0},
      {dispids::IpwIESettings::kWarnOnZoneCrossing, u"WarnOnZoneCrossing", true,
       u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", u"WarnonZoneCrossing", IEEncoding::D1, 0},
      {dispids::IpwIESettings::kWarnOnPostRedirect, u"WarnOnPostRedirect", true,
       u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", u"WarnOnPostRedirect", IEEncoding::D1, 0},
  };
  return t;
}

// The settings version 7 adds, with rows counted from 0 again. SendIDNServerNames and
// SendIDNServerNamesForIntranet share EnablePunycode through the bits 0x01 and 0x02, and
// OtherPunycode searches this table to get from one to the other, so both rows have to stay in it.
// PhishingFilter is the one integer and is stored unchanged.
const std::vector<IESettingsProperty>& IE7SettingsProperties() {
  static const std::vector<IESettingsProperty> t = {
      {dispids::IpwIE7Settings::kResetTextSizeOnStartup, u"ResetTextSizeOnStartup", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Zoom", u"ResetTextSizeOnStartup", IEEncoding::D1, 0},
      {dispids::IpwIE7Settings::kResetTextSizeOnZoom, u"ResetTextSizeOnZoom", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Zoom", u"ResetTextSizeOnZoom", IEEncoding::D1, 0},
      {dispids::IpwIE7Settings::kResetZoomOnStartup, u"ResetZoomOnStartup", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Zoom", u"ResetZoomOnStartup", IEEncoding::D1, 0},
      {dispids::IpwIE7Settings::kDisplayTrustAlertDlg, u"DisplayTrustAlertDlg", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Main", u"DisplayTrustAlertDlg", IEEncoding::D1, 0},
      {dispids::IpwIE7Settings::kEnableSearchPane, u"EnableSearchPane", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Main", u"EnableSearchPane", IEEncoding::D1, 0},
      {dispids::IpwIE7Settings::kUseMostRecentOrderTabSwitching, u"UseMostRecentOrderTabSwitching", true,
       u"\\Software\\Microsoft\\Internet Explorer\\TabbedBrowsing", u"UseMRUSwitching", IEEncoding::YN, 0},
      {dispids::IpwIE7Settings::kAlwaysShowEncodedAddresses, u"AlwaysShowEncodedAddresses", true,
       u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", u"ShowPunycode", IEEncoding::D1, 0},
      {dispids::IpwIE7Settings::kSendIDNServerNames, u"SendIDNServerNames", true,
       u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", u"EnablePunycode", IEEncoding::Punycode,
       0x01},
      {dispids::IpwIE7Settings::kSendIDNServerNamesForIntranet, u"SendIDNServerNamesForIntranet", true,
       u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", u"EnablePunycode", IEEncoding::Punycode,
       0x02},
      {dispids::IpwIE7Settings::kShowIDNPrompt, u"ShowIDNPrompt", true,
       u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", u"DisableIDNPrompt", IEEncoding::D1Not, 0},
      {dispids::IpwIE7Settings::kUseUTF8ForMailtoLinks, u"UseUTF8ForMailtoLinks", true,
       u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Protocols\\Mailto", u"UTF8Encoding",
       IEEncoding::D1, 0},
      {dispids::IpwIE7Settings::kUseClearType, u"UseClearType", true, u"\\Software\\Microsoft\\Internet Explorer\\Main",
       u"UseClearType", IEEncoding::YN, 0},
      {dispids::IpwIE7Settings::kXMLHTTPEnabled, u"XMLHTTPEnabled", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Main", u"XMLHTTP", IEEncoding::D1, 0},
      {dispids::IpwIE7Settings::kPhishingFilter, u"PhishingFilter", false,
       u"\\Software\\Microsoft\\Internet Explorer\\PhishingFilter", u"Enabled", IEEncoding::Int, 0},
  };
  return t;
}

// The settings version 8 adds, again counted from 0. ResetZoomOnStartupIE8 has its own value,
// ResetZoomOnStartup2, beside the one the version 7 property uses, so writing one leaves the other
// alone. The same holds for EnabledV8 here and the Enabled of PhishingFilter, which lie under one
// key.
const std::vector<IESettingsProperty>& IE8SettingsProperties() {
  static const std::vector<IESettingsProperty> t = {
      {dispids::IpwIE8Settings::kEnableCaretBrowsingOnStartup, u"EnableCaretBrowsingOnStartup", true,
       u"\\Software\\Microsoft\\Internet Explorer\\CaretBrowsing", u"EnableOnStartup", IEEncoding::D1, 0},
      {dispids::IpwIE8Settings::kResetZoomOnStartupIE8, u"ResetZoomOnStartupIE8", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Zoom", u"ResetZoomOnStartup2", IEEncoding::D1, 0},
      {dispids::IpwIE8Settings::kAutomaticLayoutRecovery, u"AutomaticLayoutRecovery", true,
       u"\\Software\\Microsoft\\Internet Explorer\\BrowserEmulation", u"AutomaticLayoutRecovery", IEEncoding::D1, 0},
      {dispids::IpwIE8Settings::kDisplayAcceleratorButtonOnSelection, u"DisplayAcceleratorButtonOnSelection", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Services", u"SelectionActivityButtonDisable", IEEncoding::D1Not, 0},
      {dispids::IpwIE8Settings::kEnableAutomaticCrashRecovery, u"EnableAutomaticCrashRecovery", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Recovery", u"AutoRecover", IEEncoding::AutoRecover, 0},
      {dispids::IpwIE8Settings::kEnableSuggestedSites, u"EnableSuggestedSites", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Suggested Sites", u"Enabled", IEEncoding::D1, 0},
      {dispids::IpwIE8Settings::kEnableDOMStorage, u"EnableDOMStorage", true,
       u"\\Software\\Microsoft\\Internet Explorer\\Main", u"DOMStorage", IEEncoding::D1, 0},
      {dispids::IpwIE8Settings::kEnableSmartScreenFilter, u"EnableSmartScreenFilter", true,
       u"\\Software\\Microsoft\\Internet Explorer\\PhishingFilter", u"EnabledV8", IEEncoding::D1, 0},
  };
  return t;
}

namespace {

constexpr char16_t kIEKey[] = u"\\Software\\Microsoft\\Internet Explorer";
constexpr char16_t kIEAppPathKey[] = u"\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";
constexpr unsigned kSettingChange = 0x1A;
// Works upside down: when this bit is set the property reads False, when it is clear True.
constexpr std::uint32_t kPublisherRevocationBit = 0x200;
// The starting point when a protocol is switched and no SecureProtocols is stored yet: 0x08 |
// 0x20, the bits of SSL2Enabled and SSL3Enabled in the table.
constexpr std::uint32_t kDefaultSecureProtocols = 0x28;

// The DWORD of a property's value; nothing when the key or the value is missing.
std::optional<std::uint32_t> ReadDWord(const IESettingsProperty& p) {
  TRegistry reg(RootKey::CurrentUser);
  // Opened read-only, so asking for a setting does not create its key. A missing value is kept
  // apart from a stored 0 because callers choose their own default: WriteIEBool starts a missing
  // SecureProtocols from 0x28 and leaves a missing publisher State alone.
  if (!reg.OpenKeyReadOnly(p.key) || !reg.ValueExists(p.value)) return std::nullopt;
  // The registry class works with signed integers; the cast keeps the 32 bits, so the masks also
  // work when the top bit is set.
  return static_cast<std::uint32_t>(reg.ReadInteger(p.value));
}

// The text counterpart of ReadDWord. It lower-cases what it finds, so that "Yes" or "YES" written
// by another program matches the lower-case words ReadIEBool and ReadIEInt compare with.
std::optional<WideString> ReadText(const IESettingsProperty& p) {
  TRegistry reg(RootKey::CurrentUser);
  if (!reg.OpenKeyReadOnly(p.key) || !reg.ValueExists(p.value)) return std::nullopt;
  return WideLowerCase(reg.ReadString(p.value));
}

// Unlike the readers, this creates a missing key, so a setting can be written that was not stored
// before. If the key cannot be opened, the setting stays as it was.
void WriteDWord(const IESettingsProperty& p, std::uint32_t value) {
  TRegistry reg(RootKey::CurrentUser);
  if (reg.OpenKey(p.key, true)) reg.WriteInteger(p.value, static_cast<std::int32_t>(value));
}

// The text is stored as passed. Callers pass lower-case words such as "yes", "no" and "hover",
// which ReadText gives back unchanged.
void WriteText(const IESettingsProperty& p, WideStringView value) {
  TRegistry reg(RootKey::CurrentUser);
  if (reg.OpenKey(p.key, true)) reg.WriteString(p.value, value);
}

// The other property of "EnablePunycode".
const IESettingsProperty& OtherPunycode(const IESettingsProperty& p) {
  // The two rows name the same registry value, so the bit is what tells them apart: for 0x01 the
  // loop finds the row with 0x02, and the reverse.
  for (const auto& q : IE7SettingsProperties())
    if (q.encoding == IEEncoding::Punycode && q.bit != p.bit) return q;
  // Reached if the table holds no second row; p then serves as a valid reference to return.
  return p;
}

}  // namespace

// Encodings without a case here hold integers and go on to ReadIEInt, whose default comes back to
// this function for those it does not list. So each encoding needs a case in exactly one of the
// two: one listed in neither would make them call each other until the stack runs out. WriteIEBool
// and WriteIEInt are paired in the same way.
bool ReadIEBool(const IESettingsProperty& p) {
  switch (p.encoding) {
    // An empty optional is unequal to 1, so a missing value reads False. So does a stored 2, since
    // 1 alone counts as on.
    case IEEncoding::D1: return ReadDWord(p) == 1u;
    // The stored value says the opposite of the property: NoUpdateCheck at 1 makes UpdatesCheck
    // False, while 0, another number or no value at all makes it True.
    case IEEncoding::D1Not: return ReadDWord(p) != 1u;
    // Asks for "yes" alone, so "no", an unknown word and a missing value all read False here, and
    // True under YNNot.
    case IEEncoding::YN: return ReadText(p) == u"yes";
    case IEEncoding::YNNot: return ReadText(p) != u"yes";
    // A stored 0x23E00 holds the bit, so the result is False; 0x23C00 does not, so it is True. A
    // missing value counts as 0 and reads True.
    case IEEncoding::PublisherRevocation: return (ReadDWord(p).value_or(0) & kPublisherRevocationBit) == 0;
    // Tests the row's own bit and ignores the rest. With 0xA8 stored, the bits 0x08, 0x20 and 0x80
    // are set, so SSL2Enabled, SSL3Enabled and TLS1Enabled all read True. With EnablePunycode at
    // 2, just the intranet property does.
    case IEEncoding::SecureProtocol:
    case IEEncoding::Punycode: return (ReadDWord(p).value_or(0) & p.bit) != 0;
    // On at 0 and when nothing is stored. Other numbers read as off, among them the 2 that
    // WriteIEBool stores for False.
    case IEEncoding::AutoRecover: return ReadDWord(p).value_or(0) == 0;
    default: return ReadIEInt(p) != 0;
  }
}

// The plain encodings overwrite what is stored, but a value shared by several settings is read
// first: PublisherRevocation, SecureProtocol and Punycode take the old number into account and
// then write a whole new one. Reading and writing open the key separately.
void WriteIEBool(const IESettingsProperty& p, bool value) {
  switch (p.encoding) {
    case IEEncoding::D1: WriteDWord(p, value ? 1 : 0); return;
    case IEEncoding::D1Not: WriteDWord(p, value ? 0 : 1); return;
    case IEEncoding::YN: WriteText(p, value ? u"yes" : u"no"); return;
    case IEEncoding::YNNot: WriteText(p, value ? u"no" : u"yes"); return;
    case IEEncoding::PublisherRevocation: {
      auto stored = ReadDWord(p);
      // With no value stored there are no other bits to carry over, so nothing is written and the
      // property goes on reading True.
      if (!stored) return;
      // One bit changes and the rest of the number is kept: False takes 0x23C00 to 0x23E00, and
      // True takes it back to 0x23C00.
      WriteDWord(p, value ? *stored & ~kPublisherRevocationBit : *stored | kPublisherRevocationBit);
      return;
    }
    case IEEncoding::SecureProtocol: {
      // With nothing stored, switching TLS1Enabled on gives 0x28 | 0x80 = 0xA8, and switching
      // SSL3Enabled off gives 0x28 & ~0x20 = 0x08. With a value stored, the bits of the other
      // protocols stay as they are.
      const std::uint32_t stored = ReadDWord(p).value_or(kDefaultSecureProtocols);
      WriteDWord(p, value ? stored | p.bit : stored & ~p.bit);
      return;
    }
    case IEEncoding::Punycode: {
      const auto& other = OtherPunycode(p);
      // Builds the number anew from the two known bits. The other property is read before the
      // write, so it keeps its state: with 2 stored, setting 0x01 to True writes 1 | 2 = 3, and
      // setting it to False writes 2. Bits other than these two are dropped.
      WriteDWord(p, (value ? p.bit : 0) | (ReadIEBool(other) ? other.bit : 0));
      return;
    }
    case IEEncoding::AutoRecover: WriteDWord(p, value ? 0 : 2); return;
    // For the integer encodings the bool becomes 1 or 0 and takes their stored form; Underline,
    // for one, then gets "yes" or "no".
    default: WriteIEInt(p, value ? 1 : 0); return;
  }
}

std::int32_t ReadIEInt(const IESettingsProperty& p) {
  switch (p.encoding) {
    case IEEncoding::AutoSearch: {
      // Read as signed, so a stored 0xFFFFFFFF is -1 and is returned unchanged by the next line.
      const auto stored = static_cast<std::int32_t>(ReadDWord(p).value_or(0));
      // The choices 1 to 3 are stored as 4 to 6: a stored 5 gives 5 - 3 = 2, while 0 stays 0.
      return stored >= 1 ? stored - 3 : stored;
    }
    case IEEncoding::Underline: {
      const auto text = ReadText(p);
      // ReadText has already lower-cased the word. "no", an unknown word and a missing value all
      // give 0.
      return text == u"yes" ? 1 : text == u"hover" ? 2 : 0;
    }
    case IEEncoding::Int: return static_cast<std::int32_t>(ReadDWord(p).value_or(0));
    default: return ReadIEBool(p) ? 1 : 0;
  }
}

void WriteIEInt(const IESettingsProperty& p, std::int32_t value) {
  switch (p.encoding) {
    case IEEncoding::AutoSearch:
      // Numbers from 4 up are not among the choices and are stored as 0. This has to come before
      // the shift, which would otherwise turn 4 into 7.
      if (value >= 4) value = 0;
      // Reverses the shift in ReadIEInt: 1, 2 and 3 become 4, 5 and 6. Zero and negative numbers
      // go in unchanged, so -1 is stored as 0xFFFFFFFF and reads back as -1.
      WriteDWord(p, static_cast<std::uint32_t>(value >= 1 ? value + 3 : value));
      return;
    // Numbers other than 1 and 2 store "no", so a 7 written here reads back as 0.
    case IEEncoding::Underline: WriteText(p, value == 1 ? u"yes" : value == 2 ? u"hover" : u"no"); return;
    // No range is applied; the 32 bits go in and come back the same, negative numbers included.
    case IEEncoding::Int: WriteDWord(p, static_cast<std::uint32_t>(value)); return;
    default: WriteIEBool(p, value != 0); return;
  }
}

void BroadcastSettingChange() {
  for (const auto& process : ProcessDescriptions()) {
    for (const auto& window : process.windows) {
      LRESULT ignored = 0;
      // Windows are served one after another, and each send waits for an answer. The timeout is in
      // milliseconds, so a window that does not respond holds the loop for about a second, and
      // several such windows add up. Neither the answer nor the outcome of the send is used, so a
      // window that has closed since the list was made does not stop the rest.
      SendMessageTimeoutA(window.window, kSettingChange, 0, 0, SMTO_NORMAL, 1000, &ignored);
    }
  }
}

// The registry text is a fallback: if the App Paths key leads to an executable with a readable
// file version, that version replaces it, because it describes the file that would run. With no
// source at all the result is empty, which IEMajorVersionOf turns into 6.
WideString GetIEVersionString() {
  WideString text;
  {
    TRegistry reg(RootKey::LocalMachine);
    if (reg.OpenKeyReadOnly(kIEKey)) {
      // From version 10 on the browser keeps "Version" at a number starting with 9 and puts its
      // real version in "svcVersion", so the latter is asked first.
      if (reg.ValueExists(u"svcVersion")) text = reg.ReadString(u"svcVersion");
      else if (reg.ValueExists(u"Version")) text = reg.ReadString(u"Version");
    }
  }
  TRegistry reg(RootKey::LocalMachine);
  if (reg.OpenKeyReadOnly(kIEAppPathKey) && reg.ValueExists(u"")) {
    FileVersion version;
    // A major number of 0 is taken as no version and leaves the registry text in place. Otherwise
    // the four numbers are joined with the release before the build: 8, 0, 6001 and 18702 give
    // "8.0.6001.18702".
    if (GetFileVersion(WideToUtf8(reg.ReadString(u"")), version) && version.major >= 1)
      text = IntToWide(version.major) + u"." + IntToWide(version.minor) + u"." + IntToWide(version.release) + u"." +
             IntToWide(version.build);
  }
  return text;
}

// Uses the part before the first ".", or the whole text when there is none, and never returns less
// than 6: "11.0.9600" gives 11, "5.5" gives 5 and is raised to 6, and an empty text gives 6. That
// floor is the oldest version CreateIESettingsObject has a class for.
int IEMajorVersionOf(WideStringView versionText) {
  const WideStringView head = versionText.substr(0, versionText.find(u'.'));
  long long major = -1;
  // Nine digits reach 999999999 at most, so the cast to int at the end loses nothing. A longer or
  // empty head leaves major at -1 and so gives 6.
  if (!head.empty() && head.size() <= 9) {
    major = 0;
    for (char16_t c : head) {
      // One character that is no digit, a sign or a space included, makes the whole head count as
      // no number: "7beta" gives 6, not 7.
      if (c < u'0' || c > u'9') {
        major = -1;
        break;
      }
      // For "11" this runs 0 * 10 + 1 = 1, then 1 * 10 + 1 = 11.
      major = major * 10 + (c - u'0');
    }
  }
  return major < 6 ? 6 : static_cast<int>(major);
}

int GetIEMajorVersion() { return IEMajorVersionOf(GetIEVersionString()); }

namespace {

// The get and put of a property stored as the given row of a settings table.
#define PW_IE_BOOL(Name, Table, Row)                                                \
  HRESULT get_##Name(VARIANT_BOOL* v) override { return GetBool(Table()[Row], v); } \
  HRESULT put_##Name(VARIANT_BOOL v) override { return PutBool(Table()[Row], v); }
// The same pair for a property that scripts see as an integer. Both macros write overrides, so a
// misspelt Name fails to compile; a wrong Row within the table compiles and quietly binds the
// property to another setting.
#define PW_IE_INT(Name, Table, Row)                                                \
  HRESULT get_##Name(std::int32_t* v) override { return GetInt(Table()[Row], v); } \
  HRESULT put_##Name(std::int32_t v) override { return PutInt(Table()[Row], v); }

// Holds the properties of version 6 and is the base for the later versions, which add their own
// tables. A change to the methods here or to the first table's rows therefore reaches the objects
// of all three versions.
class TpwIESettings : public AutoImplements<TCVAAutoIntfObject, IpwIESettings> {
 public:
  // Hands its single interface to the protected constructor, the one that derived classes reach
  // with longer lists.
  TpwIESettings() : TpwIESettings(std::vector<IID>{IpwIESettings::iid}) {}

  HRESULT GetInternetExplorerVersion(BSTR* v) override {
    return SafeCall([&] { SetOut(v, GetIEVersionString()); });
  }
  HRESULT GetInternetExplorerMajorVersion(std::int32_t* v) override {
    return SafeCall([&] { SetOutValue(v, GetIEMajorVersion()); });
  }
  // A put stores its value and does no more, so a script calls this after its changes when running
  // programs are to notice them. One call after a series of puts is enough.
  HRESULT SendSettingChangeMessage() override {
    return SafeCall([] { BroadcastSettingChange(); });
  }

  // The number has to be that of the row with the same name in IESettingsProperties. Rows 5 and 26
  // have more than two states and go through PW_IE_INT; the others are bools.
  PW_IE_BOOL(ExpandAltText, IESettingsProperties, 0)
  PW_IE_BOOL(MoveSystemCaret, IESettingsProperties, 1)
  PW_IE_BOOL(HTTP11Enabled, IESettingsProperties, 2)
  PW_IE_BOOL(HTTP11ProxyEnabled, IESettingsProperties, 3)
  PW_IE_BOOL(PrintBackground, IESettingsProperties, 4)
  PW_IE_INT(AddressBarAutoSearch, IESettingsProperties, 5)
  PW_IE_BOOL(UrlEncoding, IESettingsProperties, 6)
  PW_IE_BOOL(UpdatesCheck, IESettingsProperties, 7)
  PW_IE_BOOL(CloseUnusedFolders, IESettingsProperties, 8)
  PW_IE_BOOL(DisableScriptDebuggerIE, IESettingsProperties, 9)
  PW_IE_BOOL(DisableScriptDebugger, IESettingsProperties, 10)
  PW_IE_BOOL(ErrorDlgDisplayedOnEveryError, IESettingsProperties, 11)
  PW_IE_BOOL(FolderViewForFTP, IESettingsProperties, 12)
  PW_IE_BOOL(SetupOnDemandIE, IESettingsProperties, 13)
  PW_IE_BOOL(SetupOnDemandWeb, IESettingsProperties, 14)
  PW_IE_BOOL(ScheduledUpdates, IESettingsProperties, 15)
  PW_IE_BOOL(PageTransitions, IESettingsProperties, 16)
  PW_IE_BOOL(PersonalizedFavMenu, IESettingsProperties, 17)
  PW_IE_BOOL(BrowserExtensions, IESettingsProperties, 18)
  PW_IE_BOOL(VisualThemes, IESettingsProperties, 19)
  PW_IE_BOOL(ForceOffscreenComposition, IESettingsProperties, 20)
  PW_IE_BOOL(NotifyDownloadComplete, IESettingsProperties, 21)
  PW_IE_BOOL(AllowWindowReuse, IESettingsProperties, 22)
  PW_IE_BOOL(ShowFriendlyHTTPErrors, IESettingsProperties, 23)
  PW_IE_BOOL(ShowFriendlyURLs, IESettingsProperties, 24)
  PW_IE_BOOL(ShowGoButton, IESettingsProperties, 25)
  PW_IE_INT(UnderlineLinks, IESettingsProperties, 26)
  PW_IE_BOOL(UseAutoComplete, IESettingsProperties, 27)
  PW_IE_BOOL(UsePassiveFTP, IESettingsProperties, 28)
  PW_IE_BOOL(UseSmoothScrolling, IESettingsProperties, 29)
  PW_IE_BOOL(AutoImageResize, IESettingsProperties, 30)
  PW_IE_BOOL(ShowImageToolbar, IESettingsProperties, 31)
  PW_IE_BOOL(PlayAnimations, IESettingsProperties, 32)
  PW_IE_BOOL(PlaySounds, IESettingsProperties, 33)
  PW_IE_BOOL(PlayVideos, IESettingsProperties, 34)
  PW_IE_BOOL(ShowImagePlaceholders, IESettingsProperties, 35)
  PW_IE_BOOL(ShowPictures, IESettingsProperties, 36)
  PW_IE_BOOL(SmartDithering, IESettingsProperties, 37)
  PW_IE_BOOL(AllowActiveContentFromCDs, IESettingsProperties, 38)
  PW_IE_BOOL(AllowActiveContentInFiles, IESettingsProperties, 39)
  PW_IE_BOOL(RunInvalidSignatures, IESettingsProperties, 40)
  PW_IE_BOOL(CheckPublisherCertificateRevocation, IESettingsProperties, 41)
  PW_IE_BOOL(CheckServerCertificateRevocation, IESettingsProperties, 42)
  PW_IE_BOOL(CheckProgramSignatures, IESettingsProperties, 43)
  PW_IE_BOOL(DoNotCacheEncryptedPages, IESettingsProperties, 44)
  PW_IE_BOOL(EmptyCacheOnClose, IESettingsProperties, 45)
  PW_IE_BOOL(IntegratedWindowsAuthentication, IESettingsProperties, 46)
  PW_IE_BOOL(ProfileAssistantEnabled, IESettingsProperties, 47)
  PW_IE_BOOL(SSL2Enabled, IESettingsProperties, 48)
  PW_IE_BOOL(SSL3Enabled, IESettingsProperties, 49)
  PW_IE_BOOL(TLS1Enabled, IESettingsProperties, 50)
  PW_IE_BOOL(WarnOnBadCertificates, IESettingsProperties, 51)
  PW_IE_BOOL(WarnOnZoneCrossing, IESettingsProperties, 52)
  PW_IE_BOOL(WarnOnPostRedirect, IESettingsProperties, 53)

 protected:
  // Takes the full list of interfaces for the object being made. The lists of the derived classes
  // name IpwIESettings again for that reason.
  explicit TpwIESettings(std::vector<IID> iids) : AutoImplements(std::move(iids)) {}

  HRESULT GetBool(const IESettingsProperty& p, VARIANT_BOOL* v) {
    return SafeCall([&] { SetOutBool(v, ReadIEBool(p)); });
  }
  HRESULT PutBool(const IESettingsProperty& p, VARIANT_BOOL v) {
    // VARIANT_TRUE is -1, but callers may pass 1 or another number; comparing with VARIANT_FALSE
    // takes them all as True.
    return SafeCall([&] { WriteIEBool(p, v != VARIANT_FALSE); });
  }
  HRESULT GetInt(const IESettingsProperty& p, std::int32_t* v) {
    return SafeCall([&] { SetOutValue(v, ReadIEInt(p)); });
  }
  HRESULT PutInt(const IESettingsProperty& p, std::int32_t v) {
    // The number is passed on unchecked; WriteIEInt decides what becomes of one outside the
    // setting's choices.
    return SafeCall([&] { WriteIEInt(p, v); });
  }
};

// Inherits the version 6 properties with their rows and helpers, and adds those of the second
// table.
class TpwIE7Settings : public AutoImplements<TpwIESettings, IpwIE7Settings> {
 public:
  TpwIE7Settings() : TpwIE7Settings(std::vector<IID>{IpwIESettings::iid, IpwIE7Settings::iid}) {}

  // Rows start at 0 again because they belong to another table. Rows 7 and 8 share one registry
  // value, so a put on either first reads the state of the other.
  PW_IE_BOOL(ResetTextSizeOnStartup, IE7SettingsProperties, 0)
  PW_IE_BOOL(ResetTextSizeOnZoom, IE7SettingsProperties, 1)
  PW_IE_BOOL(ResetZoomOnStartup, IE7SettingsProperties, 2)
  PW_IE_BOOL(DisplayTrustAlertDlg, IE7SettingsProperties, 3)
  PW_IE_BOOL(EnableSearchPane, IE7SettingsProperties, 4)
  PW_IE_BOOL(UseMostRecentOrderTabSwitching, IE7SettingsProperties, 5)
  PW_IE_BOOL(AlwaysShowEncodedAddresses, IE7SettingsProperties, 6)
  PW_IE_BOOL(SendIDNServerNames, IE7SettingsProperties, 7)
  PW_IE_BOOL(SendIDNServerNamesForIntranet, IE7SettingsProperties, 8)
  PW_IE_BOOL(ShowIDNPrompt, IE7SettingsProperties, 9)
  PW_IE_BOOL(UseUTF8ForMailtoLinks, IE7SettingsProperties, 10)
  PW_IE_BOOL(UseClearType, IE7SettingsProperties, 11)
  PW_IE_BOOL(XMLHTTPEnabled, IE7SettingsProperties, 12)
  PW_IE_INT(PhishingFilter, IE7SettingsProperties, 13)

 protected:
  explicit TpwIE7Settings(std::vector<IID> iids) : AutoImplements(std::move(iids)) {}
};

class TpwIE8Settings final : public AutoImplements<TpwIE7Settings, IpwIE8Settings> {
 public:
  // Names the interfaces of all three versions, so a client written for an earlier version finds
  // its own here too. The class is final and so has no protected constructor to pass a longer list
  // on.
  TpwIE8Settings() : AutoImplements(std::vector<IID>{IpwIESettings::iid, IpwIE7Settings::iid, IpwIE8Settings::iid}) {}

  // Rows of the third table. Row 3 is stored inverted and row 4 as 0 or 2, but the encoding in the
  // row deals with that, so the lines need no special form.
  PW_IE_BOOL(EnableCaretBrowsingOnStartup, IE8SettingsProperties, 0)
  PW_IE_BOOL(ResetZoomOnStartupIE8, IE8SettingsProperties, 1)
  PW_IE_BOOL(AutomaticLayoutRecovery, IE8SettingsProperties, 2)
  PW_IE_BOOL(DisplayAcceleratorButtonOnSelection, IE8SettingsProperties, 3)
  PW_IE_BOOL(EnableAutomaticCrashRecovery, IE8SettingsProperties, 4)
  PW_IE_BOOL(EnableSuggestedSites, IE8SettingsProperties, 5)
  PW_IE_BOOL(EnableDOMStorage, IE8SettingsProperties, 6)
  PW_IE_BOOL(EnableSmartScreenFilter, IE8SettingsProperties, 7)
};

#undef PW_IE_BOOL
#undef PW_IE_INT

}  // namespace

// The version is looked up anew at each call and is at least 6. The overload with a number skips
// the lookup, so a caller can ask for the object of a given version.
ComPtr<IDispatch> CreateIESettingsObject() { return CreateIESettingsObject(GetIEMajorVersion()); }

// Versions below 6 get the version 6 class and versions above 8 the version 8 class, so 11 gives a
// TpwIE8Settings.
ComPtr<IDispatch> CreateIESettingsObject(int majorVersion) {
  ComPtr<IDispatch> result;
  // The cast selects the IpwIESettings side of the object, so the dispatch pointer is reached
  // through the same interface whichever class was made.
  if (majorVersion <= 6) result = ComPtr<IDispatch>(static_cast<IpwIESettings*>(MakeObject<TpwIESettings>().Get()));
  else if (majorVersion == 7)
    result = ComPtr<IDispatch>(static_cast<IpwIESettings*>(MakeObject<TpwIE7Settings>().Get()));
  else result = ComPtr<IDispatch>(static_cast<IpwIESettings*>(MakeObject<TpwIE8Settings>().Get()));
  return result;
}

}  // namespace pw::web
