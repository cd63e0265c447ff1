/*
 * Builds the state a checkpoint command works in and takes it down in a fixed order.
 * TCheckpointsPluginScope registers the module's resources, type library and interface thunks,
 * then initializes the plug-in and adds its item types to the host. TCheckpointSession puts a host
 * under that scope; Open checks the file, takes the turn and gets the project through
 * OpenProjectFile. StartBrowser goes further for commands that need a live page, and PickPointOf
 * turns a script expression into a screen point.
 */
#include "checkpoints/host/checkpoint_session.h"

#include <filesystem>

#include "checkpoints/web_checkpoints_plugin.h"
#include "core/automation/automation.h"
#include "host/browsers/browsers.h"
#include "interfaces/pwWebTesting.h"
#include "openapps/module_resources.h"
#include "platform/automation/dispatch_thunks.h"
#include "platform/com/guid.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "platform/ui/resources.h"

namespace pw::host {

// The catch withdraws the resource table itself, because a constructor that throws gets no
// destructor call. The item types are taken from the plug-in once Initialize has succeeded.
TCheckpointsPluginScope::TCheckpointsPluginScope(TestHost& host, const std::string& modulePath)
    : host_(host), plugin_(checkpoints::CreateWebCheckpointsPlugin()) {
  RegisterModuleResources(&ModuleResourceTable());
  try {
    ComPtr<ITypeLib> lib;
    if (Failed(LoadTypeLib(Utf8ToWide(modulePath), lib.Put())) || !lib)
      throw EOleSysError(u"Cannot read the type library of the module " + Utf8ToWide(modulePath), E_FAIL);
    TypeLibraries()->Add(lib.Get());
    RegisterInterfaceThunks(pwWebTestingInterfaceThunks());
    OleCheck(plugin_->Initialize(host_.Manager()));
  } catch (...) {
    RegisterModuleResources(nullptr);
    throw;
  }
  types_ = QueryAs<IpwProjectItemTypeProvider>(plugin_.Get());
  host_.Projects().AddItemTypes(types_.Get());
}

TCheckpointsPluginScope::~TCheckpointsPluginScope() {
  // The provider leaves the host's lists before Finalize ends the plug-in behind it.
  host_.Projects().RemoveItemTypes(types_.Get());
  plugin_->Finalize();
  RegisterModuleResources(nullptr);
}

std::unique_ptr<project::TProjectTurn> TakeProjectTurn(const std::string& file, bool create, std::FILE* err) {
  if (create) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(project::ResolveProjectFile(file)).parent_path(), ec);
  }
  auto turn = std::make_unique<project::TProjectTurn>(file);
  if (turn->Taken()) return turn;
  std::fprintf(err, "%s\n", turn->RefusalText(file).c_str());
  return nullptr;
}

ComPtr<THostProject> OpenProjectFile(TestHost& host, const std::string& file, bool create, std::FILE* err) {
  const std::string path = project::ResolveProjectFile(file);
  // Checked only without create, so a mistyped name ends here and no folder is made for it.
  if (!create && !std::filesystem::exists(path)) {
    std::fprintf(err, "%s: the project file does not exist\n", file.c_str());
    return nullptr;
  }
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  THostProjectOpening opening = OpenHostProject(host.Manager(), path, create);
  for (const auto& said : opening.said) std::fprintf(err, "%s\n", said.c_str());
  if (!opening.project) {
    host.Messenger().PrintTexts(err);
    std::fprintf(err, "%s: not opened (%d %s)\n", file.c_str(), opening.errorCode,
                 WideToUtf8(opening.errorMessage).c_str());
    return nullptr;
  }
  return opening.project;
}

namespace {

TestHostOptions SessionHostOptions(bool interactive, std::int32_t scheme) {
  TestHostOptions options;
  options.interactive = interactive;  // with dialogs the wizard runs: manager operation 7 answers 0
  // Before the plug-in starts: its shared settings manager reads the scheme once, when it is made.
  options.schemeIndex = scheme;
  return options;
}

}  // namespace

// Members are built in the order the class declares them: host before plugin, which keeps a
// reference to it and is destroyed first. Reordering them in the header would break that.
TCheckpointSession::TCheckpointSession(const std::string& modulePath, bool interactive, std::int32_t scheme)
    : host(SessionHostOptions(interactive, scheme)), plugin(host, modulePath), modulePath(modulePath) {}

// The body runs while the members still live, so the project is finalized with plug-in and host in
// place. The members then go last declared first: plugins before module, project before turn,
// plugin before host.
TCheckpointSession::~TCheckpointSession() {
  StopModulePlugins();
  host.Projects().SetDefaultProject(nullptr);
  if (project) project->Finalize();
}

bool TCheckpointSession::Open(const std::string& projectFile, bool create, std::FILE* err, bool change) {
  file = project::ResolveProjectFile(projectFile);
  if (const std::string fault = project::ProjectFileKindFault(projectFile, file); !fault.empty()) {
    std::fprintf(err, "%s: %s\n", projectFile.c_str(), fault.c_str());
    return false;
  }
  if (create) {
    if (const WideString fault = project::ProjectFileNameFault(host.Manager(), file); !fault.empty()) {
      std::fprintf(err, "%s: %s\n", projectFile.c_str(), WideToUtf8(WithLineFeeds(fault)).c_str());
      return false;
    }
  }
  if (create) {
    std::error_code ec;
    // Has to come before TakeProjectTurn and OpenProjectFile, which create the same folder: after
    // them madeFolders would find it there and have nothing of its own to remove later.
    madeFolders.Make(std::filesystem::path(file).parent_path().string(), ec);
  }
  if (change && !(turn = TakeProjectTurn(projectFile, create, err))) return false;
  // Read before OpenProjectFile, which may create the file: afterwards a new project would count
  // as an existing one.
  existed = std::filesystem::exists(file);
  project = OpenProjectFile(host, projectFile, create, err);
  return project != nullptr;
}

void TCheckpointSession::PrintMessages(std::FILE* err) { host.Messenger().PrintTexts(err); }

bool TCheckpointSession::StartBrowser(BrowserKind kind, const std::string& url, const std::string& browserName,
                                      const char* prefix, std::FILE* err) {
  try {
    module = std::make_unique<LoadedModule>(modulePath);
  } catch (const Exception& e) {
    std::fprintf(err, "%s%s\n", prefix, WideToUtf8(WithLineFeeds(e.Message())).c_str());
    return false;
  }
  auto getRegistrator = module->ExportAs<GetPluginRegistratorProc>("GetPluginRegistrator");
  ComPtr<IcvPluginRegistrator> registrator;
  if (!getRegistrator || Failed(getRegistrator(registrator.Put())) || !registrator) {
    std::fprintf(err, "%sthe module gives no plug-in registrator\n", prefix);
    return false;
  }
  GUID started{};
  // This plug-in already runs in the scope, so the loop below leaves out its key. The index stays
  // the registrator's own: with three entries and the running one at 1, Create gets 0 and 2.
  OleCheck(plugin.Plugin()->GetKey(&started));
  plugins = std::make_unique<TPluginHost>(host);
  const RegistratorTable table = ReadRegistratorTable(registrator.Get());
  for (std::size_t i = 0; i < table.plugins.size(); ++i)
    if (table.plugins[i].key != started)
      plugins->Create(registrator.Get(), static_cast<std::int32_t>(i), table.plugins[i].name);
  plugins->Start();
  // E_NOTIMPL passes without a word; other failures are printed, and the browser is launched all
  // the same.
  for (const auto& p : plugins->Plugins())
    if (!p.error.empty() && p.created != E_NOTIMPL)
      std::fprintf(err, "%sthe plug-in \"%s\" did not start: %s\n", prefix, WideToUtf8(p.name).c_str(),
                   WideToUtf8(WithLineFeeds(p.error)).c_str());
  auto launch = host.Browsers().LaunchForRun(kind, url, browserName, host.Windows(), host.RunBrowsers());
  if (!launch.browser) {
    std::fprintf(err, "%s%s\n", prefix, WithLineFeeds(launch.error).c_str());
    return false;
  }
  return true;
}

void TCheckpointSession::StopModulePlugins() {
  if (!plugins || pluginsStopped_) return;
  // Set before the work, so the destructor's call after an explicit one returns at once.
  pluginsStopped_ = true;
  host.Browsers().CloseAll();
  host.ObjectTree().ClearBuilders();
  host.ObjectTree().Root()->ReleaseAttachments();
  plugins->Stop();
}

std::optional<POINT> PickPointOf(TestHost& host, ScriptEngine& engine, const std::string& expression,
                                 std::string& error) {
  OleVariant value;
  ScriptError failure;
  if (!engine.Evaluate(expression, value, failure)) {
    error = WideToUtf8(failure.message);
    return std::nullopt;
  }
  // A value that is no object leaves node null and ends in the one error below. The script's node
  // serves just for its key; the object measured is the one the host's tree holds under that key.
  auto node = value.Type() == VT_DISPATCH ? QueryAs<IpwSysNodeEx>(value.Get().pdispVal) : nullptr;
  GUID key{};
  auto found = node && Succeeded(node->GetNodeKey(&key)) ? host.ObjectTree().Root()->FindByKey(key) : nullptr;
  if (!found) {
    error = "the expression names no object of the host's tree";
    return std::nullopt;
  }
  auto centre = host.Browsers().ScreenCentreOf(host.Windows(), *found, error);
  if (!centre) return std::nullopt;
  return POINT{centre->first, centre->second};
}

}  // namespace pw::host
