# The kernel part of the platform layer: handles, events, waits, threads, files, libraries,
# the multimedia timer, and the test hooks for faults, short reads and the clock.
if(NOT WIN32)
  target_sources(vv_platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/KernelClock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KernelErrors.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KernelEvents.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KernelFiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KernelHandles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KernelLibraries.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KernelThreads.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KernelWait.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TestHooks.cpp)
endif()
