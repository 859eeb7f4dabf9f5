# The bundled video decoder against FFmpeg, which makes the clips (ffmpeg command-line tool, at
# test time, into a temporary folder) and decodes them as the reference (libavcodec).
add_library(vv_test_ffmpeg_reference STATIC ${CMAKE_CURRENT_LIST_DIR}/FfmpegReference.cpp)
target_link_libraries(vv_test_ffmpeg_reference PUBLIC PkgConfig::FFMPEG)

vv_add_test(NAME vv_plugins_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Video1DecoderTest.cpp
  LIBS vv_decoder vv_video1 vv_authoring_video vv_test_ffmpeg_reference
  LABELS decoder)
add_dependencies(vv_plugins_tests vv_plugins)
