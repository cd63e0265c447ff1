// A page's line breaks kept through the code editor, which holds a text as lines and joins them
// with CR LF. The comparison editor puts the stored page (or a page just read) into the editor and
// writes back what the editor holds; without this the first write after opening, a mode change or
// Update would turn a page's LF breaks into CR LF, and a comment or raw text spanning lines would
// no longer compare equal to the unchanged page.
//
// Reset(text) keeps the text as it was put into the editor and cuts it into lines as the editor
// does (at CR LF, lone LF and lone CR; a text ending in a break ends with an empty line, except a
// final lone CR, which the editor drops and which is kept here as the last line's break).
//
// Joining the editor's lines: the lines equal to the kept text's lines at its start and at its end
// keep the breaks they had there (the break before the first unchanged line of the end too); the
// lines between take the kept text's first break (CR LF for a text without one). A final lone CR,
// which the editor does not show, stays at the end whatever was edited, unless new lines were
// added after all of the kept text's lines. So lines the user
// did not touch keep their bytes, and the editor's unchanged lines give back the kept text exactly.
// The lines are compared in one pass from each end: linear in the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/automation/bstr.h"
#include "platform/com/types.h"

namespace pw::checkpoints {

class TKeptLineBreaks {
 public:
  // The editor's line I (0-based, below the count given).
  using TLineAt = std::function<WideStringView(std::int32_t)>;

  void Reset(WideString text);
  // The same, the text kept in the BSTR it came in (a page of many megabytes is not copied).
  void Reset(BString text);
  WideStringView Text() const { return page_.Get() ? page_.View() : WideStringView(text_); }
  // How many lines the editor makes of the kept text.
  std::size_t LineCount() const { return lines_.size(); }
  // The editor's lines of the kept text, cut from the lines found by Reset: the first line and the
  // others, as the editor's SetLines takes them (the text is not searched for its breaks again).
  void CutLines(WideString& first, std::vector<WideString>& rest) const;

  // Which lines are unchanged at the start and the end, and the joined text's length: the lines
  // are compared once, for the length and the text both.
  struct TPlan {
    std::size_t prefix = 0, suffix = 0;  // equal lines at the start and at the end
    std::size_t length = 0;
  };
  TPlan Plan(std::int32_t count, const TLineAt& line) const;
  // The joined text written to `out` (which holds plan.length characters).
  void Write(const TPlan& plan, std::int32_t count, const TLineAt& line, char16_t* out) const;
  WideString Join(std::int32_t count, const TLineAt& line) const;
  // Keeps `written`, the text Write made under `plan` from the same lines, as the text to keep
  // the breaks of from now on (its lines are known from the plan: nothing is scanned; the first
  // break of the text put in by Reset stays the one new lines take).
  void Adopt(const TPlan& plan, std::int32_t count, const TLineAt& line, WideStringView written);
  // The same, the written text kept in its BSTR (a page of many megabytes is not copied again).
  void Adopt(const TPlan& plan, std::int32_t count, const TLineAt& line, BString written);

 private:
  struct TLine {
    std::size_t start = 0, length = 0;
    std::uint8_t breakLength = 0;  // 0, 1 (CR or LF) or 2 (CR LF)
  };
  // The runs of lines a join copies from the kept text whole: the lines before `head` (the kept
  // text up to line `head`'s start), and the lines from `tailLine` to `tailLineEnd` (excluded),
  // the kept text from `tailStart` to `tailEnd`; `tailLine` is past every line when there is none.
  struct TBlocks {
    std::size_t head = 0;
    std::size_t tailLine = static_cast<std::size_t>(-1), tailLineEnd = 0;
    std::size_t tailStart = 0, tailEnd = 0;
  };
  TBlocks BlocksOf(const TPlan& plan, std::size_t n) const;
  // The break after the editor's line I of N under the plan.
  WideStringView BreakAfter(const TPlan& plan, std::size_t i, std::size_t n) const;
  WideStringView LineText(std::size_t i) const { return Text().substr(lines_[i].start, lines_[i].length); }
  WideStringView BreakText(std::size_t i) const {
    return Text().substr(lines_[i].start + lines_[i].length, lines_[i].breakLength);
  }

  // The lines of the text Write made under `plan`; false when they are the kept ones.
  bool AdoptLines(const TPlan& plan, std::int32_t count, const TLineAt& line);
  // Cuts the kept text into lines.
  void Scan();

  WideString text_;
  BString page_;  // the kept text when it came as a BSTR (text_ is empty then)
  std::vector<TLine> lines_{TLine{}};
  std::vector<TLine> spareLines_;  // the lines before the last adoption, their room reused by the next
  WideString defaultBreak_ = u"\r\n";
};

}  // namespace pw::checkpoints
