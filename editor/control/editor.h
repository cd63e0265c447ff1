// TcvEditor: the code-editor control on screen. One object that is the control as its parts see
// it (TcvEditorIntf), a windowed control of the control base, the target of the key map's
// commands (TateKeyCommands: each family runs its executor, editor_commands.cpp) and the editor
// of its current source (TateSourceEditor). Keys, typed characters, input-method results and the
// clipboard are editor_input.cpp's.
//
// It owns a source (made with the control, the control its editor) and may be attached to
// another (`SetSource`): every text operation goes to the attached source while there is one;
// detaching brings the own source back with its text as it was. Attaching a source that is no
// TateEditorSource raises "The instance of TateEditorSource expected" and changes nothing; a
// freed attached source detaches itself (free notification).
//
// The view: TopLine is the first display row shown, LeftChar the first column. Display rows
// come from the word-wrap index: lines after its last indexed line count one row each. The
// index wraps lines when they are read (the rows in view, and what a scroll, a caret move or a
// position asks for), so opening a long text wraps the rows shown; every answer is the one a
// whole wrap gives, except the vertical scroll bar's range while lines are left to wrap: the
// rows made plus an estimate of the rest, each line ceil(length x character width / W). The
// visible size is ((client width - gutter) div character width, client height div line
// height), each at least 1; MaxTopLine = max(display rows - 1, 0). `SetTopLine` clamps to
// 0 .. display rows - visible rows + 1 and `SetLeftChar` to 0 .. `GetMaxLeftChar`: the
// greatest of 512 and the tab-expanded lengths of the lines TopLine .. `GetBottomLine`.
//
// The window (CreateWnd) is a child window of the parent control's window, or of `ParentWindow`
// when the control has no parent, or of its owner's window while the owner is a windowed
// control being read from a stream; without any, `Handle` raises EInvalidOperation naming the
// control. Its class is a Unicode class named after the control's class ("TcvEditor"; registered
// once, a second control finds it registered), the window subclassed with the controls'
// procedure. Once made, the window gets the font, its flat scroll bars when the visual
// properties ask for them, the rows of the text and its scroll bars. A change of the border
// style makes the window again (RecreateWnd). The window's scroll bars follow
// `UpdateScrollBars`; a WM_SIZE only posts WM_USER + 999, which updates them later. The
// messages the control answers are listed in editor.cpp's WndProc.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "editor/control/hint.h"
#include "editor/control/key_map.h"
#include "editor/control/painter.h"
#include "editor/control/wrap_list.h"
#include "editor/highlight/highlighter.h"
#include "editor/source/editor_source.h"
#include "platform/com/comptr.h"
#include "platform/kernel/global_memory.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/rtl_stream.h"
#include "platform/ui/forms/controls.h"

namespace pw::editor {

inline constexpr unsigned WM_EDITOR_UPDATE_SCROLLBARS = 0x0400 + 999;  // WM_USER + 999
inline constexpr unsigned WM_MOUSEWHEEL_ = 0x020A;
inline constexpr unsigned WM_GETDLGCODE_ = 0x0087, WM_IME_COMPOSITION_ = 0x010F, WM_IME_CHAR = 0x0286;
inline constexpr std::int32_t kMinMaxLeftChar = 512;
// The screen's cursor table entries of the control: the hand, dragging text to move or copy it.
inline constexpr std::int32_t crEditorHand = 91, crEditorDragMove = 92, crEditorDragCopy = 93;

// Puts the module's cursors "HANDPT", "DRAGMOVE" and "DRAGCOPY" into the screen's cursor table
// as 91, 92 and 93. The first control made calls it; it does its work once, unless a cursor was
// missing from the resources then (a later call tries the missing ones again).
void LoadEditorCursors();

// The factory's key processor, the one a control is made with: the common bindings
// (TateKeysCustomProcessor). Owners that want the whole key map give a control a
// TateKeysDefaultProcessor.
TateKeysProcessor* CreateDefaultKeysProcessor();

class TcvEditor;
class TateRTF_Exporter;

// The selection presented as lines of the current source's text: a stream selection's lines
// (the first from its start column, the last up to its end column) or a column selection's
// rows (each cut at the block's columns and padded with blanks to the block's width). Columns
// are converted to characters through the tab stops in every operation, so `Put`(i, `Get`(i))
// leaves the text as it was. Holds no state but its control.
class TateSelStrings {
 public:
  explicit TateSelStrings(TcvEditor& editor) : editor_(editor) {}
  std::int32_t GetCount() const;
  WideString Get(std::int32_t index) const;
  // Replaces the selected part of the line of `index` with `text` (the blanks that `Get`
  // padded past the line's end are not written) and tells the source the line changed.
  void Put(std::int32_t index, const WideString& text);
  // The characters of a stream selection, 2 for every line break and 2 more; 0 otherwise.
  std::int32_t GetTextLength() const;
  // Deletes the selected text (the control's ClearSelection).
  void Clear();
  // The lines joined by CR LF.
  WideString GetText() const;

 private:
  // Characters of `line` from screen column `from` up to `to` (MaxInt: the end), padded with
  // blanks past the line's end when `pad`; `padded` receives the number of blanks added.
  WideString CutColumns(const WideString& line, std::int32_t from, std::int32_t to, bool pad,
                        std::int32_t* padded = nullptr) const;
  // The line and the columns of entry `index` (false: none).
  bool Part(std::int32_t index, std::int32_t& line, std::int32_t& from, std::int32_t& to) const;
  TcvEditor& editor_;
};

class TcvEditor : public forms::TCustomControl, public TcvEditorIntf, public TateKeyCommands, public TateSourceEditor {
 public:
  explicit TcvEditor(TComponent* owner);
  ~TcvEditor() override;
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }

  // ---- Sources
  TateEditorSource& GetSource() const { return attached_ ? *attached_ : *ownSource_; }
  TateEditorSource& OwnSource() const { return *ownSource_; }
  TateEditorSource* AttachedSource() const { return attached_; }
  TateStrings& GetStrings() const { return GetSource().Strings(); }
  // Attaches (nil: detaches). Raises Exception("The instance of TateEditorSource expected")
  // for a source of another class, leaving the attachment as it was.
  void SetSource(TComponent* source);
  void SetReadOnly(bool value) { GetSource().SetReadOnly(value); }

  // ---- Parts
  TatePainter& Painter() { return *painter_; }
  TateContext& Context() { return context_; }
  // The word-wrap index, made again first when a change of the width or the font left it stale.
  TateWrapList& WrapList() { return Wrap(); }
  TateVisualProperties& VisualProperties() { return *visual_; }
  TateEditorProperties& EditorProperties() { return *editorProps_; }
  // The current highlighter (the control's own one until another is given; not owned then).
  // Giving one invalidates every row of the current source's lines, which are scanned again
  // with its root state as the start state; switching the source does the same for the new one.
  TateHighLighter* Highlighter() const { return highlighter_; }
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
  std::uint8_t ScrollBars() const { return scrollBars_; }
  void SetScrollBars(std::uint8_t value);
  std::uint8_t Options() const { return options_; }
  void SetOptions(std::uint8_t value);
  bool HideSelection() const { return hideSelection_; }
  void SetHideSelection(bool value);
  std::uint8_t BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(std::uint8_t value);
  bool HideScrollBars() const { return hideScrollBars_; }
  void SetHideScrollBars(bool value);
  bool WantTabs = false;
  bool WantReturns = true;
  std::int16_t WheelDelta() const { return wheelDelta_; }
  HWND ParentWindow = 0;

  // ---- View
  // The display row at the top (the index made first when it is stale, so the row is of the
  // current width).
  std::int32_t TopLine() const {
    Wrap();
    return topLine_;
  }
  void SetTopLine(std::int32_t row);
  std::int32_t LeftChar() const { return leftChar_; }
  void SetLeftChar(std::int32_t column);
  std::int32_t GetMaxLeftChar();
  std::int32_t GetBottomLine();
  // Display rows of the text (one per line after the wrap index's last row): every line wrapped.
  std::int32_t DisplayRowCount() const;
  std::int32_t MaxTopLine() const { return std::max(DisplayRowCount() - 1, 0); }
  // min(DisplayRowCount(), n), wrapping only as far as that needs.
  std::int32_t RowsUpTo(std::int32_t n) const;
  // std::clamp(row, 0, max(DisplayRowCount() - back, 0)), wrapping only as far as that needs.
  std::int32_t ClampRow(std::int32_t row, std::int32_t back) const;
  std::int32_t VisibleRows();
  std::int32_t VisibleColumns();
  // Adds a wheel delta (120 a notch): whole notches scroll by the system's wheel lines.
  void MouseWheel(std::int32_t delta);
  void UpdateScrollBars();
  // The scroll position of a bar (SB_HORZ, SB_VERT); 0 without a window.
  std::int32_t GetScrollPos(int bar);
  // The font's change: the painter takes the control's font; the view is repainted.
  void FontChanged();
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate() { --updateCount_; }
  void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) override;

  // ---- Word wrap: the rows of the lines FromLine .. ToLine again, Delta the change of the line
  // count (only with a window, while the control is visible). With word wrap off a shown line
  // has one row; on, a line breaks where its characters (measured bold) pass the width W: the
  // right margin's position while the margin shows, else the client width minus the gutter
  // minus 2. Lines hidden in a collapsed block get no row.
  void RewrapLines(std::int32_t fromLine, std::int32_t toLine, std::int32_t delta);
  // Where the row that begins at 1-based position `start` of the expanded line ends: MaxInt when
  // the rest fits; else the position of the last delimiter (or of the character before a code
  // 1) after `start`, else the position of the character that overflows; at least start + 1.
  std::int32_t FindWrapPos(const WideString& text, std::int32_t start) { return FindWrapPos(text, start, WrapWidth()); }
  std::int32_t FindWrapPos(const WideString& text, std::int32_t start, std::int32_t width);
  std::int32_t WrapWidth();
  // After a change of the visual properties: when the right margin's or the preferences'
  // settings were modified (their flags read and cleared), every line is wrapped again; the
  // view is repainted and its scroll bars updated.
  void VisualPropertiesChanged();

  // ---- Selection (stream 1, column 2; ends are (column, line) of the text, as set)
  std::uint8_t SelectionMode() const { return selMode_; }
  TRect SelectionRect() const { return selection_; }
  // The ends in order (a column selection's columns ordered too), lines clamped to the text.
  TRect GetSelectionRect() const;
  // Stores the range in `mode`; a range that is no selection (IsEmptySelectionRect) clears
  // the mode and the ends. Setting a single point while nothing is selected does nothing.
  void SetSelection(std::uint8_t mode, const TRect& selection) override;
  void ClearSelection();
  void SelectAll();
  bool SelAvail() const { return selMode_ != 0; }
  bool IsEmptySelectionRect(const TRect& rect) const;
  bool IsSelectionCorner(std::int32_t x, std::int32_t y) const;
  bool PointInSelection(std::int32_t x, std::int32_t y, const TRect& rect, std::uint8_t mode) const;
  bool IsInSelection(std::int32_t x, std::int32_t y) const {
    return PointInSelection(x, y, GetSelectionRect(), selMode_);
  }
  // The columns of display row `row` that a column selection covers.
  bool GetRowSelection(const TRect& rect, std::int32_t row, std::int32_t& from, std::int32_t& to) const;
  TateSelStrings& SelStrings() { return selStrings_; }
  // The client point where a text position is drawn, and the text position at a client point.
  // Text positions and client points, through the line's table of character offsets (the one
  // the painter draws with), so proportional and wide characters agree with the picture.
  POINT TextToClient(const TPoint& pos);
  TPoint ClientToText(const POINT& point);
  // The x offset of `column` of `line` from the line's start (past its end at the average
  // character width).
  std::int64_t LayoutX(std::int32_t line, std::int32_t column);
  // `p`, or when it lies between the halves of a surrogate pair the pair's start (`back`) or end.
  TPoint WholeCharacter(TPoint p, bool back) const;
  // Scrolls so that the text position shows.
  void MakeVisible(const TPoint& pos);
  WideString GetSelText() const;
  std::int32_t GetSelLength() const;
  void SetSelLength(std::int32_t length);

  // ---- Styles and marks
  // The highlight style index of the character at 0-based `column` of `line` (columns of the
  // tab-expanded line, as the highlighter scanned it); -1 when the line has no style data or
  // the column lies beyond it.
  virtual std::int32_t GetCharStyle(std::int32_t line, std::int32_t column) const;
  // A style index kept for the word-wrap computation to compare with GetCharStyle (-1: none).
  virtual std::int32_t GetStyleIndex() const { return styleIndex_; }
  virtual void SetStyleIndex(std::int32_t index) { styleIndex_ = index; }
  // The control itself (for the parts that hold it through its interfaces).
  virtual TcvEditor* GetControl() { return this; }
  // The mark of the block-begin and block-end commands; (-1, -1) while unset. A text change
  // (source flag 16) unsets it.
  TPoint BlockAnchor() const { return blockAnchor_; }
  void SetBlockAnchor(const TPoint& anchor) { blockAnchor_ = anchor; }
  // The line markers the source forwards: whether line's marker is on, and its kind (0 when
  // none was given). Markers follow their lines through edits.
  bool LineMarker(std::int32_t line, std::int32_t* kind = nullptr) const;
  // The numbers the gutter shows (nil: the lines' own); held while set.
  IateLineNumberProvider* LineNumberProvider() const { return lineNumbers_.Get(); }
  void SetLineNumberProvider(IateLineNumberProvider* provider);

  // ---- Events
  std::function<void(TcvEditor* sender, bool vertical, std::int32_t code)> OnScroll;
  std::function<void(TcvEditor* sender)> OnTopLine, OnLeftChar;
  // The source's change flags (1 << kind: 2 caret moved, 4 rescanned, 8 selection set, 16 lines
  // changed, 32 line count changed, 512 outline rebuilt); the selection change follows a caret
  // move or changed lines.
  std::function<void(TcvEditor* sender, std::uint16_t flags)> OnChange;
  std::function<void(TcvEditor* sender)> OnSelectionChange;

  // The lines of the first and last rows the last paint showed (-1: none).
  std::int32_t FirstPaintedLine() const { return firstPainted_; }
  std::int32_t LastPaintedLine() const { return lastPainted_; }

  // Counters of the reactions (scroll-bar updates, repaints, passes of the word wrap over the
  // whole text), for tests.
  std::int32_t ScrollBarUpdates = 0, Repaints = 0, WrapPasses = 0;
  // Whether the window's flat scroll bars were initialised.
  bool FlatScrollBarsActive() const { return flatScrollBars_; }

  // ---- Commands (editor_commands.cpp). Every executor runs its command as one undo group of
  // the current source, tagged by the family (the line family by the command); groups that
  // commands run inside one another end up in the outer one. An exception inside a command
  // still closes the source's update bracket and the group.
  // The commands are TateCommand's (editor/intf/ate_commands.h); each executor does nothing for
  // one it does not take.
  // Moves: LineUp, LineDown, CharLeft, CharRight (with ScrollLockMode these four scroll the view
  // instead); PageUp, PageDown; WordLeft, WordRight; LineStart, alternating between the first
  // non-blank column and column 0; LineEnd, alternating between the end without trailing blanks
  // and the full end; TextStart, TextEnd; FirstVisibleRow, LastVisibleRow; SelectionStart,
  // SelectionEnd; ScrollLineUp, ScrollLineDown scroll one line, the caret brought back into the
  // view.
  void ExecuteMoveCommand(TateCommand command) override;
  // True while a page up or down (PageUp and PageDown, moving or selecting) runs, its change
  // notification included.
  bool Paging() const { return paging_; }
  // A move that extends the selection from the caret before it: in stream mode, or in column
  // mode (stream mode while word wrap is on). An existing selection with the caret at one of its
  // ends keeps its other end.
  void ExecuteSelectCommand(TateCommand command);
  void ExecuteBlockSelectCommand(TateCommand command);
  // CharLeft backspace, CharRight delete, WordLeft, WordRight, LineStart, LineEnd to the word
  // start, word end, line start, line end, DeleteLine the caret's line, DeleteAll everything. A
  // selection (unless PersistentBlock) is what all but DeleteLine delete. Nothing on a read-only
  // source.
  void ExecuteDeleteCommand(TateCommand command);
  // NewLine (auto-indented), Tab (indents the selected lines with Options bit 6 and a selection
  // of more than one line or one whole line), BackTab. Nothing on a read-only source.
  void ExecuteLineCommand(TateCommand command);
  // Undo, Redo, Copy, Cut, Paste, DeleteSelection and ClearSelection, BlockBegin, CopyBlock,
  // WordLowerCase and WordUpperCase of the word at the caret, Indent, SelectLine, UpperCase,
  // LowerCase, Unindent, BlockEnd, SelectWord, MoveSelectionToCaret, SelectAll, ToggleCase,
  // HideSelection, Capitalise. Indent and Unindent without a selection are the tab and back tab
  // at the caret. The other commands open and close an empty group.
  void ExecuteCommand(TateCommand command);
  // ToggleOverwrite toggles OverwriteMode.
  void ExecuteInsertModeCommand(TateCommand command);

  // Sets the selection as a step of undo (the selection before is recorded); a range equal to
  // the current one changes nothing; lines are clamped to the text, columns to the lines'
  // tab-expanded widths.
  void ChangeSelection(std::uint8_t mode, const TRect& range);
  // (0, caret line) .. (0, caret line + 1); the word around the caret.
  void SelectLine();
  void SelectWord();
  // The selection mark goes (recorded for undo); the text stays.
  void HideSelectionMark();
  // Moves (or copies) the selection's text to the caret; false when the caret is inside it.
  bool MoveSelectionToCaret(bool move);
  // Inserts lines at the caret as running text (mode 1) or as a column (mode 2).
  void InsertBlock(const std::vector<WideString>& lines, std::uint8_t mode, std::int32_t flag);
  // Edit command `before`, then (with a `move`) the move, the text between the caret before and
  // after it selected, edit command `after` and the selection hidden; without a move only
  // `after`. The caret goes back with `restoreCaret`.
  void RunCommandSequence(std::optional<TateCommand> before, std::optional<TateCommand> move, bool restoreCaret,
                          std::optional<TateCommand> after);
  // The selection widened to whole lines (a selection that ends at column 0 ends on the line
  // before), as a stream selection.
  void SelectWholeLines();
  // Runs `transform` on every line of the selection view as one undo step.
  void ApplyToSelectedLines(bool restoreCaret, const std::function<void(WideString&)>& transform);
  // Clears IndentString, then indents or unindents the whole lines of the selection.
  void IndentBlock(bool indent);
  // The indent of a line: the column of its first non-blank character (tabs expanded), or that
  // of the nearest non-blank line above it; 0 when there is none.
  std::int32_t IndentColumn(std::int32_t line) const;
  // IndentString := the blanks from the caret column to the caret line's indent column (none when
  // the caret stands at or past it), tabs where they reach a stop when the source uses tabs.
  void BuildIndentString();
  WideString IndentString;
  void IndentLine(WideString& line);
  void UnindentLine(WideString& line);
  // The caret's column or line alone, each its own undo group.
  void SetCaretX(std::int32_t column);
  void SetCaretY(std::int32_t line);
  // Replaces the selection with `text` (or inserts it at the caret); the caret ends after it.
  void SetSelText(const WideString& text);
  // A collapsible block for the lines (one undo step), and the removal of the block of a line
  // with the blocks inside it.
  void AddCollapseBlock(std::int32_t fromLine, std::int32_t toLine);
  void RemoveCollapseBlocks(std::int32_t line);
  // The bracket pair around the caret into the paint context: the nearest opener before the
  // caret without its closer before the caret, and its closer, searched at most 100 lines each
  // way and 10 deep. Only characters whose style is BracketStyle count (-1: the style the
  // highlighter gives code punctuation; every character when there is no highlighter).
  void UpdateBrackets();
  std::int32_t BracketStyle = -1;
  // While set, the arrow commands scroll the view and leave the caret where it is.
  bool ScrollLockMode = false;
  bool OverwriteMode = false;

  // ---- Keyboard, typing, clipboard (editor_input.cpp)
  // The key processor first: a key it runs (or Ctrl+Space) is handled and the character that
  // follows types nothing. Enter without WantReturns and Tab without WantTabs are the dialog's,
  // unless Ctrl is held (then they act as plain Enter and Tab). No processor: no binding.
  virtual void KeyDown(std::uint16_t& key, std::uint8_t shift);
  virtual void KeyUp(std::uint16_t& key, std::uint8_t shift);
  // One typed character as one undo step (a high surrogate waits for its low half: the pair is
  // one insertion). Overwrite mode replaces the character at the caret; a selection to be
  // overwritten goes first. The last character of an input-method result inserts the whole
  // result. Nothing on a read-only source.
  void InsertTypedChar(char16_t ch);
  // WM_GETDLGCODE: arrows, characters and all keys; Tab with WantTabs; without WantReturns no
  // "all keys".
  LRESULT DialogCode() const;
  // Shift, Alt and Ctrl held (kShift, kAlt, kCtrl) as the layer's keyboard state has them.
  static std::uint8_t KeyShiftState();
  // Copy puts the selected text as CF_TEXT (the system code page), CF_UNICODETEXT and the
  // registered "Rich Text Format" (the RTF exporter's document over the selection, without line
  // numbers, in a block of twice its size plus two bytes, zero-padded); without a selection it
  // empties the clipboard (Options bit 0). Cut copies and deletes, unless read-only. Paste
  // prefers the Unicode text. CanPaste: CF_TEXT is there (made from Unicode text too).
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();
  bool CanPaste() const;
  // The RTF document of a range of the current source (lines in the highlighter's styles), as
  // text or written into a stream.
  std::string ExportRtf(const TRect& range);
  void ExportRtf(const TRect& range, TMemoryStream& stream);
  bool KeyHandled = false;
  bool CaretAlwaysVisible = false;
  std::int32_t ImeCount = 0;
  WideString ImeResult;
  // WM_IME_COMPOSITION with a result: ImeCount and ImeResult from the window's input context;
  // its units follow as WM_IME_CHAR, the last inserting it all.
  void ImeComposition(const WideString& result);
  // The caret (2 pixels wide, or over the character after it in overwrite mode with
  // OverwriteCaret) at the caret's client point while the control has the focus (not with
  // ScrollLockMode) or CaretAlwaysVisible; none left of the gutter's edge; `destroyIt` removes
  // it unless CaretAlwaysVisible. The composition window goes to the caret.
  void UpdateCaret(bool destroyIt);
  void UpdateCompositionWindow();
  std::function<void(TcvEditor*sender, std::uint16_t&key, std::uint8_t shift)> OnKeyDown, OnKeyUp;
  std::function<void(TcvEditor* sender, char16_t& key)> OnKeyPress;
  // After a typed character was inserted (completion and bracket handling belong to the owner).
  std::function<void(TcvEditor* sender, char16_t ch)> OnTypedChar;

  // ---- Mouse (editor_mouse.cpp)
  // MouseMode: 0 none, 1 selecting, 2 dragging the selection, 3 and 4 reset by the next move or
  // press. Entering 2 opens the drag's undo group, leaving 2 closes it: a drop is one undo step.
  std::uint8_t MouseMode() const { return mouseMode_; }
  void SetMouseMode(std::uint8_t mode);
  // A press places the caret (a right press only with Options bit 4; not over the margin), a
  // double click selects the word, a press on the selection (EnableDragging, not read-only)
  // starts dragging it, another press outside the gutter starts a mouse selection (Shift keeps
  // the anchor). Over the margin line a left press drags the margin with its hint. A failure
  // releases the capture, closes the undo groups the press opened and leaves MouseMode 0.
  void MouseDown(forms::TMouseButton button, forms::TShiftState shift, std::int32_t x, std::int32_t y) override;
  // Extends the mouse selection (a column with Alt unless word wrap is on; word bounds with
  // WordSelection), moves the drop position, or moves the margin (at most 5000).
  void MouseMove(forms::TShiftState shift, std::int32_t x, std::int32_t y) override;
  // Ends the margin drag, runs a pending gutter click (zone 3 toggles the block, others fire
  // OnGutterClick), drops a dragged selection (Ctrl at the release copies it; a release where
  // the press was deselects) and chooses the cursor.
  void MouseUp(forms::TMouseButton button, forms::TShiftState shift, std::int32_t x, std::int32_t y) override;
  // The cursor for the state: the drag cursors (no-drop outside the control), the hand over a
  // hyper string, the arrow over the selection and the gutter, the split over the margin, else
  // the I-beam. The hyper string under the pointer is computed first.
  void UpdateCursor();
  // The cursor the control shows now (the screen's while it sets one, else the control's).
  std::int32_t CurrentCursor() const;
  std::int32_t Cursor() const { return cursor_; }
  // The gutter's zone at a client x: 3 on the outline tree, 2 on the change bar, 1 on the
  // numbers and icons.
  std::int32_t GutterZone(std::int32_t x);
  bool IsMouseDown() const { return mouseDown_; }
  bool MarginDragging() const { return marginDragging_; }
  bool OverMargin() const { return overMargin_; }
  bool MouseOutside() const { return mouseOutside_; }
  // The margin hint (made on first use, owned by the control); nil before.
  TateHint* MarginHint() const { return marginHint_; }
  // The hyper string under the pointer as display (column, row) corners; all 0 when none.
  TRect HyperStringRect() const { return context_.HyperLink; }
  void UpdateHyperString();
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

  // ---- TcvEditorIntf
  void SetRange(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) override;
  void GetCaretPos(TPoint& pos) const override;
  void SetCaretPos(const TPoint& pos) override;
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
  TPoint GetCaret() const override { return caret_; }
  void SetCaret(const TPoint& p) override;
  TPoint GetRememberedCaret() const override { return remembered_; }
  void SetRememberedCaret(const TPoint& p) override { remembered_ = p; }
  void GetSelection(std::uint8_t& mode, TRect& selection) const override {
    mode = selMode_;
    selection = selection_;
  }
  // An edit at `at` moved the text after it by dX columns (on its line) and dY lines: the
  // selection's ends, the block anchor and the line markers follow.
  void AdjustPositions(const TPoint& at, std::int32_t dX, std::int32_t dY) override;
  // Blocks were added, removed, collapsed or expanded: the rows are made again.
  void BlocksChanged() override;
  void SetLineMarker(std::int32_t line, bool on) override;
  void SetLineMarkerKind(std::int32_t line, std::int32_t kind) override;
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
  // The RTF writer fed with a range of the current source, handed to `done` before it goes.
  void ExportRtfTo(const TRect& range, const std::function<void(TateRTF_Exporter&)>& done);
  static void SourceChangedThunk(void* self, void* source, std::intptr_t flags);
  void SourceChanged(std::intptr_t flags);
  void Repaint();
  // Invalidates the rows of the lines from .. to that are in view.
  void RepaintLines(std::int32_t from, std::int32_t to);
  void Scroll(bool vertical, std::int32_t code, std::int32_t pos);
  void DoScroll(bool vertical, std::int32_t code);
  LRESULT EditMessage(unsigned message, WPARAM wParam, LPARAM lParam, bool& handled);
  void SelectOffsets(std::int64_t start, std::int64_t end);
  void GetSelOffsets(std::int64_t& start, std::int64_t& end) const;
  // The selected text (GetSelText's) in a new movable block with a zero unit after it; `units`
  // receives its length. Nil when the memory cannot be had.
  HGLOBAL SelectedTextBlock(std::size_t& units);

  std::unique_ptr<TateVisualProperties> visual_;
  std::unique_ptr<TateEditorProperties> editorProps_;
  TateContext context_;
  std::unique_ptr<TatePainter> painter_;
  // The word-wrap index as last wrapped; read through Wrap(). A change of the width, the font or
  // the layout settings only marks it stale (wrapStale_): the next read, or the next rewrap of
  // changed lines, starts it again at the width of that moment, so the size changes of a form
  // being laid out cost nothing each. It wraps lines as they are read (FillRows).
  TateWrapList wrapRows_;
  // The estimated rows of the lines the index has not wrapped yet (for the scroll bar).
  std::int64_t tailEstimate_ = 0;
  bool wrapStale_ = false;
  bool scrollBarsPending_ = false;  // the bars wait for the stale index to be made
  TateWrapList& Wrap() const {
    if (wrapStale_) const_cast<TcvEditor*>(this)->RewrapStale();
    return const_cast<TateWrapList&>(wrapRows_);
  }
  // Wraps the whole text again at the current width, the line at the top kept at the top
  // (nothing without a visible window: the index stays stale until there is one).
  void RewrapStale();
  std::unique_ptr<TateEditorSource> ownSource_;
  TateEditorSource* attached_ = nullptr;
  std::unique_ptr<TateHighLighter> ownHighlighter_;
  TateHighLighter* highlighter_ = nullptr;
  std::unique_ptr<TateKeysProcessor> keys_;

  std::uint8_t scrollBars_ = 3, options_ = 9, borderStyle_ = 1;
  bool hideSelection_ = false, hideScrollBars_ = true, scrollUpdating_ = false, flatScrollBars_ = false;
  std::int16_t wheelDelta_ = 0;
  std::int32_t updateCount_ = 0;
  std::int32_t topLine_ = 0, leftChar_ = 0;
  TPoint caret_, remembered_, storedPoint_;
  std::int32_t storedValue_ = 0;
  std::uint8_t selMode_ = 0;
  TRect selection_;
  TateSelStrings selStrings_{*this};
  std::int32_t firstPainted_ = -1, lastPainted_ = -1;
  std::int32_t knownLineCount_ = 0;
  std::int32_t styleIndex_ = -1;
  TPoint blockAnchor_{-1, -1};
  std::map<std::int32_t, std::int32_t> lineMarkers_;  // line -> kind
  // The goal column of a run of vertical moves (display column), kept while they set the caret.
  bool goalValid_ = false, inVerticalMove_ = false, paging_ = false;
  struct PagingScope;
  std::int32_t goalX_ = 0;
  TPoint selectionAnchor_{-1, -1};
  char16_t pendingHigh_ = 0;  // a typed high surrogate waiting for its low half
  // The mouse's state (editor_mouse.cpp).
  std::uint8_t mouseMode_ = 0;
  bool mouseDown_ = false, marginDragging_ = false, overMargin_ = false, mouseOutside_ = false;
  bool gutterClickPending_ = false, selectingForwards_ = true, wordSelecting_ = false, wordSelectingDone_ = false;
  bool inMouseButton_ = false;
  POINT downPoint_, lastMousePoint_;
  TPoint lastMousePos_{-1, -1};
  std::int32_t selectionNesting_ = 0;
  std::int32_t cursor_ = -4;        // crIBeam
  TateHint* marginHint_ = nullptr;  // owned as a component
  void UpdateMouseSelection();
  // The gesture ends without a drop (its undo groups already closed): MouseMode 0, no button,
  // no margin drag, the hint hidden.
  void CancelMouseGesture();
  void StartMouseSelection(bool shift);
  void ShowMarginHint(const WideString& text, POINT client);
  // The caret step of a mouse selection: the caret at `pos`, snapped to its word's bound with
  // WordSelection.
  void PlaceSelectionCaret(TPoint pos);
  // A movement without its group (the executors and command sequences run it).
  void Move(TateCommand command);
  void VerticalMove(std::int32_t rows);
  void WordLeft();
  void WordRight();
  void SmartHome();
  void SmartEnd();
  void ExtendSelection(TateCommand command, std::uint8_t mode);
  void BlockMark(bool begin);
  void NewLineCommand();
  void TabCommand(bool back);
  bool BlockTabCondition() const;
  // Inserts at the caret; the caret goes after the text.
  void InsertAtCaret(const WideString& text);
  void Typed(const WideString& text, char16_t last);
  // Step 2 and 6 of the source change handler (editor_commands.cpp).
  bool CaretReactions(std::intptr_t flags);
  ComPtr<IateLineNumberProvider> lineNumbers_;
  // Makes the rows of every line again, keeps TopLine in range, repaints, updates the bars.
  void ReadSourceAgain();
  // The highlighter's root state starts the current source's lines; every row is scanned again.
  void RescanWithHighlighter();
  // The lines in view and the next 105 are scanned where their scan is out of date.
  void ScanVisibleLines();
  // The rows of one line as (end argument, start) pairs; none for a hidden line.
  void WrapLine(std::int32_t line, std::vector<std::pair<std::int32_t, std::int32_t>>& rows, std::int32_t width);
  // The rows of the lines from..to in the index's order.
  void WrapRows(std::int32_t from, std::int32_t to, std::vector<TateWrapList::TRow>& all);
  // The index's filler: the rows of the lines from..to that the text has; the line after them.
  std::int32_t FillRows(std::int32_t from, std::int32_t to, std::vector<TateWrapList::TRow>& rows);
  // The estimated rows of a line not wrapped yet, and of the lines from..count - 1.
  std::int64_t EstimatedRows(std::int32_t line, std::int32_t width);
  void EstimateTail(std::int32_t from);
  // DisplayRowCount() as far as the index knows it, nothing wrapped for it (the lines not wrapped
  // yet one row each).
  std::int32_t KnownRowCount() const;
};

}  // namespace pw::editor
