# Movie file access: the read-ahead reader and the movie stream reader. Both run the prefetch
# thread beside the test's own thread, hence `threads`.
vv_add_test(NAME vv_stream_prefetch_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PrefetchFileTest.cpp
  LIBS vv_stream
  LABELS stream threads)
vv_add_test(NAME vv_stream_movie_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MovieStreamFormatTest.cpp ${CMAKE_CURRENT_LIST_DIR}/MovieStreamTest.cpp
  LIBS vv_stream vv_authoring_writer
  LABELS stream threads)
