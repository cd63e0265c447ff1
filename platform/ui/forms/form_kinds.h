// The further control kinds of the module's forms, on the control base (controls.h): a masked
// edit, a combo box, a flat speed button, a page control with tab sheets, a picture control, a
// list box, a check list, a string grid, a bevel. Each paints itself through the base's canvas
// and takes input as messages; a disabled (or read-only) control refuses input, and each event
// fires once per change of the value it reports.
//
// - TMaskEdit: an edit whose EditMask places characters: "0" a digit, "9" a digit or space,
//   "L"/"l" a letter, "A"/"a" a letter or digit, "C"/"c" any character; other characters are
//   literals, put in by the edit itself. A character that does not fit its place is refused.
// - TComboBox: Items (lines), ItemIndex, Text. csDropDownList is the fixed list: the text is
//   always an item's, keys (Up, Down, Home, End, an item's first letter) move the selection;
//   csDropDown also takes typed text. OnChange once per change of the text.
// - TSpeedButton: a button that paints flat (no frame until pressed) when Flat, with a glyph
//   (a picture with a transparent colour) when it has one.
// - TPageControl / TTabSheet: sheets are children of the page control; tabs at the top or the
//   bottom (TabPosition); a click on a tab or Left/Right while focused switches the page;
//   OnChange once per switch. Its LookAndFeel draws the tabs.
// - TImage: a picture (pixels), drawn at its top-left corner, centred or stretched; without
//   one, a framed placeholder.
// - TListBox: Items, ItemIndex; a click on a row or Up/Down select; OnClick once per change. The
//   chosen row shows in the highlight colour while the list has the focus, else in the inactive
//   caption's colour (the inactive selection, the same in every scheme).
// - TCheckListBox: a list box with a box per item; a click on the box or Space toggles it,
//   OnClickCheck once per toggle; "States" publishes the boxes as "0"/"1" per item.
// - TStringGrid: ColCount x RowCount cells with FixedCols / FixedRows headers; a click selects a
//   cell; with Editing, typing starts an edit of the cell (the first character replaces the
//   text), Enter ends it (OnSetEditText once, when the text changed), Escape drops it.
// - TBevel: a box, frame or line, lowered or raised.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "platform/ui/forms/controls.h"
#include "platform/ui/forms/look_and_feel.h"

namespace pw::forms {

// The user's pick of an item (wParam: its index) from a combo box's list or a list box: one
// change, refused like any input by a disabled or read-only control.
inline constexpr unsigned CM_USERSELECT = CM_BASE + 40;

class TMaskEdit : public TEdit {
 public:
  explicit TMaskEdit(TComponent* owner) : TEdit(owner) {}
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  const WideString& EditMask() const { return mask_; }
  void SetEditMask(const WideString& mask) { mask_ = mask; }
  // Whether the character fits the mask at a position (literals answer for themselves).
  bool Fits(std::size_t position, char16_t c) const;
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override;

 private:
  WideString mask_;
};

// Lines of a text (CR LF, LF or CR) and back (CR LF).
std::vector<WideString> SplitLines(const WideString& text);
WideString JoinLines(const std::vector<WideString>& lines);

enum class TComboBoxStyle { csDropDown, csDropDownList };

class TComboBox : public TCustomControl {
 public:
  explicit TComboBox(TComponent* owner);
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle style) { style_ = style; }
  const std::vector<WideString>& Items() const { return items_; }
  void SetItems(std::vector<WideString> items);
  std::int32_t ItemIndex() const { return index_; }
  void SetItemIndex(std::int32_t index);
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  bool DroppedDown() const { return dropped_; }
  // The width that shows the longest item whole in the font: the text, its start (2 pixels),
  // the drop-down button (17) and its gap (1), within the border.
  std::int32_t ItemsWidth();
  TNotifyEvent OnChange;
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override;
  // The font's line and 8 pixels high, as an edit.
  SIZE ContentSize() override;

 protected:
  void MakeParams(CreateParams& params) override;
  void PaintWindow(TCanvas& canvas) override;
  RECT NonClient() const override { return {2, 2, 2, 2}; }

 private:
  void Select(std::int32_t index);
  void TypeText(const WideString& text);
  // csDropDown takes typed text: while it has the focus the caret stands after the text (before
  // the drop-down button when the text reaches it), as high as the font's line.
  void UpdateCaret() override;
  std::vector<WideString> items_;
  std::int32_t index_ = -1;
  TComboBoxStyle style_ = TComboBoxStyle::csDropDown;
  bool dropped_ = false;
};

class TSpeedButton : public TButton {
 public:
  explicit TSpeedButton(TComponent* owner);
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  bool Flat() const { return flat_; }
  void SetFlat(bool flat) {
    flat_ = flat;
    Invalidate();
  }
  // A picture drawn centred instead of the caption (pixels of the transparent colour, 0xRRGGBB,
  // show the button's face); nil: none.
  void SetGlyph(std::shared_ptr<const graphics::Bitmap> glyph, std::uint32_t transparent) {
    glyph_ = std::move(glyph);
    transparent_ = transparent & 0xFFFFFF;
    Invalidate();
  }
  const graphics::Bitmap* Glyph() const { return glyph_.get(); }
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override;

 protected:
  void PaintWindow(TCanvas& canvas) override;

 private:
  bool flat_ = true, down_ = false;
  std::shared_ptr<const graphics::Bitmap> glyph_;
  std::uint32_t transparent_ = 0xFFFFFF;
};

class TPageControl;

class TTabSheet : public TCustomControl {
 public:
  explicit TTabSheet(TComponent* owner);
  ~TTabSheet() override;
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  TPageControl* PageControl() const { return pageControl_; }
  // Makes the sheet a page of the control (its child, the last page); nil takes it out.
  void SetPageControl(TPageControl* control);
  std::int32_t PageIndex() const;

 private:
  TPageControl* pageControl_ = nullptr;
  friend class TPageControl;
};

enum class TTabPosition { tpTop, tpBottom };

class TPageControl : public TCustomControl {
 public:
  explicit TPageControl(TComponent* owner);
  ~TPageControl() override;
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  std::int32_t PageCount() const { return static_cast<std::int32_t>(pages_.size()); }
  TTabSheet* Pages(std::int32_t index) const { return pages_.at(static_cast<std::size_t>(index)); }
  std::int32_t ActivePageIndex() const { return active_; }
  void SetActivePageIndex(std::int32_t index);
  TTabSheet* ActivePage() const { return active_ >= 0 ? Pages(active_) : nullptr; }
  TTabPosition TabPosition() const { return tabPosition_; }
  void SetTabPosition(TTabPosition position);
  TcxLookAndFeel& LookAndFeel() { return lookAndFeel_; }
  // A tab's rectangle in the control's client area (empty for an index outside the pages): as
  // wide as its caption and 8 pixels (half the line at a larger font) on each side, TabHeight
  // high.
  RECT TabRect(std::int32_t index);
  // The tabs' height: kTabHeight at least, the font's line and 3 pixels above and below.
  std::int32_t TabHeight();
  // The width that shows every tab whole: the tabs from 2 pixels in, and the 2 pixels the active
  // one grows on each side.
  std::int32_t TabsWidth();
  // The index of the page of a caption (ignoring case and "&" marks), -1 when none.
  std::int32_t IndexOfCaption(const WideString& caption) const;
  TNotifyEvent OnChange;
  void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) override;
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override;
  static constexpr std::int32_t kTabHeight = 20;

 protected:
  void PaintWindow(TCanvas& canvas) override;

 private:
  void LayoutPages();
  void AddPage(TTabSheet* sheet);
  void RemovePage(TTabSheet* sheet);
  void Switch(std::int32_t index, bool notify);
  // The tabs' widths and height, measured again when the font or a caption changed.
  void MeasureTabs();
  std::vector<TTabSheet*> pages_;
  std::vector<std::int32_t> tabWidths_;
  std::int32_t tabHeight_ = kTabHeight;
  WideString tabKey_;
  std::int32_t active_ = -1;
  TTabPosition tabPosition_ = TTabPosition::tpTop;
  TcxLookAndFeel lookAndFeel_;
  friend class TTabSheet;
};

class TImage : public TGraphicControl {
 public:
  explicit TImage(TComponent* owner);
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  void SetPicture(std::shared_ptr<const graphics::Bitmap> picture);
  const graphics::Bitmap* Picture() const { return picture_.get(); }
  bool Stretch() const { return stretch_; }
  void SetStretch(bool stretch) { stretch_ = stretch, Invalidate(); }
  bool Center() const { return center_; }
  void SetCenter(bool center) { center_ = center, Invalidate(); }
  void Paint(TCanvas& canvas) override;

 private:
  std::shared_ptr<const graphics::Bitmap> picture_;
  bool stretch_ = false, center_ = false;
};

class TListBox : public TCustomControl {
 public:
  explicit TListBox(TComponent* owner);
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  const std::vector<WideString>& Items() const { return items_; }
  virtual void SetItems(std::vector<WideString> items);
  std::int32_t ItemIndex() const { return index_; }
  void SetItemIndex(std::int32_t index);
  std::int32_t ItemHeight() const { return itemHeight_; }
  // The width that shows the longest item whole in the font: the text after its start
  // (TextLeft) and 2 pixels, within the border.
  std::int32_t ItemsWidth();
  // The row under a client point, -1 when none.
  std::int32_t ItemAtPos(std::int32_t y) const;
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override;

 protected:
  void MakeParams(CreateParams& params) override;
  void PaintWindow(TCanvas& canvas) override;
  RECT NonClient() const override { return {2, 2, 2, 2}; }
  virtual std::int32_t TextLeft() const { return 2; }
  virtual void PaintItemExtra(TCanvas&, std::int32_t /*index*/, const RECT& /*row*/) {}
  // Selects an index from input: the click event once when it changed.
  void Select(std::int32_t index);
  // The vertical bar while the rows do not fit (range: the rows; page: the rows shown).
  void UpdateScrollBar();
  // Shows the rows from `top` on (kept within the rows).
  void ScrollRows(std::int32_t top);
  // The rows follow the font: its text's height and 3 pixels, at least minItemHeight_.
  void FitItemHeight();
  std::vector<WideString> items_;
  std::int32_t index_ = -1, itemHeight_ = 16, minItemHeight_ = 16, top_ = 0;
};

class TCheckListBox : public TListBox {
 public:
  explicit TCheckListBox(TComponent* owner) : TListBox(owner) {}
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  void SetItems(std::vector<WideString> items) override;
  bool Checked(std::int32_t index) const;
  void SetChecked(std::int32_t index, bool checked);
  TNotifyEvent OnClickCheck;
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override;

 protected:
  std::int32_t TextLeft() const override { return 18; }
  void PaintItemExtra(TCanvas& canvas, std::int32_t index, const RECT& row) override;

 private:
  void Toggle(std::int32_t index);
  std::vector<bool> checked_;
};

class TStringGrid : public TCustomControl {
 public:
  explicit TStringGrid(TComponent* owner);
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  std::int32_t ColCount() const { return cols_; }
  std::int32_t RowCount() const { return rows_; }
  void SetColCount(std::int32_t n);
  void SetRowCount(std::int32_t n);
  std::int32_t FixedCols() const { return fixedCols_; }
  std::int32_t FixedRows() const { return fixedRows_; }
  void SetFixedCols(std::int32_t n) { fixedCols_ = n, Invalidate(); }
  void SetFixedRows(std::int32_t n) { fixedRows_ = n, FitCells(), Invalidate(); }
  // Cells by column and row; reading outside the grid answers "".
  WideString Cells(std::int32_t col, std::int32_t row) const;
  void SetCells(std::int32_t col, std::int32_t row, const WideString& text);
  std::int32_t Col() const { return col_; }
  std::int32_t Row() const { return row_; }
  // Selects a cell (not a fixed one); an edit in progress ends first.
  void SelectCell(std::int32_t col, std::int32_t row);
  bool Editing() const { return editing_; }
  void SetEditing(bool editing) { editing_ = editing; }
  bool EditorActive() const { return editorActive_; }
  // The cell's rectangle in the client area.
  RECT CellRect(std::int32_t col, std::int32_t row) const;
  // The cells follow the font: a row is its line and 5 pixels high (18 at least), a column as
  // wide as the fixed rows' captions and 3 pixels on each side (64 at least); a cell's other
  // text is cut by its column.
  std::int32_t DefaultColWidth() const { return colWidth_; }
  std::int32_t DefaultRowHeight() const { return rowHeight_; }
  // The size that shows every cell: the columns and rows with their lines, within the border.
  SIZE CellsSize() const;
  std::function<void(TObject* sender, std::int32_t col, std::int32_t row, const WideString& value)> OnSetEditText;
  TNotifyEvent OnSelectCell;
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override;

 protected:
  void MakeParams(CreateParams& params) override;
  void PaintWindow(TCanvas& canvas) override;
  RECT NonClient() const override { return {1, 1, 1, 1}; }

 private:
  void EndEdit(bool keep);
  // Fits the rows and columns to the font and the fixed rows' captions.
  void FitCells();
  // While a cell is edited and the grid has the focus, the caret after the edited text.
  void UpdateCaret() override;
  std::int32_t cols_ = 5, rows_ = 5, fixedCols_ = 1, fixedRows_ = 1, col_ = 1, row_ = 1;
  std::int32_t colWidth_ = 64, rowHeight_ = 18;
  std::vector<std::vector<WideString>> cells_;  // [row][col]
  bool editing_ = false, editorActive_ = false;
  WideString editText_;
};

// A panel whose children may reach below its client area: a vertical scroll bar shows while
// they do (UpdateScrollRange after the children were placed or the box was resized), and its
// positions move the children up and down. Children crossing the bar's place are narrowed when
// the bar appears. ScrollInView brings a child (or a child's child) fully into view, as a user
// scrolls to what they use; ScrollControlIntoView does that in every scroll box above a control.
//
// With WholeRows the box shows only whole rows: a control cut by the bottom edge (with what
// starts beside it) is not shown; the box's client area ends above it, and the strip below (the
// box's colour, beside the bar too) is its frame. The rows are the box's innermost visible
// controls (a windowed child's own children; a control taller than the view stays cut). The
// scroll range is that of the whole height, so the last rows show whole at its end; a position
// never cuts a row at the top edge (scrolling down goes past such a row, up to its top).
class TScrollBox : public TPanel {
 public:
  explicit TScrollBox(TComponent* owner);
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  std::int32_t ScrollPos() const { return pos_; }
  // The height of the children, from the top of the first to the bottom of the last, scrolled
  // to 0.
  std::int32_t ContentHeight() const;
  void UpdateScrollRange();
  void ScrollTo(std::int32_t pos);
  void ScrollInView(TControl* control);
  bool WholeRows() const { return wholeRows_; }
  void SetWholeRows(bool whole);
  // The height of the view: the client area and the strip below it (0 without WholeRows).
  std::int32_t ViewHeight();
  std::int32_t HiddenStrip() const { return strip_; }
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override;

 private:
  // Sets the strip below the last whole row at the scroll position the box has now.
  void FitWholeRows();
  std::int32_t pos_ = 0, strip_ = 0;
  bool wholeRows_ = false;
};
void ScrollControlIntoView(TControl* control);

enum class TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum class TBevelStyle { bsLowered, bsRaised };

class TBevel : public TGraphicControl {
 public:
  explicit TBevel(TComponent* owner);
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  void PublishedProperties(TPropList& list) override;
  TBevelShape Shape() const { return shape_; }
  void SetShape(TBevelShape shape) { shape_ = shape, Invalidate(); }
  TBevelStyle Style() const { return style_; }
  void SetStyle(TBevelStyle style) { style_ = style, Invalidate(); }
  void Paint(TCanvas& canvas) override;

 private:
  TBevelShape shape_ = TBevelShape::bsBox;
  TBevelStyle style_ = TBevelStyle::bsLowered;
};

}  // namespace pw::forms
