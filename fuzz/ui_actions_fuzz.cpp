// The UI action language: any text parses or is refused with UiActionError (a line and column
// inside the text); what parses writes back as lines that parse as the same actions.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "host/ui/ui_actions.h"

using namespace pw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<uihost::UiAction> actions;
  try {
    actions = uihost::ParseUiActions(text);
  } catch (const uihost::UiActionError& e) {
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';
    fuzz::Check(e.line() >= 1 && e.line() <= lines, "the error's line lies inside the text");
    fuzz::Check(e.column() >= 1, "the error's column counts from 1");
    return 0;
  }
  std::string again;
  for (const auto& a : actions) again += uihost::FormatUiAction(a) + "\n";
  auto reread = uihost::ParseUiActions(again);
  fuzz::Check(reread.size() == actions.size(), "the written actions read back as many");
  for (std::size_t i = 0; i < actions.size(); ++i) {
    auto a = actions[i], b = reread[i];
    a.line = b.line = 0;
    fuzz::Check(a == b, "a written action reads back as itself");
  }
  return 0;
}
