/*
 * Runs picks against a host built for this one call and prints what they hit. Without points it
 * lists the pickable objects; otherwise each point is fed in as simulated input, the picked node
 * is looked up in the object tree and, if asked for, mapped into a scratch project. The host, the
 * registered resources, the project and its folder live as long as the call, and guard objects
 * clear them away on early returns and exceptions, so the order of the declarations matters.
 */
#include "openapps/host/sample_picks.h"

#include <unistd.h>

#include <filesystem>
#include <optional>

#include "core/options/options_name_pool.h"
#include "host/name_mapping.h"
#include "host/node_type_registry.h"
#include "host/samples/sample_desktop.h"
#include "host/settings.h"
#include "host/test_host.h"
#include "openapps/module_resources.h"
#include "openapps/namemapping/name_mapping.h"
#include "openapps/namemapping/pick.h"
#include "platform/kernel/kernel.h"
#include "platform/rtl/strings.h"
#include "platform/ui/message_layer.h"
#include "platform/ui/resources.h"
#include "project/nodes/project_helpers.h"
#include "project/storage/node_storage.h"
#include "platform/rtl/exceptions.h"

namespace pw::host {

namespace {

// Only texts get quotes, so the text "5" and the number 5 print differently. A value that cannot
// be turned into text prints as ? and does not stop the rest of the line.
std::string ValueText(const OleVariant& value) {
  if (value.IsEmpty()) return "Empty";
  if (value.IsNull()) return "Null";
  try {
    if (value.Type() == VT_BSTR) return "\"" + WideToUtf8(value.AsString()) + "\"";
    return WideToUtf8(value.AsString());
  } catch (...) {
    return "?";
  }
}

// A pickable object: of the tested-window type, not of pwhost's own process, not the screen
// panel.
bool Pickable(TSysNode& node) {
  GUID type{};
  node.GetObjectTypeKey(&type);
  if (type != kTestedWindowTypeKey) return false;
  if (node.MemberValue(u"WndClass").Type() == VT_BSTR && node.MemberValue(u"WndClass").AsString() == kScreenPanelClass)
    return false;
  // Climbs from the node itself to the nearest one that both answers a process id and is a process
  // object; a window may answer an id without being the process. That first hit decides, and a
  // node with no process above it counts as pickable.
  for (auto at = ComPtr<TSysNode>(&node); at; at = at->Parent()) {
    std::int32_t id = 0;
    if (Succeeded(at->GetProcessId(&id)) && QueryAs<IpwSysObjectProcess>(static_cast<IpwSysNodeEx*>(at.Get())))
      return static_cast<DWORD>(id) != GetCurrentProcessId();
  }
  return true;
}

}  // namespace

int PickOnSampleDesktop(const std::vector<ScreenPoint>& points, bool map, std::FILE* out, std::FILE* err) {
  TOptionsNamePoolScope names;
  TestHostOptions options;
  options.interactive = false;
  TestHost host(options);
  RegisterModuleResources(&ModuleResourceTable());
  // Declared after the host and therefore destroyed before it, so the input source and the
  // resource table are withdrawn while the host still exists.
  struct Unregister {
    ~Unregister() {
      SetInputSource(nullptr);
      RegisterModuleResources(nullptr);
    }
  } unregister;
  AddSampleDesktop(host);

  // The listing ends the call here, so the map flag has no effect without points and no project is
  // made.
  if (points.empty()) {
    for (const auto& [node, rect] : host.ObjectTree().ScreenObjects()) {
      if (!Pickable(*node)) continue;
      std::fprintf(out, "%d %d %d %d\t%s\n", rect.left, rect.top, rect.right, rect.bottom,
                   WideToUtf8(node->FullNameText()).c_str());
    }
    return 0;
  }

  std::optional<TNameMappings> mappings;
  ComPtr<THostProject> project;
  std::filesystem::path folder;
  // The scratch folder of the mapping's project goes with the command, on every road.
  struct Scratch {
    // References, because both are still empty at this point and get their values later. The
    // project is finalized before its folder is deleted under it; after a normal end it is null
    // already and just the folder is left to remove.
    std::filesystem::path& folder;
    ComPtr<THostProject>& project;
    ~Scratch() {
      if (project) project->Finalize();
      project = nullptr;
      std::error_code ignored;
      if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
  } scratch{folder, project};
  if (map) {
    GUID key{};
    OleCheck(CreateGuid(key));
    // The process id and eight characters of the new key keep runs apart that happen at the same
    // time. The substring starts at 1 to pass over the opening character of the GUID text.
    folder = std::filesystem::temp_directory_path() /
             ("pwhost-pick-" + std::to_string(getpid()) + "-" + WideToUtf8(GuidToWideString(key)).substr(1, 8));
    std::filesystem::create_directories(folder);
    project = MakeObject<THostProject>(nullptr, key);
    OleCheck(project->Initialize(host.Manager()));
    // A project whose file could not be written (a full disk) is no project to map into.
    const std::filesystem::path file = folder / "Pick.pwp";
    std::error_code ec;
    if (!project->ReloadFromFileName(Utf8ToWide(file.string()), false) || !std::filesystem::is_regular_file(file, ec)) {
      host.Messenger().PrintTexts(err);
      const WideString why = project->FileStorage() ? project->FileStorage()->SaveFailure() : WideString();
      std::fprintf(err, "the project in %s was not made%s%s\n", folder.string().c_str(), why.empty() ? "" : ": ",
                   WideToUtf8(WithLineFeeds(why)).c_str());
      return 1;
    }
    host.Projects().SetDefaultProject(project->AsNode());
    // The chain build asks identification providers only when this setting reads as a Boolean
    // True, so it has to be defined before the first pick is mapped.
    host.Settings().DefineSetting(kIdentificationProviderSetting, kSettingBoolean, u"Identification providers",
                                  OleVariant(true));
    mappings.emplace(host);
  }

  int result = 0;
  ComPtr<IpwMapSysNodeResult> previous;
  for (const auto& p : points) {
    // Limits the source to one event per point: the first request gets the release, the next one
    // is answered with false.
    bool fed = false;
    SetInputSource([&](InputEvent& e) {
      if (fed) return false;
      fed = true;
      e = {InputEvent::Kind::LeftUp, p.x, p.y, 0, 0};  // the pointer moves there and the button is released
      return true;
    });
    ComPtr<IpwSysNode> node;
    PickSysNodeOnScreen(host.Manager(), node);
    auto picked = node ? host.ObjectTree().Root()->FindByKey(GetNodeKey(node.Get())) : nullptr;
    if (!picked) {
      std::fprintf(out, "%s\tnothing picked\n", FormatScreenPoint(p).c_str());
      result = 1;
      continue;
    }
    std::fprintf(out, "%s\t%s\n", FormatScreenPoint(p).c_str(), WideToUtf8(picked->FullNameText()).c_str());
    if (!map) continue;
    try {
      // Inside the try, so a failure in finishing the previous point's items is reported against
      // the present point and the loop goes on.
      if (previous) OleCheck(previous->ProcessMappedItems());
      ComPtr<IpwMapSysNodeResult> mapped;
      CreateMapSysNodeResult(host.Manager(), node.Get(), mapped);
      auto repository = mappings->Repository(project::GetProjectKey(project->AsNode()));
      for (const auto& item : MappedItemsOf(mapped.Get())) {
        auto* own = dynamic_cast<TNameMappingItem*>(item.Get());
        if (!own) continue;
        std::string props;
        for (const auto& property : own->Identification().Properties())
          props += (props.empty() ? "" : " ") + WideToUtf8(property.name) + "=" + ValueText(property.value);
        auto alias = repository ? repository->AliasOf(own) : nullptr;
        std::fprintf(out, "  item %s\t%s\tsearch root: %s\talias: %s\n", WideToUtf8(own->Path()).c_str(), props.c_str(),
                     own->UnderSearchRoot() ? "yes" : "no", alias ? WideToUtf8(alias->Name()).c_str() : "-");
      }
      if (MappedItemsOf(mapped.Get()).empty()) std::fprintf(out, "  mapped already\n");
      previous = mapped;
    } catch (const std::exception& e) {
      std::fprintf(err, "%s: not mapped: %s\n", FormatScreenPoint(p).c_str(), ExceptionText(e).c_str());
      result = 1;
    }
  }
  if (map) {
    // Users go before what they use: the result and the mappings are released first, then the host
    // stops naming the project as its default, and only then is the project finalized.
    previous = nullptr;
    mappings.reset();
    host.Projects().SetDefaultProject(nullptr);
    project->Finalize();
    project = nullptr;
  }
  return result;
}

}  // namespace pw::host
