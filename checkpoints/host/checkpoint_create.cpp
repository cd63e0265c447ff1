/*
 * Runs the checkpoint wizard with scripted actions against a project and reports the result as
 * lines on the output stream. One function drives it in a fixed order: open the project,
 * optionally start a browser, hook up picking and page pictures, get the factory, parse the
 * context, queue the actions, create, save. Cleanup hangs on local objects whose destructors undo
 * the picture folder, the page observer and a newly made project file, so each early return leaves
 * through them. Their order of declaration therefore matters as much as the order of the calls.
 */
#include "checkpoints/host/checkpoint_create.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include "checkpoints/common/checkpoint_keys.h"
#include "checkpoints/web_checkpoints_plugin.h"
#include "checkpoints/web_wizards.h"
#include "core/automation/automation.h"
#include "core/host/host_services.h"
#include "graphics/png.h"
#include "host/browsers/browsers.h"
#include "host/module_loader.h"
#include "host/node_type_registry.h"
#include "host/plugin_host.h"
#include "host/script/script_engine.h"
#include "host/test_host.h"
#include "interfaces/pwWebTesting.h"
#include "openapps/module_resources.h"
#include "platform/automation/bstr.h"
#include "platform/automation/dispatch_thunks.h"
#include "platform/com/guid.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "platform/ui/message_layer.h"
#include "platform/ui/resources.h"
#include "project/container/item_commands.h"
#include "project/nodes/project_helpers.h"
#include "checkpoints/host/checkpoint_session.h"
#include "platform/kernel/atomic_file.h"
#include "platform/kernel/made_folders.h"

namespace pw::host {

namespace {

// Errors come first, from the settings of the four pages, then the messenger's texts, then the
// help calls. A setting with several errors gives one line for each, all under the same caption.
void PrintMessages(TCheckpointSession& s, std::FILE* out) {
  for (const GUID& page : {checkpoints::kAccessibilityPageObjectPageKey, wizard::kAccessibilityStoresPageKey,
                           checkpoints::kComparisonPageObjectPageKey, wizard::kComparisonStoresPageKey})
    for (const auto& setting : s.host.Settings().PageSettings(page))
      for (const auto& e : setting->Errors()) {
        std::string caption = WideToUtf8(setting->Caption());  // "Page object:" is said "Page object"
        if (caption.ends_with(':')) caption.pop_back();
        std::fprintf(out, "message %s: %s\n", caption.c_str(), WideToUtf8(WithLineFeeds(e.message)).c_str());
      }
  s.host.Messenger().PrintTexts(out, "message: ");
  // The help the user asked for (the Help button): "help CONTEXT".
  for (const std::string& call : s.host.Ui().Calls())
    if (call.starts_with("help ")) std::fprintf(out, "%s\n", call.c_str());
}

}  // namespace

int CreateCheckpoint(const TCheckpointCreateOptions& o, const std::string& modulePath, std::FILE* out, std::FILE* err) {
  // The folder of the pictures: one this creation made goes again, while empty, unless the
  // checkpoint was created.
  TMadeFolders folders;
  // Done before the project is opened, so a folder that cannot be made ends the run with no
  // project touched.
  if (!o.pngDir.empty()) {
    std::error_code ec;
    if (!folders.Make(o.pngDir, ec)) {
      std::fprintf(err, "pwhost checkpoint create: cannot make the folder %s: %s\n", o.pngDir.c_str(),
                   ec.message().c_str());
      return 1;
    }
  }
  // The wizard's page observer goes after the session (its project finalized first).
  struct ObserverReset {
    ~ObserverReset() { checkpoints::SetWebWizardPageObserver(nullptr); }
  } observerReset;
  TCheckpointSession s(modulePath, true);
  if (!s.Open(o.project, true, err)) return 1;
  // A project file that this creation made goes again unless the creation saved it (a refusal,
  // a cancelled wizard, a failed save leave nothing).
  struct NewProjectFile {
    // Declared after the session and so destroyed before it, while the file name and the existed
    // flag can still be read. Removal takes an error code because a throw from a destructor would
    // end the program.
    TCheckpointSession& s;
    bool saved = false;
    ~NewProjectFile() {
      std::error_code ec;
      if (!saved && !s.existed) std::filesystem::remove(s.file, ec);
    }
  } newProjectFile{s};
  s.host.Projects().SetDefaultProject(s.project->AsNode());
  // The kind is dereferenced unchecked: the caller must already have refused unknown browser
  // names. An empty name skips the start altogether.
  if (!o.browserName.empty() &&
      !s.StartBrowser(*BrowserKindOf(o.browserName), o.url, o.browserName, "pwhost checkpoint create: ", err))
    return 1;
  IcvBaseManager* manager = s.host.Manager();

  // `pick EXPR`: the screen centre of the object the expression names.
  std::unique_ptr<ScriptEngine> engine;
  if (s.plugins) {
    engine = std::make_unique<ScriptEngine>(s.host.RuntimeObjects());
    engine->SetProject(project::GetProjectKey(s.project->AsNode()));
    // The callback holds the engine and the session by reference, so it may be called only while
    // this function is running.
    s.host.Ui().SetPickTarget([&](const std::string& expression, std::string& error) {
      return PickPointOf(s.host, *engine, expression, error);
    });
  }
  int pictures = 0;
  bool picturesWritten = true;
  if (!o.pngDir.empty())
    checkpoints::SetWebWizardPageObserver([&](HWND frame, WideStringView subtitle) {
      // The repaint is forced to finish before the call returns, so the capture below shows the
      // page as it now stands.
      RedrawWindow(frame, nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
      const std::string name = FileNameWord(WideToUtf8(subtitle));
      // The number rises before it is used and also when the write then fails, so it follows the
      // page order: if page 2 cannot be written, the next one is still named 3-NAME.png.
      const auto path = std::filesystem::path(o.pngDir) / (std::to_string(++pictures) + "-" + name + ".png");
      const auto bytes = graphics::WritePng(CaptureWindow(frame, false), 9);
      if (const std::string problem = WriteFileAtomicallyOrReason(path.string(), bytes); !problem.empty()) {
        std::fprintf(err, "pwhost checkpoint create: cannot write %s: %s\n", path.string().c_str(), problem.c_str());
        // A picture that fails does not stop the wizard. The checkpoint can still be saved, and
        // the flag only turns the exit code to 1 at the end.
        picturesWritten = false;
      }
    });

  // The factory of the kind, as the host takes it from the plug-in's list.
  ComPtr<IUnknown> made;
  // Any kind other than "accessibility" selects index 1, the comparison factory.
  QueryAs<IpwCheckpointFactoryList>(s.plugin.Plugin())->GetFactory(o.kind == "accessibility" ? 0 : 1, made.Put());
  auto factory = made ? QueryAs<IpwCheckpointFactory>(made.Get()) : nullptr;
  if (!factory) {
    std::fprintf(err, "pwhost checkpoint create: the plug-in gives no %s factory\n", o.kind.c_str());
    return 1;
  }
  const GUID language = project::GetProjectLanguage(s.project->AsNode(), manager);
  auto syntax = GetHostService<IcvSyntaxManager>(manager, services::kSyntax);
  ComPtr<IcvSyntaxElement> context;
  if (!o.context.empty()) {
    ComPtr<IcvSyntaxExpressionCollection> statements;
    BString text(Utf8ToWide(o.context));
    OleCheck(syntax->ParseStatements(language, text.Get(), statements.Put()));
    // Starts as true, so the context counts as read only once the host has cleared it.
    VARIANT_BOOL failed = VARIANT_TRUE;
    OleCheck(syntax->LastParseFailed(language, &failed));
    if (failed || !checkpoints::GetFirstStatementExpression(statements.Get(), context)) {
      std::fprintf(err, "pwhost checkpoint create: --context: the host reads no call in \"%s\"\n", o.context.c_str());
      return 2;
    }
  }
  VARIANT_BOOL can = VARIANT_FALSE;
  // Without a context the factory is asked with a null element.
  OleCheck(factory->CanCreate(context.Get(), &can));
  if (!can) {
    std::fprintf(err, "pwhost checkpoint create: the factory cannot create a checkpoint here\n");
    return 1;
  }
  // Queued before the create call, since the wizard runs inside that call and takes its actions
  // from here.
  s.host.Ui().Queue(o.actions);
  ComPtr<IUnknown> code;
  VARIANT_BOOL useExisting = VARIANT_FALSE;
  // A failure raises with the factory's own words (its error information), not the code's name.
  if (context) SafeCallCheck(factory->CreateCheckpointEx(nullptr, context.Get(), code.Put()));
  else SafeCallCheck(factory->CreateCheckpoint(nullptr, &useExisting, code.Put()));
  // Printed before the outcome is looked at, so a cancelled wizard still shows its messages.
  PrintMessages(s, out);
  int status = 0;
  // Only the first failure is reported, and it does not return: if the wizard still gave a
  // checkpoint, that is saved and the exit code is 1.
  if (!s.host.Ui().Failures().empty()) {
    std::fprintf(err, "pwhost checkpoint create: %s\n", s.host.Ui().Failures().front().c_str());
    status = 1;
  } else if (s.host.Ui().RanOut()) {
    std::fprintf(err, "pwhost checkpoint create: the scripted UI ran out before the wizard closed\n");
    status = 1;
  }
  if (!code) {
    std::fprintf(out, "cancelled\n");
    return 1;
  }
  auto checkpoint = QueryAs<IpwCheckpointCode>(code.Get());
  auto* own = dynamic_cast<checkpoints::TpwWebProjectItemCheckpoint*>(checkpoint.Get());
  // Also catches an answer without the checkpoint interface, as the cast of a null pointer gives
  // null.
  if (!own) {
    std::fprintf(err, "pwhost checkpoint create: the factory answered no checkpoint code\n");
    return 1;
  }
  ComPtr<IcvSyntaxElement> expression;
  OleCheck(checkpoint->GetExpression(expression.Put()));
  BString call;
  OleCheck(syntax->RenderElement(expression.Get(), language, call.Put()));
  // This line and the call line come before the save, so they can appear with no "saved" line
  // after them.
  std::fprintf(out, "created\tWebTesting.%s\t%s\n", WideToUtf8(project::NodeName(own->Item())).c_str(),
               GuidToString(project::NodeTypeKey(own->Item())).c_str());
  std::fprintf(out, "call\t%s\n", WideToUtf8(call.View()).c_str());
  const TStatus saved = project::SaveProject(*s.project);
  saved.PrintReasons(err);
  if (!saved.IsDone()) return 1;
  // Set only after a completed save; from here the new project file stays, even when the exit code
  // is 1.
  newProjectFile.saved = true;
  std::fprintf(out, "saved\t%s\n", s.file.c_str());
  const int exitCode = picturesWritten ? status : 1;
  // With status 0 but one picture unwritten the exit code is 1, and a folder made by this run goes
  // if it is empty.
  if (exitCode == 0) folders.Keep();
  return exitCode;
}

}  // namespace pw::host
