/*
 * Runs the two web checkpoint wizards and turns their finished data into a project element and a
 * code object. One class serves both kinds: kind_ picks the texts, the wizard data and the element
 * type. The create calls build the data, test the stores, run the wizard and end in MakeItem;
 * CreateItem enters at MakeItem directly with data the caller supplies. Inner methods raise or
 * return nil, and the interface methods wrap them in SafeCallBoundary to answer an HRESULT.
 */
#include "checkpoints/checkpoint_factories.h"

#include "checkpoints/checkpoint_commands.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/automation/out_params.h"
#include "platform/rtl/exceptions.h"
#include "project/container/child_items.h"
#include "project/container/item_helpers.h"
#include "project/nodes/project_helpers.h"

namespace pw::checkpoints {

namespace {

// The hint texts are kept as the host shows them: two double blanks in the accessibility hint,
// and the comparison hint's "Сomparison" beginning with U+0421.
const TCheckpointFactoryTexts kAccTexts{
    kWebAccessibilityFactoryKey,
    u"Web Accessibility",
    u"A WebAccessibility element of the WebTesting collection.",
    u"Create Web Accessibility Checkpoint",
    u"Displays the Create Web  Accessibility Checkpoint dialog that creates a new WebAccessibility project element "
    u"and  generates code for verifying web pages.",
    u"Create Web Accessibility Checkpoint",
    9530,
    u"ICON_WEBACC"};
const TCheckpointFactoryTexts kCmpTexts{
    kWebCompareFactoryKey,
    u"Web Comparison",
    u"A WebComparison element of the WebTesting collection.",
    u"Create Web Comparison Checkpoint",
    u"Displays the Create Web \u0421omparison Checkpoint dialog that creates a new WebComparison project element and "
    u"generates code for comparing web pages.",
    u"Create Web Comparison Checkpoint",
    9531,
    u"ICON_WEBCMP"};

// Why the wizard's element was not made, for the error its creation raises (the caller shows it).
WideString NotMadeText(WideStringView name, const std::vector<WideString>& reasons) {
  // Each reason follows after one blank: the name "Home" with the reasons "A." and "B." gives: The
  // element "Home" was not made. A. B.
  WideString text = u"The element \"" + WideString(name) + u"\" was not made.";
  for (const auto& reason : reasons) text += u" " + reason;
  return text;
}

}  // namespace

// Any kind but Accessibility gets the comparison texts. The reference is to a constant of this
// module, so it stays valid after the call.
const TCheckpointFactoryTexts& FactoryTexts(TWebWizardKind kind) {
  return kind == TWebWizardKind::Accessibility ? kAccTexts : kCmpTexts;
}

ComPtr<IUnknown> CreateWebCheckpointFactory(IcvBaseManager* manager, std::int32_t index) {
  if (index == 0) return MakeObject<TpwWebAccCheckpointFactory>(manager)->Identity();
  if (index == 1) return MakeObject<TpwWebCompareCheckpointFactory>(manager)->Identity();
  return nullptr;
}

// This and the getters below depend on nothing but kind_, so the host may call them in any order
// and before any wizard has run.
HRESULT TpwWebCheckpointFactory::GetKey(GUID* key) {
  return SafeCallBoundary([&] { SetOutValue(key, FactoryTexts(kind_).key); });
}
HRESULT TpwWebCheckpointFactory::GetName(BSTR* text) {
  return SafeCallBoundary([&] { SetOut(text, FactoryTexts(kind_).name); });
}
HRESULT TpwWebCheckpointFactory::GetDescription(BSTR* text) {
  return SafeCallBoundary([&] { SetOut(text, FactoryTexts(kind_).description); });
}
HRESULT TpwWebCheckpointFactory::GetCommandCaption(BSTR* text) {
  return SafeCallBoundary([&] { SetOut(text, FactoryTexts(kind_).caption); });
}
HRESULT TpwWebCheckpointFactory::GetCommandHint(BSTR* text) {
  return SafeCallBoundary([&] { SetOut(text, FactoryTexts(kind_).hint); });
}
HRESULT TpwWebCheckpointFactory::GetSecondCaption(BSTR* text) {
  return SafeCallBoundary([&] { SetOut(text, FactoryTexts(kind_).secondCaption); });
}
HRESULT TpwWebCheckpointFactory::GetIdentifier(std::int32_t* value) {
  return SafeCallBoundary([&] { SetOutValue(value, FactoryTexts(kind_).identifier); });
}
HRESULT TpwWebCheckpointFactory::GetIcon(std::int32_t* instance, BSTR* resourceName, VARIANT_BOOL* result) {
  return SafeCallBoundary([&] {
    // The module's resources are one table of this process: the name finds the icon.
    SetOutValue(instance, 0);
    SetOut(resourceName, FactoryTexts(kind_).icon);
    SetOutBool(result, true);
  });
}

// Makes new data on each call, so two wizards never share their fields. A nil context skips the
// filling and leaves the data as its maker set it up.
ComPtr<IpwWebCheckpointData> TpwWebCheckpointFactory::NewWizardData(IUnknown* context) {
  ComPtr<IpwWebCheckpointData> data;
  if (kind_ == TWebWizardKind::Accessibility)
    data = CastHostObject<IpwWebCheckpointData>(CreateAccessibilityWizardData(manager_.Get())->Identity());
  else data = CastHostObject<IpwWebCheckpointData>(CreateComparisonWizardData(manager_.Get())->Identity());
  if (context) FillWizardDataFromContext(manager_.Get(), data.Get(), context);
  return data;
}

// Nil has two meanings here: the user cancelled, or MakeItem stopped without an error. A failure
// to make the element is raised instead.
ComPtr<IUnknown> TpwWebCheckpointFactory::Create(IUnknown* second, VARIANT_BOOL* useExisting) {
  auto data = NewWizardData(second);
  // What would refuse the element at the end refuses the wizard before the user fills it.
  if (auto project = DataProject(data.Get()))
    if (const auto fault = CheckpointStoresFault(manager_.Get(), project.Get())) throw EOleSysError(*fault, E_FAIL);
  // Leaves before useExisting is touched; the flag is written only once MakeItem has returned,
  // also when that returned nil.
  if (!RunWebCheckpointWizard(manager_.Get(), kind_, data.Get())) return nullptr;
  auto code = MakeItem(data.Get());
  if (useExisting) *useExisting = data->GetUseExisting();
  return code;
}

// Passes no context to Create, so this wizard starts with fresh data; CreateCheckpointEx is the
// way to start one from a context.
HRESULT TpwWebCheckpointFactory::CreateCheckpoint(IUnknown*, VARIANT_BOOL* useExisting, IUnknown** code) {
  return SafeCallBoundary([&] {
    // The out pointer is checked first, because the result is written straight through it after
    // the user has gone through the wizard.
    CheckOut(code);
    *code = Create(nullptr, useExisting).Detach();
  });
}

// The context comes from the second argument. There is no reuse flag in this call, so Create gets
// nullptr for it and skips that write.
HRESULT TpwWebCheckpointFactory::CreateCheckpointEx(IUnknown*, IUnknown* second, IUnknown** code) {
  return SafeCallBoundary([&] {
    CheckOut(code);
    *code = Create(second, nullptr).Detach();
  });
}

HRESULT TpwWebCheckpointFactory::CanCreate(IUnknown* context, VARIANT_BOOL* result) {
  // Any context is taken: an accepted one fills the data, any other starts the wizard fresh.
  return SafeCallBoundary([&] {
    // The data is built only to be dropped. The answer true is reached when building and filling
    // raise nothing; otherwise the call fails.
    NewWizardData(context);
    SetOutBool(result, true);
  });
}

HRESULT TpwWebCheckpointFactory::CreateWizardData(IUnknown* argument, IUnknown** data) {
  return SafeCallBoundary([&] { SetOut(data, ComPtr<IUnknown>(NewWizardData(argument).Get())); });
}

HRESULT TpwWebCheckpointFactory::CreateStepProvider(IUnknown* owner, IUnknown* data, IUnknown** provider) {
  return SafeCallBoundary([&] {
    // The cast names the wizard data interface of this factory's own kind before going to the
    // common one. Both branches are wrapped in the same ComPtr type because the conditional
    // operator needs one common type.
    auto web = kind_ == TWebWizardKind::Accessibility
                   ? ComPtr<IpwWebCheckpointData>(CastHostObject<IpwWebAccessibilityWizardData>(data).Get())
                   : ComPtr<IpwWebCheckpointData>(CastHostObject<IpwWebComparisonCheckpointWizardData>(data).Get());
    auto made = CreateWebStepProvider(manager_.Get(), kind_, owner, web.Get());
    SetOut(provider, ComPtr<IUnknown>(static_cast<IcvRTDDWizardStep*>(made.Get())));
  });
}

HRESULT TpwWebCheckpointFactory::CreateItem(IUnknown* data, IUnknown** code) {
  return SafeCallBoundary([&] {
    // Same cast by kind as in CreateStepProvider. No wizard runs here and the stores are not
    // tested beforehand, so trouble with them shows up only as an error from MakeItem.
    auto web = kind_ == TWebWizardKind::Accessibility
                   ? ComPtr<IpwWebCheckpointData>(CastHostObject<IpwWebAccessibilityWizardData>(data).Get())
                   : ComPtr<IpwWebCheckpointData>(CastHostObject<IpwWebComparisonCheckpointWizardData>(data).Get());
    SetOut(code, MakeItem(web.Get()));
  });
}

// Returns nil when the node may not be changed, when a new element's name is taken, or when the
// element to reuse is not found. Raises with the collected reasons when a level cannot be made.
ComPtr<IUnknown> TpwWebCheckpointFactory::MakeItem(IpwWebCheckpointData* data) {
  const WideString name = DataElementName(data);
  auto project = DataProject(data);
  // The node asked about is the lowest one that exists already: for a first checkpoint that can be
  // the project itself, for a reused element the element.
  auto node = FindDeepestCheckpointNode(project.Get(), kWebTestingCollectionType, name);
  auto registry = GetHostService<IpwProjectNodeRegistry>(manager_.Get(), services::kNodeRegistry);
  // Without a registry the question is skipped and the work goes on; the guard below then has
  // nothing to call.
  if (registry) {
    // Starts as false, so an answer the registry leaves unset counts as a refusal.
    VARIANT_BOOL allowed = VARIANT_FALSE;
    SafeCallCheck(registry->CanEdit(node.Get(), &allowed));
    // Returns before the guard exists, so a refused edit is not followed by the closing call.
    if (!allowed) return nullptr;
  }
  // Done, whatever happens below.
  struct Done {
    // Plain pointers suffice: the guard is declared after the registry and node holders, so it is
    // destroyed before they let go.
    IpwProjectNodeRegistry* registry;
    IpwProjectNode* node;
    // A destructor makes the closing call on every way out from here on: a normal return, an early
    // nil and an exception.
    ~Done() {
      if (registry) registry->BeginEdit(node);
    }
  } done{registry.Get(), node.Get()};
  std::vector<WideString> reasons;
  auto stores =
      project::FindOrMakeChildItem(manager_.Get(), project.Get(), keys::kStoresItemType, {}, reasons, project.Get());
  // Thrown at once, since the next level needs this node as its parent.
  if (!stores) throw EOleSysError(NotMadeText(name, reasons), E_FAIL);
  auto collection =
      project::FindOrMakeChildItem(manager_.Get(), stores.Get(), kWebTestingCollectionType, {}, reasons, project.Get());
  if (!collection) throw EOleSysError(NotMadeText(name, reasons), E_FAIL);
  ComPtr<IpwProjectNode> element;
  // Decides between two strict cases: a new element must not find its name taken, and a reused one
  // must be there already; neither falls back to the other.
  if (!data->GetUseExisting()) {
    const GUID type = kind_ == TWebWizardKind::Accessibility ? kWebAccessibilityType : kWebComparisonType;
    // Made new, never looked up by name: a name taken ignoring case would give the old element.
    if (project::FindChildItemByName(collection.Get(), name)) return nullptr;
    element = project::FindOrMakeChildItem(manager_.Get(), collection.Get(), type, name, reasons, project.Get());
    if (!element) throw EOleSysError(NotMadeText(name, reasons), E_FAIL);
    // The wizard's fields go into the element before WriteData, which would otherwise write it
    // without them.
    WriteWizardData(data, element.Get());
    // An element without IpwEditItem skips this step; a failed write raises, and no code object is
    // returned.
    if (auto edit = QueryAs<IpwEditItem>(element.Get())) SafeCallCheck(edit->WriteData());
  } else {
    // Lookup only: nothing is made and the element's stored data is left as it is; the wizard data
    // goes just to the code object.
    element = project::FindChildItemByName(collection.Get(), name);
    if (!element) return nullptr;
  }
  return MakeObject<TpwWebProjectItemCheckpoint>(manager_.Get(), element.Get(), data)->Identity();
}

}  // namespace pw::checkpoints
