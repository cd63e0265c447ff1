// The form automation object: a control of the control base (a form too) as IDispatch, for
// scripts. Members by name (ignoring case):
//   Control(name)      the named control of the form as another such object (an error when
//                      there is none);
//   Click()            clicks the control as the UI runner does (refused for a disabled or
//                      hidden control);
//   SavePicture(file)  writes what the control shows (a form: frame included) as a PNG;
//   every published property: read, and written with a value that converts to its kind.
// Failures answer DISP_E_EXCEPTION with error information naming the fault. The object keeps
// a pointer to its control; once the control is freed (its form closed) every member fails with
// "The control is gone" (the pointer is compared with the live components, never used).
#pragma once

#include "platform/automation/dispatch.h"
#include "platform/com/comobject.h"
#include "platform/ui/forms/controls.h"

namespace pw::uihost {

ComPtr<IDispatch> MakeControlAutomation(forms::TControl& control);

}  // namespace pw::uihost
