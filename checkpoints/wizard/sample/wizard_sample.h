// `pwhost wizard sample`: the test host's sample wizard, made the way the checkpoint wizards are
// made. Two step providers whose pages come from static page and parameter records, each
// registered as a settings group: provider A has "Sample: who" (the text "Name:", the Boolean
// "Subscribe", the list "Size:" with "Medium" selected) and "Sample: colours" (the check list
// "Colours:"); provider B has "Sample: route" (the grouped list "Route:" of three rows, one without
// icon, one with the null next-group key). The wizard runs modally in the classic frame on a test
// host with dialogs; the UI actions run on it as the user would.
//
// Printed: each page shown ("page {KEY} "TITLE" BUTTONS (default BUTTON)", the buttons that are
// visible and enabled), then the final value of every parameter ("value "CAPTION" TEXT") and
// "finished" or "cancelled"; the help asked for with Help as "help CONTEXT" when asked. The frame's
// size is stored under "WizardParameters" in the registry stand-in (HKCU) whenever the page changes
// size (the page window asks the frame: with Customize as its panel opens and as it closes with
// the dialog, so a cancelled run stores it too) and read back by the next run. With PngDir each page is written as
// the user leaves it (Back, Next, Finish, Cancel: with what was typed and checked) as
// DIR/N-TITLE.png (N from 1; TITLE as FileNameWord writes it: "1-Sample-who.png"). Customize opens the "Customize
// Wizard" panel with the first page (its "Wizard width" edit resizes the frame when Enter is pressed).
//
// Exit codes: 0 finished; 1 cancelled (by the user, or by the actions running out before the
// dialog closed), an action failed, a picture could not be written, or the PngDir folder could not
// be made (said with the system's reason).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host/ui/ui_actions.h"

namespace pw::wizardhost {

struct WizardSampleOptions {
  std::vector<uihost::UiAction> actions;
  std::string pngDir;  // empty: no pictures
  bool customize = false;
};

int RunWizardSample(const WizardSampleOptions& options, std::FILE* out, std::FILE* err);

}  // namespace pw::wizardhost
