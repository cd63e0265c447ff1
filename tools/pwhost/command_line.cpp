#include "tools/pwhost/command_line.h"

#include <sys/stat.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"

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
    std::fprintf(err, "pwhost: %s\n", WithLineFeeds(FailureText(parsed, e)).c_str());
    return 1;
  }
}

std::string FailureText(const Arguments& arguments, const std::exception& e) {
  const std::string text = ExceptionText(e);
  // This program's own messages and the system's say what failed already.
  if (dynamic_cast<const Exception*>(&e) || dynamic_cast<const std::runtime_error*>(&e)) return text;
  // The command's words and the values of its options that name files, in their declared order.
  std::vector<std::string> given;
  for (const DeclaredArgument& d : DeclaredArguments(arguments.command)) {
    if (!d.positional && !d.file) continue;
    if (const auto value = arguments.values.find(d.name); value != arguments.values.end())
      for (const std::string& word : value->second.texts)
        if (!word.empty()) given.push_back(word);
  }
  for (const std::string& word : given)
    if (text.find(word) != std::string::npos) return text;
  std::string files;
  for (const std::string& word : given) {
    struct stat st {};
    if (::lstat(word.c_str(), &st) == 0) files += (files.empty() ? "" : ", ") + word;
  }
  return (files.empty() ? arguments.command : files) + ": " + text;
}

int RunPwhostCommand(const std::string& command, const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                     const std::string& module) {
  std::vector<std::string> words{command};
  words.insert(words.end(), args.begin(), args.end());
  return RunPwhost(words, out, err, module);
}

}  // namespace pw::host
