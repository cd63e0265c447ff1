// The comparison editor's HTML tab and its hosted page panel against the real engine (CTest
// "checkpoints_engine"): the stored page rendered inside the editor's picture, a page that
// cannot leave while local-only is on (a link click, a location assignment, window.open), an
// alert that does not block the panel, links not underlined; and through pwhost the Update from
// the live page after the page changed, after which Check passes.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <sys/wait.h>

#include "checkpoints/compare/ui/cmp_item_editor.h"
#include "checkpoints/ui/ui_settings_manager.h"
#include "core/options/options_name_pool.h"
#include "host/test_host.h"
#include "host/ui/ui_runner.h"
#include "openapps/module_resources.h"
#include "platform/automation/bstr.h"
#include "platform/ui/message_layer.h"
#include "platform/ui/resources.h"
#include "tests/checkpoints/engine_suite.h"
#include "tests/support/engine_tests.h"
#include "tests/support/module_library.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"
#include "checkpoints/host/panel_engine.h"
#include "tests/support/edit_item_stub.h"
#include "tests/support/build_paths.h"

namespace pw::checkpoints {
namespace {

using namespace forms;

// An element with a page's HTML; it takes what the form writes.
class TPageStub final : public Implements<pw::test::TStubEditItem, IpwWebCmpItemData> {
 public:
  TPageStub() : Implements(u"Page") {}
  void SetMode(std::int32_t) override {}
  std::int32_t GetMode() override { return 1; }
  void SetHTML(BSTR value) override { html = WideString(BstrView(value)); }
  void GetHTML(BSTR* value) override { *value = SysAllocString(html.c_str()); }
  void SetRawRetrieval(VARIANT_BOOL) override {}
  VARIANT_BOOL GetRawRetrieval() override { return VARIANT_FALSE; }
  void GetSourcePage(BSTR* value) override { *value = SysAllocString(u""); }
  void SetSourcePage(BSTR) override {}
  WideString html;
};

class RealEngineCmpEditor : public TEngineSuite<RealEngineCmpEditor, false> {
 protected:
  void SetUp() override {
    TEngineSuite<RealEngineCmpEditor, false>::SetUp();
    if (IsSkipped()) return;
    RegisterModuleResources(&ModuleResourceTable());
    SetPageEngineFactory([] {
      return std::make_unique<host::TEnginePanelPage>([]() -> browser::Browser& { return host_->Browsers().Engine(); });
    });
  }
  void TearDown() override {
    if (editor_) editor_->Close();
    editor_ = nullptr;
    SetPageEngineFactory(nullptr);
    while (UISettingsManagerUseCount() > 0) ReleaseUISettingsManager();
    RegisterModuleResources(nullptr);
  }
  // The editor of a page, docked and shown, on its HTML tab.
  TWebCmpEditorForm& Show(const WideString& html) {
    item_ = MakeObject<TPageStub>();
    item_->html = html;
    editor_ = MakeObject<TpwWebCmpProjectItemEditor>(host_->Manager(), item_.Get());
    host_->Ui().Workspace().Show();
    EXPECT_EQ(editor_->SetParentWindow(0, static_cast<std::int32_t>(host_->Ui().Workspace().Handle())), S_OK);
    EXPECT_EQ(editor_->SetBounds(0, 0, 623, 403), S_OK);
    EXPECT_EQ(editor_->Show(VARIANT_TRUE), S_OK);
    TWebCmpEditorForm& form = *editor_->CmpForm();
    form.cxPageControl->SetActivePageIndex(1);
    form.cxPageControlChange();
    return form;
  }
  static browser::Page& EnginePage(TWebCmpEditorForm& form) {
    auto* engine = static_cast<host::TEnginePanelPage*>(form.Browser()->Engine());
    return *engine->EnginePage();
  }
  static std::string Eval(TWebCmpEditorForm& form, const std::string& expression) {
    const auto value = EnginePage(form).Evaluate(expression);
    const auto& v = value.object.value("value", browser::Json());
    return v.is_string() ? v.get<std::string>() : v.dump();
  }

  ComPtr<TPageStub> item_;
  ComPtr<TpwWebCmpProjectItemEditor> editor_;
};


TEST_F(RealEngineCmpEditor, TheStoredPageIsPaintedIntoTheTab) {
  TWebCmpEditorForm& form = Show(
      u"<html><body style=\"margin:0\"><div style=\"width:300px;height:200px;"
      u"background:#ff0000\"></div><a id=\"l\" href=\"x.html\">link</a></body></html>");
  ASSERT_TRUE(form.Browser()->LastError().empty()) << form.Browser()->LastError();
  EXPECT_EQ(form.Browser()->URL().substr(0, 8), u"file:///");
  EXPECT_EQ(Eval(form, "getComputedStyle(document.getElementById('l')).textDecorationLine"), "none");
  EXPECT_EQ(Eval(form, "String(document.styleSheets.length)"), "1");  // put once
  // The engine's viewport is the panel's client size.
  const RECT client = form.Browser()->Container()->ClientRect();
  EXPECT_EQ(Eval(form, "String(innerWidth)"), std::to_string(client.Width() - 2));
  // No tested browser: nothing in "Browsers".
  EXPECT_TRUE(host_->Browsers().List().empty());
  // The red block inside the tab's rectangle of the workspace's picture.
  forms::TWinControl* sheet = form.tsHTML;
  POINT origin{0, 0};
  MapWindowPoints(sheet->Handle(), host_->Ui().Workspace().Handle(), &origin, 1);
  uihost::UiRunner::Pump();
  const graphics::Bitmap shot = CaptureWindow(host_->Ui().Workspace().Handle(), true);
  POINT in{origin.x + 150, origin.y + 100}, out{origin.x + 400, origin.y + 100};
  EXPECT_EQ(shot.GetPixel(in.x, in.y) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(shot.GetPixel(out.x, out.y) & 0xFFFFFF, 0xFFFFFFu);
  // The viewport follows the editor's bounds.
  ASSERT_EQ(editor_->SetBounds(0, 0, 800, 500), S_OK);
  uihost::UiRunner::Pump();
  EXPECT_EQ(Eval(form, "String(innerWidth)"), std::to_string(form.Browser()->Container()->ClientRect().Width() - 2));
  EXPECT_NE(form.Browser()->Container()->ClientRect().Width(), client.Width());
}

// An empty text shows "about:blank" and starts no engine page; the first document makes it.
TEST_F(RealEngineCmpEditor, AnEmptyTextShowsAboutBlank) {
  TWebCmpEditorForm& form = Show(u"");
  EXPECT_EQ(form.Browser()->URL(), u"about:blank");
  EXPECT_TRUE(form.TempFile().empty());
  EXPECT_EQ(static_cast<host::TEnginePanelPage*>(form.Browser()->Engine())->EnginePage(), nullptr);
  form.CodeEditor().SetSelText(u"<p>now</p>");
  form.cxPageControlChange();
  EXPECT_EQ(Eval(form, "document.body.textContent"), "now");
  EXPECT_EQ(item_->html, u"<p>now</p>");
}

// Keys typed into the focused panel reach the page's focused field.
TEST_F(RealEngineCmpEditor, KeysReachThePage) {
  TWebCmpEditorForm& form = Show(u"<html><body><input id=\"q\" autofocus></body></html>");
  ASSERT_TRUE(form.Browser()->LastError().empty()) << form.Browser()->LastError();
  Eval(form, "document.getElementById('q').focus(); 'focused'");
  auto* container = form.Browser()->Container();
  container->SetFocus();
  for (char16_t c : std::u16string(u"ab")) SendMessage(container->Handle(), WM_CHAR, c, 1);
  SendMessage(container->Handle(), WM_KEYDOWN, VK_BACK, 1);
  SendMessage(container->Handle(), WM_CHAR, u'c', 1);
  EXPECT_EQ(Eval(form, "document.getElementById('q').value"), "ac");
}

// Navigations are awaited: the engine's navigate-and-wait to another document is what a link
// click or a location assignment starts.
TEST_F(RealEngineCmpEditor, ALocalOnlyPageCannotLeaveAndAnAlertDoesNotBlock) {
  const auto other = std::filesystem::temp_directory_path() / "cmp_editor_other.html";
  std::ofstream(other) << "<html><body>other</body></html>";
  const std::string otherUrl = "file://" + other.string();
  TWebCmpEditorForm& form = Show(u"<html><body><a id=\"away\" href=\"" + Utf8ToWide(otherUrl) +
                                 u"\">away</a><script>alert('hello')</script></body></html>");
  ASSERT_TRUE(form.Browser()->LastError().empty()) << form.Browser()->LastError();  // the alert did not block
  form.Browser()->LocalOnly = true;
  form.cxPageControlChange();
  const std::string here = Eval(form, "location.href");
  std::string error;
  try {
    EnginePage(form).Navigate(otherUrl);
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_NE(Eval(form, "document.body ? document.body.textContent : ''"), "other") << error;
  Eval(form, "document.getElementById('away') && document.getElementById('away').click(); location.href = '" +
                 otherUrl + "'; String(window.open('" + otherUrl + "'))");
  form.cxPageControlChange();  // shown again: stray windows closed
  int popups = 0;
  for (const auto& t : host_->Browsers().Engine().Targets())
    if (t.openerId == EnginePage(form).TargetId()) ++popups;
  EXPECT_EQ(popups, 0);
  // Without local-only the same navigation leaves.
  form.Browser()->LocalOnly = false;
  form.cxPageControlChange();
  EnginePage(form).Navigate(otherUrl);
  EXPECT_EQ(Eval(form, "document.body.textContent"), "other");
  std::filesystem::remove(other);
}

// pwhost: the element stored from an old page fails its Check; Update in the editor reads the
// live page (a cleared undo history, the element written with the page's LF breaks, the message)
// and Check passes then.
TEST(RealEngineCmpEditorCommand, UpdateFromTheLivePageThenCheckPasses) {
  if (!test::EngineTestsWanted()) GTEST_SKIP() << "the engine tests run in the test checkpoints_engine";
  test::ScratchDir dir;
  const std::string host = test::HostDir(), project = dir.Utf8File("c/C.pwp"), old = dir.Utf8File("old.html"),
                    live = dir.Utf8File("live.html"), script = dir.Utf8File("check.js");
  std::ofstream(old) << "<html><body><p>old</p></body></html>";
  // LF breaks and a comment over lines: the comment compares as written, so the page's breaks
  // must reach the element unchanged for Check to pass after Update.
  std::ofstream(live) << "<html><body><!-- a comment\nover two lines -->\n<p>live</p>\n</body></html>";
  std::ofstream(script) << "Log.Message(\"Check: \" + WebTesting.Cmp1.Check(null, 0));\n";
  const std::string moniker = "'Sys.Browser(\"chrome\").Page(\"*live.html\")'";
  int status = 0;
  std::string out = test::RunCommand(
      host + "/pwhost checkpoint add " + project + " comparison Cmp1 --page " + moniker + " --html " + old, status);
  ASSERT_EQ(status, 0) << out;
  const std::string run = host + "/pwhost run " + script + " --project " + project + " --browser chrome --url " + live;
  out = test::RunCommand(run, status);
  EXPECT_NE(out.find("Message: Check: false"), std::string::npos) << out;
  out = test::RunCommand(host + "/pwhost checkpoint edit " + project + " Cmp1 --browser chrome --url " + live +
                    " --do 'answer yes' --do 'click btnUpdate' --command Undo",
                status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Do you want to update the checkpoint from \nSys.Browser(\"chrome\").Page(\"*live.html\")?"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find('\r'), std::string::npos) << out;
  EXPECT_NE(out.find("The checkpoint has been updated successfully."), std::string::npos) << out;
  EXPECT_NE(out.find("run\tUndo\tenabled 0\tanswer 2\n"), std::string::npos) << out;  // the history was cleared
  out = test::RunCommand(run, status);
  EXPECT_NE(out.find("Message: Check: true"), std::string::npos) << out;
}

}  // namespace
}  // namespace pw::checkpoints
