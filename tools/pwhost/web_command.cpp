#include "tools/pwhost/web_command.h"

#include <cstdio>
#include <string>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "web/host/web_samples.h"

namespace pw::host {

int RunWebCommand(const Arguments& a, const CommandContext& context) {
  std::FILE* out = context.out;
  std::FILE* err = context.err;
  // The samples read each step or change (after the subcommand's word) and say what they
  // refuse; the usage follows.
  const bool ids = a.command == "web ids";
  std::vector<std::string> args{ids ? "ids" : "settings"};
  for (const auto& word : a.All(ids ? arg::kSteps : arg::kChanges)) args.push_back(word);
  try {
    const int code = ids ? RunDynamicIdSample(args, out, err) : RunWebSettingsSample(args, out, err);
    if (code == 2) PrintUsage(err, a.command);
    return code;
  } catch (const Exception& e) {
    std::fprintf(err, "pwhost web: %s\n", WideToUtf8(WithLineFeeds(e.Message())).c_str());
    return 1;
  }
}

}  // namespace pw::host
