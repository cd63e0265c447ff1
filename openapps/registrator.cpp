/*
 * Publishes a fixed table of plug-ins to the host and creates them on request. The registrator's
 * constructor turns the table's rows into descriptions, splitting their GUID text into lists, and
 * the host then reads those descriptions by plug-in index. CreatePlugin goes from the index to a
 * description, and from its key to a creator in kClasses or, where that row has none, to a factory
 * given to RegisterPluginClass. Such a factory must therefore be registered before its plug-in is
 * requested. The factory map is shared by the whole module and guarded by one mutex, while each
 * registrator owns its own descriptions.
 */
#include "openapps/registrator.h"

#include <map>
#include <mutex>

#include "interfaces/pwWebTesting_ids.h"
#include "openapps/open_app_plugins.h"
#include "platform/automation/out_params.h"
#include "platform/automation/bstr.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/resources.h"
#include "platform/rtl/rtl_lists.h"
#include "platform/com/safecall.h"
#include "platform/rtl/strings.h"

namespace pw {

namespace {

// Valid indexes run from 0 to count - 1, so with a count of 0 every index raises EListError.
void CheckItemIndex(std::int32_t index, std::size_t count) {
  if (index < 0 || static_cast<std::size_t>(index) >= count) throw EListError(ListIndexErrorMessage(index));
}

void OutCount(std::int32_t* out, std::size_t count) { SetOutValue(out, static_cast<std::int32_t>(count)); }

// Item Index of one of a plug-in's GUID lists; an index outside the list fails.
void OutListItem(GUID* out, const std::vector<GUID>& list, std::int32_t index) {
  CheckItemIndex(index, list.size());
  SetOutValue(out, list[static_cast<std::size_t>(index)]);
}

constexpr GUID kHostPlugin = MakeGuid("{CB9ABF70-9469-4792-ADD4-2C9CB437D174}");
constexpr GUID kHostPlugin2 = MakeGuid("{265112B9-6D34-4092-92B9-B036082EA04A}");
constexpr GUID kWebCheckpointsKey = kWebCheckpointsPluginKey;

// A list of required plug-ins as the table keeps it: their braced GUIDs joined by CR LF.
template <std::size_t N>
struct TGuidLines {
  // A braced GUID takes 38 characters and a CR LF two, hence 40 for each. The last GUID has no
  // line break after it, so two zero elements remain and terminate the text: two GUIDs fill 38 + 2
  // + 38 = 78 of 80.
  char16_t text[N * 40] = {};
};
template <class... Guids>
constexpr TGuidLines<sizeof...(Guids)> GuidLines(const Guids&... guids) {
  // The value initialisation of text matters: the loop writes no terminator of its own.
  TGuidLines<sizeof...(Guids)> out;
  std::size_t at = 0;
  for (const GUID& g : {guids...}) {
    if (at > 0) out.text[at++] = u'\r', out.text[at++] = u'\n';
    const TGuidText text = GuidText(g);  // kept: a range over a temporary's view would outlive it
    for (char16_t c : text.View()) out.text[at++] = c;
  }
  return out;
}
// These arrays have static storage, which the plug-in table relies on: its rows refer to their
// text by pointer.
constexpr auto kRequiresHost = GuidLines(kHostPlugin);
constexpr auto kRequiresWebTestingBase = GuidLines(kHostPlugin2, kHostPlugin);
constexpr auto kRequiresWebTesting = GuidLines(keys::kWebTestingPlugin);

constexpr GUID kRegistratorKey = MakeGuid("{C10173C7-470B-4D35-92DC-3B6756AE3328}");

constexpr GUID kListA[] = {
    MakeGuid("{7A5E736F-1621-4DF5-99E4-D7B24716BDC1}"), MakeGuid("{47813466-ECEE-4EB9-9430-FFB4D57BF803}"),
    MakeGuid("{6C2B7520-485E-458E-B6B6-5F316293ED04}"), MakeGuid("{BEAF6BE4-EBA4-4D09-B15A-C539F9D00090}"),
};

constexpr GUID kListB[] = {
    MakeGuid("{D0D30094-D31C-48F8-B428-72D95A738CF3}"), MakeGuid("{D0D30094-321C-41D3-BEEC-73C0FEC5CD12}"),
    MakeGuid("{E0D30094-47D6-477F-A6D7-0CA97FB91A43}"), MakeGuid("{A2D61F49-F13A-4392-BCE8-AFB0052F749A}"),
    MakeGuid("{73DE3752-41E0-43A3-8670-1B09F263C712}"), MakeGuid("{A9B5F4D5-74D8-4D74-9206-CD01A11CA7E3}"),
    MakeGuid("{C0D30094-2F7F-4669-9A33-FB081D60645B}"), MakeGuid("{C0D30094-F86B-427D-8642-E4DDDE3D551B}"),
    MakeGuid("{A0D30094-EE9A-45A5-A581-BA8E544DE1DC}"), MakeGuid("{A0D30094-4E82-49E4-A796-F30D7F8ED812}"),
    MakeGuid("{A0D30094-9B6D-46DF-B9A2-3A4938559E3A}"), MakeGuid("{A0D30094-FA0E-4009-97EA-036DC926E192}"),
    MakeGuid("{A0D30094-536C-4ED0-856B-A50A649A3DDB}"), MakeGuid("{A0D30094-0A97-4992-872F-B461C5FA0835}"),
};

// The plug-in classes by key, in table order. The web plug-ins are built by their own parts
// of the module; until they are, creating one fails and says so.
struct PluginClass {
  GUID key;
  // Null leaves the class to a factory registered under the same key.
  ComPtr<IcvPlugin> (*create)();
};

// Converts the concrete object to IcvPlugin, so that every class fits the one function type that
// kClasses stores.
template <class T>
ComPtr<IcvPlugin> Make() {
  return ComPtr<IcvPlugin>(MakeObject<T>().Get());
}

const PluginClass kClasses[] = {
    {kMSVCPluginKey, Make<TpwMSVCPlugin>}, {kDelphiPluginKey, Make<TpwDelphiPlugin>},
    {kMSAAPluginKey, Make<TpwMSAAPlugin>}, {kUiaPluginKey, Make<TpwUiaSupportPlugin>},
    {kVBPluginKey, Make<TpwVBAppPlugin>},  {keys::kWebTestingPlugin, nullptr},
    {kWebCheckpointsKey, nullptr},         {keys::kFirefoxSupportPlugin, nullptr},
};

std::mutex gFactoriesLock;
// Call this only with gFactoriesLock held. The map is built on the first call, so it is ready even
// for a registration made during static initialisation.
std::map<GUID, PluginFactory>& Factories() {
  static std::map<GUID, PluginFactory> factories;
  return factories;
}

// The factory is returned by value and the lock ends with this function, so the caller runs the
// factory unlocked and the factory may itself register classes without deadlocking.
PluginFactory RegisteredFactory(const GUID& key) {
  std::lock_guard guard(gFactoriesLock);
  auto it = Factories().find(key);
  return it == Factories().end() ? nullptr : it->second;
}

}  // namespace

// A second registration for a key replaces the first, and a null factory removes it. The key is
// not compared with kClasses: an entry takes effect only if a row there has that key and no
// creator of its own.
void RegisterPluginClass(const GUID& key, PluginFactory create) {
  std::lock_guard guard(gFactoriesLock);
  if (create) Factories()[key] = create;
  else Factories().erase(key);
}

std::vector<GUID> ParseGuidLines(WideStringView text) {
  std::vector<GUID> result;
  if (text.empty()) return result;
  // The lines of a string list's text: CR LF, CR or LF end a line; a last empty line is none.
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of(u"\r\n", pos);
    if (end == WideStringView::npos) end = text.size();
    // An empty line between two others is not skipped: its empty text goes to StringToGuid like
    // any other line.
    result.push_back(StringToGuid(text.substr(pos, end - pos)));
    pos = end;
    // Testing CR before LF makes the pair one line end. For two braced GUIDs joined by CR LF, the
    // first end is 38, the two steps move pos to 40, and the second GUID starts there. In the
    // reverse order the LF would be left over and read as an extra empty line.
    if (pos < text.size() && text[pos] == u'\r') ++pos;
    if (pos < text.size() && text[pos] == u'\n') ++pos;
  }
  return result;
}

// The order of the rows is part of the contract, since it becomes the plug-in index the host
// passes: Visual C++ is 0, Web Testing 5 and Firefox 7. A new row also needs an entry in kClasses
// with the same key, or CreatePlugin succeeds with a null plug-in.
const std::vector<TRegPluginInfo>& OpenAppsPluginTable() {
  static const std::vector<TRegPluginInfo> table = {
      {kMSVCPluginKey, u"Visual C++ Application Support",
       u"This plug-in provides support for Microsoft Visual C++ Open Applications.", u"", kRequiresHost.text, 6, 0},
      {kDelphiPluginKey, u"Delphi and C++Builder Application Support",
       u"This plug-in provides support for Delphi and C++Builder Open Applications.", u"", kRequiresHost.text, 6, 0},
      {kMSAAPluginKey, u"Microsoft Active Accessibility Support",
       u"This plug-in provides support for MSAA Open Applications.", u"", kRequiresHost.text, 4, 0},
      {kUiaPluginKey, u"UI Automation Support", u"This plug-in provides support for Microsoft UI Automation.", u"",
       kRequiresHost.text, 5, 0},
      {kVBPluginKey, u"Visual Basic Application Support",
       u"This plug-in provides support for Visual Basic Open Applications.", u"", kRequiresHost.text, 4, 0},
      {keys::kWebTestingPlugin, u"Web Testing", u"This plug-in is used to test Web objects.", u"",
       kRequiresWebTestingBase.text, 4, 0},
      {kWebCheckpointsKey, u"Web Checkpoints",
       u"Provides the Web Accessibility and Web Comparison checkpoint functionalities.", u"", kRequiresWebTesting.text,
       6, 0},
      {keys::kFirefoxSupportPlugin, u"Firefox Support", u"This plug-in provides support for the Firefox browser.", u"",
       kRequiresWebTesting.text, 4, 0},
  };
  static_assert(kHostPlugin != GUID_NULL);
  return table;
}

// ---- TcvBaseExtensionRegistrator ----------------------------------------------------------

TcvBaseExtensionRegistrator::~TcvBaseExtensionRegistrator() {
  // The descriptions go last first, then the list.
  while (!list_.empty()) list_.pop_back();
}

// Null texts count as empty ones. The data pointer is stored as it is, so what it points to stays
// the caller's to keep alive. The description joins the list last, so an exception while parsing
// the GUID lists leaves the registrator unchanged.
void TcvBaseExtensionRegistrator::AddPlugin(const TRegPluginInfo& info, const void* data, bool flag) {
  auto d = std::make_unique<TPluginDescription>();
  d->key = info.key;
  d->name = info.name ? info.name : u"";
  d->description = info.description ? info.description : u"";
  d->version = info.version;
  d->version2 = info.version2;
  d->flag = flag;
  d->data = data;
  d->required = ParseGuidLines(info.required ? info.required : u"");
  d->listA = ParseGuidLines(info.listA ? info.listA : u"");
  list_.push_back(std::move(d));
}

// The one place where a plug-in index is checked; the Plugin... getters and CreatePlugin rely on
// it to raise EListError. The reference lasts as long as the description stays in list_.
const TPluginDescription& TcvBaseExtensionRegistrator::Description(std::int32_t plugin) const {
  CheckItemIndex(plugin, list_.size());
  return *list_[static_cast<std::size_t>(plugin)];
}

// The Do... call is made inside the lambda so that an exception from an override is raised within
// SafeCall and not across the interface.
HRESULT TcvBaseExtensionRegistrator::GetKey(GUID* key) {
  return SafeCall([&] { SetOutValue(key, DoGetKey()); });
}
HRESULT TcvBaseExtensionRegistrator::GetName(BSTR* name) {
  return SafeCall([&] { SetOut(name, DoGetName()); });
}
HRESULT TcvBaseExtensionRegistrator::GetDescription(BSTR* text) {
  return SafeCall([&] { SetOut(text, DoGetDescription()); });
}
HRESULT TcvBaseExtensionRegistrator::GetListACount(std::int32_t* count) {
  return SafeCall([&] { SetOutValue(count, DoGetListACount()); });
}
HRESULT TcvBaseExtensionRegistrator::GetListAItem(std::int32_t index, GUID* item) {
  return SafeCall([&] {
    // A negative count from an override is raised to 0 before the cast. Otherwise -1 would become
    // the largest size_t and let any non-negative index through.
    CheckItemIndex(index, static_cast<std::size_t>(std::max(DoGetListACount(), 0)));
    SetOutValue(item, DoGetListAItem(index));
  });
}
HRESULT TcvBaseExtensionRegistrator::GetListBCount(std::int32_t* count) {
  return SafeCall([&] { SetOutValue(count, DoGetListBCount()); });
}
HRESULT TcvBaseExtensionRegistrator::GetListBItem(std::int32_t index, GUID* item) {
  return SafeCall([&] {
    // Checked here because DoGetListBItem may index its array directly, as TpwOpenAppsRegistrator
    // does. The count is asked for again on each call, so the check follows an override whose list
    // changes.
    CheckItemIndex(index, static_cast<std::size_t>(std::max(DoGetListBCount(), 0)));
    SetOutValue(item, DoGetListBItem(index));
  });
}
HRESULT TcvBaseExtensionRegistrator::PluginCount(std::int32_t* count) {
  return SafeCall([&] { OutCount(count, list_.size()); });
}
HRESULT TcvBaseExtensionRegistrator::PluginKey(std::int32_t plugin, GUID* key) {
  // Description runs before SetOutValue is entered, so a bad index leaves the caller's key
  // unwritten.
  return SafeCall([&] { SetOutValue(key, Description(plugin).key); });
}
HRESULT TcvBaseExtensionRegistrator::PluginName(std::int32_t plugin, BSTR* name) {
  return SafeCall([&] { SetOut(name, Description(plugin).name); });
}
HRESULT TcvBaseExtensionRegistrator::PluginDescription(std::int32_t plugin, BSTR* text) {
  return SafeCall([&] { SetOut(text, Description(plugin).description); });
}
HRESULT TcvBaseExtensionRegistrator::PluginVersion(std::int32_t plugin, std::int32_t* version,
                                                   std::int32_t* version2) {
  return SafeCall([&] {
    const auto& d = Description(plugin);
    SetOutValue(version, d.version);
    SetOutValue(version2, d.version2);
  });
}
HRESULT TcvBaseExtensionRegistrator::PluginFlag(std::int32_t plugin, VARIANT_BOOL* flag) {
  return SafeCall([&] { SetOutBool(flag, Description(plugin).flag); });
}
HRESULT TcvBaseExtensionRegistrator::PluginRequiredCount(std::int32_t plugin, std::int32_t* count) {
  return SafeCall([&] { OutCount(count, Description(plugin).required.size()); });
}
// Two checks apply in turn: plugin against the descriptions, then index against that plug-in's own
// list. With the standard table, plug-in 5 (Web Testing) has two requirements, so index 1 gives
// kHostPlugin and index 2 fails.
HRESULT TcvBaseExtensionRegistrator::PluginRequired(std::int32_t plugin, std::int32_t index, GUID* key) {
  return SafeCall([&] { OutListItem(key, Description(plugin).required, index); });
}
HRESULT TcvBaseExtensionRegistrator::PluginListACount(std::int32_t plugin, std::int32_t* count) {
  return SafeCall([&] { OutCount(count, Description(plugin).listA.size()); });
}
HRESULT TcvBaseExtensionRegistrator::PluginListAItem(std::int32_t plugin, std::int32_t index, GUID* item) {
  return SafeCall([&] { OutListItem(item, Description(plugin).listA, index); });
}
HRESULT TcvBaseExtensionRegistrator::CreatePlugin(std::int32_t plugin, IcvPlugin** result) {
  // Cleared before anything can fail, so the caller finds null after a bad index or a failed
  // creation.
  if (result) *result = nullptr;
  return SafeCall([&] {
    CheckOut(result);
    // The smart pointer owns the new plug-in until Detach passes that reference to the caller. It
    // may be null, and the call then still succeeds.
    ComPtr<IcvPlugin> made = CreatePluginInstance(Description(plugin));
    *result = made.Detach();
  });
}

// ---- TpwOpenAppsRegistrator ---------------------------------------------------------------

TpwOpenAppsRegistrator::TpwOpenAppsRegistrator() : TpwOpenAppsRegistrator(OpenAppsPluginTable()) {}

// Every row gets a true flag and no data pointer; indexes follow the order of the table passed in.
TpwOpenAppsRegistrator::TpwOpenAppsRegistrator(const std::vector<TRegPluginInfo>& table) {
  for (const auto& row : table) AddPlugin(row, nullptr, true);
}

// There are three outcomes: a matching row with a creator or registered factory makes the plug-in,
// a matching row with neither throws, and a key absent from kClasses gives null. A creator in the
// row wins over a registered factory.
ComPtr<IcvPlugin> TpwOpenAppsRegistrator::CreatePluginInstance(const TPluginDescription& description) {
  for (const auto& c : kClasses) {
    if (c.key != description.key) continue;
    // A class the table leaves open is made by the factory registered for it, when there is one.
    const PluginFactory create = c.create ? c.create : RegisteredFactory(c.key);
    // E_NOTIMPL travels with the exception, along with the plug-in's name, to tell a class that
    // has no creator from a bad index.
    if (!create)
      throw EOleSysError(u"The plug-in \"" + description.name + u"\" is not part of this build of the module.",
                         E_NOTIMPL);
    return create();
  }
  return nullptr;  // a key with no class: success with no plug-in
}

GUID TpwOpenAppsRegistrator::DoGetKey() { return kRegistratorKey; }

WideString TpwOpenAppsRegistrator::DoGetName() { return u"Open Applications Support Plug-In Registator"; }

WideString TpwOpenAppsRegistrator::DoGetDescription() {
  WideString text;
  LoadModuleString(kRegistratorDescriptionString, text);
  return text;
}

std::int32_t TpwOpenAppsRegistrator::DoGetListACount() { return static_cast<std::int32_t>(std::size(kListA)); }
// The index is not checked here; GetListAItem has already held it to 0..3, the four entries of
// kListA. Other callers must do the same.
GUID TpwOpenAppsRegistrator::DoGetListAItem(std::int32_t index) { return kListA[index]; }
std::int32_t TpwOpenAppsRegistrator::DoGetListBCount() { return static_cast<std::int32_t>(std::size(kListB)); }
GUID TpwOpenAppsRegistrator::DoGetListBItem(std::int32_t index) { return kListB[index]; }

// Each call builds a separate registrator with its own descriptions.
ComPtr<IcvPluginRegistrator> CreatePluginRegistrator() {
  return ComPtr<IcvPluginRegistrator>(MakeObject<TpwOpenAppsRegistrator>().Get());
}

// A non-empty startError refuses the request before a registrator is built, and the caller's
// pointer is already null by then. On success the caller receives the only reference and must
// release it.
HRESULT GetPluginRegistratorImpl(IcvPluginRegistrator** registrator, const WideString& startError) {
  if (registrator) *registrator = nullptr;
  return SafeCallBoundary([&] {
    CheckOut(registrator);
    if (!startError.empty()) throw EOleSysError(u"The module failed to start: " + startError, E_FAIL);
    *registrator = CreatePluginRegistrator().Detach();
  });
}

}  // namespace pw
