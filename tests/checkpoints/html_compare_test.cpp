// The web comparison's comparisons: entire HTML with normalised tags, tag structure, element
// extraction and the pairing of element lists (against a plain quadratic reference).
#include <gtest/gtest.h>

#include <random>

#include "checkpoints/compare/html_compare.h"
#include "platform/rtl/strings.h"

using namespace pw;
using namespace pw::checkpoints;

namespace {

// Texts go to UTF-8 here, both for the failure messages and for the snippet checks, since a narrow
// string prints as readable text.
std::string Narrow(WideStringView s) { return WideToUtf8(s); }

// The pairing as stated: each stored entry from the last to the first takes the first equal
// actual entry (ignoring case) and both go.
bool ReferenceLists(TTagList& stored, TTagList& actual) {
  // The test `i-- > 0` lets the unsigned index reach 0 and stop without wrapping. Walking down
  // also means an erase at i moves only entries already visited, so no stored entry is skipped.
  for (std::size_t i = stored.size(); i-- > 0;) {
    for (std::size_t j = 0; j < actual.size(); ++j) {
      if (SameTextIgnoringCase(stored[i], actual[j])) {
        stored.erase(stored.begin() + static_cast<std::ptrdiff_t>(i));
        actual.erase(actual.begin() + static_cast<std::ptrdiff_t>(j));
        // After the erase stored[i] is gone or is another entry, so the search must end here; this
        // also keeps one stored entry from taking two actual ones.
        break;
      }
    }
  }
  // What could not be paired stays in both lists in its old order, and a leftover on either side
  // makes the result false.
  return stored.empty() && actual.empty();
}

}  // namespace

TEST(HtmlCompareTest, EntireHtmlEquivalencesAndDifferences) {
  struct Case {
    WideString stored, actual;
    // A slash right after the name belongs to the name, so `<br/>` differs from `<br />`, which
    // reads as `<br>`. An input without a type gains type="text" and value="" in double quotes;
    // since quote kinds count, value='' on the other side is a difference. After a script tag with
    // attributes, `<b` is plain text until the closing tag.
    bool equal;
  } cases[] = {
      {u"<p>Text</p>", u"<P>Text</P>", true},
      {u"<a href=x.htm title='t'>l</a>", u"<A  TITLE='t'   HREF=\"x.htm\">l</a>", true},
      {u"<p>a</p> <p>b</p>", u"<p>a</p><p>b</p>", true},
      {u"<p>a</p><p>b</p>", u"<p>a</p>\r\n\t<p>b</p>", true},
      {u"a   b\n c", u"a b c", true},
      {u"<br/>", u"<br />", false},
      {u"<br>", u"<br />", true},
      {u"<p>Text</p>", u"<p>text</p>", false},        // text keeps its case
      {u"<a title='t'>", u"<a title=\"t\">", false},  // quote kinds are kept
      {u"<p>x</p>", u"<p>x</p>tail", false},
      {u"", u"", true},
      {u"<p>č</p>", u"<p>中</p>", false},
      {u"<script type=t>if (a<b) s='</p>';</script>", u"<script type=t>if (a<b) s='</p>';</script>", true},
      {u"<script type=t>if (a<b) x;</script>", u"<script type=t>if (a<c) x;</script>", false},
      {u"<!-- a -->", u"<!--  a -->", false},  // comment text is compared as written
      {u"<input name=q>", u"<input type=text value='' name=q>", false},
      {u"<input name=q>", u"<input type=text value=\"\" name=q>", true},
  };
  for (const auto& c : cases) {
    TSnippets snippets;
    EXPECT_EQ(CompareHtmlTexts(c.stored, c.actual, &snippets), c.equal)
        << Narrow(c.stored) << " / " << Narrow(c.actual);
  }
}

TEST(HtmlCompareTest, ADifferenceNearTheEndGivesBothSnippets) {
  WideString head;
  // The 200 equal entries put the difference far from the start, and the line break after each
  // bounds what a snippet can take in.
  for (int i = 0; i < 200; ++i) head += u"<li class=item>entry " + IntToWide(i) + u"</li>\n";
  const WideString stored = u"<ul>\n" + head + u"<li><a href=\"old.htm\">last</a></li>\n</ul>";
  const WideString actual = u"<ul>\n" + head + u"<li><a href=\"new.htm\">last</a></li>\n</ul>";
  TSnippets snippets;
  EXPECT_FALSE(CompareHtmlTexts(stored, actual, &snippets));
  // The snippet goes back to the opening "<" of the differing tag, leaving out the `<li>` before
  // it, and forward to the line break, leaving out `</ul>`.
  EXPECT_EQ(Narrow(snippets.stored), "<a href=\"old.htm\">last</a></li>");
  EXPECT_EQ(Narrow(snippets.actual), "<a href=\"new.htm\">last</a></li>");

  // A different tag name: the snippets stand after the two tags.
  EXPECT_FALSE(CompareHtmlTexts(u"<p>x</p>", u"<div>x</div>", &snippets));
  // The same snippets object served the comparison above, so these values also show that a new
  // difference replaces the old texts.
  EXPECT_EQ(Narrow(snippets.stored), "<p>x</p>");
  EXPECT_EQ(Narrow(snippets.actual), "<div>x</div>");
}

TEST(HtmlCompareTest, TagSequences) {
  struct Case {
    WideString stored, actual;
    // Only the order of tag names counts, ignoring case: attributes, text and tags inside comments
    // do not. A sequence that ends sooner is a difference, as with the extra `<br>`.
    bool equal;
  } cases[] = {
      {u"<p class=a>one</p>", u"<P id=b>two</P>", true},
      {u"<p>one</p>", u"<div>one</div>", false},
      {u"<p>one</p><br>", u"<p>one</p>", false},
      {u"<!-- <b> --><p>", u"<p>", true},
      {u"text", u"other text", true},
  };
  for (const auto& c : cases) {
    TSnippets snippets;
    EXPECT_EQ(CompareTagSequences(c.stored, c.actual, &snippets), c.equal) << Narrow(c.stored);
  }
  TSnippets snippets;
  EXPECT_FALSE(CompareTagSequences(u"<p>a</p>\n<b>x</b>", u"<p>a</p>\n<i>x</i>", &snippets));
  EXPECT_EQ(Narrow(snippets.stored), "<b>x</b>");
  EXPECT_EQ(Narrow(snippets.actual), "<i>x</i>");
}

TEST(HtmlCompareTest, ExtractElementsTable) {
  struct Case {
    WideString html;
    WideString tag;
    // When true, an element with attributes is taken through its closing tag; without attributes
    // or without a closing tag, only the opening tag is listed. The listed text keeps its case and
    // quotes, but whitespace between attributes becomes one space and line breaks inside a value
    // go.
    bool content;
    TTagList list;
  } cases[] = {
      {u"<a href=\"x.htm\">X <b>bold</b></a> <A HREF=y>Y</A>",
       u"a",
       true,
       {u"<a href=\"x.htm\">X <b>bold</b></a>", u"<A HREF=y>Y</A>"}},
      {u"<a>bare</a>", u"a", true, {u"<a>"}},
      {u"<a href=x>no end", u"a", true, {u"<a href=x>"}},
      {u"<a \thref=\"a\r\nb\"   title=\"q>r\">t</a>", u"a", false, {u"<a href=\"ab\" title=\"q>r\">"}},
      {u"<a title=\"it's\">t</a>", u"a", false, {u"<a title=\"it's\">"}},
      {u"<img src=a.png><IMG alt=x src=b.png><abbr>", u"img", false, {u"<img src=a.png>", u"<IMG alt=x src=b.png>"}},
      {u"<input name=q><input2 x><p title=\"<input>\">", u"input", false, {u"<input name=q>"}},
      {u"< a href=x><1a><a", u"a", false, {}},
      {u"<area href=x><a href=y>", u"a", false, {u"<a href=y>"}},
  };
  for (const auto& c : cases) {
    TTagList list;
    ExtractElements(c.html, c.tag, c.content, list);
    EXPECT_EQ(list, c.list) << Narrow(c.html);
  }
}

TEST(HtmlCompareTest, ElementListsLeaveTheDifferences) {
  TTagList stored = {u"<a href=1>", u"<a href=1>", u"<a href=2>"};
  TTagList actual = {u"<A HREF=1>", u"<a href=3>"};
  EXPECT_FALSE(CompareElementLists(stored, actual));
  // Both arguments are changed. From the end, href=2 finds no partner, the second href=1 takes the
  // single `<A HREF=1>`, and the first href=1 is left because an actual entry pairs only once.
  EXPECT_EQ(stored, (TTagList{u"<a href=1>", u"<a href=2>"}));
  EXPECT_EQ(actual, (TTagList{u"<a href=3>"}));

  // Neither the order nor the case of the entries matters, so these lists empty each other.
  TTagList same1 = {u"<a>", u"<b>"}, same2 = {u"<B>", u"<a>"};
  EXPECT_TRUE(CompareElementLists(same1, same2));
  EXPECT_TRUE(same1.empty() && same2.empty());
}

TEST(HtmlCompareTest, ElementListsMatchTheReferenceOnRandomLists) {
  std::mt19937 random(46);
  // Several words differ only in case, two of them in Č and č, so pairs match without being
  // identical and a wrong choice among equal entries shows in what is left.
  const WideString words[] = {u"<a href=1>",          u"<A HREF=1>",
                              u"<a href=2>",          u"<img src=x>",
                              u"<IMG SRC=X>",         u"<b>",
                              u"<a title=\"Čas\">",   u"<A TITLE=\"čAS\">",
                              u"<a title=\"čas\" x>", u"<a href=\"pages/page1.html\">"};
  for (int round = 0; round < 300; ++round) {
    TTagList stored, actual;
    // Lengths run from 0 to 11 over ten words, which brings in empty lists, unequal lengths and
    // many duplicates. The fixed seed repeats the same lists on every run.
    const int n = static_cast<int>(random() % 12), m = static_cast<int>(random() % 12);
    for (int i = 0; i < n; ++i) stored.push_back(words[random() % std::size(words)]);
    for (int i = 0; i < m; ++i) actual.push_back(words[random() % std::size(words)]);
    // Copies are taken first because both pairings erase from the lists they are given.
    TTagList refStored = stored, refActual = actual;
    const bool expected = ReferenceLists(refStored, refActual);
    EXPECT_EQ(CompareElementLists(stored, actual), expected);
    // The leftovers are compared exactly, with case and order, so the same entries must survive as
    // in the reference, not just equal ones.
    EXPECT_EQ(stored, refStored) << round;
    EXPECT_EQ(actual, refActual) << round;
  }
}
