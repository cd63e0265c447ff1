// How the browser client and the page side compose a page-side function of their .js files (each
// a whole unit: a function that names what it takes and gives): a unit's text with the units and
// statements it is given (what its own file calls but does not define) put at the start of its
// body, each given unit bound to the name its file calls it by.
#pragma once

#include <string>
#include <string_view>

namespace pw::browser {

// The text of a page-side function (its first "{" opens its body) with `statements` put at the start
// of its body. Throws std::invalid_argument for a text without a body. Both leave out the comment
// lines a unit opens with (what it does, takes and gives: for its file's readers, not sent to the
// page with every call).
std::string WithStatements(std::string_view function, std::string_view statements);

// The statement that gives a unit (a function's text) to the function it is put into, under the
// name that function calls it by: "const NAME = (UNIT);".
std::string Given(std::string_view name, std::string_view unit);

}  // namespace pw::browser
