// The stored logical folders of a container from outside: an options XML file whose root is the
// node a container gives its folder collection. Whatever loads saves, loads again and saves as
// the same folders (names, descriptions, monikers, references in order, nesting); a reference
// is kept only once per folder; nothing raises out of a load.
//
// References may dangle: the container has a child only for the keys whose last byte is even
// (the others name no child), so no loaded folder refers to any other key. Then one referenced
// child goes: a save writes no reference to it, and what that save loads is what the folders
// hold once the child's reference is dropped from them.
#include <algorithm>
#include <optional>
#include <vector>

#include "core/options/options_name_pool.h"
#include "core/options/options_tree.h"
#include "core/options/options_xml_storage.h"
#include "fuzz/fuzz_support.h"
#include "platform/com/guid.h"
#include "platform/rtl/strings.h"
#include "project/folders/virtual_folders.h"

using namespace pw;

namespace {

// The keys of the children that went during this input.
std::vector<GUID> gone;

// A key names a present child when its last byte is even and the child has not gone.
bool Present(const GUID& key) {
  return key != GUID_NULL && key.Data4[7] % 2 == 0 && std::find(gone.begin(), gone.end(), key) == gone.end();
}
// A child's context identifier is its key with the first field's bits flipped (so a load and
// a save must translate).
GUID Flip(GUID g) {
  g.Data1 ^= 0xA5A5A5A5u;
  return g;
}

// The children are the present keys; every edit is allowed.
class TChildrenOwner final : public project::TpwFolderCollectionOwner {
 public:
  void Detach() override {}
  WideString GetDefaultFolderDescription() override { return u"default"; }
  GUID GetContextId() override { return GUID_NULL; }
  GUID GetNewItemActionKey() override { return GUID_NULL; }
  GUID GetAddExistingItemActionKey() override { return GUID_NULL; }
  ComPtr<project::IpwProjectVirtualFolders> GetVirtualFoldersInterface() override { return nullptr; }
  ComPtr<project::IpwProjectVirtualFolderHost> GetChildFactory() override { return nullptr; }
  GUID ContextIdToKey(const GUID& id) override { return Present(Flip(id)) ? Flip(id) : GUID_NULL; }
  GUID KeyToContextId(const GUID& key) override { return Present(key) ? Flip(key) : GUID_NULL; }
  bool RequestEdit() override { return true; }
  void DeleteReferencedItems(std::span<const GUID>, bool) override {}
  void MarkNodeModified() override {}
  void NotifyNodeChanged() override {}
};

void Describe(const project::TpwFolderList& list, std::string& out) {
  out += '[';
  for (const auto& f : list) {
    out += WideToUtf8(f->Caption()) + '\x01';
    BString text;
    f->GetDescription(text.Put());
    out += WideToUtf8(text.Str()) + '\x01';
    f->GetMoniker(text.Put());
    out += WideToUtf8(text.Str()) + '\x01';
    for (std::size_t i = 0; i < f->References().size(); ++i) {
      for (std::size_t j = 0; j < i; ++j)
        pw::fuzz::Check(f->References()[i] != f->References()[j], "a folder refers to a child twice");
      pw::fuzz::Check(Present(Flip(f->References()[i])), "a folder refers to a child that is not there");
      out += GuidToString(f->References()[i]);
    }
    Describe(const_cast<project::TpwProjectVirtualFolder&>(*f).FolderList(), out);
  }
  out += ']';
}

// Loads the node into a new collection and describes it.
ComPtr<project::TpwProjectVirtualFolderCollection> LoadInto(IcvOptionsNode* node, std::string& description) {
  auto collection = MakeObject<project::TpwProjectVirtualFolderCollection>(nullptr, std::make_unique<TChildrenOwner>());
  collection->Load(node);
  Describe(collection->FolderList(), description);
  return collection;
}

// The first reference of the folders, depth first.
std::optional<GUID> FirstReference(const project::TpwFolderList& list) {
  for (const auto& f : list) {
    if (!f->References().empty()) return f->References().front();
    if (auto inner = FirstReference(const_cast<project::TpwProjectVirtualFolder&>(*f).FolderList())) return inner;
  }
  return std::nullopt;
}

struct NamePool {
  NamePool() { StartOptionsNamePool(); }
} namePool;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  gone.clear();
  auto reader = MakeObject<TcvSAX2OptionsReader>(u"folders.xml", false);
  reader->LoadFromMemory(fuzz::AsText(data, size));
  if (reader->GetLoadFailure().failed) return 0;
  ComPtr<IcvOptionsBuilder> input = CreateOptionsBuilder();
  try {
    input->SetReader(reader.Get());
    input->ReleaseReader();
  } catch (const EcvOptionsException&) {
    return 0;
  }
  std::string first, second, third;
  auto loaded = LoadInto(input->GetRoot().Get(), first);

  ComPtr<IcvOptionsBuilder> saved = CreateOptionsBuilder();
  loaded->Save(saved->GetRoot().Get());
  auto again = LoadInto(saved->GetRoot().Get(), second);
  fuzz::Check(first == second, "the saved folders load as other folders");

  ComPtr<IcvOptionsBuilder> savedAgain = CreateOptionsBuilder();
  again->Save(savedAgain->GetRoot().Get());
  auto third_ = LoadInto(savedAgain->GetRoot().Get(), third);
  fuzz::Check(second == third, "a second save differs");

  if (const auto child = FirstReference(again->FolderList())) {
    gone.push_back(Flip(*child));
    ComPtr<IcvOptionsBuilder> savedWithout = CreateOptionsBuilder();
    again->Save(savedWithout->GetRoot().Get());
    std::string fourth;
    auto without = LoadInto(savedWithout->GetRoot().Get(), fourth);
    fuzz::Check(again->DropReference(*child), "a referenced child's reference is not dropped");
    // Describe finds a reference that stayed: it names a child that is not there.
    std::string dropped;
    Describe(again->FolderList(), dropped);
    fuzz::Check(dropped == fourth, "a save without a child's reference loads as other folders than the drop leaves");
    without->FinalizeFolders();
  }
  loaded->FinalizeFolders();
  again->FinalizeFolders();
  third_->FinalizeFolders();
  return 0;
}
