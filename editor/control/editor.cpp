#include "editor/control/editor.h"

#include <algorithm>

#include "editor/control/paint_driver.h"
#include "editor/highlight/factory.h"
#include "editor/utils/ate_utils.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/message_layer.h"

namespace pw::editor {

namespace {

// Lines not wrapped yet, at most this many of at most this many characters together, are wrapped
// for the scroll bar (a longer rest is estimated).
constexpr std::int32_t kExactRestLines = 4096;
constexpr std::int64_t kExactRestChars = 1 << 16;

// Edit-control and rich-edit messages the control answers.
constexpr unsigned EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_LINESCROLL = 0x00B6, EM_GETMODIFY = 0x00B8,
                   EM_GETLINECOUNT = 0x00BA, EM_LINEINDEX = 0x00BB, EM_LINEFROMCHAR = 0x00C9, EM_CANUNDO = 0x00C6,
                   EM_UNDO = 0x00C7, EM_EMPTYUNDOBUFFER = 0x00CD, EM_GETFIRSTVISIBLELINE = 0x00CE,
                   EM_CHARFROMPOS = 0x00D7, EM_EXGETSEL = 0x0434, EM_EXSETSEL = 0x0437, EM_EXLINEFROMCHAR = 0x0436,
                   EM_CANPASTE = 0x0432, EM_HIDESELECTION = 0x043F;
constexpr unsigned WM_SETFONT_ = 0x0030, WM_UNDO_ = 0x0304, WM_SYSCHAR_ = 0x0106, WM_CANCELMODE_ = 0x001F,
                   WM_COPY_ = 0x0301, WM_CUT_ = 0x0300;

struct CharRange {
  std::int32_t cpMin = 0, cpMax = 0;
};

LRESULT MakeLong(std::int64_t low, std::int64_t high) {
  return static_cast<LRESULT>((static_cast<std::uint32_t>(high & 0xFFFF) << 16) |
                              static_cast<std::uint32_t>(low & 0xFFFF));
}

}  // namespace

const TClassInfo TcvEditor::Class{u"TcvEditor", &forms::TCustomControl::Class};

TateKeysProcessor* CreateDefaultKeysProcessor() { return new TateKeysCustomProcessor; }

void LoadEditorCursors() {
  static bool loaded = false;
  if (loaded) return;
  bool all = true;
  for (const auto& [index, name] : {std::pair{crEditorHand, "HANDPT"}, std::pair{crEditorDragMove, "DRAGMOVE"},
                                    std::pair{crEditorDragCopy, "DRAGCOPY"}}) {
    if (forms::Screen().Cursors(index)) continue;
    if (const HCURSOR cursor = LoadCursor(name)) forms::Screen().SetCursors(index, cursor);
    else all = false;
  }
  loaded = all;
}

TcvEditor::TcvEditor(TComponent* owner)
    : forms::TCustomControl(owner),
      visual_(std::make_unique<TateVisualProperties>([this](TatePropContainer*) { VisualPropertiesChanged(); })),
      editorProps_(std::make_unique<TateEditorProperties>()),
      painter_(std::make_unique<TatePainter>(&canvas_, *visual_, context_, static_cast<TcvEditorIntf*>(this))),
      ownSource_(std::make_unique<TateEditorSource>()) {
  LoadEditorCursors();
  tabStop_ = true;
  // Without new-style controls the control frames itself.
  if (!forms::NewStyleControls()) controlStyle_ |= forms::csFramed;
  font_.SetName(u"Courier New");
  font_.SetSize(10);
  color_ = forms::clWindow;
  ownSource_->SetEditor(this);
  ownSource_->AddNotifier({this, &TcvEditor::SourceChangedThunk});
  wrapRows_.SetFill([this](std::int32_t from, std::int32_t to, std::vector<TateWrapList::TRow>& rows) {
    return FillRows(from, to, rows);
  });
  // The common bindings; owners that want the full map set the default processor.
  SetKeysProcessor(CreateDefaultKeysProcessor());
  ownHighlighter_.reset(CreateDefaultHighlighter());
  SetHighlighter(ownHighlighter_.get());
  editorProps_->SetOverwiteBlock(true);
  editorProps_->SetEnableDragging(true);
  FontChanged();
}

TcvEditor::~TcvEditor() {
  BeginDestruction();
  SetSource(nullptr);
  ownSource_->RemoveNotifier({this, &TcvEditor::SourceChangedThunk});
  if (ownSource_->Editor() == this) ownSource_->SetEditor(nullptr);
  DestroyHandle();
}

// ---- Sources ------------------------------------------------------------------------------------

void TcvEditor::SetSource(TComponent* source) {
  auto* typed = dynamic_cast<TateEditorSource*>(source);
  if (source && !typed) throw Exception(u"The instance of TateEditorSource expected");
  if (typed == attached_) return;
  if (attached_) {
    attached_->RemoveNotifier({this, &TcvEditor::SourceChangedThunk});
    if (attached_->Editor() == this) attached_->SetEditor(nullptr);
    RemoveFreeNotification(attached_);
  }
  attached_ = typed;
  if (attached_) {
    attached_->AddNotifier({this, &TcvEditor::SourceChangedThunk});
    if (!attached_->Editor()) attached_->SetEditor(this);
    FreeNotification(attached_);
  }
  if (Destroying()) return;
  // The view reads the current source again, highlighted by the current highlighter.
  RescanWithHighlighter();
  ReadSourceAgain();
}

void TcvEditor::ReadSourceAgain() {
  wrapRows_.Clear();
  RewrapLines(0, MaxInt, 0);
  topLine_ = ClampRow(topLine_, 1);
  Repaint();
  UpdateScrollBars();
}

void TcvEditor::Notification(TComponent* component, TOperation operation) {
  forms::TCustomControl::Notification(component, operation);
  if (operation == TOperation::opRemove && component == attached_) {
    attached_ = nullptr;  // it is being destroyed: nothing of it is touched
    if (!Destroying()) {
      RescanWithHighlighter();
      ReadSourceAgain();
    }
  }
}

void TcvEditor::SourceChangedThunk(void* self, void*, std::intptr_t flags) {
  static_cast<TcvEditor*>(self)->SourceChanged(flags);
}

void TcvEditor::SourceChanged(std::intptr_t flags) {
  auto& source = GetSource();
  const std::int32_t count = source.Strings().GetCount();
  const std::int32_t rowsBefore = KnownRowCount();
  // The window is made when it is missing and a parent window is there to hold it.
  if (!handle_ && !Destroying() && (parent_ ? parent_->HandleAllocated() : ParentWindow != 0)) Handle();
  // A text change unsets the block anchor.
  if (flags & ((1 << 0) | (1 << ckLines))) blockAnchor_ = {-1, -1};
  // The rows of the changed lines (all of them after a rescan or a new outline).
  if (flags & ((1 << ckRescan) | (1 << ckOutline))) {
    wrapRows_.Clear();
    RewrapLines(0, MaxInt, 0);
  } else if (flags & ((1 << ckLines) | (1 << ckLineCount))) {
    const std::int32_t delta = count - knownLineCount_;
    if (source.ChangedFrom() <= source.ChangedTo() || delta > 0)
      RewrapLines(source.ChangedFrom(), std::max(source.ChangedTo(), source.ChangedFrom() + std::max(delta, 0)), delta);
  }
  if (flags & ((1 << ckLines) | (1 << ckLineCount) | (1 << ckRescan) | (1 << ckOutline))) {
    const std::int32_t top = topLine_;
    topLine_ = ClampRow(topLine_, 1);
    // Changed text of the same lines repaints their rows; anything else the whole view.
    if (!(flags & ((1 << ckLineCount) | (1 << ckRescan) | (1 << ckOutline))) && top == topLine_ &&
        source.ChangedFrom() <= source.ChangedTo() && source.ChangedTo() < MaxInt && rowsBefore == KnownRowCount())
      RepaintLines(source.ChangedFrom(), source.ChangedTo());
    else
      Repaint();
  }
  // The lines in view are scanned; a changed line count brings the caret into view.
  ScanVisibleLines();
  // The bracket pair follows the caret; a moved caret or changed lines end the selection's mark.
  const bool caretReaction = CaretReactions(flags);
  if (flags & (1 << ckLineCount)) MakeVisible(caret_);
  // The caret comes into view when it moved (a change of other lines' text or blocks leaves the view).
  else if (caretReaction && source.Editor() == this && caret_ != remembered_ && !(flags & (1 << ckSelection)))
    MakeVisible(caret_);
  if (OnChange) OnChange(this, static_cast<std::uint16_t>(flags));
  // The caret moved or lines changed: the selection-change event.
  if ((flags & ((1 << ckCaret) | (1 << ckLines))) && OnSelectionChange) OnSelectionChange(this);
  UpdateScrollBars();
  UpdateCaret(false);
}

void TcvEditor::ScanVisibleLines() {
  if (!handle_ || GetStrings().GetCount() == 0) return;
  TPoint top;
  Wrap().WrapToReal({0, ClampRow(topLine_, 1)}, top);
  GetSource().ScanRows(top.Y, top.Y + VisibleRows() + 105, false);
}

void TcvEditor::SetHighlighter(TateHighLighter* highlighter) {
  highlighter_ = highlighter;
  RescanWithHighlighter();
  Repaint();
}

void TcvEditor::RescanWithHighlighter() {
  auto& strings = GetStrings();
  if (highlighter_) strings.SetStartState(highlighter_->GetRootState());
  strings.InvalidateRows(0, strings.GetCount() - 1);
  if (strings.GetCount() > 0) GetSource().ScanRows(0, strings.GetCount() - 1, true);
}

std::int32_t TcvEditor::GetCharStyle(std::int32_t line, std::int32_t column) const {
  const auto& strings = GetStrings();
  if (!strings.IsValidLine(line) || column < 0) return -1;
  const TateHLRow* row = strings.GetRow(line);
  if (!row || column >= row->GetCount()) return -1;
  return row->StyleAt(column + 1);
}

void TcvEditor::SetLineNumberProvider(IateLineNumberProvider* provider) {
  if (provider == lineNumbers_.Get()) return;
  lineNumbers_ = provider;
  Repaint();
}

bool TcvEditor::LineMarker(std::int32_t line, std::int32_t* kind) const {
  const auto found = lineMarkers_.find(line);
  if (kind) *kind = found == lineMarkers_.end() ? 0 : found->second;
  return found != lineMarkers_.end();
}

void TcvEditor::SetLineMarker(std::int32_t line, bool on) {
  if (on) lineMarkers_.try_emplace(line, 0);
  else lineMarkers_.erase(line);
  Repaint();
}

void TcvEditor::SetLineMarkerKind(std::int32_t line, std::int32_t kind) {
  lineMarkers_[line] = kind;
  Repaint();
}

void TcvEditor::AdjustPositions(const TPoint& at, std::int32_t dX, std::int32_t dY) {
  // A position on the edited line at or after `at` moves by the columns (and to the next lines
  // by dY); a position on a later line moves by the lines; none moves before `at`.
  auto adjust = [&](std::int32_t& x, std::int32_t& y) {
    if (y < 0 || y < at.Y) return;
    if (y == at.Y) {
      if (x < at.X) return;
      if (dY > 0) x = std::max(SatAdd(x, dX), 0);
      else x = std::max(SatAdd(x, dX), at.X);
      y = SatAdd(y, std::max(dY, 0));
      return;
    }
    y = std::max(SatAdd(y, dY), at.Y);
  };
  if (selMode_ != 0) {
    adjust(selection_.Left, selection_.Top);
    adjust(selection_.Right, selection_.Bottom);
  }
  if (blockAnchor_.Y >= 0) adjust(blockAnchor_.X, blockAnchor_.Y);
  if (dY != 0 && !lineMarkers_.empty()) {
    std::map<std::int32_t, std::int32_t> moved;
    for (const auto& [line, kind] : lineMarkers_) {
      std::int32_t x = 0, y = line;
      if (y > at.Y) adjust(x, y);
      moved[y] = kind;
    }
    lineMarkers_.swap(moved);
  }
}

void TcvEditor::BlocksChanged() {
  if (Destroying()) return;
  ReadSourceAgain();
}

void TcvEditor::SetKeysProcessor(TateKeysProcessor* processor) {
  keys_.reset(processor);
  if (keys_) keys_->SetEditor(this);
}

// ---- Properties ---------------------------------------------------------------------------------

void TcvEditor::PublishedProperties(TPropList& list) {
  forms::TCustomControl::PublishedProperties(list);
  list.AddColour(
      "TransparentColor", forms::clWindow, [this] { return TransparentColor(); },
      [this](std::uint32_t v) { SetTransparentColor(v); });
}

void TcvEditor::SetScrollBars(std::uint8_t value) {
  if (value == scrollBars_) return;
  scrollBars_ = value;
  UpdateScrollBars();
}

void TcvEditor::SetOptions(std::uint8_t value) {
  if (value == options_) return;
  options_ = value;
  UpdateScrollBars();
  Repaint();
}

void TcvEditor::SetHideSelection(bool value) {
  if (value == hideSelection_) return;
  hideSelection_ = value;
  Repaint();
}

void TcvEditor::SetBorderStyle(std::uint8_t value) {
  if (value == borderStyle_) return;
  borderStyle_ = value;
  RecreateWnd();
}

void TcvEditor::SetHideScrollBars(bool value) {
  if (value == hideScrollBars_) return;
  hideScrollBars_ = value;
  UpdateScrollBars();
}

// ---- Window -------------------------------------------------------------------------------------

void TcvEditor::MakeParams(CreateParams& params) {
  params.style = WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP;
  params.exStyle = 0;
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
  wrapRows_.Clear();
  wrapStale_ = true;
  UpdateScrollBars();
  context_.PaintRect = ClientRect();
}

void TcvEditor::DestroyWnd() {
  if (handle_ && flatScrollBars_) UninitializeFlatSB(handle_);
  flatScrollBars_ = false;
  forms::TCustomControl::DestroyWnd();
}

void TcvEditor::FontChanged() {
  canvas_.Font().Assign(&font_);
  painter_->UpdateFont();
  wrapStale_ = true;
  Repaint();
}

void TcvEditor::Repaint() {
  ++Repaints;
  if (handle_) InvalidateRect(handle_, nullptr, false);
}

void TcvEditor::RepaintLines(std::int32_t from, std::int32_t to) {
  if (!handle_) return;
  if (from > to) std::swap(from, to);
  ++Repaints;
  TPoint first, next;
  Wrap().RealToWrap({0, std::max(from, 0)}, false, first);
  Wrap().RealToWrap({0, SatAdd(std::max(to, 0), 1)}, false, next);
  const std::int32_t lineHeight = std::max(painter_->LineHeight(), 1);
  RECT client;
  GetClientRect(handle_, client);
  const std::int64_t top = std::int64_t{first.Y - topLine_} * lineHeight;
  const std::int64_t bottom = std::int64_t{std::max(next.Y, first.Y + 1) - topLine_} * lineHeight;
  if (bottom <= 0 || top >= client.bottom) return;
  RECT rows{0, static_cast<std::int32_t>(std::max<std::int64_t>(top, 0)), client.right,
            static_cast<std::int32_t>(std::min<std::int64_t>(bottom, client.bottom))};
  InvalidateRect(handle_, &rows, false);
}

void TcvEditor::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
  const std::int32_t before = Width();
  forms::TCustomControl::SetBounds(left, top, width, height);
  if (Width() != before && visual_->RightMargin().WordWrap() && handle_) {
    // Wrapped again at the next read (a form laid out in several steps wraps once).
    wrapStale_ = true;
    Repaint();
  }
}

void TcvEditor::RewrapStale() {
  if (!handle_ || !visible_) return;
  wrapStale_ = false;
  // The logical line at the top stays at the top.
  TPoint top{0, 0};
  wrapRows_.WrapToReal({0, topLine_}, top);
  top.Y = std::clamp(top.Y, 0, std::max(GetStrings().GetCount() - 1, 0));
  wrapRows_.Clear();
  RewrapLines(0, MaxInt, 0);
  TPoint row;
  wrapRows_.RealToWrap({0, top.Y}, false, row);
  topLine_ = ClampRow(row.Y, 1);
  if (scrollBarsPending_) {
    scrollBarsPending_ = false;
    UpdateScrollBars();
  }
}

std::int32_t TcvEditor::GetScrollPos(int bar) { return handle_ ? ::pw::GetScrollPos(handle_, bar) : 0; }

// ---- View ---------------------------------------------------------------------------------------

std::int32_t TcvEditor::RowsUpTo(std::int32_t n) const {
  n = std::max(n, 0);
  Wrap().EnsureRows(n);
  if (wrapRows_.IndexedCount() >= n) return n;
  return std::min(DisplayRowCount(), n);  // every line is wrapped now
}

std::int32_t TcvEditor::ClampRow(std::int32_t row, std::int32_t back) const {
  return std::clamp(row, 0, std::max(RowsUpTo(SatAdd(std::max(row, 0), back)) - back, 0));
}

std::int32_t TcvEditor::KnownRowCount() const {
  const TateWrapList& w = Wrap();
  if (w.Complete()) return DisplayRowCount();
  return SatAdd(w.IndexedCount(), w.LineCount() - w.WrappedLines());
}

std::int32_t TcvEditor::DisplayRowCount() const {
  const std::int32_t lines = GetStrings().GetCount();
  const std::int32_t rows = Wrap().GetCount();
  if (rows == 0) return lines;
  const std::int32_t last = Wrap().GetRow(rows - 1)->Line;
  return rows + std::max(0, lines - last - 1);
}

std::int32_t TcvEditor::VisibleRows() {
  const std::int32_t h = painter_->LineHeight();
  const RECT c = ClientRect();
  return h > 0 ? std::max(c.Height() / h, 1) : 1;
}

std::int32_t TcvEditor::VisibleColumns() {
  const std::int32_t w = painter_->CharWidth();
  const RECT c = ClientRect();
  return w > 0 ? std::max((c.Width() - painter_->GutterWidth()) / w, 1) : 1;
}

void TcvEditor::SetTopLine(std::int32_t row) {
  row = ClampRow(row, VisibleRows() - 1);
  if (row != topLine_) {
    topLine_ = row;
    if (OnTopLine) OnTopLine(this);
  }
  Repaint();
  UpdateScrollBars();
}

void TcvEditor::SetLeftChar(std::int32_t column) {
  if (column == leftChar_) return;
  leftChar_ = std::clamp(column, 0, GetMaxLeftChar());
  if (OnLeftChar) OnLeftChar(this);
  Repaint();
  UpdateScrollBars();
}

std::int32_t TcvEditor::GetBottomLine() {
  const std::int32_t lines = GetStrings().GetCount();
  if (lines == 0 || RowsUpTo(1) == 0) return 0;
  const std::int32_t row = ClampRow(topLine_ + VisibleRows(), 1);
  TPoint real;
  Wrap().WrapToReal({0, row}, real);
  return std::clamp(real.Y, 0, lines - 1);
}

std::int32_t TcvEditor::GetMaxLeftChar() {
  const std::int32_t lines = GetStrings().GetCount();
  if (lines == 0) return kMinMaxLeftChar;
  TPoint top;
  Wrap().WrapToReal({0, ClampRow(topLine_, 1)}, top);
  const std::int32_t first = std::clamp(top.Y, 0, lines - 1), last = GetBottomLine();
  std::int32_t widest = kMinMaxLeftChar;
  for (std::int32_t y = first; y <= last; ++y) widest = std::max(widest, GetSource().LineWidth(y));
  return widest;
}

void TcvEditor::MouseWheel(std::int32_t delta) {
  std::int32_t remainder = wheelDelta_ + delta;
  const std::int32_t notches = remainder / 120;
  if (notches != 0) {
    unsigned step = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &step, 0);
    SetTopLine(topLine_ - static_cast<std::int32_t>(std::max(step, 1u)) * notches);
    remainder -= notches * 120;
    wheelDelta_ = static_cast<std::int16_t>(remainder);
    DoScroll(true, SB_THUMBPOSITION);
    return;
  }
  wheelDelta_ = static_cast<std::int16_t>(remainder);
}

void TcvEditor::UpdateScrollBars() {
  if (!handle_ || updateCount_ > 0) return;
  // A stale word-wrap index is not made for the bars (a pass over the whole text): they follow
  // when it is made. Without word wrap the index is one row a line, made at once.
  if (wrapStale_ && visible_ && visual_->RightMargin().WordWrap()) {
    scrollBarsPending_ = true;
    return;
  }
  ++ScrollBarUpdates;
  SCROLLINFO v, h;
  v.fMask = h.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  v.nPos = topLine_;
  if (scrollBars_ == 2 || scrollBars_ == 3) {
    const std::int32_t page = VisibleRows();
    // A short rest is wrapped; a long one is estimated.
    if (!Wrap().Complete()) {
      std::int64_t rest = 0;
      const auto& strings = GetStrings();
      const std::int32_t from = wrapRows_.WrappedLines();
      if (strings.GetCount() - from > kExactRestLines) rest = kExactRestChars + 1;
      for (std::int32_t y = from; y < strings.GetCount() && rest <= kExactRestChars; ++y)
        rest += static_cast<std::int64_t>(strings.Get(y).size());
      if (rest <= kExactRestChars) wrapRows_.EnsureAll();
    }
    if (wrapRows_.Complete()) {
      v.nMax = MaxTopLine();
    } else {
      const std::int64_t rows = wrapRows_.IndexedCount() + std::max<std::int64_t>(tailEstimate_, 1);
      v.nMax = static_cast<std::int32_t>(std::clamp<std::int64_t>(rows - 1, topLine_, MaxInt));
    }
    v.nPage = static_cast<unsigned>(page);
    if (hideScrollBars_ && v.nMax < page) v.nPage = static_cast<unsigned>(-1);
  } else {
    v.nMax = -1;
    v.nPage = static_cast<unsigned>(-1);
  }
  h.nPos = leftChar_;
  if (scrollBars_ == 1 || scrollBars_ == 3) {
    std::int32_t max = GetMaxLeftChar();
    std::int32_t page = VisibleColumns();
    if (hideScrollBars_) {
      if (visual_->RightMargin().WordWrap()) {
        const RECT c = ClientRect();
        const std::int32_t margin = visual_->RightMargin().Position();
        if (visual_->RightMargin().Visible() && c.Width() < margin) {
          max = margin;
          page = c.Width();
        } else {
          max = 0;
          page = -1;
        }
      } else if (max < page) {
        page = -1;
      }
    }
    h.nMax = max;
    h.nPage = static_cast<unsigned>(page);
  } else {
    h.nMax = -1;
    h.nPage = static_cast<unsigned>(-1);
  }
  scrollUpdating_ = true;
  const bool flat = FlatScrollBarsInitialized(handle_);
  for (auto [bar, info] : {std::pair{SB_VERT, &v}, std::pair{SB_HORZ, &h}}) {
    if (flat) FlatSB_SetScrollInfo(handle_, bar, info, true);
    else SetScrollInfo(handle_, bar, info, true);
  }
  scrollUpdating_ = false;
}

void TcvEditor::DoScroll(bool vertical, std::int32_t code) {
  if (OnScroll) OnScroll(this, vertical, code);
}

void TcvEditor::Scroll(bool vertical, std::int32_t code, std::int32_t pos) {
  if (scrollUpdating_ || code == SB_ENDSCROLL) return;
  if (vertical) {
    const std::int32_t page = VisibleRows();
    std::int32_t row = topLine_;
    switch (code) {
      case SB_LINEUP: row = topLine_ - 1; break;
      case SB_LINEDOWN: row = topLine_ + 1; break;
      case SB_PAGEUP: row = topLine_ - page; break;
      case SB_PAGEDOWN: row = topLine_ + page; break;
      case SB_THUMBPOSITION: row = pos; break;
      case SB_THUMBTRACK:
        if (options_ & 8) row = pos;
        break;
      case SB_TOP: row = 0; break;
      case SB_BOTTOM: row = MaxTopLine(); break;
      default: break;
    }
    // Stored without the setter's own reactions; clamped so that no row above the text shows.
    topLine_ = ClampRow(row, 1);
    Repaint();
    UpdateScrollBars();
    DoScroll(true, code);
    return;
  }
  const std::int32_t page = VisibleColumns();
  std::int32_t column = leftChar_;
  switch (code) {
    case SB_LINELEFT: column = leftChar_ - 1; break;
    case SB_LINERIGHT: column = leftChar_ + 1; break;
    case SB_PAGELEFT: column = leftChar_ - page; break;
    case SB_PAGERIGHT: column = leftChar_ + page; break;
    case SB_THUMBPOSITION: column = pos; break;
    case SB_THUMBTRACK:
      if (options_ & 8) column = pos;
      break;
    case SB_LEFT: column = 0; break;
    case SB_RIGHT: column = std::max(GetMaxLeftChar() - page, 0); break;
    default: break;
  }
  SetLeftChar(std::max(column, 0));
  DoScroll(false, code);
}

// ---- Caret and selection ------------------------------------------------------------------------

void TcvEditor::GetCaretPos(TPoint& pos) const {
  pos = caret_;
  std::int32_t y1 = pos.Y, y2 = pos.Y;
  ClampRangeLines(GetStrings().GetCount(), y1, y2);
  pos.Y = y1;
}

void TcvEditor::SetCaretPos(const TPoint& pos) {
  TPoint p = pos;
  std::int32_t y2 = p.Y;
  ClampRangeLines(GetStrings().GetCount(), p.Y, y2);
  SetCaret(p);
}

TPoint TcvEditor::WholeCharacter(TPoint p, bool back) const {
  const auto& strings = GetStrings();
  if (!strings.IsValidLine(p.Y) || p.X <= 0 || p.X == MaxInt) return p;
  auto& source = GetSource();
  const std::int32_t index = source.ColumnToCharIndex(p.Y, p.X);
  if (SplitsSurrogatePair(strings.Get(p.Y), index) && source.CharIndexToColumn(p.Y, index) == p.X)
    p.X = source.CharIndexToColumn(p.Y, back ? index - 1 : index + 1);
  return p;
}

void TcvEditor::SetCaret(const TPoint& to) {
  // The caret never stands between the halves of a surrogate pair: it goes on past the pair in
  // the direction it moves (a move left, or up, to its start; else to its end).
  const TPoint p = WholeCharacter(to, to.Y < caret_.Y || (to.Y == caret_.Y && to.X < caret_.X));
  if (p == caret_) return;
  // A caret set by anything but a vertical move forgets the goal column.
  if (!inVerticalMove_) goalValid_ = false;
  // The rows of the caret's old and new line (the caret line is drawn apart).
  RepaintLines(caret_.Y, caret_.Y);
  caret_ = p;
  RepaintLines(caret_.Y, caret_.Y);
}

std::int32_t TcvEditor::QueryLine(std::int32_t line, std::int32_t) const {
  const auto& strings = GetStrings();
  return strings.IsValidLine(line) ? strings.GetRow(line)->GetData1() : 0;
}

void TcvEditor::GetSelOffsets(std::int64_t& start, std::int64_t& end) const {
  auto& source = GetSource();
  const TRect r = GetSelectionRect();
  start = source.PosToOffset({r.Left, r.Top});
  end = source.PosToOffset({r.Right, r.Bottom});
}

void TcvEditor::SetSelLength(std::int32_t length) {
  if (length == GetSelLength()) return;
  TPoint start = caret_;
  if (selMode_ != 0) {
    start = {selection_.Left, selection_.Top};
    const TPoint other{selection_.Right, selection_.Bottom};
    if (other.Y < start.Y || (other.Y == start.Y && other.X < start.X)) start = other;
  }
  auto& source = GetSource();
  const TPoint end = source.OffsetToPos(static_cast<std::int32_t>(source.PosToOffset(start) + length));
  SetSelection(1, {start.X, start.Y, end.X, end.Y});
}

void TcvEditor::SelectOffsets(std::int64_t start, std::int64_t end) {
  auto& source = GetSource();
  auto& strings = GetStrings();
  if (start == 0 && end == -1) {
    const std::int32_t last = std::max(strings.GetCount() - 1, 0);
    SetSelection(1, {0, 0, source.LineWidth(last), last});
    return;
  }
  const TPoint a = source.OffsetToPos(static_cast<std::int32_t>(std::clamp<std::int64_t>(start, 0, MaxInt)));
  const TPoint b = source.OffsetToPos(static_cast<std::int32_t>(std::clamp<std::int64_t>(end, 0, MaxInt)));
  SetSelection(1, {a.X, a.Y, b.X, b.Y});
}

// ---- Selection geometry ---------------------------------------------------------------------------

TRect TcvEditor::GetSelectionRect() const {
  TPoint a{selection_.Left, selection_.Top}, b{selection_.Right, selection_.Bottom};
  TRect r;
  if (selMode_ == 2) {
    r = {std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
  } else {
    if (b.Y < a.Y || (b.Y == a.Y && b.X < a.X)) std::swap(a, b);
    r = {a.X, a.Y, b.X, b.Y};
  }
  ClampRangeLines(GetStrings().GetCount(), r.Top, r.Bottom);
  return r;
}

bool TcvEditor::IsEmptySelectionRect(const TRect& r) const {
  switch (selMode_) {
    case 1: return r.Top > r.Bottom || (r.Top == r.Bottom && r.Left >= r.Right);
    case 2:
      if (r.Top > r.Bottom || r.Left > r.Right) return true;
      return r.Left == r.Right && (options_ & 32) != 0;
    default: return true;
  }
}

void TcvEditor::SetSelection(std::uint8_t mode, const TRect& selection) {
  const bool point = selection.Left == selection.Right && selection.Top == selection.Bottom;
  if (!SelAvail() && point && mode == selMode_) return;
  selMode_ = mode;
  selection_ = selection;
  if (IsEmptySelectionRect(GetSelectionRect())) {
    selMode_ = 0;
    selection_ = {};
  }
  Repaint();
}

void TcvEditor::SetRange(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  ClampRangeLines(GetStrings().GetCount(), y1, y2);
  SetSelection(selMode_ ? selMode_ : 1, {x1, y1, x2, y2});
}

void TcvEditor::ClearSelection() {
  if (!SelAvail()) return;
  auto& source = GetSource();
  if (source.GetReadOnly()) return;
  const TRect r = GetSelectionRect();
  // One undo step that brings the text, the caret and the selection back.
  TateUndoManager& undo = source.UndoManager();
  undo.BeginGroup(u"{02FFEBD0-C43D-4078-B19B-37E5716A3816}");
  struct EndGroup {
    TateUndoManager& undo;
    ~EndGroup() { undo.EndGroup(); }
  } endGroup{undo};
  if (undo.AllowUndo()) {
    undo.AddSelection(selMode_, selection_);
    undo.AddPosition(caret_);
  }
  source.BeginChange();
  try {
    if (selMode_ == 1) {
      source.ReplaceRange(r.Left, r.Top, r.Right, r.Bottom, WideString());
    } else {
      for (std::int32_t i = selStrings_.GetCount() - 1; i >= 0; --i) selStrings_.Put(i, WideString());
    }
  } catch (...) {
    source.EndChange();
    throw;
  }
  SetCaret({r.Left, r.Top});
  selMode_ = 0;
  selection_ = {};
  source.EndChange();
  Repaint();
}

void TcvEditor::SelectAll() {
  const std::int32_t last = std::max(GetStrings().GetCount() - 1, 0);
  SetSelection(1, {0, 0, GetSource().LineWidth(last), last});
}

bool TcvEditor::IsSelectionCorner(std::int32_t x, std::int32_t y) const {
  if (!SelAvail()) return true;
  const TRect r = GetSelectionRect();
  if (selMode_ == 1) return (x == r.Left && y == r.Top) || (x == r.Right && y == r.Bottom);
  return (y == r.Top || y == r.Bottom) && (x == r.Left || x == r.Right);
}

bool TcvEditor::PointInSelection(std::int32_t x, std::int32_t y, const TRect& r, std::uint8_t mode) const {
  if (mode == 1) {
    if (r.Top < y && y < r.Bottom) return true;
    if (r.Top != r.Bottom) return (y == r.Top && x >= r.Left) || (y == r.Bottom && x < r.Right);
    return y == r.Top && r.Left <= x && x < r.Right;
  }
  if (mode == 2) {
    // Columns of one monospaced grid: the right edge is inside unless Options bit 5 is set.
    if (y < r.Top || y > r.Bottom || x < r.Left) return false;
    return (options_ & 32) ? x < r.Right : x <= r.Right;
  }
  return false;
}

bool TcvEditor::GetRowSelection(const TRect& r, std::int32_t row, std::int32_t& from, std::int32_t& to) const {
  TPoint s, e;
  Wrap().RealToWrap({r.Left, r.Top}, false, s);
  Wrap().RealToWrap({r.Right, r.Bottom}, false, e);
  if (row < s.Y || row > e.Y) return false;
  from = r.Left;
  to = r.Right;
  return true;
}

WideString TcvEditor::GetSelText() const {
  if (selStrings_.GetCount() > 0) return selStrings_.GetText();
  const auto& strings = GetStrings();
  if (!strings.IsValidLine(caret_.Y)) return {};
  return strings.Get(caret_.Y) + (caret_.Y < strings.GetCount() - 1 ? WideString(u"\r\n") : WideString());
}

std::int32_t TcvEditor::GetSelLength() const { return std::max(selStrings_.GetTextLength() - 2, 0); }

std::int64_t TcvEditor::LayoutX(std::int32_t line, std::int32_t column) {
  const std::int64_t cw = painter_->CharWidth();
  auto& strings = GetStrings();
  if (!strings.IsValidLine(line) || column <= 0) return std::int64_t{column} * cw;
  // The line's table of character offsets, laid out as the painter lays it out for drawing.
  TateHLRow* row = strings.GetRow(line);
  const WideString text = GetSource().TabStops().ExpandTabs(strings.Get(line));
  const auto n = static_cast<std::int32_t>(text.size());
  if (row->GetNeedsLayout() || row->GetCount() <= n) {
    painter_->UpdateFont();
    if (row->GetCount() <= n) row->NeedsLayout = true;  // its scan state stays
    LayoutLine(*row, text, painter_->FontManager(), highlighter_ ? &highlighter_->GetStyles() : nullptr);
  }
  // Past the line's end the columns go on at the average character width.
  if (column <= n) return row->Entries[static_cast<std::size_t>(column)].X;
  return std::int64_t{row->Entries[static_cast<std::size_t>(n)].X} + (std::int64_t{column} - n) * cw;
}

POINT TcvEditor::TextToClient(const TPoint& pos) {
  TPoint row;
  Wrap().RealToWrap(pos, false, row);
  // x from the line's offsets, counted from the row's first character; columns scrolled off to
  // the left are left of the text area.
  const std::int64_t x = std::int64_t{painter_->TextLeft()} - painter_->ColumnsToPixels(leftChar_) +
                         LayoutX(pos.Y, pos.X) - LayoutX(pos.Y, pos.X - row.X);
  return {static_cast<std::int32_t>(std::clamp<std::int64_t>(x, INT32_MIN, INT32_MAX)),
          (row.Y - topLine_) * painter_->LineHeight()};
}

TPoint TcvEditor::ClientToText(const POINT& point) {
  const std::int32_t cw = std::max(painter_->CharWidth(), 1), lh = std::max(painter_->LineHeight(), 1);
  const std::int32_t row = ClampRow(topLine_ + point.y / lh, 1);
  TPoint start;
  Wrap().WrapToReal({0, row}, start);
  const std::int32_t line = std::clamp(start.Y, 0, std::max(GetStrings().GetCount() - 1, 0));
  // The column whose boundary lies nearest the point, from the line's offsets.
  const std::int64_t base = LayoutX(line, start.X);
  const std::int64_t rel = std::int64_t{point.x} - painter_->TextLeft() + painter_->ColumnsToPixels(leftChar_) + base;
  std::int32_t column = start.X;
  const std::int32_t n = GetStrings().IsValidLine(line) ? GetSource().LineWidth(line) : 0;
  if (rel >= LayoutX(line, std::max(n, start.X))) {
    const std::int32_t from = std::max(n, start.X);
    column = from + static_cast<std::int32_t>(std::max<std::int64_t>((rel - LayoutX(line, from) + cw / 2) / cw, 0));
  } else {
    std::int32_t lo = start.X, hi = n;  // the answer lies in [lo, hi]
    while (lo < hi) {
      const std::int32_t mid = lo + (hi - lo) / 2;
      if ((LayoutX(line, mid) + LayoutX(line, mid + 1)) / 2 < rel) lo = mid + 1;
      else hi = mid;
    }
    column = lo;
  }
  TPoint real;
  Wrap().WrapToReal({std::max(column - start.X, 0), row}, real);
  real.Y = std::clamp(real.Y, 0, std::max(GetStrings().GetCount() - 1, 0));
  return WholeCharacter(real, false);
}

void TcvEditor::MakeVisible(const TPoint& pos) {
  if (!handle_) return;
  TPoint row;
  Wrap().RealToWrap(pos, false, row);
  const std::int32_t rows = VisibleRows(), columns = VisibleColumns();
  if (row.Y < topLine_) SetTopLine(row.Y);
  else if (row.Y >= topLine_ + rows) SetTopLine(row.Y - rows + 1);
  // Past the right edge the view moves a quarter of its width further than it must, so typing
  // at the edge scrolls (and repaints the whole view) once every few characters, not at each.
  if (pos.X < leftChar_) SetLeftChar(pos.X);
  else if (pos.X >= leftChar_ + columns) SetLeftChar(pos.X - columns + 1 + columns / 4);
}

// ---- The selection view ---------------------------------------------------------------------------

std::int32_t TateSelStrings::GetCount() const {
  const std::uint8_t mode = editor_.SelectionMode();
  if (mode != 1 && mode != 2) return 0;
  const TRect r = editor_.GetSelectionRect();
  std::int32_t count = r.Bottom - r.Top + 1;
  if (mode == 2) {
    TPoint s, e;
    editor_.WrapList().RealToWrap({r.Left, r.Top}, false, s);
    editor_.WrapList().RealToWrap({r.Right, r.Bottom}, false, e);
    count = e.Y - s.Y + 1;
  }
  return editor_.GetStrings().GetCount() < count ? 0 : count;
}

bool TateSelStrings::Part(std::int32_t index, std::int32_t& line, std::int32_t& from, std::int32_t& to) const {
  if (index < 0 || index >= GetCount()) return false;
  const TRect r = editor_.GetSelectionRect();
  if (editor_.SelectionMode() == 1) {
    line = r.Top + index;
    const bool first = index == 0, last = line == r.Bottom;
    from = first ? r.Left : 0;
    to = last ? std::min(r.Right, MaxInt - 1) : MaxInt;
    return true;
  }
  TPoint s, real;
  editor_.WrapList().RealToWrap({r.Left, r.Top}, false, s);
  editor_.WrapList().WrapToReal({0, s.Y + index}, real);
  line = real.Y;
  if (!editor_.GetRowSelection(r, s.Y + index, from, to) || to <= from) return false;
  // A column's edges that fall between the halves of a surrogate pair take the whole pair.
  auto& source = editor_.GetSource();
  const WideString& text = editor_.GetStrings().Get(line);
  auto widen = [&](std::int32_t& column, std::int32_t step) {
    const std::int32_t index = source.ColumnToCharIndex(line, column);
    if (SplitsSurrogatePair(text, index) && source.CharIndexToColumn(line, index) == column)
      column = source.CharIndexToColumn(line, index + step);
  };
  widen(from, -1);
  if (to < MaxInt - 3) widen(to, 1);
  return true;
}

WideString TateSelStrings::CutColumns(const WideString& line, std::int32_t from, std::int32_t to, bool pad,
                                      std::int32_t* padded) const {
  auto& tabs = editor_.GetSource().TabStops();
  const std::int32_t p = tabs.ColumnToIndex(line, from);
  const auto size = static_cast<std::int32_t>(line.size());
  if (padded) *padded = 0;
  if (to >= MaxInt - 3) return p < size ? line.substr(static_cast<std::size_t>(p)) : WideString();
  const std::int32_t n = std::max(tabs.ColumnToIndex(line, to) - p, 0);
  WideString out = p < size ? line.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(n)) : WideString();
  if (pad && static_cast<std::int32_t>(out.size()) < n) {
    if (padded) *padded = n - static_cast<std::int32_t>(out.size());
    out.append(static_cast<std::size_t>(n) - out.size(), u' ');
  }
  return out;
}

WideString TateSelStrings::Get(std::int32_t index) const {
  std::int32_t line = 0, from = 0, to = 0;
  if (!Part(index, line, from, to)) return {};
  const TRect r = editor_.GetSelectionRect();
  const bool pad = editor_.SelectionMode() == 2 || r.Top == r.Bottom;
  return CutColumns(editor_.GetStrings().Get(line), from, to, pad);
}

void TateSelStrings::Put(std::int32_t index, const WideString& text) {
  auto& source = editor_.GetSource();
  std::int32_t line = 0, from = 0, to = 0;
  if (Part(index, line, from, to)) {
    const WideString old = editor_.GetStrings().Get(line);
    auto& tabs = source.TabStops();
    const auto size = static_cast<std::int32_t>(old.size());
    const std::int32_t p = std::min(tabs.ColumnToIndex(old, from), size);
    const std::int32_t q = to >= MaxInt - 3 ? size : std::min(tabs.ColumnToIndex(old, to), size);
    // The blanks Get added past the line's end are not written back.
    std::int32_t padded = 0;
    const TRect r = editor_.GetSelectionRect();
    CutColumns(old, from, to, editor_.SelectionMode() == 2 || r.Top == r.Bottom, &padded);
    WideString part = text;
    while (padded > 0 && !part.empty() && part.back() == u' ') {
      part.pop_back();
      --padded;
    }
    const WideString changed =
        old.substr(0, static_cast<std::size_t>(p)) + part + old.substr(static_cast<std::size_t>(std::max(q, p)));
    if (changed != old) source.ReplaceLine(line, changed);
  }
  source.LinesChanged(line, line, true);
}

std::int32_t TateSelStrings::GetTextLength() const {
  if (editor_.SelectionMode() != 1) return 0;
  const std::int32_t count = GetCount();
  std::int64_t total = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t line = 0, from = 0, to = 0;
    if (!Part(i, line, from, to)) continue;
    const WideString& text = editor_.GetStrings().Get(line);
    auto& tabs = editor_.GetSource().TabStops();
    const std::int32_t p = tabs.ColumnToIndex(text, from);
    const std::int32_t q = to >= MaxInt - 3 ? static_cast<std::int32_t>(text.size()) : tabs.ColumnToIndex(text, to);
    total += std::max(q - p, 0) + 2;
  }
  return static_cast<std::int32_t>(std::min<std::int64_t>(total, MaxInt));
}

void TateSelStrings::Clear() {
  if (!editor_.Destroying()) editor_.ClearSelection();
}

WideString TateSelStrings::GetText() const {
  WideString text;
  const std::int32_t count = GetCount();
  // A stream selection's length is known from the lines: the text is made in one block.
  if (editor_.SelectionMode() == 1) text.reserve(static_cast<std::size_t>(std::max(GetTextLength() - 2, 0)));
  for (std::int32_t i = 0; i < count; ++i) {
    if (i) text += u"\r\n";
    text += Get(i);
  }
  return text;
}

// ---- Messages -----------------------------------------------------------------------------------

LRESULT TcvEditor::EditMessage(unsigned message, WPARAM wParam, LPARAM lParam, bool& handled) {
  handled = true;
  auto& source = GetSource();
  auto& strings = GetStrings();
  const auto wp = static_cast<std::int32_t>(static_cast<std::uint32_t>(wParam));
  const auto lp = static_cast<std::int32_t>(static_cast<std::uint32_t>(lParam));
  switch (message) {
    case EM_GETSEL:
    case EM_EXGETSEL: {
      std::int64_t start = 0, end = 0;
      if (SelAvail()) GetSelOffsets(start, end);
      if (message == EM_EXGETSEL) {
        if (auto* range = reinterpret_cast<CharRange*>(lParam)) {
          range->cpMin = static_cast<std::int32_t>(start);
          range->cpMax = static_cast<std::int32_t>(end);
        }
        return 0;
      }
      if (start > 65535 || end > 65535) return 0;
      return MakeLong(start, end);
    }
    case EM_SETSEL: SelectOffsets(wp, lp); return static_cast<LRESULT>(GetSelText().size());
    case EM_EXSETSEL:
      if (auto* range = reinterpret_cast<CharRange*>(lParam)) SelectOffsets(range->cpMin, range->cpMax);
      return static_cast<LRESULT>(GetSelText().size());
    case EM_LINESCROLL:
      topLine_ = ClampRow(topLine_ + lp, 1);
      leftChar_ = std::max(leftChar_ + wp, 0);
      Repaint();
      UpdateScrollBars();
      return 1;
    case EM_GETMODIFY: return source.Revision() != source.SavedRevision() ? 1 : 0;
    case EM_GETLINECOUNT: return strings.GetCount();
    case EM_LINEINDEX: {
      const std::int32_t line = wp == -1 ? caret_.Y : wp;
      if (line < 0 || line >= std::max(strings.GetCount(), 1)) return -1;
      return static_cast<LRESULT>(source.PosToOffset({0, line}));
    }
    case EM_LINEFROMCHAR:
    case EM_EXLINEFROMCHAR: {
      const std::int32_t index = message == EM_LINEFROMCHAR ? wp : lp;
      if (index < 0) return caret_.Y;
      return source.OffsetToPos(index).Y;
    }
    case EM_CANUNDO: return source.CanUndo() ? 1 : 0;
    case EM_UNDO:
    case WM_UNDO_: {
      const bool can = source.CanUndo();
      if (can) source.Undo();
      return can ? 1 : 0;
    }
    case EM_EMPTYUNDOBUFFER: source.UndoManager().Clear(); return 0;
    case EM_GETFIRSTVISIBLELINE: {
      TPoint real;
      Wrap().WrapToReal({0, topLine_}, real);
      return real.Y;
    }
    case EM_CANPASTE: return (wParam == 0 || wParam == 1) && CanPaste() ? 1 : 0;
    case EM_HIDESELECTION: SetHideSelection(wParam != 0); return 0;
    case EM_CHARFROMPOS: {
      // The client point where the text position (low word column, high word line) is drawn.
      const POINT at = TextToClient(
          {static_cast<std::int16_t>(lParam & 0xFFFF), static_cast<std::int16_t>((lParam >> 16) & 0xFFFF)});
      return MakeLong(at.x, at.y);
    }
    default: handled = false; return 0;
  }
}

void TcvEditor::WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) {
  bool handled = false;
  result = EditMessage(message, wParam, lParam, handled);
  if (handled) return;
  switch (message) {
    case WM_EDITOR_UPDATE_SCROLLBARS:
      UpdateScrollBars();
      result = 0;
      return;
    case forms::CM_MOUSEENTER:
      mouseOutside_ = false;
      result = 0;
      return;
    case forms::CM_MOUSELEAVE:
      // The pointer is gone: no hyper string under it, and the cursor chosen again.
      mouseOutside_ = true;
      forms::TCustomControl::WndProc(message, wParam, lParam, result);
      if (OnMouseLeave) OnMouseLeave(this);
      UpdateCursor();
      return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      auto key = static_cast<std::uint16_t>(wParam);
      KeyDown(key, KeyShiftState());
      if (message == WM_SYSKEYDOWN && key != 0) forms::TCustomControl::WndProc(message, wParam, lParam, result);
      else result = 0;
      return;
    }
    case forms::CN_KEYDOWN:
      // With a chord open the key is the editor's at once, before the dialog could take it.
      if (keys_ && keys_->IsInChord()) {
        auto key = static_cast<std::uint16_t>(wParam);
        KeyDown(key, KeyShiftState());
        if (key == 0) {
          result = 1;
          return;
        }
      }
      forms::TCustomControl::WndProc(message, wParam, lParam, result);
      return;
    case forms::CN_SYSKEYDOWN:
      if (wParam == 0) {
        result = 1;
        return;
      }
      forms::TCustomControl::WndProc(message, wParam, lParam, result);
      return;
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      auto key = static_cast<std::uint16_t>(wParam);
      KeyUp(key, KeyShiftState());
      // A released key changes the cursor (Ctrl: copy or move) while the mouse is on the control.
      if (mouseDown_ || MouseInClient()) UpdateCursor();
      result = 0;
      return;
    }
    case WM_CHAR: {
      auto ch = static_cast<char16_t>(wParam);
      if (OnKeyPress) OnKeyPress(this, ch);
      result = 0;
      if (KeyHandled) {
        KeyHandled = false;
        return;
      }
      if (keys_ && !keys_->IsInChord() && IsPrintableWideChar(static_cast<char16_t>(wParam)) && ch != 0)
        InsertTypedChar(static_cast<char16_t>(wParam));
      return;
    }
    case WM_IME_COMPOSITION:
      if (lParam & GCS_RESULTSTR) {
        const HIMC context = ImmGetContext(handle_);
        const std::int32_t bytes = ImmGetCompositionStringW(context, static_cast<DWORD>(GCS_RESULTSTR), nullptr, 0);
        WideString text(static_cast<std::size_t>(std::max(bytes, 0) / 2), u'\0');
        if (bytes > 0) ImmGetCompositionStringW(context, static_cast<DWORD>(GCS_RESULTSTR), text.data(), bytes);
        ImmReleaseContext(handle_, context);
        ImeComposition(text);
      }
      // The default handling posts one WM_IME_CHAR per unit.
      result = DefWindowProcW(handle_, message, wParam, lParam);
      return;
    case WM_IME_CHAR:
      --ImeCount;
      InsertTypedChar(static_cast<char16_t>(wParam));
      result = 0;
      return;
    case WM_GETDLGCODE_: result = DialogCode(); return;
    case WM_KILLFOCUS:
      // Input-method characters that never arrived type nothing later.
      ImeCount = 0;
      ImeResult.clear();
      pendingHigh_ = 0;
      forms::TCustomControl::WndProc(message, wParam, lParam, result);
      UpdateCaret(true);
      Repaint();
      return;
    case WM_SETFOCUS:
      forms::TCustomControl::WndProc(message, wParam, lParam, result);
      if (GetSource().Editor() != this) GetSource().SetEditor(this);
      // A source shared with a control of another highlighter takes this one's: its lines are
      // scanned again from this highlighter's root state; otherwise the lines in view are
      // brought up to date.
      if (highlighter_ && GetStrings().StartState() != highlighter_->GetRootState()) RescanWithHighlighter();
      else ScanVisibleLines();
      UpdateCaret(false);
      // The selection's colours follow the focus.
      Repaint();
      return;
    case WM_DESTROY:
      if (flatScrollBars_) UninitializeFlatSB(handle_);
      flatScrollBars_ = false;
      forms::TCustomControl::WndProc(message, wParam, lParam, result);
      return;
    case forms::CM_ENABLEDCHANGED:
      forms::TCustomControl::WndProc(message, wParam, lParam, result);
      if (options_ & 4) Repaint();
      return;
    case WM_ERASEBKGND: result = 1; return;
    case WM_VSCROLL:
    case WM_HSCROLL: {
      SCROLLINFO info;
      info.fMask = SIF_TRACKPOS | SIF_POS;
      const int bar = message == WM_VSCROLL ? SB_VERT : SB_HORZ;
      GetScrollInfo(handle_, bar, &info);
      const std::int32_t code = static_cast<std::int32_t>(wParam & 0xFFFF);
      // The position of a thumb message travels in the high word.
      const std::int32_t pos = (code == SB_THUMBPOSITION || code == SB_THUMBTRACK)
                                   ? static_cast<std::int32_t>((wParam >> 16) & 0xFFFF)
                                   : info.nTrackPos;
      Scroll(message == WM_VSCROLL, code, pos);
      result = 1;
      return;
    }
    case WM_MOUSEWHEEL_:
      MouseWheel(static_cast<std::int16_t>((wParam >> 16) & 0xFFFF));
      result = 1;
      return;
    case WM_SIZE:
      PostMessage(handle_, WM_EDITOR_UPDATE_SCROLLBARS, 0, 0);
      result = 0;
      return;
    case WM_SYSCHAR_: result = 0; return;
    case WM_CANCELMODE_:
      if (!inMouseButton_ && GetCapture() != handle_) {
        while (GetSource().UndoManager().GroupDepth() > 0) GetSource().UndoManager().EndGroup();
        // The gesture under way ends with its groups.
        CancelMouseGesture();
      }
      result = 0;
      return;
    case WM_CAPTURECHANGED: result = 0; return;
    case WM_GETTEXT: {
      // The control's own class name ("TInnerEdit" for the framed editor's inner control).
      const WideString name = ClassName();
      auto* out = reinterpret_cast<char16_t*>(lParam);
      if (!out || wParam == 0) {
        result = 0;
        return;
      }
      const std::size_t n = std::min<std::size_t>(name.size(), wParam - 1);
      std::copy_n(name.data(), n, out);
      out[n] = 0;
      result = static_cast<LRESULT>(n);
      return;
    }
    case WM_GETTEXTLENGTH: result = static_cast<LRESULT>(ClassName().size()); return;
    case WM_COPY_:
      CopyToClipboard();
      result = 0;
      return;
    case WM_CUT_:
      CutToClipboard();
      result = 0;
      return;
    default: forms::TCustomControl::WndProc(message, wParam, lParam, result); return;
  }
}

// ---- Word wrap ----------------------------------------------------------------------------------

void TcvEditor::VisualPropertiesChanged() {
  auto& margin = visual_->RightMargin();
  auto& preferences = visual_->Preferences();
  const bool layout = margin.Modified || preferences.Modified;
  margin.ResetModified();
  preferences.ResetModified();
  if (layout) wrapStale_ = true;
  Repaint();
  UpdateScrollBars();
}

std::int32_t TcvEditor::WrapWidth() {
  auto& margin = visual_->RightMargin();
  if (margin.Visible()) return margin.Position();
  return ClientRect().Width() - painter_->GutterWidth() - 2;
}

std::int32_t TcvEditor::FindWrapPos(const WideString& text, std::int32_t start, std::int32_t width) {
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t sum = 0, overflow = -1;
  for (std::int32_t p = std::max(start, 1); p <= length; ++p) {
    sum += painter_->CharWidthOf(text[static_cast<std::size_t>(p - 1)], fsBold);
    if (sum > width) {
      overflow = p;
      break;
    }
  }
  if (overflow < 0 || overflow <= 1) return MaxInt;
  auto& source = GetSource();
  for (std::int32_t i = overflow; i >= start + 1; --i) {
    const char16_t c = text[static_cast<std::size_t>(i - 1)];
    if (source.IsBreakChar(c)) return i;
    if (i + 1 <= length && text[static_cast<std::size_t>(i)] == 1) return i;
  }
  // A row takes at least one character.
  return std::max(overflow, start + 1);
}

void TcvEditor::WrapLine(std::int32_t line, std::vector<std::pair<std::int32_t, std::int32_t>>& rows,
                         std::int32_t width) {
  rows.clear();
  auto& strings = GetStrings();
  if (visual_->Preferences().UseOutlining()) {
    if (TateCollapseBlock* b = strings.LineBlock(line); b->Level() >= 1) {
      const bool shown = b->StartLine() == line ? b->HeaderVisible() : b->ContentVisible();
      if (!shown) return;
    }
  }
  if (!visual_->RightMargin().WordWrap()) {
    rows.emplace_back(MaxInt, 0);
    return;
  }
  // A line without a tab is wrapped as it is, without a copy.
  const WideString& stored = strings.Get(line);
  WideString expanded;
  if (stored.find(u'\t') != WideString::npos) expanded = GetSource().TabStops().ExpandTabs(stored);
  const WideString& text = expanded.empty() ? stored : expanded;
  if (text.empty()) {
    rows.emplace_back(MaxInt, 0);
    return;
  }
  std::int32_t p = 1, s = 0;
  while (static_cast<std::int32_t>(text.size()) >= p) {
    p = FindWrapPos(text, p, width);
    rows.emplace_back(p, s);
    if (p == MaxInt) break;
    s = p - 1;
  }
}

void TcvEditor::WrapRows(std::int32_t from, std::int32_t to, std::vector<TateWrapList::TRow>& all) {
  const std::int32_t width = WrapWidth();
  std::vector<std::pair<std::int32_t, std::int32_t>> rows;
  for (std::int32_t y = from; y <= to; ++y) {
    WrapLine(y, rows, width);
    const std::size_t before = all.size();
    for (const auto& [end, start] : rows) {
      // A row of the same line and end as the one before takes its place (as AddRow does).
      if (all.size() > before && all.back().endArg == end) all.back().start = start;
      else all.push_back({y, end, start});
    }
  }
}

std::int32_t TcvEditor::FillRows(std::int32_t from, std::int32_t to, std::vector<TateWrapList::TRow>& rows) {
  to = std::min(to, GetStrings().GetCount() - 1);
  if (!handle_ || from > to) return from;
  painter_->UpdateFont();
  WrapRows(from, to, rows);
  const std::int32_t width = WrapWidth();
  for (std::int32_t y = from; y <= to; ++y) tailEstimate_ -= EstimatedRows(y, width);
  tailEstimate_ = std::max<std::int64_t>(tailEstimate_, 0);
  return to + 1;
}

std::int64_t TcvEditor::EstimatedRows(std::int32_t line, std::int32_t width) {
  if (!visual_->RightMargin().WordWrap()) return 1;
  const std::int64_t pixels =
      std::int64_t{std::max(painter_->CharWidth(), 1)} * static_cast<std::int64_t>(GetStrings().Get(line).size());
  return std::max<std::int64_t>((pixels + std::max(width, 1) - 1) / std::max(width, 1), 1);
}

void TcvEditor::EstimateTail(std::int32_t from) {
  const std::int32_t width = WrapWidth(), count = GetStrings().GetCount();
  tailEstimate_ = 0;
  for (std::int32_t y = std::max(from, 0); y < count; ++y) tailEstimate_ += EstimatedRows(y, width);
}

void TcvEditor::RewrapLines(std::int32_t fromLine, std::int32_t toLine, std::int32_t delta) {
  if (!handle_ || !visible_) return;
  // A stale index is started again, which covers these lines.
  if (wrapStale_) {
    RewrapStale();
    return;
  }
  auto& strings = GetStrings();
  const std::int32_t count = strings.GetCount();
  knownLineCount_ = count;
  if (count == 0) {
    wrapRows_.Restart(0);
    tailEstimate_ = 0;
    return;
  }
  painter_->UpdateFont();
  if (fromLine > toLine) std::swap(fromLine, toLine);
  fromLine = std::clamp(fromLine, 0, count - 1);
  toLine = std::clamp(toLine, 0, count - 1);
  // An empty index starts again: its lines are wrapped as they are read.
  if (wrapRows_.IndexedCount() == 0) {
    ++WrapPasses;
    wrapRows_.Restart(count);
    EstimateTail(0);
    return;
  }
  // A change that reaches lines not wrapped yet: the rows from its first line go, and those lines
  // are wrapped when read.
  if (SatAdd(toLine, -delta) >= wrapRows_.WrappedLines()) {
    wrapRows_.Truncate(fromLine, count);
    EstimateTail(wrapRows_.WrappedLines());
    return;
  }
  // The new rows of the lines fromLine..toLine, in order; `same` while every line keeps its
  // number of rows.
  std::vector<TateWrapList::TRow> all;
  WrapRows(fromLine, toLine, all);
  bool same = delta == 0;
  for (std::int32_t y = fromLine, r = 0; same && y <= toLine; ++y) {
    std::int32_t n = 0;
    for (; r < static_cast<std::int32_t>(all.size()) && all[static_cast<std::size_t>(r)].line == y; ++r) ++n;
    same = wrapRows_.FirstRowOf(y + 1) - wrapRows_.FirstRowOf(y) == n;
  }
  if (same) {
    // Every line keeps its number of rows: they are replaced in place.
    std::int32_t i = wrapRows_.FirstRowOf(fromLine);
    for (const auto& r : all) {
      TateWrapIndex* row = wrapRows_.GetRow(i++);
      row->First = r.start;
      row->Last = r.endArg == MaxInt ? MaxInt : r.endArg - 1;
    }
    return;
  }
  // Otherwise the range's rows go and the new ones come in at once (rows of lines moved by the
  // change follow first).
  wrapRows_.LinesChanged(fromLine, toLine, delta, count);
  wrapRows_.SetLineRows(fromLine, toLine, all);
}

// ---- Painting -----------------------------------------------------------------------------------

void TcvEditor::PaintWindow(forms::TCanvas& canvas) {
  firstPainted_ = lastPainted_ = -1;
  if (!Showing()) return;
  auto& source = GetSource();
  auto& strings = source.Strings();
  TateContext& c = context_;
  const RECT client = ClientRect();
  const std::int32_t lineHeight = std::max(painter_->LineHeight(), 1);
  // Only the rows that meet the update region are painted (whole rows, from a row's top).
  RECT box = client;
  RECT clip;
  if (canvas.Handle() && GetClipBox(canvas.Handle(), clip) != 0)
    box = {client.left, std::max(client.top, clip.top), client.right, std::min(client.bottom, clip.bottom)};
  const std::int32_t top = std::max(box.top, 0) / lineHeight * lineHeight;
  const std::int32_t bottom =
      std::min<std::int64_t>(client.bottom, (std::int64_t{box.bottom} + lineHeight - 1) / lineHeight * lineHeight);
  c.PaintRect = {client.left, top, client.right, std::max(bottom, top)};
  c.LineCount = strings.GetCount();
  // Revisions: none while there are no lines or the text is read-only.
  const bool noRevisions = c.LineCount == 0 || source.GetReadOnly();
  c.ChangeTracking = noRevisions ? -1 : source.Revision();
  c.SavedStamp = noRevisions ? -1 : source.SavedRevision();
  c.LeftColumn = leftChar_;
  c.CaretLine = caret_.Y;
  c.LineNumberProvider = lineNumbers_.Get();
  // The painter's range: the ends in order, their rows the display rows, their columns the
  // line's columns.
  {
    const TRect r = GetSelectionRect();
    TPoint a, b;
    Wrap().RealToWrap({r.Left, r.Top}, false, a);
    Wrap().RealToWrap({r.Right, r.Bottom}, false, b);
    c.Selection = {r.Left, a.Y, r.Right, b.Y};
  }
  c.SelectionMode = hideSelection_ && !Focused() ? 0 : selMode_;
  c.Inactive = !Focused();
  // A disabled control shows its text greyed, without the caret line or the selection.
  c.Disabled = !Enabled();
  if (c.Disabled) {
    c.SelectionMode = 0;
    c.CaretLine = -1;
  }
  c.BackColor = visual_->BackGround().StartColor();
  painter_->UpdateFont();
  // The rows in view are wrapped (the rest of the text waits until it is read).
  const std::int32_t rows = RowsUpTo(SatAdd(topLine_, client.bottom / lineHeight + 1));
  const bool marks = visual_->Preferences().PaintFormattingMarks();
  // Rows are scanned up to the last line in view, the state carried from the text's start. The
  // outline tree is as wide as the deepest block of the lines in view (of the whole client
  // area, so that a partial paint lays the gutter out the same).
  const std::int32_t originBefore = painter_->TextOrigin();
  c.OutlineDepth = 0;
  if (rows > 0) {
    TPoint bottom;
    const std::int32_t lastRow = std::min(topLine_ + client.bottom / lineHeight, rows - 1);
    Wrap().WrapToReal({0, lastRow}, bottom);
    source.ScanRows(0, bottom.Y, false);
    if (visual_->Preferences().UseOutlining() && strings.RootBlock()->Children() &&
        strings.RootBlock()->Children()->GetCount() > 0)
      for (std::int32_t row = topLine_; row <= lastRow; ++row) {
        TPoint line;
        Wrap().WrapToReal({0, row}, line);
        if (!strings.IsValidLine(line.Y)) break;
        if (TateCollapseBlock* b = strings.GetRow(line.Y)->GetBlock())
          c.OutlineDepth = std::max(c.OutlineDepth, b->Level());
      }
  }
  firstPainted_ = lastPainted_ = -1;
  painter_->BeginPaint(highlighter_);
  painter_->PaintBackground();
  // Each line is expanded once per paint, whatever the number of its rows.
  std::int32_t expandedLine = -1;
  WideString display;
  const std::int32_t indexed = Wrap().IndexedCount();
  for (std::int32_t row = topLine_ + top / lineHeight, y = top; row < rows && y < c.PaintRect.bottom;
       ++row, y += lineHeight) {
    std::int32_t line = 0, first = 0, last = MaxInt;
    if (row < indexed) {
      const TateWrapIndex* e = Wrap().GetRow(row);
      line = e->Line;
      first = e->First;
      last = e->Last;
    } else {
      TPoint real;
      Wrap().WrapToReal({0, row}, real);
      line = real.Y;
    }
    if (!strings.IsValidLine(line)) break;
    if (line != expandedLine) {
      expandedLine = line;
      c.SourceText = source.TabStops().ExpandTabs(strings.Get(line));
      display = marks ? MarkedText(source, line, c.SourceText) : c.SourceText;
    }
    c.Line = line;
    c.IsWrapLine = first != 0;
    c.FirstChar = first + 1;
    c.HasLineEnd = last > 2147483644;
    const auto from =
        static_cast<std::size_t>(std::clamp<std::int64_t>(first, 0, static_cast<std::int64_t>(display.size())));
    const std::size_t count = c.HasLineEnd ? WideString::npos : static_cast<std::size_t>(std::max(last - first, 0));
    c.Text = display.substr(from, count);
    c.RowIndex = row;
    c.Row = strings.GetRow(line);
    painter_->PaintRow();
    if (firstPainted_ < 0) firstPainted_ = line;
    lastPainted_ = line;
  }
  painter_->EndPaint();
  // A gutter that this paint made narrower or wider moves the text: the caret goes with it.
  if (painter_->TextOrigin() != originBefore) UpdateCaret(false);
}

}  // namespace pw::editor
