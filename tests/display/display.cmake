# Tests of the display subsystem: pixel format analysis, the display manager, the frame
# surface ring, all on the in-memory DirectDraw and the Null screen.
vv_add_test(NAME display_pixel_format_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PixelFormatInfoTest.cpp
  LIBS vv_display
  LABELS display)
vv_add_test(NAME display_ddmgr_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DDMgrTest.cpp
  LIBS vv_display
  LABELS display)
vv_add_test(NAME display_frame_ring_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FrameSurfaceRingTest.cpp
  LIBS vv_display
  LABELS display)

# The SDL screen on a private X server: run-xvfb.sh starts Xvfb on a free display and runs the
# program there; it reports a skip (77) only when Xvfb cannot start.
if(NOT WIN32)
  add_executable(display_xvfb_test ${CMAKE_CURRENT_LIST_DIR}/ScreenXvfbTest.cpp)
  # SDL is linked only to play the window manager's part (a close request) in the test.
  target_link_libraries(display_xvfb_test PRIVATE vv_display PkgConfig::SDL2 GTest::gtest GTest::gtest_main Threads::Threads)
  add_test(NAME display_xvfb
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/run-xvfb.sh $<TARGET_FILE:display_xvfb_test>
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(display_xvfb PROPERTIES SKIP_RETURN_CODE 77 LABELS "display;xvfb" TIMEOUT 180)
endif()
vv_add_test(NAME display_ddmgr_threads_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DDMgrThreadsTest.cpp
  LIBS vv_display
  LABELS display threads)
