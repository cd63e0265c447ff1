#include "checkpoints/comparison_item.h"

#include "checkpoints/checkpoint_keys.h"
#include "platform/automation/out_params.h"
#include "platform/com/safecall.h"

namespace pw::checkpoints {

TpwWebCmpProjectItem::TpwWebCmpProjectItem(IpwProjectNode* parent, const GUID& typeKey, const GUID& key)
    : Implements(parent, typeKey, key, project::kFileStorageKind) {}

HRESULT TpwWebCmpProjectItem::GetEditorKey(GUID* key) {
  return SafeCall([&] { SetOutValue(key, kComparisonEditorKey); });
}

HRESULT TpwWebCmpProjectItem::CreateEditor(IUnknown** editor) {
  if (editor) *editor = nullptr;
  return E_NOTIMPL;
}

}  // namespace pw::checkpoints
