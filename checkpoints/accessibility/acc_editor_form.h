// TWebAccEditorForm: the panel of a WebAccessibility element's docked editor (494 x 311): the
// page the checkpoint verifies (`edURL`, read-only, beside `Label1` "S&ource page:"), the finder
// tool in `pnlPickup`, and one check box per accessibility check in run order (`cbAltProperty`
// ... `cbServerSideImages`, all checked at first).
//
// Initialize(manager, item) builds the finder tool, keeps both and loads the controls. Load
// (only for an item that answers IpwWebAccessibilityItem) shows the item's page and checks box i
// when the item's tasks hold check i; it writes nothing (the updating flag keeps the boxes'
// change handler from saving). A change of any box saves: the host's provider registry is asked
// whether the item may change (17); when it may, the page (edURL's text) and then each check in
// order (added when checked, removed when not) are written, and 18 closes the change (also after
// a failure); when it may not, nothing is written and the ten boxes turn read-only.
// SetReadOnly switches the ten boxes. FormShow sizes Label1 to its caption (an auto-sized label)
// and lays the header out over the form's width.
//
// The finder tool: a flat 32 x 32 button centred in a container filling pnlPickup. Pressing it
// and moving the pointer out of its rectangle enlarged by 5 pixels is its pick event (a release
// before that picks nothing): the button turns inactive, the screen cursor 6, the host's main
// window is minimized (IcvMainWindowService 13) and the picker (PickSysNodeOnScreen unless
// SetPicker says otherwise) takes an object on screen; the cursor and the button come back also
// after a failure. Nothing picked: the main window is restored (15, and IcvMainWindowPick 31).
// Otherwise the picked node and its parents are searched for a web page (IsWebPageObject, the
// node itself first); none: restored, and the messenger shows (17) "The selected object is not a
// web page or a web page element." and, after a blank line, "Please use the Finder tool to select
// the desired web page or its element."; a page: highlighted (HighlightObject), restored, mapped
// (CreateMapSysNodeResult), and edURL shows its mapped name (IpwSysNode 18), else its full name
// (20). Picking changes only edURL: the item gets the page at the next save.
// UI thread only.
#pragma once

#include <array>
#include <functional>

#include "checkpoints/common/checkpoint_keys.h"
#include "interfaces/ProbewrightHost.h"
#include "platform/com/comptr.h"
#include "platform/ui/forms/form_kinds.h"
#include "platform/ui/forms/vendor_kinds.h"

namespace pw::checkpoints {

class TWebAccEditorForm : public forms::TForm {
 public:
  explicit TWebAccEditorForm(TComponent* owner);
  ~TWebAccEditorForm() override;

  // The object picked on screen; nil when the pick was cancelled.
  using TNodePicker = std::function<ComPtr<IpwSysNode>(IcvBaseManager*)>;

  void Initialize(IcvBaseManager* manager, IUnknown* item);
  void SetPicker(TNodePicker picker) { picker_ = std::move(picker); }
  // The finder tool's pick event (Cancelled: nothing happens).
  void FinderPick(bool cancelled);
  void Load();
  void Save();
  void SetReadOnly(bool readOnly);

  forms::TLabel* Label1 = nullptr;
  std::array<forms::TCheckBox*, kAccessibilityCheckCount> Checks{};
  forms::TPanel* pnlPickup = nullptr;
  forms::TMaskEdit* edURL = nullptr;
  forms::TcxContainer* FinderContainer() const { return container_; }
  forms::TSpeedButton* FinderButton() const { return finder_; }
  bool Updating() const { return updating_; }
  // Called around each save (the editor keeps its change refresh away while it writes).
  std::function<void(bool saving)> OnSaving;

 private:
  void FormShow();
  void FitLabel();
  void BuildFinderTool();
  void ChecksChanged();

  ComPtr<IcvBaseManager> manager_;
  ComPtr<IUnknown> item_;
  bool updating_ = false;
  forms::TcxContainer* container_ = nullptr;
  forms::TSpeedButton* finder_ = nullptr;
  TNodePicker picker_;
};

}  // namespace pw::checkpoints
