#include "browser/page_functions.h"

#include <stdexcept>

namespace pw::browser {

namespace {

// A unit's text without the comment lines it opens with (what it does, takes and gives: for its
// file's readers, not sent to the page with every call).
std::string_view WithoutOpeningComment(std::string_view unit) {
  std::size_t start = 0;
  while (true) {
    const std::size_t text = unit.find_first_not_of(" \t\r\n", start);
    if (text == std::string_view::npos) return {};
    if (unit.substr(text, 2) != "//") return unit.substr(text);
    start = unit.find('\n', text);
    if (start == std::string_view::npos) return {};
  }
}

}  // namespace

std::string WithStatements(std::string_view function, std::string_view statements) {
  function = WithoutOpeningComment(function);
  const std::size_t body = function.find('{');
  if (body == std::string_view::npos) throw std::invalid_argument("A page-side function has no body");
  std::string text(function.substr(0, body + 1));
  text.append("\n").append(statements).append(function.substr(body + 1));
  return text;
}

std::string Given(std::string_view name, std::string_view unit) {
  std::string text("const ");
  text.append(name).append(" = (").append(WithoutOpeningComment(unit)).append(");\n");
  return text;
}

}  // namespace pw::browser
