# What `bash dev.sh run` builds (the board_run target) holds no test: no
# GoogleTest executable and no benchmark, only the suite, its stage and
# boardsim. Read from the build's own commands, so nothing is built here.
#   cmake -DNINJA=... -DBUILD_DIR=... -P board_run_builds_no_test.cmake
execute_process(COMMAND "${NINJA}" -C "${BUILD_DIR}" -t commands board_run
                OUTPUT_VARIABLE commands ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ninja -t commands board_run: ${status} ${errors}")
endif()
# Not an empty answer passing for a clean one: boardsim itself is linked.
if(NOT commands MATCHES "-o sim/boardsim[ \n]")
  message(FATAL_ERROR "board_run does not link boardsim:\n${commands}")
endif()
string(REPLACE "\n" ";" lines "${commands}")
set(offending "")
foreach(line IN LISTS lines)
  # A test links GoogleTest; a test or benchmark executable is named so.
  if(line MATCHES "gtest|gmock|-o [^ ]*_(test|bench)( |$)")
    string(REGEX MATCH "-o [^ ]+" out "${line}")
    list(APPEND offending "${out}")
  endif()
endforeach()
if(offending)
  list(REMOVE_DUPLICATES offending)
  list(JOIN offending "\n  " shown)
  message(FATAL_ERROR "board_run builds tests:\n  ${shown}")
endif()
