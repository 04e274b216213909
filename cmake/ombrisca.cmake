# Helpers shared by every directory of the suite.
include(GoogleTest)

# GoogleTest: the host build uses Debian's libgtest-dev; a cross build compiles
# the sources that package ships with the cross compiler.
macro(ombrisca_find_gtest)
  if(CMAKE_CROSSCOMPILING)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
    # Its one large source stands before every test in the build's order:
    # in CI it compiles like the tests themselves (ombrisca_test_compile).
    if(OMBRISCA_CI_BUILD)
      target_compile_options(gtest PRIVATE -O0 -g0)
      target_compile_options(gtest_main PRIVATE -O0 -g0)
    endif()
    if(NOT TARGET GTest::gtest)
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
  else()
    find_package(GTest REQUIRED)
  endif()
endmacro()

# The controller's storage is small: every object gets a section per
# function and per datum, so that the link of an installed program can drop
# what it never reaches (the runtime library is linked whole into each one).
add_compile_options(-ffunction-sections -fdata-sections)

# ombrisca_install_program(TARGET): installs an executable into the suite's
# directory, linked without its unreferenced sections. Every program that
# goes on the controller is installed through here.
function(ombrisca_install_program name)
  target_link_options(${name} PRIVATE -Wl,--gc-sections)
  install(TARGETS ${name} RUNTIME DESTINATION "${OMBRISCA_INSTALL_DIR}")
  # The boards' stage is laid out from these (cmake/board.cmake).
  set_property(GLOBAL APPEND PROPERTY OMBRISCA_INSTALLED_PROGRAMS ${name})
endfunction()

# ombrisca_program(NAME src...): a suite program linked with the runtime
# library and installed into the suite's directory.
function(ombrisca_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE ombrisca_rt)
  ombrisca_install_program(${name})
endfunction()

# ombrisca_test_compile(TARGET): in a CI build, the test executable TARGET
# compiles unoptimised and without debug information, with GoogleTest's
# header precompiled once for every test. Test sources are three quarters of
# a build's compile time: parsing GoogleTest is a good part of a small test
# object's, optimising it and its line tables most of the rest, and a test
# gains nothing from them (a failed check names its file and line itself;
# a sanitizer's report names the test's functions, and the lines of the
# product code it calls). The programs the board tests run keep the build
# type's flags. The precompiled header is built with the test flags, as GCC
# only takes one made with the same options.
function(ombrisca_test_compile target)
  if(NOT OMBRISCA_CI_BUILD)
    return()
  endif()
  get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  if(reused)
    return()
  endif()
  set(flags -O0 -g0)
  if(NOT TARGET ombrisca_gtest_pch)
    set(src "${CMAKE_BINARY_DIR}/ombrisca_gtest_pch.cpp")
    file(CONFIGURE OUTPUT "${src}" CONTENT "// GoogleTest's header, precompiled for the tests\n")
    add_library(ombrisca_gtest_pch STATIC "${src}")
    target_link_libraries(ombrisca_gtest_pch PUBLIC GTest::gtest)
    target_compile_options(ombrisca_gtest_pch PRIVATE ${flags})
    target_precompile_headers(ombrisca_gtest_pch PRIVATE <gtest/gtest.h>)
  endif()
  target_compile_options(${target} PRIVATE ${flags})
  target_precompile_headers(${target} REUSE_FROM ombrisca_gtest_pch)
endfunction()

# ombrisca_unit_test(NAME src... [LIBS lib...]): a GoogleTest executable that
# runs directly on the build machine (or under qemu-ppc in the cross build).
function(ombrisca_unit_test name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  if(NOT OMBRISCA_TESTS)
    return()
  endif()
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest)
  ombrisca_test_compile(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES TIMEOUT 300)
endfunction()
include(board)  # add_board_test: program tests on a simulated controller
