// The entry of `pwhost checkpoint edit`: a checkpoint element's docked editor opened as the host
// opens it, in the test host's workspace. The editor providers registered by the plug-in are asked in turn
// (CanEdit, then CreateEditor of the first that can); the editor gets the workspace's editor
// area as its parent window (SetParentWindow), the area's size (SetBounds), Show and Activate;
// with ReadOnly, SetReadOnly(True). The UI actions run on the editor's form; then the editor's
// Save (as the host does before a project save), the project's save, the workspace's picture,
// and Close. Printed after: the element's page and checks, "saved FILE", the editor's caption
// and help context, each registered command with its state, what the host recorded
// (subscriptions, change questions) and the editor form's control tree.
//
// With a browser kind a tested browser of that kind is opened first (at the URL, a file name
// relative to the current folder, or a blank page), its window as large as the page's viewport at
// the screen's origin, as `pwhost run --browser` opens it; the actions' `pick EXPR` then drags the
// finder to the screen centre of the object EXPR names (evaluated as the host's scripts evaluate
// it, the project's objects included): an element's centre scrolled into view, a page's window
// centre. The module's other plug-ins start for that (a plug-in that fails to start is said on
// the error stream). Without a browser `pick` fails.
//
// Commands (--command NAME, the host's edit commands by name: Delete, Select All, Undo, Redo)
// run after the actions in order, as the host's menu runs them: the editor's update first, then,
// when it left the command enabled, its execution; each is printed with its state and answer
// ("run NAME enabled E answer A"; a command no editor registered: "run NAME none"). An `answer`
// action queues the host's answer to the next question (the host then asks as with dialogs).
// With a browser the host's run control evaluates monikers over the project's objects, so the
// comparison editor's Update finds the live page.
//
// A damaged element (`checkpoints/common/damaged_elements.h`) is named with what is wrong on the error
// stream and opens in its read-only editor where its type has one (the comparison's); the
// project is not saved and the exit is 1.
//
// RefuseChanges makes the host refuse every change question: the boxes turn read-only, nothing
// is written and the project is not saved (exit 1). Exit codes: 0; 1 an element that is missing
// or has no editor, an action that failed, a refused change, a save that failed.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/browsers/browsers.h"
#include "host/ui/ui_actions.h"
#include "platform/com/types.h"

namespace pw::host {

struct TCheckpointEditOptions {
  std::vector<uihost::UiAction> actions;
  std::vector<std::string> commands;  // the host's commands to run after the actions, by name
  bool readOnly = false;
  bool refuseChanges = false;
  int scheme = 0;                      // the host's user-interface scheme, 0-6, from its start: the
                                       // editor's form shows it as the plug-in's forms do
  std::string png;                     // empty: no picture
  std::optional<BrowserKind> browser;  // a tested browser to open first (the module's other
                                       // plug-ins started for the web objects `pick` calls)
  std::string browserName;             // as given (the test log's event)
  std::string url;                     // where it opens (empty: a blank page)
};

// Opens the project file (no project is made) under its turn in a host without dialogs with the
// web checkpoints' plug-in made from ModulePath, edits the element Name as described above and
// saves the project as the host does ("saved FILE"); the host messenger's messages go to `err`
// last. Answers the exit code.
int EditCheckpoint(const std::string& projectFile, WideStringView name, const TCheckpointEditOptions& options,
                   const std::string& modulePath, std::FILE* out, std::FILE* err);

}  // namespace pw::host
