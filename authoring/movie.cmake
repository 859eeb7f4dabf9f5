# Complete movies with pictures and sound for tests, benchmarks and tools (library
# vv_authoring_movie): the writer, the video encoder and the AQD encoder put together.
add_library(vv_authoring_movie STATIC ${CMAKE_CURRENT_LIST_DIR}/MovieBuilder.cpp)
target_link_libraries(vv_authoring_movie PUBLIC vv_authoring_writer vv_authoring_video vv_authoring_aqd)
