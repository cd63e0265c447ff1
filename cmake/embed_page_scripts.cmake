# Writes a C++ header that holds JavaScript files as text, run at build time as
#   cmake -DOUTPUT=HEADER -DNAMESPACE=NS [-DCALLS=DESCRIPTION] -DFILES=A.js|B.js -P embed_page_scripts.cmake
# Each file NAME.js becomes `inline constexpr char kNameJs[]` (the name in CamelCase) holding the
# file's text unchanged. With CALLS, the wire vocabulary (member_calls.txt: lines "kind NAME VALUE
# what", "tag NAME LETTER what", "name NAME TEXT what", "lead NAME TEXT what" and "limit NAME NUMBER
# what", "#" a comment) becomes C++ constants in the namespace `calls` (kNAME for each kind,
# kTagNAME for each tag's letter, kTagMark the character that starts a tagged answer, kNameNAME for
# each name's text,
# kLeadNAME for each lead's text after U+0002, kLimitNAME for each limit) and the JavaScript
# statement kCallsJs that defines the same names for the page side: `kCall.NAME` (a kind's
# number), `kTag.NAME` (U+0001 and the letter), `kName.NAME` (the text), `kLead.NAME` (U+0002 and
# the text) and `kLimit.NAME` (the number), each a frozen object; and kPlainCallsJs, `kCall` and
# `kTag` alone as plain object literals, for a unit that runs in the page's own world and calls
# none of its built-ins (the page may have replaced Object.freeze).
cmake_minimum_required(VERSION 3.20)
string(REPLACE "|" ";" FILES "${FILES}")

function(camel_name file out)
  get_filename_component(base ${file} NAME_WE)
  string(REPLACE "_" ";" parts ${base})
  set(name "")
  foreach(part IN LISTS parts)
    string(SUBSTRING ${part} 0 1 first)
    string(TOUPPER ${first} first)
    string(SUBSTRING ${part} 1 -1 rest)
    string(APPEND name ${first}${rest})
  endforeach()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

set(text "// Generated at build time by cmake/embed_page_scripts.cmake: do not edit.\n#pragma once\n\n#include <cstddef>\n\n")
string(APPEND text "namespace ${NAMESPACE} {\n\n")
if(CALLS)
  file(STRINGS ${CALLS} lines)
  set(cpp "namespace calls {\n\n// The mark that starts a tagged answer of the member helpers.\ninline constexpr char kTagMark = '\\x01';\n")
  set(kinds "")
  set(tags "")
  set(names "")
  set(leads "")
  set(limits "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#" OR line MATCHES "^[ \t]*$")
      continue()
    endif()
    if(line MATCHES "^kind[ \t]+([A-Za-z]+)[ \t]+([0-9]+)[ \t]+(.*)$")
      string(APPEND cpp "// ${CMAKE_MATCH_3}\ninline constexpr int k${CMAKE_MATCH_1} = ${CMAKE_MATCH_2};\n")
      string(APPEND kinds "${CMAKE_MATCH_1}: ${CMAKE_MATCH_2}, ")
    elseif(line MATCHES "^tag[ \t]+([A-Za-z]+)[ \t]+([a-z])[ \t]+(.*)$")
      string(APPEND cpp "// ${CMAKE_MATCH_3}\ninline constexpr char kTag${CMAKE_MATCH_1} = '${CMAKE_MATCH_2}';\n")
      string(APPEND tags "${CMAKE_MATCH_1}: '\\u0001${CMAKE_MATCH_2}', ")
    elseif(line MATCHES "^name[ \t]+([A-Za-z]+)[ \t]+([A-Za-z_]+)[ \t]+(.*)$")
      string(APPEND cpp "// ${CMAKE_MATCH_3}\ninline constexpr char kName${CMAKE_MATCH_1}[] = \"${CMAKE_MATCH_2}\";\n")
      string(APPEND names "${CMAKE_MATCH_1}: '${CMAKE_MATCH_2}', ")
    elseif(line MATCHES "^lead[ \t]+([A-Za-z]+)[ \t]+([A-Za-z_:]+)[ \t]+(.*)$")
      string(APPEND cpp "// ${CMAKE_MATCH_3}\ninline constexpr char kLead${CMAKE_MATCH_1}[] = \"\\002${CMAKE_MATCH_2}\";\n")
      string(APPEND leads "${CMAKE_MATCH_1}: '\\u0002${CMAKE_MATCH_2}', ")
    elseif(line MATCHES "^limit[ \t]+([A-Za-z]+)[ \t]+([0-9]+)[ \t]+(.*)$")
      string(APPEND cpp "// ${CMAKE_MATCH_3}\ninline constexpr std::size_t kLimit${CMAKE_MATCH_1} = ${CMAKE_MATCH_2};\n")
      string(APPEND limits "${CMAKE_MATCH_1}: ${CMAKE_MATCH_2}, ")
    else()
      message(FATAL_ERROR "${CALLS}: a line of an unknown form: ${line}")
    endif()
  endforeach()
  string(APPEND cpp "// The same for the page side, as a statement of a page-side function.\n")
  string(APPEND cpp "inline constexpr char kCallsJs[] =\n    R\"pwjs(const kCall = Object.freeze({${kinds}}), kTag = Object.freeze({${tags}}),\n    kName = Object.freeze({${names}}), kLead = Object.freeze({${leads}}),\n    kLimit = Object.freeze({${limits}});\n)pwjs\";\n")
  string(APPEND cpp "// kCall and kTag as plain object literals, for a unit of the page's own world.\n")
  string(APPEND cpp "inline constexpr char kPlainCallsJs[] =\n    R\"pwjs(const kCall = {${kinds}}, kTag = {${tags}};\n)pwjs\";\n\n}  // namespace calls\n\n")
  string(APPEND text "${cpp}")
endif()
# Each file is named by its path below the top of the clone, so the header is the same in every
# clone (a unit that includes it compiles alike wherever the clone is, and the compiler cache
# serves another clone).
get_filename_component(top ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
foreach(file IN LISTS FILES)
  camel_name(${file} name)
  file(READ ${file} content)
  if(content MATCHES "\\)pwjs\"")
    message(FATAL_ERROR "${file} holds the text that ends its embedding")
  endif()
  file(RELATIVE_PATH shown ${top} ${file})
  string(APPEND text "// ${shown}\ninline constexpr char k${name}Js[] = R\"pwjs(${content})pwjs\";\n\n")
endforeach()
string(APPEND text "}  // namespace ${NAMESPACE}\n")
# Written only when it changed, so that what includes it is not built again for nothing.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${text}")
