/*
 * Splices statements into a function's source text by plain search, without parsing JavaScript.
 */
#include "browser/page_side/page_functions.h"

#include <stdexcept>

namespace pw::browser::page_side {

std::string WithStatements(std::string_view function, std::string_view statements) {
  // Parameters must hold no brace: in "function(a = {}) {" the default's would match first.
  const std::size_t body = function.find('{');
  if (body == std::string_view::npos) throw std::invalid_argument("A page-side function has no body");
  std::string text(function.substr(0, body + 1));
  text.append("\n").append(statements).append(function.substr(body + 1));
  return text;
}

}  // namespace pw::browser::page_side
