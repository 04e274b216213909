# Lays out the suite for the boards (what `cmake --install` gives) and swaps
# it in whole, so that a board running meanwhile keeps the suite it started
# with, where deleting and installing again would empty it under the board:
#
#   cmake -DBUILD_DIR=<build tree> -DSTAGE=<build tree>/stage -P board_stage.cmake
#
# Each stage is a directory of its own in STAGE.d; STAGE is a link to the
# newest, replaced by a rename. A board holds a shared lock on its stage's
# boards.lock while it runs (boardsim --install), and an older stage is
# removed once nobody holds that lock.
cmake_minimum_required(VERSION 3.21)

if(NOT BUILD_DIR OR NOT STAGE)
  message(FATAL_ERROR "usage: cmake -DBUILD_DIR=DIR -DSTAGE=DIR -P board_stage.cmake")
endif()

get_filename_component(stage_name "${STAGE}" NAME)
set(stages "${STAGE}.d")
string(TIMESTAMP laid "%Y%m%d-%H%M%S")
string(RANDOM LENGTH 6 ALPHABET "0123456789abcdef" tag)
set(name "${laid}-${tag}")
set(new "${stages}/${name}")

file(MAKE_DIRECTORY "${stages}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${new}"
                RESULT_VARIABLE installed)
if(NOT installed EQUAL 0)
  file(REMOVE_RECURSE "${new}")
  message(FATAL_ERROR "installing into ${new} failed: ${installed}")
endif()
file(TOUCH "${new}/boards.lock")

# A stage laid out as a plain directory (before stages were swapped in).
if(EXISTS "${STAGE}" AND NOT IS_SYMLINK "${STAGE}")
  file(REMOVE_RECURSE "${STAGE}")
endif()
file(REMOVE "${STAGE}.new")
file(CREATE_LINK "${stage_name}.d/${name}" "${STAGE}.new" SYMBOLIC)
file(RENAME "${STAGE}.new" "${STAGE}")

file(GLOB older LIST_DIRECTORIES true "${stages}/*")
foreach(dir IN LISTS older)
  if(dir STREQUAL new)
    continue()
  endif()
  # Held until this script ends (a script has no narrower guard).
  file(LOCK "${dir}/boards.lock" GUARD PROCESS TIMEOUT 0 RESULT_VARIABLE unused)
  if(unused STREQUAL "0")
    file(REMOVE_RECURSE "${dir}")
  endif()
endforeach()
