/*
 * Holds a document as a list of lines and, beside it, a list of slots at the same indices that
 * stand for the lines' highlighter rows. Loads, SetText and ReplaceText cut their text at line
 * breaks and end in ReplaceLines, which changes both lists together. Edits run between BeginUpdate
 * and EndUpdate, and the owner is told when the outermost bracket closes. A slot may describe a
 * row without having one; RowAt makes it when it is asked for. Collapsible blocks form a tree
 * under a root block, whose range is set again after the line count changes.
 */
#include "editor/source/strings.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "editor/highlight/factory.h"
#include "platform/rtl/rtl_lists.h"
#include "platform/rtl/filer.h"
#include "platform/rtl/strings.h"

namespace pw::editor {

// Clears the two data fields and, when the line belongs to a block of a TateStrings, passes the
// news on through BlocksChanged to the edit source. A line without a block, or a block with
// another kind of owner, is cleared silently.
void TateLineData::Reset() {
  Data1 = 0;
  Data2 = 0;
  if (Block)
    if (auto* strings = dynamic_cast<TateStrings*>(Block->Owner())) strings->BlocksChanged();
}

// Gives a row its own line data in place of the default data that many rows share, so that a
// change to one line does not show on the others. `self` is the row's pointer: if it no longer
// points here the row has its own data already and nothing is done.
void TateDefaultLineData::MakePrivate(TateLineDataIntf*& self) {
  if (self != this) return;
  auto* copy = new TateLineData(Block);
  copy->Data1 = Data1;
  copy->Data2 = Data2;
  copy->Revision = Revision;
  self = copy;
}

namespace {
// The first CR or LF in [p, end), or end: eight units at a time where SSE2 is there, else
// four (a word has a unit below 14 exactly when (x - 0x000E...) & ~x & 0x8000... is not zero).
const char16_t* FindLineBreak(const char16_t* p, const char16_t* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi16(u'\r'), lf = _mm_set1_epi16(u'\n');
  while (end - p >= 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(x, cr), _mm_cmpeq_epi16(x, lf)));
    // The mask has two bits per 16-bit unit, so the bit number is halved: a break in unit 3 sets
    // bits 6 and 7, the lowest set bit is 6, and the answer is p + 3.
    if (mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask)) / 2;
    p += 8;
  }
#else
  constexpr std::uint64_t kOnes = 0x0001000100010001ull, kHigh = 0x8000800080008000ull;
  while (end - p >= 4) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    // The test holds for any unit below 14, a tab as well as CR and LF, so the units are then
    // looked at one by one. A word with a tab but no break falls through to the next four units.
    if (((x - kOnes * 14) & ~x & kHigh) != 0) {
      for (int i = 0; i < 4; ++i)
        if (p[i] == u'\r' || p[i] == u'\n') return p + i;
    }
    p += 4;
  }
#endif
  while (p < end && *p != u'\r' && *p != u'\n') ++p;
  return p;
}

// Splits a text at CR LF, lone LF and lone CR: the first line goes to `first`, the others to
// `rest`. A text ending in LF ends with an empty line; one ending in a lone CR does not.
void SplitLines(WideStringView text, WideString& first, std::vector<WideString>& rest) {
  const char16_t* p = text.data();
  const char16_t* const end = p + text.size();
  bool isFirst = true;
  for (;;) {
    const char16_t* brk = FindLineBreak(p, end);
    if (isFirst) {
      first.assign(p, brk);
      isFirst = false;
    } else {
      rest.emplace_back(p, brk);
    }
    // CR and LF are taken by two separate tests, so CR LF counts as one break, while LF CR counts
    // as two.
    p = brk;
    bool lf = false;
    if (p < end && *p == u'\r') ++p;
    if (p < end && *p == u'\n') {
      ++p;
      lf = true;
    }
    // "a\nb" gives "a" and "b"; "a\n" gives "a" and an empty line; "a\r" gives "a" alone. An empty
    // text gives an empty first line and nothing in `rest`.
    if (p >= end) {
      if (lf) rest.emplace_back();
      break;
    }
  }
}
// The same over UTF-16 little-endian bytes (an odd last byte is left out), each line decoded
// once from the bytes, without a decoded copy of the whole text.
void SplitUtf16Le(std::string_view bytes, WideString& first, std::vector<WideString>& rest) {
  const char* p = bytes.data();
  // Clearing the low bit makes the length even, so unitAt can read two bytes at any position
  // before `end`: 7 bytes are split as 6.
  const char* const end = p + (bytes.size() & ~std::size_t{1});
  bool isFirst = true;
  auto unitAt = [](const char* q) {
    return static_cast<char16_t>(static_cast<unsigned char>(q[0]) | (static_cast<unsigned char>(q[1]) << 8));
  };
  for (;;) {
    const char* brk = p;
#if defined(__SSE2__)  // x86: the 16-bit lanes are the little-endian units
    const __m128i crs = _mm_set1_epi16(u'\r'), lfs = _mm_set1_epi16(u'\n');
    while (end - brk >= 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(brk));
      const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(x, crs), _mm_cmpeq_epi16(x, lfs)));
      if (mask != 0) {
        // Here the pointer counts bytes and the mask has one bit per byte, so the bit number is
        // the distance itself, without the halving that FindLineBreak needs.
        brk += std::countr_zero(static_cast<unsigned>(mask));
        break;
      }
      brk += 16;
    }
#endif
    while (brk < end && unitAt(brk) != u'\r' && unitAt(brk) != u'\n') brk += 2;
    const std::size_t units = static_cast<std::size_t>(brk - p) / 2;
    // Little-endian: the bytes are the units, copied once (no zero-filled string first).
    WideString line = std::endian::native == std::endian::little
                          ? WideString(reinterpret_cast<const char16_t*>(p), units)
                          : DecodeUtf16Le(std::string_view(p, units * 2));
    if (isFirst) {
      first = std::move(line);
      isFirst = false;
    } else {
      rest.push_back(std::move(line));
    }
    p = brk;
    bool lf = false;
    if (p < end && unitAt(p) == u'\r') p += 2;
    if (p < end && unitAt(p) == u'\n') {
      p += 2;
      lf = true;
    }
    if (p >= end) {
      if (lf) rest.emplace_back();
      break;
    }
  }
}
// Rows made together for lines inserted at once (a load, a paste) live in one block of memory
// that goes with the last of them: one allocation instead of one per line. The block starts
// with the count of its live rows; a row is destroyed where it lies.
struct RowBatch {
  std::size_t live;
};

// A row that lives inside a RowBatch block. Code that holds it as a plain TateHLRow deletes it as
// usual; the destroying operator delete then runs the destructor and counts the batch down instead
// of freeing the row's own address.
class TateBatchRow final : public TateHLRow {
 public:
  TateBatchRow(RowBatch* batch, TateLineDataIntf* lineData, TateHLStateInternal* state)
      : TateHLRow(lineData, state), batch_(batch) {}
  // An ordinary `new` would make a row with no batch memory around it, so it is ruled out;
  // AppendBatchRows uses the global placement form.
  static void* operator new(std::size_t) = delete;
  // Reached through the virtual destructor of any row pointer.
  static void operator delete(TateBatchRow* row, std::destroying_delete_t) {
    // The batch pointer is read before the destructor runs, because the member is gone afterwards.
    RowBatch* batch = row->batch_;
    row->~TateBatchRow();
    if (--batch->live == 0) ::operator delete(batch);
  }

 private:
  RowBatch* batch_;
};

// The size of the header rounded up to the alignment of a row: with a header of 8 bytes and an
// alignment of 8 the first row starts at byte 8, with an alignment of 16 at byte 16.
constexpr std::size_t kRowsOffset =
    (sizeof(RowBatch) + alignof(TateBatchRow) - 1) / alignof(TateBatchRow) * alignof(TateBatchRow);
// The block comes from the plain operator new, which promises no more than this default alignment.
static_assert(alignof(TateBatchRow) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

// Appends `count` (> 0) fresh rows to `rows`, whose capacity the caller reserved.
template <class Slots>
void AppendBatchRows(Slots& rows, std::size_t count, TateLineDataIntf* lineData, TateHLStateInternal* state) {
  void* memory = ::operator new(kRowsOffset + count * sizeof(TateBatchRow));
  // The count starts at its full value because each row lowers it by one when it is deleted. The
  // reserved capacity matters: emplace_back then neither reallocates nor throws while the rows are
  // being placed.
  auto* batch = ::new (memory) RowBatch{count};
  auto* place = static_cast<std::byte*>(memory) + kRowsOffset;
  for (std::size_t i = 0; i < count; ++i, place += sizeof(TateBatchRow))
    rows.emplace_back(static_cast<TateHLRow*>(::new (place) TateBatchRow(batch, lineData, state)));
}
}  // namespace

// Row() is null for a held line, so the delete does nothing there. Zero bits afterwards mean an
// unscanned line without a state.
void TateStrings::RowSlot::Reset() {
  delete Row();
  bits_ = 0;
}

TateStrings::TateStrings(TateAbstractEditSource* owner)
    : Owner(owner),
      textSource_(std::make_unique<TateTextSource>([this] { TextSourceChanged(); })),
      rootBlock_(std::make_unique<TateRootBlock>(this)),
      defaultLineData_(std::make_unique<TateDefaultLineData>(this)) {
  // Rows that share the default data thereby belong to the root block, which is what LineBlock
  // answers for a held line.
  defaultLineData_->Block = rootBlock_.get();
  // An end below the start is the empty range, for a store without lines.
  rootBlock_->SetRange(0, -1);
}

TateStrings::~TateStrings() {
  // With no owner, the reports that Clear sets off reach nobody while the store is being taken
  // down.
  Owner = nullptr;
  Clear();
  // Members are destroyed in reverse order of declaration, so defaultLineData_ would go before
  // rows_. Rows can refer to that shared data, so they must be gone while it still exists.
  rows_.clear();
}

void TateStrings::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TateStrings*>(source);
  if (!other) return TPersistent::Assign(source);
  if (other == this) return;
  BeginUpdate();
  Clear();
  // The lines are copied out of the other store first and then added one by one; the bracket turns
  // all the reports into a single one. A source of another class goes to the inherited Assign.
  std::vector<WideString> lines;
  for (std::int32_t i = 0; i < other->GetCount(); ++i) lines.push_back(other->Get(i));
  for (auto& l : lines) Add(std::move(l));
  EndUpdate(-1, MaxInt, true);
}

const WideString& TateStrings::Get(std::int32_t index) const {
  if (!IsValidLine(index)) throw EStringListError(u"List Index out of bounds Index: " + IntToWide(index));
  return textSource_->Get(index);
}

TateHLRow* TateStrings::GetRow(std::int32_t index) const {
  if (index < 0 || index >= static_cast<std::int32_t>(rows_.size())) throw EListError(ListIndexErrorMessage(index));
  return RowAt(static_cast<std::size_t>(index));
}

// The one place where a held line turns into a row. It is const because the answer is the same
// either way: rows_ is mutable, and the new row carries what the slot stood for. Callers check the
// index first.
TateHLRow* TateStrings::RowAt(std::size_t index) const {
  RowSlot& slot = rows_[index];
  if (TateHLRow* row = slot.Row()) return row;
  // A line held without its row: the row it stands for is made now, fresh with the state it was
  // made with, or as its scan left it: the characters in one style, the two blanks after them in
  // theirs, three places more unstyled, the end state.
  std::unique_ptr<TateHLRow> row;
  if (slot.IsScanned()) {
    const ScanKind& kind = scanKinds_[slot.Kind()];
    row.reset(CreateHLRow(defaultLineData_.get(), kind.State));
    const std::size_t n = textSource_->Get(static_cast<std::int32_t>(index)).size();
    // A line of 4 characters gets 9 entries: 0 to 3 in the style of the characters, 4 and 5 in the
    // styles of the two blanks, 6 to 8 as resize leaves them. KeepScan accepts exactly this shape.
    row->Entries.resize(n + 5);
    for (std::size_t i = 0; i < n; ++i) row->Entries[i].Style = kind.Chars;
    row->Entries[n].Style = kind.Blank1;
    row->Entries[n + 1].Style = kind.Blank2;
  } else {
    row.reset(CreateHLRow(defaultLineData_.get(), slot.FreshState()));
  }
  // The slot is overwritten last, since its bits hold the kind or the state that was read above.
  // Until then the unique_ptr owns the row, so a failure on the way leaves the line held as
  // before.
  slot = RowSlot(row.release());
  return slot.Row();
}

TateHLRow* TateStrings::ExistingRow(std::int32_t index) const {
  return index >= 0 && index < static_cast<std::int32_t>(rows_.size()) ? rows_[static_cast<std::size_t>(index)].Row()
                                                                       : nullptr;
}

TateHLStateInternal* TateStrings::LineState(std::int32_t index) const {
  if (index < 0 || index >= static_cast<std::int32_t>(rows_.size())) return nullptr;
  const RowSlot& slot = rows_[static_cast<std::size_t>(index)];
  if (const TateHLRow* row = slot.Row()) return row->GetState();
  return slot.IsScanned() ? scanKinds_[slot.Kind()].State : slot.FreshState();
}

std::int32_t TateStrings::LineRevision(std::int32_t index) const {
  const TateHLRow* row = ExistingRow(index);
  return row ? row->GetRevision() : defaultLineData_->GetRevision();
}

void TateStrings::KeepScan(std::int32_t index, const TateHLRow& scanned) {
  if (index < 0 || index >= static_cast<std::int32_t>(rows_.size())) return;
  RowSlot& slot = rows_[static_cast<std::size_t>(index)];
  if (slot.Row()) return;
  // One style over the line's characters (a line without tabs: as many places as characters),
  // the two blanks after them, nothing after those.
  const std::vector<TateHLEntry>& entries = scanned.Entries;
  const std::size_t n = textSource_->Get(index).size();
  // For 3 characters there must be 8 entries: 0 to 2 of one style, 3 and 4 of any style, 5 to 7 of
  // style 0, and X zero throughout. An empty line has 5 entries, of which the first two are the
  // blanks.
  bool oneStyle = entries.size() == n + 5;
  const std::uint16_t chars = oneStyle && n > 0 ? entries[0].Style : 0;
  for (std::size_t i = 0; oneStyle && i < entries.size(); ++i)
    oneStyle = entries[i].X == 0 && (i < n ? entries[i].Style == chars : i < n + 2 || entries[i].Style == 0);
  if (oneStyle) {
    const ScanKind kind{scanned.State, chars, entries[n].Style, entries[n + 1].Style};
    // Neighbouring lines often end alike, so the kind used last is tried before the search through
    // the list. Kinds are appended and not removed, because slots keep their numbers.
    if (lastKind_ >= scanKinds_.size() || !(scanKinds_[lastKind_] == kind)) {
      lastKind_ = static_cast<std::size_t>(std::find(scanKinds_.begin(), scanKinds_.end(), kind) - scanKinds_.begin());
      if (lastKind_ == scanKinds_.size()) scanKinds_.push_back(kind);
    }
    slot = RowSlot::Scanned(lastKind_);
    return;
  }
  // A scan of another shape needs a real row. RowAt makes it, then the scan's entries and end
  // state replace what it was made with, and the row is marked for layout again.
  TateHLRow* row = RowAt(static_cast<std::size_t>(index));
  row->Entries.assign(entries.begin(), entries.end());
  row->State = scanned.State;
  row->NeedsLayout = true;
}

void TateStrings::InvalidateRows(std::int32_t fromLine, std::int32_t toLine) {
  const std::int32_t last = std::min(toLine, static_cast<std::int32_t>(rows_.size()) - 1);
  for (std::int32_t i = std::max(fromLine, 0); i <= last; ++i) {
    RowSlot& slot = rows_[static_cast<std::size_t>(i)];
    if (TateHLRow* row = slot.Row()) row->Invalidate();
    else slot = RowSlot();  // a held line's row is unscanned, without a state
  }
}

std::int32_t TateStrings::GetLineLength(std::int32_t index) const {
  return static_cast<std::int32_t>(Get(index).size());
}

// The answer is not null: an index outside the lines, and a row whose data has no block, both give
// the root block.
TateCollapseBlock* TateStrings::LineBlock(std::int32_t line) const {
  if (line < 0 || line >= static_cast<std::int32_t>(rows_.size())) return rootBlock_.get();
  const TateHLRow* row = rows_[static_cast<std::size_t>(line)].Row();
  TateCollapseBlock* b = row ? row->GetBlock() : defaultLineData_->GetBlock();
  return b ? b : rootBlock_.get();
}

// A null block means the root. A held line whose default block is already the one asked for is
// left held, so giving lines back to the root does not make rows for them.
void TateStrings::SetLinesBlock(std::int32_t fromLine, std::int32_t toLine, TateCollapseBlock* block) {
  const std::int32_t count = static_cast<std::int32_t>(rows_.size());
  if (count == 0) return;
  if (!block) block = rootBlock_.get();
  fromLine = EnsureRange(fromLine, 0, count - 1);
  toLine = EnsureRange(toLine, 0, count - 1);
  for (std::int32_t i = fromLine; i <= toLine; ++i) {
    if (!rows_[static_cast<std::size_t>(i)].Row() && block == defaultLineData_->GetBlock()) continue;  // held so
    RowAt(static_cast<std::size_t>(i))->SetBlock(block);
  }
}

// The row gets line data of its own, unlike held lines and batch rows, which start with the shared
// default data.
TateHLRow* TateStrings::NewRow(TateCollapseBlock* block) {
  return CreateHLRow(new TateLineData(block ? block : rootBlock_.get()), startState_);
}

// Brings the slots to the number of lines in the text source, adding or dropping at the end, then
// refreshes the deepest level and the root's range. Rows that exist stay as they are, so callers
// that change lines in the middle must move the slots themselves.
void TateStrings::RebuildRows(std::int32_t fromLine, std::int32_t toLine) {
  BeginUpdate();
  const std::size_t count = static_cast<std::size_t>(GetCount());
  // Fresh rows are held as lines alone (with the start state their rows are made with).
  while (rows_.size() < count) rows_.push_back(startState_ ? RowSlot::Fresh(startState_) : RowSlot());
  while (rows_.size() > count) rows_.pop_back();
  TateCollapseBlock* deepest = rootBlock_->DeepestBlock();
  maxLevel_ = deepest ? deepest->Level() : 0;
  rootBlock_->SetRange(0, GetCount() - 1);
  if (Owner) Owner->MarkChange(9);
  EndUpdate(fromLine, toLine, true);
}

void TateStrings::BlocksChanged() {
  if (Owner) Owner->BlocksChanged();
}

void TateStrings::RecordBlockChange(std::int32_t line, TateCollapseBlock* block) {
  if (!block || block == rootBlock_.get() || !Owner) return;
  if (TateUndoManager* undo = Owner->GetUndoManager())
    undo->AddChangeOutline(line, block->Level(), block->EndLine(), block->StartLine());
}

// Inner brackets report nothing and their ranges are lost, so the outermost call must give a range
// that covers all the changes made inside. The counter stops at 0, so a call without an open
// bracket still reports.
void TateStrings::EndUpdate(std::int32_t fromLine, std::int32_t toLine, bool textChanged) {
  if (updateCount_ > 0) --updateCount_;
  if (updateCount_ == 0) Changed(fromLine, toLine, textChanged);
}

void TateStrings::Changed(std::int32_t fromLine, std::int32_t toLine, bool textChanged) {
  const std::int32_t count = GetCount();
  if ((count == 0 || (count == 1 && textSource_->GetLineLength(0) == 0)) && rootBlock_->Children()->GetCount() > 0) {
    // An empty text, or one empty line, cannot keep blocks. The counter is raised around the
    // removal so that brackets closed by it do not report to the owner from within this call.
    ++updateCount_;
    rootBlock_->Remove(true);
    --updateCount_;
  }
  if (updateCount_ == 0 && Owner) Owner->LinesChanged(fromLine, toLine, textChanged);
}

bool TateStrings::Stamping() const { return Owner && Owner->HasEditor() && !loading_; }

void TateStrings::Put(std::int32_t index, WideString s) {
  if (!IsValidLine(index)) throw EStringListError(u"List Index out of bounds Index: " + IntToWide(index));
  // The text goes in before the row is asked for: a row made here from a held scan takes its
  // length from the text source and so fits the new text.
  textSource_->Put(index, std::move(s));
  if (Stamping()) RowAt(static_cast<std::size_t>(index))->SetRevision(Owner->NextRevision());
  Changed(index, index, true);
}

// Two units are counted for every line, the last one too: "ab" and "c" give 4 + 3 = 7, while
// GetText answers 5 characters.
std::int64_t TateStrings::GetTextLength() const {
  std::int64_t n = 0;
  for (std::int32_t i = 0; i < GetCount(); ++i) n += textSource_->GetLineLength(i) + 2;
  return n;
}

void TateStrings::InsertLine(std::int32_t index, WideString s) {
  if (index < 0 || index > GetCount()) throw EStringListError(u"List Index out of bounds Index: " + IntToWide(index));
  // The new line takes the block of the line it pushes down, so this is read before the text
  // moves. A line added at the end, or one inserted while inheritBlock_ is off, goes to the root.
  TateCollapseBlock* block = index < GetCount() && inheritBlock_ ? LineBlock(index) : rootBlock_.get();
  RowSlot row(NewRow(block));
  if (Stamping()) row.Row()->SetRevision(Owner->NextRevision());
  textSource_->Insert(index, std::move(s));
  rows_.insert(rows_.begin() + index, std::move(row));
  rootBlock_->SetRange(0, GetCount() - 1);
  Changed(index, index, true);
}

std::int32_t TateStrings::Add(WideString s) {
  const std::int32_t index = GetCount();
  InsertLine(index, std::move(s));
  return index;
}

void TateStrings::Delete(std::int32_t index) {
  if (index < 0 || index >= static_cast<std::int32_t>(rows_.size())) throw EListError(ListIndexErrorMessage(index));
  textSource_->Delete(index);
  rows_.erase(rows_.begin() + index);
  rootBlock_->SetRange(0, GetCount() - 1);
  Changed(index, index, true);
}

// The blocks go first, while the lines they cover still exist, and with the counter raised so that
// their removal is not reported. One report for the whole text follows.
void TateStrings::Clear() {
  ++updateCount_;
  rootBlock_->Remove(true);
  --updateCount_;
  rows_.clear();
  textSource_->Clear();
  rootBlock_->SetRange(0, -1);
  Changed(0, MaxInt, true);
}

// Passing the source already in use only rebuilds the rows; resetting the pointer to itself would
// delete the source.
void TateStrings::SetTextSource(TateAbstractTextSource* source) {
  if (!source) {
    textSource_ = std::make_unique<TateTextSource>([this] { TextSourceChanged(); });
  } else if (source != textSource_.get()) {
    textSource_.reset(source);
    textSource_->Attach();
  }
  TextSourceChanged();
}

// The undo records belong to the lines that were there before, so they are dropped with them.
void TateStrings::TextSourceChanged() {
  RebuildRows(0, MaxInt);
  if (Owner) Owner->ClearUndo();
}

std::int32_t TateStrings::DisplayWidth(std::int32_t line) const {
  const WideString& s = textSource_->Get(line);
  TateTabStopList* tabs = Owner ? Owner->GetTabStops() : nullptr;
  return tabs ? tabs->IndexToColumn(s, static_cast<std::int32_t>(s.size())) : static_cast<std::int32_t>(s.size());
}

// Without tab stops a column is a character index. Either way the result is clamped to the line,
// so it can be given to substr.
std::int32_t TateStrings::ColumnToChar(std::int32_t line, std::int32_t col) const {
  const WideString& s = textSource_->Get(line);
  TateTabStopList* tabs = Owner ? Owner->GetTabStops() : nullptr;
  const std::int32_t i = tabs ? tabs->ColumnToIndex(s, col) : col;
  return std::clamp<std::int32_t>(i, 0, static_cast<std::int32_t>(s.size()));
}

WideString TateStrings::GetText() const { return GetTextRange(0, 0, MaxInt, MaxInt); }

std::size_t TateStrings::CopyText(char16_t* out) const {
  const std::int32_t count = GetCount();
  char16_t* at = out;
  for (std::int32_t y = 0; y < count; ++y) {
    if (y) {
      *at++ = u'\r';
      *at++ = u'\n';
    }
    const WideString& line = textSource_->Get(y);
    at = std::copy(line.begin(), line.end(), at);
  }
  return static_cast<std::size_t>(at - out);
}

void TateStrings::SetText(WideStringView text) {
  WideString first;
  std::vector<WideString> rest;
  // A guess of one line per 48 characters, to spare the vector some growth; a wrong guess costs
  // only time or space.
  rest.reserve(text.size() / 48 + 1);
  SplitLines(text, first, rest);
  SetLines(std::move(first), std::move(rest));
}

void TateStrings::SetLines(WideString firstLine, std::vector<WideString> otherLines) {
  BeginUpdate();
  rootBlock_->Remove(true);
  // A new text is unchanged: its lines get no revision, so no change bar shows until they change.
  loading_ = true;
  try {
    // ReplaceLines clamps MaxInt to the end of the last line, so the whole text is replaced and no
    // tail is left over.
    ReplaceLines(0, 0, MaxInt, MaxInt, std::move(firstLine), std::move(otherLines));
  } catch (...) {
    loading_ = false;
    EndUpdate(0, MaxInt, true);
    throw;
  }
  loading_ = false;
  if (!rows_.empty()) RowAt(0)->SetRevision(0);
  EndUpdate(0, MaxInt, true);
  if (Owner) Owner->SetRevisionCounter(0);
}

WideString TateStrings::GetTextRange(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) const {
  const std::int32_t count = GetCount();
  if (count == 0) return {};
  // An end line past the last one means up to the end of the text, whatever x2 is; GetText relies
  // on this. It must be noted before y2 is clamped.
  const bool toEnd = y2 >= count;
  y1 = EnsureRange(y1, 0, count - 1);
  x1 = EnsureRange(x1, 0, textSource_->GetLineLength(y1));
  y2 = EnsureRange(y2, 0, count - 1);
  x2 = toEnd ? textSource_->GetLineLength(y2) : EnsureRange(x2, 0, textSource_->GetLineLength(y2));
  // A reversed range is put in order, so 5 to 2 on one line reads as 2 to 5. What still fails the
  // same test below is an empty range.
  if (y2 < y1 || (y2 == y1 && x2 <= x1)) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  if (y2 < y1 || (y2 == y1 && x2 <= x1)) return {};
  const WideString& first = textSource_->Get(y1);
  if (y1 == y2) return first.substr(static_cast<std::size_t>(x1), static_cast<std::size_t>(x2 - x1));
  std::size_t size = 0;
  for (std::int32_t y = y1; y < y2; ++y) size += static_cast<std::size_t>(textSource_->GetLineLength(y)) + 2;
  size = size - static_cast<std::size_t>(x1) + static_cast<std::size_t>(x2);
  WideString out;
  out.reserve(size);
  out.append(first, static_cast<std::size_t>(x1));
  for (std::int32_t y = y1 + 1; y < y2; ++y) {
    out += u"\r\n";
    out += textSource_->Get(y);
  }
  out += u"\r\n";
  out.append(textSource_->Get(y2), 0, static_cast<std::size_t>(x2));
  return out;
}

void TateStrings::ReplaceText(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, WideStringView text) {
  WideString firstPiece;
  std::vector<WideString> rest;
  rest.reserve(text.size() / 48 + 1);
  SplitLines(text, firstPiece, rest);
  ReplaceLines(x1, y1, x2, y2, std::move(firstPiece), std::move(rest));
}

// Line y1 becomes its head plus the first piece, lines y1 + 1 to y2 go, and the other pieces come
// in after y1, the last one with the tail. Replacing from column 2 of "hello" to column 3 of the
// next line "world" by "X" and "Y" gives "heX" and "Yld". The range is not put in order here as
// GetTextRange does, so the start must come first.
void TateStrings::ReplaceLines(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                               WideString firstPiece, std::vector<WideString> rest) {
  if (GetCount() == 0) Add(WideString());
  const std::int32_t count = GetCount();
  y1 = EnsureRange(y1, 0, count - 1);
  y2 = EnsureRange(y2, 0, count - 1);
  x1 = EnsureRange(x1, 0, DisplayWidth(y1));
  x2 = EnsureRange(x2, 0, DisplayWidth(y2));
  const std::int32_t c1 = ColumnToChar(y1, x1);
  // The tail starts at the character that column X2 maps to.
  const WideString tail = textSource_->Get(y2).substr(static_cast<std::size_t>(ColumnToChar(y2, x2)));
  const std::size_t added = rest.size();
  BeginUpdate();
  inheritBlock_ = false;
  try {
    WideString head = textSource_->Get(y1).substr(0, static_cast<std::size_t>(c1));
    head += firstPiece;
    if (added == 0) head += tail;
    Put(y1, std::move(head));
    if (y2 > y1) {
      // The text source and rows_ are cut, and further down filled, at the same places, because
      // slot i must belong to line i.
      textSource_->DeleteLines(y1 + 1, y2 - y1);
      rows_.erase(rows_.begin() + y1 + 1, rows_.begin() + y2 + 1);
    }
    if (added > 0) {
      rest.back() += tail;
      std::vector<RowSlot> rows;
      const bool stamp = Stamping();
      if (!stamp) {
        // Without an editor stamping revisions a new line's row would be fresh (unscanned, or
        // with the start state): the line is held without it until something asks for its row.
        rows.resize(added);
        if (startState_)
          for (auto& slot : rows) slot = RowSlot::Fresh(startState_);
      } else {
        rows.reserve(added);
        // New lines share the default data (the root block) until their first change.
        AppendBatchRows(rows, added, defaultLineData_.get(), startState_);
        if (stamp)
          for (auto& slot : rows) slot.Row()->SetRevision(Owner->NextRevision());
      }
      textSource_->InsertLines(y1 + 1, std::move(rest));
      rows_.insert(rows_.begin() + y1 + 1, std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    rootBlock_->SetRange(0, GetCount() - 1);
  } catch (...) {
    inheritBlock_ = true;
    EndUpdate(y1, MaxInt, true);
    throw;
  }
  inheritBlock_ = true;
  const std::int32_t last = y1 + static_cast<std::int32_t>(added);
  // The report reaches the line after the old range or the last new line, whichever is further: y1
  // = 2, y2 = 4 and 5 added lines give 2 to 7.
  EndUpdate(y1, std::max(SatAdd(y2, 1), last), true);
}

void TateStrings::OffsetToPos(std::int32_t offset, TPoint& pos) const {
  std::int32_t y = 0;
  std::int64_t rest = offset;
  while (y < GetCount() - 1 && rest > textSource_->GetLineLength(y)) {
    rest -= textSource_->GetLineLength(y) + 2;
    ++y;
  }
  pos = TPoint{static_cast<std::int32_t>(rest), y};
}

bool TateStrings::Equals(const TateStrings& other) const {
  if (GetCount() != other.GetCount()) return false;
  for (std::int32_t i = 0; i < GetCount(); ++i)
    if (textSource_->Get(i) != other.textSource_->Get(i)) return false;
  return true;
}

// A block needs at least two lines, and both ends must lie in the same innermost block, so it
// nests instead of crossing another one. A range equal to that block's own is refused.
bool TateStrings::CanAddBlock(std::int32_t l1, std::int32_t l2) const {
  OrderLines(l1, l2);
  if (!IsValidLine(l1) || !IsValidLine(l2) || l2 - l1 < 1) return false;
  TateCollapseBlock* b = LineBlock(l1);
  if (b != LineBlock(l2)) return false;
  return b == rootBlock_.get() || !(b->StartLine() == l1 && b->EndLine() == l2);
}

TateCollapseBlock* TateStrings::AddBlock(std::int32_t l1, std::int32_t l2) {
  if (!CanAddBlock(l1, l2)) throw Exception(u"Invalid range.");
  // CanAddBlock put its own copies in order, so it is done again here.
  OrderLines(l1, l2);
  TateCollapseBlock* parent = LineBlock(l1);
  BeginUpdate();
  TateCollapseBlock* block = nullptr;
  try {
    block = new TateCollapseBlock(this, nullptr, l1, l2);
    // The parent's children inside the range move under the new block, in order.
    std::vector<TateCollapseBlock*> inside;
    for (std::int32_t i = 0; i < parent->Children()->GetCount(); ++i) {
      TateCollapseBlock* c = parent->Children()->GetItem(i);
      if (c->StartLine() >= l1 && c->EndLine() <= l2) inside.push_back(c);
    }
    for (TateCollapseBlock* c : inside) SetParent(c, block);
    SetParent(block, parent);
    parent->Children()->PlaceBlock(block, l1, l2);
    block->ClaimLines();
    RebuildRows(l1, l2);
  } catch (...) {
    EndUpdate(l1, l2, false);
    throw;
  }
  EndUpdate(l1, l2, false);
  return block;
}

void TateStrings::RemoveBlocks(std::int32_t l1, std::int32_t l2) {
  OrderLines(l1, l2);
  l1 = std::max(l1, 0);
  l2 = std::min(l2, GetCount() - 1);
  if (l1 > l2) return;
  std::int32_t line = l1;
  TateCollapseBlock* first = LineBlock(l1);
  if (first->Level() > 1) line = first->StartLine();
  std::int32_t reached = line;
  const std::int32_t start = line;
  BeginUpdate();
  try {
    while (line <= l2 && IsValidLine(line)) {
      TateCollapseBlock* b = LineBlock(line);
      if (b->Level() > 0) {
        // The end is read before the block is removed; the walk then goes on after it, and
        // `reached` widens the report when the block runs past l2.
        const std::int32_t end = b->EndLine();
        b->Remove(false);
        reached = std::max(reached, end);
        line = end + 1;
      } else {
        ++line;
      }
    }
  } catch (...) {
    EndUpdate(start, reached, false);
    throw;
  }
  EndUpdate(start, reached, false);
}

TateTextEncoding TateStrings::DetectEncoding(std::string_view bytes, std::size_t& textStart) {
  textStart = 0;
  if (bytes.size() >= 2) {
    if (bytes.substr(0, 2) == "\xFF\xFE") {
      textStart = 2;
      return teUtf16;
    }
    if (bytes.substr(0, 2) == "\xEF\xBB") {
      // A file of just the two bytes EF BB has its text start at 2, its end, so the substr in
      // LoadFromBytes stays within range.
      textStart = std::min<std::size_t>(3, bytes.size());
      return teUtf8;
    }
  }
  return IsPlainTextWindow(bytes, bytes.size() < 2 ? 0 : 2) ? teAnsi : teKeep;
}

bool TateStrings::LoadFromBytes(std::string_view bytes) {
  std::size_t start = 0;
  const TateTextEncoding encoding = DetectEncoding(bytes, start);
  bool recognised = true;
  switch (encoding) {
    case teUtf16: {
      WideString first;
      std::vector<WideString> rest;
      // The guess is the same as in SetText, since 96 bytes of UTF-16 are 48 characters.
      rest.reserve(bytes.size() / 96 + 1);
      SplitUtf16Le(bytes.substr(start), first, rest);
      SetLines(std::move(first), std::move(rest));
      break;
    }
    case teUtf8:
      SetText(DecodeUtf8(bytes.substr(start)));
      break;
    case teAnsi:
      SetText(DecodeAnsi(bytes));
      break;
    default:
      SetText(u"[Error]");
      recognised = false;
      break;
  }
  if (recognised) LoadedEncoding = encoding;
  // A file of 7 bytes with its mark has 5 bytes of text, an odd number, so its last byte is kept.
  // Any other load empties the field, or an old byte would end up in a later save.
  TrailingByte = encoding == teUtf16 && (bytes.size() - start) % 2 ? std::string(bytes.substr(bytes.size() - 1)) : "";
  if (Owner) Owner->ClearUndo();
  return recognised;
}

bool TateStrings::LoadFromStream(TStream& stream) { return LoadFromBytes(ReadAllBytes(stream)); }

bool TateStrings::LoadFromFile(WideStringView fileName) { return LoadFromBytes(ReadFileBytes(fileName)); }

std::string TateStrings::SaveToBytes() const {
  const TateTextEncoding encoding = GetSaveEncoding();
  if (encoding != teUtf16) return EncodeText(GetText(), encoding);
  // (The odd last byte of the file loaded, if any, goes after the text.)
  // UTF-16 little-endian straight from the lines: one block of bytes, no copy of the text.
  const std::int32_t count = GetCount();
  // Counts a line break for the last line too, so the reserve is slightly more than is written.
  std::size_t units = 0;
  for (std::int32_t y = 0; y < count; ++y) units += textSource_->Get(y).size() + 2;
  std::string out;
  out.reserve(2 + units * 2);
  out += "\xFF\xFE";
  for (std::int32_t y = 0; y < count; ++y) {
    if (y > 0) AppendUtf16Le(out, u"\r\n");
    AppendUtf16Le(out, textSource_->Get(y));
  }
  out += TrailingByte;
  return out;
}

void TateStrings::SaveToStream(TStream& stream) const { WriteAllBytes(stream, SaveToBytes()); }

void TateStrings::SaveToFile(WideStringView fileName) const { WriteFileBytes(fileName, SaveToBytes()); }

}  // namespace pw::editor

namespace pw::editor {

void TateStrings::DefineProperties(TFiler& filer) {
  // Without an ancestor, having lines is reason enough to write; with one, the lines are written
  // when they differ from the ancestor's or cannot be compared with them.
  bool hasData = GetCount() > 0;
  if (TPersistent* ancestor = filer.Ancestor()) {
    auto* lines = dynamic_cast<TateStrings*>(ancestor);
    hasData = !lines || !lines->Equals(*this);
  }
  filer.DefineProperty(
      "Strings",
      [this](TReader& reader) {
        // The whole list is read before Clear, so a reader that fails leaves the present lines
        // untouched.
        std::vector<WideString> lines = reader.ReadWideStringList();
        BeginUpdate();
        try {
          Clear();
          for (auto& line : lines) Add(std::move(line));
        } catch (...) {
          EndUpdate(-1, MaxInt, true);
          throw;
        }
        EndUpdate(-1, MaxInt, true);
      },
      [this](TWriter& writer) {
        writer.WriteListBegin();
        for (std::int32_t i = 0; i < GetCount(); ++i) writer.WriteWideString(Get(i));
        writer.WriteListEnd();
      },
      hasData);
}

}  // namespace pw::editor
