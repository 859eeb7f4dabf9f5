# Tests of the chunk buffers and rings (fixtures made with the movie writer at test time).
vv_add_test(NAME buffers_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChunkBufferTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ChunkRingTest.cpp
  LIBS vv_buffers vv_authoring_writer
  LABELS buffers)
vv_add_test(NAME buffers_threads_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChunkRingThreadsTest.cpp
  LIBS vv_buffers
  LABELS threads buffers)
