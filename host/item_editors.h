// Opening a project item's docked editor as the host does: the registered editor providers are
// asked in key order (CanEdit; CreateEditor of the first that can), the editor is docked into
// the workspace's editor area (SetParentWindow with the area's window), given the area's size
// (SetBounds), shown and activated; the form it docked is the area's new child form (hiding the
// editors opened before is the caller's). A node no provider edits, an editor that
// does not answer IpwProjectItemEditor or docks no form raise an Exception naming the item.
// UI thread only.
#pragma once

#include "host/test_host.h"
#include "platform/ui/forms/controls.h"

namespace pw::host {

struct TOpenedEditor {
  ComPtr<IpwProjectItemEditor> editor;
  forms::TCustomForm* form = nullptr;  // owned by the editor until its Close
};

TOpenedEditor OpenItemEditor(TestHost& host, IUnknown* node, WideStringView name);

// The forms docked into the editor area, in window order.
std::vector<forms::TCustomForm*> DockedForms(TestHost& host);

}  // namespace pw::host
