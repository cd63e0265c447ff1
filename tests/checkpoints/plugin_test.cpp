// The Web Checkpoints plug-in against the test host: its life with the editor providers, its
// points, the item types and CreateItem, the option it declares, and the editor providers'
// answers.
#include <gtest/gtest.h>

#include "checkpoints/accessibility_item.h"
#include "checkpoints/comparison_item.h"
#include "checkpoints/ui/ui_settings_manager.h"
#include "checkpoints/common/checkpoint_keys.h"
#include "checkpoints/item_types.h"
#include "checkpoints/web_checkpoints_plugin.h"
#include "core/options/options_name_pool.h"
#include "host/test_host.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "openapps/registrator.h"
#include "platform/automation/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/task_memory.h"
#include "tests/support/module_library.h"

namespace pw::checkpoints {
namespace {

// Ties the start and stop of the options name pool to a scope, so a test that holds one also stops
// the pool when a failed ASSERT leaves its body early.
struct NamePool {
  NamePool() { StartOptionsNamePool(); }
  ~NamePool() { StopOptionsNamePool(); }
};

// Members are built in the order written and destroyed in reverse, so the order matters: the pool
// starts before the host is built and stops after it is gone, and the plug-in reference is dropped
// first, while the host and the module library still stand. Each test gets its own fixture, so
// registrations in one host's log do not reach the next test.
class PluginTest : public ::testing::Test {
 protected:
  // Runs inside the initialiser of host_, when the members declared after it do not exist yet, so
  // it must not touch them.
  host::TestHostOptions Options() {
    host::TestHostOptions o;
    o.interactive = false;
    return o;
  }
  NamePool pool_;
  host::TestHost host_{Options()};
  web::test::ScopedModuleLibrary library_;
  ComPtr<TpwWebCheckpointsPlugin> plugin_ = MakeObject<TpwWebCheckpointsPlugin>();
};

// Builds the lines the host's log should hold: the verb, a space and the editor key as text, in
// the order of kWebCheckpointEditors. Comparing a whole log with it therefore checks the order and
// the number of calls too.
std::vector<WideString> EditorLines(WideStringView verb) {
  std::vector<WideString> lines;
  for (const auto& e : kWebCheckpointEditors) lines.push_back(WideString(verb) + u" " + GuidToWideString(e.editorKey));
  return lines;
}

// Takes the first list by value and appends to that copy, so the result is the first block
// followed by the second and neither argument of the caller changes.
std::vector<WideString> Concat(std::vector<WideString> a, const std::vector<WideString>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(PluginTest, NotifyFourWithdrawsTheEditorsOnceAndFinalizeDoesNothingMore) {
  GUID key{};
  ASSERT_EQ(plugin_->GetKey(&key), S_OK);
  EXPECT_EQ(key, kWebCheckpointsPluginKey);
  // Taken as a baseline, so the checks below hold whatever the count was before this test.
  const std::int32_t uses = UISettingsManagerUseCount();
  ASSERT_EQ(plugin_->Initialize(host_.Manager()), S_OK);
  EXPECT_TRUE(plugin_->EditorsRegistered());
  EXPECT_EQ(UISettingsManagerUseCount(), uses + 1);  // the plug-in keeps the shared settings manager
  EXPECT_TRUE(GetUISettingsManager());
  EXPECT_EQ(host_.Editors(), EditorLines(u"register"));
  EXPECT_TRUE(host_.Providers().EditorProvider(kAccessibilityEditorKey));
  EXPECT_EQ(plugin_->Notify(4), S_OK);
  EXPECT_EQ(plugin_->Notify(4), S_OK);
  EXPECT_EQ(plugin_->Notify(5), S_OK);
  EXPECT_EQ(plugin_->Finalize(), S_OK);
  // The plug-in object is still alive here, so the count came back through the Notify and Finalize
  // calls and not through its destructor.
  EXPECT_EQ(UISettingsManagerUseCount(), uses);
  EXPECT_EQ(host_.Editors(), Concat(EditorLines(u"register"), EditorLines(u"unregister")));
  EXPECT_FALSE(host_.Providers().EditorProvider(kAccessibilityEditorKey));
  // Other codes keep them.
  auto again = MakeObject<TpwWebCheckpointsPlugin>();
  ASSERT_EQ(again->Initialize(host_.Manager()), S_OK);
  // A code that withdrew the providers would make the lookup on the next line come back empty.
  EXPECT_EQ(again->Notify(3), S_OK);
  EXPECT_TRUE(host_.Providers().EditorProvider(kComparisonEditorKey));
  EXPECT_EQ(again->Finalize(), S_OK);
}

// EditorsRegistered() turns true once Initialize has run, even with no registry to take the
// editors. Finalize acts on that flag: with the registry back in place it sends an unregister for
// every editor, although the log shows no register before them.
TEST_F(PluginTest, WithoutARegistryNothingIsRegisteredYetFinalizeAsksAgain) {
  host_.SetService(services::kProviderRegistry, nullptr);
  ASSERT_EQ(plugin_->Initialize(host_.Manager()), S_OK);
  EXPECT_TRUE(plugin_->EditorsRegistered());
  EXPECT_TRUE(host_.Editors().empty());
  host_.SetService(services::kProviderRegistry, static_cast<IpwProviderRegistry*>(&host_.Providers()));
  EXPECT_EQ(plugin_->Finalize(), S_OK);
  EXPECT_EQ(host_.Editors(), EditorLines(u"unregister"));
}

// Initialize is not called here: the counts, the factory keys and the factories must be available
// without it.
TEST_F(PluginTest, CountsAndFactories) {
  EXPECT_EQ(plugin_->GetCount(), 2);
  std::int32_t count = 0;
  EXPECT_EQ(plugin_->GetItemTypeCount(&count), S_OK);
  EXPECT_EQ(count, 3);
  GUID a{}, b{};
  plugin_->GetFactoryKey(0, &a);
  plugin_->GetFactoryKey(1, &b);
  EXPECT_NE(a, b);
  // Both keys start as zero, so the inequality above would also hold if b alone had been filled;
  // this rules out an unset a.
  EXPECT_NE(a, GUID_NULL);
  // A new factory per call, by index; none past the two.
  for (std::int32_t index : {0, 1}) {
    // Both factories are held at once. Were the first released before the second call, a new
    // object could reuse its address and the comparison would mean nothing.
    ComPtr<IUnknown> factory, again;
    plugin_->GetFactory(index, factory.Put());
    plugin_->GetFactory(index, again.Put());
    ASSERT_TRUE(factory);
    EXPECT_NE(factory.Get(), again.Get());
    GUID key{};
    ASSERT_EQ(QueryAs<IpwCheckpointFactory>(factory.Get())->GetKey(&key), S_OK);
    EXPECT_EQ(key, index == 0 ? a : b);
  }
  // Starts as a non-null junk value so that the null check proves the call wrote the pointer. It
  // is a raw pointer because a smart pointer would try to release that value.
  IUnknown* factory = reinterpret_cast<IUnknown*>(1);
  plugin_->GetFactory(2, &factory);
  EXPECT_EQ(factory, nullptr);
}

TEST_F(PluginTest, ItemTypeInfoGivesTheRecords) {
  ASSERT_EQ(plugin_->Initialize(host_.Manager()), S_OK);
  struct Row {
    GUID key, parent;
    const char16_t* name;
    const char16_t* extension;
    bool single;
  };
  const Row rows[] = {
      {kWebTestingCollectionType, keys::kStoresItemType, u"WebTesting", u".pwWtc", true},
      {kWebAccessibilityType, kWebTestingCollectionType, u"WebAccessibility", u".pwWat", false},
      {kWebComparisonType, kWebTestingCollectionType, u"WebComparison", u".pwWcm", false},
  };
  // Row i is compared with index i, so the order in which the plug-in lists its types is part of
  // what is tested.
  for (std::int32_t i = 0; i < 3; ++i) {
    ComPtr<IpwProjectNodeInfo> info;
    ASSERT_EQ(plugin_->GetItemTypeInfo(i, info.Put()), S_OK);
    GUID key{}, parent{};
    info->GetKey(&key);
    info->GetParentTypeKey(&parent);
    EXPECT_EQ(key, rows[i].key);
    EXPECT_EQ(parent, rows[i].parent);
    OleVariant name, flags, single, help;
    info->GetProperty(0, name.Put());
    info->GetProperty(5, flags.Put());
    info->GetProperty(9, single.Put());
    info->GetProperty(7, help.Put());
    EXPECT_EQ(name.AsString(), rows[i].name);
    EXPECT_EQ(flags.AsInt(), 2093);
    EXPECT_EQ(single.AsBool(), rows[i].single);
    EXPECT_EQ(help.AsString(), u"Topics/Stores_New_WebTesting.htm");
    // The extension is not one of the numbered properties; it comes from a second interface of the
    // same object.
    auto file = QueryAs<IpwFileProjectNodeInfo>(info.Get());
    ASSERT_TRUE(file);
    BString extension;
    file->GetFileExtension(extension.Put());
    EXPECT_EQ(extension.View(), WideStringView(rows[i].extension));
  }
  ComPtr<IpwProjectNodeInfo> none;
  // Index 3 is one past the last type: the call must fail and leave the pointer null.
  EXPECT_NE(plugin_->GetItemTypeInfo(3, none.Put()), S_OK);
  EXPECT_FALSE(none);
  plugin_->Finalize();
}

// An unknown type is not an error: CreateItem answers S_OK with a null node, so a caller has to
// test the node and not just the result code.
TEST_F(PluginTest, CreateItemByTypeKey) {
  ASSERT_EQ(plugin_->Initialize(host_.Manager()), S_OK);
  struct Row {
    GUID type;
    bool made;
    bool editable;
  };
  const Row rows[] = {
      {kWebTestingCollectionType, true, false},
      {kWebAccessibilityType, true, true},
      {kWebComparisonType, true, true},
      {MakeGuid("{01234567-89AB-CDEF-0123-456789ABCDEF}"), false, false},
  };
  for (const auto& r : rows) {
    GUID key{};
    ASSERT_EQ(CreateGuid(key), S_OK);
    ComPtr<IpwProjectNode> node;
    ASSERT_EQ(plugin_->CreateItem(r.type, key, nullptr, host_.Manager(), nullptr, node.Put()), S_OK);
    EXPECT_EQ(static_cast<bool>(node), r.made);
    if (!node) continue;
    GUID type{};
    node->GetTypeKey(&type);
    EXPECT_EQ(type, r.type);
    EXPECT_EQ(static_cast<bool>(QueryAs<IpwEditableItem>(node.Get())), r.editable);
    // The node is finalized through its internal interface while the reference is still held; the
    // reference itself goes at the end of the iteration.
    QueryAs<IpwProjectNodeInternal>(node.Get())->Finalize();
  }
  plugin_->Finalize();
}

// The group has to exist first, since the option is declared under it. A null group is refused by
// DeclareSettings but accepted by ReleaseSettings.
TEST_F(PluginTest, DeclareSettingsRegistersTheOptionUnderTheGroupGiven) {
  auto group = host_.Options().DefineGroup(keys::kOptionsGroup, u"General");
  ASSERT_EQ(plugin_->DeclareSettings(static_cast<IpwSettingsGroup*>(group.Get())), S_OK);
  auto setting = host_.Settings().FindSetting(kUpdateWebTestingElementsOption);
  ASSERT_TRUE(setting);
  const OleVariant value = setting->CurrentValue();
  // Checked apart from the value, so that an option of another type that merely reads as false
  // does not pass.
  EXPECT_EQ(value.Type(), VT_BOOL);
  EXPECT_FALSE(value.AsBool());
  EXPECT_NE(plugin_->DeclareSettings(nullptr), S_OK);
  EXPECT_EQ(plugin_->ReleaseSettings(nullptr), S_OK);
}

// The providers are built directly from table entries, without the plug-in registering them: entry
// 0 is the accessibility editor, entry 1 the one that must refuse an accessibility item.
TEST_F(PluginTest, EditorProviderAnswers) {
  auto provider = MakeObject<TpwWebCheckpointEditorProvider>(host_.Manager(), kWebCheckpointEditors[0]);
  GUID key{};
  EXPECT_EQ(provider->GetKey(&key), S_OK);
  EXPECT_EQ(key, kAccessibilityEditorKey);
  std::int8_t* icon = nullptr;
  provider->GetIconName(&icon);
  ASSERT_TRUE(icon);
  EXPECT_STREQ(reinterpret_cast<const char*>(icon), "ICON_WEBACC");
  // The name is handed out in task memory that the caller owns and must free.
  CoTaskMemFree(icon);
  auto empty = MakeObject<TpwWebCheckpointEditorProvider>(host_.Manager(), TpwWebCheckpointEditorData{key, "", u""});
  // An empty icon name gives a null pointer, not an empty string; the junk start value shows that
  // the call wrote it.
  std::int8_t* none = reinterpret_cast<std::int8_t*>(1);
  empty->GetIconName(&none);
  EXPECT_EQ(none, nullptr);
  BString caption;
  EXPECT_EQ(provider->GetCaption(caption.Put()), S_OK);
  EXPECT_EQ(caption.View(), u"TODO: Accessibility Checkpoint Editor");
  EXPECT_EQ(provider->GetProviderFlags(), 1);

  GUID itemKey{};
  ASSERT_EQ(CreateGuid(itemKey), S_OK);
  auto item = MakeObject<TpwWebAccProjectItem>(nullptr, kWebAccessibilityType, itemKey);
  EXPECT_EQ(provider->CanEdit(static_cast<IpwEditableItem*>(item.Get())), VARIANT_TRUE);
  auto other = MakeObject<TpwWebCheckpointEditorProvider>(host_.Manager(), kWebCheckpointEditors[1]);
  // The item is editable, yet this provider refuses it, so CanEdit depends on the kind of item and
  // not merely on its having the editing interface.
  EXPECT_EQ(other->CanEdit(static_cast<IpwEditableItem*>(item.Get())), VARIANT_FALSE);
  EXPECT_EQ(provider->CanEdit(static_cast<IcvPlugin*>(plugin_.Get())), VARIANT_FALSE);
  ComPtr<IUnknown> editor;
  EXPECT_EQ(provider->CreateEditor(static_cast<IpwEditableItem*>(item.Get()), editor.Put()), S_OK);
  auto docked = QueryAs<IpwProjectItemEditor>(editor.Get());
  ASSERT_TRUE(docked);  // the item's docked editor, without a form until it is docked
  VARIANT_BOOL visible = VARIANT_TRUE;
  EXPECT_EQ(docked->IsVisible(&visible), S_OK);
  EXPECT_EQ(visible, VARIANT_FALSE);
  EXPECT_EQ(docked->Close(), S_OK);
  docked = nullptr;
  // Emptied before the second call, so the last check sees that call's answer and not the editor
  // left from the first.
  editor = nullptr;
  // An object that is no checkpoint item gives S_OK with no editor, so success alone does not mean
  // that an editor was made.
  EXPECT_EQ(provider->CreateEditor(static_cast<IcvPlugin*>(plugin_.Get()), editor.Put()), S_OK);
  EXPECT_FALSE(editor);
}

// The count traced from start: adding alt gives 1, adding it again still 1, title 2, the absent
// key still 2, removing alt 3, the two clears 5, the first moniker 6 and the same moniker again
// still 6.
TEST_F(PluginTest, TasksAndMonikerMarkTheItemChangedOnlyWhenTheyChange) {
  GUID itemKey{};
  ASSERT_EQ(CreateGuid(itemKey), S_OK);
  auto item = MakeObject<TpwWebAccProjectItem>(nullptr, kWebAccessibilityType, itemKey);
  const GUID alt = kAccessibilityChecks[0].key, title = kAccessibilityChecks[3].key;
  auto changes = [&] { return item->ChangeCount(); };
  const auto start = changes();
  item->AddTask(alt);
  EXPECT_EQ(changes(), start + 1);
  item->AddTask(alt);  // already there: no change
  EXPECT_EQ(changes(), start + 1);
  item->AddTask(title);
  item->RemoveTask(MakeGuid("{01234567-89AB-CDEF-0123-456789ABCDEF}"));  // absent: no change
  EXPECT_EQ(changes(), start + 2);
  EXPECT_EQ(item->Tasks(), (std::vector<GUID>{alt, title}));
  item->RemoveTask(alt);
  EXPECT_EQ(item->Tasks(), (std::vector<GUID>{title}));
  item->ClearTasks();
  item->ClearTasks();  // an empty list still counts as a change
  EXPECT_EQ(changes(), start + 5);
  item->SetPageMoniker(BString(u"Sys.Page").Get());
  // Each call passes a temporary string that is freed afterwards, so the item has to compare and
  // keep the text, not the pointer.
  item->SetPageMoniker(BString(u"Sys.Page").Get());
  EXPECT_EQ(changes(), start + 6);
  EXPECT_EQ(item->PageMoniker(), u"Sys.Page");
}

TEST_F(PluginTest, TheUseCounterSaysWhetherTheItemIsInUse) {
  GUID itemKey{};
  ASSERT_EQ(CreateGuid(itemKey), S_OK);
  auto accessibility = MakeObject<TpwWebAccProjectItem>(nullptr, kWebAccessibilityType, itemKey);
  auto comparison = MakeObject<TpwWebCmpProjectItem>(nullptr, kWebComparisonType, itemKey);
  // The casts give both list elements one pointer type, so the two item classes run through the
  // same steps.
  for (IpwEditableItem* item :
       {static_cast<IpwEditableItem*>(accessibility.Get()), static_cast<IpwEditableItem*>(comparison.Get())}) {
    auto counter = QueryAs<IpwItemUseCounter>(item);
    ASSERT_TRUE(counter);
    auto inUse = [&] {
      // Preset to true, so a false answer must have been written by the call.
      VARIANT_BOOL used = VARIANT_TRUE;
      EXPECT_EQ(counter->InUse(&used), S_OK);
      return used != VARIANT_FALSE;
    };
    EXPECT_FALSE(inUse());
    EXPECT_EQ(counter->IncrementUse(), S_OK);
    EXPECT_EQ(counter->IncrementUse(), S_OK);
    EXPECT_EQ(counter->DecrementUse(), S_OK);
    EXPECT_TRUE(inUse());
    EXPECT_EQ(counter->DecrementUse(), S_OK);
    EXPECT_FALSE(inUse());
    // An unbalanced release is refused and cannot hide the next use.
    EXPECT_EQ(counter->DecrementUse(), E_UNEXPECTED);
    EXPECT_EQ(counter->IncrementUse(), S_OK);
    EXPECT_TRUE(inUse());
    EXPECT_EQ(counter->InUse(nullptr), E_POINTER);
  }
}

}  // namespace
}  // namespace pw::checkpoints
