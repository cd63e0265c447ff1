// The test objects of the elements a search found (element_nodes.h, FoundElementNode).
#include "host/browsers/element_context.h"

#include <algorithm>

#include "browser/page_side/answers.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw::host {
namespace elements {

// The child of `node` for a level item of a search's chain, made from the item when the node has
// none (its level is not read for it: a later read keeps it, in the page's order), or made anew
// when the element's node stands for another element now (renamed); its cached properties and
// snapshot brought up to date.
ComPtr<TSysNode> ChildForItem(TSysNode& node, const std::shared_ptr<Context>& c, const Json& item,
                              std::uint64_t document, const Stamp& stamp) {
  const std::string& id = item.at(0).get_ref<const std::string&>();
  auto child = c->ChildWithId(node, id, document);
  if (child && stamp.epoch != 0) {
    // Brought up to date from the same answer already (an ancestor shared by many found
    // elements is met once per element).
    auto snapshot = c->SnapshotOf(id);
    std::lock_guard guard(snapshot->mutex);
    if (snapshot->document == document && snapshot->stamp == stamp) return child;
  }
  if (child) {
    const std::string named = item.at(2).get<std::string>();
    const OleVariant identifier =
        named.empty() ? OleVariant(item.at(3).get<std::int32_t>()) : OleVariant(Utf8ToWide(named));
    const OleVariant kept = child->MemberValue(u"ObjectIdentifier");
    if (child->MemberValue(u"ObjectType").AsString() == Utf8ToWide(item.at(1).get<std::string>()) &&
        kept.Get().vt == identifier.Get().vt && kept.AsString() == identifier.AsString()) {
      child->SetMemberValue(u"idStr", OleVariant(Utf8ToWide(item.at(5).get<std::string>())));
      SetCachedProperties(*child, item.at(6));
      TakeSnapshot(*c, id, item, document, stamp);
      return child;
    }
    node.RemoveChild(child.Get());
  }
  return AddElementNode(node, c, item, document, stamp);
}

// Whether `kept` holds the text `utf8` (an ASCII text compared unit by unit, without a copy).
bool HoldsText(const std::optional<OleVariant>& kept, const std::string& utf8) {
  if (!kept || kept->Get().vt != VT_BSTR) return false;
  const WideStringView have = BstrView(kept->Get().bstrVal);
  if (std::any_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return have == Utf8ToWide(utf8);
  return have.size() == utf8.size() && std::equal(have.begin(), have.end(), utf8.begin(),
                                                  [](char16_t a, char b) { return a == static_cast<char16_t>(b); });
}

// Keeps what a search carried for an element in its snapshot, stamped with the answer's change
// count: a snapshot of another count starts again from these values alone (what it held is read
// from the element).
void KeepCarriedAnew(ElementSnapshot& carriedTo, const Json& innerText, const Json& textContent, std::uint64_t document,
                     const Stamp& stamp) {
  ElementSnapshot* snapshot = &carriedTo;
  std::lock_guard guard(snapshot->mutex);
  const bool anew = snapshot->document != document || !(snapshot->stamp == stamp);
  if (anew) {
    snapshot->values.clear();
    snapshot->width.reset();
    snapshot->height.reset();
    snapshot->sizes = false;
    snapshot->document = document;
    snapshot->stamp = stamp;
  }
  snapshot->properties = stamp;  // the node's text properties come with the same answer
  auto& inner = snapshot->carried[0];
  auto& content = snapshot->carried[1];
  if (innerText.is_string()) {
    if (!(textContent == 1)) snapshot->SeparateTexts();  // textContent no longer innerText's
    // A search made again mostly brings the texts it brought before: those are kept as they are.
    const std::string& text = innerText.get_ref<const std::string&>();
    if (!HoldsText(inner, text)) inner = OleVariant(Utf8ToWide(text));
  } else if (anew) {
    inner.reset();
  }
  if (textContent.is_string()) {
    const std::string& text = textContent.get_ref<const std::string&>();
    if (!HoldsText(content, text)) content = OleVariant(Utf8ToWide(text));
    snapshot->sameTexts = false;
  } else if (textContent == 1 && innerText.is_string()) {
    content.reset();
    snapshot->sameTexts = true;
  } else if (anew) {
    content.reset();
    snapshot->sameTexts = false;
  }
}

// The text properties a search carried (the found helper's "properties") as the node's values.
// A property left out is empty now: a value the node kept from an earlier read is emptied (an
// element has the same properties all its life, so a node never holds one its element lacks).
void SetFoundProperties(TSysNode& node, const Json& properties) {
  if (!properties.is_object()) return;
  const auto set = [&](const char16_t* member, const char* name) {
    auto it = properties.find(name);
    if (it != properties.end() && it->is_string()) {
      node.SetMemberValue(member, OleVariant(Utf8ToWide(it->get_ref<const std::string&>())));
      return;
    }
    const OleVariant kept = node.MemberValue(member);
    if (kept.Get().vt == VT_BSTR && !BstrView(kept.Get().bstrVal).empty()) node.SetMemberValue(member, OleVariant(u""));
  };
  static const std::vector<WideString> kMembers = [] {
    std::vector<WideString> members;
    for (const char* name : kCachedNames) members.push_back(Utf8ToWide(name));
    return members;
  }();
  for (std::size_t i = 0; i < std::size(kCachedNames); ++i) set(kMembers[i].c_str(), kCachedNames[i]);
  set(u"nameStr", "nameStr");
  set(u"idStr", properties.contains("idStr") ? "idStr" : "id");
}

// How many pending nodes one evaluation places at most: the one needed and those made after it.
constexpr std::size_t kPlacedTogether = 64;

// Places a pending element node: its chain asked for in one evaluation, then its ancestors'
// nodes found or made as a search of old made them, and this node adopted as the element's
// (AddElementNode). The pending nodes made after it (the next elements of the search that made
// it, kPlacedTogether in all) are placed by the same evaluation where their elements are still
// there and have test objects: a loop over a search's elements that reads what only a placed
// node answers asks once for a run of them, not twice for each. Raises when the page, the
// document or the element is gone.
void PlaceFoundNode(const std::weak_ptr<Context>& weak, const std::string& id, std::uint64_t document, TSysNode& self) {
  auto c = weak.lock();
  if (!c || c->page->Closed() || c->page->Document() != document)
    throw BrowserError(browser::ErrorKind::StaleObject, browser::kStaleObjectMessage);
  auto pageNode = c->PageNode();
  if (!pageNode) throw BrowserError(browser::ErrorKind::StaleObject, browser::kStaleObjectMessage);
  Json ids = Json::array({id});
  for (auto& other : c->PendingAfter(id, document, kPlacedTogether - 1)) ids.push_back(std::move(other));
  // The others first with it (one of them without a test object now fails the whole list), else
  // it alone.
  PageRead read = PageRead::Before(c->page->Conn());
  const std::string text =
      c->page
          ->EvaluateApart(
              FoundTogetherExpression(ids.dump()))
          .object.value("value", std::string());
  read.Answered(c->page->Conn());
  auto parsed = browser::page_side::ParseFoundElements(text);
  if (!parsed || parsed->elements.empty() || parsed->elements[0].first != id || c->page->Document() != document)
    throw BrowserError(browser::ErrorKind::StaleObject, browser::kStaleObjectMessage);
  FoundElementNode(*pageNode, parsed->elements[0].second, read);
  if (self.Pending()) throw BrowserError(browser::ErrorKind::StaleObject, browser::kStaleObjectMessage);
  for (std::size_t i = 1; i < parsed->elements.size(); ++i) {
    try {
      FoundElementNode(*pageNode, parsed->elements[i].second, read);
    } catch (const std::exception&) {
      // that node stays apart, placed when it is needed
    }
  }
}

ComPtr<TSysNode> FoundById(const std::shared_ptr<Context>& c, const browser::page_side::NamedElement& found,
                           const Stamp& stamp) {
  const std::string& id = found.id;
  if (id.empty()) return nullptr;
  const std::uint64_t document = c->page->Document();
  ComPtr<TSysNode> node;
  std::shared_ptr<ElementSnapshot> snapshot;
  bool given = false;  // the node apart holds these properties already
  {
    std::lock_guard guard(c->pendingMutex);
    if (c->pendingDocument != document) c->ClearPendingLocked(document);
    Context::PendingNode* entry = c->pending.Find(id);
    if (entry && entry->node->Pending()) {
      node = entry->node;
      snapshot = entry->snapshot;
      // Only the answers of searches write the members of a node apart (a put places it first).
      given = entry->properties == found.properties && entry->href == found.href;
      if (!given) {
        entry->properties = found.properties;
        entry->href = found.href;
      }
    }
  }
  if (!node) node = c->NodeWithId(id, document);
  if (!node) {
    // A test object that stands apart until its place is needed: its element's identifier,
    // what the search carried and its texts read live; the rest once placed.
    node = MakeObject<TSysNode>(nullptr, u"", std::vector<OleVariant>{}, GUID_NULL);
    node->SetProperty(kElementIdProperty, OleVariant(Utf8ToWide(id)));
    node->SetProperty(kElementDocumentProperty, OleVariant(static_cast<double>(document)));
    snapshot = c->SnapshotOf(id);
    const std::weak_ptr<Context> weak = c;
    for (const char16_t* name : {u"innerText", u"textContent"}) {
      node->SetLiveMember(name, [weak, snapshot, id, document, name](std::vector<OleVariant>& args) {
        return CarriedOrLive(weak, *snapshot, id, document, nullptr, name, args);
      });
    }
    node->SetValueReader(KeptPropertyReader(weak, snapshot, id, document));
    node->SetPending([weak, id, document](TSysNode& self) { PlaceFoundNode(weak, id, document, self); });
    std::lock_guard guard(c->pendingMutex);
    if (c->pendingDocument == document)
      c->KeepPendingLocked(id, Context::PendingNode{node, found.properties, found.href, snapshot});
  }
  if (!given) SetFoundProperties(*node, found.Properties());
  if (!snapshot) snapshot = c->SnapshotOf(id);
  KeepCarriedAnew(*snapshot, found.innerText, found.textContent, document, stamp);
  return node;
}

}  // namespace elements

ComPtr<TSysNode> FoundElementNode(TSysNode& pageNode, const browser::page_side::NamedElement& found,
                                  const browser::page_side::PageRead& read) {
  using namespace elements;
  auto c = ContextOf(pageNode);
  if (!c || c->page->Closed()) return nullptr;
  return FoundById(c, found, c->Adopt(read));
}

ComPtr<TSysNode> FoundElementNode(TSysNode& pageNode, const browser::Json& found,
                                  const browser::page_side::PageRead& read) {
  using namespace elements;
  auto c = ContextOf(pageNode);
  if (!c || c->page->Closed() || !found.is_array() || found.size() < 2) return nullptr;
  const Stamp stamp = c->Adopt(read);
  if (found.at(0).is_string()) {
    const auto named = browser::page_side::NamedElement::OfEntry(found);
    return named ? FoundById(c, *named, stamp) : nullptr;
  }
  if (!found.at(0).is_array()) return nullptr;
  const std::uint64_t document = c->page->Document();
  ComPtr<TSysNode> node(&pageNode);
  std::string id;
  for (const auto& item : found.at(0)) {
    if (!item.is_array() || item.size() < 10) return nullptr;
    node = ChildForItem(*node, c, item, document, stamp);
    if (!node) return nullptr;
    id = item.at(0).get<std::string>();
  }
  if (id.empty()) return nullptr;
  if (found.at(1).is_object()) KeepCarried(*c, id, found.at(1), document, stamp);
  return node;
}

std::optional<std::string> KeptDocumentTitle(TSysNode& pageNode, std::uint64_t document) {
  using namespace elements;
  auto c = ContextOf(pageNode);
  if (!c || c->page->Closed() || c->page->Document() != document) return std::nullopt;
  return c->KeptTitle(document);
}

ComPtr<IDispatch> PageDocumentObject(const TSysNode* pageNode, const std::shared_ptr<browser::Page>& page,
                                     const std::shared_ptr<browser::page_side::DomNames>& names) {
  using namespace elements;
  auto c = pageNode ? ContextOf(*pageNode) : nullptr;
  PageRead read = PageRead::Before(page->Conn());
  auto object = browser::page_side::DocumentObject(page, names);
  read.Answered(page->Conn());
  // Only a read that was the one call sent meanwhile is the keeper's own.
  if (c && c->page == page && read.callsAfter == read.callsBefore + 1) c->NoteOwnRead(read);
  return object;
}

}  // namespace pw::host
