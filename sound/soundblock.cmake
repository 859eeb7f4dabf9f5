# Sound blocks: the sizing the first sound chunk decides and the decode-and-fill of every
# chunk's PCM block, shared by the engine and rvxdec. It depends on the ADPCM library alone.
add_library(vv_sound_block STATIC ${CMAKE_CURRENT_LIST_DIR}/SoundBlock.cpp)
target_link_libraries(vv_sound_block PUBLIC vv_adpcm)
