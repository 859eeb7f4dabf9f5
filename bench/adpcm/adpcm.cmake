# ADPCM decode speed (vv_bench_adpcm, Google Benchmark) and the encoder's round-trip quality
# (aqd_quality); compare.sh runs both beside FFmpeg's IMA ADPCM and prints the ratios.
add_executable(vv_bench_adpcm ${CMAKE_CURRENT_LIST_DIR}/AdpcmDecodeBench.cpp)
target_link_libraries(vv_bench_adpcm PRIVATE vv_adpcm vv_authoring_aqd benchmark::benchmark)
add_executable(aqd_quality ${CMAKE_CURRENT_LIST_DIR}/AqdQuality.cpp)
target_link_libraries(aqd_quality PRIVATE vv_authoring_aqd)
