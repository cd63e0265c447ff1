// The base of a data-driven wizard's step providers. A provider owns a sequence of pages (host
// settings groups by key): the first page is FFirstPage, each further one what GetNextPage
// answers for the page shown last. The wizard frame asks HasPage and NextPage, and tells
// SetCurrentPage with the page shown (GUID_NULL when it leaves the provider backwards, so that
// the next NextPage starts again at the first page).
//
// Register keeps the provider's key and category and enters the provider in the host's item
// registry (the action service) and its settings contributor with the settings service; Dispose
// withdraws both and releases the manager and the actions.
// The defaults: every page may be left, the provider cannot finish, it is complete, the page
// events do nothing, the action items are the list FActions.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "checkpoints/wizard/wizard_params.h"
#include "core/com/interfaced_object.h"
#include "interfaces/ProbewrightHost.h"
#include "platform/com/comptr.h"
#include "platform/com/guid.h"

namespace pw::wizard {

// Reasons of CanLeave.
enum : std::int32_t { kLeaveBack = 2, kLeaveNext = 3, kLeaveFinish = 4 };

// The setting that chooses the wizard style ("Themed" or another text).
inline constexpr GUID kWizardStyleSettingKey = MakeGuid("{0BE2792D-65C7-4916-89F0-DCE79574F636}");

class TcvRTDDWizardStepProvider : public Implements<TcvInterfacedObject, IcvRTDDWizardStep, IpwActionRegistrar,
                                                    IcvActionList, IpwProjectActionHandler, IcvSettingsContributor,
                                                    IpwSettingValueValidator, IpwSettingsListener> {
 public:
  TcvRTDDWizardStepProvider(IcvBaseManager* manager, IUnknown* owner);

  // Keeps the key and the category, registers the provider in the host's item registry and adds
  // its settings contributor to the settings service (which asks it to declare its settings at
  // once). A failing registration raises.
  virtual void Register(const GUID& key, const GUID& category);
  // The page after the one shown last; GUID_NULL: none (the base has one page only).
  virtual GUID GetNextPage() { return GUID_NULL; }

  const GUID& Key() const { return key_; }
  const GUID& Category() const { return category_; }
  const GUID& CurrentPage() const { return currentPage_; }
  void SetFirstPage(const GUID& page) { firstPage_ = page; }
  IcvBaseManager* Manager() const { return manager_.Get(); }
  IUnknown* Owner() const { return owner_.Get(); }
  void AddAction(IUnknown* item) { actions_.emplace_back(item); }

  // IcvDisposableObject
  HRESULT GetDisposableName(BSTR* name) override;
  HRESULT Dispose() override;
  // IcvRTDDWizardStep
  HRESULT CanLeave(std::int32_t reason, VARIANT_BOOL* result) override;
  HRESULT HasPage(VARIANT_BOOL* result) override;
  HRESULT NextPage(GUID* page) override;
  HRESULT SetCurrentPage(const GUID& page) override;
  HRESULT CanFinish(VARIANT_BOOL* result) override;
  HRESULT IsComplete(VARIANT_BOOL* result) override;
  HRESULT PageUpdated() override { return S_OK; }
  HRESULT BeforePageUpdate() override { return S_OK; }
  HRESULT PageActivated() override { return S_OK; }
  // IcvKeyItem (every keyed interface)
  HRESULT GetKey(GUID* key) override;
  // IpwActionRegistrar: registering does nothing; slot 6 clears the actions.
  HRESULT RegisterActions() override { return S_OK; }
  HRESULT ActionRegistrarOperation5() override { return S_OK; }
  HRESULT ActionRegistrarOperation6() override;
  // IcvActionList
  HRESULT GetActionItemCount(std::int32_t* count) override;
  HRESULT GetActionItem(std::int32_t index, IUnknown** item) override;
  // IpwProjectActionHandler: clears the result; updating does nothing.
  std::int32_t ExecuteAction(const GUID& action, const VARIANT& param, VARIANT* result) override;
  void UpdateAction(const GUID& action) override {}
  // IcvSettingsContributor, IpwSettingValueValidator: nothing.
  HRESULT DeclareSettings(IUnknown* group) override { return S_OK; }
  HRESULT ReleaseSettings(IUnknown* group) override { return S_OK; }
  HRESULT ValidatorOperation4() override { return S_OK; }
  HRESULT ValidateSetting(IpwSetting* setting, const VARIANT& newValue) override { return S_OK; }
  HRESULT ValidatorOperation6(const VARIANT& value) override { return S_OK; }
  // IpwSettingsListener: nothing.
  HRESULT SettingChanged(IpwSetting* setting) override { return S_OK; }

 protected:
  // What HasPage answers: the first page before any, else whether a next page exists.
  bool HasPageNow();

 private:
  ComPtr<IcvBaseManager> manager_;
  ComPtr<IUnknown> owner_;
  GUID key_{}, category_{}, currentPage_{}, firstPage_{};
  std::vector<ComPtr<IUnknown>> actions_;
  bool registered_ = false, listening_ = false;
};

// A page of a step provider (the subclasses keep them in constant tables).
struct TcvRTDDWizardPageDesc {
  GUID PageID{};                             // key of the page's settings group
  const char16_t* Title = nullptr;           // header title
  const char16_t* Description = nullptr;     // header subtitle
  const char16_t* SettingCaption = nullptr;  // set: one integer setting is added to the page
  const char16_t* SettingDescription = nullptr;
  std::int32_t Number = 0;         // the group's help context, the setting's default
  const char* Bitmap = nullptr;    // the module's bitmap resource of the group (nil: none)
  const char16_t* Hint = nullptr;  // the group's category text at registration
};

// One entry of a provider's page table: the page and its parameter records.
struct TcvRTDDWizardPageEntry {
  const TcvRTDDWizardPageDesc* Page = nullptr;  // nil entries are skipped
  std::int32_t Count = 0;
  TcvRTDDWizardParam* Items = nullptr;
};

// The parameter identifier of the one integer setting a page description may add.
inline constexpr GUID kPageSettingParamID = MakeGuid("{ED1DE4A3-F003-408E-BEF9-B3F10D0D9B60}");

// Registers the page's settings group (key PageID, name the GUID text of PageID followed by
// Title, caption Title, Number, the bitmap, Hint), stamps the provider's category (braced text)
// and the subtitle Description on it, and adds the page's integer setting when SettingCaption
// is set. Raises when the host has no settings service.
void RegisterWizardPage(TcvRTDDWizardStepProvider& provider, IUnknown* owner, const TcvRTDDWizardPageDesc& page);
// Each page of the table in order, then its records (each pointed at its page first).
void RegisterWizardPages(TcvRTDDWizardStepProvider& provider, IUnknown* owner,
                         std::span<const TcvRTDDWizardPageEntry> table);
// A setting under a page with a fresh key and the parameter identifier's braced text.
ComPtr<IpwSetting> AddPageSetting(IUnknown* owner, std::int32_t kind, const GUID& paramId, bool flag,
                                  const OleVariant& defaultValue, WideStringView description, WideStringView caption,
                                  const GUID& page);

// Whether the classic frame runs: the style setting absent or "Themed" (letter case aside) asks
// for the themed window, which only a system of major version 6 or later with visual themes on
// gives; any other style is classic.
bool UseClassicWizardFor(const std::optional<WideString>& style, std::int32_t majorVersion, bool themesActive);
// The same for this platform, which draws its own look and reports no visual themes: classic.
bool UseClassicWizard(IcvBaseManager* manager);

}  // namespace pw::wizard
