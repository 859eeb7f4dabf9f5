# Movie file access: the file's records, the read-ahead reader and the movie stream reader.
add_library(vv_stream STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PrefetchFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MovieStream.cpp)
target_link_libraries(vv_stream PUBLIC vv_vocab vv_platform)
