/*
 * Keeps a recording in memory as COM objects and renders the code an analyzer gives it. An
 * analyzer walks the action list with Reset, HasNext and Next, and meanwhile marks actions as
 * detached or deleted, adds new ones or moves them. The code writer then stores calls and
 * statements on those same actions, and the render functions turn them into source text and
 * descriptions. List nodes stay linked for the life of the list, which keeps the cursor and each
 * action's stored position valid. Registered analyzers are kept separately, under a lock.
 */
#include "host/recording.h"

#include <algorithm>
#include <cstring>

#include "host/common/code_model.h"
#include "platform/rtl/strings.h"

namespace pw::host {

// ---- Test objects
// -----------------------------------------------------------------------------

void TRecordedObject::SetProperty(WideStringView name, const OleVariant& value) {
  // Names match without regard to case: setting "Text" and then "TEXT" leaves one entry, still
  // spelled "Text" and in its old place, with the second value.
  for (auto& p : properties_)
    if (SameTextIgnoringCase(p.first, name)) {
      p.second = value;
      return;
    }
  properties_.emplace_back(WideString(name), value);
}

HRESULT TRecordedObject::GetId(GUID* id) {
  return SafeCall([&] { SetOutValue(id, id_); });
}
HRESULT TRecordedObject::GetKind(GUID* kind) {
  return SafeCall([&] { SetOutValue(kind, kind_); });
}
HRESULT TRecordedObject::GetRelated(IUnknown** node) {
  return SafeCall([&] {
    // An object without a parent is no error: the call succeeds and hands out null. Only a missing
    // out pointer fails.
    if (!node) throw EOleSysError(u"Invalid pointer", E_POINTER);
    *node = parent_ ? parent_->Identity() : nullptr;
    // The caller receives a reference of its own and has to release it.
    if (*node) (*node)->AddRef();
  });
}
VARIANT_BOOL TRecordedObject::GetProperty(BSTR name, VARIANT* value) {
  if (!value) return VARIANT_FALSE;
  // VariantInit marks the variant empty without releasing earlier contents, so the caller must
  // pass one that owns nothing. After a miss it stays empty.
  VariantInit(value);
  for (const auto& p : properties_)
    if (SameTextIgnoringCase(p.first, BstrView(name)))
      return Succeeded(VariantCopy(value, p.second.Ptr())) ? VARIANT_TRUE : VARIANT_FALSE;
  return VARIANT_FALSE;
}

// ---- Actions
// ----------------------------------------------------------------------------------

void TRecordedAction::SetParamValue(const GUID& key, const OleVariant& value) {
  for (auto& p : params_)
    if (p.first == key) {
      p.second = value;
      return;
    }
  params_.emplace_back(key, value);
}

void TRecordedAction::SetBlock(const GUID& key, std::vector<std::uint8_t> data) {
  // A second block under the same key replaces the first one whole, even when it is shorter.
  for (auto& b : blocks_)
    if (b.first == key) {
      b.second = std::move(data);
      return;
    }
  blocks_.emplace_back(key, std::move(data));
}

HRESULT TRecordedAction::GetKind(GUID* kind) {
  return SafeCall([&] { SetOutValue(kind, kind_); });
}
HRESULT TRecordedAction::GetObject(IUnknown** object) {
  return SafeCall([&] { SetOut(object, object_); });
}
HRESULT TRecordedAction::GetTargetId(GUID* target) {
  return SafeCall([&] { SetOutValue(target, target_); });
}
HRESULT TRecordedAction::SetParam(const GUID& key, const VARIANT& value) {
  // A VARIANT may merely point at a variable of the caller (VT_BYREF). The value itself is stored,
  // because that variable may be gone when the parameter is read.
  return SafeCall([&] { SetParamValue(key, OleVariant(VariantDeref(value))); });
}
VARIANT_BOOL TRecordedAction::GetParam(const GUID& key, VARIANT* value) {
  if (!value) return VARIANT_FALSE;
  VariantInit(value);
  for (const auto& p : params_)
    if (p.first == key) return Succeeded(VariantCopy(value, p.second.Ptr())) ? VARIANT_TRUE : VARIANT_FALSE;
  return VARIANT_FALSE;
}
HRESULT TRecordedAction::SetParamData(const GUID& key, std::uint8_t* buffer, std::int32_t size) {
  return SafeCall([&] {
    // A null buffer is accepted with size 0 and stores an empty block, which GetParamData still
    // reports as present.
    if (size < 0 || (size > 0 && !buffer)) throw EOleSysError(u"Invalid block", E_INVALIDARG);
    SetBlock(key, std::vector<std::uint8_t>(buffer, buffer + size));
  });
}
// The result tells whether the key exists, not whether the sizes agree. A block of 4 bytes read
// with size 2 gives its first 2 bytes, with size 6 all 4 and two zeros, and both return
// VARIANT_TRUE. A missing key leaves the buffer untouched.
VARIANT_BOOL TRecordedAction::GetParamData(const GUID& key, std::uint8_t* buffer, std::int32_t size) {
  if (size < 0 || (size > 0 && !buffer)) return VARIANT_FALSE;
  for (const auto& b : blocks_)
    if (b.first == key) {
      // The caller's buffer gets Size bytes: the block, zero-filled when it is
      // shorter.
      std::memset(buffer, 0, static_cast<std::size_t>(size));
      std::memcpy(buffer, b.second.data(), std::min(b.second.size(), static_cast<std::size_t>(size)));
      return VARIANT_TRUE;
    }
  return VARIANT_FALSE;
}

// ---- The list
// ---------------------------------------------------------------------------------

TRecordedActionList::TRecordedActionList() : cursor_(entries_.end()) {}

// The map serves the lookup by id and the vector keeps the order. The duplicate check comes before
// either is changed, so a rejected object leaves no trace. The object must not be null.
void TRecordedActionList::AddObject(TRecordedObject* object) {
  if (objects_.count(object->Id()))
    throw EOleSysError(u"Two objects have the id " + GuidToWideString(object->Id()), E_INVALIDARG);
  objects_[object->Id()] = object;
  objectOrder_.emplace_back(object);
}

// The pointer is borrowed: the map holds the reference, and a caller that keeps the object needs
// its own.
TRecordedObject* TRecordedActionList::FindObjectById(const GUID& id) const {
  auto found = objects_.find(id);
  return found == objects_.end() ? nullptr : found->second.Get();
}

ComPtr<TRecordedAction> TRecordedActionList::Append(const GUID& kind, const GUID& target) {
  return Append(kind, target, FindObjectById(target));
}

// The object may be null. Each action remembers its list, which Own checks, and its list node,
// which lets later insertions and moves find it without a search. A cursor already at the end
// stays there, so an appended action is then met only after Reset.
ComPtr<TRecordedAction> TRecordedActionList::Append(const GUID& kind, const GUID& target, TRecordedObject* object) {
  auto action = MakeObject<TRecordedAction>(kind, target, object ? object->Identity() : nullptr);
  action->owner_ = this;
  action->position_ = entries_.insert(entries_.end(), action);
  return action;
}

std::vector<ComPtr<TRecordedAction>> TRecordedActionList::LiveActions() const {
  std::vector<ComPtr<TRecordedAction>> live;
  for (const auto& a : entries_)
    if (a->state_ == RecordedActionState::Live) live.push_back(a);
  return live;
}

std::vector<ComPtr<TRecordedAction>> TRecordedActionList::AllActions() const {
  return {entries_.begin(), entries_.end()};
}

// Stored positions are iterators into one particular list, so an action of another list must be
// refused before its position is used. A null pointer or a foreign implementation fails the cast
// and gets the same error.
TRecordedAction* TRecordedActionList::Own(IpwRecordedAction* action) const {
  auto* own = dynamic_cast<TRecordedAction*>(action);
  if (!own || own->owner_ != this) throw EOleSysError(u"The action is not part of this recording", E_INVALIDARG);
  return own;
}

// Parameters and blocks are copied, while state, sources, call and statements start fresh. When
// the target id is unknown, the source's object is taken over. The caller must still insert the
// action and set its position_.
ComPtr<TRecordedAction> TRecordedActionList::MakeFrom(TRecordedAction* source, const GUID& kind, const GUID& target) {
  auto object = FindObjectById(target);
  auto made = MakeObject<TRecordedAction>(kind, target, object ? object->Identity() : source->Object());
  made->params_ = source->params_;
  made->blocks_ = source->blocks_;
  made->owner_ = this;
  return made;
}

// Index counting passes over dead entries: with A live, B detached and C live, position 1 yields
// C. A position beyond the last live action yields the end, so the new action is appended. A
// negative one yields the source's own node, whatever state the source is in.
TRecordedActionList::Entries::iterator TRecordedActionList::PositionOf(std::int32_t position, TRecordedAction* source) {
  if (position < 0) return source->position_;
  std::int32_t index = 0;
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if ((*it)->state_ == RecordedActionState::Live && index++ == position) return it;
  return entries_.end();
}

// An action can be detached or deleted while the cursor already stands on it, so this runs at each
// HasNext and Next rather than when the cursor moves.
void TRecordedActionList::SkipDead() {
  while (cursor_ != entries_.end() && (*cursor_)->state_ != RecordedActionState::Live) ++cursor_;
}

// An unknown id succeeds with a null object, so callers must test the pointer as well as the
// result.
HRESULT TRecordedActionList::FindObject(const GUID& id, IUnknown** object) {
  return SafeCall([&] {
    if (!object) throw EOleSysError(u"Invalid pointer", E_POINTER);
    auto found = FindObjectById(id);
    *object = found ? found->Identity() : nullptr;
    if (*object) (*object)->AddRef();
  });
}

// May move the cursor over dead entries but does not consume a live one, so repeated calls give
// the same answer while the list is unchanged.
VARIANT_BOOL TRecordedActionList::HasNext() {
  SkipDead();
  return cursor_ != entries_.end() ? VARIANT_TRUE : VARIANT_FALSE;
}

// Needed before the first walk: the cursor starts at the end, and appending leaves it there. Dead
// entries at the front are left to SkipDead.
HRESULT TRecordedActionList::Reset() {
  cursor_ = entries_.begin();
  return S_OK;
}

HRESULT TRecordedActionList::Next(IpwRecordedAction** action) {
  return SafeCall([&] {
    if (!action) throw EOleSysError(u"Invalid pointer", E_POINTER);
    SkipDead();
    if (cursor_ == entries_.end()) throw EOleSysError(u"The recording has no further action", E_FAIL);
    SetOut(action, *cursor_);
    // The cursor leaves the action before the caller works on it. With A and B, Next returns A and
    // stands on B; a copy made from A at position -1 gives A', A, B, and the walk goes on with B.
    ++cursor_;
  });
}

HRESULT TRecordedActionList::DetachAction(IpwRecordedAction* action) {
  return SafeCall([&] {
    auto own = Own(action);
    // Only an earlier detachment is refused; a deleted action can still be detached. The check
    // precedes the count, so detachCount_ does not exceed 1.
    if (own->state_ == RecordedActionState::Detached)
      throw EOleSysError(u"The action was detached already", E_INVALIDARG);
    own->state_ = RecordedActionState::Detached;
    ++own->detachCount_;
  });
}

HRESULT TRecordedActionList::DeleteAction(IpwRecordedAction* action) {
  return SafeCall([&] {
    auto own = Own(action);
    if (own->state_ == RecordedActionState::Live) own->state_ = RecordedActionState::Deleted;
  });
}

// The new action has no parameters or blocks, unlike one made from a source. Repeated calls keep
// their order: with the cursor on B, adding X and then Y gives X, Y, B.
HRESULT TRecordedActionList::AddAction(const GUID& kind, const GUID& target) {
  return SafeCall([&] {
    auto object = FindObjectById(target);
    auto made = MakeObject<TRecordedAction>(kind, target, object ? object->Identity() : nullptr);
    made->owner_ = this;
    made->position_ = entries_.insert(cursor_, made);
  });
}

HRESULT TRecordedActionList::CreateAction(IpwRecordedAction* source, const GUID& kind, const GUID& target,
                                          IpwRecordedAction** made) {
  return CreateActionAt(source, kind, target, -1, made);
}

HRESULT TRecordedActionList::CreateActionAt(IpwRecordedAction* source, const GUID& kind, const GUID& target,
                                            std::int32_t position, IpwRecordedAction** made) {
  return SafeCall([&] {
    if (!made) throw EOleSysError(u"Invalid pointer", E_POINTER);
    auto own = Own(source);
    auto action = MakeFrom(own, kind, target);
    // With a position of 0 or more the action can land ahead of the cursor and be met by the
    // running walk: for live A, B, C with the cursor on B, position 2 puts it between B and C.
    action->position_ = entries_.insert(PositionOf(position, own), action);
    SetOut(made, action);
  });
}

HRESULT TRecordedActionList::CreateActionLike(IpwRecordedAction* source, const GUID& kind, const GUID& target,
                                              std::int32_t position, IpwRecordedAction** made) {
  return CreateActionAt(source, kind, target, position, made);
}

// Both actions must belong to this list. The made action holds a reference to each source, and
// linking the same source twice records it twice.
HRESULT TRecordedActionList::LinkSource(IpwRecordedAction* made, IpwRecordedAction* source) {
  return SafeCall([&] { Own(made)->sources_.emplace_back(Own(source)); });
}

HRESULT TRecordedActionList::InsertBefore(IpwRecordedAction* made, IpwRecordedAction* action) {
  return SafeCall([&] {
    auto moving = Own(made);
    auto before = Own(action);
    // Without this return, an action standing at the cursor would be stepped over by the next line
    // although it stays where it is.
    if (moving == before) return;
    // The cursor must not travel with the moved node. In A, B, C with the cursor on C, moving C
    // before A would otherwise restart the walk at the front and return A and B again.
    if (cursor_ == moving->position_) ++cursor_;
    // Splicing relinks the node instead of copying it, so iterators to it, position_ included,
    // remain valid.
    entries_.splice(before->position_, entries_, moving->position_);
  });
}

// ---- Calls and the code writer
// ----------------------------------------------------------------

HRESULT TRecordedSetParam::AddMember(BSTR name, std::int32_t code) {
  // The parameter is reached by index because params_ may reallocate when the call gets more
  // parameters. Nothing removes parameters, so the index keeps naming the same one.
  return SafeCall([&] { call_->params_[index_].members.emplace_back(WideString(BstrView(name)), code); });
}

HRESULT TRecordedCall::SetObject(IUnknown* object) {
  return SafeCall([&] { object_ = object; });
}
HRESULT TRecordedCall::SetMethod(BSTR name) {
  return SafeCall([&] { method_ = WideString(BstrView(name)); });
}
HRESULT TRecordedCall::AddParam(const VARIANT& value) {
  return SafeCall([&] { params_.push_back({OleVariant(VariantDeref(value)), false, {}}); });
}
HRESULT TRecordedCall::AddSetParam(IpwRecordedSetParam** set) {
  return SafeCall([&] {
    // The empty set is added first, so its place among the parameters is fixed now, even if
    // members are added after later parameters.
    params_.push_back({OleVariant(), true, {}});
    SetOut(set, MakeObject<TRecordedSetParam>(this, params_.size() - 1));
  });
}
HRESULT TRecordedCall::SetFlag(VARIANT_BOOL flag) {
  flag_ = flag != VARIANT_FALSE;
  return S_OK;
}
HRESULT TRecordedCall::SetDescription(BSTR text) {
  return SafeCall([&] { description_ = WideString(BstrView(text)); });
}

HRESULT TRecordedCodeWriter::NewCall(IpwRecordedCall** call) {
  return SafeCall([&] { SetOut(call, MakeObject<TRecordedCall>()); });
}

// A second call for the same action replaces the first. The action refers to the call object
// itself, so changes made to the call afterwards still show in the rendered code.
HRESULT TRecordedCodeWriter::SetActionCode(IpwRecordedAction* action, IpwRecordedCall* call, VARIANT_BOOL flag) {
  return SafeCall([&] {
    auto own = dynamic_cast<TRecordedAction*>(action);
    auto ownCall = dynamic_cast<TRecordedCall*>(call);
    if (!own || !ownCall) throw EOleSysError(u"The action or the call is not the host's", E_INVALIDARG);
    own->call_ = ownCall;
    own->codeFlag_ = flag != VARIANT_FALSE;
  });
}

HRESULT TRecordedCodeWriter::AddStatementBefore(IpwRecordedAction* action, IcvSyntaxElement* statement) {
  return SafeCall([&] {
    auto own = dynamic_cast<TRecordedAction*>(action);
    if (!own || !statement) throw EOleSysError(u"No action or statement", E_INVALIDARG);
    // Statements accumulate in the order they are added, whereas SetActionCode keeps one call.
    own->statements_.emplace_back(statement);
  });
}

namespace {

// Null gives an empty name, which makes RenderRecordedCall print the method without a prefix; an
// object of another class gets a visible placeholder.
WideString ObjectName(IUnknown* object) {
  if (!object) return {};
  auto recorded = QueryAs<IpwRecordedObject>(object);
  if (auto own = dynamic_cast<TRecordedObject*>(recorded.Get())) return own->Name();
  return u"(object)";
}

WideString RenderValue(const OleVariant& value, const GUID& languageKey) {
  // Reading punkVal also suits VT_DISPATCH, since IDispatch derives from IUnknown and both share
  // the union's storage. An object that is no syntax element falls through to the constant path.
  if (value.Type() == VT_UNKNOWN || value.Type() == VT_DISPATCH)
    if (auto element = QueryAs<IcvSyntaxElement>(value.Get().punkVal))
      return RenderSyntaxElement(element.Get(), languageKey);
  auto constant = MakeObject<TSyntaxConstantExpression>();
  OleCheck(constant->put_Value(value.Get()));
  return RenderSyntaxElement(constant.Get(), languageKey);
}

// Only member names appear in the text, not their codes. Any language key other than VBScript gets
// the " | " operator.
WideString RenderParam(const RecordedCallParam& p, const GUID& languageKey) {
  if (!p.isSet) return RenderValue(p.value, languageKey);
  WideString r;
  for (const auto& m : p.members) {
    if (!r.empty()) r += languageKey == kVBScriptLanguageKey ? u" Or " : u" | ";
    r += m.first;
  }
  return r;
}

// A parameter as the description shows it: a constant's text, code as its
// source.
WideString PlainParam(const RecordedCallParam& p, const GUID& languageKey) {
  // A constant wrapped in a syntax element is unwrapped, so the description shows its bare value
  // instead of a source literal. The recursion handles a constant inside a constant.
  if (!p.isSet && (p.value.Type() == VT_UNKNOWN || p.value.Type() == VT_DISPATCH))
    if (auto constant = QueryAs<IcvSyntaxConstantExpression>(p.value.Get().punkVal)) {
      RecordedCallParam inner;
      OleCheck(constant->get_Value(inner.value.Put()));
      return PlainParam(inner, languageKey);
    }
  if (p.isSet || p.value.Type() == VT_UNKNOWN || p.value.Type() == VT_DISPATCH) return RenderParam(p, languageKey);
  if (p.value.IsEmpty() || p.value.IsNull()) return {};
  if (p.value.Type() == VT_BOOL) return p.value.Get().boolVal ? u"True" : u"False";
  return p.value.AsString();
}

}  // namespace

WideString RenderRecordedCall(const TRecordedCall& call, const GUID& languageKey) {
  WideString r = ObjectName(call.Object());
  if (!r.empty()) r += u".";
  r += call.Method();
  // JavaScript calls take parentheses; VBScript statements list their arguments after a blank.
  WideString args;
  for (const auto& p : call.Params()) {
    if (!args.empty()) args += u", ";
    args += RenderParam(p, languageKey);
  }
  // With no arguments VBScript ends at the method name, as in Button.Click, while other languages
  // keep the empty pair, Button.Click().
  if (languageKey == kVBScriptLanguageKey)
    r += args.empty() ? WideString() : u" " + args;
  else
    r += u"(" + args + u")";
  return r;
}

WideString ExpandRecordedDescription(const TRecordedCall& call, const GUID& languageKey) {
  WideString name = ObjectName(call.Object());
  WideString first = call.Params().empty() ? WideString() : PlainParam(call.Params()[0], languageKey);
  WideString r;
  const WideString& t = call.Description();
  // One pass from left to right, so inserted text is not searched for placeholders again. Near the
  // end compare() shortens its range, and a trailing "%" is simply copied. Each branch advances by
  // one less than the placeholder's length because the loop adds the last step.
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t.compare(i, 2, u"%n") == 0) {
      r += name;
      ++i;
    } else if (t.compare(i, 3, u"%p1") == 0) {
      r += first;
      i += 2;
    } else {
      r += t[i];
    }
  }
  return r;
}

// ---- The recording service
// --------------------------------------------------------------------

HRESULT TRecordingService::Register(IUnknown* analyzer) {
  return SafeCall([&] {
    if (!analyzer) throw EOleSysError(u"No analyzer", E_INVALIDARG);
    std::lock_guard guard(lock_);
    // Duplicates are not filtered: an analyzer registered twice needs two removals.
    analyzers_.emplace_back(analyzer);
  });
}

HRESULT TRecordingService::Remove(IUnknown* analyzer) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    // COM guarantees one fixed pointer per object only for IUnknown, so identities are compared;
    // the plug-in may remove itself through a different interface than it registered.
    IUnknown* id = IdentityOf(analyzer);
    auto it =
        std::find_if(analyzers_.begin(), analyzers_.end(), [&](const auto& a) { return IdentityOf(a.Get()) == id; });
    if (it == analyzers_.end()) throw EOleSysError(u"The analyzer is not registered", E_INVALIDARG);
    analyzers_.erase(it);
  });
}

// Returns a copy made under the lock. Callers can then run analyzers without holding the lock, and
// the copied references keep them alive if they are removed meanwhile.
std::vector<ComPtr<IUnknown>> TRecordingService::Analyzers() const {
  std::lock_guard guard(lock_);
  return analyzers_;
}

}  // namespace pw::host
