// The entry of `pwhost checkpoint create P.pwp accessibility|comparison [--browser chrome|iexplore
// --url URL] [--context CALL] [--do ACTION]... [--ui FILE] [--png-dir DIR]`: the host's "Add
// Checkpoint". The factory of the kind (the plug-in's row 6 list, index 0 accessibility, 1
// comparison) is asked can-create and then to create (interface method 11; with --context, method 13 with the call
// parsed by the host's code model in the project's language as its second argument) while the UI
// actions play the user in the wizard: `pick EXPR` drags the finder to the object EXPR names on
// the tested browser's page, then the Stores page and the options, then Finish.
//
// Printed: "created<TAB>WebTesting.NAME<TAB>{TYPE}" for the element made or reused,
// "call<TAB>CALL" (the script call rendered by the host in the project's language) and
// "saved<TAB>FILE"; "cancelled" when the wizard ended without a checkpoint. What the wizard
// showed at its parameters is printed "message CAPTION: TEXT", what went through the messenger
// "message: TEXT" (line breaks kept). With --png-dir each page left by Next or Finish is written
// as DIR/N-SUBTITLE.png (N from 1; SUBTITLE as FileNameWord writes it). The project is made when missing and saved only
// when a checkpoint was created. Exit: 0 created; 1 cancelled, an action failed or ran out, the project or the browser
// failed; 2 a context the host reads no call in (the caller refuses bad arguments with 2 before).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host/ui/ui_actions.h"

namespace pw::host {

struct TCheckpointCreateOptions {
  std::string project;      // P.pwp
  std::string kind;         // "accessibility" or "comparison"
  std::string browserName;  // a known browser kind (checked by the caller), or empty: none
  std::string url;          // where the browser opens
  std::string context;      // the call the host's code model reads; empty: none
  std::string pngDir;       // where the pages left go; empty: nowhere
  std::vector<uihost::UiAction> actions;
};

// The "Add Checkpoint" run described above; the plug-in's elements are described by the module's
// type library, read from ModulePath. Answers the exit code.
int CreateCheckpoint(const TCheckpointCreateOptions& options, const std::string& modulePath, std::FILE* out,
                     std::FILE* err);

}  // namespace pw::host
