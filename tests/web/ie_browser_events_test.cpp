// The browser event state machine: every state against every event, the DISPIDs and the URL
// argument, unassigned handlers, a whole navigation.
#include "web/navigation/ie_browser_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interfaces/ProbewrightHost.h"
#include "platform/automation/variant.h"
#include "platform/com/comobject.h"
#include "platform/com/connection_points.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "platform/automation/untyped_dispatch.h"

namespace pw::web {
namespace {

using Kind = TpwBrowserEventKind;

// A browser stand-in: any object; its location is what the test sets.
class TStubBrowser : public Implements<ComObject, IpwTestLog> {
 public:
  // The log methods do nothing. The tests use this object for its IUnknown pointer, which the
  // machine hands to each handler, and for its location.
  HRESULT Message(BSTR, BSTR, std::int32_t) override { return S_OK; }
  HRESULT Error(BSTR, BSTR, std::int32_t) override { return S_OK; }
  HRESULT Warning(BSTR, BSTR, std::int32_t) override { return S_OK; }
  HRESULT Event(BSTR, BSTR, std::int32_t) override { return S_OK; }
  WideString location = u"HTTP://Example.com:80/done/../page.htm";
};

// Turns handler calls into lines of text in the order they come, so a test compares one list for
// which handlers ran, how often and with what URL.
struct Recorder {
  std::vector<std::string> calls;
  // Must be set before the first event. While it is null, a handler call with a real browser adds
  // to wrongBrowser.
  IUnknown* expectedBrowser = nullptr;
  int wrongBrowser = 0;

  void Attach(TpwIEBrowserEventStates& m) {
    // Adds 1 for a mismatch and 0 otherwise. The lambda holds the recorder's address and is copied
    // into each handler, so the recorder must stay where it is while the machine can still fire.
    auto check = [this](IUnknown* b) { wrongBrowser += b != expectedBrowser; };
    m.OnBeforeNavigate = [this, check](IUnknown* b, const WideString& url) {
      check(b);
      calls.push_back("BeforeNavigate " + WideToUtf8(url));
    };
    m.OnPageDownloaded = [this, check](IUnknown* b, const WideString& url) {
      check(b);
      calls.push_back("PageDownloaded " + WideToUtf8(url));
    };
    // The handlers without a URL record the bare name. The comma runs the browser check first,
    // then the push.
    m.OnDownloadStarted = [this, check](IUnknown* b) { check(b), calls.push_back("DownloadStarted"); };
    m.OnDownloadFinished = [this, check](IUnknown* b) { check(b), calls.push_back("DownloadFinished"); };
    m.OnActivate = [this, check](IUnknown* b) { check(b), calls.push_back("Activate"); };
    m.OnQuit = [this, check](IUnknown* b) { check(b), calls.push_back("Quit"); };
  }
};

class IEBrowserEvents : public ::testing::Test {
 protected:
  // Members are built in this order: the browser, the pointer taken from it, then the machine that
  // receives the pointer. Moving one above another would use it before it is set.
  ComPtr<TStubBrowser> browser = MakeObject<TStubBrowser>();
  // The tests compare raw pointers, so the machine and the recorder must both get this same
  // conversion of the object.
  IUnknown* unknown = static_cast<IpwTestLog*>(browser.Get());
  // The second argument is the location reader. The machine calls it for the URL of a downloaded
  // page and must pass the browser it was given.
  TpwIEBrowserEventStates machine{unknown, [this](IUnknown* b) {
                                    EXPECT_EQ(b, unknown);
                                    return browser->location;
                                  }};
  Recorder recorder;

  void SetUp() override {
    recorder.expectedBrowser = unknown;
    recorder.Attach(machine);
  }

  // Brings the machine from idle to the state through events, then forgets the calls.
  void Enter(std::uint8_t state) {
    // A fatal check here leaves only Enter, not the test that called it. Enter(2) sends
    // BeforeNavigate (0 to 1) and then DownloadBegin (1 to 2).
    ASSERT_EQ(machine.State(), 0);
    if (state >= 1) machine.HandleEvent(Kind::BeforeNavigate, u"setup");
    // Must follow BeforeNavigate, because an idle machine ignores DownloadBegin and would stay at
    // 0.
    if (state == 2) machine.HandleEvent(Kind::DownloadBegin);
    ASSERT_EQ(machine.State(), state);
    // Drops "BeforeNavigate setup" and "DownloadStarted", so the caller sees only what its own
    // event causes.
    recorder.calls.clear();
  }
};

TEST_F(IEBrowserEvents, EveryStateAgainstEveryEvent) {
  // Rows marked "page" expect this text: the URL comes from the browser's location, although the
  // event itself carries "Url Arg".
  const std::string page = "PageDownloaded http://example.com/page.htm";
  struct Case {
    // State 0 is idle, 1 follows a BeforeNavigate, and 2 is a download that has begun inside that
    // navigation.
    std::uint8_t state;
    Kind kind;
    const char* call;  // "" for none
    std::uint8_t next;
  } cases[] = {
      {0, Kind::Quit, "Quit", 0},
      {0, Kind::BeforeNavigate, "BeforeNavigate Url Arg", 1},
      {0, Kind::DocumentComplete, "", 0},
      {0, Kind::DownloadBegin, "", 0},
      {0, Kind::DownloadEnd, "", 0},
      {0, Kind::WindowActivate, "Activate", 0},
      {1, Kind::Quit, "Quit", 0},
      {1, Kind::BeforeNavigate, "", 1},
      {1, Kind::DocumentComplete, "page", 0},
      {1, Kind::DownloadBegin, "DownloadStarted", 2},
      {1, Kind::DownloadEnd, "page", 0},
      {1, Kind::WindowActivate, "Activate", 1},
      {2, Kind::Quit, "Quit", 0},
      {2, Kind::BeforeNavigate, "BeforeNavigate Url Arg", 2},
      {2, Kind::DocumentComplete, "", 2},
      {2, Kind::DownloadBegin, "", 2},
      {2, Kind::DownloadEnd, "DownloadFinished", 1},
      {2, Kind::WindowActivate, "Activate", 2},
  };
  // One machine serves the whole table, so each row has to bring it back to a known state first.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "state " << int(c.state) << ", kind " << int(c.kind));
    // Quit leads to 0 from each of the three states, as the Quit rows themselves require. The
    // "Quit" it records is cleared by Enter.
    machine.HandleEvent(Kind::Quit);  // back to idle
    Enter(c.state);
    // The argument goes with every kind, but only BeforeNavigate may show it. In state 1 a second
    // BeforeNavigate reports nothing and the state stays 1.
    machine.HandleEvent(c.kind, u"Url Arg");
    std::vector<std::string> expected;
    // The row {1, DownloadEnd} expects the page line, the row {2, DownloadEnd} expects
    // "DownloadFinished", and an empty call leaves the expected list empty.
    if (std::string(c.call) == "page") {
      expected.push_back(page);
    } else if (*c.call) {
      expected.push_back(c.call);
    }
    EXPECT_EQ(recorder.calls, expected);
    EXPECT_EQ(machine.State(), c.next);
  }
  // Covers the setup events as well, since clearing the calls does not reset this counter.
  EXPECT_EQ(recorder.wrongBrowser, 0);
}

TEST_F(IEBrowserEvents, ANavigationWithADownloadReportsEachStepOnce) {
  // The states run 0, 1, 2, 1, 0. Null parameters are allowed here and give an empty URL, hence
  // the expected "BeforeNavigate " with nothing after the space.
  machine.HandleDispatchEvent(kDispidBeforeNavigate2, nullptr);
  machine.HandleDispatchEvent(kDispidDownloadBegin, nullptr);
  machine.HandleDispatchEvent(kDispidDownloadComplete, nullptr);
  machine.HandleDispatchEvent(kDispidDocumentComplete, nullptr);
  machine.HandleDispatchEvent(kDispidDocumentComplete, nullptr);  // a second one (a frame): nothing
  std::vector<std::string> expected = {"BeforeNavigate ", "DownloadStarted", "DownloadFinished",
                                       "PageDownloaded http://example.com/page.htm"};
  EXPECT_EQ(recorder.calls, expected);
  EXPECT_EQ(machine.State(), 0);
}

TEST_F(IEBrowserEvents, UnknownDispidsAreIgnored) {
  // The parameters are null, so an ignored id must not reach for its arguments either.
  for (DISPID id : {0, 105, 251, 252, 260, -1}) machine.HandleDispatchEvent(id, nullptr);
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_EQ(machine.State(), 0);
}

TEST_F(IEBrowserEvents, UnassignedHandlersAreSkippedAndTheStateStillChanges) {
  // Neither a handler nor a location reader is set, so each step below must change the state
  // without calling anything.
  TpwIEBrowserEventStates bare(unknown, nullptr);
  bare.HandleEvent(Kind::BeforeNavigate, u"x");
  EXPECT_EQ(bare.State(), 1);
  bare.HandleEvent(Kind::DownloadBegin);
  EXPECT_EQ(bare.State(), 2);
  bare.HandleEvent(Kind::DownloadEnd);
  EXPECT_EQ(bare.State(), 1);
  // This is the step that reports a page when a handler is assigned. Here it only ends the
  // navigation.
  bare.HandleEvent(Kind::DocumentComplete);
  EXPECT_EQ(bare.State(), 0);
  EXPECT_EQ(bare.GetBrowserUrl(), u"");  // no reader: no location
}

TEST_F(IEBrowserEvents, AHandlerThatRaisesLeavesTheNewState) {
  // Replaces the handler that the recorder attached in SetUp.
  machine.OnBeforeNavigate = [](IUnknown*, const WideString&) { throw std::runtime_error("handler"); };
  // The exception reaches the caller of HandleEvent with its own type. The sink tests below show
  // the other case, where it ends as an HRESULT.
  EXPECT_THROW(machine.HandleEvent(Kind::BeforeNavigate, u"x"), std::runtime_error);
  // The move from 0 to 1 holds although the handler never returned, so a failing handler does not
  // undo the navigation.
  EXPECT_EQ(machine.State(), 1);
}

TEST(BeforeNavigateUrl, ReadsTheSecondArgumentAsItComes) {
  // BeforeNavigate2(pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel), reversed.
  OleVariant url(u"HTTP://Example.com/a b");
  // Automation passes arguments last first: argument i of n sits at n - 1 - i. The URL is argument
  // 1 of 7, so it is at index 5.
  std::vector<VARIANT> args(7);
  for (auto& a : args) VariantInit(&a);
  // A reference to another VARIANT, which the function has to follow before it reads the text. It
  // points into url, so url must outlive the calls that use it.
  args[5].vt = VT_BYREF | VT_VARIANT;
  args[5].pvarVal = const_cast<VARIANT*>(&url.Get());
  DISPPARAMS params{args.data(), nullptr, 7, 0};
  EXPECT_EQ(BeforeNavigateUrl(&params), u"HTTP://Example.com/a b");  // not canonicalised

  args[5] = url.Get();  // by value (a shallow copy; url keeps ownership)
  EXPECT_EQ(BeforeNavigateUrl(&params), u"HTTP://Example.com/a b");
  // A value that is not text is converted, so the integer 42 gives "42".
  OleVariant number(42);
  args[5] = number.Get();
  EXPECT_EQ(BeforeNavigateUrl(&params), u"42");
  // Overwrites without freeing, which is right because the slot only held shallow copies. VT_NULL
  // must then read as empty text and not raise.
  VariantInit(&args[5]);
  args[5].vt = VT_NULL;
  EXPECT_EQ(BeforeNavigateUrl(&params), u"");
  // With a count of 1 there is no second argument. The function must go by the count, although the
  // array behind it still has seven entries.
  DISPPARAMS one{args.data(), nullptr, 1, 0};
  EXPECT_EQ(BeforeNavigateUrl(&one), u"");
  EXPECT_EQ(BeforeNavigateUrl(nullptr), u"");
}

// ---- The sink over a browser's connection point --------------------------------------------

// A browser stand-in with the connection point of DWebBrowserEvents2 and a location that its
// IWebBrowser2 (here an IDispatch under that id) answers by DISPID.
class TPointBrowser : public TUntypedDispatch<Implements<ComObject, IConnectionPointContainer, IDispatch>> {
 public:
  TPointBrowser() : point(MakeObject<TConnectionPoint>(kDIID_DWebBrowserEvents2, this)) {}
  // Enumeration is not offered, so a sink has to ask for its connection point by interface id.
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override {
    if (points) *points = nullptr;
    return E_NOTIMPL;
  }
  HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** p) override {
    *p = nullptr;
    // The out pointer is already null at this point, so a caller that asks for other events gets
    // no stale pointer along with the error.
    if (iid != kDIID_DWebBrowserEvents2) return CONNECT_E_NOCONNECTION;
    *p = ComPtr<IConnectionPoint>(point).Detach();
    return S_OK;
  }
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, std::uint32_t*) override {
    // Answers the location alone, and only when the caller wants a result. The invoke flags are
    // not looked at.
    if (id != kDispidLocationUrl || !result) return DISP_E_MEMBERNOTFOUND;
    *result = OleVariant(location).Detach();
    return S_OK;
  }
  // Fires an event; BeforeNavigate2 gets its seven arguments with the URL second.
  HRESULT Fire(DISPID id, const WideString& url = u"") {
    // Events other than BeforeNavigate2 carry no arguments, whatever URL the caller passes to
    // Fire.
    std::vector<VARIANT> args(id == kDispidBeforeNavigate2 ? 7 : 0);
    for (auto& a : args) VariantInit(&a);
    // Owns the string for the whole call. The VARIANT below only borrows it and is never cleared,
    // so the text is freed once.
    BString text(url);
    if (!args.empty()) {
      args[5].vt = VT_BSTR;
      args[5].bstrVal = text.Get();
    }
    DISPPARAMS params{args.data(), nullptr, static_cast<std::uint32_t>(args.size()), 0};
    // Hands back the connection point's result, through which a test sees how a handler's failure
    // is reported.
    return point->Fire(id, &params);
  }

  ComPtr<TConnectionPoint> point;
  WideString location = u"HTTP://Example.com:80/a/../b.htm";
  // When false, the query for IWebBrowser2 fails and the location cannot be read, while the events
  // still arrive.
  bool answersWebBrowser = true;

 protected:
  HRESULT QueryMissingInterface(const IID& iid, void** ppv) noexcept override {
    // IWebBrowser2 is not among the interfaces this class lists, so the answer for it is made
    // here.
    if (iid != kIID_IWebBrowser2 || !answersWebBrowser) return E_NOINTERFACE;
    // The caller releases the pointer it receives, so the reference is taken before it is handed
    // out. What it gets is only an IDispatch: calls must go through Invoke, because the
    // IWebBrowser2 methods are not there.
    AddRef();
    *ppv = static_cast<IDispatch*>(this);
    return S_OK;
  }
};

class IEBrowserEventSink : public ::testing::Test {
 protected:
  // The handlers hold the fixture's address, so a sink built with them must not report after the
  // fixture is gone.
  TpwIEBrowserEventHandlers Handlers() {
    TpwIEBrowserEventHandlers h;
    h.OnBeforeNavigate = [this](IUnknown* b, const WideString& url) { Seen(b, "BeforeNavigate " + WideToUtf8(url)); };
    h.OnPageDownloaded = [this](IUnknown* b, const WideString& url) { Seen(b, "PageDownloaded " + WideToUtf8(url)); };
    h.OnDownloadStarted = [this](IUnknown* b) { Seen(b, "DownloadStarted"); };
    h.OnDownloadFinished = [this](IUnknown* b) { Seen(b, "DownloadFinished"); };
    h.OnActivate = [this](IUnknown* b) { Seen(b, "Activate"); };
    h.OnQuit = [this](IUnknown* b) { Seen(b, "Quit"); };
    return h;
  }
  void Seen(IUnknown* b, std::string call) {
    // Uses the same IDispatch conversion as the pointer given to Create. Another base of the
    // object could have a different address.
    wrongBrowser += b != static_cast<IDispatch*>(browser.Get());
    calls.push_back(std::move(call));
  }

  ComPtr<TPointBrowser> browser = MakeObject<TPointBrowser>();
  IUnknown* unknown = static_cast<IDispatch*>(browser.Get());
  std::vector<std::string> calls;
  int wrongBrowser = 0;
};

TEST_F(IEBrowserEventSink, EventsOfTheConnectionPointReachTheHandlers) {
  // Create also connects: the sink is counted at the connection point as soon as it returns.
  auto sink = TpwIEBrowserEvents::Create(unknown, Handlers());
  EXPECT_TRUE(sink->Connected());
  EXPECT_EQ(browser->point->SinkCount(), 1u);
  // After WindowActivate the state is still 0, then it runs 1, 2, 1, 0. The id 252 is unknown and
  // is dropped, yet Fire still returns S_OK for it.
  for (DISPID id : {kDispidWindowActivate, kDispidBeforeNavigate2, 252, kDispidDownloadBegin, kDispidDownloadComplete,
                    kDispidDocumentComplete, kDispidOnQuit})
    EXPECT_EQ(browser->Fire(id, u"HTTP://Example.com/a b"), S_OK);
  // The URL of the page comes from the browser's location (canonical), not from the event.
  std::vector<std::string> expected = {"Activate",         "BeforeNavigate HTTP://Example.com/a b",   "DownloadStarted",
                                       "DownloadFinished", "PageDownloaded http://example.com/b.htm", "Quit"};
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(wrongBrowser, 0);
  EXPECT_EQ(sink->State(), 0);
}

TEST_F(IEBrowserEventSink, TheLastReleaseAndDisconnectUnadvise) {
  auto sink = TpwIEBrowserEvents::Create(unknown, Handlers());
  sink->Disconnect();
  EXPECT_FALSE(sink->Connected());
  EXPECT_EQ(browser->point->SinkCount(), 0u);
  // Nobody listens now, so the event goes nowhere and the list stays empty.
  browser->Fire(kDispidBeforeNavigate2, u"x");
  EXPECT_TRUE(calls.empty());
  sink->Disconnect();  // twice is harmless

  auto second = TpwIEBrowserEvents::Create(unknown, Handlers());
  EXPECT_EQ(browser->point->SinkCount(), 1u);
  // Drops the last reference without a Disconnect. The count can reach 0 only if the connection
  // does not itself keep the sink alive.
  second = nullptr;
  EXPECT_EQ(browser->point->SinkCount(), 0u);

  // A browser that already let its sinks go (it quit) is no obstacle.
  auto third = TpwIEBrowserEvents::Create(unknown, Handlers());
  // The connection is gone before the sink is released, so the cleanup on release must cope with
  // having nothing left to unadvise.
  browser->point->DisconnectAll();
  third = nullptr;
}

TEST_F(IEBrowserEventSink, ABrowserWithoutTheEventsOrItsLocation) {
  // No connection point: a sink that never reports.
  auto plain = MakeObject<TStubBrowser>();
  // This object has no connection point container. Create still returns a usable sink and reports
  // the lack through Connected.
  auto none = TpwIEBrowserEvents::Create(static_cast<IpwTestLog*>(plain.Get()), Handlers());
  EXPECT_FALSE(none->Connected());
  auto nil = TpwIEBrowserEvents::Create(nullptr, Handlers());
  EXPECT_FALSE(nil->Connected());
  // No IWebBrowser2: the downloaded page has an empty URL.
  browser->answersWebBrowser = false;
  auto sink = TpwIEBrowserEvents::Create(unknown, Handlers());
  browser->Fire(kDispidBeforeNavigate2, u"u");
  browser->Fire(kDispidDocumentComplete);
  // The page is reported even though its location could not be read, which leaves the text after
  // the space empty.
  std::vector<std::string> expected = {"BeforeNavigate u", "PageDownloaded "};
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(ReadBrowserLocation(unknown), u"");
  browser->answersWebBrowser = true;
  EXPECT_EQ(ReadBrowserLocation(unknown), browser->location);
  EXPECT_EQ(ReadBrowserLocation(nullptr), u"");
}

TEST_F(IEBrowserEventSink, AHandlerThatRaisesOrReleasesTheSink) {
  auto handlers = Handlers();
  handlers.OnActivate = [](IUnknown*) { throw Exception(u"handler failed"); };
  // Declared before the handler that captures it by reference, and filled only after Create
  // returns.
  ComPtr<TpwIEBrowserEvents> sink;
  handlers.OnQuit = [&](IUnknown*) { sink = nullptr; };  // the last reference, on the event's thread
  sink = TpwIEBrowserEvents::Create(unknown, std::move(handlers));
  // The exception does not pass through the connection point. It comes back as an HRESULT, and the
  // sink stays connected for the next event.
  EXPECT_EQ(browser->Fire(kDispidWindowActivate), DISP_E_EXCEPTION);
  // The sink loses its last outside reference while its own handler runs, so it must stay alive
  // until the event has returned.
  EXPECT_EQ(browser->Fire(kDispidOnQuit), S_OK);
  EXPECT_FALSE(sink);
  EXPECT_EQ(browser->point->SinkCount(), 0u);
}

}  // namespace
}  // namespace pw::web
