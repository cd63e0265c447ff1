/*
 * Decides whether a node's file is reloaded or opened from its unsaved copy by asking services of
 * the host, and hands the host a fixed list of texts. Where the host lacks a service the answer is
 * a quiet default: no reload, no unsaved copy, no batch, a null object. A service that is present
 * but fails raises through SafeCallCheck instead.
 */
#include "project/nodes/small_services.h"

#include "core/host/host_services.h"
#include "platform/automation/bstr.h"
#include "platform/com/safecall.h"
#include "project/nodes/project_helpers.h"

namespace pw::project {

HRESULT TpwStringCollection::GetCount(std::int32_t* count) {
  return SafeCall([&] {
    if (!count) throw EOleSysError(u"Invalid pointer", E_POINTER);
    *count = static_cast<std::int32_t>(items_.size());
  });
}

HRESULT TpwStringCollection::GetItem(std::int32_t index, BSTR* item) {
  return SafeCall([&] {
    if (!item) throw EOleSysError(u"Invalid pointer", E_POINTER);
    // Valid indexes for three items are 0, 1 and 2; an empty list refuses every index.
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size())
      throw EOleSysError(u"The list has no item with this index.", E_INVALIDARG);
    *item = SysAllocString(items_[static_cast<std::size_t>(index)]);
  });
}

namespace {
GUID AskState(IcvBaseManager* manager, const GUID& question) {
  auto state = GetHostState(manager);
  GUID answer{};
  if (state) SafeCallCheck(state->GetState(question, &answer));
  return answer;
}

bool AskReloadManager(IcvBaseManager* manager, WideStringView fileName, IpwProjectNode* node) {
  auto reload = GetHostService<IpwFileReloadManager>(manager, services::kFileReload);
  if (!reload) return false;
  VARIANT_BOOL yes = VARIANT_FALSE;
  SafeCallCheck(reload->ReloadWanted(BString(fileName).Get(), node, &yes));
  return yes != VARIANT_FALSE;
}
}  // namespace

bool IsFileReloadWanted(IcvBaseManager* manager, WideStringView fileName, IpwProjectNode* node, bool silent) {
  GUID mode = AskState(manager, keys::kHostModeQuestion);
  // Silent has no say in interactive mode: the manager is asked even then.
  if (mode == kHostModeInteractive) return AskReloadManager(manager, fileName, node);
  // While tests run, only kReloadAlways settles the matter here. After another answer a silent
  // caller gets False and the others ask the manager.
  if (mode == keys::kHostModeRunning && AskState(manager, kReloadQuestion) == kReloadAlways) return true;
  return silent ? false : AskReloadManager(manager, fileName, node);
}

TpwFileReloadBatch::TpwFileReloadBatch(IcvBaseManager* manager)
    : reload_(GetHostService<IpwFileReloadManager>(manager, services::kFileReload)) {
  // If this raises, the destructor does not run, so a batch that failed to begin is not ended.
  if (reload_) SafeCallCheck(reload_->BeginReloadBatch());
}

TpwFileReloadBatch::~TpwFileReloadBatch() {
  // The result is dropped because a destructor must not raise.
  if (reload_) reload_->EndReloadBatch();
}

bool AskLoadFromUnsavedFile(IcvBaseManager* manager, WideStringView fileName) {
  auto query = GetHostService<IpwLoadFromUnsavedFileQuery>(manager, services::kUnsavedFileQuery);
  if (!query) return false;
  VARIANT_BOOL yes = VARIANT_FALSE;
  SafeCallCheck(query->LoadFromUnsavedFile(BString(fileName).Get(), &yes));
  return yes != VARIANT_FALSE;
}

ComPtr<IpwProjectUpdate> GetBrokerObject(IcvBaseManager* manager) {
  auto broker = GetObjectBroker(manager);
  if (!broker) return nullptr;
  ComPtr<IUnknown> object;
  SafeCallCheck(broker->GetObject(IpwProjectUpdate::iid, -1, object.Put()));
  return CastHostObject<IpwProjectUpdate>(object.Get());
}

}  // namespace pw::project
