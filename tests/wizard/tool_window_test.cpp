// Making a wizard: none in a host without wizards, the classic frame otherwise (with its
// caption); the host's tool-window module is looked for in the Extensions folder, loaded once
// when found and unloaded at the module's end.
#include <gtest/gtest.h>

#include <filesystem>

#include "checkpoints/wizard/tool_window.h"
#include "checkpoints/wizard/wizard_frame.h"
#include "core/host/module_proxy.h"
#include "host/test_host.h"
#include "platform/automation/bstr.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/build_paths.h"

namespace pw::wizard {
namespace {

constexpr GUID kKey = MakeGuid("{5A1D0004-0000-4000-8000-000000000001}");

TEST(CreateRTDDWizard, NoneWithoutWizardsElseTheClassicFrameWithItsCaption) {
  host::TestHost host;
  host.SetInteractive(false);  // without dialogs: mode 3
  const auto listeners = host.Settings().ListenerCount();
  EXPECT_FALSE(CreateRTDDWizard(host.Manager(), u"Sample", kKey));
  EXPECT_EQ(host.Settings().ListenerCount(), listeners);  // nothing was made

  host.SetInteractive(true);
  auto wizard = CreateRTDDWizard(host.Manager(), u"Sample", kKey);
  ASSERT_TRUE(wizard);
  BString caption;
  ASSERT_EQ(wizard->GetCaption(caption.Put()), S_OK);
  EXPECT_EQ(caption.View(), u"Sample");
  BString name;
  ASSERT_EQ(wizard->GetDisposableName(name.Put()), S_OK);
  EXPECT_EQ(name.View(), u"TcvRTDDWizard");
  EXPECT_EQ(wizard->Dispose(), S_OK);
}

TEST(ToolWindowModule, AbsentGivesNilEveryTimeAndFoundIsLoadedOnceUntilTheEnd) {
  test::ScratchDir folder;
  SetHostExeFolderOverride(folder.Wide());
  StopToolWindowModule();
  const auto made = ToolWindowProxiesMade();
  EXPECT_FALSE(GetToolWindowModule());
  EXPECT_FALSE(GetToolWindowModule());
  EXPECT_EQ(ToolWindowProxiesMade(), made);  // no proxy without the file
  host::TestHost host;
  EXPECT_FALSE(CreateToolWindowWizard(host.Manager(), kKey));

  std::filesystem::create_directories(folder.Path() / "Extensions");
  std::filesystem::copy_file(test::ToolWindowStandIn(), folder.Path() / "Extensions" / "pwToolWindow.so");
  auto first = GetToolWindowModule();
  ASSERT_TRUE(first);
  auto second = GetToolWindowModule();
  EXPECT_EQ(first.Get(), second.Get());
  EXPECT_EQ(ToolWindowProxiesMade(), made + 1);                // loaded once
  EXPECT_FALSE(CreateToolWindowWizard(host.Manager(), kKey));  // the stand-in makes none
  EXPECT_EQ(ToolWindowProxiesMade(), made + 1);
  first = nullptr;
  second = nullptr;
  StopToolWindowModule();  // the module's end: unloaded
  EXPECT_TRUE(GetToolWindowModule());
  EXPECT_EQ(ToolWindowProxiesMade(), made + 2);  // a later start loads it again
  StopToolWindowModule();
  SetHostExeFolderOverride(u"");
}

}  // namespace
}  // namespace pw::wizard
