# The AQD sound encoder and the cutting of its streams into a movie's sound chunks.
add_library(vv_authoring_aqd STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AqdEncoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SoundChunker.cpp)
target_link_libraries(vv_authoring_aqd PUBLIC vv_adpcm)
