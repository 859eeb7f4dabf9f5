# Tests of the kernel part of the platform layer.
if(NOT WIN32)
  vv_add_test(NAME kernel_events_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/KernelEventsTest.cpp
    LIBS vv_platform LABELS platform threads)
  vv_add_test(NAME kernel_wait_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/KernelWaitTest.cpp
    LIBS vv_platform LABELS platform threads)
  vv_add_test(NAME kernel_threads_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/KernelThreadsTest.cpp
    LIBS vv_platform LABELS platform threads)
  vv_add_test(NAME kernel_faults_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/KernelFaultsTest.cpp
    LIBS vv_platform LABELS platform threads)
  vv_add_test(NAME kernel_files_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/KernelFilesTest.cpp
    LIBS vv_platform LABELS platform)

  # Two copies of a tiny library with different answers, built beside the test executables, so
  # the loader test can tell a library beside the executable from one in the current directory.
  foreach(_vv_probe IN ITEMS Probe:42 Decoy:666)
    string(REPLACE ":" ";" _vv_probe ${_vv_probe})
    list(GET _vv_probe 0 _vv_probe_name)
    list(GET _vv_probe 1 _vv_probe_answer)
    add_library(vv_kernel_${_vv_probe_name} MODULE ${CMAKE_CURRENT_LIST_DIR}/KernelProbeLibrary.cpp)
    target_compile_definitions(vv_kernel_${_vv_probe_name} PRIVATE VV_PROBE_ANSWER=${_vv_probe_answer})
    set_target_properties(vv_kernel_${_vv_probe_name} PROPERTIES
      PREFIX "" SUFFIX ".DLL" OUTPUT_NAME "VvKernel${_vv_probe_name}"
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  endforeach()
  vv_add_test(NAME kernel_libraries_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/KernelLibrariesTest.cpp
    LIBS vv_platform LABELS platform)
  add_dependencies(kernel_libraries_test vv_kernel_Probe vv_kernel_Decoy)
endif()
