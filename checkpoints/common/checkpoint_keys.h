// The web checkpoints' constants: the plug-in's item-type and editor keys, the option it
// declares, and the ten accessibility checks, one row each (kAccessibilityChecks), in the order
// a run calls them; a check's index is its row.
//
// Short names are the words `pwhost checkpoint add --checks` takes and `list` prints; the
// captions carry "&" before the accelerator letter as the forms show them. The rows are defined
// beside the checker whose member functions they name (accessibility_checker.cpp), constant-
// initialised, so any code may read them at any time.
#pragma once

#include <array>
#include <optional>

#include "platform/automation/variant.h"
#include "platform/com/guid.h"
#include "platform/com/types.h"

namespace pw {
struct IpwSysNode;
}  // namespace pw

namespace pw::checkpoints {

inline constexpr GUID kWebTestingCollectionType = MakeGuid("{B205BEB2-E15D-463E-8F95-9AF50A3E8F46}");
inline constexpr GUID kWebAccessibilityType = MakeGuid("{1F64F68B-7489-4F63-BAEF-EF1587C69DEC}");
inline constexpr GUID kWebComparisonType = MakeGuid("{744C6E7C-6CC3-4731-B0E1-4A58319782AC}");
inline constexpr GUID kAccessibilityEditorKey = MakeGuid("{FC21E051-4393-4F05-8114-9D6F90EB8D88}");
inline constexpr GUID kComparisonEditorKey = MakeGuid("{6B5A7F3A-6767-4DB4-A721-003E3A97D3E0}");
// The two checkpoint factories' keys; the comparison's is also the key its report's update link
// names.
inline constexpr GUID kWebAccessibilityFactoryKey = MakeGuid("{8809F8C3-7287-48BA-8708-E86BCA6E6D13}");
inline constexpr GUID kWebCompareFactoryKey = MakeGuid("{17BF34D0-AE47-4FF1-8EF5-3372ED65F4B0}");
// The Boolean option "Update WebTesting elements" (default False).
inline constexpr GUID kUpdateWebTestingElementsOption = MakeGuid("{40118932-4E76-4320-B4CE-FCE18EB9993C}");

// Priority of the checkpoints' log entries.
inline constexpr std::int32_t kCheckpointLogPriority = 300;

class TpwWebAccessibilityCheckpoints;

// One accessibility check.
struct TAccessibilityCheck {
  GUID key;  // the task key an accessibility item stores
  const char16_t* caption;
  const char16_t* name;  // the short name
  HRESULT (TpwWebAccessibilityCheckpoints::*check)(IpwSysNode* page, VARIANT_BOOL* passed);
  // The check's box on the accessibility editor's form: its name, caption (the form words two
  // of them its own way) and width.
  const char16_t* boxName;
  const char16_t* boxCaption;
  std::int32_t boxWidth;
};

inline constexpr std::size_t kAccessibilityCheckCount = 10;
extern const std::array<TAccessibilityCheck, kAccessibilityCheckCount> kAccessibilityChecks;

// The check of a key; nullopt for a key that names no check.
std::optional<std::size_t> AccessibilityCheckIndex(const GUID& key);
// The check of a short name (exact, lower case) or of an index "0".."9"; nullopt for others.
std::optional<std::size_t> AccessibilityCheckByWord(WideStringView word);

}  // namespace pw::checkpoints
