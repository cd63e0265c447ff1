/*
 * Runs two command-line samples of the web settings on a test host and prints what the settings
 * do. One plays a list of steps (add, remove, move, test) on the dynamic identifier table; the
 * other sets web settings by caption and shows what is published to the hook, and what an install
 * would send. Both skip args[0] and check the form of every argument before the first step or
 * change is made, so a mistyped command changes no setting. They return 0 on success and 2 for bad
 * input, and the step sample returns 1 when an action is disabled.
 */
#include "web/host/web_samples.h"

#include "platform/rtl/number_text.h"

#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "core/host/host_settings.h"
#include "core/host/module_proxy.h"
#include "host/name_mapping.h"
#include "host/node_type_registry.h"
#include "host/test_host.h"
#include "platform/automation/bstr.h"
#include "project/container/item_helpers.h"
#include "project/nodes/project_helpers.h"
#include "project/storage/node_storage.h"
#include "core/options/options_name_pool.h"
#include "platform/rtl/exceptions.h"
#include "platform/com/guid.h"
#include "platform/rtl/strings.h"
#include "core/automation/array_text.h"
#include "web/hooks/hook_settings.h"
#include "web/settings/dynamic_ids.h"
#include "web/settings/web_settings.h"

namespace pw::host {

namespace {

constexpr GUID kWebGroupKey = web::kWebTestingPageKey;

// Returns the exit code for bad input, so a caller can report and leave in one statement.
int Misused(std::FILE* err, const std::string& what) {
  std::fprintf(err, "pwhost web: %s\n", what.c_str());
  return 2;
}

// The kind decides which fields count: row for Row, action for Action, yes for Answer, text for
// Test. An Action also keeps its word in text, which is echoed when the step runs.
struct Step {
  enum Kind { Row, Action, Answer, Test } kind = Action;
  GUID action{};
  std::int32_t row = 0;
  bool yes = false;
  std::string text;  // the word as given; test: the identifier
};

// Empty and Null cells become empty text here, before AsString is asked to convert them.
std::string Cell(const OleVariant& v) {
  if (v.Get().vt == VT_EMPTY || v.Get().vt == VT_NULL) return {};
  return WideToUtf8(v.AsString());
}

bool True(const OleVariant& v) { return v.Get().vt == VT_BOOL && v.Get().boolVal != 0; }

// Reads the table back from the host by its key, so it shows what the host holds. The printed
// index is the number that "row=" takes, counting groups and items together; a current, enabled
// group at the top prints as ">  0 [x] Name", and items are indented below their group.
void PrintTable(TestHost& host, std::FILE* out) {
  auto table = host.Settings().FindSetting(keys::kDynamicIdSettings);
  std::int32_t current = -1;
  table->GetCurrentRow(&current);
  const auto rows = table->Rows();
  std::fprintf(out, "Dynamic Identifiers (%zu rows, current %d):\n", rows.size(), current);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    const char* mark = static_cast<std::int32_t>(i) == current ? ">" : " ";
    if (True(r[web::kDiIsGroup])) {
      std::fprintf(out, "%s%3zu [%c] %s\n", mark, i, True(r[web::kDiEnabled]) ? 'x' : ' ',
                   Cell(r[web::kDiDescription]).c_str());
    } else {
      std::fprintf(out, "%s%3zu     [%c] %-8s \"%s\" \"%s\" %s (group %s)\n", mark, i,
                   True(r[web::kDiEnabled]) ? 'x' : ' ', Cell(r[web::kDiPatternType]).c_str(),
                   Cell(r[web::kDiPattern]).c_str(), Cell(r[web::kDiTemplate]).c_str(),
                   Cell(r[web::kDiDescription]).c_str(), Cell(r[web::kDiParent]).c_str());
    }
  }
}

void PrintHookText(IcvBaseManager* root, std::FILE* out) {
  const WideString text = web::GetDynamicIdPatterns(root, false);
  std::fprintf(out, "Hook text (TAB shown as \\t, one line each):\n");
  std::size_t start = 0;
  // The condition only keeps an empty text from printing a line; the loop ends at the break.
  // "a<LF>b" prints two lines, and a text that ends in a line feed prints a last empty one.
  while (!text.empty()) {
    const std::size_t end = text.find(u'\n', start);
    // On the last line end is npos, so the count is far too large and substr cuts it at the end of
    // the text.
    std::string line = WideToUtf8(WideStringView(text).substr(start, end - start));
    std::string shown;
    for (char c : line) shown += c == '\t' ? std::string("\\t") : std::string(1, c);
    std::fprintf(out, "  %s\n", shown.c_str());
    if (end == WideString::npos) break;
    start = end + 1;
  }
}

}  // namespace

// All words are parsed into steps first, then played in order until one fails. The table and the
// hook text are printed even after a failed step, showing the state it left. An answer is queued,
// so "yes" has to stand before the action that asks: "yes remove", not "remove yes".
int RunDynamicIdSample(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  std::vector<Step> steps;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    Step s;
    s.kind = Step::Action;
    s.text = a;
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    if (a.rfind("row=", 0) == 0) {
      s.kind = Step::Row;
      // The range makes the cast below lossless: row=2147483648 is refused here. Whether the row
      // exists is left to the run, since earlier steps may add or remove rows.
      const auto row = ParseWholeNumber(std::string_view(a).substr(4), 0, INT32_MAX);
      if (!row) return Misused(err, "row= takes a row number: " + a);
      s.row = static_cast<std::int32_t>(*row);
    } else if (a.rfind("test=", 0) == 0) {
      s.kind = Step::Test;
      s.text = a.substr(5);
    } else if (a == "yes" || a == "no") {
      s.kind = Step::Answer;
      s.yes = a == "yes";
    } else if (a == "add-group") {
      s.action = web::kDynamicIdAddGroup;
    } else if (a == "add-item") {
      s.action = web::kDynamicIdAddItem;
    } else if (a == "remove") {
      s.action = web::kDynamicIdRemove;
    } else if (a == "up") {
      s.action = web::kDynamicIdMoveUp;
    } else if (a == "down") {
      s.action = web::kDynamicIdMoveDown;
    } else {
      return Misused(err, "unknown step " + a);
    }
    steps.push_back(std::move(s));
  }

  TestHostOptions options;
  options.interactive = true;
  TestHost host(options);
  // A question without a queued answer is declined, so nothing that needs consent happens unless a
  // "yes" came first.
  host.Messenger().SetDefaultConfirmation(false);
  host.SetPrinter([out](const WideString& line) { std::fprintf(out, "%s\n", WideToUtf8(line).c_str()); });
  IcvBaseManager* root = host.Manager();
  auto group = RegisterSettingsGroup(root, kWebGroupKey, u"Web Testing", u"", 0, 0, u"");
  auto table = web::CreateDynamicIdSetting(group.Get(), keys::kDynamicIdSettings);
  const GUID context = keys::kDynamicIdSettings;
  web::RegisterDynamicIdActions(root, context);

  // Answers false without executing when the action is disabled for the current row, and the
  // caller turns that into exit code 1. The result GUID of the execution is not used.
  auto run = [&](const GUID& key) {
    auto action = host.Actions().Find(key);
    // What the host's update asks (the three adds are never disabled).
    web::UpdateDynamicIdAction(root, action.Get());
    if (!web::IsDynamicIdActionEnabled(root, key)) return false;
    GUID result{};
    web::ExecuteDynamicIdAction(root, action.Get(), OleVariant().Get(), &result);
    return true;
  };
  int code = 0;
  for (const auto& s : steps) {
    switch (s.kind) {
      case Step::Row: {
        std::int32_t rows = 0;
        table->GetRowCount(&rows);
        // Checked against the rows as they are now, so "add-item row=0" works on a table that
        // began empty if the add made a row. The break leaves only the switch; the test of code
        // after it ends the loop.
        if (s.row >= rows) {
          std::fprintf(err, "pwhost web: row %d does not exist (%d rows)\n", s.row, rows);
          code = 2;
          break;
        }
        table->SetCurrentRow(s.row);
        break;
      }
      case Step::Answer: host.Messenger().QueueConfirmation(s.yes); break;
      case Step::Action:
        // Echoed before the action runs, so messages the host prints during it appear under the
        // step's name.
        std::fprintf(out, "%s\n", s.text.c_str());
        if (!run(s.action)) {
          std::fprintf(err, "pwhost web: %s is disabled here\n", s.text.c_str());
          code = 1;
        }
        break;
      case Step::Test: {
        // The text has to be queued before the action runs, because the test dialog takes its
        // input from that queue.
        host.Dialogs().QueuePatternTest(Utf8ToWide(s.text));
        if (!run(web::kDynamicIdTest)) {
          std::fprintf(err, "pwhost web: test is disabled here\n");
          code = 1;
          break;
        }
        const auto tests = host.Dialogs().PatternTests();
        // The last recorded test is taken as the one just run. A negative row means that no
        // pattern matched.
        const auto& t = tests.back();
        if (t.row < 0) std::fprintf(out, "test %s: no match\n", s.text.c_str());
        else std::fprintf(out, "test %s: row %d, %s\n", s.text.c_str(), t.row, WideToUtf8(t.shown).c_str());
        break;
      }
    }
    if (code != 0) break;
  }
  PrintTable(host, out);
  PrintHookText(root, out);
  table = nullptr;
  StopHelperModules();
  return code;
}

namespace {

// ---- settings ------------------------------------------------------------------------------

constexpr GUID kProjectOwner = MakeGuid("{5C0F1E2D-3B4A-4C5D-8E6F-7A8B9C0D1E2F}");

// One checked change, in one of three forms: isList uses row, isRows uses rows, and with neither
// flag value is written as it is. The setting is resolved while parsing, so applying a change
// needs no further lookup.
struct Change {
  ComPtr<TSetting> setting;
  OleVariant value;              // plain settings
  std::int32_t row = -1;         // drop-down lists: the row chosen
  std::vector<WideString> rows;  // "Dynamic parameters": its rows (names joined by ",")
  bool isList = false, isRows = false;
};

// Renders a value on one line with its type visible: the string 5 prints in quotes and the integer
// 5 without. Line feeds and tabs are shown as \n and \t, and Booleans are handled before AsString
// so that they read True or False.
std::string Text(const OleVariant& v) {
  if (v.Get().vt == VT_EMPTY) return "(empty)";
  if (v.Get().vt == VT_BOOL) return v.Get().boolVal ? "True" : "False";
  std::string t = WideToUtf8(v.AsString());
  std::string shown;
  for (char c : t) shown += c == '\n' ? std::string("\\n") : c == '\t' ? std::string("\\t") : std::string(1, c);
  return v.Get().vt == VT_BSTR ? "\"" + shown + "\"" : shown;
}

// What the browser hook of an "iexplore.exe" gets now: the process test, then the calls its
// hook agent receives from the install (the key and value arrays, the load command).
void PrintBrowserHook(TestHost& host, const web::TpwWebSettings& settings, std::FILE* out) {
  // This sample process passes by its name alone, so its modules and its window are not needed for
  // the match. It is removed again at the end, which leaves the host's process list as it was.
  auto process = host.Processes().Add(
      {4103, u"iexplore.exe", {u"iexplore.exe", u"MSHTML.DLL", u"KERNEL32.DLL"}, {{0x10030, u"IEFrame"}}});
  const bool supported = web::IsBrowserHookProcessOf(host.Manager(), process.Get());
  std::fprintf(out, "hook of iexplore.exe (%s):\n", supported ? "supported" : "not supported");
  if (supported) web::InstallBrowserHook(process.Get(), host.Manager(), settings);
  // After an install the list holds the parameters call with both arrays and then the load
  // command, in the order the agent received them.
  for (const auto& call : process->Hooks().Calls()) {
    if (call.kind == HookCall::Parameters) {
      std::fprintf(out, "  keys   %s\n", ArrayText(call.value, Text).c_str());
      std::fprintf(out, "  values %s\n", ArrayText(call.values, Text).c_str());
    } else {
      std::fprintf(out, "  %s %s %s\n", call.kind == HookCall::Command ? "command" : "parameter",
                   WideToUtf8(call.name).c_str(), Text(call.value).c_str());
    }
  }
  host.Processes().Remove(process->Id());
}

// Labels for the published keys. The table flag key that the install also sends has no label here
// and would print as "?".
const char* PublishedName(const GUID& key) {
  if (key == web::kPublishedTreeModelKey) return "tree model";
  if (key == web::kPublishedIdentifyByNameKey) return "identify by name";
  if (key == web::kLegacyFeaturesKey) return "legacy features";
  if (key == web::kIgnoreDynamicUrlParamsKey) return "ignore dynamic URL parameters";
  if (key == web::kDynamicParametersKey) return "dynamic parameters";
  if (key == keys::kDynamicIdSettings) return "dynamic identifiers";
  return "?";
}

// A project in a scratch folder whose name mapping holds one mapped web page, so that a change of
// the dynamic URL parameters offers to re-map it (the question is answered no). The folder goes
// with the object.
class SampleMappedProject {
 public:
  // The order matters: the project is initialized and loaded before it becomes the default, and
  // its name mapping item is created before the repository is looked up by the project's key.
  // mkdtemp writes the final name over the X characters, which is why pattern is a changeable
  // string.
  explicit SampleMappedProject(TestHost& host) : host_(host), mappings_(host) {
    std::string pattern = (std::filesystem::temp_directory_path() / "pwhost-web-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw Exception(u"No scratch folder for the sample project");
    folder_ = pattern;
    GUID key{};
    OleCheck(CreateGuid(key));
    project_ = MakeObject<THostProject>(nullptr, key);
    OleCheck(project_->Initialize(host.Manager()));
    project_->ReloadFromFileName(Utf8ToWide((folder_ / "Sample.pwp").string()), true);
    host.Projects().SetDefaultProject(project_->AsNode());
    host.Projects().SetSuiteOpen(true);
    project::CreateProjectItem(host.Manager(), project_->AsNode(), keys::kNameMappingItemType, {}, u"", false, true,
                               item_);
    auto repository = mappings_.Repository(project::GetProjectKey(project_->AsNode()));
    if (!repository) throw Exception(u"The sample project has no name mapping");
    ComPtr<IpwNameMappingRepositoryItem> page;
    OleCheck(repository->Root().AddChild(BString(u"pageCart").Get(), page.Put()));
    page_ = static_cast<TNameMappingItem*>(page.Get());
    page_->Identification().AddProperty(BString(u"ObjectType").Get(), VARIANT_TRUE, OleVariant(u"Page").Get());
    // The query carries two parameters, sessionid and item, so naming either one as dynamic
    // concerns a page that is already mapped.
    page_->Identification().AddProperty(BString(u"URL").Get(), VARIANT_TRUE,
                                        OleVariant(u"http://shop.example/cart.htm?sessionid=5E1&item=7").Get());
  }
  // Lets go from the inside out: the item and page references, the host's default project, then
  // the project itself, and its folder last. The error_code form of remove_all keeps a failed
  // deletion from throwing out of a destructor.
  ~SampleMappedProject() {
    item_ = nullptr;
    page_ = nullptr;
    host_.Projects().SetDefaultProject(nullptr);
    host_.Projects().SetSuiteOpen(false);
    project_->Finalize();
    project_ = nullptr;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  SampleMappedProject(const SampleMappedProject&) = delete;
  SampleMappedProject& operator=(const SampleMappedProject&) = delete;

  // Raises, naming the scratch folder and the reason the host gave, when the project's file could
  // not be written there (a full disk): the sample runs on a project that is there.
  void CheckWritten() const {
    // Called on a finished object rather than from the constructor, so a raise here still runs the
    // destructor and removes the scratch folder. A file that cannot be examined counts as not
    // written.
    const std::filesystem::path file = folder_ / "Sample.pwp";
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) return;
    const WideString why = project_->FileStorage() ? project_->FileStorage()->SaveFailure() : WideString();
    throw Exception(u"The sample project " + Utf8ToWide(file.string()) + u" could not be written" +
                    (why.empty() ? WideString() : u": " + why));
  }

  // The URL as the mapping holds it now; printed at the end of the run, it shows whether a
  // settings change altered the page. Empty when the page has no such property.
  WideString PageUrl() const {
    for (const auto& p : page_->Identification().Properties())
      if (p.name == u"URL") return p.value.AsString();
    return {};
  }

 private:
  TestHost& host_;
  TNameMappings mappings_;
  std::filesystem::path folder_;
  ComPtr<THostProject> project_;
  ComPtr<IpwProjectNode> item_;
  ComPtr<TNameMappingItem> page_;
};

}  // namespace

// Works in fixed phases: host and sample project, the settings built into their group, the
// arguments checked, every setting reported as loaded, the changes applied, and last the values
// and the hook's view of them. Bad arguments return 2 before "load:" is printed.
int RunWebSettingsSample(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  TOptionsNamePoolScope names;
  TestHostOptions options;
  options.interactive = true;
  TestHost host(options);
  host.Messenger().SetDefaultConfirmation(false);
  // Publications are printed in the order they came, before any message that follows them.
  std::size_t printed = 0;
  // The counter printed marks how far the list has been shown. With 3 shown and 5 received, only
  // indexes 3 and 4 are printed, and a second call right after prints nothing.
  auto flush = [&] {
    const auto published = host.HookParameters().Received();
    for (; printed < published.size(); ++printed)
      std::fprintf(out, "  publish %s %s = %s\n", GuidToString(published[printed].key).c_str(),
                   PublishedName(published[printed].key), Text(published[printed].value).c_str());
  };
  auto plain = [out](const WideString& line) { std::fprintf(out, "%s\n", WideToUtf8(line).c_str()); };
  host.SetPrinter([&](const WideString& line) {
    flush();
    plain(line);
  });
  // The printer above goes before what it refers to: the host prints plainly from then on.
  struct PrinterReset {
    // Declared after the lambdas and before the sample project, so messages from the project's
    // teardown still pass through the flushing printer, and the swap comes before the lambdas die.
    // The plain printer left in the host captures only out, by value, so it refers to no dead
    // local.
    TestHost& host;
    decltype(plain) printer;
    ~PrinterReset() { host.SetPrinter(printer); }
  } reset{host, plain};
  IcvBaseManager* root = host.Manager();
  SampleMappedProject sample(host);
  sample.CheckWritten();
  auto group = RegisterSettingsGroup(root, kWebGroupKey, u"Web Testing", u"", 0, 0, u"");
  web::TpwWebSettings settings(root);
  settings.BuildSettings(group.Get(), nullptr);
  const auto all = host.Settings().FindGroupByKey(kWebGroupKey)->Children();

  // Every change is checked before any is made.
  std::vector<Change> changes;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Only the first "=" separates, so a value may contain more of them: "A=b=c" sets A to "b=c".
    const std::size_t eq = args[i].find('=');
    if (eq == std::string::npos) return Misused(err, "CAPTION=VALUE expected: " + args[i]);
    const WideString caption = Utf8ToWide(args[i].substr(0, eq));
    const WideString value = Utf8ToWide(args[i].substr(eq + 1));
    Change c;
    // The dynamic identifier table is left out because one text value cannot describe it; the
    // other sample handles it. With two equal captions the later setting would win, as the loop
    // does not stop at a match.
    for (const auto& s : all)
      if (s->Key() != keys::kDynamicIdSettings && SameTextIgnoringCase(s->Caption(), caption)) c.setting = s;
    if (!c.setting) {
      std::string captions;
      for (const auto& s : all)
        if (s->Key() != keys::kDynamicIdSettings) captions += (captions.empty() ? "" : ", ") + WideToUtf8(s->Caption());
      return Misused(err,
                     "no web setting has the caption " + args[i].substr(0, eq) + " (the captions: " + captions + ")");
    }
    const std::string bad = "the value " + args[i].substr(eq + 1) + " is refused for " + args[i].substr(0, eq);
    switch (c.setting->Kind()) {
      case 1:
        if (SameTextIgnoringCase(value, u"true") || SameTextIgnoringCase(value, u"false"))
          c.value = OleVariant(SameTextIgnoringCase(value, u"true"));
        else return Misused(err, bad + " (True or False)");
        break;
      case 2: {
        // Both bounds are accepted, so 1000 passes and 999 is refused, and the upper one keeps the
        // cast to 32 bits exact.
        const auto n = ParseWholeNumber(std::string_view(args[i]).substr(eq + 1), 1000, INT32_MAX);
        if (!n) return Misused(err, bad + " (an integer from 1000 to 2147483647)");
        c.value = OleVariant(static_cast<std::int32_t>(*n));
        break;
      }
      case 6:
        if (c.setting->Key() == web::kDynamicParametersKey) {
          c.isRows = true;
          std::size_t start = 0;
          // Every comma separates, and empty parts are kept as rows: "sid,token" gives two rows,
          // "sid," gives "sid" and an empty one, and an empty value gives a single empty row.
          while (true) {
            const std::size_t comma = value.find(u',', start);
            c.rows.push_back(value.substr(start, comma - start));
            if (comma == WideString::npos) break;
            start = comma + 1;
          }
        } else {
          c.isList = true;
          const auto rows = c.setting->Rows();
          // The value is compared with the text in the first column of each choice, and the index
          // found is what gets applied later.
          for (std::size_t r = 0; r < rows.size(); ++r)
            if (SameTextIgnoringCase(rows[r][0].AsString(), value)) c.row = static_cast<std::int32_t>(r);
          if (c.row < 0) {
            std::string choices;
            // Joins the choices as a sentence: three of them read "A", "B" or "C", and two read
            // "A" or "B".
            for (std::size_t r = 0; r < rows.size(); ++r)
              choices += std::string(r == 0                 ? ""
                                     : r + 1 == rows.size() ? " or "
                                                            : ", ") +
                         "\"" + WideToUtf8(rows[r][0].AsString()) + "\"";
            return Misused(err, bad + " (one of its choices, in any case: " + choices + ")");
          }
        }
        break;
      default: c.value = OleVariant(WideStringView(value));
    }
    changes.push_back(std::move(c));
  }

  std::fprintf(out, "load:\n");
  for (const auto& s : all) {
    // Reports each setting as loaded, the identifier table included, and flushes at once so that
    // publications appear next to the setting that caused them.
    settings.SettingLoaded(static_cast<IcvTableSetting_DVS*>(s.Get()), kProjectOwner);
    flush();
  }
  for (const auto& c : changes) {
    auto* table = static_cast<IcvTableSetting_DVS*>(c.setting.Get());
    std::fprintf(out, "%s:\n", WideToUtf8(c.setting->Caption()).c_str());
    if (c.isList) {
      table->SetCurrentRow(c.row);
    } else if (c.isRows) {
      // The row count is set before the cells so that each write has its row, and it also drops
      // rows beyond the new count.
      table->SetRowCount(static_cast<std::int32_t>(c.rows.size()));
      for (std::size_t r = 0; r < c.rows.size(); ++r)
        table->SetCell(0, static_cast<std::int32_t>(r), OleVariant(WideStringView(c.rows[r])).Get());
    } else if (Failed(table->put_Value(c.value.Get()))) {
      std::fprintf(err, "pwhost web: the host refused the value\n");
      return 2;
    }
    // Told after the whole change is in place, so the plug-in reads the new value, and only once
    // for a list of several rows.
    settings.SettingChanged(table, kProjectOwner);
    flush();
  }
  std::fprintf(out, "values:\n");
  for (const auto& s : all)
    if (s->Key() != keys::kDynamicIdSettings)
      std::fprintf(out, "  %s = %s\n", WideToUtf8(s->Caption()).c_str(), Text(s->CurrentValue()).c_str());
  std::fprintf(out, "  mapped page pageCart: URL = \"%s\"\n", WideToUtf8(sample.PageUrl()).c_str());
  // Comes after the changes, so the values array shows the settings as they have become.
  PrintBrowserHook(host, settings, out);
  StopHelperModules();
  return 0;
}

}  // namespace pw::host
