# Buffering: growable chunk buffers and the event-synchronised rings that carry chunks between
# the engine's threads.
add_library(vv_buffers STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ChunkBuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChunkRing.cpp)
target_link_libraries(vv_buffers PUBLIC vv_stream vv_vocab vv_platform)
