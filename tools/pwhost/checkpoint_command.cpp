#include "tools/pwhost/checkpoint_command.h"

#include <filesystem>

#include "checkpoints/checkpoint_commands.h"
#include "checkpoints/checkpoint_keys.h"
#include "checkpoints/compare/comparison_commands.h"
#include "checkpoints/compare/page_html.h"
#include "checkpoints/compare/stored_page.h"
#include "checkpoints/web_checkpoints_plugin.h"
#include "host/browsers/browsers.h"
#include "host/node_type_registry.h"
#include "host/test_host.h"
#include "core/automation/automation.h"
#include "interfaces/pwWebTesting.h"
#include "platform/automation/dispatch_thunks.h"
#include "openapps/module_resources.h"
#include "platform/ui/resources.h"
#include "platform/com/guid.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "project/container/item_commands.h"
#include "checkpoints/host/checkpoint_create.h"
#include "checkpoints/host/checkpoint_edit.h"
#include "checkpoints/host/checkpoint_session.h"
#include "tools/pwhost/commands.h"

namespace pw::host {

const char* const kCheckpointUsage =
    "types | add P.pwp accessibility NAME --page MONIKER [--checks LIST] | add P.pwp comparison NAME --page MONIKER "
    "(--browser chrome --url URL | --html FILE) [--raw] [--mode entire|structure|links,images,inputs] | list P.pwp | "
    "update P.pwp LINK | edit P.pwp NAME [--do ACTION]... [--ui FILE] [--readonly] [--refuse-changes] [--scheme N] "
    "[--png FILE] [--browser chrome|iexplore [--url URL]] [--command NAME]...| create P.pwp accessibility|comparison [--browser chrome "
    "--url URL] [--context CALL] [--do ACTION]... [--ui FILE] [--png-dir DIR]  the web checkpoints' item types, a new "
    "accessibility or "
    "comparison checkpoint, the checkpoints of "
    "a project, a comparison updated from a report's link, a checkpoint's docked editor, a checkpoint made by its "
    "wizard";

namespace {

std::string Text(WideStringView s) { return WideToUtf8(s); }

// A stored text as one field of a `list` line: a control character (no add stores one, but an
// item file edited by hand may hold it) is written "\xHH", so one element stays one line.
std::string Field(WideStringView s) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] >= 0x20 && (s[i] < 0x7F || s[i] > 0x9F)) continue;
    char code[8];
    std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned>(s[i]));
    out += WideToUtf8(s.substr(start, i - start)) + code;
    start = i + 1;
  }
  return out + WideToUtf8(s.substr(start));
}

int Usage(std::FILE* err) {
  std::fprintf(err, "usage: pwhost checkpoint %s\n", kCheckpointUsage);
  return 2;
}

// The element made by `make`; a question the command cannot ask (a file that is there: overwrite
// it?) refuses the element with the reason and without the question: nothing is overwritten.
template <class Make>
TStatus AddRefusingQuestions(Make&& make) {
  try {
    return make();
  } catch (const Exception& e) {
    WideString reason = e.Message();
    constexpr WideStringView kQuestion = u"\r\n\r\nDo you want to overwrite it?";
    if (reason.ends_with(kQuestion)) reason = reason.substr(0, reason.size() - kQuestion.size()) + u" It is kept.";
    return TStatus::Failure(reason);
  }
}

int Types(const std::string& modulePath, std::FILE* out) {
  TCheckpointSession s(modulePath, false);
  for (const auto& r : checkpoints::ListCheckpointTypes(s.host.Manager(), s.plugin.Types())) {
    std::fprintf(out, "%s\t%s\n", GuidToString(r.key).c_str(), Text(r.properties[0]).c_str());
    for (std::size_t p = 0; p < r.properties.size(); ++p)
      std::fprintf(out, "  %zu\t%s\n", p, Text(r.properties[p]).c_str());
    std::fprintf(out, "  parent\t%s\n", GuidToString(r.parentKey).c_str());
    std::fprintf(out, "  file\t%s\n", Text(r.defaultFileName).c_str());
    std::fprintf(out, "  extension\t%s\n", Text(r.extension).c_str());
    std::fprintf(out, "  category\t%s\n", Text(r.category).c_str());
  }
  return 0;
}

// Saves the project and prints the outcome; 0 when it was saved. Made: the element the command
// added, whose file goes again when the save fails before anything names it.
int SaveAndReport(TCheckpointSession& s, std::FILE* out, std::FILE* err, const std::string& done,
                  IpwProjectNode* made = nullptr) {
  project::TItemChange change;
  const TStatus status = project::SaveProjectWithNewItem(*s.project, made, &change);
  s.PrintMessages(err);
  for (const auto& reason : status.reasons) std::fprintf(err, "%s\n", reason.text.c_str());
  std::fprintf(out, "%s\n", done.c_str());
  std::fprintf(out, "saved %d\n", change.saveCode);
  return status.ExitCode();
}

// The page's HTML from a browser of that kind at the address, by the document road or (raw) the
// server road; the browser is closed again.
checkpoints::TPageText BrowserPageHtml(TCheckpointSession& s, BrowserKind kind, const std::string& url, bool raw) {
  struct Close {
    TBrowsers& browsers;
    ~Close() { browsers.CloseAll(); }
  } close{s.host.Browsers()};
  auto tested = s.host.Browsers().Launch(kind, UrlFromArgument(url));
  if (!tested || !tested->node) return checkpoints::TPageText::Failure(u"the browser did not open the page");
  return checkpoints::GetPageHtml(static_cast<IpwSysNodeEx*>(tested->node.Get()), raw, {});
}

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
      return Usage(err);
    }
  }
  const bool fromBrowser = !browserName.empty() && !url.empty();
  if (!hasPage || (htmlFile.empty() == !fromBrowser) || (!fromBrowser && (!browserName.empty() || !url.empty())))
    return Usage(err);
  std::optional<BrowserKind> kind;
  if (fromBrowser && !(kind = BrowserKindOf(browserName))) {
    std::fprintf(err, "--browser: unknown browser %s (chrome or iexplore)\n", browserName.c_str());
    return 2;
  }
  const WideString name = Utf8ToWide(args[3]);
  if (!project::IsValidItemIdent(name)) {
    std::fprintf(err, "\"%s\" is no valid element name: an identifier that does not begin with \"_\".\n",
                 args[3].c_str());
    return 1;
  }
  TCheckpointSession s(modulePath, false);
  checkpoints::TPageText html = fromBrowser ? BrowserPageHtml(s, *kind, url, raw) : checkpoints::ReadPageFile(htmlFile);
  if (!html.ok) {
    std::fprintf(err, "%s: %s\n", fromBrowser ? url.c_str() : htmlFile.c_str(), Text(html.reason).c_str());
    return 1;
  }
  if (!s.Open(args[1], true, err)) return 1;
  ComPtr<IpwProjectNode> element;
  const TStatus result = AddRefusingQuestions([&] {
    return checkpoints::AddComparisonCheckpoint(s.host.Manager(), s.project->AsNode(), name, Utf8ToWide(page),
                                                std::move(html.html), raw, mode, &element);  // the element's now
  });
  if (!result.IsDone()) {
    s.PrintMessages(err);
    for (const auto& reason : result.reasons) std::fprintf(err, "%s\n", reason.text.c_str());
    std::fprintf(err, "The checkpoint \"%s\" was not added.\n", args[3].c_str());
    if (!s.existed) {
      std::error_code ec;
      std::filesystem::remove(args[1], ec);
    }
    return 1;
  }
  return SaveAndReport(s, out, err, "added " + args[3], element.Get());
}

int Update(const std::vector<std::string>& args, const std::string& modulePath, std::FILE* out, std::FILE* err) {
  // update P.pwp LINK
  if (args.size() != 3) return Usage(err);
  TCheckpointSession s(modulePath, false);
  if (!s.Open(args[1], false, err)) return 1;
  const auto folder = std::filesystem::absolute(args[1]).lexically_normal().parent_path();
  checkpoints::TCheckpointUpdate update;
  const TStatus result = checkpoints::UpdateCheckpointFromLink(s.host.Manager(), s.project->AsNode(), folder,
                                                               Utf8ToWide(args[2]), &update);
  if (!result.IsDone()) {
    for (const auto& reason : result.reasons) std::fprintf(err, "%s\n", reason.text.c_str());
    return 1;
  }
  return SaveAndReport(s, out, err,
                       "updated " + Text(update.name) + " (" + std::to_string(update.characters) + " characters)");
}

int Add(const std::vector<std::string>& args, const std::string& modulePath, std::FILE* out, std::FILE* err) {
  // add P.pwp accessibility NAME --page MONIKER [--checks LIST]
  if (args.size() >= 4 && args[2] == "comparison") return AddComparison(args, modulePath, out, err);
  if (args.size() < 4 || args[2] != "accessibility") return Usage(err);
  std::string page, checks;
  bool hasPage = false;
  for (std::size_t i = 4; i < args.size(); ++i) {
    if (args[i] == "--page" && i + 1 < args.size()) {
      page = args[++i];
      hasPage = true;
    } else if (args[i] == "--checks" && i + 1 < args.size()) {
      checks = args[++i];
    } else {
      return Usage(err);
    }
  }
  if (!hasPage) return Usage(err);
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
  const WideString name = Utf8ToWide(args[3]);
  // The name is checked before anything is made: a refused name writes nothing.
  if (!project::IsValidItemIdent(name)) {
    std::fprintf(err, "\"%s\" is no valid element name: an identifier that does not begin with \"_\".\n",
                 args[3].c_str());
    return 1;
  }
  TCheckpointSession s(modulePath, false);
  if (!s.Open(args[1], true, err)) return 1;
  ComPtr<IpwProjectNode> element;
  const TStatus result = AddRefusingQuestions([&] {
    return checkpoints::AddAccessibilityCheckpoint(s.host.Manager(), s.project->AsNode(), name, Utf8ToWide(page),
                                                   selected, &element);
  });
  if (!result.IsDone()) {
    s.PrintMessages(err);
    for (const auto& reason : result.reasons) std::fprintf(err, "%s\n", reason.text.c_str());
    std::fprintf(err, "The checkpoint \"%s\" was not added.\n", args[3].c_str());
    if (!s.existed) {
      std::error_code ec;
      std::filesystem::remove(args[1], ec);
    }
    return 1;
  }
  return SaveAndReport(s, out, err, "added " + args[3], element.Get());
}

int List(const std::vector<std::string>& args, const std::string& modulePath, std::FILE* out, std::FILE* err) {
  if (args.size() != 2) return Usage(err);
  TCheckpointSession s(modulePath, false);
  if (!s.Open(args[1], false, err, false)) return 1;
  int code = 0;
  for (const auto& e : checkpoints::ListCheckpointElements(s.project->AsNode())) {
    if (!e.damage.empty()) {
      // A damaged element: its line says so, the reason goes to the errors and the exit is 1.
      std::fprintf(out, "%s\t%s\t%s\tdamaged\n", Text(e.name).c_str(), Text(e.typeName).c_str(), Text(e.file).c_str());
      std::fprintf(err, "%s\n", Text(e.damage).c_str());
      code = 1;
      continue;
    }
    std::string checks;
    for (const auto& c : e.checks) checks += (checks.empty() ? "" : ",") + Text(c);
    std::fprintf(out, "%s\t%s\t%s", Text(e.name).c_str(), Text(e.typeName).c_str(), Text(e.file).c_str());
    if (e.typeName == u"WebAccessibility")
      std::fprintf(out, "\tpage=%s\tchecks=%s", Field(e.page).c_str(), checks.c_str());
    for (const auto& field : e.comparison) std::fprintf(out, "\t%s", Field(field).c_str());
    std::fprintf(out, "\n");
  }
  return code;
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
  if (args.empty()) return Usage(err);
  try {
    if (args[0] == "types" && args.size() == 1) return Types(modulePath, out);
    if (args[0] == "add") return Add(args, modulePath, out, err);
    if (args[0] == "list") return List(args, modulePath, out, err);
    if (args[0] == "edit") return Edit(args, modulePath, out, err);
    if (args[0] == "update") return Update(args, modulePath, out, err);
    if (args[0] == "create") return Create(args, modulePath, out, err);
  } catch (const Exception& e) {
    std::fprintf(err, "%s\n", Text(e.Message()).c_str());
    return 1;
  }
  return Usage(err);
}

}  // namespace pw::host
