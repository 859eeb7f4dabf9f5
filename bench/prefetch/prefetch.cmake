# Read-ahead throughput against a plain read() loop (a small main; prints GB/s and the ratio).
add_executable(vv_prefetch_bench ${CMAKE_CURRENT_LIST_DIR}/PrefetchBench.cpp)
target_link_libraries(vv_prefetch_bench PRIVATE vv_stream)
