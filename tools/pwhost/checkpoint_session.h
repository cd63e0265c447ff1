// What the checkpoint commands (`checkpoint add|list|update|edit|create`) share: the web
// checkpoints' plug-in made in this process over a test host, and the screen point that a UI
// action `pick EXPR` drags the finder to.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "host/node_type_registry.h"
#include "host/script/script_engine.h"
#include "host/test_host.h"
#include "interfaces/ProbewrightHost.h"
#include "platform/com/comptr.h"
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
// `err`, when another command kept the project past the wait. The caller holds it until its
// save is done.
std::unique_ptr<project::TProjectTurn> TakeProjectTurn(const std::string& file, bool create, std::FILE* err);

// Opens the project file (a path ending in ".pwp"; with `create`, made with its folder when
// missing) as a project of the host; nil, with the host messenger's messages and the reason on
// `err`, when it cannot be opened. The caller finalizes the project.
ComPtr<THostProject> OpenProjectFile(TestHost& host, const std::string& file, bool create, std::FILE* err);

// The screen centre of the object `expression` names, evaluated as the host's scripts evaluate
// it: an element's centre scrolled into view, a page's window centre. Nothing, with the reason in
// `error`, when the expression fails, names no object of the host's tree or has no place on
// the screen.
std::optional<POINT> PickPointOf(TestHost& host, ScriptEngine& engine, const std::string& expression,
                                 std::string& error);

}  // namespace pw::host
