// pwhost: the test host's command-line front. It loads the module as the host does and runs
// one of its commands (a table below; each command lives in a file of its own).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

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
#include "tools/pwhost/wizard_command.h"
#include "host/ui/ui_runner.h"
#include "platform/com/apartment.h"
#include "platform/com/registry.h"
#include "platform/rtl/strings.h"

namespace {

using namespace pw::host;

const Command kCommands[] = {
    {"plugins", "load the module, list its plug-ins and drive their life against the host (the default)",
     RunPluginsCommand},
    {"main", "load the module, disconnect its exposed objects, unload it", RunMainCommand},
    {"run", kRunUsage, RunScriptCommand, kRunDetails},
    {"record", "FILE [--out FILE] [--language JavaScript|VBScript]  analyze and describe a recording",
     RunRecordCommand},
    {"options", "dump FILE | set FILE PATH TYPE VALUE  show or change an options file",
     [](const CommandContext& c) { return RunOptionsCommand(c.args, stdout, stderr); }, kOptionsUsage},
    {"picture", "find IMAGE NEEDLE | compare A B | convert IN OUT [OPTIONS]  search, compare or convert images",
     [](const CommandContext& c) { return RunPictureCommand(c.args, stdout, stderr); }, kPictureUsage},
    {"editor",
     "load | save | highlight | to-rtf | from-rtf | render | query | replay | hint  the code editor's text files, "
     "pictures and input",
     [](const CommandContext& c) { return RunEditorCommand(c.args, stdout, stderr); }, kEditorUsage},
    {"checkpoint", kCheckpointUsage,
     [](const CommandContext& c) { return RunCheckpointCommand(c.args, c.modulePath, stdout, stderr); }},
    {"project", kProjectUsage,
     [](const CommandContext& c) { return RunProjectCommand(c.args, stdout, stderr, c.modulePath); },
     kProjectTreeUsage},
    {"pick", kPickUsage, [](const CommandContext& c) { return RunPickCommand(c.args, stdout, stderr); }},
    {"web", kWebUsage, [](const CommandContext& c) { return RunWebCommand(c.args, stdout, stderr); }},
    {"ui", pw::uihost::kUiUsage,
     [](const CommandContext& c) { return pw::uihost::RunUiSampleCommand(c.args, stdout, stderr); }},
    {"forms", pw::uihost::kFormsUsage,
     [](const CommandContext& c) { return pw::uihost::RunFormsCommand(c.args, stdout, stderr); }},
    {"wizard", kWizardUsage, [](const CommandContext& c) { return RunWizardCommand(c.args, stdout, stderr); }},
};

// The table of commands: each command's line and, below it, its further forms and options.
void Usage() {
  std::puts("usage: pwhost [--module FILE] [COMMAND [ARGUMENTS]]\n\ncommands:");
  for (const auto& c : kCommands) {
    std::printf("  %-10s %s\n", c.name, c.usage);
    if (!c.details) continue;
    const std::string details = c.details;
    for (std::size_t start = 0; start < details.size();) {
      std::size_t end = details.find('\n', start);
      if (end == std::string::npos) end = details.size();
      std::string line = details.substr(start, end - start);
      line.erase(0, line.find_first_not_of(' '));
      if (line.rfind("usage: ", 0) == 0) line.erase(0, 7);
      if (!line.empty()) std::printf("             %s\n", line.c_str());
      start = end + 1;
    }
  }
  std::printf("  %-10s %s\n", "help", "show this text");
}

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
  CommandContext context{DefaultModulePath(), {}};
  std::size_t i = 0;
  while (i < args.size() && args[i].rfind("--", 0) == 0) {
    if (args[i] == "--module" && i + 1 < args.size()) {
      context.modulePath = args[i + 1];
      i += 2;
    } else if (args[i] == "--help") {
      Usage();
      return 0;
    } else {
      std::fprintf(stderr, "pwhost: unknown option %s\n", args[i].c_str());
      Usage();
      return 2;
    }
  }
  std::string name = i < args.size() ? args[i++] : "plugins";
  context.args.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  if (name == "help") {
    Usage();
    return 0;
  }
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
    std::fprintf(stderr, "pwhost: unknown command %s\n", name.c_str());
    Usage();
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pwhost: %s\n", e.what());
    return 1;
  }
}
