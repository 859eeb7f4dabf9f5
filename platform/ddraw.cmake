# The DirectDraw part of the platform layer (in-memory display and surfaces) and the screens
# that show the primary surface: Null (recording) and SDL2 (a real window).
target_sources(vv_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DirectDrawControl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DirectDrawObject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DirectDrawSurface.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScreenNull.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScreenSdl.cpp)
target_link_libraries(vv_platform PUBLIC PkgConfig::SDL2 ZLIB::ZLIB)
