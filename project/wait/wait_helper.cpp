/*
 * Lets code wait in short steps while a host run goes on, listens to the host's test engine
 * events, answers questions about the run state, and makes names that are free among a parent's
 * children. A wait begins by constructing the helper, which subscribes a listener with the object
 * broker and may start a progress display; the caller then repeats WaitStep until it returns
 * false, and the destructor ends both. A listener passes events to its owner or, without one, to a
 * handler, until Dispose cuts those links. Name generation is separate from waiting: it formats
 * numbered candidates and compares them with the children's names.
 */
#include "project/wait/wait_helper.h"

#include <unordered_set>

#include "core/host/host_services.h"
#include "core/host/host_settings.h"
#include "platform/automation/bstr.h"
#include "platform/com/guid.h"
#include "platform/kernel/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "project/nodes/project_helpers.h"

namespace pw::project {

namespace {

HRESULT PutText(BSTR* out, WideStringView text) {
  // Detach gives up the new string, so the caller owns it and must free it.
  if (!out) return E_POINTER;
  *out = BString(text).Detach();
  return S_OK;
}

GUID AskHostState(IpwHostState* state, const GUID& question) {
  GUID answer{};
  SafeCallCheck(state->GetState(question, &answer));
  return answer;
}

// Raises E_NOINTERFACE instead of returning null, so callers can use the result unchecked.
ComPtr<IpwHostState> RequiredHostState(IcvBaseManager* manager) {
  auto state = GetHostState(manager);
  if (!state) throw EOleSysError(u"The host has no state service", E_NOINTERFACE);
  return state;
}

}  // namespace

// ---- TpwTestEngineEventListener ----------------------------------------------------------

TpwTestEngineEventListener::TpwTestEngineEventListener(IcvBaseManager* manager, IpwTestEngineEventListenerOwner* owner,
                                                       bool flag, WideStringView name)
    : flag_(flag), owner_(owner), manager_(manager), name_(name) {
  // The key must exist before registration, because Dispose later unregisters by this same key.
  OleCheck(CreateGuid(key_));
  auto broker = GetObjectBroker(manager);
  if (!broker) throw EOleSysError(u"The host has no object broker", E_NOINTERFACE);
  SafeCallCheck(broker->RegisterSubscription(this));
}

ComPtr<TpwTestEngineEventListener> TpwTestEngineEventListener::CreateWithHandler(IcvBaseManager* manager, bool flag,
                                                                                 WideStringView name, Handler handler) {
  auto listener = MakeObject<TpwTestEngineEventListener>(manager, nullptr, flag, name);
  // The subscription is already active here; an event arriving before this assignment finds
  // neither owner nor handler and is dropped.
  listener->handler_ = std::move(handler);
  return listener;
}

HRESULT TpwTestEngineEventListener::GetDisposableName(BSTR* name) { return PutText(name, name_); }

HRESULT TpwTestEngineEventListener::Dispose() {
  return SafeCall([&] {
    if (disposed_) return;
    // Set before the work, so a repeated or nested call does nothing. The links are cleared before
    // unregistering, so an event that still arrives reaches nobody, while the local keeps the
    // manager for finding the broker.
    disposed_ = true;
    auto manager = std::move(manager_);
    owner_ = nullptr;
    handler_ = nullptr;
    auto broker = GetObjectBroker(manager.Get());
    if (broker) SafeCallCheck(broker->UnregisterSubscription(&key_));
  });
}

HRESULT TpwTestEngineEventListener::GetKey(GUID* key) {
  if (!key) return E_POINTER;
  *key = key_;
  return S_OK;
}

HRESULT TpwTestEngineEventListener::GetName(BSTR* name) { return PutText(name, name_ + kListenerNameSuffix); }

HRESULT TpwTestEngineEventListener::GetCount(std::int32_t* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

// The index is ignored because GetCount reports a single item.
HRESULT TpwTestEngineEventListener::GetItem(std::int32_t, GUID* eventIid, std::int32_t* value) {
  if (!eventIid || !value) return E_POINTER;
  *eventIid = IpwTestEngineEvents::iid;
  *value = flag_ ? -1 : 0;
  return S_OK;
}

HRESULT TpwTestEngineEventListener::OnEvent(std::int32_t eventId, const VARIANT& param) {
  return SafeCall([&] {
    // An owner takes precedence and gets every event with its parameter; a handler gets just the
    // ids 8 and 11, without the parameter.
    if (owner_) {
      SafeCallCheck(owner_->OnEngineEvent(eventId, param));
    } else if (handler_ && (eventId == 8 || eventId == 11)) {
      handler_(eventId);
    }
  });
}

HRESULT TpwTestEngineEventListener::OnEvent2(std::int32_t value) {
  return SafeCall([&] {
    if (owner_) SafeCallCheck(owner_->OnEngineEvent2(value));
    else if (handler_) handler_(value);
  });
}

// ---- Run states ----------------------------------------------------------------------------

bool IsRunStateActive(IcvBaseManager* manager) {
  auto state = RequiredHostState(manager);
  // Either answer is enough: the second question is asked only when the host mode is not the
  // running one.
  return AskHostState(state.Get(), keys::kHostModeQuestion) == keys::kHostModeRunning ||
         AskHostState(state.Get(), keys::kRunStateQuestion) == keys::kRunStateRunning;
}

bool IsRunStateAlternate(IcvBaseManager* manager) {
  auto state = RequiredHostState(manager);
  return AskHostState(state.Get(), keys::kRunStateQuestion) == keys::kRunStateAlternate;
}

// ---- TpwWaitHelper ---------------------------------------------------------------------------

TpwWaitHelper::TpwWaitHelper(IcvBaseManager* manager, std::int32_t timeout, WideStringView text)
    : manager_(manager), text_(text) {
  // The handler does nothing; the helper needs only the subscription itself.
  listener_ = TpwTestEngineEventListener::CreateWithHandler(manager, false, u"TpwWaitHelper", [](std::int32_t) {});
  try {
    // A negative time-out means the host's default setting; if that is empty, it becomes -1, a
    // wait without limit.
    if (timeout < 0) {
      OleVariant setting = GetSettingValue(manager, kDefaultWaitTimeoutSetting);
      timeout = setting.Get().vt == VT_EMPTY ? -1 : setting.AsInt();
    }
    timeout_ = timeout;
    startTick_ = GetTickCount();
    if (timeout_ > kIndicatorThreshold) {
      auto provider = GetHostService<IpwHostObjectProvider>(manager, services::kHostObjects);
      if (!provider) throw EOleSysError(u"The host has no indicator provider", E_NOINTERFACE);
      ComPtr<IUnknown> object;
      SafeCallCheck(provider->GetIndicator(object.Put()));
      indicator_ = QueryAs<IpwIndicatorInternal>(object.Get());
      if (indicator_) {
        BString bar(text_);
        indicatorId_ = indicator_->StartProgress(bar.Get(), 0, timeout_);
      }
    }
  } catch (...) {
    // A constructor that throws gets no destructor call, so the subscription must be ended here.
    listener_->Dispose();
    throw;
  }
}

TpwWaitHelper::~TpwWaitHelper() {
  if (listener_) listener_->Dispose();
  listener_ = nullptr;
  if (indicator_ && indicatorId_ != -1) indicator_->StopProgress(indicatorId_);
}

// False means that the run is in neither state, a stop was requested or the time is up; the caller
// can't tell which. True comes after a sleep of kStepMs.
bool TpwWaitHelper::WaitStep() {
  if (!IsRunStateActive(manager_.Get()) && !IsRunStateAlternate(manager_.Get())) return false;
  auto run = GetHostService<IpwRunControl>(manager_.Get(), services::kRunControl);
  if (!run) throw EOleSysError(u"The host has no run control", E_NOINTERFACE);
  VARIANT_BOOL stop = VARIANT_FALSE;
  SafeCallCheck(run->IsStopRequested(&stop));
  if (stop != VARIANT_FALSE) return false;
  // Unsigned: a wrapped tick count stays right, and a negative time-out is never exceeded.
  const DWORD elapsed = GetTickCount() - startTick_;
  // With a time-out of 100, an elapsed time of 100 still passes and 101 ends the wait. Across a
  // wrap, a start of 0xFFFFFFF0 and a current tick of 0x10 give 32.
  if (elapsed > static_cast<DWORD>(timeout_)) return false;
  if (indicator_ && indicatorId_ != -1) indicator_->UpdateProgress(indicatorId_, static_cast<std::int32_t>(elapsed));
  SleepMs(kStepMs);
  return true;
}

// ---- Unique names --------------------------------------------------------------------------

WideString FormatUniqueName(WideStringView format, WideStringView baseName, std::int32_t index) {
  // One pass over the format, so a percent sign inside the base name is not expanded. "%s_%d" with
  // "Item" and 3 gives "Item_3"; "%%" gives one "%", and an unknown or final "%" is copied as it
  // stands.
  WideString out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == u'%' && i + 1 < format.size()) {
      const char16_t c = format[i + 1];
      if (c == u's') {
        out += baseName;
        ++i;
        continue;
      }
      if (c == u'd') {
        out += IntToWide(index);
        ++i;
        continue;
      }
      if (c == u'%') {
        out += u'%';
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

void GenerateUniqueNameEx(IpwProjectNode* parent, WideStringView baseName, const GUID* excludeKey,
                          WideStringView format, bool alwaysNumber, std::int32_t& index, WideString& name) {
  const WideStringView fmt = format.empty() ? WideStringView(u"%s%d") : format;
  // Any other index on entry is the first number tried, and on return it holds the number used.
  if (index == -1) index = alwaysNumber ? 1 : 0;
  auto candidate = [&](std::int32_t i) {
    // Number 0 stands for the bare base name unless numbering is forced.
    return alwaysNumber || i > 0 ? FormatUniqueName(fmt, baseName, i) : WideString(baseName);
  };
  if (parent) {
    std::unordered_set<WideString> taken;
    ForEachChild(parent, [&](IpwProjectNode* child) {
      // The excluded child's own name counts as free, so an item being renamed can keep it.
      if (excludeKey && NodeKey(child) == *excludeKey) return true;
      // Both sides are lowercased, so case doesn't make a name unique: with children "Test" and
      // "test1", the base "Test" gives "Test2".
      taken.insert(WideLowerCase(NodeName(child)));
      return true;
    });
    while (taken.contains(WideLowerCase(candidate(index)))) ++index;
  }
  // Without a parent nothing is compared, and the first candidate is the result.
  name = candidate(index);
}

void GenerateUniqueName(IpwProjectNode* parent, WideStringView baseName, const GUID* excludeKey, bool alwaysNumber,
                        WideString& name, WideStringView format) {
  // Starts at the default number; the number finally used is not reported to the caller.
  std::int32_t index = -1;
  GenerateUniqueNameEx(parent, baseName, excludeKey, format, alwaysNumber, index, name);
}

}  // namespace pw::project
