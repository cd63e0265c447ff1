#include "browser/connection.h"

#include <algorithm>

#include "platform/com/apartment.h"

namespace pw::browser {

struct PendingCall::State {
  std::mutex mutex;
  std::condition_variable done;
  bool decided = false;   // its end is decided (an answer landing later is dropped) ...
  bool finished = false;  // ... and its waiter may see it (after the give-up handler was told)
  Json result;
  struct Failure {
    ErrorKind kind;
    std::string message;
    int code;
  };
  // Plain data, thrown afresh by the waiter: no exception object (nor its shared message)
  // crosses threads.
  std::optional<Failure> error;
  std::string sessionId;
  std::string method;
  std::int64_t id = 0;
  std::chrono::steady_clock::time_point deadline;
  std::unique_ptr<Event> staSignal;  // set when the caller waits in a single-threaded apartment
  std::shared_ptr<const std::function<bool()>> abandon;  // the connection's check when sent
  std::shared_ptr<const Connection::GiveUpHandler> giveUp;  // the connection's handler when sent
  std::atomic<bool> givenUp{false};
  // Tells the give-up handler that the call was given up (once).
  void GiveUp() {
    if (giveUp && *giveUp && !givenUp.exchange(true)) (*giveUp)(method, sessionId);
  }
  // The pipe its waiter reads while it waits (none in a single-threaded apartment, whose waiter
  // serves the calls into it instead: `reader` then, whose reader thread reads its answer), and
  // under `mutex` the thread that reads it now.
  std::shared_ptr<Transport> transport;
  std::shared_ptr<Transport> reader;
  std::thread::id readingThread;

  void Finish(Json value, std::optional<BrowserError> failure) {
    if (Decide(std::move(value), std::move(failure))) Wake();
  }

  // The one step that ends the call (under its lock): false when it had ended already (its answer
  // landed, or it was given up), and then nothing changes. Wake tells its waiter.
  bool Decide(Json value, std::optional<BrowserError> failure) {
    std::lock_guard lock(mutex);
    if (decided) return false;
    decided = true;
    result = std::move(value);
    if (failure) error = Failure{failure->Kind(), std::string(failure->what()), failure->Code()};
    return true;
  }
  void Wake() {
    bool wakeReader = false;
    {
      std::lock_guard lock(mutex);
      finished = true;
      // A waiter reading the pipe is woken from it, unless it is the one finishing its call.
      wakeReader = readingThread != std::thread::id() && readingThread != std::this_thread::get_id();
    }
    done.notify_all();
    if (staSignal) staSignal->Set();
    if (wakeReader) transport->Kick();
  }

  // Ends the call unanswered with `failure` where it had not ended: that decision is one step with
  // respect to its answer (an answer landing after it is dropped), and the give-up handler is told
  // before the waiter wakes, so whatever the handler sends (the stop of the page's script) is on
  // the pipe before the waiter's next call. False where the call had ended already.
  bool GiveUpWith(const BrowserError& failure) {
    if (!Decide({}, failure)) return false;
    GiveUp();
    Wake();
    return true;
  }

  bool Finished() {
    std::lock_guard lock(mutex);
    return finished;
  }
};

Json PendingCall::Wait(bool take) {
  if (!state_) throw BrowserError(ErrorKind::Closed, kClosedMessage);
  // A call that had its answer when the run stopped answers it; else it ends abandoned (its late
  // answer dropped), the give-up handler told before the waiter goes on.
  const auto abandoned = [&] {
    if (!state_->abandon || !*state_->abandon || !(*state_->abandon)()) return false;
    return state_->GiveUpWith(BrowserError(ErrorKind::Abandoned, kAbandonedMessage));
  };
  if (state_->staSignal) {
    state_->reader->WakeReader();  // it reads no pipe: the reader thread reads its answer
    WaitableObject* handles[1] = {state_->staSignal.get()};
    DWORD index = 0;
    while (!state_->staSignal->IsSet()) {
      if (abandoned()) throw BrowserError(ErrorKind::Abandoned, kAbandonedMessage);
      CoWaitForMultipleHandles(0, static_cast<DWORD>(kAbandonCheckInterval.count()), 1, handles, &index);
    }
  }
  std::unique_lock lock(state_->mutex);
  while (!state_->finished) {
    // The waiter reads the pipe itself while no other caller does (its answer wakes it without
    // a hand-over from the reader thread); else its answer is handed over.
    bool served = false;
    if (state_->transport) {
      state_->readingThread = std::this_thread::get_id();
      lock.unlock();
      served = state_->transport->ServeReads([&] { return state_->Finished(); },
                                             std::chrono::steady_clock::now() + kAbandonCheckInterval);
      lock.lock();
      state_->readingThread = std::thread::id();
    }
    if (!served) state_->done.wait_for(lock, kAbandonCheckInterval, [&] { return state_->finished; });
    if (state_->finished) break;
    lock.unlock();
    if (abandoned()) throw BrowserError(ErrorKind::Abandoned, kAbandonedMessage);
    lock.lock();
  }
  if (state_->error) throw BrowserError(state_->error->kind, state_->error->message, state_->error->code);
  // A call waited for as a temporary (Call, a written call's wait) is never asked again, and the
  // connection let go of it when it finished it: its answer is moved out, not copied.
  if (take && state_.use_count() == 1) return std::move(state_->result);
  return state_->result;
}

std::int64_t PendingCall::Id() const { return state_ ? state_->id : 0; }

Connection::Connection(int fd, ConnectionOptions options)
    : options_(std::move(options)), callTimeoutMs_(options_.callTimeout.count()) {
  dispatcher_ = std::thread([this] { DispatchLoop(); });
  timer_ = std::thread([this] { TimerLoop(); });
  transport_ = std::make_shared<Transport>(
      fd, options_.maxMessageBytes, [this](Frame&& frame) { OnFrame(std::move(frame)); }, [this] { OnClosed(); },
      options_.readerHandBack);
}

Connection::~Connection() { Close(); }

void Connection::SetAbandonCheck(std::function<bool()> check) {
  auto shared = check ? std::make_shared<const std::function<bool()>>(std::move(check)) : nullptr;
  std::lock_guard lock(mutex_);
  abandon_ = std::move(shared);
}

void Connection::SetGiveUpHandler(GiveUpHandler handler) {
  auto shared = handler ? std::make_shared<const GiveUpHandler>(std::move(handler)) : nullptr;
  std::lock_guard lock(mutex_);
  giveUp_ = std::move(shared);
}

void Connection::SetCallTimeout(std::chrono::milliseconds timeout) { callTimeoutMs_.store(timeout.count()); }

void Connection::Log(const std::string& text) {
  if (options_.log) options_.log(text);
}

bool IsGoneObjectText(std::string_view text) {
  for (const std::string_view words :
       {"Could not find object with given id", "Cannot find context with specified id",
        "Execution context was destroyed", "Node with given id does not belong to the document",
        "Inspected target navigated or closed"})
    if (text.find(words) != std::string_view::npos) return true;
  return false;
}

std::string JsonString(std::string_view text) {
  const bool plain =
      std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~' && c != '"' && c != '\\'; });
  if (!plain) return JsonText(Json(std::string(text)));
  std::string written;
  written.reserve(text.size() + 2);
  written.push_back('"');
  written.append(text);
  written.push_back('"');
  return written;
}

PendingCall Connection::Begin(const std::string& method, const std::string& sessionId,
                              std::chrono::milliseconds timeout, std::int64_t& id, bool expectation) {
  PendingCall call;
  call.state_ = std::make_shared<PendingCall::State>();
  auto& state = *call.state_;
  state.sessionId = sessionId;
  state.method = method;
  AptType apartment = AptType::None;
  if (Succeeded(CoGetApartmentType(&apartment)) && apartment == AptType::STA) {
    state.staSignal = std::make_unique<Event>(true, false);
    state.reader = transport_;
  } else {
    state.transport = transport_;
  }
  if (timeout.count() <= 0) timeout = std::chrono::milliseconds(callTimeoutMs_.load());
  state.deadline = std::chrono::steady_clock::now() + timeout;
  id = Register(call.state_, expectation);
  return call;
}

void Connection::Write(std::int64_t id, const std::string& message) {
  if (!transport_->Send(message)) Complete(id, {}, BrowserError(ErrorKind::Closed, kClosedMessage));
}

PendingCall Connection::Send(const std::string& method, Json params, const std::string& sessionId,
                             std::chrono::milliseconds timeout) {
  std::int64_t id = 0;
  PendingCall call = Begin(method, sessionId, timeout, id);
  if (id == 0) return call;
  Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!sessionId.empty()) message["sessionId"] = sessionId;
  Write(id, JsonText(message));
  return call;
}

PendingCall Connection::SendWritten(const std::string& method, std::string_view paramsJson,
                                    const std::string& sessionId, std::chrono::milliseconds timeout) {
  std::int64_t id = 0;
  PendingCall call = Begin(method, sessionId, timeout, id);
  if (id == 0) return call;
  // The members in the order Send writes them (an object's keys sorted).
  std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":" + JsonString(method) + ",\"params\":";
  message.append(paramsJson);
  if (!sessionId.empty()) message.append(",\"sessionId\":").append(JsonString(sessionId));
  message.push_back('}');
  Write(id, message);
  return call;
}

std::int64_t Connection::Register(const std::shared_ptr<PendingCall::State>& state, bool expectation) {
  std::lock_guard lock(mutex_);
  if (closed_) {
    state->Finish({}, BrowserError(ErrorKind::Closed, kClosedMessage));
    return 0;
  }
  const std::int64_t id = expectation ? nextExpectation_-- : nextId_++;
  state->id = id;
  state->abandon = abandon_;
  state->giveUp = giveUp_;
  pending_.emplace(id, state);
  deadlines_.emplace(state->deadline, id);
  if (state->deadline < timerAlarm_) {
    timerAlarm_ = state->deadline;
    timerWake_.notify_one();
  }
  return id;
}

std::pair<std::int64_t, PendingCall> Connection::Expect(const std::string& what, const std::string& sessionId,
                                                        std::chrono::milliseconds timeout) {
  std::int64_t id = 0;
  PendingCall call = Begin(what, sessionId, timeout, id, true);
  return {id, std::move(call)};
}

bool Connection::Complete(std::int64_t id, Json result, std::optional<BrowserError> error) {
  std::shared_ptr<PendingCall::State> state;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return false;
    state = std::move(it->second);
    pending_.erase(it);
    auto range = deadlines_.equal_range(state->deadline);
    for (auto d = range.first; d != range.second; ++d) {
      if (d->second == id) {
        deadlines_.erase(d);
        break;
      }
    }
  }
  state->Finish(std::move(result), std::move(error));
  return true;
}

void Connection::OnFrame(Frame&& frame) {
  if (frame.oversized) {
    const std::string text =
        "The browser sent a message larger than " + std::to_string(options_.maxMessageBytes) + " bytes; it was dropped";
    Log(text);
    if (frame.id) Complete(*frame.id, {}, BrowserError(ErrorKind::TooLarge, text));
    return;
  }
  Json message;
  try {
    message = ParseMessage(frame.text);
  } catch (const std::exception& e) {
    const std::string text = std::string("The browser sent a malformed message: ") + e.what();
    Log(text);
    if (auto id = LeadingCallId(frame.text)) {
      Complete(*id, {}, BrowserError(ErrorKind::Malformed, text));
    }
    return;
  }
  if (!message.is_object()) {
    Log("The browser sent a message that is not an object; it was dropped");
    return;
  }
  if (auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
    if (auto error = message.find("error"); error != message.end()) {
      const std::string text = error->value("message", std::string("The browser refused the call"));
      const int code = error->value("code", 0);
      // An object, or the window it lived in, that went with its document (also while the call ran,
      // or as the page reloaded or refreshed itself; a node of a window that closed).
      const ErrorKind kind = IsGoneObjectText(text) ? ErrorKind::StaleObject : ErrorKind::Protocol;
      Complete(id->get<std::int64_t>(), {},
               BrowserError(kind, kind == ErrorKind::StaleObject ? kStaleObjectMessage : text, code));
    } else {
      Json result = message.contains("result") ? std::move(message["result"]) : Json::object();
      Complete(id->get<std::int64_t>(), std::move(result), std::nullopt);
    }
    return;
  }
  auto method = message.find("method");
  if (method == message.end() || !method->is_string()) {
    Log("The browser sent a message that is neither an answer nor an event; it was dropped");
    return;
  }
  auto event = std::make_shared<ProtocolEvent>();
  event->method = method->get<std::string>();
  if (auto params = message.find("params"); params != message.end()) event->params = std::move(*params);
  if (auto session = message.find("sessionId"); session != message.end() && session->is_string()) {
    event->sessionId = session->get<std::string>();
  }
  Post([this, event] {
    std::vector<EventHandler> handlers;
    {
      std::lock_guard lock(eventMutex_);
      for (auto& [id, handler] : handlers_) handlers.push_back(handler);
    }
    for (auto& handler : handlers) handler(*event);
  });
}

void Connection::OnClosed() {
  std::unordered_map<std::int64_t, std::shared_ptr<PendingCall::State>> pending;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    pending.swap(pending_);
    deadlines_.clear();
  }
  for (auto& [id, state] : pending) {
    state->Finish({}, BrowserError(ErrorKind::Closed, kClosedMessage));
  }
  auto event = std::make_shared<ProtocolEvent>();
  event->method = kClosedEvent;
  Post([this, event] {
    std::vector<EventHandler> handlers;
    {
      std::lock_guard lock(eventMutex_);
      for (auto& [id, handler] : handlers_) handlers.push_back(handler);
    }
    for (auto& handler : handlers) handler(*event);
  });
}

int Connection::Subscribe(EventHandler handler) {
  std::lock_guard lock(eventMutex_);
  const int id = nextHandler_++;
  handlers_.emplace(id, std::move(handler));
  return id;
}

void Connection::Unsubscribe(int id) {
  std::lock_guard lock(eventMutex_);
  handlers_.erase(id);
}

void Connection::Post(std::function<void()> work) {
  {
    std::lock_guard lock(eventMutex_);
    if (eventsStopping_) return;
    eventQueue_.push_back(std::move(work));
  }
  eventWake_.notify_one();
}

void Connection::InterruptSession(const std::string& sessionId, const BrowserError& error) {
  std::vector<std::int64_t> ids;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, state] : pending_) {
      if (state->sessionId == sessionId) ids.push_back(id);
    }
  }
  for (auto id : ids) Complete(id, {}, error);
}

bool Connection::IsClosed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::int64_t Connection::CallsSent() const {
  std::lock_guard lock(mutex_);
  return nextId_ - 1;
}

std::size_t Connection::PendingCount() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

void Connection::DispatchLoop() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(eventMutex_);
      eventWake_.wait(lock, [&] { return eventsStopping_ || !eventQueue_.empty(); });
      if (eventQueue_.empty()) return;
      work = std::move(eventQueue_.front());
      eventQueue_.pop_front();
    }
    try {
      work();
    } catch (const std::exception& e) {
      Log(std::string("An event handler failed: ") + e.what());
    }
  }
}

void Connection::TimerLoop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (deadlines_.empty()) {
      // A deadline that was set and then met leaves the alarm as it was: the next call needs no
      // wake unless its deadline comes sooner.
      if (timerAlarm_ <= std::chrono::steady_clock::now()) timerAlarm_ = std::chrono::steady_clock::time_point::max();
      if (timerAlarm_ == std::chrono::steady_clock::time_point::max()) {
        timerWake_.wait(lock);
      } else {
        timerWake_.wait_until(lock, timerAlarm_);
      }
      continue;
    }
    const auto first = deadlines_.begin()->first;
    if (std::chrono::steady_clock::now() < first) {
      timerAlarm_ = first;
      timerWake_.wait_until(lock, first);
      continue;
    }
    const std::int64_t id = deadlines_.begin()->second;
    deadlines_.erase(deadlines_.begin());
    std::shared_ptr<PendingCall::State> state;
    if (auto it = pending_.find(id); it != pending_.end()) {
      state = std::move(it->second);
      pending_.erase(it);
    }
    lock.unlock();
    // Its answer, landing now, finds it no longer pending (dropped); one that landed before ended it.
    if (state)
      state->GiveUpWith(BrowserError(ErrorKind::Timeout, "The browser did not answer " + state->method + " in time"));
    lock.lock();
  }
}

void Connection::Close() {
  if (transport_) transport_->Close();  // the reader ends: every pending call fails
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    stopping_ = true;
  }
  timerWake_.notify_all();
  if (timer_.joinable()) timer_.join();
  {
    std::lock_guard lock(eventMutex_);
    eventsStopping_ = true;
  }
  eventWake_.notify_all();
  if (dispatcher_.joinable()) dispatcher_.join();
}

}  // namespace pw::browser
