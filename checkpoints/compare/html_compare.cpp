#include "checkpoints/compare/html_compare.h"

#include <unordered_map>

#include "platform/rtl/strings.h"

namespace pw::checkpoints {

namespace {

void SetSnippets(TSnippets* snippets, const WideString& stored, const char16_t* ps, const WideString& actual,
                 const char16_t* pa) {
  if (!snippets) return;
  snippets->stored = GetContextSnippet(stored, static_cast<std::size_t>(ps - stored.c_str()));
  snippets->actual = GetContextSnippet(actual, static_cast<std::size_t>(pa - actual.c_str()));
}

// Appends c under the dropping rule of element texts.
void AppendKept(WideString& out, char16_t c) {
  if (c == u'\t' || c == u'\n' || c == u'\r') return;
  if (c == u' ' && !out.empty() && out.back() == u' ') return;
  out += c;
}

// Where "</" + name + ">" starts at or after i (ignoring case), or npos.
std::size_t FindClosingTag(WideStringView html, std::size_t i, WideStringView name) {
  for (; i + name.size() + 3 <= html.size(); ++i) {
    if (html[i] != u'<' || html[i + 1] != u'/') continue;
    if (SameTextIgnoringCase(html.substr(i + 2, name.size()), name) && html[i + 2 + name.size()] == u'>') return i;
  }
  return WideStringView::npos;
}

}  // namespace

bool CompareHtmlTexts(const WideString& stored, const WideString& actual, TSnippets* snippets) {
  const char16_t* ps = stored.c_str();
  const char16_t* pa = actual.c_str();
  bool spaceS = false, spaceA = false;
  WideString nameS, nameA;
  for (;;) {
    char16_t cs = ReadChar(ps, spaceS);
    char16_t ca = ReadChar(pa, spaceA);
    if (cs == 0 || ca == 0) {
      if (cs == 0 && ca == 0) return true;
      break;
    }
    if (cs != ca) {
      if (cs == u' ' && ca == u'<') cs = ReadChar(ps, spaceS);
      else if (ca == u' ' && cs == u'<') ca = ReadChar(pa, spaceA);
      if (cs != ca) break;
    }
    if (cs != u'<') continue;
    const char16_t* tagS = ps;
    const char16_t* tagA = pa;
    const WideString textS = ReadTag(ps, nameS, spaceS);
    const WideString textA = ReadTag(pa, nameA, spaceA);
    if (textS == textA) continue;
    if (nameS == nameA) {
      ps = tagS;
      pa = tagA;
      while (*ps && *ps == *pa) ++ps, ++pa;
    }
    break;
  }
  SetSnippets(snippets, stored, ps, actual, pa);
  return false;
}

bool CompareTagSequences(const WideString& stored, const WideString& actual, TSnippets* snippets) {
  const char16_t* ps = stored.c_str();
  const char16_t* pa = actual.c_str();
  for (;;) {
    const WideString nameS = NextTagName(ps);
    const WideString nameA = NextTagName(pa);
    if (nameS.empty() || nameA.empty()) {
      if (nameS.empty() && nameA.empty()) return true;
      break;
    }
    if (!SameTextIgnoringCase(nameS, nameA)) break;
  }
  SetSnippets(snippets, stored, ps, actual, pa);
  return false;
}

void ExtractElements(WideStringView html, WideStringView tagName, bool withContent, TTagList& list) {
  const std::size_t n = html.size();
  std::size_t i = 0;
  while (i < n) {
    if (html[i] != u'<') {
      ++i;
      continue;
    }
    std::size_t k = i + 1;
    if (k >= n || !IsAsciiLetter(html[k])) {
      i = k;
      continue;
    }
    while (k < n && (IsAsciiLetter(html[k]) || IsAsciiDigit(html[k]))) ++k;
    const WideStringView name = html.substr(i + 1, k - i - 1);
    const bool wanted = SameTextIgnoringCase(name, tagName);
    if (k < n && html[k] == u'>') {
      if (wanted) list.push_back(u"<" + WideString(name) + u">");
      i = k + 1;
      continue;
    }
    // The attributes, up to a ">" outside double quotes.
    WideString text(name);
    bool quoted = false;
    std::size_t m = k;
    for (; m < n; ++m) {
      const char16_t c = html[m];
      if (c == u'>' && !quoted) break;
      if (c == u'"') quoted = !quoted;
      if (wanted) AppendKept(text, c);
    }
    if (m >= n) return;  // no end: no element
    i = m + 1;
    if (!wanted) continue;
    if (withContent) {
      const std::size_t close = FindClosingTag(html, i, tagName);
      if (close != WideStringView::npos) {
        text += u'>';
        for (std::size_t j = i; j < close + 2 + tagName.size(); ++j) AppendKept(text, html[j]);
        i = close + 3 + tagName.size();
      }
    }
    list.push_back(u"<" + text + u">");
  }
}

bool CompareElementLists(TTagList& stored, TTagList& actual) {
  // Per case-folded text: the positions of the stored and of the actual entries, in order.
  struct Group {
    std::vector<std::size_t> stored, actual;
  };
  std::unordered_map<WideString, Group> groups;
  groups.reserve(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) groups[WideLowerCase(stored[i])].stored.push_back(i);
  for (std::size_t i = 0; i < actual.size(); ++i) {
    auto it = groups.find(WideLowerCase(actual[i]));
    if (it != groups.end()) it->second.actual.push_back(i);
  }
  std::vector<bool> dropS(stored.size()), dropA(actual.size());
  for (const auto& [key, g] : groups) {
    const std::size_t pairs = std::min(g.stored.size(), g.actual.size());
    for (std::size_t j = 0; j < pairs; ++j) {
      dropS[g.stored[g.stored.size() - 1 - j]] = true;
      dropA[g.actual[j]] = true;
    }
  }
  auto compact = [](TTagList& list, const std::vector<bool>& drop) {
    std::size_t w = 0;
    for (std::size_t r = 0; r < list.size(); ++r) {
      if (drop[r]) continue;
      if (w != r) list[w] = std::move(list[r]);
      ++w;
    }
    list.resize(w);
  };
  compact(stored, dropS);
  compact(actual, dropA);
  return stored.empty() && actual.empty();
}

}  // namespace pw::checkpoints
