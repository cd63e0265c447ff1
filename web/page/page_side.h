// The one caller of the page side in web/: the members the web layer calls late-bound on the
// host's page objects, as resources/pwPageSide.idl declares them (their DISPIDs and names come
// from the generated interfaces/pwPageSide_ids.h, which the host's page side includes too).
//
// Two kinds of page object are called:
//   - the page-side object of a document or an element (IpwPageObject): the searches (XPath,
//     CSS selector), the element's identifier and test object, and the list members of an
//     element that shows items, and a document's title. The searches are called by DISPID and
//     raise what the page side raised; the list members are called by name and answer a default when the object is nil,
//     does not know the name or fails (a test double of a native object answers names only).
//   - the browser object of a page's window (IpwPageBrowser): navigate, the step after a
//     navigation, ready, the URL and closing the page, called by DISPID; they raise.
//
// The raising call by DISPID below them is core's DispInvokeId (core/automation/dispatch_helpers.h):
// an exception of the callee (DISP_E_EXCEPTION) is raised as EOleException with its text and
// code, another failure as EOleSysError "The call of NAME failed"; a nil object raises "No object
// to call NAME". Integer arguments are passed by reference (VT_BYREF | VT_I4), as the page side
// reads them.
#pragma once

#include <cstdint>
#include <span>

#include "core/automation/dispatch_helpers.h"
#include "core/automation/rect.h"
#include "interfaces/pwPageSide_ids.h"
#include "platform/automation/variant.h"
#include "platform/com/comptr.h"
#include "platform/rtl/strings.h"

namespace pw::web {

namespace page_side {

// ---- documents and elements ----

// The searches below a page-side object, with (text, flag); Name names the call in the error text.
// With `testObjects`, an element that has a test object comes as that test object (the page side
// makes it from the search's answer, without a page-side object between), the others as
// page-side objects.
OleVariant EvaluateXPath(IDispatch* object, WideStringView expression, bool searchInFrames, const char16_t* name,
                         bool testObjects = false);
OleVariant QuerySelector(IDispatch* object, WideStringView selector, bool single, const char16_t* name,
                         bool testObjects = false);
// The element's identifier; empty when the read fails.
WideString ElementId(IDispatch* element);
// The element's test object; nil when the read fails.
ComPtr<IDispatch> TestObject(IDispatch* element);
// A document's title, as DispGetProperty(document, "title", defaultValue) answers it: through the
// page-side member DocumentTitle where the object answers it (one call, which on the host's pages
// also confirms the document's change count for what the host keeps of the page), else (the
// member fails: an object that does not know it, a document without a title member, a read that
// raised) by that late-bound read. Never raises.
OleVariant DocumentTitle(IDispatch* document, const OleVariant& defaultValue);

// The list members, by name, with the default each caller relies on: LineCount 0, LineSelected
// -1, LineText(index) empty, LinesSelected Null, LineDisabled(index) False, IsMultiSelect True,
// Enabled True. Never raise.
OleVariant LineCount(IDispatch* native);
OleVariant LineSelected(IDispatch* native);
OleVariant LineText(IDispatch* native, std::int32_t index);
OleVariant LinesSelected(IDispatch* native);
OleVariant LineDisabled(IDispatch* native, std::int32_t index);
OleVariant IsMultiSelect(IDispatch* native);
OleVariant Enabled(IDispatch* native);
// GetLineRect(Index, Activate): False (and Window, Rect untouched) when the page side says the
// item is not shown; raises when the call fails.
bool GetLineRect(IDispatch* native, std::int32_t index, bool activate, std::int32_t& window, TRect& rect);
// The centre action: CentreAction(-1, -1); a failure is ignored (the host's page objects do not
// answer it).
void CentreAction(IDispatch* native);

// ---- the browser of a page's window ----

void Navigate(IDispatch* browser, WideStringView url);
void Navigated(IDispatch* browser, bool asked);
// The page side's answer (a Boolean when it answers one).
OleVariant Ready(IDispatch* browser, bool navigated);
WideString Url(IDispatch* browser);
void ClosePage(IDispatch* browser);

}  // namespace page_side

}  // namespace pw::web
