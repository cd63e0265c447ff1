/*
 * Runs a tree of controls over window handles: windowed controls have an HWND, graphic ones are
 * painted by their parent in WM_PAINT. Handle() makes a window on first need, with those of its
 * windowed children, and messages then go from ControlProcedure through the WndProc overrides to
 * DefWindowProcW. Several setters store a value and raise a CM_ message, on which controls repaint
 * or refit to their content. Sizes pass through SetBounds, where FitBounds may grow them and the
 * parent's AlignControls lays out the siblings. Forms, at the root, add tab order, dialog keys,
 * hints and a modal loop, sharing one TScreen and the hint and modal settings.
 */
#include "platform/ui/forms/controls.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string_view>

#include "platform/rtl/classes.h"
#include "platform/rtl/strings.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/colors.h"
#include "platform/ui/text_measure.h"

namespace pw::forms {

// Class descriptors: a name and the parent's descriptor. They stand above kClassesRegistered
// because dynamic initialisation within one source file runs in order of definition, and the
// registration below passes these objects on.
const TClassInfo TGraphicsObject::Class{u"TGraphicsObject", &TPersistent::Class};
const TClassInfo TFont::Class{u"TFont", &TGraphicsObject::Class};
const TClassInfo TBrush::Class{u"TBrush", &TGraphicsObject::Class};
const TClassInfo TPen::Class{u"TPen", &TGraphicsObject::Class};
const TClassInfo TCanvas::Class{u"TCanvas", &TPersistent::Class};
const TClassInfo TControl::Class{u"TControl", &TComponent::Class};
const TClassInfo TWinControl::Class{u"TWinControl", &TControl::Class};
const TClassInfo TCustomControl::Class{u"TCustomControl", &TWinControl::Class};
const TClassInfo TGraphicControl::Class{u"TGraphicControl", &TControl::Class};
const TClassInfo TLabel::Class{u"TLabel", &TGraphicControl::Class};
const TClassInfo TButton::Class{u"TButton", &TCustomControl::Class};
const TClassInfo TCheckBox::Class{u"TCheckBox", &TCustomControl::Class};
const TClassInfo TRadioButton::Class{u"TRadioButton", &TCheckBox::Class};
const TClassInfo TEdit::Class{u"TEdit", &TCustomControl::Class};
const TClassInfo TPanel::Class{u"TPanel", &TCustomControl::Class};
const TClassInfo THintWindow::Class{u"THintWindow", &TCustomControl::Class};
const TClassInfo TFrame::Class{u"TFrame", &TCustomControl::Class};
const TClassInfo TCustomForm::CustomFormClass{u"TCustomForm", &TWinControl::Class};
// One C++ class has two descriptors: TForm is TCustomForm::Class, and the name TCustomForm belongs
// to the step between it and TWinControl. A walk up the parents of a form therefore meets both
// names.
const TClassInfo TCustomForm::Class{u"TForm", &TCustomForm::CustomFormClass};

namespace {

// The control base's classes are in the class registry from the start.
const bool kClassesRegistered = [] {
  for (TClass cls :
       {&TPersistent::Class, &TComponent::Class,     &TGraphicsObject::Class, &TFont::Class,
        &TBrush::Class,      &TPen::Class,           &TCanvas::Class,         &TControl::Class,
        &TWinControl::Class, &TCustomControl::Class, &TGraphicControl::Class, &TLabel::Class,
        &TButton::Class,     &TCheckBox::Class,      &TRadioButton::Class,    &TEdit::Class,
        &TPanel::Class,      &THintWindow::Class,    &TFrame::Class,          &TCustomForm::CustomFormClass,
        &TCustomForm::Class})
    RegisterClass(cls);
  return true;
}();

}  // namespace

namespace {

// The window class shared by windows made in CreateWnd. CreateSubclassedWindow registers a class
// under the control's own class name instead.
constexpr const char16_t* kClassName = u"PwControl";

COLORREF Rgb(std::uint32_t color) { return ui::ColorToRGB(color); }

// A name's position is its enum value: the Align property casts TAlign to this index, and its
// setter clamps to 0..5 before casting back. Adding or moving a name means changing the enum and
// that clamp too.
const std::array<std::string_view, 6> kAlignNames = {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"};
const std::array<std::string_view, 4> kAnchorNames = {"akLeft", "akTop", "akRight", "akBottom"};
const std::array<std::string_view, 4> kStyleNames = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
// Bevel names go with the clamp 0..2 in TPanel, border names with 0..3 in TCustomForm; both are
// indexed by the enum value.
const std::array<std::string_view, 3> kBevelNames = {"bvNone", "bvLowered", "bvRaised"};
const std::array<std::string_view, 4> kBorderNames = {"bsNone", "bsSingle", "bsSizeable", "bsDialog"};

void RegisterControlClass() {
  // The initialiser of a function-local static runs once, so the first CreateWnd registers the
  // class and later calls pass straight through.
  static const bool done = [] {
    WNDCLASSW wc;
    // Without CS_DBLCLKS Windows sends a plain second button-down in place of the double-click
    // messages, and the ssDouble branches in TWinControl::WndProc would not run.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = ControlProcedure;
    wc.lpszClassName = kClassName;
    RegisterClassW(wc);
    return true;
  }();
  (void)done;
}

// Both timers are set on the window of the hinted control, so their ids must differ: WM_TIMER in
// TWinControl::WndProc tells showing from hiding by the id alone.
constexpr WPARAM kHintShowTimer = 0x4801, kHintHideTimer = 0x4802;

// The accelerator of a caption: the index in the shown text of the character after a single "&"
// (the first one), -1 when there is none.
std::int32_t AcceleratorIndex(const WideString& text) {
  // Counts positions in the shown text, not in the raw caption: a pair "&&" moves i by two and
  // shown by one. In "Save && &Exit" the result is 7, the place of "E" in "Save & Exit".
  std::int32_t shown = 0;
  for (std::size_t i = 0; i < text.size(); ++i, ++shown) {
    // An "&" at the very end marks nothing and counts as an ordinary character, as ShownCaption
    // also keeps it.
    if (text[i] != u'&' || i + 1 >= text.size()) continue;
    ++i;
    if (text[i] != u'&') return shown;
  }
  return -1;
}

}  // namespace

// Takes out the "&" marks: "&Open" gives "Open", "R&&D" gives "R&D", and a lone "&" at the end
// stays. Captions are measured and drawn in this form, and AcceleratorIndex counts in it, so the
// two must treat "&" alike.
WideString ShownCaption(const WideString& text) {
  WideString shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

// Underlines the accelerator of a caption drawn with its top left at (x, y) in the canvas's font
// and colour.
void UnderlineAccelerator(TCanvas& canvas, std::int32_t x, std::int32_t y, const WideString& text) {
  const std::int32_t at = AcceleratorIndex(text);
  if (at < 0) return;
  const WideString shown = ShownCaption(text);
  // For "E&xit" the index is 1: the line starts after the width of "E" and is as wide as "x".
  // Measuring with the canvas selects its font into the device context, which GetTextMetricsW
  // below relies on.
  const std::int32_t left = x + canvas.TextWidth(WideStringView(shown).substr(0, static_cast<std::size_t>(at)));
  const std::int32_t width = canvas.TextWidth(WideStringView(shown).substr(static_cast<std::size_t>(at), 1));
  TEXTMETRICW tm;
  GetTextMetricsW(canvas.Handle(), tm);
  // The ascent reaches from the top of the text to its baseline; the line lies one pixel below
  // that.
  const std::int32_t line = y + tm.tmAscent + 1;
  canvas.Pen().SetColor(canvas.Font().Color());
  canvas.MoveTo(left, line);
  canvas.LineTo(left + width, line);
}

// The window procedure that ties an HWND to its control through GWLP_USERDATA. The control's
// WndProc decides the result; messages that come while no control is tied to the window get
// default handling.
LRESULT ControlProcedure(HWND window, unsigned message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* control = static_cast<TWinControl*>(cs->lpCreateParams);
    // CreateWnd passes the control as the creation parameter. Storing it here, with handle_, lets
    // the messages sent during creation reach a control that already knows its window, before
    // CreateWindowExW has returned.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<std::intptr_t>(control));
    if (control) control->handle_ = window;
  }
  auto* control = reinterpret_cast<TWinControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Reached before the tie is made, and after DestroyWnd has cut it: the remaining messages of a
  // dying window no longer touch the control.
  if (!control) return DefWindowProcW(window, message, wParam, lParam);
  LRESULT result = 0;
  control->WndProc(message, wParam, lParam, result);
  // The last message a window gets. It cuts the tie when the window goes without DestroyWnd being
  // called for it, as when a parent's destructor has emptied its child list and then destroys its
  // own window with the children's.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    control->handle_ = 0;
  }
  return result;
}

// ---- Graphics objects ------------------------------------------------------------------------

TFont::~TFont() { Drop(); }

// Frees the cached font object; the next Handle() builds a new one from the fields. An HFONT taken
// from Handle() earlier is invalid after this.
void TFont::Drop() {
  if (handle_) DeleteObject(handle_);
  handle_ = 0;
}

void TFont::SetName(const WideString& name) {
  // An empty name is ignored, so the font keeps the face it had.
  if (name == name_ || name.empty()) return;
  name_ = name;
  Drop();
  Changed();
}
void TFont::SetSize(std::int32_t points) {
  if (points == size_ || points <= 0) return;
  size_ = points;
  Drop();
  Changed();
}
void TFont::SetStyle(std::int32_t style) {
  if (style == style_) return;
  // Keeps the low four bits, one for each name in kStyleNames.
  style_ = style & 0xF;
  Drop();
  Changed();
}
// No Drop() here: the colour is not part of the font object, and TCanvas::UseFont sets it on the
// device context separately.
void TFont::SetColor(std::uint32_t color) {
  if (color == color_) return;
  color_ = color;
  Changed();
}
void TFont::SetCharset(std::int32_t charset) {
  if (charset == charset_) return;
  charset_ = charset;
  // The cached object may stay, since Handle() does not put the charset into the LOGFONTW.
  Changed();
}

// Copies the description of a foreign font and does not keep the handle, which stays the caller's.
// A null handle, or one that cannot be described, leaves the font as it was.
void TFont::SetHandle(HFONT font) {
  LOGFONTW f;
  if (!font || !GetFontDescription(font, f)) return;
  name_ = f.faceName;
  // A description without a positive size keeps the present size.
  if (f.points > 0) size_ = f.points;
  style_ = (f.bold ? fsBold : 0) | (f.italic ? fsItalic : 0) | (f.underline ? fsUnderline : 0) |
           (f.strikeOut ? fsStrikeOut : 0);
  Drop();
  Changed();
}

// Builds the font object on first use and keeps it until Drop(). The TFont owns it and deletes it
// in its destructor, so callers may select it but must not delete it.
HFONT TFont::Handle() {
  if (!handle_) {
    LOGFONTW f;
    f.faceName = name_;
    f.points = size_;
    f.bold = style_ & fsBold;
    f.italic = style_ & fsItalic;
    f.underline = style_ & fsUnderline;
    f.strikeOut = style_ & fsStrikeOut;
    handle_ = CreateFontIndirectW(f);
  }
  return handle_;
}

void TFont::Assign(TPersistent* source) {
  if (auto* f = dynamic_cast<TFont*>(source)) {
    // The drawing object stays while the face, size and style do (the colour is not in it).
    if (name_ != f->name_ || size_ != f->size_ || style_ != f->style_) Drop();
    // Written to the fields directly, not through the setters, so that listeners get a single
    // Changed() once the whole font is in place, not one for each property.
    name_ = f->name_;
    size_ = f->size_;
    style_ = f->style_;
    color_ = f->color_;
    charset_ = f->charset_;
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

void TFont::PublishedProperties(TPropList& list) {
  // Writes by property name go through the setters, so they drop the cached font object and raise
  // Changed() just as direct calls do.
  list.AddWideString(
      "Name", [this] { return name_; }, [this](const WideString& v) { SetName(v); });
  list.AddInteger(
      "Size", 8, [this] { return size_; }, [this](std::int32_t v) { SetSize(v); });
  list.AddSet(
      "Style", kStyleNames, 0, [this] { return style_; }, [this](std::int32_t v) { SetStyle(v); });
  list.AddColour(
      "Color", clWindowText, [this] { return color_; }, [this](std::uint32_t v) { SetColor(v); });
  list.AddInteger(
      "Charset", 1, [this] { return charset_; }, [this](std::int32_t v) { SetCharset(v); });
}

void TBrush::SetColor(std::uint32_t color) {
  if (color == color_) return;
  color_ = color;
  Changed();
}
void TBrush::PublishedProperties(TPropList& list) {
  list.AddColour(
      "Color", 0xFFFFFF, [this] { return color_; }, [this](std::uint32_t v) { SetColor(v); });
}

void TPen::SetColor(std::uint32_t color) {
  if (color == color_) return;
  color_ = color;
  Changed();
}
void TPen::SetPenStyle(Style style) {
  if (style == style_) return;
  style_ = style;
  Changed();
}
void TPen::SetPenMode(Mode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  Changed();
}
void TPen::PublishedProperties(TPropList& list) {
  list.AddColour(
      "Color", 0, [this] { return color_; }, [this](std::uint32_t v) { SetColor(v); });
}

void TCanvas::FillRect(const RECT& rect) {
  // Brushes hold a colour and no GDI object, so one is made for the call and deleted after it.
  // Rgb() first turns the stored colour, which may be a system colour such as clWindow, into a
  // plain COLORREF.
  HBRUSH b = CreateSolidBrush(Rgb(brush_.Color()));
  ::pw::FillRect(dc_, rect, b);
  DeleteObject(b);
}

void TCanvas::FrameRect(const RECT& rect) {
  HBRUSH b = CreateSolidBrush(Rgb(brush_.Color()));
  ::pw::FrameRect(dc_, rect, b);
  DeleteObject(b);
}

// Selects the font and text colour before each text output or measurement, because either may have
// changed since the last one. A measurement under a previously selected font would give wrong
// widths.
void TCanvas::UseFont() {
  SelectObject(dc_, font_.Handle());
  SetTextColor(dc_, Rgb(font_.Color()));
}

void TCanvas::TextOut(std::int32_t x, std::int32_t y, WideStringView text) {
  UseFont();
  // Text is drawn without its own background, so that what was filled below it, such as the
  // selection bar in TEdit, stays visible.
  SetBkMode(dc_, TRANSPARENT);
  TextOutW(dc_, x, y, text.data(), static_cast<std::int32_t>(text.size()));
}

void TCanvas::TextRect(const RECT& rect, std::int32_t x, std::int32_t y, WideStringView text) {
  UseFont();
  SetBkMode(dc_, TRANSPARENT);
  ExtTextOutW(dc_, x, y, ETO_CLIPPED, &rect, text.data(), static_cast<std::int32_t>(text.size()), nullptr);
}

std::int32_t TCanvas::TextWidth(WideStringView text) {
  UseFont();
  SIZE s;
  GetTextExtentPoint32W(dc_, text.data(), static_cast<std::int32_t>(text.size()), s);
  return s.cx;
}

std::int32_t TCanvas::TextHeight(WideStringView text) {
  UseFont();
  SIZE s;
  GetTextExtentPoint32W(dc_, text.data(), static_cast<std::int32_t>(text.size()), s);
  return s.cy;
}

void TCanvas::MoveTo(std::int32_t x, std::int32_t y) { MoveToEx(dc_, x, y, nullptr); }

// Measures on a memory device context, so no window is needed: ContentSize can work before the
// control has a handle. The context goes at the end, the font object stays with its TFont.
SIZE MeasureText(TFont& font, WideStringView text) {
  HDC dc = CreateCompatibleDC(0);
  SelectObject(dc, font.Handle());
  SIZE s;
  GetTextExtentPoint32W(dc, text.data(), static_cast<std::int32_t>(text.size()), s);
  DeleteDC(dc);
  return s;
}

void TCanvas::LineTo(std::int32_t x, std::int32_t y) {
  // Creates a pen for this one line. The old pen is selected back before the deletion, because GDI
  // does not delete an object that is still selected into a device context.
  HPEN p = CreatePen(pen_.PenStyle() == TPen::psDot     ? PS_DOT
                     : pen_.PenStyle() == TPen::psClear ? PS_NULL
                                                        : PS_SOLID,
                     1, Rgb(pen_.Color()));
  HGDIOBJ old = SelectObject(dc_, p);
  // Set for each line, so an inverting line drawn with pmNot does not leave its mode to the next
  // one.
  SetROP2(dc_, pen_.PenMode() == TPen::pmNot ? R2_NOT : R2_COPYPEN);
  ::pw::LineTo(dc_, x, y);
  SelectObject(dc_, old);
  DeleteObject(p);
}

// ---- TControl --------------------------------------------------------------------------------

TControl::TControl(TComponent* owner) : TComponent(owner) {
  // Links changes made directly on the font, such as Font().SetSize(), to the control: they arrive
  // as CM_FONTCHANGED, on which the controls that fit their text measure again.
  font_.OnChange = [this](TObject*) { Changed(CM_FONTCHANGED); };
}

TControl::~TControl() {
  // The form is told while parent_ is still set, since Form() finds it by climbing the parents.
  // RemoveControl clears that link afterwards.
  if (TCustomForm* f = parent_ ? Form() : nullptr) f->ControlGone(this);
  if (parent_) parent_->RemoveControl(this);
}

void TControl::PublishedProperties(TPropList& list) {
  list.AddWideString(
      "Name", [this] { return name_; }, [this](const WideString& v) { name_ = v; });
  list.AddInteger(
      "Tag", 0, [this] { return static_cast<std::int32_t>(tag_); }, [this](std::int32_t v) { tag_ = v; });
  // Each of the four bounds is set through SetBounds with the other three unchanged, so a single
  // property write can already refit, realign and record new anchor distances.
  list.AddInteger(
      "Left", std::nullopt, [this] { return Left(); },
      [this](std::int32_t v) { SetBounds(v, Top(), Width(), Height()); });
  list.AddInteger(
      "Top", std::nullopt, [this] { return Top(); },
      [this](std::int32_t v) { SetBounds(Left(), v, Width(), Height()); });
  list.AddInteger(
      "Width", std::nullopt, [this] { return Width(); },
      [this](std::int32_t v) { SetBounds(Left(), Top(), v, Height()); });
  list.AddInteger(
      "Height", std::nullopt, [this] { return Height(); },
      [this](std::int32_t v) { SetBounds(Left(), Top(), Width(), v); });
  list.AddEnumeration(
      "Align", kAlignNames, 0, [this] { return static_cast<std::int32_t>(align_); },
      [this](std::int32_t v) { SetAlign(static_cast<TAlign>(std::clamp(v, 0, 5))); });
  list.AddSet(
      "Anchors", kAnchorNames, akLeft | akTop, [this] { return anchors_; }, [this](std::int32_t v) { SetAnchors(v); });
  list.AddBoolean(
      "Visible", true, [this] { return visible_; }, [this](bool v) { SetVisible(v); });
  list.AddBoolean(
      "Enabled", true, [this] { return enabled_; }, [this](bool v) { SetEnabled(v); });
  list.AddColour(
      "Color", std::nullopt, [this] { return color_; }, [this](std::uint32_t v) { SetColor(v); });
  list.AddObject(
      "Font", [this] { return static_cast<TPersistent*>(&font_); }, &TFont::Class);
  list.AddInteger(
      "HelpContext", 0, [this] { return helpContext_; }, [this](std::int32_t v) { helpContext_ = v; });
  list.AddWideString(
      "Hint", [this] { return hint_; }, [this](const WideString& v) { hint_ = v; });
  list.AddBoolean(
      "ShowHint", false, [this] { return showHint_; }, [this](bool v) { showHint_ = v; });
}

// Moves the control between parents without touching its owner. RemoveControl destroys a windowed
// control's window, and InsertControl makes a new one if the new parent has a window.
void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent_) parent_->RemoveControl(this);
  if (parent) parent->InsertControl(this);
}

// Adjusts a requested size to the content. asked_ keeps the size the caller wanted, apart from
// what the content made of it; a negative asked_.cx means none is recorded yet. With asked 75x25
// and content 90x23 the result is 90x25; the height stays because 25 already suffices.
void TControl::FitBounds(std::int32_t left, std::int32_t& width, std::int32_t& height) {
  if (!fitting_) {
    // A size other than the present one counts as a new wish. The present size, as a pure move
    // passes it, does not: otherwise a width grown to 90 would become the wish, and the control
    // could not shrink back to 75 under a shorter caption.
    if (width != Width() || height != Height()) {
      asked_ = {width, height};
    } else if (asked_.cx >= 0 && (content_.cx > 0 || content_.cy > 0)) {
      width = asked_.cx, height = asked_.cy;  // a move keeps the size asked for
    }
  }
  if (content_.cx > 0) {
    // Growth stops at the parent's right edge: with a client width of 100, left 30 and content 90
    // there is room for 70, so an asked width of 75 stays 75. The height has no such limit.
    const std::int32_t room = parent_ ? parent_->ClientRect().Width() - left : content_.cx;
    width = std::max(width, std::min(content_.cx, room));
  }
  height = std::max(height, content_.cy);
}

// Measures the content again and reapplies the asked size, so the control can shrink as well as
// grow. Called on font and text changes, and on insertion into a parent when the content has a
// width.
void TControl::FitToContent() {
  content_ = ContentSize();
  if (asked_.cx < 0) asked_ = {Width(), Height()};
  // While set, FitBounds does not take the size passed below for a new wish and does not swap it
  // either.
  fitting_ = true;
  SetBounds(Left(), Top(), asked_.cx, asked_.cy);
  fitting_ = false;
}

// The base step for a change of place or size: fits the size, stores it with negative extents cut
// to 0, records the anchor distances, realigns the siblings and repaints. TWinControl's version
// calls it first and then moves the window to the bounds it stored.
void TControl::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
  const RECT before = bounds_;
  FitBounds(left, width, height);
  bounds_ = {left, top, left + std::max(0, width), top + std::max(0, height)};
  // While the parent is aligning, the anchor distances must stay as they are. AlignControls places
  // controls from them, and recording here would replace the wished distances with interim ones.
  if (parent_ && !parent_->aligning_) {
    const RECT c = parent_->ClientRect();
    anchorRight_ = c.right - bounds_.right;
    anchorBottom_ = c.bottom - bounds_.bottom;
    if (align_ != TAlign::alNone) parent_->AlignControls();
  }
  if (parent_ && !(before == bounds_)) {
    // A graphic control is part of its parent's picture, so both the place it left and the one it
    // now takes are repainted there. A windowed control moves its own window.
    if (parent_->HandleAllocated() && !AsWinControl()) {
      InvalidateRect(parent_->Handle(), &before, true);
      Invalidate();
    }
  }
}

void TControl::SetAlign(TAlign align) {
  if (align == align_) return;
  align_ = align;
  if (parent_) parent_->AlignControls();
}

void TControl::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  // A windowless control appears or vanishes through the parent's repaint of this area.
  if (parent_ && parent_->HandleAllocated()) InvalidateRect(parent_->Handle(), &bounds_, true);
  // An aligned control that is hidden gives its strip to its siblings and takes it back when
  // shown, since AlignControls skips invisible ones.
  if (parent_ && align_ != TAlign::alNone) parent_->AlignControls();
}

void TControl::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  // Goes straight to WndProc, so it works without a window too; a windowed control passes the
  // state on to its window there.
  Perform(CM_ENABLEDCHANGED, 0, 0);
}

// True when the control and its whole parent chain are visible. It reads the controls' own flags,
// not the state of the windows.
bool TControl::Showing() const {
  for (const TControl* at = this; at; at = at->parent_)
    if (!at->visible_) return false;
  return true;
}

bool TControl::EnabledWithParents() const {
  for (const TControl* at = this; at; at = at->parent_)
    if (!at->enabled_) return false;
  return true;
}

// Besides the Enabled flags this asks the topmost window. ShowModal disables other forms' windows
// without touching their flags, and this check is what stops their controls from reacting
// meanwhile.
bool TControl::InputEnabled() const {
  if (!EnabledWithParents()) return false;
  const TControl* top = this;
  while (top->parent_) top = top->parent_;
  const TWinControl* window = top->AsWinControl();
  // A top control without a window cannot have been disabled that way and counts as open to input.
  return !window || !window->handle_ || IsWindowEnabled(window->handle_);
}

void TControl::SetText(const WideString& text) {
  if (text == text_) return;
  text_ = text;
  Changed(CM_TEXTCHANGED);
  Invalidate();
}

void TControl::SetColor(std::uint32_t color) {
  if (color == color_) return;
  color_ = color;
  Changed(CM_COLORCHANGED);
  Invalidate();
}

// Calls WndProc directly, without the message queue or a window, so graphic controls can be sent
// messages as well. lParam is a local copy: what a handler writes into it does not reach the
// caller.
LRESULT TControl::Perform(unsigned message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  WndProc(message, wParam, lParam, result);
  return result;
}

// The end of the chain for graphic controls: state changes cause a repaint, and other messages
// leave the result at the 0 that Perform set.
void TControl::WndProc(unsigned message, WPARAM, LPARAM&, LRESULT& result) {
  if (message == CM_FONTCHANGED || message == CM_COLORCHANGED || message == CM_TEXTCHANGED ||
      message == CM_ENABLEDCHANGED) {
    Invalidate();
    result = 0;
  }
}

void TControl::Click() {
  if (OnClick) OnClick(static_cast<TComponent*>(this));
}

TShiftState MouseShiftState(WPARAM keys) {
  TShiftState shift = 0;
  if (keys & MK_SHIFT) shift |= ssShift;
  if (keys & MK_CONTROL) shift |= ssCtrl;
  // The mouse message's key flags carry Shift and Ctrl but not Alt, so Alt is read from the key
  // state; a negative value means it is down.
  if (GetKeyState(VK_MENU) < 0) shift |= ssAlt;
  if (keys & MK_LBUTTON) shift |= ssLeft;
  if (keys & MK_RBUTTON) shift |= ssRight;
  if (keys & MK_MBUTTON) shift |= ssMiddle;
  return shift;
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  if (OnMouseDown) OnMouseDown(static_cast<TComponent*>(this), button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, std::int32_t x, std::int32_t y) {
  if (OnMouseMove) OnMouseMove(static_cast<TComponent*>(this), shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  if (OnMouseUp) OnMouseUp(static_cast<TComponent*>(this), button, shift, x, y);
}

// Repaints the whole client area of a windowed control, or the control's rectangle in the parent's
// window for a graphic one. Without a window it does nothing, as the first WM_PAINT will draw
// everything anyway.
void TControl::Invalidate() {
  if (auto* self = AsWinControl()) {
    if (self->HandleAllocated()) InvalidateRect(self->handle_, nullptr, true);
    return;
  }
  if (parent_ && parent_->HandleAllocated()) InvalidateRect(parent_->handle_, &bounds_, true);
}

// Climbs to the topmost control and returns it if it is a form, else nullptr. A tree not yet
// placed on a form gives nullptr, so callers test the result.
TCustomForm* TControl::Form() const {
  const TControl* at = this;
  while (at->parent_) at = at->parent_;
  return dynamic_cast<TCustomForm*>(const_cast<TControl*>(at));
}

// The parent's client coordinates turned into screen coordinates. A control without a parent has
// its bounds returned as they are.
RECT TControl::ScreenRect() const {
  if (!parent_) return bounds_;
  POINT corner{bounds_.left, bounds_.top};
  if (parent_->HandleAllocated()) ClientToScreen(parent_->handle_, corner);
  return {corner.x, corner.y, corner.x + Width(), corner.y + Height()};
}

// ---- TWinControl -----------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* owner) : TControl(owner) { win_ = this; }

TWinControl::~TWinControl() {
  // Cleared first: TControl's destructor still runs after this one and calls RemoveControl and
  // Invalidate, which must not find a windowed control behind win_ once that part is gone.
  win_ = nullptr;
  // Children that are owned elsewhere leave this parent; the window goes with the control.
  for (TControl* c : std::vector<TControl*>(controls_)) c->parent_ = nullptr;
  // With the list emptied, DestroyHandle finds no children to walk; their windows go with this one
  // and report it through WM_NCDESTROY.
  controls_.clear();
  DestroyHandle();
}

void TWinControl::PublishedProperties(TPropList& list) {
  TControl::PublishedProperties(list);
  list.AddInteger(
      "TabOrder", -1, [this] { return tabOrder_; }, [this](std::int32_t v) { SetTabOrder(v); });
  list.AddBoolean(
      "TabStop", false, [this] { return tabStop_; }, [this](bool v) { tabStop_ = v; });
}

void TWinControl::MakeParams(CreateParams& params) {
  // A container's own painting leaves its windowed children alone: they paint themselves.
  params.style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  // May create the parent's window, and with it those of the parent's children, this control
  // included. CreateWnd checks for that right after the call.
  if (parent_) params.parent = parent_->Handle();
}

// Returns the window, creating it on first need along with the windows of the whole subtree below.
// Gives 0 when none can be made yet, as for a child control that has no parent.
HWND TWinControl::Handle() {
  if (handle_) return handle_;
  CreateWnd();
  if (!handle_) return 0;
  for (TControl* c : controls_)
    if (auto* w = c->AsWinControl()) w->Handle();
  return handle_;
}

void TWinControl::CreateWnd() {
  CreateParams params;
  MakeParams(params);
  // Asking for the parent's window may have made it just now, and with it its children's, this
  // one's among them: a second window would be left behind in the parent's tree.
  if (handle_) return;
  // A child window cannot exist without a parent window; the control stays without one until it is
  // inserted somewhere.
  if ((params.style & WS_CHILD) && !params.parent) return;
  RegisterControlClass();
  // A child shows with its parent; a top-level window is shown by Show.
  if (visible_ && (params.style & WS_CHILD)) params.style |= WS_VISIBLE;
  // A window created for a disabled control starts disabled, as no CM_ENABLEDCHANGED will follow
  // to say so.
  if (!enabled_) params.style |= WS_DISABLED;
  HWND h = CreateWindowExW(params.exStyle, kClassName, text_.c_str(), params.style, bounds_.left, bounds_.top, Width(),
                           Height(), params.parent, this);
  // WM_NCCREATE has normally set handle_ already, and a failed call must not overwrite it with 0.
  if (h) handle_ = h;
}

// Makes the window from a class named after the control's class, then puts ControlProcedure in
// place. The messages of creation itself go to DefWindowProc, so the control does not see them.
// Unlike CreateWnd, a failure raises the system error.
HWND TWinControl::CreateSubclassedWindow(const CreateParams& params) {
  const WideString className(ClassType()->Name);
  WNDCLASSW wc;
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC;
  wc.lpfnWndProc = &DefWindowProc;
  wc.lpszClassName = className.c_str();
  RegisterClassW(wc);  // a second control of the class finds it registered
  DWORD style = params.style;
  if (visible_ && (style & WS_CHILD)) style |= WS_VISIBLE;
  if (!enabled_) style |= WS_DISABLED;
  HWND h = CreateWindowExW(params.exStyle, className.c_str(), text_.c_str(), style, bounds_.left, bounds_.top, Width(),
                           Height(), params.parent, nullptr);
  if (!h) RaiseLastOSError();
  // The control is stored before the procedure is replaced, so the first message ControlProcedure
  // gets already finds it.
  SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<std::intptr_t>(this));
  SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&ControlProcedure));
  handle_ = h;
  return h;
}

// Chooses between a flat line and a sunken edge: a framed control, or NewStyleControls() turned
// off, gets WS_BORDER, others WS_EX_CLIENTEDGE. The flat style is taken out in the second case so
// that the two borders do not add up.
void TWinControl::AddSingleBorder(CreateParams& params) const {
  if ((controlStyle_ & csFramed) || !NewStyleControls()) {
    params.style |= WS_BORDER;
  } else {
    params.style &= ~WS_BORDER;
    params.exStyle |= WS_EX_CLIENTEDGE;
  }
}

void TWinControl::DestroyHandle() {
  if (handle_) DestroyWnd();
}

// Applies changed creation parameters by making the window anew. A control without a window needs
// nothing, as its first one will use the new parameters.
void TWinControl::RecreateWnd() {
  if (!handle_) return;
  DestroyHandle();
  Handle();
}

// Destroys the window but keeps the control, so a later Handle() can build the window again from
// the fields. The links of the whole subtree are cut before DestroyWindow, so the controls get
// none of the messages of the teardown.
void TWinControl::DestroyWnd() {
  if (!handle_) return;
  const HWND h = handle_;
  // The children's windows go with this one.
  std::vector<TWinControl*> stack;
  stack.push_back(this);
  while (!stack.empty()) {
    TWinControl* at = stack.back();
    stack.pop_back();
    for (TControl* c : at->controls_)
      if (auto* w = c->AsWinControl()) stack.push_back(w);
    // Windows destroys child windows with their parent. Without this reset the children would keep
    // handles of dead windows, and Handle() would return those and not make new ones.
    if (at != this && at->handle_) {
      SetWindowLongPtrW(at->handle_, GWLP_USERDATA, 0);
      at->handle_ = 0;
    }
  }
  SetWindowLongPtrW(h, GWLP_USERDATA, 0);
  handle_ = 0;
  DestroyWindow(h);
}

// Gives the control its place among its windowed siblings and renumbers them 0, 1, 2 and on. With
// A=0, B=1, C=2, setting C to 0 gives C=0, A=1, B=2. Without a parent the number is just kept, and
// InsertControl leaves it alone if it is not negative.
void TWinControl::SetTabOrder(std::int32_t order) {
  tabOrder_ = order;
  if (parent_) {
    auto& list = parent_->controls_;
    // Tab order is the order among the windowed siblings. The siblings' orders are nearly always
    // in order already: an insertion sort keeps equal orders as they stand and allocates nothing.
    std::vector<TWinControl*> wins;
    wins.reserve(list.size());
    for (TControl* c : list)
      if (auto* w = c->AsWinControl(); w && w != this) {
        auto hole = wins.end();
        while (hole != wins.begin() && (*(hole - 1))->tabOrder_ > w->tabOrder_) --hole;
        wins.insert(hole, w);
      }
    // The order is cut to the range of places that exist: with two siblings, 9 puts the control
    // last, at 2.
    const auto at =
        static_cast<std::size_t>(std::clamp<std::int32_t>(order, 0, static_cast<std::int32_t>(wins.size())));
    wins.insert(wins.begin() + static_cast<std::ptrdiff_t>(at), this);
    for (std::size_t i = 0; i < wins.size(); ++i) wins[i]->tabOrder_ = static_cast<std::int32_t>(i);
  }
}

// The focusable controls below this one in tab order, depth first: a container is followed
// directly by its own contents, then by its next sibling. Its children are searched even when the
// container is no tab stop.
std::vector<TWinControl*> TWinControl::TabList() {
  std::vector<TWinControl*> wins;
  for (TControl* c : controls_)
    if (auto* w = c->AsWinControl()) wins.push_back(w);
  // Equal orders keep the sequence in which the controls were inserted.
  std::stable_sort(wins.begin(), wins.end(), [](auto* a, auto* b) { return a->tabOrder_ < b->tabOrder_; });
  std::vector<TWinControl*> out;
  for (TWinControl* w : wins) {
    if (w->tabStop_ && w->CanFocus()) out.push_back(w);
    auto inner = w->TabList();
    out.insert(out.end(), inner.begin(), inner.end());
  }
  return out;
}

bool TWinControl::CanFocus() const { return Showing() && InputEnabled(); }

bool TWinControl::Focused() { return handle_ && GetFocus() == handle_; }

// Ignored while the control is hidden or disabled, itself or through a parent or a disabled form
// window. The form learns of the change from WM_SETFOCUS, not from here.
void TWinControl::SetFocus() {
  if (!CanFocus()) return;
  if (HWND h = Handle()) ::pw::SetFocus(h);
}

void TWinControl::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
  const RECT before = bounds_;
  TControl::SetBounds(left, top, width, height);
  // Uses bounds_ and not the arguments, since fitting may have changed the size.
  if (handle_ && !(before == bounds_)) MoveWindow(handle_, bounds_.left, bounds_.top, Width(), Height(), true);
  // Children are laid out again on a change of size, not on a pure move. This also serves a
  // control that has no window yet and so gets no WM_SIZE.
  if (!(before == bounds_) && (before.Width() != Width() || before.Height() != Height())) AlignControls();
}

void TWinControl::SetVisible(bool visible) {
  if (visible == visible_) return;
  // The base sets the flag and realigns the siblings; the window is shown or hidden after that, at
  // its final place.
  TControl::SetVisible(visible);
  if (handle_) ShowWindow(handle_, visible ? SW_SHOW : SW_HIDE);
}

void TWinControl::SetText(const WideString& text) {
  if (text == text_) return;
  TControl::SetText(text);
}

// The area children are placed in. With a window, Windows is asked; before that it is worked out
// from the bounds less the margins, so that layout already works while a form is being built.
RECT TWinControl::ClientRect() {
  if (handle_) {
    RECT r;
    GetClientRect(handle_, r);
    return r;
  }
  const RECT nc = NonClient();
  return {0, 0, std::max(0, Width() - nc.left - nc.right), std::max(0, Height() - nc.top - nc.bottom)};
}

// Takes the control into this parent. parent_ is set first because the fitting, anchoring and
// painting below all read it; the control's former parent must have let it go already, as
// SetParent sees to.
void TWinControl::InsertControl(TControl* control) {
  control->parent_ = this;
  controls_.push_back(control);
  const RECT c = ClientRect();
  // The distances to the right and bottom edges at this moment are what akRight and akBottom hold
  // on to later.
  control->anchorRight_ = c.right - control->bounds_.right;
  control->anchorBottom_ = c.bottom - control->bounds_.bottom;
  if (control->content_.cx > 0) control->FitToContent();  // as wide as its caption within its new parent
  if (auto* w = control->AsWinControl()) {
    // A control without an order yet goes after the windowed siblings already here: with two of
    // them it gets 2.
    if (w->tabOrder_ < 0) {
      std::int32_t n = 0;
      for (TControl* s : controls_)
        if (s->AsWinControl() && s != control) ++n;
      w->tabOrder_ = n;
    }
    if (handle_) w->Handle();
  } else {
    control->Invalidate();
  }
  if (control->align_ != TAlign::alNone) AlignControls();
}

void TWinControl::RemoveControl(TControl* control) {
  if (control->parent_ != this) return;
  // Must come before parent_ is cleared, as a graphic control repaints through its parent.
  control->Invalidate();
  std::erase(controls_, control);
  control->parent_ = nullptr;
  // When the call comes from TControl's destructor the windowed part no longer exists;
  // dynamic_cast then gives nullptr, and the window has been destroyed before.
  if (auto* w = dynamic_cast<TWinControl*>(control)) w->DestroyHandle();
  // An aligned control that goes leaves its place to the others (a panel closed beside a page).
  if (control->align_ != TAlign::alNone && control->visible_ && !Destroying()) AlignControls();
}

// Lays out the children: aligned ones take strips from the edges of the client area inwards, then
// the rest are moved or stretched by their anchors.
void TWinControl::AlignControls() {
  // The SetBounds calls below would come back here through the children's changes; the flag ends
  // that recursion and also stops SetBounds from recording anchors.
  if (aligning_) return;
  aligning_ = true;
  RECT rest = ClientRect();
  const RECT client = rest;
  // The order settles the corners: top and bottom strips get the full width, left and right ones
  // the height left between them. In a 200x100 client area, a top strip of 20 and a left one of 50
  // leave (50, 20) to (200, 100).
  for (TAlign kind : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient}) {
    for (TControl* c : controls_) {
      if (c->align_ != kind || !c->visible_) continue;
      // The side the alignment leaves to the control is the size it was asked for (its content
      // may grow it again), not the one its content gave it last.
      const SIZE asked = c->asked_.cx >= 0 ? c->asked_ : SIZE{c->Width(), c->Height()};
      switch (kind) {
        case TAlign::alTop:
          c->SetBounds(rest.left, rest.top, rest.Width(), asked.cy);
          // Takes off the height the control really has, which may exceed the asked one if its
          // content made it grow.
          rest.top += c->Height();
          break;
        case TAlign::alBottom: {
          // The strip is placed by its asked height first. If fitting made it taller it would
          // stick out at the bottom, so it is moved up by its real height before the space is
          // taken off.
          c->SetBounds(rest.left, rest.bottom - asked.cy, rest.Width(), asked.cy);
          if (c->Top() != rest.bottom - c->Height())
            c->SetBounds(rest.left, rest.bottom - c->Height(), c->Width(), c->Height());  // grown: up
          rest.bottom -= c->Height();
          break;
        }
        case TAlign::alLeft:
          c->SetBounds(rest.left, rest.top, asked.cx, rest.Height());
          rest.left += c->Width();
          break;
        case TAlign::alRight: {
          c->SetBounds(rest.right - asked.cx, rest.top, asked.cx, rest.Height());
          if (c->Left() != rest.right - c->Width())
            c->SetBounds(rest.right - c->Width(), rest.top, c->Width(), c->Height());  // grown: to the left
          rest.right -= c->Width();
          break;
        }
        // A client-aligned control gets all that is left and takes nothing off, so several of them
        // lie on top of each other.
        default: c->SetBounds(rest.left, rest.top, rest.Width(), rest.Height()); break;
      }
    }
  }
  for (TControl* c : controls_) {
    if (c->align_ != TAlign::alNone) continue;
    RECT b = c->bounds_;
    if (c->anchors_ & akRight) {
      // Both side anchors stretch, the right one alone moves. A control at 20..120 in a width of
      // 200 has distance 80; at width 260 its right edge goes to 180, giving 20..180 with both
      // anchors or 80..180 with akRight alone.
      const std::int32_t right = client.right - c->anchorRight_;
      // Cut so that a parent that got too narrow gives the control width 0, not a negative one.
      if (c->anchors_ & akLeft) b.right = std::max(b.left, right);
      else b = {right - c->Width(), b.top, right, b.bottom};
    }
    if (c->anchors_ & akBottom) {
      const std::int32_t bottom = client.bottom - c->anchorBottom_;
      if (c->anchors_ & akTop) b.bottom = std::max(b.top, bottom);
      else b = {b.left, bottom - c->Height(), b.right, bottom};
    }
    if (!(b == c->bounds_)) c->SetBounds(b.left, b.top, b.Width(), b.Height());
  }
  aligning_ = false;
}

void TWinControl::PaintWindow(TCanvas&) {}

// Puts the text caret at a place in this window, provided the window has the focus: a thread has a
// single caret, which belongs to the focused window. It is made anew when another window holds it
// or the text height has changed.
void TWinControl::PlaceCaret(std::int32_t x, std::int32_t top, std::int32_t height) {
  if (!handle_ || GetFocus() != handle_) return;
  RECT caret;
  if (CaretWindow(&caret) != handle_ || caret.Height() != height) {
    CreateCaret(handle_, 0, 1, height);
    ShowCaret(handle_);
  }
  SetCaretPos(x, top);
}

void TWinControl::DropCaret() {
  // Destroys the caret if it is still this window's; one already taken over by the next focused
  // control stays.
  if (handle_ && CaretWindow() == handle_) DestroyCaret();
}

// The messages after which a text control's caret may have to move, appear or go.
bool TWinControl::CaretMessage(unsigned message) {
  switch (message) {
    case WM_SETFOCUS:
    case WM_CHAR:
    case WM_KEYDOWN:
    case WM_SIZE:
    case CM_FONTCHANGED:
    case CM_TEXTCHANGED:
    case WM_KILLFOCUS:
    case WM_DESTROY: return true;
    default: return false;
  }
}

// Called after the message has been handled, so that UpdateCaret sees the new text, selection and
// size.
void TWinControl::CaretFollows(unsigned message) {
  if (message == WM_KILLFOCUS || message == WM_DESTROY) DropCaret();
  else if (CaretMessage(message)) UpdateCaret();
}

// The common handling for windowed controls. Cases that return are finished; those that break go
// on to DefWindowProcW at the end. Overrides treat their own messages first and pass the rest
// here.
void TWinControl::WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) {
  result = 0;
  switch (message) {
    // Reports the background as erased without drawing it. WM_PAINT fills the whole client area,
    // and filling it twice would flicker.
    case WM_ERASEBKGND: result = 1; return;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(handle_, &ps);
      // The canvas borrows the paint context for this message and is given 0 again at the end.
      // Font and brush are set anew, because the last paint may have left other values in them;
      // the pen is not.
      canvas_.SetHandle(dc);
      canvas_.Font().Assign(&font_);
      canvas_.Brush().SetColor(color_);
      canvas_.FillRect(ClientRect());
      PaintWindow(canvas_);
      // A control that keeps its painting inside its bounds needs no clip region: its texts then
      // join one run of glyphs with the texts before it.
      bool clipped = false;
      for (TControl* c : controls_) {
        // Windowed children get a WM_PAINT of their own; this loop draws the graphic ones on top
        // of the parent's picture, in list order.
        if (c->AsWinControl() || !c->visible_) continue;
        // Lifts the previous child's clip before a new one is set: IntersectClipRect can only
        // narrow the region, so without this the next child would be limited to the overlap of
        // both.
        if (clipped) SelectClipRgn(dc, 0);
        clipped = !c->PaintsInsideItself();
        if (clipped) IntersectClipRect(dc, c->bounds_.left, c->bounds_.top, c->bounds_.right, c->bounds_.bottom);
        // Moves the origin so that Paint draws from (0, 0). The clip above is set before this,
        // while coordinates are still the parent's.
        SetViewportOrgEx(dc, c->bounds_.left, c->bounds_.top, nullptr);
        canvas_.Font().Assign(&c->font_);
        c->Paint(canvas_);
        SetViewportOrgEx(dc, 0, 0, nullptr);
      }
      SelectClipRgn(dc, 0);
      EndPaint(handle_, &ps);
      canvas_.SetHandle(0);
      return;
    }
    case WM_SIZE: AlignControls(); return;
    case WM_MOUSEMOVE:
      if (TCustomForm* f = Form()) f->PointerRestsOn(this);
      // Turns the first move into CM_MOUSEENTER and asks for one WM_MOUSELEAVE. Windows drops the
      // request once it has been served, so it is made again at the next entry; the flag keeps it
      // to one for each stay.
      if (!mouseInClient_ && handle_) {
        mouseInClient_ = true;
        TRACKMOUSEEVENT track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = handle_;
        pw::TrackMouseEvent(&track);
        Perform(CM_MOUSEENTER, 0, 0);
      }
      // The coordinates are signed 16-bit halves. With the mouse captured they can lie left of or
      // above the window: 0xFFFB means -5, not 65531.
      MouseMove(MouseShiftState(wParam), static_cast<std::int16_t>(lParam & 0xFFFF),
                static_cast<std::int16_t>((lParam >> 16) & 0xFFFF));
      break;
    case WM_MOUSELEAVE:
      if (mouseInClient_) {
        mouseInClient_ = false;
        Perform(CM_MOUSELEAVE, 0, 0);
      }
      return;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      if (!InputEnabled()) return;
      // Relies on the numeric order of the messages: left-button ones come first, then right, then
      // middle. The left button reaches this case with WM_LBUTTONUP alone, as its presses are
      // handled further down.
      const TMouseButton button = message <= WM_LBUTTONUP       ? TMouseButton::mbLeft
                                  : message <= WM_RBUTTONDBLCLK ? TMouseButton::mbRight
                                                                : TMouseButton::mbMiddle;
      const std::int32_t x = static_cast<std::int16_t>(lParam & 0xFFFF),
                         y = static_cast<std::int16_t>((lParam >> 16) & 0xFFFF);
      const bool dbl = message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDBLCLK;
      const TShiftState shift = MouseShiftState(wParam) | (dbl ? ssDouble : 0);
      if (message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MBUTTONUP) MouseUp(button, shift, x, y);
      else MouseDown(button, shift, x, y);
      break;
    }
    case WM_TIMER:
      if (wParam == kHintShowTimer || wParam == kHintHideTimer) {
        // Windows timers repeat until they are killed; a hint is to be shown or hidden once.
        KillTimer(handle_, wParam);
        if (TCustomForm* f = Form()) {
          if (wParam == kHintShowTimer) f->ShowHintNow();
          else f->HideHint();
        }
        return;
      }
      break;
    case WM_SETFOCUS:
      // Keeps the form's active control in step with the real focus, whether a click, the Tab key
      // or SetFocus moved it. Show() later returns the focus to it.
      if (TCustomForm* f = Form(); f && f != this) f->SetActiveControl(this);
      // Tells the parents from the nearest to the form, so a container can react to focus moving
      // within it.
      for (TWinControl* at = parent_; at; at = at->parent_)
        at->Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(static_cast<TControl*>(this)));
      Invalidate();
      return;
    case WM_KILLFOCUS: Invalidate(); return;
    case WM_KEYDOWN:
      if (wParam == VK_TAB) {
        if (TCustomForm* f = Form()) f->SelectNext(!(GetKeyState(VK_SHIFT) & 0x8000));
        return;
      }
      break;
    case CN_KEYDOWN:
    case CN_SYSKEYDOWN:
      // The form's dialog keys, unless the control claims them.
      result = 0;
      // Plain Tab moves through the form unless Ctrl or Alt is held or the control answers
      // WM_GETDLGCODE with DLGC_WANTTAB. A result of 1 tells IsKeyMessage that the key is used up
      // and must not be dispatched.
      if (wParam == VK_TAB && GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_MENU) >= 0 && handle_ &&
          !(SendMessage(handle_, 0x0087 /* WM_GETDLGCODE */, 0, 0) & DLGC_WANTTAB)) {
        if (TCustomForm* f = Form(); f && f != this) {
          f->SelectNext(GetKeyState(VK_SHIFT) >= 0);
          result = 1;
        }
      }
      // Enter and Escape without modifiers press the form's default or cancel button. If there is
      // none, DialogKey returns false, the result stays 0 and the control gets the key as ordinary
      // input.
      if ((wParam == VK_RETURN || wParam == VK_ESCAPE) && message == CN_KEYDOWN && GetKeyState(VK_SHIFT) >= 0 &&
          GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_MENU) >= 0 && handle_ &&
          !(SendMessage(handle_, 0x0087 /* WM_GETDLGCODE */, wParam, 0) & DLGC_WANTALLKEYS)) {
        if (TCustomForm* f = Form(); f && f != this && f->DialogKey(wParam)) result = 1;
      }
      return;
    case CN_CHAR: result = 0; return;
    case WM_LBUTTONDOWN:
      if (!InputEnabled()) return;
      // Focus moves before the MouseDown event, so a handler already finds this control focused
      // and the previous one left.
      if (tabStop_ && CanFocus()) SetFocus();
      MouseDown(TMouseButton::mbLeft, MouseShiftState(wParam), static_cast<std::int16_t>(lParam & 0xFFFF),
                static_cast<std::int16_t>((lParam >> 16) & 0xFFFF));
      break;
    case CM_ENABLEDCHANGED:
      // At design time the window stays enabled, so a control shown as disabled can still be
      // picked with the mouse.
      if (handle_ && !Designing()) EnableWindow(handle_, enabled_);
      Invalidate();
      return;
    case CM_FONTCHANGED:
    case CM_COLORCHANGED:
    case CM_TEXTCHANGED: Invalidate(); return;
    case WM_LBUTTONDBLCLK:
      // A control that takes no double clicks gets a second press.
      if (!(controlStyle_ & csDoubleClicks)) {
        // Goes through the control's own WndProc, so an override of WM_LBUTTONDOWN sees this
        // second press too.
        WndProc(WM_LBUTTONDOWN, wParam, lParam, result);
        return;
      }
      if (!InputEnabled()) return;
      MouseDown(TMouseButton::mbLeft, MouseShiftState(wParam) | ssDouble, static_cast<std::int16_t>(lParam & 0xFFFF),
                static_cast<std::int16_t>((lParam >> 16) & 0xFFFF));
      break;
    default: break;
  }
  // Without a window, as when Perform is called early, there is nothing for the default procedure
  // to work on, and the result stays 0.
  if (handle_) result = DefWindowProcW(handle_, message, wParam, lParam);
}

// ---- The controls ----------------------------------------------------------------------------

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner) {
  bounds_ = {0, 0, 65, 13};
  color_ = clBtnFace;
}

void TLabel::PublishedProperties(TPropList& list) {
  TControl::PublishedProperties(list);
  list.AddWideString(
      "Caption", [this] { return text_; }, [this](const WideString& v) { SetText(v); });
}

namespace {

// The lines of a text at a width: its line breaks (CR LF, CR, LF), then words moved to the next
// line when they do not fit; a word wider than the width is broken between characters.
std::vector<WideString> WrapLines(TCanvas& canvas, const WideString& text, std::int32_t width) {
  std::vector<WideString> lines;
  std::size_t at = 0;
  // The test is <= and not <, so a text that ends in a line break gives an empty last line: "a"
  // plus LF gives "a" and "". An empty text gives one empty line.
  while (at <= text.size()) {
    std::size_t end = text.find_first_of(u"\r\n", at);
    if (end == WideString::npos) end = text.size();
    const WideString paragraph = text.substr(at, end - at);
    WideString line;
    std::size_t i = 0;
    while (i < paragraph.size()) {
      std::size_t wordEnd = paragraph.find(u' ', i);
      if (wordEnd == WideString::npos) wordEnd = paragraph.size();
      const WideString word = paragraph.substr(i, wordEnd - i);
      const WideString candidate = line.empty() ? word : line + u" " + word;
      // The first word goes on its line even when it is too wide; the loop below then breaks it.
      // The candidate is measured as a whole, with the space before the word.
      if (canvas.TextWidth(candidate) <= width || line.empty()) {
        line = candidate;
      } else {
        lines.push_back(line);
        line = word;
      }
      // A word wider than the line (first on its line or moved to the next): broken between
      // characters, a surrogate pair kept whole.
      while (line.size() > 1 && canvas.TextWidth(line) > width) {
        // Searches back from the end for the longest start that fits, but takes at least one
        // character, so that the loop moves on even at width 0.
        std::size_t fit = line.size() - 1;
        while (fit > 1 && canvas.TextWidth(WideStringView(line).substr(0, fit)) > width) --fit;
        if (fit > 1 && line[fit - 1] >= 0xD800 && line[fit - 1] <= 0xDBFF) --fit;
        lines.push_back(line.substr(0, fit));
        line = line.substr(fit);
      }
      i = wordEnd + 1;
    }
    lines.push_back(line);
    if (end >= text.size()) break;
    // CR LF counts as one break of two characters; a single CR or LF moves on by one.
    at = end + (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1);
  }
  return lines;
}

}  // namespace

void TLabel::Paint(TCanvas& canvas) {
  // Greyed when a parent is disabled as well, not just the label itself. The canvas font is a
  // copy, so font_ keeps its colour.
  canvas.Font().SetColor(EnabledWithParents() ? font_.Color() : clGrayText);
  if (wordWrap_) {
    const std::int32_t lineHeight = canvas.TextHeight(u"X");
    std::int32_t y = 0;
    for (const WideString& line : WrapLines(canvas, ShownCaption(text_), Width())) {
      canvas.TextRect({0, 0, Width(), Height()}, 0, y, line);
      y += lineHeight;
    }
    return;
  }
  canvas.TextRect({0, 0, Width(), Height()}, 0, 0, ShownCaption(text_));
  UnderlineAccelerator(canvas, 0, 0, text_);
}

void TLabel::SetWordWrap(bool wrap) {
  wordWrap_ = wrap;
  // Turning wrapping on makes ContentSize return 0 by 0, so the label goes back to its asked size;
  // turning it off lets it grow to its caption again.
  FitToContent();
  Invalidate();
}

SIZE TLabel::ContentSize() {
  // No fixed content size: wrapped text adapts to whatever width the label is given. FitBounds
  // reads 0 as no demand.
  if (wordWrap_ || text_.empty()) return {0, 0};
  return MeasureText(font_, ShownCaption(text_));
}

void TLabel::WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) {
  // Refits before the base repaints, so that the repainted area is the new one.
  if (message == CM_FONTCHANGED || message == CM_TEXTCHANGED) FitToContent();
  TGraphicControl::WndProc(message, wParam, lParam, result);
}

// The height the label's text needs at a given width, without changing the label. Three wrapped
// lines of 13 pixels give 39; without wrapping it counts one line whatever the width.
std::int32_t TLabel::TextHeightFor(std::int32_t width) {
  const HDC dc = CreateCompatibleDC(0);
  TCanvas canvas;
  canvas.SetHandle(dc);
  canvas.Font().Assign(&font_);
  const std::int32_t lineHeight = canvas.TextHeight(u"X");
  const auto lines = wordWrap_ ? WrapLines(canvas, ShownCaption(text_), width).size() : 1;
  DeleteDC(dc);
  return lineHeight * static_cast<std::int32_t>(lines);
}

TButton::TButton(TComponent* owner) : TCustomControl(owner) {
  bounds_ = {0, 0, 75, 25};
  tabStop_ = true;
}

void TButton::PublishedProperties(TPropList& list) {
  TWinControl::PublishedProperties(list);
  list.AddWideString(
      "Caption", [this] { return text_; }, [this](const WideString& v) { SetText(v); });
  list.AddInteger(
      "ModalResult", 0, [this] { return modalResult_; }, [this](std::int32_t v) { modalResult_ = v; });
  list.AddBoolean(
      "Default", false, [this] { return default_; }, [this](bool v) { default_ = v; });
  list.AddBoolean(
      "Cancel", false, [this] { return cancel_; }, [this](bool v) { cancel_ = v; });
}

void TButton::Click() {
  // The modal result is set before OnClick runs, so a handler can still look at it or change it
  // before the modal loop tests it.
  if (TCustomForm* f = Form(); f && modalResult_ != mrNone) f->SetModalResult(modalResult_);
  TControl::Click();
}

SIZE TButton::ContentSize() {
  if (text_.empty()) return {0, 0};
  const SIZE text = MeasureText(font_, ShownCaption(text_));
  // Leaves room for the frame and some air at the sides: a text of 40x13 asks for 56x23, and one
  // 20 high for 60x30, since the side room grows with the height from 16 on.
  return {text.cx + std::max(16, text.cy), text.cy + 10};
}

void TButton::WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) {
  switch (message) {
    case CM_FONTCHANGED:
    case CM_TEXTCHANGED: FitToContent(); break;
    case WM_LBUTTONDOWN:
    // A double click counts as another press, so that quick clicking triggers the button each
    // time.
    case WM_LBUTTONDBLCLK:
      if (!InputEnabled()) return;
      pressed_ = true;
      // Capture brings the release here even when the mouse has left the button; without it
      // pressed_ would stay set and the button would look held down.
      SetCapture(handle_);
      Invalidate();
      TWinControl::WndProc(WM_LBUTTONDOWN, wParam, lParam, result);
      return;
    case WM_LBUTTONUP: {
      // A release without a press on this button does nothing, as when the mouse was pressed
      // elsewhere and dragged here.
      if (!pressed_) return;
      pressed_ = false;
      ReleaseCapture();
      Invalidate();
      const auto x = static_cast<std::int16_t>(lParam & 0xFFFF), y = static_cast<std::int16_t>((lParam >> 16) & 0xFFFF);
      // Letting go outside the button cancels the click. Click() comes last, after the state and
      // the capture are cleared, since its handler may run code of any length.
      if (x >= 0 && y >= 0 && x < Width() && y < Height()) Click();
      return;
    }
    case BM_CLICK:
      // A programmatic click counts only when a user could have made it, on a shown and enabled
      // button.
      if (InputEnabled() && Showing()) Click();
      return;
    case WM_KEYDOWN:
      if (wParam == VK_SPACE || wParam == VK_RETURN) {
        Click();
        return;
      }
      break;
    default: break;
  }
  TWinControl::WndProc(message, wParam, lParam, result);
}

void TButton::PaintWindow(TCanvas& canvas) {
  RECT r = ClientRect();
  HDC dc = canvas.Handle();
  // The default button (and a focused one, which Enter presses) has the dark frame; the focused
  // one also the dotted focus rectangle inside.
  if (default_ || Focused()) {
    canvas.Brush().SetColor(0);
    canvas.FrameRect(r);
    // The edge is drawn inside the black frame, which takes one pixel at each side.
    r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  }
  // BF_ADJUST shrinks r to the area within the edge; the caption below is clipped to it, and the
  // focus rectangle is placed from it.
  DrawEdge(dc, r, pressed_ ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
  canvas.Font().SetColor(EnabledWithParents() ? clBtnText : clGrayText);
  const WideString shown = ShownCaption(text_);
  const std::int32_t w = canvas.TextWidth(shown), h = canvas.TextHeight(shown);
  // Centred, and shifted by one pixel to the right and down while pressed. A 40-pixel text in a
  // width of 75 starts at 17, or at 18 when pressed.
  const std::int32_t x = (Width() - w) / 2 + (pressed_ ? 1 : 0), y = (Height() - h) / 2 + (pressed_ ? 1 : 0);
  canvas.TextRect(r, x, y, shown);
  UnderlineAccelerator(canvas, x, y, text_);
  if (Focused()) {
    canvas.Pen().SetPenStyle(TPen::psDot);
    canvas.Pen().SetColor(0);
    const RECT f{r.left + 2, r.top + 2, r.right - 3, r.bottom - 3};
    canvas.MoveTo(f.left, f.top);
    canvas.LineTo(f.right, f.top);
    canvas.LineTo(f.right, f.bottom);
    canvas.LineTo(f.left, f.bottom);
    canvas.LineTo(f.left, f.top);
    // WM_PAINT does not reset the pen, so a dotted style left here would show in later lines on
    // this canvas.
    canvas.Pen().SetPenStyle(TPen::psSolid);
  }
}

TCheckBox::TCheckBox(TComponent* owner) : TCustomControl(owner) {
  bounds_ = {0, 0, 97, 17};
  tabStop_ = true;
}

void TCheckBox::PublishedProperties(TPropList& list) {
  TWinControl::PublishedProperties(list);
  list.AddWideString(
      "Caption", [this] { return text_; }, [this](const WideString& v) { SetText(v); });
  list.AddBoolean(
      "Checked", false, [this] { return checked_; }, [this](bool v) { SetChecked(v); });
  list.AddBoolean(
      "ReadOnly", false, [this] { return readOnly_; }, [this](bool v) { readOnly_ = v; });
}

// The one place where the state changes, for the mouse, the keyboard and code alike. Setting the
// present value again raises no event.
void TCheckBox::SetChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  Invalidate();
  TControl::Click();  // the click event follows every change of the state, once
}

// Toggles through SetChecked and leaves the event to it; calling TControl::Click here as well
// would raise OnClick twice.
void TCheckBox::Click() { SetChecked(!checked_); }

void TCheckBox::WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) {
  switch (message) {
    case WM_LBUTTONUP:
      // ReadOnly blocks the user's input here, not SetChecked, so code can still change a
      // read-only box.
      if (InputEnabled() && !readOnly_) Click();
      return;
    case BM_CLICK:
      if (InputEnabled() && Showing() && !readOnly_) Click();
      return;
    case WM_CHAR:
      if (wParam == u' ' && InputEnabled() && !readOnly_) Click();
      return;
    case CM_FONTCHANGED:
    case CM_TEXTCHANGED: FitToContent(); break;
    default: break;
  }
  TWinControl::WndProc(message, wParam, lParam, result);
}

SIZE TCheckBox::ContentSize() {
  const SIZE text = MeasureText(font_, ShownCaption(text_));
  // Box 13, gap 4, the text, and 2 spare pixels; a text of 60x13 gives 79x17. PaintWindow starts
  // the caption at the same 13 + 4.
  return {13 + 4 + text.cx + 2, text.cy + 4};
}

void TCheckBox::PaintWindow(TCanvas& canvas) {
  const std::int32_t box = 13, top = (Height() - box) / 2;
  RECT r{0, top, box, top + box};
  canvas.Brush().SetColor(EnabledWithParents() ? clWindow : clBtnFace);
  canvas.FillRect(r);
  DrawEdge(canvas.Handle(), r, EDGE_SUNKEN, BF_RECT);
  if (checked_) {
    // A tick of short strokes.
    canvas.Pen().SetColor(EnabledWithParents() ? 0 : 0x808080);
    // Three strokes, each one pixel lower than the last, make the tick three pixels thick.
    for (std::int32_t i = 0; i < 3; ++i) {
      canvas.MoveTo(3, top + 5 + i);
      canvas.LineTo(5, top + 7 + i);
      canvas.LineTo(10, top + 2 + i);
    }
  }
  canvas.Font().SetColor(EnabledWithParents() ? clWindowText : clGrayText);
  canvas.TextOut(box + 4, (Height() - canvas.TextHeight(u"X")) / 2, ShownCaption(text_));
  UnderlineAccelerator(canvas, box + 4, (Height() - canvas.TextHeight(u"X")) / 2, text_);
  if (Focused()) {
    canvas.Pen().SetPenStyle(TPen::psDot);
    canvas.Pen().SetColor(0);
    const std::int32_t w = canvas.TextWidth(ShownCaption(text_));
    canvas.MoveTo(box + 3, Height() - 1);
    canvas.LineTo(box + 5 + w, Height() - 1);
    canvas.Pen().SetPenStyle(TPen::psSolid);
  }
}

void TRadioButton::Click() {
  // A click on a checked radio button keeps it checked and raises no event, where a check box
  // would switch off.
  if (!Checked()) TCheckBox::Click();
}

void TRadioButton::PaintWindow(TCanvas& canvas) {
  // A round box of 12 pixels: a dark ring (light at the bottom right, as a sunken edge), the
  // window colour inside, a dot of 4 pixels when checked.
  const std::int32_t box = 12, top = (Height() - box) / 2;
  const bool enabled = EnabledWithParents();
  const HDC dc = canvas.Handle();
  // The centre lies between pixels, at 5.5. Pixels farther than 6.0 are skipped, those beyond 4.5
  // form the ring, and those nearer than 2.0 the dot. So the corner (0, 0), at 7.8, stays
  // untouched, and (5, 5), at 0.7, belongs to the dot.
  const double c = (box - 1) / 2.0;
  for (std::int32_t y = 0; y < box; ++y)
    for (std::int32_t x = 0; x < box; ++x) {
      const double d = std::hypot(x - c, y - c);
      if (d > c + 0.5) continue;
      COLORREF colour = ui::ColorToRGB(enabled ? clWindow : clBtnFace);
      // Beyond the line x + y = 12 the ring is light, which is its lower right part.
      if (d > c - 1.0) colour = x + y > box ? RGB(0xFF, 0xFF, 0xFF) : RGB(0x80, 0x80, 0x80);
      else if (Checked() && d < 2.0) colour = enabled ? 0 : ui::ColorToRGB(clGrayText);
      SetPixel(dc, x, top + y, colour);
    }
  canvas.Font().SetColor(enabled ? clWindowText : clGrayText);
  const std::int32_t textTop = (Height() - canvas.TextHeight(u"X")) / 2;
  canvas.TextOut(box + 5, textTop, ShownCaption(Text()));
  UnderlineAccelerator(canvas, box + 5, textTop, Text());
  if (Focused()) {
    canvas.Pen().SetPenStyle(TPen::psDot);
    canvas.Pen().SetColor(0);
    const std::int32_t w = canvas.TextWidth(ShownCaption(Text()));
    canvas.MoveTo(box + 4, Height() - 1);
    canvas.LineTo(box + 6 + w, Height() - 1);
    canvas.Pen().SetPenStyle(TPen::psSolid);
  }
}

TEdit::TEdit(TComponent* owner) : TCustomControl(owner) {
  bounds_ = {0, 0, 121, 21};
  color_ = clWindow;
  tabStop_ = true;
}

void TEdit::PublishedProperties(TPropList& list) {
  TWinControl::PublishedProperties(list);
  list.AddWideString(
      "Text", [this] { return text_; }, [this](const WideString& v) { SetText(v); });
  list.AddBoolean(
      "ReadOnly", false, [this] { return readOnly_; }, [this](bool v) { SetReadOnly(v); });
}

void TEdit::SetReadOnly(bool readOnly) {
  if (readOnly == readOnly_) return;
  readOnly_ = readOnly;
  Invalidate();
}

// Adds the sunken edge to the usual child window; Windows takes it off the client area, which the
// text and caret positions are worked out in.
void TEdit::MakeParams(CreateParams& params) {
  TWinControl::MakeParams(params);
  params.exStyle |= WS_EX_CLIENTEDGE;
}

void TEdit::SelectAll() {
  selStart_ = 0;
  // The selection runs to the end of the text, and the caret is placed at its end, as UpdateCaret
  // uses selStart_ + selLength_.
  selLength_ = static_cast<std::int32_t>(text_.size());
  Invalidate();
  UpdateCaret();
}

// Replaces the selection, or inserts at the caret when it is empty; typing, deleting, cutting and
// pasting all end here. With "abcd", start 1 and length 2, putting in "x" gives "axd" with the
// caret at 2.
void TEdit::Replace(const WideString& with) {
  // In place, comparing only the replaced piece: a keystroke costs the characters it moves (none
  // at the end of the text), not the whole text.
  const auto start =
      static_cast<std::size_t>(std::clamp<std::int32_t>(selStart_, 0, static_cast<std::int32_t>(text_.size())));
  // The length is cut to what follows start. Since start lies within the text, the subtraction
  // cannot go below zero.
  const auto length = std::min<std::size_t>(static_cast<std::size_t>(std::max(0, selLength_)), text_.size() - start);
  const bool changed = WideStringView(text_).substr(start, length) != WideStringView(with);
  if (changed) text_.replace(start, length, with);
  // Set before CM_TEXTCHANGED is raised, so its handler, which cuts the selection to the text,
  // already finds the new caret place. OnChange comes last and sees text and selection in
  // agreement.
  selStart_ = static_cast<std::int32_t>(start + with.size());
  selLength_ = 0;
  if (changed) {
    Changed(CM_TEXTCHANGED);
    Invalidate();
    if (OnChange) OnChange(static_cast<TComponent*>(this));
  }
}

void TEdit::WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) {
  if (message == CM_FONTCHANGED) FitToContent();
  EditMessage(message, wParam, lParam, result);
  if (CaretMessage(message)) CaretFollows(message);  // the caret shows where typing goes
}

namespace {

// The length of the character that ends at `end` (a surrogate pair stays whole).
std::size_t UnitBefore(WideStringView text, std::size_t end) {
  return end >= 2 && text[end - 1] >= 0xDC00 && text[end - 1] <= 0xDFFF && text[end - 2] >= 0xD800 &&
                 text[end - 2] <= 0xDBFF
             ? 2
             : 1;
}

// The width of a text's start, measured in pieces until it passes `limit` (a long text costs
// what a box shows, not the whole text), and where the measured parts end: the whole text
// when it is no wider than `limit`, else more than `limit` pixels of it.
struct TMeasured {
  std::int32_t width = 0;
  std::size_t end = 0;
};
TMeasured MeasureUpTo(TCanvas& canvas, WideStringView text, std::int32_t limit) {
  TMeasured m;
  while (m.end < text.size() && m.width <= limit) {
    // Pieces of 256 characters. For a text of 1000 characters and a limit of 117, if the first
    // piece is wider than 117 the loop stops with end at 256 and the other 744 are not measured.
    std::size_t to = std::min(text.size(), m.end + 256);
    if (to < text.size() && text[to - 1] >= 0xD800 && text[to - 1] <= 0xDBFF) ++to;  // a pair stays whole
    m.width += canvas.TextWidth(text.substr(m.end, to - m.end));
    m.end = to;
  }
  return m;
}

}  // namespace

// Chooses first_, the first character shown, so that the caret is in the box, and returns true
// when it changed. With room for 100 pixels and characters 8 wide, a caret at 20 gives first = 8:
// twelve characters take 96, a thirteenth would make 104.
bool TEdit::ScrollToCaret(TCanvas& canvas) {
  const WideStringView text(text_);
  const auto at = static_cast<std::size_t>(
      std::clamp<std::int32_t>(selStart_ + selLength_, 0, static_cast<std::int32_t>(text.size())));
  // The text starts 2 pixels in; the caret (1 pixel) keeps a pixel before the right edge.
  const std::int32_t room = std::max(ClientRect().Width() - 4, 1);
  // Starts no later than the caret. As first only gets smaller from here on, it stays at or before
  // the caret, which UpdateCaret needs for its subtraction.
  std::size_t first = std::min(static_cast<std::size_t>(std::max(first_, 0)), at);
  if (MeasureUpTo(canvas, text.substr(first, at - first), room).width > room) {
    // The caret is past the right edge: the characters before it that fill the box show.
    std::int32_t width = 0;
    for (first = at; first > 0;) {
      const std::size_t n = UnitBefore(text, first);
      const std::int32_t w = canvas.TextWidth(text.substr(first - n, n));
      if (width + w > room) break;
      width += w;
      first -= n;
    }
  } else if (first > 0) {
    // Room after the end of the text: the characters scrolled out come back while they fit.
    std::int32_t width = MeasureUpTo(canvas, text.substr(first), room).width;
    // The opposite case: with first at 8 and the text shortened to 15 characters, 56 of 100 pixels
    // are used, so five more come back and first becomes 3.
    while (first > 0 && width <= room) {
      const std::size_t n = UnitBefore(text, first);
      const std::int32_t w = canvas.TextWidth(text.substr(first - n, n));
      if (width + w > room) break;
      width += w;
      first -= n;
    }
  }
  const auto changed = static_cast<std::int32_t>(first) != first_;
  first_ = static_cast<std::int32_t>(first);
  return changed;
}

// Scrolls the text to the caret and places it. Works on a borrowed device context with the edit's
// own font, since it runs outside WM_PAINT, and leaves at once if the edit is not focused.
void TEdit::UpdateCaret() {
  if (!handle_ || GetFocus() != handle_) return;
  HDC dc = GetDC(handle_);
  if (!dc) return;
  TCanvas canvas;
  canvas.SetHandle(dc);
  canvas.Font().Assign(&font_);
  const std::int32_t height = canvas.TextHeight(u"X");
  // A changed scroll position means the whole visible text has moved, so the box must be drawn
  // again.
  if (ScrollToCaret(canvas)) Invalidate();
  const auto at = static_cast<std::size_t>(
      std::clamp<std::int32_t>(selStart_ + selLength_, 0, static_cast<std::int32_t>(text_.size())));
  // The caret lies inside the box now: what is measured is what the edit shows.
  const std::int32_t x = 2 + canvas.TextWidth(WideStringView(text_).substr(static_cast<std::size_t>(first_),
                                                                           at - static_cast<std::size_t>(first_)));
  // The context is taken off the canvas before it is given back to Windows.
  canvas.SetHandle(0);
  ReleaseDC(handle_, dc);
  PlaceCaret(x, (ClientRect().Height() - height) / 2, height);
}

void TEdit::EditMessage(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) {
  const auto size = static_cast<std::int32_t>(text_.size());
  switch (message) {
    case CM_TEXTCHANGED:
      // The start is cut first, then the length to what remains after it, so that the selection
      // lies within a text that has become shorter.
      selStart_ = std::min(selStart_, size);
      selLength_ = std::min(selLength_, size - selStart_);
      // A text set while the edit has no focus shows from its start; typing keeps the caret in
      // view (UpdateCaret).
      first_ = Focused() ? std::min(first_, size) : 0;
      Invalidate();
      return;
    case WM_SETFOCUS:
      // Typing goes on after the text.
      selStart_ = size;
      selLength_ = 0;
      break;
    case WM_CHAR: {
      if (!InputEnabled()) return;
      // Characters below 0x20 are what Ctrl with a letter produces: Ctrl+A gives 1, Ctrl+C 3,
      // Ctrl+V 0x16, Ctrl+X 0x18; Backspace gives 8. They are treated as commands and not
      // inserted.
      const auto c = static_cast<char16_t>(wParam);
      if (c == 1) {
        SelectAll();
      } else if (c == 3 || c == 0x18) {  // copy, cut
        // With nothing selected the clipboard keeps its content. The selection is removed within
        // this branch, so a cut deletes nothing when the clipboard cannot be opened; on a
        // read-only edit it acts as a copy.
        if (selLength_ > 0 && OpenClipboard(handle_)) {
          EmptyClipboardFormats();
          SetClipboardText(
              WideStringView(text_).substr(static_cast<std::size_t>(selStart_), static_cast<std::size_t>(selLength_)));
          CloseClipboard();
          if (c == 0x18 && !readOnly_) Replace(u"");
        }
      } else if (c == 0x16) {  // paste
        WideString pasted;
        if (!readOnly_ && OpenClipboard(handle_)) {
          GetClipboardText(pasted);
          CloseClipboard();
          // The edit has a single line, so a pasted text ends at its first line break.
          if (auto end = pasted.find_first_of(u"\r\n"); end != WideString::npos) pasted.resize(end);
          Replace(pasted);
        }
      } else if (c == 8) {
        if (readOnly_) return;
        // Without a selection, Backspace selects the character before the caret and then deletes
        // the selection; at the start of the text nothing is selected and Replace changes nothing.
        if (selLength_ == 0 && selStart_ > 0) {
          --selStart_;
          selLength_ = 1;
        }
        Replace(u"");
      } else if (c >= 0x20 && !readOnly_) {
        Replace(WideString(1, c));
      }
      return;
    }
    case WM_KEYDOWN:
      if (!InputEnabled()) return;
      switch (wParam) {
        case VK_DELETE:
          if (readOnly_) return;
          // Delete does the same with the character after the caret; at the end of the text there
          // is none.
          if (selLength_ == 0 && selStart_ < size) selLength_ = 1;
          Replace(u"");
          return;
        // The arrow keys drop a selection: Left goes to one before its start, Right to one after
        // its end. Each returns, and TEdit::WndProc then moves the caret.
        case VK_LEFT: selStart_ = std::max(0, selStart_ - 1), selLength_ = 0, Invalidate(); return;
        case VK_RIGHT: selStart_ = std::min(size, selStart_ + selLength_ + 1), selLength_ = 0, Invalidate(); return;
        case VK_HOME: selStart_ = 0, selLength_ = 0, Invalidate(); return;
        case VK_END: selStart_ = size, selLength_ = 0, Invalidate(); return;
        default: break;
      }
      break;
    default: break;
  }
  TWinControl::WndProc(message, wParam, lParam, result);
}

// Width 0 leaves the width to the caller, while the height must hold one line: a text height of 13
// asks for 21.
SIZE TEdit::ContentSize() { return {0, MeasureText(font_, u"X").cy + 8}; }

// The width at which the whole text shows: 2 pixels at each side of it, as PaintWindow and the
// caret use, plus the margins outside the client area.
std::int32_t TEdit::TextFitWidth() {
  const RECT nc = NonClient();
  return 2 + MeasureText(font_, text_).cx + 2 + nc.left + nc.right;
}

void TEdit::PaintWindow(TCanvas& canvas) {
  // A read-only edit with the usual window colour is shown grey; one given another colour keeps
  // it.
  if (readOnly_ && color_ == clWindow) {
    canvas.Brush().SetColor(clBtnFace);
    canvas.FillRect(ClientRect());
  }
  canvas.Font().SetColor(EnabledWithParents() ? font_.Color() : clGrayText);
  const std::int32_t y = (ClientRect().Height() - canvas.TextHeight(u"X")) / 2;
  // From the first character shown, as far as the box reaches.
  const WideStringView text(text_);
  const auto first = std::min(static_cast<std::size_t>(std::max(first_, 0)), text.size());
  const std::int32_t room = ClientRect().Width();
  if (selLength_ > 0 && Focused()) {
    // The x of a character in the box. Positions scrolled out at the left give 2, those past the
    // right edge stop at the box's width, so a long selection costs no more to measure than what
    // is seen.
    auto xOf = [&](std::int32_t index) {
      const auto to = std::clamp(static_cast<std::size_t>(std::max(index, 0)), first, text.size());
      return 2 + std::min(MeasureUpTo(canvas, text.substr(first, to - first), room).width, room);
    };
    const std::int32_t x0 = xOf(selStart_), x1 = xOf(selStart_ + selLength_);
    canvas.Brush().SetColor(0xFF00000D);  // the highlight
    if (x1 > x0) canvas.FillRect({x0, y, x1, y + canvas.TextHeight(u"X")});
  }
  // The characters that reach into the box.
  const WideStringView shown = text.substr(first);
  // The last piece measured may reach beyond the box; the window cuts off what is too much.
  canvas.TextOut(2, y, shown.substr(0, MeasureUpTo(canvas, shown, room).end));
}

TPanel::TPanel(TComponent* owner) : TCustomControl(owner) { bounds_ = {0, 0, 185, 41}; }

void TPanel::PublishedProperties(TPropList& list) {
  TWinControl::PublishedProperties(list);
  list.AddWideString(
      "Caption", [this] { return text_; }, [this](const WideString& v) { SetText(v); });
  list.AddEnumeration(
      "BevelOuter", kBevelNames, 2, [this] { return static_cast<std::int32_t>(outer_); },
      [this](std::int32_t v) { SetBevelOuter(static_cast<TBevelCut>(std::clamp(v, 0, 2))); });
  list.AddEnumeration(
      "BevelInner", kBevelNames, 0, [this] { return static_cast<std::int32_t>(inner_); },
      [this](std::int32_t v) { SetBevelInner(static_cast<TBevelCut>(std::clamp(v, 0, 2))); });
}

void TPanel::SetBevelOuter(TBevelCut cut) {
  outer_ = cut;
  Invalidate();
}
void TPanel::SetBevelInner(TBevelCut cut) {
  inner_ = cut;
  Invalidate();
}

void TPanel::PaintWindow(TCanvas& canvas) {
  RECT r = ClientRect();
  // BF_ADJUST shrinks r after each edge, so the inner bevel lies inside the outer one and the
  // caption is clipped to what is left.
  auto bevel = [&](TBevelCut cut) {
    if (cut == TBevelCut::bvNone) return;
    DrawEdge(canvas.Handle(), r, cut == TBevelCut::bvRaised ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  };
  bevel(outer_);
  bevel(inner_);
  if (!text_.empty()) {
    canvas.Font().SetColor(EnabledWithParents() ? font_.Color() : clGrayText);
    const WideString shown = ShownCaption(text_);
    const std::int32_t w = canvas.TextWidth(shown), h = canvas.TextHeight(shown);
    canvas.TextRect(r, (Width() - w) / 2, (Height() - h) / 2, shown);
  }
}

THintWindow::THintWindow(TComponent* owner) : TCustomControl(owner) {
  color_ = ApplicationHints().HintColor;
  font_.SetColor(clInfoText);
  // Starts hidden; ActivateHint shows it once there is a text and a place.
  visible_ = false;
}

void THintWindow::MakeParams(CreateParams& params) {
  // A top-level popup without a parent, so a hint can reach beyond the edges of its form and lies
  // over other windows.
  params.style = WS_POPUP | WS_BORDER;
  params.exStyle = WS_EX_TOPMOST;
  params.parent = 0;
}

RECT THintWindow::CalcHintRect(std::int32_t maxWidth, const WideString& text) {
  ui::FontSpec spec;
  spec.Name = font_.Name();
  spec.Size = font_.Size();
  ui::MeasuredFont m(spec);
  // The size for one line: 8 pixels more than the text in width, up to maxWidth, and 4 more in
  // height. A text of 400 with a limit of 300 gives 300.
  return {0, 0, std::min(maxWidth, m.TextWidth(text) + 8), m.Height() + 4};
}

void THintWindow::ActivateHint(const RECT& screen, const WideString& text) {
  SetText(text);
  SetBounds(screen.left, screen.top, screen.Width(), screen.Height());
  if (HWND h = Handle()) {
    SetWindowPos(h, HWND_TOPMOST, screen.left, screen.top, screen.Width(), screen.Height(), SWP_SHOWWINDOW);
    // Set directly, because SWP_SHOWWINDOW has already shown the window; HideHint later goes
    // through SetVisible, which needs the flag to be true to do anything.
    visible_ = true;
    InvalidateRect(h, nullptr, true);
  }
}

void THintWindow::PaintWindow(TCanvas& canvas) {
  canvas.Font().SetColor(clInfoText);
  canvas.TextOut(3, 1, text_);
}

TFrame::TFrame(TComponent* owner) : TCustomControl(owner) { bounds_ = {0, 0, 320, 240}; }

// ---- Forms -----------------------------------------------------------------------------------

namespace {

// The caption bar's height for a form's font (see CaptionHeight).
std::int32_t CaptionBarHeight(TFont& font) {
  // Works on a bold copy, as the caption is drawn bold; changing the form's own font would raise
  // its change event. With a text height of 13 the bar needs 17, unless kCaptionHeight is larger.
  TFont bold;
  bold.Assign(&font);
  bold.SetStyle(fsBold);
  return std::max(TCustomForm::kCaptionHeight, MeasureText(bold, u"X").cy + 4);
}

}  // namespace

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner) {
  // A form stays hidden until Show, unlike other controls, which appear with their parent.
  visible_ = false;
  bounds_ = {0, 0, 320, 240};
  captionHeight_ = CaptionBarHeight(font_);
  Screen().AddForm(this);
  if (OnCreate) OnCreate(static_cast<TComponent*>(this));
}

TCustomForm::~TCustomForm() {
  // Runs before anything is taken down: the window and the controls are still there for the
  // handler, and go in the destructors of the base classes.
  if (OnDestroy) OnDestroy(static_cast<TComponent*>(this));
  Screen().RemoveForm(this);
}

void TCustomForm::PublishedProperties(TPropList& list) {
  TWinControl::PublishedProperties(list);
  list.AddWideString(
      "Caption", [this] { return text_; }, [this](const WideString& v) { SetText(v); });
  list.AddEnumeration(
      "BorderStyle", kBorderNames, 2, [this] { return static_cast<std::int32_t>(borderStyle_); },
      [this](std::int32_t v) { borderStyle_ = static_cast<TFormBorderStyle>(std::clamp(v, 0, 3)); });
}

// Margins and not a rectangle: the widths taken off at the left, top, right and bottom. With a
// caption of 20, a 320x240 form has a client area of 318x218. WM_NCCALCSIZE gives Windows the same
// margins, so ClientRect agrees before and after the window exists.
RECT TCustomForm::NonClient() const {
  if (borderStyle_ == TFormBorderStyle::bsNone) return {};
  return {1, 1 + captionHeight_, 1, 1};
}

void TCustomForm::MakeParams(CreateParams& params) {
  // Within a foreign window the form becomes a child window, otherwise a popup of its own.
  // CreateWnd reads WS_CHILD from here to decide whether a missing parent prevents the window.
  params.style = parentWindow_ ? WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN : WS_POPUP | WS_CLIPCHILDREN;
  params.exStyle = 0;
  params.parent = parentWindow_;
}

void TCustomForm::SetParentWindow(HWND window) {
  if (window == parentWindow_) return;
  parentWindow_ = window;
  // The style depends on the parent window, so the old window is given up; the next Handle() makes
  // one to suit.
  if (handle_) DestroyHandle();
}

void TCustomForm::SetActiveControl(TWinControl* control) { active_ = control; }

void TCustomForm::Show() {
  // The window is made while visible_ is still false, so even an embedded form is created hidden
  // and appears complete, with its children, at ShowWindow.
  Handle();
  visible_ = true;
  if (handle_) ShowWindow(handle_, SW_SHOW);
  if (OnShow) OnShow(static_cast<TComponent*>(this));
  // The first showing gives the focus to the first control in tab order; later ones return it to
  // the control that had it last.
  if (!active_) {
    auto tabs = TabList();
    if (!tabs.empty()) tabs.front()->SetFocus();
  } else {
    active_->SetFocus();
  }
}

void TCustomForm::Close() {
  // In a modal loop closing just sets the result, and ShowModal hides the form when it ends. A
  // result already chosen, such as a button's, is kept.
  if (modal_) {
    if (modalResult_ == mrNone) modalResult_ = mrCancel;
    return;
  }
  visible_ = false;
  if (handle_) ShowWindow(handle_, SW_HIDE);
}

void TCustomForm::SelectNext(bool forward) {
  auto tabs = TabList();
  if (tabs.empty()) return;
  auto at = std::find_if(tabs.begin(), tabs.end(), [](TWinControl* w) { return w->Focused(); });
  // No focused control gives -1, from which forward leads to the first and backward to the last.
  // With three stops, forward from 2 wraps to 0, and backward from 0 to 2.
  std::ptrdiff_t i = at == tabs.end() ? -1 : at - tabs.begin();
  const auto n = static_cast<std::ptrdiff_t>(tabs.size());
  i = forward ? (i + 1) % n : (i <= 0 ? n - 1 : i - 1);
  tabs[static_cast<std::size_t>(i)]->SetFocus();
}

namespace {

// The first shown, enabled button under a control (depth first) that a test accepts.
TButton* FindButton(TWinControl* parent, const std::function<bool(const TButton&)>& wanted) {
  for (std::int32_t i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    // Hidden or disabled buttons are passed over, so a disabled default button does not answer
    // Enter, and the search goes on to the next that matches.
    if (auto* b = dynamic_cast<TButton*>(c); b && b->Showing() && b->InputEnabled() && wanted(*b)) return b;
    if (auto* w = dynamic_cast<TWinControl*>(c))
      if (TButton* found = FindButton(w, wanted)) return found;
  }
  return nullptr;
}

}  // namespace

// Presses the button that Enter or Escape stands for and returns true if there was one; false lets
// the key go on to the focused control.
bool TCustomForm::DialogKey(WPARAM key) {
  TButton* button = nullptr;
  if (key == VK_RETURN) {
    // A focused button takes Enter itself, in TButton::WndProc, in place of the default button.
    if (!dynamic_cast<TButton*>(active_) || !active_->Focused())
      button = FindButton(this, [](const TButton& b) { return b.Default(); });
  } else if (key == VK_ESCAPE) {
    button = FindButton(this, [](const TButton& b) { return b.Cancel(); });
  }
  if (!button) return false;
  button->Click();
  return true;
}

// Shows the form and runs its own message loop until a result is set or the window is gone. The
// return value is the result; it is still mrNone if the window was destroyed before one was
// chosen.
std::int32_t TCustomForm::ShowModal() {
  modalResult_ = mrNone;
  cancelReason_.clear();
  modal_ = true;
  // As a modal loop does: the thread's other shown and enabled forms are disabled for the loop
  // (the windows, not the controls' Enabled) and enabled again after it, however it ends.
  struct Reenable {
    std::vector<HWND> windows;
    ~Reenable() {
      for (HWND h : windows) EnableWindow(h, true);  // a form destroyed meanwhile refuses it
    }
  } reenable;
  std::vector<HWND>& disabled = reenable.windows;
  for (std::int32_t i = 0; i < Screen().FormCount(); ++i) {
    TCustomForm* other = Screen().Forms(i);
    const HWND h = other->handle_;
    // Windows already hidden or disabled are left out, so those disabled by an outer modal form
    // are not enabled when this one ends.
    if (other == this || !h || !IsWindowVisible(h) || !IsWindowEnabled(h)) continue;
    EnableWindow(h, false);
    if (!IsWindowEnabled(h)) disabled.push_back(h);  // another thread's window stays as it is
  }
  Show();
  if (ModalHooks().Shown) ModalHooks().Shown(*this);
  MSG m;
  while (modalResult_ == mrNone && handle_) {
    // Does not wait for input: an empty queue ends the loop as cancelled and notes the reason,
    // where a GetMessage loop would block.
    if (!PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      modalResult_ = mrCancel;
      cancelReason_ = "the scripted UI ran out";
      break;
    }
    if (m.message == WM_QUIT) {
      // Posted again, since this loop has taken the message out of the queue and the outer loop
      // must see it to end too.
      PostQuitMessage(static_cast<int>(m.wParam));
      modalResult_ = mrCancel;
      break;
    }
    // Keys the form or a control has used as dialog keys are not translated or dispatched, so
    // Enter does not also arrive as a character.
    if (IsKeyMessage(m)) continue;
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  modal_ = false;
  // What the loop left to paint is painted before the form goes.
  while (PeekMessage(&m, 0, 0, 0, PM_NOREMOVE) && m.message == WM_PAINT) {
    PeekMessage(&m, 0, 0, 0, PM_REMOVE);
    DispatchMessage(&m);
  }
  visible_ = false;
  if (handle_) ShowWindow(handle_, SW_HIDE);
  if (ModalHooks().Ended) ModalHooks().Ended(*this);
  return modalResult_;
}

void TCustomForm::WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) {
  switch (message) {
    case WM_NCCALCSIZE: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      // Turns the window rectangle into the client rectangle by taking off the margins. The maxima
      // in the next statement keep a form smaller than its frame from getting a negative size.
      const RECT nc = NonClient();
      *r = {r->left + nc.left, r->top + nc.top, std::max(r->left + nc.left, r->right - nc.right),
            std::max(r->top + nc.top, r->bottom - nc.bottom)};
      result = 0;
      return;
    }
    case WM_NCPAINT: {
      if (borderStyle_ == TFormBorderStyle::bsNone) return;
      HDC dc = GetWindowDC(handle_);
      const RECT all{0, 0, Width(), Height()};
      // Drawn in window coordinates on the window's context, where (0, 0) is the corner of the
      // frame and not of the client area.
      FrameRect(dc, all, GetStockObject(BLACK_BRUSH));
      HBRUSH bar = CreateSolidBrush(RGB(0x00, 0x54, 0xA6));
      FillRect(dc, {1, 1, Width() - 1, 1 + captionHeight_}, bar);
      DeleteObject(bar);
      TFont caption;
      caption.Assign(&font_);
      caption.SetStyle(fsBold);
      SelectObject(dc, caption.Handle());
      SetTextColor(dc, RGB(255, 255, 255));
      SetBkMode(dc, TRANSPARENT);
      TEXTMETRICW tm;
      GetTextMetricsW(dc, tm);
      const RECT clip{1, 1, Width() - 1, 1 + captionHeight_};
      // Centred in the bar by the real text height: 20 less 13 leaves 3 above the text. A long
      // title is cut off at the bar's end.
      ExtTextOutW(dc, 6, 1 + (captionHeight_ - tm.tmHeight) / 2, ETO_CLIPPED, &clip, text_.data(),
                  static_cast<std::int32_t>(text_.size()), nullptr);
      // Selects another font before the local one is destroyed at the end of the block, as its
      // object must not be deleted while selected.
      SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
      ReleaseDC(handle_, dc);
      return;
    }
    case WM_CLOSE: Close(); return;
    case CM_FONTCHANGED:
      // The caption bar follows the font: the client area below it changes with it.
      if (const std::int32_t height = CaptionBarHeight(font_); height != captionHeight_) {
        captionHeight_ = height;
        if (handle_) {
          // Nothing moves or changes size here; SWP_FRAMECHANGED makes Windows send WM_NCCALCSIZE
          // again, so the client area starts below the new bar. The children are then laid out in
          // it.
          SetWindowPos(handle_, 0, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
          AlignControls();
        }
      }
      break;
    case CM_TEXTCHANGED:
      // The text is shown in the frame, so the frame is redrawn.
      if (handle_) RedrawWindow(handle_, nullptr, 0, RDW_FRAME | RDW_INVALIDATE);
      return;
    default: break;
  }
  TWinControl::WndProc(message, wParam, lParam, result);
}

void TCustomForm::PointerRestsOn(TControl* control) {
  // Moves within one control do not start the timer again. As hinted_ stays set after the hint is
  // hidden, the same hint does not return until the pointer has been on another control.
  if (control == hinted_) return;
  // Must come before hinted_ changes, because HideHint stops the timers on the window of the
  // control it still names.
  HideHint();
  hinted_ = control;
  auto* w = dynamic_cast<TWinControl*>(control);
  if (!w || !w->HandleAllocated() || !ApplicationHints().ShowHint || !control->ShowHint() || control->Hint().empty())
    return;
  SetTimer(w->Handle(), kHintShowTimer, static_cast<unsigned>(ApplicationHints().HintPause));
}

void TCustomForm::ShowHintNow() {
  auto* w = dynamic_cast<TWinControl*>(hinted_);
  if (!w || !w->Showing()) return;
  // The hint window is made at the first hint and used again for later ones; the form is its
  // owner.
  if (!hintWindow_) {
    hintWindow_ = new THintWindow(this);
    hintWindow_->SetName(u"HintWindow");
  }
  POINT at;
  GetCursorPos(&at);
  RECT r = hintWindow_->CalcHintRect(300, hinted_->Hint());
  // Placed 20 pixels below the pointer, so that the pointer does not cover the text.
  r = {at.x, at.y + 20, at.x + r.Width(), at.y + 20 + r.Height()};
  hintWindow_->ActivateHint(r, hinted_->Hint());
  SetTimer(w->Handle(), kHintHideTimer, static_cast<unsigned>(ApplicationHints().HintHidePause));
}

// Stops both timers and hides the window, but keeps the window and hinted_. It may be called when
// no hint is showing.
void TCustomForm::HideHint() {
  if (auto* w = dynamic_cast<TWinControl*>(hinted_); w && w->HandleAllocated()) {
    KillTimer(w->Handle(), kHintShowTimer);
    KillTimer(w->Handle(), kHintHideTimer);
  }
  if (hintWindow_ && hintWindow_->HandleAllocated()) ShowWindow(hintWindow_->Handle(), SW_HIDE);
  if (hintWindow_) hintWindow_->SetVisible(false);
}

TModalHooks& ModalHooks() {
  // A function-local static: made at the first call, so it can be used during the start-up of
  // other source files whatever their order. ApplicationHints and Screen work the same way.
  static TModalHooks hooks;
  return hooks;
}

TApplicationHints& ApplicationHints() {
  static TApplicationHints hints;
  return hints;
}

TScreen::TScreen() {
  for (const auto& [index, name] : {std::pair{crArrow, "Arrow"}, std::pair{crIBeam, "IBeam"},
                                    std::pair{crNoDrop, "NoDrop"}, std::pair{crHSplit, "HSplit"}})
    cursors_.emplace_back(index, CreateProgramCursor(name));
}

HCURSOR TScreen::Cursors(std::int32_t index) const {
  // An index without an entry gives 0. TScreen starts with four cursors, and SetCursors replaces
  // an entry or adds a new one.
  for (const auto& [i, c] : cursors_)
    if (i == index) return c;
  return 0;
}

void TScreen::SetCursors(std::int32_t index, HCURSOR cursor) {
  for (auto& [i, c] : cursors_)
    if (i == index) {
      // Replaces the entry and leaves the previous cursor object as it is, without destroying it.
      c = cursor;
      return;
    }
  cursors_.emplace_back(index, cursor);
}

void TScreen::SetCursor(std::int32_t index) {
  cursor_ = index;
  ::pw::SetCursor(Cursors(index));
}

// Returns a reference, so a program can switch the setting by assignment. AddSingleBorder reads it
// when a window is created; windows that exist keep their border.
bool& NewStyleControls() {
  static bool newStyle = true;
  return newStyle;
}

TScreen& Screen() {
  static TScreen screen;
  return screen;
}

// Offers a key to its control as a CN_ message before normal dispatch. True means it was used as a
// dialog key and the caller drops it; windows without a control here get their keys unchanged.
bool IsKeyMessage(const MSG& message) {
  if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN && message.message != WM_CHAR) return false;
  if (!FindControl(message.hwnd)) return false;
  return SendMessage(message.hwnd, CN_BASE + message.message, message.wParam, message.lParam) != 0;
}

TWinControl* FindControl(HWND window) {
  // The user data is a control pointer only in windows that run ControlProcedure; in others it may
  // be anything, so the procedure is compared before the value is read as one.
  if (GetWindowLongPtrW(window, GWLP_WNDPROC) != reinterpret_cast<std::intptr_t>(&ControlProcedure)) return nullptr;
  return reinterpret_cast<TWinControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Searches depth first and ignores case: a child is compared before its own contents, and those
// before its next sibling. With equal names in several containers the first met in this order is
// returned.
TControl* FindChildControl(TWinControl* parent, WideStringView name) {
  if (!parent) return nullptr;
  for (std::int32_t i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    if (SameTextIgnoringCase(c->Name(), name)) return c;
    if (auto* w = dynamic_cast<TWinControl*>(c))
      if (TControl* found = FindChildControl(w, name)) return found;
  }
  return nullptr;
}

}  // namespace pw::forms
