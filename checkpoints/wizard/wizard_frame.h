// The data-driven wizard frame: a modal dialog whose pages are host settings groups. The frame
// gives the header (title and subtitle of the page's group), the Back / Next / Finish / Cancel /
// Help buttons, the walk over its step providers, the page history for Back and the stored size.
// The host renders each page: the window service's CreateWindow makes a page window inside the
// frame's page area and loads it with the group.
//
// Walk: Execute asks the steps in order for their pages; a step with several pages is asked
// again on every Next, and the walk moves past a step only when it has no further page. Every
// page shown goes into the history (its step index and the page); Back frees the newest entry and
// returns to the one before (a step left backwards is told SetCurrentPage(GUID_NULL), the step
// returned to its page). Back is hidden while the history holds one page; ResetHistory makes the
// next page change free every earlier page. Finish asks the page window and the step whether the
// page may be left; refused, the dialog keeps its page. Execute answers True only when Finish was
// accepted and every step is complete. A scripted UI that runs out cancels the dialog.
//
// Size: the frame's width and height (585 x 442 at first) are read at the start of Execute from
// the window service's parameter store "WizardParameters", child "{KEY}" ("ClassicWizardHeight",
// "ClassicWizardWidth", "WizardName"), and written back when a page window asks (its event 4).
// A stored size of 0 keeps the designed size; any other size is clamped to at least the designed
// size and at most the screen's work area, on entry and when read, so a bad stored value repairs
// itself at the next save.
//
// Settings: the frame is a settings contributor (added with the settings service's listeners at
// creation, withdrawn at Dispose): it declares "Wizard height", "Wizard width" and "Wizard name"
// in the owner the host hands it. While its "Customize Wizard" panel is open (a page window's
// event 5), changes of the height and width settings resize the frame.
//
// Messages: clicks of the controller are posted BM_CLICK; every page shown posts WM_USER + 1404
// to the frame, which focuses the page window's focus window and tells the step PageActivated.
// UI thread only.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "core/com/interfaced_object.h"
#include "interfaces/ProbewrightHost.h"
#include "platform/com/comptr.h"
#include "platform/com/guid.h"
#include "platform/ui/forms/controls.h"
#include "platform/ui/forms/form_kinds.h"

namespace pw::wizard {

// The three wizard settings.
inline constexpr GUID kWizardHeightKey = MakeGuid("{E91EB4DB-D229-4051-8F1C-866B06E7C03C}");
inline constexpr GUID kWizardWidthKey = MakeGuid("{F8109CD6-E767-49BD-A87C-3BEDC6A9AD9C}");
inline constexpr GUID kWizardNameKey = MakeGuid("{61FAFBF0-A5E7-414E-BBA9-CC685321E281}");
// The panel of the "Customize Wizard" settings.
inline constexpr GUID kCustomizePanelKey = MakeGuid("{2B85AA20-F4C9-4DF5-932C-4CE5A404B1A8}");
// Posted to the frame after a page shows.
inline constexpr unsigned WM_WIZARD_PAGE_SHOWN = 0x0400 + 1404;
inline constexpr std::int32_t kDefaultWizardWidth = 585, kDefaultWizardHeight = 442;
// A usable frame size: 0 stays 0 (the designed size); any other value is at least the designed
// size and at most the screen's work area. Applied to every size set and every size read.
std::int32_t ClampWizardWidth(std::int32_t width);
std::int32_t ClampWizardHeight(std::int32_t height);
// The gap between the frame's buttons and at the right edge.
inline constexpr std::int32_t kButtonGap = 6;

class TcvRTDDWizard;
class TcvRTDDWizardForm;

// The header texts of a page, copied from its settings group.
class TcvRTDDWizardPageParams final : public Implements<TcvInterfacedObject, IcvRTDDWizardPageParams> {
 public:
  // Copies the group's title, subtitle and help context (nil: empty texts, 0).
  explicit TcvRTDDWizardPageParams(IUnknown* group);
  const WideString& Title() const { return title_; }
  const WideString& Subtitle() const { return subtitle_; }
  std::int32_t HelpContext() const { return helpContext_; }
  HRESULT GetTitle(BSTR* title) override;
  HRESULT SetTitle(BSTR title) override;
  HRESULT GetSubtitle(BSTR* subtitle) override;
  HRESULT SetSubtitle(BSTR subtitle) override;
  HRESULT GetHelpContext(std::int32_t* context) override;
  HRESULT SetHelpContext(std::int32_t context) override;

 private:
  WideString title_, subtitle_;
  std::int32_t helpContext_ = 0;
  ComPtr<IUnknown> source_;
};

// Tells the host where a page window goes: the page area's window and the flag.
class TcvRTDDHandleProvider final : public Implements<TcvInterfacedObject, IcvRTDDHandleProvider> {
 public:
  TcvRTDDHandleProvider(forms::TWinControl* control, std::int32_t flag) : control_(control), flag_(flag) {}
  std::int32_t GetHostWindow(std::int32_t* flag) override;

 private:
  forms::TWinControl* control_;
  std::int32_t flag_;
};

// One page shown: its group, its page window while shown, its header texts.
class TcvRTDDWizardStepPage {
 public:
  // Looks the page's settings group up and copies its header texts.
  TcvRTDDWizardStepPage(IcvBaseManager* manager, IcvRTDDWindowProviderEvents* events, const GUID& pageId);
  ~TcvRTDDWizardStepPage();
  TcvRTDDWizardStepPage(const TcvRTDDWizardStepPage&) = delete;
  TcvRTDDWizardStepPage& operator=(const TcvRTDDWizardStepPage&) = delete;

  // Makes the page window inside the host control (once), then posts WM_USER + 1404 to the frame.
  void Show(HWND form, forms::TWinControl* host, std::int32_t flag);
  // Takes the page window down and releases it.
  void Hide();
  const GUID& PageID() const { return pageId_; }
  TcvRTDDWizardPageParams& Params() { return *params_; }
  IcvRTDDWindowProvider* Window() const { return window_.Get(); }
  // The pages freed in this process so far (every destructor counts), so that a check sees
  // which pages a walk let go of.
  static std::size_t FreedCount() { return freed_.load(); }

 private:
  static std::atomic<std::size_t> freed_;
  ComPtr<IcvBaseManager> manager_;
  ComPtr<IUnknown> group_;
  ComPtr<IcvRTDDWindowProvider> window_;
  ComPtr<IcvRTDDWindowProviderEvents> events_;
  ComPtr<TcvRTDDWizardPageParams> params_;
  GUID pageId_{};
};

struct TcvRTDDWizardHistoryItem {
  std::int32_t StepIndex = -1;
  std::unique_ptr<TcvRTDDWizardStepPage> Page;
};

// The dialog: header, page area, buttons.
class TcvRTDDWizardForm final : public forms::TForm {
 public:
  TcvRTDDWizardForm(TcvRTDDWizard* wizard, IcvBaseManager* manager, HWND ownerWindow);
  ~TcvRTDDWizardForm() override;

  // Hides the page shown and shows the new one (nil: none) when the form is visible.
  void SetPage(TcvRTDDWizardStepPage* page);
  TcvRTDDWizardStepPage* Page() const { return page_; }
  // Header texts, Next enabled, Back and Finish shown, Finish enabled, the default button, the
  // button layout.
  void UpdatePageView();
  // Places the visible buttons right to left (Help, Cancel, Finish, Next, Back) with 6-pixel
  // gaps and makes Next, else Finish, the default button when visible and enabled.
  void LayoutButtons();
  // Forgets wizard and page (the page shown is hidden first).
  void Detach();
  HWND OwnerWindow() const { return ownerWindow_; }
  // Help: the host's help (IcvHostHelp of the main-window service) for the form's help context,
  // the page's.
  void ShowHelp();
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override;

  forms::TPanel* pan_Header;
  forms::TLabel* lab_HeaderTitle;
  forms::TLabel* lab_HeaderSubTitle;
  forms::TImage* Image;
  forms::TPanel* pan_LayoutBase;
  forms::TPanel* pan_Buttons;
  forms::TButton* btn_Back;
  forms::TButton* btn_Next;
  forms::TButton* btn_Finish;
  forms::TButton* btn_Cancel;
  forms::TButton* btn_Help;
  forms::TBevel* Bevel1;

 private:
  void FormShow();
  void ShowCurrentPage();
  TcvRTDDWizard* wizard_;
  TcvRTDDWizardStepPage* page_ = nullptr;
  ComPtr<IcvBaseManager> manager_;
  HWND ownerWindow_;
};

class TcvRTDDWizard final
    : public Implements<TcvInterfacedObject, IcvRTDDWizardEx, IcvRTDDWizardController, IcvRTDDWindowProviderEvents,
                        IcvSettingsContributor, IpwSettingsListener> {
 public:
  TcvRTDDWizard(IcvBaseManager* manager, const GUID& key);
  ~TcvRTDDWizard() override;
  // A new frame whose settings contributor is added to the host's settings service (which asks
  // it to declare its settings at once).
  static ComPtr<TcvRTDDWizard> Create(IcvBaseManager* manager, const GUID& key);

  // For the form and the tests.
  TcvRTDDWizardForm* Form() const { return form_.get(); }
  std::size_t HistoryCount() const { return history_.size(); }
  std::int32_t CurrentStep() const { return currentStep_; }
  bool Customizing() const { return customizing_; }
  std::int32_t CustomizePanel() const { return customizePanel_; }
  IcvRTDDWizardStep* Step(std::int32_t index) const;
  // Whether a step from the current one on has a page (the first step when none is current).
  bool HasActiveStep();
  // The button actions.
  void Next();
  void Back();
  // True when the page may be left for the reason (2 Back, 3 Next, 4 Finish).
  bool CanLeave(std::int32_t reason);
  bool FinishClicked();
  void CancelClicked();
  void LoadParameters();
  void SaveParameters();

  // IcvDisposableObject, IcvRTDDWizard, IcvRTDDWizardEx
  HRESULT GetDisposableName(BSTR* name) override;
  HRESULT Dispose() override;
  HRESULT AddStep(IUnknown* step) override;
  HRESULT GetData(IUnknown** data) override;
  HRESULT SetData(IUnknown* data) override;
  HRESULT Execute(VARIANT_BOOL* result) override;
  HRESULT GetController(IcvRTDDWizardController** controller) override;
  HRESULT GetCaption(BSTR* caption) override;
  HRESULT SetCaption(BSTR caption) override;
  HRESULT GetWidth(std::int32_t* width) override;
  HRESULT SetWidth(std::int32_t width) override;
  HRESULT GetHeight(std::int32_t* height) override;
  HRESULT SetHeight(std::int32_t height) override;
  HRESULT GetWindowHandle(std::int32_t* window) override;
  HRESULT SetVisible(VARIANT_BOOL visible) override;
  HRESULT GetVisible(VARIANT_BOOL* visible) override;
  // IcvRTDDWizardController
  HRESULT ClickNext() override;
  HRESULT ClickFinish() override;
  HRESULT ClickCancel() override;
  HRESULT SetNextVisible(VARIANT_BOOL visible) override;
  HRESULT SetFinishVisible(VARIANT_BOOL visible) override;
  HRESULT SetNextEnabled(VARIANT_BOOL enabled) override;
  HRESULT SetFinishEnabled(VARIANT_BOOL enabled) override;
  HRESULT ResetHistory() override;
  HRESULT GetPageParams(IcvRTDDWizardPageParams** params) override;
  // IcvRTDDWindowProviderEvents: 4 stores the parameters, 5 opens or closes the panel.
  HRESULT PageEvent3(std::int32_t, std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT SaveRequested(std::int32_t, std::int32_t) override;
  HRESULT CustomizeRequested(VARIANT_BOOL show) override;
  HRESULT PageEvent6(std::int32_t) override { return S_OK; }
  HRESULT PageEvent7(std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT PageEvent8(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override { return S_OK; }
  // IcvSettingsContributor
  HRESULT GetKey(GUID* key) override;
  HRESULT DeclareSettings(IUnknown* owner) override;
  HRESULT ReleaseSettings(IUnknown* owner) override;
  // IpwSettingsListener: while customizing, the height and width settings resize the frame.
  HRESULT SettingChanged(IpwSetting* setting) override;

 private:
  friend class TcvRTDDWizardForm;
  // The first page of the walk from the current step on (nil: none); appends it to the history.
  TcvRTDDWizardStepPage* ShowNextStep();
  void GoBack();
  void ClearHistory();
  void CloseForm();
  void PostClick(forms::TButton*(TcvRTDDWizardForm::*button));
  void SetButton(forms::TButton*(TcvRTDDWizardForm::*button), bool visible, bool value);
  ComPtr<IcvParameterValues> ParameterValues();
  void DropSettingsRegistration();

  std::unique_ptr<TcvRTDDWizardForm> form_;
  GUID key_{};
  ComPtr<IcvBaseManager> manager_;
  ComPtr<IUnknown> data_;
  std::vector<ComPtr<IcvRTDDWizardStep>> steps_;
  std::int32_t currentStep_ = -1;
  std::vector<TcvRTDDWizardHistoryItem> history_;
  bool finished_ = false;
  WideString caption_;
  bool resetHistory_ = false;
  std::int32_t width_ = kDefaultWizardWidth, height_ = kDefaultWizardHeight;
  ComPtr<IUnknown> settingsOwner_;
  bool customizing_ = false;
  std::int32_t customizePanel_ = 0;
  bool listening_ = false;
};

// A wizard for the key with the caption: nil when the host runs without wizards (its mode 3);
// the classic frame when UseClassicWizard says so (always on this platform), else the host's
// tool-window module's wizard (nil without the module). The caption is set only on a wizard
// that was made.
ComPtr<IcvRTDDWizard> CreateRTDDWizard(IcvBaseManager* manager, WideStringView caption, const GUID& key);

}  // namespace pw::wizard
