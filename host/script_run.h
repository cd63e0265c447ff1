// A test script's run the way the host runs one, the work behind `pwhost run`: the host runs
// without dialogs, loads the module, creates and starts its plug-ins, publishes the runtime
// objects ("Log", "Sys" and whatever the plug-ins registered) to the script, hands each line of
// the log to the caller's printer as the run goes (and writes it to the log file: a regular file
// gets it whole, through a temporary file beside it that replaces the file when the run is over,
// so a log that cannot be written leaves the previous one as it was), finalizes the
// plug-ins, and answers a status: the exit code with its reasons when the script fails (its file,
// line and message), when a plug-in fails to start, or when the log cannot be written. The run
// prints nothing itself.
//
// With a browser kind a tested browser of that kind is opened before the script
// (TBrowsers::LaunchForRun, at the URL; a URL without a scheme is a file, relative to the current
// folder) and closed after it, with the engine behind it. The log may not be the script (also
// through a link), nor a FIFO or folder; nothing is truncated before the script is read. A
// script that runs past the time-out, is stopped by the host's run control or interrupted
// (Ctrl+C) ends with "The script was stopped" at the line it was on: the three set the run's stop
// flag, so a wait of the host ends with them and a call into the browser is abandoned.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/status.h"
#include "host/browsers/browsers.h"

namespace pw::host {

struct ScriptRunOptions {
  std::string modulePath;                  // the module whose plug-ins the run creates
  std::string script;                      // the script file
  std::string logFile;                     // empty: no log file
  double timeoutSeconds = 0;               // 0: none
  std::optional<BrowserKind> browserKind;  // the browser opened for the run, if any
  std::string browserName;                 // its name as asked for (the log names it so)
  std::string url;                         // where it opens; empty: a blank page
  // Each line of the log as the run records it (UTF-8; a NUL inside shown as "\0"); nil: none.
  std::function<void(const std::string& line)> printLine;
  std::string projectFile;  // the project opened for the run; empty: none
  bool ide = false;         // the runtime object "IDE" (host/ide_object.h) joins the run
  // Where the log's report pages are written, as N.html (UTF-8 with its mark); empty: nowhere.
  // A report that cannot be written is a reason of the status, naming the folder.
  std::string reportsDir;
};

// With a project the run opens it after the plug-ins started (a project that does not open ends
// the run with exit 3 before the script): its runtime objects (the collections' objects such as
// "WebTesting") are the script's globals beside the host's, the host's run control evaluates
// expressions (monikers) in a heap of their own over the same objects under the run's stop
// flag, and what the run changed is saved at its end, each file handed to printLine ("Saved
// FILE"); a save that fails is a reason of the status.

// The run's status (core/status.h), whose code is `pwhost run`'s exit code, with the reasons in
// the order found: the run's own ("the plug-in \"X\" did not start: ...") or, quoted, the
// script's error as the engine words it (its file, line and message):
//   0 Done        passed: the script ran to its end and the log has no error entry
//   1 Failed      the test failed: the script ran to its end and the log has error entries (a
//                 failed checkpoint, Log.Error): "the test failed: the log has N errors"
//   2 Misused     wrong arguments (a folder given as the script, the log file being the script)
//   3 Unfinished  the run could not start or did not run to its end: the module, a plug-in, the
//                 browser or the project failed, the script could not be read, raised an error
//                 or was stopped (time-out, Ctrl+C, the run control), or what the run keeps (the
//                 log, a report, the project's save) could not be written

// Runs the script.
TStatus RunScript(const ScriptRunOptions& options);

}  // namespace pw::host
