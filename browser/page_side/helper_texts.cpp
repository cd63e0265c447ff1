#include "browser/page_side/helper_texts.h"

#include <charconv>
#include <functional>

#include "browser/page_side/page_side_scripts.h"

namespace pw::browser::page_side {

namespace calls = scripts::calls;

const char* const kChangeCounterScript = scripts::kChangeCounterJs;
const char* const kColumnIdScript = scripts::kColumnIdJs;
const char* const kElementByIdScript = scripts::kElementByIdJs;
const char* const kResolveNameFunction = scripts::kResolveNameJs;
const char* const kGivenValuesScript = scripts::kGivenValuesJs;
const char* const kXPathSearch = scripts::kXpathSearchJs;
const char* const kCssSearch = scripts::kCssSearchJs;
const char* const kTitleHelper = scripts::kDocumentTitleJs;

namespace {

constexpr char kFoundAnswerText[] = {calls::kTagMark, calls::kTagSearched, 0};
constexpr char kNoHelperAnswerText[] = {calls::kTagMark, calls::kTagNoHelper, 0};

// The chain of element identifiers from a child of the page's body down to this element
// (element_chain.js).
// Given inside a function that gives calls::kCallsJs, and called alone.
const std::string& ChainUnit() {
  static const std::string text = WithStatements(scripts::kElementChainJs, Given("elementId", scripts::kElementIdJs));
  return text;
}

// The identifiers and chains of a search's elements (found_names.js), as the statement that gives
// them to a search's call.
std::string GivenFoundNames() {
  return Given("foundNames", WithStatements(scripts::kFoundNamesJs, Given("elementId", scripts::kElementIdJs) +
                                                                        Given("elementChain", ChainUnit())));
}

}  // namespace

const std::string_view kFoundAnswer = kFoundAnswerText;
const std::string_view kNoHelperAnswer = kNoHelperAnswerText;

const std::string& IdHelper() {
  static const std::string text = WithStatements(scripts::kElementIdJs, calls::kCallsJs);
  return text;
}

const std::string& ChainHelperText() {
  static const std::string text = WithStatements(ChainUnit(), calls::kCallsJs);
  return text;
}

// A search's call (search_call.js): `helper` the search, `key` the found-elements helper's kept
// name (empty: none), `found` its text (empty: only named).
std::string SearchCall(const char* helper, const std::string& key, const std::string& found) {
  return WithStatements(scripts::kSearchCallJs, std::string(calls::kCallsJs) + Given("search", helper) +
                                                    Given("key", Json(key).dump()) +
                                                    Given("found", found.empty() ? "null" : found) + GivenFoundNames());
}

// The identifiers and chains of the array a search answered, read afterwards (found_names.js).
const std::string& FoundNamesHelper() {
  static const std::string text =
      WithStatements(scripts::kFoundNamesJs, std::string(calls::kCallsJs) + Given("elementId", scripts::kElementIdJs) +
                                                 Given("elementChain", ChainUnit()));
  return text;
}

// A later batch of a search's long answer (found_batch.js).
const std::string& FoundBatchReader() {
  static const std::string text = WithStatements(scripts::kFoundBatchJs, calls::kCallsJs);
  return text;
}

// The list members (list_window.h). Every answer is a JSON text {"v": change count, "r": result}.
const std::string& ListHelper() {
  static const std::string text =
      WithStatements(scripts::kListMembersJs, std::string(calls::kCallsJs) + Given("elementId", scripts::kElementIdJs));
  return text;
}

std::string KeptHelperKey(const std::string& helper, const char* prefix) {
  return prefix + std::to_string(std::hash<std::string>{}(helper));
}

const std::string& PrefetchHelper() {
  static const std::string text =
      WithStatements(scripts::kPrefetchItemsJs,
                     std::string(calls::kCallsJs) + Given("changeCount", kChangeCounterScript) +
                         Given("columnId", kColumnIdScript) + Given("elementId", scripts::kElementIdJs) +
                         Given("resolveName", kResolveNameFunction) + Given("plainValue", scripts::kPlainValueJs));
  return text;
}

std::string KeptCall(const std::string& helper, const std::string& key) {
  return WithStatements(scripts::kKeptCallJs, Given("key", Json(key).dump()) +
                                                  Given("helper", helper.empty() ? "null" : helper) +
                                                  Given("missing", Json(kNoHelperAnswer).dump()));
}

const std::string& ReadAcrossHelper() {
  static const std::string text =
      WithStatements(scripts::kReadAcrossJs, std::string(calls::kCallsJs) + Given("byId", kElementByIdScript) +
                                                 Given("resolveName", kResolveNameFunction) +
                                                 Given("plainValue", scripts::kPlainValueJs));
  return text;
}

Json IdentifierRuns(const std::vector<std::string>& ids) {
  Json runs = Json::array();
  std::uint64_t next = 0;  // the number that would go on the last run (0: none would)
  for (const std::string& id : ids) {
    std::uint64_t n = 0;
    const char* digits = id.data() + 2;
    const char* end = id.data() + id.size();
    const bool numbered = id.size() > 2 && id.size() <= 17 && id.compare(0, 2, "pw") == 0 && id[2] >= '1' &&
                          id[2] <= '9' && std::from_chars(digits, end, n).ptr == end;
    if (!numbered || n >= 1'000'000'000'000'000) {
      runs.push_back(id);
      next = 0;
    } else if (next != 0 && n == next) {
      auto& length = runs.back()[1].get_ref<Json::number_unsigned_t&>();
      ++length;
      ++next;
    } else {
      runs.push_back(Json::array({n, std::uint64_t{1}}));
      next = n + 1;
    }
  }
  return runs;
}

const std::string& KeptReadAcrossCall() {
  static const std::string text =
      KeptCall(ReadAcrossHelper(), KeptHelperKey(ReadAcrossHelper(), calls::kNameKeptAcross));
  return text;
}

// The name the member helper is kept under on a window.
const std::string& InvokeHelperKey() {
  static const std::string key = KeptHelperKey(InvokeHelperText(), calls::kNameKeptMember);
  return key;
}

const browser::PageFunction& MemberMakingCall() {
  static const browser::PageFunction function(KeptCall(InvokeHelperText(), InvokeHelperKey()));
  return function;
}

const browser::PageFunction& KeptMemberCall() {
  static const browser::PageFunction function(KeptCall("", InvokeHelperKey()));
  return function;
}

const std::string& KeptPrefetchCall() {
  static const std::string text = KeptCall(PrefetchHelper(), KeptHelperKey(PrefetchHelper(), calls::kNameKeptPrefetch));
  return text;
}

namespace {

// A helper of the page's own world named kPageWorldSource.
std::string InPageWorld(std::string function) {
  return function + "\n//# sourceURL=" + std::string(kPageWorldSource) + "\n";
}

// page_member.js with what it is given: the function of one call (`makeCaller` false), or the maker
// of an object's caller.
std::string PageMemberText(bool makeCaller) {
  return InPageWorld(WithStatements(scripts::kPageMemberJs, std::string(calls::kPlainCallsJs) + "const kMakeCaller = " +
                                                                (makeCaller ? "true" : "false") + ";\n" +
                                                                Given("givenValues", scripts::kGivenValuesJs)));
}

}  // namespace

const std::string& InvokeHelperText() {
  static const std::string text = WithStatements(
      scripts::kInvokeMemberJs, std::string(calls::kCallsJs) + Given("givenValues", scripts::kGivenValuesJs) +
                                    Given("byId", scripts::kElementByIdJs));
  return text;
}

const PageFunction& PageMemberFunction() {
  static const PageFunction function(PageMemberText(false));
  return function;
}

const PageFunction& CallerMaker() {
  static const PageFunction function(PageMemberText(true));
  return function;
}

const PageFunction& CallerCall() {
  static const PageFunction function(InPageWorld(WithStatements(scripts::kCallerCallJs, "")));
  return function;
}

}  // namespace pw::browser::page_side
