# What a build tree costs to compile and link: how much debug information the objects carry and
# which linker links them. Included by the top CMakeLists.txt before any target.
#
# PW_DEBUG_INFO: "none" (no debug information: the plain tree's default, which CI and the first
# command build), "lines" (line tables only, -g1: the default of the sanitizer and fuzz trees, so
# their reports still name files and lines), "full" (-g: for a debugger; set it by hand).
# The build type's optimisation stays as it is (RelWithDebInfo: -O2; the sanitizer trees: Debug).
if(PW_SANITIZE OR PW_TSAN OR PW_FUZZ)
  set(pw_debug_info_default lines)
else()
  set(pw_debug_info_default none)
endif()
set(PW_DEBUG_INFO ${pw_debug_info_default} CACHE STRING "Debug information: none, lines or full")
set_property(CACHE PW_DEBUG_INFO PROPERTY STRINGS none lines full)
if(PW_DEBUG_INFO STREQUAL "none")
  set(pw_debug_flag -g0)
elseif(PW_DEBUG_INFO STREQUAL "lines")
  set(pw_debug_flag -g1)
elseif(PW_DEBUG_INFO STREQUAL "full")
  set(pw_debug_flag -g)
else()
  message(FATAL_ERROR "PW_DEBUG_INFO is none, lines or full, not '${PW_DEBUG_INFO}'")
endif()
# The build types' own -g goes; the chosen level applies to every configuration.
foreach(lang C CXX)
  foreach(config DEBUG RELWITHDEBINFO)
    string(REGEX REPLACE "(^| )-g[0-9]*( |$)" " " CMAKE_${lang}_FLAGS_${config} "${CMAKE_${lang}_FLAGS_${config}}")
  endforeach()
endforeach()
add_compile_options(${pw_debug_flag})

# The linker: lld (scripts/deps.txt) when it is installed, else the compiler's default. PW_LINKER
# names another (for example bfd or mold) or "default".
find_program(PW_LLD ld.lld)
if(PW_LLD)
  set(pw_linker_default lld)
else()
  set(pw_linker_default default)
endif()
set(PW_LINKER ${pw_linker_default} CACHE STRING "Linker for -fuse-ld= (lld, bfd, gold, mold) or default")
if(NOT PW_LINKER STREQUAL "default")
  add_link_options(-fuse-ld=${PW_LINKER})
endif()

# Optimisation. The libraries and programs keep the build type's level: in the tree build/
# (RelWithDebInfo) -O2, the level of the binaries a person runs, which the tests and the
# benchmarks use too; in the Debug trees -O0. The tree of the ASan tests and the fuzz targets
# (PW_FUZZ, a Debug tree: assertions on) compiles them at -O1: the tests and the fixed fuzz runs
# spend their time in the libraries, which -O1 runs about twice as fast as -O0 under the
# sanitizers. The test programs' own code (GoogleTest cases, fixtures, mocks), most of a test
# program's compile time and little of its run time, compiles at -O0 in every tree, and shares a
# precompiled header (below).
if(PW_FUZZ AND CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_options(-O1)
endif()
function(pw_test_build_cost target)
  target_compile_options(${target} PRIVATE -O0)
  # The coverage instrumentation of the fuzz targets' libraries is of no use in a test's own code.
  if(PW_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
  # In the sanitizer tree a test's own code keeps AddressSanitizer and UndefinedBehaviorSanitizer's
  # checks but two: a check of every pointer for null and for alignment before each use, a fifth
  # of a test unit's compile time at -O0 (a batch of test_web 10.0 -> 8.2 CPU-s). A test that
  # dereferences a null pointer still stops with AddressSanitizer's report of the fault; the
  # libraries, and the fuzz targets that replay every input of outside data over them, keep both.
  if(PW_SANITIZE OR PW_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize=null,alignment)
  endif()
endfunction()

# Precompiled headers of the test programs in the clang trees (their code compiles at -O0, where
# reading the standard library, the JSON library and GoogleTest is about a third of each
# translation unit's time). One header is precompiled, by the first test program
# (PW_TEST_PCH_HOST), and the others reuse it: they share its options, and their own extra
# definitions do not touch those headers. gcc's trees have none: in the optimised tree code
# generation is most of the time, and at -O0 gcc's precompiled header made the test programs'
# units slower (1 302 step-seconds against 871 without it). Off: no precompiled header.
option(PW_TEST_PCH "Precompile the common headers of the test programs in the clang trees" ON)
set(PW_TEST_PCH_HOST test_platform)
function(pw_test_precompiled_headers target)
  if(NOT PW_TEST_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  if(target STREQUAL PW_TEST_PCH_HOST)
    # Without the source files' times in the header, ccache can take it from the cache.
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    target_precompile_headers(${target} PRIVATE
      <algorithm> <array> <atomic> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <deque>
      <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <span>
      <sstream> <stdexcept> <string> <string_view> <thread> <unordered_map> <utility> <vector>
      <nlohmann/json.hpp> <gtest/gtest.h>)
  else()
    target_precompile_headers(${target} REUSE_FROM ${PW_TEST_PCH_HOST})
  endif()
endfunction()

# Unity builds: a library's sources compiled in batches of PW_UNITY_BATCH files, each batch one
# translation unit, so the heavy headers are parsed once per batch rather than once per file.
# About half the compile time of a cold tree. Files that cannot share a batch with their
# neighbours (helpers of the same name in an anonymous namespace, types of internal linkage inside
# exported ones) are named in their folder's CMakeLists.txt: with pw_unity_group() those that can
# share a translation unit with each other, with pw_unity_alone() those that compile on their own.
# A file with compile options of its own compiles on its own with them.
#
# The batch files are written here, not by CMake's UNITY_BUILD, whose files include each source by
# its absolute path: ours include a source by its path below the top of the clone (the top is an
# include directory of every target) and a generated one by its path from the batch file, so a
# batch file, and what it compiles to, is the same in every clone of a commit and the compiler
# cache serves a clone elsewhere (scripts/ccache_env.sh). A batch file is written only when its
# text changed.
option(PW_UNITY_BUILD "Compile the libraries in batches (unity builds)" ON)
set(PW_UNITY_BATCH 8 CACHE STRING "Source files per unity batch")
# pw_unity(TARGET): the target's C++ files that are neither alone nor in a named group compile in
# batches of PW_UNITY_BATCH.
function(pw_unity target)
  if(PW_UNITY_BUILD)
    set_property(TARGET ${target} PROPERTY PW_UNITY_BATCH_SIZE ${PW_UNITY_BATCH})
    pw_unity_defer(${target})
  endif()
endfunction()
# pw_unity_group(TARGET GROUP FILE...): files of TARGET that share one translation unit outside
# the batches (they clash with a neighbour in a batch, not with each other). In a target without
# pw_unity(), a file in no group compiles on its own.
function(pw_unity_group target group)
  if(PW_UNITY_BUILD)
    set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTIES PW_UNITY_GROUP ${group})
    pw_unity_defer(${target})
  endif()
endfunction()
function(pw_unity_alone)
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTIES PW_UNITY_ALONE ON)
endfunction()
# The batches and groups are made once the whole tree is read (every source of the target known),
# by one deferred call per target. (A deferred call's arguments are read when it runs: EVAL puts
# the values in now.)
function(pw_unity_defer target)
  get_property(deferred TARGET ${target} PROPERTY PW_UNITY_DEFERRED)
  if(NOT deferred)
    set_property(TARGET ${target} PROPERTY PW_UNITY_DEFERRED ON)
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL pw_unity_write [[${target}]])")
  endif()
endfunction()
# Puts the target's C++ files, in the target's order, into their named groups and (with pw_unity())
# the others into batches; writes each translation unit of two files or more below
# build/unity/TARGET/ and compiles it in place of its files.
function(pw_unity_write target)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(size ${target} PW_UNITY_BATCH_SIZE)
  set(out ${CMAKE_BINARY_DIR}/unity/${target})
  set(groups "")
  set(batch 0)
  set(count 0)
  foreach(src ${srcs})
    if(src MATCHES "^\\$<" OR NOT src MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE ${src})
      set(src ${dir}/${src})
    endif()
    get_source_file_property(alone ${src} DIRECTORY ${dir} PW_UNITY_ALONE)
    foreach(own COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(value ${src} DIRECTORY ${dir} ${own})
      if(value)
        set(alone ON)
      endif()
    endforeach()
    if(alone)
      continue()
    endif()
    get_source_file_property(group ${src} DIRECTORY ${dir} PW_UNITY_GROUP)
    if(NOT group)
      if(NOT size)
        continue()
      endif()
      set(group batch_${batch})
      math(EXPR count "${count} + 1")
      if(count EQUAL size)
        math(EXPR batch "${batch} + 1")
        set(count 0)
      endif()
    endif()
    string(FIND "${src}" "${CMAKE_BINARY_DIR}/" in_tree)
    if(in_tree EQUAL 0)
      file(RELATIVE_PATH shown ${out} ${src})
    else()
      file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${src})
    endif()
    list(APPEND groups ${group})
    list(APPEND members_${group} ${src})
    string(APPEND text_${group} "#include \"${shown}\"\n")
  endforeach()
  list(REMOVE_DUPLICATES groups)
  foreach(group IN LISTS groups)
    list(LENGTH members_${group} files)
    if(files LESS 2)
      continue()
    endif()
    set(unit ${out}/${group}.cxx)
    set(text "// The files of ${target}'s ${group}, one translation unit (cmake/build_cost.cmake).\n${text_${group}}")
    set(old "")
    if(EXISTS ${unit})
      file(READ ${unit} old)
    endif()
    if(NOT old STREQUAL text)
      file(WRITE ${unit} "${text}")
    endif()
    set_source_files_properties(${members_${group}} DIRECTORY ${dir} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE ${unit})
  endforeach()
endfunction()
