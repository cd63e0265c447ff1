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
#include "tools/pwhost/commands.h"

namespace pw::host {

int RunScriptCommand(const CommandContext& context) {
  const std::string usageText = std::string("usage: pwhost run ") + kRunUsage + "\n";
  const char* kUsage = usageText.c_str();
  std::string script, logFile, browserName, url, projectFile, reportsDir;
  bool ide = false;
  double timeoutSeconds = 0;
  for (std::size_t i = 0; i < context.args.size(); ++i) {
    const std::string& a = context.args[i];
    if (a == "--log" && i + 1 < context.args.size()) {
      logFile = context.args[++i];
    } else if (a == "--timeout" && i + 1 < context.args.size()) {
      const std::string& value = context.args[++i];
      char* end = nullptr;
      timeoutSeconds = std::strtod(value.c_str(), &end);
      if (value.empty() || *end || !(timeoutSeconds > 0) || timeoutSeconds > 1e9) {
        std::fprintf(stderr, "pwhost run: the time-out must be a number of seconds above 0, not %s\n%s", value.c_str(),
                     kUsage);
        return 2;
      }
    } else if (a == "--browser" && i + 1 < context.args.size()) {
      browserName = context.args[++i];
    } else if (a == "--url" && i + 1 < context.args.size()) {
      url = context.args[++i];
    } else if (a == "--project" && i + 1 < context.args.size()) {
      projectFile = context.args[++i];
    } else if (a == "--ide") {
      ide = true;
    } else if (a == "--reports" && i + 1 < context.args.size()) {
      reportsDir = context.args[++i];
    } else if (a.rfind("--", 0) == 0 || !script.empty()) {
      std::fprintf(stderr, "pwhost run: unexpected argument %s\n%s", a.c_str(), kUsage);
      return 2;
    } else {
      script = a;
    }
  }
  if (script.empty()) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  std::optional<BrowserKind> browserKind;
  if (!browserName.empty()) {
    browserKind = BrowserKindOf(browserName);
    if (!browserKind) {
      std::fprintf(stderr, "pwhost run: unknown browser %s (chrome or iexplore)\n%s", browserName.c_str(), kUsage);
      return 2;
    }
  } else if (!url.empty()) {
    std::fprintf(stderr, "pwhost run: --url needs --browser\n%s", kUsage);
    return 2;
  }
  if (ide && projectFile.empty()) {
    std::fprintf(stderr, "pwhost run: --ide needs --project\n%s", kUsage);
    return 2;
  }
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
