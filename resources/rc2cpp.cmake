# Compiles a resource script (see resources/pwOpenApps2.rc) into a C++ file that defines
# `const pw::ResourceTable& <FUNCTION>()`.
#   cmake -DINPUT=file.rc -DOUTPUT=file.cpp -DFUNCTION=Name -P rc2cpp.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${INPUT} lines ENCODING UTF-8)
# A text is printable ASCII in which a backslash only escapes a quote or another backslash;
# identifiers and bitmap names appear once, and a bitmap has at least one pixel.
set(strings "")
set(bitmaps "")
set(cursors "")
set(ids "")
set(names "")
set(pixel_arrays "")
set(n 0)
# A bitmap that carries its pixels: "PIXELS <name> <width> <height> <key>=0xRRGGBB..." followed
# by exactly <height> lines ROW "<width keys>"; each key is one character.
set(pixels_name "")
macro(finish_pixels)
  if(NOT pixels_name STREQUAL "")
    if(NOT pixels_rows EQUAL pixels_height)
      message(FATAL_ERROR "${INPUT}: bitmap ${pixels_name} has ${pixels_rows} rows, not ${pixels_height}")
    endif()
    string(APPEND pixel_arrays "const std::uint32_t kPixels_${pixels_name}[] = {${pixels_values}};\n")
    string(APPEND bitmaps "    {\"${pixels_name}\", ${pixels_width}, ${pixels_height}, 0u, 0u, 0u, kPixels_${pixels_name}},\n")
    set(pixels_name "")
  endif()
endmacro()
foreach(line IN LISTS lines)
  math(EXPR n "${n} + 1")
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^//")
    continue()
  elseif(line MATCHES "^ROW[ \t]+\"([^\"]*)\"$")
    set(row "${CMAKE_MATCH_1}")
    if(pixels_name STREQUAL "")
      message(FATAL_ERROR "${INPUT}:${n}: a ROW outside a PIXELS bitmap")
    endif()
    string(LENGTH "${row}" length)
    if(NOT length EQUAL pixels_width)
      message(FATAL_ERROR "${INPUT}:${n}: the row has ${length} keys, not ${pixels_width}")
    endif()
    math(EXPR last "${length} - 1")
    foreach(i RANGE ${last})
      string(SUBSTRING "${row}" ${i} 1 key)
      string(HEX "${key}" hex)
      if(NOT DEFINED pixels_key_${hex})
        message(FATAL_ERROR "${INPUT}:${n}: key \"${key}\" has no colour")
      endif()
      string(APPEND pixels_values "${pixels_key_${hex}}u,")
    endforeach()
    math(EXPR pixels_rows "${pixels_rows} + 1")
    continue()
  endif()
  finish_pixels()
  if(line MATCHES "^PIXELS[ \t]+([A-Za-z0-9_]+)[ \t]+([0-9]+)[ \t]+([0-9]+)[ \t]+(.+)$")
    if(CMAKE_MATCH_1 IN_LIST names)
      message(FATAL_ERROR "${INPUT}:${n}: bitmap ${CMAKE_MATCH_1} is defined twice")
    endif()
    if(CMAKE_MATCH_2 EQUAL 0 OR CMAKE_MATCH_3 EQUAL 0)
      message(FATAL_ERROR "${INPUT}:${n}: bitmap ${CMAKE_MATCH_1} has no pixels")
    endif()
    list(APPEND names ${CMAKE_MATCH_1})
    set(pixels_name ${CMAKE_MATCH_1})
    set(pixels_width ${CMAKE_MATCH_2})
    set(pixels_height ${CMAKE_MATCH_3})
    set(pixels_rows 0)
    set(pixels_values "")
    foreach(v IN LISTS pixels_key_vars)
      unset(${v})
    endforeach()
    set(pixels_key_vars "")
    string(REGEX MATCHALL "[^ \t]+" keys "${CMAKE_MATCH_4}")
    foreach(k IN LISTS keys)
      if(NOT k MATCHES "^(.)=(0x[0-9A-Fa-f]+)$")
        message(FATAL_ERROR "${INPUT}:${n}: not a key and colour: ${k}")
      endif()
      string(HEX "${CMAKE_MATCH_1}" hex)
      set(pixels_key_${hex} ${CMAKE_MATCH_2})
      list(APPEND pixels_key_vars pixels_key_${hex})
    endforeach()
  elseif(line MATCHES "^STRING[ \t]+([0-9]+)[ \t]+\"(.*)\"$")
    set(id ${CMAKE_MATCH_1})
    set(text "${CMAKE_MATCH_2}")
    string(REGEX REPLACE "\\\\[\\\\\"]" "" plain "${text}")
    if(plain MATCHES "[\"\\\\]" OR plain MATCHES "[^ -~]")
      message(FATAL_ERROR "${INPUT}:${n}: the text may hold printable ASCII, \\\" and \\\\ only: ${line}")
    endif()
    if(id IN_LIST ids)
      message(FATAL_ERROR "${INPUT}:${n}: string ${id} is defined twice")
    endif()
    list(APPEND ids ${id})
    string(APPEND strings "    {${id}u, u\"${text}\"},\n")
  elseif(line MATCHES "^BITMAP[ \t]+([A-Za-z0-9_]+)[ \t]+([0-9]+)[ \t]+([0-9]+)[ \t]+(0x[0-9A-Fa-f]+)[ \t]+(0x[0-9A-Fa-f]+)[ \t]+(0x[0-9A-Fa-f]+)$")
    if(CMAKE_MATCH_1 IN_LIST names)
      message(FATAL_ERROR "${INPUT}:${n}: bitmap ${CMAKE_MATCH_1} is defined twice")
    endif()
    if(CMAKE_MATCH_2 EQUAL 0 OR CMAKE_MATCH_3 EQUAL 0)
      message(FATAL_ERROR "${INPUT}:${n}: bitmap ${CMAKE_MATCH_1} has no pixels")
    endif()
    list(APPEND names ${CMAKE_MATCH_1})
    string(APPEND bitmaps "    {\"${CMAKE_MATCH_1}\", ${CMAKE_MATCH_2}, ${CMAKE_MATCH_3}, ${CMAKE_MATCH_4}u, ${CMAKE_MATCH_5}u, ${CMAKE_MATCH_6}u, nullptr},\n")
  elseif(line MATCHES "^CURSOR[ \t]+([A-Za-z0-9_]+)[ \t]+([0-9]+)[ \t]+([0-9]+)$")
    if(CMAKE_MATCH_1 IN_LIST names)
      message(FATAL_ERROR "${INPUT}:${n}: resource ${CMAKE_MATCH_1} is defined twice")
    endif()
    list(APPEND names ${CMAKE_MATCH_1})
    string(APPEND cursors "    {\"${CMAKE_MATCH_1}\", ${CMAKE_MATCH_2}, ${CMAKE_MATCH_3}},\n")
  else()
    message(FATAL_ERROR "${INPUT}:${n}: not a resource entry: ${line}")
  endif()
endforeach()
finish_pixels()
# The script is named by its path below the top of the clone when it is there, so the file is the
# same in every clone (the compiler cache serves another clone).
get_filename_component(top ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
file(RELATIVE_PATH shown ${top} ${INPUT})
if(shown MATCHES "^\\.\\./")
  set(shown ${INPUT})
endif()
file(WRITE ${OUTPUT}.tmp "// Generated from ${shown} by rc2cpp.cmake; do not edit.
#include \"platform/ui/resources.h\"

#include <iterator>

namespace pw {

namespace {
${pixel_arrays}const StringResource kStrings[] = {
${strings}};
const BitmapResource kBitmaps[] = {
${bitmaps}};
// The last entry only keeps the array from being empty.
const CursorResource kCursors[] = {
${cursors}    {nullptr, 0, 0}};
const ResourceTable kTable{kStrings, kBitmaps, {kCursors, std::size(kCursors) - 1}};
}  // namespace

const ResourceTable& ${FUNCTION}() { return kTable; }

}  // namespace pw
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
