// A live collection's prefetched items (the JSON text a page answers, browser/page_side/
// answers.h): read or refused without raising; what reads has no empty identifier, no more
// values than items (or, for elements asked for by identifier, than elements found), and reads
// the same when written back.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "browser/page_side/answers.h"

using namespace pw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = browser::page_side::ParsePrefetchedItems(fuzz::AsText(data, size));
  if (!parsed) return 0;
  fuzz::Check(parsed->length >= 0, "a length below 0");
  if (parsed->asked) {
    // Elements asked for by identifier: no items, no more found than asked for, no more values
    // than found.
    fuzz::Check(parsed->items.empty(), "items beside a count of elements found");
    fuzz::Check(*parsed->asked <= static_cast<std::uint64_t>(parsed->length), "more found than asked for");
    fuzz::Check(parsed->values.size() <= *parsed->asked, "more values than elements found");
    const std::string written = browser::Json{
        {"c", parsed->changes},
        {"n", parsed->length},
        {"asked", *parsed->asked},
        {"values", parsed->values}}.dump();
    const auto again = browser::page_side::ParsePrefetchedItems(written);
    fuzz::Check(again && again->changes == parsed->changes && again->length == parsed->length &&
                    again->asked == parsed->asked && again->values == parsed->values,
                "written back, the answer reads differently");
    return 0;
  }
  fuzz::Check(parsed->values.size() <= parsed->items.size(), "more values than items");
  browser::Json items = browser::Json::array();
  for (const auto& item : parsed->items) {
    fuzz::Check(!item || !item->first.empty(), "an element without identifier");
    items.push_back(item ? browser::Json::array({item->first, item->second}) : browser::Json());
  }
  const std::string written =
      browser::Json{{"c", parsed->changes}, {"n", parsed->length}, {"items", items}, {"values", parsed->values}}.dump();
  const auto again = browser::page_side::ParsePrefetchedItems(written);
  fuzz::Check(again && again->changes == parsed->changes && again->length == parsed->length &&
                  again->items == parsed->items && again->values == parsed->values,
              "written back, the answer reads differently");
  return 0;
}
