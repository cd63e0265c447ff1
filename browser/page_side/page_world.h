// What a page's own scripts define, reached from the host's objects: the calls into the page's
// own world.
//
// The host reads a page in its world apart (Page::EvaluateApart): its helpers, identifiers and
// observers are out of the page's reach, and an engine member (a property, a method of an element,
// a document or a window) is read through the engine's own getters even where the page's scripts
// replaced them. What the page's scripts define lives in the page's own world and only there: its
// window's globals and functions, the properties they put on elements (expandos), the objects they
// made. A member that the engine's object does not have is therefore looked for in the page's own
// world, on the same element, document or window as the page's scripts have it (Page::InPageWorld;
// a window through its document), and read, written or called there (page_member.js), as the
// page's own scripts would. So an engine member with the same name as one the page defined on an
// object is the engine's: the page's own only where the engine's object has none, except a
// window's `eval`, which runs in the page's own world (code a script evaluates sees what the page's
// scripts see).
//
// A function called there gets the script's arguments: texts, numbers, Booleans, null, undefined,
// arrays of them, and objects of the page (its elements, documents and windows, as page objects or
// test objects, in the page's own world; objects of the page's own world as they are). Its answer
// comes back as any read's: an element or a document the same node of the world apart (what a
// search answers: a page object, or through the host's road its test object), any other object an
// object of the page's own world, whose every member is the page's (a member it lacks reads as
// undefined, as in the page). A script error there is the script's error, with the page's message.
//
// A call into the page's own world is a call to the engine like any other: every value the host
// kept before it is read again (fresh_reads.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "platform/automation/dispatch.h"
#include "platform/com/comptr.h"

namespace pw::browser::page_side {

// A mark of member_calls.txt as a JSON object's key.
std::string MarkKey(char mark);

// One script argument as the page's member scripts take it: its JSON with member_calls.txt's marks
// (undefined, a number JSON cannot hold, an object), arrays (a vector of variants) as arrays.
// `object` answers the mark of a non-null object and adds the call argument the mark names to
// `objects` (ObjectMark), or throws where the object cannot go. Throws EOleSysError
// (DISP_E_TYPEMISMATCH) for a value that cannot go to the page: the message says which can.
using MarkObject = std::function<Json(IUnknown* object, Json& objects)>;
Json MarkedArgument(const VARIANT& arg, Json& objects, const MarkObject& object);
// The mark of an object given as its handle `handle`, added to `objects`.
Json ObjectMark(Json& objects, const std::string& handle);

// A script's arguments for a call into the page's own world: their JSON with member_calls.txt's
// marks, and the call arguments beside it that the marks name (objects of the page's own world).
struct PageWorldArguments {
  Json given = Json::array();
  Json objects = Json::array();
  std::vector<ComPtr<IDispatch>> kept;  // the objects whose handles `objects` holds, made for the call
};
// The arguments as the page's own world takes them, in call order: `handleOf` gives an object's
// handle in the page's own world (and keeps in `kept` what must live while the call does), empty for
// one that cannot go there. Throws EOleSysError (DISP_E_TYPEMISMATCH) for an argument that cannot go
// there: an object that is none of the page's (the message says which can), an array of another
// form than a vector of variants. (dom_object.h's PageWorldArgumentsOf gives the page objects' and
// test objects' handles.)
using PageHandleOf = std::function<std::string(IUnknown* object, std::vector<ComPtr<IDispatch>>& kept)>;
PageWorldArguments ToPageWorld(const std::vector<const VARIANT*>& args, const PageHandleOf& handleOf);

// What a member call in the page's own world answered.
struct PageWorldAnswer {
  enum Kind { Value, Unknown, Method } kind = Value;
  RemoteValue value;  // Value: the answer
};
// Reads, writes or calls the member `name` of `pageObjectId` (an object of the page's own world) as
// the page's scripts would (page_member.js), `kind` one of calls::k... (member_calls.txt).
// Throws BrowserError for a script error of the page (its message).
PageWorldAnswer CallPageMember(Page& page, const std::string& pageObjectId, int kind, const std::string& name,
                               const PageWorldArguments& args);
// The name of the member `name` of `pageObjectId` in the page's own world as the object has it
// (exactly, else ignoring case); nullopt where it has none.
std::optional<std::string> PageMemberName(Page& page, const std::string& pageObjectId, const std::string& name);

// Whether a read of the member `name` of a world apart's object of class `className` goes to the
// page's own world although the engine's object has the member: a window's `eval`.
bool RunsInPageWorld(std::string_view className, std::string_view name);

// The message of a name that neither world's object has.
WideString UnknownMemberMessage(const std::string& name);

}  // namespace pw::browser::page_side
