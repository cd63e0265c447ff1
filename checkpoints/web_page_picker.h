// TpwWebPagePicker: the finder control of the web checkpoint wizards' page-object page. A panel
// with the finder button ("FinderButton", checkpoints/ui/finder_button.h) in its centre: pressing it
// and leaving its rectangle enlarged by 5 pixels starts the pick. The pick hides what covers the
// screen, runs the host's on-screen pick (PickSysNodeOnScreen, or the picker a test sets), walks
// from the picked object up to its web page or frame (IsWebPageObject: a page or frame node whose
// address has no "mhtml:{") and reports that node through OnPicked; nothing picked or an object
// outside any page is
// refused through the messenger ("The selected object is not a web page or a web page element."
// and the Finder hint, two CR LF pairs between). Whatever happens, the host and the finder are
// restored afterwards.
//
// The control shows the module's "SELECT_OBJECT_BACKGROUND" behind the finder; while the finder
// is dragged the screen shows the module's "SELECT_OBJECT_CURSOR" (cursor kSelectObjectCursor of
// the screen's table; the host's pick cursor 6 in a program without the module's resources).
//
// Hiding and restoring (HideStep/RestoreStep): the host's main window (service {04FA5B4B-...} 12)
// counts as shown when it exists and its style lacks the minimized bit 0x20000000. Shown: it is
// minimized (13) and restored (15, then {EB7451AD-...} 29). Not shown, with a wizard: the wizard
// is hidden (IcvRTDDWizardEx 17 False) and shown again (17 True), and the top-level window above
// the control is brought to the front (IcvWindowsManager 44). Neither: the control's form is
// hidden and shown again, brought to the front the same way. UI thread only.
#pragma once

#include <functional>

#include "checkpoints/ui/finder_button.h"
#include "interfaces/ProbewrightHost.h"
#include "platform/com/comptr.h"
#include "platform/ui/forms/controls.h"

namespace pw::checkpoints {

enum class TPickerHideStep { MinimizeHost, HideWizard, HideForm };
// The screen's cursor index of the picker's cursor.
inline constexpr std::int32_t kSelectObjectCursor = 94;
TPickerHideStep PickerHideStep(bool hostShown, bool hasWizard);

// The minimized bit of a window's style.
inline constexpr std::intptr_t kWindowMinimizedStyle = 0x20000000;
// False for a handle that is not a window; else whether its style has the minimized bit.
bool IsWindowMinimized(HWND window);

class TpwWebPagePicker final : public forms::TPanel {
 public:
  TpwWebPagePicker(TComponent* owner, IcvBaseManager* manager, IcvRTDDWizardEx* wizard);
  ~TpwWebPagePicker() override;

  // Called with the page node found (not called when none was).
  std::function<void(IpwSysNode*)> OnPicked;
  // The on-screen pick (tests: a node or a failure); PickSysNodeOnScreen when unset.
  using TNodePicker = std::function<ComPtr<IpwSysNode>(IcvBaseManager*)>;
  void SetPicker(TNodePicker picker) { picker_ = std::move(picker); }

  // The pick that the finder's drag starts.
  void Pick();
  // The page or frame node at or above an object; nil when none.
  static ComPtr<IpwSysNode> FindPageNode(IpwSysNode* object);
  bool HostWasShown() const { return hostWasShown_; }
  TFinderButton* Finder() const { return finder_; }
  // The finder stays centred.
  void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) override;

 private:
  void HideForPick();
  void RestoreAfterPick();
  void BringToFront();
  ComPtr<IcvBaseManager> manager_;
  ComPtr<IcvRTDDWizardEx> wizard_;
  forms::TImage* background_ = nullptr;
  TFinderButton* finder_ = nullptr;
  std::int32_t cursor_ = 6;
  TNodePicker picker_;
  bool hostWasShown_ = false;
};

}  // namespace pw::checkpoints
