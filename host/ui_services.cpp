/*
 * Answers a project's requests to its host from memory, with queued replies in place of a user:
 * dialogs, file watching, actions and menus. Replies are queued first and taken in order of
 * arrival as the calls come in, and what was asked is recorded for later reading. File changes are
 * found by comparing the stat result of a file with the one kept from the previous check. Actions
 * are created, added to contexts and given handlers through one service, which the menu service
 * also searches. Shared state is guarded by each object's lock_, which is released before a watch
 * client or an action handler is called.
 */
#include "host/ui_services.h"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "host/dynamic_id_matcher.h"
#include "platform/com/safecall.h"
#include "project/actions/project_actions.h"
#include "project/container/item_helpers.h"
#include "project/nodes/project_helpers.h"
#include "project/storage/node_file_helpers.h"

#include "platform/automation/out_params.h"
#include "platform/rtl/strings.h"

namespace pw::host {

// ---- TDialogService -----------------------------------------------------------------------

void TDialogService::QueueAnswer(DialogAnswer answer) {
  // One queue serves the open, save and folder dialogs, so answers must be queued in the order in
  // which the dialogs will appear, whatever their kind.
  std::lock_guard guard(lock_);
  answers_.push_back(std::move(answer));
}

// Kept apart from the other dialog answers, so a read-only question never uses up an answer meant
// for a file dialog.
void TDialogService::QueueReadOnlyAnswer(std::int32_t answer) {
  std::lock_guard guard(lock_);
  readOnlyAnswers_.push_back(answer);
}

std::vector<DialogRecord> TDialogService::Dialogs() const {
  std::lock_guard guard(lock_);
  return dialogs_;
}

// Plays one dialog: takes the next answer, records the question and returns whether it was
// accepted. The value goes both ways: it is read as the suggestion and replaced by the answer.
// Having no answer queued is an error, not a cancel, so an unexpected dialog shows up as a failed
// call.
bool TDialogService::Show(DialogRecord::Kind kind, BSTR title, BSTR* value, std::int32_t options, BSTR filter) {
  CheckOut(value);
  WideString t(BstrView(title));
  // Checked before the queue is touched, so a host without dialogs fails here and uses up no
  // answer.
  if (!config_->Interactive()) throw EOleSysError(u"The host runs without dialogs: " + t, E_FAIL);
  std::lock_guard guard(lock_);
  if (answers_.empty()) throw EOleSysError(u"The test host has no answer for the dialog: " + t, E_FAIL);
  DialogAnswer a = answers_.front();
  answers_.pop_front();
  // Recorded before the value is replaced, so the record holds what the caller suggested and not
  // what was answered. A refused dialog is recorded too.
  dialogs_.push_back({kind, t, WideString(BstrView(*value)), options, a.accept, WideString(BstrView(filter))});
  // SysReAllocString frees the caller's old string and stores a copy of the answer; it returns
  // false when memory runs out. A refused dialog leaves the caller's string as it was.
  if (a.accept && !SysReAllocString(value, a.value)) throw EOutOfMemory();
  return a.accept;
}

HRESULT TDialogService::OpenFileDialog(GUID*, BSTR title, BSTR* fileNames, BSTR filter, std::int32_t*,
                                       std::int32_t options, VARIANT_BOOL* result) {
  return SafeCall([&] {
    SetOutValue<VARIANT_BOOL>(result, ToWordBool(Show(DialogRecord::OpenFile, title, fileNames, options, filter)));
  });
}

HRESULT TDialogService::SaveFileDialog(GUID*, BSTR title, BSTR* fileName, BSTR filter, std::int32_t*, BSTR,
                                       std::int32_t options, VARIANT_BOOL* result) {
  return SafeCall([&] {
    SetOutValue<VARIANT_BOOL>(result, ToWordBool(Show(DialogRecord::SaveFile, title, fileName, options, filter)));
  });
}

HRESULT TDialogService::SelectFolderDialog(GUID*, BSTR caption, BSTR* folder, VARIANT_BOOL* result) {
  // This dialog takes no options, so its record carries 0.
  return SafeCall([&] { SetOutValue<VARIANT_BOOL>(result, ToWordBool(Show(DialogRecord::SelectFolder, caption, folder, 0))); });
}

void TDialogService::QueuePatternWizard(PatternWizardAnswer answer) {
  std::lock_guard guard(lock_);
  wizardAnswers_.push_back(std::move(answer));
}

void TDialogService::QueuePatternTest(WideString id) {
  std::lock_guard guard(lock_);
  testIds_.push_back(std::move(id));
}

void TDialogService::SetPatternTableSource(std::function<std::vector<std::vector<OleVariant>>()> source) {
  std::lock_guard guard(lock_);
  tableSource_ = std::move(source);
}

std::vector<PatternTestRecord> TDialogService::PatternTests() const {
  std::lock_guard guard(lock_);
  return patternTests_;
}

std::size_t TDialogService::PatternWizardRuns() const {
  std::lock_guard guard(lock_);
  return wizardRuns_;
}

// Takes the next queued wizard answer. Unlike the file dialogs, an empty queue counts as a cancel
// and not as an error: the call succeeds with ok false, isRegExp false and the three texts empty.
// The run is counted in either case.
HRESULT TDialogService::RunPatternWizard(VARIANT_BOOL* isRegExp, BSTR* pattern, BSTR* templ, BSTR* description,
                                         std::int32_t, VARIANT_BOOL* ok) {
  return SafeCall([&] {
    PatternWizardAnswer a;
    // Set so that an empty queue reads as cancelled.
    a.ok = false;
    {
      std::lock_guard guard(lock_);
      ++wizardRuns_;
      if (!wizardAnswers_.empty()) {
        a = std::move(wizardAnswers_.front());
        wizardAnswers_.pop_front();
      }
    }
    SetOutBool(isRegExp, a.ok && a.isRegExp);
    SetOut(pattern, a.ok ? a.pattern : WideString());
    SetOut(templ, a.ok ? a.templ : WideString());
    SetOut(description, a.ok ? a.description : WideString());
    SetOutBool(ok, a.ok);
  });
}

namespace {

// A cell of the pattern table as text; anything that is no text reads as empty.
WideString CellText(const std::vector<OleVariant>& row, std::size_t column) {
  // A row may be shorter than the table's full width; a missing column reads as empty text, like a
  // cell of another type.
  if (column >= row.size() || row[column].Get().vt != VT_BSTR) return {};
  return row[column].AsString();
}

// The cell must hold a real Boolean: a number 1 or the text "True" counts as false, and so does a
// missing column.
bool CellTrue(const std::vector<OleVariant>& row, std::size_t column) {
  return column < row.size() && row[column].Get().vt == VT_BOOL && row[column].Get().boolVal != 0;
}

}  // namespace

// Tests the next queued id against the enabled patterns of the table, then prints and records the
// outcome. The table source is copied under the lock but called after it is released, so the
// source may use this service itself.
HRESULT TDialogService::ShowPatternTest(std::int32_t, std::int32_t* result) {
  return SafeCall([&] {
    std::optional<WideString> id;
    std::function<std::vector<std::vector<OleVariant>>()> source;
    {
      std::lock_guard guard(lock_);
      source = tableSource_;
      if (!testIds_.empty()) {
        id = std::move(testIds_.front());
        testIds_.pop_front();
      }
    }
    // Tells whether an id was queued, not whether a pattern matched: an id that matches nothing
    // still gives 1.
    SetOutValue(result, id ? 1 : 0);
    if (!id) return;
    // The enabled pattern rows, one line each (the table's columns: 2 group row, 3 enabled,
    // 5 type, 6 pattern, 7 template); a line break or tab inside a cell would split a line or
    // its fields, so it becomes "_" as in the hook's text.
    std::vector<std::vector<OleVariant>> rows = source ? source() : std::vector<std::vector<OleVariant>>{};
    WideString text;
    std::vector<std::int32_t> lineRows;
    auto clean = [](WideString v) {
      for (auto& c : v)
        if (c == u'\r' || c == u'\n' || c == u'\t') c = u'_';
      return v;
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
      // Group rows carry no pattern of their own here, and a cell that is not a true Boolean in
      // the enabled column leaves the row out.
      if (CellTrue(rows[r], 2) || !CellTrue(rows[r], 3)) continue;
      if (!lineRows.empty()) text += u'\n';
      // The comparison is exact, case included: any type text other than "RegExp", an empty one
      // too, makes a normal pattern.
      text += CellText(rows[r], 5) == u"RegExp" ? u"regexp:" : u"normal:";
      text += clean(CellText(rows[r], 6)) + u'\t' + clean(CellText(rows[r], 7));
      lineRows.push_back(static_cast<std::int32_t>(r));
    }
    PatternTestRecord record;
    record.id = *id;
    // With no enabled row there is nothing to match, so the matcher is not built and the record
    // keeps its initial row.
    if (!lineRows.empty()) {
      TDynamicIdMatcher matcher(text);
      const DynamicIdMatch m = matcher.Match(*id);
      if (m.kind != DynamicIdMatch::NoMatch) {
        record.row = lineRows[static_cast<std::size_t>(m.line)];
        record.notUsed = m.kind == DynamicIdMatch::NotUsed;
        record.stableId = m.stableId;
      }
    }
    // The row is tested first, because notUsed and stableId are filled in only after a match.
    record.shown = record.row < 0   ? WideString(u"no match")
                   : record.notUsed ? WideString(u"not used")
                                    : record.stableId;
    config_->Print(u"Pattern test: " + record.id + u" -> " + record.shown);
    // Locked only now, so neither the table source, the matching nor the printing runs with the
    // lock held.
    std::lock_guard guard(lock_);
    patternTests_.push_back(std::move(record));
  });
}

void TDialogService::QueueNewItem(NewItemAnswer answer) {
  std::lock_guard guard(lock_);
  newItemAnswers_.push_back(std::move(answer));
}

std::vector<NewItemRecord> TDialogService::NewItems() const {
  std::lock_guard guard(lock_);
  return newItems_;
}

// NewItem copies this pointer under the lock and goes on using it after the lock is released, so
// the manager must outlive any NewItem call in progress. With a null manager an accepted answer
// creates nothing.
void TDialogService::SetNodeManager(IcvBaseManager* manager) {
  std::lock_guard guard(lock_);
  nodeManager_ = manager;
}

// Plays the new-item dialog: takes an answer, finds the type, fills in and validates its
// parameters and creates the node. A cancel, a missing manager, an unknown type or a failed
// validation all return success with result false; a failing call on the way returns its error.
HRESULT TDialogService::NewItem(IpwProjectNode* parent, const GUID& typeKey, IpwProjectNode** node,
                                VARIANT_BOOL* result) {
  // Cleared before anything can fail, so the caller holds null on every path that makes no node.
  if (node) *node = nullptr;
  return SafeCall([&] {
    NewItemAnswer answer;
    IcvBaseManager* manager = nullptr;
    std::size_t record = 0;
    {
      std::lock_guard guard(lock_);
      if (!newItemAnswers_.empty()) {
        answer = std::move(newItemAnswers_.front());
        newItemAnswers_.pop_front();
      }
      manager = nodeManager_;
      // The position is kept instead of a reference, because another call may append to the
      // vector, and move its elements, while the lock is free.
      record = newItems_.size();
      // Recorded as not made before the creation starts, so an attempt that is cancelled or fails
      // stays visible.
      newItems_.push_back({typeKey, answer.name, answer.accept, false, {}});
    }
    SetOutValue<VARIANT_BOOL>(result, VARIANT_FALSE);
    if (!answer.accept || !manager) return;
    ComPtr<IpwProjectItemTypeProvider> factory;
    ComPtr<IpwProjectNodeInfo> info;
    if (!project::FindNodeType(manager, typeKey, factory, info)) return;
    // The dialog's page: the type's creation parameters, the name typed into the name field, the
    // check the dialog's OK button runs (its messages go through the messenger).
    ComPtr<IpwProjectNodeConfigInfo> config;
    SafeCallCheck(info->CreateConfigInfo(parent, config.Put()));
    // A type may hand back no parameters; the item is then created without them and the queued
    // name is not used.
    if (config) {
      if (!answer.name.empty()) {
        const std::int32_t nameParam = project::FindNameParam(config.Get());
        // A negative index means that the type has no name parameter, and the queued name is left
        // out.
        if (nameParam >= 0) SafeCallCheck(config->SetValue(nameParam, OleVariant(answer.name).Get()));
      }
      std::int32_t bad = -1;
      VARIANT_BOOL ok = VARIANT_FALSE;
      SafeCallCheck(config->Validate(&bad, &ok));
      if (!ok) return;
    }
    // Each new item gets a fresh key of its own; typeKey names only its type.
    GUID key{};
    SafeCallCheck(CreateGuid(key));
    ComPtr<IpwProjectNode> made;
    SafeCallCheck(factory->CreateItem(typeKey, key, config.Get(), manager, parent, made.Put()));
    if (!made) return;
    OleVariant file;
    // Attribute 0 supplies the file name for the record. An item that has none, or gives something
    // other than text, is still a successful creation, with the record's file left unset.
    if (Failed(made->GetAttribute(0, file.Put())) || file.Type() != VT_BSTR) file = OleVariant();
    {
      std::lock_guard guard(lock_);
      newItems_[record].made = true;
      if (!file.IsEmpty()) newItems_[record].file = file.AsString();
    }
    SetOutValue<VARIANT_BOOL>(result, VARIANT_TRUE);
    // Detach passes the reference on to the caller. If the caller wants no node, made releases its
    // reference at the end of the block.
    if (node) *node = made.Detach();
  });
}

// Gives the next queued read-only answer, or 0 when none is queued, and records the question
// either way.
HRESULT TDialogService::ResolveReadOnlyFile(BSTR fileName, std::int32_t* answer) {
  return SafeCall([&] {
    WideString name(BstrView(fileName));
    std::int32_t a = 0;  // without an answer the user is asked for another name
    {
      std::lock_guard guard(lock_);
      if (!readOnlyAnswers_.empty()) {
        a = readOnlyAnswers_.front();
        readOnlyAnswers_.pop_front();
      }
      // The file name serves as both title and value. An answer of 2 is recorded as not accepted,
      // any other number as accepted.
      dialogs_.push_back({DialogRecord::ReadOnlyFile, name, name, 0, a != 2, {}});
    }
    SetOutValue(answer, a);
  });
}

// ---- TFileWatchService --------------------------------------------------------------------

TFileWatchService::FileState TFileWatchService::StateOf(const WideString& fileName) {
  // An empty name and any failure of stat leave this initial state, so a file that cannot be
  // reached looks the same as one that is missing.
  FileState s;
  struct stat st {};
  if (fileName.empty() || ::stat(WideToUtf8(fileName).c_str(), &st) != 0) return s;
  s.exists = true;
  s.size = st.st_size;
  // One number in nanoseconds, so two writes within the same second still differ where the file
  // system keeps such times: 5 s and 20 ns give 5000000020.
  s.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.inode = static_cast<std::uint64_t>(st.st_ino);
  // Keeps the permission, set-id and sticky bits and drops the file type.
  s.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  return s;
}

// Turns two states into the flags sent to the client: 1 gone, 2 contents changed, 4 appeared, 8
// mode changed. A file that appears gives 6; one whose size and mode both changed gives 10.
std::int32_t TFileWatchService::FlagsFor(const FileState& before, const FileState& now) {
  if (before == now) return 0;
  if (before.exists && !now.exists) return 1;
  if (!before.exists && now.exists) return 2 | 4;
  // A save that renames a new file over the old one also ends here and gives 3; size and mode are
  // then not compared.
  if (before.inode != now.inode) return 1 | 2;  // gone and back between two checks
  std::int32_t flags = 0;
  if (before.size != now.size || before.modified != now.modified) flags |= 2;
  if (before.mode != now.mode) flags |= 8;
  return flags;
}

std::size_t TFileWatchService::ClientCount() const {
  std::lock_guard guard(lock_);
  return entries_.size();
}

// The caller must hold lock_, and may use the reference only while holding it, since Unregister or
// Clear can remove the entry. An unknown client throws; there is no null result.
TFileWatchService::Entry& TFileWatchService::EntryOf(IpwFileWatchClient* client) {
  auto at = index_.find(client);
  if (at == index_.end()) throw EOleSysError(u"The file is not watched", E_INVALIDARG);
  return *at->second;
}

// Compares the file with its kept state and notifies the client of a difference. The caller must
// keep the client alive during the call, as the entry's own reference may go away once the lock is
// released.
bool TFileWatchService::Check(IpwFileWatchClient* client) {
  std::int32_t flags = 0;
  {
    std::lock_guard guard(lock_);
    Entry& entry = EntryOf(client);
    FileState now = StateOf(entry.fileName);
    flags = FlagsFor(entry.state, now);
    // Stored before the client is told, so each change is reported once, even if Notify leads to
    // another check.
    entry.state = now;
  }
  // Called without the lock, so the client may register, unregister or refresh from inside its
  // notification.
  if (flags) client->Notify(flags);
  return flags != 0;
}

// Checks every client registered at the start and returns how many were notified. The copied list
// holds references, so a client that another one unregisters meanwhile stays alive; its check then
// throws and is skipped.
std::size_t TFileWatchService::CheckFiles() {
  std::vector<ComPtr<IpwFileWatchClient>> clients;
  {
    std::lock_guard guard(lock_);
    for (const auto& e : entries_) clients.push_back(e.client);
  }
  std::size_t n = 0;
  for (const auto& c : clients) {
    try {
      if (Check(c.Get())) ++n;
    } catch (const EOleSysError&) {
      // unregistered while the others were checked
    }
  }
  return n;
}

void TFileWatchService::Clear() {
  // Declared before the guard and so destroyed after it: the clients are released once the lock is
  // free. The other Clear methods rely on the same order.
  std::list<Entry> old;
  std::lock_guard guard(lock_);
  old.swap(entries_);
  // The index holds iterators into the list just swapped out, so the two must be emptied together.
  index_.clear();
}

HRESULT TFileWatchService::Register(IpwFileWatchClient* client) {
  return SafeCall([&] {
    if (!client) throw EOleSysError(u"No client", E_INVALIDARG);
    BString name;
    // The client is asked for its name, and the file is examined, before the lock is taken.
    OleCheck(client->GetFileName(name.Put()));
    Entry e{client, name.Str(), StateOf(name.Str())};
    std::lock_guard guard(lock_);
    // A client registered again watches its (possibly new) file from its present state.
    if (auto at = index_.find(client); at != index_.end()) {
      // The swap leaves the old entry in e, which was declared before the guard, so the old
      // reference is released after the lock. The list position and the index stay valid.
      std::swap(*at->second, e);
      return;
    }
    entries_.push_back(std::move(e));
    // List and index must name the same clients. If the index cannot grow, the entry just added is
    // taken out again before the error goes on.
    try {
      index_.emplace(client, std::prev(entries_.end()));
    } catch (...) {
      entries_.pop_back();
      throw;
    }
  });
}

HRESULT TFileWatchService::Unregister(IpwFileWatchClient* client) {
  return SafeCall([&] {
    std::list<Entry> gone;  // released outside the lock
    std::lock_guard guard(lock_);
    auto at = index_.find(client);
    // Unregistering an unknown client succeeds, so it may be done twice.
    if (at == index_.end()) return;
    // Splicing moves the list node without allocating, so the removal cannot fail halfway.
    gone.splice(gone.end(), entries_, at->second);
    index_.erase(at);
  });
}

// Makes the file's present state the one to compare with, without notifying: a client that has
// just written its own file can call this so that the next check does not report that write.
HRESULT TFileWatchService::Refresh(IpwFileWatchClient* client) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    Entry& entry = EntryOf(client);
    entry.state = StateOf(entry.fileName);
  });
}

// Succeeds whether or not the file changed; the client learns of a change through Notify. A client
// that is not registered gets an error.
HRESULT TFileWatchService::CheckNow(IpwFileWatchClient* client) {
  return SafeCall([&] { Check(client); });
}

// ---- Actions ------------------------------------------------------------------------------

TAction::TAction(std::int32_t kind, const GUID& key, WideString category, bool flag, const GUID& group)
    : kind_(kind), key_(key), category_(std::move(category)), flag_(flag), group_(group) {}

// A property that was never set reads as an empty variant. The result is a copy, so the caller
// needs no lock.
OleVariant TAction::Property(std::int32_t index) const {
  std::lock_guard guard(lock_);
  auto at = properties_.find(index);
  return at == properties_.end() ? OleVariant() : at->second;
}

HRESULT TAction::GetKey(GUID* key) {
  return SafeCall([&] { SetOutValue(key, key_); });
}
HRESULT TAction::GetProperty(std::int32_t index, VARIANT* value) {
  return SafeCall([&] { SetOut(value, Property(index)); });
}
HRESULT TAction::SetProperty(std::int32_t index, const VARIANT& value) {
  return SafeCall([&] {
    // A by-reference variant is resolved to the value it points at, before the lock is taken.
    OleVariant v(VariantDeref(value));
    std::lock_guard guard(lock_);
    properties_[index] = std::move(v);
  });
}
HRESULT TAction::GetKind(std::int32_t* kind) {
  return SafeCall([&] { SetOutValue(kind, kind_); });
}
HRESULT TAction::GetScope(GUID* scope) {
  return SafeCall([&] { SetOutValue(scope, group_); });
}

// Takes the lock itself, so the other methods call it before they take theirs. An unknown key
// gives null.
ComPtr<TAction> TActionService::Find(const GUID& key) const {
  std::lock_guard guard(lock_);
  for (const auto& a : actions_) {
    GUID k{};
    a->GetKey(&k);
    if (k == key) return a;
  }
  return nullptr;
}

// Actions come in the order they were added; one added twice to the same context is listed twice.
std::vector<ComPtr<TAction>> TActionService::ActionsOf(const GUID& contextKey) const {
  std::lock_guard guard(lock_);
  std::vector<ComPtr<TAction>> r;
  for (const auto& [ctx, a] : added_)
    if (ctx == contextKey) r.push_back(a);
  return r;
}

std::vector<TActionService::Registration> TActionService::Registrations() const {
  std::lock_guard guard(lock_);
  return {registrations_.begin(), registrations_.end()};
}

// Runs the handler registered for exactly this pair of action and context and returns its result
// code; the value it produces is dropped. The handler is copied out under the lock and called
// without it, so it may change the registrations, even its own.
std::int32_t TActionService::Execute(const GUID& actionKey, const GUID& contextKey, const OleVariant& param) {
  ComPtr<IpwProjectActionHandler> handler;
  {
    std::lock_guard guard(lock_);
    auto at = registrationIndex_.find({actionKey, contextKey});
    if (at != registrationIndex_.end()) handler = at->second->handler;
  }
  if (!handler) return E_INVALIDARG;
  OleVariant result;
  return handler->ExecuteAction(actionKey, param.Get(), result.Put());
}

void* TActionService::GetInterface(const IID& riid) noexcept {
  static constexpr IID kActionRegistry = project::kActionRegistryIid;
  // This extra interface id is answered with the object's IpwActionService side; the base handles
  // the others.
  if (riid == kActionRegistry) return static_cast<IpwActionService*>(this);
  return Implements::GetInterface(riid);
}

void TActionService::Clear() {
  std::list<Registration> regs;
  std::vector<ComPtr<TAction>> actions;
  std::vector<std::pair<GUID, ComPtr<IpwActionRegistrar>>> providers;
  std::lock_guard guard(lock_);
  providers.swap(providers_);
  regs.swap(registrations_);
  registrationIndex_.clear();
  actions.swap(actions_);
  // The actions listed here came from actions_, so the local vector still holds them and none is
  // destroyed under the lock.
  added_.clear();
}

// Ignores case and returns a pointer into the command table, which the caller does not own, or
// null for an unknown name.
const GUID* FindHostCommand(std::string_view name) {
  for (const auto& c : kHostEditCommands)
    if (SameTextIgnoringCase(Utf8ToWide(c.name), Utf8ToWide(name))) return &c.key;
  return nullptr;
}

const THostCommand* FindHostShortcut(int virtualKey, bool ctrl, bool alt, bool shift) {
  // Host shortcuts are Ctrl with one key and nothing else: Ctrl+Shift or Ctrl+Alt with the same
  // key is no match.
  if (!ctrl || alt || shift) return nullptr;
  for (const auto& c : kHostEditCommands)
    if (c.shortcutKey && c.shortcutKey == virtualKey) return &c;
  return nullptr;
}

// Runs an action as a menu click would: update, look at the enabled state, execute. The result
// stays unregistered when the key has no handler or no action, and keeps its initial answer when
// the action is disabled.
TActionService::TMenuRun TActionService::RunFromMenu(const GUID& actionKey) {
  TMenuRun run;
  std::optional<Registration> found;
  for (const auto& r : Registrations())
    if (r.actionKey == actionKey) found = r;
  auto action = Find(actionKey);
  if (!found || !action) return run;
  run.registered = true;
  found->handler->UpdateAction(actionKey);  // the menu updates the command before it runs it
  // Property 0 is the enabled state; it is read after the update because the handler may set it
  // there.
  run.enabled = action->Property(0).AsBool();
  // Execute looks the handler up again, so a handler replaced during the update is the one that
  // runs.
  if (run.enabled) run.answer = Execute(actionKey, found->contextKey);
  return run;
}

void TActionService::AddHostEditCommands() {
  for (const auto& c : kHostEditCommands) {
    // Keys that already exist are left alone, so calling this again adds no duplicates.
    if (Find(c.key)) continue;
    auto a = MakeObject<TAction>(0, c.key, WideString(u"Edit"), false, GUID_NULL);
    std::lock_guard guard(lock_);
    actions_.push_back(a);
  }
}

HRESULT TActionService::CreateAction(std::int32_t kind, const GUID& key, BSTR category, VARIANT_BOOL flag,
                                     const GUID& group, IpwAction** action) {
  return SafeCall([&] {
    // Keys are unique among the actions, which lets Find stop at the first hit.
    if (Find(key)) throw EOleSysError(u"An action with the key " + GuidToWideString(key) + u" already exists", E_INVALIDARG);
    auto a = MakeObject<TAction>(kind, key, WideString(BstrView(category)), flag != 0, group);
    {
      std::lock_guard guard(lock_);
      actions_.push_back(a);
    }
    SetOut(action, ComPtr<IpwAction>(a.Get()));
  });
}

// Places an action in a context. It must already have been made here by CreateAction or
// AddHostEditCommands.
HRESULT TActionService::AddAction(const GUID& contextKey, IpwAction* action) {
  return SafeCall([&] {
    GUID key{};
    if (!action) throw EOleSysError(u"No action", E_INVALIDARG);
    OleCheck(action->GetKey(&key));
    auto own = Find(key);
    // The object itself is compared, not just its key, so a foreign action that reports a known
    // key is refused.
    if (!own || static_cast<IpwAction*>(own.Get()) != action)
      throw EOleSysError(u"The action was not made by this host", E_INVALIDARG);
    std::lock_guard guard(lock_);
    added_.emplace_back(contextKey, own);
  });
}

// An unknown key is no error: the call succeeds and hands out null.
HRESULT TActionService::FindAction(const GUID& key, IpwAction** action) {
  return SafeCall([&] { SetOut(action, ComPtr<IpwAction>(Find(key).Get())); });
}

HRESULT TActionService::RegisterHandler(const GUID& actionKey, const GUID& contextKey,
                                        IpwProjectActionHandler* handler) {
  return SafeCall([&] {
    if (!handler) throw EOleSysError(u"No handler", E_INVALIDARG);
    ComPtr<IpwProjectActionHandler> replaced;  // released outside the lock
    std::lock_guard guard(lock_);
    auto at = registrationIndex_.find({actionKey, contextKey});
    if (at != registrationIndex_.end()) {
      // A second handler for the same pair replaces the first in its place in the list, so
      // RunFromMenu's choice of the last registration does not change.
      replaced = std::exchange(at->second->handler, ComPtr<IpwProjectActionHandler>(handler));
      return;
    }
    registrations_.push_back({actionKey, contextKey, handler});
    // As in the file watcher, list and index must agree, so the new registration is withdrawn when
    // the index cannot take it.
    try {
      registrationIndex_.emplace(std::pair{actionKey, contextKey}, std::prev(registrations_.end()));
    } catch (...) {
      registrations_.pop_back();
      throw;
    }
  });
}

HRESULT TActionService::UnregisterHandler(const GUID& actionKey, const GUID& contextKey) {
  return SafeCall([&] {
    std::list<Registration> gone;  // released outside the lock
    std::lock_guard guard(lock_);
    auto at = registrationIndex_.find({actionKey, contextKey});
    if (at == registrationIndex_.end()) return;
    gone.splice(gone.end(), registrations_, at->second);
    registrationIndex_.erase(at);
  });
}

HRESULT TActionService::RegisterActionProvider(IpwActionRegistrar* provider) {
  return SafeCall([&] {
    if (!provider) throw EOleSysError(u"No action provider", E_INVALIDARG);
    GUID key{};
    // The provider is asked for its key before the lock is taken, as this runs its own code.
    SafeCallCheck(provider->GetKey(&key));
    ComPtr<IpwActionRegistrar> replaced;  // released outside the lock
    std::lock_guard guard(lock_);
    for (auto& [k, p] : providers_)
      if (k == key) {
        // One provider per key: a later one takes the place of the earlier one and keeps its
        // position.
        replaced = std::exchange(p, ComPtr<IpwActionRegistrar>(provider));
        return;
      }
    providers_.emplace_back(key, provider);
  });
}

HRESULT TActionService::UnregisterActionProvider(const GUID& key) {
  return SafeCall([&] {
    ComPtr<IpwActionRegistrar> gone;  // released outside the lock
    std::lock_guard guard(lock_);
    auto at = std::find_if(providers_.begin(), providers_.end(), [&](const auto& e) { return e.first == key; });
    if (at == providers_.end()) return;
    // Moved out before the erase, so that the erase drops an empty pointer and the real release
    // waits until the lock is free.
    gone = std::move(at->second);
    providers_.erase(at);
  });
}

std::vector<std::pair<GUID, ComPtr<IpwActionRegistrar>>> TActionService::ActionProviders() const {
  std::lock_guard guard(lock_);
  return providers_;
}

// ---- Menus --------------------------------------------------------------------------------

std::vector<TMenu::Item> TMenu::Items() const {
  std::lock_guard guard(lock_);
  return items_;
}

std::int32_t TMenu::UpdateDepth() const {
  std::lock_guard guard(lock_);
  return updating_;
}

HRESULT TMenu::GetKey(GUID* key) {
  return SafeCall([&] { SetOutValue(key, key_); });
}
// Updates nest: two begins and one end leave a depth of 1. The depth is only counted; items can be
// added and changed at any depth.
HRESULT TMenu::BeginUpdate() {
  std::lock_guard guard(lock_);
  ++updating_;
  return S_OK;
}
HRESULT TMenu::EndUpdate() {
  std::lock_guard guard(lock_);
  // An end without a begin is refused, so the depth never falls below 0.
  if (updating_ == 0) return E_UNEXPECTED;
  --updating_;
  return S_OK;
}
HRESULT TMenu::Clear() {
  // The items go, while the caption and the update depth stay.
  std::vector<Item> old;
  std::lock_guard guard(lock_);
  old.swap(items_);
  return S_OK;
}
HRESULT TMenu::AddItem(const VARIANT& item, std::int32_t kind, std::int32_t value) {
  return SafeCall([&] {
    OleVariant v(VariantDeref(item));
    std::lock_guard guard(lock_);
    items_.push_back({std::move(v), kind, value});
  });
}
// Sets the state of the first item with this key. An item is either the key as text or an action
// object, which is asked for its key; objects that are no actions are passed over. No matching
// item is an error.
HRESULT TMenu::SetItemState(const GUID& key, std::int32_t state) {
  return SafeCall([&] {
    WideString text = GuidToWideString(key);
    std::lock_guard guard(lock_);
    for (auto& i : items_) {
      GUID k{};
      const VARIANT& v = i.item.Get();
      // Compared as text, so the item must be written in the form GuidToWideString gives; case
      // does not matter.
      if (v.vt == VT_BSTR && SameTextIgnoringCase(BstrView(v.bstrVal), text)) k = key;
      if (v.vt == VT_UNKNOWN)
        if (auto a = QueryAs<IpwAction>(v.punkVal)) a->GetKey(&k);
      if (k == key) {
        i.state = state;
        return;
      }
    }
    throw EOleSysError(u"The menu has no item " + text, E_INVALIDARG);
  });
}
HRESULT TMenu::GetItemCount(std::int32_t* count) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOutCount(count, items_);
  });
}

HRESULT TMenu::SetCaption(BSTR caption) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    caption_ = WideString(BstrView(caption));
  });
}

HRESULT TMenu::GetCaption(BSTR* caption) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOut(caption, caption_);
  });
}

HRESULT TMenu::GetItems(IpwMenuItems** items) {
  // The menu is its own item collection, so the caller sees later changes and not a snapshot.
  return SafeCall([&] { SetOut(items, ComPtr<IpwMenuItems>(static_cast<IpwMenuItems*>(this))); });
}

HRESULT TMenu::GetCount(std::int32_t* count) { return GetItemCount(count); }

HRESULT TMenu::HasItems(VARIANT_BOOL* result) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOutValue<VARIANT_BOOL>(result, ToWordBool(!items_.empty()));
  });
}

// Menus and submenus share one list but are told apart by the flag, so one key may name a menu and
// a submenu at the same time.
ComPtr<TMenu> TMenuService::Find(const GUID& key, bool submenu) const {
  std::lock_guard guard(lock_);
  for (const auto& m : menus_) {
    GUID k{};
    m->GetKey(&k);
    if (k == key && m->IsSubmenu() == submenu) return m;
  }
  return nullptr;
}

void TMenuService::Clear() {
  std::vector<ComPtr<TMenu>> old;
  std::lock_guard guard(lock_);
  old.swap(menus_);
}

// A missing menu gives success and null, so callers must test the pointer.
HRESULT TMenuService::FindMenu(const GUID& key, IpwMenu** menu) {
  return SafeCall([&] { SetOut(menu, ComPtr<IpwMenu>(Find(key, false).Get())); });
}
HRESULT TMenuService::FindSubmenu(const GUID& key, IpwMenu** menu) {
  return SafeCall([&] { SetOut(menu, ComPtr<IpwMenu>(Find(key, true).Get())); });
}
HRESULT TMenuService::CreateMenu(const GUID& parentKey, const GUID& key, IpwMenu** menu) {
  return Create(parentKey, key, false, menu);
}
HRESULT TMenuService::CreateSubmenu(const GUID& parentKey, const GUID& key, IpwMenu** menu) {
  return Create(parentKey, key, true, menu);
}

// Makes a menu or submenu whose key is not yet used by one of the same sort. The parent key is
// passed on without being looked up, so a child may be created before its parent.
HRESULT TMenuService::Create(const GUID& parentKey, const GUID& key, bool submenu, IpwMenu** menu) {
  return SafeCall([&] {
    if (Find(key, submenu)) throw EOleSysError(u"A menu with the key " + GuidToWideString(key) + u" already exists", E_INVALIDARG);
    auto m = MakeObject<TMenu>(parentKey, key, submenu);
    {
      std::lock_guard guard(lock_);
      menus_.push_back(m);
    }
    SetOut(menu, ComPtr<IpwMenu>(m.Get()));
  });
}

HRESULT TMenuService::FindAction(const GUID& key, IpwAction** action) {
  // Without an action service the answer is null, the same as for an unknown key.
  return SafeCall([&] { SetOut(action, ComPtr<IpwAction>(actions_ ? actions_->Find(key).Get() : nullptr)); });
}

}  // namespace pw::host
