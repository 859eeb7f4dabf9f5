# Tests of the example hosts in the tree: each plays the demo movie to its end. The headless
# host runs as it is; the windowed and synchronous hosts on a private X server (Xvfb), with keys
# sent and screenshots read, skipped (status 77) where Xvfb or the X tools are missing.
set(_vv_demo_movie ${Velvane_BINARY_DIR}/demo/demo.rvx)
if(NOT TARGET rvxprobe OR NOT TARGET demo_movie)
  message(STATUS "Example tests left out: they need rvxprobe and the demo movie")
  return()
endif()

add_test(NAME ExampleHeadlessTest
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/headless_test.sh $<TARGET_FILE:headless-host> $<TARGET_FILE:rvxprobe>
          ${_vv_demo_movie})
set_tests_properties(ExampleHeadlessTest PROPERTIES LABELS "examples;threads" TIMEOUT 120)
set_property(TEST ExampleHeadlessTest APPEND PROPERTY ENVIRONMENT ${VV_TEST_ENVIRONMENT})

# A window's close on a screen without a window manager needs a helper that sends the close
# request; without Xlib the windowed test checks the keys only.
find_package(X11 QUIET)
set(_vv_x_close "")
if(X11_FOUND)
  add_executable(x-close-window ${CMAKE_CURRENT_LIST_DIR}/XCloseWindow.cpp)
  target_link_libraries(x-close-window PRIVATE X11::X11)
  set_target_properties(x-close-window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/tests)
  set(_vv_x_close $<TARGET_FILE:x-close-window>)
endif()

add_test(NAME ExampleWindowedXvfbTest
  COMMAND ${Velvane_SOURCE_DIR}/tests/sample/with-xvfb.sh --size 1280x720x24
          ${CMAKE_CURRENT_LIST_DIR}/windowed_test.sh $<TARGET_FILE:windowed-host> $<TARGET_FILE:rvxprobe>
          ${_vv_demo_movie} ${_vv_x_close})
set_tests_properties(ExampleWindowedXvfbTest PROPERTIES
  LABELS "examples;xvfb" SKIP_RETURN_CODE 77 TIMEOUT 180)
set_property(TEST ExampleWindowedXvfbTest APPEND PROPERTY ENVIRONMENT ${VV_TEST_ENVIRONMENT})

add_test(NAME ExampleSyncXvfbTest
  COMMAND ${Velvane_SOURCE_DIR}/tests/sample/with-xvfb.sh --size 1280x720x24
          ${CMAKE_CURRENT_LIST_DIR}/sync_test.sh $<TARGET_FILE:sync-host> $<TARGET_FILE:rvxprobe> ${_vv_demo_movie})
set_tests_properties(ExampleSyncXvfbTest PROPERTIES LABELS "examples;xvfb" SKIP_RETURN_CODE 77 TIMEOUT 180)
set_property(TEST ExampleSyncXvfbTest APPEND PROPERTY ENVIRONMENT ${VV_TEST_ENVIRONMENT})
