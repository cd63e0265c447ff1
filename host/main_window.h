// The host's main-window service as the test host keeps it: the main window (the host's
// workspace form, made at the first question, with its editor area where editors dock), minimize and restore (recorded,
// the form's window state), the scheme index and docking kind (values a test sets), and the registry of the listeners
// of user-interface changes (IpwRecordingService's interface: Register subscribes, Remove unsubscribes a listener that
// is subscribed, else fails with E_INVALIDARG).
//
// NotifySchemeChanged tells every listener (IcvUISettingsListener::SettingsChanged) in the order
// they subscribed, after storing the index (flag 2) and the kind (flag 1); it answers the first
// failure of a listener (the others are still told). Forms() lists the forms of the screen.
//
// Dialogs: Queue(action) keeps UI actions (host/ui/ui_actions.h; a text that does not parse
// raises UiActionError) for the module's modal forms. When a modal form shows, the queued
// actions run on it in order until the queue is empty, the form has its modal result, or an
// action fails (Failures() keeps "FORM: what failed"; the rest stay queued). A modal loop that
// drains without a result ends with mrCancel; RanOut() then answers true (until the next Queue).
// `answer` actions go to the host's messenger. UI thread only.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/common/com_support.h"
#include "host/messenger.h"
#include "host/ui/ui_actions.h"
#include "host/ui/ui_runner.h"
#include "platform/kernel/clock.h"
#include "interfaces/ProbewrightHost.h"
#include "platform/ui/forms/controls.h"

namespace pw::host {

// The host's cursor that the screen's cursor table holds at index 6 (what a finder tool shows
// while it picks): registered by the first main-window service unless the table has one there.
inline constexpr std::int32_t kHostPickCursorIndex = 6;
inline constexpr const char* kHostPickCursorName = "HOST_PICK_CURSOR";

class TMainWindowService final
    : public Implements<ComObject, IcvMainWindowService, IpwRecordingService, IcvMainWindowPick, IcvHostHelp> {
 public:
  // `messenger` takes the answers; `clock` (nil: one of its own) is what `wait` moves; `print`
  // (nil: nothing) shows the help asked for where the host prints what it shows.
  TMainWindowService(TMessenger* messenger, ManualClock* clock,
                     std::function<void(const WideString& line)> print = nullptr);
  ~TMainWindowService() override;

  // Queues the actions of a text for the next modal forms.
  void Queue(const std::string& actions);
  void Queue(const std::vector<uihost::UiAction>& actions);
  std::size_t Queued() const { return queue_.size(); }
  bool RanOut() const { return ranOut_; }
  const std::vector<std::string>& Failures() const { return failures_; }
  // Where the queued actions' `pick EXPR` drags the finder (unset: `pick` fails).
  void SetPickTarget(uihost::UiRunner::PickTarget target) { pickTarget_ = std::move(target); }

  enum class WindowState { Normal, Minimized };
  void SetSchemeIndex(std::int32_t index) { schemeIndex_ = index; }
  void SetDockingKind(std::int32_t kind) { dockingKind_ = kind; }
  std::int32_t SchemeIndex() const { return schemeIndex_; }
  std::int32_t DockingKind() const { return dockingKind_; }
  // Stores what the flags say changed, then tells the listeners.
  HRESULT NotifySchemeChanged(std::int32_t flags, std::int32_t kind, std::int32_t index, std::int32_t font);
  std::size_t ListenerCount() const { return listeners_.size(); }
  // The workspace form (made on demand, 1024 x 700) and its window state.
  forms::TForm& Workspace();
  // The workspace's editor area (a panel filling it): the parent window of docked editors.
  forms::TPanel& EditorArea();
  WindowState State() const { return state_; }
  // "minimize", "restore", "before pick", "after pick" and "help CONTEXT", in the order asked.
  const std::vector<std::string>& Calls() const { return calls_; }
  std::vector<forms::TCustomForm*> Forms() const;

  // clang-format off
  PW_HOST_RESERVED(3)
  PW_HOST_RESERVED(4)
  PW_HOST_RESERVED(5)
  PW_HOST_RESERVED(6)
  PW_HOST_RESERVED(7)
  PW_HOST_RESERVED(8)
  PW_HOST_RESERVED(9)
  PW_HOST_RESERVED(10)
  PW_HOST_RESERVED(11)
  PW_HOST_RESERVED(14)
  PW_HOST_RESERVED(16)
  PW_HOST_RESERVED(17)
  PW_HOST_RESERVED(18)
  PW_HOST_RESERVED(19)
  PW_HOST_RESERVED(21)
  // clang-format on
  HRESULT GetMainWindow(std::int32_t* handle) override;
  HRESULT Minimize() override;
  HRESULT Restore() override;
  HRESULT GetSchemeIndex(std::int32_t* index) override;
  HRESULT GetDockingKind(std::int32_t* kind) override;
  HRESULT Register(IUnknown* listener) override;
  HRESULT Remove(IUnknown* listener) override;
  // IcvMainWindowPick (its other slots share the reserved operations of those names): recorded
  // in Calls() as "before pick" and "after pick".
  // clang-format off
  PW_HOST_RESERVED(12) PW_HOST_RESERVED(13) PW_HOST_RESERVED(15) PW_HOST_RESERVED(20) PW_HOST_RESERVED(22)
  PW_HOST_RESERVED(23) PW_HOST_RESERVED(24) PW_HOST_RESERVED(25) PW_HOST_RESERVED(26) PW_HOST_RESERVED(27)
  PW_HOST_RESERVED(28) PW_HOST_RESERVED(30)
      // clang-format on
      HRESULT BeforePick() override;
  HRESULT AfterPick() override;
  // IcvHostHelp: recorded in Calls() and printed as "help CONTEXT" (this host has no help
  // system).
  HRESULT ShowHelpContext(std::int32_t context) override;

 private:
  void RunQueued(forms::TCustomForm& form);
  std::unique_ptr<forms::TForm> workspace_;
  forms::TPanel* editorArea_ = nullptr;  // owned by the workspace
  TMessenger* messenger_;
  ManualClock* clock_;
  std::function<void(const WideString& line)> print_;
  ManualClock ownClock_{0};
  std::deque<uihost::UiAction> queue_;
  uihost::UiRunner::PickTarget pickTarget_;
  std::vector<std::string> failures_;
  bool ranOut_ = false;
  std::vector<ComPtr<IUnknown>> listeners_;
  std::vector<std::string> calls_;
  std::int32_t schemeIndex_ = 0, dockingKind_ = 1;
  WindowState state_ = WindowState::Normal;
};

}  // namespace pw::host
