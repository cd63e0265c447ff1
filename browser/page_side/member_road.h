// The member road of an object of the host's world apart, the one road of both kinds of objects
// that reach an element, a document or a window there: a page object (dom_object.h, by its
// handle) and an element's test object (host/browsers/element_objects.cpp, its element known by
// its identifier). Each step of a member's way is here once:
// - the name look-up: a member of the engine's object under the name it has there (exactly, else
//   ignoring case; looked up once per key of the browser's name table, the object's class or an
//   element's tag, misses too), else one the page's scripts defined on the same node or window
//   (page_world.h; a name found once costs no look-up again; its DISPID is the name's as asked,
//   the page's member of that name exactly at each call, else the one ignoring case). A look-up
//   the page could not answer (its document went, a dialog is open, the call was given up) is made
//   again at the call, which then says what happened;
// - the world a call goes to: the page's own for a name found there (and a window's eval), else
//   the engine's;
// - the put guard: a put without its value is refused (DISP_E_BADPARAMCOUNT), nothing written;
// - the live collections read as members (HTMLCollection and the like: the same object at each
//   read), kept by the road, so a loop that reads doc.links at each turn makes no call for it;
// - the engine's member call, through the object's Way (its helper and what it is called on);
// - the answers' tags (member_calls.txt) where the object's helper tags them: the element is gone,
//   the element has no such member (then the page's own world is asked), a method read as a
//   property, a text, an element with a test object (answered as that test object).
// A member whose value is a function, read as a property without arguments, answers
// DISP_E_MEMBERNOTFOUND: it is a method (a script bridge then calls it).
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "browser/browser.h"
#include "browser/page_side/call_values.h"
#include "browser/page_side/dom_names.h"
#include "browser/page_side/fresh_reads.h"
#include "platform/automation/dispatch.h"

namespace pw::browser::page_side {

class PageWorld;

class MemberRoad {
 public:
  // How the engine's members of one object are reached: what differs between the objects whose
  // road this is.
  class Way {
   public:
    // The key of the object's names in the browser's name table: its class's name, or "tag:" and
    // its element's tag.
    virtual std::string NamesKey() = 0;
    // The member `name` as the engine's object has it, in one call ("": none). Throws where the page
    // cannot answer.
    virtual std::string EngineName(const std::string& name) = 0;
    // Whether the member `name` goes to the page's own world although the engine's object has it.
    virtual bool RunsInPageWorld(const std::string&) { return false; }
    // A read (calls::kGet or kGetOrCall, without arguments) answered from what the object keeps
    // besides its collections, without the page; nullopt: the page answers.
    virtual std::optional<OleVariant> Kept(const std::string&, int) { return std::nullopt; }
    // One call of the engine's member `name`: the page's answer, `read` the call's.
    virtual RemoteValue Send(int kind, const std::string& name, const PageArguments& args, PageRead& read) = 0;
    // An answer that is no tagged text as a script gets it (an object a new dispatch object).
    virtual OleVariant Variant(const RemoteValue& answer) = 0;
    // Whether the object's helper tags its texts (member_calls.txt); else a text answers as it is.
    virtual bool TagsAnswers() const { return false; }
    // The object's road into the page's own world (nil where it has none), made at the first ask.
    virtual std::unique_ptr<PageWorld> MakeWorld() = 0;

   protected:
    ~Way() = default;
  };

  MemberRoad(std::shared_ptr<Page> page, std::shared_ptr<DomNames> names, Way& way);
  ~MemberRoad();
  MemberRoad(const MemberRoad&) = delete;
  MemberRoad& operator=(const MemberRoad&) = delete;

  // The object's road into the page's own world, made at the first ask; nil where it has none.
  PageWorld* World();
  // The DISPID of the name `name` (GetIDsOfNames of one name): DISP_E_UNKNOWNNAME where neither
  // world's object has it; a name whose look-up the page could not answer gets its DISPID, and is
  // looked up again at the call.
  HRESULT IdOfName(const std::string& name, DISPID& id);
  // The member `name` as the object has it (nullopt: none): the engine's, else the page's own (as
  // asked: page_world.h decides at each call which of the page's members it is). Throws where the
  // page cannot answer.
  std::optional<std::string> MemberName(const std::string& name);
  // A call of the member `name` (a name of the table; empty: the object's default member): S_OK
  // with `value`, DISP_E_BADPARAMCOUNT for a put without its value, DISP_E_MEMBERNOTFOUND for a
  // method read as a property. Throws EOleSysError with what happened.
  HRESULT Invoke(std::string name, const MemberCall& call, OleVariant& value);

 private:
  // The road into the page's own world where the member `name` goes there; nil where it is the
  // engine's.
  PageWorld* ToPageWorld(const std::string& name);
  // The answer of a tagged text (`tag`, then `text`) as a script gets it.
  HRESULT Tagged(char tag, std::string_view text, const std::string& name, const MemberCall& call, const PageRead& read,
                 OleVariant& value);

  std::shared_ptr<Page> page_;
  std::shared_ptr<DomNames> names_;
  Way& way_;
  std::mutex mutex_;
  std::set<std::string> unsettled_;         // names whose look-up failed, looked up at the call
  std::map<std::string, OleVariant> kept_;  // the live collections read, by member name
  std::mutex worldMutex_;
  bool worldAsked_ = false;
  std::unique_ptr<PageWorld> world_;
  std::atomic<PageWorld*> madeWorld_{nullptr};
};

}  // namespace pw::browser::page_side
