// The two checkpoint factories of the "Web Checkpoints" plug-in: "Web Accessibility"
// (TpwWebAccCheckpointFactory) and "Web Comparison" (TpwWebCompareCheckpointFactory). The host
// offers them in "Add Checkpoint": it reads their texts, identifier and icon, asks can-create and
// runs create, which runs the wizard (checkpoints/web_wizards.h) and finds or makes the element:
//
// - the deepest existing node on the path project, Stores, WebTesting, element is asked of the
//   node registry (34: may it change); refused, nothing is made; allowed, 35 (done) follows
//   whatever happens after, also when the creation fails or raises;
// - the Stores item and the collection are found or made; a new element is made under the
//   collection with the wizard's name, the wizard data written into it (the element just made,
//   never one found by name) and its data written (IpwEditItem 5); a reused element is found by
//   name;
// - the code object (IpwCheckpointCode) hands the host the script call.
// A cancelled wizard answers no code object and leaves the flag untouched.
#pragma once

#include "checkpoints/web_wizards.h"

namespace pw::checkpoints {

class TpwWebCheckpointFactory
    : public Implements<TcvInterfacedObject, IpwCheckpointFactoryEx, IcvKeyItem, IpwWebCheckpointWizardFactory> {
 public:
  TpwWebCheckpointFactory(IcvBaseManager* manager, TWebWizardKind kind) : manager_(manager), kind_(kind) {}
  TWebWizardKind Kind() const { return kind_; }

  // IpwCheckpointFactory (and IcvKeyItem: the key)
  HRESULT GetKey(GUID* key) override;
  HRESULT GetName(BSTR* text) override;
  HRESULT GetDescription(BSTR* text) override;
  HRESULT GetCommandCaption(BSTR* text) override;
  HRESULT GetCommandHint(BSTR* text) override;
  HRESULT GetSecondCaption(BSTR* text) override;
  HRESULT GetIdentifier(std::int32_t* value) override;
  HRESULT GetIcon(std::int32_t* instance, BSTR* resourceName, VARIANT_BOOL* result) override;
  HRESULT CreateCheckpoint(IUnknown* context, VARIANT_BOOL* useExisting, IUnknown** code) override;
  HRESULT CanCreate(IUnknown* context, VARIANT_BOOL* result) override;
  HRESULT CreateCheckpointEx(IUnknown* context, IUnknown* second, IUnknown** code) override;
  // IpwWebCheckpointWizardFactory
  HRESULT CreateWizardData(IUnknown* argument, IUnknown** data) override;
  HRESULT Operation4() override { return S_OK; }
  HRESULT CreateStepProvider(IUnknown* owner, IUnknown* data, IUnknown** provider) override;
  HRESULT CreateItem(IUnknown* data, IUnknown** code) override;

  // The wizard data of the kind, filled from an editing context when one is given.
  ComPtr<IpwWebCheckpointData> NewWizardData(IUnknown* context);
  // The element found or made for the finished wizard's data and its code object (nil: stopped).
  ComPtr<IUnknown> MakeItem(IpwWebCheckpointData* data);

 private:
  ComPtr<IUnknown> Create(IUnknown* second, VARIANT_BOOL* useExisting);
  ComPtr<IcvBaseManager> manager_;
  TWebWizardKind kind_;
};

class TpwWebAccCheckpointFactory final : public TpwWebCheckpointFactory {
 public:
  explicit TpwWebAccCheckpointFactory(IcvBaseManager* manager)
      : TpwWebCheckpointFactory(manager, TWebWizardKind::Accessibility) {}
};

class TpwWebCompareCheckpointFactory final : public TpwWebCheckpointFactory {
 public:
  explicit TpwWebCompareCheckpointFactory(IcvBaseManager* manager)
      : TpwWebCheckpointFactory(manager, TWebWizardKind::Comparison) {}
};

// The texts of a factory kind, as the host shows them.
struct TCheckpointFactoryTexts {
  GUID key;
  const char16_t *name, *description, *caption, *hint, *secondCaption;
  std::int32_t identifier;
  const char16_t* icon;
};
const TCheckpointFactoryTexts& FactoryTexts(TWebWizardKind kind);

// A new factory of row `index` (0 accessibility, 1 comparison); nil for another index.
ComPtr<IUnknown> CreateWebCheckpointFactory(IcvBaseManager* manager, std::int32_t index);

}  // namespace pw::checkpoints
