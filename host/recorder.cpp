/*
 * Runs a recording through a plug-in's analyzer and prints the outcome as text. The parsed file
 * yields settings and an action list; the analysis rewrites that list in place, the description
 * attaches calls and statements to the same action objects, and the printed lines are built from
 * those. The order matters: settings first, analysis before description, output last.
 * RecordWithModule wraps such a run in the life of a loaded module.
 */
#include "host/recorder.h"

#include <fstream>

#include "core/com/exposed_objects.h"
#include "host/module_loader.h"
#include "host/module_plugins.h"
#include "host/plugin_host.h"
#include "host/recording_file.h"
#include "host/test_host.h"
#include "platform/kernel/atomic_file.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw::host {

namespace {

std::string FailureReason(HRESULT hr) { return WideToUtf8(FailureText(hr)); }

// Statements s1 and s2 with a call c give "s1; s2; c"; a call alone gets no separator in front.
WideString ActionCode(const TRecordedAction& action, const GUID& language) {
  WideString code;
  for (const auto& s : action.StatementsBefore()) {
    if (!code.empty()) code += u"; ";
    code += RenderSyntaxElement(s.Get(), language);
  }
  if (action.Call()) {
    if (!code.empty()) code += u"; ";
    code += RenderRecordedCall(*action.Call(), language);
  }
  return code.empty() ? WideString(u"-") : code;
}

// Name() is read from TRecordedObject, hence the cast after the interface query; an object of
// another class prints as "-" too.
WideString ObjectNameOf(IUnknown* object) {
  auto recorded = QueryAs<IpwRecordedObject>(object);
  if (auto own = dynamic_cast<TRecordedObject*>(recorded.Get())) return own->Name();
  return u"-";
}

}  // namespace

int RunRecorder(TestHost& host, const RecorderRequest& request, std::FILE* out, std::FILE* err) {
  RecordingFile file;
  try {
    file = ReadRecordingFile(request.file);
  } catch (const RecordingFileError& e) {
    std::fprintf(err, "pwhost record: %s\n", e.what());
    return 1;
  }
  auto analyzers = host.Recording().Analyzers();
  if (analyzers.empty()) {
    std::fprintf(err, "pwhost record: no plug-in registered a recording analyzer\n");
    return 1;
  }
  ApplyRecordingSettings(host, file.settings);
  // Just the first registered analyzer is used, and it must offer both interfaces. This is checked
  // before the analysis, so an analyzer with one of them leaves the list unchanged.
  auto analyzer = analyzers.front().As<IpwRecordingAnalyzer>();
  auto describer = analyzers.front().As<IpwRecordingDescriber>();
  if (!analyzer || !describer) {
    std::fprintf(err,
                 "pwhost record: the registered analyzer neither analyzes "
                 "nor describes recordings\n");
    return 1;
  }
  HRESULT hr = analyzer->Analyze(file.actions.Get());
  if (Failed(hr)) {
    std::fprintf(err, "pwhost record: the analysis failed: %s\n", FailureReason(hr).c_str());
    return 1;
  }
  // The writer has no fields: what Describe hands it is stored in the actions, where the loop
  // below finds it.
  auto writer = MakeObject<TRecordedCodeWriter>();
  hr = describer->Describe(writer.Get(), file.actions.Get());
  if (Failed(hr)) {
    std::fprintf(err, "pwhost record: the description failed: %s\n", FailureReason(hr).c_str());
    return 1;
  }
  // Rendering can throw halfway through the list, so the lines are collected first and a failed
  // run prints no partial result.
  std::string lines;
  try {
    for (const auto& action : file.actions->LiveActions()) {
      WideString description =
          action->Call() ? ExpandRecordedDescription(*action->Call(), request.languageKey) : WideString();
      lines += RecordedKindName(action->Kind()) + "\t" + WideToUtf8(ObjectNameOf(action->Object())) + "\t" +
               WideToUtf8(ActionCode(*action, request.languageKey)) + "\t" + WideToUtf8(description) + "\n";
    }
  } catch (const Exception& e) {
    std::fprintf(err, "pwhost record: %s\n", WideToUtf8(WithLineFeeds(e.Message())).c_str());
    return 1;
  }
  if (!request.outFile.empty()) {
    std::string text = WriteRecording(file.settings, *file.actions);
    try {
      WriteFileAtomically(request.outFile, text);
    } catch (const Exception& e) {
      std::fprintf(err, "pwhost record: unable to write %s: %s\n", request.outFile.c_str(),
                   WideToUtf8(e.Message()).c_str());
      return 1;
    }
  }
  std::fputs(lines.c_str(), out);
  return 0;
}

int RecordWithModule(const std::string& modulePath, const RecorderRequest& request, const WideString& language,
                     std::FILE* out, std::FILE* err) {
  LoadedModule module(modulePath);
  auto getRegistrator = module.ExportAs<GetPluginRegistratorProc>("GetPluginRegistrator");
  if (!getRegistrator) {
    std::fprintf(err, "pwhost record: the module does not export GetPluginRegistrator\n");
    return 1;
  }
  int result = 1;
  {
    // The end of this block destroys the plug-in host and then the test host, so both are gone
    // before the module with the plug-ins' code is unloaded.
    TestHostOptions options;
    options.interactive = false;
    options.currentLanguage = language;
    TestHost host(options);
    TPluginHost plugins(host);
    if (const std::string failure = CreateModulePlugins(getRegistrator, plugins); !failure.empty()) {
      std::fprintf(err, "pwhost record: %s\n", failure.c_str());
      return 1;
    }
    plugins.Start();
    result = RunRecorder(host, request, out, err);
    plugins.Stop();
  }
  // Must come before the unload, since the procedure lives in the module; a module without the
  // export skips this step.
  if (auto disconnect = module.ExportAs<DisconnectExposedObjectsProc>(kDisconnectExposedObjectsExport))
    disconnect(WordTrue, 5000);
  module.Unload();
  return result;
}

}  // namespace pw::host
