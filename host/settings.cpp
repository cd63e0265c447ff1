/*
 * Keeps settings as a tree of groups, settings and nested settings, and serves it through COM
 * interfaces. TSettingsManager makes the settings and finds them by key, while each parent node
 * lists its own children. Writing a value, cell or row changes the TSetting under its own lock, is
 * then recorded with the manager, and last reaches validators and listeners through Changed and
 * NotifyChanged, with neither lock held. TOptionsService keeps a separate list of groups and pages
 * whose settings the manager still makes. Nodes point back to the manager, so the Shutdown methods
 * cut that link for nodes that callers still hold.
 */
#include "host/settings.h"

#include <algorithm>

#include "core/host/host_services.h"
#include "core/host/host_settings.h"
#include "platform/rtl/strings.h"

namespace pw::host {

namespace {

// A parent "Probewright" and a caption "Delay" give "Probewright|Delay"; with an empty parent the
// caption alone is the path.
WideString JoinPath(const WideString& parent, WideStringView caption) {
  if (parent.empty()) return WideString(caption);
  return parent + u"|" + WideString(caption);
}

// Walks a snapshot of settings items.
class TItemIterator final : public Implements<ComObject, IpwSettingsIterator> {
 public:
  // The iterator holds its own references, so the items stay alive and the walk does not shift
  // when the node gets more children later.
  explicit TItemIterator(std::vector<ComPtr<IUnknown>> items) : items_(std::move(items)) {}
  HRESULT Reset() override {
    index_ = 0;
    return S_OK;
  }
  HRESULT HasNext(VARIANT_BOOL* result) override {
    return SafeCall([&] { SetOutValue<VARIANT_BOOL>(result, ToWordBool(index_ < items_.size())); });
  }
  HRESULT GetCount(std::int32_t* count) override {
    return SafeCall([&] { SetOutCount(count, items_); });
  }
  HRESULT Next(IUnknown** item) override {
    return SafeCall([&] {
      // Running past the end is an error here, not an empty answer, so callers ask HasNext or
      // GetCount first. With two items the third call throws and index_ stays 2 until Reset.
      if (index_ >= items_.size()) throw EOleSysError(u"No more items", E_FAIL);
      SetOut(item, items_[index_++]);
    });
  }

 private:
  std::vector<ComPtr<IUnknown>> items_;
  // The next item to hand out; equal to items_.size() once the walk is over.
  std::size_t index_ = 0;
};

// A list that callers can go on filling while others read it, hence the lock around each access.
// GetPageItems fills one with a page's settings, and CreateItemContainer hands out an empty one.
class TItemContainer final : public Implements<ComObject, IpwSettingsItemContainer> {
 public:
  HRESULT Add(IUnknown* item) override {
    return SafeCall([&] {
      if (!item) throw EOleSysError(u"No item", E_INVALIDARG);
      std::lock_guard guard(lock_);
      items_.emplace_back(item);
    });
  }
  HRESULT GetCount(std::int32_t* count) override {
    return SafeCall([&] {
      std::lock_guard guard(lock_);
      SetOutCount(count, items_);
    });
  }
  HRESULT GetItem(std::int32_t index, IUnknown** item) override {
    return SafeCall([&] {
      std::lock_guard guard(lock_);
      SetOutItem(item, items_, index);
    });
  }

 private:
  std::mutex lock_;
  std::vector<ComPtr<IUnknown>> items_;
};

// IpwSettingsGroups of the settings and options services: a group from CreateGroup's
// arguments; its path is its caption.
ComPtr<TSettingsGroup> NewGroup(TSettingsManager* owner, const GUID& key, BSTR caption, BSTR description,
                                std::int32_t imageIndex, std::int32_t bitmap, BSTR category) {
  WideString name(BstrView(caption));
  // The group owns the bitmap from here on and deletes it in its destructor, so nobody else may
  // delete it once this succeeds.
  return MakeObject<TSettingsGroup>(owner, key, name, WideString(BstrView(description)), imageIndex, bitmap,
                                    WideString(BstrView(category)), name);
}

// A refused group or page: the bitmap was handed over either way, so it goes.
[[noreturn]] void Refuse(std::int32_t bitmap, const char16_t* message) {
  if (bitmap) DeleteObject(bitmap);
  throw EOleSysError(message, E_INVALIDARG);
}

// Gives the cells that AddColumn puts into the rows a table already has. A kind without a case of
// its own starts as an empty variant.
OleVariant ColumnDefault(std::int32_t kind) {
  switch (kind) {
    case kSettingBoolean: return OleVariant(false);
    case kSettingInteger:
    case kSettingEnumeration: return OleVariant(0);
    case kSettingCurrency: return OleVariant::Of(VT_CY, 0);
    case kSettingText: return OleVariant(u"");
    default: return OleVariant();
  }
}

}  // namespace

// ---- TSettingsNode ------------------------------------------------------------------------

std::vector<ComPtr<TSetting>> TSettingsNode::Children() const { return children_; }

// Goes through the manager because keys are unique across all its groups. A key already in use
// gives back the existing setting and drops the other arguments. After Shutdown owner_ is null, so
// a node that is still held can be read but takes no new children.
ComPtr<TSetting> TSettingsNode::NewChild(std::int32_t kind, const GUID& key, WideString caption,
                                         WideString description, WideString category, bool visible) {
  if (!owner_) throw EOleSysError(u"The settings service is gone", E_UNEXPECTED);
  return owner_->MakeSetting(*this, kind, key, std::move(caption), std::move(description), std::move(category),
                             visible);
}

HRESULT TSettingsNode::ItemsOf(IpwSettingsIterator** items) {
  std::vector<ComPtr<IUnknown>> list;
  for (const auto& c : children_) list.emplace_back(static_cast<IpwSetting*>(c.Get()));
  // This helper does not run inside SafeCall, so it catches for itself; whatever is thrown here is
  // answered as E_POINTER.
  try {
    SetOut(items, MakeObject<TItemIterator>(std::move(list)));
  } catch (...) {
    return E_POINTER;
  }
  return S_OK;
}

// ---- TSettingsItem ------------------------------------------------------------------------

template <class... Intfs>
HRESULT TSettingsItem<Intfs...>::GetKey(GUID* key) {
  return this->SafeCall([&] { SetOutValue(key, key_); });
}

template <class... Intfs>
HRESULT TSettingsItem<Intfs...>::GetPath(BSTR* path) {
  return this->SafeCall([&] { SetOut(path, path_); });
}

template <class... Intfs>
HRESULT TSettingsItem<Intfs...>::GetItems(IpwSettingsIterator** items) {
  return ItemsOf(items);
}

// The setting becomes a child of this item whatever parentKey says; parentKey is only kept as its
// owner key, by which PageSettings can find it. The unnamed integer argument is ignored.
template <class... Intfs>
HRESULT TSettingsItem<Intfs...>::CreateSetting(std::int32_t kind, const GUID& key, const GUID& parentKey, BSTR name,
                                               BSTR description, BSTR category, std::int32_t, VARIANT_BOOL visible,
                                               IpwSetting** setting) {
  return this->SafeCall([&] {
    auto s = NewChild(kind, key, WideString(BstrView(name)), WideString(BstrView(description)),
                      WideString(BstrView(category)), visible != 0);
    // This is called for a setting that already had the key too, not only for a new one.
    s->SetTypeKeys(GUID_NULL, parentKey);
    SetOut(setting, ComPtr<IpwSetting>(s.Get()));
  });
}

// The member templates are defined in this source file, so each set of interfaces in use must be
// instantiated here. Another set needs its own line, or its users will not link.
template class TSettingsItem<IpwSettingsGroup, IpwSettingsGroupFactory>;
template class TSettingsItem<IcvTableSetting_DVS, IcvTableSettingSchema_DVS, IcvSettingInternal>;

// ---- TSettingsGroup -----------------------------------------------------------------------

TSettingsGroup::TSettingsGroup(TSettingsManager* owner, const GUID& key, WideString caption, WideString description,
                               std::int32_t imageIndex, HBITMAP bitmap, WideString category, WideString path)
    : TSettingsItem(owner, key, std::move(path)),
      caption_(std::move(caption)),
      description_(std::move(description)),
      category_(std::move(category)),
      imageIndex_(imageIndex),
      bitmap_(bitmap) {}

TSettingsGroup::~TSettingsGroup() {
  if (bitmap_) DeleteObject(bitmap_);
}

HRESULT TSettingsGroup::GetCaption(BSTR* caption) {
  return SafeCall([&] { SetOut(caption, caption_); });
}
HRESULT TSettingsGroup::GetDescription(BSTR* description) {
  return SafeCall([&] { SetOut(description, description_); });
}

// textLock_ guards the category and the subtitle, the two texts that have setters; the result is a
// copy, so it stays valid after the lock is released.
WideString TSettingsGroup::Category() const {
  std::lock_guard guard(textLock_);
  return category_;
}

WideString TSettingsGroup::Subtitle() const {
  std::lock_guard guard(textLock_);
  return subtitle_;
}

// Answers the description text, not the caption.
HRESULT TSettingsGroup::GetTitle(BSTR* title) {
  return SafeCall([&] { SetOut(title, description_); });
}

HRESULT TSettingsGroup::GetSubtitle(BSTR* subtitle) {
  return SafeCall([&] { SetOut(subtitle, Subtitle()); });
}

HRESULT TSettingsGroup::GetHelpContext(std::int32_t* helpContext) {
  return SafeCall([&] { SetOutValue(helpContext, imageIndex_); });
}

HRESULT TSettingsGroup::SetCategory(BSTR category) {
  return SafeCall([&] {
    std::lock_guard guard(textLock_);
    category_ = WideString(BstrView(category));
  });
}

HRESULT TSettingsGroup::SetSubtitle(BSTR subtitle) {
  return SafeCall([&] {
    std::lock_guard guard(textLock_);
    subtitle_ = WideString(BstrView(subtitle));
  });
}

// A group has no value of its own to answer, so it gives its key as text.
HRESULT TSettingsGroup::GetValue(VARIANT* value) {
  return SafeCall([&] { SetOut(value, OleVariant(GuidToWideString(key_))); });
}

// The full form of CreateSetting: the caller also chooses the type key. When the key is taken, the
// existing setting comes back with its old caption, description and visibility. The unnamed
// integer argument is ignored.
HRESULT TSettingsGroup::AddSetting(std::int32_t kind, const GUID& key, const GUID& typeKey, const GUID& ownerKey,
                                   BSTR caption, BSTR description, BSTR category, std::int32_t, VARIANT_BOOL visible,
                                   IpwSetting** setting) {
  return SafeCall([&] {
    auto s = NewChild(kind, key, WideString(BstrView(caption)), WideString(BstrView(description)),
                      WideString(BstrView(category)), visible != 0);
    s->SetTypeKeys(typeKey, ownerKey);
    SetOut(setting, ComPtr<IpwSetting>(s.Get()));
  });
}

// Same work as AddSetting, but typeKey comes before key here and after it there. Both are GUIDs,
// so the compiler will not notice a swap. Visible is a plain integer, and anything but 0 counts as
// true.
HRESULT TSettingsGroup::CreateSetting(std::int32_t kind, const GUID& typeKey, const GUID& key, const GUID& ownerKey,
                                      BSTR caption, BSTR description, BSTR category, std::int32_t reserved,
                                      std::int32_t visible, IpwSetting** setting) {
  return AddSetting(kind, key, typeKey, ownerKey, caption, description, category, reserved, ToWordBool(visible != 0),
                    setting);
}

// ---- TSetting -----------------------------------------------------------------------------

TSetting::TSetting(TSettingsManager* owner, std::int32_t kind, const GUID& key, WideString caption,
                   WideString description, WideString category, bool visible, WideString path)
    : TSettingsItem(owner, key, std::move(path)),
      kind_(kind),
      caption_(std::move(caption)),
      description_(std::move(description)),
      category_(std::move(category)),
      visible_(visible) {}

HRESULT TSetting::ShowParameterError(std::int32_t index, BSTR message, std::int32_t context, std::int32_t) {
  return SafeCall([&] {
    std::function<void(const WideString&)> display;
    const WideString text(BstrView(message));
    {
      std::lock_guard guard(lock_);
      errors_.push_back({index, text, context});
      // The display is copied under the lock and called after it, so it may call back into the
      // setting, for instance to read Errors. Without a display the error is just kept.
      display = errorDisplay_;
    }
    if (display) display(text);
  });
}

std::vector<TSetting::ParameterError> TSetting::Errors() const {
  std::lock_guard guard(lock_);
  return errors_;
}

// One display is held at a time, and a new one replaces the last. The owner is only a token that
// ClearErrorDisplay compares; it is never dereferenced here.
void TSetting::SetErrorDisplay(const void* owner, std::function<void(const WideString&)> display) {
  std::lock_guard guard(lock_);
  errorDisplayOwner_ = owner;
  errorDisplay_ = std::move(display);
}

void TSetting::SetStateDisplay(const void* owner, std::function<void()> display) {
  std::lock_guard guard(lock_);
  stateDisplayOwner_ = owner;
  stateDisplay_ = std::move(display);
}

// Removes the display only for the owner that set it last. If A sets a display and B then replaces
// it, a late clear from A leaves B's in place.
void TSetting::ClearStateDisplay(const void* owner) {
  std::lock_guard guard(lock_);
  if (stateDisplayOwner_ != owner) return;
  stateDisplayOwner_ = nullptr;
  stateDisplay_ = nullptr;
}

// Calls a copy outside the lock, so that the display can read the setting it is drawing.
void TSetting::ShowState() {
  std::function<void()> display;
  {
    std::lock_guard guard(lock_);
    display = stateDisplay_;
  }
  if (display) display();
}

HRESULT TSetting::SetEnabled(VARIANT_BOOL enabled) {
  return SafeCall([&] {
    {
      std::lock_guard guard(lock_);
      enabled_ = enabled != 0;
    }
    // The setting's lock is released before this call because Record takes the manager's. Keep the
    // two locks from nesting, or threads taking them in different orders could deadlock. Listeners
    // are not told about this change: Changed is not called, only the display is refreshed.
    if (owner_) owner_->Record(key_, u"Enabled", OleVariant(enabled != 0));
    ShowState();
  });
}

bool TSetting::Enabled() const {
  std::lock_guard guard(lock_);
  return enabled_;
}

// Follows the same owner rule as ClearStateDisplay.
void TSetting::ClearErrorDisplay(const void* owner) {
  std::lock_guard guard(lock_);
  if (errorDisplayOwner_ != owner) return;
  errorDisplayOwner_ = nullptr;
  errorDisplay_ = nullptr;
}

// One class implements plain and table settings alike. Without this check a plain setting would
// answer the table interfaces, and a caller that tells tables apart by asking for them would take
// it for one.
void* TSetting::GetInterface(const IID& riid) noexcept {
  // Only table settings answer the table interfaces.
  if (kind_ != kSettingTable && (riid == IpwTableSetting::iid || riid == IcvTableSetting_DVS::iid ||
                                 riid == IcvTableSettingSchema_DVS::iid || riid == IcvTableSettingSchemaInternal::iid))
    return nullptr;
  return TSettingsItem::GetInterface(riid);
}

OleVariant TSetting::CurrentValue() const {
  std::lock_guard guard(lock_);
  // A table's value is the first cell of its current row.
  if (kind_ == kSettingTable) {
    // A current row of -1 means none is chosen, and rows without columns have no first cell; both
    // answer an empty variant rather than an error. With rows {a, b} and {c, d} and current row 1
    // the value is c.
    if (currentRow_ < 0 || static_cast<std::size_t>(currentRow_) >= rows_.size() || columns_.empty()) return {};
    return rows_[static_cast<std::size_t>(currentRow_)][0];
  }
  return value_;
}

// Returns a copy, so the caller can walk the rows without the lock while another thread changes
// the table.
std::vector<std::vector<OleVariant>> TSetting::Rows() const {
  std::lock_guard guard(lock_);
  return rows_;
}

std::vector<TSetting::Column> TSetting::Columns() const {
  std::lock_guard guard(lock_);
  return columns_;
}

void TSetting::CheckTable() const {
  if (kind_ != kSettingTable) throw EOleSysError(u"The setting is not a table", E_NOINTERFACE);
}

// The caller must hold lock_ and keep it while it uses the cell, since the check is only good as
// long as the table cannot change. The column comes first, then the row.
void TSetting::CheckCell(std::int32_t column, std::int32_t row) const {
  CheckTable();
  CheckIndex(column, columns_.size());
  CheckIndex(row, rows_.size());
}

// Outside an update, each change is told at once. Between BeginUpdate and EndUpdate the flags only
// gather, so a SetCell and an AppendRow end in one notice that carries kChangedCell and
// kChangedRows together.
void TSetting::Changed(std::int32_t flags) {
  bool notify = false;
  {
    std::lock_guard guard(lock_);
    changeFlags_ |= flags;
    if (updateCount_ == 0) {
      notify = (flags_ & kSettingQuietFlag) == 0;
      // This is set before the listeners run, so a listener that asks GetChangeFlags learns what
      // this notice is about. It is also set when the quiet flag holds the notice back.
      toldFlags_ = changeFlags_;
      changeFlags_ = 0;
    }
  }
  // Called without lock_, because NotifyChanged reads the setting again through CurrentValue,
  // which takes it.
  if (notify && owner_) owner_->NotifyChanged(*this);
}

HRESULT TSetting::BeginUpdate() {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    // Updates nest, and only the outermost one starts with clean flags; an inner one must not lose
    // what was gathered before it.
    if (updateCount_++ == 0) changeFlags_ = 0;
  });
}

// Answers whether anything changed since the outermost BeginUpdate, and tells the listeners only
// when that one ends. After two BeginUpdate calls and one put_Value, the first EndUpdate takes the
// count from 2 to 1 and answers true without a notice; the second reaches 0, answers true and
// sends the single notice.
HRESULT TSetting::EndUpdate(VARIANT_BOOL* changed) {
  return SafeCall([&] {
    bool notify = false, wasChanged = false;
    {
      std::lock_guard guard(lock_);
      if (updateCount_ == 0) throw EOleSysError(u"EndUpdate without BeginUpdate", E_UNEXPECTED);
      wasChanged = changeFlags_ != 0;
      if (--updateCount_ == 0) {
        notify = wasChanged && (flags_ & kSettingQuietFlag) == 0;
        toldFlags_ = changeFlags_;
        changeFlags_ = 0;
      }
    }
    // The answer is optional: a caller that does not need it may pass null.
    if (changed) *changed = ToWordBool(wasChanged);
    if (notify && owner_) owner_->NotifyChanged(*this);
  });
}

HRESULT TSetting::GetKind(std::int32_t* kind) {
  return SafeCall([&] { SetOutValue(kind, kind_); });
}
HRESULT TSetting::GetCaption(BSTR* caption) {
  return SafeCall([&] { SetOut(caption, caption_); });
}

HRESULT TSetting::GetDescription(BSTR* description) {
  return SafeCall([&] { SetOut(description, description_); });
}

HRESULT TSetting::get_Value(VARIANT* value) {
  return SafeCall([&] { SetOut(value, CurrentValue()); });
}

HRESULT TSetting::put_Value(const VARIANT& value) {
  return SafeCall([&] {
    OleVariant v(VariantDeref(value));
    {
      std::lock_guard guard(lock_);
      // Limits bind integer settings only. The conversion to int serves the comparison alone, and
      // value_ keeps the variant as it came. With limits 1 and 10 a value of 11 throws before
      // value_ changes, so nothing is recorded or told.
      if ((lower_ || upper_) && kind_ == kSettingInteger) {
        const std::int32_t n = v.AsInt();
        if ((lower_ && n < *lower_) || (upper_ && n > *upper_))
          throw EOleSysError(u"The value is outside the setting's limits", E_INVALIDARG);
      }
      value_ = v;
    }
    // value_ already has its own copy, so v can be moved. The record and the display come before
    // Changed, so both are up to date when a listener runs.
    if (owner_) owner_->Record(key_, u"Value", std::move(v));
    ShowState();
    Changed(kChangedValue);
  });
}

HRESULT TSetting::AppendRow(std::int32_t* row) {
  return SafeCall([&] {
    std::int32_t index;
    {
      std::lock_guard guard(lock_);
      CheckTable();
      // Makes one empty cell for each column, which keeps the row as wide as columns_. In a table
      // of three rows the new index is 3.
      rows_.emplace_back(columns_.size());
      index = static_cast<std::int32_t>(rows_.size() - 1);
    }
    SetOutValue(row, index);
    if (owner_) owner_->Record(key_, u"AppendRow", OleVariant(index));
    Changed(kChangedRows);
  });
}

HRESULT TSetting::DeleteRow(std::int32_t row) {
  return SafeCall([&] {
    {
      std::lock_guard guard(lock_);
      CheckTable();
      CheckIndex(row, rows_.size());
      rows_.erase(rows_.begin() + row);
      // Keeps the current row inside the table. With three rows and row 2 current, a delete leaves
      // two rows and the current row becomes 1; deleting the only row makes it -1, which means
      // none.
      if (currentRow_ >= static_cast<std::int32_t>(rows_.size()))
        currentRow_ = static_cast<std::int32_t>(rows_.size()) - 1;
    }
    if (owner_) owner_->Record(key_, u"DeleteRow", OleVariant(row));
    Changed(kChangedRows);
  });
}

HRESULT TSetting::SetRowCount(std::int32_t count) {
  return SafeCall([&] {
    {
      std::lock_guard guard(lock_);
      CheckTable();
      if (count < 0) throw EOleSysError(u"A row count below 0", E_INVALIDARG);
      const std::size_t n = static_cast<std::size_t>(count);
      // Leaves the whole method, so setting the same count again is neither recorded nor told.
      if (n == rows_.size()) return;
      while (rows_.size() > n) rows_.pop_back();
      rows_.reserve(n);
      while (rows_.size() < n) rows_.emplace_back(columns_.size());
      // Going from five rows with row 4 current to a count of 3 makes row 2 current; a count of 0
      // gives -1. A current row of -1 is left alone.
      if (currentRow_ >= count) currentRow_ = count - 1;
    }
    if (owner_) owner_->Record(key_, u"SetRowCount", OleVariant(count));
    Changed(kChangedRows);
  });
}

HRESULT TSetting::GetRowCount(std::int32_t* count) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    CheckTable();
    SetOutCount(count, rows_);
  });
}

HRESULT TSetting::GetCell(std::int32_t column, std::int32_t row, VARIANT* value) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    CheckCell(column, row);
    SetOut(value, rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)]);
  });
}

HRESULT TSetting::SetCell(std::int32_t column, std::int32_t row, const VARIANT& value) {
  return SafeCall([&] {
    OleVariant v(VariantDeref(value));
    {
      std::lock_guard guard(lock_);
      CheckCell(column, row);
      // The cell takes the value as it comes, without converting it to the column's kind.
      rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = v;
    }
    // The record has the new value only, not the column and row it went to.
    if (owner_) owner_->Record(key_, u"Cell", std::move(v));
    Changed(kChangedCell);
  });
}

HRESULT TSetting::GetCurrentRow(std::int32_t* row) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    CheckTable();
    SetOutValue(row, currentRow_);
  });
}

HRESULT TSetting::SetCurrentRow(std::int32_t row) {
  return SafeCall([&] {
    bool changed = false;
    {
      std::lock_guard guard(lock_);
      CheckTable();
      // The value -1 clears the choice and is the one index allowed outside the rows.
      if (row != -1) CheckIndex(row, rows_.size());
      changed = currentRow_ != row;
      currentRow_ = row;
    }
    // Only the display follows a move made here. Listeners are not told, unlike with ChooseRow,
    // which adds the notice.
    if (changed) ShowState();
  });
}

// Uses the public methods, which take lock_ themselves, so it must be called without it. A bad row
// throws at the second check, before anyone is told, and choosing the row that is already current
// sends no notice.
void TSetting::ChooseRow(std::int32_t row) {
  std::int32_t before = -1;
  SafeCallCheck(GetCurrentRow(&before));
  SafeCallCheck(SetCurrentRow(row));
  // The table's value is its current row's first cell: the user's choice is a new value.
  if (before != row) Changed(kChangedValue);
}

HRESULT TSetting::GetCurrentColumn(std::int32_t* column) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    CheckTable();
    SetOutValue(column, currentColumn_);
  });
}

HRESULT TSetting::SetCurrentColumn(std::int32_t column) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    CheckTable();
    // As with rows, -1 stands for no current column. The choice is neither recorded nor told.
    if (column != -1) CheckIndex(column, columns_.size());
    currentColumn_ = column;
  });
}

HRESULT TSetting::AddColumn(std::int32_t kind, BSTR name, VARIANT_BOOL visible, VARIANT_BOOL readOnly) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    CheckTable();
    WideString n(BstrView(name));
    columns_.push_back({kind, n, visible != 0, readOnly != 0, n, 0, {}});  // the caption is the name until set
    // Every existing row must grow with columns_: CheckCell tests a column against columns_ and
    // not against the row, so a shorter row would be read past its end.
    for (auto& r : rows_) r.push_back(ColumnDefault(kind));
  });
}

// Needs no CheckTable: only tables get columns, so other settings answer 0.
HRESULT TSetting::GetColumnCount(std::int32_t* count) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOutCount(count, columns_);
  });
}

HRESULT TSetting::GetColumnKind(std::int32_t column, std::int32_t* kind) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    CheckIndex(column, columns_.size());
    SetOutValue(kind, columns_[static_cast<std::size_t>(column)].kind);
  });
}

HRESULT TSetting::GetFlags(std::int32_t* flags) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOutValue(flags, flags_);
  });
}
// Replaces the whole set of flags, so a caller that wants to change one bit must pass the others
// as well or use ToggleFlags. The change is neither recorded nor told.
HRESULT TSetting::SetFlags(std::int32_t flags) {
  std::lock_guard guard(lock_);
  flags_ = flags;
  return S_OK;
}
bool TSetting::ReadOnly() const {
  std::lock_guard guard(lock_);
  return (flags_ & kSettingReadOnlyFlag) != 0;
}

bool TSetting::Radio() const {
  std::lock_guard guard(lock_);
  return (flags_ & kSettingRadioFlag) != 0;
}

HRESULT TSetting::ToggleFlags(std::int32_t flags) {
  std::lock_guard guard(lock_);
  // Flips the given bits and leaves the others: flags 5 toggled with 4 become 1, and toggling with
  // 4 again gives 5.
  flags_ ^= flags;
  return S_OK;
}

// Answers the flags of the last finished change or update, not those still gathering in an open
// one.
HRESULT TSetting::GetChangeFlags(std::int32_t* flags) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOutValue(flags, toldFlags_);
  });
}

namespace {

// An attribute index that a setting or a column keeps: 1 and 2 the limits, 3-7, 9 and 10.
void CheckAttributeIndex(std::int32_t index) {
  if (index < 1 || index > 10 || index == 8)
    throw EOleSysError(u"There is no setting attribute with this index", E_INVALIDARG);
}

}  // namespace

HRESULT TSetting::SetParamID(BSTR text) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    paramId_ = WideString(BstrView(text));
  });
}

// Limits are kept twice: as the variant given, for Attributes, and as a number, for the check in
// put_Value. The value the setting already has is not tested against a new limit.
HRESULT TSetting::SetAttribute(std::int32_t index, const VARIANT& value) {
  return SafeCall([&] {
    CheckAttributeIndex(index);
    OleVariant v(VariantDeref(value));
    std::lock_guard guard(lock_);
    if (index == 1 || index == 2) {
      const double limit = v.AsDouble();
      // Each limit is checked against the other as it stands, so the order of calls matters. To
      // move a range of 1 to 10 up to 20 to 30, set the upper limit first: a lower limit of 20 is
      // refused while the upper is still 10. Equal limits are allowed.
      if ((index == 1 && upper_ && limit > *upper_) || (index == 2 && lower_ && limit < *lower_))
        throw EOleSysError(u"The lower limit is above the upper", E_INVALIDARG);
      (index == 1 ? lower_ : upper_) = limit;
    }
    // Reached only after the limit check, so a refused limit leaves the former attribute in place.
    attributes_[index] = std::move(v);
  });
}

WideString TSetting::ParamID() const {
  std::lock_guard guard(lock_);
  return paramId_;
}

std::map<std::int32_t, OleVariant> TSetting::Attributes() const {
  std::lock_guard guard(lock_);
  return attributes_;
}

HRESULT TSetting::SetColumnCaption(std::int32_t column, BSTR caption) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    CheckIndex(column, columns_.size());
    columns_[static_cast<std::size_t>(column)].caption = WideString(BstrView(caption));
  });
}

HRESULT TSetting::SetColumnOption(std::int32_t column, std::int32_t value) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    CheckIndex(column, columns_.size());
    columns_[static_cast<std::size_t>(column)].option = value;
  });
}

// Stores the value as given; indexes 1 and 2 are not compared with each other here, as
// SetAttribute does for the setting itself.
HRESULT TSetting::SetColumnAttribute(std::int32_t column, std::int32_t index, const VARIANT& value) {
  return SafeCall([&] {
    CheckAttributeIndex(index);
    OleVariant v(VariantDeref(value));
    std::lock_guard guard(lock_);
    CheckIndex(column, columns_.size());
    columns_[static_cast<std::size_t>(column)].attributes[index] = std::move(v);
  });
}

HRESULT TSetting::CheckStoredVersion(std::int32_t* major, std::int32_t* minor, VARIANT_BOOL* current) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    // A setting without a stored version counts as current and answers kStoringVersion. Any stored
    // version that differs from it, older or newer, is answered as it is with current false.
    const auto version = storedVersion_.value_or(kStoringVersion);
    SetOutValue(major, version.first);
    SetOutValue(minor, version.second);
    SetOutBool(current, !storedVersion_ || *storedVersion_ == kStoringVersion);
  });
}

void TSetting::SetStoredVersion(std::optional<std::pair<std::int32_t, std::int32_t>> version) {
  std::lock_guard guard(lock_);
  storedVersion_ = version;
}

// ---- TSettingsGroupList -------------------------------------------------------------------

bool TSettingsGroupList::InsertIfAbsent(const GUID& key, Kind kind,
                                        const std::function<ComPtr<TSettingsGroup>()>& make) {
  // The lock covers both the search and make, so two threads cannot add the same key. make runs
  // only for a free key and must not call back into this list. If it throws, nothing is added, and
  // CreatePage relies on that.
  std::lock_guard guard(lock_);
  for (const auto& e : entries_)
    if (e.second->Key() == key) return false;
  entries_.emplace_back(kind, make());
  return true;
}

// Searches groups and pages alike, since the two share one set of keys.
ComPtr<TSettingsGroup> TSettingsGroupList::Find(const GUID& key) const {
  std::lock_guard guard(lock_);
  for (const auto& e : entries_)
    if (e.second->Key() == key) return e.second;
  return nullptr;
}

std::vector<ComPtr<TSettingsGroup>> TSettingsGroupList::Entries(Kind kind) const {
  std::lock_guard guard(lock_);
  std::vector<ComPtr<TSettingsGroup>> result;
  for (const auto& e : entries_)
    if (e.first == kind) result.push_back(e.second);
  return result;
}

std::int32_t TSettingsGroupList::Count(Kind kind) const {
  std::lock_guard guard(lock_);
  return static_cast<std::int32_t>(
      std::count_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == kind; }));
}

// The index counts entries of one kind in the order they were added. With group A, page P and
// group B in the list, group 1 is B.
ComPtr<TSettingsGroup> TSettingsGroupList::At(Kind kind, long index) const {
  auto list = Entries(kind);
  CheckIndex(index, list.size());
  return list[static_cast<std::size_t>(index)];
}

std::vector<ComPtr<TSettingsGroup>> TSettingsGroupList::TakeAll() {
  std::vector<std::pair<Kind, ComPtr<TSettingsGroup>>> taken;
  {
    std::lock_guard guard(lock_);
    // Swapping empties the list under the lock but releases nothing yet, so no group is destroyed
    // while the lock is held.
    taken.swap(entries_);
  }
  std::vector<ComPtr<TSettingsGroup>> result;
  for (auto& e : taken) result.push_back(std::move(e.second));
  return result;
}

// ---- TSettingsManager ---------------------------------------------------------------------

namespace {
constexpr GUID kHostGroupKey = MakeGuid("{5C596A8D-4A66-4E19-8658-C096056F3809}");
}

TSettingsManager::TSettingsManager() {
  hostGroup_ = MakeObject<TSettingsGroup>(this, kHostGroupKey, u"Probewright", u"", -1, 0, u"", u"Probewright");
  // The host's group goes in first, so it is group 0 for GetGroup. hostGroup_ is a second
  // reference that spares DefineSetting a search.
  groups_.InsertIfAbsent(kHostGroupKey, TSettingsGroupList::kGroup, [&] { return hostGroup_; });
}

TSettingsManager::~TSettingsManager() { Shutdown(); }

// Can run more than once: a later call, such as the destructor's, finds everything empty.
void TSettingsManager::Shutdown() {
  std::vector<ComPtr<TSettingsGroup>> groups = groups_.TakeAll();
  std::map<GUID, ComPtr<TSetting>> settings;
  std::vector<ComPtr<IpwSettingsListener>> listeners;
  std::vector<std::pair<GUID, ComPtr<IUnknown>>> keyListeners;
  {
    std::lock_guard guard(lock_);
    // The contents move to locals and are released when the method returns, after the lock, so a
    // listener that is destroyed then can still call the manager.
    settings.swap(settings_);
    listeners.swap(listeners_);
    keyListeners.swap(keyListeners_);
    // From here on DefineSetting throws instead of adding to a group that is no longer listed.
    hostGroup_ = nullptr;
  }
  // Settings that someone still holds answer without their service from now on.
  for (auto& g : groups) g->owner_ = nullptr, g->children_.clear();
  // Goes by the key map and not by the tree, so it also reaches nested settings and those made
  // under the options service's groups.
  for (auto& [key, s] : settings) s->owner_ = nullptr, s->children_.clear();
}

ComPtr<TSetting> TSettingsManager::MakeSetting(TSettingsNode& parent, std::int32_t kind, const GUID& key,
                                               WideString caption, WideString description, WideString category,
                                               bool visible) {
  std::lock_guard guard(lock_);
  auto found = settings_.find(key);
  // The first registration wins: the setting keeps its kind, texts and parent even if this call
  // names others, and it is not added to the new parent.
  if (found != settings_.end()) return found->second;
  // Must come before the caption is moved into the setting below.
  WideString path = JoinPath(parent.Path(), caption);
  auto s = MakeObject<TSetting>(this, kind, key, std::move(caption), std::move(description), std::move(category),
                                visible, std::move(path));
  settings_.emplace(key, s);
  parent.children_.push_back(s);
  return s;
}

// Puts a setting of the host itself under the host's group. The value is written directly, without
// limits, a record or a notice. If the key exists already, that setting takes the new value.
ComPtr<TSetting> TSettingsManager::DefineSetting(const GUID& key, std::int32_t kind, WideStringView caption,
                                                 const OleVariant& value) {
  ComPtr<TSettingsGroup> group;
  {
    std::lock_guard guard(lock_);
    group = hostGroup_;
  }
  if (!group) throw Exception(u"The settings service is shut down");
  auto s = MakeSetting(*group, kind, key, WideString(caption), u"", u"", true);
  {
    std::lock_guard guard(s->lock_);
    s->value_ = value;
  }
  return s;
}

ComPtr<TSetting> TSettingsManager::FindSetting(const GUID& key) const {
  std::lock_guard guard(lock_);
  auto found = settings_.find(key);
  return found == settings_.end() ? nullptr : found->second;
}

ComPtr<TSettingsGroup> TSettingsManager::FindGroupByKey(const GUID& key) const { return groups_.Find(key); }

std::vector<ComPtr<TSettingsGroup>> TSettingsManager::Groups() const {
  return groups_.Entries(TSettingsGroupList::kGroup);
}

std::vector<SettingWrite> TSettingsManager::Writes() const {
  std::lock_guard guard(lock_);
  return writes_;
}

std::size_t TSettingsManager::ListenerCount() const {
  std::lock_guard guard(lock_);
  return listeners_.size() + keyListeners_.size();
}

// Takes the manager's lock, so callers release their setting's lock first.
void TSettingsManager::Record(const GUID& key, const char16_t* what, OleVariant value) {
  std::lock_guard guard(lock_);
  writes_.push_back({key, what, std::move(value)});
}

void TSettingsManager::NotifyChanged(TSetting& setting) {
  std::vector<ComPtr<IpwSettingsListener>> targets;
  std::vector<ComPtr<IpwSettingValueValidator>> validators;
  {
    std::lock_guard guard(lock_);
    // The copies hold references, so a listener that is removed during the round stays alive until
    // its call is over.
    targets = listeners_;
    for (const auto& [key, l] : keyListeners_) {
      if (key != setting.Key()) continue;
      // A key listener that is a validator is called as that alone, even if it is a listener too.
      // One that is neither is passed over.
      if (auto validator = QueryAs<IpwSettingValueValidator>(l.Get())) validators.push_back(std::move(validator));
      else if (auto listener = QueryAs<IpwSettingsListener>(l.Get())) targets.push_back(std::move(listener));
    }
  }
  // Validators and listeners are called outside the lock: they may read or write settings.
  auto* s = static_cast<IpwSetting*>(&setting);
  if (!validators.empty()) {
    const OleVariant value = setting.CurrentValue();
    // The result is ignored: the new value is already stored, and the listeners are told whatever
    // a validator answers.
    for (const auto& v : validators) (void)v->ValidateSetting(s, value.Get());
  }
  // Listeners for all settings come first, in the order they were added, then those for this key.
  for (const auto& l : targets) l->SettingChanged(s);
}

HRESULT TSettingsManager::GetSetting(const GUID& key, IpwSetting** setting) {
  return SafeCall([&] {
    // An unknown key does not throw; a null setting is handed out.
    auto s = FindSetting(key);
    SetOut(setting, ComPtr<IpwSetting>(s.Get()));
  });
}

HRESULT TSettingsManager::CreateGroup(const GUID& key, BSTR caption, BSTR description, std::int32_t imageIndex,
                                      std::int32_t bitmap, BSTR category) {
  return SafeCall([&] {
    // NewGroup runs only if the key is free, so the bitmap goes either to the new group or to
    // Refuse.
    if (!groups_.InsertIfAbsent(key, TSettingsGroupList::kGroup, [&] {
          return NewGroup(this, key, caption, description, imageIndex, bitmap, category);
        }))
      Refuse(bitmap, u"A settings group with this key already exists");
  });
}

HRESULT TSettingsManager::GetCount(std::int32_t* count) {
  return SafeCall([&] { SetOutValue(count, groups_.Count(TSettingsGroupList::kGroup)); });
}

HRESULT TSettingsManager::GetGroup(std::int32_t index, IpwSettingsGroup** group) {
  return SafeCall([&] { SetOut(group, groups_.At(TSettingsGroupList::kGroup, index)); });
}

HRESULT TSettingsManager::FindGroup(const GUID& key, IpwSettingsGroup** group) {
  return SafeCall([&] { SetOut(group, FindGroupByKey(key)); });
}

// Collects the children of the group with this key, plus settings anywhere in the tree that name
// the page as their owner key. If group P has child A, A has child A1 with no owner key, and group
// Q has child B owned by P, the result is A and B. A setting that matches both ways is listed
// once.
std::vector<ComPtr<TSetting>> TSettingsManager::PageSettings(const GUID& page) const {
  std::vector<ComPtr<TSetting>> out;
  std::function<void(const std::vector<ComPtr<TSetting>>&, bool)> walk = [&](const auto& children, bool inPage) {
    for (const auto& s : children) {
      if (inPage || s->OwnerKey() == page) out.push_back(s);
      // Nested settings do not inherit the page from their parent; they need the owner key
      // themselves.
      walk(s->children_, false);
    }
  };
  for (const auto& g : Groups()) walk(g->children_, g->Key() == page);
  return out;
}

HRESULT TSettingsManager::GetPageGroup(const GUID& key, IUnknown** group) {
  return SafeCall([&] {
    CheckOut(group);
    auto g = FindGroupByKey(key);
    SetOut(group, ComPtr<IUnknown>(g ? static_cast<IpwSettingsGroup*>(g.Get()) : nullptr));
  });
}

HRESULT TSettingsManager::GetPageItems(const GUID& key, IUnknown** items) {
  return SafeCall([&] {
    CheckOut(items);
    // An unknown page gives null, while a known page without settings gives an empty container, so
    // a caller can tell the two apart.
    if (!FindGroupByKey(key)) return SetOut(items, ComPtr<IUnknown>());
    auto container = MakeObject<TItemContainer>();
    for (const auto& s : PageSettings(key)) SafeCallCheck(container->Add(static_cast<IpwSetting*>(s.Get())));
    SetOut(items, ComPtr<IUnknown>(static_cast<IpwSettingsItemContainer*>(container.Get())));
  });
}

namespace {
// The group of a contributor's key, made when missing.
ComPtr<TSettingsGroup> GroupOfContributor(TSettingsManager* manager, TSettingsGroupList& groups,
                                          IcvSettingsContributor* contributor) {
  GUID key{};
  SafeCallCheck(contributor->GetKey(&key));
  groups.InsertIfAbsent(key, TSettingsGroupList::kGroup, [&] {
    // A contributor supplies only a key, so its text serves as the caption. The BString objects
    // must live until NewGroup has copied the texts.
    BString caption(GuidToWideString(key)), empty(u"");
    return NewGroup(manager, key, caption.Get(), empty.Get(), -1, 0, empty.Get());
  });
  return groups.Find(key);
}
}  // namespace

// Registers the listener and, if it also contributes settings, lets it declare them into its own
// group. It is listed before it declares, so it already hears of changes made while declaring.
// Adding a listener twice has it called twice.
HRESULT TSettingsManager::AddListener(IpwSettingsListener* listener) {
  return SafeCall([&] {
    if (!listener) throw EOleSysError(u"No listener", E_INVALIDARG);
    {
      std::lock_guard guard(lock_);
      listeners_.emplace_back(listener);
    }
    // Asked outside the lock: the contributor registers settings.
    if (auto contributor = QueryAs<IcvSettingsContributor>(listener)) {
      auto group = GroupOfContributor(this, groups_, contributor.Get());
      SafeCallCheck(contributor->DeclareSettings(static_cast<IpwSettingsGroup*>(group.Get())));
    }
  });
}

HRESULT TSettingsManager::RemoveListener(IpwSettingsListener* listener) {
  return SafeCall([&] {
    ComPtr<IpwSettingsListener> removed;
    {
      std::lock_guard guard(lock_);
      // Compares the interface pointer itself, so the caller must pass the same pointer as at the
      // add. Only the first match goes, and an unknown listener is ignored.
      auto at = std::find_if(listeners_.begin(), listeners_.end(), [&](const auto& l) { return l.Get() == listener; });
      if (at == listeners_.end()) return;
      // This reference keeps the listener alive past the erase, for the ReleaseSettings call made
      // after the lock.
      removed = std::move(*at);
      listeners_.erase(at);
    }
    if (auto contributor = QueryAs<IcvSettingsContributor>(removed.Get())) {
      auto group = GroupOfContributor(this, groups_, contributor.Get());
      SafeCallCheck(contributor->ReleaseSettings(static_cast<IpwSettingsGroup*>(group.Get())));
    }
  });
}

HRESULT TSettingsManager::CreateItemContainer(IpwSettingsItemContainer** container) {
  return SafeCall([&] { SetOut(container, MakeObject<TItemContainer>()); });
}

// The key need not belong to a setting yet. Which interface the listener has is not checked here;
// NotifyChanged finds out at each change.
HRESULT TSettingsManager::AddKeyListener(const GUID& key, IUnknown* listener) {
  return SafeCall([&] {
    if (!listener) throw EOleSysError(u"No listener", E_INVALIDARG);
    std::lock_guard guard(lock_);
    keyListeners_.emplace_back(key, listener);
  });
}

HRESULT TSettingsManager::RemoveKeyListener(const GUID& key, IUnknown* listener) {
  return SafeCall([&] {
    // By identity: the listener may be handed over as another of its interfaces than at the add.
    IUnknown* const identity = IdentityOf(listener);
    std::lock_guard guard(lock_);
    auto at = std::find_if(keyListeners_.begin(), keyListeners_.end(),
                           [&](const auto& e) { return e.first == key && IdentityOf(e.second.Get()) == identity; });
    // Removes one registration per call, and a pair that was never added is ignored.
    if (at != keyListeners_.end()) keyListeners_.erase(at);
  });
}

// ---- TOptionsService ----------------------------------------------------------------------

ComPtr<TSettingsGroup> TOptionsService::DefineGroup(const GUID& key, WideStringView caption) {
  // lock_ guards only this pointer, as the list has a lock of its own. After Shutdown the pointer
  // is null, and a group made then refuses new settings.
  TSettingsManager* settings;
  {
    std::lock_guard guard(lock_);
    settings = settings_;
  }
  entries_.InsertIfAbsent(key, TSettingsGroupList::kGroup, [&] {
    return MakeObject<TSettingsGroup>(settings, key, WideString(caption), u"", -1, 0, u"", WideString(caption));
  });
  // When the key was taken this gives the existing entry with its own caption, and that entry may
  // be a page.
  return entries_.Find(key);
}

ComPtr<TSettingsGroup> TOptionsService::FindEntry(const GUID& key) const { return entries_.Find(key); }

std::vector<ComPtr<TSettingsGroup>> TOptionsService::Pages() const {
  return entries_.Entries(TSettingsGroupList::kPage);
}

// Must run before the manager is destroyed, or a group that someone still holds would call a dead
// manager when asked for a new setting. The settings under these groups are cut off by the
// manager's own Shutdown.
void TOptionsService::Shutdown() {
  for (const auto& g : entries_.TakeAll()) g->owner_ = nullptr;
  std::lock_guard guard(lock_);
  settings_ = nullptr;
}

HRESULT TOptionsService::GetPageCount(std::int32_t* count) {
  return SafeCall([&] { SetOutValue(count, entries_.Count(TSettingsGroupList::kPage)); });
}

HRESULT TOptionsService::CreateGroup(const GUID& key, BSTR caption, BSTR description, std::int32_t imageIndex,
                                     std::int32_t bitmap, BSTR category) {
  return SafeCall([&] {
    TSettingsManager* settings;
    {
      std::lock_guard guard(lock_);
      settings = settings_;
    }
    // A page with this key blocks the group just as another group would.
    if (!entries_.InsertIfAbsent(key, TSettingsGroupList::kGroup, [&] {
          return NewGroup(settings, key, caption, description, imageIndex, bitmap, category);
        }))
      Refuse(bitmap, u"An options group with this key already exists");
  });
}

HRESULT TOptionsService::GetCount(std::int32_t* count) {
  return SafeCall([&] { SetOutValue(count, entries_.Count(TSettingsGroupList::kGroup)); });
}

HRESULT TOptionsService::GetGroup(std::int32_t index, IpwSettingsGroup** group) {
  return SafeCall([&] { SetOut(group, entries_.At(TSettingsGroupList::kGroup, index)); });
}

HRESULT TOptionsService::FindGroup(const GUID& key, IpwSettingsGroup** group) {
  return SafeCall([&] { SetOut(group, FindEntry(key)); });
}

HRESULT TOptionsService::CreatePage(const GUID& key, BSTR path, std::int32_t flags, std::int32_t imageIndex,
                                    std::int32_t order, std::int32_t bitmap, BSTR caption) {
  return SafeCall([&] {
    WideString p(BstrView(path));
    TSettingsManager* settings;
    {
      std::lock_guard guard(lock_);
      settings = settings_;
    }
    if (!entries_.InsertIfAbsent(key, TSettingsGroupList::kPage, [&] {
          // Checked inside the callback, so a taken key is reported before an empty path. Throwing
          // here leaves the list as it was, and Refuse has deleted the bitmap by then. A path of
          // blanks counts as empty.
          if (WideTrim(p).empty()) Refuse(bitmap, u"An options page needs a path");
          auto page = MakeObject<TSettingsGroup>(settings, key, WideString(BstrView(caption)), u"", imageIndex, bitmap,
                                                 u"", std::move(p));
          // Done before the page enters the list, so no other thread can find it without its flags
          // and order.
          page->SetPageValues(flags, order);
          return page;
        }))
      Refuse(bitmap, u"An options page with this key already exists");
  });
}

}  // namespace pw::host
