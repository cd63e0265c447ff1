// Picking test objects over simulated input feeds, and mapping what was picked.
#include <gmock/gmock.h>

#include "host/samples/sample_desktop.h"
#include "host/tree/node_context.h"
#include "openapps/module_resources.h"
#include "openapps/namemapping/pick.h"
#include "platform/ui/message_layer.h"
#include "platform/ui/resources.h"
#include "project/container/item_helpers.h"
#include "tests/openapps/name_mapping_fixture.h"

namespace pw {
namespace {

using ::testing::ElementsAre;
using Kind = InputEvent::Kind;

InputEvent Move(std::int32_t x, std::int32_t y) { return {Kind::Move, x, y, 0, 0}; }
InputEvent LeftUp(std::int32_t x, std::int32_t y) { return {Kind::LeftUp, x, y, 0, 0}; }
InputEvent RightDown(std::int32_t x, std::int32_t y) { return {Kind::RightDown, x, y, 0, 0}; }
InputEvent Key(int key) { return {Kind::Key, 0, 0, key, 0}; }
// A non-zero last field stands for the window that took the capture. CaptureReleased below passes
// 0 there, and the difference decides the outcome: the first ends the pick without a node, the
// second lets it go on.
InputEvent CaptureTaken() { return {Kind::CaptureTaken, 0, 0, 0, 0x4242}; }
// The capture released with no other window taking it.
InputEvent CaptureReleased() { return {Kind::CaptureTaken, 0, 0, 0, 0}; }

// The pick tests first script the input with Feed, then call Pick, which pulls those events from
// inside its own message loop and returns when one of them ends it. Feed therefore has to come
// before Pick. ExpectCleanEnd then compares the state left behind with the one the constructor set
// up.
class PickTest : public NameMappingTest {
 protected:
  PickTest() {
    RegisterModuleResources(&ModuleResourceTable());
    desktop = host::AddSampleDesktop(*host);
    SetCursor(kArrow);
  }
  // The input source is set through a free function and would outlive the fixture. Some feeds hold
  // callbacks that refer to locals of a finished test body, so the source is taken away before
  // anything else can pull from it.
  ~PickTest() override {
    SetInputSource(nullptr);
    RegisterModuleResources(nullptr);
  }
  // Feeds the events in order, then reports the feed drained.
  void Feed(std::vector<InputEvent> events, std::function<void(std::size_t)> onEvent = {}) {
    // The events and the read position are shared by all copies of the closure. A copy made while
    // the source is being stored goes on from the same place instead of replaying the feed from
    // its start.
    auto shared = std::make_shared<std::vector<InputEvent>>(std::move(events));
    auto at = std::make_shared<std::size_t>(0);
    SetInputSource([shared, at, onEvent](InputEvent& e) {
      // False means there is no event left. With a feed of two events, the first two calls deliver
      // them and the third returns false.
      if (*at >= shared->size()) return false;
      // The callback runs before event i is handed out and before the position moves on. At i == 1
      // the pick has already taken event 0 and is waiting for event 1, so a callback can look at
      // the state of a running pick.
      if (onEvent) onEvent(*at);
      e = (*shared)[(*at)++];
      return true;
    });
  }
  // The pointer starts empty, so an empty result means that the pick supplied no node, whether it
  // was cancelled or found nothing to take.
  ComPtr<IpwSysNode> Pick() {
    ComPtr<IpwSysNode> node;
    PickSysNodeOnScreen(host->Manager(), node);
    return node;
  }
  // Every way out leaves no capture, the cursor of before, no highlight and no pick running.
  void ExpectCleanEnd() {
    EXPECT_EQ(GetCapture(), 0u);
    EXPECT_EQ(GetCursor(), kArrow);
    EXPECT_FALSE(IsPickRunning());
    // Highlighted is the state at this moment, while HighlightCount keeps adding up. An object
    // that was highlighted and cleared again passes here.
    for (auto* n : {desktop.form.Get(), desktop.leftButton.Get(), desktop.rightButton.Get(), desktop.ownWindow.Get(),
                    desktop.screenPanel.Get()})
      EXPECT_FALSE(n->Highlighted());
  }

  // A recognisable value set before each test. If a pick left its own cursor in place, the
  // comparison in ExpectCleanEnd would fail.
  static constexpr HCURSOR kArrow = 0x7777;
  host::SampleDesktop desktop;
};

// Several feeds go on after the event that should end the pick. In the Esc case the trailing
// release at (150, 360) would pick the left button if Esc had not ended the pick already, so the
// empty result shows which event decided.
TEST_F(PickTest, FeedsEndThePick) {
  struct Case {
    const char* what;
    std::vector<InputEvent> feed;
    host::TSysNode* picked;  // nil: no node
  } cases[] = {
      {"left release on a button", {Move(150, 360), LeftUp(150, 365)}, desktop.leftButton.Get()},
      {"release on the form", {Move(450, 120), LeftUp(450, 120)}, desktop.form.Get()},
      {"release on the panel", {LeftUp(295, 200)}, desktop.form.Get()},  // between the panels
      {"Esc", {Move(150, 360), Key(VK_ESCAPE), LeftUp(150, 360)}, nullptr},
      {"another key goes on", {Key(65), LeftUp(320, 360)}, desktop.rightButton.Get()},
      {"right button", {Move(150, 360), RightDown(150, 360), LeftUp(150, 360)}, nullptr},
      {"capture lost", {Move(150, 360), CaptureTaken(), LeftUp(150, 360)}, nullptr},
      // Released with no taker: the pick takes the capture back, and the release still reaches it.
      {"capture released, taken back", {Move(150, 360), CaptureReleased(), LeftUp(150, 360)}, desktop.leftButton.Get()},
      {"own process", {Move(700, 200), LeftUp(700, 200)}, nullptr},
      {"screen panel", {Move(700, 500), LeftUp(700, 500)}, nullptr},
      {"nothing there", {LeftUp(5, 5)}, nullptr},
  };
  // Feed replaces the source, so events that the previous case left unread, such as the release
  // after Esc, do not leak into the next one.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Feed(c.feed);
    auto node = Pick();
    if (c.picked) {
      ASSERT_TRUE(node);
      // The pick hands out an interface pointer, so nodes are matched by key and not by address.
      EXPECT_EQ(GetNodeKey(node.Get()), c.picked->Key());
    } else {
      EXPECT_FALSE(node);
    }
    ExpectCleanEnd();
    // These counts catch even a brief highlight, which the check of the final state would miss.
    // They add up over the cases, so they must still be zero after the moves over (700, 200) and
    // (700, 500).
    EXPECT_EQ(desktop.ownWindow->HighlightCount(), 0);
    EXPECT_EQ(desktop.screenPanel->HighlightCount(), 0);
  }
}

// Cursor and capture are restored by the time Pick returns, so they are read from the feed
// callback, between the first move and the release that ends the pick.
TEST_F(PickTest, CursorIsThePickCursorWhileThePickRuns) {
  const char* seen = nullptr;
  HWND capture = 0;
  Feed({Move(150, 360), LeftUp(150, 360)}, [&](std::size_t i) {
    if (i == 1) {
      seen = CursorName(GetCursor());
      capture = GetCapture();
    }
  });
  EXPECT_TRUE(Pick());
  ASSERT_NE(seen, nullptr);
  EXPECT_STREQ(seen, kPickCursorName);
  EXPECT_NE(capture, 0u);
  EXPECT_FALSE(IsWindow(capture));  // destroyed at the end
  ExpectCleanEnd();
}

// A highlight follows a change of object, not each move. The five moves pass over button, button,
// button, form, button, which makes two highlights for the button and one for the form. Esc then
// has to clear the last one.
TEST_F(PickTest, OneHighlightPerObject) {
  Feed({Move(150, 360), Move(160, 365), Move(170, 360), Move(450, 120), Move(150, 360), Key(VK_ESCAPE)});
  EXPECT_FALSE(Pick());
  EXPECT_EQ(desktop.leftButton->HighlightCount(), 2);  // three moves over it, then again after the form
  EXPECT_EQ(desktop.form->HighlightCount(), 1);
  ExpectCleanEnd();
}

TEST_F(PickTest, SecondPickMeanwhileGetsNothing) {
  ComPtr<IpwSysNode> inner;
  bool innerRan = false;
  Feed({Move(150, 360), LeftUp(150, 360)}, [&](std::size_t i) {
    if (i == 1) {
      // This call is nested in the outer pick, which is waiting for its release. It has to return
      // without pulling input: the feed position is still 1 here, so a pull would enter this
      // callback again.
      PickSysNodeOnScreen(host->Manager(), inner);
      innerRan = true;
    }
  });
  auto node = Pick();
  // Without this flag, an inner node left empty because the second pick was never tried would look
  // the same as a refused one.
  EXPECT_TRUE(innerRan);
  EXPECT_FALSE(inner);
  ASSERT_TRUE(node);  // the running pick was not disturbed
  EXPECT_EQ(GetNodeKey(node.Get()), desktop.leftButton->Key());
  ExpectCleanEnd();
}

TEST_F(PickTest, QuitEndsThePickAndGoesOn) {
  Feed({Move(150, 360)});  // drained: the feed posts a quit
  EXPECT_FALSE(Pick());
  ExpectCleanEnd();
  SetInputSource([](InputEvent&) { return false; });
  MSG message;
  // Any value other than WM_QUIT will do. It makes the last check prove that GetMessage wrote the
  // message.
  message.message = 1;
  EXPECT_EQ(GetMessage(&message), 0);  // the quit is there for the outer loop
  EXPECT_EQ(message.message, WM_QUIT);
}

// Over a tested page the object tree answers the page's object there; the pick keeps that object
// (a page, an element of it, an element of a frame of it) and takes nothing that lies neither in
// a page nor in a window.
TEST_F(PickTest, OverATestedPageThePagesObjectIsPicked) {
  // Adds a child that carries a page context of the given kind. Nodes added with plain AddChild,
  // such as the image and the link, get none from this helper and count as page content through
  // the page or frame above them.
  auto pageNode = [](host::TSysNode& parent, const char16_t* name, const char16_t* kind) {
    return parent.AddChild(name, {OleVariant(u"file:///a.html")}, GUID_NULL, [kind](host::TSysNode& n) {
      n.SetPageContext(MakeObject<host::TNodeObjectContext>(nullptr, u"", WideString(kind), OleVariant())->Identity());
    });
  };
  auto browser = host->ObjectTree().Root()->AddChild(u"Browser", {OleVariant(u"chrome")});
  auto page = pageNode(*browser, u"Page", u"page");
  auto image = page->AddChild(u"Image", {OleVariant(u"logo")});
  auto frame = pageNode(*page, u"Frame", u"frame");
  auto link = frame->AddChild(u"Link", {OleVariant(u"song")});
  // A sibling of the page: it is inside the browser but has no page or frame above it, which makes
  // it the object the pick must refuse.
  auto loose = browser->AddChild(u"Panel", {OleVariant(0)});
  host::TSysNode* answer = nullptr;
  // The resolver ignores the coordinates and returns whatever answer points at when it is called,
  // so each case changes the tree's reply by setting that one variable.
  host->ObjectTree().SetPointResolver(
      [&](std::int32_t, std::int32_t) { return answer ? ComPtr<host::TSysNode>(answer) : nullptr; });
  // At (5, 5) the sample desktop has no object, as FeedsEndThePick shows, so the tree's answer
  // decides alone. At (150, 360) the left button is on the screen, and it wins over the page's
  // object.
  struct Case {
    const char* what;
    host::TSysNode* answered;
    std::int32_t x, y;
    host::TSysNode* picked;  // nil: no node
  } cases[] = {
      {"an element of the page", image.Get(), 5, 5, image.Get()},
      {"the page itself", page.Get(), 5, 5, page.Get()},
      {"an element of a frame of the page", link.Get(), 5, 5, link.Get()},
      {"neither in a page nor in a window", loose.Get(), 5, 5, nullptr},
      {"a screen object lies over the page", image.Get(), 150, 360, desktop.leftButton.Get()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answer = c.answered;
    Feed({Move(c.x, c.y), LeftUp(c.x, c.y)});
    auto node = Pick();
    if (c.picked) {
      ASSERT_TRUE(node);
      EXPECT_EQ(GetNodeKey(node.Get()), c.picked->Key());
    } else {
      EXPECT_FALSE(node);
    }
    ExpectCleanEnd();
  }
  // The image is the tree's answer in two cases but is highlighted in one: in the last case the
  // button lies over it.
  EXPECT_EQ(image->HighlightCount(), 1);  // highlighted while the pointer was over it
  EXPECT_FALSE(image->Highlighted());
  // The resolver refers to a local of this test, so it is removed before that local goes away.
  host->ObjectTree().SetPointResolver(nullptr);
}

// An object tree whose point look-up fails once.
class TFailingOnce final : public TForwardingSysManager {
 public:
  using TForwardingSysManager::TForwardingSysManager;
  HRESULT GetObjectAtPoint(std::int32_t x, std::int32_t y, IpwSysNode** node) override {
    if (!failed_) {
      // The flag is set before the failure is returned, so the next look-up is forwarded to the
      // real tree.
      failed_ = true;
      *node = nullptr;
      return E_FAIL;
    }
    return TForwardingSysManager::GetObjectAtPoint(x, y, node);
  }

 private:
  bool failed_ = false;
};

TEST_F(PickTest, RaisingHandlerSpoilsOneMessage) {
  auto failing = MakeObject<TFailingOnce>(&host->ObjectTree());
  // The wrapper forwards to the host's own tree, so the nodes it returns have the same keys as
  // those of the sample desktop.
  host->SetService(services::kSysManager, static_cast<IpwSysManager*>(failing.Get()));
  // Both releases are at the same point. The first meets the failing look-up and is lost without
  // ending the pick, and the second finds the button.
  Feed({LeftUp(150, 360), LeftUp(150, 360)});
  auto node = Pick();
  ASSERT_TRUE(node);
  EXPECT_EQ(GetNodeKey(node.Get()), desktop.leftButton->Key());
  ExpectCleanEnd();
}

// ---- Auto-mapping -------------------------------------------------------------------------------

TEST_F(PickTest, AutoMapOffOrMappedMapsNothing) {
  host->Settings().DefineSetting(kAutoMapSetting, host::kSettingBoolean, u"Auto map", OleVariant(false));
  ComPtr<IpwMapSysNodeResult> result;
  CreateMapSysNodeResult(host->Manager(), AsNode(desktop.leftButton.Get()), result);
  ASSERT_TRUE(result);
  EXPECT_TRUE(MappedItemsOf(result.Get()).empty());
  // With the setting off, not even the project's name mapping item is created.
  EXPECT_FALSE(project::FindChildItemByType(project->AsNode(), keys::kNameMappingItemType));
  EXPECT_EQ(result->ProcessMappedItems(), S_OK);

  host->Settings().DefineSetting(kAutoMapSetting, host::kSettingBoolean, u"Auto map", OleVariant(true));
  auto repo = Publish();
  ComPtr<IpwNameMappingRepositoryItem> made;
  repo->Root().AddChild(BString(u"OK").Get(), made.Put());
  // The button is mapped by hand before auto-mapping is turned loose on it. The repository must
  // still hold just this one item at the end.
  repo->MapNode(desktop.leftButton->Key(), static_cast<host::TNameMappingItem*>(made.Get()), nullptr);
  CreateMapSysNodeResult(host->Manager(), AsNode(desktop.leftButton.Get()), result);
  EXPECT_TRUE(MappedItemsOf(result.Get()).empty());
  EXPECT_EQ(repo->Items().size(), 1u);
}

TEST_F(PickTest, AutoMapWithoutAProjectOrItsMappingObjectMapsNothing) {
  // No NameMapping object published for the project: the item is made, nothing is mapped.
  ASSERT_FALSE(project::FindChildItemByType(project->AsNode(), keys::kNameMappingItemType));
  Publish();
  // The repository stays reachable through mappings, but the project's runtime object can no
  // longer be found by name. That separates a missing object from a missing repository.
  host->RuntimeObjects().Unregister(u"NameMapping", ProjectKey());
  ComPtr<IpwMapSysNodeResult> result;
  CreateMapSysNodeResult(host->Manager(), AsNode(desktop.leftButton.Get()), result);
  ASSERT_TRUE(result);
  EXPECT_TRUE(MappedItemsOf(result.Get()).empty());
  EXPECT_TRUE(project::FindChildItemByType(project->AsNode(), keys::kNameMappingItemType));
  EXPECT_TRUE(mappings->Repository(ProjectKey())->Items().empty());
  EXPECT_EQ(result->ProcessMappedItems(), S_OK);

  // No project at all.
  host->Projects().SetDefaultProject(nullptr);
  // Even without a project the caller gets a result object with an empty list, and processing it
  // succeeds.
  CreateMapSysNodeResult(host->Manager(), AsNode(desktop.leftButton.Get()), result);
  ASSERT_TRUE(result);
  EXPECT_TRUE(MappedItemsOf(result.Get()).empty());
  EXPECT_EQ(result->ProcessMappedItems(), S_OK);
  EXPECT_TRUE(mappings->Repository(ProjectKey())->Items().empty());
}

TEST_F(PickTest, AutoMapMakesTheNameMappingItemAndProcessesInOrder) {
  ASSERT_FALSE(project::FindChildItemByType(project->AsNode(), keys::kNameMappingItemType));
  ComPtr<IpwMapSysNodeResult> result;
  CreateMapSysNodeResult(host->Manager(), AsNode(desktop.leftButton.Get()), result);
  EXPECT_TRUE(project::FindChildItemByType(project->AsNode(), keys::kNameMappingItemType));
  auto repo = mappings->Repository(ProjectKey());
  ASSERT_TRUE(repo);
  auto items = MappedItemsOf(result.Get());
  ASSERT_EQ(items.size(), 5u);  // button, panel, form, process, Sys
  std::vector<WideString> names;
  for (auto& i : items) names.push_back(static_cast<host::TNameMappingItem*>(i.Get())->Path());
  EXPECT_THAT(names, ElementsAre(u"Sys.orders.Orders.Panel.OK", u"Sys.orders.Orders.Panel", u"Sys.orders.Orders",
                                 u"Sys.orders", u"Sys"));
  ASSERT_EQ(result->ProcessMappedItems(), S_OK);
  auto* panel = static_cast<host::TNameMappingItem*>(items[1].Get());
  // The list runs from the picked node up to Sys, so items[1] is the parent of items[0].
  // Processing tells each parent about its mapped child: the panel hears of OK, and the root,
  // which is not in the list, hears of Sys.
  EXPECT_THAT(panel->ChildMappedCalls(), ElementsAre(u"OK true"));
  EXPECT_THAT(repo->Root().ChildMappedCalls(), ElementsAre(u"Sys true"));

  // The twin button: its own chain stops at the mapped form's panel level? No: the other panel
  // is unmapped, so the chain ends at the mapped form.
  ComPtr<IpwMapSysNodeResult> second;
  CreateMapSysNodeResult(host->Manager(), AsNode(desktop.rightButton.Get()), second);
  auto more = MappedItemsOf(second.Get());
  // The two new items are the button and its panel. The form, the process and Sys were mapped by
  // the first call and are not listed again.
  ASSERT_EQ(more.size(), 2u);
  EXPECT_EQ(static_cast<host::TNameMappingItem*>(more[1].Get())->Path(), u"Sys.orders.Orders.Panel2");
}

TEST_F(PickTest, ProcessMappedItemsSkipsAbortedLevels) {
  auto repo = Publish();
  repo->SetItemLimit(3);  // Sys, orders, Orders; the panel is refused
  ComPtr<IpwMapSysNodeResult> result;
  CreateMapSysNodeResult(host->Manager(), AsNode(desktop.leftButton.Get()), result);
  auto items = MappedItemsOf(result.Get());
  // Items are made from Sys downwards but listed from the button upwards. With room for three,
  // places 4, 3 and 2 are filled, while 1 and 0 stay in the list as empty entries, so the indexes
  // keep their meaning.
  ASSERT_EQ(items.size(), 5u);
  EXPECT_FALSE(items[0]);
  EXPECT_FALSE(items[1]);
  // The empty entries have to be passed over, and the levels above them are still processed.
  ASSERT_EQ(result->ProcessMappedItems(), S_OK);
  auto* orders = static_cast<host::TNameMappingItem*>(items[3].Get());
  EXPECT_THAT(orders->ChildMappedCalls(), ElementsAre(u"Orders true"));
}

}  // namespace
}  // namespace pw
