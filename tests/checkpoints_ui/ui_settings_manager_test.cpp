// The shared settings manager against the test host's main-window service: acquire and release
// counts, the subscription, each notice flag, forms that are skipped, freed or registered twice,
// and a creation that fails.
#include <gtest/gtest.h>

#include <memory>

#include "checkpoints/ui/ui_settings_manager.h"
#include "host/test_host.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/ui/message_layer.h"

namespace pw::checkpoints {
namespace {

using namespace forms;

// A form that counts the scheme messages it gets.
class TCountingForm : public TForm {
 public:
  using TForm::TForm;
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override {
    if (message == kSchemeAppliedMessage) ++applied, lastIndex = static_cast<std::int32_t>(wParam);
    TForm::WndProc(message, wParam, lParam, result);
  }
  int applied = 0;
  std::int32_t lastIndex = -2;
};

class UiSettingsManagerTest : public ::testing::Test {
 protected:
  // Runs before host_ is destroyed, so an instance that a failed test left behind can still
  // unsubscribe from a living host. Both the use count and the hint window class are global and
  // would otherwise leak into the next test.
  void TearDown() override {
    while (UISettingsManagerUseCount() > 0) ReleaseUISettingsManager();
    ApplicationHints().HintWindowClass = &THintWindow::Class;
  }
  host::TestHost host_;
};

TEST_F(UiSettingsManagerTest, AcquireAndReleaseCountUses) {
  EXPECT_EQ(GetUISettingsManager(), nullptr);
  AcquireUISettingsManager(host_.Manager());
  TUISettingsManager* first = GetUISettingsManager();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(host_.Ui().ListenerCount(), 1u);
  // A second host for the same shared instance. The count runs 1, 2, 1, 0 up to the second
  // release, and one more release at 0 leaves it there instead of going below, which would make
  // the next acquisition count wrongly.
  host::TestHost other;
  AcquireUISettingsManager(other.Manager());  // keeps the instance and its host
  EXPECT_EQ(GetUISettingsManager(), first);
  EXPECT_EQ(first->HostManager(), host_.Manager());
  EXPECT_EQ(other.Ui().ListenerCount(), 0u);
  EXPECT_EQ(UISettingsManagerUseCount(), 2);
  ReleaseUISettingsManager();
  EXPECT_EQ(GetUISettingsManager(), first);
  EXPECT_EQ(host_.Ui().ListenerCount(), 1u);
  ReleaseUISettingsManager();
  EXPECT_EQ(GetUISettingsManager(), nullptr);
  EXPECT_EQ(host_.Ui().ListenerCount(), 0u);  // unsubscribed
  ReleaseUISettingsManager();
  EXPECT_EQ(UISettingsManagerUseCount(), 0);
  // A new acquisition subscribes again and reads the host's current values.
  host_.Ui().SetSchemeIndex(2);
  AcquireUISettingsManager(host_.Manager());
  EXPECT_EQ(GetUISettingsManager()->Schemes().Scheme()->Index(), 2);
  EXPECT_EQ(host_.Ui().ListenerCount(), 1u);
}

TEST_F(UiSettingsManagerTest, CreationAppliesTheHostsSchemeAndKind) {
  // Both values are set before anyone listens, so no notice carries them; the new instance must
  // ask the host for them.
  host_.Ui().SetSchemeIndex(3);
  host_.Ui().SetDockingKind(0);
  AcquireUISettingsManager(host_.Manager());
  TcvCustomUIScheme* scheme = GetUISettingsManager()->Schemes().Scheme();
  EXPECT_EQ(scheme->Index(), 3);
  EXPECT_EQ(scheme->Name(), u"Themed");
  EXPECT_EQ(scheme->Docking().Kind(), 0);
  EXPECT_EQ(scheme->Docking().DockingStyleClassName(), u"Native");
  EXPECT_EQ(ApplicationHints().HintWindowClass, &TThemedHintWindow::Class);
}

TEST_F(UiSettingsManagerTest, NoticesByFlag) {
  AcquireUISettingsManager(host_.Manager());
  TUISettingsManager* m = GetUISettingsManager();
  TCountingForm form(nullptr);
  form.Show();
  m->RegisterForm(&form);
  m->RegisterForm(&form);  // listed once, applied twice
  EXPECT_EQ(m->Forms().size(), 1u);
  EXPECT_EQ(form.applied, 2);
  // The rows build on one another. Bit 1 takes the kind and bit 2 the index; an argument whose bit
  // is clear is ignored, such as the 9s of the first row. Starting from index 0 and kind 1, the
  // pairs run (0, 1), (3, 1), (3, 0), (1, 0), (4, 2).
  struct Case {
    std::int32_t flags, kind, index;
    std::int32_t schemeIndex, dockingKind;
    TClass hint;
  } cases[] = {
      {0, 9, 9, 0, 1, &THintWindow::Class},        // re-applies, changes nothing
      {2, 0, 3, 3, 1, &TThemedHintWindow::Class},  // the themed hint window for 3
      {1, 0, 7, 3, 0, &TThemedHintWindow::Class},  // the kind only: the hint class stays
      {2, 5, 1, 1, 0, &THintWindow::Class},        // a new index keeps the kind
      {3, 2, 4, 4, 2, &THintWindow::Class},
  };
  // Begins at 2 from the two registrations, and each notice adds exactly one, although the form
  // was registered twice.
  int applied = form.applied;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(host_.Ui().NotifySchemeChanged(c.flags, c.kind, c.index, 0), S_OK);
    EXPECT_EQ(form.applied, ++applied);
    EXPECT_EQ(m->Schemes().Scheme()->Index(), c.schemeIndex);
    EXPECT_EQ(form.lastIndex, c.schemeIndex);
    EXPECT_EQ(m->Schemes().Scheme()->Docking().Kind(), c.dockingKind);
    EXPECT_EQ(ApplicationHints().HintWindowClass, c.hint);
  }
  // Flag 4: the scheme font adopts the handle; a later new index drops it.
  LOGFONTW lf;
  lf.faceName = u"Verdana";
  lf.points = 12;
  HFONT font = CreateFontIndirectW(lf);
  ASSERT_NE(font, 0u);
  EXPECT_EQ(host_.Ui().NotifySchemeChanged(4, 0, 0, static_cast<std::int32_t>(font)), S_OK);
  EXPECT_EQ(m->Schemes().Scheme()->Font().Name(), u"Verdana");
  EXPECT_EQ(form.Font().Name(), u"Verdana");
  // Index 0 differs from the current 4, so the scheme changes and the adopted font goes. The kind
  // argument is also 0, but its bit is clear, and the kind stays at 2 from the last row.
  EXPECT_EQ(host_.Ui().NotifySchemeChanged(2, 0, 0, 0), S_OK);
  EXPECT_NE(m->Schemes().Scheme()->Font().Name(), u"Verdana");
  EXPECT_EQ(m->Schemes().Scheme()->Docking().Kind(), 2);
  DeleteObject(font);
}

TEST_F(UiSettingsManagerTest, SkippedAndFreedForms) {
  AcquireUISettingsManager(host_.Manager());
  TUISettingsManager* m = GetUISettingsManager();
  TCountingForm docked(nullptr);
  docked.Show();
  TForm holder(nullptr);
  holder.Show();
  // Taken while the window exists. After DestroyHandle the number names no window, and docked gets
  // it as its parent: a form that sits in a host window which has gone. The assertion guards
  // against a handle that is still valid, with which docked would not be skipped.
  const HWND gone = holder.Handle();
  holder.DestroyHandle();
  ASSERT_FALSE(IsWindow(gone));
  docked.SetParentWindow(gone);
  TCountingForm windowless(nullptr);
  auto freed = std::make_unique<TCountingForm>(nullptr);
  freed->Show();
  m->RegisterForm(&docked);
  m->RegisterForm(&windowless);
  m->RegisterForm(freed.get());
  EXPECT_EQ(m->Forms().size(), 3u);
  freed.reset();  // leaves the list without a word from its owner
  EXPECT_EQ(m->Forms().size(), 2u);
  // Baselines are taken after registration, because registering applies the scheme as well and
  // this step is about notices only.
  const int dockedBefore = docked.applied, windowlessBefore = windowless.applied;
  EXPECT_EQ(host_.Ui().NotifySchemeChanged(2, 0, 1, 0), S_OK);
  EXPECT_EQ(docked.applied, dockedBefore);  // its host window is gone
  EXPECT_EQ(windowless.applied, windowlessBefore);
  EXPECT_EQ(m->Forms().size(), 2u);  // skipped, not unregistered
  m->RegisterForm(&docked);          // registering again still applies
  EXPECT_EQ(docked.applied, dockedBefore + 1);
  // The second call finds nothing to remove and changes nothing, so windowless remains the only
  // entry.
  m->UnregisterForm(&docked);
  m->UnregisterForm(&docked);
  EXPECT_EQ(m->Forms().size(), 1u);
}

// An object that is a main-window service without the listener registry.
class TBareMainWindow final : public Implements<ComObject, IcvMainWindowService> {
 public:
  // clang-format off
  PW_HOST_RESERVED(3)
  PW_HOST_RESERVED(4)
  PW_HOST_RESERVED(5)
  PW_HOST_RESERVED(6)
  PW_HOST_RESERVED(7)
  PW_HOST_RESERVED(8)
  PW_HOST_RESERVED(9)
  PW_HOST_RESERVED(10)
  PW_HOST_RESERVED(11)
  PW_HOST_RESERVED(14)
  PW_HOST_RESERVED(16)
  PW_HOST_RESERVED(17)
  PW_HOST_RESERVED(18)
  PW_HOST_RESERVED(19)
  PW_HOST_RESERVED(21)
  // clang-format on
  HRESULT GetMainWindow(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT Minimize() override { return S_OK; }
  HRESULT Restore() override { return S_OK; }
  // Stores the value and then yields S_OK through the comma operator. Both getters succeed, so a
  // creation with this service fails for want of the listener registry and not for want of an
  // answer.
  HRESULT GetSchemeIndex(std::int32_t* index) override { return *index = 0, S_OK; }
  HRESULT GetDockingKind(std::int32_t* kind) override { return *kind = 0, S_OK; }
};

TEST_F(UiSettingsManagerTest, AFailedCreationKeepsNoInstanceAndTheCount) {
  AcquireUISettingsManager(host_.Manager());
  ReleaseUISettingsManager();
  auto bare = MakeObject<TBareMainWindow>();
  host_.SetService(services::kMainWindow, static_cast<IcvMainWindowService*>(bare.Get()));
  EXPECT_THROW(AcquireUISettingsManager(host_.Manager()), Exception);
  EXPECT_EQ(GetUISettingsManager(), nullptr);
  EXPECT_EQ(UISettingsManagerUseCount(), 0);
  // A host without the service: the scheme stays at index -1.
  host_.SetService(services::kMainWindow, nullptr);
  // The failure before leaves nothing behind that would block this acquisition. A missing service
  // is no error, and the count goes from 0 to 1.
  AcquireUISettingsManager(host_.Manager());
  ASSERT_NE(GetUISettingsManager(), nullptr);
  EXPECT_EQ(GetUISettingsManager()->Schemes().Scheme()->Index(), -1);
  EXPECT_EQ(UISettingsManagerUseCount(), 1);
}

TEST_F(UiSettingsManagerTest, TheMainWindowService) {
  ComPtr<IUnknown> service;
  ASSERT_EQ(host_.Manager()->GetService(services::kMainWindow, service.Put()), S_OK);
  auto window = service.As<IcvMainWindowService>();
  ASSERT_TRUE(window);
  std::int32_t handle = 0;
  EXPECT_EQ(window->GetMainWindow(&handle), S_OK);
  EXPECT_EQ(static_cast<HWND>(handle), host_.Ui().Workspace().Handle());
  EXPECT_EQ(window->Minimize(), S_OK);
  EXPECT_EQ(host_.Ui().State(), host::TMainWindowService::WindowState::Minimized);
  EXPECT_EQ(window->Restore(), S_OK);
  EXPECT_EQ(host_.Ui().Calls(), (std::vector<std::string>{"minimize", "restore"}));
  auto registry = service.As<IpwRecordingService>();
  ASSERT_TRUE(registry);
  EXPECT_EQ(registry->Remove(window.Get()), E_INVALIDARG);  // not subscribed
  EXPECT_EQ(window->GetSchemeIndex(nullptr), E_POINTER);
}

}  // namespace
}  // namespace pw::checkpoints

namespace pw::checkpoints {
namespace {

TEST(HostDialogsTest, QueuedActionsRunOnTheModalForms) {
  host::TestHost host;
  // Builds a form with an edit and an OK button that the queued lines can address by name. The
  // children are owned by the form and go with it; the modal result on the button is what lets a
  // click end ShowModal with mrOk.
  auto dialog = [](const char16_t* name) {
    auto form = std::make_unique<forms::TForm>(nullptr);
    form->SetName(name);
    auto* edit = new forms::TEdit(form.get());
    edit->SetName(u"Edit1");
    edit->SetParent(form.get());
    auto* ok = new forms::TButton(form.get());
    ok->SetName(u"OkButton");
    ok->SetCaption(u"OK");
    ok->SetModalResult(forms::mrOk);
    ok->SetBounds(100, 100, 75, 25);
    ok->SetParent(form.get());
    return form;
  };
  // Four lines for two dialogs. First takes the typing and the click, which ends it and leaves
  // two. The answer goes to the messenger and not to a control, so Second only types; with the
  // queue empty and no result yet, it ends with mrCancel.
  host.Ui().Queue("type Edit1 hi\nclick OkButton\nanswer yes\ntype Edit1 more");
  auto first = dialog(u"First");
  EXPECT_EQ(first->ShowModal(), forms::mrOk);
  EXPECT_EQ(static_cast<forms::TEdit*>(forms::FindChildControl(first.get(), u"Edit1"))->Text(), u"hi");
  EXPECT_FALSE(host.Ui().RanOut());
  EXPECT_EQ(host.Ui().Queued(), 2u);  // the rest waits for the next dialog
  auto second = dialog(u"Second");
  EXPECT_EQ(second->ShowModal(), forms::mrCancel);  // its actions ran out before a result
  EXPECT_TRUE(host.Ui().RanOut());
  EXPECT_EQ(static_cast<forms::TEdit*>(forms::FindChildControl(second.get(), u"Edit1"))->Text(), u"more");
  EXPECT_EQ(host.Messenger().PendingAnswers(), 1u);  // `answer yes` went to the messenger
  // A new batch resets RanOut and numbers its lines from 1 again. The click on Nobody fails and
  // Third ends with mrCancel, so the valid click behind it is not run and stays queued.
  host.Ui().Queue("click Nobody\nclick OkButton");
  EXPECT_FALSE(host.Ui().RanOut());
  auto third = dialog(u"Third");
  EXPECT_EQ(third->ShowModal(), forms::mrCancel);
  ASSERT_EQ(host.Ui().Failures().size(), 1u);
  EXPECT_NE(host.Ui().Failures()[0].find("Third: line 1: click Nobody: no control named"), std::string::npos)
      << host.Ui().Failures()[0];
  EXPECT_EQ(host.Ui().Queued(), 1u);
  // A click without a target is refused when it is queued, before any dialog is shown.
  EXPECT_THROW(host.Ui().Queue("click"), uihost::UiActionError);
}

}  // namespace
}  // namespace pw::checkpoints
