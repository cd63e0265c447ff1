#include "checkpoints/compare/html_compare.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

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

// A hash of the text ignoring case (as SameTextIgnoringCase folds it), ASCII folded in line,
// four characters a step.
inline std::uint64_t Folded(char16_t c) {
  if (c >= 0x80) return WideLowerChar(c);
  return c + (static_cast<unsigned>(c - u'A') < 26u ? 32u : 0u);
}
std::uint64_t FoldedHash(WideStringView text) {
  std::uint64_t h = 1469598103934665603ull ^ text.size();
  std::size_t i = 0;
  for (; i + 4 <= text.size(); i += 4) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if ((word & 0xFF80FF80FF80FF80ull) == 0) {
      // Four ASCII characters: the capitals among them get 0x20 (a lane is below 0x80, so the
      // sums stay inside it).
      const std::uint64_t atLeastA = (word + 0x003F003F003F003Full) & 0x0080008000800080ull;
      const std::uint64_t pastZ = (word + 0x0025002500250025ull) & 0x0080008000800080ull;
      word |= (atLeastA & ~pastZ) >> 2;
    } else {
      word = Folded(text[i]) | Folded(text[i + 1]) << 16 | Folded(text[i + 2]) << 32 | Folded(text[i + 3]) << 48;
    }
    h = (h ^ word) * 0x9E3779B97F4A7C15ull;
    h = (h << 23) | (h >> 41);
  }
  for (; i < text.size(); ++i) h = (h ^ Folded(text[i])) * 1099511628211ull;
  return h;
}

// Equal units compared as bytes first (the common case), then ignoring case.
bool SameEntry(const WideString& a, const WideString& b) {
  if (a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0) return true;
  return SameTextIgnoringCase(a, b);
}

// The first three cache lines of an entry's text (an entry of a link list is about that long).
inline void PrefetchText(const WideString& text) {
  const char16_t* units = text.data();
  __builtin_prefetch(units);
  __builtin_prefetch(units + 32);
  __builtin_prefetch(units + 64);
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
    const WideStringView nameS = NextTagName(ps);
    const WideStringView nameA = NextTagName(pa);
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

namespace {

// The pairing's working arrays, kept between comparisons (one set; a comparison that finds it in
// use by another thread makes its own). Made afresh for each
// comparison, a large list's arrays (megabytes) were the last blocks freed after the lists'
// entries; that free joined every freed entry into the heap's top, which the allocator gave back
// to the system, and the next comparison took the same memory back page by page (about 4 000
// page faults a comparison of 50 000 links, twice the time of extracting them).
struct TPairingArrays {
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t group = 0;  // group + 1, 0 free
    std::uint32_t entry = 0;  // the stored entry that stands for the group
  };
  std::vector<Slot> slots;
  std::vector<std::uint64_t> storedHash, actualHash;
  std::vector<std::uint32_t> storedGroup, actualGroup, storedCount, actualCount, taken;
  std::vector<bool> dropS, dropA;
};

}  // namespace

bool CompareElementLists(TTagList& stored, TTagList& actual) {
  // Groups of entries equal ignoring case, numbered in an open-addressing table of the stored
  // entries (hash, then equality ignoring case; no copies). The lists may come in any order, so
  // the table is reached at random: the lookups prefetch a few entries ahead.
  // One set for the process, not one per thread: a thread's own would be destroyed at the
  // thread's end, when the module that holds its destructor may have been unloaded already.
  static std::mutex keptLock;
  static TPairingArrays kept;
  std::unique_lock lease(keptLock, std::try_to_lock);
  TPairingArrays own;
  TPairingArrays& arrays = lease.owns_lock() ? kept : own;
  const std::size_t n = stored.size();
  std::size_t capacity = 16;
  while (capacity < 2 * n) capacity *= 2;
  const std::size_t mask = capacity - 1;
  using Slot = TPairingArrays::Slot;
  std::vector<Slot>& slots = arrays.slots;
  slots.assign(capacity, Slot{});
  auto hashes = [](const TTagList& list, std::vector<std::uint64_t>& h) {
    h.resize(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      // The high bits mixed into the low ones the mask keeps.
      std::uint64_t x = FoldedHash(list[i]);
      x ^= x >> 31;
      x *= 0x9E3779B97F4A7C15ull;
      h[i] = x ^ (x >> 29);
    }
  };
  hashes(stored, arrays.storedHash);
  hashes(actual, arrays.actualHash);
  const std::vector<std::uint64_t>& storedHash = arrays.storedHash;
  const std::vector<std::uint64_t>& actualHash = arrays.actualHash;
  constexpr std::size_t kAhead = 8;
  std::uint32_t groups = 0;
  std::vector<std::uint32_t>& storedGroup = arrays.storedGroup;
  std::vector<std::uint32_t>& actualGroup = arrays.actualGroup;
  storedGroup.resize(n);
  actualGroup.resize(actual.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(&slots[storedHash[i + kAhead] & mask]);
    const std::uint64_t h = storedHash[i];
    for (std::size_t at = h & mask;; at = (at + 1) & mask) {
      Slot& slot = slots[at];
      if (slot.group == 0) {
        slot = {h, ++groups, static_cast<std::uint32_t>(i)};
        storedGroup[i] = groups - 1;
        break;
      }
      if (slot.hash == h && SameEntry(stored[slot.entry], stored[i])) {
        storedGroup[i] = slot.group - 1;
        break;
      }
    }
  }
  std::vector<std::uint32_t>& storedCount = arrays.storedCount;
  std::vector<std::uint32_t>& actualCount = arrays.actualCount;
  storedCount.assign(groups, 0);
  actualCount.assign(groups, 0);
  for (std::size_t i = 0; i < n; ++i) ++storedCount[storedGroup[i]];
  for (std::size_t j = 0; j < actual.size(); ++j) {
    // Three steps ahead: the slot; two: the stored entry it names; one: that entry's text and
    // the actual entry's (read for its hash a whole list ago, out of the caches by now).
    if (j + 3 * kAhead < actual.size()) __builtin_prefetch(&slots[actualHash[j + 3 * kAhead] & mask]);
    if (j + 2 * kAhead < actual.size()) {
      const Slot& ahead = slots[actualHash[j + 2 * kAhead] & mask];
      if (ahead.group != 0) __builtin_prefetch(&stored[ahead.entry]);
    }
    if (j + kAhead < actual.size()) {
      const Slot& ahead = slots[actualHash[j + kAhead] & mask];
      if (ahead.group != 0) PrefetchText(stored[ahead.entry]);
      PrefetchText(actual[j + kAhead]);
    }
    const std::uint64_t h = actualHash[j];
    actualGroup[j] = UINT32_MAX;
    for (std::size_t at = h & mask;; at = (at + 1) & mask) {
      const Slot& slot = slots[at];
      if (slot.group == 0) break;
      if (slot.hash == h && SameEntry(stored[slot.entry], actual[j])) {
        actualGroup[j] = slot.group - 1;
        ++actualCount[slot.group - 1];
        break;
      }
    }
  }
  const std::uint32_t representativeCount = groups;
  // Per group the pairs: the last stored entries with the first actual ones.
  std::vector<bool>& dropS = arrays.dropS;
  std::vector<bool>& dropA = arrays.dropA;
  dropS.assign(n, false);
  dropA.assign(actual.size(), false);
  std::vector<std::uint32_t>& taken = arrays.taken;
  taken.assign(representativeCount, 0);
  for (std::size_t i = n; i-- > 0;) {
    const std::uint32_t g = storedGroup[i];
    if (taken[g] < std::min(storedCount[g], actualCount[g])) {
      ++taken[g];
      dropS[i] = true;
    }
  }
  std::fill(taken.begin(), taken.end(), 0);
  for (std::size_t j = 0; j < actual.size(); ++j) {
    const std::uint32_t g = actualGroup[j];
    if (g != UINT32_MAX && taken[g] < std::min(storedCount[g], actualCount[g])) {
      ++taken[g];
      dropA[j] = true;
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
