/*
 * Turns a parsed checkpoint command into one call on the project-file operations and answers that
 * call's exit code. RunCheckpointCommand picks the branch by the full command words; the small
 * adapters above it copy arguments into the page source, check list or option record that the
 * operation takes. They lean on the declaration having checked the words already, so parse results
 * are used without a second test. No state is kept between commands.
 */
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
#include "tools/pwhost/ui_command.h"

namespace pw::host {

namespace {

// A message as printed: UTF-8, its lines broken with LF.
std::string Text(WideStringView s) { return WideToUtf8(WithLineFeeds(s)); }

// The declaration took only mode words that parse, and --browser with --url or --html.
int AddComparison(const Arguments& a, const std::string& modulePath, std::FILE* out, std::FILE* err) {
  // Without --mode the whole-page default stands, since ParseModeWords is then not called.
  std::int32_t mode = checkpoints::kCompareEntire;
  if (a.Has(arg::kMode)) checkpoints::ParseModeWords(Utf8ToWide(a.Text(arg::kMode)), mode);
  TComparisonPageSource source;
  // Set only when given, so that the record's own default browser stays otherwise.
  if (a.Has(arg::kBrowser)) source.browser = BrowserKindOf(a.Text(arg::kBrowser));
  source.url = a.Text(arg::kUrl);
  source.htmlFile = a.Text(arg::kHtml);
  return AddComparisonToProjectFile(a.Text(arg::kProject), a.Text(arg::kName), a.Text(arg::kPage), source,
                                    a.Has(arg::kRaw), mode, modulePath, out, err);
}

int AddAccessibility(const Arguments& a, const std::string& modulePath, std::FILE* out, std::FILE* err) {
  // The selection holds check indexes from 0 to kAccessibilityCheckCount - 1; without --checks it
  // is the full range, not an empty list.
  std::vector<std::size_t> selected;
  if (!a.Has(arg::kChecks)) {
    for (std::size_t i = 0; i < checkpoints::kAccessibilityCheckCount; ++i) selected.push_back(i);
  } else {
    // The declaration took only a list that parses.
    WideString error;
    selected = checkpoints::ParseCheckList(Utf8ToWide(a.Text(arg::kChecks)), error).value();
  }
  return AddAccessibilityToProjectFile(a.Text(arg::kProject), a.Text(arg::kName), a.Text(arg::kPage), selected,
                                       modulePath, out, err);
}

int Edit(const Arguments& a, const std::string& modulePath, std::FILE* out, std::FILE* err) {
  TCheckpointEditOptions options;
  // A bad UI action ends here as misuse (2), before EditCheckpoint gets to the project.
  if (!UiActionsOf(a, options.actions, err)) return 2;
  options.readOnly = a.Has(arg::kReadOnly);
  options.refuseChanges = a.Has(arg::kRefuseChanges);
  // Assigned only when given, so that a scheme of 0 stays distinct from no --scheme.
  if (a.Has(arg::kScheme)) options.scheme = static_cast<std::int32_t>(a.Number(arg::kScheme));
  options.png = a.Text(arg::kPng);
  // The declaration took only the names of the host's edit commands.
  for (const std::string& command : a.All(arg::kCommand)) options.commands.push_back(command);
  if (a.Has(arg::kBrowser)) {
    options.browser = BrowserKindOf(a.Text(arg::kBrowser));
    options.browserName = a.Text(arg::kBrowser);
  }
  options.url = a.Text(arg::kUrl);
  return EditCheckpoint(a.Text(arg::kProject), Utf8ToWide(a.Text(arg::kName)), options, modulePath, out, err);
}

int Create(const Arguments& a, const std::string& modulePath, std::FILE* out, std::FILE* err) {
  TCheckpointCreateOptions o;
  o.project = a.Text(arg::kProject);
  o.kind = a.Text(arg::kKind);
  if (!UiActionsOf(a, o.actions, err)) return 2;
  o.browserName = a.Text(arg::kBrowser);
  o.url = a.Text(arg::kUrl);
  o.context = a.Text(arg::kContext);
  o.pngDir = a.Text(arg::kPngDir);
  return CreateCheckpoint(o, modulePath, out, err);
}

}  // namespace

// The last return takes whatever the tests before it did not match, which is how "checkpoint
// create" gets there. A new command needs its own test above it, or it would run as Create. An
// Exception is printed here without a prefix and exits 1; other exceptions, such as
// std::bad_alloc, pass through to RunPwhost, which words them with FailureText.
int RunCheckpointCommand(const Arguments& a, const CommandContext& context) {
  const std::string& modulePath = context.modulePath;
  std::FILE* out = context.out;
  std::FILE* err = context.err;
  try {
    if (a.command == "checkpoint types") return PrintCheckpointTypes(modulePath, out);
    if (a.command == "checkpoint add accessibility") return AddAccessibility(a, modulePath, out, err);
    if (a.command == "checkpoint add comparison") return AddComparison(a, modulePath, out, err);
    if (a.command == "checkpoint list") return ListProjectFileCheckpoints(a.Text(arg::kProject), modulePath, out, err);
    if (a.command == "checkpoint update")
      return UpdateProjectFileCheckpoint(a.Text(arg::kProject), a.Text(arg::kLink), modulePath, out, err);
    if (a.command == "checkpoint edit") return Edit(a, modulePath, out, err);
    return Create(a, modulePath, out, err);
  } catch (const Exception& e) {
    std::fprintf(err, "%s\n", Text(e.Message()).c_str());
    return 1;
  }
}

}  // namespace pw::host
