# Decode speed of the bundled video decoder beside FFmpeg's (run: <build>/bin/vv_bench_video
# [frames] [runs]).
add_executable(vv_bench_video ${CMAKE_CURRENT_LIST_DIR}/VideoDecodeBench.cpp)
target_link_libraries(vv_bench_video PRIVATE vv_decoder vv_authoring_writer vv_authoring_video
  vv_test_ffmpeg_reference)
target_compile_definitions(vv_bench_video PRIVATE VV_RVXDEC_PATH="$<TARGET_FILE:rvxdec>")
add_dependencies(vv_bench_video rvxdec vv_plugins)
