// pwhost run (its arguments and usage declared in arguments.cpp, `pwhost run --help`): runs a test script
// the way the host does. With --browser a tested browser of that kind is opened before the
// script (at URL; a URL without a scheme is a file, relative to the current folder) and closed
// after it, with the engine behind it. The host runs
// without dialogs, loads the module, creates and starts its plug-ins, publishes the runtime
// objects ("Log", "Sys" and whatever the plug-ins registered) to the script, prints the log as
// the run goes (and writes it to FILE, whole when the run is over), finalizes the plug-ins, and ends with the run's
// exit code (host/script_run.h): 0 passed, 1 the log has error entries, 2 wrong arguments, 3 the run did not start or
// did not run to its end (the script's error with its file, line and message, a plug-in that did not start, a stop, a
// log that cannot be written). The log may not be the script (also through a link), nor a FIFO or folder; nothing is
// truncated before the script is read. A script that runs past SECONDS, is stopped by the host's run control or
// interrupted (Ctrl+C) ends with "The script was stopped". With --project the run opens the project (its runtime
// objects, such as "WebTesting", join the script's globals) and saves what the run changed at its end; --ide adds the
// host's runtime object "IDE" (host/ide_object.h), whose editors are saved and closed before that. With
// --reports the log's report pages are written to DIR as N.html (N counting the reports of the
// run) and their lines end in "[report DIR/N.html]".
//
// The command gets its arguments parsed, hands the run to the host's RunScript (host/script_run.h),
// prints the log lines it hands back as the run goes and, at the end, the reasons of its status.
#include <cstdio>
#include <optional>
#include <string>

#include "host/browsers/browsers.h"
#include "host/script_run.h"
#include "tools/pwhost/commands.h"

namespace pw::host {

int RunScriptCommand(const Arguments& a, const CommandContext& context) {
  const std::string script = a.Text(arg::kScript), logFile = a.Text(arg::kLog), browserName = a.Text(arg::kBrowser),
                    url = a.Text(arg::kUrl), projectFile = a.Text(arg::kProjectFile),
                    reportsDir = a.Text(arg::kReports);
  const bool ide = a.Has(arg::kIde);
  // The declaration checked the time-out: above 0, at most 1e9 seconds.
  const double timeoutSeconds = a.Decimal(arg::kTimeout, 0);
  std::optional<BrowserKind> browserKind;
  if (!browserName.empty()) browserKind = BrowserKindOf(browserName);
  ScriptRunOptions options;
  options.modulePath = context.modulePath;
  options.script = script;
  options.logFile = logFile;
  options.timeoutSeconds = timeoutSeconds;
  options.browserKind = browserKind;
  options.browserName = browserName;
  options.url = url;
  options.projectFile = projectFile;
  options.ide = ide;
  options.reportsDir = reportsDir;
  options.printLine = [out = context.out](const std::string& line) {
    std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
  };
  const TStatus status = RunScript(options);
  // The run's own reasons under the command's name, the script's error as the engine words it.
  status.PrintReasons(context.err, "pwhost run: ");
  // A wrong argument that the run itself found (a folder for the script, the log over the script):
  // the usage follows, as after the parse's refusals.
  if (status.ExitCode() == 2) PrintUsage(context.err, a.command);
  return status.ExitCode();
}

}  // namespace pw::host
