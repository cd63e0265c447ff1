// What an element node answers: its element objects, its snapshot, its kept texts and text
// properties, its element's other members; and the node made for a level item.
#include "host/browsers/element_context.h"

#include <array>
#include <unordered_map>

#include "browser/json_text.h"
#include "browser/page_side/answers.h"
#include "browser/page_side/member_road.h"
#include "browser/page_side/page_world.h"
#include "core/host/invoke_expressions.h"
#include "host/browsers/child_calls.h"
#include "host/tree/node_context.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "interfaces/ProbewrightInternal.h"
#include "interfaces/pwPageSide_ids.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw::host {
namespace elements {

constexpr DISPID kControlTypeDispId = dispids::IpwControlInfo::kControlType;

// The control type of an element from its tag, its "type" property and its ARIA role: "input@"
// and the input's type, "multiselect" for a select that takes several items (else "select"),
// "flash@tablist" (the tab-list control the builders know) for an element of role "tablist" (its
// list members answer its tabs), otherwise the tag in lower case ("button", "iframe", "div", ...).
WideString ControlTypeOf(const std::string& tag, const Json& properties, const std::string& role) {
  std::string type;
  if (properties.is_object()) type = properties.value("type", std::string());
  const WideString lowerTag = WideLowerCase(Utf8ToWide(tag));
  if (lowerTag == u"input") return u"input@" + WideLowerCase(Utf8ToWide(type.empty() ? "text" : type));
  if (lowerTag == u"select") return type == "select-multiple" ? u"multiselect" : u"select";
  if (role == "tablist") return u"flash@tablist";
  return lowerTag;
}

// The control information of an element (IpwControlInfo): ControlType, fixed when the node is made.
class TControlInfo final : public Implements<ComObject, IDispatch> {
 public:
  explicit TControlInfo(WideString type) : type_(std::move(type)) {}
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, const char16_t* const* names, std::uint32_t count, LCID, DISPID* ids) override {
    if (count != 1 || !names || !ids || !SameTextIgnoringCase(names[0], u"ControlType")) return DISP_E_UNKNOWNNAME;
    ids[0] = kControlTypeDispId;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                 std::uint32_t*) override {
    if (id != kControlTypeDispId) return DISP_E_MEMBERNOTFOUND;
    if (!(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD))) return DISP_E_MEMBERNOTFOUND;
    if (result) {
      VariantClear(result);
      *result = OleVariant(type_).Detach();
    }
    return S_OK;
  }

 private:
  WideString type_;
};

// The element object of an element node (its native object of the element kind): its object
// context (7) and its control information (15); it stands for no browser tab.
class TElementObject final : public Implements<ComObject, IpwTabContext> {
 public:
  TElementObject(ComPtr<IUnknown> context, ComPtr<IDispatch> info)
      : context_(std::move(context)), info_(std::move(info)) {}
  HRESULT GetTabObject(IDispatch** tab) override {
    if (tab) *tab = nullptr;
    return E_NOTIMPL;
  }
  // The element value and a made context are the described Firefox elements' (the engine's
  // elements have their object context already).
  HRESULT GetElementValue(VARIANT* value) override {
    if (value) VariantInit(value);
    return E_NOTIMPL;
  }
  HRESULT MakeObjectContext(BSTR, const VARIANT&, IUnknown** context) override {
    if (context) *context = nullptr;
    return E_NOTIMPL;
  }
  PW_HOST_RESERVED(6) HRESULT GetObjectContext(IUnknown** context) override {
    if (!context) return E_POINTER;
    *context = ComPtr<IUnknown>(context_).Detach();
    return S_OK;
  }
  PW_HOST_RESERVED(8)
  PW_HOST_RESERVED(9)
  PW_HOST_RESERVED(10)
  PW_HOST_RESERVED(11) PW_HOST_RESERVED(12) PW_HOST_RESERVED(13) PW_HOST_RESERVED(14) HRESULT
      GetControlInfo(IDispatch** info) override {
    if (!info) return E_POINTER;
    *info = ComPtr<IDispatch>(info_).Detach();
    return S_OK;
  }

 private:
  ComPtr<IUnknown> context_;
  ComPtr<IDispatch> info_;
};

// Fills a snapshot (cleared, the caller holds its mutex) from what a read saw of an element: its
// tag, its text properties (of them alt, href, src and type are kept) and its snapshot field (the
// tab index of an element that takes the focus, the width and height attributes of an image).
// False when the read brought no snapshot field (an element of a frame's document): nothing kept.
bool FillSnapshot(ElementSnapshot& snapshot, const std::string& tag, const Json& properties, const Json& extra) {
  if (extra.is_null()) return false;
  snapshot.values[u"tagname"] = OleVariant(Utf8ToWide(tag));
  if (properties.is_object()) {
    for (const char* name : {"alt", "href", "src", "type"}) {
      auto it = properties.find(name);
      if (it != properties.end() && it->is_string())
        snapshot.values[Utf8ToWide(name)] = OleVariant(Utf8ToWide(it->get<std::string>()));
    }
  }
  if (extra.is_array() && extra.size() == 3) {
    if (extra.at(0).is_number_integer()) snapshot.values[u"tabindex"] = OleVariant(extra.at(0).get<std::int32_t>());
    if (tag == "IMG") {
      snapshot.sizes = true;
      if (extra.at(1).is_string()) snapshot.width = Utf8ToWide(extra.at(1).get<std::string>());
      if (extra.at(2).is_string()) snapshot.height = Utf8ToWide(extra.at(2).get<std::string>());
    }
  }
  return true;
}

// The snapshot of an element from its level read's item: its tag (the fifth field), the cached
// properties (the seventh) and its tenth field (FillSnapshot). An item without the tenth field
// (an element of a frame's document) leaves no snapshot.
void TakeSnapshot(Context& c, const std::string& id, const Json& item, std::uint64_t document, const Stamp& stamp) {
  auto snapshot = c.SnapshotOf(id);
  std::lock_guard guard(snapshot->mutex);
  snapshot->values.clear();
  snapshot->DropTexts();
  snapshot->width.reset();
  snapshot->height.reset();
  snapshot->sizes = false;
  snapshot->stamp = Stamp{};
  snapshot->properties = stamp;  // the node's text properties come from the same item
  if (item.size() < 10) return;
  static const Json none;
  if (!FillSnapshot(*snapshot, item.at(4).get<std::string>(), item.size() >= 7 ? item.at(6) : none, item.at(9))) return;
  snapshot->document = document;
  snapshot->stamp = stamp;
}

// The read that last gave an element's node its text properties (a search's link of it).
void StampProperties(Context& c, const std::string& id, const Stamp& stamp) {
  auto snapshot = c.SnapshotOf(id);
  std::lock_guard guard(snapshot->mutex);
  snapshot->properties = stamp;
}

// The names of the values a search carries (ElementSnapshot::carried).
constexpr const char* kCarriedNames[] = {"innerText", "textContent"};

// Keeps what a search carried for an element (its answer's "carried" object) in the element's
// snapshot, taken by the same read (`stamp`).
void KeepCarried(Context& c, const std::string& id, const Json& carried, std::uint64_t document, const Stamp& stamp) {
  auto snapshot = c.SnapshotOf(id);
  std::lock_guard guard(snapshot->mutex);
  if (snapshot->document != document || !(snapshot->stamp == stamp)) return;  // the snapshot moved on
  for (std::size_t i = 0; i < std::size(kCarriedNames); ++i) {
    auto it = carried.find(kCarriedNames[i]);
    if (it == carried.end() || !it->is_string()) continue;
    snapshot->SeparateTexts();
    snapshot->carried[i] = OleVariant(Utf8ToWide(it->get<std::string>()));
  }
}

void DropCarried(ElementSnapshot& snapshot) {
  std::lock_guard guard(snapshot.mutex);
  snapshot.DropTexts();
}

// A carried value of an element while the read that carried it holds (fresh_reads.h).
std::optional<OleVariant> CarriedValue(const std::weak_ptr<Context>& weak, ElementSnapshot& snapshot,
                                       const char16_t* name) {
  auto c = weak.lock();
  if (!c) return std::nullopt;
  std::uint64_t document = 0;
  Stamp stamp;
  const WideStringView asked(name);
  if (asked != u"innerText" && asked != u"textContent") return std::nullopt;
  const auto kept = [&snapshot, content = asked == u"textContent"]() -> const std::optional<OleVariant>& {
    return snapshot.carried[content && !snapshot.sameTexts ? 1 : 0];
  };
  std::optional<OleVariant> value;
  {
    std::lock_guard guard(snapshot.mutex);
    if (!kept()) return std::nullopt;
    document = snapshot.document;
    stamp = snapshot.stamp;
    value = *kept();
  }
  if (c->page->Closed() || c->page->Document() != document || !c->Holds(stamp)) return std::nullopt;
  return value;
}

// A text an element's node answers (innerText, textContent): as its search carried it while that
// read holds, else read across the search's next elements (Context::ReadAcross), else from the
// element alone; a put goes to the element and drops what was carried.
OleVariant CarriedOrLive(const std::weak_ptr<Context>& weak, ElementSnapshot& snapshot, const std::string& id,
                         std::uint64_t document, IDispatch* element, const char16_t* name,
                         std::vector<OleVariant>& args) {
  if (args.empty()) {
    if (auto kept = CarriedValue(weak, snapshot, name)) return std::move(*kept);
  } else {
    DropCarried(snapshot);
  }
  auto context = weak.lock();
  if (!context) throw EOleSysError(Utf8ToWide(browser::kStaleObjectMessage), E_FAIL);
  if (args.empty()) {
    if (auto across = context->ReadAcross(id, document, WideToUtf8(name))) return std::move(*across);
  }
  if (element) return ElementMember(element, name, DISPID_UNKNOWN, args);
  auto made = browser::page_side::MakeElementObject(context->page, context->names, id, document);
  return ElementMember(made.Get(), name, DISPID_UNKNOWN, args);
}

// An attribute of an element's snapshot as getAttributeNode answers it: name, value, specified.
class TSnapshotAttribute final : public Implements<ComObject, IDispatch> {
 public:
  TSnapshotAttribute(WideString name, WideString value) : name_(std::move(name)), value_(std::move(value)) {}
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(const IID&, const char16_t* const* names, std::uint32_t count, LCID, DISPID* ids) override {
    if (!names || !ids || count != 1) return E_INVALIDARG;
    const WideStringView name = names[0] ? names[0] : u"";
    for (DISPID i = 0; i < 3; ++i)
      if (SameTextIgnoringCase(name, kNames[i])) {
        ids[0] = i + 1;
        return S_OK;
      }
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 std::uint32_t*) override {
    if (!(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) || (params && params->cArgs != 0))
      return DISP_E_MEMBERNOTFOUND;
    OleVariant value;
    if (id == 1) value = OleVariant(name_);
    else if (id == 2) value = OleVariant(value_);
    else if (id == 3) value = OleVariant(true);
    else return DISP_E_MEMBERNOTFOUND;
    if (result) *result = value.Detach();
    return S_OK;
  }

 private:
  static constexpr const char16_t* kNames[3] = {u"name", u"value", u"specified"};
  WideString name_, value_;
};

// The element object of an element node: the element's reads of the checks (tagName, alt, href,
// src, type, tabIndex, getAttributeNode("width"|"height")) come from the level read's snapshot
// while that read holds (fresh_reads.h) and the document is unchanged; everything else, and these
// once the read no longer holds, from the element itself. A snapshot `held` by one read of the
// checks (TElementsRead) answers while the document is unchanged, however old: that object goes
// to the checks alone, never to a script.
class TSnapshotElement final : public Implements<ComObject, IDispatch> {
 public:
  TSnapshotElement(ComPtr<IDispatch> live, std::shared_ptr<ElementSnapshot> snapshot, std::weak_ptr<Context> context,
                   bool held = false)
      : live_(std::move(live)), snapshot_(std::move(snapshot)), context_(std::move(context)), held_(held) {}

  HRESULT QueryInterface(const IID& riid, void** ppv) override {
    if (riid == IUnknown::iid || riid == IDispatch::iid) return Implements::QueryInterface(riid, ppv);
    return live_->QueryInterface(riid, ppv);
  }
  HRESULT GetTypeInfoCount(std::uint32_t* count) override { return live_->GetTypeInfoCount(count); }
  HRESULT GetTypeInfo(std::uint32_t index, LCID lcid, ITypeInfo** info) override {
    return live_->GetTypeInfo(index, lcid, info);
  }
  HRESULT GetIDsOfNames(const IID& riid, const char16_t* const* names, std::uint32_t count, LCID lcid,
                        DISPID* ids) override {
    if (names && ids && count == 1 && names[0]) {
      const WideStringView asked = names[0];
      for (DISPID i = 0; i < kSnapshotNameCount; ++i)
        if (asked.size() == std::char_traits<char16_t>::length(kSnapshotNames[i]) &&
            SameTextIgnoringCase(asked, kSnapshotNames[i])) {
          ids[0] = kSnapshotDispIdBase + i;
          return S_OK;
        }
    }
    return live_->GetIDsOfNames(riid, names, count, lcid, ids);
  }
  HRESULT Invoke(DISPID id, const IID& riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, std::uint32_t* argErr) override {
    if (id < kSnapshotDispIdBase || id >= kSnapshotDispIdBase + kSnapshotNameCount)
      return live_->Invoke(id, riid, lcid, flags, params, result, excepInfo, argErr);
    const WideStringView name = kSnapshotNames[id - kSnapshotDispIdBase];
    if (Answer(id - kSnapshotDispIdBase, flags, params, result)) return S_OK;
    // Not in the snapshot, or the document changed: the element answers.
    DISPID liveId = DISPID_UNKNOWN;
    const char16_t* names[] = {name.data()};
    const HRESULT hr = live_->GetIDsOfNames(riid, names, 1, lcid, &liveId);
    if (Failed(hr)) return DISP_E_MEMBERNOTFOUND;
    return live_->Invoke(liveId, riid, lcid, flags, params, result, excepInfo, argErr);
  }

 private:
  static constexpr DISPID kSnapshotDispIdBase = 0x7E000001;
  static constexpr DISPID kSnapshotNameCount = 7;
  static constexpr const char16_t* kSnapshotNames[kSnapshotNameCount] = {
      u"tagName", u"alt", u"href", u"src", u"type", u"tabIndex", u"getAttributeNode"};

  // The snapshot's keys of the names (lower case), made once.
  static const WideString& SnapshotKey(DISPID index) {
    static const std::array<WideString, kSnapshotNameCount> keys = [] {
      std::array<WideString, kSnapshotNameCount> lowered;
      for (DISPID i = 0; i < kSnapshotNameCount; ++i) lowered[i] = WideLowerCase(kSnapshotNames[i]);
      return lowered;
    }();
    return keys[index];
  }

  // True with the result when the snapshot answers the call of the index-th name.
  bool Answer(DISPID index, WORD flags, DISPPARAMS* params, VARIANT* result) {
    const WideStringView name = kSnapshotNames[index];
    auto context = context_.lock();
    if (!context) return false;
    std::uint64_t document = 0;
    Stamp stamp;
    {
      std::lock_guard guard(snapshot_->mutex);
      document = snapshot_->document;
      stamp = snapshot_->stamp;
    }
    if (context->page->Closed() || context->page->Document() != document || (!held_ && !context->Holds(stamp)))
      return false;
    std::lock_guard guard(snapshot_->mutex);
    if (!(snapshot_->stamp == stamp)) return false;
    OleVariant value;
    if (name == u"getAttributeNode") {
      if (!(flags & DISPATCH_METHOD) || !params || params->cArgs != 1) return false;
      const VARIANT& arg = VariantDeref(params->rgvarg[0]);
      if (arg.vt != VT_BSTR) return false;
      const WideStringView attribute = BstrView(arg.bstrVal);
      const std::optional<WideString>* kept = SameTextIgnoringCase(attribute, u"width")    ? &snapshot_->width
                                              : SameTextIgnoringCase(attribute, u"height") ? &snapshot_->height
                                                                                           : nullptr;
      if (!kept || !snapshot_->sizes) return false;
      if (*kept)
        value =
            OleVariant(static_cast<IDispatch*>(MakeObject<TSnapshotAttribute>(WideLowerCase(attribute), **kept).Get()));
      else value = OleVariant::Null();
    } else {
      if (!(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) || (params && params->cArgs != 0)) return false;
      auto it = snapshot_->values.find(SnapshotKey(index));
      if (it == snapshot_->values.end()) return false;
      value = it->second;
    }
    if (result) *result = value.Detach();
    return true;
  }

  ComPtr<IDispatch> live_;
  std::shared_ptr<ElementSnapshot> snapshot_;
  std::weak_ptr<Context> context_;
  bool held_;
};

// One read of the checks (IpwElementsRead): what the checks judge of each element below the page,
// by element identifier, all of one document, read in one evaluation.
class TElementsRead final : public Implements<ComObject, IpwElementsRead> {
 public:
  TElementsRead(std::weak_ptr<Context> context, std::uint64_t document,
                std::unordered_map<std::string, std::shared_ptr<ElementSnapshot>> elements)
      : context_(std::move(context)), document_(document), elements_(std::move(elements)) {}
  HRESULT ElementOf(IUnknown* node, IDispatch* live, IDispatch** element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    return SafeCall([&] {
      auto ex = QueryAs<IpwSysNodeEx>(node);
      if (!ex || !live) return;
      OleVariant id, document;
      if (Failed(ex->GetPropertyValue(kElementIdProperty, id.Ptr())) || id.Get().vt != VT_BSTR) return;
      if (Failed(ex->GetPropertyValue(kElementDocumentProperty, document.Ptr())) || document.Get().vt != VT_R8 ||
          static_cast<std::uint64_t>(document.Get().dblVal) != document_)
        return;
      auto it = elements_.find(WideToUtf8(BstrView(id.Get().bstrVal)));
      if (it == elements_.end()) return;
      auto made = MakeObject<TSnapshotElement>(ComPtr<IDispatch>(live), it->second, context_, true);
      *element = ComPtr<IDispatch>(static_cast<IDispatch*>(made.Get())).Detach();
    });
  }

 private:
  std::weak_ptr<Context> context_;
  std::uint64_t document_;
  std::unordered_map<std::string, std::shared_ptr<ElementSnapshot>> elements_;
};

// The page node's reader of the checks' reads (IpwElementsReader): one evaluation of the checks'
// helper on the page's document; an element of another document than the one the read began and
// ended in is met by none.
class TElementsReader final : public Implements<ComObject, IpwElementsReader> {
 public:
  explicit TElementsReader(std::weak_ptr<Context> context) : context_(std::move(context)) {}
  HRESULT ReadElements(IpwElementsRead** read) override {
    if (!read) return E_POINTER;
    *read = nullptr;
    return SafeCall([&] {
      auto c = context_.lock();
      if (!c || c->page->Closed()) throw EOleSysError(Utf8ToWide(browser::kStaleObjectMessage), E_FAIL);
      const std::uint64_t document = c->page->Document();
      std::unordered_map<std::string, std::shared_ptr<ElementSnapshot>> elements;
      // The page node's tree read while it holds: its snapshots, copied, without a call.
      if (const auto tree = c->HeldTreeRead(document)) {
        std::lock_guard guard(c->snapshotsMutex);
        elements.reserve(c->snapshots.size());
        for (const auto& [id, kept] : c->snapshots) {
          std::lock_guard snapshotGuard(kept->mutex);
          if (kept->document != document || !(kept->stamp == *tree)) continue;
          auto snapshot = std::make_shared<ElementSnapshot>();
          snapshot->values = kept->values;
          snapshot->sizes = kept->sizes;
          snapshot->width = kept->width;
          snapshot->height = kept->height;
          snapshot->document = document;
          snapshot->stamp = Stamp{0, 1};  // held by this read alone (TSnapshotElement's `held`)
          elements.emplace(id, std::move(snapshot));
        }
        *read = MakeObject<TElementsRead>(context_, document, std::move(elements)).Detach();
        return;
      }
      std::string answer;
      PageRead pageRead = PageRead::Before(c->page->Conn());
      try {
        answer =
            c->page->EvaluateApart("(" + ChecksReadHelper() + ").call(document)").object.value("value", std::string());
      } catch (const BrowserError& e) {
        RaiseBrowserError(e);
      }
      // A read that keeps nothing a script reads: it ends none of what the page's nodes keep.
      c->NoteOwnRead(pageRead.Answered(c->page->Conn()));
      const Json items =
          browser::ParseJsonText(answer.empty() ? std::string_view("null") : answer, browser::kJsonRefused);
      if (items.is_array() && c->page->Document() == document) {
        elements.reserve(items.size());
        for (const Json& item : items) {
          if (!item.is_array() || item.size() != 4 || !item.at(0).is_string() || !item.at(1).is_string()) continue;
          auto snapshot = std::make_shared<ElementSnapshot>();
          if (!FillSnapshot(*snapshot, item.at(1).get<std::string>(), item.at(2), item.at(3))) continue;
          snapshot->document = document;
          snapshot->stamp = Stamp{0, 1};  // held by this read alone (TSnapshotElement's `held`)
          elements.emplace(item.at(0).get<std::string>(), std::move(snapshot));
        }
      }
      *read = MakeObject<TElementsRead>(context_, document, std::move(elements)).Detach();
    });
  }

 private:
  std::weak_ptr<Context> context_;
};

ComPtr<IUnknown> MakeElementsReader(const std::shared_ptr<Context>& context) {
  auto reader = MakeObject<TElementsReader>(std::weak_ptr<Context>(context));
  return ComPtr<IUnknown>(static_cast<IpwElementsReader*>(reader.Get()));
}

// The element's members that its node does not answer itself (the node's member fallback), on the
// member road of the world apart (browser/page_side/member_road.h) that page objects take too:
// its names looked up once per tag and name (kept in the browser's name table, misses too), a
// read, a write or a call one evaluation of element_member.js on the page's document (the element
// by its identifier); an element answered is its test object where it has one, any other object
// an object of the page; a read across the next elements of the search that made the node
// (Context::ReadAcross) answers without a call of its own.
class TElementMembers final : public Implements<ComObject, IDispatch>, private browser::page_side::MemberRoad::Way {
 public:
  TElementMembers(const std::shared_ptr<Context>& context, std::string id, std::uint64_t document, std::string tag)
      : context_(context), page_(context->page), id_(std::move(id)), document_(document), tag_("tag:" + std::move(tag)),
        road_(context->page, context->names, *this) {}

  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }

  HRESULT GetIDsOfNames(const IID&, const char16_t* const* names, std::uint32_t count, LCID, DISPID* ids) override {
    if (!names || !ids) return E_POINTER;
    for (std::uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (count == 0 || !names[0] || !names[0][0] || context_.expired()) return DISP_E_UNKNOWNNAME;
    const HRESULT found = road_.IdOfName(WideToUtf8(names[0]), ids[0]);
    return Failed(found) || count == 1 ? found : DISP_E_UNKNOWNNAME;  // named arguments are not supported
  }

  HRESULT Invoke(DISPID id, const IID&, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                 std::uint32_t*) override {
    if (result) VariantInit(result);
    auto c = context_.lock();
    if (!c) return DISP_E_MEMBERNOTFOUND;
    const auto name = c->names->NameOf(id);
    if (!name) return DISP_E_MEMBERNOTFOUND;
    try {
      OleVariant value;
      const HRESULT status = Call(*name, browser::page_side::MemberCallOf(flags, params), value);
      if (status == S_OK && result) *result = value.Detach();
      return status;  // a method read as a property: DISP_E_MEMBERNOTFOUND, and a script bridge calls it
    } catch (const EOleSysError& e) {
      if (excepInfo) {
        ClearExcepInfo(*excepInfo);
        excepInfo->bstrDescription = SysAllocString(e.Message());
        excepInfo->scode = e.ErrorCode();
      }
      return DISP_E_EXCEPTION;
    } catch (const std::exception&) {
      if (excepInfo) {
        ClearExcepInfo(*excepInfo);
        excepInfo->bstrDescription = SysAllocString(u"The page answered in an unknown form");
        excepInfo->scode = E_UNEXPECTED;
      }
      return DISP_E_EXCEPTION;
    }
  }

  // Writes a member (a text property the node keeps) and answers what the element then has.
  OleVariant Write(const std::string& name, const OleVariant& value) {
    if (context_.expired()) throw EOleSysError(Utf8ToWide(browser::kStaleObjectMessage), E_FAIL);
    OleVariant answer;
    Call(name, {calls::kPut, {&value.Get()}}, answer);
    return answer;
  }

 private:
  HRESULT Call(const std::string& name, const browser::page_side::MemberCall& call, OleVariant& value) {
    if (page_->Closed() || page_->Document() != document_)
      throw EOleSysError(Utf8ToWide(browser::kStaleObjectMessage), E_FAIL);
    return road_.Invoke(name, call, value);
  }

  std::shared_ptr<Context> Alive() {
    auto c = context_.lock();
    if (!c) throw EOleSysError(Utf8ToWide(browser::kStaleObjectMessage), E_FAIL);
    return c;
  }

  // The member road's way for an element's test object: element_member.js on the page's document.
  std::string NamesKey() override { return tag_; }
  std::string EngineName(const std::string& name) override {
    auto c = Alive();
    PageRead read;
    const browser::RemoteValue answer = Send(calls::kResolve, name, {}, read);
    c->NoteOwnRead(read);  // a look-up keeps nothing a script reads: it ends none of what is kept
    std::string_view text;
    switch (answer.Type() == "string" ? browser::page_side::TagOf(browser::page_side::TextOf(answer), text) : 0) {
      case calls::kTagText: return std::string(text);
      case calls::kTagUnknown: return {};
      case calls::kTagGone: throw EOleSysError(Utf8ToWide(browser::kStaleObjectMessage), E_FAIL);
      default: throw EOleSysError(u"The page answered in an unknown form", E_UNEXPECTED);
    }
  }
  std::optional<OleVariant> Kept(const std::string& name, int) override {
    return Alive()->ReadAcross(id_, document_, name);
  }
  browser::RemoteValue Send(int kind, const std::string& name, const browser::page_side::PageArguments& args,
                            PageRead& read) override {
    auto c = Alive();
    Json callArgs = Json::array({{{"value", id_}}, {{"value", kind}}, {{"value", name}}});
    args.AppendTo(callArgs);
    try {
      const std::string handle = c->DocumentHandle(document_);
      read = PageRead::Before(page_->Conn());
      browser::RemoteValue answer = page_->CallOn(handle, MemberHelper(), browser::JsonText(callArgs),
                                                  kind == calls::kGetOrCall || kind == calls::kCall);
      read.Answered(page_->Conn());
      return answer;
    } catch (const BrowserError& e) {
      RaiseBrowserError(e);
    }
  }
  OleVariant Variant(const browser::RemoteValue& answer) override {
    auto c = Alive();
    return browser::page_side::ToVariant(c->page, c->names, answer);
  }
  bool TagsAnswers() const override { return true; }
  // The element's road into the page's own world (browser/page_side/page_world.h): an element it
  // answers is its test object where it has one.
  std::unique_ptr<browser::page_side::PageWorld> MakeWorld() override {
    auto c = Alive();
    return std::make_unique<browser::page_side::PageWorld>(
        c->page, c->names, document_, browser::page_side::PageWorld::Of{{}, false, id_, {}},
        [weak = context_](const browser::RemoteValue& apart) {
          auto c = weak.lock();
          if (!c) throw EOleSysError(Utf8ToWide(browser::kStaleObjectMessage), E_FAIL);
          try {
            PageRead read = PageRead::Before(c->page->Conn());
            const browser::RemoteValue found = c->page->CallOn(apart.ObjectId(), FoundElementHelper(), "[]");
            read.Answered(c->page->Conn());
            std::string_view text;
            if (browser::page_side::TagOf(browser::page_side::TextOf(found), text) == calls::kTagFound) {
              auto elements = browser::page_side::ParseFoundElements(text);
              if (elements && elements->elements.size() == 1) {
                if (auto node = c->names->FoundTestObject(c->page.get(), elements->elements[0].second, read)) {
                  c->page->Release(apart.ObjectId());
                  return OleVariant(node.Get());
                }
              }
            }
          } catch (const BrowserError& e) {
            c->page->Release(apart.ObjectId());
            RaiseBrowserError(e);
          }
          return browser::page_side::ToVariant(c->page, c->names, apart);
        });
  }

  std::weak_ptr<Context> context_;
  std::shared_ptr<browser::Page> page_;
  std::string id_;
  std::uint64_t document_;
  std::string tag_;  // the key of the element's names in the name table
  browser::page_side::MemberRoad road_;
};

// The element's cached properties (the level read's answer) as the node's member values.
void SetCachedProperties(TSysNode& node, const Json& properties) {
  if (!properties.is_object()) return;
  for (const auto& [name, value] : properties.items()) {
    if (value.is_string()) node.SetMemberValue(Utf8ToWide(name), OleVariant(Utf8ToWide(value.get<std::string>())));
  }
}

// The text properties a node keeps that a script's read may find too old (kCachedNames, and the
// id and name attributes as texts).
const char* KeptPropertyName(WideStringView name) {
  static const char* const kNames[] = {"id",  "name", "className", "type",  "title",
                                       "alt", "href", "src",       "idStr", "nameStr"};
  for (const char* kept : kNames) {
    const std::size_t length = std::char_traits<char>::length(kept);
    if (name.size() == length && SameTextIgnoringCase(name, Utf8ToWide(kept))) return kept;
  }
  return nullptr;
}

// The reader of an element node's kept text properties (TSysNode::SetValueReader): a script's
// read of one of them is answered by the value the node keeps while the read that gave it holds
// (fresh_reads.h), else from the element (across the next elements of the search that made the
// node apart, Context::ReadAcross, else alone), and the node keeps what it read. A property that
// is no text now answers what the node kept.
TSysNode::ValueReader KeptPropertyReader(std::weak_ptr<Context> weak, std::shared_ptr<ElementSnapshot> snapshot,
                                         std::string id, std::uint64_t document) {
  return [weak = std::move(weak), snapshot = std::move(snapshot), id = std::move(id),
          document](WideStringView name) -> std::optional<OleVariant> {
    const char* property = KeptPropertyName(name);
    if (!property) return std::nullopt;
    auto c = weak.lock();
    if (!c) return std::nullopt;
    Stamp stamp;
    {
      std::lock_guard guard(snapshot->mutex);
      stamp = snapshot->properties;
    }
    if (c->Holds(stamp)) return std::nullopt;
    if (c->page->Closed() || c->page->Document() != document)
      throw EOleSysError(Utf8ToWide(browser::kStaleObjectMessage), E_FAIL);
    const std::string asked = property;
    if (asked != "idStr" && asked != "nameStr") {
      if (auto across = c->ReadAcross(id, document, asked)) {
        if (across->Get().vt == VT_BSTR) return across;
      }
    }
    browser::RemoteValue r;
    try {
      r = c->page->CallOn(c->DocumentHandle(document), PropertyHelper(),
                          browser::JsonText(Json::array({{{"value", id}}, {{"value", asked}}})));
    } catch (const BrowserError& e) {
      RaiseBrowserError(e);
    }
    if (r.Type() != "string") return std::nullopt;
    const std::string_view text = browser::page_side::TextOf(r);
    std::string_view rest;
    if (browser::page_side::TagOf(text, rest) == calls::kTagGone && rest.empty())
      throw EOleSysError(Utf8ToWide(browser::kStaleObjectMessage), E_FAIL);
    return OleVariant(Utf8ToWide(text));
  };
}

ComPtr<TSysNode> AddElementNode(TSysNode& parent, const std::shared_ptr<Context>& context, const Json& item,
                                std::uint64_t document, const Stamp& stamp) {
  const std::string id = item.at(0).get<std::string>();
  const WideString type = Utf8ToWide(item.at(1).get<std::string>());
  const std::string named = item.at(2).get<std::string>();
  const OleVariant identifier =
      named.empty() ? OleVariant(item.at(3).get<std::int32_t>()) : OleVariant(Utf8ToWide(named));
  const auto prepare = [&](TSysNode& node) {
    node.SetProperty(kElementIdProperty, OleVariant(Utf8ToWide(id)));
    node.SetProperty(kElementDocumentProperty, OleVariant(static_cast<double>(document)));
    node.SetMemberValue(u"ObjectType", OleVariant(type));
    node.SetMemberValue(u"ObjectIdentifier", identifier);
    node.SetMemberValue(u"tagName", OleVariant(Utf8ToWide(item.at(4).get<std::string>())));
    node.SetMemberValue(u"idStr", OleVariant(Utf8ToWide(item.at(5).get<std::string>())));
    if (item.size() >= 7) SetCachedProperties(node, item.at(6));
    node.SetPivotWindow(context->window);
    auto element = browser::page_side::MakeElementObject(context->page, context->names, id, document);
    TakeSnapshot(*context, id, item, document, stamp);
    auto reads = MakeObject<TSnapshotElement>(element, context->SnapshotOf(id), std::weak_ptr<Context>(context));
    node.SetNativeObject(GUID_NULL, static_cast<IDispatch*>(reads.Get()));
    auto objectContext =
        MakeObject<TNodeObjectContext>([element] { return element; }, Utf8ToWide(id),
                                       WideLowerCase(Utf8ToWide(item.at(4).get<std::string>())), OleVariant());
    objectContext->SetKind(kinds::kWebElement, 0);
    node.SetContextObject(kContextItemKey, static_cast<IpwObjectContext2*>(objectContext.Get()));
    // The element object the element builder asks for: the builders attach the element's control
    // slice (check box, select, button, frame) by its control type.
    const Json noProperties;
    auto info = MakeObject<TControlInfo>(
        ControlTypeOf(item.at(4).get<std::string>(), item.size() >= 7 ? item.at(6) : noProperties,
                      item.size() >= 9 && item.at(8).is_string() ? item.at(8).get<std::string>() : std::string()));
    auto elementObject = MakeObject<TElementObject>(
        ComPtr<IUnknown>(static_cast<IpwObjectContext2*>(objectContext.Get())), ComPtr<IDispatch>(info.Get()));
    node.SetNativeObject(kinds::kWebElement, static_cast<IpwTabContext*>(elementObject.Get()));
    // What a user changes is read from the element at each call (and written to it): no cached
    // copy, and no property searches look at. The value is never carried: a page's script may set
    // it without any change the page could count.
    node.SetLiveMember(u"value", [element](std::vector<OleVariant>& args) {
      return ElementMember(element.Get(), u"value", DISPID_UNKNOWN, args);
    });
    // The element's texts: as the search that found the element carried them while that read
    // holds, else from the page; a put goes to the element and drops them.
    const auto snapshot = context->SnapshotOf(id);
    const std::weak_ptr<Context> weak = context;
    const auto carriedOrLive = [element, snapshot, weak, id, document](const char16_t* name) {
      return [element, snapshot, weak, id, document, name](std::vector<OleVariant>& args) {
        return CarriedOrLive(weak, *snapshot, id, document, element.Get(), name, args);
      };
    };
    node.SetLiveMember(u"checked", [element](std::vector<OleVariant>& args) {
      return ElementMember(element.Get(), u"checked", DISPID_UNKNOWN, args);
    });
    for (const char16_t* text : {u"innerText", u"textContent"}) node.SetLiveMember(text, carriedOrLive(text));
    node.SetLiveMember(u"Enabled", [element](std::vector<OleVariant>& args) {
      if (!args.empty()) throw EOleSysError(u"Enabled cannot be written", DISP_E_BADPARAMCOUNT);
      return ElementMember(element.Get(), u"Enabled", dispids::IpwPageObject::kEnabled, args);
    });
    AddElementMembers(node, context, id, document);
    // Every other member of the element, and the writes of the text properties the node keeps,
    // go to the element.
    auto members = MakeObject<TElementMembers>(context, id, document, item.at(4).get<std::string>());
    node.SetMemberFallback(ChildCallsOver(node, ComPtr<IDispatch>(members.Get())).Get());
    node.SetValueWriter([members](WideStringView name, const OleVariant& value) {
      for (const char* cachedName : kCachedNames) {
        if (SameTextIgnoringCase(Utf8ToWide(cachedName), name)) return members->Write(cachedName, value);
      }
      return value;  // the node's own values (its type and identifier)
    });
    node.SetValueReader(KeptPropertyReader(weak, snapshot, id, document));
    AttachLevel(node, context, id, document);
  };
  // A test object a search answered before its place was known is placed here: the same object.
  auto pending = context->TakePending(id, document);
  auto made = pending ? parent.AdoptChild(pending, type, {identifier}, prepare)
                      : parent.AddChild(type, {identifier}, GUID_NULL, prepare);
  context->NoteNode(id, document, *made);
  return made;
}

}  // namespace elements

}  // namespace pw::host
