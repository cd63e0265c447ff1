// The command library's entry (command_library.h): the table of the commands it holds, each a
// file of its own in pwhostcommands.
#include <cstdio>
#include <string_view>

#include "host/ui/ui_runner.h"
#include "tools/pwhost/checkpoint_command.h"
#include "tools/pwhost/command_library.h"
#include "tools/pwhost/editor_command.h"
#include "tools/pwhost/forms_command.h"
#include "tools/pwhost/options_command.h"
#include "tools/pwhost/pick_command.h"
#include "tools/pwhost/picture_command.h"
#include "tools/pwhost/project_command.h"
#include "tools/pwhost/web_command.h"
#include "tools/pwhost/wizard_command.h"

namespace {

using namespace pw::host;

// One row of the table. The names view string literals, so they stay valid as long as the library
// is loaded. CommandProc is a plain function pointer: a lambda fits it only while it captures
// nothing.
struct LibraryCommand {
  std::string_view name;
  CommandProc run;
};

const LibraryCommand kLibraryCommands[] = {
    {"run", RunScriptCommand},
    {"record", RunRecordCommand},
    {"options", [](const CommandContext& c) { return RunOptionsCommand(c.args, stdout, stderr); }},
    {"picture", [](const CommandContext& c) { return RunPictureCommand(c.args, stdout, stderr); }},
    {"editor", [](const CommandContext& c) { return RunEditorCommand(c.args, stdout, stderr); }},
    {"checkpoint", [](const CommandContext& c) { return RunCheckpointCommand(c.args, c.modulePath, stdout, stderr); }},
    {"project", [](const CommandContext& c) { return RunProjectCommand(c.args, stdout, stderr, c.modulePath); }},
    {"pick", [](const CommandContext& c) { return RunPickCommand(c.args, stdout, stderr); }},
    {"web", [](const CommandContext& c) { return RunWebCommand(c.args, stdout, stderr); }},
    {"ui", [](const CommandContext& c) { return pw::uihost::RunUiSampleCommand(c.args, stdout, stderr); }},
    {"forms", [](const CommandContext& c) { return pw::uihost::RunFormsCommand(c.args, stdout, stderr); }},
    {"wizard", [](const CommandContext& c) { return RunWizardCommand(c.args, stdout, stderr); }},
};

}  // namespace

// C linkage keeps the symbol unmangled, so that it can be found under the text of
// kCommandLibraryEntry. A lookup by name checks no types, so the parameters and result must be
// kept equal to CommandLibraryEntry by hand.
extern "C" int pwhost_run_command(const char* name, const CommandContext& context) {
  // The comparison is of characters, not pointers, so NAME must be a NUL-terminated string and
  // match a row in full: "edit" does not find "editor". The first match runs and its exit code is
  // passed on unchanged.
  for (const auto& c : kLibraryCommands)
    if (c.name == name) return c.run(context);
  std::fprintf(stderr, "pwhost: the command library has no command %s\n", name);
  return 2;
}
