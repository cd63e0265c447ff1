// The Web Testing plug-in and its five builders on stub nodes: the builders handed out, the
// runtime-object records, the object-kind bitmaps and their counters, the call information of
// waits, the plug-in's life (type libraries, analyzer registration) and the test runs that start
// and stop web event delivery; the slices each builder attaches by control type, process name,
// window class, capability and object type, the frame process id and the HTML 5 counters.
#include <map>
#include <set>

#include "host/common/com_support.h"
#include "host/plugin_host.h"
#include "host/project_services.h"
#include "openapps/module_resources.h"
#include "platform/automation/safearray.h"
#include "platform/com/guid.h"
#include "platform/kernel/processes.h"
#include "platform/ui/gdi.h"
#include "platform/ui/resources.h"
#include "tests/support/scratch_dir.h"
#include "openapps/extensions/controls.h"
#include "tests/web/nav_fixture.h"
#include "tests/support/stub_node_objects.h"
#include "web/controls/select_elements.h"
#include "web/plugin/web_builders.h"
#include "web/plugin/web_testing_plugin.h"
#include "tests/support/host_project_node.h"
#include "platform/automation/untyped_dispatch.h"

namespace pw::web::test {
namespace {

// A slice stand-in for the classes other parts build.
class TStubSlice final : public TUntypedDispatch<Implements<ComObject, IDispatch>> {
 public:
  // Fails each call with DISP_E_MEMBERNOTFOUND. The tests look only at which slice was attached
  // and under which interface id, so a stub that can be held and released is enough.
  HRESULT Invoke(DISPID, const IID&, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, std::uint32_t*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
};

// The kind record that a TContext hands out. Both values are plain fields, so a test can set the
// tag before the offer and look for the same number on the attached slice, as
// ElementControlsByControlType does with 42.
class TKind final : public Implements<ComObject, IpwObjectKindInfo> {
 public:
  GUID key{};
  std::int32_t tag = 0;
  HRESULT GetKindKey(GUID* k) override {
    *k = key;
    return S_OK;
  }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT GetKindTag(std::int32_t* t) override {
    *t = tag;
    return S_OK;
  }
};

// An object context with its details: object type text, capabilities by GUID text, the kind.
class TContext final : public Implements<ComObject, IpwObjectContext2, IpwObjectContextDetails> {
 public:
  WideString type;
  // Kept apart from the text, so an empty type is still reported as found. The HTML 5 cases rely
  // on this when they pass an empty type name.
  bool typeFound = true;
  // Keyed by the GUID text that GuidToWideString writes. GetCapability looks the name up exactly,
  // so a key spelled any other way counts as an absent capability.
  std::map<WideString, OleVariant> capabilities;
  ComPtr<TKind> kind = MakeObject<TKind>();
  HRESULT IsValid(VARIANT_BOOL* valid) override {
    *valid = VARIANT_TRUE;
    return S_OK;
  }
  // Reports that nothing was renewed and writes none of the other out values. A caller has to
  // check the flag before it reads them.
  HRESULT Renew(IUnknown**, GUID*, IpwObjectContext2**, VARIANT_BOOL* renewed) override {
    *renewed = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT GetObject(IDispatch** object) override {
    *object = nullptr;
    return S_OK;
  }
  PW_OBJECT_CONTEXT2_RESERVED
  HRESULT GetIdentifier(BSTR* identifier) override {
    *identifier = nullptr;
    return S_OK;
  }
  // The temporary ComPtr takes a reference and Detach passes it to the caller, who must release
  // it. The context keeps its own reference in the field, so the kind can be asked for repeatedly.
  HRESULT GetKindObject(IUnknown** k) override {
    *k = ComPtr<IUnknown>(static_cast<IpwObjectKindInfo*>(kind.Get())).Detach();
    return S_OK;
  }
  HRESULT GetObjectType(BSTR* text, VARIANT* value, VARIANT_BOOL* found) override {
    // The variant is initialised even though it carries nothing here, because the caller may pass
    // raw storage. The text is a new BSTR that the caller frees.
    VariantInit(value);
    *text = SysAllocString(type.c_str());
    *found = typeFound ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT GetCapability(BSTR name, VARIANT* value, VARIANT_BOOL* found) override {
    auto it = capabilities.find(WideString(BstrView(name)));
    *found = it != capabilities.end() ? VARIANT_TRUE : VARIANT_FALSE;
    // The variant is set to empty before the lookup result is used, so an absent capability gives
    // S_OK, a false flag and VT_EMPTY. A present one is copied first and the copy detached, which
    // leaves the map's own value intact for the next question.
    VariantInit(value);
    if (it != capabilities.end()) *value = OleVariant(it->second).Detach();
    return S_OK;
  }
};

// An element object: its object context (7) and control information (15).
class TElement final : public TStubTabContext {
 public:
  ComPtr<TContext> context = MakeObject<TContext>();
  // Null until a test sets it. GetControlInfo then still returns S_OK with a null object, which is
  // how AFailingElementGetsNothingAndTheOfferSucceeds makes the builder's read fail.
  ComPtr<IDispatch> info;
  HRESULT GetObjectContext(IUnknown** c) override {
    *c = ComPtr<IUnknown>(static_cast<IpwObjectContext2*>(context.Get())).Detach();
    return S_OK;
  }
  HRESULT GetControlInfo(IDispatch** i) override {
    *i = ComPtr<IDispatch>(info).Detach();
    return S_OK;
  }
};

// A browser process object that also asks to be tracked.
class TTrackedProcess final : public Implements<ComObject, IpwSysObjectProcess, IpwProcessTracking> {
 public:
  WideString name, commandLine;
  std::int32_t id = 0;
  // Records the argument of each Track call in order, so a test can check the mode as well as the
  // number of calls. An empty list means the builder did not ask for tracking.
  std::vector<std::int32_t> tracked;
  HRESULT GetProcessId(std::int32_t* i) override {
    *i = id;
    return S_OK;
  }
  HRESULT GetProcessName(BSTR* n) override {
    *n = SysAllocString(name.c_str());
    return S_OK;
  }
  HRESULT GetCommandLine(BSTR* c) override {
    *c = SysAllocString(commandLine.c_str());
    return S_OK;
  }
  HRESULT GetPath(BSTR* p) override {
    *p = SysAllocString(name.c_str());
    return S_OK;
  }
  HRESULT Track(std::int32_t mode) override {
    tracked.push_back(mode);
    return S_OK;
  }
};

class TStubProvider final : public Implements<ComObject, IpwWebProjectEventProvider> {
 public:
  // The life-cycle calls in the order they came. Tests compare the whole list or its last entry,
  // and clear it when only the calls after a certain step matter.
  std::vector<std::string> calls;
  HRESULT Initialize(IcvBaseManager*) override {
    calls.push_back("initialize");
    return S_OK;
  }
  HRESULT Start() override {
    calls.push_back("start");
    return S_OK;
  }
  HRESULT Stop() override {
    calls.push_back("stop");
    return S_OK;
  }
  HRESULT Finalize() override {
    calls.push_back("finalize");
    return S_OK;
  }
};

// Runs the plug-in with recording usage counters and an event provider that logs its calls. The
// counters and slice factories are reached through functions returning shared objects, so the
// constructor saves both and the destructor puts them back.
class WebPluginTest : public NavTest {
 protected:
  WebPluginTest() {
    RegisterModuleResources(&ModuleResourceTable());
    // Saved before anything is replaced. A test may overwrite single factories without any
    // clean-up of its own, because the destructor restores the complete set.
    savedCounters = UsageCounters();
    savedFactories = WebSliceFactories();
    // The first callback keeps registrations in order, which lets a test address them by position.
    // The second adds up amounts per key. Both capture this fixture, so they must not stay
    // installed after it is gone.
    UsageCounters() = {[this](const GUID& key, const char16_t* name) { registered.emplace_back(key, name); },
                       [this](const GUID& key, std::int32_t amount) { counted[key] += amount; }};
  }
  ~WebPluginTest() override {
    // Without this the shared counters would keep callbacks into a destroyed fixture, and the next
    // test to count something would call them.
    UsageCounters() = savedCounters;
    WebSliceFactories() = savedFactories;
  }

  // Builds a plug-in that is not yet initialized. The provider field is filled only when the
  // plug-in calls the factory, so before that it is null, and a test can tell from it whether
  // creation was reached.
  ComPtr<TpwWebTestingPlugin> MakePlugin() {
    TpwWebTestingParts parts = DefaultWebTestingParts();
    parts.makeFlashConnection = nullptr;  // the connection has tests of its own, under their own names
    parts.makeEventProvider = [this] {
      provider = MakeObject<TStubProvider>();
      return ComPtr<IpwWebProjectEventProvider>(provider.Get());
    };
    return MakeObject<TpwWebTestingPlugin>(std::move(parts));
  }
  // Takes the plug-in through Initialize and then PostInitialize, the order the host steps need. A
  // test that uses this calls Finalize itself at its end, since the fixture does not keep the
  // plug-in.
  ComPtr<TpwWebTestingPlugin> StartedPlugin() {
    auto p = MakePlugin();
    OleCheck(p->Initialize(Manager()));
    OleCheck(p->PostInitialize());
    return p;
  }
  // Asks for a builder by index. Each call can give a new object with a new key, so a test that
  // needs the same builder twice has to keep the returned pointer.
  ComPtr<IpwSysNodeBuilder> Builder(TpwWebTestingPlugin& plugin, std::int32_t index) {
    ComPtr<IpwSysNodeBuilder> builder;
    OleCheck(plugin.GetBuilder(index, builder.Put()));
    return builder;
  }
  // A node of the tree with a native object of a kind, offered to the builder.
  ComPtr<host::TSysNode> Offer(IpwSysNodeBuilder* builder, const GUID& kind, IUnknown* native) {
    // The running number gives each offered node a parameter of its own, so nodes made in one test
    // stay distinct.
    auto node = host.Sys().AddChild(u"Node", {OleVariant(++nodes)});
    // The native object has to be in place before ExtendNode, because the builder decides from it
    // what to attach.
    node->SetNativeObject(kind, native);
    OleCheck(builder->ExtendNode(Extensible(node)));
    return node;
  }
  // Keeps the order in which the slices are listed on the node. Comparing the result with an
  // expected list therefore checks the order too, not just the presence of each slice.
  static std::vector<GUID> SliceIids(const ComPtr<host::TSysNode>& node) {
    std::vector<GUID> out;
    for (const auto& s : node->Slices()) out.push_back(s.iid);
    return out;
  }

  TpwUsageCounters savedCounters;
  TpwWebSliceFactories savedFactories;
  std::vector<std::pair<GUID, WideString>> registered;
  // Totals per counter key. Reading a missing key with the index operator adds it with zero, so
  // sums over the whole map are not disturbed by earlier reads.
  std::map<GUID, std::int32_t> counted;
  ComPtr<TStubProvider> provider;
  int nodes = 0;
};

// ---- The plug-in ----------------------------------------------------------------------------

TEST_F(WebPluginTest, GetBuilderHandsOutFiveNewBuildersAndLeavesOtherIndexes) {
  auto plugin = StartedPlugin();
  EXPECT_EQ(plugin->GetBuilderCount(), 5);
  // The order is the index order: 0 web elements, 1 windows, 2 processes, 3 the context table, 4
  // the Sys node. The builder tests further down ask for their builder by these numbers.
  const GUID kinds[] = {kinds::kWebElement, kinds::kWindowNode, kinds::kProcessNode, kContextTableKind,
                        kinds::kSysNodeBuilder};
  for (std::int32_t i = 0; i < 5; ++i) {
    auto b = Builder(*plugin, i);
    ASSERT_TRUE(b) << i;
    GUID kind{};
    OleCheck(b->GetKind(&kind));
    EXPECT_EQ(kind, kinds[i]) << i;
  }
  // Two context-table builders: two fresh keys; the Sys builder's key is fixed.
  GUID k1{}, k2{}, sys{};
  OleCheck(Builder(*plugin, 3)->GetKey(&k1));
  OleCheck(Builder(*plugin, 3)->GetKey(&k2));
  OleCheck(Builder(*plugin, 4)->GetKey(&sys));
  EXPECT_NE(k1, k2);
  EXPECT_EQ(sys, kSysBuilderKey);
  // Index 5 (and -1) leave the out value as given and succeed.
  auto sentinel = Builder(*plugin, 0);
  for (std::int32_t index : {5, -1}) {
    // Borrows the sentinel's pointer without a reference of its own. If the call cleared or
    // replaced the out value, the comparison below would show it.
    IpwSysNodeBuilder* out = sentinel.Get();
    EXPECT_EQ(plugin->GetBuilder(index, &out), S_OK);
    EXPECT_EQ(out, sentinel.Get());
  }
  EXPECT_EQ(plugin->BuilderProviderOperation6(), 0);
  OleCheck(plugin->Finalize());
}

// Asks a plug-in that was not initialized. The names are available from the start, while the
// objects stay null until the settings pages are built.
TEST_F(WebPluginTest, RuntimeObjectRecords) {
  auto plugin = MakePlugin();
  const char16_t* names[] = {u"Web", u"IESettings", u"IEZoneSettings", u"FlashSettings"};
  EXPECT_EQ(plugin->GetObjectCount(), 4);
  // Runs one past the count of 4 on purpose. Index 4 must still succeed, leave name and object
  // null, and set only the second flag.
  for (std::int32_t i = 0; i <= 4; ++i) {
    BSTR name = nullptr;
    IUnknown* object = nullptr;
    VARIANT_BOOL first = VARIANT_FALSE, second = VARIANT_FALSE;
    ASSERT_EQ(plugin->GetObjectItem(i, &name, &object, &first, &second), S_OK) << i;
    EXPECT_EQ(object, nullptr) << i;  // made with the settings pages, not yet
    EXPECT_EQ(second, VARIANT_TRUE) << i;
    if (i < 4) {
      EXPECT_EQ(BstrView(name), WideStringView(names[i]));
      EXPECT_EQ(first, VARIANT_TRUE);
    } else {
      EXPECT_EQ(name, nullptr);
      EXPECT_EQ(first, VARIANT_FALSE);  // the first flag is left as the caller passed it
    }
    // SysFreeString accepts null, so the index without a name needs no branch here.
    SysFreeString(name);
  }
}

TEST_F(WebPluginTest, KindBitmapsAreCachedAndCountedOnce) {
  auto plugin = MakePlugin();
  struct Case {
    // Written in mixed case because kinds are matched ignoring case: "flexobject" and "AIROBJECT"
    // must find their bitmaps just as "FlashObject" does.
    const char16_t* kind;
    const char16_t* counter;  // nil: the page icon, no counter
  } cases[] = {
      {u"FlashObject", u"Flash"}, {u"flexobject", u"Flex"}, {u"AIROBJECT", u"AIR"}, {u"", nullptr}, {u"div", nullptr}};
  std::int32_t pageIcon = 0;
  // The page icon is the fallback for a kind without a bitmap of its own, so it is fetched first
  // and used below to tell a fallback from a real match.
  OleCheck(plugin->GetBitmap(&pageIcon));
  for (const auto& c : cases) {
    std::int32_t first = 0, second = 0;
    BString kind(c.kind);
    OleCheck(plugin->GetKindBitmap(kind.Get(), &first));
    // The same handle must come back, which shows that the bitmap was kept and not loaded again.
    OleCheck(plugin->GetKindBitmap(kind.Get(), &second));
    EXPECT_EQ(first, second) << WideToUtf8(c.kind);
    EXPECT_TRUE(IsGdiObject(first));
    if (!c.counter) {
      EXPECT_EQ(first, pageIcon) << WideToUtf8(c.kind);
      continue;
    }
    EXPECT_NE(first, pageIcon);
    // The counter's key is not listed in the test, so it is found through the registration that
    // carries the expected name. The count is then read under that key.
    auto reg = std::find_if(registered.begin(), registered.end(), [&](const auto& r) { return r.second == c.counter; });
    ASSERT_NE(reg, registered.end()) << WideToUtf8(c.counter);
    EXPECT_EQ(counted[reg->first], 1) << WideToUtf8(c.counter);  // the second request did not count
  }
  // Flash, Flex and AIR only. The repeated requests registered nothing again, and neither the
  // empty kind nor "div" registered a counter.
  EXPECT_EQ(registered.size(), 3u);
}

TEST_F(WebPluginTest, CallInformationOfWaits) {
  auto plugin = MakePlugin();
  // Puts one question to the plug-in and turns its VARIANT_BOOL into a bool. The answer itself
  // goes to the out variant, which the caller owns.
  auto ask = [&](const GUID& kind, IUnknown* object, OleVariant& out) {
    auto request = MakeObject<TCallRequest>();
    request->kind = kind;
    request->object = object;
    return plugin->GetCallInformation(request.Get(), out.Ptr()) != VARIANT_FALSE;
  };
  // The answer may arrive as VT_DISPATCH or VT_UNKNOWN, so the pointer is taken from the matching
  // member. An object that lacks the call-information interface gives an empty name, which makes
  // the comparison fail without a null access.
  auto nameOf = [](const VARIANT& v) {
    auto info = QueryAs<IpwObjectCallInformation>(v.vt == VT_DISPATCH ? static_cast<IUnknown*>(v.pdispVal) : v.punkVal);
    BString name;
    if (info) OleCheck(info->GetName(name.Put()));
    return WideString(name.View());
  };
  auto element = [](const char16_t* name) {
    auto e = MakeObject<TElement>();
    e->context->type = name;
    return e;
  };
  // A page: the four dialog waits in order.
  OleVariant out;
  // The element is a temporary, but it lives to the end of the full expression and so outlasts the
  // call that uses it.
  ASSERT_TRUE(ask(kinds::kWebElement, static_cast<IpwTabContext*>(element(u"Page").Get()), out));
  // Only the page case is read as an array of variants here. The other answered cases are read as
  // one object held directly in the variant.
  ASSERT_EQ(out.Ptr()->vt, VT_ARRAY | VT_VARIANT);
  std::vector<WideString> waits;
  for (std::int32_t i = 0; i < 4; ++i) {
    OleVariant item;
    // SafeArrayGetElement copies the element out, so each item owns what it holds and stays valid
    // independently of the array.
    OleCheck(SafeArrayGetElement(out.Ptr()->parray, &i, item.Ptr()));
    waits.push_back(nameOf(*item.Ptr()));
  }
  EXPECT_EQ(waits, (std::vector<WideString>{u"Alert", u"Confirm", u"Prompt", u"Login"}));
  // "all" and "frames" on any tree model; another name only on DOM and Hybrid.
  struct Case {
    const char16_t* name;
    // Models 0 and 2 let an ordinary name through, 1 and 3 do not: "div" gets Item on 0 and
    // nothing on 1, while "Frames" gets Frame even on 1. An empty name gets nothing, even on model
    // 0.
    std::uint8_t model;
    const char16_t* wait;  // nil: no information
  } cases[] = {{u"all", 3, u"Item"}, {u"Frames", 1, u"Frame"}, {u"frame", 3, u"Frame"}, {u"div", 0, u"Item"},
               {u"div", 2, u"Item"}, {u"div", 1, nullptr},     {u"div", 3, nullptr},    {u"", 0, nullptr}};
  for (const auto& c : cases) {
    plugin->SetTreeModel(c.model);
    // A new variant for each case, so VT_EMPTY after a refusal really means that nothing was
    // written and not that an older answer was cleared.
    OleVariant v;
    const bool answered = ask(kinds::kWebElement, static_cast<IpwTabContext*>(element(c.name).Get()), v);
    EXPECT_EQ(answered, c.wait != nullptr) << WideToUtf8(c.name) << " " << int(c.model);
    if (c.wait) EXPECT_EQ(nameOf(*v.Ptr()), c.wait);
    else EXPECT_EQ(v.Ptr()->vt, VT_EMPTY);
  }
  // Windows: the page wait on an IE server window in any case; processes: never.
  OleVariant w;
  auto server = MakeObject<TWindowObject>(u"internet explorer_SERVER");
  ASSERT_TRUE(ask(kinds::kWindowNode, static_cast<IpwWindowObjectInfo*>(server.Get()), w));
  EXPECT_EQ(nameOf(*w.Ptr()), u"Page");
  auto frame = MakeObject<TWindowObject>(u"IEFrame");
  // The variant is reused from the server window, so from here on only the returned flag is
  // checked and not the contents.
  EXPECT_FALSE(ask(kinds::kWindowNode, static_cast<IpwWindowObjectInfo*>(frame.Get()), w));
  // With model 0 the name "all" would be answered for a web element. The refusal on the next line
  // therefore comes from the process kind alone and not from the tree model.
  plugin->SetTreeModel(0);
  EXPECT_FALSE(ask(kinds::kProcessNode, static_cast<IpwTabContext*>(element(u"all").Get()), w));
  EXPECT_FALSE(ask(kinds::kWebElement, nullptr, w));
}

TEST_F(WebPluginTest, InitializeWithoutTheLibrariesCreatesNothingAndFinalizeCopes) {
  // An empty folder is used as the host's folder, so the type libraries the plug-in loads from
  // there are not found and Initialize fails.
  pw::test::ScratchDir empty;
  host::TestHostOptions options;
  options.interactive = false;
  options.folder = Utf8ToWide(empty.Path().string()) + u"/";
  host::TestHost bare(options);
  auto plugin = MakePlugin();
  EXPECT_TRUE(Failed(plugin->Initialize(bare.Manager())));
  EXPECT_FALSE(plugin->Analyzer());
  EXPECT_FALSE(plugin->EventProvider());
  // The factory in MakePlugin fills this field when it is called. Null means the failure came
  // before the event provider was made, so there is nothing half-built to undo.
  EXPECT_FALSE(provider);
  // Finalize has to succeed after a failed Initialize, where neither analyzer nor provider exists.
  EXPECT_EQ(plugin->Finalize(), S_OK);
  EXPECT_TRUE(bare.Recording().Analyzers().empty());
}

TEST_F(WebPluginTest, TheAnalyzerIsRegisteredOnceWhenTheRegistryComesAtPostInitialize) {
  // Holds the recording service while it is taken out of the host, so that the same object can be
  // put back before PostInitialize.
  ComPtr<IUnknown> service(static_cast<IpwRecordingService*>(&host.Recording()));
  host.SetService(services::kRecording, nullptr);
  auto plugin = MakePlugin();
  OleCheck(plugin->Initialize(Manager()));
  EXPECT_FALSE(plugin->AnalyzerRegistered());
  // The missing registry holds up only the analyzer's registration. The event provider is made and
  // initialized all the same.
  EXPECT_EQ(provider->calls, std::vector<std::string>{"initialize"});
  host.SetService(services::kRecording, service.Get());
  OleCheck(plugin->PostInitialize());
  // The second call must find the analyzer already registered. Otherwise the registry would list
  // it twice, and the size check below would see 2.
  OleCheck(plugin->PostInitialize());
  EXPECT_TRUE(plugin->AnalyzerRegistered());
  ASSERT_EQ(host.Recording().Analyzers().size(), 1u);
  OleCheck(plugin->Finalize());
  EXPECT_TRUE(host.Recording().Analyzers().empty());
  EXPECT_EQ(provider->calls.back(), "finalize");
}

// A project of the registry with an Events item whose controls handle the listed sets.
ComPtr<host::THostProjectNode> AddProject(host::TestHost& host, std::vector<std::vector<GUID>> controls) {
  auto project = MakeObject<host::THostProjectNode>(nullptr, keys::kProjectNodeType, u"Project");
  auto events = MakeObject<host::THostProjectNode>(project.Get(), kEventsItemType, u"Events");
  project->AddChild(events.Get());
  for (auto& sets : controls) {
    auto control = MakeObject<host::THostProjectNode>(events.Get(), GUID_NULL, u"Control");
    // The control lists were passed by value, so moving from them leaves the caller's table
    // untouched. TheEventsWalkFindsTheWebSet still reads its sizes afterwards.
    control->SetHandledEventSets(std::move(sets));
    events->AddChild(control.Get());
  }
  // Puts the project in the registry once its tree is complete. The events walk gets only a
  // manager and a project key, so it has to find the project there.
  host.Projects().AddNode(project.Get());
  return project;
}

TEST_F(WebPluginTest, TheEventsWalkFindsTheWebSet) {
  const GUID other = MakeGuid("{11111111-2222-3333-4444-555555555555}");
  struct Case {
    // The outer list has one entry per control, the inner one the event sets that control handles.
    // The third case puts the web set second on the second control, so a walk that stopped at the
    // first control or the first set would miss it.
    std::vector<std::vector<GUID>> controls;
    bool handles;
  } cases[] = {{{}, false},
               {{{other}}, false},
               {{{other}, {other, kWebTestingEventSet}}, true},
               {{{kWebTestingEventSet}}, true}};
  for (auto& c : cases) {
    host::TestHostOptions options;
    options.interactive = false;
    // A host of its own for each case, so its registry holds just the one project under test.
    host::TestHost h(options);
    auto project = AddProject(h, c.controls);
    GUID key{};
    OleCheck(project->GetKey(&key));
    EXPECT_EQ(ProjectHandlesWebEvents(h.Manager(), key), c.handles) << c.controls.size();
    project->ClearChildren();
  }
}

TEST_F(WebPluginTest, RunsStartAndStopDeliveryAndNeverCountBelowZero) {
  auto plugin = StartedPlugin();
  auto project = AddProject(host, {{kWebTestingEventSet}});
  host.Projects().SetCurrentNode(nullptr);
  OleCheck(host.Broker().RegisterSubscription(plugin.Get()));
  // An end before any start is ignored; then 3, 3, 11, 11.
  provider->calls.clear();
  // Called directly while the run count is 0. The count must stay at 0, because at -1 the next
  // start would bring it only to 0 and delivery would be out of step with the runs.
  OleCheck(plugin->OnEvent2(kEngineRunEnds));
  EXPECT_EQ(plugin->ActiveRuns(), 0);
  EXPECT_TRUE(provider->calls.empty());
  // The node of the project becomes current outside a run: only recorded.
  GUID key{};
  OleCheck(project->GetKey(&key));
  // The event carries a null node, so the recorded project remains GUID_NULL. No run is active, so
  // the provider is not called either.
  EXPECT_EQ(host.Broker().FireNodeChanged(nullptr), 1u);
  EXPECT_EQ(plugin->CurrentProject(), GUID_NULL);
  EXPECT_TRUE(provider->calls.empty());
  // No default project in this host: the first start stops delivery, the second changes nothing.
  EXPECT_EQ(host.Broker().FireTestEngineEvent(kEngineRunStarts, OleVariant(), true), 1u);
  host.Broker().FireTestEngineEvent(kEngineRunStarts, OleVariant(), true);
  EXPECT_EQ(plugin->ActiveRuns(), 2);
  EXPECT_EQ(provider->calls, std::vector<std::string>{"stop"});
  // Runs nest. The two starts took the count to 2; this end lowers it to 1 and leaves delivery
  // alone, and the next one reaches 0 and adds the second "stop".
  host.Broker().FireTestEngineEvent(kEngineRunEnds, OleVariant(), true);
  EXPECT_EQ(provider->calls.size(), 1u);
  host.Broker().FireTestEngineEvent(kEngineRunEnds, OleVariant(), true);
  EXPECT_EQ(plugin->ActiveRuns(), 0);
  EXPECT_EQ(provider->calls, (std::vector<std::string>{"stop", "stop"}));
  host.Broker().UnregisterSubscription(&key);
  // The broker is given the address of the key, hence a local variable. The subscription is
  // withdrawn before Finalize, while the plug-in is still whole.
  GUID pluginKey = keys::kWebTestingPlugin;
  host.Broker().UnregisterSubscription(&pluginKey);
  project->ClearChildren();
  OleCheck(plugin->Finalize());
}

// A project node that names its project (IpwNodeSettingsSource's project key).
class TProjectItem final : public Implements<ComObject, IpwNodeSettingsSource> {
 public:
  // The one value this node really supplies. The other keys are GUID_NULL and the settings are
  // null, so a recorded project can only have come from GetProjectKey.
  GUID project{};
  HRESULT GetKey(GUID* k) override {
    *k = GUID_NULL;
    return S_OK;
  }
  HRESULT GetProjectKey(GUID* k) override {
    *k = project;
    return S_OK;
  }
  HRESULT GetTypeKey(GUID* k) override {
    *k = GUID_NULL;
    return S_OK;
  }
  HRESULT GetSettings(IUnknown** s) override {
    *s = nullptr;
    return S_OK;
  }
};

TEST_F(WebPluginTest, NodeChangedDuringARunAppliesTheRuleForTheNodesProject) {
  auto plugin = StartedPlugin();
  auto project = AddProject(host, {{kWebTestingEventSet}});
  auto item = MakeObject<TProjectItem>();
  OleCheck(project->GetKey(&item->project));
  // No project is recorded yet at this point. The calls made by this start are cleared on the next
  // line, so that only the effect of the node change is compared.
  OleCheck(plugin->OnEvent2(kEngineRunStarts));
  provider->calls.clear();
  // The run is already active, so the change takes effect at once: the node's project has a
  // control that handles the web event set, and delivery starts without waiting for the next run.
  OleCheck(plugin->NodeChanged(static_cast<IpwNodeSettingsSource*>(item.Get())));
  EXPECT_EQ(plugin->CurrentProject(), item->project);
  EXPECT_EQ(provider->calls, std::vector<std::string>{"start"});
  OleCheck(plugin->OnEvent2(kEngineRunEnds));
  EXPECT_EQ(provider->calls.back(), "stop");
  // The next run starts with the recorded project.
  OleCheck(plugin->OnEvent2(kEngineRunStarts));
  EXPECT_EQ(provider->calls.back(), "start");
  OleCheck(plugin->OnEvent2(kEngineRunEnds));
  project->ClearChildren();
  OleCheck(plugin->Finalize());
}

TEST_F(WebPluginTest, SubscriptionListsEngineAndNodeEvents) {
  auto plugin = MakePlugin();
  std::int32_t count = 0;
  // The cast picks the subscription's GetCount. The warning options declare a method with the same
  // name, and the two give different numbers.
  OleCheck(static_cast<IpwEventSubscription*>(plugin.Get())->GetCount(&count));
  EXPECT_EQ(count, 2);
  GUID iid{};
  // Seeded with 7 so that a write can be seen: index 0 must change it to 0, and index 2, past the
  // end, must leave it at 7.
  std::int32_t value = 7;
  OleCheck(plugin->GetItem(0, &iid, &value));
  EXPECT_EQ(iid, IpwTestEngineEvents::iid);
  EXPECT_EQ(value, 0);
  OleCheck(plugin->GetItem(1, &iid, &value));
  EXPECT_EQ(iid, kHostEventsSubscriptionItem);
  iid = GUID_NULL;
  value = 7;
  OleCheck(plugin->GetItem(2, &iid, &value));  // untouched
  EXPECT_EQ(iid, GUID_NULL);
  EXPECT_EQ(value, 7);
  BString name;
  OleCheck(static_cast<IpwEventSubscription*>(plugin.Get())->GetName(name.Put()));
  EXPECT_EQ(name.View(), u"TpwWebTestingPlugin");
}

// One object answers two counts named alike: the subscription's 2 and the warning options' 1.
// The warning option is the same whatever the index; the settings-group listener has only its
// key and two steps that do nothing.
TEST_F(WebPluginTest, WarningOptionAndSettingsGroupListener) {
  auto plugin = MakePlugin();
  ComPtr<IpwWarningOptionProvider> warnings;
  ASSERT_EQ(plugin->QueryInterface(IpwWarningOptionProvider::iid, warnings.PutVoid()), S_OK);
  std::int32_t count = 0;
  OleCheck(warnings->GetCount(&count));
  EXPECT_EQ(count, 1);
  OleCheck(static_cast<IpwEventSubscription*>(plugin.Get())->GetCount(&count));
  EXPECT_EQ(count, 2);
  // Index 1 is past the count of 1 and -1 is below the range. Both must still give the same key
  // and texts as index 0.
  for (std::int32_t index : {0, 1, -1}) {
    GUID key{};
    BString caption, description;
    OleCheck(warnings->GetOptionKey(index, &key));
    OleCheck(warnings->GetOptionName(index, caption.Put()));
    OleCheck(warnings->GetOptionDescription(index, description.Put()));
    EXPECT_EQ(GuidToString(key), "{2CC97723-B13B-41D7-B6F8-360974A2AE2A}") << index;
    EXPECT_EQ(caption.View(), u"Show the \"Application was not prepared properly\" message") << index;
    EXPECT_EQ(description.View(),
              u"Specifies if the test engine will display a special message when it detects that a Flash, Flex or "
              u"an AIR application was not prepared properly for testing.")
        << index;
  }
  ComPtr<IUnknown> identity;
  // COM requires that asking any interface of an object for IUnknown gives the same pointer. This
  // shows that the warning options belong to the plug-in object itself and not to a helper.
  OleCheck(warnings->QueryInterface(IUnknown::iid, identity.PutVoid()));
  EXPECT_EQ(identity.Get(), plugin->Identity());

  ComPtr<IpwSettingsGroupListener> group;
  // The interface id is written out instead of taken from the type, so the test also pins the
  // value by which a host asks for this interface.
  ASSERT_EQ(plugin->QueryInterface(MakeGuid("{22345578-A212-4C7F-A05A-646ED72D2CB4}"), group.PutVoid()), S_OK);
  GUID key{};
  OleCheck(group->GetKey(&key));
  EXPECT_EQ(GuidToString(key), "{716200DB-CE5E-4E45-A405-B22EA6BBDDA8}");
  // The argument is the plug-in's own subscription interface, not a settings group, and the next
  // call passes null. Both succeed because the two steps do not use what they are given.
  EXPECT_EQ(group->DeclareSettings(static_cast<IpwEventSubscription*>(plugin.Get())), S_OK);
  EXPECT_EQ(group->ReleaseSettings(nullptr), S_OK);
}

// ---- The builders ---------------------------------------------------------------------------

TEST_F(WebPluginTest, ElementControlsByControlType) {
  auto plugin = StartedPlugin();
  auto builder = Builder(*plugin, 0);
  // flag: for a combo box whether it opens without its own click first, for a button whether it
  // is a radio button; -1 where the slice has no such flag.
  struct Case {
    const char16_t* type;
    GUID iid;  // GUID_NULL: no slice
    int flag;
  } cases[] = {
      {u"SELECT", slice_iids::kSelect, 1},
      {u"select", slice_iids::kSelect, 1},
      {u"flash@combobox", slice_iids::kSelect, 0},
      {u"FLASH@ComboBox", slice_iids::kSelect, 0},
      {u"multiselect", slice_iids::kSelect, -1},
      {u"Flash@List", slice_iids::kSelect, -1},
      {u"iframe", slice_iids::kObjectLocator, -1},
      {u"frame", slice_iids::kObjectLocator, -1},
      {u"input@checkbox", slice_iids::kCheckBox, -1},
      {u"tabbutton", slice_iids::kButton, -1},
      {u"input@radio", slice_iids::kButton, 1},
      {u"INPUT@Radio", slice_iids::kButton, 1},
      {u"input@submit", slice_iids::kButton, 0},
      {u"input@button", slice_iids::kButton, 0},
      {u"input@reset", slice_iids::kButton, 0},
      {u"flash@button", slice_iids::kButton, 0},
      {u"Button", slice_iids::kButton, 0},
      {u"flash@tablist", slice_iids::kTabList, -1},
      {u"ie8addressedit", slice_iids::kIE8Edit, -1},
      {u"", GUID_NULL, -1},
      {u"div", GUID_NULL, -1},
      {u"select ", GUID_NULL, -1},
      {u"input@text", GUID_NULL, -1},
      {u"input@checkboxes", GUID_NULL, -1},
  };
  // Types are compared as a whole and ignoring case. "INPUT@Radio" gives a radio button, while
  // "select " with its trailing blank and "input@checkboxes" with its extra letters give nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.type));
    auto element = MakeObject<TElement>();
    element->info = MakeObject<TControlInfo>(c.type).Get();
    // A value unlike the default 0, so the tag check below proves that the builder copied it from
    // the element's kind object.
    element->context->kind->tag = 42;
    auto node = Offer(builder.Get(), kinds::kWebElement, static_cast<IpwTabContext*>(element.Get()));
    auto slices = node->Slices();
    if (c.iid == GUID_NULL) {
      EXPECT_TRUE(slices.empty());
      continue;
    }
    ASSERT_EQ(slices.size(), 1u);
    EXPECT_EQ(slices[0].iid, c.iid);
    EXPECT_EQ(slices[0].tag, 42);
    EXPECT_EQ(slices[0].group, kinds::kWebElement);
    IDispatch* slice = slices[0].dispatch.Get();
    // Several classes share one interface id, as the combo box and the list share kSelect, so the
    // class is found by cast. A flag of -1 compares as false in the first two branches. The last
    // branch fails if a row expecting 0 or 1 got a slice of some other class.
    if (auto* combo = dynamic_cast<TpwWebComboElement*>(slice)) {
      EXPECT_EQ(combo->OpenWithoutClick(), c.flag == 1);
    } else if (auto* button = dynamic_cast<TpwGenericButton*>(slice)) {
      EXPECT_EQ(button->IsRadio(), c.flag == 1);
    } else {
      EXPECT_EQ(c.flag, -1) << "a slice with a flag";
    }
  }
  auto node = Offer(builder.Get(), kinds::kWebElement, nullptr);
  EXPECT_TRUE(node->Slices().empty());  // no element object: nothing
  OleCheck(plugin->Finalize());
}

TEST_F(WebPluginTest, AFailingElementGetsNothingAndTheOfferSucceeds) {
  auto plugin = StartedPlugin();
  auto builder = Builder(*plugin, 0);
  auto element = MakeObject<TElement>();  // no control information: the read fails
  element->info = nullptr;
  // Offer checks the result of ExtendNode, so the test covers two things: the failed read must not
  // come back as an error, and it must leave no slice behind.
  auto node = Offer(builder.Get(), kinds::kWebElement, static_cast<IpwTabContext*>(element.Get()));
  EXPECT_TRUE(node->Slices().empty());
  OleCheck(plugin->Finalize());
}

TEST_F(WebPluginTest, ProcessesByName) {
  // Replaced before the plug-in starts, so the page-find slice comes from here. The check inside
  // makes sure the builder passes on a Sys manager; the fixture restores the factory afterwards.
  WebSliceFactories().pageFind = [](IpwSysManager* sys) {
    EXPECT_TRUE(sys);
    return ComPtr<IDispatch>(MakeObject<TStubSlice>().Get());
  };
  auto plugin = StartedPlugin();
  auto builder = Builder(*plugin, 2);
  struct Case {
    const char16_t* name;
    std::vector<GUID> iids;
  } cases[] = {
      {u"IEXPLORE", {slice_iids::kPageFind, slice_iids::kPageLocator, slice_iids::kIEFrameMethod}},
      {u"chrome", {slice_iids::kPageFind, slice_iids::kPageLocator}},
      {u"Firefox", {slice_iids::kPageFind, slice_iids::kPageLocator}},
      {u"opera", {slice_iids::kPageFind, slice_iids::kPageLocator}},
      {u"safari", {slice_iids::kPageFind, slice_iids::kPageLocator}},
      {u"notepad", {}},
      {u"chrome.EXE", {slice_iids::kPageFind, slice_iids::kPageLocator}},
      {u"chrome.exe.exe", {}},
      {u".exe", {}},
  };
  // Names match ignoring case, after one ".exe" is taken off. "chrome.EXE" becomes "chrome" and
  // matches; "chrome.exe.exe" still ends as "chrome.exe" and ".exe" leaves nothing, so neither
  // gets a slice.
  for (const auto& c : cases) {
    auto process = MakeObject<TTrackedProcess>();
    process->name = c.name;
    process->id = 900;
    auto node = Offer(builder.Get(), kinds::kProcessNode, static_cast<IpwSysObjectProcess*>(process.Get()));
    EXPECT_EQ(SliceIids(node), c.iids) << WideToUtf8(c.name);
    // A recognised browser is asked to track exactly once, with mode -1. Any other process must
    // not be tracked, so its list stays empty.
    EXPECT_EQ(process->tracked, c.iids.empty() ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{-1});
  }
  OleCheck(plugin->Finalize());
}

TEST_F(WebPluginTest, FrameProcessIdFromTheCommandLine) {
  struct Case {
    const char16_t* commandLine;
    std::int32_t id;
  } cases[] = {
      {u"iexplore.exe SCODEF:4711 CREDAT:1", 4711},
      {u"iexplore.exe SCODEF:4711", 4711},
      {u"iexplore.exe SCODEF:4711\tCREDAT:1", 4711},
      {u"iexplore.exe SCODEF:4711\t", 4711},
      {u"iexplore.exe SCODEF:\t4711", 77},
      {u"iexplore.exe SCODEF:", 77},
      {u"iexplore.exe SCODEF:47x1 x", 77},
      {u"iexplore.exe SCODEF:99999999999 x", 77},
      {u"iexplore.exe", 77},
  };
  // The id is the text between "SCODEF:" and the next blank, tab or end. It must be a whole number
  // that fits 32 bits: "4711" gives 4711, while an empty text, "47x1" and 99999999999 (above
  // 2147483647) fall back to the given 77.
  for (const auto& c : cases) EXPECT_EQ(GetFrameProcessId(c.commandLine, 77), c.id) << WideToUtf8(c.commandLine);
}

TEST_F(WebPluginTest, WindowsByClass) {
  // Describes a process with three windows. The window nodes below are given only a handle, so the
  // class that decides the slice has to be looked up through this description.
  DescribeProcess({5150,
                   u"iexplore.exe",
                   {},
                   {{0x51501, u"IEFrame"}, {0x51502, u"Internet Explorer_Server"}, {0x51503, u"Notepad"}}});
  auto plugin = StartedPlugin();
  auto builder = Builder(*plugin, 1);
  struct Case {
    std::int32_t window;
    std::vector<GUID> iids;
  } cases[] = {{0x51501, {slice_iids::kIEFrame}}, {0x51502, {slice_iids::kPageLocator}}, {0x51503, {}}};
  for (const auto& c : cases) {
    // This node serves as the native window object. Offer makes a second node around it, and the
    // slices are attached to that one.
    auto window = host.Sys().AddChild(u"Window", {OleVariant(c.window)});
    window->SetWindowHandle(c.window);
    auto node = Offer(builder.Get(), kinds::kWindowNode, static_cast<IpwSysObjectWindow*>(window.Get()));
    EXPECT_EQ(SliceIids(node), c.iids) << c.window;
  }
  RemoveProcessDescription(5150);
  OleCheck(plugin->Finalize());
}

// A page or web object node: its native context gives the object context.
ComPtr<host::TSysNode> ContextNode(host::TestHost& host, const ComPtr<TContext>& context) {
  // The context is set after the node was added, so the caller offers the node to the builder by
  // hand once this returns.
  auto node = host.Sys().AddChild(u"Object");
  node->SetPageContext(static_cast<IpwObjectContext2*>(context.Get()));
  return node;
}

TEST_F(WebPluginTest, ContextTableByCapabilityAndType) {
  // Both factories are set before the builder exists and return stubs, so the test can run the
  // capability rules without the real XPath and CSS slices.
  WebSliceFactories().evaluateXPath = [](IcvBaseManager*) { return ComPtr<IDispatch>(MakeObject<TStubSlice>().Get()); };
  WebSliceFactories().cssSelector = [](IcvBaseManager*) { return ComPtr<IDispatch>(MakeObject<TStubSlice>().Get()); };
  auto plugin = StartedPlugin();
  // Starting the plug-in registers no counter. Asking for the context-table builder on the next
  // line is what brings all 16, numbered 0 to 15 in registration order.
  EXPECT_EQ(registered.size(), 0u);
  auto builder = Builder(*plugin, 3);
  ASSERT_EQ(registered.size(), 16u);  // the HTML 5 counters, at construction
  EXPECT_EQ(registered[15].first, MakeGuid("{1000000F-0930-4EFF-86D4-91607D7DD117}"));
  EXPECT_EQ(registered[15].second, u"HTML 5 date and time input");
  const WideString xpath = GuidToWideString(keys::kXPathCapability), css = GuidToWideString(keys::kCssCapability),
                   toUrl = GuidToWideString(keys::kToUrlCapability);
  struct Case {
    std::map<WideString, OleVariant> capabilities;
    const char16_t* type;
    std::vector<GUID> iids;
  } cases[] = {
      {{{xpath, OleVariant(true)}}, u"div", {slice_iids::kEvaluateXPath}},
      {{{xpath, OleVariant(false)}, {css, OleVariant(u"True")}}, u"div", {slice_iids::kCssSelector}},
      {{{toUrl, OleVariant(1)}},
       u"Page",
       {slice_iids::kPageLocator, slice_iids::kPagePicture, slice_iids::kPageActions}},
      {{}, u"uipage", {}},
      {{{css, OleVariant(u"maybe")}}, u"PAGE", {slice_iids::kPagePicture, slice_iids::kPageActions}},
  };
  // True, the text "True" and the number 1 switch a capability on; false and "maybe" do not.
  // "PAGE" gets picture and actions whatever its case, and the page that can go to a URL gets the
  // locator as well. "uipage" is not a page type and gets nothing.
  for (const auto& c : cases) {
    auto context = MakeObject<TContext>();
    context->capabilities = c.capabilities;
    context->type = c.type;
    auto node = ContextNode(host, context);
    OleCheck(builder->ExtendNode(Extensible(node)));
    EXPECT_EQ(SliceIids(node), c.iids) << WideToUtf8(c.type);
  }
  OleCheck(plugin->Finalize());
}

TEST_F(WebPluginTest, Html5UsageIsCountedOnlyWithTheCssCapability) {
  auto plugin = StartedPlugin();
  auto builder = Builder(*plugin, 3);
  // The 30 object type names and the one of the 16 counters each counts in (equal ignoring case,
  // same length); then names that count nowhere (-1).
  struct Case {
    const char16_t* type;
    int counter;
  } cases[] = {
      {u"Article", 0},    {u"aside", 0},      {u"FIGURE", 0},      {u"Footer", 0},     {u"header", 0},
      {u"HGroup", 0},     {u"nav", 0},        {u"Section", 0},     {u"time", 0},       {u"Details", 1},
      {u"Canvas", 2},     {u"svg", 2},        {u"MATH", 2},        {u"Video", 3},      {u"audio", 4},
      {u"Output", 5},     {u"meter", 6},      {u"Progress", 6},    {u"PhoneInput", 7}, {u"urlinput", 7},
      {u"EmailInput", 7}, {u"SEARCHBOX", 7},  {u"NumberInput", 8}, {u"slider", 9},     {u"ColorBox", 10},
      {u"DateInput", 11}, {u"weekinput", 12}, {u"MonthInput", 13}, {u"TimeInput", 14}, {u"datetimeinput", 15},
      {u"Article ", -1},  {u" nav", -1},      {u"DateTime", -1},   {u"div", -1},       {u"", -1},
      {u"Page", -1},
  };
  // Collects the counters that the names reach. The size check at the end fails if one of the 16
  // has no type name leading to it.
  std::set<int> countersMet;
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.type));
    // The table's -1 stands for no counter, which the function reports as an empty optional.
    // Counter 0 is a real one and must not be mistaken for it.
    EXPECT_EQ(Html5CounterOf(c.type), c.counter < 0 ? std::nullopt : std::optional<int>(c.counter));
    if (c.counter >= 0) countersMet.insert(c.counter);
    for (bool withCss : {false, true}) {
      // The totals keep growing across offers, so they are cleared before each one. Otherwise the
      // sum below would include earlier types.
      counted.clear();
      auto context = MakeObject<TContext>();
      if (withCss) context->capabilities[GuidToWideString(keys::kCssCapability)] = OleVariant(true);
      context->type = c.type;
      auto node = host.Sys().AddChild(u"Object", {}, GUID_NULL, [&](host::TSysNode& n) {
        n.SetPageContext(static_cast<IpwObjectContext2*>(context.Get()));
      });
      OleCheck(builder->ExtendNode(Extensible(node)));
      std::int32_t total = 0;
      // Summing over all keys also catches a count in the wrong counter. "SEARCHBOX" must give 0
      // without the CSS capability and 1 with it, and the check below then requires that 1 under
      // counter 7.
      for (const auto& [key, n] : counted) total += n;
      const bool counts = withCss && c.counter >= 0;
      EXPECT_EQ(total, counts ? 1 : 0) << withCss;
      if (counts) {
        EXPECT_EQ(counted[Html5CounterKey(c.counter)], 1);
      }
      // Each type is offered twice, so the node is taken out again to keep the shared tree from
      // filling up over the 36 names.
      host.Sys().RemoveChild(node.Get());
    }
  }
  EXPECT_EQ(countersMet.size(), 16u);  // every counter has a name
  OleCheck(plugin->Finalize());
}

TEST_F(WebPluginTest, TheSysBuilderExtendsTheRootOnly) {
  int made = 0;
  // Counts how often the slice is made. It captures a local by reference, so it may be called only
  // while this test runs.
  WebSliceFactories().browserMethods = [&](IpwSysManager*) {
    ++made;
    return ComPtr<IDispatch>(MakeObject<TStubSlice>().Get());
  };
  auto plugin = StartedPlugin();
  auto builder = Builder(*plugin, 4);
  host.ObjectTree().AddBuilder(builder.Get());
  // The root existed before the builder was added, so it has to be offered explicitly.
  host.ObjectTree().OfferNode(host.Sys(), true);
  auto child = host.Sys().AddChild(u"Process", {OleVariant(u"x")});
  EXPECT_TRUE(child->Slices().empty());
  // Checked after the child was added, so it covers both nodes: the root made one slice and the
  // child made none.
  ASSERT_EQ(made, 1);
  auto root = host.Sys().Slices();
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[0].iid, slice_iids::kBrowserMethods);
  // Unlike the element slices, this one takes neither group nor tag from a kind object. It has the
  // null group and the largest signed 32-bit value as its tag.
  EXPECT_EQ(root[0].group, GUID_NULL);
  EXPECT_EQ(root[0].tag, 0x7FFFFFFF);
  // Takes the builder out of the tree before Finalize, so that no later node is offered to a
  // builder whose plug-in has ended.
  host.ObjectTree().ClearBuilders();
  OleCheck(plugin->Finalize());
}

}  // namespace
}  // namespace pw::web::test
