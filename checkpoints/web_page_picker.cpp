/*
 * Lets the user drag a finder button onto a web page and reports the page node found there. A
 * finished drag runs Pick, which hides the host, the wizard or the form, gets the object under the
 * finder, looks for the page above it and then calls OnPicked or shows a message. HideForPick and
 * RestoreAfterPick share hostWasShown_ and the same choice function, so what was hidden is what
 * comes back. Guard objects in Pick do the restoring on its normal exits and on exceptions alike.
 */
#include "checkpoints/web_page_picker.h"

#include "checkpoints/common/run_page.h"
#include "core/host/host_services.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "openapps/namemapping/pick.h"
#include "platform/automation/bstr.h"
#include "platform/ui/gdi.h"
#include "platform/ui/resources.h"

namespace pw::checkpoints {

using namespace forms;

// The host window outranks the wizard: a shown host is minimized even when there is a wizard. With
// the host not shown and no wizard, the form itself is hidden.
TPickerHideStep PickerHideStep(bool hostShown, bool hasWizard) {
  if (hostShown) return TPickerHideStep::MinimizeHost;
  return hasWizard ? TPickerHideStep::HideWizard : TPickerHideStep::HideForm;
}

// A null or destroyed window counts as not minimized, so HideForPick tests for those cases
// separately.
bool IsWindowMinimized(HWND window) {
  if (!window || !IsWindow(window)) return false;
  return (GetWindowLongPtrW(window, GWL_STYLE) & kWindowMinimizedStyle) != 0;
}

TpwWebPagePicker::TpwWebPagePicker(TComponent* owner, IcvBaseManager* manager, IcvRTDDWizardEx* wizard)
    : TPanel(owner), manager_(manager), wizard_(wizard) {
  SetName(u"WebPagePicker");
  SetBevelOuter(TBevelCut::bvLowered);
  SetBounds(0, 0, 48, 48);
  // The image and the finder are created without an owner, so the destructor deletes them.
  background_ = new TImage(nullptr);
  background_->SetName(u"PickerBackground");
  background_->SetParent(this);
  background_->SetAlign(TAlign::alClient);
  background_->SetCenter(true);
  constexpr const char* kBackground = "SELECT_OBJECT_BACKGROUND";
  if (HBITMAP picture = HasModuleBitmap(kBackground) ? LoadModuleBitmap(kBackground) : 0) {
    background_->SetPicture(BitmapPixels(picture));
    // The bitmap handle belongs to this function and is deleted once its pixels have been passed
    // on.
    DeleteObject(picture);
  }
  // The cursor table belongs to the whole screen, so a later picker finds the cursor already
  // loaded. If loading fails, cursor_ keeps its earlier value.
  if (!Screen().Cursors(kSelectObjectCursor))
    if (const HCURSOR cursor = LoadCursor("SELECT_OBJECT_CURSOR")) Screen().SetCursors(kSelectObjectCursor, cursor);
  if (Screen().Cursors(kSelectObjectCursor)) cursor_ = kSelectObjectCursor;
  finder_ = new TFinderButton(nullptr);
  finder_->SetName(u"FinderButton");
  finder_->SetFlat(true);
  finder_->SetHint(u"Drag the finder over a web page or one of its elements");
  finder_->SetParent(this);
  finder_->OnPick = [this](bool cancelled) {
    if (!cancelled) Pick();
  };
  constexpr const char* kFinderPicture = "OBJECT_FINDER_ORIG_BMP";
  if (HBITMAP picture = HasModuleBitmap(kFinderPicture) ? LoadModuleBitmap(kFinderPicture) : 0) {
    finder_->SetGlyph(BitmapPixels(picture), 0xFFFFFF);
    DeleteObject(picture);
  }
  // The first SetBounds ran before the finder existed; this call places it.
  SetBounds(0, 0, 48, 48);
}

TpwWebPagePicker::~TpwWebPagePicker() {
  delete finder_;
  finder_ = nullptr;
  delete background_;
  background_ = nullptr;
}

void TpwWebPagePicker::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
  TPanel::SetBounds(left, top, width, height);
  // Centres a 32 by 32 finder: in the 48 by 48 panel, (48 - 32) / 2 puts it at 8, 8.
  if (finder_) finder_->SetBounds((width - 32) / 2, (height - 32) / 2, 32, 32);
}

ComPtr<IpwSysNode> TpwWebPagePicker::FindPageNode(IpwSysNode* object) {
  ComPtr<IpwSysNode> page;
  // A failed search gives null, so Pick treats it like an object outside any page.
  return Succeeded(FindWebPageAbove(object, page)) ? page : nullptr;
}

void TpwWebPagePicker::HideForPick() {
  auto mainWindow = GetHostService<IcvMainWindowService>(manager_.Get(), services::kMainWindow);
  std::int32_t handle = 0;
  if (mainWindow) SafeCallCheck(mainWindow->GetMainWindow(&handle));
  const HWND window = static_cast<HWND>(static_cast<std::uint32_t>(handle));
  // Recorded before anything is hidden, for RestoreAfterPick. It can be true only when the service
  // gave a window, so mainWindow is not null in the minimizing case.
  hostWasShown_ = window && IsWindow(window) && !IsWindowMinimized(window);
  switch (PickerHideStep(hostWasShown_, wizard_ != nullptr)) {
    case TPickerHideStep::MinimizeHost: SafeCallCheck(mainWindow->Minimize()); break;
    case TPickerHideStep::HideWizard: SafeCallCheck(wizard_->SetVisible(VARIANT_FALSE)); break;
    case TPickerHideStep::HideForm:
      if (TCustomForm* form = Form()) form->SetVisible(false);
      break;
  }
}

void TpwWebPagePicker::BringToFront() {
  TCustomForm* form = Form();
  if (!form) return;
  auto windows = GetHostService<IcvWindowsManager>(manager_.Get(), services::kWindowsManager);
  // The form may sit inside another window, so its topmost ancestor is the one raised.
  const HWND top = GetAncestorRoot(form->Handle());
  if (windows && top) SafeCallCheck(windows->BringWindowToFront(static_cast<std::int32_t>(top)));
}

void TpwWebPagePicker::RestoreAfterPick() {
  // Uses the recorded state, because a host minimized for the pick would now test as not shown.
  switch (PickerHideStep(hostWasShown_, wizard_ != nullptr)) {
    case TPickerHideStep::MinimizeHost: {
      auto mainWindow = GetHostService<IcvMainWindowService>(manager_.Get(), services::kMainWindow);
      if (!mainWindow) return;
      SafeCallCheck(mainWindow->Restore());
      if (auto pick = QueryAs<IcvMainWindowPick>(mainWindow.Get())) SafeCallCheck(pick->BeforePick());
      return;
    }
    case TPickerHideStep::HideWizard:
      SafeCallCheck(wizard_->SetVisible(VARIANT_TRUE));
      BringToFront();
      return;
    case TPickerHideStep::HideForm:
      if (TCustomForm* form = Form()) form->SetVisible(true);
      BringToFront();
      return;
  }
}

void TpwWebPagePicker::Pick() {
  ComPtr<IpwSysNode> picked;
  {
    finder_->SetVisible(false);
    Screen().SetCursor(cursor_);
    // Gives up the mouse capture so that other windows can receive the mouse during the pick.
    ReleaseCapture();
    // Guards are destroyed in reverse order: the windows return first, then the cursor and the
    // finder button.
    struct Back {
      TFinderButton* finder;
      ~Back() {
        Screen().SetCursor(0);
        finder->SetVisible(true);
      }
    } back{finder_};
    HideForPick();
    struct Restore {
      TpwWebPagePicker* picker;
      ~Restore() {
        try {
          picker->RestoreAfterPick();
        } catch (...) {
          // A restore that fails while a failure is on its way leaves that failure to go on.
        }
      }
    } restore{this};
    // A picker_ function, when set, replaces picking on the screen.
    if (picker_) picked = picker_(manager_.Get());
    else PickSysNodeOnScreen(manager_.Get(), picked);
    auto page = FindPageNode(picked.Get());
    if (!page) {
      if (auto messenger = GetHostService<IcvMessenger>(manager_.Get(), services::kMessenger)) {
        BString text(kNotAWebPageText);
        SafeCallCheck(messenger->ShowMessage(text.Get(), 0));
      }
      return;
    }
    // Runs inside the guarded block, so the handler is called before the windows are restored. The
    // local page reference keeps the node alive during the call.
    if (OnPicked) OnPicked(page.Get());
  }
}

}  // namespace pw::checkpoints
