/*
 * Turns HTML into a normalised form that can be compared: runs of white space fold to one space,
 * tag and attribute names go to lower case, unquoted values gain quotes and attributes are sorted.
 * ReadTag, called with p just after a "<", has ReadTagName read the name and, when that reports
 * attributes, goes on to ParseAttributes. They move the caller's p through a text that must end in
 * NUL. NextTagName, RemoveMarkedSections and GetContextSnippet work on the raw text instead.
 */
#include "checkpoints/compare/html_tags.h"

#include <algorithm>

#include "platform/rtl/strings.h"

namespace pw::checkpoints {

const WideStringView kHiddenNodesStart = u"<!--ProbewrightHiddenNodes{{-->";
const WideStringView kHiddenNodesEnd = u"<!--}}ProbewrightHiddenNodes-->";

namespace {

constexpr bool IsNameChar(char16_t c) {
  return IsAsciiLetter(c) || IsAsciiDigit(c) || c == u'/' || c == u':' || c == u'_';
}

constexpr bool IsLineBreak(char16_t c) { return c == u'\n' || c == u'\r'; }

void LowerInPlace(WideString& s) {
  for (auto& c : s) c = WideLowerChar(c);
}

bool StartsWith(const char16_t* p, WideStringView s) {
  for (char16_t c : s) {
    if (*p != c) return false;
    ++p;
  }
  return true;
}

// The first occurrence of `s` from p on, or nil.
const char16_t* Find(const char16_t* p, WideStringView s) {
  for (; *p; ++p)
    if (*p == s[0] && StartsWith(p, s)) return p;
  return nullptr;
}

bool HasEntry(const TTagList& list, WideStringView prefix) {
  return std::any_of(list.begin(), list.end(), [&](const WideString& e) { return e.starts_with(prefix); });
}

}  // namespace

char16_t ReadChar(const char16_t*& p, bool& inSpace) {
  for (;;) {
    const char16_t c = *p;
    // p stays on the NUL, so further calls return 0 again.
    if (c == 0) return 0;
    ++p;
    if (IsHtmlSpace(c)) {
      if (inSpace) continue;
      inSpace = true;
      return u' ';
    }
    inSpace = false;
    return c;
  }
}

bool ReadTagName(const char16_t*& p, WideString& name) {
  bool inSpace = false;
  return ReadTagName(p, name, inSpace);
}

bool ReadTagName(const char16_t*& p, WideString& name, bool& inSpace) {
  name.clear();
  char16_t c = ReadChar(p, inSpace);
  if (c == 0) return false;
  const bool declaration = c == u'!';
  if (!declaration) {
    if (c == u'/') {
      name += c;
      c = ReadChar(p, inSpace);
      if (c == 0) return false;
    }
    name += c;
    if (!IsAsciiLetter(c)) return false;
  } else {
    name += c;
  }
  for (;;) {
    c = ReadChar(p, inSpace);
    if (c == 0) return false;
    // The result is true only when a space ends the name, so that attributes may follow: "<A href"
    // gives "a". A ">" becomes part of the name instead, "<B>" giving "b>", and the tag is
    // complete.
    if (c == u' ' || c == u'>') {
      LowerInPlace(name);
      if (c == u' ') return true;
      name += c;
      return false;
    }
    name += c;
    // Stops before the content can be taken for more of the name: "<!--x" leaves p at the "x". The
    // name is not yet lowered, so CDATA matches in capitals only.
    if (declaration && (name.size() == 3 || name.size() == 8) && (name == u"![CDATA[" || name == u"!--")) return false;
  }
}

// Starts after the space that ended the tag name. The rest "HREF=a checked>" comes out as "
// checked="" href="a">": names are lowered, values keep their case, and a bare name gains an empty
// value. A text that ends early drops the entry in progress.
WideString ParseAttributes(const char16_t*& p, WideStringView tagName) {
  TTagList list;
  WideString current;
  bool inSingle = false, inDouble = false, expectName = true, inValue = false;
  bool inSpace = true;
  auto add = [&] {
    list.push_back(std::move(current));
    current.clear();
  };
  char16_t c = ReadChar(p, inSpace);
  for (;;) {
    if (c == 0) break;
    if (c == u' ' && !current.empty()) {
      if (!expectName && !inSingle && !inDouble) {
        if (inValue) {
          inValue = false;
          current += u'"';
          add();
        }
        expectName = true;
      } else if (expectName) {
        // A name was read: a bare one unless "=" follows.
        c = ReadChar(p, inSpace);
        // A space before "=" is allowed, so "a = 1" still makes one entry; any other character
        // belongs to what follows and is handled below.
        if (c != u'=') {
          current += u"=\"\"";
          add();
        }
      }
    }
    if (expectName && c == u'=') {
      inValue = true;
      expectName = false;
      current += u'=';
      c = ReadChar(p, inSpace);
      if (c == u' ') c = ReadChar(p, inSpace);
      // An unquoted value gains its opening quote here and the closing one at the next space or
      // ">"; a quoted value brings its own.
      if (c != u'"' && c != u'\'') current += u'"';
    }
    if (inSingle || inDouble) {
      if ((inSingle && c == u'\'') || (inDouble && c == u'"')) {
        inSingle = inDouble = false;
        if (inValue) {
          current += c;
          add();
          expectName = true;
          inValue = false;
          c = ReadChar(p, inSpace);
          continue;
        }
      }
    } else {
      if (c == u'>') {
        if (inValue) current += u'"';
        // A lone "/" is the end of a self-closed tag such as "<br />" and makes no entry.
        if (!current.empty() && current != u"/") {
          if (!inValue) current += u"=\"\"";
          add();
        }
        break;
      }
      if (c == u'\'' || c == u'"') {
        (c == u'\'' ? inSingle : inDouble) = true;
        if (expectName) expectName = false;
      }
    }
    if (c == 0) break;
    if (!(c == u' ' && expectName && current.empty())) current += inValue ? c : WideLowerChar(c);
    c = ReadChar(p, inSpace);
  }
  // An input without a type is a text box: it gains the type and, without one, an empty value.
  // An input that names its type is left as written.
  if (SameTextIgnoringCase(tagName, u"input") && !HasEntry(list, u"type=")) {
    list.push_back(u"type=\"text\"");
    if (!HasEntry(list, u"value=")) list.push_back(u"value=\"\"");
  }
  // Sorted, so that the order in which attributes were written makes no difference.
  std::stable_sort(list.begin(), list.end());
  WideString out;
  for (const auto& e : list) {
    out += u' ';
    out += e;
  }
  out += u'>';
  return out;
}

WideString ReadTag(const char16_t*& p, WideString& name) {
  bool inSpace = false;
  return ReadTag(p, name, inSpace);
}

WideString ReadTag(const char16_t*& p, WideString& name, bool& inSpace) {
  // name comes in holding the previous tag's name, so the caller passes the same string from call
  // to call. The empty results below leave p and name untouched, and the next "<" is tested
  // against the same element again.
  if (name == u"script" || name == u"style" || name == u"title" || name == u"textarea") {
    // Raw text: only this element's closing tag ends it.
    const char16_t* q = p;
    if (*q != u'/') return {};
    ++q;
    for (char16_t c : name) {
      if (*q == 0 || WideLowerChar(*q) != c) return {};
      ++q;
    }
  }
  const bool attributes = ReadTagName(p, name, inSpace);
  WideString text = name;
  if (attributes) {
    text += ParseAttributes(p, name);
    inSpace = false;
  } else if (name == u"!--" || name == u"![CDATA[") {
    const WideStringView terminator = name == u"!--" ? WideStringView(u"-->") : WideStringView(u"]]>");
    // The content is copied as written, without folding. When the terminator is missing, p stays
    // after the opening mark and what follows is read as ordinary text.
    if (const char16_t* end = Find(p, terminator)) {
      const char16_t* stop = end + terminator.size();
      text.append(p, stop);
      p = stop;
      inSpace = false;
    }
  }
  return text;
}

WideStringView NextTagName(const char16_t*& p) {
  for (;;) {
    while (*p && *p != u'<') ++p;
    if (*p == 0) return {};
    ++p;
    if (*p == u'!') {
      // Tags inside a comment are not reported, and an unclosed comment swallows the rest of the
      // text.
      if (p[1] == u'-' && p[2] == u'-') {
        const char16_t* end = Find(p + 3, u"-->");
        if (!end) {
          while (*p) ++p;
          return {};
        }
        p = end + 3;
      }
      continue;
    }
    const char16_t* start = p;
    while (IsNameChar(*p)) ++p;
    const WideStringView name(start, static_cast<std::size_t>(p - start));
    while (*p && *p != u'>') ++p;
    if (*p) ++p;
    return name;
  }
}

WideString RemoveMarkedSections(WideStringView text, WideStringView startMarker, WideStringView endMarker) {
  WideString out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (;;) {
    const std::size_t start = startMarker.empty() ? WideStringView::npos : text.find(startMarker, from);
    if (start == WideStringView::npos || start + startMarker.size() >= text.size()) break;
    // The search begins after the start marker, so the two cannot overlap. With "[" and "]",
    // "a[x]b[y]c" becomes "abc"; a section that is not closed stays in the output.
    const std::size_t end = text.find(endMarker, start + startMarker.size());
    if (end == WideStringView::npos || endMarker.empty()) break;
    out.append(text.substr(from, start - from));
    from = end + endMarker.size();
  }
  out.append(text.substr(from));
  return out;
}

WideString GetContextSnippet(WideStringView text, std::size_t pos) {
  pos = std::min(pos, text.size());
  // Back: the position's own character first.
  std::size_t begin = pos;
  std::size_t counted = 0;
  for (std::size_t i = pos + 1; i-- > 0 && counted < kSnippetReach;) {
    const char16_t c = i < text.size() ? text[i] : 0;
    if (IsLineBreak(c)) {
      if (counted == 0) continue;
      begin = i;
      break;
    }
    ++counted;
    begin = i;
    // Only an opening "<" ends the walk back: from the second "b" of "<b>x</b>" it passes the "</"
    // and stops at the first character, if the reach allows.
    if (c == u'<' && (i + 1 >= text.size() || text[i + 1] != u'/')) break;
  }
  // Forward.
  std::size_t end = pos;
  for (std::size_t passed = 0; end < text.size() && passed < kSnippetReach;) {
    const char16_t c = text[end];
    if (c == 0 || IsLineBreak(c)) break;
    ++end;
    ++passed;
    if (c == u'>' && passed > kSnippetForwardMinimum) break;
  }
  return WideString(text.substr(begin, end - begin));
}

}  // namespace pw::checkpoints
