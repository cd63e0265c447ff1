// Word wrap of the editor control: where lines break, which lines get rows, the width that
// decides; and the painting pass over the rows (through the painter's recording tap).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "editor/control/editor.h"
#include "openapps/module_resources.h"
#include "platform/ui/message_layer.h"

namespace pw::editor {
namespace {

LRESULT WrapHostProcedure(HWND w, unsigned m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

class WrapFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSW wc;
    wc.lpfnWndProc = WrapHostProcedure;
    wc.lpszClassName = u"PwTestWrapHost";
    RegisterClassW(wc);
  }
  void SetUp() override {
    RegisterModuleResources(&ModuleResourceTable());
    host_ = CreateWindowExW(0, u"PwTestWrapHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, 1200, 1000, 0, nullptr);
    editor_ = std::make_unique<TcvEditor>(nullptr);
    editor_->ParentWindow = host_;
    editor_->VisualProperties().Gutter().SetVisible(false);
    editor_->VisualProperties().RightMargin().SetWordWrap(true);
    editor_->SetScrollBars(0);
  }
  void TearDown() override {
    if (TatePainter::BufferDC()) SetDrawingRecorder(TatePainter::BufferDC(), nullptr);
    editor_.reset();
    DestroyWindow(host_);
    RegisterModuleResources(nullptr);
  }
  // The text in a window whose wrap width W is `width` pixels (no gutter, a 2-pixel client edge).
  void Open(const std::u16string& text, std::int32_t width, std::int32_t height = 200) {
    editor_->GetStrings().SetText(text);
    editor_->SetBounds(0, 0, width + 2 + 4, height);
    ASSERT_NE(editor_->Handle(), 0u);
    ShowWindow(editor_->Handle(), SW_SHOWNOACTIVATE);
    editor_->WordWrap().RewrapLines(0, MaxInt, 0);
    ASSERT_EQ(editor_->WordWrap().WrapWidth(), width);
  }
  struct Row {
    std::int32_t line, first, last;
    bool operator==(const Row&) const = default;
  };
  std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (std::int32_t i = 0; i < editor_->WrapList().GetCount(); ++i) {
      const TateWrapIndex* r = editor_->WrapList().GetRow(i);
      rows.push_back({r->Line, r->First, r->Last});
    }
    return rows;
  }
  std::int32_t cw() { return editor_->Painter().CharWidthOf(u'x', fsBold); }

  HWND host_ = 0;
  std::unique_ptr<TcvEditor> editor_;
};

using WordWrapTest = WrapFixture;

TEST_F(WordWrapTest, BreaksBeforeTheBlankInFrontOfTheOverflowingWord) {
  Open(u"hello world foo", 12 * cw() + cw() / 2);
  // The first row shows "hello world"; the second begins with the blank.
  EXPECT_EQ(Rows(), (std::vector<Row>{{0, 0, 11}, {0, 11, MaxInt}}));
}

TEST_F(WordWrapTest, AWordWithoutDelimitersBreaksAtTheOverflowingCharacter) {
  Open(u"abcdefghijklmnop", 9 * cw() + cw() / 2);
  EXPECT_EQ(Rows(), (std::vector<Row>{{0, 0, 9}, {0, 9, MaxInt}}));
}

TEST_F(WordWrapTest, AFirstCharacterWiderThanTheWidthStaysOnOneRow) {
  Open(u"abcdef", cw() / 2);
  EXPECT_EQ(Rows(), (std::vector<Row>{{0, 0, MaxInt}}));
}

TEST_F(WordWrapTest, EmptyLinesAndUnwrappedLinesHaveOneRow) {
  Open(u"\n" + std::u16string(300, u'x') + u"\n", 100);
  EXPECT_EQ(Rows().front(), (Row{0, 0, MaxInt}));
  EXPECT_GT(Rows().size(), 3u);
  editor_->VisualProperties().RightMargin().SetWordWrap(false);
  editor_->VisualPropertiesChanged();
  EXPECT_EQ(Rows(), (std::vector<Row>{{0, 0, MaxInt}, {1, 0, MaxInt}, {2, 0, MaxInt}}));
}

TEST_F(WordWrapTest, AVisibleMarginDecidesTheWidth) {
  Open(std::u16string(60, u'x'), 700);
  EXPECT_EQ(Rows().size(), 1u);
  editor_->VisualProperties().RightMargin().SetPosition(200);
  editor_->VisualProperties().RightMargin().SetVisible(true);
  editor_->VisualPropertiesChanged();
  EXPECT_EQ(editor_->WordWrap().WrapWidth(), 200);
  EXPECT_EQ(Rows().front(), (Row{0, 0, 200 / cw()}));
}

TEST_F(WordWrapTest, EveryRowTakesAtLeastOneCharacter) {
  // A proportional font: a wide letter after narrow ones starts a row it overflows on its own.
  editor_->Font().SetName(u"Tahoma");
  editor_->FontChanged();
  auto& painter = editor_->Painter();
  painter.UpdateFont();
  const std::int32_t narrow = painter.CharWidthOf(u'i', fsBold), wide = painter.CharWidthOf(u'W', fsBold);
  ASSERT_GT(wide, 2 * narrow + 1);
  Open(u"iiWii", 2 * narrow + 1);
  EXPECT_EQ(Rows(), (std::vector<Row>{{0, 0, 2}, {0, 2, 3}, {0, 3, MaxInt}}));
}

TEST_F(WordWrapTest, CollapsedLinesGetNoRows) {
  Open(u"a\nb\nc\nd", 300);
  editor_->GetStrings().AddBlock(0, 2)->Collapse(false);
  editor_->WordWrap().RewrapLines(0, MaxInt, 0);
  std::vector<std::int32_t> lines;
  for (const Row& r : Rows()) lines.push_back(r.line);
  EXPECT_EQ(lines, (std::vector<std::int32_t>{0, 3}));
}

TEST_F(WordWrapTest, ResizingKeepsTheTopLine) {
  std::u16string text;
  for (int i = 0; i < 40; ++i) text += std::u16string(30, static_cast<char16_t>(u'a' + i % 26)) + u"\n";
  Open(text, 20 * cw(), 200);
  editor_->SetTopLine(21);  // a row of line 10
  TPoint real;
  editor_->WrapList().WrapToReal({0, editor_->TopLine()}, real);
  const std::int32_t line = real.Y;
  editor_->SetBounds(0, 0, 10 * cw() + 6, 200);
  editor_->WrapList().WrapToReal({0, editor_->TopLine()}, real);
  EXPECT_EQ(real.Y, line);
  EXPECT_EQ(real.X, 0);  // the line's first row
}

// A window laid out in several steps before its first paint wraps the text once, at the width
// it has then, with the rows a whole rewrap at that width makes; a later size change wraps again
// once, when the view is next read.
TEST_F(WordWrapTest, SizeChangesBeforeTheFirstPaintWrapOnce) {
  std::u16string text;
  for (int i = 0; i < 300; ++i)
    text += u"word word word word word word word word " + std::u16string(i % 7, u'x') + u"\n";
  // The text comes before the window, as a form loads it.
  editor_->ParentWindow = 0;
  editor_->GetStrings().SetText(text);
  editor_->ParentWindow = host_;
  editor_->SetBounds(0, 0, 40 * cw() + 6, 200);
  ASSERT_NE(editor_->Handle(), 0u);
  ShowWindow(editor_->Handle(), SW_SHOWNOACTIVATE);
  for (const std::int32_t columns : {30, 12, 17}) editor_->SetBounds(0, 0, columns * cw() + 6, 200);
  UpdateWindow(editor_->Handle());
  EXPECT_EQ(editor_->WordWrap().Passes(), 1);
  const std::vector<Row> rows = Rows();
  EXPECT_GT(rows.size(), 600u);
  EXPECT_EQ(editor_->DisplayRowCount(), static_cast<std::int32_t>(rows.size()));
  editor_->WrapList().Clear();
  editor_->WordWrap().RewrapLines(0, MaxInt, 0);
  EXPECT_EQ(Rows(), rows);
  const std::int32_t passes = editor_->WordWrap().Passes();
  editor_->SetBounds(0, 0, 25 * cw() + 6, 200);
  editor_->SetBounds(0, 0, 60 * cw() + 6, 200);
  EXPECT_EQ(editor_->WordWrap().Passes(), passes);
  EXPECT_EQ(Rows().size(), 301u);  // one row a line (and the empty last line)
  EXPECT_EQ(editor_->WordWrap().Passes(), passes + 1);
}

TEST_F(WordWrapTest, EditsRewrapTheirLines) {
  Open(u"aaaa aaaa aaaa\nbb\ncccc cccc cccc", 10 * cw() + cw() / 2);
  ASSERT_EQ(Rows().size(), 5u);
  auto& source = editor_->GetSource();
  source.ReplaceLine(1, u"bbbb bbbb bbbb");  // one row becomes two
  EXPECT_EQ(Rows(),
            (std::vector<Row>{{0, 0, 9}, {0, 9, MaxInt}, {1, 0, 9}, {1, 9, MaxInt}, {2, 0, 9}, {2, 9, MaxInt}}));
  source.ReplaceLine(1, u"bbbbbbb bbbbbb");  // the same number of rows, other breaks
  EXPECT_EQ(Rows(),
            (std::vector<Row>{{0, 0, 9}, {0, 9, MaxInt}, {1, 0, 7}, {1, 7, MaxInt}, {2, 0, 9}, {2, 9, MaxInt}}));
  editor_->SetCaretPos({0, 1});
  source.NewLine();  // a line more: the later rows move down
  std::vector<std::int32_t> lines;
  for (const Row& r : Rows()) lines.push_back(r.line);
  EXPECT_EQ(lines, (std::vector<std::int32_t>{0, 0, 1, 2, 2, 3, 3}));
}

TEST(WrapIndexChangeTest, FindingRowsBySearchGivesTheSameRowsAsWalkingThemAll) {
  // The walk over every row, as the index once did it.
  struct Plain {
    std::int32_t line, first, last;
    bool operator==(const Plain&) const = default;
  };
  auto walk = [](std::vector<Plain> rows, std::int32_t from, std::int32_t to, std::int32_t delta, std::int32_t count) {
    std::vector<Plain> out;
    for (Plain r : rows) {
      if (r.line >= count - delta) continue;
      if (delta != 0 && r.line > to - delta) r.line += delta;
      else if (from <= r.line && r.line <= to - delta) continue;
      out.push_back(r);
    }
    return out;
  };
  std::mt19937 random(7);
  for (int round = 0; round < 500; ++round) {
    TateWrapList index;
    std::vector<Plain> rows;
    const std::int32_t lines = 1 + static_cast<std::int32_t>(random() % 12);
    for (std::int32_t y = 0; y < lines; ++y) {
      const std::int32_t parts = 1 + static_cast<std::int32_t>(random() % 3);
      for (std::int32_t k = 0; k < parts; ++k) {
        const std::int32_t end = k + 1 == parts ? MaxInt : 10 * (k + 1) + 1;
        index.AddRow(y, end, 10 * k);
        rows.push_back({y, 10 * k, end == MaxInt ? MaxInt : end - 1});
      }
    }
    const std::int32_t delta = static_cast<std::int32_t>(random() % 7) - 3;
    const std::int32_t from = static_cast<std::int32_t>(random() % lines);
    const std::int32_t to = from + static_cast<std::int32_t>(random() % 4);
    const std::int32_t count = std::max(lines + delta, 0);
    index.LinesChanged(from, to, delta, count);
    std::vector<Plain> got;
    for (std::int32_t i = 0; i < index.GetCount(); ++i)
      got.push_back({index.GetRow(i)->Line, index.GetRow(i)->First, index.GetRow(i)->Last});
    ASSERT_EQ(got, walk(rows, from, to, delta, count)) << "round " << round;
  }
}

// ---- The painting pass -------------------------------------------------------------------------

// While lines are left to wrap, the vertical bar's range is the rows made plus an estimate of the
// rest (each line's length at the average character width over the wrap width); once every line
// is wrapped it is exact. A short text is wrapped for the bar at once.
TEST_F(WordWrapTest, TheScrollBarEstimatesTheRowsNotWrappedYet) {
  editor_->SetScrollBars(2);
  const auto range = [&] {
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    GetScrollInfo(editor_->Handle(), SB_VERT, &si);
    return si.nMax;
  };
  std::u16string text;
  for (int i = 0; i < 5000; ++i) text += u"word word word word word word word word word word word word\n";
  const auto show = [&](const std::u16string& t) {  // the bar takes its width off the client area
    editor_->GetStrings().SetText(t);
    editor_->SetBounds(0, 0, 40 * cw(), 200);
    ShowWindow(editor_->Handle(), SW_SHOWNOACTIVATE);
    UpdateWindow(editor_->Handle());
    editor_->UpdateScrollBars();  // as the message a size change posts does
  };
  show(text);
  ASSERT_FALSE(editor_->WrapList().Complete());
  const std::int32_t estimated = range();
  const std::int32_t exact = editor_->MaxTopLine();  // reads every line
  EXPECT_EQ(exact, 10000);                           // two rows a line and the empty last line
  EXPECT_NEAR(estimated, exact, exact / 5);
  editor_->UpdateScrollBars();
  EXPECT_EQ(range(), exact);

  show(u"word word word word word word word word word word word word\nshort");
  EXPECT_TRUE(editor_->WrapList().Complete());
  EXPECT_EQ(range(), editor_->MaxTopLine());
}

// The index wraps what is read: opening a long text and painting it wraps the rows in view only.
// Every answer after random edits, scrolls, resizes, caret moves and selections is the one of an
// editor of the same text whose index is read whole after every step (a whole wrap), and at the
// end the rows are the ones each line wraps into on its own.
TEST_F(WordWrapTest, TheIndexWrapsWhatIsReadAndAnswersAsAWholeWrap) {
  std::mt19937 rng(65);
  const auto pick = [&rng](std::int32_t n) { return static_cast<std::int32_t>(rng() % static_cast<unsigned>(n)); };
  const auto words = [&](std::int32_t count) {
    std::u16string s;
    for (std::int32_t i = 0; i < count; ++i) {
      s += std::u16string(static_cast<std::size_t>(1 + pick(9)), static_cast<char16_t>(u'a' + pick(26)));
      s += pick(9) == 0 ? u"\t" : u" ";
    }
    return s;
  };
  std::u16string text;
  for (std::int32_t i = 0; i < 3000; ++i) text += words(pick(4) == 0 ? pick(60) : pick(6)) + u"\n";

  TcvEditor whole(nullptr);
  whole.ParentWindow = host_;
  whole.VisualProperties().Gutter().SetVisible(false);
  whole.VisualProperties().RightMargin().SetWordWrap(true);
  whole.SetScrollBars(0);
  TcvEditor& lazy = *editor_;
  for (TcvEditor* e : {&lazy, &whole}) {
    e->GetStrings().SetText(text);
    e->SetBounds(0, 0, 40 * cw() + 6, 300);
    ASSERT_NE(e->Handle(), 0u);
    ShowWindow(e->Handle(), SW_SHOWNOACTIVATE);
    UpdateWindow(e->Handle());
  }
  // Only the rows in view (and a chunk of lines after them) are wrapped.
  EXPECT_LE(lazy.WrapList().IndexedCount(), 2 * TateWrapList::kFillChunk + 20);
  EXPECT_FALSE(lazy.WrapList().Complete());

  const auto both = [&](const auto& step) {
    step(lazy);
    step(whole);
    whole.WrapList().GetCount();  // read whole
  };
  std::int32_t stillLazy = 0;
  for (std::int32_t round = 0; round < 600; ++round) {
    const std::int32_t lines = lazy.GetStrings().GetCount();
    const std::int32_t kind = pick(13);
    const std::int32_t line = pick(std::max(lines, 1)), column = pick(30);
    const std::int32_t amount = pick(40);
    const std::u16string piece = words(1 + pick(8)), replaced = words(amount);
    const bool jump = pick(3) == 0;
    SCOPED_TRACE("round " + std::to_string(round) + " kind " + std::to_string(kind));
    switch (kind) {
      case 0: both([&](TcvEditor& e) { e.SetBounds(0, 0, (8 + amount) * cw() + 6, 100 + 10 * (amount % 30)); }); break;
      case 1: both([&](TcvEditor& e) { e.SetTopLine(jump ? amount * 150 : e.TopLine() + amount - 20); }); break;
      case 2: {
        static constexpr std::int32_t codes[] = {SB_LINEUP, SB_LINEDOWN, SB_PAGEUP,       SB_PAGEDOWN,
                                                 SB_TOP,    SB_BOTTOM,   SB_THUMBPOSITION};
        const std::int32_t code = codes[pick(7)];
        const auto wp = static_cast<WPARAM>(code | ((amount * 37) << 16));
        both([&](TcvEditor& e) { SendMessageW(e.Handle(), WM_VSCROLL, wp, 0); });
        break;
      }
      case 3:
        both([&](TcvEditor& e) {
          e.GetSource().SetCaretXY(column, jump ? line : std::min(e.TopLine() / 2 + amount, lines - 1));
        });
        break;
      case 4: {
        static constexpr std::uint8_t moves[] = {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15, 49, 50};
        const std::uint8_t move = moves[pick(16)];
        both([&](TcvEditor& e) { e.ExecuteMoveCommand(static_cast<TateCommand>(move)); });
        break;
      }
      case 5: both([&](TcvEditor& e) { e.GetSource().InsertText(piece, 0); }); break;
      case 6: both([&](TcvEditor& e) { e.GetSource().NewLine(); }); break;
      case 7: both([&](TcvEditor& e) { e.GetSource().DeleteText(1 + amount % 5); }); break;
      case 8: both([&](TcvEditor& e) { e.GetSource().ReplaceLine(line, replaced); }); break;
      case 9: both([&](TcvEditor& e) { e.GetStrings().InsertLine(line, piece); }); break;
      case 10:
        if (lines > 1) both([&](TcvEditor& e) { e.GetStrings().Delete(line); });
        break;
      case 11: {
        static constexpr std::uint8_t selects[] = {0, 1, 4, 5, 13, 14, 15};
        const std::uint8_t select = selects[pick(7)];
        both([&](TcvEditor& e) { e.ExecuteSelectCommand(static_cast<TateCommand>(select)); });
        break;
      }
      default: both([&](TcvEditor& e) { UpdateWindow(e.Handle()); }); break;
    }
    if (!lazy.WrapList().Complete()) ++stillLazy;
    ASSERT_EQ(lazy.GetStrings().GetText(), whole.GetStrings().GetText());
    ASSERT_EQ(lazy.TopLine(), whole.TopLine());
    ASSERT_EQ(lazy.GetCaret(), whole.GetCaret());
    ASSERT_EQ(lazy.View().GetBottomLine(), whole.View().GetBottomLine());
    ASSERT_EQ(lazy.SelectionMode(), whole.SelectionMode());
    ASSERT_EQ(lazy.GetSelectionRect(), whole.GetSelectionRect());
    if (round % 10 == 0) {
      ASSERT_EQ(lazy.GetSelText(), whole.GetSelText());
    }
    ASSERT_EQ(lazy.TextToClient(lazy.GetCaret()).y, whole.TextToClient(whole.GetCaret()).y);
    const POINT point{pick(300), pick(300)};
    ASSERT_EQ(lazy.ClientToText(point), whole.ClientToText(point));
    // Conversions near the view, and now and then anywhere.
    for (std::int32_t i = 0; i < 4; ++i) {
      const bool far = pick(20) == 0;
      const TPoint real{pick(80), far ? pick(lines + 5) : std::max(lazy.GetCaret().Y + pick(40) - 20, 0)};
      TPoint a, b;
      lazy.WrapList().RealToWrap(real, false, a);
      whole.WrapList().RealToWrap(real, false, b);
      ASSERT_EQ(a, b) << real.X << "," << real.Y;
      const TPoint row{pick(80), far ? pick(lines * 3) : std::max(lazy.TopLine() + pick(60) - 20, 0)};
      lazy.WrapList().WrapToReal(row, a);
      whole.WrapList().WrapToReal(row, b);
      ASSERT_EQ(a, b) << row.X << "," << row.Y;
      ASSERT_EQ(lazy.WrapList().FindRow(real), whole.WrapList().FindRow(real));
    }
  }
  EXPECT_GT(stillLazy, 100);  // most of the session ran on a partial index
  EXPECT_EQ(lazy.DisplayRowCount(), whole.DisplayRowCount());
  EXPECT_EQ(lazy.MaxTopLine(), whole.MaxTopLine());
  std::vector<Row> own;
  for (std::int32_t y = 0; y < lazy.GetStrings().GetCount(); ++y) {
    const WideString line = lazy.GetSource().TabStops().ExpandTabs(lazy.GetStrings().Get(y));
    for (std::int32_t p = 1, start = 0; p == 1 || static_cast<std::int32_t>(line.size()) >= p; start = p - 1) {
      p = line.empty() ? MaxInt : lazy.WordWrap().FindWrapPos(line, p);
      own.push_back({y, start, p == MaxInt ? MaxInt : p - 1});
      if (p == MaxInt) break;
    }
  }
  EXPECT_EQ(Rows(), own);
  std::vector<Row> reference;
  for (std::int32_t i = 0; i < whole.WrapList().GetCount(); ++i) {
    const TateWrapIndex* r = whole.WrapList().GetRow(i);
    reference.push_back({r->Line, r->First, r->Last});
  }
  EXPECT_EQ(own, reference);
}

class PaintPassTest : public WrapFixture {
 protected:
  // The characters the painter drew in one paint of the whole client area, joined per row top.
  std::map<std::int32_t, std::string> Texts() {
    std::map<std::int32_t, std::string> rows;
    InvalidateRect(editor_->Handle(), nullptr, false);
    UpdateWindow(editor_->Handle());
    if (!TatePainter::BufferDC()) return rows;
    SetDrawingRecorder(TatePainter::BufferDC(), [&](const std::string& line) {
      if (line.rfind("text ", 0) != 0) return;
      std::istringstream in(line.substr(5));
      std::int32_t x = 0, y = 0;
      in >> x >> y;
      const std::size_t quote = line.find('"');
      rows[y] += line.substr(quote + 1, line.size() - quote - 2);
    });
    InvalidateRect(editor_->Handle(), nullptr, false);
    UpdateWindow(editor_->Handle());
    SetDrawingRecorder(TatePainter::BufferDC(), nullptr);
    return rows;
  }
};

TEST_F(PaintPassTest, WrappedRowsShowTheirSegments) {
  Open(u"abcdefghijklmnopqrstuvwxyz", 10 * cw() + cw() / 2);
  ASSERT_EQ(Rows(), (std::vector<Row>{{0, 0, 10}, {0, 10, 20}, {0, 20, MaxInt}}));
  const std::int32_t h = editor_->Painter().LineHeight();
  EXPECT_EQ(Texts(), (std::map<std::int32_t, std::string>{{0, "abcdefghij"}, {h, "klmnopqrst"}, {2 * h, "uvwxyz"}}));
}

TEST_F(PaintPassTest, ADisabledControlPaintsItsTextAHiddenOneNothing) {
  Open(u"some text", 300);
  const auto shown = Texts();
  ASSERT_FALSE(shown.empty());
  editor_->SetEnabled(false);
  EXPECT_EQ(Texts(), shown);
  editor_->SetEnabled(true);
  editor_->SetVisible(false);
  EXPECT_TRUE(Texts().empty());
}

TEST_F(PaintPassTest, NoLinesNoRows) {
  Open(u"x", 300);
  editor_->GetStrings().Clear();
  ASSERT_EQ(editor_->GetStrings().GetCount(), 0);
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(editor_->FirstPaintedLine(), -1);
}

TEST_F(PaintPassTest, OnlyTheRowsThatMeetTheUpdateRegionArePainted) {
  Open(u"first\nsecond\nthird\nfourth", 300);
  const std::int32_t h = editor_->Painter().LineHeight();
  ASSERT_EQ(Texts().size(), 4u);
  std::map<std::int32_t, std::string> rows;
  SetDrawingRecorder(TatePainter::BufferDC(), [&](const std::string& line) {
    if (line.rfind("text ", 0) != 0) return;
    std::istringstream in(line.substr(5));
    std::int32_t x = 0, y = 0;
    in >> x >> y;
    const std::size_t quote = line.find('"');
    rows[y] += line.substr(quote + 1, line.size() - quote - 2);
  });
  const RECT part{0, 2 * h + 1, 50, 2 * h + 3};  // inside the third row
  InvalidateRect(editor_->Handle(), &part, false);
  UpdateWindow(editor_->Handle());
  SetDrawingRecorder(TatePainter::BufferDC(), nullptr);
  EXPECT_EQ(rows, (std::map<std::int32_t, std::string>{{2 * h, "third"}}));
}

TEST_F(PaintPassTest, RevisionsAreNoneWhileReadOnly) {
  Open(u"text", 300);
  editor_->GetSource().ReplaceLine(0, u"edited");
  Texts();
  EXPECT_GT(editor_->Context().ChangeTracking, 0);
  editor_->SetReadOnly(true);
  Texts();
  EXPECT_EQ(editor_->Context().ChangeTracking, -1);
  EXPECT_EQ(editor_->Context().SavedStamp, -1);
}

TEST_F(PaintPassTest, FormattingMarksInTheRowsText) {
  editor_->VisualProperties().RightMargin().SetWordWrap(false);
  editor_->GetSource().SourceProperties().SetTabStopColumns(u"4");
  Open(u"a\tb\na b\n\tx", 300);
  const std::int32_t h = editor_->Painter().LineHeight();
  // Off: blanks as they are, tabs expanded, no line-end mark.
  EXPECT_EQ(Texts(), (std::map<std::int32_t, std::string>{{0, "a   b"}, {h, "a b"}, {2 * h, "    x"}}));
  editor_->VisualProperties().Preferences().SetPaintFormattingMarks(true);
  // On: a space is a middle dot, a tab of W cells has its mark in cell max(W / 2 - 1, 0) (the
  // first of three, the second of four), every line ends in the pilcrow.
  EXPECT_EQ(Texts(), (std::map<std::int32_t, std::string>{
                         {0, "a\u00BB  b\u00B6"}, {h, "a\u00B7b\u00B6"}, {2 * h, " \u00BB  x\u00B6"}}));
}

}  // namespace
}  // namespace pw::editor
