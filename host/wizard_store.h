// The host's service of data-driven wizards (IcvRTDDWindowService): page windows, settings
// panels and the parameter store.
//
// Page windows (CreateWindow, host/wizard_pages.h): made inside the window the handle provider
// gives; they answer SetEvents, SetHelpContext, Load, IsModified (False), Apply, Unload,
// FocusWindow, CanLeave (CanLeaveAnswer, True unless a test says otherwise) and SetAutoSize, each
// call recorded in Calls() as "page N: what". Settings panels (OpenSettingsPanel): the items
// rendered in a panel docked at the right of the latest page window's form, the cookie counted
// from 1; CloseSettingsPanel frees it (an unknown cookie is refused). Panels() lists the open ones.
//
// The parameter store: nodes are keys of the registry stand-in under HKCU\Software\Probewright
// (OpenParameterStore("WizardParameters") is that key, its child "{KEY}" the key below), values
// are the keys' integer and string values. Nothing is made by reading; a write makes the key.
// A read of a value that is missing or stored with the other type answers the given default.
#pragma once

#include "host/common/com_support.h"
#include "host/settings.h"
#include "interfaces/ProbewrightHost.h"
#include "platform/ui/forms/controls.h"

#include <string>
#include <vector>

namespace pw::host {

// The registry path below HKCU of the store of a name.
WideString ParameterStorePath(WideStringView name);

class TWizardPageWindow;

class TWizardWindowService final : public Implements<ComObject, IcvRTDDWindowService> {
 public:
  explicit TWizardWindowService(TSettingsManager* settings = nullptr) : settings_(settings) {}
  ~TWizardWindowService() override;

  struct Panel {
    std::int32_t cookie;
    WideString caption;
    std::vector<WideString> items;  // the captions of the items listed
    forms::TPanel* control;         // nil when no page window's form was there
    forms::TPanel* body = nullptr;  // where the items are rendered
    std::vector<ComPtr<TSetting>> settings;
  };
  const std::vector<std::string>& Calls() const { return calls_; }
  void Record(std::string call) { calls_.push_back(std::move(call)); }
  const std::vector<Panel>& Panels() const { return panels_; }
  // What the page windows' CanLeave answers.
  void SetCanLeaveAnswer(bool answer) { canLeave_ = answer; }
  bool CanLeaveAnswer() const { return canLeave_; }
  // The form of the latest page window (nil when none lives).
  forms::TCustomForm* PageForm() const;
  void PageGone(TWizardPageWindow* page);
  TSettingsManager* Settings() const { return settings_; }
  void Shutdown();

  PW_HOST_RESERVED(3)
  PW_HOST_RESERVED(4)
  HRESULT CreateWindow(IcvRTDDHandleProvider* place, IcvRTDDWindowProvider** window) override;
  HRESULT OpenParameterStore(BSTR name, IcvParameterNode** node) override;
  HRESULT OpenSettingsPanel(const GUID& panelKey, IUnknown* items, std::int32_t a, std::int32_t b, BSTR caption,
                            std::int32_t c, std::int32_t d, std::int32_t* cookie) override;
  HRESULT CloseSettingsPanel(std::int32_t cookie) override;

 private:
  TSettingsManager* settings_;
  std::vector<std::string> calls_;
  std::vector<Panel> panels_;
  std::vector<TWizardPageWindow*> pages_;  // live page windows, oldest first
  std::int32_t nextPage_ = 1, nextCookie_ = 1;
  bool canLeave_ = true;
  friend class TWizardPageWindow;
};

}  // namespace pw::host
