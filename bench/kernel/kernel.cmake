# Kernel event and hand-over costs beside bare atomics and a plain read() loop (a small main).
if(NOT WIN32)
  add_executable(vv_kernel_bench ${CMAKE_CURRENT_LIST_DIR}/KernelBench.cpp)
  target_link_libraries(vv_kernel_bench PRIVATE vv_platform)
endif()
