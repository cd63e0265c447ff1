#include "browser/page_side/page_world.h"

#include <cmath>

#include "browser/json_text.h"
#include "browser/page_functions.h"
#include "browser/page_side/page_side_scripts.h"
#include "platform/automation/safearray.h"
#include "platform/com/comobject.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw::browser::page_side {

namespace calls = scripts::calls;

namespace {

// page_member.js with what it is given.
const PageFunction& PageMemberFunction() {
  static const PageFunction function(WithStatements(
      scripts::kPageMemberJs, std::string(calls::kCallsJs) + Given("givenValue", scripts::kGivenValueJs)));
  return function;
}

[[noreturn]] void CannotPass() {
  throw EOleSysError(
      u"Only texts, numbers, Booleans, null, arrays of them and the page's own objects (its elements, "
      u"documents and windows, and the objects its scripts made) can be passed to the page",
      DISP_E_TYPEMISMATCH);
}

Json Marked(const VARIANT& arg, Json& objects, const MarkObject& object, int depth) {
  const VARIANT& v = VariantDeref(arg);
  if (v.vt == (VT_ARRAY | VT_VARIANT)) {
    if (!v.parray || SafeArrayGetDim(v.parray) != 1 || depth > 32) CannotPass();
    std::int32_t lower = 0, upper = -1;
    OleCheck(SafeArrayGetLBound(v.parray, 1, &lower));
    OleCheck(SafeArrayGetUBound(v.parray, 1, &upper));
    Json items = Json::array();
    for (std::int32_t i = lower; i <= upper; ++i) {
      OleVariant item;
      OleCheck(SafeArrayGetElement(v.parray, &i, item.Put()));
      items.push_back(Marked(item.Get(), objects, object, depth + 1));
    }
    return items;
  }
  if (v.vt & VT_ARRAY) CannotPass();
  switch (v.vt) {
    case VT_EMPTY:
    case VT_ERROR:  // a missing optional argument
      return Json{{MarkKey(calls::kMarkUndefined), 1}};
    case VT_NULL: return nullptr;
    case VT_BOOL: return v.boolVal != VARIANT_FALSE;
    case VT_BSTR: return WideToUtf8(BstrView(v.bstrVal));
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (!v.punkVal) return nullptr;
      return object(v.punkVal, objects);
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE: {
      OleVariant d;
      OleCheck(VariantChangeType(d.Ptr(), &v, 0, VT_R8));
      const double x = d.Get().dblVal;
      if (std::isfinite(x)) return x;
      return Json{{MarkKey(calls::kMarkNumber), std::isnan(x) ? "NaN" : (x > 0 ? "Infinity" : "-Infinity")}};
    }
    default: {
      OleVariant n;
      if (Failed(VariantChangeType(n.Ptr(), &v, 0, VT_I8))) CannotPass();
      return n.Get().llVal;
    }
  }
}

}  // namespace

std::string MarkKey(char mark) { return std::string{calls::kTagMark, mark}; }

Json ObjectMark(Json& objects, const std::string& handle) {
  objects.push_back({{"objectId", handle}});
  return Json{{MarkKey(calls::kMarkObject), objects.size() - 1}};
}

Json MarkedArgument(const VARIANT& arg, Json& objects, const MarkObject& object) {
  return Marked(arg, objects, object, 0);
}

PageWorldArguments ToPageWorld(const std::vector<const VARIANT*>& args, const PageHandleOf& handleOf) {
  PageWorldArguments out;
  const MarkObject inPageWorld = [&](IUnknown* object, Json& objects) {
    const std::string handle = handleOf ? handleOf(object, out.kept) : std::string();
    if (handle.empty()) CannotPass();
    return ObjectMark(objects, handle);
  };
  for (const VARIANT* a : args) out.given.push_back(MarkedArgument(*a, out.objects, inPageWorld));
  return out;
}

PageWorldAnswer CallPageMember(Page& page, const std::string& pageObjectId, int kind, const std::string& name,
                               const PageWorldArguments& args) {
  Json callArgs = Json::array({{{"value", kind}}, {{"value", name}}, {{"value", args.given}}});
  for (const auto& o : args.objects) callArgs.push_back(o);
  PageWorldAnswer answer;
  answer.value = page.CallOn(pageObjectId, PageMemberFunction(), JsonText(callArgs),
                             kind == calls::kGetOrCall || kind == calls::kCall);
  if (answer.value.Type() != "string") return answer;
  auto text = answer.value.object.find("value");
  if (text == answer.value.object.end() || !text->is_string()) return answer;
  std::string& t = text->get_ref<std::string&>();
  if (t.size() < 2 || t[0] != calls::kTagMark)
    throw BrowserError(ErrorKind::Malformed, "The page answered in an unknown form");
  switch (t[1]) {
    case calls::kTagUnknown: answer.kind = PageWorldAnswer::Unknown; break;
    case calls::kTagMethod: answer.kind = PageWorldAnswer::Method; break;
    case calls::kTagText: t.erase(0, 2); break;
    default: throw BrowserError(ErrorKind::Malformed, "The page answered in an unknown form");
  }
  return answer;
}

std::optional<std::string> PageMemberName(Page& page, const std::string& pageObjectId, const std::string& name) {
  const PageWorldAnswer answer = CallPageMember(page, pageObjectId, calls::kResolve, name, PageWorldArguments());
  if (answer.kind != PageWorldAnswer::Value || answer.value.Type() != "string") return std::nullopt;
  return answer.value.object.value("value", std::string());
}

bool RunsInPageWorld(std::string_view className, std::string_view name) {
  return className == "Window" && name == "eval";
}

WideString UnknownMemberMessage(const std::string& name) {
  return u"Object doesn't support this property or method: " + Utf8ToWide(name);
}

}  // namespace pw::browser::page_side
