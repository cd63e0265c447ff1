/*
 * Registers, looks up and changes settings, options pages and table rows through the host's
 * services. Each call fetches the settings or options service anew and casts it to the interface
 * it needs; without a host or service it gives nil, an empty value or no effect, while most
 * failing calls raise. Functions that take a bitmap own it from entry, and either pass it to the
 * service or delete it. The table functions work cell by cell inside a TableUpdate, so a batch of
 * writes forms one update.
 */
#include "core/host/host_settings.h"

#include "core/host/host_services.h"
#include "platform/automation/bstr.h"

namespace pw {

namespace {

// Frees a bitmap whose ownership passed to a registration that did not keep it.
void ReleaseBitmap(HBITMAP bitmap) {
  if (bitmap) DeleteObject(bitmap);
}

// The value a blank cell gets for its column kind, typed to match: kind 4, for example, gets a
// currency zero rather than an integer. An unlisted kind gets a default-constructed variant.
OleVariant ColumnDefault(std::int32_t kind) {
  switch (kind) {
    case 1: return OleVariant(false);
    case 2:
    case 3: return OleVariant(0);
    case 4: return OleVariant::Of(VT_CY, 0);
    case 5: return OleVariant(u"");
    default: return OleVariant();
  }
}

std::int32_t ColumnCount(IpwTableSetting* table) {
  auto schema = CastHostObject<IcvTableSettingSchema_DVS>(table);
  std::int32_t count = 0;
  SafeCallCheck(schema->GetColumnCount(&count));
  return count;
}

// Keeps a table in one update while rows move, ending it also when a step fails.
class TableUpdate {
 public:
  // When BeginUpdate fails, the constructor raises and the destructor does not run, so EndUpdate
  // is called only for an update that began. The table pointer is borrowed and must outlive this
  // object.
  explicit TableUpdate(IpwTableSetting* table) : table_(table) { SafeCallCheck(table_->BeginUpdate()); }
  ~TableUpdate() noexcept(false) {
    VARIANT_BOOL changed = VARIANT_FALSE;
    HRESULT hr = table_->EndUpdate(&changed);
    // A failed EndUpdate is raised only when no exception is under way; a second one leaving a
    // destructor during unwinding would terminate the process.
    if (std::uncaught_exceptions() == 0) SafeCallCheck(hr);
  }
  TableUpdate(const TableUpdate&) = delete;
  TableUpdate& operator=(const TableUpdate&) = delete;

 private:
  IpwTableSetting* table_;
};

}  // namespace

ComPtr<IpwSettingsManager> GetSettingsManager(IcvBaseManager* host) {
  return GetHostService<IpwSettingsManager>(host, services::kSettings);
}

ComPtr<IpwSettingsGroup> RegisterSettingsGroup(IcvBaseManager* host, const GUID& key, WideStringView caption,
                                               WideStringView description, std::int32_t imageIndex, HBITMAP bitmap,
                                               WideStringView category) {
  auto manager = GetSettingsManager(host);
  if (!manager) {
    ReleaseBitmap(bitmap);  // nobody takes it
    return nullptr;
  }
  auto groups = CastHostObject<IpwSettingsGroups>(manager.Get());
  ComPtr<IpwSettingsGroup> group;
  SafeCallCheck(groups->FindGroup(key, group.Put()));
  // An existing group is answered as it stands: the caption, description, image and category
  // passed in are not applied to it.
  if (group) {
    ReleaseBitmap(bitmap);
    return group;
  }
  BString c(caption), d(description), cat(category);
  SafeCallCheck(groups->CreateGroup(key, c.Get(), d.Get(), imageIndex, bitmap, cat.Get()));
  // CreateGroup does not hand back the new group, so it is looked up again by its key.
  SafeCallCheck(groups->FindGroup(key, group.Put()));
  return group;
}

ComPtr<IpwSetting> RegisterSetting(IpwSettingsItem* owner, std::int32_t kind, const GUID& key, const GUID& parentKey,
                                   WideStringView name, WideStringView description, const VARIANT& defaultValue,
                                   WideStringView category, bool visible) {
  if (!owner) return nullptr;
  BString n(name), d(description), c(category);
  ComPtr<IpwSetting> setting;
  owner->CreateSetting(kind, key, parentKey, n.Get(), d.Get(), c.Get(), 0, ToWordBool(visible), setting.Put());
  // Whether a setting came back decides: nil goes to the caller as it is, and otherwise the
  // default is written as the setting's first value here.
  if (setting) SafeCallCheck(setting->put_Value(defaultValue));
  return setting;
}

ComPtr<IpwSetting> AddSettingToGroup(IpwSettingsGroup* group, std::int32_t kind, const GUID& key,
                                     const GUID& typeKey, const GUID& ownerKey, WideStringView caption,
                                     WideStringView description, WideStringView category,
                                     const VARIANT& defaultValue) {
  if (!group) return nullptr;
  BString c(caption), d(description), cat(category);
  ComPtr<IpwSetting> setting;
  group->AddSetting(kind, key, typeKey, ownerKey, c.Get(), d.Get(), cat.Get(), 0, VARIANT_TRUE, setting.Put());
  if (setting) SafeCallCheck(setting->put_Value(defaultValue));
  return setting;
}

ComPtr<IpwSetting> GetSetting(IcvBaseManager* host, const GUID& key) {
  auto manager = GetSettingsManager(host);
  if (!manager) return nullptr;
  ComPtr<IpwSetting> setting;
  SafeCallCheck(manager->GetSetting(key, setting.Put()));
  return setting;
}

OleVariant GetSettingValue(IcvBaseManager* host, const GUID& key) {
  OleVariant value;
  // With no such setting the variant stays as constructed, so the caller gets an empty value and
  // no error.
  if (auto setting = GetSetting(host, key)) SafeCallCheck(setting->get_Value(value.Put()));
  return value;
}

ComPtr<IpwSettingsItemContainer> EnumSettingsGroupItems(IcvBaseManager* host, IpwSettingsItem* source) {
  auto manager = GetSettingsManager(host);
  auto notifier = QueryAs<IpwSettingsNotifier>(manager.Get());
  // A manager without the notifier interface gives nil here, whereas NotifierOf raises in that
  // case.
  if (!notifier) return nullptr;
  ComPtr<IpwSettingsItemContainer> container;
  SafeCallCheck(notifier->CreateItemContainer(container.Put()));
  // A nil source still yields the new container, with nothing added to it.
  if (!container || !source) return container;
  ComPtr<IpwSettingsIterator> items;
  SafeCallCheck(source->GetItems(items.Put()));
  if (!items) return container;
  ForEachHostItem<IUnknown>(items.Get(), [&](IUnknown* item) { SafeCallCheck(container->Add(item)); });
  return container;
}

namespace {
ComPtr<IpwSettingsNotifier> NotifierOf(IcvBaseManager* host) {
  // The cast takes its own reference before the temporary manager pointer is released at the end
  // of the statement.
  return CastHostObject<IpwSettingsNotifier>(GetSettingsManager(host).Get());
}
}  // namespace

void AddSettingsListener(IcvBaseManager* host, IpwSettingsListener* listener) {
  if (!host || !listener) return;
  if (auto n = NotifierOf(host)) SafeCallCheck(n->AddListener(listener));
}

void RemoveSettingsListener(IcvBaseManager* host, IpwSettingsListener* listener) {
  if (!host || !listener) return;
  if (auto n = NotifierOf(host)) SafeCallCheck(n->RemoveListener(listener));
}

void AddSettingsKeyListener(IcvBaseManager* host, const GUID& key, IUnknown* listener) {
  if (!host || !listener) return;
  if (auto n = NotifierOf(host)) SafeCallCheck(n->AddKeyListener(key, listener));
}

void RemoveSettingsKeyListener(IcvBaseManager* host, const GUID& key, IUnknown* listener) {
  if (!host || !listener) return;
  if (auto n = NotifierOf(host)) SafeCallCheck(n->RemoveKeyListener(key, listener));
}

ComPtr<IpwOptionsService> GetOptionsService(IcvBaseManager* host) {
  return GetHostService<IpwOptionsService>(host, services::kOptions);
}

void RegisterOptionsPage(IcvBaseManager* host, const GUID& groupKey, const GUID& pageKey, WideStringView pageName,
                         std::int32_t flags, std::int32_t imageIndex, std::int32_t order, HBITMAP bitmap,
                         WideStringView caption) {
  try {
    auto service = GetOptionsService(host);
    if (!service) {
      ReleaseBitmap(bitmap);
      return;
    }
    auto groups = CastHostObject<IpwSettingsGroups>(service.Get());
    ComPtr<IpwSettingsGroup> group;
    SafeCallCheck(groups->FindGroup(groupKey, group.Put()));
    // The group must be registered before its pages. Raising here goes through the catch below,
    // which deletes the bitmap.
    if (!group)
      throw Exception(u"Unable to register the '" + WideString(pageName) + u"' options page: the options group " +
                      GuidToWideString(groupKey) + u" does not exist.");
    BString groupPath;
    SafeCallCheck(group->GetPath(groupPath.Put()));
    WideString path = groupPath.Str();
    // Exactly one separator is supplied when the name brings none: group path "Tools" with page
    // "Fonts" or "|Fonts" gives "Tools|Fonts". The empty test comes first because front() needs a
    // character.
    if (pageName.empty() || pageName.front() != u'|') path += u"|";
    path += pageName;

    ComPtr<IpwSettingsGroup> page;
    SafeCallCheck(groups->FindGroup(pageKey, page.Put()));
    if (page) {
      ReleaseBitmap(bitmap);
      return;
    }
    auto pages = CastHostObject<IpwOptionsPages>(service.Get());
    BString p(path), c(caption);
    HBITMAP handed = bitmap;
    // Clearing the variable keeps the catch block from deleting a handle already passed on. The
    // strings above are built beforehand, so a failure there still deletes the bitmap.
    bitmap = 0;  // from here on the service owns it
    SafeCallCheck(pages->CreatePage(pageKey, p.Get(), flags, imageIndex, order, handed, c.Get()));
  } catch (...) {
    ReleaseBitmap(bitmap);
    throw;
  }
}

std::int32_t InsertTableSettingRow(IpwTableSetting* table, std::int32_t index) {
  if (!table) return -1;
  std::int32_t rows = 0;
  SafeCallCheck(table->GetRowCount(&rows));
  std::int32_t appended = 0;
  // An index at or past the end only appends, and the cells keep what AppendRow gave them; column
  // defaults are written only on the path below.
  if (index >= rows) {
    SafeCallCheck(table->AppendRow(&appended));
    return appended;
  }
  std::int32_t at = index < 0 ? 0 : index;
  auto schema = CastHostObject<IcvTableSettingSchema_DVS>(table);
  // The schema and column count are fetched before the update opens, so a table that lacks them
  // raises without being touched.
  std::int32_t columns = ColumnCount(table);
  TableUpdate update(table);
  SafeCallCheck(table->AppendRow(&appended));
  // Rows are copied from the last one up, since going downwards would overwrite a row before it
  // was copied. With 3 rows and index 1, row 2 goes to 3 and row 1 to 2, leaving row 1 to be
  // blanked.
  for (std::int32_t row = rows - 1; row >= at; --row)
    for (std::int32_t col = 0; col < columns; ++col) {
      OleVariant cell;
      SafeCallCheck(table->GetCell(col, row, cell.Put()));
      SafeCallCheck(table->SetCell(col, row + 1, cell.Get()));
    }
  // Row `at` still holds its old cells, now duplicated one row below, so each is reset to its
  // column's default.
  for (std::int32_t col = 0; col < columns; ++col) {
    std::int32_t kind = 0;
    SafeCallCheck(schema->GetColumnKind(col, &kind));
    SafeCallCheck(table->SetCell(col, at, ColumnDefault(kind).Get()));
  }
  return at;
}

void SetSettingFlag(IpwSetting* setting, std::int32_t flag, bool set) {
  if (!setting) return;
  auto internal = CastHostObject<IcvSettingInternal>(setting);
  std::int32_t flags = 0;
  SafeCallCheck(internal->GetFlags(&flags));
  // With flags 5, setting flag 2 gives 7 and clearing flag 4 gives 1. Setting flag 4 changes
  // nothing, and the write is then skipped.
  const std::int32_t wanted = set ? flags | flag : flags & ~flag;
  if (wanted != flags) SafeCallCheck(internal->SetFlags(wanted));
}

void ExchangeTableSettingRows(IpwTableSetting* table, std::int32_t a, std::int32_t b) {
  if (!table) return;
  std::int32_t columns = ColumnCount(table);
  auto state = CastHostObject<IcvSettingInternal>(table);
  // The calls above can raise, so they come before the toggle; from here on each way out has to
  // toggle the flag back.
  SafeCallCheck(state->ToggleFlags(0x80));
  bool restored = false;
  try {
    TableUpdate update(table);
    for (std::int32_t col = 0; col < columns; ++col) {
      // Both cells are read before either is written, so neither value is lost; when a equals b
      // the cell gets its own value back.
      OleVariant va, vb;
      SafeCallCheck(table->GetCell(col, a, va.Put()));
      SafeCallCheck(table->GetCell(col, b, vb.Put()));
      SafeCallCheck(table->SetCell(col, b, va.Get()));
      SafeCallCheck(table->SetCell(col, a, vb.Get()));
    }
    // Row b now holds what stood in row a, so the current row follows those contents.
    SafeCallCheck(table->SetCurrentRow(b));
    // Set before the toggle, so that a failure in it, or in the EndUpdate that follows as the
    // block closes, does not make the catch toggle once more.
    restored = true;
    SafeCallCheck(state->ToggleFlags(0x80));
  } catch (...) {
    // By now unwinding has already ended the update. This toggle's result is not checked, so the
    // first error is the one that reaches the caller.
    if (!restored) state->ToggleFlags(0x80);  // the flag word is left as it was found
    throw;
  }
}

}  // namespace pw
