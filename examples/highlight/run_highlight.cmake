# Highlights one example: pwhost editor highlight --scheme SCHEME FILE, and compares the output
# (a run a line: line, first column, length, style) with SCHEME.expected.
# cmake -DPWHOST=... -DDIR=... -DSCHEME=... -DFILE=... -P run_highlight.cmake
execute_process(COMMAND ${PWHOST} editor highlight --scheme ${SCHEME} ${DIR}/${FILE}
                OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "${FILE}: pwhost exited with ${code}: ${errors}")
endif()
file(READ ${DIR}/${SCHEME}.expected expected)
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "${FILE}: the ${SCHEME} scheme styled it as\n${output}\ninstead of\n${expected}")
endif()
