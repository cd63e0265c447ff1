// Node names as code, invoke-expression text and lookups by key, against the test host's
// object tree, code model and project registry.
#include <gtest/gtest.h>

#include "core/host/invoke_expressions.h"
#include "core/host/node_names.h"
#include "host/test_host.h"
#include "platform/rtl/strings.h"
#include "tests/support/host_project_node.h"

namespace pw {
namespace {

using host::TSysNode;

// Sys > Process("notepad") > Window("Notepad", "Untitled - Notepad", 1) > Button("OK")
class NodeNames : public ::testing::Test {
 protected:
  void SetUp() override {
    process = host.Sys().AddChild(u"Process", {OleVariant(u"notepad")});
    window = process->AddChild(u"Window", {OleVariant(u"Notepad"), OleVariant(u"Untitled - Notepad"), OleVariant(1)});
    button = window->AddChild(u"Button", {OleVariant(u"OK")});
  }
  // The cast to the interface keeps a null node null, so the same helper serves the null checks.
  // preferMapped is passed through and lets a mapped name stand in for the chain above it.
  WideString FullName(TSysNode* node, bool preferMapped = false) {
    return GenerateSysNodeFullName(host.Manager(), static_cast<IpwSysNode*>(node), preferMapped);
  }
  // This changes the setting of the fixture's own host. Each test gets a new fixture, so the
  // language chosen here does not carry over to the next test.
  void UseLanguage(const char16_t* name) {
    host.Settings().FindSetting(host::kCurrentLanguageSetting)->put_Value(OleVariant(name).Get());
  }

  // The host is declared before the nodes because members are destroyed in reverse order: the node
  // references go first, while the host still exists.
  host::TestHost host;
  ComPtr<TSysNode> process, window, button;
};

TEST_F(NodeNames, NestedObjectsAreQualifiedByTheirAncestors) {
  EXPECT_EQ(FullName(button.Get()), u"Sys.Process(\"notepad\").Window(\"Notepad\", \"Untitled - Notepad\", 1).Button(\"OK\")");
  EXPECT_EQ(FullName(&host.Sys()), u"Sys");
  // A null node and a null manager each give an empty string, not an exception.
  EXPECT_EQ(FullName(nullptr), u"");
  EXPECT_EQ(GenerateSysNodeFullName(nullptr, button.Get(), false), u"");
  // The host's own names are not changed by the chains built from them.
  EXPECT_EQ(button->FullNameText(), FullName(button.Get()));
  EXPECT_EQ(FullName(window.Get()), u"Sys.Process(\"notepad\").Window(\"Notepad\", \"Untitled - Notepad\", 1)");
}

TEST_F(NodeNames, TheLanguageSettingIsMatchedIgnoringCase) {
  UseLanguage(u"vbscript");
  EXPECT_EQ(GetCurrentLanguageKey(host.Manager()), host::kVBScriptLanguageKey);
  // The argument itself holds quotes, so the text shows which language wrote it: VBScript doubles
  // each inner quote, where JavaScript would put a backslash before it.
  process->SetProperty(
      keys::kNodeName,
      OleVariant(static_cast<IUnknown*>(host::MakeInvokeExpression(u"Process", {OleVariant(u"say \"hi\"")}).Get())));
  EXPECT_EQ(FullName(process.Get()), u"Sys.Process(\"say \"\"hi\"\"\")");
  UseLanguage(u"COBOL");
  // An unknown language gives the null key; the VBScript chosen before it is not kept.
  EXPECT_EQ(GetCurrentLanguageKey(host.Manager()), GUID_NULL);
  EXPECT_EQ(FindLanguageKeyByName(host.Manager(), u"JAVASCRIPT"), host::kJavaScriptLanguageKey);
  EXPECT_EQ(FindLanguageKeyByName(host.Manager(), u""), GUID_NULL);
  // Without the syntax service even a known language name finds no key, and full names come out
  // empty. These checks stay last because the ones above need the service.
  host.SetService(services::kSyntax, nullptr);
  EXPECT_EQ(FindLanguageKeyByName(host.Manager(), u"JavaScript"), GUID_NULL);
  EXPECT_EQ(FullName(button.Get()), u"");
}

TEST_F(NodeNames, AMappedAncestorEndsTheWalk) {
  // The mapped name stands for the whole chain down to the window, so Sys and Process drop out and
  // only Button is added after it. With preferMapped false the same tree gives the full chain
  // again.
  window->SetMappedName(u"Aliases.notepad.wndNotepad");
  EXPECT_EQ(FullName(button.Get(), true), u"Aliases.notepad.wndNotepad.Button(\"OK\")");
  EXPECT_EQ(FullName(button.Get(), false),
            u"Sys.Process(\"notepad\").Window(\"Notepad\", \"Untitled - Notepad\", 1).Button(\"OK\")");
  // The node's own mapped name stands alone.
  button->SetMappedName(u"Aliases.ok");
  EXPECT_EQ(FullName(button.Get(), true), u"Aliases.ok");
}

TEST_F(NodeNames, LevelsWithoutANameAreSkipped) {
  // The unnamed level leaves no gap or extra dot: Button follows Process directly.
  window->ClearName();
  EXPECT_EQ(FullName(button.Get()), u"Sys.Process(\"notepad\").Button(\"OK\")");
  host.Sys().ClearName();
  process->ClearName();
  window->ClearName();
  button->ClearName();
  // With no named level from the button up to the root there is nothing to build an element from,
  // so the result is null and the full name is empty.
  EXPECT_FALSE(CreateNodeNameSyntax(button.Get(), false, false));
  EXPECT_EQ(FullName(button.Get()), u"");
}

TEST_F(NodeNames, SecondNameChain) {
  process->SetSecondName(u"Proc", {OleVariant(2)});
  // The first flag asks for second names. Only the process has one, so the chain is that single
  // level, with no "Sys." before it.
  auto e = CreateNodeNameSyntax(process.Get(), true, false);
  ASSERT_TRUE(e);
  BString text;
  ASSERT_EQ(host.Syntax().RenderElement(e.Get(), host::kJavaScriptLanguageKey, text.Put()), S_OK);
  EXPECT_EQ(text.Str(), u"Proc(2)");  // the root has no second name
}

TEST_F(NodeNames, ProjectLanguageComesFromTheProjectOfTheRunOrCurrentNode) {
  auto& projects = host.Projects();
  // The suite has a type other than kProjectNodeType and no parent, so a search upward from it
  // meets no project. The last check of this test relies on that.
  auto suite = MakeObject<host::THostProjectNode>(nullptr, MakeGuid("{22222222-0000-0000-0000-000000000001}"), u"Suite");
  auto vbProject = MakeObject<host::THostProjectNode>(suite.Get(), keys::kProjectNodeType, u"VB");
  vbProject->SetLanguageKey(host::kVBScriptLanguageKey);
  auto jsProject = MakeObject<host::THostProjectNode>(suite.Get(), keys::kProjectNodeType, u"JS");
  jsProject->SetLanguageKey(host::kJavaScriptLanguageKey);
  // The items are given no language of their own; the answer has to come from the project above
  // them.
  auto vbItem = MakeObject<host::THostProjectNode>(vbProject.Get(), MakeGuid("{22222222-0000-0000-0000-000000000002}"), u"Unit1");
  auto jsItem = MakeObject<host::THostProjectNode>(jsProject.Get(), MakeGuid("{22222222-0000-0000-0000-000000000002}"), u"Unit2");
  for (auto* n : {suite.Get(), vbProject.Get(), jsProject.Get(), vbItem.Get(), jsItem.Get()}) projects.AddNode(n);

  // No suite open: the host setting decides.
  projects.SetCurrentNode(vbItem.Get());
  EXPECT_EQ(GetProjectLanguageKey(host.Manager()), host::kJavaScriptLanguageKey);
  // Nothing but the open suite changes between the two checks, so the move from JavaScript to
  // VBScript comes from the project being consulted at last.
  projects.SetSuiteOpen(true);
  EXPECT_EQ(GetProjectLanguageKey(host.Manager()), host::kVBScriptLanguageKey);
  // A string without inner quotes is written alike in both languages, so this text does not depend
  // on which one is chosen.
  EXPECT_EQ(FullName(process.Get()), u"Sys.Process(\"notepad\")");
  // The item the run works on wins over the current node.
  projects.SetRunItem(jsItem.Get());
  EXPECT_EQ(GetProjectLanguageKey(host.Manager()), host::kJavaScriptLanguageKey);
  // No project above: the setting again.
  projects.SetRunItem(nullptr);
  projects.SetCurrentNode(suite.Get());
  UseLanguage(u"VBScript");
  EXPECT_EQ(GetProjectLanguageKey(host.Manager()), host::kVBScriptLanguageKey);
}

TEST_F(NodeNames, ExtensionsByKeyAndHighlightReset) {
  constexpr GUID kOther = MakeGuid("{22222222-0000-0000-0000-0000000000E1}");
  auto other = button->AddExtension(kOther);
  auto ext = button->AddExtension(kinds::kSysNodeBuilder);
  // The lookup without a key finds the kSysNodeBuilder extension although another was added before
  // it, so it goes by kind and not by order. Identities are compared because pointers to different
  // interfaces of one COM object may differ.
  EXPECT_EQ(IdentityOf(FindNodeExtensionByGuid(button.Get()).Get()), ext->Identity());
  EXPECT_EQ(IdentityOf(FindNodeExtension(button.Get(), kOther).Get()), other->Identity());
  EXPECT_FALSE(FindNodeExtensionByGuid(window.Get()));
  EXPECT_FALSE(FindNodeExtension(nullptr, kOther));

  auto second = host.Sys().AddChild(u"Process", {OleVariant(u"calc")});
  process->Highlight();
  second->Highlight();
  window->Highlight();
  ResetSysNodeHighlights(host.Manager());
  EXPECT_FALSE(process->Highlighted());
  EXPECT_FALSE(second->Highlighted());
  EXPECT_TRUE(window->Highlighted());  // only the top-level objects
  ResetSysNodeHighlights(nullptr);
}

// A call record as IDispatch::Invoke gets it: arguments last first.
struct CallRecord {
  // params points into this vector, so the record must outlive each use of params, and a copy of
  // the record would still point at the storage of the first one.
  std::vector<OleVariant> reversed;
  DISPPARAMS params{};
  explicit CallRecord(std::vector<OleVariant> callOrder) : reversed(callOrder.rbegin(), callOrder.rend()) {
    // An empty vector has no element 0 to take the address of, hence the null. The zero at the end
    // says that no argument is named.
    params = {reversed.empty() ? nullptr : reversed[0].Ptr(), nullptr, static_cast<std::uint32_t>(reversed.size()), 0};
  }
};

TEST(InvokeExpressions, ArgumentsInCallOrderAndTheLastOneLeftOut) {
  host::TestHost host;
  CallRecord call({OleVariant(u"https://example.org/a?b=\"c\""), OleVariant(2), OleVariant(true)});
  auto* m = host.Manager();
  // With a count of 0 the name stands alone, without parentheses.
  EXPECT_EQ(BuildInvokeExpressionText(m, u"ToUrl", call.params, 0, false), u"ToUrl");
  // The count is taken in call order, from the end of the reversed array: 2 keeps the address and
  // the number and drops true.
  EXPECT_EQ(BuildInvokeExpressionText(m, u"ToUrl", call.params, 2, false),
            u"ToUrl(\"https://example.org/a?b=\\\"c\\\"\", 2)");
  EXPECT_EQ(BuildInvokeExpressionText(m, u"ToUrl", call.params, 3, false),
            u"ToUrl(\"https://example.org/a?b=\\\"c\\\"\", 2, true)");
  // The flag drops the last of the counted arguments, so 3 with the flag gives the same text as 2
  // without it.
  EXPECT_EQ(BuildInvokeExpressionText(m, u"ToUrl", call.params, 3, true),
            u"ToUrl(\"https://example.org/a?b=\\\"c\\\"\", 2)");
  // A count above the record's arguments renders what the record has.
  CallRecord one({OleVariant(1.5)});
  EXPECT_EQ(BuildInvokeExpressionText(m, u"Wait", one.params, 3, false), u"Wait(1.5)");

  EXPECT_EQ(GetRegistryLanguageKey(m), host::kJavaScriptLanguageKey);
  host.Projects().SetCurrentLanguage(host::kVBScriptLanguageKey);
  EXPECT_EQ(BuildInvokeExpressionText(m, u"Navigate", call.params, 3, false),
            u"Navigate(\"https://example.org/a?b=\"\"c\"\"\", 2, True)");
  host.Projects().SetCurrentLanguage(GUID_NULL);
  // A registry without a language is an error when the manager is there, while a null manager just
  // gives empty text.
  EXPECT_THROW(BuildInvokeExpressionText(m, u"Navigate", call.params, 1, false), EOleException);
  EXPECT_EQ(BuildInvokeExpressionText(nullptr, u"Navigate", call.params, 1, false), u"");
}

TEST(InvokeExpressions, HostObjectsByKeyAndContextItems) {
  host::TestHost host;
  auto process = host.Sys().AddChild(u"Process", {OleVariant(u"notepad")});
  auto window = process->AddChild(u"Window", {});
  EXPECT_EQ(IdentityOf(GetSysNodeByKey(host.Manager(), window->Key()).Get()), window->Identity());
  EXPECT_FALSE(GetSysNodeByKey(host.Manager(), MakeGuid("{22222222-0000-0000-0000-0000000000F1}")));
  auto registered = host.Sys().AddExtension(GUID_NULL);
  constexpr GUID kKey = MakeGuid("{22222222-0000-0000-0000-0000000000F2}");
  // This key belongs to no node made here; the object is found through its registration, where the
  // window above was found by its own key.
  host.HostObjects().RegisterObject(kKey, registered->Identity());
  EXPECT_EQ(IdentityOf(GetSysNodeByKey(host.Manager(), kKey).Get()), registered->Identity());
  EXPECT_FALSE(GetSysNodeByKey(nullptr, kKey));

  class TContext : public Implements<ComObject, IpwOpenAppContextItem> {
   public:
    HRESULT GetNativeObject(IUnknown** object) override {
      *object = nullptr;
      return S_OK;
    }
  };
  auto context = MakeObject<TContext>();
  window->SetContextObject(kContextItemKey, context->Identity());
  EXPECT_EQ(IdentityOf(GetNodeContextItem(window->Identity()).Get()), context->Identity());
  // Something that is no context item under the key, or nothing at all.
  process->SetContextObject(kContextItemKey, window->Identity());
  // The window is stored under the right key but does not offer the context item interface, so the
  // result is null, as it is for an object that is no node.
  EXPECT_FALSE(GetNodeContextItem(process->Identity()));
  EXPECT_FALSE(GetNodeContextItem(host.Log().Identity()));
  EXPECT_FALSE(GetNodeContextItem(nullptr));
}

TEST(CodeModel, ConstantsInBothLanguages) {
  host::TestHost host;
  struct Case {
    OleVariant value;
    const char16_t* js;
    const char16_t* vb;
  } cases[] = {
      {OleVariant(u"a\"b\\c\nd"), u"\"a\\\"b\\\\c\\nd\"", u"\"a\"\"b\\c\" & Chr(10) & \"d\""},
      {OleVariant(u""), u"\"\"", u"\"\""},
      {OleVariant(-7), u"-7", u"-7"},
      {OleVariant(0.1), u"0.1", u"0.1"},
      {OleVariant(false), u"false", u"False"},
      {OleVariant::Null(), u"null", u"Null"},
      {OleVariant(), u"null", u"Empty"},
      {OleVariant::Of(VT_CY, 25000), u"2.5", u"2.5"},
  };
  // The rows pin where the languages part. VBScript leaves a backslash alone and closes the string
  // around a line break to join Chr(10), and it tells Empty from Null where JavaScript writes null
  // for both. Currency is held in ten-thousandths, so 25000 is 2.5.
  for (const auto& c : cases) {
    auto e = host::MakeInvokeExpression(u"F", {c.value});
    EXPECT_EQ(host::RenderSyntaxElement(e.Get(), host::kJavaScriptLanguageKey), WideString(u"F(") + c.js + u")");
    EXPECT_EQ(host::RenderSyntaxElement(e.Get(), host::kVBScriptLanguageKey), WideString(u"F(") + c.vb + u")");
    // A name alone (a node's own, its qualifier left out) renders as the expression without one.
    auto qualified =
        host::MakeInvokeExpression(u"F", {c.value, OleVariant(1)}, host::MakeInvokeExpression(u"Q", {}).Get());
    auto bare = host::MakeInvokeExpression(u"F", {c.value, OleVariant(1)});
    for (const GUID& language : {host::kJavaScriptLanguageKey, host::kVBScriptLanguageKey})
      EXPECT_EQ(host::RenderInvokeName(qualified.Get(), language), host::RenderSyntaxElement(bare.Get(), language));
  }
  // Without arguments the name has no parentheses, and the qualifier Q is left out here too.
  EXPECT_EQ(
      host::RenderInvokeName(host::MakeInvokeExpression(u"Sys", {}, host::MakeInvokeExpression(u"Q", {}).Get()).Get(),
                             host::kJavaScriptLanguageKey),
      u"Sys");
}

TEST(CodeModel, ObjectsByInterfaceAndElementsThatQualifyThemselves) {
  host::TestHost host;
  ComPtr<IUnknown> made;
  ASSERT_EQ(host.Syntax().CreateObject(IcvSyntaxConstantExpression::iid, made.Put()), S_OK);
  EXPECT_TRUE(QueryAs<IcvSyntaxConstantExpression>(made.Get()));
  EXPECT_EQ(host.Syntax().CreateObject(IpwSysNode::iid, made.Put()), E_NOINTERFACE);

  auto e = host::MakeInvokeExpression(u"Loop", {});
  // An element that qualifies itself has a chain without end; rendering must report E_INVALIDARG
  // instead of following it forever.
  e->put_Qualifier(e.Get());
  BString text;
  EXPECT_EQ(host.Syntax().RenderElement(e.Get(), host::kJavaScriptLanguageKey, text.Put()), E_INVALIDARG);
  e->put_Qualifier(nullptr);  // the cycle is broken so the element can go
}

}  // namespace
}  // namespace pw
