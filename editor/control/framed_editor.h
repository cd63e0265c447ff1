// The framed editor that forms place: an editor control inside a container of the vendor kinds
// (its frame, its look and feel) with scroll bars of the container's own laid exactly over the
// editor's system bars.
//
// - TcxScrollBar: a control with a kind (horizontal, vertical), a range, a page and a position
//   (the position kept in Min .. Max - max(Page - 1, 0)); drawn flat in its look and feel's
//   colours (track, thumb, two arrow buttons); a left press scrolls as the layer's bars do (the
//   arrows a line, the track a page, the thumb dragged with SB_THUMBTRACK and placed with
//   SB_THUMBPOSITION, SB_ENDSCROLL at the release), each code through OnScroll.
// - TcxScrollBarLookAndFeel: a look and feel that follows a master while its own values are not
//   assigned.
// - TInnerEdit: the editor inside. It makes two hidden bars whose master look and feel is its
//   own; after the editor updates its system bars, and after WM_WINDOWPOSCHANGED, WM_HSCROLL,
//   WM_VSCROLL and WM_MOUSEWHEEL, each vendor bar shows where the system bar shows (its screen
//   rectangle converted to the container's client coordinates: the bars are the container's
//   children, over the editor) with the system bar's range, page and position, and hides
//   otherwise. Nothing is placed while the process-wide switch (`VendorScrollBars`) is off: the
//   system bars show then. The vendor bars' codes scroll the editor as its system bars would.
//   With both bars shown the corner between them is filled with the button face colour. Inside
//   a container it takes the characters and Tab (not with Ctrl) from the dialog; the container
//   is told of the focus coming or going (FocusChanged) before the editor's own handling, unless
//   the focus only moves within the editor's window, and is asked about the wheel first
//   (DoMouseWheel: a wheel it takes does not scroll the editor); and a change of its enabled
//   state makes the container repaint.
// - TcxFramedEditor: the container (a border extent of 2 pixels each side) with its TInnerEdit
//   "cvEditor" (no tab stop) as the inner control; the focus the container takes goes on to it.
//
// The settings vocabulary of the host's editor options is declared here as constants; nothing
// in the module reads it.
//
// User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "editor/control/editor.h"
#include "platform/ui/forms/look_and_feel.h"
#include "platform/ui/forms/vendor_kinds.h"

namespace pw::editor {

// Whether framed editors lay scroll bars of their own over the system ones (on unless turned off).
bool& VendorScrollBars();

class TcxScrollBarLookAndFeel : public forms::TcxLookAndFeel {
 public:
  // The master's kind while the own kind is not assigned (nil: the own one).
  forms::TcxLookAndFeel* Master = nullptr;
  std::int32_t EffectiveKind() const {
    return Master && !(AssignedValues() & forms::lfvKind) ? Master->Kind() : Kind();
  }
};

enum class TScrollBarKind { sbHorizontal, sbVertical };

class TcxScrollBar : public forms::TCustomControl {
 public:
  explicit TcxScrollBar(TComponent* owner);
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  TScrollBarKind Kind = TScrollBarKind::sbVertical;
  std::int32_t Min() const { return min_; }
  std::int32_t Max() const { return max_; }
  std::int32_t PageSize() const { return page_; }
  std::int32_t Position() const { return position_; }
  // Range, page and position together (the position clamped); repaints when they change.
  void SetScrollParams(std::int32_t min, std::int32_t max, std::int32_t position, std::int32_t page);
  void SetPosition(std::int32_t position) { SetScrollParams(min_, max_, position, page_); }
  TcxScrollBarLookAndFeel& LookAndFeel() { return lookAndFeel_; }
  // A scroll code (SB_ and the position for the thumb codes); the handler may change the
  // position it is given, which the bar then takes.
  std::function<void(TObject* sender, int code, std::int32_t& position)> OnScroll;

  // The bar's parts along its length: the arrow button size and the thumb's offsets.
  std::int32_t ButtonSize() const;
  void ThumbBounds(std::int32_t& top, std::int32_t& bottom) const;

  void MouseDown(forms::TMouseButton button, forms::TShiftState shift, std::int32_t x, std::int32_t y) override;
  void MouseMove(forms::TShiftState shift, std::int32_t x, std::int32_t y) override;
  void MouseUp(forms::TMouseButton button, forms::TShiftState shift, std::int32_t x, std::int32_t y) override;

 protected:
  void PaintWindow(forms::TCanvas& canvas) override;

 private:
  std::int32_t Length() const { return Kind == TScrollBarKind::sbVertical ? Height() : Width(); }
  std::int32_t Along(std::int32_t x, std::int32_t y) const { return Kind == TScrollBarKind::sbVertical ? y : x; }
  void Fire(int code, std::int32_t position);
  std::int32_t min_ = 0, max_ = 100, page_ = 0, position_ = 0;
  TcxScrollBarLookAndFeel lookAndFeel_;
  bool pressed_ = false, thumb_ = false;
  std::int32_t pressOffset_ = 0, pressPosition_ = 0, trackPosition_ = 0;
};

class TcxFramedEditor;

class TInnerEdit : public TcvEditor {
 public:
  explicit TInnerEdit(TComponent* owner);
  ~TInnerEdit() override;
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  TcxScrollBar* HorzScrollBar() const { return hBar_; }
  TcxScrollBar* VertScrollBar() const { return vBar_; }
  forms::TcxLookAndFeel& LookAndFeel() { return lookAndFeel_; }
  TcxFramedEditor* Container = nullptr;
  // The vendor bars over the system bars (see above).
  void PlaceScrollBars();
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void PlaceBar(TcxScrollBar& bar, int which);
  void FillCorner();
  TcxScrollBar* hBar_ = nullptr;
  TcxScrollBar* vBar_ = nullptr;
  forms::TcxLookAndFeel lookAndFeel_;
  std::int32_t barUpdates_ = 0;
  bool placing_ = false;
};

class TcxFramedEditor : public forms::TcxContainer {
 public:
  explicit TcxFramedEditor(TComponent* owner);
  ~TcxFramedEditor() override;
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  TInnerEdit& Editor() const { return *editor_; }
  // The container's border extent (3 each side) less 1.
  RECT GetBorderExtent() const { return {2, 2, 2, 2}; }
  // The focus that the container takes goes on to the editor inside, so keys reach it.
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override;

 private:
  TInnerEdit* editor_ = nullptr;  // owned as a component
};

// ---- The host's editor settings vocabulary ---------------------------------------------------

inline constexpr const char16_t* kEditorDefaultFont = u"Courier New";
inline constexpr std::array<const char16_t*, 11> kEditorOptionKeys = {
    u"Borland.EditOptions.Default", u"Borland.EditOptions.Pascal",  u"Borland.EditOptions.C",
    u"Borland.EditOptions.Default", u"Borland.EditOptions.Default", u"Borland.EditOptions.Default",
    u"Borland.EditOptions.Default", u"Borland.EditOptions.Default", u"Borland.EditOptions.C#",
    u"Borland.EditOptions.C#",      u"Borland.EditOptions.Default"};
inline constexpr std::array<const char16_t*, 11> kEditorSchemeNames = {u"Default", u"Default", u"C/C++",   u"Default",
                                                                       u"Default", u"Default", u"Fortran", u"Default",
                                                                       u"Default", u"Default", u"Default"};
inline constexpr std::array<const char16_t*, 11> kEditorLanguageNames = {
    u"Plain Text", u"Plain Text",  u"C/C++",  u"Basic", u"Visual JSharp", u"COBOL",
    u"Plain Text", u"Disassembly", u"CSharp", u"F#",    u"HTML"};
inline constexpr std::array<const char16_t*, 11> kEditorLineComments = {u"// ", u"// ", u"// ", u"' ",  u"// ", u"* ",
                                                                        u"! ",  u"; ",  u"// ", u"// ", u"// "};
struct TEditorHighlightingAction {
  const char16_t* Key;
  const char16_t* Caption;
  const char16_t* Hint;
  const char16_t* MenuCaption;
};
inline constexpr std::array<TEditorHighlightingAction, 4> kEditorHighlightingActions = {{
    {u"{A6BF79BD-D47A-4886-9AC8-8F21225BBB9A}", u"Apply Default Highlighting",
     u"Applies the default highlighting scheme.", u"&Restore Default Highlighting"},
    {u"{B2BE6EA3-65F2-4B26-BA5D-CD60BD17126F}", u"Apply BDS Highlighting", u"Applies the BDS highlighting scheme.",
     u"&Import BDS Highlighting"},
    {u"{DBB620D3-C6E5-4D46-9269-65E31A40E2F3}", u"Import Delphi Highlighting",
     u"Imports Borland Delphi's highlighting scheme.", u"&Import Delphi Highlighting"},
    {u"{3709F9D3-E018-478C-99AF-757B9F5A6DFF}", u"Import Visual Studio Highlighting",
     u"Imports Microsoft Visual Studio's highlighting scheme.", u"&Import Visual Studio Highlighting"},
}};

}  // namespace pw::editor
