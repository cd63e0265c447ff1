/*
 * Carries plug-ins through their life: creates them from a registrator, starts them, connects them
 * to the host's services and takes the connections back at the end. Create fills the list that
 * Start then initialises, and each registration step asks a plug-in for one optional interface and
 * passes it by when it has none. What the steps register is noted in member lists, which Stop
 * walks to undo it. A failure is written into the plug-in's own error text and counted, so that
 * one plug-in does not keep the others from running.
 */
#include "host/plugin_host.h"

#include <algorithm>

#include <functional>

#include "interfaces/ProbewrightHost_ids.h"
#include "platform/com/errorinfo.h"
#include "platform/com/safecall.h"
#include "platform/rtl/strings.h"

namespace pw::host {

namespace {

// A failing item raises, so a caller never sees a list cut short. A count of zero or less gives an
// empty list.
std::vector<GUID> ReadList(std::int32_t count, const std::function<HRESULT(std::int32_t, GUID*)>& item) {
  std::vector<GUID> list;
  for (std::int32_t j = 0; j < count; ++j) {
    GUID g{};
    SafeCallCheck(item(j, &g));
    list.push_back(g);
  }
  return list;
}

WideString Text(BString& s) { return WideString(s.View()); }

}  // namespace

// The table is read whole or not at all: the first failing call raises and drops what was
// gathered.
RegistratorTable ReadRegistratorTable(IcvPluginRegistrator* r) {
  if (!r) throw EOleSysError(u"No registrator", E_POINTER);
  RegistratorTable t;
  SafeCallCheck(r->GetKey(&t.key));
  BString name, description;
  SafeCallCheck(r->GetName(name.Put()));
  SafeCallCheck(r->GetDescription(description.Put()));
  t.name = Text(name);
  t.description = Text(description);
  // One variable serves every list count below, so each list must be read before the next count
  // overwrites it.
  std::int32_t count = 0;
  SafeCallCheck(r->GetListACount(&count));
  t.listA = ReadList(count, [&](std::int32_t j, GUID* g) { return r->GetListAItem(j, g); });
  SafeCallCheck(r->GetListBCount(&count));
  t.listB = ReadList(count, [&](std::int32_t j, GUID* g) { return r->GetListBItem(j, g); });
  std::int32_t plugins = 0;
  SafeCallCheck(r->PluginCount(&plugins));
  for (std::int32_t i = 0; i < plugins; ++i) {
    PluginTableRow row;
    SafeCallCheck(r->PluginKey(i, &row.key));
    BString n, d;
    SafeCallCheck(r->PluginName(i, n.Put()));
    SafeCallCheck(r->PluginDescription(i, d.Put()));
    row.name = Text(n);
    row.description = Text(d);
    SafeCallCheck(r->PluginVersion(i, &row.version, &row.version2));
    VARIANT_BOOL flag = VARIANT_FALSE;
    SafeCallCheck(r->PluginFlag(i, &flag));
    // Any nonzero value counts as true, so a plug-in that answers 1 instead of VARIANT_TRUE is
    // still understood.
    row.flag = flag != VARIANT_FALSE;
    SafeCallCheck(r->PluginRequiredCount(i, &count));
    row.required = ReadList(count, [&](std::int32_t j, GUID* g) { return r->PluginRequired(i, j, g); });
    SafeCallCheck(r->PluginListACount(i, &count));
    row.listA = ReadList(count, [&](std::int32_t j, GUID* g) { return r->PluginListAItem(i, j, g); });
    t.plugins.push_back(std::move(row));
  }
  return t;
}

// Tells the plug-ins' change listeners about changes of the settings in their groups.
class TPluginHost::TSettingsForwarder final : public Implements<ComObject, IpwSettingsListener> {
 public:
  // The owner is held by a bare pointer that keeps nothing alive, so it must call Detach before it
  // goes.
  explicit TSettingsForwarder(TPluginHost* owner) : owner_(owner) {}
  void Detach() { owner_ = nullptr; }
  HRESULT SettingChanged(IpwSetting* setting) override {
    return SafeCall([&] {
      // Someone may still hold the listener after Detach; a late call then does nothing and
      // succeeds.
      if (owner_) owner_->SettingChanged(setting);
    });
  }

 private:
  TPluginHost* owner_;
};

TPluginHost::TPluginHost(TestHost& host) : host_(host) {}

TPluginHost::~TPluginHost() {
  try {
    // An exception leaving a destructor would end the program. A caller who wants the failures
    // calls Stop itself beforehand.
    Stop();
  } catch (...) {
    // A host that goes away lets its plug-ins go whatever they answer.
  }
}

// An entry is added whatever happens, so a failed creation can still be reported. A plug-in whose
// GetKey fails keeps its object but also an error, and Start passes it by. The reference returned
// points into plugins_, which Stop clears.
TPluginHost::Plugin& TPluginHost::Create(IcvPluginRegistrator* registrator, std::int32_t index,
                                         const WideString& name) {
  Plugin p;
  p.index = index;
  p.name = name;
  ComPtr<IcvPlugin> made;
  p.created = registrator->CreatePlugin(index, made.Put());
  if (Failed(p.created)) {
    p.error = FailureText(p.created);
  } else if (made) {
    p.object = made;
    HRESULT hr = made->GetKey(&p.key);
    if (Failed(hr)) p.error = u"GetKey: " + FailureText(hr);
  }
  plugins_.push_back(std::move(p));
  return plugins_.back();
}

std::size_t TPluginHost::Start() {
  // Set before any plug-in is touched, so that Stop finalises the plug-ins even when Start is left
  // by an exception.
  started_ = true;
  std::size_t failures = 0;
  auto step = [&](Plugin& p, HRESULT hr, const char16_t* what) {
    if (Succeeded(hr)) return true;
    p.error = WideString(what) + u": " + FailureText(hr);
    ++failures;
    return false;
  };
  for (auto& p : plugins_) {
    // Passes by what Create could not make or could not get a key from; these are not counted
    // again as failures of the start.
    if (!p.object || !p.error.empty()) continue;
    // PostInitialize is reached only when Initialize succeeded, so a plug-in adds at most one
    // failure here.
    if (step(p, p.object->Initialize(host_.Manager()), u"Initialize"))
      step(p, p.object->PostInitialize(), u"PostInitialize");
  }
  // The item types the running plug-ins offer join the registry's lists.
  for (auto& p : plugins_) {
    // A second pass, so no item types are offered before every plug-in has had its initialisation.
    ComPtr<IpwProjectItemTypeProvider> types;
    if (Running(p) && Succeeded(p.object->QueryInterface(IpwProjectItemTypeProvider::iid, types.PutVoid())) && types)
      host_.Projects().AddItemTypes(types.Get());
  }
  // Listening starts before the pages are registered; SettingChanged passes by plug-ins that have
  // no settings group yet.
  forwarder_ = MakeObject<TSettingsForwarder>(this);
  host_.Settings().AddListener(forwarder_.Get());
  // A step of every running plug-in, in turn; a step that raises fails its plug-in.
  auto eachRunning = [&](void (TPluginHost::*what)(Plugin&), const char16_t* name) {
    for (auto& p : plugins_) {
      if (!Running(p)) continue;
      try {
        (this->*what)(p);
      } catch (const Exception& e) {
        // The label names the step and not the call that failed: a GetTypeKey that fails in
        // RegisterObjectTypes is reported as "GetTypeName: ...".
        p.error = WideString(name) + u": " + e.Message();
        ++failures;
      }
    }
  };
  // Each step visits all running plug-ins before the next one begins, so the object types of all
  // of them are known before the first builder is added.
  eachRunning(&TPluginHost::RegisterPage, u"RegisterPage");
  eachRunning(&TPluginHost::RegisterObjectTypes, u"GetTypeName");
  eachRunning(&TPluginHost::AddBuilders, u"GetBuilder");
  eachRunning(&TPluginHost::RegisterRuntimeObjects, u"GetObjectItem");
  eachRunning(&TPluginHost::Subscribe, u"RegisterSubscription");
  eachRunning(&TPluginHost::RegisterActions, u"RegisterActions");
  eachRunning(&TPluginHost::DeclareSettings, u"DeclareSettings");
  // The nodes that exist now are offered to the builders; a node added later is offered as it
  // joins the tree (TSysNode::AddChild).
  for (const auto& failure : host_.ObjectTree().OfferNode(host_.Sys(), true)) builderFailures_.push_back(failure);
  // Builder failures are not in this count; they are kept in builderFailures_.
  return failures;
}

void TPluginHost::RegisterObjectTypes(Plugin& p) {
  auto list = QueryAs<IpwSubProviderList>(p.object.Get());
  if (!list) return;
  std::int32_t count = list->GetCount();
  for (std::int32_t i = 0; i < count; ++i) {
    ComPtr<IUnknown> item;
    // GetItem answers with a boolean, not an HRESULT, so it is compared and not checked. An empty
    // slot or an object of another kind is skipped, while a descriptor that cannot give its key or
    // name fails the step.
    if (list->GetItem(i, item.Put()) == VARIANT_FALSE) continue;
    auto type = QueryAs<IpwObjectTypeDescriptor>(item.Get());
    if (!type) continue;
    GUID key{};
    SafeCallCheck(type->GetTypeKey(&key));
    BString name;
    SafeCallCheck(type->GetTypeName(name.Put()));
    host_.ObjectTree().RegisterType(key, name.View());
  }
}

void TPluginHost::AddBuilders(Plugin& p) {
  auto provider = QueryAs<IpwSysNodeBuilderProvider>(p.object.Get());
  if (!provider) return;
  std::int32_t count = provider->GetBuilderCount();
  for (std::int32_t i = 0; i < count; ++i) {
    ComPtr<IpwSysNodeBuilder> builder;
    SafeCallCheck(provider->GetBuilder(i, builder.Put()));
    // Builders are only collected here; Start offers them the existing nodes once all the steps
    // are done.
    host_.ObjectTree().AddBuilder(builder.Get());
  }
}

void TPluginHost::RegisterRuntimeObjects(Plugin& p) {
  auto provider = QueryAs<IpwRuntimeObjectProvider>(p.object.Get());
  if (!provider) return;
  const std::int32_t count = provider->GetObjectCount();
  for (std::int32_t i = 0; i < count; ++i) {
    BString name;
    ComPtr<IUnknown> object;
    // The call needs both flags, but nothing here reads them.
    VARIANT_BOOL first = VARIANT_FALSE, second = VARIANT_FALSE;
    SafeCallCheck(provider->GetObjectItem(i, name.Put(), object.Put(), &first, &second));
    if (!object || name.View().empty()) continue;  // objects not made yet are skipped
    host_.RuntimeObjects().Register(name.View(), object.Get());
    // Noted only after the registration went through, so Stop unregisters no name that failed to
    // register.
    runtimeObjects_.push_back(WideString(name.View()));
  }
}

void TPluginHost::Subscribe(Plugin& p) {
  auto subscription = QueryAs<IpwEventSubscription>(p.object.Get());
  if (!subscription) return;
  SafeCallCheck(host_.Broker().RegisterSubscription(subscription.Get()));
  GUID key{};
  SafeCallCheck(subscription->GetKey(&key));
  // The key is all that is kept, as Stop unregisters by key.
  subscriptions_.push_back(key);
}

void TPluginHost::DeclareSettings(Plugin& p) {
  auto contributor = QueryAs<IcvSettingsContributor>(p.object.Get());
  if (!contributor) return;
  auto group = host_.Options().DefineGroup(keys::kOptionsGroup, u"General");
  SafeCallCheck(contributor->DeclareSettings(static_cast<IpwSettingsGroup*>(group.Get())));
  // Kept only after the declaration succeeded, so Stop asks for a release just from those that
  // declared. Stop gets the group again by the same key and name, so the two places must agree.
  contributors_.push_back(contributor);
}

void TPluginHost::RegisterActions(Plugin& p) {
  // The two interfaces are independent: a plug-in may register actions without providing any, or
  // the reverse. Registration runs before the ids are read.
  if (auto registrar = QueryAs<IpwActionRegistrar>(p.object.Get())) SafeCallCheck(registrar->RegisterActions());
  auto provider = QueryAs<IpwActionProvider>(p.object.Get());
  if (!provider) return;
  std::int32_t count = 0;
  SafeCallCheck(provider->GetActionCount(&count));
  for (std::int32_t i = 0; i < count; ++i) {
    GUID key{};
    SafeCallCheck(provider->GetActionId(i, &key));
    // A null id is left out, or RunAction could match a null key to this plug-in.
    if (key != GUID_NULL) p.actions.push_back(key);
  }
}

// True means the action ran and false that it is disabled; no provider, or an action the host does
// not know, raises. The first running plug-in that lists the action decides, and later ones are
// not tried.
bool TPluginHost::RunAction(const GUID& action, const OleVariant& param) {
  for (auto& p : plugins_) {
    if (!Running(p) || std::find(p.actions.begin(), p.actions.end(), action) == p.actions.end()) continue;
    auto provider = QueryAs<IpwActionProvider>(p.object.Get());
    auto made = host_.Actions().Find(action);
    if (!provider || !made) break;
    // The plug-in updates the action first, so the enabled state read next is current.
    SafeCallCheck(provider->UpdateAction(made.Get()));
    const OleVariant enabled = made->Property(0);
    // Only a boolean false blocks the action; an empty property or one of another type lets it
    // run.
    if (enabled.Get().vt == VT_BOOL && enabled.Get().boolVal == VARIANT_FALSE) return false;
    GUID result{};
    std::int32_t code = 0;
    SafeCallCheck(provider->ExecuteAction(made.Get(), param.Get(), &result, &code));
    return true;
  }
  throw EOleSysError(u"No running plug-in provides the action " + GuidToWideString(action), E_INVALIDARG);
}

void TPluginHost::RegisterPage(Plugin& p) {
  auto provider = QueryAs<IpwSettingsPageProvider>(p.object.Get());
  if (!provider) return;
  BString caption(p.name), empty(u"");
  // The group carries the plug-in's own key, by which it is found again on the next line, and must
  // exist before the plug-in can put its page in.
  OleCheck(host_.Settings().CreateGroup(p.key, caption.Get(), empty.Get(), 0, 0, empty.Get()));
  p.settingsGroup = host_.Settings().FindGroupByKey(p.key);
  SafeCallCheck(provider->RegisterPage(p.settingsGroup.Get()));
  // The host names the page's settings back to the plug-in, with the group they belong to.
  for (const auto& s : p.settingsGroup->Children()) provider->SetSettingsGroup(s.Get(), p.key);
}

void TPluginHost::SettingChanged(IpwSetting* setting) {
  GUID key{};
  if (!setting || Failed(setting->GetKey(&key))) return;
  for (auto& p : plugins_) {
    if (!Running(p) || !p.settingsGroup) continue;
    auto children = p.settingsGroup->Children();
    // Settings are matched by key and not by pointer, and the children are read on each call, so
    // settings added to the group later are found too.
    bool mine = std::any_of(children.begin(), children.end(), [&](const auto& s) { return s->Key() == key; });
    if (!mine) continue;
    if (auto listener = QueryAs<IpwSettingsChangeListener>(p.object.Get())) listener->SettingChanged(setting, p.key);
  }
}

// A failure does not stop the round: with three running plug-ins and the second failing, the third
// is still told and the result is 1.
std::size_t TPluginHost::Notify(std::int32_t code) {
  std::size_t failures = 0;
  for (auto& p : plugins_)
    if (Running(p)) {
      HRESULT hr = p.object->Notify(code);
      if (Failed(hr)) {
        p.error = u"Notify: " + FailureText(hr);
        ++failures;
      }
    }
  return failures;
}

// Each running hook provider is first asked whether it serves the process. One that declines
// appears in neither list, and one that fails is reported while the others go on.
TPluginHost::HookOutcome TPluginHost::AttachProcess(TProcess& process) {
  HookOutcome outcome;
  for (auto& p : plugins_) {
    if (!Running(p)) continue;
    auto provider = QueryAs<IpwOpenAppHookProvider>(p.object.Get());
    if (!provider) continue;
    VARIANT_BOOL served = VARIANT_FALSE;
    HRESULT hr = provider->IsProcessSupported(&process, &served);
    if (Failed(hr)) {
      outcome.failed.emplace_back(p.index, u"IsProcessSupported: " + FailureText(hr));
      continue;
    }
    if (served == VARIANT_FALSE) continue;
    hr = provider->InstallHook(&process);
    if (Failed(hr)) {
      outcome.failed.emplace_back(p.index, u"InstallHook: " + FailureText(hr));
      continue;
    }
    // Recorded only after the hook went in, so DetachProcess removes none that was not installed.
    hooks_.emplace_back(process.Id(), p.index);
    outcome.done.push_back(p.index);
  }
  return outcome;
}

// With hooks (7, 0), (9, 0) and (7, 2), detaching process 7 calls plug-ins 0 and 2 and leaves (9,
// 0). Running is not asked, so a plug-in that failed after the attach still gets to remove its
// hook.
TPluginHost::HookOutcome TPluginHost::DetachProcess(TProcess& process) {
  HookOutcome outcome;
  for (auto at = hooks_.begin(); at != hooks_.end();) {
    if (at->first != process.Id()) {
      ++at;
      continue;
    }
    const std::int32_t index = at->second;
    // The pair goes before the call, so a RemoveHook that fails is reported once and not tried
    // again. erase gives the next position, which is why this path does not advance the iterator.
    at = hooks_.erase(at);
    for (auto& p : plugins_) {
      if (p.index != index || !p.object) continue;
      auto provider = QueryAs<IpwOpenAppHookProvider>(p.object.Get());
      if (!provider) continue;
      HRESULT hr = provider->RemoveHook(&process);
      if (Failed(hr))
        outcome.failed.emplace_back(index, u"RemoveHook: " + FailureText(hr));
      else
        outcome.done.push_back(index);
    }
  }
  return outcome;
}

// The listener goes first, so no setting change reaches plug-ins while they are being taken down,
// and the registrations go before Finalize. Finalize failures are returned as text and do not stop
// the rest.
std::vector<WideString> TPluginHost::Stop() {
  std::vector<WideString> failures;
  if (forwarder_) {
    host_.Settings().RemoveListener(forwarder_.Get());
    // The cast holds because Start puts nothing but a TSettingsForwarder here. Detach cuts the way
    // back to this object in case the listener outlives it.
    static_cast<TSettingsForwarder*>(forwarder_.Get())->Detach();
    forwarder_ = nullptr;
  }
  host_.ObjectTree().ClearBuilders();
  for (auto& key : subscriptions_) host_.Broker().UnregisterSubscription(&key);
  subscriptions_.clear();
  for (const auto& name : runtimeObjects_) host_.RuntimeObjects().Unregister(name);
  runtimeObjects_.clear();
  if (!contributors_.empty()) {
    auto group = host_.Options().DefineGroup(keys::kOptionsGroup, u"General");
    for (auto& contributor : contributors_) contributor->ReleaseSettings(static_cast<IpwSettingsGroup*>(group.Get()));
    contributors_.clear();
  }
  // Without Start nothing was initialised, so nothing is finalised. After it, every plug-in that
  // has an object is, including one whose Initialize failed.
  if (started_)
    for (auto& p : plugins_)
      if (p.object) {
        // The item types are withdrawn before Finalize, so the registry no longer lists a plug-in
        // that is shut down.
        ComPtr<IpwProjectItemTypeProvider> types;
        if (Succeeded(p.object->QueryInterface(IpwProjectItemTypeProvider::iid, types.PutVoid())) && types)
          host_.Projects().RemoveItemTypes(types.Get());
        HRESULT hr = p.object->Finalize();
        if (Failed(hr)) failures.push_back(p.name + u": Finalize: " + FailureText(hr));
      }
  started_ = false;
  // Hooks still listed are forgotten without a RemoveHook call; a caller that wants them removed
  // detaches the processes first.
  hooks_.clear();
  // The references are dropped only after the loop, so each plug-in is finalised while the host
  // still holds the others.
  plugins_.clear();
  return failures;
}

}  // namespace pw::host
