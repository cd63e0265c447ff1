// The web comparison's view of HTML text: a character reader that folds whitespace, the tag-name
// reader, the attribute normaliser (names lower-cased, values quoted alike, attributes sorted),
// the tag reader with its raw-text elements, comments and CDATA, the tag-name scanner of the
// structure mode, the removal of marked sections and the context snippet of failure messages.
//
// Texts are UTF-16, walked by a cursor (a pointer into a NUL-terminated buffer, as
// std::u16string::c_str() gives); a NUL ends the text. Nothing here allocates per character
// beyond the strings it returns; nothing raises.
//
// Lower-casing is the locale-independent WideLowerChar of the platform. The structure-mode name
// set is ASCII only ("/", digits, ":", letters, "_"): a character beyond it ends the name.
#pragma once

#include <vector>

#include "platform/com/types.h"

namespace pw::checkpoints {

using TTagList = std::vector<WideString>;

// The four whitespace characters: tab, line feed, carriage return and space.
constexpr bool IsHtmlSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
constexpr bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
constexpr bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// One character: the first of a whitespace run as one space (setting inSpace), further ones of
// the run skipped while inSpace is set; any other character clears inSpace. At the end of the
// text: 0, the cursor unmoved.
char16_t ReadChar(const char16_t*& p, bool& inSpace);

// The tag's name from just after "<". True when attributes follow (the name ended at
// whitespace); False when it ended at ">" (which then ends the name: "br>"), at the end of the
// text, at a first character that is no letter (kept: "1", "/>"), or at "!--" / "![CDATA[" (kept
// as they are). Names ended by whitespace or ">" are lower-cased. `inSpace` is the text's
// whitespace flag (ReadChar), so a whitespace run the name ends at is one run for the caller.
bool ReadTagName(const char16_t*& p, WideString& name, bool& inSpace);
bool ReadTagName(const char16_t*& p, WideString& name);

// The normalised attribute text of a tag whose name was read: every attribute as ` name="value"`
// (an unquoted value gets double quotes, a quoted one keeps its quote kind, a bare name gets
// `=""`; names lower-cased, values as written), stably sorted by code units, then ">". An
// "input" without a type gains `type="text"` and, without a value, `value=""`; an input that
// names its type gains nothing.
WideString ParseAttributes(const char16_t*& p, WideStringView tagName);

// The next tag from just after "<": name plus attribute text (or the comment's / CDATA's body
// through its terminator; empty when the terminator is missing). `name` holds the previous tag's
// name and becomes this one's. After a "script", "style", "title" or "textarea" tag with
// attributes only its own closing tag is a tag: otherwise the answer is empty and the cursor
// stays. `inSpace` is the text's whitespace flag; after a tag that ended at ">" it is clear.
WideString ReadTag(const char16_t*& p, WideString& name, bool& inSpace);
WideString ReadTag(const char16_t*& p, WideString& name);

// The structure mode's next tag name: comments and other "<!" constructs skipped; the name is the
// run of name characters after "<" (case kept; empty when none), and the cursor moves past the
// next ">". Empty at the end of the text. The name is a piece of the text (it lives as long as
// the text does).
WideStringView NextTagName(const char16_t*& p);

// The text without every stretch from a start marker through the next end marker (both
// included); a start marker without an end marker after it leaves the rest as it is.
WideString RemoveMarkedSections(WideStringView text, WideStringView startMarker, WideStringView endMarker);

// The markers the tool puts around what it inserts into a page, each as an HTML comment.
extern const WideStringView kHiddenNodesStart;  // "<!--ProbewrightHiddenNodes{{-->"
extern const WideStringView kHiddenNodesEnd;    // "<!--}}ProbewrightHiddenNodes-->"

// The text around position `pos` of `text` shown in a failure message: back at most 160
// characters to a "<" not followed by "/" or a line break (either included; line breaks before
// any counted character are stepped over), forward at most 160 characters to before a line break
// or the end, or just after a ">" once more than 64 were passed.
WideString GetContextSnippet(WideStringView text, std::size_t pos);

constexpr std::size_t kSnippetReach = 160;
constexpr std::size_t kSnippetForwardMinimum = 64;

}  // namespace pw::checkpoints
