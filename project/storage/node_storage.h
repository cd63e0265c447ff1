// The storages of persistent nodes. TpwNodeVirtualStorage keeps a node's data inside its
// parent's data (an entry of the parent's child list); TpwNodeFileStorage keeps it in a file of
// its own: it opens the file (format and signature checks, the version rule, the unsaved-copy
// offer), saves it (also as a copy, into the unsaved copy, or to another name, which moves the
// node), moves the file when the node is renamed (the new name taken by a write that never
// replaces a file: one another program made there after the name was checked stays and the rename
// is refused naming it), watches it through a file observer and
// decides about a reload when it changed outside (snapshot of times, size and CRC-32).
//
// An item file is never lost or half written: every write goes through the options storage's
// temporary file and rename (light XML files through their writer's, own formats through the
// node); a read-only target is resolved before any write (the rename would
// replace it silently); a failed save to another name or a failed rename leaves the node bound
// to its old file, which stays where it was; a load that fails after reading leaves the storage
// closed, so no later save writes a partial tree over the file. A file that was missing when the
// node opened it is made by its first save and never put over a file that another program made
// there meanwhile (a new item of two projects in one folder, made at once): that save fails.
//
// The observer reaches the storage through a proxy that is detached under its lock before the
// storage goes, so no notice reaches a destroyed storage.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/com/interfaced_object.h"
#include "core/options/light_xml_files.h"
#include "core/options/options_intf.h"
#include "core/status.h"
#include "interfaces/ProbewrightHost.h"
#include "platform/kernel/atomic_file.h"
#include "project/storage/item_files.h"

namespace pw::project {

class TpwProjectNode;
class TpwNodeFileStorage;

class TpwNodeCustomStorage {
 public:
  explicit TpwNodeCustomStorage(TpwProjectNode* owner) : owner_(owner) {}
  virtual ~TpwNodeCustomStorage() = default;
  TpwNodeCustomStorage(const TpwNodeCustomStorage&) = delete;
  TpwNodeCustomStorage& operator=(const TpwNodeCustomStorage&) = delete;

  virtual void Initialize() {}
  virtual ComPtr<IcvOptionsNode> GetDataNode();
  virtual void ReleaseData() { data_ = nullptr; }
  virtual bool ValidateRename(WideStringView newName) { return true; }
  virtual void ApplyRename(WideStringView oldName, WideStringView newName) {}

  // The node from a data node (its "Caption" becomes the node's name); False for nil or a
  // failed load (the failure is shown, never raised).
  bool LoadFromDataNode(IcvOptionsNode* source);
  // 0 when saved or nothing had to be saved; the node's Save result otherwise. On 0 the target
  // holds a copy of the data.
  std::int32_t SaveToDataNode(IcvOptionsNode* target, bool force);
  void SetForceModified(bool value) { forceModified_ = value; }
  bool ForceModified() const { return forceModified_; }
  bool Saving() const { return saving_; }
  IcvOptionsBuilder* Data() const { return data_.Get(); }

 protected:
  TpwProjectNode* owner_;
  ComPtr<IcvOptionsBuilder> data_;
  bool forceModified_ = false;
  bool saving_ = false;
};

class TpwNodeVirtualStorage final : public TpwNodeCustomStorage {
 public:
  using TpwNodeCustomStorage::TpwNodeCustomStorage;
  ComPtr<IcvOptionsNode> GetDataNode() override;

 private:
  friend class TpwNodeCustomStorage;
  ComPtr<IcvOptionsNode> source_;
};

// The observer's owner: forwards to the storage until detached (under its lock).
class TpwFileObserverFakeOwner final : public Implements<TcvInterfacedObject, IpwFileObserverOwner> {
 public:
  explicit TpwFileObserverFakeOwner(TpwNodeFileStorage* storage) : storage_(storage) {}
  void Detach();
  HRESULT FileChanged() override;
  HRESULT FileDeleted() override;
  HRESULT FileReturned() override;
  HRESULT FileModeChanged() override;

 private:
  template <class F>
  HRESULT Forward(F f);
  // Recursive: a forward may end with the storage's own destruction on the same thread.
  std::recursive_mutex lock_;
  TpwNodeFileStorage* storage_;
};

class TpwNodeFileStorage final : public TpwNodeCustomStorage {
 public:
  explicit TpwNodeFileStorage(TpwProjectNode* owner);
  ~TpwNodeFileStorage() override;

  void Initialize() override;
  ComPtr<IcvOptionsNode> GetDataNode() override;
  void ReleaseData() override;
  bool ValidateRename(WideStringView newName) override;
  void ApplyRename(WideStringView oldName, WideStringView newName) override;

  // The observer's notices (flags 1 deleted, 2 changed, 4 back, 8 mode).
  void HandleFileFlag1() { CheckReload(); }
  void HandleFileFlag2() { ResetSnapshot(); }
  void HandleFileFlag4() {}
  void CheckReload();

  // Opens the node from the file: a missing file with CreateMissing is written at once.
  bool LoadFromFile(WideStringView fileName, bool quiet, bool createMissing);
  // 0 saved (or nothing to write), 1 refused or failed, 2 cancelled at the read-only question.
  std::int32_t SaveToFile(WideStringView newFileName, bool asCopy);
  // Why the last SaveToFile failed as it wrote (the writer's "Cannot create file "FILE". REASON"),
  // also where the host shows no message; empty after a save that did not fail so.
  const WideString& SaveFailure() const { return saveFailure_; }
  WideString GetSaveTargetName() const;
  bool IsFileReadOnly() const { return IsFileReadOnlyName(fileName_); }
  void TakeSnapshot();
  // The same with a snapshot already read.
  void TakeSnapshot(const TFileSnapshot& snapshot);
  void ResetSnapshot() { snapshot_ = {}; }
  bool IsFileChanged() const { return !SnapshotsEqual(ReadFileSnapshot(fileName_), snapshot_); }
  void BeginUnsavedSave() { ++unsavedDepth_; }
  void EndUnsavedSave() {
    if (unsavedDepth_ > 0) --unsavedDepth_;
  }

  // While kept, a rename leaves the old file where it is and lists it, for a project that may
  // still name it: the caller deletes it once the project that names the new file is saved.
  void KeepRenamedAwayFiles(bool keep) { keepRenamedAway_ = keep; }
  std::vector<WideString> TakeRenamedAwayFiles() { return std::exchange(renamedAway_, {}); }

  const WideString& FileName() const { return fileName_; }
  // Called by a rename, once the new name passed its checks, just before it makes the new name's
  // file (the folder of the node's file, the name as checked, its file's extension), with that file:
  // what it raises refuses the rename, which then leaves the name and the file as they were (the
  // caller takes the new file's turn there). Nil: nothing is called.
  void SetBeforeNewFile(std::function<void(const WideString& newPath)> hook) { beforeNewFile_ = std::move(hook); }
  // The claim of the file the last LoadFromFile found missing (platform/kernel/atomic_file.h): its
  // first save makes it and never replaces a file that another program put there meanwhile; nil
  // when the file was there at the open.
  const TNewFileClaim* NewFileClaim() const { return newFile_.get(); }
  const TFileSnapshot& Snapshot() const { return snapshot_; }
  bool Closed() const { return closed_; }
  bool SavingToFile() const { return savingToFile_; }
  IpwFileObserver* Observer() const { return observer_.Get(); }

 private:
  // What a node file holds: options data, or the root element of a light XML file.
  struct FileData {
    ComPtr<IcvOptionsBuilder> options;
    ComPtr<IcvXMLDataReader> light;
    // The snapshot of the bytes the options were read from, when the file was read once for
    // both.
    std::optional<TFileSnapshot> snapshot;
  };
  // A node file as LoadFromFile read it ahead (that read is also its look at what the name is).
  struct ReadAhead {
    WideString name;
    std::string bytes;
    TFileSnapshot snapshot;
    std::string failure;  // why the file, there, could not be read whole (no bytes then)
  };
  // 0 not a node file, 1 options data, 2 light XML data. `ahead`: the file's bytes, already read
  // (options data is parsed from them, not read again).
  std::uint8_t ReadFileData(WideStringView fileName, FileData& data, ReadAhead* ahead = nullptr);
  bool ReadNodeFile(WideStringView fileName, bool quiet, FileData& data, ReadAhead* ahead = nullptr);
  // The node's own format (data format 2); raises when the node does not answer it.
  ComPtr<IpwOwnFormatNode> OwnFormat() const;
  // Writes the node as a light XML file; a failure raises and leaves the file as it was.
  void SaveLightFile(WideStringView fileName);
  // Writes the file of a data format 1 or 2 node (its own file or a copy).
  std::int32_t WriteOtherFormat(WideStringView fileName, bool asCopy);
  // Binds Data to the file; with ignoreOld the next save writes the whole tree (the file is
  // replaced by rename, never deleted first).
  void BindOptionsFile(WideStringView path, bool ignoreOld);
  // 0 another name chosen (in fileName), 1 make it writable, 2 cancel.
  std::int32_t ResolveReadOnlyTarget(WideString& fileName);
  void StopObserver();
  IcvBaseManager* Manager() const;

  ComPtr<IpwFileObserver> observer_;
  ComPtr<TpwFileObserverFakeOwner> observerOwner_;
  WideString fileName_;
  TFileSnapshot snapshot_;
  bool savingToFile_ = false;
  bool closed_ = true;
  ComPtr<IcvOptionsBuilder> saveData_;
  std::int32_t unsavedDepth_ = 0;
  // The unsaved copy a load took its data from: deleted once the load succeeded.
  WideString pendingCopy_;
  std::function<void(const WideString& newPath)> beforeNewFile_;
  bool keepRenamedAway_ = false;
  std::vector<WideString> renamedAway_;
  WideString saveFailure_;
  std::unique_ptr<TNewFileClaim> newFile_;
};

// Called by a rename of a node's file after the new name was checked and before the new file
// takes it, with the new file's name: tests make a file there meanwhile. Nil (the default) calls
// nothing.
using TRenameWindowHook = std::function<void(const WideString& newFile)>;
void SetRenameWindowHook(TRenameWindowHook hook);
TRenameWindowHook RenameWindowHook();

// Why a rename or a new file did not take a name that another program took after it was checked:
// "Cannot create file "FILE". Another program made a file of that name meanwhile; it is kept." (the
// atomic writer's words for the same refusal).
WideString NameTakenMeanwhileText(WideStringView file);

// The file storage of a node that keeps its data in a file of its own; nil otherwise.
TpwNodeFileStorage* NodeFileStorage(IpwProjectNode* node);

// Why a node just made as a new item cannot be kept with the file its creation parameters named:
// the file was there when the node opened it (another program made it after the name was checked),
// or it is there now and the node's first save did not make it (another program made it before).
// "The CAPTION cannot be created, because the file 'FILE' already exists. It is kept."; empty when
// the node keeps no file of its own, made it, or has not written it yet while the name is free.
WideString NewItemFileFault(IcvBaseManager* manager, IpwProjectNode* node);

// Removes the file of a new item that the item's own first save made and that is still the file
// it made; any other file there is kept. False when nothing was removed. Status (when given) hears
// of a file that was not removed and why (SayCheckedRemoval, project/storage/shared_files.h).
bool RemoveMadeItemFile(IpwProjectNode* node, TStatus* status = nullptr);

}  // namespace pw::project
