// What pwhost prints breaks its lines with LF alone, on every road a message takes to the output
// or the error stream: the host's messages, a library entry's reasons, a raised error's text, a
// node's last error, a name check's verdict; many of those texts are worded with CR LF for the
// dialogs that show them. A refusal that meets the system says the system's reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/read_only_folder.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"
#include "tools/pwhost/command_line.h"

namespace pw::host {
namespace {

test::CapturedRun RunWords(const std::vector<std::string>& words) {
  const std::string module = test::HostDir() + "/pwOpenApps2.so";
  return test::CaptureRun([&](std::FILE* out, std::FILE* err) { return RunPwhost(words, out, err, module); });
}

// A folder with a project P.pwp holding the item A, a lone item file I.pwi, a file Taken.pwi no
// project holds, damaged project and item files, a project whose item is of a type the host does
// not know, a checkpoint project C.pwp and a regular file where a folder is asked for.
class PrintedLines : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunWords({"project", "new", At("P.pwp"), "A"}).code, 0);
    ASSERT_EQ(RunWords({"project", "new", At("U.pwp"), "U"}).code, 0);
    ASSERT_EQ(RunWords({"project", "item", At("I.pwi")}).code, 0);
    ASSERT_EQ(RunWords({"checkpoint", "add", At("C.pwp"), "accessibility", "Good", "--page", "Sys.Page"}).code, 0);
    test::WriteFileBytes(At("Taken.pwi"), "taken");
    test::WriteFileBytes(At("bad.pwp"), "garbage");
    test::WriteFileBytes(At("bad.pwi"), "garbage");
    test::WriteFileBytes(At("file"), "a file, not a folder");
    std::string unknown = test::ReadFileBytes(At("U.pwp"));
    const std::string itemType = "{E96AEE9E-8FE9-4ADA-BDAB-53AEE029022E}";
    ASSERT_NE(unknown.find(itemType), std::string::npos);
    unknown.replace(unknown.find(itemType), itemType.size(), "{E96AEE9E-8FE9-4ADA-BDAB-53AEE0290000}");
    test::WriteFileBytes(At("U.pwp"), unknown);
  }
  std::string At(const std::string& name) const { return dir_.Utf8File(name); }

  test::ScratchDir dir_;
};

// Each command's refusals (and the few answers that carry a message) as printed: no CR anywhere,
// the exit code the command documents, and the text that shows the road was taken.
TEST_F(PrintedLines, EveryCommandBreaksItsLinesWithLineFeedsAlone) {
  const struct {
    std::vector<std::string> words;
    int code;
    std::string says;  // in the output or the error stream
  } cases[] = {
      // A name check's verdict (the output), the name rules' text with its CR LF.
      {{"project", "validate", "Item", "a?b"}, 1, "is not valid for Item.\nThe name cannot start"},
      {{"project", "validate", "Item", " a"}, 1, "\n\nThe name was automatically corrected to '_a'.\nDo you want"},
      // The New Item's name check and its question, a raised error's text and the reasons.
      {{"project", "new", At("P2.pwp"), "N", "N"}, 1, "an item with the same name already exists"},
      {{"project", "new", At("P3.pwp"), "Taken"}, 1, "already exists.\n\nDo you want to overwrite it?"},
      {{"project", "add", At("P.pwp"), "bad name?"}, 1, "is not valid for Item.\nThe name cannot start"},
      {{"project", "add", At("P.pwp"), "Taken"}, 1, "already exists.\n\nDo you want to overwrite it?"},
      {{"project", "add", At("P.pwp"), "A"}, 1, "an item with the same name already exists"},
      {{"project", "add-existing", At("P.pwp"), At("A.pwi")}, 1, "is in the project already"},
      {{"project", "rename", At("P.pwp"), "A", "b?d"}, 1, "is not valid for Item.\nThe name cannot start"},
      {{"project", "remove", At("P.pwp"), "Nothing"}, 1, "The project has no item \"Nothing\"."},
      {{"project", "item", At("I.pwi"), "--rename", "a/b"}, 1, "is not valid for Item.\nThe name cannot start"},
      // A node's last error, the messenger's message, an unavailable node in the tree.
      {{"project", "item", At("bad.pwi")}, 1, "Invalid format of Item data."},
      {{"project", "tree", At("bad.pwp")}, 1, "not opened (103 Invalid format of Project data."},
      {{"project", "watch", At("bad.pwi"), "--seconds", "0"}, 1, "not opened (Invalid format of Item data."},
      {{"project", "tree", At("U.pwp")}, 0, "Cannot load data for Item.\n\nMake sure the"},
      {{"project", "events", At("P.pwp"), "Nothing"}, 2, "SET takes an interface id in braces"},
      // The checkpoints' refusals, the pictures' folder, and the other commands' refusals.
      {{"checkpoint", "add", At("C.pwp"), "accessibility", "Good", "--page", "Sys.Page"}, 1, "already"},
      {{"checkpoint", "add", At("C.pwp"), "accessibility", "a?b", "--page", "Sys.Page"}, 1, "no valid element name"},
      {{"checkpoint", "edit", At("C.pwp"), "Nothing"}, 1, "The project has no checkpoint \"Nothing\"."},
      {{"checkpoint", "update", At("C.pwp"), "Nothing"}, 2, "LINK takes a report's update link"},
      {{"checkpoint", "create", At("C.pwp"), "accessibility", "--png-dir", At("file/w")},
       1,
       "cannot make the folder " + At("file/w") + ": Not a directory"},
      {{"wizard", "sample", "--png-dir", At("file")}, 1, "cannot make the folder " + At("file") + ": Not a directory"},
      // A failed action quoting a control's text of several lines.
      {{"wizard", "sample", "--do", "expect \"Size:\" Items x"}, 1, "found \"Small\nMedium\nLarge\n\""},
      {{"options", "dump", At("missing.xml")}, 1, "missing.xml"},
      {{"editor", "load", At("missing.txt")}, 1, "missing.txt"},
      {{"picture", "convert", At("missing.png"), At("out.png")}, 1, "missing.png"},
      {{"run", At("missing.js")}, 3, "cannot read the script"},
      {{"project", "--bogus"}, 2, "usage"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& w : c.words) line += w + " ";
    SCOPED_TRACE(line);
    const test::CapturedRun r = RunWords(c.words);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
  }
}

// A folder that cannot be made in a folder that takes no new entry: the system's reason.
TEST_F(PrintedLines, AFolderThatCannotBeMadeSaysTheSystemsReason) {
  std::filesystem::create_directory(At("ro"));
  test::ReadOnlyFolder readOnly(At("ro"));
  if (!readOnly.Made()) GTEST_SKIP() << "no way to make a folder read-only here";
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"wizard", "sample", "--png-dir", At("ro/w")},
        {"checkpoint", "create", At("C.pwp"), "accessibility", "--png-dir", At("ro/w")}}) {
    const test::CapturedRun r = RunWords(words);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot make the folder " + At("ro/w") + ": " + readOnly.Refusal() + "\n"), std::string::npos)
        << r.err;
  }
}

}  // namespace
}  // namespace pw::host
