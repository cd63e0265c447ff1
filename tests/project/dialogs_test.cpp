// The project tree's dialogs through the host's dialog service.
#include "project/nodes/dialogs.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/project/project_fixture.h"
#include "tests/support/scratch_dir.h"

namespace pw::test {
namespace {

using namespace project;

// The filter has a combined entry first, then one entry per type, then all files. Patterns are not
// merged, so three types sharing ".wdg" list it three times. The second half narrows the types
// down to one and runs the dialog itself.
TEST_F(ProjectTest, AddExistingChildOffersTheParentsTypes) {
  // The project takes the host's Item (".pwi"), Stores (".pwStores") and Events (".pwEvents") and
  // the tests' Widget, Single, Fixed (all ".wdg").
  EXPECT_EQ(AddExistingChildFilter(Manager(), project.Get()),
            u"All Supported Child Files (*.pwi; *.pwStores; *.pwEvents; *.wdg; *.wdg; *.wdg)|*.pwi; *.pwStores; "
            u"*.pwEvents; *.wdg; *.wdg; *.wdg|Item File (*.pwi)|*.pwi|Stores File (*.pwStores)|*.pwStores|Events File "
            u"(*.pwEvents)|*.pwEvents|Widget Item File (*.wdg)|*.wdg|Single Item File (*.wdg)|*.wdg|Settings Item File "
            u"(*.wdg)|*.wdg|All Files (*.*)|*.*");
  // A single-instance type the parent holds is left out; one type left gives its entry alone.
  AddSibling(u"Single1", kSingleType);
  AddSibling(u"Settings", kFixedType);
  // Shrinking the list drops the Fixed type. Single is already held by the project, so once the
  // host's types are gone Widget alone remains and the combined entry disappears.
  types->Types().resize(2);                                                   // Widget and Single
  // Relies on the host's list being the first one registered.
  host.Projects().RemoveItemTypes(host.Projects().ItemTypeLists()[0].Get());  // the host's own
  EXPECT_EQ(AddExistingChildFilter(Manager(), project.Get()), u"Widget Item File (*.wdg)|*.wdg|All Files (*.*)|*.*");
  host.Dialogs().QueueAnswer({true, u"/x/a.wdg"});
  // The string works both ways: its value on entry becomes the dialog's initial path, and an
  // accepted answer replaces it.
  WideString names = u"/given/";
  EXPECT_TRUE(ShowAddExistingChildDialog(Manager(), project.Get(), names));
  EXPECT_EQ(names, u"/x/a.wdg");
  auto shown = host.Dialogs().Dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, u"Add Existing Child - Project1");
  EXPECT_EQ(shown[0].options, 0x80044);
  EXPECT_EQ(shown[0].initial, u"/given/");
}

// With dialogs off, the result rests on the name passed in. "ok.wdg" is accepted and "a|b.wdg" is
// refused for its "|", and neither call may reach the dialog service.
TEST_F(ProjectTest, SaveWithoutDialogsChecksTheName) {
  ScratchDir dir;
  host.SetInteractive(false);
  WideString name = dir.File("ok.wdg");
  EXPECT_TRUE(ShowSaveFileDialog(Manager(), u"Save", u"", u".wdg", name, true));
  WideString bad = dir.File("a|b.wdg");
  EXPECT_FALSE(ShowSaveFileDialog(Manager(), u"Save", u"", u".wdg", bad, true));
  EXPECT_TRUE(host.Dialogs().Dialogs().empty());
}

TEST_F(ProjectTest, SaveAsOfAFixedNameChoosesOnlyTheFolder) {
  ScratchDir dir;
  auto node = MakeNode(kFixedType, nullptr, u"Settings");
  IpwProjectNode* n = static_cast<IpwProjectNodeInternal*>(node.Get());
  std::ofstream(dir.Utf8File("Settings.wdg")) << "x";
  // For a fixed name the queued answer is a folder, not a file. The function adds "Settings.wdg"
  // to it, which here meets the file written above and is refused.
  host.Dialogs().QueueAnswer({true, dir.Wide()});
  WideString file = u"/old/Settings.wdg";
  EXPECT_FALSE(ShowSaveAsDialog(Manager(), n, file, {}, true));
  EXPECT_EQ(host.Messenger().Messages().back().text,
            u"A file with the name 'Settings' already exists on disk at this location.");
  EXPECT_EQ(host.Dialogs().Dialogs().back().title, u"Select the folder that will store the 'Settings.wdg' file.");
  // No such file exists under "sub", so the same call now succeeds and stores the joined path in
  // the caller's string.
  host.Dialogs().QueueAnswer({true, dir.Wide() + u"/sub"});
  EXPECT_TRUE(ShowSaveAsDialog(Manager(), n, file, {}, true));
  EXPECT_EQ(file, dir.Wide() + u"/sub/Settings.wdg");
  // A numbered type saves through the save dialog with its extension.
  auto widget = MakeNode(kWidgetType, nullptr, u"W1");
  // Here the answer is a complete file name, because a type whose name may change goes through the
  // ordinary save dialog.
  host.Dialogs().QueueAnswer({true, u"/new/W1.wdg"});
  WideString target;
  EXPECT_TRUE(ShowSaveAsDialog(Manager(), static_cast<IpwProjectNodeInternal*>(widget.Get()), target, {}, false));
  EXPECT_EQ(host.Dialogs().Dialogs().back().title, u"Save Widget Item As");
  EXPECT_EQ(host.Dialogs().Dialogs().back().filter, u"Widget Item File (*.wdg)|*.wdg|All Files (*.*)|*.*");
  EXPECT_EQ(host.Dialogs().Dialogs().back().options, 0x80006);
}

}  // namespace
}  // namespace pw::test
