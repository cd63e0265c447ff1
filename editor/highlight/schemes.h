// The built-in schemes by name and the colours their styles take by role, as the editor's
// commands show them: a scheme's styles are named by role (String, Number, Comment, Keyword,
// Symbol, Preprocessor and the others), and each role listed has one colour (String blue, Number
// teal, Comment green, Keyword navy, Symbol maroon, Preprocessor olive); the others keep theirs.
#pragma once

#include <cstdint>
#include <string_view>

namespace pw::editor {

class TateHighLighter;

// The names of built-in definitions 0..10: empty pascal cpp csharp java basic cobol fortran asm
// fsharp script.
inline constexpr const char* kBuiltInSchemeNames[] = {"empty", "pascal",  "cpp", "csharp", "java",  "basic",
                                                      "cobol", "fortran", "asm", "fsharp", "script"};
// The kind of a scheme name; -1 for a name that is none of them.
std::int32_t BuiltInSchemeKind(std::string_view name);
// Gives the highlighter's styles their role's colour (red + green*256 + blue*65536).
void ColourStylesByRole(TateHighLighter& highlighter);

}  // namespace pw::editor
