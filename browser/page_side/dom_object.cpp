#include "browser/page_side/dom_object.h"

#include <optional>
#include <utility>

#include "browser/json_text.h"
#include "browser/page_side/apart_node.h"
#include "browser/page_side/call_values.h"
#include "browser/page_side/list_window.h"
#include "browser/page_side/live_collection.h"
#include "browser/page_side/member_road.h"
#include "browser/page_side/page_side_scripts.h"
#include "browser/page_side/page_world.h"
#include "browser/page_side/searches.h"
#include "interfaces/pwPageSide_ids.h"
#include "platform/automation/dispatch_call.h"
#include "platform/com/comobject.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw::browser::page_side {

namespace calls = scripts::calls;

namespace {

extern const FoundObjects kFoundObjects;

// A page object: the dispatch face over its parts, and the way of its member road (by its handle,
// through invoke_member.js).
class TDomObject final : public Implements<ComObject, IDispatch>, private MemberRoad::Way {
 public:
  // An object of a remote value; `known` its element's identifier and chain as a search read them.
  TDomObject(std::shared_ptr<Page> page, std::shared_ptr<DomNames> names, const RemoteValue& value,
             std::string known = {}, FoundElement found = {})
      : page_(std::move(page)), names_(std::move(names)), node_(page_, value, std::move(known)),
        searches_(node_, names_, kFoundObjects, std::move(found)) {}
  // An element known by its identifier, looked up at its first use; `className` its class where
  // it came with it (an item of a collection), `known` the identifier as a result read it.
  TDomObject(std::shared_ptr<Page> page, std::shared_ptr<DomNames> names, std::string id, std::uint64_t document,
             std::string className = {}, std::string known = {}, FoundElement found = {})
      : page_(std::move(page)), names_(std::move(names)),
        node_(page_, std::move(id), document, std::move(className), std::move(known)),
        searches_(node_, names_, kFoundObjects, std::move(found)) {}

  // Marks the object as the page's own document (made by DocumentObject, before it is shared).
  void MarkPageDocument() { pageDocument_ = true; }
  // Makes the object item `index` of the live collection `collection` (before it is shared).
  void ItemOf(TDomObject& collection, std::int64_t index) {
    collection_ = ComPtr<TDomObject>(&collection);
    index_ = index;
    node_.ItemOf(collection.node_, index);
  }

  HRESULT QueryInterface(const IID& riid, void** ppv) override {
    if (riid == kApartNodeIid && ppv) {
      *ppv = &node_;  // no reference: an identity probe of this layer only
      return S_OK;
    }
    if (riid == kPageWorldIid && ppv) {  // the same for its road into the page's own world
      *ppv = nullptr;
      try {
        *ppv = road_.World();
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
      if (const DISPID fixed = ListWindow::MemberId(names[0]); fixed != DISPID_UNKNOWN) {
        ids[0] = fixed;
      } else {
        result = road_.IdOfName(WideToUtf8(names[0]), ids[0]);
      }
      if (count > 1) result = DISP_E_UNKNOWNNAME;  // named arguments are not supported
    });
    return Failed(hr) ? hr : result;
  }

  // Each member id to its part: the searches, the list members, else the member road.
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                 std::uint32_t*) override {
    namespace ids = dispids::IpwPageObject;
    if (result) VariantInit(result);
    OleVariant value;
    HRESULT status = S_OK;
    const HRESULT hr = SafeCall([&] {
      node_.CheckAlive();
      switch (id) {
        case ids::kEvaluateXPath: value = searches_.XPath(Arguments(params).given); return;
        case ids::kQuerySelector: value = searches_.Css(Arguments(params).given); return;
        case ids::kElementId: value = searches_.ElementId(); return;
        case ids::kTestObject: value = searches_.TestObject(); return;
        case ids::kDocumentTitle: value = searches_.Title(pageDocument_, status); return;
        case ids::kLineText:
          // An item's text by a whole-number index, the read of a search through a list's items,
          // without the arguments' JSON.
          if (params && params->cArgs == 1 && params->cNamedArgs == 0) {
            if (const auto index = ListWindow::WholeIndex(params->rgvarg[0])) {
              value = list_.LineText(*index);
              return;
            }
          }
          [[fallthrough]];
        case ids::kLineCount:
        case ids::kLineSelected:
        case ids::kLinesSelected:
        case ids::kLineDisabled:
        case ids::kIsMultiSelect:
        case ids::kEnabled: value = list_.Member(id, Arguments(params).given); return;
        case ids::kGetLineRect: value = list_.LineRect(params, Arguments(params).given); return;
        default: status = Member(id, flags, params, value); return;
      }
    });
    if (Failed(hr)) return FailedCall(hr, excepInfo);
    if (Failed(status)) return status;
    if (result) *result = value.Detach();
    return S_OK;
  }

 private:
  // A page-side member's arguments as ToPageArguments gives them.
  PageArguments Arguments(const DISPPARAMS* params) {
    return ToPageArguments(CallArguments(params), [this](IUnknown* object) { return ApartArgument(object, *names_); });
  }

  // A member of the table's names, or the object's default member: the member road's.
  HRESULT Member(DISPID id, WORD flags, DISPPARAMS* params, OleVariant& value) {
    std::optional<std::string> named = id >= kFirstNameDispId ? names_->NameOf(id) : std::nullopt;
    if (id != DISPID_VALUE && !named) return DISP_E_MEMBERNOTFOUND;
    return road_.Invoke(named ? std::move(*named) : std::string(), MemberCallOf(flags, params), value);
  }

  // The member road's way for a page object.
  std::string NamesKey() override { return node_.ClassName(); }
  std::string EngineName(const std::string& name) override { return node_.EngineName(name); }
  bool RunsInPageWorld(const std::string& name) override { return node_.RunsInPageWorld(name); }
  // An item of this collection (a prefetched element, or nothing past its end) and its length; a
  // prefetched value of this item of a collection.
  std::optional<OleVariant> Kept(const std::string& name, int) override {
    if (collection_) {
      const std::string id = node_.ResultId();
      if (id.empty()) return std::nullopt;  // read again from the collection: the element that was there went
      return collection_->items_.ItemValue(index_, id, name);
    }
    if (!node_.IsLiveCollection()) return std::nullopt;
    return items_.Read(name, [this](const std::string& id, const std::string& className, std::int64_t index) {
      auto item = MakeObject<TDomObject>(page_, names_, id, node_.Document(), className, id);
      item->ItemOf(*this, index);
      return ComPtr<IDispatch>(static_cast<IDispatch*>(item.Get()));
    });
  }
  // One call of the member helper: a read without arguments, the most frequent call, written
  // without a Json.
  RemoteValue Send(int kind, const std::string& name, const PageArguments& args, PageRead&) override {
    std::string written;
    if (args.given.empty()) {
      written = "[{\"value\":" + std::to_string(kind) + "},{\"value\":" + browser::JsonString(name) + "}]";
    } else {
      Json callArgs = Json::array({{{"value", kind}}, {{"value", name}}});
      args.AppendTo(callArgs);
      written = browser::JsonText(callArgs);
    }
    return node_.CallMember(*names_, written, kind == calls::kCall);
  }
  OleVariant Variant(const RemoteValue& answer) override { return ToVariant(page_, names_, answer); }
  // The road into the page's own world of an element, a document or a window; none for any other.
  std::unique_ptr<PageWorld> MakeWorld() override {
    if (!node_.IsNode() && node_.ClassName() != "Window") return nullptr;
    return std::make_unique<PageWorld>(
        page_, names_, node_.Document(), PageWorld::Of{[this] { return node_.Handle(); }, !node_.IsNode(), {}, {}},
        [page = page_, names = names_](const RemoteValue& apart) { return ToVariant(page, names, apart); });
  }

  std::shared_ptr<Page> page_;
  std::shared_ptr<DomNames> names_;
  // The parts, each with one role; the road (and its road into the page's own world) goes first,
  // while the object's handle is still kept.
  ApartNode node_;
  LiveCollection items_{page_, [this] { return node_.Handle(); }};
  Searches searches_;
  ListWindow list_{node_, *names_};
  MemberRoad road_{page_, names_, *this};
  bool pageDocument_ = false;  // the page's own document (DocumentObject), set before any use
  // An item of a collection: the collection and the index it was read at.
  ComPtr<TDomObject> collection_;
  std::int64_t index_ = -1;
};

ComPtr<IDispatch> FoundById(const std::shared_ptr<Page>& page, const std::shared_ptr<DomNames>& names,
                            const std::string& id, std::uint64_t document, FoundElement found) {
  auto object = MakeObject<TDomObject>(page, names, id, document, std::string(), id, std::move(found));
  return ComPtr<IDispatch>(static_cast<IDispatch*>(object.Get()));
}

ComPtr<IDispatch> FoundByHandle(const std::shared_ptr<Page>& page, const std::shared_ptr<DomNames>& names,
                                const RemoteValue& value, const std::string& id, const std::string& chain) {
  FoundElement found;
  found.chain = chain;
  auto object = MakeObject<TDomObject>(page, names, value, id, std::move(found));
  return ComPtr<IDispatch>(static_cast<IDispatch*>(object.Get()));
}

const FoundObjects kFoundObjects{FoundById, FoundByHandle, ToVariant};

}  // namespace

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

}  // namespace pw::browser::page_side
