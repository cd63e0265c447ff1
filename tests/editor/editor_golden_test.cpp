// The painter's goldens again, painted through the editor control in its window: the pictures
// do not change. The control's own pictures: wrapped rows, the whole window with its bars, the
// read-only view.
#include <gtest/gtest.h>

#include "editor/control/editor.h"
#include "editor/control/editor_query.h"
#include "editor/highlight/schemes.h"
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

LRESULT GoldenHostProcedure(HWND w, unsigned m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

class EditorGoldenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSW wc;
    wc.lpfnWndProc = GoldenHostProcedure;
    wc.lpszClassName = u"PwTestGoldenHost";
    RegisterClassW(wc);
  }
  void SetUp() override {
    RegisterModuleResources(&ModuleResourceTable());
    host_ = CreateWindowExW(0, u"PwTestGoldenHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, 0, nullptr);
    ASSERT_NE(host_, 0u);
    editor_ = std::make_unique<TcvEditor>(nullptr);
    editor_->ParentWindow = host_;
    editor_->SetScrollBars(0);
  }
  void TearDown() override {
    SetFocus(0);
    editor_.reset();
    DestroyWindow(host_);
    Pump();
    RegisterModuleResources(nullptr);
  }
  static void Pump() {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
  // `text` (lines split at LF) in a built-in scheme coloured by role, in a client area of width x
  // height, focused, the caret below the text (no caret row). Nothing is painted yet.
  void Open(const std::u16string& text, int kind, std::int32_t width, std::int32_t height) {
    TateHighLighter* highlighter = editor_->Highlighter();
    highlighter->CreateBuiltInParsers(static_cast<std::uint8_t>(kind), TateBuiltInStyleNames{});
    ColourStylesByRole(*highlighter);
    editor_->SetHighlighter(highlighter);
    editor_->GetStrings().SetText(text);
    editor_->SetBounds(0, 0, width + 4, height + 4);  // the client edge takes 2 pixels each side
    ASSERT_NE(editor_->Handle(), 0u);
    editor_->SetCaret({0, editor_->GetStrings().GetCount()});
    SetFocus(editor_->Handle());
  }
  graphics::Bitmap Picture() {
    InvalidateRect(editor_->Handle(), nullptr, false);
    UpdateWindow(editor_->Handle());
    Pump();
    return CaptureWindow(editor_->Handle(), true);
  }
  TateHLStyle* Style(const char16_t* name) { return editor_->Highlighter()->GetStyles().FindOrAddStyle(name); }
  // Line revisions 0, 1, 2, 0, ... with the source at revision 1, saved at 1.
  void MarkRevisions() {
    auto& source = editor_->GetSource();
    for (std::int32_t y = 0; y < source.Strings().GetCount(); ++y) source.Strings().GetRow(y)->SetRevision(y % 3);
    while (source.Revision() < 1) source.NextRevision();
    source.ResetModified();
    ASSERT_EQ(source.SavedRevision(), 1);
  }

  // A file rendered as `pwhost editor render` does.
  graphics::Bitmap Render(const std::string& text, TateRenderSettings settings) {
    const std::string file = scratch.Utf8File("text.cpp");
    test::WriteFileBytes(file, text);
    settings.SchemeKind = 2;
    TateRenderResult result;
    EXPECT_TRUE(RenderEditorFile(Utf8ToWide(file), settings, result));
    return result.Picture;
  }

  test::ScratchDir scratch;
  HWND host_ = 0;
  std::unique_ptr<TcvEditor> editor_;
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

// ---- The control set up directly: settings a file's render has no option for ------------------

const std::u16string kCppText = Utf8ToWide(kCpp);

TEST_F(EditorGoldenTest, PascalWithGutterAndNumbers) {
  Open(
      u"program Hello;\n{ a comment }\nvar\n  i: Integer;\nbegin\n  for i := 1 to 3 do\n    WriteLn('Hi ', i);\nend.\n",
      1, 420, 170);
  editor_->VisualProperties().Gutter().LineNumbers().SetStartFrom(10);
  ::pw::testing::CheckGolden(Picture(), kFolder, "painter_pascal.png");
}

TEST_F(EditorGoldenTest, CollapsedBlockWithMarkerAndOutlineTree) {
  Open(u"void f() {\n  if (x) {\n    a();\n    b();\n  }\n  g();\n}\nint y;\nvoid h() {\n  z();\n}\n", 2, 420, 170);
  auto& strings = editor_->GetStrings();
  strings.AddBlock(0, 6);
  strings.AddBlock(1, 4);
  strings.AddBlock(8, 10)->Collapse(false);
  const auto picture = Picture();
  EXPECT_EQ(editor_->LastPaintedLine(), 11);  // lines 9 and 10 are folded away
  ::pw::testing::CheckGolden(picture, kFolder, "painter_outline.png");
}

TEST_F(EditorGoldenTest, ChangeBarsAndTheRightMargin) {
  Open(kCppText, 2, 420, 170);
  MarkRevisions();
  editor_->VisualProperties().RightMargin().SetVisible(true);
  editor_->VisualProperties().RightMargin().SetPosition(240);
  ::pw::testing::CheckGolden(Picture(), kFolder, "painter_changes_margin.png");
}

TEST_F(EditorGoldenTest, BoldItalicAndUnderlineStyles) {
  Open(u"int value = 42; // note\nreturn \"text\";\n", 2, 300, 60);
  Style(u"Comment")->SetFontStyle(fsItalic);
  Style(u"String")->SetFontStyle(fsUnderline);
  Style(u"Number")->SetFontStyle(fsBold | fsItalic);
  Style(u"Number")->SetBackColor(0xC0FFFF);
  ::pw::testing::CheckGolden(Picture(), kFolder, "painter_styles.png");
}

TEST_F(EditorGoldenTest, TheReadOnlyViewShowsNoChanges) {
  Open(kCppText, 2, 420, 170);
  MarkRevisions();
  editor_->SetSelection(1, {6, 2, 12, 4});
  const auto editable = Picture();
  const std::int32_t bar = editor_->Painter().GutterWidth();
  const std::int32_t h = editor_->Painter().LineHeight();
  EXPECT_EQ(editable.GetPixel(bar, 2 * h + 5) & 0xFFFFFF, 0xFFFF00u) << "a change bar while editable";
  editor_->SetReadOnly(true);
  const auto readOnly = Picture();
  // Read-only: the revisions are none, so no change bar shows; the text, the selection and the
  // gutter keep their colours.
  EXPECT_NE(readOnly.GetPixel(bar, 2 * h + 5) & 0xFFFFFF, 0xFFFF00u);
  EXPECT_NE(readOnly.GetPixel(bar, 1 * h + 5) & 0xFFFFFF, 0x00FF00u);
  const std::int32_t textLeft = editor_->Painter().TextLeft();
  EXPECT_EQ(readOnly.GetPixel(textLeft, 3 * h + 1), editable.GetPixel(textLeft, 3 * h + 1)) << "the selection";
  ::pw::testing::CheckGolden(readOnly, kFolder, "editor_readonly.png");
}

}  // namespace
}  // namespace pw::editor

namespace pw::editor {
namespace {

// The bracket pair around the caret drawn in its colours (a red pair on yellow here), the caret
// inverted beside it.
TEST_F(EditorGoldenTest, TheBracketPairAroundTheCaret) {
  Open(u"int f(int a) {\n  return g(a, (a + 1));\n}\n", 2, 300, 60);
  auto& brackets = editor_->VisualProperties().CurrentBrackets();
  brackets.SetFontColor(0x0000FF);
  brackets.SetColor(0x00FFFF);
  editor_->GetSource().SetCaretXY(13, 1);  // after "return g(a, "
  EXPECT_EQ(editor_->Context().Bracket1, (TPoint{10, 1}));
  EXPECT_EQ(editor_->Context().Bracket2, (TPoint{21, 1}));
  ::pw::testing::CheckGolden(Picture(), kFolder, "editor_brackets.png");
}

// CJK and emoji are drawn from the fallback faces, not as empty boxes, and take their drawn
// width: the selection over them ends where the caret stands.
TEST_F(EditorGoldenTest, LatinCjkAndEmojiInOneLine) {
  Open(u"Latin \u4E2D\u6587\u5B57 emoji \U0001F600\U0001F680 end\nsecond", 0, 360, 60);
  editor_->SetSelection(1, {7, 0, 20, 0});
  editor_->SetCaret({20, 0});
  ::pw::testing::CheckGolden(Picture(), kFolder, "editor_cjk_emoji.png");
}

// A disabled control keeps its text, greyed on the disabled colour, with its gutter.
TEST_F(EditorGoldenTest, ADisabledControlIsGreyedWithItsText) {
  Open(kCppText, 2, 320, 150);
  editor_->SetCaret({3, 2});
  editor_->SetEnabled(false);
  ::pw::testing::CheckGolden(Picture(), kFolder, "editor_disabled.png");
}

// The default highlight (no colours of its own) frames the pair in its text colour besides
// making it bold, so it is plain to see: far more pixels differ from the picture without it than
// a bolder glyph changes.
TEST_F(EditorGoldenTest, TheDefaultBracketHighlightIsVisible) {
  Open(u"int f(int a) {\n  return g(a, (a + 1));\n}\n", 2, 300, 60);
  editor_->GetSource().SetCaretXY(13, 1);
  ASSERT_EQ(editor_->Context().Bracket1, (TPoint{10, 1}));
  const graphics::Bitmap shown = Picture();
  editor_->VisualProperties().CurrentBrackets().SetHighLight(false);
  const graphics::Bitmap plain = Picture();
  const std::vector<std::uint32_t> a = shown.ToArgb(), b = plain.ToArgb();
  ASSERT_EQ(a.size(), b.size());
  std::size_t differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i];
  EXPECT_GE(differ, 120u);  // bold alone changes 74
  editor_->VisualProperties().CurrentBrackets().SetHighLight(true);
  ::pw::testing::CheckGolden(Picture(), kFolder, "editor_brackets_default.png");
}

}  // namespace
}  // namespace pw::editor
