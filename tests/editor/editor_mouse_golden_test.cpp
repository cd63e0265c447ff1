// The mouse's pictures, made by replay scripts: a hyper string under the pointer, the margin's
// hint over the editor while the margin is dragged (the screen around the editor), and a block
// folded by a click on the gutter.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "editor/control/editor_query.h"
#include "editor/control/editor_replay.h"
#include "graphics/png.h"
#include "openapps/module_resources.h"
#include "tests/support/golden.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"

namespace pw::editor {
namespace {

// Runs `script` (its last line a shot into SHOT) over a small text and answers the picture.
graphics::Bitmap MouseShot(const std::string& script, TateRenderSettings view) {
  RegisterModuleResources(&ModuleResourceTable());
  test::ScratchDir scratch;
  const std::string file = scratch.Utf8File("a.txt");
  test::WriteFileBytes(file, "one two three\r\nfour five\r\nsix\r\nseven eight");
  const std::string shot = scratch.Utf8File("shot.png");
  std::string text = script;
  text.replace(text.find("SHOT"), 4, shot);
  std::vector<TateReplayStep> steps;
  std::string error;
  EXPECT_TRUE(ParseReplayScript(text, steps, error)) << error;
  TateReplayResult result;
  EXPECT_EQ(ReplayEditorFile(Utf8ToWide(file), view, {}, steps, result), 0) << result.Error;
  std::ifstream in(shot, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return graphics::ReadPng(bytes);
}

TEST(MouseGoldenTest, TheMousesPictures) {
  TateRenderSettings small;
  small.Width = 320;
  small.Height = 120;
  TateRenderSettings margin = small;
  margin.Margin = 200;  // the line at x 233
  struct Case {
    const char* golden;
    std::string script;
    TateRenderSettings view;
  } cases[] = {
      {"mouse_hyper_string.png", "hyper five\nmove @7,1\nshot SHOT\n", small},
      {"mouse_margin_hint.png", "move 233,30\npress 233,30\nmove 260,30\nmove 273,30\nshot SHOT --screen\n", margin},
      {"mouse_folded_block.png", "fold 1 2\nclick 32,23\nshot SHOT\n", small},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    pw::testing::CheckGolden(MouseShot(c.script, c.view), "tests/editor/golden", c.golden);
  }
}

TEST(MouseGoldenTest, TheFramedEditorWithItsBars) {
  RegisterModuleResources(&ModuleResourceTable());
  test::ScratchDir scratch;
  const std::string file = scratch.Utf8File("a.txt");
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + " of a text wider than the view is, to scroll\r\n";
  test::WriteFileBytes(file, text);
  TateRenderSettings view;
  view.Width = 300;
  view.Height = 120;
  view.Framed = true;
  view.WholeWindow = true;
  view.TopLine = 10;
  TateRenderResult result;
  ASSERT_TRUE(RenderEditorFile(Utf8ToWide(file), view, result));
  EXPECT_EQ(result.FirstLine, 10);
  pw::testing::CheckGolden(result.Picture, "tests/editor/golden", "framed_editor_bars.png");
}

}  // namespace
}  // namespace pw::editor
