#include "tools/pwhost/checkpoint_command.h"

#include "checkpoints/checkpoint_commands.h"
#include "checkpoints/common/checkpoint_keys.h"
#include "checkpoints/compare/stored_page.h"
#include "host/browsers/browsers.h"
#include "host/ui_services.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "checkpoints/host/checkpoint_create.h"
#include "checkpoints/host/checkpoint_edit.h"
#include "checkpoints/host/project_checkpoints.h"
#include "tools/pwhost/arguments.h"
#include "tools/pwhost/commands.h"
#include "tools/pwhost/ui_command.h"

namespace pw::host {

namespace {

std::string Text(WideStringView s) { return WideToUtf8(s); }

int AddComparison(const Arguments& a, const std::string& modulePath, std::FILE* out, std::FILE* err) {
  std::int32_t mode = checkpoints::kCompareEntire;
  if (a.Has("--mode") && !checkpoints::ParseModeWords(Utf8ToWide(a.Text("--mode")), mode))
    return WrongArguments(err, a.command,
                          "--mode: \"" + a.Text("--mode") +
                              "\" is no mode (entire, structure, or links, images, inputs joined by \",\")");
  if (!a.Has("--browser") && !a.Has("--html"))
    return WrongArguments(err, a.command,
                          "the page to store is missing: --browser chrome|iexplore --url URL or --html FILE");
  TComparisonPageSource source;
  if (a.Has("--browser")) source.browser = BrowserKindOf(a.Text("--browser"));
  source.url = a.Text("--url");
  source.htmlFile = a.Text("--html");
  return AddComparisonToProjectFile(a.Text("P.pwp"), a.Text("NAME"), a.Text("--page"), source, a.Has("--raw"), mode,
                                    modulePath, out, err);
}

int AddAccessibility(const Arguments& a, const std::string& modulePath, std::FILE* out, std::FILE* err) {
  std::vector<std::size_t> selected;
  if (!a.Has("--checks")) {
    for (std::size_t i = 0; i < checkpoints::kAccessibilityCheckCount; ++i) selected.push_back(i);
  } else {
    WideString error;
    auto parsed = checkpoints::ParseCheckList(Utf8ToWide(a.Text("--checks")), error);
    if (!parsed) return WrongArguments(err, a.command, "--checks: " + Text(error));
    selected = *parsed;
  }
  return AddAccessibilityToProjectFile(a.Text("P.pwp"), a.Text("NAME"), a.Text("--page"), selected, modulePath, out,
                                       err);
}

int Edit(const Arguments& a, const std::string& modulePath, std::FILE* out, std::FILE* err) {
  TCheckpointEditOptions options;
  if (!UiActionsOf(a, options.actions, err)) return 2;
  options.readOnly = a.Has("--readonly");
  options.refuseChanges = a.Has("--refuse-changes");
  if (a.Has("--scheme")) {
    const std::string v = a.Text("--scheme");
    if (v.size() != 1 || v[0] < '0' || v[0] > '6')
      return WrongArguments(err, a.command, "--scheme takes a scheme index 0-6, not \"" + v + "\"");
    options.scheme = v[0] - '0';
  }
  options.png = a.Text("--png");
  for (const std::string& command : a.All("--command")) {
    if (!FindHostCommand(command))
      return WrongArguments(err, a.command, "unknown command \"" + command + "\" (Delete, Select All, Undo or Redo)");
    options.commands.push_back(command);
  }
  if (a.Has("--browser")) {
    options.browser = BrowserKindOf(a.Text("--browser"));
    options.browserName = a.Text("--browser");
  }
  options.url = a.Text("--url");
  return EditCheckpoint(a.Text("P.pwp"), Utf8ToWide(a.Text("NAME")), options, modulePath, out, err);
}

int Create(const Arguments& a, const std::string& modulePath, std::FILE* out, std::FILE* err) {
  TCheckpointCreateOptions o;
  o.project = a.Text("P.pwp");
  o.kind = a.Text("KIND");
  if (!UiActionsOf(a, o.actions, err)) return 2;
  o.browserName = a.Text("--browser");
  o.url = a.Text("--url");
  o.context = a.Text("--context");
  o.pngDir = a.Text("--png-dir");
  return CreateCheckpoint(o, modulePath, out, err);
}

}  // namespace

int RunCheckpointCommand(const std::vector<std::string>& args, const std::string& modulePath, std::FILE* out,
                         std::FILE* err) {
  Arguments a;
  if (const int code = ParseArguments("checkpoint", args, a, out, err); code >= 0) return code;
  try {
    if (a.command == "checkpoint types") return PrintCheckpointTypes(modulePath, out);
    if (a.command == "checkpoint add accessibility") return AddAccessibility(a, modulePath, out, err);
    if (a.command == "checkpoint add comparison") return AddComparison(a, modulePath, out, err);
    if (a.command == "checkpoint list") return ListProjectFileCheckpoints(a.Text("P.pwp"), modulePath, out, err);
    if (a.command == "checkpoint update")
      return UpdateProjectFileCheckpoint(a.Text("P.pwp"), a.Text("LINK"), modulePath, out, err);
    if (a.command == "checkpoint edit") return Edit(a, modulePath, out, err);
    return Create(a, modulePath, out, err);
  } catch (const Exception& e) {
    std::fprintf(err, "%s\n", Text(e.Message()).c_str());
    return 1;
  }
}

}  // namespace pw::host
