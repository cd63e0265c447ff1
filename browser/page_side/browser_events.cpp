/*
 * Turns engine events of one page into browser events and keeps the busy flag, ready state and
 * location they imply. OnEngineEvent updates the state under mutex_ and collects what to report;
 * Fire then hands each event to the listeners with mutex_ released, and SyncLogin follows where a
 * login may have changed. Two locks share the work: fireMutex_ keeps events one at a time, mutex_
 * guards the fields. Where both are needed, fireMutex_ is taken first, and Fire must not be called
 * with mutex_ held.
 */
#include "browser/page_side/browser_events.h"

#include <utility>

namespace pw::browser::page_side {

const char* BrowserEventName(BrowserEventKind kind) {
  switch (kind) {
    case BrowserEventKind::BeforeNavigate:
      return "BeforeNavigate";
    case BrowserEventKind::DownloadBegin:
      return "DownloadBegin";
    case BrowserEventKind::NavigateComplete:
      return "NavigateComplete";
    case BrowserEventKind::DownloadComplete:
      return "DownloadComplete";
    case BrowserEventKind::DocumentComplete:
      return "DocumentComplete";
    case BrowserEventKind::NewWindow:
      return "NewWindow";
    case BrowserEventKind::WindowActivate:
      return "WindowActivate";
    case BrowserEventKind::Quit:
      return "Quit";
    case BrowserEventKind::DialogOpened:
      return "DialogOpened";
    case BrowserEventKind::DialogClosed:
      return "DialogClosed";
    case BrowserEventKind::LoginOpened: return "LoginOpened";
    case BrowserEventKind::LoginClosed: return "LoginClosed";
  }
  // Reached only by a value outside the enumeration; without a default label a compiler can warn
  // when a new kind has no case.
  return "";
}

std::shared_ptr<BrowserEvents> BrowserEvents::Attach(const std::shared_ptr<browser::Page>& page) {
  std::shared_ptr<BrowserEvents> events(new BrowserEvents(page));
  // The subscription holds only a weak pointer, so it does not keep the object alive, and an event
  // that arrives after its end finds nothing to call.
  std::weak_ptr<BrowserEvents> weak = events;
  events->subscription_ = page->Subscribe([weak](const browser::ProtocolEvent& event) {
    if (auto self = weak.lock()) self->OnEngineEvent(event);
  });
  return events;
}

BrowserEvents::~BrowserEvents() { Detach(); }

void BrowserEvents::Detach() {
  int subscription = 0;
  {
    std::lock_guard lock(mutex_);
    // Swapping in 0 makes a second Detach, such as the destructor's after an explicit one, do
    // nothing. Unsubscribing happens outside the lock, so an event callback that needs mutex_ is
    // not held up by it.
    std::swap(subscription, subscription_);
  }
  if (subscription) page_->Unsubscribe(subscription);
}

int BrowserEvents::Listen(Listener listener) {
  std::lock_guard lock(mutex_);
  listeners_.emplace(nextListener_, std::move(listener));
  // Identifiers count up from 1 and are not given out again, so a stale one cannot remove a later
  // listener.
  return nextListener_++;
}

void BrowserEvents::Unlisten(int id) {
  // The mutex is recursive, so a listener may remove itself from inside its own call without
  // deadlock; Fire runs a copy, which outlives the erased entry.
  std::lock_guard order(fireMutex_);  // no event is in progress once it returns
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

void BrowserEvents::Fire(const BrowserEvent& event) {
  std::lock_guard order(fireMutex_);
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(mutex_);
    // Copying lets a listener call Listen, Busy or State, which take mutex_, and keeps the loop
    // valid if the map changes. An event fired from inside a listener reaches all listeners before
    // the outer event goes on to the next one.
    for (auto& [id, listener] : listeners_) listeners.push_back(listener);
  }
  for (auto& listener : listeners) listener(event);
}

void BrowserEvents::Navigate(const std::string& url) {
  {
    std::lock_guard lock(mutex_);
    // With no loader known, lifecycle events are ignored until the new document's frameNavigated
    // names one, so a late "load" of the old document cannot report completion.
    loader_.clear();
  }
  Fire({BrowserEventKind::BeforeNavigate, url, {}});
  try {
    page_->Navigate(url);
  } catch (...) {
    SyncLogin();  // the navigation cancelled the open logins
    throw;
  }
  SyncLogin();
}

void BrowserEvents::SyncLogin() {
  std::lock_guard order(fireMutex_);  // transitions are reported in the order they are seen
  // Read under fireMutex_, so that two threads cannot see the logins in one order and report them
  // in the other.
  const std::optional<browser::LoginInfo> login = page_->OpenLogin();
  const std::string now = login ? login->requestId : std::string();
  std::string before;
  {
    std::lock_guard lock(mutex_);
    // Also covers no login before and none now. With "A" shown and "B" open, closed is reported
    // and then opened; with "A" shown and none open, closed alone.
    if (quit_ || shownLogin_ == now) return;
    before = std::exchange(shownLogin_, now);
  }
  if (!before.empty()) Fire({BrowserEventKind::LoginClosed, {}, {}});
  if (login) Fire({BrowserEventKind::LoginOpened, login->url, {}});
}

void BrowserEvents::Activate() { Fire({BrowserEventKind::WindowActivate, {}, {}}); }

void BrowserEvents::NewWindow(const std::string& targetId, const std::string& url) {
  Fire({BrowserEventKind::NewWindow, url, targetId});
}

bool BrowserEvents::Busy() const {
  std::lock_guard lock(mutex_);
  return busy_;
}

ReadyState BrowserEvents::State() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::string BrowserEvents::LocationUrl() const {
  std::lock_guard lock(mutex_);
  return location_;
}

void BrowserEvents::OnEngineEvent(const browser::ProtocolEvent& event) {
  const std::string& m = event.method;
  const auto& p = event.params;
  // The main frame is recognised by its frame id being equal to the page's target id.
  const std::string& main = page_->TargetId();
  // Events are gathered here and fired after the block, because Fire locks mutex_ itself and would
  // deadlock inside it.
  std::vector<BrowserEvent> fire;
  {
    std::lock_guard lock(mutex_);
    if (quit_) return;
    if (m == "Page.frameRequestedNavigation" && p.value("frameId", std::string()) == main) {
      loader_.clear();
      fire.push_back({BrowserEventKind::BeforeNavigate, p.value("url", std::string()), {}});
    } else if (m == "Page.frameStartedLoading" && p.value("frameId", std::string()) == main) {
      busy_ = true;
      // Remembers that a begin was reported, so that exactly one of "load" and
      // frameStoppedLoading, whichever comes first, reports its completion.
      downloading_ = true;
      state_ = ReadyState::Loading;
      fire.push_back({BrowserEventKind::DownloadBegin, {}, {}});
    } else if (m == "Page.frameNavigated") {
      const auto frame = p.value("frame", browser::Json::object());
      // A frame without a parent is the main one; navigations of child frames change neither
      // location nor loader.
      if (!frame.contains("parentId")) {
        // The engine's error page for an address it could not open stands at that address, as
        // the engine's own address answers it (Page::Url).
        const std::string unreachable = frame.value("unreachableUrl", std::string());
        location_ = !unreachable.empty()
                        ? unreachable
                        : frame.value("url", std::string()) + frame.value("urlFragment", std::string());
        loader_ = frame.value("loaderId", std::string());
        fire.push_back({BrowserEventKind::NavigateComplete, location_, {}});
      }
    } else if (m == "Page.navigatedWithinDocument" && p.value("frameId", std::string()) == main) {
      // The document stays the same, so both completions are reported at once, and the busy flag,
      // ready state and loader are left alone.
      location_ = p.value("url", std::string());
      fire.push_back({BrowserEventKind::NavigateComplete, location_, {}});
      fire.push_back({BrowserEventKind::DocumentComplete, location_, {}});
    } else if (m == "Page.lifecycleEvent" && p.value("frameId", std::string()) == main &&
               !loader_.empty() && p.value("loaderId", std::string()) == loader_) {
      const std::string name = p.value("name", std::string());
      if (name == "DOMContentLoaded") {
        state_ = ReadyState::Interactive;
      } else if (name == "load") {
        state_ = ReadyState::Complete;
        busy_ = false;
        if (downloading_) fire.push_back({BrowserEventKind::DownloadComplete, location_, {}});
        downloading_ = false;
        // Not tied to downloading_: if frameStoppedLoading came first, "load" still reports the
        // document complete, without a second download complete.
        fire.push_back({BrowserEventKind::DocumentComplete, location_, {}});
      }
    } else if (m == "Page.javascriptDialogOpening") {
      // The page handled the event first: a dialog its policy answered is not open.
      if (auto dialog = page_->OpenDialog()) fire.push_back({BrowserEventKind::DialogOpened, dialog->message, {}});
    } else if (m == "Page.javascriptDialogClosed") {
      fire.push_back({BrowserEventKind::DialogClosed, {}, {}});
    } else if (m == "Page.frameStoppedLoading" && p.value("frameId", std::string()) == main) {
      // Loading can stop without a "load" event; the browser is then no longer busy, but the ready
      // state stays and no document complete is reported.
      busy_ = false;
      if (downloading_) fire.push_back({BrowserEventKind::DownloadComplete, location_, {}});
      downloading_ = false;
    }
  }
  // The events go out in the order collected, and before SyncLogin, so a navigation is reported
  // ahead of the login change it caused.
  for (const auto& e : fire) Fire(e);
  if (m == "Fetch.authRequired" || m == "Page.frameStartedNavigating" || m == "Page.frameNavigated" ||
      m == "Page.frameDetached") {
    SyncLogin();
  }
}

void BrowserEvents::Quit() {
  {
    std::lock_guard lock(mutex_);
    if (quit_) return;
    // Set before firing, so a repeated call returns above, and engine events and login changes
    // that arrive later are dropped. The ready state and location keep their last values.
    quit_ = true;
    busy_ = false;
  }
  Fire({BrowserEventKind::Quit, {}, {}});
}

}  // namespace pw::browser::page_side
