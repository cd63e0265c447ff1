#include "tools/pwhost/web_command.h"

#include <cstdio>
#include <string>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "tools/pwhost/arguments.h"
#include "web/host/web_samples.h"

namespace pw::host {

int RunWebCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Arguments a;
  if (const int code = ParseArguments("web", args, a, out, err); code >= 0) return code;
  // The samples read their steps and changes themselves (after the subcommand's word) and say
  // what they refuse; the usage follows.
  try {
    const int code = a.command == "web ids" ? RunDynamicIdSample(args, out, err) : RunWebSettingsSample(args, out, err);
    if (code == 2) PrintUsage(err, a.command);
    return code;
  } catch (const Exception& e) {
    std::fprintf(err, "pwhost web: %s\n", WideToUtf8(e.Message()).c_str());
    return 1;
  }
}

}  // namespace pw::host
