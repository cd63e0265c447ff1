// The painter's goldens again, painted through the editor control in its window: the pictures
// do not change.
#include <gtest/gtest.h>

#include "editor/control/editor_query.h"
#include "openapps/module_resources.h"
#include "platform/rtl/strings.h"
#include "tests/support/golden.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"

namespace pw::editor {
namespace {

constexpr const char* kFolder = "tests/editor/golden";

const char* const kCpp =
    "#include <cstdio>\n"
    "// Prints a greeting.\n"
    "int main(int argc, char** argv) {\n"
    "\tconst char* who = \"world\";\n"
    "\tfor (int i = 0; i < 3; ++i)\n"
    "\t\tstd::printf(\"hello %s %d\\n\", who, i);\n"
    "\treturn 0;\n"
    "}\n";

class EditorGoldenTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterModuleResources(&ModuleResourceTable()); }
  void TearDown() override { RegisterModuleResources(nullptr); }
  graphics::Bitmap Render(const std::string& text, TateRenderSettings settings) {
    const std::string file = scratch.Utf8File("text.cpp");
    test::WriteFileBytes(file, text);
    settings.SchemeKind = 2;
    TateRenderResult result;
    EXPECT_TRUE(RenderEditorFile(Utf8ToWide(file), settings, result));
    return result.Picture;
  }
  test::ScratchDir scratch;
};

TEST_F(EditorGoldenTest, ThePaintersPicturesThroughTheControl) {
  TateRenderSettings cpp;
  cpp.Width = 420;
  cpp.Height = 170;
  TateRenderSettings caret = cpp;
  caret.CaretLine = 3;
  ::pw::testing::CheckGolden(Render(kCpp, caret), kFolder, "painter_cpp.png");
  TateRenderSettings marks;
  marks.Width = 300;
  marks.Height = 100;
  marks.Marks = true;
  ::pw::testing::CheckGolden(Render("a b\tc  \n\tindented\n\nend\n", marks), kFolder, "painter_marks.png");
  TateRenderSettings stream = cpp;
  stream.Selection = {6, 2, 12, 4};
  stream.SelectionMode = 1;
  ::pw::testing::CheckGolden(Render(kCpp, stream), kFolder, "painter_stream_selection.png");
  stream.SelectionMode = 2;
  ::pw::testing::CheckGolden(Render(kCpp, stream), kFolder, "painter_column_selection.png");
}

const char* const kLongCpp =
    "// A comment long enough to be wrapped at the client width of the view below.\n"
    "int compute(int first_argument, int second_argument) { return first_argument * second_argument + 42; }\n"
    "\tconst char* text = \"a string that also runs past the width of the view\";\n"
    "}\n";

TEST_F(EditorGoldenTest, WrappedCppWithItsMarkersAndASelectionAcrossRows) {
  TateRenderSettings wrap;
  wrap.Width = 360;
  wrap.Height = 200;
  wrap.Wrap = true;
  ::pw::testing::CheckGolden(Render(kLongCpp, wrap), kFolder, "editor_wrapped_cpp.png");
  wrap.Selection = {30, 1, 20, 2};  // from a first row into a continuation row of the next line
  wrap.SelectionMode = 1;
  ::pw::testing::CheckGolden(Render(kLongCpp, wrap), kFolder, "editor_wrapped_selection.png");
}

TEST_F(EditorGoldenTest, TheWholeWindowWithBothBars) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += std::string(static_cast<std::size_t>(i % 5) * 30 + 10, 'a' + i % 26) + "\n";
  TateRenderSettings window;
  window.Width = 300;
  window.Height = 160;
  window.WholeWindow = true;
  window.Scrolls = {{true, 3}, {false, 1}};  // a page down, a column right
  ::pw::testing::CheckGolden(Render(text, window), kFolder, "editor_window_bars.png");
}

}  // namespace
}  // namespace pw::editor
