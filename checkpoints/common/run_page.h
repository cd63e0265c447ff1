// What the two checkpoint elements share about the page a run works on: their script arguments,
// the run's stop, the page a moniker names and the checks that the page can be run on.
//
// The page of a run is the given page object, else the moniker's: the moniker is masked (the
// text of its first Page("...") with the dynamic URL parameters, when the web option says so)
// and evaluated by the host's run control (slot 20) in the context of the project above the
// element (its language key). A page that does not exist, or is no web page, is refused with
// the text the log shows.
#pragma once

#include <vector>

#include "interfaces/ProbewrightHost.h"
#include "platform/automation/variant.h"
#include "platform/com/comptr.h"
#include "platform/rtl/strings.h"

namespace pw::checkpoints {

inline constexpr WideStringView kPageMissingText = u"The page does not exist.";
inline constexpr WideStringView kNotWebPageText = u"Invalid argument. The supplied object is not a web page object.";

// A variant argument as an interface: nil for Empty, a missing optional argument and Null;
// anything else that is no object raises DISP_E_TYPEMISMATCH.
ComPtr<IUnknown> PageArgument(const VARIANT& v);
// Whether an optional argument was left out (Empty or the missing-argument error).
bool ArgumentMissing(const VARIANT& v);
// Whether the host's run control asks the run to stop (False without a manager or the service).
bool RunStopRequested(IcvBaseManager* manager);

// Whether an object is a web page: a node of the host's object tree whose native context
// ({D9468B15-...}) gives call information named "page", "frame" or "iframe" (ignoring case) and
// whose "URL" has no "mhtml:{" (ignoring case).
bool IsWebPageObject(IUnknown* object);
// The object or the nearest of its parents that is a web page (IsWebPageObject) in `page`, nil
// when none is; a parent that cannot be read answers its failure.
HRESULT FindWebPageAbove(IpwSysNode* object, ComPtr<IpwSysNode>& page);
// The finder's message when the picked object is no web page or element.
inline constexpr const char16_t* kNotAWebPageText =
    u"The selected object is not a web page or a web page element.\r\n\r\n"
    u"Please use the Finder tool to select the desired web page or its element.";

// The moniker with the text of its first Page("...") masked by MaskDynamicUrlParams with the
// names (unchanged without "Page", "(", a quote or the closing quote and ")").
WideString MaskMoniker(WideStringView moniker, bool ignoreDynamic, const std::vector<WideString>& names);
// The moniker masked as the host's web option says ("Ignore dynamic URL parameters" and its list).
WideString MaskMonikerByOption(IcvBaseManager* manager, WideStringView moniker);
// The page the moniker names now, seen from the element `node`; nil when the moniker is empty,
// no project is above the node, the host has no run control or the answer is no object. With
// `notFound` a page lookup's failure while evaluating ("The page 'URL' was not found.") is not
// logged but given there (empty: none), for the caller's one entry.
ComPtr<IUnknown> FindPageByMoniker(IcvBaseManager* manager, IpwProjectNode* node, WideStringView moniker,
                                   WideString* notFound = nullptr);
// The page to run on from a candidate: nil with `problem` set when it does not exist (the
// lookup's `notFound` reason when given, else "The page does not exist.") or is no web page.
ComPtr<IpwSysNode> ResolveRunPage(IUnknown* candidate, WideString& problem, WideStringView notFound = {});

}  // namespace pw::checkpoints
