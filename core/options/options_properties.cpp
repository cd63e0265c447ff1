/*
 * Implements a node's property table, keyed by pooled name handles. A value is either a packed
 * word with a record's cookie, type and presence, or a stub object that holds the value itself.
 * Getters read a packed value through the owner's reader and leave it packed, while setters turn
 * it into a stub first. Deleted entries stay in the table, and cookies of replaced records wait in
 * a list, until Save removes both from the storage and packs the saved stubs again. When
 * properties join or leave the walk, the generation that iterators compare is moved.
 */
#include "core/options/options_iterator.h"
#include "core/options/options_tree.h"
#include "platform/automation/out_params.h"
#include "platform/com/safecall.h"

namespace pw {

namespace {

// A table value (a stub or a TcvStoredProperty) read without making a stub.
bool IsPresent(const void* value) {
  return TcvStoredProperty::Is(value) ? TcvStoredProperty::Present(value)
                                      : static_cast<const TcvPropertyStub*>(value)->State == 1;
}

TcvPropertyType TypeOf(const void* value) {
  return TcvStoredProperty::Is(value) ? TcvStoredProperty::Type(value)
                                      : static_cast<const TcvPropertyStub*>(value)->GetType();
}

TcvCookie CookieOf(const void* value) {
  return TcvStoredProperty::Is(value) ? TcvStoredProperty::Cookie(value)
                                      : static_cast<const TcvPropertyStub*>(value)->Cookie;
}

// A TcvStoredProperty holds what its record holds: it is modified only once deleted.
bool IsModified(const void* value) {
  return TcvStoredProperty::Is(value) ? !TcvStoredProperty::Present(value)
                                      : static_cast<const TcvPropertyStub*>(value)->IsModified();
}

// A packed value is a number inside the pointer, not an object, so it must not reach delete. Null
// is accepted because Extract yields it for a missing key.
void DeleteValue(void* value) {
  if (value && !TcvStoredProperty::Is(value)) delete static_cast<TcvPropertyStub*>(value);
}

// Walks the present properties of a table.
struct PropertyWalk {
  using Elements = TcvProperties;
  using Item = TcvTable::Entry;
  static ComPtr<IcvSimpleIterator> Source(TcvProperties* table) { return table->Table().GetIterator(imEntry); }
  static bool Live(const TcvTable::Entry* entry) { return IsPresent(entry->value); }
};

class TcvPropertiesIterator final : public TcvOptionsIterator<IcvPropertiesIterator, PropertyWalk> {
 public:
  // The cast picks one of the table's two interfaces, so that the conversion to IUnknown is
  // unambiguous.
  explicit TcvPropertiesIterator(TcvProperties* table)
      : TcvOptionsIterator(table, static_cast<IcvOptionsProperties*>(table)) {}

  void Next(CV_PROPERTY_DESCRIPTION& description) override {
    TakeNext([&](TcvTable::Entry* entry) {
      description.Name = NameOf(reinterpret_cast<TcvNameHandle>(entry->key));
      description.Type = TypeOf(entry->value);
    });
  }
};

// The value of a stub's type in a description of a stored property.
template <class Stub>
typename Stub::ValueType ValueFrom(TPropertyDescription& d) {
  if constexpr (Stub::kType == ptInteger) return d.IntValue;
  else if constexpr (Stub::kType == ptString) return std::move(d.StrValue);
  else if constexpr (Stub::kType == ptDouble) return d.DoubleValue;
  else if constexpr (Stub::kType == ptInt64) return d.Int64Value;
  else return d.BoolValue ? 1 : 0;
}

template <class Stub>
std::unique_ptr<TcvPropertyStub> StubFrom(TcvCookie cookie, TPropertyDescription& d) {
  return std::make_unique<Stub>(cookie, ValueFrom<Stub>(d));
}

void CheckSize(std::int32_t size) {
  if (size < 0) OleError(E_INVALIDARG);
}

}  // namespace

TcvProperties::TcvProperties(TcvOptionsBuilder* owner, TcvOptionsNode* node) : TcvOptionsElements(owner), node_(node) {
  try {
    ReadStored();
  } catch (...) {
    // The destructor does not run for a constructor that raised, so the names counted and stubs
    // made so far are given back here. The null reader leaves the stored records alone.
    ReleaseContent(nullptr);
    throw;
  }
}

TcvProperties::~TcvProperties() { ReleaseContent(nullptr); }

// Fills the table from the node's records, if the tree has a reader and the node a cookie. Each
// entry owns one count of its name in the pool, which RemoveEntry gives back.
void TcvProperties::ReadStored() {
  IcvOptionsReader* reader = owner_->Reader();
  if (!reader || node_->Cookie() == 0) return;
  TPropertyCookiesArray ids;
  reader->GetPropertyList(node_->Cookie(), ids);
  if (table_.Count() == 0) table_.Reserve(static_cast<std::int32_t>(ids.size()));
  TcvWideStringPool& pool = RequireOptionsNamePool();
  WideString name;  // one for all, so that its memory serves every property
  for (TcvCookie id : ids) {
    const TcvPropertyType type = reader->GetPropertyNameAndType(id, name);
    // Only a Binary value is read now (its stub keeps the value); the others stay in the
    // storage until they change.
    std::unique_ptr<TcvPropertyStub> binary;
    if (type == ptBinary) {
      TPropertyDescription d;
      reader->GetPropertyValue(id, d);
      binary = std::make_unique<TcvBinaryPropertyStub>(id, reader, d.BinarySize, name);
    } else if (!TcvStoredProperty::Holds(type)) {
      throw EcvOptionsException(kOptInvalidType);
    }
    // The storage is read for this record before the name is counted, so a failed read leaves no
    // count without an entry to return it.
    TcvNameHandle handle = pool.Add(name);
    auto key = reinterpret_cast<std::intptr_t>(handle);
    // With record 5 named "Color" and record 9 named "color", both names give one handle: 9 takes
    // the entry and 5 goes to the retired list. The second Add counted the name again, so one
    // count is released.
    if (void* earlier = table_.Extract(key)) {
      // Two stored records of one name: the later one wins, the earlier record goes away at
      // the next save, so that the two cannot come back in another order.
      pool.Release(handle);
      Retire(earlier);
    }
    table_.SetValue(key, binary ? binary.release() : TcvStoredProperty::Pack(id, type, true));
  }
  if (!ids.empty()) Changed();
}

HRESULT TcvProperties::QueryInterface(const IID& riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IUnknown::iid || riid == IcvOptionsProperties::iid) *ppv = static_cast<IcvOptionsProperties*>(this);
  else if (riid == IcvOptionsPropertyTypes::iid) *ppv = static_cast<IcvOptionsPropertyTypes*>(this);
  else return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

// The table has no count of its own: a client that holds the properties holds the node.
ULONG TcvProperties::AddRef() { return node_->AddRef(); }
ULONG TcvProperties::Release() { return node_->Release(); }

// Gives the raw table value, deleted entries included. A name missing from the pool cannot be in
// the table, because each entry keeps its name counted.
void* TcvProperties::Find(WideStringView name) const {
  TcvNameHandle handle = RequireOptionsNamePool().Find(name);
  if (!handle) return nullptr;
  return table_.GetValue(reinterpret_cast<std::intptr_t>(handle));
}

void* TcvProperties::FindPresentValue(WideStringView name) const {
  void* value = Find(name);
  return value && IsPresent(value) ? value : nullptr;
}

TcvPropertyStub* TcvProperties::FindPresent(WideStringView name) {
  void* value = FindPresentValue(name);
  if (!value) return nullptr;
  return StubOf(reinterpret_cast<std::intptr_t>(RequireOptionsNamePool().Find(name)), value);
}

// A deleted property counts as missing whatever its type, so the type error arises only for a
// present one.
void* TcvProperties::PresentOfType(WideStringView name, TcvPropertyType type) const {
  void* value = FindPresentValue(name);
  if (value && TypeOf(value) != type) throw EcvOptionsException(kOptInvalidType);
  return value;
}

void TcvProperties::ReadStoredValue(const void* value, TPropertyDescription& d) const {
  IcvOptionsReader* reader = owner_->Reader();
  // A table reads its values from the storage only while the tree stays bound to it.
  if (!reader) throw EcvOptionsException(kOptNoReader);
  reader->GetPropertyValue(TcvStoredProperty::Cookie(value), d);
  // The packed type dates from the last load or save of the record. A different one now would make
  // ValueFrom read the wrong field of the description.
  if (d.Type != TcvStoredProperty::Type(value)) throw EcvOptionsException(kOptInvalidType);
}

// Reads the value without touching the table, so a packed property is fetched again on each call.
// The cast to Stub is unchecked: callers must have compared the type first, as PresentOfType and
// the switch in CopyInto do.
template <class Stub>
typename Stub::ValueType TcvProperties::ValueOf(const void* value) const {
  if (!TcvStoredProperty::Is(value)) return static_cast<const Stub*>(value)->Value();
  TPropertyDescription d;
  ReadStoredValue(value, d);
  return ValueFrom<Stub>(d);
}

// Returns the stub behind an entry, making it from the stored value when the entry is packed. The
// key must be the one that holds the value, because the new stub replaces it there.
TcvPropertyStub* TcvProperties::StubOf(std::intptr_t key, void* value) {
  if (!TcvStoredProperty::Is(value)) return static_cast<TcvPropertyStub*>(value);
  TPropertyDescription d;
  ReadStoredValue(value, d);
  const TcvCookie cookie = TcvStoredProperty::Cookie(value);
  std::unique_ptr<TcvPropertyStub> stub;
  switch (d.Type) {
    case ptInteger: stub = StubFrom<TcvIntegerPropertyStub>(cookie, d); break;
    case ptString: stub = StubFrom<TcvStringPropertyStub>(cookie, d); break;
    case ptDouble: stub = StubFrom<TcvDoublePropertyStub>(cookie, d); break;
    case ptInt64: stub = StubFrom<TcvLongPropertyStub>(cookie, d); break;
    case ptBoolean: stub = StubFrom<TcvBooleanPropertyStub>(cookie, d); break;
    default: throw EcvOptionsException(kOptInvalidType);
  }
  // Presence has to be carried over, or a deleted property would come back just by being unpacked.
  stub->State = TcvStoredProperty::Present(value) ? 1 : 0;
  // The same property in another form: the table's entries and iterators are as they were.
  table_.SetValue(key, stub.get());
  return stub.release();
}

// Remembers the record of a value that leaves the table, for Save to delete. The cookie is read
// first because a stub takes it along when freed; cookie 0 means there is no record to delete.
void TcvProperties::Retire(void* value) {
  mayBeModified_ = true;
  const TcvCookie cookie = CookieOf(value);
  DeleteValue(value);
  if (cookie != 0) retired_.push_back(cookie);
}

// Finds or makes the stub that a setter will assign to, and marks it present. A property of the
// same type keeps its cookie, so Save updates that record instead of adding one; the arguments are
// used only for a fresh stub.
template <class Stub, class... Args>
Stub* TcvProperties::Prepare(WideStringView name, Args&&... args) {
  mayBeModified_ = true;
  TcvWideStringPool& pool = RequireOptionsNamePool();
  TcvNameHandle handle = pool.Find(name);
  auto key = reinterpret_cast<std::intptr_t>(handle);
  void* value = handle ? table_.GetValue(key) : nullptr;
  Stub* result;
  if (value && TypeOf(value) == Stub::kType) {
    result = static_cast<Stub*>(StubOf(key, value));
  } else {
    // Setting an integer over a string with cookie 7 puts 7 on the retired list and starts a stub
    // with cookie 0, which Save then adds as a new record.
    auto fresh = std::make_unique<Stub>(0, std::forward<Args>(args)...);
    result = fresh.get();
    if (value) {
      // A change of type: the old record is deleted at the next save; the name keeps its
      // handle and now holds the new stub.
      table_.Extract(key);
      Retire(value);
    } else {
      handle = pool.Add(name);
      key = reinterpret_cast<std::intptr_t>(handle);
    }
    table_.SetValue(key, fresh.release());
    Changed();
  }
  // A deleted property that comes back joins the walk: iterators over the table must not go on.
  if (result->State == 0) Changed();
  result->State = 1;
  return result;
}

// Does not touch the storage: a record that must go has to be deleted or retired by the caller.
void TcvProperties::RemoveEntry(std::intptr_t key) {
  DeleteValue(table_.Extract(key));
  // The pool may have stopped before this table is torn down; its entries are then gone and the
  // key must not be used as a handle.
  if (TcvWideStringPool* pool = OptionsNamePool()) pool->Release(reinterpret_cast<TcvNameHandle>(key));
  Changed();
}

bool TcvProperties::HasContent() const {
  bool present = false;
  table_.ForEachEntry([&](const TcvTable::Entry& e) { present = present || IsPresent(e.value); });
  return present;
}

// A false result is remembered in mayBeModified_ to spare the next walk. Code that changes an
// entry must therefore set the flag again, as Prepare, Retire and MarkAllDeleted do, or the change
// goes unnoticed here.
bool TcvProperties::Modified() const {
  if (!retired_.empty()) return true;
  if (!mayBeModified_) return false;
  bool modified = false;
  table_.ForEachEntry([&](const TcvTable::Entry& e) { modified = modified || IsModified(e.value); });
  mayBeModified_ = modified;
  return modified;
}

// Keeps the entries in the table so that Save can still find the cookies of the records to delete.
void TcvProperties::MarkAllDeleted() {
  mayBeModified_ = true;
  bool any = false;
  for (TcvTable::Entry* e : TableEntries(&table_)) {
    any = any || IsPresent(e->value);
    if (TcvStoredProperty::Is(e->value)) e->value = TcvStoredProperty::Deleted(e->value);
    else static_cast<TcvPropertyStub*>(e->value)->State = 0;
  }
  // The present properties leave: iterators over the table must not go on.
  if (any) Changed();
}

// Brings the storage in line with the table in a fixed order: retired records, then deleted
// properties, then new and changed values. The old record of a replaced property is thus gone
// before a new one of the same name is added.
void TcvProperties::Save(TcvCookie nodeCookie, IcvOptionsReader* reader) {
  while (!retired_.empty()) {
    // A cookie leaves the list only after its deletion succeeded, so if the reader raises, it and
    // the rest remain for another save.
    reader->DeleteProperty(retired_.back());
    retired_.pop_back();
  }
  if (table_.Count() == 0) return;
  std::vector<std::intptr_t> gone;
  for (TcvTable::Entry* e : TableEntries(&table_)) {
    if (IsPresent(e->value)) continue;
    if (const TcvCookie cookie = CookieOf(e->value); cookie != 0) {
      reader->DeleteProperty(cookie);
      if (!TcvStoredProperty::Is(e->value)) static_cast<TcvPropertyStub*>(e->value)->Cookie = 0;
    }
    gone.push_back(e->key);
  }
  for (TcvTable::Entry* e : TableEntries(&table_)) {
    // A TcvStoredProperty holds what its record holds: nothing to send.
    if (TcvStoredProperty::Is(e->value) || !IsPresent(e->value)) continue;
    auto* stub = static_cast<TcvPropertyStub*>(e->value);
    // A new property needs its record first: SaveTo is given only the reader, so the cookie must
    // already be in the stub.
    if (stub->Cookie == 0) {
      stub->Cookie = reader->AddProperty(nodeCookie, NameOf(reinterpret_cast<TcvNameHandle>(e->key)), stub->GetType());
      stub->SaveTo(reader);
    } else if (stub->IsModified()) {
      stub->SaveTo(reader);
    }
    // The record now holds the value: the stub gives way to the record's identity.
    if (TcvStoredProperty::Holds(stub->GetType())) {
      e->value = TcvStoredProperty::Pack(stub->Cookie, stub->GetType(), true);
      delete stub;
    }
  }
  for (std::intptr_t key : gone) RemoveEntry(key);
  mayBeModified_ = false;  // every property is now what the storage holds
}

void TcvProperties::TakeStoredValues() {
  for (TcvTable::Entry* e : TableEntries(&table_)) StubOf(e->key, e->value);
}

// Detaches the table from its storage: the remaining cookies become 0, so that the next Save adds
// each present property as new. Packed values are read here through the owner's reader, which must
// still be set unless TakeStoredValues ran before.
void TcvProperties::ResetStorage() {
  mayBeModified_ = true;
  retired_.clear();
  for (TcvTable::Entry* e : TableEntries(&table_)) {
    if (!IsPresent(e->value)) RemoveEntry(e->key);
    else StubOf(e->key, e->value)->Cookie = 0;
  }
}

// Empties the table. With a reader the records are deleted too, retired ones included; with null,
// as at destruction, they stay in the storage.
void TcvProperties::ReleaseContent(IcvOptionsReader* reader) {
  mayBeModified_ = true;
  for (TcvCookie cookie : retired_)
    if (reader) reader->DeleteProperty(cookie);
  retired_.clear();
  for (TcvTable::Entry* e : TableEntries(&table_)) {
    if (reader && CookieOf(e->value) != 0) reader->DeleteProperty(CookieOf(e->value));
    RemoveEntry(e->key);
  }
}

// Copies present properties through the interface's setters and does not clear the destination
// first. Values that are packed here stay packed, since ValueOf makes no stub.
void TcvProperties::CopyInto(IcvOptionsProperties* destination) {
  for (TcvTable::Entry* e : TableEntries(&table_)) {
    const void* value = e->value;
    if (!IsPresent(value)) continue;
    const WideString& name = NameOf(reinterpret_cast<TcvNameHandle>(e->key));
    switch (TypeOf(value)) {
      case ptInteger: SafeCallCheck(destination->SetInteger(name, ValueOf<TcvIntegerPropertyStub>(value))); break;
      case ptString: SafeCallCheck(destination->SetString(name, ValueOf<TcvStringPropertyStub>(value))); break;
      case ptDouble: SafeCallCheck(destination->SetDouble(name, ValueOf<TcvDoublePropertyStub>(value))); break;
      case ptInt64: SafeCallCheck(destination->SetInt64(name, ValueOf<TcvLongPropertyStub>(value))); break;
      case ptBoolean:
        SafeCallCheck(destination->SetBoolean(name, ToWordBool(ValueOf<TcvBooleanPropertyStub>(value) != 0)));
        break;
      case ptBinary: {
        // ReadStored makes a stub for each Binary record, and this cast relies on Save leaving it
        // one.
        auto* binary = static_cast<TcvBinaryPropertyStub*>(e->value);
        std::vector<std::uint8_t> bytes = binary->GetValue();
        SafeCallCheck(destination->SetBinary(name, bytes.data(), static_cast<std::int32_t>(bytes.size()),
                                             ToWordBool(binary->Compressed())));
        break;
      }
      default: throw EcvOptionsException(kOptInvalidType);
    }
  }
}

// ---- IcvOptionsProperties ----------------------------------------------------------------

template <class Stub, class T, class Default>
HRESULT TcvProperties::GetValue(WideStringView name, TcvPropertyType type, const Default& defaultValue, T* value) {
  return SafeCallBoundary([&] {
    CheckOut(value);
    const void* found = PresentOfType(name, type);
    // The default covers a missing or deleted property only. With a default of 3, an absent
    // integer gives 3, but a name that holds a string raises in PresentOfType instead.
    if (!found) {
      *value = T(defaultValue);
    } else if constexpr (std::is_same_v<Stub, TcvBooleanPropertyStub>) {
      *value = ToWordBool(ValueOf<Stub>(found) != 0);
    } else {
      *value = ValueOf<Stub>(found);
    }
  });
}

HRESULT TcvProperties::GetInteger(WideStringView name, std::int32_t defaultValue, std::int32_t* value) {
  return GetValue<TcvIntegerPropertyStub>(name, ptInteger, defaultValue, value);
}

HRESULT TcvProperties::GetString(WideStringView name, WideStringView defaultValue, WideString* value) {
  return GetValue<TcvStringPropertyStub>(name, ptString, defaultValue, value);
}

HRESULT TcvProperties::GetInt64(WideStringView name, std::int64_t defaultValue, std::int64_t* value) {
  return GetValue<TcvLongPropertyStub>(name, ptInt64, defaultValue, value);
}

HRESULT TcvProperties::GetDouble(WideStringView name, double defaultValue, double* value) {
  return GetValue<TcvDoublePropertyStub>(name, ptDouble, defaultValue, value);
}

HRESULT TcvProperties::GetBinary(WideStringView name, void* buffer, std::int32_t bufferSize, std::int32_t* copied) {
  return SafeCallBoundary([&] {
    *CheckOut(copied) = 0;
    CheckSize(bufferSize);
    if (bufferSize > 0) CheckOut(buffer);
    auto* stub = static_cast<TcvBinaryPropertyStub*>(PresentOfType(name, ptBinary));
    if (!stub) return;
    // The count enters as the room in the buffer, and what GetData leaves in it is reported as
    // copied. A missing property has already returned with 0.
    std::int32_t count = bufferSize;
    stub->GetData(buffer, count);
    *copied = count;
  });
}

HRESULT TcvProperties::GetBoolean(WideStringView name, WordBool defaultValue, WordBool* value) {
  return GetValue<TcvBooleanPropertyStub>(name, ptBoolean, defaultValue, value);
}

HRESULT TcvProperties::SetInteger(WideStringView name, std::int32_t value) {
  return SafeCallBoundary([&] { Prepare<TcvIntegerPropertyStub>(name, value)->Assign(value); });
}

HRESULT TcvProperties::SetString(WideStringView name, WideStringView value) {
  return SafeCallBoundary([&] { Prepare<TcvStringPropertyStub>(name, WideString(value))->Assign(WideString(value)); });
}

HRESULT TcvProperties::SetInt64(WideStringView name, std::int64_t value) {
  return SafeCallBoundary([&] { Prepare<TcvLongPropertyStub>(name, value)->Assign(value); });
}

HRESULT TcvProperties::SetDouble(WideStringView name, double value) {
  return SafeCallBoundary([&] { Prepare<TcvDoublePropertyStub>(name, value)->Assign(value); });
}

HRESULT TcvProperties::SetBinary(WideStringView name, const void* data, std::int32_t size, WordBool compressed) {
  return SafeCallBoundary([&] {
    // The arguments are checked before Prepare, so a refused call leaves the table as it was.
    CheckSize(size);
    if (size > 0) CheckOut(data);
    Prepare<TcvBinaryPropertyStub>(name, nullptr, 0)->SetValue(data, static_cast<std::uint32_t>(size), compressed != 0);
  });
}

HRESULT TcvProperties::SetBoolean(WideStringView name, WordBool value) {
  return SafeCallBoundary([&] {
    // Any nonzero WordBool, -1 included, becomes 1, so that equal truths are stored as equal
    // bytes.
    const std::uint8_t v = value != 0 ? 1 : 0;
    Prepare<TcvBooleanPropertyStub>(name, v)->Assign(v);
  });
}

HRESULT TcvProperties::GetBinarySize(WideStringView name, std::int32_t* size) {
  return SafeCallBoundary([&] {
    *CheckOut(size) = 0;
    auto* stub = static_cast<TcvBinaryPropertyStub*>(PresentOfType(name, ptBinary));
    // Here a missing property raises, whereas GetBinary reports 0 bytes for it.
    if (!stub) throw EcvOptionsException(kOptNoProperty);
    *size = static_cast<std::int32_t>(stub->GetSize());
  });
}

HRESULT TcvProperties::PropertyExists(WideStringView name, WordBool* exists) {
  return SafeCallBoundary([&] {
    *CheckOut(exists) = WordFalse;
    *exists = ToWordBool(FindPresentValue(name) != nullptr);
  });
}

HRESULT TcvProperties::GetIterator(IcvPropertiesIterator** iterator) {
  if (!iterator) return E_POINTER;
  *iterator = nullptr;
  return SafeCallBoundary([&] { *iterator = MakeObject<TcvPropertiesIterator>(this).Detach(); });
}

HRESULT TcvProperties::Clear() {
  return SafeCallBoundary([&] { MarkAllDeleted(); });
}

HRESULT TcvProperties::GetPropertyType(WideStringView name, TcvPropertyType* type) {
  return SafeCallBoundary([&] {
    *CheckOut(type) = ptNotExists;
    // A packed value carries its type, so the storage is not read.
    const void* value = FindPresentValue(name);
    *type = value ? TypeOf(value) : ptNotExists;
  });
}

}  // namespace pw
