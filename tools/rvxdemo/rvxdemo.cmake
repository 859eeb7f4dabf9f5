# rvxdemo: the demo movie maker, and the build step that makes <build>/demo/demo.rvx with it.
add_library(vv_rvxdemo STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DemoContent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DemoMovie.cpp)
target_link_libraries(vv_rvxdemo PUBLIC vv_authoring_writer vv_authoring_video vv_authoring_aqd)

add_executable(rvxdemo ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(rvxdemo PRIVATE vv_rvxdemo)

set(VV_DEMO_MOVIE ${CMAKE_BINARY_DIR}/demo/demo.rvx)
add_custom_command(
  OUTPUT ${VV_DEMO_MOVIE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/demo
  COMMAND rvxdemo --out ${VV_DEMO_MOVIE}
  DEPENDS rvxdemo
  COMMENT "Making the demo movie demo/demo.rvx"
  VERBATIM)
add_custom_target(demo_movie ALL DEPENDS ${VV_DEMO_MOVIE})
