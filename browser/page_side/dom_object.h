// The engine's remote objects as IDispatch objects of the host: documents, elements,
// collections and any other object of a page (page objects).
//
// A page object is a thin dispatch face over parts with one role each: its place in the world
// apart (apart_node.h: handle, class, document), the member road it shares with an element's test
// object (member_road.h: names, the world a call goes to, kept collections, the member call), its
// live collection's prefetch (live_collection.h), its searches (searches.h) and its list members
// (list_window.h). Invoke hands each member id to its part.
//
// Names get DISPIDs from one table per browser (DomNames): a name is checked once per class of
// object (exactly, then ignoring case), and what it resolved to is cached. Invoke is one call
// of a fixed helper in the page (get, put or call of the member); the result becomes a VARIANT:
// undefined Empty, null Null, strings, numbers (a whole number in 32 bits VT_I4, else VT_R8) and
// Booleans as themselves, every object a new dispatch object. A name that an element, a document
// or a window lacks is looked for on the same node or window in the page's own world, and an
// object of that world has the page's members alone (page_world.h). Collections answer `length`
// and `item` (also as the default member with an index). The page-side members that the web code
// calls (resources/pwPageSide.idl, IpwPageObject; their DISPIDs and names in the generated
// interfaces/pwPageSide_ids.h) are answered by the searches (searches.h) and the list members
// (list_window.h).
//
// A script exception answers DISP_E_EXCEPTION with the script's text; an object of a document
// the page has left answers DISP_E_EXCEPTION with "The object no longer exists", without a call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "browser/browser.h"
#include "browser/page_side/dom_names.h"
#include "platform/automation/dispatch.h"
#include "platform/com/comptr.h"

namespace pw::browser::page_side {

// A dispatch object for a remote value of a page (which must be an object).
ComPtr<IDispatch> MakeDomObject(std::shared_ptr<browser::Page> page, std::shared_ptr<DomNames> names,
                                const browser::RemoteValue& value);
// An element of the page's document `document` known by its identifier (ElementId): looked
// up at its first use; "The object no longer exists" once the element or the document is gone.
ComPtr<IDispatch> MakeElementObject(std::shared_ptr<browser::Page> page, std::shared_ptr<DomNames> names,
                                    const std::string& elementId, std::uint64_t document);
// The page's current document.
ComPtr<IDispatch> DocumentObject(std::shared_ptr<browser::Page> page, std::shared_ptr<DomNames> names);
// A remote value as a VARIANT: objects as new dispatch objects, anything else as PlainVariant
// (call_values.h) answers it.
OleVariant ToVariant(const std::shared_ptr<browser::Page>& page, const std::shared_ptr<DomNames>& names,
                     const browser::RemoteValue& value);

}  // namespace pw::browser::page_side
