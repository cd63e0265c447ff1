/*
 * Keeps the patterns for dynamic element identifiers in a host table that is used as a two-level
 * tree: a group row is followed directly by its items, and each item stores the row number of its
 * group. Since parents are row numbers, inserting, deleting or moving rows must be followed by a
 * repair of the parent cells, which ShiftDynamicIdParents and SetGroupParents do.
 * CreateDynamicIdSetting builds and fills the table, the action functions edit it at the current
 * row, and GetDynamicIdPatterns flattens the enabled items into text. DynamicIdSettingChanged
 * checks edits the user makes in the cells and warns without undoing them.
 */
#include "web/settings/dynamic_ids.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/host/helper_interfaces.h"
#include "core/host/host_services.h"
#include "core/host/host_settings.h"
#include "core/host/module_proxy.h"
#include "platform/automation/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/com/safecall.h"
#include "platform/rtl/strings.h"
#include "project/actions/project_actions.h"
#include "project/nodes/project_helpers.h"
#include "platform/rtl/update_scope.h"

namespace pw::web {

namespace {

constexpr char16_t kCustom[] = u"Custom";
constexpr char16_t kRegExp[] = u"RegExp";
constexpr char16_t kWildcard[] = u"Wildcard";
// The choices stored in each row. They must be spelled like kWildcard and kRegExp, because the
// code compares the cell text with kRegExp exactly.
constexpr char16_t kPatternTypes[] = u"Wildcard\r\nRegExp";

// The fields are enabled, regular expression, description, template, pattern and group. Records
// that reject an identifier have an empty template; the others name the parts to keep, as in
// "$1$3", which keeps the first and third. Groups are created in the order in which they first
// appear here.
constexpr TDynamicIdDescription kBuiltIn[] = {
    {true, false, u"Do not use IDs starting with \"yui-gen\"", u"", u"yui-gen*", u"Yahoo! UI library"},
    {true, false, u"Do not use IDs containing \"yui_3_\"", u"", u"*yui_3_*", u"Yahoo! UI library"},
    {true, false, u"Do not use IDs starting with \"ui-id-\"", u"", u"ui-id-*", u"jQuery UI library"},
    {true, false, u"Do not use IDs starting with \"dijit_\"", u"", u"dijit_*", u"Dojo toolkit"},
    {true, true, u"Do not use IDs containing GUID", u"", u"\\h+-\\h+-\\h+-\\h+-\\h+", u"Other"},
    {true, true, u"Do not use IDs ending with a string like \"ctl00\"", u"", u"^(.*[-_$])?(ctl[0-9]+)$", u"ASP.NET"},
    {true, true, u"Remove GUIDs and ctl00-like prefixes from Sharepoint IDs", u"$1",
     u"(.+?_(\\h+_\\h+_\\h+_\\h+_\\h+))+(.*ctr?l[0-9]+)?[_$]?{.*}$", u"ASP.NET"},
    {true, true, u"For IDs containing a string like \"ctl00_\", leave only symbols after this string", u"$1",
     u".*(ctl[0-9]+[-_$]+){.*}", u"ASP.NET"},
    {true, true, u"Do not use IDs containing \"ext-gen\"", u"", u"^(.*-)?ext-gen", u"Sencha ExtJS"},
    {true, true, u"Do not use IDs containing \"ext-comp\"", u"", u"^(.*-)?ext-comp", u"Sencha ExtJS"},
    {true, false, u"Do not use IDs starting with \"extdd-\"", u"", u"extdd-*", u"Sencha ExtJS"},
    {true, true, u"Remove digits from IDs like \"treepicker-1038\" or \"treepicker-1038-inputEl\"", u"$1$3",
     u"^{[A-Za-z-]+}-{\\d\\d\\d\\d}{.*}$", u"Sencha ExtJS"},
    {true, true, u"Do not use IDs like \"_t14\"", u"", u"^{_t}{[0-9]+}$", u"JavaServer Faces"},
    {true, true, u"Do not use IDs like \"j_id23\" or \"j_idt23\"", u"", u"^{j_idt?}{[0-9]+}$", u"JavaServer Faces"},
    {true, true, u"Remove all but the last part of IDs like \"frm:menuLinks:0:link\"", u"$1", u"(.+):{[^0-9]+}$",
     u"JavaServer Faces"},
    {true, true, u"Do not use IDs like \"frm:menuLinks:3:link\"", u"", u"(.+):(.*)", u"JavaServer Faces"},
    {true, true, u"Remove all but the last part of IDs like \"gwt-uid-370_runButton\"", u"$1",
     u"^(gwt-uid-[0-9]+)(_{.*})?$", u"Google Web Toolkit"},
    {true, true, u"Remove dynamic parts of Sencha GXT IDs", u"$1", u"^(x-(widget)|(auto)-.*[0-9]+)([-_]{.*})?$",
     u"Google Web Toolkit"},
};

// Holds what the host is told about each action at registration. A new action also needs an entry
// in kActionOrder and a branch in ExecuteDynamicIdAction, otherwise it is not listed or does
// nothing.
constexpr project::TActionDescription kActions[] = {
    {kDynamicIdAddByWizard, 1, u"Add...",
     u"Opens a wizard that helps you define a new pattern for dynamic web object identifiers.", u"Add New Pattern", 0,
     "", u"", u"", 0, nullptr},
    {kDynamicIdAddGroup, 1, u"Add Group", u"Adds a new group to the list of dynamic identifier patterns.",
     u"Create New Group", 0, "", u"", u"", 0, nullptr},
    {kDynamicIdAddItem, 1, u"Add Item", u"Adds an empty item to the current group.", u"Add New Item", 0, "", u"", u"",
     0, nullptr},
    {kDynamicIdRemove, 1, u"Remove", u"Removes the selected pattern or group.", u"Remove Selected Pattern or Group", 0,
     "", u"", u"", 0, nullptr},
    {kDynamicIdMoveUp, 1, u"Move Up", u"Moves the selected item one position up.", u"Move Pattern or Group Up", 0, "",
     u"", u"", 0, nullptr},
    {kDynamicIdMoveDown, 1, u"Move Down", u"Moves the selected item one position down.", u"Move Pattern or Group Down",
     0, "", u"", u"", 0, nullptr},
    {kDynamicIdTest, 1, u"Test...",
     u"Finds the dynamic identifier pattern that matches the specified web object identifier.",
     u"Test Existing Patterns", 0, "", u"", u"", 0, nullptr},
};

// The host's order of the actions (GetDynamicIdActionId).
constexpr std::array<const GUID*, 7> kActionOrder = {&kDynamicIdAddByWizard, &kDynamicIdAddGroup, &kDynamicIdRemove,
                                                     &kDynamicIdMoveUp,      &kDynamicIdMoveDown, &kDynamicIdTest,
                                                     &kDynamicIdAddItem};

// The table through its host interface; every failing call raises.
class Table {
 public:
  // Borrows the pointer without taking a reference, so the caller's table must outlive this
  // object.
  explicit Table(IcvTableSetting_DVS* t) : t_(t) {}
  std::int32_t Rows() const {
    std::int32_t n = 0;
    SafeCallCheck(t_->GetRowCount(&n));
    return n;
  }
  OleVariant Cell(std::int32_t column, std::int32_t row) const {
    OleVariant v;
    SafeCallCheck(t_->GetCell(column, row, v.Put()));
    return v;
  }
  void Set(std::int32_t column, std::int32_t row, const OleVariant& v) const {
    SafeCallCheck(t_->SetCell(column, row, v.Get()));
  }
  // A strict test without conversion: an empty cell, a number or a text reads as False.
  bool True(std::int32_t column, std::int32_t row) const {
    const OleVariant v = Cell(column, row);
    return v.Get().vt == VT_BOOL && v.Get().boolVal != 0;
  }
  WideString Text(std::int32_t column, std::int32_t row) const {
    const OleVariant v = Cell(column, row);
    if (v.Get().vt == VT_EMPTY || v.Get().vt == VT_NULL) return {};
    return v.AsString();
  }
  // An empty cell reads as -1, the value that group rows store as their parent, so it matches no
  // real row.
  std::int32_t Int(std::int32_t column, std::int32_t row) const {
    const OleVariant v = Cell(column, row);
    if (v.Get().vt == VT_EMPTY || v.Get().vt == VT_NULL) return -1;
    return v.AsInt();
  }
  bool IsGroup(std::int32_t row) const { return True(kDiIsGroup, row); }
  std::int32_t Current() const {
    std::int32_t r = -1;
    SafeCallCheck(t_->GetCurrentRow(&r));
    return r;
  }
  void SetCurrent(std::int32_t row) const { SafeCallCheck(t_->SetCurrentRow(row)); }
  std::int32_t Append() const {
    std::int32_t r = -1;
    SafeCallCheck(t_->AppendRow(&r));
    return r;
  }
  void Delete(std::int32_t row) const { SafeCallCheck(t_->DeleteRow(row)); }
  void Exchange(std::int32_t a, std::int32_t b) const { ExchangeTableSettingRows(t_, a, b); }
  IcvTableSetting_DVS* Get() const { return t_; }

 private:
  IcvTableSetting_DVS* t_;
};

// Fills a whole row at once, so a freshly added row has no cell left unset that the code here
// reads. Groups pass -1 as the parent; items pass the row of their group.
void SetDynamicIdRow(const Table& t, std::int32_t row, std::int32_t parent, bool isGroup, bool enabled,
                     WideStringView description, WideStringView type, WideStringView pattern, WideStringView templ) {
  t.Set(kDiParent, row, OleVariant(parent));
  t.Set(kDiImage, row, OleVariant(std::int32_t{-1}));
  t.Set(kDiIsGroup, row, OleVariant(isGroup));
  t.Set(kDiEnabled, row, OleVariant(enabled));
  t.Set(kDiDescription, row, OleVariant(description));
  t.Set(kDiPatternType, row, OleVariant(type));
  t.Set(kDiPattern, row, OleVariant(pattern));
  t.Set(kDiTemplate, row, OleVariant(templ));
  t.Set(kDiPatternTypes, row, OleVariant(WideStringView(kPatternTypes)));
}

// Names are compared exactly, case included, and the first match wins. A new group goes to the end
// of the table, where it moves no other row and no parent needs repair.
std::int32_t FindOrAddDynamicIdGroup(const Table& t, WideStringView name) {
  const std::int32_t rows = t.Rows();
  for (std::int32_t r = 0; r < rows; ++r)
    if (t.IsGroup(r) && t.Text(kDiDescription, r) == name) return r;
  const std::int32_t row = t.Append();
  SetDynamicIdRow(t, row, -1, true, true, name, u"", u"", u"");
  return row;
}

// Counts up to the first row with another parent, so it depends on items standing directly below
// their group with correct parent cells.
std::int32_t CountDynamicIdGroupItems(const Table& t, std::int32_t groupRow) {
  const std::int32_t rows = t.Rows();
  std::int32_t n = 0;
  for (std::int32_t r = groupRow + 1; r < rows && t.Int(kDiParent, r) == groupRow; ++r) ++n;
  return n;
}

// Repairs parents after rows were inserted or deleted above. Items before the first group header
// belong to a group that did not move and are skipped. Example: a row inserted at 3 into the group
// at 0 pushes the next group from 3 to 4; starting at row 4 with delta 1, its items change their
// parent from 3 to 4.
void ShiftDynamicIdParents(const Table& t, std::int32_t fromRow, std::int32_t delta) {
  const std::int32_t rows = t.Rows();
  bool passedGroup = false;
  for (std::int32_t r = std::max(fromRow, 0); r < rows; ++r) {
    if (t.IsGroup(r)) {
      passedGroup = true;
    } else if (passedGroup) {
      t.Set(kDiParent, r, OleVariant(t.Int(kDiParent, r) + delta));
    }
  }
}

// Starts above the given row, while FindNextDynamicIdGroup includes it; callers that want the
// group after a header pass row + 1.
std::int32_t FindPrevDynamicIdGroup(const Table& t, std::int32_t row) {
  for (std::int32_t r = row - 1; r >= 0; --r)
    if (t.IsGroup(r)) return r;
  return -1;
}

std::int32_t FindNextDynamicIdGroup(const Table& t, std::int32_t row) {
  const std::int32_t rows = t.Rows();
  for (std::int32_t r = std::max(row, 0); r < rows; ++r)
    if (t.IsGroup(r)) return r;
  return -1;
}

// The end (one past the last item) of the group block that starts at the row.
std::int32_t GroupBlockEnd(const Table& t, std::int32_t groupRow) {
  // The last group has no header after it, so its block runs to the end of the table.
  const std::int32_t next = FindNextDynamicIdGroup(t, groupRow + 1);
  return next < 0 ? t.Rows() : next;
}

// Takes the parents from the position of the rows and not from their old values, so it is right
// after any exchange that left the items below their header.
void SetGroupParents(const Table& t, std::int32_t groupRow) {
  const std::int32_t end = GroupBlockEnd(t, groupRow);
  for (std::int32_t r = groupRow + 1; r < end; ++r) t.Set(kDiParent, r, OleVariant(groupRow));
}

// Exchanges the blocks [a, b) and [b, c) by row exchanges (three reversals).
void RotateRows(const Table& t, std::int32_t a, std::int32_t b, std::int32_t c) {
  auto reverse = [&](std::int32_t from, std::int32_t to) {
    // The end is exclusive, so it steps back once before the first exchange. A range of one row or
    // none does nothing.
    for (--to; from < to; ++from, --to) t.Exchange(from, to);
  };
  // With A B as the first block and C D E as the second, the steps give B A C D E, then B A E D C,
  // and finally C D E A B. Both blocks keep their inner order.
  reverse(a, b);
  reverse(b, c);
  reverse(a, c);
}

ComPtr<IcvTableSetting_DVS> RequireTable(IcvBaseManager* root) {
  auto table = FindDynamicIdTable(root);
  if (!table) throw EOleSysError(u"The table of dynamic identifiers does not exist.", E_UNEXPECTED);
  return table;
}

ComPtr<IpwDialogService> DialogService(IcvBaseManager* root) {
  // A missing service is an expected case and gives null; exceptions of other types still reach
  // the caller.
  try {
    return GetHostService<IpwDialogService>(root, services::kDialogs);
  } catch (const EOleSysError&) {
    return nullptr;  // a host without the dialogs
  }
}

ComPtr<IcvMessenger> Messenger(IcvBaseManager* root) {
  try {
    return project::GetMessenger(root);
  } catch (const EOleSysError&) {
    return nullptr;
  }
}

// The messenger's yes/no question; nullopt without a messenger.
std::optional<bool> Ask(IcvBaseManager* root, WideStringView text, std::int32_t flag) {
  auto messenger = Messenger(root);
  // No messenger is kept apart from the answer "no", so each caller can choose its own default
  // with value_or.
  if (!messenger) return std::nullopt;
  BString t(text);
  VARIANT_BOOL yes = VARIANT_FALSE;
  SafeCallCheck(messenger->Confirm(t.Get(), 0, 0, flag, &yes));
  return yes != 0;
}

// Replaces the characters that GetDynamicIdPatterns uses as separators, so that a cell cannot
// break a line or field of its output: "a", a tab and "b" become "a_b".
WideString HookCell(WideString text, bool tabs) {
  for (auto& c : text)
    if (c == u'\r' || c == u'\n' || (tabs && c == u'\t')) c = u'_';
  return text;
}

// Expects the neighbouring row in the given direction to be a group header. Moving up, the item
// becomes the last one of the previous group; moving down, the first one of the next.
void MoveDynamicIdItemAcrossGroup(const Table& t, std::int32_t row, bool up) {
  if (up) {
    const std::int32_t group = row - 1;  // the item's own group
    const std::int32_t previous = FindPrevDynamicIdGroup(t, group);
    if (previous < 0) return;
    // With groups at 0 and 2 and the item at 3, this puts the item at 2 and its old header at 3.
    // The item gets parent 0, and the items left behind from row 4 on get parent 3.
    t.Exchange(group, row);  // item at row - 1, its former group at row
    t.Set(kDiParent, group, OleVariant(previous));
    SetGroupParents(t, row);
    t.SetCurrent(group);
  } else {
    const std::int32_t next = row + 1;
    if (next >= t.Rows() || !t.IsGroup(next)) return;
    t.Exchange(row, next);  // the group at row, the item at row + 1
    // The header is now one row higher with the moved item directly below it, so this one pass
    // sets the parent of the item and of the group's older items.
    SetGroupParents(t, row);
    t.SetCurrent(row + 1);
  }
}

// Swaps the whole block of the group with that of its neighbour. Rows outside the two blocks keep
// their places, so only these two groups need new parents.
void MoveDynamicIdGroup(const Table& t, std::int32_t row, bool up) {
  const std::int32_t end = GroupBlockEnd(t, row);
  if (up) {
    const std::int32_t previous = FindPrevDynamicIdGroup(t, row);
    if (previous < 0) return;
    RotateRows(t, previous, row, end);
    // The moved block now stands first, so the other group starts after its length. Groups at 0
    // and 3 with an end at 5 give 0 + (5 - 3) = 2.
    const std::int32_t other = previous + (end - row);
    SetGroupParents(t, previous);
    SetGroupParents(t, other);
    t.SetCurrent(previous);
  } else {
    if (end >= t.Rows()) return;  // no group below
    const std::int32_t nextEnd = GroupBlockEnd(t, end);
    RotateRows(t, row, end, nextEnd);
    // The neighbour's block took this place, so the moved group begins after its length, and the
    // selection follows it there.
    const std::int32_t moved = row + (nextEnd - end);
    SetGroupParents(t, row);
    SetGroupParents(t, moved);
    t.SetCurrent(moved);
  }
}

}  // namespace

std::span<const TDynamicIdDescription> BuiltInDynamicIds() { return kBuiltIn; }
std::span<const project::TActionDescription> DynamicIdActionDescriptions() { return kActions; }

// Gives null when the setting is missing or is no table, so that queries can go on without it;
// RequireTable turns the same case into an error for the editing actions.
ComPtr<IcvTableSetting_DVS> FindDynamicIdTable(IcvBaseManager* root) {
  auto setting = GetSettingIntf(root, keys::kDynamicIdSettings);
  if (!setting) return nullptr;
  ComPtr<IcvTableSetting_DVS> table;
  if (Failed(setting->QueryInterface(IcvTableSetting_DVS::iid, table.PutVoid()))) return nullptr;
  return table;
}

ComPtr<IcvTableSetting_DVS> CreateDynamicIdSetting(IpwSettingsGroup* group, const GUID& key) {
  BString name(kDynamicIdSettingName), description(kDynamicIdSettingDescription);
  ComPtr<IpwSetting> setting;
  SafeCallCheck(group->AddSetting(6, key, keys::kProjectNodeType, kDynamicIdSettingOwnerKey, name.Get(),
                                  description.Get(), nullptr, 0, VARIANT_TRUE, setting.Put()));
  auto table = CastHostObject<IcvTableSetting_DVS>(setting.Get());
  auto schema = CastHostObject<IcvTableSettingSchema_DVS>(setting.Get());
  // A host that already has the table (a second build) answers it with its columns and rows,
  // the user's own among them: it stays as it is.
  std::int32_t columns = 0;
  SafeCallCheck(schema->GetColumnCount(&columns));
  if (columns > 0) return table;
  struct Column {
    std::int32_t kind;
    const char16_t* name;
    bool visible;
  };
  // The order fixes the column numbers by which the kDi constants address the cells. A column
  // added in the middle would shift the ones after it.
  static constexpr Column kColumns[] = {
      {2, u"__Parent_Idx__", false}, {2, u"__Image_Handle__", false},  {1, u"__Is_Group_Node__", false},
      {1, u"Enabled", false},        {5, u"Description", true},        {5, u"Pattern Type", true},
      {5, u"ID Pattern", true},      {5, u"Stable ID Template", true}, {5, u"Pattern Types", false},
      {2, u"Tree control", false},
  };
  for (const auto& c : kColumns) {
    BString n(c.name);
    SafeCallCheck(schema->AddColumn(c.kind, n.Get(), c.visible ? VARIANT_TRUE : VARIANT_FALSE, VARIANT_FALSE));
  }
  // One update spans the whole filling. It is closed on both paths, since an update left open by a
  // failure would stay open on the host's table.
  SafeCallCheck(table->BeginUpdate());
  try {
    for (const auto& record : kBuiltIn) AddDynamicIdRecord(table.Get(), record);
    const Table t(table.Get());
    // The group for the user's own patterns is added last and starts empty and selected, so a
    // record without a group name lands there.
    const std::int32_t custom = t.Append();
    SetDynamicIdRow(t, custom, -1, true, true, kCustom, u"", u"", u"");
    t.SetCurrent(t.Rows() - 1);
  } catch (...) {
    VARIANT_BOOL changed = VARIANT_FALSE;
    // The result is ignored on purpose here, so that the original exception is the one that goes
    // on.
    table->EndUpdate(&changed);
    throw;
  }
  VARIANT_BOOL changed = VARIANT_FALSE;
  SafeCallCheck(table->EndUpdate(&changed));
  return table;
}

WideString GetDynamicIdPatterns(IcvBaseManager* root, bool disableAll) {
  WideString text;
  auto table = FindDynamicIdTable(root);
  if (!table) return text;
  const Table t(table.Get());
  const std::int32_t rows = t.Rows();
  // Clears the Enabled cell of groups as well as items and returns empty text; no patterns are
  // collected in this mode.
  if (disableAll) {
    TUpdateScope update(table.Get());
    for (std::int32_t r = 0; r < rows; ++r) t.Set(kDiEnabled, r, OleVariant(false));
    return text;
  }
  for (std::int32_t r = 0; r < rows; ++r) {
    // An item's own Enabled cell decides; the cell of its group is not consulted.
    if (t.IsGroup(r) || !t.True(kDiEnabled, r)) continue;
    if (!text.empty()) text += u'\n';
    // Builds one line per item: the kind, the pattern, a tab and the template. A wildcard "abc*"
    // without a template gives "normal:abc*" and a trailing tab. Any type other than RegExp counts
    // as normal.
    text += t.Text(kDiPatternType, r) == kRegExp ? u"regexp:" : u"normal:";
    text += HookCell(t.Text(kDiPattern, r), true);
    text += u'\t';
    text += HookCell(t.Text(kDiTemplate, r), true);
  }
  return text;
}

// Adds the record as the last item of its group and selects it. A record without a group name goes
// to the group around the current row, or to Custom when there is none.
void AddDynamicIdRecord(IcvTableSetting_DVS* table, const TDynamicIdDescription& record) {
  const Table t(table);
  WideString groupName = record.Group ? record.Group : u"";
  std::int32_t groupRow = -1;
  if (groupName.empty()) {
    groupName = kCustom;
    // The current row is limited to the last existing one and the search runs upwards to the
    // nearest header. With no current row, -1, the loop does not run.
    for (std::int32_t r = std::min(t.Current(), t.Rows() - 1); r >= 0; --r)
      if (t.IsGroup(r)) {
        groupRow = r;
        groupName = t.Text(kDiDescription, r);
        break;
      }
  }
  const WideStringView type = record.IsRegExp ? kRegExp : kWildcard;
  TUpdateScope update(table);
  if (groupRow < 0) groupRow = FindOrAddDynamicIdGroup(t, groupName);
  const std::int32_t n = CountDynamicIdGroupItems(t, groupRow);
  // The new row goes after the existing items: a group at row 4 with two items gets it at 4 + 2 +
  // 1 = 7.
  const std::int32_t row = InsertTableSettingRow(table, groupRow + n + 1);
  SetDynamicIdRow(t, row, groupRow, false, record.Enabled, record.Description ? record.Description : u"", type,
                  record.IdPattern ? record.IdPattern : u"", record.StableIdTemplate ? record.StableIdTemplate : u"");
  // The insertion pushed the later groups down by one row, so their items must point one row
  // further.
  ShiftDynamicIdParents(t, row + 1, 1);
  t.SetCurrent(row);
}

void AddPatternWithWizard(IcvBaseManager* root) {
  auto dialogs = DialogService(root);
  if (!dialogs) return;
  VARIANT_BOOL isRegExp = VARIANT_FALSE, ok = VARIANT_FALSE;
  BString pattern, templ, description;
  SafeCallCheck(dialogs->RunPatternWizard(&isRegExp, pattern.Put(), templ.Put(), description.Put(), 0, &ok));
  if (!ok) return;
  auto table = RequireTable(root);
  const Table t(table.Get());
  const WideString p(pattern.View());
  // An existing pattern that differs at most in case is selected instead of being added a second
  // time.
  const std::int32_t rows = t.Rows();
  for (std::int32_t r = 0; r < rows; ++r)
    if (SameTextIgnoringCase(t.Text(kDiPattern, r), p)) {
      t.SetCurrent(r);
      return;
    }
  // The record stores bare pointers into these strings, so they must stay alive until
  // AddDynamicIdRecord returns. The empty group name puts the pattern into the current group.
  const WideString d(description.View()), tp(templ.View());
  AddDynamicIdRecord(table.Get(), {true, isRegExp != 0, d.c_str(), tp.c_str(), p.c_str(), u""});
}

void TestDynamicIdPatterns(IcvBaseManager* root) {
  auto dialogs = DialogService(root);
  if (!dialogs) return;
  std::int32_t result = 0;
  SafeCallCheck(dialogs->ShowPatternTest(0, &result));
}

void AddDynamicIdGroup(IcvBaseManager* root) {
  auto table = RequireTable(root);
  const Table t(table.Get());
  TUpdateScope update(table.Get());
  // Adds a new group on each call, even if one named Custom exists. At the end of the table it
  // moves no other rows.
  const std::int32_t row = t.Append();
  SetDynamicIdRow(t, row, -1, true, true, kCustom, u"", u"", u"");
  t.SetCurrent(row);
}

void AddDynamicIdItem(IcvBaseManager* root) {
  auto table = RequireTable(root);
  // The item starts disabled, as a wildcard with an empty pattern, so GetDynamicIdPatterns leaves
  // it out until the user enables it.
  AddDynamicIdRecord(table.Get(), {false, false, kCustom, u"", u"", u""});
}

void RemoveDynamicIdRow(IcvBaseManager* root) {
  auto table = RequireTable(root);
  const Table t(table.Get());
  std::int32_t row = t.Current();
  const std::int32_t rows = t.Rows();
  if (row < 0 || row >= rows) return;
  const bool group = t.IsGroup(row);
  // The question is asked for a group that has items; an empty group or a single item goes without
  // one.
  if (group && row + 1 < rows && !t.IsGroup(row + 1)) {
    // Without a messenger nobody can confirm: the group and its items stay.
    if (!Ask(root, kDynamicIdRemoveGroupQuestion, 0).value_or(false)) return;
  }
  TUpdateScope update(table.Get());
  std::int32_t deleted = 0;
  if (group) {
    const std::int32_t end = GroupBlockEnd(t, row);
    // Deletes from the bottom up, so the row numbers still to be deleted stay valid, and the
    // header goes last.
    for (std::int32_t r = end - 1; r >= row; --r) t.Delete(r), ++deleted;
  } else {
    t.Delete(row);
    deleted = 1;
    // The removed item was the last of its group and the next header moved into its place. The
    // selection steps back so that it stays in the same group.
    if (row > 0 && row < t.Rows() && t.IsGroup(row)) t.SetCurrent(row - 1);
  }
  // The row now holds whatever followed the deleted rows. Removing a group of three rows at 0
  // moves the next group from 3 to 0, and its items change from parent 3 to 0. After the removal
  // of an item, the rest of its own group is passed over.
  ShiftDynamicIdParents(t, row, -deleted);
}

void MoveDynamicIdRow(IcvBaseManager* root, bool up) {
  auto table = RequireTable(root);
  const Table t(table.Get());
  const std::int32_t row = t.Current();
  const std::int32_t rows = t.Rows();
  if (row < 0 || row >= rows) return;
  TUpdateScope update(table.Get());
  if (t.IsGroup(row)) {
    MoveDynamicIdGroup(t, row, up);
    return;
  }
  const std::int32_t target = up ? row - 1 : row + 1;
  if (target < 0 || target >= rows) return;
  if (!t.IsGroup(target)) {
    // Both rows are items of the same group with the same parent, so no parent cell needs repair.
    t.Exchange(row, target);
    return;
  }
  // Leaving the group is asked; without a messenger the move goes ahead.
  if (!Ask(root, kDynamicIdMoveItemQuestion, -1).value_or(true)) return;
  MoveDynamicIdItemAcrossGroup(t, row, up);
}

// Row 1 counts as first when it is an item, because it is the top item of the first group and has
// no earlier group to move into. A group at row 1 can still move up.
bool IsFirstDynamicIdRow(IcvTableSetting_DVS* table, std::int32_t row) {
  const Table t(table);
  return row == 0 || (row == 1 && row < t.Rows() && !t.IsGroup(1));
}

bool IsLastDynamicIdRow(IcvTableSetting_DVS* table, std::int32_t row) {
  const Table t(table);
  const std::int32_t rows = t.Rows();
  if (row < 0 || row >= rows) return false;
  // An item can move down until it reaches the last row of the table. A group is last when no
  // header follows it, even if it has items below.
  if (!t.IsGroup(row)) return row == rows - 1;
  return FindNextDynamicIdGroup(t, row + 1) < 0;
}

std::int32_t GetDynamicIdActionCount() { return static_cast<std::int32_t>(kActionOrder.size()); }

GUID GetDynamicIdActionId(std::int32_t index) {
  if (index < 0 || index >= GetDynamicIdActionCount()) return GUID_NULL;
  return *kActionOrder[static_cast<std::size_t>(index)];
}

void RegisterDynamicIdActions(IcvBaseManager* owner, const GUID& contextKey) {
  for (const auto& description : kActions) project::CreateActionFromDescription(owner, description, contextKey);
}

// A key that matches no branch changes nothing and still returns 0. The result pointer may be
// null.
std::int32_t ExecuteDynamicIdAction(IcvBaseManager* root, IpwAction* action, const VARIANT&, GUID* result) {
  if (result) *result = GUID_NULL;
  GUID key = GUID_NULL;
  SafeCallCheck(action->GetKey(&key));
  if (key == kDynamicIdAddByWizard) AddPatternWithWizard(root);
  else if (key == kDynamicIdAddGroup) AddDynamicIdGroup(root);
  else if (key == kDynamicIdAddItem) AddDynamicIdItem(root);
  else if (key == kDynamicIdRemove) RemoveDynamicIdRow(root);
  else if (key == kDynamicIdTest) TestDynamicIdPatterns(root);
  else if (key == kDynamicIdMoveUp) MoveDynamicIdRow(root, true);
  else if (key == kDynamicIdMoveDown) MoveDynamicIdRow(root, false);
  return 0;
}

bool IsDynamicIdActionEnabled(IcvBaseManager* root, const GUID& action) {
  // These actions are answered before the table is looked up, so they count as enabled even
  // without a table.
  if (action == kDynamicIdAddByWizard || action == kDynamicIdAddGroup || action == kDynamicIdAddItem) return true;
  auto table = FindDynamicIdTable(root);
  if (!table) return false;
  const Table t(table.Get());
  if (t.Rows() == 0) return false;
  if (action == kDynamicIdRemove || action == kDynamicIdTest) return true;
  if (action == kDynamicIdMoveUp) return !IsFirstDynamicIdRow(table.Get(), t.Current());
  if (action == kDynamicIdMoveDown) return !IsLastDynamicIdRow(table.Get(), t.Current());
  return false;
}

void UpdateDynamicIdAction(IcvBaseManager* root, IpwAction* action) {
  GUID key = GUID_NULL;
  SafeCallCheck(action->GetKey(&key));
  // The add actions keep the state they have, and actions with foreign keys are left untouched;
  // only the remaining four get a new enabled state.
  if (key == kDynamicIdAddByWizard || key == kDynamicIdAddGroup || key == kDynamicIdAddItem) return;
  if (key != kDynamicIdRemove && key != kDynamicIdTest && key != kDynamicIdMoveUp && key != kDynamicIdMoveDown) return;
  SafeCallCheck(action->SetProperty(0, OleVariant(IsDynamicIdActionEnabled(root, key)).Get()));
}

// Returns quietly for other settings and for settings without the needed interfaces, since a
// change notice may concern any setting.
void DynamicIdSettingChanged(IcvBaseManager* root, IpwSetting* setting) {
  if (!setting) return;
  GUID key = GUID_NULL;
  if (Failed(setting->GetKey(&key)) || key != keys::kDynamicIdSettings) return;
  ComPtr<IcvTableSetting_DVS> table;
  if (Failed(setting->QueryInterface(IcvTableSetting_DVS::iid, table.PutVoid())) || !table) return;
  ComPtr<IcvSettingInternal> change;
  if (Failed(setting->QueryInterface(IcvSettingInternal::iid, change.PutVoid())) || !change) return;
  std::int32_t flags = 0;
  SafeCallCheck(change->GetChangeFlags(&flags));
  if ((flags & 2) == 0) return;
  const Table t(table.Get());
  const std::int32_t row = t.Current();
  std::int32_t column = -1;
  SafeCallCheck(table->GetCurrentColumn(&column));
  if (row < 0 || row >= t.Rows()) return;
  const bool regExp = t.Text(kDiPatternType, row) == kRegExp;
  // Enabling a row checks its pattern, and disabling it does not. An edit of the type or the
  // pattern is checked even while the row is disabled.
  if ((column == kDiEnabled && t.True(kDiEnabled, row)) || column == kDiPatternType || column == kDiPattern) {
    const WideString pattern = t.Text(kDiPattern, row);
    // An empty pattern is not reported, so a newly added item can be switched to RegExp before its
    // pattern is entered.
    if (regExp && !pattern.empty() && !IsValidRegExpr(pattern)) {
      if (auto messenger = Messenger(root)) {
        BString text(kDynamicIdInvalidRegExpr);
        SafeCallCheck(messenger->ShowMessage(text.Get(), kDynamicIdInvalidRegExprHelp));
      }
    }
  } else if (column == kDiTemplate) {
    // A template given for a row that is not a regular expression brings up an information
    // message; the text stays in the cell.
    if (!regExp && !t.Text(kDiTemplate, row).empty()) {
      if (auto messenger = Messenger(root)) {
        BString text(kDynamicIdMisplacedTemplate);
        SafeCallCheck(messenger->ShowInformation(text.Get(), kDynamicIdMisplacedTemplateHelp, 0));
      }
    }
  }
}

// Lets the expression library take the pattern and reads its success as the answer. A failure to
// create the expression object raises instead, so it is not mistaken for an invalid pattern.
bool IsValidRegExpr(WideStringView pattern) {
  ComPtr<IcvRegExprModule> module;
  GetRegExprModule(module);
  ComPtr<IcvRegExpr> expression;
  SafeCallCheck(module->CreateRegExpr(expression.Put()));
  const WideString p(pattern);
  if (Succeeded(expression->SetPattern(p.c_str()))) return true;
  // The library's error information is the answer here; taking it leaves none behind for a
  // later call to mistake as its own.
  ComPtr<IErrorInfo> info;
  GetErrorInfo(0, info.Put());
  return false;
}

}  // namespace pw::web
