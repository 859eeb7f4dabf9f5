# The bundled codec's encoder for movie builders (library vv_authoring_video).
add_library(vv_authoring_video STATIC ${CMAKE_CURRENT_LIST_DIR}/VideoEncoder.cpp)
target_link_libraries(vv_authoring_video PUBLIC PkgConfig::FFMPEG)
