#include "tools/pwhost/web_command.h"

#include <cstdio>
#include <string>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "web/host/web_samples.h"

namespace pw::host {

namespace {

int Misused(std::FILE* err, const std::string& what) {
  std::fprintf(err, "pwhost web: %s\n", what.c_str());
  return 2;
}

}  // namespace

int RunWebCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  if (args.empty()) return Misused(err, std::string("usage: pwhost web ") + kWebUsage);
  try {
    if (args[0] == "ids") return RunDynamicIdSample(args, out, err);
    if (args[0] == "settings") return RunWebSettingsSample(args, out, err);
  } catch (const Exception& e) {
    std::fprintf(err, "pwhost web: %s\n", WideToUtf8(e.Message()).c_str());
    return 1;
  }
  return Misused(err, "unknown web command " + args[0]);
}

}  // namespace pw::host
