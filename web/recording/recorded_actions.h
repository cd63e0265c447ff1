// The recorded-action vocabulary the analyzer uses (kinds and parameter keys
// are the host's GUIDs) and small readers over the host's recorded actions: a
// missing parameter reads as absent, empty text, 0 or False; a missing binary
// block as absent (callers zero-fill).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "interfaces/ProbewrightHost.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/automation/variant.h"
#include "platform/com/comptr.h"
#include "platform/com/guid.h"
#include "web/options/web_testing_options.h"

namespace pw::web {

// The kinds of recorded actions and test objects and the parameter keys are pw::kinds and
// pw::keys, declared in resources/ProbewrightHost.idl (interfaces/ProbewrightHost_ids.h).

// The special target of activation actions.
inline constexpr GUID kActivationTarget = MakeGuid("{C9E103A5-C7B8-43CF-B43F-8DB25F38E104}");
// The host setting: record every navigation in one browser.
inline constexpr GUID kSingleBrowserSetting = kSingleBrowserOption;

inline constexpr std::int32_t kClickBlockSize = 16;
inline constexpr std::int32_t kKeyStateBlockSize = 40;
inline constexpr std::int32_t kScreenBlockSize = 1056;
inline constexpr std::int32_t kClickCountSize = 4;

GUID ActionKind(IpwRecordedAction* action);
GUID ActionTarget(IpwRecordedAction* action);
ComPtr<IUnknown> ActionObject(IpwRecordedAction* action);
std::optional<OleVariant> GetActionParam(IpwRecordedAction* action, const GUID& key);
// True when the parameter is there and reads as True.
bool ParamIsTrue(IpwRecordedAction* action, const GUID& key);
// The parameter as text; empty when absent.
WideString ParamText(IpwRecordedAction* action, const GUID& key);
// The parameter as an integer; absent when missing or not a number.
std::optional<std::int32_t> ParamInt(IpwRecordedAction* action, const GUID& key);
void SetActionParam(IpwRecordedAction* action, const GUID& key, const OleVariant& value);
// Reads a block into the caller's buffer of Size bytes; False when the action has none.
bool ReadActionData(IpwRecordedAction* action, const GUID& key, std::uint8_t* buffer, std::int32_t size);
std::optional<std::vector<std::uint8_t>> GetActionData(IpwRecordedAction* action, const GUID& key, std::int32_t size);
// The first 32-bit word of a block (little-endian).
std::uint32_t FirstWord(const std::vector<std::uint8_t>& block);
// A click whose 16-byte click block has a non-zero first word (a click that is
// not plain).
bool IsSpecialClick(IpwRecordedAction* action, const GUID& kind);
bool SameAction(IpwRecordedAction* a, IpwRecordedAction* b);

// The identifier, kind and related node of a test object (nil related at the
// top).
GUID ObjectId(IUnknown* object);
GUID ObjectKind(IUnknown* object);
ComPtr<IUnknown> ObjectRelated(IUnknown* object);
std::optional<OleVariant> ObjectProperty(IUnknown* object, WideStringView name);

}  // namespace pw::web
