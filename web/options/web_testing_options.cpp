/*
 * Reads the web testing options from the host's settings as plain values and replaces the changing
 * parts of URLs with "*". The getters share the small converters IsTrue and AsText, which turn
 * unset values into false or empty text. The masking functions take their parameter names as an
 * argument and do not read the settings themselves, so a caller fetches the names with
 * GetDynamicParameters and passes them on.
 */
#include "web/options/web_testing_options.h"

#include "core/host/host_settings.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw::web {

namespace {

bool IsTrue(const OleVariant& v) {
  // No conversion is made: a number 1 or the text "True" reads as false.
  if (v.Type() != VT_BOOL) return false;
  return v.Get().boolVal != VARIANT_FALSE;
}

WideString AsText(const OleVariant& v) {
  if (v.IsEmpty() || v.IsNull()) return {};
  return v.AsString();
}

}  // namespace

TpwWebTestingOptions::TpwWebTestingOptions(IcvBaseManager* settings) : settings_(settings) {}

bool TpwWebTestingOptions::GetAddWaitComments() const {
  return IsTrue(GetSettingValue(settings_.Get(), kAddWaitCommentsOption));
}

WideString TpwWebTestingOptions::GetTestedHost() const {
  return AsText(GetSettingValue(settings_.Get(), kTestedHostOption));
}

WideString TpwWebTestingOptions::GetRecordTestedHostAs() const {
  return AsText(GetSettingValue(settings_.Get(), kRecordTestedHostAsOption));
}

bool TpwWebTestingOptions::GetIgnoreDynamicUrlParams() const {
  return IsTrue(GetSettingValue(settings_.Get(), kIgnoreDynamicUrlParamsOption));
}

void TpwWebTestingOptions::GetDynamicParameters(std::vector<WideString>& names) const {
  auto setting = GetSetting(settings_.Get(), kDynamicParametersOption);
  auto table = setting.As<IpwTableSetting>();
  if (!table) return;
  std::int32_t rows = 0;
  OleCheck(table->GetRowCount(&rows));
  for (std::int32_t row = 0; row < rows; ++row) {
    OleVariant cell;
    OleCheck(table->GetCell(0, row, cell.Put()));
    // Rows are appended, so filling the same vector twice doubles the names.
    names.push_back(AsText(cell));
  }
}

WideString MaskDynamicUrlParams(WideStringView url, const std::vector<WideString>& names) {
  // "*" wins wherever it stands in the list, which is why it is looked for before a single name is
  // masked.
  for (const auto& n : names)
    if (n == u"*") return MaskAllUrlParams(url);
  WideString result(url);
  // Each pass works on the result of the one before: with the names a and b, "p?a=1&b=2" becomes
  // "p?a=*&b=2" and then "p?a=*&b=*".
  for (const auto& n : names) result = MaskUrlParameter(result, n);
  return result;
}

WideString MaskAllUrlParams(WideStringView url) {
  // Everything from the first ';', '?' or '#' on: a '?' inside the fragment is the fragment's, so
  // the fragment's '#' comes first, and masking a masked address changes nothing.
  const std::size_t p = url.find_first_of(u";?#");
  if (p == WideStringView::npos) return WideString(url);
  // The separator goes too: "p?a=1" becomes "p*".
  return WideString(url.substr(0, p)) + u"*";
}

WideString MaskUrlParameter(WideStringView url, WideStringView name) {
  WideString result;
  constexpr std::size_t kNone = WideStringView::npos;
  std::size_t start = 0;  // the first character not yet copied; kNone: nothing pending
  WideString buffer;
  // State 0 looks for a separator, 1 collects a name, 2 skips a masked value.
  int state = 0;
  for (std::size_t i = 0; i < url.size(); ++i) {
    char16_t c = url[i];
    switch (state) {
      case 0:
        if (c == u'?' || c == u'&' || c == u';') {
          buffer.clear();
          state = 1;
        }
        break;
      case 1:
        if (c == u'=') {
          if (SameTextIgnoringCase(buffer, name)) {
            result += WideString(url.substr(start, i + 1 - start)) + u"*";
            start = kNone;
            state = 2;
          } else {
            // The value of another parameter needs no copying here; it stays in the pending
            // stretch that begins at start.
            state = 0;
          }
        } else if (c == u'?' || c == u'&' || c == u';') {
          // A parameter without a value: the next name starts here.
          buffer.clear();
        } else {
          buffer += c;
        }
        break;
      default:
        if (c == u'&' || c == u'?') {
          // The separator that ends the skipped value becomes the first pending character, so it
          // is kept in the result.
          start = i;
          buffer.clear();
          state = 1;
        }
        break;
    }
  }
  // Without a match this copies the whole URL; after a masked last parameter nothing is pending
  // and its old value is left out.
  if (start != kNone) result += WideString(url.substr(start));
  return result;
}

}  // namespace pw::web
