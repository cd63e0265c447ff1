/*
 * Drives a browser engine over one protocol connection. Browser starts or attaches to the engine,
 * keeps the list of pages and hands each event to the Page of its session; Page turns its methods
 * into protocol calls and follows the page's state (document, loads, dialog, logins) from those
 * events. The calling threads and the event path share that state under each object's mutex_,
 * which is released before a protocol call is waited for or a handler or policy runs. A wait for a
 * load or a login is an expected answer that the event path fulfils, and an open dialog, a login
 * or a closed page interrupts the calls still waiting.
 */
#include "browser/browser.h"

#include "browser/page_functions.h"

#include <algorithm>
#include <array>
#include <limits>

namespace pw::browser {

namespace {

constexpr std::chrono::milliseconds kCloseGrace{5000};
// The engine's stop of the script its page runs.
constexpr const char* kStopScript = "Runtime.terminateExecution";

std::string DialogText(const DialogInfo& info) { return "A dialog of the page is open: " + info.message; }
std::string LoginText(const LoginInfo& info) { return "A login of the page is open: " + info.url; }

// Virtual key codes and texts of the named keys the pages are sent.
struct NamedKey {
  const char* name;
  int code;
  // What the key types; empty for a key that types nothing, and Page::Key then sends no "text".
  const char* text;
};
// The size must match the rows: a larger one would leave entries with a null name, which Page::Key
// would compare with.
constexpr std::array<NamedKey, 27> kNamedKeys = {{
    {"Enter", 13, "\r"}, {"Tab", 9, ""},        {"Backspace", 8, ""}, {"Escape", 27, ""},     {"Delete", 46, ""},
    {"Insert", 45, ""},  {"ArrowLeft", 37, ""}, {"ArrowUp", 38, ""},  {"ArrowRight", 39, ""}, {"ArrowDown", 40, ""},
    {"Home", 36, ""},    {"End", 35, ""},       {"PageUp", 33, ""},   {"PageDown", 34, ""},   {" ", 32, " "},
    {"F1", 112, ""},     {"F2", 113, ""},       {"F3", 114, ""},      {"F4", 115, ""},        {"F5", 116, ""},
    {"F6", 117, ""},     {"F7", 118, ""},       {"F8", 119, ""},      {"F9", 120, ""},        {"F10", 121, ""},
    {"F11", 122, ""},    {"F12", 123, ""},
}};

}  // namespace

// Cuts the handle at its last dot: "a.7.3" gives "a.7". Without a dot rfind gives npos, the
// minimum is the handle's size, and the whole handle comes back.
std::string_view HandleWorld(std::string_view handle) {
  return handle.substr(0, std::min(handle.rfind('.'), handle.size()));
}

// Reads the number behind the last dot of the handle's world: "a.7.3" has the world "a.7" and
// gives 7. A world without a dot, with nothing behind it, with a character that is no digit or
// with too large a number gives 0, which NodeInWorld takes as no context named.
std::int64_t HandleContext(std::string_view handle) {
  const std::string_view world = HandleWorld(handle);
  const std::size_t dot = world.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == world.size()) return 0;
  std::int64_t context = 0;
  for (char c : world.substr(dot + 1)) {
    // Checked before the multiplication, so that the result stays within 32 bits: (2147483647 - 9)
    // / 10 is 214748363, and the largest number that can come out is 2147483639.
    if (c < '0' || c > '9' || context > (std::numeric_limits<std::int32_t>::max() - 9) / 10) return 0;
    context = context * 10 + (c - '0');
  }
  return context;
}

// Collects six bits a character and gives out a byte whenever eight are there. "TWFu" gives "Man";
// "TQ==" gives 12 bits, of which the first eight are "M" and the last four are dropped. Characters
// outside the alphabet are skipped, not refused.
std::string DecodeBase64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int v = value(c);
    if (v < 0) continue;  // padding and line breaks
    // Bits already given out move up and may fall off the top of the unsigned buffer, which is
    // harmless: at most 12 bits are waiting at a time, and the mask below takes just the eight
    // wanted.
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Page

Page::Page(std::shared_ptr<Connection> connection, std::string targetId, std::string sessionId, std::string openerId)
    : connection_(std::move(connection)), targetId_(std::move(targetId)), sessionId_(std::move(sessionId)),
      openerId_(std::move(openerId)) {}

Page::~Page() = default;

Connection& Page::Conn() { return *connection_; }

// Turns on what OnEvent lives on. Without the lifecycle events no "load" would arrive and
// WaitForLoad would run to its deadline. AttachPage calls this once the page is registered, so
// that the events it sets off find their page.
void Page::Enable() {
  Conn().Call("Page.enable", Json::object(), sessionId_);
  Conn().Call("Page.setLifecycleEventsEnabled", {{"enabled", true}}, sessionId_);
  // Authentication challenges reach a client only for requests it intercepts: the page's
  // document requests are, each let through at once (OnEvent).
  Json pattern = {{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}};
  try {
    Conn().Call("Fetch.enable", {{"handleAuthRequests", true}, {"patterns", Json::array({std::move(pattern)})}},
                sessionId_);
  } catch (const BrowserError& e) {
    if (e.Kind() != ErrorKind::Protocol) throw;  // an engine without the domain: the page has no logins
  }
}

// Refuses a call before it is sent, while the page is closed, has a dialog open or waits for a
// login of its own document. A login that belongs to a frame inside the page does not refuse
// calls.
void Page::CheckCallable() const {
  std::lock_guard lock(mutex_);
  ThrowIfClosedOrDialogLocked();
  if (const LoginInfo* login = MainLoginLocked()) throw BrowserError(ErrorKind::Login, LoginText(*login));
}

// With `action` set, a dialog or login that interrupts the call counts as its success and gives an
// empty object: a click that opens a dialog has done its work. CheckCallable stands outside the
// try, so a dialog that was open beforehand refuses an action as well.
Json Page::PageCall(const std::string& method, Json params, bool action, std::chrono::milliseconds timeout) {
  CheckCallable();
  try {
    return Conn().Call(method, std::move(params), sessionId_, timeout);
  } catch (const BrowserError& e) {
    if (action && (e.Kind() == ErrorKind::Dialog || e.Kind() == ErrorKind::Login)) return Json::object();
    throw;
  }
}

// PageCall for parameters that are JSON text already, with the same rule for actions.
Json Page::PageCallWritten(const std::string& method, std::string_view paramsJson, bool action) {
  CheckCallable();
  try {
    return Conn().SendWritten(method, paramsJson, sessionId_).Wait();
  } catch (const BrowserError& e) {
    if (action && (e.Kind() == ErrorKind::Dialog || e.Kind() == ErrorKind::Login)) return Json::object();
    throw;
  }
}

// Updates the page's state first, then runs the subscribed handlers, and last ends the navigation
// waits, so that a caller returning from Navigate finds the handlers' work done. The lock is taken
// for short stretches only: policies, filter and handlers run without it and may call back into
// the page.
void Page::OnEvent(const ProtocolEvent& event) {
  // A navigation's wait ends after the page's own handlers have seen its load (or its stop).
  std::optional<std::int64_t> loadDone, loadStopped;
  const std::string& m = event.method;
  const Json& p = event.params;
  // A frame that starts another document, shows one or goes ends the challenge of its request.
  {
    std::string frame;
    if (m == "Page.frameStartedNavigating") {
      const std::string type = p.value("navigationType", std::string());
      // Looked for without its first letter, so that "sameDocument" and "historySameDocument" both
      // match. Such a navigation keeps the document, and with it the open logins.
      if (type.find("ameDocument") == std::string::npos) frame = p.value("frameId", std::string());
    } else if (m == "Page.frameNavigated") {
      frame = p.value("frame", Json::object()).value("id", std::string());
    } else if (m == "Page.frameDetached") {
      frame = p.value("frameId", std::string());
    }
    // No cancel is sent, since the request of such a login has already ended.
    if (!frame.empty()) DropLogins(&frame, false);
  }
  if (m == "Fetch.requestPaused") {
    // Copied under the lock and called outside it, so that the filter may use the page's own
    // methods.
    DocumentFilter filter;
    {
      std::lock_guard lock(mutex_);
      filter = documentFilter_;
    }
    const std::string requestId = p.value("requestId", std::string());
    const std::string url = p.value("request", Json::object()).value("url", std::string());
    // The main frame has the target's id, so requests of inner frames are not counted.
    // AwaitHeldNavigation compares this count to tell whether a navigation got as far as asking
    // for its document.
    if (p.value("frameId", std::string()) == targetId_ && p.value("resourceType", std::string()) == "Document") {
      std::lock_guard lock(mutex_);
      ++documentRequests_;
    }
    // The engine holds the request until it is answered, so both branches must send something.
    // Without a filter each request goes on.
    if (filter && !filter(url))
      Conn().Send("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", "BlockedByClient"}}, sessionId_);
    else Conn().Send("Fetch.continueRequest", {{"requestId", requestId}}, sessionId_);
  } else if (m == "Fetch.authRequired") {
    OnLoginChallenge(p);
  } else if (m == "Page.frameStartedNavigating") {
    const std::string type = p.value("navigationType", std::string());
    if (p.value("frameId", std::string()) == targetId_ && type.find("ameDocument") == std::string::npos) {
      std::lock_guard lock(mutex_);
      // Navigate remembers this count before it sends its call; a higher one later tells
      // AwaitHeldNavigation that a navigation began, and startedLoader_ tells which load to wait
      // for.
      ++navigationsStarted_;
      startedLoader_ = p.value("loaderId", std::string());
    }
  } else if (m == "Page.frameNavigated") {
    const Json& frame = p.value("frame", Json::object());
    // A frame without a parent is the main frame: only its navigation makes a new document of the
    // page.
    if (!frame.contains("parentId")) {
      std::string oldGroup;
      {
        std::lock_guard lock(mutex_);
        // Taken before document_ moves on, so that it names the group of the document that goes
        // and not of the one that comes.
        oldGroup = ObjectGroupLocked();
        ++document_;
        mainFrameId_ = frame.value("id", std::string());
        mainLoader_ = frame.value("loaderId", std::string());
      }
      // The old document's objects go as one group; nobody waits for the answer.
      Conn().Send("Runtime.releaseObjectGroup", {{"objectGroup", oldGroup}}, sessionId_);
    }
  } else if (m == "Page.frameStartedLoading" || m == "Page.frameStoppedLoading") {
    if (p.value("frameId", std::string()) == targetId_) {
      std::lock_guard lock(mutex_);
      loading_ = m == "Page.frameStartedLoading";
      // A load that stopped before its load event (window.stop(), the engine's own stop): its wait
      // asks whether the document is complete.
      if (!loading_ && !mainLoader_.empty() && !loadedLoaders_.count(mainLoader_)) {
        // Keeps the set from growing with each load. It is cleared before the insertion, so the
        // newest loader is in it in any case, and it holds 65 at most.
        if (stoppedLoaders_.size() > 64) stoppedLoaders_.clear();
        stoppedLoaders_.insert(mainLoader_);
        if (auto it = loadWaiters_.find(mainLoader_); it != loadWaiters_.end()) {
          loadStopped = it->second;
          // Taken out together with its id, so that no later event fulfils the same wait again.
          loadWaiters_.erase(it);
        }
      }
    }
  } else if (m == "Page.lifecycleEvent") {
    if (p.value("name", std::string()) == "load" && p.value("frameId", std::string()) == targetId_) {
      const std::string loader = p.value("loaderId", std::string());
      std::optional<std::int64_t> waiter;
      {
        std::lock_guard lock(mutex_);
        if (loadedLoaders_.size() > 64) loadedLoaders_.clear();
        // Kept even when nobody waits yet: the load can end before WaitForLoad is reached, which
        // then finds the loader here.
        loadedLoaders_.insert(loader);
        if (auto it = loadWaiters_.find(loader); it != loadWaiters_.end()) {
          waiter = it->second;
          loadWaiters_.erase(it);
        }
      }
      loadDone = waiter;
    }
  } else if (m == "Page.javascriptDialogOpening") {
    DialogInfo info{p.value("type", std::string()), p.value("message", std::string()),
                    p.value("defaultPrompt", std::string()), p.value("url", std::string())};
    DialogPolicy policy;
    {
      std::lock_guard lock(mutex_);
      policy = dialogPolicy_;
    }
    // Stays empty without a policy or when the policy declines. The dialog is then left open for
    // CloseDialog.
    std::optional<DialogAnswer> answer;
    if (policy) answer = policy(info);
    if (answer) {
      Json params = {{"accept", answer->accept}};
      if (info.type == "prompt") params["promptText"] = answer->promptText;
      Conn().Send("Page.handleJavaScriptDialog", std::move(params), sessionId_);
    } else {
      {
        std::lock_guard lock(mutex_);
        // Set before the session is interrupted, so that a caller woken by the interruption finds
        // the dialog through OpenDialog and its next call is refused.
        dialog_ = info;
      }
      Conn().InterruptSession(sessionId_, BrowserError(ErrorKind::Dialog, DialogText(info)));
    }
  } else if (m == "Page.javascriptDialogClosed") {
    std::lock_guard lock(mutex_);
    dialog_.reset();
  }
  // A copy, so that a handler may subscribe or unsubscribe while the event is handed out. One
  // removed meanwhile by another handler still gets this event.
  std::vector<EventHandler> handlers;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, handler] : handlers_) handlers.push_back(handler);
  }
  for (auto& handler : handlers) handler(event);
  if (loadDone) Conn().Fulfil(*loadDone, Json::object());
  if (loadStopped) Conn().Fulfil(*loadStopped, {{"stopped", true}});
}

// Sends the navigation, waits for the engine's answer and then for the load event of the loader
// that the answer names. It returns without an error when the load is done, when the document
// stays the same, or when a login or a dialog opened meanwhile; the caller learns of these through
// OpenLogin and OpenDialog. A failed navigation throws, after a bounded wait for its error page.
void Page::Navigate(const std::string& url, std::chrono::milliseconds timeout) {
  const auto start = std::chrono::steady_clock::now();
  DropLogins(nullptr, true);  // the new navigation replaces what waited for a login
  // Taken before the call is sent, so that whatever the counts gain afterwards happened during
  // this navigation.
  std::uint64_t started = 0, requested = 0;
  {
    std::lock_guard lock(mutex_);
    ThrowIfClosedOrDialogLocked();
    started = navigationsStarted_;
    requested = documentRequests_;
  }
  PendingCall call = Conn().Send("Page.navigate", {{"url", url}}, sessionId_, timeout);
  bool loginOpen = false;
  {
    std::lock_guard lock(mutex_);
    // A challenge may arrive between the sending and this lock. OnLoginChallenge then did not find
    // the call in navigateCalls_, so the call is fulfilled here; otherwise it is registered for a
    // challenge still to come.
    loginOpen = !logins_.empty();
    if (!loginOpen && call.Id() != 0) navigateCalls_.insert(call.Id());
  }
  if (loginOpen) Conn().Fulfil(call.Id(), {{"login", true}});
  // Takes the call off the list however it ended, so that a later challenge does not fulfil a
  // finished call.
  auto answered = [&] {
    std::lock_guard lock(mutex_);
    navigateCalls_.erase(call.Id());
  };
  Json answer;
  try {
    answer = call.Wait();
  } catch (const BrowserError& e) {
    answered();
    if (e.Kind() == ErrorKind::Login) return;  // the navigation waits for its login
    // The time-out is thrown in any case; this first lets a navigation that the page's script held
    // come to its load, so that the page is not left between two documents.
    if (e.Kind() == ErrorKind::Timeout) AwaitHeldNavigation(url, started, requested, timeout);
    throw;
  }
  answered();
  if (answer.value("login", false)) return;  // the navigation waits for its login
  const std::string loader = answer.value("loaderId", std::string());
  if (timeout.count() > 0) {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The load gets what the answer left of the time, and 1 ms at least: with 500 ms given and 620
    // spent the rest would be -120, and WaitForLoad takes 0 or less as the connection's default.
    timeout = std::max(timeout - spent, std::chrono::milliseconds(1));
  }
  if (auto error = answer.value("errorText", std::string()); !error.empty()) {
    // The engine answers a failure before it shows its error page: the page is then still the
    // old document for a moment, and its address and document would disagree. The error page's
    // load ends the wait (bounded: a navigation that was only cancelled shows no page).
    if (!loader.empty() && error != "net::ERR_ABORTED") {
      const std::chrono::milliseconds bound = timeout.count() > 0 ? std::min(timeout, kErrorPageWait) : kErrorPageWait;
      try {
        WaitForLoad(loader, "the error page of " + url, bound);
      } catch (const BrowserError& e) {
        // A time-out or a dialog: the failure is what counts; a closed engine or a stopped run
        // ends the call as such.
        if (e.Kind() == ErrorKind::Closed || e.Kind() == ErrorKind::Abandoned) throw;
      }
    }
    throw BrowserError(ErrorKind::Navigation, "The page could not be opened: " + url + ": " + error);
  }
  if (loader.empty()) return;  // the same document: nothing loads
  try {
    WaitForLoad(loader, "the load of " + url, timeout);
  } catch (const BrowserError& e) {
    // An open dialog or login keeps the load from ending, but the navigation itself was made, so
    // neither is a failure here.
    if (e.Kind() != ErrorKind::Dialog && e.Kind() != ErrorKind::Login) throw;
  }
}

// Waits until the loader's load event has been seen, or until a dialog or login is open, which
// also ends it without an error. Each round expects a new answer with the time that is left; a
// second round comes only after a load that stopped with its document not complete.
void Page::WaitForLoad(const std::string& loader, const std::string& what, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + (timeout.count() > 0 ? timeout : Conn().CallTimeout());
  // A stopped loader stays in stoppedLoaders_. Without this flag each further round would be
  // fulfilled at once by the same stop, and the loop would spin until the deadline.
  bool stopSeen = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    auto [id, wait] = Conn().Expect(what, sessionId_, std::max(left, std::chrono::milliseconds(1)));
    {
      // Looking at the state and registering the wait happen under one lock. OnEvent records a
      // load and looks for its waiter under the same lock, so a load is either found here or finds
      // the id.
      std::lock_guard lock(mutex_);
      if (loadedLoaders_.count(loader) || dialog_ || !logins_.empty()) {
        Conn().Fulfil(id, Json::object());
      } else if (!stopSeen && stoppedLoaders_.count(loader)) {
        Conn().Fulfil(id, {{"stopped", true}});
      } else {
        loadWaiters_[loader] = id;
      }
    }
    Json answer;
    try {
      answer = wait.Wait();
    } catch (const BrowserError&) {
      std::lock_guard lock(mutex_);
      // The id has been given up; an event arriving later must not find it.
      loadWaiters_.erase(loader);
      throw;
    }
    if (!answer.value("stopped", false)) return;
    // Its load stopped without a load event (window.stop() while an image still loaded): a
    // document that is complete has loaded; one that is not waits on (for nothing, as a rule).
    stopSeen = true;
    const RemoteValue state = EvaluateApart("document.readyState");
    if (state.object.value("value", std::string()) == "complete") {
      std::lock_guard lock(mutex_);
      // Recorded as if its load event had come, so that a later wait for this loader ends at once.
      loadedLoaders_.insert(loader);
      return;
    }
  }
}

// Called from the give-up handler set in Browser::Start, before the page's script is stopped. The
// count must be taken at that moment, since the stop itself can let a held navigation ask for its
// document.
void Page::NavigateGivenUp() {
  std::lock_guard lock(mutex_);
  requestsAtGiveUp_ = documentRequests_;
}

void Page::AwaitHeldNavigation(const std::string& url, std::uint64_t started, std::uint64_t requested,
                               std::chrono::milliseconds timeout) {
  std::string loader;
  {
    std::lock_guard lock(mutex_);
    // Held by the page: it began, and had asked for no document by the give-up (the give-up stops
    // the page's script, after which a held navigation asks for its document). One that had is
    // the server's to answer, as long as it takes.
    if (navigationsStarted_ == started || requestsAtGiveUp_ != requested) return;
    loader = startedLoader_;
  }
  try {
    WaitForLoad(loader, "the load of " + url, timeout);
  } catch (const BrowserError& e) {
    // Any other failure is dropped, because Navigate throws its own time-out after this returns.
    if (e.Kind() == ErrorKind::Closed || e.Kind() == ErrorKind::Abandoned) throw;
  }
}

// Opens the page's current address again, so time limits, logins and failures follow Navigate's
// rules.
void Page::Reload(std::chrono::milliseconds timeout) { Navigate(Url(), timeout); }

// Asks about the target without the page's session and not through PageCall, so an open dialog or
// login does not refuse it.
std::string Page::Url() {
  const Json info = Conn().Call("Target.getTargetInfo", {{"targetId", targetId_}});
  return info.value("targetInfo", Json::object()).value("url", std::string());
}

std::string Page::Title() {
  const Json info = Conn().Call("Target.getTargetInfo", {{"targetId", targetId_}});
  return info.value("targetInfo", Json::object()).value("title", std::string());
}

// Grows by one with each new document of the main frame; equal values from two calls mean that no
// such navigation was seen between them.
std::uint64_t Page::Document() const {
  std::lock_guard lock(mutex_);
  return document_;
}

bool Page::Loading() const {
  std::lock_guard lock(mutex_);
  return loading_;
}

// Turns a script's exception into an error and anything else into its value. The text is the
// exception's description, else the thrown value as JSON (a thrown string keeps its quotes), else
// the engine's own text. An answer without a result gives an empty object.
RemoteValue Page::ResultOf(Json answer) {
  if (auto details = answer.find("exceptionDetails"); details != answer.end()) {
    std::string text;
    if (auto exception = details->find("exception"); exception != details->end()) {
      text = exception->value("description", std::string());
      if (text.empty() && exception->contains("value")) text = exception->at("value").dump();
    }
    if (text.empty()) text = details->value("text", std::string("The script failed"));
    throw BrowserError(ErrorKind::Script, text);
  }
  auto result = answer.find("result");
  if (result == answer.end()) return RemoteValue{Json::object()};
  return RemoteValue{std::move(*result)};
}

// Runs in the page's own world, where the page's variables are visible. The result is tied to the
// current document's object group, which OnEvent releases when the document goes.
RemoteValue Page::Evaluate(const std::string& expression, bool userGesture) {
  std::string group;
  {
    std::lock_guard lock(mutex_);
    group = ObjectGroupLocked();
  }
  return ResultOf(PageCall(
      "Runtime.evaluate",
      {{"expression", expression}, {"objectGroup", group}, {"returnByValue", false}, {"userGesture", userGesture}}));
}

// Gives the isolated world of the current document, making it on the first use in each document.
// It sees the same nodes as the page's scripts but not their variables, so what the page redefined
// does not reach it. An answer without a whole number as its id gives 0.
std::int64_t Page::ApartContext() {
  std::uint64_t document = 0;
  std::string frame;
  {
    std::lock_guard lock(mutex_);
    if (apartDocument_ == document_) return apartContext_;
    document = document_;
    // Until the first navigation event has been seen the main frame's id is unknown, and the
    // target's id is used for it.
    frame = mainFrameId_.empty() ? targetId_ : mainFrameId_;
  }
  // The member grantUniveralAccess is spelled this way in the protocol itself.
  const Json made =
      PageCall("Page.createIsolatedWorld", {{"frameId", frame}, {"worldName", "pw"}, {"grantUniveralAccess", false}});
  const auto id = made.find("executionContextId");
  const std::int64_t context = id != made.end() && id->is_number_integer() ? id->get<std::int64_t>() : 0;
  std::lock_guard lock(mutex_);
  // The page may have moved on while the world was made. The id is then returned but not kept, and
  // a caller that fails with it makes a new one.
  if (document_ == document) {
    apartDocument_ = document;
    apartContext_ = context;
  }
  return context;
}

RemoteValue Page::EvaluateApart(const std::string& expression, bool userGesture) {
  return ApartEvaluation(expression, userGesture, false);
}

// Evaluates in the world of ApartContext, at most twice: the second attempt is for a world that
// went with its document between the lookup and the call. With awaitPromise the answer is what the
// promise settles to.
RemoteValue Page::ApartEvaluation(const std::string& expression, bool userGesture, bool awaitPromise) {
  std::string group;
  {
    std::lock_guard lock(mutex_);
    group = ObjectGroupLocked();
  }
  for (int attempt = 0;; ++attempt) {
    const std::int64_t context = ApartContext();
    Json params = {
        {"expression", expression}, {"objectGroup", group}, {"returnByValue", false}, {"userGesture", userGesture}};
    // Without a context the engine evaluates in the page's own world.
    if (context != 0) params["contextId"] = context;
    if (awaitPromise) params["awaitPromise"] = true;
    try {
      return ResultOf(PageCall("Runtime.evaluate", std::move(params)));
    } catch (const BrowserError& e) {
      // A world of a document that went (the page navigated meanwhile): made again once.
      const std::string_view text = e.what();
      if (attempt > 0 || context == 0 || text.find("Cannot find context") == std::string_view::npos) throw;
      std::lock_guard lock(mutex_);
      // Forgets the kept world only if it is still the one that failed; another thread may have
      // put a newer one in its place.
      if (apartContext_ == context) apartDocument_ = 0;
    }
  }
}

// Objects cannot be passed from one world to another, but a node can be found again in each. The
// object is described to get the node's backend id, which holds across worlds, and that id is
// resolved to a new object in the wanted world. The new object belongs to the current document's
// group, and the one passed in stays as it is.
RemoteValue Page::NodeInWorld(const std::string& objectId, std::int64_t context) {
  std::string group;
  {
    std::lock_guard lock(mutex_);
    group = ObjectGroupLocked();
  }
  Json described;
  try {
    described = PageCall("DOM.describeNode", {{"objectId", objectId}});
  } catch (const BrowserError& e) {
    // The engine refused the object (no node); anything else (a document gone, a dialog open, a
    // call given up) as it is.
    if (e.Kind() != ErrorKind::Protocol) throw;
    throw BrowserError(ErrorKind::Script, "Only elements and documents of the page can be passed between its worlds");
  }
  const Json node = described.value("node", Json::object());
  const auto backend = node.find("backendNodeId");
  if (backend == node.end() || !backend->is_number_integer())
    throw BrowserError(ErrorKind::Script, "Only elements and documents of the page can be passed between its worlds");
  Json params = {{"backendNodeId", *backend}, {"objectGroup", group}};
  // A context of 0 is left out, and the engine picks the world.
  if (context != 0) params["executionContextId"] = context;
  const Json resolved = PageCall("DOM.resolveNode", std::move(params));
  auto object = resolved.find("object");
  if (object == resolved.end() || !object->contains("objectId"))
    throw BrowserError(ErrorKind::StaleObject, kStaleObjectMessage);
  return RemoteValue{std::move(*object)};
}

RemoteValue Page::InPageWorld(const std::string& objectId, std::int64_t context) {
  return NodeInWorld(objectId, context);
}

// The counterpart of InPageWorld: brings a node into the world that EvaluateApart uses, so that
// its scripts can be given the node.
RemoteValue Page::InWorldApart(const std::string& objectId) { return NodeInWorld(objectId, ApartContext()); }

// The function runs in the world the object belongs to, with the object as `this`. Objects come
// back as handles, plain values inside the answer.
RemoteValue Page::CallOn(const std::string& objectId, const std::string& function, Json arguments, bool userGesture) {
  return ResultOf(PageCall("Runtime.callFunctionOn", {{"objectId", objectId},
                                                      {"functionDeclaration", function},
                                                      {"arguments", std::move(arguments)},
                                                      {"returnByValue", false},
                                                      {"userGesture", userGesture}}));
}

// Writes the parameters as text instead of building a Json. `arguments` and function.json go in as
// they are, so both must be complete JSON, the first an array and the second a quoted string; the
// object's id is quoted here.
RemoteValue Page::CallOn(const std::string& objectId, const PageFunction& function, std::string_view arguments,
                         bool userGesture) {
  // The members as CallOn's: an object's keys sorted.
  std::string params = "{\"arguments\":";
  params.append(arguments).append(",\"functionDeclaration\":").append(function.json);
  params.append(",\"objectId\":").append(JsonString(objectId));
  params.append(",\"returnByValue\":false,\"userGesture\":").append(userGesture ? "true}" : "false}");
  return ResultOf(PageCallWritten("Runtime.callFunctionOn", params));
}

// Does not wait and does not check the page's state first, so several calls can be under way at
// once, as FinishText needs. The caller waits for the answer and puts it through ResultOf.
PendingCall Page::SendCallOn(const std::string& objectId, const std::string& function, Json arguments) {
  return Conn().Send("Runtime.callFunctionOn",
                     {{"objectId", objectId},
                      {"functionDeclaration", function},
                      {"arguments", std::move(arguments)},
                      {"returnByValue", false}},
                     sessionId_);
}

namespace {

// The page side of CallOnForText (text_chunks.js): `function` called, a long text answer in chunks.
std::string ChunksWrapper(const std::string& function) {
  return WithStatements(scripts::kTextChunksJs, std::string(scripts::calls::kCallsJs) + Given("answer", function) +
                                                    Given("keepOnWindow", scripts::kKeepOnWindowJs));
}

// Chunk `i` (from 1) of the text kept under `key` (chunk_reader.js).
const std::string& ChunkReader() {
  // Put together at the first use and shared afterwards; the language makes this initialization
  // safe between threads.
  static const std::string text = WithStatements(scripts::kChunkReaderJs, scripts::calls::kCallsJs);
  return text;
}

}  // namespace

RemoteValue Page::CallOnForText(const std::string& objectId, const std::string& function, Json arguments) {
  return FinishText(objectId, CallOn(objectId, ChunksWrapper(function), std::move(arguments)));
}

// The caller must pass the answer through FinishText, or a long text stays in the form that leads
// to its chunks.
PendingCall Page::SendCallOnForText(const std::string& objectId, const std::string& function, Json arguments) {
  return SendCallOn(objectId, ChunksWrapper(function), std::move(arguments));
}

// Completes a long text. Such an answer is the marker, a key, a colon, a comma-separated list, a
// colon and the first chunk: "12:100,200:abc" after the marker has the key 12, two list entries
// and so two chunks, with "abc" the first and one more to fetch. Any answer that is no string or
// lacks the marker comes back unchanged.
RemoteValue Page::FinishText(const std::string& objectId, RemoteValue r) {
  if (r.Type() != "string") return r;
  auto value = r.object.find("value");
  if (value == r.object.end() || !value->is_string()) return r;
  std::string& text = value->get_ref<std::string&>();
  static const std::string marker = scripts::calls::kLeadChunks;
  if (text.rfind(marker, 0) != 0) return r;
  const auto malformed = [] {
    return BrowserError(ErrorKind::Malformed, "The page's long answer came in an unknown form");
  };
  const std::size_t keyEnd = text.find(':', marker.size());
  // Without a first colon the second is not looked for: npos + 1 would wrap to 0 and search from
  // the start.
  const std::size_t endsEnd = keyEnd == std::string::npos ? keyEnd : text.find(':', keyEnd + 1);
  if (endsEnd == std::string::npos) throw malformed();
  const std::string key = text.substr(marker.size(), keyEnd - marker.size());
  std::size_t chunks = 1;
  for (std::size_t i = keyEnd + 1; i < endsEnd; ++i) chunks += text[i] == ',' ? 1 : 0;
  // Digits alone, 15 at most: such a number fits std::stoll and is also exact as a number of the
  // page's script.
  if (key.empty() || key.find_first_not_of("0123456789") != std::string::npos || key.size() > 15) throw malformed();
  std::string whole = text.substr(endsEnd + 1);
  std::vector<PendingCall> calls;
  calls.reserve(chunks - 1);
  // All calls are sent before the first is waited for, so the chunks do not cost a round trip
  // each. The order of `calls` is the order of the text.
  for (std::size_t i = 1; i < chunks; ++i)
    calls.push_back(SendCallOn(objectId, ChunkReader(),
                               Json::array({{{"value", std::stoll(key)}}, {{"value", static_cast<std::int64_t>(i)}}})));
  // Each chunk fits a message by itself; the same limit is applied here to the whole text, before
  // a chunk is added.
  const std::size_t limit = Conn().MaxMessageBytes();
  std::optional<BrowserError> failed;
  for (auto& call : calls) {
    try {
      const RemoteValue chunk = ResultOf(call.Wait());  // every call is waited for, even after a failure
      const auto v = chunk.object.find("value");
      if (failed) continue;
      if (chunk.Type() != "string" || v == chunk.object.end() || !v->is_string())
        failed = BrowserError(ErrorKind::Script, "The page's long answer was gone before it was read");
      else if (whole.size() + v->get_ref<const std::string&>().size() > limit)
        failed =
            BrowserError(ErrorKind::TooLarge, "The page's answer is larger than " + std::to_string(limit) + " bytes");
      else whole += v->get_ref<const std::string&>();
    } catch (const BrowserError& e) {
      // The first failure is the one reported; those after it are often its consequences.
      if (!failed) failed = e;
    }
  }
  if (failed) throw *failed;
  // `text` refers into r, so this puts the whole text into the value that is returned.
  text = std::move(whole);
  return r;
}

// Sent without waiting for the answer. A closed page needs no release.
void Page::Release(const std::string& objectId) {
  if (Closed()) return;
  try {
    Conn().Send("Runtime.releaseObject", {{"objectId", objectId}}, sessionId_);
  } catch (const BrowserError&) {
    // The object goes with its page anyway.
  }
}

Json Page::Metrics() { return PageCall("Page.getLayoutMetrics"); }

// Runs the settling script apart from the page's own scripts and waits for its promise. An answer
// that is no number counts as 0.
int Page::AwaitSettled(std::chrono::milliseconds loadLimit, int rounds) {
  static const std::string settled = WithStatements(scripts::kPageSettledJs, "");
  const RemoteValue answer = ApartEvaluation(
      "(" + settled + ")(" + std::to_string(loadLimit.count()) + ", " + std::to_string(rounds) + ")", false, true);
  const auto value = answer.object.find("value");
  return value != answer.object.end() && value->is_number() ? value->get<int>() : 0;
}

namespace {

// Prefers the size in CSS pixels and falls back on contentSize where the engine does not give it.
Json ContentSize(const Json& metrics) {
  return metrics.value("cssContentSize", metrics.value("contentSize", Json::object()));
}

}  // namespace

std::string Page::Screenshot(std::optional<Clip> clip, bool fullPage) {
  if (!fullPage || clip) return Capture(clip, fullPage);
  // The whole page: the viewport made as large as the page first and the page settled in it, so
  // that what it renders only near its viewport, and the images and fonts that come into view,
  // are painted before the capture; then the viewport as it was.
  const Json size = ContentSize(Metrics());
  // Sizes are cut to whole pixels, so 1280.6 becomes 1280. A deviceScaleFactor of 0 leaves the
  // scale as it is.
  PageCall("Emulation.setDeviceMetricsOverride", {{"width", static_cast<int>(size.value("width", 0.0))},
                                                  {"height", static_cast<int>(size.value("height", 0.0))},
                                                  {"deviceScaleFactor", 0},
                                                  {"mobile", false}});
  try {
    AwaitSettled();
    // Measured again, since the page may have grown while it settled. The clip can then be larger
    // than the viewport set above, which is why the capture goes beyond it.
    const Json settled = ContentSize(Metrics());
    std::string png = Capture(Clip{0, 0, settled.value("width", 0.0), settled.value("height", 0.0)}, true);
    PageCall("Emulation.clearDeviceMetricsOverride");
    return png;
  } catch (const BrowserError&) {
    try {
      // The override must be taken back on the failing path too, or the page would keep the
      // enlarged viewport. A failure of this call is dropped, so that the first error reaches the
      // caller.
      PageCall("Emulation.clearDeviceMetricsOverride");
    } catch (const BrowserError&) {
      // The page is gone or cannot answer now: its viewport goes with it.
    }
    throw;
  }
}

// beyondViewport counts only together with a clip; without one the engine captures the viewport.
std::string Page::Capture(const std::optional<Clip>& clip, bool beyondViewport) {
  Json params = {{"format", "png"}};
  if (clip) {
    params["clip"] = {{"x", clip->x}, {"y", clip->y}, {"width", clip->width}, {"height", clip->height}, {"scale", 1}};
    params["captureBeyondViewport"] = beyondViewport;
  }
  const Json answer = PageCall("Page.captureScreenshot", std::move(params));
  return DecodeBase64(answer.value("data", std::string()));
}

void Page::MoveMouse(double x, double y) {
  PageCall("Input.dispatchMouseEvent", {{"type", "mouseMoved"}, {"x", x}, {"y", y}}, true);
}

// Moves to the point first, as a real mouse would, then presses and releases once for each count:
// a clickCount of 2 sends the pairs numbered 1 and 2, which the page sees as a double click. With
// 0 the mouse only moves.
void Page::Click(double x, double y, MouseButton button, int clickCount, int modifiers) {
  const char* name = button == MouseButton::Left ? "left" : button == MouseButton::Middle ? "middle" : "right";
  MoveMouse(x, y);
  for (int i = 1; i <= clickCount; ++i) {
    PageCall(
        "Input.dispatchMouseEvent",
        {{"type", "mousePressed"}, {"x", x}, {"y", y}, {"button", name}, {"clickCount", i}, {"modifiers", modifiers}},
        true);
    PageCall(
        "Input.dispatchMouseEvent",
        {{"type", "mouseReleased"}, {"x", x}, {"y", y}, {"button", name}, {"clickCount", i}, {"modifiers", modifiers}},
        true);
  }
}

void Page::InsertText(const std::string& text) { PageCall("Input.insertText", {{"text", text}}, true); }

// Sends a key down and a key up. Named keys take code and text from kNamedKeys; any other key
// types itself, and gets a key code if it is one ASCII letter or digit.
void Page::Key(const std::string& key, int modifiers) {
  Json down = {{"type", "keyDown"}, {"key", key}, {"modifiers", modifiers}};
  bool named = false;
  for (const auto& k : kNamedKeys) {
    if (key == k.name) {
      down["windowsVirtualKeyCode"] = k.code;
      if (*k.text) down["text"] = k.text;
      named = true;
    }
  }
  // A key with Control, Alt or Meta held types no text (it is a shortcut).
  if (!named && (modifiers & ~8) == 0) down["text"] = key;
  if (named && (modifiers & ~8) != 0) down.erase("text");
  if (!named) {
    if (key.size() == 1) {
      const char c = key[0];
      // Key codes are those of the capital letters: "a" and "A" both send 65.
      if (c >= 'a' && c <= 'z') down["windowsVirtualKeyCode"] = c - 'a' + 'A';
      if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) down["windowsVirtualKeyCode"] = c;
    }
  }
  // Copied after the codes are set, so that both events name the same key. The text is taken out,
  // because it belongs to the key down.
  Json up = down;
  up["type"] = "keyUp";
  up.erase("text");
  PageCall("Input.dispatchKeyEvent", std::move(down), true);
  PageCall("Input.dispatchKeyEvent", std::move(up), true);
}

// Asks the engine to close the target, without the lock held. closed_ is not set here but by
// MarkClosed, when the event of the target's end arrives.
void Page::Close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
  }
  Conn().Call("Target.closeTarget", {{"targetId", targetId_}});
}

bool Page::Closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void Page::SetDocumentFilter(DocumentFilter filter) {
  std::lock_guard lock(mutex_);
  documentFilter_ = std::move(filter);
}

void Page::SetDialogPolicy(DialogPolicy policy) {
  std::lock_guard lock(mutex_);
  dialogPolicy_ = std::move(policy);
}

std::optional<DialogInfo> Page::OpenDialog() const {
  std::lock_guard lock(mutex_);
  return dialog_;
}

// Calls the connection directly, since PageCall would refuse the call because of the very dialog
// it is to close.
void Page::CloseDialog(bool accept, const std::string& promptText) {
  std::optional<DialogInfo> dialog = OpenDialog();
  if (!dialog) throw BrowserError(ErrorKind::Protocol, "The page has no open dialog");
  Json params = {{"accept", accept}};
  if (dialog->type == "prompt") params["promptText"] = promptText;
  Conn().Call("Page.handleJavaScriptDialog", std::move(params), sessionId_);
  std::lock_guard lock(mutex_);
  // Done here without waiting for the closing event, so that the caller's next call is not
  // refused.
  dialog_.reset();
}

void Page::SetLoginPolicy(LoginPolicy policy) {
  std::lock_guard lock(mutex_);
  loginPolicy_ = std::move(policy);
}

std::optional<LoginInfo> Page::OpenLogin() const {
  std::lock_guard lock(mutex_);
  if (logins_.empty()) return std::nullopt;
  // The oldest open challenge, the same one that AnswerLogin answers next.
  return logins_.front();
}

Json Page::LoginResponse(const LoginAnswer& answer) {
  if (!answer.provide) return {{"response", "CancelAuth"}};
  return {{"response", "ProvideCredentials"}, {"username", answer.user}, {"password", answer.password}};
}

// Does not wait for the engine's acknowledgement, unlike AnswerLogin; a policy's answers and the
// cancels of DropLogins go this way.
void Page::SendLoginAnswer(const std::string& requestId, const LoginAnswer& answer) {
  Conn().Send("Fetch.continueWithAuth", {{"requestId", requestId}, {"authChallengeResponse", LoginResponse(answer)}},
              sessionId_);
}

// Final: nothing sets closed_ back. The open logins are dropped without an answer, since their
// requests end with the page.
void Page::MarkClosed() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  logins_.clear();
}

// The caller holds mutex_. A closed page is reported as closed even if a dialog was still open.
void Page::ThrowIfClosedOrDialogLocked() const {
  if (closed_) throw BrowserError(ErrorKind::Closed, "The page has closed");
  if (dialog_) throw BrowserError(ErrorKind::Dialog, DialogText(*dialog_));
}

void Page::AnswerLogin(const LoginAnswer& answer) {
  std::string requestId;
  {
    std::lock_guard lock(mutex_);
    if (logins_.empty()) throw BrowserError(ErrorKind::Protocol, "The page has no open login");
    requestId = logins_.front().requestId;
    // Removed before the answer is sent, so that a new challenge after wrong credentials stands in
    // the list as its own entry.
    logins_.erase(logins_.begin());
  }
  try {
    Conn().Call("Fetch.continueWithAuth", {{"requestId", requestId}, {"authChallengeResponse", LoginResponse(answer)}},
                sessionId_);
  } catch (const BrowserError& e) {
    // The answer went out; a new challenge (wrong credentials) may arrive before the engine's
    // acknowledgement and interrupt the wait for it.
    if (e.Kind() != ErrorKind::Login) throw;
  }
}

// The caller holds mutex_, and the pointer is good only as long as it does. A challenge that names
// no frame counts as the page's own.
const LoginInfo* Page::MainLoginLocked() const {
  for (const auto& login : logins_) {
    if (login.frameId.empty() || login.frameId == targetId_) return &login;
  }
  return nullptr;
}

// Offers the challenge to the login policy and, without an answer from it, keeps it open for
// AnswerLogin. Navigations then end quietly, while the other calls of the page are interrupted
// with an error if the login is the main document's.
void Page::OnLoginChallenge(const Json& p) {
  const Json challenge = p.value("authChallenge", Json::object());
  LoginInfo info;
  info.requestId = p.value("requestId", std::string());
  info.url = p.value("request", Json::object()).value("url", std::string());
  info.origin = challenge.value("origin", std::string());
  info.scheme = challenge.value("scheme", std::string());
  info.realm = challenge.value("realm", std::string());
  info.proxy = challenge.value("source", std::string()) == "Proxy";
  info.frameId = p.value("frameId", std::string());
  LoginPolicy policy;
  {
    std::lock_guard lock(mutex_);
    policy = loginPolicy_;
  }
  std::optional<LoginAnswer> answer;
  if (policy) answer = policy(info);
  if (answer) {
    SendLoginAnswer(info.requestId, *answer);
    return;
  }
  // Left open: the navigations waiting for an answer or a load end with it.
  std::vector<std::int64_t> waiting;
  {
    std::lock_guard lock(mutex_);
    // Stored under the same lock that collects the waiting ids: a navigation either has its id in
    // the list now or finds the open login when it comes to register.
    logins_.push_back(std::move(info));
    waiting.assign(navigateCalls_.begin(), navigateCalls_.end());
    navigateCalls_.clear();
    for (const auto& [loader, id] : loadWaiters_) waiting.push_back(id);
    loadWaiters_.clear();
  }
  // Done before the session is interrupted below, so that these waits end with an answer and not
  // with the login error.
  for (const auto id : waiting) Conn().Fulfil(id, {{"login", true}});
  // The engine holds the calls of a page whose own document waits for a login (they would run in
  // whatever document comes after it): the calls still waiting end now, later ones at once.
  std::optional<LoginInfo> main;
  {
    std::lock_guard lock(mutex_);
    if (const LoginInfo* login = MainLoginLocked()) main = *login;
  }
  if (main) Conn().InterruptSession(sessionId_, BrowserError(ErrorKind::Login, LoginText(*main)));
}

// Drops the logins of one frame. With no frame given, or with the main frame, all go, because the
// inner frames go with the main document. `cancel` also tells the engine to give up their
// requests, which Navigate needs and OnEvent does not.
void Page::DropLogins(const std::string* frameId, bool cancel) {
  std::vector<LoginInfo> gone;
  {
    std::lock_guard lock(mutex_);
    std::vector<LoginInfo> kept;
    for (auto& entry : logins_) {
      const bool drop = !frameId || *frameId == targetId_ || entry.frameId == *frameId;
      (drop ? gone : kept).push_back(std::move(entry));
    }
    logins_ = std::move(kept);
  }
  if (!cancel) return;
  for (const auto& entry : gone) SendLoginAnswer(entry.requestId, LoginAnswer{});
}

int Page::Subscribe(EventHandler handler) {
  std::lock_guard lock(mutex_);
  const int id = nextHandler_++;
  handlers_.emplace(id, std::move(handler));
  return id;
}

// An event being handed out at this moment may still reach the handler once, since OnEvent works
// on a copy.
void Page::Unsubscribe(int id) {
  std::lock_guard lock(mutex_);
  handlers_.erase(id);
}

// ---------------------------------------------------------------------------------------------
// Browser

std::unique_ptr<Browser> Browser::Launch(const LaunchOptions& options, ConnectionOptions connection) {
  std::unique_ptr<Browser> browser(new Browser());
  browser->process_ = SpawnEngine(options);
  browser->connection_ = std::make_shared<Connection>(browser->process_.fd, std::move(connection));
  try {
    browser->Start();
  } catch (...) {
    // Ends the engine that was just started before the error goes on to the caller.
    browser->Close();
    throw;
  }
  return browser;
}

// Takes over a connection to an engine that runs already. process_ is not filled, and Close looks
// there for an engine to stop.
std::unique_ptr<Browser> Browser::Attach(int fd, ConnectionOptions connection) {
  std::unique_ptr<Browser> browser(new Browser());
  browser->connection_ = std::make_shared<Connection>(fd, std::move(connection));
  try {
    browser->Start();
  } catch (...) {
    browser->Close();
    throw;
  }
  return browser;
}

Browser::~Browser() {
  Close();
  // The pages may keep the connection: nothing of it calls into this browser any more.
  if (connection_) {
    connection_->SetGiveUpHandler(nullptr);
    connection_->Unsubscribe(eventSubscription_);
  }
}

void Browser::Start() {
  // Subscribed before targets are asked for, so that no event of theirs is missed.
  eventSubscription_ = connection_->Subscribe([this](const ProtocolEvent& event) { OnEvent(event); });
  // A script of a page that never ends (a page function that loops, a getter that never returns,
  // a click handler or an onbeforeunload that the host's own click, keys or navigation ran) holds
  // every later call of that page: whatever call of the page was given up (at its deadline, or
  // abandoned by a stopped run) stops the page's script, before its caller makes its next call.
  // A stop that finds no script running is dropped by the engine at the end of its own task. A
  // Page.navigate given up tells its page first, before the stop lets a navigation its page's
  // script held ask for its document (Page::Navigate).
  connection_->SetGiveUpHandler([this](const std::string& method, const std::string& sessionId) {
    if (method == "Page.navigate") {
      std::shared_ptr<Page> page;
      {
        std::lock_guard lock(mutex_);
        if (auto it = bySession_.find(sessionId); it != bySession_.end()) page = it->second;
      }
      if (page) page->NavigateGivenUp();
    }
    // The stop itself is left out: a stop that was given up would otherwise send the next one,
    // without end. A call without a session belongs to no page and has no script to stop.
    if (!sessionId.empty() && method != kStopScript) connection_->Send(kStopScript, Json::object(), sessionId);
  });
  connection_->Call("Target.setDiscoverTargets", {{"discover", true}});
  // Discovery is on before the list is read, so a page opened in between may come both ways;
  // AttachPage gives the known page the second time.
  for (const auto& target : Targets()) {
    if (target.type == "page") AttachPage(target.targetId, target.openerId);
  }
}

std::vector<TargetInfo> Browser::Targets() {
  const Json answer = connection_->Call("Target.getTargets");
  std::vector<TargetInfo> targets;
  for (const auto& info : answer.value("targetInfos", Json::array())) {
    targets.push_back({info.value("targetId", std::string()), info.value("type", std::string()),
                       info.value("url", std::string()), info.value("title", std::string()),
                       info.value("openerId", std::string())});
  }
  return targets;
}

std::shared_ptr<Page> Browser::FindPage(const std::string& targetId) {
  std::lock_guard lock(mutex_);
  for (auto& page : pages_) {
    if (page->TargetId() == targetId) return page;
  }
  return nullptr;
}

// Returns the page of a target, attaching to it if it is not known yet. attachMutex_ covers the
// lookup and the attaching, so two threads asking for one target get the same page. It is taken
// before mutex_, which is not held during the calls, as the event path needs it.
std::shared_ptr<Page> Browser::AttachPage(const std::string& targetId, const std::string& openerId) {
  std::shared_ptr<Page> page;
  {
    std::lock_guard attach(attachMutex_);
    if (auto known = FindPage(targetId)) return known;
    // "flatten" lets the session's messages travel on this same connection, marked with the
    // session's id by which OnEvent finds the page.
    const Json answer = connection_->Call("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}});
    page = std::make_shared<Page>(connection_, targetId, answer.value("sessionId", std::string()), openerId);
    {
      std::lock_guard lock(mutex_);
      pages_.push_back(page);
      // Registered before Enable is called, so that the first events it brings are not dropped for
      // want of a page.
      bySession_[page->SessionId()] = page;
    }
    page->Enable();
  }
  // The handlers run without the attach lock: they may take locks of their own that a thread
  // attaching a page holds.
  std::vector<PageHandler> handlers;
  {
    std::lock_guard lock(mutex_);
    handlers = newPageHandlers_;
  }
  for (auto& handler : handlers) handler(page);
  return page;
}

// Opens a blank page, attaches to it and navigates only then, so that what the new-page handlers
// set on it, such as a filter or a login policy, already holds for the first real document.
std::shared_ptr<Page> Browser::NewPage(const std::string& url) {
  const Json answer = connection_->Call("Target.createTarget", {{"url", "about:blank"}});
  auto page = AttachPage(answer.value("targetId", std::string()));
  if (url != "about:blank") page->Navigate(url);
  return page;
}

std::vector<std::shared_ptr<Page>> Browser::Pages() {
  std::lock_guard lock(mutex_);
  return pages_;
}

// Pages attached earlier are not reported to the new handler; Pages gives those.
void Browser::OnNewPage(PageHandler handler) {
  std::lock_guard lock(mutex_);
  newPageHandlers_.push_back(std::move(handler));
}

void Browser::OnPageClosed(PageHandler handler) {
  std::lock_guard lock(mutex_);
  closedPageHandlers_.push_back(std::move(handler));
}

void Browser::OnClosed(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  closedHandlers_.push_back(std::move(handler));
}

// Events with a session go to its page, or nowhere if the page is not known. The others tell of
// targets: a popup is attached or closed, a page that went is taken from the lists, and the
// connection's end is passed to the closed handlers.
void Browser::OnEvent(const ProtocolEvent& event) {
  if (!event.sessionId.empty()) {
    std::shared_ptr<Page> page;
    {
      std::lock_guard lock(mutex_);
      if (auto it = bySession_.find(event.sessionId); it != bySession_.end()) page = it->second;
    }
    if (page) page->OnEvent(event);
    return;
  }
  if (event.method == "Target.targetCreated") {
    const Json info = event.params.value("targetInfo", Json::object());
    const std::string opener = info.value("openerId", std::string());
    // Only pages opened by another page are attached here. One without an opener, such as that of
    // NewPage, is attached by whoever asked for it.
    if (info.value("type", std::string()) == "page" && !opener.empty() && !closing_.load()) {
      const std::string targetId = info.value("targetId", std::string());
      std::shared_ptr<Page> openerPage = FindPage(opener);
      std::size_t attachedPopups = 0;
      {
        std::lock_guard lock(mutex_);
        // Counts the popups attached now, not those ever opened, so closing one makes room for
        // another from the same opener.
        for (const auto& p : pages_) attachedPopups += p->OpenerId() == opener ? 1 : 0;
      }
      if (openerPage) ++openerPage->popupsOpened_;
      if (attachedPopups >= kMaxAttachedPopups) {
        // Closed without waiting for the answer: the events behind it go on at once.
        if (openerPage) ++openerPage->popupsClosed_;
        connection_->Send("Target.closeTarget", {{"targetId", targetId}});
      } else {
        try {
          AttachPage(targetId, opener);
        } catch (const BrowserError&) {
          // The popup closed (or the engine did) before it could be attached.
        }
      }
    }
  } else if (event.method == "Target.targetDestroyed" || event.method == "Target.detachedFromTarget") {
    const std::string targetId = event.params.value("targetId", std::string());
    const std::string sessionId = event.params.value("sessionId", std::string());
    std::shared_ptr<Page> page;
    std::vector<PageHandler> handlers;
    {
      std::lock_guard lock(mutex_);
      for (auto it = pages_.begin(); it != pages_.end(); ++it) {
        // Either id finds the page, since the two events do not both name the target in the same
        // way. An empty session id is not compared.
        if ((*it)->TargetId() == targetId || (!sessionId.empty() && (*it)->SessionId() == sessionId)) {
          page = *it;
          pages_.erase(it);
          bySession_.erase(page->SessionId());
          break;
        }
      }
      handlers = closedPageHandlers_;
    }
    if (page) {
      // Marked before the waiting calls are interrupted, so that a caller woken by this has its
      // next call refused at once.
      page->MarkClosed();
      connection_->InterruptSession(page->SessionId(), BrowserError(ErrorKind::Closed, "The page has closed"));
      for (auto& handler : handlers) handler(page);
    }
  } else if (event.method == kClosedEvent) {
    std::vector<std::function<void()>> handlers;
    {
      std::lock_guard lock(mutex_);
      handlers = closedHandlers_;
    }
    for (auto& handler : handlers) handler();
  }
}

bool Browser::IsClosed() const { return connection_->IsClosed(); }

// Ends the engine and the connection, once; a second call returns at once, so Launch, Attach and
// the destructor can all call it. The engine is asked to close first, then StopEngine sees to its
// process, and the connection is closed last.
void Browser::Close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
  }
  // Keeps OnEvent from attaching popups that open while the browser is closing.
  closing_.store(true);
  if (connection_ && !connection_->IsClosed() && process_.pid > 0) {
    try {
      connection_->Call("Browser.close", Json::object(), {}, std::chrono::milliseconds(2000));
    } catch (const BrowserError&) {
      // It closes anyway: the pipe ends, or the process group is killed below.
    }
  }
  // Also run when there is no process but a profile folder is named, so that StopEngine still gets
  // to deal with it.
  if (process_.pid > 0 || !process_.profileDir.empty()) StopEngine(process_, kCloseGrace);
  if (connection_) connection_->Close();
  // Its pages are closed with it, also those kept past it.
  std::vector<std::shared_ptr<Page>> pages;
  {
    std::lock_guard lock(mutex_);
    // Copied, so that no page's lock is taken while the browser's own is held.
    pages = pages_;
  }
  for (const auto& page : pages) page->MarkClosed();
}

}  // namespace pw::browser
