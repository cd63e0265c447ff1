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
// UI thread only.
#pragma once

#include <array>
#include <functional>

#include "checkpoints/checkpoint_keys.h"
#include "interfaces/ProbewrightHost.h"
#include "platform/com/comptr.h"
#include "platform/ui/forms/form_kinds.h"
#include "platform/ui/forms/vendor_kinds.h"

namespace pw::checkpoints {

class TWebAccEditorForm : public forms::TForm {
 public:
  explicit TWebAccEditorForm(TComponent* owner);
  ~TWebAccEditorForm() override;

  void Initialize(IcvBaseManager* manager, IUnknown* item);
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
};

// The captions of the ten boxes (the checks' captions, two of them as the form has them).
extern const std::array<const char16_t*, kAccessibilityCheckCount> kAccEditorCheckNames;

}  // namespace pw::checkpoints
