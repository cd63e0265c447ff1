#include "checkpoints/host/project_checkpoints.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <utility>

#include "checkpoints/checkpoint_commands.h"
#include "checkpoints/comparison_commands.h"
#include "checkpoints/compare/page_html.h"
#include "checkpoints/host/checkpoint_session.h"
#include "platform/automation/variant.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "project/container/item_commands.h"
#include "project/nodes/project_helpers.h"

namespace pw::host {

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

// The device and inode of a node's file; nothing when it has none on disk.
std::optional<std::pair<dev_t, ino_t>> NodeFileIdentity(IpwProjectNode* node) {
  OleVariant file;
  struct stat st {};
  if (!node || Failed(node->GetAttribute(0, file.Put())) || file.Type() != VT_BSTR ||
      ::stat(WideToUtf8(file.AsString()).c_str(), &st) != 0)
    return std::nullopt;
  return std::pair{st.st_dev, st.st_ino};
}

// Saves the project and prints the outcome; 0 when it was saved. Changed: the element the command
// changed (made: true when it made it, whose file goes again when the save fails before anything
// names it). Saved, the command's line (`done`) and "saved 0"; a save that failed prints what
// failed and says whether the element got into the project on disk all the same (its file kept
// in the saved collection, or rewritten), so nothing is claimed that did not happen.
int SaveAndReport(TCheckpointSession& s, std::FILE* out, std::FILE* err, const std::string& done,
                  IpwProjectNode* changed, bool made, const std::string& name) {
  project::TItemChange change;
  const auto before = NodeFileIdentity(changed);
  const TStatus status = project::SaveProjectWithNewItem(*s.project, made ? changed : nullptr, &change);
  s.PrintMessages(err);
  status.PrintReasons(err);
  if (!status.IsDone()) {
    const auto after = NodeFileIdentity(changed);
    const bool onDisk = made ? after.has_value() : after != before;
    const char* verb = made ? "added" : "updated";
    if (onDisk) std::fprintf(err, "The checkpoint \"%s\" was %s, but the project's save failed.\n", name.c_str(), verb);
    else std::fprintf(err, "The checkpoint \"%s\" was not %s.\n", name.c_str(), verb);
    return status.ExitCode();
  }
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

// What an add did: the refusal (the messenger's messages, the reasons; a project file the add
// made goes again), or the save.
int ReportAdd(TCheckpointSession& s, const TStatus& result, IpwProjectNode* element, const std::string& name,
              std::FILE* out, std::FILE* err) {
  if (!result.IsDone()) {
    s.PrintMessages(err);
    result.PrintReasons(err);
    std::fprintf(err, "The checkpoint \"%s\" was not added.\n", name.c_str());
    if (!s.existed) {
      std::error_code ec;
      std::filesystem::remove(s.file, ec);
    }
    return 1;
  }
  return SaveAndReport(s, out, err, "added " + name, element, true, name);
}

}  // namespace

int PrintCheckpointTypes(const std::string& modulePath, std::FILE* out) {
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

int AddComparisonToProjectFile(const std::string& projectFile, const std::string& name, const std::string& page,
                               const TComparisonPageSource& source, bool raw, std::int32_t mode,
                               const std::string& modulePath, std::FILE* out, std::FILE* err) {
  const bool fromBrowser = source.browser.has_value();
  const WideString wideName = Utf8ToWide(name);
  if (!project::IsValidItemIdent(wideName)) {
    std::fprintf(err, "\"%s\" is no valid element name: an identifier that does not begin with \"_\".\n", name.c_str());
    return 1;
  }
  TCheckpointSession s(modulePath, false);
  checkpoints::TPageText html =
      fromBrowser ? BrowserPageHtml(s, *source.browser, source.url, raw) : checkpoints::ReadPageFile(source.htmlFile);
  if (!html.ok) {
    std::fprintf(err, "%s: %s\n", fromBrowser ? source.url.c_str() : source.htmlFile.c_str(),
                 Text(html.reason).c_str());
    return 1;
  }
  if (!s.Open(projectFile, true, err)) return 1;
  ComPtr<IpwProjectNode> element;
  const TStatus result = AddRefusingQuestions([&] {
    return checkpoints::AddComparisonCheckpoint(s.host.Manager(), s.project->AsNode(), wideName, Utf8ToWide(page),
                                                std::move(html.html), raw, mode, &element);  // the element's now
  });
  return ReportAdd(s, result, element.Get(), name, out, err);
}

int UpdateProjectFileCheckpoint(const std::string& projectFile, const std::string& link, const std::string& modulePath,
                                std::FILE* out, std::FILE* err) {
  TCheckpointSession s(modulePath, false);
  if (!s.Open(projectFile, false, err)) return 1;
  const auto folder = std::filesystem::path(s.file).parent_path();
  checkpoints::TCheckpointUpdate update;
  const TStatus result =
      checkpoints::UpdateCheckpointFromLink(s.host.Manager(), s.project->AsNode(), folder, Utf8ToWide(link), &update);
  if (!result.IsDone()) {
    result.PrintReasons(err);
    return 1;
  }
  return SaveAndReport(s, out, err,
                       "updated " + Text(update.name) + " (" + std::to_string(update.characters) + " characters)",
                       update.element.Get(), false, Text(update.name));
}

int AddAccessibilityToProjectFile(const std::string& projectFile, const std::string& name, const std::string& page,
                                  const std::vector<std::size_t>& checks, const std::string& modulePath, std::FILE* out,
                                  std::FILE* err) {
  const WideString wideName = Utf8ToWide(name);
  // The name is checked before anything is made: a refused name writes nothing.
  if (!project::IsValidItemIdent(wideName)) {
    std::fprintf(err, "\"%s\" is no valid element name: an identifier that does not begin with \"_\".\n", name.c_str());
    return 1;
  }
  TCheckpointSession s(modulePath, false);
  if (!s.Open(projectFile, true, err)) return 1;
  ComPtr<IpwProjectNode> element;
  const TStatus result = AddRefusingQuestions([&] {
    return checkpoints::AddAccessibilityCheckpoint(s.host.Manager(), s.project->AsNode(), wideName, Utf8ToWide(page),
                                                   checks, &element);
  });
  return ReportAdd(s, result, element.Get(), name, out, err);
}

int ListProjectFileCheckpoints(const std::string& projectFile, const std::string& modulePath, std::FILE* out,
                               std::FILE* err) {
  TCheckpointSession s(modulePath, false);
  if (!s.Open(projectFile, false, err, false)) return 1;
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

}  // namespace pw::host
