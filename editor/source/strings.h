// TateStrings: the lines of one edit source, each with its highlighter row (the row carries
// the line's block and revision), the tree of collapsible blocks, change reports to the owner
// batched in update brackets, and the editor's text files.
//
// Loading detects the encoding: FF FE is UTF-16 (from byte 2; an odd last byte is dropped), EF
// BB is UTF-8 (the third byte is skipped whatever it is), other content is ANSI when none of
// the up to 10000 bytes after the first two is a control byte other than tab, LF, CR and 26 (a
// file of fewer than 2 bytes has no mark and all of it is sniffed). Content that fails the
// test loads as the single line "[Error]", keeps LoadedEncoding and makes the load answer
// false. An empty file loads as an empty text. Saves write SaveEncoding (3: LoadedEncoding):
// FF FE and UTF-16, EF BB BF and UTF-8, or ANSI without a mark; lines joined by CR LF.
//
// Positions given to ReplaceText count X in display columns (tabs expanded by the owner's tab
// stops), positions given to GetTextRange in characters; Y is a 0-based line. Out-of-range
// positions are clamped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/highlight/hl_row.h"
#include "editor/highlight/line_data.h"
#include "editor/source/abstract_edit_source.h"
#include "editor/text/text_encoding.h"
#include "editor/text/text_source.h"

namespace pw::editor {

class TateStrings : public TateStringsHolder {
 public:
  explicit TateStrings(TateAbstractEditSource* owner);
  ~TateStrings() override;
  WideString ClassName() const override { return u"TateStrings"; }
  // The property "Strings", a list of wide strings, one per line: written when there is no
  // ancestor and there are lines, when the ancestor is line storage with other lines, and
  // always for any other ancestor. Reading replaces the lines in one update bracket that
  // reports the whole text changed.
  void DefineProperties(TFiler& filer) override;
  // Copies the lines of another TateStrings.
  void Assign(TPersistent* source) override;

  // The holder's operations.
  void AssignLines(std::int32_t from, std::int32_t to, TateCollapseBlock* block) override {
    SetLinesBlock(from, to, block);
  }
  void LinesChanged(std::int32_t from, std::int32_t to) override { RebuildRows(from, to); }
  TObject* GetContext() override { return nullptr; }
  void RecordBlockChange(std::int32_t line, TateCollapseBlock* block) override;

  void SetLinesBlock(std::int32_t fromLine, std::int32_t toLine, TateCollapseBlock* block);
  void RebuildRows(std::int32_t fromLine, std::int32_t toLine);
  void BlocksChanged();

  // Raise EStringListError "List Index out of bounds Index: %d" outside the lines.
  const WideString& Get(std::int32_t index) const;
  std::int32_t GetCount() const { return textSource_->GetCount(); }
  std::int32_t Count() const { return GetCount(); }
  void Put(std::int32_t index, WideString s);
  std::int64_t GetTextLength() const;
  void Delete(std::int32_t index);
  void Clear();

  void SetText(WideStringView text);
  WideString GetText() const;
  // GetText's characters written to `out`, which holds at least GetTextLength() - 2 of them (no
  // room is needed without lines); answers how many were written. A caller that keeps the text
  // in a buffer of its own (a BSTR) takes it without the intermediate string.
  std::size_t CopyText(char16_t* out) const;
  void ReplaceText(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, WideStringView text);
  // SetText with the text already cut into its first line and the others.
  void SetLines(WideString firstLine, std::vector<WideString> otherLines);
  // ReplaceText with the text already cut into its first line and the others.
  void ReplaceLines(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, WideString firstLine,
                    std::vector<WideString> otherLines);
  WideString GetTextRange(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) const;
  void InsertLine(std::int32_t index, WideString s);
  std::int32_t Add(WideString s);
  // Raises EListError outside the lines. A line is held without a row (a row costs more than an
  // empty line) until something asks for its row: lines loaded, or inserted without an editor
  // stamping their revisions, and lines whose scan gave all their characters one style (an
  // empty line, a line inside a comment; a line without tabs). A held line keeps what its row
  // would hold (nothing, the start state it was made with, or the state its scan ended in with
  // the style of the characters and of the two blanks after them); the row made at the first ask
  // is the one it stands for.
  TateHLRow* GetRow(std::int32_t index) const;
  // The row of a line when it has one (nil: held without it, or outside the lines).
  TateHLRow* ExistingRow(std::int32_t index) const;
  // The state at the end of a line (its row's, or the one its held line keeps; nil outside).
  TateHLStateInternal* LineState(std::int32_t index) const;
  // The revision of a line (a held line's is the shared default data's) without making its row.
  std::int32_t LineRevision(std::int32_t index) const;
  // The scan of a line without a row into `scanned` (a row whose entries were empty before the
  // scan): a line without tabs whose characters it gave one style is held with the end state
  // and the styles; any other line gets its row with the scan's entries and end state. Nothing
  // for a line with a row or outside the lines.
  void KeepScan(std::int32_t index, const TateHLRow& scanned);
  // Invalidates the rows of the lines (clamped); a held line forgets its state (unscanned).
  void InvalidateRows(std::int32_t fromLine, std::int32_t toLine);
  std::int32_t GetLineLength(std::int32_t index) const;
  bool IsValidLine(std::int32_t index) const { return index >= 0 && index < GetCount(); }
  void OffsetToPos(std::int32_t offset, TPoint& pos) const;
  bool Equals(const TateStrings& other) const;

  void BeginUpdate() { ++updateCount_; }
  void EndUpdate(std::int32_t fromLine, std::int32_t toLine, bool textChanged);
  void Changed(std::int32_t fromLine, std::int32_t toLine, bool textChanged);
  void SetStartState(TateHLStateInternal* state) { startState_ = state; }
  TateHLStateInternal* StartState() const { return startState_; }
  // nil: a fresh line list. The store owns the source from then on.
  void SetTextSource(TateAbstractTextSource* source);
  TateAbstractTextSource* TextSource() const { return textSource_.get(); }

  bool CanAddBlock(std::int32_t l1, std::int32_t l2) const;
  // Raises Exception "Invalid range." when CanAddBlock refuses.
  TateCollapseBlock* AddBlock(std::int32_t l1, std::int32_t l2);
  void RemoveBlocks(std::int32_t l1, std::int32_t l2);
  TateRootBlock* RootBlock() const { return rootBlock_.get(); }
  // The block of a line (the root for lines of no block).
  TateCollapseBlock* LineBlock(std::int32_t line) const;
  std::int32_t MaxLevel() const { return maxLevel_; }

  // Answer whether the content was recognised (see above).
  bool LoadFromFile(WideStringView fileName);
  bool LoadFromStream(TStream& stream);
  bool LoadFromBytes(std::string_view bytes);
  void SaveToFile(WideStringView fileName) const;
  void SaveToStream(TStream& stream) const;
  std::string SaveToBytes() const;
  TateTextEncoding GetSaveEncoding() const { return SaveEncoding == teKeep ? LoadedEncoding : SaveEncoding; }
  // The detection alone: the encoding and where the text starts; teKeep when not recognised.
  static TateTextEncoding DetectEncoding(std::string_view bytes, std::size_t& textStart);

  TateTextEncoding SaveEncoding = teUtf16;
  TateTextEncoding LoadedEncoding = teUtf16;
  // The odd last byte of the UTF-16 file last loaded (empty when it had none): a UTF-16 save
  // writes it back after the text, so loading and saving in the encoding found keeps every
  // byte. Another encoding cannot hold it.
  std::string TrailingByte;
  TateAbstractEditSource* Owner;

 private:
  std::int32_t DisplayWidth(std::int32_t line) const;
  std::int32_t ColumnToChar(std::int32_t line, std::int32_t col) const;
  // A line's place in the row list: its row (owned), or the line held without one, which keeps
  // what the row would hold beside two tag bits (the states' addresses are aligned): 0 an
  // unscanned row without a state, bit 0 a fresh row made with the state (its address), bits 0
  // and 1 a scanned row of one character style (the number of its end state and styles in
  // scanKinds_).
  class RowSlot {
   public:
    RowSlot() = default;
    explicit RowSlot(TateHLRow* row) : bits_(reinterpret_cast<std::uintptr_t>(row)) {}
    static RowSlot Fresh(TateHLStateInternal* state) {
      RowSlot slot;
      slot.bits_ = reinterpret_cast<std::uintptr_t>(state) | 1u;
      return slot;
    }
    static RowSlot Scanned(std::size_t kind) {
      RowSlot slot;
      slot.bits_ = kind << 2 | 3u;
      return slot;
    }
    RowSlot(RowSlot&& other) noexcept : bits_(other.bits_) { other.bits_ = 0; }
    RowSlot& operator=(RowSlot&& other) noexcept {
      if (this != &other) {
        Reset();
        bits_ = other.bits_;
        other.bits_ = 0;
      }
      return *this;
    }
    ~RowSlot() { Reset(); }
    TateHLRow* Row() const { return bits_ & 3 ? nullptr : reinterpret_cast<TateHLRow*>(bits_); }
    TateHLStateInternal* FreshState() const {
      return (bits_ & 3) == 1 ? reinterpret_cast<TateHLStateInternal*>(bits_ & ~std::uintptr_t{3}) : nullptr;
    }
    bool IsScanned() const { return (bits_ & 3) == 3; }
    std::size_t Kind() const { return bits_ >> 2; }
    void Reset();

   private:
    std::uintptr_t bits_ = 0;
  };
  static_assert(alignof(TateHLStateInternal) >= 4 && alignof(TateHLRow) >= 4);

  TateHLRow* NewRow(TateCollapseBlock* block);
  TateHLRow* RowAt(std::size_t index) const;
  void TextSourceChanged();

  std::int32_t maxLevel_ = 0;
  std::int32_t updateCount_ = 0;
  std::unique_ptr<TateAbstractTextSource> textSource_;
  std::unique_ptr<TateRootBlock> rootBlock_;
  // A slot per line (RowAt makes the row of a held line).
  mutable std::vector<RowSlot> rows_;
  // The end states and styles (of the characters and of the two blanks after them) of held
  // scanned lines, numbered (few: states by styles).
  struct ScanKind {
    TateHLStateInternal* State;
    std::uint16_t Chars, Blank1, Blank2;
    bool operator==(const ScanKind&) const = default;
  };
  std::vector<ScanKind> scanKinds_;
  std::size_t lastKind_ = 0;
  std::unique_ptr<TateDefaultLineData> defaultLineData_;
  bool inheritBlock_ = true;
  bool loading_ = false;  // SetLines: the new lines are not stamped with revisions
  bool Stamping() const;
  TateHLStateInternal* startState_ = nullptr;
};

}  // namespace pw::editor
