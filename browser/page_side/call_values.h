// A late-bound call of a page's member as every road of the page side takes it: its kind and its
// arguments (with the one guard of a put without its value), the one converter of a script's
// values for the page, and the values the page answers that are no objects as a script gets them.
//
// Every member call of the page side reads its invoke flags and arguments here (MemberCallOf), and
// every page-side helper that calls a member (invoke_member.js, the host's element_member.js,
// page_member.js) takes the script's arguments as ToPageArguments gives them (given_values.js
// makes them values again in the page).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "platform/automation/dispatch.h"

namespace pw::browser::page_side {

// How an object a script passes goes to a page-side helper: the element of an element identifier
// (`elementId`, found by the helper: a test object's element, in the world apart), else a call
// argument of the protocol by its handle (`handle`; `made` when it was made for the call and is to
// be released after it).
struct ObjectArgument {
  std::string elementId;
  std::string handle;
  bool made = false;
};
// Answers how `object` goes, or throws EOleSysError (DISP_E_TYPEMISMATCH) for one that cannot.
using ObjectArgumentOf = std::function<ObjectArgument(IUnknown* object)>;

// A script's arguments as every page-side member helper takes them (given_values.js): `given` the
// arguments as JSON, each value JSON cannot carry (undefined, NaN and the infinities, an object)
// null there and named in `holes` ([argument index, index path..., where]: `where` the index of the
// call argument in `values` that holds it, or an element identifier), and `values` those call
// arguments ({} undefined, {"unserializableValue": text}: NaN, the infinities and -0, which the
// engine would read as +0 from JSON; {"objectId": handle}).
struct PageArguments {
  Json given = Json::array();
  Json holes = Json::array();
  Json values = Json::array();
  std::vector<std::string> made;  // handles made for the call, to be released after it
  // Appends the call arguments of a helper that takes (..., given, holes, ...values).
  void AppendTo(Json& callArgs) const;
  // The same written: the JSON text of each call argument, after a comma, at the end of `callArgs`
  // (an array's text without its closing bracket).
  void AppendWritten(std::string& callArgs) const;
};
// The one converter of a script's values for the page: texts, numbers, Booleans, null, undefined
// (also a missing optional argument), arrays (a vector of variants, nested at most 32 deep) and
// objects as `object` says. Throws EOleSysError (DISP_E_TYPEMISMATCH) for a value that cannot go
// to the page (the message says which can).
PageArguments ToPageArguments(const std::vector<const VARIANT*>& args, const ObjectArgumentOf& object);
// The message of an argument that cannot go to the page, thrown as ToPageArguments throws it.
[[noreturn]] void CannotPassToThePage();

// The most arguments a function of the page's own world is called with.
inline constexpr std::size_t kMostPageArguments = 16;

// A value of the page that is no object as a script gets it: undefined Empty, null Null, texts and
// Booleans as themselves, a number a whole number in 32 bits VT_I4, else VT_R8 (-0, NaN and the
// infinities too: a script gets -0 as the page has it), a BigInt the same number where a script's
// numbers hold it exactly (whole numbers from -9007199254740991 to 9007199254740991), else an
// error saying so. A Symbol is an error: a script holds none. Throws EOleSysError
// (DISP_E_TYPEMISMATCH) for those.
OleVariant PlainVariant(const RemoteValue& value);

// The kind of a late-bound call (member_calls.txt's calls::k...) of its invoke flags, and its
// arguments in call order (the named ones left out but a put's value).
int KindOfFlags(WORD flags);
std::vector<const VARIANT*> CallArguments(const DISPPARAMS* params);

// A late-bound call: its kind (member_calls.txt's calls::k..., KindOfFlags) and its arguments in
// call order (CallArguments).
struct MemberCall {
  int kind = 0;
  std::vector<const VARIANT*> args;
  // Whether it is a put without its value: refused with DISP_E_BADPARAMCOUNT, nothing written.
  bool PutWithoutValue() const;
};
MemberCall MemberCallOf(WORD flags, const DISPPARAMS* params);

// Whether a read of the member `name` of a world apart's object of class `className` goes to the
// page's own world although the engine's object has the member: a window's `eval`.
bool RunsInPageWorld(std::string_view className, std::string_view name);

// A vector of `count` Empty VARIANTs, as a member's array answer is made (throws for no memory),
// and the VARIANT that owns such a vector once it is filled.
SAFEARRAY* NewVariantVector(std::size_t count);
OleVariant ArrayVariant(SAFEARRAY* array);

// Argument `i` of a call (its value as ToPageArguments gives it) as a flag: false when left out.
bool FlagArgument(const Json& args, std::size_t i);

// A failure of a page object's call as the script gets it: DISP_E_EXCEPTION with `text`.
[[noreturn]] void RaiseCallError(const std::string& text);

// The message of a name that neither world's object has.
WideString UnknownMemberMessage(const std::string& name);

}  // namespace pw::browser::page_side
