// Helpers for the options tests: checked calls through the tree's interfaces and a storage
// wrapper that records what the tree sends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/com/interfaced_object.h"
#include "core/options/options_tree.h"
#include "platform/com/errorinfo.h"
#include "platform/com/safecall.h"
#include "platform/rtl/strings.h"
#include "tests/support/scratch_dir.h"

namespace pw::test {

// The message of what `f` raises, empty when it raises nothing.
template <class F>
std::string RaisedMessage(F&& f) {
  // Only the library's Exception is turned into text. Anything else that f throws passes through
  // and fails the test that called.
  try {
    f();
  } catch (const Exception& e) {
    return WideToUtf8(e.Message());
  }
  return "";
}

// The message of the failure that `hr` reports through the thread's error information.
inline std::string FailureMessage(HRESULT hr) {
  // A success code returns at once, so an empty result means that the call worked.
  if (Succeeded(hr)) return "";
  // SafeCallCheck turns the failing code back into an exception, and its message is the one the
  // failed call left for this thread. Ask for it right after the call, before another failure can
  // replace it.
  try {
    SafeCallCheck(hr);
  } catch (const Exception& e) {
    return WideToUtf8(e.Message());
  }
  // Reached only if the check lets a failing code pass. The odd text keeps that case apart from
  // both success and a real message.
  return "?";
}

// GetNode creates the child when it is missing, so a test that only wants to look has to use
// Exists instead. A failure is raised as an exception.
inline ComPtr<IcvOptionsNode> Child(IcvOptionsNode* node, WideStringView name) {
  ComPtr<IcvOptionsNode> child;
  SafeCallCheck(node->GetNode(name, child.Put()));
  return child;
}

// Follows "a/b/c" from node, creating what is missing.
inline ComPtr<IcvOptionsNode> Path(IcvOptionsNode* node, WideStringView path) {
  // An empty path skips the loop and gives back the node itself.
  ComPtr<IcvOptionsNode> current(node);
  while (!path.empty()) {
    // For "a/b/c" the first round finds the slash at 1, steps into "a" and goes on with "b/c". The
    // last round finds no slash, so substr takes the whole rest and the path becomes empty.
    // Escapes are not resolved here, so a name with a slash in it cannot be reached this way.
    auto slash = path.find(u'/');
    current = Child(current.Get(), path.substr(0, slash));
    path = slash == WideStringView::npos ? WideStringView() : path.substr(slash + 1);
  }
  return current;
}

inline ComPtr<IcvOptionsProperties> Props(IcvOptionsNode* node) {
  ComPtr<IcvOptionsProperties> p;
  SafeCallCheck(node->GetProperties(p.Put()));
  return p;
}

inline bool Exists(IcvOptionsNode* node, WideStringView name) {
  WordBool b = WordFalse;
  SafeCallCheck(node->NodeExists(name, &b));
  return b != 0;
}

// Sorted before it is returned, so tests can compare whole lists without relying on the order in
// which the iterator visits children.
inline std::vector<WideString> ChildNames(IcvOptionsNode* node) {
  std::vector<WideString> names;
  ComPtr<IcvOptionsNodeIterator> it;
  SafeCallCheck(node->GetNodes(it.Put()));
  while (it->HasNext()) {
    ComPtr<IcvOptionsNode> child;
    it->Next(child);
    WideString name;
    SafeCallCheck(child->GetName(&name));
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Pairs sort by name first, which gives the same list whatever order the iterator uses.
inline std::vector<std::pair<WideString, TcvPropertyType>> PropertyList(IcvOptionsProperties* props) {
  std::vector<std::pair<WideString, TcvPropertyType>> list;
  ComPtr<IcvPropertiesIterator> it;
  SafeCallCheck(props->GetIterator(it.Put()));
  while (it->HasNext()) {
    CV_PROPERTY_DESCRIPTION d;
    it->Next(d);
    list.emplace_back(d.Name, d.Type);
  }
  std::sort(list.begin(), list.end());
  return list;
}

inline bool IsModified(IcvOptionsNode* node) {
  WordBool b = WordFalse;
  SafeCallCheck(node->IsModified(&b));
  return b != 0;
}

// The default of -7 is a value the tests do not store, so reading -7 tells them that the property
// is missing.
inline std::int32_t GetInt(IcvOptionsProperties* p, WideStringView name, std::int32_t def = -7) {
  std::int32_t v = 0;
  SafeCallCheck(p->GetInteger(name, def, &v));
  return v;
}

inline WideString GetStr(IcvOptionsProperties* p, WideStringView name, WideStringView def = u"<none>") {
  WideString v;
  SafeCallCheck(p->GetString(name, def, &v));
  return v;
}

// Asks for the size first to allocate the buffer, then cuts the result to the number of bytes
// really copied. The size call fails for a missing name, so this helper raises there instead of
// returning an empty vector.
inline std::vector<std::uint8_t> GetBin(IcvOptionsProperties* p, WideStringView name) {
  std::int32_t size = 0;
  SafeCallCheck(p->GetBinarySize(name, &size));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::int32_t copied = 0;
  SafeCallCheck(p->GetBinary(name, bytes.data(), size, &copied));
  bytes.resize(static_cast<std::size_t>(copied));
  return bytes;
}

inline TcvPropertyType TypeOf(IcvOptionsProperties* p, WideStringView name) {
  auto types = QueryAs<IcvOptionsPropertyTypes>(p);
  // Starts at -1 so that a call which succeeds without writing a type shows up in the comparison.
  TcvPropertyType t = -1;
  SafeCallCheck(types->GetPropertyType(name, &t));
  return t;
}

// Forwards to another storage and records the name of every call that changes it.
class RecordingReader final : public Implements<TcvInterfacedObject, IcvOptionsReader> {
 public:
  // Shares ownership of the wrapped storage, which therefore lives at least as long as the
  // recorder.
  explicit RecordingReader(ComPtr<IcvOptionsReader> inner) : inner_(std::move(inner)) {}
  // Public so that a test can clear it between steps and then look only at the calls of the next
  // one.
  std::vector<std::string> calls;
  // The calls that change the storage (no reads, no update brackets).
  std::vector<std::string> Changes() const {
    std::vector<std::string> r;
    // Brackets are matched by their whole name, which works because they are logged without an
    // argument. Reads are dropped by their "Get" prefix.
    for (auto& c : calls)
      if (c != "BeginUpdate" && c != "EndUpdate" && c != "BeginNodeUpdate" && c != "EndNodeUpdate" && !c.starts_with("Get"))
        r.push_back(c);
    return r;
  }

  void GetStorageInfo(CV_OPTIONS_STORAGE_INFO& info) override { inner_->GetStorageInfo(info); }
  TcvCookie GetRoot() override { return inner_->GetRoot(); }
  void GetChildNodes(TcvCookie n, TPropertyCookiesArray& c) override {
    // Of the reads, this one and GetPropertyList are logged, since they show when the tree loads a
    // node's children or properties. The other reads are passed on silently.
    calls.push_back("GetChildNodes");
    inner_->GetChildNodes(n, c);
  }
  WideString GetNodeName(TcvCookie n) override { return inner_->GetNodeName(n); }
  void GetPropertyList(TcvCookie n, TPropertyCookiesArray& p) override {
    calls.push_back("GetPropertyList");
    inner_->GetPropertyList(n, p);
  }
  void GetPropertyDescription(TcvCookie p, TPropertyDescription& d) override { inner_->GetPropertyDescription(p, d); }
  TcvPropertyType GetPropertyNameAndType(TcvCookie p, WideString& n) override {
    return inner_->GetPropertyNameAndType(p, n);
  }
  void GetPropertyValue(TcvCookie p, TPropertyDescription& d) override { inner_->GetPropertyValue(p, d); }
  void ReadBinary(TcvCookie p, void* b, std::int32_t& s) override { inner_->ReadBinary(p, b, s); }
  // The comma logs first and then returns the inner result, so a call that raises is still on
  // record.
  TcvCookie AddNode(TcvCookie p, WideStringView n) override { return Log("AddNode", n), inner_->AddNode(p, n); }
  void DeleteNode(TcvCookie n) override { Log("DeleteNode"), inner_->DeleteNode(n); }
  TcvCookie AddProperty(TcvCookie n, WideStringView name, TcvPropertyType t) override {
    return Log("AddProperty", name), inner_->AddProperty(n, name, t);
  }
  void DeleteProperty(TcvCookie p) override { Log("DeleteProperty"), inner_->DeleteProperty(p); }
  void SetInteger(TcvCookie p, std::int32_t v) override { Log("SetInteger"), inner_->SetInteger(p, v); }
  void SetString(TcvCookie p, WideStringView v) override { Log("SetString"), inner_->SetString(p, v); }
  void SetDouble(TcvCookie p, double v) override { Log("SetDouble"), inner_->SetDouble(p, v); }
  void SetInt64(TcvCookie p, std::int64_t v) override { Log("SetInt64"), inner_->SetInt64(p, v); }
  void SetBinary(TcvCookie p, const void* d, std::int32_t s) override { Log("SetBinary"), inner_->SetBinary(p, d, s); }
  void SetBinaryFrom(TcvCookie p, std::int32_t s, const std::function<void(void*)>& f) override {
    // Logged under the same name as SetBinary, so a test sees one kind of call whichever way the
    // bytes were handed over.
    Log("SetBinary"), inner_->SetBinaryFrom(p, s, f);
  }
  void SetBoolean(TcvCookie p, bool v) override { Log("SetBoolean"), inner_->SetBoolean(p, v); }
  void BeginUpdate() override { Log("BeginUpdate"), inner_->BeginUpdate(); }
  void EndUpdate() override { Log("EndUpdate"), inner_->EndUpdate(); }
  void BeginNodeUpdate(TcvCookie n) override { Log("BeginNodeUpdate"), inner_->BeginNodeUpdate(n); }
  void EndNodeUpdate(TcvCookie n) override { Log("EndNodeUpdate"), inner_->EndNodeUpdate(n); }
  void Clear() override { Log("Clear"), inner_->Clear(); }

 private:
  // A name is added after a space, as in "AddNode added". Values are never logged, so a test
  // learns that a string was set but not which one.
  void Log(const char* what, WideStringView arg = {}) {
    calls.push_back(arg.empty() ? std::string(what) : std::string(what) + " " + WideToUtf8(arg));
  }
  ComPtr<IcvOptionsReader> inner_;
};

}  // namespace pw::test
