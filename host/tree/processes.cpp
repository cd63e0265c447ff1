/*
 * Keeps a model of described processes and their windows in memory and answers automation
 * interfaces from it. TProcessList pairs each process it adds with a node in the tree, and the
 * services find that process again by its id or read its description. A client reaches a process's
 * hooks in steps: the process hands out a channel, the channel hands out the command target, and
 * the target records the calls and holds the libraries and parameters. TWindowsManager answers
 * from values stored through its setters, from callbacks, and for some questions from the window
 * system. State is guarded by locks, and the getters of recorded state return copies.
 */
#include "host/tree/processes.h"

#include <algorithm>

#include "graphics/blit.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/automation/out_params.h"
#include "platform/automation/safearray.h"
#include "platform/rtl/strings.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window_system.h"

namespace pw::host {

namespace {

// The commands that load and unload a hook library (the library's file name is the argument).
constexpr TGuidText kLoadCommand = GuidText(keys::kLoadHookCommand);
constexpr TGuidText kUnloadCommand = GuidText(keys::kUnloadHookCommand);

// The names and the folder are fixed when the list is made, so a client sees the modules as they
// were at the time of the question. Ask GetProcessModules again for a newer list.
class TModuleList final : public Implements<ComObject, IpwModuleList> {
 public:
  TModuleList(std::vector<WideString> names, WideString folder)
      : names_(std::move(names)), folder_(std::move(folder)) {}
  HRESULT GetCount(std::int32_t* count) override {
    return SafeCall([&] { SetOutCount(count, names_); });
  }
  HRESULT GetName(std::int32_t index, BSTR* name) override {
    return SafeCall([&] {
      SetOutItem(name, names_, index);
    });
  }
  // Every module of a described process comes from the process's one folder.
  HRESULT GetFolder(std::int32_t index, BSTR* folder) override {
    return SafeCall([&] {
      // The folder is the same for every index, but the index is still checked, so that GetFolder
      // refuses one that names no module.
      CheckIndex(index, names_.size());
      SetOut(folder, folder_);
    });
  }

 private:
  std::vector<WideString> names_;
  WideString folder_;
};

// Holds the handles found when the list was made. A window may be gone by the time a client reads
// its handle from here.
class TWindowList final : public Implements<ComObject, IpwWindowList> {
 public:
  explicit TWindowList(std::vector<HWND> windows) : windows_(std::move(windows)) {}
  HRESULT GetCount(std::int32_t* count) override {
    return SafeCall([&] { SetOutCount(count, windows_); });
  }
  HRESULT GetWindow(std::int32_t index, std::int32_t* window) override {
    return SafeCall([&] {
      CheckIndex(index, windows_.size());
      SetOutValue(window, static_cast<std::int32_t>(windows_[static_cast<std::size_t>(index)]));
    });
  }

 private:
  std::vector<HWND> windows_;
};

}  // namespace

// Reports failure by throwing, both for a null process and for a failed GetProcessId, so call it
// inside SafeCall as the services below do. The id travels through the interface as a signed
// number and is cast back here: 4294967292 passes as -4 and comes out as 4294967292.
DWORD ProcessIdOf(IpwProcess* process) {
  if (!process) throw EOleSysError(u"No process", E_INVALIDARG);
  std::int32_t id = 0;
  OleCheck(process->GetProcessId(&id));
  return static_cast<DWORD>(id);
}

// ---- THookCommandTarget -------------------------------------------------------------------

std::vector<HookCall> THookCommandTarget::Calls() const {
  std::lock_guard guard(lock_);
  return calls_;
}

std::vector<WideString> THookCommandTarget::LoadedLibraries() const {
  std::lock_guard guard(lock_);
  return loaded_;
}

std::map<WideString, OleVariant> THookCommandTarget::Parameters() const {
  std::lock_guard guard(lock_);
  return parameters_;
}

bool THookCommandTarget::HasHooks() const {
  std::lock_guard guard(lock_);
  return !loaded_.empty();
}

// The reply and the result carry the same answer, while the HRESULT stays a success even if the
// command is refused. Only a load or unload whose argument cannot be turned into text is answered
// with false. Any other command is just recorded and answered with true.
HRESULT THookCommandTarget::ExecuteCommand(BSTR command, const VARIANT& argument, VARIANT* reply,
                                           VARIANT_BOOL* result) {
  return SafeCall([&] {
    WideString text(BstrView(command));
    OleVariant arg(argument);
    std::lock_guard guard(lock_);
    // Recorded before the command is looked at, so Calls also shows refused and unknown commands,
    // with the argument as it came and not as text.
    calls_.push_back({HookCall::Command, text, arg, {}});
    bool done = true;
    const bool load = text == kLoadCommand.View(), unload = text == kUnloadCommand.View();
    if (load || unload) {
      OleVariant library;
      // The argument need not be a text: the number 5 names the library "5". The conversion goes
      // into a separate variant, which leaves arg unchanged.
      done = Succeeded(VariantChangeType(library.Ptr(), arg.Ptr(), 0, VT_BSTR));
      if (done) {
        WideString name(BstrView(library.Ptr()->bstrVal));
        auto at = std::find(loaded_.begin(), loaded_.end(), name);
        // Loading is not counted. Loading the same name twice keeps one entry, and a single unload
        // removes it. Unloading a name that is not loaded changes nothing and still succeeds.
        if (load) {
          if (at == loaded_.end()) loaded_.push_back(name);
        } else if (at != loaded_.end()) {
          loaded_.erase(at);
        }
      }
    }
    if (reply) {
      // The caller's variant is cleared first to release what it holds, so it must be initialised
      // before the call. Uninitialised memory would be taken for a value to free.
      VariantClear(reply);
      reply->vt = VT_BOOL;
      reply->boolVal = ToWordBool(done);
    }
    if (result) *result = ToWordBool(done);
  });
}

// A later value for the same key replaces the earlier one in parameters_, while calls_ keeps both
// in order.
HRESULT THookCommandTarget::SetParameter(BSTR key, const VARIANT& value, VARIANT_BOOL* result) {
  return SafeCall([&] {
    WideString text(BstrView(key));
    OleVariant v(value);
    std::lock_guard guard(lock_);
    calls_.push_back({HookCall::Parameter, text, v, {}});
    parameters_[text] = v;
    if (result) *result = VARIANT_TRUE;
  });
}

// Takes all pairs or none. The pairs are gathered first and stored only once each key has proved
// to be a text, so one bad key leaves parameters_ untouched. If a key occurs twice, the later
// value wins.
HRESULT THookCommandTarget::SetParameters(const VARIANT& keys, const VARIANT& values, VARIANT_BOOL* result) {
  return SafeCall([&] {
    OleVariant k(keys), v(values);
    // The pairs, when both are arrays of variants of the same bounds and every key is a text.
    std::vector<std::pair<WideString, OleVariant>> pairs;
    bool valid = k.Get().vt == (VT_ARRAY | VT_VARIANT) && v.Get().vt == (VT_ARRAY | VT_VARIANT) && k.Get().parray &&
                 v.Get().parray && SafeArrayGetDim(k.Get().parray) == 1 && SafeArrayGetDim(v.Get().parray) == 1;
    if (valid) {
      // These start values describe an empty array. With bounds 0 and -1 on both sides the loop
      // below does not run, and the call counts as valid with nothing to store.
      std::int32_t kl = 0, ku = -1, vl = 0, vu = -1;
      OleCheck(SafeArrayGetLBound(k.Get().parray, 1, &kl));
      OleCheck(SafeArrayGetUBound(k.Get().parray, 1, &ku));
      OleCheck(SafeArrayGetLBound(v.Get().parray, 1, &vl));
      OleCheck(SafeArrayGetUBound(v.Get().parray, 1, &vu));
      // The bounds must agree, not just the lengths: keys at 0..1 with values at 1..2 are refused,
      // because one index i reads both arrays.
      valid = kl == vl && ku == vu;
      for (std::int32_t i = kl; valid && i <= ku; ++i) {
        OleVariant key, value;
        OleCheck(SafeArrayGetElement(k.Get().parray, &i, key.Put()));
        OleCheck(SafeArrayGetElement(v.Get().parray, &i, value.Put()));
        valid = key.Get().vt == VT_BSTR;
        if (valid) pairs.emplace_back(WideString(BstrView(key.Get().bstrVal)), value);
      }
    }
    std::lock_guard guard(lock_);
    // A refused call is recorded too, with both arguments as they came. A failure while reading
    // the arrays throws earlier and leaves no record.
    calls_.push_back({HookCall::Parameters, WideString(), k, v});
    if (valid)
      for (auto& [key, value] : pairs) parameters_[key] = value;
    if (result) *result = ToWordBool(valid);
  });
}

// ---- THookChannel and TProcess ------------------------------------------------------------

HRESULT THookChannel::QueryObject(const GUID& iid, IUnknown** object, VARIANT_BOOL* found) {
  return SafeCall([&] {
    CheckOut(object);
    CheckOut(found);
    *object = nullptr;
    *found = VARIANT_FALSE;
    if (state_ == HookChannelState::QueryFails) throw EOleSysError(u"The hook channel does not answer", E_FAIL);
    if (state_ == HookChannelState::NoTarget || iid != IpwHookCommandTarget::iid) return;
    *object = static_cast<IpwHookCommandTarget*>(target_.Get());
    (*object)->AddRef();
    *found = VARIANT_TRUE;
  });
}

// The command target is made with the process and lives in it, so a process added again under the
// same id starts with no libraries and no parameters.
TProcess::TProcess(DWORD id, WideString name, ComPtr<TSysNode> node)
    : id_(id), name_(std::move(name)), node_(std::move(node)), target_(MakeObject<THookCommandTarget>()) {}

HRESULT TProcessTracking::Track(std::int32_t mode) {
  mode_.store(mode);
  return S_OK;
}

HRESULT TProcess::GetProcessId(std::int32_t* id) {
  return SafeCall([&] { SetOutValue(id, static_cast<std::int32_t>(id_)); });
}

HRESULT TProcess::GetProcessName(BSTR* name) {
  return SafeCall([&] { SetOut(name, name_); });
}

// The flag and the channel are separate answers. NoChannel gives false and null,
// AvailableWithoutChannel gives true and null, and NotAvailable gives false but still a channel.
// ChannelFails fails the call after both outs are reset. In the remaining states both are given,
// and the channel acts on the state itself.
HRESULT TProcess::GetHookChannel(IpwHookChannel** channel, VARIANT_BOOL* available) {
  return SafeCall([&] {
    CheckOut(channel);
    CheckOut(available);
    *channel = nullptr;
    *available = VARIANT_FALSE;
    if (state_ == HookChannelState::ChannelFails) throw EOleSysError(u"The process has ended", E_FAIL);
    *available = ToWordBool(state_ != HookChannelState::NotAvailable && state_ != HookChannelState::NoChannel);
    if (state_ == HookChannelState::NoChannel || state_ == HookChannelState::AvailableWithoutChannel) return;
    // Each call makes a new channel over the same target, so a library loaded through one channel
    // is seen through the next.
    SetOut(channel, MakeObject<THookChannel>(target_, state_));
  });
}

// ---- TProcessList -------------------------------------------------------------------------

TProcessList::~TProcessList() { Clear(); }

// Uses a node named "Process" whose single argument is the process name.
ComPtr<TProcess> TProcessList::Add(const ProcessDescription& description) {
  return Add(description, u"Process", {OleVariant(description.name)});
}

ComPtr<TProcess> TProcessList::Add(const ProcessDescription& description, WideStringView nodeName,
                                   std::vector<OleVariant> nodeArgs) {
  // An id stands for one process at a time, so an earlier one is taken out first. This has to come
  // before DescribeProcess, since Remove also deletes the description stored under the id and
  // would delete the new one.
  Remove(description.id);
  DescribeProcess(description);
  // The node answers its process before the builders are offered it.
  ComPtr<TProcess> process;
  root_.AddChild(nodeName, std::move(nodeArgs), GUID_NULL, [&](TSysNode& node) {
    process = MakeObject<TProcess>(description.id, description.name, ComPtr<TSysNode>(&node));
    // From here the node and the process refer to each other: the process was given the node
    // above, and the node now answers with the process. Remove undoes this link.
    node.SetContextObject(IpwProcess::iid, static_cast<IpwProcess*>(process.Get()));
    // The last argument is the folder and the name joined as they are, so moduleFolder must end
    // with its own separator to give a usable path.
    node.SetProcess(static_cast<std::int32_t>(description.id), description.name, u"",
                    description.moduleFolder + description.name);
    node.SetInterfaceObject(IpwProcessTracking::iid, static_cast<IpwProcessTracking*>(&process->Tracking()));
  });
  // The process joins the list only after its node is in the tree, and the lock is not held while
  // the node is added. Code that runs during AddChild can therefore call Find, but gets null for
  // this id.
  std::lock_guard guard(lock_);
  processes_.push_back(process);
  return process;
}

// An unknown id is ignored, and its description, if there is one, stays. Otherwise the entry
// leaves the list under the lock and the tree is changed after the lock is released, so code
// called from there may use the list again.
void TProcessList::Remove(DWORD id) {
  ComPtr<TProcess> gone;
  {
    std::lock_guard guard(lock_);
    auto at = std::find_if(processes_.begin(), processes_.end(), [&](const auto& p) { return p->Id() == id; });
    if (at == processes_.end()) return;
    // This reference keeps the process and its node alive for the steps after the erase, even if
    // the list held the last one.
    gone = *at;
    processes_.erase(at);
  }
  RemoveProcessDescription(id);
  // The node lets go of the process before it leaves the tree, which breaks the mutual reference
  // set up in Add.
  gone->Node()->SetContextObject(IpwProcess::iid, nullptr);
  root_.RemoveChild(gone->Node().Get());
}

// The result holds its own reference, so it stays usable after another thread removes the process
// from the list. An unknown id gives null.
ComPtr<TProcess> TProcessList::Find(DWORD id) const {
  std::lock_guard guard(lock_);
  for (const auto& p : processes_)
    if (p->Id() == id) return p;
  return nullptr;
}

std::vector<ComPtr<TProcess>> TProcessList::All() const {
  std::lock_guard guard(lock_);
  return processes_;
}

void TProcessList::Clear() {
  // Walks a copy, because Remove erases from processes_ and would invalidate an iterator over the
  // list itself.
  for (const auto& p : All()) Remove(p->Id());
}

// ---- Services -----------------------------------------------------------------------------

HRESULT TProcessInfoService::GetParentProcessId(std::int32_t processId, std::int32_t* parentId) {
  return SafeCall([&] {
    auto d = FindProcessDescription(static_cast<DWORD>(processId));
    // 0 stands both for a process without a description and for one whose described parent is 0. A
    // caller cannot tell them apart.
    SetOutValue<std::int32_t>(parentId, d ? static_cast<std::int32_t>(d->parentId) : 0);
  });
}

HRESULT TProcessInfoService::IsProcessTracked(std::int32_t processId, VARIANT_BOOL* tracked) {
  return SafeCall([&] {
    auto known = processes_.Find(static_cast<DWORD>(processId));
    // Tracking and the host flag are read from the live process object, unlike parent, name and
    // folder, which come from the description. A process that is not in the list counts as not
    // tracked.
    SetOutValue<VARIANT_BOOL>(tracked, ToWordBool(known && known->Tracked()));
  });
}

HRESULT TProcessInfoService::GetProcessFlag(IpwProcess* process, VARIANT_BOOL* flag) {
  return SafeCall([&] {
    auto known = processes_.Find(ProcessIdOf(process));
    SetOutValue<VARIANT_BOOL>(flag, ToWordBool(known && known->HostFlag()));
  });
}

HRESULT TProcessInfoService::GetProcessModules(IpwProcess* process, IpwModuleList** modules) {
  return SafeCall([&] {
    const DWORD id = ProcessIdOf(process);
    auto description = FindProcessDescription(id);
    // A process without a description still gets a list. Its folder is then the empty text.
    SetOut(modules,
           MakeObject<TModuleList>(GetProcessModuleNames(id), description ? description->moduleFolder : WideString()));
  });
}

HRESULT TProcessInfoService::GetProcessName(IpwProcess* process, BSTR* name) {
  return SafeCall([&] {
    auto d = FindProcessDescription(ProcessIdOf(process));
    SetOut(name, d ? d->name : WideString());
  });
}

HRESULT TWindowsManager::GetProcessWindows(IpwProcess* process, IpwWindowList** windows) {
  return SafeCall([&] { SetOut(windows, MakeObject<TWindowList>(GetProcessWindowHandles(ProcessIdOf(process)))); });
}

HRESULT TWindowsManager::GetWindowsOfProcess(std::int32_t processId, IpwWindowList** windows) {
  return SafeCall(
      [&] { SetOut(windows, MakeObject<TWindowList>(GetProcessWindowHandles(static_cast<DWORD>(processId)))); });
}

void TWindowsManager::SetWindowStateFlags(std::int32_t window, std::int32_t flags) {
  std::lock_guard guard(flagsLock_);
  stateFlags_[window] = flags;
}

// Flags that were set win, even when they are 0. Without them a window of class #32770, the
// system's dialog class, answers 1 and any other window 0.
HRESULT TWindowsManager::GetWindowStateFlags(std::int32_t window, std::int32_t* flags) {
  return SafeCall([&] {
    std::int32_t answer = 0;
    {
      std::lock_guard guard(flagsLock_);
      auto at = stateFlags_.find(window);
      if (at != stateFlags_.end()) answer = at->second;
      else if (pw::GetWindowClassName(static_cast<HWND>(window)) == u"#32770") answer = 1;
    }
    SetOutValue<std::int32_t>(flags, answer);
  });
}

// Reports the stored value of foreground_ and does not ask the window system.
HRESULT TWindowsManager::GetForegroundWindow(std::int32_t* window) {
  return SafeCall([&] { SetOutValue<std::int32_t>(window, foreground_.load()); });
}

HRESULT TWindowsManager::GetWindowClassName(std::int32_t window, BSTR* className) {
  return SafeCall([&] { SetOut(className, pw::GetWindowClassName(static_cast<HWND>(window))); });
}

// The area is fixed at 4 by 4, and only the time can vary.
HRESULT TWindowsManager::GetDoubleClickSettings(std::int32_t* width, std::int32_t* height, std::uint32_t* time) {
  return SafeCall([&] {
    SetOutValue<std::int32_t>(width, 4);
    SetOutValue<std::int32_t>(height, 4);
    SetOutValue<std::uint32_t>(time, doubleClickTime_.load());
  });
}

std::vector<HookParameter> THookParameterService::Received() const {
  std::lock_guard guard(lock_);
  return received_;
}

// Records the parameter and then passes it to each process that has a library loaded at this
// moment. A process that loads its first library later does not get earlier parameters from here.
HRESULT THookParameterService::SetHookParameter(const GUID& key, const VARIANT& value) {
  return SafeCall([&] {
    // A failure code in failWith_ ends the call before anything is recorded or passed on.
    if (Failed(failWith_)) throw EOleSysError(u"The hooks cannot be reached", failWith_);
    {
      std::lock_guard guard(lock_);
      received_.push_back({key, OleVariant(value)});
    }
    BString text(GuidToWideString(key));
    // Works on a copy of the list, so neither the list's lock nor this service's lock is held
    // while the targets are called. The first target that fails ends the loop, and the processes
    // after it do not get the value.
    for (const auto& p : processes_.All())
      if (p->Hooks().HasHooks()) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        OleCheck(p->Hooks().SetParameter(text.Get(), value, &ok));
      }
  });
}

// Shifts the point in place by the stored client origin: with origin 100, 50 the point 3, 4
// becomes 103, 54. A window without a stored origin leaves the point as it is and still succeeds,
// and its call is recorded as well.
HRESULT TWindowsManager::ClientToScreen(std::int32_t window, std::int32_t* x, std::int32_t* y) {
  return SafeCall([&] {
    if (!x || !y) throw EOleSysError(u"Invalid pointer", E_POINTER);
    std::lock_guard guard(lock_);
    conversions_.push_back(window);
    auto at = origins_.find(window);
    if (at == origins_.end()) return;
    *x += at->second.first;
    *y += at->second.second;
  });
}

namespace {

HRESULT OutRect(const TRect& r, std::int32_t* left, std::int32_t* top, std::int32_t* right, std::int32_t* bottom) {
  // All four pointers are checked before the first write, so a failed call leaves the caller's
  // values unchanged.
  if (!left || !top || !right || !bottom) return E_POINTER;
  *left = r.Left, *top = r.Top, *right = r.Right, *bottom = r.Bottom;
  return S_OK;
}

}  // namespace

// The caller must hold lock_. Without stored rectangles the window gets an empty one at its client
// origin, or at 0, 0 if that is unknown too: origin 100, 50 gives 100, 50, 100, 50.
TRect TWindowsManager::RectLocked(std::int32_t window, bool client) const {
  auto at = rects_.find(window);
  if (at != rects_.end()) return client ? at->second.second : at->second.first;
  auto origin = origins_.find(window);
  const std::int32_t x = origin == origins_.end() ? 0 : origin->second.first;
  const std::int32_t y = origin == origins_.end() ? 0 : origin->second.second;
  return {x, y, x, y};
}

HRESULT TWindowsManager::GetWindowRect(std::int32_t window, std::int32_t* left, std::int32_t* top, std::int32_t* right,
                                       std::int32_t* bottom) {
  std::lock_guard guard(lock_);
  return OutRect(RectLocked(window, false), left, top, right, bottom);
}

HRESULT TWindowsManager::GetClientRect(std::int32_t window, std::int32_t* left, std::int32_t* top, std::int32_t* right,
                                       std::int32_t* bottom) {
  std::lock_guard guard(lock_);
  return OutRect(RectLocked(window, true), left, top, right, bottom);
}

// The caller must hold lock_. A state that was set decides alone, so a real window can be declared
// gone. Without one, stored rectangles are enough for a window to exist, and the window system is
// asked last.
bool TWindowsManager::ExistsLocked(std::int32_t window) const {
  auto at = states_.find(window);
  return at != states_.end()
             ? at->second.first
             : rects_.contains(window) || IsWindow(static_cast<HWND>(static_cast<std::uint32_t>(window)));
}

HRESULT TWindowsManager::WindowExists(std::int32_t window, VARIANT_BOOL* exists) {
  if (!exists) return E_POINTER;
  std::lock_guard guard(lock_);
  *exists = ExistsLocked(window) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT TWindowsManager::WindowVisible(std::int32_t window, VARIANT_BOOL* visible) {
  if (!visible) return E_POINTER;
  std::lock_guard guard(lock_);
  // A window with no stored state is visible as soon as it exists. With a stored state both parts
  // must be true, so exists false with visible true still answers not visible.
  auto at = states_.find(window);
  *visible = ExistsLocked(window) && (at == states_.end() || at->second.second) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Also makes the window exist and be visible, as long as SetWindowState has not said otherwise.
void TWindowsManager::SetWindowRects(std::int32_t window, TRect windowRect, TRect clientRect) {
  std::lock_guard guard(lock_);
  rects_[window] = {windowRect, clientRect};
}

void TWindowsManager::SetWindowState(std::int32_t window, bool exists, bool visible) {
  std::lock_guard guard(lock_);
  states_[window] = {exists, visible};
}

HRESULT TWindowsManager::GetWindowProcessId(std::int32_t window, std::int32_t* processId) {
  if (!processId) return E_POINTER;
  *processId = static_cast<std::int32_t>(pw::GetWindowProcessId(static_cast<HWND>(window)));
  return S_OK;
}

// Knows only texts given to SetWindowText. Any other window, real or not, answers with the empty
// text.
HRESULT TWindowsManager::GetWindowText(std::int32_t window, BSTR* text) {
  return SafeCall([&] {
    WideString answer;
    {
      std::lock_guard guard(lock_);
      if (auto at = texts_.find(window); at != texts_.end()) answer = at->second;
    }
    SetOut(text, answer);
  });
}

HRESULT TWindowsManager::GetFirstChildWindow(std::int32_t window, std::int32_t* child) {
  if (!child) return E_POINTER;
  *child = 0;
  for (HWND candidate : GetChildWindowHandles(static_cast<HWND>(window))) {
    // Only a direct child counts, so a handle in the list that has another parent is passed over.
    // The answer stays 0 if none is left.
    if (GetParentWindow(candidate) == static_cast<HWND>(window)) {
      *child = static_cast<std::int32_t>(candidate);
      break;
    }
  }
  return S_OK;
}

// The point is relative to the window's upper left corner. A stored test replaces the rectangle
// check altogether and is asked even for a hidden or missing window.
HRESULT TWindowsManager::IsPointOnWindow(std::int32_t window, std::int32_t x, std::int32_t y, VARIANT_BOOL* onWindow) {
  if (!onWindow) return E_POINTER;
  PointTest test;
  bool answer = false;
  {
    std::lock_guard guard(lock_);
    auto state = states_.find(window);
    const bool visible = ExistsLocked(window) && (state == states_.end() || state->second.second);
    if (auto at = pointTests_.find(window); at != pointTests_.end()) {
      test = at->second;
    } else if (visible) {
      const TRect r = RectLocked(window, false);
      // The right and bottom edges lie outside. For a window at 100, 100, 180, 130 the size is 80
      // by 30, so 79, 29 is on it and 80, 29 is not.
      answer = x >= 0 && y >= 0 && x < r.Right - r.Left && y < r.Bottom - r.Top;
    }
  }
  if (test) answer = test(x, y);  // outside the lock: a test may ask the manager again
  *onWindow = answer ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

void TWindowsManager::SetWindowText(std::int32_t window, WideString text) {
  std::lock_guard guard(lock_);
  texts_[window] = std::move(text);
}

void TWindowsManager::SetPointTest(std::int32_t window, PointTest test) {
  std::lock_guard guard(lock_);
  pointTests_[window] = std::move(test);
}

void TWindowsManager::SetClientOrigin(std::int32_t window, std::int32_t x, std::int32_t y) {
  std::lock_guard guard(lock_);
  origins_[window] = {x, y};
}

HRESULT TWindowsManager::UpdateWindows() {
  // Counted before the source runs, so an update without a source or with a failing one counts
  // too.
  ++updates_;
  UpdateSource source;
  {
    std::lock_guard guard(lock_);
    source = updateSource_;
  }
  return SafeCall([&] {
    if (source) source();  // outside the lock: the source may ask the manager again
  });
}

void TWindowsManager::SetUpdateSource(UpdateSource source) {
  std::lock_guard guard(lock_);
  updateSource_ = std::move(source);
}

HRESULT TWindowsManager::ClearHighlight() {
  ++highlightClears_;
  return S_OK;
}

// Replaces the caller's bitmap with the part asked for. A -1 for a position means the left or top
// edge, and for a size it means up to the far edge. On failure the caller keeps the bitmap it
// passed in.
HRESULT TWindowsManager::CropPicture(std::int32_t clientX, std::int32_t clientY, std::int32_t width,
                                     std::int32_t height, std::int32_t* bitmap) {
  return SafeCall([&] {
    if (!bitmap) throw EOleSysError(u"Invalid pointer", E_POINTER);
    {
      std::lock_guard guard(lock_);
      // Recorded before the bitmap is examined, so Crops also lists requests that then fail.
      crops_.push_back(IntToWide(clientX) + u" " + IntToWide(clientY) + u" " + IntToWide(width) + u" " +
                       IntToWide(height));
    }
    const auto pixels = BitmapPixels(*bitmap);
    if (!pixels) throw EOleSysError(u"The picture is no bitmap", E_INVALIDARG);
    const std::int32_t w = pixels->width(), h = pixels->height();
    // A start left of the picture moves to 0 and the width counts from there: -5 with width 20
    // gives columns 0 to 20, not 0 to 15.
    const std::int32_t left = clientX == -1 ? 0 : std::clamp(clientX, 0, w);
    const std::int32_t top = clientY == -1 ? 0 : std::clamp(clientY, 0, h);
    // The sum is made in 64 bits because left plus a very large width would overflow 32 bits. In a
    // picture 100 wide, left 90 with width 20 is cut to right 100, which leaves 10 columns.
    const std::int32_t right =
        width == -1 ? w : static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{left} + width, w));
    const std::int32_t bottom =
        height == -1 ? h : static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{top} + height, h));
    // Catches an empty result as well, such as a width of 0 or a start at the picture's far edge.
    if (width < -1 || height < -1 || right <= left || bottom <= top) {
      throw EOleSysError(u"The rectangle is outside the picture", E_INVALIDARG);
    }
    if (left == 0 && top == 0 && right == w && bottom == h) return;  // the whole picture: kept as it is
    graphics::Bitmap cropped(right - left, bottom - top, pixels->format());
    graphics::CopyPixels(*pixels, left, top, right - left, bottom - top, cropped, 0, 0);
    const HBITMAP made = CreateBitmapFrom(std::move(cropped));
    if (!made) throw EOleSysError(u"The picture could not be made", E_OUTOFMEMORY);
    // The old bitmap is deleted only once the new one exists. From here the old handle is invalid,
    // and any copy of it the caller kept must not be used.
    DeleteObject(*bitmap);
    *bitmap = made;
  });
}

std::vector<WideString> TWindowsManager::Crops() const {
  std::lock_guard guard(lock_);
  return crops_;
}

// Without a source the call succeeds with bitmap 0, so a caller has to check the handle as well as
// the HRESULT.
HRESULT TWindowsManager::GetWindowPicture(std::int32_t window, std::int32_t flags, std::int32_t* bitmap) {
  return SafeCall([&] {
    if (!bitmap) throw EOleSysError(u"Invalid pointer", E_POINTER);
    *bitmap = 0;
    PictureSource source;
    {
      std::lock_guard guard(lock_);
      source = pictureSource_;
    }
    // Called after the lock is released, so the source may use the manager itself.
    if (source) *bitmap = source(window, flags);
  });
}

void TWindowsManager::SetPictureSource(PictureSource source) {
  std::lock_guard guard(lock_);
  pictureSource_ = std::move(source);
}

// Only notes the request for FrontWindows. No window is moved, and foreground_ keeps its value.
HRESULT TWindowsManager::BringWindowToFront(std::int32_t window) {
  std::lock_guard guard(lock_);
  frontWindows_.push_back(window);
  return S_OK;
}

std::vector<std::int32_t> TWindowsManager::FrontWindows() const {
  std::lock_guard guard(lock_);
  return frontWindows_;
}

// Lists the windows passed to ClientToScreen in call order, with repeats and with windows that
// have no stored origin.
std::vector<std::int32_t> TWindowsManager::Conversions() const {
  std::lock_guard guard(lock_);
  return conversions_;
}

}  // namespace pw::host
