// The WebComparison element's docked editor and its form against the test host: the mode table
// both ways, loading writes nothing, the enabling rules, a refused change and the way out of
// read-only, every edit written, the selected text, the four commands with their update rules,
// the clipboard, Update declined or without a project, the HTML tab's temporary file and the
// option key of the hosted panel; a damaged element shown read-only.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "checkpoints/compare/ui/cmp_item_editor.h"
#include "checkpoints/comparison_item.h"
#include "checkpoints/common/checkpoint_keys.h"
#include "checkpoints/ui/ui_settings_manager.h"
#include "core/options/options_name_pool.h"
#include "editor/source/editor_source.h"
#include "host/test_host.h"
#include "host/ui/ui_actions.h"
#include "host/ui/ui_runner.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "host/tree/node_context.h"
#include "openapps/module_resources.h"
#include "platform/automation/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/registry.h"
#include "platform/com/task_memory.h"
#include "platform/ui/resources.h"
#include "platform/rtl/strings.h"
#include "tests/support/module_library.h"
#include "tests/support/edit_item_stub.h"
#include "tests/support/form_layout.h"
#include "tests/support/golden.h"
#include "tests/support/page_node.h"
#include "tests/support/scratch_dir.h"

namespace pw::checkpoints {
namespace {

using namespace forms;

// An element that records what the form writes.
class TCmpStub final : public Implements<pw::test::TStubEditItem, IpwWebCmpItemData> {
 public:
  TCmpStub() : Implements(u"Cmp") {}
  void SetMode(std::int32_t value) override { Log("mode " + std::to_string(value)); }
  std::int32_t GetMode() override { return mode; }
  void SetHTML(BSTR value) override { Log("html " + WideToUtf8(BstrView(value))); }
  void GetHTML(BSTR* value) override { *value = SysAllocString(html.c_str()); }
  void SetRawRetrieval(VARIANT_BOOL value) override { Log(std::string("raw ") + (value ? "1" : "0")); }
  VARIANT_BOOL GetRawRetrieval() override { return raw ? VARIANT_TRUE : VARIANT_FALSE; }
  void GetSourcePage(BSTR* value) override { *value = SysAllocString(page.c_str()); }
  void SetSourcePage(BSTR value) override { Log("page " + WideToUtf8(BstrView(value))); }

  std::int32_t mode = 1;
  WideString html = u"<html></html>";
  WideString page = u"Sys.Browser(\"chrome\").Page(\"*a.html\")";
  bool raw = false;
  std::vector<std::string> writes;
  // The last value written of a kind ("mode", "html", "page", "raw").
  std::string Last(const std::string& kind) const {
    for (auto i = writes.rbegin(); i != writes.rend(); ++i)
      if (i->starts_with(kind + " ")) return i->substr(kind.size() + 1);
    return "(none)";
  }

 private:
  void Log(std::string text) { writes.push_back(std::move(text)); }
};

struct CmpNamePool {
  CmpNamePool() { StartOptionsNamePool(); }
  ~CmpNamePool() { StopOptionsNamePool(); }
};

class CmpEditorTest : public ::testing::Test {
 protected:
  // The code editor draws with the module's pictures.
  void SetUp() override { RegisterModuleResources(&ModuleResourceTable()); }
  void TearDown() override {
    for (auto& e : editors_) e->Close();
    editors_.clear();
    while (UISettingsManagerUseCount() > 0) ReleaseUISettingsManager();
    RegisterModuleResources(nullptr);
  }
  static host::TestHostOptions Options() {
    host::TestHostOptions o;
    o.interactive = true;  // questions are answered from the queue
    return o;
  }
  ComPtr<TpwWebCmpProjectItemEditor> Editor(IpwEditItem* item) {
    auto editor = MakeObject<TpwWebCmpProjectItemEditor>(host_.Manager(), item);
    editors_.push_back(editor);
    return editor;
  }
  void Open(TpwWebCmpProjectItemEditor& editor) {
    host_.Ui().Workspace().Show();
    ASSERT_EQ(editor.SetParentWindow(0, static_cast<std::int32_t>(host_.Ui().Workspace().Handle())), S_OK);
    ASSERT_EQ(editor.SetBounds(0, 0, 623, 403), S_OK);
    ASSERT_EQ(editor.Show(VARIANT_TRUE), S_OK);
  }
  // A stub and its opened editor.
  std::pair<ComPtr<TCmpStub>, ComPtr<TpwWebCmpProjectItemEditor>> Opened(std::int32_t mode = 1,
                                                                         WideString page = u"Sys.Page") {
    auto item = MakeObject<TCmpStub>();
    item->mode = mode;
    item->page = std::move(page);
    auto editor = Editor(item.Get());
    Open(*editor);
    return {item, editor};
  }
  // The enabled state of the action after the host's update.
  bool Enabled(TpwWebCmpProjectItemEditor& editor, const GUID& key) {
    editor.UpdateAction(key);
    auto action = host_.Actions().Find(key);
    return action && action->Property(0).AsBool();
  }
  static void Type(editor::TcvEditor& editor, const WideString& text) {
    editor.SetFocus();
    editor.SetSelText(text);
  }

  CmpNamePool pool_;
  host::TestHost host_{Options()};
  web::test::ScopedModuleLibrary library_;
  std::vector<ComPtr<TpwWebCmpProjectItemEditor>> editors_;
};

// The docked editor as a person sees it at first (the header, the page and mode rows, the
// Source tab with the stored HTML and its line numbers, the tabs at the bottom), compared by its
// pixels; no label's or button's text is cut ("&Mode:" shows its colon), no control covers another.
TEST_F(CmpEditorTest, TheDockedEditorLooksAsDesigned) {
  auto item = MakeObject<TCmpStub>();
  item->html = u"<html>\r\n<head><title>Shop</title></head>\r\n<body>\r\n<h1 id=\"top\">Offers</h1>\r\n"
               u"<a href=\"cart.html\">Cart</a>\r\n</body>\r\n</html>";
  auto editor = Editor(item.Get());
  Open(*editor);
  uihost::UiRunner::Pump();
  pw::testing::ExpectReadableLayout(*editor->CmpForm());
  pw::testing::CheckGolden(CaptureWindow(editor->CmpForm()->Handle(), false), "tests/checkpoints/golden",
                           "cmp_editor.png");
}

TEST(CmpModeTable, BothWays) {
  struct Case {
    std::int32_t index;
    bool links, images, inputs;
    std::int32_t mode;
  } cases[] = {
      {0, false, false, false, 1}, {0, true, true, true, 1},   {1, false, true, false, 2},
      {2, false, false, false, 0}, {2, true, false, false, 4}, {2, false, true, false, 8},
      {2, false, false, true, 16}, {2, true, true, true, 28},  {2, true, false, true, 20},
  };
  for (const Case& c : cases) EXPECT_EQ(CmpModeOf(c.index, c.links, c.images, c.inputs), c.mode) << c.index;
  struct Back {
    std::int32_t mode, index;
  } back[] = {{1, 0}, {3, 0}, {29, 0}, {2, 1}, {30, 1}, {0, 2}, {4, 2}, {28, 2}};
  for (const Back& b : back) EXPECT_EQ(CmpModeIndex(b.mode), b.index) << b.mode;
}

TEST_F(CmpEditorTest, LoadingShowsTheElementAndWritesNothing) {
  struct Case {
    std::int32_t mode;
    std::int32_t index;
    bool links, images, inputs;
  } cases[] = {{1, 0, false, false, false},
               {2, 1, false, false, false},
               {0, 2, false, false, false},
               {12, 2, true, true, false},
               {20, 2, true, false, true}};
  for (const Case& c : cases) {
    auto item = MakeObject<TCmpStub>();
    item->mode = c.mode;
    item->raw = true;
    item->html = u"<p>x</p>";
    auto editor = Editor(item.Get());
    Open(*editor);
    TWebCmpEditorForm& form = *editor->CmpForm();
    EXPECT_EQ(form.cbMode->ItemIndex(), c.index) << c.mode;
    if (c.index == 2) {
      EXPECT_EQ(form.cbCmpLinks->Checked(), c.links) << c.mode;
      EXPECT_EQ(form.cbCmpImages->Checked(), c.images) << c.mode;
      EXPECT_EQ(form.cbCmpInputs->Checked(), c.inputs) << c.mode;
    }
    EXPECT_TRUE(form.cbRawRetrieval->Checked());
    EXPECT_EQ(form.EditorText(), u"<p>x</p>");
    EXPECT_EQ(form.edURL->Text(), item->page);
    EXPECT_FALSE(form.CanUndo());  // the load is no step to undo
    ASSERT_EQ(editor->RefreshIfChanged(), S_OK);
    EXPECT_TRUE(item->writes.empty()) << c.mode;
  }
  EXPECT_TRUE(host_.Providers().ChangeQuestions().empty());
  EXPECT_EQ(editors_.back()->GetHelpContext(), kCmpEditorHelpContext);
  EXPECT_EQ(editors_.back()->CmpForm()->cxPageControl->ActivePage(), editors_.back()->CmpForm()->tsSource);
}

TEST_F(CmpEditorTest, FormShowLaysTheHeaderOut) {
  auto [item, editor] = Opened(1);
  TWebCmpEditorForm& form = *editor->CmpForm();
  const std::int32_t label = form.Label1->Width();
  EXPECT_GT(label, 40);  // sized to "Source page:"
  EXPECT_EQ(form.edURL->Left(), 8 + label + 5);
  EXPECT_EQ(form.edURL->Width(), form.Width() - 8 - label - 45);
  EXPECT_EQ(form.pnlPickup->Left(), form.Width() - 38);
  // The mode list shows its longest item whole: the right panel grew to the left for it.
  const std::int32_t list = CmpModeListWidth(*form.cbMode, form);
  EXPECT_GT(list, 182);  // "Compare only specified tags" does not fit the list's first width
  EXPECT_EQ(form.cbMode->Width(), list);
  EXPECT_EQ(form.Panel1->Left() + form.Panel1->Width(), form.ClientRect().right);
  EXPECT_EQ(form.Panel1->Width(), 198 + list - 182);
  EXPECT_EQ(form.cxPageControl->Left() + form.cxPageControl->Width(), form.Panel1->Left());
  EXPECT_EQ(form.cxPageControl->Tag() & 0xFFFF, 9999);  // kept out of the scheme
  EXPECT_EQ(form.cxPageControl->TabPosition(), TTabPosition::tpBottom);
  EXPECT_TRUE(form.CodeEditor().VisualProperties().Gutter().Visible());
  EXPECT_TRUE(form.CodeEditor().VisualProperties().RightMargin().WordWrap());
  // The host's editor set-up was asked for (the test host has none: the text stays plain).
  const auto requests = host_.ServiceRequests();
  EXPECT_NE(std::find(requests.begin(), requests.end(), kEditorSetupService), requests.end());
}

TEST_F(CmpEditorTest, ControlsWriteTheModeTable) {
  auto [item, editor] = Opened(1);
  TWebCmpEditorForm& form = *editor->CmpForm();
  form.cbMode->SetItemIndex(2);  // no box checked: nothing chosen
  form.cbModePropertiesChange();
  EXPECT_EQ(item->Last("mode"), "0");
  form.cbCmpImages->SetChecked(true);
  EXPECT_EQ(item->Last("mode"), "8");
  form.cbCmpLinks->SetChecked(true);
  EXPECT_EQ(item->Last("mode"), "12");
  form.cbMode->SetItemIndex(1);
  form.cbModePropertiesChange();
  EXPECT_EQ(item->Last("mode"), "2");
  form.cbRawRetrieval->SetChecked(true);
  EXPECT_EQ(item->Last("raw"), "1");
  // Each write sets all four, between the host's question and its end.
  EXPECT_EQ(item->writes.size(), 4u * 5);
  EXPECT_EQ(item->Last("page"), "Sys.Page");
  EXPECT_EQ(host_.Providers().ChangeQuestions().size(), 2u * 5);  // asked and closed, each time
}

// An error inside a control's event reaches the user through the messenger, not the message
// loop: here a host without the provider registry that a write asks.
TEST_F(CmpEditorTest, AnErrorInAnEventGoesToTheMessenger) {
  auto [item, editor] = Opened(1);
  TWebCmpEditorForm& form = *editor->CmpForm();
  host_.SetService(services::kProviderRegistry, nullptr);
  const std::size_t messages = host_.Messenger().Messages().size();
  form.cbRawRetrieval->Click();  // the user's click
  const auto all = host_.Messenger().Messages();
  ASSERT_EQ(all.size(), messages + 1);
  EXPECT_EQ(all.back().text, u"The host has no provider registry.");
  EXPECT_TRUE(item->writes.empty());
  EXPECT_THROW(form.Save(), Exception);  // called directly, the form's method raises
}

TEST_F(CmpEditorTest, EnablingRules) {
  struct Case {
    std::int32_t mode;
    bool readOnly;
    const char16_t* page;
    bool tags, mode_, update;
  } cases[] = {
      {1, false, u"Sys.Page", false, true, true},  {2, false, u"Sys.Page", false, true, true},
      {4, false, u"Sys.Page", true, true, true},   {4, true, u"Sys.Page", false, false, false},
      {1, true, u"Sys.Page", false, false, false}, {1, false, u"", false, true, false},
      {0, false, u"", true, true, false},          {0, true, u"", false, false, false},
  };
  for (const Case& c : cases) {
    auto [item, editor] = Opened(c.mode, c.page);
    ASSERT_EQ(editor->SetReadOnly(c.readOnly ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    TWebCmpEditorForm& form = *editor->CmpForm();
    for (auto* box : {form.cbCmpLinks, form.cbCmpImages, form.cbCmpInputs}) EXPECT_EQ(box->Enabled(), c.tags);
    EXPECT_EQ(form.cbMode->Enabled(), c.mode_) << c.mode;
    EXPECT_EQ(form.cbRawRetrieval->Enabled(), c.mode_) << c.mode;
    EXPECT_EQ(form.btnUpdate->Enabled(), c.update) << c.mode;
    EXPECT_EQ(form.CodeEditor().GetSource().GetReadOnly(), c.readOnly);
    EXPECT_TRUE(item->writes.empty());
  }
}

TEST_F(CmpEditorTest, ARefusedChangeTurnsTheFormReadOnlyUntilSetReadOnlyFalse) {
  auto [item, editor] = Opened(1);
  TWebCmpEditorForm& form = *editor->CmpForm();
  host_.Providers().SetRefuseChanges(true);
  form.cbRawRetrieval->SetChecked(true);
  EXPECT_TRUE(item->writes.empty());
  EXPECT_TRUE(form.ReadOnly());
  VARIANT_BOOL readOnly = VARIANT_FALSE;
  ASSERT_EQ(editor->GetReadOnly(&readOnly), S_OK);
  EXPECT_EQ(readOnly, VARIANT_TRUE);  // the owner was told
  EXPECT_TRUE(form.CodeEditor().GetSource().GetReadOnly());
  EXPECT_FALSE(form.cbMode->Enabled());
  // Typing into a read-only editor changes nothing; a reload keeps the form read-only.
  Type(form.CodeEditor(), u"x");
  EXPECT_EQ(form.EditorText(), u"<html></html>");
  form.Load();
  EXPECT_TRUE(form.ReadOnly());
  host_.Providers().SetRefuseChanges(false);
  ASSERT_EQ(editor->SetReadOnly(VARIANT_FALSE), S_OK);
  EXPECT_FALSE(form.ReadOnly());
  form.cbMode->SetItemIndex(1);
  form.cbModePropertiesChange();
  EXPECT_EQ(item->Last("mode"), "2");
}

// A damaged element's editor (no item behind it): the fields its file still tells, the reason
// through the messenger, read-only for good (SetReadOnly(False) included), no command that
// changes the text, and Save writes nothing (the file stays byte for byte).
TEST_F(CmpEditorTest, ADamagedElementShowsReadOnlyAndSavesNothing) {
  test::ScratchDir dir;
  const std::string file = dir.Utf8File("Cmp1.pwWcm");
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<Nodes version=\"1\">\n"
      "\t<Node name=\"root\">\n\t\t<Prp name=\"htmlb\" type=\"H\" value=\"3C00\"/>\n"
      "\t\t<Prp name=\"htmllength\" type=\"I\" value=\"7\"/>\n\t\t<Prp name=\"mode\" type=\"I\" value=\"8\"/>\n"
      "\t\t<Prp name=\"sourcepage\" type=\"S\" value=\"Sys.Page\"/>\n\t</Node>\n</Nodes>\n";
  std::ofstream(file, std::ios::binary) << text;
  TDamagedElement damaged{u"Cmp1", u"WebComparison", Utf8ToWide(file), u"the stored page is short."};
  ComPtr<IUnknown> made;
  ASSERT_EQ(CreateDamagedWebCmpEditor(host_.Manager(), damaged, made.Put()), S_OK);
  auto editorIntf = QueryAs<IpwProjectItemEditor>(made.Get());
  ASSERT_TRUE(editorIntf);
  ComPtr<TpwWebCmpProjectItemEditor> editor(static_cast<TpwWebCmpProjectItemEditor*>(editorIntf.Get()));
  editors_.push_back(editor);
  Open(*editor);
  TWebCmpEditorForm& form = *editor->CmpForm();
  BString caption;
  ASSERT_EQ(editor->GetCaption(caption.Put()), S_OK);
  EXPECT_EQ(caption.View(), u"Cmp1");
  EXPECT_EQ(form.Damage(), damaged.Text());
  const auto messages = host_.Messenger().Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().text, damaged.Text());
  EXPECT_EQ(form.edURL->Text(), u"Sys.Page");
  EXPECT_EQ(form.cbMode->ItemIndex(), 2);
  EXPECT_TRUE(form.cbCmpImages->Checked());
  for (const VARIANT_BOOL asked : {VARIANT_FALSE, VARIANT_TRUE, VARIANT_FALSE}) {
    ASSERT_EQ(editor->SetReadOnly(asked), S_OK);
    VARIANT_BOOL readOnly = VARIANT_FALSE;
    ASSERT_EQ(editor->GetReadOnly(&readOnly), S_OK);
    EXPECT_EQ(readOnly, VARIANT_TRUE);
    EXPECT_TRUE(form.ReadOnly());
    EXPECT_TRUE(form.CodeEditor().GetSource().GetReadOnly());
    EXPECT_FALSE(form.cbMode->Enabled());
    EXPECT_FALSE(form.btnUpdate->Enabled());
  }
  Type(form.CodeEditor(), u"x");
  EXPECT_EQ(form.EditorText(), u"");
  for (const GUID& key : {kDeleteAction, kUndoAction, kRedoAction}) EXPECT_FALSE(Enabled(*editor, key));
  EXPECT_EQ(editor->CanSetData(const_cast<GUID*>(&kTextClipboardFormat)), VARIANT_FALSE);
  EXPECT_EQ(editor->Save(), S_OK);
  EXPECT_TRUE(host_.Providers().ChangeQuestions().empty());
  EXPECT_EQ(test::ReadFileBytes(file), text);
}

TEST_F(CmpEditorTest, EveryEditIsWrittenAndUndoRedoFollowTheirRules) {
  auto [item, editor] = Opened(1);
  TWebCmpEditorForm& form = *editor->CmpForm();
  auto& ed = form.CodeEditor();
  EXPECT_FALSE(Enabled(*editor, kUndoAction));
  EXPECT_FALSE(Enabled(*editor, kRedoAction));
  EXPECT_FALSE(Enabled(*editor, kDeleteAction));
  EXPECT_TRUE(Enabled(*editor, kSelectAllAction));
  ed.Selection().SetCaretX(0);
  ed.Selection().SetCaretY(0);
  Type(ed, u" ");  // whitespace is an edit too
  EXPECT_EQ(item->Last("html"), " <html></html>");
  EXPECT_TRUE(Enabled(*editor, kUndoAction));
  EXPECT_EQ(host_.Actions().Execute(kUndoAction, editor->EditorKey()), 0);
  EXPECT_EQ(item->Last("html"), "<html></html>");
  EXPECT_TRUE(Enabled(*editor, kRedoAction));
  EXPECT_EQ(host_.Actions().Execute(kRedoAction, editor->EditorKey()), 0);
  EXPECT_EQ(item->Last("html"), " <html></html>");
  EXPECT_EQ(host_.Actions().Execute(kSelectAllAction, editor->EditorKey()), 0);
  EXPECT_TRUE(Enabled(*editor, kDeleteAction));
  EXPECT_EQ(host_.Actions().Execute(kDeleteAction, editor->EditorKey()), 0);
  EXPECT_EQ(item->Last("html"), "");
  EXPECT_FALSE(Enabled(*editor, kSelectAllAction));  // nothing to select
  EXPECT_FALSE(Enabled(*editor, kDeleteAction));
  // Read-only: Undo and Redo disabled, and the host's run does nothing.
  ASSERT_EQ(editor->SetReadOnly(VARIANT_TRUE), S_OK);
  EXPECT_FALSE(Enabled(*editor, kUndoAction));
  const auto writes = item->writes.size();
  EXPECT_EQ(host_.Actions().Execute(kUndoAction, editor->EditorKey()), 0);
  EXPECT_EQ(item->writes.size(), writes);
  EXPECT_EQ(editor->RegisteredActions(), 4u);
}

TEST_F(CmpEditorTest, TheClipboardAnswersTheTextFormatOnly) {
  auto [item, editor] = Opened(1);
  TWebCmpEditorForm& form = *editor->CmpForm();
  auto clipboard = QueryAs<IpwEditorClipboard>(static_cast<IpwProjectItemEditor*>(editor.Get()));
  ASSERT_TRUE(clipboard);
  form.CodeEditor().SetFocus();
  GUID text = kTextClipboardFormat, other = kComparisonEditorKey, none = GUID_NULL;
  struct Case {
    GUID* format;
    bool selection, readOnly;
    bool canGet, canSet, canDelete;
  } cases[] = {
      {&text, false, false, false, true, false},  {&text, true, false, true, true, true},
      {&text, true, true, true, false, false},    {&other, true, false, false, false, true},
      {&none, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(editor->SetReadOnly(c.readOnly ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    if (c.selection) form.SelectAll();
    else form.CodeEditor().SetSelection(0, {});
    EXPECT_EQ(clipboard->CanGetData(c.format) != 0, c.canGet);
    EXPECT_EQ(clipboard->CanSetData(c.format) != 0, c.canSet);
    EXPECT_EQ(clipboard->CanDeleteSelection() != 0, c.canDelete);
    VARIANT value;
    std::memset(static_cast<void*>(&value), 0xAB, sizeof value);
    clipboard->GetData(c.format, &value);
    if (*c.format == text) {  // the selected text, empty without a selection
      ASSERT_EQ(value.vt, VT_BSTR);
      EXPECT_EQ(WideString(BstrView(value.bstrVal)), WideString(c.selection ? u"<html></html>" : u""));
      VariantClear(&value);
    } else {
      EXPECT_EQ(value.vt, VT_EMPTY);
    }
  }
  ASSERT_EQ(editor->SetReadOnly(VARIANT_FALSE), S_OK);
  form.SelectAll();
  clipboard->SetData(&other, OleVariant(u"no").Get());
  EXPECT_TRUE(item->writes.empty());
  clipboard->SetData(&text, OleVariant(u"<b>pasted</b>").Get());
  EXPECT_EQ(item->Last("html"), "<b>pasted</b>");
  form.SelectAll();
  clipboard->DeleteSelection();
  EXPECT_EQ(item->Last("html"), "");
}

TEST_F(CmpEditorTest, TheSelectedTextComesFromTheSourcePageWhenItHasTheFocus) {
  auto [item, editor] = Opened(1, u"Sys.Page");
  TWebCmpEditorForm& form = *editor->CmpForm();
  form.CodeEditor().SetFocus();
  form.SelectAll();
  EXPECT_EQ(form.SelectedText(), u"<html></html>");
  form.edURL->SetFocus();
  form.edURL->SelectAll();
  EXPECT_EQ(form.SelectedText(), u"Sys.Page");
}

TEST_F(CmpEditorTest, NothingHappensWithoutAForm) {
  auto item = MakeObject<TCmpStub>();
  auto editor = Editor(item.Get());
  auto clipboard = QueryAs<IpwEditorClipboard>(static_cast<IpwProjectItemEditor*>(editor.Get()));
  GUID text = kTextClipboardFormat;
  EXPECT_EQ(clipboard->CanGetData(&text), VARIANT_FALSE);
  EXPECT_EQ(clipboard->CanSetData(&text), VARIANT_FALSE);
  EXPECT_EQ(clipboard->CanDeleteSelection(), VARIANT_FALSE);
  clipboard->SetData(&text, OleVariant(u"x").Get());
  clipboard->DeleteSelection();
  EXPECT_EQ(editor->Save(), S_OK);
  EXPECT_EQ(editor->SetReadOnly(VARIANT_TRUE), S_OK);
  OleVariant result;
  EXPECT_EQ(editor->ExecuteAction(kUndoAction, OleVariant().Get(), result.Put()), 2);
  EXPECT_TRUE(item->writes.empty());
}

TEST_F(CmpEditorTest, UpdateDeclinedOrWithoutAProjectChangesNothing) {
  for (bool yes : {false, true}) {
    auto [item, editor] = Opened(1, u"Sys.Browser(\"chrome\").Page(\"*a.html\")");
    TWebCmpEditorForm& form = *editor->CmpForm();
    host_.Messenger().QueueConfirmation(yes);
    form.btnUpdate->Click();
    EXPECT_TRUE(item->writes.empty());
    const auto messages = host_.Messenger().Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().kind, host::MessageRecord::Confirmation);
    EXPECT_EQ(messages.back().text,
              u"Do you want to update the checkpoint from \r\nSys.Browser(\"chrome\").Page(\"*a.html\")?");
    EXPECT_TRUE(form.btnUpdate->Enabled());  // enabled again
    EXPECT_EQ(host_.Messenger().StatusText(), u"");
  }
}

TEST_F(CmpEditorTest, TheHtmlTabWritesATemporaryFileEachTime) {
  std::string first;
  {
    auto [item, editor] = Opened(1);
    TWebCmpEditorForm& form = *editor->CmpForm();
    form.cxPageControl->SetActivePageIndex(1);
    form.cxPageControlChange();
    first = form.TempFile();
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(std::filesystem::path(first).filename().string().starts_with("wcmp"));
    EXPECT_TRUE(first.ends_with(".html"));
    std::ifstream in(first, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "\xEF\xBB\xBF<html></html>");
    EXPECT_EQ(form.Browser()->URL(), u"file://" + Utf8ToWide(first));
    // Again: a new file, the old one gone.
    form.cxPageControlChange();
    EXPECT_NE(form.TempFile(), first);
    EXPECT_FALSE(std::filesystem::exists(first));
    first = form.TempFile();
    // An empty text shows "about:blank".
    form.SelectAll();
    form.ClearSelection();
    form.cxPageControlChange();
    EXPECT_EQ(form.Browser()->URL(), u"about:blank");
    EXPECT_EQ(editor->Close(), S_OK);
  }
  EXPECT_FALSE(std::filesystem::exists(first));  // the file goes with the form
}

// The finder: the picked object's page read into the editor and written, by the server road
// (the page's file address); an object outside a page and a page whose document cannot be read
// write nothing.
TEST_F(CmpEditorTest, ThePickedPageIsReadAndWritten) {
  const auto file = std::filesystem::temp_directory_path() / "cmp_editor_picked.html";
  std::ofstream(file, std::ios::binary) << "<p>picked</p>";
  auto browser = host_.Sys().AddChild(u"Browser", {OleVariant(u"chrome")});
  const WideString url = u"file://" + Utf8ToWide(file.string());
  auto page = pw::test::AddPageNode(*browser, u"page", u"Page", url);
  page->SetMappedName(u"pagePicked");
  auto button = page->AddChild(u"Button", {OleVariant(u"go")});
  auto desktop = host_.Sys().AddChild(u"Process", {OleVariant(u"desktop")});
  struct Case {
    const char* name;
    host::TSysNode* picked;
    bool raw;
    const char16_t* url;      // edURL after
    const char* html;         // the element's HTML written ("(none)": nothing written)
    const char16_t* message;  // the messenger's last text's start (empty: none)
  } cases[] = {
      {"a button of the page, from the server", button.Get(), true, u"pagePicked", "<p>picked</p>", u""},
      {"nothing picked", nullptr, true, u"Sys.Page", "(none)", u""},
      {"no page", desktop.Get(), true, u"Sys.Page", "(none)", u"The selected object is not a web page"},
      {"a document that cannot be read", button.Get(), false, u"Sys.Page", "(none)", u"Unable to read the HTML"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = MakeObject<TCmpStub>();
    item->raw = c.raw;
    item->page = u"Sys.Page";
    auto editor = Editor(item.Get());
    Open(*editor);
    TWebCmpEditorForm& form = *editor->CmpForm();
    ASSERT_NE(form.FinderButton(), nullptr);
    ComPtr<host::TSysNode> picked(c.picked);
    form.SetPicker([picked](IcvBaseManager*) -> ComPtr<IpwSysNode> {
      return picked ? ComPtr<IpwSysNode>(static_cast<IpwSysNodeEx*>(picked.Get())) : nullptr;
    });
    const std::size_t messages = host_.Messenger().Messages().size();
    form.FinderPick(false);
    EXPECT_EQ(form.edURL->Text(), c.url);
    EXPECT_EQ(item->Last("html"), c.html);
    EXPECT_FALSE(form.CanUndo());
    const auto all = host_.Messenger().Messages();
    if (WideString(c.message).empty()) {
      EXPECT_EQ(all.size(), messages);
    } else {
      ASSERT_EQ(all.size(), messages + 1);
      EXPECT_TRUE(all.back().text.starts_with(c.message)) << WideToUtf8(all.back().text);
    }
  }
  std::filesystem::remove(file);
}

// A page with LF breaks and a comment over several lines keeps its bytes through the editor: a
// mode change and back, the host's save, a reload and close write back exactly what the element
// holds; an edit changes the edited line only.
TEST_F(CmpEditorTest, TheStoredPagesLineBreaksAreKept) {
  const WideString page = u"<html>\n<!-- a comment\nover two lines -->\n<p>x</p>\r\n</html>\n";
  auto item = MakeObject<TCmpStub>();
  item->html = page;
  auto editor = Editor(item.Get());
  Open(*editor);
  TWebCmpEditorForm& form = *editor->CmpForm();
  EXPECT_EQ(form.EditorText(), page);
  const auto onlyThePage = [&] {
    for (const auto& w : item->writes) {
      if (w.starts_with("html ")) {
        EXPECT_EQ(w.substr(5), WideToUtf8(page));
      }
    }
  };
  form.cbMode->SetItemIndex(1);
  form.cbModePropertiesChange();
  form.cbMode->SetItemIndex(0);
  form.cbModePropertiesChange();
  ASSERT_EQ(editor->Save(), S_OK);
  EXPECT_NE(item->Last("html"), "(none)");
  onlyThePage();
  // An edit on the fourth line: the other lines keep their breaks.
  auto& ed = form.CodeEditor();
  ed.Selection().SetCaretX(0);
  ed.Selection().SetCaretY(3);
  Type(ed, u"y");
  EXPECT_EQ(item->Last("html"), "<html>\n<!-- a comment\nover two lines -->\ny<p>x</p>\r\n</html>\n");
  // The element's page again (a reload), a box, then the host's close.
  item->writes.clear();
  form.Load();
  form.cbRawRetrieval->SetChecked(true);
  ASSERT_EQ(editor->Close(), S_OK);
  EXPECT_NE(item->Last("html"), "(none)");
  onlyThePage();
}

// The editor's own keys, typed through the UI runner as a person types them: Ctrl+Z undoes
// (each undo written to the element as the host's Undo writes it) and Ctrl+Home moves to the
// start; the key map's Ctrl+Shift+Z redo is beyond the key strings (Ctrl drops a capital's Shift).
TEST_F(CmpEditorTest, TheEditorsUndoKeyUndoes) {
  auto [item, editor] = Opened(1);
  TWebCmpEditorForm& form = *editor->CmpForm();
  ManualClock clock(1000);
  uihost::UiRunner runner(form, clock);
  struct Case {
    const char* actions;
    const char* html;
  } cases[] = {
      {"key cvEditor [End]^[Home]\ntype cvEditor ab", "ab<html></html>"},
      {"key cvEditor ^z", "a<html></html>"},
      {"key cvEditor ^Z", "<html></html>"},
      {"key cvEditor ^[End]x^z^z", "<html></html>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.actions);
    ASSERT_EQ(runner.Run(uihost::ParseUiActions(c.actions)), 0) << runner.Failure();
    EXPECT_EQ(item->Last("html"), c.html);
  }
}

TEST(AssistantBrowser, EmptyUrlAndTheOptionKey) {
  TForm parent(nullptr);
  TcvAssistantBrowser browser(&parent);
  EXPECT_EQ(browser.URL(), u"about:blank");
  browser.Navigate(u"");
  EXPECT_EQ(browser.URL(), u"about:blank");
  EXPECT_EQ(browser.OptionKeyPath(u""), nullptr);
  const WideString path = u"Software\\CmpEditorTest\\Browser";
  TRegistry registry;
  registry.DeleteKey(path);
  for (bool notUnderlined : {true, false}) {
    browser.LinksNotUnderlined = notUnderlined;
    char16_t* answered = browser.OptionKeyPath(path);
    ASSERT_NE(answered, nullptr);
    EXPECT_EQ(WideString(answered), path);
    CoTaskMemFree(answered);
    ASSERT_TRUE(registry.OpenKeyReadOnly(path + u"\\Main"));
    EXPECT_EQ(registry.ReadString(u"Anchor Underline"), notUnderlined ? u"no" : u"yes");
    for (auto [name, value] : {std::pair{u"Disable Script Debugger", u"yes"},
                               {u"Display Inline Images", u"yes"},
                               {u"Error Dlg Displayed On Every Error", u"no"},
                               {u"Expand Alt Text", u"no"},
                               {u"Fullscreen", u"no"}})
      EXPECT_EQ(registry.ReadString(name), value);
    for (auto [name, value] :
         {std::pair{u"NoNewWindows", 1}, {u"NoUpdateCheck", 1}, {u"Show image placeholders", 0}, {u"SmoothScroll", 1}})
      EXPECT_EQ(registry.ReadInteger(name), value);
    registry.CloseKey();
  }
  registry.DeleteKey(u"Software\\CmpEditorTest");
}

}  // namespace
}  // namespace pw::checkpoints
