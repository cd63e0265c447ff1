// `pwhost checkpoint types|add|list` in-process: the item types, a new accessibility checkpoint
// in a new project (Stores item, WebTesting collection, the element's file and data), refused
// names that write nothing, the stored tasks as read back (order, junk, renumbering), and the
// WebTesting runtime object of the opened project (names to identifiers, the elements, a deleted
// element); `checkpoint edit` (the docked editors, their saves, refusals and pictures: under each
// user-interface scheme against goldens in tests/checkpoints/golden).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include <sys/wait.h>

#include "checkpoints/accessibility/acc_editor_form.h"
#include "checkpoints/accessibility_item.h"
#include "checkpoints/checkpoint_commands.h"
#include "checkpoints/common/checkpoint_keys.h"
#include "checkpoints/web_checkpoints_plugin.h"
#include "checkpoints/webtesting_collection.h"
#include "core/options/options_name_pool.h"
#include "graphics/compare.h"
#include "graphics/png.h"
#include "host/node_type_registry.h"
#include "host/test_host.h"
#include "platform/automation/bstr.h"
#include "platform/com/guid.h"
#include "platform/kernel/atomic_file.h"
#include "platform/rtl/strings.h"
#include "project/container/item_helpers.h"
#include "tests/support/module_library.h"
#include "tests/support/golden.h"
#include "tests/support/scratch_dir.h"
#include "tests/checkpoints/wizard_project.h"
#include "tests/support/test_process.h"
#include "tools/pwhost/checkpoint_command.h"
#include "tests/support/build_paths.h"

namespace pw::checkpoints {
namespace {

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CheckpointCommand, TypesPrintsTheThreeRecords) {
  const CommandRun r = Command({"types"});
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char* text : {"{B205BEB2-E15D-463E-8F95-9AF50A3E8F46}\tWebTesting",
                           "{1F64F68B-7489-4F63-BAEF-EF1587C69DEC}\tWebAccessibility",
                           "{744C6E7C-6CC3-4731-B0E1-4A58319782AC}\tWebComparison", "  5\t2093", "  extension\t.pwWtc",
                           "  extension\t.pwWat", "  extension\t.pwWcm", "  category\tWeb Checkpoints",
                           "  parent\t{5238AF17-5FE2-48FF-8BCC-9803A975A4F4}"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
}

TEST(CheckpointCommand, AddMakesTheProjectStoresCollectionAndElement) {
  test::ScratchDir dir;
  const std::string project = dir.Utf8File("a/A.pwp");
  const std::string moniker = "Sys.Browser(\"chrome\").Page(\"*a11y.html\")";
  CommandRun r = Command({"add", project, "accessibility", "PageChecks", "--page", moniker});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("saved 0"), std::string::npos) << r.out;
  r = Command({"add", project, "accessibility", "Second", "--page", "Sys.Page", "--checks", "title,0,links"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Command({"list", project});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string all = "alt,mailto,sizes,title,tabindex,links,activex,applets,multimedia,serverimages";
  EXPECT_NE(r.out.find("PageChecks\tWebAccessibility\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\tpage=" + moniker + "\tchecks=" + all + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Second\tWebAccessibility\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\tpage=Sys.Page\tchecks=alt,title,links\n"), std::string::npos) << r.out;
  // The element's file holds the tasks in the order added and the page.
  bool found = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path() / "a")) {
    if (entry.path().filename() != "Second.pwWat") continue;
    found = true;
    const std::string text = ReadFile(entry.path());
    EXPECT_NE(text.find(GuidToString(kAccessibilityChecks[3].key)), std::string::npos);
    EXPECT_NE(text.find("Sys.Page"), std::string::npos);
  }
  EXPECT_TRUE(found);
}

TEST(CheckpointCommand, RefusedNamesWriteNothing) {
  test::ScratchDir dir;
  const std::string project = dir.Utf8File("p/P.pwp");
  for (const char* bad : {"_hidden", "1abc", "a b", ""}) {
    const CommandRun r = Command({"add", project, "accessibility", bad, "--page", "Sys.Page"});
    EXPECT_EQ(r.code, 1) << bad;
    EXPECT_FALSE(std::filesystem::exists(project)) << bad;
  }
  ASSERT_EQ(Command({"add", project, "accessibility", "Checks", "--page", "Sys.Page"}).code, 0);
  const auto before = dir.Entries();
  const std::string stored = ReadFile(project);
  const CommandRun r = Command({"add", project, "accessibility", "CHECKS", "--page", "Other"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("already"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(project), stored);
  EXPECT_EQ(dir.Entries(), before);
  EXPECT_EQ(Command({"add", project, "accessibility", "X", "--page", "P", "--checks", "nope"}).code, 2);
  EXPECT_EQ(Command({"add", project, "accessibility", "X"}).code, 2);
  EXPECT_EQ(Command({"list", dir.Utf8File("missing.pwp")}).code, 1);
}

// Wrong arguments of add say what is wrong (a missing --page, an unknown kind with the two kinds,
// the missing words) and then the form of that kind only, not the usage of every subcommand;
// exit 2, nothing written.
TEST(CheckpointCommand, WrongArgumentsOfAddSayWhatIsWrong) {
  test::ScratchDir dir;
  const std::string project = dir.Utf8File("P.pwp");
  const std::string accessibility =
      "usage: pwhost checkpoint add P.pwp accessibility NAME --page MONIKER [--checks LIST]";
  const std::string comparison = "pwhost checkpoint add P.pwp comparison NAME --page MONIKER [--browser ";
  const struct {
    std::vector<std::string> args;
    std::string said, form;
  } cases[] = {
      {{"add", project, "accessibility", "Good"},
       "pwhost checkpoint add accessibility: missing --page MONIKER\n",
       accessibility},
      {{"add", project, "accesibility", "Good", "--page", "Sys.Page"},
       "pwhost checkpoint add: unknown subcommand \"accesibility\"; did you mean \"accessibility\"?",
       accessibility},
      {{"add", project, "accessibility"},
       "pwhost checkpoint add accessibility: missing NAME --page MONIKER",
       accessibility},
      {{"add", project}, "pwhost checkpoint add: missing the subcommand: accessibility or comparison", accessibility},
      {{"add", project, "accessibility", "Good", "--page", "P", "--pages"},
       "pwhost checkpoint add accessibility: unknown option \"--pages\"",
       accessibility},
      {{"add", project, "comparison", "Cmp"}, "pwhost checkpoint add comparison: missing --page MONIKER", comparison},
      {{"add", project, "comparison", "Cmp", "--page", "P"},
       "pwhost checkpoint add comparison: missing --html FILE or --browser chrome|iexplore\n",
       comparison},
      {{"add", project, "comparison", "Cmp", "--page", "P", "--url", "a.html"}, "--url needs --browser", comparison},
      {{"add", project, "comparison", "Cmp", "--page", "P", "--browser", "chrome", "--url", "a.html", "--html", "a"},
       "--browser or --html, not both",
       comparison},
      {{"frob"}, "pwhost checkpoint: unknown subcommand \"frob\": types, add, list, update, edit or create", ""},
      {{}, "pwhost checkpoint: missing the subcommand: types, add, list, update, edit or create", ""},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const CommandRun r = Command(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    if (!c.form.empty()) {
      EXPECT_NE(r.err.find(c.form), std::string::npos) << r.err;
      EXPECT_LT(r.err.size(), 400u) << r.err;  // the form of the kind, not every subcommand's usage
    }
  }
  EXPECT_TRUE(dir.Entries().empty());
}

// A page moniker is one line: a control character in --page is refused at the parse, before
// anything is read or written (both kinds of element; exit 2, the usage after it), and one that
// an item file edited by hand holds is listed as "\xHH", so an element stays one line of `list`.
TEST(CheckpointCommand, PageMonikersStayOneLine) {
  test::ScratchDir dir;
  const std::string project = dir.Utf8File("p/P.pwp"), html = dir.Utf8File("a.html");
  std::ofstream(html) << "<html></html>";
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"accessibility", "A", "--page", "Sys.Page\n/etc/passwd"}, "(U+000A at character 9)"},
      {{"accessibility", "A", "--page", "\tSys.Page"}, "(U+0009 at character 1)"},
      {{"accessibility", "A", "--page", "Sys.Page\r"}, "(U+000D at character 9)"},
      {{"accessibility", "A", "--page", "Sys\x7f"}, "(U+007F at character 4)"},
      {{"accessibility", "A", "--page", "Sys\xc2\x85"}, "(U+0085 at character 4)"},
      {{"comparison", "C", "--page", "Sys.Page\n", "--html", html}, "(U+000A at character 9)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"add", project};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandRun r = Command(args);
    EXPECT_EQ(r.code, 2) << c.says;
    EXPECT_NE(r.err.find(std::string("--page takes a moniker of one line, not \"")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("\": the page moniker holds a control character ") + c.says), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("\nusage: pwhost checkpoint add P.pwp "), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(project)) << c.says;
  }
  ASSERT_EQ(Command({"add", project, "accessibility", "Checks", "--page", "Sys.PageMARK", "--checks", "0"}).code, 0);
  const auto file = dir.Path() / "p" / "WebTesting" / "Checks.pwWat";
  std::string text = ReadFile(file);
  const auto at = text.find("Sys.PageMARK");
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, 12, "Sys.Page&#10;/etc/passwd&#9;x");
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  const CommandRun r = Command({"list", project});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Checks\tWebAccessibility\t" + file.string() + "\tpage=Sys.Page\\x0A/etc/passwd\\x09x\tchecks=alt\n");
}

// A damaged Stores or collection file (garbage, empty, cut in half) is named with the reason, exit
// 1, by `list`, `add` and `create` (the wizard is not shown); nothing is written, and the element
// files stay as they were.
TEST(CheckpointCommand, ADamagedStoresOrCollectionFileIsNamed) {
  struct Damage {
    const char* name;
    std::function<std::string(const std::string&)> damage;
  } damages[] = {
      {"garbage", [](const std::string&) { return std::string("zzz<<\n"); }},
      {"empty", [](const std::string&) { return std::string(); }},
      {"cut in half", [](const std::string& text) { return text.substr(0, text.size() / 2); }},
  };
  struct Holder {
    const char* file;
    const char* said;  // how the text names it
  } holders[] = {
      {"Stores.pwStores", "The Stores item \"Stores\" (file \""},
      {"WebTesting/WebTesting.pwWtc", "The WebTesting collection \"WebTesting\" (file \""},
  };
  for (const Holder& h : holders)
    for (const Damage& d : damages) {
      SCOPED_TRACE(std::string(h.file) + ", " + d.name);
      test::ScratchDir dir;
      const std::string project = dir.Utf8File("P.pwp");
      ASSERT_EQ(Command({"add", project, "accessibility", "A", "--page", "Sys.Page"}).code, 0);
      ASSERT_EQ(Command({"add", project, "accessibility", "B", "--page", "Sys.Page"}).code, 0);
      const std::filesystem::path file = dir.Path() / h.file;
      const std::string damaged = d.damage(ReadFile(file));
      std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
      std::map<std::string, std::string> before;
      for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path()))
        if (e.is_regular_file()) before[e.path().string()] = ReadFile(e.path());
      const std::string text = h.said + file.string() + "\") is damaged: ";
      for (const std::vector<std::string>& args :
           {std::vector<std::string>{"list", project},
            std::vector<std::string>{"add", project, "accessibility", "C", "--page", "Sys.Page"},
            std::vector<std::string>{"add", project, "accessibility", "A", "--page", "Sys.Page"},
            std::vector<std::string>{"create", project, "accessibility", "--do", "click Cancel"}}) {
        const CommandRun r = Command(args);
        EXPECT_EQ(r.code, 1) << args[0] << "\n" << r.out;
        EXPECT_NE(r.err.find(text), std::string::npos) << args[0] << "\n" << r.err;
        EXPECT_EQ(r.err.find("already exists"), std::string::npos) << args[0] << "\n" << r.err;
        EXPECT_EQ(r.out.find("added"), std::string::npos) << r.out;
      }
      std::map<std::string, std::string> after;
      for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path()))
        if (e.is_regular_file()) after[e.path().string()] = ReadFile(e.path());
      EXPECT_EQ(after, before);
    }
}

// A project file needs a name the project takes when it opens the file again: an empty one (".pwp"),
// one of blanks or one ending in a dot is refused before anything is written (no project file, no
// folder, no item file), by `add` and `create` alike.
TEST(CheckpointCommand, AProjectNameThatCouldNotBeOpenedAgainIsRefused) {
  struct Case {
    const char* file;
    const char* reason;
  } cases[] = {
      {".pwp", "A name cannot be an empty string."},
      {"new/.pwp", "A name cannot be an empty string."},
      {"new/ .pwp", "A name cannot be an empty string."},
      {"new/x..pwp", "The 'x.' name is not valid for Project."},
  };
  for (const Case& c : cases) {
    for (const char* command : {"add", "create"}) {
      SCOPED_TRACE(std::string(command) + " " + c.file);
      test::ScratchDir dir;
      const std::string project = dir.Utf8File(c.file);
      const CommandRun r = std::string(command) == "add"
                               ? Command({"add", project, "accessibility", "A", "--page", "Sys.Page"})
                               : Command({"create", project, "accessibility", "--do", "click Cancel"});
      EXPECT_EQ(r.code, 1) << r.out;
      EXPECT_NE(r.err.find(project + ": " + c.reason), std::string::npos) << r.err;
      EXPECT_TRUE(dir.Entries().empty()) << dir.Entries().front();
    }
  }
}

// A save that fails (a full disk, a folder that takes no files) says which file and the system's
// reason, exits 1 and claims nothing that is not so: an element whose file did not get into the
// saved collection "was not added" (and its file is gone), one that did but whose project file
// then failed "was added, but the project's save failed"; the update alike.
TEST(CheckpointCommand, AFailedSaveSaysWhatFailedAndClaimsNothing) {
  struct Case {
    const char* target;  // the end of the file whose write fails
    int error;
    const char* reason;
    bool inProject;  // whether the element is in the project on disk after all
  } cases[] = {
      {"B.pwWat", EACCES, "Permission denied", false},
      {"WebTesting.pwWtc", ENOSPC, "No space left on device", false},
      {"P.pwp", EROFS, "Read-only file system", true},
  };
  const std::string link =
      "checkpointupdate://1|{01234567-89AB-CDEF-0123-456789ABCDEF}|"
      "{17BF34D0-AE47-4FF1-8EF5-3372ED65F4B0}|CheckpointData/d.html|A|";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    test::ScratchDir dir;
    const std::string project = dir.Utf8File("P.pwp"), html = dir.Utf8File("p.html");
    std::ofstream(html, std::ios::binary) << "<html></html>";
    ASSERT_EQ(Command({"add", project, "comparison", "A", "--page", "P", "--html", html}).code, 0);
    std::filesystem::create_directories(dir.Path() / "CheckpointData");
    std::ofstream(dir.Path() / "CheckpointData" / "d.html", std::ios::binary) << std::string("<\0p\0>\0", 6);
    std::string failed;
    const auto run = [&](const char* end, const std::vector<std::string>& args) {
      failed.clear();
      TScopedAtomicFileFailure full([&](TAtomicFileStep step, const std::string& target) {
        if (step != TAtomicFileStep::Write || !target.ends_with(end)) return 0;
        failed = target;
        return c.error;
      });
      return Command(args);
    };
    const CommandRun add = run(c.target, {"add", project, "accessibility", "B", "--page", "Sys.Page"});
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(add.code, 1);
    EXPECT_NE(add.err.find("Cannot create file \"" + failed + "\". " + c.reason), std::string::npos) << add.err;
    EXPECT_NE(add.err.find(c.inProject ? "The checkpoint \"B\" was added, but the project's save failed.\n"
                                       : "The checkpoint \"B\" was not added.\n"),
              std::string::npos)
        << add.err;
    EXPECT_EQ(add.out, "");
    const CommandRun list = Command({"list", project});
    EXPECT_EQ(list.code, 0) << list.err;
    EXPECT_EQ(list.out.find("\nB\t") != std::string::npos, c.inProject) << list.out;
    EXPECT_EQ(std::filesystem::exists(dir.Path() / "WebTesting" / "B.pwWat"), c.inProject);

    // The update: the element's file, or the project file after it.
    const bool elementFails = !c.inProject;
    const std::string element = ReadFile(dir.Path() / "WebTesting" / "A.pwWcm");
    const CommandRun update = run(elementFails ? "A.pwWcm" : "P.pwp", {"update", project, link});
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(update.code, 1);
    EXPECT_NE(update.err.find("Cannot create file \"" + failed + "\". " + c.reason), std::string::npos) << update.err;
    EXPECT_NE(update.err.find(elementFails ? "The checkpoint \"A\" was not updated.\n"
                                           : "The checkpoint \"A\" was updated, but the project's save failed.\n"),
              std::string::npos)
        << update.err;
    EXPECT_EQ(update.out, "");
    EXPECT_EQ(ReadFile(dir.Path() / "WebTesting" / "A.pwWcm") == element, elementFails);
  }
}

// pwhost run --project without a browser: the project's WebTesting is a global, a moniker that
// names no page posts that the page does not exist; a project that does not open ends the run
// before the script.
TEST(CheckpointRun, TheProjectsObjectsAreTheScriptsGlobals) {
  test::ScratchDir dir;
  const std::string host = test::HostDir(), project = dir.Utf8File("P.pwp"), script = dir.Utf8File("s.js");
  // A moniker of an object that is not there (no browser's page waits for a browser to come).
  ASSERT_EQ(Command({"add", project, "accessibility", "PageChecks", "--page", "Nowhere.Browser(\"chrome\").Page(\"*\")",
                     "--checks", "title"})
                .code,
            0);
  std::ofstream(script) << "Log.Message(typeof WebTesting.PageChecks.Check);\n"
                           "Log.Message('Check: ' + WebTesting.pagechecks.Check());\n";
  int status = 0;
  std::string out = test::RunCommand(host + "/pwhost run " + script + " --project " + project, status);
  EXPECT_EQ(status, 1) << out;  // the failed checkpoint is an error of the log: the test failed
  EXPECT_NE(out.find("pwhost run: the test failed: the log has 1 error\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Message: function\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Error: The web accessibility checkpoint \"PageChecks\" failed. See Additional Information for "
                     "details. (The page does not exist."),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Message: Check: false\n"), std::string::npos) << out;
  out = test::RunCommand(host + "/pwhost run " + script + " --project " + dir.Utf8File("missing.pwp"), status);
  EXPECT_EQ(status, 3) << out;  // the run did not start
  EXPECT_NE(out.find("did not open"), std::string::npos) << out;
  EXPECT_EQ(out.find("Message: function"), std::string::npos) << out;
}

// pwhost run --ide: the example opens the element's editor through the host's "IDE" object,
// switches a check off through the form and closes the editor; the run saves the element. A
// form used after its editor closed, an item that is not there and --ide without --project are
// errors.
TEST(CheckpointRun, TheIdeObjectOpensAndClosesEditors) {
  test::ScratchDir dir;
  const std::string host = test::HostDir(), project = dir.Utf8File("P.pwp");
  ASSERT_EQ(Command({"add", project, "accessibility", "PageChecks", "--page", "Sys.Page"}).code, 0);
  int status = 0;
  std::string out = test::RunCommand("cd " + dir.Path().string() + " && " + host + "/pwhost run " + test::SourceDir() +
                                         "/examples/ide-editor.js --project " + project + " --ide",
                                     status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Message: Editing PageChecks\nMessage: Title check: false\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Saved "), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.Path() / "ide-editor.png"));
  EXPECT_NE(Command({"list", project}).out.find("checks=alt,mailto,sizes,tabindex,links,activex,applets,"),
            std::string::npos);

  const std::string script = dir.Utf8File("s.js");
  std::ofstream(script) << "var f = IDE.OpenEditor('pagechecks');\n"
                           "f.Control('cbMailTo').Checked = false;\n"
                           "var g = IDE.OpenEditor('PageChecks');\n"  // the open editor again
                           "Log.Message('second ' + g.Control('cbMailTo').Checked);\n"
                           "IDE.CloseEditor(f);\n"
                           "try { f.Caption; } catch (e) { Log.Message('closed: ' + e.message); }\n"
                           "try { IDE.CloseEditor(f); } catch (e) { Log.Message('again: ' + e.message); }\n"
                           "try { IDE.OpenEditor('Nothing'); } catch (e) { Log.Message('missing: ' + e.message); }\n"
                           "IDE.Queue('answer yes');\n";
  out = test::RunCommand(host + "/pwhost run " + script + " --project " + project + " --ide", status);
  EXPECT_EQ(status, 0) << out;
  for (const char* line : {"Message: second false\n", "Message: closed: The control is gone: its form was closed.\n",
                           "Message: again: The object is no open editor's form.\n",
                           "Message: missing: The project has no item \"Nothing\".\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  EXPECT_NE(Command({"list", project}).out.find("checks=alt,sizes,tabindex,"), std::string::npos);
  out = test::RunCommand(host + "/pwhost run " + script + " --ide", status);
  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find("--ide needs --project"), std::string::npos) << out;
}

// An item has one editor: a second OpenEditor answers the open one, so a change made through the
// second answer is not overwritten when the first is saved and closed at the run's end.
TEST(CheckpointRun, OpeningAnOpenEditorAgainAnswersIt) {
  test::ScratchDir dir;
  const std::string project = dir.Utf8File("P.pwp"), script = dir.Utf8File("s.js");
  ASSERT_EQ(Command({"add", project, "accessibility", "PageChecks", "--page", "Sys.Page"}).code, 0);
  ASSERT_EQ(Command({"add", project, "accessibility", "Other", "--page", "Sys.Page"}).code, 0);
  std::ofstream(script) << "var f = IDE.OpenEditor('PageChecks');\n"
                           "var o = IDE.OpenEditor('Other');\n"
                           "var g = IDE.OpenEditor('pagechecks');\n"
                           "g.Control('cbTitle').Checked = false;\n"
                           "Log.Message('first sees ' + f.Control('cbTitle').Checked);\n"
                           "IDE.CloseEditor(g);\n"
                           "try { f.Caption; } catch (e) { Log.Message('first: ' + e.message); }\n";
  int status = 0;
  const std::string out =
      test::RunCommand(test::HostDir() + "/pwhost run " + script + " --project " + project + " --ide", status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Message: first sees false\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Message: first: The control is gone: its form was closed.\n"), std::string::npos) << out;
  const std::string list = Command({"list", project}).out;
  EXPECT_NE(list.find("PageChecks\tWebAccessibility\t" + dir.Utf8File("WebTesting/PageChecks.pwWat") +
                      "\tpage=Sys.Page\tchecks=alt,mailto,sizes,tabindex,"),
            std::string::npos)
      << list;
}

// A run that changed nothing saves nothing and does not wait for the project's turn.
TEST(CheckpointRun, ARunThatChangedNothingWaitsForNoTurn) {
  test::ScratchDir dir;
  const std::string project = dir.Utf8File("P.pwp"), script = dir.Utf8File("s.js");
  ASSERT_EQ(Command({"add", project, "accessibility", "PageChecks", "--page", "Sys.Page"}).code, 0);
  std::ofstream(script) << "Log.Message('read ' + typeof WebTesting.PageChecks);\n";
  TFileUpdateLock busy(project);  // another command holds the project
  ASSERT_TRUE(busy.Held());
  int status = 0;
  const std::string out = test::RunCommand(test::HostDir() + "/pwhost run " + script + " --project " + project, status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Message: read object\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("busy"), std::string::npos) << out;
}

// The run's save never writes over an element file that another program changed while the
// script ran: the run fails saying so, and the outside change stays. (The script's log lines
// after the mark fill the pipe the test reads, so the run waits there until the change is made.)
TEST(CheckpointRun, TheRunsSaveKeepsOutsideChanges) {
  test::ScratchDir dir;
  const std::string project = dir.Utf8File("P.pwp"), script = dir.Utf8File("s.js");
  ASSERT_EQ(Command({"add", project, "accessibility", "PageChecks", "--page", "Sys.Page"}).code, 0);
  const auto element = dir.Path() / "WebTesting" / "PageChecks.pwWat";
  std::ofstream(script) << "var f = IDE.OpenEditor('PageChecks');\n"
                           "f.Control('cbTitle').Checked = false;\n"
                           "Log.Message('changed');\n"
                           "for (var i = 0; i < 2000; i++) Log.Message('filler ' + i + ' ' + '-'.repeat(200));\n";
  const std::string outside = ReadFile(element) + "\n";
  FILE* run = popen((test::HostDir() + "/pwhost run " + script + " --project " + project + " --ide 2>&1").c_str(), "r");
  ASSERT_TRUE(run);
  std::string out;
  char line[4096];
  bool changed = false;
  while (std::fgets(line, sizeof line, run)) {
    out += line;
    if (!changed && out.find("Message: changed\n") != std::string::npos) {
      std::ofstream(element, std::ios::binary | std::ios::trunc) << outside;
      changed = true;
    }
  }
  const int status = pclose(run);
  EXPECT_TRUE(changed) << out;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << out;  // its save could not be written
  EXPECT_NE(out.find("PageChecks.pwWat' file changed on disk since it was read"), std::string::npos)
      << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
  EXPECT_EQ(ReadFile(element), outside);
}

// An opened project with the plug-in's types: the fixture of the collection's and the stored
// data's tests.
class OpenProject : public WizardProject {
 protected:
  void SetUp() override { StartHost(false); }
  bool Open(const std::string& file) {
    GUID key{};
    CreateGuid(key);
    project_ = MakeObject<host::THostProject>(nullptr, key);
    project_->Initialize(host_->Manager());
    return project_->ReloadFromFileName(Utf8ToWide(file), false);
  }
  void Close() {
    if (project_) project_->Finalize();
    project_ = nullptr;
  }
  ComPtr<IpwProjectNode> Collection() { return FindWebTestingCollection(project_->AsNode()); }
};

TEST_F(OpenProject, TheCollectionIsTheWebTestingObjectOfItsProject) {
  const std::string file = dir_.Utf8File("P.pwp");
  CommandRun r = Command({"add", file, "accessibility", "One", "--page", "Sys.Page"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Command({"add", file, "accessibility", "Two", "--page", "Sys.Page"});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_TRUE(Open(file));
  auto collection = Collection();
  ASSERT_TRUE(collection);
  const GUID projectKey = project_->Key();
  EXPECT_EQ(host_->RuntimeObjects().ProjectNames(projectKey), std::vector<WideString>{u"WebTesting"});
  EXPECT_EQ(host_->ObjectInformation().Records(), std::vector<WideString>{u"add WebTesting"});
  auto object = QueryAs<IDispatch>(host_->RuntimeObjects().Find(u"WebTesting", projectKey).Get());
  ASSERT_TRUE(object);

  auto id = [&](const char16_t* name, DISPID& out) {
    const char16_t* names[] = {name};
    return object->GetIDsOfNames(GUID_NULL, names, 1, 0, &out);
  };
  DISPID one = 0, oneAgain = 0, two = 0, unknown = 0;
  ASSERT_EQ(id(u"One", one), S_OK);
  ASSERT_EQ(id(u"ONE", oneAgain), S_OK);  // found ignoring case; the same text gets the same id
  ASSERT_EQ(id(u"One", oneAgain), S_OK);
  EXPECT_EQ(one, oneAgain);
  ASSERT_EQ(id(u"Two", two), S_OK);
  EXPECT_NE(one, two);
  EXPECT_EQ(id(u"Three", unknown), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(unknown, -1);
  const char16_t* pair[] = {u"One", u"Two"};
  DISPID ids[2];
  EXPECT_EQ(object->GetIDsOfNames(GUID_NULL, pair, 2, 0, ids), E_INVALIDARG);
  std::uint32_t count = 7;
  EXPECT_EQ(object->GetTypeInfoCount(&count), E_NOTIMPL);

  auto get = [&](DISPID d, WORD flags, OleVariant& result) {
    DISPPARAMS none{};
    return object->Invoke(d, GUID_NULL, 0, flags, &none, result.Put(), nullptr, nullptr);
  };
  OleVariant value;
  ASSERT_EQ(get(one, DISPATCH_PROPERTYGET, value), S_OK);
  ASSERT_EQ(value.Type(), VT_DISPATCH);
  EXPECT_TRUE(QueryAs<IpwWebCheckpointRuntimeObjectAccessability>(value.Get().pdispVal));
  ASSERT_EQ(get(two, DISPATCH_PROPERTYGET | DISPATCH_METHOD, value), S_OK);
  EXPECT_EQ(get(two, DISPATCH_METHOD, value), E_INVALIDARG);
  EXPECT_EQ(get(0x1234, DISPATCH_PROPERTYGET, value), DISP_E_MEMBERNOTFOUND);

  // A renamed element gets a new identifier under its new name; the old one is forgotten.
  auto element = project::FindChildItemByName(collection.Get(), u"Two");
  ASSERT_TRUE(element);
  ASSERT_EQ(element->SetName(BString(u"Renamed").Get()), S_OK);
  EXPECT_EQ(get(two, DISPATCH_PROPERTYGET, value), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(get(two, DISPATCH_PROPERTYGET, value), DISP_E_MEMBERNOTFOUND);
  DISPID renamed = 0;
  ASSERT_EQ(id(u"Renamed", renamed), S_OK);
  EXPECT_NE(renamed, two);

  // The type information: one property get per element, by name ignoring case.
  ComPtr<IUnknown> infoObject;
  ASSERT_EQ(QueryAs<IpwRuntimeObjectInfo>(collection.Get())->CreateTypeInfo(infoObject.Put()), S_OK);
  auto info = QueryAs<ITypeInfo>(infoObject.Get());
  ASSERT_TRUE(info);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->cFuncs, 2);
  FUNCDESC* f = nullptr;
  ASSERT_EQ(info->GetFuncDesc(1, &f), S_OK);
  EXPECT_EQ(f->invkind, INVOKE_PROPERTYGET);
  EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_DISPATCH);
  EXPECT_EQ(info->GetFuncDesc(2, &f), E_INVALIDARG);
  const char16_t* renamedName[] = {u"renamed"};
  DISPID memid = 0;
  ASSERT_EQ(info->GetIDsOfNames(renamedName, 1, &memid), S_OK);
  BString name, doc;
  ASSERT_EQ(info->GetDocumentation(memid, name.Put(), doc.Put(), nullptr, nullptr), S_OK);
  EXPECT_EQ(name.View(), u"Renamed");
  EXPECT_EQ(doc.View(), u"The Web Testing checkpoint object");
  EXPECT_EQ(info->GetDocumentation(99, name.Put(), nullptr, nullptr, nullptr), E_INVALIDARG);

  Close();
  EXPECT_TRUE(host_->RuntimeObjects().ProjectNames(projectKey).empty());
  EXPECT_EQ(host_->ObjectInformation().Records().back().substr(0, 7), u"remove ");
}

TEST_F(OpenProject, StoredTasksReadInTheOrderOfTheirNumbersSkippingJunk) {
  const std::string file = dir_.Utf8File("P.pwp");
  ASSERT_EQ(Command({"add", file, "accessibility", "Checks", "--page", "Sys.Page", "--checks", "0"}).code, 0);
  ASSERT_TRUE(Open(file));
  auto element = project::FindChildItemByName(Collection().Get(), u"Checks");
  auto* item = static_cast<TpwWebAccProjectItem*>(QueryAs<IpwWebAccessibilityItem>(element.Get()).Get());
  ASSERT_TRUE(item);
  // Ten tasks and a junk value, written under numbers that sort differently as text.
  auto data = item->DataNode();
  ComPtr<IcvOptionsNode> tasks;
  ASSERT_EQ(data->GetNode(u"Tasks", tasks.Put()), S_OK);
  ComPtr<IcvOptionsProperties> properties;
  ASSERT_EQ(tasks->GetProperties(properties.Put()), S_OK);
  properties->Clear();
  for (std::size_t i = 0; i < kAccessibilityCheckCount; ++i)
    properties->SetString(u"Task" + IntToWide(static_cast<long long>(10 - i)),
                          GuidToWideString(kAccessibilityChecks[i].key));
  properties->SetString(u"Task11", u"not a GUID");
  ASSERT_EQ(item->ReadData(), S_OK);
  std::vector<GUID> expected;
  for (std::size_t i = kAccessibilityCheckCount; i-- > 0;) expected.push_back(kAccessibilityChecks[i].key);
  EXPECT_EQ(item->Tasks(), expected);
  // The next write numbers them from 1 again, junk gone.
  ASSERT_EQ(item->WriteData(), S_OK);
  WideString first, eleventh;
  properties = nullptr;
  ASSERT_EQ(tasks->GetProperties(properties.Put()), S_OK);
  properties->GetString(u"Task1", u"", &first);
  properties->GetString(u"Task11", u"none", &eleventh);
  EXPECT_EQ(first, GuidToWideString(kAccessibilityChecks[9].key));
  EXPECT_EQ(eleventh, u"none");
}

// ---- checkpoint edit -----------------------------------------------------------------------

// The screen rectangle of a control of the printed tree ("NAME\tCLASS\tL,T,W,H\t..."), inside
// the workspace's frame (one pixel, and the caption bar) and editor area at its client origin.
std::optional<RECT> TreeRect(const std::string& out, const std::string& name) {
  const auto at = out.find("\n" + name + "\t");
  if (at == std::string::npos) return std::nullopt;
  const auto tab = out.find('\t', out.find('\t', at + 1) + 1);
  int l = 0, t = 0, w = 0, h = 0;
  if (std::sscanf(out.c_str() + tab + 1, "%d,%d,%d,%d", &l, &t, &w, &h) != 4) return std::nullopt;
  const int x = 1 + l, y = 1 + forms::TCustomForm::kCaptionHeight + t;
  return RECT{x, y, x + w, y + h};
}

// The dark pixels in a box's square (its left 13 pixels, centred in its height).
int DarkPixelsInBox(const graphics::Bitmap& picture, const RECT& box) {
  int dark = 0;
  const int top = box.top + (box.Height() - 13) / 2;
  for (int y = top + 2; y < top + 11; ++y)
    for (int x = box.left + 2; x < box.left + 11; ++x) {
      const std::uint32_t p = picture.GetPixel(x, y);
      if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 200) ++dark;
    }
  return dark;
}

TEST(CheckpointEdit, UncheckingTwoBoxesWritesTheElementAndThePicture) {
  test::ScratchDir dir;
  const std::string project = dir.Utf8File("a/A.pwp"), png = dir.Utf8File("edit.png");
  ASSERT_EQ(
      Command({"add", project, "accessibility", "PageChecks", "--page", "Sys.Browser(\"chrome\").Page(\"*a11y.html\")"})
          .code,
      0);
  const CommandRun r =
      Command({"edit", project, "PageChecks", "--do", "uncheck cbActiveX", "--do", "uncheck cbApplet", "--png", png});
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  const std::string head =
      "page\tSys.Browser(\"chrome\").Page(\"*a11y.html\")\n"
      "checks\talt mailto sizes title tabindex links multimedia serverimages\n"
      "saved\t" +
      std::filesystem::path(project).lexically_normal().string() + "\n";
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  for (const char* line : {"editor\tPageChecks\thelp 2098\n", "host\tsubscribe #1\n", "host\tunsubscribe #1\n",
                           "host\tCanChangeItem PageChecks\nhost\tItemChangeDone PageChecks\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  EXPECT_EQ(r.out.find("\ncommand\t"), std::string::npos);  // the editor registers no command
  // Read back from the saved file.
  const CommandRun list = Command({"list", project});
  EXPECT_NE(list.out.find("checks=alt,mailto,sizes,title,tabindex,links,multimedia,serverimages"), std::string::npos)
      << list.out;
  // The picture: the workspace with the ten boxes, two of them unchecked.
  const std::string bytes = ReadFile(png);
  ASSERT_FALSE(bytes.empty());
  const auto picture = graphics::ReadPng(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_EQ(picture.width(), 1024);
  EXPECT_EQ(picture.height(), 700);
  int lowestChecked = 1000, highestUnchecked = -1;
  for (std::size_t i = 0; i < kAccessibilityCheckCount; ++i) {
    const std::string name = WideToUtf8(kAccessibilityChecks[i].boxName);
    auto rect = TreeRect(r.out, name);
    ASSERT_TRUE(rect) << name;
    const int dark = DarkPixelsInBox(picture, *rect);
    if (i == 6 || i == 7) highestUnchecked = std::max(highestUnchecked, dark);
    else lowestChecked = std::min(lowestChecked, dark);
  }
  EXPECT_GT(lowestChecked, highestUnchecked + 5) << lowestChecked << " " << highestUnchecked;
}

// Help in the wizard asks the host for the page's help, printed where the user sees it. A
// cancelled wizard did not do its work: exit 1 and nothing written (as `wizard sample`'s cancel:
// WizardSample.CancelledByTheUserOrByRunningOutOfActions).
TEST(CheckpointCreate, HelpIsPrintedOnTheCommandsOutputAndACancelExitsOne) {
  test::ScratchDir dir;
  const CommandRun r =
      Command({"create", dir.Utf8File("P.pwp"), "accessibility", "--do", "click Help", "--do", "click Cancel"});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.out, "help 6144\ncancelled\n");  // the page-object page's help context
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(std::filesystem::exists(dir.Utf8File("P.pwp")));
}

TEST(CheckpointEdit, ARefusedChangeWritesNothing) {
  test::ScratchDir dir;
  const std::string project = dir.Utf8File("A.pwp");
  ASSERT_EQ(Command({"add", project, "accessibility", "PageChecks", "--page", "Sys.Page"}).code, 0);
  std::map<std::string, std::string> before;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path()))
    if (e.is_regular_file()) before[e.path().string()] = ReadFile(e.path());
  const CommandRun r = Command({"edit", project, "PageChecks", "--refuse-changes", "--do", "uncheck cbTitle"});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("saved\t"), std::string::npos);
  EXPECT_NE(r.out.find("host\tCanChangeItem PageChecks\n"), std::string::npos);
  EXPECT_EQ(r.out.find("ItemChangeDone"), std::string::npos);
  EXPECT_NE(r.out.find("cbTitle\tTCheckBox\t76,104,241,17\tvisible,enabled,read-only"), std::string::npos) << r.out;
  std::map<std::string, std::string> after;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path()))
    if (e.is_regular_file()) after[e.path().string()] = ReadFile(e.path());
  EXPECT_EQ(after, before);  // bytes compared
}

// The bytes of every file below a folder, by path.
std::map<std::string, std::string> FilesBelow(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[e.path().string()] = ReadFile(e.path());
  return files;
}

// An action that fails stops the edit: what the actions before it changed is not saved, whether
// the failing one is the first, in the middle or the last.
TEST(CheckpointEdit, AFailedActionLeavesTheProjectUnsaved) {
  test::ScratchDir dir;
  const std::string project = dir.Utf8File("A.pwp");
  ASSERT_EQ(Command({"add", project, "accessibility", "PageChecks", "--page", "Sys.Page"}).code, 0);
  const auto before = FilesBelow(dir.Path());
  const std::vector<std::vector<std::string>> runs = {
      {"--do", "uncheck cbNope"},
      {"--do", "uncheck cbTitle", "--do", "uncheck cbNope", "--do", "uncheck cbActiveX"},
      {"--do", "uncheck cbTitle", "--do", "expect cbTitle Checked True"},
  };
  for (const auto& actions : runs) {
    std::vector<std::string> args = {"edit", project, "PageChecks"};
    args.insert(args.end(), actions.begin(), actions.end());
    const CommandRun r = Command(args);
    SCOPED_TRACE(actions[1]);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("The project is not saved: an action failed."), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("saved\t"), std::string::npos) << r.out;
    EXPECT_EQ(FilesBelow(dir.Path()), before);  // bytes compared
  }
  EXPECT_NE(Command({"list", project}).out.find("checks=alt,mailto,sizes,title,tabindex,"), std::string::npos);
}

// A change the host refuses leaves the element as it was, and the editor shows it so: the box
// the action unticked is ticked again, in the control tree and in the picture (the picture of
// the element opened read-only, pixel for pixel).
TEST(CheckpointEdit, ARefusedChangeShowsTheElementAgain) {
  test::ScratchDir dir;
  const std::string project = dir.Utf8File("c/C.pwp"), page = dir.Utf8File("page.html");
  std::ofstream(page, std::ios::binary) << "<html><body>old</body></html>";
  ASSERT_EQ(Command({"add", project, "comparison", "Cmp1", "--page", "Sys.Page", "--html", page}).code, 0);
  ASSERT_EQ(Command({"edit", project, "Cmp1", "--do", "select cbMode 2", "--do", "check cbCmpImages"}).code, 0);
  const std::string shown = dir.Utf8File("shown.png");
  CommandRun r = Command({"edit", project, "Cmp1", "--readonly", "--png", shown});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto readPicture = [](const std::string& file) {
    const std::string bytes = ReadFile(file);
    return graphics::ReadPng(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  };
  const graphics::Bitmap readOnly = readPicture(shown);
  struct Case {
    const char* action;
    const char* box;  // the tree's line of the box, as the element has it
  } cases[] = {
      {"uncheck cbCmpImages", "cbCmpImages\tTCheckBox\t24,72,160,17\tvisible,checked\n"},
      {"check cbCmpLinks", "cbCmpLinks\tTCheckBox\t24,52,160,17\tvisible\n"},
      {"select cbMode 0", "cbCmpImages\tTCheckBox\t24,72,160,17\tvisible,checked\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    const std::string refused = dir.Utf8File("refused.png");
    r = Command({"edit", project, "Cmp1", "--refuse-changes", "--do", c.action, "--png", refused});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.out.find("mode=images\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.box), std::string::npos) << r.out;
    const auto compared = graphics::CompareBitmaps(readPicture(refused), readOnly, graphics::MatchRules{}, false);
    EXPECT_TRUE(compared.equal) << compared.differing << " pixels differ";
  }
}

TEST(CheckpointEdit, ReadOnlyAndBadInput) {
  test::ScratchDir dir;
  const std::string project = dir.Utf8File("A.pwp");
  ASSERT_EQ(Command({"add", project, "accessibility", "PageChecks", "--page", "Sys.Page"}).code, 0);
  CommandRun r = Command({"edit", project, "PageChecks", "--readonly", "--scheme", "2"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("cbAltProperty\tTCheckBox\t76,32,241,17\tvisible,enabled,read-only,checked"), std::string::npos)
      << r.out;
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* err;
  } cases[] = {
      {{"edit", project, "Missing"}, 1, "no checkpoint \"Missing\""},
      {{"edit", project, "PageChecks", "--scheme", "9"}, 2, "--scheme takes"},
      {{"edit", project, "PageChecks", "--do", "frobnicate x"}, 2, "--do"},
      {{"edit", project, "PageChecks", "--do", "uncheck NoSuchBox"}, 1, "NoSuchBox"},
      {{"edit", project, "PageChecks", "--png"}, 2, "--png needs its value FILE"},
      {{"edit", dir.Utf8File("none.pwp"), "PageChecks"}, 1, "does not exist"},
      {{"edit", project, "PageChecks", "--browser", "lynx"}, 2, "--browser takes chrome|iexplore, not \"lynx\""},
      {{"edit", project, "PageChecks", "--url", "a.html"}, 2, "--url needs --browser"},
      {{"edit", project, "PageChecks", "--do", "pick Page"}, 1, "no object on screen to pick"},
  };
  for (const Case& c : cases) {
    r = Command(c.args);
    EXPECT_EQ(r.code, c.code) << c.err << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

// The docked editor shows the user-interface scheme the host has when the command starts: the
// comparison editor's framed HTML editor and its tabs under schemes 0, 2, 4 and 6, each matched
// with its golden (tests/checkpoints/golden/edit_schemeN.png: `pwhost checkpoint edit P.pwp Cmp1
// --scheme N --png FILE` of the element made here; PW_UPDATE_GOLDENS=1 rewrites them). Any two of
// the schemes differ in more pixels than a golden comparison lets pass, so a scheme that is not
// applied fails its golden.
TEST(CheckpointEdit, TheDockedEditorFollowsTheScheme) {
  test::ScratchDir dir;
  const std::string project = dir.Utf8File("s/S.pwp"), page = dir.Utf8File("page.html");
  std::ofstream(page, std::ios::binary) << "<html><body>old</body></html>";
  ASSERT_EQ(Command({"add", project, "comparison", "Cmp1", "--page", "Sys.Page", "--html", page}).code, 0);
  const std::int32_t schemes[] = {0, 2, 4, 6};
  std::vector<graphics::Bitmap> pictures;
  for (const std::int32_t scheme : schemes) {
    SCOPED_TRACE(scheme);
    const std::string png = dir.Utf8File("scheme" + std::to_string(scheme) + ".png");
    const CommandRun r = Command({"edit", project, "Cmp1", "--scheme", std::to_string(scheme), "--png", png});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string bytes = ReadFile(png);
    pictures.push_back(graphics::ReadPng(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    pw::testing::CheckGolden(pictures.back(), "tests/checkpoints/golden",
                             "edit_scheme" + std::to_string(scheme) + ".png");
  }
  for (std::size_t a = 0; a < pictures.size(); ++a)
    for (std::size_t b = a + 1; b < pictures.size(); ++b) {
      graphics::MatchRules rules;  // a golden comparison's tolerances
      rules.colorTolerance = 16;
      rules.pixelTolerance =
          static_cast<std::int32_t>(std::int64_t{pictures[b].width()} * pictures[b].height() * 2 / 1000);
      EXPECT_FALSE(graphics::CompareBitmaps(pictures[a], pictures[b], rules, false).equal)
          << "schemes " << schemes[a] << " and " << schemes[b];
    }
}

// The comparison element's editor through pwhost: the mode list and a box saved, an edit with
// the host's Undo and Redo, a whitespace-only edit saved, Ctrl+A through the host's Select All, Update without the page open (nothing
// changes), and the bad command name.
TEST(CheckpointEdit, TheComparisonEditorSavesModesEditsAndCommands) {
  test::ScratchDir dir;
  const std::string project = dir.Utf8File("c/C.pwp"), page = dir.Utf8File("page.html");
  std::ofstream(page, std::ios::binary) << "<html><body>old</body></html>";
  ASSERT_EQ(Command({"add", project, "comparison", "Cmp1", "--page", "Sys.Browser(\"chrome\").Page(\"*page.html\")",
                     "--html", page})
                .code,
            0);
  CommandRun r = Command({"edit", project, "Cmp1", "--do", "select cbMode 2", "--do", "check cbCmpImages"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("mode=images\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("editor\tCmp1\thelp 2099\n"), std::string::npos);
  for (const char* command : {"{A99D939B-0638-4D71-A8FD-149F479CD8D3}", "{A905939B-4022-4DE7-9FEF-6E7B709B40C6}",
                              "{4214D71C-95F3-4B88-86E5-E1A674314182}", "{62B802A8-C7E3-4EB2-934C-C5B2995E79D2}"})
    EXPECT_NE(r.out.find(std::string("command\t") + command), std::string::npos) << command;
  r = Command({"edit", project, "Cmp1", "--do", "uncheck cbCmpImages"});  // index 2 with no box: nothing chosen
  EXPECT_NE(r.out.find("mode=none\n"), std::string::npos) << r.out;

  // Typed at the start, undone, redone: the element keeps the redone text.
  r = Command({"edit", project, "Cmp1", "--do", "type edHTML <p>new</p>", "--command", "Undo", "--command", "Redo"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("run\tUndo\tenabled 1\tanswer 0\nrun\tRedo\tenabled 1\tanswer 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("html=39\n"), std::string::npos) << r.out;  // 10 + 29
  r = Command({"edit", project, "Cmp1", "--do", "type edHTML X", "--command", "Undo", "--command", "Redo", "--command",
               "Undo"});
  EXPECT_NE(r.out.find("html=39\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("run\tRedo\tenabled 1"), std::string::npos) << r.out;
  // A blank alone is an edit.
  r = Command({"edit", project, "Cmp1", "--do", "type edHTML ' '"});
  EXPECT_NE(r.out.find("html=40\n"), std::string::npos) << r.out;
  // Ctrl+A is the host's Select All (its Edit menu's shortcut): the typed text replaces it all.
  r = Command({"edit", project, "Cmp1", "--do", "key edHTML ^a", "--do", "type edHTML <html><body>new</body></html>"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("html=29\n"), std::string::npos) << r.out;
  // Nothing to undo after opening; the commands of a read-only editor are disabled.
  r = Command({"edit", project, "Cmp1", "--readonly", "--command", "Undo", "--command", "Select All"});
  EXPECT_NE(r.out.find("run\tUndo\tenabled 0\tanswer 2\nrun\tSelect All\tenabled 1\tanswer 0\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("edHTML\tTcxFramedEditor"), std::string::npos) << r.out;

  // Update without the page open: the question, then the three-part message; nothing changes.
  const std::string before = Command({"list", project}).out;
  r = Command({"edit", project, "Cmp1", "--do", "answer yes", "--do", "click btnUpdate"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The messages break their lines with CR LF, as the dialogs show them; printed, with LF alone.
  EXPECT_NE(r.err.find("Do you want to update the checkpoint from \nSys.Browser(\"chrome\").Page(\"*page.html\")?"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("The following page has not been opened:\n\nSys.Browser(\"chrome\").Page(\"*page.html\")"
                       "\n\nPlease open it or choose another page."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
  EXPECT_EQ(Command({"list", project}).out, before);
  // Declined: no second message.
  r = Command({"edit", project, "Cmp1", "--do", "answer no", "--do", "click btnUpdate"});
  EXPECT_EQ(r.err.find("has not been opened"), std::string::npos) << r.err;

  r = Command({"edit", project, "Cmp1", "--command", "Paste"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("--command takes Delete|Select All|Undo|Redo (in any case), not \"Paste\""), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace pw::checkpoints
