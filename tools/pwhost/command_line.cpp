#include "tools/pwhost/command_line.h"

#include <exception>

#include "platform/rtl/strings.h"
#include "tools/pwhost/arguments.h"
#include "tools/pwhost/checkpoint_command.h"
#include "tools/pwhost/commands.h"
#include "tools/pwhost/editor_command.h"
#include "tools/pwhost/forms_command.h"
#include "tools/pwhost/options_command.h"
#include "tools/pwhost/pick_command.h"
#include "tools/pwhost/picture_command.h"
#include "tools/pwhost/project_command.h"
#include "tools/pwhost/ui_command.h"
#include "tools/pwhost/web_command.h"
#include "tools/pwhost/wizard_command.h"

namespace pw::host {

namespace {

// The commands by their first word; their arguments are declared in arguments.cpp.
const struct {
  const char* name;
  CommandProc run;
} kCommands[] = {
    {"plugins", RunPluginsCommand},
    {"main", RunMainCommand},
    {"run", RunScriptCommand},
    {"record", RunRecordCommand},
    {"options", RunOptionsCommand},
    {"picture", RunPictureCommand},
    {"editor", RunEditorCommand},
    {"checkpoint", RunCheckpointCommand},
    {"project", RunProjectCommand},
    {"pick", RunPickCommand},
    {"web", RunWebCommand},
    {"ui", RunUiCommand},
    {"forms", uihost::RunFormsCommand},
    {"wizard", RunWizardCommand},
};

}  // namespace

int RunPwhost(const std::vector<std::string>& words, std::FILE* out, std::FILE* err, const std::string& defaultModule) {
  Arguments parsed;
  if (const int code = ParseArguments(words, parsed, out, err); code >= 0) return code;
  // --module names a file as every FILE does: a name without a folder is in the current one, not
  // on the loader's search path.
  std::string module = parsed.Text(arg::kModule, defaultModule);
  if (!module.empty() && module.find('/') == std::string::npos) module = "./" + module;
  const CommandContext context{module, out, err};
  const std::string name = parsed.command.substr(0, parsed.command.find(' '));
  try {
    for (const auto& c : kCommands)
      if (name == c.name) return c.run(parsed, context);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(err, "pwhost: %s\n", WithLineFeeds(e.what()).c_str());
    return 1;
  }
}

int RunPwhostCommand(const std::string& command, const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                     const std::string& module) {
  std::vector<std::string> words{command};
  words.insert(words.end(), args.begin(), args.end());
  return RunPwhost(words, out, err, module);
}

}  // namespace pw::host
