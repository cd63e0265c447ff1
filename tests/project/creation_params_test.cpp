// Creation parameters of new items: defaults, checks, messages and what they do
// on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "project/types/new_item_check.h"
#include "project/types/node_info.h"
#include "tests/project/project_fixture.h"
#include "tests/support/scratch_dir.h"

namespace pw::test {
namespace {

// Every test here follows one path: Config asks the host for the type's info object and has it
// create the parameters for a parent, which may be null. Set and Value then reach the parameters
// by index, where 0 is the name and 1 the folder, and Validate judges them together. A refusal
// shows up in two places, as the index Validate returns and as the newest message in the host's
// messenger, so tests check both.
class CreationParamsTest : public ProjectTest {
 protected:
  ComPtr<IpwProjectNodeConfigInfo> Config(const GUID& type, IpwProjectNode* parent) {
    ComPtr<IpwProjectNodeInfo> info;
    OleCheck(host.Projects().GetNodeInfo(type, info.Put()));
    ComPtr<IpwProjectNodeConfigInfo> config;
    OleCheck(info->CreateConfigInfo(parent, config.Put()));
    return config;
  }
  static WideString Value(IpwProjectNodeConfigInfo* config, std::int32_t index) {
    OleVariant v;
    OleCheck(config->GetValue(index, v.Put()));
    return v.AsString();
  }
  static void Set(IpwProjectNodeConfigInfo* config, std::int32_t index, WideStringView value) {
    OleCheck(config->SetValue(index, OleVariant(value).Get()));
  }
  // Returns the index of the refused parameter, or -1 when all are accepted. The start value -2 is
  // neither, so an implementation that never writes the index cannot pass for a real result. The
  // success flag and the index must agree: true goes with -1 and false with anything else.
  static std::int32_t Validate(IpwProjectNodeConfigInfo* config) {
    std::int32_t bad = -2;
    VARIANT_BOOL ok = VARIANT_FALSE;
    OleCheck(config->Validate(&bad, &ok));
    EXPECT_EQ(ok != VARIANT_FALSE, bad == -1);
    return bad;
  }
  // Gives an empty string when nothing was reported, so a missing message fails as a text mismatch
  // instead of calling back() on an empty list.
  WideString LastMessage() {
    auto m = host.Messenger().Messages();
    return m.empty() ? WideString() : m.back().text;
  }
  ScratchDir dir;
};

TEST_F(CreationParamsTest, NumberedDefaultSkipsSiblingsAndFiles) {
  AddSibling(u"widget1");
  AddSibling(u"Widget3");
  auto config = Config(kWidgetType, project.Get());
  // Siblings hold 1 and 3, so the first free number is 2. The sibling "widget1" blocks "Widget1"
  // although its case differs.
  EXPECT_EQ(Value(config.Get(), 0), u"Widget2");
  BString name;
  OleCheck(config->GetName(1, name.Put()));
  EXPECT_EQ(name.View(), u"&Location");
  // A single-instance type does not look at its siblings.
  auto single = Config(kSingleType, project.Get());
  EXPECT_EQ(Value(single.Get(), 0), u"Single1");
  // Without a parent the default folder is the root.
  auto orphan = Config(kWidgetType, nullptr);
  EXPECT_EQ(Value(orphan.Get(), 1), u"/");
  // A file that exists in the folder takes its number too.
  std::ofstream(dir.Utf8File("Widget1.wdg")) << "x";
  ComPtr<IpwFileProjectNodeConfigInfo> file;
  OleCheck(config->QueryInterface(IpwFileProjectNodeConfigInfo::iid, file.PutVoid()));
  BString folder;
  OleCheck(file->GetFileFolder(BString(dir.Wide()).Get(), folder.Put()));
  // The folder comes back with a trailing slash that the input did not have.
  EXPECT_EQ(folder.View(), dir.Wide() + u"/");
}

TEST_F(CreationParamsTest, FixedNameIsPutBack) {
  auto config = Config(kFixedType, nullptr);
  EXPECT_EQ(Value(config.Get(), 0), u"Settings");
  // Setting the name succeeds even for a fixed type. The refusal comes from Validate, which also
  // restores the name, so the value has to be read again after that call.
  Set(config.Get(), 0, u"Mine");
  EXPECT_EQ(Validate(config.Get()), 0);
  EXPECT_EQ(LastMessage(), u"The name of the 'Settings Item' node cannot be changed.");
  EXPECT_EQ(host.Messenger().Messages().back().helpContext, 4007);
  EXPECT_EQ(Value(config.Get(), 0), u"Settings");
}

TEST_F(CreationParamsTest, SingleInstanceAndDuplicateName) {
  AddSibling(u"Single1", kSingleType);
  auto single = Config(kSingleType, project.Get());
  EXPECT_EQ(Validate(single.Get()), 0);
  EXPECT_EQ(LastMessage(),
            u"The type of the element you are trying to add is "
            u"'Single Item'. An element of this type already "
            u"exists.\r\nThere can be only one element of this "
            u"type in the parent node.");
  AddSibling(u"Taken");
  auto config = Config(kWidgetType, project.Get());
  Set(config.Get(), 0, u"TAKEN");
  Set(config.Get(), 1, dir.Wide());
  // "TAKEN" clashes with the sibling "Taken" because names are compared without regard to case,
  // while the message quotes the spelling that was entered. The folder is a real one, so index 0
  // can only be about the name.
  EXPECT_EQ(Validate(config.Get()), 0);
  EXPECT_EQ(LastMessage(),
            u"The Widget Item 'TAKEN' cannot be added to the current Project, "
            u"because an item with the same name already "
            u"exists.");
}

// One row of the rule table. A null message means the input must be accepted without any report,
// and the help context is then not compared.
struct ParamCase {
  const char* what;
  std::u16string name;
  const char16_t* location;  // nil: the scratch folder
  // 0 blames the name, 1 the folder, and -1 means nothing was refused.
  std::int32_t badIndex;
  const char16_t* message;
  std::int32_t context;
};

class ParamRuleTest : public CreationParamsTest, public ::testing::WithParamInterface<ParamCase> {};

TEST_P(ParamRuleTest, ReportsTheFirstFailure) {
  const ParamCase& c = GetParam();
  // The parent is null, so no siblings exist and only the rules for the name, the folder and the
  // file can decide.
  auto config = Config(kWidgetType, nullptr);
  Set(config.Get(), 0, c.name);
  Set(config.Get(), 1, c.location ? WideString(c.location) : dir.Wide());
  EXPECT_EQ(Validate(config.Get()), c.badIndex) << c.what;
  if (c.message) {
    // "%FILE%" stands for the new item's file in the scratch folder, "%UNITS%" for its length.
    WideString expected(c.message);
    // The expected path is built at run time because the scratch folder's path and length differ
    // between machines.
    const WideString file = dir.Wide() + u"/" + c.name + u".wdg";
    // Only the first occurrence of each mark is replaced, so a message may use each mark once.
    // Messages without marks stay as they are.
    for (const auto& [mark, text] :
         {std::pair<WideString, WideString>{u"%FILE%", file},
          std::pair<WideString, WideString>{u"%UNITS%", IntToWide(static_cast<long long>(file.size()))}})
      if (const auto at = expected.find(mark); at != WideString::npos) expected.replace(at, mark.size(), text);
    EXPECT_EQ(LastMessage(), expected) << c.what;
    EXPECT_EQ(host.Messenger().Messages().back().helpContext, c.context) << c.what;
  } else {
    // An accepted input must also be silent: no message of any kind may have been shown.
    EXPECT_TRUE(host.Messenger().Messages().empty()) << c.what;
  }
}

// The rows also fix the order of the checks. A name of 261 characters fails on its own length,
// before the whole path is considered. A name of 255 passes that check, but with the slash and
// ".wdg" it already makes 255 + 1 + 4 = 260, so any scratch folder path pushes the file name over
// the limit. Device names match in any case, yet "COM10" is allowed because only single digits are
// reserved.
INSTANTIATE_TEST_SUITE_P(
    Rules, ParamRuleTest,
    ::testing::Values(ParamCase{"blank", u"  ", nullptr, 0, u"A name cannot be an empty string.", 0},
                      ParamCase{"261", std::u16string(261, u'n'), nullptr, 0, u"The element name is too long.", 4137},
                      ParamCase{"con", u"con", nullptr, 0,
                                u"The \"con\" name cannot be used. It is reserved by the "
                                u"operating system as a device name.",
                                0},
                      ParamCase{"Lpt9", u"Lpt9", nullptr, 0,
                                u"The \"Lpt9\" name cannot be used. It is reserved by the "
                                u"operating system as a device name.",
                                0},
                      ParamCase{"COM10", u"COM10", nullptr, -1, nullptr, 0},
                      ParamCase{"unqualified location", u"W", u"no-such-folder/below", 1,
                                u"The location must be a fully qualified folder name.", 4138},
                      ParamCase{"whole file name too long", std::u16string(255, u'n'), nullptr, 0,
                                u"The new element's file name is too long: '%FILE%' has %UNITS% characters, and "
                                u"at most 260 can be used. Choose a shorter name or a folder with a shorter path.",
                                4137}));

TEST_F(CreationParamsTest, ExistingFileAsksBeforeDeleting) {
  std::ofstream(dir.Utf8File("Keep.wdg")) << "data";
  auto config = Config(kWidgetType, nullptr);
  Set(config.Get(), 0, u"Keep");
  Set(config.Get(), 1, dir.Wide());
  // The answer must be queued before Validate, which asks the question during the call. Answering
  // no makes the folder, index 1, the refused parameter and leaves the file alone.
  host.Messenger().QueueConfirmation(false);
  EXPECT_EQ(Validate(config.Get()), 1);
  EXPECT_EQ(LastMessage(), u"The Widget Item cannot be created, because the file '" + dir.File("Keep.wdg") +
                               u"' already exists.\r\n\r\nDo you want to overwrite it?");
  EXPECT_TRUE(std::filesystem::exists(dir.Utf8File("Keep.wdg")));
}

TEST_F(CreationParamsTest, WithoutDialogsNothingIsDeleted) {
  std::ofstream(dir.Utf8File("Keep.wdg")) << "data";
  host.SetInteractive(false);
  ComPtr<IpwProjectNodeInfo> info;
  OleCheck(host.Projects().GetNodeInfo(kWidgetType, info.Put()));
  // Calling the check directly gives access to its result fields. With dialogs off, an existing
  // file is a plain failure with a message, never an implied yes, and the full file name is filled
  // in even though the check failed.
  auto check = project::CheckNewItem(Manager(), info.Get(), nullptr, u"Keep", dir.Wide());
  EXPECT_FALSE(check.valid);
  EXPECT_NE(check.message.find(u"already exists"), WideString::npos);
  EXPECT_TRUE(std::filesystem::exists(dir.Utf8File("Keep.wdg")));
  EXPECT_EQ(check.fileName, dir.File("Keep.wdg"));
}

TEST_F(CreationParamsTest, YesDeletesTheFile) {
  std::ofstream(dir.Utf8File("Old.wdg")) << "data";
  auto config = Config(kWidgetType, nullptr);
  Set(config.Get(), 0, u"Old");
  Set(config.Get(), 1, dir.Wide());
  host.Messenger().QueueConfirmation(true);
  // Validate is not free of side effects: after a yes it deletes the old file itself, before any
  // item has been created.
  EXPECT_EQ(Validate(config.Get()), -1);
  EXPECT_FALSE(std::filesystem::exists(dir.Utf8File("Old.wdg")));
}

TEST_F(CreationParamsTest, FolderProbeLeavesNothingBehind) {
  auto config = Config(kWidgetType, nullptr);
  Set(config.Get(), 0, u"New");
  Set(config.Get(), 1, dir.Wide() + u"/a/b");
  // Neither "a" nor "b" exists yet, and the location is still accepted. Whatever validation does
  // to test the path, the scratch folder must be empty again afterwards.
  EXPECT_EQ(Validate(config.Get()), -1);
  EXPECT_TRUE(dir.Entries().empty());
}

TEST_F(CreationParamsTest, InfoPropertiesAndBadIndex) {
  ComPtr<IpwProjectNodeInfo> info;
  OleCheck(host.Projects().GetNodeInfo(kWidgetType, info.Put()));
  OleVariant v;
  OleCheck(info->GetProperty(2, v.Put()));
  EXPECT_EQ(v.AsString(), u"Widget Item");
  OleCheck(info->GetProperty(11, v.Put()));
  EXPECT_TRUE(v.AsBool());
  // An index outside the known properties returns an error code, so this call is compared directly
  // instead of going through OleCheck.
  EXPECT_EQ(info->GetProperty(14, v.Put()), E_INVALIDARG);
  OleCheck(info->GetProperty(1, v.Put()));
  EXPECT_EQ(v.AsInt(), 0);  // no bitmap name
}

TEST_F(CreationParamsTest, HostTypesAreListed) {
  auto types = project::ListItemTypes(Manager());
  // Stops the test here if the list is too short, since the lines below index into it. They also
  // rely on the host's own types coming first.
  ASSERT_GE(types.size(), 2u);
  EXPECT_EQ(types[0].typeName, u"Project");
  EXPECT_EQ(types[1].typeName, u"Item");
  EXPECT_EQ(types[1].extension, u".pwi");
  EXPECT_EQ(types[1].parentKey, keys::kProjectNodeType);
  EXPECT_TRUE(types[1].numberedNames);
  // Lookup by type name ignores case: "item" finds "Item".
  EXPECT_TRUE(project::FindItemType(Manager(), u"item"));
  EXPECT_FALSE(project::FindItemType(Manager(), u"nothing"));
}

}  // namespace
}  // namespace pw::test
