/*
 * Lists checkpoint item types and elements, and adds new elements to a project's WebTesting
 * collection. An add first runs the tests that change nothing (moniker, name, state of the stores,
 * duplicate name), then finds or makes Stores, collection and element from the top down, and takes
 * back the containers it made when no element results. Adding reports refusals through TStatus,
 * while the listing functions raise. No state is kept between calls: what exists is looked up in
 * the project's nodes each time.
 */
#include "checkpoints/checkpoint_commands.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "checkpoints/accessibility_item.h"
#include "checkpoints/common/checkpoint_keys.h"
#include "checkpoints/comparison_list_fields.h"
#include "checkpoints/common/damaged_elements.h"
#include "checkpoints/item_types.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "interfaces/pwWebTesting.h"
#include "platform/automation/bstr.h"
#include "platform/automation/variant.h"
#include "platform/com/guid.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "project/container/child_items.h"
#include "project/container/item_helpers.h"
#include "project/nodes/project_helpers.h"
#include "project/storage/node_storage.h"
#include "project/storage/shared_files.h"

namespace pw::checkpoints {

namespace {

// Never lets a failed conversion out: such a value becomes "?", so one odd property does not cost
// the caller the whole listing. Booleans are worded here, so their text does not depend on the
// variant conversion.
WideString ValueText(const OleVariant& v) {
  if (v.IsEmpty() || v.IsNull()) return {};
  if (v.Type() == VT_BOOL) return v.AsBool() ? u"True" : u"False";
  try {
    return v.AsString();
  } catch (...) {
    return u"?";
  }
}

}  // namespace

// A failing host call raises through SafeCallCheck, so the caller gets the records of all types or
// none, never a shortened list.
std::vector<TCheckpointTypeRecord> ListCheckpointTypes(IcvBaseManager*, IpwProjectItemTypeProvider* types) {
  std::vector<TCheckpointTypeRecord> records;
  std::int32_t count = 0;
  SafeCallCheck(types->GetItemTypeCount(&count));
  for (std::int32_t i = 0; i < count; ++i) {
    ComPtr<IpwProjectNodeInfo> info;
    SafeCallCheck(types->GetItemTypeInfo(i, info.Put()));
    TCheckpointTypeRecord r;
    SafeCallCheck(info->GetKey(&r.key));
    SafeCallCheck(info->GetParentTypeKey(&r.parentKey));
    // Both ends count, which makes fourteen properties. Each one is pushed even when its text is
    // empty, so the position in the vector stays the property number.
    for (std::int32_t p = 0; p <= 13; ++p) {
      OleVariant value;
      SafeCallCheck(info->GetProperty(p, value.Put()));
      r.properties.push_back(ValueText(value));
    }
    // The file and plug-in interfaces are optional: a type without them keeps the matching fields
    // empty and is still listed.
    if (auto file = QueryAs<IpwFileProjectNodeInfo>(info.Get())) {
      BString name, extension;
      SafeCallCheck(file->GetDefaultFileName(name.Put()));
      SafeCallCheck(file->GetFileExtension(extension.Put()));
      r.defaultFileName = WideString(name.View());
      r.extension = WideString(extension.View());
    }
    if (auto plugin = QueryAs<IpwProjectNodeInfoPlugin>(info.Get())) {
      BString category;
      SafeCallCheck(plugin->GetPluginName(category.Put()));
      r.category = WideString(category.View());
    }
    records.push_back(std::move(r));
  }
  return records;
}

// Stops at the first word that names no check and gives up the checks found so far. For "0,1" the
// words are [0,1) and [2,3); pos then becomes 4, past the size 3, and the loop ends.
std::optional<std::vector<std::size_t>> ParseCheckList(WideStringView list, WideString& error) {
  std::vector<std::size_t> checks;
  std::size_t pos = 0;
  // The test is <=, not <, so the text after a trailing comma counts as a word: "alt," has size 4,
  // pos reaches 4 and an empty word is still looked up. An empty list is likewise looked up as one
  // empty word.
  while (pos <= list.size()) {
    std::size_t end = list.find(u',', pos);
    if (end == WideStringView::npos) end = list.size();
    const WideStringView word = list.substr(pos, end - pos);
    const auto index = AccessibilityCheckByWord(word);
    if (!index) {
      error = u"\"" + WideString(word) +
              u"\" names no check (0-9 or alt, mailto, sizes, title, tabindex, links, activex, applets, multimedia, "
              u"serverimages)";
      return std::nullopt;
    }
    // Compares indexes, not words, so a check given once by name and once by number is kept once,
    // at its first place.
    if (std::find(checks.begin(), checks.end(), *index) == checks.end()) checks.push_back(*index);
    pos = end + 1;
  }
  return checks;
}

// Only looks, never makes: a missing Stores item and a missing collection both give nil, and
// callers cannot tell the two apart from the result.
ComPtr<IpwProjectNode> FindWebTestingCollection(IpwProjectNode* project) {
  auto stores = project::FindChildItemByType(project, keys::kStoresItemType);
  return stores ? project::FindChildItemByType(stores.Get(), kWebTestingCollectionType) : nullptr;
}

// Reports the first offending character only. For "ab", a tab and "c" the loop stops at i = 2 and
// the text says U+0009 at character 3. Positions count UTF-16 units, so a surrogate pair before
// the fault counts as two.
std::optional<WideString> PageMonikerFault(WideStringView moniker) {
  for (std::size_t i = 0; i < moniker.size(); ++i) {
    const char16_t c = moniker[i];
    // Lets through everything from 0x20 up except 0x7F to 0x9F; the first character accepted again
    // after that gap is 0xA0.
    if (c >= 0x20 && (c < 0x7F || c > 0x9F)) continue;
    // A char16_t needs at most four hex digits, so with the terminator five of the eight bytes are
    // used.
    char code[8];
    std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(c));
    return u"The page moniker holds a control character (U+" + AsciiToWide(code) + u" at character " +
           AsciiToWide(std::to_string(i + 1)) + u"): a moniker is one line of text.";
  }
  return std::nullopt;
}

namespace {

// Takes a new item that an add made back out of its parent, and its file with it while the file is
// the one the item's own save made (project::RemoveMadeItemFile) or provably the project's own new
// file (project::IsOrphanedItemFile, once no node names it).
void TakeBackNewItem(IcvBaseManager* manager, IpwProjectNode* project, IpwProjectNode* parent, IpwProjectNode* child,
                     const GUID& typeKey) {
  try {
    // Read while the child still hangs in its parent; the name is needed after the removal, when
    // the orphan test asks about the file.
    const WideString file = project::GetStorageFileName(child);
    auto container = QueryAs<IpwProjectNodeContainer>(parent);
    // If the child cannot be removed, the file stays too, since a node still names it.
    if (!container || Failed(container->RemoveChild(child, VARIANT_FALSE))) return;
    TFileIdentity checked;
    // The second way is tried only when the first did not remove the file and a file name is
    // known. The identity filled in by the orphan test is handed on to the removal, which ties the
    // two steps to the same file.
    if (!project::RemoveMadeItemFile(child) && !file.empty() &&
        project::IsOrphanedItemFile(manager, project, typeKey, file, &checked))
      project::RemoveCheckedFileInTurn(WideToUtf8(file), checked);  // only the file that was checked
  } catch (const Exception&) {
    // What cannot be taken back stays the project's provable leftover: its next add replaces it.
  }
}

}  // namespace

// Asks about the first missing level only. Without a Stores item the question is whether that
// item's file can be made; the collection is not asked about, as it has no parent yet. With both
// present the refusal stays empty and the answer is nullopt.
std::optional<WideString> CheckpointStoresFault(IcvBaseManager* manager, IpwProjectNode* project) {
  if (const auto damaged = DamagedStoresOf(project)) return damaged->Text();
  WideString refusal;
  if (auto stores = project::FindChildItemByType(project, keys::kStoresItemType)) {
    if (!project::FindChildItemByType(stores.Get(), kWebTestingCollectionType))
      refusal = project::NewChildItemFileRefusal(manager, stores.Get(), kWebTestingCollectionType, {}, project);
  } else {
    refusal = project::NewChildItemFileRefusal(manager, project, keys::kStoresItemType, {}, project);
  }
  if (refusal.empty()) return std::nullopt;
  return refusal;
}

// The three refusals at the top come before anything is made, so they need no take-back. From the
// first FindOrMakeChildItem on, each exit without an element must go through takeBack.
TStatus MakeCheckpointElement(IcvBaseManager* manager, IpwProjectNode* project, WideStringView name,
                              const GUID& typeKey, ComPtr<IpwProjectNode>& element) {
  element = nullptr;
  if (!project::IsValidItemIdent(name))
    return TStatus::Failure(u"\"" + WideString(name) +
                            u"\" is no valid element name: an identifier that does not begin with \"_\".");
  if (const auto fault = CheckpointStoresFault(manager, project)) return TStatus::Failure(*fault);
  // The duplicate has to be caught here: FindOrMakeChildItem further down would hand back the
  // existing element as if it were the new one.
  if (auto collection = FindWebTestingCollection(project)) {
    if (auto existing = project::FindChildItemByName(collection.Get(), name))
      return TStatus::Failure(u"The WebTesting collection has an element \"" + project::NodeName(existing.Get()) +
                              u"\" already.");
  }
  std::vector<WideString> reasons;
  // The Stores item and the collection this add makes go again when the element is not made, so
  // a refused or failed add leaves no file of them behind (nor an entry in the record of new files).
  const auto storesBefore = project::FindChildItemByType(project, keys::kStoresItemType);
  // Together with storesBefore this records what was there at the start; takeBack compares against
  // it and so never removes a container that the project already had.
  const auto collectionBefore =
      storesBefore ? project::FindChildItemByType(storesBefore.Get(), kWebTestingCollectionType) : nullptr;
  ComPtr<IpwProjectNode> stores, collection;
  const auto takeBack = [&] {
    // The collection goes before the Stores item because it sits inside it; its parent must still
    // be in the project while it is removed.
    if (collection && !collectionBefore)
      TakeBackNewItem(manager, project, stores.Get(), collection.Get(), kWebTestingCollectionType);
    if (stores && !storesBefore) TakeBackNewItem(manager, project, project, stores.Get(), keys::kStoresItemType);
    project::ForgetSavedNewItemFiles(manager, project);
  };
  try {
    // Each level is tried only when the one above it exists. A failure leaves the later pointers
    // nil, and its reasons gather in the one list.
    stores = project::FindOrMakeChildItem(manager, project, keys::kStoresItemType, {}, reasons, project);
    collection =
        stores ? project::FindOrMakeChildItem(manager, stores.Get(), kWebTestingCollectionType, {}, reasons, project)
               : nullptr;
    if (collection) element = project::FindOrMakeChildItem(manager, collection.Get(), typeKey, name, reasons, project);
  } catch (...) {
    // Undoes the containers, then passes on the same exception, so the caller sees the original
    // cause.
    takeBack();
    throw;
  }
  if (!element) takeBack();
  TStatus status;
  if (!element) status.code = StatusCode::Failed;
  // Reasons are added on success as well, so a status with an element may still carry messages.
  status.Add(reasons);
  return status;
}

TStatus AddAccessibilityCheckpoint(IcvBaseManager* manager, IpwProjectNode* project, WideStringView name,
                                   WideStringView moniker, const std::vector<std::size_t>& checks,
                                   ComPtr<IpwProjectNode>* added) {
  // Tested before MakeCheckpointElement, because a bad moniker found later would leave an element
  // already made.
  if (auto fault = PageMonikerFault(moniker)) return TStatus::Failure(*fault);
  ComPtr<IpwProjectNode> element;
  TStatus status = MakeCheckpointElement(manager, project, name, kWebAccessibilityType, element);
  if (!element) return status;
  auto item = QueryAs<IpwWebAccessibilityItem>(element.Get());
  if (!item) {
    status.Fail(u"The element is no WebAccessibility element.");
    return status;
  }
  item->SetPageMoniker(BString(moniker).Get());
  // Cleared first so that the element ends up with exactly the given checks, in the given order,
  // whatever a new item starts with.
  item->ClearTasks();
  // The indexes go into the table without a range test, so they must be ones that ParseCheckList
  // could return.
  for (std::size_t index : checks) item->AddTask(kAccessibilityChecks[index].key);
  if (added) *added = element;
  return status;
}

std::vector<TCheckpointElement> ListCheckpointElements(IpwProjectNode* project) {
  // Raised rather than answered with an empty list, which would look the same as a project without
  // checkpoints.
  if (const auto damaged = DamagedStoresOf(project)) throw EOleSysError(damaged->Text(), E_FAIL);
  std::vector<TCheckpointElement> elements;
  auto collection = FindWebTestingCollection(project);
  if (!collection) return elements;
  project::ForEachChild(collection.Get(), [&](IpwProjectNode* child) {
    TCheckpointElement e;
    e.name = project::NodeName(child);
    const GUID type = project::NodeTypeKey(child);
    // An element of any other type is still listed, with its type GUID as the type name.
    e.typeName = type == kWebAccessibilityType ? u"WebAccessibility"
                 : type == kWebComparisonType  ? u"WebComparison"
                                               : GuidToWideString(type);
    OleVariant file;
    // Only a string value is taken; a failed read or another variant type leaves the file empty,
    // which the damage branch below may fill.
    if (Succeeded(child->GetAttribute(0, file.Put())) && file.Type() == VT_BSTR) e.file = file.AsString();
    // The damage record replaces the type name but gives the file only when the node had none.
    if (const auto damaged = DamagedElementOf(child)) {
      e.typeName = damaged->typeName;
      if (e.file.empty()) e.file = damaged->file;
      e.damage = damaged->Text();
    }
    if (auto item = QueryAs<IpwWebAccessibilityItem>(child)) {
      BString page;
      item->GetPageMoniker(page.Put());
      e.page = WideString(page.View());
      // Walks the table of checks, not the item's task list, so the names come in table order,
      // which can differ from the order in which they were added.
      for (const auto& check : kAccessibilityChecks)
        if (item->HasTask(check.key)) e.checks.push_back(check.name);
    }
    e.comparison = ComparisonListFields(child);
    elements.push_back(std::move(e));
    return true;
  });
  return elements;
}

}  // namespace pw::checkpoints
