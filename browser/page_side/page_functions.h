// How the page side composes a page-side function of its .js files: a function's text with the
// statements it is given (what its own file calls but does not define) put at the start of its body.
#pragma once

#include <string>
#include <string_view>

namespace pw::browser::page_side {

// The text of a page-side function (its first "{" opens its body) with `statements` put at the
// start of its body. Throws std::invalid_argument for a text without a body.
std::string WithStatements(std::string_view function, std::string_view statements);

}  // namespace pw::browser::page_side
