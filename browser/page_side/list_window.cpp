/*
 * Answers the item members of a select or tab list by running a helper script on the element, and
 * keeps the item texts so that a loop over them need not ask the page each time. Member turns an
 * id into a ListCall or, for texts, into LineText. ListCall compares the change count in the
 * answer with version_, drops outdated texts and renews their stamp under mutex_. LineRect calls
 * the page directly and fills the caller's by-reference arguments.
 */
#include "browser/page_side/list_window.h"

#include "browser/json_text.h"
#include "browser/page_side/call_values.h"
#include "browser/page_side/helper_texts.h"
#include "interfaces/pwPageSide_ids.h"
#include "platform/automation/safearray.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw::browser::page_side {

namespace {

// The index argument of a list member: the first.
std::int64_t IndexArgument(const Json& args) {
  // A fractional index is cut toward zero: 2.9 reads as 2 and -0.5 as 0.
  if (args.empty() || !args[0].is_number()) RaiseCallError("The item index must be a number");
  return args[0].is_number_integer() ? args[0].get<std::int64_t>() : static_cast<std::int64_t>(args[0].get<double>());
}

}  // namespace

DISPID ListWindow::MemberId(std::u16string_view name) {
  namespace ids = dispids::IpwPageObject;
  static const std::pair<std::u16string_view, DISPID> kMembers[] = {{ids::kLineCountName, ids::kLineCount},
                                                                    {ids::kLineTextName, ids::kLineText},
                                                                    {ids::kLineSelectedName, ids::kLineSelected},
                                                                    {ids::kLinesSelectedName, ids::kLinesSelected},
                                                                    {ids::kLineDisabledName, ids::kLineDisabled},
                                                                    {ids::kIsMultiSelectName, ids::kIsMultiSelect},
                                                                    {ids::kEnabledName, ids::kEnabled}};
  for (const auto& [member, id] : kMembers) {
    if (name == member) return id;
  }
  return DISPID_UNKNOWN;
}

// Sends the operation name, and the index where there is one, to the helper, whose answer holds
// the result in `r` and the change count in `v`. mutex_ is taken only once the answer is in, so a
// caller must not hold it: std::mutex cannot be locked twice by one thread.
Json ListWindow::ListCall(const char* op, std::optional<std::int64_t> index) {
  Json args = Json::array({{{"value", op}}});
  if (index) args.push_back({{"value", *index}});
  const std::string objectId = node_.Handle();
  Page& page = *node_.PageOf();
  PageRead read = PageRead::Before(page.Conn());
  const RemoteValue r = page.CallOn(objectId, ListHelper(), std::move(args));
  read.Answered(page.Conn());
  const Json answer = ParseJsonText(r.object.value("value", std::string("{}")));
  const std::int64_t version = answer.value("v", std::int64_t{0});
  std::lock_guard lock(mutex_);
  const ReadStamps::Stamp stamp = stamps_.Adopt(read);
  // A zero count, which a missing `v` also gives, leaves the kept texts and their stamp alone.
  // Otherwise, with texts kept at count 4, an answer with 4 renews their stamp and one with 5
  // drops them.
  if (version != 0) {
    if (version != version_) texts_.reset();
    version_ = version;
    confirmed_ = stamp;  // the texts kept are the list's as of this read
  }
  return answer.value("r", Json());
}

OleVariant ListWindow::Member(DISPID id, const Json& args) {
  switch (id) {
    case dispids::IpwPageObject::kLineCount:
      return OleVariant(static_cast<std::int32_t>(ListCall("count", std::nullopt).get<std::int64_t>()));
    case dispids::IpwPageObject::kLineSelected:
      return OleVariant(static_cast<std::int32_t>(ListCall("selected", std::nullopt).get<std::int64_t>()));
    case dispids::IpwPageObject::kIsMultiSelect: return OleVariant(ListCall("multi", std::nullopt).get<bool>());
    case dispids::IpwPageObject::kEnabled: return OleVariant(ListCall("enabled", std::nullopt).get<bool>());
    case dispids::IpwPageObject::kLineDisabled:
      return OleVariant(ListCall("disabled", IndexArgument(args)).get<bool>());
    case dispids::IpwPageObject::kLinesSelected: {
      const Json list = ListCall("selectedList", std::nullopt);
      SAFEARRAY* array = NewVariantVector(list.size());
      for (std::size_t i = 0; i < list.size(); ++i) {
        OleVariant element(static_cast<std::int32_t>(list[i].get<std::int64_t>()));
        const std::int32_t index = static_cast<std::int32_t>(i);
        // SafeArrayPutElement stores a copy, so the array keeps its value when `element` is
        // destroyed at the end of each turn.
        SafeArrayPutElement(array, &index, element.Ptr());
      }
      return ArrayVariant(array);
    }
    default: break;
  }
  return LineText(IndexArgument(args));
}

std::optional<std::int64_t> ListWindow::WholeIndex(const VARIANT& arg) {
  const VARIANT& v = VariantDeref(arg);
  // VT_UI4, the 64-bit types and floating-point values have no case and give nullopt.
  switch (v.vt) {
    case VT_I4:
    case VT_INT: return v.lVal;
    case VT_I2: return v.iVal;
    case VT_UI2: return v.uiVal;
    case VT_I1: return v.cVal;
    case VT_UI1: return v.bVal;
    default: return std::nullopt;
  }
}

OleVariant ListWindow::LineText(std::int64_t index) {
  // The signed comparison comes before the cast, because -1 as size_t would be a huge number.
  const auto item = [index](const KeptTexts& kept) {
    if (index < 0 || index >= static_cast<std::int64_t>(kept.texts.size()))
      RaiseCallError("The item index is out of range");
    return OleVariant(kept.texts[static_cast<std::size_t>(index)]);
  };
  {
    std::lock_guard lock(mutex_);
    if (texts_ && stamps_.Holds(confirmed_, node_.PageOf()->Conn().CallsSent())) return item(*texts_);
  }
  // The block above has released mutex_, which ListCall locks itself. ListCall may also reset
  // texts_, so the new texts are stored only after it.
  const Json answer = ListCall("texts", std::nullopt);
  if (!answer.is_string()) RaiseCallError("The list's item texts could not be read");
  auto kept = std::make_shared<KeptTexts>();
  // The views in kept->texts point into kept->text, so the text gets its final place in the shared
  // object before it is parsed; moving a short string afterwards could leave them dangling.
  kept->text = Utf8ToWide(answer.get_ref<const std::string&>());
  auto texts = ParseItemTexts(kept->text);
  if (!texts) RaiseCallError("The list's item texts could not be read");
  kept->texts = std::move(*texts);
  std::lock_guard lock(mutex_);
  texts_ = kept;
  return item(*kept);
}

OleVariant ListWindow::LineRect(DISPPARAMS* params, const Json& args) {
  if (!params || params->cArgs != 7) throw EOleSysError(u"GetLineRect takes seven arguments", DISP_E_BADPARAMCOUNT);
  const std::int64_t index = IndexArgument(args);
  const bool activate = FlagArgument(args, 1);
  Json callArgs = Json::array({{{"value", "rect"}}, {{"value", index}}, {{"value", activate}}});
  // ListCall is not used here, so version_, confirmed_ and the kept texts stay as they are.
  const RemoteValue r = node_.PageOf()->CallOn(node_.Handle(), ListHelper(), std::move(callArgs));
  const Json answer = Json::parse(r.object.value("value", std::string("{}")));
  Json rect = answer.value("r", Json());
  std::int32_t window = 0;
  if (rect.is_object()) {  // a drop-down select: the item's rectangle in its list window
    DropDownList list{rect.value("id", std::string()), rect.value("count", 0), rect.value("height", 1),
                      rect.value("width", 1)};
    window = names_.DropDown(node_.PageOf().get(), list, activate);
    if (window == 0) return OleVariant(false);
    // Rows are taken as equally high: item 3 at height 18 spans 54 to 72.
    const std::int32_t top = static_cast<std::int32_t>(index) * list.itemHeight;
    rect = Json::array({0, top, list.width, top + list.itemHeight});
  } else {
    window = names_.WindowOf(node_.PageOf().get());
  }
  // A missing `r` ends here too: the caller gets False and its out arguments are not written.
  if (!rect.is_array() || rect.size() != 4) return OleVariant(false);
  const std::int32_t values[5] = {window, rect[0].get<std::int32_t>(), rect[1].get<std::int32_t>(),
                                  rect[2].get<std::int32_t>(), rect[3].get<std::int32_t>()};
  for (int i = 0; i < 5; ++i) {
    // With seven arguments, i = 0 writes rgvarg[4], the third argument (the window), and i = 4
    // writes rgvarg[0], the last one (the bottom edge).
    VARIANT& out = params->rgvarg[params->cArgs - 3 - i];  // call order 2..6, stored in reverse
    if (out.vt == (VT_BYREF | VT_I4) && out.byref) {
      *static_cast<std::int32_t*>(out.byref) = values[i];
    } else if (out.vt == (VT_BYREF | VT_VARIANT) && out.byref) {
      VARIANT* target = static_cast<VARIANT*>(out.byref);
      // Frees a string or object the caller's variant still holds before its type is overwritten.
      VariantClear(target);
      target->vt = VT_I4;
      target->lVal = values[i];
    } else {
      throw EOleSysError(u"GetLineRect gives its rectangle through arguments passed by reference", DISP_E_TYPEMISMATCH);
    }
  }
  return OleVariant(true);
}

}  // namespace pw::browser::page_side
