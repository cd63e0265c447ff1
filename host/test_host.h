// The test host: the host manager that plug-ins get and every host service behind it, each a
// real in-memory implementation. Tests create one, choose how it answers, hand its manager to
// the module's code and read back what the code did.
//
//   host::TestHost host;                        // interactive, JavaScript, the system clock
//   host.Messenger().QueueConfirmation(true);   // the next confirmation answers yes
//   RegisterSettingsGroup(host.Manager(), ...); // the module's code works against it
//   EXPECT_EQ(host.Log().Entries().size(), 1u);
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "host/tree/action_points.h"
#include "host/browsers/browsers.h"
#include "host/browsers/input_actions.h"
#include "host/tree/event_sets.h"
#include "host/common/code_model.h"
#include "core/host/node_names.h"
#include "host/file_queries.h"
#include "host/common/host_config.h"
#include "host/tree/host_state.h"
#include "host/image_formats.h"
#include "host/item_notifications.h"
#include "host/main_thread.h"
#include "host/main_window.h"
#include "host/messenger.h"
#include "host/tree/object_tree.h"
#include "host/tree/processes.h"
#include "host/recording.h"
#include "host/project_path.h"
#include "host/project_services.h"
#include "host/browsers/run_browsers.h"
#include "host/common/run_state.h"
#include "host/settings.h"
#include "host/common/test_log.h"
#include "host/ui_services.h"
#include "host/wizard_store.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/kernel/clock.h"

namespace pw::host {

// The services of the host manager's lookup are pw::services (generated from the interface
// description, interfaces/ProbewrightHost_ids.h).

// The host setting that names the current scripting language.
inline constexpr GUID kCurrentLanguageSetting = kCurrentLanguageSettingKey;

struct TestHostOptions {
  bool interactive = true;
  WideString currentLanguage = u"JavaScript";
  // Installed for the host's life when given (the host's waits and log times read it).
  Clock* clock = nullptr;
  // The host's major version (the information object's answer).
  std::int32_t majorVersion = 9;
  // The host's minor version (the second number; settings stored by another pair are older).
  std::int32_t minorVersion = 0;
  // The host folder the information object answers (ending in "/"); empty: the program's folder.
  WideString folder;
  // The user-interface scheme the main window answers from the start (0-6): what a plug-in that
  // starts with the host reads.
  std::int32_t schemeIndex = 0;
};

class THostManager;

class TestHost {
 public:
  explicit TestHost(TestHostOptions options = {});
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // What plug-ins get.
  IcvBaseManager* Manager() const;

  void SetInteractive(bool interactive);
  bool Interactive() const { return config_->Interactive(); }
  // Where log entries and messages are printed as they come (nothing by default).
  void SetPrinter(HostConfig::Printer printer) { config_->SetPrinter(std::move(printer)); }

  // Adds or replaces a service of the lookup (nil removes it).
  void SetService(const GUID& service, IUnknown* object);
  // The services asked for so far, in order (also those the host does not have).
  std::vector<GUID> ServiceRequests() const;
  // Forgets what the host recorded of the calls so far (service requests, change questions,
  // subscription records), keeping every service, listener and setting: a long run of the same
  // calls (a benchmark's) keeps the records to one round's.
  void ClearRecords();

  TSettingsManager& Settings() { return *settings_; }
  TOptionsService& Options() { return *options_; }
  TMessenger& Messenger() { return *messenger_; }
  TTestLog& Log() { return *log_; }
  TRuntimeObjectService& RuntimeObjects() { return *runtime_; }
  // The descriptions of the plug-ins' runtime objects (service {940EF6C7-...}).
  TObjectInformationService& ObjectInformation() { return *objectInfo_; }
  // The editor providers plug-ins registered and withdrew ("register KEY", "unregister KEY").
  std::vector<WideString> Editors() const { return providers_->EditorNotices(); }
  TSyntaxManager& Syntax() { return *syntax_; }
  TSysManager& ObjectTree() { return *sys_; }
  TSysNode& Sys() { return *sys_->Root(); }
  TProjectRegistry& Projects() { return *projects_; }
  THostNodeEvents& NodeEvents() { return *nodeEvents_; }
  // The manager's notices (IpwHostNotifications): subscriptions and the item-change event.
  TItemNotifications& Notifications();
  THostProjectUpdate& ProjectUpdate() { return *projectUpdate_; }
  TDiagnosticLog& Diagnostics() { return *diagnostics_; }
  THostState& State() { return *state_; }
  // The run state and the stop flag behind every question about the test run.
  TRunState& RunState() { return *run_; }
  TIndicator& Indicator() { return *indicator_; }
  THostObjectProvider& HostObjects() { return *hostObjects_; }
  MainThread& Main() { return main_; }
  TObjectBroker& Broker() { return *broker_; }
  TDialogService& Dialogs() { return *dialogs_; }
  TFileWatchService& FileWatch() { return *fileWatch_; }
  TActionService& Actions() { return *actions_; }
  TMenuService& Menus() { return *menus_; }
  TFileReloadManager& FileReloads() { return *fileReload_; }
  TUnsavedFileQuery& UnsavedFiles() { return *unsavedFiles_; }
  TProviderRegistry& Providers() { return *providers_; }
  // The project service (behind the options service's lookup key).
  TProjectService& ProjectService() { return *projectService_; }
  // The processes (platform model, object tree, hook channels) and the services over them.
  TProcessList& Processes() { return *processes_; }
  THookParameterService& HookParameters() { return *hookParameters_; }
  TWindowsManager& Windows() { return *windows_; }
  TInputService& Input() { return *input_; }
  // The action-point service: the sink of each run item and what the sinks were told.
  TActionPointService& ActionPoints() { return *actionPoints_; }
  // The analyzers plug-ins registered for recordings.
  TRecordingService& Recording() { return *recording_; }
  // The event sets plug-ins registered, and the events they raised (printed as they come).
  TActiveXEventManager& EventSets() { return *eventSets_; }
  // The image formats "BMP" and "PNG".
  THostImageFormatService& ImageFormats() { return *imageFormats_; }
  // The tested browsers: pages of one real engine, started with the first browser and stopped
  // with the host.
  TBrowsers& Browsers() { return *browsers_; }
  // The browsers of the test run (the runtime object "Browsers"): the run's items, its current
  // item and the items the web code linked to it.
  TRunBrowsers& RunBrowsers() { return *runBrowsers_; }
  // The main-window service: the workspace form, the scheme index and docking kind, and the
  // listeners of user-interface changes (NotifySchemeChanged tells them).
  TMainWindowService& Ui() { return *mainWindow_; }
  TWizardWindowService& WizardWindows() { return *wizardWindows_; }

 private:
  std::shared_ptr<HostConfig> config_;
  std::unique_ptr<ScopedClock> clock_;
  bool ownsAutomation_ = false;
  MainThread main_;
  ComPtr<TSettingsManager> settings_;
  ComPtr<TOptionsService> options_;
  ComPtr<TMessenger> messenger_;
  ComPtr<TTestLog> log_;
  ComPtr<TRuntimeObjectService> runtime_;
  ComPtr<TObjectInformationService> objectInfo_;
  ComPtr<TSyntaxManager> syntax_;
  ComPtr<TSysManager> sys_;
  ComPtr<TProjectRegistry> projects_;
  ComPtr<TProjectPathService> projectPath_;
  ComPtr<THostNodeEvents> nodeEvents_;
  ComPtr<THostProjectUpdate> projectUpdate_;
  ComPtr<TDiagnosticLog> diagnostics_;
  ComPtr<TRunState> run_;
  ComPtr<THostState> state_;
  ComPtr<TIndicator> indicator_;
  ComPtr<THostObjectProvider> hostObjects_;
  ComPtr<TObjectBroker> broker_;
  ComPtr<TDialogService> dialogs_;
  ComPtr<TFileWatchService> fileWatch_;
  ComPtr<TActionService> actions_;
  ComPtr<TMenuService> menus_;
  ComPtr<TFileReloadManager> fileReload_;
  ComPtr<TUnsavedFileQuery> unsavedFiles_;
  ComPtr<TProviderRegistry> providers_;
  ComPtr<TProjectService> projectService_;
  std::unique_ptr<TProcessList> processes_;
  ComPtr<TProcessInfoService> processInfo_;
  std::unique_ptr<TActionPointService> actionPoints_ = std::make_unique<TActionPointService>();
  ComPtr<TWindowsManager> windows_;
  ComPtr<TInputService> input_;
  ComPtr<THookParameterService> hookParameters_;
  ComPtr<TRecordingService> recording_;
  ComPtr<TActiveXEventManager> eventSets_;
  ComPtr<THostImageFormatService> imageFormats_;
  std::unique_ptr<TBrowsers> browsers_;
  ComPtr<TRunBrowsers> runBrowsers_;
  ComPtr<TMainWindowService> mainWindow_;
  ComPtr<TWizardWindowService> wizardWindows_;
  ComPtr<THostManager> manager_;
};

}  // namespace pw::host
