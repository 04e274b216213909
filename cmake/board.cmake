# Board tests: GoogleTest executables that run inside a simulated controller
# (sim/board, boardsim), natively or, in the cross build, under --arch ppc
# with the native build's boardsim (BOARDSIM_HOST_DIR).

set(BOARDSIM_HOST_DIR "" CACHE PATH
    "The native build's sim directory (holding boardsim) for the cross build's board tests")

# Which board tests a build builds and runs: the source directories (below
# the top, e.g. "shell;lib") whose board tests count; empty: every one. A
# board test left out stays a target of its own, built only when named.
set(OMBRISCA_BOARD_TEST_DIRS "" CACHE STRING
    "Source directories whose board tests are built and run (empty: all)")

# The suite laid out as on a controller (what `cmake --install` gives), for
# the boards' /opt/tovrin/ombrisca: a link to the newest stage, swapped in
# whole by each build (board_stage.cmake) so that a running board keeps its
# suite.
set(BOARD_STAGE_DIR "${CMAKE_BINARY_DIR}/stage")
set(_board_stage_script "${CMAKE_CURRENT_LIST_DIR}/board_stage.cmake")

# The stage depends on every executable of the build but the board tests
# themselves (which depend on the stage): collected when the whole project
# is known.
function(_board_collect_executables dir out)
  set(found "")
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _board_collect_executables("${sub}" sub_found)
    list(APPEND found ${sub_found})
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(_board_stage_depends)
  _board_collect_executables("${CMAKE_SOURCE_DIR}" all)
  get_property(board_tests GLOBAL PROPERTY BOARD_TEST_TARGETS)
  foreach(t IN LISTS all)
    if(NOT t IN_LIST board_tests AND NOT t STREQUAL "boardsim")
      add_dependencies(board_stage ${t})
    endif()
  endforeach()
endfunction()

if(NOT TARGET board_stage)
  add_custom_target(board_stage ALL
    COMMAND "${CMAKE_COMMAND}" "-DBUILD_DIR=${CMAKE_BINARY_DIR}" "-DSTAGE=${BOARD_STAGE_DIR}"
            -P "${_board_stage_script}"
    COMMENT "Laying out the suite in ${BOARD_STAGE_DIR} for the boards"
    VERBATIM)
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _board_stage_depends)
endif()

# add_board_test(NAME TARGET [BOARD file] [SET line...] [ARCH_NATIVE_ONLY]
#                [TIMEOUT seconds] [LABELS label])
#
# Runs the GoogleTest executable TARGET on a board, each test case on a board
# of its own: the suite's install tree at /opt/tovrin/ombrisca, the build
# tree read-only at its own path. BOARD names a description file, SET adds
# description lines ("port sp1 loopback"), LABELS a ctest label ("slow" for a
# test over a minute). TARGET gets the client library.
# The tests are named NAME.Suite.Case.
function(add_board_test name target)
  cmake_parse_arguments(B "ARCH_NATIVE_ONLY" "BOARD;TIMEOUT;LABELS" "SET" ${ARGN})
  if(NOT OMBRISCA_TESTS)
    return()
  endif()
  if(NOT B_TIMEOUT)
    set(B_TIMEOUT 600)
  endif()
  target_link_libraries(${target} PRIVATE boardsim_client)
  ombrisca_gtest_pch(${target})
  set_property(GLOBAL APPEND PROPERTY BOARD_TEST_TARGETS ${target})
  add_dependencies(${target} board_stage)

  if(OMBRISCA_BOARD_TEST_DIRS)
    file(RELATIVE_PATH here "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    set(kept FALSE)
    foreach(dir IN LISTS OMBRISCA_BOARD_TEST_DIRS)
      if(here STREQUAL dir OR here MATCHES "^${dir}/")
        set(kept TRUE)
      endif()
    endforeach()
    if(NOT kept)
      set_property(TARGET ${target} PROPERTY EXCLUDE_FROM_ALL ON)
      return()
    endif()
  endif()

  set(runner "")
  if(CMAKE_CROSSCOMPILING)
    if(B_ARCH_NATIVE_ONLY)
      return()
    endif()
    if(NOT BOARDSIM_HOST_DIR)
      message(WARNING "add_board_test(${name}): no BOARDSIM_HOST_DIR, the board test is left out")
      return()
    endif()
    list(APPEND runner "${BOARDSIM_HOST_DIR}/boardsim" --arch ppc
         --preload-ppc "$<TARGET_FILE:boardsim_preload>")
    add_dependencies(${target} boardsim_preload)
  else()
    list(APPEND runner "$<TARGET_FILE:boardsim>")
    add_dependencies(${target} boardsim)
  endif()
  list(APPEND runner --no-view --install "${BOARD_STAGE_DIR}" --ro "${CMAKE_BINARY_DIR}")
  if(B_BOARD)
    get_filename_component(board_file "${B_BOARD}" ABSOLUTE)
    list(APPEND runner --board "${board_file}")
  endif()
  foreach(line IN LISTS B_SET)
    list(APPEND runner --set "${line}")
  endforeach()
  list(APPEND runner --)

  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR "${runner}")
  set(properties TIMEOUT ${B_TIMEOUT})
  if(B_LABELS)
    list(APPEND properties LABELS ${B_LABELS})
  endif()
  # A slow test starts first in a parallel run (until ctest has timed the
  # tests itself), so that it does not alone set the run's end.
  if("slow" IN_LIST B_LABELS)
    list(APPEND properties COST 1000)
  endif()
  gtest_discover_tests(${target}
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 300
    PROPERTIES ${properties})
endfunction()
