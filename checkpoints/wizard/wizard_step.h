// The base of a data-driven wizard's step providers. A provider owns a sequence of pages (host
// settings groups by key): the first page is FFirstPage, each further one what GetNextPage
// answers for the page shown last. The wizard frame asks HasPage and NextPage, and tells
// SetCurrentPage with the page shown (GUID_NULL when it leaves the provider backwards, so that
// the next NextPage starts again at the first page).
//
// Register keeps the provider's key and category and enters the provider in the host's item
// registry (the action service); Dispose withdraws it and releases the manager and the actions.
// The defaults: every page may be left, the provider cannot finish, it is complete, the page
// events do nothing, the action items are the list FActions.
#pragma once

#include <optional>
#include <vector>

#include "core/com/interfaced_object.h"
#include "interfaces/ProbewrightHost.h"
#include "platform/com/comptr.h"
#include "platform/com/guid.h"

namespace pw::wizard {

// Reasons of CanLeave.
enum : std::int32_t { kLeaveBack = 2, kLeaveNext = 3, kLeaveFinish = 4 };

// The setting that chooses the wizard style ("Themed" or another text).
inline constexpr GUID kWizardStyleSettingKey = MakeGuid("{0BE2792D-65C7-4916-89F0-DCE79574F636}");

class TcvRTDDWizardStepProvider
    : public Implements<TcvInterfacedObject, IcvRTDDWizardStep, IpwActionRegistrar, IcvActionList,
                        IpwProjectActionHandler, IcvSettingsContributor, IpwSettingValueValidator> {
 public:
  TcvRTDDWizardStepProvider(IcvBaseManager* manager, IUnknown* owner);

  // Keeps the key and the category and registers the provider in the host's item registry. A
  // failing registration raises.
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

 protected:
  // What HasPage answers: the first page before any, else whether a next page exists.
  bool HasPageNow();

 private:
  ComPtr<IcvBaseManager> manager_;
  ComPtr<IUnknown> owner_;
  GUID key_{}, category_{}, currentPage_{}, firstPage_{};
  std::vector<ComPtr<IUnknown>> actions_;
  bool registered_ = false;
};

// Whether the classic frame runs: the style setting absent or "Themed" (letter case aside) asks
// for the themed window, which only a system of major version 6 or later with visual themes on
// gives; any other style is classic.
bool UseClassicWizardFor(const std::optional<WideString>& style, std::int32_t majorVersion, bool themesActive);
// The same for this platform, which draws its own look and reports no visual themes: classic.
bool UseClassicWizard(IcvBaseManager* manager);

}  // namespace pw::wizard
