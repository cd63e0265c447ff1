// pwhost record (its arguments and usage declared in arguments.cpp): hands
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

int RunRecordCommand(const Arguments& a, const CommandContext& context) {
  RecorderRequest request{a.Text(arg::kFile), a.Text(arg::kOutFile), kJavaScriptLanguageKey};
  WideString language = Utf8ToWide(a.Text(arg::kLanguage, "JavaScript"));
  if (SameTextIgnoringCase(language, u"JavaScript")) {
    request.languageKey = kJavaScriptLanguageKey, language = u"JavaScript";
  } else if (SameTextIgnoringCase(language, u"VBScript")) {
    request.languageKey = kVBScriptLanguageKey, language = u"VBScript";
  } else {
    return WrongArguments(context.err, a.command, "unknown language " + a.Text(arg::kLanguage));
  }
  return RecordWithModule(context.modulePath, request, language, context.out, context.err);
}

}  // namespace pw::host
