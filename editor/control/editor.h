// TcvEditor: the code-editor control on screen, a face over units with one role each. It is the
// control as its parts see it (TcvEditorIntf), a windowed control of the control base, the target
// of the key map's commands (TateKeyCommands: each family runs its executor) and the editor of its
// current source (TateSourceEditor). The face keeps the window, the properties, the sources and
// the highlighter, the events, the keys and the window's caret, and answers the window's messages
// (editor_messages.cpp); everything else it hands to the unit of that role, which alone changes
// its own state and is reached through its accessor (the paint context, which the painter reads,
// is written by several, each its own fields: the paint pass, the marks' bracket pair, the mouse's
// hyper string, the face's transparent colour):
//
//   WordWrap()    TateWordWrap          the rows of the text: the word wrap's use of its index
//   View()        TateEditorView        top row, left column, scroll bars, wheel, points, repaints
//   Selection()   TateCaretSelection    the caret, the selection, the caret's moves
//   SelStrings()  TateSelStrings        the selection as lines of text; deleting it
//   Marks()       TateEditorMarks       the block anchor, the line markers, the bracket pair
//   Edits()       TateTextEdits         edits at the caret and over the selection, blocks
//   Clipboard()   TateEditorClipboard   copy, cut, paste; the RTF document of a range
//   Typing()      TateTyping            typed characters and input-method results
//   Commands()    TateCommandExecutors  the command executors
//   Mouse()       TateEditorMouse       the mouse: selections, drags, margin, gutter, cursors
//   (the paint)   TatePaintPass         the painting pass that feeds the painter
//
// editor/README.md draws the map and the roads of an event through the units.
//
// It owns a source (made with the control, the control its editor) and may be attached to
// another (`SetSource`): every text operation goes to the attached source while there is one;
// detaching brings the own source back with its text as it was. Attaching a source that is no
// TateEditorSource raises "The instance of TateEditorSource expected" and changes nothing; a
// freed attached source detaches itself (free notification). A change of the current source
// reaches the control (SourceChanged), which tells the units in turn: the rows, the view, the
// lines in view scanned, the bracket pair and the selection after a caret move, the events.
//
// The window (CreateWnd) is a child window of the parent control's window, or of `ParentWindow`
// when the control has no parent, or of its owner's window while the owner is a windowed
// control being read from a stream; without any, `Handle` raises EInvalidOperation naming the
// control. Its class is a Unicode class named after the control's class ("TcvEditor"; registered
// once, a second control finds it registered), the window subclassed with the controls'
// procedure. Once made, the window gets the font, its flat scroll bars when the visual
// properties ask for them, the rows of the text and its scroll bars. A change of the border
// style makes the window again (RecreateWnd). A WM_SIZE only posts WM_USER + 999, which updates
// the scroll bars later. The messages the control answers are listed in editor_messages.cpp.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "editor/control/caret_selection.h"
#include "editor/control/control_site.h"
#include "editor/control/editor_clipboard.h"
#include "editor/control/editor_commands.h"
#include "editor/control/editor_marks.h"
#include "editor/control/editor_mouse.h"
#include "editor/control/editor_paint.h"
#include "editor/control/editor_view.h"
#include "editor/control/key_map.h"
#include "editor/control/painter.h"
#include "editor/control/selection_lines.h"
#include "editor/control/text_edits.h"
#include "editor/control/typing.h"
#include "editor/control/word_wrap.h"
#include "editor/highlight/highlighter.h"
#include "editor/source/editor_source.h"
#include "platform/com/comptr.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/forms/controls.h"

namespace pw::editor {

inline constexpr unsigned WM_EDITOR_UPDATE_SCROLLBARS = 0x0400 + 999;  // WM_USER + 999
inline constexpr unsigned WM_MOUSEWHEEL_ = 0x020A;
inline constexpr unsigned WM_GETDLGCODE_ = 0x0087, WM_IME_COMPOSITION_ = 0x010F, WM_IME_CHAR = 0x0286;

// Puts the module's cursors "HANDPT", "DRAGMOVE" and "DRAGCOPY" into the screen's cursor table
// as 91, 92 and 93. The first control made calls it; it does its work once, unless a cursor was
// missing from the resources then (a later call tries the missing ones again).
void LoadEditorCursors();

// The factory's key processor, the one a control is made with: the common bindings
// (TateKeysCustomProcessor). Owners that want the whole key map give a control a
// TateKeysDefaultProcessor.
TateKeysProcessor* CreateDefaultKeysProcessor();

class TcvEditor : public forms::TCustomControl,
                  public TcvEditorIntf,
                  public TateKeyCommands,
                  public TateSourceEditor,
                  private TateControlSite {
 public:
  explicit TcvEditor(TComponent* owner);
  ~TcvEditor() override;
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }

  // ---- Sources
  TateEditorSource& GetSource() const override { return attached_ ? *attached_ : *ownSource_; }
  TateEditorSource& OwnSource() const { return *ownSource_; }
  TateEditorSource* AttachedSource() const { return attached_; }
  TateStrings& GetStrings() const { return GetSource().Strings(); }
  // Attaches (nil: detaches). Raises Exception("The instance of TateEditorSource expected")
  // for a source of another class, leaving the attachment as it was.
  void SetSource(TComponent* source);
  void SetReadOnly(bool value) { GetSource().SetReadOnly(value); }

  // ---- Units
  TateWordWrap& WordWrap() { return wrap_; }
  TateEditorView& View() { return view_; }
  TateCaretSelection& Selection() { return selection_; }
  TateSelStrings& SelStrings() { return selLines_; }
  TateEditorMarks& Marks() { return marks_; }
  TateTextEdits& Edits() { return edits_; }
  TateEditorClipboard& Clipboard() { return clipboard_; }
  TateTyping& Typing() { return typing_; }
  TateCommandExecutors& Commands() { return commands_; }
  TateEditorMouse& Mouse() { return mouse_; }

  // ---- Parts
  TatePainter& Painter() { return *painter_; }
  TateContext& Context() { return context_; }
  // The word-wrap index, made again first when a change of the width or the font left it stale.
  TateWrapList& WrapList() { return wrap_.Rows(); }
  TateVisualProperties& VisualProperties() { return *visual_; }
  TateEditorProperties& EditorProperties() { return *editorProps_; }
  // The current highlighter (the control's own one until another is given; not owned then).
  // Giving one invalidates every row of the current source's lines, which are scanned again
  // with its root state as the start state; switching the source does the same for the new one.
  TateHighLighter* Highlighter() const override { return highlighter_; }
  TateHighLighter* OwnHighlighter() const { return ownHighlighter_.get(); }
  void SetHighlighter(TateHighLighter* highlighter);
  TateKeysProcessor* KeysProcessor() const { return keys_.get(); }
  // Takes ownership; frees the one before; binds the new one to the control.
  void SetKeysProcessor(TateKeysProcessor* processor);

  // ---- Properties
  // Published besides the control's own: TransparentColor (default clWindow), kept in the context.
  void PublishedProperties(TPropList& list) override;
  std::uint32_t TransparentColor() const { return context_.TransparentColor; }
  void SetTransparentColor(std::uint32_t color) { context_.TransparentColor = color; }
  std::uint8_t ScrollBars() const { return view_.ScrollBars(); }
  void SetScrollBars(std::uint8_t value) { view_.SetScrollBars(value); }
  std::uint8_t Options() const override { return options_; }
  void SetOptions(std::uint8_t value);
  bool HideSelection() const { return hideSelection_; }
  void SetHideSelection(bool value);
  std::uint8_t BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(std::uint8_t value);
  bool HideScrollBars() const { return view_.HideScrollBars(); }
  void SetHideScrollBars(bool value) { view_.SetHideScrollBars(value); }
  bool WantTabs = false;
  bool WantReturns = true;
  HWND ParentWindow = 0;
  // Whether the window's flat scroll bars were initialised.
  bool FlatScrollBarsActive() const { return flatScrollBars_; }
  // The numbers the gutter shows (nil: the lines' own); held while set.
  IateLineNumberProvider* LineNumberProvider() const { return lineNumbers_.Get(); }
  void SetLineNumberProvider(IateLineNumberProvider* provider);
  // The font's change: the painter takes the control's font; the rows are made again at the
  // next read; the view is repainted.
  void FontChanged();
  void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) override;
  // After a change of the visual properties (TateEditorView::PropertiesChanged).
  void VisualPropertiesChanged() { view_.PropertiesChanged(); }
  // The highlight style index of the character at 0-based `column` of `line` (columns of the
  // tab-expanded line, as the highlighter scanned it); -1 when the line has no style data or
  // the column lies beyond it.
  std::int32_t GetCharStyle(std::int32_t line, std::int32_t column) const override;
  // A style index kept for the word-wrap computation to compare with GetCharStyle (-1: none).
  virtual std::int32_t GetStyleIndex() const { return styleIndex_; }
  virtual void SetStyleIndex(std::int32_t index) { styleIndex_ = index; }
  // The control itself (for the parts that hold it through its interfaces).
  virtual TcvEditor* GetControl() { return this; }

  // ---- The view, the caret and the selection: their units' members the control's callers use
  std::int32_t TopLine() const { return view_.TopLine(); }
  void SetTopLine(std::int32_t row) { view_.SetTopLine(row); }
  std::int32_t LeftChar() const { return view_.LeftChar(); }
  void SetLeftChar(std::int32_t column) { view_.SetLeftChar(column); }
  std::int32_t DisplayRowCount() const { return wrap_.DisplayRowCount(); }
  std::int32_t MaxTopLine() const { return wrap_.MaxTopLine(); }
  void UpdateScrollBars() { view_.UpdateScrollBars(); }
  std::int32_t GetScrollPos(int bar) { return view_.GetScrollPos(bar); }
  void BeginUpdate() { view_.BeginUpdate(); }
  void EndUpdate() { view_.EndUpdate(); }
  void MakeVisible(const TPoint& pos) { view_.MakeVisible(pos); }
  POINT TextToClient(const TPoint& pos) { return view_.TextToClient(pos); }
  TPoint ClientToText(const POINT& point) { return view_.ClientToText(point); }
  // The lines of the first and last rows the last paint showed (-1: none).
  std::int32_t FirstPaintedLine() const { return paint_.FirstPaintedLine(); }
  std::int32_t LastPaintedLine() const { return paint_.LastPaintedLine(); }
  std::uint8_t SelectionMode() const { return selection_.SelectionMode(); }
  TRect SelectionRect() const { return selection_.SelectionRect(); }
  TRect GetSelectionRect() const { return selection_.GetSelectionRect(); }
  bool SelAvail() const { return selection_.SelAvail(); }
  void SelectAll() { selection_.SelectAll(); }
  void ClearSelection() { selLines_.DeleteSelected(); }
  WideString GetSelText() const { return selLines_.GetSelText(); }
  void SetSelText(const WideString& text) { edits_.SetSelText(text); }
  // Whether line's marker is on, and its kind (TateEditorMarks).
  bool LineMarker(std::int32_t line, std::int32_t* kind = nullptr) const { return marks_.LineMarker(line, kind); }

  // ---- Commands (TateCommandExecutors)
  void ExecuteMoveCommand(TateCommand command) override { commands_.ExecuteMoveCommand(command); }
  void ExecuteSelectCommand(TateCommand command) { commands_.ExecuteSelectCommand(command); }
  void ExecuteBlockSelectCommand(TateCommand command) { commands_.ExecuteBlockSelectCommand(command); }
  void ExecuteDeleteCommand(TateCommand command) { commands_.ExecuteDeleteCommand(command); }
  void ExecuteLineCommand(TateCommand command) { commands_.ExecuteLineCommand(command); }
  void ExecuteCommand(TateCommand command) { commands_.ExecuteCommand(command); }
  // ToggleOverwrite toggles the typing's OverwriteMode, which the window's caret shows.
  void ExecuteInsertModeCommand(TateCommand command);

  // ---- Keys and the window's caret (editor_messages.cpp, editor.cpp)
  // The key processor first: a key it runs (or Ctrl+Space) is handled and the character that
  // follows types nothing. Enter without WantReturns and Tab without WantTabs are the dialog's,
  // unless Ctrl is held (then they act as plain Enter and Tab). No processor: no binding.
  virtual void KeyDown(std::uint16_t& key, std::uint8_t shift);
  virtual void KeyUp(std::uint16_t& key, std::uint8_t shift);
  // WM_GETDLGCODE: arrows, characters and all keys; Tab with WantTabs; without WantReturns no
  // "all keys".
  LRESULT DialogCode() const;
  // Shift, Alt and Ctrl held (kShift, kAlt, kCtrl) as the layer's keyboard state has them.
  static std::uint8_t KeyShiftState();
  bool KeyHandled = false;
  bool CaretAlwaysVisible = false;
  // The caret (2 pixels wide, or over the character after it in overwrite mode with
  // OverwriteCaret) at the caret's client point while the control has the focus (not with
  // ScrollLockMode) or CaretAlwaysVisible; none left of the gutter's edge; `destroyIt` removes
  // it unless CaretAlwaysVisible. The composition window goes to the caret.
  void UpdateCaret(bool destroyIt);
  void UpdateCompositionWindow();

  // ---- Events
  std::function<void(TcvEditor* sender, bool vertical, std::int32_t code)> OnScroll;
  std::function<void(TcvEditor*sender)> OnTopLine, OnLeftChar;
  // The source's change flags (1 << kind: 2 caret moved, 4 rescanned, 8 selection set, 16 lines
  // changed, 32 line count changed, 512 outline rebuilt); the selection change follows a caret
  // move or changed lines.
  std::function<void(TcvEditor* sender, std::uint16_t flags)> OnChange;
  std::function<void(TcvEditor* sender)> OnSelectionChange;
  std::function<void(TcvEditor*sender, std::uint16_t&key, std::uint8_t shift)> OnKeyDown, OnKeyUp;
  std::function<void(TcvEditor* sender, char16_t& key)> OnKeyPress;
  // After a typed character was inserted (completion and bracket handling belong to the owner).
  std::function<void(TcvEditor* sender, char16_t ch)> OnTypedChar;
  // Fired with (line, zone, shift, icon index) for a gutter click outside the outline tree; the
  // index is the line's icon under the point, -1 where none is.
  std::function<void(TcvEditor* sender, std::int32_t line, std::int32_t zone, forms::TShiftState shift,
                     std::int32_t icon)>
      OnGutterClick;
  // Whether the word (1-based bounds) of a line under the pointer is a hyper string.
  std::function<bool(TcvEditor* sender, std::int32_t line, std::int32_t wordStart, std::int32_t wordEnd)> OnHyperString;
  std::function<void(TcvEditor* sender)> OnStartDrag;
  // Fired when the pointer leaves the control (CM_MOUSELEAVE); then the hyper string under it is
  // cleared and the cursor chosen again.
  std::function<void(TcvEditor* sender)> OnMouseLeave;

  // ---- The mouse (TateEditorMouse; the control base's event fires inside each)
  void MouseDown(forms::TMouseButton button, forms::TShiftState shift, std::int32_t x, std::int32_t y) override;
  void MouseMove(forms::TShiftState shift, std::int32_t x, std::int32_t y) override;
  void MouseUp(forms::TMouseButton button, forms::TShiftState shift, std::int32_t x, std::int32_t y) override;

  // ---- TcvEditorIntf
  void SetRange(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) override {
    selection_.SetRange(x1, y1, x2, y2);
  }
  void GetCaretPos(TPoint& pos) const override { pos = selection_.ClampedCaret(); }
  void SetCaretPos(const TPoint& pos) override { selection_.SetClampedCaret(pos); }
  TPoint GetStoredPoint() const override { return storedPoint_; }
  void SetStoredPoint(const TPoint& value) override { storedPoint_ = value; }
  TateHighLighter* GetCurrentHighlighter() const override { return highlighter_; }
  std::int32_t GetStoredValue() const override { return storedValue_; }
  void SetStoredValue(std::int32_t value) override { storedValue_ = value; }
  std::int32_t QueryLine(std::int32_t line, std::int32_t arg) const override;

  // ---- TateKeyCommands: the executors
  void MoveCommand(TateCommand c) override { ExecuteMoveCommand(c); }
  void SelectCommand(TateCommand c) override { ExecuteSelectCommand(c); }
  void BlockSelectCommand(TateCommand c) override { ExecuteBlockSelectCommand(c); }
  void DeleteCommand(TateCommand c) override { ExecuteDeleteCommand(c); }
  void LineCommand(TateCommand c) override { ExecuteLineCommand(c); }
  void EditCommand(TateCommand c) override { ExecuteCommand(c); }
  void InsertModeCommand(TateCommand c) override { ExecuteInsertModeCommand(c); }

  // ---- TateSourceEditor
  TPoint GetCaret() const override { return selection_.Caret(); }
  void SetCaret(const TPoint& p) override { selection_.SetCaret(p); }
  TPoint GetRememberedCaret() const override { return selection_.RememberedCaret(); }
  void SetRememberedCaret(const TPoint& p) override { selection_.SetRememberedCaret(p); }
  void GetSelection(std::uint8_t& mode, TRect& selection) const override {
    mode = selection_.SelectionMode();
    selection = selection_.SelectionRect();
  }
  void SetSelection(std::uint8_t mode, const TRect& selection) override { selection_.SetSelection(mode, selection); }
  // An edit at `at` moved the text after it by dX columns (on its line) and dY lines: the
  // selection's ends, the block anchor and the line markers follow.
  void AdjustPositions(const TPoint& at, std::int32_t dX, std::int32_t dY) override;
  // Blocks were added, removed, collapsed or expanded: the rows are made again.
  void BlocksChanged() override;
  void SetLineMarker(std::int32_t line, bool on) override { marks_.SetLineMarker(line, on); }
  void SetLineMarkerKind(std::int32_t line, std::int32_t kind) override { marks_.SetLineMarkerKind(line, kind); }
  bool WindowExists() const override { return handle_ != 0; }
  TateHighLighterIntf* GetHighlighter() const override { return highlighter_; }

  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override;

 protected:
  void MakeParams(CreateParams& params) override;
  void CreateWnd() override;
  // Gives the flat scroll bars back first.
  void DestroyWnd() override;
  void PaintWindow(forms::TCanvas& canvas) override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  // ---- TateControlSite
  forms::TWinControl& Control() override { return *this; }
  HWND Window() const override { return handle_; }
  TateSourceEditor& SourceEditor() override { return *this; }
  bool OwnCharStyles() const override;
  TateControlSite& Site() { return *this; }

  static void SourceChangedThunk(void* self, void* source, std::intptr_t flags);
  // The units hear of a change of the current source in turn (the rows, the view, the scan of the
  // lines in view, the caret's reactions, the events, the bars and the window's caret).
  void SourceChanged(std::intptr_t flags);
  // The bracket pair follows a caret move; a moved caret (of the source's editor) or changed
  // lines hide the selection, unless it is kept, persistent or was just set. True when so.
  bool CaretReactions(std::intptr_t flags);
  // The highlighter's root state starts the current source's lines; every row is scanned again.
  void RescanWithHighlighter();
  LRESULT EditMessage(unsigned message, WPARAM wParam, LPARAM lParam, bool& handled);

  std::unique_ptr<TateVisualProperties> visual_;
  std::unique_ptr<TateEditorProperties> editorProps_;
  TateContext context_;
  std::unique_ptr<TatePainter> painter_;
  std::unique_ptr<TateEditorSource> ownSource_;
  TateEditorSource* attached_ = nullptr;
  std::unique_ptr<TateHighLighter> ownHighlighter_;
  TateHighLighter* highlighter_ = nullptr;
  std::unique_ptr<TateKeysProcessor> keys_;
  std::uint8_t options_ = 9, borderStyle_ = 1;
  bool hideSelection_ = false, flatScrollBars_ = false;
  TPoint storedPoint_;
  std::int32_t storedValue_ = 0;
  std::int32_t styleIndex_ = -1;
  ComPtr<IateLineNumberProvider> lineNumbers_;

  // The units, each over the ones before it.
  TateWordWrap wrap_;
  TateEditorView view_;
  TateCaretSelection selection_;
  TateSelStrings selLines_;
  TateEditorMarks marks_;
  TateTextEdits edits_;
  TateEditorClipboard clipboard_;
  TateTyping typing_;
  TateCommandExecutors commands_;
  TateEditorMouse mouse_;
  TatePaintPass paint_;
};

}  // namespace pw::editor
