/*
 * Converts a recording between JSON text and in-memory settings, objects and actions, and applies
 * the settings to a test host. Constant tables pair names with GUIDs and serve both reading and
 * writing, so changing an entry affects both directions. Reading goes through settings, objects
 * and actions in that order, because an action looks up its object among those already added. A
 * path such as "objects[0].id" is built on the way down and passed to the parse helpers, which
 * throw with it through Fail. Parsing leaves the host untouched; ApplyRecordingSettings is a
 * separate call that takes the parsed settings.
 */
#include "host/recording_file.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/kernel/regular_file.h"
#include "host/test_host.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "interfaces/pwWebTesting_ids.h"
#include "platform/rtl/strings.h"

namespace pw::host {

namespace {

using Json = nlohmann::ordered_json;

struct Named {
  const char* name;
  GUID guid;
};

// Searched by name when reading and by GUID when writing, and the first match wins, so neither
// column may hold duplicates. Changing a name makes files that use the old one fail with "unknown
// kind". A kind without an entry can still be given as GUID text.
const Named kKinds[] = {
    {"click", kinds::kClick},
    {"key press", kinds::kKeyPress},
    {"select changed", kinds::kSelectChanged},
    {"pending click", kinds::kPendingClick},
    {"item click action", kinds::kItemClickAction},
    {"click action", kinds::kClickAction},
    {"simple click action", kinds::kSimpleClickAction},
    {"check changed", kinds::kCheckChanged},
    {"set checked action", kinds::kSetCheckedAction},
    {"refresh event", kinds::kRefreshEvent},
    {"refresh action", kinds::kRefreshAction},
    {"set text action", kinds::kSetTextAction},
    {"page closed", kinds::kPageClosed},
    {"close page action", kinds::kClosePageAction},
    {"tab click action", kinds::kTabClickAction},
    {"navigate action", kinds::kNavigateAction},
    {"useless kind", kinds::kUseless},
    {"wait action", kinds::kWaitAction},
};

// Parameter keys; the blocks carry their size.

struct NamedKey {
  const char* name;
  GUID guid;
  std::int32_t blockSize;  // 0: a value
};

// A non-zero size marks a block key: the file must give {"hex": ...} with exactly that many bytes,
// so "click count" takes 8 hexadecimal digits for its 4 bytes. A name may also occur among the
// kinds, as "click" does, because the two tables are searched separately.
const NamedKey kKeys[] = {
    {"click", keys::kClickBlock, 16},
    {"select pending", keys::kSelectPending, 0},
    {"key state block", keys::kKeyStateBlock, 40},
    {"screen block", keys::kScreenBlock, 1056},
    {"double click", keys::kDoubleClick, 0},
    {"time stamp", keys::kTimeStamp, 0},
    {"not ready", keys::kNotReady, 0},
    {"useless", keys::kUseless, 0},
    {"browser id", keys::kBrowserId, 0},
    {"method name", keys::kMethodName, 0},
    {"key text", keys::kKeyText, 0},
    {"object type", keys::kObjectType, 0},
    {"parent type", keys::kParentType, 0},
    {"parent id", keys::kParentId, 0},
    {"item value", keys::kItemValue, 0},
    {"item", keys::kItem, 0},
    {"click count", keys::kClickCount, 4},
    {"close requested", keys::kCloseRequested, 0},
    {"url", keys::kUrl, 0},
    {"browser type", keys::kBrowserType, 0},
    {"button mask", keys::kButtonMask, 0},
    {"shift state", keys::kShiftState, 0},
    {"x", keys::kX, 0},
    {"y", keys::kY, 0},
    {"checked", keys::kChecked, 0},
};

// The web options the file names by caption, with their keys and kinds.
struct OptionInfo {
  const char* caption;
  GUID key;
  // Selects the JSON type the reader accepts and is handed on to DefineSetting.
  std::int32_t kind;
};
// WriteRecording walks this table in its outer loop, so the order here is the order of these
// options in a written file, whatever order they were read in.
const OptionInfo kOptions[] = {
    {"Add comments for Wait method", keys::kAddWaitCommentsOption, kSettingBoolean},
    {"Tested host", keys::kTestedHostOption, kSettingText},
    {"Record tested host as", keys::kRecordTestedHostAsOption, kSettingText},
    {"Ignore dynamic URL parameters", keys::kIgnoreDynamicUrlParamsOption, kSettingBoolean},
    {"Web page loading timeout, ms", keys::kPageLoadingTimeoutOption, kSettingInteger},
};
// This caption and the two after it have their own fields in RecordingSettings and their own
// branches for reading, writing and applying, so they are not in kOptions.
constexpr const char* kDynamicParameters = "Dynamic parameters";
constexpr GUID kDynamicParametersKey = keys::kDynamicParametersOption;
constexpr const char* kSingleBrowser = "Single browser";
constexpr GUID kSingleBrowserKey = keys::kSingleBrowserOption;
// No key goes with this caption, because the value is given to the windows manager and not defined
// as a setting.
constexpr const char* kDoubleClickTime = "Double-click time, ms";

// Marked [[noreturn]] so that the parse helpers can end in a call to it without returning a value
// afterwards.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw RecordingFileError(where + ": " + what);
}

GUID ParseGuid(const Json& j, const std::string& where) {
  if (!j.is_string()) Fail(where, "expected GUID text");
  auto g = GuidFromString(std::string_view(j.get_ref<const std::string&>()));
  if (!g) Fail(where, "not a GUID: \"" + j.get<std::string>() + "\"");
  return *g;
}

// Names are tried before GUID text. A well-formed GUID passes even if kKinds does not list it, so
// kinds without a name can be read too.
GUID ParseKind(const Json& j, const std::string& where) {
  if (!j.is_string()) Fail(where, "expected a kind name or GUID text");
  const auto& s = j.get_ref<const std::string&>();
  for (const auto& k : kKinds)
    if (s == k.name) return k.guid;
  if (auto g = GuidFromString(std::string_view(s))) return *g;
  Fail(where, "unknown kind \"" + s + "\"");
}

// Null means that the key has no entry, and so no name and no known block size. Callers must test
// for it before they use the result.
const NamedKey* FindKey(const GUID& key) {
  for (const auto& k : kKeys)
    if (k.guid == key) return &k;
  return nullptr;
}

GUID ParseKey(const std::string& s, const std::string& where) {
  for (const auto& k : kKeys)
    if (s == k.name) return k.guid;
  if (auto g = GuidFromString(std::string_view(s))) return *g;
  Fail(where, "unknown parameter \"" + s + "\"");
}

// Takes digits in either case, two to a byte with the high half first: "1F" gives 1 * 16 + 15 =
// 31. An empty text gives an empty block, which the caller's size check refuses when the key has a
// known size.
std::vector<std::uint8_t> ParseHex(const Json& j, const std::string& where) {
  if (!j.is_string()) Fail(where, "expected hexadecimal text");
  const auto& s = j.get_ref<const std::string&>();
  // The loop below reads s[i + 1] for each even i, so an odd length has to be refused before it
  // starts.
  if (s.size() % 2) Fail(where, "odd number of hexadecimal digits");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(s.size() / 2);
  auto digit = [&](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    Fail(where, "not a hexadecimal digit");
  };
  for (std::size_t i = 0; i < s.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(digit(s[i]) * 16 + digit(s[i + 1])));
  return bytes;
}

// Whole numbers that fit in 32 bits become integers and larger ones become doubles: 5000 stays an
// integer, 3000000000 turns into a double. Arrays and objects fall through to Fail, so the caller
// has to deal with {"hex": ...} blocks before calling this.
OleVariant ParseValue(const Json& j, const std::string& where) {
  if (j.is_boolean()) return OleVariant(j.get<bool>());
  if (j.is_string()) return OleVariant(Utf8ToWide(j.get_ref<const std::string&>()));
  if (j.is_null()) return OleVariant();
  if (j.is_number_integer()) {
    auto v = j.get<std::int64_t>();
    // The JSON library keeps non-negative whole numbers as unsigned 64-bit values, and one above
    // the signed maximum would come out of the signed read changed. 9223372036854775808, for
    // example, is therefore fetched directly as a double.
    if (j.is_number_unsigned() &&
        j.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return OleVariant(j.get<double>());
    if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())
      return OleVariant(static_cast<std::int32_t>(v));
    return OleVariant(static_cast<double>(v));
  }
  if (j.is_number_float()) return OleVariant(j.get<double>());
  Fail(where, "expected a number, a text, a Boolean or {\"hex\": ...}");
}

std::string WideText(const WideString& s) { return WideToUtf8(s); }

// The counterpart of ParseValue. VT_EMPTY and VT_NULL both become null, which ParseValue turns
// into a default OleVariant, so the two are not told apart after a round trip.
Json ValueJson(const OleVariant& v) {
  switch (v.Type()) {
    case VT_EMPTY:
    case VT_NULL:
      return nullptr;
    case VT_BOOL:
      return v.Get().boolVal != VARIANT_FALSE;
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
      return v.AsInt();
    case VT_R4:
    case VT_R8: {
      double d = v.AsDouble();
      // JSON has no notation for infinity or NaN, so such a value is written as text and comes
      // back as a string.
      if (!std::isfinite(d)) return WideText(v.AsString());
      return d;
    }
    case VT_BSTR:
      return WideText(v.AsString());
    default:
      break;
  }
  // Types without a case above, such as VT_DATE or VT_I8, are written as text. If the conversion
  // throws, null is written instead, so that one odd value does not stop the whole recording from
  // being written.
  try {
    return WideText(v.AsString());
  } catch (const Exception&) {
    return nullptr;
  }
}

}  // namespace

// The reverse lookup of ParseKind. WriteRecording puts the result in the file, so a name returned
// here has to be one that ParseKind finds.
std::string RecordedKindName(const GUID& kind) {
  for (const auto& k : kKinds)
    if (k.guid == kind) return k.name;
  return GuidToString(kind);
}

std::string RecordedKeyName(const GUID& key) {
  if (auto k = FindKey(key)) return k->name;
  return GuidToString(key);
}

// Throws at the first fault found. The result has an action list even when the text is just {}, so
// callers need not test file.actions for null. The sections are handled in a fixed order, whatever
// their order in the text.
RecordingFile ParseRecording(std::string_view text) {
  Json doc;
  try {
    doc = Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {  // a syntax error, or a number out of range
    // The library starts its messages with a tag such as "[json.exception.parse_error.101] ".
    // Cutting after the first "] " leaves the readable part; a message without a tag is kept
    // whole.
    std::string what = e.what();
    auto close = what.find("] ");
    throw RecordingFileError(close == std::string::npos ? what : what.substr(close + 2));
  }
  if (!doc.is_object()) Fail("the file", "expected an object with \"settings\", \"objects\" and \"actions\"");
  // A misspelt field such as "action" is reported and not silently dropped. The levels below do
  // the same, except that an object's properties may have any name.
  for (const auto& [name, value] : doc.items())
    if (name != "settings" && name != "objects" && name != "actions") Fail(name, "unknown field");

  RecordingFile file;
  // Settings.
  if (doc.contains("settings")) {
    const auto& s = doc["settings"];
    if (!s.is_object()) Fail("settings", "expected an object");
    for (const auto& [name, value] : s.items()) {
      std::string where = "settings." + name;
      if (name == kDynamicParameters) {
        if (!value.is_array()) Fail(where, "expected an array of texts");
        std::vector<WideString> rows;
        for (const auto& row : value) {
          if (!row.is_string()) Fail(where, "expected an array of texts");
          rows.push_back(Utf8ToWide(row.get_ref<const std::string&>()));
        }
        // An empty array still sets the optional, so a table without rows stays distinct from a
        // missing setting, both in writing and in applying.
        file.settings.dynamicParameters = std::move(rows);
      } else if (name == kSingleBrowser) {
        if (!value.is_boolean()) Fail(where, "expected true or false");
        file.settings.singleBrowser = value.get<bool>();
      } else if (name == kDoubleClickTime) {
        // Whole numbers without a minus sign are the ones stored as unsigned, so the type test
        // refuses -1 and 1.5. The limit then keeps the cast to 32 bits exact: 4294967295 is the
        // highest value accepted.
        if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFFu)
          Fail(where, "expected a number of milliseconds");
        file.settings.doubleClickTime = static_cast<std::uint32_t>(value.get<std::uint64_t>());
      } else {
        const OptionInfo* option = nullptr;
        for (const auto& o : kOptions)
          if (name == o.caption) option = &o;
        if (!option) Fail(where, "unknown setting");
        // A kind other than Boolean or integer is treated as text, so a new kind of option needs a
        // branch here and in the message below.
        bool ok = option->kind == kSettingBoolean   ? value.is_boolean()
                  : option->kind == kSettingInteger ? value.is_number_integer()
                                                    : value.is_string();
        if (!ok)
          Fail(where, option->kind == kSettingBoolean   ? "expected true or false"
                      : option->kind == kSettingInteger ? "expected a whole number"
                                                        : "expected a text");
        file.settings.options.emplace_back(name, ParseValue(value, where));
      }
    }
  }

  // Objects.
  file.actions = MakeObject<TRecordedActionList>();
  // Keeps each object with its parent's GUID until the whole array is read, so an object may name
  // a parent that is listed after it.
  std::vector<std::pair<ComPtr<TRecordedObject>, std::optional<GUID>>> objects;
  if (doc.contains("objects")) {
    const auto& list = doc["objects"];
    if (!list.is_array()) Fail("objects", "expected an array");
    std::map<GUID, std::size_t> byId;
    for (std::size_t i = 0; i < list.size(); ++i) {
      std::string where = "objects[" + std::to_string(i) + "]";
      const auto& o = list[i];
      if (!o.is_object()) Fail(where, "expected an object");
      for (const auto& [name, value] : o.items())
        if (name != "id" && name != "name" && name != "kind" && name != "parent" && name != "properties")
          Fail(where + "." + name, "unknown field");
      if (!o.contains("id")) Fail(where, "missing \"id\"");
      if (!o.contains("name") || !o["name"].is_string())
        Fail(where + ".name", "expected the object's name as script text");
      GUID id = ParseGuid(o["id"], where + ".id");
      // Ids must be unique, because parents and action targets are found by id alone.
      if (byId.count(id)) Fail(where + ".id", "a second object with the id " + GuidToString(id));
      GUID kind{};
      // A missing kind stays the zero GUID, and WriteRecording then leaves the field out again.
      // The word "process" is accepted in place of the GUID of a process node.
      if (o.contains("kind")) {
        if (o["kind"].is_string() && o["kind"].get<std::string>() == "process") kind = kinds::kProcessNode;
        else
          kind = ParseGuid(o["kind"], where + ".kind");
      }
      auto object = MakeObject<TRecordedObject>(id, Utf8ToWide(o["name"].get<std::string>()), kind);
      std::optional<GUID> parent;
      if (o.contains("parent")) parent = ParseGuid(o["parent"], where + ".parent");
      if (o.contains("properties")) {
        const auto& props = o["properties"];
        if (!props.is_object()) Fail(where + ".properties", "expected an object");
        // Values go through ParseValue alone, so a property cannot hold a {"hex": ...} block as an
        // action parameter can.
        for (const auto& [name, value] : props.items())
          object->SetProperty(Utf8ToWide(name), ParseValue(value, where + ".properties." + name));
      }
      byId[id] = i;
      objects.emplace_back(object, parent);
    }
    // Parents are resolved and checked by index first, so that a refused file leaves no
    // objects holding each other.
    std::vector<std::size_t> parentOf(objects.size(), objects.size());
    // Turns parent GUIDs into indexes, with objects.size() meaning no parent. If the first of
    // three objects belongs to the third and the others have no parent, parentOf ends as {2, 3,
    // 3}.
    for (std::size_t i = 0; i < objects.size(); ++i) {
      const auto& parent = objects[i].second;
      if (!parent) continue;
      auto found = byId.find(*parent);
      if (found == byId.end())
        Fail("objects[" + std::to_string(i) + "].parent", "unknown object " + GuidToString(*parent));
      parentOf[i] = found->second;
    }
    // Parents must end: a chain that comes back to itself is refused.
    for (std::size_t i = 0; i < objects.size(); ++i) {
      // A chain that ends takes fewer steps than there are objects, so more steps than objects
      // proves a loop. A single object that is its own parent reaches step 2, and 2 > 1 refuses
      // it.
      std::size_t steps = 0;
      for (std::size_t p = parentOf[i]; p < objects.size(); p = parentOf[p])
        if (++steps > objects.size()) Fail("objects[" + std::to_string(i) + "].parent", "the parents form a loop");
    }
    for (std::size_t i = 0; i < objects.size(); ++i)
      if (parentOf[i] < objects.size()) objects[i].first->SetParent(objects[parentOf[i]].first.Get());
    // This has to happen before the actions are read, since FindObjectById looks in this list.
    for (auto& [object, parent] : objects) file.actions->AddObject(object.Get());
  }

  // Actions.
  if (doc.contains("actions")) {
    const auto& list = doc["actions"];
    if (!list.is_array()) Fail("actions", "expected an array");
    for (std::size_t i = 0; i < list.size(); ++i) {
      std::string where = "actions[" + std::to_string(i) + "]";
      const auto& a = list[i];
      if (!a.is_object()) Fail(where, "expected an object");
      for (const auto& [name, value] : a.items())
        if (name != "kind" && name != "target" && name != "object" && name != "params")
          Fail(where + "." + name, "unknown field");
      if (!a.contains("kind")) Fail(where, "missing \"kind\"");
      GUID kind = ParseKind(a["kind"], where + ".kind");
      // A missing target stays the zero GUID and is let through without a matching object, while a
      // given one must be the id of a listed object.
      GUID target = a.contains("target") ? ParseGuid(a["target"], where + ".target") : GUID{};
      TRecordedObject* object = file.actions->FindObjectById(target);
      if (a.contains("target") && !object)
        Fail(where + ".target", "no listed object has the id " + GuidToString(target));
      // This replaces the object found through the target, so an action can carry one id as its
      // target and refer to a different object.
      if (a.contains("object")) {
        GUID objectId = ParseGuid(a["object"], where + ".object");
        object = file.actions->FindObjectById(objectId);
        if (!object) Fail(where + ".object", "unknown object " + GuidToString(objectId));
      }
      auto action = file.actions->Append(kind, target, object);
      if (a.contains("params")) {
        const auto& params = a["params"];
        if (!params.is_object()) Fail(where + ".params", "expected an object");
        for (const auto& [name, value] : params.items()) {
          std::string at = where + ".params." + name;
          GUID key = ParseKey(name, at);
          // Looked up by GUID and not by the text in the file, so a block key written as GUID text
          // gets the same checks as one written by name.
          const NamedKey* known = FindKey(key);
          if (value.is_object()) {
            if (value.size() != 1 || !value.contains("hex")) Fail(at, "expected {\"hex\": ...}");
            auto bytes = ParseHex(value["hex"], at + ".hex");
            // A key that is not in the table, or is listed with size 0, takes a block of any
            // length. For "click" the text must have 32 digits, as 16 bytes are expected.
            if (known && known->blockSize && bytes.size() != static_cast<std::size_t>(known->blockSize))
              Fail(at, "a block of " + std::to_string(known->blockSize) + " bytes expected, " +
                           std::to_string(bytes.size()) + " given");
            action->SetBlock(key, std::move(bytes));
          } else {
            // The opposite case: a plain value for a key that must hold a block is refused, so
            // such a key cannot end up among the values.
            if (known && known->blockSize)
              Fail(at, "expected {\"hex\": ...} of " + std::to_string(known->blockSize) + " bytes");
            if (key == keys::kChecked && !value.is_boolean()) Fail(at, "expected true or false");
            action->SetParamValue(key, ParseValue(value, at));
          }
        }
      }
    }
  }
  return file;
}

// Read errors and format errors both leave as RecordingFileError with the file name in front, for
// example "run.json: actions[2].kind: unknown kind ...", so a caller can handle them in one place.
RecordingFile ReadRecordingFile(const std::string& fileName) {
  std::string text;
  try {
    text = ReadRegularTextFile(fileName);
  } catch (const FileReadError& e) {
    throw RecordingFileError(fileName + ": cannot be read: " + e.what());
  }
  try {
    return ParseRecording(text);
  } catch (const RecordingFileError& e) {
    throw RecordingFileError(fileName + ": " + e.what());
  }
}

// The JSON type keeps fields in the order they are first assigned, so moving an assignment here
// changes the bytes written. All three sections are written, even when they are empty.
std::string WriteRecording(const RecordingSettings& settings, const TRecordedActionList& actions) {
  Json doc = Json::object();
  Json s = Json::object();
  // An option whose caption is not in the table is left out. If a caption occurs twice in the
  // settings, the later value replaces the earlier one.
  for (const auto& o : kOptions)
    for (const auto& [name, value] : settings.options)
      if (name == o.caption) s[name] = ValueJson(value);
  if (settings.dynamicParameters) {
    Json rows = Json::array();
    for (const auto& r : *settings.dynamicParameters) rows.push_back(WideText(r));
    s[kDynamicParameters] = rows;
  }
  if (settings.singleBrowser) s[kSingleBrowser] = *settings.singleBrowser;
  if (settings.doubleClickTime) s[kDoubleClickTime] = *settings.doubleClickTime;
  doc["settings"] = s;

  Json objects = Json::array();
  for (const auto& object : actions.Objects()) {
    Json o = Json::object();
    o["id"] = GuidToString(object->Id());
    o["name"] = WideText(object->Name());
    if (object->Kind() == kinds::kProcessNode) o["kind"] = "process";
    else if (object->Kind() != GUID{})
      o["kind"] = GuidToString(object->Kind());
    // Only the parent's id is stored, so the parent must itself be in the object list for
    // ParseRecording to accept the file.
    if (object->Parent()) o["parent"] = GuidToString(object->Parent()->Id());
    if (!object->Properties().empty()) {
      Json props = Json::object();
      for (const auto& [name, value] : object->Properties()) props[WideText(name)] = ValueJson(value);
      o["properties"] = props;
    }
    objects.push_back(o);
  }
  doc["objects"] = objects;

  Json list = Json::array();
  for (const auto& action : actions.LiveActions()) {
    Json a = Json::object();
    a["kind"] = RecordedKindName(action->Kind());
    a["target"] = GuidToString(action->Target());
    // The field is written only when the object differs from the target, because the reader finds
    // the object through the target otherwise. The cast gives null for an object of another class,
    // and then the field is left out as well.
    if (auto object = dynamic_cast<TRecordedObject*>(QueryAs<IpwRecordedObject>(action->Object()).Get());
        object && object->Id() != action->Target())
      a["object"] = GuidToString(object->Id());
    // Values go in first and blocks second, so if a key had both, the block would replace the
    // value.
    Json params = Json::object();
    for (const auto& [key, value] : action->Params()) params[RecordedKeyName(key)] = ValueJson(value);
    for (const auto& [key, bytes] : action->Blocks())
      params[RecordedKeyName(key)] = Json{{"hex", HexBytes(bytes, true)}};
    if (!params.empty()) a["params"] = params;
    list.push_back(a);
  }
  doc["actions"] = list;
  return doc.dump(2) + "\n";
}

// Settings that were not given stay as the host has them, because each optional is tested before
// it is applied and the options are walked one by one.
void ApplyRecordingSettings(TestHost& host, const RecordingSettings& settings) {
  for (const auto& [name, value] : settings.options)
    for (const auto& o : kOptions)
      if (name == o.caption) host.Settings().DefineSetting(o.key, o.kind, Utf8ToWide(name), value);
  if (settings.dynamicParameters) {
    // The table starts without a value and gets one text column, which has to exist before the
    // loop fills column 0. With the rows "a" and "b", the loop appends twice and sets one cell
    // each time.
    auto table = host.Settings().DefineSetting(kDynamicParametersKey, kSettingTable, Utf8ToWide(kDynamicParameters),
                                               OleVariant());
    BString column(u"Name");
    OleCheck(table->AddColumn(kSettingText, column.Get(), VARIANT_TRUE, VARIANT_FALSE));
    for (const auto& r : *settings.dynamicParameters) {
      // AppendRow reports the index of the new row here, and SetCell needs it to address the cell.
      std::int32_t row = 0;
      OleCheck(table->AppendRow(&row));
      OleCheck(table->SetCell(0, row, OleVariant(r).Get()));
    }
  }
  if (settings.singleBrowser)
    host.Settings().DefineSetting(kSingleBrowserKey, kSettingBoolean, u"Single browser",
                                  OleVariant(*settings.singleBrowser));
  if (settings.doubleClickTime) host.Windows().SetDoubleClickTime(*settings.doubleClickTime);
}

}  // namespace pw::host
