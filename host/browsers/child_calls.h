// The names the host prints for a tested page's elements, evaluated back: a page node and every
// element node answer their children's names as calls, so a full name such as
// Sys.Browser("chrome").Page("URL").Frame("fr").Frame("deep").Image("pic") gives the node it names.
//
// The names called so are the element nodes' types (kElementNodeTypes, element_nodes.h), matched
// ignoring case. A call of one with one argument (as a method, by a script or late-bound) answers
// the node's child of that type whose identifier is the argument: a text the same text (exactly),
// a number the same number (an identifier that is an index among the siblings of its type; a
// number never matches an identifier that is a text, "1" never an index 1). The children are read
// as the node's interfaces read them (a level read when due), and read again once with a refresh
// when none matches (an element the page added since). No such child: the call fails with "The
// object NAME was not found." (NAME the full name the call asked for).
//
// The element's own members keep their names: a name the element (the node's member fallback)
// has that is spelled otherwise than the type (an input's "form" and "select", a table's "frame")
// is the element's member; spelled as the type ("Form") it is the child's call. Read as a
// property, a child's name is a method: a script sees a function to call.
#pragma once

#include <array>

#include "host/tree/object_tree.h"

namespace pw::host {

// The types of the element nodes, the first part of their names (TYPE(IDENTIFIER)).
inline constexpr std::array<WideStringView, 17> kElementNodeTypes = {
    u"Link",  u"Button", u"Textbox", u"PasswordBox", u"Checkbox", u"RadioButton", u"Textarea", u"Select", u"Image",
    u"Table", u"Form",   u"Label",   u"List",        u"ListItem", u"Heading",     u"Frame",    u"Panel"};

// The member fallback of `node` (a page node or an element node) that answers its children's
// names as above and passes every other name to `members` (nil: none). It holds the node by its
// weak reference (the node holds it): a node that left the tree names no child.
ComPtr<IDispatch> ChildCallsOver(TSysNode& node, ComPtr<IDispatch> members);

}  // namespace pw::host
