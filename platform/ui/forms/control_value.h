// A control of the form model as a value: what a setting holds when the page that shows it is to
// show a control of its owner's making (a kind-2 setting whose value is this object; the page
// shows the control itself). The value follows the control's life: once the control is freed it
// refers to none. The control stays its owner's: a page only borrows it as its parent while shown.
// UI thread only.
#pragma once

#include "platform/automation/variant.h"
#include "platform/com/comptr.h"
#include "platform/com/unknown.h"
#include "platform/ui/forms/controls.h"

namespace pw::forms {

struct IpwFormControl : IUnknown {
  static constexpr IID iid = MakeGuid("{5CE7FE58-55DF-49F9-A9AA-36FA89682269}");
  // The control; nil once it was freed.
  virtual TWinControl* Control() = 0;
};

// A value holding the control (nil control: raises EInvalidOperation).
OleVariant MakeControlValue(TWinControl* control);
// The control a value holds (by reference too); nil when the value holds none or its control was freed.
ComPtr<IpwFormControl> ControlOfValue(const VARIANT& value);

}  // namespace pw::forms
