// The lookup slices on stub nodes of the test host: XPath and CSS selectors over a page object
// that answers by DISPID, Browser and WaitBrowser on the Sys node, Page and WaitPage on browser
// nodes and on the browser proxy. Waits run on the stepping clock.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include "browser/page_side/answers.h"
#include "browser/page_side/fresh_reads.h"
#include "browser/page_side/live_collection.h"
#include "core/host/invoke_expressions.h"
#include "host/tree/node_context.h"
#include "interfaces/pwOpenAppServices.h"
#include "interfaces/pwPageSide_ids.h"
#include "platform/automation/safearray.h"
#include "openapps/extensions/node_utils.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/scratch_dir.h"
#include "tests/web/nav_fixture.h"
#include "web/lookups/browser_methods.h"
#include "web/lookups/node_selectors.h"
#include "web/lookups/page_find_methods.h"
#include "web/page/page_side.h"
#include "web/plugin/web_builders.h"
#include "tests/support/engine_tests.h"
#include "tests/support/own_page_reads.h"
#include "tests/browser/dispatch_call.h"
#include "host/browsers/element_nodes.h"
#include "web/navigation/object_locator.h"
#include "tests/support/build_paths.h"

namespace pw::web::test {
namespace {

// A dispatch object whose Invoke answers by a function of (DISPID, arguments in call order); an
// exception of the function is the call's DISP_E_EXCEPTION.
class TStubDispatch final : public Implements<ComObject, IDispatch> {
 public:
  using Handler = std::function<OleVariant(DISPID, std::vector<OleVariant>&)>;
  explicit TStubDispatch(Handler handler) : handler_(std::move(handler)) {}
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, const char16_t* const*, std::uint32_t, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                 std::uint32_t*) override {
    std::vector<OleVariant> args;
    for (std::uint32_t i = params ? params->cArgs : 0; i-- > 0;) args.emplace_back(params->rgvarg[i]);
    try {
      OleVariant answer = handler_(id, args);
      if (result) *result = answer.Detach();
      return S_OK;
    } catch (const EOleSysError& e) {
      if (excepInfo) {
        *excepInfo = EXCEPINFO{};
        excepInfo->bstrDescription = SysAllocString(e.Message());
        excepInfo->scode = e.ErrorCode();
      }
      return DISP_E_EXCEPTION;
    }
  }

 private:
  Handler handler_;
};

OleVariant Array(std::vector<OleVariant> items) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<std::uint32_t>(items.size()));
  OleVariant v;
  VARIANT* raw = v.Put();
  raw->vt = VT_ARRAY | VT_VARIANT;
  raw->parray = array;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(items.size()); ++i)
    OleCheck(SafeArrayPutElement(array, &i, items[static_cast<std::size_t>(i)].Ptr()));
  return v;
}

// A read of an object's member as the script bridge makes it (a name look-up, then a property get).
OleVariant ScriptRead(const OleVariant& object, const char16_t* name) {
  auto dispatch = VarToDispatch(object.Get());
  return pw::test::InvokeId(dispatch.Get(), pw::test::IdOf(dispatch.Get(), name), DISPATCH_PROPERTYGET).value;
}

std::vector<OleVariant> Elements(const OleVariant& v) {
  std::vector<OleVariant> out;
  if (!(v.Type() & VT_ARRAY)) return out;
  std::int32_t low = 0, high = -1;
  SafeArrayGetLBound(v.Get().parray, 1, &low);
  SafeArrayGetUBound(v.Get().parray, 1, &high);
  for (std::int32_t i = low; i <= high; ++i) {
    OleVariant item;
    SafeArrayGetElement(v.Get().parray, &i, item.Put());
    out.push_back(std::move(item));
  }
  return out;
}

class LookupsTest : public NavTest {
 protected:
  LookupsTest() {
    // The host's library of open-applications services lies beside the module's.
    std::string path = pw::test::ModuleTypeLibrary();
    path = path.substr(0, path.rfind('/') + 1) + "pwOpenAppServices.tlb";
    OleCheck(LoadTypeLib(Utf8ToWide(path), servicesLib.Put()));
    TypeLibraries()->Add(servicesLib.Get());
  }
  ~LookupsTest() override { servicesLib = nullptr; }

  // The node's object context: its object, identifier and type.
  static void SetContext(const ComPtr<host::TSysNode>& node, ComPtr<IDispatch> object, WideStringView identifier,
                         WideStringView type = u"", OleVariant value = {}) {
    auto context = MakeObject<host::TNodeObjectContext>([object] { return object; }, WideString(identifier),
                                                        WideString(type), std::move(value));
    node->SetContextObject(kContextItemKey, static_cast<IpwObjectContext2*>(context.Get()));
  }
  // An element of a result: its identifier (nothing: reading it fails) and its own test object
  // (nil: reading it fails).
  static ComPtr<IDispatch> Element(std::optional<WideString> identifier, IDispatch* testObject = nullptr) {
    ComPtr<IDispatch> own(testObject);
    return ComPtr<IDispatch>(MakeObject<TStubDispatch>([identifier, own](DISPID id, std::vector<OleVariant>&) {
      if (id == dispids::IpwPageObject::kElementId && identifier) return OleVariant(*identifier);
      if (id == dispids::IpwPageObject::kTestObject && own) return OleVariant(own.Get());
      throw EOleSysError(u"no such member", DISP_E_MEMBERNOTFOUND);
    }));
  }
  // A page node whose page object answers the XPath and CSS calls with `answer`, recording them.
  ComPtr<host::TSysNode> SelectorPage(std::function<OleVariant()> answer) {
    auto page = host.Sys().AddChild(u"Page", {OleVariant(u"http://a/")});
    auto object = MakeObject<TStubDispatch>([this, answer](DISPID id, std::vector<OleVariant>& args) {
      calls.push_back(IntToWide(id) + u" " + args.at(0).AsString() + u" " + (args.at(1).AsBool() ? u"1" : u"0"));
      return answer();
    });
    SetContext(page, ComPtr<IDispatch>(object), u"");
    AttachSelectors(page);
    return page;
  }
  static void AttachSelectors(const ComPtr<host::TSysNode>& node) {
    Attach(node, MakeObject<TpwEvaluateXPath>(), IpwEvaluateXPathAction::iid);
    Attach(node, MakeObject<TpwCssSelectorMethods>(), IpwCssSelectorMethods::iid);
  }
  // A node below Parent whose context reports Identifier.
  static ComPtr<host::TSysNode> Known(const ComPtr<host::TSysNode>& parent, WideStringView identifier) {
    auto node = parent->AddChild(u"Panel", {OleVariant(WideString(identifier))});
    SetContext(node, nullptr, identifier, u"div");
    return node;
  }

  ComPtr<ITypeLib> servicesLib;
  std::vector<WideString> calls;
};

// ---- XPath and CSS ----------------------------------------------------------------------------

TEST_F(LookupsTest, ANodeWithoutPageObjectAnswersEmptyOrNilWithoutError) {
  auto node = host.Sys().AddChild(u"Panel", {OleVariant(u"x")});
  AttachSelectors(node);
  EXPECT_TRUE(CallNode(node, u"EvaluateXPath", {OleVariant(u"//li"), OleVariant(false)}).IsEmpty());
  OleVariant child = CallNode(node, u"FindChildByXPath", {OleVariant(u"//li"), OleVariant(false)});
  EXPECT_EQ(Identity(child), nullptr);
  EXPECT_TRUE(CallNode(node, u"QuerySelector", {OleVariant(u"li")}).IsEmpty());
  EXPECT_TRUE(CallNode(node, u"QuerySelectorAll", {OleVariant(u"li")}).IsEmpty());
}

TEST_F(LookupsTest, ScalarResultsComeBackUnchangedAndFindChildGivesNil) {
  OleVariant answer;
  auto page = SelectorPage([&] { return answer; });
  const OleVariant scalars[] = {OleVariant(3), OleVariant(2.5), OleVariant(u"text"), OleVariant(true)};
  for (const auto& scalar : scalars) {
    answer = scalar;
    OleVariant result = CallNode(page, u"EvaluateXPath", {OleVariant(u"count(//li)"), OleVariant(true)});
    EXPECT_EQ(result.Type(), scalar.Type());
    EXPECT_EQ(result.AsString(), scalar.AsString());
    EXPECT_EQ(Identity(CallNode(page, u"FindChildByXPath", {OleVariant(u"x"), OleVariant(false)})), nullptr);
  }
  // The expression and the frames flag reach the page object as given (a flag left out is False).
  calls.clear();
  CallNode(page, u"EvaluateXPath", {OleVariant(u"//b")});
  CallNode(page, u"QuerySelector", {OleVariant(u"#a")});
  CallNode(page, u"QuerySelectorAll", {OleVariant(u"p")});
  EXPECT_EQ(calls, (std::vector<WideString>{u"69413 //b 0", u"69416 #a 1", u"69416 p 0"}));
}

TEST_F(LookupsTest, ElementsKnownToTheTreeBecomeTheirTestObjects) {
  auto own = MakeObject<TStubDispatch>([](DISPID, std::vector<OleVariant>&) { return OleVariant(); });
  std::vector<OleVariant> items{OleVariant(Element(u"a").Get()), OleVariant(Element(u"b").Get()),
                                OleVariant(Element(std::nullopt).Get())};
  auto page = SelectorPage([&] { return Array(items); });
  auto list = Known(page, u"list");
  auto known = Known(list, u"b");
  auto result = Elements(CallNode(page, u"EvaluateXPath", {OleVariant(u"//li"), OleVariant(false)}));
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(Identity(result[0]), Identity(items[0]));  // unknown, no test object: as it came
  EXPECT_EQ(Identity(result[1]), Identity(known));
  EXPECT_EQ(Identity(result[2]), Identity(items[2]));
  EXPECT_EQ(page->RefreshCount(), 1);  // updated once for the whole conversion
  EXPECT_EQ(Identity(CallNode(page, u"FindChildByXPath", {OleVariant(u"//li"), OleVariant(false)})), Identity(known));
  EXPECT_EQ(Identity(CallNode(page, u"QuerySelector", {OleVariant(u"li")})), Identity(known));

  // An element the tree does not know gives its own test object; FindChildByXPath prefers a node.
  items = {OleVariant(Element(u"z", own.Get()).Get())};
  result = Elements(CallNode(page, u"QuerySelectorAll", {OleVariant(u"li")}));
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(Identity(result[0]), QueryAs<IUnknown>(own.Get()).Get());
  EXPECT_EQ(Identity(CallNode(page, u"FindChildByXPath", {OleVariant(u"//li"), OleVariant(false)})),
            QueryAs<IUnknown>(own.Get()).Get());
}

TEST_F(LookupsTest, IdentifiersMatchExactlyAndTheFirstNodeMetInTheWalkWins) {
  std::vector<OleVariant> items;
  auto page = SelectorPage([&] { return Array(items); });
  auto first = Known(page, u"x");       // met last: the walk starts at the last child
  auto second = Known(page, u"other");  // met first, then its subtree
  auto inner = Known(second, u"x");
  items = {OleVariant(Element(u"x").Get()), OleVariant(Element(u"OTHER").Get())};
  auto result = Elements(CallNode(page, u"EvaluateXPath", {OleVariant(u"//*"), OleVariant(false)}));
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(Identity(result[0]), Identity(inner));
  EXPECT_EQ(Identity(result[1]), Identity(items[1]));  // "OTHER" is not "other"
  // No element with an identifier: the node is not updated.
  items = {OleVariant(Element(std::nullopt).Get()), OleVariant(3)};
  const int before = page->RefreshCount();
  EXPECT_EQ(Elements(CallNode(page, u"EvaluateXPath", {OleVariant(u"//*"), OleVariant(false)})).size(), 2u);
  EXPECT_EQ(page->RefreshCount(), before);
  (void)first;
}

TEST_F(LookupsTest, CssSingleGivesANilObjectForNoMatchAndAllKeepsWhatCame) {
  OleVariant answer;
  auto page = SelectorPage([&] { return answer; });
  for (const auto& none : {OleVariant(), OleVariant::Null()}) {
    answer = none;
    OleVariant single = CallNode(page, u"QuerySelector", {OleVariant(u"#nothing")});
    EXPECT_EQ(single.Type(), VT_DISPATCH);
    EXPECT_EQ(single.Get().pdispVal, nullptr);
    EXPECT_EQ(CallNode(page, u"QuerySelectorAll", {OleVariant(u"#nothing")}).Type(), none.Type());
  }
}

TEST_F(LookupsTest, AFailingPageSideCallIsTheCallsFailure) {
  auto page = SelectorPage([]() -> OleVariant { throw EOleSysError(u"bad expression", E_FAIL); });
  try {
    CallNode(page, u"EvaluateXPath", {OleVariant(u"//["), OleVariant(false)});
    FAIL() << "no failure";
  } catch (const EOleSysError& e) {
    EXPECT_NE(WideString(e.Message()).find(u"bad expression"), WideString::npos);
  }
}

// ---- Browser and WaitBrowser ---------------------------------------------------------------------

class BrowserLookupsTest : public LookupsTest {
 protected:
  BrowserLookupsTest() {
    slice = MakeObject<TpwBrowserMethods>(SysManager());
    Attach(ComPtr<host::TSysNode>(&host.Sys()), slice, IpwBrowserMethods::iid);
  }
  IpwSysManager* SysManager() { return static_cast<IpwSysManager*>(&host.ObjectTree()); }
  ComPtr<host::TSysNode> AddBrowser(std::int32_t pid, WideStringView name, std::int32_t index = 1) {
    auto p = AddProcess(pid, name);
    SetContext(p, nullptr, u"", u"browser", host::OneTextArray(name));
    p->SetMemberValue(u"ObjectType", OleVariant(u"Browser"));
    p->SetMemberValue(u"BrowserIndex", OleVariant(index));
    return p;
  }
  ComPtr<host::TSysNode> SysNode() { return ComPtr<host::TSysNode>(&host.Sys()); }
  std::vector<host::LogEntry> Entries() { return EntriesFrom(0); }

  ComPtr<TpwBrowserMethods> slice;
};

TEST_F(BrowserLookupsTest, TheLegacySettingRefusesBoth) {
  host.Settings().DefineSetting(kLegacyWebTestingSetting, host::kSettingBoolean, u"Legacy", OleVariant(true));
  AddBrowser(10, u"chrome");
  for (auto call : {std::vector<OleVariant>{OleVariant(u"chrome")},
                    std::vector<OleVariant>{OleVariant(u"chrome"), OleVariant(0)}}) {
    try {
      CallNode(SysNode(), call.size() == 1 ? u"Browser" : u"WaitBrowser", call);
      FAIL() << "not refused";
    } catch (const EOleSysError& e) {
      EXPECT_EQ(WideString(e.Message()), kLegacyBrowserText);
    }
  }
}

TEST_F(BrowserLookupsTest, WithoutARunAWaitLooksOnceAndAnswersThePlaceholder) {
  const auto before = clock.NowMs();
  OleVariant found = CallNode(SysNode(), u"WaitBrowser", {OleVariant(u"firefox"), OleVariant(5000)});
  EXPECT_EQ(clock.NowMs(), before);
  ASSERT_NE(Identity(found), nullptr);
  EXPECT_FALSE(NodeExists(VarToDispatch(found.Get()).Get()));
  EXPECT_TRUE(Entries().empty());
  // Browser posts the error with the call text.
  SetDefaultWait(2000);
  CallNode(SysNode(), u"Browser", {OleVariant(u"firefox"), OleVariant(2)});
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, host::LogEntry::Error);
  EXPECT_EQ(entries[0].text,
            u"Unable to find the object Sys.Browser(\"firefox\", 2). See Additional Information for details.");
  EXPECT_EQ(entries[0].additionalText, kBrowserNotFoundDetails);
  EXPECT_EQ(entries[0].fontStyle, 0);  // new attributes of the log, plain
}

TEST_F(BrowserLookupsTest, CallTextNamesTheIndexOnlyWhenItIsNotOne) {
  EXPECT_EQ(BrowserCallText(Manager(), u"chrome", 1), u"Sys.Browser(\"chrome\")");
  EXPECT_EQ(BrowserCallText(Manager(), u"chrome", 2), u"Sys.Browser(\"chrome\", 2)");
}

TEST_F(BrowserLookupsTest, AMaskOfTwoBrowsersGivesTheFirstAndTheAmbiguityWarning) {
  host::ScopedRunState run(host.RunState(), keys::kRunStateRunning);
  auto first = AddBrowser(10, u"chrome");
  auto second = AddBrowser(11, u"chromium");
  AddBrowser(12, u"chrome", 2);  // another index: not a candidate
  OleVariant found = CallNode(SysNode(), u"Browser", {OleVariant(u"chr*")});
  EXPECT_EQ(Identity(found), Identity(first));
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, host::LogEntry::Warning);
  EXPECT_EQ(entries[0].text, kAmbiguousBrowserText);
  EXPECT_EQ(entries[0].additionalText,
            AmbiguousBrowserDetails(first->FullNameText() + u"<br>" + second->FullNameText()));
  EXPECT_EQ(entries[0].fontStyle, 0);
  // The exact name: the first, no entry.
  found = CallNode(SysNode(), u"Browser", {OleVariant(u"CHROME")});
  EXPECT_EQ(Identity(found), Identity(first));
  EXPECT_EQ(Entries().size(), 1u);
}

TEST_F(BrowserLookupsTest, ANegativeWaitLastsUntilTheBrowserComes) {
  host::ScopedRunState run(host.RunState(), keys::kRunStateRunning);
  int turns = 0;
  ComPtr<host::TSysNode> late;
  host.Sys().SetChildLoader([&](host::TSysNode&, bool refresh) {
    if (refresh && ++turns == 50) late = AddBrowser(20, u"firefox");
  });
  OleVariant found = CallNode(SysNode(), u"WaitBrowser", {OleVariant(u"firefox"), OleVariant(-1)});
  host.Sys().SetChildLoader(nullptr);
  EXPECT_EQ(Identity(found), Identity(late));
  EXPECT_EQ(turns, 50);
  EXPECT_GE(clock.Slept(), 49u * kBrowserWaitStepMs);
}

// A wait without limit is never an eternity: it ends when the run stops, by the run's deadline on
// the host clock (a time-out) as by the run control's stop, and answers the placeholder.
TEST_F(BrowserLookupsTest, ANegativeWaitEndsWhenTheRunStops) {
  {
    host::ScopedRunState run(host.RunState(), keys::kRunStateRunning);
    host.RunState().SetStopDeadline(clock.NowMs() + 3000);
    const auto before = clock.Slept();
    OleVariant found = CallNode(SysNode(), u"WaitBrowser", {OleVariant(u"firefox"), OleVariant(-1)});
    EXPECT_FALSE(NodeExists(VarToDispatch(found.Get()).Get()));
    EXPECT_GE(clock.Slept() - before, 3000u);
    EXPECT_LT(clock.Slept() - before, 3000u + 2 * kBrowserWaitStepMs);
  }
  host::ScopedRunState run(host.RunState(), keys::kRunStateRunning);
  int turns = 0;
  host.Sys().SetChildLoader([&](host::TSysNode&, bool refresh) {
    if (refresh && ++turns == 20) host.Projects().RequestStop();
  });
  OleVariant found = CallNode(SysNode(), u"WaitBrowser", {OleVariant(u"firefox"), OleVariant(-1)});
  host.Sys().SetChildLoader(nullptr);
  host.Projects().ClearStop();
  EXPECT_FALSE(NodeExists(VarToDispatch(found.Get()).Get()));
  EXPECT_EQ(turns, 20);
}

TEST_F(BrowserLookupsTest, TheIdentificationLookupReadsOnlyTheFirstPair) {
  auto browser = AddBrowser(10, u"chrome");
  struct Case {
    std::vector<OleVariant> names, values;
    bool handled;
  };
  const Case cases[] = {
      {{OleVariant(u"objecttype")}, {OleVariant(u"browser")}, true},
      {{OleVariant(u"ObjectType"), OleVariant(u"Name")}, {OleVariant(u"Browser"), OleVariant(u"x")}, true},
      {{OleVariant(u"Name"), OleVariant(u"ObjectType")}, {OleVariant(u"x"), OleVariant(u"Browser")}, false},
      {{OleVariant(u"ObjectType")}, {OleVariant(u"Page")}, false},
  };
  for (const auto& c : cases) {
    ComPtr<IDispatch> object;
    VARIANT_BOOL handled = VARIANT_FALSE;
    OleVariant names = c.names.size() == 1 ? c.names[0] : Array(c.names);
    OleVariant values = c.values.size() == 1 ? c.values[0] : Array(c.values);
    ASSERT_EQ(slice->FindByIdentification(names.Get(), values.Get(), object.Put(), &handled), S_OK);
    EXPECT_EQ(handled != VARIANT_FALSE, c.handled);
    if (!c.handled) {
      EXPECT_EQ(object.Get(), nullptr);
      continue;
    }
    ASSERT_NE(object.Get(), nullptr);
    EXPECT_NE(QueryAs<IpwBrowserProxyMarker>(object.Get()).Get(), nullptr);
    EXPECT_EQ(DispInvoke(object.Get(), u"FullName", {}).AsString(), browser->FullNameText());
  }
}

// A browser process of the host's list (its tracking reaches the host's process service) as a
// browser node, tracked, with a "ToUrl" member when asked.
class RunBrowserLookupsTest : public BrowserLookupsTest {
 protected:
  ComPtr<host::TSysNode> AddTrackedBrowser(DWORD pid, WideStringView folder, bool toUrl) {
    auto process =
        host.Processes().Add({pid, u"chrome.exe", {}, {}, 0, WideString(folder)}, u"Browser", {OleVariant(u"chrome")});
    auto node = process->Node();
    SetContext(node, nullptr, u"", u"browser", host::OneTextArray(u"chrome"));
    node->SetMemberValue(u"ObjectType", OleVariant(u"Browser"));
    node->SetMemberValue(u"BrowserIndex", OleVariant(1));
    if (toUrl) node->SetMemberValue(u"ToUrl", OleVariant(u""));
    OleCheck(QueryAs<IpwProcessTracking>(Node(node))->Track(-1));
    return node;
  }
  ComPtr<host::TSysNode> AddBrowserAt(std::int32_t pid, WideStringView path) {
    auto node = AddBrowser(pid, u"chrome");
    node->SetProcess(pid, u"chrome", u"", path);
    return node;
  }
};

TEST_F(RunBrowserLookupsTest, BrowserStarFindsTheBrowserOfTheCurrentRun) {
  host::ScopedRunState run(host.RunState(), keys::kRunStateRunning);
  SetDefaultWait(500);
  auto byPathA = AddBrowserAt(10, u"/a/chrome.exe");
  auto byPathB = AddBrowserAt(11, u"/b/chrome.exe");
  auto ofRun = AddTrackedBrowser(4100, u"/c/", true);
  auto noToUrl = AddTrackedBrowser(4200, u"/d/", false);
  const struct Case {
    const char* what;
    host::BrowserRunItemData item;
    ComPtr<host::TSysNode> expected;
    bool waits;  // a mere candidate: the wait goes on to its end
  } cases[] = {
      {"tracked process with ToURL", {-3, u"/b/chrome.exe", 4100, {}}, ofRun, false},
      {"untracked: the path, ignoring case", {-3, u"/B/CHROME.EXE", 11, {}}, byPathB, false},
      {"untracked: the last of the kind's name", {-3, u"/z/chrome.exe", 99, {}}, noToUrl, false},
      {"firefox 3.6: no process-id matching", {-2, u"/a/chrome.exe", 4100, std::make_pair(3, 6)}, byPathA, false},
      {"tracked without ToURL: the path is a candidate", {-3, u"/b/chrome.exe", 4200, {}}, byPathB, true},
      {"nothing fits: the browser recognised", {-5, u"/z/safari", 4200, {}}, byPathA, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host.RunBrowsers().Clear();
    host.RunBrowsers().SetCurrentItem(host.RunBrowsers().AddItem(c.item));
    const auto before = clock.NowMs();
    OleVariant found = CallNode(SysNode(), u"Browser", {OleVariant(u"*")});
    // The node itself, not the proxy.
    EXPECT_EQ(Identity(found), Identity(c.expected));
    EXPECT_EQ(clock.NowMs() - before >= 500, c.waits);
    // Linked to the run when the item's path names the browser's process.
    const auto links = host.RunBrowsers().Links();
    const bool named = WideLowerCase(c.item.path).find(u"chrome") != WideString::npos;
    ASSERT_EQ(links.size(), named ? 1u : 0u);
    if (named) {
      EXPECT_EQ(links[0].kind, c.item.kind);
    }
  }
  // Several browsers, but the run names one: no ambiguity warning.
  EXPECT_TRUE(Entries().empty());
}

TEST_F(RunBrowserLookupsTest, ABrowserFoundByNameIsLinkedToTheRunItemOfItsProgram) {
  auto chrome = AddBrowserAt(10, u"/usr/lib/chromium/chrome");
  host.RunBrowsers().AddItem({-2, u"/opt/firefox/firefox.exe", 20, {}});
  auto item = host.RunBrowsers().AddItem({-3, u"/usr/lib/chromium/Chrome.exe", 10, {}});
  OleVariant found = CallNode(SysNode(), u"WaitBrowser", {OleVariant(u"chrome"), OleVariant(0)});
  EXPECT_EQ(Identity(found), Identity(chrome));
  auto links = host.RunBrowsers().Links();
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(QueryAs<IUnknown>(links[0].item.Get()).Get(), QueryAs<IUnknown>(static_cast<IDispatch*>(item.Get())).Get());
  EXPECT_EQ(links[0].kind, -3);
  // Without a current item Browser("*") recognises and answers the proxy.
  found = CallNode(SysNode(), u"Browser", {OleVariant(u"*")});
  EXPECT_TRUE(QueryAs<IpwBrowserProxyMarker>(VarToDispatch(found.Get()).Get()));
  // No item names a browser that is not found: nothing more is linked.
  CallNode(SysNode(), u"WaitBrowser", {OleVariant(u"firefox"), OleVariant(0)});
  EXPECT_EQ(host.RunBrowsers().Links().size(), 1u);
}

TEST_F(BrowserLookupsTest, AProxyWrappedTwiceIsOneObject) {
  auto browser = AddBrowser(10, u"chrome");
  auto proxy = WrapBrowserProxy(static_cast<IpwSysNodeEx*>(browser.Get()), SysManager());
  ASSERT_NE(QueryAs<IpwBrowserProxyMarker>(proxy.Get()).Get(), nullptr);
  EXPECT_EQ(WrapBrowserProxy(proxy.Get(), SysManager()).Get(), proxy.Get());
  auto plain = MakeObject<TStubDispatch>([](DISPID, std::vector<OleVariant>&) { return OleVariant(); });
  EXPECT_EQ(WrapBrowserProxy(static_cast<IDispatch*>(plain.Get()), SysManager()).Get(),
            static_cast<IUnknown*>(static_cast<IDispatch*>(plain.Get())));
  // Browser("*") answers the proxy, which forwards the node's own members.
  OleVariant found = CallNode(SysNode(), u"Browser", {OleVariant(u"*")});
  auto dispatch = VarToDispatch(found.Get());
  ASSERT_NE(QueryAs<IpwBrowserProxyMarker>(dispatch.Get()).Get(), nullptr);
  EXPECT_EQ(DispInvoke(dispatch.Get(), u"ObjectType", {}).AsString(), u"Browser");
}

// ---- Page and WaitPage ---------------------------------------------------------------------------

class PageLookupsTest : public BrowserLookupsTest {
 protected:
  ComPtr<host::TSysNode> BrowserWithPages(std::int32_t pid, WideStringView name) {
    auto browser = AddBrowser(pid, name);
    Attach(browser, MakeObject<TpwPageFindMethods>(SysManager()), IpwPageFindMethods::iid);
    return browser;
  }
  static ComPtr<host::TSysNode> PageUnder(const ComPtr<host::TSysNode>& browser, WideStringView url) {
    auto page = AddPage(browser, url, 1, true, url);
    page->SetMemberValue(u"ObjectGroupIndex", OleVariant(0));
    return page;
  }
};

TEST_F(PageLookupsTest, PageFindsByMaskAndWaitPageCompletesItsArguments) {
  auto browser = BrowserWithPages(10, u"chrome");
  auto page = PageUnder(browser, u"file:///a/find.html");
  EXPECT_EQ(Identity(CallNode(browser, u"Page", {OleVariant(u"*find.html")})), Identity(page));
  EXPECT_EQ(Identity(CallNode(browser, u"WaitPage", {OleVariant(u"*find*")})), Identity(page));

  host::ScopedRunState run(host.RunState(), keys::kRunStateRunning);
  struct Case {
    std::vector<OleVariant> args;
    std::uint64_t waited;
  };
  const Case cases[] = {
      {{OleVariant(u"*nosuch*")}, 10},                                   // one look (one step)
      {{OleVariant(u"*nosuch*"), OleVariant(3000)}, 3000},               // the second is the wait time
      {{OleVariant(u"*nosuch*"), OleVariant(0), OleVariant(500)}, 500},  // all three given
  };
  for (const auto& c : cases) {
    const auto before = clock.Slept();
    OleVariant missing = CallNode(browser, u"WaitPage", c.args);
    EXPECT_GE(clock.Slept() - before, c.waited);
    EXPECT_LE(clock.Slept() - before, c.waited + kPageWaitStepMs);
    EXPECT_FALSE(NodeExists(VarToDispatch(missing.Get()).Get()));
  }
  try {
    CallNode(browser, u"WaitPage", {});
    FAIL() << "no failure";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), DISP_E_BADPARAMCOUNT);
  }
}

// A negative wait time is no limit, and still ends with the run: at the run's deadline on the
// host clock, with the placeholder.
TEST_F(PageLookupsTest, ANegativeWaitEndsAtTheRunsDeadline) {
  auto browser = BrowserWithPages(10, u"chrome");
  host::ScopedRunState run(host.RunState(), keys::kRunStateRunning);
  host.RunState().SetStopDeadline(clock.NowMs() + 3000);
  const auto before = clock.Slept();
  OleVariant missing = CallNode(browser, u"WaitPage", {OleVariant(u"*nosuch*"), OleVariant(-5)});
  EXPECT_FALSE(NodeExists(VarToDispatch(missing.Get()).Get()));
  EXPECT_GE(clock.Slept() - before, 3000u);
  EXPECT_LE(clock.Slept() - before, 3000u + kPageWaitStepMs);
}

TEST_F(PageLookupsTest, APageOfAnotherBrowserIsNamedOnlyWhileATestRuns) {
  auto chrome = BrowserWithPages(10, u"chrome");
  auto firefox = BrowserWithPages(11, u"firefox");
  PageUnder(firefox, u"http://elsewhere/");
  SetDefaultWait(0);
  // Page without a result: the placeholder (Exists False, no exception) and the error entry.
  OleVariant notFound = CallNode(chrome, u"Page", {OleVariant(u"http://elsewhere/")});
  ASSERT_NE(Identity(notFound), nullptr);
  EXPECT_FALSE(NodeExists(VarToDispatch(notFound.Get()).Get()));
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, u"The page 'http://elsewhere/' was not found.");
  EXPECT_EQ(entries[0].additionalText,
            u"The " + chrome->FullNameText() + u" does not contain Page(\"http://elsewhere/\").");

  host::ScopedRunState run(host.RunState(), keys::kRunStateRunning);
  EXPECT_FALSE(NodeExists(VarToDispatch(CallNode(chrome, u"Page", {OleVariant(u"http://elsewhere/")}).Get()).Get()));
  entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].additionalText, u"The " + chrome->FullNameText() +
                                           u" does not contain Page(\"http://elsewhere/\"), but it was found in the " +
                                           firefox->FullNameText() + u".");
  // WaitPage posts only the "found elsewhere" entry, and answers the placeholder.
  OleVariant missing = CallNode(chrome, u"WaitPage", {OleVariant(u"http://elsewhere/")});
  EXPECT_FALSE(NodeExists(VarToDispatch(missing.Get()).Get()));
  EXPECT_EQ(Entries().size(), 3u);
  CallNode(chrome, u"WaitPage", {OleVariant(u"http://nowhere/")});
  EXPECT_EQ(Entries().size(), 3u);
}

TEST_F(PageLookupsTest, TheProxyFindsPagesOfItsTargetAndRetargetsOnALookup) {
  auto chrome = BrowserWithPages(10, u"chrome");
  auto firefox = BrowserWithPages(11, u"firefox");
  auto own = PageUnder(chrome, u"http://own/");
  auto other = PageUnder(firefox, u"http://other/");
  auto proxy = WrapBrowserProxy(static_cast<IpwSysNodeEx*>(chrome.Get()), SysManager());
  auto dispatch = QueryAs<IDispatch>(proxy.Get());
  const std::vector<OleVariant> url{OleVariant(u"http://own/")};
  EXPECT_EQ(Identity(DispInvoke(dispatch.Get(), u"Page", url)), Identity(own));
  EXPECT_EQ(Identity(DispInvoke(dispatch.Get(), u"WaitPage", url)), Identity(own));
  // Not under the target: the placeholder, and no look into other browsers.
  host::ScopedRunState run(host.RunState(), keys::kRunStateRunning);
  const std::vector<OleVariant> otherUrl{OleVariant(u"http://other/")};
  const OleVariant notThere = DispInvoke(dispatch.Get(), u"Page", otherUrl);
  EXPECT_NE(Identity(notThere), Identity(other));
  EXPECT_FALSE(NodeExists(VarToDispatch(notThere.Get()).Get()));

  auto lookup = QueryAs<IpwIdentificationLookup>(proxy.Get());
  ComPtr<IDispatch> found;
  VARIANT_BOOL handled = VARIANT_FALSE;
  OleVariant names = Array({OleVariant(u"ObjectType"), OleVariant(u"URL")});
  OleVariant values = Array({OleVariant(u"Page"), OleVariant(u"http://other/")});
  ASSERT_EQ(lookup->FindByIdentification(names.Get(), values.Get(), found.Put(), &handled), S_OK);
  EXPECT_NE(handled, VARIANT_FALSE);
  EXPECT_EQ(QueryAs<IUnknown>(found.Get()).Get(), Identity(other));
  // The proxy now stands for the other browser.
  EXPECT_EQ(DispInvoke(dispatch.Get(), u"FullName", {}).AsString(), firefox->FullNameText());
}

}  // namespace
}  // namespace pw::web::test

// ---- The real engine ---------------------------------------------------------------------------

namespace pw::web::test {
namespace {

using pw::test::EngineTestsWanted;

// The steps of examples/web-find.js on examples/web/find.html, with the slices attached by hand:
// Browser and WaitBrowser on Sys, Page and WaitPage on the browser's process, the XPath and CSS
// slices on the page.
class RealEngineLookups : public PageLookupsTest {
 protected:
  void SetUp() override {
    if (!EngineTestsWanted()) GTEST_SKIP() << "the engine tests run in the test web_engine";
    SetDefaultWait(3000);
  }
  host::TestedBrowser& Open(const std::string& url) {
    tested = host.Browsers().Launch(host::BrowserKind::Chrome, url);
    process = tested->node->Parent();
    Attach(process, MakeObject<TpwPageFindMethods>(SysManager()), IpwPageFindMethods::iid);
    AttachSelectors(tested->node);
    return *tested;
  }
  static WideString IdOf(const OleVariant& v) { return DispInvoke(VarToDispatch(v.Get()).Get(), u"id", {}).AsString(); }

  std::shared_ptr<host::TestedBrowser> tested;
  ComPtr<host::TSysNode> process;
};

// WaitPage and Page answer a page once its document has loaded: the page a link click opens is
// at its address as soon as the engine shows it, but it loads until its last image came; one
// whose image never comes is waited for until the time is up, and then answered as it is.
TEST_F(RealEngineLookups, APageIsAnsweredOnceItsDocumentHasLoaded) {
  pw::test::LoopbackHttpServer server;
  pw::test::LoopbackHttpServer::Page start, slow, image;
  start.body = "<html><body><a id='go' href='/slow.html'>go</a></body></html>";
  slow.body = "<html><body><p id='here'>slow</p><img src='/never.png'></body></html>";
  image.contentType = "image/png";
  image.hang = true;
  server.Put("/start.html", start);
  server.Put("/slow.html", slow);
  server.Put("/never.png", image);
  Open(server.Url("/start.html"));
  auto before = clock.Slept();
  EXPECT_TRUE(NodeExists(
      VarToDispatch(CallNode(process, u"WaitPage", {OleVariant(u"*start.html"), OleVariant(3000)}).Get()).Get()));
  EXPECT_LT(clock.Slept() - before, 3000u);  // loaded: answered at once
  tested->page->Evaluate("document.getElementById('go').click()");
  ASSERT_TRUE(server.WaitForRequests("/never.png", 1, std::chrono::seconds(20)));  // the new page shows, loading
  // The host learns of the new page from the engine's events, which a loaded machine delivers
  // late: its node is awaited (bounded in real time) before the waits below are measured.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!NodeExists(
             VarToDispatch(CallNode(process, u"WaitPage", {OleVariant(u"*slow.html"), OleVariant(100)}).Get()).Get()) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (const char16_t* member : {u"WaitPage", u"Page"}) {
    SCOPED_TRACE(WideToUtf8(member));
    std::vector<OleVariant> args{OleVariant(u"*slow.html")};
    if (WideStringView(member) == u"WaitPage") args.emplace_back(3000);
    before = clock.Slept();
    const OleVariant slowPage = CallNode(process, member, args);
    EXPECT_GE(clock.Slept() - before, 3000u);                      // waited for the load the whole time
    ASSERT_TRUE(NodeExists(VarToDispatch(slowPage.Get()).Get()));  // then answered as it is
    const OleVariant selector[] = {OleVariant(u"p")};
    EXPECT_EQ(IdOf(DispInvoke(VarToDispatch(slowPage.Get()).Get(), u"QuerySelector", selector)), u"here");
  }
}

TEST_F(RealEngineLookups, TheWebFindExampleStepsOnTheRealPage) {
  Open("file://" + pw::test::SourceDir() + "/examples/web/find.html");
  OleVariant browser = CallNode(SysNode(), u"Browser", {OleVariant(u"chrome")});
  ASSERT_EQ(Identity(browser), Identity(process))
      << WideToUtf8(DispInvoke(VarToDispatch(browser.Get()).Get(), u"FullName", {}).AsString()) << " "
      << WideToUtf8(process->FullNameText()) << " " << WideToUtf8(NodeText(Node(process), u"ObjectType")) << " "
      << (NodeObjectContext(Node(process)) ? "context" : "no context");
  EXPECT_EQ(DispInvoke(VarToDispatch(browser.Get()).Get(), u"FullName", {}).AsString(), process->FullNameText());

  OleVariant page = CallNode(process, u"Page", {OleVariant(u"*find.html")});
  ASSERT_EQ(Identity(page), Identity(tested->node));
  EXPECT_EQ(CallNode(tested->node, u"EvaluateXPath", {OleVariant(u"count(//li)"), OleVariant(false)}).AsInt(), 3);

  auto items = Elements(CallNode(tested->node, u"EvaluateXPath", {OleVariant(u"//li"), OleVariant(false)}));
  std::vector<WideString> ids;
  for (const auto& item : items) {
    EXPECT_TRUE(QueryAs<IpwSysNode>(VarToDispatch(item.Get()).Get())) << "a test object";
    ids.push_back(IdOf(item));
  }
  EXPECT_EQ(ids, (std::vector<WideString>{u"first", u"second", u"third"}));
  auto withFrames = Elements(CallNode(tested->node, u"EvaluateXPath", {OleVariant(u"//li"), OleVariant(true)}));
  ASSERT_EQ(withFrames.size(), 4u);
  EXPECT_EQ(IdOf(withFrames[3]), u"fourth");  // in a frame: the element itself

  EXPECT_EQ(IdOf(CallNode(tested->node, u"FindChildByXPath", {OleVariant(u"//li[2]"), OleVariant(false)})), u"second");
  // The page answers a single element for a single match: it comes back as it came.
  EXPECT_EQ(IdOf(CallNode(tested->node, u"QuerySelector", {OleVariant(u"#third")})), u"third");
  for (const char16_t* none : {u"#nothing", u"#THIRD"}) {  // ids are matched exactly
    OleVariant nothing = CallNode(tested->node, u"QuerySelector", {OleVariant(none)});
    EXPECT_EQ(nothing.Type(), VT_DISPATCH);
    EXPECT_EQ(nothing.Get().pdispVal, nullptr);
  }
  EXPECT_EQ(Elements(CallNode(tested->node, u"QuerySelectorAll", {OleVariant(u"button")})).size(), 2u);
  // A string result comes back as it is.
  EXPECT_EQ(
      CallNode(tested->node, u"EvaluateXPath", {OleVariant(u"string(//li[1]/@id)"), OleVariant(false)}).AsString(),
      u"first");

  EXPECT_TRUE(NodeExists(VarToDispatch(CallNode(process, u"Page", {OleVariant(u"*find.html")}).Get()).Get()));
  EXPECT_FALSE(NodeExists(
      VarToDispatch(CallNode(process, u"WaitPage", {OleVariant(u"*nosuch*"), OleVariant(300)}).Get()).Get()));
  EXPECT_FALSE(NodeExists(
      VarToDispatch(CallNode(SysNode(), u"WaitBrowser", {OleVariant(u"firefox"), OleVariant(300)}).Get()).Get()));
}

// A search that answers an element with an identifier: the page side answers the element's test
// object itself, so the engine round trips do not grow with the page's element tree, and a
// repeated search costs the search alone. Two pages with the element at the same depth, one with
// 400 more elements beside it.
TEST_F(RealEngineLookups, AnElementsTestObjectCostsAConstantNumberOfRoundTrips) {
  pw::test::ScratchDir dir;
  struct Counts {
    std::int64_t first = 0, repeated = 0;
  };
  std::vector<Counts> counts;
  for (const int extra : {0, 400}) {
    const std::string name = "page" + std::to_string(extra) + ".html";
    {
      std::ofstream out(dir.Utf8File(name));
      out << "<html><body><div id='box'><ul id='list'><li id='target'>t</li></ul></div>";
      for (int i = 0; i < extra; ++i) out << "<div><p>" << i << "</p><span>s</span></div>";
      out << "</body></html>";
    }
    Open("file://" + dir.Utf8File(name));
    const auto& connection = host.Browsers().Engine().Conn();
    auto search = [&] {
      const auto before = connection.CallsSent();
      auto found = Elements(CallNode(tested->node, u"QuerySelectorAll", {OleVariant(u"#target")}));
      const auto calls = connection.CallsSent() - before;
      EXPECT_EQ(found.size(), 1u);
      if (!found.empty()) {
        EXPECT_TRUE(QueryAs<IpwSysNode>(VarToDispatch(found[0].Get()).Get())) << "a test object";
        EXPECT_EQ(NodeText(VarToDispatch(found[0].Get()).Get(), u"idStr"), u"target");
      }
      return calls;
    };
    Counts c;
    c.first = search();
    c.repeated = search();
    counts.push_back(c);
  }
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[0].first, counts[1].first);
  EXPECT_EQ(counts[0].repeated, counts[1].repeated);
  // A repeated search is one evaluation: the elements come back as their test objects' chains
  // (no handle per element, no level read). The first one also makes the document's world apart
  // and takes the page's document.
  EXPECT_EQ(counts[0].first, 3);
  EXPECT_EQ(counts[0].repeated, 1);
}

// Asked for them, the page side answers a search's elements by their test objects (the same ones
// a page object of the element gives); otherwise by page objects.
// A search made again in a window names the found-elements helper the window keeps instead of
// carrying its text. The helper is kept on the window of the host's world apart: the page's own
// script neither sees it nor can drop it, and the searches go on naming it.
TEST_F(RealEngineLookups, ASearchMadeAgainNamesTheKeptHelperAndAnswersWhenThePageDroppedIt) {
  pw::test::ScratchDir dir;
  {
    std::ofstream out(dir.Utf8File("links.html"));
    out << "<html><body><ul>";
    for (int i = 0; i < 50; ++i) out << "<li><a href='#s" << i << "'>Part " << i << "</a></li>";
    out << "</ul></body></html>";
  }
  Open("file://" + dir.Utf8File("links.html"));
  const auto& connection = host.Browsers().Engine().Conn();
  const auto search = [&](std::int64_t expectedCalls) {
    const auto before = connection.CallsSent();
    const auto found = Elements(CallNode(tested->node, u"QuerySelectorAll", {OleVariant(u"a")}));
    EXPECT_EQ(connection.CallsSent() - before, expectedCalls);
    ASSERT_EQ(found.size(), 50u);
    for (std::size_t i = 0; i < found.size(); ++i) {
      auto link = VarToDispatch(found[i].Get());
      ASSERT_TRUE(QueryAs<IpwSysNode>(link.Get()));
      ASSERT_EQ(NodeText(link.Get(), u"innerText"), u"Part " + IntToWide(static_cast<std::int32_t>(i)));
      ASSERT_TRUE(NodeText(link.Get(), u"href").ends_with(u"#s" + IntToWide(static_cast<std::int32_t>(i))));
    }
  };
  CallNode(tested->node, u"EvaluateXPath", {OleVariant(u"count(//a)"), OleVariant(false)});  // the document object
  search(1);  // the helper's text: made and kept on the window
  search(1);  // the kept helper named
  const auto drop = [&] {
    return tested->page
        ->Evaluate(
            "(() => { const gone = []; for (const k of Object.getOwnPropertyNames(window)) if "
            "(k.startsWith('__pwFound') && typeof window[k] === 'function') { delete window[k]; gone.push(k); } "
            "return gone.join(','); })()")
        .object.value("value", std::string());
  };
  EXPECT_TRUE(drop().empty()) << "the page's window holds the host's helper";
  search(1);  // still named
  EXPECT_TRUE(drop().empty());
  search(1);
}

TEST_F(RealEngineLookups, ThePageSideAnswersASearchsTestObjectsWhenAskedFor) {
  pw::test::ScratchDir dir;
  {
    std::ofstream out(dir.Utf8File("page.html"));
    out << "<html><body><ul><li id='a'>a</li><li id='b'>b</li></ul>"
           "<iframe srcdoc=\"<p id='f'>f</p>\"></iframe></body></html>";
  }
  Open("file://" + dir.Utf8File("page.html"));
  auto document = host.Browsers().Document(*tested);
  ASSERT_TRUE(document);
  for (const bool css : {true, false}) {
    SCOPED_TRACE(css ? "CSS" : "XPath");
    const auto search = [&](bool testObjects) {
      return Elements(css ? page_side::QuerySelector(document.Get(), u"li", false, u"QuerySelectorAll", testObjects)
                          : page_side::EvaluateXPath(document.Get(), u"//li", false, u"EvaluateXPath", testObjects));
    };
    const auto objects = search(false), tests = search(true);
    ASSERT_EQ(objects.size(), 2u);
    ASSERT_EQ(tests.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_FALSE(QueryAs<IpwSysNode>(VarToDispatch(objects[i].Get()).Get())) << "a page object";
      EXPECT_TRUE(QueryAs<IpwSysNode>(VarToDispatch(tests[i].Get()).Get())) << "a test object";
      EXPECT_EQ(Identity(tests[i]),
                QueryAs<IUnknown>(page_side::TestObject(VarToDispatch(objects[i].Get()).Get()).Get()).Get());
      EXPECT_EQ(NodeText(VarToDispatch(tests[i].Get()).Get(), u"idStr"), i == 0 ? u"a" : u"b");
    }
  }
  const OleVariant single = page_side::QuerySelector(document.Get(), u"#b", true, u"QuerySelector", true);
  ASSERT_EQ(single.Type(), VT_DISPATCH);
  EXPECT_EQ(NodeText(single.Get().pdispVal, u"idStr"), u"b");
  // A frame's element has its test object too.
  const auto frame = Elements(page_side::EvaluateXPath(document.Get(), u"//p", true, u"EvaluateXPath", true));
  ASSERT_EQ(frame.size(), 1u);
  ASSERT_TRUE(QueryAs<IpwSysNode>(VarToDispatch(frame[0].Get()).Get()));
  EXPECT_EQ(NodeText(VarToDispatch(frame[0].Get()).Get(), u"idStr"), u"f");
}

// A search answers its elements by their identifiers: their test objects stand apart from the
// tree until something needs their place. On a random page (a fixed seed) of nested panels,
// lists and links, QuerySelectorAll answers every target in one evaluation, and its test objects
// answer their texts, their id, class and href without another: no element's path is asked for.
// Reading FullName of one asks for its path (one evaluation, which places the next ones of the
// search too) and answers what the object tree answers for the element (computed here from the
// page's structure); a read of the page's tree places the others where they belong, as the same
// objects.
TEST_F(RealEngineLookups, AFoundElementsPlaceIsAskedForOnlyWhenNeeded) {
  pw::test::ScratchDir dir;
  std::mt19937 random(63);
  struct Target {
    std::string id;
    WideString text, path;
  };
  std::vector<Target> targets;
  std::string html;
  int serial = 0;
  // The elements below a parent whose test object's full name is `path`, `depth` levels deep.
  std::function<void(const WideString&, int)> fill = [&](const WideString& path, int depth) {
    std::map<std::string, int> counts;  // per type: the index of the next element of that type
    const int children = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < children; ++i) {
      const int kind = depth >= 3 ? 2 + static_cast<int>(random() % 2) : static_cast<int>(random() % 4);
      const char* tag = kind == 0 ? "div" : kind == 1 ? "ul" : kind == 2 ? "span" : "a";
      const std::string type = kind == 1 ? "List" : kind == 3 ? "Link" : "Panel";
      const int index = counts[type]++;
      const std::string id = random() % 3 == 0 ? "e" + std::to_string(++serial) : std::string();
      const WideString own =
          Utf8ToWide(type) + u"(" + (id.empty() ? IntToWide(index) : u"\"" + Utf8ToWide(id) + u"\"") + u")";
      const bool target = kind >= 2 && random() % 2 == 0;
      html += std::string("<") + tag + (id.empty() ? "" : " id='" + id + "'") + (target ? " class='t'" : "") +
              (kind == 3 ? " href='#" + std::to_string(serial) + "'" : "") + ">";
      if (kind == 1) {  // a list holds list items
        std::map<std::string, int> none;
        const int items = 1 + static_cast<int>(random() % 3);
        for (int j = 0; j < items; ++j) {
          html += "<li>";
          fill(path + u"." + own + u".ListItem(" + IntToWide(j) + u")", depth + 2);
          html += "</li>";
        }
      } else if (kind == 0) {
        fill(path + u"." + own, depth + 1);
      } else {
        const std::string text = "t" + std::to_string(++serial);
        html += text;
        if (target) targets.push_back({id, Utf8ToWide(text), path + u"." + own});
      }
      html += std::string("</") + tag + ">";
    }
  };
  const WideString pageName = u"PAGE";
  for (int block = 0; block < 12; ++block) {
    html += "<div>";
    fill(pageName + u".Panel(" + IntToWide(block) + u")", 0);
    html += "</div>";
  }
  std::ofstream(dir.Utf8File("tree.html")) << "<!DOCTYPE html><html><body>" << html << "</body></html>";
  ASSERT_GE(targets.size(), 20u);
  Open("file://" + dir.Utf8File("tree.html"));
  const WideString page = tested->node->FullNameText();
  const auto& connection = host.Browsers().Engine().Conn();
  CallNode(tested->node, u"EvaluateXPath", {OleVariant(u"count(//a)"), OleVariant(false)});  // the document object

  auto before = connection.CallsSent();
  const auto found = Elements(CallNode(tested->node, u"QuerySelectorAll", {OleVariant(u".t")}));
  EXPECT_EQ(connection.CallsSent() - before, 1);
  ASSERT_EQ(found.size(), targets.size());
  std::vector<ComPtr<host::TSysNode>> nodes;
  before = connection.CallsSent();
  for (std::size_t i = 0; i < found.size(); ++i) {
    auto object = VarToDispatch(found[i].Get());
    auto ex = QueryAs<IpwSysNodeEx>(object.Get());
    ASSERT_TRUE(ex && QueryAs<IpwSysNode>(object.Get())) << "a test object";
    nodes.emplace_back(static_cast<host::TSysNode*>(ex.Get()));
    EXPECT_TRUE(nodes.back()->Pending()) << i;
    EXPECT_EQ(NodeText(object.Get(), u"innerText"), targets[i].text);
    EXPECT_EQ(NodeText(object.Get(), u"textContent"), targets[i].text);
    EXPECT_EQ(NodeText(object.Get(), u"className"), u"t");
    if (!targets[i].id.empty()) {
      EXPECT_EQ(NodeText(object.Get(), u"id"), Utf8ToWide(targets[i].id));
    }
  }
  EXPECT_EQ(connection.CallsSent() - before, 0) << "no path asked for";
  // A repeated search answers the same objects, still apart.
  const auto again = Elements(CallNode(tested->node, u"QuerySelectorAll", {OleVariant(u".t")}));
  ASSERT_EQ(again.size(), found.size());
  for (std::size_t i = 0; i < again.size(); ++i) EXPECT_EQ(Identity(again[i]), Identity(found[i])) << i;

  // A sample's full names: the first read of an object apart asks for its path in one evaluation,
  // which places the objects the search made after it too (64 in all at most, counting only
  // those still apart); a read of one of those asks nothing.
  std::vector<std::size_t> sample(found.size());
  for (std::size_t i = 0; i < sample.size(); ++i) sample[i] = i;
  std::shuffle(sample.begin(), sample.end(), random);
  sample.resize(sample.size() / 3);
  std::vector<bool> placed(found.size(), false);
  for (const std::size_t i : sample) {
    SCOPED_TRACE(i);
    const WideString expected = page + targets[i].path.substr(pageName.size());
    const bool apart = !placed[i];
    before = connection.CallsSent();
    EXPECT_EQ(DispInvoke(VarToDispatch(found[i].Get()).Get(), u"FullName", {}).AsString(), expected);
    EXPECT_EQ(connection.CallsSent() - before, apart ? 1 : 0);
    for (std::size_t j = i, run = 0; apart && j < found.size() && run < 64; ++j) {
      if (!placed[j]) {
        placed[j] = true;
        ++run;
      }
    }
    EXPECT_FALSE(nodes[i]->Pending());
    EXPECT_EQ(nodes[i]->FullNameText(), expected);
  }
  for (std::size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(nodes[i]->Pending(), !placed[i]) << i;

  // The page's tree read in full: every target's node is the object the search answered, placed
  // where the tree shows it.
  tested->node->Refresh();
  std::map<std::string, ComPtr<host::TSysNode>> byElement;
  std::function<void(host::TSysNode&)> walk = [&](host::TSysNode& node) {
    for (const auto& child : node.Children()) {
      byElement[host::ElementIdOf(*child)] = child;
      walk(*child);
    }
  };
  walk(*tested->node);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(nodes[i]->Pending());
    auto it = byElement.find(host::ElementIdOf(*nodes[i]));
    ASSERT_NE(it, byElement.end());
    EXPECT_EQ(it->second.Get(), nodes[i].Get());
    EXPECT_EQ(nodes[i]->FullNameText(), page + targets[i].path.substr(pageName.size()));
  }
  // A property the page emptied since: the next search's answer empties it on the same object.
  tested->page->Evaluate("document.querySelector('.t').className = 'u'; document.querySelector('.u').className = ''");
  const auto all = Elements(CallNode(tested->node, u"QuerySelectorAll", {OleVariant(u"span, a")}));
  bool met = false;
  for (const auto& item : all) {
    if (Identity(item) != Identity(found[0])) continue;
    met = true;
    EXPECT_EQ(NodeText(VarToDispatch(item.Get()).Get(), u"className"), u"");
  }
  EXPECT_TRUE(met);
  // A put of a text property the test object was given goes to the element, as the placed
  // object's does.
  tested->page->Evaluate("document.body.insertAdjacentHTML('beforeend', \"<span class='w'>w</span>\")");
  const auto written = Elements(CallNode(tested->node, u"QuerySelectorAll", {OleVariant(u".w")}));
  ASSERT_EQ(written.size(), 1u);
  {
    auto object = VarToDispatch(written[0].Get());
    EXPECT_EQ(NodeText(object.Get(), u"className"), u"w");
    const char16_t* names[] = {u"className"};
    DISPID id = DISPID_UNKNOWN;
    ASSERT_EQ(object->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
    OleVariant value(u"w2");
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{value.Ptr(), &put, 1, 1};
    ASSERT_EQ(object->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(tested->page->Evaluate("document.querySelectorAll('.w2').length").object.value("value", 0), 1);
    EXPECT_EQ(NodeText(object.Get(), u"className"), u"w2");
  }
  // An element the page took out before its place was needed: its test object stays apart and
  // does not exist.
  tested->page->Evaluate("document.body.insertAdjacentHTML('beforeend', \"<span class='gone'>g</span>\")");
  const auto gone = Elements(CallNode(tested->node, u"QuerySelectorAll", {OleVariant(u".gone")}));
  ASSERT_EQ(gone.size(), 1u);
  auto goneObject = VarToDispatch(gone[0].Get());
  tested->page->Evaluate("document.querySelector('.gone').remove()");
  EXPECT_FALSE(NodeExists(goneObject.Get()));
  auto goneNode = QueryAs<IpwSysNodeEx>(goneObject.Get());
  ASSERT_TRUE(goneNode);
  EXPECT_TRUE(static_cast<host::TSysNode*>(goneNode.Get())->Pending());
}

// A loop over a search's elements that reads a member their test objects answer live (offsetWidth)
// costs a few round trips, not one or two a read: the read that needs an object's place places the
// next objects of the search with it (64 in all), and a read of a plain value reads the same member
// of the search's next elements in the same call (64, then eight times as many while the loop goes
// on), each kept for one read while nothing else was sent to the engine and the document is
// unchanged. On 300 links
// in lists of their own each value is the engine's own answer for the link. A write through one
// test object (scrollTop, which the page does not count as a change) is read back as written; a
// member that is a method (blur, called as a read with no arguments) is called on each element. Where
// the next elements were taken out or moved where they have no test object, a read still places its
// own element's object and answers it.
TEST_F(RealEngineLookups, ALoopOverASearchsElementsReadsAMemberInAFewRoundTrips) {
  pw::test::ScratchDir dir;
  std::string body;
  for (int i = 0; i < 300; ++i) {
    body += "<ul><li><a href='#" + std::to_string(i) + "' style='padding-left:" + std::to_string(i % 37) + "px'>L" +
            std::to_string(i) + "</a></li></ul>";
  }
  for (int i = 0; i < 8; ++i)
    body += "<div class='s' style='height:20px;overflow:auto'><p style='height:200px'>s</p></div>";
  std::ofstream(dir.Utf8File("loop.html"))
      << "<!DOCTYPE html><html><body>" << body << "<template id='tpl'></template></body></html>";
  Open("file://" + dir.Utf8File("loop.html"));
  // Time stands still from here: no confirmation of the count (one each 250 ms) falls into the
  // loops, however slow the machine.
  ManualClock clock(CurrentClock().NowMs());
  ScopedClock scopedClock(clock);
  const auto& connection = host.Browsers().Engine().Conn();
  const auto engine = [&](const char* selector, const char* member) {
    return browser::Json::parse(tested->page
                                    ->Evaluate(std::string("JSON.stringify(Array.from(document.querySelectorAll('") +
                                               selector + "'), e => e." + member + "))")
                                    .object.value("value", std::string("[]")));
  };
  // Whether a found element's test object stands apart (false for anything else).
  const auto apart = [](const OleVariant& v) {
    auto ex = QueryAs<IpwSysNodeEx>(VarToDispatch(v.Get()).Get());
    return ex != nullptr && static_cast<host::TSysNode*>(ex.Get())->Pending();
  };
  const browser::Json widths = engine("a", "offsetWidth");
  const auto links = Elements(CallNode(tested->node, u"QuerySelectorAll", {OleVariant(u"a")}));
  ASSERT_EQ(links.size(), 300u);
  for (const auto& link : links) ASSERT_TRUE(apart(link));
  auto before = connection.CallsSent();
  for (std::size_t i = 0; i < links.size(); ++i) {
    ASSERT_EQ(ScriptRead(links[i], u"offsetWidth").AsInt(), widths.at(i).get<int>()) << i;
  }
  // 5 places, the document's handle, the name looked up and 2 windows.
  EXPECT_LE(connection.CallsSent() - before, 9);
  for (const auto& link : links) EXPECT_FALSE(apart(link));
  // A kept value answers one read: the same element read again asks the page.
  before = connection.CallsSent();
  EXPECT_EQ(ScriptRead(links[299], u"offsetWidth").AsInt(), widths.at(299).get<int>());
  EXPECT_EQ(connection.CallsSent() - before, 1);
  // A kept value read after 250 ms is confirmed by one small call, and answers: the first link
  // read anew (one call, which keeps the next links' values), then the second 300 ms later.
  before = connection.CallsSent();
  EXPECT_EQ(ScriptRead(links[0], u"offsetWidth").AsInt(), widths.at(0).get<int>());
  EXPECT_EQ(connection.CallsSent() - before, 1);
  clock.Advance(300);
  before = connection.CallsSent();
  EXPECT_EQ(ScriptRead(links[1], u"offsetWidth").AsInt(), widths.at(1).get<int>());
  EXPECT_EQ(connection.CallsSent() - before, 1);

  // Read back as written.
  const auto scrollers = Elements(CallNode(tested->node, u"QuerySelectorAll", {OleVariant(u"div.s")}));
  ASSERT_EQ(scrollers.size(), 8u);
  for (const auto& scroller : scrollers) EXPECT_EQ(ScriptRead(scroller, u"scrollTop").AsInt(), 0);
  ASSERT_EQ(pw::test::Put(VarToDispatch(scrollers[3].Get()).Get(), u"scrollTop", OleVariant(40)).hr, S_OK);
  EXPECT_EQ(ScriptRead(scrollers[3], u"scrollTop").AsInt(), 40);
  EXPECT_EQ(ScriptRead(scrollers[4], u"scrollTop").AsInt(), 0);
  EXPECT_EQ(engine("div.s", "scrollTop").at(3).get<int>(), 40);

  // A method called as a read with no arguments is called, on each element.
  tested->page->Evaluate(
      "window.__blurred = 0; document.querySelectorAll('a').forEach((a) => a.addEventListener('blur', () => "
      "++window.__blurred)); document.querySelectorAll('a')[0].focus()");
  before = connection.CallsSent();
  for (std::size_t i = 0; i < 20; ++i) {
    tested->page->Evaluate("document.querySelectorAll('a')[" + std::to_string(i) + "].focus()");
    DispCallMethod(VarToDispatch(links[i].Get()).Get(), u"blur", {}, OleVariant());
  }
  EXPECT_EQ(tested->page->Evaluate("window.__blurred").object.value("value", 0), 20);
  EXPECT_LE(connection.CallsSent() - before, 20 + 20 + 3);

  tested->page->Evaluate(
      "document.body.insertAdjacentHTML('beforeend', \"<p class='m'>a</p><p class='m'>bb</p><p class='m'>ccc</p>"
      "<p class='m' style='width:40px'>d</p><p class='m'>e</p>\")");
  const auto marked = Elements(CallNode(tested->node, u"QuerySelectorAll", {OleVariant(u"p.m")}));
  ASSERT_EQ(marked.size(), 5u);
  const browser::Json markedWidths = engine("p.m", "offsetWidth");
  tested->page->Evaluate(
      "(() => { const m = document.querySelectorAll('p.m'); m[1].remove(); "
      "document.getElementById('tpl').appendChild(m[2]); })()");
  EXPECT_EQ(ScriptRead(marked[0], u"offsetWidth").AsInt(), markedWidths.at(0).get<int>());
  EXPECT_FALSE(apart(marked[0]));
  EXPECT_EQ(ScriptRead(marked[3], u"offsetWidth").AsInt(), 40);
  EXPECT_FALSE(apart(marked[3]));
  EXPECT_EQ(ScriptRead(marked[4], u"offsetWidth").AsInt(), markedWidths.at(4).get<int>());
  EXPECT_FALSE(NodeExists(VarToDispatch(marked[1].Get()).Get()));
  EXPECT_TRUE(apart(marked[2]));
}

// What a script reads across a search's elements is what the engine answers for each element at
// that moment, in random sessions from a fixed seed: on a page of random elements (widths, hidden
// ones, scrollable ones, titles), searches, runs of reads of one member (forward from anywhere,
// backward, at random), writes through the test objects (a title, a scrollTop the page does not
// count as a change; some read back right after a read of the element before them) and changes the
// page makes itself, interleaved. Each run of reads is checked
// against the engine's answers taken just before it (and nothing else is sent during the run, so
// the reads may come from what was read across).
TEST_F(RealEngineLookups, ReadsAcrossASearchAnswerAsTheEngineInRandomSessions) {
  pw::test::ScratchDir dir;
  std::mt19937 random(7063);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::string body;
  for (int i = 0; i < 240; ++i) {
    const int kind = pick(4);
    const std::string style = "width:" + std::to_string(10 + pick(200)) + "px" + (pick(7) == 0 ? ";display:none" : "") +
                              (kind == 3 ? ";height:20px;overflow:auto" : "");
    const std::string title = pick(3) == 0 ? " title='t" + std::to_string(i) + "'" : "";
    const char* tag = kind == 0 ? "div" : kind == 1 ? "span" : kind == 2 ? "p" : "section";
    body += std::string("<") + tag + " class='k" + std::to_string(pick(3)) + "' style='" + style + "'" + title + ">" +
            (kind == 3 ? "<div style='height:300px'>s</div>" : "x" + std::to_string(i)) + "</" + tag + ">";
  }
  std::ofstream(dir.Utf8File("random.html")) << "<!DOCTYPE html><html><body>" << body << "</body></html>";
  Open("file://" + dir.Utf8File("random.html"));
  const char* selectors[] = {"div", "span, p", ".k1", "section", "body *"};
  const char16_t* members[] = {u"offsetWidth", u"offsetHeight", u"scrollTop", u"title", u"childElementCount"};
  std::string selector = selectors[0];
  auto found = Elements(CallNode(tested->node, u"QuerySelectorAll", {OleVariant(u"div")}));
  std::size_t reads = 0;
  for (int step = 0; step < 120; ++step) {
    const int op = pick(10);
    if (op == 0) {  // a new search
      selector = selectors[pick(5)];
      found = Elements(CallNode(tested->node, u"QuerySelectorAll", {OleVariant(Utf8ToWide(selector))}));
      continue;
    }
    ASSERT_FALSE(found.empty());
    const int target = pick(static_cast<int>(found.size()));
    if (op == 1) {  // a write through a test object
      const auto object = VarToDispatch(found[target].Get());
      if (pick(2) == 0) {
        ASSERT_EQ(pw::test::Put(object.Get(), u"title", OleVariant(u"w" + IntToWide(step))).hr, S_OK);
      } else {
        ASSERT_EQ(pw::test::Put(object.Get(), u"scrollTop", OleVariant(pick(200))).hr, S_OK);
      }
      continue;
    }
    if (op == 3 && found.size() > 1) {
      // A read (which reads the next elements' too), a write to the next element through its test
      // object, and that element read back: as the engine answers it after the write.
      const int before = target == 0 ? static_cast<int>(found.size()) - 1 : target - 1;
      const char16_t* member = pick(2) == 0 ? u"title" : u"scrollTop";
      ScriptRead(found[before], member);
      const OleVariant written = member[0] == u't' ? OleVariant(u"v" + IntToWide(step)) : OleVariant(1 + pick(200));
      ASSERT_EQ(pw::test::Put(VarToDispatch(found[target].Get()).Get(), member, written).hr, S_OK);
      const std::string back = WideToUtf8(ScriptRead(found[target], member).AsString());
      EXPECT_EQ(back, tested->page
                          ->Evaluate("String(document.querySelectorAll('" + selector + "')[" + std::to_string(target) +
                                     "]." + WideToUtf8(member) + ")")
                          .object.value("value", std::string()))
          << "step " << step << ", " << selector << " [" << target << "]." << WideToUtf8(member);
      continue;
    }
    if (op == 2) {  // the page changes itself
      tested->page->Evaluate("document.querySelectorAll('" + selector + "')[" + std::to_string(target) +
                             "].style.width = '" + std::to_string(5 + pick(300)) + "px'");
      continue;
    }
    // A run of reads of one member.
    const char16_t* member = members[pick(5)];
    const browser::Json expected =
        browser::Json::parse(tested->page
                                 ->Evaluate("JSON.stringify(Array.from(document.querySelectorAll('" + selector +
                                            "'), e => String(e." + WideToUtf8(member) + ")))")
                                 .object.value("value", std::string("[]")));
    ASSERT_EQ(expected.size(), found.size());
    const int pattern = pick(3), length = 1 + pick(80);
    for (int k = 0; k < length; ++k) {
      const int n = static_cast<int>(found.size());
      const int i = pattern == 0 ? (target + k) % n : pattern == 1 ? ((target - k) % n + n) % n : pick(n);
      ASSERT_EQ(WideToUtf8(ScriptRead(found[i], member).AsString()), expected.at(i).get<std::string>())
          << "step " << step << ", " << selector << " [" << i << "]." << WideToUtf8(member);
      ++reads;
    }
  }
  EXPECT_GT(reads, 1000u);
}

// A loop over a long search's results has the page read its next windows ahead while it takes the
// last one's values; a call between (a write through a result's test object, which a window read
// ahead may already hold) makes the loop read what the page has then. The clock stands still, so
// the windows are kFirstWindow, then kWindowGrowth times larger, and the third and fourth are
// read ahead when the second is answered: a write just before the loop reaches each of them, and
// writes at seeded random places up to 2 000 results ahead of the loop.
TEST_F(RealEngineLookups, AWindowReadAheadGivesWayToACallBetween) {
  pw::test::ScratchDir dir;
  constexpr int kParagraphs = 9000;
  std::string body;
  for (int i = 0; i < kParagraphs; ++i) body += "<p title='t" + std::to_string(i) + "'>x</p>";
  std::ofstream(dir.Utf8File("ahead.html")) << "<!DOCTYPE html><html><body>" << body << "</body></html>";
  Open("file://" + dir.Utf8File("ahead.html"));
  const auto& connection = host.Browsers().Engine().Conn();
  const auto found = Elements(CallNode(tested->node, u"QuerySelectorAll", {OleVariant(u"p")}));
  ASSERT_EQ(found.size(), static_cast<std::size_t>(kParagraphs));
  std::vector<std::string> titles;
  for (int i = 0; i < kParagraphs; ++i) titles.push_back("t" + std::to_string(i));
  const auto write = [&](int i, const std::string& title) {
    titles[i] = title;
    ASSERT_EQ(pw::test::Put(VarToDispatch(found[i].Get()).Get(), u"title", OleVariant(Utf8ToWide(title))).hr, S_OK);
  };
  const auto read = [&](int i) { return WideToUtf8(ScriptRead(found[i], u"title").AsString()); };
  using browser::page_side::kFirstWindow;
  using browser::page_side::kWindowGrowth;
  constexpr int kThird = static_cast<int>(kFirstWindow * (1 + kWindowGrowth));
  constexpr int kFourth = kThird + static_cast<int>(kFirstWindow * kWindowGrowth * kWindowGrowth);
  static_assert(kFourth < kParagraphs);
  for (int run = 0; run < 2; ++run) {
    tested->page->Evaluate("document.body.title = 'r" + std::to_string(run) + "'");  // the search's texts go
    for (int i = 0; i < kParagraphs; ++i) {
      if (i == kThird || i == kFourth) write(i, "w" + std::to_string(run));
      const auto before = connection.CallsSent();
      ASSERT_EQ(read(i), titles[i]) << "run " << run << " [" << i << "]";
      // The second window's call, and the third's and fourth's sent ahead.
      if (i == kFirstWindow) EXPECT_EQ(connection.CallsSent() - before, 3) << run;
    }
  }
  std::mt19937 random(4410);
  int writes = 0;
  for (int run = 0; run < 2; ++run) {
    for (int i = 0; i < kParagraphs; ++i) {
      if (random() % 300 == 0) {
        const int j = std::min(kParagraphs - 1, i + static_cast<int>(random() % 2000));
        write(j, "w" + std::to_string(run) + "." + std::to_string(i));
        ++writes;
      }
      ASSERT_EQ(read(i), titles[i]) << "run " << run << " [" << i << "]";
    }
  }
  EXPECT_GT(writes, 20);
}

// The four lookups on a page of 3000 links and 27 nested lists: each answers in one evaluation
// (no engine handle per element, no level of the page read), and the results carry their text,
// href, id and class from it: reading them all costs nothing more while the document is
// unchanged; once it changed the reads answer the new state. A value is read at each call.
TEST_F(RealEngineLookups, SearchesAnswerInOneRoundTripAndCarryWhatScriptsRead) {
  Open("file://" + pw::test::SourceDir() + "/examples/web/pages.html");
  const auto& connection = host.Browsers().Engine().Conn();
  CallNode(tested->node, u"EvaluateXPath", {OleVariant(u"count(//a)"), OleVariant(false)});  // the document object
  const int refreshes = tested->node->RefreshCount();
  const auto calls = [&](const std::function<OleVariant()>& search, OleVariant& result) {
    const auto before = connection.CallsSent();
    result = search();
    return connection.CallsSent() - before;
  };
  OleVariant links, byPath, deep;
  EXPECT_EQ(calls([&] { return CallNode(tested->node, u"QuerySelectorAll", {OleVariant(u"a.toc")}); }, links), 1);
  EXPECT_EQ(calls(
                [&] {
                  return CallNode(tested->node, u"EvaluateXPath", {OleVariant(u"//a"), OleVariant(false)});
                },
                byPath),
            1);
  EXPECT_EQ(calls(
                [&] {
                  return CallNode(tested->node, u"FindChildByXPath", {OleVariant(u"//span"), OleVariant(false)});
                },
                deep),
            1);
  EXPECT_EQ(tested->node->RefreshCount(), refreshes);
  const auto all = Elements(links);
  ASSERT_EQ(all.size(), 3000u);
  EXPECT_EQ(Elements(byPath).size(), 3000u);
  auto bottom = VarToDispatch(deep.Get());
  ASSERT_TRUE(QueryAs<IpwSysNode>(bottom.Get()));
  EXPECT_EQ(NodeText(bottom.Get(), u"innerText"), u"\u6700\u4e0b\u5c64");
  const WideString name = DispInvoke(bottom.Get(), u"FullName", {}).AsString();
  EXPECT_NE(name.find(u".Panel(\"deep\").List(0).ListItem(0).List(0)"), WideString::npos) << WideToUtf8(name);
  EXPECT_TRUE(name.ends_with(u".Panel(\"bottom\")")) << WideToUtf8(name);
  // Every result's text, href, id and class: no round trip.
  auto before = connection.CallsSent();
  for (std::size_t i = 0; i < all.size(); ++i) {
    auto link = VarToDispatch(all[i].Get());
    ASSERT_TRUE(QueryAs<IpwSysNode>(link.Get()));
    ASSERT_EQ(NodeText(link.Get(), u"innerText"), u"\u7b2c" + IntToWide(static_cast<std::int32_t>(i)) + u"\u7ae0");
    ASSERT_EQ(NodeText(link.Get(), u"textContent"), u"\u7b2c" + IntToWide(static_cast<std::int32_t>(i)) + u"\u7ae0");
    ASSERT_EQ(NodeText(link.Get(), u"id"), u"link" + IntToWide(static_cast<std::int32_t>(i)));
    ASSERT_EQ(NodeText(link.Get(), u"className"), u"toc");
    ASSERT_TRUE(NodeText(link.Get(), u"href").ends_with(u"#part" + IntToWide(static_cast<std::int32_t>(i))));
  }
  EXPECT_EQ(connection.CallsSent() - before, 0);
  // The page changes a text: the next read asks whether the document changed, and reads anew.
  tested->page->Evaluate("document.getElementById('link3').textContent = 'changed'");
  EXPECT_EQ(NodeText(VarToDispatch(all[3].Get()).Get(), u"innerText"), u"changed");
  EXPECT_EQ(NodeText(VarToDispatch(all[4].Get()).Get(), u"textContent"),
            u"\u7b2c"
            u"4\u7ae0");
  // A value is the element's at each read: what the page's script set (no change the page
  // counts), what a put wrote, what keys typed.
  tested->page->Evaluate("document.body.insertAdjacentHTML('beforeend', \"<input id='field' value='start'>\")");
  auto field = VarToDispatch(CallNode(tested->node, u"QuerySelector", {OleVariant(u"#field")}).Get());
  ASSERT_TRUE(QueryAs<IpwSysNode>(field.Get()));
  EXPECT_EQ(NodeText(field.Get(), u"value"), u"start");
  tested->page->Evaluate("document.getElementById('field').value = 'set by the page'");
  EXPECT_EQ(NodeText(field.Get(), u"value"), u"set by the page");
  {
    const char16_t* names[] = {u"value"};
    DISPID id = DISPID_UNKNOWN;
    ASSERT_EQ(field->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
    OleVariant empty(u"");
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{empty.Ptr(), &put, 1, 1};
    ASSERT_EQ(field->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr), S_OK);
  }
  EXPECT_EQ(NodeText(field.Get(), u"value"), u"");
  const OleVariant keys[] = {OleVariant(u"abc")};
  DispInvoke(field.Get(), u"Keys", keys);
  EXPECT_EQ(NodeText(field.Get(), u"value"), u"abc");
}

// A form whose controls' names shadow its own "id" and "name" is named by its attributes: its
// controls' test objects are placed and named as the page's tree names them.
TEST_F(RealEngineLookups, AFormWhoseControlsShadowItsIdIsNamedByItsAttributes) {
  pw::test::ScratchDir dir;
  std::ofstream(dir.Utf8File("form.html"))
      << "<!DOCTYPE html><html><body><form id='g' name='n'><input name='id'><input name='name'></form>"
         "<form name='m'><input name='id'></form></body></html>";
  Open("file://" + dir.Utf8File("form.html"));
  const auto found = Elements(CallNode(tested->node, u"QuerySelectorAll", {OleVariant(u"input")}));
  ASSERT_EQ(found.size(), 3u);
  const WideString page = tested->node->FullNameText();
  const WideString expected[] = {page + u".Form(\"g\").Textbox(\"id\")", page + u".Form(\"g\").Textbox(\"name\")",
                                 page + u".Form(\"m\").Textbox(\"id\")"};
  for (std::size_t i = 0; i < found.size(); ++i)
    EXPECT_EQ(DispInvoke(VarToDispatch(found[i].Get()).Get(), u"FullName", {}).AsString(), expected[i]) << i;
  const auto forms = Elements(CallNode(tested->node, u"QuerySelectorAll", {OleVariant(u"form")}));
  ASSERT_EQ(forms.size(), 2u);
  EXPECT_EQ(NodeText(VarToDispatch(forms[0].Get()).Get(), u"idStr"), u"g");
  EXPECT_EQ(NodeText(VarToDispatch(forms[1].Get()).Get(), u"idStr"), u"");
  // The tree read from the page gives the same nodes.
  tested->node->Refresh();
  auto form = tested->node->Children();
  ASSERT_EQ(form.size(), 2u);
  EXPECT_EQ(form[0]->FullNameText(), page + u".Form(\"g\")");
  EXPECT_EQ(form[1]->FullNameText(), page + u".Form(\"m\")");
}

// A found link's href is its element's, whatever its attribute holds: plain fragments, fragments
// the address writes otherwise, paths, other addresses, none; on a page without a base, with a
// base elsewhere, and with a getter of the page's own (for every link, and on one link itself),
// which the host's world apart does not see: the engine's own getter answers there.
TEST_F(RealEngineLookups, AFoundLinksHrefIsItsElements) {
  pw::test::ScratchDir dir;
  const std::string links =
      "<a href='#s1'>1</a><a href='#Part_2.x~-y'>2</a><a href='#'>3</a><a href='#a b'>4</a>"
      "<a href='#%41'>5</a><a href='#\xc3\xbc'>6</a><a href=' #pad '>7</a><a href='#&quot;q&quot;'>8</a>"
      "<a href='other.html#s1'>9</a><a href='../up/x.html'>10</a><a href='?q=1#f'>11</a>"
      "<a href='http://127.0.0.1:9/far#s1'>12</a><a href=''>13</a><a>14</a><a id='own' href='#own'>15</a>"
      "<map name='m'><area href='#s2' alt='area'></map><a href='#tab&#9;bed'>16</a>";
  const std::pair<const char*, const char*> pages[] = {
      {"plain.html", ""},
      {"based.html", "<base href='http://127.0.0.1:9/base/dir/page.html?x#top'>"},
      {"getter.html",
       "<script>const g = Object.getOwnPropertyDescriptor(HTMLAnchorElement.prototype, 'href');"
       "Object.defineProperty(HTMLAnchorElement.prototype, 'href', {get() { return 'got:' + g.get.call(this); },"
       " configurable: true});</script>"},
      {"own.html",
       "<script>addEventListener('DOMContentLoaded', () => Object.defineProperty("
       "document.getElementById('own'), 'href', {value: 'own value'}));</script>"},
  };
  for (const auto& [name, head] : pages) {
    SCOPED_TRACE(name);
    std::ofstream(dir.Utf8File(name)) << "<!DOCTYPE html><html><head><meta charset='utf-8'>" << head << "</head><body>"
                                      << links << "</body></html>";
    Open("file://" + dir.Utf8File(name) + "#start");
    const auto found = Elements(CallNode(tested->node, u"QuerySelectorAll", {OleVariant(u"a, area")}));
    const browser::Json expected = browser::Json::parse(
        tested->page
            ->EvaluateApart("JSON.stringify(Array.from(document.querySelectorAll('a, area'), e => String(e.href)))")
            .object.value("value", std::string("[]")));
    ASSERT_EQ(found.size(), expected.size());
    ASSERT_EQ(found.size(), 17u);
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(WideToUtf8(NodeText(VarToDispatch(found[i].Get()).Get(), u"href")), expected[i].get<std::string>())
          << "link " << i;
    }
  }
}

// A search whose answer is long comes in batches, each asked for while the host reads the one
// before: on a page of 6 000 links with random texts (a fixed seed; quotes, backslashes, other
// scripts, characters outside the first plane, some texts too long to carry) and random ids,
// classes and addresses, every test object answers what the engine answers for its element, in
// the engine's order, its carried values without another round trip; the search takes a handful
// of round trips, not one per element, and leaves nothing kept on the page.
TEST_F(RealEngineLookups, ALongSearchComesInBatchesAndAnswersAsTheEngine) {
  pw::test::ScratchDir dir;
  std::mt19937 random(6312);
  const std::vector<std::string> snippets = {
      "a", "Zz", " ", "\"", "\\", "'", "<b>x</b>", "\xc3\xa9", "\xe7\xac\xac", "\xf0\x9f\x98\x80", "&amp;", "1", "-"};
  std::string html = "<!DOCTYPE html><html><head><meta charset='utf-8'></head><body><ul>";
  constexpr int kLinks = 6000;
  for (int i = 0; i < kLinks; ++i) {
    std::string text;
    const int length = random() % 500 == 0 ? 12000 : 1 + static_cast<int>(random() % 24);
    while (static_cast<int>(text.size()) < length) text += snippets[random() % snippets.size()];
    html += "<li><a";
    if (random() % 3 == 0) html += " id='l" + std::to_string(i) + "'";
    if (random() % 4 == 0) html += " class='c" + std::to_string(random() % 5) + "'";
    const int kind = static_cast<int>(random() % 4);
    if (kind == 0) html += " href='#s" + std::to_string(i) + "'";
    if (kind == 1) html += " href='other.html?i=" + std::to_string(i) + "'";
    if (kind == 2) html += " href='http://127.0.0.1:9/far/" + std::to_string(i) + "'";
    html += ">" + text + "</a></li>";
  }
  html += "</ul></body></html>";
  std::ofstream(dir.Utf8File("long.html")) << html;
  Open("file://" + dir.Utf8File("long.html"));
  const auto& connection = host.Browsers().Engine().Conn();
  CallNode(tested->node, u"QuerySelectorAll", {OleVariant(u"#none")});  // the document object
  auto before = connection.CallsSent();
  const auto found = Elements(CallNode(tested->node, u"QuerySelectorAll", {OleVariant(u"a")}));
  const auto calls = connection.CallsSent() - before;
  EXPECT_GT(calls, 2);  // in batches
  EXPECT_LT(calls, 60);
  // The test's own read of the 6 000 links (about a megabyte) waits as long as the test would.
  const browser::Json expected =
      browser::Json::parse(pw::test::OwnPageValue(*tested->page,
                                                  "JSON.stringify(Array.from(document.querySelectorAll('a'), "
                                                  "a => [a.innerText, a.textContent, a.href, a.id, a.className]))")
                               .get<std::string>());
  ASSERT_EQ(found.size(), static_cast<std::size_t>(kLinks));
  ASSERT_EQ(expected.size(), found.size());
  // The carried values (the texts up to 4096 characters, the text properties that are not empty)
  // answer while the search's read holds (browser/page_side/fresh_reads.h); the engine's own
  // evaluation above was another call, so each member is read across the search's elements
  // instead, in windows that grow (64, 512, 4096, 8192).
  before = connection.CallsSent();
  std::vector<std::size_t> longTexts;
  std::int64_t empty = 0, reads = 0;
  const char16_t* const kProperties[] = {u"href", u"id", u"className"};
  for (std::size_t i = 0; i < found.size(); ++i) {
    auto link = VarToDispatch(found[i].Get());
    ASSERT_TRUE(QueryAs<IpwSysNode>(link.Get())) << i;
    const auto& e = expected[i];
    if (Utf8ToWide(e[1].get_ref<const std::string&>()).size() > 4096) {
      longTexts.push_back(i);
    } else {
      ASSERT_EQ(WideToUtf8(NodeText(link.Get(), u"innerText")), e[0].get<std::string>()) << i;
      ASSERT_EQ(WideToUtf8(NodeText(link.Get(), u"textContent")), e[1].get<std::string>()) << i;
      reads += 2;
    }
    for (std::size_t k = 0; k < 3; ++k) {
      if (e[2 + k].get_ref<const std::string&>().empty()) {
        ++empty;
        continue;
      }
      ASSERT_EQ(WideToUtf8(NodeText(link.Get(), kProperties[k])), e[2 + k].get<std::string>()) << i;
      ++reads;
    }
  }
  // The host's clock here is the stepping one, which stands still while the loop runs: no read
  // goes old, so how many calls the loop costs does not depend on the machine's pace or load (the
  // real time it took has nothing to do with it). A member read at every element takes four
  // windows over the 6 000, each with at most two read ahead in vain; one read only where it is
  // not empty (id, className) starts with a first window again after a gap at a window's end.
  // Far fewer calls than one per hundred reads (a loop whose windows never grew would cost more).
  EXPECT_LE((connection.CallsSent() - before) * 100, reads);
  EXPECT_GT(empty, 0);
  ASSERT_FALSE(longTexts.empty());
  for (const std::size_t i : longTexts) {
    auto link = VarToDispatch(found[i].Get());
    EXPECT_EQ(WideToUtf8(NodeText(link.Get(), u"innerText")), expected[i][0].get<std::string>()) << i;
    EXPECT_EQ(WideToUtf8(NodeText(link.Get(), u"textContent")), expected[i][1].get<std::string>()) << i;
  }
  for (std::size_t i = 0; i < 100; ++i) {  // an empty one is read where the element's node is placed
    auto link = VarToDispatch(found[i].Get());
    for (std::size_t k = 0; k < 3; ++k)
      EXPECT_EQ(WideToUtf8(NodeText(link.Get(), kProperties[k])), expected[i][2 + k].get<std::string>()) << i;
  }
  EXPECT_EQ(
      tested->page->Evaluate("window.__pwFoundLists ? window.__pwFoundLists.map.size : 0").object.value("value", -1),
      0);
}

// What a search carries of each element's text properties (id, className, type, title, alt, href,
// src, and nameStr, the name attribute, where the element has no name property of its own: the
// test object's Name then stands for both) is what the element answers, read by the engine, on
// elements of many kinds: attributes present, absent and empty, a form whose controls' names shadow
// its own properties, inputs without a type, an element with a getter of its own class and one
// with an own property, SVG, an element whose attribute names are odd; and on a page of random
// elements made from a fixed seed.
TEST_F(RealEngineLookups, AFoundElementsTextPropertiesAreItsElements) {
  pw::test::ScratchDir dir;
  const std::string body =
      "<div id='d' class='c1 c2' title='t' name='n'>div</div><div>plain</div><span class='' id=''>empty</span>"
      "<form name='f'><input name='id'><input name='title' type='checkbox'><input name='name'></form>"
      "<form id='g' title='gt'><input name='id'><input name='className'></form>"
      "<input><input type='bogus' value='v'><button>b</button><button type='reset' name='r'>r</button>"
      "<select name='s'><option>o</option></select><select multiple><option>m</option></select><textarea></textarea>"
      "<img alt='pic' src='x.png'><img><img src=''><iframe name='fr' srcdoc='<p>in</p>'></iframe>"
      "<a href='#s1' title='a'>a1</a><a>a2</a><a href='other.html' name='an' id='ai'>a3</a>"
      "<area href='#s2' alt='ar'><embed type='text/x-none' src='none.bin'>"
      "<ol type='a'><li type='i' value='2'>li</li></ol><object type='text/plain' name='ob'></object>"
      "<custom-t title='attr'>custom</custom-t><p id='own'>own</p><svg><circle class='sc' id='ci'/></svg>"
      "<div data-x='1' constructor='c' __proto__='p' hasOwnProperty='h'>odd</div>";
  const std::string script =
      "<script>customElements.define('custom-t', class extends HTMLElement { get title() { return 'own title'; } });"
      "addEventListener('DOMContentLoaded', () => Object.defineProperty(document.getElementById('own'), 'id', "
      "{value: 'own id'}));</script>";
  // A page of random elements from a fixed seed: tags of many kinds, each attribute present or
  // not, empty or not, with values that are and are not addresses (identifiers and names unique).
  std::mt19937 random(1063);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const char* const tags[] = {"div", "span",   "a",     "img",   "input", "button", "select", "textarea",
                              "p",   "object", "embed", "label", "ol",    "li",     "h2",     "table"};
  const char* const attributes[] = {"id", "name", "class", "title", "alt", "src", "href", "type"};
  const char* const values[] = {"", "x", "#f1", "a b", "other.html", "../up/p.png", "TEXT", "&amp;q", "checkbox", "#"};
  std::string randomBody = "<map name='m'>";
  for (int i = 0; i < 300; ++i) {
    const std::string tag = i % 25 == 0 ? "area" : tags[pick(std::size(tags))];
    std::string element = "<" + tag;
    for (const std::string a : attributes) {
      if (pick(3) != 0) continue;
      std::string value = values[pick(std::size(values))];
      if ((a == "id" || a == "name") && !value.empty()) value += "_" + std::to_string(i);  // each element its own
      element += " " + a + "='" + value + "'";
    }
    element += tag == "img" || tag == "input" || tag == "embed" || tag == "area"
                   ? ">"
                   : ">t" + std::to_string(i) + "</" + tag + ">";
    randomBody += element;
  }
  randomBody += "</map>";
  const auto check = [&](const std::string& file, const std::string& head, const std::string& page, std::size_t least) {
    SCOPED_TRACE(file);
    std::ofstream(dir.Utf8File(file)) << "<!DOCTYPE html><html><head><meta charset='utf-8'>" << head << "</head><body>"
                                      << page << "</body></html>";
    Open("file://" + dir.Utf8File(file));
    // ("name" is the test object's own Name.)
    const char16_t* names[] = {u"id", u"className", u"type", u"title", u"alt", u"href", u"src"};
    const auto found = Elements(CallNode(tested->node, u"QuerySelectorAll", {OleVariant(u"body *")}));
    // As the engine's own getters answer them (the host's world apart, which the page's getters
    // and own properties do not reach).
    const browser::Json expected = browser::Json::parse(
        tested->page
            ->EvaluateApart(
                "JSON.stringify(Array.from(document.querySelectorAll('body *'), e => ['name' in e ? null : "
                "e.getAttribute('name') || '', "
                "...['id', 'className', 'type', 'title', 'alt', 'href', 'src'].map(p => { "
                "try { const v = e[p]; return typeof v === 'string' ? v : ''; } catch (x) { return ''; } })]))")
            .object.value("value", std::string("[]")));
    ASSERT_EQ(found.size(), expected.size());
    ASSERT_GT(found.size(), least);
    // The search's own answer carries each property that is not empty, as a full read of the
    // element gives it (the helper reads only the attributes an element has where it can).
    const browser::Json answer = browser::Json::parse(
        tested->page
            ->Evaluate(
                "(() => { const l = Array.from(document.querySelectorAll('body *')); return JSON.stringify([(" +
                host::FoundElementsHelper() +
                ").call(document, l), l.map(e => { const p = {}; const n = e.getAttribute('name'); "
                "if (n) p.nameStr = n; if (typeof e.id !== 'string' && e.getAttribute('id')) "
                "p.idStr = e.getAttribute('id'); for (const k of ['id', 'name', 'className', 'type', 'title', 'alt', "
                "'href', 'src']) { try { const v = e[k]; if (typeof v === 'string' && v !== '') p[k] = v; } "
                "catch (x) {} } return p; })]); })()")
            .object.value("value", std::string("[]")));
    ASSERT_TRUE(answer.is_array() && answer.size() == 2 && answer[0].is_string()) << answer.dump();
    const auto parsed = browser::page_side::ParseFoundElements(answer[0].get<std::string>());
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->elements.size(), found.size());
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_EQ(parsed->elements[i].second.at(3), answer[1][i]) << i;
    // Every one, the empty ones too (asked for where the element's place is needed).
    for (std::size_t i = 0; i < found.size(); ++i) {
      auto element = VarToDispatch(found[i].Get());
      const std::string tag = WideToUtf8(NodeText(element.Get(), u"tagName"));
      if (expected[i][0].is_string()) {
        EXPECT_EQ(WideToUtf8(NodeText(element.Get(), u"nameStr")), expected[i][0].get<std::string>())
            << i << " " << tag;
      }
      for (std::size_t p = 0; p < std::size(names); ++p)
        EXPECT_EQ(WideToUtf8(NodeText(element.Get(), names[p])), expected[i][p + 1].get<std::string>())
            << i << " " << tag << " " << WideToUtf8(names[p]);
    }
  };
  check("kinds.html", script, body, 30);
  check("random.html", "", randomBody, 300);
}

// What a search's elements keep on the page between searches (their identifiers, textContent and
// text properties) answers as a search that keeps nothing, in random sessions of the page changing
// itself: attributes set and removed, text changed and added, elements added and moved, the
// document's address and base changed, own getters defined and dropped on elements and their
// prototypes, a form's control renamed. After each change both searches read the same elements in
// the same evaluation; their answers are equal. Now and then a search through the host is read
// through its test objects and compared with the engine's own answer.
TEST_F(RealEngineLookups, WhatASearchKeepsOnThePageAnswersAsASearchAnewInRandomSessions) {
  pw::test::ScratchDir dir;
  std::mt19937 random(2917);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const char* const tags[] = {"div", "span", "a", "img", "input", "p", "label", "li"};
  const char* const attributes[] = {"id", "name", "class", "title", "alt", "src", "href", "type"};
  const char* const values[] = {"", "x", "#f1", "a b", "other.html", "../up/p.png", "TEXT", "checkbox", "#", "q?r=1"};
  std::string body = "<form id='f'><input name='x'><input name='title'></form><ul>";
  for (int i = 0; i < 120; ++i) {
    const std::string tag = tags[pick(std::size(tags))];
    std::string element = "<" + tag;
    for (const std::string a : attributes)
      if (pick(3) == 0) element += " " + a + "='" + values[pick(std::size(values))] + "'";
    element += tag == "img" || tag == "input" ? ">" : "><b>t" + std::to_string(i) + "</b> u</" + tag + ">";
    body += element;
  }
  body += "</ul>";
  std::ofstream(dir.Utf8File("kept.html"))
      << "<!DOCTYPE html><html><head><meta charset='utf-8'></head><body>" << body << "</body></html>";
  Open("file://" + dir.Utf8File("kept.html"));
  const std::string kept = host::FoundElementsHelper();
  // The same helper keeping nothing: another window key, and no observer to keep by.
  std::string anew = kept;
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"'__pwFoundKept'", "'__pwTestKeptNothing'"},
                                 {"const Observer = w.MutationObserver;", "const Observer = null;"}}) {
    const auto at = anew.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    anew.replace(at, from.size(), to);
  }
  const char* const selectors[] = {"a", "body *", "form, input", "span, img, li", "[title]", "ul > *"};
  const auto value = [&] { return std::string(values[pick(std::size(values))]); };
  std::size_t compared = 0, readThrough = 0;
  for (int step = 0; step < 200; ++step) {
    const std::string a = std::to_string(pick(1000)), b = std::to_string(pick(1000));
    const std::string l = "const l = Array.from(document.body.querySelectorAll('*')); const e = l[" + a +
                          " % l.length], o = l[" + b + " % l.length]; ";
    std::string change;
    switch (pick(14)) {
      case 0:
      case 1: change = "e.setAttribute('" + std::string(attributes[pick(8)]) + "', '" + value() + "');"; break;
      case 2: change = "e.removeAttribute('" + std::string(attributes[pick(8)]) + "');"; break;
      case 3:
        change =
            "const t = Array.from(e.querySelectorAll('*')).concat([e]).flatMap(x => Array.from(x.childNodes))"
            ".find(n => n.nodeType === 3); if (t) t.data = 'd" +
            b + "'; else e.appendChild(document.createTextNode('n" + b + "'));";
        break;
      case 4: change = "e.appendChild(document.createTextNode(' m" + b + "'));"; break;
      case 5:
        change = "const n = document.createElement('" + std::string(tags[pick(std::size(tags))]) +
                 "'); n.setAttribute('title', 'new" + b + "'); n.textContent = 'new " + b + "'; e.appendChild(n);";
        break;
      case 6: change = "try { e.appendChild(o); } catch (x) {}"; break;
      case 7: {
        const char* const addresses[] = {"#h", "?q=", "p", "../up/"};
        change = "try { history.pushState(null, '', '" + std::string(addresses[pick(4)]) + b + "'); } catch (x) {}";
        break;
      }
      case 8:
        change = pick(2) == 0 ? "let base = document.querySelector('base'); if (!base) { base = "
                                "document.createElement('base'); document.head.appendChild(base); } "
                                "base.setAttribute('href', '" +
                                    std::string(pick(2) == 0 ? "http://127.0.0.1/b/" : "sub/") + "');"
                              : "const base = document.querySelector('base'); if (base) base.remove();";
        break;
      case 9:
        change = "Object.defineProperty(e, '" + std::string(pick(2) == 0 ? "title" : "className") +
                 "', {get() { return 'own" + b + "'; }, configurable: true});";
        break;
      case 10: change = "for (const x of l) for (const k of Object.getOwnPropertyNames(x)) delete x[k];"; break;
      case 11:
        change = pick(2) == 0 ? "Object.defineProperty(HTMLSpanElement.prototype, 'title', {get() { return 'proto" + b +
                                    "'; }, configurable: true});"
                              : "delete HTMLSpanElement.prototype.title;";
        break;
      case 12: change = "document.forms[0].elements[0].setAttribute('name', " + b + " % 2 ? 'id' : 'x');"; break;
      default: change = "if (e.tagName === 'INPUT') e.type = '" + value() + "'; else e.dataset.t = '" + b + "';"; break;
    }
    tested->page->Evaluate("(() => { " + l + change + " })()");
    const std::string selector = selectors[pick(std::size(selectors))];
    const browser::Json both =
        browser::Json::parse(tested->page
                                 ->Evaluate("(() => { const l = Array.from(document.querySelectorAll('" + selector +
                                            "')); return JSON.stringify([(" + kept + ").call(document, l), (" + anew +
                                            ").call(document, l)]); })()")
                                 .object.value("value", std::string("[]")));
    ASSERT_TRUE(both.is_array() && both.size() == 2) << both.dump();
    // The answers alike but for when the page read them.
    const auto untimed = [](const browser::Json& answer) {
      if (!answer.is_string()) return answer;
      browser::Json parsed = browser::Json::parse(answer.get<std::string>());
      parsed.erase("t");
      return parsed;
    };
    ASSERT_EQ(untimed(both[0]), untimed(both[1])) << "step " << step << ": " << change << " then " << selector;
    if (both[0].is_string()) ++compared;  // (null: an element without a test object)
    if (step % 25 != 24) continue;
    // Through the host: its search, each element's texts and title read through its test object.
    const auto found = Elements(CallNode(tested->node, u"QuerySelectorAll", {OleVariant(Utf8ToWide(selector))}));
    // As the engine's own getters answer them (the host's world apart).
    const browser::Json expected = browser::Json::parse(
        tested->page
            ->EvaluateApart("JSON.stringify(Array.from(document.querySelectorAll('" + selector +
                            "'), e => [e.textContent, e.innerText, typeof e.title === 'string' ? e.title : null]))")
            .object.value("value", std::string("[]")));
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      const char16_t* members[] = {u"textContent", u"innerText", u"title"};
      for (std::size_t m = 0; m < 3; ++m) {
        if (!expected[i][m].is_string()) continue;  // a form's control named "title"
        const OleVariant read = ScriptRead(found[i], members[m]);
        ASSERT_EQ(read.Type(), VT_BSTR) << "step " << step << " [" << i << "]." << WideToUtf8(members[m]);
        EXPECT_EQ(WideToUtf8(read.AsString()), expected[i][m].get<std::string>())
            << "step " << step << " [" << i << "]." << WideToUtf8(members[m]);
      }
      ++readThrough;
    }
  }
  EXPECT_GT(compared, 150u);
  EXPECT_GT(readThrough, 50u);
}

// An element's test object answers every member of its element that it does not define itself,
// through every search and the object tree: reads compared with the engine's own answer for the
// element, writes and calls seen on the page, elements answered as test objects and other objects
// as page objects, an unknown name refused; a read after the page changed itself answers the new
// state. The page object gives its document.
TEST_F(RealEngineLookups, AnElementsTestObjectAnswersEveryMemberOfItsElement) {
  pw::test::ScratchDir dir;
  std::ofstream(dir.Utf8File("members.html"))
      << "<!DOCTYPE html><html><head><title>Members</title></head><body>"
         "<table id='tbl' class='table' summary='Sum here'><tr><td id='cell'>c</td></tr></table>"
         "<div id='d' class='dialog open' style='width:50px' data-role='dialog' title='tip'>hi<span "
         "id='s'>x</span></div>"
         "<div id='scroller' style='height:30px;overflow:auto'><div style='height:300px'>tall</div></div>"
         "<input id='box' type='checkbox'><input id='field' value='v'>"
         "<select id='sel'><option>a</option><option selected>b</option></select>"
         "<script>function grow() { const d = document.getElementById('d'); d.style.width = '120px';"
         " d.firstChild.textContent = 'grown'; }</script></body></html>";
  Open("file://" + dir.Utf8File("members.html"));
  Attach(tested->node, MakeObject<TpwWebObjectLocator>(Manager()), IpwWebObjectLocator::iid);
  // The element of an id through each road a script takes to it.
  using Road = std::function<ComPtr<IDispatch>(const std::string& id)>;
  const auto first = [](const OleVariant& v) {
    auto items = Elements(v);
    return items.empty() ? ComPtr<IDispatch>() : VarToDispatch(items[0].Get());
  };
  const auto xpath = [](const std::string& id) { return Utf8ToWide("//*[@id='" + id + "']"); };
  const std::pair<const char*, Road> roads[] = {
      {"QuerySelector",
       [&](const std::string& id) {
         return VarToDispatch(CallNode(tested->node, u"QuerySelector", {OleVariant(Utf8ToWide("#" + id))}).Get());
       }},
      {"QuerySelectorAll",
       [&](const std::string& id) {
         return first(CallNode(tested->node, u"QuerySelectorAll", {OleVariant(Utf8ToWide("#" + id))}));
       }},
      {"Find",
       [&](const std::string& id) {
         return VarToDispatch(
             CallNode(tested->node, u"Find", {OleVariant(u"idStr"), OleVariant(Utf8ToWide(id))}).Get());
       }},
      {"EvaluateXPath",
       [&](const std::string& id) {
         return first(CallNode(tested->node, u"EvaluateXPath", {OleVariant(xpath(id)), OleVariant(false)}));
       }},
      {"FindChildByXPath",
       [&](const std::string& id) {
         return VarToDispatch(
             CallNode(tested->node, u"FindChildByXPath", {OleVariant(xpath(id)), OleVariant(false)}).Get());
       }},
      {"the object tree",
       [&](const std::string& id) -> ComPtr<IDispatch> {
         std::int32_t count = 0;
         tested->node->GetChildCount(&count);
         for (const auto& child : tested->node->Children())
           if (host::ElementIdOf(*child).size() && child->MemberValue(u"idStr").AsString() == Utf8ToWide(id))
             return ComPtr<IDispatch>(static_cast<IDispatch*>(static_cast<IpwSysNodeEx*>(child.Get())));
         return nullptr;
       }},
  };
  // A read: the member (with arguments: called), then optionally a member of the object it
  // answered; the engine's answer is the same expression on the element, as text.
  struct Read {
    const char* id;
    const char16_t* member;
    std::vector<OleVariant> args;
    const char16_t* then;  // nullptr: the member's own value
    const char* engine;    // an expression of the element `e`
  };
  const Read reads[] = {
      {"tbl", u"summary", {}, nullptr, "e.summary"},
      {"d", u"offsetWidth", {}, nullptr, "e.offsetWidth"},
      {"d", u"innerHTML", {}, nullptr, "e.innerHTML"},
      {"d", u"outerHTML", {}, nullptr, "e.outerHTML"},
      {"d", u"OFFSETHEIGHT", {}, nullptr, "e.offsetHeight"},  // names ignoring case, as scripts write them
      {"d", u"getAttribute", {OleVariant(u"data-role")}, nullptr, "e.getAttribute('data-role')"},
      {"d", u"hasAttribute", {OleVariant(u"nothing")}, nullptr, "e.hasAttribute('nothing')"},
      {"d", u"style", {}, u"width", "e.style.width"},
      {"d", u"classList", {}, u"length", "e.classList.length"},
      {"d", u"attributes", {}, u"length", "e.attributes.length"},
      {"d", u"dataset", {}, u"role", "e.dataset.role"},
      {"d", u"ownerDocument", {}, u"title", "e.ownerDocument.title"},
      {"d", u"childElementCount", {}, nullptr, "e.childElementCount"},
      {"d", u"scrollTop", {}, nullptr, "e.scrollTop"},
      {"sel", u"selectedIndex", {}, nullptr, "e.selectedIndex"},
      {"field", u"disabled", {}, nullptr, "e.disabled"},
      {"box", u"checked", {}, nullptr, "e.checked"},
  };
  const auto text = [](const OleVariant& v) {
    if (v.Type() == VT_BOOL) return WideString(v.AsBool() ? u"true" : u"false");
    return v.AsString();
  };
  for (const auto& [roadName, road] : roads) {
    SCOPED_TRACE(roadName);
    for (const auto& r : reads) {
      SCOPED_TRACE(WideToUtf8(r.member));
      auto element = road(r.id);
      ASSERT_TRUE(element && QueryAs<IpwSysNode>(element.Get())) << "a test object";
      OleVariant value = DispInvoke(element.Get(), r.member, r.args);
      if (r.then) {
        auto object = VarToDispatch(value.Get());
        ASSERT_TRUE(object) << "a page object";
        EXPECT_FALSE(QueryAs<IpwSysNode>(object.Get()));
        value = DispInvoke(object.Get(), r.then, {});
      }
      const std::string engine = tested->page
                                     ->Evaluate("(() => { const e = document.getElementById('" + std::string(r.id) +
                                                "'); return String(" + r.engine + "); })()")
                                     .object.value("value", std::string());
      EXPECT_EQ(WideToUtf8(text(value)), engine);
    }
    // An element it answers is its test object.
    auto d = road("d");
    const OleVariant selector[] = {OleVariant(u"#s")};
    auto span = VarToDispatch(DispInvoke(d.Get(), u"querySelector", selector).Get());
    ASSERT_TRUE(span && QueryAs<IpwSysNode>(span.Get())) << "a test object";
    EXPECT_EQ(NodeText(span.Get(), u"idStr"), u"s");
    auto up = VarToDispatch(DispInvoke(span.Get(), u"parentElement", {}).Get());
    EXPECT_TRUE(SameObject(up.Get(), d.Get()));
    // An element without a test object (the body) is an object of the page.
    auto body = VarToDispatch(DispInvoke(d.Get(), u"parentElement", {}).Get());
    ASSERT_TRUE(body);
    EXPECT_FALSE(QueryAs<IpwSysNode>(body.Get()));
    EXPECT_EQ(NodeText(body.Get(), u"tagName"), u"BODY");
    // A test object as an argument is its element.
    const OleVariant other[] = {OleVariant(span.Get())};
    EXPECT_TRUE(DispInvoke(d.Get(), u"contains", other).AsBool());
    // The test object's own members keep their meaning.
    EXPECT_EQ(NodeText(d.Get(), u"ObjectType"), u"Panel");
    EXPECT_EQ(NodeText(d.Get(), u"idStr"), u"d");
    // A name the element does not have.
    HRESULT hr = S_OK;
    pw::test::IdOf(d.Get(), u"noSuchMember", &hr);
    EXPECT_EQ(hr, DISP_E_UNKNOWNNAME);
  }

  // Writes and calls reach the page.
  auto d = roads[0].second("d");
  auto scroller = roads[2].second("scroller");
  auto box = roads[3].second("box");
  auto field = roads[1].second("field");
  const auto engine = [&](const std::string& expression) {
    return tested->page->Evaluate("String(" + expression + ")").object.value("value", std::string());
  };
  EXPECT_EQ(pw::test::Put(scroller.Get(), u"scrollTop", OleVariant(40)).hr, S_OK);
  EXPECT_EQ(engine("document.getElementById('scroller').scrollTop"), "40");
  EXPECT_EQ(DispInvoke(scroller.Get(), u"scrollTop", {}).AsInt(), 40);
  EXPECT_EQ(pw::test::Put(d.Get(), u"className", OleVariant(u"dialog closed")).hr, S_OK);
  EXPECT_EQ(engine("document.getElementById('d').className"), "dialog closed");
  EXPECT_EQ(NodeText(d.Get(), u"className"), u"dialog closed");
  EXPECT_EQ(pw::test::Put(box.Get(), u"checked", OleVariant(true)).hr, S_OK);
  EXPECT_EQ(engine("document.getElementById('box').checked"), "true");
  EXPECT_EQ(pw::test::Put(field.Get(), u"value", OleVariant(u"w")).hr, S_OK);
  EXPECT_EQ(engine("document.getElementById('field').value"), "w");
  const OleVariant set[] = {OleVariant(u"title"), OleVariant(u"set by a call")};
  DispInvoke(d.Get(), u"setAttribute", set);
  EXPECT_EQ(engine("document.getElementById('d').getAttribute('title')"), "set by a call");
  DispInvoke(field.Get(), u"focus", {});
  EXPECT_EQ(engine("document.activeElement.id"), "field");
  DispInvoke(d.Get(), u"scrollIntoView", {});
  // A write of a member the element does not have is refused, and a read-only member keeps its value.
  EXPECT_EQ(pw::test::Put(d.Get(), u"noSuchMember", OleVariant(1)).hr, DISP_E_UNKNOWNNAME);
  EXPECT_EQ(engine("'noSuchMember' in document.getElementById('d')"), "false");

  // The page changes itself after the search: the next reads answer the new state.
  for (const auto& [roadName, road] : roads) {
    SCOPED_TRACE(roadName);
    tested->page->Evaluate(
        "document.getElementById('d').style.width = '50px';"
        "document.getElementById('d').firstChild.textContent = 'hi'");
    auto element = road("d");
    EXPECT_EQ(DispInvoke(element.Get(), u"offsetWidth", {}).AsInt(), 50);
    EXPECT_EQ(NodeText(element.Get(), u"innerText"), u"hix");
    tested->page->Evaluate("grow()");
    EXPECT_EQ(DispInvoke(element.Get(), u"offsetWidth", {}).AsInt(), 120);
    EXPECT_EQ(NodeText(element.Get(), u"innerText"), u"grownx");
    EXPECT_EQ(NodeText(element.Get(), u"innerHTML"), u"grown<span id=\"s\">x</span>");
  }

  // A live read is one round trip once the name was looked up for the element's tag; an element
  // the page removed fails clearly.
  const auto& connection = host.Browsers().Engine().Conn();
  auto cell = roads[0].second("cell");
  DispInvoke(cell.Get(), u"offsetWidth", {});
  const auto before = connection.CallsSent();
  EXPECT_GT(DispInvoke(cell.Get(), u"offsetWidth", {}).AsInt(), 0);
  EXPECT_EQ(connection.CallsSent() - before, 1);
  tested->page->Evaluate("document.getElementById('cell').remove()");
  const auto gone = pw::test::Get(cell.Get(), u"offsetWidth");
  EXPECT_EQ(gone.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(gone.error, "The object no longer exists");

  // A live collection the element answers is the same object at each read, and a loop over its
  // items' texts on a changed page costs a call that sees the change and one for all the texts
  // (the name "text" looked up before).
  auto select = roads[0].second("sel");
  auto options = VarToDispatch(DispInvoke(select.Get(), u"options", {}, DISPATCH_PROPERTYGET).Get());
  ASSERT_TRUE(options);
  DispInvoke(VarToDispatch(DispInvoke(options.Get(), u"1", {}, DISPATCH_PROPERTYGET).Get()).Get(), u"text", {},
             DISPATCH_PROPERTYGET);
  tested->page->Evaluate("document.getElementById('sel').options[0].text = 'a'");
  const auto beforeLoop = connection.CallsSent();
  std::vector<WideString> texts;
  for (const char16_t* index : {u"0", u"1"}) {
    auto same = VarToDispatch(DispInvoke(select.Get(), u"options", {}, DISPATCH_PROPERTYGET).Get());
    EXPECT_EQ(same.Get(), options.Get());
    auto option = VarToDispatch(DispInvoke(same.Get(), index, {}, DISPATCH_PROPERTYGET).Get());
    texts.push_back(DispInvoke(option.Get(), u"text", {}, DISPATCH_PROPERTYGET).AsString());
  }
  EXPECT_EQ(texts, (std::vector<WideString>{u"a", u"b"}));
  EXPECT_LE(connection.CallsSent() - beforeLoop, 2);

  // Find leaves the element's other members out, as it leaves out what its test object reads
  // live: no round trip per node (the name looked up once per tag of the page at the first Find;
  // one call of the search itself).
  for (const int most : {9, 1}) {
    const auto beforeFind = connection.CallsSent();
    const OleVariant none = CallNode(tested->node, u"Find", {OleVariant(u"offsetWidth"), OleVariant(120)});
    EXPECT_FALSE(NodeExists(VarToDispatch(none.Get()).Get()));
    EXPECT_LE(connection.CallsSent() - beforeFind, most);
  }

  // The page gives its document.
  auto document = VarToDispatch(CallNode(tested->node, u"contentDocument", {}).Get());
  ASSERT_TRUE(document);
  EXPECT_EQ(NodeText(document.Get(), u"title"), u"Members");
  const OleVariant byId[] = {OleVariant(u"scroller")};
  EXPECT_EQ(NodeText(VarToDispatch(DispInvoke(document.Get(), u"getElementById", byId).Get()).Get(), u"id"),
            u"scroller");
  EXPECT_EQ(NodeText(document.Get(), u"URL"),
            NodeText(VarToDispatch(DispInvoke(d.Get(), u"ownerDocument", {}).Get()).Get(), u"URL"));
}

// The run item pwhost run makes for the browser it opens: the process builder asks the host to
// track the browser's process and attaches ToUrl, so Browser("*") answers that process's node at
// once (not the proxy) and links the item to the run.
TEST_F(RealEngineLookups, BrowserStarAnswersTheBrowserOfTheRunItem) {
  Open("file://" + pw::test::SourceDir() + "/examples/web/find.html");
  auto builder = MakeObject<TpwWebProcess>(Manager());
  ASSERT_EQ(builder->ExtendNode(Extensible(process)), S_OK);
  auto item = host.RunBrowsers().AddItem(host.Browsers().RunItemData(*tested));
  EXPECT_EQ(item->Data().kind, -3);
  EXPECT_EQ(item->Data().path, host::BrowserProgramPath(host::BrowserKind::Chrome));
  host.RunBrowsers().SetCurrentItem(item);
  host::ScopedRunState run(host.RunState(), keys::kRunStateRunning);
  const auto before = clock.NowMs();
  OleVariant found = CallNode(SysNode(), u"Browser", {OleVariant(u"*")});
  EXPECT_EQ(Identity(found), Identity(process));
  EXPECT_EQ(clock.NowMs(), before);
  auto links = host.RunBrowsers().Links();
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].kind, -3);
  EXPECT_TRUE(Entries().empty());
}

TEST_F(RealEngineLookups, ACrossSiteFrameIsSkippedAndAGonePageIsWaitedFor) {
  pw::test::ScratchDir dir;
  std::ofstream(dir.Utf8File("outer.html"))
      << "<html><body><ul><li id='a'>A</li></ul>"
         "<iframe src=\"data:text/html,<ul><li id='b'>B</li></ul>\"></iframe></body></html>";
  Open("file://" + dir.Utf8File("outer.html"));
  auto items = Elements(CallNode(tested->node, u"EvaluateXPath", {OleVariant(u"//li"), OleVariant(true)}));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(IdOf(items[0]), u"a");

  host::ScopedRunState run(host.RunState(), keys::kRunStateRunning);
  auto page = tested->node;
  ASSERT_TRUE(host.Browsers().Close(tested->id));
  EXPECT_FALSE(NodeExists(static_cast<IpwSysNodeEx*>(page.Get())));
  const auto before = clock.Slept();
  OleVariant missing = CallNode(process, u"WaitPage", {OleVariant(u"*outer.html"), OleVariant(200)});
  EXPECT_FALSE(NodeExists(VarToDispatch(missing.Get()).Get()));
  EXPECT_GE(clock.Slept() - before, 200u);
}

}  // namespace
}  // namespace pw::web::test
