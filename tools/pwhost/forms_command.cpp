#include "tools/pwhost/forms_command.h"

#include "checkpoints/ui/sample/forms_sample.h"
#include "host/ui/ui_actions.h"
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
  if (args.empty() || args[0] != "sample") {
    std::fprintf(err, "usage: pwhost forms %s\n", kFormsUsage);
    return 2;
  }
  FormsSampleOptions options;
  try {
    for (std::size_t i = 1; i < args.size(); ++i) {
      const std::string& a = args[i];
      const bool hasValue = i + 1 < args.size();
      if (TakeUiActionArgument(args, i, options.actions)) continue;
      if ((a == "--scheme" || a == "--then-scheme") && hasValue) {
        std::int32_t& target = a == "--scheme" ? options.scheme : options.thenScheme;
        if (!ReadNumber(args[++i], 0, 6, target)) {
          std::fprintf(err, "pwhost forms: %s takes a scheme index 0-6, not \"%s\"\n", a.c_str(), args[i].c_str());
          return 2;
        }
      } else if (a == "--font" && hasValue) {
        const std::string& v = args[++i];
        const auto comma = v.rfind(',');
        if (comma == std::string::npos || comma == 0 || !ReadNumber(v.substr(comma + 1), 1, 72, options.fontSize)) {
          std::fprintf(err, "pwhost forms: --font takes FACE,SIZE (a size 1-72), not \"%s\"\n", v.c_str());
          return 2;
        }
        options.fontFace = Utf8ToWide(v.substr(0, comma));
      } else if (a == "--png" && hasValue) {
        options.png = args[++i];
      } else {
        std::fprintf(err, "pwhost forms: unknown or incomplete argument \"%s\"\nusage: pwhost forms %s\n", a.c_str(),
                     kFormsUsage);
        return 2;
      }
    }
  } catch (const UiArgumentError& e) {
    std::fprintf(err, "pwhost forms: %s\n", e.what());
    return 2;
  }

  return RunFormsSample(options, out, err);
}

}  // namespace pw::uihost
