// Fuzz target: the messages of `pwhost editor query` by name. The input is one argument; it is
// either refused or gives a known message whose arguments fit it (a WM_SIZE of 1 .. 100000 on
// each side, a WM_GETTEXT buffer of at most 1 MiB).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "editor/control/editor_query.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  pw::editor::TateQueryMessage m;
  if (!pw::editor::ParseEditorMessage(input, m)) return 0;
  if (m.Name.empty() || input.compare(0, m.Name.size(), m.Name) != 0) std::abort();
  if (m.Name == "WM_SIZE" && (m.Width < 1 || m.Height < 1 || m.Width > 100000 || m.Height > 100000)) std::abort();
  if (m.Name == "WM_GETTEXT" && (m.WParam < 0 || m.WParam > (1 << 20))) std::abort();
  return 0;
}
