/*
 * Runs one set of tests over four iterators that wrap different sources: an interface list, a
 * TList, a simple iterator and a string list. A table holds a factory, a typed Next and the
 * expected differences for each, because Next has another signature in each class and is not
 * reachable through the common base. The generation given to the factory is compared with the
 * owner's current one, and a mismatch raises. Further tests cover ownership of the source and the
 * interfaces answered.
 */
#include "core/containers/checked_iterators.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>

#include "core/containers/containers.h"
#include "platform/rtl/strings.h"
#include "tests/core/containers/test_objects.h"
#include "tests/support/raised.h"

namespace pw {
namespace {

using test::Raised;
using test::TCounted;

// One kind of checked iterator over the three items "a", "b", "c" (or over a nil source).
struct Kind {
  const char* name;
  // Makes a new iterator at its start. The generation is the value it expects its owner to have.
  std::function<ComPtr<TcvBaseIterator>(std::int32_t generation, bool nilSource)> make;
  // Casts to the kind's own class and returns the item as text, so it must be given an iterator
  // made by the same Kind.
  std::function<std::string(TcvBaseIterator&)> next;
  bool skipMoves;         // Skip advances the position
  bool nextChecked;       // Next checks the generation
  WideString endMessage;  // what Next past the end raises
  // Calls Next with nothing left and expects the kind's exception class, which the message alone
  // does not prove.
  std::function<void(TcvBaseIterator&)> expectEndErrorType;
};

// Writable arrays, since these convert to the lists' void* items without a cast and string
// literals do not.
char kA[] = "a", kB[] = "b", kC[] = "c";

TList& ThreeItemList() {
  static TList list;
  // Filled on the first call only. Without this test each further call would append another three
  // items.
  if (list.Count() == 0) {
    list.Add(kA);
    list.Add(kB);
    list.Add(kC);
  }
  return list;
}

// The interface list's items, named.
std::map<IUnknown*, std::string>& Labels() {
  static std::map<IUnknown*, std::string> labels;
  return labels;
}

ComPtr<IInterfaceList> ThreeInterfaceList() {
  // Static because each item keeps this address and uses it when destroyed, which happens after
  // this function has returned.
  static int destroyed = 0;
  auto list = MakeObject<TInterfaceList>();
  for (const char* label : {"a", "b", "c"}) {
    auto item = MakeObject<TCounted>(&destroyed);
    // Entries are not removed when a list dies. A later item may get the same address, and
    // assigning through the brackets then replaces the old label.
    Labels()[item->Identity()] = label;
    list->Add(item->Identity());
  }
  return list;
}

const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds{
      {"interface list",
       [](std::int32_t g, bool nil) -> ComPtr<TcvBaseIterator> {
         return MakeObject<TcvBaseInterfacedListIterator>(nil ? nullptr : ThreeInterfaceList(), g);
       },
       [](TcvBaseIterator& it) {
         return Labels().at(static_cast<TcvBaseInterfacedListIterator&>(it).Next().Get());
       },
       true, true, u"List index out of bounds (3)",
       [](TcvBaseIterator& it) { EXPECT_THROW(static_cast<TcvBaseInterfacedListIterator&>(it).Next(), EListError); }},
      {"TList",
       [](std::int32_t g, bool nil) -> ComPtr<TcvBaseIterator> {
         return MakeObject<TcvBaseListIterator>(nil ? nullptr : &ThreeItemList(), g);
       },
       [](TcvBaseIterator& it) {
         return std::string(static_cast<const char*>(static_cast<TcvBaseListIterator&>(it).Next()));
       },
       true, true, u"List index out of bounds (3)",
       [](TcvBaseIterator& it) { EXPECT_THROW(static_cast<TcvBaseListIterator&>(it).Next(), EListError); }},
      {"simple iterator",
       [](std::int32_t g, bool nil) -> ComPtr<TcvBaseIterator> {
         ComPtr<IcvSimpleIterator> source;
         if (!nil) {
           // Static, so the items outlive the iterators made from them. A nil source skips this
           // and leaves the pointer empty.
           static TcvList list(ioNone, 10);
           if (list.Count() == 0) {
             list.Add(kA);
             list.Add(kB);
             list.Add(kC);
           }
           source = list.GetIterator();
         }
         return MakeObject<TcvBaseSimpleIterator>(source, g);
       },
       [](TcvBaseIterator& it) {
         return std::string(static_cast<const char*>(static_cast<TcvBaseSimpleIterator&>(it).Next()));
       },
       false, true, u"No such element",
       [](TcvBaseIterator& it) { EXPECT_THROW(static_cast<TcvBaseSimpleIterator&>(it).Next(), EpfException); }},
      {"strings",
       [](std::int32_t g, bool nil) -> ComPtr<TcvBaseIterator> {
         TStringList* strings = nullptr;
         if (!nil) {
           strings = new TStringList;
           for (const char* s : {"a", "b", "c"}) strings->Add(s);
         }
         // The last argument hands the new string list to the iterator, which deletes it.
         return MakeObject<TcvBaseStringIterator>(strings, g, true);
       },
       [](TcvBaseIterator& it) {
         WideString value;
         static_cast<TcvBaseStringIterator&>(it).Next(value);
         return WideToUtf8(value);
       },
       true, false, u"List index out of bounds (3)",
       [](TcvBaseIterator& it) {
         WideString value;
         EXPECT_THROW(static_cast<TcvBaseStringIterator&>(it).Next(value), EStringListError);
       }},
  };
  return kinds;
}

TEST(CheckedIterators, WalkThreeItemsAndStartAgainAfterReset) {
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    auto it = k.make(0, false);
    std::vector<std::string> got;
    // The second round shows that Reset restores the start even after a Next that raised.
    for (int round = 0; round < 2; ++round) {
      got.clear();
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(it->HasNext(), WordTrue);
        EXPECT_EQ(it->HasNext(), WordTrue);  // asking again does not move
        got.push_back(k.next(*it));
      }
      EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c"}));
      EXPECT_EQ(it->HasNext(), WordFalse);
      // Three items were taken, so the position is 3, the index that the list kinds report in
      // their message.
      EXPECT_EQ(Raised([&] { k.next(*it); }), k.endMessage);
      EXPECT_EQ(it->HasNext(), WordFalse);
      it->Reset();
    }
  }
}

TEST(CheckedIterators, SkipMovesWithoutBoundsChecks) {
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    auto it = k.make(0, false);
    it->Skip(2);
    // Skip(2) moves from 0 to 2, where "c" stands. The kind whose Skip does not move still answers
    // "a".
    EXPECT_EQ(k.next(*it), k.skipMoves ? "c" : "a");
    if (!k.skipMoves) continue;  // the simple iterator's Skip only checks the generation
    it->Skip(5);                 // past the end: HasNext simply answers False
    EXPECT_EQ(it->HasNext(), WordFalse);
    // The position is already 8 here: 2 skipped, 1 read, 5 skipped. Adding INT_MAX to that in 32
    // bits would wrap to a negative position, and HasNext would then answer True.
    it->Skip(INT_MAX);  // no overflow: the position stays past the end
    it->Skip(INT_MAX);
    EXPECT_EQ(it->HasNext(), WordFalse);
    it->Reset();
    EXPECT_EQ(k.next(*it), "a");
  }
}

// The owner's generation given as a function or as the address of its counter: same behaviour.
TEST(CheckedIterators, AChangedGenerationRaisesAndKeepsThePosition) {
  for (const bool watchCounter : {false, true})
    for (const Kind& k : Kinds()) {
      SCOPED_TRACE(std::string(k.name) + (watchCounter ? " (counter)" : " (function)"));
      std::int32_t generation = 4;
      auto it = k.make(4, false);
      if (watchCounter) {
        // Differs from the expected 4, so the checks below would raise at once if this function
        // were asked instead of the counter.
        it->OnGetGeneration = [] { return -1; };  // the counter takes precedence
        it->WatchGeneration(&generation);
      } else {
        it->OnGetGeneration = [&] { return generation; };
      }
      EXPECT_EQ(it->Generation(), 4);
      EXPECT_EQ(k.next(*it), "a");

      // From here the owner counts as changed. The iterator reads the value at each check, so no
      // further call is needed to tell it.
      generation = 5;
      // Each operation must raise before it touches the position. A Skip that moved first would
      // show up in the last Next of this test.
      for (const auto& op :
           std::vector<std::function<void()>>{[&] { it->HasNext(); }, [&] { it->Skip(1); }, [&] { it->Reset(); }})
        EXPECT_EQ(Raised(op), u"TcvBaseIterator.CheckGeneration: Invalid iterator usage");
      EXPECT_THROW(it->HasNext(), EcvIteratorInvalidUsage);
      if (k.nextChecked) {
        EXPECT_EQ(Raised([&] { k.next(*it); }), u"TcvBaseIterator.CheckGeneration: Invalid iterator usage");
      } else {
        EXPECT_EQ(k.next(*it), "b");  // the string iterator's Next does not check
      }

      generation = 4;
      EXPECT_EQ(it->HasNext(), WordTrue);
      // The position was 1 after "a". Where Next is checked it raised and stayed there, giving
      // "b". The string iterator's Next went on to 2, giving "c".
      EXPECT_EQ(k.next(*it), k.nextChecked ? "b" : "c");
    }
}

TEST(CheckedIterators, WithoutAGenerationSourceNothingIsChecked) {
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    // An expected generation of 12345 matches nothing, yet no call raises, because neither a
    // function nor a counter was set.
    auto it = k.make(12345, false);
    it->Skip(1);
    it->Reset();
    EXPECT_EQ(it->HasNext(), WordTrue);
    EXPECT_EQ(k.next(*it), "a");
  }
}

TEST(CheckedIterators, ANilSourceIsEmptyAtOnce) {
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    auto it = k.make(0, true);
    EXPECT_EQ(it->HasNext(), WordFalse);
    // Moving and resetting must not touch the missing source either.
    it->Skip(3);
    it->Reset();
    EXPECT_EQ(it->HasNext(), WordFalse);
    k.expectEndErrorType(*it);  // a clear error, not a crash
  }
}

TEST(TcvBaseIterator, OnlyChecksTheGenerationAndHasNothing) {
  auto it = MakeObject<TcvBaseIterator>(1);
  EXPECT_EQ(it->HasNext(), WordFalse);
  it->Skip(1);
  it->Reset();
  // The object expects 1. The same calls passed above while no source was set, and now each one
  // raises.
  it->OnGetGeneration = [] { return 2; };
  EXPECT_THROW(it->HasNext(), EcvIteratorInvalidUsage);
  EXPECT_THROW(it->Skip(1), EcvIteratorInvalidUsage);
  EXPECT_THROW(it->Reset(), EcvIteratorInvalidUsage);
}

TEST(TcvBaseStringIterator, AnswersBothInterfacesAndWidensThroughTheSystemCodePage) {
  auto* strings = new TStringList;
  // The byte 0x80 becomes U+20AC and 0xE9 becomes U+00E9. The space after \x80 matters, since a
  // directly following "caf" would be read as more hex digits.
  strings->Add("\x80 caf\xE9");
  strings->Add("");
  auto it = MakeObject<TcvBaseStringIterator>(strings, 0, true);

  auto strs = it.As<IcvStringIterator>();
  auto iter = it.As<IcvIterator>();
  ASSERT_TRUE(strs);
  ASSERT_TRUE(iter);
  EXPECT_EQ(IcvIterator::iid, MakeGuid("{CBF231D8-BA01-4937-B653-41048D569054}"));
  EXPECT_EQ(IcvStringIterator::iid, MakeGuid("{E7D22731-F671-4C07-90CA-C8829E03B10C}"));
  // The interface's True is -1, all bits set, and not 1, so callers should not compare it with 1.
  EXPECT_EQ(iter->HasNext(), -1);
  WideString value;
  strs->Next(value);
  EXPECT_EQ(value, u"\u20AC caf\u00E9");
  strs->Next(value);
  EXPECT_EQ(value, u"");
  EXPECT_EQ(iter->HasNext(), 0);
  EXPECT_TRUE(MakeObject<TcvBaseListIterator>(nullptr, 0).As<IcvIterator>());
  // Only the string iterator answers the string interface, while the general one is answered by
  // the list iterator too.
  EXPECT_FALSE(MakeObject<TcvBaseListIterator>(nullptr, 0).As<IcvStringIterator>());
}

class TRecordedStrings : public TStringList {
 public:
  explicit TRecordedStrings(bool* destroyed) : destroyed_(destroyed) {}
  ~TRecordedStrings() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

TEST(TcvBaseStringIterator, DestroysItsStringsOnlyWhenItOwnsThem) {
  // Declared before kept, whose destructor writes to keptGone and runs at the end of the test.
  bool ownedGone = false, keptGone = false;
  TRecordedStrings kept(&keptGone);
  // The returned pointer is not stored, so the iterator dies at the end of this statement and the
  // flag can be checked below.
  MakeObject<TcvBaseStringIterator>(new TRecordedStrings(&ownedGone), 0, true);
  MakeObject<TcvBaseStringIterator>(&kept, 0, false);
  EXPECT_TRUE(ownedGone);
  EXPECT_FALSE(keptGone);
}

TEST(CheckedIterators, InterfaceAndSimpleSourcesAreKeptAlive) {
  int destroyed = 0;
  ComPtr<TcvBaseInterfacedListIterator> overList;
  {
    auto list = MakeObject<TInterfaceList>();
    list->Add(MakeObject<TCounted>(&destroyed)->Identity());
    overList = MakeObject<TcvBaseInterfacedListIterator>(list, 0);
  }
  // The local list pointer is gone, so the item lives only through the list that the iterator
  // holds.
  EXPECT_EQ(destroyed, 0);
  EXPECT_TRUE(overList->Next());
  overList = nullptr;
  EXPECT_EQ(destroyed, 1);

  ComPtr<TcvBaseSimpleIterator> overSource;
  TcvList items(ioNone, 0);
  items.Add(kA);
  // The inner iterator is a temporary here, so the outer one must hold its own reference for Next
  // to work.
  overSource = MakeObject<TcvBaseSimpleIterator>(items.GetIterator(), 0);
  EXPECT_EQ(overSource->Next(), kA);
}

}  // namespace
}  // namespace pw
