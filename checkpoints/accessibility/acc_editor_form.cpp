/*
 * Lays out the controls of a web page accessibility checkpoint and moves their state to and from
 * the edited item. Initialize supplies the manager and the item that the loading, saving and
 * picking code works with, so it has to come first. After that a click on a box ends in Save,
 * while Load goes the other way under a flag that stops its own changes from being saved. A page
 * chosen with the finder waits in the URL box until the next save.
 */
#include "checkpoints/accessibility/acc_editor_form.h"

#include "interfaces/pwWebTesting.h"
#include "checkpoints/common/run_page.h"
#include "checkpoints/ui/highlight.h"
#include "checkpoints/ui/finder_tool.h"
#include "checkpoints/ui/item_change.h"
#include "checkpoints/ui/label_fit.h"
#include "core/host/host_services.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "interfaces/pwWebTesting.h"
#include "platform/automation/bstr.h"
#include "openapps/namemapping/pick.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_layer.h"
#include "platform/ui/resources.h"

namespace pw::checkpoints {

using namespace forms;

namespace {

// Sets the flag for the scope.
class TUpdating {
 public:
  explicit TUpdating(bool& flag) : flag_(flag) { flag_ = true; }
  // Runs on an exception too. The flag goes to false, not to its former value, so two scopes on
  // one flag must not overlap.
  ~TUpdating() { flag_ = false; }

 private:
  bool& flag_;
};

}  // namespace

TWebAccEditorForm::TWebAccEditorForm(TComponent* owner) : TForm(owner) {
  SetName(u"WebAccEditorForm");
  SetBounds(0, 0, 494, 311);
  Font().SetName(u"MS Sans Serif");
  Label1 = PlaceControl<TLabel>(this, this, u"Label1", 8, 8, 62, 13);
  Label1->SetCaption(u"S&ource page:");
  for (std::size_t i = 0; i < Checks.size(); ++i) {
    const TAccessibilityCheck& check = kAccessibilityChecks[i];
    // Rows are 24 pixels apart: box 0 is at top 32, box 9 at 32 + 24 * 9 = 248. Box i belongs to
    // row i of kAccessibilityChecks, and Load and Save rely on that pairing.
    auto* box = PlaceControl<TCheckBox>(this, this, check.boxName, 76, 32 + 24 * static_cast<std::int32_t>(i),
                                        check.boxWidth, 17, static_cast<std::int32_t>(i));
    box->SetCaption(check.boxCaption);
    box->SetChecked(true);
    box->SetTabStop(true);
    // Attached after SetChecked, so setting the first state cannot reach Save.
    box->OnClick = [this](TObject*) { ChecksChanged(); };
    Checks[i] = box;
  }
  pnlPickup = PlaceControl<TPanel>(this, this, u"pnlPickup", 443, 2, 25, 25, 10);
  pnlPickup->SetBevelOuter(TBevelCut::bvLowered);
  edURL = PlaceControl<TMaskEdit>(this, this, u"edURL", 75, 4, 362, 21, 11);
  edURL->SetReadOnly(true);
  OnShow = [this](TObject*) { FormShow(); };
}

TWebAccEditorForm::~TWebAccEditorForm() {
  // The finder button first, then its container (both owned by the form otherwise).
  delete finder_;
  finder_ = nullptr;
  delete container_;
  container_ = nullptr;
}

// Load comes last because it reads item_. A second call keeps the finder tool and loads the new
// item.
void TWebAccEditorForm::Initialize(IcvBaseManager* manager, IUnknown* item) {
  BuildFinderTool();
  manager_ = manager;
  item_ = item;
  Load();
}

void TWebAccEditorForm::BuildFinderTool() {
  if (container_) return;
  // The qualified name is needed: the member of the same name hides the free function here.
  const TFinderTool tool = checkpoints::BuildFinderTool(*pnlPickup, [this](bool cancelled) { FinderPick(cancelled); });
  container_ = tool.container;
  finder_ = tool.button;
}

void TWebAccEditorForm::FinderPick(bool cancelled) {
  if (cancelled) return;
  auto mainWindow = GetHostService<IcvMainWindowService>(manager_.Get(), services::kMainWindow);
  auto restore = [&] {
    if (!mainWindow) return;
    SafeCallCheck(mainWindow->Restore());
    if (auto pick = QueryAs<IcvMainWindowPick>(mainWindow.Get())) SafeCallCheck(pick->AfterPick());
  };
  ComPtr<IpwSysNode> picked;
  {
    finder_->SetEnabled(false);
    Screen().SetCursor(6);
    // The pick begins with the mouse button still down on the finder button; the capture is let go
    // so that other windows get the mouse.
    ReleaseCapture();
    // Puts the cursor and the button back at the end of the block, before the result is looked at.
    struct Back {
      TSpeedButton* button;
      ~Back() {
        Screen().SetCursor(0);
        button->SetEnabled(true);
      }
    } back{finder_};
    if (mainWindow) SafeCallCheck(mainWindow->Minimize());
    if (picker_) picked = picker_(manager_.Get());
    else PickSysNodeOnScreen(manager_.Get(), picked);
  }
  if (!picked) {
    restore();
    return;
  }
  ComPtr<IpwSysNode> page;
  SafeCallCheck(FindWebPageAbove(picked.Get(), page));
  if (!page) {
    restore();
    if (auto messenger = GetHostService<IcvMessenger>(manager_.Get(), services::kMessenger)) {
      BString text(kNotAWebPageText);
      SafeCallCheck(messenger->ShowMessage(text.Get(), 0));
    }
    return;
  }
  // Done while the main window is still minimized, so that it cannot cover the page.
  HighlightObject(manager_.Get(), page.Get());
  restore();
  ComPtr<IpwMapSysNodeResult> mapped;
  CreateMapSysNodeResult(manager_.Get(), page.Get(), mapped);
  BString name;
  SafeCallCheck(page->GetMappedName(name.Put()));
  if (name.View().empty()) {
    name = BString();
    SafeCallCheck(page->GetFullName(name.Put()));
  }
  edURL->SetText(WideString(name.View()));
}

void TWebAccEditorForm::Load() {
  auto acc = QueryAs<IpwWebAccessibilityItem>(item_.Get());
  if (!acc) return;
  // Set before the first box changes: a save from the middle of the loop would write boxes that
  // are not loaded yet.
  TUpdating updating(updating_);
  BString page;
  acc->GetPageMoniker(page.Put());
  edURL->SetText(WideString(BstrView(page.Get())));
  for (std::size_t i = 0; i < Checks.size(); ++i)
    Checks[i]->SetChecked(acc->HasTask(kAccessibilityChecks[i].key) != VARIANT_FALSE);
}

void TWebAccEditorForm::Save() {
  auto acc = QueryAs<IpwWebAccessibilityItem>(item_.Get());
  if (!acc) return;
  // Each save writes the page and all boxes, not only the box that was clicked.
  const bool written = WriteItemChange(manager_.Get(), item_.Get(), OnSaving, [&] {
    BString page(edURL->Text());
    acc->SetPageMoniker(page.Get());
    for (std::size_t i = 0; i < Checks.size(); ++i) {
      if (Checks[i]->Checked()) acc->AddTask(kAccessibilityChecks[i].key);
      else acc->RemoveTask(kAccessibilityChecks[i].key);
    }
  });
  if (!written) {
    // The host kept the element as it was: the boxes show it again, read-only.
    Load();
    SetReadOnly(true);
  }
}

void TWebAccEditorForm::SetReadOnly(bool readOnly) {
  for (auto* box : Checks) box->SetReadOnly(readOnly);
}

void TWebAccEditorForm::ChecksChanged() {
  if (updating_) return;
  Save();
}

void TWebAccEditorForm::FitLabel() { FitLabelToCaption(*Label1, *this); }

void TWebAccEditorForm::FormShow() {
  FitLabel();
  // With Label1 at 8 and 62 wide on a form 494 wide, the edit starts at 75, is 379 wide and ends
  // at 454; the panel starts at 494 - 38 = 456. The gap stays 2 whatever the label's width, which
  // must be fitted first.
  edURL->SetBounds(Label1->Left() + Label1->Width() + 5, edURL->Top(), Width() - Label1->Left() - Label1->Width() - 45,
                   edURL->Height());
  edURL->SetAnchors(akLeft | akTop | akRight);
  pnlPickup->SetBounds(Width() - 38, pnlPickup->Top(), pnlPickup->Width(), pnlPickup->Height());
  pnlPickup->SetAnchors(akTop | akRight);
}

}  // namespace pw::checkpoints
