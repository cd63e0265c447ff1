#include "web/page/page_side.h"

#include <vector>

#include "core/automation/dispatch_helpers.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"

namespace pw::web {

OleVariant DispInvokeId(IDispatch* object, DISPID id, const char16_t* name, std::span<const OleVariant> args,
                        WORD flags) {
  if (!object) throw EOleSysError(u"No object to call " + WideString(name), E_POINTER);
  HRESULT hr = S_OK;
  std::vector<std::int32_t> ints(args.size());
  std::vector<VARIANT> slots(args.size());
  for (auto& s : slots) VariantInit(&s);
  struct Cleanup {
    std::vector<VARIANT>& v;
    ~Cleanup() {
      for (auto& s : v) VariantClear(&s);
    }
  } cleanup{slots};
  for (std::size_t i = 0; i < args.size(); ++i) {
    VARIANT& slot = slots[args.size() - 1 - i];  // the callee reads the last slot first
    if (args[i].Get().vt == VT_I4) {
      ints[i] = args[i].Get().lVal;
      slot.vt = VT_BYREF | VT_I4;
      slot.byref = &ints[i];
    } else {
      OleCheck(VariantCopy(&slot, &args[i].Get()));
    }
  }
  DISPPARAMS params{slots.empty() ? nullptr : slots.data(), nullptr, static_cast<std::uint32_t>(slots.size()), 0};
  OleVariant result;
  EXCEPINFO info{};
  hr = object->Invoke(id, GUID_NULL, 0, flags, &params, result.Put(), &info, nullptr);
  // The by-reference integers are not VARIANT-owned: detach them before the cleanup clears.
  for (auto& s : slots)
    if (s.vt == (VT_BYREF | VT_I4)) s.vt = VT_EMPTY;
  if (hr == DISP_E_EXCEPTION) {
    if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
    WideString message = info.bstrDescription ? WideString(info.bstrDescription) : WideString();
    HRESULT code = info.scode ? info.scode : E_FAIL;
    ClearExcepInfo(info);
    throw EOleException(message, code, {}, {}, 0);
  }
  if (Failed(hr)) throw EOleSysError(u"The call of " + WideString(name) + u" failed", hr);
  return result;
}

namespace page_side {

namespace ids = dispids::IpwPageObject;
namespace window = dispids::IpwPageBrowser;

OleVariant EvaluateXPath(IDispatch* object, WideStringView expression, bool searchInFrames, const char16_t* name) {
  const OleVariant args[] = {OleVariant(expression), OleVariant(searchInFrames)};
  return DispInvokeId(object, ids::kEvaluateXPath, name, args, DISPATCH_METHOD);
}

OleVariant QuerySelector(IDispatch* object, WideStringView selector, bool single, const char16_t* name) {
  const OleVariant args[] = {OleVariant(selector), OleVariant(single)};
  return DispInvokeId(object, ids::kQuerySelector, name, args, DISPATCH_METHOD);
}

WideString ElementId(IDispatch* element) {
  try {
    return DispInvokeId(element, ids::kElementId, u"the element's identifier", {}, DISPATCH_PROPERTYGET).AsString();
  } catch (const std::exception&) {
    return {};
  }
}

OleVariant DocumentTitle(IDispatch* document, const OleVariant& defaultValue) {
  if (!document) return defaultValue;
  try {
    return DispInvokeId(document, ids::kDocumentTitle, ids::kDocumentTitleName, {},
                        DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  } catch (const std::exception&) {
    return DispGetProperty(document, u"title", defaultValue);
  }
}

ComPtr<IDispatch> TestObject(IDispatch* element) {
  try {
    return VarToDispatch(
        DispInvokeId(element, ids::kTestObject, u"the element's test object", {}, DISPATCH_PROPERTYGET).Get());
  } catch (const std::exception&) {
    return nullptr;
  }
}

OleVariant LineCount(IDispatch* native) { return DispGetProperty(native, ids::kLineCountName, OleVariant(0)); }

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
  std::int32_t values[5] = {};
  VARIANT args[7];
  for (auto& a : args) VariantInit(&a);
  args[6].vt = VT_I4, args[6].lVal = index;  // call order: Index, Activate, Window, Left, Top, Right, Bottom
  args[5].vt = VT_BOOL, args[5].boolVal = activate ? VARIANT_TRUE : VARIANT_FALSE;
  for (int i = 0; i < 5; ++i) {
    args[4 - i].vt = VT_BYREF | VT_I4;
    args[4 - i].byref = &values[i];
  }
  DISPPARAMS params{args, nullptr, 7, 0};
  VARIANT result;
  VariantInit(&result);
  OleCheck(native->Invoke(ids::kGetLineRect, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr));
  OleVariant answer = OleVariant::Attach(result);
  OleVariant given;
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

void Navigated(IDispatch* browser, bool asked) {
  const OleVariant args[] = {OleVariant(asked)};
  DispInvokeId(browser, window::kPageNavigated, u"Navigated", args);
}

OleVariant Ready(IDispatch* browser, bool navigated) {
  const OleVariant args[] = {OleVariant(navigated)};
  return DispInvokeId(browser, window::kPageReady, u"Ready", args);
}

WideString Url(IDispatch* browser) { return DispInvokeId(browser, window::kPageURL, u"URL", {}).AsString(); }

void ClosePage(IDispatch* browser) { DispInvokeId(browser, window::kClosePage, u"Close", {}, DISPATCH_METHOD); }

}  // namespace page_side

}  // namespace pw::web
