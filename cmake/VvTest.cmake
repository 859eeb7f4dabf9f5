# vv_add_test(NAME name SOURCES a.cpp ... [LIBS lib ...] [LABELS label ...] [SERIAL regex] [WINDOWS])
# A GoogleTest executable whose tests are registered with CTest one by one, each under its own
# name (table cases by the names their generators give, never by the bytes of the value). No test
# carries a time limit of its own: every wait in a test is bounded by the test itself, and a
# limit for the whole run is given on the ctest command line (--timeout), as test.sh does.
#
# The test programs share one precompiled header of GoogleTest and the standard headers they use
# most, made once for the support tests (tests/support, configured first): compiling
# <gtest/gtest.h> again for every test source was most of the build's time.
#
# WINDOWS marks a program that needs only the system's headers, not the Linux platform layer's
# screens, sound devices and fault hooks: a Windows build makes those programs alone (the shared
# header's host among them), and ctest runs them under Wine.
option(VV_TEST_PCH "Compile the test programs with one shared precompiled header" ON)
set(VV_TEST_PCH_HOST test_support_tests)
set(VV_TEST_PCH_HEADERS <gtest/gtest.h> <algorithm> <atomic> <chrono> <cstdint> <cstdio> <cstdlib>
  <cstring> <fstream> <functional> <memory> <mutex> <sstream> <string> <thread> <vector>)

#
# VV_TEST_ENVIRONMENT: the environment of a test that ctest starts as a command of its own (a
# script, a program without the test programs' main), appended to it with
#   set_property(TEST name APPEND PROPERTY ENVIRONMENT ${VV_TEST_ENVIRONMENT})
# Libraries come only from the build (VV_LIBRARY_SEARCH=local, platform/kernel/KernelLibraries.h),
# never from what is installed on the machine, as the test programs' main sets for itself and
# for every program it starts.
set(VV_TEST_ENVIRONMENT VV_LIBRARY_SEARCH=local)

#
# SERIAL names (a regular expression) the tests that measure how late the engine shows frames on
# real time: they run alone, with every core to themselves, as ctest runs more tests than cores.
function(vv_add_test)
  cmake_parse_arguments(T "WINDOWS" "NAME;SERIAL" "SOURCES;LIBS;LABELS" ${ARGN})
  if(WIN32 AND NOT T_WINDOWS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  if(VV_TEST_PCH)
    # A precompiled header is used only where the macros it saw are the same: SDL's flags define
    # _REENTRANT for the programs that link the platform layer, so every test program has it.
    target_compile_definitions(${T_NAME} PRIVATE _REENTRANT)
    if(T_NAME STREQUAL VV_TEST_PCH_HOST)
      target_precompile_headers(${T_NAME} PRIVATE ${VV_TEST_PCH_HEADERS})
    else()
      target_precompile_headers(${T_NAME} REUSE_FROM ${VV_TEST_PCH_HOST})
    endif()
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} vv_test_support vv_test_main GTest::gtest Threads::Threads)
  # gtest_discover_tests cannot carry a list-valued property through to CTest, so discovery
  # publishes the test names and a second include file, read after it, sets the labels.
  gtest_discover_tests(${T_NAME}
    TEST_LIST ${T_NAME}_TESTS
    DISCOVERY_TIMEOUT 120
    NO_PRETTY_VALUES
    WORKING_DIRECTORY ${VV_TEST_BIN_DIR})
  set(_serial "")
  if(T_SERIAL)
    set(_serial "  if(_t MATCHES \"${T_SERIAL}\")\n    set_tests_properties(\"\${_t}\" PROPERTIES RUN_SERIAL TRUE)\n  endif()\n")
  endif()
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake
    "foreach(_t IN LISTS ${T_NAME}_TESTS)\n  set_tests_properties(\"\${_t}\" PROPERTIES LABELS \"${T_LABELS}\")\n${_serial}endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
endfunction()
