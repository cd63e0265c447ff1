/*
 * Implements a project node that keeps its data either in a file of its own or inside its parent's
 * data. The constructor picks the storage once, and the other methods branch on whether
 * FileStorage() answers it. Loads, saves and renames run through that storage; Load, Save and
 * Unload add the project service, the extender and the configuration keys around it. Shared
 * counters for reloading, unloading, saving to another name and saving the unsaved copy tell
 * nested calls what is running. The interface methods near the end wrap the plain ones in
 * SafeCall, so a raised error leaves as an HRESULT.
 */
#include "project/storage/project_node.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "core/files/file_utils.h"
#include "core/host/host_services.h"
#include "core/options/options_tree.h"
#include "core/options/options_xml_storage.h"
#include "platform/automation/bstr.h"
#include "platform/automation/out_params.h"
#include "platform/com/safecall.h"
#include "platform/rtl/strings.h"
#include "project/actions/action_tables.h"
#include "project/actions/project_actions.h"
#include "project/nodes/companions.h"
#include "project/nodes/dialogs.h"
#include "project/nodes/node_helpers.h"
#include "project/nodes/observers.h"
#include "project/nodes/project_helpers.h"
#include "project/nodes/small_services.h"
#include "project/storage/node_file_helpers.h"
#include "project/storage/node_storage.h"
#include "project/storage/shared_files.h"
#include "platform/rtl/update_scope.h"

namespace pw::project {

namespace {

// A null object, a failed query and a query that yields nothing all raise the same error, so
// callers may use the result without testing it.
ComPtr<IcvOptionsNode> AsOptionsNode(IUnknown* object) {
  ComPtr<IcvOptionsNode> node;
  if (!object || Failed(object->QueryInterface(IcvOptionsNode::iid, node.PutVoid())) || !node)
    throw EOleSysError(u"The entry is not an options node.", E_INVALIDARG);
  return node;
}

// The project-node actions a node serves: Save, Save As, Properties, Reload.
const GUID& ActionKey(std::size_t index) { return NodeActions()[index].Key; }
// These are positions in the NodeActions() table. Registration, ExecuteAction and UpdateAction all
// compare keys taken through them, so a reordering of that table has to be matched here.
constexpr std::size_t kSaveAction = 2, kSaveAsAction = 3, kPropertiesAction = 4, kReloadAction = 5;

// A node stored in its parent offers Save alone, which SaveAction passes to the nearest persistent
// parent. DoInitialize registers this list and DoFinalize builds it again to unregister, so both
// calls must get the same answer for one node.
std::vector<GUID> HandledActions(bool fileStorage) {
  if (!fileStorage) return {ActionKey(kSaveAction)};
  return {ActionKey(kSaveAction), ActionKey(kSaveAsAction), ActionKey(kPropertiesAction), ActionKey(kReloadAction)};
}

// The menu a persistent node fills for its context.
constexpr GUID kNodeContextMenu = MakeGuid("{05F2D106-C156-4279-B995-B8A431F87F86}");

}  // namespace

TpwProjectNode::TpwProjectNode(IpwProjectNode* parent, const GUID& typeKey, const GUID& key, std::uint8_t storageKind)
    : Implements(parent, typeKey, key) {
  if (storageKind == kFileStorageKind) storage_ = std::make_unique<TpwNodeFileStorage>(this);
  else if (storageKind == kParentStorageKind) storage_ = std::make_unique<TpwNodeVirtualStorage>(this);
  else throw EOleSysError(u"Unknown storage kind.", E_INVALIDARG);
  // This runs while the node is still being constructed: a virtual call the storage makes on the
  // node now reaches this class's override at most, not one of a derived node.
  storage_->Initialize();
}

// The storage holds a plain pointer to this node, so it is destroyed first, while the node's other
// members still exist.
TpwProjectNode::~TpwProjectNode() { storage_.reset(); }

// The cast doubles as the test of the storage kind: nil means the node is stored in its parent,
// and callers choose their branch by that.
TpwNodeFileStorage* TpwProjectNode::FileStorage() const { return dynamic_cast<TpwNodeFileStorage*>(storage_.get()); }
TpwNodeVirtualStorage* TpwProjectNode::VirtualStorage() const {
  return dynamic_cast<TpwNodeVirtualStorage*>(storage_.get());
}

WideString TpwProjectNode::FileName() const {
  auto file = FileStorage();
  return file ? file->FileName() : WideString();
}

// Answers interfaces by storage kind, so outside code can query for one to learn how the node is
// kept: the file interfaces are hidden on a parent-stored node and the parent-stored ones on a
// file node. The rest goes to the inherited lookup.
void* TpwProjectNode::GetInterface(const IID& riid) noexcept {
  const bool file = FileStorage() != nullptr;
  if (riid == IpwProjectNode::iid || riid == IcvKeyItem::iid)
    return static_cast<IpwProjectNode*>(static_cast<IpwProjectNodeInternal*>(this));
  if ((riid == IpwPersistentProjectNode::iid || riid == IpwFileNode::iid || riid == IpwUnsavedCopySave::iid) && !file)
    return nullptr;
  if ((riid == IpwParentStoredNode::iid || riid == IpwParentStoredMarker::iid) && file) return nullptr;
  return Implements::GetInterface(riid);
}

// ---- Data and checks

bool TpwProjectNode::HasModifiedData() {
  // Only data format 0 is asked for changes in its options data. A format 1 node also has a data
  // node, but it answers False here and relies on the other checks of IsModified.
  if (GetDataFormat() != 0) return false;
  auto data = DataNode();
  if (!data) return false;
  WordBool modified = 0;
  SafeCallCheck(data->IsModified(&modified));
  return modified != 0;
}

ComPtr<IcvOptionsNode> TpwProjectNode::DataNode() {
  // Formats 0 and 1 have options data; higher formats get nil without asking the storage, so
  // callers have to test the result.
  if (GetDataFormat() > 1) return nullptr;
  return storage_->GetDataNode();
}

ComPtr<IcvOptionsNode> TpwProjectNode::Settings() {
  auto data = DataNode();
  if (!data) return nullptr;
  ComPtr<IcvOptionsNode> settings;
  SafeCallCheck(data->GetNode(u"Settings", settings.Put()));
  return settings;
}

WideString TpwProjectNode::GetSignature() { return GuidToWideString(TypeKey()); }
WideString TpwProjectNode::GetDataVersion() { return GetHostVersionText(Manager()); }

ComPtr<IcvOptionsReader> TpwProjectNode::CreateOptionsReader(WideStringView fileName) {
  return CreateOptionsXmlReader(fileName, true);
}

// A missing signature reads as empty text and is compared like any other. On a mismatch the node's
// error is set before False is returned, which is where Reload finds the reason it shows.
bool TpwProjectNode::CheckSignature(IcvOptionsNode* data) {
  WideString stored;
  SafeCallCheck(PropertiesOf(data)->GetString(u"Signature", u"", &stored));
  if (SameTextIgnoringCase(stored, GetSignature())) return true;
  SetNodeError(kErrInvalidFormat,
               BString(WideFormat(u"Invalid format of %s data.", {GetNodeTypeName(Manager(), AsNode())})).Get());
  return false;
}

bool TpwProjectNode::CheckDataVersion(IcvOptionsNode* data, bool& flag) {
  WideString stored;
  SafeCallCheck(PropertiesOf(data)->GetString(u"Version", u"", &stored));
  return CheckVersionText(stored, flag);
}

namespace {
// A property that is not there reads as empty text, so the reader checks treat missing values just
// as the checks on options data do.
WideString ReaderText(IcvXMLDataReader* reader, WideStringView name) {
  OleVariant value;
  SafeCallCheck(reader->FindPropertyValue(name, OleVariant(u""), &value));
  return value.AsString();
}
}  // namespace

bool TpwProjectNode::CheckReaderSignature(IcvXMLDataReader* reader) {
  if (SameTextIgnoringCase(ReaderText(reader, u"Signature"), GetSignature())) return true;
  SetNodeError(kErrInvalidFormat,
               BString(WideFormat(u"Invalid format of %s data.", {GetNodeTypeName(Manager(), AsNode())})).Get());
  return false;
}

bool TpwProjectNode::CheckDataVersion(IcvXMLDataReader* reader, bool& flag) {
  return CheckVersionText(ReaderText(reader, u"Version"), flag);
}

// The counterpart of Load for a node read through an XML reader. It takes nothing from the reader
// itself; it only marks the node as loaded and tells the extender, unless a reload is running.
bool TpwProjectNode::LoadFromReader(IcvXMLDataReader*) {
  unloadCount_ = 0;
  if (extender_ && ReloadCount() == 0) SafeCallCheck(extender_->AfterLoad());
  return true;
}

std::int32_t TpwProjectNode::WriteHeader(IcvDataWriter* writer) {
  SafeCallCheck(writer->WriteString(u"Signature", GetSignature()));
  SafeCallCheck(writer->WriteString(u"Version", GetDataVersion()));
  return 0;
}

// The order matters: the extender prepares before writing begins, and the header's properties are
// flushed before the data follows. A non-zero result from WriteHeader or WriteData returns without
// EndWrite, so the caller must not take the output as complete.
std::int32_t TpwProjectNode::SaveToWriter(IcvDataWriter* writer) {
  if (extender_) SafeCallCheck(extender_->BeforeWrite());
  SafeCallCheck(writer->BeginWrite());
  std::int32_t result = WriteHeader(writer);
  if (result != 0) return result;
  SafeCallCheck(writer->FlushProp());
  result = WriteData(writer);
  if (result != 0) return result;
  SafeCallCheck(writer->EndWrite());
  return 0;
}

bool TpwProjectNode::CheckVersionText(const WideString& stored, bool& flag) {
  std::int32_t verdict = project::CheckVersionText(stored, GetDataVersion());
  // The flag is cleared as soon as a version is stored, even one that is then refused. With no
  // stored version it keeps the caller's value, so the caller has to set it before the call.
  if (!stored.empty()) flag = false;
  if (verdict == kVersionOk) return true;
  SetNodeError(verdict, BString(verdict == kVersionNewer ? u"Newer version of the data format."
                                                         : u"Unknown version of the data format.")
                            .Get());
  return false;
}

// ---- Load, save, unload

bool TpwProjectNode::Load() {
  // Ends the unloaded state that UnloadData began; until then CanSave, CanReload and IsModified
  // answer False.
  unloadCount_ = 0;
  if (GetDataFormat() == 0) {
    if (auto service = GetProjectService(Manager())) SafeCallCheck(service->BeforeLoad(AsNode()));
  }
  if (auto data = DataNode()) {
    WideString current = GetDataVersion(), stored;
    auto properties = PropertiesOf(data.Get());
    // The current version is the default, so data without a version compares equal and is not
    // written to. Only a different stored version is replaced: with "2.0" current, a stored "1.0"
    // becomes "2.0", while a missing one stays missing until Save.
    SafeCallCheck(properties->GetString(u"Version", current, &stored));
    if (!SameTextIgnoringCase(stored, current)) SafeCallCheck(properties->SetString(u"Version", current));
  }
  if (extender_ && ReloadCount() == 0) SafeCallCheck(extender_->AfterLoad());
  return true;
}

// Brings the data up to date before it is written: the project service first, then the changed
// configuration keys, the extender, and last the signature and version. A failing step raises, so
// the later steps do not run, but what earlier steps stored stays in the data.
std::int32_t TpwProjectNode::Save() {
  if (GetDataFormat() == 0) {
    if (auto service = GetProjectService(Manager())) SafeCallCheck(service->BeforeSave(AsNode()));
  }
  if (config_) {
    for (const GUID& key : GetConfigKeys())
      if (ConfigKeyModified(key)) StoreConfigKey(key);
  }
  // While the unsaved copy is being written the extender gets SaveUnsaved instead of Save, so it
  // can tell a copy from a real save.
  if (extender_) SafeCallCheck(unsavedDepth_ == 0 ? extender_->Save() : extender_->SaveUnsaved());
  if (auto data = DataNode()) {
    auto properties = PropertiesOf(data.Get());
    SafeCallCheck(properties->SetString(u"Signature", GetSignature()));
    SafeCallCheck(properties->SetString(u"Version", GetDataVersion()));
  }
  return 0;
}

void TpwProjectNode::Unload() {
  if (GetDataFormat() == 0) {
    if (auto service = GetProjectService(Manager())) SafeCallCheck(service->NodeUnloaded(AsNode()));
  }
  // During a reload the extender hears neither Unload nor the later AfterLoad, so it does not see
  // a reload as the end of the node. The argument tells it whether the node is being finalized.
  if (extender_ && ReloadCount() == 0) SafeCallCheck(extender_->Unload(ToWordBool(Finalizing())));
}

namespace {

// Sorted ignoring case, one entry per name.
void AddUnique(std::vector<WideString>& list, WideString name) {
  // The search needs the list sorted by this same comparison, so callers start from an empty list
  // or one filled here. The order also puts "/p/a" before "/p/a/b"; DeleteRemovedFiles walks the
  // folders backwards, so an inner folder is tried before the one around it.
  auto at = std::lower_bound(list.begin(), list.end(), name, IgnoringCaseLess{});
  if (at != list.end() && SameTextIgnoringCase(*at, name)) return;
  list.insert(at, std::move(name));
}

}  // namespace

// Removes the listed files as far as the parent project allows, then the folders this left empty.
// The first argument may be any node, since its parent project is looked up here. Without a status
// the messages are collected and dropped.
void DeleteRemovedFiles(IpwProjectNode* project, const std::vector<WideString>& files,
                        const std::vector<WideString>& folders, TStatus* status, bool afterSave) {
  TStatus unheard;
  TStatus& said = status ? *status : unheard;
  const ComPtr<IpwProjectNode> parentProject = FindParentProject(project);
  auto veto = QueryAs<IpwProjectFileRemoval>(parentProject.Get());
  VARIANT_BOOL checks = VARIANT_FALSE;
  // A project that fails to say whether it checks removals is taken as one that does. Each file
  // then needs a clear permission: a failed or negative answer keeps it and the loop goes on with
  // the next file.
  if (veto && Failed(veto->ChecksFileRemoval(&checks))) checks = VARIANT_TRUE;
  const WideString projectFile = parentProject ? GetStorageFileName(parentProject.Get()) : WideString();
  TLeavingFile how;
  // Normalized as text only, without touching the disk: "/p/x/../a" becomes "/p/a". When the
  // project has no file name, the field keeps its default.
  if (!projectFile.empty()) how.project = std::filesystem::path(WideToUtf8(projectFile)).lexically_normal();
  how.afterSave = afterSave;
  for (const auto& file : files) {
    if (checks) {
      VARIANT_BOOL allowed = VARIANT_FALSE;
      if (Failed(veto->MayRemoveFile(BString(file).Get(), &allowed)) || !allowed) continue;
    }
    RemoveLeavingFile(WideToUtf8(file), how, said);
  }
  // A folder that is missing or not empty stays; one the removal emptied goes, and that is said.
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
    if (::rmdir(WideToUtf8(*folder).c_str()) == 0)
      said.Add(u"The folder '" + *folder + u"' held nothing but the removed item's files; it is removed too.");
}

// Ends the project's hold on files of removed items. Each file is forgotten even when it is to
// stay on the disk, and this happens before any deletion. A non-empty answer is a message for the
// user and goes to the status.
void LetRemovedFilesGo(IpwProjectNode* project, const std::vector<WideString>& files,
                       const std::vector<WideString>& folders, bool deleteFiles, TStatus& status) {
  const WideString projectFile = GetStorageFileName(project);
  if (!projectFile.empty()) {
    const std::filesystem::path projectPath = std::filesystem::path(WideToUtf8(projectFile)).lexically_normal();
    for (const auto& file : files)
      if (const std::string kept = ForgetTakingProject(projectPath, WideToUtf8(file)); !kept.empty()) status.Add(kept);
  }
  if (deleteFiles) DeleteRemovedFiles(project, files, folders, &status, true);
}

// Walks the node and everything below it. A node that is not a TpwProjectNode adds nothing itself,
// but its children are still visited; the callback returns true so that the walk does not stop
// early. Both lists must be sorted as AddUnique leaves them.
void CollectRemovedNodeFiles(IpwProjectNode* node, std::vector<WideString>& files, std::vector<WideString>& folders) {
  if (!node) return;
  if (auto internal = QueryAs<IpwProjectNodeInternal>(node))
    if (auto* stored = dynamic_cast<TpwProjectNode*>(static_cast<TpwBaseProjectNode*>(internal.Get())))
      stored->CollectStorageFiles(files, folders);
  ForEachChild(node, [&](IpwProjectNode* child) {
    CollectRemovedNodeFiles(child, files, folders);
    return true;
  });
}

void TpwProjectNode::CollectStorageFiles(std::vector<WideString>& files, std::vector<WideString>& folders) {
  auto file = FileStorage();
  // Nothing is collected for a parent-stored node or a blank file name, so neither can put an
  // empty path on the list of files to delete.
  if (!file || WideTrim(file->FileName()).empty()) return;
  AddUnique(files, file->FileName());
  // An unsaved copy goes with the file it belongs to: left behind, it would be offered to the
  // next item that takes the same file name.
  WideString copy = file->FileName() + WideString(kUnsavedCopySuffix);
  if (FileExistsName(copy)) AddUnique(files, std::move(copy));
  // The folder is only a candidate: it is removed later by rmdir, which refuses a folder that
  // still holds anything.
  WideString folder = RemoveTrailingDelimiter(WideExtractFilePath(file->FileName()));
  if (!folder.empty()) AddUnique(folders, std::move(folder));
}

// Takes the node's data away and, when the node is being finalized, its files too. The names are
// collected and the broker is told while the data is still there; the files go only after the data
// is released. If a step raises, the data is released all the same, but no file is deleted and the
// modified mark stays.
void TpwProjectNode::UnloadData() {
  ++unloadCount_;
  {
    TUpdateScope update(*this);
    // Reload and LoadItemData come through here as well and need the file to stay, so the removal
    // depends on this flag. It is read once, so collecting and deleting follow the same decision.
    const bool removing = Finalizing();
    std::vector<WideString> files, folders;
    try {
      if (removing) {
        CollectStorageFiles(files, folders);
        if (auto broker = GetBrokerObject(Manager())) {
          auto list = MakeObject<TpwStringCollection>(files);
          SafeCallCheck(broker->NodeFilesRemoved(AsNode(), list.Get()));
        }
      }
      Unload();
    } catch (...) {
      storage_->ReleaseData();
      throw;
    }
    storage_->ReleaseData();
    if (removing) DeleteRemovedFiles(AsNode(), files, folders);
  }
  ResetModified();
}

// Shows the text on the parent's entry for this node, as property 1. This is best effort: where
// there is no container, entry or property owner it returns quietly, so a failed reload does not
// also raise from here.
void TpwProjectNode::ReportReloadError(WideStringView text) {
  auto container = QueryAs<IpwProjectNodeContainer>(Parent());
  if (!container) return;
  ComPtr<IUnknown> entry;
  OleVariant value;
  if (Failed(container->GetChildEntry(AsNode(), entry.Put(), value.Put())) || !entry) return;
  auto owner = QueryAs<IpwPropertyObjectOwner>(entry.Get());
  if (!owner) return;
  owner->SetPropertyValue(1, OleVariant(text).Get());
}

// Unloads the node and loads it again from the same file. The source control calls, the notices
// and the reload count are paired around the work, also when the load fails or raises. A node that
// is already unloaded skips the work and answers False, but the notices are still sent.
bool TpwProjectNode::Reload() {
  IcvBaseManager* manager = Manager();
  // Holds a reference for the whole call, so a listener that lets go of the node during a notice
  // cannot destroy it in the middle of the reload.
  ComPtr<IpwProjectNode> self(AsNode());
  auto scc = GetSccSupportManager(manager);
  if (scc) SafeCallCheck(scc->BeginReload(self.Get()));
  NotifyBeforeReload(manager, self.Get());
  // Raised before UnloadData, because Unload and Load look at it to leave the extender alone, and
  // IsModified and CanSave answer False while it is above zero.
  SetReloadCount(ReloadCount() + 1);
  bool ok = false;
  // Kept aside so that the same configuration can be put back after a successful load; its keys
  // are then read again, since the node's values now come from the file.
  ComPtr<IUnknown> config = config_;
  if (unloadCount_ == 0) {
    // Taken before the unload, so the load does not depend on what the storage still holds after
    // releasing its data.
    WideString name = FileName();
    {
      TUpdateScope update(*this);
      try {
        UnloadData();
        DoChanged(false);
        ok = ReloadFromFileName(name, false);
      } catch (...) {
        ok = false;
      }
    }
    if (!ok) {
      WideString message = WideTrim(ErrorMessage());
      // A reason is added only when the node has both an error code and a message, as in "Reload
      // error. [Newer version of the data format.]"; otherwise the plain text stands alone.
      WideString text = message.empty() || ErrorCode() == 0 ? WideString(u"Reload error.")
                                                            : WideFormat(u"%s [%s]", {u"Reload error.", message});
      ReportReloadError(text);
    }
  }
  SetReloadCount(ReloadCount() - 1);
  NotifyAfterReload(manager, self.Get());
  if (ok) {
    config_ = config;
    if (config_)
      for (const GUID& key : GetConfigKeys()) ReadConfigKey(key);
  }
  if (scc) SafeCallCheck(scc->EndReload(self.Get()));
  if (ok) SendNodeChanged();
  return ok;
}

bool TpwProjectNode::ReloadFromFileName(WideStringView fileName, bool quiet, bool createMissing) {
  auto file = FileStorage();
  return file && file->LoadFromFile(fileName, quiet, createMissing);
}

std::int32_t TpwProjectNode::SaveToOwnFileResult() {
  auto file = FileStorage();
  if (!file) return 1;
  return file->SaveToFile(file->FileName(), false);
}

std::int32_t TpwProjectNode::SaveNodeResult() { return FileStorage() ? SaveToOwnFileResult() : 1; }

// Writes the node to another file as a copy. The node's own file name is refused with 1. While the
// count is raised, IsSavingToNewFile, GetNewFileName and GetOldFileName answer for this save; the
// names stay in their members afterwards but are no longer given out.
std::int32_t TpwProjectNode::SaveToNewFileName(WideStringView fileName, bool flag) {
  auto file = FileStorage();
  if (!file || SameFileName(file->FileName(), fileName)) return 1;
  ++saveAsCount_;
  oldFileName_ = file->FileName();
  newFileName_ = WideString(fileName);
  saveAsFlag_ = flag;
  std::int32_t result = 1;
  try {
    TUpdateScope update(*this);
    result = file->SaveToFile(fileName, true);
  } catch (...) {
    --saveAsCount_;
    throw;
  }
  --saveAsCount_;
  return result;
}

// Saves to the default file name: as a normal save when that is already the node's own file,
// otherwise as a copy. A node without a file, or without a default name, is written to saveTarget_
// with force, or gets 1 when there is none.
std::int32_t TpwProjectNode::SaveToDefaultFileResult(bool flag) {
  ++saveAsCount_;
  saveAsFlag_ = flag;
  // Lowers the count on each way out, since the method has several returns and a save may raise.
  struct Lower {
    std::int32_t& count;
    ~Lower() { --count; }
  } lower{saveAsCount_};
  auto file = FileStorage();
  if (file) {
    oldFileName_ = file->FileName();
    newFileName_ = GetDefaultNodeFileName(Manager(), AsNode());
  } else {
    oldFileName_.clear();
    newFileName_.clear();
  }
  if (!newFileName_.empty() && file) {
    if (SameFileName(newFileName_, file->FileName())) return SaveToOwnFileResult();
    TUpdateScope update(*this);
    return file->SaveToFile(newFileName_, true);
  }
  return saveTarget_ ? storage_->SaveToDataNode(saveTarget_.Get(), true) : 1;
}

// The node and its file storage count separately: the node's count selects the extender's
// SaveUnsaved, the storage's count belongs to its own writing. Both have to be raised and lowered
// together.
void TpwProjectNode::BeginUnsavedSave() {
  ++unsavedDepth_;
  if (auto file = FileStorage()) file->BeginUnsavedSave();
}
void TpwProjectNode::EndUnsavedSave() {
  // An end without a matching begin is ignored; a negative count would make the next begin land on
  // zero and pass for a normal save.
  if (unsavedDepth_ > 0) --unsavedDepth_;
  if (auto file = FileStorage()) file->EndUnsavedSave();
}

// ---- Actions

bool TpwProjectNode::CanSave() {
  if (ReloadCount() > 0 || unloadCount_ > 0) return false;
  return IsModified();
}

bool TpwProjectNode::SaveAction() {
  // The data of a parent-stored node lies in a file further up, so saving it means saving the
  // nearest persistent parent. Without such a parent the answer is False.
  if (!FileStorage()) {
    auto owner = GetParentPersistentNode(AsNode());
    return owner && Succeeded(owner->SaveNode());
  }
  return SaveNodeResult() == 0;
}

bool TpwProjectNode::CanSaveAs() {
  return ReloadCount() == 0 && unloadCount_ == 0 && FileStorage() && !FileName().empty() &&
         IsHostInteractive(Manager());
}

bool TpwProjectNode::SaveAs() {
  auto file = FileStorage();
  if (!file || !Manager()) return false;
  WideString chosen = file->FileName();
  if (!ShowSaveAsDialog(Manager(), AsNode(), chosen, FileExtension(chosen), false)) return false;
  // Not a copy: the node moves to the chosen file. SaveToNewFileName passes true instead and
  // leaves the node where it is.
  return file->SaveToFile(chosen, false) == 0;
}

bool TpwProjectNode::CanShowProperties() {
  if (ReloadCount() > 0 || unloadCount_ > 0) return false;
  auto service = GetProjectService(Manager());
  VARIANT_BOOL result = VARIANT_FALSE;
  return service && Succeeded(service->CanShowProperties(AsNode(), &result)) && result;
}

void TpwProjectNode::ShowNodeProperties() {
  if (auto service = GetProjectService(Manager())) SafeCallCheck(service->ShowProperties(AsNode()));
}

bool TpwProjectNode::CanReload() {
  return ReloadCount() == 0 && unloadCount_ == 0 && HasNotReloadedMark(AsNode()) && IsHostInteractive(Manager());
}

// ---- Context menu and file names

void TpwProjectNode::CollectMenuKeys(std::vector<GUID>& keys) {
  if (!FileStorage()) return;
  GUID scc = GetSourceControlMenuKey(Manager(), AsNode());
  if (scc != GUID_NULL) keys.push_back(scc);
  if (HasNotReloadedMark(AsNode())) keys.push_back(ActionKey(kReloadAction));
}

ComPtr<IpwMenu> TpwProjectNode::GetContextMenu() {
  std::vector<GUID> keys;
  CollectMenuKeys(keys);
  // No keys means no menu at all, so an empty one is neither created nor shown.
  if (keys.empty()) return nullptr;
  auto menu = GetOrCreateMenu(Manager(), GUID_NULL, kNodeContextMenu);
  if (menu) FillMenuWithActions(Manager(), menu.Get(), keys, {});
  return menu;
}

// Gathers the node's own file and those the extender names, in that order. Blank names are
// skipped, and so are names that differ only in case from one already in the list.
void TpwProjectNode::FillStringCollection(std::vector<WideString>& list) {
  auto add = [&](WideString name) {
    if (WideTrim(name).empty()) return;
    for (const auto& item : list)
      if (SameTextIgnoringCase(item, name)) return;
    list.push_back(std::move(name));
  };
  if (FileStorage()) add(GetStorageFileName(AsNode()));
  if (!extender_) return;
  ComPtr<IpwStringCollection> files;
  SafeCallCheck(extender_->GetFileNames(files.Put()));
  std::int32_t count = 0;
  if (files) SafeCallCheck(files->GetCount(&count));
  for (std::int32_t i = 0; i < count; ++i) {
    BString file;
    SafeCallCheck(files->GetItem(i, file.Put()));
    add(WideString(file.Str()));
  }
}

ComPtr<IpwStringCollection> TpwProjectNode::GetStringCollection() {
  std::vector<WideString> list;
  FillStringCollection(list);
  // std::unique drops only neighbours, so the list is sorted first, with a comparison that ignores
  // case in the same way. This also catches duplicates that were put into the list without the
  // check in FillStringCollection.
  std::stable_sort(list.begin(), list.end(), IgnoringCaseLess{});
  list.erase(std::unique(list.begin(), list.end(), IgnoringCaseEqual{}), list.end());
  return MakeObject<TpwStringCollection>(std::move(list));
}

// ---- Overrides of the base node

void TpwProjectNode::DoChanged(bool notify) {
  TpwBaseProjectNode::DoChanged(notify);
  if (FileStorage() || IsUpdating()) return;
  if (auto owner = GetParentPersistentNode(AsNode())) SafeCallCheck(owner->SetModified(VARIANT_TRUE));
  for (auto p = ComPtr<IpwProjectNode>(Parent()); p; p = NodeParent(p.Get())) {
    if (auto stored = QueryAs<IpwParentStoredNode>(p.Get())) stored->MarkChanged();
  }
}

// Asks one source after another and stops asking once one reports a change. A parent-stored node
// does not look into its options data, which is part of its parent's. The project service and the
// configuration keys count only for data format 0, the extender for every format.
bool TpwProjectNode::IsModified() {
  if (ReloadCount() > 0 || unloadCount_ > 0) return false;
  bool modified = false;
  if (FileStorage()) modified = TpwBaseProjectNode::IsModified() || HasModifiedData();
  else if (VirtualStorage()) modified = TpwBaseProjectNode::IsModified();
  if (!modified && GetDataFormat() == 0) {
    if (auto service = GetProjectService(Manager())) {
      VARIANT_BOOL unsaved = VARIANT_FALSE;
      SafeCallCheck(service->HasUnsavedChanges(AsNode(), &unsaved));
      modified = unsaved != VARIANT_FALSE;
    }
    for (const GUID& key : GetConfigKeys()) {
      if (modified) break;
      modified = ConfigKeyModified(key);
    }
  }
  if (!modified && extender_) {
    VARIANT_BOOL extended = VARIANT_FALSE;
    SafeCallCheck(extender_->IsModified(&extended));
    modified = extended != VARIANT_FALSE;
  }
  return modified;
}

std::uint8_t TpwProjectNode::GetStorageType() { return FileStorage() ? 1 : TpwBaseProjectNode::GetStorageType(); }

bool TpwProjectNode::ValidateName(WideString& newName, bool allowCorrection) {
  // The order matters: the base check may correct the name, and the storage then has to test the
  // name that will really be used.
  return TpwBaseProjectNode::ValidateName(newName, allowCorrection) && storage_->ValidateRename(newName);
}

// The file is renamed first, and the base class hears of the new name only once that worked. On a
// failure the old name is put back and the error goes on to the caller, so name and file stay in
// step.
void TpwProjectNode::NameChanged(const WideString& oldName, const WideString& newName) {
  try {
    storage_->ApplyRename(oldName, newName);
  } catch (...) {
    // The file stays where it was, and so does the name.
    {
      TUpdateScope update(*this);
      ChangeName(oldName);
    }
    throw;
  }
  TpwBaseProjectNode::NameChanged(oldName, newName);
}

OleVariant TpwProjectNode::Attribute(std::int32_t id) {
  auto file = FileStorage();
  switch (id) {
    case 0: return OleVariant(file ? file->FileName() : WideString());
    case 2:
      if (file) return OleVariant(file->IsFileReadOnly());
      // A parent-stored node is as read-only as the file it is kept in, so the question goes to
      // the nearest persistent parent; with none, the answer is False.
      if (auto owner = GetParentPersistentNode(AsNode())) {
        OleVariant value;
        SafeCallCheck(owner->GetAttribute(2, value.Put()));
        return value;
      }
      return OleVariant(false);
    case 3:
      if (GetDataFormat() != 0) return OleVariant();
      return OleVariant(static_cast<IUnknown*>(static_cast<IpwNodeSettingsSource*>(this)));
    case 7:
      if (file) return OleVariant(true);
      break;
    default: break;
  }
  return TpwBaseProjectNode::Attribute(id);
}

// Adds two properties after the inherited ones and remembers their positions: with 5 inherited,
// the storage name gets 5, the comment 6, and the count is 7. CreatePropertyObject and
// GetPropertyValue compare against these, so the count has to be asked first.
std::int32_t TpwProjectNode::PropertyCount() {
  std::int32_t count = TpwBaseProjectNode::PropertyCount();
  if (!FileStorage()) return count;
  storageNameIndex_ = count;
  commentIndex_ = count + 1;
  return count + 2;
}

ComPtr<IpwPropertyObject> TpwProjectNode::CreatePropertyObject(std::int32_t index) {
  if (index >= 0 && (index == storageNameIndex_ || index == commentIndex_)) {
    IpwPropertyObjectOwner* owner = Manager() ? static_cast<IpwPropertyObjectOwner*>(this) : nullptr;
    const bool storage = index == storageNameIndex_;
    return MakeObject<TpwPropertyObject>(
        storage ? &TpwPropertyTexts::StorageName : &TpwPropertyTexts::Comment, &TpwPropertyTexts::General,
        storage ? &TpwPropertyTexts::StorageNameDescription : &TpwPropertyTexts::CommentDescription, true, index,
        owner);
  }
  return TpwBaseProjectNode::CreatePropertyObject(index);
}

void TpwProjectNode::GetPropertyValue(std::int32_t index, VARIANT* value) {
  if (index < 0 || (index != storageNameIndex_ && index != commentIndex_)) {
    TpwBaseProjectNode::GetPropertyValue(index, value);
    return;
  }
  if (!value) throw EOleSysError(u"Invalid pointer", E_POINTER);
  // The value is built before the caller's variant is touched, so an error here leaves that
  // variant as it was. VariantInit does not free earlier contents: the caller passes an empty
  // variant and owns the result.
  OleVariant v = index == storageNameIndex_ ? OleVariant(GetStorageFileName(AsNode())) : Attribute(5);
  VariantInit(value);
  *value = v.Detach();
}

// The base comes first. Actions and events are set up only where the host offers the service, and
// actionsRegistered_ records the first of these so that DoFinalize undoes only what was done.
void TpwProjectNode::DoInitialize(IcvBaseManager* manager) {
  TpwBaseProjectNode::DoInitialize(manager);
  if (manager && GetHostService<IUnknown>(manager, services::kActions)) {
    auto keys = HandledActions(FileStorage() != nullptr);
    RegisterContextActions(manager, InstanceKey(), keys, static_cast<IpwProjectActionHandler*>(this));
    actionsRegistered_ = true;
  }
  if (manager && GetObjectBroker(manager)) {
    auto provider = MakeObject<TpwProjectNodeEventProvider>();
    SafeCallCheck(provider->Connect(manager, static_cast<IpwProjectNodeEventProviderOwner*>(this)));
    eventProvider_ = provider;
  }
  if (auto extender = CreateExtender()) {
    SafeCallCheck(extender->Initialize(manager, AsNode()));
    // Stored only after Initialize succeeded; if that raises, the node has no extender and
    // DoFinalize will not finalize one that never started.
    extender_ = std::move(extender);
  }
}

// Takes the node down in the reverse direction: actions and events first, so no call arrives from
// them while the data goes, then the data, the extender and the base. The raised count makes
// IsModified answer False from the start.
void TpwProjectNode::DoFinalize() {
  ++unloadCount_;
  if (actionsRegistered_ && Manager()) {
    actionsRegistered_ = false;
    auto keys = HandledActions(FileStorage() != nullptr);
    UnregisterContextActions(Manager(), InstanceKey(), keys);
  }
  // The provider holds the node: it lets go here.
  if (auto provider = std::move(eventProvider_)) SafeCallCheck(provider->Disconnect());
  // Must come before the extender is let go, because Unload still tells it that the node is being
  // finalized.
  UnloadData();
  if (auto extender = std::move(extender_)) SafeCallCheck(extender->Finalize());
  TpwBaseProjectNode::DoFinalize();
}

// ---- Interface methods

HRESULT TpwProjectNode::GetModified(VARIANT_BOOL* modified) {
  return SafeCall([&] { *modified = IsModified() ? VARIANT_TRUE : VARIANT_FALSE; });
}
HRESULT TpwProjectNode::SetModified(VARIANT_BOOL modified) {
  return SafeCall([&] {
    if (modified) DoChanged(false);
    else ResetModified();
  });
}
HRESULT TpwProjectNode::SaveNode() {
  return SafeCall([&] {
    // Any non-zero result becomes an error for the caller, including 2, where the user cancelled
    // at the read-only question.
    if (SaveNodeResult() == 0) return;
    // The writer's reason first, where the write failed.
    WideString text = FileStorage() ? FileStorage()->SaveFailure() : WideString();
    // Joins the two sentences: a reason that ends in a full stop gets a space, and "Disk full"
    // becomes "Disk full. The element was not saved."
    if (!text.empty()) text += text.ends_with(u'.') ? u" " : u". ";
    throw EOleSysError(text + u"The element was not saved.", E_FAIL);
  });
}
HRESULT TpwProjectNode::LoadItemData(IUnknown* entry, VARIANT_BOOL* loaded) {
  return SafeCall([&] {
    auto node = AsOptionsNode(entry);
    ComPtr<IcvOptionsNode> data;
    SafeCallCheck(node->GetNode(u"Item Data", data.Put()));
    // Comes after the entry and its "Item Data" have been found, so a wrong entry raises while the
    // node still has its old data.
    UnloadData();
    // For a file node the entry holds creation information that leads to its file; for a
    // parent-stored node it holds the data itself.
    bool ok = FileStorage() ? CreateFromInfo(Manager(), AsNode(), data.Get()) : storage_->LoadFromDataNode(data.Get());
    *loaded = ok ? VARIANT_TRUE : VARIANT_FALSE;
  });
}
HRESULT TpwProjectNode::WriteItemData(IUnknown* entry) {
  return SafeCall([&] {
    auto node = AsOptionsNode(entry);
    ComPtr<IcvOptionsNode> data;
    SafeCallCheck(node->GetNode(u"Item Data", data.Put()));
    if (FileStorage()) WriteCreationInfoFor(Manager(), AsNode(), data.Get());
  });
}
HRESULT TpwProjectNode::ReloadFromFile(BSTR fileName, VARIANT_BOOL quiet, VARIANT_BOOL* loaded) {
  return SafeCall(
      [&] { *loaded = ReloadFromFileName(BstrView(fileName), quiet != VARIANT_FALSE) ? VARIANT_TRUE : VARIANT_FALSE; });
}
HRESULT TpwProjectNode::SaveToOwnFile(std::int32_t* result) {
  return SafeCall([&] { *result = SaveToOwnFileResult(); });
}
HRESULT TpwProjectNode::SaveToNewFile(BSTR fileName, VARIANT_BOOL flag, std::int32_t* result) {
  return SafeCall([&] { *result = SaveToNewFileName(BstrView(fileName), flag != VARIANT_FALSE); });
}
HRESULT TpwProjectNode::IsSavingToNewFile(VARIANT_BOOL* result) {
  return SafeCall([&] { *result = saveAsCount_ > 0 ? VARIANT_TRUE : VARIANT_FALSE; });
}
// Both names are empty unless a save to another file runs.
HRESULT TpwProjectNode::GetNewFileName(BSTR* fileName) {
  return SafeCall([&] { *fileName = BString(saveAsCount_ > 0 ? newFileName_ : WideString()).Detach(); });
}
HRESULT TpwProjectNode::GetOldFileName(BSTR* fileName) {
  return SafeCall([&] { *fileName = BString(saveAsCount_ > 0 ? oldFileName_ : WideString()).Detach(); });
}
HRESULT TpwProjectNode::SaveToDefaultFile(VARIANT_BOOL flag, std::int32_t* result) {
  return SafeCall([&] { *result = SaveToDefaultFileResult(flag != VARIANT_FALSE); });
}
HRESULT TpwProjectNode::WriteCreationInfo(IUnknown* info) {
  return SafeCall([&] {
    if (FileStorage()) WriteCreationInfoFor(Manager(), AsNode(), AsOptionsNode(info).Get());
  });
}
HRESULT TpwProjectNode::LoadFromDataNode(IUnknown* source, VARIANT_BOOL* loaded) {
  return SafeCall([&] {
    ComPtr<IcvOptionsNode> node;
    // A nil source is let through and ends as "not loaded", while an object of the wrong kind
    // raises. SaveToDataNode is stricter and raises for a nil target too.
    if (source) node = AsOptionsNode(source);
    *loaded = storage_->LoadFromDataNode(node.Get()) ? VARIANT_TRUE : VARIANT_FALSE;
  });
}
HRESULT TpwProjectNode::SaveToDataNode(IUnknown* target, VARIANT_BOOL force, std::int32_t* result) {
  return SafeCall([&] { *result = storage_->SaveToDataNode(AsOptionsNode(target).Get(), force != VARIANT_FALSE); });
}
HRESULT TpwProjectNode::MarkChanged() {
  return SafeCall([&] { DoChanged(false); });
}
HRESULT TpwProjectNode::GetEventProvider(IUnknown** provider) {
  // The temporary pointer takes a reference of its own and hands it to the caller, who has to
  // release it. The result is nil when the host has no object broker.
  return SafeCall([&] { *provider = ComPtr<IUnknown>(eventProvider_.Get()).Detach(); });
}
HRESULT TpwProjectNode::OnEvent1(const VARIANT& arg) {
  return SafeCall([&] { EventProviderHook1(arg); });
}
HRESULT TpwProjectNode::OnEvent2(const VARIANT& arg) {
  return SafeCall([&] { EventProviderHook2(arg); });
}
HRESULT TpwProjectNode::SaveToUnsavedCopy(std::int32_t* result) {
  return SafeCall([&] {
    // Has to be paired with the end also when the save raises; otherwise later normal saves would
    // still count as saves of the unsaved copy.
    BeginUnsavedSave();
    try {
      *result = SaveToOwnFileResult();
    } catch (...) {
      EndUnsavedSave();
      throw;
    }
    EndUnsavedSave();
  });
}

// The answer says whether the action belongs to this node, not whether it worked: 0 for a known
// key even if the save or reload failed, 2 for any other.
std::int32_t TpwProjectNode::ExecuteAction(const GUID& action, const VARIANT&, VARIANT*) {
  if (action == ActionKey(kSaveAction)) {
    SaveAction();
  } else if (action == ActionKey(kSaveAsAction)) {
    SaveAs();
  } else if (action == ActionKey(kPropertiesAction)) {
    ShowNodeProperties();
  } else if (action == ActionKey(kReloadAction)) {
    Reload();
  } else {
    return 2;
  }
  return 0;
}

// A key this node does not serve returns before the action service is asked, so the state of other
// actions is left alone. Property 0 of the found action takes the enabled state.
void TpwProjectNode::UpdateAction(const GUID& action) {
  bool enabled = false;
  if (action == ActionKey(kSaveAction)) enabled = CanSave();
  else if (action == ActionKey(kSaveAsAction)) enabled = CanSaveAs();
  else if (action == ActionKey(kPropertiesAction)) enabled = CanShowProperties();
  else if (action == ActionKey(kReloadAction)) enabled = CanReload();
  else return;
  auto actions = GetHostService<IpwActionService>(Manager(), services::kActions);
  if (!actions) return;
  ComPtr<IpwAction> found;
  if (Succeeded(actions->FindAction(action, found.Put())) && found)
    SafeCallCheck(found->SetProperty(0, OleVariant(enabled).Get()));
}

HRESULT TpwProjectNode::GetStringCollection(IpwStringCollection** files) {
  return SafeCall([&] { SetOut(files, GetStringCollection()); });
}

// ---- Context menu, settings source, changes, auxiliary calls, configurations

HRESULT TpwProjectNode::GetContextMenu(IpwMenu** menu) {
  return SafeCall([&] { SetOut(menu, GetContextMenu()); });
}
HRESULT TpwProjectNode::GetProjectKey(GUID* key) {
  return SafeCall([&] { SetOutValue(key, project::GetProjectKey(AsNode())); });
}
HRESULT TpwProjectNode::GetSettings(IUnknown** settings) {
  return SafeCall([&] { SetOut(settings, Settings()); });
}
HRESULT TpwProjectNode::Changed(VARIANT_BOOL notify) {
  return SafeCall([&] { DoChanged(notify != VARIANT_FALSE); });
}
// This class knows no auxiliary queries, so the answer is False whatever is asked.
HRESULT TpwProjectNode::AuxiliaryQuery(std::int32_t, const VARIANT&, VARIANT_BOOL* result) {
  return SafeCall([&] { SetOutBool(result, false); });
}
HRESULT TpwProjectNode::AuxiliaryNotify(std::int32_t, const VARIANT&) { return S_OK; }
HRESULT TpwProjectNode::HasConfigKey(const GUID& key, VARIANT_BOOL* result) {
  return SafeCall([&] {
    auto keys = GetConfigKeys();
    SetOutBool(result, std::find(keys.begin(), keys.end(), key) != keys.end());
  });
}
HRESULT TpwProjectNode::IsConfigKeyModified(const GUID& key, VARIANT_BOOL* result) {
  return SafeCall([&] { SetOutBool(result, ConfigKeyModified(key)); });
}
HRESULT TpwProjectNode::SetConfig(IUnknown* config) {
  return SafeCall([&] { config_ = config; });
}
HRESULT TpwProjectNode::SaveConfigKey(const GUID& key) {
  return SafeCall([&] { StoreConfigKey(key); });
}
HRESULT TpwProjectNode::LoadConfigKey(const GUID& key) {
  return SafeCall([&] { ReadConfigKey(key); });
}

}  // namespace pw::project
