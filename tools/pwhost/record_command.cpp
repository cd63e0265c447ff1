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
  // The declaration took JavaScript or VBScript, in any case.
  WideString language = u"JavaScript";
  if (SameTextIgnoringCase(Utf8ToWide(a.Text(arg::kLanguage, "JavaScript")), u"VBScript"))
    request.languageKey = kVBScriptLanguageKey, language = u"VBScript";
  return RecordWithModule(context.modulePath, request, language, context.out, context.err);
}

}  // namespace pw::host
