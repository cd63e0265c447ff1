/*
 * Runs a wizard in a modal form: steps name their pages by GUID, and each page is shown in a
 * window the host makes. Execute reads the stored size, gets the first page from the steps, builds
 * the form and shows it; the buttons then call Next, Back, FinishClicked or CancelClicked. The
 * wizard owns the form and the history owns the pages, while the form has only plain pointers to
 * both. A page must therefore leave the form, by SetPage(nullptr) or Detach, before its history
 * entry is destroyed.
 */
#include "checkpoints/wizard/wizard_frame.h"

#include <algorithm>

#include "checkpoints/ui/ui_settings_manager.h"
#include "checkpoints/wizard/tool_window.h"
#include "checkpoints/wizard/wizard_step.h"
#include "core/host/host_services.h"
#include "core/host/host_settings.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/automation/bstr.h"
#include "platform/automation/out_params.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"

namespace pw::wizard {

using namespace forms;

namespace {

constexpr const char16_t* kStoreName = u"WizardParameters";
constexpr const char16_t* kHeightValue = u"ClassicWizardHeight";
constexpr const char16_t* kWidthValue = u"ClassicWizardWidth";
constexpr const char16_t* kNameValue = u"WizardName";

bool IsTrue(VARIANT_BOOL b) { return b != VARIANT_FALSE; }

// The screen's work area: the largest a frame can be.
RECT WorkArea() {
  RECT work{0, 0, 1920, 1040};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

// Puts one of the step's yes/no questions through a member pointer. A failed HRESULT is raised, so
// a step that fails is not mistaken for one that answered no.
bool Ask(IcvRTDDWizardStep* step, HRESULT (IcvRTDDWizardStep::*question)(VARIANT_BOOL*)) {
  VARIANT_BOOL answer = VARIANT_FALSE;
  SafeCallCheck((step->*question)(&answer));
  return IsTrue(answer);
}

}  // namespace

// ---- TcvRTDDWizardPageParams ------------------------------------------------------------------

TcvRTDDWizardPageParams::TcvRTDDWizardPageParams(IUnknown* group) : source_(group) {
  // A group without the internal interface leaves the title and subtitle empty and the help
  // context at its initial value.
  auto internal = QueryAs<IcvSettingsGroupInternal>(group);
  if (!internal) return;
  BString text;
  SafeCallCheck(internal->GetTitle(text.Put()));
  title_ = text.Str();
  SafeCallCheck(internal->GetSubtitle(text.Put()));
  subtitle_ = text.Str();
  SafeCallCheck(internal->GetHelpContext(&helpContext_));
}

HRESULT TcvRTDDWizardPageParams::GetTitle(BSTR* title) {
  return SafeCallBoundary([&] { SetOut(title, title_); });
}
// Changes this page's copy only, not the settings group. UpdatePageView reads it after the step's
// BeforePageUpdate, so a title set there appears at once; one set later waits for the next
// UpdatePageView.
HRESULT TcvRTDDWizardPageParams::SetTitle(BSTR title) {
  title_ = WideString(BstrView(title));
  return S_OK;
}
HRESULT TcvRTDDWizardPageParams::GetSubtitle(BSTR* subtitle) {
  return SafeCallBoundary([&] { SetOut(subtitle, subtitle_); });
}
HRESULT TcvRTDDWizardPageParams::SetSubtitle(BSTR subtitle) {
  subtitle_ = WideString(BstrView(subtitle));
  return S_OK;
}
HRESULT TcvRTDDWizardPageParams::GetHelpContext(std::int32_t* context) {
  return SafeCallBoundary([&] { SetOutValue(context, helpContext_); });
}
HRESULT TcvRTDDWizardPageParams::SetHelpContext(std::int32_t context) {
  helpContext_ = context;
  return S_OK;
}

// Zero means "no size chosen" and passes through; the users of the result then take the designed
// size. Any other value is first raised to the designed extent and then cut to the available one,
// so the screen wins where they conflict: designed 500 and available 480 give 480 for 1, 500 and
// 9000 alike. The outer max keeps the result at 1 or more if the work area is empty.
static std::int32_t ClampWizardExtent(std::int32_t value, std::int32_t designed, std::int32_t available) {
  if (value == 0) return 0;
  return std::max(std::min(std::max(value, designed), available), 1);
}

std::int32_t ClampWizardWidth(std::int32_t width) {
  const RECT work = WorkArea();
  return ClampWizardExtent(width, kDefaultWizardWidth, work.right - work.left);
}

std::int32_t ClampWizardHeight(std::int32_t height) {
  const RECT work = WorkArea();
  return ClampWizardExtent(height, kDefaultWizardHeight, work.bottom - work.top);
}

std::int32_t TcvRTDDHandleProvider::GetHostWindow(std::int32_t* flag) {
  if (flag) *flag = flag_;
  return control_ ? static_cast<std::int32_t>(control_->Handle()) : 0;
}

// ---- TcvRTDDWizardStepPage ----------------------------------------------------------------------

TcvRTDDWizardStepPage::TcvRTDDWizardStepPage(IcvBaseManager* manager, IcvRTDDWindowProviderEvents* events,
                                             const GUID& pageId)
    : manager_(manager), events_(events), pageId_(pageId) {
  // The page is the settings group registered under its id. Its texts and help context are copied
  // once, here, before a window exists; Back returns to the same object and so finds changes a
  // step made to them.
  if (auto settings = GetSettingsManager(manager)) {
    ComPtr<IpwSettingsGroup> group;
    SafeCallCheck(CastHostObject<IpwSettingsGroups>(settings.Get())->FindGroup(pageId, group.Put()));
    group_ = group;
  }
  params_ = MakeObject<TcvRTDDWizardPageParams>(group_.Get());
}

std::atomic<std::size_t> TcvRTDDWizardStepPage::freed_{0};

TcvRTDDWizardStepPage::~TcvRTDDWizardStepPage() {
  ++freed_;
  try {
    Hide();
  } catch (...) {
    // A page window that fails while it goes down is released all the same.
  }
}

// Makes and loads the page window if there is none; otherwise only the message is posted again.
// Hide drops the window, so a page reached again with Back gets a new one, loaded from the group's
// current value.
void TcvRTDDWizardStepPage::Show(HWND form, TWinControl* host, std::int32_t flag) {
  if (!window_) {
    auto service = GetHostService<IcvRTDDWindowService>(manager_.Get(), services::kWizardWindows);
    if (!service) throw EOleSysError(u"The host has no wizard window service", E_NOINTERFACE);
    auto place = MakeObject<TcvRTDDHandleProvider>(host, flag);
    ComPtr<IcvRTDDWindowProvider> window;
    SafeCallCheck(service->CreateWindow(place.Get(), window.Put()));
    if (!window) throw EOleSysError(u"The host made no page window", E_FAIL);
    // Kept in window_ before it is set up, so that if a later call here throws, Hide still unloads
    // the window.
    window_ = window;
    window_->SetAutoSize(1);
    ComPtr<IUnknown> first, second;
    if (auto settings = GetSettingsManager(manager_.Get())) {
      SafeCallCheck(settings->GetPageGroup(pageId_, first.Put()));
      SafeCallCheck(settings->GetPageItems(pageId_, second.Put()));
    }
    window_->SetHelpContext(params_->HelpContext());
    window_->SetEvents(events_.Get());
    OleVariant value;
    if (auto internal = QueryAs<IcvSettingsGroupInternal>(group_.Get())) SafeCallCheck(internal->GetValue(value.Ptr()));
    SafeCallCheck(window_->Load(value.Ptr(), first.Get(), second.Get()));
  }
  // Posted, so that focus and PageActivated wait until the code now running is back in the message
  // loop. In Next this lets SetCurrentPage reach the step before PageActivated does.
  PostMessageW(form, WM_WIZARD_PAGE_SHOWN, 0, 0);
}

void TcvRTDDWizardStepPage::Hide() {
  if (!window_) return;
  // window_ is emptied first, so a Hide entered again from Apply or Unload returns at once. The
  // events are detached next, and the wizard hears nothing more from this window while it goes
  // down. Changed values are applied however the page is left, Back and Cancel included.
  auto window = std::move(window_);
  window->SetEvents(nullptr);
  VARIANT_BOOL modified = VARIANT_FALSE;
  if (Succeeded(window->IsModified(&modified)) && IsTrue(modified)) window->Apply(0);
  window->Unload();
}

// ---- TcvRTDDWizardForm ----------------------------------------------------------------------------

TcvRTDDWizardForm::TcvRTDDWizardForm(TcvRTDDWizard* wizard, IcvBaseManager* manager, HWND ownerWindow)
    : TForm(nullptr), wizard_(wizard), manager_(manager), ownerWindow_(ownerWindow) {
  // The frame is built in code: header on top, buttons at the bottom, and pan_LayoutBase in the
  // space between as the parent of the page windows. The button handlers test wizard_, which
  // Detach clears, so a click after that does not reach a wizard that is gone.
  SetName(u"RTDDWizardForm");
  SetBorderStyle(TFormBorderStyle::bsSizeable);
  SetBounds(120, 80, kDefaultWizardWidth, kDefaultWizardHeight);
  const std::int32_t w = ClientRect().right;
  pan_Header = PlaceControl<TPanel>(this, this, u"pan_Header", 0, 0, w, 58);
  pan_Header->SetAlign(TAlign::alTop);
  pan_Header->SetBevelOuter(TBevelCut::bvNone);
  lab_HeaderTitle = PlaceControl<TLabel>(this, pan_Header, u"lab_HeaderTitle", 16, 8, w - 80, 16);
  lab_HeaderTitle->Font().SetStyle(fsBold);
  lab_HeaderSubTitle = PlaceControl<TLabel>(this, pan_Header, u"lab_HeaderSubTitle", 32, 28, w - 96, 16);
  Image = PlaceControl<TImage>(this, pan_Header, u"Image", w - 56, 5, 48, 48);
  Image->SetAnchors(akTop | akRight);
  Image->SetVisible(false);  // the header has no picture of its own on this platform
  Bevel1 = PlaceControl<TBevel>(this, this, u"Bevel1", 0, 58, w, 2);
  Bevel1->SetShape(TBevelShape::bsTopLine);
  Bevel1->SetAlign(TAlign::alTop);
  pan_Buttons = PlaceControl<TPanel>(this, this, u"pan_Buttons", 0, 0, w, 40);
  pan_Buttons->SetAlign(TAlign::alBottom);
  pan_Buttons->SetBevelOuter(TBevelCut::bvNone);
  pan_LayoutBase = PlaceControl<TPanel>(this, this, u"pan_LayoutBase", 0, 0, w, 100);
  pan_LayoutBase->SetAlign(TAlign::alClient);
  pan_LayoutBase->SetBevelOuter(TBevelCut::bvNone);
  auto button = [&](const char16_t* name, const char16_t* caption) {
    // Each button starts at x 0; LayoutButtons gives it its real place.
    auto* b = PlaceControl<TButton>(this, pan_Buttons, name, 0, 8, 75, 25);
    b->SetCaption(caption);
    b->SetAnchors(akTop | akRight);
    return b;
  };
  btn_Back = button(u"btn_Back", u"&Back");
  btn_Next = button(u"btn_Next", u"&Next");
  btn_Finish = button(u"btn_Finish", u"&Finish");
  btn_Cancel = button(u"btn_Cancel", u"Cancel");
  btn_Help = button(u"btn_Help", u"&Help");
  btn_Finish->SetModalResult(mrOk);
  btn_Cancel->SetModalResult(mrCancel);
  btn_Cancel->SetCancel(true);  // Escape cancels the wizard
  btn_Back->OnClick = [this](TObject*) {
    if (wizard_) wizard_->Back();
  };
  btn_Next->OnClick = [this](TObject*) {
    if (wizard_) wizard_->Next();
  };
  btn_Finish->OnClick = [this](TObject*) {
    // The button's mrOk would end the modal loop. When the page window or the step refuses to be
    // left, mrNone takes that back and the dialog stays open.
    if (wizard_ && !wizard_->FinishClicked()) SetModalResult(mrNone);
  };
  btn_Cancel->OnClick = [this](TObject*) {
    if (wizard_) wizard_->CancelClicked();
  };
  btn_Help->OnClick = [this](TObject*) {
    if (wizard_) ShowHelp();
  };
  OnShow = [this](TObject*) { FormShow(); };
  LayoutButtons();
  // The shared settings manager is acquired before the form registers with it; the destructor
  // unregisters and then releases, in the reverse order.
  checkpoints::AcquireUISettingsManager(manager);
  checkpoints::GetUISettingsManager()->RegisterForm(this);
}

TcvRTDDWizardForm::~TcvRTDDWizardForm() {
  Detach();
  if (auto* schemes = checkpoints::GetUISettingsManager()) {
    schemes->UnregisterForm(this);
    checkpoints::ReleaseUISettingsManager();
  }
}

// Takes the page down and cuts the form off from the wizard, after which SetPage, UpdatePageView
// and LayoutButtons return early. It can run twice: CloseForm calls it, and the destructor calls
// it again with nothing left to hide.
void TcvRTDDWizardForm::Detach() {
  if (page_) page_->Hide();
  page_ = nullptr;
  wizard_ = nullptr;
}

void TcvRTDDWizardForm::ShowHelp() {
  // The host's help for the page's help context (the form's, set with each page).
  auto main = GetHostService<IcvMainWindowService>(manager_.Get(), services::kMainWindow);
  if (auto help = QueryAs<IcvHostHelp>(main.Get())) SafeCallCheck(help->ShowHelpContext(HelpContext()));
}

void TcvRTDDWizardForm::FormShow() {
  pan_Header->SetColor(clWindow);
  if (auto* schemes = checkpoints::GetUISettingsManager()) schemes->ApplyToForm(this);
  // Execute hands over the first page while the form is still invisible, and SetPage then only
  // records it. This is where that page is shown.
  if (page_) ShowCurrentPage();
}

// The old page is hidden, and its changes applied, before the new one loads its values, so the new
// page sees them. The form does not own the page; nullptr makes it let go before the history
// destroys the entry.
void TcvRTDDWizardForm::SetPage(TcvRTDDWizardStepPage* page) {
  if (!wizard_) return;
  if (page_) page_->Hide();
  page_ = page;
  if (page_ && Visible() && HandleAllocated()) ShowCurrentPage();
}

void TcvRTDDWizardForm::ShowCurrentPage() {
  // Comes before Show because the step may change the page's parameters in BeforePageUpdate or
  // PageUpdated, and both the page window and the form take the help context from them afterwards.
  UpdatePageView();
  page_->Show(Handle(), pan_LayoutBase, 1);
  SetHelpContext(page_->Params().HelpContext());
}

void TcvRTDDWizardForm::UpdatePageView() {
  if (!wizard_) return;
  IcvRTDDWizardStep* step = wizard_->Step(wizard_->CurrentStep());
  if (step) SafeCallCheck(step->BeforePageUpdate());
  lab_HeaderTitle->SetCaption(page_ ? page_->Params().Title() : WideString());
  lab_HeaderSubTitle->SetCaption(page_ ? page_->Params().Subtitle() : WideString());
  btn_Next->SetEnabled(wizard_->HasActiveStep());
  // The page on show is itself the last history entry, so it takes two entries to have one to go
  // back to.
  btn_Back->SetVisible(wizard_->HistoryCount() >= 2);
  btn_Finish->SetVisible(true);
  btn_Finish->SetEnabled(step && Ask(step, &IcvRTDDWizardStep::CanFinish));
  // Called after the frame has set the buttons, so a step that calls SetNextEnabled or
  // SetFinishVisible here has the last word. The layout then runs on the final state.
  if (step) SafeCallCheck(step->PageUpdated());
  LayoutButtons();
}

// Places the visible buttons from the right edge inwards, so a hidden one leaves no hole. With a
// panel 500 wide, a gap of 10 and buttons of 75, Help starts at 500 - 10 - 75 = 415, Cancel at 415
// - 10 - 75 = 330 and Finish at 245; with Finish hidden, Next takes 245.
void TcvRTDDWizardForm::LayoutButtons() {
  if (!wizard_) return;
  std::int32_t position = pan_Buttons->Width() - kButtonGap;
  for (TButton* b : {btn_Help, btn_Cancel, btn_Finish, btn_Next, btn_Back}) {
    if (!b->Visible()) continue;
    b->SetBounds(position - b->Width(), b->Top(), b->Width(), b->Height());
    position = b->Left() - kButtonGap;
  }
  // The default button is Next while it can be used, then Finish, otherwise none. It is worked out
  // here because each change of visibility or enabling ends in this method.
  TButton* preferred = btn_Next->Visible() && btn_Next->Enabled()       ? btn_Next
                       : btn_Finish->Visible() && btn_Finish->Enabled() ? btn_Finish
                                                                        : nullptr;
  for (TButton* b : {btn_Back, btn_Next, btn_Finish, btn_Cancel, btn_Help}) {
    if (b->Default() != (b == preferred)) {
      b->SetDefault(b == preferred);
      b->Invalidate();
    }
  }
}

void TcvRTDDWizardForm::WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) {
  if (message == WM_WIZARD_PAGE_SHOWN) {
    result = 0;
    // The message was posted and names no page: by now the page may have been taken down or the
    // form detached. What follows applies to the page and step that are current when it arrives.
    if (!wizard_ || !page_) return;
    if (IcvRTDDWindowProvider* window = page_->Window()) {
      std::int32_t focus = 0;
      if (Succeeded(window->FocusWindow(&focus)) && focus) {
        const HWND h = static_cast<HWND>(focus);
        if (IsWindowEnabled(h) && IsWindowVisible(h)) ::pw::SetFocus(h);
      }
    }
    if (IcvRTDDWizardStep* step = wizard_->Step(wizard_->CurrentStep())) SafeCallCheck(step->PageActivated());
    return;
  }
  TForm::WndProc(message, wParam, lParam, result);
}

// ---- TcvRTDDWizard ------------------------------------------------------------------------------

TcvRTDDWizard::TcvRTDDWizard(IcvBaseManager* manager, const GUID& key) : key_(key), manager_(manager) {}

ComPtr<TcvRTDDWizard> TcvRTDDWizard::Create(IcvBaseManager* manager, const GUID& key) {
  auto wizard = MakeObject<TcvRTDDWizard>(manager, key);
  // Registered here and not in the constructor, so that the object is already held by a ComPtr
  // when the manager gets the pointer. listening_ records that there is a registration for Dispose
  // to take back.
  AddSettingsListener(manager, static_cast<IpwSettingsListener*>(wizard.Get()));
  wizard->listening_ = manager != nullptr;
  return wizard;
}

TcvRTDDWizard::~TcvRTDDWizard() {
  // The form goes before the history: Detach hides the page through a plain pointer, so the page
  // must still exist.
  if (form_) form_->Detach();
  form_.reset();
  history_.clear();
}

// Answers nullptr for an index outside the list. Both ends occur: -1 before the walk starts, and
// one past the last step when ShowNextStep runs out of pages.
IcvRTDDWizardStep* TcvRTDDWizard::Step(std::int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= steps_.size()) return nullptr;
  return steps_[static_cast<std::size_t>(index)].Get();
}

// Tells whether the current step or a later one still has a page to give; the current one counts
// because a step can have several. It also starts the walk by turning -1 into 0, which
// ShowNextStep needs, since it does nothing at -1.
bool TcvRTDDWizard::HasActiveStep() {
  if (steps_.empty()) return false;
  if (currentStep_ == -1) currentStep_ = 0;
  for (std::size_t i = static_cast<std::size_t>(currentStep_); i < steps_.size(); ++i)
    if (Ask(steps_[i].Get(), &IcvRTDDWizardStep::HasPage)) return true;
  return false;
}

// Moves currentStep_ past steps without a page and adds a history entry for the first that has
// one. With the current step 0 used up, step 1 without pages and step 2 with one, currentStep_
// becomes 2 and the new entry carries StepIndex 2. When no step has a page it ends one past the
// last, which is why the callers ask HasActiveStep first.
TcvRTDDWizardStepPage* TcvRTDDWizard::ShowNextStep() {
  while (currentStep_ >= 0 && static_cast<std::size_t>(currentStep_) < steps_.size()) {
    IcvRTDDWizardStep* step = steps_[static_cast<std::size_t>(currentStep_)].Get();
    if (!Ask(step, &IcvRTDDWizardStep::HasPage)) {
      ++currentStep_;
      continue;
    }
    // A reset asked for earlier is carried out only now that a next page is certain. The form must
    // let go of its page before ClearHistory destroys it; the new page then becomes the sole
    // entry, so Back disappears.
    if (resetHistory_) {
      if (form_) form_->SetPage(nullptr);
      ClearHistory();
      resetHistory_ = false;
    }
    GUID pageId{};
    SafeCallCheck(step->NextPage(&pageId));
    TcvRTDDWizardHistoryItem item;
    item.StepIndex = currentStep_;
    item.Page = std::make_unique<TcvRTDDWizardStepPage>(manager_.Get(), this, pageId);
    history_.push_back(std::move(item));
    // The page is a heap object of its own, so this pointer stays good when the history grows,
    // until the entry is removed.
    return history_.back().Page.get();
  }
  return nullptr;
}

// The page window is asked first, then the step, and both must agree. A window call that fails
// counts as a refusal, while a failing step raises. The reason handed to the step is 2 from Back,
// 3 from Next and 4 from FinishClicked; Cancel does not ask.
bool TcvRTDDWizard::CanLeave(std::int32_t reason) {
  if (form_ && form_->Page())
    if (IcvRTDDWindowProvider* window = form_->Page()->Window()) {
      VARIANT_BOOL ok = VARIANT_FALSE;
      if (Failed(window->CanLeave(&ok)) || !IsTrue(ok)) return false;
    }
  IcvRTDDWizardStep* step = Step(currentStep_);
  if (!step) return false;
  VARIANT_BOOL ok = VARIANT_FALSE;
  SafeCallCheck(step->CanLeave(reason, &ok));
  return IsTrue(ok);
}

void TcvRTDDWizard::Next() {
  // Nothing to go to (a posted click of a disabled Next): the walk stays where it is, so that
  // Back and Finish still reach the current step.
  if (!form_ || !HasActiveStep() || !CanLeave(3)) return;
  if (TcvRTDDWizardStepPage* page = ShowNextStep()) {
    // Hides the page being left, unless a history reset has done so already, and shows the new
    // one. SetCurrentPage follows and goes to the step that gave the page, which may be a later
    // one than before.
    form_->SetPage(page);
    SafeCallCheck(Step(currentStep_)->SetCurrentPage(page->PageID()));
  }
}

void TcvRTDDWizard::Back() {
  if (history_.size() < 2 || !CanLeave(2)) return;
  GoBack();
}

// Needs at least two history entries. With entries (step 0, A) and (step 1, B), the form lets go
// of B before pop_back destroys it, step 1 is told GUID_NULL because the walk leaves it,
// currentStep_ becomes 0, step 0 is told A, and A is shown. Between two pages of one step the
// GUID_NULL call is skipped.
void TcvRTDDWizard::GoBack() {
  if (form_) form_->SetPage(nullptr);
  history_.pop_back();
  const TcvRTDDWizardHistoryItem& item = history_.back();
  if (item.StepIndex < currentStep_)
    if (IcvRTDDWizardStep* leaving = Step(currentStep_)) SafeCallCheck(leaving->SetCurrentPage(GUID_NULL));
  currentStep_ = item.StepIndex;
  SafeCallCheck(Step(currentStep_)->SetCurrentPage(item.Page->PageID()));
  if (form_) form_->SetPage(item.Page.get());
}

bool TcvRTDDWizard::FinishClicked() {
  if (!CanLeave(4)) return false;
  finished_ = true;
  // Taking the last page down applies its changes, so they are in the settings before Execute asks
  // the steps whether they are complete.
  if (form_) form_->SetPage(nullptr);
  return true;
}

void TcvRTDDWizard::CancelClicked() {
  if (form_) form_->SetPage(nullptr);
}

void TcvRTDDWizard::ClearHistory() { history_.clear(); }

void TcvRTDDWizard::CloseForm() {
  if (!form_) return;
  form_->Detach();
  form_.reset();
  // The "Customize Wizard" panel belongs to the dialog: it goes with it.
  if (customizePanel_ != 0) {
    // The flag and the cookie are cleared before the panel is closed. A CustomizeRequested(false)
    // that arrives during the closing then finds no panel to close a second time.
    customizing_ = false;
    const std::int32_t cookie = std::exchange(customizePanel_, 0);
    if (auto service = GetHostService<IcvRTDDWindowService>(manager_.Get(), services::kWizardWindows))
      SafeCallCheck(service->CloseSettingsPanel(cookie));
  }
}

// Opens the store, then the child named by the wizard's key, so each key has its own size and
// name. Without the service, the store or the child it answers nullptr, and loading and saving do
// nothing.
ComPtr<IcvParameterValues> TcvRTDDWizard::ParameterValues() {
  auto service = GetHostService<IcvRTDDWindowService>(manager_.Get(), services::kWizardWindows);
  if (!service) return nullptr;
  ComPtr<IcvParameterNode> store, node;
  BString storeName(kStoreName), child(GuidToWideString(key_));
  SafeCallCheck(service->OpenParameterStore(storeName.Get(), store.Put()));
  if (!store) return nullptr;
  SafeCallCheck(store->Child(child.Get(), node.Put()));
  if (!node) return nullptr;
  ComPtr<IcvParameterValues> values;
  SafeCallCheck(node->Values(values.Put()));
  return values;
}

void TcvRTDDWizard::LoadParameters() {
  auto values = ParameterValues();
  if (!values) return;
  BString heightName(kHeightValue), widthName(kWidthValue), nameName(kNameValue), empty(u""), name;
  // The size set so far goes in as the default, so a size given before Execute holds where none is
  // stored.
  SafeCallCheck(values->ReadInteger(heightName.Get(), height_, &height_));
  SafeCallCheck(values->ReadInteger(widthName.Get(), width_, &width_));
  SafeCallCheck(values->ReadString(nameName.Get(), empty.Get(), name.Put()));
  // A stored size no frame can have (a 1-pixel dialog, one larger than the screen) repairs
  // itself: the frame takes the nearest usable size and stores that the next time.
  height_ = ClampWizardHeight(height_);
  width_ = ClampWizardWidth(width_);
  // Writing the settings does not resize anything by itself: SettingChanged acts only while
  // customizing_ is set.
  auto set = [&](const GUID& key, const OleVariant& value) {
    if (auto setting = GetSetting(manager_.Get(), key)) SafeCallCheck(setting->put_Value(value.Get()));
  };
  set(kWizardHeightKey, OleVariant(height_));
  set(kWizardWidthKey, OleVariant(width_));
  set(kWizardNameKey, OleVariant(name.Str()));
}

void TcvRTDDWizard::SaveParameters() {
  auto values = ParameterValues();
  if (!values) return;
  BString heightName(kHeightValue), widthName(kWidthValue);
  SafeCallCheck(values->WriteInteger(heightName.Get(), height_));
  SafeCallCheck(values->WriteInteger(widthName.Get(), width_));
  const WideString name = GetSettingValue(manager_.Get(), kWizardNameKey).AsString();
  // An empty name is not written, so a name stored earlier stays.
  if (!name.empty()) {
    BString nameName(kNameValue), text(name);
    SafeCallCheck(values->WriteString(nameName.Get(), text.Get()));
  }
}

void TcvRTDDWizard::DropSettingsRegistration() {
  if (!listening_) return;
  listening_ = false;
  RemoveSettingsListener(manager_.Get(), static_cast<IpwSettingsListener*>(this));
}

HRESULT TcvRTDDWizard::GetDisposableName(BSTR* name) {
  return SafeCallBoundary([&] { SetOut(name, WideString(u"TcvRTDDWizard")); });
}

HRESULT TcvRTDDWizard::Dispose() {
  return SafeCallBoundary([&] {
    // From inside its own dialog (a step's or page's handler) the wizard cannot go yet.
    if (form_) throw EOleSysError(u"The wizard runs: it is disposed after its dialog closed", E_UNEXPECTED);
    ComPtr<TcvRTDDWizard> keep(this);  // the host may hold the last other reference
    // The list is moved out before the steps are disposed, so a step that calls back into the
    // wizard meanwhile finds it without steps.
    auto steps = std::move(steps_);
    steps_.clear();
    for (auto& step : steps) SafeCallCheck(step->Dispose());
    ClearHistory();
    auto data = std::move(data_);
    if (auto disposable = QueryAs<IcvDisposableObject>(data.Get())) SafeCallCheck(disposable->Dispose());
    // Uses manager_, so it must come before manager_ is cleared. listening_ makes a second Dispose
    // skip the removal.
    DropSettingsRegistration();
    settingsOwner_ = nullptr;
    manager_ = nullptr;
  });
}

// Steps are walked in the order they are added. The list is looked at anew on each Next, so a step
// added while the dialog runs is reached too.
HRESULT TcvRTDDWizard::AddStep(IUnknown* step) {
  return SafeCallBoundary([&] { steps_.push_back(CastHostObject<IcvRTDDWizardStep>(step)); });
}

HRESULT TcvRTDDWizard::GetData(IUnknown** data) {
  return SafeCallBoundary([&] { SetOut(data, data_); });
}

HRESULT TcvRTDDWizard::SetData(IUnknown* data) {
  data_ = data;
  return S_OK;
}

HRESULT TcvRTDDWizard::Execute(VARIANT_BOOL* result) {
  return SafeCallBoundary([&] {
    CheckOut(result);
    *result = VARIANT_FALSE;
    if (form_) throw EOleSysError(u"The wizard runs already", E_UNEXPECTED);
    LoadParameters();
    // The first page is fetched before there is a form, so a wizard whose steps have no page opens
    // no dialog.
    TcvRTDDWizardStepPage* page = HasActiveStep() ? ShowNextStep() : nullptr;
    if (page) {
      std::int32_t owner = 0;
      if (auto main = GetHostService<IcvMainWindowService>(manager_.Get(), services::kMainWindow))
        SafeCallCheck(main->GetMainWindow(&owner));
      // Code run by the modal loop may release the last outside reference. Locals are destroyed in
      // reverse order, so closer takes the form down while keep still holds the wizard; it does so
      // when an exception leaves the block as well.
      ComPtr<TcvRTDDWizard> keep(this);
      form_ = std::make_unique<TcvRTDDWizardForm>(this, manager_.Get(), static_cast<HWND>(owner));
      struct Closer {
        TcvRTDDWizard* w;
        ~Closer() { w->CloseForm(); }
      } closer{this};
      if (width_ > 0) form_->SetBounds(form_->Left(), form_->Top(), width_, form_->Height());
      if (height_ > 0) form_->SetBounds(form_->Left(), form_->Top(), form_->Width(), height_);
      form_->SetCaption(caption_);
      // The form is not visible yet, so this only records the page. For the first page
      // SetCurrentPage therefore comes before BeforePageUpdate, the other way round than in Next.
      form_->SetPage(page);
      SafeCallCheck(Step(currentStep_)->SetCurrentPage(page->PageID()));
      form_->ShowModal();
    }
    // Finish alone is not success: each step must also report itself complete, and the first that
    // does not ends the search.
    if (finished_) {
      bool complete = true;
      for (auto& step : steps_)
        if (!Ask(step.Get(), &IcvRTDDWizardStep::IsComplete)) {
          complete = false;
          break;
        }
      *result = complete ? VARIANT_TRUE : VARIANT_FALSE;
    }
  });
}

HRESULT TcvRTDDWizard::GetController(IcvRTDDWizardController** controller) {
  return SafeCallBoundary([&] { SetOut(controller, ComPtr<IcvRTDDWizardController>(this)); });
}

HRESULT TcvRTDDWizard::GetCaption(BSTR* caption) {
  return SafeCallBoundary([&] { SetOut(caption, caption_); });
}

HRESULT TcvRTDDWizard::SetCaption(BSTR caption) {
  return SafeCallBoundary([&] {
    caption_ = WideString(BstrView(caption));
    if (form_) form_->SetCaption(caption_);
  });
}

// With the dialog open this is the frame's real width, including one the user dragged; otherwise
// it is width_, where 0 stands for the designed width.
HRESULT TcvRTDDWizard::GetWidth(std::int32_t* width) {
  return SafeCallBoundary([&] { SetOutValue(width, form_ ? form_->Width() : width_); });
}

HRESULT TcvRTDDWizard::SetWidth(std::int32_t width) {
  return SafeCallBoundary([&] {
    // width_ keeps the 0 of "no size chosen" while an open frame gets the designed width.
    // SetHeight works the same way.
    width_ = ClampWizardWidth(width);
    if (form_) {
      form_->SetBounds(form_->Left(), form_->Top(), width_ > 0 ? width_ : kDefaultWizardWidth, form_->Height());
      // The children placed again paint their new places in full.
      RedrawWindow(form_->Handle(), nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
  });
}

HRESULT TcvRTDDWizard::GetHeight(std::int32_t* height) {
  return SafeCallBoundary([&] { SetOutValue(height, form_ ? form_->Height() : height_); });
}

HRESULT TcvRTDDWizard::SetHeight(std::int32_t height) {
  return SafeCallBoundary([&] {
    height_ = ClampWizardHeight(height);
    if (form_) {
      form_->SetBounds(form_->Left(), form_->Top(), form_->Width(), height_ > 0 ? height_ : kDefaultWizardHeight);
      // The children placed again paint their new places in full.
      RedrawWindow(form_->Handle(), nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
  });
}

HRESULT TcvRTDDWizard::GetWindowHandle(std::int32_t* window) {
  return SafeCallBoundary([&] { SetOutValue(window, form_ ? static_cast<std::int32_t>(form_->Handle()) : 0); });
}

HRESULT TcvRTDDWizard::SetVisible(VARIANT_BOOL visible) {
  return SafeCallBoundary([&] {
    if (form_) form_->SetVisible(IsTrue(visible));
  });
}

HRESULT TcvRTDDWizard::GetVisible(VARIANT_BOOL* visible) {
  return SafeCallBoundary([&] { SetOutBool(visible, form_ && form_->Visible()); });
}

// The click is posted, so a step or page handler that asks for it returns before its own page is
// taken down. Without a form the request is dropped.
void TcvRTDDWizard::PostClick(TButton*(TcvRTDDWizardForm::*button)) {
  if (form_) PostMessageW((form_.get()->*button)->Handle(), BM_CLICK, 0, 0);
}

// Holds until UpdatePageView runs for the next page: that sets the enabled state of Next and
// Finish anew and makes Finish visible again. The visibility of Next is not touched there, so a
// hidden Next stays hidden.
void TcvRTDDWizard::SetButton(TButton*(TcvRTDDWizardForm::*button), bool visible, bool value) {
  if (!form_) return;
  TButton* b = form_.get()->*button;
  if (visible) b->SetVisible(value);
  else b->SetEnabled(value);
  form_->LayoutButtons();
}

HRESULT TcvRTDDWizard::ClickNext() {
  return SafeCallBoundary([&] { PostClick(&TcvRTDDWizardForm::btn_Next); });
}
HRESULT TcvRTDDWizard::ClickFinish() {
  return SafeCallBoundary([&] { PostClick(&TcvRTDDWizardForm::btn_Finish); });
}
HRESULT TcvRTDDWizard::ClickCancel() {
  return SafeCallBoundary([&] { PostClick(&TcvRTDDWizardForm::btn_Cancel); });
}
HRESULT TcvRTDDWizard::SetNextVisible(VARIANT_BOOL visible) {
  return SafeCallBoundary([&] { SetButton(&TcvRTDDWizardForm::btn_Next, true, IsTrue(visible)); });
}
HRESULT TcvRTDDWizard::SetFinishVisible(VARIANT_BOOL visible) {
  return SafeCallBoundary([&] { SetButton(&TcvRTDDWizardForm::btn_Finish, true, IsTrue(visible)); });
}
HRESULT TcvRTDDWizard::SetNextEnabled(VARIANT_BOOL enabled) {
  return SafeCallBoundary([&] { SetButton(&TcvRTDDWizardForm::btn_Next, false, IsTrue(enabled)); });
}
HRESULT TcvRTDDWizard::SetFinishEnabled(VARIANT_BOOL enabled) {
  return SafeCallBoundary([&] { SetButton(&TcvRTDDWizardForm::btn_Finish, false, IsTrue(enabled)); });
}

// Sets the flag only; the history stays usable for Back until ShowNextStep brings the next page.
HRESULT TcvRTDDWizard::ResetHistory() {
  resetHistory_ = true;
  return S_OK;
}

HRESULT TcvRTDDWizard::GetPageParams(IcvRTDDWizardPageParams** params) {
  return SafeCallBoundary([&] {
    ComPtr<IcvRTDDWizardPageParams> answer;
    // There is no page before the dialog opens, nor while GoBack tells the steps about the change;
    // the answer is nil then.
    if (form_ && form_->Page()) answer = static_cast<IcvRTDDWizardPageParams*>(&form_->Page()->Params());
    SetOut(params, answer);
  });
}

HRESULT TcvRTDDWizard::SaveRequested(std::int32_t, std::int32_t) {
  return SafeCallBoundary([&] { SaveParameters(); });
}

HRESULT TcvRTDDWizard::CustomizeRequested(VARIANT_BOOL show) {
  return SafeCallBoundary([&] {
    customizing_ = IsTrue(show);
    auto service = GetHostService<IcvRTDDWindowService>(manager_.Get(), services::kWizardWindows);
    if (!service) return;
    // A cookie of 0 means no panel is open, so a repeated request to show it does not open a
    // second one. The panel lists the settings under the owner that DeclareSettings kept.
    if (customizing_ && customizePanel_ == 0) {
      auto items = EnumSettingsGroupItems(manager_.Get(), QueryAs<IpwSettingsItem>(settingsOwner_.Get()).Get());
      BString caption(u"Customize Wizard");
      std::int32_t cookie = 0;
      SafeCallCheck(service->OpenSettingsPanel(kCustomizePanelKey, items.Get(), 0, 0, caption.Get(), 0, 0, &cookie));
      customizePanel_ = cookie;
    } else if (!customizing_ && customizePanel_ != 0) {
      const std::int32_t cookie = std::exchange(customizePanel_, 0);
      SafeCallCheck(service->CloseSettingsPanel(cookie));
    }
  });
}

HRESULT TcvRTDDWizard::GetKey(GUID* key) {
  return SafeCallBoundary([&] { SetOutValue(key, key_); });
}

HRESULT TcvRTDDWizard::DeclareSettings(IUnknown* owner) {
  return SafeCallBoundary([&] {
    auto item = CastHostObject<IpwSettingsItem>(owner);
    if (!item) throw EOleSysError(u"Invalid pointer", E_POINTER);
    // Kept for CustomizeRequested, which lists this item's settings in its panel; ReleaseSettings
    // clears it.
    settingsOwner_ = owner;
    std::int32_t height = 0, width = 0;
    SafeCallCheck(GetHeight(&height));
    SafeCallCheck(GetWidth(&width));
    RegisterSetting(item.Get(), 2, kWizardHeightKey, GUID_NULL, u"Wizard height", u"", OleVariant(height).Get(), u"",
                    true);
    RegisterSetting(item.Get(), 2, kWizardWidthKey, GUID_NULL, u"Wizard width", u"", OleVariant(width).Get(), u"",
                    true);
    RegisterSetting(item.Get(), 5, kWizardNameKey, GUID_NULL, u"Wizard name", u"", OleVariant(u"").Get(), u"", true);
  });
}

HRESULT TcvRTDDWizard::ReleaseSettings(IUnknown*) {
  settingsOwner_ = nullptr;
  return S_OK;
}

HRESULT TcvRTDDWizard::SettingChanged(IpwSetting* setting) {
  return SafeCallBoundary([&] {
    if (!customizing_ || !setting) return;
    GUID key{};
    SafeCallCheck(setting->GetKey(&key));
    if (key != kWizardHeightKey && key != kWizardWidthKey) return;
    OleVariant value;
    SafeCallCheck(setting->get_Value(value.Ptr()));
    const bool height = key == kWizardHeightKey;
    if (height) SafeCallCheck(SetHeight(value.AsInt()));
    else SafeCallCheck(SetWidth(value.AsInt()));
    // A size entered outside the usable range shows as the size the frame took.
    const std::int32_t taken = height ? height_ : width_;
    // With a designed width of 500 on a larger screen, an entered 1 makes SetWidth take 500, and
    // 500 is written back to the setting. If that write is reported here again it ends there,
    // because a clamped size clamps to itself.
    if (taken != value.AsInt()) SafeCallCheck(setting->put_Value(OleVariant(taken).Get()));
  });
}

ComPtr<IcvRTDDWizard> CreateRTDDWizard(IcvBaseManager* manager, WideStringView caption, const GUID& key) {
  if (!manager) throw EOleSysError(u"Invalid pointer", E_POINTER);
  std::int32_t mode = 0;
  SafeCallCheck(manager->GetHostMode(&mode));
  // Callers must expect nil: in this host mode no wizard is made, nor is one when the tool-window
  // module is absent.
  if (mode == 3) return nullptr;
  ComPtr<IUnknown> made;
  // The class has several interface bases, so the cast names the one whose IUnknown is taken. made
  // gets its own reference before the temporary from Create lets go at the end of the statement.
  if (UseClassicWizard(manager)) made = static_cast<IcvRTDDWizardEx*>(TcvRTDDWizard::Create(manager, key).Get());
  else made = CreateToolWindowWizard(manager, key);
  if (!made) return nullptr;
  BString text(caption);
  SafeCallCheck(CastHostObject<IcvRTDDWizardEx>(made.Get())->SetCaption(text.Get()));
  return CastHostObject<IcvRTDDWizard>(made.Get());
}

}  // namespace pw::wizard
