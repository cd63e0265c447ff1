/*
 * Forwards the strong external connections that COM reports for an object to the one installed
 * registry. It passes the object's identity, so connections through different interfaces count
 * together; weak connections, or calls while no registry is installed, answer 0.
 */
#include "core/com/interfaced_object.h"

#include <atomic>

namespace pw {

namespace {
std::atomic<TConnectionRegistry*> gConnectionRegistry{nullptr};
}  // namespace

void SetConnectionRegistry(TConnectionRegistry* registry) { gConnectionRegistry.store(registry); }

DWORD TcvInterfacedObject::AddConnection(DWORD extconn, DWORD) {
  TConnectionRegistry* registry = gConnectionRegistry.load();
  if (registry && (extconn & EXTCONN_STRONG)) return registry->AddConnection(Identity());
  return 0;
}

DWORD TcvInterfacedObject::ReleaseConnection(DWORD extconn, DWORD, BOOL) {
  TConnectionRegistry* registry = gConnectionRegistry.load();
  if (registry && (extconn & EXTCONN_STRONG)) return registry->ReleaseConnection(Identity());
  return 0;
}

}  // namespace pw
