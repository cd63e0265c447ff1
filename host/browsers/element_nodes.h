// Test objects of a tested page's elements: nodes under the page's node, one per element, read
// on demand a level at a time.
//
// A page node's children are the elements directly below the document's body (scripts, styles
// and other elements that show nothing are left out); an element node's children are its own
// child elements. A level is read in one evaluation that answers, for every element of it, its
// identifier (the page side's ElementId), its type and what names it, so reading N
// elements of a level costs one round trip; the element's engine handle is asked for only when
// something calls it. A level is read at the first ask for the node's children; a Refresh reads
// the node's whole subtree in one evaluation and marks every level below read (so a search that
// refreshes the page node and walks its tree costs one round trip on an unchanged page). A read
// keeps the nodes of elements that are still there (in the page's order) and adds and removes the
// others. A new document of the page drops every element node.
//
// An element node is named TYPE(IDENTIFIER): the type from its tag ("Link", "Button", "Textbox",
// "PasswordBox", "Checkbox", "RadioButton", "Textarea", "Select", "Image", "Table", "Form",
// "Label", "List", "ListItem", "Heading", "Frame", anything else "Panel"); the identifier is the
// element's id, else its name attribute, else its index (0 first) among the earlier siblings of
// the same type. Its script members: "ObjectType" (the type), "ObjectIdentifier" (the
// identifier), "tagName", "idStr", "nameStr" (the name attribute, "" without one: "Name" is the
// node's own), and those of the element's text properties "id", "name",
// "className", "type", "title", "alt", "href", "src" that it has, as of the last read of its level
// or search that met it, answered to a script while that read holds (browser/page_side/
// fresh_reads.h: less than 50 ms of the host clock ago, no other engine call since), else read
// from the element (TSysNode::SetValueReader); the live members "value", "checked", "innerText"
// and "textContent" (read from the element at each call, written to it by a property put;
// "innerText" and "textContent" of a node made or met by FoundElementNode answer what the search
// carried while that search's read holds, else read across the search's next elements, and a put
// drops it) and "Enabled" (read only), which searches leave out
// (TSysNode::SetLiveMember); the actions "Click", "ClickR", "DblClick" (ClientX, ClientY, Shift; points relative to the
// element's top-left corner, -1 or missing: its centre; Shift the host's modifier word), "HoverMouse" (ClientX,
// ClientY) and "Keys" (a key string, keys.h, typed into the element after it takes the focus). The element is scrolled
// into view first; the actions go through the engine's input. The node's default native object is the element as a DOM
// object (dom_object.h), its pivot window the page's window. Its native object of the web element kind {85B7275D-...}
// is the element object (IpwTabContext: 7 the node's object context, kind {85B7275D-...} tag 0; 15 the control
// information, whose ControlType (IpwControlInfo) is "input@TYPE" for inputs, "multiselect" for a select of several
// items, "select" for another, "flash@tablist" for an element of ARIA role "tablist", else the tag in lower case), so
// the web element builder attaches the element's control slice (the tab list's "ClickTab" among them).
//
// Every other member of the element is the node's too (its member fallback, asked after its own
// members and its slices): a name is looked up on the element once per tag and name (kept in the
// browser's name table, a missing name too), and a read, a write or a call is one evaluation by
// the element's identifier, called on the page's document (its handle kept per document); a test
// object passed as an argument is its element. A name the element lacks in the world apart is
// looked for on the same element in the page's own world (an expando, a function the page's
// scripts put on it: browser/page_side/page_world.h), and read, written and called there; one that
// neither world has fails with "Object doesn't support this property or method: NAME". An element it answers is its
// test object when it has one (named in the same evaluation, as a search names its elements), any other object a DOM
// object of the page; a live collection read as a property (children, options, ...) is kept, as DOM objects keep
// theirs. A put of a text property the node keeps (id, className, title, href, ...) goes to the element, and the node
// keeps what the element then answers.
//
// The node's default native object answers the reads of the accessibility checks (tagName; alt,
// href, src and type as cached; tabIndex of the elements that take the focus: a, area, button,
// object, select, textarea, input; an image's getAttributeNode("width"|"height"): a stand-in
// attribute with name, value and specified True, or Null when absent) from the last read of its
// level while that read holds (fresh_reads.h). Elements of frames' documents, any other member and
// a read that no longer holds are read from the element itself. The level read brings the
// document's title too (as its standard getter answers it): the page's document object answers
// the page-side title read from it while that read holds (KeptDocumentTitle), without a round
// trip. The page node's context object under IpwElementsReader's key reads, for the accessibility
// checks, what they judge of every element below the page (tag, alt, href, src, type, tab index,
// an image's width and height attributes) in one evaluation, or, while the page node's last tree
// read holds, takes that read's values without a call; the element objects it gives
// (IpwElementsRead::ElementOf) answer those reads from that one read as long as they live and the
// document is unchanged, whatever its age: they go to the checks alone, which judge the page as it
// was at their start, never to a script. Every evaluation runs in the page's world apart
// (Page::EvaluateApart), out of the page's reach; the helpers' JavaScript is in the .js files
// beside this header, and element_context.h says which file does what and which road a read takes.
//
// The page node and every element node answer IpwSysNodeElementSearch for tagName, idStr, nameStr
// and the cached text properties (texts and tags as patterns, ignoring case): one evaluation walks
// the elements below in the nodes' order and answers the candidates (a looser test than the
// caller's: non-ASCII code units count as equal, a mask is tried as a whole regular expression),
// and only their chains; their nodes are found (levels read as needed, a level read again when an
// element is missing or renamed) and their cached properties brought up to date.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/page_side/dom_object.h"
#include "host/tree/object_tree.h"

namespace pw::host {

// Makes the page node's children the elements of the page; `window` is the window that shows the
// page (the elements' pivot window).
void AttachElementNodes(TSysNode& pageNode, std::shared_ptr<browser::Page> page,
                        std::shared_ptr<browser::page_side::DomNames> names, std::int32_t window);
// Drops the element nodes below a page node that belong to another document than `document`.
void DropElementNodes(TSysNode& pageNode, std::uint64_t document);
// The element identifier of an element node; empty for any other node.
std::string ElementIdOf(TSysNode& node);
// The centre of an element (its identifier) in its page's viewport, the element scrolled into
// view first (an element of a frame: moved by the frames' content boxes); raises
// browser::BrowserError when the page cannot answer or the element is gone.
std::pair<double, double> ElementViewportCentre(browser::Page& page, const std::string& id);
// The function text of the page-side helper that names the elements a search found (called on
// the searched object with the list of elements): a JSON text {"changes": N, "found":
// [[identifier, innerText, textContent, properties], ...]}, null when an element has no test
// object. The texts are carried up to 4096 characters (null: longer; textContent 1: the same as
// innerText); properties holds the element's text properties the node keeps ("id", "className",
// "href", ... and "nameStr"; "idStr" where a form's control named "id" stands for its "id") that
// are not empty. Where the element lies in the tree is not part of the answer.
const std::string& FoundElementsHelper();
// The test object of an element a search found (an entry of the helper's answer, `read` the search's
// call). An element whose node is in the tree answers that node; any other one a node
// that stands apart from the tree (TSysNode::SetPending), the same object for every later search
// of the element while the document lasts: it answers the carried texts ("innerText" and
// "textContent" while the search's read holds, fresh_reads.h; else read from the page) and the carried properties (and
// "idStr") at no cost. Anything else (Name, FullName, Parent, Exists, the actions, the element's other members, the
// builders' slices) first places it: the element's chain of level items from the body's child
// down (the older form of an entry, [chain, carried], that ParseFoundElements reads too) is asked
// for in one evaluation, the nodes along it found or made without reading their levels, and this
// node becomes the element's; the same evaluation places the nodes apart made after it (the next
// elements of its search, 64 in all at most) whose elements are still there with test objects.
// A level read that meets the element places it too. Once placed, a read of a plain value of any
// other member of its element reads the same member of the elements whose nodes apart were made
// after its own (the search's next elements, 64 then eight times as many while a loop goes on),
// each kept for its element's next read while that read holds (fresh_reads.h). Given a chain entry, the same
// without the wait: the nodes along the chain found or made, no level read. Nil when the page is
// gone.
ComPtr<TSysNode> FoundElementNode(TSysNode& pageNode, const browser::Json& found,
                                  const browser::page_side::PageRead& read);
// The same for an element the answer named by its identifier alone.
ComPtr<TSysNode> FoundElementNode(TSysNode& pageNode, const browser::page_side::NamedElement& found,
                                  const browser::page_side::PageRead& read);
// The title of the page's document `document` as the page node's last level read saw it, while
// that read holds (fresh_reads.h); nullopt when there is none: no such read of that document, or
// it no longer holds. The title is then read from the page.
std::optional<std::string> KeptDocumentTitle(TSysNode& pageNode, std::uint64_t document);
// The page's document object (browser::page_side::DocumentObject) for the page node's page. Its
// one call takes the document's handle: it changes nothing in the page and shows a script none of
// its values, so what the page's element nodes keep of their last read goes on answering across it
// (fresh_reads.h), as across their own reads; a call of anyone else's sent while it was under way
// ends that as any other call does. Without a page node, the object alone.
ComPtr<IDispatch> PageDocumentObject(const TSysNode* pageNode, const std::shared_ptr<browser::Page>& page,
                                     const std::shared_ptr<browser::page_side::DomNames>& names);
// The node of an element below a page node, given the identifiers from the body's child down to
// the element: levels are read as needed (once more with a refresh when an element is not among
// them). Nil when there is none.
ComPtr<TSysNode> FindElementNode(TSysNode& pageNode, const std::vector<std::string>& chain);

}  // namespace pw::host
