/*
 * Creates the docked accessibility editor and gives its empty clipboard answer.
 */
#include "checkpoints/accessibility/acc_item_editor.h"

#include <cstring>

namespace pw::checkpoints {

// All bytes zero is VT_EMPTY; the old contents are overwritten, not released.
void TpwWebAccProjectItemEditor::GetData(GUID*, VARIANT* value) {
  if (value) std::memset(static_cast<void*>(value), 0, sizeof(VARIANT));
}

HRESULT CreateWebAccEditor(IcvBaseManager* manager, IpwEditItem* item, IUnknown** editor) {
  return CreateItemEditor<TpwWebAccProjectItemEditor>(manager, item, editor);
}

}  // namespace pw::checkpoints
