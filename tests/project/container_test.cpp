// Containers: the stored child records (order, older names, duplicates, missing types, critical
// child errors, save codes, nothing stored lost) and the child operations (the main-thread rule,
// refusals, entry positions, Unavailable nodes and back, factories withdrawn and registered,
// finalise errors).
#include <atomic>

#include "host/node_type_registry.h"
#include "platform/kernel/atomic_file.h"
#include "project/actions/action_tables.h"
#include "project/nodes/project_helpers.h"
#include "project/storage/node_file_helpers.h"
#include "tests/project/container_fixture.h"

namespace pw::test {

namespace {

using project::TpwProjectItem;

// The keys are fixed so that a test can build the exact text an entry should hold in the file and
// tell from it which child the entry belongs to.
const GUID kKeyA = MakeGuid("{11111111-0000-0000-0000-00000000000A}");
const GUID kKeyB = MakeGuid("{11111111-0000-0000-0000-00000000000B}");
const GUID kKeyC = MakeGuid("{11111111-0000-0000-0000-00000000000C}");

// The text keeps its braces and is 38 characters long. Each record from StoredEntries starts with
// it, so tests compare it as a prefix.
std::string K(const GUID& g) { return GuidToString(g); }

// The box is marked as changed first, so the save does not depend on whether the test itself
// modified anything. Tests about unmodified boxes, or about what marks a box as modified, call
// Save or SaveToOwnFileResult directly instead.
std::int32_t SaveBox(TpwProjectItem* box) {
  box->Changed(true);
  return box->SaveToOwnFileResult();
}

TEST_F(ContainerTest, EntriesLoadInTheOrderOfTheirIndex) {
  // The entries are written in the reverse of their index order and one has the short name
  // "Item3", so neither the write order nor the form of the name can produce a, b, c by accident.
  WriteBoxFile("box.pwb", {{"Item3", kKeyC, kPartType, 3, u"c"},
                           {"Item0000000001", kKeyB, kPartType, 1, u"b"},
                           {"Item0000000000", kKeyA, kPartType, 0, u"a"}});
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  EXPECT_EQ(ChildValues(box.Get()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(Reports().empty());
}

TEST_F(ContainerTest, EntriesWithoutIndexComeFirstAndTiesKeepTheirStoredOrder) {
  // An index of -2 in these specs stands for an entry without a stored index. So c comes first,
  // and a and b tie on index 1.
  WriteBoxFile("box.pwb", {{"Item0000000005", kKeyA, kPartType, 1, u"a"},
                           {"Item0000000001", kKeyB, kPartType, 1, u"b"},
                           {"Item0000000009", kKeyC, kPartType, -2, u"c"}});
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  // A tie keeps the stored order: the file holds the entries sorted by name (...01 before ...05).
  EXPECT_EQ(ChildValues(box.Get()), (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(ContainerTest, AnOlderEntryNameMovesToTheTenDigitNameAtTheNextSave) {
  WriteBoxFile("box.pwb", {{"Item0000000000", kKeyA, kPartType, 0, u"a"},
                           {"Item0000000001", kKeyB, kPartType, 1, u"b"},
                           {"Item2", kKeyC, kPartType, 2, u"c"}});
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  EXPECT_EQ(SaveBox(box.Get()), 0);
  auto stored = StoredEntries("box.pwb");
  // The names in the StoredEntries map are in lower case, so the lookups must be too. The old name
  // has to be gone, otherwise the key would be stored twice and the next load would meet a
  // duplicate.
  EXPECT_FALSE(stored.contains("item2"));
  ASSERT_TRUE(stored.contains("item0000000002"));
  // The fields are key, type key, type name, plug-in name, index, value and one last number. The
  // type and plug-in names are not in the spec above, so they show that the save filled them in.
  EXPECT_EQ(stored["item0000000002"], K(kKeyC) + "|" + K(kPartType) + "|Part|Parts Plug-in|2|c|2");
}

TEST_F(ContainerTest, TwoEntriesWithOneKeyGiveOneChildAndOneReport) {
  WriteBoxFile("box.pwb", {{"Item0000000000", kKeyA, kPartType, 0, u"a"},
                           {"Item0000000001", kKeyA, kPartType, 1, u"again"},
                           {"Item0000000002", kKeyA, kPartType, 2, u"and again"}});
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  EXPECT_EQ(ChildValues(box.Get()), (std::vector<std::string>{"a"}));
  auto reports = Reports();
  // Two entries are skipped here, but they share one key, so one message covers both.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find(u"have the same identifier"), WideString::npos);
  // The skipped entries are not lost at the next save.
  EXPECT_EQ(SaveBox(box.Get()), 0);
  EXPECT_EQ(StoredEntries("box.pwb").size(), 3u);
}

// The child that opened for a key opens again after a save, however the entries were numbered:
// the skipped entries keep their data and are numbered after it.
TEST_F(ContainerTest, TheChildOfADuplicatedKeyStaysTheSameAcrossSaves) {
  // The children are the values expected in both rounds, in order. The first round reads the file
  // as written by the test, the second reads what the first round saved, so a wrong renumbering
  // shows up as a different winner in round 1.
  struct Case {
    const char* what;
    std::vector<EntrySpec> entries;
    std::vector<std::string> children;
  };
  // In the first case b has no index, loads before a and wins the key. In the second, b, c and a
  // all have index 0 and get positions 0, 1 and 2. If the duplicate kept its index 1 while a was
  // saved with 2, "dup" would load first next time and take the key from a.
  const Case cases[] = {
      {"the winner has no index",
       {{"Item0000000000", kKeyA, kPartType, 0, u"a"}, {"Item0000000001", kKeyA, kPartType, -2, u"b"}},
       {"b"}},
      {"ties among earlier children push the winner past its duplicate",
       {{"Item0000000000", kKeyB, kPartType, 0, u"b"},
        {"Item0000000001", kKeyC, kPartType, 0, u"c"},
        {"Item0000000002", kKeyA, kPartType, 0, u"a"},
        {"Item0000000003", kKeyA, kPartType, 1, u"dup"}},
       {"b", "c", "a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBoxFile("box.pwb", c.entries);
    for (int round = 0; round < 2; ++round) {
      auto box = OpenBox("box.pwb");
      ASSERT_TRUE(box);
      EXPECT_EQ(ChildValues(box.Get()), c.children) << "round " << round;
      EXPECT_EQ(SaveBox(box.Get()), 0);
      // The count covers children and skipped entries together: a save may renumber them but must
      // not drop one.
      EXPECT_EQ(StoredEntries("box.pwb").size(), c.entries.size());
      box->Finalize();
    }
  }
}

TEST_F(ContainerTest, RemovingAChildDropsTheEntriesSkippedForItsKey) {
  WriteBoxFile("box.pwb", {{"Item0000000000", kKeyA, kPartType, 0, u"a"},
                           {"Item0000000001", kKeyA, kPartType, 1, u"again"},
                           {"Item0000000002", kKeyB, kPartType, 2, u"b"}});
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  // Both entries of key A must go with the child. If "again" stayed in the file, it would no
  // longer be a duplicate at the next load and the removed child would come back with that older
  // data.
  OleCheck(box->RemoveChild(box->ChildAt(0), VARIANT_FALSE));
  EXPECT_EQ(SaveBox(box.Get()), 0);
  auto stored = StoredEntries("box.pwb");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(stored.begin()->second.starts_with(K(kKeyB)));
  box->Finalize();
  auto again = OpenBox("box.pwb");
  ASSERT_TRUE(again);
  EXPECT_EQ(ChildValues(again.Get()), (std::vector<std::string>{"b"}));
}

// A key that is no GUID reads as the null GUID; its entry stays the child's, so a later save
// rewrites it instead of leaving it behind with the old data.
TEST_F(ContainerTest, AnEntryWhoseKeyIsNoGuidIsRewrittenInPlace) {
  WriteBoxFile("box.pwb",
               {{"Item0000000000", kKeyA, kPartType, 0, u"a"}, {"Item0000000001", kKeyB, kPartType, 1, u"b"}});
  std::string text = ReadFileBytes(dir.Utf8File("box.pwb"));
  const std::string keyText = K(kKeyA);
  // The file is edited as text because the specs take a real GUID. If the key text were not found,
  // replace would get npos and throw, so the test cannot pass on an unedited file.
  text.replace(text.find(keyText), keyText.size(), "{not-a-key}");
  WriteFileBytes(dir.Utf8File("box.pwb"), text);
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  ASSERT_EQ(ChildValues(box.Get()), (std::vector<std::string>{"a", "b"}));
  // The field is set directly and SaveBox then marks the box. The new value must still reach the
  // first entry, although the key in the file no longer matches the one the entry was written
  // with.
  AsPart(box->ChildAt(0))->value = u"changed";
  EXPECT_EQ(SaveBox(box.Get()), 0);
  EXPECT_EQ(StoredEntries("box.pwb").size(), 2u);
  auto again = OpenBox("box.pwb");
  ASSERT_TRUE(again);
  EXPECT_EQ(ChildValues(again.Get()), (std::vector<std::string>{"changed", "b"}));
}

// An entry under the older unpadded name is never handed to a new child: "Item3" here is a
// skipped duplicate that the new child's position would otherwise have taken over.
TEST_F(ContainerTest, ANewChildLeavesAnOlderNamedEntryAlone) {
  // The largest stored index is 2, so the new child gets 3. A lookup that also accepted the short
  // form of the name would find "Item3" and write over the value "kept".
  WriteBoxFile("box.pwb", {{"Item0000000000", kKeyA, kPartType, 0, u"a"},
                           {"Item0000000002", kKeyB, kPartType, 2, u"b"},
                           {"Item3", kKeyA, kPartType, 1, u"kept"}});
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  auto part = MakePart(box.Get(), u"new");
  VARIANT_BOOL added = VARIANT_FALSE;
  OleCheck(box->AddChild(part->AsNode(), &added));
  ASSERT_TRUE(added);
  EXPECT_EQ(SaveBox(box.Get()), 0);
  // Each stored entry's value: the sixth field.
  std::vector<std::string> values;
  for (const auto& [name, entry] : StoredEntries("box.pwb")) {
    std::size_t at = 0;
    // Each pass moves to the character after the next bar, so after five passes the position is
    // the start of the sixth field. For "key|type|Part|Parts Plug-in|2|c|2" that gives "c".
    for (int field = 0; field < 5; ++field) at = entry.find('|', at) + 1;
    values.push_back(entry.substr(at, entry.find('|', at) - at));
  }
  // Sorting makes the check independent of the names the entries end up with: what counts is that
  // all four values are still there.
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<std::string>{"a", "b", "kept", "new"}));
}

TEST_F(ContainerTest, AnEntryOfAMissingTypeSurvivesLoadAndSaveUnchanged) {
  WriteBoxFile("box.pwb", {{"Item0000000000", kKeyA, kPartType, 0, u"a"},
                           {"Item0000000001", kKeyB, kGadgetType, 1, u"gadget data", u"Gadget", u"Gizmo"}});
  // The whole record is kept for a later comparison, so a change to any of its fields counts, not
  // just one to the value.
  const std::string before = StoredEntries("box.pwb")["item0000000001"];
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  // ChildValues shows an Unavailable child as a question mark followed by its error text. The node
  // keeps its place in the list, so the positions of the other children do not shift.
  EXPECT_EQ(ChildValues(box.Get()), (std::vector<std::string>{"a", "?The factory is not installed."}));
  auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  // No factory can supply the names Gadget and Gizmo here. They come from the entry itself, which
  // is why each entry stores its type name and plug-in name beside the type key.
  EXPECT_EQ(reports[0], u"Cannot load data for Gadget.\r\n\r\nMake sure the 'Gizmo' plug-in is installed.");
  EXPECT_EQ(host.Messenger().Messages()[0].answer, project::kStyleMissingFactory);
  EXPECT_EQ(SaveBox(box.Get()), 0);
  EXPECT_EQ(StoredEntries("box.pwb")["item0000000001"], before);
  // Its file is never touched: an Unavailable node has none and answers no file interface.
  EXPECT_FALSE(QueryAs<IpwFileNode>(box->ChildAt(1)));
}

TEST_F(ContainerTest, AnUnavailableNodeWithoutTypeNameShowsTheTypeText) {
  // This spec gives neither a type name nor a plug-in name, so the message falls back to the text
  // of the type GUID and to the words "the appropriate plug-in".
  WriteBoxFile("box.pwb", {{"Item0000000000", kKeyA, kGadgetType, 0, u"g"}});
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  auto fake = QueryAs<IpwFakeProjectNode>(box->ChildAt(0));
  ASSERT_TRUE(fake);
  BString typeName;
  OleCheck(fake->GetRepresentedTypeName(typeName.Put()));
  EXPECT_EQ(typeName.Str(), GuidToWideString(kGadgetType));
  EXPECT_EQ(Reports()[0], u"Cannot load data for " + GuidToWideString(kGadgetType) +
                              u".\r\n\r\nMake sure the appropriate plug-in is installed.");
}

TEST_F(ContainerTest, TheLoadTestingNoticeIsShownAtMostOncePerProcess) {
  WriteBoxFile("box.pwb", {{"Item0000000000", kKeyA, project::kHttpLoadTestingType, 0, u"l"}});
  ASSERT_TRUE(OpenBox("box.pwb"));
  ASSERT_TRUE(OpenBox("box.pwb"));
  auto count = [&] {
    int n = 0;
    for (const auto& m : host.Messenger().Messages())
      if (m.text.starts_with(u"Cannot load data for HTTP load testing.")) {
        EXPECT_EQ(m.helpContext, project::kHelpContextLoadTesting);
        ++n;
      }
    return n;
  };
  // The limit holds for the process, not for the test: an earlier test may already have used up
  // the notice, in which case the count is 0. Asking for exactly 1 would make the result depend on
  // the order of the tests.
  EXPECT_LE(count(), 1);
  auto values = ChildValues(boxes.back().Get());
  ASSERT_EQ(values.size(), 1u);
  // The node keeps its own error text even when the notice is not shown. Searching backwards from
  // position 0 makes rfind a test for a prefix, because the rest of the text varies.
  EXPECT_EQ(values[0].rfind("?Load testing is not supported in ", 0), 0u);
}

TEST_F(ContainerTest, ASingleInstanceTypeIsMadeOnce) {
  WriteBoxFile("box.pwb",
               {{"Item0000000000", kKeyA, kSoloType, 0, u"one"}, {"Item0000000001", kKeyB, kSoloType, 1, u"two"}});
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  auto values = ChildValues(box.Get());
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0], "one");
  // The second entry is not dropped: it becomes an Unavailable node that carries the refusal as
  // its error, so the box still has two children.
  EXPECT_EQ(values[1].rfind("?Initialization error. [The type of the element you are trying to add is 'Solo'.", 0), 0u);
}

TEST_F(ContainerTest, AChildThatFailsToLoadBecomesUnavailableWithItsError) {
  WriteBoxFile("box.pwb", {{"Item0000000000", kKeyA, kPartType, 0, u"fail:101"}});
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  EXPECT_EQ(ChildValues(box.Get()), (std::vector<std::string>{"?Initialization error. [Broken]"}));
}

// Passing false to the fixture turns its dialogs off. That changes the outcome: the value
// "fail:101", which gives an Unavailable child in the test above, makes the whole load fail here.
class ContainerWithoutDialogsTest : public ContainerTest {
 protected:
  ContainerWithoutDialogsTest() : ContainerTest(false) {}
};

TEST_F(ContainerWithoutDialogsTest, CriticalChildErrorsFailTheLoad) {
  struct Case {
    const char16_t* value;
    const char16_t* error;  // nil: the load goes on
  };
  // A value "fail:N" makes the part fail its load with code N and the message "Broken". Code 101
  // fails the box and adds the prefix "Critical error: ", 107 fails it with the plain message, and
  // 5 leaves an Unavailable child in a box that loads.
  for (const Case& c :
       {Case{u"fail:101", u"Critical error: Broken"}, Case{u"fail:107", u"Broken"}, Case{u"fail:5", nullptr}}) {
    WriteBoxFile("box.pwb", {{"Item0000000000", kKeyA, kPartType, 0, c.value}});
    auto box = OpenBox("box.pwb");
    SCOPED_TRACE(WideToUtf8(c.value));
    if (!c.error) {
      ASSERT_TRUE(box);
      EXPECT_EQ(ChildValues(box.Get()), (std::vector<std::string>{"?Initialization error. [Broken]"}));
      continue;
    }
    EXPECT_FALSE(box);
    // OpenBox returns nil after a failed load, but the fixture still holds the box in its list, so
    // the error can be read from there.
    EXPECT_EQ(boxes.back()->ErrorCode(), project::kErrCritical);
    EXPECT_EQ(boxes.back()->ErrorMessage(), c.error);
  }
}

TEST_F(ContainerTest, SaveCodes) {
  struct Case {
    const char16_t* second;
    std::int32_t code;
  };
  // The child with the special code stands between two that save normally. The box must therefore
  // return 1 or 2 even though the last child succeeds: a result overwritten by each child in turn
  // would end as 0.
  for (const Case& c : {Case{u"save:0", 0}, Case{u"save:1", 1}, Case{u"save:2", 2}}) {
    WriteBoxFile("box.pwb", {{"Item0000000000", kKeyA, kPartType, 0, u"a"},
                             {"Item0000000001", kKeyB, kPartType, 1, c.second},
                             {"Item0000000002", kKeyC, kPartType, 2, u"c"}});
    auto box = OpenBox("box.pwb");
    ASSERT_TRUE(box);
    // Each child is marked as changed, so that none of them has a reason to skip its save and
    // leave the code of the second child unseen.
    for (std::int32_t i = 0; i < 3; ++i) AsPart(box->ChildAt(i))->Changed(true);
    EXPECT_EQ(box->Save(), c.code) << WideToUtf8(c.second);
  }
}

TEST_F(ContainerTest, AnUnknownSaveCodeKeepsTheEntryAsRead) {
  WriteBoxFile("box.pwb", {{"Item0000000000", kKeyA, kPartType, 0, u"save:7"}});
  const std::string before = StoredEntries("box.pwb")["item0000000000"];
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  // The code 7 of the child does not become the result of the box: the save returns 0 and the
  // entry stays exactly as it was read.
  EXPECT_EQ(SaveBox(box.Get()), 0);
  EXPECT_EQ(StoredEntries("box.pwb")["item0000000000"], before);
}

TEST_F(ContainerTest, TheCopyQuestionDecidesTheCopySaveCode) {
  WriteBoxFile("box.pwb", {{"Item0000000000", kKeyA, kPartType, 0, u"a"}});
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  box->BeginCopy(true);
  // The answers must be queued before Save, which asks the question while it runs. A yes gives
  // code 1 and a no gives code 2. After BeginCopy(false) no answer is queued and the code is 0.
  host.Messenger().QueueConfirmation(true);
  EXPECT_EQ(box->Save(), 1);
  host.Messenger().QueueConfirmation(false);
  EXPECT_EQ(box->Save(), 2);
  box->EndCopy();
  box->BeginCopy(false);
  EXPECT_EQ(box->Save(), 0);
  box->EndCopy();
}

TEST_F(ContainerTest, AnUnmodifiedContainerKeepsEntriesBeyondItsChildren) {
  WriteBoxFile("box.pwb",
               {{"Item0000000000", kKeyA, kPartType, 0, u"a"}, {"Item0000000001", kKeyA, kPartType, 1, u"duplicate"}});
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->ChildCount(), 1);
  // The box is deliberately not marked as changed. Entry 1 belongs to no child, so a save that cut
  // the stored list down to the child count would delete it.
  EXPECT_EQ(box->Save(), 0);
  auto stored = box->DataNode();
  ComPtr<IcvOptionsNode> list, surplus;
  OleCheck(stored->GetNode(u"Child List", list.Put()));
  WordBool exists = 0;
  OleCheck(list->NodeExists(u"Item0000000001", &exists));
  EXPECT_TRUE(exists);
}

// ---- Child operations

TEST_F(ContainerTest, AnAddFromAWorkerWaitsForTheMainThread) {
  WriteBoxFile("box.pwb", {});
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  auto part = MakePart(box.Get(), u"w");
  VARIANT_BOOL added = VARIANT_FALSE;
  HRESULT hr = E_FAIL;
  // AddChild blocks the worker until the main thread has run the call, so it needs a thread of its
  // own. The results are captured by reference and are read after the join.
  std::thread worker([&] { hr = box->AddChild(part->AsNode(), &added); });
  while (host.Main().QueuedCount() == 0) std::this_thread::yield();
  // The request is queued at this point but has not run: a count of 0 shows that the worker did
  // not change the child list itself.
  EXPECT_EQ(box->ChildCount(), 0);
  // The queue must be processed before the join. The other way round, the main thread would wait
  // for a worker that is itself waiting for the main thread.
  host.Main().ProcessPending();
  worker.join();
  EXPECT_EQ(hr, S_OK);
  EXPECT_TRUE(added);
  EXPECT_EQ(box->ChildCount(), 1);
}

TEST_F(ContainerTest, AKnownKeyIsRefusedSilently) {
  WriteBoxFile("box.pwb", {{"Item0000000000", kKeyA, kPartType, 0, u"a"}});
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  auto twin = MakePart(box.Get(), u"twin", kPartType, kKeyA);
  // The flag starts as true, so the false checked below must have been written by the call. A
  // refusal is not an error: the HRESULT still passes OleCheck and the flag alone carries the
  // answer.
  VARIANT_BOOL added = VARIANT_TRUE;
  OleCheck(box->AddChild(twin->AsNode(), &added));
  EXPECT_FALSE(added);
  EXPECT_TRUE(host.Messenger().Messages().empty());
  // The refused part never became a child, so the box will not finalise it and the test has to.
  twin->Finalize();
}

TEST_F(ContainerTest, TheRegistryCanRefuseAnAdd) {
  WriteBoxFile("box.pwb", {});
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  auto part = MakePart(box.Get(), u"p");
  part->ChangeName(u"P1");
  host.Projects().SetAddAllowed(false);
  VARIANT_BOOL added = VARIANT_TRUE;
  OleCheck(box->AddChild(part->AsNode(), &added));
  EXPECT_FALSE(added);
  EXPECT_EQ(box->ChildCount(), 0);
  // There is a "before" record and no "after" record: once the registry refuses, the add stops and
  // the registry is not told of a result.
  EXPECT_EQ(host.Projects().AddRecords(), (std::vector<WideString>{u"before box P1"}));
  host.Projects().SetAddAllowed(true);
  part->Finalize();
}

TEST_F(ContainerTest, ANewEntryGoesAfterTheLargestStoredIndex) {
  WriteBoxFile("box.pwb",
               {{"Item0000000000", kKeyA, kPartType, 0, u"a"}, {"Item0000000007", kKeyB, kPartType, 7, u"b"}});
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  auto part = MakePart(box.Get(), u"new");
  VARIANT_BOOL added = VARIANT_FALSE;
  OleCheck(box->AddChild(part->AsNode(), &added));
  ASSERT_TRUE(added);
  auto entry = box->EntryOf(project::NodeKey(part->AsNode()));
  ASSERT_TRUE(entry);
  WideString name;
  OleCheck(entry->GetName(&name));
  EXPECT_TRUE(SameTextIgnoringCase(name, u"Item0000000008")) << WideToUtf8(name);
  EXPECT_EQ(project::GetEntryIndex(entry.Get()), 8);
  // A second single-instance child is refused with the report.
  auto solo1 = MakePart(box.Get(), u"s1", kSoloType), solo2 = MakePart(box.Get(), u"s2", kSoloType);
  // The first Solo child is accepted and the second refused. Unlike the refusal of a known key,
  // this one produces a message.
  OleCheck(box->AddChild(solo1->AsNode(), &added));
  EXPECT_TRUE(added);
  OleCheck(box->AddChild(solo2->AsNode(), &added));
  EXPECT_FALSE(added);
  EXPECT_EQ(Reports().size(), 1u);
  solo2->Finalize();
}

TEST_F(ContainerTest, RemovingAChildDropsItsEntry) {
  WriteBoxFile("box.pwb",
               {{"Item0000000000", kKeyA, kPartType, 0, u"a"}, {"Item0000000001", kKeyB, kPartType, 1, u"b"}});
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  OleCheck(box->RemoveChild(box->ChildAt(0), VARIANT_FALSE));
  EXPECT_EQ(ChildValues(box.Get()), (std::vector<std::string>{"b"}));
  // The box is saved without SaveBox here, so nothing marks it as changed from outside: the
  // removal alone has to be enough for the shorter list to reach the file.
  EXPECT_EQ(box->SaveToOwnFileResult(), 0);
  auto stored = StoredEntries("box.pwb");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored.begin()->second.substr(0, 38), K(kKeyB));
}

TEST_F(ContainerTest, ReplacedByAnUnavailableNodeAndBackKeepsKeyPositionAndData) {
  WriteBoxFile("box.pwb",
               {{"Item0000000000", kKeyA, kPartType, 0, u"a"}, {"Item0000000001", kKeyB, kPartType, 1, u"b"}});
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  ComPtr<IpwProjectNode> fake, real;
  VARIANT_BOOL done = VARIANT_FALSE;
  OleCheck(box->ReplaceOnFake(box->ChildAt(0), fake.Put(), &done));
  ASSERT_TRUE(done);
  // The replacement has the type of an Unavailable node but the key of the child it stands for.
  // Entries are found by key, so this is what ties it to the stored data.
  EXPECT_EQ(project::NodeTypeKey(box->ChildAt(0)), project::kUnavailableNodeType);
  EXPECT_EQ(project::NodeKey(box->ChildAt(0)), kKeyA);
  EXPECT_EQ(SaveBox(box.Get()), 0);
  auto stored = StoredEntries("box.pwb");
  // A save made while the node is Unavailable must write the type of the part, not that of the
  // replacement. Otherwise the next load could not tell which factory should make the child.
  EXPECT_EQ(stored["item0000000000"], K(kKeyA) + "|" + K(kPartType) + "|Part|Parts Plug-in|0|a|2");
  OleCheck(box->ReplaceOnReal(QueryAs<IpwFakeProjectNode>(fake.Get()).Get(), real.Put(), &done));
  ASSERT_TRUE(done);
  EXPECT_EQ(ChildValues(box.Get()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(project::NodeKey(box->ChildAt(0)), kKeyA);
  auto reports = Reports();
  ASSERT_EQ(reports.size(), 2u);
  // The two spaces belong to the expected text. The first of the two reports comes from the change
  // to the Unavailable node.
  EXPECT_EQ(reports[1], u"The  node has been restored.");
}

TEST_F(ContainerTest, AWithdrawnFactoryMakesUnavailableNodesAndItsReturnRestoresThem) {
  WriteBoxFile("box.pwb",
               {{"Item0000000000", kKeyA, kPartType, 0, u"a"}, {"Item0000000001", kKeyB, kSoloType, 1, u"s"}});
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  // One factory object serves both Part and Solo, so withdrawing it affects both children, and
  // registering it again must restore both from their stored data.
  box->FactoryRemoved(types.Get());
  EXPECT_EQ(ChildValues(box.Get()),
            (std::vector<std::string>{"?The factory is not installed.", "?The factory is not installed."}));
  // The container's own type's factory changes nothing here.
  box->FactoryRemoved(boxTypes.Get());
  EXPECT_EQ(box->ChildCount(), 2);
  box->FactoryAdded(types.Get());
  EXPECT_EQ(ChildValues(box.Get()), (std::vector<std::string>{"a", "s"}));
}

TEST_F(ContainerTest, AFinalizeErrorIsReportedOnceAndRaisedAgain) {
  WriteBoxFile("box.pwb", {{"Item0000000000", kKeyA, kPartType, 0, u"throw"}});
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  // The value "throw" makes the part throw while it is finalised. RemoveChild is a COM call, so
  // the exception arrives here as a failed HRESULT, after it has been written to the diagnostics
  // once with both type names and the message.
  EXPECT_TRUE(Failed(box->RemoveChild(box->ChildAt(0), VARIANT_FALSE)));
  int reported = 0;
  for (const auto& line : host.Diagnostics().Lines())
    if (line.find(u"An exception occurred while finalizing the") != WideString::npos) {
      ++reported;
      EXPECT_NE(line.find(u"[Part]"), WideString::npos);
      EXPECT_NE(line.find(u"[Box]"), WideString::npos);
      EXPECT_NE(line.find(u"\"The part cannot let go.\""), WideString::npos);
    }
  EXPECT_EQ(reported, 1);
}

TEST_F(ContainerTest, UnloadFinalizesEveryChildAndRaisesTheFirstError) {
  WriteBoxFile("box.pwb", {{"Item0000000000", kKeyA, kPartType, 0, u"throw"},
                           {"Item0000000001", kKeyB, kPartType, 1, u"b"},
                           {"Item0000000002", kKeyC, kPartType, 2, u"throw"}});
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  // These references keep the parts alive after the box has let go of them. Without them the
  // finalized flags below would be read from freed objects.
  std::vector<ComPtr<TPart>> parts;
  for (std::int32_t i = 0; i < box->ChildCount(); ++i) {
    parts.emplace_back(dynamic_cast<TPart*>(box->ChildAt(i)));
    ASSERT_TRUE(parts.back());
  }
  ASSERT_EQ(parts.size(), 3u);
  // Unload raises a C++ exception, where RemoveChild returns a code. The first child throws, yet b
  // and the third child must still be finalised, so the error has to be held back until the loop
  // is done: two reports, one exception.
  EXPECT_THROW(box->Unload(), Exception);
  for (const auto& part : parts) EXPECT_TRUE(part->finalized);
  EXPECT_EQ(box->ChildCount(), 0);
  int reported = 0;
  for (const auto& line : host.Diagnostics().Lines())
    if (line.find(u"An exception occurred while finalizing the") != WideString::npos) ++reported;
  EXPECT_EQ(reported, 2);
}

TEST_F(ContainerTest, TheChildNameCheckSeesRenamesOutsideALoad) {
  WriteBoxFile("box.pwb",
               {{"Item0000000000", kKeyA, kPartType, 0, u"a"}, {"Item0000000001", kKeyB, kPartType, 1, u"b"}});
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  // The load-time index is gone once the load ends: the check compares the children's names as
  // they are.
  auto lookup = QueryAs<project::IpwChildNameLookup>(static_cast<IpwProjectNodeContainer*>(box.Get()));
  ASSERT_TRUE(lookup);
  ComPtr<IpwProjectNode> found;
  // No match is not a failure: the call returns S_OK and leaves the result nil, so callers must
  // check the pointer and not just the code.
  EXPECT_EQ(lookup->FindChildByName(u"x", 1, found.Put()), S_OK);
  EXPECT_FALSE(found);
  IpwProjectNode* first = box->ChildAt(0);
  ASSERT_TRUE(first);
  // The name is passed in upper case with its length, as the lookup expects it, while the child
  // keeps its name in its own spelling.
  const WideString firstName = WideUpperCase(project::NodeName(first));
  ASSERT_EQ(lookup->FindChildByName(firstName.data(), firstName.size(), found.Put()), S_OK);
  EXPECT_EQ(found.Get(), first);
  auto second = dynamic_cast<TPart*>(box->ChildAt(1));
  ASSERT_TRUE(second);
  const WideString before = project::NodeName(second->AsNode());
  second->BeginUpdate();
  second->ChangeName(u"Renamed");
  second->EndUpdate();
  auto renamed = project::FindChildNodeByName(box->AsNode(), u"RENAMED");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(project::NodeKey(renamed.Get()), kKeyB);
  // The old name is checked only if it says something: an empty name, or one that equals the new
  // name apart from case, could be found for other reasons.
  if (!before.empty() && !SameTextIgnoringCase(before, u"Renamed")) {
    EXPECT_FALSE(project::FindChildNodeByName(box->AsNode(), before));
  }
}

TEST_F(ContainerTest, TheNewItemActionTakesATypeKeyText) {
  WriteBoxFile("box.pwb", {});
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  BString soloText(GuidToWideString(kSoloType));
  BSTR soloBstr = soloText.Get();
  // A by-reference variant holds the address of the BSTR variable, not the string. soloBstr and
  // soloText must therefore outlive the calls, and the variant owns nothing that would need
  // clearing.
  VARIANT byRef;
  VariantInit(&byRef);
  byRef.vt = VT_BSTR | VT_BYREF;
  byRef.byref = &soloBstr;
  VARIANT omitted;
  VariantInit(&omitted);
  // An error variant with DISP_E_PARAMNOTFOUND is the COM convention for an optional argument that
  // the caller left out.
  omitted.vt = VT_ERROR;
  omitted.scode = DISP_E_PARAMNOTFOUND;
  struct Case {
    VARIANT param;
    std::int32_t answer;
    std::int32_t children;
  };
  // The cases below copy plain VARIANT structures, which share their strings with these objects,
  // so these must live as long as the table.
  const OleVariant notGuid(u"not a guid"), number(std::int32_t(5)), part(GuidToWideString(kPartType));
  // All cases run on the same box, so the child counts add up and the order matters: three
  // refusals leave 0, the Part makes 1 and the Solo passed by reference makes 2. Answer 0 means
  // done and goes with a true result, answer 2 with a false one.
  const Case cases[] = {
      {notGuid.Get(), 2, 0}, {omitted, 2, 0}, {number.Get(), 2, 0}, {part.Get(), 0, 1}, {byRef, 0, 2}};
  for (const auto& c : cases) {
    OleVariant result;
    EXPECT_EQ(box->ExecuteAction(project::kNewItemAction, c.param, result.Put()), c.answer);
    EXPECT_EQ(result.Type(), VT_BOOL);
    EXPECT_EQ(result.AsBool(), c.answer == 0);
    EXPECT_EQ(box->ChildCount(), c.children);
  }
  EXPECT_EQ(project::NodeTypeKey(box->ChildAt(1)), kSoloType);
  // The registry hears after every attempt it allowed, also a failed one (the parts have no name).
  auto records = host.Projects().AddRecords();
  EXPECT_EQ(std::count(records.begin(), records.end(), u"after  -1"), 5);
  EXPECT_TRUE(box->CheckChildren());
}

// A part that refuses one interface (to make the faults the children check looks for).
class TRefusingPart final : public TPart {
 public:
  TRefusingPart(IpwProjectNode* parent, const IID& refused) : TPart(parent, kPartType, NewTestKey()), refused_(refused) {}

 protected:
  // Only interface queries are refused. In C++ the object is still a complete TPart, so AsNode
  // gives a usable pointer even when IpwProjectNode itself is the refused interface.
  void* GetInterface(const IID& riid) noexcept override {
    return riid == refused_ ? nullptr : TPart::GetInterface(riid);
  }

 private:
  IID refused_;
};

TEST_F(ContainerTest, TheChildrenCheckNamesTheFirstFaultyChildAndItsContainer) {
  WriteBoxFile("box.pwb", {});
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  auto good = MakePart(box.Get(), u"v");
  auto noNode = MakeObject<TRefusingPart>(box->AsNode(), IpwProjectNode::iid);
  auto noContext = MakeObject<TRefusingPart>(box->AsNode(), IpwProjectContextItem::iid);
  for (auto* refusing : {noNode.Get(), noContext.Get()}) OleCheck(refusing->Initialize(host.Manager()));
  OleCheck(noContext->SetName(BString(u"Odd").Get()));
  ASSERT_EQ(project::NodeName(noContext->AsNode()), u"Odd");
  const WideString where = u" Container: box [Box:" + GuidToWideString(kBoxType) + u"].";
  const WideString part = u"[Part:" + GuidToWideString(kPartType) + u"]";
  struct Case {
    const char* name;
    std::vector<IpwProjectNode*> children;
    WideString fault;
  };
  // Positions in the messages count from 0. The third case has a nil child after the faulty one to
  // show that the check stops at the first fault. A child without IpwProjectNode is described by
  // position alone, while one that merely lacks the context interface is also given with its name
  // and type.
  const Case cases[] = {
      {"all sound", {good->AsNode(), good->AsNode()}, u""},
      {"nil", {good->AsNode(), nullptr}, u"The 1 child is nil." + where},
      {"no IpwProjectNode",
       {noNode->AsNode(), nullptr},
       u"The 0 child does not support the IpwProjectNode interface." + where},
      {"no IpwProjectContextItem",
       {good->AsNode(), good->AsNode(), noContext->AsNode()},
       u"The 2 Odd " + part + u" child project node does not support the IpwProjectContextItem interface." + where},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(project::FindChildFault(host.Manager(), box->AsNode(), c.children), c.fault);
  }
  // A box of sound children reports nothing.
  const auto reports = Reports().size();
  VARIANT_BOOL added = VARIANT_FALSE;
  OleCheck(box->AddChild(good->AsNode(), &added));
  ASSERT_TRUE(added);
  EXPECT_TRUE(box->CheckChildren());
  EXPECT_EQ(Reports().size(), reports);
  // These two were passed to the check but never added to the box, so they are finalised here. The
  // good part became a child and is left to the box.
  for (auto* refusing : {noNode.Get(), noContext.Get()}) OleCheck(refusing->Finalize());
}

TEST_F(ContainerTest, TheChildListAnswersByPositionAndRefusesOthers) {
  WriteBoxFile("box.pwb", {});
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  auto list = QueryAs<project::IpwProjectNodeChildList>(box->AsNode());
  ASSERT_TRUE(list);
  std::int32_t count = -1;
  OleCheck(list->GetChildCount(&count));
  EXPECT_EQ(count, 0);  // before the first child
  for (auto value : {u"a", u"b"}) {
    VARIANT_BOOL added = VARIANT_FALSE;
    OleCheck(box->AddChild(MakePart(box.Get(), value)->AsNode(), &added));
    ASSERT_TRUE(added);
  }
  OleCheck(list->GetChildCount(&count));
  EXPECT_EQ(count, 2);
  // The positions just outside both ends, -1 and 2, must give E_INVALIDARG and leave the result
  // nil.
  for (std::int32_t i : {-1, 0, 1, 2}) {
    SCOPED_TRACE(i);
    ComPtr<IpwProjectNode> child;
    const bool inside = i == 0 || i == 1;
    EXPECT_EQ(list->GetChildAt(i, child.Put()), inside ? S_OK : E_INVALIDARG);
    EXPECT_EQ(child.Get(), inside ? box->ChildAt(i) : nullptr);
  }
  EXPECT_EQ(list->GetChildAt(0, nullptr), E_POINTER);
}

TEST_F(ContainerTest, TheExistingItemActionAddsAnItemFile) {
  WriteBoxFile("box.pwb", {});
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  VARIANT omitted;
  VariantInit(&omitted);
  omitted.vt = VT_ERROR;
  OleVariant result;
  EXPECT_EQ(box->ExecuteAction(project::kExistingItemAction, omitted, result.Put()), 2);
  EXPECT_EQ(box->ExecuteAction(project::kExistingItemAction, OleVariant(dir.File("none.pwi")).Get(), result.Put()), 2);
  EXPECT_EQ(Reports().back(), u"The '" + dir.File("none.pwi") + u"' file does not exist.");
  // Unlike the new item action, which sets a Boolean result even when it fails, this one leaves
  // the result empty.
  EXPECT_TRUE(result.IsEmpty());
  // The box takes no Item of the host: the file opens, the add is refused, nothing stays.
  WriteItemFile("Thing.pwi", u"v");
  EXPECT_EQ(box->ExecuteAction(project::kExistingItemAction, OleVariant(dir.File("Thing.pwi")).Get(), result.Put()), 2);
  EXPECT_EQ(box->ChildCount(), 0);
}

// ---- Helpers and the GUID iterator

TEST_F(ContainerTest, HelpersFindChildrenByNameAndType) {
  WriteBoxFile("box.pwb",
               {{"Item0000000000", kKeyA, kPartType, 0, u"a"}, {"Item0000000001", kKeyB, kSoloType, 1, u"s"}});
  auto box = OpenBox("box.pwb");
  ASSERT_TRUE(box);
  box->ChildAt(0)->SetName(BString(u"Stores").Get());
  EXPECT_EQ(project::FindChildItemByName(box->AsNode(), u"STORES").Get(), box->ChildAt(0));
  // The comparison ignores case but needs the whole name: "Store" must not match "Stores".
  EXPECT_FALSE(project::FindChildItemByName(box->AsNode(), u"Store"));
  EXPECT_EQ(project::FindChildItemByType(box->AsNode(), kSoloType).Get(), box->ChildAt(1));
  EXPECT_FALSE(project::FindChildItemByType(box->AsNode(), kGadgetType));
  ComPtr<IpwProjectItemTypeProvider> factory;
  ComPtr<IpwProjectNodeInfo> info;
  EXPECT_TRUE(project::FindNodeType(host.Manager(), kSoloType, factory, info));
  EXPECT_EQ(factory.Get(), static_cast<IpwProjectItemTypeProvider*>(types.Get()));
  EXPECT_FALSE(project::FindNodeType(host.Manager(), kGadgetType, factory, info));
  // A single-instance type answers the existing child and makes nothing.
  const std::int32_t made = types->made;
  ComPtr<IpwProjectNode> node;
  project::CreateProjectItem(host.Manager(), box->AsNode(), kSoloType, {}, u"", false, true, node);
  EXPECT_EQ(node.Get(), box->ChildAt(1));
  EXPECT_EQ(types->made, made);
  // The variable still holds the Solo child from the call above, so the nil below proves that the
  // function clears its result when the type is unknown.
  project::CreateProjectItem(host.Manager(), box->AsNode(), kGadgetType, {}, u"", false, true, node);
  EXPECT_FALSE(node);
}

TEST_F(ContainerTest, CreateProjectItemCopiesTheFileThenLoadsIt) {
  GUID key = NewTestKey();
  auto projectNode = MakeObject<host::THostProject>(nullptr, key);
  OleCheck(projectNode->Initialize(host.Manager()));
  ASSERT_TRUE(projectNode->ReloadFromFileName(dir.File("P.pwp"), false));
  WriteItemFile("Source.pwi", u"copied value");
  ComPtr<IpwProjectNode> node;
  project::CreateProjectItem(host.Manager(), projectNode->AsNode(), host::kItemNodeType, {}, dir.File("Source.pwi"),
                             true, true, node);
  ASSERT_TRUE(node);
  EXPECT_EQ(projectNode->ChildCount(), 1);
  OleVariant file;
  // Attribute 0 gives the path of the item's file. It must differ from the source path, since the
  // item works on its copy.
  OleCheck(node->GetAttribute(0, file.Put()));
  const std::string copy = WideToUtf8(file.AsString());
  EXPECT_NE(copy, dir.Utf8File("Source.pwi"));
  EXPECT_NE(ReadFileBytes(copy).find("copied value"), std::string::npos);
  // A copy that fails leaves no file and makes nothing.
  const auto before = dir.Entries();
  project::CreateProjectItem(host.Manager(), projectNode->AsNode(), host::kItemNodeType, {}, dir.File("Missing.pwi"),
                             false, true, node);
  EXPECT_FALSE(node);
  EXPECT_EQ(dir.Entries(), before);
  EXPECT_EQ(projectNode->ChildCount(), 1);
  // Another program (another project of the folder) makes the item's file while the copy is
  // written: its file stays as it was and nothing is made.
  std::string theirs;
  {
    // The hook runs at each step of an atomic write. At the first Rename it creates the target
    // file, so the copy finds the name taken at the last moment, and returning 0 lets the write go
    // on. The inner block ends the hook before the checks.
    TScopedAtomicFileFailure meanwhile([&](TAtomicFileStep step, const std::string& target) {
      if (step == TAtomicFileStep::Rename && theirs.empty()) {
        theirs = target;
        WriteFileBytes(target, "another project's item");
      }
      return 0;
    });
    project::CreateProjectItem(host.Manager(), projectNode->AsNode(), host::kItemNodeType, {}, dir.File("Source.pwi"),
                               true, true, node);
  }
  EXPECT_FALSE(node);
  // An empty path would mean that the hook never saw a Rename, and then the checks around it would
  // prove nothing about the conflict.
  ASSERT_FALSE(theirs.empty());
  EXPECT_EQ(ReadFileBytes(theirs), "another project's item");
  EXPECT_EQ(projectNode->ChildCount(), 1);
  projectNode->Finalize();
}

TEST(GuidIterator, WalksValidTextsAndRefusesOthers) {
  auto empty = project::TpwGUIDIterator::FromKeys({});
  EXPECT_FALSE(empty->HasNext());
  auto two = project::TpwGUIDIterator::FromKeys({GUID_NULL, kKeyA});
  ComPtr<project::IpwGUIDIterator> it = QueryAs<project::IpwGUIDIterator>(static_cast<IcvStringIterator*>(two.Get()));
  ASSERT_TRUE(it);
  // The variable starts with a key that is not in the list, so the null GUID read next must come
  // from the iterator. The null GUID is an ordinary element, not an end mark; the end is known
  // from HasNext.
  GUID value = kKeyB;
  it->Next(value);
  EXPECT_EQ(value, GUID_NULL);
  it->Next(value);
  EXPECT_EQ(value, kKeyA);
  EXPECT_FALSE(it->HasNext());
  it->Reset();
  EXPECT_TRUE(it->HasNext());
  auto* bad = new TStringList;
  bad->Add("{00000000-0000-0000-0000-000000000000}");
  bad->Add("not a guid");
  // The texts are checked when the iterator is made. The first one is valid and the second is not,
  // so the constructor has to look past the first element, and a caller never meets a bad text in
  // Next.
  EXPECT_ANY_THROW(MakeObject<project::TpwGUIDIterator>(bad));
}

}  // namespace
}  // namespace pw::test
