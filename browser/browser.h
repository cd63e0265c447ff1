// The engine as a browser: its pages, each a session of the connection.
//
// Browser::Launch starts the engine, discovers its targets and attaches to every page (the
// first one, and every page a page opens later: popups arrive with their opener). A Page
// navigates and waits for that navigation's own load, evaluates scripts (results always by
// reference, in the object group of the current document, released as a group when the
// document goes), calls functions on remote objects, measures, takes screenshots (PNG bytes)
// and sends input. Every page reports itself visible and focused: which page is in front is
// the host's decision.
//
// Dialogs: a JavaScript dialog blocks its page. The page's dialog policy runs on the event
// thread as the dialog opens and may answer it at once; a dialog left open is the page's open
// dialog until CloseDialog. Meanwhile calls of the page fail with a Dialog error, except input
// actions, which count the dialog they opened as their result.
//
// Logins: a document of the page (its own or a frame's) that the server answers with an HTTP
// authentication challenge (401, or 407 from a proxy). The page's login policy runs on the event
// thread as the challenge arrives and may answer it at once; a challenge left unanswered is an
// open login of the page until AnswerLogin (the oldest first), and the navigation that met it
// counts it as its result: Navigate returns. While a login of the page's own document is open the
// engine holds the page's calls (they would run in whatever document comes next): pending calls
// end with a Login error "A login of the page is open: URL", later calls fail at once the same
// way, and input actions count it as their result (as with a dialog). A frame's login blocks
// nothing but the load of the page. A login goes by itself when its frame navigates elsewhere or
// goes, and a Navigate of the page cancels the open ones first. To see challenges the page intercepts its document
// requests (each is let through at once, from the event thread).
//
// Lifetimes: a page may be kept longer than its browser (a caller holds it after the host closed
// its browsers). It keeps the connection, not the browser: once the browser closed, every page it
// had is closed, its calls fail as a closed page's do, and releasing one of its objects sends
// nothing.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "browser/client_scripts.h"
#include "browser/connection.h"
#include "browser/launcher.h"

namespace pw::browser {

class Browser;

// A remote value as the engine describes it: "type", "subtype", "value", "objectId",
// "className", "description".
struct RemoteValue {
  Json object;
  bool IsObject() const { return object.contains("objectId"); }
  std::string ObjectId() const { return object.value("objectId", std::string()); }
  std::string Type() const { return object.value("type", std::string()); }
  std::string Subtype() const { return object.value("subtype", std::string()); }
};

struct DialogInfo {
  std::string type;  // "alert", "confirm", "prompt", "beforeunload"
  std::string message;
  std::string defaultPrompt;
  std::string url;
};

struct DialogAnswer {
  bool accept = true;
  std::string promptText;
};

struct LoginInfo {
  std::string requestId;  // the challenged request (the engine's)
  std::string url;        // the document's URL
  std::string origin;     // the origin that asks
  std::string scheme;     // "basic", "digest", ...
  std::string realm;
  bool proxy = false;  // a proxy asks (407)
  std::string frameId;
};

// Credentials, or none: the challenge is cancelled (the server's own answer to the request shows).
struct LoginAnswer {
  bool provide = false;
  std::string user;
  std::string password;
};

struct Clip {
  double x = 0, y = 0, width = 0, height = 0;
};

enum class MouseButton { Left, Middle, Right };

// How many popups of one page are attached (and become pages) while they are open; a popup
// opened beyond them is closed at once, unattended, and counted on its opener. Attaching a popup
// takes several round trips on the event thread, so a page that opens a thousand windows would
// otherwise hold its own events (its load among them) up for minutes.
inline constexpr std::size_t kMaxAttachedPopups = 16;

// How long a failed navigation waits for the engine's error page to show.
inline constexpr std::chrono::milliseconds kErrorPageWait{5000};

// A page-side function called often (a member read at every script's read): its text, and the
// text as the protocol's messages carry it, written once. Its calls copy the written form instead
// of writing the function anew each time.
struct PageFunction {
  explicit PageFunction(std::string function) : text(std::move(function)), json(JsonText(text)) {}
  std::string text;
  std::string json;
};

class Page : public std::enable_shared_from_this<Page> {
 public:
  using DialogPolicy = std::function<std::optional<DialogAnswer>(const DialogInfo&)>;
  using LoginPolicy = std::function<std::optional<LoginAnswer>(const LoginInfo&)>;
  using EventHandler = std::function<void(const ProtocolEvent&)>;

  Page(std::shared_ptr<Connection> connection, std::string targetId, std::string sessionId, std::string openerId);
  ~Page();

  const std::string& TargetId() const { return targetId_; }
  const std::string& SessionId() const { return sessionId_; }
  const std::string& OpenerId() const { return openerId_; }
  Connection& Conn();
  // The popup windows this page opened, and those of them closed unattended (kMaxAttachedPopups).
  int PopupsOpened() const { return popupsOpened_.load(); }
  int PopupsClosed() const { return popupsClosed_.load(); }

  // Navigates and waits until that navigation's document has loaded (a fragment change of the
  // same document is done at once; a dialog that opens while loading, or a login left open,
  // also ends the wait). A load that stopped without its load event (window.stop()) has loaded
  // where its document is complete.
  // Throws a Navigation error with the engine's text when the navigation fails, once the engine
  // shows its error page (Url() and the document then agree: the error page), waiting at most
  // kErrorPageWait for it.
  // A navigation that the page's own script held past the deadline (an onbeforeunload that never
  // returns: the navigation had not asked for its document when its call was given up, and the
  // give-up stopped that script) goes on: the Timeout error is thrown once its document has
  // loaded (waited for as long again at most), so the page's next objects are of the document
  // that stays, never of the one about to go.
  void Navigate(const std::string& url, std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
  void Reload(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
  std::string Url();
  std::string Title();
  // The number of documents this page has had: objects of an older one are gone.
  std::uint64_t Document() const;
  bool Loading() const;

  // Evaluates in the page's own world: what its scripts see and define.
  RemoteValue Evaluate(const std::string& expression, bool userGesture = false);
  // Evaluates in the host's world apart of the page's current document (made at its first use in
  // a document, Page.createIsolatedWorld): the same document and frames, but none of the page
  // scripts' globals, prototypes or properties they defined, and nothing defined there reaches
  // them. Every object the answer leads to (CallOn on it) is of that world. An engine that makes
  // no such world answers in the page's own world. A world lost under a navigation is made again
  // once; after that the call fails as the evaluation failed.
  RemoteValue EvaluateApart(const std::string& expression, bool userGesture = false);
  // The same node (an element, a document) as an object of the page's own world, or of the host's
  // world apart: `objectId` a node's handle of either world (DOM.describeNode, DOM.resolveNode), in
  // the object group of the current document. Throws a Script error for an object that is no node.
  // The page's own world of the node's own window, or with `context` that of another window's
  // world (the execution context of a handle of the window a function is called on: a node of a
  // frame of the same site as its argument).
  RemoteValue InPageWorld(const std::string& objectId, std::int64_t context = 0);
  RemoteValue InWorldApart(const std::string& objectId);
  // Calls `function` with the remote object as `this`; arguments are call arguments of the
  // protocol ({"value": v} or {"objectId": id}).
  RemoteValue CallOn(const std::string& objectId, const std::string& function, Json arguments = Json::array(),
                     bool userGesture = false);
  // The same for a function written once; `arguments` the call arguments' array as JSON text.
  RemoteValue CallOn(const std::string& objectId, const PageFunction& function, std::string_view arguments,
                     bool userGesture = false);
  PendingCall SendCallOn(const std::string& objectId, const std::string& function, Json arguments = Json::array());
  // CallOn for a function whose answer may be a long text: a text of more than kWholeText
  // characters comes in chunks of at most kTextChunk (never parting a surrogate pair), the first
  // with the answer and the others asked for all at once, then waited for: the engine sends one
  // large message several times slower a byte than a few smaller ones (1 MB: about 65 ms in one
  // message, 16 in chunks of 50 000). The answer is the same RemoteValue; a whole text larger
  // than the connection's message limit fails as such a message would (TooLarge). The function's
  // window keeps the text between the calls (at most the last sixteen unread ones: the calls of
  // several threads may overlap).
  RemoteValue CallOnForText(const std::string& objectId, const std::string& function, Json arguments = Json::array());
  // The same in two steps, so that several calls may be under way at once: the call sent, then
  // (with the answer, ResultOf its message) the rest of a long text read.
  PendingCall SendCallOnForText(const std::string& objectId, const std::string& function,
                                Json arguments = Json::array());
  RemoteValue FinishText(const std::string& objectId, RemoteValue answer);
  static constexpr std::size_t kWholeText = scripts::calls::kLimitWhole;
  static constexpr std::size_t kTextChunk = scripts::calls::kLimitChunk;
  static RemoteValue ResultOf(Json answer);  // throws Script errors
  // Releases a remote object; nothing on a closed page (its objects went with it). Never throws:
  // the objects of the page side release theirs as they are destroyed.
  void Release(const std::string& objectId);

  Json Metrics();
  // Waits until the page shows what it has come to (page_settled.js, in the host's world apart):
  // two animation frames after the call, so that the latest change (a scroll) is painted and the
  // page's answer to it (its observers, lazy loads, content that became visible) has run; then,
  // while fonts or images that reach into the viewport load, for them and two frames more, at
  // most `rounds` rounds and `loadLimit` after the call in all. A page whose content keeps
  // changing on its own settles all the same. Answers the rounds taken; throws what a call throws
  // (a closed page, an open dialog or login, no answer within the call time-out).
  int AwaitSettled(std::chrono::milliseconds loadLimit = kSettleLoadLimit, int rounds = kSettleRounds);
  static constexpr std::chrono::milliseconds kSettleLoadLimit{3000};
  static constexpr int kSettleRounds = 8;
  // PNG bytes of the viewport, a clip of the page, or the whole page (the viewport made as large as
  // the page for the time of the capture, and the page settled in it: AwaitSettled).
  std::string Screenshot(std::optional<Clip> clip = std::nullopt, bool fullPage = false);

  // modifiers: the protocol's bits (1 Alt, 2 Control, 4 Meta, 8 Shift), held for the clicks.
  void Click(double x, double y, MouseButton button = MouseButton::Left, int clickCount = 1, int modifiers = 0);
  void MoveMouse(double x, double y);
  void InsertText(const std::string& text);
  // A key by its name ("Enter", "Tab", "F5", "a", ...): down and up, with the modifiers held
  // (the bits of Click; keys.h names them).
  void Key(const std::string& key, int modifiers = 0);
  void Close();
  bool Closed() const;

  void SetDialogPolicy(DialogPolicy policy);
  // Which document requests of the page may be sent (nil: all); a refused one fails before it
  // is sent, so the page stays where it is.
  using DocumentFilter = std::function<bool(const std::string& url)>;
  void SetDocumentFilter(DocumentFilter filter);
  std::optional<DialogInfo> OpenDialog() const;
  void CloseDialog(bool accept, const std::string& promptText = {});

  void SetLoginPolicy(LoginPolicy policy);
  // The oldest open login, if any.
  std::optional<LoginInfo> OpenLogin() const;
  // Answers the oldest open login; throws when there is none.
  void AnswerLogin(const LoginAnswer& answer);

  // The page's own events (its session's), on the event thread.
  int Subscribe(EventHandler handler);
  void Unsubscribe(int id);

 private:
  friend class Browser;
  void OnEvent(const ProtocolEvent& event);
  void Enable();
  // Waits for the load of the document of `loader` (a dialog or an open login also ends it).
  void WaitForLoad(const std::string& loader, const std::string& what, std::chrono::milliseconds timeout);
  // Told by the browser's give-up handler that a Page.navigate call of this page was given up.
  void NavigateGivenUp();
  // The navigation of a Navigate whose call was given up, where the page's script held it
  // (Navigate): waits for its load, a failure of that wait left to the caller's error but the
  // engine's close and a stopped run. `started` and `requested` the counts when Navigate began.
  void AwaitHeldNavigation(const std::string& url, std::uint64_t started, std::uint64_t requested,
                           std::chrono::milliseconds timeout);
  Json PageCall(const std::string& method, Json params = Json::object(), bool action = false,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
  // The same with the parameters written (Connection::SendWritten).
  Json PageCallWritten(const std::string& method, std::string_view paramsJson, bool action = false);
  // Throws what a page call meets before it is sent (a closed page, an open dialog or login).
  void CheckCallable() const;
  std::string ObjectGroupLocked() const { return "doc" + std::to_string(document_); }
  void OnLoginChallenge(const Json& params);
  // Drops the open logins of a frame (every one for the main frame), or all; answers the cancelled
  // ones when `cancel`.
  void DropLogins(const std::string* frameId, bool cancel);
  static Json LoginResponse(const LoginAnswer& answer);
  // Answers a challenge without waiting for the engine's acknowledgement.
  void SendLoginAnswer(const std::string& requestId, const LoginAnswer& answer);
  // Throws the error of a closed page or an open dialog (the mutex held).
  void ThrowIfClosedOrDialogLocked() const;
  // The page is closed (its target went, or its browser closed): its logins go with it.
  void MarkClosed();
  // The oldest open login of the page's own document (not a frame's), or nil.
  const LoginInfo* MainLoginLocked() const;

  const std::shared_ptr<Connection> connection_;
  const std::string targetId_;
  const std::string sessionId_;
  const std::string openerId_;
  mutable std::mutex mutex_;
  std::uint64_t document_ = 1;
  bool loading_ = false;
  bool closed_ = false;
  std::string mainFrameId_;
  // The world apart of document `apartDocument_`: its execution context (0: the page's own world
  // answers, the engine made none).
  std::uint64_t apartDocument_ = 0;
  std::int64_t apartContext_ = 0;
  // The world apart's context for the current document, made when there is none (0: none).
  std::int64_t ApartContext();
  // Page.captureScreenshot as PNG of the viewport or the clip (beyond the viewport when asked).
  std::string Capture(const std::optional<Clip>& clip, bool beyondViewport);
  // Runtime.evaluate in the host's world apart (EvaluateApart), a promise's value awaited when
  // `awaitPromise`.
  RemoteValue ApartEvaluation(const std::string& expression, bool userGesture, bool awaitPromise);
  // A node of either world in the world `context` (0: the page's own).
  RemoteValue NodeInWorld(const std::string& objectId, std::int64_t context);
  std::string mainLoader_;  // the loader of the main frame's document
  // The main frame's navigations to another document that began, the loader of the last one, and
  // its document requests sent (and their count when a Page.navigate call was last given up).
  std::uint64_t navigationsStarted_ = 0;
  std::string startedLoader_;
  std::uint64_t documentRequests_ = 0;
  std::uint64_t requestsAtGiveUp_ = 0;
  std::set<std::string> loadedLoaders_;
  std::set<std::string> stoppedLoaders_;             // loads that stopped before their load event
  std::map<std::string, std::int64_t> loadWaiters_;  // loader id -> expectation id
  std::optional<DialogInfo> dialog_;
  DialogPolicy dialogPolicy_;
  DocumentFilter documentFilter_;
  std::vector<LoginInfo> logins_;  // the open logins, oldest first
  LoginPolicy loginPolicy_;
  std::set<std::int64_t> navigateCalls_;  // Page.navigate calls waiting for their answer
  std::map<int, EventHandler> handlers_;
  int nextHandler_ = 1;
  std::atomic<int> popupsOpened_{0};
  std::atomic<int> popupsClosed_{0};
};

struct TargetInfo {
  std::string targetId;
  std::string type;
  std::string url;
  std::string title;
  std::string openerId;
};

class Browser {
 public:
  using PageHandler = std::function<void(const std::shared_ptr<Page>&)>;

  // Starts the engine and waits for its first answer.
  static std::unique_ptr<Browser> Launch(const LaunchOptions& options = {}, ConnectionOptions connection = {});
  // A browser on a pipe that something else started (the fake engine of the tests).
  static std::unique_ptr<Browser> Attach(int fd, ConnectionOptions connection = {});
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  Connection& Conn() { return *connection_; }
  pid_t ProcessId() const { return process_.pid; }
  std::vector<TargetInfo> Targets();
  std::shared_ptr<Page> NewPage(const std::string& url = "about:blank");
  // The attached pages, oldest first.
  std::vector<std::shared_ptr<Page>> Pages();
  std::shared_ptr<Page> FindPage(const std::string& targetId);
  // Told of every page attached after this call (popups included), on the event thread.
  void OnNewPage(PageHandler handler);
  void OnPageClosed(PageHandler handler);
  void OnClosed(std::function<void()> handler);
  // Browser.close, a bounded wait, then the process group is killed, reaped, the profile removed.
  void Close();
  bool IsClosed() const;
  // The page attached for a target (attaching it when needed).
  std::shared_ptr<Page> AttachPage(const std::string& targetId, const std::string& openerId = {});

 private:
  Browser() = default;
  void Start();
  void OnEvent(const ProtocolEvent& event);

  EngineProcess process_;
  // Shared with the pages, which may outlive the browser.
  std::shared_ptr<Connection> connection_;
  int eventSubscription_ = 0;
  std::mutex mutex_;
  std::mutex attachMutex_;
  std::vector<std::shared_ptr<Page>> pages_;
  std::map<std::string, std::shared_ptr<Page>> bySession_;
  std::vector<PageHandler> newPageHandlers_;
  std::vector<PageHandler> closedPageHandlers_;
  std::vector<std::function<void()>> closedHandlers_;
  std::atomic<bool> closing_{false};
  bool closed_ = false;
};

// The world of an engine's handle of an object ("ISOLATE.CONTEXT.NUMBER"): the handle without the
// object's own number, the same for every object of one window's world (its execution context).
std::string_view HandleWorld(std::string_view handle);
// That world's execution context (its middle number); 0 for a handle that does not say.
std::int64_t HandleContext(std::string_view handle);

// Standard base64 (the engine's encoding of binary data).
std::string DecodeBase64(std::string_view text);

}  // namespace pw::browser
