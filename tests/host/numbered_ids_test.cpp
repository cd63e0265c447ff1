#include "host/browsers/numbered_ids.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>

namespace pw::host {
namespace {

TEST(NumberedIdTable, ReadsOnlyThePageSidesFormAsANumber) {
  struct Case {
    const char* id;
    std::optional<std::size_t> number;
  } cases[] = {
      {"pw1", 1},   {"pw0", 0},   {"pw123456789", 123456789},
      {"pw01", {}}, {"pw", {}},   {"pw1234567890", {}},
      {"pwx", {}},  {"pw1a", {}}, {"Pw1", {}},
      {"p1", {}},   {"", {}},     {"pw-1", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberedIdTable<int>::NumberOf(c.id), c.number) << c.id;
}

// A random session of keeps, erases, look-ups and clears, with identifiers of every form (the
// page side's, far numbers, others), answers what a plain map answers at every step.
TEST(NumberedIdTable, AnswersAsAPlainMapThroughARandomSession) {
  std::mt19937 random(20261213);
  const auto someId = [&]() -> std::string {
    switch (random() % 6) {
      case 0: return "pw" + std::to_string(random() % 64);              // dense, the usual
      case 1: return "pw" + std::to_string(random() % 9000);            // beyond the first span at times
      case 2: return "pw" + std::to_string(100000000 + random() % 16);  // a counter moved far
      case 3: return "pw0" + std::to_string(random() % 8);              // a leading zero: text
      case 4: return std::string("id") + std::to_string(random() % 8);  // another form
      default: return "pw" + std::to_string(4000 + random() % 200);     // about the span's end
    }
  };
  NumberedIdTable<int> table;
  std::unordered_map<std::string, int> plain;
  for (int step = 0; step < 200000; ++step) {
    const std::string id = someId();
    const unsigned what = random() % 100;
    if (what < 45) {
      const int value = static_cast<int>(random());
      EXPECT_EQ(table.Keep(id, value), value);
      plain[id] = value;
    } else if (what < 70) {
      EXPECT_EQ(table.Erase(id), plain.erase(id) > 0) << id;
    } else if (what < 99 || step % 1000 != 0) {
      const int* found = table.Find(id);
      auto it = plain.find(id);
      ASSERT_EQ(found != nullptr, it != plain.end()) << id << " at step " << step;
      if (found) {
        EXPECT_EQ(*found, it->second) << id;
      }
    } else {
      table.Clear();
      plain.clear();
    }
    ASSERT_EQ(table.Size(), plain.size()) << "at step " << step;
  }
  for (const auto& [id, value] : plain) {
    const int* found = table.Find(id);
    ASSERT_NE(found, nullptr) << id;
    EXPECT_EQ(*found, value);
  }
}

// The vector grows with the entries kept, not with the largest number a page names: a counter
// moved to a billion lands in the map, and a long run of the usual form stays found.
TEST(NumberedIdTable, KeepsAFarNumberAndALongRunAlike) {
  NumberedIdTable<std::string> table;
  table.Keep("pw999999999", "far");
  for (int i = 1; i <= 50000; ++i) table.Keep("pw" + std::to_string(i), std::to_string(i));
  EXPECT_EQ(table.Size(), 50001u);
  ASSERT_NE(table.Find("pw999999999"), nullptr);
  EXPECT_EQ(*table.Find("pw999999999"), "far");
  for (int i = 1; i <= 50000; i += 997) {
    ASSERT_NE(table.Find("pw" + std::to_string(i)), nullptr) << i;
    EXPECT_EQ(*table.Find("pw" + std::to_string(i)), std::to_string(i));
  }
  EXPECT_TRUE(table.Erase("pw999999999"));
  EXPECT_EQ(table.Find("pw999999999"), nullptr);
  table.Clear();
  EXPECT_EQ(table.Size(), 0u);
  EXPECT_EQ(table.Find("pw1"), nullptr);
}

}  // namespace
}  // namespace pw::host
