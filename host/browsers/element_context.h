// What the files of the element nodes share (element_nodes.h is their contract): the context of
// a page node's element nodes, an element's snapshot, the page-side helpers' texts and the
// functions one file calls in another. Included by those files only:
//   page_helpers.cpp     the page-side helpers' texts (the .js files beside them, embedded)
//   element_context.cpp  the context's reads across a search's elements, an element's members
//                        and actions, the contexts of the page nodes
//   element_objects.cpp  what an element node answers: its element objects, snapshot, kept
//                        texts and properties, members; the node made for a level item
//   element_nodes.cpp    the levels, the searches of the tree, the public functions
//   found_elements.cpp   the test objects of the elements a search found
// Which road a read takes: a page object's read (dom_object.h: the object's handle, the page
// side's invoke_member.js) and a test object's read (TElementMembers: element_member.js called
// on the document with the element's identifier) take the one member road of the world apart
// (browser/page_side/member_road.h), each with its own helper, both described by
// browser/page_side/member_calls.txt; a test object's live members, kept texts and kept
// properties read through its element's page object; both keep values only as fresh_reads.h
// allows.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "browser/browser.h"
#include "browser/page_side/dom_object.h"
#include "browser/page_side/helper_texts.h"
#include "browser/page_side/fresh_reads.h"
#include "host/browsers/element_nodes.h"
#include "host/browsers/element_scripts.h"
#include "host/browsers/numbered_ids.h"
#include "host/tree/object_tree.h"
#include "platform/kernel/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw::host::elements {

namespace calls = scripts::calls;
using browser::BrowserError;
using browser::Json;
using browser::page_side::ElementByIdExpression;
using browser::page_side::kElementByIdScript;

// The property that holds an element node's element identifier.
inline constexpr GUID kElementIdProperty = MakeGuid("{B3F1D6E2-7A4C-4E59-8C21-5D0F3A9E6B47}");
// ... and the number of the page's document it belongs to.
inline constexpr GUID kElementDocumentProperty = MakeGuid("{0C7E4B19-93D2-4F6A-B5E8-2A61D7C3F094}");

// The element's viewport rectangle after it is scrolled into view, as [left, top, width, height]
// (an element of a frame: moved by the frames' content boxes up to the page's viewport);
// optionally it takes the focus.
inline constexpr const char* kPlaceHelper = scripts::kElementPlaceJs;

// The element's text properties that its node keeps as values (the helpers' `cached`).
inline constexpr const char* kCachedNames[] = {"id", "name", "className", "type", "title", "alt", "href", "src"};

// A level's state: which document it was read from, and whether it was.
struct Level {
  std::uint64_t document = 0;
  bool read = false;
};

using browser::page_side::PageRead;
using Stamp = browser::page_side::ReadStamps::Stamp;

// What an element object answers without the engine: the element's reads as of a level read or a
// search, with the document and that read's stamp (fresh_reads.h); and the stamp of the read that
// last gave the node its text properties.
struct ElementSnapshot {
  std::mutex mutex;
  std::uint64_t document = 0;
  Stamp stamp;  // epoch 0: no snapshot
  Stamp properties;
  std::map<WideString, OleVariant> values;  // by lower-case name
  // The texts a search carried (innerText, textContent); textContent the same value as innerText
  // when `sameTexts` (kept once).
  std::optional<OleVariant> carried[2];
  bool sameTexts = false;
  // Forgets the carried texts (the caller holds `mutex`).
  void DropTexts() {
    carried[0].reset();
    carried[1].reset();
    sameTexts = false;
  }
  // Keeps textContent apart from innerText from now on (the caller holds `mutex`).
  void SeparateTexts() {
    if (!sameTexts) return;
    carried[1] = carried[0];
    sameTexts = false;
  }
  bool sizes = false;  // width and height were read (an image)
  std::optional<WideString> width, height;
};

struct Context {
  std::shared_ptr<browser::Page> page;
  std::shared_ptr<browser::page_side::DomNames> names;
  std::int32_t window = 0;
  // The stamps of this context's reads (fresh_reads.h): what it keeps answers while its read's
  // stamp holds.
  browser::page_side::ReadStamps stamps;
  Stamp Adopt(const PageRead& read) { return stamps.Adopt(read); }
  bool Holds(const Stamp& stamp) { return stamps.Holds(stamp, page->Conn().CallsSent()); }
  // A read of this context's that keeps nothing (a handle, a place, a name looked up): it changes
  // nothing that was read.
  void NoteOwnRead(const PageRead& read) { stamps.Adopt(read); }
  // The document's title as the last level read saw it, with that read's stamp.
  std::mutex titleMutex;
  std::uint64_t titleDocument = 0;
  std::optional<std::string> title;
  Stamp titleStamp;
  void KeepTitle(std::uint64_t document, std::optional<std::string> seen, const Stamp& stamp) {
    std::lock_guard guard(titleMutex);
    titleDocument = document;
    title = std::move(seen);
    titleStamp = stamp;
  }
  // The title of `document` as the last level read saw it, while that read holds; else nullopt.
  std::optional<std::string> KeptTitle(std::uint64_t document) {
    if (page->Closed() || page->Document() != document) return std::nullopt;
    std::lock_guard guard(titleMutex);
    if (titleDocument != document || !title || !Holds(titleStamp)) return std::nullopt;
    return title;
  }
  std::mutex snapshotsMutex;
  std::map<std::string, std::shared_ptr<ElementSnapshot>> snapshots;
  // The page node's last read of its whole tree (a refresh): the document and the read's stamp;
  // while it holds, the checks' read (IpwElementsReader) is that read's snapshots.
  std::mutex treeMutex;
  std::uint64_t treeDocument = 0;
  Stamp treeStamp;
  void KeepTreeRead(std::uint64_t document, const Stamp& stamp) {
    std::lock_guard guard(treeMutex);
    treeDocument = document;
    treeStamp = stamp;
  }
  // The stamp of the last tree read of `document` while it holds; nullopt otherwise.
  std::optional<Stamp> HeldTreeRead(std::uint64_t document) {
    Stamp stamp;
    {
      std::lock_guard guard(treeMutex);
      if (treeDocument != document) return std::nullopt;
      stamp = treeStamp;
    }
    if (!Holds(stamp)) return std::nullopt;
    return stamp;
  }
  // The handle of the page's document (one evaluation per document), what the element members'
  // helper is called on.
  std::mutex handleMutex;
  std::uint64_t handleDocument = 0;
  std::string documentHandle;
  std::string DocumentHandle(std::uint64_t document) {
    {
      std::lock_guard guard(handleMutex);
      if (handleDocument == document && !documentHandle.empty()) return documentHandle;
    }
    PageRead read = PageRead::Before(page->Conn());
    const browser::RemoteValue r = page->EvaluateApart("document");
    NoteOwnRead(read.Answered(page->Conn()));
    if (!r.IsObject() || page->Document() != document)
      throw BrowserError(browser::ErrorKind::StaleObject, browser::kStaleObjectMessage);
    std::lock_guard guard(handleMutex);
    handleDocument = document;
    documentHandle = r.ObjectId();
    return documentHandle;
  }

  std::shared_ptr<ElementSnapshot> SnapshotOf(const std::string& id) {
    std::lock_guard guard(snapshotsMutex);
    auto& snapshot = snapshots[id];
    if (!snapshot) snapshot = std::make_shared<ElementSnapshot>();
    return snapshot;
  }
  // The state of each node's level by element identifier (the page's: the empty one), so that a
  // deep read marks the levels below it read.
  std::mutex mutex;
  std::map<std::string, Level> levels;

  // The element nodes of the latest document seen (`nodesDocument`) by element identifier, as
  // weak references: an element's node is found among thousands of siblings without a walk of
  // them. Every node made for that document is noted as it is made, so an identifier that is not
  // here has no node; a noted node that died or moved is looked for among the children.
  std::mutex nodesMutex;
  std::uint64_t nodesDocument = 0;
  std::unordered_map<std::string, ComPtr<IpwNodeReference>> nodes;

  void NoteNode(const std::string& id, std::uint64_t document, TSysNode& node) {
    ComPtr<IUnknown> reference;
    if (Failed(node.Resolve(reference.Put()))) return;
    auto weak = QueryAs<IpwNodeReference>(reference.Get());
    std::lock_guard guard(nodesMutex);
    if (document < nodesDocument) return;  // a node of an earlier document
    if (document != nodesDocument) {
      nodes.clear();
      nodesDocument = document;
    }
    nodes[id] = std::move(weak);
  }
  // The child of `parent` for the element `id` of `document`; nil when it has none.
  ComPtr<TSysNode> ChildWithId(TSysNode& parent, const std::string& id, std::uint64_t document) {
    ComPtr<IpwNodeReference> weak;
    {
      std::lock_guard guard(nodesMutex);
      if (document == nodesDocument) {
        auto it = nodes.find(id);
        if (it == nodes.end()) return nullptr;  // never made for this document
        weak = it->second;
      }
    }
    const WideString wideId = Utf8ToWide(id);
    if (weak) {
      ComPtr<IUnknown> alive;
      if (Succeeded(weak->Resolve(alive.Put())) && alive) {
        if (auto ex = QueryAs<IpwSysNodeEx>(alive.Get())) {
          ComPtr<TSysNode> node(static_cast<TSysNode*>(ex.Get()));
          if (node->Parent().Get() == &parent && node->PropertyIs(kElementIdProperty, wideId)) return node;
        }
      }
    }
    // Compared as the node keeps it, without a copy of the children or of any identifier.
    auto child = parent.FindChild([&](const TSysNode& n) { return n.PropertyIs(kElementIdProperty, wideId); });
    if (child) NoteNode(id, document, *child);
    return child;
  }

  // The node of the element `id` of `document` while it is in the tree; nil when it has none.
  ComPtr<TSysNode> NodeWithId(const std::string& id, std::uint64_t document) {
    ComPtr<IpwNodeReference> weak;
    {
      std::lock_guard guard(nodesMutex);
      if (document != nodesDocument) return nullptr;
      auto it = nodes.find(id);
      if (it == nodes.end()) return nullptr;
      weak = it->second;
    }
    ComPtr<IUnknown> alive;
    if (!weak || Failed(weak->Resolve(alive.Put())) || !alive) return nullptr;
    auto ex = QueryAs<IpwSysNodeEx>(alive.Get());
    if (!ex) return nullptr;
    ComPtr<TSysNode> node(static_cast<TSysNode*>(ex.Get()));
    return node->PropertyIs(kElementIdProperty, Utf8ToWide(id)) ? node : nullptr;
  }

  // The page's node (a weak reference: the page node holds this context).
  ComPtr<IpwNodeReference> pageNode;
  ComPtr<TSysNode> PageNode() const {
    ComPtr<IUnknown> alive;
    if (!pageNode || Failed(pageNode->Resolve(alive.Put())) || !alive) return nullptr;
    auto ex = QueryAs<IpwSysNodeEx>(alive.Get());
    return ex ? ComPtr<TSysNode>(static_cast<TSysNode*>(ex.Get())) : nullptr;
  }

  // The test objects of found elements that stand apart from the tree until their place is
  // needed (TSysNode::SetPending), by element identifier, of the latest document seen
  // (`pendingDocument`): a later search of the same element answers the same object, and the
  // read that places an element's node (a level read, another element's chain) places this one.
  std::mutex pendingMutex;
  std::uint64_t pendingDocument = 0;
  struct PendingNode {
    ComPtr<TSysNode> node;
    Json properties;   // the text properties the node was given last (NamedElement's)
    std::string href;  // and its "href" given apart
    std::shared_ptr<ElementSnapshot> snapshot;
  };
  NumberedIdTable<PendingNode> pending;
  // The order the nodes apart of `pendingDocument` were made in, kept after they are placed: the
  // elements a search found follow each other in it (by identifier, and back).
  NumberedIdTable<std::uint64_t> madeIndex;
  std::map<std::uint64_t, std::string> madeOrder;
  std::uint64_t lastMade = 0;
  // Keeps a new pending node of `id` (the lock held, of the latest document), made after any other
  // (a node made again moves its entry in the order to the end).
  void KeepPendingLocked(const std::string& id, PendingNode entry) {
    pending.Keep(id, std::move(entry));
    std::uint64_t* made = madeIndex.Find(id);
    if (!made) made = &madeIndex.Keep(id, 0);
    auto moved = *made != 0 ? madeOrder.extract(*made) : decltype(madeOrder)::node_type();
    *made = ++lastMade;
    if (moved) {
      moved.key() = lastMade;
      madeOrder.insert(madeOrder.end(), std::move(moved));
    } else {
      madeOrder.emplace_hint(madeOrder.end(), lastMade, id);
    }
  }
  void ClearPendingLocked(std::uint64_t document) {
    pending.Clear();
    madeIndex.Clear();
    madeOrder.clear();
    pendingDocument = document;
  }
  // The identifiers of at most `most` elements whose nodes apart were made after that of `id`, in
  // that order (with `apart`, those still apart among the next 4 * `most` made), with the order of
  // `id` and of the last one; empty when `id` was not made apart in `document`.
  struct MadeAfter {
    std::vector<std::string> ids;
    std::uint64_t first = 0, last = 0;
  };
  MadeAfter MadeAfterLocked(const std::string& id, std::uint64_t document, std::size_t most, bool apart) {
    MadeAfter after;
    if (document != pendingDocument) return after;
    const std::uint64_t* made = madeIndex.Find(id);
    if (!made) return after;
    after.first = after.last = *made;
    std::size_t looked = 0;
    for (auto next = madeOrder.upper_bound(*made);
         next != madeOrder.end() && after.ids.size() < most && looked++ < 4 * most; ++next) {
      if (apart) {
        const PendingNode* entry = pending.Find(next->second);
        if (!entry || !entry->node || !entry->node->Pending()) continue;
      }
      after.ids.push_back(next->second);
      after.last = next->first;
    }
    return after;
  }
  // The pending node of `id`, taken out of the list to be placed; nil when there is none.
  ComPtr<TSysNode> TakePending(const std::string& id, std::uint64_t document) {
    std::lock_guard guard(pendingMutex);
    if (document != pendingDocument) return nullptr;
    std::optional<PendingNode> entry = pending.Take(id);
    if (!entry) return nullptr;
    ComPtr<TSysNode> node = std::move(entry->node);
    return node && node->Pending() ? node : nullptr;
  }
  // The identifiers of at most `most` pending nodes made after that of `id` (in their order),
  // still apart.
  std::vector<std::string> PendingAfter(const std::string& id, std::uint64_t document, std::size_t most) {
    std::lock_guard guard(pendingMutex);
    return MadeAfterLocked(id, document, most, true).ids;
  }

  // What reads of one member across a search's elements kept (ReadAcross) for the next reads: by
  // member name and element identifier, each for one read, valid while the document is
  // `readsDocument` and the stamp of the read that brought them holds (fresh_reads.h); only each
  // member's last window.
  std::mutex readsMutex;
  std::uint64_t readsDocument = 0;
  struct ReadValues {
    Stamp stamp;
    std::unordered_map<std::string, OleVariant> values;
  };
  std::map<std::string, ReadValues> readValues;
  // Per member: the made orders of the first and the last element of its last window, that
  // window's size and how long its answer took.
  struct ReadWindow {
    std::uint64_t first = 0, last = 0;
    std::int64_t count = 0;
    std::uint64_t ms = 0;
  };
  std::map<std::string, ReadWindow> readWindows;
  // The next windows of a loop that went on (at most kAheadWindows, in order), asked for as soon
  // as the last one was answered, so that the page reads them while the script takes the last
  // one's values: each one's member, document, elements (their made orders, identifiers) and call
  // under way. The read of an element of the first takes it while no other call went to the
  // engine since the last of them was sent (its values are then as new as the page's answer to a
  // call made at that read could be, fresh_reads.h); any other read across that asks the page
  // drops them.
  struct AheadRead {
    std::string name;
    std::uint64_t document = 0;
    std::uint64_t first = 0, last = 0;
    std::int64_t count = 0;
    std::vector<std::string> ids;
    std::string handle;
    PageRead read;
    browser::PendingCall call;
  };
  static constexpr std::size_t kAheadWindows = 2;
  std::deque<AheadRead> aheads;
  // The members of `readsDocument` a read across found no plain value of (a method, an object):
  // read element by element from then on.
  std::set<std::string> readMisses;
  void DropReadsLocked() {
    readValues.clear();
    readWindows.clear();
    aheads.clear();
  }
  // Sends the windows after the one whose last element is `lastOfWindow` (of `name`, `count`
  // elements, answered `ms` after it was sent) ahead, up to kAheadWindows under way, while
  // elements were made after the last one.
  void FillAheads(const std::string& name, std::uint64_t document, const std::string& lastOfWindow, std::int64_t count,
                  std::uint64_t ms);
  // The page-side function of a read across (browser::page_side::ReadAcrossHelper, kept on the
  // window).
  static const std::string& ReadAcrossFunction();
  // Its arguments: the elements' identifiers (as runs) and the member's name.
  static Json ReadAcrossArguments(const std::vector<std::string>& ids, const std::string& name);
  // The plain value (a text, number, Boolean, null or undefined) of the member `name` of the
  // element `id` of `document`, read with the same member of the elements whose nodes apart were
  // made after its own (the next elements of the search that found it) in one call, their values
  // kept for their next read; a loop that goes on where the last window ended makes the next one
  // up to eight times as large (NextWindow), and has the ones after it read ahead (AheadRead).
  // Nullopt for an element no search made apart, or a value that is not plain: the element is
  // asked alone.
  std::optional<OleVariant> ReadAcross(const std::string& id, std::uint64_t document, const std::string& name);

  Level LevelOf(const std::string& id) {
    std::lock_guard guard(mutex);
    auto it = levels.find(id);
    return it == levels.end() ? Level{} : it->second;
  }
  void MarkRead(const std::string& id, std::uint64_t document) {
    std::lock_guard guard(mutex);
    levels[id] = Level{document, true};
  }
};

[[noreturn]] void RaiseBrowserError(const BrowserError& e);
// Reads (no argument) or writes (one) a member of the element, raising what the element raised.
OleVariant ElementMember(IDispatch* element, const char16_t* name, DISPID id, std::vector<OleVariant>& args);
// The context of a page node's element nodes (nil: none), and the registration of one.
std::shared_ptr<Context> ContextOf(const TSysNode& pageNode);
void RegisterContext(const TSysNode& pageNode, const std::shared_ptr<Context>& context);
// An element node's actions (element_nodes.h).
void AddElementMembers(TSysNode& node, const std::shared_ptr<Context>& context, const std::string& id,
                       std::uint64_t document);

// The page-side helpers' texts (page_helpers.cpp).
const std::string& ChainHelper();
// An expression (found_together.js) that answers where the element of the first identifier of
// `ids` (their JSON array) lies, and the others with it: ChainHelper's answer.
std::string FoundTogetherExpression(const std::string& ids);
const std::string& FoundHelper();
const std::string& LevelHelper();
const std::string& ChecksReadHelper();
std::string SearchExpression(const std::string& target, const std::string& arguments);
const browser::PageFunction& MemberHelper();
// Called on an element of the world apart: its found elements' text (element_found.js).
const browser::PageFunction& FoundElementHelper();
const browser::PageFunction& PropertyHelper();
// The title and a level in one evaluation (title_and_level.js): function(deep), called on the
// level's element or document, answering the title's JSON (ParseTitleAnswer), a line break and
// LevelHelper's answer.
const std::string& TitleAndLevelHelper();
std::optional<std::string> ParseTitleAnswer(std::string_view text);

// What an element node answers (element_objects.cpp).
void SetCachedProperties(TSysNode& node, const Json& properties);
void TakeSnapshot(Context& c, const std::string& id, const Json& item, std::uint64_t document, const Stamp& stamp);
void StampProperties(Context& c, const std::string& id, const Stamp& stamp);
void KeepCarried(Context& c, const std::string& id, const Json& carried, std::uint64_t document, const Stamp& stamp);
OleVariant CarriedOrLive(const std::weak_ptr<Context>& weak, ElementSnapshot& snapshot, const std::string& id,
                         std::uint64_t document, IDispatch* element, const char16_t* name,
                         std::vector<OleVariant>& args);
TSysNode::ValueReader KeptPropertyReader(std::weak_ptr<Context> weak, std::shared_ptr<ElementSnapshot> snapshot,
                                         std::string id, std::uint64_t document);
// The page node's reader of the checks' reads (IpwElementsReader), kept as its context object
// under that interface's key.
ComPtr<IUnknown> MakeElementsReader(const std::shared_ptr<Context>& context);
ComPtr<TSysNode> AddElementNode(TSysNode& parent, const std::shared_ptr<Context>& context, const Json& item,
                                std::uint64_t document, const Stamp& stamp);

// The loader of one node's level (element_nodes.cpp).
void AttachLevel(TSysNode& node, std::shared_ptr<Context> context, std::string elementId, std::uint64_t document);

}  // namespace pw::host::elements
