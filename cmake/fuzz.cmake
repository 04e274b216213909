# The fuzz build (the `fuzz` preset): one libFuzzer target per parser of
# outside input, beside the code it feeds (<area>/fuzz/<name>_fuzz.cpp, its
# seed corpus in <area>/fuzz/corpus/<name>/). Everything a target links is
# compiled with the fuzzer's coverage and the address and undefined-behaviour
# sanitizers; only the targets themselves link libFuzzer's main. The preset
# optimises at -O1, as fuzz targets are usually built: most of -O2's speed
# for a fuzzing run, at a good part less build time in CI.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "The fuzz build needs clang (libFuzzer), not ${CMAKE_CXX_COMPILER_ID}")
endif()

add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                    -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)
enable_testing()

# What `cmake --build` builds here: the targets and what they link; not
# the boards' stage (with the tests off, the board and fault-table helpers
# register nothing).
add_custom_target(ombrisca_fuzz ALL)
if(TARGET board_stage)
  set_target_properties(board_stage PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()

# Helpers the targets share (fuzz_support.h), with the tests' scratch
# directory and child helpers.
add_library(ombrisca_fuzzsupport STATIC
  "${CMAKE_CURRENT_LIST_DIR}/../lib/fuzz/fuzz_support.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/../lib/testsupport/test_support.cpp")
target_include_directories(ombrisca_fuzzsupport PUBLIC
  "${CMAKE_CURRENT_LIST_DIR}/../lib/fuzz" "${CMAKE_CURRENT_LIST_DIR}/../lib/testsupport")
target_link_libraries(ombrisca_fuzzsupport PUBLIC ombrisca_rt)

# How long one input may take in the corpus run before it counts as a hang:
# generous, the inputs take milliseconds and the machine may be loaded.
set(OMBRISCA_FUZZ_INPUT_TIMEOUT 60)

# ombrisca_fuzz_target(NAME src... [LIBS lib...]): the libFuzzer executable
# NAME_fuzz from NAME_fuzz.cpp and the sources given, and the test
# fuzz.NAME that runs it once over every input of corpus/NAME.
function(ombrisca_fuzz_target name)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  add_executable(${name}_fuzz ${name}_fuzz.cpp ${F_UNPARSED_ARGUMENTS})
  target_link_libraries(${name}_fuzz PRIVATE ${F_LIBS} ombrisca_fuzzsupport)
  target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
  add_dependencies(ombrisca_fuzz ${name}_fuzz)
  # -runs=0: the corpus inputs are run and nothing new is tried or written.
  add_test(NAME fuzz.${name}
           COMMAND ${name}_fuzz -runs=0 -timeout=${OMBRISCA_FUZZ_INPUT_TIMEOUT}
                   "${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name}")
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 600)
endfunction()

# Every <area>/fuzz/CMakeLists.txt of the source tree (not of a build tree).
function(ombrisca_fuzz_directories)
  file(GLOB lists CONFIGURE_DEPENDS
       "${CMAKE_SOURCE_DIR}/*/fuzz/CMakeLists.txt"
       "${CMAKE_SOURCE_DIR}/*/*/fuzz/CMakeLists.txt"
       "${CMAKE_SOURCE_DIR}/*/*/*/fuzz/CMakeLists.txt")
  list(FILTER lists EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/build/")
  list(SORT lists)
  foreach(list_file IN LISTS lists)
    get_filename_component(dir "${list_file}" DIRECTORY)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${dir}")
    add_subdirectory("${dir}" "${rel}")
  endforeach()
endfunction()
