#include "browser/page_functions.h"

#include <stdexcept>

namespace pw::browser {

std::string WithStatements(std::string_view function, std::string_view statements) {
  // The comment lines the unit opens with (what it does, takes and gives) may hold braces.
  std::size_t start = 0;
  while (true) {
    const std::size_t text = function.find_first_not_of(" \t\r\n", start);
    if (text == std::string_view::npos || function.substr(text, 2) != "//") break;
    start = function.find('\n', text);
    if (start == std::string_view::npos) start = function.size();
  }
  const std::size_t body = function.find('{', start);
  if (body == std::string_view::npos) throw std::invalid_argument("A page-side function has no body");
  std::string text(function.substr(0, body + 1));
  text.append("\n").append(statements).append(function.substr(body + 1));
  return text;
}

std::string Given(std::string_view name, std::string_view unit) {
  std::string text("const ");
  text.append(name).append(" = (").append(unit).append(");\n");
  return text;
}

}  // namespace pw::browser
