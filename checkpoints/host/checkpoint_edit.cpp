#include "checkpoints/host/checkpoint_edit.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include "checkpoints/checkpoint_commands.h"
#include "checkpoints/common/checkpoint_keys.h"
#include "checkpoints/common/damaged_elements.h"
#include "checkpoints/web_checkpoints_plugin.h"
#include "graphics/png.h"
#include "host/item_editors.h"
#include "host/module_loader.h"
#include "host/plugin_host.h"
#include "host/script/script_engine.h"
#include "host/ui/ui_runner.h"
#include "platform/automation/bstr.h"
#include "platform/com/safecall.h"
#include "platform/rtl/strings.h"
#include "platform/ui/message_layer.h"
#include "project/container/item_commands.h"
#include "project/container/item_helpers.h"
#include "project/nodes/project_helpers.h"
#include "checkpoints/host/checkpoint_session.h"
#include "checkpoints/host/panel_engine.h"
#include "platform/kernel/atomic_file.h"

namespace pw::host {

namespace {

void PrintElement(IpwProjectNode* project, WideStringView name, std::FILE* out) {
  for (const auto& e : checkpoints::ListCheckpointElements(project)) {
    if (!SameTextIgnoringCase(e.name, name)) continue;
    std::string checks;
    for (const auto& c : e.checks) checks += (checks.empty() ? "" : " ") + WideToUtf8(c);
    if (!e.comparison.empty()) {  // a comparison element: its fields
      for (const auto& field : e.comparison) std::fprintf(out, "%s\n", WideToUtf8(field).c_str());
      continue;
    }
    std::fprintf(out, "page\t%s\nchecks\t%s\n", WideToUtf8(e.page).c_str(), checks.c_str());
  }
}

// The editor opened, run and closed in the session whose project is open.
int EditInSession(TCheckpointSession& s, WideStringView name, const TCheckpointEditOptions& options, std::FILE* out,
                  std::FILE* err) {
  TestHost& host = s.host;
  IpwProjectNode* project = s.project->AsNode();
  if (const auto damaged = checkpoints::DamagedStoresOf(project)) {
    std::fprintf(err, "%s\n", WideToUtf8(WithLineFeeds(damaged->Text())).c_str());
    return 1;
  }
  auto collection = checkpoints::FindWebTestingCollection(project);
  auto element = collection ? project::FindChildItemByName(collection.Get(), name) : nullptr;
  if (!element) {
    std::fprintf(err, "The project has no checkpoint \"%s\".\n", WideToUtf8(name).c_str());
    return 1;
  }
  // A damaged element opens read-only: nothing is saved and its file stays as it is (exit 1).
  const auto damaged = checkpoints::DamagedElementOf(element.Get());
  if (damaged)
    std::fprintf(err, "%s\nThe editor shows it read-only; nothing is saved.\n",
                 WideToUtf8(WithLineFeeds(damaged->Text())).c_str());
  host.Providers().SetRefuseChanges(options.refuseChanges);
  // The module's plug-ins stop before the module goes: the browsers close and the tree lets the
  // plug-ins' builders and attachments go first.
  struct StopPlugins {
    TCheckpointSession& s;
    ~StopPlugins() { s.StopModulePlugins(); }
  } stopPlugins{s};
  if (options.browser &&
      !s.StartBrowser(*options.browser, options.url, options.browserName, "pwhost checkpoint edit: ", err))
    return 1;
  // The hosted page panels of the editors show pages of the host's engine (started when a panel
  // first shows a document).
  checkpoints::SetPageEngineFactory([&host] {
    return std::make_unique<TEnginePanelPage>([&host]() -> browser::Browser& { return host.Browsers().Engine(); });
  });
  struct FactoryReset {
    ~FactoryReset() { checkpoints::SetPageEngineFactory(nullptr); }
  } factoryReset;
  TOpenedEditor opened;
  try {
    opened = OpenItemEditor(host, element.Get(), name);  // docked as the host docks it
  } catch (const Exception& e) {
    std::fprintf(err, "%s\n", WideToUtf8(WithLineFeeds(e.Message())).c_str());
    return 1;
  }
  auto& editor = opened.editor;
  if (options.readOnly) OleCheck(editor->SetReadOnly(VARIANT_TRUE));
  forms::TCustomForm* form = opened.form;
  forms::TForm& workspace = host.Ui().Workspace();

  ManualClock clock(1000);
  uihost::UiRunner runner(*form, clock);
  // The host's Edit menu takes its shortcuts before the focused control: Ctrl+A runs Select All
  // when an editor registered it and left it enabled; else the key goes on to the control.
  runner.SetShortcutSink([&host](int key, bool ctrl, bool alt, bool shift) {
    const THostCommand* command = FindHostShortcut(key, ctrl, alt, shift);
    if (!command) return false;
    const auto run = host.Actions().RunFromMenu(command->key);
    return run.registered && run.enabled;
  });
  runner.SetAnswerSink([&host](bool yes) {
    host.SetInteractive(true);
    host.Messenger().QueueConfirmation(yes);
  });
  std::unique_ptr<ScriptEngine> engine;
  struct EvaluatorReset {
    TestHost& host;
    ~EvaluatorReset() { host.Projects().SetEvaluator(nullptr); }
  } evaluatorReset{host};
  if (options.browser) {
    engine = std::make_unique<ScriptEngine>(host.RuntimeObjects());
    engine->SetProject(project::GetProjectKey(project));
    // The run control's evaluator (monikers of the project's objects), as a run sets it.
    host.Projects().SetEvaluator([&engine](WideStringView text, const VARIANT&, VARIANT* result) -> HRESULT {
      OleVariant value;
      ScriptError failure;
      if (!engine->Evaluate(WideToUtf8(text), value, failure)) return DISP_E_EXCEPTION;
      return VariantCopy(result, value.Ptr());
    });
    runner.SetPickTarget([&](const std::string& expression, std::string& error) {
      return PickPointOf(host, *engine, expression, error);
    });
  }
  int code = runner.Run(options.actions);
  // A failed action stops the edit: what the actions before it changed is not saved, so a run
  // that went wrong half way leaves the project as it was.
  const bool actionFailed = code != 0;
  if (actionFailed)
    std::fprintf(err, "pwhost checkpoint edit: %s\nThe project is not saved: an action failed.\n",
                 runner.Failure().c_str());
  std::string commandLines;
  for (const auto& name : options.commands) {
    const GUID* key = FindHostCommand(name);
    const auto run = key ? host.Actions().RunFromMenu(*key) : TActionService::TMenuRun{};
    if (!run.registered) {
      commandLines += "run\t" + name + "\tnone\n";
      continue;
    }
    uihost::UiRunner::Pump();
    commandLines +=
        "run\t" + name + "\tenabled " + (run.enabled ? "1" : "0") + "\tanswer " + std::to_string(run.answer) + "\n";
  }

  // The host's save: the editor first, then the project (not when every change was refused, nor
  // after a failed action).
  const HRESULT saved = actionFailed ? S_FALSE : editor->Save();
  if (Failed(saved)) {
    std::fprintf(err, "The editor could not save the checkpoint.\n");
    code = 1;
  }
  const auto questions = host.Providers().ChangeQuestions();
  const bool refused = options.refuseChanges && !questions.empty();
  std::string savedFile;
  bool projectSaved = false;
  if (refused) {
    std::fprintf(err, "The host refused the change of \"%s\": nothing was written.\n", WideToUtf8(name).c_str());
    code = 1;
  } else if (damaged || actionFailed) {
    code = 1;
  } else if (Succeeded(saved)) {
    const TStatus status = project::SaveProject(*s.project);
    status.PrintReasons(err);
    savedFile = s.file;
    projectSaved = status.IsDone();
    if (!projectSaved) code = 1;
  }
  if (!options.png.empty()) {
    uihost::UiRunner::Pump();
    const auto bytes = graphics::WritePng(CaptureWindow(workspace.Handle(), false), 9);
    if (const std::string problem = WriteFileAtomicallyOrReason(options.png, bytes); !problem.empty()) {
      std::fprintf(err, "pwhost checkpoint edit: cannot write %s: %s\n", options.png.c_str(), problem.c_str());
      code = 1;
    }
  }
  const std::string tree = runner.Tree();
  BString caption;
  editor->GetCaption(caption.Put());
  const std::int32_t help = editor->GetHelpContext();
  // The editor's commands with their state before it closes (closing withdraws them); none
  // registered means nothing to list.
  std::string registered;
  for (const auto& r : host.Actions().Registrations()) {
    auto action = host.Actions().Find(r.actionKey);
    if (!action) continue;
    ComPtr<IpwProjectActionHandler> handler = r.handler;
    handler->UpdateAction(r.actionKey);
    registered += "command\t" + GuidToString(r.actionKey) + "\tenabled " + (action->Property(0).AsBool() ? "1" : "0") +
                  "\tchecked " + (action->Property(200).AsBool() ? "1" : "0") + "\n";
  }
  if (Failed(editor->Close())) code = 1;

  PrintElement(project, name, out);
  if (projectSaved) std::fprintf(out, "saved\t%s\n", savedFile.c_str());
  std::fprintf(out, "editor\t%s\thelp %d\n", WideToUtf8(BstrView(caption.Get())).c_str(), help);
  std::fputs(commandLines.c_str(), out);
  std::fputs(registered.c_str(), out);
  for (const auto& record : host.Notifications().Records()) std::fprintf(out, "host\t%s\n", record.c_str());
  for (const auto& q : questions) std::fprintf(out, "host\t%s\n", WideToUtf8(WithLineFeeds(q)).c_str());
  for (const auto& call : host.Ui().Calls()) std::fprintf(out, "host\t%s\n", call.c_str());
  std::fputs(tree.c_str(), out);
  return code;
}

}  // namespace

int EditCheckpoint(const std::string& projectFile, WideStringView name, const TCheckpointEditOptions& options,
                   const std::string& modulePath, std::FILE* out, std::FILE* err) {
  TCheckpointSession s(modulePath, false, options.scheme);
  if (!s.Open(projectFile, false, err)) return 1;
  const int code = EditInSession(s, name, options, out, err);
  s.PrintMessages(err);
  return code;
}

}  // namespace pw::host
