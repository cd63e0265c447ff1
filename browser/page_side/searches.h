// The searches of a page object and what it knows of an element a search found (the page-side
// members dispids::IpwPageObject):
//   EvaluateXPath(expression, search in frames) -> Variant; QuerySelector(selector, single) ->
//   Variant; ElementId -> BSTR; TestObject -> IDispatch: the element's test object
//   (element_nodes.h), its node and those above it read as needed; an element outside the main
//   document's body fails with "The element has no test object"; DocumentTitle -> Variant: the
//   object's title as a late-bound read of "title" (DISPATCH_METHOD | DISPATCH_PROPERTYGET)
//   answers it, the name looked up as such a read looks it up (DISP_E_MEMBERNOTFOUND when the
//   object has none), in one call. The page's own document answers the title the host keeps
//   (TPageSideSite::KeptTitle) where it keeps one, without a call.
// Arrays of results become arrays of variants, read in a constant number of round trips: with the
// host's helper for found elements (TPageSideSite::FoundElementsHelper), one round trip and no
// engine handle per element, each element an object known by its identifier that knows its test
// object; a long list's elements come in batches asked for at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/browser.h"
#include "browser/page_side/answers.h"
#include "browser/page_side/apart_node.h"
#include "browser/page_side/dom_names.h"
#include "platform/automation/dispatch.h"
#include "platform/com/comptr.h"

namespace pw::browser::page_side {

// What a page object knows of its element from the search that found it (set before the object is
// given out): its chain of identifiers from the body's child down (empty: no test object), or its
// entry of the found elements' answer or its named element, with the search's read, or its test
// object itself.
struct FoundElement {
  std::optional<std::string> chain;
  std::shared_ptr<const Json> entry;  // shared, never copied: a search may find thousands
  std::shared_ptr<const NamedElement> named;
  PageRead read;
  ComPtr<IDispatch> testObject;
};

// How the searches make the page objects they answer (dom_object.cpp makes them).
struct FoundObjects {
  // An element known by its identifier `id`, with what its search knows of it.
  ComPtr<IDispatch> (*byId)(const std::shared_ptr<Page>& page, const std::shared_ptr<DomNames>& names,
                            const std::string& id, std::uint64_t document, FoundElement found);
  // An element of a handle (`value`) whose identifier and chain came with it.
  ComPtr<IDispatch> (*byHandle)(const std::shared_ptr<Page>& page, const std::shared_ptr<DomNames>& names,
                                const RemoteValue& value, const std::string& id, const std::string& chain);
  // Any other value (ToVariant).
  OleVariant (*value)(const std::shared_ptr<Page>& page, const std::shared_ptr<DomNames>& names,
                      const RemoteValue& value);
};

class Searches {
 public:
  Searches(ApartNode& node, std::shared_ptr<DomNames> names, const FoundObjects& objects, FoundElement found)
      : node_(node), names_(std::move(names)), objects_(objects), found_(std::move(found)) {}

  // EvaluateXPath and QuerySelector, the call's arguments as ToPageArguments gives them.
  OleVariant XPath(const Json& args);
  OleVariant Css(const Json& args);
  // ElementId: known without a call for an element made by its identifier, or one of a result
  // whose identifiers came with it.
  OleVariant ElementId();
  OleVariant TestObject();
  // DocumentTitle; `status` DISP_E_MEMBERNOTFOUND where the object has no title. `pageDocument`:
  // the object is the page's own document, which answers the title the host keeps.
  OleVariant Title(bool pageDocument, HRESULT& status);

 private:
  // One call of a page-side member; arrays of results become arrays of variants (named by the
  // host's helper unless `named` is false). With `testObjects`, a search's elements that have test
  // objects come as those (AddFoundElements).
  OleVariant Call(const char* helper, Json args, bool arrays, bool named = true, bool testObjects = false);
  // The found elements' JSON text (after kFoundAnswer) as an array of objects known by their
  // identifiers. An answer that names only the first elements of a long list (its "more") is
  // followed by the rest: every batch asked for at once (the page writes them one after the
  // other), each read as it comes, its elements' test objects asked for then. Nullopt when a
  // batch cannot name its elements (the document changed under the search, the kept list is
  // gone): the search is then made anew.
  std::optional<OleVariant> FoundElementsArray(std::string_view text, const std::string& keptHelper, bool testObjects,
                                               const PageRead& read);
  // The found elements of one answer as objects known by their identifiers, added to `objects`:
  // each knows its entry of the answer, which answers its test object when it is asked for; or,
  // with `resolve` (a batch of a long list, while the page writes the next), the test object
  // itself, asked for now (its entry where there is none). With `testObjects`, an element whose
  // test object is made now is added as that test object, without an object of its own.
  void AddFoundElements(FoundElements& parsed, std::vector<ComPtr<IDispatch>>& objects, bool resolve, bool testObjects,
                        PageRead read);

  ApartNode& node_;
  std::shared_ptr<DomNames> names_;
  const FoundObjects& objects_;
  const FoundElement found_;
};

}  // namespace pw::browser::page_side
