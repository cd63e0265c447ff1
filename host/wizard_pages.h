// The test host's wizard page windows and settings panels: what the window service
// (host/wizard_store.h) makes for CreateWindow and OpenSettingsPanel.
//
// A page window is a scroll box of the form model filling the frame's page area (the window the
// handle provider gives), showing whole rows only (a row the bottom edge would cut shows when the
// page scrolls to it). Load renders the settings the page shows (TSettingsManager::
// PageSettings of the group's key) top to bottom, each with its caption as a label beside it:
// kind 1 a check box (the caption is the box's own); kind 2 holding a control of the form model
// (its value made by forms::MakeControlValue) the control itself, borrowed in the field's place
// while the page shows and keeping its own name; kinds 2 (32-bit integer), 3 (64-bit integer),
// 4 (real) and 5 (text) an edit; kind 6 by its table (one
// string column: a list whose selection is the current row; a check column and a text column: a
// check list, shown as a grid of "True"/"False" and text cells; the grouped list's four fixed
// columns: a list of "text - notes" rows, each with its icon bitmap (column 2) drawn at 32 x 32
// at its left; the tree's three fixed
// columns: a list indented by the parent indexes; other columns: a grid). Each control is named
// by its setting's caption, so UI actions address it by that text ("#2" for a second one), and
// what the user changes goes to the setting at once (a number when Enter is pressed or the edit
// loses the focus; a number the setting refuses, or text that is no number, is shown refused
// beside the parameter and the edit shows the setting's value again). A message beside a
// parameter is wrapped in the caption column (a word wider than the column broken); one that
// moves the rows below it keeps the control the user changed last in view (the page scrolls to
// it). Every field keeps its right margin when the page's width changes (the frame resized, the
// "Customize Wizard" panel opened, a scroll bar come): its anchors follow the page's right edge,
// a borrowed control's too while it shows. The page's first control takes the focus. A page
// whose frame changed size asks the frame to store the frame's parameters (the frame's event 4).
// A settings panel renders its items the same way in a panel docked at the right of the form of
// the latest page window.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/settings.h"
#include "platform/ui/forms/controls.h"

namespace pw::host {

// Renders settings into a parent control from the top; answers the first windowed control. Hidden
// settings (registered not visible) are left out unless ShowHidden (a wizard's page window).
forms::TWinControl* RenderSettings(forms::TWinControl* parent, const std::vector<ComPtr<TSetting>>& settings,
                                   bool showHidden = false);
// Gives the controls a rendering borrowed (the parent's children it does not own) back to their
// owners, without parent; called before the parent's own controls go.
void ReturnBorrowedControls(forms::TWinControl* parent);

}  // namespace pw::host
