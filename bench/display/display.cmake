# Cost of presenting a frame (copy onto the back buffer and flip, on the Null screen) beside a
# plain memcpy, and of the frame surface locks (Google Benchmark).
add_executable(vv_bench_display ${CMAKE_CURRENT_LIST_DIR}/PresentBench.cpp)
target_link_libraries(vv_bench_display PRIVATE vv_display benchmark::benchmark)
