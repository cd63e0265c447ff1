// The page-side helpers' texts and their arguments (browser/page_side/helper_texts.h).
#include "browser/page_side/helper_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pw::browser::page_side {
namespace {

// Identifiers go to the page as runs of numbered ones and texts for the others, in their order;
// only an identifier the page could have written from its number is folded into a run.
TEST(PrefetchedItems, IdentifiersAskedForGoAsRuns) {
  const struct {
    std::vector<std::string> ids;
    const char* runs;
  } cases[] = {
      {{}, "[]"},
      {{"pw7"}, "[[7,1]]"},
      {{"pw7", "pw8", "pw9", "pw11", "pw12"}, "[[7,3],[11,2]]"},
      {{"pw9", "pw8", "pw8"}, "[[9,1],[8,1],[8,1]]"},              // down, or the same again: no run
      {{"pw1", "pwf2", "pw2", "pw3"}, R"([[1,1],"pwf2",[2,2]])"},  // a frame's own breaks a run
      {{"pw01", "pw0", "pw", "x", "PW3", "pw3a", "pw-3"}, R"(["pw01","pw0","pw","x","PW3","pw3a","pw-3"])"},
      {{"pw999999999999999", "pw1000000000000000", "pw1000000000000001"},
       R"([[999999999999999,1],"pw1000000000000000","pw1000000000000001"])"},  // beyond 10^15: texts
      {{"pw99999999999999999999"}, R"(["pw99999999999999999999"])"},
  };
  for (const auto& c : cases) {
    const Json runs = IdentifierRuns(c.ids);
    EXPECT_EQ(runs.dump(), c.runs);
    // Read back as the page reads them, the same identifiers in the same order.
    std::vector<std::string> back;
    for (const auto& run : runs) {
      if (run.is_string()) {
        back.push_back(run.get<std::string>());
        continue;
      }
      for (std::uint64_t k = 0; k < run[1].get<std::uint64_t>(); ++k)
        back.push_back("pw" + std::to_string(run[0].get<std::uint64_t>() + k));
    }
    EXPECT_EQ(back, c.ids) << c.runs;
  }
}

}  // namespace
}  // namespace pw::browser::page_side
