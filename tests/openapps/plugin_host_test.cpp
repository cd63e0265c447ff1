// The host's side of plug-ins: a plug-in that fails one step is reported with its reason, and
// the other plug-ins go on.
#include <gtest/gtest.h>

#include "host/plugin_host.h"
#include "openapps/extensions/node_builder.h"
#include "openapps/plugin_base.h"
#include "platform/automation/bstr.h"
#include "openapps_fixture.h"

namespace pw {
namespace {

// Which steps of a test plug-in fail.
struct Failing {
  // With all flags false every step succeeds. Each flag makes one step fail, and they can be
  // combined.
  bool install = false, remove = false, notify = false, finalize = false;
};

// Plug-ins also offer a list of project item types (an empty one).
class TStepPlugin final : public Implements<TcvBasePlugin, IpwOpenAppHookProvider, IpwProjectItemTypeProvider> {
 public:
  // The flags are copied, so the plug-in does not depend on the registrator's row once it is made.
  TStepPlugin(const GUID& key, Failing failing) : key_(key), failing_(failing) {}
  HRESULT GetKey(GUID* key) override { return TcvBasePlugin::GetKey(key); }
  HRESULT IsProcessSupported(IpwProcess*, VARIANT_BOOL* supported) override {
    *supported = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT InstallHook(IpwProcess*) override { return Step(failing_.install, u"the hook cannot be loaded"); }
  HRESULT RemoveHook(IpwProcess*) override { return Step(failing_.remove, u"the hook cannot be unloaded"); }
  // With a count of zero there is no valid index or type to ask for, so the other item type
  // methods simply refuse.
  HRESULT GetItemTypeCount(std::int32_t* count) override { return *count = 0, S_OK; }
  HRESULT CreateItem(const GUID&, const GUID&, IpwProjectNodeConfigInfo*, IUnknown*, IpwProjectNode*,
                     IpwProjectNode**) override {
    return E_NOTIMPL;
  }
  HRESULT AddNewItem(IpwProjectNode*, const GUID&, BSTR, IpwProjectNode**) override { return E_NOTIMPL; }
  HRESULT GetItemTypeInfo(std::int32_t, IpwProjectNodeInfo**) override { return E_INVALIDARG; }

 protected:
  GUID DoGetKey() override { return key_; }
  void DoNotify(std::int32_t) override {
    // The exception leaves through the base's Notify, and the test expects its text to come back
    // as the reason for the failure.
    if (failing_.notify) throw Exception(u"the notification was refused");
  }
  void DoFinalize() override {
    // The base's part runs before the throw, so a plug-in that reports a failed stop has still
    // done its normal clean-up.
    TcvBasePlugin::DoFinalize();
    if (failing_.finalize) throw Exception(u"the plug-in cannot stop");
  }

 private:
  // Exceptions must not cross a COM interface. SafeCall turns this one into a failure result, and
  // its text reaches the host, which puts the step in front: "InstallHook: the hook cannot be
  // loaded".
  HRESULT Step(bool fails, const char16_t* why) {
    return SafeCall([&] {
      if (fails) throw Exception(why);
    });
  }

  GUID key_;
  Failing failing_;
};

// A registrator over the test plug-ins, one row each.
class TStepRegistrator final : public TTestRegistrator {
 public:
  explicit TStepRegistrator(std::vector<Failing> plugins) : failing_(std::move(plugins)) {
    for (std::size_t i = 0; i < failing_.size(); ++i) {
      GUID key{};
      // Counting from 1 gives each row its own key and keeps the first one from being the null
      // GUID.
      key.Data1 = static_cast<std::uint32_t>(i + 1);
      // The row keeps a pointer into failing_, which CreatePluginInstance later casts back to the
      // same type. The vector must not grow or be replaced after this loop, or those pointers
      // would dangle.
      AddPlugin({key, u"step", u"", u"", u"", 1, 0}, &failing_[i], true);
    }
  }

 protected:
  ComPtr<IcvPlugin> CreatePluginInstance(const TPluginDescription& d) override {
    auto made = MakeObject<TStepPlugin>(d.key, *static_cast<const Failing*>(d.data));
    return ComPtr<IcvPlugin>(made.Get());
  }

 private:
  std::vector<Failing> failing_;
};

using Failures = std::vector<std::pair<std::int32_t, WideString>>;

TEST_F(OpenAppsTest, PluginHostReportsEachFailingStepAndGoesOnWithTheOthers) {
  Failing fine, failsInstall, failsRemoveAndFinalize, failsNotify;
  failsInstall.install = true;
  failsRemoveAndFinalize.remove = failsRemoveAndFinalize.finalize = true;
  failsNotify.notify = true;
  auto registrator = MakeObject<TStepRegistrator>(std::vector<Failing>{fine, failsInstall, failsRemoveAndFinalize, failsNotify});
  host::TPluginHost plugins(*host);
  const char16_t* names[] = {u"fine", u"no install", u"no remove", u"no notify"};
  // Plug-ins are created in row order, so the indexes expected below are 0 for fine, 1 for no
  // install, 2 for no remove and 3 for no notify.
  for (std::int32_t i = 0; i < 4; ++i) ASSERT_EQ(plugins.Create(registrator.Get(), i, names[i]).created, S_OK);
  // Taken before Start to have a level to compare with. Each of the four plug-ins adds a list
  // although its list has no types in it.
  auto lists = host->Projects().ItemTypeLists().size();
  ASSERT_EQ(plugins.Start(), 0u);
  // The item types of the running plug-ins join the registry's lists until they stop.
  EXPECT_EQ(host->Projects().ItemTypeLists().size(), lists + 4);

  auto process = AddProcess(21, u"app.exe", {}, {});
  auto attached = plugins.AttachProcess(*process);
  // The failure of plug-in 1 does not keep 2 and 3 from installing their hooks.
  EXPECT_EQ(attached.done, (std::vector<std::int32_t>{0, 2, 3}));
  EXPECT_EQ(attached.failed, (Failures{{1, u"InstallHook: the hook cannot be loaded"}}));

  // The result is the number of plug-ins that failed. A failed notification also ends the
  // plug-in's running state.
  EXPECT_EQ(plugins.Notify(1), 1u);
  EXPECT_EQ(plugins.Plugins()[3].error, u"Notify: the notification was refused");
  EXPECT_FALSE(plugins.Running(plugins.Plugins()[3]));

  // The plug-in that stopped taking part still removes the hook it installed.
  auto detached = plugins.DetachProcess(*process);
  // Plug-in 1 is in neither list because it never installed a hook, so there is nothing for it to
  // remove.
  EXPECT_EQ(detached.done, (std::vector<std::int32_t>{0, 3}));
  EXPECT_EQ(detached.failed, (Failures{{2, u"RemoveHook: the hook cannot be unloaded"}}));
  EXPECT_TRUE(plugins.DetachProcess(*process).done.empty());  // nothing is removed twice

  // Each text is made of the plug-in's name, the step and the reason. The failure does not
  // interrupt the stop: the plug-in list is emptied and all four item type lists are withdrawn.
  EXPECT_EQ(plugins.Stop(), (std::vector<WideString>{u"no remove: Finalize: the plug-in cannot stop"}));
  EXPECT_TRUE(plugins.Plugins().empty());
  EXPECT_EQ(host->Projects().ItemTypeLists().size(), lists);
}

// A builder that counts the nodes it was offered.
class TCountingBuilder final : public TpwSysNodeBuilder {
 public:
  using TpwSysNodeBuilder::TpwSysNodeBuilder;
  int offered = 0;

 protected:
  void DoExtendNode(IpwExtensibleSysNode*) override { ++offered; }
  bool DoOperation7(IUnknown*) override { return false; }
};

const GUID kWidgetType = MakeGuid("{7A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9}");

// A plug-in with one builder and one object type ("Widget").
class TBuilderPlugin final
    : public Implements<TcvBasePlugin, IpwSysNodeBuilderProvider, IpwSubProviderList, IpwObjectTypeDescriptor> {
 public:
  explicit TBuilderPlugin(const GUID& key) : key_(key) {}
  HRESULT GetKey(GUID* key) override { return TcvBasePlugin::GetKey(key); }
  // IpwSysNodeBuilderProvider
  HRESULT GetProviderKey(GUID* key) override { return *key = key_, S_OK; }
  std::int32_t GetBuilderCount() override { return 1; }
  HRESULT GetBuilder(std::int32_t index, IpwSysNodeBuilder** builder) override {
    return SafeCall([&] {
      if (index != 0) OleError(E_INVALIDARG);
      // The builder is made on first request, because Manager() is null until Initialize has run.
      // Keeping it means that later calls return the same object and its count covers all nodes
      // offered.
      if (!builder_) builder_ = MakeObject<TCountingBuilder>(Manager(), key_, GUID_NULL);
      *builder = builder_.Get();
      (*builder)->AddRef();
    });
  }
  std::int32_t BuilderProviderOperation6() override { return 0; }
  HRESULT BuilderProviderOperation7(IUnknown** object) override { return *object = nullptr, S_OK; }
  // IpwSubProviderList: the one descriptor, itself.
  std::int32_t GetCount() override { return 1; }
  VARIANT_BOOL GetItem(std::int32_t index, IUnknown** item) override {
    *item = nullptr;
    // The out pointer was cleared first, so an index out of range leaves null and not an old
    // value. Index 0 hands out this object with a reference the caller has to release.
    if (index != 0) return VARIANT_FALSE;
    *item = static_cast<IpwObjectTypeDescriptor*>(this);
    (*item)->AddRef();
    return VARIANT_TRUE;
  }
  // IpwObjectTypeDescriptor
  HRESULT GetTypeKey(GUID* key) override { return *key = kWidgetType, S_OK; }
  // The string is newly allocated on each call and belongs to the caller, who frees it.
  HRESULT GetTypeName(BSTR* name) override { return *name = SysAllocString(u"Widget"), S_OK; }
  HRESULT GetOrder(std::int32_t* order) override { return *order = 0, S_OK; }
  HRESULT GetTag(std::int32_t* tag) override { return *tag = 0, S_OK; }
  HRESULT SetTag(std::int32_t) override { return S_OK; }
  HRESULT GetBitmap(std::int32_t* bitmap) override { return *bitmap = 0, S_OK; }

  // Public so that the test can read the count. It stays empty until the host asks for the
  // builder.
  ComPtr<TCountingBuilder> builder_;

 protected:
  GUID DoGetKey() override { return key_; }

 private:
  GUID key_;
};

class TBuilderRegistrator final : public TTestRegistrator {
 public:
  TBuilderRegistrator() {
    AddPlugin({MakeGuid("{7A1B2C3D-4E5F-4071-8293-A4B5C6D7E800}"), u"builders", u"", u"", u"", 1, 0}, nullptr, true);
  }
  // Holds a reference to the plug-in made last. It keeps the plug-in and its builder alive after
  // the host has stopped, when the test still reads the count.
  ComPtr<TBuilderPlugin> made;

 protected:
  ComPtr<IcvPlugin> CreatePluginInstance(const TPluginDescription& d) override {
    made = MakeObject<TBuilderPlugin>(d.key);
    return ComPtr<IcvPlugin>(made.Get());
  }
};

// Starting the plug-ins fills the object tree's type registry from their object-type
// descriptors and hands their builders every node: the nodes there, and those added later.
TEST_F(OpenAppsTest, PluginHostRegistersObjectTypesAndBuilders) {
  auto registrator = MakeObject<TBuilderRegistrator>();
  host::TPluginHost plugins(*host);
  ASSERT_EQ(plugins.Create(registrator.Get(), 0, u"builders").created, S_OK);
  auto registry = QueryAs<IpwObjectTypeRegistry>(static_cast<IpwSysManager*>(&host->ObjectTree()));
  BString name;
  // Set to true beforehand, so that the false below shows the registry wrote it. An unknown type
  // is an answer with S_OK, not an error.
  VARIANT_BOOL found = VARIANT_TRUE;
  ASSERT_EQ(registry->FindTypeName(kWidgetType, name.Put(), &found), S_OK);
  EXPECT_EQ(found, VARIANT_FALSE);

  ASSERT_EQ(plugins.Start(), 0u);
  ASSERT_EQ(registry->FindTypeName(kWidgetType, name.Put(), &found), S_OK);
  EXPECT_EQ(found, VARIANT_TRUE);
  EXPECT_EQ(name.View(), u"Widget");
  auto& builder = *registrator->made->builder_;
  EXPECT_EQ(builder.offered, 1);  // Sys
  host->Sys().AddChild(u"Widget");
  EXPECT_EQ(builder.offered, 2);
  plugins.Stop();
  host->Sys().AddChild(u"Later");
  // The count stays at 2 although a third node was added: stopping the plug-ins takes their
  // builders out of the tree.
  EXPECT_EQ(builder.offered, 2);
}

}  // namespace
}  // namespace pw
