// The Stores page of every checkpoint-creation wizard (TpwBaseCheckpointStepProvider): whether
// the checkpoint gets a new element of its collection under the project's Stores item or reuses
// an existing one, and under which name. The page's four parameters are the records of
// wizard::GetCheckpointParamTables().stores: "Create new item in stores" and "Use existing item"
// (a pair, exactly one set), "Stores object name:" as a text entry (a new element) and as a list
// of the existing elements (sorted ignoring case, ties by code units, so the list is the same on
// every machine). The derived providers register their pages (BuildPages) and add their options.
//
// Names: a new element's name must be an identifier (under the "Call" language one not beginning
// with "_"), reported at the text entry with context 4199; no element of the collection may
// have it, ignoring case (the lookups of the wizard and the elements ignore case, so a name that
// differs only in case would reach the old element); a reused element's name must be an exact
// child's. Both reported with context 0. Messages go to the name parameter's error interface and
// keep the page shown.
#pragma once

#include <cstddef>
#include <vector>

#include "checkpoints/checkpoint_wizard_data.h"
#include "checkpoints/wizard/wizard_step.h"

namespace pw::checkpoints {

// The error interface's context of the invalid-name message.
inline constexpr std::int32_t kInvalidNameHelpContext = 4199;
// The error interface's context of the too-long-name message.
inline constexpr std::int32_t kNameTooLongHelpContext = 4137;
// The reason of CanLeave that asks whether the Stores page may finish.
inline constexpr std::int32_t kLeaveFinishQuestion = 1;

// What is wrong with a Stores name (empty message: nothing) and the context it is shown with.
struct TStoresNameProblem {
  WideString message;
  std::int32_t context = 0;
  bool ok() const { return message.empty(); }
};

class TpwBaseCheckpointStepProvider : public wizard::TcvRTDDWizardStepProvider {
 public:
  TpwBaseCheckpointStepProvider(IcvBaseManager* manager, IUnknown* owner, IpwCheckpointData* data);

  IpwCheckpointData* Data() const { return data_.Get(); }

  // Registers the derived provider's pages and parameters.
  virtual void BuildPages(IUnknown* owner) = 0;
  // Whether an element of the collection is offered for reuse.
  virtual bool AcceptsExistingItem(IpwProjectNode* node) { return true; }
  // The text entry enabled while "Create new item in stores" is set, the list otherwise.
  virtual void UpdateStoresPageState();
  // Stores the choice and (when valid) the name into the data; answers the validation.
  virtual bool ApplyStoresPage();
  virtual bool CanFinishStoresPage() { return true; }
  // The base of a new element's proposed name (empty: none proposed).
  virtual WideString GetDefaultItemNamePrefix() { return {}; }
  // The item type of a new element, whose file name must fit (GUID_NULL: not checked).
  virtual GUID NewItemType() const { return GUID_NULL; }

  HRESULT DeclareSettings(IUnknown* owner) override;
  HRESULT SettingChanged(IpwSetting* setting) override;
  HRESULT CanLeave(std::int32_t reason, VARIANT_BOOL* result) override;

  // The names offered for reuse, as the list shows them.
  const std::vector<WideString>& OfferedNames() const { return offered_; }

 protected:
  // The setting made from a record (raises when the host has none).
  ComPtr<IpwSetting> ParamSetting(const wizard::TcvRTDDWizardParam& record) const;
  bool BoolParam(const wizard::TcvRTDDWizardParam& record) const;
  void SetParam(const wizard::TcvRTDDWizardParam& record, const OleVariant& value) const;
  void EnableParam(const wizard::TcvRTDDWizardParam& record, bool enabled) const;
  // The current row of a list parameter (-1: none) and a cell of it.
  std::int32_t SelectedRow(const wizard::TcvRTDDWizardParam& record) const;
  OleVariant Cell(const wizard::TcvRTDDWizardParam& record, std::int32_t column, std::int32_t row) const;
  // The message at a parameter (its error interface, index -1).
  void ShowParamError(const wizard::TcvRTDDWizardParam& record, WideStringView message, std::int32_t context) const;
  // Whether the setting is the one made from the record.
  static bool IsParam(IpwSetting* setting, const wizard::TcvRTDDWizardParam& record);
  // The value of the name parameter in use (the list when "Use existing item" is set).
  WideString NameInUse() const;
  bool ValidateName(bool useExisting, const WideString& name) const;
  // A new element's name whose file the project would refuse (too long): the problem.
  TStoresNameProblem CheckNewItemFile(const WideString& name) const;

 private:
  bool FillExistingList();
  ComPtr<IpwCheckpointData> data_;
  std::vector<WideString> offered_;
};

// The records of the Stores page (create, use existing, name text, name list).
const wizard::TcvRTDDWizardParam& StoresParam(std::size_t index);
enum : std::size_t { kStoresCreateNew = 0, kStoresUseExisting = 1, kStoresNameText = 2, kStoresNameList = 3 };

// The name in use checked against the collection's element names (in child order) under the
// project's language.
TStoresNameProblem CheckStoresName(const GUID& language, bool useExisting, const WideString& name,
                                   const std::vector<WideString>& existing);

// An identifier: a letter or "_", then letters, digits and "_" (ASCII).
bool IsAnsiIdentifier(WideStringView name);
// The names sorted as the list shows them: ignoring case, ties by code units. Answers the
// position in the sorted names of the first one equal to `select` ignoring case; -1 when none is.
std::ptrdiff_t SortItemNames(std::vector<WideString>& names, WideStringView select = {});

}  // namespace pw::checkpoints
