// The word-wrap row index: order, look-up, both conversions, and the bookkeeping after edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "editor/control/wrap_list.h"

namespace pw::editor {
namespace {

// Line 0 in two rows (columns 0..9, 10..end), line 1 in one, line 3 in three (0..9, 10..19,
// 20..end), line 2 none. The end argument is the 1-based position of the next row's first
// character.
void Fill(TateWrapList& w) {
  w.AddRow(3, 21, 10);
  w.AddRow(0, 11, 0);
  w.AddRow(3, MaxInt, 20);
  w.AddRow(1, MaxInt, 0);
  w.AddRow(0, MaxInt, 10);
  w.AddRow(3, 11, 0);
}

TEST(WrapListTest, RowsInOrder) {
  TateWrapList w;
  Fill(w);
  ASSERT_EQ(w.GetCount(), 6);
  const std::int32_t expected[][3] = {{0, 10, 0}, {0, MaxInt, 10}, {1, MaxInt, 0},
                                      {3, 10, 0}, {3, 20, 10},     {3, MaxInt, 20}};
  for (std::int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(w.GetRow(i)->Line, expected[i][0]);
    EXPECT_EQ(w.GetRow(i)->Last, expected[i][1]);
    EXPECT_EQ(w.GetRow(i)->First, expected[i][2]);
  }
  EXPECT_THROW(w.GetRow(6), EListError);
  // A second row of the same line and end takes the place of the first.
  w.AddRow(1, MaxInt, 5);
  ASSERT_EQ(w.GetCount(), 6);
  EXPECT_EQ(w.GetRow(2)->First, 5);
  w.Clear();
  EXPECT_EQ(w.GetCount(), 0);
}

TEST(WrapListTest, Conversions) {
  TateWrapList w;
  TPoint r;
  // No rows: unchanged, a negative line raised to 0.
  w.RealToWrap({5, -2}, false, r);
  EXPECT_EQ(r, (TPoint{5, 0}));
  w.WrapToReal({5, 7}, r);
  EXPECT_EQ(r, (TPoint{5, 7}));
  EXPECT_EQ(w.FindRow({0, 0}), -1);

  Fill(w);
  struct {
    TPoint text, screen;
  } cases[] = {
      {{0, 0}, {0, 0}},           {{9, 0}, {9, 0}}, {{10, 0}, {0, 1}}, {{15, 0}, {5, 1}},
      {{4, 1}, {4, 2}},           {{0, 3}, {0, 3}}, {{12, 3}, {2, 4}}, {{25, 3}, {5, 5}},
      {{MaxInt, 3}, {MaxInt, 5}}, {{2, 5}, {2, 7}}, {{0, 4}, {0, 6}},
  };
  for (const auto& c : cases) {
    w.RealToWrap(c.text, true, r);
    EXPECT_EQ(r, c.screen) << c.text.X << "," << c.text.Y;
  }
  // Back again (the screen row's line and First; MaxInt unchanged; past the rows one line each).
  struct {
    TPoint screen, text;
  } back[] = {
      {{5, 1}, {15, 0}}, {{2, 4}, {12, 3}}, {{MaxInt, 4}, {MaxInt, 3}},
      {{0, -1}, {0, 0}}, {{2, 7}, {2, 5}},  {{1, 6}, {1, 4}},
  };
  for (const auto& c : back) {
    w.WrapToReal(c.screen, r);
    EXPECT_EQ(r, c.text) << c.screen.X << "," << c.screen.Y;
  }
  // Line 2 has no row of its own: the look-up lands on line 3's first row, which does not
  // cover column 12.
  EXPECT_EQ(w.FindRow({12, 2}), -1);
  EXPECT_EQ(w.FindRow({5, 2}), 3);
}

TEST(WrapListTest, LinesChanged) {
  {  // Delta 0: only the rows of the changed lines go.
    TateWrapList w;
    Fill(w);
    w.LinesChanged(0, 1, 0, 4);
    ASSERT_EQ(w.GetCount(), 3);
    EXPECT_EQ(w.GetRow(0)->Line, 3);
  }
  {  // Three lines inserted after line 0: later rows move down by three.
    TateWrapList w;
    Fill(w);
    w.LinesChanged(0, 3, 3, 7);
    ASSERT_EQ(w.GetCount(), 4);
    EXPECT_EQ(w.GetRow(0)->Line, 4);
    EXPECT_EQ(w.GetRow(1)->Line, 6);
    EXPECT_EQ(w.GetRow(3)->Line, 6);
  }
  {  // Two lines removed after line 0: later rows move up, rows past the text go.
    TateWrapList w;
    Fill(w);
    w.LinesChanged(0, 0, -2, 2);
    ASSERT_EQ(w.GetCount(), 3);
    EXPECT_EQ(w.GetRow(0)->Line, 1);
    EXPECT_EQ(w.GetRow(2)->Line, 1);
  }
  {  // The text emptied.
    TateWrapList w;
    Fill(w);
    w.LinesChanged(0, 3, 0, 0);
    EXPECT_EQ(w.GetCount(), 0);
  }
}

// Replacing the rows of a range of lines at once gives the index that removing them and adding the
// new rows one by one gives: random indexes and ranges with a fixed seed.
TEST(WrapListTest, SetLineRowsEqualsRowByRow) {
  std::mt19937 random(65);
  const auto rowsOf = [&](std::int32_t line, std::vector<TateWrapList::TRow>& out) {
    const std::int32_t n = static_cast<std::int32_t>(random() % 4);  // 0 rows: a hidden line
    for (std::int32_t r = 0; r < n; ++r) out.push_back({line, r + 1 == n ? MaxInt : (r + 1) * 10 + 1, r * 10});
  };
  for (int round = 0; round < 300; ++round) {
    const std::int32_t lines = 1 + static_cast<std::int32_t>(random() % 20);
    std::vector<TateWrapList::TRow> first;
    for (std::int32_t y = 0; y < lines; ++y) rowsOf(y, first);
    TateWrapList bulk, single;
    bulk.SetLineRows(0, lines - 1, first);
    for (const auto& r : first) single.AddRow(r.line, r.endArg, r.start);
    const std::int32_t from = static_cast<std::int32_t>(random() % lines);
    const std::int32_t to = from + static_cast<std::int32_t>(random() % (lines - from));
    std::vector<TateWrapList::TRow> next;
    for (std::int32_t y = from; y <= to; ++y) rowsOf(y, next);
    bulk.SetLineRows(from, to, next);
    single.LinesChanged(from, to, 0, lines);
    for (const auto& r : next) single.AddRow(r.line, r.endArg, r.start);
    ASSERT_EQ(bulk.GetCount(), single.GetCount()) << round;
    for (std::int32_t i = 0; i < bulk.GetCount(); ++i) {
      EXPECT_EQ(bulk.GetRow(i)->Line, single.GetRow(i)->Line) << round << " row " << i;
      EXPECT_EQ(bulk.GetRow(i)->Last, single.GetRow(i)->Last) << round << " row " << i;
      EXPECT_EQ(bulk.GetRow(i)->First, single.GetRow(i)->First) << round << " row " << i;
    }
  }
}

// Lines inserted and removed move the later rows by a pending shift: random sessions with a fixed
// seed (line changes, row replacements, single rows, look-ups in any order) give the rows, the
// look-ups and both conversions that an index renumbering every later row at once gives.
TEST(WrapListTest, PendingShiftEqualsEagerRenumbering) {
  struct Row {
    std::int32_t line, last, first;
  };
  std::mt19937 random(66);
  const auto pick = [&](std::int32_t n) { return n <= 0 ? 0 : static_cast<std::int32_t>(random() % n); };
  for (int session = 0; session < 200; ++session) {
    TateWrapList w;
    std::vector<Row> model;
    std::int32_t lines = 1 + pick(30);
    const auto rowsOf = [&](std::int32_t from, std::int32_t to, std::vector<TateWrapList::TRow>& out) {
      for (std::int32_t y = from; y <= to; ++y) {
        const std::int32_t n = pick(3);
        for (std::int32_t r = 0; r < n; ++r) out.push_back({y, r + 1 == n ? MaxInt : (r + 1) * 10 + 1, r * 10});
      }
    };
    const auto setModel = [&](std::int32_t from, std::int32_t to, const std::vector<TateWrapList::TRow>& rows) {
      std::erase_if(model, [&](const Row& r) { return r.line >= from && r.line <= to; });
      for (const auto& r : rows) model.push_back({r.line, r.endArg == MaxInt ? MaxInt : r.endArg - 1, r.start});
      std::stable_sort(model.begin(), model.end(),
                       [](const Row& a, const Row& b) { return a.line != b.line ? a.line < b.line : a.last < b.last; });
    };
    {
      std::vector<TateWrapList::TRow> rows;
      rowsOf(0, lines - 1, rows);
      w.SetLineRows(0, lines - 1, rows);
      setModel(0, lines - 1, rows);
    }
    for (int step = 0; step < 40; ++step) {
      switch (pick(4)) {
        case 0: {  // lines inserted or removed after `from` (the editor's LinesChanged)
          const std::int32_t from = pick(lines);
          const std::int32_t delta = std::max(pick(7) - 3, -(lines - 1 - from));
          const std::int32_t count = lines + delta;
          const std::int32_t to = std::min(from + std::max(delta, 0), count - 1);
          w.LinesChanged(from, to, delta, count);
          const std::int32_t last = to - delta;
          std::vector<Row> next;
          for (const Row& r : model) {
            if (r.line >= count - delta) continue;
            if (r.line >= from && r.line <= last) continue;
            next.push_back(r.line > last ? Row{r.line + delta, r.last, r.first} : r);
          }
          model = std::move(next);
          lines = count;
          break;
        }
        case 1: {  // the rows of some lines replaced
          const std::int32_t from = pick(lines);
          const std::int32_t to = from + pick(std::min(lines - from, 4));
          std::vector<TateWrapList::TRow> rows;
          rowsOf(from, to, rows);
          w.SetLineRows(from, to, rows);
          setModel(from, to, rows);
          break;
        }
        case 2: {  // one row added (or its start changed)
          const std::int32_t line = pick(lines);
          const std::int32_t end = pick(2) ? MaxInt : (1 + pick(3)) * 10 + 1;
          const std::int32_t start = pick(30);
          w.AddRow(line, end, start);
          const std::int32_t last = end == MaxInt ? MaxInt : end - 1;
          auto it =
              std::find_if(model.begin(), model.end(), [&](const Row& r) { return r.line == line && r.last == last; });
          if (it != model.end()) it->first = start;
          else setModel(line, -1, {{line, end, start}});
          break;
        }
        default:  // a row handed out
          if (!model.empty()) {
            const std::int32_t i = pick(static_cast<std::int32_t>(model.size()));
            ASSERT_EQ(w.GetRow(i)->Line, model[static_cast<std::size_t>(i)].line) << session << " step " << step;
          }
      }
      ASSERT_GE(lines, 1);
      ASSERT_EQ(w.GetCount(), static_cast<std::int32_t>(model.size())) << session << " step " << step;
      // Look-ups and conversions, before any row is handed out, against an index of the same rows
      // made at once (nothing pending).
      TateWrapList fresh;
      std::vector<TateWrapList::TRow> all;
      for (const Row& r : model) all.push_back({r.line, r.last == MaxInt ? MaxInt : r.last + 1, r.first});
      fresh.SetLineRows(0, MaxInt, all);
      for (std::int32_t y = 0; y <= lines + 1; ++y) {
        ASSERT_EQ(w.FirstRowOf(y), fresh.FirstRowOf(y)) << session << " step " << step << " line " << y;
        for (const std::int32_t x : {0, 5, 15, 25, MaxInt}) {
          TPoint got, expected;
          w.RealToWrap({x, y}, false, got);
          fresh.RealToWrap({x, y}, false, expected);
          EXPECT_EQ(got.X, expected.X) << session << " step " << step << " line " << y << " column " << x;
          EXPECT_EQ(got.Y, expected.Y) << session << " step " << step << " line " << y << " column " << x;
          w.WrapToReal({x, y}, got);
          fresh.WrapToReal({x, y}, expected);
          EXPECT_EQ(got.X, expected.X) << session << " step " << step << " row " << y << " column " << x;
          EXPECT_EQ(got.Y, expected.Y) << session << " step " << step << " row " << y << " column " << x;
        }
      }
    }
    for (std::size_t i = 0; i < model.size(); ++i) {
      const TateWrapIndex* r = w.GetRow(static_cast<std::int32_t>(i));
      EXPECT_EQ(r->Line, model[i].line) << session << " row " << i;
      EXPECT_EQ(r->Last, model[i].last) << session << " row " << i;
      EXPECT_EQ(r->First, model[i].first) << session << " row " << i;
    }
  }
}

}  // namespace
}  // namespace pw::editor
