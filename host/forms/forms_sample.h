// `pwhost forms sample`: a form with every control kind the module's forms use (labels, panels
// with bevels, check boxes, masked and read-only edits, a fixed-list combo box, buttons and a
// flat finder button, a page control with two tabs at the bottom, a picture, a list, a grid, a
// check list inside a container, and one control of each "vendor" kind), registered with the UI
// settings manager of a test host that runs with dialogs. The manager applies the host's scheme
// (--scheme); --font gives the host's user-interface font (a notice with flag 4); the actions
// run; --then-scheme sends a scheme notice (flag 2); then the control tree is printed and the
// picture written. "FixedLookEdit" is tagged 9999: it keeps its look through every scheme.
// Messages of the host are printed, never raised; questions take the queued answers (`answer`).
//
// Exit codes: 0; 1 an action failed (after the picture); 2 bad arguments or an action text that
// does not parse (nothing run, no picture).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/forms/controls.h"

namespace pw::uihost {

std::unique_ptr<forms::TForm> MakeFormsSampleForm();

int RunFormsCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
inline constexpr const char* kFormsUsage =
    "sample [--scheme 0-6] [--then-scheme N] [--font FACE,SIZE] [--do ACTION]... [--ui FILE] [--png FILE]  build "
    "the sample form of every control kind, apply a user-interface scheme, run UI actions, print its controls, "
    "write its picture";

}  // namespace pw::uihost
