# fuzz_video: the bundled video decoder's length-aware entry point at every depth and several frame
# sizes, against FFmpeg's decoder. The decoder library's entry points are compiled in, as the
# library is made.
vv_add_fuzzer(NAME video
  HARNESS ${CMAKE_CURRENT_LIST_DIR}/VideoDecoderFuzzer.cpp
  SOURCES ${CMAKE_SOURCE_DIR}/plugins/RvxpiEntryPoints.cpp
  LIBS vv_video1 vv_authoring_video vv_test_ffmpeg_reference)
