// pwhost run SCRIPT.js [--log FILE] [--timeout SECONDS] [--browser chrome|iexplore [--url URL]] [--project P.pwp
// [--ide]]:
// runs a test script
// the way the host does. With --browser a tested browser of that kind is opened before the
// script (at URL; a URL without a scheme is a file, relative to the current folder) and closed
// after it, with the engine behind it. The host runs
// without dialogs, loads the module, creates and starts its plug-ins, publishes the runtime
// objects ("Log", "Sys" and whatever the plug-ins registered) to the script, prints the log as
// the run goes (and writes it to FILE), finalizes the plug-ins, and ends with the run's exit code
// (host/script_run.h): 0 passed, 1 the log has error entries, 2 wrong arguments, 3 the run did not
// start or did not run to its end (the script's error with its file, line and message, a
// plug-in that did not start, a stop, a log that cannot be written). The log may not be the script (also through a
// link), nor a FIFO or folder; nothing is truncated before the script is read. A script that runs past SECONDS, is
// stopped by the host's run control or interrupted (Ctrl+C) ends with "The script was stopped". With --project the run
// opens the project (its runtime objects, such as "WebTesting", join the script's globals) and saves what the run
// changed at its end; --ide adds the host's runtime object "IDE" (host/ide_object.h), whose editors are saved and
// closed before that. With
// --reports the log's report pages are written to DIR as N.html (N counting the reports of the
// run) and their lines end in "[report DIR/N.html]".
//
// The command parses its arguments, hands the run to the host's RunScript (host/script_run.h),
// prints the log lines it hands back as the run goes and, at the end, the reasons of its status.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "host/browsers/browsers.h"
#include "host/script_run.h"
#include "tools/pwhost/arguments.h"
#include "tools/pwhost/commands.h"

namespace pw::host {

int RunScriptCommand(const CommandContext& context) {
  Arguments a;
  if (const int code = ParseArguments("run", context.args, a, stdout, stderr); code >= 0) return code;
  const std::string script = a.Text("SCRIPT.js"), logFile = a.Text("--log"), browserName = a.Text("--browser"),
                    url = a.Text("--url"), projectFile = a.Text("--project"), reportsDir = a.Text("--reports");
  const bool ide = a.Has("--ide");
  double timeoutSeconds = 0;
  if (a.Has("--timeout")) {
    const std::string value = a.Text("--timeout");
    char* end = nullptr;
    timeoutSeconds = std::strtod(value.c_str(), &end);
    if (value.empty() || *end || !(timeoutSeconds > 0) || timeoutSeconds > 1e9)
      return WrongArguments(stderr, "run", "the time-out must be a number of seconds above 0, not " + value);
  }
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
  options.printLine = [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  };
  const TStatus status = RunScript(options);
  // The run's own reasons under the command's name, the script's error as the engine words it.
  for (const auto& reason : status.reasons)
    std::fprintf(stderr, "%s%s\n", reason.quoted ? "" : "pwhost run: ", reason.text.c_str());
  return status.ExitCode();
}

}  // namespace pw::host
