// The base editor over a stub form and item in the test host's workspace: the form made at the
// first SetParentWindow, showing, bounds, the change refresh, the saved state, the tear-down and
// the commands (scopes, Execute, UpdateAction).
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "checkpoints/ui/base_editor.h"
#include "checkpoints/ui/ui_settings_manager.h"
#include "core/options/options_name_pool.h"
#include "core/options/options_tree.h"
#include "host/test_host.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/automation/bstr.h"
#include "platform/ui/message_layer.h"

namespace pw::checkpoints {
namespace {

using namespace forms;

// A form that counts the scheme applications, its shows and the sizes it was given.
class TStubForm : public TForm {
 public:
  using TForm::TForm;
  // Counts the message and still hands it to TForm, so the counting leaves the form's own handling
  // as it was.
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override {
    if (message == kSchemeAppliedMessage) ++applied;
    TForm::WndProc(message, wParam, lParam, result);
  }
  void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) override {
    // Compared before TForm::SetBounds stores the new values. A pure move or a call at the same
    // size does not count, so a rise here means the size really went to another value.
    if (width != Width() || height != Height()) ++relayouts;
    TForm::SetBounds(left, top, width, height);
  }
  int applied = 0, relayouts = 0;
};

// An edit item held in memory. WriteData and ReadData only report success; a test plays a change
// of the item by raising revision itself.
class TStubItem final : public Implements<ComObject, IpwEditItem> {
 public:
  // The comma expression assigns first and then yields S_OK, so the out value is filled before the
  // status is returned.
  HRESULT GetItemKey(GUID* key) override { return *key = itemKey, S_OK; }
  // Each call allocates a new string, which the caller has to free as usual for a BSTR out
  // parameter.
  HRESULT GetItemName(BSTR* name) override {
    *name = SysAllocString(u"Ĉeko");
    return S_OK;
  }
  HRESULT WriteData() override { return S_OK; }
  HRESULT ReadData() override { return S_OK; }
  HRESULT GetErrorCode(std::int32_t* code) override { return *code = 0, S_OK; }
  HRESULT GetChangeCount(std::int32_t* count) override { return *count = revision, S_OK; }
  HRESULT GetProjectNode(IUnknown** node) override { return *node = nullptr, S_OK; }
  // Every stub item starts with this same key. The command tests expect it as the context key of
  // item-scoped registrations.
  GUID itemKey = MakeGuid("{0A4F2B1C-1111-4222-8333-944455556666}");
  std::int32_t revision = 0;
};

// Fills in the base editor's hooks and counts how often each is called. A test must set actions
// before the first SetParentWindow, because RegisterActions runs during that call and is not
// repeated by a later one.
class TStubEditor final : public TpwBaseEditorEx {
 public:
  using TpwBaseEditorEx::TpwBaseEditorEx;
  // The unchecked cast holds because CreateForm below makes nothing but TStubForm; while there is
  // no form it gives null.
  TStubForm* StubForm() const { return static_cast<TStubForm*>(Form()); }
  std::unique_ptr<TCustomForm> CreateForm() override {
    ++formsMade;
    auto form = std::make_unique<TStubForm>(nullptr);
    // A border unlike the one expected after docking, so a test that reads bsNone proves that the
    // base editor changed it.
    form->SetBorderStyle(TFormBorderStyle::bsSizeable);
    // The handler captures the editor by plain pointer, so the form must not be shown after the
    // editor is gone.
    form->OnShow = [this](TObject*) { ++shows; };
    return form;
  }
  void UpdateView() override { ++views; }
  void RegisterActions() override {
    ++registrations;
    // The update handler may be null, as it is for most of the actions in the command tests.
    for (const auto& [key, execute, update] : actions) RegisterAction(key, execute, update);
  }
  struct Action {
    GUID key;
    ExecuteHandler execute;
    UpdateHandler update;
  };
  std::vector<Action> actions;
  int formsMade = 0, views = 0, registrations = 0, shows = 0;
};

class BaseEditorTest : public ::testing::Test {
 protected:
  // The use count outlives a single test. Uses left over from a test that stopped early would make
  // the next one read 2 where it expects 1, so they are all released here.
  void TearDown() override {
    while (UISettingsManagerUseCount() > 0) ReleaseUISettingsManager();
  }
  // The item may be null; the refresh test makes an editor without one.
  ComPtr<TStubEditor> MakeEditor(IpwEditItem* item) { return MakeObject<TStubEditor>(host_.Manager(), item); }
  // The shown workspace's window.
  std::int32_t EditorArea() {
    // The workspace is shown before its handle is read. The editor's interface takes the parent
    // window as a 32-bit integer, hence the cast.
    host_.Ui().Workspace().Show();
    return static_cast<std::int32_t>(host_.Ui().Workspace().Handle());
  }
  // Docks and shows the editor as the host does.
  void Open(TStubEditor& editor) {
    // The order matters: the form is made by SetParentWindow, and SetBounds and Show do nothing
    // without one. A failed ASSERT leaves only this helper, and the calling test carries on.
    ASSERT_EQ(editor.SetParentWindow(0, EditorArea()), S_OK);
    ASSERT_EQ(editor.SetBounds(0, 0, 400, 300), S_OK);
    ASSERT_EQ(editor.Show(VARIANT_TRUE), S_OK);
  }
  // Declared before item_ and so destroyed after it. The editors are locals of the tests and are
  // gone before both.
  host::TestHost host_;
  ComPtr<TStubItem> item_ = MakeObject<TStubItem>();
};

TEST_F(BaseEditorTest, FormMadeAtFirstParentWindow) {
  auto editor = MakeEditor(item_.Get());
  EXPECT_EQ(UISettingsManagerUseCount(), 1);  // one use from creation
  // Starts at the opposite of the expected answer, so the check below proves that IsVisible wrote
  // its out value.
  VARIANT_BOOL visible = VARIANT_TRUE;
  EXPECT_EQ(editor->IsVisible(&visible), S_OK);
  EXPECT_EQ(visible, VARIANT_FALSE);
  EXPECT_EQ(editor->Show(VARIANT_TRUE), S_OK);  // no form yet: nothing
  EXPECT_EQ(editor->SetBounds(0, 0, 10, 10), S_OK);
  EXPECT_EQ(editor->Form(), nullptr);
  EXPECT_EQ(editor->GetHelpContext(), 0);
  EXPECT_TRUE(host_.Notifications().Records().empty());

  // The work starts with this call: the form is made, docked and registered with the settings
  // manager, the editor subscribes to item changes, and its actions are registered.
  ASSERT_EQ(editor->SetParentWindow(0, EditorArea()), S_OK);
  TStubForm* form = editor->StubForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->BorderStyle(), TFormBorderStyle::bsNone);
  EXPECT_FALSE(form->AutoScroll());
  EXPECT_EQ(form->Caption(), u"Ĉeko");  // UTF-16 kept
  EXPECT_EQ(host_.Notifications().Records(), std::vector<std::string>{"subscribe #1"});
  EXPECT_EQ(host_.Notifications().ListenerCount(keys::kItemChangedEvent), 1u);
  ASSERT_EQ(GetUISettingsManager()->Forms().size(), 1u);
  EXPECT_EQ(GetUISettingsManager()->Forms()[0], form);
  EXPECT_EQ(form->applied, 1);  // at registration
  EXPECT_EQ(editor->registrations, 1);
  EXPECT_TRUE(form->HandleAllocated());
  EXPECT_EQ(GetParent(form->Handle()), static_cast<HWND>(EditorArea()));  // docked: a child window

  ASSERT_EQ(editor->SetParentWindow(0, EditorArea()), S_OK);  // the form is kept
  EXPECT_EQ(editor->formsMade, 1);
  EXPECT_EQ(editor->registrations, 1);
  EXPECT_EQ(host_.Notifications().Records().size(), 1u);
  BString caption;
  EXPECT_EQ(editor->GetCaption(caption.Put()), S_OK);
  EXPECT_EQ(BstrView(caption.Get()), u"Ĉeko");
  EXPECT_EQ(editor->Close(), S_OK);
}

TEST_F(BaseEditorTest, ShowOnlyWhenDockedAndOnAChange) {
  auto editor = MakeEditor(item_.Get());
  // Parent 0 is enough to make the form but not to dock it, so Show answers S_OK and leaves the
  // form hidden until the next SetParentWindow gives a real window.
  ASSERT_EQ(editor->SetParentWindow(0, 0), S_OK);  // a form, but no parent window
  EXPECT_EQ(editor->Show(VARIANT_TRUE), S_OK);
  EXPECT_FALSE(editor->Form()->Visible());
  ASSERT_EQ(editor->SetParentWindow(0, EditorArea()), S_OK);
  auto* form = editor->StubForm();
  // The rows run in order on one form and the counts are running totals. The scheme was applied
  // once at registration, so the first show brings it to 2, where it stays; hiding and then
  // showing with -5 raises only shows, from 1 to 2.
  struct Step {
    VARIANT_BOOL show;
    bool visible;
    int shows, applied;
  } steps[] = {
      {VARIANT_TRUE, true, 1, 2},                      // the first show applies the scheme once more
      {VARIANT_TRUE, true, 1, 2},                      // unchanged: nothing
      {VARIANT_FALSE, false, 1, 2}, {-5, true, 2, 2},  // any non-zero value shows; no third application
      {VARIANT_FALSE, false, 2, 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.show);
    ASSERT_EQ(editor->Show(s.show), S_OK);
    VARIANT_BOOL visible = VARIANT_FALSE;
    ASSERT_EQ(editor->IsVisible(&visible), S_OK);
    EXPECT_EQ(visible != VARIANT_FALSE, s.visible);
    EXPECT_EQ(editor->shows, s.shows);
    EXPECT_EQ(form->applied, s.applied);
  }
  EXPECT_EQ(editor->Close(), S_OK);
}

TEST_F(BaseEditorTest, SetBoundsLaysOutAtAnUnchangedSize) {
  auto editor = MakeEditor(item_.Get());
  Open(*editor);
  auto* form = editor->StubForm();
  // Read after Open, because docking and the first sizing may already have changed the size.
  const int before = form->relayouts;
  ASSERT_EQ(editor->SetBounds(0, 0, 400, 300), S_OK);  // the same size
  // TStubForm counts only real changes of size, so 2 means that the form went to another size and
  // came back to 400 by 300. A single call with the same size would have added 0.
  EXPECT_EQ(form->relayouts, before + 2);
  EXPECT_EQ(form->Width(), 400);
  EXPECT_EQ(form->Height(), 300);
  ASSERT_EQ(editor->SetBounds(5, 6, 200, 100), S_OK);
  // The rectangle holds edges, not sizes: right is 5 + 200 = 205 and bottom is 6 + 100 = 106.
  EXPECT_EQ(form->BoundsRect(), (RECT{5, 6, 205, 106}));
  EXPECT_EQ(editor->Close(), S_OK);
}

TEST_F(BaseEditorTest, RefreshIfChangedTable) {
  // Each case gets its own item and editor, so no revision, suspension or mark carries over to the
  // next. The views column is the number of UpdateView calls expected after the first refresh.
  enum Setup { Suspended, Hidden, NoItem, SameRevision, NewerRevision, OwnChange };
  struct Case {
    const char* name;
    Setup setup;
    int views;
  } cases[] = {
      {"suspended", Suspended, 0},          {"hidden form", Hidden, 0},
      {"no item: revision -1", NoItem, 0},  {"same revision", SameRevision, 0},
      {"newer revision", NewerRevision, 1}, {"the editor's own change", OwnChange, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = MakeObject<TStubItem>();
    auto editor = MakeEditor(c.setup == NoItem ? nullptr : item.Get());
    if (c.setup == NoItem) {
      ASSERT_EQ(editor->SetParentWindow(0, EditorArea()), S_OK);
      ASSERT_EQ(editor->Show(VARIANT_TRUE), S_OK);
    } else {
      Open(*editor);
    }
    // A first refresh shows revision 0.
    ASSERT_EQ(editor->RefreshIfChanged(), S_OK);
    // The baseline for the differences below: 1 with an item, since its revision 0 had not been
    // shown yet, and 0 without one.
    const int first = editor->views;
    EXPECT_EQ(first, c.setup == NoItem ? 0 : 1);
    // The revision rises in the suspended, hidden and own-change cases too, so their 0 views come
    // from that state and not from an unchanged item.
    if (c.setup != SameRevision) item->revision = 1;
    if (c.setup == Suspended) editor->SuspendRefresh();
    if (c.setup == Hidden) {
      ASSERT_EQ(editor->Show(VARIANT_FALSE), S_OK);
    }
    // Marked when the revision is already 1. The numbers are those of the newer revision case, yet
    // the notice must not bring a reload.
    if (c.setup == OwnChange) editor->MarkOwnChange();
    // The 1 is expected in every case, also where no view follows: the notice arrives and the
    // editor decides whether to reload. It also shows that Close unsubscribed the editors of
    // earlier cases.
    EXPECT_EQ(host_.Notifications().RaiseItemChanged(), 1u);  // the host's notice
    EXPECT_EQ(editor->views - first, c.views);
    if (c.setup == Hidden) {  // reloads once it is visible again, at the next activation
      ASSERT_EQ(editor->Show(VARIANT_TRUE), S_OK);
      ASSERT_EQ(editor->Activate(), S_OK);
      EXPECT_EQ(editor->views - first, 1);
    }
    EXPECT_EQ(editor->Close(), S_OK);
  }
}

TEST_F(BaseEditorTest, SaveStateWritesTheEditorKey) {
  StartOptionsNamePool();  // as the module's start does
  // Declared before the editor and the option nodes, so it is destroyed after them and the pool
  // stops last, even when an ASSERT ends the test early.
  struct Stop {
    ~Stop() { StopOptionsNamePool(); }
  } stop;
  auto editor = MakeEditor(item_.Get());
  auto builder = CreateOptionsBuilder();
  ComPtr<IcvOptionsNode> root;  // the host's node of the editor's state
  ASSERT_EQ(builder->GetRoot()->GetNode(u"Editor", root.Put()), S_OK);
  ASSERT_EQ(editor->SaveState(root.Get()), S_OK);
  ComPtr<IcvOptionsProperties> properties;
  ASSERT_EQ(root->GetProperties(properties.Put()), S_OK);
  WideString text;
  ASSERT_EQ(properties->GetString(u"Key", u"", &text), S_OK);
  GUID key{};
  editor->GetKey(&key);
  EXPECT_EQ(text, GuidToWideString(key));
  // 32 hex digits, 4 hyphens and 2 braces make 38 characters.
  EXPECT_EQ(text.size(), 38u);
  EXPECT_EQ(text.front(), u'{');
  // The hex digits have to be upper case; digits, hyphens and braces pass this check as well.
  for (char16_t ch : text) EXPECT_FALSE(ch >= u'a' && ch <= u'f');
  EXPECT_EQ(editor->LoadState(root.Get()), S_OK);
  EXPECT_NE(editor->SaveState(nullptr), S_OK);  // no node: a failure status
  auto other = MakeEditor(item_.Get());
  GUID otherKey{};
  other->GetKey(&otherKey);
  EXPECT_NE(otherKey, key);  // a key per editor
}

TEST_F(BaseEditorTest, DoneWithoutAFormStillUnsubscribes) {
  auto editor = MakeEditor(item_.Get());
  EXPECT_EQ(editor->Close(), S_OK);
  // This is the only record: the subscription comes with the form, so none was made, and Close
  // withdraws it all the same.
  EXPECT_EQ(host_.Notifications().Records(), std::vector<std::string>{"unsubscribe #1"});
  // A non-null marker that is never dereferenced here; the null below can only come from
  // GetEditItem writing it.
  IUnknown* item = reinterpret_cast<IUnknown*>(1);
  editor->GetEditItem(&item);
  EXPECT_EQ(item, nullptr);  // dropped
}

TEST_F(BaseEditorTest, CloseUnregistersAndFreesTheForm) {
  auto editor = MakeEditor(item_.Get());
  Open(*editor);
  EXPECT_EQ(editor->Close(), S_OK);
  EXPECT_EQ(editor->Form(), nullptr);
  // Asked while the editor still holds its use of the manager. The count falls to 0 only when the
  // last reference to the editor is dropped below.
  EXPECT_TRUE(GetUISettingsManager()->Forms().empty());
  EXPECT_EQ(host_.Notifications().ListenerCount(keys::kItemChangedEvent), 0u);
  EXPECT_EQ(UISettingsManagerUseCount(), 1);  // the creation's use until the editor goes
  editor = nullptr;
  EXPECT_EQ(UISettingsManagerUseCount(), 0);
}

// Any non-zero value is stored as true and answered as VARIANT_TRUE, which is -1, so 1 does not
// come back as 1. The value 0x100 has a zero low byte and would read as false if it were cut to 8
// bits.
TEST_F(BaseEditorTest, ReadOnlyAndAcceptedValues) {
  auto editor = MakeEditor(item_.Get());
  struct Case {
    VARIANT_BOOL set;
    VARIANT_BOOL answered;
  } cases[] = {{VARIANT_TRUE, VARIANT_TRUE}, {0, VARIANT_FALSE}, {1, VARIANT_TRUE}, {0x100, VARIANT_TRUE}};
  for (const Case& c : cases) {
    ASSERT_EQ(editor->SetReadOnly(c.set), S_OK);
    // 7 is neither of the two answers, so a getter that wrote nothing would fail every row.
    VARIANT_BOOL value = 7;
    ASSERT_EQ(editor->GetReadOnly(&value), S_OK);
    EXPECT_EQ(value, c.answered) << c.set;
  }
  VARIANT_BOOL accepted = VARIANT_FALSE;
  EXPECT_EQ(editor->AcceptsValue(0, &accepted), S_OK);
  EXPECT_EQ(accepted, VARIANT_TRUE);
  // accepted still holds VARIANT_TRUE from the call before, so the refusal must really be written.
  EXPECT_EQ(editor->AcceptsValue(3, &accepted), S_OK);
  EXPECT_EQ(accepted, VARIANT_FALSE);
  // The host's second key of the editor interface answers the same table.
  ComPtr<IpwProjectItemEditor> alias;
  ASSERT_EQ(editor->QueryInterface(keys::kProjectItemEditorAlias, alias.PutVoid()), S_OK);
  // Equal pointers show that the second key leads to the same interface of the same object, not to
  // a wrapper.
  EXPECT_EQ(alias.Get(), static_cast<IpwProjectItemEditor*>(editor.Get()));
}

// ---- Commands ------------------------------------------------------------------------------

class BaseEditorCommandsTest : public BaseEditorTest {
 protected:
  // Creates the action in the host, which must happen before an editor opens, since an editor
  // registers nothing for an action the host does not have. The scope picks the context key of the
  // registration: the item's key for kItemActionScope, the editor's own for GUID_NULL.
  GUID MakeAction(std::int32_t kind, const GUID& key, const GUID& scope) {
    ComPtr<IpwAction> action;
    BString category(u"Edit");
    EXPECT_EQ(host_.Actions().CreateAction(kind, key, category.Get(), VARIANT_FALSE, scope, action.Put()), S_OK);
    return key;
  }
  const GUID itemScoped = MakeGuid("{C0000001-0000-4000-8000-000000000001}");
  const GUID editorScoped = MakeGuid("{C0000002-0000-4000-8000-000000000002}");
  const GUID checkCommand = MakeGuid("{C0000003-0000-4000-8000-000000000003}");
  // Never passed to MakeAction, so the host does not know it.
  const GUID missing = MakeGuid("{C0000004-0000-4000-8000-000000000004}");
};

TEST_F(BaseEditorCommandsTest, TwoEditorsOfOneItemShareTheItemScope) {
  MakeAction(1, itemScoped, keys::kItemActionScope);
  MakeAction(1, editorScoped, GUID_NULL);
  auto first = MakeEditor(item_.Get()), second = MakeEditor(item_.Get());
  for (auto* e : {first.Get(), second.Get()}) {
    // Set before Open, which triggers the registration.
    e->actions = {{itemScoped, [] {}, nullptr}, {editorScoped, [] {}, nullptr}, {missing, [] {}, nullptr}};
    Open(*e);
    EXPECT_EQ(e->RegisteredActions(), 2u);  // the missing action registers nothing
  }
  GUID firstKey{}, secondKey{};
  first->GetKey(&firstKey);
  second->GetKey(&secondKey);
  auto regs = host_.Actions().Registrations();
  // Two editors with two known actions each make 4 registrations. The item-scoped pair has the
  // same action key and the same context key, so one replaces the other and 3 remain.
  ASSERT_EQ(regs.size(), 3u);  // the item scope's second registration replaces the first
  EXPECT_EQ(regs[0].actionKey, itemScoped);
  EXPECT_EQ(regs[0].contextKey, item_->itemKey);
  EXPECT_EQ(regs[1].contextKey, firstKey);
  EXPECT_EQ(regs[2].contextKey, secondKey);
  EXPECT_EQ(first->Close(), S_OK);  // withdraws its handlers (the shared one too)
  // Read again because regs is a copy taken before the Close. Of the 3 entries the shared one and
  // the first editor's own are gone, which leaves 1.
  regs = host_.Actions().Registrations();
  ASSERT_EQ(regs.size(), 1u);
  EXPECT_EQ(regs[0].contextKey, secondKey);
  EXPECT_EQ(second->Close(), S_OK);
  EXPECT_TRUE(host_.Actions().Registrations().empty());
}

TEST_F(BaseEditorCommandsTest, ExecuteRunsTheHandlerOrAnswersTwo) {
  MakeAction(1, itemScoped, keys::kItemActionScope);
  MakeAction(1, editorScoped, GUID_NULL);
  auto editor = MakeEditor(item_.Get());
  int runs = 0;
  editor->actions = {{itemScoped, [&] { ++runs; }, nullptr},
                     {editorScoped, [] { throw std::runtime_error("The checkpoint is locked."); }, nullptr}};
  Open(*editor);
  // Starts as the integer 5, so VT_NULL below proves that ExecuteAction reset the result; it is
  // set to 5 again before the next call for the same reason.
  OleVariant result(std::int32_t{5});
  EXPECT_EQ(editor->ExecuteAction(itemScoped, OleVariant().Get(), result.Put()), 0);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(result.Get().vt, VT_NULL);
  result = OleVariant(std::int32_t{5});
  EXPECT_EQ(editor->ExecuteAction(missing, OleVariant().Get(), result.Put()), 2);
  EXPECT_EQ(result.Get().vt, VT_NULL);
  // The exception does not leave ExecuteAction: it becomes the answer 2, and its text goes to the
  // host's messenger.
  EXPECT_EQ(editor->ExecuteAction(editorScoped, OleVariant().Get(), result.Put()), 2);
  auto messages = host_.Messenger().Messages();
  // Just one message after two failed calls: the unknown action answered 2 silently, and only the
  // throwing handler was reported.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].kind, host::MessageRecord::Message);
  EXPECT_EQ(messages[0].text, u"The checkpoint is locked.");
  // Through the host, as a click does.
  EXPECT_EQ(host_.Actions().Execute(itemScoped, item_->itemKey), 0);
  // The host found the handler under the item's key, the context of an item-scoped action, so the
  // count goes from 1 to 2.
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(editor->Close(), S_OK);
}

TEST_F(BaseEditorCommandsTest, UpdateActionSetsStateAndCheckMark) {
  MakeAction(2, checkCommand, GUID_NULL);
  MakeAction(2, itemScoped, keys::kItemActionScope2);
  auto editor = MakeEditor(item_.Get());
  // Captured by reference in the update handler, so each case can choose the answer after the
  // action has been registered.
  bool enable = false;
  editor->actions = {{checkCommand, [] {},
                      [&](bool& enabled, bool& checked) {
                        enabled = enable;
                        checked = true;
                      }}};
  Open(*editor);
  // The handler copies enable and sets checked in every run. In the last row enable is true, yet
  // both results are false, which shows that the handler of checkCommand was not run for another
  // key.
  struct Case {
    GUID key;
    bool enable;
    bool enabled, checked;
  } cases[] = {
      {checkCommand, false, false, true},
      {checkCommand, true, true, true},
      {itemScoped, true, false, false},  // not registered by this editor: disabled, no check mark
  };
  for (const Case& c : cases) {
    enable = c.enable;
    editor->UpdateAction(c.key);
    auto action = host_.Actions().Find(c.key);
    EXPECT_EQ(action->Property(0).AsBool(), c.enabled);
    EXPECT_EQ(action->Property(200).AsBool(), c.checked);
  }
  EXPECT_EQ(editor->Close(), S_OK);
}

}  // namespace
}  // namespace pw::checkpoints
