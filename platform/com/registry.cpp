/*
 * Holds one tree of named nodes per root key behind a single process-wide mutex, and carries out
 * TRegistry's operations on it. An operation takes the lock, then starts from the tree that
 * HiveRoot gives or from the node it already has open. Loading runs a file's bytes through
 * ParseRegistryText and rebuilds the nodes with WalkFrom; saving flattens the tree with Collect
 * and formats it as a whole new file. The helpers in the unnamed namespace do not lock, so whoever
 * touches nodes through them must already hold the mutex.
 */
#include "platform/com/registry.h"

#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <mutex>
#include <system_error>

#include "platform/com/registry_file.h"
#include "platform/kernel/atomic_file.h"
#include "platform/kernel/made_folders.h"
#include "platform/kernel/regular_file.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw {

// Owned by its parent (or by the hive, for a root) and also by a TRegistry that has it open, so a
// key that DeleteKey takes out of the tree stays valid memory for such an object. A hive's root
// node has an empty name.
struct RegistryNode {
  WideString name;
  std::vector<std::shared_ptr<RegistryNode>> children;  // creation order
  std::vector<RegistryFileValue> values;                // as the files hold them
};

namespace {

struct Hive {
  std::shared_ptr<RegistryNode> node = std::make_shared<RegistryNode>();
  bool loaded = false;  // with the files on: read from its file
};

struct State {
  std::mutex lock;
  bool filesEnabled = false;
  // Indexed by the numeric value of RootKey: 0 is ClassesRoot, 1 CurrentUser, 2 LocalMachine. The
  // order of the enumerators and the size of this array belong together.
  Hive hives[3];
};

State& Global() {
  static State* s = new State;  // lives until exit: registry reads may come late at unload
  return *s;
}

// Answers HKLM.reg for ClassesRoot as well, so a caller must rule that root out first, as HiveRoot
// does with Persisted and Changed with its test for CurrentUser.
const char* FileName(RootKey root) { return root == RootKey::CurrentUser ? "HKCU.reg" : "HKLM.reg"; }
const char* RootName(RootKey root) { return root == RootKey::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE"; }

bool Persisted(RootKey root) { return root != RootKey::ClassesRoot; }

std::vector<WideString> SplitPath(WideStringView path) {
  std::vector<WideString> parts;
  WideString part;
  for (char16_t c : path) {
    if (c == u'\\') {
      if (!part.empty()) parts.push_back(std::move(part));
      // A moved-from string has unspecified content, so it is cleared before the next part is
      // collected.
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

std::shared_ptr<RegistryNode> Child(const RegistryNode& node, WideStringView name) {
  for (const auto& c : node.children)
    if (SameTextIgnoringCase(c->name, name)) return c;
  return nullptr;
}

// Goes down one part at a time; with `create` each missing node is added under the last one
// reached. Without it the tree is not changed, so callers can use the walk as a plain test for a
// key.
std::shared_ptr<RegistryNode> WalkFrom(std::shared_ptr<RegistryNode> node, WideStringView path, bool create) {
  for (auto& part : SplitPath(path)) {
    auto next = Child(*node, part);
    if (!next) {
      if (!create) return nullptr;
      next = std::make_shared<RegistryNode>();
      next->name = part;
      node->children.push_back(next);
    }
    node = next;
  }
  return node;
}

[[noreturn]] void FileFault(const std::filesystem::path& file, const std::string& what) {
  throw Exception(Utf8ToWide("Registry file '" + file.string() + "': " + what));
}

// Under the lock: the hive's tree, read from its file first when the files are on.
std::shared_ptr<RegistryNode> HiveRoot(RootKey root) {
  auto& state = Global();
  Hive& hive = state.hives[static_cast<std::size_t>(root)];
  if (state.filesEnabled && Persisted(root) && !hive.loaded) {
    const auto file = RegistryFolder() / FileName(root);
    // The tree is built aside and put into the hive once the whole file has been understood. An
    // exception on the way leaves `loaded` false and the hive as it was.
    auto fresh = std::make_shared<RegistryNode>();
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
      // Through the regular-file reader: a FIFO or a folder in the file's place is refused at once,
      // never waited on.
      std::string bytes;
      try {
        bytes = ReadRegularTextFile(file.string());
      } catch (const FileReadError& e) {
        FileFault(file, std::string("cannot be read: ") + e.what());
      }
      std::vector<RegistryFileKey> keys;
      try {
        keys = ParseRegistryText(bytes, RootName(root));
      } catch (const RegistryFileError& e) {
        FileFault(file, std::string(e.what()) + " (the file is left as it is)");
      }
      for (auto& k : keys) {
        // Keys above a listed one need no section of their own: a section for A\B alone creates A
        // too.
        auto node = WalkFrom(fresh, k.path, true);
        node->values.insert(node->values.end(), std::make_move_iterator(k.values.begin()),
                            std::make_move_iterator(k.values.end()));
      }
    } else if (ec) {
      // `exists` answers false both for an absent file and for a check that failed; the error code
      // tells them apart, so a failed check is not taken for an empty hive.
      FileFault(file, ec.message());
    }
    hive.node = fresh;
    hive.loaded = true;
  }
  return hive.node;
}

// Lists parents before their children. A key without values but with children is left out, since
// the children's paths bring it back on loading: an empty A above B gives the one entry A\B. A key
// with neither is listed, or it would be lost.
void Collect(const RegistryNode& node, const WideString& path, std::vector<RegistryFileKey>& keys) {
  if (!node.values.empty() || node.children.empty()) {
    keys.push_back(RegistryFileKey{path, node.values});
  }
  for (const auto& c : node.children) Collect(*c, path.empty() ? c->name : path + u"\\" + c->name, keys);
}

// Under the lock, after a change of a hive: HKCU's file is replaced by the atomic file writer.
void Changed(RootKey root) {
  auto& state = Global();
  if (!state.filesEnabled || root != RootKey::CurrentUser) return;
  std::vector<RegistryFileKey> keys;
  // The file is written anew from the tree, so comments and layout that someone put into it by
  // hand do not outlast the first change.
  Collect(*state.hives[static_cast<std::size_t>(root)].node, WideString(), keys);
  const std::string text = FormatRegistryText(keys, RootName(root));
  const auto folder = RegistryFolder();
  const auto file = folder / FileName(root);
  // Folders made for a file that could not be written go again while empty.
  TMadeFolders folders;
  std::error_code ec;
  if (!folders.Make(folder.string(), ec)) FileFault(file, "the folder cannot be made: " + ec.message());
  try {
    WriteFileAtomically(file.string(), text);
  } catch (const Exception& e) {
    FileFault(file, "cannot be replaced: " + WideToUtf8(e.Message()));
  }
  folders.Keep();
}

// The result points into the node's vector: it holds until a value is added or removed, and must
// be used under the lock. An empty name finds the default value.
RegistryFileValue* FindValue(RegistryNode& node, WideStringView name) {
  for (auto& v : node.values)
    if (SameTextIgnoringCase(v.name, name)) return &v;
  return nullptr;
}

// Sets a value of the node: one of the same name (of any type) keeps its spelling and takes the
// new type and data.
void Store(RegistryNode& node, RegistryFileValue value) {
  if (auto* v = FindValue(node, value.name)) {
    // Type, text and number are replaced together, so nothing of the former type stays behind: an
    // integer written over a string leaves an empty text.
    v->type = value.type;
    v->text = std::move(value.text);
    v->number = value.number;
  } else {
    node.values.push_back(std::move(value));
  }
}

[[noreturn]] void InvalidType(WideStringView name) {
  throw Exception(u"Invalid data type for '" + WideString(name) + u"'");
}

// Keeps line breaks out of the tree. The file form is line-based and FormatRegistryText refuses
// them, so a break let in here would make later saves of the hive fail. Roots that live in memory
// follow the same rule.
void CheckStorable(WideStringView text, WideStringView name) {
  for (char16_t c : text)
    if (c == u'\n' || c == u'\r') throw Exception(u"Failed to set data for '" + WideString(name) + u"'");
}

}  // namespace

// Reads the environment at each call and does not take the registry lock, so HiveRoot and Changed
// can call it while they hold that lock.
std::filesystem::path RegistryFolder() {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) throw Exception(u"No folder for the registry files: neither XDG_CONFIG_HOME nor HOME is set");
    base = std::filesystem::path(home) / ".config";
  }
  return base / "probewright" / "registry";
}

void SetRegistryFilesEnabled(bool enabled) {
  auto& state = Global();
  std::lock_guard lock(state.lock);
  state.filesEnabled = enabled;
  // ClassesRoot has no file and keeps its keys through the switch.
  for (auto root : {RootKey::CurrentUser, RootKey::LocalMachine}) {
    auto& hive = state.hives[static_cast<std::size_t>(root)];
    hive.node = std::make_shared<RegistryNode>();
    hive.loaded = false;
  }
}

bool RegistryFilesEnabled() {
  auto& state = Global();
  std::lock_guard lock(state.lock);
  return state.filesEnabled;
}

bool TRegistry::OpenKeyReadOnly(WideStringView path) { return OpenKey(path, false); }

bool TRegistry::OpenKey(WideStringView path, bool canCreate) {
  std::lock_guard lock(Global().lock);
  auto root = HiveRoot(root_);
  // Walking without creating first means that opening an existing key does not rewrite the file.
  // When the key is absent, the one opened before is let go.
  current_ = WalkFrom(root, path, false);
  if (!current_ && canCreate) {
    // Every name is checked before the first node is made, so a refused path leaves no half-built
    // branch.
    for (auto& part : SplitPath(path)) CheckStorable(part, part);
    current_ = WalkFrom(root, path, true);
    Changed(root_);
  }
  return current_ != nullptr;
}

bool TRegistry::KeyExists(WideStringView path) const {
  std::lock_guard lock(Global().lock);
  return WalkFrom(HiveRoot(root_), path, false) != nullptr;
}

bool TRegistry::DeleteKey(WideStringView path) {
  auto parts = SplitPath(path);
  // A path without names means the root, which cannot be deleted.
  if (parts.empty()) return false;
  std::lock_guard lock(Global().lock);
  // The walk ends at the parent, because the key is erased from the parent's list: for A\B\C it
  // goes to B and looks for C there.
  WideString last = parts.back();
  parts.pop_back();
  auto parent = HiveRoot(root_);
  for (auto& p : parts) {
    parent = Child(*parent, p);
    if (!parent) return false;
  }
  auto& kids = parent->children;
  for (auto it = kids.begin(); it != kids.end(); ++it) {
    if (SameTextIgnoringCase((*it)->name, last)) {
      kids.erase(it);
      Changed(root_);
      return true;
    }
  }
  return false;
}

// Must not lock here: GetDataType takes the mutex, which is not recursive.
bool TRegistry::ValueExists(WideStringView name) const { return GetDataType(name) != TRegDataType::rdUnknown; }

TRegDataType TRegistry::GetDataType(WideStringView name) const {
  std::lock_guard lock(Global().lock);
  if (!current_) return TRegDataType::rdUnknown;
  auto* v = FindValue(*current_, name);
  if (!v) return TRegDataType::rdUnknown;
  return v->type == RegistryValueType::DWord ? TRegDataType::rdInteger : TRegDataType::rdString;
}

WideString TRegistry::ReadString(WideStringView name) const {
  std::lock_guard lock(Global().lock);
  if (!current_) return {};
  auto* v = FindValue(*current_, name);
  if (!v) return {};
  if (v->type != RegistryValueType::String) InvalidType(name);
  return v->text;
}

std::int32_t TRegistry::ReadInteger(WideStringView name) const {
  std::lock_guard lock(Global().lock);
  auto* v = current_ ? FindValue(*current_, name) : nullptr;
  // No open key, a missing value and a string value all end in the same exception.
  if (!v || v->type != RegistryValueType::DWord) InvalidType(name);
  return static_cast<std::int32_t>(v->number);
}

void TRegistry::WriteString(WideStringView name, WideStringView value) {
  std::lock_guard lock(Global().lock);
  if (!current_) throw Exception(u"Failed to set data for '" + WideString(name) + u"'");
  CheckStorable(name, name);
  CheckStorable(value, name);
  Store(*current_, RegistryFileValue{WideString(name), RegistryValueType::String, WideString(value), 0});
  Changed(root_);
}

void TRegistry::WriteInteger(WideStringView name, std::int32_t value) {
  std::lock_guard lock(Global().lock);
  if (!current_) throw Exception(u"Failed to set data for '" + WideString(name) + u"'");
  CheckStorable(name, name);
  // The cast keeps the bits: -1 is stored as 4294967295, saved as ffffffff, and ReadInteger's cast
  // turns it back into -1.
  Store(*current_,
        RegistryFileValue{WideString(name), RegistryValueType::DWord, WideString(), static_cast<std::uint32_t>(value)});
  Changed(root_);
}

bool TRegistry::DeleteValue(WideStringView name) {
  std::lock_guard lock(Global().lock);
  if (!current_) return false;
  auto& values = current_->values;
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (SameTextIgnoringCase(it->name, name)) {
      // Erasing invalidates the iterator, so the loop is left at once. One match is enough, as
      // Store and the parser keep names unique within a key.
      values.erase(it);
      Changed(root_);
      return true;
    }
  }
  return false;
}

// The names are copied under the lock, so the list stays usable while other threads change the
// tree.
std::vector<WideString> TRegistry::GetKeyNames() const {
  std::lock_guard lock(Global().lock);
  std::vector<WideString> names;
  if (current_)
    for (const auto& c : current_->children) names.push_back(c->name);
  return names;
}

}  // namespace pw
