/*
 * Loads a plug-in module, takes its registrator and drives its plug-ins through one whole life in
 * a test host, printing what happens at each stage. DriveModulePlugins owns the module and the
 * registrator, DrivePlugins reads the registrator's table and makes the host, and PluginsRun goes
 * through the stages from creation to finalizing. The stages share the sample processes, the
 * plug-in host and a status that a failure can only raise to 1. Logs that grow during the run are
 * printed from a remembered position, so a stage shows just its own entries. What came from the
 * module has to be released before the module is unloaded.
 */
#include "module/host/plugins_run.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "core/com/exposed_objects.h"
#include "openapps/accepted_windows.h"
#include "core/automation/array_text.h"
#include "host/module_loader.h"
#include "host/plugin_host.h"
#include "host/samples/sample_firefox.h"
#include "host/test_host.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/shared_memory.h"
#include "platform/rtl/strings.h"
#include "web/flash/flash_local_connection.h"
#include "web/plugin/web_testing_plugin.h"

namespace pw::host {

namespace {

// A value as the listing shows it: texts quoted (CR, LF, TAB as \r, \n, \t), Booleans
// True/False.
std::string ValueText(const OleVariant& v) {
  const VARIANT& x = *v.Ptr();
  // Empty, Null and Booleans are settled before the conversion, so their text does not depend on
  // how VariantChangeType would render or refuse them.
  if (x.vt == VT_EMPTY) return "Empty";
  if (x.vt == VT_NULL) return "Null";
  if (x.vt == VT_BOOL) return x.boolVal ? "True" : "False";
  OleVariant s;
  if (Failed(VariantChangeType(s.Ptr(), v.Ptr(), 0, VT_BSTR))) return "(value)";
  std::string text = WideToUtf8(BstrView(s.Ptr()->bstrVal)), out;
  // Only texts go on to be quoted, which keeps types apart in the listing: the number 5 prints as
  // 5, the text 5 as "5".
  if (x.vt != VT_BSTR) return text;
  // Going byte by byte is sound in UTF-8, because the bytes of a multi-byte character are all 0x80
  // or above and cannot equal one of the characters escaped here.
  for (char c : text) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '"') out += "\\\"";
    else out += c;
  }
  return "\"" + out + "\"";
}

std::string GuidList(const std::vector<GUID>& list) {
  if (list.empty()) return "none";
  std::string s;
  for (const auto& g : list) s += (s.empty() ? "" : ", ") + GuidToString(g);
  return s;
}

// Prints the calls from index `from` on. A caller that wants one stage's calls takes the size of
// the list before the stage; 0 prints the whole list.
void PrintHookCalls(TProcess& process, std::size_t from) {
  auto calls = process.Hooks().Calls();
  for (std::size_t i = from; i < calls.size(); ++i) {
    const auto& c = calls[i];
    // A Parameters call carries two arrays, keys in value and values in values, and its name is
    // not printed; the other kinds print one name with one value.
    if (c.kind == HookCall::Parameters) {
      std::printf("      keys      %s\n", ArrayText(c.value, ValueText).c_str());
      std::printf("      values    %s\n", ArrayText(c.values, ValueText).c_str());
      continue;
    }
    std::printf("      %s %s %s\n", c.kind == HookCall::Command ? "command  " : "parameter", WideToUtf8(c.name).c_str(),
                ValueText(c.value).c_str());
  }
}

// The sample processes of the test host: one of each kind the technology tests tell apart.
std::vector<ProcessDescription> SampleProcesses() {
  // The first three samples differ in their runtime or browser library (MFC140U.DLL, MSVBVM60.DLL,
  // MSHTML.DLL) and in their window class. Ids and window handles are distinct, so a line of the
  // listing points to one process.
  return {
      {4101, u"vcapp.exe", {u"vcapp.exe", u"MFC140U.DLL", u"KERNEL32.DLL"}, {{0x10010, u"Afx:00400000:8"}}},
      {4102, u"vbapp.exe", {u"vbapp.exe", u"MSVBVM60.DLL", u"KERNEL32.DLL"}, {{0x10020, u"ThunderRT6Main"}}},
      {4103, u"iexplore.exe", {u"iexplore.exe", u"MSHTML.DLL", u"KERNEL32.DLL"}, {{0x10030, u"IEFrame"}}},
      SampleFirefoxProcess(),
  };
}

void PrintTable(const RegistratorTable& table) {
  std::printf("Registrator %s \"%s\"\n", GuidToString(table.key).c_str(), WideToUtf8(table.name).c_str());
  std::printf("  description: %s\n", WideToUtf8(table.description).c_str());
  std::printf("  list A (%zu): %s\n", table.listA.size(), GuidList(table.listA).c_str());
  std::printf("  list B (%zu): %s\n", table.listB.size(), GuidList(table.listB).c_str());
  std::printf("Plug-ins: %zu\n", table.plugins.size());
  // The index printed here is the number PluginsRun::Create passes to the registrator, so this
  // table and the creation messages can be matched by it.
  for (std::size_t i = 0; i < table.plugins.size(); ++i) {
    const auto& p = table.plugins[i];
    std::printf("  %zu %s \"%s\"\n", i, GuidToString(p.key).c_str(), WideToUtf8(p.name).c_str());
    std::printf("      %s\n", WideToUtf8(p.description).c_str());
    std::printf("      version %d.%d, flag %s, requires %s, list A %s\n", p.version, p.version2,
                p.flag ? "True" : "False", GuidList(p.required).c_str(), GuidList(p.listA).c_str());
  }
}

// The extension points the host asks plug-ins for, by name; a point a plug-in does not answer
// (E_NOINTERFACE) is a step the host skips for it.
struct PointName {
  GUID iid;
  const char* name;
};
// The order of the entries is the order of the names in the listing. An interface that is absent
// here goes unreported even when a plug-in answers it.
const PointName kPoints[] = {
    {IpwSysNodeBuilderProvider::iid, "builders"},         {IpwObjectTypeDescriptor::iid, "object type"},
    {IpwSubProviderList::iid, "sub-providers"},           {IpwOpenAppHookProvider::iid, "hooks"},
    {IpwSettingsPageProvider::iid, "settings pages"},     {IpwSettingsChangeListener::iid, "setting changes"},
    {IpwObjectKindProvider::iid, "object kinds"},         {IpwObjectCallProvider::iid, "call information"},
    {IpwRuntimeObjectProvider::iid, "runtime objects"},   {IpwEventSubscription::iid, "event subscription"},
    {IpwTestEngineEvents::iid, "engine events"},          {IpwHostEventListener::iid, "node events"},
    {IpwCheckpointFactoryList::iid, "checkpoint factories"},
    {IpwProjectItemTypeProvider::iid, "item types"},      {IpwActionProvider::iid, "actions"},
    {IpwWarningOptionProvider::iid, "warning options"},   {IcvSettingsContributor::iid, "settings contributor"},
    {IpwSettingValueValidator::iid, "setting validator"},
};

std::string PointsOf(IUnknown* object) {
  std::string list;
  for (const auto& point : kPoints) {
    ComPtr<IUnknown> answer;
    // A success code with a null pointer counts as no answer. The reference a real answer brings
    // is dropped when `answer` goes out of scope, so asking leaves no hold on the plug-in.
    if (Failed(object->QueryInterface(point.iid, answer.PutVoid())) || !answer) continue;
    list += (list.empty() ? "" : ", ") + std::string(point.name);
  }
  return list.empty() ? "none" : list;
}

// The actions a plug-in provides, each updated by the plug-in as a menu would be: key, caption
// and whether it is enabled now.
void PrintActions(TestHost& host, const TPluginHost::Plugin& p) {
  auto provider = QueryAs<IpwActionProvider>(p.object.Get());
  for (const auto& key : p.actions) {
    auto action = host.Actions().Find(key);
    // A key the plug-in lists but the host has no action for is passed over without a line, and so
    // are all keys when the plug-in does not answer IpwActionProvider.
    if (!provider || !action) continue;
    const bool updated = Succeeded(provider->UpdateAction(action.Get()));
    // Property 0 is read after UpdateAction, since the update may have just changed it. Only a
    // Boolean False prints "disabled"; an empty value or one of another type prints "enabled".
    const OleVariant enabled = action->Property(0);
    std::printf(
        "      action %s \"%s\": %s\n", GuidToString(key).c_str(), WideToUtf8(action->Property(1).AsString()).c_str(),
        !updated ? "update failed" : (enabled.Get().vt == VT_BOOL && !enabled.Get().boolVal ? "disabled" : "enabled"));
  }
}

// The warning options a plug-in contributes: key and caption of each.
void PrintWarningOptions(IUnknown* object) {
  auto provider = QueryAs<IpwWarningOptionProvider>(object);
  std::int32_t count = 0;
  if (!provider || Failed(provider->GetCount(&count))) return;
  for (std::int32_t i = 0; i < count; ++i) {
    GUID key{};
    BString caption;
    // A failing option costs only its own line: the index is printed in place of the key and the
    // loop goes on with the next one.
    if (Failed(provider->GetOptionKey(i, &key)) || Failed(provider->GetOptionName(i, caption.Put()))) {
      std::printf("      warning option %d: failed\n", i);
      continue;
    }
    std::printf("      warning option %s \"%s\"\n", GuidToString(key).c_str(), WideToUtf8(caption.View()).c_str());
  }
}

// The checkpoint factories a plug-in lists, as the host's "Add Checkpoint" shows them: key, name,
// number and icon, then the description, the command's caption and hint and the second caption.
void PrintCheckpointFactories(IUnknown* object) {
  auto list = QueryAs<IpwCheckpointFactoryList>(object);
  if (!list) return;
  const std::int32_t count = list->GetCount();
  for (std::int32_t i = 0; i < count; ++i) {
    ComPtr<IUnknown> made;
    list->GetFactory(i, made.Put());
    // The pointer decides here, not GetFactory's result: a null object and an object without
    // IpwCheckpointFactory both print "none".
    auto factory = made ? QueryAs<IpwCheckpointFactory>(made.Get()) : nullptr;
    if (!factory) {
      std::printf("      checkpoint factory %d: none\n", i);
      continue;
    }
    GUID key{};
    std::int32_t number = 0, instance = 0;
    BString name, description, caption, hint, second, icon;
    VARIANT_BOOL hasIcon = VARIANT_FALSE;
    // The getters run left to right and stop at the first failure, so a factory is printed either
    // with all its fields or as failed, never half filled.
    if (Failed(factory->GetKey(&key)) || Failed(factory->GetName(name.Put())) ||
        Failed(factory->GetDescription(description.Put())) || Failed(factory->GetCommandCaption(caption.Put())) ||
        Failed(factory->GetCommandHint(hint.Put())) || Failed(factory->GetSecondCaption(second.Put())) ||
        Failed(factory->GetIdentifier(&number)) || Failed(factory->GetIcon(&instance, icon.Put(), &hasIcon))) {
      std::printf("      checkpoint factory %d: failed\n", i);
      continue;
    }
    std::printf("      checkpoint factory %s \"%s\" %d, icon %s\n", GuidToString(key).c_str(),
                WideToUtf8(name.View()).c_str(), number, hasIcon ? WideToUtf8(icon.View()).c_str() : "none");
    std::printf("        \"%s\" | \"%s\" | \"%s\" | \"%s\"\n", WideToUtf8(description.View()).c_str(),
                WideToUtf8(caption.View()).c_str(), WideToUtf8(hint.View()).c_str(), WideToUtf8(second.View()).c_str());
  }
}

// The mapping the Web Testing plug-in's Flash local connection publishes (its instance is the
// host's major version). The connection's thread publishes on its own after Initialize, so the
// names are read again at each change of shared memory until this process's token is under one
// of them (at most kFlashMappingWait: the wait ends at the publication, so the bound only matters
// on a machine so loaded, or a build so slow, that the thread has not run yet); a name held by
// another host of the same version is reported as such.
constexpr auto kFlashMappingWait = std::chrono::seconds(30);
void PrintFlashMapping(TestHost& host) {
  // Stays 0 when the host gives no information object, and the mapping is then looked up, and
  // reported, for version 0.
  std::int32_t major = 0;
  ComPtr<IpwHostInformation> information;
  if (Succeeded(host.Manager()->GetInformation(information.Put())) && information) information->GetMajorVersion(&major);
  const auto self = static_cast<std::uint32_t>(GetCurrentProcessId());
  TSharedMemoryWatch watch;  // before the first look: no publication after it is missed
  const auto deadline = std::chrono::steady_clock::now() + kFlashMappingWait;
  std::optional<web::TLCInterfaceMapping> found;
  // Each round looks first and waits after. A mapping of another process does not end the loop,
  // since this process's own may still appear; only a match, a failed wait or the deadline does.
  for (;;) {
    found = web::FindLCInterfaceMapping(major);
    if (found && found->processId == self) break;
    // The cast drops fractions, so less than one millisecond left becomes 0 and ends the wait
    // instead of starting another one.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !watch.Wait(left)) {
      // One last look after the wait has ended catches a publication that came since the previous
      // look. Its result may be empty or belong to another process, which is why the process id is
      // compared again below.
      found = web::FindLCInterfaceMapping(major);
      break;
    }
  }
  if (!found) std::printf("      Flash mapping: none published for version %d\n", major);
  else if (found->processId == self)
    std::printf("      Flash mapping \"%s\" (%u bytes)\n", WideToUtf8(found->name).c_str(), found->length);
  else
    std::printf("      Flash mapping \"%s\": held by another host (process %u)\n", WideToUtf8(found->name).c_str(),
                found->processId);
}

// A running plug-in: its points, its actions, its warning options, its object type and the
// settings its options page made.
void PrintRunningPlugin(TestHost& host, const TPluginHost::Plugin& p) {
  std::printf("  \"%s\": running\n", WideToUtf8(p.name).c_str());
  std::printf("      points: %s\n", PointsOf(p.object.Get()).c_str());
  PrintActions(host, p);
  PrintWarningOptions(p.object.Get());
  // Limited to this plug-in because PrintFlashMapping waits for a publication: asked for a plug-in
  // that publishes nothing, it could hold the run for the full 30 seconds.
  if (p.key == keys::kWebTestingPlugin) PrintFlashMapping(host);
  if (auto d = QueryAs<IpwObjectTypeDescriptor>(p.object.Get())) {
    BString name;
    GUID type{};
    std::int32_t order = 0, bitmap = 0;
    d->GetTypeName(name.Put());
    d->GetTypeKey(&type);
    d->GetOrder(&order);
    // This result is kept because it chooses between the bitmap's size and "missing"; data is
    // printed only when the call succeeded.
    HRESULT hr = d->GetBitmap(&bitmap);
    BitmapData data;
    GetBitmapData(bitmap, data);
    // The size text is a temporary string. Its c_str() is valid here because temporaries live
    // until the whole printf expression ends; storing that pointer for later use would leave it
    // dangling.
    std::printf("      object type %s \"%s\", order %d, bitmap %s\n", GuidToString(type).c_str(),
                WideToUtf8(name.View()).c_str(), order,
                Succeeded(hr) ? (std::to_string(data.width) + " x " + std::to_string(data.height)).c_str() : "missing");
  }
  if (auto types = QueryAs<IpwProjectItemTypeProvider>(p.object.Get())) {
    std::int32_t count = 0;
    if (Succeeded(types->GetItemTypeCount(&count))) {
      for (std::int32_t i = 0; i < count; ++i) {
        ComPtr<IpwProjectNodeInfo> info;
        if (Failed(types->GetItemTypeInfo(i, info.Put())) || !info) {
          std::printf("      item type %d: failed\n", i);
          continue;
        }
        GUID key{}, parent{};
        OleVariant name;
        BString extension;
        info->GetKey(&key);
        info->GetParentTypeKey(&parent);
        info->GetProperty(0, name.Put());
        // An item type that is not a file type has no extension to ask for, so the text stays
        // empty and prints as nothing between the name and the parent.
        if (auto file = QueryAs<IpwFileProjectNodeInfo>(info.Get())) file->GetFileExtension(extension.Put());
        std::printf("      item type %s \"%s\" %s, parent %s\n", GuidToString(key).c_str(),
                    WideToUtf8(name.AsString()).c_str(), WideToUtf8(extension.View()).c_str(),
                    GuidToString(parent).c_str());
      }
    }
  }
  PrintCheckpointFactories(p.object.Get());
  // This return ends the whole listing of the plug-in, so anything to be printed for plug-ins
  // without settings must come before it.
  if (!p.settingsGroup) return;
  for (const auto& s : p.settingsGroup->Children()) {
    std::printf("      setting %s \"%s\"", GuidToString(s->Key()).c_str(), WideToUtf8(s->Caption()).c_str());
    // A table setting has no single value to show, so its row count stands in for it.
    if (s->Kind() == kSettingTable) std::printf(": table of %zu rows\n", s->Rows().size());
    else std::printf(" = %s\n", ValueText(s->CurrentValue()).c_str());
  }
}

// One run of the plug-ins' life against a test host, stage by stage; any failure makes the
// status 1 and the run goes on.
class PluginsRun {
 public:
  // The host and the table are held by reference and the registrator by plain pointer, without a
  // reference of its own, so the caller must keep all three alive for the whole run.
  PluginsRun(TestHost& host, IcvPluginRegistrator* registrator, const RegistratorTable& table)
      : host_(host), registrator_(registrator), table_(table), plugins_(host) {}

  // The order matters: Start works on what Create made, AttachProcesses fills processes_, which
  // the MSAA and detach stages walk, and the hooks are removed while the plug-ins are still
  // initialized. The host's process list is cleared only after Finalize.
  int Run() {
    Create();
    Start();
    AttachProcesses();
    ChangeMsaaSettings();
    Notify();
    DetachProcesses();
    Finalize();
    host_.Processes().Clear();
    return status_;
  }

 private:
  void Create() {
    std::printf("Creating the plug-ins\n");
    for (std::size_t i = 0; i < table_.plugins.size(); ++i) {
      auto& p = plugins_.Create(registrator_, static_cast<std::int32_t>(i), table_.plugins[i].name);
      // Three outcomes are told apart: an error code, success without an object, and a plug-in.
      // The entry stays in the list in each case, and Start's loop skips those without an object.
      if (Failed(p.created))
        std::printf("  %zu \"%s\": not created (%s): %s\n", i, WideToUtf8(p.name).c_str(), HexCode(p.created).c_str(),
                    WideToUtf8(p.error).c_str());
      else if (!p.object) std::printf("  %zu \"%s\": the registrator made no plug-in\n", i, WideToUtf8(p.name).c_str());
      else std::printf("  %zu \"%s\": created\n", i, WideToUtf8(p.name).c_str());
    }
  }

  void Start() {
    std::printf("Initialize, PostInitialize, options pages\n");
    if (plugins_.Start() != 0) status_ = 1;
    for (auto& p : plugins_.Plugins()) {
      if (!p.object) continue;
      // An error text left by the start means the plug-in is not running, so its error is printed
      // and its extension points are not asked for.
      if (!p.error.empty()) std::printf("  \"%s\": %s\n", WideToUtf8(p.name).c_str(), WideToUtf8(p.error).c_str());
      else PrintRunningPlugin(host_, p);
    }
    for (const auto& page : host_.Options().Pages())
      std::printf("  options page \"%s\" (values %d, %d)\n", WideToUtf8(page->Path()).c_str(), page->ImageIndex(),
                  page->Order());
    // The options the settings contributors declared, under the options group they were given.
    if (auto group = host_.Options().FindEntry(keys::kOptionsGroup))
      for (const auto& s : group->Children())
        std::printf("  option %s \"%s\" = %s, parent %s\n", GuidToString(s->Key()).c_str(),
                    WideToUtf8(s->Caption()).c_str(), ValueText(s->CurrentValue()).c_str(),
                    GuidToString(keys::kOptionsGroup).c_str());
    PrintEditorNotices();
    // From 0, because this is the first print of hook parameters: it shows everything sent while
    // the plug-ins started.
    PrintHookParameters(0);
  }

  void AttachProcesses() {
    std::printf("Processes (the test host's samples)\n");
    // All samples are added before the first one is attached, so a plug-in that looks at the
    // host's processes sees the full set from the start.
    for (const auto& d : SampleProcesses()) processes_.push_back(host_.Processes().Add(d));
    for (const auto& process : processes_) {
      auto outcome = plugins_.AttachProcess(*process);
      std::string names;
      // The first name gets an opening quote, later ones a comma as well: two plug-ins A and B
      // give "A", "B".
      for (auto index : outcome.done) names += (names.empty() ? "\"" : ", \"") + NameOf(index) + "\"";
      std::printf("  %u %s: served by %s\n", process->Id(), WideToUtf8(process->Name()).c_str(),
                  names.empty() ? "none" : names.c_str());
      PrintFailures(outcome);
      PrintHookCalls(*process, 0);
    }
  }

  // Two MSAA settings change; the plug-in passes them on to the running hooks.
  void ChangeMsaaSettings() {
    std::printf("Changing the MSAA settings\n");
    std::vector<std::size_t> seen;
    // Both positions, the hook calls per process and the parameters received, are taken before the
    // first setting changes. If a process had 3 calls and now has 5, the calls at index 3 and 4
    // are printed as the effect of the change.
    for (const auto& process : processes_) seen.push_back(process->Hooks().Calls().size());
    std::size_t received = host_.HookParameters().Received().size();
    // FindSetting may give nothing, for instance when the plug-in that makes the setting did not
    // start; the change is then left out and the stage goes on.
    if (auto compatibility = host_.Settings().FindSetting(kMSAACompatibilitySetting))
      compatibility->put_Value(OleVariant(true).Get());
    if (auto accepted = host_.Settings().FindSetting(kMSAAAcceptedWindowsSetting))
      accepted->SetCell(0, 6, OleVariant(true).Get());  // accept "Internet Explorer_Server" too
    PrintHookParameters(received);
    for (std::size_t i = 0; i < processes_.size(); ++i) {
      std::printf("  %u %s:\n", processes_[i]->Id(), WideToUtf8(processes_[i]->Name()).c_str());
      PrintHookCalls(*processes_[i], seen[i]);
    }
  }

  // Notify 1, then 4 (after which plug-ins withdraw their editor providers until they are
  // initialized again): the providers the plug-ins registered and withdrew are printed.
  void Notify() {
    for (std::int32_t code : {1, 4}) {
      std::printf("Notify(%d)\n", code);
      if (plugins_.Notify(code) != 0) {
        status_ = 1;
        // rfind with position 0 tests only the start of the text, so it works as "begins with". It
        // picks the errors of the Notify stage and leaves out those an earlier stage stored in the
        // same field.
        for (const auto& p : plugins_.Plugins())
          if (p.object && p.error.rfind(u"Notify: ", 0) == 0)
            std::printf("  \"%s\": %s\n", WideToUtf8(p.name).c_str(), WideToUtf8(p.error).c_str());
      }
      PrintEditorNotices();
    }
  }

  void PrintEditorNotices() {
    const auto notices = host_.Editors();
    // Begins where the previous print stopped. With 2 notices printed and 5 now present, indexes 2
    // to 4 come out and the position moves to 5; a second call with nothing new prints nothing.
    for (std::size_t i = editorNotices_; i < notices.size(); ++i)
      std::printf("  editor provider: %s\n", WideToUtf8(notices[i]).c_str());
    editorNotices_ = notices.size();
  }

  void DetachProcesses() {
    std::printf("Removing the hooks\n");
    for (const auto& process : processes_) {
      // Taken before DetachProcess, so the print below shows only the calls made while removing
      // the hooks, not those of the attach and MSAA stages again.
      std::size_t from = process->Hooks().Calls().size();
      auto outcome = plugins_.DetachProcess(*process);
      std::printf("  %u %s: hooks loaded now: %zu\n", process->Id(), WideToUtf8(process->Name()).c_str(),
                  process->Hooks().LoadedLibraries().size());
      PrintFailures(outcome);
      PrintHookCalls(*process, from);
    }
  }

  void Finalize() {
    std::printf("Finalize\n");
    for (const auto& failure : plugins_.Stop()) {
      std::printf("  %s\n", WideToUtf8(failure).c_str());
      status_ = 1;
    }
    // Stop can make plug-ins withdraw providers too; this last print keeps those notices in the
    // listing.
    PrintEditorNotices();
  }

  std::string NameOf(std::int32_t index) const {
    // Create goes through the table in order, so a plug-in's index in the plug-in host is also its
    // index in the table. Skipping an entry there would make the names printed here wrong.
    return WideToUtf8(table_.plugins[static_cast<std::size_t>(index)].name);
  }
  // Besides printing, this sets the run's status, so a stage that gets a HookOutcome must pass it
  // here for its failures to count.
  void PrintFailures(const TPluginHost::HookOutcome& outcome) {
    for (const auto& [index, why] : outcome.failed) {
      std::printf("      \"%s\": %s\n", NameOf(index).c_str(), WideToUtf8(why).c_str());
      status_ = 1;
    }
  }
  // The hook parameters the host passed on, from the `from`th.
  void PrintHookParameters(std::size_t from) {
    auto sent = host_.HookParameters().Received();
    for (std::size_t i = from; i < sent.size(); ++i)
      std::printf("  hook parameter %s = %s\n", GuidToString(sent[i].key).c_str(), ValueText(sent[i].value).c_str());
  }

  TestHost& host_;
  IcvPluginRegistrator* registrator_;
  const RegistratorTable& table_;
  TPluginHost plugins_;
  // In the order of SampleProcesses. ChangeMsaaSettings pairs this list with its saved counts by
  // index, so it must not be reordered or shortened in between.
  std::vector<ComPtr<TProcess>> processes_;
  int status_ = 0;
  // How many of the host's editor notices have been printed; PrintEditorNotices alone moves it.
  std::size_t editorNotices_ = 0;
};

int DrivePlugins(IcvPluginRegistrator* registrator) {
  RegistratorTable table = ReadRegistratorTable(registrator);
  PrintTable(table);
  TestHostOptions options;
  options.interactive = false;
  TestHost host(options);
  // The run is a temporary that ends with this statement, before host and table are destroyed, so
  // its references stay valid throughout.
  return PluginsRun(host, registrator, table).Run();
}

}  // namespace

int DriveModulePlugins(const std::string& modulePath) {
  LoadedModule module(modulePath);
  std::printf("Loaded module %s\n", module.Path().c_str());
  auto get = module.ExportAs<GetPluginRegistratorProc>("GetPluginRegistrator");
  if (!get) {
    std::fprintf(stderr, "pwhost: the module does not export GetPluginRegistrator\n");
    return 1;
  }
  int status = 0;
  {
    // The inner block exists to release the registrator at its end. Its Release is code of the
    // module, so it has to run before the module is unloaded below.
    ComPtr<IcvPluginRegistrator> registrator;
    HRESULT hr = get(registrator.Put());
    if (Failed(hr) || !registrator) {
      // A success code with no registrator is a failure too; E_POINTER then supplies the text,
      // while the code in parentheses is the one the module returned.
      std::fprintf(stderr, "pwhost: GetPluginRegistrator failed (%s): %s\n", HexCode(hr).c_str(),
                   WideToUtf8(FailureText(Failed(hr) ? hr : E_POINTER)).c_str());
      status = 1;
    } else {
      status = DrivePlugins(registrator.Get());
    }
  }
  // The export is optional: without it the step is skipped and the status stays as it is. It runs
  // after the registrator is released and before Unload, while the module's code is still there to
  // be called.
  if (auto disconnect = module.ExportAs<DisconnectExposedObjectsProc>(kDisconnectExposedObjectsExport))
    disconnect(WordTrue, 5000);
  // A module that stays mapped is only mentioned in the output; the status reports the plug-ins'
  // run alone.
  bool gone = module.Unload();
  std::printf("Unloaded module%s\n", gone ? "" : " (still mapped by another user)");
  return status;
}

}  // namespace pw::host
