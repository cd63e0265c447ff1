// Pure rules of the web checkpoints: the check words, the moniker masking, the link rules and
// the multimedia extension.
#include <gtest/gtest.h>

#include "checkpoints/accessibility_checker.h"
#include "checkpoints/accessibility_item.h"
#include "checkpoints/checkpoint_commands.h"
#include "checkpoints/common/checkpoint_keys.h"
#include "checkpoints/link_requests.h"
#include "platform/rtl/strings.h"

namespace pw::checkpoints {
namespace {

// Each word must parse to its own position in the check table, so the ten words listed in table
// order give 0 to 9. Reordering the table changes what a numeric index selects.
TEST(CheckpointRules, CheckWordsAreNamesOrIndexes) {
  WideString error;
  auto all = ParseCheckList(u"alt,mailto,sizes,title,tabindex,links,activex,applets,multimedia,serverimages", error);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 10u);
  for (std::size_t i = 0; i < all->size(); ++i) EXPECT_EQ((*all)[i], i);
  // Words and indexes mix freely and the order given is kept, not sorted. Here "alt" is index 0,
  // so the later "0" repeats it and is dropped, leaving {9, 0}.
  auto mixed = ParseCheckList(u"9,alt,0", error);
  ASSERT_TRUE(mixed);
  EXPECT_EQ(*mixed, (std::vector<std::size_t>{9, 0}));
  // One bad item refuses the whole list: words are case-sensitive, 10 is one past the last index,
  // and an empty item fails even after a trailing comma.
  for (WideStringView bad : {u"", u"ALT", u"10", u"alt,,title", u"alt,"}) {
    EXPECT_FALSE(ParseCheckList(bad, error)) << WideToUtf8(bad);
    EXPECT_FALSE(error.empty());
  }
}

TEST(CheckpointRules, MonikerMasking) {
  struct Case {
    const char16_t* moniker;
    bool ignore;
    std::vector<WideString> names;
    const char16_t* masked;
  };
  // Only the values of the named parameters become "*", whatever order the names come in. A
  // moniker without a complete quoted argument, such as one cut off before its closing quote,
  // comes back unchanged.
  const Case cases[] = {
      {u"Sys.Browser(\"chrome\").Page(\"http://a/x?sid=1&q=2\")",
       true,
       {u"sid"},
       u"Sys.Browser(\"chrome\").Page(\"http://a/x?sid=*&q=2\")"},
      {u"Sys.Browser(\"chrome\").Page(\"http://a/x?sid=1&q=2\")",
       false,
       {u"sid"},
       u"Sys.Browser(\"chrome\").Page(\"http://a/x?sid=1&q=2\")"},
      {u"Sys.Browser(\"chrome\").Page(\"http://a/x?sid=1&q=2\")",
       true,
       {u"q", u"sid"},
       u"Sys.Browser(\"chrome\").Page(\"http://a/x?sid=*&q=*\")"},
      {u"Sys.Browser(\"chrome\")", true, {u"*"}, u"Sys.Browser(\"chrome\")"},
      {u"Sys.Page", true, {u"*"}, u"Sys.Page"},
      {u"Sys.Page(", true, {u"*"}, u"Sys.Page("},
      {u"Sys.Page(\"http://a/?b=1", true, {u"*"}, u"Sys.Page(\"http://a/?b=1"},
      {u"Sys.Page('http://a/?b=1')", true, {u"b"}, u"Sys.Page('http://a/?b=*')"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MaskMoniker(c.moniker, c.ignore, c.names), WideString(c.masked)) << WideToUtf8(c.moniker);
    // Masking twice equals once.
    const WideString once = MaskMoniker(c.moniker, c.ignore, c.names);
    EXPECT_EQ(MaskMoniker(once, c.ignore, c.names), once);
  }
}

TEST(CheckpointRules, LinkRules) {
  struct Case {
    const char16_t* href;
    TLinkKind kind;
    const char* url;
  };
  // Surrounding blanks and the fragment are dropped, and a missing port is filled in from the
  // scheme: 443 for https, 80 for http. The scheme is lowercased but the host keeps its case. The
  // row with a query expects Omitted although its address is well formed.
  const Case cases[] = {
      {u"", TLinkKind::Skipped, ""},
      {u"   ", TLinkKind::Skipped, ""},
      {u"mailto:a@b.test", TLinkKind::Skipped, ""},
      {u"MAILTO:a@b.test", TLinkKind::Skipped, ""},
      {u"javascript:void(0)", TLinkKind::Skipped, ""},
      {u"jscript:x", TLinkKind::Skipped, ""},
      {u"vbscript:x", TLinkKind::Skipped, ""},
      {u"http://a.test/x?y=1", TLinkKind::Omitted, ""},
      {u"no-scheme.html", TLinkKind::Invalid, ""},
      {u"http://", TLinkKind::Invalid, ""},
      {u" http://a.test:81/p/q.html#frag ", TLinkKind::Http, "http://a.test:81/p/q.html"},
      {u"https://a.test", TLinkKind::Http, "https://a.test:443/"},
      {u"HTTP://A.test/x", TLinkKind::Http, "http://A.test:80/x"},
      {u"ftp://a.test/f", TLinkKind::Unsupported, ""},
      {u"gopher://a.test/f", TLinkKind::Unsupported, ""},
      {u"file:///tmp/a%20b.html", TLinkKind::File, ""},
  };
  for (const auto& c : cases) {
    const TLink link = ClassifyLink(c.href);
    EXPECT_EQ(link.kind, c.kind) << WideToUtf8(c.href);
    // The url column counts for Http rows only; the empty strings in the other rows are not
    // compared.
    if (c.kind == TLinkKind::Http) {
      EXPECT_EQ(link.url, c.url) << WideToUtf8(c.href);
    }
  }
  // A file address is percent-decoded before the existence test.
  EXPECT_EQ(ClassifyLink(u"file:///tmp/a%20b.html").path, "/tmp/a b.html");
}

// The result is lowercased but keeps a query, so "mp3?x" differs from "mp3". A backslash or colon
// after the last dot means there is no extension.
TEST(CheckpointRules, MultimediaExtensionIsTheWholeLastExtension) {
  EXPECT_EQ(LinkExtension(u"http://a/s.MP3"), u"mp3");
  EXPECT_EQ(LinkExtension(u"http://a/s.mp3?x"), u"mp3?x");
  EXPECT_EQ(LinkExtension(u"c:\\a.b\\c"), u"");
  EXPECT_EQ(LinkExtension(u"http://a.b:80"), u"");
  EXPECT_EQ(LinkExtension(u"noext"), u"");
}

// The round trip also requires unique keys and words: if two rows shared one, the look-up would
// give the same index for both and one row would fail.
TEST(CheckpointRules, CheckTableKeysAndWords) {
  for (std::size_t i = 0; i < kAccessibilityCheckCount; ++i) {
    EXPECT_EQ(AccessibilityCheckIndex(kAccessibilityChecks[i].key), i);
    EXPECT_EQ(AccessibilityCheckByWord(kAccessibilityChecks[i].name), i);
  }
  EXPECT_FALSE(AccessibilityCheckIndex(GUID_NULL));
}

}  // namespace
}  // namespace pw::checkpoints
