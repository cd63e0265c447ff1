// Script calls with constant arguments as text of the project's language, rendered by the
// host's code model; host objects by key; a node's open-applications context item.
#pragma once

#include "interfaces/ProbewrightHost.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/com/comptr.h"
#include "platform/automation/dispatch.h"

namespace pw {

inline constexpr GUID kContextItemKey = IpwOpenAppContextItem::iid;

// Name(arg1, arg2, ...) with the first Count arguments of the call record in call order (one
// less with SkipLast); the bare name when Count is 0. Empty without a syntax manager.
WideString BuildInvokeExpressionText(IcvBaseManager* manager, WideStringView name, const DISPPARAMS& args,
                                     std::int32_t count, bool skipLast);
// The current language of the project-node registry; GUID_NULL without the service.
GUID GetRegistryLanguageKey(IcvBaseManager* manager);
// The host object with the key; nil when there is none.
ComPtr<IUnknown> GetSysNodeByKey(IcvBaseManager* manager, const GUID& key);
// The node's context item of the open-applications context table; nil when it has none.
ComPtr<IpwOpenAppContextItem> GetNodeContextItem(IUnknown* node);

}  // namespace pw
