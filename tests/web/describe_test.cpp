// Recorded actions' code and descriptions, URL expressions around the tested host, and the
// page-object expression.
#include <gtest/gtest.h>

#include "host/common/code_model.h"
#include "platform/automation/safearray.h"
#include "tests/web/recording_fixture.h"

namespace pw::web::test {
namespace {

// Lets the analyzer describe finished actions and compares the generated script code and the
// descriptions as text. A test adds actions, runs the description into a code writer, and then
// reads the statements and the call that the analyzer left on each action. Rendering is a separate
// step, so the same action can be checked in JavaScript and in VBScript. Other tests ask the
// analyzer directly for URL expressions, which can replace the tested host by a script expression,
// and for page expressions with dynamic parameters masked. Options are set in the test host's
// settings.
class Describe : public RecordingTest {
 protected:
  // Registers the object for target 1. Its full name is what the generated calls on that target
  // start with.
  void SetUp() override { page = AddObject(1, u"Sys.Browser(\"iexplore\").Page(\"http://a/\").Button(\"OK\")"); }
  // Each run makes a new analyzer but goes on with the current writer and list, so what those two
  // hold carries over from one run to the next.
  void Run() {
    analyzer = MakeObject<TpwWebEventAnalyzer>(host.Manager());
    ASSERT_EQ(analyzer->Describe(writer.Get(), list.Get()), S_OK);
  }
  // Puts the statements before the call first, each followed by "; ", and then the call. A text
  // ending in "; " therefore means statements without a call, and an empty text means neither.
  std::string Code(host::TRecordedAction* action, const GUID& language = host::kJavaScriptLanguageKey) {
    std::string code;
    for (const auto& s : action->StatementsBefore())
      code += WideToUtf8(host::RenderSyntaxElement(s.Get(), language)) + "; ";
    if (action->Call()) code += WideToUtf8(host::RenderRecordedCall(*action->Call(), language));
    return code;
  }
  // Gives an empty text if the action has no call, so an empty result alone does not tell a
  // missing call from a call without a description.
  std::string Description(host::TRecordedAction* action) {
    return action->Call() ? WideToUtf8(host::ExpandRecordedDescription(*action->Call(), host::kJavaScriptLanguageKey))
                          : "";
  }
  // Calling this again for the same key gives the option a new value, which the URL table relies
  // on.
  void SetOption(const GUID& key, std::int32_t kind, const OleVariant& value) {
    host.Settings().DefineSetting(key, kind, u"option", value);
  }

  ComPtr<host::TRecordedObject> page;
  ComPtr<host::TRecordedCodeWriter> writer = MakeObject<host::TRecordedCodeWriter>();
  ComPtr<TpwWebEventAnalyzer> analyzer;
};

struct ClickCase {
  std::int32_t mask;
  bool dbl;
  std::int32_t shift;
  const char* code;
};

TEST_F(Describe, ClickRows) {
  // When several mask bits are set, bit 1 wins over 2, and 2 over 4: 3 gives Click and 6 gives
  // ClickR. A mask of 0 counts as a plain click. In the shift state, 7 gives all three names and 5
  // leaves out skCtrl, so skCtrl is the bit of value 2.
  const ClickCase cases[] = {
      {0, false, 0, "Click(3, 4)"},
      {1, false, 0, "Click(3, 4)"},
      {2, true, 0, "DblClickR(3, 4)"},
      {3, false, 0, "Click(3, 4)"},
      {4, false, 0, "ClickM(3, 4)"},
      {6, false, 0, "ClickR(3, 4)"},
      {1, false, 7, "Click(3, 4, skShift | skCtrl | skAlt)"},
      {1, true, 5, "DblClick(3, 4, skShift | skAlt)"},
  };
  for (const auto& c : cases) {
    list = MakeObject<host::TRecordedActionList>();
    // SetUp put the page into the list that was just replaced, so the new one needs it again to
    // find the name for target 1.
    list->AddObject(page.Get());
    auto click = Add(kinds::kClickAction, 1,
                     {{keys::kButtonMask, OleVariant(c.mask)},
                      {keys::kDoubleClick, OleVariant(c.dbl)},
                      {keys::kShiftState, OleVariant(c.shift)},
                      {keys::kX, OleVariant(3)},
                      {keys::kY, OleVariant(4)}});
    Run();
    EXPECT_EQ(Code(click.Get()), WideToUtf8(page->Name()) + "." + c.code);
    EXPECT_EQ(Description(click.Get()), "Clicks the '" + WideToUtf8(page->Name()) + "' control.");
    EXPECT_FALSE(click->CodeFlag());
  }
}

TEST_F(Describe, ItemClicksChecksTabsAndSimpleClicks) {
  // The item is empty, so the item text "Red" is used in its place. The extra value 2 becomes the
  // second argument, and the button mask 2 adds the R to the method name.
  auto item = Add(kinds::kItemClickAction, 1,
                  {{keys::kItem, OleVariant(u"")},
                   {keys::kItemText, OleVariant(u"Red")},
                   {keys::kItemExtra, OleVariant(2)},
                   {keys::kButtonMask, OleVariant(2)}});
  // A recorded item method replaces ClickItem, and a numeric item stays a number, without quotes.
  auto named =
      Add(kinds::kItemClickAction, 1, {{keys::kItem, OleVariant(3)}, {keys::kItemMethod, OleVariant(u"SelectItem")}});
  // A click action that carries an item is written as an item click, not as a click at
  // coordinates.
  auto clickWithItem = Add(kinds::kClickAction, 1, {{keys::kItem, OleVariant(u"Blue")}});
  auto checked = Add(kinds::kSetCheckedAction, 1, {{keys::kChecked, OleVariant(true)}});
  auto tab = Add(kinds::kTabClickAction, 1, {{keys::kItem, OleVariant(u"Details")}});
  auto simple = Add(kinds::kSimpleClickAction, 1, {{keys::kMethodName, OleVariant(u"ClickButton")}});
  auto refresh = Add(kinds::kRefreshAction, 1);
  auto close = Add(kinds::kClosePageAction, 1);
  // A kind with no code of its own is left without statements and call, and the description still
  // succeeds.
  auto other = Add(kinds::kKeyPress, 1);
  Run();
  std::string o = WideToUtf8(page->Name()) + ".";
  EXPECT_EQ(Code(item.Get()), o + "ClickItemR(\"Red\", 2)");
  EXPECT_EQ(Description(item.Get()), "Selects the Red item of the '" + WideToUtf8(page->Name()) + "' select control.");
  EXPECT_EQ(Code(named.Get()), o + "SelectItem(3)");
  EXPECT_EQ(Code(clickWithItem.Get()), o + "ClickItem(\"Blue\")");
  EXPECT_EQ(Code(checked.Get()), o + "ClickChecked(true)");
  EXPECT_EQ(Description(checked.Get()),
            "Sets the Checked property of the '" + WideToUtf8(page->Name()) + "' check box to True.");
  EXPECT_EQ(Code(tab.Get()), o + "ClickTab(\"Details\")");
  EXPECT_EQ(Code(simple.Get()), o + "ClickButton()");
  // Simple clicks have the code flag set, unlike the click actions with coordinates in the table
  // above.
  EXPECT_TRUE(simple->CodeFlag());
  EXPECT_EQ(Code(refresh.Get()), o + "Refresh()");
  EXPECT_EQ(Description(refresh.Get()), "");
  EXPECT_EQ(Code(close.Get()), o + "Close()");
  EXPECT_EQ(Code(other.Get()), "");
  // VBScript calls a method as a statement without parentheses, so the arguments follow a blank.
  EXPECT_EQ(Code(item.Get(), host::kVBScriptLanguageKey), o + "ClickItemR \"Red\", 2");
}

TEST_F(Describe, ConsecutiveWaitsAndTheWaitComment) {
  AddObject(2, u"Other");
  SetOption(kAddWaitCommentsOption, host::kSettingBoolean, OleVariant(true));
  auto first = Add(kinds::kWaitAction, 1, {{keys::kUrl, OleVariant(u"http://a/b")}});
  // A wait directly after another one on the same target adds nothing and gets no code. The third
  // is on target 2 and so gets its own.
  auto second = Add(kinds::kWaitAction, 1);
  auto third = Add(kinds::kWaitAction, 2);
  Run();
  std::string o = WideToUtf8(page->Name());
  // The comment is a statement in front of the call and quotes the URL of the wait.
  EXPECT_EQ(Code(first.Get()), "// Please wait until download completes: \"http://a/b\"; " + o + ".Wait()");
  EXPECT_EQ(Description(first.Get()), "Waits until the browser loads the page and is ready to accept user input.");
  EXPECT_EQ(Code(second.Get()), "");
  EXPECT_EQ(Code(third.Get()), "Other.Wait()");
  // The comment sign is chosen only when the code is rendered, so the same action gives an
  // apostrophe here and slashes above.
  EXPECT_EQ(Code(first.Get(), host::kVBScriptLanguageKey),
            "' Please wait until download completes: \"http://a/b\"; " + o + ".Wait");
}

TEST_F(Describe, NavigationsByBrowserAndOnTheProcess) {
  auto process = AddObject(10, u"Sys.Browser(\"iexplore\")", kinds::kProcessNode);
  auto tab = AddObject(11, u"Sys.Browser(\"iexplore\").Page(\"http://a/\")", GUID{}, process.Get());
  auto pageId = OleVariant(GuidToWideString(TestId(11)));
  // The page object id leads to object 11, and its parent, process 10, supplies the browser name
  // in front of ToUrl.
  Params common{{keys::kOnProcess, OleVariant(true)},
                {keys::kBrowserType, OleVariant(u"btIExplorer")},
                {keys::kPageObjectId, pageId}};
  auto first = Add(kinds::kNavigateAction, 11, common);
  first->SetParamValue(keys::kUrl, OleVariant(u"http://a/"));
  auto second = Add(kinds::kNavigateAction, 11, common);
  second->SetParamValue(keys::kUrl, OleVariant(u"http://a/archive.MHT"));
  auto activate = Add(kinds::kNavigateAction, 11, common);
  // Naming the page to activate yields an Activate call on that page, and no URL is needed.
  activate->SetParamValue(keys::kActivateObjectId, pageId);
  auto activated = Add(kinds::kNavigateAction, 11, common);
  // A navigation marked as already activated gets no code.
  activated->SetParamValue(keys::kActivated, OleVariant(true));
  // Without the process mark and the page id no code is made, although the browser type is known.
  auto noProcessFlag = Add(kinds::kNavigateAction, 11, {{keys::kBrowserType, OleVariant(u"btIExplorer")}});
  Run();
  EXPECT_EQ(Code(first.Get()), "Item(\"btIExplorer\").Navigate(\"http://a/\"); ");
  // The navigation is held entirely by a statement before the call, which is why the text above
  // ends with a separator.
  EXPECT_EQ(first->Call(), nullptr);
  EXPECT_EQ(Code(second.Get()), "Sys.Browser(\"iexplore\").ToUrl(\"http://a/archive.MHT\")");
  EXPECT_TRUE(second->Call()->Flag());
  EXPECT_TRUE(second->CodeFlag());
  EXPECT_EQ(Description(second.Get()), "Navigates to the 'http://a/archive.MHT' address.");
  EXPECT_EQ(Code(activate.Get()), "Sys.Browser(\"iexplore\").Page(\"http://a/\").Activate()");
  EXPECT_EQ(Code(activated.Get()), "");
  EXPECT_EQ(Code(noProcessFlag.Get()), "");
  // With the single-browser setting every navigation is a page call, also an activated one.
  host.Settings().DefineSetting(kSingleBrowserSetting, host::kSettingBoolean, u"single", OleVariant(true));
  writer = MakeObject<host::TRecordedCodeWriter>();
  for (auto& a : list->LiveActions()) a->SetParamValue(keys::kActivated, OleVariant(false));
  Run();
  EXPECT_EQ(Code(first.Get()),
            "Item(\"btIExplorer\").Navigate(\"http://a/\"); Sys.Browser(\"iexplore\").ToUrl(\"http://a/\")");
}

struct UrlCase {
  const char16_t* host;
  // Script text that takes the place of the host. It goes into the code unquoted, and an empty one
  // switches the replacement off.
  const char16_t* as;
  const char16_t* url;
  const char* js;
  const char* vb;
};

TEST_F(Describe, UrlExpressionAroundTheTestedHost) {
  // Every occurrence of the host is cut out and the remaining pieces are quoted and joined:
  // "ab/ab" becomes H, "/" and H. If the host is the whole URL, as with "test.local", only H is
  // left, but the one-character "h" stays text. The comparison respects case, so "Test.Local" does
  // not match, and an empty host replaces nothing.
  const UrlCase cases[] = {
      {u"test.local", u"Project.Variables.Host", u"http://test.local/a?b=1",
       "\"http://\" + Project.Variables.Host + \"/a?b=1\"", "\"http://\" & Project.Variables.Host & \"/a?b=1\""},
      {u"test.local", u"", u"http://test.local/a", "\"http://test.local/a\"", "\"http://test.local/a\""},
      {u"", u"H", u"http://test.local/a", "\"http://test.local/a\"", "\"http://test.local/a\""},
      {u"h", u"H", u"h", "\"h\"", "\"h\""},
      {u"test.local", u"H", u"test.local", "H", "H"},
      {u"ab", u"H", u"ab/ab", "H + \"/\" + H", "H & \"/\" & H"},
      {u"Test.Local", u"H", u"http://test.local/", "\"http://test.local/\"", "\"http://test.local/\""},
  };
  for (const auto& c : cases) {
    SetOption(kTestedHostOption, host::kSettingText, OleVariant(c.host));
    SetOption(kRecordTestedHostAsOption, host::kSettingText, OleVariant(c.as));
    analyzer = MakeObject<TpwWebEventAnalyzer>(host.Manager());
    auto e = analyzer->UrlExpression(c.url);
    ASSERT_TRUE(e);
    EXPECT_EQ(WideToUtf8(host::RenderSyntaxElement(e.Get(), host::kJavaScriptLanguageKey)), c.js) << WideToUtf8(c.url);
    EXPECT_EQ(WideToUtf8(host::RenderSyntaxElement(e.Get(), host::kVBScriptLanguageKey)), c.vb) << WideToUtf8(c.url);
  }
  // There is no expression for an empty URL, not even one for an empty text.
  EXPECT_FALSE(analyzer->UrlExpression(u""));
  // The analyzer from the last row is kept, so this also shows that a changed host option takes
  // effect without making a new one.
  SetOption(kTestedHostOption, host::kSettingText, OleVariant(u"ab"));
  EXPECT_EQ(analyzer->UrlText(u"ab/"), u"H + \"/\"");
}

// Builds a zero-based array of variants, the form in which the parameters of a page expression are
// handed over.
OleVariant StringArray(std::initializer_list<const char16_t*> items) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<std::uint32_t>(items.size()));
  std::int32_t i = 0;
  for (const auto* item : items) {
    OleVariant v(item);
    // The array stores its own copy of the element, so v may go away at the end of each round.
    OleCheck(SafeArrayPutElement(array, &i, v.Ptr()));
    ++i;
  }
  OleVariant r;
  // The type tag has to agree with the element type the array was created with. The array itself
  // is not copied; r holds the pointer.
  r.Get().vt = VT_ARRAY | VT_VARIANT;
  r.Get().parray = array;
  return r;
}

// With dynamic parameters ignored and "sid" listed in the table, its value is masked and the rest
// of the URL stays: "sid=5&x=1" becomes "sid=*&x=1".
TEST_F(Describe, PageObjectExpression) {
  SetOption(kIgnoreDynamicUrlParamsOption, host::kSettingBoolean, OleVariant(true));
  auto table =
      host.Settings().DefineSetting(kDynamicParametersOption, host::kSettingTable, u"Dynamic parameters", OleVariant());
  BString column(u"Name");
  OleCheck(table->AddColumn(host::kSettingText, column.Get(), VARIANT_TRUE, VARIANT_FALSE));
  std::int32_t row = 0;
  // The call reports the index of the new row, which the cell below needs; column 0 is the name
  // column added above.
  OleCheck(table->AppendRow(&row));
  OleCheck(table->SetCell(0, row, OleVariant(u"sid").Get()));
  analyzer = MakeObject<TpwWebEventAnalyzer>(host.Manager());
  struct Case {
    const char16_t* name;
    bool hasParams;
    OleVariant params;
    bool answer;
  };
  // The object name matches in any case. Each other row breaks one condition: two parameters, a
  // name that is not the page's, the parameters marked as absent, and a plain text instead of an
  // array.
  const Case cases[] = {{u"PAGE", true, StringArray({u"http://a/?sid=5&x=1"}), true},
                        {u"page", true, StringArray({u"a", u"b"}), false},
                        {u"Frame", true, StringArray({u"a"}), false},
                        {u"page", false, StringArray({u"a"}), false},
                        {u"page", true, OleVariant(u"a"), false}};
  for (const auto& c : cases) {
    ComPtr<IcvSyntaxElement> expression;
    VARIANT_BOOL answer = VARIANT_FALSE;
    BString name(c.name);
    ASSERT_EQ(analyzer->MakeObjectExpression(name.Get(), c.hasParams ? VARIANT_TRUE : VARIANT_FALSE, c.params.Get(),
                                             expression.Put(), &answer),
              S_OK);
    // A refused name is no error: the call still returns S_OK, and only the answer and the empty
    // expression show that nothing was made.
    EXPECT_EQ(answer != VARIANT_FALSE, c.answer) << WideToUtf8(c.name);
    EXPECT_EQ(static_cast<bool>(expression), c.answer);
    if (expression) {
      EXPECT_EQ(WideToUtf8(host::RenderSyntaxElement(expression.Get(), host::kJavaScriptLanguageKey)),
                "Page(\"http://a/?sid=*&x=1\")");
    }
  }
}

// The analyzer needs the syntax manager from the start, so making it throws when the host has
// none, before there is anything to analyze or describe.
TEST(DescribeStart, WithoutASyntaxManagerTheAnalyzerIsNotMade) {
  host::TestHost host;
  host.SetService(services::kSyntax, nullptr);
  EXPECT_THROW(MakeObject<TpwWebEventAnalyzer>(host.Manager()), Exception);
}

}  // namespace
}  // namespace pw::web::test
