#include "checkpoints/compare/kept_line_breaks.h"

#include <algorithm>
#include <cstring>

#include "editor/utils/ate_utils.h"

namespace pw::checkpoints {

namespace {

// Equal code units, compared as bytes (the character traits' loop is many times slower on the
// megabytes a page holds).
bool SameText(WideStringView a, WideStringView b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

}  // namespace

void TKeptLineBreaks::Reset(WideString text) {
  text_ = std::move(text);
  page_ = BString();
  Scan();
}

void TKeptLineBreaks::Reset(BString text) {
  page_ = std::move(text);
  text_ = WideString();
  Scan();
}

void TKeptLineBreaks::Scan() {
  const WideStringView text = Text();
  lines_.clear();
  spareLines_ = std::vector<TLine>();  // sized by the next adoption
  defaultBreak_ = u"\r\n";
  bool breakSeen = false;
  const std::size_t end = text.size();
  std::size_t p = 0;
  for (;;) {
    // The editor's own search, eight units at a time.
    const std::size_t brk =
        static_cast<std::size_t>(editor::FindLineBreak(text.data() + p, text.data() + end) - text.data());
    TLine line{p, brk - p, 0};
    p = brk;
    bool lf = false;
    if (p < end && text[p] == u'\r') ++p;
    if (p < end && text[p] == u'\n') {
      ++p;
      lf = true;
    }
    line.breakLength = static_cast<std::uint8_t>(p - brk);
    if (line.breakLength && !breakSeen) {
      defaultBreak_.assign(text.substr(brk, line.breakLength));
      breakSeen = true;
    }
    lines_.push_back(line);
    if (p >= end) {
      if (lf) lines_.push_back(TLine{end, 0, 0});
      break;
    }
  }
}

void TKeptLineBreaks::CutLines(WideString& first, std::vector<WideString>& rest) const {
  rest.clear();
  if (lines_.empty()) {  // nothing kept yet: the editor's one empty line
    first.clear();
    return;
  }
  first.assign(LineText(0));
  rest.reserve(lines_.size() - 1);
  for (std::size_t i = 1; i < lines_.size(); ++i) rest.emplace_back(LineText(i));
}

TKeptLineBreaks::TPlan TKeptLineBreaks::Plan(std::int32_t count, const TLineAt& line) const {
  TPlan plan;
  const std::size_t m = lines_.size(), n = static_cast<std::size_t>(std::max(count, 0));
  const std::size_t both = std::min(m, n);
  while (plan.prefix < both && SameText(line(static_cast<std::int32_t>(plan.prefix)), LineText(plan.prefix)))
    ++plan.prefix;
  while (plan.suffix < both - plan.prefix &&
         SameText(line(static_cast<std::int32_t>(n - 1 - plan.suffix)), LineText(m - 1 - plan.suffix)))
    ++plan.suffix;
  // The kept blocks' lengths are known; only the lines between and the last are measured.
  const TBlocks blocks = BlocksOf(plan, n);
  plan.length = lines_[blocks.head].start + (blocks.tailEnd - blocks.tailStart);
  for (std::size_t i = blocks.head; i < n; ++i) {
    if (i == blocks.tailLine) i = blocks.tailLineEnd;
    plan.length += line(static_cast<std::int32_t>(i)).size() + BreakAfter(plan, i, n).size();
  }
  return plan;
}

TKeptLineBreaks::TBlocks TKeptLineBreaks::BlocksOf(const TPlan& plan, std::size_t n) const {
  const std::size_t m = lines_.size();
  TBlocks blocks;
  // The equal lines at the start but the last of either text: their texts and breaks are the
  // kept ones, one block of the kept text from its start.
  blocks.head = n == 0 ? 0 : std::min(plan.prefix, std::min(n, m) - 1);
  // The equal lines at the end but the last: their texts and their breaks are the kept ones, one
  // block of the kept text that ends where its last line starts.
  const std::size_t tail = n - plan.suffix;
  if (plan.suffix >= 2) {
    blocks.tailLine = tail;
    blocks.tailLineEnd = n - 1;
    blocks.tailStart = lines_[tail + m - n].start;
    blocks.tailEnd = lines_[m - 1].start;
  }
  return blocks;
}

WideStringView TKeptLineBreaks::BreakAfter(const TPlan& plan, std::size_t i, std::size_t n) const {
  const std::size_t m = lines_.size();
  if (i + 1 == n) {
    // The last line: a final lone CR (the one break the editor does not show, so no edit touches
    // it) stays after it, edited or not, unless new lines follow all of the kept text's lines.
    const bool appended = plan.prefix == m && n > m;
    return m > 0 && !appended ? BreakText(m - 1) : WideStringView();
  }
  if (i < plan.prefix && i + 1 < m) return BreakText(i);
  if (i + 1 + plan.suffix >= n && i + m >= n) {
    const std::size_t k = i + m - n;  // the kept line in the place of line I
    if (k + 1 < m) return BreakText(k);
  }
  return defaultBreak_;
}

void TKeptLineBreaks::Write(const TPlan& plan, std::int32_t count, const TLineAt& line, char16_t* out) const {
  const auto n = static_cast<std::size_t>(std::max(count, 0));
  const TBlocks blocks = BlocksOf(plan, n);
  const WideStringView kept = Text();
  out = std::copy_n(kept.data(), lines_[blocks.head].start, out);
  for (std::size_t i = blocks.head; i < n; ++i) {
    if (i == blocks.tailLine) {
      out = std::copy(kept.data() + blocks.tailStart, kept.data() + blocks.tailEnd, out);
      i = blocks.tailLineEnd;
    }
    const WideStringView text = line(static_cast<std::int32_t>(i));
    out = std::copy(text.begin(), text.end(), out);
    const WideStringView brk = BreakAfter(plan, i, n);
    out = std::copy(brk.begin(), brk.end(), out);
  }
}

void TKeptLineBreaks::Adopt(const TPlan& plan, std::int32_t count, const TLineAt& line, WideStringView written) {
  if (!AdoptLines(plan, count, line)) return;
  text_.assign(written);
  page_ = BString();
}

void TKeptLineBreaks::Adopt(const TPlan& plan, std::int32_t count, const TLineAt& line, BString written) {
  if (!AdoptLines(plan, count, line)) return;
  page_ = std::move(written);
  text_ = WideString();
}

bool TKeptLineBreaks::AdoptLines(const TPlan& plan, std::int32_t count, const TLineAt& line) {
  const std::size_t m = lines_.size(), n = static_cast<std::size_t>(std::max(count, 0));
  if (plan.prefix == m && n == m) return false;  // the same lines: the same text
  // Made in the spare list, whose room stays from the last adoption (a page's hundred thousand
  // entries are not allocated again for every keystroke), then swapped in.
  std::vector<TLine>& next = spareLines_;
  next.resize(std::max<std::size_t>(n, 1));
  TLine* out = next.data();
  // The equal lines at the start keep their entries (the same text and break in the same place),
  // but for a line before the last of either text, whose break the last-line rules decide.
  const std::size_t head = n == 0 ? 0 : std::min(plan.prefix, std::min(n, m) - 1);
  out = std::copy_n(lines_.data(), head, out);
  std::size_t at = lines_[head].start;
  // The equal lines at the end (but the last) keep their lengths and breaks, moved by the
  // change; the lines between and the last line are measured.
  const std::size_t tail = n - plan.suffix;
  for (std::size_t i = head; i < n; ++i) {
    if (i >= tail && i + 1 < n) {
      const TLine* kept = lines_.data() + (i + m - n);
      const std::size_t base = kept->start;
      for (; i + 1 < n; ++i, ++kept) *out++ = TLine{at + (kept->start - base), kept->length, kept->breakLength};
      at = out[-1].start + out[-1].length + out[-1].breakLength;
    }
    const std::size_t length = line(static_cast<std::int32_t>(i)).size();
    const auto breakLength = static_cast<std::uint8_t>(BreakAfter(plan, i, n).size());
    *out++ = TLine{at, length, breakLength};
    at += length + breakLength;
  }
  if (n == 0) next.front() = TLine{};
  lines_.swap(next);
  return true;
}

WideString TKeptLineBreaks::Join(std::int32_t count, const TLineAt& line) const {
  const TPlan plan = Plan(count, line);
  WideString text(plan.length, u'\0');
  Write(plan, count, line, text.data());
  return text;
}

}  // namespace pw::checkpoints
