// The WebAccessibility element's docked editor and its form against the test host: loading
// writes nothing, a toggle writes the page and the ten checks between the host's change
// question and its end, a refused change, the read-only switch, nothing before the form exists,
// the clipboard answers, the header's layout, and the refresh when the element changes
// elsewhere.
#include <gtest/gtest.h>

#include <set>

#include "checkpoints/accessibility/acc_item_editor.h"
#include "checkpoints/accessibility_item.h"
#include "checkpoints/common/checkpoint_keys.h"
#include "checkpoints/ui/highlight.h"
#include "checkpoints/ui/ui_settings_manager.h"
#include "core/options/options_name_pool.h"
#include "host/test_host.h"
#include "host/tree/node_context.h"
#include "host/ui/ui_runner.h"
#include "platform/automation/bstr.h"
#include "platform/com/guid.h"
#include "tests/support/module_library.h"
#include "tests/support/edit_item_stub.h"
#include "tests/support/form_layout.h"
#include "tests/support/golden.h"
#include "tests/support/page_node.h"

namespace pw::checkpoints {
namespace {

using namespace forms;

// An element that records what the form writes, and how many host change questions had been
// asked and closed at each write.
class TRecordingItem final : public Implements<pw::test::TStubEditItem, IpwWebAccessibilityItem> {
 public:
  explicit TRecordingItem(host::TProviderRegistry& registry) : Implements(u"Stub"), registry_(registry) {}
  void SetPageMoniker(BSTR value) override { Log(u"page " + WideString(BstrView(value))); }
  void GetPageMoniker(BSTR* value) override { *value = SysAllocString(page.c_str()); }
  void ClearTasks() override { Log(u"clear"); }
  VARIANT_BOOL HasTask(const GUID& task) override {
    return std::find(tasks.begin(), tasks.end(), task) != tasks.end() ? VARIANT_TRUE : VARIANT_FALSE;
  }
  void AddTask(const GUID& task) override { Log(u"add " + Word(task)); }
  void RemoveTask(const GUID& task) override { Log(u"remove " + Word(task)); }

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
    // Every check's whole caption fits its box ("Check server-side images" was cut).
    for (auto* box : form.Checks) {
      HDC dc = GetDC(box->Handle());
      forms::TCanvas canvas;
      canvas.SetHandle(dc);
      canvas.Font().Assign(&box->Font());
      WideString shown;
      for (char16_t c : box->Caption())
        if (c != u'&') shown += c;
      EXPECT_GE(box->Width(), 13 + 4 + canvas.TextWidth(shown)) << WideToUtf8(shown);
      canvas.SetHandle(0);
      ReleaseDC(box->Handle(), dc);
    }
  }
}

// Each check's box is laid out from its row of the checks' table: its name, caption and place.
TEST_F(AccEditorTest, TheBoxesFollowTheChecksTable) {
  auto item = Stub({});
  auto editor = Editor(item.Get());
  Open(*editor);
  TWebAccEditorForm& form = *editor->AccForm();
  std::set<WideString> names, words;
  std::set<GUID> keys;
  for (std::size_t i = 0; i < kAccessibilityCheckCount; ++i) {
    const TAccessibilityCheck& check = kAccessibilityChecks[i];
    SCOPED_TRACE(WideToUtf8(check.name));
    EXPECT_EQ(form.Checks[i]->Name(), check.boxName);
    EXPECT_EQ(form.Checks[i]->Caption(), check.boxCaption);
    EXPECT_EQ(form.Checks[i]->Top(), 32 + 24 * static_cast<std::int32_t>(i));
    EXPECT_GE(form.Checks[i]->Width(), check.boxWidth);
    EXPECT_EQ(AccessibilityCheckIndex(check.key), i);
    EXPECT_EQ(AccessibilityCheckByWord(check.name), i);
    names.insert(check.boxName), words.insert(check.name), keys.insert(check.key);
  }
  EXPECT_EQ(names.size(), kAccessibilityCheckCount);
  EXPECT_EQ(words.size(), kAccessibilityCheckCount);
  EXPECT_EQ(keys.size(), kAccessibilityCheckCount);
}

// The docked editor as a person sees it (the header, the ten checks with whole captions and
// underlined accelerators), compared by its pixels; no text cut, no control covering another.
TEST_F(AccEditorTest, TheDockedEditorLooksAsDesigned) {
  auto item = Stub({0, 2, 4, 9});
  auto editor = Editor(item.Get());
  Open(*editor);
  uihost::UiRunner::Pump();
  pw::testing::ExpectReadableLayout(*editor->AccForm());
  pw::testing::CheckGolden(CaptureWindow(editor->AccForm()->Handle(), false), "tests/checkpoints/golden",
                           "acc_editor.png");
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
  EXPECT_EQ(editor->Close(), S_OK);
  EXPECT_EQ(element->Finalize(), S_OK);  // the element lets go of the host
}

// ---- The finder tool ---------------------------------------------------------------------------

// A clock that moves by itself to the end of each wait, recording the waits and what the host
// had recorded when each began.
class TSteppingClock final : public Clock {
 public:
  explicit TSteppingClock(std::function<std::string()> snapshot) : snapshot_(std::move(snapshot)) {}
  std::uint64_t NowMs() override { return now_; }
  std::chrono::milliseconds RealSlice(std::uint64_t remainingMs) override {
    waits.push_back(std::to_string(remainingMs) + " " + snapshot_());
    now_ += remainingMs;
    return std::chrono::milliseconds(0);
  }
  std::vector<std::string> waits;

 private:
  std::function<std::string()> snapshot_;
  std::uint64_t now_ = 1000;
};

class FinderTest : public AccEditorTest {
 protected:
  void SetUp() override {
    browser_ = host_.Sys().AddChild(u"Browser", {OleVariant(u"chrome")});
    page_ = pw::test::AddPageNode(*browser_, u"page", u"Page", u"file:///a11y.html");
    button_ = page_->AddChild(u"Button", {OleVariant(u"go")});
    frame_ = pw::test::AddPageNode(*page_, u"frame", u"Frame", u"about:srcdoc");
    link_ = frame_->AddChild(u"Link", {OleVariant(u"song")});
    archive_ = pw::test::AddPageNode(*browser_, u"page", u"Page", u"mhtml:{file:///saved.mht}");
    archived_ = archive_->AddChild(u"Image", {OleVariant(u"logo")});
    desktop_ = host_.Sys().AddChild(u"Process", {OleVariant(u"desktop")})->AddChild(u"Button", {OleVariant(u"OK")});
  }
  // An editor open on a stub element whose finder takes Picked.
  ComPtr<TpwWebAccProjectItemEditor> OpenWithPicker(TRecordingItem* item) {
    auto editor = Editor(item);
    Open(*editor);
    editor->AccForm()->SetPicker([this](IcvBaseManager*) -> ComPtr<IpwSysNode> {
      ++picks_;
      cursorDuringPick_ = GetCursor();
      if (throwOnPick_) throw std::runtime_error("the pick failed");
      return picked_ ? ComPtr<IpwSysNode>(static_cast<IpwSysNodeEx*>(picked_.Get())) : nullptr;
    });
    return editor;
  }
  ComPtr<host::TSysNode> browser_, page_, button_, frame_, link_, archive_, archived_, desktop_, picked_;
  int picks_ = 0;
  HCURSOR cursorDuringPick_ = 0;
  bool throwOnPick_ = false;
};

TEST_F(FinderTest, ThePickedObjectsPageGoesToThePageField) {
  page_->SetMappedName(u"pageA11y");
  struct Case {
    const char* name;
    host::TSysNode* picked;
    std::u16string url;  // empty: the message, the field unchanged
  } cases[] = {
      {"a button inside a page: the page's mapped name", nullptr, u"pageA11y"},
      {"a link inside a srcdoc frame: the frame's page (its full name)", nullptr,
       u"Sys.Browser(\"chrome\").Page(\"file:///a11y.html\").Frame(\"about:srcdoc\")"},
      {"the page itself", nullptr, u"pageA11y"},
      {"an object outside any page", nullptr, u""},
      {"an element of an MHTML archive: no web page", nullptr, u""},
  };
  cases[0].picked = button_.Get();
  cases[1].picked = link_.Get();
  cases[2].picked = page_.Get();
  cases[3].picked = desktop_.Get();
  cases[4].picked = archived_.Get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = Stub({0});
    auto editor = OpenWithPicker(item.Get());
    TWebAccEditorForm& form = *editor->AccForm();
    picked_ = c.picked;
    const std::size_t messages = host_.Messenger().Messages().size();
    TSteppingClock clock([] { return std::string(); });
    ScopedClock useClock(clock);
    form.FinderPick(false);
    if (c.url.empty()) {
      EXPECT_EQ(form.edURL->Text(), u"Sys.Page");
      auto all = host_.Messenger().Messages();
      ASSERT_EQ(all.size(), messages + 1);
      EXPECT_EQ(all.back().kind, host::MessageRecord::Message);
      EXPECT_EQ(all.back().text,
                u"The selected object is not a web page or a web page element.\r\n\r\n"
                u"Please use the Finder tool to select the desired web page or its element.");
    } else {
      EXPECT_EQ(form.edURL->Text(), c.url);
      EXPECT_EQ(host_.Messenger().Messages().size(), messages);
    }
    EXPECT_TRUE(item->writes.empty());  // the pick changes the field only
    EXPECT_TRUE(form.FinderButton()->Enabled());
    EXPECT_EQ(Screen().Cursor(), 0);
  }
  // The next change writes the picked page as the element's page.
  auto item = Stub({0});
  auto editor = OpenWithPicker(item.Get());
  picked_ = button_;
  {
    TSteppingClock clock([] { return std::string(); });
    ScopedClock useClock(clock);
    editor->AccForm()->FinderPick(false);
  }
  editor->AccForm()->Checks[1]->SetChecked(true);
  ASSERT_FALSE(item->writes.empty());
  EXPECT_EQ(item->writes.front(), u"page pageA11y");
}

TEST_F(FinderTest, TheMainWindowIsPutAsideAndBackAndACancelledPickChangesNothing) {
  auto item = Stub({});
  auto editor = OpenWithPicker(item.Get());
  TWebAccEditorForm& form = *editor->AccForm();
  picked_ = nullptr;  // cancelled
  form.FinderPick(false);
  EXPECT_EQ(host_.Ui().Calls(), (std::vector<std::string>{"minimize", "restore", "after pick"}));
  // The pick ran under the screen's cursor 6, the host's pick cursor; the default came back.
  ASSERT_NE(cursorDuringPick_, 0u);
  EXPECT_EQ(cursorDuringPick_, Screen().Cursors(6));
  EXPECT_STREQ(CursorName(cursorDuringPick_), host::kHostPickCursorName);
  EXPECT_EQ(Screen().Cursor(), 0);
  EXPECT_EQ(form.edURL->Text(), u"Sys.Page");
  form.FinderPick(true);  // the event says the pick was cancelled: nothing at all
  EXPECT_EQ(picks_, 1);
  throwOnPick_ = true;  // a failed pick still gives the cursor and the button back
  EXPECT_THROW(form.FinderPick(false), std::runtime_error);
  EXPECT_TRUE(form.FinderButton()->Enabled());
  EXPECT_EQ(Screen().Cursor(), 0);
}

TEST_F(FinderTest, TheHighlightsThreeRoundsOnTheClock) {
  TSteppingClock clock([this] {
    return std::to_string(page_->HighlightValues().size()) + "/" + std::to_string(host_.Windows().HighlightClears());
  });
  ScopedClock useClock(clock);
  const int clearsBefore = host_.Windows().HighlightClears();
  ASSERT_EQ(clearsBefore, 0);
  HighlightObject(host_.Manager(), static_cast<IpwSysNodeEx*>(page_.Get()));
  // Each round: on (255), 60 ms, cleared, 20 ms.
  EXPECT_EQ(clock.waits, (std::vector<std::string>{"60 1/0", "20 1/1", "60 2/1", "20 2/2", "60 3/2", "20 3/3"}));
  EXPECT_EQ(page_->HighlightValues(), (std::vector<std::int32_t>{255, 255, 255}));
  EXPECT_EQ(clock.NowMs(), 1000u + 240u);
  // An object without the highlight interface: at once, the windows manager not asked.
  auto item = Stub({});
  const auto requests = host_.ServiceRequests().size();
  HighlightObject(host_.Manager(), static_cast<IpwWebAccessibilityItem*>(item.Get()));
  EXPECT_EQ(host_.ServiceRequests().size(), requests);
  EXPECT_EQ(clock.waits.size(), 6u);
}

TEST_F(FinderTest, DraggingTheFinderOutOfItsRectangleIsThePick) {
  auto item = Stub({});
  auto editor = OpenWithPicker(item.Get());
  TSpeedButton* button = editor->AccForm()->FinderButton();
  auto at = [](int x, int y) { return static_cast<LPARAM>((y & 0xFFFF) << 16 | (x & 0xFFFF)); };
  struct Case {
    const char* name;
    std::vector<std::pair<unsigned, LPARAM>> messages;
    int picks;
  } cases[] = {
      {"a click", {{WM_LBUTTONDOWN, at(10, 10)}, {WM_LBUTTONUP, at(10, 10)}}, 0},
      {"a move within 5 pixels",
       {{WM_LBUTTONDOWN, at(10, 10)}, {WM_MOUSEMOVE, at(36, -5)}, {WM_LBUTTONUP, at(36, -5)}},
       0},
      {"a move out", {{WM_LBUTTONDOWN, at(10, 10)}, {WM_MOUSEMOVE, at(37, 10)}, {WM_LBUTTONUP, at(200, 200)}}, 1},
      {"a move out to the upper left", {{WM_LBUTTONDOWN, at(1, 1)}, {WM_MOUSEMOVE, at(-6, 0)}}, 1},
      {"a move without a press", {{WM_MOUSEMOVE, at(300, 300)}}, 0},
  };
  for (const Case& c : cases) {
    picks_ = 0;
    for (const auto& [message, lParam] : c.messages) button->Perform(message, 0, lParam);
    EXPECT_EQ(picks_, c.picks) << c.name;
  }
}

}  // namespace
}  // namespace pw::checkpoints
