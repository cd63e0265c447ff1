#include "tools/pwhost/ui_command.h"

#include "host/ui/sample_form.h"
#include "host/ui/ui_runner.h"

namespace pw::host {

bool UiActionsOf(const Arguments& arguments, std::vector<uihost::UiAction>& actions, std::FILE* err) {
  const std::vector<std::string> words = arguments.Words({"--do", "--ui"});
  try {
    for (std::size_t i = 0; i < words.size(); ++i) uihost::TakeUiActionArgument(words, i, actions);
  } catch (const uihost::UiArgumentError& e) {
    WrongArguments(err, arguments.command, e.what());
    return false;
  }
  return true;
}

int RunUiCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Arguments a;
  if (const int code = ParseArguments("ui", args, a, out, err); code >= 0) return code;
  uihost::UiSampleOptions options;
  if (a.Has("--size")) {
    const std::string v = a.Text("--size");
    const auto x = v.find('x');
    char* end = nullptr;
    options.width = x == std::string::npos ? 0 : static_cast<std::int32_t>(std::strtol(v.c_str(), &end, 10));
    options.height = x == std::string::npos ? 0 : static_cast<std::int32_t>(std::strtol(v.c_str() + x + 1, &end, 10));
    if (options.width < uihost::kSampleMinWidth || options.height < uihost::kSampleMinHeight || options.width > 4000 ||
        options.height > 4000 || *end)
      return WrongArguments(err, a.command,
                            "--size takes WxH between " + std::to_string(uihost::kSampleMinWidth) + "x" +
                                std::to_string(uihost::kSampleMinHeight) + " and 4000x4000, not \"" + v + "\"");
  }
  if (!UiActionsOf(a, options.actions, err)) return 2;
  options.png = a.Text("--png");
  options.trace = a.Has("--trace");
  return uihost::RunUiSample(options, out, err);
}

}  // namespace pw::host
