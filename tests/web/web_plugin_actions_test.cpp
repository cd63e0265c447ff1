// The Web Testing plug-in's action points and its Flash local connection, driven by the host's
// plug-in side: the seven dynamic-identifier actions registered under the plug-in key and
// listed in the provider's order, each run as the host's menu runs it (updated first, a disabled
// one not run), bad calls; the connection started at Initialize with the host's major version
// and gone after Finalize.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

#include "core/host/host_settings.h"
#include "core/host/module_proxy.h"
#include "host/plugin_host.h"
#include "host/test_host.h"
#include "openapps/registrator.h"
#include "platform/rtl/strings.h"
#include "web/plugin/web_testing_plugin.h"
#include "web/settings/dynamic_ids.h"
#include "tests/support/build_paths.h"

namespace {

using namespace pw;
using namespace pw::web;

// A registrator of the one plug-in, made with the parts the test chooses.
class TWebRegistrator final : public TcvBaseExtensionRegistrator {
 public:
  // The description carries the plug-in's key, under which the tests later look up its registered
  // actions.
  explicit TWebRegistrator(TpwWebTestingParts parts) : parts_(std::move(parts)) {
    AddPlugin({keys::kWebTestingPlugin, u"Web Testing", u"", u"", u"", 1, 0}, nullptr, true);
  }
  // Keeps the concrete object reachable and alive, so a test can still question the plug-in after
  // the host has stopped it.
  ComPtr<TpwWebTestingPlugin> made;

 protected:
  ComPtr<IcvPlugin> CreatePluginInstance(const TPluginDescription&) override {
    made = MakeObject<TpwWebTestingPlugin>(parts_);
    return ComPtr<IcvPlugin>(made.Get());
  }
  // The remaining overrides give neutral answers: a null key and two lists of length zero.
  GUID DoGetKey() override { return GUID_NULL; }
  WideString DoGetName() override { return u"test"; }
  std::int32_t DoGetListACount() override { return 0; }
  GUID DoGetListAItem(std::int32_t) override { return GUID_NULL; }
  std::int32_t DoGetListBCount() override { return 0; }
  GUID DoGetListBItem(std::int32_t) override { return GUID_NULL; }

 private:
  TpwWebTestingParts parts_;
};

// The process id keeps the shared names of test processes running side by side apart. Within one
// process the result is the same on each call.
std::u16string Prefix() { return Utf8ToWide("pwtest" + std::to_string(getpid()) + "_ProbewrightLCIntf"); }

class WebPluginActions : public ::testing::Test {
 protected:
  // The folder override comes before the host is created, and the plug-in host comes last because
  // it works on the finished test host.
  WebPluginActions() {
    SetHostExeFolderOverride(Utf8ToWide(pw::test::HostDir()));
    host::TestHostOptions options;
    options.interactive = true;
    options.folder = Utf8ToWide(pw::test::HostDir() + "/");
    // Read back by the connection test as the instance number.
    options.majorVersion = 12;
    host_ = std::make_unique<host::TestHost>(options);
    host_->Messenger().SetDefaultConfirmation(false);
    plugins_ = std::make_unique<host::TPluginHost>(*host_);
  }
  // Takes things down in reverse: the plug-in is stopped while its host still exists, then the
  // plug-in host goes, then the registrator with its reference to the plug-in. The test host
  // itself is destroyed after this body, as a member.
  ~WebPluginActions() override {
    if (plugins_) plugins_->Stop();
    plugins_ = nullptr;
    registrator_ = nullptr;
    StopHelperModules();
  }
  // The returned reference stays valid as long as registrator_ does, since its made member holds
  // the plug-in. EXPECT is used because ASSERT cannot return from a function with a result.
  TpwWebTestingPlugin& Start(TpwWebTestingParts parts = {}) {
    registrator_ = MakeObject<TWebRegistrator>(std::move(parts));
    EXPECT_EQ(plugins_->Create(registrator_.Get(), 0, u"Web Testing").created, S_OK);
    EXPECT_EQ(plugins_->Start(), 0u) << WideToUtf8(plugins_->Plugins()[0].error);
    return *registrator_->made.Get();
  }
  std::int32_t Rows() {
    auto table = FindDynamicIdTable(host_->Manager());
    // Stays -1 when there is no table, which cannot be mistaken for an empty one.
    std::int32_t rows = -1;
    if (table) table->GetRowCount(&rows);
    return rows;
  }

  // Declared first and so destroyed last, after the members that use it.
  std::unique_ptr<host::TestHost> host_;
  std::unique_ptr<host::TPluginHost> plugins_;
  ComPtr<TWebRegistrator> registrator_;
};

// Two lists are compared: the ids the plug-in host collected from the provider, and the actions
// found in the host under the plug-in's key.
TEST_F(WebPluginActions, TheHostRegistersTheSevenActionsUnderThePluginKeyAndListsThemInProviderOrder) {
  Start();
  const auto& p = plugins_->Plugins()[0];
  std::vector<GUID> expected;
  for (std::int32_t i = 0; i < 7; ++i) expected.push_back(GetDynamicIdActionId(i));
  EXPECT_EQ(p.actions, expected);
  const auto registered = host_->Actions().ActionsOf(keys::kWebTestingPlugin);
  // Stops here on a wrong count, because the loop below uses the same index for both lists.
  ASSERT_EQ(registered.size(), 7u);
  const auto descriptions = DynamicIdActionDescriptions();
  for (std::size_t i = 0; i < registered.size(); ++i) {
    GUID key{};
    registered[i]->GetKey(&key);
    EXPECT_EQ(key, descriptions[i].Key) << i;  // registration order
    EXPECT_EQ(registered[i]->Property(1).AsString(), descriptions[i].Caption) << i;
  }
}

// Property 0 of an action is its enabled state, so the test can tell an action that was disabled
// from one that ran without effect.
TEST_F(WebPluginActions, RunningAnActionUpdatesItFirstAndADisabledOneIsNotRun) {
  Start();
  auto table = FindDynamicIdTable(host_->Manager());
  ASSERT_TRUE(table);
  const std::int32_t rows = Rows();
  // At least one row is needed here: with the group added below there are two or more, so row 0
  // has somewhere to move down to.
  ASSERT_GT(rows, 0);

  EXPECT_TRUE(plugins_->RunAction(kDynamicIdAddGroup));
  EXPECT_EQ(Rows(), rows + 1);
  // The first row cannot move up: the update disables the action and nothing runs.
  ASSERT_EQ(table->SetCurrentRow(0), S_OK);
  EXPECT_FALSE(plugins_->RunAction(kDynamicIdMoveUp));
  EXPECT_EQ(host_->Actions().Find(kDynamicIdMoveUp)->Property(0).AsBool(), false);
  // The count still includes the added group and nothing else, so the refused move left the
  // table's size alone.
  EXPECT_EQ(Rows(), rows + 1);
  EXPECT_TRUE(plugins_->RunAction(kDynamicIdMoveDown));
  EXPECT_EQ(host_->Actions().Find(kDynamicIdMoveDown)->Property(0).AsBool(), true);

  // A key no plug-in provides.
  EXPECT_THROW(plugins_->RunAction(keys::kWebTestingPlugin), Exception);
}

TEST_F(WebPluginActions, BadCallsAnswerFailuresAndASecondRegistrationIsRefused) {
  auto& plugin = Start();
  IpwActionProvider* provider = &plugin;
  // Starts as a real key, so the GUID_NULL after the first call shows that the provider wrote to
  // it.
  GUID key = keys::kWebTestingPlugin;
  // Valid indexes run from 0 to 6. One past the end is no failure: the call succeeds and gives the
  // null key.
  EXPECT_EQ(provider->GetActionId(7, &key), S_OK);
  EXPECT_EQ(key, GUID_NULL);
  EXPECT_EQ(provider->GetActionId(-1, &key), S_OK);
  EXPECT_EQ(key, GUID_NULL);
  EXPECT_TRUE(Failed(provider->GetActionCount(nullptr)));
  GUID result{};
  std::int32_t code = -1;
  EXPECT_TRUE(Failed(provider->ExecuteAction(nullptr, OleVariant().Get(), &result, &code)));
  EXPECT_TRUE(Failed(provider->UpdateAction(nullptr)));
  // The actions exist: making them again fails, and nothing changes.
  IpwActionRegistrar* registrar = &plugin;
  // Start has already registered the actions, so this is the second attempt; the count after it
  // must still be 7, not 14.
  EXPECT_TRUE(Failed(registrar->RegisterActions()));
  EXPECT_EQ(host_->Actions().ActionsOf(keys::kWebTestingPlugin).size(), 7u);
  EXPECT_EQ(registrar->ActionRegistrarOperation5(), S_OK);
  EXPECT_EQ(registrar->ActionRegistrarOperation6(), S_OK);
}

TEST_F(WebPluginActions, TheFlashConnectionRunsFromInitializeToFinalizeWithTheHostsMajorVersion) {
  TpwWebTestingParts parts;
  // The factory receives the instance number from the plug-in and builds the connection under
  // names private to this process.
  parts.makeFlashConnection = [](std::int32_t instance) {
    TMacromediaLCOptions options;
    options.namePrefix = Prefix();
    options.flashName = Prefix() + u"_Flash";
    return std::make_unique<TMacromediaLCInterface>(instance, options);
  };
  auto& plugin = Start(std::move(parts));
  ASSERT_NE(plugin.FlashConnection(), nullptr);
  // 12 is the majorVersion set in the fixture, passed on through the factory's argument.
  EXPECT_EQ(plugin.FlashConnection()->Instance(), 12);
  // The state and the published name are read after this wait, not straight after the start.
  plugin.FlashConnection()->Wait();
  ASSERT_EQ(plugin.FlashConnection()->GetState(), TMacromediaLCInterface::State::Published);
  // Taken while the connection exists: after Stop the pointer is null and the name could no longer
  // be asked for.
  const std::string system = SharedMemorySystemName(plugin.FlashConnection()->PublishedName());
  // rfind with position 0 looks at the start alone, so this is a prefix test.
  EXPECT_EQ(system.rfind("/Global.pwtest", 0), 0u);
  // Opening without O_CREAT succeeds just when the object already exists, which proves that the
  // name was really published.
  const int fd = shm_open(system.c_str(), O_RDONLY, 0);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
  EXPECT_TRUE(plugins_->Stop().empty());
  // The plug-in object is still held by made; what Stop must have removed is its connection.
  EXPECT_EQ(registrator_->made->FlashConnection(), nullptr);
  // The same name no longer opens, so the shared memory object was unlinked and not merely closed.
  EXPECT_LT(shm_open(system.c_str(), O_RDONLY, 0), 0);
}

// Default parts hold no factory for the connection, and the plug-in starts without one.
TEST_F(WebPluginActions, WithoutAFlashPartThereIsNoConnection) {
  auto& plugin = Start();
  EXPECT_EQ(plugin.FlashConnection(), nullptr);
}

}  // namespace
