#include "host/script_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/com/exposed_objects.h"
#include "core/options/options_name_pool.h"
#include "host/module_loader.h"
#include "host/common/com_texts.h"
#include "host/module_plugins.h"
#include "host/node_type_registry.h"
#include "host/plugin_host.h"
#include "host/script/script_engine.h"
#include "host/test_host.h"
#include "platform/kernel/atomic_file.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/made_folders.h"
#include "platform/rtl/strings.h"
#include "project/container/item_commands.h"
#include "project/container/project_turn.h"
#include "project/nodes/project_helpers.h"
#include "host/ide_object.h"
#include "project/wait/wait_helper.h"

namespace pw::host {

namespace {

// The default wait time-out of a run whose plug-ins define none, in milliseconds.
constexpr std::int32_t kDefaultWaitTimeoutMs = 10000;

constexpr const char* kLogIsTheScript = "it is the script itself";

// The engine and the run that a Ctrl+C stops while a script runs: the script ends, and so does
// any wait of the run it is in.
std::atomic<ScriptEngine*> gRunningEngine{nullptr};
std::atomic<TRunState*> gRunningState{nullptr};

void StopOnInterrupt(int) {
  if (ScriptEngine* engine = gRunningEngine.load()) engine->Stop();
  if (TRunState* run = gRunningState.load()) run->SetStopping(true);
}

// Ctrl+C stops the engine and the run for the life of a scope; the earlier handler comes back
// afterwards.
class InterruptStops {
 public:
  InterruptStops(ScriptEngine& engine, TRunState& run) {
    gRunningEngine = &engine;
    gRunningState = &run;
    struct sigaction action {};
    action.sa_handler = StopOnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous_);
  }
  ~InterruptStops() {
    sigaction(SIGINT, &previous_, nullptr);
    gRunningEngine = nullptr;
    gRunningState = nullptr;
  }
  InterruptStops(const InterruptStops&) = delete;
  InterruptStops& operator=(const InterruptStops&) = delete;

 private:
  struct sigaction previous_ {};
};

// What an atomic save's failure says after its "Cannot create file "FILE"." (the reason alone).
std::string SaveFailureReason(const Exception& e) {
  const std::string text = e.what();
  const auto at = text.rfind("\". ");
  return at == std::string::npos ? text : text.substr(at + 3);
}

// The --log file, checked and opened before the run. A regular file (or a new one) is written
// whole or not at all: its lines go to a temporary file beside it (the atomic file writer's) as
// the run goes, and only the log written to its end replaces the file, when the run is over; so a
// log that cannot be written (a full disk) leaves the previous log as it was and no new file
// behind. A character device (/dev/null) takes each line as it comes. The first failure is kept
// (later lines are not tried) so that the run ends reporting it.
class RunLog {
 public:
  ~RunLog() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Empty when the log is open, else what is wrong with it.
  std::string Open(const std::string& path, const struct stat& script) {
    struct stat existing;
    existed_ = ::stat(path.c_str(), &existing) == 0;
    if (existed_ && existing.st_dev == script.st_dev && existing.st_ino == script.st_ino) return kLogIsTheScript;
    if (existed_ && S_ISCHR(existing.st_mode)) return OpenDevice(path);
    // A FIFO, a socket or a folder takes no log.
    if (existed_ && !S_ISREG(existing.st_mode)) return "it is not a regular file";
    try {
      writer_ = std::make_unique<TAtomicFileWriter>(path);
    } catch (const Exception& e) {
      return SaveFailureReason(e);
    }
    return {};
  }
  void Line(const std::string& text) {
    if (!error_.empty()) return;
    if (writer_) {
      try {
        writer_->Write(text + '\n');
      } catch (const Exception& e) {
        Fail(SaveFailureReason(e));
      }
      return;
    }
    if (fd_ < 0) return;
    const std::string line = text + '\n';
    for (std::size_t done = 0; done < line.size();) {
      const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        Fail(WideToUtf8(SysErrorMessage(static_cast<DWORD>(n < 0 ? errno : EIO))));
        return;
      }
      done += static_cast<std::size_t>(n);
    }
  }
  // Puts the log written whole in place of the file: empty when it is there, else why the log
  // could not be written (what was there before is kept as it was).
  std::string Finish() {
    if (writer_ && error_.empty()) {
      try {
        writer_->Commit();
      } catch (const Exception& e) {
        Fail(SaveFailureReason(e));
      }
    }
    writer_.reset();
    if (error_.empty() || !existed_ || fd_ >= 0) return error_;
    return error_ + " (the log file there before is kept as it was)";
  }

 private:
  std::string OpenDevice(const std::string& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) return WideToUtf8(SysErrorMessage(static_cast<DWORD>(errno)));
    struct stat st;
    if (::fstat(fd_, &st) != 0) return WideToUtf8(SysErrorMessage(static_cast<DWORD>(errno)));
    if (!S_ISCHR(st.st_mode)) return "it is not a regular file";
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return {};
  }
  // Keeps the first failure; the temporary file goes.
  void Fail(std::string reason) {
    if (error_.empty()) error_ = std::move(reason);
    writer_.reset();
  }

  std::unique_ptr<TAtomicFileWriter> writer_;  // a regular file's new log, until it is in place
  int fd_ = -1;                                // a device's
  bool existed_ = false;
  std::string error_;
};

// Saves, children first, every persistent node below (and with) Node that the run changed; the
// file of each is printed ("Saved FILE"). Each save that failed adds its reason to Failures.
void SaveChangedNodes(IpwProjectNode* node, const std::function<void(const std::string&)>& printLine,
                      std::vector<std::string>& failures) {
  project::ForEachChild(node, [&](IpwProjectNode* child) {
    SaveChangedNodes(child, printLine, failures);
    return true;
  });
  auto persistent = QueryAs<IpwPersistentProjectNode>(node);
  VARIANT_BOOL modified = VARIANT_FALSE;
  if (!persistent || Failed(persistent->GetModified(&modified)) || !modified) return;
  OleVariant file;
  node->GetAttribute(0, file.Put());
  const std::string name = file.Type() == VT_BSTR ? WideToUtf8(file.AsString()) : WideToUtf8(project::NodeName(node));
  const HRESULT hr = persistent->SaveNode();
  if (Failed(hr)) {
    failures.push_back(name + " was not saved: " + WideToUtf8(FailureText(hr)));
    return;
  }
  if (printLine) printLine("Saved " + name);
}

// A moniker as both languages read it: names, dots, and calls whose arguments are quoted texts or
// numbers.
bool IsPlainMoniker(WideStringView text) {
  std::size_t i = 0;
  auto name = [&] {
    const std::size_t start = i;
    while (i < text.size() && (std::iswalnum(text[i]) || text[i] == u'_')) ++i;
    return i > start;
  };
  for (;;) {
    if (!name()) return false;
    if (i < text.size() && text[i] == u'(') {
      ++i;
      while (i < text.size() && text[i] != u')') {
        if (text[i] == u'"') {
          const std::size_t close = text.find(u'"', i + 1);
          if (close == WideStringView::npos) return false;
          i = close + 1;
        } else if (std::iswdigit(text[i]) || text[i] == u',' || text[i] == u' ' || text[i] == u'-') {
          ++i;
        } else {
          return false;
        }
      }
      if (i == text.size()) return false;
      ++i;
    }
    if (i == text.size()) return true;
    if (text[i] != u'.') return false;
    ++i;
  }
}

}  // namespace

namespace {

// A run that did not start or could not run to its end (StatusCode::Unfinished), or one whose
// request was wrong (StatusCode::Misused).
TStatus Failure(StatusCode code, std::string reason, bool ofScript = false) {
  TStatus status;
  status.code = code;
  status.Add(std::move(reason), ofScript);
  return status;
}

}  // namespace

TStatus RunScript(const ScriptRunOptions& options) {
  const std::string& script = options.script;
  const std::string& logFile = options.logFile;
  const std::string& browserName = options.browserName;
  const std::string& url = options.url;
  const std::string& modulePath = options.modulePath;
  const double timeoutSeconds = options.timeoutSeconds;
  const std::optional<BrowserKind>& browserKind = options.browserKind;
  const auto& printLine = options.printLine;
  const std::string& projectFile = options.projectFile;
  const bool withIde = options.ide;
  const std::string& reportsDir = options.reportsDir;
  std::error_code ec;
  if (std::filesystem::is_directory(script, ec))
    return Failure(StatusCode::Misused, script + " is a folder, not a script file");
  // The script is read before anything is truncated; the log is opened without blocking (a
  // FIFO would wait for a reader for ever) and must not be the script itself.
  struct stat scriptStat;
  if (::stat(script.c_str(), &scriptStat) != 0)
    return Failure(StatusCode::Unfinished,
                   "cannot read the script " + script + ": " + WideToUtf8(SysErrorMessage(static_cast<DWORD>(errno))));
  // The run has its script (read and decoded) before the log is opened, so a script that cannot
  // run never costs the old log.
  std::string source;
  ScriptError error;
  if (!ScriptEngine::ReadFile(script, source, error)) return Failure(StatusCode::Unfinished, error.Text(), true);
  auto log = std::make_shared<RunLog>();
  if (!logFile.empty()) {
    std::string problem = log->Open(logFile, scriptStat);
    if (!problem.empty())
      return Failure(problem == kLogIsTheScript ? StatusCode::Misused : StatusCode::Unfinished,
                     "unable to write the log file " + logFile + ": " + problem);
  }

  TStatus status;
  std::int32_t logErrors = 0;  // the log's error entries when the run is over
  // A report that cannot be written fails the run, naming the folder (the first failure and how
  // many more); its log line ends in "[report]".
  auto reportFailures = std::make_shared<std::pair<std::string, std::size_t>>();
  // The folders made for the reports: one left empty (its reports failed) goes again.
  auto reportFolders = std::make_shared<TMadeFolders>();
  // Whatever fails the run itself (a plug-in, the browser, the project, the script's error or
  // stop, a save, the log or a report) leaves it unfinished; errors in the log fail the test.
  auto fail = [&status](std::string reason, bool ofScript = false) {
    status.code = StatusCode::Unfinished;
    status.Add(std::move(reason), ofScript);
  };
  // Every road from here puts the log in place once the host is gone (it prints no more), or says
  // why it could not be written.
  const auto finishLog = [&] {
    if (const std::string failed = log->Finish(); !failed.empty())
      fail("unable to write the log file " + logFile + ": " + failed);
  };
  LoadedModule module(modulePath);
  auto getRegistrator = module.ExportAs<GetPluginRegistratorProc>("GetPluginRegistrator");
  if (!getRegistrator) {
    fail("the module does not export GetPluginRegistrator");
    finishLog();
    return status;
  }
  // False when the run ended before its script (a plug-in not made, the project not opened).
  const bool ranThrough = [&] {
    TestHostOptions options;
    options.interactive = false;  // a script run is unattended
    TestHost host(options);
    host.SetPrinter([log, print = printLine](const WideString& line) {
      // A NUL inside a message is shown escaped, so that the rest of the line is not lost.
      std::string text;
      for (const char c : WideToUtf8(line)) {
        if (c == '\0') text += "\\0";
        else text += c;
      }
      if (print) print(text);
      log->Line(text);
    });
    if (!reportsDir.empty()) {
      host.Log().SetReportWriter([dir = reportsDir, reportFailures, reportFolders](const WideString& report,
                                                                                   std::int32_t number) {
        std::error_code ec;
        reportFolders->Make(dir, ec);
        const std::filesystem::path file = std::filesystem::path(dir) / (std::to_string(number) + ".html");
        // Through the atomic writer, which never opens the target (a FIFO there is refused).
        try {
          WriteFileAtomically(file.string(), "\xEF\xBB\xBF" + WideToUtf8(report));
          return Utf8ToWide(file.string());
        } catch (const Exception& e) {
          if (reportFailures->second++ == 0) {
            const std::string why = ec ? ec.message() : std::string(e.what());
            reportFailures->first =
                "could not write the report " + file.filename().string() + " into the folder " + dir + ": " + why;
          }
        }
        return WideString();
      });
    }
    TPluginHost plugins(host);
    if (std::string failure = CreateModulePlugins(getRegistrator, plugins); !failure.empty()) {
      status = Failure(StatusCode::Unfinished, std::move(failure));
      return false;
    }
    plugins.Start();
    for (const auto& p : plugins.Plugins()) {
      // A plug-in that this build does not contain is left out, as the host leaves out plug-ins
      // it cannot create; any other failure is the run's.
      if (p.error.empty() || p.created == E_NOTIMPL) continue;
      fail("the plug-in \"" + WideToUtf8(p.name) + "\" did not start: " + WideToUtf8(p.error));
    }
    // A wait without a time of its own (a check box waiting for its state, a page lookup) takes
    // the default wait time-out, 10 seconds unless a plug-in defined it; without the setting
    // such a wait would never end.
    if (!host.Settings().FindSetting(project::kDefaultWaitTimeoutSetting)) {
      host.Settings().DefineSetting(project::kDefaultWaitTimeoutSetting, kSettingInteger, u"Default wait time-out",
                                    OleVariant(kDefaultWaitTimeoutMs));
    }
    // The project of the run, opened with the plug-ins' item types known (the options trees of its
    // files take their names from this program's name pool).
    struct NamePool {
      bool started;
      explicit NamePool(bool start) : started(start) {
        if (started) StartOptionsNamePool();
      }
      ~NamePool() {
        if (started) StopOptionsNamePool();
      }
    } namePool(!projectFile.empty());
    ComPtr<THostProject> runProject;
    struct ProjectClose {
      ComPtr<THostProject>& project;
      ~ProjectClose() {
        if (project) project->Finalize();
      }
    } projectClose{runProject};
    if (!projectFile.empty()) {
      const std::string path = project::ResolveProjectFile(projectFile);
      std::error_code notFile;  // a loop of links says so
      const bool isFile = std::filesystem::is_regular_file(path, notFile);
      THostProjectOpening opening;
      if (isFile) {
        opening = OpenHostProject(host.Manager(), path, false);
        for (const auto& said : opening.said) status.Add(said);
      }
      if (!opening.project) {
        for (const auto& m : host.Messenger().Messages()) fail(WideToUtf8(WithLineFeeds(m.text)));
        const std::string why =
            notFile == std::errc::too_many_symbolic_link_levels ? notFile.message() : WideToUtf8(opening.errorMessage);
        fail("the project " + projectFile + " did not open" + (why.empty() ? "" : ": ") + why);
        return false;
      }
      runProject = opening.project;
    }
    const GUID projectKey = runProject ? runProject->Key() : GUID_NULL;
    // The run's project is the host's current project while the run lasts: the plug-ins that ask
    // the node registry for it (the web events' delivery rule, the settings of the project) find it.
    struct DefaultProject {
      TestHost& host;
      DefaultProject(TestHost& h, IpwProjectNode* project) : host(h) {
        if (project) host.Projects().SetDefaultProject(project);
      }
      ~DefaultProject() { host.Projects().SetDefaultProject(nullptr); }
    } defaultProject{host, runProject ? runProject->AsNode() : nullptr};
    // The run control's evaluator: an expression in a heap of its own over the run's objects,
    // under the run's stop flag. A VBScript context takes monikers alone (no VBScript engine).
    GUID vbscript{};
    for (const auto& l : host.Syntax().Languages())
      if (SameTextIgnoringCase(l.name, u"VBScript")) vbscript = l.key;
    host.Projects().SetEvaluator(
        [&host, projectKey, vbscript](WideStringView text, const VARIANT& context, VARIANT* result) -> HRESULT {
          if (context.vt == VT_BSTR && vbscript != GUID_NULL) {
            const auto language = GuidFromString(BstrView(context.bstrVal));
            if (language && *language == vbscript && !IsPlainMoniker(text)) return E_NOTIMPL;
          }
          ScriptLimits limits;
          limits.shouldStop = [&host] { return host.Projects().StopRequested() || host.RunState().Stopping(); };
          ScriptEngine engine(host.RuntimeObjects(), std::move(limits));
          engine.SetProject(projectKey);
          OleVariant value;
          ScriptError error;
          if (!engine.Evaluate(WideToUtf8(text), value, error)) return DISP_E_EXCEPTION;
          return VariantCopy(result, value.Ptr());
        });
    struct EvaluatorReset {
      TestHost& host;
      ~EvaluatorReset() { host.Projects().SetEvaluator(nullptr); }
    } evaluatorReset{host};
    // The host's "IDE": the docked editors of the run's project items. Its editors still open
    // are saved and closed after the script, before the project is saved.
    ComPtr<TIdeObject> ide;
    if (withIde) {
      ide = MakeObject<TIdeObject>(host, runProject ? runProject->AsNode() : nullptr);
      host.RuntimeObjects().Register(u"IDE", static_cast<IDispatch*>(ide.Get()));
    }
    struct IdeClose {
      TestHost& host;
      ComPtr<TIdeObject>& ide;
      ~IdeClose() {
        if (!ide) return;
        host.RuntimeObjects().Unregister(u"IDE");
        ide->CloseAll();
        ide = nullptr;
      }
    } ideClose{host, ide};
    bool browserReady = true;
    if (browserKind) {
      const auto launch =
          host.Browsers().LaunchForRun(*browserKind, url, browserName, host.Windows(), host.RunBrowsers());
      if (!launch.browser) {
        fail("the browser did not start: " + launch.error);
        browserReady = false;
      }
    }
    if (browserReady) {
      ScopedRunState running(host.RunState(), keys::kRunStateRunning);  // a test runs while the script runs
      // The time-out, Ctrl+C and the run control's stop all set the run's stop flag, which every
      // wait of the run asks and the engine asks while the script runs and around each call.
      ScriptLimits limits;
      limits.shouldStop = [&host] { return host.Projects().StopRequested() || host.RunState().Stopping(); };
      ScriptEngine engine(host.RuntimeObjects(), std::move(limits));
      engine.SetProject(projectKey);
      InterruptStops interrupt(engine, host.RunState());
      if (timeoutSeconds > 0)
        host.RunState().SetStopDeadline(CurrentClock().NowMs() + static_cast<std::uint64_t>(timeoutSeconds * 1000));
      // The plug-ins hear the run start (engine state 3) before the script and end (11) after.
      auto engineState = [&](std::int32_t state) {
        try {
          host.Broker().FireTestEngineEvent(state, OleVariant(), true);
        } catch (const Exception& e) {
          fail("engine state " + std::to_string(state) + ": " + WideToUtf8(e.Message()));
        }
      };
      engineState(3);
      const bool passed = engine.Run(script, source, error);
      engineState(11);
      host.RunBrowsers().SetCurrentItem(nullptr);  // the run is over
      if (!passed) fail(error.Text(), true);
    }
    logErrors = host.Log().CountOf(LogEntry::Error);  // the script's objects are released before the plug-ins finalize
    if (ide) {
      host.RuntimeObjects().Unregister(u"IDE");
      ide->CloseAll();
      ide = nullptr;
    }
    if (runProject && project::IsNodeModified(runProject->AsNode())) {
      // The save takes the project's turn (another command may be changing it) and never writes
      // over a file that changed on disk since the run read it; a run that changed nothing saves
      // nothing and waits for no turn.
      project::TProjectTurn turn(projectFile);
      const WideString changed = turn.Taken() ? project::FindFileChangedOnDisk(runProject->AsNode()) : WideString();
      if (!turn.Taken()) {
        fail(turn.RefusalText(projectFile));
      } else if (!changed.empty()) {
        fail(WideToUtf8(WideFormat(
            u"The '%s' file changed on disk since it was read; the run's changes were not saved.", {changed})));
      } else {
        std::vector<std::string> failures;
        SaveChangedNodes(runProject->AsNode(), printLine, failures);
        for (auto& f : failures) fail(std::move(f));
      }
    }
    host.Browsers().CloseAll();
    host.Projects().SetDefaultProject(nullptr);  // before the project goes
    if (runProject) runProject->Finalize();
    runProject = nullptr;
    plugins.Stop();
    return true;
  }();
  if (!ranThrough) {
    finishLog();
    return status;
  }
  if (reportFailures->second > 0) reportFolders->TakeBack();
  if (reportFailures->second > 0)
    fail(reportFailures->first +
         (reportFailures->second > 1 ? " (and " + std::to_string(reportFailures->second - 1) + " more reports)" : ""));
  finishLog();
  if (auto disconnect = module.ExportAs<DisconnectExposedObjectsProc>(kDisconnectExposedObjectsExport))
    disconnect(WordTrue, 5000);
  module.Unload();
  if (status.IsDone() && logErrors > 0)
    status.Fail("the test failed: the log has " + std::to_string(logErrors) + (logErrors == 1 ? " error" : " errors"));
  return status;
}

}  // namespace pw::host
