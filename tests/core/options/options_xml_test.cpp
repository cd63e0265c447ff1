/*
 * Exercises the XML options storage from both ends: what a tree of nodes and typed properties
 * becomes as bytes, and what bytes, good or bad, become as a tree. Most of the tests use a fixture
 * with a scratch folder of its own, change a tree through a builder, save, and then open a second
 * storage on the same file, so that what is checked comes from disk and not from memory. Others
 * hand the storage literal XML or load it from memory. Failure tests also compare the file's bytes
 * before and after, because a refused save must leave them alone. The XmlText tests call the
 * number and attribute text functions directly, without any file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "core/options/options_xml_storage.h"
#include "core/options/xml_text.h"
#include "platform/kernel/atomic_file.h"
#include "options_test_support.h"

namespace pw {
namespace {

using namespace pw::test;

constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\r\n"
    "<!DOCTYPE Nodes [\r\n"
    "<!ENTITY % NameValue \"CDATA\"><!ENTITY % PropType \"(I|S|D|L|H|B)\"><!ENTITY % VersionValue \"CDATA\">\r\n"
    "<!ELEMENT Prp (#PCDATA)><!ELEMENT Node (Node|Prp)*><!ELEMENT Nodes (Node)+>\r\n"
    "<!ATTLIST Nodes version CDATA \"1\">\r\n"
    "<!ATTLIST Node name CDATA #REQUIRED>\r\n"
    "<!ATTLIST Prp name CDATA #REQUIRED><!ATTLIST Prp type CDATA #REQUIRED><!ATTLIST Prp value CDATA #REQUIRED>]>\r\n";

// The test framework builds a new fixture for every test, so each one starts with its own folder,
// in which options.xml does not exist until the test writes or saves it.
class OptionsXml : public ::testing::Test {
 protected:
  // Must stay declared before the file member, whose initializer asks it for a path; members are
  // initialized in the order of declaration.
  ScratchDir folder;
  std::string file = folder.Utf8File("options.xml");

  // Keeps the storage beside the builder because the load failure, the first bad binary value and
  // the save to memory can be asked only of the storage, while the tree is reached through the
  // builder.
  struct Opened {
    ComPtr<IcvOptionsBuilder> builder;
    ComPtr<TcvSAX2OptionsReader> storage;
    ComPtr<IcvOptionsNode> Root() const { return builder->GetRoot(); }
  };
  // Every call makes a new storage and a new builder, so a second call in a test reads what the
  // file holds now and knows nothing of an earlier tree. An empty path stands for the fixture's
  // file. The sort flag decides whether a save orders the records by name or leaves them in the
  // order they have.
  Opened Open(bool sort = true, const std::string& path = "") {
    Opened o;
    o.storage = MakeObject<TcvSAX2OptionsReader>(Utf8ToWide(path.empty() ? file : path), sort);
    o.builder = CreateOptionsBuilder();
    o.builder->SetReader(o.storage.Get());
    return o;
  }
  std::string Bytes() const { return ReadFileBytes(file); }
  void Write(std::string_view body) { WriteFileBytes(file, body); }
};

// The names are set in mixed case and out of order, while the expected text has them in lower case
// and sorted, with the child nodes of a node ahead of its properties. The format is compared
// whole, so line ends, tabs and attribute order count as well.
TEST_F(OptionsXml, WritesTheExactFileFormat) {
  auto o = Open(true);
  auto item = o.Root();
  SafeCallCheck(Props(item.Get())->SetString(u"Signature", u"{0E8C3F2A-1B2C-4D5E-8F90-123456789ABC}"));
  SafeCallCheck(Props(item.Get())->SetString(u"Version", u"1.0"));
  SafeCallCheck(Props(item.Get())->SetBoolean(u"Flag", WordTrue));
  auto settings = Child(item.Get(), u"Settings");
  SafeCallCheck(Props(settings.Get())->SetInteger(u"Count", -12));
  // Two upper-case hex digits a byte, without separators: these two bytes become "0AFF".
  const std::uint8_t bytes[] = {0x0A, 0xFF};
  SafeCallCheck(Props(settings.Get())->SetBinary(u"Blob", bytes, 2, WordFalse));
  // A Binary value of no bytes is written as a single space and not as an empty attribute; the
  // expected text below holds value=" " for it.
  SafeCallCheck(Props(settings.Get())->SetBinary(u"Empty", nullptr, 0, WordFalse));
  SafeCallCheck(Props(settings.Get())->SetDouble(u"Ratio", 0.1));
  // This is -(2^53 + 1), the first whole number past the range a double holds exactly. Writing it
  // by way of a double would change its last digit.
  SafeCallCheck(Props(settings.Get())->SetInt64(u"Big", -9007199254740993LL));
  // The tab, return and line feed have to be written as character references, since an XML parser
  // turns the bare characters in an attribute into spaces. The two spaces stay as they are, and
  // the characters beyond ASCII go out as plain UTF-8: two bytes for the first, four for the
  // second.
  SafeCallCheck(Props(settings.Get())->SetString(u"Text", u"a<b>&\"c\"\t\r\n  \u00E9\U0001F600"));
  Child(item.Get(), u"Empty Node");
  o.builder->Save();

  const std::string expected = std::string(kHeader) +
                               "<Nodes version=\"1\">\r\n"
                               "\t<Node name=\"root\">\r\n"
                               "\t\t<Node name=\"empty node\"/>\r\n"
                               "\t\t<Node name=\"settings\">\r\n"
                               "\t\t\t<Prp name=\"big\" type=\"L\" value=\"-9007199254740993\"/>\r\n"
                               "\t\t\t<Prp name=\"blob\" type=\"H\" value=\"0AFF\"/>\r\n"
                               "\t\t\t<Prp name=\"count\" type=\"I\" value=\"-12\"/>\r\n"
                               "\t\t\t<Prp name=\"empty\" type=\"H\" value=\" \"/>\r\n"
                               "\t\t\t<Prp name=\"ratio\" type=\"D\" value=\"0.1\"/>\r\n"
                               "\t\t\t<Prp name=\"text\" type=\"S\" value=\"a&lt;b&gt;&amp;&quot;c&quot;&#9;&#13;&#10;  "
                               "\xC3\xA9\xF0\x9F\x98\x80\"/>\r\n"
                               "\t\t</Node>\r\n"
                               "\t\t<Prp name=\"flag\" type=\"B\" value=\"-1\"/>\r\n"
                               "\t\t<Prp name=\"signature\" type=\"S\" value=\"{0E8C3F2A-1B2C-4D5E-8F90-123456789ABC}\"/>\r\n"
                               "\t\t<Prp name=\"version\" type=\"S\" value=\"1.0\"/>\r\n"
                               "\t</Node>\r\n"
                               "</Nodes>\r\n";
  EXPECT_EQ(Bytes(), expected);

  // Item files are recognised by the signature and version lines near the end.
  const std::string all = Bytes();
  // From the start of the signature line to the end of the file there are 149 bytes here: 83 for
  // that line, 46 for the version line and 10 for each of the two closing tags. The last 180 bytes
  // therefore hold both lines whole. A property that sorts after "signature" would push it further
  // from the end.
  const std::string tail = all.substr(all.size() - 180);
  EXPECT_NE(tail.find("<Prp name=\"signature\" type=\"S\" value=\"{"), std::string::npos);
  EXPECT_NE(tail.find("<Prp name=\"version\" type=\"S\" value=\""), std::string::npos);
}

// All the values are set on one node, saved once and read back by another storage. Node and
// property names are looked up in a different letter case from the one they were set in, umlauts
// and accents included, so this also covers case folding beyond ASCII.
TEST_F(OptionsXml, EveryTypeAndValueRoundTrips) {
  // A plain value shaped like a packed one: the packed blocks damaged further below carry their
  // size at byte 12 and their data from byte 16. Here the size reads 9 and only three bytes
  // follow. It is stored with compression off and has to come back as these same 19 bytes.
  const std::vector<std::uint8_t> packedLookalike = [] {
    std::vector<std::uint8_t> v{'c', 'v', 'b', 'i', 'n', 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 1, 2, 3};
    return v;
  }();
  std::vector<std::uint8_t> huge(300000);
  // The multiplication comes before the shift, and the cast keeps the low eight bits. For i = 1
  // that is 7919 >> 3 = 989, stored as 221; for i = 2 it is 1979, stored as 187. Neighbouring
  // bytes differ, so a lost or shifted piece shows.
  for (std::size_t i = 0; i < huge.size(); ++i) huge[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
  WideString hugeText(200000, u'x');
  // The step of 97 leaves 1 over when divided by 8, so the character beyond ASCII moves on by one
  // place in each group of eight and meets every place in turn.
  for (std::size_t i = 0; i < hugeText.size(); i += 97) hugeText[i] = u'\u4E2D';

  // A pair of functions for one value, with the type hidden inside them, so that a single loop can
  // set all the values and another can check them. The property name is passed in by the loops,
  // which make it from the index of the case.
  struct Case {
    const char* what;
    std::function<void(IcvOptionsProperties*, WideStringView)> set;
    std::function<void(IcvOptionsProperties*, WideStringView)> check;
  };
  auto intCase = [](std::int32_t v) -> Case {
    // The value is captured by copy because the functions are stored in the table and run long
    // after this call has returned. The same holds for the other helpers.
    return {"integer", [v](auto* p, auto n) { SafeCallCheck(p->SetInteger(n, v)); },
            [v](auto* p, auto n) { EXPECT_EQ(GetInt(p, n), v); }};
  };
  auto int64Case = [](std::int64_t v) -> Case {
    return {"int64", [v](auto* p, auto n) { SafeCallCheck(p->SetInt64(n, v)); },
            [v](auto* p, auto n) {
              std::int64_t r = 0;
              SafeCallCheck(p->GetInt64(n, 0, &r));
              EXPECT_EQ(r, v);
            }};
  };
  auto doubleCase = [](double v) -> Case {
    return {"double", [v](auto* p, auto n) { SafeCallCheck(p->SetDouble(n, v)); },
            [v](auto* p, auto n) {
              double r = 0;
              SafeCallCheck(p->GetDouble(n, 0, &r));
              // Compared bit by bit: an ordinary comparison would take -0.0 for 0.0 and would fail
              // for a NaN that came back correctly.
              EXPECT_EQ(std::bit_cast<std::uint64_t>(r), std::bit_cast<std::uint64_t>(v)) << r;
            }};
  };
  auto stringCase = [](WideString v) -> Case {
    return {"string", [v](auto* p, auto n) { SafeCallCheck(p->SetString(n, v)); },
            [v](auto* p, auto n) { EXPECT_TRUE(GetStr(p, n, u"<default>") == v); }};
  };
  auto boolCase = [](bool v) -> Case {
    return {"boolean", [v](auto* p, auto n) { SafeCallCheck(p->SetBoolean(n, ToWordBool(v))); },
            [v](auto* p, auto n) {
              // Neither Boolean value is 5, so a property that is missing, or a result that was
              // never filled in, fails for true and for false alike.
              WordBool r = 5;
              SafeCallCheck(p->GetBoolean(n, 5, &r));
              EXPECT_EQ(r, ToWordBool(v));
            }};
  };
  auto binaryCase = [](std::vector<std::uint8_t> v, bool compressed) -> Case {
    // Compression concerns only how the value is stored. The check compares with the same unpacked
    // bytes whether the flag was set or not.
    return {"binary", [v, compressed](auto* p, auto n) {
              SafeCallCheck(p->SetBinary(n, v.data(), static_cast<std::int32_t>(v.size()), ToWordBool(compressed)));
            },
            [v](auto* p, auto n) { EXPECT_TRUE(GetBin(p, n) == v); }};
  };
  // Mostly the ends of each range and the values with a special form: the smallest and largest
  // integers, both zeros, the smallest denormal, infinities and NaN, texts of spaces and control
  // characters that XML would otherwise fold, and empty binary values. The position in the table
  // becomes part of the property name, so the same table must serve both loops.
  const std::vector<Case> cases = {
      intCase(0), intCase(INT32_MIN), intCase(INT32_MAX),
      int64Case(0), int64Case(INT64_MIN), int64Case(INT64_MAX),
      doubleCase(0.0), doubleCase(-0.0), doubleCase(0.1), doubleCase(1.0 / 3), doubleCase(1e300),
      doubleCase(std::numeric_limits<double>::denorm_min()), doubleCase(-std::numeric_limits<double>::max()),
      doubleCase(std::numeric_limits<double>::infinity()), doubleCase(-std::numeric_limits<double>::infinity()),
      doubleCase(std::numeric_limits<double>::quiet_NaN()),
      stringCase(u""), stringCase(u" "), stringCase(u"  two  spaces  "), stringCase(u"tab\tline\nreturn\r"),
      stringCase(u"<&>\"'"), stringCase(u"\u00C4\u00D6\u00DC \u4E2D\u6587 \U0001F600"), stringCase(hugeText),
      boolCase(true), boolCase(false),
      binaryCase({}, false), binaryCase({}, true), binaryCase({0}, false), binaryCase(huge, false),
      binaryCase(huge, true), binaryCase(packedLookalike, false),
      binaryCase(std::vector<std::uint8_t>(16384, 0xAB), false),
      binaryCase(std::vector<std::uint8_t>(16385, 0xCD), true),
  };
  {
    // The block ends the life of the first tree and storage before the file is opened again.
    auto o = Open();
    auto node = Path(o.Root().Get(), u"types/\u00DCbersicht \u4E2D");
    auto p = Props(node.Get());
    for (std::size_t i = 0; i < cases.size(); ++i) cases[i].set(p.Get(), u"Prop\u00C9" + IntToWide(i));
    o.builder->Save();
  }
  auto o = Open();
  auto p = Props(Path(o.Root().Get(), u"TYPES/\u00FCBERSICHT \u4E2D").Get());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(std::to_string(i) + " " + cases[i].what);
    cases[i].check(p.Get(), u"prop\u00E9" + IntToWide(i));
  }
}

// The second SetString replaces the first value, and the second Child call returns the node that
// the first one made. The file must therefore hold one record of each, in lower case.
TEST_F(OptionsXml, NamesThatDifferOnlyInCaseAreOneProperty) {
  {
    auto o = Open();
    auto p = Props(o.Root().Get());
    SafeCallCheck(p->SetString(u"Name", u"first"));
    SafeCallCheck(p->SetString(u"NAME", u"second"));
    Child(o.Root().Get(), u"Node");
    Child(o.Root().Get(), u"NODE");
    o.builder->Save();
  }
  const std::string bytes = Bytes();
  EXPECT_EQ(bytes.find("first"), std::string::npos);
  EXPECT_NE(bytes.find("<Prp name=\"name\" type=\"S\" value=\"second\"/>"), std::string::npos);
  auto o = Open();
  EXPECT_EQ(ChildNames(o.Root().Get()), std::vector<WideString>{u"node"});
}

// Opened without sorting, so this covers keeping the order as it is. Child creates a node that is
// not there, so walking down the levels would succeed on an empty tree too; it is the depth value
// read at each level that proves the nodes came from the file.
TEST_F(OptionsXml, DeepAndWideTreesRoundTrip) {
  {
    auto o = Open(false);
    auto node = o.Root();
    for (int depth = 0; depth < 300; ++depth) {
      node = Child(node.Get(), u"level" + IntToWide(depth));
      SafeCallCheck(Props(node.Get())->SetInteger(u"depth", depth));
    }
    for (int i = 0; i < 2000; ++i) Child(o.Root().Get(), u"wide" + IntToWide(i));
    o.builder->Save();
  }
  auto o = Open(false);
  o.builder->LoadAll();
  auto node = o.Root();
  for (int depth = 0; depth < 300; ++depth) {
    node = Child(node.Get(), u"level" + IntToWide(depth));
    ASSERT_EQ(GetInt(Props(node.Get()).Get(), u"depth"), depth);
  }
  // The 2000 wide nodes and the one that starts the deep chain.
  EXPECT_EQ(ChildNames(o.Root().Get()).size(), 2001u);
}

// What a save writes is what a load takes back: a tree nested deeper than a file may hold is
// refused at the save, and the file stays as it was.
TEST_F(OptionsXml, NestingIsLimitedAlikeInWritingAndReading) {
  // Goes the given number of levels below the root and puts the number on the deepest node, so a
  // reader can tell that it reached the real one and not a node that Child has just made.
  auto nest = [](IcvOptionsNode* root, int levels) {
    ComPtr<IcvOptionsNode> node(root);
    for (int i = 0; i < levels; ++i) node = Child(node.Get(), u"n");
    SafeCallCheck(Props(node.Get())->SetInteger(u"leaf", levels));
  };
  {
    auto o = Open();
    nest(o.Root().Get(), kMaxOptionsNodeDepth - 1);  // the root and 999 levels below it
    o.builder->Save();
  }
  const std::string saved = Bytes();
  {
    auto o = Open();
    EXPECT_FALSE(o.storage->GetLoadFailure().failed) << WideToUtf8(o.storage->LoadFailureText());
    ComPtr<IcvOptionsNode> node = o.Root();
    for (int i = 0; i < kMaxOptionsNodeDepth - 1; ++i) node = Child(node.Get(), u"n");
    EXPECT_EQ(GetInt(Props(node.Get()).Get(), u"leaf"), kMaxOptionsNodeDepth - 1);
  }
  {
    auto o = Open();
    // One level more than before: the root and 1000 levels below it make 1001, the first depth
    // that is refused.
    nest(o.Root().Get(), kMaxOptionsNodeDepth);
    const std::string message = RaisedMessage([&] { o.builder->Save(); });
    EXPECT_NE(message.find("nested more than 1000 levels deep"), std::string::npos) << message;
  }
  EXPECT_EQ(Bytes(), saved);
}

// The second round starts from the file that the first one left, where z3 is 333. Setting all the
// values again puts it back to 3, which the search for the old text further below relies on.
TEST_F(OptionsXml, LoadAndSaveOfAnUnchangedTreeIsByteIdentical) {
  for (bool sort : {true, false}) {
    SCOPED_TRACE(sort ? "sorted" : "unsorted");
    {
      auto o = Open(sort);
      for (int i = 0; i < 20; ++i) {
        // The first level has seven nodes and the second has twenty: i = 3 and i = 10 both go
        // under n3, as m3 and m10. Upper-case and lower-case property names are mixed so that the
        // sorted round has something to order.
        auto n = Path(o.Root().Get(), u"n" + IntToWide(i % 7) + u"/m" + IntToWide(i));
        auto p = Props(n.Get());
        SafeCallCheck(p->SetInteger(u"z" + IntToWide(i), i));
        // Sevenths such as 1/7 need nearly all the digits of a double, so a text that is a digit
        // short would read back as another value and change the file at the second save.
        SafeCallCheck(p->SetDouble(u"a" + IntToWide(i), i / 7.0));
        SafeCallCheck(p->SetString(u"M" + IntToWide(i), u"v\t" + IntToWide(i)));
      }
      o.builder->Save();
    }
    const std::string first = Bytes();
    {
      auto o = Open(sort);
      o.builder->LoadAll();
      o.builder->Save();
    }
    EXPECT_EQ(Bytes(), first);
    {
      // Only what changed is different afterwards.
      auto o = Open(sort);
      SafeCallCheck(Props(Path(o.Root().Get(), u"n3/m3").Get())->SetInteger(u"z3", 333));
      o.builder->Save();
    }
    // The expected file is the old one with a single attribute text exchanged. The closing quote
    // after z3 belongs to the searched text, and the name occurs only in n3/m3, so the first match
    // is the right one.
    std::string expected = first;
    const std::string old = "name=\"z3\" type=\"I\" value=\"3\"";
    const auto at = expected.find(old);
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, old.size(), "name=\"z3\" type=\"I\" value=\"333\"");
    EXPECT_EQ(Bytes(), expected);
  }
}

// Sibling nodes whose properties have names alike at the same places (another case, another
// order, one more): every record keeps its own name as the file wrote it.
TEST_F(OptionsXml, NamesAtTheSamePlaceInSiblingNodesKeepTheirOwnSpelling) {
  // Laid out just as a save lays it out, with tabs and CRLF, so that the rewritten file can be
  // compared with it whole. At the first place the siblings have "Aa", "aA" and "b"; taking a name
  // over from the sibling before, because it is equal ignoring case, would change the bytes.
  const std::string text = std::string(kHeader) +
                           "<Nodes version=\"1\">\r\n"
                           "\t<Node name=\"root\">\r\n"
                           "\t\t<Node name=\"n1\">\r\n"
                           "\t\t\t<Prp name=\"Aa\" type=\"I\" value=\"1\"/>\r\n"
                           "\t\t\t<Prp name=\"b\" type=\"I\" value=\"2\"/>\r\n"
                           "\t\t</Node>\r\n"
                           "\t\t<Node name=\"n2\">\r\n"
                           "\t\t\t<Prp name=\"aA\" type=\"I\" value=\"3\"/>\r\n"
                           "\t\t\t<Prp name=\"b\" type=\"S\" value=\"4\"/>\r\n"
                           "\t\t\t<Prp name=\"\xC3\xA9\" type=\"I\" value=\"5\"/>\r\n"
                           "\t\t</Node>\r\n"
                           "\t\t<Node name=\"n3\">\r\n"
                           "\t\t\t<Prp name=\"b\" type=\"I\" value=\"6\"/>\r\n"
                           "\t\t\t<Prp name=\"Aa\" type=\"I\" value=\"7\"/>\r\n"
                           "\t\t\t<Prp name=\"\xC3\x89\" type=\"I\" value=\"8\"/>\r\n"
                           "\t\t</Node>\r\n"
                           "\t</Node>\r\n"
                           "</Nodes>\r\n";
  Write(text);
  {
    // Without sorting, because n3 has "b" before "Aa" and that order has to survive. The lookups
    // use yet another spelling, which finds the records but must not find its way into the file.
    auto o = Open(false);
    o.builder->LoadAll();
    EXPECT_EQ(GetInt(Props(Child(o.Root().Get(), u"n3").Get()).Get(), u"AA"), 7);
    EXPECT_EQ(GetStr(Props(Child(o.Root().Get(), u"n2").Get()).Get(), u"B"), u"4");
    o.builder->Save();
  }
  EXPECT_EQ(Bytes(), text);
}

// The file has the nodes as b, A, c and the properties as y, X. A comparison that minded case
// would give the same result for some of these names only by chance; here the order must be A, b,
// c and then X, y, with all nodes before all properties.
TEST_F(OptionsXml, SortOnWriteOrdersByNameIgnoringCase) {
  Write(std::string(kHeader) +
        "<Nodes version=\"1\"><Node name=\"root\">"
        "<Node name=\"b\"/><Node name=\"A\"/><Node name=\"c\"/>"
        "<Prp name=\"y\" type=\"I\" value=\"1\"/><Prp name=\"X\" type=\"I\" value=\"2\"/>"
        "</Node></Nodes>");
  {
    auto o = Open(true);
    // Finds the record spelled "X" and changes its value, so the record keeps its spelling. A name
    // that is new to the file would be written in lower case.
    SafeCallCheck(Props(o.Root().Get())->SetInteger(u"x", 3));
    o.builder->Save();
  }
  const std::string bytes = Bytes();
  const auto a = bytes.find("name=\"A\""), b = bytes.find("name=\"b\""), c = bytes.find("name=\"c\"");
  const auto x = bytes.find("name=\"X\""), y = bytes.find("name=\"y\"");
  EXPECT_TRUE(a < b && b < c && c < x && x < y) << bytes;
  // Names read from a file stay as they were written.
  EXPECT_NE(bytes.find("<Prp name=\"X\" type=\"I\" value=\"3\"/>"), std::string::npos);
}

// Two records of one name (the file was written by hand or by another program): the later one
// is read and the earlier one goes at the next save, so that it cannot come back when the later
// one is deleted.
TEST_F(OptionsXml, OfTwoRecordsOfOneNameTheLaterWinsAndTheEarlierGoes) {
  // The node pair has a child value of 1 in the earlier and 2 in the later record, which tells
  // them apart after they have become one name. The property pair differs in type too: the later
  // Integer wins over the earlier String.
  Write(std::string(kHeader) +
        "<Nodes version=\"1\"><Node name=\"root\">"
        "<Node name=\"Item\"><Prp name=\"v\" type=\"I\" value=\"1\"/></Node>"
        "<Node name=\"ITEM\"><Prp name=\"v\" type=\"I\" value=\"2\"/></Node>"
        "<Prp name=\"P\" type=\"S\" value=\"earlier\"/><Prp name=\"p\" type=\"I\" value=\"5\"/>"
        "</Node></Nodes>");
  {
    auto o = Open();
    EXPECT_EQ(ChildNames(o.Root().Get()), std::vector<WideString>{u"item"});
    EXPECT_EQ(GetInt(Props(Child(o.Root().Get(), u"item").Get()).Get(), u"v"), 2);
    EXPECT_EQ(GetInt(Props(o.Root().Get()).Get(), u"p"), 5);
    // Nothing was set by the test. Having an earlier record to drop is a change in itself, and the
    // save that follows removes it from the file.
    EXPECT_TRUE(IsModified(o.Root().Get()));
    o.builder->Save();
  }
  const std::string bytes = Bytes();
  EXPECT_EQ(bytes.find("value=\"1\""), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find("earlier"), std::string::npos) << bytes;
  {
    // Deletes the surviving records and saves. If the earlier ones had only been hidden, they
    // would show up again when the file is read for the last time below.
    auto o = Open();
    SafeCallCheck(o.Root()->DeleteNode(u"item"));
    SafeCallCheck(Props(o.Root().Get())->Clear());
    o.builder->Save();
  }
  auto o = Open();
  EXPECT_TRUE(ChildNames(o.Root().Get()).empty());
  EXPECT_TRUE(PropertyList(Props(o.Root().Get()).Get()).empty());
}

// One storage saved again and again, as an editor saves an item: each save writes what a new
// storage would, whatever the earlier saves sorted, dropped or found in order (names that sort
// differently ignoring case, a name beyond ASCII, additions and deletions between the saves).
TEST_F(OptionsXml, RepeatedSavesOfOneStorageWriteTheSameBytesAsAFreshOne) {
  Write(std::string(kHeader) +
        "<Nodes version=\"1\"><Node name=\"root\">"
        "<Node name=\"b\"><Prp name=\"k\" type=\"I\" value=\"1\"/></Node><Node name=\"\xC3\x84\"/>"
        "<Node name=\"_x\"/><Node name=\"A\"/>"
        "<Prp name=\"zeta\" type=\"S\" value=\"z\"/><Prp name=\"Alpha\" type=\"I\" value=\"1\"/>"
        "<Prp name=\"\xC3\xA4lpha\" type=\"I\" value=\"2\"/><Prp name=\"ALPHA1\" type=\"D\" value=\"0.5\"/>"
        "<Prp name=\"_u\" type=\"B\" value=\"-1\"/>"
        "</Node></Nodes>");
  // Hides the fixture's member of the same name within this test; Bytes still reads the member. It
  // wraps the given lines in the prolog, the Nodes element and the root node and ends each with
  // CRLF, so the lists below hold only what stands inside the root.
  auto file = [](std::initializer_list<std::string_view> lines) {
    std::string text = std::string(kHeader) + "<Nodes version=\"1\">\r\n\t<Node name=\"root\">\r\n";
    for (std::string_view line : lines) (text += line) += "\r\n";
    return text + "\t</Node>\r\n</Nodes>\r\n";
  };
  // The underscore has a code between the upper-case and the lower-case letters, so "_x" standing
  // before "A" shows that letters are compared in lower case. "Alpha" comes before "ALPHA1" as the
  // shorter of two names that begin alike, and the names that start beyond ASCII come last among
  // their kind.
  const std::string first =
      file({"\t\t<Node name=\"_x\"/>", "\t\t<Node name=\"A\"/>", "\t\t<Node name=\"b\">",
            "\t\t\t<Prp name=\"k\" type=\"I\" value=\"1\"/>", "\t\t</Node>", "\t\t<Node name=\"\xC3\x84\"/>",
            "\t\t<Prp name=\"_u\" type=\"B\" value=\"-1\"/>", "\t\t<Prp name=\"Alpha\" type=\"I\" value=\"1\"/>",
            "\t\t<Prp name=\"ALPHA1\" type=\"D\" value=\"0.5\"/>", "\t\t<Prp name=\"zeta\" type=\"S\" value=\"z\"/>",
            "\t\t<Prp name=\"\xC3\xA4lpha\" type=\"I\" value=\"2\"/>"});
  // After three additions: "0n" goes to the front because digits have lower codes than the
  // underscore, "Aa" comes before "Alpha", and "J" goes before "k" inside node b. The two new
  // properties are in lower case, while the records read from the file keep their spelling.
  const std::string second =
      file({"\t\t<Node name=\"0n\"/>", "\t\t<Node name=\"_x\"/>", "\t\t<Node name=\"A\"/>", "\t\t<Node name=\"b\">",
            "\t\t\t<Prp name=\"j\" type=\"S\" value=\"j\"/>", "\t\t\t<Prp name=\"k\" type=\"I\" value=\"1\"/>",
            "\t\t</Node>", "\t\t<Node name=\"\xC3\x84\"/>", "\t\t<Prp name=\"_u\" type=\"B\" value=\"-1\"/>",
            "\t\t<Prp name=\"aa\" type=\"I\" value=\"3\"/>", "\t\t<Prp name=\"Alpha\" type=\"I\" value=\"1\"/>",
            "\t\t<Prp name=\"ALPHA1\" type=\"D\" value=\"0.5\"/>", "\t\t<Prp name=\"zeta\" type=\"S\" value=\"z\"/>",
            "\t\t<Prp name=\"\xC3\xA4lpha\" type=\"I\" value=\"2\"/>"});
  // After a deletion and a change of type: "_x" is gone although it was deleted as "_X", and
  // "Alpha" has become "alpha". A value of another type takes a new record, which gets the
  // lower-case name, where a new value of the same type would have kept the old spelling.
  const std::string third =
      file({"\t\t<Node name=\"0n\"/>", "\t\t<Node name=\"A\"/>", "\t\t<Node name=\"b\">",
            "\t\t\t<Prp name=\"j\" type=\"S\" value=\"j\"/>", "\t\t\t<Prp name=\"k\" type=\"I\" value=\"1\"/>",
            "\t\t</Node>", "\t\t<Node name=\"\xC3\x84\"/>", "\t\t<Prp name=\"_u\" type=\"B\" value=\"-1\"/>",
            "\t\t<Prp name=\"aa\" type=\"I\" value=\"3\"/>", "\t\t<Prp name=\"alpha\" type=\"S\" value=\"s\"/>",
            "\t\t<Prp name=\"ALPHA1\" type=\"D\" value=\"0.5\"/>", "\t\t<Prp name=\"zeta\" type=\"S\" value=\"z\"/>",
            "\t\t<Prp name=\"\xC3\xA4lpha\" type=\"I\" value=\"2\"/>"});
  auto o = Open(true);
  o.builder->Save();
  EXPECT_EQ(Bytes(), first);
  // Saved again with no change between: the sorting done by the first save must not have moved
  // anything.
  o.builder->Save();
  EXPECT_EQ(Bytes(), first);
  SafeCallCheck(Props(o.Root().Get())->SetInteger(u"Aa", 3));
  Child(o.Root().Get(), u"0n");
  SafeCallCheck(Props(Child(o.Root().Get(), u"b").Get())->SetString(u"J", u"j"));
  o.builder->Save();
  EXPECT_EQ(Bytes(), second);
  SafeCallCheck(o.Root()->DeleteNode(u"_X"));
  SafeCallCheck(Props(o.Root().Get())->SetString(u"alpha", u"s"));  // the Integer record goes
  o.builder->Save();
  EXPECT_EQ(Bytes(), third);
  // A storage that reads the third file and has no earlier saves behind it must agree with the one
  // that wrote it.
  auto fresh = Open(true);
  fresh.builder->Save();
  EXPECT_EQ(Bytes(), third);
}

// A save sends its text to the file in pieces as it makes it, never holding the whole text: a
// file of about 900 KB goes out in pieces of at most 256 KB, and what they make together is the
// text a save to memory makes.
TEST_F(OptionsXml, ASaveWritesItsTextInPiecesAsItIsMade) {
  {
    auto o = Open();
    // Each of the 100 nodes gets 40 strings of 117 characters and 60 integers, so the strings
    // alone come to 468,000 characters and the markup around the records brings the file above the
    // 800,000 bytes required below.
    const WideString text(117, u'v');
    for (int n = 0; n < 100; ++n) {
      auto node = Props(Child(o.Root().Get(), u"node" + IntToWide(n)).Get());
      for (int p = 0; p < 100; ++p) {
        if (p % 5 < 2) {
          SafeCallCheck(node->SetString(u"s" + IntToWide(p), text));
        } else {
          SafeCallCheck(node->SetInteger(u"i" + IntToWide(p), n * p));
        }
      }
    }
    o.builder->Save();
  }
  const std::string whole = Bytes();
  ASSERT_GT(whole.size(), 800000u);
  // The temporary file's size as each piece is about to be written.
  std::vector<std::int64_t> sizes;
  auto o = Open();
  // This value is looked for after the save, which shows that the bytes compared are those of the
  // watched save and not of the one before.
  SafeCallCheck(Props(o.Root().Get())->SetInteger(u"changed", 1));
  {
    // Called at the steps of writing a file for as long as it is in scope. It returns 0 every
    // time, and the save goes through; it only records sizes. Since it runs before a piece is
    // written, each size leaves that piece out, and the difference between two neighbouring sizes
    // is the length of one piece.
    TScopedAtomicFileFailure watch([&](TAtomicFileStep step, const std::string&) {
      if (step != TAtomicFileStep::Write) return 0;
      for (const auto& name : folder.Entries()) {
        if (!IsAtomicTemporaryName(name, "options.xml")) continue;
        struct stat st;
        if (::stat(folder.Utf8File(name).c_str(), &st) == 0) sizes.push_back(st.st_size);
      }
      return 0;
    });
    o.builder->Save();
  }
  const std::string saved = Bytes();
  EXPECT_EQ(saved, o.storage->SaveToMemory());
  EXPECT_NE(saved.find("<Prp name=\"changed\" type=\"I\" value=\"1\"/>"), std::string::npos);
  // Three pieces of 262,144 bytes make 786,432, less than the 800,000 bytes the file has at least,
  // so four writes are the fewest possible. The final size is added afterwards because no call
  // follows the last piece to show its length.
  ASSERT_GE(sizes.size(), 4u);
  sizes.push_back(static_cast<std::int64_t>(saved.size()));
  for (std::size_t i = 1; i < sizes.size(); ++i) EXPECT_LE(sizes[i] - sizes[i - 1], 256 << 10) << i;
}

// One hand-written file with a case for each tolerant reading rule. The first top-level node is
// the root whatever its name is, and the contents of a second one are added to it. Records with an
// empty name or an empty type are passed over, as is loose text, and none of this counts as a load
// failure.
TEST_F(OptionsXml, ReadingFollowsTheFormatRules) {
  Write(std::string(kHeader) +
        "<Nodes version=\"1\">\n"
        "<Node name=\"ignored\"><Prp name=\"a\" type=\"Integer\" value=\"$10\"/>"
        "<Prp name=\"\" type=\"I\" value=\"1\"/><Prp name=\"skipped\" type=\"\" value=\"1\"/>"
        "<Prp name=\"e\" type=\"I\" value=\"\"/><Prp name=\"t1\" type=\"B\" value=\"True\"/>"
        "<Prp name=\"t2\" type=\"B\" value=\"1\"/><Prp name=\"f\" type=\"B\" value=\"0\"/>"
        "<Prp name=\"h1\" type=\"H\" value=\"0A1\"/><Prp name=\"h2\" type=\"H\" value=\"zz0zz0\"/>"
        "<Prp name=\"h3\" type=\"H\" value=\" \"/><Prp name=\"d\" type=\"D\" value=\" 1.5E3 \"/>"
        "<Prp name=\"s\" type=\"S\" value=\"\"/><Prp name=\"ref\" type=\"S\" value=\"&#x41;&amp;&#10;\"/>"
        "text is dropped"
        "<Node name=\"Child\"/></Node>\n"
        "<Node name=\"second root\"><Prp name=\"merged\" type=\"L\" value=\"-5\"/></Node>\n"
        "</Nodes>");
  auto o = Open();
  auto p = Props(o.Root().Get());
  // Type "Integer" is read as "I", and the dollar sign marks hexadecimal: $10 is 16.
  EXPECT_EQ(GetInt(p.Get(), u"a"), 16);
  EXPECT_EQ(GetInt(p.Get(), u"e"), 0);
  EXPECT_EQ(TypeOf(p.Get(), u""), ptNotExists);
  EXPECT_EQ(TypeOf(p.Get(), u"skipped"), ptNotExists);
  for (auto [name, value] : {std::pair{u"t1", WordTrue}, {u"t2", WordTrue}, {u"f", WordFalse}}) {
    // Starts at 7 and passes 7 as the default, so a property that was dropped cannot look like
    // either Boolean value.
    WordBool b = 7;
    SafeCallCheck(p->GetBoolean(name, 7, &b));
    EXPECT_EQ(b, value);
  }
  // The first two digits make 0A and the third, left without a partner, is dropped.
  EXPECT_EQ(GetBin(p.Get(), u"h1"), std::vector<std::uint8_t>{0x0A});
  // Taken in pairs: "zz" has a bad low digit and gives FF, "0z" does too, and "z0" has only a bad
  // high digit, which gives F0.
  EXPECT_EQ(GetBin(p.Get(), u"h2"), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xF0}));
  EXPECT_TRUE(GetBin(p.Get(), u"h3").empty());
  double d = 0;
  SafeCallCheck(p->GetDouble(u"d", 0, &d));
  EXPECT_EQ(d, 1500.0);
  EXPECT_EQ(GetStr(p.Get(), u"s"), u"");
  // A line feed written as a reference stays a line feed; the parser turns only a bare one into a
  // space.
  EXPECT_EQ(GetStr(p.Get(), u"ref"), u"A&\n");
  std::int64_t merged = 0;
  SafeCallCheck(p->GetInt64(u"merged", 0, &merged));
  EXPECT_EQ(merged, -5);
  EXPECT_EQ(ChildNames(o.Root().Get()), std::vector<WideString>{u"child"});
  EXPECT_FALSE(o.storage->GetLoadFailure().failed);
  // The bad digits of "h2" are decoded as above, and the reader tells where they were.
  EXPECT_GT(o.storage->FirstBadBinary().line, 0);
  EXPECT_EQ(o.storage->FirstBadBinary().name, u"h2");
}

TEST_F(OptionsXml, OnlyBadHexDigitsAreNoted) {
  auto storage = MakeObject<TcvSAX2OptionsReader>(u"memory.xml", true);
  // The last value is split into two literals because a hex escape takes in every hex digit that
  // follows, and the final 0 would otherwise become part of the escape.
  struct Case {
    const char* value;
    bool bad;
  } cases[] = {{"0A1", false},
               {" ", false},
               {"", false},
               {"0aFf", false},
               {"0G", true},
               {"G0", true},
               {"00\xC3\xA9", false},
               {"00\xC3\xA9"
                "0",
                true}};
  for (const Case& c : cases) {
    storage->LoadFromMemory(
        std::string("<Nodes version=\"1\"><Node name=\"root\"><Prp name=\"v\" type=\"H\" value=\"") + c.value +
        "\"/></Node></Nodes>");
    EXPECT_FALSE(storage->GetLoadFailure().failed) << c.value;
    EXPECT_EQ(storage->FirstBadBinary().line > 0, c.bad) << c.value;
  }
}

// Long binary values (a stored page) are read from the file's text beside the parser and written
// in pieces: for every spelling a file may hold, what is read is what the reading rules give
// (two digits a byte, an odd last digit dropped), whatever the length; other attributes, a mark
// spelled in a file and a run in a comment read as they are written. Random files, fixed seed.
TEST_F(OptionsXml, LongBinaryValuesReadAsTheRulesSayAndRoundTrip) {
  // The engine gives the same sequence for the same seed everywhere, and the test takes remainders
  // of it rather than using the library's distributions, whose results differ between
  // implementations.
  std::mt19937 random(66);
  auto hexText = [&](std::size_t digits, bool lower) {
    std::string text(digits, '0');
    for (auto& c : text) c = (lower ? "0123456789abcdef" : "0123456789ABCDEF")[random() % 16];
    return text;
  };
  // The reading rules: two digits a byte, high first; a bad high digit gives $F0 in the high
  // nibble, a bad low digit the byte $FF; an odd last digit is dropped.
  auto decoded = [](const std::string& hex) {
    auto digit = [](char c) {
      return std::isxdigit(static_cast<unsigned char>(c)) ? std::stoi(std::string(1, c), nullptr, 16) : -1;
    };
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      // Only whole pairs are visited, which drops an odd last digit. The low digit is looked at
      // first: when it is bad, the byte is FF whatever the high digit is.
      const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
      bytes.push_back(lo < 0 ? 0xFF : static_cast<std::uint8_t>((hi < 0 ? 0xF0 : hi << 4) | lo));
    }
    return bytes;
  };
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // With 0 to 2 added below, the lengths run from 4094 to 4099 digits, or from 300000 to 300002.
    // That gives values just under, at and over the bound, even and odd.
    const std::size_t around[] = {(4u << 10) - 2, 4u << 10, (4u << 10) + 1, 300000};  // about the 4 KB bound
    std::vector<std::pair<std::string, std::string>> values;  // name, hex text
    std::string body = "<Nodes version=\"1\"><Node name=\"root\">";
    for (int i = 0; i < 4; ++i) {
      const std::string name = "b" + std::to_string(i);
      const std::string hex = hexText(around[random() % 4] + random() % 3, random() % 2);
      values.emplace_back(name, hex);
      body += "<Prp name=\"" + name + "\" type=\"H\" value=\"" + hex + "\"/>";
    }
    // A small value and a name spelled as the mark, a long run in a comment, a long value whose
    // attributes stand in another order, a long text value.
    body += "<Prp name=\"#long-binary-value-0\" type=\"H\" value=\"#long-binary-value-1\"/>";
    // The comment holds text that looks just like the attributes of a long value. It belongs to no
    // property, so it must not be counted as one or shift the values that come after it.
    body += "<!-- type=\"H\" value=\"" + hexText(7000, false) + "\" -->";
    // An odd number of digits, so the last is dropped. The value stands before the name and the
    // type, which means that the type is not yet known when the digits are met.
    const std::string reordered = hexText(7001, false);
    body += "<Prp value=\"" + reordered + "\" name=\"r\" type=\"H\"/>";
    // A String made of hex digits in lower case: it must come back as the same text, neither
    // decoded nor turned to upper case.
    const std::string text = hexText(7000, true);
    body += "<Prp name=\"t\" type=\"S\" value=\"" + text + "\"/>";
    body += "</Node></Nodes>";
    Write(std::string(kHeader) + body);
    auto o = Open();
    ASSERT_FALSE(o.storage->GetLoadFailure().failed) << WideToUtf8(o.storage->GetLoadFailure().message);
    auto p = Props(o.Root().Get());
    for (const auto& [name, hex] : values) EXPECT_EQ(GetBin(p.Get(), Utf8ToWide(name)), decoded(hex)) << name;
    // The text is no hex, yet it must be decoded by the same rules: "#long-binary-value-1" gives
    // FF FF FF FF FA FF FF FF FE F1. The fifth pair, "na", has a bad high digit and the low digit
    // A, hence FA. Any other result would mean that the text was taken for a reference to one of
    // the long values.
    EXPECT_EQ(GetBin(p.Get(), u"#long-binary-value-0"), decoded("#long-binary-value-1"));
    EXPECT_EQ(GetBin(p.Get(), u"r"), decoded(reordered));
    EXPECT_EQ(GetStr(p.Get(), u"t"), Utf8ToWide(text));
    // Written back in pieces, the file holds each value's digits whole, upper-case.
    SafeCallCheck(p->SetInteger(u"changed", round));
    o.builder->Save();
    const std::string saved = Bytes();
    for (const auto& [name, hex] : values) {
      // Rounds down to whole pairs, as decoding does: of 4097 digits, 4096 are written back.
      std::string upper = hex.substr(0, hex.size() / 2 * 2);
      for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_NE(saved.find("<Prp name=\"" + name + "\" type=\"H\" value=\"" + upper + "\"/>"), std::string::npos)
          << name;
    }
    auto again = Open();
    for (const auto& [name, hex] : values)
      EXPECT_EQ(GetBin(Props(again.Root().Get()).Get(), Utf8ToWide(name)), decoded(hex)) << name;
    // From bytes the storage may use up (a long value's text is given back in pieces as it is
    // decoded): the same records, written back byte for byte.
    auto owned = MakeObject<TcvSAX2OptionsReader>(u"memory.xml", true);
    owned->LoadFromOwnedMemory(saved);
    ASSERT_FALSE(owned->GetLoadFailure().failed);
    EXPECT_EQ(owned->SaveToMemory(), saved);
  }
}

// A file is read the same way whatever its size (a small file straight into the parser's
// buffer, a large one mapped) and as the same bytes given from memory: the same records, written
// back byte for byte, and the same failure (line and message) for a file that does not parse.
// Contents just under and over the size at which files are mapped (256 KB), with and without a
// long binary value (decoded beside the parser), whole and cut short.
TEST_F(OptionsXml, AFileReadsAsItsBytesFromMemoryWhateverItsSize) {
  std::mt19937 random(67);
  // Adds text properties until the text comes within 64 bytes of the wanted size, then closes it,
  // so the result misses that size by some tens of bytes at most. The sizes chosen 200 bytes to
  // either side of 256 KB therefore stay on their side. At least one property is always written,
  // also for the size of 100, which the prolog alone exceeds.
  auto content = [&](std::size_t size, bool longBinary) {
    std::string body = std::string(kHeader) + "<Nodes version=\"1\">\r\n\t<Node name=\"root\">\r\n";
    if (longBinary) {
      std::string hex(8192, '0');
      for (auto& c : hex) c = "0123456789ABCDEF"[random() % 16];
      body += "\t\t<Prp name=\"page\" type=\"H\" value=\"" + hex + "\"/>\r\n";
    }
    int i = 0;
    do
      body += "\t\t<Prp name=\"p" + std::to_string(i++) + "\" type=\"S\" value=\"" + std::string(random() % 24, 'v') +
              "\"/>\r\n";
    while (body.size() + 64 < size);
    return body + "\t</Node>\r\n</Nodes>\r\n";
  };
  for (const std::size_t size : {std::size_t{100}, std::size_t{200} << 10, (std::size_t{256} << 10) - 200,
                                 (std::size_t{256} << 10) + 200, std::size_t{600} << 10})
    for (const bool longBinary : {false, true})
      for (const bool whole : {true, false}) {
        SCOPED_TRACE(testing::Message() << size << (longBinary ? " with a long binary value" : "")
                                        << (whole ? "" : ", cut short"));
        std::string bytes = content(size, longBinary);
        // The closing tags take 20 bytes, so cutting 30 removes them and also ends the text in the
        // middle of the last property's tag.
        if (!whole) bytes.resize(bytes.size() - 30);
        Write(bytes);
        // Without sorting, since the properties are numbered in the order written and sorting
        // would put p10 before p2; the saved text could then not equal the bytes read.
        auto fromFile = MakeObject<TcvSAX2OptionsReader>(Utf8ToWide(file), false);
        fromFile->GetRoot();
        auto fromMemory = MakeObject<TcvSAX2OptionsReader>(u"memory.xml", false);
        fromMemory->LoadFromMemory(bytes);
        const auto& failure = fromFile->GetLoadFailure();
        EXPECT_EQ(failure.failed, !whole);
        EXPECT_EQ(failure.failed, fromMemory->GetLoadFailure().failed);
        EXPECT_EQ(failure.line, fromMemory->GetLoadFailure().line);
        EXPECT_EQ(failure.message, fromMemory->GetLoadFailure().message);
        // Compared whole (a failure would print megabytes).
        const std::string saved = fromFile->SaveToMemory();
        // Compared for the shortened texts as well: both storages failed to read and must hold the
        // same tree afterwards.
        EXPECT_TRUE(saved == fromMemory->SaveToMemory());
        if (whole) EXPECT_TRUE(saved == bytes);
      }
}

// A file that does not read is an empty tree, and it is never written over.
TEST_F(OptionsXml, BadFilesReadEmptyAndAreNotOverwritten) {
  const std::string body = "<Node name=\"root\"><Node name=\"child\"/><Prp name=\"p\" type=\"I\" value=\"1\"/></Node>";
  // An empty message means that the text comes from the XML parser and is not compared. The line
  // is the one reported for the error, counted from 1 in the whole file.
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
    int line;
  };
  const Case cases[] = {
      {"truncated", std::string(kHeader) + "<Nodes version=\"1\">\r\n" + body.substr(0, 40), "", 9},
      {"wrong root", "<Root>\n" + body + "</Root>", "unexpected element 'Root'", 1},
      {"version 2", "<Nodes version=\"2\">" + body + "</Nodes>", "the data format version '2' is not supported", 1},
      {"no version", "<Nodes>" + body + "</Nodes>", "the Nodes element has no 'version' attribute", 1},
      {"lower-case type", "<Nodes version=\"1\"><Node name=\"r\">\n<Prp name=\"p\" type=\"i\" value=\"1\"/></Node></Nodes>",
       "unknown property type 'i'", 2},
      {"bad integer", "<Nodes version=\"1\"><Node name=\"r\"><Prp name=\"p\" type=\"I\" value=\"abc\"/></Node></Nodes>",
       "'abc' is not a valid Integer value", 1},
      {"integer out of range",
       "<Nodes version=\"1\"><Node name=\"r\"><Prp name=\"p\" type=\"I\" value=\"2147483648\"/></Node></Nodes>",
       "'2147483648' is not a valid Integer value", 1},
      {"bad double", "<Nodes version=\"1\"><Node name=\"r\"><Prp name=\"p\" type=\"D\" value=\"1,5\"/></Node></Nodes>",
       "'1,5' is not a valid Double value", 1},
      {"bad boolean", "<Nodes version=\"1\"><Node name=\"r\"><Prp name=\"p\" type=\"B\" value=\"yes\"/></Node></Nodes>",
       "'yes' is not a valid Boolean value", 1},
      {"missing value", "<Nodes version=\"1\"><Node name=\"r\"><Prp name=\"p\" type=\"I\"/></Node></Nodes>",
       "a Prp element has no 'value' attribute", 1},
      {"property outside a node", "<Nodes version=\"1\"><Prp name=\"p\" type=\"I\" value=\"1\"/></Nodes>",
       "a Prp element stands outside any Node element", 1},
      {"node without name", "<Nodes version=\"1\"><Node><Node/></Node></Nodes>", "a Node element has no 'name' attribute",
       1},
      {"not XML", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "", 1},
      {"text only", "just some words", "", 1},
      {"too deep", "<Nodes version=\"1\">" + [] {
         std::string s;
         for (int i = 0; i <= kMaxOptionsNodeDepth; ++i) s += "<Node name=\"n\">";
         return s;
       }(), "the nodes are nested more than 1000 levels deep", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(c.bytes);
    auto o = Open();
    EXPECT_TRUE(ChildNames(o.Root().Get()).empty());
    EXPECT_TRUE(PropertyList(Props(o.Root().Get()).Get()).empty());
    const auto& failure = o.storage->GetLoadFailure();
    ASSERT_TRUE(failure.failed);
    if (*c.message) {
      EXPECT_EQ(WideToUtf8(failure.message), c.message);
    }
    EXPECT_EQ(failure.line, c.line);

    // The empty tree can still be changed in memory; it is the save that refuses. The error has to
    // name both the file and the line, since those are what a user needs to find the damage.
    SafeCallCheck(Props(o.Root().Get())->SetInteger(u"new", 1));
    try {
      o.builder->Save();
      ADD_FAILURE() << "the save went through";
    } catch (const EcvOptionsException& e) {
      const std::string message = WideToUtf8(e.Message());
      EXPECT_NE(message.find(file), std::string::npos) << message;
      EXPECT_NE(message.find("line " + std::to_string(c.line)), std::string::npos) << message;
    }
    EXPECT_EQ(Bytes(), c.bytes);
    // No temporary file may be left beside the untouched one.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"options.xml"});
  }
}

TEST_F(OptionsXml, BadPackedValuesFailClearlyAndLoseNothing) {
  // Builds a file around one block of bytes given as hex. The Integer beside it is there to show
  // that damage in one value does not reach its neighbours.
  auto packed = [](std::vector<std::uint8_t> block) {
    std::string hex;
    for (auto b : block) {
      char buf[3];
      std::snprintf(buf, sizeof buf, "%02X", b);
      hex += buf;
    }
    return std::string(kHeader) +
           "<Nodes version=\"1\"><Node name=\"root\"><Prp name=\"bad\" type=\"H\" value=\"" + hex +
           "\"/><Prp name=\"good\" type=\"I\" value=\"5\"/></Node></Nodes>";
  };
  std::vector<std::uint8_t> valid = PackBinaryValue("hello hello hello hello", 23);
  std::vector<std::uint8_t> liar = valid;
  // The size stands in bytes 12 to 15, low byte first, so these four give 0x7FFFFFFF. Since the
  // true size is 23, the blocks below need to change only byte 12 to claim 5 or 24.
  liar[12] = 0xFF, liar[13] = 0xFF, liar[14] = 0xFF, liar[15] = 0x7F;  // claims 2 GB
  std::vector<std::uint8_t> shortClaim = valid;
  shortClaim[12] = 5;  // says 5 bytes, holds 23
  std::vector<std::uint8_t> longClaim = valid;
  longClaim[12] = 24;
  std::vector<std::uint8_t> truncated(valid.begin(), valid.end() - 4);
  std::vector<std::uint8_t> garbage = valid;
  // Leaves the first 16 bytes as they are and damages only the packed data after them, so the
  // block is still recognised as a packed value and fails when it is unpacked.
  for (std::size_t i = 16; i < garbage.size(); ++i) garbage[i] ^= 0x5A;

  // The damaged value raises when it is asked for, again on every call; the other properties of
  // its table read and change, and the save writes the damaged block back as it was.
  for (const auto& block : {liar, shortClaim, longClaim, truncated, garbage}) {
    const std::string bytes = packed(block);
    // The prolog contains neither "<Prp" nor "/>", so the first of each is the start and the end
    // of the damaged element, and the difference plus 2 is its length.
    const std::string attribute =
        bytes.substr(bytes.find("<Prp name=\"bad\""), bytes.find("/>") + 2 - bytes.find("<Prp"));
    Write(bytes);
    auto o = Open();
    auto p = Props(o.Root().Get());
    for (int round = 0; round < 2; ++round) {
      std::int32_t size = -1;
      // Asking for the size alone already reports the damage, as a failed result that carries the
      // message. The load before it went through, since the block is not unpacked until the value
      // is wanted.
      HRESULT hr = p->GetBinarySize(u"bad", &size);
      EXPECT_NE(FailureMessage(hr).find("The packed value of the 'bad' Binary property is damaged"), std::string::npos)
          << FailureMessage(hr);
    }
    std::int32_t good = 0;
    SafeCallCheck(p->GetInteger(u"good", 0, &good));
    EXPECT_EQ(good, 5);
    SafeCallCheck(p->SetInteger(u"good", 6));
    Child(o.Root().Get(), u"other");
    o.builder->Save();
    EXPECT_NE(Bytes().find(attribute), std::string::npos) << Bytes();
    EXPECT_NE(Bytes().find("name=\"good\" type=\"I\" value=\"6\""), std::string::npos);
  }
  // The undamaged block in the same surroundings, which shows that the failures above came from
  // the damage and not from the way the file was built.
  Write(packed(valid));
  auto o = Open();
  auto p = Props(o.Root().Get());
  auto value = GetBin(p.Get(), u"bad");
  EXPECT_EQ(std::string(value.begin(), value.end()), "hello hello hello hello");
}

// Covers what replacing a file must not lose: the old contents when a save fails, the permission
// bits, and a symbolic link that leads to the file.
TEST_F(OptionsXml, SavingGoesThroughATemporaryFile) {
  {
    auto o = Open();
    SafeCallCheck(Props(o.Root().Get())->SetString(u"kept", u"safe"));
    o.builder->Save();
  }
  const std::string before = Bytes();
  ::chmod(file.c_str(), 0640);
  // A value that XML cannot hold (an ASCII text or one beyond ASCII) fails the save before the
  // file is touched.
  for (const auto& [bad, named] :
       {std::pair{WideString(u"a\u0001b"), "U+0001"}, {WideString(u"\u00E9a") + char16_t(0xD800) + u"b", "U+D800"}}) {
    // The first value holds a control character, the second half of a surrogate pair without its
    // partner. XML can express neither, not even as a reference, so the error names the character
    // instead.
    auto o = Open();
    SafeCallCheck(Props(o.Root().Get())->SetString(u"bad", bad));
    try {
      o.builder->Save();
      ADD_FAILURE() << "the save went through";
    } catch (const EcvOptionsException& e) {
      EXPECT_NE(WideToUtf8(e.Message()).find(named), std::string::npos);
    }
  }
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"options.xml"});
  {
    auto o = Open();
    SafeCallCheck(Props(o.Root().Get())->SetString(u"more", u"x"));
    o.builder->Save();
  }
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The bits set on the first file by chmod above have to be carried over to the one that takes
  // its place.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"options.xml"});

  // Through a symbolic link the linked file is replaced and the link stays.
  const std::string link = folder.Utf8File("link.xml");
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  {
    auto o = Open(true, link);
    SafeCallCheck(Props(o.Root().Get())->SetString(u"via", u"link"));
    o.builder->Save();
  }
  struct stat lst;
  // Asks about the link itself; stat would follow it and describe the linked file.
  ASSERT_EQ(::lstat(link.c_str(), &lst), 0);
  EXPECT_TRUE(S_ISLNK(lst.st_mode));
  EXPECT_NE(Bytes().find("via"), std::string::npos);
}

// The tree can be filled although its file cannot exist; the trouble is reported by the save, with
// the path and the system's own reason.
TEST_F(OptionsXml, FilesThatCannotBeOpenedAreReported) {
  const std::string missing = folder.Utf8File("no such folder/x.xml");
  auto o = Open(true, missing);
  SafeCallCheck(Props(o.Root().Get())->SetInteger(u"x", 1));
  try {
    o.builder->Save();
    ADD_FAILURE();
  } catch (const EcvOptionsException& e) {
    EXPECT_EQ(WideToUtf8(e.Message()), "Cannot open the " + missing + " file. Reason: No such file or directory");
  }
  // A folder in place of the file cannot be read, so it is not written either.
  const std::string dir = folder.Utf8File("a folder");
  ::mkdir(dir.c_str(), 0755);
  auto d = Open(true, dir);
  SafeCallCheck(Props(d.Root().Get())->SetInteger(u"x", 1));
  try {
    d.builder->Save();
    ADD_FAILURE();
  } catch (const EcvOptionsException& e) {
    EXPECT_NE(WideToUtf8(e.Message()).find("Is a directory"), std::string::npos);
  }
}

// A file of no bytes is no failure, unlike one with text that is not XML. The outermost
// BeginUpdate in the next test creates just such a file, so the storage must be able to read it.
TEST_F(OptionsXml, AnEmptyFileIsAnEmptyTreeThatMayBeSaved) {
  Write("");
  auto o = Open();
  EXPECT_FALSE(o.storage->GetLoadFailure().failed);
  SafeCallCheck(Props(o.Root().Get())->SetInteger(u"x", 1));
  o.builder->Save();
  EXPECT_NE(Bytes().find("name=\"x\""), std::string::npos);
}

// Uses the storage without a builder. Updates nest: only the EndUpdate that matches the first
// BeginUpdate writes, and until then the file stays empty.
TEST_F(OptionsXml, OnlyTheOutermostUpdateWrites) {
  auto storage = MakeObject<TcvSAX2OptionsReader>(Utf8ToWide(file), true);
  storage->GetRoot();
  storage->BeginUpdate();  // the probe creates the missing file empty
  EXPECT_EQ(Bytes(), "");
  storage->BeginUpdate();
  storage->AddProperty(storage->GetRoot(), u"p", ptInteger);
  storage->EndUpdate();
  EXPECT_EQ(Bytes(), "");
  storage->EndUpdate();
  EXPECT_NE(Bytes().find("name=\"p\""), std::string::npos);
  // Deleted records go at the outermost EndUpdate; deleting the root empties it.
  storage->BeginUpdate();
  // The root cannot be removed, so deleting it takes away the property added above and leaves the
  // bare node that the expected text shows.
  storage->DeleteNode(storage->GetRoot());
  storage->EndUpdate();
  EXPECT_EQ(Bytes(), std::string(kHeader) + "<Nodes version=\"1\">\r\n\t<Node name=\"root\"/>\r\n</Nodes>\r\n");
  // The root is a node and not a String property, so it cannot be given a value.
  EXPECT_THROW(storage->SetString(storage->GetRoot(), u"x"), EcvOptionsException);
}

// A result without a value means that the text was refused. Blanks and a sign may stand in front,
// but nothing may follow the digits. Hexadecimal fills all 32 bits, so $FFFFFFFF is -1, whereas
// decimal 2147483648 is out of range. Doubles beyond the range are not refused: they become zero
// or infinity.
TEST(XmlText, NumberTextsFollowTheRuntimesRules) {
  EXPECT_EQ(ParseInt32(" -12"), -12);
  EXPECT_EQ(ParseInt32("+7"), 7);
  EXPECT_EQ(ParseInt32("$FFFFFFFF"), -1);
  EXPECT_EQ(ParseInt32("0x10"), 16);
  EXPECT_EQ(ParseInt32("-2147483648"), INT32_MIN);
  EXPECT_FALSE(ParseInt32("2147483648"));
  EXPECT_FALSE(ParseInt32("12 "));
  EXPECT_FALSE(ParseInt32(""));
  EXPECT_FALSE(ParseInt32("-"));
  EXPECT_EQ(ParseInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_FALSE(ParseInt64("9223372036854775808"));
  EXPECT_EQ(ParseDouble("1e-400"), 0.0);
  EXPECT_EQ(ParseDouble("-1e400"), -HUGE_VAL);
  EXPECT_EQ(ParseDouble(".5"), 0.5);
  EXPECT_FALSE(ParseDouble("1.5x"));
  EXPECT_FALSE(ParseDouble("++1"));
  // Compared with false rather than tested as a condition, because an empty result would also
  // count as false there. The letter case does not matter, and a number is true unless it is zero,
  // so "0.0" is false.
  EXPECT_EQ(ParseBoolean("FALSE"), false);
  EXPECT_EQ(ParseBoolean("-1"), true);
  EXPECT_EQ(ParseBoolean("0.0"), false);
  EXPECT_EQ(FormatDouble(0.5), "0.5");
  EXPECT_EQ(FormatDouble(100), "100");
  EXPECT_EQ(FormatDouble(1e21), "1E21");
  EXPECT_EQ(FormatDouble(0.1 + 0.2), "0.30000000000000004");
}

// The runtime's general format, with as many digits as the value needs to read back.
// Every character that is not written as it is, at every place of a plain text (where the writer
// takes plain text eight characters at a time, the places around each group of eight matter).
TEST(XmlText, AttributeTextsEscapeWhatIsNotPlainWhereverItStands) {
  struct Case {
    std::u16string_view text;
    bool spaceRuns;
    std::string_view written;  // what the character becomes (nothing when it is refused)
    char32_t refused;          // the character refused, or 0
  };
  // With spaceRuns set, two spaces in a row become references and a single one stays a space. The
  // surrogates are written as hex escapes because the language does not allow them as universal
  // character names.
  const Case cases[] = {
      {u"&", false, "&amp;", 0},
      {u"<", false, "&lt;", 0},
      {u">", false, "&gt;", 0},
      {u"\"", false, "&quot;", 0},
      {u"'", false, "'", 0},
      {u"\t", false, "&#9;", 0},
      {u"\n", false, "&#10;", 0},
      {u"\r", false, "&#13;", 0},
      {u" ", false, " ", 0},
      {u"  ", false, "  ", 0},
      {u"  ", true, "&#32;&#32;", 0},
      {u" ", true, " ", 0},
      {u"~", false, "~", 0},
      {u"\u007F", false, "\x7F", 0},
      {u"\u00E9", false, "\xC3\xA9", 0},
      {u"\u4E2D", false, "\xE4\xB8\xAD", 0},
      {u"\U0001F600", false, "\xF0\x9F\x98\x80", 0},
      {u"\u0001", false, "", 1},
      {u"\uFFFE", false, "", 0xFFFE},
      {u"\xD800", false, "", 0xD800},
      {u"\xDC00", false, "", 0xDC00},
  };
  for (const Case& c : cases) {
    // Covers every place in the first two groups of eight and the start of a third. The 20 letters
    // behind the character make sure that plain text follows it in each case.
    for (std::size_t at = 0; at <= 18; ++at) {
      SCOPED_TRACE(testing::Message() << WideToUtf8(WideString(c.text)) << " at " << at);
      const WideString text = WideString(at, u'a') + WideString(c.text) + WideString(20, u'b');
      // Begins with a letter to show that the function adds to the text it is given. When a
      // character is refused, what came before it has already been added, so a caller must not use
      // the text then.
      std::string out = "x";
      const auto refused = AppendXmlAttributeText(out, text, c.spaceRuns);
      if (c.refused) {
        EXPECT_EQ(refused, std::optional<char32_t>(c.refused));
        EXPECT_EQ(out, "x" + std::string(at, 'a'));
      } else {
        EXPECT_EQ(refused, std::nullopt);
        EXPECT_EQ(out, "x" + std::string(at, 'a') + std::string(c.written) + std::string(20, 'b'));
      }
    }
  }
}

// An ASCII text held as bytes is written as the same text in UTF-16 is: every ASCII character
// at every place of a plain text.
TEST(XmlText, AsciiBytesAreWrittenAsTheSameUtf16TextIs) {
  for (char16_t c = 0; c < 0x80; ++c)
    for (std::size_t at = 0; at <= 34; at += (at < 18 ? 1 : 16)) {
      SCOPED_TRACE(testing::Message() << "U+" << static_cast<int>(c) << " at " << at);
      WideString wide = WideString(at, u'a') + c + WideString(20, u'b');
      // Every character here is below 0x80, so taking each one as a byte loses nothing.
      std::string bytes(wide.begin(), wide.end());
      std::string fromWide = "x", fromBytes = "x";
      const char32_t refusedWide = AppendXmlAttributeTextOrRefused(fromWide, wide);
      const char32_t refusedBytes = AppendXmlAttributeAsciiOrRefused(fromBytes, bytes);
      EXPECT_EQ(refusedBytes, refusedWide);
      // For a refused character only the refusal itself has to agree; what was added before it is
      // not compared.
      if (refusedWide == kNoRefusedCharacter) {
        EXPECT_EQ(fromBytes, fromWide);
      }
    }
}

TEST(XmlText, DoublesAreWrittenInTheGeneralFormatWithTheFewestDigits) {
  // The exponent form depends on the size of the number and not on how many digits it has:
  // 123456789012345.67 is written plainly with 17 digits, while 1e15 becomes "1E15". On the small
  // side 0.0001 is still plain and 0.00001 is "1E-5".
  const std::pair<double, const char*> cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1e5, "100000"},
      {-1e6, "-1000000"},
      {123.25, "123.25"},
      {999999999999999.0, "999999999999999"},
      {123456789012345.67, "123456789012345.67"},
      {1e15, "1E15"},
      {-1.5e300, "-1.5E300"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.00001, "1E-5"},
      {-2.5e-7, "-2.5E-7"},
      {std::numeric_limits<double>::denorm_min(), "5E-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157E308"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {-std::numeric_limits<double>::quiet_NaN(), "-NAN"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(FormatDouble(value), text);
    const auto back = ParseDouble(FormatDouble(value));
    ASSERT_TRUE(back.has_value());
    // A NaN has many bit patterns and its text keeps only the sign, so only that is compared. The
    // other values must return with the same bits, which also tells -0.0 from 0.0.
    if (std::isnan(value)) EXPECT_TRUE(std::isnan(*back) && std::signbit(*back) == std::signbit(value));
    else EXPECT_EQ(std::bit_cast<std::uint64_t>(*back), std::bit_cast<std::uint64_t>(value));
  }
}

}  // namespace
}  // namespace pw

namespace pw {
namespace {

using namespace pw::test;

// Names have a length limit: a file with a longer name does not read (and is not written
// over), a tree with one is not saved, and the limit is named in both errors.
// A property name that many records share is escaped alike in every one of them at every save,
// and one that XML cannot hold fails each save that meets it, not only the first.
TEST_F(OptionsXml, SharedPropertyNamesAreWrittenAndCheckedAtEverySave) {
  auto o = Open();
  constexpr int kNodes = 3;
  // Three nodes share one property name that needs escaping, each with its own number as the
  // value, so that every record can be looked for by itself.
  for (int n = 0; n < kNodes; ++n)
    SafeCallCheck(Props(Child(o.Root().Get(), u"n" + IntToWide(n)).Get())->SetInteger(u"a&\"b", n));
  const std::string start = "<Prp name=\"a&amp;&quot;b\" type=\"I\" value=\"";
  std::string saved;
  for (int round = 0; round < 2; ++round) {
    o.builder->Save();
    saved = Bytes();
    EXPECT_EQ(saved, o.storage->SaveToMemory());
    for (int n = 0; n < kNodes; ++n)
      EXPECT_NE(saved.find(start + std::to_string(n) + "\"/>"), std::string::npos) << round << " " << n;
  }
  SafeCallCheck(Props(Child(o.Root().Get(), u"n1").Get())->SetInteger(u"bad\u0001", 1));
  // The second attempt must fail as the first did, and the file must still be the one from the
  // last good save.
  for (int round = 0; round < 2; ++round) {
    const std::string message = RaisedMessage([&] { o.builder->Save(); });
    EXPECT_NE(message.find("U+0001"), std::string::npos) << round << " " << message;
    EXPECT_EQ(Bytes(), saved);
  }
}

TEST_F(OptionsXml, NamesLongerThanTheLimitNeitherReadNorSave) {
  // One character over the limit of 255; the name after it has exactly the length that is still
  // allowed.
  const std::string longName(kMaxOptionsNameLength + 1, 'n');
  const std::string fits(kMaxOptionsNameLength, 'n');
  for (const std::string& element :
       {"<Node name=\"" + longName + "\"/>", "<Prp name=\"" + longName + "\" type=\"I\" value=\"1\"/>"}) {
    SCOPED_TRACE(element);
    const std::string bytes = "<Nodes version=\"1\"><Node name=\"root\">" + element + "</Node></Nodes>";
    Write(bytes);
    auto o = Open();
    EXPECT_TRUE(ChildNames(o.Root().Get()).empty());
    ASSERT_TRUE(o.storage->GetLoadFailure().failed);
    EXPECT_EQ(WideToUtf8(o.storage->GetLoadFailure().message), "a name is longer than 255 characters");
    // The tree was not changed here. The failed load is enough for the save to be refused.
    EXPECT_THROW(o.builder->Save(), EcvOptionsException);
    EXPECT_EQ(Bytes(), bytes);
  }
  // The file left by the loop above does not read, and nothing could be saved over it, so the
  // second half has to start without one.
  std::remove(file.c_str());
  for (const bool asNode : {true, false}) {
    auto o = Open();
    SafeCallCheck(Props(o.Root().Get())->SetInteger(Utf8ToWide(fits), 1));
    o.builder->Save();
    // Taken after a save with a name of the full allowed length, so it shows that such a name
    // passes and gives the bytes that must still be there when the longer one is refused.
    const std::string saved = Bytes();
    if (asNode)
      Child(o.Root().Get(), Utf8ToWide(longName));
    else
      SafeCallCheck(Props(o.Root().Get())->SetInteger(Utf8ToWide(longName), 2));
    const std::string message = RaisedMessage([&] { o.builder->Save(); });
    EXPECT_NE(message.find("is longer than 255 characters"), std::string::npos) << message;
    EXPECT_EQ(Bytes(), saved);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"options.xml"});
  }
}

// A tree far deeper than a file may hold is refused by the save before its recursion can
// exhaust the stack, and the file is not touched.
TEST_F(OptionsXml, AFarTooDeepTreeIsRefusedBeforeTheSaveRecurses) {
  {
    auto o = Open();
    SafeCallCheck(Props(o.Root().Get())->SetInteger(u"kept", 1));
    o.builder->Save();
  }
  const std::string saved = Bytes();
  auto o = Open();
  ComPtr<IcvOptionsNode> node = o.Root();
  for (int i = 0; i < 6000; ++i) node = Child(node.Get(), u"n");
  // Gives up the test's own hold on the deepest node, so that the save sees the tree without
  // outside references.
  node = nullptr;
  // The tree refuses it, before the storage is sent a single node of it.
  EXPECT_EQ(RaisedMessage([&] { o.builder->Save(); }),
            "Cannot save the options: the nodes are nested more than 1000 levels deep.");
  EXPECT_EQ(Bytes(), saved);
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"options.xml"});
}

// What is not a regular file is refused at once, without waiting for a writer of a FIFO.
TEST_F(OptionsXml, OnlyRegularFilesAreReadOrReplaced) {
  const std::string fifo = folder.Utf8File("pipe.xml");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& [path, text] : {std::pair{fifo, "it is not a regular file"},
                                   {folder.Path().string(), "the file cannot be read: Is a directory"}}) {
    // The path given is either the FIFO or the scratch folder itself. Both are reported as failed
    // loads with an empty tree, and a save is refused without any change having been made.
    SCOPED_TRACE(path);
    auto o = Open(true, path);
    EXPECT_TRUE(ChildNames(o.Root().Get()).empty());
    ASSERT_TRUE(o.storage->GetLoadFailure().failed);
    EXPECT_EQ(WideToUtf8(o.storage->LoadFailureText()), text);
    EXPECT_THROW(o.builder->Save(), EcvOptionsException);
  }
  struct stat st;
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  // Still a FIFO, so the refused save did not put a regular file in its place.
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Loading from memory and saving to memory give what the file gives.
TEST_F(OptionsXml, MemoryLoadAndSaveMatchTheFile) {
  {
    auto o = Open();
    SafeCallCheck(Props(Path(o.Root().Get(), u"a/b").Get())->SetString(u"s", u"x \u00E9"));
    SafeCallCheck(Props(o.Root().Get())->SetDouble(u"d", 0.5));
    o.builder->Save();
  }
  // One storage is loaded three times in a row, and each load must replace both the tree and the
  // failure of the one before: good bytes, then an unsupported version, then no bytes at all,
  // which count as an empty tree just as an empty file does.
  auto storage = MakeObject<TcvSAX2OptionsReader>(u"memory.xml", true);
  storage->LoadFromMemory(Bytes());
  EXPECT_FALSE(storage->GetLoadFailure().failed);
  EXPECT_EQ(storage->SaveToMemory(), Bytes());
  storage->LoadFromMemory("<Nodes version=\"2\"/>");
  EXPECT_TRUE(storage->GetLoadFailure().failed);
  storage->LoadFromMemory("");
  EXPECT_FALSE(storage->GetLoadFailure().failed);
  TPropertyCookiesArray children;
  storage->GetChildNodes(storage->GetRoot(), children);
  EXPECT_TRUE(children.empty());
}

}  // namespace
}  // namespace pw
