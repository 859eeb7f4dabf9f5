# rvxdec run as a program on movies made at test time. Label threads: rvxdec reads the movie
# with its read-ahead thread.
vv_add_test(NAME vv_rvxdec_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RvxdecTest.cpp
  LIBS vv_authoring_writer vv_authoring_aqd vv_authoring_video vv_test_ffmpeg_reference ZLIB::ZLIB
  LABELS tools threads)
target_compile_definitions(vv_rvxdec_tests PRIVATE VV_RVXDEC_PATH="$<TARGET_FILE:rvxdec>")
add_dependencies(vv_rvxdec_tests rvxdec vv_plugins)
