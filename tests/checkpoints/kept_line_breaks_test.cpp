// The comparison editor's kept line breaks: a text cut as the code editor cuts it and joined back
// gives the same bytes; an edit changes only the edited lines' breaks (checked on random texts and
// edits with a fixed seed); the editor's own strings cut the text into the same lines, the lines the
// kept text hands the editor.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "checkpoints/compare/kept_line_breaks.h"
#include "editor/source/editor_source.h"
#include "platform/rtl/strings.h"

namespace pw::checkpoints {
namespace {

// The lines the code editor makes of a text.
std::vector<WideString> LinesTheEditorMakes(const WideString& text) {
  editor::TateEditorSource source;
  source.Strings().SetText(text);
  std::vector<WideString> lines;
  for (std::int32_t i = 0; i < source.Strings().GetCount(); ++i) lines.push_back(source.Strings().Get(i));
  return lines;
}

// The lines the kept text hands the editor.
std::vector<WideString> CutKeptLines(const TKeptLineBreaks& kept) {
  WideString first;
  std::vector<WideString> rest{u"left over"};
  kept.CutLines(first, rest);
  rest.insert(rest.begin(), first);
  return rest;
}

WideString JoinKeptLines(const TKeptLineBreaks& kept, const std::vector<WideString>& lines) {
  return kept.Join(static_cast<std::int32_t>(lines.size()),
                   [&lines](std::int32_t i) { return WideStringView(lines[static_cast<std::size_t>(i)]); });
}

TEST(KeptLineBreaks, UnchangedLinesGiveTheTextBack) {
  const char16_t* texts[] = {
      u"",
      u"one line",
      u"<html>\n<!-- a\nmulti-line comment -->\n<p>x</p>\n</html>\n",
      u"crlf\r\nlines\r\n",
      u"lone\rcr\rbreaks\r",
      u"mixed\nbreaks\r\nand\rmore\n\r\n\n",
      u"\n\n",
      u"\r",
      u"a\n\r",
  };
  std::vector<WideString> all(std::begin(texts), std::end(texts));
  // Long lines and breaks at every offset of a block of eight units (the search takes eight at a
  // time), control characters below CR among them.
  for (std::size_t at = 0; at < 20; ++at)
    all.push_back(WideString(at, u'x') + u"\t\x0B\x0C" + WideString(at % 9, u'y') + (at % 3 ? u"\r\n" : u"\n") +
                  WideString(17 + at, u'z') + u"\r" + WideString(at, u'\x01'));
  // The text kept as a wide string and as the BSTR it came in.
  for (const bool asBstr : {false, true})
    for (const WideString& text : all) {
      TKeptLineBreaks kept;
      if (asBstr) kept.Reset(BString(text));
      else kept.Reset(text);
      EXPECT_EQ(kept.Text(), WideStringView(text));
      const auto lines = LinesTheEditorMakes(text);
      EXPECT_EQ(kept.LineCount(), lines.size()) << WideToUtf8(text);
      EXPECT_EQ(CutKeptLines(kept), lines) << WideToUtf8(text);
      EXPECT_EQ(JoinKeptLines(kept, lines), text) << WideToUtf8(text);
    }
}

TEST(KeptLineBreaks, AnEditChangesTheEditedLinesOnly) {
  struct Case {
    const char* name;
    const char16_t* kept;
    std::vector<WideString> lines;  // the editor's lines after the edit
    const char16_t* joined;
  } cases[] = {
      {"a line changed", u"a\nb\r\nc\rd", {u"a", u"B", u"c", u"d"}, u"a\nB\r\nc\rd"},
      {"a line inserted takes the first break", u"a\r\nb\nc", {u"a", u"new", u"b", u"c"}, u"a\r\nnew\r\nb\nc"},
      {"a line removed", u"a\nb\r\nc\rd", {u"a", u"c", u"d"}, u"a\nc\rd"},
      {"a text without breaks gets CR LF", u"ab", {u"a", u"b"}, u"a\r\nb"},
      {"the final lone CR stays with the last line", u"a\nb\r", {u"A", u"b"}, u"A\nb\r"},
      {"a new last line drops it", u"a\nb\r", {u"a", u"b", u"c"}, u"a\nb\nc"},
      // The editor does not show a final lone CR: an edit of the last line leaves it where it was.
      {"an edited last line keeps the final lone CR", u"a\rb\r", {u"a", u"bZ"}, u"a\rbZ\r"},
      {"a page of one CR keeps it", u"\r", {u"Z"}, u"Z\r"},
      {"a line inserted before an edited last line", u"a\rb\r", {u"a", u"x", u"bZ"}, u"a\rx\rbZ\r"},
      {"the last line removed", u"a\rb\rc\r", {u"a", u"b"}, u"a\rb\r"},
      {"no lines", u"a\nb", {}, u""},
  };
  for (const Case& c : cases) {
    TKeptLineBreaks kept;
    kept.Reset(c.kept);
    EXPECT_EQ(JoinKeptLines(kept, c.lines), WideString(c.joined)) << c.name;
  }
}

// Random texts of LF, CR LF and lone CR breaks and random edits of one line (replaced, inserted or
// removed): the joined text cuts into the edited lines, and the breaks between two lines both
// before or both after the edited place are the ones the text had there.
TEST(KeptLineBreaks, RandomEditsKeepTheUntouchedBreaks) {
  std::mt19937 random(65);
  const char16_t* breaks[] = {u"\n", u"\r\n", u"\r"};
  for (int round = 0; round < 500; ++round) {
    const std::size_t count = 1 + random() % 12;
    std::vector<WideString> lines, lineBreaks;
    WideString text;
    for (std::size_t i = 0; i < count; ++i) {
      lines.push_back(u"l" + IntToWide(static_cast<long long>(i)) + WideString(random() % 3, u'x'));
      lineBreaks.push_back(i + 1 < count ? breaks[random() % 3] : u"");
      text += lines.back() + lineBreaks.back();
    }
    TKeptLineBreaks kept;
    kept.Reset(text);
    ASSERT_EQ(LinesTheEditorMakes(text), lines) << round;
    ASSERT_EQ(CutKeptLines(kept), lines) << round;
    ASSERT_EQ(JoinKeptLines(kept, lines), text) << round;
    std::vector<WideString> edited = lines;
    const std::size_t at = random() % count;
    std::size_t firstAfter = at + 1;  // the first edited line after the edited place
    switch (random() % 3) {
      case 0: edited[at] = u"edited"; break;
      case 1: edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(at), u"inserted"); break;
      default:
        if (count == 1) continue;
        edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(at));
        firstAfter = at;
        break;
    }
    const WideString joined = JoinKeptLines(kept, edited);
    ASSERT_EQ(LinesTheEditorMakes(joined), edited) << round;
    // The written text adopted from the plan is the text as Reset would keep it: the same lines
    // give it back, and a line replaced next keeps the breaks as there.
    const auto lineAt = [&edited](std::int32_t i) { return WideStringView(edited[static_cast<std::size_t>(i)]); };
    TKeptLineBreaks adopted = kept, fresh;
    adopted.Adopt(kept.Plan(static_cast<std::int32_t>(edited.size()), lineAt), static_cast<std::int32_t>(edited.size()),
                  lineAt, joined);
    fresh.Reset(joined);
    EXPECT_EQ(adopted.Text(), joined) << round;
    EXPECT_EQ(JoinKeptLines(adopted, edited), joined) << round;
    // The same written text adopted in its BSTR.
    TKeptLineBreaks adoptedBstr = kept;
    adoptedBstr.Adopt(kept.Plan(static_cast<std::int32_t>(edited.size()), lineAt),
                      static_cast<std::int32_t>(edited.size()), lineAt, BString(joined));
    EXPECT_EQ(adoptedBstr.Text(), joined) << round;
    std::vector<WideString> again = edited;
    again[random() % again.size()] = u"again";
    EXPECT_EQ(JoinKeptLines(adopted, again), JoinKeptLines(fresh, again)) << round;
    EXPECT_EQ(JoinKeptLines(adoptedBstr, again), JoinKeptLines(fresh, again)) << round;
    std::vector<std::size_t> ends;  // where each edited line ends in the joined text
    for (std::size_t i = 0, pos = 0; i < edited.size(); ++i) {
      pos = joined.find(edited[i], pos) + edited[i].size();
      ends.push_back(pos);
    }
    const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(count) - static_cast<std::ptrdiff_t>(edited.size());
    for (std::size_t i = 0; i + 1 < edited.size(); ++i) {
      const bool before = i + 1 < at, after = i >= firstAfter;
      if (!before && !after) continue;
      const WideString& brk = lineBreaks[before ? i : static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + shift)];
      EXPECT_EQ(joined.substr(ends[i], brk.size()), brk) << round << " after line " << i;
      EXPECT_EQ(ends[i] + brk.size() + edited[i + 1].size(), ends[i + 1]) << round << " after line " << i;
    }
  }
}

// A session of random edits, each written and adopted in turn as the comparison editor does on
// every change: after every adoption the kept text is the written one, and the next edit joins as
// it would from that text put in afresh (a long session reuses the adopted lines' room). The
// first break stays CR LF (the first line is never removed and nothing goes before it): new lines
// take the first break the text had when it was put in, which a text put in afresh would take from
// its own first break.
TEST(KeptLineBreaks, SuccessiveAdoptionsKeepWhatAFreshTextWould) {
  std::mt19937 random(91);
  const char16_t* breaks[] = {u"\n", u"\r\n", u"\r"};
  for (int session = 0; session < 40; ++session) {
    const std::size_t count = 1 + random() % 20;
    WideString text = u"line0";
    for (std::size_t i = 1; i < count; ++i)
      text += (i == 1 ? u"\r\n" : breaks[random() % 3]) + (u"line" + IntToWide(static_cast<long long>(i)));
    TKeptLineBreaks kept;
    kept.Reset(text);
    std::vector<WideString> lines = LinesTheEditorMakes(text);
    for (int step = 0; step < 30; ++step) {
      const std::size_t at = random() % lines.size();
      const auto after = lines.begin() + static_cast<std::ptrdiff_t>(at) + 1;
      switch (random() % 4) {
        case 0: lines[at] += u"x"; break;
        case 1: lines.insert(after, u"new" + IntToWide(step)); break;
        case 2:
          if (after != lines.end()) lines.erase(after);
          break;
        default: lines.resize(1 + random() % (lines.size() + 3), u"more"); break;
      }
      TKeptLineBreaks fresh;
      fresh.Reset(WideString(kept.Text()));
      const WideString joined = JoinKeptLines(kept, lines);
      ASSERT_EQ(joined, JoinKeptLines(fresh, lines)) << session << " step " << step;
      const auto lineAt = [&lines](std::int32_t i) { return WideStringView(lines[static_cast<std::size_t>(i)]); };
      const auto n = static_cast<std::int32_t>(lines.size());
      if (step % 2) kept.Adopt(kept.Plan(n, lineAt), n, lineAt, BString(joined));
      else kept.Adopt(kept.Plan(n, lineAt), n, lineAt, WideStringView(joined));
      ASSERT_EQ(kept.Text(), joined) << session << " step " << step;
      ASSERT_EQ(kept.LineCount(), lines.size()) << session << " step " << step;
    }
  }
}

}  // namespace
}  // namespace pw::checkpoints
