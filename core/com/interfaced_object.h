// TcvInterfacedObject: the reference-counted base of most classes of the module.
//
// Besides IUnknown it implements IExternalConnection, so that every strong external
// connection COM makes to the object (when one of its interfaces is marshaled to another
// apartment or process) is entered in the connection registry installed for the module (the
// exposed-object registry, core/com/exposed_objects.h, while the module runs; none before its
// start and after its unload).
#pragma once

#include "platform/com/comobject.h"

namespace pw {

// Where the objects report their strong external connections (the object's identity).
class TConnectionRegistry {
 public:
  // Counts one more strong connection; returns the new count.
  virtual DWORD AddConnection(IUnknown* object) = 0;
  // Counts one less; returns the new count.
  virtual DWORD ReleaseConnection(IUnknown* object) = 0;

 protected:
  ~TConnectionRegistry() = default;
};

// Installs the registry (nil: none); the caller keeps it alive while it is installed.
void SetConnectionRegistry(TConnectionRegistry* registry);

class TcvInterfacedObject : public Implements<ComObject, IExternalConnection> {
 public:
  DWORD AddConnection(DWORD extconn, DWORD reserved) override;
  DWORD ReleaseConnection(DWORD extconn, DWORD reserved, BOOL lastReleaseCloses) override;

 protected:
  TcvInterfacedObject() = default;
};

}  // namespace pw
