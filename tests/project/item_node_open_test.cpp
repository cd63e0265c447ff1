// Opening item files: signature and version checks, a missing file written at once, the unsaved
// copy, Quiet, a load that fails after reading.
#include <sys/stat.h>

#include "core/options/options_tree.h"
#include "tests/project/item_node_fixture.h"

namespace pw::test {
namespace {

using project::TpwNodeFileStorage;

// Item files with a chosen signature, version and value are put on disk and opened, and the tests
// check the error code, the messages shown, the storage and the bytes left in the file. Questions
// the host will ask during an open need their answers queued beforehand. Messages and questions
// pile up in the host, so table-driven tests compare with the count taken before each case.
// Several tests open or save a second time, to show that a refused open leaves nothing that could
// overwrite the file and that accepted data reaches it.
TEST_F(ItemNodeTest, OpenChecksSignatureAndVersion) {
  struct Case {
    const char* what;
    const char16_t* signature;
    const char16_t* version;
    bool opens;
    bool modified;  // an older version is brought up to the current one: the next save writes it
    std::int32_t error;
    const char* message;  // a part of the one message shown; nil: none
  } cases[] = {
      {"signature in other case", u"{e96aee9e-8fe9-4ada-bdab-53aee029022e}", u"9.0", true, false, 0, nullptr},
      {"an older release", u"{E96AEE9E-8FE9-4ADA-BDAB-53AEE029022E}", u"8.0", true, true, 0, nullptr},
      {"a newer release", u"{E96AEE9E-8FE9-4ADA-BDAB-53AEE029022E}", u"10.0", false, false, 106, "newer version"},
      {"an unknown version", u"{E96AEE9E-8FE9-4ADA-BDAB-53AEE029022E}", u"3.5", false, false, 105,
       "unknown data format"},
      {"an empty version", u"{E96AEE9E-8FE9-4ADA-BDAB-53AEE029022E}", u"", false, false, 105, "unknown data format"},
      {"another type", u"{0B1D1C39-6D0E-4E0B-8A0B-8C1E5E2C0001}", u"9.0", false, false, 103, "not a valid"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string name = "Case" + std::to_string(n++) + ".pwi";
    WriteItemFile(name, u"v", c.version, c.signature);
    // The bytes are kept so that the end of the round can show the file untouched, even for the
    // older version that opens as modified.
    std::string before = ReadFileBytes(dir.Utf8File(name));
    std::size_t messagesBefore = Messages().size();
    auto node = MakeFileNode();
    EXPECT_EQ(node->ReloadFromFileName(dir.File(name), false), c.opens) << c.what;
    // Version 10.0 must give 106, newer, while 3.5 and an empty version give 105, unknown. As
    // plain text "10.0" sorts before "9.0", so this row also catches versions compared as strings.
    EXPECT_EQ(node->ErrorCode(), c.error) << c.what;
    auto messages = Messages();
    if (c.message) {
      ASSERT_EQ(messages.size(), messagesBefore + 1) << c.what;
      EXPECT_NE(WideToUtf8(messages.back()).find(c.message), std::string::npos) << WideToUtf8(messages.back());
    } else {
      EXPECT_EQ(messages.size(), messagesBefore) << c.what;
    }
    // A refused open must leave the storage closed, or a later save could write over a file that
    // was never accepted.
    EXPECT_EQ(node->FileStorage()->Closed(), !c.opens) << c.what;
    if (c.opens) {
      EXPECT_EQ(node->value, u"v");
      EXPECT_EQ(node->IsModified(), c.modified) << c.what;
    }
    // Opening never writes.
    EXPECT_EQ(ReadFileBytes(dir.Utf8File(name)), before) << c.what;
  }
}

// What lies in the file's place decides the open, whatever the path looks like: an item file
// opens with the snapshot of the bytes it was read from; a folder and a FIFO are refused with what
// they are (neither is read as empty, waited on or made); nothing there makes the file at once.
TEST_F(ItemNodeTest, WhatLiesInTheFilesPlaceDecidesTheOpen) {
  WriteItemFile("Item.pwi", u"v");
  ASSERT_EQ(::mkdir(dir.Utf8File("Folder.pwi").c_str(), 0755), 0);
  // Opening a FIFO for reading normally waits until someone opens it for writing, so code that
  // simply opened the path would hang here.
  ASSERT_EQ(::mkfifo(dir.Utf8File("Fifo.pwi").c_str(), 0600), 0);
  // The folder has to exist for "sub/../Item.pwi" to resolve, since the system walks through sub
  // before it goes back up.
  ASSERT_EQ(::mkdir(dir.Utf8File("sub").c_str(), 0755), 0);
  struct Case {
    const char* path;
    bool opens;
    std::int32_t error;
    const char* text;  // a part of the node's error message or of the message shown
  } cases[] = {
      {"Item.pwi", true, 0, nullptr},
      {"sub/../Item.pwi", true, 0, nullptr},
      {"Folder.pwi", false, project::kErrInvalidFormat, "is a folder, not a file."},
      {"Fifo.pwi", false, project::kErrException, "Cannot open the '"},
      {"New.pwi", true, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::size_t messagesBefore = Messages().size();
    auto node = MakeFileNode();
    EXPECT_EQ(node->ReloadFromFileName(dir.File(c.path), true, true), c.opens);
    EXPECT_EQ(node->ErrorCode(), c.error);
    if (c.text) {
      // The text may be in the node's error message or in a message shown, so both are joined
      // before the search. Only messages added in this round are taken, so an earlier case cannot
      // satisfy the check.
      std::string said = WideToUtf8(node->ErrorMessage());
      for (std::size_t i = messagesBefore; i < Messages().size(); ++i) said += WideToUtf8(Messages()[i]);
      EXPECT_NE(said.find(c.text), std::string::npos) << said;
    }
    if (c.opens) {
      // For New.pwi this compares with the file the open has just written, and for the others with
      // the one already there.
      EXPECT_EQ(node->FileStorage()->Snapshot().crc, project::FileCRC32(dir.File(c.path)));
      // Without this check, two zero values would pass the comparison above.
      EXPECT_NE(node->FileStorage()->Snapshot().crc, 0u);
    }
  }
  // The word struct is needed here because a function has the same name. The checks below show
  // that the refused folder and FIFO were not replaced by a file.
  struct stat st {};
  ASSERT_EQ(::stat(dir.Utf8File("Folder.pwi").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ASSERT_EQ(::stat(dir.Utf8File("Fifo.pwi").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// CheckDataVersion returns false for both files, and the flag tells the two refusals apart: an
// empty version leaves it as it was, while 3.0 sets it to false.
TEST_F(ItemNodeTest, EmptyVersionLeavesTheFlag) {
  WriteItemFile("A.pwi", u"v", u"");
  auto node = Open(dir.File("Other.pwi"));
  ASSERT_TRUE(node);
  auto builder = CreateOptionsBuilder();
  // The node supplies the reader for its file format, and the builder's root then gives access to
  // the file's data. The node itself was opened on another file, so the data checked is not its
  // own.
  builder->SetReader(node->CreateOptionsReader(dir.File("A.pwi")).Get());
  bool flag = true;
  EXPECT_FALSE(node->CheckDataVersion(builder->GetRoot().Get(), flag));
  EXPECT_TRUE(flag);
  // Set to true again, so that the false expected below must come from the second check.
  flag = true;
  WriteItemFile("B.pwi", u"v", u"3.0");
  auto other = CreateOptionsBuilder();
  other->SetReader(node->CreateOptionsReader(dir.File("B.pwi")).Get());
  EXPECT_FALSE(node->CheckDataVersion(other->GetRoot().Get(), flag));
  EXPECT_FALSE(flag);
}

TEST_F(ItemNodeTest, MissingFileIsWrittenAtOnce) {
  auto node = Open(dir.File("New.pwi"));
  ASSERT_TRUE(node);
  EXPECT_EQ(node->Name(), u"New");
  // The node was written during the open, so it already matches its file and has nothing left to
  // save.
  EXPECT_FALSE(node->IsModified());
  EXPECT_EQ(node->FileStorage()->Snapshot().crc, project::FileCRC32(dir.File("New.pwi")));
  // It opens again as an item of its type.
  auto again = Open(dir.File("New.pwi"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->ErrorCode(), 0);
}

// The host's own item type keeps no properties of its own: its files are recognised.
TEST_F(ItemNodeTest, FilesOfTheHostsTypesAreRecognised) {
  // Both types go through the same steps, each with a new key and with the extension that fits it:
  // .pwi for an item, .pwp for a project.
  for (const GUID& type : {host::kItemNodeType, keys::kProjectNodeType}) {
    GUID key{};
    OleCheck(CreateGuid(key));
    auto node = MakeObject<project::TpwProjectNode>(nullptr, type, key, project::kFileStorageKind);
    OleCheck(node->Initialize(host.Manager()));
    WideString name = dir.File(type == host::kItemNodeType ? "Item.pwi" : "Project.pwp");
    ASSERT_TRUE(node->ReloadFromFileName(name, false));
    EXPECT_TRUE(project::IsProjectItemFileFormat(name));
    // Saved again under another name.
    WideString other = dir.File(type == host::kItemNodeType ? "Other.pwi" : "Other.pwp");
    // Zero means success. The copy under the other name must carry enough to be recognised by
    // itself.
    EXPECT_EQ(node->FileStorage()->SaveToFile(other, false), 0);
    EXPECT_TRUE(project::IsProjectItemFileFormat(other));
    // This node was made outside the fixture's helpers, so each round finalizes its own.
    node->Finalize();
  }
}

TEST_F(ItemNodeTest, QuietAndInvalidFiles) {
  WriteFileBytes(dir.Utf8File("Junk.pwi"), "not xml at all");
  auto node = MakeFileNode();
  // The second argument makes the open quiet. The same junk fails both times, but only the second
  // call, with false, shows a message.
  EXPECT_FALSE(node->ReloadFromFileName(dir.File("Junk.pwi"), true));
  EXPECT_TRUE(Messages().empty());
  EXPECT_FALSE(node->ReloadFromFileName(dir.File("Junk.pwi"), false));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(ReadFileBytes(dir.Utf8File("Junk.pwi")), "not xml at all");
  // A later save has nothing bound to write over the file.
  node->SetValue(u"x");
  EXPECT_EQ(ReadFileBytes(dir.Utf8File("Junk.pwi")), "not xml at all");
}

TEST_F(ItemNodeTest, FailedLoadAfterReadingLeavesTheStorageClosed) {
  WriteItemFile("A.pwi", u"old");
  std::string before = ReadFileBytes(dir.Utf8File("A.pwi"));
  auto node = MakeFileNode();
  // Makes the load fail after the file has been read, so the node may already hold part of the
  // data.
  node->failLoad = true;
  EXPECT_FALSE(node->ReloadFromFileName(dir.File("A.pwi"), false));
  EXPECT_EQ(node->ErrorCode(), project::kErrException);
  EXPECT_TRUE(node->FileStorage()->Closed());
  EXPECT_EQ(node->FileStorage()->Data(), nullptr);
  node->failLoad = false;
  node->SetValue(u"partial");
  // The switch is off again, so the save is refused because the storage is closed. If it had
  // stayed open, the partial value would replace "old" in the file.
  EXPECT_NE(node->SaveToOwnFileResult(), 0);
  EXPECT_EQ(ReadFileBytes(dir.Utf8File("A.pwi")), before);
}

TEST_F(ItemNodeTest, UnsavedCopy) {
  // The whole file name including its extension comes first, then the suffix, so the copy lies
  // next to its file.
  const std::string copy = "A.pwi.~$pwUnsaved$";
  struct Case {
    const char* what;
    bool validCopy;
    bool interactive;
    // Any value from 0 up means that one question is expected; 1 answers yes, and 0 answers no.
    int answer;  // -1: not asked
    const char16_t* value;
    bool copyStays;
    bool modified;
  } cases[] = {
      {"yes", true, true, 1, u"unsaved", false, true},
      {"no", true, true, 0, u"saved", false, false},
      {"a damaged copy", false, true, -1, u"saved", false, false},
      {"without dialogs", true, false, -1, u"saved", true, false},
  };
  for (const auto& c : cases) {
    // An earlier round may have changed or removed these files, so both are written anew for each
    // case.
    WriteItemFile("A.pwi", u"saved");
    if (c.validCopy) {
      WriteItemFile(copy, u"unsaved");
    } else {
      WriteFileBytes(dir.Utf8File(copy), "<broken");
    }
    host.SetInteractive(c.interactive);
    std::size_t asked = host.UnsavedFiles().Questions().size();
    // The question comes up inside Open, so its answer must be waiting before the call.
    if (c.answer >= 0) host.UnsavedFiles().QueueAnswer(c.answer == 1);
    auto node = Open(dir.File("A.pwi"));
    ASSERT_TRUE(node) << c.what;
    // Yes loads the copy and no loads the file; a damaged copy is passed over without a question.
    // Without dialogs the file is loaded as well, but the copy stays, as nobody could decide about
    // it.
    EXPECT_EQ(node->value, c.value) << c.what;
    EXPECT_EQ(host.UnsavedFiles().Questions().size(), asked + (c.answer >= 0 ? 1 : 0)) << c.what;
    EXPECT_EQ(project::FileExistsName(dir.File(copy)), c.copyStays) << c.what;
    // After a yes the node holds "unsaved" while A.pwi still holds "saved", so it has to count as
    // modified.
    EXPECT_EQ(node->IsModified(), c.modified) << c.what;
    // The node is closed before the next round writes the same two files again.
    Finalize(node.Get());
  }
  host.SetInteractive(true);
}

TEST_F(ItemNodeTest, RefusedLoadKeepsTheUnsavedCopy) {
  WriteItemFile("A.pwi", u"saved", u"10.0");
  WriteItemFile("A.pwi.~$pwUnsaved$", u"unsaved", u"10.0");
  host.UnsavedFiles().QueueAnswer(true);
  auto node = MakeFileNode();
  EXPECT_FALSE(node->ReloadFromFileName(dir.File("A.pwi"), false));
  // The user chose the copy, but version 10.0 is too new to load. The copy must outlive the
  // failure, as it is the only place that holds "unsaved".
  EXPECT_TRUE(project::FileExistsName(dir.File("A.pwi.~$pwUnsaved$")));
}

TEST_F(ItemNodeTest, OpenedFromTheCopySavesToTheRealFile) {
  WriteItemFile("A.pwi", u"saved");
  WriteItemFile("A.pwi.~$pwUnsaved$", u"unsaved");
  host.UnsavedFiles().QueueAnswer(true);
  auto node = Open(dir.File("A.pwi"));
  ASSERT_TRUE(node);
  // The node was read from the copy but stays bound to A.pwi, so the save goes there.
  EXPECT_EQ(node->SaveToOwnFileResult(), 0);
  // No answer is queued for this open: the copy went away when it was accepted, so there is
  // nothing to ask about.
  auto again = Open(dir.File("A.pwi"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->value, u"unsaved");
  EXPECT_FALSE(node->IsModified());
}

TEST_F(ItemNodeTest, ProjectServiceHearsLoadsAndSaves) {
  auto node = Open(dir.File("A.pwi"));
  ASSERT_TRUE(node);
  auto notices = host.ProjectService().Notices();
  EXPECT_EQ(std::count(notices.begin(), notices.end(), u"BeforeLoad A"), 1);
  // One save during an open, because A.pwi did not exist and was written at once.
  EXPECT_EQ(std::count(notices.begin(), notices.end(), u"BeforeSave A"), 1);
  // Unsaved changes the host holds count as the node's.
  EXPECT_FALSE(node->IsModified());
  // Nothing in the node changes here; the host's answer alone makes it modified.
  host.ProjectService().SetUnsavedChanges(true);
  EXPECT_TRUE(node->IsModified());
  host.ProjectService().SetUnsavedChanges(false);
}

TEST_F(ItemNodeTest, InterfacesFollowTheStorage) {
  auto file = MakeFileNode();
  auto parentStored = MakeObject<TItemNode>(nullptr, project::kParentStorageKind);
  OleCheck(parentStored->Initialize(host.Manager()));
  nodes_.push_back(parentStored);
  ComPtr<IUnknown> p;
  // Type 1 is a node with its own file and 0 one kept in its parent's data. The queries below must
  // agree: each kind answers its own interfaces and refuses those of the other.
  EXPECT_EQ(file->GetStorageType(), 1);
  EXPECT_EQ(parentStored->GetStorageType(), 0);
  EXPECT_EQ(file->QueryInterface(IpwPersistentProjectNode::iid, p.PutVoid()), S_OK);
  EXPECT_EQ(file->QueryInterface(IpwFileNode::iid, p.PutVoid()), S_OK);
  EXPECT_EQ(file->QueryInterface(IpwParentStoredNode::iid, p.PutVoid()), E_NOINTERFACE);
  EXPECT_EQ(parentStored->QueryInterface(IpwPersistentProjectNode::iid, p.PutVoid()), E_NOINTERFACE);
  EXPECT_EQ(parentStored->QueryInterface(IpwFileNode::iid, p.PutVoid()), E_NOINTERFACE);
  EXPECT_EQ(parentStored->QueryInterface(IpwParentStoredNode::iid, p.PutVoid()), S_OK);
  // The node's identity as a project node is one.
  ComPtr<IpwProjectNode> a, b;
  ASSERT_EQ(file->QueryInterface(IpwProjectNode::iid, a.PutVoid()), S_OK);
  // The pointer for IpwFileSaveSupport is stored in b, which is typed as IpwProjectNode. The
  // GetName call below works only because that interface begins with the methods of
  // IpwProjectNode.
  ASSERT_EQ(file->QueryInterface(IpwFileSaveSupport::iid, b.PutVoid()), S_OK);
  BString name;
  EXPECT_EQ(b->GetName(name.Put()), S_OK);
}

}  // namespace
}  // namespace pw::test
