#include "browser/page_side/dom_object.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

#include "browser/json_simd.h"
#include "browser/json_text.h"
#include "browser/page_side/page_side_scripts.h"
#include "browser/page_side/page_world.h"
#include "platform/automation/dispatch_call.h"
#include "platform/kernel/clock.h"
#include "platform/automation/safearray.h"
#include "platform/com/comobject.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw::browser::page_side {

namespace calls = scripts::calls;

const char* const kChangeCounterScript = scripts::kChangeCounterJs;
const char* const kColumnIdScript = scripts::kColumnIdJs;
const char* const kElementByIdScript = scripts::kElementByIdJs;
const char* const kResolveNameFunction = scripts::kResolveNameJs;

using browser::BrowserError;
using browser::ErrorKind;
using browser::Json;
using browser::RemoteValue;

namespace {

// A page object's member (invoke_member.js), its kinds calls::k... (member_calls.txt).
const std::string& InvokeHelperText() {
  static const std::string text = WithStatements(
      scripts::kInvokeMemberJs, std::string(calls::kCallsJs) + Given("givenValues", scripts::kGivenValuesJs) +
                                    Given("byId", scripts::kElementByIdJs));
  return text;
}

constexpr const char* kResolveHelper = scripts::kResolveNameJs;

// DocumentTitle (document_title.js).
constexpr const char* kTitleHelper = scripts::kDocumentTitleJs;

// Returns an array of nodes (or a scalar for XPath expressions that yield one).
constexpr const char* kXPathHelper = scripts::kXpathSearchJs;

// Always an array: a single search answers its element alone (or none), unwrapped by the caller.
constexpr const char* kCssHelper = scripts::kCssSearchJs;

// What a search's answer starts with when it is the found elements' JSON text instead of the
// array of elements (member_calls.txt's tag Searched).
constexpr char kFoundAnswerText[] = {calls::kTagMark, calls::kTagSearched, 0};
constexpr std::string_view kFoundAnswer = kFoundAnswerText;
// What a call that names a helper kept on the window answers where it is not there (the tag
// NoHelper).
constexpr char kNoHelperAnswerText[] = {calls::kTagMark, calls::kTagNoHelper, 0};
constexpr std::string_view kNoHelperAnswer = kNoHelperAnswerText;

// The text a call answered, read in place; empty for any other answer.
std::string_view TextOf(const RemoteValue& r) {
  auto value = r.object.find("value");
  if (value == r.object.end() || !value->is_string()) return {};
  return value->get_ref<const std::string&>();
}

// The element identifier (element_id.js): a page-wide name kept in a weak map of the page's window,
// with the reverse map that finds the element again by it (element_nodes.h reads levels and
// resolves nodes through both).
const std::string& IdHelper() {
  static const std::string text = WithStatements(scripts::kElementIdJs, calls::kCallsJs);
  return text;
}

// The chain of element identifiers from a child of the page's body down to this element
// (element_chain.js).
// Given inside a function that gives calls::kCallsJs, and called alone.
const std::string& ChainUnit() {
  static const std::string text = WithStatements(scripts::kElementChainJs, Given("elementId", scripts::kElementIdJs));
  return text;
}
const std::string& ChainHelperText() {
  static const std::string text = WithStatements(ChainUnit(), calls::kCallsJs);
  return text;
}

// The identifiers and chains of a search's elements (found_names.js), as the statement that gives
// them to a search's call.
std::string GivenFoundNames() {
  return Given("foundNames", WithStatements(scripts::kFoundNamesJs, Given("elementId", scripts::kElementIdJs) +
                                                                        Given("elementChain", ChainUnit())));
}

// A search's call (search_call.js): `helper` the search, `key` the found-elements helper's kept
// name (empty: none), `found` its text (empty: only named).
std::string SearchCall(const char* helper, const std::string& key, const std::string& found) {
  return WithStatements(scripts::kSearchCallJs, std::string(calls::kCallsJs) + Given("search", helper) +
                                                    Given("key", Json(key).dump()) +
                                                    Given("found", found.empty() ? "null" : found) + GivenFoundNames());
}

// The identifiers and chains of the array a search answered, read afterwards (found_names.js).
const std::string& FoundNamesHelper() {
  static const std::string text =
      WithStatements(scripts::kFoundNamesJs, std::string(calls::kCallsJs) + Given("elementId", scripts::kElementIdJs) +
                                                 Given("elementChain", ChainUnit()));
  return text;
}

// A later batch of a search's long answer (found_batch.js).
const std::string& FoundBatchReader() {
  static const std::string text = WithStatements(scripts::kFoundBatchJs, calls::kCallsJs);
  return text;
}

// The list members (dom_object.h). Every answer is a JSON text {"v": change count, "r": result}.
const std::string& ListHelper() {
  static const std::string text =
      WithStatements(scripts::kListMembersJs, std::string(calls::kCallsJs) + Given("elementId", scripts::kElementIdJs));
  return text;
}

}  // namespace

std::string KeptHelperKey(const std::string& helper, const char* prefix) {
  return prefix + std::to_string(std::hash<std::string>{}(helper));
}

const std::string& PrefetchHelper() {
  static const std::string text =
      WithStatements(scripts::kPrefetchItemsJs,
                     std::string(calls::kCallsJs) + Given("changeCount", kChangeCounterScript) +
                         Given("columnId", kColumnIdScript) + Given("elementId", scripts::kElementIdJs) +
                         Given("resolveName", kResolveHelper) + Given("plainValue", scripts::kPlainValueJs));
  return text;
}

std::string KeptCall(const std::string& helper, const std::string& key) {
  return WithStatements(scripts::kKeptCallJs, Given("key", Json(key).dump()) +
                                                  Given("helper", helper.empty() ? "null" : helper) +
                                                  Given("missing", Json(kNoHelperAnswer).dump()));
}

const std::string& ReadAcrossHelper() {
  static const std::string text = WithStatements(
      scripts::kReadAcrossJs, std::string(calls::kCallsJs) + Given("byId", kElementByIdScript) +
                                  Given("resolveName", kResolveHelper) + Given("plainValue", scripts::kPlainValueJs));
  return text;
}

Json IdentifierRuns(const std::vector<std::string>& ids) {
  Json runs = Json::array();
  std::uint64_t next = 0;  // the number that would go on the last run (0: none would)
  for (const std::string& id : ids) {
    std::uint64_t n = 0;
    const char* digits = id.data() + 2;
    const char* end = id.data() + id.size();
    const bool numbered = id.size() > 2 && id.size() <= 17 && id.compare(0, 2, "pw") == 0 && id[2] >= '1' &&
                          id[2] <= '9' && std::from_chars(digits, end, n).ptr == end;
    if (!numbered || n >= 1'000'000'000'000'000) {
      runs.push_back(id);
      next = 0;
    } else if (next != 0 && n == next) {
      auto& length = runs.back()[1].get_ref<Json::number_unsigned_t&>();
      ++length;
      ++next;
    } else {
      runs.push_back(Json::array({n, std::uint64_t{1}}));
      next = n + 1;
    }
  }
  return runs;
}

const std::string& KeptReadAcrossCall() {
  static const std::string text =
      KeptCall(ReadAcrossHelper(), KeptHelperKey(ReadAcrossHelper(), calls::kNameKeptAcross));
  return text;
}

namespace {

// The name the member helper is kept under on a window.
const std::string& InvokeHelperKey() {
  static const std::string key = KeptHelperKey(InvokeHelperText(), calls::kNameKeptMember);
  return key;
}

}  // namespace

const browser::PageFunction& MemberMakingCall() {
  static const browser::PageFunction function(KeptCall(InvokeHelperText(), InvokeHelperKey()));
  return function;
}

const browser::PageFunction& KeptMemberCall() {
  static const browser::PageFunction function(KeptCall("", InvokeHelperKey()));
  return function;
}

const std::string& KeptPrefetchCall() {
  static const std::string text = KeptCall(PrefetchHelper(), KeptHelperKey(PrefetchHelper(), calls::kNameKeptPrefetch));
  return text;
}

// The index a member name stands for on a collection ("0", "17"; not "07" or "-1").
std::optional<std::int64_t> IndexName(const std::string& name) {
  if (name.empty() || name.size() > 15 || name.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  if (name.size() > 1 && name[0] == '0') return std::nullopt;
  return std::stoll(name);
}

OleVariant PrefetchedValue(const Json& v) {
  if (v.is_string()) return OleVariant(Utf8ToWide(v.get<std::string>()));
  if (v.is_boolean()) return OleVariant(v.get<bool>());
  if (v.is_null()) return OleVariant::Null();
  if (v.is_number()) {
    const double d = v.get<double>();
    if (std::floor(d) == d && std::fabs(d) <= 2147483647.0) return OleVariant(static_cast<std::int32_t>(d));
    return OleVariant(d);
  }
  if (v.is_object() && v.contains("n")) {
    const std::string special = v["n"].get<std::string>();
    if (special == "Infinity") return OleVariant(std::numeric_limits<double>::infinity());
    if (special == "-Infinity") return OleVariant(-std::numeric_limits<double>::infinity());
    return OleVariant(std::numeric_limits<double>::quiet_NaN());
  }
  return OleVariant();  // undefined
}

std::int64_t NextWindow(std::int64_t last, std::uint64_t lastMs, bool goesOn) {
  if (!goesOn || last <= 0) return kFirstWindow;
  const std::int64_t most = std::min(last * kWindowGrowth, kLargestWindow);
  const double paced = static_cast<double>(last) * static_cast<double>(kWindowAnswerMs) /
                       static_cast<double>(std::max<std::uint64_t>(lastMs, 1));
  if (paced >= static_cast<double>(most)) return most;
  return std::max(static_cast<std::int64_t>(paced), std::min(kFirstWindow, most));
}

namespace {

[[noreturn]] void Raise(const std::string& text) { throw EOleSysError(Utf8ToWide(text), DISP_E_EXCEPTION); }

constexpr IID kDomObjectIid = MakeGuid("{6E1C2A51-3F0B-4C8E-9A77-0B1D5E2F4C10}");

class TDomObject : public Implements<ComObject, IDispatch> {
 public:
  TDomObject(std::shared_ptr<browser::Page> page, std::shared_ptr<DomNames> names, RemoteValue value)
      : page_(std::move(page)), names_(std::move(names)), apartHandle_(value.ObjectId()),
        className_(value.object.value("className", value.Type())), document_(page_->Document()),
        node_(value.Subtype() == "node") {}
  // An element known by its identifier, looked up at its first use.
  TDomObject(std::shared_ptr<browser::Page> page, std::shared_ptr<DomNames> names, std::string elementId,
             std::uint64_t document)
      : page_(std::move(page)), names_(std::move(names)), elementId_(std::move(elementId)), document_(document),
        node_(true) {}

  ~TDomObject() override {
    std::string handle;
    {
      std::lock_guard lock(resolveMutex_);
      handle = apartHandle_;
    }
    world_.reset();  // its twin released while this object's handle is still kept
    if (!handle.empty() && !page_->Closed() && page_->Document() == document_) page_->Release(handle);
  }

  // Marks the object as the page's own document (made by DocumentObject, before it is shared).
  void MarkPageDocument() { pageDocument_ = true; }

  // The road into the page's own world of an element, a document or a window (page_world.h), made at
  // the first ask; nil for any other object.
  PageWorld* World() {
    if (PageWorld* made = madeWorld_.load(std::memory_order_acquire)) return made;
    if (!node_ && ClassName() != "Window") return nullptr;
    std::lock_guard lock(worldMutex_);
    if (!world_) {
      world_ = std::make_unique<PageWorld>(
          page_, names_, document_, PageWorld::Of{[this] { return ApartHandle(); }, !node_, {}, {}},
          [page = page_, names = names_](const RemoteValue& apart) { return ToVariant(page, names, apart); });
      madeWorld_.store(world_.get(), std::memory_order_release);
    }
    return world_.get();
  }

  // The object's handle in the host's world apart (an element known by its identifier is looked up
  // first). An
  // item of a live collection whose element went since the collection's window was read is read
  // again: the element the page has at its index now.
  std::string ApartHandle() {
    std::lock_guard lock(resolveMutex_);
    if (apartHandle_.empty()) {
      CheckAlive();
      RemoteValue r = page_->EvaluateApart(ElementByIdExpression(elementId_));
      if (!r.IsObject() && collection_) {
        r = page_->CallOn(collection_->ApartHandle(),
                          "function(i) { const e = this[i]; return e && e.nodeType === 1 ? e : null; }",
                          Json::array({{{"value", index_}}}));
        if (r.IsObject()) {  // another element: what was known of the one that went is not its
          elementId_.clear();
          knownId_.clear();
        }
      }
      if (!r.IsObject()) Raise(browser::kStaleObjectMessage);
      if (page_->Document() != document_) {
        page_->Release(r.ObjectId());
        Raise(browser::kStaleObjectMessage);
      }
      apartHandle_ = r.ObjectId();
      className_ = r.object.value("className", r.Type());
    }
    return apartHandle_;
  }
  std::string ClassName() {
    {
      std::lock_guard lock(resolveMutex_);
      if (!className_.empty()) return className_;  // known without a call (a prefetched item's)
    }
    ApartHandle();
    std::lock_guard lock(resolveMutex_);
    return className_;
  }

  HRESULT QueryInterface(const IID& riid, void** ppv) override {
    if (riid == kDomObjectIid && ppv) {
      *ppv = this;  // no reference: an identity probe of this layer only
      return S_OK;
    }
    if (riid == kPageWorldIid && ppv) {  // the same for its road into the page's own world
      *ppv = nullptr;
      try {
        *ppv = World();
      } catch (const std::exception&) {
        return E_FAIL;  // an element that is gone
      }
      return *ppv ? S_OK : E_NOINTERFACE;
    }
    return ComObject::QueryInterface(riid, ppv);
  }

  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }

  HRESULT GetIDsOfNames(const IID&, const char16_t* const* names, std::uint32_t count, LCID, DISPID* ids) override {
    if (!names || !ids) return E_POINTER;
    HRESULT result = S_OK;
    const HRESULT hr = SafeCall([&] {
      for (std::uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
      if (count == 0) return;
      if (count > 1) result = DISP_E_UNKNOWNNAME;  // named arguments are not supported
      if (const DISPID fixed = ListMemberId(names[0]); fixed != DISPID_UNKNOWN) {
        ids[0] = fixed;
        return;
      }
      const std::string name = WideToUtf8(names[0]);
      std::optional<std::string> found;
      try {
        found = MemberName(name);
      } catch (const std::exception&) {
        // The page could not answer the look-up (its document went, a dialog is open, the call was
        // given up): the call looks the name up again and says what happened.
        std::lock_guard lock(resolveMutex_);
        unsettled_.insert(name);
        ids[0] = names_->IdOf(name);
        return;
      }
      if (!found) {
        result = DISP_E_UNKNOWNNAME;
        return;
      }
      ids[0] = names_->IdOf(*found);
    });
    return Failed(hr) ? hr : result;
  }

  HRESULT Invoke(DISPID id, const IID&, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                 std::uint32_t*) override {
    if (result) VariantInit(result);
    OleVariant value;
    HRESULT status = S_OK;
    const HRESULT hr = SafeCall([&] {
      CheckAlive();
      // An item's text by a whole-number index, the read of a search through a list's items,
      // without the arguments' JSON (the other members read them below).
      if (id == dispids::IpwPageObject::kLineText && params && params->cArgs == 1 && params->cNamedArgs == 0) {
        if (const auto index = WholeIndex(params->rgvarg[0])) {
          value = LineText(*index);
          return;
        }
      }
      const std::vector<const VARIANT*> given = CallArguments(params);
      // The member's name (the page-side members' own DISPIDs have none).
      std::optional<std::string> named = id >= kFirstNameDispId ? names_->NameOf(id) : std::nullopt;
      std::string name;
      if (named) {
        name = std::move(*named);
        if (Unsettled(name)) {  // its look-up failed: made now, failing as the page does
          const auto found = MemberName(name);
          if (!found) throw EOleSysError(UnknownMemberMessage(name), DISP_E_UNKNOWNNAME);
          std::lock_guard lock(resolveMutex_);
          unsettled_.erase(name);  // as asked: later calls of it need no look-up
          name = *found;
        }
        if (PageWorld* world = ToPageWorld(name)) {
          const int kind = KindOfFlags(flags);
          if (kind == calls::kPut && given.empty()) {  // a put without its value
            status = DISP_E_BADPARAMCOUNT;
            return;
          }
          bool method = false;
          value = world->Invoke(name, kind, given, method);
          if (method) status = DISP_E_MEMBERNOTFOUND;
          return;
        }
      }
      const PageArguments passed =
          ToPageArguments(given, [this](IUnknown* object) { return ApartArgument(object, *names_); });
      const Json& args = passed.given;
      switch (id) {
        case dispids::IpwPageObject::kEvaluateXPath:
          value = Call(kXPathHelper, ArgsOr(args, {"", false}), true, true, FlagArgument(args, 2));
          return;
        case dispids::IpwPageObject::kQuerySelector: {
          const bool single = FlagArgument(args, 1);
          value = Call(kCssHelper, ArgsOr(args, {"", false}), true, true, FlagArgument(args, 2));
          if (single) value = FirstOrNull(value);
          return;
        }
        case dispids::IpwPageObject::kElementId: {
          // Known without a call: an element made by its identifier, or one of a result whose
          // identifiers came with it.
          std::string known;
          {
            std::lock_guard lock(resolveMutex_);
            known = !knownId_.empty() ? knownId_ : elementId_;
          }
          value = known.empty() ? Call(IdHelper().c_str(), Json::array(), false) : OleVariant(Utf8ToWide(known));
          return;
        }
        case dispids::IpwPageObject::kTestObject: {
          std::optional<std::string> knownChain;
          std::shared_ptr<const Json> knownFound;
          std::shared_ptr<const NamedElement> knownNamed;
          PageRead knownRead;
          {
            std::lock_guard lock(resolveMutex_);
            knownChain = knownChain_;
            knownFound = knownFound_;
            knownNamed = knownNamed_;
            knownRead = knownRead_;
          }
          if (knownTestObject_) {
            value = OleVariant(knownTestObject_.Get());
            return;
          }
          if (knownFound || knownNamed) {
            ComPtr<IDispatch> node = knownNamed ? names_->FoundTestObject(page_.get(), *knownNamed, knownRead)
                                                : names_->FoundTestObject(page_.get(), *knownFound, knownRead);
            if (!node) Raise("The element has no test object");
            value = OleVariant(node.Get());
            return;
          }
          const std::string chain =
              knownChain ? *knownChain
                         : page_->CallOn(ApartHandle(), ChainHelperText()).object.value("value", std::string());
          ComPtr<IDispatch> node;
          if (!chain.empty())
            node = names_->TestObjectOf(page_.get(), Json::parse(chain).get<std::vector<std::string>>());
          if (!node) Raise("The element has no test object");
          value = OleVariant(node.Get());
          return;
        }
        case dispids::IpwPageObject::kDocumentTitle: value = Title(status); return;
        case dispids::IpwPageObject::kLineCount:
        case dispids::IpwPageObject::kLineText:
        case dispids::IpwPageObject::kLineSelected:
        case dispids::IpwPageObject::kLinesSelected:
        case dispids::IpwPageObject::kLineDisabled:
        case dispids::IpwPageObject::kIsMultiSelect:
        case dispids::IpwPageObject::kEnabled: value = ListMember(id, args); return;
        case dispids::IpwPageObject::kGetLineRect: value = LineRect(params, args); return;
        default:
          break;
      }
      if (id != DISPID_VALUE && !named) {
        status = DISP_E_MEMBERNOTFOUND;
        return;
      }
      const int kind = KindOfFlags(flags);
      if (kind == calls::kPut && args.empty()) {
        status = DISP_E_BADPARAMCOUNT;
        return;
      }
      if (kind != calls::kPut && kind != calls::kCall && args.empty() && !name.empty()) {
        if (auto answered = FromCollection(name, kind)) {
          value = std::move(*answered);
          return;
        }
      }
      // A read without arguments, the most frequent call, written without a Json.
      std::string written;
      if (args.empty()) {
        written = "[{\"value\":" + std::to_string(kind) + "},{\"value\":" + browser::JsonString(name) + "}]";
      } else {
        Json callArgs = Json::array({{{"value", kind}}, {{"value", name}}});
        passed.AppendTo(callArgs);
        written = browser::JsonText(callArgs);
      }
      RemoteValue answer = InvokeMember(written, kind == calls::kCall);
      if (kind == calls::kGet && args.empty() && answer.IsObject() &&
          IsLiveCollectionClass(answer.object.value("className", std::string()))) {
        auto collection = MakeObject<TDomObject>(page_, names_, answer);
        {
          std::lock_guard lock(keptMutex_);
          kept_[name] = collection;
        }
        value = OleVariant(static_cast<IDispatch*>(collection.Get()));
        return;
      }
      // A method read as a property: the member is a method, as a late-bound caller learns from
      // DISP_E_MEMBERNOTFOUND (a script bridge then calls it with its arguments); no object is
      // made for the function.
      if (kind == calls::kGet && args.empty() && answer.Type() == "function") {
        if (answer.IsObject()) page_->Release(answer.ObjectId());
        status = DISP_E_MEMBERNOTFOUND;
        return;
      }
      value = ToVariant(page_, names_, answer);
    });
    if (Failed(hr)) return FailedCall(hr, excepInfo);
    if (Failed(status)) return status;
    if (result) *result = value.Detach();
    return S_OK;
  }

 private:
  static DISPID ListMemberId(std::u16string_view name) {
    namespace ids = dispids::IpwPageObject;
    static const std::pair<std::u16string_view, DISPID> kMembers[] = {{ids::kLineCountName, ids::kLineCount},
                                                                      {ids::kLineTextName, ids::kLineText},
                                                                      {ids::kLineSelectedName, ids::kLineSelected},
                                                                      {ids::kLinesSelectedName, ids::kLinesSelected},
                                                                      {ids::kLineDisabledName, ids::kLineDisabled},
                                                                      {ids::kIsMultiSelectName, ids::kIsMultiSelect},
                                                                      {ids::kEnabledName, ids::kEnabled}};
    for (const auto& [member, id] : kMembers) {
      if (name == member) return id;
    }
    return DISPID_UNKNOWN;
  }

  // The name of the member `name` as this object has it (nullopt: none): an engine member's as the
  // engine's object of this class has it (looked up once per class), else one the page's scripts
  // defined on this node or window (page_world.h; a name found once costs no look-up again).
  // Throws where the page cannot answer.
  std::optional<std::string> MemberName(const std::string& name) {
    const std::string className = ClassName();
    if (IsLiveCollectionClass(className) && IndexName(name)) return name;  // an item: no look-up
    std::optional<std::string> resolved = names_->Resolved(className, name);
    if (!resolved) {
      CheckAlive();
      resolved = page_->CallOn(ApartHandle(), kResolveHelper, Json::array({{{"value", name}}}))
                     .object.value("value", std::string());
      names_->SetResolved(className, name, *resolved);
    }
    if (!resolved->empty()) return resolved;
    // Not the engine's: a member the page's scripts defined on the same node or window, if any.
    PageWorld* world = World();
    return world ? world->FindMember(name) : std::nullopt;
  }

  // Whether the look-up of `name` failed and is to be made at the call.
  bool Unsettled(const std::string& name) {
    std::lock_guard lock(resolveMutex_);
    return !unsettled_.empty() && unsettled_.contains(name);
  }

  // The road into the page's own world where the member `name` is read there (a member the page
  // defined on this node or window, a window's eval); nil where it is the engine's.
  PageWorld* ToPageWorld(const std::string& name) {
    PageWorld* world = madeWorld_.load(std::memory_order_acquire);
    if (world && world->Knows(name)) return world;
    bool runs = false;
    {
      std::lock_guard lock(resolveMutex_);
      runs = RunsInPageWorld(className_, name);  // no copy of the class's name on a read's way
    }
    return runs ? World() : nullptr;
  }

  // One call of the member helper (KeptMemberCall where this object's window is known to keep it,
  // else MemberMakingCall), `written` its arguments' JSON text.
  RemoteValue InvokeMember(const std::string& written, bool userGesture) {
    const std::string objectId = ApartHandle();
    const std::string where(browser::HandleWorld(objectId));  // where its helpers are kept
    const std::string& key = InvokeHelperKey();
    if (names_->HelperKept(page_.get(), document_, where, key)) {
      RemoteValue answer = page_->CallOn(objectId, KeptMemberCall(), written, userGesture);
      if (answer.Type() != "string" || TextOf(answer) != kNoHelperAnswer) return answer;
      names_->NoteHelperKept(page_.get(), document_, where, key, false);  // named no more in that window
    }
    RemoteValue answer = page_->CallOn(objectId, MemberMakingCall(), written, userGesture);
    names_->NoteHelperKept(page_.get(), document_, where, key, true);
    return answer;
  }

  // DocumentTitle (kTitleHelper). The page's own document answers the title the host keeps
  // (fresh_reads.h) where it keeps one, without a call.
  OleVariant Title(HRESULT& status) {
    if (pageDocument_) {
      if (auto kept = names_->KeptTitle(page_.get(), document_)) return OleVariant(Utf8ToWide(*kept));
    }
    const RemoteValue answer = page_->CallOn(ApartHandle(), kTitleHelper);
    if (answer.Type() != "string") return ToVariant(page_, names_, answer);
    const std::string text = answer.object.value("value", std::string());
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
      status = DISP_E_MEMBERNOTFOUND;
      return {};
    }
    return OleVariant(Utf8ToWide(std::string_view(text).substr(colon + 1)));
  }

  // One list read: the answer's result, and the change count it saw.
  Json ListCall(const char* op, std::optional<std::int64_t> index) {
    Json args = Json::array({{{"value", op}}});
    if (index) args.push_back({{"value", *index}});
    const std::string objectId = ApartHandle();
    PageRead read = PageRead::Before(page_->Conn());
    const RemoteValue r = page_->CallOn(objectId, ListHelper(), std::move(args));
    read.Answered(page_->Conn());
    const Json answer = ParseJsonText(r.object.value("value", std::string("{}")));
    const std::int64_t version = answer.value("v", std::int64_t{0});
    std::lock_guard lock(listMutex_);
    const ReadStamps::Stamp stamp = listStamps_.Adopt(read);
    if (version != 0) {
      if (version != listVersion_) listTexts_.reset();
      listVersion_ = version;
      listConfirmed_ = stamp;  // the texts kept are the list's as of this read
    }
    return answer.value("r", Json());
  }

  static std::int64_t IndexArgument(const Json& args) {
    if (args.empty() || !args[0].is_number()) Raise("The item index must be a number");
    return args[0].is_number_integer() ? args[0].get<std::int64_t>() : static_cast<std::int64_t>(args[0].get<double>());
  }

  OleVariant ListMember(DISPID id, const Json& args) {
    switch (id) {
      case dispids::IpwPageObject::kLineCount:
        return OleVariant(static_cast<std::int32_t>(ListCall("count", std::nullopt).get<std::int64_t>()));
      case dispids::IpwPageObject::kLineSelected:
        return OleVariant(static_cast<std::int32_t>(ListCall("selected", std::nullopt).get<std::int64_t>()));
      case dispids::IpwPageObject::kIsMultiSelect: return OleVariant(ListCall("multi", std::nullopt).get<bool>());
      case dispids::IpwPageObject::kEnabled: return OleVariant(ListCall("enabled", std::nullopt).get<bool>());
      case dispids::IpwPageObject::kLineDisabled:
        return OleVariant(ListCall("disabled", IndexArgument(args)).get<bool>());
      case dispids::IpwPageObject::kLinesSelected: {
        const Json list = ListCall("selectedList", std::nullopt);
        SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<std::uint32_t>(list.size()));
        if (!array) throw EOleSysError(u"Out of memory", E_OUTOFMEMORY);
        for (std::size_t i = 0; i < list.size(); ++i) {
          OleVariant element(static_cast<std::int32_t>(list[i].get<std::int64_t>()));
          const std::int32_t index = static_cast<std::int32_t>(i);
          SafeArrayPutElement(array, &index, element.Ptr());
        }
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_ARRAY | VT_VARIANT;
        v.parray = array;
        return OleVariant::Attach(v);
      }
      default: break;
    }
    return LineText(IndexArgument(args));
  }

  // A whole-number VARIANT as the index a list member takes (what IndexArgument reads of it);
  // nullopt for any other type, which goes the way of every argument.
  static std::optional<std::int64_t> WholeIndex(const VARIANT& arg) {
    const VARIANT& v = VariantDeref(arg);
    switch (v.vt) {
      case VT_I4:
      case VT_INT: return v.lVal;
      case VT_I2: return v.iVal;
      case VT_UI2: return v.uiVal;
      case VT_I1: return v.cVal;
      case VT_UI1: return v.bVal;
      default: return std::nullopt;
    }
  }

  // LineText: from the texts kept while the list has not changed, else all texts in one read.
  OleVariant LineText(std::int64_t index) {
    const auto item = [index](const KeptTexts& kept) {
      if (index < 0 || index >= static_cast<std::int64_t>(kept.texts.size())) Raise("The item index is out of range");
      return OleVariant(kept.texts[static_cast<std::size_t>(index)]);
    };
    {
      std::lock_guard lock(listMutex_);
      if (listTexts_ && listStamps_.Holds(listConfirmed_, page_->Conn().CallsSent())) return item(*listTexts_);
    }
    const Json answer = ListCall("texts", std::nullopt);
    if (!answer.is_string()) Raise("The list's item texts could not be read");
    auto kept = std::make_shared<KeptTexts>();
    kept->text = Utf8ToWide(answer.get_ref<const std::string&>());
    auto texts = ParseItemTexts(kept->text);
    if (!texts) Raise("The list's item texts could not be read");
    kept->texts = std::move(*texts);
    std::lock_guard lock(listMutex_);
    listTexts_ = kept;
    return item(*kept);
  }

  // GetLineRect: the out values are the by-reference arguments 3 to 7 (in call order).
  OleVariant LineRect(DISPPARAMS* params, const Json& args) {
    if (!params || params->cArgs != 7) throw EOleSysError(u"GetLineRect takes seven arguments", DISP_E_BADPARAMCOUNT);
    const std::int64_t index = IndexArgument(args);
    const bool activate = FlagArgument(args, 1);
    Json callArgs = Json::array({{{"value", "rect"}}, {{"value", index}}, {{"value", activate}}});
    const RemoteValue r = page_->CallOn(ApartHandle(), ListHelper(), std::move(callArgs));
    const Json answer = Json::parse(r.object.value("value", std::string("{}")));
    Json rect = answer.value("r", Json());
    std::int32_t window = 0;
    if (rect.is_object()) {  // a drop-down select: the item's rectangle in its list window
      DropDownList list{rect.value("id", std::string()), rect.value("count", 0), rect.value("height", 1),
                        rect.value("width", 1)};
      window = names_->DropDown(page_.get(), list, activate);
      if (window == 0) return OleVariant(false);
      const std::int32_t top = static_cast<std::int32_t>(index) * list.itemHeight;
      rect = Json::array({0, top, list.width, top + list.itemHeight});
    } else {
      window = names_->WindowOf(page_.get());
    }
    if (!rect.is_array() || rect.size() != 4) return OleVariant(false);
    const std::int32_t values[5] = {window, rect[0].get<std::int32_t>(), rect[1].get<std::int32_t>(),
                                    rect[2].get<std::int32_t>(), rect[3].get<std::int32_t>()};
    for (int i = 0; i < 5; ++i) {
      VARIANT& out = params->rgvarg[params->cArgs - 3 - i];  // call order 2..6, stored in reverse
      if (out.vt == (VT_BYREF | VT_I4) && out.byref) {
        *static_cast<std::int32_t*>(out.byref) = values[i];
      } else if (out.vt == (VT_BYREF | VT_VARIANT) && out.byref) {
        VARIANT* target = static_cast<VARIANT*>(out.byref);
        VariantClear(target);
        target->vt = VT_I4;
        target->lVal = values[i];
      } else {
        throw EOleSysError(u"GetLineRect gives its rectangle through arguments passed by reference",
                           DISP_E_TYPEMISMATCH);
      }
    }
    return OleVariant(true);
  }

  void CheckAlive() const {
    if (page_->Closed() || page_->Document() != document_) Raise(browser::kStaleObjectMessage);
  }

  // Argument `i` of a call (its value as ToPageArguments gives it) as a flag: false when left out.
  static bool FlagArgument(const Json& args, std::size_t i) {
    if (i >= args.size()) return false;
    const Json& flag = args[i];
    return flag.is_boolean() ? flag.get<bool>() : (flag.is_number() && flag.get<double>() != 0);
  }

  // The call arguments of a page-side member: the script's values, the defaults where left out.
  static Json ArgsOr(const Json& args, std::initializer_list<Json> defaults) {
    Json out = Json::array();
    std::size_t i = 0;
    for (const auto& d : defaults) {
      out.push_back({{"value", i < args.size() ? args[i] : d}});
      ++i;
    }
    return out;
  }

  // The first element of an array result, else Null (a single search's answer).
  static OleVariant FirstOrNull(const OleVariant& result) {
    const VARIANT& v = result.Get();
    if (!(v.vt & VT_ARRAY) || !v.parray) return result;
    std::int32_t low = 0, high = -1;
    SafeArrayGetLBound(v.parray, 1, &low);
    SafeArrayGetUBound(v.parray, 1, &high);
    if (high < low) return OleVariant::Null();
    OleVariant first;
    OleCheck(SafeArrayGetElement(v.parray, &low, first.Put()));
    return first;
  }

  // The found elements of one answer as objects known by their identifiers, added to `objects`:
  // each knows its entry of the answer, which answers its test object when it is asked for; or,
  // with `resolve` (a batch of a long list, while the page writes the next), the test object
  // itself, asked for now (its entry where there is none). With `testObjects`, an element whose
  // test object is made now is added as that test object, without an object of its own.
  void AddFoundElements(FoundElements& parsed, std::vector<ComPtr<IDispatch>>& objects, bool resolve, bool testObjects,
                        PageRead read) {
    read.Answered(page_->Conn());
    // One element: `found` its named element or its entry, kept by an object of its own.
    const auto add = [&](const std::string& id, auto& found) {
      ComPtr<IDispatch> testObject;
      if (resolve || testObjects) testObject = names_->FoundTestObject(page_.get(), found, read);
      if (testObject && testObjects) {
        objects.push_back(std::move(testObject));
        return;
      }
      auto object = MakeObject<TDomObject>(page_, names_, id, document_);
      object->knownId_ = id;
      object->knownTestObject_ = std::move(testObject);
      if (!object->knownTestObject_) {
        object->KeepFound(std::move(found));
        object->knownRead_ = read;
      }
      objects.push_back(ComPtr<IDispatch>(static_cast<IDispatch*>(object.Get())));
    };
    for (auto& element : parsed.named) add(element.id, element);
    for (auto& [id, entry] : parsed.elements) add(id, entry);
  }
  void KeepFound(NamedElement&& element) { knownNamed_ = std::make_shared<const NamedElement>(std::move(element)); }
  void KeepFound(Json&& entry) { knownFound_ = std::make_shared<const Json>(std::move(entry)); }

  // The found elements' JSON text (after kFoundAnswer) as an array of objects known by their
  // identifiers. An answer that names only the first elements of a long list (its "more") is
  // followed by the rest: every batch asked for at once (the page writes them one after the
  // other), each read as it comes, its elements' test objects asked for then. Nullopt when a
  // batch cannot name its elements (the document changed under the search, the kept list is
  // gone): the search is then made anew.
  std::optional<OleVariant> FoundElementsArray(std::string_view text, const std::string& keptHelper, bool testObjects,
                                               const PageRead& read) {
    auto parsed = ParseFoundElements(text, true);
    if (!parsed) Raise("The page answered the search in an unknown form");
    std::vector<ComPtr<IDispatch>> objects;
    std::vector<PendingCall> batches;
    std::optional<FoundElements::More> more = parsed->more;
    if (more) {
      objects.reserve(std::min<std::size_t>(more->length, 1 << 20));
      for (std::size_t from = more->next; from < more->length; from += more->step) {
        batches.push_back(page_->SendCallOnForText(ApartHandle(), FoundBatchReader(),
                                                   Json::array({{{"value", keptHelper}},
                                                                {{"value", more->key}},
                                                                {{"value", static_cast<std::int64_t>(from)}},
                                                                {{"value", static_cast<std::int64_t>(more->step)}}})));
      }
    }
    bool failed = false;
    std::optional<BrowserError> error;
    AddFoundElements(*parsed, objects, more.has_value(), testObjects, read);
    for (std::size_t i = 0; i < batches.size(); ++i) {
      try {
        RemoteValue r = page_->FinishText(ApartHandle(), Page::ResultOf(batches[i].Wait()));  // each one waited for
        if (failed || error) continue;
        auto batch = r.Type() == "string" ? ParseFoundElements(TextOf(r), true) : std::nullopt;
        const std::size_t expected = std::min(more->step, more->length - more->next - i * more->step);
        if (!batch || batch->more || batch->elements.size() + batch->named.size() != expected) {
          failed = true;
          continue;
        }
        // Its elements were read in the page after the search's own answer began, by the page's
        // clock: dated so much after the search was sent (fresh_reads.h).
        const bool dated = parsed->pageMs >= 0 && batch->pageMs >= parsed->pageMs;
        AddFoundElements(*batch, objects, true, testObjects,
                         dated ? read.LaterBy(batch->pageMs - parsed->pageMs) : read);
      } catch (const BrowserError& e) {
        if (!error && !failed) error = e;
      }
    }
    if (error) throw *error;
    if (failed) return std::nullopt;
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<std::uint32_t>(objects.size()));
    if (!array) throw EOleSysError(u"Out of memory", E_OUTOFMEMORY);
    VARIANT* items = nullptr;
    if (const HRESULT hr = SafeArrayAccessData(array, reinterpret_cast<void**>(&items)); Failed(hr)) {
      SafeArrayDestroy(array);
      throw EOleSysError(u"The search's answer could not be kept", hr);
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {  // each reference handed to the array
      items[i].vt = VT_DISPATCH;
      items[i].pdispVal = objects[i].Detach();
    }
    SafeArrayUnaccessData(array);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_VARIANT;
    v.parray = array;
    return OleVariant::Attach(v);
  }

  // One call of a page-side member; arrays of results become arrays of variants (named by the
  // host's helper unless `named` is false).
  // With `testObjects`, a search's elements that have test objects come as those (AddFoundElements).
  OleVariant Call(const char* helper, Json args, bool arrays, bool named = true, bool testObjects = false) {
    // A search names the elements it found as their test objects know them, with the host's
    // helper, in the same round trip; when that helper cannot name them all, it writes their
    // identifiers and chains onto its array (a property that is no index, calls::kNameFoundIds), so the
    // handles' read brings them along.
    const std::string foundHelper = arrays && named ? names_->FoundElementsHelper() : std::string();
    std::string kept;
    const Json given = foundHelper.empty() ? Json() : args;  // for a search made anew
    RemoteValue r;
    PageRead searchRead;
    if (foundHelper.empty()) {
      r = page_->CallOn(ApartHandle(), arrays ? SearchCall(helper, "", "") : std::string(helper), std::move(args));
    } else {
      // The helper is made once per window and kept on it: what the engine learnt from earlier
      // searches serves the later ones. Where it was seen kept in this document, the call names it
      // without carrying its text (which the page would read anew at each call); were it gone, the
      // call answers so before it searches and is made again with the text.
      kept = KeptHelperKey(foundHelper, calls::kNameKeptFound);
      const std::string objectId = ApartHandle();
      const std::string where(browser::HandleWorld(objectId));  // where its helpers are kept
      const auto searchWith = [&](bool byName) {
        return SearchCall(helper, kept, byName ? std::string() : foundHelper);
      };
      bool byName = names_->HelperKept(page_.get(), document_, where, kept);
      searchRead = PageRead::Before(page_->Conn());
      r = page_->CallOnForText(objectId, searchWith(byName), byName ? given : std::move(args));
      if (byName && TextOf(r) == kNoHelperAnswer) {
        names_->NoteHelperKept(page_.get(), document_, where, kept, false);
        byName = false;
        searchRead = PageRead::Before(page_->Conn());
        r = page_->CallOnForText(objectId, searchWith(false), given);
      }
      // The full text made the helper and kept it (unless the window refused it, which a later
      // call that names it finds).
      if (!byName && TextOf(r).starts_with(kFoundAnswer))
        names_->NoteHelperKept(page_.get(), document_, where, kept, true);
    }
    if (!foundHelper.empty() && r.Type() == "string") {
      const std::string_view text = TextOf(r);  // read in place: a search's answer may be megabytes
      if (text.starts_with(kFoundAnswer)) {
        if (auto found = FoundElementsArray(text.substr(kFoundAnswer.size()), kept, testObjects, searchRead))
          return std::move(*found);
        return Call(helper, given, arrays, false);
      }
    }
    if (!arrays || r.Subtype() != "array") return ToVariant(page_, names_, r);
    // Every element's handle in one more round trip.
    const Json props = page_->Conn().Call("Runtime.getProperties",
                                          {{"objectId", r.ObjectId()}, {"ownProperties", true}}, page_->SessionId());
    std::vector<std::pair<std::size_t, Json>> items;
    std::optional<std::string> written;  // the identifiers the search wrote onto the array
    for (const auto& p : props.value("result", Json::array())) {
      const std::string key = p.value("name", std::string());
      if (key == calls::kNameFoundIds) {
        const Json& value = p.value("value", Json::object());
        if (value.contains("value") && value["value"].is_string()) written = value["value"].get<std::string>();
        continue;
      }
      if (key.empty() || key.find_first_not_of("0123456789") != std::string::npos) continue;
      items.emplace_back(std::stoul(key), p.value("value", Json::object()));
    }
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The identifiers of the elements among them: as the search wrote them, else in one more round
    // trip (a search that turns the elements into test objects reads each one's).
    std::vector<std::pair<std::string, std::string>> ids;  // identifier and chain of each element
    try {
      if (!written) {
        const RemoteValue named = page_->CallOn(r.ObjectId(), FoundNamesHelper(), Json::array());
        written = named.object.value("value", std::string("[]"));
      }
      ids = Json::parse(*written).get<std::vector<std::pair<std::string, std::string>>>();
    } catch (const std::exception&) {
      ids.clear();  // each element reads its own then
    }
    page_->Release(r.ObjectId());
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<std::uint32_t>(items.size()));
    if (!array) throw EOleSysError(u"Out of memory", E_OUTOFMEMORY);
    for (std::size_t i = 0; i < items.size(); ++i) {
      RemoteValue item{items[i].second};
      const std::size_t at = items[i].first;
      OleVariant element;
      if (item.IsObject() && at < ids.size() && !ids[at].first.empty()) {
        auto object = MakeObject<TDomObject>(page_, names_, item);
        object->knownId_ = ids[at].first;
        object->knownChain_ = ids[at].second;
        element = OleVariant(static_cast<IDispatch*>(object.Get()));
      } else {
        element = ToVariant(page_, names_, item);
      }
      const std::int32_t index = static_cast<std::int32_t>(i);
      SafeArrayPutElement(array, &index, element.Ptr());
    }
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_VARIANT;
    v.parray = array;
    return OleVariant::Attach(v);
  }

  // A read (kind 0 or 1, no arguments) answered from what is kept: a live collection read before
  // from this object; an item of this collection (a prefetched element, or nothing past its end)
  // and its length; a prefetched value of this item of a collection. Nullopt: the page answers.
  std::optional<OleVariant> FromCollection(const std::string& name, int kind) {
    if (kind == calls::kGet) {
      std::lock_guard lock(keptMutex_);
      auto it = kept_.find(name);
      if (it != kept_.end()) return OleVariant(static_cast<IDispatch*>(it->second.Get()));
    }
    if (collection_) {
      std::string id;
      {
        std::lock_guard lock(resolveMutex_);
        id = knownId_;
      }
      if (id.empty()) return std::nullopt;  // read again from the collection: the element that was there went
      return collection_->ItemValue(index_, id, name);
    }
    std::string className;
    {
      std::lock_guard lock(resolveMutex_);
      className = className_;
    }
    if (!IsLiveCollectionClass(className)) return std::nullopt;
    if (const auto index = IndexName(name)) return ItemAt(*index);
    if (name == "length") {
      std::lock_guard lock(prefetchMutex_);
      if (prefetch_.length >= 0 && prefetch_.length <= std::numeric_limits<std::int32_t>::max() &&
          HoldsLocked(prefetch_.lengthStamp))
        return OleVariant(static_cast<std::int32_t>(prefetch_.length));
    }
    return std::nullopt;
  }

  // Whether what a fetch brought may answer now (fresh_reads.h): read less than kFreshReadMs ago,
  // and no other call went to the engine since (a write may change a value the page does not
  // count as a change, such as scrollTop). Else the page answers anew.
  bool HoldsLocked(const ReadStamps::Stamp& stamp) { return prefetchStamps_.Holds(stamp, page_->Conn().CallsSent()); }

  // One call: the items from `start` on with the member `name` of each (PrefetchHelper).
  void Fetch(std::int64_t start, const std::string& name) {
    std::int64_t count = kFirstWindow;
    {
      std::lock_guard lock(prefetchMutex_);
      const auto& window = prefetch_.windows[name];
      count = NextWindow(window.count, window.ms,
                         window.count > 0 && start >= window.start && start <= window.start + window.count);
    }
    // Kept on the window: a loop over a long collection calls it again and again.
    static const std::string& kept = KeptPrefetchCall();
    const std::string objectId = ApartHandle();
    PageRead read = PageRead::Before(page_->Conn());
    const RemoteValue r =
        page_->CallOnForText(objectId, kept, Json::array({{{"value", start}}, {{"value", count}}, {{"value", name}}}));
    read.Answered(page_->Conn());
    const auto answer = ParsePrefetchedItems(r.object.value("value", std::string()));
    std::lock_guard lock(prefetchMutex_);
    prefetch_.windows[name] = {start, count, CurrentClock().NowMs() - read.sentMs};
    if (!answer) return;  // not kept: the page answers each read
    const ReadStamps::Stamp stamp = prefetchStamps_.Adopt(read);
    prefetch_.length = answer->length;
    prefetch_.lengthStamp = stamp;
    for (std::size_t k = 0; k < answer->items.size(); ++k) {
      auto& item = prefetch_.items[start + static_cast<std::int64_t>(k)];
      if (answer->items[k]) item = {answer->items[k]->first, answer->items[k]->second, stamp};
      else item = {};
    }
    if (name.empty()) return;
    prefetch_.lastName = name;
    auto& values = prefetch_.values[name];
    values.stamp = stamp;  // a window's values, the older ones of this member gone
    values.byIndex.clear();
    for (std::size_t k = 0; k < answer->values.size(); ++k)
      values.byIndex[start + static_cast<std::int64_t>(k)] = PrefetchedValue(answer->values[k]);
  }

  // Item `index` of this collection: an element known by its identifier (no call while the
  // prefetched items hold), Empty past the end; nullopt for an item that is no element.
  std::optional<OleVariant> ItemAt(std::int64_t index) {
    std::string name;
    {
      std::lock_guard lock(prefetchMutex_);
      if (auto item = PrefetchedItemLocked(index, true)) return item;
      name = prefetch_.lastName;
    }
    Fetch(index, name);
    std::lock_guard lock(prefetchMutex_);
    return PrefetchedItemLocked(index, false);  // as new as any read, however long the call took
  }
  std::optional<OleVariant> PrefetchedItemLocked(std::int64_t index, bool check) {
    if (prefetch_.length >= 0 && index >= prefetch_.length && (!check || HoldsLocked(prefetch_.lengthStamp)))
      return OleVariant();  // past the end: undefined
    auto it = prefetch_.items.find(index);
    if (it == prefetch_.items.end() || it->second.id.empty() || (check && !HoldsLocked(it->second.stamp)))
      return std::nullopt;
    auto item = MakeObject<TDomObject>(page_, names_, it->second.id, document_);
    item->className_ = it->second.className;
    item->knownId_ = it->second.id;
    item->collection_ = ComPtr<TDomObject>(this);
    item->index_ = index;
    return OleVariant(static_cast<IDispatch*>(item.Get()));
  }

  // The member `name` of item `index` (the element `id`) as prefetched, fetched with the next
  // items' when it is not; nullopt when it is no plain value or the item is another element now.
  std::optional<OleVariant> ItemValue(std::int64_t index, const std::string& id, const std::string& name) {
    {
      std::lock_guard lock(prefetchMutex_);
      if (auto value = PrefetchedValueLocked(index, id, name, true)) return value;
    }
    Fetch(index, name);
    std::lock_guard lock(prefetchMutex_);
    return PrefetchedValueLocked(index, id, name, false);
  }
  std::optional<OleVariant> PrefetchedValueLocked(std::int64_t index, const std::string& id, const std::string& name,
                                                  bool check) {
    auto item = prefetch_.items.find(index);
    if (item == prefetch_.items.end() || item->second.id != id) return std::nullopt;
    auto values = prefetch_.values.find(name);
    if (values == prefetch_.values.end() || (check && !HoldsLocked(values->second.stamp))) return std::nullopt;
    auto value = values->second.byIndex.find(index);
    if (value == values->second.byIndex.end()) return std::nullopt;
    return value->second;
  }

  std::shared_ptr<browser::Page> page_;
  std::shared_ptr<DomNames> names_;
  // The live collections read from this object, by member name.
  std::mutex keptMutex_;
  std::map<std::string, ComPtr<TDomObject>> kept_;
  // What a live collection prefetched: its length, its items and one window of values per
  // member, each with the stamp of the fetch that brought it (fresh_reads.h).
  struct Prefetched {
    std::int64_t length = -1;
    ReadStamps::Stamp lengthStamp;
    struct Item {
      std::string id, className;  // no identifier: an item that is no element
      ReadStamps::Stamp stamp;
    };
    std::unordered_map<std::int64_t, Item> items;
    struct Values {
      ReadStamps::Stamp stamp;
      std::unordered_map<std::int64_t, OleVariant> byIndex;
    };
    std::map<std::string, Values> values;  // by member name
    std::string lastName;  // the member the last item read asked for, fetched with the next items
    // Per member: the last window's start and size, and how long its answer took.
    struct Window {
      std::int64_t start = 0, count = 0;
      std::uint64_t ms = 0;
    };
    std::map<std::string, Window> windows;
  };
  std::mutex prefetchMutex_;
  Prefetched prefetch_;
  ReadStamps prefetchStamps_;
  // An item of a collection: the collection and the index it was read at.
  ComPtr<TDomObject> collection_;
  std::int64_t index_ = -1;
  std::mutex resolveMutex_;
  std::string elementId_;  // an element known by its identifier until it is looked up
  std::string knownId_;    // the identifier of an element of a result, read with the result
  // ... and its chain of identifiers from the body's child down (empty: no test object)
  std::optional<std::string> knownChain_;
  // ... or its entry of the found elements' answer, with that answer's change count
  std::shared_ptr<const Json> knownFound_;  // shared, never copied: a search may find thousands
  std::shared_ptr<const NamedElement> knownNamed_;
  PageRead knownRead_;  // the search's call
  // ... or its test object, known when it was found (set before the object is given out)
  ComPtr<IDispatch> knownTestObject_;
  std::string apartHandle_;
  std::string className_;
  std::uint64_t document_;
  bool pageDocument_ = false;  // the page's own document (DocumentObject), set before any use
  const bool node_ = false;    // an element or a document
  std::set<std::string> unsettled_;  // names whose look-up failed, looked up at the call
  // The road into the page's own world of a node or a window (World), once asked for.
  std::mutex worldMutex_;
  std::unique_ptr<PageWorld> world_;
  std::atomic<PageWorld*> madeWorld_{nullptr};
  // The item texts last read, valid for listVersion_ (dom_object.h).
  std::mutex listMutex_;
  struct KeptTexts {
    WideString text;                         // the helper's answer, decoded
    std::vector<std::u16string_view> texts;  // each item's text in it
  };
  std::shared_ptr<const KeptTexts> listTexts_;
  std::int64_t listVersion_ = 0;
  ReadStamps listStamps_;
  ReadStamps::Stamp listConfirmed_;
};

}  // namespace

namespace {

// An element identifier as a helper writes it in a column (kColumnIdScript): "pw" and a number as
// that number, any other as its text (moved out). Empty for anything else.
std::string IdentifierOf(Json& id) {
  if (id.is_number_unsigned() && id.get<std::uint64_t>() > 0 && id.get<std::uint64_t>() < 1'000'000'000'000'000)
    return "pw" + std::to_string(id.get<std::uint64_t>());
  if (id.is_string()) return std::move(id.get_ref<std::string&>());
  return {};
}

}  // namespace

namespace {

// Writes a text properties object's "href" in full where the answer wrote it without its
// beginning: [rest] (after "base") or [rest, 1] (after "dir"); false for any other form of it.
bool ExpandHref(Json& properties, const std::optional<std::string>& base, const std::optional<std::string>& dir) {
  auto h = properties.find("href");
  if (h == properties.end() || h->is_string()) return true;
  if (!h->is_array() || h->empty() || h->size() > 2 || !(*h)[0].is_string()) return false;
  const bool inFolder = h->size() == 2;
  if (inFolder && (*h)[1] != 1) return false;
  const std::optional<std::string>& start = inFolder ? dir : base;
  if (!start) return false;
  *h = *start + (*h)[0].get_ref<const std::string&>();
  return true;
}

// A list's rest as an answer gives it, [key, next, step, length] (each a whole number from 0 to
// 2^53), when it follows the `count` elements named and is asked for in a bounded number of batches.
std::optional<FoundElements::More> RestOfList(const std::int64_t (&v)[4], std::size_t count) {
  constexpr std::int64_t kLargest = std::int64_t{1} << 53;
  if (std::any_of(std::begin(v), std::end(v), [](std::int64_t n) { return n < 0 || n > kLargest; }))
    return std::nullopt;
  FoundElements::More rest;
  rest.key = v[0];
  rest.next = static_cast<std::size_t>(v[1]);
  rest.step = static_cast<std::size_t>(v[2]);
  rest.length = static_cast<std::size_t>(v[3]);
  if (rest.key < 1 || rest.step == 0 || rest.next != count || rest.step != rest.next || rest.length <= rest.next ||
      rest.length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) ||
      (rest.length - rest.next + rest.step - 1) / rest.step > FoundElements::kMostBatches)
    return std::nullopt;
  return rest;
}

using SimdElement = simdjson::dom::element;
using SimdType = simdjson::dom::element_type;

// A number of that value, of any type (as a Json's == compares numbers); as Json reads it.
std::optional<Json> NumberOf(SimdElement v, bool signedZero) {
  if (v.type() != SimdType::INT64 && v.type() != SimdType::UINT64 && v.type() != SimdType::DOUBLE) return std::nullopt;
  Json j;
  if (!JsonOfSimd(v, j, signedZero)) return std::nullopt;
  return j;
}

// Whether a value is a number 0 of any type (0, -0, 0.0: each == 0 to a Json).
bool IsZero(SimdElement v) {
  switch (v.type()) {
    case SimdType::INT64: return v.get_int64().value_unsafe() == 0;
    case SimdType::UINT64: return v.get_uint64().value_unsafe() == 0;
    case SimdType::DOUBLE: return v.get_double().value_unsafe() == 0.0;
    default: return false;
  }
}

// The answer of identifiers read as named elements straight from the SIMD reader's values,
// without a Json of the whole answer: what ParseFoundElements reads from it in full, for the
// forms a page writes. Nullopt where this reading does not accept the answer (any other form, a
// repeated member, a value it would have to read otherwise): the full reading then decides.
std::optional<FoundElements> NamedColumnsOf(SimdElement root, bool signedZero) {
  simdjson::dom::object top;
  if (root.get_object().get(top) != simdjson::SUCCESS) return std::nullopt;
  std::optional<SimdElement> changes, base, dir, ids, inner, content, properties, more, pageMs;
  for (simdjson::dom::key_value_pair member : top) {
    const std::string_view key = member.key;
    if (key == "found") return std::nullopt;
    std::optional<SimdElement>* slot = key == "changes"      ? &changes
                                       : key == "base"       ? &base
                                       : key == "dir"        ? &dir
                                       : key == "ids"        ? &ids
                                       : key == "inner"      ? &inner
                                       : key == "content"    ? &content
                                       : key == "properties" ? &properties
                                       : key == "more"       ? &more
                                       : key == "t"          ? &pageMs
                                                             : nullptr;
    if (!slot) continue;
    if (*slot) return std::nullopt;  // repeated: the last one stands, read in full
    *slot = member.value;
  }
  FoundElements parsed;
  if (changes) {
    if (changes->type() == SimdType::INT64) parsed.changes = changes->get_int64().value_unsafe();
    else if (changes->type() == SimdType::UINT64) return std::nullopt;
  }
  const auto textOf = [](const std::optional<SimdElement>& v, std::optional<std::string>& out) {
    if (!v) return true;
    if (v->type() != SimdType::STRING) return false;
    out = std::string(v->get_string().value_unsafe());
    return true;
  };
  std::optional<std::string> baseText, dirText;
  if (!textOf(base, baseText) || !textOf(dir, dirText)) return std::nullopt;
  if (pageMs) {
    double ms = -1;
    if (pageMs->get_double().get(ms) != simdjson::SUCCESS || !(ms >= 0) || !std::isfinite(ms)) return std::nullopt;
    parsed.pageMs = ms;
  }
  simdjson::dom::array idList, innerList, contentList, propertyList;
  const bool noInner = inner && IsZero(*inner);  // no innerText carried
  if (!ids || !inner || !properties || !content || ids->get_array().get(idList) != simdjson::SUCCESS ||
      (!noInner && inner->get_array().get(innerList) != simdjson::SUCCESS) ||
      properties->get_array().get(propertyList) != simdjson::SUCCESS)
    return std::nullopt;
  const std::size_t count = idList.size();
  if ((!noInner && innerList.size() != count) || propertyList.size() != count) return std::nullopt;
  const std::optional<Json> sameContents = NumberOf(*content, signedZero);
  if (sameContents ? *sameContents != 1
                   : content->get_array().get(contentList) != simdjson::SUCCESS || contentList.size() != count)
    return std::nullopt;
  parsed.named.reserve(count);
  auto innerAt = noInner ? simdjson::dom::array::iterator() : innerList.begin();
  auto propertyAt = propertyList.begin();
  auto contentAt = sameContents ? simdjson::dom::array::iterator() : contentList.begin();
  for (SimdElement id : idList) {
    NamedElement element;
    if (id.type() == SimdType::INT64) {
      const std::int64_t n = id.get_int64().value_unsafe();
      if (n <= 0 || n >= 1'000'000'000'000'000) return std::nullopt;
      element.id = "pw" + std::to_string(n);
    } else if (id.type() == SimdType::STRING) {
      element.id = std::string(id.get_string().value_unsafe());
      if (element.id.empty()) return std::nullopt;
    } else {
      return std::nullopt;
    }
    if (!noInner) {
      const SimdElement text = *innerAt;
      ++innerAt;
      if (text.type() == SimdType::STRING) element.innerText = std::string(text.get_string().value_unsafe());
      else if (text.type() != SimdType::NULL_VALUE) return std::nullopt;
    }
    if (sameContents) {
      element.textContent = 1;
    } else {
      const SimdElement other = *contentAt;
      ++contentAt;
      if (other.type() == SimdType::STRING) {
        element.textContent = std::string(other.get_string().value_unsafe());
      } else if (other.type() != SimdType::NULL_VALUE) {
        auto one = NumberOf(other, signedZero);
        if (!one || *one != 1) return std::nullopt;
        element.textContent = std::move(*one);
      }
    }
    const SimdElement p = *propertyAt;
    ++propertyAt;
    if (p.type() == SimdType::STRING) {  // a fragment of the document's address: its "href"
      if (!baseText) return std::nullopt;
      const std::string_view fragment = p.get_string().value_unsafe();
      element.href.reserve(baseText->size() + fragment.size());
      element.href.append(*baseText).append(fragment);
    } else if (p.type() == SimdType::OBJECT) {
      if (!JsonOfSimd(p, element.properties, signedZero) || !ExpandHref(element.properties, baseText, dirText))
        return std::nullopt;
    } else if (!IsZero(p)) {
      return std::nullopt;
    }
    parsed.named.push_back(std::move(element));
  }
  if (more) {
    simdjson::dom::array m;
    if (more->get_array().get(m) != simdjson::SUCCESS || m.size() != 4) return std::nullopt;
    std::int64_t v[4];
    std::size_t i = 0;
    for (SimdElement n : m) {
      if (n.type() != SimdType::INT64) return std::nullopt;
      v[i++] = n.get_int64().value_unsafe();
    }
    parsed.more = RestOfList(v, count);
    if (!parsed.more) return std::nullopt;
  }
  return parsed;
}

}  // namespace

std::optional<FoundElements> ParseFoundElements(std::string_view text, bool named) {
  if (named) {
    std::optional<FoundElements> read;
    ReadJsonSimd(text, [&](SimdElement root) {
      read = NamedColumnsOf(root, text.find("-0") != std::string_view::npos);
      return true;
    });
    if (read) return read;
  }
  Json answer = ParseJsonText(text, kJsonRefused);
  if (!answer.is_object()) return std::nullopt;
  FoundElements parsed;
  auto changes = answer.find("changes");
  if (changes != answer.end() && changes->is_number_integer()) parsed.changes = changes->get<std::int64_t>();
  const auto isText = [](const Json& v) { return v.is_string(); };
  // The beginnings an "href" of an element named by its identifier may be written without: [rest]
  // (after "base") or [rest, 1] (after "dir").
  std::optional<std::string> base, dir;
  if (auto b = answer.find("base"); b != answer.end()) {
    if (!b->is_string()) return std::nullopt;
    base = b->get<std::string>();
  }
  if (auto f = answer.find("dir"); f != answer.end()) {
    if (!f->is_string()) return std::nullopt;
    dir = f->get<std::string>();
  }
  const auto expandHref = [&](Json& properties) { return ExpandHref(properties, base, dir); };
  // The elements named by their identifiers, column by column.
  if (auto ids = answer.find("ids"); ids != answer.end()) {
    auto inner = answer.find("inner"), content = answer.find("content"), properties = answer.find("properties");
    if (answer.contains("found") || !ids->is_array() || inner == answer.end() ||
        !(*inner == 0 || (inner->is_array() && inner->size() == ids->size())) || content == answer.end() ||
        !(*content == 1 || (content->is_array() && content->size() == ids->size())) || properties == answer.end() ||
        !properties->is_array() || properties->size() != ids->size())
      return std::nullopt;
    if (auto t = answer.find("t"); t != answer.end()) {
      if (!t->is_number() || !(t->get<double>() >= 0) || !std::isfinite(t->get<double>())) return std::nullopt;
      parsed.pageMs = t->get<double>();
    }
    const bool sameContents = !content->is_array();
    if (named) parsed.named.reserve(ids->size());
    else parsed.elements.reserve(ids->size());
    for (std::size_t i = 0; i < ids->size(); ++i) {
      NamedElement element;
      element.id = IdentifierOf((*ids)[i]);
      if (element.id.empty()) return std::nullopt;
      if (inner->is_array()) {
        Json& text = (*inner)[i];
        if (!text.is_string() && !text.is_null()) return std::nullopt;
        element.innerText = std::move(text);
      }
      if (sameContents) {
        element.textContent = 1;
      } else {
        Json& other = (*content)[i];
        if (!other.is_string() && !other.is_null() && other != 1) return std::nullopt;
        element.textContent = std::move(other);
      }
      Json& p = (*properties)[i];
      if (p.is_string()) {  // a fragment of the document's address: its "href"
        if (!base) return std::nullopt;
        element.href = *base + p.get_ref<const std::string&>();
      } else if (p.is_object()) {
        if (!expandHref(p)) return std::nullopt;
        element.properties = std::move(p);
      } else if (p != 0) {
        return std::nullopt;
      }
      if (named) parsed.named.push_back(std::move(element));
      else parsed.elements.emplace_back(element.id, element.Entry());
    }
    const std::size_t count = named ? parsed.named.size() : parsed.elements.size();
    if (auto more = answer.find("more"); more != answer.end()) {
      if (!more->is_array() || more->size() != 4 ||
          !std::all_of(more->begin(), more->end(), [](const Json& v) { return v.is_number_integer(); }))
        return std::nullopt;
      const std::int64_t v[4] = {(*more)[0].get<std::int64_t>(), (*more)[1].get<std::int64_t>(),
                                 (*more)[2].get<std::int64_t>(), (*more)[3].get<std::int64_t>()};
      parsed.more = RestOfList(v, count);
      if (!parsed.more) return std::nullopt;
    }
    return parsed;
  }
  auto found = answer.find("found");
  if (found == answer.end() || !found->is_array()) return std::nullopt;
  // The items met so far by identifier: an item given by its identifier alone is the one met
  // earlier in the answer (in place: the answer's arrays keep their places while items are filled).
  std::unordered_map<std::string, const Json*> met;
  for (auto& entry : *found) {
    // An element named by its identifier alone, with its carried texts and text properties.
    if (entry.is_array() && entry.size() == 4 && entry[0].is_string() &&
        !entry[0].get_ref<const std::string&>().empty() && (entry[1].is_string() || entry[1].is_null()) &&
        (entry[2].is_string() || entry[2].is_null() || entry[2] == 1) && entry[3].is_object()) {
      if (!expandHref(entry[3])) return std::nullopt;
      continue;
    }
    if (!entry.is_array() || entry.size() < 2 || !entry[0].is_array() || entry[0].empty() || !entry[1].is_object())
      return std::nullopt;
    for (auto& item : entry[0]) {
      if (item.is_string()) {
        auto earlier = met.find(item.get_ref<const std::string&>());
        if (earlier == met.end()) return std::nullopt;
        item = *earlier->second;
        continue;
      }
      if (!item.is_array() || item.size() < 10 || !isText(item[0]) || item[0].get_ref<const std::string&>().empty() ||
          !isText(item[1]) || !isText(item[2]) || !item[3].is_number_integer() || !isText(item[4]) || !isText(item[5]))
        return std::nullopt;
      const auto index = item[3].get<std::int64_t>();
      if (index < 0 || index > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
      met.try_emplace(item[0].get<std::string>(), &item);
    }
  }
  parsed.elements.reserve(found->size());
  for (auto& entry : *found) {
    std::string id = entry[0].is_string() ? entry[0].get<std::string>() : entry[0].back()[0].get<std::string>();
    parsed.elements.emplace_back(std::move(id), std::move(entry));  // moved, not copied
  }
  return parsed;
}

bool IsLiveCollectionClass(const std::string& className) {
  static const char* const kClasses[] = {"HTMLCollection",        "NodeList",
                                         "HTMLAllCollection",     "HTMLFormControlsCollection",
                                         "HTMLOptionsCollection", "RadioNodeList"};
  for (const char* c : kClasses)
    if (className == c) return true;
  return false;
}

std::optional<PrefetchedItems> ParsePrefetchedItems(std::string_view text) {
  Json answer = ParseJsonText(text, kJsonRefused);
  if (!answer.is_object()) return std::nullopt;
  auto changes = answer.find("c"), length = answer.find("n"), items = answer.find("items"), ids = answer.find("ids");
  auto asked = answer.find("asked");
  if (changes == answer.end() || !changes->is_number_integer() || length == answer.end() ||
      !length->is_number_integer() || (items != answer.end()) + (ids != answer.end()) + (asked != answer.end()) != 1)
    return std::nullopt;
  PrefetchedItems parsed;
  parsed.changes = changes->get<std::int64_t>();
  parsed.length = length->get<std::int64_t>();
  if (parsed.length < 0) return std::nullopt;
  if (asked != answer.end()) {
    if (!asked->is_number_unsigned() || asked->get<std::uint64_t>() > static_cast<std::uint64_t>(parsed.length))
      return std::nullopt;
    parsed.asked = asked->get<std::size_t>();
  } else if (ids != answer.end()) {
    // The items column by column: identifiers ("pw" and a number as that number) and classes.
    auto classes = answer.find("classes"), k = answer.find("k");
    if (!ids->is_array() || classes == answer.end() || !classes->is_array() || k == answer.end() ||
        !(k->is_number_unsigned() || (k->is_array() && k->size() == ids->size())))
      return std::nullopt;
    for (const auto& c : *classes)
      if (!c.is_string()) return std::nullopt;
    parsed.items.reserve(ids->size());
    for (std::size_t i = 0; i < ids->size(); ++i) {
      Json& id = (*ids)[i];
      if (id.is_null()) {
        parsed.items.emplace_back();
        continue;
      }
      const Json& index = k->is_array() ? (*k)[i] : *k;
      if (!index.is_number_unsigned() || index.get<std::uint64_t>() >= classes->size()) return std::nullopt;
      std::string name = IdentifierOf(id);
      if (name.empty()) return std::nullopt;
      parsed.items.emplace_back(
          std::pair{std::move(name), (*classes)[index.get<std::size_t>()].get_ref<const std::string&>()});
    }
  } else {
    if (!items->is_array()) return std::nullopt;
    parsed.items.reserve(items->size());
    for (const auto& item : *items) {
      if (item.is_null()) {
        parsed.items.emplace_back();
        continue;
      }
      if (!item.is_array() || item.size() != 2 || !item[0].is_string() || !item[1].is_string() ||
          item[0].get_ref<const std::string&>().empty())
        return std::nullopt;
      parsed.items.emplace_back(std::pair{item[0].get<std::string>(), item[1].get<std::string>()});
    }
  }
  auto values = answer.find("values");
  if (values == answer.end()) return parsed;
  if (!values->is_array() || values->size() > (parsed.asked ? *parsed.asked : parsed.items.size())) return std::nullopt;
  for (const auto& v : *values) {
    const bool plain = v.is_string() || v.is_number() || v.is_boolean() || v.is_null();
    const bool undefined = v.is_object() && v.size() == 1 && v.contains("u") && v["u"] == 1;
    const bool special = v.is_object() && v.size() == 1 && v.contains("n") && v["n"].is_string();
    if (!plain && !undefined && !special) return std::nullopt;
    parsed.values.push_back(v);
  }
  return parsed;
}

ComPtr<IDispatch> MakeDomObject(std::shared_ptr<browser::Page> page, std::shared_ptr<DomNames> names,
                                const RemoteValue& value) {
  if (!value.IsObject()) throw EOleSysError(u"The value is not an object", E_INVALIDARG);
  auto object = MakeObject<TDomObject>(std::move(page), std::move(names), value);
  return ComPtr<IDispatch>(static_cast<IDispatch*>(object.Get()));
}

ComPtr<IDispatch> MakeElementObject(std::shared_ptr<browser::Page> page, std::shared_ptr<DomNames> names,
                                    const std::string& elementId, std::uint64_t document) {
  auto object = MakeObject<TDomObject>(std::move(page), std::move(names), elementId, document);
  return ComPtr<IDispatch>(static_cast<IDispatch*>(object.Get()));
}

ComPtr<IDispatch> DocumentObject(std::shared_ptr<browser::Page> page, std::shared_ptr<DomNames> names) {
  const std::uint64_t shown = page->Document();
  const RemoteValue document = page->EvaluateApart("document");
  if (!document.IsObject()) throw EOleSysError(u"The value is not an object", E_INVALIDARG);
  const bool same = page->Document() == shown;
  auto object = MakeObject<TDomObject>(std::move(page), std::move(names), document);
  if (same) object->MarkPageDocument();
  return ComPtr<IDispatch>(static_cast<IDispatch*>(object.Get()));
}

OleVariant ToVariant(const std::shared_ptr<browser::Page>& page, const std::shared_ptr<DomNames>& names,
                     const RemoteValue& value) {
  if (value.IsObject() && value.Type() != "symbol") return OleVariant(MakeDomObject(page, names, value).Get());
  if (value.IsObject()) page->Release(value.ObjectId());
  return PlainVariant(value);
}

const char* const kGivenValuesScript = scripts::kGivenValuesJs;

std::string ApartHandleOf(IDispatch* object) {
  if (!object) return {};
  void* self = nullptr;
  if (object->QueryInterface(kDomObjectIid, &self) != S_OK || !self) return {};
  try {
    return static_cast<TDomObject*>(self)->ApartHandle();
  } catch (const std::exception&) {
    return {};  // an element that is gone
  }
}

ObjectArgument ApartArgument(IUnknown* object, const DomNames& names) {
  void* self = nullptr;
  if (object->QueryInterface(kDomObjectIid, &self) == S_OK && self)
    return {{}, static_cast<TDomObject*>(self)->ApartHandle(), false};  // "The object no longer exists" once gone
  const std::string id = names.ElementIdOfTestObject(object);  // a test object: its element, found by the helper
  if (id.empty()) CannotPassToThePage();
  return {id, {}, false};
}

}  // namespace pw::browser::page_side
