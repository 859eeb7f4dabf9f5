# What the fuzz targets share: their scratch folder, failure report and handle check (library
# vv_fuzz_support).
add_library(vv_fuzz_support STATIC ${CMAKE_CURRENT_LIST_DIR}/FuzzSupport.cpp)
target_link_libraries(vv_fuzz_support PUBLIC vv_platform)
vv_fuzz_harness_sources(${CMAKE_CURRENT_LIST_DIR}/FuzzSupport.cpp)
