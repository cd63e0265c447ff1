// What a page's own scripts define, reached from the host's objects: the road into the page's own
// world, one unit.
//
// The host reads a page in its world apart (Page::EvaluateApart): its helpers, identifiers and
// observers are out of the page's reach, and an engine member (a property, a method of an element,
// a document or a window) is read through the engine's own getters even where the page's scripts
// replaced them. What the page's scripts define lives in the page's own world and only there: its
// window's globals and functions, the properties they put on elements (expandos), the objects they
// made. A member that the engine's object does not have is therefore looked for in the page's own
// world, on the same element, document or window as the page's scripts have it (its twin there),
// and read, written or called there (page_member.js), as the page's own scripts would. So an
// engine member with the same name as one the page defined on an object is the engine's: the
// page's own only where the engine's object has none, except a window's `eval`, which runs in the
// page's own world (code a script evaluates sees what the page's scripts see).
//
// PageWorld is that road for one object of the host's: an element, a document or a window of the
// world apart (a page object, dom_object.h), an element known by its identifier (an element's test
// object, host/browsers/element_objects.cpp), or an object of the page's own world itself (what a
// page function answered, whose every member is the page's: a member it lacks reads as undefined,
// as in the page). It keeps the object's handle in the page's own world (made at the first ask),
// the names a look-up found the page defined on it (a name found once costs no look-up again), and
// makes every call there, its arguments converted by the one converter of a script's values
// (ToPageArguments, call_values.h, which the world apart's member helpers take too).
//
// The host's code in the page's own world takes nothing the page can replace once its document
// runs: page_member.js and given_values.js are written in the language's syntax alone and call no
// built-in (the page may have replaced Reflect.apply, Function.prototype.call, Array.isArray, the
// arrays' iterator, String.prototype.toLowerCase or Object.freeze, or put a setter on
// Array.prototype[0]); the window of a document is its realm's global (no getter of the page's);
// the only page code a call runs is the page's own: the member's getter, its Proxy, its function.
//
// A function called there gets the script's arguments (at most kMostPageArguments): texts,
// numbers, Booleans, null, undefined, arrays of them, and objects of the page (its elements,
// documents and windows, as page objects or test objects, as the same objects of the function's
// own world: an element of a frame of the same site too; objects of the page's own world as they
// are). Its answer comes back as any read's: an element or a document the same node of the world
// apart (made by the owner's NodeMaker: a page object, or the host's test object), any other object
// an object of the page's own world, a BigInt a number where a script's numbers hold it (PlainVariant).
//
// Every failure says what happened: the document the object belonged to went ("The object no
// longer exists"), a dialog or a login of the page is open, the call was given up at its deadline
// (the page's script is then stopped, so the next call works: the browser's give-up handler), the
// page's own error (its message and its own frames, none of the host's), a name neither world has
// ("Object doesn't support this property or method: NAME").
//
// A call into the page's own world is a call to the engine like any other: every value the host
// kept before it is read again (fresh_reads.h).
//
// A script's call of a page function is one round trip: a script bridge reads the member before it
// calls it (win.add(1, 1) is a read of `add`, then a call), and the read of a name that this road
// found to be a function answers so without a call while fresh_reads.h allows (less than 50 ms of
// the host clock since the read or call of it that showed it a function was sent, and no other
// engine call since), so in a loop of calls only the first read asks the page. What shows a name a
// function is a read that answered a method, or a call after which the page held a function under
// the name (page_member.js reads the member again once the function returned, a function may
// replace itself): a call whose function left something else there, a call that failed, and a
// get-or-call that read a value show nothing, so a read after them asks the page, and `typeof` and
// a read tell what the page holds. A call also ends what its road knew of the object's other names
// (the page's function may have changed them). A get-or-call of a name whose last read on this road
// answered a method is the script's call of what it read: where the page holds no function under
// the name when it runs the call, it fails "NAME is not callable", never answering the value held
// there instead. A call's arguments cross the pipe once, in the call's one message. The message is
// short: from the object's second call on, it names the object's caller (page_member.js made with
// kMakeCaller, kept by its handle in the page's own world, out of the page's reach, released with
// the road or gone with the document) instead of carrying page_member.js's text, which the engine
// would read and compile again at every call; only a call through the caller shows a name a
// function (the first call, without one, shows nothing). No call into the page's own world carries
// a user gesture: a page function runs as the page's own code would, and the page is not left with
// a user's activation.
//
// Names: a script's name is the page's member of that name exactly at every call, else, while the
// object has none so named, the one it has ignoring case (found at the name's first look-up, found
// again when neither is there any more); a script's `o.F` thus reaches `o.f` only until the page
// defines `o.F`.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/page_side/call_values.h"
#include "browser/page_side/dom_names.h"
#include "browser/page_side/fresh_reads.h"
#include "platform/automation/dispatch.h"
#include "platform/com/comptr.h"

namespace pw::browser::page_side {

// A node the page's own world answered, as the same node of the world apart (`apartNode`), made
// into what a script gets by the owner of the road (a page object, or the element's test object).
using NodeMaker = std::function<OleVariant(const RemoteValue& apartNode)>;

class PageWorld {
 public:
  // The object whose road this is: a node (an element or a document) or a window of the world
  // apart, `apartHandle` giving its handle there (kept by the owner; asked when the road needs it);
  // an element known by its identifier; or an object of the page's own world (its handle, which the
  // road then owns and releases).
  struct Of {
    std::function<std::string()> apartHandle;
    bool window = false;
    std::string elementId;
    std::string pageHandle;
  };
  // `node` makes the nodes its answers lead to (never nil).
  PageWorld(std::shared_ptr<Page> page, std::shared_ptr<DomNames> names, std::uint64_t document, Of of, NodeMaker node);
  ~PageWorld();
  PageWorld(const PageWorld&) = delete;
  PageWorld& operator=(const PageWorld&) = delete;

  // Whether `name` is a member a look-up found the page defined on the object (no call).
  bool Knows(const std::string& name) const;
  // The member `name` as the page defined it on the object when it was first looked up: exactly,
  // else ignoring case; nullopt where it has none. A name found before costs no call; a call of it
  // decides again which member it is (the class's comment, "Names"). Throws EOleSysError with what
  // happened where the page cannot answer (the object gone, a dialog open, the call given up).
  std::optional<std::string> FindMember(const std::string& name);
  // A read (calls::kGet, kGetOrCall), write (kPut) or call (kCall) of the member `name` (a script's
  // name, "Names" above) with the script's arguments (in call order): the answer as a script gets
  // it. `method` is set, and Empty answered, for a function read as a property (a script bridge then
  // calls it). Throws EOleSysError with what happened: a member the object lacks (an object of the
  // page's own world answers undefined for a read), a call of a member that is no function ("NAME
  // is not callable", DISP_E_TYPEMISMATCH), the page's own error, the page that cannot answer, an
  // argument that cannot go there.
  OleVariant Invoke(const std::string& name, int kind, const std::vector<const VARIANT*>& args, bool& method);
  // The object's handle in the page's own world, made at the first ask and kept (released with the
  // road); empty for an object of the world apart that is no node and no window. Throws
  // EOleSysError once the object is gone.
  std::string PageHandle();

  // Whether the road leads from an object of the page's own world itself.
  bool OfPageObject() const { return !of_.pageHandle.empty(); }

 private:
  // The object's handle in the page's own world where a function of `target` (a handle of that
  // world) takes it as an argument: its twin, made again in the target's window's world where that
  // is another one (an element of a frame of the same site); `made` when made for the call.
  ObjectArgument HandleFor(const std::string& target);
  // The element of `elementId` as an argument of a function of `target`, made for the call.
  ObjectArgument ElementFor(const std::string& target, const std::string& elementId);
  // The object's caller (page_member.js, caller_call.js) where it has one, made at the object's
  // second call (`handle` the object's); empty before: the first call sends the whole helper.
  std::string Caller(const std::string& handle);
  // One call of page_member.js on the object (through its caller, once it has one) of the member
  // `name`, else `alt` (empty: none); throws EOleSysError with what happened. `read` is set to the
  // call's sending and answer, `kept` to whether it went through the caller.
  RemoteValue Call(int kind, const std::string& name, const std::string& alt, const PageArguments& args,
                   PageRead* read = nullptr, bool* kept = nullptr);
  // The answer the object's caller holds (page_member.js's tag Held), in one call.
  RemoteValue Take();
  // Looks `name` up on the object in one call (exactly, else ignoring case) and keeps what it found.
  std::optional<std::string> Resolve(const std::string& name);
  // The member the object had ignoring case where it lacked `name` exactly when looked up; empty
  // where there was none, or `name` itself.
  std::string FallBack(const std::string& name) const;
  // Whether a read or call of `name` showed it a function and fresh_reads.h lets that answer now.
  bool FreshFunction(const std::string& name);
  // Whether the last read of `name` on this road answered a method.
  bool ReadAsMethod(const std::string& name) const;
  // What an answer showed of `name` (`kind` the script's, `sent` the kind sent, `tag` the answer's,
  // `still` for a call through the caller that left a function under the name), `read` its call.
  void Note(const std::string& name, int kind, int sent, char tag, bool still, const PageRead& read);
  // An answer of the page's own world as a script gets it.
  OleVariant Variant(const RemoteValue& value);
  void CheckAlive() const;

  std::shared_ptr<Page> page_;
  std::shared_ptr<DomNames> names_;
  const std::uint64_t document_;
  const Of of_;
  const NodeMaker node_;
  mutable std::mutex mutex_;
  bool asked_ = false;      // the twin was asked for (made, or found to be none)
  std::string pageHandle_;  // the twin, or the object itself
  std::string caller_;      // the object's caller in the page's own world, once made
  int calls_ = 0;           // the calls made before the caller
  // The names looked up that the page defined on the object: as asked -> as the object had them.
  std::map<std::string, std::string, std::less<>> known_;
  // The names (as asked) a read or call showed to be functions, and when.
  std::map<std::string, ReadStamps::Stamp, std::less<>> functions_;
  // The names (as asked) whose last read answered a method.
  std::set<std::string, std::less<>> methods_;
  ReadStamps stamps_;
};

// The road of an object of the host's page side, where it has one: a page object of an element, a
// document or a window (dom_object.h), or an object of the page's own world; nil for any other.
PageWorld* PageWorldOf(IUnknown* object);
// The interface identity by which PageWorldOf asks an object for its road: QueryInterface answers
// the road itself (a PageWorld*), without a reference, for as long as the object lives.
inline constexpr IID kPageWorldIid = MakeGuid("{3C9B5E1A-7D24-4F6B-8A0E-5B2C9D41E7F3}");

// A dispatch object for an object of the page's own world (`value`, whose handle it owns from
// then on): every member is the page's. Its nodes as `node` makes them.
ComPtr<IDispatch> MakePageWorldObject(std::shared_ptr<Page> page, std::shared_ptr<DomNames> names,
                                      const RemoteValue& value, NodeMaker node);

}  // namespace pw::browser::page_side
