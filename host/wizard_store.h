// The host's service of data-driven wizards (IcvRTDDWindowService). So far it answers the
// parameter store: nodes are keys of the registry stand-in under HKCU\Software\Probewright
// (OpenParameterStore("WizardParameters") is that key, its child "{KEY}" the key below), values
// are the keys' integer and string values. Nothing is made by reading; a write makes the key.
// A read of a value that is missing or stored with the other type answers the given default.
#pragma once

#include "host/common/com_support.h"
#include "interfaces/ProbewrightHost.h"

namespace pw::host {

// The registry path below HKCU of the store of a name.
WideString ParameterStorePath(WideStringView name);

class TWizardWindowService final : public Implements<ComObject, IcvRTDDWindowService> {
 public:
  PW_HOST_RESERVED(3)
  PW_HOST_RESERVED(4) PW_HOST_RESERVED(5) PW_HOST_RESERVED(7) PW_HOST_RESERVED(8) HRESULT
      OpenParameterStore(BSTR name, IcvParameterNode** node) override;
};

}  // namespace pw::host
