// pwhost record FILE [--out FILE] [--language JavaScript|VBScript]: parses the arguments and hands
// the recording to the host's RecordWithModule (host/recorder.h: the module loaded, its plug-ins
// started, the recorder stand-in using the analyzer a plug-in registered).
// Exit 0 done, 1 failed, 2 bad arguments.
#include <cstdio>
#include <string>

#include "host/common/code_model.h"
#include "host/recorder.h"
#include "platform/rtl/strings.h"
#include "tools/pwhost/arguments.h"
#include "tools/pwhost/commands.h"

namespace pw::host {

int RunRecordCommand(const CommandContext& context) {
  Arguments a;
  if (const int code = ParseArguments("record", context.args, a, stdout, stderr); code >= 0) return code;
  RecorderRequest request{a.Text("FILE"), a.Text("--out"), kJavaScriptLanguageKey};
  WideString language = Utf8ToWide(a.Text("--language", "JavaScript"));
  if (SameTextIgnoringCase(language, u"JavaScript")) {
    request.languageKey = kJavaScriptLanguageKey, language = u"JavaScript";
  } else if (SameTextIgnoringCase(language, u"VBScript")) {
    request.languageKey = kVBScriptLanguageKey, language = u"VBScript";
  } else {
    return WrongArguments(stderr, "record", "unknown language " + a.Text("--language"));
  }
  return RecordWithModule(context.modulePath, request, language, stdout, stderr);
}

}  // namespace pw::host
