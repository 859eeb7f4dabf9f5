# The movie writer: RVX6 files for tools and test fixtures (records from stream/, header-only).
add_library(vv_authoring_writer STATIC ${CMAKE_CURRENT_LIST_DIR}/MovieWriter.cpp)
target_link_libraries(vv_authoring_writer PUBLIC vv_vocab)
