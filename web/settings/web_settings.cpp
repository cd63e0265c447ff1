/*
 * Builds the web testing option pages and turns their settings into values published through the
 * host's hook parameter service. BuildSettings creates the pages, settings and script objects;
 * afterwards SettingLoaded and SettingChanged pick an Apply or Publish method by the setting's
 * key. A load records the owner key that a later change must match, and it runs quietly, while a
 * change may show the tree-model warning or ask about re-mapping. The last applied values are kept
 * in members, so most methods compare first and publish on a difference. A change to the dynamic
 * parameters can also reach the project's mapped pages, whose URLs are rewritten by walking the
 * mapping tree.
 */
#include "web/settings/web_settings.h"

#include <optional>

#include "core/automation/dispatch_helpers.h"
#include "core/host/host_services.h"
#include "core/host/host_settings.h"
#include "openapps/extensions/node_utils.h"
#include "openapps/namemapping/name_mapping.h"
#include "platform/automation/bstr.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "platform/ui/resources.h"
#include "project/nodes/project_helpers.h"
#include "web/options/web_testing_options.h"
#include "web/settings/dynamic_ids.h"
#include "web/settings/options_runtime_object.h"

namespace pw::web {

namespace {

// The index is the model number that is stored and published. The rows given to SetUpList in
// BuildSettings must keep this order, because SettingLoaded checks and repairs row r against entry
// r.
constexpr const char16_t* kTreeModels[] = {u"DOM", u"Tag", u"Hybrid", u"Tree"};

struct Page {
  const GUID* key;
  const GUID* parent;
  const char16_t* caption;
  std::int32_t help1, help2;
};
// Registered in array order, so the Web Testing page comes before the two pages that name it as
// their parent.
constexpr Page kPages[] = {
    {&kWebTestingPageKey, &keys::kOpenApplicationsOptions, u"Web Testing", 6091, 6061},
    {&kObjectIdentificationPageKey, &kWebTestingPageKey, u"Object Identification", 6435, 6434},
    {&kUrlProcessingPageKey, &kWebTestingPageKey, u"URL Processing", 6428, 6427},
};

// An empty or null value, and one that cannot be turned into text, all read as the empty string,
// so callers fall to their default: model 3 for the tree model, not "Name" for the identification
// attribute. A failure of get_Value itself lies outside the try and reaches the caller.
WideString SettingText(IpwSetting* setting) {
  OleVariant v;
  SafeCallCheck(setting->get_Value(v.Put()));
  if (v.Get().vt == VT_EMPTY || v.Get().vt == VT_NULL) return {};
  try {
    return v.AsString();
  } catch (const EOleSysError&) {
    return {};
  }
}

// True needs a real boolean variant: an integer 1 or the text "True" reads as false.
bool SettingTrue(IpwSetting* setting) {
  OleVariant v;
  SafeCallCheck(setting->get_Value(v.Put()));
  return v.Get().vt == VT_BOOL && v.Get().boolVal != 0;
}

GUID KeyOf(IpwSetting* setting) {
  GUID key{};
  SafeCallCheck(setting->GetKey(&key));
  return key;
}

// A table setting shown as a drop-down list: one unnamed text column, the rows, the selection.
void SetUpList(IpwSetting* setting, bool readOnly, std::initializer_list<const char16_t*> rows, std::int32_t selected) {
  // The same setting is used through two interfaces: the schema adds the column, the table holds
  // the rows, cells and selection.
  auto table = CastHostObject<IcvTableSetting_DVS>(setting);
  auto schema = CastHostObject<IcvTableSettingSchema_DVS>(setting);
  // A host that already has the setting (a second build) answers it with its column and rows:
  // they stay as they are.
  std::int32_t columns = 0;
  SafeCallCheck(schema->GetColumnCount(&columns));
  if (columns > 0) return;
  // The column comes first, then the row count, the cells and the selection, as each step refers
  // to what the earlier ones made. The two fixed choice lists pass readOnly true; the dynamic
  // parameters pass false.
  SafeCallCheck(schema->AddColumn(5, nullptr, VARIANT_TRUE, readOnly ? VARIANT_TRUE : VARIANT_FALSE));
  SafeCallCheck(table->SetRowCount(static_cast<std::int32_t>(rows.size())));
  std::int32_t i = 0;
  for (const char16_t* r : rows) SafeCallCheck(table->SetCell(0, i++, OleVariant(WideStringView(r)).Get()));
  // The selection counts from zero: 3 among the four tree models is "Tree".
  SafeCallCheck(table->SetCurrentRow(selected));
}

// The "Stored by this version" question of a setting: nullopt without the interface.
struct StoredVersion {
  bool current;
  // SettingLoaded compares a with the host's major number and b with its minor number.
  std::int32_t a, b;
};
// In SettingLoaded a nullopt counts as neither older nor different, so a setting without this
// interface starts no migration and does not disable the identifier patterns.
std::optional<StoredVersion> VersionOf(IpwSetting* setting) {
  ComPtr<IcvSettingInternal> internal;
  if (Failed(setting->QueryInterface(IcvSettingInternal::iid, internal.PutVoid())) || !internal) return std::nullopt;
  StoredVersion v{};
  VARIANT_BOOL current = VARIANT_FALSE;
  SafeCallCheck(internal->CheckStoredVersion(&v.a, &v.b, &current));
  v.current = current != 0;
  return v;
}

}  // namespace

// Names keep the order of the rows, and duplicates stay in. A missing setting or one that is not a
// table gives an empty list instead of an error.
std::vector<WideString> DynamicParameterNames(IcvBaseManager* root) {
  std::vector<WideString> names;
  auto setting = GetSettingIntf(root, kDynamicParametersKey);
  if (!setting) return names;
  ComPtr<IcvTableSetting_DVS> table;
  if (Failed(setting->QueryInterface(IcvTableSetting_DVS::iid, table.PutVoid())) || !table) return names;
  std::int32_t rows = 0;
  SafeCallCheck(table->GetRowCount(&rows));
  for (std::int32_t r = 0; r < rows; ++r) {
    OleVariant cell;
    SafeCallCheck(table->GetCell(0, r, cell.Put()));
    if (cell.Get().vt == VT_EMPTY || cell.Get().vt == VT_NULL) continue;
    // Trimming comes before the emptiness test, so a row holding just blanks is dropped as well.
    WideString name(WideTrim(cell.AsString()));
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

// Rows "a", "" and " b " give "a", LF, "b". The names are never empty, so an empty text reliably
// marks the first one and no LF stands at either end. PublishDynamicParameters compares and
// publishes this form.
WideString DynamicParametersText(IcvBaseManager* root) {
  WideString text;
  for (const auto& name : DynamicParameterNames(root)) {
    if (!text.empty()) text += u'\n';
    text += name;
  }
  return text;
}

// ---- Re-mapping of mapped pages --------------------------------------------------------------

namespace {

// What the re-mapping reads of a mapped item: whether it is a page and where its URL is.
struct MappedItemFacts {
  bool page = false;
  std::int32_t url = -1;  // the index of the identification property "URL"
  // Kept with the index so that MaskMappedPageUrls can read and write the URL without searching
  // the properties again.
  ComPtr<IpwIdentificationProperties> properties;
  bool PageWithUrl() const { return page && url >= 0; }
};

// One pass finds both properties in whatever order they stand. An item without identification
// comes back with the defaults, which PageWithUrl answers with false.
MappedItemFacts FactsOf(IpwNameMappingRepositoryItem* item) {
  MappedItemFacts facts;
  SafeCallCheck(item->GetIdentification(facts.properties.Put()));
  if (!facts.properties) return facts;
  std::int32_t count = 0;
  SafeCallCheck(facts.properties->GetCount(&count));
  for (std::int32_t i = 0; i < count; ++i) {
    BString name;
    SafeCallCheck(facts.properties->GetPropertyName(i, name.Put()));
    if (SameTextIgnoringCase(name.View(), u"URL")) {
      // The first property named "URL" wins; a later one of the same name does not replace its
      // index.
      if (facts.url < 0) facts.url = i;
    } else if (SameTextIgnoringCase(name.View(), u"ObjectType")) {
      OleVariant value;
      SafeCallCheck(facts.properties->GetPropertyValue(i, value.Put()));
      // The type counts when it is a string variant; other variant types are not converted, and
      // the item is then not taken for a page.
      if (value.Get().vt == VT_BSTR && SameTextIgnoringCase(BstrView(value.Get().bstrVal), u"Page")) facts.page = true;
    }
  }
  return facts;
}

// Collects the children before the walk goes on to them, leaving out null entries, so visitors
// always get a real item.
std::vector<ComPtr<IpwNameMappingRepositoryItem>> ChildrenOf(IpwNameMappingRepositoryItem* item) {
  std::vector<ComPtr<IpwNameMappingRepositoryItem>> children;
  std::int32_t count = 0;
  SafeCallCheck(item->GetChildCount(&count));
  for (std::int32_t i = 0; i < count; ++i) {
    ComPtr<IpwNameMappingRepositoryItem> child;
    SafeCallCheck(item->GetChild(i, child.Put()));
    if (child) children.push_back(std::move(child));
  }
  return children;
}

// Depth first over the items at and below `top` in tree order (an explicit stack: a deep
// mapping costs no call stack); `visit` answers whether to go below the item.
template <class Visit>
void WalkMappedItems(IpwNameMappingRepositoryItem* top, Visit&& visit) {
  if (!top) return;
  std::vector<ComPtr<IpwNameMappingRepositoryItem>> stack{ComPtr<IpwNameMappingRepositoryItem>(top)};
  while (!stack.empty()) {
    // The item is moved out before the pop, which destroys the stack's entry; the local pointer
    // keeps the item alive through the visit and the reading of its children.
    auto item = std::move(stack.back());
    stack.pop_back();
    // A false answer skips just this item's subtree. Siblings and other entries already on the
    // stack are still visited, so a visitor that wants to stop altogether must keep answering
    // false.
    if (!visit(item.Get())) continue;
    auto children = ChildrenOf(item.Get());
    // Pushed last to first, so the first child is popped first: for children A and B the stack
    // gets B, then A, and A with its whole subtree is visited before B.
    for (auto at = children.rbegin(); at != children.rend(); ++at) stack.push_back(std::move(*at));
  }
}

}  // namespace

ComPtr<IpwNameMappingRepositoryItem> FindNameMappingRoot(IcvBaseManager* root) {
  ComPtr<IpwProjectNodeRegistry> registry;
  try {
    // A missing registry service raises EOleSysError; it is swallowed here and handled as a null
    // registry below.
    registry = GetHostService<IpwProjectNodeRegistry>(root, services::kNodeRegistry);
  } catch (const EOleSysError&) {
  }
  if (!registry) return nullptr;
  VARIANT_BOOL open = VARIANT_FALSE;
  SafeCallCheck(registry->IsSuiteOpen(&open));
  if (!open) return nullptr;
  ComPtr<IpwProjectNode> current, project;
  SafeCallCheck(registry->GetCurrentNode(current.Put()));
  // The default project is asked for just when there is no current node. A current node that lies
  // in no project ends the search with nil and does not fall back to the default.
  if (current) project = project::FindParentProject(current.Get());
  else SafeCallCheck(registry->GetDefaultProject(project.Put()));
  if (!project) return nullptr;
  auto item =
      QueryAs<IpwNameMappingRootProvider>(project::FindChildByType(project.Get(), keys::kNameMappingItemType).Get());
  if (!item) return nullptr;
  ComPtr<IpwNameMappingRepositoryItem> mapping;
  SafeCallCheck(item->GetMappingRoot(mapping.Put()));
  return mapping;
}

bool HasMappedPage(IpwNameMappingRepositoryItem* item) {
  bool found = false;
  WalkMappedItems(item, [&](IpwNameMappingRepositoryItem* at) {
    // The walk cannot be cut short, so after a hit the remaining stack entries are answered with
    // false at once, without reading their properties.
    if (found) return false;
    found = FactsOf(at).PageWithUrl();
    return !found;
  });
  return found;
}

std::size_t MaskMappedPageUrls(IpwNameMappingRepositoryItem* item, const std::vector<WideString>& names) {
  std::size_t changed = 0;
  WalkMappedItems(item, [&](IpwNameMappingRepositoryItem* at) {
    const auto facts = FactsOf(at);
    // Every path of this visitor answers true, so pages nested below other pages are masked too,
    // unlike the search in HasMappedPage, which ends at the first hit.
    if (!facts.PageWithUrl()) return true;
    OleVariant value;
    SafeCallCheck(facts.properties->GetPropertyValue(facts.url, value.Put()));
    if (value.Get().vt != VT_BSTR) return true;  // no URL text to mask
    const WideString url(BstrView(value.Get().bstrVal));
    const WideString masked = MaskDynamicUrlParams(url, names);
    // Writing back just the texts that changed leaves the other items untouched and makes the
    // count the number of real changes.
    if (masked != url) {
      SafeCallCheck(facts.properties->SetPropertyValue(facts.url, OleVariant(WideStringView(masked)).Get()));
      ++changed;
    }
    return true;
  });
  return changed;
}

void OfferRemapOfMappedPages(IcvBaseManager* root) {
  auto mapping = FindNameMappingRoot(root);
  if (!mapping || !HasMappedPage(mapping.Get())) return;
  ComPtr<IcvMessenger> messenger;
  try {
    messenger = project::GetMessenger(root);
  } catch (const EOleSysError&) {
  }
  if (!messenger) return;
  BString question(kRemapPagesQuestion);
  VARIANT_BOOL yes = VARIANT_FALSE;
  SafeCallCheck(messenger->Confirm(question.Get(), kRemapPagesHelp, 0, 0, &yes));
  // The names are read from the settings table after the user agrees, so the masking uses the rows
  // as they stand at that moment.
  if (yes) MaskMappedPageUrls(mapping.Get(), DynamicParameterNames(root));
}

void TreeModelName(std::int32_t model, WideString& name) {
  if (model >= 0 && model <= 3) name = kTreeModels[model];
}

// The loop tries the first three names; "Tree" itself, an empty text and an unknown one all fall
// through to 3. For example "tag" matches at m = 1, while "Other" gives 3, the model for which the
// warning is suppressed.
std::int32_t TreeModelOfText(WideStringView text) {
  for (std::int32_t m = 0; m < 3; ++m)
    if (SameTextIgnoringCase(text, kTreeModels[m])) return m;
  return 3;
}

WideString TreeModelWarningText(WideStringView name) {
  const WideString n(name);
  return u"The value of the project's \"Tree model\" property is '" + n +
         u"'. It is not recommended to use this value if you are going to create cross-browser web tests. Use the "
         u"'Tree' value instead.\r\n\r\nIf you need to use the '" +
         n +
         u"' value and want to suppress this message, enable the \"Use legacy web testing features\" project "
         u"property.";
}

// The name goes into the markup as it is. TreeModelCheck passes an entry of kTreeModels, and none
// of those contains markup characters.
WideString TreeModelLogDetails(WideStringView name) {
  const WideString n(name);
  return u"<html><body><p>The value of the project's <a href=\"cva-help://6091\">Tree model</a> property is <b>" + n +
         u"</b>. It is not recommended to use this value if you are running cross-browser web tests. Use the "
         u"<b>Tree</b> value instead.</p><p>If you need to use the " +
         n +
         u" value and want to suppress this warning message, enable the <a href=\"cva-help://6091\">Use legacy web "
         u"testing features</a> project property.</p><p><a href=\"cva-help://2138\">Learn more about web testing "
         u"settings</a></p></body></html>";
}

void TpwWebSettings::BuildSettings(IpwSettingsGroup* group, IUnknown* validator) {
  // Each page gets its own copy of the bitmap (the host owns what it is given); a module
  // without the resource registers its pages without one.
  for (const auto& p : kPages) {
    HBITMAP bitmap = 0;
    try {
      bitmap = LoadModuleBitmap(kWebSettingsPageBitmap);
    } catch (const EOSError&) {
    }
    RegisterOptionsPage(root_, *p.parent, *p.key, p.caption, p.help1, p.help2, 0, bitmap, p.caption);
  }
  // All settings made through this helper belong to the project node type. Those of kind 6 start
  // without a value and get their content from SetUpList right after.
  auto add = [&](std::int32_t kind, const GUID& key, const GUID& page, const char16_t* caption,
                 const char16_t* description, const OleVariant& value) {
    return AddSettingToGroup(group, kind, key, keys::kProjectNodeType, page, caption, description, u"", value.Get());
  };
  auto tree = add(6, kTreeModelKey, kWebTestingPageKey, u"Tree model",
                  u"Specifies the object model used to present the hierarchy of web page elements.", OleVariant());
  // Row 3, "Tree", agrees with the initial treeModel_ of 3, so loading a project that still has
  // the default publishes no tree model.
  SetUpList(tree.Get(), true, {u"DOM", u"Tag", u"Hybrid", u"Tree"}, 3);
  add(5, kTestedHostKey, kWebTestingPageKey, u"Tested host",
      u"Substring in the page URL that is replaced with strings specified by the Record Tested Host as an option "
      u"during the recording.",
      OleVariant(u""));
  add(5, kRecordTestedHostAsKey, kWebTestingPageKey, u"Record tested host as",
      u"String that replaces a substring specified by Tested Host, in the page URL during recording.", OleVariant(u""));
  add(1, kWaitCommentsKey, kWebTestingPageKey, u"Add comments for Wait method",
      u"Posts comments on the page for which the Wait method was generated during recording.", OleVariant(false));
  add(1, kLegacyFeaturesKey, kWebTestingPageKey, u"Use legacy web testing features",
      u"When enabled, Probewright uses the web object hierarchy, identification and addressing used in ver. 8 and "
      u"earlier.",
      OleVariant(false));
  auto attribute =
      add(6, kIdentificationAttributeKey, kObjectIdentificationPageKey, u"Identification attribute",
          u"This option allows selecting an attribute that is used to identify web elements.", OleVariant());
  SetUpList(attribute.Get(), true, {u"ID", u"Name"}, 0);
  // Reset to the default the setting is created with, so PublishDynamicParameters sees a
  // difference in the flag only when the stored value is off.
  lastIgnore_ = true;
  add(1, kIgnoreDynamicUrlParamsKey, kUrlProcessingPageKey, u"Ignore dynamic URL parameters",
      u"If this option is enabled, the dynamic parameters of web pages will be replaced with an asterisk.",
      OleVariant(lastIgnore_));
  auto parameters = add(6, kDynamicParametersKey, kUrlProcessingPageKey, u"Dynamic parameters",
                        u"The names of dynamic parameters that will be ignored during recording.", OleVariant());
  SetUpList(parameters.Get(), false, {u"*"}, 0);
  // This is the text later compared with the table, and it differs from the single "*" row above:
  // a table that still holds that row is therefore published the first time it is applied with the
  // flag on.
  lastParameters_ = u"sessionid\nuserid";
  auto timeout = add(2, kPageLoadingTimeoutKey, kWebTestingPageKey, u"Web page loading timeout, ms",
                     u"The number of milliseconds to wait until the browser loads the page and is ready to accept "
                     u"user input before continuing the test execution.",
                     OleVariant(std::int32_t{60000}));
  if (auto internal = CastHostObject<IcvSettingInternal>(timeout.Get())) {
    SafeCallCheck(internal->SetAttribute(1, OleVariant(std::int32_t{1000}).Get()));
    SafeCallCheck(internal->SetAttribute(2, OleVariant(std::int32_t{2147483647}).Get()));
  }
  MakeSettingsObjects();
  CreateDynamicIdSetting(group, keys::kDynamicIdSettings);
  if (validator) AddSettingsKeyListener(root_, keys::kDynamicIdSettings, validator);
}

// The objects are gathered in a local and moved to objects_ at the end. If making the "Web" object
// raises, the previous set stays complete.
void TpwWebSettings::MakeSettingsObjects() {
  TpwSettingsObjects made;
  auto web = CreateOptionsRuntimeObject(root_, true);
  AddOption(web.Get(), kTreeModelKey, u"TreeModel");
  AddOption(web.Get(), kIdentificationAttributeKey, u"IdentificationAttribute");
  AddOption(web.Get(), kPageLoadingTimeoutKey, u"WebPageLoadingTimeout");
  made.web = ComPtr<IUnknown>(static_cast<IUnknown*>(web.Get()));
  // An object that cannot be made (its type library is not loaded in this process, say) is left
  // out of the runtime objects; the pages and settings are built all the same.
  auto make = [](auto&& create) -> ComPtr<IUnknown> {
    try {
      return create();
    } catch (const Exception&) {
      return nullptr;
    }
  };
  // An empty creator function leaves its member null; it is tested first because calling an empty
  // function would raise.
  if (creators_.ieSettings) {
    made.ieSettings = make([&] {
      // Without a function that answers the version, major version 6 chooses the settings class.
      const std::int32_t major = creators_.ieMajorVersion ? creators_.ieMajorVersion() : 6;
      return creators_.ieSettings(root_, IESettingsClassForMajor(major));
    });
  }
  if (creators_.ieZoneSettings) made.ieZoneSettings = make([&] { return creators_.ieZoneSettings(root_); });
  if (creators_.flashSettings) made.flashSettings = make([&] { return creators_.flashSettings(root_); });
  objects_ = std::move(made);
}

void TpwWebSettings::RemoveValidator(IUnknown* validator) {
  if (validator) RemoveSettingsKeyListener(root_, keys::kDynamicIdSettings, validator);
}

// The service is looked up on every call and not cached, so a store that appears or goes away is
// noticed at the next publication.
ComPtr<IpwHookParameterService> TpwWebSettings::Store() const {
  try {
    return GetHostService<IpwHookParameterService>(root_, kSharedValueStoreService);
  } catch (const EOleSysError&) {
    return nullptr;
  }
}

// Does nothing without a store, and the callers do not learn of it: they record the value as
// applied either way. An error from an existing store does reach the caller.
void TpwWebSettings::Publish(const GUID& key, const OleVariant& value) const {
  if (auto store = Store()) SafeCallCheck(store->SetHookParameter(key, value.Get()));
}

bool TpwWebSettings::TestRunning() const { return IsTestRunning(root_); }

void TpwWebSettings::ShowTreeModelWarning() {
  if (IsTreeModelWarningSuppressed()) return;
  ComPtr<IcvMessenger> messenger;
  try {
    messenger = project::GetMessenger(root_);
  } catch (const EOleSysError&) {
  }
  if (!messenger) return;
  WideString name;
  // Past the suppression test treeModel_ is 0, 1 or 2, so a name is always filled in.
  TreeModelName(treeModel_, name);
  BString text(TreeModelWarningText(name));
  SafeCallCheck(messenger->ShowMessage(text.Get(), kTreeModelWarningHelp));
}

void TpwWebSettings::TreeModelCheck(std::int32_t code, const GUID& item) {
  if (IsTreeModelWarningSuppressed()) return;
  if (code == 12) return ShowTreeModelWarning();
  if (code != 3) return;
  {
    std::lock_guard guard(reportedLock_);
    // insert answers false in second for an item already reported. Testing and marking in one step
    // under the lock lets just one of several threads go on for the same item, and the block frees
    // the lock before the log is called.
    if (!reported_.insert(item).second) return;
  }
  ComPtr<IpwExtendedTestLog> log;
  try {
    log = QueryAs<IpwExtendedTestLog>(GetLogObject(root_).Get());
  } catch (const EOleSysError&) {  // no log service: nothing is written
  }
  if (!log) return;
  WideString name;
  TreeModelName(treeModel_, name);
  // This host's log keeps no attributes: the entry goes without an attribute object.
  const WideString detailText = TreeModelLogDetails(name);
  OleVariant text{WideStringView(kTreeModelLogText)}, details{WideStringView(detailText)}, none, picture;
  // The picture argument is set to null explicitly, while the attribute argument stays as
  // constructed.
  picture.Ptr()->vt = VT_NULL;
  SafeCallCheck(log->Warning(text.Get(), details.Get(), kTreeModelLogPriority, none.Get(), picture.Get(), -1));
}

void TpwWebSettings::ClearReportedItems() {
  std::lock_guard guard(reportedLock_);
  reported_.clear();
}

void TpwWebSettings::ApplyTreeModel(IpwSetting* setting, bool notify) {
  const std::int32_t model = TreeModelOfText(SettingText(setting));
  // An unchanged model ends here, so applying the same value again neither publishes nor warns.
  if (model == treeModel_) return;
  // Published before the member changes: if the store raises, treeModel_ keeps the old value and
  // the next apply tries again.
  Publish(kPublishedTreeModelKey, OleVariant(model));
  treeModel_ = static_cast<std::uint8_t>(model);
  // Must follow the assignment, because the warning reads treeModel_. Going from "Tree" to "DOM"
  // publishes 0 and warns about DOM; going back publishes 3 and the warning suppresses itself.
  if (notify && !TestRunning()) ShowTreeModelWarning();
}

void TpwWebSettings::ApplyIdentification(IpwSetting* setting) {
  // Any text other than "Name", an empty one included, means identification by ID.
  const bool byName = SameTextIgnoringCase(SettingText(setting), u"Name");
  if (byName != identifyByName_) Publish(kPublishedIdentifyByNameKey, OleVariant(byName));
  identifyByName_ = byName;
}

void TpwWebSettings::ApplyLegacy(IpwSetting* setting, bool notify) {
  legacy_ = SettingTrue(setting);
  Publish(kLegacyFeaturesKey, OleVariant(legacy_));
  // The flag is already stored, so turning legacy features on silences the warning, and turning
  // them off shows it when the tree model is not "Tree".
  if (notify && !TestRunning()) ShowTreeModelWarning();
}

void TpwWebSettings::PublishPatterns(bool disable) {
  const WideString text = GetDynamicIdPatterns(root_, disable);
  if (text == lastPatterns_) return;
  // Remembered before publishing, so the same text is not sent a second time, even if there was no
  // store to take it.
  lastPatterns_ = text;
  Publish(keys::kDynamicIdSettings, OleVariant(WideStringView(text)));
}

// Handles the flag and the names together and reads both from the settings, not from the setting
// that changed, so a change or load of either one leads here.
void TpwWebSettings::PublishDynamicParameters(bool notify) {
  auto store = Store();
  if (!store) return;
  OleVariant value = GetSettingValue(root_, kIgnoreDynamicUrlParamsKey);
  const bool ignore = value.Get().vt == VT_BOOL && value.Get().boolVal != 0;
  bool changed = false;
  if (ignore != lastIgnore_) {
    SafeCallCheck(store->SetHookParameter(kIgnoreDynamicUrlParamsKey, OleVariant(ignore).Get()));
    changed = true;
  }
  lastIgnore_ = ignore;
  // With the flag off the names are neither read nor remembered. Edits made meanwhile are noticed
  // when the flag goes on again, as lastParameters_ still holds the older text. Leaving here also
  // means that switching the flag off never offers a re-mapping.
  if (!ignore) return;
  const WideString text = DynamicParametersText(root_);
  // Case is ignored, so changing "userid" to "UserID" publishes nothing, though the new spelling
  // is remembered below.
  if (!SameTextIgnoringCase(text, lastParameters_)) {
    SafeCallCheck(store->SetHookParameter(kDynamicParametersKey, OleVariant(WideStringView(text)).Get()));
    changed = true;
  }
  lastParameters_ = text;
  // Switching the flag on is enough for the offer even when the names are the same, since changed
  // was set by the flag.
  if (changed && notify) OfferRemapOfMappedPages(root_);
}

void TpwWebSettings::SettingChanged(IpwSetting* setting, const GUID& ownerKey) {
  if (!setting || ownerKey != ownerKey_) return;
  const GUID key = KeyOf(setting);
  // Settings outside this chain, such as the page loading timeout or the tested host, have no
  // value kept here, and their changes need no action.
  if (key == kTreeModelKey) ApplyTreeModel(setting, true);
  else if (key == kIdentificationAttributeKey) ApplyIdentification(setting);
  else if (key == kLegacyFeaturesKey) ApplyLegacy(setting, true);
  else if (key == keys::kDynamicIdSettings) PublishPatterns(false);
  else if (key == kIgnoreDynamicUrlParamsKey || key == kDynamicParametersKey) PublishDynamicParameters(true);
}

void TpwWebSettings::SettingLoaded(IpwSetting* setting, const GUID& ownerKey) {
  if (!setting) return;
  // migrate_ carries a finding from the tree model's load to the legacy setting's load within one
  // project, so a new owner must not inherit it.
  if (ownerKey != ownerKey_) migrate_ = false;
  ownerKey_ = ownerKey;
  const GUID key = KeyOf(setting);
  const auto version = VersionOf(setting);
  // With a host at 9, a setting stored by 8 is older even if it is reported as current; one stored
  // by 9 is older just when it is reported as not current.
  const bool older = version && (!version->current || hostMajor_ > version->a);
  if (key == kLegacyFeaturesKey) {
    if (older) {
      // Migration relies on the tree model being loaded before this setting, since that load sets
      // migrate_. The value is written before ApplyLegacy reads the setting, so the switched-on
      // state is what gets kept and published.
      if (migrate_ && !SettingTrue(setting)) SafeCallCheck(setting->put_Value(OleVariant(true).Get()));
      migrate_ = false;
    }
    ApplyLegacy(setting, false);
  } else if (key == kTreeModelKey) {
    // An older project whose model is not "Tree" asks for legacy features. The text is read before
    // the rows are repaired below, so the decision rests on what was stored.
    if (!SameTextIgnoringCase(SettingText(setting), u"Tree") && older) migrate_ = true;
    auto table = CastHostObject<IcvTableSetting_DVS>(setting);
    std::int32_t rows = 0;
    SafeCallCheck(table->GetRowCount(&rows));
    // With a wrong row count all four rows are rewritten; otherwise just the differing ones are.
    if (rows != 4) {
      SafeCallCheck(table->SetRowCount(4));
      for (std::int32_t r = 0; r < 4; ++r) SafeCallCheck(table->SetCell(0, r, OleVariant(kTreeModels[r]).Get()));
    } else {
      // A row is repaired whenever it differs from its canonical text, case included ("dom"
      // becomes "DOM"); reading the model still ignores case.
      for (std::int32_t r = 0; r < 4; ++r) {
        OleVariant cell;
        SafeCallCheck(table->GetCell(0, r, cell.Put()));
        const bool same = cell.Get().vt == VT_BSTR && cell.AsString() == kTreeModels[r];
        if (!same) SafeCallCheck(table->SetCell(0, r, OleVariant(kTreeModels[r]).Get()));
      }
    }
    // Comes after the repair, so the model is taken from the corrected rows, and without
    // notification, so opening a project shows no warning.
    ApplyTreeModel(setting, false);
  } else if (key == kIdentificationAttributeKey) {
    ApplyIdentification(setting);
  } else if (key == keys::kDynamicIdSettings) {
    // Stricter than older: the setting must be reported as not current, and the minor number
    // counts too. With host 9.0, a not current setting stored by 9.1 or 8.0 gives true, one stored
    // by 9.0 gives false.
    const bool disable = version && !version->current && (hostMajor_ != version->a || hostMinor_ != version->b);
    PublishPatterns(disable);
  } else if (key == kIgnoreDynamicUrlParamsKey || key == kDynamicParametersKey) {
    PublishDynamicParameters(false);
  }
}

}  // namespace pw::web
