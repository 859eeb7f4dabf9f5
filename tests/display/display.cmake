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
