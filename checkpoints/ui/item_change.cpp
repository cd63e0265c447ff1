/*
 * Brackets a caller's write with the registry's permission and end calls, using scope guards so
 * that both ends are also reported when the write throws.
 */
#include "checkpoints/ui/item_change.h"

#include "core/host/host_services.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"

namespace pw::checkpoints {

bool WriteItemChange(IcvBaseManager* manager, IUnknown* item, const std::function<void(bool saving)>& saving,
                     const std::function<void()>& write) {
  auto registry = GetHostService<IpwProviderRegistry>(manager, services::kProviderRegistry);
  if (!registry) throw Exception(u"The host has no provider registry.");
  VARIANT_BOOL allowed = VARIANT_FALSE;
  SafeCallCheck(registry->CanChangeItem(item, &allowed));
  if (!allowed) return false;
  struct Done {
    IpwProviderRegistry* registry;
    IUnknown* item;
    ~Done() { registry->ItemChangeDone(item); }
  } done{registry.Get(), item};
  // Done already exists here, so a throw from this call still ends the item change, but
  // saving(false) is not sent.
  if (saving) saving(true);
  struct Saved {
    const std::function<void(bool)>& saving;
    ~Saved() {
      if (saving) saving(false);
    }
  } saved{saving};
  // Guards unwind in reverse: saving(false) comes first, then ItemChangeDone.
  write();
  return true;
}

}  // namespace pw::checkpoints
