// The finder tool of the checkpoint editors' headers: a flat 32 x 32 button "FinderButton"
// centred in a container "FinderContainer" that fills the given panel (its bevels removed),
// showing the module's picture "OBJECT_FINDER_ORIG_BMP" with white transparent (a program that
// links the module's code without its resources keeps the button's drawn target). Pressing the
// button and moving the pointer out of its rectangle enlarged by 5 pixels is its pick event (a
// release before that picks nothing); the capture is released before the event.
#pragma once

#include <functional>

#include "platform/ui/forms/form_kinds.h"
#include "platform/ui/forms/vendor_kinds.h"

namespace pw::checkpoints {

struct TFinderTool {
  forms::TcxContainer* container = nullptr;  // not owned by a component: the form frees it
  forms::TSpeedButton* button = nullptr;     // likewise, before the container
};

// Builds the tool into the panel; OnPick(cancelled) is the pick event.
TFinderTool BuildFinderTool(forms::TPanel& panel, std::function<void(bool cancelled)> onPick);

}  // namespace pw::checkpoints
