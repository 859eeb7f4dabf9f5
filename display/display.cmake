# Display: the display manager, the pixel format analysis and the frame surface ring.
add_library(vv_display STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PixelFormatInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DDMgr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameSurfaceRing.cpp)
target_link_libraries(vv_display PUBLIC vv_buffers vv_vocab vv_platform)
