/*
 * Drives a two-page wizard that sets up a web checkpoint and turns its answers into a project
 * element and a script call. RunWebCheckpointWizard creates the wizard, hands it the data and adds
 * a step provider, whose base part handles the picked page while the derived part handles the
 * options. The wizard data is the state shared between these stages: an editing context may fill
 * it first, the pages update it as they are left forward, and WriteWizardData and
 * TpwWebProjectItemCheckpoint read it. The picked node itself stays in the provider, because a
 * comparison may need to read that page again.
 */
#include "checkpoints/web_wizards.h"

#include "checkpoints/compare/page_html.h"
#include "checkpoints/ui/highlight.h"
#include "checkpoints/wizard/wizard_frame.h"
#include "core/host/host_settings.h"
#include "core/host/node_names.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "openapps/namemapping/pick.h"
#include "platform/automation/out_params.h"
#include "platform/rtl/strings.h"
#include "platform/ui/forms/control_value.h"
#include "project/container/item_helpers.h"
#include "project/nodes/project_helpers.h"
#include "platform/rtl/update_scope.h"

namespace pw::checkpoints {

using wizard::TcvRTDDWizardPageDesc;
using wizard::TcvRTDDWizardPageEntry;
using wizard::TcvRTDDWizardParam;

namespace {

constexpr const char16_t* kHelpText = u"<A>Learn more about these settings</A>";
// The order is fixed: RegisterPages joins entry 0 to the page-object parameters and entry 1 to the
// Stores parameters. The same holds for kCmpPages.
const TcvRTDDWizardPageDesc kAccPages[] = {
    {kAccessibilityPageObjectPageKey, u"Set up Web Accessibility checkpoint parameters", u"Specify a web page.",
     nullptr, nullptr, 6144, nullptr, kHelpText},
    {wizard::kAccessibilityStoresPageKey, u"Set up Web Accessibility checkpoint parameters",
     u"Specify a Stores element for this checkpoint.", nullptr, nullptr, 6144, nullptr, kHelpText},
};
const TcvRTDDWizardPageDesc kCmpPages[] = {
    {kComparisonPageObjectPageKey, u"Set up Web Comparison checkpoint parameters", u"Specify a web page.", nullptr,
     nullptr, 6145, nullptr, kHelpText},
    {wizard::kComparisonStoresPageKey, u"Set up Web Comparison checkpoint parameters",
     u"Specify a Stores element for this checkpoint.", nullptr, nullptr, 6145, nullptr, kHelpText},
};

// A category of the wizards' providers.
constexpr GUID kWebWizardCategory = MakeGuid("{0F7C2B61-5D4A-4E0B-9C3E-7A1B2C3D4E50}");

const TcvRTDDWizardParam& PageObjectText() { return wizard::GetCheckpointParamTables().pageObject[0]; }
const TcvRTDDWizardParam& PageObjectControl() { return wizard::GetCheckpointParamTables().pageObject[1]; }
const TcvRTDDWizardParam& AccOptions() { return wizard::GetCheckpointParamTables().accessibilityStores[0]; }
const TcvRTDDWizardParam& CmpParam(std::size_t i) { return wizard::GetCheckpointParamTables().comparisonStores[i]; }
// Positions in the comparisonStores table. BuildPages also counts on 1 to 4 following the option
// order of GetOptionValue, shifted by one: kCmpLinks (1) is option 0 and kCmpServer (4) is option
// 3.
enum : std::size_t { kCmpMode = 0, kCmpLinks = 1, kCmpImages = 2, kCmpInputs = 3, kCmpServer = 4 };

// The entries hold pointers into tables, so tables has to stay alive until RegisterWizardPages
// returns.
void RegisterPages(TpwBaseWebCheckpointStepProvider& provider, IUnknown* owner, const TcvRTDDWizardPageDesc* pages) {
  auto tables = wizard::GetCheckpointParamTables();
  const TcvRTDDWizardPageEntry entries[] = {
      {&pages[0], static_cast<std::int32_t>(tables.pageObject.size()), tables.pageObject.data()},
      {&pages[1], static_cast<std::int32_t>(tables.stores.size()), tables.stores.data()},
  };
  wizard::RegisterWizardPages(provider, owner, entries);
}

// The result can be null when the host offers no code model, and callers test for that.
ComPtr<IcvSyntaxManager> SyntaxOf(IcvBaseManager* manager) {
  return GetHostService<IcvSyntaxManager>(manager, services::kSyntax);
}

// A function-local static is built on first use, so the observer can be set from any start-up
// code. Until one is set it is an empty function, which CanLeave tests before calling.
TWebWizardPageObserver& PageObserver() {
  static TWebWizardPageObserver observer;
  return observer;
}

// Gives null both for a null object and for one that is not a syntax element, so callers need a
// single test.
ComPtr<IcvSyntaxElement> ElementOf(IUnknown* object) { return object ? QueryAs<IcvSyntaxElement>(object) : nullptr; }

}  // namespace

void SetWebWizardPageObserver(TWebWizardPageObserver observer) { PageObserver() = std::move(observer); }

// The text is rendered anew on each call, in the language of the given project. It is what the
// wizard shows as the page name, what is stored in the element, and what GetExpression compares
// with the stored page.
WideString RenderPageObject(IcvBaseManager* manager, IpwProjectNode* project, IUnknown* expression) {
  auto element = ElementOf(expression);
  auto syntax = SyntaxOf(manager);
  if (!element || !syntax) return {};
  const GUID language = project::GetProjectLanguage(project, manager);
  BString text;
  SafeCallCheck(syntax->RenderElement(element.Get(), language, text.Put()));
  return WideString(text.View());
}

// The reverse of ModeOf for the three kinds: mode 12 is 4 | 8, so options 0 and 1 are true and
// option 2 is false. Modes 1 and 2 have none of these bits and give false for all three. Option 3
// is the raw retrieval flag, which does not depend on the mode, and an index outside 0 to 3 gives
// false.
VARIANT_BOOL TpwWebComparisonCheckpointWizardData::GetOptionValue(std::int32_t index) {
  bool v = false;
  switch (index) {
    case 0: v = (mode_ & 4) != 0; break;
    case 1: v = (mode_ & 8) != 0; break;
    case 2: v = (mode_ & 16) != 0; break;
    case 3: v = raw_; break;
    default: break;
  }
  return v ? VARIANT_TRUE : VARIANT_FALSE;
}

// The data is given the project that is current at this moment, and page names are later rendered
// in that project's language.
ComPtr<TpwWebAccessiblityCheckpointWizardData> CreateAccessibilityWizardData(IcvBaseManager* manager) {
  return MakeObject<TpwWebAccessiblityCheckpointWizardData>(manager, project::GetCurrentProject(manager).Get());
}

ComPtr<TpwWebComparisonCheckpointWizardData> CreateComparisonWizardData(IcvBaseManager* manager) {
  return MakeObject<TpwWebComparisonCheckpointWizardData>(manager, project::GetCurrentProject(manager).Get());
}

// Accepts a context shaped like WebTesting.NAME.Check(PAGE). The tests come before the first
// setter, so a refused context leaves the data as it was.
bool FillWizardDataFromContext(IcvBaseManager* manager, IpwWebCheckpointData* data, IUnknown* context) {
  auto call = context ? QueryAs<IcvSyntaxCodeInvokeExpression>(context) : nullptr;
  if (!call || !data) return false;
  BString name;
  SafeCallCheck(call->get_Name(name.Put()));
  if (!SameTextIgnoringCase(name.View(), u"Check")) return false;
  ComPtr<IcvSyntaxElement> target;
  SafeCallCheck(call->get_Qualifier(target.Put()));
  auto element = QueryAs<IcvSyntaxCodeInvokeExpression>(target.Get());
  // The qualifier of Check has to be a call itself, since its name is taken as the element's name.
  if (!element || !IsCallNamed(target.Get(), u"WebTesting", {})) return false;
  BString elementName;
  SafeCallCheck(element->get_Name(elementName.Put()));
  if (elementName.View().empty()) return false;
  data->SetUseExisting(VARIANT_TRUE);
  data->SetElementName(elementName.Get());
  ComPtr<IcvSyntaxElement> argument;
  // A call without arguments is still accepted and leaves the page object unset. With one, the
  // same syntax element serves as page object and second expression; GetExpression tries the
  // second expression first, so the argument is written back even when it equals the element's
  // stored page.
  if (GetCallArgument(call.Get(), 0, argument)) {
    data->SetPageObject(argument.Get());
    data->SetSecondExpression(argument.Get());
  }
  return true;
}

// ---- The step providers ----------------------------------------------------------------------

TpwBaseWebCheckpointStepProvider::TpwBaseWebCheckpointStepProvider(IcvBaseManager* manager, IUnknown* owner,
                                                                   IpwWebCheckpointData* data,
                                                                   const GUID& pageObjectPage, const GUID& storesPage)
    : TpwBaseCheckpointStepProvider(manager, owner, data), pageObjectPage_(pageObjectPage), storesPage_(storesPage),
      webData_(data) {
  // The wizard opens on the page-object page also when an existing element is reused.
  SetFirstPage(pageObjectPage);
}

// The picker is created without an owner, so the provider has to delete it. This covers a provider
// destroyed without ReleaseSettings; after ReleaseSettings the pointer is null and the delete does
// nothing.
TpwBaseWebCheckpointStepProvider::~TpwBaseWebCheckpointStepProvider() { delete picker_; }

// The path is page object, then Stores, then the end: GUID_NULL says that no page follows.
GUID TpwBaseWebCheckpointStepProvider::GetNextPage() {
  return CurrentPage() == pageObjectPage_ ? storesPage_ : GUID_NULL;
}

// Finish is offered on the Stores page alone, so the options are copied and checked by CanLeave
// before the wizard can finish.
HRESULT TpwBaseWebCheckpointStepProvider::CanFinish(VARIANT_BOOL* result) {
  return SafeCallBoundary([&] { SetOutBool(result, CurrentPage() == storesPage_); });
}

// Tests the expression object and not its text, so the placeholder shown by RefreshPageName does
// not count as a page.
bool TpwBaseWebCheckpointStepProvider::CheckPageObjectPage() {
  ComPtr<IUnknown> page;
  webData_->GetPageObject(page.Put());
  if (page) return true;
  ShowParamError(PageObjectText(), kPageNotSpecifiedText, 0);
  return false;
}

// The base class decides first, and its refusal skips everything here. Only Next and Finish
// validate and copy; for any other reason the base's answer stands and the data is not touched.
HRESULT TpwBaseWebCheckpointStepProvider::CanLeave(std::int32_t reason, VARIANT_BOOL* result) {
  return SafeCallBoundary([&] {
    VARIANT_BOOL base = VARIANT_TRUE;
    SafeCallCheck(TpwBaseCheckpointStepProvider::CanLeave(reason, &base));
    bool ok = base != 0;
    // The observer runs before validation, so it also sees a page that is then refused.
    if (ok && (reason == wizard::kLeaveNext || reason == wizard::kLeaveFinish) && PageObserver()) {
      std::int32_t window = 0;
      if (auto frame = QueryAs<IcvRTDDWizardEx>(Owner()); frame && Succeeded(frame->GetWindowHandle(&window)))
        PageObserver()(
            static_cast<HWND>(static_cast<std::uint32_t>(window)),
            CurrentPage() == storesPage_ ? u"Specify a Stores element for this checkpoint." : u"Specify a web page.");
    }
    if (ok && (reason == wizard::kLeaveNext || reason == wizard::kLeaveFinish)) {
      if (CurrentPage() == storesPage_) {
        // CopyOptions has to come first: it has no result, and the comparison provider reports bad
        // options through a flag that its ApplyStoresPage reads.
        CopyOptions();
        ok = ApplyStoresPage();
      } else if (CurrentPage() == pageObjectPage_) {
        ok = CheckPageObjectPage();
      }
    }
    SetOutBool(result, ok);
  });
}

// The placeholder goes into the setting only. The data keeps returning an empty name while there
// is no page object.
void TpwBaseWebCheckpointStepProvider::RefreshPageName() {
  BString name;
  webData_->GetPageObjectName(name.Put());
  SetParam(PageObjectText(), OleVariant(name.View().empty() ? WideString(kNoPageObjectText) : WideString(name.View())));
}

HRESULT TpwBaseWebCheckpointStepProvider::DeclareSettings(IUnknown* owner) {
  return SafeCallBoundary([&] {
    SafeCallCheck(TpwBaseCheckpointStepProvider::DeclareSettings(owner));
    // Settings can be declared again without a release between, so an earlier picker is deleted
    // first. The callback below captures this, which is sound because the provider deletes the
    // picker no later than in its own destructor.
    delete picker_;
    picker_ = new TpwWebPagePicker(nullptr, Manager(), QueryAs<IcvRTDDWizardEx>(Owner()).Get());
    picker_->OnPicked = [this](IpwSysNode* node) { PagePicked(node); };
    SetParam(PageObjectControl(), forms::MakeControlValue(picker_));
    // The page's name is the finder's to set: shown, not typed.
    SetSettingFlag(ParamSetting(PageObjectText()).Get(), kSettingReadOnlyFlag, true);
    // The data may already hold a page from an editing context, and this shows its name at once.
    RefreshPageName();
  });
}

// The picker is the value of one of the settings, so the base's release runs before the control is
// deleted. Clearing the pointer keeps the destructor from deleting it twice.
HRESULT TpwBaseWebCheckpointStepProvider::ReleaseSettings(IUnknown* owner) {
  return SafeCallBoundary([&] {
    SafeCallCheck(TpwBaseCheckpointStepProvider::ReleaseSettings(owner));
    delete picker_;
    picker_ = nullptr;
  });
}

// The node is kept for later reading of the page, while the data gets a syntax expression that
// names it. The name is refreshed after SetPageObject because it is rendered from that expression.
void TpwBaseWebCheckpointStepProvider::PagePicked(IpwSysNode* node) {
  lastPicked_ = node;
  ComPtr<IpwMapSysNodeResult> mapped;
  CreateMapSysNodeResult(Manager(), node, mapped);
  auto name = CreateNodeNameSyntax(node, false, true);
  // A node that cannot be named clears the page object, so an earlier pick does not remain and
  // CheckPageObjectPage refuses to go on.
  webData_->SetPageObject(name ? static_cast<IUnknown*>(name.Get()) : nullptr);
  RefreshPageName();
  HighlightObject(Manager(), node);
}

// Accessibility.

TpwWebAccessibilityCheckpointStepProvider::TpwWebAccessibilityCheckpointStepProvider(IcvBaseManager* manager,
                                                                                     IUnknown* owner,
                                                                                     IpwWebCheckpointData* data)
    : TpwBaseWebCheckpointStepProvider(manager, owner, data, kAccessibilityPageObjectPageKey,
                                       wizard::kAccessibilityStoresPageKey) {}

void TpwWebAccessibilityCheckpointStepProvider::BuildPages(IUnknown* owner) {
  RegisterPages(*this, owner, kAccPages);
  auto item = CastHostObject<IpwSettingsItem>(owner);
  auto setting = wizard::RegisterWizardParam(item.Get(), const_cast<TcvRTDDWizardParam&>(AccOptions()));
  auto table = CastHostObject<IpwTableSetting>(setting.Get());
  auto acc = CastHostObject<IpwWebAccessibilityWizardData>(WebData());
  TUpdateScope update(table.Get());
  SafeCallCheck(table->SetRowCount(static_cast<std::int32_t>(kAccessibilityCheckCount)));
  // Row i stands for check i: column 0 holds its flag and column 1 its caption. CopyOptions reads
  // the flags back by the same row numbers, so the rows have to keep the order of
  // kAccessibilityChecks.
  for (std::size_t i = 0; i < kAccessibilityCheckCount; ++i) {
    const auto row = static_cast<std::int32_t>(i);
    SafeCallCheck(table->SetCell(0, row, OleVariant(acc->GetFlag(row) != 0).Get()));
    SafeCallCheck(table->SetCell(1, row, OleVariant(WideString(kAccessibilityChecks[i].caption)).Get()));
  }
}

bool TpwWebAccessibilityCheckpointStepProvider::AcceptsExistingItem(IpwProjectNode* node) {
  return project::NodeTypeKey(node) == kWebAccessibilityType;
}

// The checks can be edited only for a new element. The base runs first, and the state of the
// options is then set on top of it.
void TpwWebAccessibilityCheckpointStepProvider::UpdateStoresPageState() {
  TpwBaseCheckpointStepProvider::UpdateStoresPageState();
  EnableParam(AccOptions(), BoolParam(StoresParam(kStoresCreateNew)));
}

WideString TpwWebAccessibilityCheckpointStepProvider::GetWizardCaption() {
  return Data()->GetUseExisting() ? u"Edit Web Accessibility Checkpoint" : u"Create Web Accessibility Checkpoint";
}

void TpwWebAccessibilityCheckpointStepProvider::CopyOptions() {
  auto acc = CastHostObject<IpwWebAccessibilityWizardData>(WebData());
  for (std::size_t i = 0; i < kAccessibilityCheckCount; ++i) {
    const auto row = static_cast<std::int32_t>(i);
    const OleVariant v = Cell(AccOptions(), 0, row);
    // An empty cell counts as not selected and is tested before the conversion to a boolean.
    acc->SetFlag(row, v.Get().vt != VT_EMPTY && v.AsBool() ? VARIANT_TRUE : VARIANT_FALSE);
  }
}

// Comparison.

TpwWebComparisonCheckpointStepProvider::TpwWebComparisonCheckpointStepProvider(IcvBaseManager* manager, IUnknown* owner,
                                                                               IpwWebCheckpointData* data)
    : TpwBaseWebCheckpointStepProvider(manager, owner, data, kComparisonPageObjectPageKey,
                                       wizard::kComparisonStoresPageKey) {}

// The kinds matter only from row 2 on. Row 2 with links and inputs gives 4 | 16 = 20, which
// GetModeIndex turns back into row 2 and GetOptionValue into true, false, true. Row 0 gives 1
// whatever the kinds are.
std::int32_t TpwWebComparisonCheckpointStepProvider::ModeOf(std::int32_t row, bool links, bool images, bool inputs) {
  if (row == 0) return 1;
  if (row == 1) return 2;
  return (links ? 4 : 0) | (images ? 8 : 0) | (inputs ? 16 : 0);
}

void TpwWebComparisonCheckpointStepProvider::BuildPages(IUnknown* owner) {
  RegisterPages(*this, owner, kCmpPages);
  auto item = CastHostObject<IpwSettingsItem>(owner);
  auto cmp = CastHostObject<IpwWebComparisonCheckpointWizardData>(WebData());
  auto tables = wizard::GetCheckpointParamTables().comparisonStores;
  auto mode = wizard::RegisterWizardParam(item.Get(), tables[kCmpMode]);
  SafeCallCheck(CastHostObject<IpwTableSetting>(mode.Get())->SetCurrentRow(cmp->GetModeIndex()));
  // Table entry i shows option i - 1, so entry 4, the server setting, takes its value from option
  // 3.
  for (std::size_t i = 1; i <= 4; ++i) {
    auto setting = wizard::RegisterWizardParam(item.Get(), tables[i]);
    SafeCallCheck(setting->put_Value(OleVariant(cmp->GetOptionValue(static_cast<std::int32_t>(i - 1)) != 0).Get()));
  }
}

bool TpwWebComparisonCheckpointStepProvider::AcceptsExistingItem(IpwProjectNode* node) {
  return project::NodeTypeKey(node) == kWebComparisonType;
}

void TpwWebComparisonCheckpointStepProvider::UpdateStoresPageState() {
  TpwBaseCheckpointStepProvider::UpdateStoresPageState();
  const bool createNew = BoolParam(StoresParam(kStoresCreateNew));
  EnableParam(CmpParam(kCmpMode), createNew);
  EnableParam(CmpParam(kCmpServer), createNew);
  // The three kinds are open only when a new element is made and the mode is row 2; on rows 0 and
  // 1 ModeOf would ignore them.
  const bool kinds = createNew && SelectedRow(CmpParam(kCmpMode)) == 2;
  for (std::size_t i : {kCmpLinks, kCmpImages, kCmpInputs}) EnableParam(CmpParam(i), kinds);
}

WideString TpwWebComparisonCheckpointStepProvider::GetWizardCaption() {
  return Data()->GetUseExisting() ? u"Edit Web Comparison Checkpoint" : u"Create Web Comparison Checkpoint";
}

// Leaves the data unchanged when row 2 is chosen without a kind, a choice that ModeOf would turn
// into mode 0. The flag is cleared at the start of each attempt, so a corrected page can pass.
void TpwWebComparisonCheckpointStepProvider::CopyOptions() {
  invalidSettings_ = false;
  const std::int32_t row = SelectedRow(CmpParam(kCmpMode));
  const bool links = BoolParam(CmpParam(kCmpLinks)), images = BoolParam(CmpParam(kCmpImages)),
             inputs = BoolParam(CmpParam(kCmpInputs));
  if (row == 2 && !links && !images && !inputs) {
    ShowParamError(CmpParam(kCmpMode), kInvalidComparisonText, 0);
    invalidSettings_ = true;
    return;
  }
  auto cmp = CastHostObject<IpwWebComparisonCheckpointWizardData>(WebData());
  cmp->SetMode(ModeOf(row, links, images, inputs));
  cmp->SetRawRetrieval(BoolParam(CmpParam(kCmpServer)) ? VARIANT_TRUE : VARIANT_FALSE);
}

bool TpwWebComparisonCheckpointStepProvider::ApplyStoresPage() {
  // The message was already shown by CopyOptions, so this refuses without a second one.
  if (invalidSettings_) return false;
  if (!TpwBaseWebCheckpointStepProvider::ApplyStoresPage()) return false;
  // A new element that could never pass (no page text) is not made.
  auto cmp = CastHostObject<IpwWebComparisonCheckpointWizardData>(WebData());
  BString text;
  cmp->GetPageText(text.Put());
  // Reusing an element does not need page text here. A new one may lack it because reading failed,
  // which readError explains, or because no page was picked in this wizard, as when the page
  // object came from an editing context; the general text covers that case.
  if (!Data()->GetUseExisting() && text.View().empty()) {
    auto* own = static_cast<TpwWebComparisonCheckpointWizardData*>(cmp.Get());
    // Shown on the Stores page, where Finish was clicked (the page-object page is not on screen).
    ShowParamError(CmpParam(kCmpMode),
                   own->readError.empty() ? WideString(u"The page's HTML was not read.") : own->readError, 0);
    return false;
  }
  return true;
}

// Keeps the page text in step with the last picked node. Afterwards the data holds either the HTML
// just read or an empty text, not the HTML of an earlier page.
void TpwWebComparisonCheckpointStepProvider::RefreshPageText() {
  auto cmp = CastHostObject<IpwWebComparisonCheckpointWizardData>(WebData());
  // readError is a field of the concrete class and not part of the interface, so the provider has
  // to be created with data of that class.
  auto* own = static_cast<TpwWebComparisonCheckpointWizardData*>(cmp.Get());
  BString empty;
  if (!LastPicked()) {
    cmp->SetPageText(empty.Get());
    return;
  }
  THttpGetOptions options;
  // The server option is read from its setting, since CopyOptions moves it into the data only when
  // the Stores page is left.
  const TPageText page = GetPageHtml(LastPicked(), BoolParam(CmpParam(kCmpServer)), options);
  if (page.ok) {
    // Drops the reason of an earlier failure, so ApplyStoresPage cannot show it for a page that
    // was read.
    own->readError.clear();
    BString html(page.html);
    cmp->SetPageText(html.Get());
    return;
  }
  cmp->SetPageText(empty.Get());
  // The reason is shown now and also kept, because ApplyStoresPage shows it again if the user
  // tries to finish without page text.
  own->readError = u"Unable to read the HTML of the page: " + page.reason;
  if (auto messenger = GetHostService<IcvMessenger>(Manager(), services::kMessenger)) {
    BString text(own->readError);
    SafeCallCheck(messenger->ShowMessage(text.Get(), 0));
  }
}

void TpwWebComparisonCheckpointStepProvider::PagePicked(IpwSysNode* node) {
  // The base stores the node first; RefreshPageText reads it through LastPicked and would
  // otherwise use the previous one.
  TpwBaseWebCheckpointStepProvider::PagePicked(node);
  RefreshPageText();
}

HRESULT TpwWebComparisonCheckpointStepProvider::SettingChanged(IpwSetting* setting) {
  return SafeCallBoundary([&] {
    SafeCallCheck(TpwBaseWebCheckpointStepProvider::SettingChanged(setting));
    if (IsParam(setting, CmpParam(kCmpMode))) UpdateStoresPageState();
    // Changing the server option changes how the HTML is obtained, so the page is read again.
    // Without a picked node this is skipped, as RefreshPageText would then empty the page text.
    if (IsParam(setting, CmpParam(kCmpServer)) && LastPicked()) RefreshPageText();
  });
}

// ---- Running a wizard -------------------------------------------------------------------------

ComPtr<TpwBaseWebCheckpointStepProvider> CreateWebStepProvider(IcvBaseManager* manager, TWebWizardKind kind,
                                                               IUnknown* owner, IpwWebCheckpointData* data) {
  if (kind == TWebWizardKind::Accessibility)
    return MakeObject<TpwWebAccessibilityCheckpointStepProvider>(manager, owner, data);
  return MakeObject<TpwWebComparisonCheckpointStepProvider>(manager, owner, data);
}

bool RunWebCheckpointWizard(IcvBaseManager* manager, TWebWizardKind kind, IpwWebCheckpointData* data) {
  const bool acc = kind == TWebWizardKind::Accessibility;
  // Read before the wizard runs, so the caption passed here reflects how the data was prepared.
  const bool reuse = data->GetUseExisting() != 0;
  const WideString caption =
      acc ? (reuse ? u"Edit Web Accessibility Checkpoint" : u"Create Web Accessibility Checkpoint")
          : (reuse ? u"Edit Web Comparison Checkpoint" : u"Create Web Comparison Checkpoint");
  auto made = wizard::CreateRTDDWizard(manager, caption, acc ? kAccessibilityWizardKey : kComparisonWizardKey);
  if (!made) return false;
  // Disposes the wizard on each way out, exceptions included. It is declared after made and so
  // destroyed before it, which means the wizard still exists when Dispose is called.
  struct Release {
    IcvRTDDWizard* wizard;
    ~Release() { wizard->Dispose(); }
  } release{made.Get()};
  SafeCallCheck(made->SetData(CastHostObject<IcvDisposableObject>(data).Get()));
  ComPtr<IcvRTDDWizardController> controller;
  SafeCallCheck(made->GetController(controller.Put()));
  // The controller becomes the provider's owner, the object that CanLeave and DeclareSettings
  // query for IcvRTDDWizardEx.
  auto provider = CreateWebStepProvider(manager, kind, controller.Get(), data);
  provider->Register(acc ? kAccessibilityWizardKey : kComparisonWizardKey, kWebWizardCategory);
  SafeCallCheck(made->AddStep(static_cast<IcvRTDDWizardStep*>(provider.Get())));
  VARIANT_BOOL finished = VARIANT_FALSE;
  SafeCallCheck(made->Execute(&finished));
  return finished != 0;
}

// ---- Writing the element and the call ------------------------------------------------------------

void WriteWizardData(IpwWebCheckpointData* data, IpwProjectNode* element) {
  if (!data || !element) return;
  BString pageName;
  data->GetPageObjectName(pageName.Put());
  if (auto acc = QueryAs<IpwWebAccessibilityWizardData>(data)) {
    auto item = CastHostObject<IpwWebAccessibilityItem>(element);
    item->SetPageMoniker(pageName.Get());
    // Tasks are cleared before adding, so a check that is no longer selected does not stay in a
    // reused element.
    item->ClearTasks();
    for (std::size_t i = 0; i < kAccessibilityCheckCount; ++i)
      if (acc->GetFlag(static_cast<std::int32_t>(i))) item->AddTask(kAccessibilityChecks[i].key);
    return;
  }
  if (auto cmp = QueryAs<IpwWebComparisonCheckpointWizardData>(data)) {
    auto item = CastHostObject<IpwWebCmpItemData>(element);
    item->SetMode(cmp->GetMode());
    BString html;
    cmp->GetPageText(html.Put());
    item->SetHTML(html.Get());
    item->SetRawRetrieval(cmp->GetRawRetrieval());
    item->SetSourcePage(pageName.Get());
  }
}

namespace {

// Reads the field that WriteWizardData fills for the same kind of element; an item of neither kind
// gives an empty text.
WideString StoredPageOf(IpwProjectNode* item) {
  BString page;
  if (auto acc = QueryAs<IpwWebAccessibilityItem>(item)) acc->GetPageMoniker(page.Put());
  else if (auto cmp = QueryAs<IpwWebCmpItemData>(item)) cmp->GetSourcePage(page.Put());
  return WideString(page.View());
}

// Creates a syntax object by the interface's own id, so the type asked for and the type returned
// cannot differ.
template <class I>
ComPtr<I> MakeSyntax(IcvSyntaxManager* syntax) {
  ComPtr<IUnknown> made;
  SafeCallCheck(syntax->CreateObject(I::iid, made.Put()));
  return CastHostObject<I>(made.Get());
}

}  // namespace

// Builds the call from the inside out: the text WebTesting qualifies the element's name, and that
// in turn qualifies Check. The result is handed over in the last step, so a failure on the way
// leaves the caller's pointer unset by this code.
HRESULT TpwWebProjectItemCheckpoint::GetExpression(IcvSyntaxElement** expression) {
  return SafeCallBoundary([&] {
    auto syntax = SyntaxOf(manager_.Get());
    if (!syntax) throw EOleSysError(u"The host has no code model", E_NOINTERFACE);
    auto stores = MakeSyntax<IcvSyntaxRawText>(syntax.Get());
    BString storesName(u"WebTesting");
    SafeCallCheck(stores->put_Text(storesName.Get()));
    auto element = MakeSyntax<IcvSyntaxCodeInvokeExpression>(syntax.Get());
    BString name(project::NodeName(item_.Get()));
    SafeCallCheck(element->put_Name(name.Get()));
    SafeCallCheck(element->put_Qualifier(CastHostObject<IcvSyntaxElement>(stores.Get()).Get()));
    auto check = MakeSyntax<IcvSyntaxCodeInvokeExpression>(syntax.Get());
    BString checkName(u"Check");
    SafeCallCheck(check->put_Name(checkName.Get()));
    SafeCallCheck(check->put_Qualifier(CastHostObject<IcvSyntaxElement>(element.Get()).Get()));
    auto args = MakeSyntax<IcvSyntaxExpressionCollection>(syntax.Get());
    ComPtr<IUnknown> second, page;
    data_->GetSecondExpression(second.Put());
    data_->GetPageObject(page.Put());
    // The second expression wins over the page object. Without it a new element gets no argument,
    // and a reused one gets the page only if its text differs from the stored page: names
    // differing just in case count as equal and give Check().
    if (auto e = ElementOf(second.Get())) {
      SafeCallCheck(args->Add(e.Get()));
    } else if (data_->GetUseExisting()) {
      BString pageName;
      data_->GetPageObjectName(pageName.Put());
      if (auto p = ElementOf(page.Get()); p && !SameTextIgnoringCase(StoredPageOf(item_.Get()), pageName.View()))
        SafeCallCheck(args->Add(p.Get()));
    }
    SafeCallCheck(check->put_Arguments(args.Get()));
    // Set even when the collection is empty, so that the call is marked as having an argument
    // list.
    SafeCallCheck(check->put_HasArgumentList(VARIANT_TRUE));
    SetOut(expression, CastHostObject<IcvSyntaxElement>(check.Get()));
  });
}

}  // namespace pw::checkpoints
