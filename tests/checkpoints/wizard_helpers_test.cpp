// What the checkpoint wizards share: the lookups under the Stores item, the script text parsed by
// the host as a dummy call's argument, the call queries (a call's name, its innermost target, the
// run-time objects), and the data's 16-bit Boolean.
#include <gtest/gtest.h>

#include "checkpoints/common/checkpoint_keys.h"
#include "checkpoints/checkpoint_wizard_data.h"
#include "host/common/code_model.h"
#include "project/nodes/project_helpers.h"
#include "tests/checkpoints/wizard_project.h"

namespace pw::checkpoints {
namespace {

// A key for which no project in these tests has a collection, so a lookup with it can get no
// further than the Stores item.
constexpr GUID kOtherCollection = MakeGuid("{0B5E4B8A-2C6D-4F71-9A3E-5D7C1B2A3F40}");

// Adds nothing to WizardProject; it only gives these tests a suite name of their own.
class HelperLookups : public WizardProject {};

TEST_F(HelperLookups, StopAtTheDeepestLevelThatExists) {
  StartHost(false);
  // No Stores item: nothing, and the project itself.
  Open(dir_.Utf8File("none/N.pwp"));
  EXPECT_FALSE(FindStoresCollection(Project(), kWebTestingCollectionType));
  // Nodes are compared by their keys: with no Stores item the deepest level left is the project
  // itself, so both keys must be equal.
  EXPECT_EQ(project::NodeKey(FindDeepestCheckpointNode(Project(), kWebTestingCollectionType, u"A").Get()),
            project::NodeKey(Project()));
  // Without a project there is no level to fall back to, so even the deepest-node lookup answers
  // nothing.
  EXPECT_FALSE(FindStoresCollection(nullptr, kWebTestingCollectionType));
  EXPECT_FALSE(FindDeepestCheckpointNode(nullptr, kWebTestingCollectionType, u"A"));
  // The first project is finalized and let go before the next one is opened, so that the lookups
  // below run against the new project alone.
  project_->Finalize();
  project_ = nullptr;

  Open(MakeProject({"PageChecks"}, {}));
  auto collection = FindStoresCollection(Project(), kWebTestingCollectionType);
  ASSERT_TRUE(collection);
  EXPECT_EQ(project::NodeName(collection.Get()), u"WebTesting");
  struct Case {
    GUID type;
    const char16_t* name;
    const char16_t* deepest;  // the name of the node answered
  } cases[] = {
      {kWebTestingCollectionType, u"pagechecks", u"PageChecks"},  // ignoring case
      {kWebTestingCollectionType, u"Missing", u"WebTesting"},
      // A Stores item without the collection gives the Stores item, even though the WebTesting
      // collection holds an element of that name.
      {kOtherCollection, u"PageChecks", u"Stores"},
  };
  for (const auto& c : cases) {
    // The search goes down project, Stores, collection, element and answers the last level it
    // reached. For "Missing" the collection is found but no element, which gives WebTesting; for
    // kOtherCollection it already ends at Stores, and the element name no longer matters.
    auto node = FindDeepestCheckpointNode(Project(), c.type, c.name);
    ASSERT_TRUE(node);
    EXPECT_EQ(project::NodeName(node.Get()), c.deepest) << WideToUtf8(c.name);
  }
  // Unlike the deepest-node lookup, this one has no fallback: a missing collection gives nothing,
  // although the Stores item exists.
  EXPECT_FALSE(FindStoresCollection(Project(), kOtherCollection));
}

TEST_F(HelperLookups, TheDataAnswersItsProjectCollectionAndA16BitBoolean) {
  const std::string file = MakeProject({"One"}, {});
  StartHost(false);
  Open(file);
  auto data = MakeObject<TpwBaseCheckpointWizardData>(Project(), kWebTestingCollectionType);
  EXPECT_EQ(data->GetUseExisting(), 0);
  EXPECT_TRUE(DataElementName(data.Get()).empty());
  // VARIANT_TRUE is -1, all 16 bits set, so a stored 1 or 0x7FFF would not compare equal to it.
  // Each nonzero value must therefore read back as exactly VARIANT_TRUE.
  for (VARIANT_BOOL v : {VARIANT_BOOL(1), VARIANT_BOOL(-1), VARIANT_BOOL(0x7FFF)}) {
    data->SetUseExisting(v);
    EXPECT_EQ(data->GetUseExisting(), VARIANT_TRUE);
  }
  data->SetUseExisting(0);
  EXPECT_EQ(data->GetUseExisting(), VARIANT_FALSE);
  data->SetElementName(BString(u"One").Get());
  EXPECT_EQ(DataElementName(data.Get()), u"One");
  EXPECT_EQ(project::NodeName(DataStoresCollection(data.Get()).Get()), u"WebTesting");
  EXPECT_EQ(project::NodeKey(DataProject(data.Get()).Get()), project::NodeKey(Project()));
  BString className;
  ASSERT_EQ(static_cast<IcvDisposableObject*>(data.Get())->GetDisposableName(className.Put()), S_OK);
  EXPECT_EQ(className.View(), u"TpwBaseCheckpointWizardData");
}

// A syntax manager that records the text it is asked to parse and answers what the test says.
class TRecordingSyntax final : public Implements<ComObject, IcvSyntaxManager> {
 public:
  // The methods that answer E_NOTIMPL leave their out parameters untouched. Only CreateObject,
  // ParseStatements and LastParseFailed do any work, so a helper tested with this class can rely
  // on those three alone.
  HRESULT GetLanguageCount(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT GetLanguageKey(std::int32_t, GUID*) override { return E_NOTIMPL; }
  HRESULT GetLanguageName(const GUID&, BSTR*) override { return E_NOTIMPL; }
  HRESULT RenderElement(IcvSyntaxElement*, const GUID&, BSTR*) override { return E_NOTIMPL; }
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Reserved9() override { return E_NOTIMPL; }
  HRESULT Reserved10() override { return E_NOTIMPL; }
  // Objects come from the real host manager, so the helper under test works with genuine syntax
  // elements.
  HRESULT CreateObject(const GUID& iid, IUnknown** object) override { return host_.CreateObject(iid, object); }
  HRESULT Reserved12() override { return E_NOTIMPL; }
  // The text is recorded before the host parses it, so it is kept even when parsing fails. The
  // language passed in is not recorded and does not influence the parse.
  HRESULT ParseStatements(const GUID& language, BSTR text, IcvSyntaxExpressionCollection** statements) override {
    parsed.emplace_back(BstrView(text));
    // The host's own reading, as if the language were one of its own.
    return host_.ParseStatements(host::kJavaScriptLanguageKey, text, statements);
  }
  HRESULT Reserved14() override { return E_NOTIMPL; }
  HRESULT Reserved15() override { return E_NOTIMPL; }
  HRESULT Reserved16() override { return E_NOTIMPL; }
  HRESULT Reserved17() override { return E_NOTIMPL; }
  HRESULT Reserved18() override { return E_NOTIMPL; }
  HRESULT Reserved19() override { return E_NOTIMPL; }
  HRESULT Reserved20() override { return E_NOTIMPL; }
  HRESULT Reserved21() override { return E_NOTIMPL; }
  HRESULT Reserved22() override { return E_NOTIMPL; }
  HRESULT LastParseFailed(const GUID&, VARIANT_BOOL* failed) override {
    // The call itself succeeds with S_OK and only the flag reports a failed parse, so a caller has
    // to look at both.
    if (failOverride) return *failed = VARIANT_TRUE, S_OK;
    // Asks with the same key that ParseStatements hands to the host, since the question is about
    // that parse and not about the caller's language.
    return host_.LastParseFailed(host::kJavaScriptLanguageKey, failed);
  }
  // Grows with each ParseStatements call and is never emptied here; a test that counts entries has
  // to clear it first.
  std::vector<WideString> parsed;
  bool failOverride = false;

 private:
  host::TSyntaxManager host_;
};

// Renders in one fixed language whatever the element was parsed from, so expected texts can be
// written in a single syntax.
WideString Rendered(IcvSyntaxElement* e) { return host::RenderSyntaxElement(e, host::kJavaScriptLanguageKey); }

TEST(HelperParse, WrapsTheTextAsTheArgumentOfADummyCall) {
  auto syntax = MakeObject<TRecordingSyntax>();
  // Stands for a language other than kCallStatementLanguageKey: its wrapped text is a plain
  // "a(x)", without the leading "Call ".
  constexpr GUID kOther = MakeGuid("{1FAB7838-80A7-4CDB-A6AF-76434181E689}");
  struct Case {
    GUID language;
    const char16_t* text;
    bool parsed;
    const char16_t* wrapped;
    const char16_t* argument;
  } cases[] = {
      {kCallStatementLanguageKey, u"Sys.Browser(\"a,b\").Page(1)", true, u"Call a(Sys.Browser(\"a,b\").Page(1))",
       u"Sys.Browser(\"a,b\").Page(1)"},
      {kOther, u"x", true, u"a(x)", u"x"},
      {kOther, u"  f(1, [2, 3])  ", true, u"a(  f(1, [2, 3])  )", u"f(1, [2, 3])"},
      {kOther, u"", false, u"a()", nullptr},                  // a call without argument
      {kOther, u"1) + b(2", false, u"a(1) + b(2)", nullptr},  // not one call
      {kOther, u"\"open", false, u"a(\"open)", nullptr},
  };
  for (const auto& c : cases) {
    syntax->parsed.clear();
    ComPtr<IcvSyntaxElement> e;
    // The text is wrapped verbatim, blanks included, while the argument is rendered anew: "  f(1,
    // [2, 3])  " comes back as "f(1, [2, 3])". Commas inside quotes or brackets do not split it.
    // "1) + b(2" closes the dummy call early, and the resulting sum is refused.
    EXPECT_EQ(ParseCallArgument(syntax.Get(), c.language, c.text, e), c.parsed) << WideToUtf8(c.text);
    // Exactly one parse per request; the check is fatal because the next line indexes the first
    // entry.
    ASSERT_EQ(syntax->parsed.size(), 1u);
    EXPECT_EQ(syntax->parsed[0], c.wrapped);
    if (c.parsed) {
      EXPECT_EQ(Rendered(e.Get()), c.argument);
    } else {
      EXPECT_FALSE(e);
    }
  }
  // A failed parse is no argument, whatever the statements hold.
  syntax->failOverride = true;
  ComPtr<IcvSyntaxElement> e;
  // The same language and text succeeded in the table above, so the refusal here can only come
  // from the failure flag.
  EXPECT_FALSE(ParseCallArgument(syntax.Get(), kOther, u"x", e));
  EXPECT_FALSE(e);
}

ComPtr<IcvSyntaxElement> Call(const char16_t* text) {
  auto call = host::ParseCallStatement(text);
  // A fatal assertion cannot be used in a function that returns a value, so a failed parse is only
  // recorded here and callers test the pointer themselves.
  EXPECT_TRUE(call) << WideToUtf8(text);
  return ComPtr<IcvSyntaxElement>(call.Get());
}

TEST(HelperCalls, NamesTargetsArgumentsAndRunTimeObjects) {
  auto syntax = MakeObject<host::TSyntaxManager>();
  struct Case {
    const char16_t* text;
    const char16_t* name;       // IsCallNamed with Name
    const char16_t* qualifier;  // and Qualifier
    bool named;
    const char16_t* innermost;  // the innermost target rendered
    bool runtime;
    std::int32_t args;
  } cases[] = {
      {u"WebTesting.A1.Check(Sys.Page)", u"A1", u"Check", true, u"WebTesting", false, 1},
      {u"WebTesting.A1.Check(Sys.Page)", u"A1", u"check", true, u"WebTesting", false, 1},
      {u"WebTesting.A1.Check(Sys.Page)", u"A1", u"Compare", false, u"WebTesting", false, 1},
      {u"WebTesting.A1.Check()", u"a1", u"", true, u"WebTesting", false, 0},
      {u"Sys.Process(\"x\")", u"SYS", u"", true, u"Sys", true, 1},
      {u"sys.Process(1)", u"sys", u"", true, u"sys", true, 1},
      {u"PDA.Device(1)", u"PDA", u"", true, u"PDA", true, 1},
      {u"nameMapping.Page(1)", u"NameMapping", u"", true, u"nameMapping", true, 1},
      {u"Aliases.b.c(1)", u"b", u"", true, u"Aliases", true, 1},
      {u"REGIONS.x(1)", u"REGIONS", u"", true, u"REGIONS", true, 1},
      {u"Log.Message(1)", u"Log", u"", true, u"Log", false, 1},
      {u"Check(1, 2)", u"Check", u"", true, u"Check", false, 2},  // no target: its own name
      {u"Call Sysx.y(1)", u"Sysx", u"", true, u"Sysx", false, 1},
  };
  for (const auto& c : cases) {
    auto e = Call(c.text);
    ASSERT_TRUE(e);
    // Name is compared with the member just before the called method, or with the call's own name
    // when it has no target: "b" matches in Aliases.b.c(1), "Check" in Check(1, 2). Qualifier is
    // compared with the called method, and an empty one accepts any. Case is ignored in both.
    EXPECT_EQ(IsCallNamed(e.Get(), c.name, c.qualifier), c.named) << WideToUtf8(c.text);
    EXPECT_EQ(Rendered(FindInnermostTarget(syntax.Get(), e.Get()).Get()), c.innermost) << WideToUtf8(c.text);
    // The innermost target decides, compared as a whole name without regard to case: "sys" counts
    // as a run-time object, "Sysx" does not.
    EXPECT_EQ(IsRuntimeObjectCall(syntax.Get(), e.Get()), c.runtime) << WideToUtf8(c.text);
    EXPECT_EQ(GetCallArgumentCount(QueryAs<IcvSyntaxCodeInvokeExpression>(e.Get()).Get()), c.args);
    ComPtr<IcvSyntaxElement> arg;
    EXPECT_EQ(GetCallArgument(e.Get(), 0, arg), c.args > 0);
    // Valid indexes run from 0 to the count less one, so the count itself and -1 are both refused.
    EXPECT_FALSE(GetCallArgument(e.Get(), c.args, arg));
    EXPECT_FALSE(GetCallArgument(e.Get(), -1, arg));
  }
  // What is no call: never named, its own innermost target, no arguments.
  ComPtr<IUnknown> raw;
  ASSERT_EQ(syntax->CreateObject(IcvSyntaxRawText::iid, raw.Put()), S_OK);
  auto text = QueryAs<IcvSyntaxElement>(raw.Get());
  // Even an empty name and qualifier do not match, because the element is not a call at all.
  EXPECT_FALSE(IsCallNamed(text.Get(), u"", u""));
  EXPECT_EQ(FindInnermostTarget(syntax.Get(), text.Get()).Get(), text.Get());
  ComPtr<IcvSyntaxElement> arg;
  EXPECT_FALSE(GetCallArgument(text.Get(), 0, arg));
  EXPECT_EQ(GetCallArgumentCount(nullptr), 0);
  // A parenthesized expression gives its inner one.
  auto inner = Call(u"Sys.Process(1)");
  auto wrapped = MakeObject<host::TSyntaxParenthesized>(inner.Get());
  // The query looks through the parentheses and the call to reach Sys.
  EXPECT_TRUE(IsRuntimeObjectCall(syntax.Get(), wrapped.Get()));
  EXPECT_EQ(Rendered(wrapped.Get()), u"(Sys.Process(1))");
}

TEST(HelperCalls, ANamelessCallWithoutTargetIsItsOwnTargetOnlyWithArguments) {
  auto syntax = MakeObject<host::TSyntaxManager>();
  auto withArgs = Call(u"x(1)");
  auto call = QueryAs<IcvSyntaxCodeInvokeExpression>(withArgs.Get());
  BString empty(u"");
  // The parsed text always supplies a name, so the nameless call has to be made by blanking it
  // afterwards.
  ASSERT_EQ(call->put_Name(empty.Get()), S_OK);
  EXPECT_EQ(FindInnermostTarget(syntax.Get(), withArgs.Get()).Get(), withArgs.Get());
  // Without arguments a name reference of its (empty) second name is made.
  auto without = Call(u"y()");
  auto bare = QueryAs<IcvSyntaxCodeInvokeExpression>(without.Get());
  ASSERT_EQ(bare->put_Name(empty.Get()), S_OK);
  auto target = FindInnermostTarget(syntax.Get(), without.Get());
  ASSERT_TRUE(target);
  // The answer is a newly made raw text element, not the call; with an argument present, as above,
  // the call itself came back.
  EXPECT_NE(target.Get(), without.Get());
  EXPECT_TRUE(QueryAs<IcvSyntaxRawText>(target.Get()));
}

}  // namespace
}  // namespace pw::checkpoints
