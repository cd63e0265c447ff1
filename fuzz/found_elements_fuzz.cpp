// A search's answer of found elements (the JSON text a page answers, browser/page_side/
// answers.h): read or refused without raising; what reads names every element by the first
// member of its chain's last item (or by the identifier an entry gives alone), a text that is not
// empty, and reads the same when written back; a list's rest comes in a bounded number of batches;
// read as named elements, the same elements.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "browser/page_side/answers.h"

using namespace pw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = browser::page_side::ParseFoundElements(fuzz::AsText(data, size));
  // Read as named elements, an answer is read or refused alike, and names the same elements.
  const auto named = browser::page_side::ParseFoundElements(fuzz::AsText(data, size), true);
  fuzz::Check(parsed.has_value() == named.has_value(), "read as named elements, refused otherwise");
  if (!parsed) return 0;
  fuzz::Check(parsed->pageMs == named->pageMs && (parsed->pageMs >= 0 || parsed->pageMs == -1),
              "read as named elements, another time of the page's, or one below 0");
  fuzz::Check(named->elements.empty() ? named->named.size() == parsed->elements.size()
                                      : named->named.empty() && named->elements == parsed->elements,
              "read as named elements, other elements");
  for (std::size_t i = 0; i < named->named.size(); ++i)
    fuzz::Check(named->named[i].Entry() == parsed->elements[i].second, "a named element that is not its entry");
  if (const auto& more = parsed->more) {  // the rest of a long list: asked for in a bounded number of batches
    fuzz::Check(more->key >= 1 && more->step >= 1 && more->next == parsed->elements.size() &&
                    more->length > more->next &&
                    (more->length - more->next + more->step - 1) / more->step <=
                        browser::page_side::FoundElements::kMostBatches,
                "a list's rest that cannot be asked for");
  }
  browser::Json found = browser::Json::array();
  for (const auto& [id, entry] : parsed->elements) {
    fuzz::Check(!id.empty(), "an element without identifier");
    // An entry names its element by its chain's last item, or by its identifier alone.
    const browser::Json& named = entry[0].is_string() ? entry[0] : entry[0].back()[0];
    fuzz::Check(named == id, "an identifier that is not the chain's last");
    found.push_back(entry);
  }
  const std::string written = browser::Json{{"changes", parsed->changes}, {"found", found}}.dump();
  const auto again = browser::page_side::ParseFoundElements(written);
  fuzz::Check(again && again->changes == parsed->changes && again->elements == parsed->elements,
              "written back, the answer reads differently");
  return 0;
}
