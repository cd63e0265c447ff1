// The two web checkpoint creation wizards ("Create Web Accessibility Checkpoint", "Create Web
// Comparison Checkpoint"; "Edit ..." when an existing element is reused): a page-object page on
// which the user picks the web page with the finder (TpwWebPagePicker) and the Stores page
// (TpwBaseCheckpointStepProvider) with the checkpoint's options. The answers go into the wizard
// data (TpwWebAccessiblityCheckpointWizardData, TpwWebComparisonCheckpointWizardData), from which
// the element is filled (WriteWizardData) and the script call is made (TpwWebProjectItemCheckpoint).
//
// The script call: WebTesting.NAME.Check() for a new element or a reused one whose stored page
// equals the wizard's page name text (ignoring case), since the element finds its page itself;
// Check(PAGE) for a reused element of another page; Check(SECOND) when the editing context gave
// a second expression. An editing context is accepted when it is a call of "Check" (ignoring
// case) on an element reached through "WebTesting": its element name and first argument are read
// back (use existing set, the argument the page object and the second expression).
//
// A comparison page that cannot be read leaves the page object with an empty page text and shows
// the reading error through the messenger; Finish of a new comparison element without page text
// is refused at "Page object:" with that error. UI thread only.
#pragma once

#include <array>
#include <functional>

#include "checkpoints/common/checkpoint_keys.h"
#include "checkpoints/checkpoint_wizard_data.h"
#include "checkpoints/stores_step.h"
#include "checkpoints/web_page_picker.h"
#include "core/host/host_services.h"

namespace pw::checkpoints {

inline constexpr GUID kAccessibilityWizardKey = MakeGuid("{A4E39B51-4F10-425C-8BD3-D254A23C1F81}");
inline constexpr GUID kComparisonWizardKey = MakeGuid("{DA73FF18-5FA9-44BB-9A19-A8AFC3F15E04}");
inline constexpr GUID kAccessibilityPageObjectPageKey = MakeGuid("{8D2247B0-B47D-4B4B-B3EA-B77A29F9D516}");
inline constexpr GUID kComparisonPageObjectPageKey = MakeGuid("{CE6EB78E-A388-4073-8440-8D09B6C3CCA8}");
inline constexpr const char16_t* kNoPageObjectText = u"[Select a page object]";
inline constexpr const char16_t* kPageNotSpecifiedText =
    u"The Page object is not specified.\r\n\r\n"
    u"Please use the Finder tool to select the desired web page or its element.";
inline constexpr const char16_t* kInvalidComparisonText =
    u"The comparison settings are invalid.\r\n\r\nPlease specify the objects to be compared.";

// The data of the web wizards: the page object (a code expression), its script text in the
// project's language and the second expression of an editing context.
template <class Intf>
class TpwWebCheckpointWizardDataOf : public TpwCheckpointWizardDataOf<Intf> {
 public:
  TpwWebCheckpointWizardDataOf(IcvBaseManager* manager, IpwProjectNode* project, WideStringView className)
      : TpwCheckpointWizardDataOf<Intf>(project, kWebTestingCollectionType, className), manager_(manager) {}

  IcvBaseManager* Manager() const { return manager_.Get(); }
  void SetPageObject(IUnknown* expression) override { pageObject_ = expression; }
  void GetPageObject(IUnknown** expression) override {
    if (expression) *expression = ComPtr<IUnknown>(pageObject_).Detach();
  }
  void GetPageObjectName(BSTR* text) override;
  void SetSecondExpression(IUnknown* expression) override { second_ = expression; }
  void GetSecondExpression(IUnknown** expression) override {
    if (expression) *expression = ComPtr<IUnknown>(second_).Detach();
  }

 private:
  ComPtr<IcvBaseManager> manager_;
  ComPtr<IUnknown> pageObject_, second_;
};

// The page object's script text (empty without one or without the host's code model).
WideString RenderPageObject(IcvBaseManager* manager, IpwProjectNode* project, IUnknown* expression);

template <class Intf>
void TpwWebCheckpointWizardDataOf<Intf>::GetPageObjectName(BSTR* text) {
  if (!text) return;
  const WideString name = RenderPageObject(manager_.Get(), this->Project(), pageObject_.Get());
  *text = SysAllocStringLen(name.data(), static_cast<unsigned>(name.size()));
}

class TpwWebAccessiblityCheckpointWizardData final
    : public TpwWebCheckpointWizardDataOf<IpwWebAccessibilityWizardData> {
 public:
  TpwWebAccessiblityCheckpointWizardData(IcvBaseManager* manager, IpwProjectNode* project)
      : TpwWebCheckpointWizardDataOf(manager, project, u"TpwWebAccessiblityCheckpointWizardData") {
    flags_.fill(true);
  }
  void SetFlag(std::int32_t index, VARIANT_BOOL value) override {
    if (index >= 0 && index < static_cast<std::int32_t>(kAccessibilityCheckCount))
      flags_[static_cast<std::size_t>(index)] = value != 0;
  }
  VARIANT_BOOL GetFlag(std::int32_t index) override {
    return index >= 0 && index < static_cast<std::int32_t>(kAccessibilityCheckCount) &&
                   flags_[static_cast<std::size_t>(index)]
               ? VARIANT_TRUE
               : VARIANT_FALSE;
  }

 private:
  std::array<bool, kAccessibilityCheckCount> flags_{};
};

class TpwWebComparisonCheckpointWizardData final
    : public TpwWebCheckpointWizardDataOf<IpwWebComparisonCheckpointWizardData> {
 public:
  TpwWebComparisonCheckpointWizardData(IcvBaseManager* manager, IpwProjectNode* project)
      : TpwWebCheckpointWizardDataOf(manager, project, u"TpwWebComparisonCheckpointWizardData") {}
  void SetMode(std::int32_t value) override { mode_ = value; }
  std::int32_t GetMode() override { return mode_; }
  void SetPageText(BSTR value) override { pageText_ = WideString(BstrView(value)); }
  void GetPageText(BSTR* value) override {
    if (value) *value = SysAllocStringLen(pageText_.data(), static_cast<unsigned>(pageText_.size()));
  }
  std::int32_t GetModeIndex() override { return mode_ == 1 ? 0 : mode_ == 2 ? 1 : 2; }
  VARIANT_BOOL GetOptionValue(std::int32_t index) override;
  void SetRawRetrieval(VARIANT_BOOL value) override { raw_ = value != 0; }
  VARIANT_BOOL GetRawRetrieval() override { return raw_ ? VARIANT_TRUE : VARIANT_FALSE; }
  // The reason the page text was last left empty (empty: read, or not yet read).
  WideString readError;

 private:
  std::int32_t mode_ = 1;
  WideString pageText_;
  bool raw_ = false;
};

// The wizard data over the manager's current project.
ComPtr<TpwWebAccessiblityCheckpointWizardData> CreateAccessibilityWizardData(IcvBaseManager* manager);
ComPtr<TpwWebComparisonCheckpointWizardData> CreateComparisonWizardData(IcvBaseManager* manager);
// Reads an editing context into the data: True when it is accepted (see above).
bool FillWizardDataFromContext(IcvBaseManager* manager, IpwWebCheckpointData* data, IUnknown* context);

// The step providers of the two wizards.
class TpwBaseWebCheckpointStepProvider : public TpwBaseCheckpointStepProvider {
 public:
  TpwBaseWebCheckpointStepProvider(IcvBaseManager* manager, IUnknown* owner, IpwWebCheckpointData* data,
                                   const GUID& pageObjectPage, const GUID& storesPage);
  ~TpwBaseWebCheckpointStepProvider() override;

  IpwWebCheckpointData* WebData() const { return webData_.Get(); }
  // The finder's event: the page node picked.
  virtual void PagePicked(IpwSysNode* node);
  virtual WideString GetWizardCaption() = 0;
  // Copies the Stores page's options into the data (on Next and Finish of that page).
  virtual void CopyOptions() = 0;
  TpwWebPagePicker* Picker() const { return picker_; }
  IpwSysNode* LastPicked() const { return lastPicked_.Get(); }

  GUID GetNextPage() override;
  HRESULT CanFinish(VARIANT_BOOL* result) override;
  HRESULT CanLeave(std::int32_t reason, VARIANT_BOOL* result) override;
  HRESULT DeclareSettings(IUnknown* owner) override;
  HRESULT ReleaseSettings(IUnknown* owner) override;

 protected:
  void RefreshPageName();
  // Whether the page-object page may be left (a page object picked, and what the derived
  // provider adds).
  virtual bool CheckPageObjectPage();
  GUID pageObjectPage_, storesPage_;

 private:
  ComPtr<IpwWebCheckpointData> webData_;
  TpwWebPagePicker* picker_ = nullptr;
  ComPtr<IpwSysNode> lastPicked_;
};

class TpwWebAccessibilityCheckpointStepProvider final : public TpwBaseWebCheckpointStepProvider {
 public:
  TpwWebAccessibilityCheckpointStepProvider(IcvBaseManager* manager, IUnknown* owner, IpwWebCheckpointData* data);
  void BuildPages(IUnknown* owner) override;
  bool AcceptsExistingItem(IpwProjectNode* node) override;
  void UpdateStoresPageState() override;
  WideString GetDefaultItemNamePrefix() override { return u"WebAccessibility"; }
  GUID NewItemType() const override { return kWebAccessibilityType; }
  WideString GetWizardCaption() override;
  void CopyOptions() override;
};

class TpwWebComparisonCheckpointStepProvider final : public TpwBaseWebCheckpointStepProvider {
 public:
  TpwWebComparisonCheckpointStepProvider(IcvBaseManager* manager, IUnknown* owner, IpwWebCheckpointData* data);
  void BuildPages(IUnknown* owner) override;
  bool AcceptsExistingItem(IpwProjectNode* node) override;
  void UpdateStoresPageState() override;
  WideString GetDefaultItemNamePrefix() override { return u"WebComparison"; }
  GUID NewItemType() const override { return kWebComparisonType; }
  WideString GetWizardCaption() override;
  void CopyOptions() override;
  bool ApplyStoresPage() override;
  void PagePicked(IpwSysNode* node) override;
  HRESULT SettingChanged(IpwSetting* setting) override;
  // Mode from the "Mode:" row and the three kinds: 1, 2, or 4 | 8 | 16 (0 when none is set).
  static std::int32_t ModeOf(std::int32_t row, bool links, bool images, bool inputs);

 private:
  void RefreshPageText();
  bool invalidSettings_ = false;
};

// What a program running the wizards wants to see of a page as the user leaves it forward (Next
// or Finish): the frame's window and the page's subtitle (pwhost writes its picture). Nil: none.
using TWebWizardPageObserver = std::function<void(HWND frame, WideStringView subtitle)>;
void SetWebWizardPageObserver(TWebWizardPageObserver observer);

enum class TWebWizardKind { Accessibility, Comparison };
// Runs the wizard of the kind over the data: True when it finished. Without a wizard (the host
// runs without them) False.
bool RunWebCheckpointWizard(IcvBaseManager* manager, TWebWizardKind kind, IpwWebCheckpointData* data);
// The step provider of the kind (the wizard side of the factories).
ComPtr<TpwBaseWebCheckpointStepProvider> CreateWebStepProvider(IcvBaseManager* manager, TWebWizardKind kind,
                                                               IUnknown* owner, IpwWebCheckpointData* data);

// Writes the data into the element, in order. Accessibility: the page (the page object's text),
// the tasks cleared, the selected checks added. Comparison: Mode, HTML, RawRetrieval, SourcePage.
void WriteWizardData(IpwWebCheckpointData* data, IpwProjectNode* element);

// The code object of a checkpoint: the host takes the script call's expression from it.
class TpwWebProjectItemCheckpoint final : public Implements<TcvInterfacedObject, IpwCheckpointCode> {
 public:
  TpwWebProjectItemCheckpoint(IcvBaseManager* manager, IpwProjectNode* item, IpwWebCheckpointData* data)
      : manager_(manager), item_(item), data_(data) {}
  HRESULT GetExpression(IcvSyntaxElement** expression) override;
  IpwProjectNode* Item() const { return item_.Get(); }

 private:
  ComPtr<IcvBaseManager> manager_;
  ComPtr<IpwProjectNode> item_;
  ComPtr<IpwWebCheckpointData> data_;
};

}  // namespace pw::checkpoints
