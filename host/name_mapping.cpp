/*
 * Keeps for a project a tree of named items and a tree of aliases, and finds the item that
 * describes a given node. Making a NameMapping project item calls Publish, which creates the
 * project's repository and registers both tree roots as runtime objects; callers then grow the
 * trees through the COM methods. FindNode tries the entries made by MapNode, then tests the items
 * in turn with Maps, which climbs the item tree and the node tree together. The objects guard
 * their lists with their own non-recursive mutexes, so a lock is released before a call that takes
 * it again.
 */
#include "host/name_mapping.h"

#include <climits>

#include "core/automation/dispatch_helpers.h"
#include "host/test_host.h"
#include "platform/automation/safearray.h"
#include "platform/automation/typeinfo.h"
#include "platform/com/safecall.h"
#include "project/container/project_item.h"
#include "project/nodes/project_helpers.h"
#include "project/types/node_info.h"

namespace pw::host {

namespace {

// A value of a node by a dotted path, read late-bound; Empty when it cannot be read.
OleVariant ReadPath(IUnknown* object, WideStringView path) {
  // Each pass reads one name of the path and steps into the object it gives. For "a.b.c" the
  // passes read a, then b of that object, then c. A missing object, or a value in the middle that
  // is no object, ends the walk with Empty, which SameValue never takes as a match.
  ComPtr<IDispatch> at = QueryAs<IDispatch>(object);
  for (;;) {
    if (!at) return {};
    auto dot = path.find(u'.');
    // The head is copied because a view into the middle of the path has no terminator, which
    // c_str() must supply. Without a dot, substr(0, npos) takes the whole rest.
    const WideString head(path.substr(0, dot));
    OleVariant value = DispGetProperty(at.Get(), head.c_str(), OleVariant());
    if (dot == WideStringView::npos) {
      // An object at the end of the path is replaced by its default property, so that the
      // comparison gets a plain value.
      if (value.Type() == VT_DISPATCH) return DispGetPropertyByID(value.Get().pdispVal, DISPID_VALUE, OleVariant());
      return value;
    }
    if (value.Type() != VT_DISPATCH) return {};
    // `value` dies at the end of this pass, so `at` must hold the object by itself for the next
    // read.
    at = ComPtr<IDispatch>(value.Get().pdispVal);
    path = path.substr(dot + 1);
  }
}

// Compares by the loosest type involved: as text if either side is a string, else as Boolean if
// either is one, else as numbers, so an integer 1 equals a double 1.0. An Empty side never
// matches, not even another Empty, so an unreadable property cannot identify a node. A conversion
// that throws counts as unequal and does not end the search.
bool SameValue(const OleVariant& a, const OleVariant& b) {
  if (a.IsEmpty() || b.IsEmpty()) return false;
  try {
    if (a.Type() == VT_BSTR || b.Type() == VT_BSTR) return SameTextIgnoringCase(a.AsString(), b.AsString());
    if (a.Type() == VT_BOOL || b.Type() == VT_BOOL) return a.AsBool() == b.AsBool();
    return a.AsDouble() == b.AsDouble();
  } catch (...) {
    return false;
  }
}

// The three lists are set once in the constructor and only read afterwards, so the getters need no
// lock.
class TTemplate final : public Implements<ComObject, IpwNameMappingTemplateNodeType> {
 public:
  TTemplate(std::vector<WideString> paths, std::vector<WideString> expressions, std::vector<WideString> names)
      : paths_(std::move(paths)), expressions_(std::move(expressions)), names_(std::move(names)) {}
  HRESULT GetConditionPaths(VARIANT* v) override {
    return SafeCall([&] { SetOut(v, MakeNamesVariant(paths_)); });
  }
  HRESULT GetConditionExpressions(VARIANT* v) override {
    return SafeCall([&] { SetOut(v, MakeNamesVariant(expressions_)); });
  }
  HRESULT GetIdentificationNames(VARIANT* v) override {
    return SafeCall([&] { SetOut(v, MakeNamesVariant(names_)); });
  }

 private:
  std::vector<WideString> paths_, expressions_, names_;
};

// Identifies the provider in GetKey; the item type it offers has a different key,
// keys::kNameMappingItemType.
const GUID kNameMappingTypesKey = MakeGuid("{6B1C2E8D-47A3-4F5E-9D20-3C8A1F7E5B64}");
// TProjectNodeInfo stores pointers to these strings, not copies, so they need static storage;
// locals of NameMappingTypeInfo would leave the pointers dangling.
const WideString kNameMappingTypeName = u"NameMapping";
const WideString kNameMappingCaption = u"Name Mapping";
const WideString kNameMappingDescription = u"Used to assign custom names to processes, windows and controls.";

project::TProjectNodeInfo NameMappingTypeInfo() {
  project::TProjectNodeInfo info;
  info.typeKey = &keys::kNameMappingItemType;
  info.typeName = &kNameMappingTypeName;
  info.caption = &kNameMappingCaption;
  info.description = &kNameMappingDescription;
  info.parentTypeKey = &keys::kProjectNodeType;
  info.singleInstance = true;
  return info;
}

// A project's NameMapping item: a project item that answers the root of its project's
// repository (nil when none was published).
class TNameMappingProjectItem final : public Implements<project::TpwProjectItem, IpwNameMappingRootProvider> {
 public:
  TNameMappingProjectItem(IpwProjectNode* parent, const GUID& key, ComPtr<TNameMappingRepository> repository)
      : Implements(parent, keys::kNameMappingItemType, key), repository_(std::move(repository)) {}
  HRESULT GetMappingRoot(IpwNameMappingRepositoryItem** root) override {
    return SafeCall(
        [&] { SetOut(root, ComPtr<IpwNameMappingRepositoryItem>(repository_ ? &repository_->Root() : nullptr)); });
  }

 private:
  // Held by reference count, so the root this item answers stays alive even after TNameMappings
  // has let go of its repositories.
  const ComPtr<TNameMappingRepository> repository_;
};

// The NameMapping item type: an item of it publishes its project's repository.
class TNameMappingTypes final : public Implements<ComObject, IpwProjectItemTypeProvider> {
 public:
  TNameMappingTypes(IcvBaseManager* manager, TNameMappings* owner) : manager_(manager), owner_(owner) {}
  // Called by the destructor of TNameMappings, because others may still hold a reference to this
  // provider. Afterwards CreateItem still makes items, but they have no repository and answer a
  // nil root.
  void Detach() { owner_ = nullptr; }
  HRESULT GetKey(GUID* key) override {
    return SafeCall([&] { SetOutValue(key, kNameMappingTypesKey); });
  }
  HRESULT GetItemTypeCount(std::int32_t* count) override {
    return SafeCall([&] { SetOutValue<std::int32_t>(count, 1); });
  }
  HRESULT CreateItem(const GUID& typeKey, const GUID& key, IpwProjectNodeConfigInfo*, IUnknown*, IpwProjectNode* parent,
                     IpwProjectNode** node) override {
    return SafeCall([&] {
      // The type is checked before Publish, so a request for a foreign type leaves no repository
      // behind.
      if (typeKey != keys::kNameMappingItemType) throw EOleSysError(u"Not a name-mapping item type", E_INVALIDARG);
      // Publish hands back the existing repository when the project already has one, so items made
      // repeatedly for one project share the same trees.
      auto repository = owner_ ? owner_->Publish(project::GetProjectKey(parent)) : nullptr;
      auto item = MakeObject<TNameMappingProjectItem>(parent, key, std::move(repository));
      SafeCallCheck(item->Initialize(manager_));
      SetOut(node, ComPtr<IpwProjectNode>(item->AsNode()));
    });
  }
  HRESULT AddNewItem(IpwProjectNode*, const GUID&, BSTR, IpwProjectNode** node) override {
    // The out pointer is cleared although the call fails, so the caller never holds an undefined
    // pointer. Items come from CreateItem only.
    if (node) *node = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetItemTypeInfo(std::int32_t index, IpwProjectNodeInfo** info) override {
    return SafeCall([&] {
      // The bound must agree with GetItemTypeCount: with one type, only index 0 passes.
      CheckIndex(index, 1);
      ComPtr<IpwProjectNodeInfo> made = MakeObject<project::TpwProjectNodeInfo>(manager_, NameMappingTypeInfo());
      SetOut(info, made);
    });
  }

 private:
  IcvBaseManager* manager_;
  TNameMappings* owner_;
};

}  // namespace

// ---- Identification properties, type recorder ----------------------------------------------------

std::vector<TIdentificationProperties::Property> TIdentificationProperties::Properties() const {
  // Hands out a copy, so that Maps can compare the values without holding the lock while it calls
  // into the node's late-bound properties.
  std::lock_guard guard(lock_);
  return properties_;
}
HRESULT TIdentificationProperties::AddProperty(BSTR name, VARIANT_BOOL flag, const VARIANT& value) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    // Nothing looks for an existing entry of the same name; a name added twice is kept twice, and
    // Maps then requires both values to match. Any flag other than VARIANT_FALSE is stored as
    // true.
    properties_.push_back({WideString(BstrView(name)), flag != VARIANT_FALSE, OleVariant(value)});
  });
}
HRESULT TIdentificationProperties::GetCount(std::int32_t* count) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOutCount(count, properties_);
  });
}
HRESULT TIdentificationProperties::GetPropertyName(std::int32_t index, BSTR* name) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    CheckIndex(index, properties_.size());
    SetOut(name, properties_[static_cast<std::size_t>(index)].name);
  });
}
HRESULT TIdentificationProperties::GetPropertyValue(std::int32_t index, VARIANT* value) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    CheckIndex(index, properties_.size());
    SetOut(value, properties_[static_cast<std::size_t>(index)].value);
  });
}
HRESULT TIdentificationProperties::SetPropertyValue(std::int32_t index, const VARIANT& value) {
  return SafeCall([&] {
    // The new value is built before the lock is taken and before the index is checked; if building
    // it throws, the old value stays.
    OleVariant v(VariantDeref(value));
    std::lock_guard guard(lock_);
    CheckIndex(index, properties_.size());
    properties_[static_cast<std::size_t>(index)].value = std::move(v);
  });
}

std::vector<WideString> TTypeRecorder::Recorded() const {
  std::lock_guard guard(lock_);
  return recorded_;
}
HRESULT TTypeRecorder::GetTypeSink(IpwTypeInfoSink** sink) {
  // The recorder is its own sink, so what a caller adds through the returned interface shows up in
  // Recorded().
  return SafeCall([&] { SetOut(sink, ComPtr<IpwTypeInfoSink>(static_cast<IpwTypeInfoSink*>(this))); });
}
HRESULT TTypeRecorder::AddTypeInfo(const VARIANT& description) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    recorded_.push_back(OleVariant(description).AsString());
  });
}
HRESULT TTypeRecorder::IsRecording(VARIANT_BOOL* recording) {
  // The flag is only reported here; AddTypeInfo does not consult it, so a caller that wants to
  // respect it has to ask first.
  return SafeCall([&] { SetOutBool(recording, recording_); });
}
HRESULT TTypeRecorder::DescribeTypeInfo(IUnknown* info, VARIANT* description) {
  return SafeCall([&] {
    auto typeInfo = QueryAs<ITypeInfo>(info);
    BString name;
    // MEMBERID_NIL asks for the name of the type itself and not of a member; the other three
    // results are optional and left out. An object without ITypeInfo yields an empty name, not an
    // error.
    if (typeInfo) SafeCallCheck(typeInfo->GetDocumentation(MEMBERID_NIL, name.Put(), nullptr, nullptr, nullptr));
    SetOut(description, OleVariant(name.View()));
  });
}

// ---- Items ------------------------------------------------------------------------------------------

TNameMappingItem::TNameMappingItem(TNameMappingRepository* repository, TNameMappingItem* parent, WideString name)
    : repository_(repository), parent_(parent), name_(std::move(name)) {}

// The copy holds a reference to each child, so a walk over the tree needs no lock while it visits
// them.
std::vector<ComPtr<TNameMappingItem>> TNameMappingItem::Children() const {
  std::lock_guard guard(lock_);
  return children_;
}
std::vector<WideString> TNameMappingItem::ChildMappedCalls() const {
  std::lock_guard guard(lock_);
  return childMapped_;
}
WideString TNameMappingItem::Path() const {
  WideString path = name_;
  // Stops before the root, the one item without a parent, so its name is left out. For root > app
  // > main: the path starts as "main", app has a parent and makes it "app.main", the root has none
  // and ends the loop. Called on the root itself, it answers the root's own name.
  for (auto at = parent_; at && at->parent_; at = at->parent_) path = at->name_ + u"." + path;
  return path;
}
HRESULT TNameMappingItem::GetName(BSTR* name) {
  return SafeCall([&] { SetOut(name, name_); });
}
HRESULT TNameMappingItem::GetParent(IpwNameMappingRepositoryItem** parent) {
  return SafeCall([&] { SetOut(parent, ComPtr<IpwNameMappingRepositoryItem>(parent_)); });
}
HRESULT TNameMappingItem::GetRoot(IpwNameMappingRepositoryItem** root) {
  return SafeCall([&] { SetOut(root, ComPtr<IpwNameMappingRepositoryItem>(repository_->root_.Get())); });
}
HRESULT TNameMappingItem::BeginUpdate(VARIANT_BOOL* begun) {
  return SafeCall([&] {
    // A refusal is a successful call that answers false, and it is not counted in begun_. The
    // counters belong to the repository, so brackets opened on different items add up in the same
    // totals.
    if (repository_->refuseUpdate_) return SetOutBool(begun, false);
    ++repository_->begun_;
    SetOutBool(begun, true);
  });
}
HRESULT TNameMappingItem::EndUpdate() {
  ++repository_->ended_;
  return S_OK;
}
HRESULT TNameMappingItem::FindChildIndex(BSTR name, std::int32_t* index) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    // Answers -1 with success when no child has the name. With several children of one name the
    // lowest index wins. The children's names are read without their locks because they do not
    // change after construction.
    std::int32_t found = -1;
    for (std::size_t i = 0; i < children_.size() && found < 0; ++i)
      if (SameTextIgnoringCase(children_[i]->name_, BstrView(name))) found = static_cast<std::int32_t>(i);
    SetOutValue(index, found);
  });
}
HRESULT TNameMappingItem::AddChild(BSTR name, IpwNameMappingRepositoryItem** child) {
  return SafeCall([&] {
    const int limit = repository_->itemLimit_;
    // A refusal answers a nil child with success, so callers must test the pointer. The root is
    // not in Items(), so with a limit of 2 the third item is refused, and a limit of 0 refuses the
    // first. The count must come before lock_ is taken: Items() calls Children() on this item too,
    // which would lock the same mutex again.
    if (!acceptsChildren_ || (limit >= 0 && static_cast<int>(repository_->Items().size()) >= limit))
      return SetOut(child, ComPtr<IpwNameMappingRepositoryItem>());
    auto made = MakeObject<TNameMappingItem>(repository_, this, WideString(BstrView(name)));
    {
      std::lock_guard guard(lock_);
      // Names are not checked for duplicates; a caller that wants unique names asks FindChildIndex
      // first.
      children_.push_back(made);
    }
    SetOut(child, ComPtr<IpwNameMappingRepositoryItem>(made.Get()));
  });
}
HRESULT TNameMappingItem::SetUnderSearchRoot(VARIANT_BOOL underSearchRoot) {
  underSearchRoot_ = underSearchRoot != VARIANT_FALSE;
  return S_OK;
}
HRESULT TNameMappingItem::GetIdentification(IpwIdentificationProperties** properties) {
  // This is the live object, not a copy: properties added through it take effect in the next
  // FindNode.
  return SafeCall([&] { SetOut(properties, identification_); });
}
HRESULT TNameMappingItem::GetTypeRecorder(IpwTypeInfoRecorder** recorder) {
  return SafeCall([&] { SetOut(recorder, recorder_); });
}
HRESULT TNameMappingItem::GetMappingIndex(IpwNameMappingIndex** index) {
  // The repository itself serves as the index, so each item of a tree answers the same object.
  return SafeCall([&] { SetOut(index, ComPtr<IpwNameMappingIndex>(repository_)); });
}
HRESULT TNameMappingItem::ChildMapped(BSTR name, VARIANT_BOOL flag) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    childMapped_.push_back(WideString(BstrView(name)) + (flag ? u" true" : u" false"));
  });
}
HRESULT TNameMappingItem::GetChildCount(std::int32_t* count) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOutCount(count, children_);
  });
}
HRESULT TNameMappingItem::GetChild(std::int32_t index, IpwNameMappingRepositoryItem** child) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    CheckIndex(index, children_.size());
    SetOut(child, ComPtr<IpwNameMappingRepositoryItem>(children_[static_cast<std::size_t>(index)].Get()));
  });
}
HRESULT TNameMappingItem::GetItemName(BSTR* name) { return GetName(name); }
HRESULT TNameMappingItem::GetParentItem(IpwNameMappingItem** parent) {
  // Items directly under the root answer nil here, while GetParent answers the root. A full name
  // built by climbing this interface therefore leaves out the root, just as Path() does.
  return SafeCall([&] { SetOut(parent, ComPtr<IpwNameMappingItem>(parent_ && parent_->parent_ ? parent_ : nullptr)); });
}

// ---- Aliases ---------------------------------------------------------------------------------------

std::vector<ComPtr<TAliasItem>> TAliasItem::Children() const {
  std::lock_guard guard(lock_);
  return children_;
}
HRESULT TAliasItem::GetName(BSTR* name) {
  return SafeCall([&] { SetOut(name, name_); });
}
HRESULT TAliasItem::FindChildIndex(BSTR name, std::int32_t* index) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    std::int32_t found = -1;
    for (std::size_t i = 0; i < children_.size() && found < 0; ++i)
      if (SameTextIgnoringCase(children_[i]->name_, BstrView(name))) found = static_cast<std::int32_t>(i);
    SetOutValue(index, found);
  });
}
HRESULT TAliasItem::AddAlias(BSTR name, IpwNameMappingRepositoryItem* item, IpwLogicalNameMappingItem** alias) {
  return SafeCall([&] {
    // An item that is nil or of another implementation gives a null pointer. The alias is still
    // made and listed, but it has no item and AliasOf cannot find it.
    auto* own = dynamic_cast<TNameMappingItem*>(item);
    auto made = MakeObject<TAliasItem>(WideString(BstrView(name)), own);
    // The repository is passed down from alias to alias, so aliases at any depth are noted in the
    // same map.
    made->SetRepository(repository_);
    {
      std::lock_guard guard(lock_);
      children_.push_back(made);
    }
    if (repository_ && own) {
      // The alias's own lock has been released by now, so the two locks are never held together. A
      // later alias for the same item replaces the earlier one in the map, though both stay in the
      // tree. The map's key is a plain pointer, kept valid because the alias stored with it holds
      // a reference to the item.
      std::lock_guard guard(repository_->lock_);
      repository_->aliasOf_[own] = made;
    }
    SetOut(alias, ComPtr<IpwLogicalNameMappingItem>(made.Get()));
  });
}

// ---- The repository --------------------------------------------------------------------------------

TNameMappingRepository::TNameMappingRepository()
    : root_(MakeObject<TNameMappingItem>(this, nullptr, u"NameMapping")),
      aliases_(MakeObject<TAliasItem>(u"Aliases", nullptr)) {
  // Every other alias takes its repository from its parent, so without this line no alias would be
  // noted and AliasOf would find nothing.
  aliases_->SetRepository(this);
}

TNameMappingRepository::~TNameMappingRepository() = default;

void TNameMappingRepository::MapNode(const GUID& nodeKey, TNameMappingItem* item, TAliasItem* alias) {
  std::lock_guard guard(lock_);
  // A second call for the same key replaces the first. A nil item is also a valid entry: FindNode
  // then answers nil for that node without searching.
  explicit_[nodeKey] = {ComPtr<TNameMappingItem>(item), ComPtr<TAliasItem>(alias)};
}

ComPtr<TAliasItem> TNameMappingRepository::AliasOf(TNameMappingItem* item) const {
  std::lock_guard guard(lock_);
  auto at = aliasOf_.find(item);
  return at == aliasOf_.end() ? nullptr : at->second;
}

std::vector<ComPtr<TNameMappingItem>> TNameMappingRepository::Items() const {
  std::vector<ComPtr<TNameMappingItem>> out;
  std::vector<ComPtr<TNameMappingItem>> stack;
  auto top = root_->Children();
  // Children go onto the stack in reverse, so the first one is popped first. With top items A and
  // B, and A1 and A2 under A, the stack starts as B, A; popping A pushes A2, A1, and the result is
  // A, A1, A2, B. FindNode takes the first match, so this order decides between items that fit
  // equally well.
  stack.assign(top.rbegin(), top.rend());
  while (!stack.empty()) {
    auto item = stack.back();
    stack.pop_back();
    out.push_back(item);
    auto children = item->Children();
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return out;
}

// Decides whether the item describes the node, calling itself for the parent item and a node
// further up. `depth` counts the item levels climbed and bounds the recursion. The root is never
// passed in: Items() leaves it out and the climb stops below it, which is why ParentItem() can be
// used unchecked in the branch without properties.
bool TNameMappingRepository::Maps(TNameMappingItem* item, IpwSysNode* node, int depth) {
  if (!node || depth > 1000) return false;
  auto properties = item->Identification().Properties();
  if (properties.empty()) {
    // Without identification an item maps the top of the tree only.
    ComPtr<IpwSysNode> parent;
    SafeCallCheck(node->GetParent(parent.Put()));
    return !parent && !item->ParentItem()->ParentItem();
  }
  // All properties have to match; the stored flag plays no part. The property's name serves as the
  // dotted path to read.
  for (const auto& p : properties)
    if (!SameValue(p.value, ReadPath(node, p.name))) return false;
  TNameMappingItem* parent = item->ParentItem();
  // An item directly under the root is settled by its properties alone, wherever the node sits in
  // its tree.
  if (!parent || !parent->ParentItem()) return true;
  ComPtr<IpwSysNode> above;
  SafeCallCheck(node->GetParent(above.Put()));
  // Take an item "app.ok" and nodes app > panel > button, where ok fits the button. The parent
  // item is tried on panel first and fails. Unless ok is under its search root, that ends it;
  // otherwise the loop goes on to the app node, which fits. A node without a parent never enters
  // the loop, so it cannot match a nested item.
  while (above) {
    if (Maps(parent, above.Get(), depth + 1)) return true;
    if (!item->UnderSearchRoot()) return false;
    // The result goes into a separate pointer, so that `above` keeps its node alive during the
    // call on it.
    ComPtr<IpwSysNode> next;
    SafeCallCheck(above->GetParent(next.Put()));
    above = next;
  }
  return false;
}

HRESULT TNameMappingRepository::FindNode(IpwSysNode* node, IpwNameMappingRepositoryItem** item,
                                         IpwLogicalNameMappingItem** alias) {
  return SafeCall([&] {
    // Both results are cleared first: a nil node, or one that no item maps, then gives nil with
    // success.
    if (item) *item = nullptr;
    if (alias) *alias = nullptr;
    if (!node) return;
    GUID key{};
    if (auto keyed = QueryAs<IcvKeyItem>(node)) SafeCallCheck(keyed->GetKey(&key));
    {
      // The lock covers the explicit entries only. It must be released before the search below,
      // because AliasOf takes the same mutex and Maps calls into the node.
      std::lock_guard guard(lock_);
      if (auto at = explicit_.find(key); at != explicit_.end()) {
        SetOut(item, ComPtr<IpwNameMappingRepositoryItem>(at->second.first.Get()));
        SetOut(alias, ComPtr<IpwLogicalNameMappingItem>(at->second.second.Get()));
        return;
      }
    }
    for (const auto& candidate : Items()) {
      if (!Maps(candidate.Get(), node, 0)) continue;
      SetOut(item, ComPtr<IpwNameMappingRepositoryItem>(candidate.Get()));
      SetOut(alias, ComPtr<IpwLogicalNameMappingItem>(AliasOf(candidate.Get()).Get()));
      return;
    }
  });
}

// ---- Templates, node stand-ins ----------------------------------------------------------------------

void TNameMappingTemplates::Add(std::vector<WideString> conditionPaths, std::vector<WideString> expressions,
                                std::vector<WideString> identificationNames) {
  // Templates are only ever appended, so an index stays valid and keeps meaning the same template.
  std::lock_guard guard(lock_);
  templates_.push_back(
      MakeObject<TTemplate>(std::move(conditionPaths), std::move(expressions), std::move(identificationNames)));
}
HRESULT TNameMappingTemplates::GetCount(std::int32_t* count) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOutCount(count, templates_);
  });
}
HRESULT TNameMappingTemplates::GetTemplate(std::int32_t index, IpwNameMappingTemplateNodeType** nodeType) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOutItem(nodeType, templates_, index);
  });
}

// The provider's answers come straight from its public fields at each call, so a test may change
// them between calls. No lock guards them; they should be set before another thread can ask.
HRESULT THostIdentificationProvider::GetSearchCollisions(VARIANT_BOOL* search) {
  return SafeCall([&] { SetOutBool(search, searchCollisions); });
}
HRESULT THostIdentificationProvider::GetIsSearchRoot(VARIANT_BOOL* isRoot) {
  return SafeCall([&] { SetOutBool(isRoot, isSearchRoot); });
}
HRESULT THostIdentificationProvider::GetIdentificationNames(VARIANT* names) {
  return SafeCall([&] { SetOut(names, MakeNamesVariant(identificationNames)); });
}
HRESULT THostIdentificationProvider::GetExtraNames(VARIANT* names) {
  return SafeCall([&] { SetOut(names, MakeNamesVariant(extraNames)); });
}

HRESULT THostNodeIdentification::GetPropertyCount(std::int32_t* count) {
  return SafeCall([&] { SetOutCount(count, properties); });
}
HRESULT THostNodeIdentification::GetPropertyName(std::int32_t index, BSTR* name) {
  return SafeCall([&] {
    CheckIndex(index, properties.size());
    SetOut(name, properties[static_cast<std::size_t>(index)].first);
  });
}
HRESULT THostNodeIdentification::GetPropertyPath(std::int32_t index, BSTR* path) {
  return SafeCall([&] {
    CheckIndex(index, properties.size());
    // The path is handed out as text and not evaluated here; reading the value is up to the
    // caller.
    SetOut(path, properties[static_cast<std::size_t>(index)].second);
  });
}

std::vector<std::int32_t> THostPropertyReader::TimeoutsSeen() const {
  std::lock_guard guard(lock_);
  return timeouts_;
}
HRESULT THostPropertyReader::ReadNodeProperty(BSTR name, VARIANT* value, VARIANT_BOOL* read) {
  return SafeCall([&] {
    // This start value is what gets recorded when the node offers no wait time-out, or when
    // GetValue fails without writing one.
    std::int32_t timeout = INT32_MIN;
    if (auto wait = QueryAs<IpwWaitTimeoutValue>(node_)) wait->GetValue(&timeout);
    {
      std::lock_guard guard(lock_);
      // Recorded before the read is tried, so reads that fail through `failing` appear in
      // TimeoutsSeen() too.
      timeouts_.push_back(timeout);
    }
    for (const auto& f : failing)
      if (SameTextIgnoringCase(f, BstrView(name))) throw EOleSysError(u"The property cannot be read", E_FAIL);
    const WideString text(BstrView(name));
    OleVariant got = DispGetProperty(node_, text.c_str(), OleVariant());
    // A property that reads as Empty is a successful call with `read` false, unlike a name in
    // `failing`, which makes the call itself fail.
    SetOutBool(read, !got.IsEmpty());
    SetOut(value, got);
  });
}

void THostNodeServices::Set(const GUID& service, IUnknown* object) {
  std::lock_guard guard(lock_);
  // A nil object removes the service, so a stored entry is never nil; setting a key again replaces
  // its object.
  if (object) services_[service] = ComPtr<IUnknown>(object);
  else services_.erase(service);
}
HRESULT THostNodeServices::GetNodeService(const GUID& service, IUnknown** object) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    auto at = services_.find(service);
    // An unknown service gives nil with success, so callers have to test the pointer and not the
    // result code.
    SetOut(object, at == services_.end() ? ComPtr<IUnknown>() : at->second);
  });
}

// ---- The host's name mappings ---------------------------------------------------------------------

TNameMappings::TNameMappings(TestHost& host) : host_(host) {
  host_.SetService(services::kNameMappingTemplates, static_cast<IpwNameMappingTemplates*>(templates_.Get()));
  // The provider gets a plain pointer back to this object, which the destructor cuts through
  // Detach.
  types_ = MakeObject<TNameMappingTypes>(host.Manager(), this);
  host_.Projects().AddItemTypes(types_.Get());
}

TNameMappings::~TNameMappings() {
  // The cast holds because the constructor is the only place that sets types_. Detaching comes
  // first, so that a provider someone still references cannot reach this object once it is gone.
  static_cast<TNameMappingTypes*>(types_.Get())->Detach();
  host_.Projects().RemoveItemTypes(types_.Get());
  host_.SetService(services::kNameMappingTemplates, nullptr);
  std::lock_guard guard(lock_);
  // Undoes both registrations made by Publish for each project. This has to happen while
  // repositories_ is still filled, since the registered items and aliases keep only plain pointers
  // to their repository.
  for (const auto& [key, repository] : repositories_) {
    host_.RuntimeObjects().Unregister(u"NameMapping", key);
    host_.RuntimeObjects().Unregister(u"Aliases", key);
  }
}

ComPtr<TNameMappingRepository> TNameMappings::Publish(const GUID& projectKey) {
  // Held over the check, the creation and both registrations, so two threads publishing the same
  // project cannot register it twice.
  std::lock_guard guard(lock_);
  // Creates an empty slot on the first call for a project. If making the repository throws, the
  // slot stays nil, Repository() goes on answering nil and the next call tries again.
  auto& repository = repositories_[projectKey];
  if (!repository) {
    repository = MakeObject<TNameMappingRepository>();
    host_.RuntimeObjects().Register(u"NameMapping", static_cast<IpwNameMappingRepositoryItem*>(&repository->Root()),
                                    projectKey);
    host_.RuntimeObjects().Register(u"Aliases", static_cast<IpwLogicalNameMappingItem*>(&repository->Aliases()),
                                    projectKey);
  }
  return repository;
}

ComPtr<TNameMappingRepository> TNameMappings::Repository(const GUID& projectKey) const {
  std::lock_guard guard(lock_);
  // Uses find and not operator[], so asking for a project never adds an entry for it.
  auto at = repositories_.find(projectKey);
  return at == repositories_.end() ? nullptr : at->second;
}

}  // namespace pw::host
