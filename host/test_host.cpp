/*
 * Builds a whole in-memory host for plug-in code and takes it down again. The TestHost constructor
 * makes the services, ties them together with callbacks and then enters them in the manager's GUID
 * lookup, through which plug-ins reach them. THostManager notes each lookup, so a test can read
 * back what the code asked for. One config object is shared by the manager and several services,
 * so a change of mode reaches them all. The destructor clears registrations before it releases the
 * services, since plug-in objects and host objects may hold one another.
 */
#include "host/test_host.h"

#include <unordered_map>

#include "host/browsers/window_pictures.h"

#include "interfaces/ProbewrightInternal.h"
#include "interfaces/pwOpenAppServices.h"

#include "platform/kernel/modules.h"
#include "project/nodes/thread_events.h"
#include "platform/rtl/strings.h"

namespace pw::host {

// Answers questions about the host program from values set at construction. THostManager makes one
// of these and returns it from each GetInformation call, so the versions, folder and instance key
// stay the same for the manager's whole life.
class THostInformation final : public Implements<ComObject, IpwHostInformation> {
 public:
  THostInformation(std::int32_t majorVersion, std::int32_t minorVersion, WideString folder)
      : majorVersion_(majorVersion), minorVersion_(minorVersion), folder_(std::move(folder)) {
    // The key is new for each object, so two hosts in one process answer different keys. A failed
    // CreateGuid throws here, and the constructor does not finish.
    OleCheck(CreateGuid(instance_));
  }

  HRESULT GetProductName(BSTR* name) override {
    return SafeCall([&] { SetOut(name, u"Probewright"); });
  }
  PW_HOST_RESERVED(4) PW_HOST_RESERVED(5) PW_HOST_RESERVED(6) PW_HOST_RESERVED(7)
  HRESULT GetMajorVersion(std::int32_t* version) override {
    return SafeCall([&] { SetOutValue(version, majorVersion_); });
  }
  HRESULT GetMinorVersion(std::int32_t* version) override {
    return SafeCall([&] { SetOutValue(version, minorVersion_); });
  }
  PW_HOST_RESERVED(10) PW_HOST_RESERVED(11) PW_HOST_RESERVED(12) HRESULT GetFileName(BSTR* fileName) override {
    return SafeCall([&] { SetOut(fileName, Utf8ToWide(ProgramFile())); });
  }
  HRESULT GetFolder(BSTR* folder) override {
    return SafeCall([&] {
      // A folder from the options is answered as given: no slash is added if it lacks one.
      if (!folder_.empty()) return SetOut(folder, folder_);
      // Cutting just after the last slash keeps the slash: "/opt/pw/host" gives "/opt/pw/".
      // Without a slash rfind returns npos, npos + 1 wraps to 0, and the answer is an empty
      // string.
      std::string exe = ProgramFile();
      SetOut(folder, Utf8ToWide(exe.substr(0, exe.rfind('/') + 1)));
    });
  }
  PW_HOST_RESERVED(15) PW_HOST_RESERVED(16) PW_HOST_RESERVED(17) PW_HOST_RESERVED(18) PW_HOST_RESERVED(19)
  PW_HOST_RESERVED(20) PW_HOST_RESERVED(21) PW_HOST_RESERVED(22) PW_HOST_RESERVED(23) PW_HOST_RESERVED(24)
  HRESULT GetInstanceKey(GUID* key) override {
    return SafeCall([&] { SetOutValue(key, instance_); });
  }

 private:
  std::int32_t majorVersion_, minorVersion_;
  WideString folder_;
  GUID instance_{};
};

// Joins the service lookup and the notification subscriptions in one COM object, so a plug-in can
// get from one to the other with QueryInterface. lock_ guards the service map and the request
// record, so a test can read the record while another thread is in GetService. Subscribe and
// Unsubscribe go straight to notifications_ without taking it.
class THostManager final : public Implements<ComObject, IcvBaseManager, IpwHostNotifications> {
 public:
  THostManager(std::shared_ptr<HostConfig> config, std::int32_t majorVersion, std::int32_t minorVersion,
               WideString folder)
      : config_(std::move(config)),
        information_(MakeObject<THostInformation>(majorVersion, minorVersion, std::move(folder))) {}

  void SetService(const GUID& service, IUnknown* object) {
    std::lock_guard guard(lock_);
    // Removing a key that is not there does nothing, so a removal may be repeated.
    if (object)
      services_[service] = object;
    else
      services_.erase(service);
  }
  // Turns the stored positions back into GUIDs: with asked_ {A, B} and requests_ {0, 1, 0} the
  // result is A, B, A. The caller gets a copy that later requests do not change.
  std::vector<GUID> Requests() const {
    std::lock_guard guard(lock_);
    std::vector<GUID> requests;
    requests.reserve(requests_.size());
    for (const std::uint32_t asked : requests_) requests.push_back(asked_[asked]);
    return requests;
  }
  // Only the sequence is dropped. asked_ and askedIndex_ must keep matching, so both stay, and a
  // key seen earlier goes on using its old position.
  void ClearRequests() {
    std::lock_guard guard(lock_);
    requests_.clear();
  }
  void Clear() {
    // Declared before the guard, so it is destroyed after the lock is released. Letting go of the
    // last reference runs a service's destructor, and one that called back into the manager would
    // block on this non-recursive mutex if it were still held.
    std::map<GUID, ComPtr<IUnknown>> old;
    std::lock_guard guard(lock_);
    old.swap(services_);
  }

  PW_HOST_RESERVED(3) PW_HOST_RESERVED(4) PW_HOST_RESERVED(5) PW_HOST_RESERVED(6) PW_HOST_RESERVED(8)
  PW_HOST_RESERVED(9) PW_HOST_RESERVED(10)
  HRESULT GetHostMode(std::int32_t* mode) override {
    // Read from the shared config on each call, so a later TestHost::SetInteractive shows in the
    // next answer.
    return SafeCall([&] { SetOutValue(mode, config_->Mode()); });
  }
  // An unknown service answers nil.
  HRESULT GetService(const GUID& service, IUnknown** result) override {
    return SafeCall([&] {
      ComPtr<IUnknown> found;
      {
        std::lock_guard guard(lock_);
        // The size before the push is the new key's position: the first key gets 0, the second 1.
        // For a known key try_emplace changes nothing and added is false, so asked_ does not grow
        // and known->second is the earlier position.
        const auto [known, added] = askedIndex_.try_emplace(service, static_cast<std::uint32_t>(asked_.size()));
        if (added) asked_.push_back(service);
        requests_.push_back(known->second);
        auto at = services_.find(service);
        // The reference is taken under the lock, so the service stays alive if another thread
        // replaces or clears it before SetOut hands it over.
        if (at != services_.end()) found = at->second;
      }
      SetOut(result, found);
    });
  }
  HRESULT GetInformation(IpwHostInformation** info) override {
    return SafeCall([&] { SetOut(info, information_); });
  }
  // IpwHostNotifications (answered by the manager itself).
  PW_HOST_RESERVED(7)
  PW_HOST_RESERVED(11) PW_HOST_RESERVED(12) PW_HOST_RESERVED(13) PW_HOST_RESERVED(14) PW_HOST_RESERVED(15)
      PW_HOST_RESERVED(16) PW_HOST_RESERVED(17) PW_HOST_RESERVED(18) PW_HOST_RESERVED(20) HRESULT
      Subscribe(const GUID& event, IUnknown* listener) override {
    return notifications_.Subscribe(event, listener);
  }
  HRESULT Unsubscribe(const GUID& event, IUnknown* listener) override {
    return notifications_.Unsubscribe(event, listener);
  }
  TItemNotifications& Notifications() { return notifications_; }

 private:
  std::shared_ptr<HostConfig> config_;
  ComPtr<THostInformation> information_;
  // Mutable because Requests is const and still has to lock.
  mutable std::mutex lock_;
  std::map<GUID, ComPtr<IUnknown>> services_;
  // The services asked for, in order: each request the place of its service in `asked_` (each
  // service asked for, once). Plug-ins ask for a service at nearly every step (an item's open asks
  // 23 times), so the record grows by tens of thousands of requests in a long run: 4 bytes a
  // request instead of a GUID's 16 is a quarter of the new memory to fault in as it grows.
  std::vector<GUID> asked_;
  std::unordered_map<GUID, std::uint32_t> askedIndex_;
  std::vector<std::uint32_t> requests_;
  TItemNotifications notifications_;
};

TestHost::TestHost(TestHostOptions options) : config_(std::make_shared<HostConfig>()) {
  // Installed before any service is made, so their constructors already run under the given clock.
  // The caller keeps ownership and must keep the clock alive as long as the host.
  if (options.clock) clock_ = std::make_unique<ScopedClock>(*options.clock);
  // The host's interfaces are called late-bound through the thunks of its own descriptions.
  RegisterInterfaceThunks(ProbewrightHostInterfaceThunks());
  RegisterInterfaceThunks(ProbewrightInternalInterfaceThunks());
  RegisterInterfaceThunks(pwOpenAppServicesInterfaceThunks());
  // The host's script-visible objects take their type information from the host's own library.
  if (!TypeLibraries()) {
    // Type libraries that are already loaded were not started by this host. ownsAutomation_ then
    // stays false, and the destructor leaves automation running for whoever did start it.
    StartAutomation();
    ownsAutomation_ = true;
  }
  config_->SetMode(options.interactive ? kHostInteractive : kHostWithoutDialogs);

  // Made first because the options service, and later the wizard windows, are given a plain
  // pointer to it. The destructor lets go of both before it releases the settings.
  settings_ = MakeObject<TSettingsManager>();
  options_ = MakeObject<TOptionsService>(settings_.Get());
  messenger_ = MakeObject<TMessenger>(config_);
  log_ = MakeObject<TTestLog>(config_);
  runtime_ = MakeObject<TRuntimeObjectService>();
  objectInfo_ = MakeObject<TObjectInformationService>();
  syntax_ = MakeObject<TSyntaxManager>();
  sys_ = MakeObject<TSysManager>();
  // One run state serves the project registry, the host state, the browsers' abandon check and the
  // stop-request service, so they all ask the same object whether the run is stopping.
  run_ = MakeObject<TRunState>();
  projects_ = MakeObject<TProjectRegistry>(run_);
  projectPath_ = MakeObject<TProjectPathService>(projects_);
  // A new current node goes to the subscribers of the node events.
  // A listener's failure does not undo the change.
  projects_->SetCurrentNodeListener([this](IpwProjectNode* node) {
    try {
      // The broker is made further down and released before the registry, so a node change can
      // arrive while there is none.
      if (broker_) broker_->FireNodeChanged(node);
    } catch (...) {
    }
  });
  diagnostics_ = MakeObject<TDiagnosticLog>();
  state_ = MakeObject<THostState>(config_, run_);
  indicator_ = MakeObject<TIndicator>();
  hostObjects_ = MakeObject<THostObjectProvider>(indicator_, [sys = sys_](const GUID& key) -> ComPtr<IUnknown> {
    // The lambda holds its own reference to the tree's manager. A key without a node answers null.
    auto node = sys->Root()->FindByKey(key);
    return node ? ComPtr<IUnknown>(node->Identity()) : nullptr;
  });
  broker_ = MakeObject<TObjectBroker>(main_);
  dialogs_ = MakeObject<TDialogService>(config_);
  dialogs_->SetPatternTableSource([this] {
    // Looked up on each call, so the dialogs see the table as it is then. While the setting is not
    // defined they get no rows.
    auto table = settings_ ? settings_->FindSetting(keys::kDynamicIdSettings) : nullptr;
    return table ? table->Rows() : std::vector<std::vector<OleVariant>>{};
  });
  fileWatch_ = MakeObject<TFileWatchService>();
  actions_ = MakeObject<TActionService>();
  actions_->AddHostEditCommands();
  menus_ = MakeObject<TMenuService>(actions_);
  fileReload_ = MakeObject<TFileReloadManager>(config_);
  unsavedFiles_ = MakeObject<TUnsavedFileQuery>(config_);
  providers_ = MakeObject<TProviderRegistry>();
  projectService_ = MakeObject<TProjectService>(config_);
  options_->SetProjectService(projectService_->Identity());
  // The browsers are built on the process list, and the process list on the tree's root, so this
  // order is fixed; the destructor takes them down the other way round.
  processes_ = std::make_unique<TProcessList>(*sys_->Root());
  browsers_ = std::make_unique<TBrowsers>(*processes_, *log_);
  // A call into the engine is abandoned once the run is stopping (its time-out, Ctrl+C, the run
  // control's stop): no engine call outlives the run that made it.
  browsers_->SetCallAbandonCheck([run = run_] { return run->Stopping(); });
  // Script-style names of pages: "Page" the front browser's page, Page("url") a browser's page
  // at that location (ignoring case).
  hostObjects_->SetNameFinder([browsers = browsers_.get()](WideStringView name) -> ComPtr<IUnknown> {
    // Null both when there is no browser and when the browser has no node yet.
    auto pageNode = [](const std::shared_ptr<TestedBrowser>& b) {
      return b && b->node ? ComPtr<IUnknown>(static_cast<IpwSysNodeEx*>(b->node.Get())) : nullptr;
    };
    if (SameTextIgnoringCase(name, u"Page")) return pageNode(browsers->Front());
    // For Page("x"), 9 characters, the opening takes 6 and the closing 2, which leaves the 1
    // character x.
    constexpr WideStringView open = u"Page(\"", close = u"\")";
    // The length test comes first for a reason: the 7 characters Page(") both start with the
    // opening and end with the closing by sharing one quote, and 7 - 6 - 2 would wrap around in
    // the unsigned subtraction below.
    if (name.size() < open.size() + close.size() || !SameTextIgnoringCase(name.substr(0, open.size()), open) ||
        !name.ends_with(close))
      return nullptr;
    const WideStringView url = name.substr(open.size(), name.size() - open.size() - close.size());
    // With several browsers at the same location the first in the list wins.
    for (const auto& b : browsers->List()) {
      if (SameTextIgnoringCase(Utf8ToWide(b->Location()), url)) return pageNode(b);
    }
    return nullptr;
  });
  processInfo_ = MakeObject<TProcessInfoService>(*processes_);
  windows_ = MakeObject<TWindowsManager>();
  // A window's picture: the viewport shot of the tested browser whose window it is.
  windows_->SetPictureSource([browsers = browsers_.get()](std::int32_t window, std::int32_t) {
    return static_cast<std::int32_t>(WindowPicture(*browsers, static_cast<HWND>(window)));
  });
  // The update before pictures: the tested browsers' pages painted as they have come to be.
  windows_->SetUpdateSource([browsers = browsers_.get()] { UpdateBrowserWindows(*browsers); });
  // The host's pick over a tested browser's window takes the page's element there.
  sys_->SetPointResolver([browsers = browsers_.get(), windows = windows_.Get()](std::int32_t x, std::int32_t y) {
    return browsers->NodeAtPoint(*windows, x, y);
  });
  input_ = MakeObject<TInputService>(*browsers_);
  recording_ = MakeObject<TRecordingService>();
  // The cast gives null when no clock was passed or when it is not a ManualClock, so only a manual
  // clock reaches the main window.
  mainWindow_ = MakeObject<TMainWindowService>(messenger_.Get(), dynamic_cast<ManualClock*>(options.clock),
                                               [config = config_](const WideString& line) { config->Print(line); });
  mainWindow_->SetSchemeIndex(options.schemeIndex);
  wizardWindows_ = MakeObject<TWizardWindowService>(settings_.Get());
  eventSets_ = MakeObject<TActiveXEventManager>([config = config_](const WideString& line) { config->Print(line); });
  hookParameters_ = MakeObject<THookParameterService>(*processes_);
  imageFormats_ = MakeObject<THostImageFormatService>();
  manager_ = MakeObject<THostManager>(config_, options.majorVersion, options.minorVersion, options.folder);
  sys_->SetHostManager(manager_.Get());
  options_->DefineGroup(keys::kOpenApplicationsOptions, u"Open Applications");
  nodeEvents_ = MakeObject<THostNodeEvents>();
  // A changed project item: the listeners of item changes are told (their editors refresh).
  nodeEvents_->SetChangeListener([manager = manager_.Get()] { manager->Notifications().RaiseItemChanged(); });
  // A failed registration throws, so a half-connected host never reaches a test.
  OleCheck(broker_->RegisterObject(IpwProjectNodeEvents::iid, nodeEvents_->Identity()));
  broker_->SetEventHandler(project::kContainerThreadEventClass, &project::RunContainerThreadEvent);
  projectUpdate_ = MakeObject<THostProjectUpdate>();
  OleCheck(broker_->RegisterObject(IpwProjectUpdate::iid, projectUpdate_->Identity()));
  projects_->AddItemTypes(MakeObject<THostItemTypes>(manager_.Get()).Get());
  projects_->SetNodeManager(manager_.Get());
  dialogs_->SetNodeManager(manager_.Get());

  settings_->DefineSetting(kCurrentLanguageSetting, kSettingText, u"Scripting language",
                           OleVariant(options.currentLanguage));
  // The setting above stores the name as given, while the registry needs the language's key. A
  // name that matches no language leaves the registry's current language as it was.
  for (const auto& l : syntax_->Languages())
    if (SameTextIgnoringCase(l.name, options.currentLanguage)) projects_->SetCurrentLanguage(l.key);
  runtime_->Register(u"Log", log_->Dispatch());
  runtime_->Register(u"Sys", sys_->Root()->Dispatch());
  runBrowsers_ = MakeObject<TRunBrowsers>();
  runtime_->Register(u"Browsers", static_cast<IpwBrowserList*>(runBrowsers_.Get()));

  // SetService removes a key when given null, so each service must exist by now. The project
  // registry is entered twice, as node registry and as run control.
  auto add = [&](const GUID& g, IUnknown* o) { manager_->SetService(g, o); };
  add(services::kSettings, settings_->Identity());
  add(services::kOptions, options_->Identity());
  add(services::kNodeRegistry, projects_->Identity());
  add(services::kDiagnosticLog, diagnostics_->Identity());
  add(services::kMessenger, messenger_->Identity());
  add(services::kObjectBroker, broker_->Identity());
  add(services::kDialogs, dialogs_->Identity());
  add(services::kHostState, state_->Identity());
  add(services::kFileWatch, fileWatch_->Identity());
  add(services::kRunControl, projects_->Identity());
  add(services::kProjectPath, projectPath_->Identity());
  add(services::kHostObjects, hostObjects_->Identity());
  add(services::kActions, actions_->Identity());
  add(services::kMenus, menus_->Identity());
  add(services::kSyntax, syntax_->Identity());
  add(services::kRuntimeObjects, runtime_->Identity());
  add(services::kObjectInformation, objectInfo_->Identity());
  add(services::kSysManager, sys_->Identity());
  add(services::kProviderRegistry, providers_->Identity());
  // Made by its member initializer, so it exists before the constructor body runs.
  add(keys::kActionPointService, actionPoints_->Provider());
  add(services::kFileReload, fileReload_->Identity());
  add(services::kUnsavedFileQuery, unsavedFiles_->Identity());
  add(services::kProcessInfo, processInfo_->Identity());
  add(services::kWindowsManager, windows_->Identity());
  add(services::kInput, static_cast<IpwInputService*>(input_.Get()));
  add(services::kHookParameters, hookParameters_->Identity());
  add(services::kRecording, recording_->Identity());
  add(services::kMainWindow, mainWindow_->Identity());
  add(services::kWizardWindows, wizardWindows_->Identity());
  add(services::kActiveXEvents, eventSets_->Identity());
  add(services::kImageFormats, imageFormats_->Identity());
  add(services::kStopRequest, run_->Identity());
}

TestHost::~TestHost() {
  // The engine goes first: its pages are processes and nodes of the host.
  browsers_->CloseAll();
  // Break the links between services and what plug-ins left registered, then let them go.
  // Pictures kept by the log may hold the manager.
  log_->DropPictures();
  // The manager lives on for a while, but from here on GetService answers null, so plug-in code
  // that runs during the teardown finds no services.
  manager_->Clear();
  manager_->Notifications().Clear();
  // The listener holds a plain pointer to the manager, so it has to go before the manager is
  // released.
  nodeEvents_->SetChangeListener(nullptr);
  runtime_->Clear();
  objectInfo_->Clear();
  broker_->Clear();
  actions_->Clear();
  menus_->Clear();
  fileWatch_->Clear();
  projects_->Clear();
  providers_->Clear();
  options_->Shutdown();
  settings_->Shutdown();
  // Slices and builders of plug-ins may hold the tree's manager.
  sys_->ClearBuilders();
  sys_->Root()->ReleaseAttachments();
  sys_->SetHostManager(nullptr);
  // The resolver holds plain pointers to the browsers and the windows service, both of which are
  // released further down.
  sys_->SetPointResolver(nullptr);
  dialogs_->SetNodeManager(nullptr);
  projects_->SetNodeManager(nullptr);
  // Gives up the host's own reference only; a plug-in that still holds one keeps the object alive.
  manager_ = nullptr;
  browsers_.reset();
  runBrowsers_->Clear();
  runBrowsers_ = nullptr;
  processes_->Clear();
  imageFormats_ = nullptr;
  hookParameters_ = nullptr;
  windows_ = nullptr;
  recording_ = nullptr;
  mainWindow_ = nullptr;
  wizardWindows_->Shutdown();
  wizardWindows_ = nullptr;
  eventSets_ = nullptr;
  processInfo_ = nullptr;
  // Comes after the browsers, the hook parameters and the process information, which were all
  // built on this list.
  processes_.reset();
  providers_ = nullptr;
  projectService_ = nullptr;
  unsavedFiles_ = nullptr;
  fileReload_ = nullptr;
  menus_ = nullptr;
  actions_ = nullptr;
  fileWatch_ = nullptr;
  dialogs_ = nullptr;
  // The listener captures the host and uses broker_, so it is taken off just before the broker
  // goes.
  if (projects_) projects_->SetCurrentNodeListener(nullptr);
  broker_ = nullptr;
  nodeEvents_ = nullptr;
  projectUpdate_ = nullptr;
  hostObjects_ = nullptr;
  indicator_ = nullptr;
  state_ = nullptr;
  diagnostics_ = nullptr;
  projectPath_ = nullptr;
  projects_ = nullptr;
  run_ = nullptr;
  sys_ = nullptr;
  syntax_ = nullptr;
  runtime_ = nullptr;
  objectInfo_ = nullptr;
  log_ = nullptr;
  messenger_ = nullptr;
  options_ = nullptr;
  settings_ = nullptr;
  // Last, because the script-visible objects released above take their type information from the
  // libraries.
  if (ownsAutomation_) StopAutomation();
}

// The pointer is borrowed: no reference is added, so a caller that keeps it beyond the host's life
// must add its own.
IcvBaseManager* TestHost::Manager() const { return manager_.Get(); }

TItemNotifications& TestHost::Notifications() { return manager_->Notifications(); }

// Works at any time, also after plug-ins have the manager, because the services made with config_
// share this one object.
void TestHost::SetInteractive(bool interactive) {
  config_->SetMode(interactive ? kHostInteractive : kHostWithoutDialogs);
}

void TestHost::SetService(const GUID& service, IUnknown* object) { manager_->SetService(service, object); }

std::vector<GUID> TestHost::ServiceRequests() const { return manager_->Requests(); }

void TestHost::ClearRecords() {
  manager_->ClearRequests();
  manager_->Notifications().ClearRecords();
  providers_->ClearChangeQuestions();
}

}  // namespace pw::host
