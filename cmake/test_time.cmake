# How long CTest lets a test run (its TIMEOUT): a hang detector far above the test's time on a
# loaded machine, never a judge of speed. Each test's limit is written for the plain tree
# (pw_test_timeout); a sanitizer tree runs every command several times slower, so there the limit
# is PW_TEST_TIME_SCALE times as long. Measured on 8 processors: the host suite's parts took 15-32 s
# each in the plain tree at a load average of 13-17, 200-310 s under AddressSanitizer at 20-29 and
# 330-400 s under ThreadSanitizer at 30-45; the engine tests' "checkpoints_engine" 130 s plain and
# 390 s under AddressSanitizer at 18-22. Included by the top CMakeLists.txt before the tests.
if(PW_SANITIZE OR PW_TSAN OR PW_FUZZ)
  set(PW_TEST_TIME_SCALE 3)
else()
  set(PW_TEST_TIME_SCALE 1)
endif()

# Sets the TIMEOUT of `test` to `seconds` in the plain tree, scaled in a sanitizer tree.
function(pw_test_timeout test seconds)
  math(EXPR scaled "${seconds} * ${PW_TEST_TIME_SCALE}")
  set_tests_properties(${test} PROPERTIES TIMEOUT ${scaled})
endfunction()
