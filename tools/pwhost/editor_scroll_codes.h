// The codes of the editor view's `--scroll CODE[:N]` (editor render|query|replay): each name, the
// scroll bar it moves (vertical or not) and the code sent to it. The declaration (arguments.cpp)
// takes these names alone; the editor command sends their codes.
#pragma once

#include <cstdint>

namespace pw::host {

struct EditorScrollCode {
  const char* name;
  bool vertical;
  std::int32_t code;
};
inline constexpr EditorScrollCode kEditorScrollCodes[] = {
    {"up", true, 0},     {"down", true, 1},      {"pageup", true, 2},     {"pagedown", true, 3}, {"top", true, 6},
    {"bottom", true, 7}, {"lineleft", false, 0}, {"lineright", false, 1}, {"left", false, 6},    {"right", false, 7},
};

}  // namespace pw::host
