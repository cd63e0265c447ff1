// The web checkpoints' constants: the plug-in's item-type and editor keys, the option it
// declares, and the ten accessibility checks (key, caption, short name, index) in the order a
// run calls them.
//
// Short names are the words `pwhost checkpoint add --checks` takes and `list` prints; the
// captions carry "&" before the accelerator letter as the forms show them.
#pragma once

#include <array>
#include <optional>

#include "platform/com/guid.h"
#include "platform/com/types.h"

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

struct TAccessibilityCheck {
  GUID key;
  const char16_t* caption;
  const char16_t* name;
};

inline constexpr std::size_t kAccessibilityCheckCount = 10;
inline constexpr std::array<TAccessibilityCheck, kAccessibilityCheckCount> kAccessibilityChecks = {{
    {MakeGuid("{9436FEE6-DAF4-48C8-B220-642EEBF0982E}"), u"Check \"&alt\" attribute", u"alt"},
    {MakeGuid("{B4B5D6E3-5D2A-4489-B67A-4061605338FA}"), u"Check \"&mailto:\"", u"mailto"},
    {MakeGuid("{A430DFE7-B408-4F28-AD42-81CA317858D1}"), u"Check &image sizes", u"sizes"},
    {MakeGuid("{87965F68-DB69-4B58-A59A-940E0F6BF5F4}"), u"Check \"title\" ta&g", u"title"},
    {MakeGuid("{52B5B32D-A324-4D46-B291-2A99FF5E7178}"), u"Check &tab indexes", u"tabindex"},
    {MakeGuid("{5551917F-7AC0-4F27-BEAE-A136C4773E3F}"), u"Check &link accessibility", u"links"},
    {MakeGuid("{0307BBBC-3BD1-4EE6-B244-C9331E1C0F54}"), u"Check Active&X objects", u"activex"},
    {MakeGuid("{407D4337-5401-4F7F-B027-712E6A74AE6A}"), u"Check A&pplet objects", u"applets"},
    {MakeGuid("{5D3588B8-C9B6-46AC-9688-2A57430B7B36}"), u"Check m&ultimedia links", u"multimedia"},
    {MakeGuid("{08F087F0-7D8E-41A2-A869-942B1BC2E95C}"), u"Check se&rver-side images", u"serverimages"},
}};

// The check of a key; nullopt for a key that names no check.
std::optional<std::size_t> AccessibilityCheckIndex(const GUID& key);
// The check of a short name (exact, lower case) or of an index "0".."9"; nullopt for others.
std::optional<std::size_t> AccessibilityCheckByWord(WideStringView word);

}  // namespace pw::checkpoints
