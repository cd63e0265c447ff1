/*
 * Decides which Firefox-specific object, if any, is attached to a tree node, working from the text
 * the node's native browser object gives as its control type. DoExtendNode looks that text up in
 * the static row table, picks the factory the row points to, fills a request and attaches the
 * object the factory returns under the row's key. The rows hold pointers to members of the factory
 * table, so they name a slot and not a function; the slot is read from the process-wide table at
 * the moment a node is extended. At most one object is attached per call.
 */
#include "web/firefox/firefox_object_builder.h"

#include <initializer_list>

#include "core/automation/dispatch_helpers.h"
#include "openapps/extensions/controls.h"
#include "platform/automation/bstr.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "web/controls/tab_controls.h"
#include "web/firefox/firefox_slices.h"
#include "web/navigation/check_box.h"
#include "web/navigation/object_locator.h"
#include "web/navigation/window_to_url.h"
#include "web/plugin/web_builders.h"

namespace pw::web {

namespace {

constexpr std::int32_t kNoTag = 0x7FFFFFFF;
constexpr char16_t kWebContextType[] = u"NativeWebObject";
constexpr char16_t kFirefoxContextType[] = u"NativeFirefoxObject";

// WithContext rows have the element build an object context before the factory runs; WithValue
// rows leave the request's context null.
enum class Made { WithValue, WithContext };

struct Row {
  std::initializer_list<const char16_t*> types;
  // A pointer to member, so an entry replaced in the shared table takes effect for the next node
  // without touching the rows.
  TpwFFSliceFactory TpwFFSliceFactories::*factory;
  const char16_t* contextType;
  Made made;
  // Rows may share a key, as button and tab button do, because one node is served by a single row.
  GUID key;
};

// In order; the first row whose type matches decides. The select row is split by "ComboBox".
const Row kRows[] = {
    {{u"browser"}, &TpwFFSliceFactories::browser, kWebContextType, Made::WithValue, slice_iids::kPageLocator},
    {{u"frame"}, &TpwFFSliceFactories::frame, kWebContextType, Made::WithValue, slice_iids::kObjectLocator},
    {{u"element!checkbox"}, &TpwFFSliceFactories::checkBox, kWebContextType, Made::WithValue, slice_iids::kCheckBox},
    {{u"element!button", u"element!submit", u"element!reset", u"element!radio"},
     &TpwFFSliceFactories::button,
     kWebContextType,
     Made::WithContext,
     slice_iids::kButton},
    {{u"element!select"},
     &TpwFFSliceFactories::listBox,
     kFirefoxContextType,
     Made::WithContext,
     kFirefoxControlSliceKey},
    {{u"element!tabbutton"}, &TpwFFSliceFactories::tabButton, kWebContextType, Made::WithContext, slice_iids::kButton},
    {{u"element!menuitem", u"element!menupopup", u"element!menubar", u"element!popup", u"element!menu"},
     &TpwFFSliceFactories::xulMenu,
     kFirefoxContextType,
     Made::WithContext,
     kFirefoxControlSliceKey},
    {{u"element!tree"}, &TpwFFSliceFactories::xulTree, kFirefoxContextType, Made::WithContext, kFirefoxControlSliceKey},
};

const Row* FindRow(WideStringView type) {
  for (const auto& row : kRows)
    for (const char16_t* name : row.types)
      if (SameTextIgnoringCase(type, name)) return &row;
  return nullptr;
}

GUID NewKey() {
  GUID key{};
  OleCheck(CreateGuid(key));
  return key;
}

// A value that cannot be converted to a Boolean counts as False, so an odd property value does not
// stop the node from being extended.
bool IsTrue(OleVariant value) {
  OleVariant b;
  if (Failed(VariantChangeType(b.Ptr(), value.Ptr(), 0, VT_BOOL))) return false;
  return b.Get().boolVal != VARIANT_FALSE;
}

template <class T>
ComPtr<IDispatch> DispatchOf(const ComPtr<T>& slice) {
  return ComPtr<IDispatch>(static_cast<IDispatch*>(slice->Dispatch()));
}

}  // namespace

TpwFFSliceFactories DefaultFirefoxSliceFactories() {
  TpwFFSliceFactories f;
  f.browser = [](const TpwFFSliceRequest& r) {
    return DispatchOf(MakeObject<TpwWebToUrlMethod>(r.host, kFirefoxObjectType, true));
  };
  f.frame = [](const TpwFFSliceRequest& r) { return DispatchOf(MakeObject<TpwWebObjectLocator>(r.host)); };
  f.checkBox = [](const TpwFFSliceRequest& r) { return DispatchOf(MakeObject<TpwWebCheckBoxControl>(r.host)); };
  f.button = [](const TpwFFSliceRequest& r) {
    auto context = QueryAs<IpwObjectContext2>(r.context);
    return DispatchOf(MakeObject<TpwGenericButton>(r.host, context.Get(), r.radio));
  };
  f.tabButton = [](const TpwFFSliceRequest& r) {
    return DispatchOf(MakeObject<TpwWebTabButtonControl>(r.host, kFirefoxObjectType, false));
  };
  // Adapts a creator function to the factory signature. The inner lambda captures the function
  // pointer by value because it outlives this call; a reference would dangle.
  auto control = [](ComPtr<IDispatch> (*create)(IcvBaseManager*, IpwObjectContext2*)) {
    return [create](const TpwFFSliceRequest& r) {
      auto context = QueryAs<IpwObjectContext2>(r.context);
      return create(r.host, context.Get());
    };
  };
  f.comboBox = control(&CreateFFComboElement);
  f.listBox = control(&CreateFFListBoxElement);
  f.xulMenu = control(&CreateFFXULMenuElement);
  f.xulTree = control(&CreateFFXULTreeElement);
  return f;
}

TpwFFSliceFactories& FirefoxSliceFactories() {
  // Built on the first call, so it does not depend on the initialisation order of other static
  // objects. Callers get a reference to the one table, and a change made through it is seen by
  // later calls.
  static TpwFFSliceFactories factories = DefaultFirefoxSliceFactories();
  return factories;
}

TpwFFObjectBuilder::TpwFFObjectBuilder(IcvBaseManager* manager)
    : TpwSysNodeBuilder(RequireSysManager(manager).Get(), NewKey(), kFirefoxObjectType) {}

void TpwFFObjectBuilder::DoExtendNode(IpwExtensibleSysNode* extensible) {
  ComPtr<IUnknown> object;
  SafeCallCheck(extensible->GetNativeObject(kFirefoxObjectType, object.Put()));
  auto element = QueryAs<IpwTabContext>(object.Get());
  if (!element) return;  // not a Firefox element
  try {
    ComPtr<IDispatch> native;
    SafeCallCheck(element->GetTabObject(native.Put()));
    OleVariant typeText = DispGetProperty(native.Get(), u"ControlType", OleVariant(u""));
    // The type may come back as something other than a string; it is converted, and if that fails
    // the node is left alone without raising.
    if (typeText.Get().vt != VT_BSTR) {
      OleVariant converted;
      if (Failed(VariantChangeType(converted.Ptr(), typeText.Ptr(), 0, VT_BSTR))) return;
      typeText = std::move(converted);
    }
    // A view into the string typeText owns, so typeText must stay unchanged for as long as type is
    // used, which is down to the radio test.
    const WideStringView type = BstrView(typeText.Get().bstrVal);
    const Row* row = FindRow(type);
    if (!row) return;
    TpwFFSliceFactory TpwFFSliceFactories::*factory = row->factory;
    // The property is read for select elements alone, because the first test short-circuits. Just
    // the factory changes: key and context type still come from the select row.
    if (factory == &TpwFFSliceFactories::listBox &&
        IsTrue(DispGetProperty(native.Get(), u"ComboBox", OleVariant(false))))
      factory = &TpwFFSliceFactories::comboBox;
    const TpwFFSliceFactory make = FirefoxSliceFactories().*factory;  // a copy: the table may be replaced
    // Calling an empty std::function throws std::bad_function_call, which the handler below does
    // not catch, so an unset slot has to be filtered out here.
    if (!make) return;
    // The element value only for an element that gets a slice.
    OleVariant value;
    SafeCallCheck(element->GetElementValue(value.Put()));
    ComPtr<IcvBaseManager> host;
    // Without a system manager the host stays null, and the factory receives that null.
    if (auto sys = SysManager()) SafeCallCheck(sys->GetManager(host.Put()));
    // The request borrows raw pointers from host, value and context. These locals are declared
    // outside the inner block so that they live through the call to make.
    TpwFFSliceRequest request;
    request.host = host.Get();
    request.elementValue = value.Ptr();
    request.contextTypeName = row->contextType;
    request.radio = SameTextIgnoringCase(type, u"element!radio");
    ComPtr<IUnknown> context;
    if (row->made == Made::WithContext) {
      BString name(row->contextType);
      SafeCallCheck(element->MakeObjectContext(name.Get(), value.Get(), context.Put()));
      request.context = context.Get();
    }
    auto slice = make(request);
    if (!slice) return;
    SafeCallCheck(extensible->AddExtension(row->key, slice.Get(), kFirefoxObjectType, kNoTag));
  } catch (const EOleSysError&) {
    // A COM error of the host or the browser: the node is left without the slice.
  }
}

}  // namespace pw::web
