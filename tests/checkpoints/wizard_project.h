// A project of the plug-in's item types for the wizard and command tests: a host without dialogs (or with,
// for a wizard that runs), the plug-in started, a project file made by `pwhost checkpoint add`
// (accessibility elements by name; comparison elements from a small page) and opened as the
// host's default project.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "checkpoints/web_checkpoints_plugin.h"
#include "core/options/options_name_pool.h"
#include "host/node_type_registry.h"
#include "host/test_host.h"
#include "platform/com/guid.h"
#include "platform/rtl/strings.h"
#include "tests/support/module_library.h"
#include "tests/support/scratch_dir.h"
#include "tests/checkpoints/checkpoint_run.h"

namespace pw::checkpoints {

class WizardProject : public ::testing::Test {
 protected:
  void StartHost(bool interactive) {
    StartOptionsNamePool();
    started_ = true;
    host::TestHostOptions o;
    o.interactive = interactive;
    host_ = std::make_unique<host::TestHost>(o);
    library_ = std::make_unique<web::test::ScopedModuleLibrary>();
    plugin_ = CreateWebCheckpointsPlugin();
    ASSERT_EQ(plugin_->Initialize(host_->Manager()), S_OK);
    types_ = QueryAs<IpwProjectItemTypeProvider>(plugin_.Get());
    host_->Projects().AddItemTypes(types_.Get());
  }
  void TearDown() override {
    if (project_) {
      host_->Projects().SetDefaultProject(nullptr);
      project_->Finalize();
    }
    project_ = nullptr;
    if (host_) {
      host_->Projects().RemoveItemTypes(types_.Get());
      plugin_->Finalize();
    }
    plugin_ = nullptr;
    types_ = nullptr;
    library_.reset();
    host_.reset();
    if (started_) StopOptionsNamePool();
  }
  // A project file with these accessibility and comparison elements, made by `pwhost checkpoint
  // add` in this process. Made before StartHost: the modal forms take the queued UI actions of
  // the host made last.
  std::string MakeProject(const std::vector<std::string>& accessibility, const std::vector<std::string>& comparison) {
    const std::string file = dir_.Utf8File("p/P.pwp");
    for (const auto& name : accessibility) {
      const CommandRun r = Command({"add", file, "accessibility", name, "--page", "Sys.Page"});
      EXPECT_EQ(r.code, 0) << r.err;
    }
    if (!comparison.empty()) {
      const std::string html = dir_.Utf8File("page.html");
      std::ofstream(html) << "<html><body><a href=\"x\">x</a></body></html>";
      for (const auto& name : comparison) {
        const CommandRun r = Command({"add", file, "comparison", name, "--page", "Sys.Page", "--html", html});
        EXPECT_EQ(r.code, 0) << r.err;
      }
    }
    return file;
  }
  // Opens the file (a missing one: an empty project) as the host's default project.
  void Open(const std::string& file) {
    GUID key{};
    CreateGuid(key);
    project_ = MakeObject<host::THostProject>(nullptr, key);
    project_->Initialize(host_->Manager());
    if (std::filesystem::exists(file)) {
      ASSERT_TRUE(project_->ReloadFromFileName(Utf8ToWide(file), false));
    }
    host_->Projects().SetDefaultProject(project_->AsNode());
  }
  IpwProjectNode* Project() { return project_->AsNode(); }
  IcvBaseManager* Manager() { return host_->Manager(); }

  bool started_ = false;  // the options name pool, by StartHost
  std::unique_ptr<host::TestHost> host_;
  std::unique_ptr<web::test::ScopedModuleLibrary> library_;
  ComPtr<IcvPlugin> plugin_;
  ComPtr<IpwProjectItemTypeProvider> types_;
  ComPtr<host::THostProject> project_;
  pw::test::ScratchDir dir_;
};

}  // namespace pw::checkpoints
