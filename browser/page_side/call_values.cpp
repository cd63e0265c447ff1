/*
 * Carries a late-bound call's arguments to the page and the page's plain answers back. On the way
 * out, CallArguments puts the arguments in call order, ToPageArguments runs Converted over them,
 * and AppendTo or AppendWritten adds the result to a helper's call arguments. Converted builds a
 * JSON tree that has null wherever JSON cannot hold the value, and records the path to that spot,
 * so tree, holes and values belong together and must stay in that order. On the way back,
 * PlainVariant turns an answer into a variant, with BigIntVariant for BigInts. Refused values
 * leave as EOleSysError.
 */
#include "browser/page_side/call_values.h"

#include <cmath>
#include <limits>

#include "browser/json_text.h"
#include "browser/page_side/page_side_scripts.h"
#include "platform/automation/safearray.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw::browser::page_side {

namespace calls = scripts::calls;

namespace {

// One value of the converter: `path` where it stands in the arguments.
Json Converted(const VARIANT& arg, std::vector<std::int64_t>& path, PageArguments& out,
               const ObjectArgumentOf& object) {
  // Records the current path with `where` as its last member and returns the null that stands in
  // the tree at that spot. The path is copied, since the caller goes on changing it.
  const auto hole = [&](Json where) {
    Json named(Json::value_t::array);
    for (std::int64_t step : path) named.push_back(step);
    named.push_back(std::move(where));
    out.holes.push_back(std::move(named));
    return Json();
  };
  // The call argument is stored first, so its index is the new size less one.
  const auto value = [&](Json callArgument) {
    out.values.push_back(std::move(callArgument));
    return hole(out.values.size() - 1);
  };
  const VARIANT& v = VariantDeref(arg);
  if (v.vt == (VT_ARRAY | VT_VARIANT)) {
    // The path already holds the argument's index, so an outermost array sees size 1 and one
    // nested 32 deep sees 32; the next level is refused, which also bounds the recursion.
    if (!v.parray || SafeArrayGetDim(v.parray) != 1 || path.size() > 32) CannotPassToThePage();
    std::int32_t lower = 0, upper = -1;
    OleCheck(SafeArrayGetLBound(v.parray, 1, &lower));
    OleCheck(SafeArrayGetUBound(v.parray, 1, &upper));
    Json items = Json::array();
    for (std::int32_t i = lower; i <= upper; ++i) {
      // SafeArrayGetElement gives a copy of the element, which `item` owns and frees at the end of
      // each turn.
      OleVariant item;
      OleCheck(SafeArrayGetElement(v.parray, &i, item.Put()));
      // The path counts from 0 whatever the array's lower bound: in an array with bounds 1 to 3,
      // element 3 gets step 2, its index in the JSON array.
      path.push_back(i - lower);
      items.push_back(Converted(item.Get(), path, out, object));
      path.pop_back();
    }
    return items;
  }
  // Arrays of a fixed element type are refused here, before the switch, whose cases expect single
  // values.
  if (v.vt & VT_ARRAY) CannotPassToThePage();
  switch (v.vt) {
    case VT_EMPTY:
    case VT_ERROR:  // a missing optional argument
      return value(Json::object());
    case VT_NULL: return nullptr;
    case VT_BOOL: return v.boolVal != VARIANT_FALSE;
    case VT_BSTR: return WideToUtf8(BstrView(v.bstrVal));
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      // punkVal serves both cases: the union's pointers share their storage and IDispatch derives
      // from IUnknown. A null pointer goes as null.
      if (!v.punkVal) return nullptr;
      ObjectArgument a = object ? object(v.punkVal) : ObjectArgument();
      // The identifier itself goes into the hole, as a text where the other holes have an index,
      // and nothing is added to `values`. It wins over a handle.
      if (!a.elementId.empty()) return hole(std::move(a.elementId));
      if (a.handle.empty()) CannotPassToThePage();
      // The handle is copied into `made` before the next line moves it away.
      if (a.made) out.made.push_back(a.handle);
      return value(Json{{"objectId", std::move(a.handle)}});
    }
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE: {
      OleVariant d;
      // Currency and dates go as their double, a date thus as its day number.
      OleCheck(VariantChangeType(d.Ptr(), &v, 0, VT_R8));
      const double x = d.Get().dblVal;
      // -0 too goes by its text: the engine reads a zero of its JSON as +0.
      if (std::isfinite(x) && !(x == 0 && std::signbit(x))) return x;
      // NaN must be tested first: its comparisons are all false, so it would otherwise come out as
      // "-Infinity". A zero that gets here is -0.
      return value(
          Json{{"unserializableValue", std::isnan(x) ? "NaN" : (x == 0 ? "-0" : (x > 0 ? "Infinity" : "-Infinity"))}});
    }
    default: {
      OleVariant n;
      // The other types go through a signed 64-bit integer; what does not convert, such as an
      // unsigned value above its range, is refused.
      if (Failed(VariantChangeType(n.Ptr(), &v, 0, VT_I8))) CannotPassToThePage();
      return n.Get().llVal;
    }
  }
}

// The largest whole number a script's numbers (doubles) hold with every smaller one.
constexpr std::int64_t kLargestWholeNumber = (std::int64_t{1} << 53) - 1;

// Reads the BigInt from its text: "-42n" loses its "n" and its sign, the digits give 42, and the
// sign is put back at the end for a VT_I4 of -42.
OleVariant BigIntVariant(const RemoteValue& value) {
  const std::string text = value.object.value("unserializableValue", value.object.value("description", std::string()));
  std::string_view digits = text;
  if (!digits.empty() && digits.back() == 'n') digits.remove_suffix(1);
  const bool negative = !digits.empty() && digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  std::int64_t n = 0;
  // The largest allowed number has 16 digits, and 16 digits stay far below the 64-bit limit, so
  // the loop cannot overflow. A text without digits does not fit either.
  bool fits = !digits.empty() && digits.size() <= 16;
  for (char c : digits) {
    if (!fits || c < '0' || c > '9') {
      fits = false;
      break;
    }
    n = n * 10 + (c - '0');
  }
  if (!fits || n > kLargestWholeNumber)
    throw EOleSysError(Utf8ToWide("The page answered the BigInt " + text +
                                  ", which is no number a script holds (whole numbers from -9007199254740991 "
                                  "to 9007199254740991 are)"),
                       DISP_E_TYPEMISMATCH);
  if (negative) n = -n;
  if (n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max())
    return OleVariant(static_cast<std::int32_t>(n));
  return OleVariant(static_cast<double>(n));
}

}  // namespace

// The caller owns the vector until ArrayVariant takes it over. Its indexes start at 0.
SAFEARRAY* NewVariantVector(std::size_t count) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<std::uint32_t>(count));
  if (!array) throw EOleSysError(u"Out of memory", E_OUTOFMEMORY);
  return array;
}

OleVariant ArrayVariant(SAFEARRAY* array) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_VARIANT;
  v.parray = array;
  return OleVariant::Attach(v);
}

// A number counts as true unless it is 0, so -1 is true. A text is false, and so is an undefined
// or NaN argument, since it stands as null in `args`.
bool FlagArgument(const Json& args, std::size_t i) {
  if (i >= args.size()) return false;
  const Json& flag = args[i];
  return flag.is_boolean() ? flag.get<bool>() : (flag.is_number() && flag.get<double>() != 0);
}

void RaiseCallError(const std::string& text) { throw EOleSysError(Utf8ToWide(text), DISP_E_EXCEPTION); }

// A put wins over the other flags. A caller that cannot tell a read from a call sets both method
// and get, which gives kGetOrCall; no flags at all count as a read.
int KindOfFlags(WORD flags) {
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return calls::kPut;
  if ((flags & DISPATCH_METHOD) && !(flags & DISPATCH_PROPERTYGET)) return calls::kCall;
  if (!(flags & DISPATCH_METHOD)) return calls::kGet;
  return calls::kGetOrCall;
}

// The arguments lie in reverse in rgvarg, the named ones first, so the loop runs backwards. For
// o.item(1, 2) = 9 rgvarg holds 9, 2, 1 and the result is 1, 2, 9: a put's value comes last. The
// pointers lead into `params` and hold only as long as it does.
std::vector<const VARIANT*> CallArguments(const DISPPARAMS* params) {
  std::vector<const VARIANT*> given;
  const std::uint32_t count = params ? params->cArgs : 0;
  for (std::uint32_t i = count; i-- > 0;) {
    if (i < params->cNamedArgs && params->rgdispidNamedArgs[i] != DISPID_PROPERTYPUT) continue;
    given.push_back(&params->rgvarg[i]);
  }
  return given;
}

bool MemberCall::PutWithoutValue() const { return kind == calls::kPut && args.empty(); }

MemberCall MemberCallOf(WORD flags, const DISPPARAMS* params) { return {KindOfFlags(flags), CallArguments(params)}; }

void CannotPassToThePage() {
  throw EOleSysError(
      u"Only texts, numbers, Booleans, null, arrays of them and the page's own objects (its elements, "
      u"documents and windows, and the objects its scripts made) can be passed to the page",
      DISP_E_TYPEMISMATCH);
}

namespace {

// A value as JSON text, as JsonText writes it, its texts (valid UTF-8: the converter's) escaped by
// runs: a long text is copied in a few pieces rather than a character at a time.
void AppendJson(const Json& value, std::string& out) {
  if (value.is_array()) {
    out.push_back('[');
    bool first = true;
    for (const Json& item : value) {
      if (!first) out.push_back(',');
      first = false;
      AppendJson(item, out);
    }
    out.push_back(']');
    return;
  }
  if (!value.is_string()) {
    out.append(JsonText(value));
    return;
  }
  const std::string& text = value.get_ref<const std::string&>();
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  // `run` is where the text not yet copied starts. For a"b the quote copies "a" and moves `run` to
  // 2, and the append after the loop adds "b".
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that bytes of multi-byte characters, 0x80 and up, are not taken for control
    // characters.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
    static constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        // Only codes below 0x20 get here, so two hex digits after the zeros suffice: 0x1f gives
        // 001f.
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
  }
  out.append(text, run, std::string::npos);
  out.push_back('"');
}

}  // namespace

// For the single argument "a" this adds ,{"value":["a"]},{"value":[]} to the text. The leading
// comma needs an argument already written before it.
void PageArguments::AppendWritten(std::string& callArgs) const {
  callArgs.append(",{\"value\":");
  AppendJson(given, callArgs);
  callArgs.append("},{\"value\":").append(JsonText(holes)).push_back('}');
  for (const auto& v : values) callArgs.append(",").append(JsonText(v));
}

void PageArguments::AppendTo(Json& callArgs) const {
  callArgs.push_back({{"value", given}});
  callArgs.push_back({{"value", holes}});
  for (const auto& v : values) callArgs.push_back(v);
}

// For "a", undefined and the array [1, an object with handle h], `given` is ["a", null, [1,
// null]], `holes` is [[1, 0], [2, 1, 1]] and `values` is [{}, {"objectId": "h"}].
PageArguments ToPageArguments(const std::vector<const VARIANT*>& args, const ObjectArgumentOf& object) {
  PageArguments out;
  std::vector<std::int64_t> path;
  for (std::size_t i = 0; i < args.size(); ++i) {
    path.assign(1, static_cast<std::int64_t>(i));
    out.given.push_back(Converted(*args[i], path, out, object));
  }
  return out;
}

OleVariant PlainVariant(const RemoteValue& value) {
  const std::string type = value.Type();
  if (type == "undefined" || type.empty()) return OleVariant();
  // Null is told by its subtype, so this must come before the checks by type.
  if (value.Subtype() == "null") return OleVariant::Null();
  const Json& v = value.object.contains("value") ? value.object["value"] : Json();
  if (type == "string") return OleVariant(Utf8ToWide(v.get<std::string>()));
  if (type == "boolean") return OleVariant(v.get<bool>());
  if (type == "number") {
    if (v.is_number_integer() && v.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
        v.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max()) {
      return OleVariant(static_cast<std::int32_t>(v.get<std::int64_t>()));
    }
    if (v.is_number()) {
      const double d = v.get<double>();
      // A whole number that arrived as a double, such as 3.0, still becomes VT_I4. -0 is kept out
      // because an integer would lose its sign.
      if (std::floor(d) == d && std::fabs(d) <= 2147483647.0 && !(d == 0 && std::signbit(d)))
        return OleVariant(static_cast<std::int32_t>(d));
      return OleVariant(d);
    }
    // The number came without a JSON value, so its text tells which it is; any text not listed
    // here gives NaN.
    const std::string special = value.object.value("unserializableValue", std::string());
    if (special == "-0") return OleVariant(-0.0);
    if (special == "Infinity") return OleVariant(std::numeric_limits<double>::infinity());
    if (special == "-Infinity") return OleVariant(-std::numeric_limits<double>::infinity());
    return OleVariant(std::numeric_limits<double>::quiet_NaN());
  }
  if (type == "bigint") return BigIntVariant(value);
  const std::string description = value.object.value("description", std::string());
  if (type == "symbol")
    throw EOleSysError(Utf8ToWide("The page answered " + description + ", which a script cannot hold"),
                       DISP_E_TYPEMISMATCH);
  // Whatever type is left is given as its description text.
  return OleVariant(Utf8ToWide(description));
}

bool RunsInPageWorld(std::string_view className, std::string_view name) {
  return className == "Window" && name == "eval";
}

WideString UnknownMemberMessage(const std::string& name) {
  return u"Object doesn't support this property or method: " + Utf8ToWide(name);
}

}  // namespace pw::browser::page_side
