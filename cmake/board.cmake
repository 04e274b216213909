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

# The stage depends on what it holds: the suite's installed programs
# (ombrisca_install_program lists them) and the installed files that a
# target generates (made to depend where they are made). A board test may
# also run other executables of the build tree (entry points, stand-ins,
# probes): it waits for every executable of the build but the board tests
# themselves, through board_test_tools. board_run is what a board needs to
# run the suite by hand (`bash dev.sh run`): the stage and boardsim with its
# preload, no test. Collected when the whole project is known.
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
  get_property(installed GLOBAL PROPERTY OMBRISCA_INSTALLED_PROGRAMS)
  foreach(t IN LISTS installed)
    add_dependencies(board_stage ${t})
  endforeach()
  _board_collect_executables("${CMAKE_SOURCE_DIR}" all)
  get_property(board_tests GLOBAL PROPERTY BOARD_TEST_TARGETS)
  foreach(t IN LISTS all)
    if(NOT t IN_LIST board_tests AND NOT t STREQUAL "boardsim")
      add_dependencies(board_test_tools ${t})
    endif()
  endforeach()
  if(TARGET boardsim)
    add_dependencies(board_run boardsim)
  endif()
endfunction()

if(NOT TARGET board_stage)
  add_custom_target(board_stage ALL
    COMMAND "${CMAKE_COMMAND}" "-DBUILD_DIR=${CMAKE_BINARY_DIR}" "-DSTAGE=${BOARD_STAGE_DIR}"
            -P "${_board_stage_script}"
    COMMENT "Laying out the suite in ${BOARD_STAGE_DIR} for the boards"
    VERBATIM)
  add_custom_target(board_test_tools)
  add_custom_target(board_run)
  add_dependencies(board_run board_stage)
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _board_stage_depends)
endif()

# add_board_test(NAME TARGET [BOARD file...] [SET line...] [ARCH_NATIVE_ONLY]
#                [TIMEOUT seconds] [LABELS label])
#
# Runs the GoogleTest executable TARGET on a board, each test case on a board
# of its own: the suite's install tree at /opt/tovrin/ombrisca, the build
# tree read-only at its own path. BOARD names description files (applied in
# order), SET adds description lines after them ("port sp1 loopback"),
# LABELS a ctest label ("slow" for a test over a minute). TARGET gets the
# client library.
# The tests are named NAME.Suite.Case.
# Whether board tests defined in the current source directory are built and
# run in this build (OMBRISCA_BOARD_TEST_DIRS).
function(_board_tests_kept out)
  set(kept TRUE)
  if(OMBRISCA_BOARD_TEST_DIRS)
    file(RELATIVE_PATH here "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    set(kept FALSE)
    foreach(dir IN LISTS OMBRISCA_BOARD_TEST_DIRS)
      if(here STREQUAL dir OR here MATCHES "^${dir}/")
        set(kept TRUE)
      endif()
    endforeach()
  endif()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# _board_runner(OUT TARGET NATIVE_ONLY BOARD_FILES LINE...): the command that
# runs TARGET on a board described by BOARD_FILES (a list, applied in order;
# may be empty) and then the lines; empty when this build cannot run it (a
# native-only test in the cross build, or no native boardsim for it).
function(_board_runner out target native_only board_files)
  set(runner "")
  if(CMAKE_CROSSCOMPILING)
    if(native_only)
      set(${out} "" PARENT_SCOPE)
      return()
    endif()
    if(NOT BOARDSIM_HOST_DIR)
      message(WARNING "${target}: no BOARDSIM_HOST_DIR, its board tests are left out")
      set(${out} "" PARENT_SCOPE)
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
  foreach(file IN LISTS board_files)
    get_filename_component(board_file "${file}" ABSOLUTE)
    list(APPEND runner --board "${board_file}")
  endforeach()
  foreach(line IN LISTS ARGN)
    list(APPEND runner --set "${line}")
  endforeach()
  list(APPEND runner --)
  set(${out} "${runner}" PARENT_SCOPE)
endfunction()

function(add_board_test name target)
  cmake_parse_arguments(B "ARCH_NATIVE_ONLY" "TIMEOUT;LABELS" "BOARD;SET" ${ARGN})
  if(NOT OMBRISCA_TESTS)
    return()
  endif()
  if(NOT B_TIMEOUT)
    set(B_TIMEOUT 600)
  endif()
  target_link_libraries(${target} PRIVATE boardsim_client)
  ombrisca_test_compile(${target})
  set_property(GLOBAL APPEND PROPERTY BOARD_TEST_TARGETS ${target})
  add_dependencies(${target} board_stage board_test_tools)

  _board_tests_kept(kept)
  if(NOT kept)
    set_property(TARGET ${target} PROPERTY EXCLUDE_FROM_ALL ON)
    return()
  endif()

  _board_runner(runner ${target} "${B_ARCH_NATIVE_ONLY}" "${B_BOARD}" ${B_SET})
  if(NOT runner)
    return()
  endif()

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

# add_fault_table(NAME TABLE [TIMEOUT seconds])
#
# A program group's fault table (sim/client/fault_table.h has the format):
# one test per row, NAME.ROW, each on a board of its own described by the
# row's board lines, run by fault_runner over a copy of the table in the
# build tree (the boards see the build tree, not the sources).
function(add_fault_table name table)
  cmake_parse_arguments(F "" "TIMEOUT" "" ${ARGN})
  if(NOT OMBRISCA_TESTS)
    return()
  endif()
  _board_tests_kept(kept)
  if(NOT kept)
    return()
  endif()
  if(NOT F_TIMEOUT)
    set(F_TIMEOUT 600)
  endif()
  get_filename_component(table "${table}" ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${table}")
  set(copy "${CMAKE_CURRENT_BINARY_DIR}/${name}.table")
  configure_file("${table}" "${copy}" COPYONLY)

  file(READ "${table}" text)
  # Board lines are separated by ';', which is also CMake's list separator:
  # hide it while the text is cut into lines and fields.
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    string(REPLACE "|" ";" fields "${line}")
    list(GET fields 0 row)
    list(GET fields 1 board)
    string(STRIP "${row}" row)
    string(REPLACE "<semicolon>" ";" board "${board}")
    set(board_lines "")
    foreach(l IN LISTS board)
      string(STRIP "${l}" l)
      if(NOT l STREQUAL "")
        list(APPEND board_lines "${l}")
      endif()
    endforeach()
    _board_runner(runner fault_runner FALSE "" ${board_lines})
    if(NOT runner)
      return()
    endif()
    add_test(NAME "${name}.${row}" COMMAND ${runner} "$<TARGET_FILE:fault_runner>" "${copy}" "${row}")
    set_tests_properties("${name}.${row}" PROPERTIES TIMEOUT ${F_TIMEOUT})
  endforeach()
endfunction()
