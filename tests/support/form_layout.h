// A form's layout as a person reads it, for the tests of every form the project draws: the texts
// its shown controls cut (`CutTexts`) and the controls that cover a sibling or reach out of their
// parent's client area (`CoveredControls`). Each fault is one line naming the control, its text
// and the sizes. What a control needs is measured here from its font (forms::MeasureText) and the
// places its painting gives the text, not asked of the control. `ExpectReadableLayout` reports
// both as test failures. Header only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/ui/forms/form_kinds.h"
#include "platform/ui/forms/vendor_kinds.h"

namespace pw::testing {

namespace form_layout_detail {

// A caption as drawn: "&&" is one "&", a single "&" marks the next character and is not drawn.
inline WideString Shown(const WideString& text) {
  WideString shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

inline std::string Box(std::int32_t w, std::int32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// The shown controls under `root` (root itself first), depth first.
inline void ShownControls(forms::TControl* at, std::vector<forms::TControl*>& out) {
  if (!at->Visible()) return;
  out.push_back(at);
  if (auto* w = at->AsWinControl())
    for (std::int32_t i = 0; i < w->ControlCount(); ++i) ShownControls(w->Controls(i), out);
}

// A text of `font` that needs `need` (width, height) where the control leaves `room`: a fault
// line when it does not fit.
inline void Fit(std::vector<std::string>& faults, const forms::TControl& c, const WideString& text, SIZE need,
                SIZE room) {
  if (need.cx <= room.cx && need.cy <= room.cy) return;
  faults.push_back(WideToUtf8(c.Name()) + ": \"" + WideToUtf8(text) + "\" needs " + Box(need.cx, need.cy) + " in " +
                   Box(room.cx, room.cy));
}

}  // namespace form_layout_detail

// Texts that a shown control under `root` cuts: a label's caption (a wrapped one: its lines), a
// button's inside its edges and the default frame, a check box's or radio button's beside its
// box, an edit's, a combo box's or a vendor edit's line and whole text, a list's rows (each row as
// high as the line, each item as wide as it needs), a page control's tabs, a grid's rows and its
// header captions, a bar's items, a docked panel's caption, a form's caption bar.
inline std::vector<std::string> CutTexts(forms::TWinControl& root) {
  using namespace forms;
  using form_layout_detail::Fit;
  using form_layout_detail::Shown;
  std::vector<std::string> faults;
  std::vector<TControl*> controls;
  form_layout_detail::ShownControls(&root, controls);
  for (TControl* c : controls) {
    const WideString caption = Shown(c->Caption());
    auto measure = [](TFont& font, const WideString& text) { return MeasureText(font, text); };
    const std::int32_t line = measure(c->Font(), u"X").cy;
    auto* w = c->AsWinControl();
    const RECT client = w ? w->ClientRect() : RECT{0, 0, c->Width(), c->Height()};
    if (auto* label = dynamic_cast<TLabel*>(c)) {
      if (caption.empty()) continue;
      if (label->WordWrap()) Fit(faults, *c, caption, {0, label->TextHeightFor(c->Width())}, {c->Width(), c->Height()});
      else Fit(faults, *c, caption, measure(c->Font(), caption), {c->Width(), c->Height()});
    } else if (auto* form = dynamic_cast<TCustomForm*>(c)) {
      if (form->BorderStyle() == TFormBorderStyle::bsNone) continue;
      TFont bold;
      bold.Assign(&c->Font());
      bold.SetStyle(fsBold);
      const SIZE need = measure(bold, c->Caption());
      // The caption bar: from 1 below the frame to the client area, the text 6 pixels in.
      POINT corner{0, 0};
      if (w->HandleAllocated()) {
        RECT window;
        GetWindowRect(w->Handle(), window);
        ClientToScreen(w->Handle(), corner);
        corner = {corner.x - window.left, corner.y - window.top};
      }
      Fit(faults, *c, c->Caption(), {need.cx + 6, need.cy}, {c->Width() - 1, corner.y - 1});
    } else if (auto* bar = dynamic_cast<TdxBarDockControl*>(c)) {
      // The items from 8 pixels in, 14 pixels apart (half their line at a larger font), inside
      // the bar's raised edge (2 pixels).
      const std::int32_t height = measure(bar->ItemFont(), u"X").cy, gap = std::max(14, height / 2);
      std::int32_t right = 8 - gap;
      for (const WideString& item : bar->Items) right += gap + measure(bar->ItemFont(), Shown(item)).cx;
      Fit(faults, *c, u"items", {right + 2, height + 4}, {client.Width(), client.Height()});
    } else if (auto* panel = dynamic_cast<TcvDockPanel*>(c)) {
      TcvDefaultUIStyle fallback;
      TcvDockingUIStyle* style = panel->Manager() && panel->Manager()->Style() ? panel->Manager()->Style() : &fallback;
      const SIZE need = measure(style->Font2(), caption);
      std::int32_t buttons = 0;
      const std::int32_t kinds = panel->Manager() ? panel->Manager()->CaptionButtons() : 0x0F;
      for (std::int32_t kind = 0; kind < 8; ++kind) buttons += (kinds >> kind & 1) * 10;
      // The caption bar inside the frame, the text 4 pixels in, the buttons from 4 before the right.
      Fit(faults, *c, caption, {1 + 4 + need.cx + 2 + buttons + 4 + 1, need.cy},
          {client.Width(), panel->CaptionHeight()});
    } else if (auto* page = dynamic_cast<TPageControl*>(c)) {
      for (std::int32_t i = 0; i < page->PageCount(); ++i) {
        const WideString tab = Shown(page->Pages(i)->Caption());
        const RECT t = page->TabRect(i);
        const SIZE need = measure(c->Font(), tab);
        // A tab whole inside the control, its text inside the tab.
        Fit(faults, *c, tab, need, {t.Width(), t.Height()});
        Fit(faults, *c, tab, {t.right + 2, 0}, {c->Width(), 0});
      }
    } else if (auto* grid = dynamic_cast<TStringGrid*>(c)) {
      Fit(faults, *c, u"rows", {0, line}, {0, grid->DefaultRowHeight()});
      for (std::int32_t col = 0; col < grid->ColCount(); ++col)
        for (std::int32_t row = 0; row < grid->FixedRows(); ++row) {
          const WideString text = grid->Cells(col, row);
          Fit(faults, *c, text, {measure(c->Font(), text).cx + 4, 0}, {grid->DefaultColWidth(), 0});
        }
      const RECT last = grid->CellRect(grid->ColCount() - 1, grid->RowCount() - 1);
      Fit(faults, *c, u"cells", {last.right, last.bottom}, {client.Width(), client.Height()});
    } else if (auto* list = dynamic_cast<TListBox*>(c)) {
      const std::int32_t left = dynamic_cast<TCheckListBox*>(c) ? 18 : 2;
      Fit(faults, *c, u"rows", {0, line}, {0, list->ItemHeight()});
      for (const WideString& item : list->Items())
        Fit(faults, *c, item, {left + measure(c->Font(), item).cx, 0}, {client.Width(), 0});
    } else if (auto* edit = dynamic_cast<TcxTextEdit*>(c)) {
      // The text 4 pixels in, inside the frame (2 pixels); the caret after it.
      const SIZE need = measure(edit->EditStyle().Font(), edit->Text());
      Fit(faults, *c, edit->Text(), {4 + need.cx + 1 + 2, need.cy + 4}, {client.Width(), client.Height()});
    } else if (auto* combo = dynamic_cast<TComboBox*>(c)) {
      // The text 2 pixels in, before the drop-down button (17) and its gap.
      const SIZE need = measure(c->Font(), combo->Text());
      Fit(faults, *c, combo->Text(), {2 + need.cx + 1 + 17, need.cy}, {client.Width(), client.Height()});
    } else if (dynamic_cast<TEdit*>(c)) {
      // The text 2 pixels in; the caret after it.
      const SIZE need = measure(c->Font(), c->Text());
      Fit(faults, *c, c->Text(), {2 + need.cx + 1, need.cy}, {client.Width(), client.Height()});
    } else if (dynamic_cast<TCheckBox*>(c)) {
      if (caption.empty()) continue;
      // The box (13, a radio button's 12 and a wider gap) and the gap before the caption.
      const SIZE need = measure(c->Font(), caption);
      Fit(faults, *c, caption, {17 + need.cx, need.cy}, {client.Width(), client.Height()});
    } else if (dynamic_cast<TButton*>(c)) {
      if (caption.empty()) continue;
      // Inside the default frame (1) and the raised edge (2) on each side.
      const SIZE need = measure(c->Font(), caption);
      Fit(faults, *c, caption, {need.cx + 6, need.cy + 6}, {client.Width(), client.Height()});
    } else if (auto* p = dynamic_cast<TPanel*>(c)) {
      if (caption.empty()) continue;
      const SIZE need = measure(c->Font(), caption);
      const std::int32_t edges = (p->BevelOuter() != TBevelCut::bvNone) + (p->BevelInner() != TBevelCut::bvNone);
      Fit(faults, *c, caption, {need.cx + 2 * edges, need.cy + 2 * edges}, {client.Width(), client.Height()});
    }
  }
  return faults;
}

// Shown controls under `root` that cover a shown sibling, or reach out of their parent's client
// area (but for a scroll box's children, which scroll, and a flat button without a caption, a
// finder's glyph whose flat edges its parent clips). A frame (a bevel) and a backdrop (a picture)
// hold what lies wholly inside them: a sibling must be inside a frame's edges (2 pixels) or a
// picture, or clear of it.
inline std::vector<std::string> CoveredControls(forms::TWinControl& root) {
  using namespace forms;
  std::vector<std::string> faults;
  std::vector<TControl*> controls;
  form_layout_detail::ShownControls(&root, controls);
  auto name = [](const TControl* c) { return WideToUtf8(c->Name()); };
  auto box = [](const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + form_layout_detail::Box(r.Width(), r.Height());
  };
  auto overlap = [](const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom && a.Width() > 0 &&
           a.Height() > 0 && b.Width() > 0 && b.Height() > 0;
  };
  auto inside = [](const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
  };
  for (TControl* c : controls) {
    auto* parent = c->AsWinControl();
    if (!parent) continue;
    std::vector<TControl*> children;
    for (std::int32_t i = 0; i < parent->ControlCount(); ++i)
      if (parent->Controls(i)->Visible()) children.push_back(parent->Controls(i));
    const RECT client = parent->ClientRect();
    const bool scrolls = dynamic_cast<TScrollBox*>(parent) != nullptr;
    for (std::size_t i = 0; i < children.size(); ++i) {
      const RECT a = children[i]->BoundsRect();
      auto* glyph = dynamic_cast<TSpeedButton*>(children[i]);
      if (!scrolls && !(glyph && glyph->Flat() && glyph->Caption().empty()) && !inside(a, client))
        faults.push_back(name(children[i]) + " (" + box(a) + ") reaches out of " + name(parent) + " (" +
                         form_layout_detail::Box(client.Width(), client.Height()) + ")");
      for (std::size_t j = i + 1; j < children.size(); ++j) {
        const RECT b = children[j]->BoundsRect();
        // The edges inside a frame or a backdrop that a sibling keeps clear of (-1: none).
        auto holds = [](const TControl* c) {
          return dynamic_cast<const TBevel*>(c) ? 2 : dynamic_cast<const TImage*>(c) ? 0 : -1;
        };
        const std::int32_t edgeA = holds(children[i]), edgeB = holds(children[j]);
        if (edgeA >= 0 || edgeB >= 0) {
          const RECT frame = edgeA >= 0 ? a : b, other = edgeA >= 0 ? b : a;
          const std::int32_t e = std::max(edgeA, edgeB);
          const RECT edges{frame.left + e, frame.top + e, frame.right - e, frame.bottom - e};
          if (!overlap(frame, other) || inside(other, edges)) continue;
        } else if (!overlap(a, b)) {
          continue;
        }
        faults.push_back(name(children[i]) + " (" + box(a) + ") and " + name(children[j]) + " (" + box(b) +
                         ") cover each other");
      }
    }
  }
  return faults;
}

// Every cut text and every covered control of the form (or control) as a test failure, each
// named with `what` (the page, the state).
inline void ExpectReadableLayout(forms::TWinControl& root, const std::string& what = {}) {
  for (const std::string& fault : CutTexts(root)) ADD_FAILURE() << what << (what.empty() ? "" : ": ") << fault;
  for (const std::string& fault : CoveredControls(root)) ADD_FAILURE() << what << (what.empty() ? "" : ": ") << fault;
}

}  // namespace pw::testing
