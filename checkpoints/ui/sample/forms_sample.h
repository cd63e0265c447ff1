// The sample behind `pwhost forms sample` (tools/pwhost/forms_command.h reads its arguments): a
// form with every control kind the module's forms use (labels, panels
// with bevels, check boxes, masked and read-only edits, a fixed-list combo box, buttons and a
// flat finder button, a page control with two tabs at the bottom, a picture, a list, a grid, a
// check list inside a container, and one control of each "vendor" kind), registered with the UI
// settings manager of a test host that runs with dialogs. The manager applies the host's scheme
// (`scheme`); `fontFace`/`fontSize` give the host's user-interface font (a notice with flag 4); the
// actions run; `thenScheme` sends a scheme notice (flag 2); then the control tree is printed and the
// picture written. "FixedLookEdit" is tagged 9999: it keeps its look through every scheme. After
// every scheme or font the form lays itself out from its controls' sizes (at the design font
// every control keeps its place; at a larger one the rows, the columns and the form grow).
// Messages of the host are printed, never raised; questions take the queued answers (`answer`).
//
// Returns 0, or 1 when an action failed (after the picture) or the picture could not be written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/ui/ui_actions.h"
#include "platform/ui/forms/controls.h"

namespace pw::uihost {

std::unique_ptr<forms::TForm> MakeFormsSampleForm();

struct FormsSampleOptions {
  std::int32_t scheme = 0;       // 0-6
  std::int32_t thenScheme = -1;  // none
  WideString fontFace;
  std::int32_t fontSize = 0;  // 0: no font notice
  std::vector<UiAction> actions;
  std::string png;  // empty: no picture
};

int RunFormsSample(const FormsSampleOptions& options, std::FILE* out, std::FILE* err);

}  // namespace pw::uihost
