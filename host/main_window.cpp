/*
 * Answers the main-window interfaces from stored state, a call log and a workspace form built on
 * first use, and plays queued UI actions on modal forms. The constructor hooks the forms library:
 * a modal form that shows pulls actions from the queue through RunQueued, and one that ends may
 * set the ran-out flag. The hooks carry no object of their own, so they find the service through
 * one file-level pointer.
 */
#include "host/main_window.h"

#include <algorithm>

#include "host/messenger_answers.h"
#include "host/ui/ui_runner.h"
#include "platform/com/safecall.h"
#include "platform/rtl/strings.h"

namespace pw::host {

namespace {

// The service whose queue the modal forms take: the host made last.
TMainWindowService* gModalService = nullptr;

}  // namespace

TMainWindowService::TMainWindowService(TMessenger* messenger, ManualClock* clock,
                                       std::function<void(const WideString& line)> print)
    : messenger_(messenger), clock_(clock ? clock : &ownClock_), print_(std::move(print)) {
  // The hooks below read this pointer when they fire, so a service made later takes over the modal
  // forms from an earlier one.
  gModalService = this;
  if (!forms::Screen().Cursors(kHostPickCursorIndex))
    forms::Screen().SetCursors(kHostPickCursorIndex, CreateProgramCursor(kHostPickCursorName));
  forms::ModalHooks().Shown = [](forms::TCustomForm& form) {
    if (gModalService) gModalService->RunQueued(form);
  };
  forms::ModalHooks().Ended = [](forms::TCustomForm& form) {
    // A cancel alone is not enough: without a cancel reason on the form, the flag stays as it was.
    if (gModalService && form.ModalResult() == forms::mrCancel && !form.CancelReason().empty())
      gModalService->ranOut_ = true;
  };
}

TMainWindowService::~TMainWindowService() {
  // An older service destroyed after a newer one was made returns here and leaves the newer one's
  // hooks in place.
  if (gModalService != this) return;
  gModalService = nullptr;
  forms::ModalHooks().Shown = nullptr;
  forms::ModalHooks().Ended = nullptr;
}

void TMainWindowService::Queue(const std::string& actions) {
  // Parsing comes first, so a text that raises leaves the queue and the flag unchanged.
  auto parsed = uihost::ParseUiActions(actions);
  queue_.insert(queue_.end(), parsed.begin(), parsed.end());
  ranOut_ = false;
}

void TMainWindowService::Queue(const std::vector<uihost::UiAction>& actions) {
  queue_.insert(queue_.end(), actions.begin(), actions.end());
  ranOut_ = false;
}

void TMainWindowService::RunQueued(forms::TCustomForm& form) {
  uihost::UiRunner runner(form, *clock_);
  if (messenger_) uihost::SendAnswersTo(runner, *messenger_);
  if (pickTarget_) runner.SetPickTarget(pickTarget_);
  // Checked again before each action, because the one before may have closed the form or destroyed
  // its window.
  while (!queue_.empty() && form.ModalResult() == forms::mrNone && form.HandleAllocated()) {
    // Copied and removed before it runs: if the action opens another modal form, the Shown hook
    // enters this function again on the same queue. With A, B and C queued and A opening a form,
    // that form starts with B.
    const uihost::UiAction action = queue_.front();
    queue_.pop_front();
    if (runner.Run({action}) != 0) {
      failures_.push_back(WideToUtf8(form.Name()) + ": " + runner.Failure());
      return;
    }
  }
}

forms::TForm& TMainWindowService::Workspace() {
  if (!workspace_) {
    workspace_ = std::make_unique<forms::TForm>(nullptr);
    workspace_->SetName(u"Workspace");
    workspace_->SetCaption(u"Probewright");
    workspace_->SetBounds(0, 0, 1024, 700);
    editorArea_ = new forms::TPanel(workspace_.get());
    editorArea_->SetName(u"EditorArea");
    editorArea_->SetBevelOuter(forms::TBevelCut::bvNone);
    editorArea_->SetParent(workspace_.get());
    editorArea_->SetAlign(forms::TAlign::alClient);
  }
  return *workspace_;
}

forms::TPanel& TMainWindowService::EditorArea() {
  // Called for its effect: the panel pointer is null until the workspace has been built.
  Workspace();
  return *editorArea_;
}

std::vector<forms::TCustomForm*> TMainWindowService::Forms() const {
  std::vector<forms::TCustomForm*> out;
  for (std::int32_t i = 0; i < forms::Screen().FormCount(); ++i) out.push_back(forms::Screen().Forms(i));
  return out;
}

HRESULT TMainWindowService::GetMainWindow(std::int32_t* handle) {
  return SafeCall([&] {
    CheckOut(handle);
    *handle = static_cast<std::int32_t>(Workspace().Handle());
  });
}

namespace {

// The main window's style carries the minimized bit while the host is minimized, so that a
// reader of the window's style sees the state.
constexpr std::intptr_t kMinimizedStyle = 0x20000000;

// Changes the one bit and keeps the rest of the style: 0x10CF0000 becomes 0x30CF0000 when
// minimized and 0x10CF0000 again when restored.
void SetMinimizedStyle(HWND window, bool minimized) {
  if (!window) return;
  const std::intptr_t style = GetWindowLongPtrW(window, GWL_STYLE);
  SetWindowLongPtrW(window, GWL_STYLE, minimized ? style | kMinimizedStyle : style & ~kMinimizedStyle);
}

}  // namespace

HRESULT TMainWindowService::Minimize() {
  calls_.push_back("minimize");
  state_ = WindowState::Minimized;
  // Minimizing does not build a workspace; without one, only the call and the state are recorded.
  if (workspace_) SetMinimizedStyle(workspace_->Handle(), true);
  return S_OK;
}

HRESULT TMainWindowService::Restore() {
  calls_.push_back("restore");
  state_ = WindowState::Normal;
  if (workspace_) SetMinimizedStyle(workspace_->Handle(), false);
  return S_OK;
}

HRESULT TMainWindowService::BeforePick() {
  calls_.push_back("before pick");
  return S_OK;
}

HRESULT TMainWindowService::AfterPick() {
  calls_.push_back("after pick");
  return S_OK;
}

HRESULT TMainWindowService::ShowHelpContext(std::int32_t context) {
  calls_.push_back("help " + std::to_string(context));
  if (print_) print_(Utf8ToWide(calls_.back()));
  return S_OK;
}

HRESULT TMainWindowService::GetSchemeIndex(std::int32_t* index) {
  return SafeCall([&] {
    CheckOut(index);
    *index = schemeIndex_;
  });
}

HRESULT TMainWindowService::GetDockingKind(std::int32_t* kind) {
  return SafeCall([&] {
    CheckOut(kind);
    *kind = dockingKind_;
  });
}

HRESULT TMainWindowService::Register(IUnknown* listener) {
  return SafeCall([&] {
    if (!listener) throw EOleSysError(u"No listener", E_INVALIDARG);
    // Duplicates are not filtered: a listener registered twice is told twice and takes two Remove
    // calls to drop.
    listeners_.emplace_back(listener);
  });
}

HRESULT TMainWindowService::Remove(IUnknown* listener) {
  return SafeCall([&] {
    // One COM object can be reached through different interface pointers, so identities are
    // compared, not the pointers as passed.
    IUnknown* id = IdentityOf(listener);
    auto it =
        std::find_if(listeners_.begin(), listeners_.end(), [&](const auto& l) { return IdentityOf(l.Get()) == id; });
    if (it == listeners_.end()) throw EOleSysError(u"The listener is not subscribed", E_INVALIDARG);
    listeners_.erase(it);
  });
}

HRESULT TMainWindowService::NotifySchemeChanged(std::int32_t flags, std::int32_t kind, std::int32_t index,
                                                std::int32_t font) {
  // Stored before anyone is told, so a listener that asks for the values during its callback reads
  // the new ones. Flags of 3 store both.
  if (flags & 1) dockingKind_ = kind;
  if (flags & 2) schemeIndex_ = index;
  HRESULT first = S_OK;
  // A listener may unsubscribe while it is told: the list is copied first.
  for (const auto& l : std::vector<ComPtr<IUnknown>>(listeners_)) {
    auto listener = l.As<IcvUISettingsListener>();
    const HRESULT hr = listener ? listener->SettingsChanged(flags, kind, index, font) : E_NOINTERFACE;
    // Only the first failure is kept: results of S_OK, E_FAIL and E_NOINTERFACE answer E_FAIL.
    if (Failed(hr) && Succeeded(first)) first = hr;
  }
  return first;
}

}  // namespace pw::host
