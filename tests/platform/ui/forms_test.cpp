// The control base: layout by Align and Anchors, tab order, input refused by disabled and hidden
// controls, events once per change, modal loops, owned components, published properties; the
// window's virtual creation and destruction, the component state and the control style.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "host/ui/sample_form.h"
#include "host/ui/ui_runner.h"
#include "platform/kernel/clock.h"
#include "platform/rtl/filer.h"
#include "platform/rtl/rtl_stream.h"
#include "platform/ui/forms/controls.h"

namespace pw::forms {
namespace {

// Time starts at 1000 and moves when a test advances clock_, so pauses and timers don't depend on
// how fast the machine runs. scoped_ is built from clock_ and must stay declared after it: members
// go in reverse order, so scoped_ is gone before the clock it was given.
class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override { SetInputSource(nullptr); }
  // The test body's local forms are already destroyed here. Pumping then empties the queue, so a
  // message one test leaves behind can't reach the next.
  void TearDown() override {
    SetInputSource(nullptr);
    uihost::UiRunner::Pump();
  }
  ManualClock clock_{1000};
  ScopedClock scoped_{clock_};
};

TEST_F(FormsTest, AlignAndAnchorsPlaceChildrenThroughResizes) {
  TForm form(nullptr);
  form.SetBorderStyle(TFormBorderStyle::bsNone);
  form.SetBounds(0, 0, 200, 100);
  // The children are created with the form as owner, which frees them with itself. That is why the
  // raw pointers are not deleted here; SetParent is a separate link that places the control inside
  // the form.
  auto* top = new TPanel(&form);
  top->SetBounds(0, 0, 10, 20);
  top->SetAlign(TAlign::alTop);
  top->SetParent(&form);
  auto* left = new TPanel(&form);
  left->SetBounds(0, 0, 30, 10);
  left->SetAlign(TAlign::alLeft);
  left->SetParent(&form);
  auto* client = new TPanel(&form);
  // No bounds are given: alClient takes what the top and left panels leave over.
  client->SetAlign(TAlign::alClient);
  client->SetParent(&form);
  auto* stretch = new TButton(&form);
  stretch->SetBounds(40, 30, 100, 20);
  stretch->SetParent(&form);
  // The anchors hold the distances in force at 200 x 100. The right edge is at 140, so 60 from the
  // form's right side: at width 300 it moves to 240, at width 120 to 60, while the left edge stays
  // at 40.
  stretch->SetAnchors(akLeft | akTop | akRight);
  auto* corner = new TButton(&form);
  corner->SetBounds(150, 70, 40, 20);
  corner->SetParent(&form);
  // Without the left and top anchors the button moves instead of stretching. It keeps 40 x 20 and
  // its 10 pixel gaps, so at 300 x 150 its left is 300 - 10 - 40 = 250 and its top 150 - 10 - 20 =
  // 120.
  corner->SetAnchors(akRight | akBottom);

  // The rectangles are left, top, right, bottom. The first case repeats the starting size, so it
  // checks the layout before a resize; the form then grows and shrinks below its first size, which
  // shows that the anchor distances survive both directions.
  struct Case {
    std::int32_t w, h;
    RECT top, left, client, stretch, corner;
  } cases[] = {
      {200, 100, {0, 0, 200, 20}, {0, 20, 30, 100}, {30, 20, 200, 100}, {40, 30, 140, 50}, {150, 70, 190, 90}},
      {300, 150, {0, 0, 300, 20}, {0, 20, 30, 150}, {30, 20, 300, 150}, {40, 30, 240, 50}, {250, 120, 290, 140}},
      {120, 80, {0, 0, 120, 20}, {0, 20, 30, 80}, {30, 20, 120, 80}, {40, 30, 60, 50}, {70, 50, 110, 70}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    form.SetBounds(0, 0, c.w, c.h);
    EXPECT_EQ(top->BoundsRect(), c.top);
    EXPECT_EQ(left->BoundsRect(), c.left);
    EXPECT_EQ(client->BoundsRect(), c.client);
    EXPECT_EQ(stretch->BoundsRect(), c.stretch);
    EXPECT_EQ(corner->BoundsRect(), c.corner);
  }
  // With a window the layer's sizes agree.
  form.Show();
  // A client rectangle starts at 0, 0, so its right edge is the width.
  RECT r;
  GetClientRect(client->Handle(), r);
  EXPECT_EQ(r.right, client->Width());
}

TEST_F(FormsTest, TabOrderDisabledAndHiddenControlsAndFocus) {
  auto form = uihost::MakeSampleForm();
  form->Show();
  uihost::UiRunner::Pump();
  // The lookup ignores case: edit1 finds the control whose name is listed as Edit1 below.
  auto* edit = static_cast<TEdit*>(FindChildControl(form.get(), u"edit1"));
  auto* check = static_cast<TCheckBox*>(FindChildControl(form.get(), u"CheckBox1"));
  auto* greet = static_cast<TButton*>(FindChildControl(form.get(), u"GreetButton"));
  ASSERT_TRUE(edit && check && greet);
  EXPECT_TRUE(edit->Focused());  // the first in tab order
  std::vector<std::u16string> order;
  for (TWinControl* w : form->TabList()) order.push_back(w->Name());
  EXPECT_EQ(order, (std::vector<std::u16string>{u"Edit1", u"CheckBox1", u"GreetButton", u"ClearButton"}));
  form->SelectNext(true);
  EXPECT_TRUE(check->Focused());
  EXPECT_EQ(form->ActiveControl(), check);
  // The check box holds the focus at this point, so disabling it must also take the focus away. A
  // later SetFocus on its window is refused and returns 0.
  check->SetEnabled(false);
  EXPECT_FALSE(check->CanFocus());
  EXPECT_EQ(::pw::SetFocus(check->Handle()), 0u);
  EXPECT_EQ(GetFocus(), 0u);  // the focus went with the disabled control
  greet->SetVisible(false);
  // With the focus nowhere, the step lands on Edit1, the first in the order, and not on
  // ClearButton, the next usable control after the check box.
  form->SelectNext(true);
  EXPECT_TRUE(edit->Focused());
  form->SelectNext(true);  // past the disabled and the hidden control
  EXPECT_EQ(FindControl(GetFocus()), FindChildControl(form.get(), u"ClearButton"));

  ManualClock& clock = clock_;
  // A refused action makes Run return 1 and leaves the reason in Failure. CheckBox1 is disabled
  // but visible and GreetButton hidden but enabled, so each message has a single possible cause.
  uihost::UiRunner runner(*form, clock);
  EXPECT_EQ(runner.Run(uihost::ParseUiActions("check CheckBox1")), 1);
  EXPECT_NE(runner.Failure().find("is disabled"), std::string::npos);
  EXPECT_EQ(runner.Run(uihost::ParseUiActions("click GreetButton")), 1);
  EXPECT_NE(runner.Failure().find("is hidden"), std::string::npos);
  EXPECT_EQ(runner.Run(uihost::ParseUiActions("click Nobody")), 1);
  EXPECT_NE(runner.Failure().find("no control named"), std::string::npos);
}

TEST_F(FormsTest, EventsFireOncePerChange) {
  TForm form(nullptr);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  auto* box = new TCheckBox(&form);
  box->SetParent(&form);
  int changes = 0, clicks = 0, fonts = 0;
  edit->OnChange = [&](TObject*) { ++changes; };
  box->OnClick = [&](TObject*) { ++clicks; };
  edit->Font().OnChange = [&](TObject*) { ++fonts; };
  edit->SetText(u"a");
  edit->SetText(u"a");
  // Three calls make two changes: the first true and the later false. Unlike the edit's OnChange,
  // the box's OnClick also fires when the program makes the change.
  box->SetChecked(true);
  box->SetChecked(true);
  box->SetChecked(false);
  // The first call is a change because the default size is not 12; the second repeats the value
  // and must stay silent.
  edit->Font().SetSize(12);
  edit->Font().SetSize(12);
  EXPECT_EQ(changes, 0);  // set by the program: the change event is the user's
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(fonts, 1);
  form.Show();
  // Key input goes to the focused window, so the form has to be shown and the edit focused before
  // the keys are queued.
  edit->SetFocus();
  // The key code is that of the letter key; with no Shift held it types a small x. Press and
  // release together make one character, hence one change, once the pump delivers them.
  KeyInput('X', true);
  KeyInput('X', false);
  uihost::UiRunner::Pump();
  EXPECT_EQ(edit->Text(), u"ax");
  EXPECT_EQ(changes, 1);
}

TEST_F(FormsTest, AModalLoopEndsByResultByAPostedClickAndByADrainedQueue) {
  {
    TForm form(nullptr);
    auto* ok = new TButton(&form);
    ok->SetModalResult(mrOk);
    ok->SetParent(&form);
    // The result is set before the loop has handled a message, and ShowModal must still return it
    // instead of clearing it or waiting.
    form.OnShow = [&](TObject*) { form.SetModalResult(mrYes); };
    EXPECT_EQ(form.ShowModal(), mrYes);
  }
  {
    TForm form(nullptr);
    auto* ok = new TButton(&form);
    ok->SetModalResult(mrOk);
    ok->SetParent(&form);
    // Posted, not sent: the click waits in the queue until the modal loop takes it. The button
    // then hands its own modal result to the form, which ends the loop.
    form.OnShow = [&](TObject*) { PostMessage(ok->Handle(), BM_CLICK, 0, 0); };
    EXPECT_EQ(form.ShowModal(), mrOk);
    // An empty reason tells a loop closed by a result from one that was cancelled because nothing
    // was left to do.
    EXPECT_EQ(form.CancelReason(), "");
  }
  {
    TForm form(nullptr);
    // SetUp left no input source and nothing is posted, so the loop finds its queue drained. It
    // cancels with a reason instead of waiting for input that can't come.
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(form.CancelReason(), "the scripted UI ran out");
  }
}

TEST_F(FormsTest, AModalLoopDisablesTheThreadsOtherFormsAndEnablesThemAfter) {
  TForm main(nullptr);
  main.SetBounds(0, 0, 200, 100);
  auto* button = new TButton(&main);
  button->SetBounds(8, 8, 80, 25);
  button->SetParent(&main);
  int clicks = 0;
  button->OnClick = [&](TObject*) { ++clicks; };
  main.Show();
  TForm off(nullptr);  // disabled before the loop: stays so after it
  off.SetEnabled(false);
  off.Show();
  TForm hidden(nullptr);  // not shown: untouched
  // Asking for the handle makes the window without showing it, so there is a real window whose
  // enabled state can be compared.
  hidden.Handle();

  TForm dialog(nullptr);
  auto* ok = new TButton(&dialog);
  ok->SetModalResult(mrOk);
  ok->SetParent(&dialog);
  // The states are copied while the dialog is up, because the loop has put them back by the time
  // ShowModal returns.
  struct Seen {
    bool mainWindow, buttonInput, buttonCanFocus, buttonEnabled, offWindow, hiddenWindow, dialogInput;
  } seen{};
  // OnShow runs after the other forms have been disabled, which is what lets this handler see the
  // disabled state.
  dialog.OnShow = [&](TObject*) {
    // The order of the two posts matters: the refused click must come out of the queue before the
    // one that ends the dialog. The other way round it would be delivered after the loop, to an
    // enabled form, and would count.
    PostMessage(button->Handle(), BM_CLICK, 0, 0);  // refused while the dialog runs
    PostMessage(ok->Handle(), BM_CLICK, 0, 0);
    seen = {IsWindowEnabled(main.Handle()), button->InputEnabled(),           button->CanFocus(), button->Enabled(),
            IsWindowEnabled(off.Handle()),  IsWindowEnabled(hidden.Handle()), ok->InputEnabled()};
  };
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  EXPECT_FALSE(seen.mainWindow);
  // InputEnabled and CanFocus take the disabled form into account, whereas Enabled reports the
  // button's own flag. Code that decides whether to accept input needs the first two.
  EXPECT_FALSE(seen.buttonInput);
  EXPECT_FALSE(seen.buttonCanFocus);
  EXPECT_TRUE(seen.buttonEnabled);  // the control keeps its own state and look
  EXPECT_FALSE(seen.offWindow);
  EXPECT_TRUE(seen.hiddenWindow);
  EXPECT_TRUE(seen.dialogInput);
  EXPECT_EQ(clicks, 0);

  EXPECT_TRUE(IsWindowEnabled(main.Handle()));
  // The loop restores what it changed itself. A form that was disabled beforehand must not come
  // out enabled.
  EXPECT_FALSE(IsWindowEnabled(off.Handle()));
  EXPECT_TRUE(IsWindowEnabled(hidden.Handle()));
  EXPECT_TRUE(button->CanFocus());
  // The same click that was refused now counts, which shows that the zero above came from the
  // disabled form and not from a handler that was not connected.
  PostMessage(button->Handle(), BM_CLICK, 0, 0);
  uihost::UiRunner::Pump();
  EXPECT_EQ(clicks, 1);
}

TEST_F(FormsTest, DestructionFreesOwnedComponentsAndTellsWatchers) {
  // The watcher keeps the address it is told about and passes the call on to the base, which has
  // its own bookkeeping for removed components.
  struct Watcher : TComponent {
    using TComponent::TComponent;
    TComponent* gone = nullptr;
    void Notification(TComponent* c, TOperation op) override {
      if (op == opRemove) gone = c;
      TComponent::Notification(c, op);
    }
  } watcher(nullptr);
  HWND window = 0;
  // Kept outside the block for comparison by address after the edit is freed; it must not be
  // dereferenced there.
  TComponent* edit = nullptr;
  {
    TForm form(nullptr);
    auto* e = new TEdit(&form);
    e->SetParent(&form);
    edit = e;
    // The watcher neither owns the edit nor is owned by it, so without this link it would not hear
    // of the removal. It is declared before the form and therefore outlives it, which the
    // notification needs.
    watcher.FreeNotification(e);
    form.Show();
    window = e->Handle();
    EXPECT_TRUE(IsWindow(window));
    // A new form goes to the end of the screen's list.
    EXPECT_EQ(Screen().Forms(Screen().FormCount() - 1), &form);
  }
  EXPECT_EQ(watcher.gone, edit);
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(FormsTest, PublishedPropertiesByName) {
  TForm form(nullptr);
  auto* button = new TButton(&form);
  button->SetParent(&form);
  TPropList list;
  // The list is filled from this one button, and its entries are bound to it: SetString and
  // GetObject below take no object argument.
  button->PublishedProperties(list);
  for (const char* name : {"Name", "Left", "Top", "Width", "Height", "Visible", "Enabled", "Caption", "Font",
                           "ModalResult", "TabOrder", "Align", "Anchors", "Color", "Tag", "HelpContext"})
    EXPECT_NE(list.Find(name), nullptr) << name;
  const TPropInfo* caption = list.Find("Caption");
  // Writing through the property entry must reach the same caption that the typed getter reads.
  caption->SetString(u"Go");
  EXPECT_EQ(button->Caption(), u"Go");
  const TPropInfo* font = list.Find("Font");
  // The kind is asserted first because GetObject makes sense for object properties alone.
  ASSERT_EQ(font->Kind, TPropKind::Object);
  EXPECT_EQ(font->GetObject()->ClassName(), u"TFont");
  // A button publishes its text as Caption, an edit as Text; a name that a class does not publish
  // gives null.
  EXPECT_EQ(list.Find("Text"), nullptr);
  TPropList editList;
  // The edit has no parent and no window, and its properties can be listed all the same.
  auto* edit = new TEdit(&form);
  edit->PublishedProperties(editList);
  EXPECT_NE(editList.Find("Text"), nullptr);
}

TEST_F(FormsTest, AHintShowsAfterThePauseAndHidesAfterTheHidePause) {
  auto form = uihost::MakeSampleForm();
  form->Show();
  uihost::UiRunner::Pump();
  TControl* greet = FindChildControl(form.get(), u"GreetButton");
  const RECT r = greet->ScreenRect();
  // The pointer rests at 10, 10 inside the button. The move is pumped before the clock advances,
  // so the pause is counted from time 1000.
  MouseInput(MouseAction::Move, {r.left + 10, r.top + 10});
  uihost::UiRunner::Pump();
  // One millisecond short of the pause. With the pause at 500 the clock stands at 1499 and nothing
  // may show; the next step of 1 reaches it exactly.
  clock_.Advance(ApplicationHints().HintPause - 1);
  uihost::UiRunner::Pump();
  // Both states are accepted: the hint window may not exist yet, or may exist hidden.
  EXPECT_TRUE(!form->HintWindow() || !IsWindowVisible(form->HintWindow()->Handle()));
  clock_.Advance(1);
  uihost::UiRunner::Pump();
  ASSERT_NE(form->HintWindow(), nullptr);
  HWND hint = form->HintWindow()->Handle();
  EXPECT_TRUE(IsWindowVisible(hint));
  EXPECT_EQ(form->HintWindow()->Text(), u"Writes a greeting into the label");
  // The tested point is 2 to the right of the pointer and 21 below it.
  EXPECT_EQ(WindowFromPoint({r.left + 12, r.top + 31}), hint);  // topmost, below the pointer
  clock_.Advance(ApplicationHints().HintHidePause);
  uihost::UiRunner::Pump();
  // The saved handle serves here because IsWindowVisible is false for a hidden window and for a
  // destroyed one, so the check doesn't depend on which the form chooses.
  EXPECT_FALSE(IsWindowVisible(hint));
  // Another control without a hint: nothing shows.
  const RECT e = FindChildControl(form.get(), u"Edit1")->ScreenRect();
  MouseInput(MouseAction::Move, {e.left + 5, e.top + 5});
  clock_.Advance(5000);
  uihost::UiRunner::Pump();
  EXPECT_FALSE(IsWindowVisible(hint));
}

TEST_F(FormsTest, TheHintWindowIsATopmostPopupInTheHintColour) {
  EXPECT_EQ(ApplicationHints().HintPause, 500);
  EXPECT_EQ(ApplicationHints().HintShortPause, 50);
  EXPECT_EQ(ApplicationHints().HintHidePause, 2500);
  EXPECT_EQ(ApplicationHints().HintColor, clInfoBk);
  THintWindow hint(nullptr);
  const RECT need = hint.CalcHintRect(300, u"A hint");
  // CalcHintRect supplies just the size; the caller moves the rectangle to its place on the
  // screen, here 50, 60.
  hint.ActivateHint({50, 60, 50 + need.Width(), 60 + need.Height()}, u"A hint");
  uihost::UiRunner::Pump();
  ASSERT_TRUE(hint.HandleAllocated());
  EXPECT_TRUE(GetWindowLongPtrW(hint.Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  graphics::Bitmap shot = CaptureWindow(hint.Handle(), true);
  // The captured pixel has red in its high byte, so 0xFFFFE1 is red 255, green 255, blue 225. The
  // mask drops the top byte, which is not part of the colour. The corner is used because it is
  // clear of the text.
  EXPECT_EQ(shot.GetPixel(shot.width() - 1, shot.height() - 1) & 0xFFFFFF, 0xFFFFE1u);
}

// A control that records what reaches it: its windows made and destroyed, its messages.
class ProbeControl : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  // The class record gives the probe a name of its own, which also becomes the name of its window
  // class when it makes a subclassed window.
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  // Read in CreateWnd, so it must be set before the first call that needs the handle; a later
  // change takes effect when the window is made again.
  bool Subclassed = false;
  int Made = 0, Destroyed = 0;
  std::vector<unsigned> Messages;
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override {
    // Recorded before the base handles it, so a message that the base raises in turn comes after
    // its cause in the list. The double-click test relies on that order.
    Messages.push_back(message);
    TCustomControl::WndProc(message, wParam, lParam, result);
  }

 protected:
  void CreateWnd() override {
    ++Made;
    // The plain path leaves the window to the base. The other builds it in three steps that share
    // one CreateParams: fill it, add the border, then create from it, since styles added after the
    // creation would have no effect on it.
    if (!Subclassed) return TCustomControl::CreateWnd();
    CreateParams params;
    MakeParams(params);
    AddSingleBorder(params);
    CreateSubclassedWindow(params);
  }
  void DestroyWnd() override {
    ++Destroyed;
    TCustomControl::DestroyWnd();
  }
};
const TClassInfo ProbeControl::Class{u"TProbeControl", &TCustomControl::Class};

TEST_F(FormsTest, WindowsComeAndGoThroughTheVirtualOperations) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 100);
  auto* probe = new ProbeControl(&form);
  probe->SetBounds(10, 10, 80, 40);
  probe->SetParent(&form);
  auto* child = new TPanel(&form);
  child->SetParent(probe);
  form.Show();
  ASSERT_NE(probe->Handle(), 0u);
  // Show made the window, and asking for the handle above did not make another.
  EXPECT_EQ(probe->Made, 1);
  // The values are copied because Handle() gives the current window, which is a different one
  // after the recreation.
  const HWND first = probe->Handle(), firstChild = child->Handle();
  EXPECT_EQ(GetParent(firstChild), first);
  // Made again: the old windows (the child's too) are gone, the new ones in their place.
  probe->RecreateWnd();
  EXPECT_EQ(probe->Destroyed, 1);
  EXPECT_EQ(probe->Made, 2);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_FALSE(IsWindow(firstChild));
  EXPECT_EQ(GetParent(child->Handle()), probe->Handle());
  // Without a window there is nothing to make again.
  probe->DestroyHandle();
  probe->RecreateWnd();
  // The count is still 2: recreating replaces an existing window and does not make a first one.
  EXPECT_EQ(probe->Made, 2);
  // HandleAllocated asks without side effects; Handle() would make a window on demand and spoil
  // the check.
  EXPECT_FALSE(probe->HandleAllocated());
}

// A grandchild's window asked for first makes its form's window, which makes its children's:
// each control ends with one window, in its parent's, and nothing is left in the tree when the
// controls go (a second window of the child stayed behind pointing at the freed control).
TEST_F(FormsTest, AWindowAskedForBeforeItsParentsIsMadeOnce) {
  // The controls have no owner, so the test decides when each one is freed and can look at the
  // window tree in between.
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(0, 0, 200, 100);
  auto child = std::make_unique<TPanel>(nullptr);
  child->SetParent(form.get());
  auto grandchild = std::make_unique<TButton>(nullptr);
  grandchild->SetParent(child.get());
  // The case needs a form without a window; otherwise the parent chain would exist before the
  // button asks for its handle.
  ASSERT_FALSE(form->HandleAllocated());
  const HWND button = grandchild->Handle();
  ASSERT_NE(button, 0u);
  EXPECT_EQ(GetParent(button), child->Handle());
  EXPECT_EQ(GetParent(child->Handle()), form->Handle());
  // Starts at the first child and follows the siblings until 0, so a second window of the same
  // control would show up as an extra entry.
  auto children = [](HWND parent) {
    std::vector<HWND> found;
    for (HWND w = GetWindow(parent, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) found.push_back(w);
    return found;
  };
  EXPECT_EQ(children(form->Handle()), std::vector<HWND>{child->Handle()});
  EXPECT_EQ(children(child->Handle()), std::vector<HWND>{button});
  // Leaving the parent comes before the reset, innermost control first, so that no parent still
  // lists a control that has been freed.
  grandchild->SetParent(nullptr);
  grandchild.reset();
  child->SetParent(nullptr);
  child.reset();
  EXPECT_TRUE(children(form->Handle()).empty());
  form.reset();  // nothing left to reach a freed control
}

TEST_F(FormsTest, ASubclassedWindowOfTheControlsOwnClass) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 100);
  form.Show();
  ProbeControl probe(nullptr), second(nullptr);
  for (ProbeControl* p : {&probe, &second}) {
    // Set before SetParent and Handle, as the form already has its window and the probe's may be
    // made from then on.
    p->Subclassed = true;
    p->SetBounds(0, 0, 50, 50);
    p->SetParent(&form);
    ASSERT_NE(p->Handle(), 0u);
    // Its creation went to the default procedure; from then on the control hears its window.
    EXPECT_EQ(std::count(p->Messages.begin(), p->Messages.end(), WM_NCCREATE), 0);
    // The window's procedure has been replaced by the one shared by controls, which finds the
    // control from the handle.
    EXPECT_EQ(GetWindowLongPtrW(p->Handle(), GWLP_WNDPROC), reinterpret_cast<std::intptr_t>(&ControlProcedure));
    EXPECT_EQ(FindControl(p->Handle()), p);
    // A private message with no default meaning. SendMessage returns after it is handled, so it is
    // the last one recorded.
    SendMessage(p->Handle(), WM_USER + 7, 0, 0);
    EXPECT_EQ(p->Messages.back(), WM_USER + 7);
    // The single border is the 3-D client edge with new-style controls.
    EXPECT_NE(GetWindowLongPtrW(p->Handle(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
  }
  // One class for both, registered under the control's class name.
  WNDCLASSW again;
  again.lpszClassName = u"TProbeControl";
  // Registration returns 0 because the name is taken. The second probe got its window all the
  // same, so it used the class that the first had registered.
  EXPECT_EQ(RegisterClassW(again), 0);
  // A framed control has a flat border instead.
  ProbeControl framed(nullptr);
  framed.Subclassed = true;
  // Adds one bit and keeps the rest of the style. It comes before the window is made because the
  // kind of border is fixed in the creation parameters.
  framed.SetControlStyle(framed.ControlStyle() | csFramed);
  framed.SetParent(&form);
  framed.SetBounds(0, 0, 50, 50);
  ASSERT_NE(framed.Handle(), 0u);
  EXPECT_NE(GetWindowLongPtrW(framed.Handle(), GWL_STYLE) & WS_BORDER, 0);
  EXPECT_EQ(GetWindowLongPtrW(framed.Handle(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
  // The probes are local and not owned by the form, so they are taken out of it before they go out
  // of scope.
  for (ProbeControl* p : {&probe, &second, &framed}) p->SetParent(nullptr);
}

TEST_F(FormsTest, DoubleClicksOnlyForControlsThatTakeThem) {
  TForm form(nullptr);
  form.Show();
  ProbeControl probe(nullptr);
  probe.SetParent(&form);
  probe.SetBounds(0, 0, 50, 50);
  ASSERT_NE(probe.Handle(), 0u);
  EXPECT_NE(probe.ControlStyle() & csDoubleClicks, 0u);
  // Drops the messages from the window's creation, so the comparison covers the double click
  // alone.
  probe.Messages.clear();
  SendMessage(probe.Handle(), WM_LBUTTONDBLCLK, 0, 0);
  EXPECT_EQ(probe.Messages, (std::vector<unsigned>{WM_LBUTTONDBLCLK}));
  probe.SetControlStyle(probe.ControlStyle() & ~csDoubleClicks);
  probe.Messages.clear();
  SendMessage(probe.Handle(), WM_LBUTTONDBLCLK, 0, 0);
  // The double click arrives first and is then passed through the control again as a plain press.
  // A control that does not take double clicks would otherwise miss every second press of a fast
  // pair.
  EXPECT_EQ(probe.Messages, (std::vector<unsigned>{WM_LBUTTONDBLCLK, WM_LBUTTONDOWN}));
  probe.SetParent(nullptr);
}

TEST_F(FormsTest, EnabledChangesAreAControlMessage) {
  TForm form(nullptr);
  form.Show();
  ProbeControl probe(nullptr);
  probe.SetParent(&form);
  ASSERT_NE(probe.Handle(), 0u);
  probe.Messages.clear();
  probe.SetEnabled(false);
  probe.SetEnabled(false);  // no change: nothing
  ASSERT_FALSE(probe.Messages.empty());
  // The control hears of the change before messages that come from its window being disabled.
  EXPECT_EQ(probe.Messages.front(), CM_ENABLEDCHANGED);
  EXPECT_EQ(std::count(probe.Messages.begin(), probe.Messages.end(), CM_ENABLEDCHANGED), 1);
  EXPECT_FALSE(IsWindowEnabled(probe.Handle()));
  probe.SetEnabled(true);
  EXPECT_TRUE(IsWindowEnabled(probe.Handle()));
  // A control being designed leaves its window as it is.
  probe.SetDesigning(true);
  probe.SetEnabled(false);
  // The window is still enabled from the step before, although the control's own flag is now
  // false.
  EXPECT_TRUE(IsWindowEnabled(probe.Handle()));
  probe.SetDesigning(false);
  probe.SetParent(nullptr);
}

TEST_F(FormsTest, TheComponentState) {
  TForm form(nullptr);
  auto* owned = new TPanel(&form);
  EXPECT_EQ(form.ComponentState(), 0u);
  // The designing state spreads from the owner to what it owns, in both directions of the change;
  // the panel needs no parent for it.
  form.SetDesigning(true);
  EXPECT_TRUE(owned->Designing());
  form.SetDesigning(false);
  EXPECT_FALSE(owned->Designing());

  // Reading from a stream: while its properties are set, and not after.
  struct Reader : TGraphicControl {
    using TGraphicControl::TGraphicControl;
    std::vector<bool> readingSeen;
    // Setting the bounds properties ends up in this virtual method, which makes it a place to look
    // at the state in the middle of reading.
    void SetBounds(std::int32_t l, std::int32_t t, std::int32_t w, std::int32_t h) override {
      readingSeen.push_back(Reading());
      TGraphicControl::SetBounds(l, t, w, h);
    }
  } written(nullptr), read(nullptr);
  written.SetBounds(5, 6, 7, 8);
  TMemoryStream stream;
  WriteObjectToStream(stream, written, "R");
  // Writing leaves the position at the end; without the rewind the read would find no data.
  stream.SetPosition(0);
  ReadObjectFromStream(stream, read);
  ASSERT_FALSE(read.readingSeen.empty());
  EXPECT_TRUE(read.readingSeen.front());
  // The state must be cleared once the object is read, or later changes would be taken for
  // loading.
  EXPECT_FALSE(read.Reading());
  EXPECT_EQ(read.Left(), 5);

  // Being destroyed: the owner and what it owns, before any of them is gone.
  auto* gone = new TForm(nullptr);
  auto* watcher = new TComponent(gone);
  EXPECT_FALSE(watcher->Destroying());
  // Marks the whole owned tree without freeing it, so both objects can still be asked for their
  // state.
  gone->BeginDestruction();
  EXPECT_TRUE(gone->Destroying());
  EXPECT_TRUE(watcher->Destroying());
  // Frees the owned watcher too; deleting that separately afterwards would free it twice.
  delete gone;
}

// The screen's built-in cursors are real entries of its table, named program cursors that the
// screen makes current.
TEST_F(FormsTest, TheScreensBuiltInCursorsAreInItsTable) {
  const struct {
    std::int32_t index;
    const char* name;
  } cursors[] = {{crArrow, "Arrow"}, {crIBeam, "IBeam"}, {crNoDrop, "NoDrop"}, {crHSplit, "HSplit"}};
  // The screen is shared by the tests of the process, so its cursor is saved here and put back at
  // the end.
  const std::int32_t before = Screen().Cursor();
  for (const auto& c : cursors) {
    const HCURSOR cursor = Screen().Cursors(c.index);
    ASSERT_NE(cursor, 0u) << c.name;
    EXPECT_STREQ(CursorName(cursor), c.name);
    Screen().SetCursor(c.index);
    // Making an index current must select the same handle that the table returns for it.
    EXPECT_EQ(GetCursor(), cursor) << c.name;
  }
  EXPECT_EQ(Screen().Cursors(crDefault), 0u);  // the window's own cursor
  Screen().SetCursor(before);
}

}  // namespace
}  // namespace pw::forms
