# The replay of a libFuzzer target under CTest (the sanitizer tree, PW_FUZZ): runs TARGET once on
# every file below the folders CORPUS and REGRESSIONS (names starting with "." are skipped), sorted
# by name, as the replay driver of the other trees does. libFuzzer given files by name runs each
# once and stops at the first fault.
#   cmake -DTARGET=fuzz_NAME -DCORPUS=corpus/NAME -DREGRESSIONS=regressions/NAME -P replay_inputs.cmake
set(inputs)
foreach(dir "${CORPUS}" "${REGRESSIONS}")
  if(IS_DIRECTORY ${dir})
    file(GLOB_RECURSE found LIST_DIRECTORIES false ${dir}/*)
    foreach(file ${found})
      get_filename_component(leaf ${file} NAME)
      if(NOT leaf MATCHES "^\\.")
        list(APPEND inputs ${file})
      endif()
    endforeach()
  endif()
endforeach()
if(NOT inputs)
  message(FATAL_ERROR "replay: no input files in ${CORPUS} or ${REGRESSIONS}")
endif()
list(SORT inputs)
list(LENGTH inputs count)
execute_process(COMMAND ${TARGET} -timeout=60 -rss_limit_mb=2048 ${inputs} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "replay: ${TARGET} failed (${status}) on one of ${count} inputs")
endif()
message(STATUS "replay: ${count} inputs, no fault")
