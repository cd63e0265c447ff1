// The checker's delivery of problems: the posting variant by message kind (and with posting
// off), the details with the element's full name, informational notes, the collecting variant's
// text; the run of the selected checks in order, a check's failure ending the run; a run reads
// the page's elements (and a link's href) once and gives the verdicts the checks give one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "checkpoints/accessibility_checker.h"
#include "checkpoints/common/checkpoint_keys.h"
#include "host/test_host.h"
#include "platform/rtl/strings.h"
#include "tests/support/element_standin.h"

namespace pw::checkpoints {
namespace {

class CheckerTest : public ::testing::Test {
 protected:
  CheckerTest() {
    element_ = host_.Sys().AddChild(u"Page", {OleVariant(u"p")})->AddChild(u"Image", {OleVariant(u"logo")});
  }
  IUnknown* Element() { return static_cast<IpwSysNodeEx*>(element_.Get()); }
  WideString FullName() {
    BString name;
    static_cast<IpwSysNodeEx*>(element_.Get())->GetFullName(name.Put());
    return WideString(name.View());
  }

  host::TestHost host_{[] {
    host::TestHostOptions o;
    o.interactive = false;
    return o;
  }()};
  ComPtr<host::TSysNode> element_;
};

TEST_F(CheckerTest, PostingByMessageKind) {
  struct Case {
    std::int32_t kind;
    bool posting;
    std::optional<host::LogEntry::Kind> posted;
  };
  const Case cases[] = {
      {0, true, std::nullopt},
      {1, true, host::LogEntry::Message},
      {2, true, host::LogEntry::Warning},
      {3, true, host::LogEntry::Error},
      {4, true, std::nullopt},
      {3, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::size_t before = host_.Log().Entries().size();
    TpwWebAccessibilityCheckpoints checker(host_.Manager(), c.posting, c.kind);
    checker.AddProblem(Element(), u"text", u"x", false);
    checker.AddProblem(Element(), u"note", u"y", true);  // informational: never posted
    const auto entries = host_.Log().Entries();
    ASSERT_EQ(entries.size(), before + (c.posted ? 1 : 0));
    if (!c.posted) continue;
    EXPECT_EQ(entries.back().kind, *c.posted);
    EXPECT_EQ(entries.back().text, u"text");
    EXPECT_EQ(entries.back().additionalText, u"x\r\n\r\n" + FullName());
    EXPECT_EQ(entries.back().priority, kCheckpointLogPriority);
  }
  // Without details the full name alone.
  TpwWebAccessibilityCheckpoints checker(host_.Manager(), true, 3);
  checker.AddProblem(Element(), u"text", u"", false);
  EXPECT_EQ(host_.Log().Entries().back().additionalText, FullName());
  EXPECT_FALSE(FullName().empty());
}

TEST_F(CheckerTest, TheCollectingVariantMakesOneLinePerProblem) {
  const std::size_t before = host_.Log().Entries().size();
  TpwWebAccessibilityCheckpoints2 checker(host_.Manager());
  checker.AddProblem(Element(), u"first", u"details are not collected", false);
  checker.AddProblem(Element(), u"note", u"", true);
  checker.AddProblem(Element(), u"second", u"", false);
  EXPECT_EQ(checker.CollectedText(), u"first " + FullName() + u"\r\nsecond " + FullName() + u"\r\n");
  EXPECT_EQ(host_.Log().Entries().size(), before);
}

TEST_F(CheckerTest, RunsTheSelectedChecksAndAFailureEndsTheRun) {
  auto page = host_.Sys().AddChild(u"Page", {OleVariant(u"q")});
  auto image = page->AddChild(u"Image", {OleVariant(u"i")});
  test::MakeStandInElement(*image);
  image->SetMemberValue(u"tagName", OleVariant(u"IMG"));
  image->SetMemberValue(u"src", OleVariant(u"x.png"));
  TpwWebAccessibilityCheckpoints2 checker(host_.Manager());
  auto* node = static_cast<IpwSysNodeEx*>(page.Get());
  // Nothing selected: passed, nothing collected.
  EXPECT_TRUE(RunAccessibilityChecks(
      checker, [](const GUID&) { return false; }, node));
  EXPECT_TRUE(checker.CollectedText().empty());
  // The alt check and the server-side images check (which passes): every selected check runs.
  std::vector<GUID> asked;
  EXPECT_FALSE(RunAccessibilityChecks(
      checker,
      [&](const GUID& key) {
        asked.push_back(key);
        return key == kAccessibilityChecks[0].key || key == kAccessibilityChecks[9].key;
      },
      node));
  ASSERT_EQ(asked.size(), kAccessibilityCheckCount);
  for (std::size_t i = 0; i < kAccessibilityCheckCount; ++i) EXPECT_EQ(asked[i], kAccessibilityChecks[i].key);
  EXPECT_NE(checker.CollectedText().find(u"The ALT attribute of the Image(\"i\") element"), WideString::npos);

  // A check whose element raises: its status ends the run as an exception.
  class Raising final : public TpwWebAccessibilityCheckpoints {
   public:
    using TpwWebAccessibilityCheckpoints::TpwWebAccessibilityCheckpoints;
    void AddProblem(IUnknown*, WideStringView, WideStringView, bool) override {
      throw EOleSysError(u"the log is gone", E_ACCESSDENIED);
    }
  } raising(host_.Manager(), true, 3);
  int after = 0;
  EXPECT_THROW(RunAccessibilityChecks(
                   raising,
                   [&](const GUID& key) {
                     if (key == kAccessibilityChecks[1].key) ++after;  // the check after alt is never asked
                     return true;
                   },
                   node),
               EOleSysError);
  EXPECT_EQ(after, 0);
  VARIANT_BOOL passed = VARIANT_TRUE;
  EXPECT_EQ(raising.CheckAltAttributes(node, &passed), E_ACCESSDENIED);
}

// Every member a check reads comes from what the element has: its property where it has one
// (whatever its look-up answered: the stand-in element answers every name, as the engine's
// element object does), else its attribute (the engine's applet has no "alt" property); a
// property that is an object (an SVG link's "href") is read as the attribute too. An image
// without attribute nodes is judged by its outerHTML.
TEST_F(CheckerTest, EveryReadComesFromThePropertyElseTheAttribute) {
  // The element's properties; an attribute of nullptr: getAttribute answers Null; "(none)": the
  // element has no getAttribute.
  using Members = std::vector<std::pair<const char16_t*, const char16_t*>>;
  struct Case {
    const char* name;
    std::size_t check;
    const char16_t* tag;
    Members properties;
    Members attributes;
    bool passed;
  } cases[] = {
      {"an applet with the attribute", 0, u"APPLET", {}, {{u"alt", u"a running clock"}}, true},
      {"an applet without it", 0, u"APPLET", {}, {{u"alt", nullptr}}, false},
      {"an applet with an empty one", 0, u"APPLET", {}, {{u"alt", u""}}, false},
      {"an element without either", 0, u"APPLET", {}, {{u"(none)", nullptr}}, false},
      {"the property counts where there is one", 0, u"APPLET", {{u"alt", u""}}, {{u"alt", u"not read"}}, false},
      {"a property with the text", 0, u"IMG", {{u"alt", u"text"}}, {{u"(none)", nullptr}}, true},
      {"a link's href from its attribute", 1, u"A", {}, {{u"href", u"MAILTO:a@b.test"}}, true},
      {"a link's href property counts",
       1,
       u"A",
       {{u"href", u"http://x.test/"}},
       {{u"href", u"mailto:a@b.test"}},
       false},
      {"an href that is an object: the attribute", 1, u"a", {{u"href", u"(object)"}}, {{u"href", u"mailto:a@b"}}, true},
      {"sizes from attribute nodes", 2, u"IMG", {{u"width", u"5"}, {u"height", u"5"}}, {{u"(nodes)", u""}}, false},
      {"sizes in the outerHTML", 2, u"IMG", {{u"outerHTML", u"<img width=1 height=1>"}}, {{u"(none)", nullptr}}, true},
      {"no sizes in the outerHTML", 2, u"IMG", {{u"outerHTML", u"<img width=1>"}}, {{u"(none)", nullptr}}, false},
      {"a hidden input by its attribute", 4, u"INPUT", {}, {{u"type", u"hidden"}}, true},
      {"a tab index from its attribute", 4, u"BUTTON", {}, {{u"tabindex", u"3"}}, true},
      {"the tab index property counts", 4, u"BUTTON", {{u"tabIndex", u"0"}}, {{u"tabindex", u"3"}}, false},
      {"a multimedia link by its attribute", 8, u"A", {}, {{u"href", u"s.MP3"}}, false},
      {"a server-side image by its attribute", 9, u"IMG", {}, {{u"src", u"map.png?x=1"}}, false},
      {"the src property counts", 9, u"IMG", {{u"src", u"map.png"}}, {{u"src", u"map.png?x=1"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = host_.Sys().AddChild(u"Page", {OleVariant(u"reads")});
    auto element = page->AddChild(u"Panel", {OleVariant(u"e")});
    test::MakeStandInElement(*element);
    element->SetMemberValue(u"tagName", OleVariant(c.tag));
    for (const auto& [name, value] : c.properties) {
      // An object: any (one that holds nothing of the tree: the node holds it).
      if (WideStringView(value) == u"(object)")
        element->SetMemberValue(name,
                                OleVariant(static_cast<IDispatch*>(MakeObject<test::TStandInElement>(nullptr).Get())));
      else element->SetMemberValue(name, OleVariant(value));
    }
    std::map<WideString, OleVariant> attributes;
    bool withGetAttribute = true, withNodes = false;
    for (const auto& [name, value] : c.attributes) {
      if (WideStringView(name) == u"(none)") withGetAttribute = false;
      else if (WideStringView(name) == u"(nodes)") withNodes = true;
      else attributes[WideLowerCase(name)] = value ? OleVariant(value) : OleVariant::Null();
    }
    if (withGetAttribute)
      element->SetMember(u"getAttribute", [attributes](std::vector<OleVariant>& args) {
        auto at = args.size() == 1 ? attributes.find(WideLowerCase(args[0].AsString())) : attributes.end();
        return at == attributes.end() ? OleVariant::Null() : at->second;
      });
    if (withNodes)  // an image's attribute nodes: none for width and height
      element->SetMember(u"getAttributeNode", [](std::vector<OleVariant>&) { return OleVariant::Null(); });
    TpwWebAccessibilityCheckpoints2 checker(host_.Manager());
    VARIANT_BOOL passed = VARIANT_FALSE;
    ASSERT_EQ(checker.RunCheck(c.check, static_cast<IpwSysNodeEx*>(page.Get()), &passed), S_OK);
    EXPECT_EQ(passed != VARIANT_FALSE, c.passed) << WideToUtf8(checker.CollectedText());
    host_.Sys().RemoveChild(page.Get());
  }
}

TEST_F(CheckerTest, ARunReadsTheElementsOnceWithTheVerdictsOfSeparateChecks) {
  auto page = host_.Sys().AddChild(u"Page", {OleVariant(u"r")});
  int tagReads = 0;
  auto add = [&](host::TSysNode& parent, const char16_t* type, const char16_t* name, const char16_t* tag,
                 std::initializer_list<std::pair<const char16_t*, const char16_t*>> members) {
    auto node = parent.AddChild(type, {OleVariant(name)});
    test::MakeStandInElement(*node);
    const WideString t = tag;
    node->SetMember(u"tagName", [&tagReads, t](std::vector<OleVariant>&) {
      ++tagReads;
      return OleVariant(t);
    });
    for (const auto& [member, value] : members) node->SetMemberValue(member, OleVariant(value));
    return node;
  };
  auto panel = add(*page, u"Panel", u"p", u"DIV", {});
  add(*panel, u"Image", u"nested", u"IMG", {{u"src", u"a.png?x=1"}, {u"alt", u"a"}});
  add(*page, u"Image", u"plain", u"IMG", {{u"src", u"b.png"}});
  int hrefReads = 0;
  add(*page, u"Link", u"mail", u"A", {})->SetMember(u"href", [&hrefReads](std::vector<OleVariant>&) {
    ++hrefReads;
    return OleVariant(u"MAILTO:a@b.test");
  });
  add(*page, u"Panel", u"app", u"APPLET", {{u"alt", u"x"}});
  auto* node = static_cast<IpwSysNodeEx*>(page.Get());
  const auto notLinks = [](const GUID& key) { return key != kAccessibilityChecks[5].key; };

  TpwWebAccessibilityCheckpoints2 separate(host_.Manager());
  std::vector<bool> verdicts;
  for (std::size_t i = 0; i < kAccessibilityCheckCount; ++i) {
    if (!notLinks(kAccessibilityChecks[i].key)) continue;
    VARIANT_BOOL passed = VARIANT_FALSE;
    ASSERT_EQ(separate.RunCheck(i, node, &passed), S_OK);
    verdicts.push_back(passed != VARIANT_FALSE);
  }
  const int separateReads = tagReads;
  EXPECT_GE(separateReads, 5 * 8);  // every walking check read every tag
  EXPECT_EQ(hrefReads, 2);          // the mail and the multimedia check

  tagReads = 0;
  hrefReads = 0;
  TpwWebAccessibilityCheckpoints2 run(host_.Manager());
  const bool passed = RunAccessibilityChecks(run, notLinks, node);
  EXPECT_EQ(tagReads, 5);   // once per element
  EXPECT_EQ(hrefReads, 1);  // once per link
  EXPECT_FALSE(passed);
  EXPECT_EQ(run.CollectedText(), separate.CollectedText());
  EXPECT_NE(run.CollectedText().find(u"Image(\"nested\") is a server-side image."), WideString::npos);
  EXPECT_NE(run.CollectedText().find(u"Panel(\"app\") is an APPLET element."), WideString::npos);
  // alt, sizes, title, tab index (the mail link has none), applet, server-side image
  EXPECT_EQ(std::count(verdicts.begin(), verdicts.end(), false), 6);

  // After the run the checks walk the page again: a changed page is seen.
  tagReads = 0;
  add(*page, u"Panel", u"late", u"EMBED", {});
  VARIANT_BOOL activeX = VARIANT_TRUE;
  ASSERT_EQ(run.CheckActiveXObjects(node, &activeX), S_OK);
  EXPECT_EQ(activeX, VARIANT_FALSE);
  EXPECT_EQ(tagReads, 6);
}

}  // namespace
}  // namespace pw::checkpoints
