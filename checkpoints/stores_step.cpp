/*
 * Runs the wizard page on which a checkpoint either gets a new Stores item or reuses an existing
 * one. DeclareSettings builds the page and fills it from data_, SettingChanged keeps the two
 * choices opposite and enables the matching input, and ApplyStoresPage validates the name and
 * writes the outcome back to data_. The settings themselves hold the page's state, so the methods
 * read it anew through ParamSetting each time. Names pass through SortItemNames for the list and
 * CheckStoresName for the verdict.
 */
#include "checkpoints/stores_step.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/host/host_services.h"
#include "core/host/host_settings.h"
#include "platform/automation/out_params.h"
#include "platform/rtl/strings.h"
#include "project/container/child_items.h"
#include "project/container/item_helpers.h"
#include "project/types/name_rules.h"
#include "project/nodes/project_helpers.h"
#include "project/wait/wait_helper.h"
#include "platform/rtl/update_scope.h"

namespace pw::checkpoints {

using wizard::TcvRTDDWizardParam;

const TcvRTDDWizardParam& StoresParam(std::size_t index) { return wizard::GetCheckpointParamTables().stores[index]; }

// Accepts ASCII letters, digits and underscores, with no digit in front: "a1" passes, "1a" fails.
// The empty name is refused first because name[0] is read next.
bool IsAnsiIdentifier(WideStringView name) {
  if (name.empty()) return false;
  auto letter = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; };
  if (!letter(name[0])) return false;
  return std::all_of(name.begin() + 1, name.end(), [&](char16_t c) { return letter(c) || (c >= u'0' && c <= u'9'); });
}

namespace {

// WideLowerChar with its ASCII part inline (the names are mostly ASCII).
char16_t FoldChar(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  return WideLowerChar(c);
}

}  // namespace

// Sorts the names in place, ignoring case and breaking ties by code units, and returns the new
// position of the first one equal to select ignoring case, or -1. For "b", "A", "a" and select "a"
// the order becomes "A", "a", "b" and the result is 0.
std::ptrdiff_t SortItemNames(std::vector<WideString>& names, WideStringView select) {
  // Each name folded once, all into one buffer: comparing the folded texts by code units is
  // CompareTextIgnoringCase.
  const std::size_t n = names.size();
  // Folding maps one code unit to one, so the names' own lengths give the offsets: "Ab" and "cde"
  // give 0, 2, 5, and the last entry is the buffer's size.
  std::vector<std::size_t> start(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) start[i + 1] = start[i] + names[i].size();
  std::u16string buffer(start[n], u'\0');
  for (std::size_t i = 0; i < n; ++i)
    std::transform(names[i].begin(), names[i].end(), buffer.begin() + static_cast<std::ptrdiff_t>(start[i]), FoldChar);
  // Returns a view into buffer, which must therefore not be resized from here on.
  auto folded = [&](std::size_t i) { return WideStringView(buffer).substr(start[i], start[i + 1] - start[i]); };

  // The prefix that every folded name shares orders nothing; the four code units after it,
  // packed high first (missing ones as 0), decide most comparisons as one integer compare.
  std::size_t common = n > 0 ? folded(0).size() : 0;
  // The common length can only shrink: "webtest1" and "webtest22" leave 7, and at 0 the loop has
  // nothing more to learn.
  for (std::size_t i = 1; i < n && common > 0; ++i) {
    const WideStringView a = folded(0), b = folded(i);
    const std::size_t m = std::min({common, a.size(), b.size()});
    common = static_cast<std::size_t>(
        std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(m), b.begin()).first - a.begin());
  }
  struct Key {
    std::uint64_t head;
    std::size_t index;
  };
  std::vector<Key> keys(n);
  for (std::size_t i = 0; i < n; ++i) {
    const WideStringView f = folded(i);
    std::uint64_t head = 0;
    // High first makes integer order the same as text order. With common 1, "ab1" packs to
    // 0x0062003100000000; the zeros of missing units put a shorter name before a longer one.
    for (std::size_t k = 0; k < 4; ++k) head = head << 16 | (common + k < f.size() ? f[common + k] : 0u);
    keys[i] = {head, i};
  }
  // The heads sorted by a radix sort of their bytes, low byte first (a byte that every head
  // shares is skipped: the high bytes of ASCII texts); then each run of equal heads by the
  // folded texts in full (a missing code unit and U+0000 pack alike), then the names by code units.
  std::uint64_t varying = 0;
  // A bit is set here if some head differs from the first in it, so a zero byte means that all
  // heads agree there. With no names the loop body, and so keys[0], is not reached.
  for (const Key& k : keys) varying |= k.head ^ keys[0].head;
  std::vector<Key> spare(n);
  for (unsigned shift = 0; shift < 64; shift += 8) {
    if (((varying >> shift) & 0xFF) == 0) continue;
    std::array<std::size_t, 257> first{};
    // Counting one slot up makes the running sums bucket starts: bytes 2, 1, 2 give start 0 for
    // byte 1 and start 1 for byte 2. That is why the array has 257 entries.
    for (const Key& k : keys) ++first[((k.head >> shift) & 0xFF) + 1];
    for (std::size_t b = 1; b < first.size(); ++b) first[b] += first[b - 1];
    // Walking forward keeps equal bytes in their earlier order. The low-byte-first sort depends on
    // this, or a later pass would undo the ones before it.
    for (const Key& k : keys) spare[first[(k.head >> shift) & 0xFF]++] = k;
    // The result of each pass is back in keys, so the number of skipped bytes does not matter
    // afterwards.
    keys.swap(spare);
  }
  // Equal heads do not mean equal names: with "a", "b1234x" and "b1234y" nothing is common, and
  // the last two share the head "b123" until the full texts are compared.
  for (auto run = keys.begin(); run != keys.end();) {
    const auto end = std::find_if(run, keys.end(), [&](const Key& k) { return k.head != run->head; });
    if (end - run > 1)
      std::sort(run, end, [&](const Key& a, const Key& b) {
        const int c = folded(a.index).compare(folded(b.index));
        return c != 0 ? c < 0 : names[a.index] < names[b.index];
      });
    run = end;
  }

  // The first name equal to `select` ignoring case: the first of its folded text's run.
  WideString target(select);
  std::transform(target.begin(), target.end(), target.begin(), FoldChar);
  // The search needs the finished order, with keys ascending by folded text. It yields an
  // insertion point when nothing matches, so the equality test below decides between a hit and -1.
  const auto at = std::lower_bound(keys.begin(), keys.end(), target,
                                   [&](const Key& k, const WideString& t) { return folded(k.index) < t; });
  const std::ptrdiff_t selected = at != keys.end() && folded(at->index) == target ? at - keys.begin() : -1;

  std::vector<WideString> sorted;
  sorted.reserve(n);
  // Each index occurs once in keys, so no name is moved from twice. The search had to come first
  // only for the order of keys; folded reads the buffer, not the names.
  for (const Key& k : keys) sorted.push_back(std::move(names[k.index]));
  names = std::move(sorted);
  return selected;
}

TpwBaseCheckpointStepProvider::TpwBaseCheckpointStepProvider(IcvBaseManager* manager, IUnknown* owner,
                                                             IpwCheckpointData* data)
    : TcvRTDDWizardStepProvider(manager, owner), data_(data) {}

// Throws rather than returning null, so callers use the result without a check.
ComPtr<IpwSetting> TpwBaseCheckpointStepProvider::ParamSetting(const TcvRTDDWizardParam& record) const {
  auto setting = GetSetting(Manager(), record.Key);
  if (!setting) throw EOleSysError(u"The wizard parameter \"" + WideString(record.Name) + u"\" is missing", E_FAIL);
  return setting;
}

// A setting that has no value yet reads as false, without asking AsBool to convert an empty
// variant.
bool TpwBaseCheckpointStepProvider::BoolParam(const TcvRTDDWizardParam& record) const {
  OleVariant v;
  SafeCallCheck(ParamSetting(record)->get_Value(v.Ptr()));
  return v.Get().vt != VT_EMPTY && v.AsBool();
}

void TpwBaseCheckpointStepProvider::SetParam(const TcvRTDDWizardParam& record, const OleVariant& value) const {
  SafeCallCheck(ParamSetting(record)->put_Value(value.Get()));
}

void TpwBaseCheckpointStepProvider::EnableParam(const TcvRTDDWizardParam& record, bool enabled) const {
  SafeCallCheck(ParamSetting(record)->SetEnabled(enabled ? VARIANT_TRUE : VARIANT_FALSE));
}

// A current row outside the table, such as 3 in a table of three rows, is turned into -1, so
// callers have one value to test before they ask for a cell.
std::int32_t TpwBaseCheckpointStepProvider::SelectedRow(const TcvRTDDWizardParam& record) const {
  auto table = CastHostObject<IpwTableSetting>(ParamSetting(record).Get());
  std::int32_t row = -1, count = 0;
  SafeCallCheck(table->GetCurrentRow(&row));
  SafeCallCheck(table->GetRowCount(&count));
  return row >= 0 && row < count ? row : -1;
}

OleVariant TpwBaseCheckpointStepProvider::Cell(const TcvRTDDWizardParam& record, std::int32_t column,
                                               std::int32_t row) const {
  auto table = CastHostObject<IpwTableSetting>(ParamSetting(record).Get());
  OleVariant v;
  SafeCallCheck(table->GetCell(column, row, v.Ptr()));
  return v;
}

void TpwBaseCheckpointStepProvider::ShowParamError(const TcvRTDDWizardParam& record, WideStringView message,
                                                   std::int32_t context) const {
  auto error = CastHostObject<IcvSettingError>(ParamSetting(record).Get());
  BString text(message);
  SafeCallCheck(error->ShowParameterError(-1, text.Get(), context, 0));
}

// A missing setting, a record without a key and a failed GetKey all count as no match.
bool TpwBaseCheckpointStepProvider::IsParam(IpwSetting* setting, const TcvRTDDWizardParam& record) {
  if (!setting || record.Key == GUID_NULL) return false;
  GUID key{};
  return Succeeded(setting->GetKey(&key)) && key == record.Key;
}

// Returns whether there is an item to offer. The old names are dropped first, so a data object
// without a collection leaves offered_ empty; in that case the table is not touched.
bool TpwBaseCheckpointStepProvider::FillExistingList() {
  offered_.clear();
  auto table = CastHostObject<IpwTableSetting>(ParamSetting(StoresParam(kStoresNameList)).Get());
  auto collection = DataStoresCollection(data_.Get());
  if (!collection) return false;
  project::ForEachChild(collection.Get(), [&](IpwProjectNode* child) {
    if (AcceptsExistingItem(child)) offered_.push_back(project::NodeName(child));
    return true;
  });
  // Row 0, then the first row of the data's name ignoring case (the rows are the names).
  const std::ptrdiff_t selected = SortItemNames(offered_, DataElementName(data_.Get()));
  // One update of the table: the rows are told to the listeners once, at its end.
  TUpdateScope update(table.Get());
  // The list's rows are the names: the row count set once, then each row's cell.
  SafeCallCheck(table->SetRowCount(static_cast<std::int32_t>(offered_.size())));
  for (std::size_t row = 0; row < offered_.size(); ++row)
    SafeCallCheck(table->SetCell(0, static_cast<std::int32_t>(row), OleVariant(offered_[row]).Get()));
  // A search result of -1 is raised to row 0. An empty list gets no current row, and SelectedRow
  // then answers -1.
  if (!offered_.empty())
    SafeCallCheck(table->SetCurrentRow(static_cast<std::int32_t>(std::max<std::ptrdiff_t>(selected, 0))));
  return !offered_.empty();
}

HRESULT TpwBaseCheckpointStepProvider::DeclareSettings(IUnknown* owner) {
  return SafeCallBoundary([&] {
    SafeCallCheck(TcvRTDDWizardStepProvider::DeclareSettings(owner));
    // The steps below look their settings up with ParamSetting, which throws if one is absent, so
    // the pages are built first.
    BuildPages(owner);
    const bool offered = FillExistingList();
    const bool useExisting = data_->GetUseExisting() != 0;
    SetParam(StoresParam(kStoresCreateNew), OleVariant(!useExisting));
    SetParam(StoresParam(kStoresUseExisting), OleVariant(useExisting));
    // The pair is exclusive (SettingChanged keeps it so): shown as radio buttons.
    SetSettingFlag(ParamSetting(StoresParam(kStoresCreateNew)).Get(), kSettingRadioFlag, true);
    SetSettingFlag(ParamSetting(StoresParam(kStoresUseExisting)).Get(), kSettingRadioFlag, true);
    // The choice is offered only when FillExistingList put at least one row in the list.
    EnableParam(StoresParam(kStoresUseExisting), offered);
    const WideString prefix = GetDefaultItemNamePrefix();
    if (!prefix.empty()) {
      WideString name;
      project::GenerateUniqueName(DataStoresCollection(data_.Get()).Get(), prefix, nullptr, true, name);
      SetParam(StoresParam(kStoresNameText), OleVariant(name));
    }
    // A name already held by the data replaces the generated one, so it has to be written second.
    // When an existing item is in use, that name belongs to the list and stays out of the text
    // field.
    const WideString current = DataElementName(data_.Get());
    if (!useExisting && !current.empty()) SetParam(StoresParam(kStoresNameText), OleVariant(current));
    // Comes last because it reads the choice back from the settings written above.
    UpdateStoresPageState();
  });
}

HRESULT TpwBaseCheckpointStepProvider::SettingChanged(IpwSetting* setting) {
  return SafeCallBoundary([&] {
    SafeCallCheck(TcvRTDDWizardStepProvider::SettingChanged(setting));
    if (IsParam(setting, StoresParam(kStoresCreateNew)) || IsParam(setting, StoresParam(kStoresUseExisting))) {
      // The pair: the choice just made clears the other one.
      const bool createNew = IsParam(setting, StoresParam(kStoresCreateNew))
                                 ? BoolParam(StoresParam(kStoresCreateNew))
                                 : !BoolParam(StoresParam(kStoresUseExisting));
      // Writes just the value that disagrees. Should such a write come back through
      // SettingChanged, the nested call finds the pair consistent and writes nothing more.
      if (BoolParam(StoresParam(kStoresCreateNew)) != createNew)
        SetParam(StoresParam(kStoresCreateNew), OleVariant(createNew));
      if (BoolParam(StoresParam(kStoresUseExisting)) != !createNew)
        SetParam(StoresParam(kStoresUseExisting), OleVariant(!createNew));
      UpdateStoresPageState();
    }
  });
}

HRESULT TpwBaseCheckpointStepProvider::CanLeave(std::int32_t reason, VARIANT_BOOL* result) {
  // The page is asked only for the finish question; leaving for another reason is allowed even
  // with an unusable name.
  return SafeCallBoundary([&] { SetOutBool(result, reason == kLeaveFinishQuestion ? CanFinishStoresPage() : true); });
}

// Enables exactly one of the two name inputs. It reads Create New alone, so the pair must already
// agree when this is called.
void TpwBaseCheckpointStepProvider::UpdateStoresPageState() {
  const bool createNew = BoolParam(StoresParam(kStoresCreateNew));
  EnableParam(StoresParam(kStoresNameText), createNew);
  EnableParam(StoresParam(kStoresNameList), !createNew);
}

// Reads the name from whichever input the choice makes current. No selected row or an empty value
// gives the empty name, which ValidateName is left to judge.
WideString TpwBaseCheckpointStepProvider::NameInUse() const {
  if (BoolParam(StoresParam(kStoresUseExisting))) {
    const std::int32_t row = SelectedRow(StoresParam(kStoresNameList));
    if (row < 0) return {};
    const OleVariant v = Cell(StoresParam(kStoresNameList), 0, row);
    return v.Get().vt == VT_EMPTY ? WideString() : v.AsString();
  }
  OleVariant v;
  SafeCallCheck(ParamSetting(StoresParam(kStoresNameText))->get_Value(v.Ptr()));
  return v.Get().vt == VT_EMPTY ? WideString() : v.AsString();
}

// Decides from its arguments alone; an empty result means no problem. With "Page1" present, a new
// "page1" is refused because clashes ignore case, while reusing "page1" is not found because that
// comparison is exact.
TStoresNameProblem CheckStoresName(const GUID& language, bool useExisting, const WideString& name,
                                   const std::vector<WideString>& existing) {
  if (!useExisting) {
    // The project's language selects the rule: one language uses the project's own identifier
    // check, the others the ASCII one.
    const bool valid = language == kCallStatementLanguageKey ? project::IsValidItemIdent(name) : IsAnsiIdentifier(name);
    if (!valid)
      return {u"\"" + name + u"\" is not a valid name for a Stores item. Please specify a correct name.",
              kInvalidNameHelpContext};
    for (const auto& e : existing)
      if (SameTextIgnoringCase(e, name)) return {u"An item with the name \"" + name + u"\" already exists.", 0};
    return {};
  }
  for (const auto& e : existing)
    if (e == name) return {};
  return {u"The \"" + name + u"\" item was not found.", 0};
}

TStoresNameProblem TpwBaseCheckpointStepProvider::CheckNewItemFile(const WideString& name) const {
  // The element is made after the wizard closed: a name whose file the project would refuse is
  // refused here, on the page, while what was entered is still there.
  if (name.size() > project::kMaxNameLength) return {WideString(project::kNameTooLongMessage), kNameTooLongHelpContext};
  const GUID type = NewItemType();
  // Without an item type no file name can be worked out, so the name passes.
  if (type == GUID_NULL) return {};
  // The element's parent: the collection, or the nearest node of the road to it that exists.
  ComPtr<IpwProjectNode> parent = DataStoresCollection(data_.Get());
  if (!parent) {
    // Falls back from the missing collection to the Stores item, and from there to the project
    // itself.
    auto project = DataProject(data_.Get());
    parent = project ? project::FindChildItemByType(project.Get(), keys::kStoresItemType) : nullptr;
    if (!parent) parent = project;
  }
  if (!parent) return {};
  const WideString file = project::NewChildItemFileName(Manager(), parent.Get(), type, name);
  // The file name is measured separately, because a name within the limit can still lead to a file
  // name beyond it.
  if (file.size() > project::kMaxNameLength) return {project::FileNameTooLongMessage(file), kNameTooLongHelpContext};
  return {};
}

bool TpwBaseCheckpointStepProvider::ValidateName(bool useExisting, const WideString& name) const {
  // The names are read anew instead of taken from offered_, which holds just the items
  // AcceptsExistingItem let through. A new name must not clash with the others either.
  std::vector<WideString> existing;
  if (auto collection = DataStoresCollection(data_.Get()))
    project::ForEachChild(collection.Get(), [&](IpwProjectNode* child) {
      existing.push_back(project::NodeName(child));
      return true;
    });
  const GUID language = project::GetProjectLanguage(DataProject(data_.Get()).Get(), Manager());
  TStoresNameProblem problem = CheckStoresName(language, useExisting, name, existing);
  // The file is checked only for a new item whose name passed the first rules, so one problem at
  // most is shown.
  if (problem.ok() && !useExisting) problem = CheckNewItemFile(name);
  if (problem.ok()) return true;
  // The error appears at the input the name came from: the list for an existing item, the text
  // field for a new one.
  ShowParamError(StoresParam(useExisting ? kStoresNameList : kStoresNameText), problem.message, problem.context);
  return false;
}

// Returns false after showing the error if the name is refused. The choice is stored in data_ in
// either case, the element name only once it has passed, so a refusal leaves the earlier name in
// place. Exceptions from the settings reach the caller, as there is no SafeCallBoundary here.
bool TpwBaseCheckpointStepProvider::ApplyStoresPage() {
  const bool useExisting = BoolParam(StoresParam(kStoresUseExisting));
  data_->SetUseExisting(useExisting ? VARIANT_TRUE : VARIANT_FALSE);
  const WideString name = NameInUse();
  if (!ValidateName(useExisting, name)) return false;
  BString text(name);
  data_->SetElementName(text.Get());
  return true;
}

}  // namespace pw::checkpoints
