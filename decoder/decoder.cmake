# The video decoder loader (library vv_decoder): finds, initialises and unloads the decoder
# library for a movie's frame width.
add_library(vv_decoder STATIC ${CMAKE_CURRENT_LIST_DIR}/DecoderPlugin.cpp)
target_link_libraries(vv_decoder PUBLIC vv_vocab vv_platform)
