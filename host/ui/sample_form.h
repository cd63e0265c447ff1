// The sample form of `pwhost ui sample`: a label, an edit, a check box, two buttons (the
// first with a hint), a panel with a label inside. "Greet" writes "Hello, " and the edit's text
// into the label; "Clear" empties the edit. The form owns its controls.
//
// The edit reaches from its label to a gap before the buttons at the right, at any width; from
// the smallest size on (kSampleMinWidth x kSampleMinHeight) no control covers another.
#pragma once

#include <memory>

#include "platform/ui/forms/controls.h"

namespace pw::uihost {

inline constexpr std::int32_t kSampleMinWidth = 300, kSampleMinHeight = 150;

std::unique_ptr<forms::TForm> MakeSampleForm(std::int32_t width = 360, std::int32_t height = 200);

}  // namespace pw::uihost
