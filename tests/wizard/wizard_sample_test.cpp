// `pwhost wizard sample` end to end, in-process: the walk printed (Help's requests in it), the
// final values, the pictures of the pages as the user left them (their sizes, a probe of each
// page's first control, what was typed and ticked, and each compared with its golden in
// tests/wizard/golden at colour tolerance 16 and at most 0.2 % of the pixels;
// PW_UPDATE_GOLDENS=1 rewrites them and fails), cancelled by Cancel and by running out of
// actions, the stored size read by a second run, the customize panel beside fields that keep
// their margin, and the arguments it refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "graphics/png.h"
#include "platform/com/registry.h"
#include "tests/support/golden.h"
#include "tests/support/scratch_dir.h"
#include "tools/pwhost/command_line.h"
#include "tools/pwhost/wizard_command.h"

namespace pw::host {
namespace {

constexpr char16_t kStorePath[] = u"Software\\Probewright\\WizardParameters\\{7C1F3A52-2D8E-4B96-A0C4-5E9B31D6F801}";

struct CommandRun {
  int code;
  std::string out, err;
};

CommandRun RunWizard(std::vector<std::string> args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  CommandRun r{RunPwhostCommand("wizard", args, out, err), {}, {}};
  for (auto [f, text] : {std::pair{out, &r.out}, {err, &r.err}}) {
    std::rewind(f);
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, f)) text->append(buffer, n);
    std::fclose(f);
  }
  return r;
}

graphics::Bitmap ReadPicture(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return graphics::ReadPng(bytes);
}

class WizardSample : public ::testing::Test {
 protected:
  void SetUp() override { TRegistry().DeleteKey(kStorePath); }
  void TearDown() override { TRegistry().DeleteKey(kStorePath); }
};

const char kWho[] = "page {7C1F3A52-2D8E-4B96-A0C4-5E9B31D6F811} \"Sample: who\" Next Cancel Help (default Next)\n";
const char kColours[] =
    "page {7C1F3A52-2D8E-4B96-A0C4-5E9B31D6F812} \"Sample: colours\" Back Next Cancel Help (default Next)\n";
const char kRoute[] =
    "page {7C1F3A52-2D8E-4B96-A0C4-5E9B31D6F821} \"Sample: route\" Back Finish Cancel Help (default Finish)\n";

TEST_F(WizardSample, TheWalkIsPrintedWithTheFinalValuesAndAPictureOfEachPage) {
  test::ScratchDir dir;
  const CommandRun r = RunWizard({"sample", "--do", "type \"Name:\" Ann", "--do", "click Next", "--do", "check Green",
                                  "--do", "click Back", "--do", "click Next", "--do", "click Next", "--do",
                                  "select \"Route:\" 2", "--do", "click Finish", "--png-dir", dir.Utf8File("w")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kWho) + kColours + kWho + kColours + kRoute +
                       "value \"Name:\" \"Ann\"\n"
                       "value \"Subscribe\" True\n"
                       "value \"Size:\" row 1 \"Medium\"\n"
                       "value \"Colours:\" [ ] Red, [x] Green, [ ] Blue\n"
                       "value \"Route:\" row 2 \"Track\"\n"
                       "finished\n");
  EXPECT_EQ(r.err, "");
  const char* names[] = {"1-Sample-who.png", "2-Sample-colours.png", "3-Sample-who.png", "4-Sample-colours.png",
                         "5-Sample-route.png"};
  for (const char* name : names) {
    const auto picture = ReadPicture(dir.Path() / "w" / name);
    EXPECT_EQ(picture.width(), 585) << name;
    EXPECT_EQ(picture.height(), 442) << name;
    // The page's first control is drawn where it belongs: not the page area's face there.
    EXPECT_NE(picture.GetPixel(140, 101), picture.GetPixel(300, 300)) << name;
  }
  // Each page as the user left it: "Ann" typed in the Name field of 1 and 3, Green ticked in 2
  // and 4 (Red's box above it empty).
  auto dark = [&](const char* name, const RECT& r) {
    const auto picture = ReadPicture(dir.Path() / "w" / name);
    int count = 0;
    for (std::int32_t y = r.top; y < r.bottom; ++y)
      for (std::int32_t x = r.left; x < r.right; ++x) {
        const std::uint32_t p = picture.GetPixel(x, y);
        count += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 384;
      }
    return count;
  };
  for (const char* name : {names[0], names[2]}) EXPECT_GT(dark(name, {136, 95, 200, 111}), 15) << name;
  for (const char* name : {names[1], names[3]}) {
    EXPECT_GT(dark(name, {135, 116, 145, 126}), 8) << name;
    EXPECT_EQ(dark(name, {135, 97, 145, 107}), 0) << name;
  }
  for (std::size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i]);
    pw::testing::CheckGolden(ReadPicture(dir.Path() / "w" / names[i]), "tests/wizard/golden",
                             "wizard_sample_" + std::to_string(i + 1) + ".png");
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path() / "w"), {}), 5);
}

// A cancelled dialog did not do its work: exit 1 whether the user cancelled it or the actions ran
// out (as `checkpoint create`'s cancelled wizard: CheckpointCreate.HelpIsPrintedOnTheCommandsOutputAndACancelExitsOne).
TEST_F(WizardSample, CancelledByTheUserOrByRunningOutOfActions) {
  const CommandRun byUser = RunWizard({"sample", "--do", "click Next", "--do", "click Cancel"});
  EXPECT_EQ(byUser.code, 1) << byUser.err;
  EXPECT_EQ(byUser.err, "");
  EXPECT_EQ(byUser.out.substr(byUser.out.size() - 10), "cancelled\n");
  EXPECT_EQ(byUser.out.find("page "), 0u);

  const CommandRun ranOut = RunWizard({"sample", "--do", "click Next"});
  EXPECT_EQ(ranOut.code, 1);
  EXPECT_EQ(ranOut.out.substr(ranOut.out.size() - 10), "cancelled\n");
  EXPECT_EQ(ranOut.err, "pwhost wizard: the scripted UI ran out before the wizard closed\n");

  const CommandRun refused = RunWizard({"sample", "--do", "click Next", "--do", "click Finish"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("click Finish: the control \"Finish\" is disabled"), std::string::npos) << refused.err;
}

// A failed action is named by the argument that gave it, as the user counts them on the command
// line: the seventh --do is "--do 7", a line of a --ui file "FILE, line L".
TEST_F(WizardSample, AFailedActionNamesItsDo) {
  std::vector<std::string> args{"sample"};
  for (const char* action : {"type \"Name:\" Ann", "click Next", "check Green", "click Back", "click Next",
                             "click Next", "click Nobody", "click Cancel"}) {
    args.push_back("--do");
    args.push_back(action);
  }
  const CommandRun seventh = RunWizard(args);
  EXPECT_EQ(seventh.code, 1);
  EXPECT_NE(seventh.err.find("--do 7: click Nobody: "), std::string::npos) << seventh.err;
  EXPECT_EQ(seventh.err.find("line 1"), std::string::npos) << seventh.err;

  test::ScratchDir dir;
  const std::filesystem::path file = dir.Path() / "actions.txt";
  std::ofstream(file) << "click Next\n\nclick Nobody\n";
  const CommandRun fromFile = RunWizard({"sample", "--ui", file.string()});
  EXPECT_EQ(fromFile.code, 1);
  EXPECT_NE(fromFile.err.find(file.string() + ", line 3: click Nobody: "), std::string::npos) << fromFile.err;

  // A --do that does not parse is named so too, before anything runs.
  const CommandRun unparsed = RunWizard({"sample", "--do", "click Next", "--do", "click Next", "--do", "clack X"});
  EXPECT_EQ(unparsed.code, 2);
  EXPECT_NE(unparsed.err.find("--do 3: line 1, column 1: unknown action \"clack\""), std::string::npos) << unparsed.err;
  EXPECT_EQ(unparsed.out, "");
}

// Help asks the host for the page's help, printed where the user sees it, in the walk's order.
TEST_F(WizardSample, HelpIsPrintedInTheWalk) {
  const CommandRun r =
      RunWizard({"sample", "--do", "click Help", "--do", "click Next", "--do", "click Help", "--do", "click Cancel"});
  ASSERT_EQ(r.code, 1) << r.err;  // cancelled
  EXPECT_EQ(r.out.substr(0, r.out.find("value ")), std::string(kWho) + "help 0\n" + kColours + "help 0\n");
}

TEST_F(WizardSample, TheCustomizedWidthResizesTheFrameAndTheNextRunReadsIt) {
  test::ScratchDir dir;
  const CommandRun first = RunWizard({"sample", "--customize", "--do", "key \"Wizard width\" ^a", "--do",
                                      "type \"Wizard width\" 760", "--do", "key \"Wizard width\" [Enter]", "--do",
                                      "png " + dir.Utf8File("custom.png"), "--do", "click Cancel"});
  ASSERT_EQ(first.code, 1) << first.err;  // cancelled
  const auto custom = ReadPicture(dir.Path() / "custom.png");
  ASSERT_EQ(custom.width(), 760);
  // Where the customize panel was before the frame grew, the page's rows run on unbroken: the
  // face above the first field, the field's top border; nothing of the panel's old pixels stays.
  // The field keeps its right margin of 12 before the panel (at 1 + 758 - 220): face there (its
  // last column is the edge's light corner).
  const std::int32_t panelLeft = 1 + 758 - 220, fieldEnd = panelLeft - 12;
  for (std::int32_t x = 300; x < panelLeft; ++x) {
    ASSERT_EQ(custom.GetPixel(x, 88), custom.GetPixel(300, 88)) << x;
    if (x != fieldEnd - 1) {
      ASSERT_EQ(custom.GetPixel(x, 93), custom.GetPixel(300, x < fieldEnd ? 93 : 88)) << x;
    }
  }
  pw::testing::CheckGolden(custom, "tests/wizard/golden", "wizard_sample_customize.png");
  const CommandRun second = RunWizard({"sample", "--do", "click Cancel", "--png-dir", dir.Utf8File("next")});
  ASSERT_EQ(second.code, 1) << second.err;  // cancelled
  const auto picture = ReadPicture(dir.Path() / "next" / "1-Sample-who.png");
  EXPECT_EQ(picture.width(), 760);
  EXPECT_EQ(picture.height(), 442);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kStorePath));
  EXPECT_EQ(reg.ReadInteger(u"ClassicWizardWidth"), 760);
}

// The frame stores its size in the user's settings whenever the page changes size: a run with
// the customize panel does (the panel resizes the page as it opens and as it closes with the
// dialog), also when it is cancelled and nothing was entered; a run without the panel does not.
TEST_F(WizardSample, OnlyARunWithTheCustomizePanelStoresTheSizeCancelledToo) {
  ASSERT_EQ(RunWizard({"sample", "--do", "click Next", "--do", "click Cancel"}).code, 1);
  EXPECT_FALSE(TRegistry().KeyExists(kStorePath));
  const CommandRun customized = RunWizard({"sample", "--customize", "--do", "click Cancel"});
  ASSERT_EQ(customized.code, 1) << customized.err;  // cancelled
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kStorePath));
  EXPECT_EQ(reg.ReadInteger(u"ClassicWizardWidth"), 585);
  EXPECT_EQ(reg.ReadInteger(u"ClassicWizardHeight"), 442);
}

TEST_F(WizardSample, BadArgumentsRunNothing) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"other"},
                                               {"sample", "--do"},
                                               {"sample", "--png-dir"},
                                               {"sample", "--bogus"},
                                               {"sample", "--do", "click \"unclosed"},
                                               {"sample", "--ui", "/nonexistent/actions.txt"}}) {
    const CommandRun r = RunWizard(args);
    EXPECT_EQ(r.code, 2) << (args.empty() ? "" : args.back());
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_FALSE(TRegistry().KeyExists(kStorePath));
}

}  // namespace
}  // namespace pw::host
