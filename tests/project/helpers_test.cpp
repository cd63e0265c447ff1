// Project helpers: name corrections, the host's version text, tree walks and
// duplicate keys.
#include <gtest/gtest.h>

#include "core/host/node_names.h"
#include "platform/rtl/strings.h"
#include "project/nodes/project_helpers.h"
#include "tests/project/project_fixture.h"
#include "tests/support/host_project_node.h"

namespace pw::test {
namespace {

using namespace project;

// `valid` is the expected return value and `corrected` the expected output text. Both are checked
// in each case, so a name that passes must still be copied to the output: "ab." returns true and
// gives "ab.".
struct CorrectionCase {
  std::u16string name;
  bool valid;
  std::u16string corrected;
};

TEST(ProjectHelpers, CorrectFileName) {
  // A leading dot or space is replaced, and so is the trailing dot of "a.", yet "ab." passes, so a
  // dot at the end is not refused by itself. Replacement is one character for one: "a|b*c" becomes
  // "a_b_c" with its length kept. The empty name is refused and stays empty, so a caller cannot
  // take the corrected text as usable without looking at it.
  const CorrectionCase cases[] = {
      {u".a", false, u"_a"},       {u"a.", false, u"a_"},           {u"ab.", true, u"ab."},
      {u" x", false, u"_x"},       {u"a b", true, u"a b"},          {u"a:b", false, u"a_b"},
      {u"", false, u""},           {u"\u00e9?", false, u"\u00e9_"}, {u"\u00e9\u00e8", true, u"\u00e9\u00e8"},
      {u"a|b*c", false, u"a_b_c"},
  };
  for (const auto& c : cases) {
    WideString corrected;
    EXPECT_EQ(CorrectFileName(c.name, corrected), c.valid) << WideToUtf8(c.name);
    EXPECT_EQ(corrected, c.corrected) << WideToUtf8(c.name);
  }
}

TEST(ProjectHelpers, CorrectIdentifier) {
  const GUID other = MakeGuid("{11111111-2222-3333-4444-555555555555}");
  // The language key decides whether a leading underscore is allowed: "_x" passes for `other`, but
  // becomes "Ax" for kLetterFirstLanguageKey. The bad first character is replaced, not pushed
  // along, so "1a" gives "_a" and not "_1a".
  struct Case {
    std::u16string name;
    GUID language;
    bool valid;
    std::u16string corrected;
  } cases[] = {
      {u"_x", kLetterFirstLanguageKey, false, u"Ax"},
      {u"_x", other, true, u"_x"},
      {u"1a", other, false, u"_a"},
      {u"a-b", other, false, u"a_b"},
      {u"", other, false, u""},
  };
  for (const auto& c : cases) {
    WideString corrected;
    EXPECT_EQ(CorrectIdentifier(c.name, c.language, corrected), c.valid) << WideToUtf8(c.name);
    EXPECT_EQ(corrected, c.corrected) << WideToUtf8(c.name);
  }
  // This check takes no language and refuses a leading underscore, so it is stricter than the
  // correction above: "1a" is corrected to "_a", which then fails here.
  EXPECT_FALSE(IsValidItemIdent(u"_a"));
  EXPECT_TRUE(IsValidItemIdent(u"a_1"));
  EXPECT_FALSE(IsValidItemIdent(u"a b"));
}

TEST(ProjectHelpers, HostVersionText) {
  // The first entry spells out std::pair so that the bare braces after it have a type to convert
  // to. Major version 3 stands for a host without a text and yields an empty string, not "3.0".
  for (auto [major, text] : {std::pair{9, u"9.0"}, {4, u"4.0"}, {10, u"10.0"}, {3, u""}}) {
    host::TestHostOptions options;
    options.majorVersion = major;
    host::TestHost host(options);
    EXPECT_EQ(GetHostVersionText(host.Manager()), WideString(text)) << major;
  }
}

TEST_F(ProjectTest, PathsAndProjects) {
  auto folder = AddSibling(u"Folder");
  // The link is made in two steps: the parent goes to the constructor, and the child is then added
  // to the parent.
  auto leaf = MakeObject<host::THostProjectNode>(folder.Get(), kWidgetType, u"Leaf");
  folder->AddChild(leaf.Get());
  // The second argument is where the path starts, and that node's own name is part of the result.
  // With null the path runs from the project down.
  EXPECT_EQ(GetNodePath(leaf.Get(), folder.Get()), u"Folder/Leaf");
  EXPECT_EQ(GetNodePath(leaf.Get(), nullptr), u"Project1/Folder/Leaf");
  EXPECT_EQ(GetNodeDisplayPath(leaf.Get()), u"Project1 | Folder | Leaf");
  EXPECT_EQ(GetProjectKey(leaf.Get()), NodeKey(project.Get()));
  auto outside = MakeObject<host::THostProjectNode>(nullptr, kWidgetType, u"Loose");
  // A node with no project above it gets the null key, not an error and not its own key.
  EXPECT_EQ(GetProjectKey(outside.Get()), GUID_NULL);
  EXPECT_EQ(GetProjectLanguage(nullptr, Manager()), GetCurrentLanguageKey(Manager()));
  // Child names are matched without regard to case, unlike the file names in the next test.
  EXPECT_TRUE(FindChildNodeByName(project.Get(), u"FOLDER"));
  EXPECT_TRUE(HasChildOfType(project.Get(), kWidgetType));
  EXPECT_FALSE(HasChildOfType(project.Get(), kFixedType));
  EXPECT_TRUE(HasChildWithInstance(project.Get(), folder.Get()));
  // The search looks at direct children and does not descend: the leaf is a grandchild of the
  // project, so it is not found.
  EXPECT_FALSE(HasChildWithInstance(project.Get(), leaf.Get()));
  // The current project is derived from the current node, which here lies two levels below it.
  host.Projects().SetCurrentNode(leaf.Get());
  EXPECT_EQ(GetCurrentProject(Manager()).Get(), static_cast<IpwProjectNode*>(project.Get()));
  folder->ClearChildren();
}

TEST_F(ProjectTest, NodeByFileNameWalksTheOpenSuite) {
  auto a = AddSibling(u"A");
  auto b = AddSibling(u"B");
  // The lookup goes by the text in attribute 0, not by the node's name: this node is called "B"
  // and is found as "/data/b.pwi".
  b->SetAttributeValue(0, OleVariant(u"/data/b.pwi"));
  EXPECT_FALSE(FindNodeByFileName(Manager(), u"/data/b.pwi", nullptr));  // no suite open
  host.Projects().SetSuiteRoot(project.Get());
  host.Projects().SetSuiteOpen(true);
  EXPECT_EQ(FindNodeByFileName(Manager(), u"/data/b.pwi", nullptr).Get(), static_cast<IpwProjectNode*>(b.Get()));
  EXPECT_FALSE(FindNodeByFileName(Manager(), u"/data/B.pwi",
                                  nullptr));  // file names are case-sensitive here
}

TEST_F(ProjectTest, DuplicateKeysAreReported) {
  const GUID shared = MakeGuid("{ABCDEF00-0000-0000-0000-000000000001}");
  AddSibling(u"One");
  // Nodes with distinct keys pass without a message. This run comes first so that the single
  // message counted below must belong to the second check.
  EXPECT_TRUE(CheckDuplicateKeys(Manager(), project.Get()));
  EXPECT_TRUE(host.Messenger().Messages().empty());
  auto x = MakeObject<host::THostProjectNode>(project.Get(), kWidgetType, u"X", shared);
  auto y = MakeObject<host::THostProjectNode>(project.Get(), kWidgetType, u"Y", shared);
  project->AddChild(x.Get());
  project->AddChild(y.Get());
  EXPECT_FALSE(CheckDuplicateKeys(Manager(), project.Get()));
  auto messages = host.Messenger().Messages();
  // Both nodes go into one message, listed under their common key by display path. The count is
  // asserted because the next lines index the first message.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text,
            u"The following project elements have the same "
            u"keys:\r\n\r\n{ABCDEF00-0000-0000-0000-000000000001}\r\n"
            u"Project1 | X\r\nProject1 | Y\r\n\r\n\r\nThe project suite (or "
            u"project) cannot be opened.");
  EXPECT_EQ(messages[0].helpContext, 4165);
}

TEST_F(ProjectTest, CanAddExistingNodeRefusesSuiteKeys) {
  auto inSuite = AddSibling(u"In");
  host.Projects().SetSuiteRoot(project.Get());
  host.Projects().SetSuiteOpen(true);
  // The copy differs from the node in the suite by name and has no parent, so the shared key is
  // what gets it refused. The refusal comes back as the return value, with no message shown.
  auto copy = MakeObject<host::THostProjectNode>(nullptr, kWidgetType, u"Copy", NodeKey(inSuite.Get()));
  EXPECT_FALSE(CanAddExistingNode(Manager(), copy.Get()));
  auto fresh = MakeObject<host::THostProjectNode>(nullptr, kWidgetType, u"Fresh");
  EXPECT_TRUE(CanAddExistingNode(Manager(), fresh.Get()));
  EXPECT_TRUE(host.Messenger().Messages().empty());
}

TEST_F(ProjectTest, SupportedChildExtensions) {
  // An extension shared by several child types appears once. The order ignores case: ".pwi" stands
  // between ".pwEvents" and ".pwStores", where a plain character comparison would put it after
  // both.
  auto extensions = GetSupportedChildExtensions(Manager(), project.Get());
  // Widget, Single and Fixed share ".wdg"; the host's Item adds ".pwi", its Stores ".pwStores",
  // its Events ".pwEvents".
  EXPECT_EQ(extensions, (std::vector<WideString>{u".pwEvents", u".pwi", u".pwStores", u".wdg"}));
}

}  // namespace
}  // namespace pw::test
