// Child lists of containers, node iterators and the node's own icon.
#include <gtest/gtest.h>

#include "core/containers/checked_iterators.h"
#include "project/nodes/base_node.h"
#include "project/nodes/project_helpers.h"
#include "tests/project/project_fixture.h"
#include "tests/support/host_project_node.h"

namespace pw::test {
namespace {

using namespace project;

// The cast selects the registry interface of the host's project service, which the child lists
// take as an argument to their Add.
ComPtr<IpwProjectNodeRegistry> Registry(host::TestHost& host) {
  ComPtr<IpwProjectNodeRegistry> r(static_cast<IpwProjectNodeRegistry*>(&host.Projects()));
  return r;
}

// The list is made for the project type, and its Add turns down a null node, a key it already
// holds, a project node under a project and a type the host does not know. Each refusal is a false
// return without an exception, and the count of 1 shows that none of them left an entry.
TEST_F(ProjectTest, ChildsAcceptOnlyAllowedTypesOnce) {
  TProjectNodeChilds childs(keys::kProjectNodeType);
  auto registry = Registry(host);
  auto a = MakeObject<host::THostProjectNode>(nullptr, kWidgetType, u"A");
  // A different object with another name but A's key, so its refusal shows that duplicates are
  // judged by key.
  auto sameKey = MakeObject<host::THostProjectNode>(nullptr, kWidgetType, u"B", NodeKey(a.Get()));
  auto wrongType = MakeObject<host::THostProjectNode>(nullptr, keys::kProjectNodeType, u"P");
  auto unknown = MakeObject<host::THostProjectNode>(nullptr, MakeGuid("{00000000-0000-0000-0000-0000000000AB}"), u"U");
  EXPECT_FALSE(childs.Add(registry.Get(), nullptr));
  EXPECT_TRUE(childs.Add(registry.Get(), a.Get()));
  EXPECT_FALSE(childs.Add(registry.Get(), sameKey.Get()));
  EXPECT_FALSE(childs.Add(registry.Get(), wrongType.Get()));
  EXPECT_FALSE(childs.Add(registry.Get(), unknown.Get()));
  EXPECT_EQ(childs.Count(), 1);
  EXPECT_EQ(childs.FindByKey(NodeKey(a.Get())), static_cast<IpwProjectNode*>(a.Get()));
  EXPECT_EQ(childs.IndexOfKey(NodeKey(a.Get())), 0);
  EXPECT_TRUE(childs.Remove(a.Get()));
  EXPECT_FALSE(childs.Remove(a.Get()));
  EXPECT_FALSE(childs.ContainsKey(NodeKey(a.Get())));
  // The list is already empty because A was removed above, and Clear reports that it had nothing
  // to clear.
  EXPECT_FALSE(childs.Clear());
}

TEST_F(ProjectTest, IteratorFailsAfterTheListChanged) {
  TProjectNodeChilds childs(keys::kProjectNodeType);
  auto registry = Registry(host);
  auto a = MakeObject<host::THostProjectNode>(nullptr, kWidgetType, u"A");
  auto b = MakeObject<host::THostProjectNode>(nullptr, kWidgetType, u"B");
  ASSERT_TRUE(childs.Add(registry.Get(), a.Get()));
  auto it = childs.GetIterator(nullptr);
  EXPECT_TRUE(it->HasNext());
  ComPtr<IpwProjectNode> first;
  it->Next(first.Put());
  EXPECT_EQ(first.Get(), static_cast<IpwProjectNode*>(a.Get()));
  ASSERT_TRUE(childs.Add(registry.Get(), b.Get()));
  // The list changed after the iterator was made, so even the question HasNext throws. Callers
  // that add or remove children inside a loop must fetch a new iterator.
  EXPECT_THROW(it->HasNext(), EcvIteratorInvalidUsage);
  auto fresh = childs.GetIterator(nullptr);
  // Skipping one item passes over A, so the next call gives B.
  fresh->Skip(1);
  ComPtr<IpwProjectNode> second;
  fresh->Next(second.Put());
  EXPECT_EQ(second.Get(), static_cast<IpwProjectNode*>(b.Get()));
  EXPECT_FALSE(fresh->HasNext());
}

TEST_F(ProjectTest, InterfaceListIteratorCastsItsItems) {
  auto list = MakeObject<TInterfaceList>();
  auto node = MakeObject<host::THostProjectNode>(nullptr, kWidgetType, u"N");
  list->Add(static_cast<IpwProjectNode*>(node.Get()));
  list->Add(MakeObject<TInterfaceList>()->Identity());  // not a node
  // The iterator reads this number through the lambda, and a value other than the 3 it started
  // with marks it as outdated.
  std::int32_t generation = 3;
  auto it = MakeInterfaceListNodeIterator(list.Get(), [&] { return generation; });
  ComPtr<IpwProjectNode> first;
  it->Next(first.Put());
  EXPECT_EQ(first.Get(), static_cast<IpwProjectNode*>(node.Get()));
  // HasNext still answers true in front of an item of the wrong type, because the cast is made in
  // Next. The failing Next leaves the output pointer empty.
  EXPECT_TRUE(it->HasNext());
  ComPtr<IpwProjectNode> second;
  EXPECT_ANY_THROW(it->Next(second.Put()));
  EXPECT_FALSE(second);
  generation = 4;
  // Reset throws as well, so an outdated iterator cannot be restarted.
  EXPECT_THROW(it->Reset(), EcvIteratorInvalidUsage);
}

TEST_F(ProjectTest, AllChildrenCanRelease) {
  TProjectNodeChilds childs(keys::kProjectNodeType);
  auto node = MakeNode(kWidgetType, nullptr, u"W");
  ASSERT_TRUE(childs.Add(Registry(host).Get(), node.Get()));
  EXPECT_TRUE(childs.AllChildrenCanRelease());
  OleCheck(node->FinalizeNode());
}

// Pixels are stored row by row, so (3, 2) in a bitmap 4 wide is at 2 * 4 + 3 = 11. The coordinates
// must lie inside the bitmap. EXPECT is used because GoogleTest's ASSERT macros need a function
// that returns void.
std::uint32_t Pixel(HBITMAP h, int x, int y) {
  BitmapData d;
  EXPECT_TRUE(GetBitmapData(h, d));
  return d.pixels[static_cast<std::size_t>(y * d.width + x)];
}

TEST_F(ProjectTest, PersonalBitmapDrawsPartsAtTheirCorners) {
  auto node = MakeNode(kWidgetType, nullptr, u"W");
  std::int32_t before = GdiObjectCount();
  HBITMAP base = CreateBitmapOfSize(4, 4, std::vector<std::uint32_t>(16, 0x111111));
  // Overlays of 2 x 2 whose bottom-left pixel is the transparent colour.
  HBITMAP overlay = CreateBitmapOfSize(2, 2, {0xAA0000, 0xBB0000, 0xFFFFFF, 0xCC0000});
  OleCheck(node->SetBitmapHandle(base));
  // Part 3 goes to the bottom-right corner: a 2 x 2 overlay on a 4 x 4 base starts at (4 - 2, 4 -
  // 2) = (2, 2). Its pixel with index 2 is the transparent colour, so the base colour shows
  // through at (2, 3).
  OleCheck(node->SetBitmapPart(3, overlay));
  std::int32_t composite = 0;
  OleCheck(node->GetBitmapHandle(&composite));
  ASSERT_NE(composite, 0);
  EXPECT_EQ(Pixel(composite, 2, 2), 0xAA0000u);
  EXPECT_EQ(Pixel(composite, 3, 2), 0xBB0000u);
  EXPECT_EQ(Pixel(composite, 2, 3), 0x111111u);  // transparent
  EXPECT_EQ(Pixel(composite, 3, 3), 0xCC0000u);
  EXPECT_EQ(Pixel(composite, 0, 0), 0x111111u);
  host.NodeEvents().ClearChanges();
  OleCheck(node->SetBitmapPart(3, overlay));  // the same handle: no change
  EXPECT_TRUE(host.NodeEvents().Changes().empty());
  // A setter that freed its old handle before storing the new one would destroy the base here,
  // which the next check would reveal.
  OleCheck(node->SetBitmapHandle(base));  // the handle it holds: nothing happens
  EXPECT_TRUE(IsGdiObject(base));
  std::int32_t part = 0;
  EXPECT_EQ(node->GetBitmapPart(4, &part), E_INVALIDARG);
  OleVariant copy;
  OleCheck(node->GetAttribute(4, copy.Put()));
  // The attribute hands out a copy that belongs to the caller. It must be deleted here, or the
  // final object count would be one too high.
  EXPECT_NE(copy.AsInt(), composite);
  DeleteObject(copy.AsInt());
  OleCheck(node->Finalize());  // frees the base and the composite, not the overlay
  EXPECT_FALSE(IsGdiObject(base));
  EXPECT_TRUE(IsGdiObject(overlay));
  DeleteObject(overlay);
  // Base, composite, overlay and copy are all gone by now, so the count is back at the value taken
  // before they were made.
  EXPECT_EQ(GdiObjectCount(), before);
}

TEST_F(ProjectTest, PartWithoutBaseDrawsOnTheTypeImage) {
  auto bitmap = std::make_unique<TpwProjectNodePersonalBitmap>(Manager(), kWidgetType);
  HBITMAP overlay = CreateBitmapOfSize(1, 1, {0x00FF00});
  bool changed = false;
  bitmap->SetBitmapPart(2, overlay, changed);
  EXPECT_TRUE(changed);
  // The widget type has no bitmap: the composite is an empty bitmap with
  // nothing drawn.
  EXPECT_NE(bitmap->GetBitmapHandle(), 0);
  // The bitmap object still refers to the overlay's handle but does not own it, so the object goes
  // first and the caller deletes the overlay afterwards.
  bitmap.reset();
  DeleteObject(overlay);
}

TEST(PropertyObject, WithoutOwnerIsInert) {
  static const WideString caption = u"Caption";
  auto p = MakeObject<TpwPropertyObject>(&caption, nullptr, nullptr, true, 0, nullptr);
  // The variable starts as true, so the check on it proves that the call wrote a value.
  VARIANT_BOOL readOnly = VARIANT_TRUE;
  OleCheck(p->GetReadOnly(&readOnly));
  EXPECT_EQ(readOnly, VARIANT_FALSE);
  // Writing succeeds although there is no owner to receive the value, and reading afterwards gives
  // an empty variant.
  OleCheck(p->SetValue(OleVariant(1).Get()));
  OleVariant v;
  OleCheck(p->GetValue(v.Put()));
  EXPECT_TRUE(v.IsEmpty());
  BString category;
  OleCheck(p->GetCategory(category.Put()));
  EXPECT_EQ(category.View(), u"");
}

}  // namespace
}  // namespace pw::test
