/*
 * Exercises the options tree through its interfaces: lookup of names ignoring case, deletion and
 * revival, iterators that end when their table changes, copying, and the exchange with an XML
 * storage. Data goes in through nodes and property tables and reaches the storage at Save, where
 * tests look at the calls a RecordingReader logged, the bytes of the file, or a second tree opened
 * on it. Save needs a reader set first; the fixture's own builder has none, so the storage tests
 * make their own builders on files in a scratch folder.
 */
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <limits>
#include <vector>

#include "core/options/options_name_pool.h"
#include "core/options/options_xml_storage.h"
#include "options_test_support.h"

namespace pw {
namespace {

using namespace pw::test;

// Gives each test a fresh tree without a storage. The order of the fields matters: members are
// initialized as declared, and root is obtained from builder.
class OptionsTree : public ::testing::Test {
 protected:
  ComPtr<IcvOptionsBuilder> builder = CreateOptionsBuilder();
  ComPtr<IcvOptionsNode> root = builder->GetRoot();
};

TEST_F(OptionsTree, NamesArePooledIgnoringCaseAndReportedInLowerCase) {
  auto a = Child(root.Get(), u"Settings");
  // The first call creates the node. This one folds to the same name, "settings", and so finds the
  // existing node instead of adding a second.
  auto b = Child(root.Get(), u"SETTINGS");
  EXPECT_EQ(a.Get(), b.Get());
  WideString name;
  SafeCallCheck(a->GetName(&name));
  EXPECT_EQ(name, u"settings");
  EXPECT_TRUE(Exists(root.Get(), u"sEtTiNgS"));
  EXPECT_EQ(ChildNames(root.Get()), std::vector<WideString>{u"settings"});

  auto props = Props(a.Get());
  SafeCallCheck(props->SetInteger(u"Width", 1));
  // Writes to the property made one line above, so the table ends with one entry whose value is 2.
  SafeCallCheck(props->SetInteger(u"WIDTH", 2));
  EXPECT_EQ(GetInt(props.Get(), u"width"), 2);
  EXPECT_EQ(PropertyList(props.Get()), (std::vector<std::pair<WideString, TcvPropertyType>>{{u"width", ptInteger}}));

  // Non-ASCII names fold too, and the pool counts every user of a name.
  auto c = Child(root.Get(), u"\u00C4RGER");
  EXPECT_EQ(c.Get(), Child(root.Get(), u"\u00E4rger").Get());
  // The second request found the node c and added no user, so the count stays at 1. The spelling
  // asked for here differs from both above, which shows that the pool folds case by itself.
  EXPECT_EQ(OptionsNamePool()->UseCount(u"\u00E4RGER"), 1);
}

TEST_F(OptionsTree, NamesLeaveThePoolWithTheirLastUser) {
  {
    // The pool is shared by the whole test binary, so these names must not be used by another
    // test. The node and property pointers in this block are temporaries: one kept past the brace
    // would hold the tree alive, and its names would still be in the pool.
    auto other = CreateOptionsBuilder();
    Child(other->GetRoot().Get(), u"OnlyHereName");
    SafeCallCheck(Props(other->GetRoot().Get())->SetString(u"OnlyHereProperty", u"x"));
    EXPECT_EQ(OptionsNamePool()->UseCount(u"onlyherename"), 1);
    EXPECT_EQ(OptionsNamePool()->UseCount(u"onlyhereproperty"), 1);
  }
  EXPECT_EQ(OptionsNamePool()->Find(u"onlyherename"), nullptr);
  EXPECT_EQ(OptionsNamePool()->Find(u"onlyhereproperty"), nullptr);
}

TEST_F(OptionsTree, NodeOperationsReportTheirFailures) {
  ComPtr<IcvOptionsNode> none;
  EXPECT_EQ(FailureMessage(root->GetNode(u"", none.Put())), "Cannot get the node without a name");
  EXPECT_EQ(FailureMessage(root->CopyTo(root.Get())), "Cannot copy the node to itself");
  // Copying into a node below the source would never end.
  auto inner = Path(root.Get(), u"a/b");
  // Node b lies below a, so a copy would keep adding to the subtree it is reading. The refusal
  // uses the same message as copying a node to itself.
  EXPECT_EQ(FailureMessage(Child(root.Get(), u"a")->CopyTo(inner.Get())), "Cannot copy the node to itself");
  // Deleting a name that is not there counts as success, so callers need not check first.
  EXPECT_EQ(FailureMessage(builder->GetRoot()->DeleteNode(u"missing")), "");
  // This builder was never given a reader. Save reports that by raising an exception, unlike the
  // node calls above, which return a failing code.
  EXPECT_THROW(builder->Save(), EcvOptionsException);
}

// A nil out pointer: E_POINTER with the error information "Invalid pointer", for nodes and
// properties alike.
TEST_F(OptionsTree, NilOutPointersFailWithInvalidPointer) {
  ComPtr<IcvOptionsProperties> props;
  ASSERT_EQ(root->GetProperties(props.Put()), S_OK);
  // Kept as functions so that the loop can put a different error in place before it makes each
  // call.
  const std::vector<std::function<HRESULT()>> calls = {
      [&] { return root->GetName(nullptr); },
      [&] { return root->GetNode(u"a", nullptr); },
      [&] { return root->NodeExists(u"a", nullptr); },
      [&] { return root->GetNodes(nullptr); },
      [&] { return root->GetProperties(nullptr); },
      [&] { return props->PropertyExists(u"a", nullptr); },
      [&] { return props->GetBinarySize(u"a", nullptr); },
      [&] { return QueryAs<IcvOptionsPropertyTypes>(props.Get())->GetPropertyType(u"a", nullptr); },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    ComPtr<IcvOptionsNode> none;
    // Plants another message first. If a nil check returned E_POINTER without setting its own
    // error information, the old text would turn up below instead of "Invalid pointer". The
    // failure is then repeated because reading the message goes through SafeCallCheck, after which
    // the information may no longer be there.
    ASSERT_EQ(FailureMessage(root->GetNode(u"", none.Put())), "Cannot get the node without a name");
    ASSERT_FALSE(Succeeded(root->GetNode(u"", none.Put())));  // the thread's error information now holds that
    const HRESULT hr = calls[i]();
    EXPECT_EQ(hr, E_POINTER);
    EXPECT_EQ(FailureMessage(hr), "Invalid pointer");
  }
}

TEST_F(OptionsTree, PropertyGettersAndTypes) {
  auto p = Props(root.Get());
  SafeCallCheck(p->SetInteger(u"i", -5));
  SafeCallCheck(p->SetString(u"s", u"text"));
  SafeCallCheck(p->SetDouble(u"d", 0.25));
  SafeCallCheck(p->SetInt64(u"l", INT64_MIN));
  SafeCallCheck(p->SetBoolean(u"b", 2));  // any non-zero value is true
  const std::uint8_t bytes[] = {1, 2, 3};
  SafeCallCheck(p->SetBinary(u"h", bytes, 3, WordFalse));

  double d = 0;
  std::int64_t l = 0;
  WordBool b = 0;
  // The defaults of 9 differ from the stored values, so a getter that fell back to its default
  // would be noticed.
  SafeCallCheck(p->GetDouble(u"d", 9, &d));
  SafeCallCheck(p->GetInt64(u"l", 9, &l));
  SafeCallCheck(p->GetBoolean(u"b", WordFalse, &b));
  EXPECT_EQ(GetInt(p.Get(), u"i"), -5);
  EXPECT_EQ(GetStr(p.Get(), u"s"), u"text");
  EXPECT_EQ(d, 0.25);
  EXPECT_EQ(l, INT64_MIN);
  // The 2 stored above comes back as WordTrue, so callers may compare a result with that constant.
  EXPECT_EQ(b, WordTrue);
  EXPECT_EQ(GetBin(p.Get(), u"h"), (std::vector<std::uint8_t>{1, 2, 3}));

  // Missing names answer the default; other types fail.
  EXPECT_EQ(GetInt(p.Get(), u"missing", 42), 42);
  EXPECT_EQ(GetStr(p.Get(), u"missing", u"dflt"), u"dflt");
  std::int32_t i = 0;
  // The default only covers a missing name. A property that exists with another type is an error,
  // even though a default was passed.
  EXPECT_EQ(FailureMessage(p->GetInteger(u"s", 0, &i)), "Invalid property type");
  EXPECT_EQ(FailureMessage(p->GetBinarySize(u"i", &i)), "Invalid property type");
  // The size call takes no default, so a missing name is a failure here, while GetBinary just
  // below succeeds and reports zero bytes.
  EXPECT_EQ(FailureMessage(p->GetBinarySize(u"missing", &i)), "The property does not exist");
  // Starts at 5 so that the zero checked below must have been written by the call.
  std::int32_t copied = 5;
  SafeCallCheck(p->GetBinary(u"missing", nullptr, 0, &copied));
  EXPECT_EQ(copied, 0);
  EXPECT_EQ(TypeOf(p.Get(), u"missing"), ptNotExists);
  EXPECT_EQ(TypeOf(p.Get(), u"L"), ptInt64);
  // A negative size is refused before it could be used as a length.
  EXPECT_NE(p->SetBinary(u"bad", bytes, -1, WordFalse), S_OK);

  // Clear marks all deleted: getters answer defaults again.
  SafeCallCheck(p->Clear());
  // Here -7 is the default of the GetInt helper, so the stored -5 is no longer found.
  EXPECT_EQ(GetInt(p.Get(), u"i"), -7);
  EXPECT_TRUE(PropertyList(p.Get()).empty());
}

TEST_F(OptionsTree, DeletedNodeComesBackEmptyWhenAskedForAgain) {
  auto settings = Path(root.Get(), u"settings");
  Path(settings.Get(), u"inner/deeper");
  SafeCallCheck(Props(settings.Get())->SetString(u"name", u"value"));
  // Deletes by another spelling of the name; the pointer in settings stays usable because the test
  // still holds it.
  SafeCallCheck(root->DeleteNode(u"SETTINGS"));
  EXPECT_FALSE(Exists(root.Get(), u"settings"));
  EXPECT_TRUE(ChildNames(root.Get()).empty());

  auto again = Child(root.Get(), u"settings");
  // The deleted node is revived rather than replaced: the pointer held from before the deletion is
  // the one handed out again. Its old children and properties must not come back with it.
  EXPECT_EQ(again.Get(), settings.Get());
  EXPECT_TRUE(ChildNames(again.Get()).empty());
  EXPECT_EQ(GetStr(Props(again.Get()).Get(), u"name"), u"<none>");

  // Path creates x and y on the way, which gives the Clear below something to remove.
  EXPECT_EQ(Path(root.Get(), u"x/y")->GetName(nullptr), E_POINTER);
  SafeCallCheck(root->Clear());
  EXPECT_TRUE(ChildNames(root.Get()).empty());
  EXPECT_FALSE(Exists(root.Get(), u"x"));
}

// The look-ahead iterators must not skip or repeat a child when the walked table changes, so
// every change of the table ends the walk.
TEST_F(OptionsTree, ChangingAWalkedCollectionEndsTheWalk) {
  for (int i = 0; i < 3; ++i) Child(root.Get(), u"c" + IntToWide(i));
  SafeCallCheck(Props(root.Get())->SetInteger(u"p", 1));

  struct Case {
    const char* what;
    std::function<void()> change;
    bool invalidates;
  };
  // The cases share one root and run in this order. c0 must survive until the third case, so the
  // first deletes c1, and clearing comes last because it can only end a walk while children are
  // left.
  const Case cases[] = {
      {"deleting a child", [&] { SafeCallCheck(root->DeleteNode(u"c1")); }, true},
      {"creating a child", [&] { Child(root.Get(), u"new"); }, true},
      {"asking for an existing child", [&] { Child(root.Get(), u"c0"); }, false},
      {"clearing the node", [&] { SafeCallCheck(root->Clear()); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new iterator for each case, since one that has ended stays that way: even Reset raises the
    // error.
    ComPtr<IcvOptionsNodeIterator> it;
    SafeCallCheck(root->GetNodes(it.Put()));
    c.change();
    const std::string expected = c.invalidates ? "The iterator is used incorrectly" : "";
    EXPECT_EQ(RaisedMessage([&] { it->HasNext(); }), expected);
    EXPECT_EQ(RaisedMessage([&] { it->Skip(1); }), expected);
    EXPECT_EQ(RaisedMessage([&] { it->Reset(); }), expected);
    if (c.invalidates) {
      ComPtr<IcvOptionsNode> n;
      EXPECT_EQ(RaisedMessage([&] { it->Next(n); }), expected);
    }
  }

  auto props = Props(Child(root.Get(), u"fresh").Get());
  SafeCallCheck(props->SetInteger(u"a", 1));
  ComPtr<IcvPropertiesIterator> pit;
  SafeCallCheck(props->GetIterator(pit.Put()));
  // The table keeps the same entries when only a value changes, so the walk may go on. Adding "b"
  // below changes the set of entries and ends it.
  SafeCallCheck(props->SetInteger(u"a", 2));  // a new value of an existing property
  EXPECT_EQ(RaisedMessage([&] { pit->HasNext(); }), "");
  SafeCallCheck(props->SetInteger(u"b", 1));  // a new property
  EXPECT_EQ(RaisedMessage([&] { pit->HasNext(); }), "The iterator is used incorrectly");

  // Properties that are cleared, or that come back after a Clear, leave or join the walk too:
  // the walk must not hand out a deleted property or miss one that came back.
  SafeCallCheck(props->GetIterator(pit.Put()));
  SafeCallCheck(props->Clear());
  CV_PROPERTY_DESCRIPTION d;
  EXPECT_EQ(RaisedMessage([&] { pit->Next(d); }), "The iterator is used incorrectly");
  SafeCallCheck(props->GetIterator(pit.Put()));
  SafeCallCheck(props->Clear());  // nothing is present: nothing changes
  EXPECT_EQ(RaisedMessage([&] { pit->HasNext(); }), "");
  // The property comes back after the Clear. The iterator was made while the table was empty and
  // would miss it, so its walk has to end.
  SafeCallCheck(props->SetInteger(u"a", 3));
  EXPECT_EQ(RaisedMessage([&] { pit->HasNext(); }), "The iterator is used incorrectly");
  SafeCallCheck(props->GetIterator(pit.Put()));
  // Deleting the node also takes away its properties, so a walk over them ends although the call
  // was made on the parent.
  SafeCallCheck(root->DeleteNode(u"fresh"));
  EXPECT_EQ(RaisedMessage([&] { pit->Next(d); }), "The iterator is used incorrectly");
}

TEST_F(OptionsTree, IteratorsVisitEveryLiveEntryOnceAndSkip) {
  for (int i = 0; i < 100; ++i) Child(root.Get(), u"n" + IntToWide(i));
  // Leaves n0 to n99 without n50, which is 99 children.
  SafeCallCheck(root->DeleteNode(u"n50"));
  EXPECT_EQ(ChildNames(root.Get()).size(), 99u);

  ComPtr<IcvOptionsNodeIterator> it;
  SafeCallCheck(root->GetNodes(it.Put()));
  // Skipping 98 of the 99 leaves exactly one. A walk that counted the deleted child or repeated
  // one would still have more after the next step.
  it->Skip(98);
  EXPECT_TRUE(it->HasNext());
  ComPtr<IcvOptionsNode> last;
  it->Next(last);
  EXPECT_FALSE(it->HasNext());
  // Going past the end raises the same error as using an iterator whose table has changed, so
  // callers have to ask HasNext first.
  EXPECT_EQ(RaisedMessage([&] { it->Next(last); }), "The iterator is used incorrectly");
  it->Reset();
  EXPECT_TRUE(it->HasNext());
  // The iterator answers the host's iterator interface too.
  EXPECT_TRUE(it.As<IcvIterator>());
}

TEST_F(OptionsTree, CopyToCopiesEverythingAndKeepsWhatTheDestinationHas) {
  auto src = Path(root.Get(), u"src");
  SafeCallCheck(Props(Path(src.Get(), u"a/b").Get())->SetString(u"s", u"deep"));
  SafeCallCheck(Props(src.Get())->SetInteger(u"i", 1));
  std::vector<std::uint8_t> big(20000, 7);
  SafeCallCheck(Props(src.Get())->SetBinary(u"big", big.data(), 20000, WordTrue));
  // Created and deleted again, so the copy has to leave it out: the destination may only get "a".
  Child(src.Get(), u"gone");
  SafeCallCheck(src->DeleteNode(u"gone"));

  auto other = CreateOptionsBuilder();
  auto dst = other->GetRoot();
  // The destination starts with "i" as 5 and "kept" as 9. After the copy "i" is 1, as in the
  // source, and "kept" is still 9, because copying merges and does not clear first.
  SafeCallCheck(Props(dst.Get())->SetInteger(u"i", 5));
  SafeCallCheck(Props(dst.Get())->SetInteger(u"kept", 9));
  SafeCallCheck(src->CopyTo(dst.Get()));

  EXPECT_EQ(ChildNames(dst.Get()), std::vector<WideString>{u"a"});
  EXPECT_EQ(GetStr(Props(Path(dst.Get(), u"a/b").Get()).Get(), u"s"), u"deep");
  EXPECT_EQ(GetInt(Props(dst.Get()).Get(), u"i"), 1);
  EXPECT_EQ(GetInt(Props(dst.Get()).Get(), u"kept"), 9);
  EXPECT_EQ(GetBin(Props(dst.Get()).Get(), u"big"), big);

  // Copying into an ancestor is finite.
  SafeCallCheck(Path(root.Get(), u"src/a")->CopyTo(root.Get()));
  EXPECT_TRUE(Exists(root.Get(), u"b"));
}

TEST_F(OptionsTree, TypeChangeKeepsOneProperty) {
  auto p = Props(root.Get());
  SafeCallCheck(p->SetInteger(u"Value", 1));
  // Setting a string on an integer property converts the entry to the new type. The name matches
  // in any case, so no second entry appears beside it.
  SafeCallCheck(p->SetString(u"VALUE", u"one"));
  EXPECT_EQ(TypeOf(p.Get(), u"value"), ptString);
  EXPECT_EQ(PropertyList(p.Get()), (std::vector<std::pair<WideString, TcvPropertyType>>{{u"value", ptString}}));
}

TEST_F(OptionsTree, InterfacesKeepTheTreeAliveAndSurviveTheirNodesRemoval) {
  // Declared outside the block so that these pointers outlive the builder made in it.
  ComPtr<IcvOptionsNode> held;
  ComPtr<IcvOptionsProperties> heldProps;
  {
    auto b = CreateOptionsBuilder();
    held = Path(b->GetRoot().Get(), u"a/b");
    heldProps = Props(held.Get());
  }  // the builder lives on through the held node
  SafeCallCheck(heldProps->SetInteger(u"x", 3));
  EXPECT_EQ(GetInt(heldProps.Get(), u"x"), 3);

  // A node that is removed at a save while it is held stays usable, detached from the tree.
  ScratchDir folder;
  auto b = CreateOptionsBuilder();
  b->SetReader(CreateOptionsXmlReader(folder.File("t.xml"), true).Get());
  auto a = Path(b->GetRoot().Get(), u"a");
  auto props = Props(Path(a.Get(), u"child").Get());
  SafeCallCheck(props->SetInteger(u"x", 1));
  // The first save puts a and its child into the file, so that the later deletion has something
  // stored to remove.
  b->Save();
  // The iterator is made before the deletion, so that it can be checked afterwards on a node that
  // has left the tree.
  ComPtr<IcvOptionsNodeIterator> it;
  SafeCallCheck(a->GetNodes(it.Put()));
  SafeCallCheck(b->GetRoot()->DeleteNode(u"a"));
  b->Save();
  // Writes to a node that is no longer in the tree. The value can be read back through the held
  // pointer, but the save further down must not bring the node back into the file.
  SafeCallCheck(props->SetInteger(u"x", 2));
  EXPECT_EQ(GetInt(props.Get(), u"x"), 2);
  // The held parent has lost its child as well, even though the test still holds the child's
  // properties.
  EXPECT_EQ(ChildNames(a.Get()), std::vector<WideString>{});
  EXPECT_EQ(RaisedMessage([&] { it->HasNext(); }), "The iterator is used incorrectly");
  EXPECT_FALSE(Exists(b->GetRoot().Get(), u"a"));
  b->Save();
  EXPECT_EQ(ReadFileBytes(folder.Utf8File("t.xml")).find("child"), std::string::npos);
}

TEST_F(OptionsTree, SaveSendsOnlyWhatChanged) {
  ScratchDir folder;
  const WideString file = folder.File("data.xml");
  {
    // Fills the file in a block of its own, so that the builder is gone before the same file is
    // opened through the recorder. It holds a/b with "one" and "two", and "flag" at the root.
    auto b = CreateOptionsBuilder();
    b->SetReader(CreateOptionsXmlReader(file, true).Get());
    auto p = Props(Path(b->GetRoot().Get(), u"a/b").Get());
    SafeCallCheck(p->SetInteger(u"one", 1));
    SafeCallCheck(p->SetString(u"two", u"2"));
    SafeCallCheck(Props(b->GetRoot().Get())->SetBoolean(u"flag", WordTrue));
    b->Save();
  }
  // Kept as the concrete type so that the test can read its calls while the builder uses it as a
  // reader.
  auto recorder = MakeObject<test::RecordingReader>(CreateOptionsXmlReader(file, true));
  auto b = CreateOptionsBuilder();
  b->SetReader(recorder.Get());

  // Nothing is read before it is asked for.
  EXPECT_TRUE(recorder->calls.empty());
  auto p = Props(Path(b->GetRoot().Get(), u"a/b").Get());
  // Each step loads only what it needs: the children of the root to find a, the children of a to
  // find b, then the properties of b.
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"GetChildNodes", "GetChildNodes", "GetPropertyList"}));

  recorder->calls.clear();
  b->Save();  // unchanged
  // The update brackets are sent even when there is nothing to write between them.
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"BeginUpdate", "EndUpdate"}));

  recorder->calls.clear();
  SafeCallCheck(p->SetInteger(u"one", 1));  // the same value
  SafeCallCheck(p->SetString(u"two", u"changed"));
  b->Save();
  // Setting "one" to the 1 it already had produces no call, so only the string is sent.
  EXPECT_EQ(recorder->Changes(), std::vector<std::string>{"SetString"});

  recorder->calls.clear();
  SafeCallCheck(p->SetString(u"Two", u"now a number? no: a type change"));
  SafeCallCheck(p->SetDouble(u"two", 2.5));
  Child(b->GetRoot().Get(), u"added");
  // Node a is deleted after the changes to its "two" but before the save, so those changes are
  // never sent. One DeleteNode covers the whole subtree.
  SafeCallCheck(b->GetRoot()->DeleteNode(u"a"));
  b->Save();
  auto changes = recorder->Changes();
  // Sorted because the test does not fix whether additions or deletions are sent first.
  std::sort(changes.begin(), changes.end());
  EXPECT_EQ(changes, (std::vector<std::string>{"AddNode added", "DeleteNode"}));

  // The type change reached the file as one record of the new type (the node holding it was
  // deleted above, so check it on a fresh pair).
  recorder->calls.clear();
  auto q = Props(Child(b->GetRoot().Get(), u"added").Get());
  // The first save sends AddProperty and SetInteger. The second sees another type and sends
  // DeleteProperty, AddProperty and SetString. This list is compared unsorted, since the old
  // record has to go before one with the same name is added.
  SafeCallCheck(q->SetInteger(u"v", 1));
  b->Save();
  SafeCallCheck(q->SetString(u"V", u"text"));
  b->Save();
  EXPECT_EQ(recorder->Changes(), (std::vector<std::string>{"AddProperty v", "SetInteger", "DeleteProperty",
                                                          "AddProperty v", "SetString"}));
  // A new builder on the same file shows what was really stored, without help from the first
  // tree's memory.
  auto reread = CreateOptionsBuilder();
  reread->SetReader(CreateOptionsXmlReader(file, true).Get());
  auto r = Props(Child(reread->GetRoot().Get(), u"added").Get());
  EXPECT_EQ(PropertyList(r.Get()), (std::vector<std::pair<WideString, TcvPropertyType>>{{u"v", ptString}}));
  EXPECT_EQ(GetStr(r.Get(), u"v"), u"text");
}

// A property set again after a Clear keeps its stored record: only a changed value is written,
// and only the properties that stay cleared are deleted.
TEST_F(OptionsTree, PropertiesSetAgainAfterAClearKeepTheirRecords) {
  ScratchDir folder;
  const WideString file = folder.File("cleared.xml");
  auto recorder = MakeObject<test::RecordingReader>(CreateOptionsXmlReader(file, true));
  auto b = CreateOptionsBuilder();
  b->SetReader(recorder.Get());
  auto p = Props(b->GetRoot().Get());
  for (const char16_t* name : {u"a", u"b", u"c"}) SafeCallCheck(p->SetBoolean(name, WordTrue));
  // Saves three true values first, so that each property has a record that the Clear can affect.
  b->Save();

  recorder->calls.clear();
  SafeCallCheck(p->Clear());
  // "a" ends with the value already stored and needs no call, "b" needs one SetBoolean, and "c"
  // stays cleared and needs one DeleteProperty. Deleting and adding all three again would show as
  // extra calls.
  SafeCallCheck(p->SetBoolean(u"A", WordTrue));   // the value it had
  SafeCallCheck(p->SetBoolean(u"b", WordFalse));  // another value
  b->Save();
  auto changes = recorder->Changes();
  std::sort(changes.begin(), changes.end());
  EXPECT_EQ(changes, (std::vector<std::string>{"DeleteProperty", "SetBoolean"}));

  auto reread = CreateOptionsBuilder();
  reread->SetReader(CreateOptionsXmlReader(file, true).Get());
  auto r = Props(reread->GetRoot().Get());
  EXPECT_EQ(PropertyList(r.Get()),
            (std::vector<std::pair<WideString, TcvPropertyType>>{{u"a", ptBoolean}, {u"b", ptBoolean}}));
  WordBool value = WordTrue;
  // The default and the starting value are both true, so a false result can only come from the
  // file.
  SafeCallCheck(r->GetBoolean(u"b", WordTrue, &value));
  EXPECT_EQ(value, WordFalse);
}

TEST_F(OptionsTree, SetReaderMovesTheTreeAndReleaseReaderKeepsIt) {
  ScratchDir folder;
  const WideString first = folder.File("first.xml");
  const WideString second = folder.File("second.xml");
  auto b = CreateOptionsBuilder();
  b->SetReader(CreateOptionsXmlReader(first, true).Get());
  SafeCallCheck(Props(Path(b->GetRoot().Get(), u"x/y").Get())->SetString(u"s", u"v"));
  b->Save();
  // Keeps the bytes of the first file as the measure for the second one after the move.
  const std::string firstBytes = ReadFileBytes(WideToUtf8(first));

  // The second file has content of its own, which the moved tree replaces.
  {
    auto other = CreateOptionsBuilder();
    other->SetReader(CreateOptionsXmlReader(second, true).Get());
    SafeCallCheck(Props(other->GetRoot().Get())->SetInteger(u"old", 1));
    other->Save();
  }
  // The tree has content, so that content moves to the new storage, and the whole tree counts as
  // modified until the next save.
  b->SetReader(CreateOptionsXmlReader(second, true).Get());
  EXPECT_TRUE(IsModified(b->GetRoot().Get()));
  b->Save();
  // Equal bytes show both that x/y was written in full and that "old" is gone from the second
  // file.
  EXPECT_EQ(ReadFileBytes(WideToUtf8(second)), firstBytes);

  // The values stay readable once the storage is gone, and the storage information then reports
  // kind 0.
  b->ReleaseReader();
  EXPECT_EQ(GetStr(Props(Path(b->GetRoot().Get(), u"x/y").Get()).Get(), u"s"), u"v");
  CV_OPTIONS_STORAGE_INFO info;
  SafeCallCheck(b->GetRoot()->GetStorageInfo(&info));
  EXPECT_EQ(info.Kind, 0);

  // An empty tree that takes a storage shows what the storage holds.
  auto empty = CreateOptionsBuilder();
  // Makes the root before the storage is set. An empty root must not count as content, or the tree
  // would replace the file as in the move above instead of showing it.
  empty->GetRoot();
  empty->SetReader(CreateOptionsXmlReader(first, true).Get());
  EXPECT_EQ(GetStr(Props(Path(empty->GetRoot().Get(), u"x/y").Get()).Get(), u"s"), u"v");
  SafeCallCheck(empty->GetRoot()->GetStorageInfo(&info));
  EXPECT_EQ(info.Kind, 1);
  EXPECT_EQ(info.Location, first);
}

// Every present property of a table with its value, one line each, in name order (a double by
// its bits, so that -0 and NaN tell).
std::string DescribeValues(IcvOptionsProperties* p) {
  std::string out;
  for (const auto& [name, type] : PropertyList(p)) {
    out += WideToUtf8(name) + " " + std::to_string(type) + " ";
    switch (type) {
      case ptInteger: out += std::to_string(GetInt(p, name)); break;
      case ptString: out += WideToUtf8(GetStr(p, name)); break;
      case ptDouble: {
        double v = 0;
        // The default 1 is not a value that the test stores, so a missing double would change the
        // text.
        SafeCallCheck(p->GetDouble(name, 1, &v));
        // Comparing values would not do here: -0.0 equals 0.0, and NaN does not equal itself.
        // Their bit patterns compare as plain numbers.
        out += std::to_string(std::bit_cast<std::uint64_t>(v));
        break;
      }
      case ptInt64: {
        std::int64_t v = 0;
        SafeCallCheck(p->GetInt64(name, 1, &v));
        out += std::to_string(v);
        break;
      }
      case ptBoolean: {
        WordBool v = WordFalse;
        SafeCallCheck(p->GetBoolean(name, WordFalse, &v));
        out += v ? "true" : "false";
        break;
      }
      // A binary is described by its length alone, so three bytes print as 3 whatever they hold.
      case ptBinary: out += std::to_string(GetBin(p, name).size()); break;
      default: break;
    }
    out += "\n";
  }
  return out;
}

// A property read from a file holds no copy of its value in the tree until it changes: every
// value reads back as it was written, before and after changes and saves around it, through a
// copy, and after the tree leaves the storage.
TEST_F(OptionsTree, ValuesReadFromTheStorageReadBackAsWrittenThroughChangesSavesAndMoves) {
  ScratchDir folder;
  const WideString file = folder.File("values.xml");
  std::string written;
  {
    auto b = CreateOptionsBuilder();
    b->SetReader(CreateOptionsXmlReader(file, true).Get());
    auto p = Props(Path(b->GetRoot().Get(), u"a/b").Get());
    // The lowest value of the type, which has no positive counterpart, so a reader that parsed the
    // digits first and then changed the sign would overflow.
    SafeCallCheck(p->SetInteger(u"int", std::numeric_limits<std::int32_t>::min()));
    SafeCallCheck(p->SetString(u"plain", u"a plain text longer than a record keeps in place"));
    SafeCallCheck(p->SetString(u"eight", u"12345678"));
    SafeCallCheck(p->SetString(u"nine", u"123456789"));
    // An empty string is a value of its own and must come back as a present property, not as a
    // missing one.
    SafeCallCheck(p->SetString(u"empty", u""));
    // Mixes characters of different UTF-8 lengths. The last one takes two UTF-16 units and has to
    // come back as the same pair.
    SafeCallCheck(p->SetString(u"wide", u"caf\u00e9 \u4e2d \U0001F600"));
    SafeCallCheck(p->SetDouble(u"minus_zero", -0.0));
    SafeCallCheck(p->SetDouble(u"nan", std::numeric_limits<double>::quiet_NaN()));
    SafeCallCheck(p->SetInt64(u"int64", std::numeric_limits<std::int64_t>::min()));
    SafeCallCheck(p->SetBoolean(u"flag", WordTrue));
    const std::uint8_t bytes[] = {1, 2, 3};
    SafeCallCheck(p->SetBinary(u"bytes", bytes, 3, WordFalse));
    // Taken from memory before the save, so the later comparisons run against what was set and not
    // against what the file made of it.
    written = DescribeValues(p.Get());
    b->Save();
  }
  const std::string fileBytes = ReadFileBytes(WideToUtf8(file));

  auto b = CreateOptionsBuilder();
  b->SetReader(CreateOptionsXmlReader(file, true).Get());
  auto p = Props(Path(b->GetRoot().Get(), u"a/b").Get());
  EXPECT_EQ(DescribeValues(p.Get()), written);
  // Reading all the values must not mark the tree as modified, or a save would rewrite data that
  // nobody changed.
  EXPECT_FALSE(IsModified(b->GetRoot().Get()));

  // A change, saved, and changed back: the other values are untouched, and the file is again
  // what it was.
  SafeCallCheck(p->SetString(u"plain", u"changed"));
  SafeCallCheck(p->SetInteger(u"int", 5));
  b->Save();
  // After a save the getters have to answer the new values, not those that were first read from
  // the file.
  EXPECT_EQ(GetStr(p.Get(), u"plain"), u"changed");
  EXPECT_EQ(GetInt(p.Get(), u"int"), 5);
  SafeCallCheck(p->SetString(u"plain", u"a plain text longer than a record keeps in place"));
  SafeCallCheck(p->SetInteger(u"int", std::numeric_limits<std::int32_t>::min()));
  // Going back to the original values is a change again, because the storage now holds "changed"
  // and 5. The root reports it although the property lies two levels below.
  EXPECT_TRUE(IsModified(b->GetRoot().Get()));
  b->Save();
  EXPECT_FALSE(IsModified(b->GetRoot().Get()));
  EXPECT_EQ(DescribeValues(p.Get()), written);
  // The same bytes as at the start show that two rounds of changes left neither extra records nor
  // a new order in the file.
  EXPECT_EQ(ReadFileBytes(WideToUtf8(file)), fileBytes);

  // A value set to what the storage holds changes nothing.
  SafeCallCheck(p->SetDouble(u"minus_zero", -0.0));
  EXPECT_FALSE(IsModified(b->GetRoot().Get()));

  // The copy goes to a tree without a storage, so the values have to be fetched from the source's
  // file and held in memory.
  auto copy = CreateOptionsBuilder();
  SafeCallCheck(b->GetRoot()->CopyTo(copy->GetRoot().Get()));
  EXPECT_EQ(DescribeValues(Props(Path(copy->GetRoot().Get(), u"a/b").Get()).Get()), written);

  // A tree that leaves its storage takes the values with it, whether it was read whole or not.
  b->ReleaseReader();
  // Uses the p obtained before the release: table pointers stay valid when the storage goes away.
  EXPECT_EQ(DescribeValues(p.Get()), written);
  auto unread = CreateOptionsBuilder();
  unread->SetReader(CreateOptionsXmlReader(file, true).Get());
  // Moves to a second file before the test has asked for a single node, so the tree must load
  // everything from the first file by itself. Anything left unread would be missing from
  // moved.xml.
  unread->SetReader(CreateOptionsXmlReader(folder.File("moved.xml"), true).Get());
  unread->Save();
  EXPECT_EQ(ReadFileBytes(folder.Utf8File("moved.xml")), fileBytes);
  unread->ReleaseReader();
  // The tree has now left its second storage as well and still has to answer with the values first
  // set.
  EXPECT_EQ(DescribeValues(Props(Path(unread->GetRoot().Get(), u"a/b").Get()).Get()), written);
}

TEST_F(OptionsTree, ReleaseContentDropsTheNodesDataFromMemoryAndStorage) {
  ScratchDir folder;
  auto b = CreateOptionsBuilder();
  b->SetReader(CreateOptionsXmlReader(folder.File("r.xml"), false).Get());
  auto data = Path(b->GetRoot().Get(), u"data");
  SafeCallCheck(Props(Path(data.Get(), u"inner").Get())->SetInteger(u"i", 1));
  SafeCallCheck(Props(data.Get())->SetInteger(u"j", 2));
  // Saved first so that the content exists in the file too, not just in memory.
  b->Save();
  // Called through an internal interface of the same node. The effect shows at once: no children,
  // and "j" answers the default -7 instead of 2.
  QueryAs<IcvOptionsNodeInternal>(data.Get())->ReleaseContent();
  EXPECT_TRUE(ChildNames(data.Get()).empty());
  EXPECT_EQ(GetInt(Props(data.Get()).Get(), u"j"), -7);
  // The file follows only at this save, after which the name of the dropped child is no longer in
  // it.
  b->Save();
  const std::string bytes = ReadFileBytes(folder.Utf8File("r.xml"));
  EXPECT_EQ(bytes.find("inner"), std::string::npos);
}

}  // namespace
}  // namespace pw
