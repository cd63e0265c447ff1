/*
 * Runs XPath and CSS selector searches through the page object behind a slice's node and turns the
 * elements found into test objects. The search methods share one path: PageObject supplies the
 * node and its page, page_side runs the expression, and ConvertSelectorResult rewrites the raw
 * Variant before Detach hands it to the caller. FindChildByXPath sits on top of EvaluateXPath and
 * picks one object from its array. The page side is asked for a test object first; the identifier
 * index over the node's subtree is the costly fallback.
 */
#include "web/lookups/node_selectors.h"

#include "core/automation/dispatch_helpers.h"
#include "core/host/invoke_expressions.h"
#include "openapps/extensions/node_utils.h"
#include "platform/automation/bstr.h"
#include "platform/automation/safearray.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "web/navigation/node_facts.h"
#include "web/page/page_side.h"

namespace pw::web {

// Nil means that the node lacks one of the interfaces; a GetContextObject that fails goes to
// SafeCallCheck instead, so an error is not mistaken for a missing context.
ComPtr<IpwObjectContext2> NodeObjectContext(IUnknown* node) {
  if (!QueryAs<IpwNativeContext>(node)) return nullptr;
  auto ex = QueryAs<IpwSysNodeEx>(node);
  if (!ex) return nullptr;
  ComPtr<IUnknown> object;
  SafeCallCheck(ex->GetContextObject(kContextItemKey, object.Put()));
  return QueryAs<IpwObjectContext2>(object.Get());
}

ComPtr<IDispatch> NodePageObject(IUnknown* node) {
  auto context = NodeObjectContext(node);
  if (!context) return nullptr;
  ComPtr<IDispatch> object;
  SafeCallCheck(context->GetObject(object.Put()));
  return object;
}

WideString NodeContextIdentifier(IUnknown* node) {
  auto context = NodeObjectContext(node);
  if (!context) return {};
  BString identifier;
  SafeCallCheck(context->GetIdentifier(identifier.Put()));
  return identifier.Str();
}

namespace {

// Identifiers met later never overwrite earlier ones. With children A and B that both carry "x", B
// is visited first and the index maps "x" to B. A child without an identifier gets no entry, but
// its own children are still walked.
void IndexChildren(IpwSysNode* node, TpwIdentifierIndex& index) {
  TpwSysNodeChildren children;
  GetSysNodeChildren(node, false, children);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    WideString identifier = NodeContextIdentifier(it->Get());
    if (!identifier.empty()) index.try_emplace(std::move(identifier), *it);
    IndexChildren(it->Get(), index);
  }
}

// The array of a Variant (also by reference); nil for anything else.
SAFEARRAY* ArrayOf(VARIANT& v) {
  // With VT_BYREF set the union holds a SAFEARRAY**, so reading parray would be wrong and such a
  // Variant gives nil. The returned pointer is borrowed: the Variant must outlive its use.
  if ((v.vt & VT_ARRAY) && !(v.vt & VT_BYREF)) return v.parray;
  if (v.vt == (VT_VARIANT | VT_BYREF) && v.pvarVal) return ArrayOf(*v.pvarVal);
  return nullptr;
}

}  // namespace

void IndexSubtree(IpwSysNode* node, TpwIdentifierIndex& index) {
  if (!node) return;
  SafeCallCheck(node->Update());
  IndexChildren(node, index);
}

OleVariant ConvertSelectorResult(IpwSysNode* node, OleVariant result, bool single) {
  const VARIANT& given = result.Get();
  if (single && (given.vt == VT_EMPTY || given.vt == VT_NULL)) return OleVariant(static_cast<IDispatch*>(nullptr));
  // One element of a single search is answered as an array's would be: by its test object, so
  // QuerySelector answers the same kind of object as QuerySelectorAll and the XPath members.
  if (single && given.vt == VT_DISPATCH && given.pdispVal) {
    if (QueryAs<IpwSysNode>(given.pdispVal)) return result;  // a test object already
    // When no test object is found, control falls through to ArrayOf, which gives nil for a
    // dispatch Variant, so the lone element comes back as it is. The identifier index is not
    // consulted for it.
    if (auto found = page_side::TestObject(given.pdispVal)) return OleVariant(found.Get());
  }
  SAFEARRAY* array = ArrayOf(result.Get());
  if (!array) return result;
  VARTYPE type = VT_EMPTY;
  OleCheck(SafeArrayGetVartype(array, &type));
  if (type != VT_VARIANT) return result;  // only arrays of Variants hold objects
  std::int32_t low = 0, high = -1;
  OleCheck(SafeArrayGetLBound(array, 1, &low));
  OleCheck(SafeArrayGetUBound(array, 1, &high));
  bool indexed = false;
  TpwIdentifierIndex index;
  for (std::int32_t i = low; i <= high; ++i) {
    OleVariant item;
    // SafeArrayGetElement copies, so item owns a reference of its own; element below only borrows
    // it and is valid for this pass of the loop.
    OleCheck(SafeArrayGetElement(array, &i, item.Put()));
    if (item.Type() != VT_DISPATCH || !item.Get().pdispVal) continue;
    IDispatch* element = item.Get().pdispVal;
    if (QueryAs<IpwSysNode>(element)) {  // the page side answered the test object itself
      if (single) return item;
      continue;
    }
    // The page side knows its elements' test objects: one call. The walk is for page objects
    // that answer none (an element of a frame, a page side of another kind).
    ComPtr<IDispatch> found = page_side::TestObject(element);
    // A null node switches the fallback off, leaving just the page side's answers.
    if (!found && node) {
      const WideString identifier = page_side::ElementId(element);
      if (!identifier.empty()) {
        // A separate flag is needed because an index can be empty after the walk; testing
        // index.empty() would walk such a subtree again for each further element.
        if (!indexed) {
          IndexSubtree(node, index);
          indexed = true;
        }
        if (auto at = index.find(identifier); at != index.end()) found = DispatchOf(at->second.Get());
      }
    }
    if (!found) continue;
    if (single) return OleVariant(found.Get());
    OleVariant replacement(found.Get());
    // SafeArrayPutElement stores a copy and releases the element it replaces, so replacement may
    // go out of scope. The array belongs to result, which is why returning result carries the
    // changes.
    OleCheck(SafeArrayPutElement(array, &i, replacement.Ptr()));
  }
  // This is reached with single set too, when no element of the array gave a test object; the
  // array then comes back whole.
  return result;
}

ComPtr<IDispatch> TpwNodeSelector::PageObject(ComPtr<IpwSysNode>& node) {
  node = GetSliceNode();
  auto page = node ? NodePageObject(node.Get()) : nullptr;
  if (!page) node = nullptr;
  return page;
}

namespace {

// Automation allows a null BSTR to stand for an empty string, so null becomes an empty view
// instead of being read.
WideStringView TextOf(BSTR text) { return text ? WideStringView(text) : WideStringView(u""); }

// Automation passes an omitted optional argument as VT_ERROR, so that type counts as False here
// and is never converted. One level of by-reference Variant is unwrapped first, since script
// variables may arrive that way.
bool OptionalFlag(const VARIANT& v) {
  const VARIANT& value = (v.vt == (VT_VARIANT | VT_BYREF) && v.pvarVal) ? *v.pvarVal : v;
  if (value.vt == VT_EMPTY || value.vt == VT_ERROR) return false;  // left out
  return OleVariant(value).AsBool();
}

void CheckOut(void* out) {
  if (!out) throw EOleSysError(u"No place for the result", E_POINTER);
}

}  // namespace

HRESULT TpwEvaluateXPath::EvaluateXPath(BSTR xpath, const VARIANT& searchInFrames, VARIANT* value) {
  return SafeCall([&] {
    CheckOut(value);
    // VariantInit, not VariantClear: an out parameter may hold garbage on entry, and clearing it
    // could free a random pointer. It also provides the Empty answer for the early return below.
    VariantInit(value);
    ComPtr<IpwSysNode> node;
    auto page = PageObject(node);
    if (!page) return;  // no page object: Empty
    OleVariant raw =
        page_side::EvaluateXPath(page.Get(), TextOf(xpath), OptionalFlag(searchInFrames), u"EvaluateXPath", true);
    *value = ConvertSelectorResult(node.Get(), std::move(raw), false).Detach();
  });
}

HRESULT TpwEvaluateXPath::FindChildByXPath(BSTR xpath, const VARIANT& searchInFrames, IDispatch** value) {
  return SafeCall([&] {
    CheckOut(value);
    *value = nullptr;
    OleVariant result;
    // The elements have already been converted here, so an object below that is no node is one for
    // which no test object was found.
    SafeCallCheck(EvaluateXPath(xpath, searchInFrames, result.Put()));
    SAFEARRAY* array = ArrayOf(result.Get());
    if (!array) return;
    VARTYPE type = VT_EMPTY;
    OleCheck(SafeArrayGetVartype(array, &type));
    if (type != VT_VARIANT) return;
    std::int32_t low = 0, high = -1;
    OleCheck(SafeArrayGetLBound(array, 1, &low));
    OleCheck(SafeArrayGetUBound(array, 1, &high));
    ComPtr<IDispatch> first;
    for (std::int32_t i = low; i <= high; ++i) {
      OleVariant item;
      OleCheck(SafeArrayGetElement(array, &i, item.Put()));
      if (item.Type() != VT_DISPATCH || !item.Get().pdispVal) continue;
      // A node wins over a plain object that stands before it: [element, node B, node C] gives B,
      // while [element 1, element 2] gives element 1 through first.
      if (QueryAs<IpwSysNode>(item.Get().pdispVal)) {
        *value = ComPtr<IDispatch>(item.Get().pdispVal).Detach();
        return;
      }
      if (!first) first = item.Get().pdispVal;
    }
    *value = first.Detach();
  });
}

// A page without a match gives a dispatch Variant holding nil when the page side answers Empty or
// Null, while a missing page object leaves Empty, so a caller can tell the two apart.
HRESULT TpwCssSelectorMethods::QuerySelector(BSTR selector, VARIANT* value) {
  return SafeCall([&] {
    CheckOut(value);
    VariantInit(value);
    ComPtr<IpwSysNode> node;
    auto page = PageObject(node);
    if (!page) return;  // no page object: Empty
    OleVariant raw = page_side::QuerySelector(page.Get(), TextOf(selector), true, u"QuerySelector", true);
    *value = ConvertSelectorResult(node.Get(), std::move(raw), true).Detach();
  });
}

HRESULT TpwCssSelectorMethods::QuerySelectorAll(BSTR selector, VARIANT* value) {
  return SafeCall([&] {
    CheckOut(value);
    VariantInit(value);
    ComPtr<IpwSysNode> node;
    auto page = PageObject(node);
    if (!page) return;  // no page object: Empty
    OleVariant raw = page_side::QuerySelector(page.Get(), TextOf(selector), false, u"QuerySelectorAll", true);
    *value = ConvertSelectorResult(node.Get(), std::move(raw), false).Detach();
  });
}

}  // namespace pw::web
