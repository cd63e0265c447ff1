// The not-reloaded mark, project tracking of persistent nodes, folders and read-only files.
#include "project/nodes/node_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/ui/resources.h"
#include "project/nodes/project_helpers.h"
#include "tests/project/project_fixture.h"
#include "tests/support/raised.h"
#include "tests/support/scratch_dir.h"

namespace pw::test {
namespace {

using namespace project;

// Namespace scope keeps the bitmap entry and its table alive across the fixtures that register the
// table's address.
const BitmapResource kMarker[] = {{"ICON_NONRELOADED_MARKER", 2, 2, 1, 2, 3}};
const ResourceTable kResources{{}, kMarker};

// Registers the bitmap table for the length of one test, so the marker can be found by name while
// the test body runs.
class MarkTest : public ProjectTest {
 protected:
  MarkTest() { RegisterModuleResources(&kResources); }
  // The marker is released while its table is still registered, and the table is withdrawn
  // afterwards. Both steps come before ~ProjectTest, because a derived destructor runs first.
  ~MarkTest() override {
    ReleaseNotReloadedMarker();
    RegisterModuleResources(nullptr);
  }
  // Reads attribute 5, the text the mark is written into. A failed read raises through OleCheck,
  // so it cannot pass for an empty comment.
  static WideString Comment(IpwProjectNode* node) {
    OleVariant v;
    OleCheck(node->GetAttribute(5, v.Put()));
    return v.AsString();
  }
};

// The second call must find the first mark and leave it alone. The comment goes from "" to one
// sentence, stays at one sentence, and returns to "". Were the sentence added twice, the
// comparison after the two calls would fail.
TEST_F(MarkTest, SetTwiceMarksOnceAndClearRestores) {
  auto node = MakeNode(kWidgetType, nullptr, u"W");
  IpwProjectNode* n = static_cast<IpwProjectNodeInternal*>(node.Get());
  SetNotReloadedMark(n);
  SetNotReloadedMark(n);
  EXPECT_TRUE(HasNotReloadedMark(n));
  EXPECT_EQ(Comment(n), kNotReloadedSentence);
  std::int32_t part = 0;
  OleCheck(node->GetBitmapPart(2, &part));
  EXPECT_NE(part, 0);
  ClearNotReloadedMark(n);
  EXPECT_FALSE(HasNotReloadedMark(n));
  EXPECT_EQ(Comment(n), u"");
  // Clearing has to undo both halves of the mark: the text, and the bitmap, which puts part 2 back
  // to 0.
  OleCheck(node->GetBitmapPart(2, &part));
  EXPECT_EQ(part, 0);
  OleCheck(node->Finalize());
}

// Parts 0 to 3 are filled first, so no free part is left and the marker has to displace the one in
// part 2. The comment goes from "note" to "note", a line break and the sentence, then back to
// "note", so clearing must remove the line break too.
TEST_F(MarkTest, KeepsTheCommentAndTakesPartTwoWhenAllAreSet) {
  auto node = MakeNode(kWidgetType, nullptr, u"W");
  IpwProjectNode* n = static_cast<IpwProjectNodeInternal*>(node.Get());
  // The test owns this bitmap and lends the same handle to four parts. It is deleted only after
  // Finalize, when the node is done with it.
  HBITMAP overlay = CreateBitmapOfSize(1, 1, {1});
  for (std::int32_t i = 0; i < 4; ++i) OleCheck(node->SetBitmapPart(i, overlay));
  OleCheck(node->SetAttribute(5, OleVariant(u"note").Get()));
  SetNotReloadedMark(n);
  EXPECT_EQ(Comment(n), u"note\r\n" + WideString(kNotReloadedSentence));
  std::int32_t part = 0;
  OleCheck(node->GetBitmapPart(2, &part));
  EXPECT_NE(part, overlay);
  ClearNotReloadedMark(n);
  EXPECT_EQ(Comment(n), u"note");
  OleCheck(node->Finalize());
  DeleteObject(overlay);
}

// A persistent node below a project.
class TTypedNode final : public Implements<ComObject, IpwProjectNode, IpwFileNameCollection, IpwProjectContextItem> {
 public:
  // The key is made once, so GetKey and GetInstanceKey give the same answer for the life of the
  // node. The parent is held by a counted reference.
  TTypedNode(IpwProjectNode* parent, const GUID& type) : parent_(parent), type_(type) { OleCheck(CreateGuid(key_)); }
  HRESULT GetKey(GUID* key) override { return *key = key_, S_OK; }
  HRESULT GetName(BSTR* name) override { return *name = SysAllocString(u"Typed"), S_OK; }
  HRESULT SetName(BSTR) override { return E_NOTIMPL; }
  HRESULT GetTypeKey(GUID* key) override { return *key = type_, S_OK; }
  HRESULT GetAttribute(std::int32_t, VARIANT*) override { return E_INVALIDARG; }
  HRESULT SetAttribute(std::int32_t, const VARIANT&) override { return E_INVALIDARG; }
  HRESULT GetGuidAttribute(std::int32_t, GUID*) override { return E_INVALIDARG; }
  HRESULT SetGuidAttribute(std::int32_t, const GUID&) override { return E_INVALIDARG; }
  HRESULT GetParent(IpwProjectNode** parent) override {
    // The temporary ComPtr takes a reference of its own and Detach passes it to the caller, so
    // parent_ keeps the one it had.
    return *parent = ComPtr<IpwProjectNode>(parent_).Detach(), S_OK;
  }
  HRESULT GetChildren(IpwProjectNodeIterator** c) override { return *c = MakeEmptyNodeIterator().Detach(), S_OK; }
  HRESULT HasTests(VARIANT_BOOL* r) override { return *r = VARIANT_FALSE, S_OK; }
  HRESULT GetTestContext(IUnknown** c) override { return *c = nullptr, S_OK; }
  HRESULT GetTests(IpwTestIterator** t) override { return *t = MakeEmptyTestIterator().Detach(), S_OK; }
  // The result is set to null before the failure is returned, so a caller that ignores the code
  // does not read a stale pointer.
  HRESULT GetStringCollection(IpwStringCollection** files) override { return *files = nullptr, E_NOTIMPL; }
  HRESULT GetInstanceKey(GUID* key) override { return *key = key_, S_OK; }

 private:
  ComPtr<IpwProjectNode> parent_;
  GUID type_, key_{};
};

// The folder stands between the node and the project, so a notice has to climb the parent chain to
// be tracked. Of the first three notices two are recorded: the attach, and the detach sent once
// the folder lists the node.
TEST_F(ProjectTest, ProjectTracksPersistentNodes) {
  auto folder = AddSibling(u"Folder");
  auto node = MakeObject<TTypedNode>(folder.Get(), kWidgetType);
  // An attach is reported although the folder does not list the node yet; the child list matters
  // only for the detach.
  NotifyProjectNodeAttached(node.Get());
  NotifyProjectNodeDetached(node.Get(), true);  // the folder does not list it: nobody is told
  folder->AddChild(node.Get());
  NotifyProjectNodeDetached(node.Get(), true);
  EXPECT_EQ(project->Tracking(), (std::vector<WideString>{u"attached Typed", u"detached Typed"}));
  // A node of the Project type is not tracked, nor a node without the type interface.
  auto inner = MakeObject<TTypedNode>(project.Get(), keys::kProjectNodeType);
  NotifyProjectNodeAttached(inner.Get());
  NotifyProjectNodeAttached(folder.Get());
  EXPECT_EQ(project->Tracking().size(), 2u);
  // The node refers to its folder through parent_, so the child list is emptied to keep a loop of
  // references from outlasting the test.
  folder->ClearChildren();
}

// The root already exists, so the call succeeds and records nothing. For a/b the parent is
// recorded before the child.
TEST(NodeHelpers, ForceFoldersCreatesParentsFirst) {
  ScratchDir dir;
  std::vector<WideString> created;
  EXPECT_TRUE(ForceFolders(u"/", created));
  EXPECT_TRUE(created.empty());
  EXPECT_TRUE(ForceFolders(dir.Wide() + u"/a/b", created));
  EXPECT_EQ(created, (std::vector<WideString>{dir.Wide() + u"/a", dir.Wide() + u"/a/b"}));
  // An empty path raises, unlike a path that cannot be created, which gives false.
  EXPECT_NE(Raised([&] { ForceFolders(u"", created); }), u"(nothing raised)");
  std::ofstream(dir.Utf8File("file")) << "x";
  // A plain file is in the way, so no folder can be made below it.
  EXPECT_FALSE(ForceFolders(dir.Wide() + u"/file/below", created));
}

// Only the owner's bit is added: 0444 with 0200 gives 0644, and group and others still have read
// access alone. A file that is already writable also gives true, a missing one false.
TEST(NodeHelpers, ClearReadOnlyAddsTheOwnersWriteBit) {
  ScratchDir dir;
  std::string file = dir.Utf8File("ro");
  std::ofstream(file) << "x";
  ::chmod(file.c_str(), 0444);
  EXPECT_TRUE(ClearReadOnly(Utf8ToWide(file)));
  struct stat st {};
  ::stat(file.c_str(), &st);
  // The mask drops the file type bits that st_mode carries beside the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_TRUE(ClearReadOnly(Utf8ToWide(file)));
  EXPECT_FALSE(ClearReadOnly(dir.File("missing")));
}

// A symbolic link is never followed: the file it leads to keeps its mode.
TEST(NodeHelpers, ClearReadOnlyChangesNothingThroughALink) {
  ScratchDir dir;
  const std::string file = dir.Utf8File("ro"), link = dir.Utf8File("link");
  std::ofstream(file) << "x";
  ::chmod(file.c_str(), 0444);
  // The relative target is resolved from the link's own folder, so the link leads to the file made
  // above.
  ASSERT_EQ(::symlink("ro", link.c_str()), 0);
  EXPECT_FALSE(ClearReadOnly(Utf8ToWide(link)));
  struct stat st {};
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

}  // namespace
}  // namespace pw::test
