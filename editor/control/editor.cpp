/*
 * Builds the control from its units (wrapping, view, selection, edits, typing, commands, mouse,
 * paint) and hands each the window events and property changes that concern it. An own source
 * exists from construction, and an attached one takes its place while set; both report through the
 * same notifier thunk. A source change takes a fixed path: changed rows are wrapped, the view
 * takes them in, brackets and selection react, events fire, and scroll bars and window caret come
 * last. A new font, width or window only marks the wrapping as out of date, so the rows are made
 * at the next read.
 */
#include "editor/control/editor.h"

#include <algorithm>
#include <typeinfo>

#include "editor/highlight/factory.h"
#include "editor/utils/ate_utils.h"
#include "platform/ui/message_layer.h"

namespace pw::editor {

namespace {

constexpr unsigned WM_SETFONT_ = 0x0030;

}  // namespace

const TClassInfo TcvEditor::Class{u"TcvEditor", &forms::TCustomControl::Class};

// The caller owns the result; SetKeysProcessor takes it over.
TateKeysProcessor* CreateDefaultKeysProcessor() { return new TateKeysCustomProcessor; }

// Runs for each control constructed, but stops early once all three cursors are there. A cursor
// that fails to load leaves `loaded` false, so the next control tries again.
void LoadEditorCursors() {
  static bool loaded = false;
  if (loaded) return;
  bool all = true;
  for (const auto& [index, name] : {std::pair{crEditorHand, "HANDPT"}, std::pair{crEditorDragMove, "DRAGMOVE"},
                                    std::pair{crEditorDragCopy, "DRAGCOPY"}}) {
    // An index that already has a cursor keeps it and counts as loaded, so a retry loads just the
    // ones still absent.
    if (forms::Screen().Cursors(index)) continue;
    if (const HCURSOR cursor = LoadCursor(name)) forms::Screen().SetCursors(index, cursor);
    else all = false;
  }
  loaded = all;
}

// Units are given references to the units listed before them, and `*painter_` and `*visual_` are
// dereferenced on the way. C++ initialises members in the order the class declares them, not in
// the order of this list, so the declarations must keep this order too.
TcvEditor::TcvEditor(TComponent* owner)
    : forms::TCustomControl(owner),
      visual_(std::make_unique<TateVisualProperties>([this](TatePropContainer*) { VisualPropertiesChanged(); })),
      editorProps_(std::make_unique<TateEditorProperties>()),
      painter_(std::make_unique<TatePainter>(&canvas_, *visual_, context_, static_cast<TcvEditorIntf*>(this))),
      ownSource_(std::make_unique<TateEditorSource>()), wrap_(Site(), *painter_, *visual_),
      view_(Site(), *painter_, *visual_, wrap_), selection_(Site(), view_, wrap_),
      selLines_(Site(), selection_, wrap_, view_), marks_(Site(), view_, context_),
      edits_(Site(), selection_, selLines_, view_), clipboard_(Site(), selection_, selLines_, edits_, view_),
      typing_(Site(), *editorProps_, selection_, selLines_, edits_),
      commands_(Site(), *editorProps_, *visual_, selection_, selLines_, edits_, clipboard_, marks_),
      mouse_(Site(), *painter_, context_, *visual_, *editorProps_, wrap_, view_, selection_, edits_),
      paint_(Site(), *painter_, context_, *visual_, wrap_, view_, selection_) {
  LoadEditorCursors();
  tabStop_ = true;
  // Without new-style controls the control frames itself.
  if (!forms::NewStyleControls()) controlStyle_ |= forms::csFramed;
  font_.SetName(u"Courier New");
  font_.SetSize(10);
  color_ = forms::clWindow;
  // The units tell the control what its events report.
  view_.TopLineMoved = [this] {
    if (OnTopLine) OnTopLine(this);
  };
  view_.LeftCharMoved = [this] {
    if (OnLeftChar) OnLeftChar(this);
  };
  view_.Scrolled = [this](bool vertical, std::int32_t code) {
    if (OnScroll) OnScroll(this, vertical, code);
  };
  typing_.TypedChar = [this](char16_t ch) {
    if (OnTypedChar) OnTypedChar(this, ch);
  };
  mouse_.StartDrag = [this] {
    if (OnStartDrag) OnStartDrag(this);
  };
  // The handler is looked up when the mouse unit asks, so one assigned after construction counts.
  // GutterClick calls the handler without a test, so the mouse unit must ask here first; the hyper
  // string pair below works the same way.
  mouse_.GutterClicksWanted = [this] { return static_cast<bool>(OnGutterClick); };
  mouse_.GutterClick = [this](std::int32_t line, std::int32_t zone, forms::TShiftState shift, std::int32_t icon) {
    OnGutterClick(this, line, zone, shift, icon);
  };
  mouse_.HyperStringsWanted = [this] { return static_cast<bool>(OnHyperString); };
  mouse_.IsHyperString = [this](std::int32_t line, std::int32_t start, std::int32_t end) {
    return OnHyperString(this, line, start, end);
  };
  ownSource_->SetEditor(this);
  // The pair of this control and the thunk identifies the listener; the destructor and SetSource
  // pass the same pair to remove it.
  ownSource_->AddNotifier({this, &TcvEditor::SourceChangedThunk});
  // The common bindings; owners that want the full map set the default processor.
  SetKeysProcessor(CreateDefaultKeysProcessor());
  // ownHighlighter_ owns the default highlighter, while highlighter_ merely points to the current
  // one, so setting another does not free the default.
  ownHighlighter_.reset(CreateDefaultHighlighter());
  SetHighlighter(ownHighlighter_.get());
  editorProps_->SetOverwiteBlock(true);
  editorProps_->SetEnableDragging(true);
  FontChanged();
}

// The sources are unhooked first so that none still points to this control. The window goes while
// the destructor body runs, because virtual calls reach this class's overrides only until then,
// and the units are still alive.
TcvEditor::~TcvEditor() {
  BeginDestruction();
  SetSource(nullptr);
  ownSource_->RemoveNotifier({this, &TcvEditor::SourceChangedThunk});
  if (ownSource_->Editor() == this) ownSource_->SetEditor(nullptr);
  DestroyHandle();
}

// ---- Sources ------------------------------------------------------------------------------------

void TcvEditor::SetSource(TComponent* source) {
  // The cast gives null both for a null argument and for a component of another class; the next
  // line throws for the second case alone, before anything is changed.
  auto* typed = dynamic_cast<TateEditorSource*>(source);
  if (source && !typed) throw Exception(u"The instance of TateEditorSource expected");
  if (typed == attached_) return;
  if (attached_) {
    attached_->RemoveNotifier({this, &TcvEditor::SourceChangedThunk});
    // Another control may be the source's editor by now, so the link is cleared only if it is this
    // one.
    if (attached_->Editor() == this) attached_->SetEditor(nullptr);
    RemoveFreeNotification(attached_);
  }
  attached_ = typed;
  if (attached_) {
    attached_->AddNotifier({this, &TcvEditor::SourceChangedThunk});
    // A source that already has an editor keeps it. This control still hears its changes, but
    // CaretReactions then ignores a mere caret move.
    if (!attached_->Editor()) attached_->SetEditor(this);
    FreeNotification(attached_);
  }
  // While the control is being destroyed the source is only unhooked; nothing is scanned or read
  // again.
  if (Destroying()) return;
  // The view reads the current source again, highlighted by the current highlighter.
  RescanWithHighlighter();
  view_.ReadRowsAgain();
}

void TcvEditor::Notification(TComponent* component, TOperation operation) {
  forms::TCustomControl::Notification(component, operation);
  if (operation == TOperation::opRemove && component == attached_) {
    // Must precede the rescan, which goes through the current source and would otherwise reach the
    // one being destroyed.
    attached_ = nullptr;  // it is being destroyed: nothing of it is touched
    if (!Destroying()) {
      RescanWithHighlighter();
      view_.ReadRowsAgain();
    }
  }
}

void TcvEditor::SourceChangedThunk(void* self, void*, std::intptr_t flags) {
  static_cast<TcvEditor*>(self)->SourceChanged(flags);
}

// `flags` holds one bit per kind of change, and several may be set at once. The order matters:
// rows are wrapped before the view and the caret's visibility are worked out from them.
void TcvEditor::SourceChanged(std::intptr_t flags) {
  auto& source = GetSource();
  const std::int32_t count = source.Strings().GetCount();
  // Read before the rewrap below, which can change it; RowsChanged gets this old count.
  const std::int32_t rowsBefore = wrap_.KnownRowCount();
  // The window is made when it is missing and a parent window is there to hold it.
  if (!handle_ && !Destroying() && (parent_ ? parent_->HandleAllocated() : ParentWindow != 0)) Handle();
  // A text change unsets the block anchor.
  if (flags & ((1 << 0) | (1 << ckLines))) marks_.UnsetBlockAnchor();
  // The rows of the changed lines (all of them after a rescan or a new outline).
  if (flags & ((1 << ckRescan) | (1 << ckOutline))) {
    wrap_.RewrapAll();
  } else if (flags & ((1 << ckLines) | (1 << ckLineCount))) {
    const std::int32_t delta = count - wrap_.KnownLineCount();
    if (source.ChangedFrom() <= source.ChangedTo() || delta > 0)
      wrap_.RewrapLines(source.ChangedFrom(), std::max(source.ChangedTo(), source.ChangedFrom() + std::max(delta, 0)),
                        delta);
  }
  // The first argument is true only when line text changed while the line count, the outline and
  // the scan did not, so the change is confined to the given lines.
  if (flags & ((1 << ckLines) | (1 << ckLineCount) | (1 << ckRescan) | (1 << ckOutline)))
    view_.RowsChanged(!(flags & ((1 << ckLineCount) | (1 << ckRescan) | (1 << ckOutline))), source.ChangedFrom(),
                      source.ChangedTo(), rowsBefore);
  // The lines in view are scanned; a changed line count brings the caret into view.
  view_.ScanVisibleLines();
  // The bracket pair follows the caret; a moved caret or changed lines end the selection's mark.
  const bool caretReaction = CaretReactions(flags);
  const TPoint caret = selection_.Caret();
  if (flags & (1 << ckLineCount)) view_.MakeVisible(caret);
  // The caret comes into view when it moved (a change of other lines' text or blocks leaves the view).
  else if (caretReaction && source.Editor() == this && caret != selection_.RememberedCaret() &&
           !(flags & (1 << ckSelection)))
    view_.MakeVisible(caret);
  // Handlers run once rows, view and selection have followed the change. Scroll bars and the
  // window's caret are set after them, so they also reflect what a handler moved.
  if (OnChange) OnChange(this, static_cast<std::uint16_t>(flags));
  // The caret moved or lines changed: the selection-change event.
  if ((flags & ((1 << ckCaret) | (1 << ckLines))) && OnSelectionChange) OnSelectionChange(this);
  view_.UpdateScrollBars();
  UpdateCaret(false);
}

// Returns true only when the selection mark was told to go. A caret move counts if this control is
// the source's editor; changed lines count whoever the editor is. A live keep, persistent blocks
// or a selection set in the same change leave the mark alone: caret and selection bits together
// give false, and the brackets are not updated either.
bool TcvEditor::CaretReactions(std::intptr_t flags) {
  auto& source = GetSource();
  const bool caretMoved = (flags & (1 << ckCaret)) != 0, selectionSet = (flags & (1 << ckSelection)) != 0;
  if (caretMoved && !selectionSet) marks_.UpdateBrackets(selection_.Caret());
  const bool active = source.Editor() == this;
  if (!((caretMoved && active) || (flags & (1 << ckLines)))) return false;
  if (selection_.Kept() || editorProps_->PersistentBlock() || selectionSet) return false;
  mouse_.FollowCaret(selection_.Caret());
  selection_.HideSelectionMark();
  return true;
}

void TcvEditor::SetHighlighter(TateHighLighter* highlighter) {
  highlighter_ = highlighter;
  RescanWithHighlighter();
  view_.Repaint();
}

// The start state is set before the scan, since the scan builds on it. Without a highlighter the
// start state stays as it was, and the rows are still invalidated and scanned. An empty text has
// nothing to scan.
void TcvEditor::RescanWithHighlighter() {
  auto& strings = GetStrings();
  if (highlighter_) strings.SetStartState(highlighter_->GetRootState());
  strings.InvalidateRows(0, strings.GetCount() - 1);
  if (strings.GetCount() > 0) GetSource().ScanRows(0, strings.GetCount() - 1, true);
}

// Columns count from 0 here but from 1 in the row: in a row of 5, column 0 reads StyleAt(1),
// column 4 reads StyleAt(5), and column 5 gives -1. A line outside the text or without a row gives
// -1 too.
std::int32_t TcvEditor::GetCharStyle(std::int32_t line, std::int32_t column) const {
  const auto& strings = GetStrings();
  if (!strings.IsValidLine(line) || column < 0) return -1;
  const TateHLRow* row = strings.GetRow(line);
  if (!row || column >= row->GetCount()) return -1;
  return row->StyleAt(column + 1);
}

// True for this exact class only. A derived control may override GetCharStyle, so it gets false
// even if it does not.
bool TcvEditor::OwnCharStyles() const { return typeid(*this) == typeid(TcvEditor); }

std::int32_t TcvEditor::QueryLine(std::int32_t line, std::int32_t) const {
  const auto& strings = GetStrings();
  return strings.IsValidLine(line) ? strings.GetRow(line)->GetData1() : 0;
}

void TcvEditor::AdjustPositions(const TPoint& at, std::int32_t dX, std::int32_t dY) {
  selection_.AdjustPositions(at, dX, dY);
  marks_.AdjustPositions(at, dX, dY);
}

void TcvEditor::BlocksChanged() {
  if (Destroying()) return;
  view_.ReadRowsAgain();
}

// Takes ownership and releases the processor held before; null leaves the control without one.
void TcvEditor::SetKeysProcessor(TateKeysProcessor* processor) {
  keys_.reset(processor);
  if (keys_) keys_->SetEditor(this);
}

void TcvEditor::ExecuteInsertModeCommand(TateCommand command) {
  // Any other command is ignored. The caret is updated after the toggle because its width depends
  // on the overwrite mode.
  if (command != TateCommand::ToggleOverwrite) return;
  typing_.ToggleOverwrite();
  UpdateCaret(false);
  view_.Repaint();
}

// ---- Properties ---------------------------------------------------------------------------------

void TcvEditor::PublishedProperties(TPropList& list) {
  forms::TCustomControl::PublishedProperties(list);
  list.AddColour(
      "TransparentColor", forms::clWindow, [this] { return TransparentColor(); },
      [this](std::uint32_t v) { SetTransparentColor(v); });
}

void TcvEditor::SetOptions(std::uint8_t value) {
  if (value == options_) return;
  options_ = value;
  view_.UpdateScrollBars();
  view_.Repaint();
}

void TcvEditor::SetHideSelection(bool value) {
  if (value == hideSelection_) return;
  hideSelection_ = value;
  view_.Repaint();
}

void TcvEditor::SetBorderStyle(std::uint8_t value) {
  if (value == borderStyle_) return;
  borderStyle_ = value;
  // The border is part of the window style that MakeParams sets, so the window has to be made
  // anew.
  RecreateWnd();
}

void TcvEditor::SetLineNumberProvider(IateLineNumberProvider* provider) {
  if (provider == lineNumbers_.Get()) return;
  lineNumbers_ = provider;
  view_.Repaint();
}

// The painter works on this canvas, so the canvas gets the font before the painter updates. Row
// breaks depend on character widths, hence the stale wrapping.
void TcvEditor::FontChanged() {
  canvas_.Font().Assign(&font_);
  painter_->UpdateFont();
  wrap_.MarkStale();
  view_.Repaint();
}

void TcvEditor::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
  // Compared with the width after the base call, so a move or a change of height alone never wraps
  // again.
  const std::int32_t before = Width();
  forms::TCustomControl::SetBounds(left, top, width, height);
  if (Width() != before && visual_->RightMargin().WordWrap() && handle_) {
    // Wrapped again at the next read (a form laid out in several steps wraps once).
    wrap_.MarkStale();
    view_.Repaint();
  }
}

// ---- Window -------------------------------------------------------------------------------------

void TcvEditor::MakeParams(CreateParams& params) {
  params.style = WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP;
  params.exStyle = 0;
  // Asking the parent for its handle can create the parent's window and, with it, this control's
  // own; CreateWnd tests for that afterwards.
  params.parent = parent_ ? parent_->Handle() : ParentWindow;
  if (borderStyle_ == 1) AddSingleBorder(params);
  if (!params.parent) {
    // While the owner, a windowed control, is being read from a stream, its window serves.
    if (auto* owner = dynamic_cast<forms::TWinControl*>(Owner()); owner && owner->Reading())
      params.parent = owner->Handle();
    if (!params.parent) throw forms::EInvalidOperation(u"Control '" + name_ + u"' has no parent window");
  }
}

void TcvEditor::CreateWnd() {
  CreateParams params;
  MakeParams(params);
  if (handle_) return;  // made with the parent's window, which MakeParams asked for
  CreateSubclassedWindow(params);
  SendMessage(handle_, WM_SETFONT_, static_cast<WPARAM>(font_.Handle()), 1);
  // Flat scroll bars as the visual properties ask.
  if (visual_->ScrollBars().Flat()) {
    // The result is kept so that the flat scroll bars are released only where they were really set
    // up.
    flatScrollBars_ = InitializeFlatSB(handle_);
    if (flatScrollBars_) {
      FlatSB_SetScrollProp(handle_, WSB_PROP_HSTYLE, FSB_FLAT_MODE, true);
      FlatSB_SetScrollProp(handle_, WSB_PROP_VSTYLE, FSB_FLAT_MODE, true);
    }
  } else {
    if (flatScrollBars_) UninitializeFlatSB(handle_);
    flatScrollBars_ = false;
  }
  auto& canvasFont = canvas_.Font();
  if (canvasFont.Name() != font_.Name() || canvasFont.Size() != font_.Size()) FontChanged();
  // The rows are made at the first read, at the width the window has then.
  wrap_.RestartLater();
  view_.UpdateScrollBars();
  paint_.WindowMade();
}

void TcvEditor::DestroyWnd() {
  // Needs the window, so it comes before the base destroys it.
  if (handle_ && flatScrollBars_) UninitializeFlatSB(handle_);
  flatScrollBars_ = false;
  forms::TCustomControl::DestroyWnd();
}

void TcvEditor::PaintWindow(forms::TCanvas& canvas) {
  // A gutter that this paint made narrower or wider moves the text: the caret goes with it.
  if (paint_.Paint(canvas, hideSelection_, lineNumbers_.Get())) UpdateCaret(false);
}

// ---- The mouse ----------------------------------------------------------------------------------

void TcvEditor::MouseDown(forms::TMouseButton button, forms::TShiftState shift, std::int32_t x, std::int32_t y) {
  // The base handling goes along as a callable, leaving the mouse unit to decide when it runs. It
  // captures the arguments by reference, so it must be called before this method returns and not
  // be stored; the same holds for the move and the release.
  mouse_.MouseDown(button, shift, x, y, [&] { forms::TCustomControl::MouseDown(button, shift, x, y); });
}

void TcvEditor::MouseMove(forms::TShiftState shift, std::int32_t x, std::int32_t y) {
  mouse_.MouseMove(shift, x, y, [&] { forms::TCustomControl::MouseMove(shift, x, y); });
}

void TcvEditor::MouseUp(forms::TMouseButton button, forms::TShiftState shift, std::int32_t x, std::int32_t y) {
  mouse_.MouseUp(button, shift, x, y, [&] { forms::TCustomControl::MouseUp(button, shift, x, y); });
}

// ---- The window's caret -------------------------------------------------------------------------

void TcvEditor::UpdateCaret(bool destroyIt) {
  // With CaretAlwaysVisible a request to destroy falls through and refreshes the caret instead.
  // Windows has one caret per message queue, so it is destroyed only while it belongs to this
  // window.
  if (destroyIt && !CaretAlwaysVisible) {
    if (CaretWindow() == handle_ && handle_) DestroyCaret();
    return;
  }
  if (Designing() || !handle_) return;
  if (!((!selection_.ScrollLockMode && GetFocus() == handle_) || CaretAlwaysVisible)) return;
  const TPoint caret = selection_.Caret();
  const POINT at = view_.TextToClient(caret);
  // Scrolled sideways, the caret can lie left of the text: with the text starting at 40, a caret
  // at 32 would stand in the gutter, so it is removed until a later update finds it in the text.
  if (at.x < painter_->TextOrigin()) {
    if (CaretWindow() == handle_) DestroyCaret();
    return;
  }
  std::int32_t width = 2;
  if (typing_.OverwriteMode && visual_->Preferences().OverwriteCaret()) {
    // A block over the character after the caret.
    const auto& strings = GetStrings();
    // The space stands in when the caret is past the end of its line or on no line, so the block
    // still has a width.
    char16_t next = u' ';
    if (strings.IsValidLine(caret.Y)) {
      // Caret columns count in the expanded line, so the tabs are expanded before indexing. With
      // tab stops every 4 columns, a tab followed by x puts x at column 4.
      const WideString line = GetSource().TabStops().ExpandTabs(strings.Get(caret.Y));
      if (caret.X >= 0 && caret.X < static_cast<std::int32_t>(line.size()))
        next = line[static_cast<std::size_t>(caret.X)];
    }
    width = std::max(painter_->CharWidthOf(next, 0), 1);
  }
  ::pw::CreateCaret(handle_, 0, width, painter_->LineHeight());
  ::pw::SetCaretPos(at.x, at.y);
  ::pw::ShowCaret(handle_);
  UpdateCompositionWindow();
}

// Places the input method's composition at the caret, in client coordinates and in the control's
// font, so composed text appears where it will be inserted. A context that was obtained must be
// released, which is why the only early returns come before it is held.
void TcvEditor::UpdateCompositionWindow() {
  if (!handle_) return;
  const HIMC context = ImmGetContext(handle_);
  if (!context) return;
  ImmSetCompositionFontW(context, font_.Name());
  COMPOSITIONFORM form;
  form.dwStyle = CFS_POINT;
  form.ptCurrentPos = view_.TextToClient(selection_.Caret());
  ImmSetCompositionWindow(context, &form);
  ImmReleaseContext(handle_, context);
}

}  // namespace pw::editor
