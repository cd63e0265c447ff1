// pwhost: the test host's command-line front. It loads the module as the host does and runs
// one of its commands (a table below; each command lives in a file of its own, its arguments are
// declared in arguments.cpp).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/pwhost/arguments.h"
#include "tools/pwhost/commands.h"
#include "host/module_loader.h"
#include "tools/pwhost/checkpoint_command.h"
#include "tools/pwhost/project_command.h"
#include "tools/pwhost/project_tree_command.h"
#include "tools/pwhost/editor_command.h"
#include "tools/pwhost/options_command.h"
#include "tools/pwhost/picture_command.h"
#include "tools/pwhost/pick_command.h"
#include "tools/pwhost/web_command.h"
#include "tools/pwhost/forms_command.h"
#include "tools/pwhost/ui_command.h"
#include "tools/pwhost/wizard_command.h"
#include "platform/com/apartment.h"
#include "platform/com/registry.h"
#include "platform/rtl/strings.h"

namespace {

using namespace pw::host;

// The commands by their first word; their arguments are declared in arguments.cpp.
const Command kCommands[] = {
    {"plugins", RunPluginsCommand},
    {"main", RunMainCommand},
    {"run", RunScriptCommand},
    {"record", RunRecordCommand},
    {"options", [](const CommandContext& c) { return RunOptionsCommand(c.args, stdout, stderr); }},
    {"picture", [](const CommandContext& c) { return RunPictureCommand(c.args, stdout, stderr); }},
    {"editor", [](const CommandContext& c) { return RunEditorCommand(c.args, stdout, stderr); }},
    {"checkpoint", [](const CommandContext& c) { return RunCheckpointCommand(c.args, c.modulePath, stdout, stderr); }},
    {"project", [](const CommandContext& c) { return RunProjectCommand(c.args, stdout, stderr, c.modulePath); }},
    {"pick", [](const CommandContext& c) { return RunPickCommand(c.args, stdout, stderr); }},
    {"web", [](const CommandContext& c) { return RunWebCommand(c.args, stdout, stderr); }},
    {"ui", [](const CommandContext& c) { return RunUiCommand(c.args, stdout, stderr); }},
    {"forms", [](const CommandContext& c) { return pw::uihost::RunFormsCommand(c.args, stdout, stderr); }},
    {"wizard", [](const CommandContext& c) { return RunWizardCommand(c.args, stdout, stderr); }},
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Names and values cross into the host as UTF-16: bytes that are not UTF-8 would become
  // U+FFFD and name another file, so they are refused before anything is read or written.
  // The first bad byte is named by its line and column, as a text of lines (an action text of
  // --do) says where its faults are.
  for (std::size_t n = 0; n < args.size(); ++n) {
    const std::size_t bad = pw::FirstNonUtf8Byte(args[n]);
    if (bad == std::string::npos) continue;
    const std::size_t lineStart = bad == 0 ? std::string::npos : args[n].rfind('\n', bad - 1);
    const auto before = args[n].begin() + static_cast<std::ptrdiff_t>(bad);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(args[n].begin(), before, '\n'));
    const std::size_t column = lineStart == std::string::npos ? bad + 1 : bad - lineStart;
    std::fprintf(stderr,
                 "pwhost: argument %zu is not valid UTF-8 (line %zu, column %zu); file names and values must be "
                 "UTF-8 (a name in another encoding would stand for another file)\n",
                 n + 1, line, column);
    return 2;
  }
  // The whole line is parsed by the commands' declaration first: help, a wrong argument or an
  // unknown command ends here; each command then reads the words after its name.
  Arguments parsed;
  if (const int code = ParseArguments(args, parsed, stdout, stderr); code >= 0) return code;
  CommandContext context{parsed.Text("--module", DefaultModulePath()), {}};
  std::size_t i = 0;
  while (i + 1 < args.size() && args[i] == "--module") i += 2;
  const std::string name = i < args.size() ? args[i++] : "plugins";
  context.args.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  // The host's main thread is a single-threaded apartment, as a desktop host's is.
  pw::CoInitializeEx(nullptr, pw::COINIT_APARTMENTTHREADED);
  struct LeaveApartment {
    ~LeaveApartment() { pw::CoUninitialize(); }
  } leave;
  // The registry keeps HKCU in the user's configuration folder across runs (HKLM is read there).
  pw::SetRegistryFilesEnabled(true);
  try {
    for (const auto& c : kCommands)
      if (name == c.name) return c.run(context);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pwhost: %s\n", e.what());
    return 1;
  }
}
