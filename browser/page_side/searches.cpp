#include "browser/page_side/searches.h"

#include <algorithm>

#include "browser/page_side/call_values.h"
#include "browser/page_side/helper_texts.h"
#include "browser/page_side/page_side_scripts.h"
#include "platform/automation/safearray.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw::browser::page_side {

namespace calls = scripts::calls;

namespace {

// The call arguments of a page-side member: the script's values, the defaults where left out.
Json ArgsOr(const Json& args, std::initializer_list<Json> defaults) {
  Json out = Json::array();
  std::size_t i = 0;
  for (const auto& d : defaults) {
    out.push_back({{"value", i < args.size() ? args[i] : d}});
    ++i;
  }
  return out;
}

// The first element of an array result, else Null (a single search's answer).
OleVariant FirstOrNull(const OleVariant& result) {
  const VARIANT& v = result.Get();
  if (!(v.vt & VT_ARRAY) || !v.parray) return result;
  std::int32_t low = 0, high = -1;
  SafeArrayGetLBound(v.parray, 1, &low);
  SafeArrayGetUBound(v.parray, 1, &high);
  if (high < low) return OleVariant::Null();
  OleVariant first;
  OleCheck(SafeArrayGetElement(v.parray, &low, first.Put()));
  return first;
}

// What a search knows of an element it found: its named element, or its entry of the answer.
void Keep(FoundElement& known, NamedElement&& element) {
  known.named = std::make_shared<const NamedElement>(std::move(element));
}
void Keep(FoundElement& known, Json&& entry) { known.entry = std::make_shared<const Json>(std::move(entry)); }

}  // namespace

OleVariant Searches::XPath(const Json& args) {
  return Call(kXPathSearch, ArgsOr(args, {"", false}), true, true, FlagArgument(args, 2));
}

OleVariant Searches::Css(const Json& args) {
  const bool single = FlagArgument(args, 1);
  OleVariant value = Call(kCssSearch, ArgsOr(args, {"", false}), true, true, FlagArgument(args, 2));
  return single ? FirstOrNull(value) : value;
}

OleVariant Searches::ElementId() {
  const std::string known = node_.KnownId();
  return known.empty() ? Call(IdHelper().c_str(), Json::array(), false) : OleVariant(Utf8ToWide(known));
}

OleVariant Searches::TestObject() {
  if (found_.testObject) return OleVariant(found_.testObject.Get());
  Page& page = *node_.PageOf();
  if (found_.entry || found_.named) {
    ComPtr<IDispatch> node = found_.named ? names_->FoundTestObject(&page, *found_.named, found_.read)
                                          : names_->FoundTestObject(&page, *found_.entry, found_.read);
    if (!node) RaiseCallError("The element has no test object");
    return OleVariant(node.Get());
  }
  const std::string chain = found_.chain
                                ? *found_.chain
                                : page.CallOn(node_.Handle(), ChainHelperText()).object.value("value", std::string());
  ComPtr<IDispatch> node;
  if (!chain.empty()) node = names_->TestObjectOf(&page, Json::parse(chain).get<std::vector<std::string>>());
  if (!node) RaiseCallError("The element has no test object");
  return OleVariant(node.Get());
}

OleVariant Searches::Title(bool pageDocument, HRESULT& status) {
  Page& page = *node_.PageOf();
  if (pageDocument) {
    if (auto kept = names_->KeptTitle(&page, node_.Document())) return OleVariant(Utf8ToWide(*kept));
  }
  const RemoteValue answer = page.CallOn(node_.Handle(), kTitleHelper);
  if (answer.Type() != "string") return objects_.value(node_.PageOf(), names_, answer);
  const std::string text = answer.object.value("value", std::string());
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) {
    status = DISP_E_MEMBERNOTFOUND;
    return {};
  }
  return OleVariant(Utf8ToWide(std::string_view(text).substr(colon + 1)));
}

void Searches::AddFoundElements(FoundElements& parsed, std::vector<ComPtr<IDispatch>>& objects, bool resolve,
                                bool testObjects, PageRead read) {
  Page& page = *node_.PageOf();
  read.Answered(page.Conn());
  // One element: `found` its named element or its entry, kept by an object of its own.
  const auto add = [&](const std::string& id, auto& found) {
    ComPtr<IDispatch> testObject;
    if (resolve || testObjects) testObject = names_->FoundTestObject(&page, found, read);
    if (testObject && testObjects) {
      objects.push_back(std::move(testObject));
      return;
    }
    FoundElement known;
    known.testObject = std::move(testObject);
    std::string elementId = id;  // `id` may be the named element's own, moved below
    if (!known.testObject) {
      Keep(known, std::move(found));
      known.read = read;
    }
    objects.push_back(objects_.byId(node_.PageOf(), names_, elementId, node_.Document(), std::move(known)));
  };
  for (auto& element : parsed.named) add(element.id, element);
  for (auto& [id, entry] : parsed.elements) add(id, entry);
}

std::optional<OleVariant> Searches::FoundElementsArray(std::string_view text, const std::string& keptHelper,
                                                       bool testObjects, const PageRead& read) {
  Page& page = *node_.PageOf();
  auto parsed = ParseFoundElements(text, true);
  if (!parsed) RaiseCallError("The page answered the search in an unknown form");
  std::vector<ComPtr<IDispatch>> objects;
  std::vector<PendingCall> batches;
  std::optional<FoundElements::More> more = parsed->more;
  if (more) {
    objects.reserve(std::min<std::size_t>(more->length, 1 << 20));
    for (std::size_t from = more->next; from < more->length; from += more->step) {
      batches.push_back(page.SendCallOnForText(node_.Handle(), FoundBatchReader(),
                                               Json::array({{{"value", keptHelper}},
                                                            {{"value", more->key}},
                                                            {{"value", static_cast<std::int64_t>(from)}},
                                                            {{"value", static_cast<std::int64_t>(more->step)}}})));
    }
  }
  bool failed = false;
  std::optional<BrowserError> error;
  AddFoundElements(*parsed, objects, more.has_value(), testObjects, read);
  for (std::size_t i = 0; i < batches.size(); ++i) {
    try {
      RemoteValue r = page.FinishText(node_.Handle(), Page::ResultOf(batches[i].Wait()));  // each one waited for
      if (failed || error) continue;
      auto batch = r.Type() == "string" ? ParseFoundElements(TextOf(r), true) : std::nullopt;
      const std::size_t expected = std::min(more->step, more->length - more->next - i * more->step);
      if (!batch || batch->more || batch->elements.size() + batch->named.size() != expected) {
        failed = true;
        continue;
      }
      // Its elements were read in the page after the search's own answer began, by the page's
      // clock: dated so much after the search was sent (fresh_reads.h).
      const bool dated = parsed->pageMs >= 0 && batch->pageMs >= parsed->pageMs;
      AddFoundElements(*batch, objects, true, testObjects, dated ? read.LaterBy(batch->pageMs - parsed->pageMs) : read);
    } catch (const BrowserError& e) {
      if (!error && !failed) error = e;
    }
  }
  if (error) throw *error;
  if (failed) return std::nullopt;
  SAFEARRAY* array = NewVariantVector(objects.size());
  VARIANT* items = nullptr;
  if (const HRESULT hr = SafeArrayAccessData(array, reinterpret_cast<void**>(&items)); Failed(hr)) {
    SafeArrayDestroy(array);
    throw EOleSysError(u"The search's answer could not be kept", hr);
  }
  for (std::size_t i = 0; i < objects.size(); ++i) {  // each reference handed to the array
    items[i].vt = VT_DISPATCH;
    items[i].pdispVal = objects[i].Detach();
  }
  SafeArrayUnaccessData(array);
  return ArrayVariant(array);
}

OleVariant Searches::Call(const char* helper, Json args, bool arrays, bool named, bool testObjects) {
  Page& page = *node_.PageOf();
  // A search names the elements it found as their test objects know them, with the host's
  // helper, in the same round trip; when that helper cannot name them all, it writes their
  // identifiers and chains onto its array (a property that is no index, calls::kNameFoundIds), so the
  // handles' read brings them along.
  const std::string foundHelper = arrays && named ? names_->FoundElementsHelper() : std::string();
  std::string kept;
  const Json given = foundHelper.empty() ? Json() : args;  // for a search made anew
  RemoteValue r;
  PageRead searchRead;
  if (foundHelper.empty()) {
    r = page.CallOn(node_.Handle(), arrays ? SearchCall(helper, "", "") : std::string(helper), std::move(args));
  } else {
    // The helper is made once per window and kept on it: what the engine learnt from earlier
    // searches serves the later ones. Where it was seen kept in this document, the call names it
    // without carrying its text (which the page would read anew at each call); were it gone, the
    // call answers so before it searches and is made again with the text.
    kept = KeptHelperKey(foundHelper, calls::kNameKeptFound);
    const std::string objectId = node_.Handle();
    const std::string where(browser::HandleWorld(objectId));  // where its helpers are kept
    const auto searchWith = [&](bool byName) { return SearchCall(helper, kept, byName ? std::string() : foundHelper); };
    bool byName = names_->HelperKept(&page, node_.Document(), where, kept);
    searchRead = PageRead::Before(page.Conn());
    r = page.CallOnForText(objectId, searchWith(byName), byName ? given : std::move(args));
    if (byName && TextOf(r) == kNoHelperAnswer) {
      names_->NoteHelperKept(&page, node_.Document(), where, kept, false);
      byName = false;
      searchRead = PageRead::Before(page.Conn());
      r = page.CallOnForText(objectId, searchWith(false), given);
    }
    // The full text made the helper and kept it (unless the window refused it, which a later
    // call that names it finds).
    if (!byName && TextOf(r).starts_with(kFoundAnswer))
      names_->NoteHelperKept(&page, node_.Document(), where, kept, true);
  }
  if (!foundHelper.empty() && r.Type() == "string") {
    const std::string_view text = TextOf(r);  // read in place: a search's answer may be megabytes
    if (text.starts_with(kFoundAnswer)) {
      if (auto found = FoundElementsArray(text.substr(kFoundAnswer.size()), kept, testObjects, searchRead))
        return std::move(*found);
      return Call(helper, given, arrays, false);
    }
  }
  if (!arrays || r.Subtype() != "array") return objects_.value(node_.PageOf(), names_, r);
  // Every element's handle in one more round trip.
  const Json props = page.Conn().Call("Runtime.getProperties", {{"objectId", r.ObjectId()}, {"ownProperties", true}},
                                      page.SessionId());
  std::vector<std::pair<std::size_t, Json>> items;
  std::optional<std::string> written;  // the identifiers the search wrote onto the array
  for (const auto& p : props.value("result", Json::array())) {
    const std::string key = p.value("name", std::string());
    if (key == calls::kNameFoundIds) {
      const Json& value = p.value("value", Json::object());
      if (value.contains("value") && value["value"].is_string()) written = value["value"].get<std::string>();
      continue;
    }
    if (key.empty() || key.find_first_not_of("0123456789") != std::string::npos) continue;
    items.emplace_back(std::stoul(key), p.value("value", Json::object()));
  }
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The identifiers of the elements among them: as the search wrote them, else in one more round
  // trip (a search that turns the elements into test objects reads each one's).
  std::vector<std::pair<std::string, std::string>> ids;  // identifier and chain of each element
  try {
    if (!written) {
      const RemoteValue named = page.CallOn(r.ObjectId(), FoundNamesHelper(), Json::array());
      written = named.object.value("value", std::string("[]"));
    }
    ids = Json::parse(*written).get<std::vector<std::pair<std::string, std::string>>>();
  } catch (const std::exception&) {
    ids.clear();  // each element reads its own then
  }
  page.Release(r.ObjectId());
  SAFEARRAY* array = NewVariantVector(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    RemoteValue item{items[i].second};
    const std::size_t at = items[i].first;
    OleVariant element;
    if (item.IsObject() && at < ids.size() && !ids[at].first.empty()) {
      element = OleVariant(objects_.byHandle(node_.PageOf(), names_, item, ids[at].first, ids[at].second).Get());
    } else {
      element = objects_.value(node_.PageOf(), names_, item);
    }
    const std::int32_t index = static_cast<std::int32_t>(i);
    SafeArrayPutElement(array, &index, element.Ptr());
  }
  return ArrayVariant(array);
}

}  // namespace pw::browser::page_side
