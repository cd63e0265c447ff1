#include "core/options/options_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>

#include "core/options/options_path.h"
#include "core/options/options_tree.h"
#include "core/options/options_xml_storage.h"
#include "core/options/safe_file.h"
#include "core/options/xml_text.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw {

namespace {

ComPtr<TcvSAX2OptionsReader> OpenStorage(const std::string& file, ComPtr<IcvOptionsBuilder>& builder) {
  // Item files are kept sorted, as the project tree writes them.
  auto storage = MakeObject<TcvSAX2OptionsReader>(Utf8ToWide(file), true);
  builder = CreateOptionsBuilder();
  builder->SetReader(storage.Get());
  return storage;
}

// A field as a terminal gets it: cut at a NUL.
std::string Field(const std::string& text) { return std::string(text.c_str()); }

// Hands over a node's line, its properties and then its children, each sorted by name, as the walk
// goes; `path` is the node's path, shared by the whole walk (each level appends its name and
// takes it off again).
void DumpNode(IcvOptionsNode* node, std::string& path, const std::function<void(const std::string&)>& printLine) {
  printLine("node\t" + Field(path.empty() ? "/" : path));
  ComPtr<IcvOptionsProperties> props;
  SafeCallCheck(node->GetProperties(props.Put()));
  std::vector<CV_PROPERTY_DESCRIPTION> list;
  ComPtr<IcvPropertiesIterator> pit;
  SafeCallCheck(props->GetIterator(pit.Put()));
  while (pit->HasNext()) {
    CV_PROPERTY_DESCRIPTION d;
    pit->Next(d);
    list.push_back(d);
  }
  std::sort(list.begin(), list.end(), [](auto& a, auto& b) { return CompareTextIgnoringCase(a.Name, b.Name) < 0; });
  TcvProperties* table = TcvOptionsNode::FromInterface(node)->Properties();
  for (const auto& d : list) {
    const std::size_t mark = path.size();
    path += '/';
    path += EscapeOptionsText(d.Name, true);
    std::string value;
    switch (d.Type) {
      case ptInteger: {
        std::int32_t v = 0;
        SafeCallCheck(props->GetInteger(d.Name, 0, &v));
        value = std::to_string(v);
        break;
      }
      case ptString: {
        WideString v;
        SafeCallCheck(props->GetString(d.Name, u"", &v));
        value = "\"" + EscapeOptionsText(v, false) + "\"";
        break;
      }
      case ptDouble: {
        double v = 0;
        SafeCallCheck(props->GetDouble(d.Name, 0, &v));
        value = FormatDouble(v);
        break;
      }
      case ptInt64: {
        std::int64_t v = 0;
        SafeCallCheck(props->GetInt64(d.Name, 0, &v));
        value = std::to_string(v);
        break;
      }
      case ptBoolean: {
        WordBool v = 0;
        SafeCallCheck(props->GetBoolean(d.Name, 0, &v));
        value = v ? "True" : "False";
        break;
      }
      case ptBinary: {
        auto* stub = static_cast<TcvBinaryPropertyStub*>(table->FindPresent(d.Name));
        value = HexBytes(stub->GetValue());
        if (stub->Compressed()) value += "\tcompressed";
        break;
      }
      default: break;
    }
    printLine("prop\t" + Field(path) + "\t" + Field(WideToUtf8(PropertyTypeName(d.Type))) + "\t" + Field(value));
    path.resize(mark);
  }
  std::vector<std::pair<WideString, ComPtr<IcvOptionsNode>>> children;
  ComPtr<IcvOptionsNodeIterator> it;
  SafeCallCheck(node->GetNodes(it.Put()));
  while (it->HasNext()) {
    ComPtr<IcvOptionsNode> child;
    it->Next(child);
    WideString childName;
    SafeCallCheck(child->GetName(&childName));
    children.emplace_back(childName, child);
  }
  std::sort(children.begin(), children.end(),
            [](auto& a, auto& b) { return CompareTextIgnoringCase(a.first, b.first) < 0; });
  for (auto& [childName, child] : children) {
    const std::size_t mark = path.size();
    path += '/';
    path += EscapeOptionsText(childName, true);
    DumpNode(child.Get(), path, printLine);
    path.resize(mark);
  }
}

// How long a set waits for another writer of the same file.
constexpr std::uint64_t kUpdateLockWaitMs = 10000;

}  // namespace

TStatus DumpOptionsFile(const std::string& file, const std::function<void(const std::string& line)>& printLine) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0)
    return TStatus::Failure(file + ": " + WideToUtf8(SysErrorMessage(static_cast<DWORD>(errno))));
  ComPtr<IcvOptionsBuilder> builder;
  auto storage = OpenStorage(file, builder);
  auto root = builder->GetRoot();
  if (storage->GetLoadFailure().failed)
    return TStatus::Failure("cannot read " + file + ": " + WideToUtf8(storage->LoadFailureText()));
  std::string path;
  DumpNode(root.Get(), path, printLine);
  return {};
}

void SetOptionsFileProperty(const std::string& file, const std::vector<WideString>& names, const TOptionsValue& value) {
  // Writers of the same file take turns from the read to the write, so none loses another's
  // change; one that another keeps waiting too long refuses.
  TFileUpdateLock lock(file, kUpdateLockWaitMs);
  if (lock.TimedOut())
    throw std::runtime_error(file + ": another command kept the file busy for " +
                             std::to_string(kUpdateLockWaitMs / 1000) + " s (its lock file " + lock.LockFile() +
                             "); nothing was changed.");
  // A lock name that cannot be locked (a FIFO, a folder, a link, a folder that takes no new file)
  // gives no turn, and without it another writer's change could be lost.
  if (!lock.Held())
    throw std::runtime_error(file + ": its lock file " + lock.LockFile() + " cannot be used: " + lock.Fault() +
                             "; nothing was changed.");
  ComPtr<IcvOptionsBuilder> builder;
  auto storage = OpenStorage(file, builder);
  ComPtr<IcvOptionsNode> node = builder->GetRoot();
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    ComPtr<IcvOptionsNode> child;
    SafeCallCheck(node->GetNode(names[i], child.Put()));
    node = child;
  }
  const WideString& name = names.back();
  ComPtr<IcvOptionsProperties> props;
  SafeCallCheck(node->GetProperties(props.Put()));
  switch (value.type) {
    case ptInteger: SafeCallCheck(props->SetInteger(name, static_cast<std::int32_t>(value.integer))); break;
    case ptString: SafeCallCheck(props->SetString(name, value.text)); break;
    case ptDouble: SafeCallCheck(props->SetDouble(name, value.real)); break;
    case ptInt64: SafeCallCheck(props->SetInt64(name, value.integer)); break;
    case ptBoolean: SafeCallCheck(props->SetBoolean(name, ToWordBool(value.integer != 0))); break;
    case ptBinary: {
      // A Binary value that was stored packed stays packed.
      auto* table = TcvOptionsNode::FromInterface(node.Get())->Properties();
      auto* old = dynamic_cast<TcvBinaryPropertyStub*>(table->FindPresent(name));
      SafeCallCheck(props->SetBinary(name, value.bytes.data(), static_cast<std::int32_t>(value.bytes.size()),
                                     ToWordBool(old && old->Compressed())));
      break;
    }
    default: break;
  }
  builder->Save();
}

}  // namespace pw
