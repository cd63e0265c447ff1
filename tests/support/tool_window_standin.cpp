// A stand-in of the host's tool-window module ("pwToolWindow.so") for the tests of its access:
// its module interface answers IpwToolWindowModule, and CreateWizard makes no wizard (the tests
// look at the loading, not at the window).
#include "checkpoints/wizard/tool_window.h"
#include "helpers/common/helper_module.h"

namespace pw::test {
namespace {

class TToolWindowStandIn final : public helpers::HelperModule<Implements<ComObject, wizard::IpwToolWindowModule>> {
 public:
  TToolWindowStandIn() : HelperModule(u"pwToolWindow") {}
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT CreateWizard(IcvBaseManager*, GUID, std::int32_t, IUnknown** wizard) override {
    if (!wizard) return E_POINTER;
    *wizard = nullptr;
    return S_OK;
  }
};

}  // namespace
}  // namespace pw::test

PW_HELPER_EXPORT pw::HRESULT GetModuleIntf(pw::IUnknown** intf) {
  if (!intf) return pw::E_POINTER;
  *intf = pw::ComPtr<pw::IUnknown>(pw::MakeObject<pw::test::TToolWindowStandIn>()->Identity()).Detach();
  return pw::S_OK;
}
