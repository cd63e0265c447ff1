/*
 * Connects web testing to the host: it supplies builders, waits, bitmaps, browser hooks and
 * actions, and starts or stops web event delivery as test runs come and go. Initialization makes
 * the settings, the analyzer, the event provider and the Flash connection from replaceable makers,
 * and finalization takes them down while the manager can still be reached. Engine and node events
 * meet in the run count and the current project, which together decide when the delivery rule is
 * applied. Setting changes go to the settings object first and are then copied back into the tree
 * model that the wait lookup reads. Most interface methods run inside SafeCall, so exceptions
 * leave them as result codes.
 */
#include "web/plugin/web_testing_plugin.h"

#include <algorithm>

#include "core/automation/automation.h"
#include "core/host/host_services.h"
#include "core/host/module_proxy.h"
#include "core/host/node_names.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/automation/bstr.h"
#include "platform/automation/out_params.h"
#include "platform/automation/safearray.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "platform/ui/gdi.h"
#include "platform/ui/resources.h"
#include "web/controls/wait_objects.h"
#include "web/hooks/hook_settings.h"
#include "web/plugin/web_builders.h"
#include "web/recording/web_event_analyzer.h"
#include "web/settings/dynamic_ids.h"

namespace pw::web {

namespace {

constexpr GUID kTestEngineEventsIid = IpwTestEngineEvents::iid;

// The object kinds whose nodes get waits on items.
constexpr GUID kWebObjectKinds[] = {
    kinds::kWebElement,
    kFirefoxObjectType,
    MakeGuid("{25D42377-9DA1-4AFA-BAA2-E56CA174E77F}"),
    MakeGuid("{B5284B8B-C248-4863-8E7E-DA3079780D42}"),
    MakeGuid("{EDBCFE79-75D9-4A7D-95AA-4A0E8013E720}"),
};

struct KindBitmap {
  const char16_t* kind;
  const char* resource;
  const char16_t* counter;
  GUID counterKey;
};
// Row i belongs to slot i of the cache array in GetKindBitmap (Flex, AIR, Flash). The loop there
// runs to the size of this table, so a row added or moved here needs the same change in that
// array.
constexpr KindBitmap kKindBitmaps[] = {
    {u"flexobject", "FLEXOBJECT", u"Flex", MakeGuid("{9B0B7987-EB8B-4120-9153-53FF6F53C8EC}")},
    {u"airobject", "AIROBJECT", u"AIR", MakeGuid("{33E4E55C-D135-4966-91CF-39DCD909F176}")},
    {u"flashobject", "FLASHOBJECT", u"Flash", MakeGuid("{84A701D7-D0A7-4A88-A903-657E12897AA9}")},
};

// Loads the host folder's library and adds it to the shared list; raises when it cannot.
void LoadHostLibrary(IcvBaseManager* manager, WideStringView relative) {
  ComPtr<IpwHostInformation> information;
  SafeCallCheck(manager->GetInformation(information.Put()));
  if (!information) throw EOleSysError(u"The host gives no information object", E_NOINTERFACE);
  BString folder;
  SafeCallCheck(information->GetFolder(folder.Put()));
  WideString path(folder.View());
  // The separator is added only when it is needed: "C:/Host" and "Extensions/a.tlb" give
  // "C:/Host/Extensions/a.tlb". An empty folder leaves the relative path as it is.
  if (!path.empty() && path.back() != u'/') path += u'/';
  path += relative;
  TypeLibraries()->Add(LoadTypeLibraryChecked(path).Get());
}

// Builds a zero-based, one-dimensional array of variants. SafeArrayPutElement copies each item, so
// the vector keeps its own values.
OleVariant VariantArrayOf(const std::vector<OleVariant>& items) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<std::uint32_t>(items.size()));
  if (!array) OleError(E_OUTOFMEMORY);
  OleVariant holder;
  // The array is handed to the holder before it is filled, so it already has an owner if one of
  // the puts below raises.
  holder.Ptr()->vt = VT_ARRAY | VT_VARIANT;
  holder.Ptr()->parray = array;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(items.size()); ++i)
    OleCheck(SafeArrayPutElement(array, &i, items[static_cast<std::size_t>(i)].Ptr()));
  return holder;
}

ComPtr<IcvPlugin> CreateDefault() { return ComPtr<IcvPlugin>(MakeObject<TpwWebTestingPlugin>().Get()); }

// Wraps a new wait object as an IDispatch variant, the form GetCallInformation returns. The dialog
// waits pass true for noParameter; the Item and Frame waits pass false.
OleVariant ItemWait(const char16_t* name, bool noParameter) {
  auto wait = MakeObject<TpwWaitItemObject>(name, noParameter);
  return OleVariant(static_cast<IDispatch*>(wait.Get()));
}

// The name of a web object: its context's object type text, else the native object's own name.
WideString WebObjectName(IUnknown* native) {
  if (auto context = QueryAs<IpwObjectContext2>(native)) {
    BString text;
    OleVariant value;
    VARIANT_BOOL found = VARIANT_FALSE;
    SafeCallCheck(context->GetObjectType(text.Put(), value.Ptr(), &found));
    // The text counts only when the context reports it as found; otherwise the native object's own
    // name is tried. If neither source answers, the name is empty and GetCallInformation offers no
    // wait.
    if (found) return WideString(text.View());
  }
  if (auto named = QueryAs<IpwNamedObject>(native)) {
    BString name;
    SafeCallCheck(named->GetObjectName(name.Put()));
    return WideString(name.View());
  }
  return {};
}

}  // namespace

// Nothing is made here: DoInitialize calls these makers later. The list gives only three members,
// so settingsObjects takes its default from the struct.
TpwWebTestingParts DefaultWebTestingParts() {
  return {
      [](IcvBaseManager* manager) {
        return ComPtr<IUnknown>(static_cast<IpwRecordingAnalyzer*>(MakeObject<TpwWebEventAnalyzer>(manager).Get()));
      },
      [] { return ComPtr<IpwWebProjectEventProvider>(MakeObject<TpwWebProjectEventProvider>().Get()); },
      [](std::int32_t instance) { return std::make_unique<TMacromediaLCInterface>(instance); },
  };
}

ComPtr<IcvPlugin> CreateWebTestingPlugin() { return CreateDefault(); }

// Walks from the registry to the project, its Events item, the controls in it and the event sets
// of each control, and stops at the first match. A missing link on the way means false, while a
// failing host call raises, so callers must be ready for both.
bool ProjectHandlesWebEvents(IcvBaseManager* manager, const GUID& projectKey) {
  auto registry = GetHostService<IpwProjectNodeRegistry>(manager, services::kNodeRegistry);
  if (!registry) return false;
  ComPtr<IpwProjectNode> project;
  if (projectKey == GUID_NULL) SafeCallCheck(registry->GetDefaultProject(project.Put()));
  else SafeCallCheck(registry->GetNodeByKey(projectKey, project.Put()));
  if (!project) return false;
  // Looks at direct children only and returns the first of the type; later children of the same
  // type are not considered.
  auto firstChildOfType = [](IpwProjectNode* node, const GUID& type) -> ComPtr<IpwProjectNode> {
    ComPtr<IpwProjectNodeIterator> children;
    SafeCallCheck(node->GetChildren(children.Put()));
    if (!children) return nullptr;
    while (children->HasNext()) {
      ComPtr<IpwProjectNode> child;
      children->Next(child.Put());
      // The result of Next is not checked, so an iterator may leave the child null; such an entry
      // is skipped and the walk goes on.
      if (!child) continue;
      GUID t{};
      SafeCallCheck(child->GetTypeKey(&t));
      if (t == type) return child;
    }
    return nullptr;
  };
  auto events = firstChildOfType(project.Get(), kEventsItemType);
  if (!events) return false;
  ComPtr<IpwProjectNodeIterator> controls;
  SafeCallCheck(events->GetChildren(controls.Put()));
  if (!controls) return false;
  while (controls->HasNext()) {
    ComPtr<IpwProjectNode> child;
    controls->Next(child.Put());
    auto control = QueryAs<IpwEventControl>(child.Get());
    // Children of the Events item that are not event controls are passed over and do not end the
    // search.
    if (!control) continue;
    std::int32_t count = 0;
    SafeCallCheck(control->GetEventSetCount(&count));
    for (std::int32_t i = 0; i < count; ++i) {
      GUID set{};
      SafeCallCheck(control->GetEventSet(i, &set));
      if (set == kWebTestingEventSet) return true;
    }
  }
  return false;
}

// Only stores the makers. The working objects appear in DoInitialize, so a plug-in that was never
// initialized has no settings, analyzer or provider.
TpwWebTestingPlugin::TpwWebTestingPlugin(TpwWebTestingParts parts) : parts_(std::move(parts)) {}

TpwWebTestingPlugin::~TpwWebTestingPlugin() {
  // GetBitmap and GetKindBitmap hand out these very handles, not copies, so a handle the host
  // received is valid only while the plug-in lives. A handle of 0 was never loaded.
  for (HBITMAP b : {pageIcon_, flexBitmap_, airBitmap_, flashBitmap_})
    if (b) DeleteObject(b);
}

// ---- Life -----------------------------------------------------------------------------------

void TpwWebTestingPlugin::DoInitialize(IcvBaseManager* manager) {
  // The base goes first because RegisterAnalyzer and StartFlashConnection below obtain the host
  // through Manager().
  TcvBasePlugin::DoInitialize(manager);
  LoadHostLibrary(manager, u"Extensions/ProbewrightInternal.tlb");
  LoadHostLibrary(manager, u"Extensions/pwOpenAppServices.tlb");
  legacyFeatures_ = false;
  treeModel_ = 3;
  settings_ = std::make_unique<TpwWebSettings>(manager, parts_.settingsObjects);
  {
    ComPtr<IpwHostInformation> information;
    SafeCallCheck(manager->GetInformation(information.Put()));
    // Without an information object the settings receive version 0.0.
    std::int32_t major = 0, minor = 0;
    if (information) {
      SafeCallCheck(information->GetMajorVersion(&major));
      SafeCallCheck(information->GetMinorVersion(&minor));
    }
    settings_->SetHostVersion(major, minor);
  }
  // The analyzer must exist before RegisterAnalyzer(true) below, which does nothing without one.
  // An empty maker simply leaves its part out.
  if (parts_.makeAnalyzer) analyzer_ = parts_.makeAnalyzer(manager);
  if (parts_.makeEventProvider) {
    eventProvider_ = parts_.makeEventProvider();
    if (eventProvider_) SafeCallCheck(eventProvider_->Initialize(manager));
  }
  RegisterAnalyzer(true);
  StartFlashConnection();
}

// A second chance for hosts whose recording service was not there during initialization. If the
// first attempt succeeded, the flag makes this call return at once.
void TpwWebTestingPlugin::DoPostInitialize() { RegisterAnalyzer(true); }

// Takes things down in dependency order: the analyzer is withdrawn before its reference is
// dropped, the validator while the settings still exist, and the base comes last because the steps
// before it still use Manager().
void TpwWebTestingPlugin::DoFinalize() {
  flashConnection_.reset();  // joins its thread, withdraws the published object
  if (eventProvider_) {
    // Moving the provider out empties the member first, so neither a failure in Finalize nor a
    // later call finds it there again.
    auto provider = std::move(eventProvider_);
    SafeCallCheck(provider->Finalize());
  }
  RegisterAnalyzer(false);
  analyzer_ = nullptr;
  if (settings_ && validatorAdded_) settings_->RemoveValidator(Validator());
  validatorAdded_ = false;
  settings_.reset();
  objects_ = {};
  TcvBasePlugin::DoFinalize();
}

// Brings the registration to the wished state and does nothing when it is already there. With no
// service or no analyzer a wish for true leaves the flag false, which is what lets
// DoPostInitialize try again.
void TpwWebTestingPlugin::RegisterAnalyzer(bool wish) {
  if (analyzerRegistered_ == wish) return;
  auto registry = GetHostService<IpwRecordingService>(Manager(), services::kRecording);
  if (wish) {
    if (registry && analyzer_) {
      SafeCallCheck(registry->Register(analyzer_.Get()));
      analyzerRegistered_ = true;
    }
  } else {
    // Cleared before the host is asked, so a failing Remove does not leave the analyzer marked as
    // registered.
    analyzerRegistered_ = false;
    if (registry && analyzer_) SafeCallCheck(registry->Remove(analyzer_.Get()));
  }
}

// ---- Flash local connection and actions ------------------------------------------------------

void TpwWebTestingPlugin::StartFlashConnection() {
  if (!parts_.makeFlashConnection) return;
  ComPtr<IpwHostInformation> information;
  SafeCallCheck(Manager()->GetInformation(information.Put()));
  // The major version serves as the instance number: host version 15.2 gives instance 15, and a
  // host without an information object gives 0.
  std::int32_t major = 0;
  if (information) SafeCallCheck(information->GetMajorVersion(&major));
  flashConnection_ = parts_.makeFlashConnection(major);
}

HRESULT TpwWebTestingPlugin::RegisterActions() {
  return SafeCall([&] { RegisterDynamicIdActions(Manager(), keys::kWebTestingPlugin); });
}

HRESULT TpwWebTestingPlugin::GetActionCount(std::int32_t* count) {
  return SafeCall([&] {
    CheckOut(count);
    *count = GetDynamicIdActionCount();
  });
}

HRESULT TpwWebTestingPlugin::GetActionId(std::int32_t index, GUID* key) {
  return SafeCall([&] {
    CheckOut(key);
    *key = GetDynamicIdActionId(index);
  });
}

HRESULT TpwWebTestingPlugin::ExecuteAction(IpwAction* action, const VARIANT& param, GUID* result, std::int32_t* code) {
  return SafeCall([&] {
    CheckOut(code);
    if (!action) throw EOleSysError(u"No action", E_INVALIDARG);
    *code = ExecuteDynamicIdAction(Manager(), action, param, result);
  });
}

HRESULT TpwWebTestingPlugin::UpdateAction(IpwAction* action) {
  return SafeCall([&] {
    if (!action) throw EOleSysError(u"No action", E_INVALIDARG);
    UpdateDynamicIdAction(Manager(), action);
  });
}

// ---- Warning option -------------------------------------------------------------------------

HRESULT TpwWebTestingPlugin::GetWarningOptionCount(std::int32_t* count) {
  return SafeCall([&] { SetOutValue(count, 1); });
}
HRESULT TpwWebTestingPlugin::GetOptionKey(std::int32_t, GUID* key) {
  return SafeCall([&] { SetOutValue(key, kAppNotPreparedWarningKey); });
}
HRESULT TpwWebTestingPlugin::GetOptionName(std::int32_t, BSTR* name) {
  return SafeCall([&] { SetOut(name, kAppNotPreparedWarningCaption); });
}
HRESULT TpwWebTestingPlugin::GetOptionDescription(std::int32_t, BSTR* description) {
  return SafeCall([&] { SetOut(description, kAppNotPreparedWarningDescription); });
}

// ---- Builders -------------------------------------------------------------------------------

HRESULT TpwWebTestingPlugin::GetBuilder(std::int32_t index, IpwSysNodeBuilder** builder) {
  return SafeCall([&] {
    CheckOut(builder);
    IcvBaseManager* manager = Manager();
    ComPtr<IpwSysNodeBuilder> made;
    switch (index) {
      case 0: made = MakeObject<TpwWebElementExtenderBuilder>(manager).Get(); break;
      case 1: made = MakeObject<TpwWebWindow>(manager).Get(); break;
      case 2: made = MakeObject<TpwWebProcess>(manager).Get(); break;
      case 3: {
        auto sys = GetHostService<IpwSysManager>(manager, services::kSysManager);
        GUID key{};
        // This builder gets a fresh key on every call, unlike case 4, whose key is a constant.
        OleCheck(CreateGuid(key));
        made = MakeObject<TpwOpenAppContextTableBuilder>(sys.Get(), key, kContextTableKind).Get();
        break;
      }
      case 4: {
        auto sys = GetHostService<IpwSysManager>(manager, services::kSysManager);
        made = MakeObject<TpwOpenAppSysBuilder>(sys.Get(), kSysBuilderKey, kinds::kSysNodeBuilder).Get();
        break;
      }
      default: return;  // the out value stays as it was
    }
    // The old value is released only after the new builder was made, so a failure above leaves the
    // caller's pointer untouched.
    if (*builder) (*builder)->Release();
    *builder = made.Detach();
  });
}

HRESULT TpwWebTestingPlugin::BuilderProviderOperation7(IUnknown** object) {
  return SafeCall([&] {
    CheckOut(object);
    if (*object) (*object)->Release();
    *object = nullptr;
  });
}

// ---- Object type ----------------------------------------------------------------------------

HRESULT TpwWebTestingPlugin::GetTypeKey(GUID* key) {
  return SafeCall([&] { SetOutValue(key, kinds::kWebElement); });
}
HRESULT TpwWebTestingPlugin::GetTypeName(BSTR* name) {
  return SafeCall([&] { SetOut(name, u"NativeWebObject"); });
}
HRESULT TpwWebTestingPlugin::GetOrder(std::int32_t* order) {
  return SafeCall([&] { SetOutValue(order, 1); });
}
HRESULT TpwWebTestingPlugin::GetTag(std::int32_t* tag) {
  return SafeCall([&] { SetOutValue(tag, tag_); });
}
HRESULT TpwWebTestingPlugin::SetTag(std::int32_t tag) {
  tag_ = tag;
  return S_OK;
}
HRESULT TpwWebTestingPlugin::GetBitmap(std::int32_t* bitmap) {
  return SafeCall([&] {
    CheckOut(bitmap);
    // Guards the page icon, which GetKindBitmap fills and reads too, so that two threads do not
    // both load it and lose one handle.
    std::lock_guard guard(bitmapLock_);
    if (!pageIcon_) pageIcon_ = LoadModuleBitmap("WEB_PAGE_ICON");
    *bitmap = pageIcon_;
  });
}

// The index is not read, since the list has a single item. The cast names one interface because
// the class reaches IUnknown through many bases; the caller receives its own reference.
VARIANT_BOOL TpwWebTestingPlugin::GetItem(std::int32_t, IUnknown** item) {
  if (!item) return VARIANT_FALSE;
  *item = static_cast<IpwObjectTypeDescriptor*>(this);
  (*item)->AddRef();
  return VARIANT_TRUE;
}

// ---- Object kinds and waits -----------------------------------------------------------------

HRESULT TpwWebTestingPlugin::GetKindBitmap(BSTR kindName, std::int32_t* bitmap) {
  return SafeCall([&] {
    CheckOut(bitmap);
    const WideStringView name = BstrView(kindName);
    std::lock_guard guard(bitmapLock_);
    // Same order as kKindBitmaps; the index of the matching row picks the slot.
    HBITMAP* cache[] = {&flexBitmap_, &airBitmap_, &flashBitmap_};
    for (std::size_t i = 0; i < std::size(kKindBitmaps); ++i) {
      if (!SameTextIgnoringCase(name, kKindBitmaps[i].kind)) continue;
      // Load and count happen together. For "FlashObject" the third row matches regardless of
      // case, flashBitmap_ is filled and the Flash counter goes up by 1; the next such call finds
      // the slot filled and counts nothing.
      if (!*cache[i]) {
        *cache[i] = LoadModuleBitmap(kKindBitmaps[i].resource);
        auto& counters = UsageCounters();
        try {
          if (counters.registerCounter) counters.registerCounter(kKindBitmaps[i].counterKey, kKindBitmaps[i].counter);
          if (counters.increment) counters.increment(kKindBitmaps[i].counterKey, 1);
        } catch (...) {  // counters failing are ignored
        }
      }
      *bitmap = *cache[i];
      return;
    }
    // No row matched, so the kind shares the page icon with GetBitmap.
    if (!pageIcon_) pageIcon_ = LoadModuleBitmap("WEB_PAGE_ICON");
    *bitmap = pageIcon_;
  });
}

// Chooses the wait for an object by its kind and then by its window class or web name. The result
// is cleared first, so the caller must pass an initialized variant. The answer is built aside and
// stored only on success; a failure inside or no match returns false with the result empty.
VARIANT_BOOL TpwWebTestingPlugin::GetCallInformation(IpwObjectCallInfoRequest* info, VARIANT* result) {
  if (result) VariantClear(result);
  if (!info || !result) return VARIANT_FALSE;
  OleVariant answer;
  HRESULT hr = SafeCall([&] {
    GUID kind{};
    SafeCallCheck(info->GetTypeKey(&kind));
    if (kind == kinds::kProcessNode) return;
    ComPtr<IUnknown> object;
    if (kind == kinds::kWindowNode) {
      SafeCallCheck(info->GetObjectOfKind(kind, object.Put()));
      auto window = QueryAs<IpwWindowObjectInfo>(object.Get());
      if (!window) return;
      BString className;
      SafeCallCheck(window->GetWndClass(className.Put()));
      // Only this window class gets the page wait; other windows end with no answer.
      if (SameTextIgnoringCase(className.View(), u"Internet Explorer_Server")) {
        auto wait = MakeObject<TpwWaitPageObject>();
        answer = OleVariant(static_cast<IDispatch*>(wait.Get()));
      }
      return;
    }
    // The kind is tested before the object is requested, so unrelated kinds cost no further host
    // calls.
    if (std::find(std::begin(kWebObjectKinds), std::end(kWebObjectKinds), kind) == std::end(kWebObjectKinds)) return;
    SafeCallCheck(info->GetObjectOfKind(kind, object.Put()));
    auto element = QueryAs<IpwTabContext>(object.Get());
    if (!element) return;
    ComPtr<IUnknown> native;
    SafeCallCheck(element->GetObjectContext(native.Put()));
    const WideString name = WebObjectName(native.Get());
    if (SameTextIgnoringCase(name, u"page")) {
      std::vector<OleVariant> waits;
      // These four waits take no parameter and are returned together as one array, while the other
      // branches return a single wait.
      for (const char16_t* n : {u"Alert", u"Confirm", u"Prompt", u"Login"}) waits.push_back(ItemWait(n, true));
      answer = VariantArrayOf(waits);
    } else if (SameTextIgnoringCase(name, u"all")) {
      answer = ItemWait(u"Item", false);
    } else if (SameTextIgnoringCase(name, u"frames") || SameTextIgnoringCase(name, u"frame")) {
      answer = ItemWait(u"Frame", false);
    } else if (!name.empty() && (treeModel_ == 0 || treeModel_ == 2)) {
      answer = ItemWait(u"Item", false);
    }
  });
  if (Failed(hr) || answer.Ptr()->vt == VT_EMPTY) return VARIANT_FALSE;
  *result = answer.Detach();
  return VARIANT_TRUE;
}

// ---- Runtime objects ------------------------------------------------------------------------

HRESULT TpwWebTestingPlugin::GetObjectItem(std::int32_t index, BSTR* name, IUnknown** object, VARIANT_BOOL* first,
                                           VARIANT_BOOL* second) {
  return SafeCall([&] {
    if (!name || !object || !first || !second) OleError(E_POINTER);
    // Outside 0 to 3 only the second flag is set; the name, the object and the first flag stay as
    // the caller left them.
    if (index < 0 || index > 3) {
      *second = VARIANT_TRUE;
      return;
    }
    // The order must match kSettingsObjectNames, because one index selects both name and object.
    // Before RegisterPage has run the entries are null, and the name is then returned with a null
    // object.
    IUnknown* objects[] = {objects_.web.Get(), objects_.ieSettings.Get(), objects_.ieZoneSettings.Get(),
                           objects_.flashSettings.Get()};
    // The old name is freed here, so the caller must pass null or a string it owns.
    SysFreeString(*name);
    *name = nullptr;
    SetOut(name, kSettingsObjectNames[index]);
    // Releasing first is fine even when the caller passes back the same object, because objects_
    // holds a reference of its own.
    if (*object) (*object)->Release();
    *object = objects[index];
    if (*object) (*object)->AddRef();
    *first = VARIANT_TRUE;
    *second = VARIANT_TRUE;
  });
}

// ---- Events ---------------------------------------------------------------------------------

HRESULT TpwWebTestingPlugin::GetName(BSTR* name) {
  return SafeCall([&] { SetOut(name, u"TpwWebTestingPlugin"); });
}
// Must agree with GetItem below, which answers indexes 0 and 1.
HRESULT TpwWebTestingPlugin::GetSubscriptionCount(std::int32_t* count) {
  return SafeCall([&] { SetOutValue(count, 2); });
}
HRESULT TpwWebTestingPlugin::GetItem(std::int32_t index, GUID* eventIid, std::int32_t* value) {
  return SafeCall([&] {
    if (!eventIid || !value) OleError(E_POINTER);
    if (index == 0) *eventIid = kTestEngineEventsIid;
    else if (index == 1) *eventIid = kHostEventsSubscriptionItem;
    else return;  // other indexes leave the record
    *value = 0;
  });
}

HRESULT TpwWebTestingPlugin::OnEvent(std::int32_t eventId, const VARIANT& param) {
  return SafeCall([&] {
    // Value 3 means a test item starts here but a run starts in OnEvent2; the two methods number
    // their events separately.
    if (eventId != kEngineTestItemStarts || !settings_) return;
    // Only a plain IUnknown or IDispatch variant carries an object; by-reference and other types
    // count as none.
    IUnknown* unknown = param.vt == VT_UNKNOWN    ? param.punkVal
                        : param.vt == VT_DISPATCH ? static_cast<IUnknown*>(param.pdispVal)
                                                  : nullptr;
    auto object = QueryAs<IpwTestEngineEventObject>(unknown);
    if (!object) return;
    GUID type{};
    SafeCallCheck(object->GetTypeKey(&type));
    if (std::find(std::begin(kCheckedTestItemTypes), std::end(kCheckedTestItemTypes), type) ==
        std::end(kCheckedTestItemTypes))
      return;
    GUID item{};
    SafeCallCheck(object->GetItemKey(&item));
    settings_->TreeModelCheck(kEngineTestItemStarts, item);
  });
}

// Counts overlapping runs so that only the outermost pair touches the provider. With start, start,
// end, end the count goes 1, 2, 1, 0: the delivery rule is applied at the first start and Stop is
// called at the last end.
HRESULT TpwWebTestingPlugin::OnEvent2(std::int32_t state) {
  return SafeCall([&] {
    if (state == kEngineRunStarts) {
      if (activeRuns_.load() == 0) ApplyDeliveryRule(CurrentProject());
      ++activeRuns_;
    } else if (state == kEngineRunEnds) {
      // An end without a start is ignored: the count never drops below 0.
      std::int32_t runs = activeRuns_.load();
      // A failed exchange reloads runs, so the loop retries with the current count and gives up at
      // 0. Afterwards runs holds the count before this call's decrement, or 0 if there was nothing
      // to take away.
      while (runs > 0 && !activeRuns_.compare_exchange_weak(runs, runs - 1)) {
      }
      // A value of 1 means this call ended the last run. An ignored end leaves 0 and does not
      // reach Stop.
      if (runs == 1 && eventProvider_) SafeCallCheck(eventProvider_->Stop());
      // Happens at each end event, also while other runs are still active.
      if (settings_) settings_->ClearReportedItems();
    } else if (state == kEngineTreeModelCheck) {
      if (settings_) settings_->TreeModelCheck(kEngineTreeModelCheck, GUID_NULL);
    }
  });
}

HRESULT TpwWebTestingPlugin::NodeChanged(IUnknown* node) {
  return SafeCall([&] {
    // A node that offers no settings source leaves GUID_NULL, which ProjectHandlesWebEvents reads
    // as the default project.
    GUID project{};
    if (auto source = QueryAs<IpwNodeSettingsSource>(node)) SafeCallCheck(source->GetProjectKey(&project));
    {
      // A GUID is too large to be written in one step, so the lock keeps CurrentProject from
      // reading half of an old and half of a new key. It is let go before the delivery rule calls
      // into the host.
      std::lock_guard guard(projectLock_);
      currentProject_ = project;
    }
    // With no run active the project is only remembered; the next first start applies the rule to
    // it.
    if (activeRuns_.load() >= 1) ApplyDeliveryRule(project);
  });
}

// ---- Settings -------------------------------------------------------------------------------

HRESULT TpwWebTestingPlugin::RegisterPage(IpwSettingsGroup* group) {
  return SafeCall([&] {
    if (!settings_) OleError(E_UNEXPECTED);
    // A second build adds the validator once more: the first is withdrawn, so one withdrawal
    // always leaves none behind (the host's list holds a reference to the plug-in).
    if (validatorAdded_) settings_->RemoveValidator(Validator());
    // Stays false until BuildSettings has returned, so a failed build is not recorded as having
    // added the validator.
    validatorAdded_ = false;
    settings_->BuildSettings(group, Validator());
    validatorAdded_ = true;
    // Keeps the runtime objects the build produced; GetObjectItem serves them from here until
    // DoFinalize clears them.
    objects_ = settings_->Objects();
  });
}

// Withdraws the validator but keeps the settings, so RegisterPage can add it again. The flag makes
// a repeated call harmless, and DoFinalize then skips its own withdrawal.
void TpwWebTestingPlugin::Unused5() {
  (void)SafeCall([&] {
    if (settings_ && validatorAdded_) settings_->RemoveValidator(Validator());
    validatorAdded_ = false;
  });
}

// The proposed value is not read; the setting itself is passed on. Without a manager the call
// succeeds and does nothing.
HRESULT TpwWebTestingPlugin::ValidateSetting(IpwSetting* setting, const VARIANT&) {
  return SafeCall([&] {
    if (IcvBaseManager* manager = Manager()) DynamicIdSettingChanged(manager, setting);
  });
}

void TpwWebTestingPlugin::SetSettingsGroup(IpwSetting* setting, const GUID& ownerKey) {
  (void)SafeCall([&] {
    if (settings_) settings_->SettingLoaded(setting, ownerKey);
    // Must follow the forwarding call, since it reads back what the settings object made of the
    // loaded value.
    SyncFromSettings();
  });
}

void TpwWebTestingPlugin::SettingChanged(IpwSetting* setting, const GUID& ownerKey) {
  (void)SafeCall([&] {
    if (settings_) settings_->SettingChanged(setting, ownerKey);
    SyncFromSettings();
  });
}

// Overwrites both fields, so a model given through SetTreeModel lasts only until the next setting
// is loaded or changed.
void TpwWebTestingPlugin::SyncFromSettings() {
  if (!settings_) return;
  treeModel_ = static_cast<std::uint8_t>(settings_->TreeModel());
  legacyFeatures_ = settings_->Legacy();
}

// ---- Browser hook ---------------------------------------------------------------------------

HRESULT TpwWebTestingPlugin::IsProcessSupported(IpwProcess* process, VARIANT_BOOL* supported) {
  // The answer is set to false before the host is asked, so a failure in the check does not leave
  // an old value behind. IsTargetProcess does the same, with the caller's module list as an extra
  // input.
  return SafeCall([&] {
    *CheckOut(supported) = VARIANT_FALSE;
    *supported = ToWordBool(IsBrowserHookProcessOf(Manager(), process));
  });
}

HRESULT TpwWebTestingPlugin::IsTargetProcess(IpwProcess* process, IpwModuleList* modules, VARIANT_BOOL* supported) {
  return SafeCall([&] {
    *CheckOut(supported) = VARIANT_FALSE;
    *supported = ToWordBool(IsBrowserHookProcessOf(Manager(), process, modules));
  });
}

HRESULT TpwWebTestingPlugin::InstallHook(IpwProcess* process) {
  return SafeCall([&] {
    // The hook is installed from the current settings, so the call is refused with E_UNEXPECTED
    // while there are none. RemoveHook needs only the process.
    if (!settings_) OleError(E_UNEXPECTED);
    InstallBrowserHook(process, Manager(), *settings_);
  });
}

HRESULT TpwWebTestingPlugin::RemoveHook(IpwProcess* process) {
  return SafeCall([&] { RemoveBrowserHook(process); });
}

// Returns a copy made under the lock, so the caller can use it while NodeChanged stores another
// project.
GUID TpwWebTestingPlugin::CurrentProject() const {
  std::lock_guard guard(projectLock_);
  return currentProject_;
}

// Evaluates the project afresh on each call and keeps no record of the last outcome. A node change
// during a run can therefore call Start on a provider already started, or Stop on one already
// stopped, and the provider has to accept both.
void TpwWebTestingPlugin::ApplyDeliveryRule(const GUID& projectKey) {
  if (!eventProvider_) return;
  if (ProjectHandlesWebEvents(Manager(), projectKey)) SafeCallCheck(eventProvider_->Start());
  else SafeCallCheck(eventProvider_->Stop());
}

}  // namespace pw::web
