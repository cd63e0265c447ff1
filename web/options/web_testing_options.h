// The web testing options as the recording analyzer and the web checkpoints
// read them from the host's settings (every getter reads the setting anew;
// nothing is cached), and the masking of dynamic URL parameters that turns
// recorded URLs into stable text.
//
// Masking: with the name "*" every parameter goes (the URL is cut at its first
// ";" before the first "?", else at the "?", else at the "#", and ends in "*");
// otherwise the value of every parameter of a given name (ignoring case)
// becomes "*". Names start after "?", "&" or ";"; a parameter without "=" does
// not swallow the name that follows it, so "page.htm?flag&sid=1" masks sid.
#pragma once

#include <vector>

#include "interfaces/ProbewrightHost.h"
#include "interfaces/pwWebTesting_ids.h"
#include "platform/com/comptr.h"
#include "platform/com/guid.h"

namespace pw::web {

// Keys of the options in the host's settings (declared in resources/pwWebTesting.idl, which
// the host's recording file reads them from too).
inline constexpr GUID kAddWaitCommentsOption = keys::kAddWaitCommentsOption;
inline constexpr GUID kTestedHostOption = keys::kTestedHostOption;
inline constexpr GUID kRecordTestedHostAsOption = keys::kRecordTestedHostAsOption;
inline constexpr GUID kIgnoreDynamicUrlParamsOption = keys::kIgnoreDynamicUrlParamsOption;
inline constexpr GUID kDynamicParametersOption = keys::kDynamicParametersOption;
inline constexpr GUID kPageLoadingTimeoutOption = keys::kPageLoadingTimeoutOption;
inline constexpr GUID kSingleBrowserOption = keys::kSingleBrowserOption;

class TpwWebTestingOptions {
 public:
  // Reads through the host's settings service; a nil host or a missing setting
  // reads as unset.
  explicit TpwWebTestingOptions(IcvBaseManager* settings);

  bool GetAddWaitComments() const;
  WideString GetTestedHost() const;
  WideString GetRecordTestedHostAs() const;
  bool GetIgnoreDynamicUrlParams() const;
  // Appends the rows of the "Dynamic parameters" table (column 0, in row order)
  // to Names; a setting that is not a table leaves Names as it is.
  void GetDynamicParameters(std::vector<WideString>& names) const;
  // Whether the page call of a recorded navigation is made on the browser
  // process: always.
  static constexpr bool GetRecordOnProcess() { return true; }

 private:
  ComPtr<IcvBaseManager> settings_;
};

WideString MaskDynamicUrlParams(WideStringView url, const std::vector<WideString>& names);
WideString MaskAllUrlParams(WideStringView url);
WideString MaskUrlParameter(WideStringView url, WideStringView name);

}  // namespace pw::web
