// TpwBrowserMethods: Browser and WaitBrowser of the Sys node (IpwBrowserMethods) and the
// identification lookup of a browser (IpwIdentificationLookup).
//
// Browser(Name, Index = 1) waits for the browser the default wait time (setting
// {9EB8E8E6-...}); WaitBrowser(Name, WaitTime, Index = 1) waits WaitTime ms (negative: no limit,
// until the browser comes or the run stops). Without a running test a wait is one look. Both
// refuse when the setting "Use legacy web testing features" is on. When nothing is found the
// answer is the host's object for the call text ("Sys.Browser("NAME")", with ", INDEX" when Index
// is not 1; a placeholder whose Exists is False); Browser also posts the error "Unable to find the
// object ...".
//
// Recognition: the Sys node's children (not refreshed) in order; a child is a browser of the
// name when its object context reports the type "browser" (ignoring case) with an array whose
// element 0 matches Name as a wildcard mask (ignoring case), and its own object has "ObjectType"
// "Browser" and "BrowserIndex" equal to Index. The first one is the answer; while a test runs,
// a name with "*" or "?" also collects the others, and more than one posts the warning
// "Ambiguous browser recognition." with their full names. A wait polls every 10 ms on the
// injectable clock, refreshing the Sys node's children each turn, with the host's indicator
// "Waiting for ..." shown while it lasts. Browser("*") answers the browser wrapped in the browser
// proxy (page_find_methods.h).
//
// The browser of the current run: while the host's run ("Browsers", IpwBrowserList) has a current
// item, Browser("*") matches the Sys node's process nodes to it (by process id when the host
// tracks the item's process, else by program path, then by the browser name of the item's kind)
// and answers that node itself, without the proxy and without the ambiguity warning; a node that
// only fits waits out the wait time first. Any browser found is linked to the run: the first run
// item whose path contains the browser's process name (lower case) is handed to the run with its
// kind. The log entries carry new attributes of the extended log, given font style 0.
//
// The identification lookup handles an identification whose first name is "ObjectType" and
// first value "Browser" (both ignoring case): the browser "*" with index 1, looked for once,
// wrapped in the proxy.
#pragma once

#include "interfaces/ProbewrightHost.h"
#include "interfaces/pwOpenAppServices.h"
#include "openapps/extensions/node_slice.h"
#include "project/wait/wait_helper.h"
#include "web/options/web_testing_options.h"

namespace pw::web {

inline constexpr GUID kLegacyWebTestingSetting = kSingleBrowserOption;
inline constexpr GUID kBrowserWaitSetting = project::kDefaultWaitTimeoutSetting;
inline constexpr DWORD kBrowserWaitStepMs = 10;
inline constexpr char16_t kLegacyBrowserText[] =
    u"The Browser() and WaitBrowser() functions are not accessible if the \"Use legacy web testing features\" "
    u"setting is turned on.";
inline constexpr char16_t kBrowserNotFoundDetails[] =
    u"<html><body><p>The object with the specified attributes does not exist.</p><p style=\"margin-top: "
    u"12px;\"><a href=\"cva-help://2202\">Possible causes of the error</a></p></body></html>";
inline constexpr char16_t kAmbiguousBrowserText[] = u"Ambiguous browser recognition.";

// The browser name of a kind number: -1 "iexplore", -2 "firefox", -3 "chrome", -4 "opera",
// -5 "safari"; empty for any other.
WideString BrowserNameOfKind(std::int32_t kind);
// "Sys." and the rendering of Browser(Name) or Browser(Name, Index) in the current language.
WideString BrowserCallText(IcvBaseManager* host, WideStringView name, std::int32_t index);
// The additional text of the ambiguity warning with the candidates' full names ("<br>"-joined).
WideString AmbiguousBrowserDetails(WideStringView list);

class TpwBrowserMethods final : public AutoImplements<TpwNodeSlice, IpwBrowserMethods, IpwIdentificationLookup> {
 public:
  explicit TpwBrowserMethods(IpwSysManager* sysManager);

  HRESULT Browser(BSTR name, const VARIANT& index, IDispatch** value) override;
  HRESULT WaitBrowser(BSTR name, std::int32_t waitTime, const VARIANT& index, IDispatch** value) override;
  HRESULT FindByIdentification(const VARIANT& names, const VARIANT& values, IDispatch** object,
                               VARIANT_BOOL* handled) override;

 private:
  ComPtr<IcvBaseManager> Host();
  void CheckLegacy();
  // The browser's test object; nil when none came within WaitTime ms.
  ComPtr<IDispatch> WaitForBrowser(WideStringView name, std::int32_t index, std::int32_t waitTime);
  ComPtr<IDispatch> Recognise(IpwSysNode* sys, WideStringView name, std::int32_t index, bool ambiguityCheck);

  ComPtr<IpwSysManager> sysManager_;
};

}  // namespace pw::web
