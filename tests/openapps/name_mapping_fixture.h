// A test host with a current project whose name mapping is published, helpers that build small
// object trees of test objects for the mapping to read, and an object tree that forwards to the
// host's own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/host/module_proxy.h"
#include "core/options/options_name_pool.h"
#include "host/common/com_support.h"
#include "host/name_mapping.h"
#include "host/node_type_registry.h"
#include "host/tree/object_tree.h"
#include "host/settings.h"
#include "host/test_host.h"
#include "openapps/namemapping/name_mapping.h"
#include "platform/com/comobject.h"
#include "tests/support/build_paths.h"

namespace pw {

// An object tree that hands every call to the host's own; a test overrides the calls it watches
// or spoils.
class TForwardingSysManager : public Implements<ComObject, IpwSysManager> {
 public:
  explicit TForwardingSysManager(IpwSysManager* inner) : inner_(inner) {}
  HRESULT GetRoot(IpwSysNode** root) override { return inner_->GetRoot(root); }
  HRESULT GetWindowNode(std::int32_t w, IpwSysNode** node) override { return inner_->GetWindowNode(w, node); }
  HRESULT GetObjectAtPoint(std::int32_t x, std::int32_t y, IpwSysNode** node) override {
    return inner_->GetObjectAtPoint(x, y, node);
  }
  // The arguments are passed on unchanged and in order, so an override that records or alters them
  // sees what the caller asked for.
  HRESULT VisitNodes(IpwSysNode* root, IpwSysNodeVisitor* visitor, std::uint8_t* data, std::int32_t a,
                     std::int32_t depth, std::int32_t b) override {
    return inner_->VisitNodes(root, visitor, data, a, depth, b);
  }
  HRESULT GetManager(IcvBaseManager** manager) override { return inner_->GetManager(manager); }
  PW_SYS_MANAGER_RESERVED
  HRESULT FindByIdentification(IpwSysNode* start, VARIANT_BOOL startOnly, const VARIANT& names, const VARIANT& values,
                               std::int32_t flags, IUnknown** object) override {
    return inner_->FindByIdentification(start, startOnly, names, values, flags, object);
  }

 private:
  ComPtr<IpwSysManager> inner_;
};

class NameMappingTest : public ::testing::Test {
 protected:
  // The order counts: the name pool and the folder override are in place before the host is built,
  // and the project, which needs the host's manager, comes after it. The destructor takes things
  // down largely in reverse.
  NameMappingTest() {
    StartOptionsNamePool();
    SetHostExeFolderOverride(Utf8ToWide(test::HostDir()));
    host::TestHostOptions options;
    options.interactive = false;
    host = std::make_unique<host::TestHost>(options);
    // One fresh key serves both as the project's key and as part of the folder name, so tests
    // don't share either.
    GUID key{};
    CreateGuid(key);
    // substr(1, 8) skips the first character of the key's text and takes the next eight. The
    // process id is added to keep test processes running side by side apart.
    folder = std::filesystem::temp_directory_path() /
             ("pw-namemapping-" + WideToUtf8(GuidToWideString(key)).substr(1, 8) + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    project = MakeObject<host::THostProject>(nullptr, key);
    project->Initialize(host->Manager());
    project->ReloadFromFileName(Utf8ToWide((folder / "Project.pwp").string()), false);
    host->Projects().SetDefaultProject(project->AsNode());
    mappings = std::make_unique<host::TNameMappings>(*host);
    // The root's name is the first part of the mapped paths, which is why the tests expect items
    // such as "Sys.Process".
    host->Sys().SetProperty(keys::kNodeNameText, OleVariant(u"Sys"));
  }
  ~NameMappingTest() override {
    // The mappings were built on *host, so they go before it. The project stops being the default
    // before it is finalized, and the host outlives both.
    mappings.reset();
    host->Projects().SetDefaultProject(nullptr);
    project->Finalize();
    project = nullptr;
    host.reset();
    StopHelperModules();
    SetHostExeFolderOverride(u"");
    // With an error code remove_all reports failure without throwing, which matters in a
    // destructor. A folder that can't be deleted is simply left.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    StopOptionsNamePool();
  }

  GUID ProjectKey() { return project::GetProjectKey(project->AsNode()); }
  // Creates the repository under the current project's key. Tests that only build chains call it
  // too and drop the result.
  ComPtr<host::TNameMappingRepository> Publish() { return mappings->Publish(ProjectKey()); }
  void SetProviders(bool on) {
    host->Settings().DefineSetting(kIdentificationProviderSetting, host::kSettingBoolean, u"Providers", OleVariant(on));
  }

  // A node named Name(args) with the name property and script members given; its own
  // identification lists `identify` (names read as they are).
  ComPtr<host::TSysNode> Add(host::TSysNode& parent, WideStringView name,
                             std::vector<std::pair<WideString, OleVariant>> members = {},
                             std::vector<WideString> identify = {}) {
    // The node's own arguments stay empty. The text the mapping takes names from is the separate
    // name property set below, so siblings may carry the same name.
    auto node = parent.AddChild(name, {});
    node->SetProperty(keys::kNodeNameText, OleVariant(name));
    for (auto& [member, value] : members) node->SetMemberValue(member, value);
    if (!identify.empty()) {
      // Attached only when names are given. A node without it, and without a provider in use, ends
      // up with no identification properties in its chain level.
      auto own = MakeObject<host::THostNodeIdentification>();
      for (auto& n : identify) own->properties.emplace_back(n, n);
      node->SetInterfaceObject(IpwNodeIdentification::iid, static_cast<IpwNodeIdentification*>(own.Get()));
    }
    return node;
  }
  // Gives the node an identification provider.
  ComPtr<host::THostIdentificationProvider> Provide(host::TSysNode& node, std::vector<WideString> names,
                                                    std::vector<WideString> extra = {}, bool search = true,
                                                    bool root = false) {
    // The identification names are the ones compared first, and the extra names are there to tell
    // nodes apart when those collide. search asks for the collision search from this node, and
    // root marks the node as a place where such a search may start.
    auto provider = MakeObject<host::THostIdentificationProvider>();
    provider->identificationNames = std::move(names);
    provider->extraNames = std::move(extra);
    provider->searchCollisions = search;
    provider->isSearchRoot = root;
    auto services = MakeObject<host::THostNodeServices>();
    // The provider is reached in two steps: the node gives out its services, and the services give
    // out the provider under its interface id.
    services->Set(IpwIdentificationProvider::iid, static_cast<IpwIdentificationProvider*>(provider.Get()));
    node.SetInterfaceObject(IpwSysNodeServices::iid, static_cast<IpwSysNodeServices*>(services.Get()));
    return provider;
  }
  // The cast fixes the route through IpwSysNodeEx, so the tests hand over a node under the same
  // interface pointer each time.
  static IpwSysNode* AsNode(host::TSysNode* node) { return static_cast<IpwSysNodeEx*>(node); }

  std::filesystem::path folder;
  std::unique_ptr<host::TestHost> host;
  ComPtr<host::THostProject> project;
  std::unique_ptr<host::TNameMappings> mappings;
};

}  // namespace pw
