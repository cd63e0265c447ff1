#include "browser/page_side/page_world.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "browser/json_text.h"
#include "browser/page_functions.h"
#include "browser/page_side/answers.h"
#include "browser/page_side/helper_texts.h"
#include "browser/page_side/page_side_scripts.h"
#include "platform/automation/dispatch_call.h"
#include "platform/automation/safearray.h"
#include "platform/automation/untyped_dispatch.h"
#include "platform/com/comobject.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw::browser::page_side {

namespace calls = scripts::calls;

namespace {

// The window of a document of the page's own world: its realm's global (no getter the page may
// have replaced, as `defaultView` is).
constexpr const char* kWindowOfDocument = "function() { return (function() { return this; })(); }";

// The engine's error of an argument of another window's world, in the host's words.
constexpr std::string_view kOtherWorld = "Argument should belong to the same JavaScript world as target object";
constexpr const char16_t* kOtherWorldMessage =
    u"The object belongs to another window of the page than the function it is passed to";

// A failure of the page as a script's error: the page's own error with the frames of the host's
// calls cut out; what the engine said otherwise.
[[noreturn]] void Raise(const BrowserError& e) {
  std::string text = e.what();
  if (e.Kind() == ErrorKind::Script) {
    std::string kept;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string_view line = std::string_view(text).substr(at, end - at);
      if (line.find(kPageWorldSource) == std::string_view::npos) {
        if (!kept.empty()) kept.push_back('\n');
        kept.append(line);
      }
      at = end + 1;
    }
    text = std::move(kept);
  } else if (text.find(kOtherWorld) != std::string::npos) {
    throw EOleSysError(kOtherWorldMessage, DISP_E_TYPEMISMATCH);
  }
  throw EOleSysError(Utf8ToWide(text), E_FAIL);
}

[[noreturn]] void RaiseStale() { throw EOleSysError(Utf8ToWide(kStaleObjectMessage), E_FAIL); }

// The first of an object's member names (as page_member.js answers them after kTag.Names) that
// equals `name` ignoring case; nullopt for none, or for an answer of another form.
std::optional<std::string> NameIgnoringCase(std::string_view answer, const std::string& name) {
  const WideString names = Utf8ToWide(answer);
  const auto listed = ParseItemTexts(names);
  if (!listed) return std::nullopt;
  const WideString asked = Utf8ToWide(name);
  for (const std::u16string_view one : *listed)
    if (SameTextIgnoringCase(one, asked)) return WideToUtf8(one);
  return std::nullopt;
}

// The tag of an answer of page_member.js (answers.h), 0 for an answer that is no text; `text` what
// follows it. Every text it answers is tagged.
char TagOf(const RemoteValue& answer, std::string_view& text) {
  if (answer.Type() != "string") return 0;
  const char tag = page_side::TagOf(TextOf(answer), text);
  if (!tag) throw EOleSysError(u"The page answered in an unknown form", E_UNEXPECTED);
  return tag;
}

// An object of the page's own world as a script holds it: every member is the page's.
class TPageWorldObject final : public TUntypedDispatch<Implements<ComObject, IDispatch>> {
 public:
  TPageWorldObject(std::shared_ptr<Page> page, std::shared_ptr<DomNames> names, std::string handle, NodeMaker node)
      : names_(names),
        world_(page, names, page->Document(), PageWorld::Of{{}, false, {}, std::move(handle)}, std::move(node)) {}

  HRESULT QueryInterface(const IID& riid, void** ppv) override {
    if (riid == kPageWorldIid && ppv) {
      *ppv = &world_;  // no reference: an identity probe of the page side only
      return S_OK;
    }
    return ComObject::QueryInterface(riid, ppv);
  }
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                 std::uint32_t*) override {
    if (result) VariantInit(result);
    const auto name = names_->NameOf(id);
    if (!name) return DISP_E_MEMBERNOTFOUND;
    const MemberCall call = MemberCallOf(flags, params);
    if (call.PutWithoutValue()) return DISP_E_BADPARAMCOUNT;
    OleVariant value;
    bool method = false;
    const HRESULT hr = SafeCall([&] { value = world_.Invoke(*name, call.kind, call.args, method); });
    if (Failed(hr)) return FailedCall(hr, excepInfo);
    if (method) return DISP_E_MEMBERNOTFOUND;  // a method: a script bridge calls it
    if (result) *result = value.Detach();
    return S_OK;
  }

 private:
  // Every member is the page's, looked up as the page looks it up: at the call.
  DISPID MemberId(WideStringView name) override {
    try {
      return names_->IdOf(WideToUtf8(name));
    } catch (const std::exception&) {
      return DISPID_UNKNOWN;
    }
  }

  std::shared_ptr<DomNames> names_;
  PageWorld world_;
};

}  // namespace

PageWorld::PageWorld(std::shared_ptr<Page> page, std::shared_ptr<DomNames> names, std::uint64_t document, Of of,
                     NodeMaker node)
    : page_(std::move(page)), names_(std::move(names)), document_(document), of_(std::move(of)),
      node_(std::move(node)) {
  if (!of_.pageHandle.empty()) {
    pageHandle_ = of_.pageHandle;
    asked_ = true;
  }
}

PageWorld::~PageWorld() {
  if (page_->Closed() || page_->Document() != document_) return;
  if (!caller_.empty()) page_->Release(caller_);
  if (!pageHandle_.empty()) page_->Release(pageHandle_);
}

void PageWorld::CheckAlive() const {
  if (page_->Closed() || page_->Document() != document_) RaiseStale();
}

bool PageWorld::Knows(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return known_.contains(name);
}

std::string PageWorld::PageHandle() {
  std::lock_guard lock(mutex_);
  if (asked_) return pageHandle_;
  CheckAlive();
  try {
    if (!of_.elementId.empty()) {
      const RemoteValue apart = page_->EvaluateApart(ElementByIdExpression(of_.elementId));
      if (!apart.IsObject()) RaiseStale();
      const RemoteValue own = page_->InPageWorld(apart.ObjectId());
      page_->Release(apart.ObjectId());
      pageHandle_ = own.ObjectId();
    } else if (of_.window) {
      // The same document's window in the page's own world.
      const RemoteValue document = page_->CallOn(of_.apartHandle(), "function() { return this.document; }");
      if (document.IsObject()) {
        const RemoteValue own = page_->InPageWorld(document.ObjectId());
        page_->Release(document.ObjectId());
        pageHandle_ = page_->CallOn(own.ObjectId(), kWindowOfDocument).ObjectId();
        page_->Release(own.ObjectId());
      }
    } else if (of_.apartHandle) {
      pageHandle_ = page_->InPageWorld(of_.apartHandle()).ObjectId();
    }
  } catch (const BrowserError& e) {
    // The engine has no page's own world for it (it refused the node, or has no such calls): the
    // object has no twin; anything else (a document gone, a dialog open, a call given up) is said.
    if (e.Kind() != ErrorKind::Protocol && e.Kind() != ErrorKind::Script) Raise(e);
    pageHandle_.clear();
  }
  asked_ = true;
  return pageHandle_;
}

ObjectArgument PageWorld::HandleFor(const std::string& target) {
  // An element known by its identifier: the same element in the target's world, made for the call.
  if (!of_.elementId.empty()) return ElementFor(target, of_.elementId);
  const std::string twin = PageHandle();
  if (twin.empty()) CannotPassToThePage();
  // A window, an object the page's scripts made, a node of the target's own world: as it is (an
  // object of another window's world: the engine refuses it, said in the host's words).
  if (of_.window || OfPageObject() || HandleWorld(twin) == HandleWorld(target)) return {{}, twin, false};
  // A node of another window (an element of a frame of the same site): the same node in the
  // target's world.
  try {
    return {{}, page_->InPageWorld(of_.apartHandle(), HandleContext(target)).ObjectId(), true};
  } catch (const BrowserError& e) {
    Raise(e);
  }
}

ObjectArgument PageWorld::ElementFor(const std::string& target, const std::string& elementId) {
  CheckAlive();
  try {
    const RemoteValue apart = page_->EvaluateApart(ElementByIdExpression(elementId));
    if (!apart.IsObject()) RaiseStale();
    std::string handle = page_->InPageWorld(apart.ObjectId(), HandleContext(target)).ObjectId();
    page_->Release(apart.ObjectId());
    return {{}, std::move(handle), true};
  } catch (const BrowserError& e) {
    Raise(e);
  }
}

std::string PageWorld::Caller(const std::string& handle) {
  {
    std::lock_guard lock(mutex_);
    if (!caller_.empty() || ++calls_ < 2) return caller_;
  }
  const RemoteValue made = page_->CallOn(handle, CallerMaker(), std::string_view("[]"), false);
  if (!made.IsObject() || made.Type() != "function")
    throw EOleSysError(u"The page answered in an unknown form", E_UNEXPECTED);
  std::lock_guard lock(mutex_);
  if (caller_.empty()) caller_ = made.ObjectId();
  else page_->Release(made.ObjectId());  // another thread's call made one meanwhile
  return caller_;
}

RemoteValue PageWorld::Call(int kind, const std::string& name, const std::string& alt, const PageArguments& args,
                            PageRead* read, bool* kept) {
  const std::string handle = PageHandle();
  if (handle.empty()) throw EOleSysError(UnknownMemberMessage(name), DISP_E_UNKNOWNNAME);
  try {
    CheckAlive();
    // The call arguments written at once, the script's arguments copied into the text only (a
    // long text argument is written once, not copied into a Json first).
    std::string written = "[{\"value\":" + std::to_string(kind) + "},{\"value\":" + JsonString(name) +
                          "},{\"value\":" + JsonString(alt) + "}";
    args.AppendWritten(written);
    written.push_back(']');
    const std::string caller = Caller(handle);
    if (kept) *kept = !caller.empty();
    // No user gesture: a page function a script calls runs as the page's own code would, and the
    // page is not left with an activation (the page's own timers could then do what only a user may,
    // and `navigator.userActivation` would say a user was there). Calls that stand for the user's
    // input (Click, keys, an element's engine methods) carry one.
    PageRead sent = PageRead::Before(page_->Conn());
    RemoteValue answer = caller.empty() ? page_->CallOn(handle, PageMemberFunction(), written, false)
                                        : page_->CallOn(caller, CallerCall(), written, false);
    if (read) *read = sent.Answered(page_->Conn());
    return answer;
  } catch (const BrowserError& e) {
    Raise(e);
  }
}

RemoteValue PageWorld::Take() {
  std::string caller;
  {
    std::lock_guard lock(mutex_);
    caller = caller_;
  }
  if (caller.empty()) throw EOleSysError(u"The page answered in an unknown form", E_UNEXPECTED);
  try {
    CheckAlive();
    const std::string written = "[{\"value\":" + std::to_string(calls::kTake) + "},{\"value\":\"\"},{\"value\":\"\"}]";
    return page_->CallOn(caller, CallerCall(), written, false);
  } catch (const BrowserError& e) {
    Raise(e);
  }
}

bool PageWorld::FreshFunction(const std::string& name) {
  std::lock_guard lock(mutex_);
  const auto it = functions_.find(name);
  return it != functions_.end() && stamps_.Holds(it->second, page_->Conn().CallsSent());
}

bool PageWorld::ReadAsMethod(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return methods_.contains(name);
}

void PageWorld::Note(const std::string& name, int kind, int sent, char tag, bool still, const PageRead& read) {
  std::lock_guard lock(mutex_);
  if (kind == calls::kGet) {
    // A read: a method answered shows a function (a getter's read changes nothing else, as every
    // kept read holds).
    if (tag == calls::kTagMethod) {
      functions_[name] = stamps_.Adopt(read);
      methods_.insert(name);
    } else {
      functions_.erase(name);
      methods_.erase(name);
    }
    return;
  }
  if (sent == calls::kCall && still && tag != calls::kTagUnknown && tag != calls::kTagUncallable) {
    // A call that left a function under the name: that, and nothing of the other names (the page's
    // function may have changed them).
    functions_.clear();
    functions_[name] = stamps_.Adopt(read);
    return;
  }
  // Nothing known (a call given to the engine that this road does not adopt ends what it knew).
  functions_.erase(name);
  if (kind == calls::kPut || tag == calls::kTagUnknown) methods_.erase(name);
}

std::optional<std::string> PageWorld::FindMember(const std::string& name) {
  {
    std::lock_guard lock(mutex_);
    if (auto known = known_.find(name); known != known_.end()) return known->second;
  }
  return Resolve(name);
}

std::optional<std::string> PageWorld::Resolve(const std::string& name) {
  if (PageHandle().empty()) return std::nullopt;
  const RemoteValue answer = Call(calls::kResolve, name, {}, PageArguments());
  std::string_view text;
  std::optional<std::string> found;
  switch (TagOf(answer, text)) {
    case calls::kTagText: found = std::string(text); break;
    case calls::kTagNames: found = NameIgnoringCase(text, name); break;
    default: throw EOleSysError(u"The page answered in an unknown form", E_UNEXPECTED);
  }
  if (!found) return std::nullopt;
  std::lock_guard lock(mutex_);
  known_[name] = *found;
  known_.emplace(*found, *found);
  return found;
}

std::string PageWorld::FallBack(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto known = known_.find(name);
  return known == known_.end() || known->second == name ? std::string() : known->second;
}

OleVariant PageWorld::Invoke(const std::string& name, int kind, const std::vector<const VARIANT*>& args, bool& method) {
  method = false;
  if (args.size() > kMostPageArguments && kind != calls::kPut)
    throw EOleSysError(u"A function of the page takes at most 16 arguments from a script", DISP_E_BADPARAMCOUNT);
  // A script bridge's read of a function it then calls (fresh_reads.h decides): no call.
  if (kind == calls::kGet && args.empty() && FreshFunction(name)) {
    CheckAlive();
    std::lock_guard lock(mutex_);
    methods_.insert(name);
    method = true;
    return {};
  }
  // A get-or-call of what the last read showed a method is the script's call of it: a call, which
  // fails where the page then holds no function under the name (never answering what it holds).
  const int sent = kind == calls::kGetOrCall && ReadAsMethod(name) ? calls::kCall : kind;
  const std::string target = PageHandle();
  const PageArguments given = ToPageArguments(args, [&](IUnknown* object) -> ObjectArgument {
    if (PageWorld* world = PageWorldOf(object)) return world->HandleFor(target);
    // A test object: its element, as the function's own world has it.
    const std::string id = names_->ElementIdOfTestObject(object);
    if (id.empty()) CannotPassToThePage();
    return ElementFor(target, id);
  });
  // The handles made for the arguments serve every call below (a second one under the name as the
  // object has it, or as a new member) and go after the last.
  struct ReleaseMade {
    Page& page;
    const std::vector<std::string>& made;
    ~ReleaseMade() {
      for (const auto& handle : made) try {
          page.Release(handle);
        } catch (const BrowserError&) {
          // The page or its connection is gone, and the handle with it.
        }
    }
  } releaseMade{*page_, given.made};
  PageRead read;
  bool kept = false;
  const std::string alt = FallBack(name);
  RemoteValue answer = Call(sent, name, alt, given, &read, &kept);
  std::string_view text;
  char tag = TagOf(answer, text);
  if (tag == calls::kTagUnknown) {
    // Neither the name nor its fall-back: the name as the object has it ignoring case now, else none
    // (a put makes it).
    const auto found = Resolve(name);
    if (found && *found != name && *found != alt) {
      answer = Call(sent, name, *found, given, &read, &kept);
      tag = TagOf(answer, text);
    } else if (kind == calls::kPut) {
      answer = Call(calls::kPutNew, name, {}, given, &read, &kept);
      tag = TagOf(answer, text);
    }
  }
  // A call after which the member is no function: its answer, held by the caller, in a second call.
  const bool held = tag == calls::kTagHeld;
  if (held) {
    answer = Take();
    tag = TagOf(answer, text);
  }
  Note(name, kind, sent, tag, kept && !held, read);
  switch (tag) {
    case 0: return Variant(answer);
    case calls::kTagText: return OleVariant(Utf8ToWide(text));
    case calls::kTagMethod: method = true; return {};
    case calls::kTagUncallable: throw EOleSysError(Utf8ToWide(name + " is not callable"), DISP_E_TYPEMISMATCH);
    case calls::kTagUnknown:
      // An object the page's scripts made answers undefined for a member it lacks, as in the page.
      if (OfPageObject() && kind != calls::kCall) return {};
      throw EOleSysError(UnknownMemberMessage(name), DISP_E_UNKNOWNNAME);
    default: throw EOleSysError(u"The page answered in an unknown form", E_UNEXPECTED);
  }
}

OleVariant PageWorld::Variant(const RemoteValue& value) {
  if (value.Type() == "symbol" || !value.IsObject()) {
    if (value.IsObject()) page_->Release(value.ObjectId());
    return PlainVariant(value);
  }
  if (value.Subtype() == "node") {
    RemoteValue apart;
    try {
      apart = page_->InWorldApart(value.ObjectId());
    } catch (const BrowserError& e) {
      page_->Release(value.ObjectId());
      Raise(e);
    }
    page_->Release(value.ObjectId());
    return node_(apart);
  }
  return OleVariant(MakePageWorldObject(page_, names_, value, node_).Get());
}

PageWorld* PageWorldOf(IUnknown* object) {
  if (!object) return nullptr;
  void* world = nullptr;
  if (object->QueryInterface(kPageWorldIid, &world) != S_OK) return nullptr;
  return static_cast<PageWorld*>(world);
}

ComPtr<IDispatch> MakePageWorldObject(std::shared_ptr<Page> page, std::shared_ptr<DomNames> names,
                                      const RemoteValue& value, NodeMaker node) {
  if (!value.IsObject()) throw EOleSysError(u"The value is not an object", E_INVALIDARG);
  auto object = MakeObject<TPageWorldObject>(std::move(page), std::move(names), value.ObjectId(), std::move(node));
  return ComPtr<IDispatch>(static_cast<IDispatch*>(object.Get()));
}

}  // namespace pw::browser::page_side
