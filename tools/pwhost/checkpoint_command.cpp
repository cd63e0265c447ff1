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
#include "tools/pwhost/commands.h"

namespace pw::host {

namespace {

std::string Text(WideStringView s) { return WideToUtf8(s); }

int Usage(std::FILE* err) {
  std::fprintf(err, "usage: pwhost checkpoint %s\n", kCheckpointUsage);
  return 2;
}

// The forms of add, as a wrong argument of each prints it.
constexpr const char* kAddAccessibilityForm = "add P.pwp accessibility NAME --page MONIKER [--checks LIST]";
constexpr const char* kAddComparisonForm =
    "add P.pwp comparison NAME --page MONIKER (--browser chrome|iexplore --url URL | --html FILE) [--raw] "
    "[--mode entire|structure|links,images,inputs]";

// A wrong argument of a subcommand: what is wrong, then the form that would be right (exit 2).
int Misused(std::FILE* err, const char* verb, const std::string& what, const char* form) {
  std::fprintf(err, "pwhost checkpoint %s: %s\nusage: pwhost checkpoint %s\n", verb, what.c_str(), form);
  return 2;
}

constexpr const char* kPageMissing =
    "--page MONIKER is missing: the page the checkpoint checks, such as 'Sys.Browser(\"chrome\").Page(\"*a11y.html\")'";

int AddComparison(const std::vector<std::string>& args, const std::string& modulePath, std::FILE* out, std::FILE* err) {
  // add P.pwp comparison NAME --page MONIKER (--browser KIND --url URL | --html FILE) [--raw] [--mode WORDS]
  std::string page, htmlFile, browserName, url;
  bool hasPage = false, raw = false;
  std::int32_t mode = checkpoints::kCompareEntire;
  for (std::size_t i = 4; i < args.size(); ++i) {
    if (args[i] == "--page" && i + 1 < args.size()) {
      page = args[++i];
      hasPage = true;
    } else if (args[i] == "--html" && i + 1 < args.size()) {
      htmlFile = args[++i];
    } else if (args[i] == "--browser" && i + 1 < args.size()) {
      browserName = args[++i];
    } else if (args[i] == "--url" && i + 1 < args.size()) {
      url = args[++i];
    } else if (args[i] == "--raw") {
      raw = true;
    } else if (args[i] == "--mode" && i + 1 < args.size()) {
      if (!checkpoints::ParseModeWords(Utf8ToWide(args[++i]), mode)) {
        std::fprintf(err, "--mode: \"%s\" is no mode (entire, structure, or links, images, inputs joined by \",\")\n",
                     args[i].c_str());
        return 2;
      }
    } else {
      return Misused(err, "add", "unknown or incomplete argument \"" + args[i] + "\"", kAddComparisonForm);
    }
  }
  const bool fromBrowser = !browserName.empty() && !url.empty();
  if (!hasPage) return Misused(err, "add", kPageMissing, kAddComparisonForm);
  if (!fromBrowser && (!browserName.empty() || !url.empty()))
    return Misused(err, "add", browserName.empty() ? "--url needs --browser" : "--browser needs --url",
                   kAddComparisonForm);
  if (htmlFile.empty() == !fromBrowser)
    return Misused(err, "add",
                   fromBrowser ? "the page comes from --browser and --url or from --html, not both"
                               : "the page to store is missing: --browser chrome|iexplore --url URL or --html FILE",
                   kAddComparisonForm);
  std::optional<BrowserKind> kind;
  if (fromBrowser && !(kind = BrowserKindOf(browserName))) {
    std::fprintf(err, "--browser: unknown browser %s (chrome or iexplore)\n", browserName.c_str());
    return 2;
  }
  TComparisonPageSource source;
  source.browser = kind;
  source.url = url;
  source.htmlFile = htmlFile;
  return AddComparisonToProjectFile(args[1], args[3], page, source, raw, mode, modulePath, out, err);
}

int Update(const std::vector<std::string>& args, const std::string& modulePath, std::FILE* out, std::FILE* err) {
  // update P.pwp LINK
  if (args.size() != 3) return Usage(err);
  return UpdateProjectFileCheckpoint(args[1], args[2], modulePath, out, err);
}

int Add(const std::vector<std::string>& args, const std::string& modulePath, std::FILE* out, std::FILE* err) {
  // add P.pwp accessibility NAME --page MONIKER [--checks LIST]
  if (args.size() >= 3 && args[2] != "accessibility" && args[2] != "comparison")
    return Misused(err, "add", "unknown kind \"" + args[2] + "\": accessibility or comparison",
                   (std::string(kAddAccessibilityForm) + "\n       pwhost checkpoint " + kAddComparisonForm).c_str());
  const char* form = args.size() >= 3 && args[2] == "comparison" ? kAddComparisonForm : kAddAccessibilityForm;
  if (args.size() < 4)
    return Misused(err, "add",
                   args.size() < 2   ? "the project file, the kind and the checkpoint's name are missing"
                   : args.size() < 3 ? "the kind (accessibility or comparison) and the checkpoint's name are missing"
                                     : "the checkpoint's name is missing",
                   form);
  if (args[2] == "comparison") return AddComparison(args, modulePath, out, err);
  std::string page, checks;
  bool hasPage = false;
  for (std::size_t i = 4; i < args.size(); ++i) {
    if (args[i] == "--page" && i + 1 < args.size()) {
      page = args[++i];
      hasPage = true;
    } else if (args[i] == "--checks" && i + 1 < args.size()) {
      checks = args[++i];
    } else {
      return Misused(err, "add", "unknown or incomplete argument \"" + args[i] + "\"", kAddAccessibilityForm);
    }
  }
  if (!hasPage) return Misused(err, "add", kPageMissing, kAddAccessibilityForm);
  std::vector<std::size_t> selected;
  if (checks.empty()) {
    for (std::size_t i = 0; i < checkpoints::kAccessibilityCheckCount; ++i) selected.push_back(i);
  } else {
    WideString error;
    auto parsed = checkpoints::ParseCheckList(Utf8ToWide(checks), error);
    if (!parsed) {
      std::fprintf(err, "--checks: %s\n", Text(error).c_str());
      return 2;
    }
    selected = *parsed;
  }
  return AddAccessibilityToProjectFile(args[1], args[3], page, selected, modulePath, out, err);
}

int List(const std::vector<std::string>& args, const std::string& modulePath, std::FILE* out, std::FILE* err) {
  if (args.size() != 2) return Usage(err);
  return ListProjectFileCheckpoints(args[1], modulePath, out, err);
}

int Edit(const std::vector<std::string>& args, const std::string& modulePath, std::FILE* out, std::FILE* err) {
  // edit P.pwp NAME [--do ACTION]... [--ui FILE] [--readonly] [--refuse-changes] [--scheme N] [--png FILE]
  //   [--browser chrome|iexplore [--url URL]] [--command NAME]...
  if (args.size() < 3) return Usage(err);
  TCheckpointEditOptions options;
  int scheme = 0;
  std::string browserName;
  bool hasUrl = false;
  try {
    for (std::size_t i = 3; i < args.size(); ++i) {
      const std::string& a = args[i];
      const bool hasValue = i + 1 < args.size();
      if (uihost::TakeUiActionArgument(args, i, options.actions)) continue;
      if (a == "--readonly") {
        options.readOnly = true;
      } else if (a == "--refuse-changes") {
        options.refuseChanges = true;
      } else if (a == "--scheme" && hasValue) {
        const std::string& v = args[++i];
        if (v.size() != 1 || v[0] < '0' || v[0] > '6') {
          std::fprintf(err, "pwhost checkpoint edit: --scheme takes a scheme index 0-6, not \"%s\"\n", v.c_str());
          return 2;
        }
        scheme = v[0] - '0';
      } else if (a == "--png" && hasValue) {
        options.png = args[++i];
      } else if (a == "--command" && hasValue) {
        if (!FindHostCommand(args[i + 1])) {
          std::fprintf(err, "pwhost checkpoint edit: unknown command \"%s\" (Delete, Select All, Undo or Redo)\n",
                       args[i + 1].c_str());
          return 2;
        }
        options.commands.push_back(args[++i]);
      } else if (a == "--browser" && hasValue) {
        browserName = args[++i];
      } else if (a == "--url" && hasValue) {
        options.url = args[++i];
        hasUrl = true;
      } else {
        std::fprintf(err, "pwhost checkpoint edit: unknown or incomplete argument \"%s\"\n", a.c_str());
        return Usage(err);
      }
    }
  } catch (const uihost::UiArgumentError& e) {
    std::fprintf(err, "pwhost checkpoint edit: %s\n", e.what());
    return 2;
  }
  if (!browserName.empty()) {
    options.browser = BrowserKindOf(browserName);
    if (!options.browser) {
      std::fprintf(err, "pwhost checkpoint edit: unknown browser \"%s\" (chrome or iexplore)\n", browserName.c_str());
      return 2;
    }
    options.browserName = browserName;
  } else if (hasUrl) {
    std::fprintf(err, "pwhost checkpoint edit: --url needs --browser\n");
    return 2;
  }
  options.scheme = scheme;
  return EditCheckpoint(args[1], Utf8ToWide(args[2]), options, modulePath, out, err);
}

int CreateUsage(std::FILE* err) {
  std::fprintf(err,
               "usage: pwhost checkpoint create P.pwp accessibility|comparison [--browser chrome|iexplore --url URL] "
               "[--context CALL] [--do ACTION]... [--ui FILE] [--png-dir DIR]\n");
  return 2;
}

// create P.pwp accessibility|comparison [--browser chrome|iexplore --url URL] [--context CALL]
//   [--do ACTION]... [--ui FILE] [--png-dir DIR]
int Create(const std::vector<std::string>& args, const std::string& modulePath, std::FILE* out, std::FILE* err) {
  TCheckpointCreateOptions o;
  if (args.size() < 3) return CreateUsage(err);
  o.project = args[1];
  o.kind = args[2];
  if (o.kind != "accessibility" && o.kind != "comparison") {
    std::fprintf(err, "pwhost checkpoint create: the kind is accessibility or comparison, not \"%s\"\n",
                 o.kind.c_str());
    return 2;
  }
  try {
    for (std::size_t i = 3; i < args.size(); ++i) {
      const std::string& a = args[i];
      const bool hasValue = i + 1 < args.size();
      if (uihost::TakeUiActionArgument(args, i, o.actions)) continue;
      if (a == "--browser" && hasValue) {
        o.browserName = args[++i];
      } else if (a == "--url" && hasValue) {
        o.url = args[++i];
      } else if (a == "--context" && hasValue) {
        o.context = args[++i];
      } else if (a == "--png-dir" && hasValue) {
        o.pngDir = args[++i];
      } else {
        std::fprintf(err, "pwhost checkpoint create: unknown or incomplete argument \"%s\"\n", a.c_str());
        return CreateUsage(err);
      }
    }
  } catch (const uihost::UiArgumentError& e) {
    std::fprintf(err, "pwhost checkpoint create: %s\n", e.what());
    return 2;
  }
  if (!o.url.empty() && o.browserName.empty()) {
    std::fprintf(err, "pwhost checkpoint create: --url needs --browser\n");
    return 2;
  }
  if (!o.browserName.empty() && !BrowserKindOf(o.browserName)) {
    std::fprintf(err, "pwhost checkpoint create: unknown browser \"%s\" (chrome or iexplore)\n", o.browserName.c_str());
    return 2;
  }
  return CreateCheckpoint(o, modulePath, out, err);
}

}  // namespace

int RunCheckpointCommand(const std::vector<std::string>& args, const std::string& modulePath, std::FILE* out,
                         std::FILE* err) {
  if (args.empty()) {
    std::fprintf(err, "pwhost checkpoint: name a subcommand: types, add, list, update, edit or create\n");
    return Usage(err);
  }
  try {
    if (args[0] == "types" && args.size() == 1) return PrintCheckpointTypes(modulePath, out);
    if (args[0] == "add") return Add(args, modulePath, out, err);
    if (args[0] == "list") return List(args, modulePath, out, err);
    if (args[0] == "edit") return Edit(args, modulePath, out, err);
    if (args[0] == "update") return Update(args, modulePath, out, err);
    if (args[0] == "create") return Create(args, modulePath, out, err);
  } catch (const Exception& e) {
    std::fprintf(err, "%s\n", Text(e.Message()).c_str());
    return 1;
  }
  if (args[0] == "types") std::fprintf(err, "pwhost checkpoint types: takes no arguments\n");
  else
    std::fprintf(err, "pwhost checkpoint: unknown subcommand \"%s\": types, add, list, update, edit or create\n",
                 args[0].c_str());
  return Usage(err);
}

}  // namespace pw::host
