# Writes the keyword lists of the built-in language definitions (keywords/NAME.txt, a word a line,
# in the order they are added) as the C++ source of their functions (builtin_definitions.h):
# constant tables of views, copied into each list on first use.
# cmake -DDIR=<keywords folder> -DOUTPUT=<file.cpp> -P keywords.cmake
set(lists common:Common pascal:Pascal cpp:Cpp csharp:CSharp java:Java basic:Basic fsharp:FSharp
          cobol:Cobol fortran:Fortran assembler:Assembler)
set(code "// Generated from editor/highlight/keywords/*.txt by keywords.cmake: edit those files.\n")
string(APPEND code "#include \"editor/highlight/builtin_definitions.h\"\n\n#include <iterator>\n#include <string_view>\n\n")
string(APPEND code "namespace pw::editor {\n")
foreach(entry IN LISTS lists)
  string(REPLACE ":" ";" pair ${entry})
  list(GET pair 0 file)
  list(GET pair 1 name)
  file(STRINGS ${DIR}/${file}.txt words)
  string(APPEND code "\nconst std::vector<WideString>& ${name}Keywords() {\n  static constexpr std::u16string_view kWords[] = {\n")
  foreach(word IN LISTS words)
    if(NOT word MATCHES "^[!-~]+$" OR word MATCHES "[\"\\\\]")
      message(FATAL_ERROR "${file}.txt: \"${word}\" is not a keyword (printable ASCII, no quote or backslash)")
    endif()
    string(APPEND code "      u\"${word}\",\n")
  endforeach()
  string(APPEND code "  };\n  static const std::vector<WideString> words(std::begin(kWords), std::end(kWords));\n  return words;\n}\n")
endforeach()
string(APPEND code "\n}  // namespace pw::editor\n")
file(WRITE ${OUTPUT} "${code}")
