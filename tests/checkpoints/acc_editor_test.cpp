// The WebAccessibility element's docked editor and its form against the test host: loading
// writes nothing, a toggle writes the page and the ten checks between the host's change
// question and its end, a refused change, the read-only switch, nothing before the form exists,
// the clipboard answers, the header's layout, and the refresh when the element changes
// elsewhere.
#include <gtest/gtest.h>

#include "checkpoints/accessibility/acc_item_editor.h"
#include "checkpoints/accessibility_item.h"
#include "checkpoints/checkpoint_keys.h"
#include "checkpoints/ui/ui_settings_manager.h"
#include "core/options/options_name_pool.h"
#include "host/test_host.h"
#include "platform/automation/bstr.h"
#include "platform/com/guid.h"
#include "tests/support/module_library.h"

namespace pw::checkpoints {
namespace {

using namespace forms;

// An element that records what the form writes, and how many host change questions had been
// asked and closed at each write.
class TRecordingItem final : public Implements<ComObject, IpwWebAccessibilityItem, IpwEditItem> {
 public:
  explicit TRecordingItem(host::TProviderRegistry& registry) : registry_(registry) {}
  void SetPageMoniker(BSTR value) override { Log(u"page " + WideString(BstrView(value))); }
  void GetPageMoniker(BSTR* value) override { *value = SysAllocString(page.c_str()); }
  void ClearTasks() override { Log(u"clear"); }
  VARIANT_BOOL HasTask(const GUID& task) override {
    return std::find(tasks.begin(), tasks.end(), task) != tasks.end() ? VARIANT_TRUE : VARIANT_FALSE;
  }
  void AddTask(const GUID& task) override { Log(u"add " + Word(task)); }
  void RemoveTask(const GUID& task) override { Log(u"remove " + Word(task)); }
  HRESULT GetItemKey(GUID* key) override { return *key = GUID_NULL, S_OK; }
  HRESULT GetItemName(BSTR* name) override { return *name = SysAllocString(u"Stub"), S_OK; }
  HRESULT WriteData() override { return S_OK; }
  HRESULT ReadData() override { return S_OK; }
  HRESULT GetErrorCode(std::int32_t* code) override { return *code = 0, S_OK; }
  HRESULT GetChangeCount(std::int32_t* count) override { return *count = 0, S_OK; }
  HRESULT GetProjectNode(IUnknown** node) override { return *node = nullptr, S_OK; }

  WideString page = u"Sys.Page";
  std::vector<GUID> tasks;
  std::vector<WideString> writes;
  // The number of host change records at each write (1: asked, not yet closed).
  std::vector<std::size_t> questionsAtWrite;

 private:
  static WideString Word(const GUID& task) {
    auto i = AccessibilityCheckIndex(task);
    return i ? WideString(kAccessibilityChecks[*i].name) : u"?";
  }
  void Log(WideString text) {
    writes.push_back(std::move(text));
    questionsAtWrite.push_back(registry_.ChangeQuestions().size());
  }
  host::TProviderRegistry& registry_;
};

struct EditorNamePool {
  EditorNamePool() { StartOptionsNamePool(); }
  ~EditorNamePool() { StopOptionsNamePool(); }
};

class AccEditorTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto& e : editors_) e->Close();
    editors_.clear();
    while (UISettingsManagerUseCount() > 0) ReleaseUISettingsManager();
  }
  host::TestHostOptions Options() {
    host::TestHostOptions o;
    o.interactive = false;
    return o;
  }
  ComPtr<TpwWebAccProjectItemEditor> Editor(IpwEditItem* item) {
    auto editor = MakeObject<TpwWebAccProjectItemEditor>(host_.Manager(), item);
    editors_.push_back(editor);
    return editor;
  }
  // Docked into the workspace, sized and shown, as the host opens an editor.
  void Open(TpwWebAccProjectItemEditor& editor, std::int32_t width = 494) {
    host_.Ui().Workspace().Show();
    ASSERT_EQ(editor.SetParentWindow(0, static_cast<std::int32_t>(host_.Ui().Workspace().Handle())), S_OK);
    ASSERT_EQ(editor.SetBounds(0, 0, width, 311), S_OK);
    ASSERT_EQ(editor.Show(VARIANT_TRUE), S_OK);
  }
  ComPtr<TRecordingItem> Stub(std::vector<std::size_t> checks) {
    auto item = MakeObject<TRecordingItem>(host_.Providers());
    for (auto i : checks) item->tasks.push_back(kAccessibilityChecks[i].key);
    return item;
  }
  // A real element of the host (its changes reach the host's notices).
  ComPtr<TpwWebAccProjectItem> Element(std::vector<std::size_t> checks) {
    GUID key{};
    EXPECT_EQ(CreateGuid(key), S_OK);
    auto item = MakeObject<TpwWebAccProjectItem>(nullptr, kWebAccessibilityType, key);
    EXPECT_EQ(item->Initialize(host_.Manager()), S_OK);
    item->SetPageMoniker(BString(u"Sys.Browser(\"chrome\").Page(\"*a11y.html\")").Get());
    for (auto i : checks) item->AddTask(kAccessibilityChecks[i].key);
    return item;
  }
  static std::vector<bool> Boxes(TWebAccEditorForm& form) {
    std::vector<bool> out;
    for (auto* box : form.Checks) out.push_back(box->Checked());
    return out;
  }

  EditorNamePool pool_;
  host::TestHost host_{Options()};
  web::test::ScopedModuleLibrary library_;  // the elements' run-time objects are described by it
  std::vector<ComPtr<TpwWebAccProjectItemEditor>> editors_;
};

TEST_F(AccEditorTest, LoadingWritesNothing) {
  struct Case {
    std::vector<std::size_t> checks;
    std::vector<bool> boxes;
  } cases[] = {
      {{}, std::vector<bool>(10, false)},
      {{3, 0}, {true, false, false, true, false, false, false, false, false, false}},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, std::vector<bool>(10, true)},
  };
  for (const Case& c : cases) {
    auto item = Stub(c.checks);
    auto editor = Editor(item.Get());
    Open(*editor);
    ASSERT_NE(editor->AccForm(), nullptr);
    EXPECT_EQ(Boxes(*editor->AccForm()), c.boxes);
    EXPECT_EQ(editor->AccForm()->edURL->Text(), u"Sys.Page");
    EXPECT_TRUE(item->writes.empty());
    ASSERT_EQ(editor->RefreshIfChanged(), S_OK);  // a reload writes nothing either
    EXPECT_TRUE(item->writes.empty());
  }
  EXPECT_TRUE(host_.Providers().ChangeQuestions().empty());
}

TEST_F(AccEditorTest, OneToggleWritesThePageAndTheTenChecksInOrder) {
  auto item = Stub({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  auto editor = Editor(item.Get());
  Open(*editor);
  TWebAccEditorForm& form = *editor->AccForm();
  form.edURL->SetText(u"Sys.Browser(\"chrome\").Page(\"*b.html\")");  // as a pick leaves it
  form.Checks[6]->SetChecked(false);
  EXPECT_EQ(item->writes,
            (std::vector<WideString>{u"page Sys.Browser(\"chrome\").Page(\"*b.html\")", u"add alt", u"add mailto",
                                     u"add sizes", u"add title", u"add tabindex", u"add links", u"remove activex",
                                     u"add applets", u"add multimedia", u"add serverimages"}));
  EXPECT_EQ(item->questionsAtWrite, std::vector<std::size_t>(11, 1));  // each between 17 and 18
  EXPECT_EQ(host_.Providers().ChangeQuestions(), (std::vector<WideString>{u"CanChangeItem ?", u"ItemChangeDone ?"}));
  // The host's save before a project save writes the same again.
  item->writes.clear();
  ASSERT_EQ(editor->Save(), S_OK);
  EXPECT_EQ(item->writes.size(), 11u);
}

TEST_F(AccEditorTest, ARefusedChangeWritesNothingAndTheBoxesTurnReadOnly) {
  auto item = Stub({0, 1});
  auto editor = Editor(item.Get());
  Open(*editor);
  host_.Providers().SetRefuseChanges(true);
  TWebAccEditorForm& form = *editor->AccForm();
  form.Checks[0]->SetChecked(false);
  EXPECT_TRUE(item->writes.empty());
  EXPECT_EQ(host_.Providers().ChangeQuestions(), std::vector<WideString>{u"CanChangeItem ?"});
  for (auto* box : form.Checks) EXPECT_TRUE(box->ReadOnly());
  // A read-only box refuses the user's click.
  form.Checks[1]->Perform(BM_CLICK, 0, 0);
  EXPECT_TRUE(form.Checks[1]->Checked());
}

TEST_F(AccEditorTest, SetReadOnlyWithAnyNonZeroWordBool) {
  auto item = Stub({});
  auto editor = Editor(item.Get());
  Open(*editor);
  for (VARIANT_BOOL value : {VARIANT_TRUE, VARIANT_BOOL{1}, VARIANT_BOOL{0x100}, VARIANT_FALSE, VARIANT_BOOL{-2}}) {
    ASSERT_EQ(editor->SetReadOnly(value), S_OK);
    VARIANT_BOOL answered = 7;
    ASSERT_EQ(editor->GetReadOnly(&answered), S_OK);
    EXPECT_EQ(answered, value ? VARIANT_TRUE : VARIANT_FALSE) << value;
    for (auto* box : editor->AccForm()->Checks) EXPECT_EQ(box->ReadOnly(), value != 0) << value;
  }
}

TEST_F(AccEditorTest, NothingHappensBeforeTheFormExists) {
  auto item = Stub({0});
  auto editor = Editor(item.Get());
  EXPECT_EQ(editor->Save(), S_OK);
  EXPECT_EQ(editor->RefreshIfChanged(), S_OK);
  EXPECT_EQ(editor->SetReadOnly(VARIANT_TRUE), S_OK);
  EXPECT_EQ(editor->Activate(), S_OK);
  EXPECT_EQ(editor->AccForm(), nullptr);
  EXPECT_TRUE(item->writes.empty());
  EXPECT_TRUE(host_.Providers().ChangeQuestions().empty());
  VARIANT_BOOL readOnly = VARIANT_FALSE;
  EXPECT_EQ(editor->GetReadOnly(&readOnly), S_OK);
  EXPECT_EQ(readOnly, VARIANT_TRUE);  // only the editor's flag changed
  EXPECT_EQ(editor->GetHelpContext(), 0);
  Open(*editor);
  EXPECT_EQ(editor->GetHelpContext(), kAccEditorHelpContext);
  EXPECT_EQ(editor->AccForm()->Caption(), u"Stub");
}

TEST_F(AccEditorTest, TheClipboardAnswersNothingForEveryFormat) {
  auto item = Stub({});
  auto editor = Editor(item.Get());
  auto clipboard = QueryAs<IpwEditorClipboard>(static_cast<IpwProjectItemEditor*>(editor.Get()));
  ASSERT_TRUE(clipboard);
  for (GUID format : {GUID_NULL, MakeGuid("{00000001-0000-0000-C000-000000000046}"), kAccessibilityEditorKey}) {
    EXPECT_EQ(clipboard->CanGetData(&format), VARIANT_FALSE);
    EXPECT_EQ(clipboard->CanSetData(&format), VARIANT_FALSE);
    EXPECT_EQ(clipboard->CanDeleteSelection(), VARIANT_FALSE);
    clipboard->GetData(&format, nullptr);  // nothing to write into: nothing happens
    VARIANT value;
    std::memset(static_cast<void*>(&value), 0xAB, sizeof value);
    clipboard->GetData(&format, &value);
    const VARIANT zero{};
    EXPECT_EQ(std::memcmp(&value, &zero, sizeof value), 0);
    clipboard->SetData(&format, OleVariant(u"text").Get());
    clipboard->DeleteSelection();
  }
  EXPECT_TRUE(item->writes.empty());
  // No command: Execute answers 2, UpdateAction registers nothing.
  OleVariant result;
  EXPECT_EQ(editor->ExecuteAction(kAccessibilityEditorKey, OleVariant().Get(), result.Put()), 2);
  EXPECT_EQ(editor->RegisteredActions(), 0u);
}

TEST_F(AccEditorTest, FormShowLaysTheHeaderOutOverTheWidth) {
  for (std::int32_t width : {494, 800}) {
    auto item = Stub({});
    auto editor = Editor(item.Get());
    Open(*editor, width);
    TWebAccEditorForm& form = *editor->AccForm();
    const std::int32_t label = form.Label1->Width();
    EXPECT_GT(label, 40);  // sized to "Source page:"
    EXPECT_EQ(form.edURL->Left(), 8 + label + 5) << width;
    EXPECT_EQ(form.edURL->Width(), width - 8 - label - 45) << width;
    EXPECT_EQ(form.edURL->Anchors(), akLeft | akTop | akRight);
    EXPECT_EQ(form.pnlPickup->Left(), width - 38) << width;
    EXPECT_EQ(form.pnlPickup->Anchors(), akTop | akRight);
    EXPECT_EQ(form.FinderButton()->Width(), 32);
  }
}

TEST_F(AccEditorTest, AChangeElsewhereReloadsAndTheEditorsOwnWriteKeepsItsValues) {
  auto element = Element({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  ComPtr<IUnknown> made;
  ASSERT_EQ(element->CreateEditor(made.Put()), S_OK);
  auto editor = ComPtr<TpwWebAccProjectItemEditor>(static_cast<TpwWebAccProjectItemEditor*>(
      static_cast<TpwBaseEditor*>(QueryAs<IpwProjectItemEditor>(made.Get()).Get())));
  editors_.push_back(editor);
  Open(*editor);
  TWebAccEditorForm& form = *editor->AccForm();
  element->RemoveTask(kAccessibilityChecks[2].key);  // elsewhere (a script, another editor)
  EXPECT_FALSE(form.Checks[2]->Checked());
  // A picked page and a toggle: the write must not reload the boxes it has not yet written.
  form.edURL->SetText(u"Sys.Browser(\"chrome\").Page(\"*b.html\")");
  form.Checks[7]->SetChecked(false);
  EXPECT_EQ(element->PageMoniker(), u"Sys.Browser(\"chrome\").Page(\"*b.html\")");
  std::vector<GUID> expected;
  for (std::size_t i : {0, 1, 3, 4, 5, 6, 8, 9}) expected.push_back(kAccessibilityChecks[i].key);
  EXPECT_EQ(element->Tasks(), expected);
  EXPECT_FALSE(form.Checks[7]->Checked());
  // The next notice reloads the same values.
  element->AddTask(kAccessibilityChecks[2].key);
  EXPECT_TRUE(form.Checks[2]->Checked());
  EXPECT_FALSE(form.Checks[7]->Checked());
  EXPECT_EQ(form.edURL->Text(), element->PageMoniker());
}

}  // namespace
}  // namespace pw::checkpoints
