// The shared routines of persistent nodes: child entries, entry order, the file-name check, the
// name parameter, pending file names, new child items and creation information.
#include "project/storage/node_file_helpers.h"

#include "core/options/options_tree.h"
#include "platform/com/safecall.h"
#include "project/nodes/project_helpers.h"
#include "tests/project/item_node_fixture.h"
#include "tests/support/host_project_node.h"

namespace pw::test {
namespace {

using namespace project;

TEST_F(ItemNodeTest, ChildEntriesAreMigrated) {
  auto builder = CreateOptionsBuilder();
  auto list = builder->GetRoot();
  ComPtr<IcvOptionsNode> old;
  SafeCallCheck(list->GetNode(u"Item7", old.Put()));
  // An entry in the old style, with the number unpadded. The index lets the test recognise it
  // after it has been moved.
  SafeCallCheck(PropertiesOf(old.Get())->SetInteger(u"Index", 3));
  // The number is padded to ten digits, so 7 becomes 0000000007 and entries sort by number even
  // when compared as text.
  EXPECT_EQ(ChildEntryName(7), u"Item0000000007");
  // Asking for the entry is what migrates it: the index 3 arrives under the new name and the old
  // name disappears.
  auto entry = GetChildEntry(list.Get(), 7);
  EXPECT_EQ(GetEntryIndex(entry.Get()), 3);
  // Starts as true, so the first check fails unless NodeExists really writes false.
  WordBool exists = 1;
  SafeCallCheck(list->NodeExists(u"Item7", &exists));
  EXPECT_FALSE(exists);
  SafeCallCheck(list->NodeExists(u"Item0000000007", &exists));
  EXPECT_TRUE(exists);
  // An entry without "Index" sorts first.
  auto other = GetChildEntry(list.Get(), 8);
  // Nothing was stored for 8, so its index reads as -1, which is below 3 and puts it in front.
  EXPECT_EQ(GetEntryIndex(other.Get()), -1);
  EXPECT_LT(CompareEntryIndex(other.Get(), entry.Get()), 0);
  EXPECT_GT(CompareEntryIndex(entry.Get(), other.Get()), 0);
  EXPECT_EQ(CompareEntryIndex(entry.Get(), entry.Get()), 0);
}

TEST_F(ItemNodeTest, ElementFileNameCheck) {
  WriteItemFile("Taken.pwi", u"t");
  // The test does not write Mine.pwi itself, yet the last case needs it on disk, so that case
  // relies on the file being there after Open.
  auto node = Open(dir.File("Mine.pwi"));
  ASSERT_TRUE(node);
  // The name cases come in pairs that mark a border: "con" and "Con" are both refused, so letter
  // case does not matter, while "console" passes, so only the whole name is reserved.
  struct Case {
    const char16_t* name;
    // When true, an existing file is reported even if it is the node's own.
    bool always;
    bool passes;
    // A part of the expected text, or null when the check has to pass without any message.
    const char* message;
    std::int32_t helpContext;
  } cases[] = {
      {u"Good", false, true, nullptr, 0},
      {u"con", false, false, "reserved by the operating system", 0},
      {u"Con", false, false, "reserved by the operating system", 0},
      {u"console", false, true, nullptr, 0},
      {u"a:b", false, false, "is not valid for", 4008},
      {u"Taken", false, false, "already exists on disk", 0},
      // The node's own file is no other file, unless asked always.
      {u"Mine", false, true, nullptr, 0},
      {u"Mine", true, false, "already exists on disk", 0},
  };
  for (const auto& c : cases) {
    // The messenger keeps the messages of earlier cases, so the count before the call is needed to
    // see that a refusal adds exactly one and a pass adds none.
    std::size_t before = host.Messenger().Messages().size();
    EXPECT_EQ(CheckElementFileName(host.Manager(), node->AsNode(), c.name, node->FileName(), c.always), c.passes)
        << WideToUtf8(c.name);
    auto messages = host.Messenger().Messages();
    if (c.message) {
      ASSERT_EQ(messages.size(), before + 1) << WideToUtf8(c.name);
      EXPECT_NE(WideToUtf8(messages.back().text).find(c.message), std::string::npos)
          << WideToUtf8(messages.back().text);
      EXPECT_EQ(messages.back().helpContext, c.helpContext);
    } else {
      EXPECT_EQ(messages.size(), before) << WideToUtf8(c.name);
    }
  }
}

// A parameter list with the captions given.
class TParams final : public Implements<ComObject, IpwProjectNodeConfigInfo> {
 public:
  explicit TParams(std::vector<WideString> names) : names_(std::move(names)) {}
  HRESULT GetCount(std::int32_t* count) override { return *count = static_cast<std::int32_t>(names_.size()), S_OK; }
  // The caller takes over the string. The index is not checked, so it must lie between 0 and the
  // count minus 1.
  HRESULT GetName(std::int32_t i, BSTR* name) override { return *name = BString(names_[i]).Detach(), S_OK; }
  HRESULT GetValue(std::int32_t, VARIANT*) override { return E_NOTIMPL; }
  HRESULT SetValue(std::int32_t, const VARIANT&) override { return E_NOTIMPL; }
  HRESULT Validate(std::int32_t*, VARIANT_BOOL*) override { return E_NOTIMPL; }

 private:
  std::vector<WideString> names_;
};

TEST(NodeFileHelpers, FindNameParam) {
  // The result 1 is the zero-based position of "&name". "Name" at 0 does not match without its
  // ampersand, letter case is ignored, and the first match wins over "&Name" at 2.
  EXPECT_EQ(FindNameParam(MakeObject<TParams>(std::vector<WideString>{u"Name", u"&name", u"&Name"}).Get()), 1);
  EXPECT_EQ(FindNameParam(MakeObject<TParams>(std::vector<WideString>{u"Location"}).Get()), -1);
}

TEST_F(ItemNodeTest, PendingFileNamesWhileSavingAs) {
  WriteItemFile("A.pwi", u"v");
  auto node = Open(dir.File("A.pwi"));
  // With no save under way both calls give the node's own file.
  EXPECT_EQ(GetPendingFileName(node->AsNode()), dir.File("A.pwi"));
  EXPECT_EQ(GetPendingSourceFileName(node->AsNode()), dir.File("A.pwi"));
  // During a save to a new file the node tells both names.
  struct Probe : TItemNode {
    using TItemNode::TItemNode;
    // Filled from inside the save, as the two names differ only while it runs and could not be
    // compared afterwards.
    WideString pending, source;
    std::int32_t Save() override {
      pending = GetPendingFileName(AsNode());
      source = GetPendingSourceFileName(AsNode());
      // The base class still does the real work, so the save is a complete one and returns its
      // usual result.
      return TItemNode::Save();
    }
  };
  auto probe = MakeObject<Probe>(nullptr, kFileStorageKind);
  OleCheck(probe->Initialize(host.Manager()));
  ASSERT_TRUE(probe->ReloadFromFileName(dir.File("A.pwi"), false));
  probe->SetValue(u"x");
  EXPECT_EQ(probe->SaveToNewFileName(dir.File("B.pwi"), false), 0);
  // The pending name is the file being written and the source name the one the node came from.
  EXPECT_EQ(probe->pending, dir.File("B.pwi"));
  EXPECT_EQ(probe->source, dir.File("A.pwi"));
  // This node was not put into nodes_, so the test finalizes it.
  probe->Finalize();
}

// Item types for new children: two entries with the same type; the first one's factory fails.
class TTypeInfo final : public Implements<ComObject, IpwProjectNodeInfo> {
 public:
  explicit TTypeInfo(bool single) : single_(single) {}
  HRESULT GetKey(GUID* key) override { return *key = host::kItemNodeType, S_OK; }
  HRESULT GetProperty(std::int32_t index, VARIANT* value) override {
    // An index not listed below, such as 1, yields an empty variant together with S_OK.
    // VariantCopy clears its target first, so the caller must pass an initialised VARIANT.
    OleVariant v;
    if (index == 0) v = OleVariant(u"Item");
    if (index == 2) v = OleVariant(u"Test Item");
    // Property 9 tells whether the type allows just one child of its name, which
    // SingleNameTypesRefuseADuplicateName depends on.
    if (index == 9) v = OleVariant(single_);
    return VariantCopy(value, v.Ptr());
  }
  HRESULT GetParentTypeKey(GUID* key) override { return *key = GUID_NULL, S_OK; }
  HRESULT CreateConfigInfo(IpwProjectNode*, IpwProjectNodeConfigInfo**) override { return E_NOTIMPL; }

 private:
  bool single_;
};

class TTypes final : public Implements<ComObject, IpwProjectItemTypeProvider> {
 public:
  explicit TTypes(IcvBaseManager* manager, bool single) : manager_(manager), single_(single) {}
  // Counts the calls of CreateItem, including those that give no node.
  std::int32_t made = 0, refused = 0;
  // Holds each node made, also those the caller later rejects, so that the tests can finalize them
  // at the end.
  std::vector<ComPtr<TItemNode>> nodes;
  HRESULT GetKey(GUID* key) override { return *key = GUID_NULL, S_OK; }
  HRESULT GetItemTypeCount(std::int32_t* count) override { return *count = 2, S_OK; }
  HRESULT CreateItem(const GUID&, const GUID&, IpwProjectNodeConfigInfo*, IUnknown*, IpwProjectNode* parent,
                     IpwProjectNode** node) override {
    // The counter is raised after the comparison, so calls 0, 2 and 4 give null and calls 1, 3 and
    // 5 a node. Null comes with S_OK, so a caller has to look at the pointer and not only at the
    // HRESULT.
    if (made++ % 2 == 0) return *node = nullptr, S_OK;  // the first type's factory gives nothing
    auto n = MakeObject<TItemNode>(parent, kFileStorageKind);
    OleCheck(n->Initialize(manager_));
    nodes.push_back(n);
    *node = ComPtr<IpwProjectNode>(n->AsNode()).Detach();
    return S_OK;
  }
  HRESULT AddNewItem(IpwProjectNode*, const GUID&, BSTR, IpwProjectNode**) override { return E_NOTIMPL; }
  // The index is ignored: both types describe themselves alike and share one key, which is why a
  // search by key finds a second one to try.
  HRESULT GetItemTypeInfo(std::int32_t, IpwProjectNodeInfo** info) override {
    *info = ComPtr<IpwProjectNodeInfo>(MakeObject<TTypeInfo>(single_).Get()).Detach();
    return S_OK;
  }

 private:
  // A plain pointer without a reference, so the manager must outlive this object.
  IcvBaseManager* manager_;
  bool single_;
};

TEST_F(ItemNodeTest, NewChildItems) {
  auto project = MakeObject<host::THostProjectNode>(nullptr, keys::kProjectNodeType, u"Project1");
  // Attribute 0 carries the project's file name, whose folder is the base for "RelPath" further
  // down.
  project->SetAttributeValue(0, OleVariant(dir.File("Project1.pwp")));
  auto types = MakeObject<TTypes>(host.Manager(), false);
  auto child = CreateNewChildItem(host.Manager(), types.Get(), project.Get(), host::kItemNodeType, dir.File("C.pwi"));
  ASSERT_TRUE(child);
  EXPECT_EQ(types->made, 2);  // the second type was tried
  EXPECT_EQ(NodeName(child.Get()), u"C");
  EXPECT_TRUE(FileExistsName(dir.File("C.pwi")));
  // The caller adds the child. The next two attempts are refused because of this sibling, so it
  // has to be in place first.
  project->AddChild(child.Get());
  // The same name as a sibling: the node's name rule refuses it.
  EXPECT_FALSE(CreateNewChildItem(host.Manager(), types.Get(), project.Get(), host::kItemNodeType, dir.File("C.pwi")));
  // Another name of the sibling's file: refused with a message, the half-made node released.
  std::filesystem::create_symlink(dir.Path() / "C.pwi", dir.Path() / "D.pwi");
  // The name D is free, so the name rule has nothing against it. The refusal must come from
  // noticing that D.pwi leads to the file C.pwi.
  auto again = CreateNewChildItem(host.Manager(), types.Get(), project.Get(), host::kItemNodeType, dir.File("D.pwi"));
  EXPECT_FALSE(again);
  EXPECT_NE(WideToUtf8(host.Messenger().Messages().back().text).find("file name already exists"), std::string::npos)
      << WideToUtf8(host.Messenger().Messages().back().text);

  // Creation information: "RelPath" relative to the project's folder.
  auto builder = CreateOptionsBuilder();
  auto info = builder->GetRoot();
  WriteCreationInfo(child.Get(), info.Get());
  WideString rel;
  SafeCallCheck(PropertiesOf(info.Get())->GetString(u"RelPath", u"", &rel));
  // C.pwi lies right beside Project1.pwp, so no folder part is left.
  EXPECT_EQ(rel, u"C.pwi");
  // Opened under another project of the same folder.
  auto project2 = MakeObject<host::THostProjectNode>(nullptr, keys::kProjectNodeType, u"Project2");
  // The same folder as the first project, so "C.pwi" resolves to the same full path from here.
  project2->SetAttributeValue(0, OleVariant(dir.File("Project2.pwp")));
  auto opened = MakeObject<TItemNode>(project2.Get(), kFileStorageKind);
  OleCheck(opened->Initialize(host.Manager()));
  nodes_.push_back(opened);
  EXPECT_TRUE(CreateFromInfo(host.Manager(), opened->AsNode(), info.Get()));
  EXPECT_EQ(opened->FileName(), dir.File("C.pwi"));
  // Blank and missing files fail with the node's error text.
  SafeCallCheck(PropertiesOf(info.Get())->SetString(u"RelPath", u"   "));
  // Three spaces count as no path at all. The error has to be on the node itself, where the caller
  // can fetch it.
  auto blank = MakeObject<TItemNode>(project2.Get(), kFileStorageKind);
  OleCheck(blank->Initialize(host.Manager()));
  nodes_.push_back(blank);
  EXPECT_FALSE(CreateFromInfo(host.Manager(), blank->AsNode(), info.Get()));
  EXPECT_EQ(blank->ErrorMessage(), u"Information needed to create the element is invalid.");
  SafeCallCheck(PropertiesOf(info.Get())->SetString(u"RelPath", u"sub/None.pwi"));
  // The same node is tried again after its first failure, and the new error text must replace the
  // old one.
  EXPECT_FALSE(CreateFromInfo(host.Manager(), blank->AsNode(), info.Get()));
  EXPECT_EQ(blank->ErrorMessage(), u"The '" + dir.File("sub/None.pwi") + u"' file does not exist.");
  // Opening from creation information must not create a missing file in passing.
  EXPECT_FALSE(FileExistsName(dir.File("sub/None.pwi")));

  // Covers the accepted child and the rejected ones. The nodes opened from information are in
  // nodes_ instead.
  for (auto& n : types->nodes) n->Finalize();
  project->ClearChildren();
}

TEST_F(ItemNodeTest, SingleNameTypesRefuseADuplicateName) {
  auto project = MakeObject<host::THostProjectNode>(nullptr, keys::kProjectNodeType, u"Project1");
  // True sets property 9 for both types.
  auto types = MakeObject<TTypes>(host.Manager(), true);
  auto first =
      CreateNewChildItem(host.Manager(), types.Get(), project.Get(), host::kItemNodeType, dir.File("Item.pwi"));
  ASSERT_TRUE(first);
  // Item.pwi gives this child the name "Item", the same text as the type's property 0. The next
  // file lies in "sub", so the files do not clash and only the names do.
  project->AddChild(first.Get());
  // A child named as the type already: the type is skipped.
  EXPECT_FALSE(
      CreateNewChildItem(host.Manager(), types.Get(), project.Get(), host::kItemNodeType, dir.File("sub/Item.pwi")));
  for (auto& n : types->nodes) n->Finalize();
  project->ClearChildren();
}

}  // namespace
}  // namespace pw::test
