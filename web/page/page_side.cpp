/*
 * Calls the members that the page side offers on its elements, documents, native objects and
 * browser, and turns the answers into host types. Most of the functions are a single late-bound
 * call; they differ in how they treat failure. Some pass exceptions on, some catch them and answer
 * with an empty value, and others hand a default to the dispatch helper. The browser functions
 * near the end are meant for one sequence, which NavigateAndWait follows: Navigate, Navigated,
 * then Ready and Url in turns.
 */
#include "web/page/page_side.h"

#include "core/automation/dispatch_helpers.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"

namespace pw::web {

namespace page_side {

namespace ids = dispids::IpwPageObject;
namespace window = dispids::IpwPageBrowser;

OleVariant EvaluateXPath(IDispatch* object, WideStringView expression, bool searchInFrames, const char16_t* name,
                         bool testObjects) {
  const OleVariant args[] = {OleVariant(expression), OleVariant(searchInFrames), OleVariant(testObjects)};
  return DispInvokeId(object, ids::kEvaluateXPath, name, args, DISPATCH_METHOD);
}

OleVariant QuerySelector(IDispatch* object, WideStringView selector, bool single, const char16_t* name,
                         bool testObjects) {
  const OleVariant args[] = {OleVariant(selector), OleVariant(single), OleVariant(testObjects)};
  return DispInvokeId(object, ids::kQuerySelector, name, args, DISPATCH_METHOD);
}

WideString ElementId(IDispatch* element) {
  // A failure gives an empty identifier, which the caller cannot tell from an element that has
  // none.
  try {
    return DispInvokeId(element, ids::kElementId, u"the element's identifier", {}, DISPATCH_PROPERTYGET).AsString();
  } catch (const std::exception&) {
    return {};
  }
}

OleVariant DocumentTitle(IDispatch* document, const OleVariant& defaultValue) {
  // Without a document the default is returned and no call is made.
  if (!document) return defaultValue;
  try {
    return DispInvokeId(document, ids::kDocumentTitle, ids::kDocumentTitleName, {},
                        DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  } catch (const std::exception&) {
    // Second attempt: the document's own "title" property, read by name, with the caller's default
    // passed along.
    return DispGetProperty(document, u"title", defaultValue);
  }
}

ComPtr<IDispatch> TestObject(IDispatch* element) {
  // An element whose test object cannot be read is answered with null, not with an exception.
  try {
    return VarToDispatch(
        DispInvokeId(element, ids::kTestObject, u"the element's test object", {}, DISPATCH_PROPERTYGET).Get());
  } catch (const std::exception&) {
    return nullptr;
  }
}

OleVariant LineCount(IDispatch* native) { return DispGetProperty(native, ids::kLineCountName, OleVariant(0)); }

// The default is -1, which keeps it apart from a real answer of 0.
OleVariant LineSelected(IDispatch* native) { return DispGetProperty(native, ids::kLineSelectedName, OleVariant(-1)); }

OleVariant LineText(IDispatch* native, std::int32_t index) {
  const OleVariant args[] = {OleVariant(index)};
  return DispCallMethod(native, ids::kLineTextName, args, OleVariant(u""));
}

OleVariant LinesSelected(IDispatch* native) {
  return DispGetProperty(native, ids::kLinesSelectedName, OleVariant::Null());
}

OleVariant LineDisabled(IDispatch* native, std::int32_t index) {
  const OleVariant args[] = {OleVariant(index)};
  return DispCallMethod(native, ids::kLineDisabledName, args, OleVariant(false));
}

OleVariant IsMultiSelect(IDispatch* native) {
  return DispGetProperty(native, ids::kIsMultiSelectName, OleVariant(true));
}

OleVariant Enabled(IDispatch* native) { return DispGetProperty(native, ids::kEnabledName, OleVariant(true)); }

bool GetLineRect(IDispatch* native, std::int32_t index, bool activate, std::int32_t& window, TRect& rect) {
  // The call writes into this array and not into the caller's variables, so window and rect stay
  // unchanged unless true is returned.
  std::int32_t values[5] = {};
  // IDispatch::Invoke takes its arguments last to first, so Index, the first in call order, sits
  // in the last element.
  VARIANT args[7];
  for (auto& a : args) VariantInit(&a);
  args[6].vt = VT_I4, args[6].lVal = index;  // call order: Index, Activate, Window, Left, Top, Right, Bottom
  args[5].vt = VT_BOOL, args[5].boolVal = activate ? VARIANT_TRUE : VARIANT_FALSE;
  for (int i = 0; i < 5; ++i) {
    // The loop fills downwards: i = 0 puts the window into args[4], and i = 4 puts the bottom edge
    // into args[0]. These are pointers into the local array, which outlives the call, and the
    // arguments own nothing that would have to be freed.
    args[4 - i].vt = VT_BYREF | VT_I4;
    args[4 - i].byref = &values[i];
  }
  DISPPARAMS params{args, nullptr, 7, 0};
  VARIANT result;
  VariantInit(&result);
  // The object is called directly, so native must not be null. No exception record is passed; a
  // failure is known by its result code alone.
  OleCheck(native->Invoke(ids::kGetLineRect, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr));
  OleVariant answer = OleVariant::Attach(result);
  OleVariant given;
  // The answer may be of another type: a number 1 converts to true, while a value that cannot be
  // converted counts as false.
  if (Failed(VariantChangeType(given.Ptr(), answer.Ptr(), 0, VT_BOOL)) || given.Get().boolVal == VARIANT_FALSE) {
    return false;
  }
  window = values[0];
  rect = {values[1], values[2], values[3], values[4]};
  return true;
}

void CentreAction(IDispatch* native) {
  const OleVariant centre[] = {OleVariant(-1), OleVariant(-1)};
  DispCallMethodByID(native, ids::kCentreAction, centre, OleVariant());
}

void Navigate(IDispatch* browser, WideStringView url) {
  const OleVariant args[] = {OleVariant(url)};
  DispInvokeId(browser, window::kPageNavigate, u"Navigate", args);
}

// The flag tells whether a navigation was asked for; a mere wait makes this call with false and
// without a Navigate before it.
void Navigated(IDispatch* browser, bool asked) {
  const OleVariant args[] = {OleVariant(asked)};
  DispInvokeId(browser, window::kPageNavigated, u"Navigated", args);
}

// The raw answer is returned, so the caller has to check that it is a Boolean.
OleVariant Ready(IDispatch* browser, bool navigated) {
  const OleVariant args[] = {OleVariant(navigated)};
  return DispInvokeId(browser, window::kPageReady, u"Ready", args);
}

// Failures are passed on; a caller that prefers an empty URL has to catch them, as
// BrowserUrlOrEmpty does.
WideString Url(IDispatch* browser) { return DispInvokeId(browser, window::kPageURL, u"URL", {}).AsString(); }

void ClosePage(IDispatch* browser) { DispInvokeId(browser, window::kClosePage, u"Close", {}, DISPATCH_METHOD); }

}  // namespace page_side

}  // namespace pw::web
