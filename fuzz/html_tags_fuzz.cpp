// The web comparison's HTML reading: the input (UTF-8) is a page. Every tag reads, the structure
// scanner and the element extraction end, a snippet lies inside the text; the text compares
// equal to itself in both modes, and equal to itself with every whitespace run widened when it
// holds no "<!" (comment and CDATA bodies are compared as written).
#include <cstdint>
#include <string_view>

#include "checkpoints/compare/html_compare.h"
#include "fuzz/fuzz_support.h"
#include "platform/rtl/strings.h"

using namespace pw;
using namespace pw::checkpoints;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  WideString text = Utf8ToWide(fuzz::AsText(data, size));
  text = WideString(text.c_str());  // a NUL ends the page

  // The tag reader over the whole text, as the entire-HTML walk drives it.
  const char16_t* p = text.c_str();
  bool space = false;
  WideString name;
  while (char16_t c = ReadChar(p, space)) {
    fuzz::Check(p <= text.c_str() + text.size(), "the reader ran past the end");
    if (c == u'<') (void)ReadTag(p, name, space);
  }
  const char16_t* q = text.c_str();
  while (!NextTagName(q).empty()) fuzz::Check(q <= text.c_str() + text.size(), "the scanner ran past the end");

  for (const WideStringView tag : {u"a", u"img", u"input"}) {
    TTagList list;
    ExtractElements(text, tag, tag == u"a", list);
    for (const auto& e : list) fuzz::Check(e.size() >= 3 && e.front() == u'<' && e.back() == u'>', "an element text");
    TTagList copy = list;
    fuzz::Check(CompareElementLists(list, copy), "a list differs from itself");
  }

  const WideString snippet = GetContextSnippet(text, size % (text.size() + 1));
  fuzz::Check(snippet.size() <= 2 * kSnippetReach && text.find(snippet) != WideString::npos, "a snippet");

  TSnippets snippets;
  fuzz::Check(CompareHtmlTexts(text, text, &snippets), "a text differs from itself");
  fuzz::Check(CompareTagSequences(text, text, &snippets), "a tag sequence differs from itself");
  if (text.find(u"<!") == WideString::npos) {
    WideString wide;
    for (char16_t c : text) {
      wide += c;
      if (IsHtmlSpace(c)) wide += u"\t \r\n";
    }
    fuzz::Check(CompareHtmlTexts(text, wide, &snippets), "widened whitespace makes a difference");
    fuzz::Check(CompareHtmlTexts(wide, text, &snippets), "widened whitespace makes a difference");
  }
  return 0;
}
