// The width of a label sized to its caption: the caption without its accelerator marks ("&")
// measured in the label's font on the window's device context. The forms' headers lay
// themselves out from it (a label of the forms library grows to its caption but keeps a wider
// size it was given; a header wants the caption's own width, the field right after it).
#pragma once

#include "platform/ui/forms/controls.h"

namespace pw::checkpoints {

// Sets the label's width to its caption's; nothing when `window` has no window or the width
// cannot be measured.
void FitLabelToCaption(forms::TLabel& label, forms::TWinControl& window);

}  // namespace pw::checkpoints
