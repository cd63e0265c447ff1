// `pwhost checkpoint edit`: a checkpoint element's docked editor opened as the host opens it, in
// the test host's workspace. The editor providers registered by the plug-in are asked in turn
// (CanEdit, then CreateEditor of the first that can); the editor gets the workspace's editor
// area as its parent window (SetParentWindow), the area's size (SetBounds), Show and Activate;
// with ReadOnly, SetReadOnly(True). The UI actions run on the editor's form; then the editor's
// Save (as the host does before a project save), the project's save, the workspace's picture,
// and Close. Printed after: the element's page and checks, "saved FILE", the editor's caption
// and help context, each registered command with its state, what the host recorded
// (subscriptions, change questions) and the editor form's control tree.
//
// RefuseChanges makes the host refuse every change question: the boxes turn read-only, nothing
// is written and the project is not saved (exit 1). Exit codes: 0; 1 an element that is missing
// or has no editor, an action that failed, a refused change, a save that failed.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "host/ui/ui_actions.h"

namespace pw::host {

struct TCheckpointEditOptions {
  std::vector<uihost::UiAction> actions;
  bool readOnly = false;
  bool refuseChanges = false;
  std::string png;  // empty: no picture
};

// The project is open in the host with the plug-in started; SaveProject saves it (true: done).
int EditCheckpoint(TestHost& host, IpwProjectNode* project, WideStringView name, const TCheckpointEditOptions& options,
                   const std::function<bool(std::string& savedFile)>& saveProject, std::FILE* out, std::FILE* err);

}  // namespace pw::host
