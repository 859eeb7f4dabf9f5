# Tests of the example hosts in the tree: each plays the demo movie to its end. The headless
# host runs as it is; the windowed and synchronous hosts on a private X server (Xvfb), with keys
# sent and screenshots read, skipped (status 77) where Xvfb or the X tools are missing.
set(_vv_demo_movie ${CMAKE_BINARY_DIR}/demo/demo.rvx)
if(NOT TARGET rvxprobe OR NOT TARGET demo_movie)
  message(STATUS "Example tests left out: they need rvxprobe and the demo movie")
  return()
endif()

add_test(NAME ExampleHeadlessTest
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/headless_test.sh $<TARGET_FILE:headless-host> $<TARGET_FILE:rvxprobe>
          ${_vv_demo_movie})
set_tests_properties(ExampleHeadlessTest PROPERTIES LABELS "examples" TIMEOUT 120)
