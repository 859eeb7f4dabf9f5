# What the fuzz targets share: their scratch folder and failure report (library vv_fuzz_support).
add_library(vv_fuzz_support STATIC ${CMAKE_CURRENT_LIST_DIR}/FuzzSupport.cpp)
vv_fuzz_harness_sources(${CMAKE_CURRENT_LIST_DIR}/FuzzSupport.cpp)
