# The ADPCM library: decodes AQD streams to PCM. It depends on nothing at all, so that the
# authoring tools and the engine can both use it.
add_library(vv_adpcm STATIC ${CMAKE_CURRENT_LIST_DIR}/Adpcm.cpp)
