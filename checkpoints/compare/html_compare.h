// The comparisons of a stored page's HTML with the actual one: the entire text with normalised
// tags, the tag structure, and lists of link, image or input elements.
//
// CompareHtmlTexts walks both texts with the whitespace-folding reader; at each "<" both read a
// normalised tag (html_tags.h). A folded space on one side against "<" on the other is skipped,
// so whitespace before a tag is no difference. Equal tag names with different tag texts walk the
// raw texts again from after the "<" to the first differing character. On a difference both
// snippets (GetContextSnippet) are set at the positions reached.
//
// CompareElementLists pairs entries equal ignoring case: per group of equal entries the last
// stored ones meet the first actual ones (the pairing of walking the stored list from its end
// and taking the first equal actual entry each time), in O(n + m); what stays in both lists, in
// their order, is the difference.
#pragma once

#include "checkpoints/compare/html_tags.h"

namespace pw::checkpoints {

struct TSnippets {
  WideString stored;
  WideString actual;
};

// A NUL inside a text ends it.
bool CompareHtmlTexts(const WideString& stored, const WideString& actual, TSnippets* snippets = nullptr);
bool CompareTagSequences(const WideString& stored, const WideString& actual, TSnippets* snippets = nullptr);

// Appends "<" + the element's text + ">" for each element named `tagName` (ignoring case): the
// name and attributes as written, tab, line feed and carriage return dropped and a space after a
// space dropped (double-quoted values are kept with their quotes and ">" inside them does not end
// the element). With content the text runs on to the element's closing tag ("</NAME>", ignoring
// case) and holds it; an element without a closing tag, or one without attributes, is listed
// with its start tag alone.
void ExtractElements(WideStringView html, WideStringView tagName, bool withContent, TTagList& list);

bool CompareElementLists(TTagList& stored, TTagList& actual);

}  // namespace pw::checkpoints
