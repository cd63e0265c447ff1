// The web comparison element off the engine: data files and their names, update links, the
// report page, the element's setters and modified state, `pwhost checkpoint add ... comparison`,
// `list` and `update` with the link's rules, and a damaged stored page that does not load.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "checkpoints/common/checkpoint_keys.h"
#include "checkpoints/compare/data_files.h"
#include "checkpoints/compare/page_html.h"
#include "checkpoints/compare/report.h"
#include "checkpoints/comparison_commands.h"
#include "checkpoints/comparison_item.h"
#include "platform/automation/bstr.h"
#include "platform/com/guid.h"
#include "platform/rtl/rtl_stream.h"
#include "platform/rtl/strings.h"
#include "tests/checkpoints/checkpoint_run.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"
#include "host/test_host.h"
#include "tests/support/module_library.h"
#include "project/wait/wait_helper.h"
#include <climits>
#include "tools/pwhost/checkpoint_command.h"
#include "tests/support/build_paths.h"

namespace pw::checkpoints {
namespace {

std::string ReadFileBytesOf(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CheckpointDataFiles, NamesCountUpAndTheStreamIsCopiedFromItsStart) {
  test::ScratchDir dir;
  const std::string date = WideToUtf8(CheckpointDateText());
  ASSERT_EQ(date.size(), 10u);
  EXPECT_EQ(date[4], '-');
  TMemoryStream data;
  data.WriteBuffer("abc", 3);  // the position is at the end
  WideString first, second, empty;
  ASSERT_TRUE(SaveCheckpointData(dir.Path(), data, u".html", first));
  ASSERT_TRUE(SaveCheckpointData(dir.Path(), data, u".html", second));
  EXPECT_EQ(WideToUtf8(first), "CheckpointData/checkpoint_" + date + ".html");
  EXPECT_EQ(WideToUtf8(second), "CheckpointData/checkpoint_" + date + "_1.html");
  EXPECT_EQ(ReadFileBytesOf(dir.Path() / WideToUtf8(first)), "abc");
  EXPECT_EQ(ReadFileBytesOf(dir.Path() / WideToUtf8(second)), "abc");
  TMemoryStream none;
  ASSERT_TRUE(SaveCheckpointData(dir.Path(), none, u".dat", empty));
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / WideToUtf8(empty)));
  EXPECT_EQ(std::filesystem::file_size(dir.Path() / WideToUtf8(empty)), 0u);

  // A folder that cannot be made: False and no name.
  std::ofstream(dir.Utf8File("file")) << "x";
  WideString name = u"old";
  EXPECT_FALSE(SaveCheckpointData(dir.Path() / "file", data, u".html", name));
  EXPECT_TRUE(name.empty());
}

// A name whose entry exists is taken, also a dangling link (which would lead out of the project),
// and the data folder itself must be the project's own folder, not a link to another.
TEST(CheckpointDataFiles, LinksAreTakenNamesAndNothingIsWrittenThroughThem) {
  test::ScratchDir dir;
  const std::filesystem::path project = dir.Path() / "p", outside = dir.Path() / "outside";
  std::filesystem::create_directories(project / "CheckpointData");
  std::filesystem::create_directories(outside);
  const std::string date = WideToUtf8(CheckpointDateText());
  std::filesystem::create_symlink("../../outside/x", project / "CheckpointData" / ("checkpoint_" + date + ".html"));
  std::filesystem::create_symlink(outside / "y", project / "CheckpointData" / ("checkpoint_" + date + "_1.html"));
  std::filesystem::create_directories(project / "CheckpointData" / ("checkpoint_" + date + "_2.html"));
  TMemoryStream data;
  data.WriteBuffer("abc", 3);
  WideString name;
  ASSERT_TRUE(SaveCheckpointData(project, data, u".html", name));
  EXPECT_EQ(WideToUtf8(name), "CheckpointData/checkpoint_" + date + "_3.html");
  EXPECT_EQ(ReadFileBytesOf(project / WideToUtf8(name)), "abc");
  EXPECT_FALSE(std::filesystem::is_symlink(project / WideToUtf8(name)));
  EXPECT_TRUE(std::filesystem::is_empty(outside));

  // The data folder a link to a folder outside the project: nothing is written.
  const std::filesystem::path other = dir.Path() / "q";
  std::filesystem::create_directories(other);
  std::filesystem::create_directory_symlink(outside, other / "CheckpointData");
  name = u"old";
  EXPECT_FALSE(SaveCheckpointData(other, data, u".html", name));
  EXPECT_TRUE(name.empty());
  EXPECT_TRUE(std::filesystem::is_empty(outside));
}

TEST(CheckpointDataFiles, BaseNamesReplaceElevenCharacters) {
  EXPECT_EQ(CheckpointBaseNameFor(u"12/12/2026"), u"checkpoint_12_12_2026");
  EXPECT_EQ(CheckpointBaseNameFor(u"a\\b:c*d?e\"f<g>h|i.j,k"), u"checkpoint_a_b_c_d_e_f_g_h_i_j_k");
  EXPECT_EQ(MakeCheckpointBaseName(), u"checkpoint_" + CheckpointDateText());
}

TEST(CheckpointUpdateLinks, MadeAndRead) {
  const GUID a = MakeGuid("{01234567-89AB-CDEF-0123-456789ABCDEF}");
  const WideString link = MakeCheckpointUpdateLink(a, kWebCompareFactoryKey, u"CheckpointData/x.html", u"Cmp1", u"");
  EXPECT_EQ(WideToUtf8(link),
            "checkpointupdate://1|{01234567-89AB-CDEF-0123-456789ABCDEF}|{17BF34D0-AE47-4FF1-8EF5-3372ED65F4B0}|"
            "CheckpointData/x.html|Cmp1|");
  const auto parsed = ParseCheckpointUpdateLink(link);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->keyA, a);
  EXPECT_EQ(parsed->keyB, kWebCompareFactoryKey);
  EXPECT_EQ(parsed->s1, u"CheckpointData/x.html");
  EXPECT_EQ(parsed->s2, u"Cmp1");
  EXPECT_TRUE(parsed->s3.empty());
  for (const char16_t* bad :
       {u"", u"checkpointupdate://2|{01234567-89AB-CDEF-0123-456789ABCDEF}|{17BF34D0-AE47-4FF1-8EF5-3372ED65F4B0}|a|b|",
        u"checkpointupdate://1|x|{17BF34D0-AE47-4FF1-8EF5-3372ED65F4B0}|a|b|",
        u"checkpointupdate://1|{01234567-89AB-CDEF-0123-456789ABCDEF}|{17BF34D0-AE47-4FF1-8EF5-3372ED65F4B0}|a|b",
        u"http://1|a|b|c|d|e"})
    EXPECT_FALSE(ParseCheckpointUpdateLink(bad)) << WideToUtf8(bad);
}

TEST(ComparisonReport, EscapesTheTextTheNameAndTheLinkAndCarriesNoScript) {
  const WideString report =
      BuildComparisonReport(u"a </xml><script>alert(1)</script> & \"b\"", u"checkpointupdate://1|x\"y|z", u"C<1>");
  const std::string text = WideToUtf8(report);
  EXPECT_EQ(text.find("<script"), std::string::npos) << text;
  EXPECT_NE(text.find("<pre id=\"container\">a &lt;/xml&gt;&lt;script&gt;alert(1)&lt;/script&gt; &amp; "
                      "&quot;b&quot;</pre>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<a href=\"checkpointupdate://1|x&quot;y|z\">Update the \"C&lt;1&gt;\" checkpoint.</a>"),
            std::string::npos)
      << text;
}

TEST(ComparisonElement, SettersMarkChangesAndTheUpdateIgnoresWhitespace) {
  GUID key{};
  ASSERT_EQ(CreateGuid(key), S_OK);
  auto item = MakeObject<TpwWebCmpProjectItem>(nullptr, kWebComparisonType, key);
  const auto start = item->ChangeCount();
  item->SetHTML(BString(u"<p>a b</p>").Get());
  item->SetHTML(BString(u"<p>a b</p>").Get());
  EXPECT_EQ(item->ChangeCount(), start + 1);
  item->SetHTML(BString(u"<p>a  b</p>").Get());  // a whitespace edit is an edit
  EXPECT_EQ(item->ChangeCount(), start + 2);
  item->UpdateStoredHtml(u"\n<p>a b</p>  ");  // the update option's store: unchanged
  EXPECT_EQ(item->ChangeCount(), start + 2);
  EXPECT_EQ(item->Data().html, u"<p>a  b</p>");
  item->UpdateStoredHtml(u"<p>a c</p>");
  EXPECT_EQ(item->ChangeCount(), start + 3);
  item->SetRawRetrieval(VARIANT_TRUE);
  item->SetRawRetrieval(static_cast<VARIANT_BOOL>(1));  // any non-zero is True
  EXPECT_EQ(item->ChangeCount(), start + 4);
  EXPECT_EQ(item->GetRawRetrieval(), VARIANT_TRUE);
  item->SetMode(12);
  item->SetMode(12);
  item->SetSourcePage(BString(u"Sys.Page").Get());
  item->SetSourcePage(BString(u"Sys.Page").Get());
  EXPECT_EQ(item->ChangeCount(), start + 6);
  EXPECT_EQ(item->GetMode(), 12);
}

TEST(ComparisonElement, ANegativeTimeoutReadsTheDefaultWaitSetting) {
  host::TestHostOptions o;
  o.interactive = false;
  host::TestHost host(o);
  web::test::ScopedModuleLibrary library;  // the run-time object's type information
  GUID key{};
  ASSERT_EQ(CreateGuid(key), S_OK);
  auto item = MakeObject<TpwWebCmpProjectItem>(nullptr, kWebComparisonType, key);
  ASSERT_EQ(item->Initialize(host.Manager()), S_OK);
  EXPECT_EQ(item->ResolveTimeout(-1), 0);  // no such setting
  EXPECT_EQ(item->ResolveTimeout(0), 0);
  auto setting = host.Settings().DefineSetting(project::kDefaultWaitTimeoutSetting, host::kSettingInteger,
                                               u"Default wait time-out", OleVariant(std::int32_t{2500}));
  EXPECT_EQ(item->ResolveTimeout(-1), 2500);
  EXPECT_EQ(item->ResolveTimeout(7), 7);
  ASSERT_EQ(setting->put_Value(OleVariant(std::int32_t{-1}).Get()), S_OK);
  EXPECT_EQ(item->ResolveTimeout(-5), INT32_MAX);
  item->Finalize();
}

class ComparisonCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    project_ = dir_.Utf8File("c/C.pwp");
    html_ = dir_.Utf8File("page.html");
    std::ofstream(html_, std::ios::binary) << "\xEF\xBB\xBF<html><body><a href=\"x\">\xE4\xB8\xAD</a></body></html>";
  }
  std::string Element() { return ReadFileBytesOf(dir_.Path() / "c" / "WebTesting" / "Cmp1.pwWcm"); }
  test::ScratchDir dir_;
  std::string project_, html_;
};

TEST_F(ComparisonCommands, AddListAndUpdateFromALink) {
  CommandRun r = Command({"add", project_, "comparison", "Cmp1", "--page", "Sys.Page", "--html", html_, "--raw",
                          "--mode", "links,images"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Command({"list", project_});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Cmp1\tWebComparison\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\tmode=links,images\traw=1\tpage=Sys.Page\thtml=43\tcrc="), std::string::npos) << r.out;

  // A saved page in the data folder, and links to it.
  const std::filesystem::path data = dir_.Path() / "c" / "CheckpointData";
  std::filesystem::create_directories(data);
  std::ofstream(data / "checkpoint_d.html", std::ios::binary) << std::string("<\0p\0>\0", 6);
  std::ofstream(data / "odd.html", std::ios::binary) << std::string("<\0p", 3);
  std::ofstream(dir_.Utf8File("c/outside.html"), std::ios::binary) << std::string("<\0p\0", 4);
  // Links and files that are no page of the folder: a link out of it, an empty file, a folder, a
  // FIFO, a link to a device, a file over the page cap (sparse).
  std::filesystem::create_symlink(dir_.Path() / "c" / "outside.html", data / "link_out.html");
  std::filesystem::create_symlink("checkpoint_d.html", data / "link_in.html");
  std::filesystem::create_symlink("/dev/zero", data / "zero.html");
  // Links inside the folder that lead round in a cycle: one to itself, two to each other.
  std::filesystem::create_symlink("self.html", data / "self.html");
  std::filesystem::create_symlink("loop_b.html", data / "loop_a.html");
  std::filesystem::create_symlink("loop_a.html", data / "loop_b.html");
  std::ofstream(data / "empty.html", std::ios::binary).flush();
  std::filesystem::create_directories(data / "folder.html");
  ASSERT_EQ(mkfifo((data / "fifo.html").c_str(), 0600), 0);
  std::ofstream(data / "huge.html", std::ios::binary).flush();
  std::filesystem::resize_file(data / "huge.html", kPageBodyCap + 2);
  const std::string key = "{01234567-89AB-CDEF-0123-456789ABCDEF}";
  auto link = [&](const std::string& file, const std::string& name,
                  const std::string& factory = "{17BF34D0-AE47-4FF1-8EF5-3372ED65F4B0}") {
    return "checkpointupdate://1|" + key + "|" + factory + "|" + file + "|" + name + "|";
  };
  const std::string before = Element();
  struct Case {
    std::string link;
    const char* error;
  } refused[] = {
      {link("CheckpointData/checkpoint_d.html", "Other"), "The checkpoint \"Other\" does not exist in the project."},
      {link("CheckpointData/../outside.html", "Cmp1"), "is not a file of the project's \"CheckpointData\" folder"},
      {link(dir_.Utf8File("c/outside.html"), "Cmp1"), "is not a file of the project's \"CheckpointData\" folder"},
      {link("outside.html", "Cmp1"), "is not a file of the project's \"CheckpointData\" folder"},
      {link("CheckpointData/odd.html", "Cmp1"), "an odd number of bytes"},
      {link("CheckpointData/link_out.html", "Cmp1"), "outside the project's \"CheckpointData\" folder"},
      {link("CheckpointData/zero.html", "Cmp1"), "leads to \"/dev/zero\", outside the project's"},
      {link("CheckpointData/self.html", "Cmp1"),
       "\"CheckpointData/self.html\" is not read: its links inside the project's \"CheckpointData\" folder lead "
       "round in a cycle: 40 were followed, and \"self.html\" still leads to \"self.html\"."},
      {link("CheckpointData/loop_a.html", "Cmp1"), "lead round in a cycle"},
      {link("CheckpointData/empty.html", "Cmp1"), "\"CheckpointData/empty.html\" is empty: it holds no page."},
      {link("CheckpointData/folder.html", "Cmp1"), "cannot be read: it is not a regular file."},
      {link("CheckpointData/fifo.html", "Cmp1"), "cannot be read: it is not a regular file."},
      {link("CheckpointData/huge.html", "Cmp1"), "cannot be read: it is larger than"},
      {link("CheckpointData/missing.html", "Cmp1"), "cannot be read: No such file or directory."},
      {link("CheckpointData/checkpoint_d.html", "Cmp1", key), "No checkpoint factory updates"},
  };
  for (const auto& c : refused) {
    r = Command({"update", project_, c.link});
    EXPECT_EQ(r.code, 1) << c.link;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << c.link << "\n" << r.err;
    EXPECT_EQ(Element(), before) << c.link;
  }
  // A text that is no update link is refused at the parse, before the project is read.
  r = Command({"update", project_, "checkpointupdate://1|x"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("LINK takes a report's update link, checkpointupdate://1|{KEY}|{KEY}|FILE|NAME|TEXT, not "
                       "\"checkpointupdate://1|x\"\nusage: "),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Element(), before);
  // A link inside the folder to a file of it is that file.
  r = Command({"update", project_, link("CheckpointData/link_in.html", "cmp1")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("updated cmp1 (3 characters)"), std::string::npos) << r.out;
  r = Command({"list", project_});
  EXPECT_NE(r.out.find("\thtml=3\t"), std::string::npos) << r.out;
}

// A second project in a folder that holds another project's Stores file: the element is refused
// with the reason (no question no one can answer; the wizard is refused before it shows), no
// project file is left behind and the other project's files stay as they were.
TEST_F(ComparisonCommands, AnotherProjectsStoresFileIsKeptAndNothingIsLeft) {
  ASSERT_EQ(Command({"add", project_, "comparison", "Cmp1", "--page", "P", "--html", html_}).code, 0);
  const std::filesystem::path stores = dir_.Path() / "c" / "Stores.pwStores";
  const std::string before = ReadFileBytesOf(stores);
  const std::string second = dir_.Utf8File("c/Second.pwp");
  // The adds, and the wizard's creations before the wizard is shown.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"add", second, "comparison", "Cmp2", "--page", "P", "--html", html_},
        std::vector<std::string>{"add", second, "accessibility", "Acc2", "--page", "P"},
        std::vector<std::string>{"create", second, "accessibility", "--do", "click Cancel"},
        std::vector<std::string>{"create", second, "comparison", "--do", "click Cancel"}}) {
    const CommandRun r = Command(args);
    EXPECT_EQ(r.code, 1) << args[0] << " " << args[2];
    EXPECT_NE(r.err.find("The Stores cannot be created, because the file '" + stores.string() +
                         "' already exists. It is kept. If no project uses it (a command that was stopped may have "
                         "left it), remove it and try again; two projects in one folder cannot share it.\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Do you want to overwrite it?"), std::string::npos) << r.err;
    if (args[0] == "add") {
      EXPECT_NE(r.err.find("was not added."), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.out, "") << args[0] << " " << args[2];
    EXPECT_FALSE(std::filesystem::exists(second)) << args[0] << " " << args[2];
    EXPECT_EQ(ReadFileBytesOf(stores), before);
  }
  // A cancelled creation of a new project leaves no project file either.
  const std::string alone = dir_.Utf8File("alone/A.pwp");
  EXPECT_EQ(Command({"create", alone, "accessibility", "--do", "click Cancel"}).code, 1);
  EXPECT_FALSE(std::filesystem::exists(alone));
  EXPECT_EQ(Command({"list", project_}).code, 0);
}

TEST_F(ComparisonCommands, BadArgumentsWriteNothing) {
  EXPECT_EQ(Command({"add", project_, "comparison", "Cmp1", "--page", "P"}).code, 2);
  EXPECT_EQ(Command({"add", project_, "comparison", "Cmp1", "--html", html_}).code, 2);
  EXPECT_EQ(Command({"add", project_, "comparison", "Cmp1", "--page", "P", "--html", html_, "--mode", "frames"}).code,
            2);
  const CommandRun missing = Command({"add", project_, "comparison", "Cmp1", "--page", "P", "--html", "/nope.html"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("cannot be read"), std::string::npos) << missing.err;
  EXPECT_EQ(Command({"add", project_, "comparison", "_x", "--page", "P", "--html", html_}).code, 1);
  EXPECT_FALSE(std::filesystem::exists(project_));
  EXPECT_EQ(Command({"update", project_, "checkpointupdate://"}).code, 2);  // no update link: a wrong argument
  EXPECT_FALSE(std::filesystem::exists(project_));
}

// The update reads nothing outside the project: a "CheckpointData" that is itself a link to an
// outside folder is refused (as the failed Check's writer refuses to write through it), and a data
// file swapped for a link to an outside file after the update checked it and before it opened it
// (the hook makes the moment certain) is refused at the open. The element keeps its page.
TEST_F(ComparisonCommands, TheUpdateReadsNothingOutsideTheProject) {
  ASSERT_EQ(Command({"add", project_, "comparison", "Cmp1", "--page", "P", "--html", html_}).code, 0);
  const std::filesystem::path data = dir_.Path() / "c" / "CheckpointData", outside = dir_.Path() / "outside";
  std::filesystem::create_directories(outside);
  const std::string secret("s\0e\0c\0r\0e\0t\0", 12);
  std::ofstream(outside / "d.html", std::ios::binary) << secret;
  const std::string link =
      "checkpointupdate://1|{01234567-89AB-CDEF-0123-456789ABCDEF}|"
      "{17BF34D0-AE47-4FF1-8EF5-3372ED65F4B0}|CheckpointData/d.html|Cmp1|";
  const std::string before = Element();

  std::filesystem::create_directory_symlink(outside, data);
  CommandRun r = Command({"update", project_, link});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.err.find("The data file \"CheckpointData/d.html\" is not read: the project's \"CheckpointData\" "
                       "folder is a symbolic link.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Element(), before);

  std::filesystem::remove(data);
  std::filesystem::create_directories(data);
  std::ofstream(data / "d.html", std::ios::binary) << std::string("<\0p\0>\0", 6);
  int swaps = 0;
  SetUpdateDataFileHook([&](const std::filesystem::path& file) {
    ++swaps;
    std::filesystem::remove(file);
    std::filesystem::create_symlink(outside / "d.html", file);
  });
  r = Command({"update", project_, link});
  SetUpdateDataFileHook(nullptr);
  EXPECT_EQ(swaps, 1);
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.err.find("The data file \"CheckpointData/d.html\" cannot be read: "), std::string::npos) << r.err;
  EXPECT_EQ(Element(), before);
  EXPECT_EQ(Command({"list", project_}).out.find("html=6"), std::string::npos);
}

// A damaged element (a stored page whose length does not match its bytes, a file cut short) is
// never saved over, and says by name, file and reason what is wrong: `list` (exit 1), `update`,
// `edit` (which shows it read-only and saves nothing) and a script that names it.
TEST_F(ComparisonCommands, ADamagedStoredPageDoesNotLoadAndIsNotSavedOver) {
  ASSERT_EQ(Command({"add", project_, "comparison", "Cmp1", "--page", "P", "--html", html_}).code, 0);
  const std::filesystem::path file = dir_.Path() / "c" / "WebTesting" / "Cmp1.pwWcm";
  const std::string good = Element();
  // "HTMLLength" one more than the bytes hold.
  std::string longer = good;
  const std::size_t at = longer.find("\"htmllength\"");
  ASSERT_NE(at, std::string::npos) << longer;
  const std::size_t value = longer.find("\"43\"", at);
  ASSERT_NE(value, std::string::npos) << longer.substr(at, 80);
  longer.replace(value, 4, "\"44\"");
  // A stored page with a character that is no hexadecimal digit.
  std::string badDigit = good;
  const std::size_t htmlb = badDigit.find("value=\"", badDigit.find("\"htmlb\""));
  ASSERT_NE(htmlb, std::string::npos) << good;
  badDigit[htmlb + 8] = 'Z';
  struct Case {
    const char* name;
    std::string text;
    const char* problem;
  } cases[] = {
      {"a length mismatch", longer,
       "Invalid format of WebComparison data: the stored page holds 86 bytes for 44 characters."},
      {"a file cut short", good.substr(0, good.size() / 2),
       "Invalid format of Web Comparison data. The file is damaged at line "},
      {"a digit that is none", badDigit, "Invalid format of Web Comparison data. The value \"htmlb\" at line "},
  };
  const std::string damaged = "The WebComparison element \"Cmp1\" (file \"" + file.string() + "\") is damaged: ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(file, std::ios::binary) << c.text;
    const CommandRun update = Command({"update", project_,
                                       "checkpointupdate://1|{01234567-89AB-CDEF-0123-456789ABCDEF}|"
                                       "{17BF34D0-AE47-4FF1-8EF5-3372ED65F4B0}|CheckpointData/x.html|Cmp1|"});
    EXPECT_NE(update.code, 0);
    const CommandRun list = Command({"list", project_});
    EXPECT_EQ(list.code, 1);
    EXPECT_NE(list.out.find("Cmp1\tWebComparison\t" + file.string() + "\tdamaged\n"), std::string::npos) << list.out;
    EXPECT_NE(list.err.find(damaged + c.problem), std::string::npos) << list.err;
    if (c.text == badDigit) {
      EXPECT_NE(list.err.find(" holds a character that is no hexadecimal digit.\n"), std::string::npos) << list.err;
    }
    // The editor opens it read-only: the fields the file still tells, the reason told, no command
    // that changes the text, nothing saved.
    const CommandRun edit =
        Command({"edit", project_, "Cmp1", "--do", "key edHTML x", "--command", "Undo", "--command", "Delete"});
    EXPECT_EQ(edit.code, 1);
    EXPECT_NE(edit.err.find(damaged + c.problem), std::string::npos) << edit.err;
    EXPECT_NE(edit.err.find("\nThe editor shows it read-only; nothing is saved.\n"), std::string::npos) << edit.err;
    EXPECT_NE(edit.out.find("editor\tCmp1\thelp 2099\n"), std::string::npos) << edit.out;
    EXPECT_NE(edit.out.find("run\tUndo\tenabled 0\tanswer 2\nrun\tDelete\tenabled 0\tanswer 2\n"), std::string::npos)
        << edit.out;
    EXPECT_NE(edit.out.find("edHTML\tTcxFramedEditor"), std::string::npos) << edit.out;
    EXPECT_NE(edit.out.find(c.text == good.substr(0, good.size() / 2) ? "text\tedURL\t\n" : "text\tedURL\tP\n"),
              std::string::npos)
        << edit.out;
    EXPECT_EQ(edit.out.find("saved\t"), std::string::npos) << edit.out;
    EXPECT_EQ(edit.out.find("CanChangeItem"), std::string::npos) << edit.out;
    EXPECT_EQ(Element(), c.text);
  }
  // A script that names the element fails with the same text.
  const std::string script = dir_.Utf8File("check.js");
  std::ofstream(script) << "Log.Message(\"Check: \" + WebTesting.Cmp1.Check(null, 0));\n";
  int status = 0;
  const std::string out =
      test::RunCommand(test::HostDir() + "/pwhost run " + script + " --project " + project_, status);
  EXPECT_EQ(status, 3) << out;  // the script's error ended the run
  EXPECT_NE(out.find("check.js:1: " + damaged + "Invalid format of Web Comparison data. The value \"htmlb\" at line "),
            std::string::npos)
      << out;
  EXPECT_EQ(Element(), cases[std::size(cases) - 1].text);
}

}  // namespace
}  // namespace pw::checkpoints

namespace pw::checkpoints {
namespace {

// The host's side of a report: slot 44 hands the page to the next entry, which keeps it; the line
// ends in "[report PATH]" with a writer, "[report]" without; an entry after it has none.
TEST(ComparisonReportInTheLog, TheNextEntryKeepsTheReport) {
  host::TestHostOptions o;
  o.interactive = false;
  host::TestHost host(o);
  std::vector<WideString> lines;
  host.SetPrinter([&](const WideString& line) { lines.push_back(line); });
  auto log = QueryAs<IpwExtendedTestLog>(static_cast<IpwTestLog*>(&host.Log()));
  ASSERT_TRUE(log);
  VARIANT null{};
  null.vt = VT_NULL;
  ASSERT_EQ(log->AttachReport(BString(u"<p>one</p>").Get()), S_OK);
  ASSERT_EQ(log->Error(OleVariant(u"failed").Get(), OleVariant(u"details").Get(), 300, null, null, -1), S_OK);
  ASSERT_EQ(log->Error(OleVariant(u"plain").Get(), null, 300, null, null, -1), S_OK);
  std::vector<std::pair<WideString, std::int32_t>> written;
  host.Log().SetReportWriter([&](const WideString& report, std::int32_t number) {
    written.emplace_back(report, number);
    return u"/r/" + IntToWide(number) + u".html";
  });
  ASSERT_EQ(log->AttachReport(BString(u"<p>two</p>").Get()), S_OK);
  ASSERT_EQ(log->Warning(OleVariant(u"again").Get(), null, 300, null, null, -1), S_OK);
  const auto entries = host.Log().Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].report, u"<p>one</p>");
  EXPECT_TRUE(entries[1].report.empty());
  EXPECT_EQ(entries[2].report, u"<p>two</p>");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], u"Error: failed (details) [report]");
  EXPECT_EQ(lines[1], u"Error: plain");
  EXPECT_EQ(lines[2], u"Warning: again [report /r/2.html]");
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].second, 2);
}

}  // namespace
}  // namespace pw::checkpoints
