// The test host's own services: the manager, the messenger, the log and runtime objects, the
// main thread and object broker, files, dialogs, actions and menus.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "core/automation/dispatch_helpers.h"
#include "core/host/host_services.h"
#include "host/test_host.h"
#include "openapps/picture/picture.h"
#include "platform/automation/safearray.h"
#include "platform/rtl/strings.h"

namespace pw {
namespace {

using host::TestHost;

// Looks a service up by its key in the host's manager and returns it as interface I. An unknown
// key gives an empty pointer rather than an exception, so the tests can put the result straight
// into EXPECT_TRUE or EXPECT_FALSE.
template <Interface I>
ComPtr<I> Service(TestHost& host, const GUID& service) {
  return GetHostService<I>(host.Manager(), service);
}

TEST(HostManager, ServicesModeAndInformation) {
  TestHost host;
  std::int32_t mode = -1;
  ASSERT_EQ(host.Manager()->GetHostMode(&mode), S_OK);
  EXPECT_EQ(mode, 0);
  // The mode follows the switch on a host that is already running: it is 0 with dialogs and 3
  // without, and the manager reports the new value at the next call.
  host.SetInteractive(false);
  host.Manager()->GetHostMode(&mode);
  EXPECT_EQ(mode, 3);

  // Every service of the table answers the interface it is taken as.
  EXPECT_TRUE(Service<IpwSettingsManager>(host, services::kSettings));
  // One service key may answer several interfaces: kSettings is taken as three and kNodeRegistry
  // as two, so splitting such a service into separate objects under other keys would fail here.
  EXPECT_TRUE(Service<IpwSettingsGroups>(host, services::kSettings));
  EXPECT_TRUE(Service<IpwSettingsNotifier>(host, services::kSettings));
  EXPECT_TRUE(Service<IpwOptionsPages>(host, services::kOptions));
  EXPECT_TRUE(Service<IpwProjectNodeRegistry>(host, services::kNodeRegistry));
  EXPECT_TRUE(Service<IpwProjectNodeRegistryService>(host, services::kNodeRegistry));
  EXPECT_TRUE(Service<IpwDiagnosticLog>(host, services::kDiagnosticLog));
  EXPECT_TRUE(Service<IcvMessenger>(host, services::kMessenger));
  EXPECT_TRUE(Service<IpwObjectBroker>(host, services::kObjectBroker));
  EXPECT_TRUE(Service<IpwDialogService>(host, services::kDialogs));
  EXPECT_TRUE(Service<IpwHostState>(host, services::kHostState));
  EXPECT_TRUE(Service<IpwFileWatchService>(host, services::kFileWatch));
  EXPECT_TRUE(Service<IpwRunControl>(host, services::kRunControl));
  EXPECT_TRUE(Service<IpwHostObjectProvider>(host, services::kHostObjects));
  EXPECT_TRUE(Service<IpwActionService>(host, services::kActions));
  EXPECT_TRUE(Service<IpwMenuService>(host, services::kMenus));
  EXPECT_TRUE(Service<IcvSyntaxManager>(host, services::kSyntax));
  EXPECT_TRUE(Service<IpwRuntimeObjectService>(host, services::kRuntimeObjects));
  EXPECT_TRUE(Service<IpwSysManager>(host, services::kSysManager));
  // An unknown service is nil, and the request is remembered.
  constexpr GUID kUnknown = MakeGuid("{33333333-0000-0000-0000-000000000001}");
  EXPECT_FALSE(Service<IUnknown>(host, kUnknown));
  // The newest request is at the back, so this must directly follow the lookup; another lookup in
  // between could push its own key there.
  EXPECT_EQ(host.ServiceRequests().back(), kUnknown);

  ComPtr<IpwHostInformation> info;
  ASSERT_EQ(host.Manager()->GetInformation(info.Put()), S_OK);
  BString folder, name;
  info->GetFolder(folder.Put());
  info->GetProductName(name.Put());
  EXPECT_EQ(name.Str(), u"Probewright");
  EXPECT_EQ(folder.Str().back(), u'/');
  // Both keys start as zeros, so their equality alone would also hold if the calls wrote nothing.
  // The comparison with GUID_NULL below rules that out.
  GUID a{}, b{};
  info->GetInstanceKey(&a);
  info->GetInstanceKey(&b);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, GUID_NULL);
}

// Answers are scripted ahead and used up as the questions come: the two confirmations in the order
// they were queued, then the number for Ask. The same messenger then shows what happens with an
// empty queue and with dialogs switched off.
TEST(HostMessenger, ScriptedAnswersAndNoDialogs) {
  TestHost host;
  auto m = Service<IcvMessenger>(host, services::kMessenger);
  host.Messenger().QueueConfirmation(true);
  host.Messenger().QueueConfirmation(false);
  host.Messenger().QueueAnswer(1);
  VARIANT_BOOL yes = 0;
  BString q(u"Overwrite?");
  ASSERT_EQ(m->Confirm(q.Get(), 4106, 0, 0, &yes), S_OK);
  EXPECT_EQ(yes, VARIANT_TRUE);
  ASSERT_EQ(m->Confirm(q.Get(), 4106, 0, 0, &yes), S_OK);
  EXPECT_EQ(yes, VARIANT_FALSE);
  std::int32_t answer = 0;
  BString ask(u"Use the corrected name?");
  ASSERT_EQ(m->Ask(ask.Get(), 2, 3, 1, 0, 0, &answer), S_OK);
  EXPECT_EQ(answer, 1);
  // A question nobody scripted an answer for fails with its text.
  EXPECT_EQ(m->Ask(ask.Get(), 2, 3, 1, 0, 0, &answer), E_FAIL);
  BString error(u"The name is not valid.");
  ASSERT_EQ(m->ShowError(error.Get(), 4008, 0), S_OK);
  m->SetStatusText(error.Get());
  EXPECT_EQ(host.Messenger().StatusText(), u"The name is not valid.");
  m->ClearStatusText();
  EXPECT_EQ(host.Messenger().StatusText(), u"");

  auto messages = host.Messenger().Messages();
  // The four records are two confirmations, one answered question and one error. The Ask that
  // failed for want of an answer is not recorded, and neither are the status texts.
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0].kind, host::MessageRecord::Confirmation);
  EXPECT_EQ(messages[0].helpContext, 4106);
  EXPECT_EQ(messages[3].kind, host::MessageRecord::Error);
  EXPECT_EQ(messages[3].text, u"The name is not valid.");

  // Without dialogs every message is raised to the caller instead of shown.
  host.SetInteractive(false);
  // An answer is queued on purpose, so that the failure of Confirm below comes from the mode and
  // not from an empty queue.
  host.Messenger().QueueConfirmation(true);
  EXPECT_EQ(m->ShowError(error.Get(), 4008, 0), E_FAIL);
  try {
    // SafeCallCheck turns the failed HRESULT into an EOleException that carries the question's
    // text. FAIL on the next line is reached only if nothing was thrown.
    SafeCallCheck(m->Confirm(q.Get(), 0, 0, 0, &yes));
    FAIL();
  } catch (const EOleException& e) {
    EXPECT_EQ(e.Message(), u"Overwrite?");
  }
  // Neither the raised error nor the raised question was added to the records, so the count is
  // still the four from the interactive part.
  EXPECT_EQ(host.Messenger().Messages().size(), 4u);
  EXPECT_EQ(host.Messenger().PendingAnswers(), 1u);  // the answer was not used
}

// A message keeps its text as the system wrote it (CR LF breaks, as its dialog shows it); what
// the host prints of it, on its printer or as the messages' texts, breaks with LF alone.
TEST(HostMessenger, PrintedMessagesBreakTheirLinesWithLineFeeds) {
  TestHost host;
  std::vector<WideString> printed;
  host.SetPrinter([&](const WideString& line) { printed.push_back(line); });
  auto m = Service<IcvMessenger>(host, services::kMessenger);
  BString text(u"Do you want to update the checkpoint from \r\nSys.Browser(\"chrome\")?");
  ASSERT_EQ(m->ShowMessage(text.Get(), 0), S_OK);
  ASSERT_EQ(host.Messenger().Messages().size(), 1u);
  EXPECT_EQ(host.Messenger().Messages()[0].text, text.Str());
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0], u"Message: Do you want to update the checkpoint from \nSys.Browser(\"chrome\")?");
  // PrintTexts writes to a C stream, so a temporary file takes its output. The rewind is needed
  // before reading from the same stream, and the string is cut to the number of bytes fread
  // returns, since the buffer of 256 is longer than the text.
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  host.Messenger().PrintTexts(file, "message: ");
  std::rewind(file);
  std::string written(256, '\0');
  written.resize(std::fread(written.data(), 1, written.size(), file));
  std::fclose(file);
  EXPECT_EQ(written, "message: Do you want to update the checkpoint from \nSys.Browser(\"chrome\")?\n");
}

// The log takes its times from the clock passed in the options, so they are exact: the first entry
// is at 5000, and after an advance of 250 the next is at 5250. The clock is declared before the
// host because the options hold only its address, and it must outlive the host.
TEST(HostLog, EntriesFromPluginsAndScriptsWithTheHostClock) {
  ManualClock clock(5000);
  host::TestHostOptions options;
  options.clock = &clock;
  TestHost host(options);
  std::vector<WideString> printed;
  host.SetPrinter([&](const WideString& line) { printed.push_back(line); });

  auto log = GetLogObject(host.Manager());
  ASSERT_TRUE(log);
  BString text(u"Navigating to the page."), details(u"http://example.org");
  log->Message(text.Get(), details.Get(), 300);
  clock.Advance(250);
  log->Error(text.Get(), nullptr, 400);
  log->Warning(text.Get(), nullptr, 200);
  log->Event(text.Get(), nullptr, 100);

  auto entries = host.Log().Entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].kind, host::LogEntry::Message);
  EXPECT_EQ(entries[0].additionalText, u"http://example.org");
  EXPECT_EQ(entries[0].timeMs, 5000u);
  EXPECT_EQ(entries[1].kind, host::LogEntry::Error);
  EXPECT_EQ(entries[1].priority, 400);
  EXPECT_EQ(entries[1].timeMs, 5250u);
  EXPECT_EQ(host.Log().CountOf(host::LogEntry::Error), 1);
  ASSERT_EQ(printed.size(), 4u);
  // Additional text is printed in parentheses after the message; the error below was logged with a
  // null detail and so gets no parentheses at all.
  EXPECT_EQ(printed[0], u"Message: Navigating to the page. (http://example.org)");
  EXPECT_EQ(printed[1], u"Error: Navigating to the page.");

  // Scripts reach the same log late-bound; leaving out the optional arguments gives the normal
  // priority.
  OleVariant r = DispCallMethod(host.Log().Dispatch(), u"Warning", std::vector<OleVariant>{OleVariant(u"w")},
                                OleVariant(u"failed"));
  // The late-bound call has no result, which arrives as an Empty variant.
  EXPECT_TRUE(r.IsEmpty());
  EXPECT_EQ(host.Log().Entries().back().priority, host::kNormalPriority);
  // Just one of the five entries is an error; the two warnings, the message and the event do not
  // count.
  EXPECT_EQ(DispGetProperty(host.Log().Dispatch(), u"ErrCount", OleVariant()).AsInt(), 1);
}

// The extended log: every kind with its six arguments; the picture is kept and printed with its
// size; texts may be Null; time -1 is now.
TEST(HostLog, TheExtendedLogKeepsPicturesAndPrintsTheirSize) {
  ManualClock clock(7000);
  host::TestHostOptions options;
  options.clock = &clock;
  TestHost host(options);
  std::vector<WideString> printed;
  host.SetPrinter([&](const WideString& line) { printed.push_back(line); });
  auto extended = QueryAs<IpwExtendedTestLog>(GetLogObject(host.Manager()).Get());
  ASSERT_TRUE(extended);

  // The bitmap is 1 by 1 while the picture is told it is 40 by 30, so the size found in the log
  // below must come from the picture object and not from the bitmap. The handle is deleted before
  // the picture is used, so the picture must not depend on it.
  const HBITMAP model = CreateBitmapOfSize(1, 1, {0});
  auto picture = MakeObject<TpwPicture>(host.Manager(), model, 40, 30);
  DeleteObject(model);
  OleVariant shown(static_cast<IDispatch*>(static_cast<IpwPicture2*>(picture.Get())));
  OleVariant text(u"Closed."), details(u"url\r\n\r\nPage"), none(0), null;
  // Null is not the same as the Empty variant OleVariant starts with, so its type is set by hand.
  // The log must take it as an empty text, which the check of the plain entry's additionalText
  // confirms.
  null.Put()->vt = VT_NULL;
  using Write = HRESULT (IpwExtendedTestLog::*)(const VARIANT&, const VARIANT&, std::int32_t, const VARIANT&,
                                                const VARIANT&, std::int32_t);
  // Each row pairs a method of the interface with the entry kind and the printed word it must
  // produce. The four methods share one signature, so the same pair of calls can run through a
  // member pointer.
  const struct {
    Write write;
    host::LogEntry::Kind kind;
    const char16_t* name;
  } kinds[] = {{&IpwExtendedTestLog::Message, host::LogEntry::Message, u"Message"},
               {&IpwExtendedTestLog::Warning, host::LogEntry::Warning, u"Warning"},
               {&IpwExtendedTestLog::Error, host::LogEntry::Error, u"Error"},
               {&IpwExtendedTestLog::Event, host::LogEntry::Event, u"Event"}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(WideToUtf8(k.name));
    // The printed lines are cleared for each kind, while the log's entries pile up. That is why
    // two printed lines are expected each time but the entries are looked up from the end.
    printed.clear();
    ASSERT_EQ((extended.Get()->*k.write)(text.Get(), details.Get(), 300, none.Get(), shown.Get(), -1), S_OK);
    // The second call gives a time of its own, 1234, which must be kept as it is, while the -1
    // above becomes the clock's 7000.
    ASSERT_EQ((extended.Get()->*k.write)(text.Get(), null.Get(), 100, none.Get(), none.Get(), 1234), S_OK);
    auto entries = host.Log().Entries();
    ASSERT_GE(entries.size(), 2u);
    const auto& withPicture = entries[entries.size() - 2];
    EXPECT_EQ(withPicture.kind, k.kind);
    EXPECT_EQ(withPicture.text, u"Closed.");
    EXPECT_EQ(withPicture.additionalText, u"url\r\n\r\nPage");
    EXPECT_EQ(withPicture.priority, 300);
    EXPECT_EQ(withPicture.timeMs, 7000u);
    // Two interface pointers to one COM object may differ in value, so both sides are asked for
    // IUnknown, which is the same pointer for the same object.
    EXPECT_EQ(QueryAs<IUnknown>(withPicture.picture.Get()).Get(),
              QueryAs<IUnknown>(static_cast<IpwPicture2*>(picture.Get())).Get());
    EXPECT_EQ(withPicture.pictureWidth, 40);
    EXPECT_EQ(withPicture.pictureHeight, 30);
    const auto& plain = entries.back();
    EXPECT_EQ(plain.additionalText, u"");
    EXPECT_FALSE(plain.picture);
    EXPECT_EQ(plain.timeMs, 1234u);
    ASSERT_EQ(printed.size(), 2u);
    // The entry keeps its text; the printed line breaks with LF alone, as a file or pipe takes it.
    EXPECT_EQ(printed[0], WideString(k.name) + u": Closed. (url\n\nPage) [picture 40\u00D730]");
    EXPECT_EQ(printed[1], WideString(k.name) + u": Closed.");
  }
  // The loop wrote two entries for each kind, one with a picture and one without, so there are two
  // errors.
  EXPECT_EQ(host.Log().CountOf(host::LogEntry::Error), 2);
  // An object that is no picture is kept and printed without a size.
  OleVariant odd;
  VARIANT* unknown = odd.Put();
  unknown->punkVal = host.Log().Identity();
  // The variant needs a reference of its own, because clearing a variant of type VT_UNKNOWN
  // releases the pointer. Without this AddRef the log object would lose a reference it still
  // counts on.
  unknown->punkVal->AddRef();
  unknown->vt = VT_UNKNOWN;
  ASSERT_EQ(extended->Warning(text.Get(), null.Get(), 300, none.Get(), odd.Get(), -1), S_OK);
  EXPECT_EQ(printed.back(), u"Warning: Closed. [picture]");
  EXPECT_TRUE(host.Log().Entries().back().picture);
}

// Names are matched without regard to case, and a name that is not there is a success with a nil
// object, not a failure. Objects may also be tied to a project's key, and registering a name a
// second time replaces the first object.
TEST(HostRuntimeObjects, RegisteredByNameIgnoringCase) {
  TestHost host;
  auto& objects = host.RuntimeObjects();
  EXPECT_EQ(objects.Names(), (std::vector<WideString>{u"Log", u"Sys", u"Browsers"}));
  BString name(u"LOG");
  ComPtr<IUnknown> found;
  ASSERT_EQ(objects.GetRuntimeObject(name.Get(), GUID_NULL, found.Put()), S_OK);
  EXPECT_EQ(IdentityOf(found.Get()), host.Log().Identity());
  BString missing(u"Aliases");
  ASSERT_EQ(objects.GetRuntimeObject(missing.Get(), GUID_NULL, found.Put()), S_OK);
  EXPECT_FALSE(found);

  // Objects of a project are found with the project's key; the host's own with any key.
  constexpr GUID kProject = MakeGuid("{33333333-0000-0000-0000-0000000000E1}");
  BString mapping(u"NameMapping");
  // The Sys object is registered under a second name only to have something recognisable to find;
  // its identity tells it from the log in the checks below.
  objects.Register(u"NameMapping", host.Sys().Identity(), kProject);
  ASSERT_EQ(objects.GetRuntimeObject(mapping.Get(), kProject, found.Put()), S_OK);
  EXPECT_EQ(IdentityOf(found.Get()), host.Sys().Identity());
  ASSERT_EQ(objects.GetRuntimeObject(mapping.Get(), GUID_NULL, found.Put()), S_OK);
  EXPECT_FALSE(found);
  ASSERT_EQ(objects.GetRuntimeObject(name.Get(), kProject, found.Put()), S_OK);
  EXPECT_EQ(IdentityOf(found.Get()), host.Log().Identity());
  // The list of names leaves out the object registered for a project, though a lookup with that
  // project's key finds it.
  EXPECT_EQ(objects.Names(), (std::vector<WideString>{u"Log", u"Sys", u"Browsers"}));
  objects.Unregister(u"NameMapping", kProject);
  // A plug-in's object replaces one of the same name.
  objects.Register(u"log", host.Sys().Identity());
  // The name now leads to the Sys object, which does not answer as a log, so the helper returns
  // nil although something is registered under that name.
  EXPECT_FALSE(GetLogObject(host.Manager()));
  // Removing the replacement does not bring the host's own log back: only Sys and Browsers are
  // left. The spelling differs from the one registered, so removal ignores case too.
  objects.Unregister(u"Log");
  EXPECT_EQ(objects.Names(), (std::vector<WideString>{u"Sys", u"Browsers"}));
}

TEST(HostMainThread, PostAndWaitRunsOnTheMainThread) {
  TestHost host;
  constexpr GUID kEvent = MakeGuid("{33333333-0000-0000-0000-000000000002}");
  std::thread::id ranOn;
  host.Broker().SetEventHandler(kEvent, [&](void* data, std::int32_t size) {
    ranOn = std::this_thread::get_id();
    // The event's data is the address of the caller's two 32-bit numbers, passed as an integer,
    // hence the size of 8. The first is the input and the second receives the answer: 21 gives 42,
    // and 5 gives 10 from the worker.
    auto* block = static_cast<std::int32_t*>(data);
    block[1] = block[0] * 2;  // the answer goes back through the caller's block
    return size == 8 ? S_OK : E_INVALIDARG;
  });
  auto broker = Service<IpwObjectBroker>(host, services::kObjectBroker);

  // From the main thread the handler runs at once.
  std::int32_t block[2] = {21, 0};
  ASSERT_EQ(broker->PostAndWait(kEvent, reinterpret_cast<std::intptr_t>(block), 8, -1), S_OK);
  EXPECT_EQ(block[1], 42);

  // From another thread the call waits until the main thread has run it.
  HRESULT workerResult = E_FAIL;
  std::int32_t workerBlock[2] = {5, 0};
  std::thread worker([&] {
    workerResult = broker->PostAndWait(kEvent, reinterpret_cast<std::intptr_t>(workerBlock), 8, -1);
  });
  // The main thread must run its queue before it joins the worker. Joining first would block both:
  // the worker waits for the handler, and the handler waits for this thread. Two events are
  // expected because the direct call above was recorded as well.
  EXPECT_TRUE(host.Main().RunUntil([&] { return host.Broker().PostedEvents().size() == 2; }, 10000));
  worker.join();
  EXPECT_EQ(workerResult, S_OK);
  EXPECT_EQ(workerBlock[1], 10);
  // The handler last ran for the worker's event, so this shows that the event moved to the main
  // thread. The join above makes it valid to read what the worker's call left behind.
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  auto posted = host.Broker().PostedEvents();
  EXPECT_TRUE(posted[0].fromMainThread);
  EXPECT_FALSE(posted[1].fromMainThread);
  EXPECT_EQ(posted[1].size, 8);

  // The handler's failure and an unknown event class come back as failures.
  EXPECT_EQ(broker->PostAndWait(kEvent, reinterpret_cast<std::intptr_t>(block), 4, -1), E_INVALIDARG);
  // No handler was set for this key, so the call is refused with the same code the handler itself
  // gave above for a wrong size.
  EXPECT_EQ(broker->PostAndWait(MakeGuid("{33333333-0000-0000-0000-000000000003}"), 0, 8, -1), E_INVALIDARG);
}

// The main thread never runs its queue before the worker gives up, so the work cannot start in
// time. Once the wait has ended, running the queue must not start it either, since it refers to
// variables of a caller that is no longer waiting.
TEST(HostMainThread, AWaitThatTimesOutDropsWorkNotYetStarted) {
  ManualClock clock;
  host::TestHostOptions options;
  options.clock = &clock;
  TestHost host(options);
  bool ran = false;
  HRESULT result = S_OK;
  // The count of clock reads is taken before the thread starts. If the clock were advanced before
  // the worker had read it, the deadline would lie 100 beyond the new time, and as nothing
  // advances the manual clock again, the worker would never time out.
  std::uint64_t reads = clock.ReadCount();
  std::thread worker([&] { result = host.Main().PostAndWait([&] { ran = true; return S_OK; }, 100); });
  clock.WaitForReads(reads + 1);  // the worker has taken its deadline
  clock.Advance(100);
  worker.join();
  EXPECT_EQ(result, RPC_E_TIMEOUT);
  // Running the queue now would execute the work if the timed-out call had left it there.
  host.Main().ProcessPending();
  EXPECT_FALSE(ran);
}

TEST(HostBroker, ObjectsByInterface) {
  TestHost host;
  auto broker = Service<IpwObjectBroker>(host, services::kObjectBroker);
  ComPtr<IUnknown> found;
  // Asking for an interface nobody registered succeeds and gives nil, so callers have to test the
  // pointer and not only the result.
  ASSERT_EQ(broker->GetObject(IpwTestLog::iid, -1, found.Put()), S_OK);
  EXPECT_FALSE(found);
  ASSERT_EQ(broker->RegisterObject(IpwTestLog::iid, host.Log().Identity()), S_OK);
  ASSERT_EQ(broker->GetObject(IpwTestLog::iid, -1, found.Put()), S_OK);
  EXPECT_EQ(IdentityOf(found.Get()), host.Log().Identity());
  broker->UnregisterObject(IpwTestLog::iid, host.Log().Identity());
  // The pointer still holds the log from the lookup before, so finding it nil shows that the old
  // value does not survive a lookup that finds nothing.
  ASSERT_EQ(broker->GetObject(IpwTestLog::iid, -1, found.Put()), S_OK);
  EXPECT_FALSE(found);
}

// A watch client for one file that keeps the flags of each notification in order, so a test can
// compare the whole history at once.
class WatchClient : public Implements<ComObject, IpwFileWatchClient> {
 public:
  explicit WatchClient(std::string file) : file_(std::move(file)) {}
  std::vector<std::int32_t> flags;
  HRESULT GetKey(GUID* key) override {
    *key = GUID_NULL;
    return S_OK;
  }
  HRESULT GetFileName(BSTR* name) override {
    *name = SysAllocString(Utf8ToWide(file_));
    return S_OK;
  }
  HRESULT GetFlag(VARIANT_BOOL* flag) override {
    *flag = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Notify(std::int32_t f) override {
    flags.push_back(f);
    return S_OK;
  }

 private:
  std::string file_;
};

// The flags tell what happened to the file: 2 when its content changed, 1 when it was gone, and 2
// with 4 when it came back. Each check compares the file with the state last seen, so a change is
// reported once and then becomes the new base.
TEST(HostFileWatch, ChangesDeletionAndReturn) {
  TestHost host;
  std::string file = ::testing::TempDir() + "pw_watch_" + std::to_string(::getpid()) + ".txt";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the next check looks at it.
  std::ofstream(file) << "one";
  auto client = MakeObject<WatchClient>(file);
  auto watch = Service<IpwFileWatchService>(host, services::kFileWatch);
  ASSERT_EQ(watch->Register(client.Get()), S_OK);
  // Registering takes the file's present state as the base, so a file that already exists is not
  // reported as new.
  EXPECT_EQ(host.FileWatch().CheckFiles(), 0u);
  // The new text differs in length too, 11 bytes after 3, so the change does not show in the time
  // stamp alone, which may be too coarse for two writes this close together.
  std::ofstream(file) << "two, longer";
  EXPECT_EQ(host.FileWatch().CheckFiles(), 1u);
  EXPECT_EQ(host.FileWatch().CheckFiles(), 0u);  // reported once
  std::remove(file.c_str());
  // CheckNow looks at the file of this one client at once and notifies it like the general check;
  // the 1 in the flags below comes from here.
  ASSERT_EQ(watch->CheckNow(client.Get()), S_OK);
  std::ofstream(file) << "three";
  EXPECT_EQ(host.FileWatch().CheckFiles(), 1u);
  EXPECT_EQ(client->flags, (std::vector<std::int32_t>{2, 1, 2 | 4}));
  // A refreshed file has nothing to report.
  std::ofstream(file) << "four!!";
  // Refresh takes the present state as seen without notifying, so the write just before it never
  // reaches the client.
  watch->Refresh(client.Get());
  EXPECT_EQ(host.FileWatch().CheckFiles(), 0u);
  watch->Unregister(client.Get());
  EXPECT_EQ(host.FileWatch().ClientCount(), 0u);
  EXPECT_EQ(watch->CheckNow(client.Get()), E_INVALIDARG);
  std::remove(file.c_str());
}

// Each dialog takes the next scripted answer, which holds whether it was accepted and the chosen
// names, with a line feed between several. A cancelled dialog is still a success with ok set to
// false; the call fails only when no answer is left or dialogs are switched off.
TEST(HostDialogs, ScriptedAnswers) {
  TestHost host;
  auto dialogs = Service<IpwDialogService>(host, services::kDialogs);
  host.Dialogs().QueueAnswer({true, u"/tmp/a.pwp\n/tmp/b.pwp"});
  host.Dialogs().QueueAnswer({false, u""});
  BString title(u"Add Existing Item"), filter(u"*.pwp");
  std::int32_t index = 1;
  VARIANT_BOOL ok = 0;
  // The string goes in as the starting folder and comes back as the chosen names, so the caller
  // must own it and free whatever the variable holds after the call.
  BSTR names = SysAllocString(u"/samples/");  // in and out
  ASSERT_EQ(dialogs->OpenFileDialog(nullptr, title.Get(), &names, filter.Get(), &index, 0x80044, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  EXPECT_EQ(BstrView(names), u"/tmp/a.pwp\n/tmp/b.pwp");
  SysFreeString(names);
  BSTR folder = SysAllocString(u"/keep");
  ASSERT_EQ(dialogs->SelectFolderDialog(nullptr, title.Get(), &folder, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_FALSE);
  EXPECT_EQ(BstrView(folder), u"/keep");  // a cancelled dialog leaves the name alone
  EXPECT_EQ(dialogs->SelectFolderDialog(nullptr, title.Get(), &folder, &ok), E_FAIL);  // no answer left
  SysFreeString(folder);
  auto shown = host.Dialogs().Dialogs();
  // Two dialogs are on record, the accepted one and the cancelled one; the call that found no
  // answer left no trace.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].options, 0x80044);
  EXPECT_EQ(shown[0].initial, u"/samples/");
  EXPECT_EQ(shown[0].title, u"Add Existing Item");

  std::int32_t answer = -1;
  host.Dialogs().QueueReadOnlyAnswer(1);
  BString file(u"/tmp/ro.pwp");
  dialogs->ResolveReadOnlyFile(file.Get(), &answer);
  EXPECT_EQ(answer, 1);
  // Unlike the other dialogs, the question about a read-only file does not fail without a scripted
  // answer but gives 0. The variable still held 1, so the 0 was really written.
  dialogs->ResolveReadOnlyFile(file.Get(), &answer);
  EXPECT_EQ(answer, 0);

  host.SetInteractive(false);
  // The answer is queued so that the failure below is due to the switched-off dialogs and not to a
  // missing answer.
  host.Dialogs().QueueAnswer({true, u"x"});
  BString name(u"");
  EXPECT_EQ(dialogs->SaveFileDialog(nullptr, title.Get(), name.Put(), filter.Get(), &index, nullptr, 0x80006, &ok),
            E_FAIL);
}

// Counts how often it was executed; the 0 it returns is what Execute hands back to its caller.
class Handler : public Implements<ComObject, IpwProjectActionHandler> {
 public:
  int executed = 0;
  std::int32_t ExecuteAction(const GUID&, const VARIANT&, VARIANT*) override {
    ++executed;
    return 0;
  }
  void UpdateAction(const GUID&) override {}
};

TEST(HostActions, ActionsHandlersAndMenusAreKept) {
  TestHost host;
  constexpr GUID kAction = MakeGuid("{33333333-0000-0000-0000-0000000000A1}");
  constexpr GUID kContext = MakeGuid("{33333333-0000-0000-0000-0000000000C1}");
  constexpr GUID kMenu = MakeGuid("{33333333-0000-0000-0000-0000000000B1}");
  auto actions = Service<IpwActionService>(host, services::kActions);
  BString category(u"Project");
  ComPtr<IpwAction> action;
  ASSERT_EQ(actions->CreateAction(1, kAction, category.Get(), VARIANT_TRUE, GUID_NULL, action.Put()), S_OK);
  action->SetProperty(1, OleVariant(u"Add Child Item").Get());
  ASSERT_EQ(actions->AddAction(kContext, action.Get()), S_OK);
  // An action key can be created once only. The refused second call leaves the first action in
  // place, as its text is still found below.
  EXPECT_EQ(actions->CreateAction(1, kAction, category.Get(), VARIANT_TRUE, GUID_NULL, action.Put()), E_INVALIDARG);
  ASSERT_EQ(host.Actions().ActionsOf(kContext).size(), 1u);
  EXPECT_EQ(host.Actions().Find(kAction)->Property(1).AsString(), u"Add Child Item");

  auto handler = MakeObject<Handler>();
  actions->RegisterHandler(kAction, kContext, handler.Get());
  EXPECT_EQ(host.Actions().Execute(kAction, kContext), 0);
  EXPECT_EQ(handler->executed, 1);
  actions->UnregisterHandler(kAction, kContext);
  // Without a handler for the pair, Execute reports the error through its ordinary 32-bit result,
  // hence the cast of the error code.
  EXPECT_EQ(host.Actions().Execute(kAction, kContext), static_cast<std::int32_t>(E_INVALIDARG));
  EXPECT_TRUE(host.Actions().Registrations().empty());

  auto menus = Service<IpwMenuService>(host, services::kMenus);
  ComPtr<IpwMenu> menu;
  ASSERT_EQ(menus->FindMenu(kMenu, menu.Put()), S_OK);
  EXPECT_FALSE(menu);
  ASSERT_EQ(menus->CreateMenu(GUID_NULL, kMenu, menu.Put()), S_OK);
  ComPtr<IpwAction> found;
  // The menu service finds an action that was created through the action service, so both work on
  // the same set of actions.
  menus->FindAction(kAction, found.Put());
  menu->BeginUpdate();
  menu->AddItem(OleVariant(static_cast<IUnknown*>(found.Get())).Get(), 3, 0);
  // An item can be given as the action object itself or as a key in text form; both calls add an
  // item, which makes two.
  menu->AddItem(OleVariant(GuidToWideString(kContext)).Get(), 3, 0);
  // The state is set by the action's key and lands on the first item, the one added as that
  // action. A key that belongs to no item, such as the menu's own on the next line, is refused.
  menu->SetItemState(kAction, 2);
  EXPECT_EQ(menu->SetItemState(kMenu, 2), E_INVALIDARG);
  menu->EndUpdate();
  auto kept = host.Menus().Find(kMenu, false);
  ASSERT_EQ(kept->Items().size(), 2u);
  EXPECT_EQ(kept->Items()[0].state, 2);
  // Each BeginUpdate must be matched by an EndUpdate; a depth of 0 shows that the pair above
  // balanced.
  EXPECT_EQ(kept->UpdateDepth(), 0);
}

}  // namespace
}  // namespace pw

namespace pw {
namespace {

// Two yes-or-no questions about files, each with its own queue of answers. With dialogs an
// unanswered question fails; without them each question has a fixed answer and needs no queue.
TEST(HostFileQuestions, ReloadAndUnsavedCopyAnswers) {
  host::TestHost host;
  auto reload = Service<IpwFileReloadManager>(host, services::kFileReload);
  auto unsaved = Service<IpwLoadFromUnsavedFileQuery>(host, services::kUnsavedFileQuery);
  BString file(u"/p/Unit1.pwi");
  VARIANT_BOOL answer = 0;
  host.FileReloads().QueueAnswer(false);
  ASSERT_EQ(reload->ReloadWanted(file.Get(), nullptr, &answer), S_OK);
  EXPECT_EQ(answer, VARIANT_FALSE);
  EXPECT_EQ(reload->ReloadWanted(file.Get(), nullptr, &answer), E_FAIL);  // nobody answered
  host.UnsavedFiles().QueueAnswer(true);
  ASSERT_EQ(unsaved->LoadFromUnsavedFile(file.Get(), &answer), S_OK);
  EXPECT_EQ(answer, VARIANT_TRUE);

  // Without dialogs: the file on disk is reloaded, the unsaved copy is not opened.
  host.SetInteractive(false);
  ASSERT_EQ(reload->ReloadWanted(file.Get(), nullptr, &answer), S_OK);
  EXPECT_EQ(answer, VARIANT_TRUE);
  ASSERT_EQ(unsaved->LoadFromUnsavedFile(file.Get(), &answer), S_OK);
  // The variable held true from the call before, so false here is an answer and not a leftover.
  EXPECT_EQ(answer, VARIANT_FALSE);
  // The reload question was put three times but is on record twice, so not every call leaves a
  // record.
  EXPECT_EQ(host.FileReloads().Questions().size(), 2u);
  EXPECT_EQ(host.UnsavedFiles().Questions().front().fileName, u"/p/Unit1.pwi");
}

// Being registered and being available are separate states: an object switched to unavailable
// stays registered and can still be fetched by its key.
TEST(HostProviders, RegisteredAvailableAndFound) {
  host::TestHost host;
  auto providers = Service<IpwProviderRegistry>(host, services::kProviderRegistry);
  constexpr GUID kKey = MakeGuid("{33333333-0000-0000-0000-0000000000D1}");
  VARIANT_BOOL registered = 0, available = 0;
  providers->IsRegistered(kKey, &registered);
  EXPECT_EQ(registered, VARIANT_FALSE);
  ASSERT_EQ(providers->RegisterObject(kKey, host.Log().Identity()), S_OK);
  providers->IsRegistered(kKey, &registered);
  providers->IsAvailable(kKey, &available);
  EXPECT_EQ(registered, VARIANT_TRUE);
  EXPECT_EQ(available, VARIANT_TRUE);
  host.Providers().SetAvailable(kKey, false);
  providers->IsAvailable(kKey, &available);
  EXPECT_EQ(available, VARIANT_FALSE);
  ComPtr<IUnknown> found;
  ASSERT_EQ(providers->GetRegisteredObject(kKey, found.Put(), -1), S_OK);
  EXPECT_EQ(IdentityOf(found.Get()), host.Log().Identity());
  // The last argument is checked too: -1 finds the object, while 3 is refused even though the key
  // is registered.
  EXPECT_EQ(providers->GetRegisteredObject(kKey, found.Put(), 3), E_INVALIDARG);
  providers->UnregisterObject(kKey);
  ASSERT_EQ(providers->GetRegisteredObject(kKey, found.Put(), -1), S_OK);
  EXPECT_FALSE(found);
}

}  // namespace
}  // namespace pw

namespace pw::host {
namespace {

// A child asked for its parent while the parent leaves the tree and is released on another
// thread gets the parent or nil, never a parent that is being destroyed.
TEST(HostObjectTree, AskingForAParentRacesSafelyWithItsRelease) {
  TestHost host;
  // A parent can be released only once, so each round builds a new pair; many rounds give the two
  // threads a chance to meet at different points.
  for (int round = 0; round < 200; ++round) {
    auto parent = host.Sys().AddChild(u"Process", {OleVariant(u"p")});
    auto child = parent->AddChild(u"Window", {OleVariant(u"w")});
    // The key is copied before the thread starts, because the variable for the parent is emptied
    // while the other thread is still comparing.
    const GUID parentKey = parent->Key();
    std::atomic<bool> go{false};
    std::thread asker([&] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 50; ++i) {
        ComPtr<IpwSysNode> p;
        ASSERT_EQ(child->GetParent(p.Put()), S_OK);
        GUID key{};
        // Nil is a valid answer here, given once the parent has gone. If there is a parent, it
        // must still work: its key is read through another interface and compared.
        if (p) {
          ASSERT_EQ(QueryAs<IpwSysNodeEx>(p.Get())->GetNodeKey(&key), S_OK);
          EXPECT_EQ(key, parentKey);
        }
      }
    });
    go = true;
    // Removing the child from the tree drops the tree's reference, and the next line drops this
    // thread's. The asking thread may hold one for a moment, so the parent may end on either
    // thread.
    host.Sys().RemoveChild(parent.Get());
    parent = nullptr;  // the last reference, while the child may be asking
    // The join must come before the last check: until then the other thread may still hold the
    // parent, and it also uses variables that end with this round.
    asker.join();
    ComPtr<IpwSysNode> gone;
    ASSERT_EQ(child->GetParent(gone.Put()), S_OK);
    EXPECT_FALSE(gone) << "a released parent is no one's parent";
  }
}

}  // namespace
}  // namespace pw::host

namespace pw::host {
namespace {

// An event set without type information: it reports no type info and knows no names. The host
// therefore cannot turn a DISPID into a member's name, and the printed line shows the number.
class TUntypedSet final : public Implements<ComObject, IDispatch> {
 public:
  HRESULT GetTypeInfoCount(std::uint32_t* count) override { return *count = 0, S_OK; }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, const char16_t* const*, std::uint32_t, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID, const IID&, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, std::uint32_t*) override {
    return E_NOTIMPL;
  }
};

// Events are raised on worker threads: their lines reach the printer one at a time and whole,
// as "<set>.<member or DISPID>(<arguments in declared order>)".
TEST(HostEventSets, LinesRaisedOnManyThreadsReachThePrinterOneAtATime) {
  TestHost host;
  std::vector<WideString> printed;  // deliberately unguarded: the host serialises the printer
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  host.SetPrinter([&](const WideString& line) {
    // fetch_add returns the value before the increment, so anything but 0 means that another
    // thread was inside the printer at that moment. The flag is only ever set, so one overlap is
    // enough to fail the test.
    if (inside.fetch_add(1) != 0) overlapped = true;
    printed.push_back(line);
    inside.fetch_sub(1);
  });
  constexpr GUID kSet = MakeGuid("{6E1D1F51-7C33-4A5C-9F43-0A5A3B6C2D10}");
  auto set = MakeObject<TUntypedSet>();
  BString name(u"Test Events");
  ASSERT_EQ(host.EventSets().RegisterEventSet(set.Get(), kSet, name.Get(), 0), S_OK);

  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 2);
        OleVariant last(u"url"), first(7);
        std::int32_t index = 0;
        // SafeArrayPutElement stores a copy of the variant, so the two local values can be
        // destroyed at the end of the round without harm to the array.
        SafeArrayPutElement(array, &index, last.Ptr());  // the last declared argument comes first
        index = 1;
        SafeArrayPutElement(array, &index, first.Ptr());
        VARIANT arguments;
        VariantInit(&arguments);
        arguments.vt = VT_ARRAY | VT_VARIANT;
        arguments.parray = array;
        // Attach takes the array over and frees it when the round ends, so the raw variant must
        // not be cleared as well.
        OleVariant held = OleVariant::Attach(arguments);
        EXPECT_EQ(host.EventSets().RaiseEvent(kSet, 0x60010001, held.Get()), S_OK);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(overlapped.load());
  ASSERT_EQ(printed.size(), static_cast<std::size_t>(kThreads * kEach));
  // All threads raise the event with the same arguments, so the first line has the same text
  // whichever thread came first. The arguments were stored as url, 7 and are printed in declared
  // order as 7, url.
  EXPECT_EQ(printed.front(), u"Test Events." + IntToWide(0x60010001) + u"(7, \"url\")");
  // Four threads with 50 events each make 200, both printed and on record; a lost line or record
  // would show here.
  EXPECT_EQ(host.EventSets().Raised().size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace pw::host
