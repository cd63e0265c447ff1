/*
 * Keeps the block anchor and the line markers on their text through edits, and finds the bracket
 * pair that encloses the caret. Markers live in a map from line to kind, whose changes repaint the
 * view. The bracket search walks back from the caret to an opener, then forward from it to its
 * closer, and leaves the pair in the shared paint context.
 */
#include "editor/control/editor_marks.h"

#include <algorithm>
#include <string>

namespace pw::editor {

bool TateEditorMarks::LineMarker(std::int32_t line, std::int32_t* kind) const {
  const auto found = lineMarkers_.find(line);
  if (kind) *kind = found == lineMarkers_.end() ? 0 : found->second;
  return found != lineMarkers_.end();
}

void TateEditorMarks::SetLineMarker(std::int32_t line, bool on) {
  // A marker that is already on keeps its kind; only a new one starts at 0.
  if (on) lineMarkers_.try_emplace(line, 0);
  else lineMarkers_.erase(line);
  view_.Repaint();
}

void TateEditorMarks::SetLineMarkerKind(std::int32_t line, std::int32_t kind) {
  // Also turns the marker on when the line had none.
  lineMarkers_[line] = kind;
  view_.Repaint();
}

void TateEditorMarks::AdjustPositions(const TPoint& at, std::int32_t dX, std::int32_t dY) {
  // A negative Y means the anchor is unset, and that value must not be shifted.
  if (blockAnchor_.Y >= 0) FollowEdit(at, dX, dY, blockAnchor_.X, blockAnchor_.Y);
  if (dY != 0 && !lineMarkers_.empty()) {
    // The keys themselves change, so a new map is built. If two markers end on one line, the one
    // from the lower line in the text wins, as it is visited last.
    std::map<std::int32_t, std::int32_t> moved;
    for (const auto& [line, kind] : lineMarkers_) {
      std::int32_t x = 0, y = line;
      if (y > at.Y) FollowEdit(at, dX, dY, x, y);
      moved[y] = kind;
    }
    lineMarkers_.swap(moved);
  }
}

void TateEditorMarks::UpdateBrackets(const TPoint& caret) {
  auto& source = site_.GetSource();
  auto& strings = source.Strings();
  if (strings.GetCount() == 0) return;
  const TPoint old1 = context_.Bracket1, old2 = context_.Bracket2;
  // Cleared first, so a search that finds nothing leaves no pair.
  context_.Bracket1 = context_.Bracket2 = {-1, -1};
  static constexpr char16_t kOpeners[] = u"{[(", kClosers[] = u"}])";
  auto& tabs = source.TabStops();
  // The bracket token kind: BracketStyle when set, else the style the highlighter gives code
  // punctuation (its "Symbol" state's, or without one the style of the state its root hands "("
  // to), so brackets in strings and comments stay out. Without a highlighter every character
  // counts.
  std::int32_t kind = BracketStyle;
  TateHighLighter* highlighter = site_.Highlighter();
  if (kind < 0 && highlighter) {
    const auto* root = static_cast<const TateHLRootState*>(highlighter->Root());
    const TateHLStateBase* symbols = highlighter->FindState(u"Symbol");
    if (!symbols) symbols = root->Table[static_cast<std::uint8_t>('(')];
    if (auto* state = dynamic_cast<const TateHLState*>(symbols)) kind = state->StyleIndex;
    // The lines searched have their styles (the caret may stand outside the lines in view).
    if (kind >= 0) source.ScanRows(std::max(caret.Y - 100, 0), SatAdd(caret.Y, 100), false);
  }
  auto counts = [&](std::int32_t line, std::int32_t column) {
    return kind < 0 || site_.GetCharStyle(line, column) == kind;
  };
  // The closer of the opener at (column, line), searched up to 100 lines below it.
  auto forward = [&](std::int32_t column, std::int32_t line, std::size_t kind) {
    const std::int32_t lastLine = std::min(strings.GetCount(), line + 100);
    std::int32_t depth = 0;
    for (std::int32_t y = line; y < lastLine; ++y) {
      const WideString text = tabs.ExpandTabs(strings.Get(y));
      for (std::int32_t x = y == line ? column + 1 : 0; x < static_cast<std::int32_t>(text.size()); ++x) {
        const char16_t c = text[static_cast<std::size_t>(x)];
        if (c != kClosers[kind] && c != kOpeners[kind]) continue;
        if (!counts(y, x)) continue;
        if (c == kClosers[kind]) {
          if (depth == 0) {
            context_.Bracket1 = {column, line};
            context_.Bracket2 = {x, y};
            return true;
          }
          --depth;
        } else {
          ++depth;
        }
      }
    }
    return false;
  };
  if (strings.IsValidLine(caret.Y)) {
    std::int32_t depth = 0;
    bool done = false;
    const std::int32_t firstLine = std::max(0, caret.Y - 100);
    for (std::int32_t y = caret.Y; y >= firstLine && !done && depth <= 10; --y) {
      const WideString text = tabs.ExpandTabs(strings.Get(y));
      // With the caret at or past the end of its line nothing is searched.
      if (y == caret.Y && static_cast<std::int32_t>(text.size()) <= caret.X) break;
      // Starts left of the caret. In "f(a[1], b)" with the caret at column 8, "]" raises depth to
      // 1, "[" lowers it to 0, and "(" at column 1 is tried, pairing with column 9.
      for (std::int32_t x = (y == caret.Y ? caret.X : static_cast<std::int32_t>(text.size())) - 1; x >= 0; --x) {
        const char16_t c = text[static_cast<std::size_t>(x)];
        const char16_t* closer = std::char_traits<char16_t>::find(kClosers, 3, c);
        const char16_t* opener = std::char_traits<char16_t>::find(kOpeners, 3, c);
        if ((!closer && !opener) || !counts(y, x)) continue;
        if (closer) {
          // Leaves only this line's loop; the depth of 11 then ends the outer one.
          if (++depth > 10) break;
        } else if (depth == 0) {
          // An opener without a closer in reach is passed over, and the search goes on outwards.
          if (forward(x, y, static_cast<std::size_t>(opener - kOpeners))) {
            done = true;
            break;
          }
          depth = 0;
        } else {
          --depth;
        }
      }
    }
  }
  if (context_.Bracket1 != old1 || context_.Bracket2 != old2) view_.Repaint();
}

}  // namespace pw::editor
