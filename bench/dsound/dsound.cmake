# How fast the DirectSound mixer works (seconds of sound mixed per processor second).
add_executable(vv_bench_dsound ${CMAKE_CURRENT_LIST_DIR}/DirectSoundMixerBench.cpp)
target_link_libraries(vv_bench_dsound PRIVATE vv_platform benchmark::benchmark)
