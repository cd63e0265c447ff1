/*
 * Turns parameter records into host settings. RegisterWizardParam drives the work in a fixed
 * order: it settles the key, computes the default value, registers the setting, fills a table that
 * has no columns yet, and sends the attributes and the parameter identifier last, since those
 * calls need the setting to exist. Settings and table columns share one attribute sender, which
 * learns the kind through a callback. The record arrays at the end are mutable and live as long as
 * the process, so a key written into a record is found again by the next registration.
 */
#include "checkpoints/wizard/wizard_params.h"

#include <vector>

#include "core/host/host_services.h"
#include "core/host/host_settings.h"
#include "platform/automation/bstr.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/resources.h"

namespace pw::wizard {

namespace {

// The lines of a text as a string list reads them: breaks are CR LF, CR or LF; a break at the
// very end starts no further line.
std::vector<WideString> SplitParamLines(WideStringView text) {
  // "A\r\n\r\nB" gives "A", "" and "B"; "A\r\n" gives only "A", because start then equals the
  // text's size and the loop ends. An empty text gives no lines at all.
  std::vector<WideString> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
    lines.emplace_back(text.substr(start, end - start));
    // CR is tested before LF so that the pair is consumed as one break. Swapping the two tests
    // would turn every CR LF into two breaks and add an empty row after each line.
    if (end < text.size() && text[end] == u'\r') ++end;
    if (end < text.size() && text[end] == u'\n') ++end;
    start = end;
  }
  return lines;
}

// A 64-bit integer variant (VT_I8).
OleVariant Int64Variant(std::int64_t n) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I8;
  v.llVal = n;
  return OleVariant::Attach(v);
}

// Records may leave any text nil; the test keeps a view from being built on a null pointer, whose
// length could not be read.
WideStringView ParamText(const char16_t* text) { return text ? WideStringView(text) : WideStringView(); }

// The attributes of a setting or column of the kind, in the order they are sent: the limits
// (kinds 2 and 4, when Min and Max differ), then 3, 4, 5, 6, 7, 9 and 10 when set.
template <class Send>
void SendParamAttributes(const TcvRTDDParamAttributes& a, std::int32_t (*kindOf)(void*), void* context, Send send) {
  // Equal limits, such as the default 0 and 0, mean no range, and then the kind is not even asked
  // for. With 0 and 10, an integer gets 1 = 0 and 2 = 10 as VT_I8, a real gets both as doubles,
  // and other kinds get nothing.
  if (a.Min != a.Max) {
    const std::int32_t kind = kindOf(context);
    if (kind == pkInteger) {
      // The cast drops any fraction, so a limit of 2.7 on an integer goes out as 2.
      send(1, Int64Variant(static_cast<std::int64_t>(a.Min)));
      send(2, Int64Variant(static_cast<std::int64_t>(a.Max)));
    } else if (kind == pkReal) {
      send(1, OleVariant(a.Min));
      send(2, OleVariant(a.Max));
    }
  }
  // For the pointer attributes only nil counts as unset; an empty but non-nil string is still
  // sent.
  if (a.Attr3) send(3, OleVariant(WideString(a.Attr3)));
  if (a.Attr4) send(4, OleVariant(WideString(a.Attr4)));
  if (a.Attr5 != 0) send(5, OleVariant(a.Attr5));
  if (a.Attr6) send(6, OleVariant(BracedGuidText(*a.Attr6)));
  if (a.Attr7) send(7, OleVariant(WideString(a.Attr7)));
  if (a.Attr9) send(9, OleVariant(BracedGuidText(*a.Attr9)));
  if (a.Attr10) send(10, OleVariant(BracedGuidText(*a.Attr10)));
}

// AddColumn, SetColumnCaption and the attributes of each column, from column index `first` on.
void AddParamColumns(IcvTableSettingSchema_DVS* schema, const TcvRTDDListColumn* columns, std::int32_t count,
                     std::int32_t first) {
  // Captions and attributes are addressed by position, so `first` must equal the number of columns
  // already in the schema. After the four fixed columns of a grouped list, first is 4 and the
  // extra column j = 1 is addressed as 5.
  for (std::int32_t j = 0; j < count; ++j) {
    const auto& c = columns[j];
    BString name(ParamText(c.Name)), caption(ParamText(c.Caption));
    schema->AddColumn(c.Kind, name.Get(), ToWordBool(c.Visible), ToWordBool(c.ReadOnly));
    schema->SetColumnCaption(first + j, caption.Get());
    // This must follow AddColumn, because the column's kind is read back from the schema to choose
    // the type of its limits.
    ApplyColumnAttributes(schema, first + j, c.Attributes);
  }
}

void AddFixedColumn(IcvTableSettingSchema_DVS* schema, std::int32_t kind, WideStringView name, bool visible,
                    bool readOnly) {
  BString n(name);
  schema->AddColumn(kind, n.Get(), ToWordBool(visible), ToWordBool(readOnly));
}

// The row icon of a grouped list: the module's bitmap resource taken at 32 x 32; 0 when it is missing.
constexpr std::int32_t kRowIconSize = 32;
std::int32_t LoadRowIcon(const char* name) {
  // Only EOSError becomes 0, so a missing picture costs the row its icon and not the whole list;
  // any other exception passes on to the caller.
  try {
    return static_cast<std::int32_t>(LoadModuleBitmap(name, kRowIconSize, kRowIconSize));
  } catch (const EOSError&) {
    return 0;
  }
}

void FillGroupedList(IcvTableSetting_DVS* table, IcvTableSettingSchema_DVS* schema,
                     IcvTableSettingSchemaInternal* internal, const TcvRTDDTableDesc& desc) {
  // The order of these four calls fixes the cell indexes used below: text 0, notes 1, image handle
  // 2, next group key 3. Extra columns therefore start at 4, and a new fixed column would shift
  // all of these numbers.
  AddFixedColumn(schema, pkString, u"__Text__", true, true);
  AddFixedColumn(schema, pkString, u"__Notes__", true, true);
  AddFixedColumn(schema, pkInteger, u"__Image_Handle__", false, true);
  AddFixedColumn(schema, pkString, u"__Next_Group_Key__", false, true);
  internal->SetColumnOption(2, 0);
  if (desc.ExtraColumnCount > 0) AddParamColumns(schema, desc.ExtraColumns, desc.ExtraColumnCount, 4);
  // Without rows the columns stay in place, but no update is begun and no current row is set.
  if (desc.RowCount <= 0) return;
  SafeCallCheck(table->BeginUpdate());
  // Shared by both ways out, so that each successful BeginUpdate is matched by one EndUpdate. The
  // result is returned unchecked, so the failure path can ignore it while the normal path checks
  // it.
  auto end = [&] {
    VARIANT_BOOL changed = VARIANT_FALSE;
    return table->EndUpdate(&changed);
  };
  try {
    SafeCallCheck(table->SetRowCount(desc.RowCount));
    for (std::int32_t i = 0; i < desc.RowCount; ++i) {
      const auto& row = desc.Rows[i];
      SafeCallCheck(table->SetCell(0, i, OleVariant(WideString(ParamText(row.Text))).Get()));
      SafeCallCheck(table->SetCell(1, i, OleVariant(WideString(ParamText(row.Notes))).Get()));
      SafeCallCheck(table->SetCell(3, i, OleVariant(BracedGuidText(row.NextGroupKey)).Get()));
      if (row.Icon) SafeCallCheck(table->SetCell(2, i, OleVariant(LoadRowIcon(row.Icon)).Get()));
    }
    std::int32_t count = 0;
    // The count is read back from the table, and row 0 becomes current only if the table reports a
    // row.
    SafeCallCheck(table->GetRowCount(&count));
    if (count > 0) SafeCallCheck(table->SetCurrentRow(0));
  } catch (...) {
    end();  // the row's failure is the one that passes on
    throw;
  }
  // Kept outside the try block: a failure raised here must not reach the handler, which would call
  // EndUpdate a second time.
  SafeCallCheck(end());
}

}  // namespace

WideString BracedGuidText(const GUID& g) { return GuidToWideString(g); }

void GetParamDefaultValue(const TcvRTDDWizardParam& param, OleVariant& value) {
  // RegisterWizardParam passes a fresh variant, so a table is registered with that variant
  // untouched as its default.
  switch (param.Kind) {
    case pkBoolean: value = OleVariant(param.BoolValue); break;
    case pkInteger: value = OleVariant(param.IntValue); break;
    case pkInt64: value = Int64Variant(param.Int64Value); break;
    case pkReal: value = OleVariant(param.RealValue); break;
    case pkString: value = OleVariant(WideString(ParamText(param.StrValue))); break;
    default: break;  // none, table and unknown kinds: left as given
  }
}

ComPtr<IpwSetting> RegisterWizardParam(IpwSettingsItem* owner, TcvRTDDWizardParam& param) {
  if (!owner) throw EOleSysError(u"Invalid pointer", E_POINTER);
  // The first registration of a record with a null key generates one and stores it; the next finds
  // it and skips this block. With NoKeyWriteBack the record stays null, so each registration gets
  // a different key. The write happens before the host is called, so the key is kept even when
  // registration then fails.
  GUID key = param.Key;
  if (key == GUID_NULL) {
    OleCheck(CreateGuid(key));
    if (!param.NoKeyWriteBack) param.Key = key;
  }
  const GUID parent = param.Page ? *param.Page : GUID_NULL;
  OleVariant value;
  GetParamDefaultValue(param, value);
  auto setting = RegisterSetting(owner, param.Kind, key, parent, ParamText(param.Name), ParamText(param.Description),
                                 value.Get(), ParamText(param.Category), param.Flag);
  if (!setting) throw EOleSysError(u"The host made no setting for the wizard parameter", E_FAIL);
  if (param.Kind == pkTable) {
    // A table registered before (a second wizard of the session) keeps its columns and rows: added
    // again they would make a list a grid of doubled columns.
    auto table = CastHostObject<IcvTableSetting_DVS>(setting.Get());
    std::int32_t columns = 0;
    SafeCallCheck(CastHostObject<IcvTableSettingSchema_DVS>(table.Get())->GetColumnCount(&columns));
    if (columns == 0) FillTableSetting(table.Get(), param);
  }
  // Everything from here on is repeated at each registration, also for a table whose fill was
  // skipped above.
  auto internal = CastHostObject<IcvSettingInternal>(setting.Get());
  // Captures nothing, so that it converts to the plain function pointer SendParamAttributes takes.
  // The setting travels as a void pointer, so the context must be exactly the IpwSetting pointer
  // the cast expects.
  auto kindOf = [](void* s) {
    std::int32_t kind = 0;
    SafeCallCheck(static_cast<IpwSetting*>(s)->GetKind(&kind));
    return kind;
  };
  SendParamAttributes(param.Attributes, kindOf, setting.Get(),
                      [&](std::int32_t index, const OleVariant& v) { internal->SetAttribute(index, v.Get()); });
  if (param.ParamID != GUID_NULL) {
    BString id(BracedGuidText(param.ParamID));
    internal->SetParamID(id.Get());
  }
  return setting;
}

void FillTableSetting(IcvTableSetting_DVS* table, const TcvRTDDWizardParam& param) {
  auto schema = CastHostObject<IcvTableSettingSchema_DVS>(table);
  auto internal = CastHostObject<IcvTableSettingSchemaInternal>(schema.Get());
  const auto& desc = param.Table;
  // Explicit columns take precedence over Mode and create no rows. Their numbering starts at 0,
  // which relies on the schema being empty; RegisterWizardParam checks that before calling.
  if (desc.ExplicitColumns) {
    AddParamColumns(schema.Get(), desc.Columns, desc.ColumnCount, 0);
    return;
  }
  switch (desc.Mode) {
    case lmList: {
      // Added before the test for items, so a list without items still has its column, and a later
      // registration sees it as already filled.
      AddFixedColumn(schema.Get(), pkString, u"", true, false);
      if (!desc.Items) return;
      const WideStringView selected = ParamText(desc.Selected);
      // -1 means no line matched, and the current row is then left alone. A nil Selected reads as
      // the empty text, so it matches only an empty line: "A\r\n\r\nB" would select row 1.
      std::int32_t sel = -1, i = 0;
      for (const auto& line : SplitParamLines(desc.Items)) {
        std::int32_t row = 0;
        SafeCallCheck(table->AppendRow(&row));
        SafeCallCheck(table->SetCell(0, row, OleVariant(line).Get()));
        if (line == selected) sel = i;  // a later equal line wins
        ++i;
      }
      if (sel != -1) SafeCallCheck(table->SetCurrentRow(sel));
      return;
    }
    case lmCheckList:
      // The check mark is column 0 and the text column 1; rows are not created here, and Items is
      // not read.
      AddFixedColumn(schema.Get(), pkBoolean, u"", true, false);
      AddFixedColumn(schema.Get(), pkString, u"", true, false);
      return;
    case lmGroupedList: FillGroupedList(table, schema.Get(), internal.Get(), desc); return;
    case lmTree:
      AddFixedColumn(schema.Get(), pkInteger, u"__Parent_Idx__", false, false);
      AddFixedColumn(schema.Get(), pkInteger, u"__Image_Handle__", false, false);
      AddFixedColumn(schema.Get(), pkBoolean, u"__Is_Group_Node__", false, false);
      // Covers exactly the three fixed columns, 0 to 2; the extra columns start at 3 and do not
      // get this call. A tree gets no rows here.
      for (std::int32_t c = 0; c < 3; ++c) internal->SetColumnOption(c, 0);
      if (desc.ExtraColumnCount > 0) AddParamColumns(schema.Get(), desc.ExtraColumns, desc.ExtraColumnCount, 3);
      return;
    default: return;  // an unknown layout adds nothing
  }
}

void ApplyColumnAttributes(IcvTableSettingSchema_DVS* schema, std::int32_t column,
                           const TcvRTDDParamAttributes& attributes) {
  auto internal = CastHostObject<IcvTableSettingSchemaInternal>(schema);
  // The callback can take only one pointer, so schema and column are bundled. The bundle lives on
  // the stack, which is enough because SendParamAttributes calls back only while it runs.
  struct Context {
    IcvTableSettingSchema_DVS* schema;
    std::int32_t column;
  } context{schema, column};
  auto kindOf = [](void* c) {
    auto* ctx = static_cast<Context*>(c);
    std::int32_t kind = 0;
    ctx->schema->GetColumnKind(ctx->column, &kind);
    return kind;
  };
  SendParamAttributes(attributes, kindOf, &context, [&](std::int32_t index, const OleVariant& v) {
    internal->SetColumnAttribute(column, index, v.Get());
  });
}

namespace {

// Parameter identifiers of the checkpoint wizards' pages (one identifier recurs on other pages).
constexpr GUID kPageObjectTextParam = MakeGuid("{198CAACE-F7D4-46FE-8DBA-C548AE829723}");
constexpr GUID kPageObjectControlParam = MakeGuid("{C9F48B4A-75CC-4933-87FF-E8D80C746FD9}");
constexpr GUID kCreateNewItemParam = MakeGuid("{1FD7D46F-6608-4573-AE08-4A31DD23EB12}");
constexpr GUID kUseExistingItemParam = MakeGuid("{24BC7086-B7F1-498C-808B-88D5243546AB}");
constexpr GUID kStoresNameTextParam = MakeGuid("{EFDFF712-C1C9-4F7B-A0E2-09A099029738}");
constexpr GUID kStoresNameListParam = MakeGuid("{72CC1EF7-C2F5-4659-B54A-FA81B25BB094}");
constexpr GUID kImagesParam = MakeGuid("{28DA381A-7111-41FF-9F5F-CC60B787A6C7}");
constexpr GUID kInputElementsParam = MakeGuid("{DA3EE3C9-1497-4523-8241-4DF38CBE3CC4}");
constexpr GUID kReadFromServerParam = MakeGuid("{0EE4F52A-4A2D-4794-8EE8-8A44FBB6BEE8}");

// Fields not set here keep their defaults: a null key, so one is generated at registration, and
// false, 0 or empty text as the value. Name and page are stored as pointers, so they must outlive
// the record, as literals and namespace constants do.
TcvRTDDWizardParam MakeParam(const GUID& id, const char16_t* name, std::uint8_t kind, const GUID* page = nullptr) {
  TcvRTDDWizardParam p;
  p.ParamID = id;
  p.Name = name;
  p.Kind = kind;
  p.Page = page;
  return p;
}

TcvRTDDWizardParam MakeListParam(const GUID& id, const char16_t* name, std::uint8_t mode, const GUID* page,
                                 const char16_t* items = nullptr, const char16_t* selected = nullptr) {
  auto p = MakeParam(id, name, pkTable, page);
  p.Table.Mode = mode;
  p.Table.Items = items;
  p.Table.Selected = selected;
  return p;
}

// These arrays cannot be const, because registration writes Key into the records and Page is set
// at run time.
TcvRTDDWizardParam gPageObjectParams[] = {
    MakeParam(kPageObjectTextParam, u"Page object:", pkString),
    MakeParam(kPageObjectControlParam, u"Page object:", pkInteger),
};

TcvRTDDWizardParam gStoresParams[] = {
    MakeParam(kCreateNewItemParam, u"Create new item in stores", pkBoolean),
    MakeParam(kUseExistingItemParam, u"Use existing item", pkBoolean),
    MakeParam(kStoresNameTextParam, u"Stores object name:", pkString),
    MakeListParam(kStoresNameListParam, u"Stores object name:", lmList, nullptr),
};

// The identifier is also that of the page object text record, here on a check list, so ParamID
// alone does not tell two settings apart.
TcvRTDDWizardParam gAccessibilityStoresParams[] = {
    MakeListParam(kPageObjectTextParam, u"Options:", lmCheckList, &kAccessibilityStoresPageKey),
};

// Selected must repeat one line of Items character for character. Here the three lines become rows
// 0 to 2 and the first one matches, so row 0 is current; rewording only one of the two texts would
// leave no row selected.
TcvRTDDWizardParam gComparisonStoresParams[] = {
    MakeListParam(kPageObjectTextParam, u"Mode:", lmList, &kComparisonStoresPageKey,
                  u"Compare entire page\r\nCompare only tag structure\r\nCompare only specified tags",
                  u"Compare entire page"),
    MakeParam(kPageObjectControlParam, u"Links", pkBoolean, &kComparisonStoresPageKey),
    MakeParam(kImagesParam, u"Images", pkBoolean, &kComparisonStoresPageKey),
    MakeParam(kInputElementsParam, u"Input elements", pkBoolean, &kComparisonStoresPageKey),
    MakeParam(kReadFromServerParam, u"Read content from the server", pkBoolean, &kComparisonStoresPageKey),
};

}  // namespace

// The spans refer to the arrays themselves, so what a caller writes stays for later calls. All
// four members have the same type, so the order here must follow the struct; a swap would still
// compile.
CheckpointParamTables GetCheckpointParamTables() {
  return {gPageObjectParams, gStoresParams, gAccessibilityStoresParams, gComparisonStoresParams};
}

}  // namespace pw::wizard
