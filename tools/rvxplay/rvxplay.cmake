# rvxplay: the command-line player. vv_rvxplay_parts holds the command line and the records
# (no engine needed, so they are tested on their own); vv_rvxplay the playback session.
add_library(vv_rvxplay_parts STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PlayOptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SurfaceCrc.cpp)
target_link_libraries(vv_rvxplay_parts PUBLIC ZLIB::ZLIB)

add_library(vv_rvxplay STATIC ${CMAKE_CURRENT_LIST_DIR}/PlaySession.cpp)
target_link_libraries(vv_rvxplay PUBLIC vv_rvxplay_parts vv_engine vv_platform vv_vocab)

add_executable(rvxplay ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(rvxplay PRIVATE vv_rvxplay)
add_dependencies(rvxplay vv_plugins)
