/*
 * Builds the host's object tree and answers COM calls on its nodes, from children and properties
 * to late-bound members. A node is made under a parent, prepared, listed and then offered to the
 * builders, whose slices add members to it. A node may also stand apart, pending, until its
 * resolver has a parent adopt it; calls that depend on its place run the resolver first. Each
 * node's state has its own lock, while the parent links share one. Slices, loaders, handlers and
 * member functions are called with the node's lock free. The manager owns the root and the builder
 * list, and does the searches and walks.
 */
#include "host/tree/object_tree.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "host/common/code_model.h"
#include "host/common/com_texts.h"
#include "host/tree/calls_in_flight.h"
#include "core/automation/dispatch_helpers.h"
#include "interfaces/ProbewrightHost.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/automation/bstr.h"
#include "platform/automation/out_params.h"
#include "platform/com/safecall.h"
#include "platform/rtl/strings.h"

namespace pw::host {

namespace {

// Walks a list of counted nodes taken when the iterator was made, so children added or removed
// later neither change the walk nor invalidate it.
class TNodeIterator final : public Implements<ComObject, IpwSysNodeIterator> {
 public:
  explicit TNodeIterator(std::vector<ComPtr<TSysNode>> nodes) : nodes_(std::move(nodes)) {}
  HRESULT HasNext(VARIANT_BOOL* result) override {
    return SafeCall([&] { SetOutValue<VARIANT_BOOL>(result, ToWordBool(index_ < nodes_.size())); });
  }
  HRESULT Next(IpwSysNode** node) override {
    return SafeCall([&] {
      // Running past the end is an error, not a nil node, so callers ask HasNext first.
      if (index_ >= nodes_.size()) throw EOleSysError(u"No more nodes", E_FAIL);
      SetOut(node, ComPtr<IpwSysNode>(nodes_[index_++].Get()));
    });
  }

 private:
  std::vector<ComPtr<TSysNode>> nodes_;
  std::size_t index_ = 0;
};

// A fresh copy of a name element without its qualifier: whoever asks for a node's name may
// chain it to other elements without changing the host's own.
ComPtr<IcvSyntaxCodeInvokeExpression> CopyNameElement(IcvSyntaxCodeInvokeExpression* e) {
  auto copy = MakeObject<TSyntaxInvokeExpression>();
  BString name;
  OleCheck(e->get_Name(name.Put()));
  OleCheck(copy->put_Name(name.Get()));
  ComPtr<IcvSyntaxExpressionCollection> args;
  OleCheck(e->get_Arguments(args.Put()));
  OleCheck(copy->put_Arguments(args.Get()));
  // Copied apart from the arguments, so that an empty argument list stays distinct from none at
  // all.
  VARIANT_BOOL has = VARIANT_FALSE;
  OleCheck(e->get_HasArgumentList(&has));
  OleCheck(copy->put_HasArgumentList(has));
  return copy;
}

// The cast makes the value a VT_UNKNOWN, the type GetPropertyValue looks for when it decides
// whether to hand out a copy of a name element.
OleVariant ElementValue(IcvSyntaxCodeInvokeExpression* e) { return OleVariant(static_cast<IUnknown*>(e)); }

// Guards every node's link to its parent, and the last release of a node.
std::recursive_mutex& ParentLinks() {
  // One lock serves all nodes, because a dying node clears the links held by its children while
  // other threads may be reading them in Parent().
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace

// What a weak reference reads: the node while it is alive, cleared by its destructor.
struct TSysNode::Life {
  // Shared by the node and its weak references, so it outlives the node. The lock makes reading
  // the pointer and taking a count one step against the destructor's clearing of the pointer.
  std::mutex lock;
  TSysNode* node;
};

namespace {

class TNodeWeakReference final : public Implements<ComObject, IpwNodeReference> {
 public:
  explicit TNodeWeakReference(std::shared_ptr<TSysNode::Life> life) : life_(std::move(life)) {}
  HRESULT Resolve(IUnknown** node) override {
    return SafeCall([&] {
      ComPtr<TSysNode> alive;
      {
        std::lock_guard guard(life_->lock);
        // TryAddRef refuses a node whose last reference is gone but whose destructor has not yet
        // cleared the pointer. Attach then takes over the count just made, without adding a
        // second.
        if (life_->node && life_->node->TryAddRef()) alive = ComPtr<TSysNode>::Attach(life_->node);
      }
      // A live node is not enough: one that was removed, sits under a removed ancestor or is still
      // pending resolves to nil.
      SetOut(node, alive && alive->InTree() ? ComPtr<IUnknown>(static_cast<IpwSysNodeEx*>(alive.Get())) : nullptr);
    });
  }

 private:
  std::shared_ptr<TSysNode::Life> life_;
};

}  // namespace

// Offers a node (and, with `subtree`, everything below it as it is before the offer) to the
// builders; a builder whose ExtendNode adds a slice serves the node. Answers the failures.
// The key of the open-applications context table (a page's native context).
constexpr GUID kContextTableKey = IpwOpenAppContextItem::iid;

std::vector<WideString> OfferToBuilders(TNodeBuilders& builders, TSysNode& node, bool subtree) {
  // List and generation are copied together and the lock is let go, because ExtendNode runs
  // builder code that may add nodes and so come back here. If ClearBuilders runs meanwhile, the
  // old generation noted below makes ServingBuilders ignore the note.
  std::vector<ComPtr<IpwSysNodeBuilder>> list;
  std::uint64_t generation;
  {
    std::lock_guard guard(builders.lock);
    list = builders.list;
    generation = builders.generation;
  }
  std::vector<ComPtr<TSysNode>> children;
  if (subtree) children = node.Children();  // a child a builder adds is offered as it joins
  std::vector<WideString> failures;
  const bool root = !node.Parent();
  for (const auto& b : list) {
    // A builder of the Sys node's kind is offered the root alone.
    GUID kind{};
    if (!root && Succeeded(b->GetKind(&kind)) && kind == kinds::kSysNodeBuilder) continue;
    // A builder does not say whether it took the node, so growth in the number of slices is the
    // sign. One that succeeds without adding a slice is not asked for properties later.
    const std::size_t before = node.Slices().size();
    HRESULT hr = b->ExtendNode(static_cast<IpwExtensibleSysNode*>(&node));
    if (node.Slices().size() > before) node.NoteServedBy(b.Get(), generation);
    // One builder's failure is only noted; the remaining builders and the nodes below still get
    // their turn.
    if (Failed(hr)) failures.push_back(node.FullNameText() + u": " + FailureText(hr));
  }
  for (const auto& c : children) {
    auto more = OfferToBuilders(builders, *c, true);
    failures.insert(failures.end(), more.begin(), more.end());
  }
  return failures;
}

// Links the node upwards only: the parent does not list it until ListChild or the extension
// overload does. The builder list is taken over from the parent, so a whole tree shares the one
// the manager gave the root. GUID_NULL as the key asks for a fresh one.
TSysNode::TSysNode(TSysNode* parent, WideStringView name, std::vector<OleVariant> args, const GUID& key)
    : AutoImplements({IpwScriptSysNode::iid}),
      parent_(parent),
      key_(key),
      builders_(parent ? parent->builders_ : nullptr) {
  if (key_ == GUID_NULL) OleCheck(CreateGuid(key_));
  life_ = std::make_shared<Life>();
  life_->node = this;
  name_ = WideString(name);
  properties_[keys::kNodeName] = ElementValue(MakeInvokeExpression(name, args).Get());
}

TSysNode::~TSysNode() {
  {
    // Cleared first, so no weak reference can reach the node while the rest of it is taken down.
    std::lock_guard guard(life_->lock);
    life_->node = nullptr;
  }
  std::lock_guard links(ParentLinks());
  // Children and extensions may be held by others and outlive this node. Their parent links are
  // plain pointers, so they are cut here, or Parent() would follow one to freed memory.
  for (auto& c : children_) c->parent_ = nullptr;
  for (auto& e : extensions_) e->parent_ = nullptr;
}

ComPtr<TSysNode> TSysNode::Parent() const {
  std::lock_guard links(ParentLinks());
  // The link itself is not counted, so the count is taken while the links are locked: the
  // destructor needs the same lock and cannot finish in between.
  if (!parent_ || !parent_->TryAddRef()) return nullptr;  // none, or one on its way out
  return ComPtr<TSysNode>::Attach(parent_);
}

// Puts the child in place in a fixed order. `prepare` fills it while it is not yet listed, so a
// thread that walks the children does not meet it half made. The builders see it after that, and
// their failures go to the shared list without undoing the addition.
ComPtr<TSysNode> TSysNode::ListChild(ComPtr<TSysNode> child, const std::function<void(TSysNode&)>& prepare) {
  if (prepare) prepare(*child);
  {
    std::lock_guard guard(lock_);
    children_.push_back(child);
  }
  if (builders_) {
    auto failures = OfferToBuilders(*builders_, *child, false);
    if (!failures.empty()) {
      std::lock_guard guard(builders_->lock);
      builders_->failures.insert(builders_->failures.end(), failures.begin(), failures.end());
    }
  }
  return child;
}

ComPtr<TSysNode> TSysNode::AddChild(WideStringView name, std::vector<OleVariant> args, const GUID& key,
                                    const std::function<void(TSysNode&)>& prepare) {
  auto child = MakeObject<TSysNode>(this, name, std::move(args), key);
  return ListChild(std::move(child), prepare);
}

// An empty resolver makes the node an ordinary one again.
void TSysNode::SetPending(std::function<void(TSysNode&)> resolver) {
  std::lock_guard guard(lock_);
  resolver_ = std::move(resolver);
  pending_ = static_cast<bool>(resolver_);
}

// Runs the resolver of a node that stands apart, one thread at a time. The pending flag is not
// cleared here but in AdoptChild, so a resolver that throws or finds no parent leaves the node
// pending, and the next call that needs its place tries again.
void TSysNode::ResolvePending() const {
  if (!pending_) return;
  std::lock_guard resolving(resolving_);
  if (!pending_) return;  // placed by another thread meanwhile
  std::function<void(TSysNode&)> resolver;
  {
    std::lock_guard guard(lock_);
    // A copy is run, because AdoptChild clears `resolver_` while the resolver is still on the
    // stack.
    resolver = resolver_;
  }
  if (!resolver) return;
  auto self = const_cast<TSysNode*>(this);
  ComPtr<TSysNode> keep(self);  // the resolver may drop the last other reference
  try {
    resolver(*self);
  } catch (const std::exception&) {
    // The node stays apart: its element or page is gone; asked again at the next call.
  }
}

// Gives a node that stood apart its place under this one. The node object, its key and its members
// stay, so references handed out earlier now reach the placed node. Name, builders and parent link
// are set before ListChild makes it visible and offers it to the builders.
ComPtr<TSysNode> TSysNode::AdoptChild(const ComPtr<TSysNode>& child, WideStringView name, std::vector<OleVariant> args,
                                      const std::function<void(TSysNode&)>& prepare) {
  {
    std::lock_guard guard(child->lock_);
    child->pending_ = false;
    child->resolver_ = nullptr;
    child->name_ = WideString(name);
    child->properties_[keys::kNodeName] = ElementValue(MakeInvokeExpression(name, args).Get());
    child->builders_ = builders_;
  }
  {
    std::lock_guard links(ParentLinks());
    child->parent_ = this;
  }
  return ListChild(std::move(child), prepare);
}

// Makes a nameless node that counts this one as its parent but is kept apart from the children: it
// is not offered to the builders here, and FullNameText passes over it.
ComPtr<TSysNode> TSysNode::AddExtension(const GUID& key) {
  auto ext = MakeObject<TSysNode>(this, u"", std::vector<OleVariant>{}, key);
  ext->ClearName();
  std::lock_guard guard(lock_);
  extensions_.push_back(ext);
  return ext;
}

void TSysNode::RemoveChild(TSysNode* child) {
  // Keeps the node alive after it leaves the list, so the flag and the link below can be set and
  // its last release, if this is it, comes after the node's lock is free.
  ComPtr<TSysNode> removed;
  {
    std::lock_guard guard(lock_);
    auto at = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.Get() == child; });
    if (at == children_.end()) return;
    removed = std::move(*at);
    children_.erase(at);
  }
  // Others may still hold the node, so being removed is a state of its own: InTree and the
  // built-in Exists turn False while calls on the node still work.
  removed->removed_ = true;
  std::lock_guard links(ParentLinks());
  removed->parent_ = nullptr;
}

bool TSysNode::InTree() const {
  if (removed_ || pending_) return false;  // a node apart is in the tree once placed
  // The flag is set on the removed node alone, so the ancestors are searched for it. If a browser
  // is removed, its page has no flag itself but finds the browser's and is out of the tree too. A
  // node without a parent counts as in the tree.
  for (auto p = Parent(); p; p = p->Parent())
    if (p->removed_) return false;
  return true;
}

void TSysNode::SetObjectType(const GUID& typeKey) {
  std::lock_guard guard(lock_);
  typeKey_ = typeKey;
}

void TSysNode::SetMappedName(WideStringView name, std::vector<OleVariant> args) {
  auto e = MakeInvokeExpression(name, args);
  std::lock_guard guard(lock_);
  mappedName_ = e;
}

void TSysNode::SetSecondName(WideStringView name, std::vector<OleVariant> args) {
  SetProperty(keys::kNodeSecondName, ElementValue(MakeInvokeExpression(name, args).Get()));
}

void TSysNode::SetProperty(const GUID& key, const OleVariant& value) {
  std::lock_guard guard(lock_);
  properties_[key] = value;
}

void TSysNode::SetContextObject(const GUID& key, IUnknown* object) {
  std::lock_guard guard(lock_);
  contextObjects_[key] = object;
}

// Drops what builders and the host attached to this node and all nodes below, while the nodes
// themselves stay listed. Everything is moved to locals under the lock and released after it,
// since a release can run foreign code that calls back.
void TSysNode::ReleaseAttachments() {
  std::map<GUID, ComPtr<IUnknown>> contexts, natives;
  ComPtr<IDispatch> defaultNative;
  ComPtr<IUnknown> pageContext;
  ComPtr<IDispatch> fallback;
  std::vector<ComPtr<TSysNode>> below;
  {
    std::lock_guard guard(lock_);
    // A call may be in a slice now: the slices wait in the retired ones, released below or by
    // the last such call's end.
    if (!slices_.empty()) {
      std::move(slices_.begin(), slices_.end(), std::back_inserter(retiredSlices_));
      slices_.clear();
      slicesRetired_.store(true, std::memory_order_relaxed);
    }
    // A route holds an index into `slices_`, so the two are emptied together.
    sliceRoutes_.clear();
    fallback = std::move(fallback_);
    contexts.swap(contextObjects_);
    natives.swap(natives_);
    defaultNative.Swap(defaultNative_);
    pageContext = std::move(pageContext_);
    below = children_;
    below.insert(below.end(), extensions_.begin(), extensions_.end());
  }
  // Released outside the lock: a slice's destructor may reach the tree.
  ReleaseRetiredSlices();
  contexts.clear();
  natives.clear();
  defaultNative = nullptr;
  pageContext = nullptr;
  // Works from the copied list, so no two nodes are locked at once on the way down.
  for (auto& node : below) node->ReleaseAttachments();
}

// Frees the retired slices once no call into this node is marked. It is tried by
// ReleaseAttachments itself and again by Invoke when a slice call returns, so slices that were
// busy at the first try go with a later one.
void TSysNode::ReleaseRetiredSlices() {
  // Declared outside the locked block, so the slices it takes over are destroyed after the lock is
  // free.
  std::vector<Slice> released;
  {
    std::lock_guard guard(lock_);
    // A call that started after the slices were retired reaches only slices added since;
    // counting it too only puts the release off to its end.
    if (retiredSlices_.empty() || AnyCallInFlight(this)) return;
    released.swap(retiredSlices_);
    slicesRetired_.store(false, std::memory_order_relaxed);
  }
  // Released outside the lock: a slice's destructor may reach the tree.
}

void TSysNode::ClearName() {
  std::lock_guard guard(lock_);
  properties_.erase(keys::kNodeName);
}

std::vector<ComPtr<TSysNode>> TSysNode::Children() const {
  std::lock_guard guard(lock_);
  return children_;
}

// The test runs with the node's lock held, over the real list, so it should be short and must not
// wait for another thread that needs this node. It sees only children listed already; no loader
// runs.
ComPtr<TSysNode> TSysNode::FindChild(const std::function<bool(const TSysNode&)>& test) const {
  std::lock_guard guard(lock_);
  for (const auto& c : children_)
    if (test(*c)) return c;
  return nullptr;
}

// Looks at the node first and then down each child in turn, over copies of the lists. The loaders
// are not run, so children not loaded yet are not found.
ComPtr<TSysNode> TSysNode::FindByKey(const GUID& key) {
  if (key_ == key) return ComPtr<TSysNode>(this);
  for (const auto& c : Children())
    if (auto found = c->FindByKey(key)) return found;
  return nullptr;
}

WideString TSysNode::FullNameText() const {
  ResolvePending();
  // The node and its ancestors, each counted while the name is built.
  std::vector<ComPtr<TSysNode>> line;
  // Collected from the node upwards, with each node held by a count, so that no node's lock is
  // held while its parent is fetched.
  for (ComPtr<TSysNode> n(const_cast<TSysNode*>(this)); n; n = n->Parent()) line.push_back(n);
  WideString full;
  for (const auto& n : line) {
    std::lock_guard guard(n->lock_);
    auto at = n->properties_.find(keys::kNodeName);
    if (at == n->properties_.end()) continue;
    auto e = QueryAs<IcvSyntaxCodeInvokeExpression>(at->second.Get().punkVal);
    if (!e) continue;
    WideString own = RenderInvokeName(e.Get(), kJavaScriptLanguageKey);
    // Each ancestor goes in front: for Sys, Browser and Page the text grows from Page to
    // Browser.Page to Sys.Browser.Page. Nodes without a name element add neither text nor a dot.
    full = full.empty() ? own : own + u"." + full;
  }
  return full;
}

HRESULT TSysNode::GetParent(IpwSysNode** parent) {
  ResolvePending();
  return SafeCall([&] {
    ComPtr<TSysNode> p = Parent();
    SetOut(parent, ComPtr<IpwSysNode>(p.Get()));
  });
}

HRESULT TSysNode::GetExtensionCount(std::int32_t* count) {
  ResolvePending();
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOutCount(count, extensions_);
  });
}

HRESULT TSysNode::GetExtension(std::int32_t index, IpwSysNode** extension) {
  ResolvePending();
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOutItem(extension, extensions_, index);
  });
}

// Remembers which builders serve this node. The pointers are uncounted and only ever compared, and
// the generation tells whether they still mean anything: after ClearBuilders a new builder could
// sit at an old one's address.
void TSysNode::NoteServedBy(IpwSysNodeBuilder* builder, std::uint64_t generation) {
  std::lock_guard guard(lock_);
  if (servedGeneration_ != generation) servedBy_.clear();
  servedGeneration_ = generation;
  if (std::find(servedBy_.begin(), servedBy_.end(), builder) == servedBy_.end()) servedBy_.push_back(builder);
}

std::vector<ComPtr<IpwSysNodeBuilder>> TSysNode::ServingBuilders() const {
  std::vector<ComPtr<IpwSysNodeBuilder>> serving;
  if (!builders_) return serving;
  std::vector<IpwSysNodeBuilder*> served;
  std::uint64_t generation;
  {
    std::lock_guard guard(lock_);
    served = servedBy_;
    generation = servedGeneration_;
  }
  std::lock_guard guard(builders_->lock);
  // Notes from before the last ClearBuilders are void, so such a node has no serving builders
  // until it is offered again.
  if (generation != builders_->generation) return serving;
  // Walking the shared list, not the node's notes, gives counted references and keeps the order in
  // which the builders were added.
  for (const auto& b : builders_->list)
    if (std::find(served.begin(), served.end(), b.Get()) != served.end()) serving.push_back(b);
  return serving;
}

bool TSysNode::PropertyIs(const GUID& key, WideStringView text) const {
  std::lock_guard guard(lock_);
  auto at = properties_.find(key);
  // Only a text property can match, and the comparison is exact, case included.
  return at != properties_.end() && at->second.Get().vt == VT_BSTR && BstrView(at->second.Get().bstrVal) == text;
}

// Looks in three places: the node's own properties, then the builders that serve it, then Null. A
// provider that answers VT_EMPTY has nothing to say and the next is asked, while a provider that
// fails ends the search and fails the call.
HRESULT TSysNode::GetPropertyValue(const GUID& key, VARIANT* value) {
  if (pending_) {  // what it holds itself answers; its name and the builders' wait for its place
    bool held = false;
    {
      std::lock_guard guard(lock_);
      // The name is left out because adoption replaces it, so an answer given before that would be
      // stale.
      held = key != keys::kNodeName && properties_.count(key) != 0;
    }
    if (!held) ResolvePending();
  }
  return SafeCall([&] {
    {
      std::lock_guard guard(lock_);
      auto at = properties_.find(key);
      if (at != properties_.end()) {
        const VARIANT& v = at->second.Get();
        if (v.vt == VT_UNKNOWN)
          if (auto e = QueryAs<IcvSyntaxCodeInvokeExpression>(v.punkVal))
            return SetOut(value, ElementValue(CopyNameElement(e.Get()).Get()));
        return SetOut(value, at->second);
      }
    }
    // Asked without the node's lock: a provider reads the node back.
    for (const auto& builder : ServingBuilders()) {
      auto provider = QueryAs<IpwSysNodePropertyProvider>(builder.Get());
      if (!provider) continue;
      OleVariant answer;
      OleCheck(provider->GetNodeProperty(static_cast<IpwSysNodeEx*>(this), key, answer.Ptr()));
      if (answer.Type() != VT_EMPTY) return SetOut(value, answer);
    }
    SetOut(value, OleVariant::Null());
  });
}

HRESULT TSysNode::GetMappedNameElement(IcvSyntaxCodeInvokeExpression** element) {
  ResolvePending();
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOut(element, mappedName_ ? CopyNameElement(mappedName_.Get()) : nullptr);
  });
}

// Takes the lock that LoadChildren holds, so a loader is not replaced by another thread while it
// runs.
void TSysNode::SetChildLoader(ChildLoader loader) {
  std::lock_guard loading(childLoading_);
  childLoader_ = std::move(loader);
}

void TSysNode::LoadChildren(bool refresh) {
  std::lock_guard loading(childLoading_);
  // A loader may itself ask this node for its children, which leads back here through
  // GetChildCount or Child. The flag ends that inner call at once, and it answers with the
  // children listed so far.
  if (!childLoader_ || loadingChildren_) return;
  loadingChildren_ = true;
  try {
    childLoader_(*this, refresh);
  } catch (const std::exception&) {
    // The children stay as they were (a page that went away, a closed engine).
  }
  loadingChildren_ = false;
}

// Reorders the list without touching the node's parent link or offering it to the builders again.
// A node that is not a child here is ignored.
void TSysNode::MoveChild(TSysNode* child, std::size_t index) {
  std::lock_guard guard(lock_);
  auto at = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.Get() == child; });
  if (at == children_.end()) return;
  ComPtr<TSysNode> moved = std::move(*at);
  children_.erase(at);
  // The index counts in the list without the moved child: moving A to 1 in A, B, C leaves B, C and
  // gives B, A, C. An index past the end puts the child last.
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(std::min(index, children_.size())),
                   std::move(moved));
}

HRESULT TSysNode::GetChildren(IpwSysNodeIterator** children) {
  ResolvePending();
  LoadChildren(false);
  return SafeCall([&] { SetOut(children, MakeObject<TNodeIterator>(Children())); });
}

// Needs no placing: the key is settled in the constructor and survives adoption, so a node that
// stands apart can already give it.
HRESULT TSysNode::GetKey(GUID* key) {
  return SafeCall([&] { SetOutValue(key, key_); });
}

HRESULT TSysNode::GetNodeKey(GUID* key) { return GetKey(key); }

HRESULT TSysNode::GetChildCount(std::int32_t* count) {
  ResolvePending();
  LoadChildren(false);
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOutCount(count, children_);  // counted without a copy of the list
  });
}

// Reports success even if the loader threw a standard exception, because LoadChildren keeps the
// old children in that case.
HRESULT TSysNode::Refresh() {
  ResolvePending();
  ++refreshes_;
  LoadChildren(true);
  return S_OK;
}

HRESULT TSysNode::GetObjectTypeKey(GUID* typeKey) {
  ResolvePending();
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOutValue(typeKey, typeKey_);
  });
}

// Despite its name this gives a weak reference to the node, not the node: calling Resolve on that
// object later yields the node if it still lives and is in the tree.
HRESULT TSysNode::Resolve(IUnknown** reference) {
  return SafeCall([&] { SetOut(reference, ComPtr<IUnknown>(MakeObject<TNodeWeakReference>(life_)->Identity())); });
}

HRESULT TSysNode::GetNameText(BSTR* name) { return get_Name(name); }

void TSysNode::SetNativeObject(const GUID& kind, IUnknown* object) {
  // The default object's IDispatch is asked for once here, not on every late-bound call.
  ComPtr<IDispatch> dispatch = kind == GUID_NULL && object ? QueryAs<IDispatch>(object) : nullptr;
  std::lock_guard guard(lock_);
  if (object)
    natives_[kind] = object;
  else
    natives_.erase(kind);
  // The old default leaves through `dispatch`, which was declared before the guard and so is
  // released only after the lock is free. An object without IDispatch, or a null one, leaves the
  // node with no default.
  if (kind == GUID_NULL) defaultNative_.Swap(dispatch);
}

// Hides interfaces the node could not serve, so a caller that queries one learns at once whether
// it applies. A node without a window handle does not answer the window interfaces, for example,
// and one without process data is not a process. The checks come after ResolvePending, because
// placing the node may fill in just these fields.
void* TSysNode::GetInterface(const IID& riid) noexcept {
  // A node that stands apart answers the interfaces that reach its own members and properties;
  // any other one is answered as the placed node answers it.
  if (pending_ && riid != IUnknown::iid && riid != IDispatch::iid && riid != IpwSysNode::iid &&
      riid != IpwScriptSysNode::iid && riid != IpwSysNodeEx::iid)
    ResolvePending();
  if ((riid == IpwSysObjectWindow::iid || riid == IpwSysWindowActions::iid) && windowHandle_ == 0) return nullptr;
  if (riid == IpwSysObjectProcess::iid && !isProcess_) return nullptr;
  // INT32_MIN marks a node that has no wait timeout, so 0 and negative values remain real
  // settings.
  if (riid == IpwWaitTimeoutValue::iid && waitTimeout_ == INT32_MIN) return nullptr;
  if (riid == IpwSysObjectControlWithPivotWindow::iid && pivotWindow_ == 0) return nullptr;
  if (riid == IpwSysNodeInvoke::iid && !DefaultNativeDispatch()) return nullptr;
  if (riid == IpwSysNodeElementSearch::iid) {
    std::lock_guard guard(lock_);
    if (!elementSearch_) return nullptr;
  }
  return AutoImplements::GetInterface(riid);
}

void TSysNode::SetInterfaceObject(const IID& iid, IUnknown* object) {
  std::lock_guard guard(lock_);
  if (object) interfaceObjects_[iid] = ComPtr<IUnknown>(object);
  else interfaceObjects_.erase(iid);
}

// Forwards an interface the node lacks to the object registered for it. The reference is taken
// under the lock and the query made outside it, as the object may call the node back.
HRESULT TSysNode::QueryMissingInterface(const IID& riid, void** ppv) noexcept {
  ComPtr<IUnknown> object;
  {
    std::lock_guard guard(lock_);
    auto at = interfaceObjects_.find(riid);
    if (at == interfaceObjects_.end()) return E_NOINTERFACE;
    object = at->second;
  }
  return object->QueryInterface(riid, ppv);
}

// Gives out a counted copy, so the native object survives a call into it even if SetNativeObject
// replaces it meanwhile.
ComPtr<IDispatch> TSysNode::DefaultNativeDispatch() const {
  std::lock_guard guard(lock_);
  return defaultNative_;
}

HRESULT TSysNode::GetNativeIDsOfNames(const GUID& iid, const char16_t* const* names, std::uint32_t count,
                                      std::uint32_t locale, std::int32_t* dispIds) {
  auto native = DefaultNativeDispatch();
  if (!native) return DISP_E_UNKNOWNNAME;
  return native->GetIDsOfNames(iid, names, count, locale, dispIds);
}

void TSysNode::SetElementSearch(ElementSearch search) {
  std::lock_guard guard(lock_);
  elementSearch_ = std::move(search);
}

// Hands the search to the function set for this node. E_NOTIMPL means the search cannot serve the
// request, either because there is none or because it answered nothing, which differs from success
// with an empty iterator. Null texts reach the function as empty views.
HRESULT TSysNode::FindElementCandidates(BSTR property, BSTR text, BSTR tag, std::int32_t maxCount,
                                        IpwSysNodeIterator** candidates, VARIANT_BOOL* complete) {
  if (!candidates || !complete) return E_POINTER;
  *candidates = nullptr;
  *complete = VARIANT_FALSE;
  ElementSearch search;
  {
    std::lock_guard guard(lock_);
    search = elementSearch_;
  }
  if (!search) return E_NOTIMPL;
  // Kept outside the first SafeCall so that "no answer" can be told from a thrown failure before
  // the iterator is made.
  std::optional<ElementCandidates> found;
  const HRESULT hr = SafeCall([&] {
    found = search(*this, property ? BstrView(property) : WideStringView(), text ? BstrView(text) : WideStringView(),
                   tag ? BstrView(tag) : WideStringView(), maxCount);
  });
  if (Failed(hr)) return hr;
  if (!found) return E_NOTIMPL;
  return SafeCall([&] {
    SetOut(candidates, MakeObject<TNodeIterator>(std::move(found->nodes)));
    *complete = ToWordBool(found->complete);
  });
}

HRESULT TSysNode::InvokeNative(std::int32_t dispId, const GUID& iid, std::uint32_t locale, std::uint16_t flags,
                               DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, std::uint32_t* argError) {
  auto native = DefaultNativeDispatch();
  if (!native) return DISP_E_MEMBERNOTFOUND;
  return native->Invoke(dispId, iid, locale, flags, params, result, exception, argError);
}

HRESULT TSysNode::GetHandle(std::int32_t* handle) {
  ResolvePending();
  return SafeCall([&] { SetOutValue<std::int32_t>(handle, windowHandle_); });
}

HRESULT TSysNode::GetPivotWindow(std::int32_t* handle) {
  ResolvePending();
  return SafeCall([&] { SetOutValue<std::int32_t>(handle, pivotWindow_); });
}

// Keys are kept in the order they come, repeated ones included.
HRESULT TSysNode::SetContextKey(const GUID& key) {
  std::lock_guard guard(lock_);
  contextKeys_.push_back(key);
  return S_OK;
}

void TSysNode::SetPageContext(IUnknown* context) {
  std::lock_guard guard(lock_);
  pageContext_ = context;
}

// Called with `lock_` held. A page context set explicitly goes before one stored under the
// context-table key.
ComPtr<IUnknown> TSysNode::PageContextLocked() const {
  if (pageContext_) return pageContext_;
  auto at = contextObjects_.find(kContextTableKey);
  return at == contextObjects_.end() ? nullptr : at->second;
}

namespace {

// The call information of an object whose type the context tells: the type as its name.
class TNodeCallInformation final : public Implements<ComObject, IpwObjectCallInformation> {
 public:
  // The other answers are fixed: there are no parameters, so GetParamCount gives 0 and
  // GetParamName fails for any index after clearing its out value.
  explicit TNodeCallInformation(WideString name) : name_(std::move(name)) {}
  HRESULT GetFirstFlag(VARIANT_BOOL* flag) override {
    return SafeCall([&] { SetOutBool(flag, true); });
  }
  HRESULT GetName(BSTR* name) override {
    return SafeCall([&] { SetOut(name, name_); });
  }
  HRESULT GetSecondFlag(VARIANT_BOOL* flag) override {
    return SafeCall([&] { SetOutBool(flag, false); });
  }
  HRESULT GetParamCount(std::int32_t* count) override {
    return SafeCall([&] { SetOutValue(count, 0); });
  }
  HRESULT GetParamName(std::int32_t, BSTR* name) override {
    if (name) *name = nullptr;
    return E_INVALIDARG;
  }

 private:
  WideString name_;
};

}  // namespace

// Makes call information named after the object type the page context tells. No context, one of
// another kind or an empty type text is not an error: the answer is nil with success.
HRESULT TSysNode::GetNodeCallInformation(IUnknown** information) {
  ResolvePending();
  return SafeCall([&] {
    CheckOut(information);
    *information = nullptr;
    ComPtr<IUnknown> context;
    {
      std::lock_guard guard(lock_);
      // Only the reference is taken under the lock; GetObjectType runs later without it, since the
      // context may reach back to the node.
      context = PageContextLocked();
    }
    auto typed = QueryAs<IpwObjectContext2>(context.Get());
    if (!typed) return;
    BString text;
    OleVariant value;
    VARIANT_BOOL found = VARIANT_FALSE;
    SafeCallCheck(typed->GetObjectType(text.Put(), value.Put(), &found));
    if (!found || text.View().empty()) return;
    ComPtr<IpwObjectCallInformation> made = MakeObject<TNodeCallInformation>(WideString(text.View()));
    *information = ComPtr<IUnknown>(made.Get()).Detach();
  });
}

HRESULT TSysNode::GetNativeContextObject(IUnknown** object) {
  ResolvePending();
  return SafeCall([&] {
    CheckOut(object);
    *object = nullptr;
    ComPtr<IUnknown> context;
    {
      std::lock_guard guard(lock_);
      context = PageContextLocked();
    }
    auto typed = QueryAs<IpwObjectContext2>(context.Get());
    if (!typed) return;
    ComPtr<IDispatch> native;
    // The context works its object out at each ask, so two calls can give different objects, for
    // instance after a page has loaded a new document.
    SafeCallCheck(typed->GetObject(native.Put()));
    *object = ComPtr<IUnknown>(native.Get()).Detach();
  });
}

HRESULT TSysNode::GetPageContext(IUnknown** context) {
  ResolvePending();
  return SafeCall([&] {
    CheckOut(context);
    std::lock_guard guard(lock_);
    *context = ComPtr<IUnknown>(PageContextLocked()).Detach();
  });
}

std::vector<GUID> TSysNode::ContextKeys() const {
  std::lock_guard guard(lock_);
  return contextKeys_;
}

std::vector<TSysNode::Slice> TSysNode::Slices() const {
  std::lock_guard guard(lock_);
  return slices_;
}

// An object registered for the kind always wins. Without one the node stands in for itself where
// it can, under the context-table key, the process kind or the window kind, and otherwise the
// answer is nil.
HRESULT TSysNode::GetNativeObject(const GUID& kind, IUnknown** object) {
  ResolvePending();
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    auto at = natives_.find(kind);
    // A node with a page context is its own native context under the context-table key.
    if (at == natives_.end() && kind == kContextTableKey && PageContextLocked())
      return SetOut(object, ComPtr<IUnknown>(static_cast<IpwNativeContext*>(this)));
    // A process node is its own process object under the process kind.
    if (at == natives_.end() && isProcess_ && kind == kinds::kProcessNode)
      return SetOut(object, ComPtr<IUnknown>(static_cast<IpwSysObjectProcess*>(this)));
    // A window node is its own window object under the window kind.
    if (at == natives_.end() && windowHandle_ != 0 && kind == kinds::kWindowNode)
      return SetOut(object, ComPtr<IUnknown>(static_cast<IpwSysObjectWindow*>(this)));
    SetOut(object, at == natives_.end() ? nullptr : at->second);
  });
}

// Adds a slice, an object whose members late-bound callers then see as the node's own. It must
// answer IDispatch, because GetIDsOfNames and Invoke reach it only that way.
HRESULT TSysNode::AddExtension(const GUID& iid, IUnknown* slice, const GUID& group, std::int32_t tag) {
  ResolvePending();
  return SafeCall([&] {
    auto dispatch = QueryAs<IDispatch>(slice);
    if (!dispatch) throw EOleSysError(u"A slice must answer IDispatch", E_INVALIDARG);
    // Attached before it is listed and without the node's lock: a slice that refuses the node is
    // never listed, and one that reads the node while attaching does not block.
    if (auto attach = QueryAs<IpwNodeSlice>(slice))
      OleCheck(attach->AttachNode(static_cast<IpwSysNodeEx*>(this)));
    std::lock_guard guard(lock_);
    slices_.push_back({iid, dispatch, group, tag});
  });
}

namespace {

// The one copy of a member name that every node's member of that name points to. The set only
// grows: its names are those the host gives its nodes' members (its own, and the text properties
// its element helpers name), a few dozen. It is never destroyed, as nodes may outlive other
// statics.
const WideString* SharedMemberName(WideStringView name) {
  static std::mutex mutex;
  static auto* names = new std::unordered_set<WideString>();
  std::lock_guard lock(mutex);
  // The elements of an unordered_set keep their address when it rehashes, so the pointer stays
  // valid as more names come in.
  return &*names->emplace(name).first;
}

}  // namespace

// Gives the index of the first member with the name, or `members_.size()` when there is none.
// Callers hold `lock_` and must test for that value.
std::size_t TSysNode::FindMemberLocked(WideStringView name) const {
  std::size_t i = 0;  // (a name in its own case, as scripts mostly give it, needs no case folding)
  while (i < members_.size() && *members_[i].name != name && !SameTextIgnoringCase(*members_[i].name, name)) ++i;
  return i;
}

// A new member goes to the end and none is ever removed, so an index, and the DISPID made from it,
// stays good for the node's life.
std::size_t TSysNode::FindOrAddMemberLocked(WideStringView name) {
  const std::size_t i = FindMemberLocked(name);
  if (i == members_.size()) members_.push_back({SharedMemberName(name), OleVariant(), nullptr});
  return i;
}

void TSysNode::SetMemberValue(WideStringView name, const OleVariant& value) {
  std::lock_guard guard(lock_);
  const std::size_t i = FindOrAddMemberLocked(name);
  members_[i].value = value;
  // Setting a value turns a computed member or a method into plain data, and it stops being live.
  members_[i].function = nullptr;
  members_[i].method = false;
  SetMemberLiveLocked(i, false);
}

void TSysNode::SetFunctionMember(WideStringView name, MemberFunction function, bool method) {
  std::lock_guard guard(lock_);
  const std::size_t i = FindOrAddMemberLocked(name);
  // Held by a shared pointer so that InvokeMember can take it under the lock and run it after,
  // even if the member is given another function meanwhile. An empty function leaves a plain
  // member with the value it had.
  members_[i].function = function ? std::make_shared<const MemberFunction>(std::move(function)) : nullptr;
  members_[i].method = method;
  SetMemberLiveLocked(i, false);
}

void TSysNode::SetMember(WideStringView name, MemberFunction function) {
  SetFunctionMember(name, std::move(function), false);
}

void TSysNode::SetMethod(WideStringView name, MemberFunction function) {
  SetFunctionMember(name, std::move(function), true);
}

void TSysNode::YieldToSlices(WideStringView name) {
  std::lock_guard guard(lock_);
  members_[FindOrAddMemberLocked(name)].yieldsToSlices = true;
}

void TSysNode::SetLiveMember(WideStringView name, MemberFunction function) {
  SetMember(name, std::move(function));
  std::lock_guard guard(lock_);
  // SetMember has just cleared the live mark and let the lock go, so the mark is set in a second
  // step. The member is sure to be found, since members are not removed.
  SetMemberLiveLocked(FindMemberLocked(name), true);
}

void TSysNode::SetMemberLiveLocked(std::size_t index, bool live) {
  // The property is written anew only when the mark really changes, which spares plain member
  // updates the work of joining the names.
  if (members_[index].live == live) return;
  members_[index].live = live;
  WriteLiveMembersLocked();
}

// Publishes the names of live members as one text property, each followed by a semicolon: live
// members title and url and a fallback name size give "title;url;size;". Callers hold `lock_`.
void TSysNode::WriteLiveMembersLocked() {
  WideString names;
  for (const auto& m : members_)
    if (m.live) names += *m.name + u";";
  for (const auto& name : fallbackNames_) names += name + u";";
  properties_[keys::kLiveMembers] = OleVariant(names);
}

OleVariant TSysNode::MemberValue(WideStringView name) const {
  std::lock_guard guard(lock_);
  const std::size_t i = FindMemberLocked(name);
  return i == members_.size() ? OleVariant() : members_[i].value;
}

void TSysNode::SetProcess(std::int32_t id, WideStringView name, WideStringView commandLine, WideStringView path) {
  std::lock_guard guard(lock_);
  isProcess_ = true;
  processId_ = id;
  processName_ = WideString(name);
  commandLine_ = WideString(commandLine);
  // A process without a path reports its name there, so GetPath is not empty as long as a name was
  // given.
  processPath_ = WideString(path.empty() ? name : path);
}

HRESULT TSysNode::GetProcessId(std::int32_t* id) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOutValue<std::int32_t>(id, processId_);
  });
}

HRESULT TSysNode::GetProcessName(BSTR* name) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOut(name, processName_);
  });
}

HRESULT TSysNode::GetCommandLine(BSTR* commandLine) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOut(commandLine, commandLine_);
  });
}

HRESULT TSysNode::GetPath(BSTR* path) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOut(path, processPath_);
  });
}

void TSysNode::SetWindowActionHandler(std::function<void(WideStringView)> handler) {
  std::lock_guard guard(lock_);
  windowActionHandler_ = std::move(handler);
}

// Notes the action and then tells the handler, outside the lock. The note carries the wait timeout
// in force, the handler's text does not: Close(500) under a timeout of 2000 is kept as "close 500
// 2000" and handed on as "close 500".
void TSysNode::RecordWindowAction(WideStringView action) {
  std::function<void(WideStringView)> handler;
  {
    std::lock_guard guard(lock_);
    WideString entry(action);
    if (waitTimeout_ != INT32_MIN) entry += u" " + IntToWide(waitTimeout_.load());
    windowActions_.push_back(std::move(entry));
    handler = windowActionHandler_;
  }
  if (handler) handler(action);
}

std::vector<WideString> TSysNode::WindowActions() const {
  std::lock_guard guard(lock_);
  return windowActions_;
}

HRESULT TSysNode::Activate() {
  return SafeCall([&] { RecordWindowAction(u"activate"); });
}

HRESULT TSysNode::Restore() {
  return SafeCall([&] { RecordWindowAction(u"restore"); });
}

HRESULT TSysNode::Close(std::int32_t waitTime) {
  return SafeCall([&] { RecordWindowAction(u"close " + IntToWide(waitTime)); });
}

HRESULT TSysNode::GetValue(std::int32_t* value) {
  return SafeCall([&] { SetOutValue<std::int32_t>(value, waitTimeout_.load()); });
}

// Setting a value also makes the node answer the timeout interface from then on, except for
// INT32_MIN, which stands for no timeout.
HRESULT TSysNode::SetValue(std::int32_t value) {
  waitTimeout_ = value;
  return S_OK;
}

// Runs one of the node's own members, or the built-in Exists when the index is SIZE_MAX. Under the
// lock it only decides and copies; functions, readers and writers run after the lock is free.
// Exceptions become DISP_E_EXCEPTION, with the details in `excepInfo` if the caller gave one.
HRESULT TSysNode::InvokeMember(std::size_t index, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* excepInfo) {
  const std::uint32_t count = params ? params->cArgs : 0;
  std::vector<OleVariant> args;
  for (std::uint32_t i = 0; i < count; ++i) {
    // DISPPARAMS holds arguments last first, so a call f(1, 2) arrives as 2, 1 and is turned round
    // here. For a put the new value sits in the first slot, and so ends up as `args.back()`.
    const VARIANT& slot = params->rgvarg[count - 1 - i];
    OleVariant v;
    const VARIANT* at = &slot;
    while (at->vt == (VT_BYREF | VT_VARIANT) && at->pvarVal) at = at->pvarVal;
    if (Failed(VariantCopyInd(v.Put(), at))) return DISP_E_TYPEMISMATCH;
    args.push_back(std::move(v));
  }
  try {
    OleVariant answer;
    std::shared_ptr<const MemberFunction> function;
    ValueWriter writer;
    ValueReader reader;
    WideString writtenName;
    {
      std::lock_guard guard(lock_);
      if (index == SIZE_MAX) {
        answer = OleVariant(InTree());
      } else {
        Member& m = members_[index];
        // A method runs only when called: a read makes a script see a function, a put has no target.
        if (m.function && m.method && !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        // Only a member without a function takes a put here. One with a function, unless it is a
        // method, has the function called with the new value as its last argument.
        if (!m.function && (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && !args.empty()) {
          if (!valueWriter_) {
            m.value = args.back();
            return S_OK;
          }
          writer = valueWriter_;
          writtenName = *m.name;
        }
        function = m.function;
        if (!function) {
          answer = m.value;
          if (valueReader_) {
            reader = valueReader_;
            writtenName = *m.name;
          }
        }
      }
    }
    if (reader) {
      // Asked outside the lock (the reader may call the page); members are never removed.
      if (std::optional<OleVariant> read = reader(writtenName)) {
        std::lock_guard guard(lock_);
        members_[index].value = *read;
        answer = std::move(*read);
      }
    }
    if (writer) {
      // Written outside the lock (the writer may call the page); members are never removed.
      OleVariant kept = writer(writtenName, args.back());
      std::lock_guard guard(lock_);
      members_[index].value = std::move(kept);
      return S_OK;
    }
    if (function) answer = (*function)(args);
    if (result) {
      // VariantClear looks at the old content, so `result` must come in initialised. A null
      // `result` means the caller wants no answer, and the value is dropped.
      VariantClear(result);
      *result = answer.Detach();
    }
    return S_OK;
  } catch (const EOleSysError& e) {
    if (excepInfo) {
      ClearExcepInfo(*excepInfo);
      // The message and the error code go to the caller through `excepInfo`, since the HRESULT
      // itself says only that an exception took place.
      excepInfo->bstrDescription = SysAllocString(e.Message());
      excepInfo->scode = e.ErrorCode();
    }
    return DISP_E_EXCEPTION;
  } catch (const std::exception&) {
    if (excepInfo) {
      ClearExcepInfo(*excepInfo);
      excepInfo->scode = E_UNEXPECTED;
    }
    return DISP_E_EXCEPTION;
  }
}

// Finds a name in a fixed order: the script node's own members, the node's members, Exists, the
// slices, a member that yields to slices, and last the fallback. The first that knows the name
// wins, and the DISPID it gets lies in a range that tells Invoke where to send the call.
HRESULT TSysNode::GetIDsOfNames(const IID& riid, const char16_t* const* names, std::uint32_t count, LCID lcid,
                                DISPID* dispIds) {
  HRESULT own = TCVAAutoIntfObject::GetIDsOfNames(riid, names, count, lcid, dispIds);
  if (pending_) {
    // A node that stands apart answers its own members; the script node's members (Name,
    // FullName, Parent, ...), "Exists", the slices' and the fallback's wait for its place.
    bool ownMember = false;
    if (Failed(own) && count > 0 && names) {
      std::lock_guard guard(lock_);
      const std::size_t i = FindMemberLocked(names[0]);
      ownMember = i < members_.size() && !members_[i].yieldsToSlices;
      // Members are never removed and a name's first member stays its first: found once.
      if (ownMember && dispIds) {
        dispIds[0] = kMemberDispIdBase + static_cast<DISPID>(i);
        return S_OK;
      }
    }
    if (!ownMember) ResolvePending();
  }
  if (Succeeded(own) || count == 0 || !names || !dispIds) return own;
  // A member that yields to slices answers only when no slice does (members are never removed,
  // so its index stays valid while the slices are asked).
  std::size_t yielding = SIZE_MAX;
  {
    std::lock_guard guard(lock_);
    if (const std::size_t i = FindMemberLocked(names[0]); i < members_.size()) {
      if (!members_[i].yieldsToSlices) {
        dispIds[0] = kMemberDispIdBase + static_cast<DISPID>(i);
        return S_OK;
      }
      // Remembered, not answered yet: a slice may still take the name, and only if none does is
      // this member used.
      yielding = i;
    } else if (SameTextIgnoringCase(names[0], u"Exists")) {
      dispIds[0] = kExistsDispId;
      return S_OK;
    }
  }
  // The copy holds a reference to each slice, so they can be asked without the node's lock even
  // while ReleaseAttachments takes them away.
  std::vector<Slice> slices = Slices();
  for (std::size_t i = 0; i < slices.size(); ++i) {
    if (Failed(slices[i].dispatch->GetIDsOfNames(riid, names, count, lcid, dispIds))) continue;
    std::lock_guard guard(lock_);
    // Two slices may use the same DISPID for different things, so the pair of slice index and its
    // own id is what counts. The position of the pair gives the id handed out: the third route
    // becomes kSliceDispIdBase + 2, and asking for the same member again finds the same route.
    std::pair<std::size_t, DISPID> route{i, dispIds[0]};
    auto at = std::find(sliceRoutes_.begin(), sliceRoutes_.end(), route);
    if (at == sliceRoutes_.end()) at = sliceRoutes_.insert(sliceRoutes_.end(), route);
    dispIds[0] = kSliceDispIdBase + static_cast<DISPID>(at - sliceRoutes_.begin());
    return S_OK;
  }
  if (yielding != SIZE_MAX) {
    dispIds[0] = kMemberDispIdBase + static_cast<DISPID>(yielding);
    return S_OK;
  }
  ComPtr<IDispatch> fallback;
  {
    std::lock_guard guard(lock_);
    fallback = fallback_;
  }
  if (!fallback) return own;
  // Asked without the node's lock: the fallback may call the page.
  const HRESULT hr = fallback->GetIDsOfNames(riid, names, count, lcid, dispIds);
  if (Failed(hr)) return hr;
  std::lock_guard guard(lock_);
  // Maps the fallback's id to a position, so a name asked for twice gets the same DISPID and names
  // that share an id share an entry.
  auto at = fallbackEntries_.find(dispIds[0]);
  if (at == fallbackEntries_.end()) {
    at = fallbackEntries_.emplace(dispIds[0], fallbackRoutes_.size()).first;
    fallbackRoutes_.push_back(dispIds[0]);
  }
  // What the fallback answers is read at each call: a live member, which searches leave out.
  const WideString name(names[0]);
  if (std::none_of(fallbackNames_.begin(), fallbackNames_.end(),
                   [&](const WideString& n) { return SameTextIgnoringCase(n, name); })) {
    fallbackNames_.push_back(name);
    WriteLiveMembersLocked();
  }
  dispIds[0] = kFallbackDispIdBase + static_cast<DISPID>(at->second);
  return S_OK;
}

// From then on a read of a plain member asks the reader first; members with a function are not
// affected.
void TSysNode::SetValueReader(ValueReader reader) {
  std::lock_guard guard(lock_);
  valueReader_ = std::move(reader);
}

void TSysNode::SetValueWriter(ValueWriter writer) {
  std::lock_guard guard(lock_);
  valueWriter_ = std::move(writer);
}

void TSysNode::SetMemberFallback(IDispatch* object) {
  std::lock_guard guard(lock_);
  fallback_ = ComPtr<IDispatch>(object);
}

// Sends a call where the DISPID's range points: Exists, the fallback, the node's own members, a
// slice, or the script node's members for the rest. GetIDsOfNames hands out these ids, so a change
// to a range has to be made in both methods.
HRESULT TSysNode::Invoke(DISPID dispId, const IID& riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excepInfo, std::uint32_t* argErr) {
  // A node apart answers the reads of its own members; a put (which its place's value writer
  // takes to what the node stands for) and anything else wait for its place.
  if (pending_ && (!(dispId >= kMemberDispIdBase && dispId < kSliceDispIdBase) ||
                   (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))))
    ResolvePending();
  if (dispId == kExistsDispId) return InvokeMember(SIZE_MAX, flags, params, result, excepInfo);
  // Must stand before the slice test below, which has no upper bound and would take these ids for
  // slice routes.
  if (dispId >= kFallbackDispIdBase && dispId < kExistsDispId) {
    ComPtr<IDispatch> fallback;
    DISPID own = DISPID_UNKNOWN;
    {
      std::lock_guard guard(lock_);
      const auto entry = static_cast<std::size_t>(dispId - kFallbackDispIdBase);
      if (!fallback_ || entry >= fallbackRoutes_.size()) return DISP_E_MEMBERNOTFOUND;
      fallback = fallback_;
      // Translated back to the id the fallback gave, as the number the caller holds is the node's
      // own. The call itself goes out with the lock free.
      own = fallbackRoutes_[entry];
    }
    return fallback->Invoke(own, riid, lcid, flags, params, result, excepInfo, argErr);
  }
  if (dispId >= kMemberDispIdBase && dispId < kSliceDispIdBase) {
    std::size_t index = static_cast<std::size_t>(dispId - kMemberDispIdBase);
    {
      std::lock_guard guard(lock_);
      if (index >= members_.size()) return DISP_E_MEMBERNOTFOUND;
    }
    return InvokeMember(index, flags, params, result, excepInfo);
  }
  if (dispId >= kSliceDispIdBase) {
    IDispatch* slice = nullptr;
    DISPID sliceId = 0;
    std::optional<InFlightMark> mark;
    ComPtr<IDispatch> held;  // only when the thread has no mark left
    {
      std::lock_guard guard(lock_);
      auto entry = static_cast<std::size_t>(dispId - kSliceDispIdBase);
      if (entry < sliceRoutes_.size()) {
        slice = slices_[sliceRoutes_[entry].first].dispatch.Get();
        sliceId = sliceRoutes_[entry].second;
        // The mark is made while the lock is held, so the slice cannot be retired and released
        // between the lookup and the call. If this thread's marks are used up, a counted reference
        // does the same job at a higher cost.
        if (!mark.emplace(this).Marked()) held = slice;
      }
    }
    if (slice) {
      const HRESULT hr = slice->Invoke(sliceId, riid, lcid, flags, params, result, excepInfo, argErr);
      // Cleared before the check that follows: with its own mark still set, this call would count
      // as in flight and ReleaseRetiredSlices would leave the slices where they are.
      mark.reset();
      if (slicesRetired_.load(std::memory_order_acquire)) ReleaseRetiredSlices();
      return hr;
    }
  }
  return TCVAAutoIntfObject::Invoke(dispId, riid, lcid, flags, params, result, excepInfo, argErr);
}

HRESULT TSysNode::GetContextObject(const GUID& key, IUnknown** object) {
  ResolvePending();
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    auto at = contextObjects_.find(key);
    SetOut(object, at == contextObjects_.end() ? nullptr : at->second);
  });
}

HRESULT TSysNode::Highlight() {
  highlighted_ = true;
  // Counts the calls, and ResetHighlight does not set it back, so a highlight that has ended can
  // still be seen to have happened.
  ++highlights_;
  return S_OK;
}
HRESULT TSysNode::SetHighlight(std::int32_t value) {
  std::lock_guard guard(highlightLock_);
  highlightValues_.push_back(value);
  return S_OK;
}
std::vector<std::int32_t> TSysNode::HighlightValues() const {
  std::lock_guard guard(highlightLock_);
  return highlightValues_;
}
HRESULT TSysNode::GetMappedName(BSTR* name) {
  ResolvePending();
  return SafeCall([&] {
    ComPtr<IcvSyntaxCodeInvokeExpression> element;
    {
      std::lock_guard guard(lock_);
      element = mappedName_;
    }
    SetOut(name, RenderInvokeName(element.Get(), kJavaScriptLanguageKey));
  });
}
// Reads the flag Highlight sets and ResetHighlight clears; the values passed to SetHighlight play
// no part in it.
HRESULT TSysNode::IsHighlighted(VARIANT_BOOL* result) {
  return SafeCall([&] { SetOutValue<VARIANT_BOOL>(result, ToWordBool(highlighted_)); });
}
HRESULT TSysNode::ResetHighlight() {
  highlighted_ = false;
  return S_OK;
}

HRESULT TSysNode::get_Name(BSTR* name) {
  ResolvePending();
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    auto at = properties_.find(keys::kNodeName);
    WideString text;
    if (at != properties_.end())
      if (auto e = QueryAs<IcvSyntaxCodeInvokeExpression>(at->second.Get().punkVal))
        text = RenderInvokeName(e.Get(), kJavaScriptLanguageKey);
    SetOut(name, text);
  });
}

HRESULT TSysNode::get_FullName(BSTR* name) {
  ResolvePending();
  return SafeCall([&] { SetOut(name, FullNameText()); });
}

HRESULT TSysNode::GetFullName(BSTR* name) { return get_FullName(name); }

// Asks through IDispatch, so an Exists member set on the node goes before the built-in answer, as
// on placeholder nodes. No such value, or one that is not a Boolean, counts as False.
HRESULT TSysNode::NodeExists(VARIANT_BOOL* exists) {
  ResolvePending();
  return SafeCall([&] {
    OleVariant value = DispGetProperty(static_cast<IpwSysNode*>(this), u"Exists", OleVariant(false));
    SetOutValue<VARIANT_BOOL>(exists, ToWordBool(value.Get().vt == VT_BOOL && value.Get().boolVal != VARIANT_FALSE));
  });
}

HRESULT TSysNode::GetOwnObject(IDispatch** object) {
  return SafeCall([&] { SetOut(object, ComPtr<IDispatch>(static_cast<IpwSysNode*>(this))); });
}

HRESULT TSysNode::Update() { return Refresh(); }

// Loads the children first, so the count is that of the list Child indexes.
HRESULT TSysNode::get_ChildCount(std::int32_t* count) {
  ResolvePending();
  LoadChildren(false);
  return SafeCall([&] { SetOutCount(count, Children()); });
}

HRESULT TSysNode::Child(std::int32_t index, IDispatch** node) {
  ResolvePending();
  LoadChildren(false);
  return SafeCall([&] {
    // The check and the access use one copy, so a child removed meanwhile cannot make a tested
    // index invalid. Indexes start at 0.
    auto children = Children();
    if (index < 0 || static_cast<std::size_t>(index) >= children.size())
      throw EOleSysError(u"The object has no child with index " + IntToWide(index), E_INVALIDARG);
    SetOut(node, ComPtr<IDispatch>(children[static_cast<std::size_t>(index)]->Dispatch()));
  });
}

HRESULT TSysNode::get_Parent(IDispatch** node) {
  ResolvePending();
  return SafeCall([&] {
    ComPtr<TSysNode> p = Parent();
    SetOut(node, ComPtr<IDispatch>(p ? p->Dispatch() : nullptr));
  });
}

TSysManager::TSysManager() : root_(MakeObject<TSysNode>(nullptr, u"Sys", std::vector<OleVariant>{}, GUID_NULL)) {
  // Nodes take the builder list from their parent when they are made or adopted, so giving it to
  // the root is enough to reach the whole tree.
  root_->builders_ = builders_;
}

TSysManager::~TSysManager() = default;

HRESULT TSysManager::GetRoot(IpwSysNode** root) {
  return SafeCall([&] { SetOut(root, ComPtr<IpwSysNode>(root_.Get())); });
}

namespace {
ComPtr<TSysNode> FindWindowNode(TSysNode& node, std::int32_t window) {
  std::int32_t handle = 0;
  // The interface query fails for a node without a window handle, which leaves only real windows
  // to be compared. The first match from the top wins.
  if (QueryAs<IpwSysObjectWindow>(static_cast<IpwSysNodeEx*>(&node)) && Succeeded(node.GetHandle(&handle)) &&
      handle == window)
    return ComPtr<TSysNode>(&node);
  for (const auto& c : node.Children())
    if (auto found = FindWindowNode(*c, window)) return found;
  return nullptr;
}
}  // namespace

HRESULT TSysManager::GetWindowNode(std::int32_t window, IpwSysNode** node) {
  return SafeCall([&] {
    // Handle 0 means no window, so the tree is not searched for it.
    auto found = window ? FindWindowNode(*root_, window) : nullptr;
    SetOut(node, found ? ComPtr<IpwSysNode>(static_cast<IpwSysNodeEx*>(found.Get())) : nullptr);
  });
}

void TSysManager::SetScreenRect(const GUID& nodeKey, const ScreenRect& rect) {
  std::lock_guard guard(rectsLock_);
  // A rectangle without width or height takes the node off the screen, so the rectangles kept
  // always cover at least one point.
  if (rect.right <= rect.left || rect.bottom <= rect.top) rects_.erase(nodeKey);
  else rects_[nodeKey] = rect;
}

// Lists the nodes that have a rectangle, parents before children and siblings in order. Only nodes
// met in the tree are listed, so a rectangle left behind by a removed node does no more than wait
// in the map.
std::vector<std::pair<ComPtr<TSysNode>, TSysManager::ScreenRect>> TSysManager::ScreenObjects() const {
  std::map<GUID, ScreenRect> rects;
  {
    std::lock_guard guard(rectsLock_);
    rects = rects_;
  }
  std::vector<std::pair<ComPtr<TSysNode>, ScreenRect>> out;
  std::vector<ComPtr<TSysNode>> stack{root_};
  while (!stack.empty()) {
    auto node = stack.back();
    stack.pop_back();
    if (auto at = rects.find(node->Key()); at != rects.end()) out.emplace_back(node, at->second);
    auto children = node->Children();
    // Pushed in reverse, so the first child comes off the stack first.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

// Gives the topmost node whose rectangle holds the point, and asks the point resolver only when
// there is none. Nodes are looked at whether or not their parent's rectangle holds the point, so a
// child that sticks out of its parent is found too.
HRESULT TSysManager::GetObjectAtPoint(std::int32_t x, std::int32_t y, IpwSysNode** node) {
  return SafeCall([&] {
    ComPtr<TSysNode> found;
    std::size_t foundDepth = 0;
    std::map<GUID, ScreenRect> rects;
    {
      std::lock_guard guard(rectsLock_);
      rects = rects_;
    }
    // Depth first; a deeper node, or a later one at the same depth, lies over what came before.
    std::vector<std::pair<ComPtr<TSysNode>, std::size_t>> stack{{root_, 0}};
    while (!stack.empty()) {
      auto [at, depth] = stack.back();
      stack.pop_back();
      // Left and top belong to the rectangle, right and bottom do not: from 0 to 100, x = 99 hits
      // and x = 100 is the neighbour's. Of two overlapping siblings the later wins, but a child of
      // the first, being deeper, stays on top of the second.
      if (auto r = rects.find(at->Key()); r != rects.end() && x >= r->second.left && x < r->second.right &&
                                          y >= r->second.top && y < r->second.bottom &&
                                          (!found || depth >= foundDepth)) {
        found = at;
        foundDepth = depth;
      }
      auto children = at->Children();
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, depth + 1);
    }
    if (!found) {
      PointResolver resolver;
      {
        std::lock_guard guard(rectsLock_);
        // Copied so that it runs without the lock and may itself set rectangles.
        resolver = pointResolver_;
      }
      if (resolver) found = resolver(x, y);
    }
    SetOut(node, found ? ComPtr<IpwSysNode>(static_cast<IpwSysNodeEx*>(found.Get())) : nullptr);
  });
}

void TSysManager::SetPointResolver(PointResolver resolver) {
  std::lock_guard guard(rectsLock_);
  pointResolver_ = std::move(resolver);
}

// Shows the visitor the nodes below `root`, not `root` itself, down to `depth` levels: 1 means the
// children alone and 0 visits nothing. The walk goes depth first in sibling order.
HRESULT TSysManager::VisitNodes(IpwSysNode* root, IpwSysNodeVisitor* visitor, std::uint8_t* data, std::int32_t,
                                std::int32_t depth, std::int32_t) {
  return SafeCall([&] {
    // OleCheck throws on a failing code, so the lines below can rely on both pointers.
    if (!root || !visitor) OleCheck(E_INVALIDARG);
    GUID key{};
    auto item = QueryAs<IcvKeyItem>(root);
    if (!item) OleCheck(E_INVALIDARG);
    OleCheck(item->GetKey(&key));
    // The start is found again by key in this manager's tree, as `root` may be another object that
    // carries the same key. An unknown key is no error; there is just nothing to visit.
    auto start = root_->FindByKey(key);
    if (!start) return;
    // Explicit stack: a deep tree does not deepen the call stack.
    std::vector<std::pair<ComPtr<TSysNode>, std::int32_t>> stack;
    auto push = [&](TSysNode& node, std::int32_t level) {
      if (level > depth) return;
      auto children = node.Children();
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, level);
    };
    push(*start, 1);
    while (!stack.empty()) {
      auto [node, level] = stack.back();
      stack.pop_back();
      VARIANT_BOOL stop = VARIANT_FALSE;
      ++visited_;
      OleCheck(visitor->Visit(static_cast<IpwSysNodeEx*>(node.Get()), data, &stop));
      // A visitor that sets the flag ends the whole walk, not just the branch, and the call still
      // succeeds.
      if (stop) return;
      // The children are read after the visit, so those the visitor itself added to the node are
      // walked too.
      if (level < depth) push(*node, level + 1);
    }
  });
}

// The builder is offered nodes that join from now on; for those already in the tree OfferNode has
// to be called. Null is ignored.
void TSysManager::AddBuilder(IpwSysNodeBuilder* builder) {
  std::lock_guard guard(builders_->lock);
  if (builder) builders_->list.emplace_back(builder);
}

void TSysManager::ClearBuilders() {
  std::lock_guard guard(builders_->lock);
  builders_->list.clear();
  // Makes the notes nodes hold about their serving builders void without a walk over the tree. The
  // slices those builders added stay.
  ++builders_->generation;
}

std::vector<WideString> TSysManager::OfferNode(TSysNode& node, bool subtree) {
  return OfferToBuilders(*builders_, node, subtree);
}

std::vector<WideString> TSysManager::BuilderFailures() const {
  std::lock_guard guard(builders_->lock);
  return builders_->failures;
}

HRESULT TSysManager::GetManager(IcvBaseManager** manager) {
  return SafeCall([&] { SetOut(manager, ComPtr<IcvBaseManager>(hostManager_.load())); });
}

namespace {

// The elements of a single value or a one-dimensional array, in order.
std::vector<OleVariant> IdentificationParts(const VARIANT& v) {
  const VARIANT& value = (v.vt == (VT_VARIANT | VT_BYREF) && v.pvarVal) ? *v.pvarVal : v;
  std::vector<OleVariant> parts;
  if (!(value.vt & VT_ARRAY)) {
    parts.emplace_back(value);
    return parts;
  }
  if (value.vt & VT_BYREF) throw EOleSysError(u"An identification array by reference", E_INVALIDARG);
  SAFEARRAY* array = value.parray;
  if (!array) return parts;
  std::int32_t low = 0, high = -1;
  OleCheck(SafeArrayGetLBound(array, 1, &low));
  OleCheck(SafeArrayGetUBound(array, 1, &high));
  for (std::int32_t i = low; i <= high; ++i) {
    OleVariant item;
    if ((value.vt & VT_TYPEMASK) == VT_VARIANT) {
      OleCheck(SafeArrayGetElement(array, &i, item.Put()));
    } else {
      VARIANT* raw = item.Put();
      // An array of plain elements, texts for instance, is read straight into the variant's value,
      // and the type is set only once the read succeeded, as SafeArrayGetElement does not set it.
      OleCheck(SafeArrayGetElement(array, &i, &raw->lVal));
      raw->vt = static_cast<VARTYPE>(value.vt & VT_TYPEMASK);
    }
    parts.push_back(std::move(item));
  }
  return parts;
}

// All names must match. An empty list asks for nothing and so matches the first node it is tried
// on.
bool MatchesIdentification(TSysNode& node, const std::vector<OleVariant>& names,
                           const std::vector<OleVariant>& values) {
  auto* dispatch = static_cast<IpwSysNode*>(&node);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const WideString name = names[i].AsString();
    // Tested on its own, because a node that lacks the member must not pass for one whose member
    // is empty.
    if (!DispHasMember(dispatch, name.c_str())) return false;
    OleVariant found = DispGetProperty(dispatch, name.c_str(), OleVariant());
    if (!VariantsMatch(values[i].Get(), found.Get())) return false;
  }
  return true;
}

// Tries the node itself, then its children depth first, and stops at the first match. With
// `startOnly` the nodes below are left alone.
ComPtr<TSysNode> FindIdentified(TSysNode& node, bool startOnly, const std::vector<OleVariant>& names,
                                const std::vector<OleVariant>& values) {
  if (MatchesIdentification(node, names, values)) return ComPtr<TSysNode>(&node);
  if (startOnly) return nullptr;
  for (const auto& child : node.Children())
    if (auto found = FindIdentified(*child, false, names, values)) return found;
  return nullptr;
}

}  // namespace

HRESULT TSysManager::FindByIdentification(IpwSysNode* start, VARIANT_BOOL startOnly, const VARIANT& names,
                                          const VARIANT& values, std::int32_t, IUnknown** object) {
  return SafeCall([&] {
    SetOut(object, ComPtr<IUnknown>());
    // A null start or a node of another implementation ends the search with nil and success, not
    // with an error.
    auto node = dynamic_cast<TSysNode*>(start);
    if (!node) return;
    const auto nameParts = IdentificationParts(names);
    const auto valueParts = IdentificationParts(values);
    // The match reads `values[i]` for each name, so lists of different length must not get past
    // this point.
    if (nameParts.size() != valueParts.size())
      throw EOleSysError(u"The identification has not as many values as names", E_INVALIDARG);
    if (auto found = FindIdentified(*node, startOnly != VARIANT_FALSE, nameParts, valueParts))
      SetOut(object, ComPtr<IUnknown>(static_cast<IpwSysNode*>(found.Get())));
  });
}

void TSysManager::RegisterType(const GUID& typeKey, WideStringView name) {
  std::lock_guard guard(typesLock_);
  types_[typeKey] = WideString(name);
}

// An unknown type gives an empty name and False, with success; only the flag tells it from a type
// registered with an empty name.
HRESULT TSysManager::FindTypeName(const GUID& typeKey, BSTR* name, VARIANT_BOOL* found) {
  return SafeCall([&] {
    std::lock_guard guard(typesLock_);
    auto at = types_.find(typeKey);
    SetOut(name, at == types_.end() ? WideString() : at->second);
    SetOutValue<VARIANT_BOOL>(found, ToWordBool(at != types_.end()));
  });
}

}  // namespace pw::host
