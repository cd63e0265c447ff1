/*
 * Gets a module's plugin registrator and has the plugin host create each plugin in its table by
 * index; an empty answer means the registrator was obtained.
 */
#include "host/module_plugins.h"

#include <cstdio>

#include "platform/rtl/strings.h"

namespace pw::host {

std::string CreateModulePlugins(GetPluginRegistratorProc getRegistrator, TPluginHost& plugins) {
  ComPtr<IcvPluginRegistrator> registrator;
  HRESULT hr = getRegistrator(registrator.Put());
  // Success without a registrator is also a failure, reported as E_POINTER.
  if (Failed(hr) || !registrator)
    return "GetPluginRegistrator failed: " + WideToUtf8(FailureText(Failed(hr) ? hr : E_POINTER));
  RegistratorTable table = ReadRegistratorTable(registrator.Get());
  for (std::size_t i = 0; i < table.plugins.size(); ++i)
    plugins.Create(registrator.Get(), static_cast<std::int32_t>(i), table.plugins[i].name);
  return {};
}

}  // namespace pw::host
