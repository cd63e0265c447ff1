// The web comparison's HTML reading: the whitespace-folding reader, tag names, the attribute
// normaliser, raw-text elements, comments and CDATA, the structure-mode scanner, marked sections
// and the context snippet.
#include <gtest/gtest.h>

#include "checkpoints/compare/html_tags.h"
#include "platform/rtl/strings.h"

using namespace pw;
using namespace pw::checkpoints;

namespace {

std::string U8(WideStringView s) { return WideToUtf8(s); }

// Every character ReadChar gives until the end.
WideString ReadAllChars(const WideString& text, bool inSpace = false) {
  const char16_t* p = text.c_str();
  WideString out;
  while (char16_t c = ReadChar(p, inSpace)) out += c;
  return out;
}

// The tag text of the first tag of `text` (which starts just after its "<").
WideString FirstTagText(const WideString& text, WideString previous = {}) {
  const char16_t* p = text.c_str();
  return ReadTag(p, previous);
}

}  // namespace

TEST(HtmlTagsTest, ReadCharFoldsWhitespaceRuns) {
  struct Case {
    WideString in;
    WideString out;
  } cases[] = {
      {u"a  \r\n b", u"a b"}, {u"  \tx", u" x"}, {u"x\t\t", u"x "}, {u"", u""}, {u"a\nb\rc", u"a b c"},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(ReadAllChars(c.in)), U8(c.out)) << U8(c.in);
  // Starting inside a run (the attribute normaliser's start) drops leading whitespace.
  EXPECT_EQ(U8(ReadAllChars(u"  x y", true)), "x y");
  // At the end the cursor stays.
  const WideString text = u"a";
  const char16_t* p = text.c_str();
  bool space = false;
  EXPECT_EQ(ReadChar(p, space), u'a');
  EXPECT_EQ(ReadChar(p, space), 0);
  EXPECT_EQ(ReadChar(p, space), 0);
  EXPECT_EQ(p, text.c_str() + 1);
}

TEST(HtmlTagsTest, ReadTagNameTable) {
  struct Case {
    WideString in;  // just after "<"
    WideString name;
    bool attributes;
    WideString rest;  // what the cursor is left at
  } cases[] = {
      {u"a href=x>", u"a", true, u"href=x>"},
      {u"A\n\thref=x>", u"a", true, u"\thref=x>"},
      {u"BR>", u"br>", false, u""},
      {u"/P>", u"/p>", false, u""},
      {u"!-- c -->", u"!--", false, u" c -->"},
      {u"![CDATA[x]]>", u"![CDATA[", false, u"x]]>"},
      {u"!DOCTYPE html>", u"!doctype", true, u"html>"},
      {u"1abc>", u"1", false, u"abc>"},
      {u"/>", u"/>", false, u""},
      {u" a>", u" ", false, u"a>"},
      {u"br/>", u"br/>", false, u""},
      {u"Ab", u"Ab", false, u""},
      {u"", u"", false, u""},
      {u"/", u"/", false, u""},
      {u"Č>", u"Č", false, u">"},
  };
  for (const auto& c : cases) {
    const char16_t* p = c.in.c_str();
    WideString name = u"old";
    EXPECT_EQ(ReadTagName(p, name), c.attributes) << U8(c.in);
    EXPECT_EQ(U8(name), U8(c.name)) << U8(c.in);
    EXPECT_EQ(U8(p), U8(c.rest)) << U8(c.in);
  }
}

TEST(HtmlTagsTest, AttributeNormaliserTable) {
  struct Case {
    WideString tag;  // just after "<"
    WideString text;
  } cases[] = {
      // Sorted, quote kinds kept, values keep their case, names lower-cased.
      {u"A  HREF=P.htm  title='x'>", u"a href=\"P.htm\" title='x'>"},
      {u"a title='x' HREF=\"P.htm\">", u"a href=\"P.htm\" title='x'>"},
      {u"img src=a.png alt>", u"img alt=\"\" src=\"a.png\">"},
      {u"p id = \"k\" >", u"p id=\"k\">"},
      {u"p class=\"a  b\">", u"p class=\"a b\">"},
      {u"p data-x=\"a>b\">", u"p data-x=\"a>b\">"},
      {u"br />", u"br>"},
      {u"hr noshade size=2>", u"hr noshade=\"\" size=\"2\">"},
      {u"p a=>", u"p a=\"\">"},
      {u"p title=\"it's\">", u"p title=\"it's\">"},
      {u"p b=1 a=1 b=0>", u"p a=\"1\" b=\"0\" b=\"1\">"},
      // Inputs without a type gain the text type and a value; one that names its type gains nothing.
      {u"input name=q>", u"input name=\"q\" type=\"text\" value=\"\">"},
      {u"INPUT type=checkbox name=q>", u"input name=\"q\" type=\"checkbox\">"},
      {u"input type=text name=q>", u"input name=\"q\" type=\"text\">"},
      {u"input type=\"text\" value=\"v\">", u"input type=\"text\" value=\"v\">"},
      {u"input value=x >", u"input type=\"text\" value=\"x\">"},
      // A text that ends inside the tag still closes it.
      {u"a href=\"x", u"a>"},
      {u"a b", u"a>"},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(FirstTagText(c.tag)), U8(c.text)) << U8(c.tag);
  // A tag without attributes and the same with a space before its slash read alike.
  EXPECT_EQ(FirstTagText(u"br>"), FirstTagText(u"br />"));
  EXPECT_NE(FirstTagText(u"br>"), FirstTagText(u"br/>"));
}

TEST(HtmlTagsTest, RawTextCommentsAndCdata) {
  // After a script with attributes only its closing tag is a tag.
  struct Raw {
    WideString previous;
    WideString at;  // just after a "<"
    bool tag;
  } raws[] = {
      {u"script", u"b>", false},    {u"script", u"/p>", false}, {u"script", u"/SCRIPT>", true},
      {u"style", u"/style>", true}, {u"title", u"x", false},    {u"textarea", u"/textarea >", true},
      {u"script>", u"b>", true},  // no attributes: no raw text
      {u"div", u"b>", true},
  };
  for (const auto& r : raws) {
    const char16_t* p = r.at.c_str();
    WideString name = r.previous;
    const WideString text = ReadTag(p, name);
    EXPECT_EQ(!text.empty(), r.tag) << U8(r.previous) << " / " << U8(r.at);
    if (!r.tag) {
      EXPECT_EQ(p, r.at.c_str());
      EXPECT_EQ(name, r.previous);
    }
  }
  struct Case {
    WideString at;
    WideString text;
    WideString rest;
  } cases[] = {
      {u"!-- a  b --><p>", u"!-- a  b -->", u"<p>"},
      {u"!-- never ends", u"!--", u" never ends"},
      {u"![CDATA[ x<y ]]>z", u"![CDATA[ x<y ]]>", u"z"},
      {u"![CDATA[ open", u"![CDATA[", u" open"},
      {u"!---->", u"!---->", u""},
  };
  for (const auto& c : cases) {
    const char16_t* p = c.at.c_str();
    WideString name;
    EXPECT_EQ(U8(ReadTag(p, name)), U8(c.text)) << U8(c.at);
    EXPECT_EQ(U8(p), U8(c.rest)) << U8(c.at);
  }
}

TEST(HtmlTagsTest, NextTagNameTable) {
  struct Case {
    WideString text;
    std::vector<WideString> names;
  } cases[] = {
      {u"<html><Body class=x>t</body></html>", {u"html", u"Body", u"/body", u"/html"}},
      {u"<!-- <p> --><a>", {u"a"}},
      {u"<!-- x ---><a>", {u"a"}},
      {u"<!DOCTYPE html><p>", {u"p"}},
      {u"<!-- open <p>", {}},
      {u"<p>< x><b>", {u"p"}},  // a "<" without a name ends the sequence
      {u"<svg:rect_1/>", {u"svg:rect_1/"}},
      {u"text only", {}},
      {u"<aČb>", {u"a"}},
  };
  for (const auto& c : cases) {
    const char16_t* p = c.text.c_str();
    std::vector<WideString> names;
    for (WideStringView n = NextTagName(p); !n.empty(); n = NextTagName(p)) names.emplace_back(n);
    EXPECT_EQ(names, c.names) << U8(c.text);
  }
}

TEST(HtmlTagsTest, RemoveMarkedSectionsTable) {
  const WideString s(kHiddenNodesStart), e(kHiddenNodesEnd);
  struct Case {
    WideString in;
    WideString out;
  } cases[] = {
      {s + u"x" + e + u"y", u"y"},
      {u"a" + s + u"x" + e + u"b" + s + e + u"c", u"abc"},
      {u"a" + s + u"x", u"a" + s + u"x"},  // no end marker: unchanged
      {u"a" + e + u"b", u"a" + e + u"b"},
      {u"a" + s, u"a" + s},
      {u"", u""},
      {u"a" + s + u"x" + e + u"b" + s + u"open", u"ab" + s + u"open"},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(RemoveMarkedSections(c.in, s, e)), U8(c.out)) << U8(c.in);
  EXPECT_EQ(U8(kHiddenNodesStart), "<!--ProbewrightHiddenNodes{{-->");
  EXPECT_EQ(U8(kHiddenNodesEnd), "<!--}}ProbewrightHiddenNodes-->");
}

TEST(HtmlTagsTest, ContextSnippetLimits) {
  struct Case {
    WideString text;
    std::size_t pos;
    WideString snippet;
  } cases[] = {
      // Back to an opening "<" (included), forward to the line break.
      {u"<p>one <b>two</b> three\nnext", 12, u"<b>two</b> three"},
      // A closing tag's "<" does not stop the walk back.
      {u"x <i>a</i>b", 9, u"<i>a</i>b"},
      // Back to a line break (included).
      {u"first\nsecond third", 13, u"\nsecond third"},
      // A line break at the position itself is stepped over.
      {u"ab\ncd", 2, u"ab"},
      // At the end of the text.
      {u"<a>xy", 5, u"<a>xy"},
      {u"", 0, u""},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(GetContextSnippet(c.text, c.pos)), U8(c.snippet)) << U8(c.text);

  // At most 160 characters back (the position's own among them), at most 160 forward.
  const WideString long1(400, u'x');
  EXPECT_EQ(GetContextSnippet(long1, 200).size(), 159u + 160u);  // the position counts back and forward
  // Forward stops just after a ">" once more than 64 were passed.
  const WideString tags = u"<a>" + WideString(70, u'y') + u"<b>" + WideString(100, u'z');
  EXPECT_EQ(U8(GetContextSnippet(tags, 0)), U8(u"<a>" + WideString(70, u'y') + u"<b>"));
  // A ">" within the first 64 does not stop it.
  EXPECT_EQ(GetContextSnippet(u"<a>" + WideString(10, u'y') + u"\n", 0).size(), 13u);
}
