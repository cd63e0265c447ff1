// TateEditorMarks: the marks the editor control keeps on its text besides the caret and the
// selection: the block anchor (the mark of the block-begin and block-end commands), the line
// markers the source forwards, and the bracket pair around the caret (kept in the paint context
// for the painter). The anchor and the markers follow their text through edits.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <map>

#include "editor/control/control_site.h"
#include "editor/control/editor_view.h"
#include "editor/control/painter.h"

namespace pw::editor {

class TateEditorMarks {
 public:
  TateEditorMarks(TateControlSite& site, TateEditorView& view, TateContext& context)
      : site_(site), view_(view), context_(context) {}
  TateEditorMarks(const TateEditorMarks&) = delete;
  TateEditorMarks& operator=(const TateEditorMarks&) = delete;

  // The mark of the block-begin and block-end commands; (-1, -1) while unset. A text change
  // unsets it.
  TPoint BlockAnchor() const { return blockAnchor_; }
  void SetBlockAnchor(const TPoint& anchor) { blockAnchor_ = anchor; }
  void UnsetBlockAnchor() { blockAnchor_ = {-1, -1}; }

  // The line markers: whether line's marker is on, and its kind (0 when none was given). Each
  // change repaints.
  bool LineMarker(std::int32_t line, std::int32_t* kind = nullptr) const;
  void SetLineMarker(std::int32_t line, bool on);
  void SetLineMarkerKind(std::int32_t line, std::int32_t kind);

  // An edit at `at` moved the text after it by dX columns (on its line) and dY lines: the anchor
  // and the markers follow (FollowEdit).
  void AdjustPositions(const TPoint& at, std::int32_t dX, std::int32_t dY);

  // The bracket pair around `caret` into the paint context (repainted when it changes): the
  // nearest opener before the caret without its closer before the caret, and its closer,
  // searched at most 100 lines each way and 10 deep. Only characters whose style is BracketStyle
  // count (-1: the style the highlighter gives code punctuation; every character when there is
  // no highlighter).
  void UpdateBrackets(const TPoint& caret);
  std::int32_t BracketStyle = -1;

 private:
  TateControlSite& site_;
  TateEditorView& view_;
  TateContext& context_;
  TPoint blockAnchor_{-1, -1};
  std::map<std::int32_t, std::int32_t> lineMarkers_;  // line -> kind
};

}  // namespace pw::editor
