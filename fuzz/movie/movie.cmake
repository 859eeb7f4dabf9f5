# fuzz_movie: the movie reader walking every frame and chunk of a movie file.
vv_add_fuzzer(NAME movie
  HARNESS ${CMAKE_CURRENT_LIST_DIR}/MovieReaderFuzzer.cpp
  LIBS vv_buffers vv_stream)
