// The control base: components with published properties, controls over the window layer,
// forms with modal loops, and the first controls (label, edit, button, check box, panel, hint
// window).
//
// One control model: a TWinControl is a window of the layer (made on demand from CreateParams,
// its procedure the control's WndProc, ending in the default procedure), so IsWindow, parent
// windows, focus, capture and painting are the layer's. A TGraphicControl has no window and is
// painted by its parent. Bounds are in the parent's client coordinates; Align and Anchors
// place the children again when their parent's client area changes size and when an aligned
// child comes or goes (aligned controls in the order top, bottom, left, right, client; among one
// kind in the order they were added).
//
// Published properties are listed through the component stream's table (filer.h:
// PublishedProperties), so the stream, GetPropInfo and class matching by name see them.
// Input reaches controls as messages: a click is a left button down and up at the control's
// centre, or BM_CLICK posted and run in order. A disabled or hidden control refuses the mouse,
// the keys and the focus.
//
// A windowed control's window comes and goes through virtual operations: CreateWnd (called by
// Handle when there is none), DestroyWnd (DestroyHandle) and RecreateWnd (destroys the window
// and makes it again when there was one, e.g. after a change of its creation parameters). A
// change of Enabled sends CM_ENABLEDCHANGED to the control (a windowed control enables or
// disables its window there, unless it is being designed). The control style says whether the
// control takes double clicks (without csDoubleClicks a WM_LBUTTONDBLCLK reaches it as
// WM_LBUTTONDOWN) and whether its single border is a flat frame (csFramed: WS_BORDER) or the
// 3-D client edge.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/rtl/filer.h"
#include "platform/rtl/persistent.h"
#include "platform/rtl/rtl_component.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_layer.h"

namespace pw::forms {

using TNotifyEvent = std::function<void(TObject* sender)>;

// Colours as the module stores them (colors.h): system colours are 0xFF0000NN.
inline constexpr std::uint32_t clBtnFace = 0xFF00000F;
inline constexpr std::uint32_t clWindow = 0xFF000005;
inline constexpr std::uint32_t clWindowText = 0xFF000008;
inline constexpr std::uint32_t clBtnText = 0xFF000012;
inline constexpr std::uint32_t clGrayText = 0xFF000011;
inline constexpr std::uint32_t clInfoBk = 0xFF000018;
inline constexpr std::uint32_t clInfoText = 0xFF000017;

// Messages of the controls.
inline constexpr unsigned BM_CLICK = 0x00F5;
inline constexpr unsigned CM_BASE = 0xB000;
// Key messages handed to a control before they are dispatched (IsKeyMessage): CN_BASE + the
// message; a nonzero answer consumes the key.
inline constexpr unsigned CN_BASE = 0xBC00;
inline constexpr unsigned CN_KEYDOWN = CN_BASE + 0x0100, CN_CHAR = CN_BASE + 0x0102, CN_SYSKEYDOWN = CN_BASE + 0x0104;
inline constexpr LRESULT DLGC_WANTARROWS = 0x01, DLGC_WANTTAB = 0x02, DLGC_WANTALLKEYS = 0x04, DLGC_WANTCHARS = 0x80;
// A control took the keyboard focus: sent to each of its parents, lParam the control (a scroll
// box scrolls it into view, as a user who tabs to it sees it).
inline constexpr unsigned CM_FOCUSCHANGED = CM_BASE + 7;
inline constexpr unsigned CM_FONTCHANGED = CM_BASE + 8;
inline constexpr unsigned CM_COLORCHANGED = CM_BASE + 9;
inline constexpr unsigned CM_TEXTCHANGED = CM_BASE + 18;
inline constexpr unsigned CM_ENABLEDCHANGED = CM_BASE + 2;
// The pointer came onto the control / went off it (made from its moves and WM_MOUSELEAVE).
inline constexpr unsigned CM_MOUSEENTER = CM_BASE + 19, CM_MOUSELEAVE = CM_BASE + 20;

// The mouse buttons and the shift set of mouse and key events: Shift, Alt, Ctrl, the buttons
// held, and the double click of a button-down.
enum class TMouseButton { mbLeft, mbRight, mbMiddle };
using TShiftState = std::uint8_t;
inline constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64;
// The shift set of a mouse message's MK_ flags, with Alt from the keyboard state.
TShiftState MouseShiftState(WPARAM keys);
using TMouseEvent =
    std::function<void(TObject* sender, TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, std::int32_t x, std::int32_t y)>;

// The control style's members (bits of ControlStyle()).
enum TControlStyleBit : std::uint32_t { csFramed = 0x10, csDoubleClicks = 0x100 };

// Whether the system draws the new-style (3-D) control edges; true here. A control that cannot
// rely on them frames itself (csFramed). Settable for tests.
bool& NewStyleControls();

// An operation a control cannot do in its state (a child window without a parent window).
class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
};

// ---- Graphics objects ------------------------------------------------------------------------

class TGraphicsObject : public TPersistent {
 public:
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  TNotifyEvent OnChange;

 protected:
  void Changed() {
    if (OnChange) OnChange(this);
  }
};

enum TFontStyle : std::int32_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

class TFont : public TGraphicsObject {
 public:
  TFont() = default;
  ~TFont() override;
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  void Assign(TPersistent* source) override;

  const WideString& Name() const { return name_; }
  // An empty name is ignored.
  void SetName(const WideString& name);
  std::int32_t Size() const { return size_; }
  void SetSize(std::int32_t points);
  std::int32_t Style() const { return style_; }
  void SetStyle(std::int32_t style);
  std::uint32_t Color() const { return color_; }
  void SetColor(std::uint32_t color);
  // The character set (1: the default one); kept and copied, the text measurement has one.
  std::int32_t Charset() const { return charset_; }
  void SetCharset(std::int32_t charset);
  // The drawing object of the font (made on demand, kept until the font changes).
  HFONT Handle();
  // Takes the face, size and style of a drawing object (the font adopts it; 0: nothing).
  void SetHandle(HFONT font);

 private:
  void Drop();
  WideString name_ = u"Tahoma";
  std::int32_t size_ = 8, style_ = 0, charset_ = 1;
  std::uint32_t color_ = clWindowText;
  HFONT handle_ = 0;
};

class TBrush : public TGraphicsObject {
 public:
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  std::uint32_t Color() const { return color_; }
  void SetColor(std::uint32_t color);
  void PublishedProperties(TPropList& list) override;

 private:
  std::uint32_t color_ = 0xFFFFFF;
};

class TPen : public TGraphicsObject {
 public:
  enum Mode { pmCopy, pmNot };
  enum Style { psSolid, psDot, psClear };
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  std::uint32_t Color() const { return color_; }
  void SetColor(std::uint32_t color);
  Style PenStyle() const { return style_; }
  void SetPenStyle(Style style);
  Mode PenMode() const { return mode_; }
  void SetPenMode(Mode mode);
  void PublishedProperties(TPropList& list) override;

 private:
  std::uint32_t color_ = 0;
  Style style_ = psSolid;
  Mode mode_ = pmCopy;
};

// Font, brush and pen over a device context.
class TCanvas : public TPersistent {
 public:
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  HDC Handle() const { return dc_; }
  void SetHandle(HDC dc) { dc_ = dc; }
  TFont& Font() { return font_; }
  TBrush& Brush() { return brush_; }
  TPen& Pen() { return pen_; }
  void FillRect(const RECT& rect);
  void FrameRect(const RECT& rect);
  void TextOut(std::int32_t x, std::int32_t y, WideStringView text);
  void TextRect(const RECT& rect, std::int32_t x, std::int32_t y, WideStringView text);
  std::int32_t TextWidth(WideStringView text);
  std::int32_t TextHeight(WideStringView text);
  void MoveTo(std::int32_t x, std::int32_t y);
  void LineTo(std::int32_t x, std::int32_t y);

 private:
  void UseFont();
  HDC dc_ = 0;
  TFont font_;
  TBrush brush_;
  TPen pen_;
};

// The size of `text` in `font`: its width and the height of its line (measured on a memory
// context, as a control's canvas measures it).
SIZE MeasureText(TFont& font, WideStringView text);

// ---- Controls ------------------------------------------------------------------------------

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAnchor : std::int32_t { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

class TWinControl;
class TCustomForm;
LRESULT ControlProcedure(HWND window, unsigned message, WPARAM wParam, LPARAM lParam);

class TControl : public TComponent, public TPersistent {
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;

  const WideString& Name() const { return name_; }
  void SetName(const WideString& name) { name_ = name; }
  std::intptr_t Tag() const { return tag_; }
  void SetTag(std::intptr_t tag) { tag_ = tag; }

  TWinControl* Parent() const { return parent_; }
  // The control as a windowed control, nil for a graphic one (what a type test answers, without
  // one: the layer's walks ask it for every child).
  TWinControl* AsWinControl() const { return win_; }
  virtual void SetParent(TWinControl* parent);
  std::int32_t Left() const { return bounds_.left; }
  std::int32_t Top() const { return bounds_.top; }
  std::int32_t Width() const { return bounds_.Width(); }
  std::int32_t Height() const { return bounds_.Height(); }
  RECT BoundsRect() const { return bounds_; }
  virtual void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);
  TAlign Align() const { return align_; }
  void SetAlign(TAlign align);
  std::int32_t Anchors() const { return anchors_; }
  void SetAnchors(std::int32_t anchors) { anchors_ = anchors; }
  bool Visible() const { return visible_; }
  virtual void SetVisible(bool visible);
  bool Enabled() const { return enabled_; }
  // Stores the value when it differs and sends CM_ENABLEDCHANGED to the control.
  virtual void SetEnabled(bool enabled);
  std::uint32_t ControlStyle() const { return controlStyle_; }
  void SetControlStyle(std::uint32_t style) { controlStyle_ = style; }
  // Visible and enabled with all its parents.
  bool Showing() const;
  bool EnabledWithParents() const;
  // Enabled with all its parents, and its top window enabled: while a modal form runs, the
  // thread's other forms are disabled windows (their controls keep their look) and take no input.
  bool InputEnabled() const;
  const WideString& Caption() const { return text_; }
  void SetCaption(const WideString& text) { SetText(text); }
  const WideString& Text() const { return text_; }
  virtual void SetText(const WideString& text);
  TFont& Font() { return font_; }
  std::uint32_t Color() const { return color_; }
  void SetColor(std::uint32_t color);
  std::int32_t HelpContext() const { return helpContext_; }
  void SetHelpContext(std::int32_t context) { helpContext_ = context; }
  const WideString& Hint() const { return hint_; }
  void SetHint(const WideString& hint) { hint_ = hint; }
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool show) { showHint_ = show; }

  // Sends a message to the control's WndProc at once.
  LRESULT Perform(unsigned message, WPARAM wParam, LPARAM lParam);
  virtual void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result);
  // The click event (and the button's modal result).
  virtual void Click();
  TNotifyEvent OnClick;
  // The mouse over a windowed control: its button messages (a double click carries ssDouble)
  // and moves, in client coordinates; each fires its event. A control overrides them to act.
  virtual void MouseDown(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y);
  virtual void MouseMove(TShiftState shift, std::int32_t x, std::int32_t y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y);
  TMouseEvent OnMouseDown, OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  // Whether the pointer is over the control (between CM_MOUSEENTER and CM_MOUSELEAVE).
  bool MouseInClient() const { return mouseInClient_; }
  // Paints the control (a graphic control on its parent's canvas).
  virtual void Paint(TCanvas& canvas) {}
  // Whether Paint keeps everything inside the control's bounds by itself (a graphic control's
  // parent then sets no clip region around it).
  virtual bool PaintsInsideItself() const { return false; }
  // Asks the parent to paint the control again.
  void Invalidate();
  // The form the control is on (nil when none).
  TCustomForm* Form() const;
  // The control's rectangle in its parent's client area as a screen rectangle.
  RECT ScreenRect() const;
  // A control whose size follows its content (its font, its caption): ContentSize is the
  // smallest size the content needs now (0 on a side: no need there; the default), which a form
  // that lays itself out reads. SetBounds gives the control at least what the content needed
  // when last measured, a width only as far as its parent's client area reaches, and keeps the
  // size it was asked for (a move to the same size keeps the one asked before): the control goes
  // back to it when its content needs less.
  virtual SIZE ContentSize() { return {0, 0}; }

 protected:
  TWinControl* win_ = nullptr;  // set by TWinControl for its life
  virtual void Changed(unsigned notification) { Perform(notification, 0, 0); }
  // Measures the content again and fits the control to it; a control calls it when its font or
  // caption changes (its parent's taking it in fits it within its new parent).
  void FitToContent();
  // The bounds SetBounds gives for the ones asked: at least what the content needs (the asked
  // size kept, see ContentSize).
  void FitBounds(std::int32_t left, std::int32_t& width, std::int32_t& height);
  WideString name_;
  std::intptr_t tag_ = 0;
  TWinControl* parent_ = nullptr;
  RECT bounds_;
  TAlign align_ = TAlign::alNone;
  std::int32_t anchors_ = akLeft | akTop;
  // The distances kept by anchors to the right and bottom edges of the parent.
  std::int32_t anchorRight_ = 0, anchorBottom_ = 0;
  bool visible_ = true, enabled_ = true, showHint_ = false;
  WideString text_, hint_;
  TFont font_;
  std::uint32_t color_ = clBtnFace;
  std::int32_t helpContext_ = 0;
  std::uint32_t controlStyle_ = csDoubleClicks;
  bool mouseInClient_ = false;
  // What the content needs (ContentSize when last measured), the size asked for (-1: the size
  // the control has), and whether FitToContent is placing the control.
  SIZE content_{0, 0}, asked_{-1, -1};
  bool fitting_ = false;
  friend class TWinControl;
};

class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;

  // The window, made on demand by CreateWnd (with the parent's first), then the children's
  // windows; 0 while the parent has none.
  HWND Handle();
  bool HandleAllocated() const { return handle_ != 0; }
  // DestroyWnd when there is a window.
  void DestroyHandle();
  // Destroys the window and makes it again (nothing without a window).
  void RecreateWnd();
  std::int32_t ControlCount() const { return static_cast<std::int32_t>(controls_.size()); }
  TControl* Controls(std::int32_t index) const { return controls_.at(static_cast<std::size_t>(index)); }
  std::int32_t TabOrder() const { return tabOrder_; }
  void SetTabOrder(std::int32_t order);
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool stop) { tabStop_ = stop; }
  // The focusable controls in tab order, depth first.
  std::vector<TWinControl*> TabList();
  bool CanFocus() const;
  bool Focused();
  void SetFocus();
  void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) override;
  void SetVisible(bool visible) override;
  void SetText(const WideString& text) override;
  RECT ClientRect();
  // Places the aligned and anchored children in the client area.
  void AlignControls();
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  bool ReadOnly() const { return readOnly_; }

 protected:
  struct CreateParams {
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
    DWORD exStyle = 0;
    HWND parent = 0;
  };
  virtual void MakeParams(CreateParams& params);
  // Makes the window (handle_) from MakeParams in the base's shared class; leaves it 0 while a
  // child has no parent window.
  virtual void CreateWnd();
  // Destroys the window; the children's windows go with it.
  virtual void DestroyWnd();
  // The window of a control that has a class of its own: registers a Unicode window class named
  // after the control's class (class style CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC, the
  // default window procedure; a class registered before is used as it is), makes the window
  // with `params` at the control's bounds, then subclasses it with the controls' procedure
  // through GWLP_WNDPROC, so that from then on its messages reach the control (the creation's
  // own messages went to the default procedure). Sets handle_. Raises the last error as
  // EOSError when the window cannot be made.
  HWND CreateSubclassedWindow(const CreateParams& params);
  // The border of the single border style: WS_BORDER for a framed control (csFramed) or without
  // new-style controls, else the 3-D client edge.
  void AddSingleBorder(CreateParams& params) const;
  // Paints the control's own face (after the background, before graphic children).
  virtual void PaintWindow(TCanvas& canvas);
  // The thread's caret in the control's window while the control has the focus: `height` high
  // (a text's line, the caret standing on it) with its top left at (x, top) of the client area;
  // a caret of another window or height is made again. Nothing without the focus.
  void PlaceCaret(std::int32_t x, std::int32_t top, std::int32_t height);
  // Destroys the thread's caret when it is in the control's window (the focus left, the window
  // goes).
  void DropCaret();
  // Where an edit kind's caret goes now (PlaceCaret); nothing by default.
  virtual void UpdateCaret() {}
  // After a message that moves the text, the font, the size or the focus (the focus come, a
  // character or key, a change of size, font or text): UpdateCaret; after the focus left or the
  // window went: DropCaret. An edit kind calls it after handling such a message (CaretMessage:
  // after another one, a key that closed the form, the control may be gone).
  void CaretFollows(unsigned message);
  static bool CaretMessage(unsigned message);
  TCanvas canvas_;
  HWND handle_ = 0;
  std::vector<TControl*> controls_;
  std::int32_t tabOrder_ = -1;
  bool tabStop_ = false, readOnly_ = false;
  bool aligning_ = false;
  // The non-client border on each side (the same the window layer takes off).
  virtual RECT NonClient() const { return {}; }
  friend LRESULT ControlProcedure(HWND, unsigned, WPARAM, LPARAM);
  friend class TControl;
};

// A windowed control that paints itself.
class TCustomControl : public TWinControl {
 public:
  using TWinControl::TWinControl;
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
};

// A control without a window, painted by its parent.
class TGraphicControl : public TControl {
 public:
  using TControl::TControl;
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
};

class TLabel : public TGraphicControl {
 public:
  explicit TLabel(TComponent* owner);
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  void Paint(TCanvas& canvas) override;
  bool PaintsInsideItself() const override { return true; }
  // Word wrap: the caption is broken at its line breaks and between words to fit the width
  // (a word longer than the width is broken between characters).
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool wrap);
  // The height the caption needs at the width (one line without word wrap).
  std::int32_t TextHeightFor(std::int32_t width);
  // A label without word wrap is at least as wide and as high as its caption in its font (a
  // wrapped one keeps the size it was given: its owner sizes it with TextHeightFor).
  SIZE ContentSize() override;
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override;

 private:
  bool wordWrap_ = false;
};

class TButton : public TCustomControl {
 public:
  explicit TButton(TComponent* owner);
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  std::int32_t ModalResult() const { return modalResult_; }
  void SetModalResult(std::int32_t result) { modalResult_ = result; }
  // The form's Enter and Escape (TCustomForm::DialogKey) click the default and the cancel button.
  bool Default() const { return default_; }
  void SetDefault(bool d) { default_ = d; }
  bool Cancel() const { return cancel_; }
  void SetCancel(bool c) { cancel_ = c; }
  void Click() override;
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override;
  // A button with a caption is at least as wide as the caption and 8 pixels (half its line at a
  // larger font) on each side, and as high as its line and 5 pixels above and below (its edges,
  // the default frame and the focus rectangle lie inside that margin).
  SIZE ContentSize() override;

 protected:
  void PaintWindow(TCanvas& canvas) override;

 private:
  std::int32_t modalResult_ = 0;
  bool default_ = false, cancel_ = false, pressed_ = false;
};

class TCheckBox : public TCustomControl {
 public:
  explicit TCheckBox(TComponent* owner);
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  bool Checked() const { return checked_; }
  void SetChecked(bool checked);
  // A read-only box refuses the user's clicks and keys; SetChecked still changes it.
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  void Click() override;
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override;
  // The box, the gap, the caption and room for the focus line beside it; the caption's line
  // and 4 pixels high. A caption that does not fit widens the box (within its parent).
  SIZE ContentSize() override;

 protected:
  void PaintWindow(TCanvas& canvas) override;

 private:
  bool checked_ = false;
};

// A caption as shown: "&&" is one "&", a single "&" marks the next character (the accelerator)
// and is not drawn.
WideString ShownCaption(const WideString& caption);

// Underlines the accelerator of a caption (the letter after a single "&") drawn without its
// marks with its top left at (x, y), in the canvas's font and colour; nothing without one.
void UnderlineAccelerator(TCanvas& canvas, std::int32_t x, std::int32_t y, const WideString& caption);

// A check box drawn as a radio button (a round box with a dot); the group it belongs to is kept
// exclusive by its owner.
class TRadioButton : public TCheckBox {
 public:
  explicit TRadioButton(TComponent* owner) : TCheckBox(owner) {}
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  // A click checks it (a checked one stays checked).
  void Click() override;

 protected:
  void PaintWindow(TCanvas& canvas) override;
};

// A single-line edit: keys and characters edit the text at the caret (the end of the text when
// it takes the focus; the thread's caret shows there while the edit has the focus); ^A selects
// all, ^C ^X ^V go through the clipboard. A read-only edit of the window colour shows the face
// colour behind its text: it is read, not typed into.
class TEdit : public TCustomControl {
 public:
  explicit TEdit(TComponent* owner);
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  void SetReadOnly(bool readOnly);
  std::int32_t SelStart() const { return selStart_; }
  std::int32_t SelLength() const { return selLength_; }
  void SelectAll();
  TNotifyEvent OnChange;
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override;
  // The font's line and 8 pixels high (the border and 2 pixels above and below the text).
  SIZE ContentSize() override;
  // The width that shows the whole text in the font: the text, its start (2 pixels), the caret
  // and its pixel before the edge, within the border.
  std::int32_t TextFitWidth();

 protected:
  void MakeParams(CreateParams& params) override;
  void PaintWindow(TCanvas& canvas) override;
  RECT NonClient() const override { return {2, 2, 2, 2}; }

 private:
  void Replace(const WideString& with);
  // The messages of the edit itself; WndProc adds the caret.
  void EditMessage(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result);
  // A caret at the end of the selection while the edit has the focus (made when it has none),
  // the text scrolled so that it shows.
  void UpdateCaret() override;
  // Scrolls the text so that the end of the selection shows inside the box, and so that no room
  // is left after the text while its start is scrolled out; true when the first character shown
  // changed.
  bool ScrollToCaret(TCanvas& canvas);
  std::int32_t selStart_ = 0, selLength_ = 0;
  // The first character shown: a text wider than the box is scrolled to the left.
  std::int32_t first_ = 0;
};

enum class TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public TCustomControl {
 public:
  explicit TPanel(TComponent* owner);
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  TBevelCut BevelOuter() const { return outer_; }
  void SetBevelOuter(TBevelCut cut);
  TBevelCut BevelInner() const { return inner_; }
  void SetBevelInner(TBevelCut cut);

 protected:
  void PaintWindow(TCanvas& canvas) override;

 private:
  TBevelCut outer_ = TBevelCut::bvRaised, inner_ = TBevelCut::bvNone;
};

// A topmost popup in the hint colour.
class THintWindow : public TCustomControl {
 public:
  explicit THintWindow(TComponent* owner);
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  // Shows the hint text in a rectangle of the screen.
  void ActivateHint(const RECT& screen, const WideString& text);
  void ReleaseHandle() { DestroyHandle(); }
  // The rectangle the text needs (screen position 0, 0).
  RECT CalcHintRect(std::int32_t maxWidth, const WideString& text);

 protected:
  void MakeParams(CreateParams& params) override;
  void PaintWindow(TCanvas& canvas) override;
  RECT NonClient() const override { return {1, 1, 1, 1}; }
};

// A frame: a container that forms place (its class "TFrame").
class TFrame : public TCustomControl {
 public:
  explicit TFrame(TComponent* owner);
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
};

// ---- Forms ---------------------------------------------------------------------------------

inline constexpr std::int32_t mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7;
enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };

class TCustomForm : public TWinControl {
 public:
  explicit TCustomForm(TComponent* owner);
  ~TCustomForm() override;
  // The class is "TForm", derived from "TCustomForm".
  static const TClassInfo CustomFormClass;
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;

  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle style) { borderStyle_ = style; }
  // The host window the form is docked into (0: none, the form is a top-level window). A form
  // with a parent window makes its window as a child of it; a new parent window drops the
  // form's window, which is made again under the new parent when next needed.
  HWND ParentWindow() const { return parentWindow_; }
  void SetParentWindow(HWND window);
  // Whether the form scrolls to controls outside its client area (stored for its users).
  bool AutoScroll() const { return autoScroll_; }
  void SetAutoScroll(bool autoScroll) { autoScroll_ = autoScroll; }
  TWinControl* ActiveControl() const { return active_; }
  void SetActiveControl(TWinControl* control);
  std::int32_t ModalResult() const { return modalResult_; }
  void SetModalResult(std::int32_t result) { modalResult_ = result; }
  // Shows the form and runs the thread's message loop until ModalResult is set (or the form
  // closes); a loop whose queue drains (no message, no paint, no due timer, no input) while the
  // form is open ends with mrCancel and CancelReason "the scripted UI ran out".
  std::int32_t ShowModal();
  const std::string& CancelReason() const { return cancelReason_; }
  void Show();
  void Close();
  TNotifyEvent OnShow, OnCreate, OnDestroy;
  // The caption bar above the client area (the frame is drawn by the form): kCaptionHeight high
  // at least, as high as the caption's line (the form's font, bold) and 2 pixels above and below.
  static constexpr std::int32_t kCaptionHeight = 20;
  std::int32_t CaptionHeight() const { return captionHeight_; }
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override;
  // Moves the focus to the next (or previous) control in tab order.
  void SelectNext(bool forward);
  // A dialog key its focused control left to the form: Enter clicks the first shown and enabled
  // Default button (none while a button has the focus: that one takes Enter itself), Escape the
  // first such Cancel button. True when a button took the key.
  bool DialogKey(WPARAM key);
  // The hint of a control under the pointer: shown HintPause after the pointer came to rest on
  // a control with ShowHint and a hint, below the pointer, hidden after HintHidePause (or when
  // the pointer moves to another control). Nil while none was shown.
  THintWindow* HintWindow() const { return hintWindow_; }
  void PointerRestsOn(TControl* control);
  void ShowHintNow();
  void HideHint();
  // A control of the form goes: the form forgets it.
  void ControlGone(TControl* control) {
    if (hinted_ == control) hinted_ = nullptr;
  }

 protected:
  void MakeParams(CreateParams& params) override;
  RECT NonClient() const override;

 private:
  TFormBorderStyle borderStyle_ = TFormBorderStyle::bsSizeable;
  HWND parentWindow_ = 0;
  bool autoScroll_ = true;
  TWinControl* active_ = nullptr;
  std::int32_t modalResult_ = mrNone;
  std::string cancelReason_;
  THintWindow* hintWindow_ = nullptr;  // owned by the form
  TControl* hinted_ = nullptr;
  bool modal_ = false;
  std::int32_t captionHeight_ = kCaptionHeight;
};
using TForm = TCustomForm;

// What a host does around modal loops: Shown right after a modal form is shown (before its
// loop), Ended after its loop (ModalResult and CancelReason tell how). UI thread only.
struct TModalHooks {
  std::function<void(TCustomForm&form)> Shown, Ended;
};
TModalHooks& ModalHooks();

// The application's hint settings.
struct TApplicationHints {
  std::int32_t HintPause = 500;
  std::int32_t HintShortPause = 50;
  std::int32_t HintHidePause = 2500;
  std::uint32_t HintColor = clInfoBk;
  bool ShowHint = true;
  // The class of the application's hint windows (recorded: forms make THintWindow).
  TClass HintWindowClass = &THintWindow::Class;
};
TApplicationHints& ApplicationHints();

// The screen's built-in cursors (in its table from the start, as program cursors named "Arrow",
// "IBeam", "NoDrop" and "HSplit").
inline constexpr std::int32_t crDefault = 0, crArrow = -2, crIBeam = -4, crHourGlass = -11, crNoDrop = -13,
                              crHSplit = -14;

// The screen: its forms (in creation order) and its cursor table.
class TScreen {
 public:
  TScreen();
  std::int32_t FormCount() const { return static_cast<std::int32_t>(forms_.size()); }
  TCustomForm* Forms(std::int32_t index) const { return forms_.at(static_cast<std::size_t>(index)); }
  // The cursor of an index (crDefault 0, crArrow -2, crIBeam -4, crHourGlass -11 ...); 0 when
  // there is none.
  HCURSOR Cursors(std::int32_t index) const;
  void SetCursors(std::int32_t index, HCURSOR cursor);
  std::int32_t Cursor() const { return cursor_; }
  void SetCursor(std::int32_t index);
  void AddForm(TCustomForm* form) { forms_.push_back(form); }
  void RemoveForm(TCustomForm* form) { std::erase(forms_, form); }

 private:
  std::vector<TCustomForm*> forms_;
  std::vector<std::pair<std::int32_t, HCURSOR>> cursors_;
  std::int32_t cursor_ = 0;
};
TScreen& Screen();

// The window procedure of every control's window.
LRESULT ControlProcedure(HWND window, unsigned message, WPARAM wParam, LPARAM lParam);
// The control of a window of this model; nil for other windows.
TWinControl* FindControl(HWND window);
// The class library's key order, for message loops: a WM_KEYDOWN, WM_SYSKEYDOWN or WM_CHAR of a
// control's window first goes to the control as CN_KEYDOWN, CN_SYSKEYDOWN or CN_CHAR; there the
// form takes its dialog keys (Tab and Shift+Tab move the focus, without Ctrl or Alt; Enter and
// Escape, without Shift, Ctrl or Alt, click its default and cancel buttons when it has them)
// unless the control's WM_GETDLGCODE (the key in wParam) claims them (DLGC_WANTTAB,
// DLGC_WANTALLKEYS: a grid's cell being edited, a dropped list). True: the key was consumed (neither
// translated nor dispatched). ShowModal's loop runs it.
bool IsKeyMessage(const MSG& message);
// A control of a form by its name (ignoring case), depth first; nil when there is none.
TControl* FindChildControl(TWinControl* parent, WideStringView name);

// How forms are built in code: a control of class T owned by `owner`, named, placed at
// (left, top, width, height) in `parent` and, when it is windowed and `tabOrder` is not
// negative, given that tab order.
template <class T>
T* PlaceControl(TComponent* owner, TWinControl* parent, const char16_t* name, std::int32_t left, std::int32_t top,
                std::int32_t width, std::int32_t height, std::int32_t tabOrder = -1) {
  auto* c = new T(owner);
  c->SetName(name);
  c->SetBounds(left, top, width, height);
  c->SetParent(parent);
  if constexpr (std::is_base_of_v<TWinControl, T>) {
    if (tabOrder >= 0) c->SetTabOrder(tabOrder);
  }
  return c;
}

}  // namespace pw::forms
