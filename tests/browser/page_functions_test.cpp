// How a page script is composed of its units (browser/page_functions.h): the statements a unit is
// given go to the start of its body, a given unit is bound to its name, and neither sends the
// comment lines a unit opens with.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "browser/page_functions.h"

namespace pw::browser {
namespace {

TEST(PageFunctions, TheGivenGoesToTheStartOfTheBodyWithoutTheOpeningComment) {
  struct Case {
    const char* unit;
    const char* given;
    const char* gives;
  } cases[] = {
      {"function(a) { return a; }", "const x = 1;\n", "function(a) {\nconst x = 1;\n return a; }"},
      // The opening comment (with braces of its own) is left out; a comment in the body stays.
      {"// Gives {a: 1}.\n// Given: x.\nfunction() {\n  // x {\n  return x;\n}", "const x = 1;\n",
       "function() {\nconst x = 1;\n\n  // x {\n  return x;\n}"},
      {"  // indented\n\n// and after a blank line\nfunction() {}", "", "function() {\n}"},
      {"(a) => { return a; }", "const y = 2;\n", "(a) => {\nconst y = 2;\n return a; }"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithStatements(c.unit, c.given), c.gives) << c.unit;
  for (const char* bodiless : {"", "// only a comment {\n", "(a) => a"})
    EXPECT_THROW(WithStatements(bodiless, ""), std::invalid_argument) << bodiless;
}

TEST(PageFunctions, AGivenUnitIsBoundToItsName) {
  EXPECT_EQ(Given("byId", "// byId(i): the element.\n(i) => find(i)"), "const byId = ((i) => find(i));\n");
  EXPECT_EQ(Given("f", "function() {}"), "const f = (function() {});\n");
  EXPECT_EQ(Given("key", "\"__pwMember1\""), "const key = (\"__pwMember1\");\n");
}

}  // namespace
}  // namespace pw::browser
