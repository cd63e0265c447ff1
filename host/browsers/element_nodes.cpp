// The element nodes below a page node (element_nodes.h): levels read and applied, the tree's
// searches, and the public functions.
#include "host/browsers/element_context.h"

#include <algorithm>

#include "browser/json_text.h"
#include "interfaces/ProbewrightInternal.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw::host {
namespace elements {

void RemoveAll(TSysNode& node) {
  for (const auto& child : node.Children()) node.RemoveChild(child.Get());
}

// Makes a node's children those of a level read (`items`, the level helper's list), keeping the
// nodes of elements that are still there under the same name; with the children's own lists (a
// deep read) their levels too, each marked read.
void ApplyLevel(TSysNode& self, const std::shared_ptr<Context>& c, const Json& items, std::uint64_t current,
                const Stamp& stamp) {
  std::map<std::string, ComPtr<TSysNode>> kept;
  for (const auto& child : self.Children()) kept.emplace(ElementIdOf(*child), child);
  std::vector<ComPtr<TSysNode>> order;
  for (const auto& item : items) {
    const std::string id = item.at(0).get<std::string>();
    auto it = kept.find(id);
    if (it != kept.end()) {
      const std::string named = item.at(2).get<std::string>();
      const OleVariant identifier =
          named.empty() ? OleVariant(item.at(3).get<std::int32_t>()) : OleVariant(Utf8ToWide(named));
      if (it->second->MemberValue(u"ObjectType").AsString() == Utf8ToWide(item.at(1).get<std::string>()) &&
          it->second->MemberValue(u"ObjectIdentifier").AsString() == identifier.AsString() &&
          it->second->MemberValue(u"ObjectIdentifier").Get().vt == identifier.Get().vt) {
        it->second->SetMemberValue(u"idStr", OleVariant(Utf8ToWide(item.at(5).get<std::string>())));
        if (item.size() >= 7) SetCachedProperties(*it->second, item.at(6));
        TakeSnapshot(*c, id, item, current, stamp);
        order.push_back(it->second);
        kept.erase(it);
        continue;
      }
    }
    order.push_back(nullptr);
  }
  for (const auto& [id, child] : kept) self.RemoveChild(child.Get());
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (!order[i]) order[i] = AddElementNode(self, c, items[i], current, stamp);
  }
  // Moving each child costs a pass over the children: only when the order changed.
  const auto children = self.Children();
  bool inOrder = children.size() == order.size();
  for (std::size_t i = 0; inOrder && i < order.size(); ++i) inOrder = children[i].Get() == order[i].Get();
  if (!inOrder) {
    for (std::size_t i = 0; i < order.size(); ++i) self.MoveChild(order[i].Get(), i);
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Json& item = items[i];
    if (item.size() < 8 || !item.at(7).is_array()) continue;
    ApplyLevel(*order[i], c, item.at(7), current, stamp);
    c->MarkRead(item.at(0).get<std::string>(), current);
  }
}

// The name of an element node's member that the search helper answers, as the helper takes it;
// empty for any other name. Members are found ignoring case. "name" is not among them: the node's
// own "Name" comes first.
std::string SearchableProperty(WideStringView property) {
  static const char* const kNames[] = {"tagName", "idStr", "nameStr", "id",   "className",
                                       "type",    "title", "alt",     "href", "src"};
  for (const char* name : kNames) {
    if (SameTextIgnoringCase(Utf8ToWide(name), property)) return name;
  }
  return {};
}

// The child of `node` that stands for a link of a search answer (same element, type and
// identifier), reading the node's level when it was not read and once more with a refresh when
// the child is not there or not the same; nil when there is none even then.
ComPtr<TSysNode> ChildForLink(Context& c, TSysNode& node, const Json& link, std::uint64_t document) {
  const std::string id = link.at(0).get<std::string>();
  const WideString type = Utf8ToWide(link.at(1).get<std::string>());
  const std::string named = link.at(2).get<std::string>();
  const OleVariant identifier =
      named.empty() ? OleVariant(link.at(3).get<std::int32_t>()) : OleVariant(Utf8ToWide(named));
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 0) {
      std::int32_t count = 0;
      node.GetChildCount(&count);  // reads the level when it was not read yet
    } else {
      node.Refresh();
    }
    // The element's node is the one child with its identifier.
    auto child = c.ChildWithId(node, id, document);
    if (child) {
      const OleVariant kept = child->MemberValue(u"ObjectIdentifier");
      if (child->MemberValue(u"ObjectType").AsString() == type && kept.Get().vt == identifier.Get().vt &&
          kept.AsString() == identifier.AsString()) {
        return child;
      }
    }
  }
  return nullptr;
}

// The search below a node (the page's when elementId is empty) in one evaluation of the search
// helper; the candidates' nodes are found (levels read as needed) and their cached properties
// brought up to date from the answer, as a refresh would. A candidate whose node cannot be found
// ends the list there, incomplete.
void AttachSearch(TSysNode& node, std::weak_ptr<Context> weak, std::string elementId, std::uint64_t document) {
  node.SetElementSearch(
      [weak, elementId, document](TSysNode& self, WideStringView property, WideStringView text, WideStringView tag,
                                  std::int32_t maxCount) -> std::optional<TSysNode::ElementCandidates> {
        const std::string name = SearchableProperty(property);
        if (name.empty()) return std::nullopt;
        auto c = weak.lock();
        if (!c || c->page->Closed()) return std::nullopt;
        const std::uint64_t current = c->page->Document();
        if (document != 0 && current != document) return TSysNode::ElementCandidates{};  // its element is gone
        const std::string target = elementId.empty() ? std::string("document") : ElementByIdExpression(elementId);
        std::string answer;
        PageRead read = PageRead::Before(c->page->Conn());
        try {
          answer = c->page
                       ->EvaluateApart(SearchExpression(
                           target, Json(name).dump() + ", " + Json(WideToUtf8(text)).dump() + ", " +
                                       Json(WideToUtf8(tag)).dump() + ", " + std::to_string(std::max(maxCount, 1))))
                       .object.value("value", std::string());
        } catch (const BrowserError& e) {
          RaiseBrowserError(e);
        }
        const Stamp stamp = c->Adopt(read.Answered(c->page->Conn()));
        const Json result = browser::ParseJsonText(answer.empty() ? std::string_view("null") : answer);
        TSysNode::ElementCandidates candidates;
        if (!result.is_object()) return candidates;  // the element is gone: nothing below it
        candidates.complete = result.value("complete", false);
        for (const auto& chain : result.at("found")) {
          ComPtr<TSysNode> at(&self);
          for (const auto& link : chain) {
            at = ChildForLink(*c, *at, link, current);
            if (!at) break;
            if (link.size() >= 5) {
              SetCachedProperties(*at, link.at(4));
              StampProperties(*c, link.at(0).get<std::string>(), stamp);
            }
          }
          if (!at) {
            candidates.complete = false;
            break;
          }
          candidates.nodes.push_back(at);
        }
        return candidates;
      });
}

// The loader of one node's level (the page's when elementId is empty; document 0: any document).
// An ask reads the node's level; a refresh reads its whole subtree in the same one evaluation.
void AttachLevel(TSysNode& node, std::shared_ptr<Context> context, std::string elementId, std::uint64_t document) {
  std::weak_ptr<Context> weak = context;
  // The page node's loader holds the context; the element nodes' loaders and members only look.
  std::shared_ptr<Context> owned = elementId.empty() ? context : nullptr;
  AttachSearch(node, weak, elementId, document);
  node.SetChildLoader([owned, weak, elementId, document](TSysNode& self, bool refresh) {
    (void)owned;
    auto c = weak.lock();
    if (!c || c->page->Closed()) return;
    const std::uint64_t current = c->page->Document();
    if (document != 0 && current != document) {  // an element of a document that is gone
      RemoveAll(self);
      return;
    }
    const Level level = c->LevelOf(elementId);
    if (level.read && level.document == current && !refresh) return;
    // The first read of this document's level: the children of other documents go; those a
    // search placed from this document's answers stay (the read keeps them where they still are).
    if (level.document != current) DropElementNodes(self, current);
    const std::string target = elementId.empty() ? std::string("document") : ElementByIdExpression(elementId);
    // The document's title is read in the same evaluation, before the tree (TitleAndLevelHelper).
    PageRead read = PageRead::Before(c->page->Conn());
    const std::string answer =
        c->page
            ->EvaluateApart("(" + TitleAndLevelHelper() + ").call(" + target + ", " + (refresh ? "true" : "false") + ")")
            .object.value("value", std::string());
    const Stamp stamp = c->Adopt(read.Answered(c->page->Conn()));
    if (c->page->Document() != current) return;  // the page moved on meanwhile: read again at the next ask
    c->MarkRead(elementId, current);
    const std::size_t lineBreak = answer.find('\n');
    c->KeepTitle(current, ParseTitleAnswer(std::string_view(answer).substr(0, lineBreak)), stamp);
    const std::string text = lineBreak == std::string::npos ? std::string() : answer.substr(lineBreak + 1);
    const Json items = browser::ParseJsonText(text.empty() ? std::string_view("null") : text);
    if (!items.is_array()) {  // the element is gone
      RemoveAll(self);
      return;
    }
    ApplyLevel(self, c, items, current, stamp);
    if (elementId.empty() && refresh) c->KeepTreeRead(current, stamp);
  });
}

}  // namespace elements

void AttachElementNodes(TSysNode& pageNode, std::shared_ptr<browser::Page> page,
                        std::shared_ptr<browser::page_side::DomNames> names, std::int32_t window) {
  using namespace elements;
  auto context = std::make_shared<Context>();
  {
    ComPtr<IUnknown> reference;
    if (Succeeded(pageNode.Resolve(reference.Put()))) context->pageNode = QueryAs<IpwNodeReference>(reference.Get());
  }
  context->page = std::move(page);
  context->names = std::move(names);
  context->window = window;
  RegisterContext(pageNode, context);
  pageNode.SetContextObject(IpwElementsReader::iid, MakeElementsReader(context).Get());
  AttachLevel(pageNode, std::move(context), std::string(), 0);
}

const std::string& FoundElementsHelper() { return elements::FoundHelper(); }

void DropElementNodes(TSysNode& pageNode, std::uint64_t document) {
  using namespace elements;
  for (const auto& child : pageNode.Children()) {
    OleVariant value;
    if (Failed(child->GetPropertyValue(kElementDocumentProperty, value.Ptr()))) continue;
    if (value.Get().vt == VT_R8 && static_cast<std::uint64_t>(value.Get().dblVal) != document) {
      pageNode.RemoveChild(child.Get());
    }
  }
}

std::string ElementIdOf(TSysNode& node) {
  using namespace elements;
  OleVariant value;
  if (Failed(node.GetPropertyValue(kElementIdProperty, value.Ptr()))) return {};
  const VARIANT& v = value.Get();
  if (v.vt != VT_BSTR) return {};
  return WideToUtf8(BstrView(v.bstrVal));
}

std::pair<double, double> ElementViewportCentre(browser::Page& page, const std::string& id) {
  using namespace elements;
  const std::string text =
      page.EvaluateApart("(" + std::string(kPlaceHelper) + ").call(" + ElementByIdExpression(id) + ", false)")
          .object.value("value", std::string());
  const Json rect = Json::parse(text, nullptr, false);
  if (!rect.is_array() || rect.size() != 4 || !rect.at(0).is_number() || !rect.at(1).is_number() ||
      !rect.at(2).is_number() || !rect.at(3).is_number())
    throw BrowserError(browser::ErrorKind::StaleObject, browser::kStaleObjectMessage);
  return {rect.at(0).get<double>() + rect.at(2).get<double>() / 2,
          rect.at(1).get<double>() + rect.at(3).get<double>() / 2};
}

ComPtr<TSysNode> FindElementNode(TSysNode& pageNode, const std::vector<std::string>& chain) {
  using namespace elements;
  auto c = ContextOf(pageNode);
  if (!c) return nullptr;
  ComPtr<TSysNode> node(&pageNode);
  for (const auto& id : chain) {
    ComPtr<TSysNode> next;
    for (int attempt = 0; attempt < 2 && !next; ++attempt) {
      if (attempt == 0) {
        std::int32_t count = 0;
        node->GetChildCount(&count);  // reads the level when it was not read yet
      } else {
        node->Refresh();
      }
      next = c->ChildWithId(*node, id, c->page->Document());
    }
    if (!next) return nullptr;
    node = next;
  }
  return node;
}

}  // namespace pw::host
