// The "vendor" kinds that user-interface schemes reach: plain classes of the one control model
// holding what a scheme sets, each painted (or read by a painted control) so that a scheme's
// effect is in the picture.
//
// - TPublishedComponent: a component with published properties (a non-visual one).
// - A bar, a docked panel and a container hear of their manager's (or inner control's) going by
//   free notification and forget it; a manager forgets a bar or panel that goes.
// - TdxBarManager: Style 0-4, UseSystemFont, Font, a counted LockUpdate, and the calls of
//   RefreshOffice11Colors (recorded). TdxBarDockControl paints a toolbar of its bar manager
//   in the manager's style; its items in ItemFont.
// - TcvDockingManager: its UI styles (Clear, Add of a style class), Style, the docking style
//   object named by DockingStyleClassName ("Native", "VS2005"; empty: none) with its Cursor and
//   one-byte Option, CaptionButtons (kinds 0-7 as bits), and counted Disable/EnableUpdate and
//   UpdateDocking (recorded). TcvDockPanel paints a docked caption in the manager's style, its
//   caption buttons from the right in kind order, each an 8 x 8 glyph in the caption text's
//   colour: 0 close, 1 maximize, 2 auto hide (a pin), 3 menu, 4 minimize, 5 restore, 6 help,
//   7 float.
// - The UI styles TcvDockingUIStyle (base) and TcvDefaultUIStyle, TcvStandardUIStyle,
//   TcvEnhancedUIStyle, TcvFlatUIStyle, TcvThemedUIStyle, TcvOfficeXPUIStyle (Scheme,
//   SchemeTint), TVS2005DockingStyle: two fonts, a gradient (start and end colours) and the
//   accelerator display. They are in the class registry; CreateDockingUIStyle makes one by class.
// - TcxEditStyleController (its Style), TcxContainer (its Style; an inner control filling it;
//   told first of the focus entering or leaving it or its inner control, and of the wheel),
//   TcxCustomEdit / TcxTextEdit (a TcxCustomEditStyle), TcxCheckListBox (a container with an inner
//   check list and a CheckStyle), TcxButton (LookAndFeel; PaintStyle, the one-byte option a
//   scheme resets to 0).
// - TThemedHintWindow: the themed hint window class (a value for the application's hints).
#pragma once

#include <memory>
#include <vector>

#include "platform/rtl/rtl_component.h"
#include "platform/ui/forms/form_kinds.h"
#include "platform/ui/forms/look_and_feel.h"

namespace pw::forms {

class TPublishedComponent : public TComponent, public TPersistent {
 public:
  explicit TPublishedComponent(TComponent* owner) : TComponent(owner) {}
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  const WideString& Name() const { return name_; }
  void SetName(const WideString& name) { name_ = name; }
  std::intptr_t Tag() const { return tag_; }
  void SetTag(std::intptr_t tag) { tag_ = tag; }

 protected:
  WideString name_;
  std::intptr_t tag_ = 0;
};

// The Tag of a component of either model (controls and published components); 0 otherwise.
std::intptr_t ComponentTag(const TComponent* component);
void SetComponentTag(TComponent* component, std::intptr_t tag);
// A component as a persistent object (published properties), nil when it is none.
TPersistent* AsPersistent(TComponent* component);

// ---- Bar manager -----------------------------------------------------------------------------

class TdxBarManager : public TPublishedComponent {
 public:
  explicit TdxBarManager(TComponent* owner);
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  std::int32_t Style() const { return style_; }
  void SetStyle(std::int32_t style);
  bool UseSystemFont() const { return useSystemFont_; }
  void SetUseSystemFont(bool use);
  TFont& Font() { return font_; }
  void LockUpdate(bool lock);
  std::int32_t LockCount() const { return locks_; }
  // -1: called without arguments; else the colour scheme given.
  void RefreshOffice11Colors() { refreshes_.push_back(-1); }
  void RefreshOffice11Colors(std::int32_t scheme) { refreshes_.push_back(scheme); }
  const std::vector<std::int32_t>& Refreshes() const { return refreshes_; }
  // The bar controls that paint this manager's bars (a bar that goes leaves the list).
  std::vector<TControl*> Bars;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void Repaint();
  std::int32_t style_ = 0, locks_ = 0;
  bool useSystemFont_ = true;
  TFont font_;
  std::vector<std::int32_t> refreshes_;
};

class TdxBarDockControl : public TCustomControl {
 public:
  explicit TdxBarDockControl(TComponent* owner);
  ~TdxBarDockControl() override;
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  void SetBarManager(TdxBarManager* manager);
  TdxBarManager* BarManager() const { return manager_; }
  std::vector<WideString> Items;
  TFont& ItemFont() { return itemFont_; }
  // As high as the items' line (ItemFont) and 4 pixels above and below (its edges inside).
  SIZE ContentSize() override;
  // The width that shows every item whole: the items and their gaps (14 pixels, half the line at
  // a larger font), 8 pixels before the first and after the last.
  std::int32_t ItemsWidth();

 protected:
  void PaintWindow(TCanvas& canvas) override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TdxBarManager* manager_ = nullptr;
  TFont itemFont_;
};

// ---- Docking framework -----------------------------------------------------------------------

class TcvDockingUIStyle : public TPersistent {
 public:
  TcvDockingUIStyle();
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  void Assign(TPersistent* source) override;
  TFont& Font1() { return font1_; }
  TFont& Font2() { return font2_; }
  std::uint32_t GradientStart() const { return gradientStart_; }
  void SetGradientStart(std::uint32_t color) { gradientStart_ = color; }
  std::uint32_t GradientEnd() const { return gradientEnd_; }
  void SetGradientEnd(std::uint32_t color) { gradientEnd_ = color; }
  std::int32_t ShowAccelChar() const { return showAccelChar_; }
  void SetShowAccelChar(std::int32_t value) { showAccelChar_ = value; }
  // The frame around a docked panel.
  std::uint32_t FrameColor() const { return frame_; }

 protected:
  TFont font1_, font2_;
  std::uint32_t gradientStart_, gradientEnd_, frame_;
  std::int32_t showAccelChar_ = 0;
};

#define PW_DOCKING_STYLE(NAME)                           \
  class NAME : public TcvDockingUIStyle {                \
   public:                                               \
    NAME();                                              \
    static const TClassInfo Class;                       \
    TClass ClassType() const override { return &Class; } \
  };
PW_DOCKING_STYLE(TcvDefaultUIStyle)
PW_DOCKING_STYLE(TcvStandardUIStyle)
PW_DOCKING_STYLE(TcvEnhancedUIStyle)
PW_DOCKING_STYLE(TcvFlatUIStyle)
PW_DOCKING_STYLE(TcvThemedUIStyle)
PW_DOCKING_STYLE(TVS2005DockingStyle)
#undef PW_DOCKING_STYLE

class TcvOfficeXPUIStyle : public TcvDockingUIStyle {
 public:
  TcvOfficeXPUIStyle();
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void Assign(TPersistent* source) override;
  std::int32_t Scheme() const { return scheme_; }
  void SetScheme(std::int32_t scheme);
  std::int32_t SchemeTint() const { return tint_; }
  void SetSchemeTint(std::int32_t tint);

 private:
  void Recolour();
  std::int32_t scheme_ = 1, tint_ = 1;
};

// A new UI style of a registered style class (nil: not a UI style class).
std::unique_ptr<TcvDockingUIStyle> CreateDockingUIStyle(TClass cls);

// The docking style object: how panels dock ("Native" or "VS2005").
class TcvDockingStyle {
 public:
  explicit TcvDockingStyle(WideString className) : className_(std::move(className)) {}
  const WideString& ClassName() const { return className_; }
  std::int32_t Cursor = 0;
  bool Option = true;

 private:
  WideString className_;
};

class TcvDockingManager : public TPublishedComponent {
 public:
  explicit TcvDockingManager(TComponent* owner);
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  void DisableUpdate() { ++disabled_; }
  void EnableUpdate();
  std::int32_t DisableCount() const { return disabled_; }
  void UpdateDocking(bool a, bool b);
  // The (a, b) of every UpdateDocking call.
  const std::vector<std::pair<bool, bool>>& Updates() const { return updates_; }
  // The UI styles.
  std::int32_t StyleCount() const { return static_cast<std::int32_t>(styles_.size()); }
  void ClearStyles();
  TcvDockingUIStyle* AddStyle(TClass cls);
  TcvDockingUIStyle* Style() const { return style_; }
  void SetStyle(TcvDockingUIStyle* style);
  const WideString& DockingStyleClassName() const { return dockingClassName_; }
  void SetDockingStyleClassName(const WideString& name);
  TcvDockingStyle* DockingStyle() const { return dockingStyle_.get(); }
  std::int32_t CaptionButtons() const { return captionButtons_; }
  void SetCaptionButtons(std::int32_t buttons) { captionButtons_ = buttons & 0xFF; }
  std::vector<TControl*> Panels;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void Repaint();
  std::vector<std::unique_ptr<TcvDockingUIStyle>> styles_;
  TcvDockingUIStyle* style_ = nullptr;
  WideString dockingClassName_;
  std::unique_ptr<TcvDockingStyle> dockingStyle_;
  std::int32_t captionButtons_ = 0x0F, disabled_ = 0;
  std::vector<std::pair<bool, bool>> updates_;
};

class TcvDockPanel : public TCustomControl {
 public:
  explicit TcvDockPanel(TComponent* owner);
  ~TcvDockPanel() override;
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  void SetManager(TcvDockingManager* manager);
  TcvDockingManager* Manager() const { return manager_; }
  // The docked caption's height: kCaptionHeight at least, the line of the style's caption font
  // (Font2) and 2 pixels above and below.
  static constexpr std::int32_t kCaptionHeight = 18;
  std::int32_t CaptionHeight();

 protected:
  void PaintWindow(TCanvas& canvas) override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  // The manager's style, or the default one without a manager or style.
  TcvDockingUIStyle& Style();
  TcvDockingManager* manager_ = nullptr;
  TcvDefaultUIStyle fallback_;
};

// ---- Edits, containers and buttons -----------------------------------------------------------

class TcxEditStyleController : public TPublishedComponent {
 public:
  explicit TcxEditStyleController(TComponent* owner) : TPublishedComponent(owner) {}
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  TcxCustomEditStyle& Style() { return style_; }

 private:
  TcxCustomEditStyle style_;
};

class TcxContainer : public TCustomControl {
 public:
  explicit TcxContainer(TComponent* owner);
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  virtual TcxContainerStyle& Style() { return style_; }
  // The inner control fills the container inside its frame.
  void SetInnerControl(TWinControl* inner);
  TWinControl* InnerControl() const { return inner_; }
  void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) override;

  // Whether the keyboard focus is in the container's window or one inside it (its inner
  // control), as the last FocusChanged found it.
  bool ContainerFocused() const { return focused_; }
  // The focus entered or left the container or its inner control: the state follows the focus
  // window now; a change raises OnFocusChanged. The container's own WM_SETFOCUS and WM_KILLFOCUS
  // call it, and an inner control calls it before its own handling of them.
  virtual void FocusChanged();
  TNotifyEvent OnFocusChanged;
  // The wheel turned over the container or its inner control (delta 120 a notch, the pointer's
  // screen point): OnMouseWheel may take it. Answers whether it was taken; an inner control
  // asks before its own handling and leaves a wheel taken here alone.
  using TMouseWheelEvent =
      std::function<void(TObject* sender, TShiftState shift, std::int32_t delta, POINT at, bool& handled)>;
  TMouseWheelEvent OnMouseWheel;
  virtual bool DoMouseWheel(TShiftState shift, std::int32_t delta, POINT at);
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override;

 protected:
  void PaintWindow(TCanvas& canvas) override;
  void Notification(TComponent* component, TOperation operation) override;
  void Place();
  TWinControl* inner_ = nullptr;

 private:
  TcxContainerStyle style_;
  bool focused_ = false;
};

class TcxCustomEdit : public TcxContainer {
 public:
  explicit TcxCustomEdit(TComponent* owner);
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  TcxContainerStyle& Style() override { return editStyle_; }
  TcxCustomEditStyle& EditStyle() { return editStyle_; }
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override;
  // The line of the style's font (the text's) and 8 pixels high, as an edit.
  SIZE ContentSize() override;

 private:
  TcxCustomEditStyle editStyle_;
};

// A one-line vendor edit: typed characters append, Backspace removes; read-only refuses. While
// it has the focus the thread's caret stands after the text (at the edge inside the frame when
// the text is wider), as high as the style font's line.
class TcxTextEdit : public TcxCustomEdit {
 public:
  explicit TcxTextEdit(TComponent* owner);
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  TNotifyEvent OnChange;
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override;
  // The width that shows the whole text in the style's font: 4 pixels before it (inside the
  // frame), the caret and the frame after it.
  std::int32_t TextFitWidth();

 protected:
  void PaintWindow(TCanvas& canvas) override;

 private:
  void UpdateCaret() override;
};

class TcxCheckListBox : public TcxContainer {
 public:
  explicit TcxCheckListBox(TComponent* owner);
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  TcxCustomEditStyle& CheckStyle() { return checkStyle_; }
  TCheckListBox* List() const { return list_; }

 private:
  TcxCustomEditStyle checkStyle_;
  TCheckListBox* list_;
};

class TcxButton : public TButton {
 public:
  explicit TcxButton(TComponent* owner);
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  TcxLookAndFeel& LookAndFeel() { return lookAndFeel_; }
  std::uint8_t PaintStyle() const { return paintStyle_; }
  void SetPaintStyle(std::uint8_t style) { paintStyle_ = style; }
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override;

 protected:
  void PaintWindow(TCanvas& canvas) override;

 private:
  TcxLookAndFeel lookAndFeel_;
  std::uint8_t paintStyle_ = 0;
  bool down_ = false;
};

class TThemedHintWindow : public THintWindow {
 public:
  using THintWindow::THintWindow;
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
};

}  // namespace pw::forms
