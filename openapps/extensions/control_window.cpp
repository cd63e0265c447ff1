/*
 * Answers where an application's control is on the screen and whether a point of it can be
 * reached, by calling the control's own automation object. That object comes from the context,
 * which GetControlObject renews when it has become invalid. GetControlRect first needs a live
 * window from WindowHandle, which asks the control and then falls back on the node's ancestors.
 * The window handle and the DISPID of the point test are kept between calls. GetWindowHandle,
 * GetControlRect and IsPointAccessible turn exceptions into 0 or VARIANT_FALSE, so none leaves
 * them.
 */
#include "openapps/extensions/control_window.h"

#include "core/host/host_services.h"
#include "openapps/extensions/node_utils.h"
#include "platform/automation/variant.h"
#include "platform/com/safecall.h"
#include "platform/ui/window_system.h"

namespace pw {

namespace {

// A property read by DISPID; a failure raises.
OleVariant GetProperty(IDispatch* object, DISPID id) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  OleVariant result;
  OleCheck(object->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.Put(), nullptr, nullptr));
  return result;
}

// The property may come in another type as long as it converts to a 32-bit integer; otherwise this
// raises, and GetControlRect answers false.
std::int32_t GetInteger(IDispatch* object, DISPID id) {
  OleVariant v = GetProperty(object, id);
  OleVariant i;
  OleCheck(VariantChangeType(i.Put(), v.Ptr(), 0, VT_I4));
  return i.Get().lVal;
}

bool GetBoolean(IDispatch* object, DISPID id) {
  OleVariant v = GetProperty(object, id);
  OleVariant b;
  OleCheck(VariantChangeType(b.Put(), v.Ptr(), 0, VT_BOOL));
  return b.Get().boolVal != VARIANT_FALSE;
}

bool IsLiveWindow(std::int32_t handle) {
  // The step through uint32_t keeps a handle with its top bit set from being sign-extended if HWND
  // is wider than 32 bits.
  return handle != 0 && IsWindow(static_cast<HWND>(static_cast<std::uint32_t>(handle)));
}

}  // namespace

TpwOpenControlWindow::TpwOpenControlWindow(IcvBaseManager* host, IpwNodeReference* nodeRef, IpwObjectContext2* context)
    : host_(host), nodeRef_(nodeRef), context_(context) {}

ComPtr<IDispatch> TpwOpenControlWindow::GetControlObject() {
  if (!context_) return nullptr;
  VARIANT_BOOL valid = VARIANT_FALSE;
  SafeCallCheck(context_->IsValid(&valid));
  if (!valid) {
    // If the node is gone there is nothing to renew for, and the old context is still asked for
    // its object below.
    if (auto node = GetReferencedNode(nodeRef_.Get())) {
      auto native = QueryAs<IpwNativeContext>(node.Get());
      ComPtr<IUnknown> lock;
      GUID key{};
      ComPtr<IpwObjectContext2> renewed;
      VARIANT_BOOL ok = VARIANT_FALSE;
      SafeCallCheck(context_->Renew(lock.Put(), &key, renewed.Put(), &ok));
      // The lock is taken before the new key is stored in the node.
      if (auto l = QueryAs<IpwContextLock>(lock.Get())) SafeCallCheck(l->Lock());
      if (!native) {
        // The object is still answered, then the node's missing interface raises.
        ComPtr<IDispatch> object;
        SafeCallCheck(context_->GetObject(object.Put()));
        RaiseInterfaceCastError();
      }
      // The node gets the key whatever Renew reported, but the context is replaced only if Renew
      // succeeded and supplied one.
      SafeCallCheck(native->SetContextKey(key));
      if (ok && renewed) context_ = renewed;
    }
  }
  ComPtr<IDispatch> object;
  SafeCallCheck(context_->GetObject(object.Put()));
  return object;
}

// Searches the ancestors twice, starting at the parent and not at the node itself. Any ancestor
// that is a window wins over one that merely has a pivot window, even a nearer one: with a pivot
// control as parent and a window as grandparent, the grandparent's handle is returned. The handle
// is not tested here; WindowHandle does that.
std::int32_t TpwOpenControlWindow::FindPivotWindow() {
  auto node = GetReferencedNode(nodeRef_.Get());
  if (!node) return 0;
  auto parentOf = [](IpwSysNode* n) {
    ComPtr<IpwSysNode> parent;
    SafeCallCheck(n->GetParent(parent.Put()));
    return parent;
  };
  for (auto at = parentOf(node.Get()); at; at = parentOf(at.Get()))
    if (auto window = QueryAs<IpwSysObjectWindow>(at.Get())) {
      std::int32_t handle = 0;
      SafeCallCheck(window->GetHandle(&handle));
      return handle;
    }
  for (auto at = parentOf(node.Get()); at; at = parentOf(at.Get()))
    if (auto pivot = QueryAs<IpwSysObjectControlWithPivotWindow>(at.Get())) {
      std::int32_t handle = 0;
      SafeCallCheck(pivot->GetPivotWindow(&handle));
      return handle;
    }
  return 0;
}

std::int32_t TpwOpenControlWindow::WindowHandle() {
  if (IsLiveWindow(windowHandle_)) return windowHandle_;
  windowHandle_ = 0;  // a handle that no longer names a window is dropped
  if (!context_) return 0;
  ComPtr<IDispatch> object;
  SafeCallCheck(context_->GetObject(object.Put()));
  if (!object) return 0;
  try {
    VARIANT arg;
    VariantInit(&arg);
    std::int32_t handle = 0;
    // The control writes its handle through this reference, while the method's return value tells
    // whether it has one.
    arg.vt = VT_BYREF | VT_I4;
    arg.byref = &handle;
    DISPPARAMS one{&arg, nullptr, 1, 0};
    OleVariant gave;
    // A failing call raises and ends in the catch below with 0; the pivot window is tried only
    // when the call worked but gave no live window.
    OleCheck(object->Invoke(control_members::kWindowHandle, GUID_NULL, 0, DISPATCH_METHOD, &one, gave.Put(), nullptr,
                            nullptr));
    OleVariant b;
    OleCheck(VariantChangeType(b.Put(), gave.Ptr(), 0, VT_BOOL));
    if (b.Get().boolVal != VARIANT_FALSE && IsLiveWindow(handle)) return windowHandle_ = handle;
    std::int32_t pivot = FindPivotWindow();
    if (!IsLiveWindow(pivot)) return 0;
    return windowHandle_ = pivot;
  } catch (...) {
    return 0;
  }
}

std::int32_t TpwOpenControlWindow::GetWindowHandle() {
  try {
    return WindowHandle();
  } catch (...) {
    return 0;
  }
}

VARIANT_BOOL TpwOpenControlWindow::GetControlRect(std::int32_t* left, std::int32_t* top, std::int32_t* right,
                                                  std::int32_t* bottom) {
  try {
    if (!left || !top || !right || !bottom) return VARIANT_FALSE;
    std::int32_t window = WindowHandle();
    if (!IsLiveWindow(window)) return VARIANT_FALSE;
    auto object = GetControlObject();
    if (!object) return VARIANT_FALSE;
    // Left and top are relative to the window and are converted to screen coordinates; width and
    // height are sizes and are added afterwards. With the client area at (100, 200), a control at
    // (10, 20) sized 50 by 30 gives 110, 220, 160, 250. The outputs are written only after every
    // read has succeeded, so a failure leaves the caller's values alone.
    std::int32_t x = GetInteger(object.Get(), control_members::kLeft);
    std::int32_t y = GetInteger(object.Get(), control_members::kTop);
    if (auto windows = GetHostService<IcvWindowsManager>(host_.Get(), services::kWindowsManager))
      windows->ClientToScreen(window, &x, &y);  // its result is not checked
    std::int32_t width = GetInteger(object.Get(), control_members::kWidth);
    std::int32_t height = GetInteger(object.Get(), control_members::kHeight);
    *left = x;
    *top = y;
    *right = x + width;
    *bottom = y + height;
    return VARIANT_TRUE;
  } catch (...) {
    return VARIANT_FALSE;
  }
}

bool TpwOpenControlWindow::GetCheckPointDispId(DISPID& id) {
  // Here -1 means not looked up yet and -2 means no such method. Storing -2 before the lookup
  // makes a missing object or an exception count as a final no. The id is meaningful only when the
  // answer is true.
  if (checkPointDispId_ == -1) {
    checkPointDispId_ = -2;  // looked up at most once
    auto object = GetControlObject();
    if (!object) return false;
    const char16_t* names[] = {control_members::kCheckPointAccessible};
    DISPID found = -1;
    if (Succeeded(object->GetIDsOfNames(GUID_NULL, names, 1, 0, &found))) checkPointDispId_ = found;
  }
  id = checkPointDispId_;
  return checkPointDispId_ != -2;
}

VARIANT_BOOL TpwOpenControlWindow::IsPointAccessible(std::int32_t x, std::int32_t y) {
  try {
    auto object = GetControlObject();
    if (!object) return VARIANT_FALSE;
    DISPID id = 0;
    if (GetCheckPointDispId(id)) {
      try {
        VARIANT args[2];  // in reverse order: Y, then X
        VariantInit(&args[0]);
        VariantInit(&args[1]);
        args[0].vt = VT_I4;
        args[0].lVal = y;
        args[1].vt = VT_I4;
        args[1].lVal = x;
        DISPPARAMS two{args, nullptr, 2, 0};
        OleVariant result;
        if (Failed(object->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &two, result.Put(), nullptr, nullptr)))
          return VARIANT_TRUE;  // a failing test counts as reachable
        // Nothing is converted here: a result of another type, such as the integer 1, counts as
        // not reachable.
        return result.Get().vt == VT_BOOL && result.Get().boolVal != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE;
      } catch (...) {
        return VARIANT_FALSE;
      }
    }
    // Without a point test of its own, the control's visibility decides and the coordinates play
    // no part.
    return GetBoolean(object.Get(), control_members::kVisible) ? VARIANT_TRUE : VARIANT_FALSE;
  } catch (...) {
    return VARIANT_FALSE;
  }
}

}  // namespace pw
