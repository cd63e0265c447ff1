// pwhost record FILE [--out FILE] [--language JavaScript|VBScript]: parses the arguments and hands
// the recording to the host's RecordWithModule (host/recorder.h: the module loaded, its plug-ins
// started, the recorder stand-in using the analyzer a plug-in registered).
// Exit 0 done, 1 failed, 2 bad arguments.
#include <cstdio>
#include <string>

#include "host/common/code_model.h"
#include "host/recorder.h"
#include "platform/rtl/strings.h"
#include "tools/pwhost/commands.h"

namespace pw::host {

namespace {
constexpr const char* kUsage = "usage: pwhost record FILE [--out FILE] [--language JavaScript|VBScript]\n";
}

int RunRecordCommand(const CommandContext& context) {
  RecorderRequest request{{}, {}, kJavaScriptLanguageKey};
  WideString language = u"JavaScript";
  for (std::size_t i = 0; i < context.args.size(); ++i) {
    const std::string& a = context.args[i];
    if (a == "--out" && i + 1 < context.args.size()) {
      request.outFile = context.args[++i];
    } else if (a == "--language" && i + 1 < context.args.size()) {
      language = Utf8ToWide(context.args[++i]);
      if (SameTextIgnoringCase(language, u"JavaScript")) {
        request.languageKey = kJavaScriptLanguageKey, language = u"JavaScript";
      } else if (SameTextIgnoringCase(language, u"VBScript")) {
        request.languageKey = kVBScriptLanguageKey, language = u"VBScript";
      } else {
        std::fprintf(stderr, "pwhost record: unknown language %s\n%s", context.args[i].c_str(), kUsage);
        return 2;
      }
    } else if (a.rfind("--", 0) == 0 || !request.file.empty()) {
      std::fprintf(stderr, "pwhost record: unexpected argument %s\n%s", a.c_str(), kUsage);
      return 2;
    } else {
      request.file = a;
    }
  }
  if (request.file.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  return RecordWithModule(context.modulePath, request, language, stdout, stderr);
}

}  // namespace pw::host
