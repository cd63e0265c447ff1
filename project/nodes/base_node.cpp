/*
 * Implements the common behaviour of project tree nodes, the list that holds a node's children and
 * the iterators that walk them. A node gets its manager in DoInitialize and gives it up in
 * DoFinalize; type information and messages depend on it in between. A rename runs from SetName or
 * property 0 through ChangeName and ValidateName, then notifies listeners through DoChanged. The
 * child list keeps items, a key map and cached name views in step, and raises a generation number
 * on a change so that running iterators can notice it.
 */
#include "project/nodes/base_node.h"

#include "core/host/host_services.h"
#include "platform/automation/bstr.h"
#include "platform/com/safecall.h"
#include "platform/rtl/strings.h"
#include "project/nodes/project_helpers.h"
#include "project/types/name_rules.h"
#include "project/types/node_info.h"

namespace pw::project {

// CreatePropertyObject passes these strings by address, so they are objects with static lifetime
// and not literals built at the call.
const WideString TpwPropertyTexts::General = u"General";
const WideString TpwPropertyTexts::Name = u"Name";
const WideString TpwPropertyTexts::NameDescription = u"The project element's name.";
const WideString TpwPropertyTexts::Description = u"Description";
const WideString TpwPropertyTexts::DescriptionDescription = u"A brief description of the element.";
const WideString TpwPropertyTexts::ComputerName = u"Computer name";
const WideString TpwPropertyTexts::ComputerNameDescription = u"The name of the computer where the test was run.";
const WideString TpwPropertyTexts::UserName = u"User name";
const WideString TpwPropertyTexts::UserNameDescription = u"The name of the user who ran the test.";
const WideString TpwPropertyTexts::TypeName = u"Type Name";
const WideString TpwPropertyTexts::TypeNameDescription = u"The element's type.";
const WideString TpwPropertyTexts::StorageName = u"Storage Name";
const WideString TpwPropertyTexts::StorageNameDescription = u"The name of the file that stores the element's data.";
const WideString TpwPropertyTexts::Comment = u"Comment";
const WideString TpwPropertyTexts::CommentDescription = u"Any text stored along with the element.";
const WideString TpwPropertyTexts::FileName = u"File Name";
const WideString TpwPropertyTexts::FileNameDescription = u"The name of the file that stores the element's data.";

namespace {
// Stands left of a comma in many getters, so the throw for a null out pointer comes before the
// assignment through it.
void CheckOut(const void* p) {
  if (!p) throw EOleSysError(u"Invalid pointer", E_POINTER);
}
[[noreturn]] void BadArgument() { throw EOleSysError(u"The argument is out of range.", E_INVALIDARG); }

// Without type information the result is an empty variant; InfoBool turns that case into False and
// InfoText into an empty string, so callers may pass a null info.
OleVariant InfoProperty(IpwProjectNodeInfo* info, std::int32_t index) {
  OleVariant v;
  if (info) SafeCallCheck(info->GetProperty(index, v.Put()));
  return v;
}
bool InfoBool(IpwProjectNodeInfo* info, std::int32_t index) { return info && InfoProperty(info, index).AsBool(); }
WideString InfoText(IpwProjectNodeInfo* info, std::int32_t index) {
  return info ? InfoProperty(info, index).AsString() : WideString();
}

// ---- Iterators

// A walk over a TProjectNodeChilds, checked against its generation.
class TpwBasedListProjectNodeIterator final
    : public Implements<TcvBaseIndexedIterator<const TProjectNodeChilds*>, IpwProjectNodeIterator> {
 public:
  // The generation is taken at construction as the one the walk belongs to. A null list counts as
  // generation 0 and has no counter to watch.
  TpwBasedListProjectNodeIterator(const TProjectNodeChilds* list, IUnknown* keepAlive)
      : Implements(list, list ? list->Generation() : 0), keepAlive_(keepAlive) {
    if (list) WatchGeneration(list->GenerationCounter());
  }
  void Skip(std::int32_t count) override { TcvBaseIndexedIterator::Skip(count); }
  VARIANT_BOOL HasNext() override { return TcvBaseIndexedIterator::HasNext(); }
  void Reset() override { TcvBaseIndexedIterator::Reset(); }
  void Next(IpwProjectNode** node) override {
    CheckOut(node);
    *node = TakeNext();
    // The list keeps its own reference, so the caller is given a separate one to release.
    if (*node) (*node)->AddRef();
  }

 private:
  // The base gets a plain pointer to the list; this reference holds the object passed along with
  // it for as long as the iterator lives.
  ComPtr<IUnknown> keepAlive_;
};

// A walk over an interface list; Next casts each item to a project node.
class TpwBasedIntfListProjectNodeIterator final
    : public Implements<TcvBaseInterfacedListIterator, IpwProjectNodeIterator> {
 public:
  // The callback is called once here for the starting generation and only then moved into
  // OnGetGeneration. Moving it earlier would leave nothing to call.
  TpwBasedIntfListProjectNodeIterator(IInterfaceList* list, std::function<std::int32_t()> generation)
      : Implements(ComPtr<IInterfaceList>(list), generation ? generation() : 0) {
    OnGetGeneration = std::move(generation);
  }
  void Skip(std::int32_t count) override { TcvBaseInterfacedListIterator::Skip(count); }
  VARIANT_BOOL HasNext() override { return TcvBaseInterfacedListIterator::HasNext(); }
  void Reset() override { TcvBaseInterfacedListIterator::Reset(); }
  void Next(IpwProjectNode** node) override {
    CheckOut(node);
    *node = nullptr;
    // The out pointer is already null at this point, so a throw while fetching leaves the caller
    // with no stray value. Detach hands over the reference the cast obtained.
    ComPtr<IUnknown> item = TcvBaseInterfacedListIterator::Next();
    *node = CastHostObject<IpwProjectNode>(item.Get()).Detach();
  }
};

// A walk over a fixed list of interfaces.
template <class Intf, class Item>
class TFixedListIterator final : public Implements<TcvBaseIterator, Intf> {
 public:
  // The generation is a constant 0, because the items are the iterator's own copy and later
  // changes to the source list don't reach it.
  explicit TFixedListIterator(std::vector<ComPtr<Item>> items)
      : Implements<TcvBaseIterator, Intf>(0), items_(std::move(items)) {}
  void Skip(std::int32_t count) override { index_ = Advanced(index_, count); }
  VARIANT_BOOL HasNext() override {
    // The sign is tested before the cast, since a negative index turned into size_t would become a
    // huge number.
    return ToWordBool(index_ >= 0 && static_cast<std::size_t>(index_) < items_.size());
  }
  void Reset() override { index_ = 0; }
  void Next(Item** item) override {
    CheckOut(item);
    // Reading past the end raises and leaves the index where it was. With two items the third call
    // throws with index 2.
    if (!HasNext()) throw EListError(ListIndexErrorMessage(index_));
    *item = items_[static_cast<std::size_t>(index_++)].Get();
    // A null entry is passed on as null; any other item gets a reference for the caller while the
    // list keeps its own.
    if (*item) (*item)->AddRef();
  }

 private:
  using TcvBaseIterator::Advanced;
  std::vector<ComPtr<Item>> items_;
  std::int32_t index_ = 0;
};
}  // namespace

// Gives a real iterator whose HasNext is False at once, so a node without children can return it
// instead of null.
ComPtr<IpwProjectNodeIterator> MakeEmptyNodeIterator() {
  return MakeObject<TFixedListIterator<IpwProjectNodeIterator, IpwProjectNode>>(std::vector<ComPtr<IpwProjectNode>>{});
}
ComPtr<IpwTestIterator> MakeEmptyTestIterator() {
  return MakeObject<TFixedListIterator<IpwTestIterator, IUnknown>>(std::vector<ComPtr<IUnknown>>{});
}
ComPtr<IpwProjectNodeIterator> MakeInterfaceListNodeIterator(IInterfaceList* list,
                                                             std::function<std::int32_t()> generation) {
  return MakeObject<TpwBasedIntfListProjectNodeIterator>(list, std::move(generation));
}

ComPtr<IpwProjectNodeIterator> MakeNodeListIterator(std::vector<ComPtr<IpwProjectNode>> nodes) {
  return MakeObject<TFixedListIterator<IpwProjectNodeIterator, IpwProjectNode>>(std::move(nodes));
}

// ---- TpwBaseProjectNode

TpwBaseProjectNode::TpwBaseProjectNode(IpwProjectNode* parent, const GUID& typeKey, const GUID& key)
    : parent_(parent), key_(key), typeKey_(typeKey) {
  // The instance key is made fresh for each object, while key_ comes from the caller. Two objects
  // built with the same key can thus still be told apart.
  OleCheck(CreateGuid(instanceKey_));
}

TpwBaseProjectNode::~TpwBaseProjectNode() = default;

void TpwBaseProjectNode::Constructed() noexcept {
  Implements::Constructed();
  // The number of slots is settled here; GetProperty checks indexes against it and fills a slot on
  // first use. A negative count gives no slots.
  properties_.resize(static_cast<std::size_t>(std::max(0, PropertyCount())));
}

void* TpwBaseProjectNode::GetInterface(const IID& riid) noexcept {
  // One further identifier also answers with the last-error interface; all others take the normal
  // lookup.
  if (riid == kNodeLastErrorAltIid) return static_cast<IpwNodeLastError*>(this);
  return Implements::GetInterface(riid);
}

// Looked up again on each call and null while the node has no manager, that is before DoInitialize
// and after DoFinalize.
ComPtr<IpwProjectNodeInfo> TpwBaseProjectNode::TypeInfo() const {
  return manager_ ? GetNodeInfo(manager_.Get(), typeKey_) : nullptr;
}

// Quietly does nothing when there is no broker, no object for the events or no events interface on
// it. A failing call raises.
void TpwBaseProjectNode::SendNodeChanged() {
  auto broker = GetObjectBroker(manager_.Get());
  if (!broker) return;
  ComPtr<IUnknown> object;
  SafeCallCheck(broker->GetObject(IpwProjectNodeEvents::iid, -1, object.Put()));
  ComPtr<IpwProjectNodeEvents> events;
  if (!object || Failed(object->QueryInterface(IpwProjectNodeEvents::iid, events.PutVoid())) || !events) return;
  SafeCallCheck(events->NodeChanged(1, static_cast<IpwProjectNodeInternal*>(this)));
}

void TpwBaseProjectNode::DoChanged(bool notify) {
  // Inside an update the change is neither counted nor announced, and nothing is remembered here
  // for later.
  if (updateCount_ > 0) return;
  // Counted first: a listener told of the change reads the new count.
  ++changeCount_;
  if (notify) SendNodeChanged();
}

void TpwBaseProjectNode::MarkOwnerModified() {
  ComPtr<IpwProjectNode> self(static_cast<IpwProjectNodeInternal*>(this));
  // Climbs to the nearest ancestor that is persistent and stops there. It is marked only if it
  // still holds this very instance, so a node already taken out or replaced doesn't make it
  // modified.
  for (auto p = parent_; p; p = NodeParent(p.Get())) {
    ComPtr<IpwPersistentProjectNode> persistent;
    if (Failed(p->QueryInterface(IpwPersistentProjectNode::iid, persistent.PutVoid())) || !persistent) continue;
    if (HasChildWithInstance(p.Get(), self.Get())) SafeCallCheck(persistent->SetModified(VARIANT_TRUE));
    return;
  }
}

void TpwBaseProjectNode::ChangeName(WideStringView newNameView) {
  WideString newName(newNameView);
  // The comparison is exact, so a change of case alone, such as "test" to "Test", goes on as a
  // rename.
  if (newName == name_) return;
  // During an update the name is taken as it is, without checks, NameChanged or a notification.
  if (IsUpdating()) {
    name_ = newName;
    return;
  }
  // May replace newName with a corrected spelling, so the lines below must use newName and not the
  // argument.
  if (!ValidateName(newName, true)) return;
  WideString oldName = name_;
  // Stored before NameChanged and DoChanged run, so that whatever they call reads the new name.
  name_ = newName;
  NameChanged(oldName, newName);
  DoChanged(true);
}

// Raises when there is no manager to show the message through. Otherwise it returns normally, so
// each caller must still refuse the name itself.
void TpwBaseProjectNode::ReportNameError(WideStringView text, std::int32_t helpContext) {
  if (!manager_) throw EOleSysError(WideString(text), E_FAIL);
  ShowProjectError(manager_.Get(), text, helpContext);
}

// The storage type picks the rule: 1 checks a file name, 2 an identifier in the project's
// language, 3 an identifier in the fixed letter-first language. Any other value accepts the name
// unchanged.
bool TpwBaseProjectNode::ApplyNameRule(WideString& newName, bool allowCorrection, const WideString& typeCaption) {
  std::uint8_t storage = GetStorageType();
  WideString corrected, message;
  std::int32_t context;
  if (storage == 1) {
    if (CorrectFileName(newName, corrected)) return true;
    message = FileNameRuleMessage(newName, typeCaption);
    context = 4008;
  } else if (storage == 2 || storage == 3) {
    GUID language = storage == 3 ? kLetterFirstLanguageKey
                                 : GetProjectLanguage(static_cast<IpwProjectNodeInternal*>(this), manager_.Get());
    if (CorrectIdentifier(newName, language, corrected)) return true;
    message = IdentifierRuleMessage(newName, typeCaption, language == kLetterFirstLanguageKey);
    context = 4078;
  } else {
    return true;
  }
  // With nobody to answer a question, the broken rule becomes an exception instead of a dialog.
  if (!manager_ || !IsHostInteractive(manager_.Get())) throw EOleSysError(message, E_FAIL);
  // A correction that is blank after trimming is no use as a name, so the user gets only the
  // message.
  if (!allowCorrection || WideTrim(corrected).empty()) {
    ShowProjectError(manager_.Get(), message, context);
    return false;
  }
  // Answer 1 accepts the correction. Any other answer refuses the rename and leaves newName
  // untouched.
  if (AskCorrection(manager_.Get(), CorrectionQuestion(message, corrected)) != 1) return false;
  newName = corrected;
  return true;
}

// Checks run from the type's rules through the text itself to clashes with siblings, and the edit
// request comes last. A name refused earlier therefore never starts an edit on the owner.
bool TpwBaseProjectNode::ValidateName(WideString& newName, bool allowCorrection) {
  auto info = TypeInfo();
  if (info) {
    bool single = InfoBool(info.Get(), kInfoSingleInstance);
    bool numbered = InfoBool(info.Get(), kInfoNumberedNames);
    // An empty name_ means the node is being named for the first time. A single-instance type
    // without the kInfoNumberedNames flag then accepts just its type name.
    if (name_.empty()) {
      if (single && !numbered && newName != InfoText(info.Get(), kInfoTypeName)) {
        ReportNameError(WideFormat(u"The '%s' name is invalid for the %s "
                                   u"element.\r\nThe name '%s' should be used.",
                                   {newName, InfoText(info.Get(), kInfoCaption), InfoText(info.Get(), kInfoTypeName)}),
                        4112);
        return false;
      }
    } else if (!numbered && newName != name_) {
      ReportNameError(WideFormat(kNameCannotChangeMessage, {name_}), 4007);
      return false;
    }
  }
  if (WideTrim(newName).empty()) {
    ReportNameError(kEmptyNameMessage, 0);
    return false;
  }
  if (newName.size() > kMaxNameLength) {
    ReportNameError(kNameTooLongMessage, 0);
    return false;
  }
  if (!ApplyNameRule(newName, allowCorrection, InfoText(info.Get(), kInfoCaption))) return false;
  if (parent_) {
    // Searched after ApplyNameRule, so a corrected spelling is also tested against the siblings.
    auto same = FindChildNodeByName(parent_.Get(), newName);
    // Finding this node itself is no clash, so the keys are compared.
    if (same && NodeKey(same.Get()) != key_) {
      ReportNameError(WideFormat(u"An element with the name '%s' already exists.", {newName}), 4189);
      return false;
    }
  }
  // Only a true rename needs leave to edit: first naming, reloading and updates skip this step.
  if (!name_.empty() && reloadCount_ == 0 && !IsUpdating() && manager_) {
    ComPtr<IpwProjectNode> owner;
    ComPtr<IpwProjectNode> self(static_cast<IpwProjectNodeInternal*>(this));
    // The edit is requested for the nearest persistent ancestor. If there is none, the name is
    // accepted without asking.
    for (auto p = parent_; p; p = NodeParent(p.Get())) {
      ComPtr<IpwPersistentProjectNode> persistent;
      if (Succeeded(p->QueryInterface(IpwPersistentProjectNode::iid, persistent.PutVoid())) && persistent) {
        owner = p;
        break;
      }
    }
    if (owner) {
      auto registry = GetNodeRegistry(manager_.Get());
      if (registry) {
        VARIANT_BOOL canEdit = VARIANT_FALSE;
        SafeCallCheck(registry->CanEdit(owner.Get(), &canEdit));
        // A refusal here ends the rename without a message from this method.
        if (!canEdit) return false;
        SafeCallCheck(registry->BeginEdit(owner.Get()));
      }
    }
  }
  return true;
}

ComPtr<IpwPropertyObject> TpwBaseProjectNode::CreatePropertyObject(std::int32_t index) {
  // Without a manager the property object gets no owner, and the Name property is read-only as
  // well.
  IpwPropertyObjectOwner* owner = manager_ ? static_cast<IpwPropertyObjectOwner*>(this) : nullptr;
  switch (index) {
    case 0: {
      bool readOnly = !manager_ || !InfoBool(TypeInfo().Get(), kInfoNumberedNames);
      return MakeObject<TpwPropertyObject>(&TpwPropertyTexts::Name, &TpwPropertyTexts::General,
                                           &TpwPropertyTexts::NameDescription, readOnly, 0, owner);
    }
    case 1:
      return MakeObject<TpwPropertyObject>(&TpwPropertyTexts::Description, &TpwPropertyTexts::General,
                                           &TpwPropertyTexts::DescriptionDescription, true, 1, owner);
    case 2:
      return MakeObject<TpwPropertyObject>(&TpwPropertyTexts::TypeName, &TpwPropertyTexts::General,
                                           &TpwPropertyTexts::TypeNameDescription, true, 2, owner);
    default:
      BadArgument();
  }
}

// Identifiers outside the list raise E_INVALIDARG. Of those listed, 1 and 7 have fixed answers and
// ChangeAttribute rejects them.
OleVariant TpwBaseProjectNode::Attribute(std::int32_t id) {
  switch (id) {
    case 1:
      return OleVariant();
    case 4: {
      HBITMAP handle = bitmap_ ? bitmap_->GetBitmapHandle() : 0;
      // The caller receives a copy of the image, not the node's handle; without a bitmap the value
      // is 0.
      return OleVariant(static_cast<std::int32_t>(handle ? CopyImage(handle) : 0));
    }
    case 5:
      return comment_;
    case 6:
      return OleVariant(integerAttribute_);
    case 7:
      return OleVariant(false);
    default:
      BadArgument();
  }
}

// Attributes 4 and 5 announce the change through SendNodeChanged without raising changeCount_,
// while 6 is stored silently.
void TpwBaseProjectNode::ChangeAttribute(std::int32_t id, const OleVariant& value) {
  switch (id) {
    case 4: {
      if (!bitmap_) return;
      bool changed = false;
      bitmap_->SetBitmapHandle(static_cast<HBITMAP>(value.AsInt()), changed);
      if (changed) SendNodeChanged();
      return;
    }
    case 5:
      // An empty or null variant clears the comment instead of being converted to text.
      comment_ = value.IsEmpty() || value.IsNull() ? WideString() : value.AsString();
      SendNodeChanged();
      return;
    case 6:
      integerAttribute_ = value.AsInt();
      return;
    default:
      BadArgument();
  }
}

GUID TpwBaseProjectNode::GuidAttribute(std::int32_t index) {
  if (index != 0) BadArgument();
  return instanceKey_;
}

void TpwBaseProjectNode::ChangeGuidAttribute(std::int32_t, const GUID&) { BadArgument(); }

ComPtr<IpwProjectNodeIterator> TpwBaseProjectNode::Children() { return MakeEmptyNodeIterator(); }
ComPtr<IpwTestIterator> TpwBaseProjectNode::Tests() { return MakeEmptyTestIterator(); }

void TpwBaseProjectNode::DoInitialize(IcvBaseManager* manager) {
  manager_ = manager;
  bitmap_ = std::make_unique<TpwProjectNodePersonalBitmap>(manager, typeKey_);
}

void TpwBaseProjectNode::DoFinalize() {
  // Callers may still hold property objects, which were given a plain pointer to this node. Detach
  // comes before the slot is cleared, so that they drop that link.
  for (auto& p : properties_) {
    ComPtr<IpwPropertyObjectEx> ex;
    if (p && Succeeded(p->QueryInterface(IpwPropertyObjectEx::iid, ex.PutVoid())) && ex) ex->Detach();
    p = nullptr;
  }
  // The bitmap was created with the manager, so it goes first and the manager reference last.
  bitmap_.reset();
  parent_ = nullptr;
  manager_ = nullptr;
}

// ---- Interface methods

HRESULT TpwBaseProjectNode::GetKey(GUID* key) {
  return SafeCall([&] { CheckOut(key), *key = key_; });
}
HRESULT TpwBaseProjectNode::GetName(BSTR* name) {
  return SafeCall([&] { CheckOut(name), *name = SysAllocString(name_); });
}
HRESULT TpwBaseProjectNode::SetName(BSTR name) {
  return SafeCall([&] { ChangeName(BstrView(name)); });
}
HRESULT TpwBaseProjectNode::GetTypeKey(GUID* typeKey) {
  return SafeCall([&] { CheckOut(typeKey), *typeKey = typeKey_; });
}
HRESULT TpwBaseProjectNode::GetAttribute(std::int32_t id, VARIANT* value) {
  return SafeCall([&] {
    CheckOut(value);
    OleVariant v = Attribute(id);
    // Reached only after Attribute succeeded, so a rejected identifier leaves the caller's variant
    // untouched.
    VariantInit(value);
    *value = v.Detach();
  });
}
HRESULT TpwBaseProjectNode::SetAttribute(std::int32_t id, const VARIANT& value) {
  return SafeCall([&] { ChangeAttribute(id, OleVariant(value)); });
}
HRESULT TpwBaseProjectNode::GetGuidAttribute(std::int32_t index, GUID* value) {
  return SafeCall([&] { CheckOut(value), *value = GuidAttribute(index); });
}
HRESULT TpwBaseProjectNode::SetGuidAttribute(std::int32_t index, const GUID& value) {
  return SafeCall([&] { ChangeGuidAttribute(index, value); });
}
HRESULT TpwBaseProjectNode::GetParent(IpwProjectNode** parent) {
  return SafeCall([&] {
    CheckOut(parent);
    *parent = ComPtr<IpwProjectNode>(parent_).Detach();
  });
}
HRESULT TpwBaseProjectNode::GetChildren(IpwProjectNodeIterator** children) {
  return SafeCall([&] { CheckOut(children), *children = Children().Detach(); });
}
HRESULT TpwBaseProjectNode::HasTests(VARIANT_BOOL* result) {
  return SafeCall([&] { CheckOut(result), *result = ToWordBool(NodeHasTests()); });
}
HRESULT TpwBaseProjectNode::GetTestContext(IUnknown** context) {
  return SafeCall([&] { CheckOut(context), *context = TestContext().Detach(); });
}
HRESULT TpwBaseProjectNode::GetTests(IpwTestIterator** tests) {
  return SafeCall([&] { CheckOut(tests), *tests = Tests().Detach(); });
}
HRESULT TpwBaseProjectNode::Initialize(IcvBaseManager* manager) {
  return SafeCall([&] { DoInitialize(manager); });
}
HRESULT TpwBaseProjectNode::Finalize() {
  return SafeCall([&] { DoFinalize(); });
}
HRESULT TpwBaseProjectNode::FinalizeNode() {
  return SafeCall([&] {
    finalizing_ = true;
    // The destructor resets the flag even if DoFinalize throws; a plain assignment after the call
    // would be skipped and leave finalizing_ True.
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{finalizing_};
    DoFinalize();
  });
}
HRESULT TpwBaseProjectNode::CanRelease(VARIANT_BOOL* result) {
  return SafeCall([&] { CheckOut(result), *result = ToWordBool(NodeCanRelease()); });
}
HRESULT TpwBaseProjectNode::GetInstanceKey(GUID* key) {
  return SafeCall([&] { CheckOut(key), *key = instanceKey_; });
}
HRESULT TpwBaseProjectNode::GetPropertyCount(std::int32_t* count) {
  return SafeCall([&] { CheckOut(count), *count = PropertyCount(); });
}
HRESULT TpwBaseProjectNode::GetProperty(std::int32_t index, IpwPropertyObject** property) {
  return SafeCall([&] {
    CheckOut(property);
    if (index < 0 || static_cast<std::size_t>(index) >= properties_.size()) BadArgument();
    auto& entry = properties_[static_cast<std::size_t>(index)];
    // Created on first request and kept, so repeated calls return the same object until DoFinalize
    // clears the slot.
    if (!entry) entry = CreatePropertyObject(index);
    *property = ComPtr<IpwPropertyObject>(entry).Detach();
  });
}

// Has no SafeCall around it, so a null pointer or an index outside 0 to 2 reaches the caller as an
// exception.
void TpwBaseProjectNode::GetPropertyValue(std::int32_t index, VARIANT* value) {
  CheckOut(value);
  OleVariant v;
  switch (index) {
    case 0:
      v = name_;
      break;
    case 1:
      v = InfoText(TypeInfo().Get(), kInfoDescription);
      break;
    case 2:
      v = InfoText(TypeInfo().Get(), kInfoCaption);
      break;
    default:
      BadArgument();
  }
  VariantInit(value);
  *value = v.Detach();
}

void TpwBaseProjectNode::SetPropertyValue(std::int32_t index, const VARIANT& value) {
  if (index != 0) BadArgument();
  // Takes the same path as SetName, with its validation, possible correction and notifications.
  ChangeName(OleVariant(value).AsString());
}

HRESULT TpwBaseProjectNode::GetErrorCode(std::int32_t* code) {
  return SafeCall([&] { CheckOut(code), *code = errorCode_; });
}
HRESULT TpwBaseProjectNode::GetErrorMessage(BSTR* message) {
  return SafeCall([&] { CheckOut(message), *message = SysAllocString(errorMessage_); });
}
void TpwBaseProjectNode::SetNodeError(std::int32_t code, BSTR message) {
  errorCode_ = code;
  errorMessage_ = WideString(BstrView(message));
}

HRESULT TpwBaseProjectNode::SetBitmapHandle(std::int32_t handle) {
  return SafeCall([&] {
    if (!bitmap_) return;
    bool changed = false;
    bitmap_->SetBitmapHandle(handle, changed);
    // Listeners are told only when the bitmap object reports a real change, so setting the same
    // image again stays quiet.
    if (changed) SendNodeChanged();
  });
}
HRESULT TpwBaseProjectNode::GetBitmapPart(std::int32_t index, std::int32_t* handle) {
  return SafeCall([&] { CheckOut(handle), *handle = bitmap_ ? bitmap_->GetBitmapPart(index) : 0; });
}
HRESULT TpwBaseProjectNode::SetBitmapPart(std::int32_t index, std::int32_t handle) {
  return SafeCall([&] {
    if (!bitmap_) return;
    bool changed = false;
    bitmap_->SetBitmapPart(index, handle, changed);
    if (changed) SendNodeChanged();
  });
}
// Passes on the handle the bitmap object returns, without the copy that attribute 4 makes.
HRESULT TpwBaseProjectNode::GetBitmapHandle(std::int32_t* handle) {
  return SafeCall([&] { CheckOut(handle), *handle = bitmap_ ? bitmap_->GetBitmapHandle() : 0; });
}
void TpwBaseProjectNode::GetManager(IcvBaseManager** manager) {
  CheckOut(manager);
  *manager = ComPtr<IcvBaseManager>(manager_).Detach();
}

// ---- TProjectNodeChilds

namespace {
// The child's name string, or nil when it offers no view of it; the list's reference to the
// child keeps it.
const WideString* NameViewOf(IpwProjectNode* child) {
  ComPtr<IpwNodeNameView> view;
  if (Failed(child->QueryInterface(IpwNodeNameView::iid, view.PutVoid())) || !view) return nullptr;
  return &view->NodeNameView();
}
}  // namespace

// A null child, a key already present or a type that doesn't belong here gives False and leaves
// the items untouched; a failing type query raises.
bool TProjectNodeChilds::Add(IpwProjectNodeRegistry* registry, IpwProjectNode* child) {
  if (!child) return false;
  GUID key = NodeKey(child);
  if (byKey_.contains(key)) return false;
  GUID type = NodeTypeKey(child);
  auto known = allowedTypes_.find(type);
  bool allowed;
  // The verdict for a type is remembered, so adding many children of one type asks the registry
  // once.
  if (known != allowedTypes_.end()) {
    allowed = known->second;
  } else {
    allowed = false;
    ComPtr<IpwProjectNodeInfo> info;
    if (registry) SafeCallCheck(registry->GetNodeInfo(type, info.Put()));
    if (info) {
      GUID parentType{}, infoKey{};
      SafeCallCheck(info->GetParentTypeKey(&parentType));
      SafeCallCheck(info->GetKey(&infoKey));
      allowed = parentType == ownerTypeKey_ || infoKey == kAnyParentTypeKey;
      // Stored only when type information was found. An unknown type is refused this time but
      // asked about again on the next Add.
      allowedTypes_.emplace(type, allowed);
    }
  }
  if (!allowed) return false;
  items_.emplace_back(child);
  // The cache is either empty or as long as items_: with 3 items and 3 views, both grow to 4. The
  // new slot counts as not yet asked.
  if (!nameViews_.empty()) nameViews_.emplace_back();
  byKey_.emplace(key, child);
  ++generation_;
  return true;
}

bool TProjectNodeChilds::Remove(IpwProjectNode* child) {
  std::int32_t index = IndexOf(child);
  if (index < 0) return false;
  // Keeps the child alive until the return, so its release happens after items, views, map and
  // generation agree again.
  ComPtr<IpwProjectNode> held = std::move(items_[static_cast<std::size_t>(index)]);
  items_.erase(items_.begin() + index);
  if (!nameViews_.empty()) nameViews_.erase(nameViews_.begin() + index);
  // Searched by pointer, so the child isn't asked for its key.
  for (auto it = byKey_.begin(); it != byKey_.end(); ++it)
    if (it->second == child) {
      byKey_.erase(it);
      break;
    }
  ++generation_;
  return true;
}

bool TProjectNodeChilds::Replace(IpwProjectNode* oldChild, IpwProjectNode* newChild) {
  std::int32_t index = IndexOf(oldChild);
  if (index < 0 || !newChild) return false;
  GUID oldKey = NodeKey(oldChild), newKey = NodeKey(newChild);
  // The new child may keep the old one's key, but not take a key that another child holds. With
  // the map left unchanged, a refusal has no effect.
  if (newKey != oldKey && byKey_.contains(newKey)) return false;
  byKey_.erase(oldKey);
  byKey_.emplace(newKey, newChild);
  items_[static_cast<std::size_t>(index)] = ComPtr<IpwProjectNode>(newChild);
  // The cached view points at the old child's name, so the slot must return to the unasked state.
  if (!nameViews_.empty()) nameViews_[static_cast<std::size_t>(index)] = {};
  ++generation_;
  return true;
}

bool TProjectNodeChilds::Clear() {
  bool had = !items_.empty();
  std::vector<ComPtr<IpwProjectNode>> old;
  // The children move to a local vector and are released at the return. Code run by their release
  // then finds an empty list, not one half cleared.
  old.swap(items_);
  nameViews_.clear();
  byKey_.clear();
  // Raised even if the list was already empty; the result tells whether there was anything to
  // clear.
  ++generation_;
  return had;
}

std::int32_t TProjectNodeChilds::IndexOf(IpwProjectNode* child) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].Get() == child) return static_cast<std::int32_t>(i);
  return -1;
}

std::int32_t TProjectNodeChilds::IndexOfKey(const GUID& key) const {
  auto at = byKey_.find(key);
  // The map only tells whether the key is present; the position still comes from a linear search.
  return at == byKey_.end() ? -1 : IndexOf(at->second);
}

IpwProjectNode* TProjectNodeChilds::FindByKey(const GUID& key) const {
  auto at = byKey_.find(key);
  return at == byKey_.end() ? nullptr : at->second;
}

IpwProjectNode* TProjectNodeChilds::FindByName(WideStringView name) const {
  // The cache is built on the first search. For 3 items and no views it becomes 3 unasked slots,
  // which MatchAsking fills one by one as the loop reaches them.
  if (nameViews_.size() != items_.size()) nameViews_.assign(items_.size(), {});
  // The common case reads the list's own entries and the names' sizes, nothing of the children;
  // after a call into a child the lists are read anew.
  const NameView* views = nameViews_.data();
  std::size_t count = nameViews_.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (const WideString* knownName = views[i].name) {
      if (SameTextIgnoringCase(*knownName, name)) return items_[i].Get();
      continue;
    }
    if (IpwProjectNode* child = MatchAsking(i, name)) return child;
    views = nameViews_.data();
    // A child's code may have changed the lists during the call, so the bound is the shorter of
    // the two.
    count = std::min(nameViews_.size(), items_.size());
  }
  return nullptr;
}

IpwProjectNode* TProjectNodeChilds::MatchAsking(std::size_t index, WideStringView name) const {
  IpwProjectNode* child = items_[index].Get();
  if (!child) return nullptr;
  NameView& known = nameViews_[index];
  // Marks a child as asked even if it offers no view, so later searches skip the interface query
  // and go straight to GetName.
  if (!known.asked) {
    known = {NameViewOf(child), true};
    if (known.name) return SameTextIgnoringCase(*known.name, name) ? child : nullptr;
  }
  BString childName;
  SafeCallCheck(child->GetName(childName.Put()));
  return SameTextIgnoringCase(childName.View(), name) ? child : nullptr;
}

ComPtr<IpwProjectNodeIterator> TProjectNodeChilds::GetIterator(IUnknown* keepAlive) const {
  // The iterator points into this list without owning it, so keepAlive should be an object that
  // keeps the list in existence.
  return MakeObject<TpwBasedListProjectNodeIterator>(this, keepAlive);
}

bool TProjectNodeChilds::AllChildrenCanRelease() const {
  for (const auto& child : items_) {
    ComPtr<IpwProjectNodeInternal> internal;
    // A child without the internal interface has no say and doesn't block the release.
    if (Failed(child->QueryInterface(IpwProjectNodeInternal::iid, internal.PutVoid())) || !internal) continue;
    VARIANT_BOOL can = VARIANT_TRUE;
    SafeCallCheck(internal->CanRelease(&can));
    // The first refusal settles the answer, and later children aren't asked. An empty list gives
    // True.
    if (!can) return false;
  }
  return true;
}

}  // namespace pw::project
