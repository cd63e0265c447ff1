// A web page or frame node of the test host's tree, for the tests of the finder and the page
// picker: a child of `parent` named `name` with the URL as its argument, an object context of
// the kind ("page" or "frame") and the URL as its "URL" member.
#pragma once

#include "host/tree/node_context.h"
#include "host/tree/object_tree.h"

namespace pw::test {

inline ComPtr<host::TSysNode> AddPageNode(host::TSysNode& parent, WideStringView kind, WideStringView name,
                                          WideString url) {
  return parent.AddChild(name, {OleVariant(url)}, GUID_NULL, [kind, url](host::TSysNode& n) {
    auto context = MakeObject<host::TNodeObjectContext>(nullptr, u"", WideString(kind), OleVariant());
    n.SetPageContext(context->Identity());
    n.SetMember(u"URL", [url](std::vector<OleVariant>&) { return OleVariant(url); });
  });
}

}  // namespace pw::test
