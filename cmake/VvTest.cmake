# vv_add_test(NAME name SOURCES a.cpp ... [LIBS lib ...] [LABELS label ...])
# A GoogleTest executable whose tests are registered with CTest one by one.
function(vv_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  # The labels are a list: escape its separators so that every label survives the trip
  # through the generated set_tests_properties call.
  string(REPLACE ";" "\\;" _vv_labels "${T_LABELS}")
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS "${_vv_labels}" TIMEOUT 300
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()

# Includes every *.cmake fragment of the calling directory, in name order: each part of a
# subsystem keeps its own fragment, so that parts can be added without touching one list.
macro(vv_include_fragments)
  file(GLOB _vv_fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _vv_fragments)
  foreach(_vv_fragment IN LISTS _vv_fragments)
    include(${_vv_fragment})
  endforeach()
endmacro()

# Includes every */*.cmake fragment below the calling directory (tests/, bench/, tools/).
macro(vv_include_sub_fragments)
  file(GLOB _vv_fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/*.cmake)
  list(SORT _vv_fragments)
  foreach(_vv_fragment IN LISTS _vv_fragments)
    include(${_vv_fragment})
  endforeach()
endmacro()
