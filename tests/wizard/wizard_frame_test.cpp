// The wizard frame over stub steps and the test host's window service: the page walk, the
// history, the buttons, the stored size, the customize panel, the end of a scripted UI that runs
// out, and what Dispose lets go of.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "checkpoints/wizard/wizard_frame.h"
#include "checkpoints/wizard/wizard_params.h"
#include "core/host/host_settings.h"
#include "core/host/host_services.h"
#include "host/test_host.h"
#include "platform/ui/forms/control_value.h"
#include "platform/ui/colors.h"
#include "platform/ui/forms/controls.h"
#include "platform/ui/forms/form_kinds.h"
#include "platform/automation/bstr.h"
#include "platform/com/comobject.h"
#include "platform/com/registry.h"
#include "platform/rtl/strings.h"
#include "tests/support/form_layout.h"

namespace pw::wizard {
namespace {

using forms::TButton;

constexpr GUID kWizardKey = MakeGuid("{5A1D0006-0000-4000-8000-000000000001}");
// The path ends in the same text as kWizardKey, and the two have to change together. SetUp and
// TearDown delete this registry key, and some tests write or read its values directly, so a path
// that no longer matches the wizard's key would leave stored sizes behind for the next test.
constexpr char16_t kStorePath[] = u"Software\\Probewright\\WizardParameters\\{5A1D0006-0000-4000-8000-000000000001}";
// Keys of the pages the stub steps hand out. SetUp registers a settings group of its own for each
// of the four, and the group's title is what the frame's header shows, so a further page key needs
// a group as well.
constexpr GUID kA1 = MakeGuid("{5A1D0006-0000-4000-8000-0000000000A1}");
constexpr GUID kA2 = MakeGuid("{5A1D0006-0000-4000-8000-0000000000A2}");
constexpr GUID kA3 = MakeGuid("{5A1D0006-0000-4000-8000-0000000000A3}");
constexpr GUID kB1 = MakeGuid("{5A1D0006-0000-4000-8000-0000000000B1}");

// A step over a fixed list of pages: the walk of the step contract, every call counted.
class StubStep final : public Implements<ComObject, IcvRTDDWizardStep> {
 public:
  // The pages are handed out in the order given. A non-null freed points to a counter owned by the
  // test, which has to outlive the step because the destructor writes to it.
  explicit StubStep(std::vector<GUID> pages, int* freed = nullptr) : pages_(std::move(pages)), freed_(freed) {}
  // Counts the end of the object itself, not a Dispose call, so a test can tell that the last
  // reference to the step was dropped.
  ~StubStep() override {
    if (freed_) ++*freed_;
  }
  // Hooks a test may set even after AddStep, because the wizard holds this same object.
  // PageActivated calls activated, and CanLeave calls leaving before it reads canLeave, so the
  // hook can still change the answer. An empty function is skipped.
  std::function<void()> activated, leaving;
  bool canLeave = true, canFinish = false, complete = true;
  int nextPageCalls = 0, disposed = 0;
  // Holds the arguments in call order, GUID_NULL included, so a test can compare the whole
  // sequence of pages the frame named.
  std::vector<GUID> told;  // SetCurrentPage's arguments

  HRESULT GetDisposableName(BSTR* name) override {
    *name = SysAllocString(u"StubStep");
    return S_OK;
  }
  HRESULT Dispose() override {
    ++disposed;
    return S_OK;
  }
  // The step index passed in is ignored: the answer is canLeave alone, whichever page is shown.
  HRESULT CanLeave(std::int32_t, VARIANT_BOOL* r) override {
    if (leaving) leaving();
    return Answer(r, canLeave);
  }
  // With index_ at -1 the question is 0 < size, so a fresh step has a page unless its list is
  // empty. With three pages and index_ at 2 it is 3 < 3, so the walk through this step is over.
  HRESULT HasPage(VARIANT_BOOL* r) override { return Answer(r, index_ + 1 < static_cast<int>(pages_.size())); }
  // Moves on only while a further page exists. On the last page it answers that page again, and
  // for an empty list it answers GUID_NULL. The call is counted in each of these cases, so
  // nextPageCalls shows how often the frame asked, not how many pages it got.
  HRESULT NextPage(GUID* page) override {
    ++nextPageCalls;
    if (index_ + 1 < static_cast<int>(pages_.size())) ++index_;
    *page = index_ >= 0 ? pages_[static_cast<std::size_t>(index_)] : GUID_NULL;
    return S_OK;
  }
  // Puts the walk on the page named. A key not in the list, GUID_NULL among them, leaves index_ at
  // -1, and the following NextPage then starts over at the first page.
  HRESULT SetCurrentPage(const GUID& page) override {
    told.push_back(page);
    index_ = -1;
    for (std::size_t i = 0; i < pages_.size(); ++i)
      if (pages_[i] == page) index_ = static_cast<int>(i);
    return S_OK;
  }
  HRESULT CanFinish(VARIANT_BOOL* r) override { return Answer(r, canFinish); }
  HRESULT IsComplete(VARIANT_BOOL* r) override { return Answer(r, complete); }
  HRESULT PageUpdated() override { return S_OK; }
  HRESULT BeforePageUpdate() override { return S_OK; }
  HRESULT PageActivated() override {
    if (activated) activated();
    return S_OK;
  }

 private:
  // VARIANT_TRUE is -1 and not 1, so the C++ bool is translated rather than stored as it is.
  static HRESULT Answer(VARIANT_BOOL* r, bool b) {
    *r = b ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  std::vector<GUID> pages_;
  // Position of the current page, from -1 (before the first page) to the last index of pages_.
  // HasPage and NextPage both look at index_ + 1.
  int index_ = -1;
  int* freed_;
};

// Wizard data that only counts its Dispose calls, to show that the frame's own Dispose is passed
// on to the object given to SetData.
class DisposableData final : public Implements<ComObject, IcvDisposableObject> {
 public:
  int disposed = 0;
  HRESULT GetDisposableName(BSTR* name) override {
    *name = SysAllocString(u"Data");
    return S_OK;
  }
  HRESULT Dispose() override {
    ++disposed;
    return S_OK;
  }
};

// Each test gets a new fixture and with it a new host with fresh settings. The registry is the one
// state that outlives a test, which is why it is cleared on both sides.
class WizardFrame : public ::testing::Test {
 protected:
  // The key is deleted here as well as in TearDown, because a run that was broken off may have
  // left a stored size, and the tests that expect the designed size would then fail.
  void SetUp() override {
    TRegistry().DeleteKey(kStorePath);
    // The first element spells out std::pair so that the type of the whole list is taken from it;
    // the bare braces after it are then converted to that type. The literals decay to pointers, so
    // titles of different lengths fit one pair type.
    for (auto [key, title] : {std::pair{kA1, u"A one"}, {kA2, u"A two"}, {kA3, u"A three"}, {kB1, u"B one"}})
      RegisterSettingsGroup(host.Manager(), key, title, title, 0, 0, u"");
  }
  void TearDown() override { TRegistry().DeleteKey(kStorePath); }

  // Every wizard made here has the same key and so shares one stored size: what one saves, the
  // next one reads. A test disposes of each wizard it makes.
  ComPtr<TcvRTDDWizard> Make() { return TcvRTDDWizard::Create(host.Manager(), kWizardKey); }
  static bool Run(TcvRTDDWizard* w) {
    // Starts out true, so a false result can only come from Execute having written it.
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_EQ(w->Execute(&result), S_OK);
    return result != VARIANT_FALSE;
  }
  // The wizard given one step, run and cancelled: the frame's size as its first page is shown.
  static std::pair<std::int32_t, std::int32_t> SizeShownAtTheFirstPage(TcvRTDDWizard* w) {
    // The size has to be taken while the page is shown, because the form is gone once Execute
    // returns. Nothing is queued here, so the scripted UI runs out, which cancels the dialog and
    // makes Run answer false. The step stays in the wizard with a hook that refers to this
    // function's locals, so the caller must not run that wizard again.
    auto a = MakeObject<StubStep>(std::vector<GUID>{kA1});
    w->AddStep(static_cast<IcvRTDDWizardStep*>(a.Get()));
    std::pair<std::int32_t, std::int32_t> size{0, 0};
    a->activated = [&] { size = {w->Form()->Width(), w->Form()->Height()}; };
    EXPECT_FALSE(Run(w));
    return size;
  }
  // What the frame shows: the title, the visible and enabled buttons, the default one.
  static std::string Shown(TcvRTDDWizard* w) {
    // The form exists only during Execute, so a call before or after it gives "no form" instead of
    // reading through null.
    TcvRTDDWizardForm* f = w->Form();
    if (!f) return "no form";
    std::string line = WideToUtf8(f->lab_HeaderTitle->Caption()) + ":";
    // The array gives the order of the line, independent of where the buttons stand. substr(4)
    // drops the "btn_" of the name: "btn_Next" becomes "Next".
    for (TButton* b : {f->btn_Back, f->btn_Next, f->btn_Finish, f->btn_Cancel, f->btn_Help})
      if (b->Visible() && b->Enabled()) line += " " + WideToUtf8(b->Name()).substr(4);
    // Looks at all five buttons, hidden and disabled ones too, so a default mark left on a button
    // that cannot be pressed would show in the line. With no default button the line simply ends
    // after the names.
    for (TButton* b : {f->btn_Back, f->btn_Next, f->btn_Finish, f->btn_Cancel, f->btn_Help})
      if (b->Default()) line += " (default " + WideToUtf8(b->Name()).substr(4) + ")";
    return line;
  }

  // As a member of the fixture, the host outlives the wizards and steps that a test body holds in
  // local variables.
  host::TestHost host;
};

// Two ways of having nothing to show: no step at all, and a step whose page list is empty. Both
// must be settled before a form or a page window is made, since even a form closed at once would
// show up in the window service's calls.
TEST_F(WizardFrame, WithoutStepsOrPagesExecuteAnswersFalseAndMakesNoForm) {
  const auto formsBefore = forms::Screen().FormCount();
  auto empty = Make();
  EXPECT_FALSE(Run(empty.Get()));
  auto noPages = Make();
  // HasPage answers 0 < 0, false, for this step. The zero nextPageCalls below shows that the frame
  // does not go on to ask NextPage after that.
  auto step = MakeObject<StubStep>(std::vector<GUID>{});
  ASSERT_EQ(noPages->AddStep(static_cast<IcvRTDDWizardStep*>(step.Get())), S_OK);
  EXPECT_FALSE(Run(noPages.Get()));
  EXPECT_EQ(forms::Screen().FormCount(), formsBefore);
  EXPECT_TRUE(host.WizardWindows().Calls().empty());
  EXPECT_EQ(step->nextPageCalls, 0);
  empty->Dispose();
  noPages->Dispose();
}

TEST_F(WizardFrame, WalksEveryPageOfAStepBeforeTheNextStepAndBackAcrossSteps) {
  auto w = Make();
  auto a = MakeObject<StubStep>(std::vector<GUID>{kA1, kA2, kA3});
  auto b = MakeObject<StubStep>(std::vector<GUID>{kB1});
  // Only B may finish, and so Finish appears on B's page alone in the lines below, while the pages
  // of A offer Next.
  b->canFinish = true;
  w->AddStep(static_cast<IcvRTDDWizardStep*>(a.Get()));
  w->AddStep(static_cast<IcvRTDDWizardStep*>(b.Get()));
  std::vector<std::string> seen;
  // Both steps get a copy of one hook and append to the same list, so the order of pages across
  // the two steps can be compared in one go.
  a->activated = b->activated = [&] { seen.push_back(Shown(w.Get())); };
  // Three Nexts lead from A one through A two and A three to B one, Back returns to A three, Next
  // reaches B one again and Finish closes the dialog. With the first page that makes six
  // activations.
  host.Ui().Queue("click btn_Next\nclick btn_Next\nclick btn_Next\nclick btn_Back\nclick btn_Next\nclick btn_Finish");
  EXPECT_TRUE(Run(w.Get()));
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "A one: Next Cancel Help (default Next)",
                      "A two: Back Next Cancel Help (default Next)",
                      "A three: Back Next Cancel Help (default Next)",
                      "B one: Back Finish Cancel Help (default Finish)",
                      "A three: Back Next Cancel Help (default Next)",
                      "B one: Back Finish Cancel Help (default Finish)",
                  }));
  // A was asked three times before B; leaving B backwards told it GUID_NULL, so that the next
  // Next started it again at its first page.
  EXPECT_EQ(a->nextPageCalls, 3);
  // One call for each arrival by Next: B's page is asked for afresh the second time, because Back
  // had reset the step to before its first page.
  EXPECT_EQ(b->nextPageCalls, 2);
  EXPECT_EQ(b->told, (std::vector<GUID>{kB1, GUID_NULL, kB1}));
  // The second kA3 comes from Back. The page is restored by telling the step where it is and not
  // by asking it for a page, which is why A's count of NextPage calls stays at 3.
  EXPECT_EQ(a->told, (std::vector<GUID>{kA1, kA2, kA3, kA3}));
  EXPECT_EQ(w->Form(), nullptr);  // the form lives only while Execute runs
  // Six pages were activated, but Back took B's page out before Next put it in again, leaving A
  // one, A two, A three and B one.
  EXPECT_EQ(w->HistoryCount(), 4u);
  w->Dispose();
}

TEST_F(WizardFrame, FinishRefusedKeepsThePageAndIsCompleteGatesTheResult) {
  struct Case {
    bool canLeave, complete, expected;
    std::size_t finishedAfter;  // pages activated before the dialog closed
  };
  // The first case finishes with true. In the second the dialog closes as well, but the step says
  // it is not complete, so Execute answers false: IsComplete decides the result and not whether
  // the dialog closes. In the third CanLeave refuses, and the page stays up without being
  // activated a second time.
  for (const Case& c : {Case{true, true, true, 1}, Case{true, false, false, 1}, Case{false, true, false, 1}}) {
    auto w = Make();
    auto a = MakeObject<StubStep>(std::vector<GUID>{kA1});
    a->canFinish = true;
    a->canLeave = c.canLeave;
    a->complete = c.complete;
    w->AddStep(static_cast<IcvRTDDWizardStep*>(a.Get()));
    std::vector<std::string> seen;
    a->activated = [&] { seen.push_back(Shown(w.Get())); };
    // The expect line matters for the refused case, where it runs after the click and finds the
    // same page still shown. In the accepted cases the dialog has closed by then.
    host.Ui().Queue("click btn_Finish\nexpect lab_HeaderTitle Caption \"A one\"");
    EXPECT_EQ(Run(w.Get()), c.expected) << c.canLeave << c.complete;
    EXPECT_EQ(seen.size(), c.finishedAfter);
    // Refused: the dialog stayed on its page until the scripted UI ran out.
    EXPECT_EQ(host.Ui().RanOut(), !c.canLeave);
    if (!c.canLeave) {
      // An empty queue means that the expect action was used up, so it did run against the dialog
      // that stayed open.
      EXPECT_EQ(host.Ui().Queued(), 0u);
    }
    w->Dispose();
  }
}

TEST_F(WizardFrame, AScriptedUiThatRunsOutCancelsAndCancelClosesTheDialog) {
  // The empty string stands for a run with nothing queued, in which the first page is shown and
  // the script is already at its end. Both ways must give the same result and differ only in
  // RanOut.
  for (const char* actions : {"", "click btn_Cancel"}) {
    auto w = Make();
    auto a = MakeObject<StubStep>(std::vector<GUID>{kA1, kA2});
    w->AddStep(static_cast<IcvRTDDWizardStep*>(a.Get()));
    if (*actions) host.Ui().Queue(actions);
    EXPECT_FALSE(Run(w.Get()));
    EXPECT_EQ(host.Ui().RanOut(), *actions == 0);
    EXPECT_EQ(w->Form(), nullptr);
    // The page window went down with the dialog.
    const auto& calls = host.WizardWindows().Calls();
    ASSERT_FALSE(calls.empty());
    // Searched by the part after the window's number, so the check does not depend on which number
    // the page window was given.
    EXPECT_TRUE(std::find_if(calls.rbegin(), calls.rend(), [](const std::string& c) {
                  return c.find(": Unload") != std::string::npos;
                }) != calls.rend());
    w->Dispose();
  }
}

TEST_F(WizardFrame, ResetHistoryFreesTheEarlierPagesAndHidesBack) {
  auto w = Make();
  auto a = MakeObject<StubStep>(std::vector<GUID>{kA1, kA2, kA3});
  w->AddStep(static_cast<IcvRTDDWizardStep*>(a.Get()));
  // History count, Back visible, pages freed since the start (their destructors counted).
  std::vector<std::tuple<std::size_t, bool, std::size_t>> seen;
  // The count is a static one shared by all wizards of the test program, so only differences from
  // this value mean anything.
  const std::size_t freedBefore = TcvRTDDWizardStepPage::FreedCount();
  ComPtr<IcvRTDDWizardController> controller;
  ASSERT_EQ(w->GetController(controller.Put()), S_OK);
  // The numbers are read as each page shows: {1, no Back, 0 freed}, then {2, Back, 0 freed}, then
  // {1, no Back, 2 freed}. The third row is the effect of the reset made on the second page, which
  // takes hold at the following Next and not at the call itself.
  a->activated = [&] {
    seen.emplace_back(w->HistoryCount(), w->Form()->btn_Back->Visible(),
                      TcvRTDDWizardStepPage::FreedCount() - freedBefore);
    if (seen.size() == 2) controller->ResetHistory();
  };
  host.Ui().Queue("click btn_Next\nclick btn_Next\nclick btn_Cancel");
  EXPECT_FALSE(Run(w.Get()));
  // The Next after ResetHistory freed both earlier pages before the third showed.
  EXPECT_EQ(seen,
            (std::vector<std::tuple<std::size_t, bool, std::size_t>>{{1, false, 0}, {2, true, 0}, {1, false, 2}}));
  EXPECT_EQ(TcvRTDDWizardStepPage::FreedCount() - freedBefore, 2u);  // the page shown last stays in the history
  // Dispose lets go of the one page still in the history, which brings the count from 2 to 3.
  w->Dispose();
  EXPECT_EQ(TcvRTDDWizardStepPage::FreedCount() - freedBefore, 3u);
}

TEST_F(WizardFrame, TheControllerPostsClicksAndDrivesTheButtons) {
  auto w = Make();
  auto a = MakeObject<StubStep>(std::vector<GUID>{kA1, kA2});
  w->AddStep(static_cast<IcvRTDDWizardStep*>(a.Get()));
  ComPtr<IcvRTDDWizardController> controller;
  ASSERT_EQ(w->GetController(controller.Put()), S_OK);
  BString caption(u"Steps");
  ASSERT_EQ(w->SetCaption(caption.Get()), S_OK);
  // Without a dialog every operation does nothing.
  EXPECT_EQ(controller->ClickNext(), S_OK);
  // With no dialog running the call succeeds and gives no object, so a caller has to test the
  // pointer and not only the result.
  ComPtr<IcvRTDDWizardPageParams> params;
  EXPECT_EQ(controller->GetPageParams(params.Put()), S_OK);
  EXPECT_FALSE(params);
  std::vector<std::string> seen;
  // Nothing is queued in the scripted UI, so the run is driven by the controller's clicks alone.
  // Page one posts Next. Page two first shows neither Next nor Finish, then enables Finish, hides
  // Next, and posts the click that ends the dialog with true.
  a->activated = [&] {
    seen.push_back(Shown(w.Get()));
    if (seen.size() == 1) {
      EXPECT_EQ(w->Form()->OwnerWindow(), host.Ui().Workspace().Handle());  // the main window
      EXPECT_EQ(w->Form()->Caption(), u"Steps");
      ComPtr<IcvRTDDWizardPageParams> p;
      ASSERT_EQ(controller->GetPageParams(p.Put()), S_OK);
      BString title;
      p->GetTitle(title.Put());
      EXPECT_EQ(title.View(), u"A one");
      // Were the click carried out here and now, the second page's activation would run nested
      // inside this hook, before the first one had ended.
      controller->ClickNext();  // posted: runs after this handler
    } else {
      // The step's own canFinish is false, so the Finish that appears in the last line comes from
      // the controller. It also becomes the default button, as there is no Next to take that
      // place.
      controller->SetFinishEnabled(VARIANT_TRUE);
      controller->SetNextVisible(VARIANT_FALSE);
      seen.push_back(Shown(w.Get()));
      controller->ClickFinish();
    }
  };
  EXPECT_TRUE(Run(w.Get()));
  EXPECT_EQ(seen, (std::vector<std::string>{"A one: Next Cancel Help (default Next)", "A two: Back Cancel Help",
                                            "A two: Back Finish Cancel Help (default Finish)"}));
  w->Dispose();
}

TEST_F(WizardFrame, ANextWithNothingToGoToLeavesTheWalkWhereItIs) {
  // A step enables Next on the last page and clicks it: there is no further page, and the walk
  // stays with the last step, so that Finish still asks it (and is not refused for want of one).
  auto w = Make();
  auto a = MakeObject<StubStep>(std::vector<GUID>{kA1});
  a->canFinish = true;
  w->AddStep(static_cast<IcvRTDDWizardStep*>(a.Get()));
  ComPtr<IcvRTDDWizardController> controller;
  ASSERT_EQ(w->GetController(controller.Put()), S_OK);
  int activations = 0;
  a->activated = [&] {
    // A second activation would mean that Next had moved somewhere. The early return keeps it from
    // posting further clicks, and the count below reports it.
    if (++activations > 1) return;
    // Both clicks are posted and run in order after the hook. Next finds HasPage false (1 < 1) and
    // no other step, so NextPage is not asked again and its count stays at 1. Finish then asks the
    // same step, whose canFinish is true, and the dialog ends with true.
    controller->SetNextEnabled(VARIANT_TRUE);
    controller->ClickNext();
    controller->ClickFinish();
  };
  EXPECT_TRUE(Run(w.Get()));
  EXPECT_EQ(activations, 1);
  EXPECT_EQ(w->CurrentStep(), 0);
  EXPECT_EQ(a->nextPageCalls, 1);
  w->Dispose();
}

TEST_F(WizardFrame, ButtonsArePlacedRightToLeftWithSixPixelGaps) {
  auto w = Make();
  // The form is made directly rather than by Execute, so the buttons can be set and laid out
  // without a dialog running.
  TcvRTDDWizardForm form(w.Get(), host.Manager(), 0);
  struct Case {
    bool back, next, finish, cancel, help;
    const char* order;  // visible buttons, left to right
  };
  for (const Case& c :
       {Case{true, true, true, true, true, "Back Next Finish Cancel Help"},
        Case{false, true, false, true, true, "Next Cancel Help"},
        Case{true, false, true, true, false, "Back Finish Cancel"}, Case{false, false, false, false, true, "Help"}}) {
    form.btn_Back->SetVisible(c.back);
    form.btn_Next->SetVisible(c.next);
    form.btn_Finish->SetVisible(c.finish);
    form.btn_Cancel->SetVisible(c.cancel);
    form.btn_Help->SetVisible(c.help);
    form.LayoutButtons();
    // Expected right edge of the next visible button, starting one gap inside the panel. After a
    // button it moves to that button's left edge less a gap. For a panel 500 wide, a gap of 6 and
    // a first button 75 wide, the edges are 494 and then 494 - 75 - 6 = 413.
    std::int32_t right = form.pan_Buttons->Width() - kButtonGap;
    std::string order;
    for (TButton* b : {form.btn_Help, form.btn_Cancel, form.btn_Finish, form.btn_Next, form.btn_Back}) {
      // A hidden button leaves the expected edge where it is, so the next visible one has to close
      // up to it without a hole.
      if (!b->Visible()) continue;
      EXPECT_EQ(b->Left() + b->Width(), right) << WideToUtf8(b->Name());
      right = b->Left() - kButtonGap;
      // The loop goes from right to left while the expected text reads from left to right, so each
      // name is put in front: "Help", "Cancel Help", "Finish Cancel Help".
      order = WideToUtf8(b->Name()).substr(4) + (order.empty() ? "" : " ") + order;
    }
    EXPECT_EQ(order, c.order);
    // The default: Next when shown and enabled, else Finish when shown and enabled.
    EXPECT_EQ(form.btn_Next->Default(), c.next);
    EXPECT_EQ(form.btn_Finish->Default(), !c.next && c.finish);
  }
  // Next is shown but disabled. Being visible is not enough to be the default, so the mark has to
  // pass to Finish.
  form.btn_Next->SetVisible(true);
  form.btn_Next->SetEnabled(false);
  form.btn_Finish->SetVisible(true);
  form.btn_Finish->SetEnabled(true);
  form.LayoutButtons();
  EXPECT_FALSE(form.btn_Next->Default());
  EXPECT_TRUE(form.btn_Finish->Default());
  // Execute did not make this form, so the test itself takes it off the wizard before disposing of
  // the wizard. The form object lives on until the end of the scope.
  form.Detach();
  w->Dispose();
}

TEST_F(WizardFrame, TheSizeIsStoredAndReadByTheNextRunAndZeroKeepsTheDesignedSize) {
  struct Case {
    std::int32_t width, height, seenWidth, seenHeight;
  };
  // Zero is kept as zero in the store and in the settings and only the frame shown takes the
  // designed size. The zero case comes last because the registry checks after the loop read what
  // the last save left.
  for (const Case& c : {Case{700, 500, 700, 500}, Case{0, 0, kDefaultWizardWidth, kDefaultWizardHeight}}) {
    {
      // The first wizard goes out of scope before the second is made, so the size can only reach
      // the second one through what was saved.
      auto first = Make();
      first->SetWidth(c.width);
      first->SetHeight(c.height);
      ASSERT_EQ(first->SaveRequested(0, 0), S_OK);  // a page window's event 4
      first->Dispose();
    }
    auto w = Make();
    const auto [width, height] = SizeShownAtTheFirstPage(w.Get());
    EXPECT_EQ(width, c.seenWidth);
    EXPECT_EQ(height, c.seenHeight);
    // The settings took the stored values.
    EXPECT_EQ(GetSettingValue(host.Manager(), kWizardWidthKey).AsInt(), c.width);
    EXPECT_EQ(GetSettingValue(host.Manager(), kWizardHeightKey).AsInt(), c.height);
    w->Dispose();
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kStorePath));
  EXPECT_EQ(reg.ReadInteger(u"ClassicWizardWidth"), 0);
  EXPECT_FALSE(reg.ValueExists(u"WizardName"));  // an empty name is not written
}

// A stored size no frame can have opens a usable frame (at least the designed size, at most the
// screen's work area) and repairs itself at the next save; a size entered while customizing is
// clamped alike and the setting shows the size taken.
TEST_F(WizardFrame, StoredAndEnteredSizesAreClampedToTheDesignedSizeAndTheWorkArea) {
  // The upper bound depends on the screen the test runs on, so it is asked for and not written as
  // a number.
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  const std::int32_t maxWidth = work.right - work.left, maxHeight = work.bottom - work.top;
  struct Case {
    // The size read from the registry, the size the frame shows, and the size that the settings
    // hold and the next save writes.
    std::int32_t width, height, seenWidth, seenHeight, storedWidth, storedHeight;
  };
  // Too small or negative values come up to the designed size and too large ones go down to the
  // work area, each dimension for itself. 700 x 500 lies between and is kept. Zero also shows the
  // designed size but stays zero in the store, so it is not one of the values that get repaired.
  for (const Case& c :
       {Case{1, 1, kDefaultWizardWidth, kDefaultWizardHeight, kDefaultWizardWidth, kDefaultWizardHeight},
        Case{-40, 300, kDefaultWizardWidth, kDefaultWizardHeight, kDefaultWizardWidth, kDefaultWizardHeight},
        Case{16385, 16385, maxWidth, maxHeight, maxWidth, maxHeight},
        Case{20000, 20000, maxWidth, maxHeight, maxWidth, maxHeight}, Case{700, 500, 700, 500, 700, 500},
        Case{0, 0, kDefaultWizardWidth, kDefaultWizardHeight, 0, 0}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    {
      // The values are written past the wizard, straight into its key. The key object goes out of
      // scope before the wizard is made and reads them.
      TRegistry reg;
      ASSERT_TRUE(reg.OpenKey(kStorePath, true));
      reg.WriteInteger(u"ClassicWizardWidth", c.width);
      reg.WriteInteger(u"ClassicWizardHeight", c.height);
    }
    auto w = Make();
    const auto [width, height] = SizeShownAtTheFirstPage(w.Get());
    EXPECT_EQ(width, c.seenWidth);
    EXPECT_EQ(height, c.seenHeight);
    // Checked before the save: the settings hold the corrected size as soon as the stored one is
    // read, while the registry gets it only with SaveRequested below.
    EXPECT_EQ(GetSettingValue(host.Manager(), kWizardWidthKey).AsInt(), c.storedWidth);
    EXPECT_EQ(GetSettingValue(host.Manager(), kWizardHeightKey).AsInt(), c.storedHeight);
    ASSERT_EQ(w->SaveRequested(0, 0), S_OK);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kStorePath));
    EXPECT_EQ(reg.ReadInteger(u"ClassicWizardWidth"), c.storedWidth);
    EXPECT_EQ(reg.ReadInteger(u"ClassicWizardHeight"), c.storedHeight);
    w->Dispose();
  }
  // Entered while customizing: the frame and the setting take the clamped size.
  auto w = Make();
  auto a = MakeObject<StubStep>(std::vector<GUID>{kA1});
  w->AddStep(static_cast<IcvRTDDWizardStep*>(a.Get()));
  auto widthSetting = GetSetting(host.Manager(), kWizardWidthKey);
  auto heightSetting = GetSetting(host.Manager(), kWizardHeightKey);
  std::vector<std::int32_t> seen;
  a->activated = [&] {
    ASSERT_EQ(w->CustomizeRequested(VARIANT_TRUE), S_OK);
    // Each value is entered as width and as height: 1 comes up to the designed size, 20000 goes
    // down to the work area, and 640 is taken as it is, so the frame can shrink again after the
    // largest size. Frame and settings are noted after each, giving the twelve numbers compared
    // below.
    for (std::int32_t entered : {1, 20000, 640}) {
      widthSetting->put_Value(OleVariant(entered).Get());
      heightSetting->put_Value(OleVariant(entered).Get());
      seen.push_back(w->Form()->Width());
      seen.push_back(w->Form()->Height());
      seen.push_back(GetSettingValue(host.Manager(), kWizardWidthKey).AsInt());
      seen.push_back(GetSettingValue(host.Manager(), kWizardHeightKey).AsInt());
    }
  };
  EXPECT_FALSE(Run(w.Get()));
  EXPECT_EQ(seen, (std::vector<std::int32_t>{kDefaultWizardWidth, kDefaultWizardHeight, kDefaultWizardWidth,
                                             kDefaultWizardHeight, maxWidth, maxHeight, maxWidth, maxHeight, 640, 640,
                                             640, 640}));
  w->Dispose();
}

// The keys a user has: Enter in a text presses the default button (Next), Escape the cancel
// button (the frame's Cancel); Help asks the host's help for the page's help context.
TEST_F(WizardFrame, EnterGoesNextEscapeCancelsAndHelpAsksTheHostForThePagesContext) {
  constexpr GUID kH1 = MakeGuid("{5A1D0006-0000-4000-8000-0000000000E1}");
  constexpr GUID kName = MakeGuid("{5A1D0006-0000-4000-8000-0000000000E2}");
  // 4321 is the help context given to this page's group, and the same number has to come back in
  // the "help 4321" call after the click on Help.
  auto group = RegisterSettingsGroup(host.Manager(), kH1, u"H one", u"H one", 4321, 0, u"");
  RegisterSetting(group.Get(), 5, kName, kH1, u"Name:", u"", OleVariant(u"").Get(), u"", true);
  auto w = Make();
  auto a = MakeObject<StubStep>(std::vector<GUID>{kH1, kA2});
  w->AddStep(static_cast<IcvRTDDWizardStep*>(a.Get()));
  std::vector<std::string> shown;
  a->activated = [&] { shown.push_back(Shown(w.Get())); };
  // Enter in the Name field goes to page two and also stores the typed x. Escape is sent to Back,
  // not to Cancel, and still closes the dialog. The final click is there to be left over, which is
  // why one action is still queued at the end.
  host.Ui().Queue(
      "expect btn_Cancel Cancel True\nclick Help\ntype Name: x\nkey Name: [Enter]\nkey btn_Back [Esc]\n"
      "click Next");
  EXPECT_FALSE(Run(w.Get()));
  // The streamed part is evaluated only when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(host.Ui().Failures().empty()) << host.Ui().Failures().front();
  EXPECT_FALSE(host.Ui().RanOut());  // Escape closed the dialog: the last action never ran
  EXPECT_EQ(host.Ui().Queued(), 1u);
  EXPECT_EQ(shown, (std::vector<std::string>{"H one: Next Cancel Help (default Next)", "A two: Back Cancel Help"}));
  const auto& calls = host.Ui().Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "help 4321"), calls.end());
  EXPECT_EQ(GetSettingValue(host.Manager(), kName).AsString(), u"x");
  w->Dispose();
}

// A check list shows one check box per row with its whole caption; a page whose parameters do
// not fit scrolls (the runner scrolls to what it uses, as a user does), and a box clicked
// stores its row's check.
TEST_F(WizardFrame, ACheckListIsOneBoxPerRowAndAPageThatDoesNotFitScrolls) {
  constexpr GUID kLong = MakeGuid("{5A1D0006-0000-4000-8000-0000000000F1}");
  constexpr GUID kChecks = MakeGuid("{5A1D0006-0000-4000-8000-0000000000F2}");
  auto group = RegisterSettingsGroup(host.Manager(), kLong, u"Long", u"Long", 0, 0, u"");
  for (int i = 0; i < 40; ++i) {
    GUID key = kChecks;
    // The last byte runs from 0x80 to 0xA7 for the forty settings, which keeps them apart from
    // each other and from the check list's own key, ending in F2. Forty rows are more than the
    // page can show, so it has to scroll.
    key.Data4[7] = static_cast<std::uint8_t>(0x80 + i);
    RegisterSetting(group.Get(), 5, key, kLong, u"Element " + Utf8ToWide(std::to_string(i)) + u":", u"",
                    OleVariant(u"").Get(), u"", true);
  }
  auto checks = CastHostObject<IpwTableSetting>(
      RegisterSetting(group.Get(), 6, kChecks, kLong, u"Options:", u"", OleVariant().Get(), u"", true).Get());
  auto schema = CastHostObject<IcvTableSettingSchema_DVS>(checks.Get());
  // The columns are added before the rows. SetCell takes the column first and then the row, so
  // column 0 holds the check and column 1 the caption.
  schema->AddColumn(1, BString(u"Check").Get(), VARIANT_TRUE, VARIANT_FALSE);
  schema->AddColumn(5, BString(u"Caption").Get(), VARIANT_TRUE, VARIANT_FALSE);
  ASSERT_EQ(checks->SetRowCount(10), S_OK);
  for (std::int32_t r = 0; r < 10; ++r) {
    checks->SetCell(0, r, OleVariant(true).Get());
    checks->SetCell(1, r, OleVariant(u"Check number &" + Utf8ToWide(std::to_string(r)) + u" of the long list").Get());
  }
  auto w = Make();
  auto a = MakeObject<StubStep>(std::vector<GUID>{kLong});
  w->AddStep(static_cast<IcvRTDDWizardStep*>(a.Get()));
  bool seen = false;
  // A failed ASSERT in this hook leaves only the hook, and the run goes on to its end. The flag is
  // set first and tells apart a page that was not shown from one whose checks failed.
  a->activated = [&] {
    seen = true;
    auto* page = dynamic_cast<forms::TScrollBox*>(forms::FindChildControl(w->Form(), u"PageWindow"));
    ASSERT_TRUE(page);
    EXPECT_TRUE(GetWindowLongPtrW(page->Handle(), GWL_STYLE) & WS_VSCROLL);
    auto* options = dynamic_cast<forms::TPanel*>(forms::FindChildControl(w->Form(), u"Options:"));
    ASSERT_TRUE(options);
    ASSERT_EQ(options->ControlCount(), 10);
    for (std::int32_t r = 0; r < 10; ++r) {
      auto* box = dynamic_cast<forms::TCheckBox*>(options->Controls(r));
      ASSERT_TRUE(box);
      EXPECT_TRUE(box->Checked());
      EXPECT_EQ(box->Caption(), u"Check number &" + Utf8ToWide(std::to_string(r)) + u" of the long list");
      EXPECT_GE(box->Width(), 17 + 200);  // room for the whole caption
    }
    pw::testing::ExpectReadableLayout(*w->Form(), "the check list's page");
  };
  // The box's Caption keeps its "&" while the script names the box without it. The last check and
  // "Element 39:" lie far down the page, so using them makes the runner scroll.
  host.Ui().Queue(
      "uncheck 'Check number 9 of the long list'\nuncheck 'Check number 2 of the long list'\n"
      "type 'Element 39:' last\nclick Cancel");
  EXPECT_FALSE(Run(w.Get()));
  EXPECT_TRUE(seen);
  EXPECT_TRUE(host.Ui().Failures().empty()) << host.Ui().Failures().front();
  auto setting = host.Settings().FindSetting(kChecks);
  const auto rows = setting->Rows();
  ASSERT_EQ(rows.size(), 10u);
  // The dialog was cancelled, and the changes are still in the setting: a click stores its check
  // at once and Cancel does not take it back. Only rows 2 and 9 were cleared.
  for (std::size_t r = 0; r < 10; ++r) EXPECT_EQ(rows[r][0].AsBool(), r != 2 && r != 9) << r;
  GUID last = kChecks;
  last.Data4[7] = 0x80 + 39;
  EXPECT_EQ(GetSettingValue(host.Manager(), last).AsString(), u"last");
  w->Dispose();
}

TEST_F(WizardFrame, TheCustomizePanelListsTheWizardSettingsAndResizesOnlyWhileOpen) {
  auto w = Make();
  auto a = MakeObject<StubStep>(std::vector<GUID>{kA1});
  w->AddStep(static_cast<IcvRTDDWizardStep*>(a.Get()));
  auto width = GetSetting(host.Manager(), kWizardWidthKey);
  ASSERT_TRUE(width);  // declared when the frame was made
  std::vector<std::int32_t> widths;
  // The width is set three times: 640 before the panel opens is ignored, 720 while it is open
  // resizes the frame, and 600 after it closes is ignored again, leaving 720. The setting itself
  // can be written at any time; only the frame's answer to it depends on the panel.
  a->activated = [&] {
    width->put_Value(OleVariant(640).Get());  // not customizing: nothing happens
    widths.push_back(w->Form()->Width());
    ASSERT_EQ(w->CustomizeRequested(VARIANT_TRUE), S_OK);
    EXPECT_NE(w->CustomizePanel(), 0);
    pw::testing::ExpectReadableLayout(*w->Form(), "the page beside the customize panel");
    width->put_Value(OleVariant(720).Get());
    widths.push_back(w->Form()->Width());
    ASSERT_EQ(w->CustomizeRequested(VARIANT_FALSE), S_OK);
    EXPECT_EQ(w->CustomizePanel(), 0);
    width->put_Value(OleVariant(600).Get());
    widths.push_back(w->Form()->Width());
  };
  EXPECT_FALSE(Run(w.Get()));
  EXPECT_EQ(widths, (std::vector<std::int32_t>{kDefaultWizardWidth, 720, 720}));
  EXPECT_TRUE(host.WizardWindows().Panels().empty());
  const auto& calls = host.WizardWindows().Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(),
                      "OpenSettingsPanel {2B85AA20-F4C9-4DF5-932C-4CE5A404B1A8} \"Customize Wizard\" 3 items"),
            calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "CloseSettingsPanel 1"), calls.end());
  w->Dispose();
}

// A group of a text "Name:" and `boxes` Booleans "Flag N" under it, registered for the page.
void RegisterNameAndFlags(host::TestHost& host, const GUID& page, int boxes) {
  // Relies on the group that SetUp registered for the page, so only the four page keys of this
  // fixture can be passed. The group pointer is held for the whole function, as owner does not own
  // anything.
  auto group = host.Settings().FindGroupByKey(page);
  auto* owner = static_cast<IpwSettingsGroup*>(group.Get());
  GUID key = MakeGuid("{5A1D0006-0000-4000-8000-000000000100}");
  RegisterSetting(owner, 5, key, page, u"Name:", u"", OleVariant(u"").Get(), u"", true);
  for (int i = 0; i < boxes; ++i) {
    // Flag i gets the key ending in 0101 + i, so Flag 8 ends in 0109. Only the last byte counts
    // up: a 256th flag would wrap round to the key of "Name:".
    ++key.Data4[7];
    RegisterSetting(owner, 1, key, page, u"Flag " + Utf8ToWide(std::to_string(i)), u"", OleVariant(false).Get(), u"",
                    true);
  }
}

forms::TScrollBox* PageWindow(TcvRTDDWizard* w) {
  // Needs a form, so it can be used only while Execute runs. The result is null when no such
  // control exists or it is not a scroll box, and the callers test for that.
  return dynamic_cast<forms::TScrollBox*>(forms::FindChildControl(w->Form(), u"PageWindow"));
}

// Runs a wizard of one step over the group's page, checking the page as it shows, and cancels it.
void CheckTheFirstPage(host::TestHost& host, const GUID& page, const std::function<void(TcvRTDDWizard*)>& check) {
  // Nothing is queued, so the run ends as soon as the page has been shown and checked, with the
  // result false. The check runs inside Execute, while the form and its controls exist.
  auto w = TcvRTDDWizard::Create(host.Manager(), kWizardKey);
  auto a = MakeObject<StubStep>(std::vector<GUID>{page});
  w->AddStep(static_cast<IcvRTDDWizardStep*>(a.Get()));
  bool seen = false;
  a->activated = [&] {
    seen = true;
    check(w.Get());
  };
  VARIANT_BOOL finished = VARIANT_TRUE;
  EXPECT_EQ(w->Execute(&finished), S_OK);
  EXPECT_FALSE(finished);
  EXPECT_TRUE(seen);
  w->Dispose();
}

// Whether a control of the page shows whole or not at all (no row cut by the page's bottom or
// top edge).
bool WholeOrHidden(forms::TScrollBox* page, forms::TControl* c) {
  // Top counts from the visible top of the page, so it turns negative for rows scrolled out above.
  // With a client bottom of 200 and a height of 20, a top of 180 is whole, 200 is hidden below and
  // -20 is hidden above, while 190 is cut and gives false.
  const std::int32_t top = c->Top(), bottom = c->Top() + c->Height(), end = page->ClientRect().bottom;
  return bottom <= 0 || top >= end || (top >= 0 && bottom <= end);
}

// A page that does not fit shows whole rows only: the row its bottom edge would cut is left out
// (the face shows there, nothing of the row), and scrolling to it shows it whole.
TEST_F(WizardFrame, APageShowsWholeRowsAndScrollsToTheRest) {
  RegisterNameAndFlags(host, kA1, 20);
  CheckTheFirstPage(host, kA1, [&](TcvRTDDWizard* w) {
    auto* page = PageWindow(w);
    ASSERT_TRUE(page);
    EXPECT_GT(page->HiddenStrip(), 0);  // a row crossed the page's bottom edge
    forms::TControl* firstHidden = nullptr;
    for (int i = 0; i < 20; ++i) {
      auto* box = forms::FindChildControl(w->Form(), u"Flag " + Utf8ToWide(std::to_string(i)));
      ASSERT_TRUE(box);
      EXPECT_TRUE(WholeOrHidden(page, box)) << i;
      // The first box at or below the client bottom is the first one that is not shown. The strip
      // under the last whole row is outside the client area, so a box there counts as hidden.
      if (!firstHidden && box->Top() >= page->ClientRect().bottom) firstHidden = box;
    }
    ASSERT_TRUE(firstHidden);
    // The strip below the last whole row: the page's face, beside the bar too.
    RedrawWindow(w->Form()->Handle(), nullptr, 0,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    // The capture reads what is on the window, so the redraw before it paints the form, its frame
    // and its children at once instead of leaving that to a later paint message.
    const auto picture = CaptureWindow(w->Form()->Handle(), false);
    RECT form{}, window{};
    GetWindowRect(w->Form()->Handle(), form);
    GetWindowRect(page->Handle(), window);
    // The first row of the strip in screen coordinates. The picture starts at the form's window
    // corner, which is why the form's left and top are taken off each position below.
    POINT bottom{0, page->ClientRect().bottom};
    ClientToScreen(page->Handle(), bottom);
    const std::uint32_t face = picture.GetPixel(window.left - form.left + 2, bottom.y - form.top);
    // Only the lower 24 bits are compared, which leaves the alpha byte out.
    EXPECT_EQ(face & 0xFFFFFF, ColorRefToArgb(ui::ColorToRGB(forms::clBtnFace)) & 0xFFFFFF);
    // Goes from the client bottom to the bottom of the window and over its whole width, so the
    // part under the scroll bar has to show the face as well.
    for (std::int32_t y = bottom.y; y < window.bottom; ++y)
      for (std::int32_t x = window.left; x < window.right; ++x)
        ASSERT_EQ(picture.GetPixel(x - form.left, y - form.top), face) << x << "," << y;
    // Scrolling has to stop at whole rows too: the box is now in view, and the same test is
    // repeated for all twenty flags, since a row at the top edge could be cut instead.
    forms::ScrollControlIntoView(firstHidden);
    EXPECT_LE(firstHidden->Top() + firstHidden->Height(), page->ClientRect().bottom);
    for (int i = 0; i < 20; ++i)
      EXPECT_TRUE(WholeOrHidden(page, forms::FindChildControl(w->Form(), u"Flag " + Utf8ToWide(std::to_string(i)))));
  });
}

// The fields keep their right margin when the page's width changes: the "Customize Wizard" panel
// opened beside the page covers none of them, and a wider frame widens them.
TEST_F(WizardFrame, TheFieldsFollowThePagesWidth) {
  RegisterNameAndFlags(host, kA1, 1);
  CheckTheFirstPage(host, kA1, [&](TcvRTDDWizard* w) {
    auto width = GetSetting(host.Manager(), kWizardWidthKey);  // declared with the frame
    auto* page = PageWindow(w);
    auto* name = forms::FindChildControl(w->Form(), u"Name:");
    auto* flag = forms::FindChildControl(w->Form(), u"Flag 0");
    ASSERT_TRUE(page && name && flag);
    // Distance from a field's right edge to the page's right edge. Left and Width are relative to
    // the page, so the value must stay 12 however wide the page gets.
    auto margin = [&](forms::TControl* c) { return page->ClientRect().right - (c->Left() + c->Width()); };
    EXPECT_EQ(margin(name), 12);
    ASSERT_EQ(w->CustomizeRequested(VARIANT_TRUE), S_OK);
    auto* panel = forms::FindChildControl(w->Form(), u"SettingsPanel");
    ASSERT_TRUE(panel);
    // The field and the panel are children of different windows, so they are compared in screen
    // coordinates.
    EXPECT_LE(name->ScreenRect().right, panel->ScreenRect().left);
    EXPECT_LE(flag->ScreenRect().right, panel->ScreenRect().left);
    EXPECT_EQ(margin(name), 12);
    EXPECT_EQ(margin(flag), 12);
    // Taken with the panel open. For a name 300 wide and a panel of 200, the frame growing by 100
    // gives 400, and closing the panel gives its 200 back to the page, so 600.
    const std::int32_t narrow = name->Width(), panelWidth = panel->Width();
    width->put_Value(OleVariant(kDefaultWizardWidth + 100).Get());
    EXPECT_EQ(name->Width(), narrow + 100);
    EXPECT_EQ(margin(name), 12);
    ASSERT_EQ(w->CustomizeRequested(VARIANT_FALSE), S_OK);  // the panel goes
    EXPECT_EQ(name->Width(), narrow + 100 + panelWidth);
  });
}

// A message beside a parameter that moves the rows below it keeps the control the user changed
// last in view: the box ticked near the page's bottom is scrolled to, not pushed out of sight.
TEST_F(WizardFrame, AMessageMovingTheRowsKeepsTheControlInUseInView) {
  RegisterNameAndFlags(host, kA1, 9);
  auto w = Make();
  auto a = MakeObject<StubStep>(std::vector<GUID>{kA1, kA2});
  // Refusing to leave keeps the first page up, so that the message put there in the leaving hook
  // stays beside its parameter.
  a->canLeave = false;
  w->AddStep(static_cast<IcvRTDDWizardStep*>(a.Get()));
  int left = 0;
  a->leaving = [&] {
    ++left;
    auto* page = PageWindow(w.Get());
    auto* box = forms::FindChildControl(w->Form(), u"Flag 8");
    ASSERT_TRUE(page && box);
    ASSERT_LE(box->Top() + box->Height(), page->ClientRect().bottom);  // in view as it was ticked
    // Top alone changes with scrolling. Adding the scroll position gives the place within the
    // whole page, which tells a row moved by the message apart from a page that was merely
    // scrolled.
    const std::int32_t top = box->Top() + page->ScrollPos();
    // The key is the one RegisterNameAndFlags gives to "Name:", the row above all the flags, so
    // that its message pushes every box down.
    auto error = CastHostObject<IcvSettingError>(
        GetSetting(host.Manager(), MakeGuid("{5A1D0006-0000-4000-8000-000000000100}")).Get());
    BString text(
        u"The name was refused by the server at \"http://127.0.0.1:8765/a/very/long/address/of/it\" "
        u"and the text says so in words long enough to take many lines.");
    ASSERT_EQ(error->ShowParameterError(-1, text.Get(), 0, 0), S_OK);
    EXPECT_GT(box->Top() + page->ScrollPos(), top + 40);  // moved down by the message
    // Both must hold: the page did scroll, and Flag 8, which the script ticked last, is whole
    // inside the client area afterwards.
    EXPECT_GT(page->ScrollPos(), 0);
    EXPECT_GE(box->Top(), 0);
    EXPECT_LE(box->Top() + box->Height(), page->ClientRect().bottom);
    for (int i = 0; i < 9; ++i)  // and the page scrolled to whole rows
      EXPECT_TRUE(WholeOrHidden(page, forms::FindChildControl(w->Form(), u"Flag " + Utf8ToWide(std::to_string(i)))));
  };
  host.Ui().Queue("check 'Flag 8'\nclick Next\nclick Cancel");
  EXPECT_FALSE(Run(w.Get()));
  EXPECT_TRUE(host.Ui().Failures().empty()) << host.Ui().Failures().front();
  // The hook ran for Next only. Cancel closes the dialog without asking the step whether it may be
  // left, or else it would be refused here.
  EXPECT_EQ(left, 1);
  w->Dispose();
}

TEST_F(WizardFrame, ThePageWindowRendersThePageSettingsAndShowsWhatIsWrongBesideAParameter) {
  auto group = host.Settings().FindGroupByKey(kA1);
  ASSERT_TRUE(group);
  constexpr GUID kName = MakeGuid("{5A1D0006-0000-4000-8000-0000000000C1}");
  constexpr GUID kFlag = MakeGuid("{5A1D0006-0000-4000-8000-0000000000C2}");
  RegisterSetting(static_cast<IpwSettingsGroup*>(group.Get()), 5, kName, kA1, u"Name:", u"", OleVariant(u"x").Get(),
                  u"", true);
  RegisterSetting(static_cast<IpwSettingsGroup*>(group.Get()), 1, kFlag, kA1, u"Flag", u"", OleVariant(false).Get(),
                  u"", true);
  // A text the program fills: shown read-only, typing changes nothing.
  constexpr GUID kShown = MakeGuid("{5A1D0006-0000-4000-8000-0000000000C3}");
  SetSettingFlag(RegisterSetting(static_cast<IpwSettingsGroup*>(group.Get()), 5, kShown, kA1, u"Shown:", u"",
                                 OleVariant(u"[set by the program]").Get(), u"", true)
                     .Get(),
                 kSettingReadOnlyFlag, true);
  // One of an exclusive group: a radio button, which a click checks and never clears.
  constexpr GUID kEither = MakeGuid("{5A1D0006-0000-4000-8000-0000000000C4}");
  SetSettingFlag(RegisterSetting(static_cast<IpwSettingsGroup*>(group.Get()), 1, kEither, kA1, u"Either", u"",
                                 OleVariant(false).Get(), u"", true)
                     .Get(),
                 kSettingRadioFlag, true);
  auto w = Make();
  auto a = MakeObject<StubStep>(std::vector<GUID>{kA1, kA2});
  w->AddStep(static_cast<IcvRTDDWizardStep*>(a.Get()));
  bool checked = false;
  a->activated = [&] {
    // The second page activates the same step, but the controls checked here belong to the first
    // page.
    if (checked) return;
    checked = true;
    auto* form = w->Form();
    auto* edit = dynamic_cast<forms::TEdit*>(forms::FindChildControl(form, u"Name:"));
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->Text(), u"x");
    EXPECT_TRUE(edit->Focused());  // the page's first control
    EXPECT_TRUE(dynamic_cast<forms::TCheckBox*>(forms::FindChildControl(form, u"Flag")));
    auto* shown = dynamic_cast<forms::TEdit*>(forms::FindChildControl(form, u"Shown:"));
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->ReadOnly());
    EXPECT_EQ(shown->Text(), u"[set by the program]");
    EXPECT_TRUE(dynamic_cast<forms::TRadioButton*>(forms::FindChildControl(form, u"Either")));
    auto error = CastHostObject<IcvSettingError>(GetSetting(host.Manager(), kName).Get());
    BString text(u"\"1a\" is not a valid name.");
    ASSERT_EQ(error->ShowParameterError(-1, text.Get(), 4199, 0), S_OK);
    // The label's number follows the parameter's place on the page: Name is the first one
    // registered for it.
    auto* label = forms::FindChildControl(form, u"err_Setting1");
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->Visible());
    EXPECT_EQ(label->Caption(), u"\"1a\" is not a valid name.");
    // A long text wraps in the caption column and moves the rows below out of its way.
    auto* flag = forms::FindChildControl(form, u"Flag");
    // Taken while the short message is already showing, so the same height must come back when the
    // long text is replaced by the short one.
    const std::int32_t flagTop = flag->Top();
    BString longText(u"The Page object is not specified.\r\n\r\nPlease use the Finder tool to select the desired web "
                     u"page or its element.");
    ASSERT_EQ(error->ShowParameterError(-1, longText.Get(), 0, 0), S_OK);
    EXPECT_GT(label->Height(), 14 * 5);
    EXPECT_LE(label->Width(), 120);
    EXPECT_GE(flag->Top(), label->Top() + label->Height());
    EXPECT_GT(flag->Top(), flagTop);
    pw::testing::ExpectReadableLayout(*form, "the page with a message beside a parameter");
    ASSERT_EQ(error->ShowParameterError(-1, text.Get(), 0, 0), S_OK);  // short again: the rows go back
    EXPECT_EQ(flag->Top(), flagTop);
  };
  // Typing adds to the text that is there, so x becomes xy. The text typed into Shown is dropped,
  // and the second click on Either leaves it checked.
  host.Ui().Queue("type Name: y\ncheck Flag\ntype Shown: typed\nclick Either\nclick Either\nclick Next\nclick Cancel");
  EXPECT_FALSE(Run(w.Get()));
  EXPECT_TRUE(checked);
  EXPECT_EQ(GetSettingValue(host.Manager(), kShown).AsString(), u"[set by the program]");
  EXPECT_TRUE(GetSettingValue(host.Manager(), kEither).AsBool());
  EXPECT_EQ(GetSettingValue(host.Manager(), kName).AsString(), u"xy");
  EXPECT_TRUE(GetSettingValue(host.Manager(), kFlag).AsBool());
  // One entry for each of the three messages shown while the page was up, the repeated short text
  // included, so a newer message does not replace the older record. The first carries the context
  // 4199 it was given.
  const auto errors = host.Settings().FindSetting(kName)->Errors();
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].context, 4199);
  EXPECT_EQ(errors[0].index, -1);
  // The page window went: an error now is recorded and shown nowhere.
  BString again(u"again");
  EXPECT_EQ(CastHostObject<IcvSettingError>(GetSetting(host.Manager(), kName).Get())
                ->ShowParameterError(-1, again.Get(), 0, 0),
            S_OK);
  const auto& calls = host.WizardWindows().Calls();
  // Each call is looked for on its own anywhere in the log, so the list says nothing about their
  // order.
  for (const char* call :
       {"CreateWindow 1 flag 1", "page 1: SetAutoSize 1", "page 1: SetHelpContext 0", "page 1: SetEvents",
        "page 1: Load {5A1D0006-0000-4000-8000-0000000000A1}", "page 1: FocusWindow", "page 1: CanLeave",
        "page 1: SetEvents nil", "page 1: IsModified", "page 1: Unload"})
    EXPECT_NE(std::find(calls.begin(), calls.end(), call), calls.end()) << call;
  w->Dispose();
}

TEST_F(WizardFrame, AnIntegerSettingHoldingAControlShowsTheControlItselfAndNumbersTakeTheirKind) {
  auto group = host.Settings().FindGroupByKey(kA1);
  ASSERT_TRUE(group);
  constexpr GUID kHeld = MakeGuid("{5A1D0006-0000-4000-8000-0000000000D1}");
  constexpr GUID kCount = MakeGuid("{5A1D0006-0000-4000-8000-0000000000D2}");
  constexpr GUID kBig = MakeGuid("{5A1D0006-0000-4000-8000-0000000000D3}");
  // Made without an owner or parent. The page only borrows the control, so the test deletes it in
  // the third activation and sets the pointer to null, which is checked at the end.
  auto* finder = new forms::TPanel(nullptr);  // the setting owner's control: the test frees it
  finder->SetName(u"Finder");
  finder->SetBounds(0, 0, 90, 40);
  auto* owner = static_cast<IpwSettingsGroup*>(group.Get());
  RegisterSetting(owner, 2, kHeld, kA1, u"Page object:", u"", forms::MakeControlValue(finder).Get(), u"", true);
  RegisterSetting(owner, 2, kCount, kA1, u"Count:", u"", OleVariant(7).Get(), u"", true);
  RegisterSetting(owner, 3, kBig, kA1, u"Big:", u"", OleVariant::Of(VT_I8, 5).Get(), u"", true);
  auto w = Make();
  auto a = MakeObject<StubStep>(std::vector<GUID>{kA1, kA2});
  w->AddStep(static_cast<IcvRTDDWizardStep*>(a.Get()));
  int shown = 0;
  // Three activations are expected: the page with the control, the second page after Next, and the
  // first page again after Back. The control has to survive the first departure and be placed
  // again on the return.
  a->activated = [&] {
    auto* form = w->Form();
    ++shown;
    if (shown == 2) {
      // The page went: the control is back with its owner, without parent, alive.
      EXPECT_EQ(finder->Parent(), nullptr);
      EXPECT_FALSE(forms::FindChildControl(form, u"Finder"));
      return;
    }
    // The control itself in the field's place, with the caption beside it; integers are edits.
    ASSERT_EQ(forms::FindChildControl(form, u"Finder"), finder);
    EXPECT_EQ(finder->Parent()->Name(), u"PageWindow");
    // The control keeps its own height of 40 from SetBounds but is moved from its left of 0 to
    // where the fields begin.
    EXPECT_EQ(finder->Left(), 132);
    EXPECT_EQ(finder->Height(), 40);
    EXPECT_TRUE(finder->HandleAllocated());
    EXPECT_FALSE(forms::FindChildControl(form, u"Page object:"));
    auto* count = dynamic_cast<forms::TEdit*>(forms::FindChildControl(form, u"Count:"));
    ASSERT_TRUE(count);
    EXPECT_EQ(count->Text(), shown == 1 ? u"7" : u"9");  // shown again after Back: the value taken
    EXPECT_GT(count->Top(), finder->Top() + finder->Height());
    if (shown == 3) {
      EXPECT_TRUE(finder->Focused());  // the page's first control
      delete finder;  // freed by its owner while the page shows it
      finder = nullptr;
      // Starts at -1, so the 0 below has to be written by FocusWindow, which must manage without
      // the control that had the focus a moment ago.
      std::int32_t focus = -1;
      ASSERT_EQ(form->Page()->Window()->FocusWindow(&focus), S_OK);
      EXPECT_EQ(focus, 0);  // no longer answered as the page's focus
    }
  };
  // With these two attributes 50 is refused and 9 is taken. They are set before the run, so the
  // page knows them from the start.
  ASSERT_EQ(host.Settings().FindSetting(kCount)->SetAttribute(1, OleVariant(1).Get()), S_OK);
  ASSERT_EQ(host.Settings().FindSetting(kCount)->SetAttribute(2, OleVariant(10).Get()), S_OK);
  // Each entry first selects the old text with ^a, as typing would otherwise add to it. 50 and x1
  // are refused on Enter, each with its own message, and the field returns to 7. 9 is accepted and
  // hides the message. Count is the second parameter of the page, hence err_Setting2.
  host.Ui().Queue(
      // Outside the limits, then no number: refused beside the parameter, the value shown again.
      "key Count: ^a\ntype Count: 50\nkey Count: [Enter]\nexpect Count: Text 7\n"
      "expect err_Setting2 Visible True\nexpect err_Setting2 Caption \"The value is outside the setting's limits\"\n"
      "key Count: ^a\ntype Count: x1\nkey Count: [Enter]\nexpect Count: Text 7\n"
      "expect err_Setting2 Caption \"Not a number: x1\"\n"
      // Taken: the refusal goes.
      "key Count: ^a\ntype Count: 9\nkey Count: [Enter]\nexpect err_Setting2 Visible False\n"
      "key Big: ^a\ntype Big: 5000000000\nkey Big: [Enter]\nclick btn_Next\nclick btn_Back\nclick btn_Cancel");
  EXPECT_FALSE(Run(w.Get()));
  EXPECT_TRUE(host.Ui().Failures().empty()) << host.Ui().Failures().front();
  EXPECT_EQ(GetSettingValue(host.Manager(), kCount).AsInt(), 9);
  EXPECT_EQ(shown, 3);
  EXPECT_EQ(finder, nullptr);
  // A 64-bit setting takes a value beyond 32 bits.
  const OleVariant big = GetSettingValue(host.Manager(), kBig);
  EXPECT_EQ(big.Get().vt, VT_I8);
  // 5000000000 is above 4294967295, the largest unsigned 32-bit number, so a narrowing anywhere
  // between the field and the setting would change it.
  EXPECT_EQ(big.Get().llVal, 5000000000LL);
  // The value outlives its control and then holds none; other values hold none; no control, no value.
  EXPECT_FALSE(forms::ControlOfValue(GetSettingValue(host.Manager(), kHeld).Get()));
  EXPECT_FALSE(forms::ControlOfValue(OleVariant(7).Get()));
  EXPECT_THROW(forms::MakeControlValue(nullptr), forms::EInvalidOperation);
  w->Dispose();
}

TEST_F(WizardFrame, ATreeShowsItsRowsIndentedByTheirParentsAndOtherTablesAreGridsTypedByColumn) {
  auto group = host.Settings().FindGroupByKey(kA1);
  ASSERT_TRUE(group);
  auto* owner = static_cast<IpwSettingsItem*>(static_cast<IpwSettingsGroup*>(group.Get()));
  // The parameter records point to their column descriptions and to the page key and do not hold
  // copies. The locals have to live at least until RegisterWizardParam has been called.
  const TcvRTDDListColumn name{5, u"Name", u"Name", true, false, {}};
  TcvRTDDWizardParam tree;
  tree.Name = u"Places:", tree.Kind = pkTable, tree.Flag = true, tree.Page = &kA1, tree.NoKeyWriteBack = false;
  tree.Table.Mode = lmTree, tree.Table.ExtraColumnCount = 1, tree.Table.ExtraColumns = &name;
  const TcvRTDDListColumn pairColumns[] = {{5, u"Key", u"Key", true, false, {}}, {2, u"Value", u"Value", true, false, {}}};
  TcvRTDDWizardParam pairs;
  pairs.Name = u"Pairs:", pairs.Kind = pkTable, pairs.Flag = true, pairs.Page = &kA1;
  pairs.Table.ExplicitColumns = true, pairs.Table.ColumnCount = 2, pairs.Table.Columns = pairColumns;
  TcvRTDDWizardParam route;
  route.Name = u"Route:", route.Kind = pkTable, route.Flag = true, route.Page = &kA1;
  route.Table.Mode = lmGroupedList;
  auto treeTable = CastHostObject<IpwTableSetting>(RegisterWizardParam(owner, tree).Get());
  auto pairTable = CastHostObject<IpwTableSetting>(RegisterWizardParam(owner, pairs).Get());
  auto routeTable = CastHostObject<IpwTableSetting>(RegisterWizardParam(owner, route).Get());
  // The grouped list takes no part in the script. Its two rows are there for the layout check,
  // beside a tree and a grid on one page.
  ASSERT_EQ(routeTable->SetRowCount(2), S_OK);
  for (std::int32_t r = 0; r < 2; ++r) {
    ASSERT_EQ(routeTable->SetCell(0, r, OleVariant(r ? u"Track" : u"Motorway").Get()), S_OK);
    ASSERT_EQ(routeTable->SetCell(1, r, OleVariant(r ? u"slow, by the river" : u"fast").Get()), S_OK);
  }
  // Parent indexes: -1 a root; one outside the rows ends the walk up; a row its own parent ends too.
  const std::pair<std::int32_t, const char16_t*> places[] = {
      {-1, u"Root"}, {0, u"Child"}, {1, u"Grandchild"}, {9, u"Stray"}, {4, u"Loop"}};
  ASSERT_EQ(treeTable->SetRowCount(5), S_OK);
  // Column 0 takes the parent's row index and column 3 the name, the one extra column, which
  // stands behind those that the tree mode brings itself. The depth decides the indent, two blanks
  // for each level: Grandchild goes to row 1, then row 0, and gets four.
  for (std::int32_t r = 0; r < 5; ++r) {
    ASSERT_EQ(treeTable->SetCell(0, r, OleVariant(places[r].first).Get()), S_OK);
    ASSERT_EQ(treeTable->SetCell(3, r, OleVariant(places[r].second).Get()), S_OK);
  }
  ASSERT_EQ(pairTable->SetRowCount(1), S_OK);
  ASSERT_EQ(pairTable->SetCell(0, 0, OleVariant(u"width").Get()), S_OK);
  ASSERT_EQ(pairTable->SetCell(1, 0, OleVariant(3).Get()), S_OK);
  auto w = Make();
  auto a = MakeObject<StubStep>(std::vector<GUID>{kA1});
  w->AddStep(static_cast<IcvRTDDWizardStep*>(a.Get()));
  a->activated = [&] {
    auto* list = dynamic_cast<forms::TListBox*>(forms::FindChildControl(w->Form(), u"Places:"));
    ASSERT_TRUE(list);
    const auto& items = list->Items();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0], u"Root");
    EXPECT_EQ(items[1], u"  Child");
    EXPECT_EQ(items[2], u"    Grandchild");
    EXPECT_EQ(items[3], u"Stray");
    // Loop names itself as parent. What matters is that the walk up ends and the row is shown, so
    // only the end of the text is compared and the indent is left open.
    EXPECT_TRUE(items[4].ends_with(u"Loop"));
    auto* grid = dynamic_cast<forms::TStringGrid*>(forms::FindChildControl(w->Form(), u"Pairs:"));
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->Cells(0, 0), u"width");
    EXPECT_EQ(grid->Cells(1, 0), u"3");
    pw::testing::ExpectReadableLayout(*w->Form(), "the page of a tree, a grid and a grouped list");
  };
  // The script's cell action names the row before the column, the reverse of SetCell and GetCell:
  // "0 1 12" puts 12 into row 0, column 1.
  host.Ui().Queue("select Places: 2\ncell Pairs: 0 1 12\nclick btn_Cancel");
  EXPECT_FALSE(Run(w.Get()));
  EXPECT_TRUE(host.Ui().Failures().empty()) << host.Ui().Failures().front();
  std::int32_t row = -1;
  ASSERT_EQ(treeTable->GetCurrentRow(&row), S_OK);
  EXPECT_EQ(row, 2);
  OleVariant value;
  ASSERT_EQ(pairTable->GetCell(1, 0, value.Ptr()), S_OK);
  EXPECT_EQ(value.Get().vt, VT_I4);  // the integer column takes a number
  EXPECT_EQ(value.AsInt(), 12);
  w->Dispose();
}

TEST_F(WizardFrame, TwoParametersOfOneCaptionAreAddressedAsCaptionAndCaptionHashTwo) {
  auto group = host.Settings().FindGroupByKey(kA1);
  ASSERT_TRUE(group);
  constexpr GUID kFirst = MakeGuid("{5A1D0006-0000-4000-8000-0000000000E1}");
  constexpr GUID kSecond = MakeGuid("{5A1D0006-0000-4000-8000-0000000000E2}");
  auto* owner = static_cast<IpwSettingsGroup*>(group.Get());
  RegisterSetting(owner, 5, kFirst, kA1, u"Page object:", u"", OleVariant(u"").Get(), u"", true);
  RegisterSetting(owner, 5, kSecond, kA1, u"Page object:", u"", OleVariant(u"").Get(), u"", true);
  auto w = Make();
  auto a = MakeObject<StubStep>(std::vector<GUID>{kA1});
  w->AddStep(static_cast<IcvRTDDWizardStep*>(a.Get()));
  // The captions are quoted because they contain a blank. Two different texts are typed, so a
  // mix-up of the two fields would show in the values read by key below.
  host.Ui().Queue("type \"Page object:\" one\ntype \"Page object:#2\" two\nclick btn_Cancel");
  EXPECT_FALSE(Run(w.Get()));
  EXPECT_TRUE(host.Ui().Failures().empty()) << host.Ui().Failures().front();
  EXPECT_EQ(GetSettingValue(host.Manager(), kFirst).AsString(), u"one");
  EXPECT_EQ(GetSettingValue(host.Manager(), kSecond).AsString(), u"two");
  w->Dispose();
}

TEST_F(WizardFrame, APanelLeftOpenGoesWithTheDialogAndDisposeWaitsForTheDialog) {
  auto w = Make();
  auto a = MakeObject<StubStep>(std::vector<GUID>{kA1});
  w->AddStep(static_cast<IcvRTDDWizardStep*>(a.Get()));
  // Starts as S_OK, so the E_UNEXPECTED below must come from the call made during the dialog.
  HRESULT disposeInside = S_OK;
  a->activated = [&] {
    ASSERT_EQ(w->CustomizeRequested(VARIANT_TRUE), S_OK);
    EXPECT_EQ(host.WizardWindows().Panels().size(), 1u);
    disposeInside = w->Dispose();
  };
  EXPECT_FALSE(Run(w.Get()));
  EXPECT_EQ(disposeInside, E_UNEXPECTED);
  EXPECT_TRUE(host.WizardWindows().Panels().empty());
  EXPECT_FALSE(w->Customizing());
  // The refused Dispose must not have done half of its work: the step is still undisposed after
  // the run, and the later call disposes of it exactly once.
  EXPECT_EQ(a->disposed, 0);
  EXPECT_EQ(w->Dispose(), S_OK);
  EXPECT_EQ(a->disposed, 1);
}

TEST_F(WizardFrame, DisposeReleasesStepsHistoryDataAndTheSettingsRegistration) {
  // Taken before the wizard is made. The frame adds one listener to the host's settings when it is
  // created, and Dispose has to bring the number back to this one.
  const auto listeners = host.Settings().ListenerCount();
  int freed = 0;
  auto w = Make();
  EXPECT_EQ(host.Settings().ListenerCount(), listeners + 1);
  auto data = MakeObject<DisposableData>();
  w->SetData(static_cast<IcvDisposableObject*>(data.Get()));
  {
    // The inner block ends the test's own reference to the step. If freed is 1 after it, the frame
    // and its history pages kept no reference either.
    auto a = MakeObject<StubStep>(std::vector<GUID>{kA1, kA2}, &freed);
    w->AddStep(static_cast<IcvRTDDWizardStep*>(a.Get()));
    host.Ui().Queue("click btn_Next\nclick btn_Cancel");
    EXPECT_FALSE(Run(w.Get()));
    EXPECT_EQ(w->HistoryCount(), 2u);
    // Read after the run, so the difference covers Dispose alone. Cancel leaves both visited pages
    // in the history.
    const std::size_t freedBefore = TcvRTDDWizardStepPage::FreedCount();
    ASSERT_EQ(w->Dispose(), S_OK);
    EXPECT_EQ(TcvRTDDWizardStepPage::FreedCount() - freedBefore, 2u);  // both pages of the history
    EXPECT_EQ(a->disposed, 1);
  }
  EXPECT_EQ(freed, 1);  // the frame let go of the step
  EXPECT_EQ(w->HistoryCount(), 0u);
  EXPECT_EQ(data->disposed, 1);
  EXPECT_EQ(host.Settings().ListenerCount(), listeners);
  // Dispose also drops the data: GetData then succeeds and gives null, although the test still
  // holds the object itself.
  ComPtr<IUnknown> left;
  EXPECT_EQ(w->GetData(left.Put()), S_OK);
  EXPECT_FALSE(left);
  EXPECT_EQ(w->Dispose(), S_OK);  // twice: nothing more
}

}  // namespace
}  // namespace pw::wizard
