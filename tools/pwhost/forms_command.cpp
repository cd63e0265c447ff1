#include "tools/pwhost/forms_command.h"

#include "checkpoints/ui/sample/forms_sample.h"
#include "host/ui/ui_actions.h"
#include "tools/pwhost/arguments.h"
#include "tools/pwhost/ui_command.h"
#include "platform/rtl/strings.h"

namespace pw::uihost {

namespace {

bool ReadNumber(const std::string& text, std::int32_t low, std::int32_t high, std::int32_t& out) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::stoi(text);
  return out >= low && out <= high;
}

}  // namespace

int RunFormsCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  host::Arguments a;
  if (const int code = host::ParseArguments("forms", args, a, out, err); code >= 0) return code;
  FormsSampleOptions options;
  for (const char* name : {"--scheme", "--then-scheme"}) {
    if (!a.Has(name)) continue;
    std::int32_t& target = std::string(name) == "--scheme" ? options.scheme : options.thenScheme;
    if (!ReadNumber(a.Text(name), 0, 6, target))
      return host::WrongArguments(err, a.command,
                                  std::string(name) + " takes a scheme index 0-6, not \"" + a.Text(name) + "\"");
  }
  if (a.Has("--font")) {
    const std::string v = a.Text("--font");
    const auto comma = v.rfind(',');
    if (comma == std::string::npos || comma == 0 || !ReadNumber(v.substr(comma + 1), 1, 72, options.fontSize))
      return host::WrongArguments(err, a.command, "--font takes FACE,SIZE (a size 1-72), not \"" + v + "\"");
    options.fontFace = Utf8ToWide(v.substr(0, comma));
  }
  options.png = a.Text("--png");
  if (!host::UiActionsOf(a, options.actions, err)) return 2;
  return RunFormsSample(options, out, err);
}

}  // namespace pw::uihost
