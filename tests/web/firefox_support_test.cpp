// The "Firefox Support" plug-in and its builder: the hook library by the core module's version
// (table, module lists, the installed milestone), the hook library kept per process while other
// processes are checked (also from another thread), the four settings and the load and unload
// commands, the Firefox versions counted once across threads, the tree-model conversion, the
// plug-in's small points, and the builder's rows with recording slice factories (which row,
// which context was made, which errors are swallowed).
#include <atomic>
#include <future>
#include <map>
#include <stdexcept>
#include <thread>

#include "core/files/milestone.h"
#include "host/samples/sample_firefox.h"
#include "openapps/module_resources.h"
#include "platform/kernel/processes.h"
#include "platform/ui/resources.h"
#include "tests/support/scratch_dir.h"
#include "tests/web/nav_fixture.h"
#include "tests/support/stub_node_objects.h"
#include "web/firefox/firefox_object_builder.h"
#include "web/firefox/firefox_support_plugin.h"
#include "web/hooks/hook_settings.h"
#include "web/settings/web_settings.h"
#include "platform/automation/untyped_dispatch.h"

namespace pw::web::test {
namespace {

// The trailing slash matters: Describe and the process descriptions join this folder and a bare
// file name without adding a separator, so "xul.dll" becomes "C:/Firefox Test/xul.dll".
constexpr char16_t kFolder[] = u"C:/Firefox Test/";

// A module list of names, all from one folder (or failing its folders).
class TModules final : public Implements<ComObject, IpwModuleList> {
 public:
  // With folderFails set, the list still gives its names but refuses to say where they lie, which
  // drives the path where a module must be looked up by its bare name.
  TModules(std::vector<WideString> names, WideString folder, bool folderFails = false)
      : names_(std::move(names)), folder_(std::move(folder)), folderFails_(folderFails) {}
  HRESULT GetCount(std::int32_t* count) override {
    *count = static_cast<std::int32_t>(names_.size());
    return S_OK;
  }
  // The caller owns the returned string. An index outside the list makes at() throw instead of
  // reading past the names, so a wrong loop bound in the code under test shows up at once.
  HRESULT GetName(std::int32_t index, BSTR* name) override {
    *name = SysAllocString(names_.at(static_cast<std::size_t>(index)).c_str());
    return S_OK;
  }
  // The index is ignored because one folder serves the whole list. On failure the out parameter is
  // left untouched, so a caller must look at the result before using it.
  HRESULT GetFolder(std::int32_t, BSTR* folder) override {
    if (folderFails_) return E_NOTIMPL;
    *folder = SysAllocString(folder_.c_str());
    return S_OK;
  }

 private:
  std::vector<WideString> names_;
  WideString folder_;
  bool folderFails_;
};

// Sets what a version lookup for a file in kFolder will find. Passing no version removes the
// entry, after which the file counts as one whose version can't be read. The entries outlive a
// single test, so the fixture's destructor takes them out again.
void Describe(const WideString& file, std::optional<FileVersion> version) {
  const std::string path = WideToUtf8(WideString(kFolder) + file);
  if (version) SetDescribedFileVersion(path, *version);
  else RemoveDescribedFileVersion(path);
}

// Shared base of the plug-in tests. It puts recording counters behind the statistics object and
// saves the global counters and slice factories, so that a test may replace them freely and the
// next test still starts from the saved state.
class FirefoxTest : public NavTest {
 protected:
  // Runs after the members are built, so statistics already exists when counters gets its
  // functions here. The counts reach the maps below only as long as statistics reads counters
  // through a reference and not through an early copy.
  FirefoxTest() {
    RegisterModuleResources(&ModuleResourceTable());
    savedCounters = UsageCounters();
    savedFactories = FirefoxSliceFactories();
    counters = {[this](const GUID& key, const char16_t* name) {
                  // The callbacks can arrive from several threads at once, as in the tests that
                  // check versions concurrently, and std::map allows no unsynchronized writes.
                  std::lock_guard g(lock);
                  registered[key] = name;
                },
                [this](const GUID& key, std::int32_t amount) {
                  std::lock_guard g(lock);
                  counted[key] += amount;
                }};
  }
  // Puts the globals back and removes the described versions under each spelling the tests use. A
  // test that describes a new file name has to add it to this list, or its version leaks into
  // later tests.
  ~FirefoxTest() override {
    UsageCounters() = savedCounters;
    FirefoxSliceFactories() = savedFactories;
    for (const char16_t* f : {u"xul.dll", u"XUL.DLL", u"xpcom_core.dll"}) Describe(f, std::nullopt);
  }
  // Returns a plug-in that already has its manager. A test that uses it calls Finalize itself at
  // the end; the builder fixture does so in its destructor.
  ComPtr<TpwFFSupportPlugin> StartedPlugin() {
    auto p = MakeObject<TpwFFSupportPlugin>(statistics);
    OleCheck(p->Initialize(Manager()));
    return p;
  }
  // The modules are put in kFolder, so a version set with Describe applies to them. Each test uses
  // process ids of its own, because the plug-in keeps the hook library by process id.
  ComPtr<host::TProcess> AddProcess(DWORD id, std::vector<WideString> modules) {
    return host.Processes().Add({id, u"firefox.exe", std::move(modules), {}, 0, kFolder});
  }
  // Leaves out the parameter calls, so a test can check the load and unload commands by position
  // without counting the settings sent before them.
  static std::vector<host::HookCall> Commands(host::TProcess& process) {
    std::vector<host::HookCall> out;
    for (auto& c : process.Hooks().Calls())
      if (c.kind == host::HookCall::Command) out.push_back(c);
    return out;
  }
  // Reading goes through operator[], so a version never counted answers 0 and gains an empty entry
  // in counted. The size of registered isn't affected, which is why the thread test measures that
  // map instead.
  std::int32_t Counted(std::int32_t version) {
    std::lock_guard g(lock);
    return counted[TpwFirefoxStatistics::CounterKey(version)];
  }

  TpwUsageCounters savedCounters, counters;
  TpwFFSliceFactories savedFactories;
  // Declared after counters because members are built in declaration order and this one is
  // constructed from it.
  TpwFirefoxStatistics statistics{counters};
  std::mutex lock;
  std::map<GUID, WideString> registered;
  std::map<GUID, std::int32_t> counted;
};

// ---- Versions -------------------------------------------------------------------------------

TEST(FirefoxVersions, HookLibraryByCoreVersion) {
  // Expected mapping: 1.9 stands for version 3, 2.0 for version 4, and from 5 on the major number
  // names the library, so 153.8 gives "pwFF153Hook.dll" and counts as 153. An unreadable version
  // falls back to the version 3 library but counts as 0. Versions such as 3.6, 2.1 and 4.0 are
  // readable yet give no library.
  struct Case {
    std::optional<FileVersion> version;
    const char16_t* library;  // nullptr: the version does not count
    std::int32_t counted;
  } cases[] = {
      {std::nullopt, u"pwFF3Hook.dll", 0},
      {FileVersion{1, 9, 2, 0}, u"pwFF3Hook.dll", 3},
      {FileVersion{2, 0, 0, 0}, u"pwFF4Hook.dll", 4},
      {FileVersion{12, 0, 0, 0}, u"pwFF12Hook.dll", 12},
      {FileVersion{153, 8, 0, 0}, u"pwFF153Hook.dll", 153},
      {FileVersion{5, 0, 0, 0}, u"pwFF5Hook.dll", 5},
      {FileVersion{3, 6, 0, 0}, nullptr, 0},
      {FileVersion{1, 8, 0, 0}, nullptr, 0},
      {FileVersion{2, 1, 0, 0}, nullptr, 0},
      {FileVersion{4, 0, 0, 0}, nullptr, 0},
      {FileVersion{0, 0, 0, 0}, nullptr, 0},
  };
  for (const auto& c : cases) {
    auto hook = FirefoxHookForVersion(c.version);
    const std::string name = c.version ? std::to_string(c.version->major) + "." + std::to_string(c.version->minor)
                                       : std::string("unreadable");
    // No library means an empty answer, not an empty name: the caller can tell "not a supported
    // version" from "version unreadable", which does get a library.
    if (!c.library) {
      EXPECT_FALSE(hook) << name;
      continue;
    }
    ASSERT_TRUE(hook) << name;
    EXPECT_EQ(hook->library, c.library) << name;
    EXPECT_EQ(hook->version, c.counted) << name;
  }
}

TEST(FirefoxVersions, MilestoneOfPlatformIni) {
  // The number is read up to the first part that isn't numeric, so "153.8.0esr" gives 153.8 and a
  // lone "12" gives 12.0. A byte order mark, CRLF line ends and blanks around the equals sign are
  // accepted. A key outside the [Build] section, a value without a leading number and 70000, which
  // exceeds 16 bits, give no version.
  struct Case {
    const char* text;
    std::optional<FileVersion> version;
  } cases[] = {
      {"[Build]\nBuildID=20260101\nMilestone=153.8.0esr\nSourceStamp=x\n", FileVersion{153, 8, 0, 0}},
      {"\xEF\xBB\xBF[Build]\r\nMilestone = 128.0\r\n", FileVersion{128, 0, 0, 0}},
      {"[Build]\nMilestone=12\n", FileVersion{12, 0, 0, 0}},
      {"[Other]\nMilestone=99.0\n[Build]\nBuildID=1\n", std::nullopt},  // only [Build] counts
      {"[Build]\nMilestone=esr\n", std::nullopt},
      {"[Build]\nMilestone=70000.1\n", std::nullopt},
      {"", std::nullopt},
      {"Milestone=1.9", std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = ParseMilestone(c.text);
    // Stops the test when one side has a version and the other has none, because the lines below
    // dereference both. Major and minor are compared; the last two parts of the table's versions
    // are not.
    ASSERT_EQ(v.has_value(), c.version.has_value()) << c.text;
    if (!v) continue;
    EXPECT_EQ(v->major, c.version->major) << c.text;
    EXPECT_EQ(v->minor, c.version->minor) << c.text;
  }
  EXPECT_FALSE(ReadMilestone("/nonexistent/platform.ini"));
}

TEST(FirefoxVersions, TreeModelSetting) {
  // Known names map to 0 to 3 and an unknown name such as "x" falls back to 3. An integer passes
  // through unchanged, even 7, which no name maps to. Values that are neither text nor integer,
  // such as True, 1.0 or a missing value, give 2.
  struct Case {
    OleVariant value;
    std::int32_t model;
  } cases[] = {
      {OleVariant(u"DOM"), 0}, {OleVariant(u"tag"), 1}, {OleVariant(u"hybrid"), 2}, {OleVariant(u"Tree"), 3},
      {OleVariant(u"x"), 3},   {OleVariant(u""), 3},    {OleVariant(1), 1},         {OleVariant(7), 7},
      {OleVariant(true), 2},   {OleVariant(), 2},       {OleVariant(1.0), 2},
  };
  for (auto& c : cases) EXPECT_EQ(SettingToTreeModel(c.value.Get()), c.model);
  VARIANT small;
  small.vt = VT_I2;
  small.iVal = 2;
  EXPECT_EQ(SettingToTreeModel(small), 2);
}

// ---- Choosing the hook library --------------------------------------------------------------

TEST_F(FirefoxTest, ModuleListsChooseTheLibrary) {
  Describe(u"XUL.DLL", FileVersion{2, 0, 0, 0});
  auto plugin = StartedPlugin();
  // Starts as the opposite of the expected answer, so the first check can't pass on a value the
  // plug-in never wrote.
  VARIANT_BOOL yes = VARIANT_FALSE;
  auto list = MakeObject<TModules>(std::vector<WideString>{u"firefox.exe", u"KERNEL32.DLL", u"XUL.DLL"}, kFolder);
  // No process is given, so the plug-in files the chosen library under id 0, which is where
  // HookLibraryOf(0) finds it. The later calls in this test share that same slot.
  OleCheck(plugin->IsTargetProcess(nullptr, list.Get(), &yes));
  EXPECT_EQ(yes, VARIANT_TRUE);
  EXPECT_EQ(plugin->HookLibraryOf(0), u"pwFF4Hook.dll");
  EXPECT_EQ(Counted(4), 1);
  EXPECT_EQ(registered[TpwFirefoxStatistics::CounterKey(4)], u"Firefox version");

  // 3.6 alone: not Firefox, and the library kept stays.
  Describe(u"xul.dll", FileVersion{3, 6, 0, 0});
  // Version 3.6 is readable but has no library, so the answer is False. The refusal must not erase
  // what an earlier check stored under id 0.
  list = MakeObject<TModules>(std::vector<WideString>{u"xul.dll"}, kFolder);
  OleCheck(plugin->IsTargetProcess(nullptr, list.Get(), &yes));
  EXPECT_EQ(yes, VARIANT_FALSE);
  EXPECT_EQ(plugin->HookLibraryOf(0), u"pwFF4Hook.dll");

  // A 3.6 module is passed over for a later one that counts; a path in the name is cut.
  Describe(u"xpcom_core.dll", FileVersion{1, 9, 0, 0});
  // The first module has version 3.6 and yields nothing, so the search has to go on to the second,
  // whose 1.9 selects the version 3 library. Stopping at the first matching file name would answer
  // False here.
  list = MakeObject<TModules>(std::vector<WideString>{u"xul.dll", u"C:\\elsewhere\\xpcom_core.dll"}, kFolder);
  OleCheck(plugin->IsTargetProcess(nullptr, list.Get(), &yes));
  EXPECT_EQ(yes, VARIANT_TRUE);
  EXPECT_EQ(plugin->HookLibraryOf(0), u"pwFF3Hook.dll");

  // Unreadable version: "pwFF3Hook.dll", version 0 counted. No folder: the bare name is read.
  list = MakeObject<TModules>(std::vector<WideString>{u"xul.dll"}, kFolder, true);
  // Nothing is described under the bare name "xul.dll", since Describe registers full paths in
  // kFolder. The lookup therefore fails and the module is accepted as one with an unreadable
  // version.
  OleCheck(plugin->IsTargetProcess(nullptr, list.Get(), &yes));
  EXPECT_EQ(yes, VARIANT_TRUE);
  EXPECT_EQ(Counted(0), 1);

  // Nil, empty and foreign lists.
  OleCheck(plugin->IsTargetProcess(nullptr, nullptr, &yes));
  EXPECT_EQ(yes, VARIANT_FALSE);
  // The name "xul.dll.bak" checks that the whole file name is compared; a prefix match would
  // wrongly accept the process.
  for (auto names : {std::vector<WideString>{}, std::vector<WideString>{u"chrome.exe", u"xul.dll.bak"}}) {
    list = MakeObject<TModules>(names, kFolder);
    OleCheck(plugin->IsTargetProcess(nullptr, list.Get(), &yes));
    EXPECT_EQ(yes, VARIANT_FALSE);
  }
  OleCheck(plugin->Finalize());
}

TEST_F(FirefoxTest, IsProcessSupportedAsksTheHostForTheModules) {
  Describe(u"xul.dll", FileVersion{12, 0, 0, 0});
  auto process = AddProcess(5101, {u"firefox.exe", u"xul.dll"});
  auto other = host.Processes().Add({5102, u"notepad.exe", {u"notepad.exe"}, {}, 0, kFolder});
  auto plugin = MakeObject<TpwFFSupportPlugin>(statistics);
  // Starts as True so that the False expected without a manager must really be written by the
  // plug-in. The call itself still has to succeed, as OleCheck requires.
  VARIANT_BOOL yes = VARIANT_TRUE;
  OleCheck(plugin->IsProcessSupported(process.Get(), &yes));  // no manager yet
  EXPECT_EQ(yes, VARIANT_FALSE);
  OleCheck(plugin->Initialize(Manager()));
  OleCheck(plugin->IsProcessSupported(process.Get(), &yes));
  EXPECT_EQ(yes, VARIANT_TRUE);
  // Here the library is filed under the real process id, unlike in the calls that pass no process.
  EXPECT_EQ(plugin->HookLibraryOf(5101), u"pwFF12Hook.dll");
  OleCheck(plugin->IsProcessSupported(other.Get(), &yes));
  EXPECT_EQ(yes, VARIANT_FALSE);
  OleCheck(plugin->Finalize());
}

// The sample process of the test host takes the installed milestone, else its own version.
TEST_F(FirefoxTest, TheSampleProcessTakesTheInstalledVersion) {
  // Holds the written platform.ini. The second path lies in the same directory but is never
  // created, so it drives the fallback to the sample's own version, 128.
  pw::test::ScratchDir scratch;
  const std::string ini = scratch.Utf8File("platform.ini");
  pw::test::WriteFileBytes(ini, "[Build]\nMilestone=153.8.0esr\n");
  auto plugin = StartedPlugin();
  for (const auto& [path, library] : {std::pair<std::string, const char16_t*>{ini, u"pwFF153Hook.dll"},
                                      {scratch.Utf8File("missing.ini"), u"pwFF128Hook.dll"}}) {
    // Built anew in each round, because the path passed in decides which version the sample
    // process shows.
    auto description = host::SampleFirefoxProcess(path);
    auto process = host.Processes().Add(description);
    VARIANT_BOOL yes = VARIANT_FALSE;
    OleCheck(plugin->IsProcessSupported(process.Get(), &yes));
    EXPECT_EQ(yes, VARIANT_TRUE);
    EXPECT_EQ(plugin->HookLibraryOf(host::kSampleFirefoxProcessId), library);
    // Both rounds use the same fixed process id, so the first process has to go before the second
    // is added.
    host.Processes().Clear();
  }
  // The sample's xul.dll lies in a folder of its own, which the fixture's destructor doesn't reach
  // because it cleans kFolder alone.
  RemoveDescribedFileVersion(WideToUtf8(WideString(host::kSampleFirefoxFolder) + u"xul.dll"));
  OleCheck(plugin->Finalize());
}

// ---- Hooks ----------------------------------------------------------------------------------

TEST_F(FirefoxTest, InstallSendsFourSettingsThenLoadsAndRemoveUnloads) {
  Describe(u"xul.dll", FileVersion{12, 0, 0, 0});
  auto process = AddProcess(5201, {u"firefox.exe", u"xul.dll"});
  auto plugin = StartedPlugin();
  VARIANT_BOOL yes = VARIANT_FALSE;
  // This check must come before InstallHook: it picks the library and stores it under the process
  // id. Without it InstallHook sends nothing, as the stranger process below shows.
  OleCheck(plugin->IsProcessSupported(process.Get(), &yes));
  OleCheck(plugin->InstallHook(process.Get()));
  auto calls = process->Hooks().Calls();
  // Four settings and one load command. The test must stop on any other count, since the lines
  // below index into the list.
  ASSERT_EQ(calls.size(), 5u);
  // The order here is the order expected on the channel. The settings precede the load command, so
  // they have been sent by the time the library is loaded.
  const GUID keys[] = {kPublishedTreeModelKey, kPublishedIdentifyByNameKey, kLegacyFeaturesKey,
                       kIgnoreDynamicUrlParamsKey};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(calls[i].kind, host::HookCall::Parameter);
    EXPECT_EQ(calls[i].name, Utf8ToWide(GuidToString(keys[i])));
  }
  // Without the web settings: the tree model of a missing value is 2, by name and ignore False.
  EXPECT_EQ(calls[0].value.Get().vt, VT_I4);
  EXPECT_EQ(calls[0].value.Get().lVal, 2);
  EXPECT_EQ(calls[1].value.Get().vt, VT_BOOL);
  EXPECT_EQ(calls[1].value.Get().boolVal, VARIANT_FALSE);
  EXPECT_EQ(calls[3].value.Get().vt, VT_BOOL);
  EXPECT_EQ(calls[4].kind, host::HookCall::Command);
  EXPECT_EQ(calls[4].name, kLoadHookCommand);
  EXPECT_EQ(WideString(BstrView(calls[4].value.Get().bstrVal)), u"pwFF12Hook.dll");
  EXPECT_EQ(process->Hooks().LoadedLibraries(), std::vector<WideString>{u"pwFF12Hook.dll"});

  // Unloading sends one command and no settings, which is why the filtered list holds exactly two
  // entries: the load from before and this unload.
  OleCheck(plugin->RemoveHook(process.Get()));
  auto commands = Commands(*process);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1].name, kUnloadHookCommand);
  EXPECT_TRUE(process->Hooks().LoadedLibraries().empty());

  // No channel, or a process never accepted: nothing is sent.
  auto silent = AddProcess(5202, {u"firefox.exe", u"xul.dll"});
  silent->SetChannelState(host::HookChannelState::NoChannel);
  // The missing channel doesn't affect the check itself; it is the later InstallHook that has to
  // stay silent while still reporting success.
  OleCheck(plugin->IsProcessSupported(silent.Get(), &yes));
  OleCheck(plugin->InstallHook(silent.Get()));
  auto stranger = AddProcess(5203, {u"firefox.exe", u"xul.dll"});
  OleCheck(plugin->InstallHook(stranger.Get()));
  OleCheck(plugin->RemoveHook(stranger.Get()));
  EXPECT_TRUE(silent->Hooks().Calls().empty());
  EXPECT_TRUE(stranger->Hooks().Calls().empty());
  OleCheck(plugin->Finalize());
}

// Checking B between checking and hooking A leaves A its own library; B is checked on another
// thread, which signals when its check is done.
TEST_F(FirefoxTest, InterleavedProcessesKeepTheirOwnLibraries) {
  auto plugin = StartedPlugin();
  auto a = AddProcess(5301, {u"xul.dll"});
  auto b = AddProcess(5302, {u"xul.dll"});
  Describe(u"xul.dll", FileVersion{12, 0, 0, 0});
  auto listA = MakeObject<TModules>(std::vector<WideString>{u"xul.dll"}, kFolder);
  VARIANT_BOOL yes = VARIANT_FALSE;
  // Stores the version 12 library under A's id. The file described next belongs to B's list, so a
  // plug-in with a single shared "current library" would hand A the version 4 one.
  OleCheck(plugin->IsTargetProcess(a.Get(), listA.Get(), &yes));
  ASSERT_EQ(yes, VARIANT_TRUE);
  Describe(u"xpcom_core.dll", FileVersion{2, 0, 0, 0});
  // Lets the main thread wait for the end of B's check without waiting for the thread itself, so A
  // is hooked after B was checked and possibly while that thread still runs.
  std::promise<void> checkedB;
  std::thread other([&] {
    auto listB = MakeObject<TModules>(std::vector<WideString>{u"xpcom_core.dll"}, kFolder);
    VARIANT_BOOL answer = VARIANT_FALSE;
    // Uses EXPECT_EQ instead of OleCheck, because an exception leaving a thread function ends the
    // whole test program.
    EXPECT_EQ(plugin->IsTargetProcess(b.Get(), listB.Get(), &answer), S_OK);
    EXPECT_EQ(answer, VARIANT_TRUE);
    checkedB.set_value();
  });
  checkedB.get_future().wait();
  OleCheck(plugin->InstallHook(a.Get()));
  // Joined before B is hooked and before the locals captured by reference go out of scope.
  other.join();
  OleCheck(plugin->InstallHook(b.Get()));
  EXPECT_EQ(a->Hooks().LoadedLibraries(), std::vector<WideString>{u"pwFF12Hook.dll"});
  EXPECT_EQ(b->Hooks().LoadedLibraries(), std::vector<WideString>{u"pwFF4Hook.dll"});
  OleCheck(plugin->Finalize());
}

// Many threads checking processes at once: each keeps its library (run under the thread checker).
TEST_F(FirefoxTest, ConcurrentChecksKeepEachProcessLibrary) {
  auto plugin = StartedPlugin();
  Describe(u"xul.dll", FileVersion{12, 0, 0, 0});
  Describe(u"xpcom_core.dll", FileVersion{2, 0, 0, 0});
  std::vector<std::thread> threads;
  // The thread number is captured by value, since the loop changes t while the threads are
  // running. Odd threads list xul.dll and even ones xpcom_core.dll, so two threads compete for
  // each version.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      auto list = MakeObject<TModules>(std::vector<WideString>{t % 2 ? u"xul.dll" : u"xpcom_core.dll"}, kFolder);
      for (int i = 0; i < 50; ++i) {
        VARIANT_BOOL yes = VARIANT_FALSE;
        plugin->IsTargetProcess(nullptr, list.Get(), &yes);
      }
    });
  for (auto& t : threads) t.join();
  // Two threads with 50 rounds each make 100 checks per version, yet each version may be counted a
  // single time.
  EXPECT_EQ(Counted(12), 1);
  EXPECT_EQ(Counted(4), 1);
  OleCheck(plugin->Finalize());
}

TEST_F(FirefoxTest, VersionsAreCountedOnceAcrossThreads) {
  // A simple start gate: each thread reports in and then spins until all six are there, so that
  // they begin counting together and really compete for the same versions.
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  std::atomic<int> countedNow{0};
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      ++ready;
      while (ready.load() < 6) std::this_thread::yield();
      // Six threads try 40 versions, 240 calls in total. CountFirefoxVersion answers True just to
      // the caller that was first with a version, so 40 of those calls may succeed.
      for (std::int32_t v = 0; v < 40; ++v)
        if (statistics.CountFirefoxVersion(v)) ++countedNow;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(countedNow.load(), 40);
  for (std::int32_t v = 0; v < 40; ++v) EXPECT_EQ(Counted(v), 1) << v;
  EXPECT_EQ(registered.size(), 40u);
  // The version fills the first 32 bits of the key: 12 is 0000000C, and the rest of the key is
  // fixed.
  EXPECT_EQ(TpwFirefoxStatistics::CounterKey(12), MakeGuid("{0000000C-88F2-442E-9D95-A82E8573773F}"));
  // A failing statistics library is ignored.
  TpwUsageCounters failing{[](const GUID&, const char16_t*) { throw std::runtime_error("down"); }, nullptr};
  // The version is marked as counted even though its registration throws. The first call therefore
  // still answers True and the second False, and the failure never reaches the caller.
  TpwFirefoxStatistics quiet(failing);
  EXPECT_TRUE(quiet.CountFirefoxVersion(3));
  EXPECT_FALSE(quiet.CountFirefoxVersion(3));
}

// ---- The plug-in's other points -------------------------------------------------------------

TEST_F(FirefoxTest, SmallPoints) {
  auto plugin = StartedPlugin();
  GUID key{};
  OleCheck(plugin->GetKey(&key));
  EXPECT_EQ(key, keys::kFirefoxSupportPlugin);
  OleCheck(plugin->GetProviderKey(&key));
  EXPECT_EQ(key, keys::kFirefoxSupportPlugin);
  // Warning option: index 0 only; other indexes leave the key and give empty texts.
  std::int32_t count = 0;
  OleCheck(plugin->GetCount(&count));
  EXPECT_EQ(count, 1);
  OleCheck(plugin->GetOptionKey(0, &key));
  EXPECT_EQ(key, kFirefoxWarningOptionKey);
  // A recognizable value, so that the check after the call can tell "left alone" from "cleared" or
  // "set to the warning key".
  GUID untouched = MakeGuid("{11111111-2222-3333-4444-555555555555}");
  OleCheck(plugin->GetOptionKey(1, &untouched));
  EXPECT_EQ(untouched, MakeGuid("{11111111-2222-3333-4444-555555555555}"));
  BString name, description;
  OleCheck(plugin->GetOptionName(0, name.Put()));
  EXPECT_EQ(name.View(), u"Show the 'Firefox Is Running the Flash Player Plug-In in Out-Of-Process Mode' message");
  OleCheck(plugin->GetOptionName(1, name.Put()));
  OleCheck(plugin->GetOptionDescription(1, description.Put()));
  EXPECT_TRUE(name.View().empty());
  EXPECT_TRUE(description.View().empty());
  // Object type and its one-item list; the tag is kept.
  OleCheck(plugin->GetTypeKey(&key));
  EXPECT_EQ(key, kFirefoxObjectType);
  OleCheck(plugin->GetTypeName(name.Put()));
  EXPECT_EQ(name.View(), u"NativeFirefoxObject");
  OleCheck(plugin->SetTag(17));
  std::int32_t tag = 0;
  OleCheck(plugin->GetTag(&tag));
  EXPECT_EQ(tag, 17);
  // Not the same as the GetCount with an out parameter above: that one counts the options, while
  // this one belongs to the list of object types.
  EXPECT_EQ(plugin->GetCount(), 1);
  ComPtr<IUnknown> item;
  EXPECT_EQ(plugin->GetItem(0, item.Put()), VARIANT_TRUE);
  EXPECT_TRUE(QueryAs<IpwObjectTypeDescriptor>(item.Get()));
  // An index past the end answers False and also empties the out pointer, so the item from the
  // call before can't be mistaken for a result.
  EXPECT_EQ(plugin->GetItem(1, item.Put()), VARIANT_FALSE);
  EXPECT_FALSE(item);
  // Bitmaps: by kind name ignoring case, the type bitmap for others; each loaded once.
  std::int32_t type = 0, other = 0, xul = 0, xul2 = 0, flash = 0;
  OleCheck(plugin->GetBitmap(&type));
  OleCheck(plugin->GetKindBitmap(BString(u"TextBox").Get(), &other));
  OleCheck(plugin->GetKindBitmap(BString(u"XulObject").Get(), &xul));
  OleCheck(plugin->GetKindBitmap(BString(u"xulobject").Get(), &xul2));
  OleCheck(plugin->GetKindBitmap(BString(u"FLASHOBJECT").Get(), &flash));
  EXPECT_NE(type, 0);
  // "TextBox" has no bitmap of its own and falls back to the type bitmap. The two spellings of
  // "XulObject" must give the same handle, which also shows that the bitmap isn't loaded a second
  // time.
  EXPECT_EQ(type, other);
  EXPECT_NE(xul, 0);
  EXPECT_EQ(xul, xul2);
  EXPECT_NE(xul, type);
  EXPECT_NE(flash, 0);
  // Two builders, two objects.
  ComPtr<IpwSysNodeBuilder> first, second;
  OleCheck(plugin->GetBuilder(0, first.Put()));
  OleCheck(plugin->GetBuilder(0, second.Put()));
  EXPECT_NE(first.Get(), second.Get());
  GUID k1{}, k2{};
  OleCheck(first->GetKey(&k1));
  OleCheck(second->GetKey(&k2));
  // Each builder carries its own key, though both report the same kind, the Firefox object type.
  EXPECT_NE(k1, k2);
  OleCheck(first->GetKind(&k1));
  EXPECT_EQ(k1, kFirefoxObjectType);
  OleCheck(plugin->Finalize());
}

TEST_F(FirefoxTest, PageWaitOfMozillaWindowsOnly) {
  auto plugin = StartedPlugin();
  // An answer needs both the page wait member and an object whose window class is
  // "MozillaWindowClass" in any case. Each refused row breaks one of these conditions.
  struct Case {
    GUID member;
    const char16_t* windowClass;  // nullptr: an object without the window interface
    bool answered;
  } cases[] = {
      {kPageWaitMember, u"MozillaWindowClass", true},        {kPageWaitMember, u"mozillawindowclass", true},
      {kPageWaitMember, u"Internet Explorer_Server", false}, {kPageWaitMember, nullptr, false},
      {kFirefoxObjectType, u"MozillaWindowClass", false},
  };
  for (const auto& c : cases) {
    auto request = MakeObject<TCallRequest>();
    request->kind = c.member;
    if (c.windowClass)
      request->object = static_cast<IpwWindowObjectInfo*>(MakeObject<TWindowObject>(c.windowClass).Get());
    // Starts with a number, so the VT_EMPTY expected for a refused call shows that the plug-in
    // clears the result instead of leaving it as it was.
    OleVariant result(7);
    EXPECT_EQ(plugin->GetCallInformation(request.Get(), result.Ptr()), c.answered ? VARIANT_TRUE : VARIANT_FALSE);
    EXPECT_EQ(result.Get().vt, c.answered ? VT_DISPATCH : VT_EMPTY);
  }
  OleCheck(plugin->Finalize());
}

// ---- The builder ----------------------------------------------------------------------------

// An element's native object: properties by name.
class TNative final : public TUntypedDispatch<Implements<ComObject, IDispatch>> {
 public:
  std::map<WideString, OleVariant> properties;
  DISPID MemberId(WideStringView name) override {
    DISPID id = 1;
    for (const auto& p : properties) {
      if (p.first == name) return id;
      ++id;
    }
    return DISPID_UNKNOWN;
  }
  // Counts through the map in the same order as MemberId, so the two must change together. The
  // invoke flags and arguments are ignored, so any call acts as a read. The result pointer may be
  // null; otherwise the caller receives a copy of its own.
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, std::uint32_t*) override {
    std::int32_t n = 1;
    for (const auto& p : properties)
      if (n++ == id) {
        if (result) *result = OleVariant(p.second).Detach();
        return S_OK;
      }
    return DISP_E_MEMBERNOTFOUND;
  }
};

// A Firefox element: its native object, its value, and the contexts it is asked to make.
class TFirefoxElement final : public TStubTabContext {
 public:
  ComPtr<TNative> native = MakeObject<TNative>();
  HRESULT contextAnswer = S_OK;
  std::vector<std::pair<WideString, std::int32_t>> made;  // type name, value
  ComPtr<IUnknown> lastContext;
  HRESULT GetTabObject(IDispatch** tab) override {
    *tab = ComPtr<IDispatch>(native.Get()).Detach();
    return S_OK;
  }
  // The fixed 31 is a marker: the row test looks for it both in the context request and in the
  // slice request, to show that the value travels unchanged through the builder.
  HRESULT GetElementValue(VARIANT* value) override {
    *value = OleVariant(31).Detach();
    return S_OK;
  }
  HRESULT MakeObjectContext(BSTR typeName, const VARIANT& value, IUnknown** context) override {
    // Recorded before the failure check, so a refused request shows up as well. A value that isn't
    // a 32-bit integer is noted as -1.
    made.emplace_back(WideString(BstrView(typeName)), value.vt == VT_I4 ? value.lVal : -1);
    if (Failed(contextAnswer)) return contextAnswer;
    // The extra reference held here keeps the context alive, so its address can still be compared
    // with the one a factory received.
    lastContext = ComPtr<IUnknown>(static_cast<IDispatch*>(MakeObject<TNative>().Get()));
    *context = ComPtr<IUnknown>(lastContext).Detach();
    return S_OK;
  }
};

class FirefoxBuilderTest : public FirefoxTest {
 protected:
  // What one factory call received. The context pointer is not owned and serves for comparing
  // addresses only; don't call through it.
  struct Made {
    std::string factory;
    IUnknown* context;
    std::int32_t value;
    WideString contextType;
    bool radio;
  };
  // Every factory records its call and answers a slice of its own.
  void RecordAll() {
    auto& f = FirefoxSliceFactories();
    // Walks the slots through pointers to members, so one recorder body serves them all. A new
    // slot in TpwFFSliceFactories needs a row here, or the tests would run it with whatever
    // factory was set before.
    for (auto [slot, name] : std::initializer_list<std::pair<TpwFFSliceFactory TpwFFSliceFactories::*, const char*>>{
             {&TpwFFSliceFactories::browser, "browser"},
             {&TpwFFSliceFactories::frame, "frame"},
             {&TpwFFSliceFactories::checkBox, "checkBox"},
             {&TpwFFSliceFactories::button, "button"},
             {&TpwFFSliceFactories::tabButton, "tabButton"},
             {&TpwFFSliceFactories::comboBox, "comboBox"},
             {&TpwFFSliceFactories::listBox, "listBox"},
             {&TpwFFSliceFactories::xulMenu, "xulMenu"},
             {&TpwFFSliceFactories::xulTree, "xulTree"}}) {
      // The name is copied into the function object because that object stays in the global
      // factories after this loop ends. It also holds this, so it must not be called once the
      // fixture is gone; the base destructor puts the saved factories back.
      f.*slot = [this, n = std::string(name)](const TpwFFSliceRequest& r) {
        EXPECT_TRUE(r.host);
        made.push_back({n, r.context, r.elementValue && r.elementValue->vt == VT_I4 ? r.elementValue->lVal : -1,
                        WideString(r.contextTypeName), r.radio});
        return ComPtr<IDispatch>(MakeObject<TNative>().Get());
      };
    }
  }
  ComPtr<IpwSysNodeBuilder> Builder() {
    // The plug-in is started on first use and shared by later calls, while each call still gets a
    // new builder from it.
    if (!plugin) plugin = StartedPlugin();
    ComPtr<IpwSysNodeBuilder> builder;
    OleCheck(plugin->GetBuilder(0, builder.Put()));
    return builder;
  }
  // Runs one node through the builder: adds a node with a fresh number, gives it the native object
  // under the Firefox object type and checks the result of ExtendNode. The returned node then
  // shows which slices were attached.
  ComPtr<host::TSysNode> Offer(IpwSysNodeBuilder* builder, IUnknown* native, HRESULT expected = S_OK) {
    auto node = host.Sys().AddChild(u"Node", {OleVariant(++nodes)});
    node->SetNativeObject(kFirefoxObjectType, native);
    EXPECT_EQ(builder->ExtendNode(Extensible(node)), expected);
    return node;
  }
  // Runs before the base destructor, so the plug-in is finalized while the fixture's manager and
  // counters still exist. Tests that never asked for a builder have no plug-in to finalize.
  ~FirefoxBuilderTest() override {
    if (plugin) plugin->Finalize();
  }

  ComPtr<TpwFFSupportPlugin> plugin;
  std::vector<Made> made;
  int nodes = 0;
};

TEST_F(FirefoxBuilderTest, RowsByControlType) {
  RecordAll();
  auto builder = Builder();
  const GUID kFirefox = kFirefoxControlSliceKey;
  // Control types match ignoring case and as a whole, so "element!selectx" gets nothing. A select
  // becomes a combo box only when its native "ComboBox" is True; False or a missing property gives
  // a list box. A radio shares the button factory and differs by its radio flag.
  struct Case {
    const char16_t* type;
    std::optional<bool> comboBox;  // the native "ComboBox" (missing when not set)
    const char* factory;           // nullptr: nothing attached
    GUID key;
    const char16_t* madeContext;  // nullptr: made with the value only
    bool radio;
  } cases[] = {
      {u"browser", {}, "browser", slice_iids::kPageLocator, nullptr, false},
      {u"FRAME", {}, "frame", slice_iids::kObjectLocator, nullptr, false},
      {u"element!checkbox", {}, "checkBox", slice_iids::kCheckBox, nullptr, false},
      {u"element!button", {}, "button", slice_iids::kButton, u"NativeWebObject", false},
      {u"element!submit", {}, "button", slice_iids::kButton, u"NativeWebObject", false},
      {u"element!reset", {}, "button", slice_iids::kButton, u"NativeWebObject", false},
      {u"Element!Radio", {}, "button", slice_iids::kButton, u"NativeWebObject", true},
      {u"element!select", true, "comboBox", kFirefox, u"NativeFirefoxObject", false},
      {u"element!select", false, "listBox", kFirefox, u"NativeFirefoxObject", false},
      {u"ELEMENT!SELECT", {}, "listBox", kFirefox, u"NativeFirefoxObject", false},
      {u"element!tabbutton", {}, "tabButton", slice_iids::kButton, u"NativeWebObject", false},
      {u"element!menuitem", {}, "xulMenu", kFirefox, u"NativeFirefoxObject", false},
      {u"element!menupopup", {}, "xulMenu", kFirefox, u"NativeFirefoxObject", false},
      {u"element!menubar", {}, "xulMenu", kFirefox, u"NativeFirefoxObject", false},
      {u"element!popup", {}, "xulMenu", kFirefox, u"NativeFirefoxObject", false},
      {u"element!menu", {}, "xulMenu", kFirefox, u"NativeFirefoxObject", false},
      {u"element!tree", {}, "xulTree", kFirefox, u"NativeFirefoxObject", false},
      {u"element!text", {}, nullptr, GUID_NULL, nullptr, false},
      {u"element!selectx", {}, nullptr, GUID_NULL, nullptr, false},
      {u"", {}, nullptr, GUID_NULL, nullptr, false},
  };
  for (const auto& c : cases) {
    const std::string label = WideToUtf8(c.type);
    // The fixture's list collects across rows, so it is emptied to keep the count of one per row
    // meaningful.
    made.clear();
    auto element = MakeObject<TFirefoxElement>();
    element->native->properties[u"ControlType"] = OleVariant(c.type);
    if (c.comboBox) element->native->properties[u"ComboBox"] = OleVariant(*c.comboBox);
    auto node = Offer(builder.Get(), static_cast<IpwTabContext*>(element.Get()));
    auto slices = node->Slices();
    // For an unknown type the builder must stop early: no slice, no factory call and no context
    // requested from the element.
    if (!c.factory) {
      EXPECT_TRUE(slices.empty()) << label;
      EXPECT_TRUE(made.empty()) << label;
      EXPECT_TRUE(element->made.empty()) << label;
      continue;
    }
    ASSERT_EQ(made.size(), 1u) << label;
    EXPECT_EQ(made[0].factory, c.factory) << label;
    EXPECT_EQ(made[0].value, 31) << label;
    EXPECT_EQ(made[0].radio, c.radio) << label;
    if (c.madeContext) {
      ASSERT_EQ(element->made.size(), 1u) << label;
      EXPECT_EQ(element->made[0].first, c.madeContext) << label;
      EXPECT_EQ(element->made[0].second, 31) << label;
      // The factory has to receive the very context the element made, not another one of the same
      // type.
      EXPECT_EQ(made[0].context, element->lastContext.Get()) << label;
      EXPECT_EQ(made[0].contextType, c.madeContext) << label;
    } else {
      // These rows never ask the element for a context. The factory gets a null context together
      // with the value, and the type name still reads "NativeWebObject".
      EXPECT_TRUE(element->made.empty()) << label;
      EXPECT_EQ(made[0].context, nullptr) << label;
      EXPECT_EQ(made[0].contextType, u"NativeWebObject") << label;
    }
    ASSERT_EQ(slices.size(), 1u) << label;
    EXPECT_EQ(slices[0].iid, c.key) << label;
    EXPECT_EQ(slices[0].group, kFirefoxObjectType) << label;
    EXPECT_EQ(slices[0].tag, 0x7FFFFFFF) << label;
  }
}

TEST_F(FirefoxBuilderTest, NodesThatAreNoFirefoxElementsGetNothing) {
  RecordAll();
  auto builder = Builder();
  // A node without a native object has to be accepted quietly; Offer itself checks that ExtendNode
  // succeeds.
  Offer(builder.Get(), nullptr);
  auto notAnElement = MakeObject<TNative>();
  // The control type alone would select the browser row. What is missing is the element's tab
  // context interface, so this shows that the builder asks for the interface and doesn't go by the
  // property.
  notAnElement->properties[u"ControlType"] = OleVariant(u"browser");
  auto node = Offer(builder.Get(), static_cast<IDispatch*>(notAnElement.Get()));
  EXPECT_TRUE(node->Slices().empty());
  EXPECT_TRUE(made.empty());
}

TEST_F(FirefoxBuilderTest, ComErrorsAreSwallowedOthersPropagate) {
  RecordAll();
  auto builder = Builder();
  // The element fails to make its context: nothing, and the offer succeeds.
  auto element = MakeObject<TFirefoxElement>();
  // A tree is one of the rows that need a context from the element, so the failure set below
  // strikes before the factory is reached, and made stays empty.
  element->native->properties[u"ControlType"] = OleVariant(u"element!tree");
  element->contextAnswer = E_FAIL;
  auto node = Offer(builder.Get(), static_cast<IpwTabContext*>(element.Get()));
  EXPECT_TRUE(node->Slices().empty());
  EXPECT_TRUE(made.empty());
  // A slice that raises a COM error: swallowed.
  FirefoxSliceFactories().xulTree = [](const TpwFFSliceRequest&) -> ComPtr<IDispatch> {
    throw EOleSysError(u"The browser went away", E_ACCESSDENIED);
  };
  // The context must succeed again, otherwise the replaced factory would never run and its error
  // would go untested.
  element->contextAnswer = S_OK;
  node = Offer(builder.Get(), static_cast<IpwTabContext*>(element.Get()));
  EXPECT_TRUE(node->Slices().empty());
  // Any other error reaches the host as the failure of ExtendNode.
  FirefoxSliceFactories().xulTree = [](const TpwFFSliceRequest&) -> ComPtr<IDispatch> {
    throw std::runtime_error("the slice broke");
  };
  // The exception doesn't cross the interface: it comes back as E_UNEXPECTED, and the node is left
  // without a slice.
  node = Offer(builder.Get(), static_cast<IpwTabContext*>(element.Get()), E_UNEXPECTED);
  EXPECT_TRUE(node->Slices().empty());
}

TEST_F(FirefoxBuilderTest, DefaultFactoriesAttachTheWebSlicesAndTheFirefoxControls) {
  // Runs the real factories instead of the recorders, so this test shows that each can build its
  // slice from the stub element.
  FirefoxSliceFactories() = DefaultFirefoxSliceFactories();
  auto builder = Builder();
  // With no "ComboBox" property set, the select here takes the list box row. The test checks that
  // exactly one slice is attached per type, not which one.
  for (const char16_t* type : {u"browser", u"frame", u"element!checkbox", u"element!radio", u"element!tabbutton",
                               u"element!select", u"element!menu", u"element!tree"}) {
    auto element = MakeObject<TFirefoxElement>();
    element->native->properties[u"ControlType"] = OleVariant(type);
    auto node = Offer(builder.Get(), static_cast<IpwTabContext*>(element.Get()));
    EXPECT_EQ(node->Slices().size(), 1u) << WideToUtf8(type);
  }
}

}  // namespace
}  // namespace pw::web::test
