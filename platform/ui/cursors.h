// Cursors: loaded from the module's resources or the program's own, made the current one and
// read back; none is drawn. A window's class cursor becomes the current one on WM_SETCURSOR.
#pragma once

#include "platform/ui/window_types.h"

namespace pw {

// A cursor of the module's resources by name; 0 when there is none.
HCURSOR LoadCursor(const char* name);
// A cursor of the program's own (not of the module's resources), known by its name; `name` must
// outlive the cursor (a literal). 0 for a nil or empty name.
HCURSOR CreateProgramCursor(const char* name);
// Makes the cursor the current one; answers the one before.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// The resource name of a loaded cursor; nil for 0 or an unknown handle.
const char* CursorName(HCURSOR cursor);
bool DestroyCursor(HCURSOR cursor);

}  // namespace pw
