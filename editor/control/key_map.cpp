#include "editor/control/key_map.h"

namespace pw::editor {

namespace {
// Drops bit 7 of the shift, so two bindings that differ only in it count as the same key
// combination.
std::int32_t ShiftWeight(std::uint8_t shift) { return shift & 0x7F; }
}  // namespace

// Orders by key, then shift, then chord. Chords are signed, so -1, which fits any state, sorts
// ahead of 0, 1 and 2; FindKey depends on that.
std::int32_t TateKeyList::Compare(void* item1, void* item2) const {
  const auto* a = static_cast<const TateKeyData*>(item1);
  const auto* b = static_cast<const TateKeyData*>(item2);
  if (a->Key != b->Key) return a->Key < b->Key ? -1 : 1;
  if (ShiftWeight(a->Shift) != ShiftWeight(b->Shift)) return ShiftWeight(a->Shift) < ShiftWeight(b->Shift) ? -1 : 1;
  if (a->Chord != b->Chord) return a->Chord < b->Chord ? -1 : 1;
  return 0;
}

TateKeyData* TateKeyList::AddKey(std::uint16_t key, std::uint8_t shift, std::int8_t chord, std::int8_t nextChord,
                                 TateKeyHandler handler, std::uint8_t command) {
  auto data = std::make_unique<TateKeyData>();
  data->Key = key;
  data->Shift = shift;
  data->Chord = chord;
  data->NextChord = nextChord;
  data->Handler = handler;
  data->Command = command;
  std::int32_t index = 0;
  // An equal entry is freed and taken out first, as the list holds bare pointers. Tab, for
  // instance, is bound in both tables, and the second binding is the one left.
  if (Find(data.get(), index)) {
    delete Item(index);
    Delete(index);
  }
  // data keeps ownership until Add has returned, so an exception there frees it. The caller gets a
  // pointer that is good only until the binding is replaced or ClearKeys runs.
  Add(data.get());
  return data.release();
}

TateKeyData* TateKeyList::FindKey(std::uint16_t key, std::uint8_t shift, std::int32_t state) const {
  TateKeyData probe;
  probe.Key = key;
  probe.Shift = shift;
  probe.Chord = -1;
  std::int32_t index = 0;
  // The answer of Find is not needed: found or not, index is taken as the place where the first
  // entry of this key and shift would stand.
  Find(&probe, index);
  TateKeyData* found = nullptr;
  for (; index < Count(); ++index) {
    TateKeyData* d = Item(index);
    if (d->Key != key || ShiftWeight(d->Shift) != ShiftWeight(shift)) break;
    // The last match wins. With entries for -1 and 1, state 1 takes the first and then replaces it
    // by the second, while state 0 keeps the first. A negative state matches only -1.
    if (d->Chord == -1 || (state >= 0 && d->Chord == state)) found = d;
  }
  return found;
}

void TateKeyList::ClearKeys() {
  for (std::int32_t i = 0; i < Count(); ++i) delete Item(i);
  Clear();
}

bool TateKeysCustomProcessor::ProcessKey(std::uint16_t key, std::uint8_t shift) {
  if (!editor_) return false;
  TateKeyData* d = keys_.FindKey(key, shift, ChordState);
  if (!d) return false;
  // The binding may be replaced by what its handler does: take its values first.
  const TateKeyHandler handler = d->Handler;
  const auto command = static_cast<TateCommand>(d->Command);
  const std::int8_t next = d->NextChord;
  bool ran = false;
  if (handler) {
    (handler.Object->*handler.Code)(command);
    ran = true;
  }
  ChordState = next;
  return ran;
}

void TateKeysCustomProcessor::SetEditor(TcvEditorIntf* editor) {
  TateKeyCommands* commands = nullptr;
  if (editor) {
    // Checked before any member changes, so a failed cast leaves the old editor and its bindings
    // in place.
    commands = dynamic_cast<TateKeyCommands*>(editor);
    if (!commands) throw EInvalidCast();
  }
  editor_ = editor;
  commands_ = commands;
  // The old handlers point at the former editor's commands, so they go before new ones are added.
  // InitKeys runs last so that its bindings win.
  keys_.ClearKeys();
  if (editor_) {
    InitDefaultKeys();
    InitKeys();
  }
}

namespace {
using Family = void (TateKeyCommands::*)(TateCommand);
constexpr Family kMove = &TateKeyCommands::MoveCommand, kSelect = &TateKeyCommands::SelectCommand,
                 kBlock = &TateKeyCommands::BlockSelectCommand, kDelete = &TateKeyCommands::DeleteCommand,
                 kLine = &TateKeyCommands::LineCommand, kEdit = &TateKeyCommands::EditCommand,
                 kInsertMode = &TateKeyCommands::InsertModeCommand;

// One table row. A chord of -1 applies in every state, otherwise ChordState must equal it; next is
// the state afterwards. 'I' with shift 0, chord 1 and next 0 ends the chord.
struct Binding {
  std::uint16_t key;
  std::uint8_t shift;
  std::int8_t chord, next;
  Family family;  // nullptr: opens a chord
  TateCommand command;
};

constexpr std::uint8_t S = kShift, A = kAlt, C = kCtrl;
using Cmd = TateCommand;

// In order: a later binding with the same key, shift and chord replaces an earlier one.
constexpr Binding kCommon[] = {
    {'Q', C, 0, 2, nullptr, {}},
    {'K', C, 0, 1, nullptr, {}},
    {vk::Left, 0, -1, 0, kMove, Cmd::CharLeft},
    {vk::Right, 0, -1, 0, kMove, Cmd::CharRight},
    {vk::Home, 0, 0, 0, kMove, Cmd::LineStart},
    {vk::End, 0, 0, 0, kMove, Cmd::LineEnd},
    {vk::Up, 0, -1, 0, kMove, Cmd::LineUp},
    {vk::Down, 0, -1, 0, kMove, Cmd::LineDown},
    {vk::Prior, 0, -1, 0, kMove, Cmd::PageUp},
    {vk::Next, 0, -1, 0, kMove, Cmd::PageDown},
    {vk::Back, 0, 0, 0, kDelete, Cmd::CharLeft},
    {vk::Back, S, 0, 0, kDelete, Cmd::CharLeft},
    {vk::Delete, 0, 0, 0, kDelete, Cmd::CharRight},
    {vk::Delete, S, 0, 0, kDelete, Cmd::CharRight},
    {vk::Return, 0, 0, 0, kLine, Cmd::NewLine},
    {vk::Return, S, 0, 0, kLine, Cmd::NewLine},
    {vk::Tab, 0, 0, 0, kLine, Cmd::Tab},
    {vk::Tab, S, 0, 0, kLine, Cmd::BackTab},
    {vk::Home, S, 0, 0, kSelect, Cmd::LineStart},
    {vk::End, S, 0, 0, kSelect, Cmd::LineEnd},
    {vk::Home, C | S, 0, 0, kSelect, Cmd::TextStart},
    {vk::End, C | S, 0, 0, kSelect, Cmd::TextEnd},
    {vk::Left, C | S, 0, 0, kSelect, Cmd::WordLeft},
    {vk::Right, C | S, 0, 0, kSelect, Cmd::WordRight},
    {vk::Left, S, -1, 0, kSelect, Cmd::CharLeft},
    {vk::Right, S, -1, 0, kSelect, Cmd::CharRight},
    {vk::Up, S, -1, 0, kSelect, Cmd::LineUp},
    {vk::Down, S, -1, 0, kSelect, Cmd::LineDown},
    {vk::Prior, S, -1, 0, kSelect, Cmd::PageUp},
    {vk::Next, S, -1, 0, kSelect, Cmd::PageDown},
    {vk::Home, A | S, 0, 0, kBlock, Cmd::LineStart},
    {vk::End, A | S, 0, 0, kBlock, Cmd::LineEnd},
    {vk::Home, C | A | S, 0, 0, kBlock, Cmd::TextStart},
    {vk::End, C | A | S, 0, 0, kBlock, Cmd::TextEnd},
    {vk::Left, C | A | S, 0, 0, kBlock, Cmd::WordLeft},
    {vk::Right, C | A | S, 0, 0, kBlock, Cmd::WordRight},
    {vk::Left, A | S, -1, 0, kBlock, Cmd::CharLeft},
    {vk::Right, A | S, -1, 0, kBlock, Cmd::CharRight},
    {vk::Up, A | S, -1, 0, kBlock, Cmd::LineUp},
    {vk::Down, A | S, -1, 0, kBlock, Cmd::LineDown},
    {vk::Prior, A | S, -1, 0, kBlock, Cmd::PageUp},
    {vk::Next, A | S, -1, 0, kBlock, Cmd::PageDown},
    {'X', C, 0, 0, kEdit, Cmd::Cut},
    {vk::Delete, S, 0, 0, kEdit, Cmd::Cut},
    {'C', C, 0, 0, kEdit, Cmd::Copy},
    {vk::Insert, C, 0, 0, kEdit, Cmd::Copy},
    {vk::Insert, S, 0, 0, kEdit, Cmd::Paste},
    {'Z', C, 0, 0, kEdit, Cmd::Undo},
    {vk::Back, A, 0, 0, kEdit, Cmd::Undo},
    {'Z', C | S, 0, 0, kEdit, Cmd::Redo},
    {vk::Back, A | S, 0, 0, kEdit, Cmd::Redo},
    {vk::Insert, 0, 0, 0, kInsertMode, Cmd::ToggleOverwrite},
};

// Applied over kCommon, so Tab and Shift+Tab end up as Indent and Unindent in place of Tab and
// BackTab.
constexpr Binding kDefault[] = {
    // Repeats of common bindings, with the same values.
    {vk::Left, 0, -1, 0, kMove, Cmd::CharLeft},
    {vk::Right, 0, -1, 0, kMove, Cmd::CharRight},
    {vk::Home, 0, 0, 0, kMove, Cmd::LineStart},
    {vk::End, 0, 0, 0, kMove, Cmd::LineEnd},
    {vk::Up, 0, -1, 0, kMove, Cmd::LineUp},
    {vk::Down, 0, -1, 0, kMove, Cmd::LineDown},
    {vk::Prior, 0, -1, 0, kMove, Cmd::PageUp},
    {vk::Next, 0, -1, 0, kMove, Cmd::PageDown},
    {'X', C, 0, 0, kEdit, Cmd::Cut},
    {vk::Delete, S, 0, 0, kEdit, Cmd::Cut},
    {'C', C, 0, 0, kEdit, Cmd::Copy},
    {vk::Insert, C, 0, 0, kEdit, Cmd::Copy},
    {vk::Insert, S, 0, 0, kEdit, Cmd::Paste},
    {vk::Back, 0, 0, 0, kDelete, Cmd::CharLeft},
    {vk::Back, S, 0, 0, kDelete, Cmd::CharLeft},
    {vk::Delete, 0, 0, 0, kDelete, Cmd::CharRight},
    {'Z', C, 0, 0, kEdit, Cmd::Undo},
    {vk::Back, A, 0, 0, kEdit, Cmd::Undo},
    {'Z', C | S, 0, 0, kEdit, Cmd::Redo},
    {vk::Back, A | S, 0, 0, kEdit, Cmd::Redo},
    // Its own.
    {vk::Home, C, 0, 0, kMove, Cmd::TextStart},
    {vk::End, C, 0, 0, kMove, Cmd::TextEnd},
    {vk::Left, C, 0, 0, kMove, Cmd::WordLeft},
    {vk::Right, C, 0, 0, kMove, Cmd::WordRight},
    {'V', C, 0, 0, kEdit, Cmd::Paste},
    {'Y', C, 0, 0, kDelete, Cmd::DeleteLine},
    {vk::Back, C, 0, 0, kDelete, Cmd::WordLeft},
    {'T', C, 0, 0, kDelete, Cmd::WordRight},
    {'I', C, 1, 0, kEdit, Cmd::Indent},
    {'I', 0, 1, 0, kEdit, Cmd::Indent},
    {'I', C | S, 0, 0, kEdit, Cmd::Indent},
    {vk::Tab, 0, 0, 0, kEdit, Cmd::Indent},
    {'U', C, 1, 0, kEdit, Cmd::Unindent},
    {'U', 0, 1, 0, kEdit, Cmd::Unindent},
    {'U', C | S, 0, 0, kEdit, Cmd::Unindent},
    {vk::Tab, S, 0, 0, kEdit, Cmd::Unindent},
    {vk::Up, C, 0, 0, kMove, Cmd::ScrollLineUp},
    {vk::Down, C, 0, 0, kMove, Cmd::ScrollLineDown},
};

// A row without a family gets an empty handler, so ProcessKey only changes the chord state for it.
template <std::size_t N>
void AddBindings(TateKeyList& keys, TateKeyCommands* commands, const Binding (&table)[N]) {
  for (const Binding& b : table)
    keys.AddKey(b.key, b.shift, b.chord, b.next, b.family ? TateKeyHandler{commands, b.family} : TateKeyHandler{},
                static_cast<std::uint8_t>(b.command));
}
}  // namespace

void TateKeysCustomProcessor::InitDefaultKeys() { AddBindings(keys_, commands_, kCommon); }

void TateKeysDefaultProcessor::InitKeys() { AddBindings(Keys(), Commands(), kDefault); }

}  // namespace pw::editor
