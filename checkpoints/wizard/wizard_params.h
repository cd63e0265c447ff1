// The parameter records of data-driven wizard pages and the operations that turn one record into
// a host setting. Every control on a wizard page is a host setting; the step providers keep
// constant tables of records (one per page parameter) and hand each to RegisterWizardParam, which
// creates the setting with its default value, attributes and parameter identifier and, for a
// list or table parameter, its columns (and for some layouts its rows).
//
// The records are the process's data: RegisterWizardParam writes a generated Key back into the
// record (unless NoKeyWriteBack), so a later registration of the same record reuses the key, and
// the page walk sets Page before each registration. Only the UI thread registers records.
// Host failures raise (EOleSysError / EOleException) and leave what was registered so far.
#pragma once

#include <cstdint>
#include <span>

#include "interfaces/ProbewrightHost.h"
#include "platform/automation/variant.h"
#include "platform/com/comptr.h"
#include "platform/com/guid.h"

namespace pw::wizard {

// Parameter kinds (the host's setting kinds).
enum TcvRTDDParamKind : std::uint8_t {
  pkNone = 0,
  pkBoolean = 1,
  pkInteger = 2,
  pkInt64 = 3,
  pkReal = 4,
  pkString = 5,
  pkTable = 6,
};

// Optional attributes of a parameter or a column; each is sent only when set (indexes 1-7, 9, 10).
struct TcvRTDDParamAttributes {
  double Min = 0;                   // 1, with Max: only when they differ, for kinds 2 and 4
  double Max = 0;                   // 2
  const char16_t* Attr3 = nullptr;  // 3, a string
  const char16_t* Attr4 = nullptr;  // 4, a string
  std::int32_t Attr5 = 0;           // 5, a 32-bit integer when not 0
  const GUID* Attr6 = nullptr;      // 6, braced GUID text
  const char16_t* Attr7 = nullptr;  // 7, a string
  const GUID* Attr9 = nullptr;      // 9, braced GUID text
  const GUID* Attr10 = nullptr;     // 10, braced GUID text
};

struct TcvRTDDListColumn {
  std::int32_t Kind = 0;
  const char16_t* Name = nullptr;
  const char16_t* Caption = nullptr;
  bool Visible = true;
  bool ReadOnly = false;
  TcvRTDDParamAttributes Attributes{};
};

// One row of a grouped list. Icon: the bitmap resource of the module shown beside the row
// (nil: none).
struct TcvRTDDGroupRow {
  const char16_t* Text = nullptr;
  const char16_t* Notes = nullptr;
  const char* Icon = nullptr;
  GUID NextGroupKey{};
};

enum TcvRTDDListMode : std::uint8_t { lmList = 0, lmCheckList = 1, lmGroupedList = 2, lmTree = 3 };

// The table description of a kind-6 parameter. ExplicitColumns: Columns/ColumnCount; otherwise
// Mode picks a fixed layout and the fields of that layout are read.
struct TcvRTDDTableDesc {
  bool ExplicitColumns = false;
  std::int32_t ColumnCount = 0;
  const TcvRTDDListColumn* Columns = nullptr;
  std::uint8_t Mode = lmList;
  const char16_t* Items = nullptr;     // lmList: rows separated by CR LF (nil: no rows)
  const char16_t* Selected = nullptr;  // lmList: the row text selected at first
  std::int32_t RowCount = 0;           // lmGroupedList
  const TcvRTDDGroupRow* Rows = nullptr;
  std::int32_t ExtraColumnCount = 0;  // lmGroupedList (after 4 fixed), lmTree (after 3 fixed)
  const TcvRTDDListColumn* ExtraColumns = nullptr;
};

// One page parameter. Only Key and Page change at run time. The default value is the field
// that Kind selects.
struct TcvRTDDWizardParam {
  GUID ParamID{};              // handed to the host as braced text; GUID_NULL: none
  GUID Key{};                  // GUID_NULL: a fresh key at registration, written back (see NoKeyWriteBack)
  const GUID* Page = nullptr;  // the page (settings group) key; nil: GUID_NULL
  const char16_t* Name = nullptr;
  const char16_t* Description = nullptr;
  const char16_t* Category = nullptr;
  TcvRTDDParamAttributes Attributes{};
  bool Flag = false;  // the registration's visibility argument
  bool NoKeyWriteBack = false;
  std::uint8_t Kind = pkNone;
  bool BoolValue = false;
  std::int32_t IntValue = 0;
  std::int64_t Int64Value = 0;
  double RealValue = 0;
  const char16_t* StrValue = nullptr;  // nil: the empty string
  TcvRTDDTableDesc Table{};
};

// The 38-character upper-case braced form of a GUID.
WideString BracedGuidText(const GUID& g);

// The default value by Kind; kinds 0, 6 and unknown leave Value untouched.
void GetParamDefaultValue(const TcvRTDDWizardParam& param, OleVariant& value);

// Registers one parameter under Owner (the settings owner of the provider's DeclareSettings) and
// answers the setting. A nil Owner raises E_POINTER ("Invalid pointer") before anything is made.
ComPtr<IpwSetting> RegisterWizardParam(IpwSettingsItem* owner, TcvRTDDWizardParam& param);

// Builds the columns (and for lmList and lmGroupedList the rows) of a kind-6 setting.
void FillTableSetting(IcvTableSetting_DVS* table, const TcvRTDDWizardParam& param);

// Sends a column's attributes through the schema's internal interface.
void ApplyColumnAttributes(IcvTableSettingSchema_DVS* schema, std::int32_t column,
                           const TcvRTDDParamAttributes& attributes);

// The Stores page keys of the two checkpoint wizards.
inline constexpr GUID kAccessibilityStoresPageKey = MakeGuid("{19C5FE69-7FBB-4DE2-AD62-F786ED3F4383}");
inline constexpr GUID kComparisonStoresPageKey = MakeGuid("{E841B668-D99C-4EFC-8799-6D9D794DE041}");

// The parameter records of the checkpoint wizards' pages. The option records of the two Stores
// pages point at their wizard's Stores page key; the others get their page from the page walk.
struct CheckpointParamTables {
  std::span<TcvRTDDWizardParam> pageObject;           // "Page object:" (string, integer)
  std::span<TcvRTDDWizardParam> stores;               // the Stores page of both wizards
  std::span<TcvRTDDWizardParam> accessibilityStores;  // "Options:" check list
  std::span<TcvRTDDWizardParam> comparisonStores;     // "Mode:" and the four Booleans
};
CheckpointParamTables GetCheckpointParamTables();

}  // namespace pw::wizard
