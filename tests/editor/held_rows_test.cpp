// Lines held without their rows in an editor's view: a line whose scan gave its characters one
// style (an empty line, a line inside a comment) keeps only its end state and styles until it is
// painted or its row asked for, and the row made then is the one the scan made. Random edits on
// a file of empty lines (typing, tabs, line breaks, comment and string openers, deletions, undo,
// redo, save points, line marks, scrolling) run in two editors of one highlighter: one whose
// every line is given its row after each step (every row made, as an editor held them before)
// and one that makes rows only as asked. After every step their views are the same pixels (the
// styles and the change bars of the lines in view) and every line ends in the same state; at the
// end every row, made by the lazy editor now, holds the revision of the eager editor's row and
// the styles and state of a plain scan of the whole text.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "editor/control/editor.h"
#include "openapps/module_resources.h"
#include "platform/ui/message_layer.h"

namespace pw::editor {
namespace {

LRESULT HeldRowsHostProcedure(HWND w, unsigned m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

void Pump() {
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

std::int32_t RowsMade(const TateStrings& strings) {
  std::int32_t made = 0;
  for (std::int32_t y = 0; y < strings.GetCount(); ++y) made += strings.ExistingRow(y) ? 1 : 0;
  return made;
}

class HeldRowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSW wc;
    wc.lpfnWndProc = HeldRowsHostProcedure;
    wc.lpszClassName = u"PwTestHeldRowsHost";
    RegisterClassW(wc);
  }
  void SetUp() override {
    RegisterModuleResources(&ModuleResourceTable());
    host_ = CreateWindowExW(0, u"PwTestHeldRowsHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 400, 0, nullptr);
    ASSERT_NE(host_, 0u);
    eager_ = std::make_unique<TcvEditor>(nullptr);
    lazy_ = std::make_unique<TcvEditor>(nullptr);
    eager_->Highlighter()->CreateBuiltInParsers(2, TateBuiltInStyleNames{});  // C++: comments span lines
    std::int32_t left = 0;
    for (TcvEditor* e : {eager_.get(), lazy_.get()}) {
      e->ParentWindow = host_;
      e->SetBounds(left, 0, 420, 300);
      left += 440;
    }
  }
  void TearDown() override {
    lazy_.reset();
    eager_.reset();
    DestroyWindow(host_);
    Pump();
    RegisterModuleResources(nullptr);
  }
  // Both editors load the bytes as the render command does (the text, then the highlighter).
  void Load(const std::string& bytes) {
    for (TcvEditor* e : {eager_.get(), lazy_.get()}) {
      ASSERT_TRUE(e->GetStrings().LoadFromBytes(bytes));
      if (e == eager_.get()) MakeEveryRow();
      e->SetHighlighter(eager_->Highlighter());
      e->GetSource().UndoManager().Clear();
      ASSERT_NE(e->Handle(), 0u);
      ShowWindow(e->Handle(), SW_SHOWNOACTIVATE);
      e->UpdateScrollBars();
    }
    Settle();
  }
  void MakeEveryRow() {
    TateStrings& strings = eager_->GetStrings();
    for (std::int32_t y = 0; y < strings.GetCount(); ++y) strings.GetRow(y);
  }
  // Paints both views, the eager editor's scan into rows made for every line.
  void Settle() {
    MakeEveryRow();
    for (TcvEditor* e : {eager_.get(), lazy_.get()}) UpdateWindow(e->Handle());
    Pump();
    MakeEveryRow();
  }
  // The views' pixels and every line's text and end state (the lazy editor's rows not made).
  void ExpectSameViewsAndStates(const std::string& step) {
    const TateStrings &a = eager_->GetStrings(), &b = lazy_->GetStrings();
    ASSERT_EQ(a.GetText(), b.GetText()) << step;
    for (std::int32_t y = 0; y < a.GetCount(); ++y) ASSERT_EQ(a.LineState(y), b.LineState(y)) << step << ", line " << y;
    ASSERT_EQ(eager_->TopLine(), lazy_->TopLine()) << step;
    ASSERT_EQ(CaptureWindow(eager_->Handle(), true).Bytes(), CaptureWindow(lazy_->Handle(), true).Bytes()) << step;
  }
  // Every row of the lazy editor made now: the eager row's revision and block, the styles and
  // end state of one plain scan of the whole text from the root state (the styles of the places
  // scanned: each character and the two blanks after the line).
  void ExpectSameRows() {
    TateStrings &a = eager_->GetStrings(), &b = lazy_->GetStrings();
    TateHighLighter* highlighter = eager_->Highlighter();
    TateHLStateInternal* state = highlighter->GetRootState();
    for (std::int32_t y = 0; y < a.GetCount(); ++y) {
      const WideString text = lazy_->GetSource().TabStops().ExpandTabs(b.Get(y));
      TateHLRow scan(new TateLineData(nullptr), nullptr);
      highlighter->ScanLine(state, text, &scan);
      state = scan.GetState() ? scan.GetState() : highlighter->GetRootState();
      TateHLRow *ra = a.GetRow(y), *rb = b.GetRow(y);
      ASSERT_EQ(rb->GetState(), scan.GetState()) << "line " << y;
      ASSERT_EQ(ra->GetState(), scan.GetState()) << "line " << y;
      ASSERT_EQ(ra->GetRevision(), rb->GetRevision()) << "line " << y;
      ASSERT_EQ(ra->GetBlock(), a.RootBlock()) << "line " << y;
      ASSERT_EQ(rb->GetBlock(), b.RootBlock()) << "line " << y;
      ASSERT_EQ(rb->GetCount(), scan.GetCount()) << "line " << y;
      for (std::int32_t i = 1; i <= static_cast<std::int32_t>(text.size()) + 2; ++i) {
        ASSERT_EQ(rb->StyleAt(i), scan.StyleAt(i)) << y << ":" << i;
        ASSERT_EQ(ra->StyleAt(i), scan.StyleAt(i)) << y << ":" << i;
      }
    }
  }

  HWND host_ = 0;
  std::unique_ptr<TcvEditor> eager_, lazy_;
};

TEST_F(HeldRowsTest, ALoadedViewMakesRowsOnlyForTheLinesItShows) {
  Load(std::string(5000, '\n'));
  TateStrings& strings = lazy_->GetStrings();
  ASSERT_EQ(strings.GetCount(), 5001);
  // The lines in view (and the first line, whose revision the load sets) have rows; every other
  // line is held with the state its scan ended in.
  EXPECT_LE(RowsMade(strings), lazy_->View().VisibleRows() + 2);
  EXPECT_EQ(strings.ExistingRow(4000), nullptr);
  EXPECT_NE(strings.LineState(4000), nullptr);
  ExpectSameViewsAndStates("loaded");
  // Scrolled to the end: the rows of the lines shown there are made, scanned as the eager ones.
  for (TcvEditor* e : {eager_.get(), lazy_.get()}) e->SetTopLine(4990);
  Settle();
  EXPECT_NE(strings.ExistingRow(4995), nullptr);
  EXPECT_EQ(strings.ExistingRow(4000), nullptr);
  ExpectSameViewsAndStates("scrolled");
  // Deleting held lines records their revisions without making their rows.
  for (TcvEditor* e : {eager_.get(), lazy_.get()}) e->GetSource().ReplaceRange(0, 1000, 0, 3000, u"");
  Settle();
  EXPECT_EQ(strings.GetCount(), 3001);
  EXPECT_LE(RowsMade(strings), 2 * lazy_->View().VisibleRows() + 4);
  ExpectSameViewsAndStates("deleted");
  ExpectSameRows();
}

TEST_F(HeldRowsTest, RandomEditsOnEmptyLinesReadAsEveryRowMade) {
  const std::vector<std::u16string> texts = {
      u"x", u"int n;", u"/*", u"*/", u"\"", u"\tq", u"// c", u"\n", u"a\n/* b\n", u"\n\n", u"/*\ncomment\n\tx\n*/"};
  for (const std::uint32_t seed : {66u, 6601u, 6602u}) {
    SCOPED_TRACE(seed);
    TearDown();
    SetUp();
    Load(std::string(400, '\n'));
    std::mt19937 random(seed);
    auto pick = [&](std::int32_t n) { return static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(n)); };
    for (int step = 0; step < 300; ++step) {
      const std::int32_t lines = eager_->GetStrings().GetCount();
      const std::int32_t kind = pick(10);
      const std::int32_t y = pick(lines), x = pick(8);
      const std::int32_t y2 = std::min(y + pick(4), lines - 1), x2 = pick(8);
      const std::u16string& text = texts[static_cast<std::size_t>(pick(static_cast<std::int32_t>(texts.size())))];
      const std::int32_t top = pick(lines), mark = pick(3);
      for (TcvEditor* e : {eager_.get(), lazy_.get()}) {
        TateEditorSource& source = e->GetSource();
        switch (kind) {
          case 0:
          case 1:
          case 2: source.ReplaceRange(x, y, x, y, text); break;
          case 3: source.ReplaceRange(x, y, x2, y2, u""); break;
          case 4: source.ReplaceRange(x, y, x2, y2, text); break;
          case 5: source.Undo(); break;
          case 6: source.Redo(); break;
          case 7: e->SetTopLine(top); break;
          case 8: source.ResetModified(); break;
          default: source.SetLineMark(static_cast<std::uint8_t>(mark), y); break;
        }
      }
      Settle();
      ExpectSameViewsAndStates("step " + std::to_string(step) + " kind " + std::to_string(kind));
      if (HasFatalFailure()) return;
    }
    EXPECT_LT(RowsMade(lazy_->GetStrings()), RowsMade(eager_->GetStrings()));
    // Shown to the end, so that every line is scanned, then every row made and compared.
    for (TcvEditor* e : {eager_.get(), lazy_.get()}) e->SetTopLine(e->MaxTopLine());
    Settle();
    ExpectSameViewsAndStates("at the end");
    ExpectSameRows();
  }
}

}  // namespace
}  // namespace pw::editor
