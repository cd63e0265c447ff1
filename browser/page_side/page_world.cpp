#include "browser/page_side/page_world.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "browser/json_text.h"
#include "browser/page_functions.h"
#include "browser/page_side/page_side_scripts.h"
#include "platform/automation/safearray.h"
#include "platform/automation/untyped_dispatch.h"
#include "platform/com/comobject.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw::browser::page_side {

namespace calls = scripts::calls;

namespace {

// The script name of the host's calls into the page's own world: their frames are cut from the
// page's errors (the page's message and its own frames reach the script).
constexpr std::string_view kPageWorldSource = "pwPageWorld";

// page_member.js with what it is given, named kPageWorldSource.
const PageFunction& PageMemberFunction() {
  static const PageFunction function(
      WithStatements(scripts::kPageMemberJs,
                     std::string(calls::kPlainCallsJs) + Given("givenValues", scripts::kGivenValuesJs)) +
      "\n//# sourceURL=" + std::string(kPageWorldSource) + "\n");
  return function;
}

// The window of a document of the page's own world: its realm's global (no getter the page may
// have replaced, as `defaultView` is).
constexpr const char* kWindowOfDocument = "function() { return (function() { return this; })(); }";

// The engine's error of an argument of another window's world, in the host's words.
constexpr std::string_view kOtherWorld = "Argument should belong to the same JavaScript world as target object";
constexpr const char16_t* kOtherWorldMessage =
    u"The object belongs to another window of the page than the function it is passed to";

// A failure of the page as a script's error: the page's own error with the frames of the host's
// calls cut out; what the engine said otherwise.
[[noreturn]] void Raise(const BrowserError& e) {
  std::string text = e.what();
  if (e.Kind() == ErrorKind::Script) {
    std::string kept;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string_view line = std::string_view(text).substr(at, end - at);
      if (line.find(kPageWorldSource) == std::string_view::npos) {
        if (!kept.empty()) kept.push_back('\n');
        kept.append(line);
      }
      at = end + 1;
    }
    text = std::move(kept);
  } else if (text.find(kOtherWorld) != std::string::npos) {
    throw EOleSysError(kOtherWorldMessage, DISP_E_TYPEMISMATCH);
  }
  throw EOleSysError(Utf8ToWide(text), E_FAIL);
}

[[noreturn]] void RaiseStale() { throw EOleSysError(Utf8ToWide(kStaleObjectMessage), E_FAIL); }

// One value of the converter: `path` where it stands in the arguments.
Json Converted(const VARIANT& arg, std::vector<std::int64_t>& path, PageArguments& out,
               const ObjectArgumentOf& object) {
  const auto hole = [&](Json where) {
    Json named(Json::value_t::array);
    for (std::int64_t step : path) named.push_back(step);
    named.push_back(std::move(where));
    out.holes.push_back(std::move(named));
    return Json();
  };
  const auto value = [&](Json callArgument) {
    out.values.push_back(std::move(callArgument));
    return hole(out.values.size() - 1);
  };
  const VARIANT& v = VariantDeref(arg);
  if (v.vt == (VT_ARRAY | VT_VARIANT)) {
    if (!v.parray || SafeArrayGetDim(v.parray) != 1 || path.size() > 32) CannotPassToThePage();
    std::int32_t lower = 0, upper = -1;
    OleCheck(SafeArrayGetLBound(v.parray, 1, &lower));
    OleCheck(SafeArrayGetUBound(v.parray, 1, &upper));
    Json items = Json::array();
    for (std::int32_t i = lower; i <= upper; ++i) {
      OleVariant item;
      OleCheck(SafeArrayGetElement(v.parray, &i, item.Put()));
      path.push_back(i - lower);
      items.push_back(Converted(item.Get(), path, out, object));
      path.pop_back();
    }
    return items;
  }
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
      if (!v.punkVal) return nullptr;
      ObjectArgument a = object ? object(v.punkVal) : ObjectArgument();
      if (!a.elementId.empty()) return hole(std::move(a.elementId));
      if (a.handle.empty()) CannotPassToThePage();
      if (a.made) out.made.push_back(a.handle);
      return value(Json{{"objectId", std::move(a.handle)}});
    }
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE: {
      OleVariant d;
      OleCheck(VariantChangeType(d.Ptr(), &v, 0, VT_R8));
      const double x = d.Get().dblVal;
      // -0 too goes by its text: the engine reads a zero of its JSON as +0.
      if (std::isfinite(x) && !(x == 0 && std::signbit(x))) return x;
      return value(
          Json{{"unserializableValue", std::isnan(x) ? "NaN" : (x == 0 ? "-0" : (x > 0 ? "Infinity" : "-Infinity"))}});
    }
    default: {
      OleVariant n;
      if (Failed(VariantChangeType(n.Ptr(), &v, 0, VT_I8))) CannotPassToThePage();
      return n.Get().llVal;
    }
  }
}

// The largest whole number a script's numbers (doubles) hold with every smaller one.
constexpr std::int64_t kLargestWholeNumber = (std::int64_t{1} << 53) - 1;

OleVariant BigIntVariant(const RemoteValue& value) {
  const std::string text = value.object.value("unserializableValue", value.object.value("description", std::string()));
  std::string_view digits = text;
  if (!digits.empty() && digits.back() == 'n') digits.remove_suffix(1);
  const bool negative = !digits.empty() && digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  std::int64_t n = 0;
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

// The first of an object's member names (as page_member.js answers them after kTag.Names) that
// equals `name` ignoring case; nullopt for none, or for an answer of another form.
std::optional<std::string> NameIgnoringCase(std::string_view answer, const std::string& name) {
  const WideString names = Utf8ToWide(answer);
  const auto listed = ParseItemTexts(names);
  if (!listed) return std::nullopt;
  const WideString asked = Utf8ToWide(name);
  for (const std::u16string_view one : *listed)
    if (SameTextIgnoringCase(one, asked)) return WideToUtf8(one);
  return std::nullopt;
}

// An answer's tag (member_calls.txt), 0 for an answer that is no tagged text; `text` what follows it.
char TagOf(const RemoteValue& answer, std::string_view& text) {
  if (answer.Type() != "string") return 0;
  auto value = answer.object.find("value");
  if (value == answer.object.end() || !value->is_string()) return 0;
  const std::string& t = value->get_ref<const std::string&>();
  if (t.size() < 2 || t[0] != calls::kTagMark)
    throw EOleSysError(u"The page answered in an unknown form", E_UNEXPECTED);
  text = std::string_view(t).substr(2);
  return t[1];
}

// An object of the page's own world as a script holds it: every member is the page's.
class TPageWorldObject final : public TUntypedDispatch<Implements<ComObject, IDispatch>> {
 public:
  TPageWorldObject(std::shared_ptr<Page> page, std::shared_ptr<DomNames> names, std::string handle, NodeMaker node)
      : names_(names),
        world_(page, names, page->Document(), PageWorld::Of{{}, false, {}, std::move(handle)}, std::move(node)) {}

  HRESULT QueryInterface(const IID& riid, void** ppv) override {
    if (riid == kPageWorldIid && ppv) {
      *ppv = &world_;  // no reference: an identity probe of the page side only
      return S_OK;
    }
    return ComObject::QueryInterface(riid, ppv);
  }
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                 std::uint32_t*) override {
    if (result) VariantInit(result);
    const auto name = names_->NameOf(id);
    if (!name) return DISP_E_MEMBERNOTFOUND;
    const int kind = KindOfFlags(flags);
    std::vector<const VARIANT*> given = CallArguments(params);
    if (kind == calls::kPut && given.empty()) return DISP_E_BADPARAMCOUNT;
    OleVariant value;
    bool method = false;
    const HRESULT hr = SafeCall([&] { value = world_.Invoke(*name, kind, given, method); });
    if (Failed(hr)) return FailedCall(hr, excepInfo);
    if (method) return DISP_E_MEMBERNOTFOUND;  // a method: a script bridge calls it
    if (result) *result = value.Detach();
    return S_OK;
  }

 private:
  // Every member is the page's, looked up as the page looks it up: at the call.
  DISPID MemberId(WideStringView name) override {
    try {
      return names_->IdOf(WideToUtf8(name));
    } catch (const std::exception&) {
      return DISPID_UNKNOWN;
    }
  }

  std::shared_ptr<DomNames> names_;
  PageWorld world_;
};

}  // namespace

int KindOfFlags(WORD flags) {
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return calls::kPut;
  if ((flags & DISPATCH_METHOD) && !(flags & DISPATCH_PROPERTYGET)) return calls::kCall;
  if (!(flags & DISPATCH_METHOD)) return calls::kGet;
  return calls::kGetOrCall;
}

std::vector<const VARIANT*> CallArguments(const DISPPARAMS* params) {
  std::vector<const VARIANT*> given;
  const std::uint32_t count = params ? params->cArgs : 0;
  for (std::uint32_t i = count; i-- > 0;) {
    if (i < params->cNamedArgs && params->rgdispidNamedArgs[i] != DISPID_PROPERTYPUT) continue;
    given.push_back(&params->rgvarg[i]);
  }
  return given;
}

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
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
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
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
  }
  out.append(text, run, std::string::npos);
  out.push_back('"');
}

}  // namespace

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
      if (std::floor(d) == d && std::fabs(d) <= 2147483647.0 && !(d == 0 && std::signbit(d)))
        return OleVariant(static_cast<std::int32_t>(d));
      return OleVariant(d);
    }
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
  return OleVariant(Utf8ToWide(description));
}

PageWorld::PageWorld(std::shared_ptr<Page> page, std::shared_ptr<DomNames> names, std::uint64_t document, Of of,
                     NodeMaker node)
    : page_(std::move(page)), names_(std::move(names)), document_(document), of_(std::move(of)),
      node_(std::move(node)) {
  if (!of_.pageHandle.empty()) {
    pageHandle_ = of_.pageHandle;
    asked_ = true;
  }
}

PageWorld::~PageWorld() {
  if (!pageHandle_.empty() && !page_->Closed() && page_->Document() == document_) page_->Release(pageHandle_);
}

void PageWorld::CheckAlive() const {
  if (page_->Closed() || page_->Document() != document_) RaiseStale();
}

bool PageWorld::Knows(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return known_.contains(name);
}

std::string PageWorld::PageHandle() {
  std::lock_guard lock(mutex_);
  if (asked_) return pageHandle_;
  CheckAlive();
  try {
    if (!of_.elementId.empty()) {
      const RemoteValue apart = page_->EvaluateApart(ElementByIdExpression(of_.elementId));
      if (!apart.IsObject()) RaiseStale();
      const RemoteValue own = page_->InPageWorld(apart.ObjectId());
      page_->Release(apart.ObjectId());
      pageHandle_ = own.ObjectId();
    } else if (of_.window) {
      // The same document's window in the page's own world.
      const RemoteValue document = page_->CallOn(of_.apartHandle(), "function() { return this.document; }");
      if (document.IsObject()) {
        const RemoteValue own = page_->InPageWorld(document.ObjectId());
        page_->Release(document.ObjectId());
        pageHandle_ = page_->CallOn(own.ObjectId(), kWindowOfDocument).ObjectId();
        page_->Release(own.ObjectId());
      }
    } else if (of_.apartHandle) {
      pageHandle_ = page_->InPageWorld(of_.apartHandle()).ObjectId();
    }
  } catch (const BrowserError& e) {
    // The engine has no page's own world for it (it refused the node, or has no such calls): the
    // object has no twin; anything else (a document gone, a dialog open, a call given up) is said.
    if (e.Kind() != ErrorKind::Protocol && e.Kind() != ErrorKind::Script) Raise(e);
    pageHandle_.clear();
  }
  asked_ = true;
  return pageHandle_;
}

ObjectArgument PageWorld::HandleFor(const std::string& target) {
  // An element known by its identifier: the same element in the target's world, made for the call.
  if (!of_.elementId.empty()) return ElementFor(target, of_.elementId);
  const std::string twin = PageHandle();
  if (twin.empty()) CannotPassToThePage();
  // A window, an object the page's scripts made, a node of the target's own world: as it is (an
  // object of another window's world: the engine refuses it, said in the host's words).
  if (of_.window || OfPageObject() || HandleWorld(twin) == HandleWorld(target)) return {{}, twin, false};
  // A node of another window (an element of a frame of the same site): the same node in the
  // target's world.
  try {
    return {{}, page_->InPageWorld(of_.apartHandle(), HandleContext(target)).ObjectId(), true};
  } catch (const BrowserError& e) {
    Raise(e);
  }
}

ObjectArgument PageWorld::ElementFor(const std::string& target, const std::string& elementId) {
  CheckAlive();
  try {
    const RemoteValue apart = page_->EvaluateApart(ElementByIdExpression(elementId));
    if (!apart.IsObject()) RaiseStale();
    std::string handle = page_->InPageWorld(apart.ObjectId(), HandleContext(target)).ObjectId();
    page_->Release(apart.ObjectId());
    return {{}, std::move(handle), true};
  } catch (const BrowserError& e) {
    Raise(e);
  }
}

RemoteValue PageWorld::Call(int kind, const std::string& name, const PageArguments& args, PageRead* read) {
  const std::string handle = PageHandle();
  if (handle.empty()) throw EOleSysError(UnknownMemberMessage(name), DISP_E_UNKNOWNNAME);
  try {
    CheckAlive();
    // The call arguments written at once, the script's arguments copied into the text only (a
    // long text argument is written once, not copied into a Json first).
    std::string written = "[{\"value\":" + std::to_string(kind) + "},{\"value\":" + JsonString(name) + "}";
    args.AppendWritten(written);
    written.push_back(']');
    PageRead sent = PageRead::Before(page_->Conn());
    RemoteValue answer =
        page_->CallOn(handle, PageMemberFunction(), written, kind == calls::kGetOrCall || kind == calls::kCall);
    if (read) *read = sent.Answered(page_->Conn());
    return answer;
  } catch (const BrowserError& e) {
    Raise(e);
  }
}

bool PageWorld::FreshFunction(const std::string& name) {
  std::lock_guard lock(mutex_);
  const auto it = functions_.find(name);
  return it != functions_.end() && stamps_.Holds(it->second, page_->Conn().CallsSent());
}

std::optional<std::string> PageWorld::FindMember(const std::string& name) {
  {
    std::lock_guard lock(mutex_);
    if (auto known = known_.find(name); known != known_.end()) return known->second;
  }
  if (PageHandle().empty()) return std::nullopt;
  const RemoteValue answer = Call(calls::kResolve, name, PageArguments());
  std::string_view text;
  std::optional<std::string> found;
  switch (TagOf(answer, text)) {
    case calls::kTagText: found = std::string(text); break;
    case calls::kTagNames: found = NameIgnoringCase(text, name); break;
    default: throw EOleSysError(u"The page answered in an unknown form", E_UNEXPECTED);
  }
  if (!found) return std::nullopt;
  std::lock_guard lock(mutex_);
  known_.emplace(name, *found);
  known_.emplace(*found, *found);
  return found;
}

OleVariant PageWorld::Invoke(const std::string& name, int kind, const std::vector<const VARIANT*>& args, bool& method) {
  method = false;
  if (args.size() > kMostPageArguments && kind != calls::kPut)
    throw EOleSysError(u"A function of the page takes at most 16 arguments from a script", DISP_E_BADPARAMCOUNT);
  std::string asked = name;
  {
    std::lock_guard lock(mutex_);
    if (auto known = known_.find(name); known != known_.end()) asked = known->second;
  }
  // A script bridge's read of a function it then calls (fresh_reads.h decides): no call.
  if (kind == calls::kGet && args.empty() && FreshFunction(asked)) {
    CheckAlive();
    method = true;
    return {};
  }
  // A call of a function so read: it shows the name a function again, as of the call's sending.
  const bool calledFunction = kind == calls::kGetOrCall && FreshFunction(asked);
  const std::string target = PageHandle();
  const PageArguments given = ToPageArguments(args, [&](IUnknown* object) -> ObjectArgument {
    if (PageWorld* world = PageWorldOf(object)) return world->HandleFor(target);
    // A test object: its element, as the function's own world has it.
    const std::string id = names_->ElementIdOfTestObject(object);
    if (id.empty()) CannotPassToThePage();
    return ElementFor(target, id);
  });
  // The handles made for the arguments serve every call below (a second one under the name as the
  // object has it, or as a new member) and go after the last.
  struct ReleaseMade {
    Page& page;
    const std::vector<std::string>& made;
    ~ReleaseMade() {
      for (const auto& handle : made) try {
          page.Release(handle);
        } catch (const BrowserError&) {
          // The page or its connection is gone, and the handle with it.
        }
    }
  } releaseMade{*page_, given.made};
  PageRead read;
  RemoteValue answer = Call(kind, asked, given, &read);
  std::string_view text;
  char tag = TagOf(answer, text);
  const bool called =
      (calledFunction || kind == calls::kCall) && tag != calls::kTagUnknown && tag != calls::kTagUncallable;
  if (tag == calls::kTagMethod || called) {
    std::lock_guard lock(mutex_);
    functions_[asked] = stamps_.Adopt(read);
  }
  if (tag == calls::kTagUnknown) {
    // Not exactly so named: the name as the object has it ignoring case, else none (a put makes it).
    const auto found = FindMember(name);
    if (found && *found != asked) {
      answer = Call(kind, *found, given);
      tag = TagOf(answer, text);
    } else if (kind == calls::kPut) {
      answer = Call(calls::kPutNew, asked, given);
      tag = TagOf(answer, text);
    }
  }
  switch (tag) {
    case 0: return Variant(answer);
    case calls::kTagText: return OleVariant(Utf8ToWide(text));
    case calls::kTagMethod: method = true; return {};
    case calls::kTagUncallable: throw EOleSysError(Utf8ToWide(name + " is not a function"), DISP_E_TYPEMISMATCH);
    case calls::kTagUnknown:
      // An object the page's scripts made answers undefined for a member it lacks, as in the page.
      if (OfPageObject() && kind != calls::kCall) return {};
      throw EOleSysError(UnknownMemberMessage(name), DISP_E_UNKNOWNNAME);
    default: throw EOleSysError(u"The page answered in an unknown form", E_UNEXPECTED);
  }
}

OleVariant PageWorld::Variant(const RemoteValue& value) {
  if (value.Type() == "symbol" || !value.IsObject()) {
    if (value.IsObject()) page_->Release(value.ObjectId());
    return PlainVariant(value);
  }
  if (value.Subtype() == "node") {
    RemoteValue apart;
    try {
      apart = page_->InWorldApart(value.ObjectId());
    } catch (const BrowserError& e) {
      page_->Release(value.ObjectId());
      Raise(e);
    }
    page_->Release(value.ObjectId());
    return node_(apart);
  }
  return OleVariant(MakePageWorldObject(page_, names_, value, node_).Get());
}

PageWorld* PageWorldOf(IUnknown* object) {
  if (!object) return nullptr;
  void* world = nullptr;
  if (object->QueryInterface(kPageWorldIid, &world) != S_OK) return nullptr;
  return static_cast<PageWorld*>(world);
}

ComPtr<IDispatch> MakePageWorldObject(std::shared_ptr<Page> page, std::shared_ptr<DomNames> names,
                                      const RemoteValue& value, NodeMaker node) {
  if (!value.IsObject()) throw EOleSysError(u"The value is not an object", E_INVALIDARG);
  auto object = MakeObject<TPageWorldObject>(std::move(page), std::move(names), value.ObjectId(), std::move(node));
  return ComPtr<IDispatch>(static_cast<IDispatch*>(object.Get()));
}

bool RunsInPageWorld(std::string_view className, std::string_view name) {
  return className == "Window" && name == "eval";
}

WideString UnknownMemberMessage(const std::string& name) {
  return u"Object doesn't support this property or method: " + Utf8ToWide(name);
}

}  // namespace pw::browser::page_side
