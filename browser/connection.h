// The protocol connection: numbered calls with answers, and events.
//
// A call is sent with the next id and completes exactly once: with the engine's answer, with
// its error, at its deadline (measured on the real clock: the engine runs in real time
// whatever clock the host shows), when the pipe closes ("The browser has closed"), or when
// its page is interrupted (a dialog opened). Whoever reads the pipe completes answers: the
// caller waiting for one reads it itself while no other caller does (transport.h), else the
// reader thread; a timer thread completes deadlines. A caller in a single-threaded apartment
// waits with the platform's COM-aware wait instead, so calls into its apartment are served
// meanwhile.
//
// A caller waits for its answer in slices of kAbandonCheckInterval of real time and, between
// them, asks the connection's abandon check (SetAbandonCheck): when it answers true the wait
// ends with ErrorKind::Abandoned, so a long call (a lookup over a huge page) never outlives the
// run that made it; the answer, when it comes, is dropped. A call given up so (at its deadline,
// or abandoned; an expectation at its deadline) is told to the give-up handler (SetGiveUpHandler)
// with its method and session, once, before its waiter is woken: the engine may still be running
// what the call asked for, and what the handler sends goes before the waiter's next call. Whether
// a call is given up is decided in one step with its answer's landing (under the call's lock): an
// answer that landed first is the call's result and nothing is given up; one that lands after is
// dropped.
//
// Events are delivered in the order they arrived, on one dispatcher thread per connection,
// never on the thread that reads the pipe: a handler may make calls of its own. When the pipe
// closes the handlers get one last event, `kClosedEvent`. A message that is not JSON is reported
// to the log; an answer among them fails its call; the connection goes on with the next frame.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "browser/errors.h"
#include "browser/transport.h"

namespace pw::browser {

using Json = nlohmann::json;

// A value's JSON text as the connection writes it (invalid UTF-8 replaced).
inline std::string JsonText(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }
// A text as JSON, the same as JsonText's; a text of printable ASCII without quotes and
// backslashes (a method, a session, an object's handle, a member's name) written without a Json.
std::string JsonString(std::string_view text);

// Whether an error text of the engine says the call's object, or the window it lived in, went with
// its document (the engine's words for it: a handle it no longer finds, a context destroyed, a
// target navigated): such a call fails as ErrorKind::StaleObject with kStaleObjectMessage.
bool IsGoneObjectText(std::string_view text);

inline constexpr const char* kClosedEvent = "Connection.closed";
inline constexpr std::chrono::milliseconds kDefaultCallTimeout{30000};
inline constexpr std::chrono::milliseconds kAbandonCheckInterval{50};
// How long the read role stays free after a caller gave it up before the reader thread takes it
// back (transport.h): a script's next call comes sooner and reads without a wake of that thread; a
// frame that comes while no caller waits is read at most this much later.
inline constexpr std::chrono::microseconds kReaderHandBack{2000};

struct ProtocolEvent {
  std::string method;
  Json params;
  std::string sessionId;  // empty for the browser's own events
};

struct ConnectionOptions {
  std::chrono::milliseconds callTimeout = kDefaultCallTimeout;
  std::size_t maxMessageBytes = kDefaultMaxMessageBytes;
  std::function<void(const std::string&)> log;  // notes about dropped or malformed messages
  std::chrono::microseconds readerHandBack = kReaderHandBack;  // 0: at once
};

class Connection;

// A call on its way: Wait answers its result or throws its BrowserError.
class PendingCall {
 public:
  PendingCall() = default;
  Json Wait() & { return Wait(false); }
  Json Wait() && { return Wait(true); }
  bool Valid() const { return state_ != nullptr; }
  // The call's id (an expectation's is negative); 0 for a call that never went out.
  std::int64_t Id() const;

 private:
  friend class Connection;
  struct State;
  Json Wait(bool take);
  std::shared_ptr<State> state_;
};

class Connection {
 public:
  using EventHandler = std::function<void(const ProtocolEvent&)>;

  // Takes over the descriptor.
  Connection(int fd, ConnectionOptions options = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends a call without waiting (pipelining); timeout 0 takes the connection's default.
  PendingCall Send(const std::string& method, Json params = Json::object(), const std::string& sessionId = {},
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
  Json Call(const std::string& method, Json params = Json::object(), const std::string& sessionId = {},
            std::chrono::milliseconds timeout = std::chrono::milliseconds(0)) {
    return Send(method, std::move(params), sessionId, timeout).Wait();
  }
  // The same with the parameters already written as a JSON object's text (a caller that sends the
  // same long text often writes it once: JsonText).
  PendingCall SendWritten(const std::string& method, std::string_view paramsJson, const std::string& sessionId = {},
                          std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

  // Handlers run on the dispatcher thread; the id removes one. Removal from a handler is fine.
  int Subscribe(EventHandler handler);
  void Unsubscribe(int id);
  // Runs `work` on the dispatcher thread after the events already queued.
  void Post(std::function<void()> work);

  // A wait for something the caller recognises among events: it completes like a call (its
  // deadline, the pipe closing, an interrupt of its session) or when Fulfil is given its id.
  std::pair<std::int64_t, PendingCall> Expect(const std::string& what, const std::string& sessionId,
                                              std::chrono::milliseconds timeout);
  void Fulfil(std::int64_t id, Json result) { Complete(id, std::move(result), std::nullopt); }

  // Asked while a caller waits for an answer (on the caller's thread); nil: never abandon.
  void SetAbandonCheck(std::function<bool()> check);
  // Told of each call given up (its deadline passed, or its waiter abandoned it) and of each
  // expectation whose deadline passed: its method (an expectation's `what`) and session, on the
  // thread that gave it up (the timer's, the waiter's), before its waiter wakes; it may send calls.
  // Nil: none.
  using GiveUpHandler = std::function<void(const std::string& method, const std::string& sessionId)>;
  void SetGiveUpHandler(GiveUpHandler handler);
  // The deadline of the calls sent from now on that name none of their own (ConnectionOptions'
  // callTimeout at first); a test's page that never answers need not take the 30 s.
  void SetCallTimeout(std::chrono::milliseconds timeout);
  std::chrono::milliseconds CallTimeout() const { return std::chrono::milliseconds(callTimeoutMs_.load()); }

  // Completes the pending calls of one session with `error`.
  void InterruptSession(const std::string& sessionId, const BrowserError& error);

  bool IsClosed() const;
  // Closes the pipe (failing every pending call) and stops the threads. Not from a handler.
  void Close();
  // Number of calls waiting for an answer.
  std::size_t PendingCount() const;
  // Number of calls sent so far (the round trips that benchmarks report).
  std::int64_t CallsSent() const;
  // The largest message the connection reads (larger ones are dropped).
  std::size_t MaxMessageBytes() const { return options_.maxMessageBytes; }

 private:
  std::int64_t Register(const std::shared_ptr<PendingCall::State>& state, bool expectation);
  // A call's (or with `expectation`, an expectation's) state, registered: `id` its number (0: the
  // connection is closed, the call failed).
  PendingCall Begin(const std::string& method, const std::string& sessionId, std::chrono::milliseconds timeout,
                    std::int64_t& id, bool expectation = false);
  // Sends a call's message; a closed pipe fails the call.
  void Write(std::int64_t id, const std::string& message);
  void OnFrame(Frame&& frame);
  void OnClosed();
  // False when the call was no longer pending.
  bool Complete(std::int64_t id, Json result, std::optional<BrowserError> error);
  void Log(const std::string& text);
  void DispatchLoop();
  void TimerLoop();

  ConnectionOptions options_;
  std::atomic<std::chrono::milliseconds::rep> callTimeoutMs_;
  mutable std::mutex mutex_;
  std::shared_ptr<const std::function<bool()>> abandon_;  // under mutex_
  std::shared_ptr<const GiveUpHandler> giveUp_;           // under mutex_
  std::int64_t nextId_ = 1;
  std::int64_t nextExpectation_ = -1;
  bool closed_ = false;
  bool stopping_ = false;
  std::unordered_map<std::int64_t, std::shared_ptr<PendingCall::State>> pending_;
  std::multimap<std::chrono::steady_clock::time_point, std::int64_t> deadlines_;
  std::condition_variable timerWake_;
  // When the timer thread wakes next by itself (max: not before it is woken); a call is woken
  // for only when its deadline comes sooner, so a call after call is no wake of the timer.
  std::chrono::steady_clock::time_point timerAlarm_ = std::chrono::steady_clock::time_point::max();

  std::mutex eventMutex_;
  std::condition_variable eventWake_;
  std::deque<std::function<void()>> eventQueue_;
  std::map<int, EventHandler> handlers_;
  int nextHandler_ = 1;
  bool eventsStopping_ = false;

  std::thread dispatcher_;
  std::thread timer_;
  std::shared_ptr<Transport> transport_;
};

}  // namespace pw::browser
