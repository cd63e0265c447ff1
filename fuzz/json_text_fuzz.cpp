// The engine's JSON texts read by the fast reader (browser/json_text.h) against nlohmann's own
// reading of the same bytes: both accept or both refuse, and what they accept is the same value
// (compared as nlohmann compares values, and by its type where the two could differ: an integer
// without a sign is unsigned, with one signed).
#include <cstdint>
#include <string>

#include "browser/json_text.h"
#include "fuzz/fuzz_support.h"

using namespace pw;

namespace {

using Json = nlohmann::json;

// The same value, member by member, with the same kinds of numbers.
bool Same(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!Same(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !Same(*it, *other)) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  const Json expected = Json::parse(text, nullptr, false);
  const Json read = browser::ParseJsonText(text, browser::kJsonRefused);
  fuzz::Check(expected.is_discarded() == read.is_discarded(), "one reader refused what the other read");
  if (!expected.is_discarded()) fuzz::Check(Same(expected, read), "the two readers read different values");
  // The raising form raises (as nlohmann does) where the other refuses.
  bool raised = false;
  try {
    const Json again = browser::ParseJsonText(text);
    fuzz::Check(Same(again, read), "the raising form read another value");
  } catch (const Json::exception&) {  // a parse_error, or out_of_range for a number too large
    raised = true;
  }
  fuzz::Check(raised == read.is_discarded(), "the raising form and the other disagree");
  return 0;
}
