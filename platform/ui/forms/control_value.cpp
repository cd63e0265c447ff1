/*
 * Wraps a window control in a COM object so that it can travel inside a variant, and unwraps it
 * again. The wrapper does not own the control: its watcher drops the pointer once the control is
 * destroyed. A value may therefore outlive its control, and then unwraps to an empty pointer.
 */
#include "platform/ui/forms/control_value.h"

#include "platform/automation/dispatch.h"
#include "platform/com/comobject.h"

namespace pw::forms {

namespace {

// Hears of the control's destruction (a free-notification link) and forgets it.
class TControlWatch final : public TComponent {
 public:
  explicit TControlWatch(TWinControl* control) : TComponent(nullptr), control_(control) { FreeNotification(control); }
  ~TControlWatch() override {
    // Unlinks only while the control lives, so that it won't later notify a dead watcher.
    if (control_) RemoveFreeNotification(control_);
  }
  TWinControl* Control() const { return control_; }

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == control_) control_ = nullptr;
  }

 private:
  TWinControl* control_;
};

class TControlValue final : public Implements<ComObject, IpwFormControl> {
 public:
  explicit TControlValue(TWinControl* control) : watch_(control) {}
  TWinControl* Control() override { return watch_.Control(); }

 private:
  TControlWatch watch_;
};

}  // namespace

OleVariant MakeControlValue(TWinControl* control) {
  if (!control) throw EInvalidOperation(u"A control value needs a control");
  auto value = MakeObject<TControlValue>(control);
  return OleVariant(static_cast<IUnknown*>(static_cast<IpwFormControl*>(value.Get())));
}

ComPtr<IpwFormControl> ControlOfValue(const VARIANT& value) {
  const VARIANT& v = VariantDeref(value);
  // Other types, such as VT_I4, give null and so an empty result.
  IUnknown* object = v.vt == VT_UNKNOWN    ? v.punkVal
                     : v.vt == VT_DISPATCH ? static_cast<IUnknown*>(v.pdispVal)
                                           : nullptr;
  if (!object) return {};
  auto control = QueryAs<IpwFormControl>(object);
  // Rejects foreign objects and wrappers whose control is gone; a later destruction still turns
  // Control() null.
  if (!control || !control->Control()) return {};
  return control;
}

}  // namespace pw::forms
