# Replays one example: pwhost editor replay TEXT --script NAME.script --print [NAME.options, one
# argument a line] and compares the output with NAME.expected.
# cmake -DPWHOST=... -DDIR=... -DNAME=... -DTEXT=... -P run_example.cmake
set(arguments editor replay ${DIR}/${TEXT} --script ${DIR}/${NAME}.script --print)
if(EXISTS ${DIR}/${NAME}.options)
  file(STRINGS ${DIR}/${NAME}.options options)
  list(APPEND arguments ${options})
endif()
execute_process(COMMAND ${PWHOST} ${arguments} OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "${NAME}: pwhost exited with ${code}: ${errors}")
endif()
file(READ ${DIR}/${NAME}.expected expected)
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "${NAME}: the replay ended in\n${output}\ninstead of\n${expected}")
endif()
