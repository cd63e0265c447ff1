// What the entries of `pwhost checkpoint` (`types|add|list|update|edit|create`) share: the web
// checkpoints' plug-in made in this process over a test host, the session they work in (the
// host, the plug-in, the project, with a browser the module's other plug-ins), and the screen
// point that a UI action `pick EXPR` drags the finder to.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/options/options_name_pool.h"
#include "host/browsers/browsers.h"
#include "host/module_loader.h"
#include "host/node_type_registry.h"
#include "host/plugin_host.h"
#include "host/script/script_engine.h"
#include "host/test_host.h"
#include "interfaces/ProbewrightHost.h"
#include "platform/com/comptr.h"
#include "platform/kernel/made_folders.h"
#include "platform/ui/message_layer.h"
#include "project/container/project_turn.h"

namespace pw::host {

// The plug-in started over `host`: the module is not loaded in this process, so its resources
// (the item types' bitmaps) are this library's and its type library (the elements' run-time
// objects) is read from the module's file; the thunks of its interfaces are registered here (as
// the picture command does); the plug-in is initialized and its item types join the host's lists.
// The destructor undoes it in reverse (the caller finalizes its projects first). Throws
// EOleSysError when the type library cannot be read.
class TCheckpointsPluginScope {
 public:
  TCheckpointsPluginScope(TestHost& host, const std::string& modulePath);
  ~TCheckpointsPluginScope();
  TCheckpointsPluginScope(const TCheckpointsPluginScope&) = delete;
  TCheckpointsPluginScope& operator=(const TCheckpointsPluginScope&) = delete;
  IcvPlugin* Plugin() const { return plugin_.Get(); }
  IpwProjectItemTypeProvider* Types() const { return types_.Get(); }

 private:
  TestHost& host_;
  ComPtr<IcvPlugin> plugin_;
  ComPtr<IpwProjectItemTypeProvider> types_;
};

// Takes the project's turn for a command that changes the project file (its folder made first
// with `create`, so that the lock beside it can be made): nil, after printing the refusal on
// `err`, when another command kept the project past the wait or its lock name cannot be locked.
// The caller holds it until its save is done.
std::unique_ptr<project::TProjectTurn> TakeProjectTurn(const std::string& file, bool create, std::FILE* err);

// Opens the project file (a path ending in ".pwp", which the caller checked, resolved as the
// system resolves it: project::ResolveProjectFile; with `create`, made with its folder when
// missing) as a project of the host, by the host's one opening of a project (OpenHostProject: what
// stopped removals left aside is taken back first, each file said on `err`); nil, with the host
// messenger's messages and the reason on `err`, when it cannot be opened. The caller finalizes the
// project.
ComPtr<THostProject> OpenProjectFile(TestHost& host, const std::string& file, bool create, std::FILE* err);

// What every `pwhost checkpoint` entry works in: a test host (with dialogs when interactive, as
// the wizard needs them) with the web checkpoints' plug-in started and, once opened, the project;
// with a browser, the module's other plug-ins and a tested browser too. The destructor stops
// the module's plug-ins (the browsers closed, the tree's builders and attachments let go first),
// forgets the default project and finalizes the project. The host answers the user-interface
// scheme `scheme` (0-6) from its start, so the plug-in's forms and docked editors show it.
class TCheckpointSession {
 public:
  TCheckpointSession(const std::string& modulePath, bool interactive, std::int32_t scheme = 0);
  ~TCheckpointSession();
  TCheckpointSession(const TCheckpointSession&) = delete;
  TCheckpointSession& operator=(const TCheckpointSession&) = delete;

  // Opens the project file (with `create`, made when missing, after its name was checked: a name
  // the project could not open again is refused before anything is written); with Change the
  // project's turn is taken first and held until the session ends. False after the reasons on
  // `err`.
  bool Open(const std::string& projectFile, bool create, std::FILE* err, bool change = true);
  // The host messenger's messages, one a line.
  void PrintMessages(std::FILE* err);
  // Loads the module, starts its plug-ins but the web checkpoints' one (a plug-in that fails to
  // start is said on `err`) and opens a tested browser of that kind at the URL, its window as
  // large as the page's viewport (TBrowsers::LaunchForRun). False, said on `err` after Prefix,
  // when the module or the browser fails.
  bool StartBrowser(BrowserKind kind, const std::string& url, const std::string& browserName, const char* prefix,
                    std::FILE* err);
  // Stops what StartBrowser started (again: nothing).
  void StopModulePlugins();

  TOptionsNamePoolScope names;
  TestHost host;
  TCheckpointsPluginScope plugin;
  const std::string modulePath;
  // The folders Open made for a new project file: those left empty (the entry failed and its
  // project file went again) go when the session ends, after the project's turn.
  TMadeFolders madeFolders;
  // Held by an entry that changes the project, from its read to its save.
  std::unique_ptr<project::TProjectTurn> turn;
  ComPtr<THostProject> project;
  // The project file as the system names it (project::ResolveProjectFile), once opened.
  std::string file;
  // Whether the project file was there when the session opened it (under its turn).
  bool existed = false;
  std::unique_ptr<LoadedModule> module;
  std::unique_ptr<TPluginHost> plugins;

 private:
  bool pluginsStopped_ = false;
};

// The screen centre of the object `expression` names, evaluated as the host's scripts evaluate
// it: an element's centre scrolled into view, a page's window centre. Nothing, with the reason in
// `error`, when the expression fails, names no object of the host's tree or has no place on
// the screen.
std::optional<POINT> PickPointOf(TestHost& host, ScriptEngine& engine, const std::string& expression,
                                 std::string& error);

}  // namespace pw::host
