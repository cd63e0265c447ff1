/*
 * Implements the form controls for masked text, combo boxes, tool buttons, tabbed pages, pictures,
 * scrolling panels, lists, grids and bevels, and registers their classes at start-up. Input
 * reaches a control through WndProc, which passes it to a method such as Select, Switch or
 * SelectCell; that method changes the stored state, asks for a repaint and raises the event.
 * Painting then works from that state. In the lists and the page control, the setters meant for
 * code (SetItemIndex, SetActivePageIndex) make the same change without the event. Inside the
 * WndProc switches, return ends a message here while break hands it on to the base class.
 */
#include "platform/ui/forms/form_kinds.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/rtl/classes.h"
#include "platform/rtl/strings.h"
#include "platform/ui/colors.h"
#include "platform/ui/gdi.h"
#include "platform/ui/text_measure.h"

namespace pw::forms {

const TClassInfo TMaskEdit::Class{u"TMaskEdit", &TEdit::Class};
const TClassInfo TComboBox::Class{u"TComboBox", &TCustomControl::Class};
const TClassInfo TSpeedButton::Class{u"TSpeedButton", &TButton::Class};
const TClassInfo TTabSheet::Class{u"TTabSheet", &TCustomControl::Class};
const TClassInfo TPageControl::Class{u"TPageControl", &TCustomControl::Class};
const TClassInfo TImage::Class{u"TImage", &TGraphicControl::Class};
const TClassInfo TListBox::Class{u"TListBox", &TCustomControl::Class};
const TClassInfo TCheckListBox::Class{u"TCheckListBox", &TListBox::Class};
const TClassInfo TStringGrid::Class{u"TStringGrid", &TCustomControl::Class};
const TClassInfo TBevel::Class{u"TBevel", &TGraphicControl::Class};
const TClassInfo TScrollBox::Class{u"TScrollBox", &TPanel::Class};

namespace {

// Runs during static initialisation for the sake of its side effect; the bool only gives the
// lambda something to initialise. Statics of one source file are set up in the order of their
// definitions, so this must stay below the Class objects it registers. A new control class has to
// be added to this list as well.
const bool kKindsRegistered = [] {
  for (TClass cls : {&TcxLookAndFeel::Class, &TcxContainerStyle::Class, &TMaskEdit::Class, &TComboBox::Class,
                     &TSpeedButton::Class, &TTabSheet::Class, &TPageControl::Class, &TImage::Class, &TListBox::Class,
                     &TCheckListBox::Class, &TStringGrid::Class, &TBevel::Class, &TScrollBox::Class})
    RegisterClass(cls);
  return true;
}();

// The property getters hand over the enum's number, so the names in these arrays must stand in the
// order of the enum's values. The setters clamp to the last index (1, 1, 6 and 1), so a longer
// array needs a wider clamp too.
const std::array<std::string_view, 2> kComboStyleNames = {"csDropDown", "csDropDownList"};
const std::array<std::string_view, 2> kTabPositionNames = {"tpTop", "tpBottom"};
const std::array<std::string_view, 7> kBevelShapeNames = {"bsBox",      "bsFrame",     "bsTopLine", "bsBottomLine",
                                                          "bsLeftLine", "bsRightLine", "bsSpacer"};
const std::array<std::string_view, 2> kBevelStyleNames = {"bsLowered", "bsRaised"};

// These are colour names rather than plain RGB values. Where a raw colour is wanted, as for Line
// or CreateSolidBrush, they go through ui::ColorToRGB first.
constexpr std::uint32_t clHighlight = 0xFF00000D, clHighlightText = 0xFF00000E, clBtnShadow = 0xFF000010,
                        clBtnHighlight = 0xFF000014, clInactiveCaption = 0xFF000003;

// The cast to a signed 16-bit value matters when the pointer lies left of or above the client
// area: 0xFFFB must come out as -5, not 65531.
std::int32_t MouseX(LPARAM l) { return static_cast<std::int16_t>(l & 0xFFFF); }
std::int32_t MouseY(LPARAM l) { return static_cast<std::int16_t>((l >> 16) & 0xFFFF); }

// GDI lines leave out their end point, so callers pass an end one past the last pixel they want.
// The pen keeps the colour afterwards.
void Line(TCanvas& canvas, std::uint32_t color, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  canvas.Pen().SetColor(color);
  canvas.MoveTo(x0, y0);
  canvas.LineTo(x1, y1);
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// From 0xC0 up everything counts as a letter, which lets accented and non-Latin letters through
// without a character table.
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c >= 0xC0; }
// This set must match the lettered and numbered cases in TMaskEdit::Fits. A placeholder added only
// there would be taken for a literal by WndProc and typed into the text by itself.
bool IsPlaceholder(char16_t m) { return std::u16string_view(u"09LlAaCc").find(m) != std::u16string_view::npos; }

}  // namespace

// Accepts CR, LF and CR LF as one break each and keeps empty lines in the middle: "a\r\n\r\nb"
// gives "a", "" and "b".
std::vector<WideString> SplitLines(const WideString& text) {
  std::vector<WideString> lines;
  WideString line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      lines.push_back(line);
      line.clear();
      // The LF of a CR LF pair is skipped here, otherwise each Windows line end would add an empty
      // line.
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      line += text[i];
    }
  }
  // A break at the very end starts no further line. That makes the text from JoinLines, which ends
  // in a break, split back into the same number of lines.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Ends every line with a break, the last one too, so a list holding one empty string ("\r\n")
// stays distinct from an empty list ("").
WideString JoinLines(const std::vector<WideString>& lines) {
  WideString text;
  for (const auto& l : lines) text += l + u"\r\n";
  return text;
}

// ---- TMaskEdit -------------------------------------------------------------------------------

void TMaskEdit::PublishedProperties(TPropList& list) {
  TEdit::PublishedProperties(list);
  list.AddWideString(
      "EditMask", [this] { return mask_; }, [this](const WideString& v) { mask_ = v; });
}

// Tests one character against the mask at the same index as its place in the text. A position past
// the end of the mask fits nothing, which is what limits the length of the input. Upper and lower
// case placeholders are treated alike, and any other mask character fits only itself.
bool TMaskEdit::Fits(std::size_t position, char16_t c) const {
  if (position >= mask_.size()) return false;
  switch (mask_[position]) {
    case u'0': return IsDigit(c);
    case u'9': return IsDigit(c) || c == u' ';
    case u'L':
    case u'l': return IsLetter(c);
    case u'A':
    case u'a': return IsLetter(c) || IsDigit(c);
    case u'C':
    case u'c': return c >= 0x20;
    default: return c == mask_[position];
  }
}

void TMaskEdit::WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) {
  // Control characters such as backspace (8) are below 0x20 and go straight to TEdit, as does
  // everything when there is no mask or the edit is read-only.
  if (message == WM_CHAR && !mask_.empty() && wParam >= 0x20 && !readOnly_ && InputEnabled()) {
    const auto c = static_cast<char16_t>(wParam);
    auto at = static_cast<std::size_t>(SelStart());
    // A literal at the caret is put in first when the character belongs after it.
    WideString literals;
    while (at < mask_.size() && !IsPlaceholder(mask_[at]) && mask_[at] != c) literals += mask_[at++];
    // Tested before anything is sent on, so a refused character leaves no literals behind in the
    // text.
    if (!Fits(at, c)) return;
    for (char16_t l : literals + WideString(1, c)) {
      // TEdit::WndProc takes lParam by reference, so a local is needed. Its low word is the key's
      // repeat count, here one, and the caller's own value stays untouched.
      LPARAM none = 1;
      TEdit::WndProc(WM_CHAR, l, none, result);
    }
    return;
  }
  TEdit::WndProc(message, wParam, lParam, result);
}

// ---- TComboBox -------------------------------------------------------------------------------

TComboBox::TComboBox(TComponent* owner) : TCustomControl(owner) {
  bounds_ = {0, 0, 145, 21};
  color_ = clWindow;
  tabStop_ = true;
}

void TComboBox::MakeParams(CreateParams& params) {
  TWinControl::MakeParams(params);
  params.exStyle |= WS_EX_CLIENTEDGE;
}

// The setters depend on each other: ItemIndex is ignored while it lies outside the items, and Text
// behaves by the current style. Style and Items therefore have to be set before ItemIndex and
// Text.
void TComboBox::PublishedProperties(TPropList& list) {
  TWinControl::PublishedProperties(list);
  list.AddEnumeration(
      "Style", kComboStyleNames, 0, [this] { return static_cast<std::int32_t>(style_); },
      [this](std::int32_t v) { style_ = static_cast<TComboBoxStyle>(std::clamp(v, 0, 1)); });
  list.AddWideString(
      "Items", [this] { return JoinLines(items_); }, [this](const WideString& v) { SetItems(SplitLines(v)); });
  list.AddInteger(
      "ItemIndex", -1, [this] { return index_; }, [this](std::int32_t v) { SetItemIndex(v); });
  list.AddWideString(
      "Text", [this] { return text_; },
      [this](const WideString& v) {
        // A drop-down list can show nothing but its items, so a text without an exact match
        // changes nothing. The loop runs to the end, which makes the last of several equal items
        // win.
        if (style_ == TComboBoxStyle::csDropDownList) {
          for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i] == v) SetItemIndex(static_cast<std::int32_t>(i));
        } else {
          SetText(v);
        }
      });
  list.AddBoolean(
      "ReadOnly", false, [this] { return readOnly_; }, [this](bool v) { readOnly_ = v; });
}

// The width the control needs to show its longest item in full. It adds the 2 pixels before the
// text, 1 between text and button, the 17 of the button, 2 spare and the borders. An 80-pixel item
// with borders of 2 on each side needs 80 + 22 + 4 = 106.
std::int32_t TComboBox::ItemsWidth() {
  std::int32_t text = 0;
  for (const auto& item : items_) text = std::max(text, MeasureText(font_, item).cx);
  const RECT nc = NonClient();
  return text + 2 + 1 + 17 + 2 + nc.left + nc.right;
}

// Only the height comes from the content: a text line of 13 gives 21, the height the constructor
// starts with.
SIZE TComboBox::ContentSize() { return {0, MeasureText(font_, u"X").cy + 8}; }

// The selection is kept by number as long as that number still exists, so the same index may now
// stand for another item. text_ is left as it was.
void TComboBox::SetItems(std::vector<WideString> items) {
  items_ = std::move(items);
  if (index_ >= static_cast<std::int32_t>(items_.size())) index_ = -1;
  Invalidate();
}

// Sets index and text together without raising OnChange; -1 clears both. An index outside the list
// is ignored rather than clamped, unlike in Select.
void TComboBox::SetItemIndex(std::int32_t index) {
  if (index < -1 || index >= static_cast<std::int32_t>(items_.size())) return;
  index_ = index;
  TControl::SetText(index >= 0 ? items_[static_cast<std::size_t>(index)] : WideString());
  Invalidate();
}

// The way in for user choices. Clamping lets the key handlers pass index_ - 1 or index_ + 1
// unchecked: with three items and the last one selected, Down asks for 3, gets 2 and stops because
// nothing changed.
void TComboBox::Select(std::int32_t index) {
  if (items_.empty()) return;
  index = std::clamp(index, 0, static_cast<std::int32_t>(items_.size()) - 1);
  if (index == index_) return;
  // SetItemIndex overwrites text_, so the old text is copied first. Moving between two items with
  // equal text changes the index but raises no OnChange.
  const WideString before = text_;
  SetItemIndex(index);
  if (text_ != before && OnChange) OnChange(static_cast<TComponent*>(this));
}

// Used for typed input, where the text leads and the index follows: index_ becomes the last item
// equal to the whole text, or -1 when none is. The comparison is case-sensitive.
void TComboBox::TypeText(const WideString& text) {
  if (text == text_) return;
  TControl::SetText(text);
  index_ = -1;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == text) index_ = static_cast<std::int32_t>(i);
  if (OnChange) OnChange(static_cast<TComponent*>(this));
}

void TComboBox::WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) {
  switch (message) {
    case 0x0087:  // WM_GETDLGCODE: a dropped list takes Enter and Escape to close itself
      if (dropped_) {
        result = DLGC_WANTALLKEYS;
        return;
      }
      break;
    case WM_KEYDOWN:
      // A disabled or read-only box leaves its keys to the base class instead of swallowing them.
      if (!InputEnabled() || readOnly_) break;
      switch (wParam) {
        case VK_UP: Select(index_ - 1); return;
        case VK_DOWN: Select(index_ + 1); return;
        case VK_HOME: Select(0); return;
        case VK_END: Select(static_cast<std::int32_t>(items_.size()) - 1); return;
        case VK_RETURN:
        case VK_ESCAPE:
          dropped_ = false;
          Invalidate();
          return;
        default: break;
      }
      break;
    case WM_CHAR: {
      if (!InputEnabled() || readOnly_) return;
      const auto c = static_cast<char16_t>(wParam);
      if (style_ == TComboBoxStyle::csDropDownList) {
        // The next item that starts with the character, after the selected one.
        const auto n = static_cast<std::int32_t>(items_.size());
        // Walks the list once in a circle. With four items and index 2 the order is 3, 0, 1, 2, so
        // repeated presses step through the matches and the selected item itself comes last. With
        // no selection it starts at 0, and with no items the loop does not run, which also keeps
        // the modulo from dividing by zero.
        for (std::int32_t step = 1; step <= n; ++step) {
          const std::int32_t i = ((index_ < 0 ? -1 : index_) + step) % n;
          const WideString& item = items_[static_cast<std::size_t>(i)];
          if (!item.empty() && SameTextIgnoringCase(item.substr(0, 1), WideString(1, c))) {
            Select(i);
            break;
          }
        }
        return;
      }
      // Editing happens at the end of the text: backspace (8) drops the last character and a
      // printable one is appended. UpdateCaret relies on this when it puts the caret after the
      // text.
      if (c == 8) {
        if (!text_.empty()) TypeText(text_.substr(0, text_.size() - 1));
      } else if (c >= 0x20) {
        TypeText(text_ + c);
      }
      return;
    }
    // The list closes even when the choice is refused, so a read-only box does not stay open.
    case CM_USERSELECT:
      if (InputEnabled() && !readOnly_) Select(static_cast<std::int32_t>(wParam));
      dropped_ = false;
      Invalidate();
      return;
    case WM_LBUTTONDOWN:
      if (!InputEnabled()) return;
      // dropped_ sinks the arrow button and makes the box claim Enter and Escape. The press then
      // goes on to the base class.
      dropped_ = !dropped_;
      Invalidate();
      break;
    case WM_KILLFOCUS: dropped_ = false; break;
    case CM_FONTCHANGED: FitToContent(); break;
    default: break;
  }
  TWinControl::WndProc(message, wParam, lParam, result);
  // Comes after the base class has handled the message, so the caret is placed by the state that
  // results from it.
  if (CaretMessage(message)) CaretFollows(message);
}

// Only an editable box with the focus has a caret. It stands after the text but stops 2 pixels
// short of the button: in a client width of 141 the limit is 122, so a 100-pixel text puts it at
// 102 and a 130-pixel text at 122.
void TComboBox::UpdateCaret() {
  if (style_ != TComboBoxStyle::csDropDown || !Focused()) return;
  const std::int32_t width = MeasureText(font_, text_).cx, line = MeasureText(font_, u"X").cy;
  const RECT r = ClientRect();
  PlaceCaret(std::max(0, std::min(2 + width, r.right - 17 - 2)), (r.Height() - line) / 2, line);
}

void TComboBox::PaintWindow(TCanvas& canvas) {
  const RECT r = ClientRect();
  const std::int32_t button = 17;
  RECT arrow{r.right - button, r.top, r.right, r.bottom};
  canvas.Brush().SetColor(clBtnFace);
  canvas.FillRect(arrow);
  // BF_ADJUST shrinks arrow to the area inside the edge, and the triangle is centred in what
  // remains.
  DrawEdge(canvas.Handle(), arrow, dropped_ ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
  const std::int32_t cx = (arrow.left + arrow.right) / 2, cy = (arrow.top + arrow.bottom) / 2 - 1;
  const std::uint32_t ink = EnabledWithParents() ? 0 : 0x808080;
  // Four rows of 7, 5, 3 and 1 pixels, each starting one pixel further in and ending one pixel
  // sooner, make the downward triangle.
  for (std::int32_t i = 0; i < 4; ++i) Line(canvas, ink, cx - 3 + i, cy + i, cx + 4 - i, cy + i);
  const std::int32_t th = canvas.TextHeight(u"X");
  const std::int32_t y = (r.Height() - th) / 2;
  const bool highlight = style_ == TComboBoxStyle::csDropDownList && Focused();
  if (highlight) {
    canvas.Brush().SetColor(clHighlight);
    // The bar is as high as one text line and stops a pixel before the button. An editable box
    // gets none, since its caret shows the focus.
    canvas.FillRect({1, y, r.right - button - 1, y + th});
  }
  canvas.Font().SetColor(!EnabledWithParents() ? clGrayText : highlight ? clHighlightText : font_.Color());
  canvas.TextRect({0, 0, r.right - button - 1, r.bottom}, 2, y, text_);
}

// ---- TSpeedButton ----------------------------------------------------------------------------

TSpeedButton::TSpeedButton(TComponent* owner) : TButton(owner) {
  bounds_ = {0, 0, 23, 22};
  tabStop_ = false;
}

void TSpeedButton::PublishedProperties(TPropList& list) {
  TButton::PublishedProperties(list);
  list.AddBoolean(
      "Flat", true, [this] { return flat_; }, [this](bool v) { SetFlat(v); });
}

void TSpeedButton::WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) {
  // Windows reports the second press of a quick pair as a double click, so both messages count as
  // a press; otherwise the button would stay raised on every second fast click. down_ is set
  // before the base class acts so that any painting it causes shows the new state.
  if ((message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) && InputEnabled()) down_ = true;
  // Released without asking InputEnabled, so a button that was disabled while held does not stay
  // sunken.
  if (message == WM_LBUTTONUP) down_ = false;
  TButton::WndProc(message, wParam, lParam, result);
}

// A flat button shows its glyph if it has one, else its caption, else a drawn target sign. While
// pressed, all three move one pixel right and down. A button that is not flat is left to TButton.
void TSpeedButton::PaintWindow(TCanvas& canvas) {
  if (!flat_) {
    TButton::PaintWindow(canvas);
    return;
  }
  RECT r = ClientRect();
  if (down_) DrawEdge(canvas.Handle(), r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  const std::uint32_t ink = EnabledWithParents() ? clBtnText : clGrayText;
  if (glyph_ && glyph_->width() > 0 && glyph_->height() > 0) {
    // The transparent pixels take the face's colour.
    graphics::Bitmap shown(glyph_->width(), glyph_->height(), glyph_->format());
    const std::uint32_t face = ColorRefToArgb(ui::ColorToRGB(color_));
    for (std::int32_t y = 0; y < shown.height(); ++y)
      for (std::int32_t x = 0; x < shown.width(); ++x) {
        const std::uint32_t p = glyph_->GetPixel(x, y);
        // The comparison ignores the top byte, so the alpha value does not matter. Working on a
        // copy leaves glyph_ unchanged, and a new face colour takes effect at the next paint.
        shown.SetPixel(x, y, (p & 0xFFFFFF) == transparent_ ? face : p);
      }
    HDC dc = canvas.Handle();
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateBitmapFrom(std::move(shown));
    HGDIOBJ old = SelectObject(memory, bitmap);
    // The size is read from glyph_ because shown has been moved from by now.
    const std::int32_t pw = glyph_->width(), ph = glyph_->height();
    // Centred by whole pixels: a 16 by 16 glyph on the default 23 by 22 button goes to 3, 3, or to
    // 4, 4 while pressed.
    BitBlt(dc, (Width() - pw) / 2 + (down_ ? 1 : 0), (Height() - ph) / 2 + (down_ ? 1 : 0), pw, ph, memory, 0, 0,
           SRCCOPY);
    // GDI does not delete a bitmap that is still selected into a device context, so the old object
    // goes back first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return;
  }
  const WideString shown = ShownCaption(text_);
  if (shown.empty()) {
    // The finder's target: a ring of four strokes and a cross.
    const std::int32_t cx = Width() / 2 + (down_ ? 1 : 0), cy = Height() / 2 + (down_ ? 1 : 0);
    // The four strokes stop one pixel short of each other, which leaves the corners open and makes
    // the square look round. The cross reaches two pixels beyond the ring on each side. The ink is
    // a colour name here, hence the conversion for Line.
    Line(canvas, ui::ColorToRGB(ink), cx - 4, cy - 5, cx + 5, cy - 5);
    Line(canvas, ui::ColorToRGB(ink), cx - 4, cy + 5, cx + 5, cy + 5);
    Line(canvas, ui::ColorToRGB(ink), cx - 5, cy - 4, cx - 5, cy + 5);
    Line(canvas, ui::ColorToRGB(ink), cx + 5, cy - 4, cx + 5, cy + 5);
    Line(canvas, ui::ColorToRGB(ink), cx - 7, cy, cx + 8, cy);
    Line(canvas, ui::ColorToRGB(ink), cx, cy - 7, cx, cy + 8);
    return;
  }
  canvas.Font().SetColor(ink);
  const std::int32_t w = canvas.TextWidth(shown), h = canvas.TextHeight(shown);
  const std::int32_t x = (Width() - w) / 2 + (down_ ? 1 : 0), y = (Height() - h) / 2 + (down_ ? 1 : 0);
  canvas.TextRect(r, x, y, shown);
  UnderlineAccelerator(canvas, x, y, text_);
}

// ---- TTabSheet / TPageControl ----------------------------------------------------------------

TTabSheet::TTabSheet(TComponent* owner) : TCustomControl(owner) {}

// Takes the sheet out of pages_ so that the page control keeps no pointer to a destroyed sheet.
TTabSheet::~TTabSheet() {
  if (pageControl_) pageControl_->RemovePage(this);
}

void TTabSheet::PublishedProperties(TPropList& list) {
  TWinControl::PublishedProperties(list);
  list.AddWideString(
      "Caption", [this] { return text_; },
      [this](const WideString& v) {
        SetText(v);
        // The page control draws the tabs, so a new caption has to repaint that control and not
        // just the sheet.
        if (pageControl_) pageControl_->Invalidate();
      });
  // Read-only in effect: the getter reports the place in pages_ and writing does nothing.
  list.AddInteger(
      "PageIndex", -1, [this] { return PageIndex(); }, [](std::int32_t) {});
}

// Leaves the old control before joining the new one. The other way round, RemovePage would clear
// the pointer that AddPage had just set. Null simply takes the sheet out.
void TTabSheet::SetPageControl(TPageControl* control) {
  if (control == pageControl_) return;
  if (pageControl_) pageControl_->RemovePage(this);
  if (control) control->AddPage(this);
}

// AddPage and RemovePage change pages_ and pageControl_ together, so a sheet with a control is
// found in the list.
std::int32_t TTabSheet::PageIndex() const {
  if (!pageControl_) return -1;
  const auto& p = pageControl_->pages_;
  return static_cast<std::int32_t>(std::find(p.begin(), p.end(), this) - p.begin());
}

TPageControl::TPageControl(TComponent* owner) : TCustomControl(owner) {
  bounds_ = {0, 0, 289, 193};
  tabStop_ = true;
  // Capturing this works because lookAndFeel_ is a member and does not outlive the control.
  lookAndFeel_.OnChange = [this](TObject*) { Invalidate(); };
}

TPageControl::~TPageControl() {
  // Cuts the links back to this control. A sheet destroyed later would otherwise call RemovePage
  // on an object that is gone.
  for (TTabSheet* p : pages_) p->pageControl_ = nullptr;
}

void TPageControl::PublishedProperties(TPropList& list) {
  TWinControl::PublishedProperties(list);
  list.AddInteger(
      "ActivePageIndex", -1, [this] { return active_; }, [this](std::int32_t v) { SetActivePageIndex(v); });
  list.AddEnumeration(
      "TabPosition", kTabPositionNames, 0, [this] { return static_cast<std::int32_t>(tabPosition_); },
      [this](std::int32_t v) { SetTabPosition(static_cast<TTabPosition>(std::clamp(v, 0, 1))); });
  list.AddObject(
      "LookAndFeel", [this] { return static_cast<TPersistent*>(&lookAndFeel_); }, &TcxLookAndFeel::Class);
  list.AddWideString(
      "ActivePageCaption", [this] { return active_ >= 0 ? Pages(active_)->Caption() : WideString(); },
      [this](const WideString& v) {
        // A caption that matches no page is ignored and the active page stays.
        if (auto i = IndexOfCaption(v); i >= 0) SetActivePageIndex(i);
      });
}

// Has no check for a sheet added twice; SetPageControl provides it by returning early when the
// control is the same. The first sheet becomes active, later ones are added hidden.
void TPageControl::AddPage(TTabSheet* sheet) {
  sheet->pageControl_ = this;
  pages_.push_back(sheet);
  sheet->SetParent(this);
  if (active_ < 0) active_ = 0;
  LayoutPages();
  Invalidate();
}

// Does nothing for a sheet that is not in the list. OnChange is not raised, even when another page
// becomes active.
void TPageControl::RemovePage(TTabSheet* sheet) {
  const auto at = std::find(pages_.begin(), pages_.end(), sheet);
  if (at == pages_.end()) return;
  const auto index = static_cast<std::int32_t>(at - pages_.begin());
  pages_.erase(at);
  sheet->pageControl_ = nullptr;
  // Keeps the same page active where possible. With three pages and page 2 active, removing page 0
  // gives 1, still the same page. Removing the active last page moves to its left neighbour, and
  // removing an active middle page lets the next one slide into its number. Removing the only page
  // leaves -1.
  if (index < active_ || active_ >= PageCount()) --active_;
  if (active_ < 0 && !pages_.empty()) active_ = 0;
  // A sheet already being destroyed is not given a new parent; this is the path taken when its own
  // destructor calls here.
  if (sheet->Parent() == this && !sheet->Destroying()) sheet->SetParent(nullptr);
  LayoutPages();
  Invalidate();
}

void TPageControl::SetActivePageIndex(std::int32_t index) { Switch(index, false); }

// Shared by code (notify false) and user input (notify true). The event comes last, so a handler
// already finds the new page laid out and visible.
void TPageControl::Switch(std::int32_t index, bool notify) {
  if (index < 0 || index >= PageCount() || index == active_) return;
  active_ = index;
  LayoutPages();
  Invalidate();
  if (notify && OnChange) OnChange(static_cast<TComponent*>(this));
}

void TPageControl::SetTabPosition(TTabPosition position) {
  tabPosition_ = position;
  LayoutPages();
  Invalidate();
}

void TPageControl::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
  // The base class must store the new size first, because LayoutPages reads it back through Width
  // and Height.
  TCustomControl::SetBounds(left, top, width, height);
  LayoutPages();
}

// Gives all pages the same area and shows just the active one. At 289 by 193 with tabs 24 high,
// the pages get {2, 26, 287, 191} with the tabs on top and {2, 2, 287, 167} with them below.
void TPageControl::LayoutPages() {
  const std::int32_t w = Width(), h = Height(), tabs = TabHeight();
  const RECT area =
      tabPosition_ == TTabPosition::tpTop ? RECT{2, tabs + 2, w - 2, h - 2} : RECT{2, 2, w - 2, h - tabs - 2};
  for (std::int32_t i = 0; i < PageCount(); ++i) {
    TTabSheet* p = Pages(i);
    // A control smaller than its tabs would give negative sizes, hence the lower limit of zero.
    p->SetBounds(area.left, area.top, std::max(0, area.Width()), std::max(0, area.Height()));
    p->SetVisible(i == active_);
  }
}

// Both captions are compared as shown and without regard to case; of several equal ones the first
// page wins.
std::int32_t TPageControl::IndexOfCaption(const WideString& caption) const {
  for (std::int32_t i = 0; i < PageCount(); ++i)
    if (SameTextIgnoringCase(ShownCaption(Pages(i)->Caption()), ShownCaption(caption))) return i;
  return -1;
}

// Caches the tab sizes under a key made of font name, font size and all captions. Callers can
// therefore ask at any time, and a changed caption or font is noticed without being announced.
// Anything else that comes to affect the widths must also go into the key.
void TPageControl::MeasureTabs() {
  WideString key = font_.Name() + u"/" + WideString(1, static_cast<char16_t>(font_.Size()));
  // The line break keeps the captions apart, so "ab", "c" and "a", "bc" give different keys.
  for (TTabSheet* p : pages_) key += u"\n" + p->Caption();
  if (key == tabKey_) return;
  ui::FontSpec spec;
  spec.Name = font_.Name();
  spec.Size = font_.Size();
  ui::MeasuredFont m(spec);
  const std::int32_t line = MeasureText(font_, u"X").cy;
  tabWidths_.clear();
  // The padding grows with the font: a 40-pixel caption gets 16 more at a line height of 13,
  // making 56, but 20 more at a line height of 20, making 60.
  for (TTabSheet* p : pages_) tabWidths_.push_back(m.TextWidth(ShownCaption(p->Caption())) + std::max(16, line));
  tabHeight_ = std::max(kTabHeight, line + 6);
  tabKey_ = key;
}

std::int32_t TPageControl::TabHeight() {
  MeasureTabs();
  return tabHeight_;
}

// The width that shows all tabs. Widths of 56 and 60 give 122: the row starts at 2 and ends at
// 118, the active tab is painted 2 wider on each side, and 2 pixels stay free.
std::int32_t TPageControl::TabsWidth() {
  MeasureTabs();
  std::int32_t width = 2 + 2;
  for (std::int32_t w : tabWidths_) width += w;
  return width + 2;
}

// The tab's plain place, used for mouse hits as well; PaintWindow enlarges the active one itself.
// With widths of 56 and 60 the second tab runs from 58 to 118. An index outside the pages gives an
// empty rectangle.
RECT TPageControl::TabRect(std::int32_t index) {
  if (index < 0 || index >= PageCount()) return {};
  // Must come before tabWidths_ is read, so that it holds one entry for each current page.
  MeasureTabs();
  std::int32_t x = 2;
  for (std::int32_t i = 0; i < index; ++i) x += tabWidths_[static_cast<std::size_t>(i)];
  const std::int32_t top = tabPosition_ == TTabPosition::tpTop ? 2 : Height() - tabHeight_ - 2;
  return {x, top, x + tabWidths_[static_cast<std::size_t>(index)], top + tabHeight_};
}

void TPageControl::WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) {
  switch (message) {
    case WM_LBUTTONDOWN: {
      if (!InputEnabled()) return;
      const POINT p{MouseX(lParam), MouseY(lParam)};
      for (std::int32_t i = 0; i < PageCount(); ++i) {
        const RECT t = TabRect(i);
        // Right and bottom edges are exclusive, so a point on the border of two tabs belongs to
        // just one. Switch ignores a press on the tab that is already active.
        if (p.x >= t.left && p.x < t.right && p.y >= t.top && p.y < t.bottom) Switch(i, true);
      }
      break;
    }
    case WM_KEYDOWN:
      if (!InputEnabled()) return;
      // At the first or last page the arrow key changes nothing here and goes on to the base
      // class.
      if (wParam == VK_LEFT && active_ > 0) {
        Switch(active_ - 1, true);
        return;
      }
      if (wParam == VK_RIGHT && active_ + 1 < PageCount()) {
        Switch(active_ + 1, true);
        return;
      }
      break;
    case WM_SIZE:
    // A new font can change the tab height, and with it the area left for the pages.
    case CM_FONTCHANGED: LayoutPages(); break;
    default: break;
  }
  TWinControl::WndProc(message, wParam, lParam, result);
}

void TPageControl::PaintWindow(TCanvas& canvas) {
  const bool top = tabPosition_ == TTabPosition::tpTop;
  const std::int32_t tabs = TabHeight();
  RECT page = top ? RECT{0, tabs, Width(), Height()} : RECT{0, 0, Width(), Height() - tabs};
  const TcxLookAndFeel& lf = lookAndFeel_;
  PaintLookAndFeelFrame(canvas, page, lf, false);
  canvas.Brush().SetColor(clBtnFace);
  canvas.FillRect(page);
  // The inactive tabs first, the active one (a little larger, joined to the page) over them.
  std::vector<std::int32_t> order;
  for (std::int32_t i = 0; i < PageCount(); ++i)
    if (i != active_) order.push_back(i);
  if (active_ >= 0) order.push_back(active_);
  for (std::int32_t i : order) {
    RECT t = TabRect(i);
    const bool active = i == active_;
    // With tabs on top and 24 high, the rectangle from TabRect runs from y 2 to 26. The active tab
    // becomes 0 to 27 and covers the edge of the page, which starts at 24, so the two look joined.
    // Inactive tabs are cut off at 24.
    if (active) t = {t.left - 2, top ? t.top - 2 : t.top - 1, t.right + 2, top ? t.bottom + 1 : t.bottom + 2};
    else if (top) t.bottom = std::min<std::int32_t>(t.bottom, tabs);
    std::uint32_t face = clBtnFace;
    if (lf.NativeStyle()) {
      face = active ? RGB(0xFF, 0xFF, 0xFF) : RGB(0xEC, 0xEC, 0xE6);
      // FrameRect draws with the brush, so the border colour goes in first and the face colour
      // replaces it for the inside.
      canvas.Brush().SetColor(RGB(0x91, 0x9B, 0x9C));
      canvas.FrameRect(t);
      canvas.Brush().SetColor(face);
      canvas.FillRect({t.left + 1, t.top + 1, t.right - 1, t.bottom - 1});
      if (active) {
        canvas.Brush().SetColor(RGB(0xFF, 0xC8, 0x3C));
        // The coloured stripe is 3 pixels high and lies on the side away from the page.
        const std::int32_t y = top ? t.top : t.bottom - 3;
        canvas.FillRect({t.left, y, t.right, y + 3});
      }
    } else {
      switch (lf.Kind()) {
        case lfFlat:
          face = active ? clBtnFace : clBtnShadow;
          canvas.Brush().SetColor(face);
          canvas.FillRect(t);
          Line(canvas, ui::ColorToRGB(clBtnShadow), t.right - 1, t.top, t.right - 1, t.bottom);
          break;
        case lfUltraFlat:
          face = active ? RGB(0xFF, 0xFF, 0xFF) : clBtnFace;
          canvas.Brush().SetColor(RGB(0x80, 0x80, 0x80));
          canvas.FrameRect(t);
          canvas.Brush().SetColor(face);
          canvas.FillRect({t.left + 1, t.top + 1, t.right - 1, t.bottom - 1});
          break;
        case lfOffice11: {
          canvas.Brush().SetColor(RGB(0x00, 0x2D, 0x96));
          canvas.FrameRect(t);
          const RECT in{t.left + 1, t.top + 1, t.right - 1, t.bottom - 1};
          if (active) FillGradient(canvas, in, RGB(0xFF, 0xF4, 0xCC), RGB(0xFF, 0xD3, 0x8E));
          else FillGradient(canvas, in, RGB(0xE3, 0xEF, 0xFF), RGB(0x93, 0xB5, 0xE6));
          break;
        }
        default: {
          canvas.Brush().SetColor(clBtnFace);
          canvas.FillRect(t);
          RECT e = t;
          // The edge is left out on the side that touches the page, so no line separates them.
          DrawEdge(canvas.Handle(), e, EDGE_RAISED, top ? BF_LEFT | BF_TOP | BF_RIGHT : BF_LEFT | BF_BOTTOM | BF_RIGHT);
          break;
        }
      }
    }
    canvas.Font().SetColor(EnabledWithParents() ? clBtnText : clGrayText);
    const WideString shown = ShownCaption(Pages(i)->Caption());
    const std::int32_t th = canvas.TextHeight(u"X");
    canvas.TextRect(t, t.left + (t.Width() - canvas.TextWidth(shown)) / 2, t.top + (t.Height() - th) / 2, shown);
  }
}

// ---- TImage ----------------------------------------------------------------------------------

TImage::TImage(TComponent* owner) : TGraphicControl(owner) { bounds_ = {0, 0, 105, 105}; }

void TImage::PublishedProperties(TPropList& list) {
  TControl::PublishedProperties(list);
  list.AddBoolean(
      "Stretch", false, [this] { return stretch_; }, [this](bool v) { SetStretch(v); });
  list.AddBoolean(
      "Center", false, [this] { return center_; }, [this](bool v) { SetCenter(v); });
}

void TImage::SetPicture(std::shared_ptr<const graphics::Bitmap> picture) {
  picture_ = std::move(picture);
  Invalidate();
}

void TImage::Paint(TCanvas& canvas) {
  // A missing picture and one without any area both get the placeholder, a dotted frame with two
  // diagonals.
  if (!picture_ || picture_->width() <= 0 || picture_->height() <= 0) {
    canvas.Pen().SetPenStyle(TPen::psDot);
    canvas.Brush().SetColor(0x808080);
    canvas.FrameRect({0, 0, Width(), Height()});
    Line(canvas, 0x808080, 0, 0, Width(), Height());
    // The end at -1 makes 0, Height() - 1 the last pixel drawn, because the end point is left out.
    // This mirrors the first diagonal.
    Line(canvas, 0x808080, Width() - 1, 0, -1, Height());
    // The canvas keeps its pen style, so solid is put back for whatever is drawn next.
    canvas.Pen().SetPenStyle(TPen::psSolid);
    return;
  }
  HDC dc = canvas.Handle();
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateBitmapFrom(*picture_);
  HGDIOBJ old = SelectObject(memory, bitmap);
  const std::int32_t pw = picture_->width(), ph = picture_->height();
  // Stretching fills the control in both directions without keeping the proportions, and Center
  // then has no effect.
  if (stretch_) {
    StretchBlt(dc, 0, 0, Width(), Height(), memory, 0, 0, pw, ph, SRCCOPY);
  } else {
    // A picture larger than the control gets a negative start when centred: 205 pixels in 105
    // start at -50, which shows the middle part.
    const std::int32_t x = center_ ? (Width() - pw) / 2 : 0, y = center_ ? (Height() - ph) / 2 : 0;
    BitBlt(dc, x, y, pw, ph, memory, 0, 0, SRCCOPY);
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

// ---- TScrollBox ------------------------------------------------------------------------------

namespace {
// The blank space kept below the lowest control, and the distance of one line step, both in
// pixels.
constexpr std::int32_t kScrollMargin = 8, kScrollLine = 16;
}  // namespace

TScrollBox::TScrollBox(TComponent* owner) : TPanel(owner) { SetBevelOuter(TBevelCut::bvNone); }

// Scrolling moves the children themselves, so Top() is a place in the view and adding pos_ turns
// it into a place in the content. A control at -20, 100 high, with pos_ at 50 ends at 130, which
// gives 138 with the margin. Without visible controls the result is 0.
std::int32_t TScrollBox::ContentHeight() const {
  std::int32_t bottom = 0;
  for (std::int32_t i = 0; i < ControlCount(); ++i)
    if (TControl* c = Controls(i); c->Visible()) bottom = std::max(bottom, c->Top() + c->Height() + pos_);
  return bottom > 0 ? bottom + kScrollMargin : 0;
}

// The client area has already lost the strip, so adding strip_ gives the full height. FitWholeRows
// would otherwise start from its own last result and shrink the view further each time.
std::int32_t TScrollBox::ViewHeight() { return ClientRect().bottom + strip_; }

void TScrollBox::SetWholeRows(bool whole) {
  if (whole == wholeRows_) return;
  wholeRows_ = whole;
  FitWholeRows();
}

namespace {

// The rows of a control's client area (offset by `dy`): its innermost visible controls' spans.
void CollectRows(const TWinControl* parent, std::int32_t dy, std::vector<std::pair<std::int32_t, std::int32_t>>& rows) {
  for (std::int32_t i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    if (!c->Visible()) continue;
    const auto* w = dynamic_cast<const TWinControl*>(c);
    bool inner = false;
    for (std::int32_t j = 0; w && j < w->ControlCount() && !inner; ++j) inner = w->Controls(j)->Visible();
    // A windowed control's children by their places in it (as ScrollInView reckons them).
    if (inner) CollectRows(w, dy + c->Top(), rows);
    else rows.emplace_back(dy + c->Top(), dy + c->Top() + c->Height());
  }
}

}  // namespace

// Finds how much of the bottom must be hidden so that no row is cut there. The hidden part becomes
// strip_, which WndProc turns into window frame.
void TScrollBox::FitWholeRows() {
  if (!HandleAllocated()) return;
  std::int32_t cut = ViewHeight();
  if (wholeRows_) {
    std::vector<std::pair<std::int32_t, std::int32_t>> rows;
    CollectRows(this, 0, rows);
    // Up to the top of every row the line cuts, until it cuts none (a row from above the view
    // stays cut).
    for (bool moved = true; moved;) {
      // With a view of 100 and rows 60 to 90 and 80 to 110, the second row moves the line to 80.
      // That now cuts the first row, so another pass moves it to 60. The line can only move up, so
      // the loop ends.
      moved = false;
      for (const auto& [top, bottom] : rows)
        if (top > 0 && top < cut && bottom > cut) cut = top, moved = true;
    }
  }
  const std::int32_t strip = ViewHeight() - cut;
  // Stopping on an unchanged strip matters: the frame change below can lead to a WM_SIZE, which
  // comes back here through UpdateScrollRange.
  if (strip == strip_) return;
  strip_ = strip;
  // Moves and resizes nothing. SWP_FRAMECHANGED makes Windows send WM_NCCALCSIZE, where the strip
  // is taken off, so strip_ must be stored before this call.
  SetWindowPos(Handle(), 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// Call it when the content or the size has changed. It needs the window handle, and Windows itself
// shows or hides the bar depending on whether the page covers the range.
void TScrollBox::UpdateScrollRange() {
  if (!HandleAllocated()) return;
  const std::int32_t content = ContentHeight();
  const bool had = (GetWindowLongPtrW(Handle(), GWL_STYLE) & WS_VSCROLL) != 0;
  const std::int32_t widthBefore = ClientRect().right;
  SCROLLINFO info;
  info.fMask = SIF_RANGE | SIF_PAGE;
  info.nMin = 0;
  // The maximum is inclusive, hence the -1. Content of 300 in a view of 100 gives 0 to 299 with a
  // page of 100, so the thumb stops at 200, the same limit that ScrollTo uses. The largest of 0
  // covers an empty box.
  info.nMax = std::max(content - 1, 0);
  info.nPage = static_cast<unsigned>(std::max(ViewHeight(), 0));
  SetScrollInfo(Handle(), SB_VERT, &info, true);
  const bool has = (GetWindowLongPtrW(Handle(), GWL_STYLE) & WS_VSCROLL) != 0;
  if (has && !had) {
    // The bar took its place at the right: what reached there is narrowed.
    const std::int32_t width = ClientRect().right;
    for (std::int32_t i = 0; i < ControlCount(); ++i) {
      TControl* c = Controls(i);
      // Narrows only what ended within the space the bar took. If the width falls from 200 to 183,
      // a control from 10 to 195 loses 17 and ends at 178, while one that already reached past 200
      // is left alone.
      if (c->Left() + c->Width() > width && c->Left() + c->Width() <= widthBefore)
        c->SetBounds(c->Left(), c->Top(), std::max(c->Width() - (widthBefore - width), 1), c->Height());
    }
  }
  ScrollTo(pos_);  // kept within the new range
  // ScrollTo returns early when the position stays the same, so the bottom strip has to be fitted
  // here as well.
  FitWholeRows();
}

// The single place where pos_ changes. Callers may pass any value, since it is clamped to the
// content first.
void TScrollBox::ScrollTo(std::int32_t pos) {
  const std::int32_t most = std::max(ContentHeight() - ViewHeight(), 0);
  pos = std::clamp(pos, 0, most);
  if (wholeRows_) {
    // No row cut by the top edge either: down past the rows it would cut (when scrolling down,
    // also beyond the end of the range), up to their tops when scrolling up.
    std::vector<std::pair<std::int32_t, std::int32_t>> rows;
    CollectRows(this, pos_, rows);  // in the content's coordinates
    const bool down = pos >= pos_;
    // With rows of 30 and whole rows on, a step of 16 down from 0 would cut the first row, so it
    // goes on to 30. A step of 16 up from 30 gives 14 and goes back to 0. Each change moves the
    // same way, so the loop ends.
    for (bool moved = true; moved;) {
      moved = false;
      for (const auto& [top, bottom] : rows)
        if (top < pos && bottom > pos) pos = down ? bottom : top, moved = true;
    }
  }
  const std::int32_t delta = pos - pos_;
  // Set even when the position does not change, so that a thumb dragged somewhere in between
  // returns to the real position.
  if (HandleAllocated()) SetScrollPos(Handle(), SB_VERT, pos, true);
  if (delta == 0) return;
  pos_ = pos;
  for (std::int32_t i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    // Scrolling down by 30 moves every child up by 30, hidden ones too, which keeps Top() + pos_
    // the same for each.
    c->SetBounds(c->Left(), c->Top() - delta, c->Width(), c->Height());
  }
  Invalidate();
  FitWholeRows();
}

void TScrollBox::ScrollInView(TControl* control) {
  // The child of this box that holds the control.
  TControl* child = control;
  while (child && child->Parent() != this) child = child->Parent();
  if (!child) return;
  // The control's place in the box's client area; scrolled until it lies inside what shows (a
  // strip below the whole rows may grow as the rows move: a few steps at most).
  for (int step = 0; step < 8; ++step) {
    std::int32_t top = 0;
    // Adds up the offsets of all containers between the control and the box, which gives its top
    // in the box's view.
    for (TControl* at = control; at && at != this; at = at->Parent()) top += at->Top();
    const std::int32_t bottom = top + control->Height();
    const std::int32_t height = ClientRect().bottom, before = pos_;
    if (top < 0) ScrollTo(pos_ + top);
    else if (bottom > height) ScrollTo(pos_ + std::min(bottom - height, top));
    if (pos_ == before) return;
  }
}

// Goes from the innermost box outwards, so each outer box reckons with the place the control has
// after the inner ones have scrolled. Null does nothing.
void ScrollControlIntoView(TControl* control) {
  for (TControl* at = control ? control->Parent() : nullptr; at; at = at->Parent())
    if (auto* box = dynamic_cast<TScrollBox*>(at)) box->ScrollInView(control);
}

void TScrollBox::WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) {
  if (message == WM_VSCROLL) {
    // A page is one line less than the view, so 16 pixels stay visible for orientation: a view of
    // 200 moves by 184. Very low boxes still move by one line.
    const std::int32_t page = std::max(ClientRect().bottom - kScrollLine, kScrollLine);
    switch (static_cast<int>(wParam & 0xFFFF)) {
      case SB_LINEUP: ScrollTo(pos_ - kScrollLine); break;
      case SB_LINEDOWN: ScrollTo(pos_ + kScrollLine); break;
      case SB_PAGEUP: ScrollTo(pos_ - page); break;
      case SB_PAGEDOWN: ScrollTo(pos_ + page); break;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION: ScrollTo(static_cast<std::int32_t>((wParam >> 16) & 0xFFFF)); break;
      case SB_TOP: ScrollTo(0); break;
      case SB_BOTTOM: ScrollTo(ContentHeight()); break;
      default: break;
    }
    result = 0;
    return;
  }
  if (message == CM_FOCUSCHANGED) {
    ScrollInView(reinterpret_cast<TControl*>(lParam));  // the control tabbed to shows
    return;
  }
  if (message == WM_MOUSEWHEEL) {
    const auto delta = static_cast<std::int16_t>((wParam >> 16) & 0xFFFF);
    // One notch of 120 moves three lines, 48 pixels. Turning the wheel away from the user gives a
    // positive delta and scrolls up. The division comes first, so just full notches count.
    ScrollTo(pos_ - delta / 120 * 3 * kScrollLine);
    result = 0;
    return;
  }
  // The base class goes first, because the code below corrects the client rectangle it has
  // computed and paints on top of the frame it has drawn.
  TPanel::WndProc(message, wParam, lParam, result);
  if (message == WM_NCCALCSIZE && lParam) {
    // The strip below the whole rows is frame: the client area ends above it.
    auto* r = reinterpret_cast<RECT*>(lParam);
    // Both forms of this message start with the rectangle, so the cast holds whatever wParam says.
    // The limit keeps the height from going negative.
    r->bottom = std::max(r->top, r->bottom - strip_);
  } else if (message == WM_NCPAINT && strip_ > 0) {
    // The strip in the box's colour, from the client area's bottom (window coordinates).
    RECT client, window;
    GetClientRect(Handle(), client);
    GetWindowRect(Handle(), window);
    POINT corner{0, 0};
    ClientToScreen(Handle(), corner);
    // Turns the client area's lower edge into window coordinates. With the client origin at 110 on
    // the screen, the window top at 108 and a client height of 80, the strip starts at 82.
    const std::int32_t top = corner.y - window.top + client.bottom;
    // The strip lies outside the client area, which an ordinary client device context cannot
    // paint, so the one for the whole window is used and released again.
    HDC dc = GetWindowDC(Handle());
    HBRUSH face = CreateSolidBrush(ui::ColorToRGB(color_));
    FillRect(dc, {0, top, Width(), std::min(top + strip_, Height())}, face);
    DeleteObject(face);
    ReleaseDC(Handle(), dc);
  }
  if (message == WM_SIZE) UpdateScrollRange();
}

// ---- TListBox / TCheckListBox ----------------------------------------------------------------

TListBox::TListBox(TComponent* owner) : TCustomControl(owner) {
  bounds_ = {0, 0, 121, 97};
  color_ = clWindow;
  tabStop_ = true;
}

void TListBox::MakeParams(CreateParams& params) {
  TWinControl::MakeParams(params);
  params.exStyle |= WS_EX_CLIENTEDGE;
}

// Text can be read but not set; the selection is changed through ItemIndex, which takes effect
// only once the items are there.
void TListBox::PublishedProperties(TPropList& list) {
  TWinControl::PublishedProperties(list);
  list.AddWideString(
      "Items", [this] { return JoinLines(items_); }, [this](const WideString& v) { SetItems(SplitLines(v)); });
  list.AddInteger(
      "ItemIndex", -1, [this] { return index_; }, [this](std::int32_t v) { SetItemIndex(v); });
  list.AddWideString(
      "Text", [this] { return index_ >= 0 ? items_[static_cast<std::size_t>(index_)] : WideString(); },
      [](const WideString&) {});
}

// Starts again at the top and keeps the selected number if it still exists. The bar is updated
// after top_ and items_, since it is derived from both.
void TListBox::SetItems(std::vector<WideString> items) {
  items_ = std::move(items);
  if (index_ >= static_cast<std::int32_t>(items_.size())) index_ = -1;
  top_ = 0;
  UpdateScrollBar();
  Invalidate();
}

// Selects without an event and scrolls as little as possible to show the row. With five rows shown
// from 0, selecting 7 sets top_ to 3, so rows 3 to 7 are visible. An index outside the list is
// ignored, and -1 clears the selection without scrolling.
void TListBox::SetItemIndex(std::int32_t index) {
  if (index < -1 || index >= static_cast<std::int32_t>(items_.size())) return;
  index_ = index;
  const std::int32_t rows = std::max(1, (Height() - 4) / itemHeight_);
  if (index_ >= 0 && index_ < top_) top_ = index_;
  if (index_ >= top_ + rows) top_ = index_ - rows + 1;
  UpdateScrollBar();
  Invalidate();
}

// The bar counts rows, not pixels. With 20 items and 5 rows the range is 0 to 19 with a page of 5,
// so the last position is 15, the same limit to which top_ is clamped first. A taller list can
// thus pull top_ back.
void TListBox::UpdateScrollBar() {
  if (!HandleAllocated()) return;
  // A bar while the rows do not fit: its range the rows, its page the rows shown.
  const std::int32_t rows = std::max(1, (Height() - 4) / itemHeight_);
  const auto count = static_cast<std::int32_t>(items_.size());
  top_ = std::clamp(top_, 0, std::max(count - rows, 0));
  SCROLLINFO info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  info.nMax = std::max(count - 1, 0);
  info.nPage = static_cast<unsigned>(rows);
  info.nPos = top_;
  SetScrollInfo(Handle(), SB_VERT, &info, true);
}

void TListBox::ScrollRows(std::int32_t top) {
  const std::int32_t rows = std::max(1, (Height() - 4) / itemHeight_);
  const std::int32_t most = std::max(static_cast<std::int32_t>(items_.size()) - rows, 0);
  top = std::clamp(top, 0, most);
  if (top == top_) return;
  top_ = top;
  UpdateScrollBar();
  Invalidate();
}

// The width that shows the longest item in full. TextLeft leaves room for whatever is painted
// before the text, such as a check box.
std::int32_t TListBox::ItemsWidth() {
  std::int32_t text = 0;
  for (const auto& item : items_) text = std::max(text, MeasureText(font_, item).cx);
  const RECT nc = NonClient();
  return TextLeft() + text + 2 + nc.left + nc.right;
}

void TListBox::FitItemHeight() {
  // The 3 added pixels keep the height above zero, which the divisions by itemHeight_ depend on. A
  // text line of 13 gives 16 unless the minimum is larger.
  const std::int32_t height = std::max(minItemHeight_, MeasureText(font_, u"X").cy + 3);
  if (height == itemHeight_) return;
  itemHeight_ = height;
  UpdateScrollBar();
  if (index_ >= 0) SetItemIndex(index_);  // the chosen row stays in view
}

// The way in for user choices. It clamps, so the key handlers may run past either end, and reports
// a change as a click. Choosing the row that is already selected reports nothing.
void TListBox::Select(std::int32_t index) {
  if (items_.empty()) return;
  index = std::clamp(index, 0, static_cast<std::int32_t>(items_.size()) - 1);
  if (index == index_) return;
  SetItemIndex(index);
  TControl::Click();
}

// Works in client coordinates: with top_ at 3 and rows of 16, y 40 is item 5. The empty space
// below the last item gives -1.
std::int32_t TListBox::ItemAtPos(std::int32_t y) const {
  if (y < 0) return -1;
  const std::int32_t i = top_ + y / itemHeight_;
  return i < static_cast<std::int32_t>(items_.size()) ? i : -1;
}

void TListBox::WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) {
  switch (message) {
    case WM_VSCROLL: {
      const std::int32_t rows = std::max(1, (Height() - 4) / itemHeight_);
      switch (static_cast<int>(wParam & 0xFFFF)) {
        case SB_LINEUP: ScrollRows(top_ - 1); break;
        case SB_LINEDOWN: ScrollRows(top_ + 1); break;
        case SB_PAGEUP: ScrollRows(top_ - rows); break;
        case SB_PAGEDOWN: ScrollRows(top_ + rows); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: ScrollRows(static_cast<std::int32_t>((wParam >> 16) & 0xFFFF)); break;
        default: break;
      }
      result = 0;
      return;
    }
    case WM_MOUSEWHEEL:
      // One wheel notch of 120 moves three rows, up for a positive delta.
      ScrollRows(top_ - static_cast<std::int16_t>((wParam >> 16) & 0xFFFF) / 120 * 3);
      result = 0;
      return;
    case CM_USERSELECT:
      if (InputEnabled() && !readOnly_) Select(static_cast<std::int32_t>(wParam));
      return;
    case CM_FONTCHANGED: FitItemHeight(); break;
    case WM_LBUTTONDOWN:
      if (!InputEnabled()) return;
      // A press below the last item keeps the selection, but the base class still gets the
      // message.
      if (const std::int32_t i = ItemAtPos(MouseY(lParam)); i >= 0) Select(i);
      break;
    case WM_KEYDOWN:
      if (!InputEnabled()) return;
      switch (wParam) {
        case VK_UP: Select(index_ - 1); return;
        case VK_DOWN: Select(index_ + 1); return;
        case VK_HOME: Select(0); return;
        case VK_END: Select(static_cast<std::int32_t>(items_.size()) - 1); return;
        default: break;
      }
      break;
    default: break;
  }
  TWinControl::WndProc(message, wParam, lParam, result);
  // Follows the base class's handling, so the number of rows is worked out from the new size.
  if (message == WM_SIZE) UpdateScrollBar();
}

void TListBox::PaintWindow(TCanvas& canvas) {
  const RECT client = ClientRect();
  if (!EnabledWithParents()) {
    // A disabled list shows the face colour behind grey rows.
    canvas.Brush().SetColor(clBtnFace);
    canvas.FillRect(client);
  }
  const std::int32_t th = canvas.TextHeight(u"X");
  // Begins at the first visible row and stops below the client area, so the cost depends on what
  // shows and not on the length of the list. The last row may be cut.
  for (std::int32_t i = top_, y = 0; i < static_cast<std::int32_t>(items_.size()) && y < client.bottom;
       ++i, y += itemHeight_) {
    const RECT row{0, y, client.right, y + itemHeight_};
    const bool selected = i == index_;
    if (selected) {
      // Without the focus the chosen row stays plain to see: the inactive caption's colour (the
      // face colour would be a pale grey on white).
      canvas.Brush().SetColor(Focused() ? clHighlight : clInactiveCaption);
      // The bar starts just before the text, so the space for a check box keeps its own
      // background.
      canvas.FillRect({TextLeft() - 1, row.top, row.right, row.bottom});
    }
    // Drawn over the selection bar and before the text; TCheckListBox puts its box here.
    PaintItemExtra(canvas, i, row);
    canvas.Font().SetColor(!EnabledWithParents()   ? clGrayText
                           : selected && Focused() ? clHighlightText
                                                   : font_.Color());
    canvas.TextRect(row, TextLeft(), y + (itemHeight_ - th) / 2, items_[static_cast<std::size_t>(i)]);
  }
}

void TCheckListBox::PublishedProperties(TPropList& list) {
  TListBox::PublishedProperties(list);
  list.AddWideString(
      "States",
      [this] {
        WideString s;
        for (bool c : checked_) s += c ? u'1' : u'0';
        return s;
      },
      [this](const WideString& v) {
        for (std::size_t i = 0; i < checked_.size() && i < v.size(); ++i) checked_[i] = v[i] == u'1';
        Invalidate();
      });
}

void TCheckListBox::SetItems(std::vector<WideString> items) {
  TListBox::SetItems(std::move(items));
  // Uses the member items_, since the parameter has been moved from. This keeps checked_ as long
  // as the list, with nothing checked.
  checked_.assign(items_.size(), false);
}

bool TCheckListBox::Checked(std::int32_t index) const {
  return index >= 0 && static_cast<std::size_t>(index) < checked_.size() && checked_[static_cast<std::size_t>(index)];
}

// Changes the check without an event; Toggle is the user's way and raises OnClickCheck.
void TCheckListBox::SetChecked(std::int32_t index, bool checked) {
  if (index < 0 || static_cast<std::size_t>(index) >= checked_.size()) return;
  checked_[static_cast<std::size_t>(index)] = checked;
  Invalidate();
}

void TCheckListBox::Toggle(std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= checked_.size()) return;
  checked_[static_cast<std::size_t>(index)] = !checked_[static_cast<std::size_t>(index)];
  Invalidate();
  if (OnClickCheck) OnClickCheck(static_cast<TComponent*>(this));
}

void TCheckListBox::WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) {
  if (message == WM_LBUTTONDOWN && InputEnabled()) {
    // Worked out before the base class selects the row. Selecting may scroll a half-visible row
    // into view, after which the same y would belong to another item.
    const std::int32_t i = ItemAtPos(MouseY(lParam));
    TListBox::WndProc(message, wParam, lParam, result);
    // Only a press left of the text changes the check; one on the text just selects.
    if (i >= 0 && MouseX(lParam) < TextLeft() - 2 && !readOnly_) Toggle(i);
    return;
  }
  if (message == WM_CHAR && wParam == u' ') {
    // Without a selection index_ is -1, which Toggle ignores.
    if (InputEnabled() && !readOnly_) Toggle(index_);
    return;
  }
  TListBox::WndProc(message, wParam, lParam, result);
}

void TCheckListBox::PaintItemExtra(TCanvas& canvas, std::int32_t index, const RECT& row) {
  // A box of 13 by 13, centred in the row: in a row of 16 it starts one pixel down.
  RECT box{2, row.top + (row.Height() - 13) / 2, 15, row.top + (row.Height() - 13) / 2 + 13};
  canvas.Brush().SetColor(EnabledWithParents() ? clWindow : clBtnFace);
  canvas.FillRect(box);
  RECT edge = box;
  DrawEdge(canvas.Handle(), edge, EDGE_SUNKEN, BF_RECT);
  if (Checked(index)) {
    // The same tick is drawn three times, one pixel lower each time, to make it three pixels
    // thick.
    for (std::int32_t i = 0; i < 3; ++i) {
      canvas.Pen().SetColor(EnabledWithParents() ? 0 : 0x808080);
      canvas.MoveTo(box.left + 3, box.top + 5 + i);
      canvas.LineTo(box.left + 5, box.top + 7 + i);
      canvas.LineTo(box.left + 10, box.top + 2 + i);
    }
  }
}

// ---- TStringGrid -----------------------------------------------------------------------------

TStringGrid::TStringGrid(TComponent* owner) : TCustomControl(owner) {
  bounds_ = {0, 0, 320, 120};
  color_ = clWindow;
  tabStop_ = true;
  // Cells are stored by row, then by column, and cells_ must keep exactly rows_ rows of cols_
  // strings. FitCells reads it, so it is filled first.
  cells_.assign(static_cast<std::size_t>(rows_), std::vector<WideString>(static_cast<std::size_t>(cols_)));
  FitCells();
}

void TStringGrid::MakeParams(CreateParams& params) {
  TWinControl::MakeParams(params);
  params.style |= WS_BORDER;
}

void TStringGrid::PublishedProperties(TPropList& list) {
  TWinControl::PublishedProperties(list);
  list.AddInteger(
      "ColCount", 5, [this] { return cols_; }, [this](std::int32_t v) { SetColCount(v); });
  list.AddInteger(
      "RowCount", 5, [this] { return rows_; }, [this](std::int32_t v) { SetRowCount(v); });
  list.AddInteger(
      "FixedCols", 1, [this] { return fixedCols_; }, [this](std::int32_t v) { SetFixedCols(v); });
  list.AddInteger(
      "FixedRows", 1, [this] { return fixedRows_; }, [this](std::int32_t v) { SetFixedRows(v); });
  // Col and Row go through SelectCell, which ignores fixed cells and cells outside the grid and
  // ends an edit in progress. The counts have to be set first.
  list.AddInteger(
      "Col", 1, [this] { return col_; }, [this](std::int32_t v) { SelectCell(v, row_); });
  list.AddInteger(
      "Row", 1, [this] { return row_; }, [this](std::int32_t v) { SelectCell(col_, v); });
  list.AddBoolean(
      "Editing", false, [this] { return editing_; }, [this](bool v) { editing_ = v; });
  list.AddBoolean(
      "ReadOnly", false, [this] { return readOnly_; }, [this](bool v) { readOnly_ = v; });
}

// Texts in removed columns are lost, new columns start empty, and the selection moves back into
// the grid if its column is gone.
void TStringGrid::SetColCount(std::int32_t n) {
  cols_ = std::clamp(n, 1, 1000);
  for (auto& row : cells_) row.resize(static_cast<std::size_t>(cols_));
  col_ = std::min(col_, cols_ - 1);
  FitCells();
  Invalidate();
}

// All columns share one width, the widest caption in the fixed rows plus 6 and at least 64: a
// caption of 80 gives 86. Texts in ordinary cells do not count. A change to a font, a caption or
// the columns has to come through here.
void TStringGrid::FitCells() {
  rowHeight_ = std::max(18, MeasureText(font_, u"X").cy + 5);
  colWidth_ = 64;
  // There may be more fixed rows than rows, so the smaller number keeps the index inside cells_.
  for (std::int32_t r = 0; r < std::min(fixedRows_, rows_); ++r)
    for (const WideString& caption : cells_[static_cast<std::size_t>(r)])
      if (!caption.empty()) colWidth_ = std::max(colWidth_, MeasureText(font_, caption).cx + 6);
}

// Each cell takes one pixel more for its grid line, except that nothing follows the last: five
// columns of 64 need 5 * 65 - 1 = 324, plus the borders.
SIZE TStringGrid::CellsSize() const {
  const RECT nc = NonClient();
  return {cols_ * (colWidth_ + 1) - 1 + nc.left + nc.right, rows_ * (rowHeight_ + 1) - 1 + nc.top + nc.bottom};
}

void TStringGrid::UpdateCaret() {
  if (!editorActive_ || !Focused()) return;
  const RECT cell = CellRect(col_, row_);
  const std::int32_t width = MeasureText(font_, editText_).cx, line = MeasureText(font_, u"X").cy;
  // The caret follows the edited text but stays 2 pixels inside the cell when the text is wider.
  PlaceCaret(std::min(cell.left + 2 + width, cell.right - 2), cell.top + (rowHeight_ - line) / 2, line);
}

void TStringGrid::SetRowCount(std::int32_t n) {
  rows_ = std::clamp(n, 1, 100000);
  cells_.resize(static_cast<std::size_t>(rows_), std::vector<WideString>(static_cast<std::size_t>(cols_)));
  row_ = std::min(row_, rows_ - 1);
  Invalidate();
}

WideString TStringGrid::Cells(std::int32_t col, std::int32_t row) const {
  if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return {};
  return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void TStringGrid::SetCells(std::int32_t col, std::int32_t row, const WideString& text) {
  if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return;
  cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = text;
  // Captions in the fixed rows decide the column width, so just these texts need a new
  // measurement.
  if (row < fixedRows_) FitCells();
  Invalidate();
}

// With columns 64 wide, column 2 covers x 130 to 193, and pixel 194 is the grid line. The result
// does not depend on the window size and there is no check of the range.
RECT TStringGrid::CellRect(std::int32_t col, std::int32_t row) const {
  const std::int32_t x = col * (colWidth_ + 1), y = row * (rowHeight_ + 1);
  return {x, y, x + colWidth_, y + rowHeight_};
}

void TStringGrid::SelectCell(std::int32_t col, std::int32_t row) {
  if (col < fixedCols_ || row < fixedRows_ || col >= cols_ || row >= rows_) return;
  // EndEdit stores the text in col_ and row_, so it must run before they change. It also runs when
  // the same cell is chosen again, so clicking the edited cell finishes the edit. A refused cell
  // returns above and leaves the edit open.
  EndEdit(true);
  if (col == col_ && row == row_) return;
  col_ = col;
  row_ = row;
  Invalidate();
  if (OnSelectCell) OnSelectCell(static_cast<TComponent*>(this));
}

// With keep the text goes into the cell and OnSetEditText is raised, but only if it differs from
// what was there. Without keep it is dropped.
void TStringGrid::EndEdit(bool keep) {
  if (!editorActive_) return;
  // Cleared before the event, so a handler that selects another cell does not end the same edit
  // twice.
  editorActive_ = false;
  DropCaret();
  Invalidate();
  if (!keep || editText_ == Cells(col_, row_)) return;
  SetCells(col_, row_, editText_);
  if (OnSetEditText) OnSetEditText(static_cast<TComponent*>(this), col_, row_, editText_);
}

void TStringGrid::WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) {
  switch (message) {
    case WM_LBUTTONDOWN: {
      if (!InputEnabled()) return;
      const std::int32_t x = MouseX(lParam), y = MouseY(lParam);
      // The division counts a grid line as part of the cell before it: with columns of 64, x 129
      // is still column 1 and x 130 is column 2.
      SelectCell(x / (colWidth_ + 1), y / (rowHeight_ + 1));
      break;
    }
    case 0x0087:  // WM_GETDLGCODE: a cell being edited takes Enter and Escape to end its edit
      if (editorActive_) {
        result = DLGC_WANTALLKEYS;
        return;
      }
      break;
    case WM_KEYDOWN:
      if (!InputEnabled()) return;
      switch (wParam) {
        case VK_RETURN: EndEdit(true); return;
        case VK_ESCAPE: EndEdit(false); return;
        case VK_LEFT: SelectCell(col_ - 1, row_); return;
        case VK_RIGHT: SelectCell(col_ + 1, row_); return;
        case VK_UP: SelectCell(col_, row_ - 1); return;
        case VK_DOWN: SelectCell(col_, row_ + 1); return;
        default: break;
      }
      break;
    case WM_CHAR: {
      // editing_ says whether cells may be edited at all; editorActive_ says that one is being
      // edited now.
      if (!InputEnabled() || !editing_ || readOnly_) return;
      const auto c = static_cast<char16_t>(wParam);
      if (c == 8) {
        // Backspace opens the editor with the cell's text and takes off the last character, while
        // a printable character opens it empty and so replaces the text. The WM_CHAR that follows
        // Enter or Escape is neither and does not reopen the editor.
        if (!editorActive_) {
          editorActive_ = true;
          editText_ = Cells(col_, row_);
        }
        if (!editText_.empty()) editText_.pop_back();
      } else if (c >= 0x20) {
        if (!editorActive_) {
          editorActive_ = true;
          editText_.clear();
        }
        editText_ += c;
      }
      Invalidate();
      UpdateCaret();
      return;
    }
    case WM_KILLFOCUS:
      // Leaving the grid keeps what was typed, as Enter does.
      EndEdit(true);
      DropCaret();
      break;
    case WM_DESTROY: DropCaret(); break;
    case CM_FONTCHANGED:
      FitCells();
      UpdateCaret();
      break;
    default: break;
  }
  TWinControl::WndProc(message, wParam, lParam, result);
}

void TStringGrid::PaintWindow(TCanvas& canvas) {
  const RECT client = ClientRect();
  canvas.Brush().SetColor(RGB(0xC0, 0xC0, 0xC0));
  // The whole area is filled with the line colour and the cells are painted over it with one-pixel
  // gaps, so the gaps become the grid lines.
  canvas.FillRect(client);
  const std::int32_t th = canvas.TextHeight(u"X");
  for (std::int32_t r = 0; r < rows_; ++r) {
    const std::int32_t top = r * (rowHeight_ + 1);
    if (top >= client.bottom) break;
    for (std::int32_t c = 0; c < cols_; ++c) {
      RECT cell = CellRect(c, r);
      // Cells beyond the right or bottom edge are not painted, which keeps a large grid cheap to
      // draw.
      if (cell.left >= client.right) break;
      const bool fixed = c < fixedCols_ || r < fixedRows_;
      const bool selected = c == col_ && r == row_;
      const bool editor = selected && editorActive_;
      // The cell being edited keeps the plain background and gets a black frame instead of the
      // highlight. Without the focus the selected cell looks like any other.
      canvas.Brush().SetColor(fixed ? clBtnFace : selected && !editor && Focused() ? clHighlight : clWindow);
      canvas.FillRect(cell);
      if (fixed) {
        RECT e = cell;
        DrawEdge(canvas.Handle(), e, BDR_RAISEDINNER, BF_RECT);
      }
      if (editor) {
        canvas.Brush().SetColor(0);
        canvas.FrameRect(cell);
      }
      canvas.Font().SetColor(!EnabledWithParents()              ? clGrayText
                             : selected && !editor && Focused() ? clHighlightText
                                                                : font_.Color());
      canvas.TextRect(cell, cell.left + 2, cell.top + (rowHeight_ - th) / 2, editor ? editText_ : Cells(c, r));
    }
  }
}

// ---- TBevel ----------------------------------------------------------------------------------

TBevel::TBevel(TComponent* owner) : TGraphicControl(owner) { bounds_ = {0, 0, 50, 50}; }

void TBevel::PublishedProperties(TPropList& list) {
  TControl::PublishedProperties(list);
  list.AddEnumeration(
      "Shape", kBevelShapeNames, 0, [this] { return static_cast<std::int32_t>(shape_); },
      [this](std::int32_t v) { SetShape(static_cast<TBevelShape>(std::clamp(v, 0, 6))); });
  list.AddEnumeration(
      "Style", kBevelStyleNames, 0, [this] { return static_cast<std::int32_t>(style_); },
      [this](std::int32_t v) { SetStyle(static_cast<TBevelStyle>(std::clamp(v, 0, 1))); });
}

void TBevel::Paint(TCanvas& canvas) {
  const bool lowered = style_ == TBevelStyle::bsLowered;
  // The first line is the upper or left one. Dark before light looks sunken and light before dark
  // looks raised.
  const std::uint32_t first = ui::ColorToRGB(lowered ? clBtnShadow : clBtnHighlight);
  const std::uint32_t second = ui::ColorToRGB(lowered ? clBtnHighlight : clBtnShadow);
  const std::int32_t w = Width(), h = Height();
  RECT r{0, 0, w, h};
  switch (shape_) {
    case TBevelShape::bsBox: DrawEdge(canvas.Handle(), r, lowered ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT); break;
    case TBevelShape::bsFrame:
      // An outer edge of one kind with an inner edge of the other gives a groove when lowered and
      // a ridge when raised.
      DrawEdge(canvas.Handle(), r, lowered ? (BDR_SUNKENOUTER | BDR_RAISEDINNER) : (BDR_RAISEDOUTER | BDR_SUNKENINNER),
               BF_RECT);
      break;
    case TBevelShape::bsTopLine:
      Line(canvas, first, 0, 0, w, 0);
      Line(canvas, second, 0, 1, w, 1);
      break;
    case TBevelShape::bsBottomLine:
      // The pair is set in by 2 and 1 pixels, since row h itself already lies outside the control.
      Line(canvas, first, 0, h - 2, w, h - 2);
      Line(canvas, second, 0, h - 1, w, h - 1);
      break;
    case TBevelShape::bsLeftLine:
      Line(canvas, first, 0, 0, 0, h);
      Line(canvas, second, 1, 0, 1, h);
      break;
    case TBevelShape::bsRightLine:
      Line(canvas, first, w - 2, 0, w - 2, h);
      Line(canvas, second, w - 1, 0, w - 1, h);
      break;
    // Draws nothing; the bevel merely takes up its space.
    case TBevelShape::bsSpacer: break;
  }
}

}  // namespace pw::forms
