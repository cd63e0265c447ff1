/*
 * Runs the tested browsers as pages of one shared engine and mirrors them in the object tree: a
 * process entry for each kind in use, and below it a node for each page, with window numbers made
 * up here. Launch starts the engine if need be, opens a page, lists it and then navigates;
 * callbacks of the engine and events of the page keep the list and the tree current. mutex_ guards
 * that state, and methods ending in Locked expect the caller to hold it. Opening, navigating and
 * closing pages happens outside it, and notices for shell listeners are queued under it and sent
 * later by FlushShellNotices.
 */
#include "host/browsers/browsers.h"

#include "browser/page_functions.h"
#include "browser/page_side/helper_texts.h"
#include "core/automation/dispatch_helpers.h"
#include "core/host/invoke_expressions.h"
#include "host/tree/node_context.h"
#include "interfaces/ProbewrightHost.h"
#include "interfaces/ProbewrightHost_ids.h"

#include "host/browsers/child_calls.h"
#include "host/browsers/element_scripts.h"
#include "host/browsers/element_nodes.h"
#include "host/browsers/shell_windows.h"
#include "host/browsers/window_nodes.h"
#include "host/browsers/web_browser.h"
#include "platform/automation/untyped_dispatch.h"
#include "platform/com/class_registry.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "platform/ui/window_messages.h"

namespace pw::host {

namespace {

// Both contexts of a page name the type "page" and offer XPath, CSS selectors and navigation to
// the context-table builder.
ComPtr<TNodeObjectContext> MakePageContext(TNodeObjectContext::ObjectFunction object) {
  auto context = MakeObject<TNodeObjectContext>(std::move(object), WideString(), u"page", OleVariant());
  context->SetCapabilities({keys::kXPathCapability, keys::kCssCapability, keys::kToUrlCapability});
  context->SetKind(kContextItemKey, 0);
  return context;
}

// A page node's native object: "contentDocument", the page's current document (nil once the
// browser is gone).
class TPageNativeObject final : public TUntypedDispatch<Implements<ComObject, IDispatch>> {
 public:
  explicit TPageNativeObject(std::function<ComPtr<IDispatch>()> document) : document_(std::move(document)) {}
  DISPID MemberId(WideStringView name) override {
    return SameTextIgnoringCase(name, u"contentDocument") ? 1 : DISPID_UNKNOWN;
  }
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                 std::uint32_t*) override {
    // A caller may read the document as a property or call it as a method; a property put is
    // answered as an unknown member.
    if (id != 1 || !(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD))) return DISP_E_MEMBERNOTFOUND;
    if (params && params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
    try {
      // Asked for before the result is cleared: when the page throws, the caller's variant is
      // still as it was and the message goes into excepInfo.
      auto document = document_();
      if (result) {
        VariantClear(result);
        *result = OleVariant(document.Get()).Detach();
      }
      return S_OK;
    } catch (const browser::BrowserError& e) {  // the page cannot answer now
      return ExceptionRecord(excepInfo, Utf8ToWide(e.what()), E_FAIL);
    }
  }

 private:
  std::function<ComPtr<IDispatch>()> document_;
};

// The page's document object, kept while the page shows that document: asking for it again costs
// no round trip (a check reads the title through it at every run).
class KeptDocument {
 public:
  ComPtr<IDispatch> Of(const TSysNode* pageNode, const std::shared_ptr<browser::Page>& page,
                       const std::shared_ptr<browser::page_side::DomNames>& names) {
    // The number is taken before the object is fetched and compared again afterwards. If it went
    // from 4 to 5 meanwhile, the object is handed out but not stored under 4, and the next ask
    // fetches anew.
    const std::uint64_t document = page->Document();
    {
      std::lock_guard lock(mutex_);
      if (object_ && document_ == document) return object_;
    }
    // Fetched without the mutex, so a slow page does not hold up a thread that could use the kept
    // object. Two threads may both fetch; the one that stores last wins.
    auto object = PageDocumentObject(pageNode, page, names);
    if (page->Document() != document) return object;  // the page moved on meanwhile: not kept
    std::lock_guard lock(mutex_);
    document_ = document;
    object_ = object;
    return object;
  }

 private:
  std::mutex mutex_;
  std::uint64_t document_ = 0;
  ComPtr<IDispatch> object_;
};

// The kind's slot in processOf_: 0 for Chrome, 1 for Internet Explorer. StopEngineLocked walks the
// same two slots.
int Index(BrowserKind kind) { return kind == BrowserKind::Chrome ? 0 : 1; }


}  // namespace

// Takes a process name without ".exe" in any letter case, or the kind's number as text: "Chrome"
// and "-3" both give Chrome, "chrome.exe" gives nothing.
std::optional<BrowserKind> BrowserKindOf(std::string_view name) {
  if (SameTextIgnoringCase(name, "chrome") || name == "-3") return BrowserKind::Chrome;
  if (SameTextIgnoringCase(name, "iexplore") || name == "-1") return BrowserKind::InternetExplorer;
  return std::nullopt;
}

// These numbers must agree with BrowserKindOfNumber and with the number texts in BrowserKindOf.
int BrowserKindNumber(BrowserKind kind) { return kind == BrowserKind::Chrome ? -3 : -1; }

std::optional<BrowserKind> BrowserKindOfNumber(int number) {
  if (number == -3) return BrowserKind::Chrome;
  if (number == -1) return BrowserKind::InternetExplorer;
  return std::nullopt;
}

// Child windows take the numbers right after the frame's: for a frame 0x100, Chrome's page window
// is 0x101, while Internet Explorer has 0x101 and inside it 0x102. FindByWindow, AddLocked and
// AnswerDocumentRequests count on these offsets.
WindowDescription BrowserWindowTree(BrowserKind kind, HWND window) {
  if (kind == BrowserKind::Chrome)
    return {window, BrowserWindowClass(kind), {{window + 1, u"Chrome_RenderWidgetHostHWND", {}}}};
  return {window,
          BrowserWindowClass(kind),
          {{window + 1, u"Shell DocObject View", {{window + 2, u"Internet Explorer_Server", {}}}}}};
}

// Leaves a text that has a scheme alone and makes a file URL of anything else; a relative path is
// taken from the process's current directory.
std::string UrlFromArgument(const std::string& argument) {
  const auto colon = argument.find(':');
  const bool hasScheme =
      colon != std::string::npos && colon > 1 &&
      argument.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") == colon;
  if (hasScheme) return argument;
  const std::filesystem::path path = std::filesystem::absolute(argument).lexically_normal();
  std::string url = "file://";
  // Each byte other than a letter, a digit or one of the listed signs becomes an escape: a space
  // gives %20, and a letter of two bytes gives two escapes. The unsigned type keeps isalnum within
  // its range and the hex at two digits, which is what escaped has room for.
  for (const unsigned char c : path.string()) {
    if (std::isalnum(c) || std::strchr("/-._~", c)) {
      url.push_back(static_cast<char>(c));
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      url += escaped;
    }
  }
  return url;
}

const char16_t* BrowserProcessName(BrowserKind kind) {
  return kind == BrowserKind::Chrome ? u"chrome.exe" : u"iexplore.exe";
}

WideString BrowserProgramFolder() {
  // The last slash is kept, since BrowserProgramPath appends the file name directly. Without a
  // slash rfind gives npos, npos + 1 is 0, and the folder is empty.
  const std::string program = browser::kDefaultEnginePath;
  return Utf8ToWide(program.substr(0, program.rfind('/') + 1));
}

WideString BrowserProgramPath(BrowserKind kind) { return BrowserProgramFolder() + BrowserProcessName(kind); }

const char16_t* BrowserWindowClass(BrowserKind kind) {
  return kind == BrowserKind::Chrome ? u"Chrome_WidgetWin_1" : u"IEFrame";
}

TBrowsers::TBrowsers(TProcessList& processes, TTestLog& log)
    : processes_(processes), log_(log), factory_([] { return browser::Browser::Launch(); }) {
  // No engine starts here; the factory runs at the first need. The shell windows object is
  // registered with a creator that holds its own reference and answers out of this one object, so
  // it and the browsers listed here stay in step.
  names_->SetSite(this);
  shellWindows_ = MakeObject<TShellWindows>(*this);
  shellWindowsClass_ = RegisterClassCreator(CLSID_ShellWindows, [shell = shellWindows_](const IID& riid, void** ppv) {
    return shell->QueryInterface(riid, ppv);
  });
}

// The order matters: names_ loses its site first, because closures and documents share it and may
// outlive this object, and CloseAll comes before Detach because its flush still notifies the shell
// windows object.
TBrowsers::~TBrowsers() {
  names_->SetSite(nullptr);
  CloseAll();
  RevokeClassCreator(shellWindowsClass_);
  shellWindows_->Detach();
}

// The window of an element's page, for the rectangles of list items.
std::int32_t TBrowsers::WindowOf(const browser::Page* page) {
  std::lock_guard lock(mutex_);
  for (const auto& b : browsers_) {
    if (b->page.get() == page) return static_cast<std::int32_t>(b->window);
  }
  return 0;
}

// Hands out a counted node, so that callers search below it without the lock; such a search may
// have to evaluate script in the page. Nil when no listed browser shows the page.
ComPtr<TSysNode> TBrowsers::PageNodeOf(const browser::Page* page) {
  ComPtr<TSysNode> pageNode;
  std::lock_guard lock(mutex_);
  for (const auto& b : browsers_) {
    if (b->page.get() == page) pageNode = b->node;
  }
  return pageNode;
}

namespace {

// The test object of the element node `find` finds below a page's node; nil without either.
template <class Find>
ComPtr<IDispatch> TestObjectBelow(const ComPtr<TSysNode>& pageNode, Find find) {
  if (!pageNode) return nullptr;
  auto node = find(*pageNode);
  return node ? ComPtr<IDispatch>(node->Dispatch()) : ComPtr<IDispatch>();
}

}  // namespace

// The test object of an element: its node below its page's node.
ComPtr<IDispatch> TBrowsers::TestObjectOf(const browser::Page* page, const std::vector<std::string>& chain) {
  return TestObjectBelow(PageNodeOf(page), [&](TSysNode& pageNode) { return FindElementNode(pageNode, chain); });
}

std::string TBrowsers::FoundElementsHelper() { return host::FoundElementsHelper(); }

// The elements a search found: their nodes from the search's own answer (no level read).
ComPtr<IDispatch> TBrowsers::FoundTestObject(const browser::Page* page, const browser::Json& entry,
                                             const browser::page_side::PageRead& read) {
  return TestObjectBelow(PageNodeOf(page), [&](TSysNode& pageNode) { return FoundElementNode(pageNode, entry, read); });
}

ComPtr<IDispatch> TBrowsers::FoundNamedTestObject(const browser::Page* page,
                                                  const browser::page_side::NamedElement& element,
                                                  const browser::page_side::PageRead& read) {
  return TestObjectBelow(PageNodeOf(page),
                         [&](TSysNode& pageNode) { return FoundElementNode(pageNode, element, read); });
}

// The title of a page's document as its element nodes' last level read saw it, while that read holds.
std::optional<std::string> TBrowsers::KeptTitle(const browser::Page* page, std::uint64_t document) {
  auto pageNode = PageNodeOf(page);
  return pageNode ? KeptDocumentTitle(*pageNode, document) : std::nullopt;
}

// An empty text for null, for an object that is no tree node and for a node without an element
// identifier. The cast relies on TSysNode being the class behind IpwSysNodeEx.
std::string TBrowsers::ElementIdOfTestObject(IUnknown* object) {
  auto node = object ? QueryAs<IpwSysNodeEx>(object) : ComPtr<IpwSysNodeEx>();
  return node ? ElementIdOf(*static_cast<TSysNode*>(node.Get())) : std::string();
}

// Read when an engine starts: an engine that is already running stays, and the new factory serves
// the next start.
void TBrowsers::SetEngineFactory(EngineFactory factory) {
  std::lock_guard lock(mutex_);
  factory_ = std::move(factory);
}

// Handed to the engine's connection in StartEngineLocked, so it has to be set before the engine
// starts; a running engine keeps the check it was given.
void TBrowsers::SetCallAbandonCheck(std::function<bool()> check) {
  std::lock_guard lock(mutex_);
  abandon_ = std::move(check);
}

// Takes a closed engine out of service together with its browsers and process entries, and returns
// it so that the caller closes it without the lock. Nil when there is no engine or it still runs.
std::shared_ptr<browser::Browser> TBrowsers::RetireDeadEngine() {
  std::lock_guard lock(mutex_);
  if (!engine_ || !engine_->IsClosed()) return nullptr;
  log_.Add(LogEntry::Warning, u"The browser engine has closed; a new one is started", {}, kNormalPriority);
  return StopEngineLocked();
}

void TBrowsers::StartEngineLocked() {
  if (engine_) return;
  // If the factory throws, engine_ stays null and the next call tries again.
  try {
    engine_ = factory_();
  } catch (const browser::BrowserError& e) {
    throw EOleSysError(Utf8ToWide(e.what()), E_FAIL);
  }
  engine_->Conn().SetAbandonCheck(abandon_);
  // The engine's own first page stays blank and unlisted: every browser is a page of its own.
  engine_->OnNewPage([this](const std::shared_ptr<browser::Page>& page) { OnNewPage(page); });
  engine_->OnPageClosed([this](const std::shared_ptr<browser::Page>& page) { OnPageClosed(page); });
}

std::shared_ptr<browser::Browser> TBrowsers::StopEngineLocked() {
  // Walks a copy, because RemoveLocked erases from browsers_.
  auto browsers = browsers_;
  for (auto& b : browsers) RemoveLocked(b);
  for (int i = 0; i < 2; ++i) {
    if (processOf_[i]) processes_.Remove(processOf_[i]->Id());
    processOf_[i] = nullptr;
  }
  // The move leaves engine_ null, so the next StartEngineLocked makes a new one. The caller closes
  // the returned engine after releasing the lock, which OnPageClosed needs as well.
  return std::move(engine_);
}

BrowserRunItemData TBrowsers::RunItemData(const TestedBrowser& browser) const {
  std::lock_guard guard(mutex_);
  BrowserRunItemData data;
  data.kind = BrowserKindNumber(browser.kind);
  data.path = BrowserProgramPath(browser.kind);
  data.processId = static_cast<std::int32_t>(ProcessIdLocked(browser.kind));
  return data;
}

// Both kinds run on the one engine process, so Internet Explorer's id gets an extra bit to keep
// the two process entries apart: 4242 (0x1092) stays as it is for Chrome and becomes 0x40001092
// for Internet Explorer. Without a known process id the base is 1.
DWORD TBrowsers::ProcessIdLocked(BrowserKind kind) const {
  const DWORD pid = engine_ && engine_->ProcessId() > 0 ? static_cast<DWORD>(engine_->ProcessId()) : 1;
  return kind == BrowserKind::Chrome ? pid : (pid | 0x40000000u);
}

// Builds the kind's process entry afresh from browsers_, so it has to run after each change to the
// list or to a browser's dialog or list window. The first call also creates the process node;
// later ones only pass on the new description. When the last browser of the kind goes, the entry
// stays without windows until StopEngineLocked removes it.
void TBrowsers::DescribeLocked(BrowserKind kind) {
  ProcessDescription description;
  description.id = ProcessIdLocked(kind);
  description.name = BrowserProcessName(kind);
  description.moduleFolder = BrowserProgramFolder();
  for (const auto& b : browsers_) {
    if (b->kind != kind) continue;
    // Dialog and list windows are listed ahead of the frame of the browser they belong to.
    if (b->dialogWindow) description.windows.push_back({b->dialogWindow, u"#32770"});
    if (b->listWindow) description.windows.push_back({b->listWindow, u"ComboLBox"});
    description.windows.push_back(BrowserWindowTree(kind, b->window));
  }
  if (!processOf_[Index(kind)]) {
    // A browser: its node is named as scripts name browsers, "Browser" with the process name
    // without ".exe" (its full name is Sys.Browser("chrome")); its object context names the
    // type "browser" with that name.
    WideString browserName = BrowserProcessName(kind);
    if (browserName.ends_with(u".exe")) browserName.resize(browserName.size() - 4);
    processOf_[Index(kind)] = processes_.Add(description, u"Browser", {OleVariant(browserName)});
    auto& node = *processOf_[Index(kind)]->Node();
    AddProcessWindowMember(node, *this, kind);
    auto objectContext = MakeObject<TNodeObjectContext>(nullptr, WideString(), u"browser", OneTextArray(browserName));
    node.SetContextObject(kContextItemKey, static_cast<IpwObjectContext2*>(objectContext.Get()));
    node.SetMemberValue(u"ObjectType", OleVariant(u"Browser"));
    node.SetMemberValue(u"BrowserIndex", OleVariant(1));
  } else {
    DescribeProcess(description);
  }
}

// Lists a page as a tested browser and builds its part of the tree. DescribeLocked has to run
// before AddChild, since for the first browser of a kind it creates the process node that the
// page's node goes under. The caller flushes the shell notices once the lock is free.
std::shared_ptr<TestedBrowser> TBrowsers::AddLocked(BrowserKind kind, std::shared_ptr<browser::Page> page,
                                                    const std::string& url) {
  auto b = std::make_shared<TestedBrowser>();
  b->id = nextId_++;
  b->kind = kind;
  b->page = std::move(page);
  b->window = nextWindow_;
  // Steps of 0x10 leave room for the frame's child windows at window + 1 and window + 2, so they
  // do not meet the number of the next browser, dialog or list, which are drawn from the same
  // counter.
  nextWindow_ += 0x10;
  b->openedAt = url;
  b->events = browser::page_side::BrowserEvents::Attach(b->page);
  // The listener gets the id and not the browser: an event for a browser that has been removed
  // then finds nothing, and the events object, which the browser owns, does not keep its owner
  // alive.
  const int id = b->id;
  b->events->Listen([this, id](const browser::page_side::BrowserEvent& e) {
    if (e.kind == browser::page_side::BrowserEventKind::DialogOpened ||
        e.kind == browser::page_side::BrowserEventKind::DialogClosed) {
      OnDialog(id, e.kind == browser::page_side::BrowserEventKind::DialogOpened);
    }
    if (e.kind == browser::page_side::BrowserEventKind::LoginOpened ||
        e.kind == browser::page_side::BrowserEventKind::LoginClosed) {
      OnLogin(id, e.kind == browser::page_side::BrowserEventKind::LoginOpened);
    }
    if (e.kind == browser::page_side::BrowserEventKind::NavigateComplete) OnNewDocument(id);
  });
  browsers_.push_back(b);
  // Only Internet Explorer browsers are announced as shell windows; true stands for registered,
  // and RemoveLocked queues the matching false.
  if (kind == BrowserKind::InternetExplorer) shellNotices_.emplace_back(true, b);
  front_ = b->id;
  DescribeLocked(kind);
  // The page's members and object context are there before the builders are offered the node.
  b->node =
      processOf_[Index(kind)]->Node()->AddChild(u"Page", {OleVariant(Utf8ToWide(url))}, GUID_NULL, [&](TSysNode& node) {
        // Set here already, not just by AddChild's return, because AddPageMembersLocked works on
        // b->node.
        b->node = ComPtr<TSysNode>(&node);
        AddPageMembersLocked(b);
        // What the page picture reads: the browser's window, and the page's document as the
        // native object's contentDocument.
        node.SetPivotWindow(static_cast<std::int32_t>(b->window));
        // Weak, because the browser owns its node and the node owns this function: a strong
        // pointer would close a circle, and neither would be freed.
        std::weak_ptr<TestedBrowser> weak = b;
        auto kept = std::make_shared<KeptDocument>();
        auto native = MakeObject<TPageNativeObject>([weak, names = names_, kept] {
          auto alive = weak.lock();
          return alive ? kept->Of(alive->node.Get(), alive->page, names) : ComPtr<IDispatch>();
        });
        node.SetNativeObject(GUID_NULL, static_cast<IDispatch*>(native.Get()));
        // Scripts read the document from the page as the engine's page gives it.
        node.SetMemberFallback(ChildCallsOver(node, ComPtr<IDispatch>(native.Get())).Get());
      });
  if (kind == BrowserKind::InternetExplorer) AnswerDocumentRequests(b);
  // The page is shown by the frame's innermost child window.
  const HWND pageWindow = kind == BrowserKind::Chrome ? b->window + 1 : b->window + 2;
  AttachElementNodes(*b->node, b->page, names_, static_cast<std::int32_t>(pageWindow));
  return b;
}

// Lets a client fetch the page's document from the innermost Internet Explorer window with
// WM_HTML_GETOBJECT. The reply is an LRESULT that the client turns back into the object with
// ObjectFromLresult; 0 means no object, which is also the answer to other messages. RemoveLocked
// takes the handler off again.
void TBrowsers::AnswerDocumentRequests(const std::shared_ptr<TestedBrowser>& b) {
  static const unsigned getObject = RegisterWindowMessageA("WM_HTML_GETOBJECT");
  std::weak_ptr<TestedBrowser> weak = b;
  auto answer = [weak, names = names_](HWND, unsigned message, WPARAM wParam, LPARAM) -> LRESULT {
    auto alive = weak.lock();
    if (message != getObject || !alive) return 0;
    try {
      auto document = PageDocumentObject(alive->node.Get(), alive->page, names);
      return document ? LresultFromObject(IDispatch::iid, wParam, document.Get()) : 0;
    } catch (const browser::BrowserError&) {
      return 0;  // the page cannot answer now (closed, or a dialog of it is open)
    }
  };
  SetWindowMessageHandler(b->window + 2, std::move(answer));
}

// Gives the page's node its values, members and contexts. The closures hold the browser weakly and
// look at it on each call: once it is gone, URL and ObjectIdentifier read as empty text, while
// NavigateTo, HoverMouse and Close throw the closed message.
void TBrowsers::AddPageMembersLocked(const std::shared_ptr<TestedBrowser>& b) {
  std::weak_ptr<TestedBrowser> weak = b;
  b->node->SetMemberValue(u"ObjectType", OleVariant(u"Page"));
  b->node->SetMemberValue(u"Visible", OleVariant(true));
  // A page is identified by its location, and is the first (0) of its group.
  b->node->SetMember(u"ObjectIdentifier", [weak](std::vector<OleVariant>&) {
    auto alive = weak.lock();
    return OleVariant(alive ? Utf8ToWide(alive->Location()) : WideString());
  });
  b->node->SetMemberValue(u"ObjectGroupIndex", OleVariant(0));
  // The context item: its object is the page's current document (what the lookups search), one
  // object per document of the page (a search asks for it each time; a new document makes a new
  // one, the old one's handle went with its document).
  auto kept = std::make_shared<KeptDocument>();
  auto objectContext = MakePageContext([weak, names = names_, kept]() -> ComPtr<IDispatch> {
    auto alive = weak.lock();
    return alive ? kept->Of(alive->node.Get(), alive->page, names) : nullptr;
  });
  b->node->SetContextObject(kContextItemKey, static_cast<IpwObjectContext2*>(objectContext.Get()));
  b->node->SetPageContext(PageContext(b->id).Get());
  b->node->SetMemberValue(u"ProcessId", OleVariant(static_cast<std::int32_t>(ProcessIdLocked(b->kind))));
  b->node->SetMember(u"URL", [weak](std::vector<OleVariant>&) {
    auto alive = weak.lock();
    if (!alive) return OleVariant(u"");
    return OleVariant(Utf8ToWide(alive->Location()));
  });
  b->node->SetMethod(u"NavigateTo", [this, weak](std::vector<OleVariant>& args) {
    auto alive = weak.lock();
    if (!alive) throw EOleSysError(Utf8ToWide(browser::kClosedMessage), E_FAIL);
    if (args.empty()) throw EOleSysError(u"NavigateTo needs a URL", E_INVALIDARG);
    Navigate(*alive, WideToUtf8(args[0].AsString()));
    return OleVariant();
  });
  // They stand in for the navigation slice the web builders attach (its URL, NavigateTo with a
  // wait time, Wait and ToUrl): while a slice answers them, scripts reach the slice's.
  b->node->YieldToSlices(u"URL");
  b->node->YieldToSlices(u"NavigateTo");
  // The mouse to a point of the page's viewport (its top-left corner 0, 0); -1 or missing: the
  // viewport's centre. What rests under an element's parent when that parent is the page.
  b->node->SetMethod(u"HoverMouse", [weak](std::vector<OleVariant>& args) {
    auto alive = weak.lock();
    if (!alive || !alive->page || alive->page->Closed()) {
      throw EOleSysError(Utf8ToWide(browser::kClosedMessage), E_FAIL);
    }
    // Converts one argument by its index from 0; the error counts from 1, so a bad second argument
    // is reported as argument 2.
    auto coordinate = [&](std::size_t i) {
      if (i >= args.size()) return -1.0;
      OleVariant n;
      if (Failed(VariantChangeType(n.Ptr(), &VariantDeref(args[i].Get()), 0, VT_I4))) {
        throw EOleSysError(u"The argument " + IntToWide(static_cast<std::int32_t>(i + 1)) + u" is not a number",
                           DISP_E_TYPEMISMATCH);
      }
      return static_cast<double>(n.Get().lVal);
    };
    double x = coordinate(0), y = coordinate(1);
    try {
      // One negative or missing coordinate is enough for the centre: (-1, 40) in a viewport of 800
      // by 600 goes to (400, 300), and the 40 is dropped.
      if (x < 0 || y < 0) {
        const browser::Json metrics = alive->page->Metrics();
        // Sizes in CSS pixels are preferred, and the plain visual viewport is the fallback. With
        // neither, the object is empty and the point becomes (0, 0).
        const browser::Json viewport =
            metrics.value("cssVisualViewport", metrics.value("visualViewport", browser::Json::object()));
        x = viewport.value("clientWidth", 0.0) / 2;
        y = viewport.value("clientHeight", 0.0) / 2;
      }
      alive->page->MoveMouse(x, y);
    } catch (const browser::BrowserError& e) {
      throw EOleSysError(Utf8ToWide(e.what()), E_FAIL);
    }
    return OleVariant();
  });
  // "Close": the host's close action of a page is the page-close slice the web builders attach
  // (IpwBrowserPageActions: it closes the page, waits for it to go and writes the log entry); a
  // page without that slice cannot be closed by a script.
  b->node->SetMethod(u"Close", [weak](std::vector<OleVariant>&) {
    auto alive = weak.lock();
    ComPtr<TSysNode> node = alive ? alive->node : nullptr;
    if (!node) throw EOleSysError(Utf8ToWide(browser::kClosedMessage), E_FAIL);
    for (const auto& slice : node->Slices()) {
      if (auto actions = QueryAs<IpwBrowserPageActions>(slice.dispatch.Get())) {
        OleCheck(actions->ClosePage());
        return OleVariant();
      }
    }
    throw EOleSysError(u"The page has no close action (the Web Testing plug-in attaches it)", E_NOTIMPL);
  });
}

// Undoes AddLocked. A browser that is no longer listed is passed over, so Close and the engine's
// page-closed callback may both come here for the same one.
void TBrowsers::RemoveLocked(const std::shared_ptr<TestedBrowser>& b) {
  auto it = std::find(browsers_.begin(), browsers_.end(), b);
  if (it == browsers_.end()) return;
  browsers_.erase(it);
  if (b->kind == BrowserKind::InternetExplorer) {
    shellNotices_.emplace_back(false, b);
    SetWindowMessageHandler(b->window + 2, nullptr);
  }
  b->events->Detach();
  // If the front browser goes, the one added last among the rest takes its place; 0 means there is
  // none.
  if (front_ == b->id) front_ = browsers_.empty() ? 0 : browsers_.back()->id;
  if (auto& process = processOf_[Index(b->kind)]) {
    if (b->node) process->Node()->RemoveChild(b->node.Get());
    for (const auto& child : process->Node()->Children()) {  // its frame's window node
      std::int32_t handle = 0;
      if (Succeeded(child->GetHandle(&handle)) && static_cast<HWND>(handle) == b->window) {
        process->Node()->RemoveChild(child.Get());
      }
    }
    if (b->dialogNode) process->Node()->RemoveChild(b->dialogNode.Get());
    b->dialogNode = nullptr;
    if (b->loginNode) process->Node()->RemoveChild(b->loginNode.Get());
    b->loginNode = nullptr;
    // The browser has left browsers_ by now, so the new description lacks its frame, dialog and
    // list windows.
    DescribeLocked(b->kind);
  }
}

// Launches a browser for a run and turns an Exception into text in launch.error. launch.browser is
// set as the last step, so a caller that finds it set knows that the window, the run item and the
// log entry were dealt with too.
TBrowsers::RunLaunch TBrowsers::LaunchForRun(BrowserKind kind, const std::string& url, const std::string& name,
                                             TWindowsManager& windows, TRunBrowsers& runBrowsers) {
  RunLaunch launch;
  try {
    const std::string target = url.empty() ? std::string() : UrlFromArgument(url);
    auto tested = Launch(kind, target);
    // The browser's window shows the page's viewport: its rectangles are the viewport's size
    // (what the page picture reads).
    try {
      const auto viewport = [&](const char* expression) {
        return static_cast<std::int32_t>(tested->page->Evaluate(expression).object.value("value", 0));
      };
      // Left and top are 0, so while these rectangles stand, a screen point equals a viewport
      // point for this browser in NodeAtPoint and ScreenCentreOf.
      const TRect view{0, 0, viewport("window.innerWidth"), viewport("window.innerHeight")};
      windows.SetWindowRects(static_cast<std::int32_t>(tested->window), view, view);
    } catch (const browser::BrowserError&) {
      // a page that cannot answer now keeps empty rectangles: its picture is its viewport shot
    }
    // The frame's window node, made as a script's Window("*") of the process makes it, so
    // that what looks a window up by its handle (the page picture) finds it.
    if (auto process = tested->node->Parent()) {
      const OleVariant any[] = {OleVariant(u"*")};
      DispCallMethod(process->Dispatch(), u"Window", std::span<const OleVariant>(any), OleVariant());
    }
    // The browser is the run's one item and its current item: the browser the run works with.
    runBrowsers.SetCurrentItem(runBrowsers.AddItem(RunItemData(*tested)));
    // A page that opened windows while it loaded says so: how many, and how many of them were
    // closed unattended.
    WideString popups;
    // With 3 opened and 2 closed the log text ends in "(the page opened 3 popup windows; 2 closed
    // unattended)"; with none opened nothing is added.
    if (const int opened = tested->page->PopupsOpened(); opened > 0)
      popups = u" (the page opened " + IntToWide(opened) + u" popup window" + (opened == 1 ? u"" : u"s") + u"; " +
               IntToWide(tested->page->PopupsClosed()) + u" closed unattended)";
    log_.Add(LogEntry::Event,
             u"Started the browser " + Utf8ToWide(name) +
                 (target.empty() ? WideString() : u" at " + Utf8ToWide(target)) + popups,
             {}, kNormalPriority);
    launch.browser = std::move(tested);
  } catch (const Exception& e) {
    launch.error = WideToUtf8(e.Message());
  }
  return launch;
}

// Opens a page in the shared engine, lists it, announces it and only then navigates, so the tree
// and the shell listeners know the browser before its first address loads. An empty url leaves it
// at about:blank without a navigation.
std::shared_ptr<TestedBrowser> TBrowsers::Launch(BrowserKind kind, const std::string& url) {
  if (auto dead = RetireDeadEngine()) dead->Close();
  std::shared_ptr<browser::Browser> engine;
  {
    std::lock_guard lock(mutex_);
    StartEngineLocked();
    engine = engine_;
  }
  // The page is opened without the lock: the engine's event thread may be waiting for it.
  std::shared_ptr<browser::Page> page;
  try {
    page = engine->NewPage();
  } catch (const browser::BrowserError& e) {
    throw EOleSysError(Utf8ToWide(e.what()), E_FAIL);
  }
  std::shared_ptr<TestedBrowser> b;
  {
    std::lock_guard lock(mutex_);
    // The lock was free while the page opened, so another thread may have stopped or replaced the
    // engine. The page would then belong to an engine out of service and must not be listed.
    if (engine_ != engine) throw EOleSysError(Utf8ToWide(browser::kClosedMessage), E_FAIL);
    b = AddLocked(kind, page, url.empty() ? "about:blank" : url);
  }
  FlushShellNotices();
  if (!url.empty()) Navigate(*b, url);
  return b;
}

void TBrowsers::Navigate(TestedBrowser& b, const std::string& url) {
  try {
    b.events->Navigate(url);
  } catch (const browser::BrowserError& e) {
    throw EOleSysError(Utf8ToWide(e.what()), E_FAIL);
  }
}

void TBrowsers::Activate(int id) {
  std::shared_ptr<TestedBrowser> b = Find(id);
  if (!b) throw EOleSysError(u"There is no browser " + IntToWide(id), E_INVALIDARG);
  {
    std::lock_guard lock(mutex_);
    front_ = id;
  }
  // Called without the lock and after front_ has changed, so code that this runs may ask for Front
  // and gets this browser.
  b->events->Activate();
}

std::shared_ptr<TestedBrowser> TBrowsers::Front() const { return Find(front_); }

// Returns a copy, so callers can walk it without the lock while browsers come and go; the shared
// pointers keep a removed browser's object valid for them.
std::vector<std::shared_ptr<TestedBrowser>> TBrowsers::List() const {
  std::lock_guard lock(mutex_);
  return browsers_;
}

std::shared_ptr<TestedBrowser> TBrowsers::Find(int id) const {
  std::lock_guard lock(mutex_);
  for (const auto& b : browsers_) {
    if (b->id == id) return b;
  }
  return nullptr;
}

// For a frame 0x200 the numbers 0x200 to 0x202 match. Dialogs and lists have numbers outside this
// range and are found by FindByDialog and FindByListWindow.
std::shared_ptr<TestedBrowser> TBrowsers::FindByWindow(HWND window) const {
  std::lock_guard lock(mutex_);
  for (const auto& b : browsers_) {
    if (window >= b->window && window <= b->window + 2) return b;  // its frame or a child window
  }
  return nullptr;
}

// False only when the id is not listed. The page is closed without the lock, because the engine's
// OnPageClosed takes it; if that callback has already removed the browser, RemoveLocked finds
// nothing left to do.
bool TBrowsers::Close(int id) {
  std::shared_ptr<TestedBrowser> b = Find(id);
  if (!b) return false;
  try {
    b->page->Close();
  } catch (const browser::BrowserError&) {
    // The page or the engine is gone already.
  }
  {
    std::lock_guard lock(mutex_);
    RemoveLocked(b);
  }
  b->events->Quit();
  FlushShellNotices();
  return true;
}

// The engine is taken out under the lock but closed outside it. A second call finds no browsers
// and no engine and closes nothing.
void TBrowsers::CloseAll() {
  std::shared_ptr<browser::Browser> engine;
  {
    std::lock_guard lock(mutex_);
    engine = StopEngineLocked();
  }
  FlushShellNotices();
  if (engine) engine->Close();
}

// Replaces a closed engine and starts one if there is none. The reference is good only while that
// engine stays in service: CloseAll or a replacement ends that.
browser::Browser& TBrowsers::Engine() {
  if (auto dead = RetireDeadEngine()) dead->Close();
  std::lock_guard lock(mutex_);
  StartEngineLocked();
  return *engine_;
}

bool TBrowsers::EngineRunning() const {
  std::lock_guard lock(mutex_);
  return engine_ && !engine_->IsClosed();
}

// Tries the front browser first and then the others from the newest to the oldest; the first whose
// rectangle holds the point decides. The answer is the element's node where the page can name one,
// else the page's node, and nil when the point is in no browser.
ComPtr<TSysNode> TBrowsers::NodeAtPoint(TWindowsManager& windows, std::int32_t x, std::int32_t y) {
  auto list = List();
  std::reverse(list.begin(), list.end());
  if (auto front = Front()) {
    std::erase(list, front);
    list.insert(list.begin(), front);
  }
  for (const auto& b : list) {
    if (!b->node || !b->window) continue;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    if (Failed(windows.GetWindowRect(static_cast<std::int32_t>(b->window), &left, &top, &right, &bottom))) continue;
    // The right and bottom edges are outside: a window from 0 to 800 holds x = 799 but not 800. An
    // empty rectangle holds no point, so such a browser is passed over.
    if (x < left || x >= right || y < top || y >= bottom) continue;
    try {
      // The page is asked in its viewport's coordinates: the screen point (130, 90) in a window at
      // (100, 50) becomes (30, 40).
      const OleVariant element = browser::page_side::ToVariant(
          b->page, names_,
          b->page->EvaluateApart("(" + std::string(scripts::kElementAtPointJs) + ")(" +
                                 std::to_string(x - left) + ", " + std::to_string(y - top) + ")"));
      if (element.Type() == VT_DISPATCH && element.Get().pdispVal) {
        // The element is asked for its test object, and that for its node key; the node is then
        // looked up by the key below this browser's page. If a step has no answer, the page's node
        // is returned.
        const OleVariant own =
            DispGetPropertyByID(element.Get().pdispVal, dispids::IpwPageObject::kTestObject, OleVariant());
        if (own.Type() == VT_DISPATCH && own.Get().pdispVal)
          if (auto node = QueryAs<IpwSysNodeEx>(own.Get().pdispVal)) {
            GUID key{};
            if (Succeeded(node->GetNodeKey(&key)))
              if (auto found = b->node->FindByKey(key)) return found;
          }
      }
    } catch (const std::exception&) {
      // a page that cannot answer now: its page node
    }
    return b->node;
  }
  return nullptr;
}

// Gives the screen point at the middle of a page's or an element's node, or nothing with the
// reason in error.
std::optional<std::pair<std::int32_t, std::int32_t>> TBrowsers::ScreenCentreOf(TWindowsManager& windows, TSysNode& node,
                                                                               std::string& error) {
  std::shared_ptr<TestedBrowser> owner;
  // Climbs from the node through its parents until it meets the page node of a listed browser, so
  // a node at any depth finds its owner.
  for (ComPtr<TSysNode> at(&node); at && !owner; at = at->Parent())
    for (const auto& b : List())
      if (b->node && b->node.Get() == at.Get()) owner = b;
  if (!owner || !owner->window) {
    error = "the object is not of a tested page";
    return std::nullopt;
  }
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  if (Failed(windows.GetWindowRect(static_cast<std::int32_t>(owner->window), &left, &top, &right, &bottom)) ||
      right <= left || bottom <= top) {
    error = "the page's window is not on screen";
    return std::nullopt;
  }
  // The page's own node needs no script: a window from 100 to 901 gives 100 + 801 / 2, which is
  // 500 in whole numbers.
  if (owner->node.Get() == &node) return std::pair{left + (right - left) / 2, top + (bottom - top) / 2};
  const std::string id = ElementIdOf(node);
  if (id.empty()) {
    error = "the object is not an element of the page";
    return std::nullopt;
  }
  try {
    const auto [x, y] = ElementViewportCentre(*owner->page, id);
    // The page answers in fractions of a pixel, and the cast cuts them off: left 100 and x 30.7
    // give 130.
    return std::pair{left + static_cast<std::int32_t>(x), top + static_cast<std::int32_t>(y)};
  } catch (const browser::BrowserError& e) {
    error = e.what();
    return std::nullopt;
  }
}

ComPtr<IDispatch> TBrowsers::Document(const TestedBrowser& b) {
  try {
    return PageDocumentObject(b.node.Get(), b.page, names_);
  } catch (const browser::BrowserError& e) {
    throw EOleSysError(Utf8ToWide(e.what()), E_FAIL);
  }
}

// Lists the popups of tested browsers, each with the kind of its opener. A page without an opener
// is passed over, as Launch lists the pages it opens itself; a popup whose opener is not listed is
// left alone as well.
void TBrowsers::OnNewPage(const std::shared_ptr<browser::Page>& page) {
  if (page->OpenerId().empty()) return;
  std::shared_ptr<TestedBrowser> opener;
  {
    std::lock_guard lock(mutex_);
    for (const auto& b : browsers_) {
      if (b->page->TargetId() == page->OpenerId()) {
        opener = b;
        break;
      }
    }
    if (opener) AddLocked(opener->kind, page, "");
  }
  // Listeners run without the lock.
  FlushShellNotices();
  if (opener) opener->events->NewWindow(page->TargetId(), page->Url());
}

// Gives an open dialog a window number and a Window node next to the page's node. A second report
// of opening keeps the number that is there. A report of closing may also come twice, from
// CloseDialog and from the page's event; the second finds nothing to remove.
void TBrowsers::OnDialog(int id, bool opened) {
  std::lock_guard lock(mutex_);
  for (const auto& b : browsers_) {
    if (b->id != id) continue;
    auto& process = processOf_[Index(b->kind)];
    if (opened && !b->dialogWindow) {
      b->dialogWindow = nextWindow_;
      nextWindow_ += 0x10;
      if (process) {
        const HWND window = b->dialogWindow;
        b->dialogNode = process->Node()->AddChild(u"Window", {OleVariant(u"#32770")});
        b->dialogNode->SetWindowHandle(static_cast<std::int32_t>(window));
        b->dialogNode->SetMemberValue(u"Visible", OleVariant(true));
        b->dialogNode->SetMethod(u"Keys", [this, window](std::vector<OleVariant>& args) {
          // The text "[Esc]" dismisses the dialog; other keys, or a call without arguments, accept
          // it.
          const bool cancel = !args.empty() && args[0].AsString() == u"[Esc]";
          CloseDialog(window, !cancel);
          return OleVariant();
        });
      }
    } else if (!opened) {
      b->dialogWindow = 0;
      if (b->dialogNode && process) process->Node()->RemoveChild(b->dialogNode.Get());
      b->dialogNode = nullptr;
    }
    DescribeLocked(b->kind);
    return;
  }
}

// The old login node goes first, and a new one is made only if the page still has a login open.
// Reports that come late or twice therefore leave one node at the most.
void TBrowsers::OnLogin(int id, bool opened) {
  std::lock_guard lock(mutex_);
  for (const auto& b : browsers_) {
    if (b->id != id) continue;
    auto& process = processOf_[Index(b->kind)];
    if (b->loginNode && process) process->Node()->RemoveChild(b->loginNode.Get());
    b->loginNode = nullptr;
    const auto login = opened ? b->page->OpenLogin() : std::nullopt;
    if (!login || !process) return;
    // A node of its own, after the process's other children: what a login dialog is to a browser.
    b->loginNode = process->Node()->AddChild(u"Login", {OleVariant(Utf8ToWide(login->url))});
    auto& node = *b->loginNode;
    node.SetMemberValue(u"ObjectType", OleVariant(u"Login"));
    node.SetMemberValue(u"Visible", OleVariant(true));
    node.SetMemberValue(u"URL", OleVariant(Utf8ToWide(login->url)));
    node.SetMemberValue(u"Origin", OleVariant(Utf8ToWide(login->origin)));
    node.SetMemberValue(u"Realm", OleVariant(Utf8ToWide(login->realm)));
    node.SetMemberValue(u"Scheme", OleVariant(Utf8ToWide(login->scheme)));
    // Holds the id rather than the browser: AnswerLogin looks it up again, so a script that kept
    // this node after the browser closed gets the closed message. Arguments after the second are
    // ignored.
    node.SetMethod(u"Authenticate", [this, id](std::vector<OleVariant>& args) {
      if (args.size() < 2) throw EOleSysError(u"Authenticate needs a user name and a password", E_INVALIDARG);
      AnswerLogin(id, browser::LoginAnswer{true, WideToUtf8(args[0].AsString()), WideToUtf8(args[1].AsString())});
      return OleVariant();
    });
    node.SetMethod(u"Cancel", [this, id](std::vector<OleVariant>&) {
      AnswerLogin(id, browser::LoginAnswer{});
      return OleVariant();
    });
    return;
  }
}

void TBrowsers::AnswerLogin(int id, const browser::LoginAnswer& answer) {
  std::shared_ptr<TestedBrowser> b = Find(id);
  if (!b) throw EOleSysError(Utf8ToWide(browser::kClosedMessage), E_FAIL);
  try {
    b->page->AnswerLogin(answer);
  } catch (const browser::BrowserError& e) {
    // SyncLogin runs whether or not the answer got through, and here it has to come before the
    // throw, which leaves the method.
    b->events->SyncLogin();
    throw EOleSysError(Utf8ToWide(e.what()), E_FAIL);
  }
  b->events->SyncLogin();
}

void TBrowsers::OnNewDocument(int id) {
  ComPtr<TSysNode> node;
  std::uint64_t document = 0;
  {
    std::lock_guard lock(mutex_);
    for (const auto& b : browsers_) {
      if (b->id != id) continue;
      node = b->node;
      document = b->page->Document();
      if (b->listWindow) {  // the list of a select of the old document goes with it
        b->listWindow = 0;
        DescribeLocked(b->kind);
      }
    }
  }
  // Done after the lock is released, with the node and the document number copied out. Nodes that
  // carry the current document's number are kept.
  if (node) DropElementNodes(*node, document);
}

// Returns the window number of a select's list. If that select's list is already shown, its data
// is renewed under the same number, whatever open says. Otherwise open gives it a new number,
// which takes the place of another select's list in this browser, and without open the answer is
// 0.
std::int32_t TBrowsers::DropDown(const browser::Page* page, const browser::page_side::DropDownList& list, bool open) {
  std::lock_guard lock(mutex_);
  for (const auto& b : browsers_) {
    if (b->page.get() != page) continue;
    if (b->listWindow && b->list.selectId == list.selectId) {
      b->list = list;
      return static_cast<std::int32_t>(b->listWindow);
    }
    if (!open) return 0;
    b->listWindow = nextWindow_;
    nextWindow_ += 0x10;
    b->list = list;
    DescribeLocked(b->kind);
    return static_cast<std::int32_t>(b->listWindow);
  }
  return 0;
}

std::shared_ptr<TestedBrowser> TBrowsers::FindByListWindow(HWND window) const {
  std::lock_guard lock(mutex_);
  for (const auto& b : browsers_) {
    // A listWindow of 0 means no open list, so without the first test a search for window 0 would
    // match a browser that has none.
    if (window && b->listWindow == window) return b;
  }
  return nullptr;
}

void TBrowsers::CloseListWindow(HWND window) {
  std::lock_guard lock(mutex_);
  for (const auto& b : browsers_) {
    if (!window || b->listWindow != window) continue;
    b->listWindow = 0;
    DescribeLocked(b->kind);
  }
}

// Treats a click in a list window as the choice of the row under it: the list closes, and the page
// is told to choose that row for the select.
void TBrowsers::ClickListWindow(HWND window, std::int32_t x, std::int32_t y) {
  std::shared_ptr<TestedBrowser> b = FindByListWindow(window);
  if (!b) throw EOleSysError(u"The window is no list window of a browser", E_INVALIDARG);
  browser::page_side::DropDownList list;
  {
    // Copied under the lock, since DropDown may renew the list on another thread while the row is
    // worked out.
    std::lock_guard lock(mutex_);
    list = b->list;
  }
  // With rows 18 high, y = 40 is row 2. A negative y needs its own case, as -1 / 18 rounds to 0
  // and would pick the first row; max keeps a height of 0 from being a divisor.
  const std::int32_t row = y >= 0 ? y / std::max(list.itemHeight, 1) : -1;
  // A click beside the rows or below the last one closes the list and chooses nothing.
  const bool onItem = x >= 0 && x < list.width && row >= 0 && row < list.count;
  // The window closes first: the page's handlers of the choice may open it again.
  CloseListWindow(window);
  if (!onItem) return;
  // choose_item.js.
  static const std::string choose = "(() => { " + std::string(scripts::calls::kCallsJs) +
                                    browser::Given("byId", browser::page_side::kElementByIdScript) +
                                    browser::Given("choose", scripts::kChooseItemJs) + "return choose(";
  // dump writes the select's id as a quoted and escaped JSON string, so quotes or backslashes in
  // it do not break the script; the row goes in as a plain number.
  const std::string script = choose + browser::Json(list.selectId).dump() + ", " + std::to_string(row) + "); })()";
  try {
    b->page->EvaluateApart(script, true);
  } catch (const browser::BrowserError& e) {
    throw EOleSysError(Utf8ToWide(e.what()), E_FAIL);
  }
}

std::shared_ptr<TestedBrowser> TBrowsers::FindByDialog(HWND window) const {
  std::lock_guard lock(mutex_);
  for (const auto& b : browsers_) {
    // dialogWindow is 0 while no dialog is open, so window 0 must not match.
    if (window && b->dialogWindow == window) return b;
  }
  return nullptr;
}

void TBrowsers::CloseDialog(HWND window, bool accept, const std::string& promptText) {
  std::shared_ptr<TestedBrowser> b = FindByDialog(window);
  if (!b) throw EOleSysError(u"The window is no dialog of a browser", E_INVALIDARG);
  try {
    b->page->CloseDialog(accept, promptText);
  } catch (const browser::BrowserError& e) {
    throw EOleSysError(Utf8ToWide(e.what()), E_FAIL);
  }
  // Updates the tree at once instead of waiting for the page's own event, so the dialog's node is
  // gone when the caller gets control back.
  OnDialog(b->id, false);
}

// The engine reports a page that has gone. If Close has already removed its browser, or the page
// was never listed, no browser matches and only the flush is left to do.
void TBrowsers::OnPageClosed(const std::shared_ptr<browser::Page>& page) {
  std::shared_ptr<TestedBrowser> gone;
  {
    std::lock_guard lock(mutex_);
    for (const auto& b : browsers_) {
      if (b->page == page) {
        gone = b;
        break;
      }
    }
    if (gone) RemoveLocked(gone);
  }
  if (gone) gone->events->Quit();
  FlushShellNotices();
}

// The cast names IShellWindows to settle which IDispatch is meant. The pointer comes without a
// reference of its own, so a caller that keeps it has to add one.
IDispatch* TBrowsers::ShellWindows() const { return static_cast<IShellWindows*>(shellWindows_.Get()); }

// Takes the whole queue under the lock and notifies without it, so a listener may call back into
// this object; a notice queued meanwhile waits for the next flush. Each notice holds its browser,
// which can therefore still be described after its removal.
void TBrowsers::FlushShellNotices() {
  std::vector<std::pair<bool, std::shared_ptr<TestedBrowser>>> notices;
  {
    std::lock_guard lock(mutex_);
    notices.swap(shellNotices_);
  }
  for (const auto& [registered, b] : notices) shellWindows_->Notify(registered, *b);
}

// Its object is the page's browser object, whose member ClosePage (dispids::IpwPageBrowser) closes the page (the
// page-close slice's first way).
ComPtr<IUnknown> TBrowsers::PageContext(int id) {
  // Keeps the id and looks the browser up at each ask, so the context does not keep a closed
  // browser alive and gives nil for it.
  auto context = MakePageContext([this, id]() -> ComPtr<IDispatch> {
    auto alive = Find(id);
    return alive ? BrowserObject(*alive) : nullptr;
  });
  return ComPtr<IUnknown>(static_cast<IpwObjectContext2*>(context.Get()));
}

// Makes the object at the first ask and keeps it, so later asks get the same one. MakeWebBrowser
// needs the shared pointer, which is found by address in browsers_; a browser that was removed
// before its object was made gives the closed message.
ComPtr<IDispatch> TBrowsers::BrowserObject(TestedBrowser& browser) {
  std::lock_guard lock(mutex_);
  if (!browser.object) {
    std::shared_ptr<TestedBrowser> self;
    for (const auto& b : browsers_)
      if (b.get() == &browser) self = b;
    if (!self) throw EOleSysError(Utf8ToWide(browser::kClosedMessage), E_FAIL);
    browser.object = ComPtr<IDispatch>(static_cast<IDispatch*>(MakeWebBrowser(*this, self).Get()));
  }
  return browser.object;
}

}  // namespace pw::host
